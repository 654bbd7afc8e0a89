// Bus Create and Bus Extract: names, channel connectors with spares, pulls and pushes by name,
// stream slots and their copy code, retyping, rebuilds on a names change, records, a bus of
// more channels than a byte counts reloaded with its links, and the faces.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/code_buffer.h"
#include "components/routing/bus_create.h"
#include "components/routing/bus_extract.h"
#include "components/routing/multiplexer.h"
#include "engine/component_calls.h"
#include "engine/poly_section.h"
#include "model/wireless_fixture.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "support/bounded_run.h"
#include "support/test_env.h"

namespace wirelesstest {
namespace {

// Global because the engine's rebuild hook is a plain function pointer and cannot carry the
// fixture with it. BusTest::SetUp sets it back to zero.
int g_rebuilds = 0;
void CountRebuild(CInst*) { ++g_rebuilds; }

// Writes down what arrives on a Bus input and answers pulls on a Bus output.
class CBusProbe : public CProbe {
public:
    using CProbe::CProbe;
    // Each push becomes one line of text, such as "bus a 500", so a test can compare both the
    // channel name and the id in one step.
    void L2R_BusTriggerId(CString bus, int id, int) override {
        m_log.push_back("bus " + std::string(bus.GetString()) + " " + std::to_string(id));
    }
    void L2R_BusReLink(CString bus, int id, int) override {
        m_log.push_back("relink " + std::string(bus.GetString()) + " " + std::to_string(id));
    }
    void L2R_BusOffsetChange(int, CString bus, int) override {
        m_log.push_back("offset " + std::string(bus.GetString()));
    }
    void L2R_RebindStreamInput(CInst*, int) override { m_log.push_back("rebind"); }
    // Keeps the types asked of this probe's output by what hangs below it; the tests read the
    // latest with back().
    void R2L_SetInOutType(int, int type, int) override { m_retypes.push_back(type); }
    // Adds itself and passes the flood no further, so finding a probe in the list proves that the
    // flood reached it.
    void R2L_GetCompileInsts(int, CPtrArray* list, int) override { list->Add(this); }
    void L2R_GetCompileInsts(int, CPtrArray* list, int) override { list->Add(this); }
    using CProbe::L2R_GetCompileInsts;
    std::vector<int> m_retypes;
};

// The helpers build small bus graphs, and their numbering is easy to get wrong. Input 0 of both
// components takes the names. The channels of a Bus Create start at input 1 and its bus leaves at
// output 0. A Bus Extract takes the bus at input 1, and its channels start at output 0.
class BusTest : public WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        g_rebuilds = 0;
    }
    CInstBusGroup* Create(CInstCustom* module = nullptr) {
        return Add<CInstBusGroup>(module ? module : Root(), 134, "", 2, 2);
    }
    CInstBusEnd* Extract(CInstCustom* module = nullptr) {
        return Add<CInstBusEnd>(module ? module : Root(), 200, "", 20, 2);
    }
    CBusProbe* BusProbe(int type, CInstCustom* module = nullptr) {
        CInstCustom* m = module ? module : Root();
        // The probe is built from the raw pointer, then the fixture takes the symbol over. Moving
        // the unique_ptr does not move the symbol itself, so the pointer stays good for as long as
        // m_symbols holds it.
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(type, 4, 1, "");
        symbol->AddInput(type, 0, 1, "");
        auto* p = new CBusProbe(m->GetSynth(), m, symbol.get());
        m_symbols.push_back(std::move(symbol));
        m->GetContents()->AddInst(p);
        return p;
    }
    // A names source linked to input 0; linking reads the names.
    CProbe* Names(CInst* bus, const char* text, CInstCustom* module = nullptr) {
        CProbe* p = AddProbe(module ? module : Root(), ctString);
        // Must be set before Link, because the bus reads the names while the link is made.
        p->m_text = text;
        Link(module ? module : Root(), p, 0, bus, 0);
        return p;
    }
    // New names: the source tells its links.
    void Rename(CProbe* names, const char* text) {
        names->m_text = text;
        // The wave goes out under a fresh id, so it cannot be mistaken for one that has already
        // passed.
        names->GetOutput(0)->L2R_TriggerId(names->NextTriggerId());
    }
    // Takes a link of the root module apart. Both ends are read first, since they are reached
    // through the link. It then leaves both connectors and the contents before LinksChanged, so a
    // component that looks at its links there no longer finds it. The delete comes last.
    void Unlink(CLink* link) {
        CInstOutput* out = link->GetOutput();
        CInstInput* in = link->GetInput();
        out->RemoveLink(link);
        in->RemoveLink(link);
        Root()->GetContents()->RemoveLink(link);
        out->LinksChanged();
        in->LinksChanged();
        delete link;
    }
    // An engine component whose rebuild hook counts ResetMidiVoices calls.
    void CountRebuilds() {
        auto symbol = std::make_unique<CSymbol>();
        symbol->m_typeId = 365;
        // Built without a module, so no contents own it; TearDown has to delete it.
        m_voiceSource = new CProbe(m_synth.get(), nullptr, symbol.get());
        m_symbols.push_back(std::move(symbol));
        m_synth->AddMidiVoiceComponent(m_voiceSource);
        // Starts from the calls in force and replaces a single one, so the other engine calls go
        // on working. The former set is kept for TearDown.
        CEngineComponentCalls calls = EngineComponentCalls();
        calls.midiVoiceReset = &CountRebuild;
        m_previousCalls = SetEngineComponentCalls(calls);
        m_countingRebuilds = true;
    }
    void TearDown() override {
        // Undone only when CountRebuilds ran, because otherwise m_voiceSource is null and
        // m_previousCalls holds nothing worth restoring. The component leaves the synth before it
        // is deleted, and the base TearDown comes last because m_synth is still needed here.
        if (m_countingRebuilds) {
            m_synth->RemoveMidiVoiceComponent(m_voiceSource);
            delete m_voiceSource;
            SetEngineComponentCalls(m_previousCalls);
        }
        WirelessTest::TearDown();
    }
    // Starts at 1, as input 0 of a Bus Create takes the names and is no channel. The overload for
    // Bus Extract starts at 0.
    static std::vector<CString> Labels(CInstBusGroup* c) {
        std::vector<CString> labels;
        for (int i = 1; i < c->GetInputCount(); ++i)
            labels.push_back(c->GetInput(i)->GetLabel());
        return labels;
    }
    static std::vector<CString> Labels(CInstBusEnd* e) {
        std::vector<CString> labels;
        for (int k = 0; k < e->GetOutputCount(); ++k)
            labels.push_back(e->GetOutput(k)->GetLabel());
        return labels;
    }

    CProbe* m_voiceSource = nullptr;
    bool m_countingRebuilds = false;
    CEngineComponentCalls m_previousCalls;
};

using NameList = std::vector<CString>;

// ---- Names and channel connectors ----------------------------------------------------------

TEST_F(BusTest, NamesAreTrimmedAndEmptyPiecesAreChannels) {
    // An empty text gives no channel at all, while an empty piece between or after commas gives
    // one with an empty name: " a, b,,c" makes four channels and " q ," makes two.
    const struct {
        const char* text;
        NameList names;
    } cases[] = {
        {" a, b,,c", {"a", "b", "", "c"}},
        {"x", {"x"}},
        {"", {}},
        {"a,a", {"a", "a"}},
        {" q ,", {"q", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CInstBusGroup* create = Create();
        Names(create, c.text);
        EXPECT_EQ(Labels(create), c.names);
        for (int i = 1; i < create->GetInputCount(); ++i) {
            EXPECT_EQ(create->GetInput(i)->m_index, i);
            EXPECT_EQ(create->GetInput(i)->GetType(), ctTemplate);
            // Channels stand two grid units apart, so input 1 is at y = 5 and input 2 at y = 7.
            EXPECT_EQ(create->GetInput(i)->m_y, 2 * i + 3);
        }
        CInstBusEnd* extract = Extract();
        Names(extract, c.text);
        EXPECT_EQ(Labels(extract), c.names);
        // One entry per output, with -1 standing for no id sent yet. The list must keep step with
        // the names, since outputs look up their last id in it.
        EXPECT_EQ(extract->m_lastTriggerIds, std::vector<int>(c.names.size(), -1));
    }
}

// A connector that loses its name is not deleted but kept as a spare, and a later name brings the
// same object back. Connectors leave only from the end, so a linked one keeps its index and holds
// those before it in place.
TEST_F(BusTest, SparesGoAndComeBackAndLinkedConnectorsStayNotApplicable) {
    CInstBusGroup* create = Create();
    CProbe* names = Names(create, "a,b,c");
    ASSERT_EQ(create->GetInputCount(), 4);
    CInstInput* in2 = create->GetInput(2);
    CInstInput* in3 = create->GetInput(3);
    Rename(names, "a");
    EXPECT_EQ(create->GetInputCount(), 2);
    ASSERT_EQ(create->SpareInputs().size(), 2u);
    EXPECT_EQ(create->SpareInputs()[0], in2);
    // With two inputs and two spares, indices 2 and 3 reach the spares and 4 gives null. A
    // non-null GetInput therefore does not prove that the index lies below GetInputCount().
    EXPECT_EQ(create->GetInput(2), in2) << "spares are reachable past the inputs";
    EXPECT_EQ(create->GetInput(3), in3);
    EXPECT_EQ(create->GetInput(4), nullptr);
    Rename(names, "a,b,c");
    ASSERT_EQ(create->GetInputCount(), 4);
    EXPECT_EQ(create->GetInput(2), in2) << "spares come back instead of new inputs";
    EXPECT_EQ(create->GetInput(3), in3);
    EXPECT_TRUE(create->SpareInputs().empty());
    EXPECT_EQ(Labels(create), (NameList{"a", "b", "c"}));

    // Input 3 linked, input 2 not: both stay and read "*not applicable".
    Link(Root(), AddProbe(Root(), ctFloat), 0, create, 3);
    EXPECT_EQ(in3->GetType(), ctFloat);
    Rename(names, "a");
    ASSERT_EQ(create->GetInputCount(), 4);
    EXPECT_EQ(Labels(create), (NameList{"a", kBusNotApplicable, kBusNotApplicable}));
    // The link stays, but without a name the input gives up ctFloat and goes back to ctTemplate.
    EXPECT_EQ(in3->GetType(), ctTemplate);

    // The same on the outputs of Bus Extract; surplus outputs answer the defaults.
    CInstBusEnd* extract = Extract();
    CProbe* extractNames = Names(extract, "a,b,c,d");
    Link(Root(), create, 0, extract, 1);
    ASSERT_EQ(extract->GetOutputCount(), 4);
    CProbe* sink = AddProbe(Root(), ctFloat);
    Link(Root(), extract, 3, sink, 0);
    EXPECT_EQ(extract->GetOutput(3)->GetType(), ctFloat);
    Rename(extractNames, "a,b");
    ASSERT_EQ(extract->GetOutputCount(), 4);
    EXPECT_EQ(Labels(extract), (NameList{"a", "b", kBusNotApplicable, kBusNotApplicable}));
    // Output 3 has lost its name but is still linked, so it can still be pulled and must answer 0
    // rather than reach for a channel.
    EXPECT_FLOAT_EQ(extract->R2L_GetFloat(extract->NextTriggerId(), 3), 0.0f);
    EXPECT_EQ(extract->R2L_GetString(extract->NextTriggerId(), 2, 0), CString());
    Rename(extractNames, "a");
    EXPECT_EQ(extract->GetOutputCount(), 4) << "output 3 is linked";
    // Unlinked outputs beyond the names go to the spares and come back at the current width.
    Link(Root(), extract, 2, AddProbe(Root(), ctFloat), 0);
    CInstOutput* out2 = extract->GetOutput(2);
    Rename(extractNames, "a,b,c,d,e");
    ASSERT_EQ(extract->GetOutputCount(), 5);
    CInstOutput* out4 = extract->GetOutput(4);
    Rename(extractNames, "a,b,c,d");
    ASSERT_EQ(extract->SpareOutputs().size(), 1u);
    // SetSize takes 2 off the width it is given, so 14 puts the outputs at x = 12. Output 4 is a
    // spare at this moment and has to pick up the new position when it returns.
    extract->SetSize(14, 0);
    Rename(extractNames, "a,b,c,d,e");
    EXPECT_EQ(extract->GetOutput(4), out4);
    EXPECT_EQ(out4->m_x, 12);
    EXPECT_EQ(out2->m_x, 12);
    // With no names left, output 4 goes back to the spares, while 0 to 3 stay because output 3
    // still has a link.
    Rename(extractNames, "");
    EXPECT_EQ(extract->GetOutputCount(), 4);
}

// ---- Pulls by name -------------------------------------------------------------------------

TEST_F(BusTest, PullsByNameInTheConsumersOrderWithDefaults) {
    // The consumer lists the channels in another order than the source, so each output must find
    // its channel by name: output 0, "sa", is channel 6 of the Bus Create.
    CInstBusGroup* create = Create();
    Names(create, "f, i, s, b, fa, sa, f");
    CProbe* f = AddProbe(Root(), ctFloat);
    f->m_float = 2.5f;
    CProbe* f2 = AddProbe(Root(), ctFloat);
    f2->m_float = 9.0f;
    CProbe* i = AddProbe(Root(), ctInt);
    i->m_int = 7;
    CProbe* s = AddProbe(Root(), ctString);
    s->m_text = "text";
    // Channel b is fed with the int 3, and a Boolean pull through the bus must still answer true.
    CProbe* b = AddProbe(Root(), ctInt);
    b->m_int = 3;
    CProbe* fa = AddProbe(Root(), ctFloatArray);
    fa->m_floats = {1, 2, 3};
    CProbe* sa = AddProbe(Root(), ctStringArray);
    sa->m_strings = {"x"};
    // In the order of the names above, with f2 on the second "f". A lookup that took the last
    // match would answer 9.0 where the test expects 2.5.
    const std::vector<CProbe*> sources = {f, i, s, b, fa, sa, f2};
    for (size_t k = 0; k < sources.size(); ++k)
        Link(Root(), sources[k], 0, create, int(k) + 1);

    CInstBusEnd* extract = Extract();
    Names(extract, "sa,fa,b,s,i,f,nothing");
    Link(Root(), create, 0, extract, 1);
    ASSERT_EQ(extract->GetOutputCount(), 7);
    const int id = extract->NextTriggerId();
    EXPECT_EQ(*extract->R2L_GetStringArray(id, 0), std::vector<CString>{"x"});
    EXPECT_EQ(*extract->R2L_GetFloatArray(id, 1), (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(extract->R2L_GetBoolean(id, 2));
    EXPECT_EQ(extract->R2L_GetString(id, 3, 0), CString("text"));
    EXPECT_EQ(extract->R2L_GetInt(id, 4), 7);
    EXPECT_FLOAT_EQ(extract->R2L_GetFloat(id, 5), 2.5f) << "the first channel of a repeated name";
    // A name the source lacks: defaults of every kind.
    EXPECT_FLOAT_EQ(extract->R2L_GetFloat(id, 6), 0.0f);
    EXPECT_EQ(extract->R2L_GetInt(id, 6), 0);
    EXPECT_FALSE(extract->R2L_GetBoolean(id, 6));
    EXPECT_EQ(extract->R2L_GetString(id, 6, 0), CString());
    EXPECT_EQ(extract->R2L_GetFloatArray(id, 6), nullptr);
    EXPECT_EQ(extract->R2L_GetArea(id, 6), nullptr);
    EXPECT_EQ(extract->R2L_GetColor(id, 6), nullptr);
    EXPECT_EQ(extract->R2L_GetPen(id, 1.0f, 6), nullptr);
    EXPECT_EQ(extract->R2L_GetGraph(id, 6), nullptr);
    EXPECT_EQ(extract->R2L_GetColourMatrix(id, 6), nullptr);
    // An output index past the names and one past the outputs.
    EXPECT_FLOAT_EQ(extract->R2L_GetFloat(id, 40), 0.0f);
    // Asked directly by an unknown name, the Bus Create itself answers the default, so the
    // consumer's own check is not the only guard.
    EXPECT_EQ(create->R2L_BusGetString("missing", id, 0), CString());

    CStringArray names;
    create->R2L_BusGetNames(id, &names, 0);
    // The list keeps order and repeats: seven entries, with the second "f" at index 6.
    ASSERT_EQ(names.GetSize(), 7);
    EXPECT_EQ(names.GetAt(6), CString("f"));
}

// A channel fed from its own bus through a Bus Extract: each pull of the channel takes a fresh
// id, so no link ever sees the same pull come round. A pull that comes back to a channel whose
// pull still runs gets the default instead of going round for ever.
TEST_F(BusTest, AChannelFedFromItsOwnBusAnswersTheDefault) {
    struct Case {
        const char* name;
        int type;
        bool (*pullsDefault)(CInstBusEnd* e, int id);
    };
    // The lambdas capture nothing, which is what lets them turn into the plain function pointers
    // of the table.
    const Case cases[] = {
        {"Int", ctInt, [](CInstBusEnd* e, int id) { return e->R2L_GetInt(id, 0) == 0; }},
        {"String", ctString, [](CInstBusEnd* e, int id) { return e->R2L_GetString(id, 0, 0).IsEmpty(); }},
        {"Float", ctFloat, [](CInstBusEnd* e, int id) { return e->R2L_GetFloat(id, 0) == 0.0f; }},
        {"Area", ctArea, [](CInstBusEnd* e, int id) { return e->R2L_GetArea(id, 0) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pull that goes round for ever would hang the whole run instead of failing, so each
        // case runs under a time limit.
        testenv::ExpectReturnsInTime("the pull", [&] {
            CInstBusGroup* create = Create();
            Names(create, "x");
            CInstBusEnd* extract = Extract();
            Names(extract, "x");
            Link(Root(), create, 0, extract, 1);
            ASSERT_EQ(extract->GetOutputCount(), 1);
            // Set by hand, because the loop has no source outside itself that could give the
            // output a type. The link that follows closes the loop.
            extract->GetOutput(0)->SetType(c.type);
            Link(Root(), extract, 0, create, 1);
            EXPECT_TRUE(c.pullsDefault(extract, extract->NextTriggerId()));
        });
    }
}

// The same six channels are read over two routes, once through the input of a module and once
// through a wireless pair. Both must give the same answers, so the checks at the end run over the
// two consumers in turn.
TEST_F(BusTest, PullsOfEveryKindCrossAModuleBoundaryAndAWirelessLink) {
    CInstBusGroup* create = Create();
    Names(create, "f,i,b,s,fa,sa");
    CProbe* f = AddProbe(Root(), ctFloat);
    f->m_float = 1.25f;
    CProbe* i = AddProbe(Root(), ctInt);
    i->m_int = -4;
    CProbe* b = AddProbe(Root(), ctBoolean);
    b->m_bool = true;
    CProbe* s = AddProbe(Root(), ctString);
    s->m_text = "hello";
    CProbe* fa = AddProbe(Root(), ctFloatArray);
    fa->m_floats = {0.5f};
    CProbe* sa = AddProbe(Root(), ctStringArray);
    sa->m_strings = {"p", "q"};
    int k = 1;
    for (CProbe* p : {f, i, b, s, fa, sa})
        Link(Root(), p, 0, create, k++);

    // Into a module through its Bus input.
    CInstCustom* inner = AddModule(Root(), "Inner");
    auto* moduleIn = Add<CInst>(inner, 135, "");
    ASSERT_NE(moduleIn, nullptr);
    // Adding the component inside gives the module itself an input, and that is where the outer
    // bus link ends.
    ASSERT_EQ(inner->GetInputCount(), 1);
    Link(Root(), create, 0, inner, 0);
    CInstBusEnd* inside = Extract(inner);
    Names(inside, "sa,fa,s,b,i,f", inner);
    Link(inner, moduleIn, 0, inside, 1);

    // Through a wireless pair into another module.
    CInstWirelessOut* out = AddOut(Root(), "B", ctBus);
    Link(Root(), create, 0, out, 0);
    CInstCustom* far = AddModule(Root(), "Far");
    CInstWirelessIn* in = AddIn(far, "B", ctBus);
    // Pairs the transmitter in the root with the receiver in Far, which share the caption "B" and
    // the type ctBus.
    Root()->RelinkWireless();
    CInstBusEnd* remote = Extract(far);
    Names(remote, "sa,fa,s,b,i,f", far);
    Link(far, in, 0, remote, 1);

    for (CInstBusEnd* e : {inside, remote}) {
        SCOPED_TRACE(e == inside ? "module boundary" : "wireless link");
        const int id = e->NextTriggerId();
        ASSERT_NE(e->R2L_GetStringArray(id, 0), nullptr);
        EXPECT_EQ(*e->R2L_GetStringArray(id, 0), (std::vector<CString>{"p", "q"}));
        ASSERT_NE(e->R2L_GetFloatArray(id, 1), nullptr);
        EXPECT_EQ(*e->R2L_GetFloatArray(id, 1), std::vector<float>{0.5f});
        EXPECT_EQ(e->R2L_GetString(id, 2, 0), CString("hello"));
        EXPECT_TRUE(e->R2L_GetBoolean(id, 3));
        EXPECT_EQ(e->R2L_GetInt(id, 4), -4);
        EXPECT_FLOAT_EQ(e->R2L_GetFloat(id, 5), 1.25f);
        // Output 5 is the float channel. Asking it for an Area must give null, not the float read
        // as something else.
        EXPECT_EQ(e->R2L_GetArea(id, 5), nullptr);
    }
}

// Going up, a collection follows the channel name and picks up one source. Going down, it is not
// narrowed by name and spreads over what hangs on the bus.
TEST_F(BusTest, CollectionFloodsTravelByName) {
    CInstBusGroup* create = Create();
    Names(create, "a,b");
    CBusProbe* a = BusProbe(ctStream);
    CBusProbe* b = BusProbe(ctStream);
    Link(Root(), a, 0, create, 1);
    Link(Root(), b, 0, create, 2);
    ASSERT_EQ(create->GetInput(2)->GetType(), ctStream);
    CInstBusEnd* extract = Extract();
    Names(extract, "b");
    Link(Root(), create, 0, extract, 1);
    CBusProbe* sink = BusProbe(ctStream);
    Link(Root(), extract, 0, sink, 0);
    ASSERT_EQ(extract->GetOutput(0)->GetType(), ctStream);

    // Upstream from output 0: the source of channel b only, then down the bus again.
    CPtrArray up;
    // The consumer lists only "b", so probe a, though linked to the same Bus Create, must stay out
    // of the list.
    extract->R2L_GetCompileInsts(extract->NextTriggerId(), &up, 0);
    std::vector<void*> got(up.begin(), up.end());
    EXPECT_NE(std::find(got.begin(), got.end(), b), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), a), got.end());
    // Downstream from a channel input: every output of every consumer.
    CPtrArray down;
    // The flood enters at channel a, yet it must reach the sink, which hangs on channel b.
    create->L2R_GetCompileInsts(create->NextTriggerId(), &down, 1);
    std::vector<void*> reached(down.begin(), down.end());
    EXPECT_NE(std::find(reached.begin(), reached.end(), sink), reached.end());
    CPtrArray none;
    create->L2R_GetCompileInsts(create->NextTriggerId(), &none, 0);
    EXPECT_EQ(none.GetSize(), 0) << "the names input floods nothing";
}

// ---- Pushes --------------------------------------------------------------------------------

TEST_F(BusTest, TriggersTravelByNameOncePerIdAndOutput) {
    CInstBusGroup* create = Create();
    CProbe* names = Names(create, "a,b");
    CProbe* a = AddProbe(Root(), ctFloat);
    Link(Root(), a, 0, create, 1);
    CBusProbe* consumer = BusProbe(ctBus);
    Link(Root(), create, 0, consumer, 0);
    a->GetOutput(0)->L2R_TriggerId(500);
    // Only the last line is compared, because making the links may have logged lines before it.
    EXPECT_EQ(consumer->m_log.back(), "bus a 500");

    CInstBusEnd* extract = Extract();
    // Two outputs share the name "a", so one wave on channel a has to leave through outputs 0 and
    // 2 and pass output 1 by.
    Names(extract, "a,b,a");
    Link(Root(), create, 0, extract, 1);
    std::vector<CProbe*> sinks;
    for (int k = 0; k < 3; ++k) {
        sinks.push_back(AddProbe(Root(), ctFloat));
        Link(Root(), extract, k, sinks.back(), 0);
        // Emptied after linking, so the log holds only what the wave 501 brings.
        sinks.back()->m_log.clear();
    }
    a->GetOutput(0)->L2R_TriggerId(501);
    EXPECT_EQ(sinks[0]->m_log, std::vector<std::string>{"trigger 501@0"});
    EXPECT_TRUE(sinks[1]->m_log.empty());
    EXPECT_EQ(sinks[2]->m_log, std::vector<std::string>{"trigger 501@0"});
    // Enters at the bus input with the id just used, as a second path to the same consumer would
    // bring it.
    extract->L2R_BusTriggerId("a", 501, 1);
    EXPECT_EQ(sinks[0]->m_log.size(), 1u) << "the same id does not leave an output twice";

    // A "*not applicable" input sends its label.
    CProbe* c2 = AddProbe(Root(), ctFloat);
    Link(Root(), c2, 0, create, 2);
    Rename(names, "a");
    consumer->m_log.clear();
    c2->GetOutput(0)->L2R_TriggerId(502);
    EXPECT_EQ(consumer->m_log, std::vector<std::string>{std::string("bus ") + kBusNotApplicable + " 502"});

    // A relink wave reaching two channel inputs with one id goes out once, with the first label.
    Rename(names, "a,b");
    consumer->m_log.clear();
    // Input 2 goes first on purpose: the one line that leaves must carry "b", which shows that the
    // label of the first arrival counts and not the lowest channel.
    create->L2R_ReLink(600, 2);
    create->L2R_ReLink(600, 1);
    EXPECT_EQ(consumer->m_log, std::vector<std::string>{"relink b 600"});
    // A rebind at a channel input travels down the bus as an offset change under that channel's
    // name.
    create->L2R_RebindStreamInput(nullptr, 1);
    EXPECT_EQ(consumer->m_log.back(), "offset a");
}

// ---- Retyping and streams ------------------------------------------------------------------

TEST_F(BusTest, PolyConsumerRetypesTheSourceChannelAndUnlinkReturnsItToStream) {
    // The type wanted by a consumer travels up the bus by name. Linking a ctPoly input turns
    // output 0 into ctPoly, then inputs 1 and 3, both named "s", and then the source behind input
    // 1. Channel "t" keeps ctTemplate.
    CInstBusGroup* create = Create();
    Names(create, "s,t,s");
    CBusProbe* upstream = BusProbe(ctStream);
    Link(Root(), upstream, 0, create, 1);
    CInstBusEnd* extract = Extract();
    Names(extract, "s");
    Link(Root(), create, 0, extract, 1);
    CProbe* poly = AddProbe(Root(), ctPoly);
    CLink* link = Link(Root(), extract, 0, poly, 0);
    EXPECT_EQ(extract->GetOutput(0)->GetType(), ctPoly);
    EXPECT_EQ(create->GetInput(1)->GetType(), ctPoly);
    EXPECT_EQ(create->GetInput(3)->GetType(), ctPoly) << "every channel of that name";
    EXPECT_EQ(create->GetInput(2)->GetType(), ctTemplate);
    ASSERT_FALSE(upstream->m_retypes.empty());
    EXPECT_EQ(upstream->m_retypes.back(), ctPoly);
    Unlink(link);
    EXPECT_EQ(extract->GetOutput(0)->GetType(), ctTemplate);
    // Input 1 falls back to ctStream and not to ctTemplate, since its stream source is still
    // linked. That source is asked to return to ctStream as well.
    EXPECT_EQ(create->GetInput(1)->GetType(), ctStream);
    EXPECT_EQ(upstream->m_retypes.back(), ctStream);
}

TEST_F(BusTest, StreamSlotsAndStageOneCopy) {
    CInstBusGroup* create = Create();
    Names(create, "l,r");
    CProbe* left = AddProbe(Root(), ctStream);
    CProbe* right = AddProbe(Root(), ctStream);
    Link(Root(), left, 0, create, 1);
    Link(Root(), right, 0, create, 2);
    CInstBusEnd* extract = Extract();
    CProbe* names = Names(extract, "r,l,x");
    Link(Root(), create, 0, extract, 1);
    ASSERT_EQ(extract->GetOutputCount(), 3);

    int offset = 1000;
    // Slots are 16 bytes. The three outputs take 1000, 1016 and 1032, then the sources follow in
    // the order of the Bus Create's channels: left at 1048 and right at 1064, which leaves the
    // offset at 1080.
    extract->R2L_AllocateOffsets(40, &offset, 0);
    EXPECT_EQ(extract->m_baseOffset, 1000);
    EXPECT_EQ(extract->R2L_GetOffset(1), 1016);
    // Three slots here, then one per source channel.
    EXPECT_EQ(offset, 1000 + 3 * 16 + 2 * 16);
    EXPECT_EQ(right->m_offset, 1064);
    EXPECT_EQ(left->m_offset, 1048);
    extract->R2L_AllocateOffsets(40, &offset, 1);
    EXPECT_EQ(offset, 1080) << "once per id";

    std::vector<BYTE> code(size_t(GetMaxCodeSize()), 0xCC);
    // Starting at 3 shows that code is added at the current position and not at the start of the
    // buffer. Two pieces of seven bytes bring it to 3 + 14 = 17.
    int pos = 3;
    extract->R2L_Compile(41, nullptr, 1, code.data(), &pos, 0);
    const std::vector<BYTE> expected = {0x0F, 0x28, 0x85, 0x28, 0x04, 0, 0,    // 1064: channel r
                                        0x0F, 0x29, 0x85, 0xE8, 0x03, 0, 0};   // 1000: output 0
    EXPECT_EQ(pos, 17);
    EXPECT_EQ(std::vector<BYTE>(code.begin() + 3, code.begin() + pos), expected);
    EXPECT_EQ(right->m_compiledStages, std::vector<int>{1});
    int pos2 = 0;
    // Output 1 is "l", so stage 2 must reach the left source alone. The Bus Extract writes its
    // copy in stage 1 only and leaves the position at 0 here.
    extract->R2L_Compile(42, nullptr, 2, code.data(), &pos2, 1);
    EXPECT_EQ(pos2, 0) << "other stages add nothing of their own";
    EXPECT_EQ(left->m_compiledStages, std::vector<int>{2});
    int pos3 = 0;
    extract->R2L_Compile(43, nullptr, 1, code.data(), &pos3, 2);
    const std::vector<BYTE> unnamed = {0x0F, 0x28, 0x85, 0, 0, 0, 0,          // no such channel: slot 0
                                       0x0F, 0x29, 0x85, 0x08, 0x04, 0, 0}; // 1032: output 2
    EXPECT_EQ(std::vector<BYTE>(code.begin(), code.begin() + pos3), unnamed);

    // The surplus output keeps its slot in the count.
    Link(Root(), extract, 2, AddProbe(Root(), ctStream), 0);
    // Outputs 1 and 2 lose their names but stay because output 2 is linked. The count is therefore
    // unchanged: from 0 it comes to 48 + 32 = 80.
    Rename(names, "r");
    ASSERT_EQ(extract->GetOutputCount(), 3);
    int again = 0;
    extract->R2L_AllocateOffsets(44, &again, 0);
    EXPECT_EQ(again, 3 * 16 + 2 * 16);
}

TEST_F(BusTest, EnvelopePassKeepsTheSecondListOnlyForRequestedChannels) {
    // Channel inputs pass the pass on to their sources; the probes note the flag they saw.
    struct CEnvelopeProbe : public CProbe {
        using CProbe::CProbe;
        // Notes the flag as it stands during the call, since the Bus Create changes it around the
        // call to a source and puts it back afterwards.
        void R2L_InitData(int, CPolySection* section, int) override { seen.push_back(section->m_collectReleases); }
        std::vector<int> seen;
    };
    CInstBusGroup* create = Create();
    Names(create, "a,b");
    std::vector<CEnvelopeProbe*> sources;
    for (int k = 1; k <= 2; ++k) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(ctPoly, 4, 1, "");
        auto* p = new CEnvelopeProbe(m_synth.get(), Root(), symbol.get());
        m_symbols.push_back(std::move(symbol));
        Root()->GetContents()->AddInst(p);
        Link(Root(), p, 0, create, k);
        sources.push_back(p);
    }
    CInstBusEnd* extract = Extract();
    Names(extract, "b");
    Link(Root(), create, 0, extract, 1);
    CPolySection section;
    section.m_fullPass = 1;
    section.m_passId = 70;
    section.m_collectReleases = 1;
    // Asks for channel b by name, so the source on a must see nothing of this pass. The later
    // check on a, which expects a single 0, would find an extra entry otherwise.
    extract->R2L_InitData(70, &section, 0);
    EXPECT_EQ(sources[1]->seen, std::vector<int>{1});
    section.m_fullPass = 0;
    // Now the pass enters at the Bus Create, with a new id, and runs over both channels. Channel a
    // was not asked for and sees the flag at 0, while b still sees 1.
    create->R2L_InitSound(CString(), 71, reinterpret_cast<CSoundProcess*>(&section), 0);
    EXPECT_EQ(sources[0]->seen, std::vector<int>{0}) << "not requested: second list off";
    EXPECT_EQ(sources[1]->seen, (std::vector<int>{1, 1})) << "requested by name in the fresh pass";
    // The flag belongs to the caller, so it must be back at 1 however the channels were treated.
    EXPECT_EQ(section.m_collectReleases, 1);
}

// ---- Rebuilds on a names change ------------------------------------------------------------

TEST_F(BusTest, NamesChangeRebuildCounts) {
    // Called before anything else is built, so that the rebuild caused by the first names is
    // counted too.
    CountRebuilds();
    CInstBusGroup* create = Create();
    CProbe* names = Names(create, "a,b");
    EXPECT_EQ(g_rebuilds, 1) << "Bus Create rebuilds on every names change";
    // While this is set, new names are taken over without a rebuild, and the count stays at 1.
    m_synth->m_suspendRecompile = 1;
    Rename(names, "a");
    EXPECT_EQ(g_rebuilds, 1) << "not while loading";
    m_synth->m_suspendRecompile = 0;

    g_rebuilds = 0;
    CInstBusEnd* extract = Extract();
    CProbe* extractNames = Names(extract, "a,b,c");
    // The count goes by output: each one that is still ctTemplate asks for a rebuild of its own.
    EXPECT_EQ(g_rebuilds, 3) << "three Template outputs";
    g_rebuilds = 0;
    Rename(extractNames, "");
    EXPECT_EQ(g_rebuilds, 0) << "no names";
    Rename(extractNames, "a,b");
    Link(Root(), extract, 0, AddProbe(Root(), ctFloat), 0);
    Link(Root(), extract, 1, AddProbe(Root(), ctInt), 0);
    // Zeroed after the links are made. What is measured is only the swap of the two names, with
    // the outputs now typed ctFloat and ctInt and no ctTemplate left to ask for a rebuild.
    g_rebuilds = 0;
    Rename(extractNames, "b,a");
    EXPECT_EQ(g_rebuilds, 0) << "all outputs linked to value inputs";
}

// ---- Records, size and the reload of a wide bus --------------------------------------------

TEST_F(BusTest, RecordsWidthsAndSize) {
    CInstBusGroup* create = Create();
    Names(create, "a,b,c");
    // The stored width is the given one less 2, and never below 6: 12 gives 10, while 5 would give
    // 3 and is held at 6.
    create->SetSize(12, 10);
    EXPECT_FLOAT_EQ(create->m_fWidth, 10.0f);
    EXPECT_EQ(create->GetOutput(0)->m_x, 10);
    create->SetSize(5, 10);
    EXPECT_FLOAT_EQ(create->m_fWidth, 6.0f);
    EXPECT_TRUE(create->IsResizable());
    create->SetSize(9.5f, 0);
    int x = 0, y = 0, w = 0, h = 0;
    create->GetRect(x, y, w, h, 10.0f);
    // The drawn box reaches one unit past the stored width on both sides. With the component at x
    // = 2 and width 7.5, it starts at (2 - 1) * 10 = 10 and is (7.5 + 2) * 10 = 95 wide.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(w, 95);
    EXPECT_EQ(h, (5 * 2 + 1) * 10);

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        create->SaveData(ar);
    }
    // Read only after the block above has ended the archive, so what it still held has reached the
    // file.
    std::vector<BYTE> bytes = file.Data();
    // One byte for the number of channels and four for the width.
    ASSERT_EQ(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], 3);
    float width = 0;
    std::memcpy(&width, &bytes[1], 4);
    EXPECT_FLOAT_EQ(width, 7.5f);

    // The width joins the record at version 91. A record of version 90 ends after the count, and
    // the box gets its smallest width, 6.
    const struct {
        WORD version;
        std::vector<BYTE> record;
        float width;
    } cases[] = {
        {90, {3}, 6.0f},
        {91, bytes, 7.5f},
        {108, bytes, 7.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        CInstBusGroup* loadedCreate = Create();
        CInstBusEnd* loadedExtract = Extract();
        // Both components share one record layout. The same count of 3 makes four inputs on the
        // Bus Create, with the names input in front, and three outputs on the Bus Extract.
        for (CInstBusBase* loaded : {static_cast<CInstBusBase*>(loadedCreate), static_cast<CInstBusBase*>(loadedExtract)}) {
            CMemFile in(c.record);
            CArchive ar(&in, CArchive::load);
            loaded->LoadData(ar, c.version);
            EXPECT_FLOAT_EQ(loaded->m_fWidth, c.width);
        }
        ASSERT_EQ(loadedCreate->GetInputCount(), 4);
        EXPECT_EQ(loadedCreate->GetInput(3)->m_index, 3);
        EXPECT_EQ(loadedCreate->GetInput(3)->GetType(), ctTemplate);
        // Connector positions are whole units, so a width of 7.5 puts the output at x = 7.
        EXPECT_EQ(loadedCreate->GetOutput(0)->m_x, int(c.width));
        ASSERT_EQ(loadedExtract->GetOutputCount(), 3);
        EXPECT_EQ(loadedExtract->GetOutput(2)->m_x, int(c.width));
        EXPECT_EQ(loadedExtract->GetOutput(2)->m_y, 7);
    }
    // A damaged width does not make the box vanish or grow without end.
    for (float damaged : {-3.0f, 0.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
        CMemFile bad;
        {
            CArchive out(&bad, CArchive::store);
            out << BYTE(1) << damaged;
        }
        // The same file was just written, so it has to be wound back before it is read.
        bad.SeekToBegin();
        CArchive in(&bad, CArchive::load);
        CInstBusEnd* e = Extract();
        e->LoadData(in, 108);
        EXPECT_FLOAT_EQ(e->m_fWidth, 6.0f) << damaged;
    }
    // The count says 3, but only one of the width's four bytes follows. The load must throw
    // instead of going on with half a value.
    CMemFile cut(std::vector<BYTE>{3, 0});
    CArchive ar(&cut, CArchive::load);
    EXPECT_THROW(Extract()->LoadData(ar, 91), CArchiveException);
}

TEST_F(BusTest, WideBusReloadsWithItsLinks) {
    // 300 names; links at channel connectors whose count no longer fits the record's byte.
    CInstCustom* module = AddModule(Root(), "Wide");
    CInstBusGroup* create = Create(module);
    CInstBusEnd* extract = Extract(module);
    CString text;
    for (int n = 0; n < 300; ++n)
        text += (n ? "," : "") + CString("c") + CString(std::to_string(n).c_str());
    CProbe* names = Names(create, text.GetString(), module);
    Link(module, names, 0, extract, 0);
    Link(module, create, 0, extract, 1);
    // The names input uses index 0, so of the 300 names a Bus Create fits one fewer than a Bus
    // Extract: 255 against 256.
    EXPECT_EQ(create->GetInputCount(), kMaxConnectorIndex + 1) << "channel inputs stop at the largest index";
    ASSERT_EQ(extract->GetOutputCount(), kMaxConnectorIndex + 1);

    // 300 cut down to a byte is 44, which would cover inputs 1 to 44 and outputs 0 to 43. Input 45
    // and output 44 are the first past that point, and 255 is the largest index.
    const std::vector<int> inputs = {1, 45, 200, 255};
    const std::vector<int> outputs = {0, 44, 200, 255};
    for (int k : inputs)
        Link(module, Add<CInstMultiplexer>(module, 149), 0, create, k);
    for (int k : outputs)
        Link(module, extract, k, Add<CInstMultiplexer>(module, 149), 1);
    // The names source is not a saved component: it goes before the copy.
    module->GetContents()->DeleteInst(names);
    // Taken after the delete, so these are positions in the very contents that get copied. The
    // copy keeps the order, which is how its two bus components are found.
    const int createPos = create->m_index;
    const int extractPos = extract->m_index;

    auto* copy = static_cast<CInstCustom*>(module->Duplicate(Root()));
    ASSERT_NE(copy, nullptr);
    auto* create2 = dynamic_cast<CInstBusGroup*>(copy->GetContents()->GetInst(createPos));
    auto* extract2 = dynamic_cast<CInstBusEnd*>(copy->GetContents()->GetInst(extractPos));
    ASSERT_NE(create2, nullptr);
    ASSERT_NE(extract2, nullptr);
    // Checked while the copy has no names source, so the connectors and their links must be back
    // before any name arrives. The ASSERT keeps the loop from reading a connector that was not
    // made.
    for (int k : inputs) {
        ASSERT_LT(k, create2->GetInputCount());
        EXPECT_EQ(create2->GetInput(k)->GetLinkCount(), 1) << "input " << k;
        EXPECT_EQ(create2->GetInput(k)->m_index, k);
    }
    for (int k : outputs) {
        ASSERT_LT(k, extract2->GetOutputCount());
        EXPECT_EQ(extract2->GetOutput(k)->GetLinkCount(), 1) << "output " << k;
        EXPECT_EQ(extract2->GetOutput(k)->m_index, k);
    }
    EXPECT_EQ(extract2->GetInput(1)->GetLinkCount(), 1);
    // Names arrive again: every channel connector is back with its label and links.
    CProbe* names2 = Names(create2, text.GetString(), copy);
    Link(copy, names2, 0, extract2, 0);
    ASSERT_EQ(create2->GetInputCount(), kMaxConnectorIndex + 1);
    ASSERT_EQ(extract2->GetOutputCount(), kMaxConnectorIndex + 1);
    // The two labels differ by one because input 0 takes the names: input 200 is the 200th name,
    // c199, while output 200 is the 201st, c200.
    EXPECT_EQ(create2->GetInput(200)->GetLabel(), CString("c199"));
    EXPECT_EQ(extract2->GetOutput(200)->GetLabel(), CString("c200"));
    EXPECT_EQ(create2->GetInput(200)->GetLinkCount(), 1);
    EXPECT_EQ(extract2->GetOutput(255)->GetLinkCount(), 1);
    // A damaged index never grows past the largest one.
    EXPECT_EQ(extract2->GetOutputAt(3000), nullptr);
    EXPECT_EQ(create2->GetInputAt(-2), nullptr);
}

// Names beyond the connectors a link can number: the cap stays, and a message says which bus
// drops how many, once per count.
TEST_F(BusTest, NamesBeyondTheLargestConnectorSaySo) {
    // Builds "c0,c1,..." with n names and no comma at the end, since a trailing comma would add an
    // empty channel.
    auto names = [](int n) {
        CString text;
        for (int k = 0; k < n; ++k)
            text += (k ? "," : "") + CString("c") + CString(std::to_string(k).c_str());
        return text;
    };
    // The limits differ by one because a Bus Create spends input 0 on the names. The caption
    // appears in the message, in quotes, only when there is one.
    const struct {
        bool create;
        const char* caption;
        int fits;
        const char* message;
    } cases[] = {
        {true, "Mix", 255,
         "Bus Create \"Mix\": 300 channel names, only the first 255 get a connector (a link holds the "
         "connector number in one byte)."},
        {false, "", 256,
         "Bus Extract: 300 channel names, only the first 256 get a connector (a link holds the connector "
         "number in one byte)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create ? "Create" : "Extract");
        CScopedMessageRecorder messages;
        CInstBusBase* bus = c.create ? static_cast<CInstBusBase*>(Create()) : Extract();
        bus->m_caption = c.caption;
        // Filled to the very last connector, which must not yet give a message.
        CProbe* source = Names(bus, names(c.fits).GetString());
        EXPECT_EQ(messages.Count(), 0) << "all fit";
        Rename(source, names(300).GetString());
        EXPECT_EQ(c.create ? bus->GetInputCount() - 1 : bus->GetOutputCount(), c.fits);
        ASSERT_EQ(messages.Count(), 1);
        EXPECT_EQ(messages.Texts()[0], CString(c.message));
        Rename(source, names(300).GetString());
        // AfterLoad goes over the names again, and it must not repeat what was already told.
        bus->AfterLoad();
        EXPECT_EQ(messages.Count(), 1) << "the same count is told once";
        // A short list clears the remembered count, so the next overflow is news again even though
        // the number is the same 300.
        Rename(source, names(2).GetString());
        Rename(source, names(300).GetString());
        EXPECT_EQ(messages.Count(), 2) << "told again after a list that fit";
    }
}

TEST_F(BusTest, LinkRecordsGrowChannelConnectorsOnDemand) {
    CInstBusEnd* extract = Extract();
    // GetOutputAt makes the connectors that are missing up to the index, so asking for 7 leaves
    // eight outputs, 0 to 7, the last at y = 2 * 7 + 3 = 17. At 256, past the largest index, it
    // gives null and makes nothing.
    CInstOutput* out7 = extract->GetOutputAt(7);
    ASSERT_NE(out7, nullptr);
    EXPECT_EQ(extract->GetOutputCount(), 8);
    EXPECT_EQ(out7->m_index, 7);
    EXPECT_EQ(out7->m_y, 17);
    EXPECT_EQ(extract->GetOutputAt(256), nullptr);
    CInstBusGroup* create = Create();
    CInstInput* in3 = create->GetInputAt(3);
    ASSERT_NE(in3, nullptr);
    EXPECT_EQ(create->GetInputCount(), 4);
    // The names input already exists, so index 0 returns it and nothing new is made.
    EXPECT_EQ(create->GetInputAt(0), create->GetInput(0));
    // Made but unnamed: after loading they stay and read "*not applicable" (only a names
    // change trims).
    create->AfterLoad();
    ASSERT_EQ(create->GetInputCount(), 4);
    EXPECT_EQ(create->GetInput(3)->GetLabel(), CString(kBusNotApplicable));
}

// ---- Faces ---------------------------------------------------------------------------------

TEST_F(BusTest, FacesAtTwoZooms) {
    const gfx::Color back(255, 255, 255, 255);
    const gfx::Color body(255, 96, 96, 96);
    const gfx::Color grey(255, 128, 128, 128);
    const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "buses";
    std::filesystem::create_directories(dir);
    CInstBusGroup* create = Create();
    Names(create, "left, right channel with a long name, c");
    create->SetSize(10, 0);
    CInstBusEnd* extract = Extract();
    Names(extract, "right channel with a long name, left");
    // boxX picks a point inside the label box clear of the word "left". leftRow is 1 in both
    // faces: "left" is channel 1 of the Bus Create, which starts at input 1, and the second output
    // of the Bus Extract.
    struct Face {
        CInstBusBase* bus;
        const char* name;
        float boxX; // grid units from the component's corner, right of the text of "left"
        int leftRow;
        int rows;
    };
    for (const Face& f : {Face{create, "bus_create", 6.0f, 1, 11}, Face{extract, "bus_extract", 4.8f, 1, 7}}) {
        f.bus->m_x = 2;
        f.bus->m_y = 3;
        for (float zoom : {8.0f, 16.0f}) {
            SCOPED_TRACE(testing::Message() << f.name << " zoom " << zoom);
            gfx::Bitmap bitmap(int(16 * zoom), int(16 * zoom));
            {
                gfx::Graphics g(&bitmap);
                g.Clear(back);
                f.bus->Draw(&g, zoom, 0, 0);
            }
            bitmap.Save((dir / (std::string(f.name) + "_" + std::to_string(int(zoom)) + ".png")).string());
            // For the Bus Create at zoom 8 the point is (2 + 6) * 8 = 64 across and (3 + 2 + 3) *
            // 8 = 64 down. Working in grid units lets the same numbers serve both zooms.
            const float bx = (2 + f.boxX) * zoom;
            const float by = (3 + 2.0f * float(f.leftRow) + 3.0f) * zoom;
            EXPECT_EQ(bitmap.GetPixel(int(bx), int(by)).GetValue(), grey.GetValue()) << "label box";
            // Half a unit above the lower edge of the face: for 11 rows at zoom 8 this is y = 13.5
            // * 8 = 108.
            EXPECT_EQ(bitmap.GetPixel(int(5.0f * zoom), int((3 + float(f.rows) - 0.5f) * zoom)).GetValue(),
                      body.GetValue())
                << "body below the boxes";
            // The title band is white across the top, with dark text in it.
            bool text = false;
            // Where the strokes of the title fall depends on the font, so the row is searched for
            // a dark pixel instead of reading a fixed one.
            for (int x = int(2 * zoom); x < int(8 * zoom) && !text; ++x)
                text = bitmap.GetPixel(x, int((3 + 0.85f) * zoom)).GetR() < 100;
            EXPECT_TRUE(text);
            bool caption = false;
            // The component starts at y = 3, so the strip above it must still hold the background
            // colour when there is no caption.
            for (int y = 0; y < int(3 * zoom) && !caption; ++y)
                for (int x = int(2 * zoom); x < int(8 * zoom) && !caption; ++x)
                    caption = !(bitmap.GetPixel(x, y) == back);
            EXPECT_FALSE(caption) << "an empty caption draws nothing";
        }
    }
}

} // namespace
} // namespace wirelesstest
