/*
 * Sends pulls and pushes through the inputs and outputs of modules and checks who answers, what
 * arrives and which connector types result. In the nested setup a pull at the inner probe passes
 * a2, m2, a1 and m1 to reach the source, and a pull at the sink passes m1, b1, m2 and b2 to reach
 * the inner probe; pushes run the same routes the other way. Tables of callbacks hold the message
 * cases, so one loop can run them in both directions. The later tests cover reconnecting,
 * retyping, stored records and property binding, starting from a fresh engine each time.
 */
#include <functional>

#include "model/module_fixture.h"
#include "model/property_binding.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

using namespace moduletest;

namespace {

// Two modules, one inside the other, each with a module input and a module output: a source and
// a sink outside, a probe inside the inner module that answers and receives through both levels.
class ModuleIoTest : public ModuleTest {
protected:
    // The ids choose the kind of module input, module output and probe, so the same chain can be
    // built with Template or with float connectors. The module inputs and outputs have to exist
    // before the links, because they give m1 and m2 the connectors being linked.
    void Build(int inId = 138, int outId = 139, int probeId = kPass) {
        m1 = AddModule(Root(), 20, 20);
        source = AddProbe(Root(), probeId, 2, 2);
        sink = AddProbe(Root(), probeId, 40, 2);
        a1 = Add<CInstAllIn>(m1, inId, 1, 1);
        b1 = Add<CInstAllOut>(m1, outId, 30, 1);
        m2 = AddModule(m1, 10, 10);
        a2 = Add<CInstAllIn>(m2, inId, 1, 1);
        b2 = Add<CInstAllOut>(m2, outId, 30, 1);
        inner = AddProbe(m2, probeId, 10, 1);
        // Six links make one chain: source, a1, a2, inner, b2, b1, sink. Each link is listed in
        // the module that contains both of its ends, so the outer two belong to the root, the next
        // two to m1 and the last two to m2.
        Link(Root(), source, 0, m1, 0);
        Link(Root(), m1, 0, sink, 0);
        Link(m1, a1, 0, m2, 0);
        Link(m1, m2, 0, b1, 0);
        Link(m2, a2, 0, inner, 0);
        Link(m2, inner, 0, b2, 0);
        // Linking can send messages of its own, such as SetInOutType, so the logs are emptied to
        // let a test start from nothing.
        source->m_log.clear();
        sink->m_log.clear();
        inner->m_log.clear();
    }

    CInstCustom* m1 = nullptr;
    CInstCustom* m2 = nullptr;
    CInstAllIn* a1 = nullptr;
    CInstAllIn* a2 = nullptr;
    CInstAllOut* b1 = nullptr;
    CInstAllOut* b2 = nullptr;
    CProbe* source = nullptr;
    CProbe* sink = nullptr;
    CProbe* inner = nullptr;
};

// A pull asked at an input, and whether the answer is the far probe's.
struct PullCase {
    const char* name;
    // Gets the input to ask and the probe expected to answer. The callbacks use nothing else, so
    // they work for both directions. The id they pass is arbitrary, because the probe ignores it.
    std::function<bool(CInstInput*, CProbe*)> answersFromFarSide;
};

// Pointer answers are compared with the slot of their own kind. A pen pulled directly must give
// slot 4 and a pen pulled over a bus slot 25, so a forwarder that calls the wrong one of the two
// fails its row.
const PullCase kPulls[] = {
    {"Float", [](CInstInput* in, CProbe* p) { return in->R2L_GetFloat(1) == p->m_float; }},
    {"Int", [](CInstInput* in, CProbe* p) { return in->R2L_GetInt(1) == p->m_int; }},
    {"Boolean", [](CInstInput* in, CProbe* p) { return in->R2L_GetBoolean(1) == p->m_bool; }},
    {"String", [](CInstInput* in, CProbe* p) { return in->R2L_GetString(1) == p->m_text; }},
    {"Area", [](CInstInput* in, CProbe* p) { return in->R2L_GetArea(1) == p->Ptr<Area>(1); }},
    {"ViewArea", [](CInstInput* in, CProbe* p) { return in->R2L_GetViewArea(1) == p->Ptr<Area>(2); }},
    {"Color", [](CInstInput* in, CProbe* p) { return in->R2L_GetColor(1) == p->Ptr<gfx::ARGB>(3); }},
    {"Pen", [](CInstInput* in, CProbe* p) { return in->R2L_GetPen(1, 2.0f) == p->Ptr<gfx::Pen>(4); }},
    {"Font", [](CInstInput* in, CProbe* p) { return in->R2L_GetFont(1, 2.0f) == p->Ptr<gfx::Font>(5); }},
    {"StringFormat",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetStringFormat(1) == p->Ptr<gfx::StringFormat>(6); }},
    {"KvBitmap", [](CInstInput* in, CProbe* p) { return in->R2L_GetKvBitmap(1) == p->Ptr<CKvBitmap>(7); }},
    {"Bitmap", [](CInstInput* in, CProbe* p) { return in->R2L_GetBitmap(1) == p->Ptr<gfx::Bitmap>(8); }},
    {"BitmapArray",
     [](CInstInput* in, CProbe* p) {
         return in->R2L_GetBitmapArray(1) == p->Ptr<std::vector<gfx::Bitmap*>>(9);
     }},
    {"Graph", [](CInstInput* in, CProbe* p) { return in->R2L_GetGraph(1) == p->Ptr<CFloatBuffer>(10); }},
    {"FloatArray",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetFloatArray(1) == p->Ptr<std::vector<float>>(11); }},
    {"IntArray",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetIntArray(1) == p->Ptr<std::vector<int>>(12); }},
    {"StringArray",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetStringArray(1) == p->Ptr<std::vector<CString>>(13); }},
    {"Mem", [](CInstInput* in, CProbe* p) { return in->R2L_GetMem(1) == p->Ptr<Mem>(14); }},
    {"MemArray",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetMemArray(1) == p->Ptr<std::vector<Mem*>>(15); }},
    {"DataBase", [](CInstInput* in, CProbe* p) { return in->R2L_GetDataBase(1) == p->Ptr<CDatabase>(16); }},
    {"ColourMatrix",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetColourMatrix(1) == p->Ptr<CColourMatrix>(17); }},
    {"InstCustom",
     [](CInstInput* in, CProbe* p) { return in->R2L_GetInstCustom(1) == p->Ptr<CInstCustom>(18); }},
    {"VstCanDo",
     [](CInstInput* in, CProbe*) { return in->R2L_GetVstCanDo(1, "yes") && !in->R2L_GetVstCanDo(1, "no"); }},
    {"WndArea",
     [](CInstInput* in, CProbe*) {
         // The probe fills in x alone, so the others start at 0 to have a defined value.
         float x = 0, y = 0, w = 0, h = 0;
         return in->R2L_GetWndArea(1, &x, &y, &w, &h) && x == 4.5f;
     }},
    {"BusGetFloat", [](CInstInput* in, CProbe* p) { return in->R2L_BusGetFloat("b", 1) == p->m_float; }},
    {"BusGetInt", [](CInstInput* in, CProbe* p) { return in->R2L_BusGetInt("b", 1) == p->m_int; }},
    {"BusGetString",
     [](CInstInput* in, CProbe* p) { return in->R2L_BusGetString("b", 1) == "b" + p->m_text; }},
    {"BusGetArea", [](CInstInput* in, CProbe* p) { return in->R2L_BusGetArea("b", 1) == p->Ptr<Area>(22); }},
    {"BusGetColor",
     [](CInstInput* in, CProbe* p) { return in->R2L_BusGetColor("b", 1) == p->Ptr<gfx::ARGB>(23); }},
    {"BusGetGraph",
     [](CInstInput* in, CProbe* p) { return in->R2L_BusGetGraph("b", 1) == p->Ptr<CFloatBuffer>(24); }},
    {"BusGetPen",
     [](CInstInput* in, CProbe* p) { return in->R2L_BusGetPen("b", 1, 1.0f) == p->Ptr<gfx::Pen>(25); }},
    {"BusGetColourMatrix",
     [](CInstInput* in, CProbe* p) {
         return in->R2L_BusGetColourMatrix("b", 1) == p->Ptr<CColourMatrix>(26);
     }},
    {"Redraw",
     [](CInstInput* in, CProbe* p) {
         // A redraw returns nothing, so the proof is the last line in the far probe's log.
         in->R2L_Redraw(41);
         return p->m_log.back() == "Redraw 41";
     }},
    {"PresetChange",
     [](CInstInput* in, CProbe* p) {
         in->R2L_PresetChange(6.0f, nullptr);
         return p->m_log.back() == "PresetChange 6";
     }},
    {"BusGetNames",
     [](CInstInput* in, CProbe* p) {
         // The list belongs to this caller and the probe adds one name to it. A size of 1 shows
         // that the same list travelled the whole way and was filled once.
         CStringArray names;
         in->R2L_BusGetNames(42, &names);
         return p->m_log.back() == "BusGetNames 42" && names.GetSize() == 1;
     }},
    {"AllocateOffsets",
     [](CInstInput* in, CProbe* p) {
         // Starts at 0 and the probe adds 16, so 16 means the request reached it exactly once
         // through both modules.
         int offset = 0;
         in->R2L_AllocateOffsets(43, &offset);
         return p->m_log.back() == "AllocateOffsets 43" && offset == 16;
     }},
    {"GetOffset", [](CInstInput* in, CProbe*) { return in->R2L_GetOffset() == 48; }},
};

TEST_F(ModuleIoTest, PullsCrossTwoModuleBoundariesBothWays) {
    Build();
    for (CProbe* p : {source, inner}) {
        // The two ends hold different numbers and texts, so an answer from the wrong side fails.
        // The boolean is true at both ends because false is also what a request that gets nowhere
        // would return.
        p->m_float = p == source ? 1.25f : -3.5f;
        p->m_int = p == source ? 7 : -9;
        p->m_bool = true;
        p->m_text = p == source ? "outside" : "inside";
    }
    for (const PullCase& c : kPulls) {
        SCOPED_TRACE(c.name);
        // In: the inner probe pulls through two module inputs from the source outside.
        EXPECT_TRUE(c.answersFromFarSide(inner->GetInput(0), source));
        // Out: the sink pulls through two module outputs from the probe inside.
        EXPECT_TRUE(c.answersFromFarSide(sink->GetInput(0), inner));
    }
}

TEST_F(ModuleIoTest, PullsThatStopAtAModuleBoundary) {
    Build();
    CInstInput* in = inner->GetInput(0);
    // The source would answer these with slots 19, 20 and 21 and a size of 99. Null and 0
    // therefore show that the request ended before it got there.
    EXPECT_EQ(in->R2L_GetPointArray(1), nullptr);
    EXPECT_EQ(in->R2L_GetCode(1), nullptr);
    EXPECT_EQ(in->R2L_GetCodeSize(1, 1), 0);
    EXPECT_EQ(in->R2L_GetImage(1), nullptr);
    // Pulled out of a module, an image still crosses.
    EXPECT_EQ(sink->GetInput(0)->R2L_GetImage(1), inner->Ptr<cv::Mat>(21));
    EXPECT_EQ(sink->GetInput(0)->R2L_GetPointArray(1), nullptr);
}

// A push sent from an output, and the line the far probe writes down.
struct PushCase {
    const char* name;
    // Sends from the given output. The same callback is used at the source, where the message goes
    // into the modules, and at the inner probe, where it goes out.
    std::function<void(CInstOutput*)> send;
    std::string expected;
};

// The ids run from 101 to 121, so a wrong line names the row it came from. Messages without an id
// show another argument, such as the lock value 110 or the kind 3, or else the input index 0. The
// casts of nullptr select the overload.
const PushCase kPushes[] = {
    {"TriggerId", [](CInstOutput* o) { o->L2R_TriggerId(101); }, "TriggerId 101"},
    {"Midi", [](CInstOutput* o) { o->L2R_TriggerId(102, static_cast<CMidiMessage*>(nullptr)); }, "Midi 102"},
    {"Draw", [](CInstOutput* o) { o->L2R_TriggerId(103, nullptr, 0, 0, 1, nullptr, 0); }, "Draw 103"},
    {"BusTrigger", [](CInstOutput* o) { o->L2R_BusTriggerId("b", 104); }, "BusTrigger 104"},
    {"AllNotesOff", [](CInstOutput* o) { o->L2R_MidiAllNotesOff(105); }, "AllNotesOff 105"},
    {"GuiInsts",
     [](CInstOutput* o) {
         // The probe logs the request and leaves the list alone, so an empty local list is enough.
         CPtrArray list;
         o->L2R_GetGuiInsts(106, &list);
     },
     "GuiInsts 106"},
    {"PresetInsts",
     [](CInstOutput* o) {
         CPtrArray list;
         o->L2R_GetPresetInsts(&list);
     },
     "PresetInsts 0"},
    {"VstParameter", [](CInstOutput* o) { o->L2R_SetVstParameter(107, 1, 0.5f); }, "VstParameter 107"},
    {"SetNProgs", [](CInstOutput* o) { o->L2R_SetNProgs(108); }, "SetNProgs 108"},
    {"SetNProgsRecord", [](CInstOutput* o) { o->L2R_SetNProgs(static_cast<CPresetRecord*>(nullptr)); },
     "SetNProgsRecord 0"},
    {"SetCurrentProg", [](CInstOutput* o) { o->L2R_SetCurrentProg(109, 1); }, "SetCurrentProg 109"},
    {"SaveCurrentProg", [](CInstOutput* o) { o->L2R_SaveCurrentProg(); }, "SaveCurrentProg 0"},
    {"SetLock", [](CInstOutput* o) { o->L2R_SetLock(BYTE(110)); }, "SetLock 110"},
    {"ReLinkU", [](CInstOutput* o) { o->L2R_ReLink(111u); }, "ReLinkU 111"},
    {"ReLink", [](CInstOutput* o) { o->L2R_ReLink(112); }, "ReLink 112"},
    {"Rebind", [](CInstOutput* o) { o->L2R_RebindStreamInput(nullptr); }, "Rebind 0"},
    {"BusReLink", [](CInstOutput* o) { o->L2R_BusReLink("b", 113); }, "BusReLink 113"},
    {"BusOffsetChange", [](CInstOutput* o) { o->L2R_BusOffsetChange(114, "b"); }, "BusOffsetChange 114"},
    {"WirelessOuts",
     [](CInstOutput* o) {
         CPtrArray list;
         o->L2R_GetWirelessOuts(115, &list);
     },
     "WirelessOuts 115"},
    {"ViewAreaChanged", [](CInstOutput* o) { o->L2R_ViewAreaChanged(116); }, "ViewAreaChanged 116"},
    {"VoiceNew", [](CInstOutput* o) { o->L2R_VoiceNew(117, 0, 60, 100, nullptr, nullptr); }, "VoiceNew 117"},
    {"VoiceAttack", [](CInstOutput* o) { o->L2R_VoiceAttack(118, 0, 60, 100, nullptr); }, "VoiceAttack 118"},
    {"VoiceUpdate", [](CInstOutput* o) { o->L2R_VoiceUpdate(119, 0, 60, 100, nullptr); }, "VoiceUpdate 119"},
    {"VoiceRelease", [](CInstOutput* o) { o->L2R_VoiceRelease(120, 0, 60, 100, 0); }, "VoiceRelease 120"},
    {"AmIRunning", [](CInstOutput* o) { EXPECT_TRUE(o->L2R_AmIRunning(121)); }, "AmIRunning 121"},
    {"Hit", [](CInstOutput* o) { EXPECT_TRUE(o->L2R_TriggerId(BYTE(3), nullptr, 0, 0)); }, "Hit 3"},
};

TEST_F(ModuleIoTest, PushesCrossTwoModuleBoundariesBothWays) {
    Build();
    for (const PushCase& c : kPushes) {
        SCOPED_TRACE(c.name);
        // Both logs are emptied before the first send and compared as a whole. The sink is checked
        // only after the second send, so a message into the modules that leaked through to the
        // sink would appear there as an extra line.
        inner->m_log.clear();
        sink->m_log.clear();
        c.send(source->GetOutput(0));
        EXPECT_EQ(inner->m_log, std::vector<std::string>{c.expected}) << "into the modules";
        c.send(inner->GetOutput(0));
        EXPECT_EQ(sink->m_log, std::vector<std::string>{c.expected}) << "out of the modules";
    }
    // These two return a value and write no log line, so they do not fit the table. The rule must
    // be the far probe's slot 30, and the cursor is the x coordinate sent back, 7 going in and 8
    // coming out.
    EXPECT_EQ(source->GetOutput(0)->L2R_GetRule(1), inner->Ptr<CRule>(30));
    EXPECT_EQ(inner->GetOutput(0)->L2R_GetRule(1), sink->Ptr<CRule>(30));
    EXPECT_EQ(source->GetOutput(0)->L2R_GetMouseCursor(1, 7.0f, 0), 7);
    EXPECT_EQ(inner->GetOutput(0)->L2R_GetMouseCursor(1, 8.0f, 0), 8);
}

TEST_F(ModuleIoTest, PushesThatStopAtAModuleBoundary) {
    Build();
    for (CInstOutput* o : {source->GetOutput(0), inner->GetOutput(0)}) {
        // The probe would log every one of these five calls, so the empty logs below mean that
        // none arrived, in either direction.
        o->L2R_SendData(1, "x");
        o->L2R_SendData(1, "x", 2);
        o->L2R_DataChange(1);
        int voice = 0;
        o->L2R_VoiceKill(1, &voice);
        o->L2R_VoiceNote(1, nullptr, 0, 0, 0, 0);
    }
    EXPECT_TRUE(inner->m_log.empty());
    EXPECT_TRUE(sink->m_log.empty());
    // The typed form reaches inside (the inner output takes the type) but not out of a module.
    source->GetOutput(0)->L2R_TriggerId(5, 1, 20);
    // The line shows the id 5 and the type 20; the value 1 between them is not logged.
    EXPECT_EQ(inner->m_log, std::vector<std::string>{"Typed 5 20"});
    inner->GetOutput(0)->L2R_TriggerId(6, 1, 20);
    EXPECT_TRUE(sink->m_log.empty());
}

TEST_F(ModuleIoTest, AFloatInSumsItsOuterLinksThroughTwoLevels) {
    // Type ids 3 and 5 are the module input and output with connector type 2, which matches both
    // connectors of kFloatPair.
    Build(3, 5, kFloatPair);
    CProbe* second = AddProbe(Root(), kFloatPair, 2, 8);
    // Input 0 of m1 now has two links, from source and second, and the module input has to add
    // their values.
    Link(Root(), second, 0, m1, 0);
    source->m_float = 0.1f;
    second->m_float = 0.2f;
    inner->m_log.clear();
    // Asked from the inner probe, the sum passes both levels: a2 gets it from a1, which adds 0.1
    // and 0.2. The next line asks a1 directly and must get the same, so the inner level neither
    // loses nor doubles anything.
    EXPECT_FLOAT_EQ(inner->GetInput(0)->R2L_GetFloat(3), 0.1f + 0.2f);
    EXPECT_FLOAT_EQ(a1->R2L_GetFloat(3, 0), 0.1f + 0.2f);
    // A push from either source arrives once inside.
    source->GetOutput(0)->L2R_TriggerId(77);
    // The input has two links, but a push comes from one of them, so one line is expected and not
    // two.
    EXPECT_EQ(inner->m_log, std::vector<std::string>{"TriggerId 77"});
}

TEST_F(ModuleIoTest, OuterConnectorsWithoutComponentAnswerNeutrally) {
    CInstCustom* m = AddModule(Root());
    CProbe* probe = AddProbe(m);
    probe->m_float = 3.0f;
    auto* out = Add<CInstAllOut>(m, 139, 20, 1);
    Link(m, probe, 0, out, 0);
    // Shows first that the chain works and gives 3, so the zeros below come from the missing
    // component and not from a bad link.
    ASSERT_EQ(m->R2L_GetFloat(1, 0), 3.0f);
    // Empties the module's entry but leaves its outer output connector in place, so output 0 still
    // exists with nothing behind it.
    m->m_moduleOutputs.SetAt(0, nullptr);
    EXPECT_EQ(m->R2L_GetFloat(1, 0), 0.0f);
    EXPECT_EQ(m->R2L_GetString(1, 0, 0), CString());
    // Output 5 is past the end, and input 3 below does not exist either, as this module has no
    // inputs. An index out of range must give the same neutral answers as an empty entry: 0, an
    // empty string, -1 for the cursor, false or null.
    EXPECT_EQ(m->R2L_GetFloat(1, 5), 0.0f);
    EXPECT_EQ(m->L2R_GetMouseCursor(1, 3, 0, 0), -1);
    EXPECT_FALSE(m->L2R_AmIRunning(1, 3));
    EXPECT_EQ(m->L2R_GetRule(1, 3), nullptr);
    EXPECT_FALSE(m->IsInputAnyType(3));
    // Puts the component back in the list, so the module is torn down in the state it had before
    // the test emptied the entry.
    m->m_moduleOutputs.SetAt(0, out);
}

TEST_F(ModuleIoTest, TheDrawPushLeavesTheRecordBaseAsItFoundIt) {
    Build();
    // Both are static because a lambda without captures and a method of a local class cannot use
    // the function's automatic variables. The hook hands out the address of base, which must also
    // outlive the calls.
    static int base = 0;
    static int seenInside = 0;
    auto previous = SetDrawRecordRefVarBaseFn([](CInst*) { return &base; });
    struct Seer : CProbe {
        using CProbe::CProbe;
        void L2R_TriggerId(int, gfx::Graphics*, float, float, float, int, CInst*, const gfx::RectF*) override {
            seenInside = base;
        }
    };
    // Built by hand because the factory makes plain probes. It hangs on a2 next to inner, so the
    // draw push reaches it through both modules.
    auto* seer = new Seer(m_synth.get(), m2, Symbols()[kPass], 12, 1);
    m2->GetContents()->AddInst(seer);
    Link(m2, a2, 0, seer, 0);
    m1->m_nRefVarBase = 10;
    m2->m_nRefVarBase = 5;
    base = 100;
    source->GetOutput(0)->L2R_TriggerId(9, nullptr, 0, 0, 1, source, 0);
    // While the push is inside, each module has added its own base: 100 + 10 from m1 + 5 from m2 =
    // 115. Afterwards both additions must be taken back, which leaves 100.
    EXPECT_EQ(seenInside, 115);
    EXPECT_EQ(base, 100);
    // The hook is global, so the earlier one is put back for the tests that follow.
    SetDrawRecordRefVarBaseFn(previous);
}

// ---- Unattached components ----------------------------------------------------------------------

struct UnattachedCase {
    // Used twice: as the trace for a failing row and as the exact message the component must show.
    const char* text;
    std::function<bool(CInstAllIn*, CInstAllOut*)> callAnswersDefault;
};

// Adjacent literals are joined by the compiler, so the name "R2L_GetMem" would give
// "CInstAllIn::R2L_GetMem> m_inIndex==-1". The call is written as a condition that is true when
// the default comes back.
#define IN_CASE(name, call)                                                                                  \
    {                                                                                                        \
        "CInstAllIn::" name "> m_inIndex==-1", [](CInstAllIn* i, CInstAllOut*) { return call; }              \
    }
#define OUT_CASE(name, call)                                                                                 \
    {                                                                                                        \
        "CInstAllOut::" name "> m_outIndex==-1", [](CInstAllIn*, CInstAllOut* o) { return call; }            \
    }
// For calls that return nothing. The callback reports true, so such a row depends on the message
// alone.
#define OUT_VOID(name, call)                                                                                 \
    {                                                                                                        \
        "CInstAllOut::" name "> m_outIndex==-1", [](CInstAllIn*, CInstAllOut* o) {                           \
            call;                                                                                            \
            return true;                                                                                     \
        }                                                                                                    \
    }
#define IN_VOID(name, call)                                                                                  \
    {                                                                                                        \
        "CInstAllIn::" name "> m_inIndex==-1", [](CInstAllIn* i, CInstAllOut*) {                             \
            call;                                                                                            \
            return true;                                                                                     \
        }                                                                                                    \
    }

// The first argument is the name that appears in the message, which is often not the method
// called: R2L_GetInt, R2L_GetFont and R2L_Redraw are all expected to report R2L_GetFloat. Take the
// name from the message when adding a row.
const UnattachedCase kUnattached[] = {
    IN_CASE("R2L_GetFloat", i->R2L_GetFloat(1, 0) == 0.0f),
    IN_CASE("R2L_GetFloat", i->R2L_GetInt(1, 0) == 0),
    IN_CASE("R2L_GetFloat", i->R2L_GetFont(1, 1.0f, 0) == nullptr),
    IN_VOID("R2L_GetFloat", i->R2L_Redraw(1, 0)),
    IN_VOID("R2L_GetFloat", i->R2L_RedrawRegion(1, nullptr, 0)),
    IN_CASE("R2L_GetWndArea", !i->R2L_GetWndArea(1, nullptr, nullptr, nullptr, nullptr, 0)),
    IN_VOID("R2L_Compile", i->R2L_Compile(1, nullptr, 1, nullptr, nullptr, 0)),
    IN_VOID("R2L_Compile", i->R2L_Compile("b", 1, nullptr, 1, nullptr, nullptr, 0)),
    IN_VOID("R2L_Compile", i->R2L_CaptureMouse(1, nullptr, 0)),
    IN_VOID("R2L_Compile", i->R2L_ReleaseMouse(1, 0)),
    IN_CASE("R2L_GetKvBitmap", i->R2L_GetGraph(1, 0) == nullptr),
    IN_CASE("R2L_GetKvBitmap", i->R2L_GetKvBitmap(1, 0) == nullptr),
    IN_CASE("R2L_BusGetArea", i->R2L_GetStringFormat(1, 0) == nullptr),
    IN_CASE("R2L_BusGetArea", i->R2L_BusGetColor("b", 1, 0) == nullptr),
    IN_CASE("R2L_BusGetArea", i->R2L_BusGetGraph("b", 1, 0) == nullptr),
    IN_CASE("R2L_BusGetArea", i->R2L_BusGetColourMatrix("b", 1, 0) == nullptr),
    IN_CASE("R2L_BusGetArea", i->R2L_BusGetArea("b", 1, 0) == nullptr),
    IN_CASE("R2L_GetColor", i->R2L_GetColourMatrix(1, 0) == nullptr),
    IN_CASE("R2L_GetColor", i->R2L_GetColor(1, 0) == nullptr),
    IN_CASE("R2L_GetMemArray", i->R2L_GetMem(1, 0) == nullptr),
    IN_CASE("R2L_GetMemArray", i->R2L_GetMemArray(1, 0) == nullptr),
    IN_CASE("R2L_GetString", i->R2L_GetString(1, 0, 0).IsEmpty()),
    IN_CASE("R2L_GetBoolean", !i->R2L_GetBoolean(1, 0)),
    IN_CASE("R2L_GetOffset", i->R2L_GetOffset(0) == 0),
    IN_CASE("R2L_GetOffset", i->R2L_GetOffset("b", 0) == 0),
    IN_VOID("R2L_AllocateOffsets", i->R2L_AllocateOffsets("b", 1, static_cast<CPtrArray*>(nullptr), 0)),
    IN_VOID("R2L_InitData", i->R2L_InitData(1, static_cast<CPolySection*>(nullptr), 0)),
    IN_VOID("R2L_InitSound", i->R2L_InitSound("b", 1, nullptr, 0)),
    IN_VOID("R2L_GetCompileInsts", i->R2L_GetCompileInsts(1, nullptr, 0)),
    IN_CASE("R2L_GetViewArea", i->R2L_GetViewArea(1, 0) == nullptr),
    IN_CASE("R2L_BusGetStringArray", i->R2L_BusGetStringArray("b", 1, 0) == nullptr),
    IN_CASE("R2L_GetInstCustom", i->R2L_GetInstCustom(1, 0) == nullptr),
    OUT_VOID("L2R_TriggerId", o->L2R_TriggerId(1, 0)),
    OUT_VOID("L2R_TriggerId", o->L2R_TriggerId(1, static_cast<CMidiMessage*>(nullptr), 0)),
    OUT_VOID("L2R_TriggerId", o->L2R_TriggerId(1, 2, 3, 0)),
    OUT_CASE("L2R_TriggerId", !o->L2R_TriggerId(BYTE(1), nullptr, 0, 0, 0)),
    OUT_VOID("L2R_SetNProgs", o->L2R_RebindStreamInput(nullptr, 0)),
    OUT_VOID("L2R_SetNProgs", o->L2R_SetNProgs(3, 0)),
    OUT_CASE("L2R_GetMouseCursor", o->L2R_GetMouseCursor(1, 0, 0, 0) == -1),
    OUT_CASE("L2R_GetRule", o->L2R_GetRule(1, 0) == nullptr),
    OUT_CASE("L2R_AmIRunning", !o->L2R_AmIRunning(1, 0)),
    OUT_VOID("L2R_RelinkInLinksChanged", o->L2R_RelinkInLinksChanged(1, 0)),
    OUT_VOID("L2R_ReLink", o->L2R_ReLink(1, 0)),
    OUT_VOID("L2R_VoiceRelease", o->L2R_VoiceRelease(1, 0, 0, 0, 0, 0)),
    OUT_VOID("L2R_GetCompileInsts", o->L2R_GetCompileInsts("b", 1, nullptr, 0)),
    OUT_VOID("L2R_ViewAreaChanged", o->L2R_ViewAreaChanged(1, 0)),
};

TEST_F(ModuleIoTest, UnattachedComponentsNameTheMessageAndAnswerTheDefault) {
    // Created without engine or parent and never added to a module, so both have the index -1. No
    // module owns them, hence the unique_ptr.
    std::unique_ptr<CInstAllIn> in(new CInstAllIn(nullptr, nullptr, Symbols()[3], 0, 0));
    std::unique_ptr<CInstAllOut> out(new CInstAllOut(nullptr, nullptr, Symbols()[5], 0, 0));
    for (const UnattachedCase& c : kUnattached) {
        SCOPED_TRACE(c.text);
        // A new recorder for each row, so the comparison with a single text also fails when a call
        // shows a second message.
        CScopedMessageRecorder messages;
        EXPECT_TRUE(c.callAnswersDefault(in.get(), out.get()));
        EXPECT_EQ(messages.Texts(), std::vector<CString>{CString(c.text)});
    }
    // Re-typing touches only the component's own connector and shows nothing.
    CScopedMessageRecorder messages;
    // With no module around it the component can still change its own output, first to 39 and then
    // to 5 on request, without asking for an outer connector.
    in->SetOutputType(0, 39);
    in->R2L_SetInOutType(1, 5, 0);
    EXPECT_EQ(in->GetOutput(0)->GetType(), 5);
    EXPECT_EQ(messages.Count(), 0);
}

// ---- Disconnect and reconnect -------------------------------------------------------------------

TEST_F(ModuleIoTest, DisconnectRenumbersAndReconnectRestoresLinks) {
    CInstCustom* m = AddModule(Root());
    CInstAllIn* comp[3];
    CProbe* feed[3];
    for (int i = 0; i < 3; ++i) {
        // The module inputs become inputs 0, 1 and 2 of the module in the order they are added.
        // Their feeds hold 1, 2 and 3, so a value read later tells which feed it came from.
        comp[i] = Add<CInstAllIn>(m, 3, 1, 3 * i);
        feed[i] = AddProbe(Root(), kFloatPair, 1, 3 * i);
        feed[i]->m_float = float(i + 1);
        Link(Root(), feed[i], 0, m, i);
    }
    // Kept to check that the same connector object returns, and not a new one at the same place.
    CInstInput* outer1 = m->GetInput(1);
    CProbe* user = AddProbe(m, kFloatPair, 10, 3);
    Link(m, comp[1], 0, user, 0);
    const int rootLinks = Root()->GetContents()->GetLinkCount();

    // RemoveInst takes the component out without deleting it. It carries its outer connector
    // along, and the input after it moves down from index 2 to 1.
    m->GetContents()->RemoveInst(comp[1]);
    EXPECT_EQ(m->GetInputCount(), 2);
    EXPECT_EQ(comp[0]->m_inIndex, 0);
    EXPECT_EQ(comp[2]->m_inIndex, 1);
    EXPECT_EQ(comp[1]->m_inIndex, 1) << "keeps its index for the way back";
    EXPECT_EQ(comp[1]->m_pOuterConnector, outer1);
    // The link to the removed input has left both its feed and the root's list, so no link outside
    // points at a connector the module no longer has.
    EXPECT_EQ(feed[1]->GetOutput(0)->GetLinkCount(), 0);
    EXPECT_EQ(Root()->GetContents()->GetLinkCount(), rootLinks - 1);
    // Input 1 is now the former input 2, so it reads the third feed and gives 3.
    EXPECT_EQ(m->GetInput(1)->R2L_GetFloat(1), 3.0f);

    // The remembered index 1 puts the connector back between its neighbours, and the last
    // component moves up to 2 again. The component gives up its hold on the connector, because the
    // module has it once more.
    m->GetContents()->InsertInst(comp[1]);
    EXPECT_EQ(m->GetInputCount(), 3);
    EXPECT_EQ(m->GetInput(1), outer1);
    EXPECT_EQ(comp[1]->m_pOuterConnector, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(comp[i]->m_inIndex, i);
    EXPECT_EQ(feed[1]->GetOutput(0)->GetLinkCount(), 1);
    EXPECT_EQ(Root()->GetContents()->GetLinkCount(), rootLinks);
    // Reads from inside through the restored component. The value 2 needs both the inner link and
    // the link to the second feed to be back.
    EXPECT_FLOAT_EQ(user->GetInput(0)->R2L_GetFloat(2), 2.0f);
}

TEST_F(ModuleIoTest, ADisconnectedComponentFreesWhatItHolds) {
    // Leaks show in the sanitizer build.
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 3, 1, 1);
    auto* out = Add<CInstAllOut>(m, 5, 20, 1);
    CProbe* feed = AddProbe(Root(), kFloatPair);
    CProbe* use = AddProbe(Root(), kFloatPair, 40, 1);
    Link(Root(), feed, 0, m, 0);
    Link(Root(), m, 0, use, 0);
    const int rootLinks = Root()->GetContents()->GetLinkCount();

    // Out and back, then deleted: everything is freed once.
    m->GetContents()->RemoveInst(in);
    m->GetContents()->InsertInst(in);
    m->GetContents()->DeleteInst(in);
    EXPECT_EQ(m->GetInputCount(), 0);
    EXPECT_EQ(feed->GetOutput(0)->GetLinkCount(), 0);

    // Out and never back: the held connector and its links go with the component.
    m->GetContents()->RemoveInst(out);
    ASSERT_NE(out->m_pOuterConnector, nullptr);
    // After RemoveInst the module no longer owns the component, so the test deletes it. The
    // connector it still holds goes too, and the link to it must come off the consumer outside.
    delete out;
    EXPECT_EQ(use->GetInput(0)->GetLinkCount(), 0);
    // Both root links are gone by now, one with each component.
    EXPECT_EQ(Root()->GetContents()->GetLinkCount(), rootLinks - 2);
}

// ---- Adaptive connectors ------------------------------------------------------------------------

TEST_F(ModuleIoTest, TemplateInputTakesTheTypeFromOutsideAndFallsBack) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 1, 1);
    CProbe* feed = AddProbe(Root(), kFloatPair);
    // Unlinked, a module input made from id 138 has type 20 on the outside, the Template type.
    EXPECT_EQ(m->GetInput(0)->GetType(), 20);
    CLink* link = Link(Root(), feed, 0, m, 0);
    // The feed's type 2 is taken over by the outer input and then by the component's inner output.
    // IsTyped stays false, because the type was borrowed from a link and not set.
    EXPECT_EQ(m->GetInput(0)->GetType(), 2);
    EXPECT_EQ(in->GetOutput(0)->GetType(), 2);
    EXPECT_FALSE(in->IsTyped());
    Unlink(link);
    // With the last link gone both sides return to 20, and the flags show that nothing was left
    // behind by the borrowed type.
    EXPECT_EQ(m->GetInput(0)->GetType(), 20);
    EXPECT_EQ(in->GetOutput(0)->GetType(), 20);
    EXPECT_EQ(in->m_adaptFlags, 0);
}

TEST_F(ModuleIoTest, TemplateOutputTakesTheTypeFromInside) {
    CInstCustom* m = AddModule(Root());
    auto* out = Add<CInstAllOut>(m, 139, 20, 1);
    CProbe* inside = AddProbe(m, kFloatPair);
    // The other direction: for a module output the link inside decides, and the outer connector
    // follows the inner one to type 2 and back to 20.
    CLink* link = Link(m, inside, 0, out, 0);
    EXPECT_EQ(out->GetInput(0)->GetType(), 2);
    EXPECT_EQ(m->GetOutput(0)->GetType(), 2);
    Unlink(link);
    EXPECT_EQ(out->GetInput(0)->GetType(), 20);
    EXPECT_EQ(m->GetOutput(0)->GetType(), 20);
}

TEST_F(ModuleIoTest, TemplateInputLinkedOnBothSidesKeepsItsType) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 1, 1);
    CProbe* feed = AddProbe(Root(), kFloatPair);
    CProbe* poly = AddProbe(m, kPolyPair, 10, 1);
    Link(Root(), feed, 0, m, 0);
    ASSERT_EQ(in->GetOutput(0)->GetType(), 2);
    // The feed outside has already settled the type as 2. Linking a consumer of type 5 on the
    // inside must not change it on either side.
    Link(m, in, 0, poly, 0);
    EXPECT_EQ(in->GetOutput(0)->GetType(), 2);
    EXPECT_EQ(m->GetInput(0)->GetType(), 2);
}

TEST_F(ModuleIoTest, TemplateInputBecomesPolyThenFallsBackToStream) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 1, 1);
    CProbe* poly = AddProbe(m, kPolyPair, 10, 1);
    CProbe* upstream = AddProbe(Root(), kPass, 1, 1);
    Link(Root(), upstream, 0, m, 0);
    upstream->m_log.clear();
    // The outer input is linked: the inner side decides through its link.
    CLink* link = Link(m, in, 0, poly, 0);
    // The source outside is a Template and offers no type of its own, so the consumer's 5 wins.
    // The component remembers this as stream-adapted and not as typed, which matters when the link
    // goes away.
    EXPECT_EQ(in->GetOutput(0)->GetType(), 5);
    EXPECT_TRUE(in->IsStreamAdapted());
    EXPECT_FALSE(in->IsTyped());

    upstream->m_log.clear();
    Unlink(link);
    // Falls back to 39 and not to 20: once adapted to a stream, the input stays a stream after its
    // consumer is unlinked.
    EXPECT_EQ(in->GetOutput(0)->GetType(), 39);
    EXPECT_EQ(m->GetInput(0)->GetType(), 39);
    // Searched for instead of compared as a whole, because unlinking may log other lines at the
    // source as well.
    EXPECT_NE(std::find(upstream->m_log.begin(), upstream->m_log.end(), "SetInOutType 39"),
              upstream->m_log.end())
        << "the stream type is sent to the sources outside";
}

struct SetTypeCase {
    int type;
    bool linkFloatConsumer;
    int expectType;
    BYTE expectFlags;
};

TEST_F(ModuleIoTest, SetOutputTypeSetsTheAdaptFlags) {
    // Each row holds the type to set, whether a float consumer is linked, and the type and flags
    // expected. A set type gives bit 1, to which 39 adds 2 (1 + 2 = 3) and 44 adds 4 (1 + 4 = 5).
    // Setting 20 clears the flags, and the linked consumer then supplies type 2.
    const SetTypeCase cases[] = {
        {39, false, 39, 3}, {44, false, 44, 5}, {2, false, 2, 1}, {20, true, 2, 0}, {5, false, 5, 1}};
    for (const SetTypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        CInstCustom* m = AddModule(Root());
        auto* in = Add<CInstAllIn>(m, 138, 1, 1);
        if (c.linkFloatConsumer)
            Link(m, in, 0, AddProbe(m, kFloatPair, 10, 1), 0);
        in->SetOutputType(0, c.type);
        EXPECT_EQ(in->GetOutput(0)->GetType(), c.expectType);
        EXPECT_EQ(in->m_adaptFlags, c.expectFlags);
    }
}

TEST_F(ModuleIoTest, FixedStreamTypesAndAnyTypeAnswers) {
    CInstCustom* m = AddModule(Root());
    auto* polyIn = Add<CInstAllIn>(m, 23, 1, 1);
    // Both components end up with type 5 but answer differently. The one made from id 23 accepts
    // any type and is not fixed, while the one made from id 138 becomes fixed once SetOutputType
    // gives it 5.
    EXPECT_TRUE(polyIn->IsOutputAnyType(0));
    EXPECT_FALSE(polyIn->HasFixedStreamType());
    auto* moduleIn = Add<CInstAllIn>(m, 138, 1, 4);
    moduleIn->SetOutputType(0, 5);
    EXPECT_TRUE(moduleIn->HasFixedStreamType());
    EXPECT_FALSE(moduleIn->IsOutputAnyType(0));
    moduleIn->SetOutputType(0, 25);
    // Type 25 counts as a fixed boolean stream, which has its own query.
    EXPECT_TRUE(moduleIn->HasFixedBoolStreamType());
    EXPECT_EQ(polyIn->GetTypeName(), CString("Poly In"));
    EXPECT_EQ(moduleIn->GetTypeName(), CString("Module Input"));
    EXPECT_TRUE(moduleIn->IsModuleInput(0));
    EXPECT_FALSE(polyIn->IsModuleInput(0));
    // The text is compared character by character, so it has to stay as it stands for as long as
    // the component returns it.
    EXPECT_EQ(CString(polyIn->GetHelpText()),
              CString("Place inside a module to give the it an input connector"));
}

TEST_F(ModuleIoTest, BooleanStreamRetypingOnBothSides) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 1, 1);
    auto* out = Add<CInstAllOut>(m, 139, 20, 1);
    CProbe* upstream = AddProbe(Root(), kPass);
    Link(Root(), upstream, 0, m, 0);
    // Both components start from 44, so the different results below come from the side they are on
    // and not from their state.
    in->SetOutputType(0, 44);
    out->SetInputType(0, 44);
    upstream->m_log.clear();

    // A request for 5 at a boolean stream becomes 25, and the source outside is sent the converted
    // 25, not the 5 that was asked for. In the same way 6 becomes 31.
    in->R2L_SetInOutType(50, 5, 0);
    EXPECT_EQ(in->GetOutput(0)->GetType(), 25);
    EXPECT_EQ(m->GetInput(0)->GetType(), 25);
    EXPECT_EQ(upstream->m_log, std::vector<std::string>{"SetInOutType 25"});
    in->R2L_SetInOutType(50, 6, 0);
    EXPECT_EQ(in->GetOutput(0)->GetType(), 31) << "a module input handles a repeated id again";

    // The output side takes the requested type as it is, so 5 stays 5 here and is passed to the
    // module's outer output.
    out->R2L_SetInOutType(51, 5, 0);
    EXPECT_EQ(out->GetInput(0)->GetType(), 5);
    EXPECT_EQ(m->GetOutput(0)->GetType(), 5);
    out->R2L_SetInOutType(51, 6, 0);
    EXPECT_EQ(out->GetInput(0)->GetType(), 5) << "a module output does not";
}

TEST_F(ModuleIoTest, StreamOutputBecomesPolyOrMonoFromOutside) {
    CInstCustom* m = AddModule(Root());
    auto* out = Add<CInstAllOut>(m, 139, 20, 1);
    out->SetInputType(0, 39);
    EXPECT_EQ(m->GetOutput(0)->GetType(), 39);
    EXPECT_TRUE(m->IsOutputStream(0));
    // The request comes in at the module's output 0 from outside and must retype the component's
    // input and the outer output together, from 39 to 6.
    m->R2L_SetInOutType(60, 6, 0);
    EXPECT_EQ(out->GetInput(0)->GetType(), 6);
    EXPECT_EQ(m->GetOutput(0)->GetType(), 6);
    EXPECT_TRUE(m->IsOutputStream(0)) << "still stream-adapted";
}

TEST_F(ModuleIoTest, RelinkAtAFixedStreamInputRetypesOncePerId) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 1, 1);
    CProbe* upstream = AddProbe(Root(), kPass);
    Link(Root(), upstream, 0, m, 0);
    in->SetOutputType(0, 5);
    // Sets the outer side as well, so both connectors agree on 5 before the relink and the log
    // holds nothing but the relink's own message.
    m->GetInput(0)->SetType(5);
    upstream->m_log.clear();
    // The same id twice stands for one relink that reaches this input over two paths. The type is
    // sent to the source on the first call, and the second finds the id already recorded.
    m->L2R_ReLink(70, 0);
    m->L2R_ReLink(70, 0);
    EXPECT_EQ(upstream->m_log, std::vector<std::string>{"SetInOutType 5"});
    EXPECT_TRUE(m->IsCompiledId(70));
    CProbe* poly = AddProbe(m, kPolyPair, 10, 1);
    Link(m, in, 0, poly, 0);
    poly->m_log.clear();
    // Id 70 was recorded by the relinks above, so this call returns without touching the new
    // consumer. A new id would be needed to reach it.
    m->L2R_RelinkInLinksChanged(70, 0);
    EXPECT_TRUE(poly->m_log.empty()) << "the id was handled already";
}

// ---- Persistence --------------------------------------------------------------------------------

struct LoadCase {
    // The version decides which fields a record has and how they are read, so bytes and version
    // belong together.
    WORD version;
    std::vector<BYTE> bytes;
    int expectType;
    BYTE expectFlags;
    const char* expectLabel;
};

TEST_F(ModuleIoTest, ModuleInputRecordsByVersion) {
    // In the first row 0x02 is the type, 0x01 the flags and 0x03 the label length before "abc".
    // Version 5 stores the type alone, and version 10 has flags but no label. Versions 10 and 59
    // turn the stored flags 3 and 6 into 1, while version 60 keeps 3 as it is. In the row for
    // version 87 the stored type 10 is loaded as 23.
    const LoadCase cases[] = {
        {108, {0x02, 0x01, 0x03, 'a', 'b', 'c'}, 2, 1, "abc"},
        {59, {0x02, 0x06, 0x01, 'x'}, 2, 1, "x"},
        {87, {0x0A, 0x00, 0x00}, 23, 0, ""},
        {5, {0x02}, 2, 0, ""},
        {10, {0x05, 0x03}, 5, 1, ""},
        {60, {0x05, 0x03, 0x00}, 5, 3, ""},
    };
    CInstCustom* m = AddModule(Root());
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.version);
        auto* in = Add<CInstAllIn>(m, 138, 1, 1);
        CMemFile file(c.bytes.data(), c.bytes.size());
        CArchive ar(&file, CArchive::load);
        in->LoadData(ar, c.version);
        EXPECT_EQ(in->GetOutput(0)->GetType(), c.expectType);
        EXPECT_EQ(in->m_adaptFlags, c.expectFlags);
        EXPECT_EQ(in->m_label, CString(c.expectLabel));
        // Records follow one another in an archive, so reading one byte too few or too many would
        // shift everything stored after it.
        EXPECT_EQ(file.GetPosition(), c.bytes.size()) << "the whole record is read";
    }
}

TEST_F(ModuleIoTest, ModuleInputAndOutputRecordBytes) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 1, 1);
    in->SetOutputType(0, 39);
    in->m_label = "L";
    auto* out = Add<CInstAllOut>(m, 139, 20, 1);
    out->SetInputType(0, 2);
    auto* plain = Add<CInstAllIn>(m, 3, 1, 5);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        in->SaveData(ar);
        out->SaveData(ar);
        plain->SaveData(ar);
        // Closed before the bytes are compared, so that nothing is still waiting in the archive's
        // buffer.
        ar.Close();
    }
    // The first record is 0x27 for type 39, 0x03 for its flags, 0x01 for the label length and then
    // the label. The 0x02 after it is the type of the module output. Existing data depends on this
    // layout, so a changed byte here means a changed format.
    const std::vector<BYTE> expected = {0x27, 0x03, 0x01, 'L', 0x02, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(file.Data(), expected);
}

TEST_F(ModuleIoTest, DuplicatesStartAsTemplateOrAsTheirStreamKind) {
    CInstCustom* m = AddModule(Root());
    auto* floatIn = Add<CInstAllIn>(m, 3, 1, 1);
    CInst* copy = floatIn->Duplicate(m);
    ASSERT_NE(copy, nullptr);
    // The original has type 2, but its copy starts at 20 and can take a type from its own links.
    EXPECT_EQ(copy->GetOutput(0)->GetType(), 20);
    auto* streamIn = Add<CInstAllIn>(m, 138, 1, 4);
    streamIn->SetOutputType(0, 39);
    CInst* streamCopy = streamIn->Duplicate(m);
    ASSERT_NE(streamCopy, nullptr);
    // A stream input passes on its kind: the copy has type 39 and the flags 3 that setting 39
    // gives.
    EXPECT_EQ(streamCopy->GetOutput(0)->GetType(), 39);
    EXPECT_EQ(static_cast<CInstAllIn*>(streamCopy)->m_adaptFlags, 3);
}

// ---- Property variants ----------------------------------------------------------------------------

TEST_F(ModuleIoTest, PropertyModuleReadsAndTriggersItsOwner) {
    // Stands for the component whose property is edited. It logs the trigger that comes back from
    // the module, and its text depends on the output asked, so a read of output 3 can be told from
    // a read of the value.
    struct COwner : CProbe {
        using CProbe::CProbe;
        void PropertyTrigger(int id, BYTE kind) override {
            Log(N("PropertyTrigger", id) + " " + std::to_string(kind));
        }
        CString R2L_GetString(int, int out, int) override { return out == 3 ? CString("third") : m_text; }
    };
    auto* owner = new COwner(m_synth.get(), Root(), Symbols()[kFloatPair], 1, 1);
    Root()->GetContents()->AddInst(owner);
    owner->m_caption = "Gain";
    owner->m_float = 0.75f;
    owner->m_text = "0.75";

    // This module has no parent and is not listed in the root. It is passed to the binding below,
    // and the test does not delete it.
    auto* module = new CInstCustom(m_synth.get(), nullptr, Symbols()[1], 12, 4);
    CInstAllIn* ins[4];
    CProbe* readers[4];
    // Four module inputs with one reader each, so every property input can be read separately
    // through its own link.
    for (int i = 0; i < 4; ++i) {
        CInst* c = module->CreateInstance(m_synth.get(), module, 138, 1, BYTE(3 * i));
        module->GetContents()->AddInst(c);
        ins[i] = static_cast<CInstAllIn*>(c);
        readers[i] = new CProbe(m_synth.get(), module, Symbols()[kPass], 10, BYTE(3 * i));
        module->GetContents()->AddInst(readers[i]);
        module->LinkChildOutputToInput(ins[i], readers[i], 0, 0);
    }
    CInst* outComp = module->CreateInstance(m_synth.get(), module, 5, 20, 1);
    module->GetContents()->AddInst(outComp);
    CProbe* editor = new CProbe(m_synth.get(), module, Symbols()[kPass], 16, 1);
    module->GetContents()->AddInst(editor);
    module->LinkChildOutputToInput(editor, outComp, 0, 0);

    // Replaces the plain module inputs and outputs by their property variants. From here on the
    // test fetches them from the module and leaves the ins pointers alone, since those components
    // have been swapped out.
    CPropertyBinding binding(owner, module, 0);
    for (int i = 0; i < 4; ++i) {
        auto* prop = dynamic_cast<CInstAllInProp*>(module->GetModuleInput(i));
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->m_inIndex, i);
        EXPECT_EQ(prop->GetOutput(0)->GetLinkCount(), 1) << "links moved over";
    }
    ASSERT_NE(dynamic_cast<CInstAllOutProp*>(module->GetModuleOutput(0)), nullptr);
    // Four inputs, four readers, one output and the editor make 10, so the variants took the
    // places of the old components and were not added beside them.
    EXPECT_EQ(module->GetInstCount(), 10);

    // Each input serves another part of the property: 0 the value as text, 1 the caption, 2 the
    // value as a number and 3 the owner's output with the same index. Input 2 has no text, so its
    // string is empty.
    EXPECT_FLOAT_EQ(readers[2]->GetInput(0)->R2L_GetFloat(1), 0.75f);
    EXPECT_EQ(readers[0]->GetInput(0)->R2L_GetString(1), CString("0.75"));
    EXPECT_EQ(readers[1]->GetInput(0)->R2L_GetString(1), CString("Gain"));
    EXPECT_EQ(readers[2]->GetInput(0)->R2L_GetString(1), CString());
    EXPECT_EQ(readers[3]->GetInput(0)->R2L_GetString(1), CString("third"));

    owner->m_log.clear();
    // The editor pushes into the module's output, and the owner receives it as a property trigger
    // with the same id 88 and kind 0.
    editor->GetOutput(0)->L2R_TriggerId(88);
    EXPECT_EQ(owner->m_log, std::vector<std::string>{"PropertyTrigger 88 0"});
}

TEST_F(ModuleIoTest, BindingADisconnectedInputHandsItsOuterConnectorOver) {
    auto* module = new CInstCustom(m_synth.get(), nullptr, Symbols()[1], 12, 4);
    CInst* c = module->CreateInstance(m_synth.get(), module, 3, 1, 1);
    module->GetContents()->AddInst(c);
    auto* in = static_cast<CInstAllIn*>(c);
    // Disconnecting moves the outer connector from the module to the component, as RemoveInst
    // does, but the component stays in the module's contents.
    in->Disconnect();
    ASSERT_NE(in->m_pOuterConnector, nullptr);
    CInstInput* held = in->m_pOuterConnector;
    // Still listed: the binding copies the module's list.
    module->m_moduleInputs.Add(in);
    // There is no owner, which is enough here because nothing is pulled or pushed; the test looks
    // only at who holds the connector after the swap.
    CPropertyBinding binding(nullptr, module, 0);
    auto* prop = static_cast<CInstAllInProp*>(module->GetModuleInput(0));
    EXPECT_EQ(prop->m_pOuterConnector, held) << "one owner, freed once by the sanitizer build";
}

} // namespace
