/*
 * Pins down what the component base class provides: connectors built from a symbol, harmless
 * default answers, waves handled once per id, engine services, the stream record, duplication, hit
 * testing and the high-level rule. InstTest prepares the symbol tables and installs a factory, and
 * MakeSymbol enters each symbol under its type id so that the factory can build a probe from it.
 * InstEngineTest adds an engine and a module that holds the probes. Components keep raw pointers
 * to their symbol, module and engine, so teardown runs from components to symbols to tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "common/build_mode.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/connector_def.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace {

// A component with its own record fields, as a catalogue class would have.
class CProbeInst : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CProbeInst"; }
    // Value first, then text. LoadData has to read in the same order, and the byte-for-byte record
    // test depends on it.
    void SaveData(CArchive& ar) override { ar << m_value << m_text; }
    // Keeps the version it was handed, which lets tests see both that a load took place and with
    // which version.
    void LoadData(CArchive& ar, WORD version) override {
        m_loadedVersion = version;
        ar >> m_value >> m_text;
    }
    // Notes the engine's change depth as it stands during the call, which can't be seen
    // afterwards. It records -1 without an engine, while the initial -2 means that the call never
    // came.
    void AfterLoad() override {
        ++m_afterLoads;
        CSynth* synth = GetSynth();
        m_changeDepthSeen = synth ? synth->m_changeDepth.load() : -1;
    }
    // Records the arguments as they arrive, before the base class reduces them to bytes, and then
    // lets the base class do the move.
    void SetPosition(int x, int y, float zoom) override {
        m_setPositionCalls.push_back({x, y, zoom});
        CInst::SetPosition(x, y, zoom);
    }
    // Register and Unregister only note their names and do not call the base class, so a test can
    // compare the exact sequence.
    void Unregister() override { m_calls.push_back("Unregister"); }
    void Register() override { m_calls.push_back("Register"); }

    struct PositionCall {
        int x, y;
        float zoom;
    };
    int m_value = 0;
    CString m_text;
    WORD m_loadedVersion = 0;
    int m_afterLoads = 0;
    int m_changeDepthSeen = -2;
    std::vector<PositionCall> m_setPositionCalls;
    std::vector<std::string> m_calls;
};

// Symbols of the test factory, by type id.
std::map<int, CSymbol*>& FactorySymbols() {
    // Holds raw pointers to symbols owned by the fixture, and being static it outlives each test.
    // TearDown must therefore empty it before the symbols go.
    static std::map<int, CSymbol*> symbols;
    return symbols;
}

CInst* ProbeFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y) {
    (void)target;
    // An id without an entry yields null, which is how a test plays a type that has no class.
    // Otherwise the probe belongs to the caller.
    auto it = FactorySymbols().find(typeId);
    if (it == FactorySymbols().end())
        return nullptr;
    return new CProbeInst(synth, parent, it->second, x, y);
}

class InstTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        InitSymbolTables();
        // The factory is a process-wide setting; the call returns the one it replaces, so that
        // TearDown can put it back.
        m_previousFactory = CInstCustom::SetInstanceFactory(&ProbeFactory);
    }
    // Components local to a test body are gone by now. The map is emptied before its symbols are
    // destroyed, and the symbols go before the tables, since they were built with a pointer to the
    // registry.
    void TearDown() override {
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FactorySymbols().clear();
        m_symbols.clear();
        FreeSymbolTables();
    }

    // A connector to be declared on a symbol. The offsets are floats here but become whole numbers
    // on the built connector.
    struct Conn {
        int type;
        float x, y;
        const char* label;
    };
    // Builds a symbol that the fixture owns and the factory can find. A second symbol with the
    // same id takes over the map entry, while the first stays alive for components already using
    // it.
    CSymbol* MakeSymbol(int typeId, std::vector<Conn> inputs, std::vector<Conn> outputs,
                        std::vector<const char*> tags = {}) {
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = short(typeId);
        s->m_name = "Probe";
        // The geometry tests rely on these bounds: the left edge lies one unit left of the
        // component's position, and the size is 8 by 4 units.
        s->SetBounds(-1, 0, 8, 4);
        for (const Conn& c : inputs)
            s->AddInput(c.type, c.x, c.y, c.label);
        for (const Conn& c : outputs)
            s->AddOutput(c.type, c.x, c.y, c.label);
        // The order of tags is kept and matters, as GetLastTag is expected to return the last one
        // added.
        for (const char* t : tags)
            s->AddTag(t);
        // Taken before the move, which leaves s empty.
        CSymbol* raw = s.get();
        m_symbols.push_back(std::move(s));
        FactorySymbols()[typeId] = raw;
        return raw;
    }

    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

// ---- Construction ------------------------------------------------------------------------------

TEST_F(InstTest, ConnectorsFollowTheSymbolInOrderWithTruncatedOffsets) {
    // Fractions are cut off toward zero: -0.5 becomes 0 and not -1, 2.7 becomes 2 and 6.9 becomes
    // 6.
    CSymbol* s = MakeSymbol(300, {{2, -0.5f, 2.7f, "a"}, {9, 0, 3, ""}, {2, 0, 5, "c"}},
                            {{5, 6, 1, "poly"}, {39, 6.9f, 3, "stream"}});
    std::unique_ptr<CInst> c(new CProbeInst(nullptr, nullptr, s, 10, 20));
    ASSERT_EQ(c->GetOutputCount(), 2);
    ASSERT_EQ(c->GetInputCount(), 3);
    const int inTypes[] = {2, 9, 2};
    for (int i = 0; i < 3; ++i) {
        CInstInput* in = c->GetInput(i);
        EXPECT_EQ(in->m_index, i);
        EXPECT_EQ(in->m_pDef, s->GetInput(i));
        EXPECT_EQ(in->GetType(), inTypes[i]);
        EXPECT_EQ(in->m_pOwner, c.get());
        // A previous type of -1 means that the connector has not been re-typed yet.
        EXPECT_EQ(in->m_prevType, -1);
    }
    EXPECT_EQ(c->GetInput(0)->m_x, 0);
    EXPECT_EQ(c->GetInput(0)->m_y, 2);
    // A connector's position is the component's position plus its offset: 10 + 0 and 20 + 2.
    EXPECT_EQ(c->GetInput(0)->GetX(), 10);
    EXPECT_EQ(c->GetInput(0)->GetY(), 22);
    EXPECT_EQ(c->GetInput(2)->GetLabel(), "c");
    EXPECT_EQ(c->GetOutput(0)->m_index, 0);
    EXPECT_EQ(c->GetOutput(1)->m_index, 1);
    EXPECT_EQ(c->GetOutput(1)->m_x, 6);
    EXPECT_EQ(c->GetOutput(1)->GetType(), 39);
    EXPECT_EQ(c->GetOutput(0)->GetGlyphKind(), 6); // a Poly output uses the second "Poly" glyph
    EXPECT_EQ(c->GetOutput(1)->GetLabel(), "stream");
    // A label set on the connector itself takes precedence over the one from the symbol, which was
    // returned just before.
    c->GetOutput(1)->m_label = "own";
    EXPECT_EQ(c->GetOutput(1)->GetLabel(), "own");
    // An index outside the range, above or below, gives null instead of reading past the end.
    EXPECT_EQ(c->GetInputAt(3), nullptr);
    EXPECT_EQ(c->GetOutputAt(2), nullptr);
    EXPECT_EQ(c->GetInput(-1), nullptr);
}

TEST_F(InstTest, ModuleSymbolAndMissingSymbolBuildNoConnectors) {
    // The symbol declares an input and an output, but with type id 1 neither may be built from it.
    // The second component, which has no symbol at all, must end up the same.
    CSymbol* module = MakeSymbol(1, {{2, 0, 1, ""}}, {{2, 4, 1, ""}});
    CInst a(nullptr, nullptr, module, 0, 0);
    CInst b(nullptr, nullptr, nullptr, 0, 0);
    for (CInst* c : {&a, &b}) {
        EXPECT_EQ(c->GetInputCount(), 0);
        EXPECT_EQ(c->GetOutputCount(), 0);
        EXPECT_EQ(c->m_lastId, -1);
        EXPECT_EQ(c->m_index, -1);
        EXPECT_TRUE(c->m_caption.IsEmpty());
    }
}

// Covers both a component and a module, each asked for while it is still alive.
TEST_F(InstTest, ComponentsLiveInTheArena) {
    CSymbol* s = MakeSymbol(300, {{2, 0, 1, ""}}, {});
    CInst* c = new CProbeInst(nullptr, nullptr, s, 1, 1);
    EXPECT_TRUE(ArenaContains(c));
    delete c;
    CInstCustom* m = new CInstCustom(nullptr, nullptr, nullptr, 10, 10);
    EXPECT_TRUE(ArenaContains(m));
    delete m;
}

// ---- Default message answers -------------------------------------------------------------------

TEST_F(InstTest, EveryDefaultMessageGivesTheHarmlessAnswer) {
    // Without a symbol there are no connectors, so any index used below is out of range and must
    // still get a harmless answer.
    CInst c(nullptr, nullptr, nullptr, 3, 4);
    const CString bus = "bus";
    // Starts at a value other than zero, so that an offset left untouched can be told from one
    // that was reset. The rectangle values below serve the same purpose.
    int offset = 96;
    float x = 1, y = 2, w = 3, h = 4;
    CPtrArray list;
    CStringArray names;
    CString text = "text";
    BYTE code[8] = {};
    int pos = 0;
    char buffer[8] = {};
    // The check is a closure so that it runs inside the loop, where its name can be reported with
    // a failure.
    struct Row {
        const char* name;
        std::function<bool()> holds;
    };
    // The closures capture by reference and share the locals above, so a call that wrongly fills
    // the list also upsets later rows. Some defaults are not zero: the cursor is -1, there are two
    // draw passes of kinds 1 and 2, a new link does trigger, and SetOutputType on an absent output
    // returns the type it was asked for.
    const std::vector<Row> rows = {
        {"R2L_GetFloat", [&] { return c.R2L_GetFloat(1, 0) == 0.0f; }},
        {"R2L_GetInt", [&] { return c.R2L_GetInt(1, 0) == 0; }},
        {"R2L_GetBoolean", [&] { return !c.R2L_GetBoolean(1, 0); }},
        {"R2L_GetString", [&] { return c.R2L_GetString(1, 0, 0).IsEmpty(); }},
        {"R2L_GetArea", [&] { return !c.R2L_GetArea(1, 0); }},
        {"R2L_GetViewArea", [&] { return !c.R2L_GetViewArea(1, 0); }},
        {"R2L_GetColor", [&] { return !c.R2L_GetColor(1, 0); }},
        {"R2L_GetPen", [&] { return !c.R2L_GetPen(1, 8.0f, 0); }},
        {"R2L_GetFont", [&] { return !c.R2L_GetFont(1, 8.0f, 0); }},
        {"R2L_GetStringFormat", [&] { return !c.R2L_GetStringFormat(1, 0); }},
        {"R2L_GetPointArray", [&] { return !c.R2L_GetPointArray(1, 0); }},
        {"R2L_GetKvBitmap", [&] { return !c.R2L_GetKvBitmap(1, 0); }},
        {"R2L_GetBitmap", [&] { return !c.R2L_GetBitmap(1, 0); }},
        {"R2L_GetBitmapArray", [&] { return !c.R2L_GetBitmapArray(1, 0); }},
        {"R2L_GetImage", [&] { return !c.R2L_GetImage(1, 0); }},
        {"R2L_GetGraph", [&] { return !c.R2L_GetGraph(1, 0); }},
        {"R2L_GetCode", [&] { return !c.R2L_GetCode(1, 0); }},
        {"R2L_GetFloatArray", [&] { return !c.R2L_GetFloatArray(1, 0); }},
        {"R2L_GetIntArray", [&] { return !c.R2L_GetIntArray(1, 0); }},
        {"R2L_GetStringArray", [&] { return !c.R2L_GetStringArray(1, 0); }},
        {"R2L_GetMem", [&] { return !c.R2L_GetMem(1, 0); }},
        {"R2L_GetMemArray", [&] { return !c.R2L_GetMemArray(1, 0); }},
        {"R2L_GetDataBase", [&] { return !c.R2L_GetDataBase(1, 0); }},
        {"R2L_GetColourMatrix", [&] { return !c.R2L_GetColourMatrix(1, 0); }},
        {"R2L_GetInstCustom", [&] { return !c.R2L_GetInstCustom(1, 0); }},
        {"R2L_GetVstCanDo", [&] { return !c.R2L_GetVstCanDo(1, "sendVstEvents", 0); }},
        {"R2L_GetVstText", [&] { return !c.R2L_GetVstText(1, buffer, 0); }},
        {"R2L_GetWndArea", [&] { return !c.R2L_GetWndArea(1, &x, &y, &w, &h, 0) && x == 1 && h == 4; }},
        {"R2L_GetOffset", [&] { return c.R2L_GetOffset(0) == 0; }},
        {"R2L_GetOffset bus", [&] { return c.R2L_GetOffset(bus, 0) == 0; }},
        {"R2L_GetCodeSize", [&] { return c.R2L_GetCodeSize(1, 1, 0) == 0; }},
        {"R2L_BusGetFloat", [&] { return c.R2L_BusGetFloat(bus, 1, 0) == 0.0f; }},
        {"R2L_BusGetInt", [&] { return c.R2L_BusGetInt(bus, 1, 0) == 0; }},
        {"R2L_BusGetString", [&] { return c.R2L_BusGetString(bus, 1, 0).IsEmpty(); }},
        {"R2L_BusGetArea", [&] { return !c.R2L_BusGetArea(bus, 1, 0); }},
        {"R2L_BusGetColor", [&] { return !c.R2L_BusGetColor(bus, 1, 0); }},
        {"R2L_BusGetGraph", [&] { return !c.R2L_BusGetGraph(bus, 1, 0); }},
        {"R2L_BusGetPen", [&] { return !c.R2L_BusGetPen(bus, 1, 8.0f, 0); }},
        {"R2L_BusGetFloatArray", [&] { return !c.R2L_BusGetFloatArray(bus, 1, 0); }},
        {"R2L_BusGetIntArray", [&] { return !c.R2L_BusGetIntArray(bus, 1, 0); }},
        {"R2L_BusGetStringArray", [&] { return !c.R2L_BusGetStringArray(bus, 1, 0); }},
        {"R2L_BusGetColourMatrix", [&] { return !c.R2L_BusGetColourMatrix(bus, 1, 0); }},
        {"R2L_BusGetNames", [&] { return c.R2L_BusGetNames(1, &names, 0), names.IsEmpty(); }},
        {"R2L_AllocateOffsets", [&] { return c.R2L_AllocateOffsets(1, &offset, 0), offset == 96; }},
        {"R2L_AllocateOffsets bus", [&] { return c.R2L_AllocateOffsets(bus, 1, &offset, 0), offset == 96; }},
        {"R2L_AllocateOffsets bus list",
         [&] { return c.R2L_AllocateOffsets(bus, 1, &list, 0), list.IsEmpty(); }},
        {"R2L_Compile", [&] { return c.R2L_Compile(1, &text, 1, code, &pos, 0), pos == 0 && code[0] == 0; }},
        {"R2L_Compile bus", [&] { return c.R2L_Compile(bus, 1, &text, 1, code, &pos, 0), pos == 0; }},
        {"R2L_GetCompileInsts", [&] { return c.R2L_GetCompileInsts(1, &list, 0), list.IsEmpty(); }},
        {"R2L_CollectStreamInputs", [&] { return c.R2L_CollectStreamInputs(1, &list, 0), list.IsEmpty(); }},
        {"L2R_QueryResult", [&] { return c.L2R_QueryResult(1, 0) == 0; }},
        {"L2R_BusQueryResult", [&] { return c.L2R_BusQueryResult(bus, 1, 0) == 0; }},
        {"L2R_AmIRunning", [&] { return !c.L2R_AmIRunning(1, 0); }},
        {"L2R_GetRule", [&] { return !c.L2R_GetRule(1, 0); }},
        {"L2R_GetMouseCursor", [&] { return c.L2R_GetMouseCursor(1, 0, 2.0f, 3.0f) == -1; }},
        {"L2R_TriggerId hit", [&] { return !c.L2R_TriggerId(BYTE(0), nullptr, 1.0f, 1.0f, 0); }},
        {"L2R_GetCompileInsts", [&] { return c.L2R_GetCompileInsts(1, &list, 0), list.IsEmpty(); }},
        {"L2R_GetCompileInsts bus", [&] { return c.L2R_GetCompileInsts(bus, 1, &list, 0), list.IsEmpty(); }},
        {"L2R_GetGuiInsts", [&] { return c.L2R_GetGuiInsts(1, &list, 0), list.IsEmpty(); }},
        {"L2R_GetPresetInsts", [&] { return c.L2R_GetPresetInsts(&list, 0), list.IsEmpty(); }},
        {"L2R_GetWirelessOuts", [&] { return c.L2R_GetWirelessOuts(1, &list, 0), list.IsEmpty(); }},
        {"GetCursorAt", [&] { return c.GetCursorAt(1.0f, 1.0f) == -1; }},
        {"GetDrawPassCount", [&] { return c.GetDrawPassCount() == 2; }},
        {"GetDrawPassKind",
         [&] { return c.GetDrawPassKind(0) == 1 && c.GetDrawPassKind(1) == 2 && c.GetDrawPassKind(2) == 0; }},
        {"TriggerOnNewLink", [&] { return c.TriggerOnNewLink(0) && c.TriggerOnNewLink(5); }},
        {"MouseClick", [&] { return !c.MouseClick(0, 1.0f); }},
        {"HitTestGui", [&] { return !c.HitTestGui(0, 1.0f); }},
        {"IsResizable", [&] { return !c.IsResizable(); }},
        {"WantsKeyboard", [&] { return !c.WantsKeyboard(); }},
        {"GetTypeName", [&] { return c.GetTypeName().IsEmpty(); }},
        {"GetHelpText", [&] { return c.GetHelpText().IsEmpty(); }},
        {"IsModule", [&] { return !c.IsModule(); }},
        {"IsReference", [&] { return !c.IsReference(); }},
        {"IsViewInParent", [&] { return !c.IsViewInParent(); }},
        {"IsPresetInParent", [&] { return !c.IsPresetInParent(); }},
        {"IsWirelessIn", [&] { return !c.IsWirelessIn(); }},
        {"IsWirelessOut", [&] { return !c.IsWirelessOut(); }},
        {"IsModuleInput", [&] { return !c.IsModuleInput(0); }},
        {"IsModuleOutput", [&] { return !c.IsModuleOutput(0); }},
        {"IsTimerDriven", [&] { return !c.IsTimerDriven(); }},
        {"IsGuiOpen", [&] { return !c.IsGuiOpen(); }},
        {"IsCompiledId", [&] { return !c.IsCompiledId(1); }},
        {"HasProperty", [&] { return !c.HasProperty(); }},
        {"IsPropertyVisible", [&] { return !c.IsPropertyVisible(); }},
        {"GetPropertyTarget", [&] { return !c.GetPropertyTarget(); }},
        {"GetPolySource", [&] { return !c.GetPolySource(0); }},
        {"IsHardwareBoard", [&] { return !c.IsHardwareBoard(); }},
        {"IsImageDevice", [&] { return !c.IsImageDevice(); }},
        {"IsComPort", [&] { return !c.IsComPort(); }},
        {"IsIOComponent", [&] { return !c.IsIOComponent(); }},
        {"HasTag without symbol", [&] { return !c.HasTag("sup"); }},
        {"HasConnectorOfType without symbol", [&] { return !c.HasConnectorOfType(2); }},
        {"GetSynth without parent", [&] { return !c.GetSynth(); }},
        {"GetX", [&] { return c.GetX() == 3; }},
        {"GetY", [&] { return c.GetY() == 4; }},
        {"IsInputAnyType out of range", [&] { return !c.IsInputAnyType(0); }},
        {"IsOutputStream out of range", [&] { return !c.IsOutputStream(0); }},
        {"SetOutputType out of range", [&] { return c.SetOutputType(0, 5) == 5; }},
        {"GetSymbolTitle", [&] { return c.GetSymbolTitle().IsEmpty(); }},
        {"GetLastTag", [&] { return c.GetLastTag().IsEmpty(); }},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(row.holds()) << row.name;

    // Notifications and pushes are ignored: nothing about the component changes.
    CMidiMessage* midi = nullptr;
    // The null pointers need their own types to select the overload; a bare nullptr would fit the
    // MIDI and the mouse version equally well.
    MouseEventRecord* mouse = nullptr;
    c.L2R_TriggerId(1, 0);
    c.L2R_TriggerId(1, midi, 0);
    c.L2R_TriggerId(1, mouse, 0);
    c.L2R_TriggerId(1, nullptr, 0.0f, 0.0f, 1.0f, 0, nullptr, 0);
    c.L2R_TriggerId(1, 0, 5, 0);
    c.L2R_BusTriggerId(bus, 1, 0);
    c.L2R_MidiAllNotesOff(1, 0);
    c.L2R_SendData(1, text, 0);
    c.L2R_SendData(1, text, 2, 0);
    c.L2R_SetNProgs(4, 0);
    c.L2R_SetCurrentProg(2, 0, 1);
    c.L2R_SaveCurrentProg(0);
    c.L2R_SetLock(1, 0);
    c.L2R_DataChange(1, 0);
    // The suffix makes the id unsigned. This call must leave m_lastId at -1, whereas the wave test
    // passes a plain int, 7, and finds it stored, so keep the suffix.
    c.L2R_ReLink(1u, 0);
    c.L2R_BusReLink(bus, 1, 0);
    c.L2R_BusOffsetChange(1, bus, 0);
    c.L2R_ViewAreaChanged(1, 0);
    c.R2L_Redraw(1, 0);
    c.R2L_ReleaseMouse(1, 0);
    c.InputLinksChanged(0);
    c.AfterLoad();
    c.SetSize(3, 4);
    EXPECT_EQ(c.m_lastId, -1);
    EXPECT_EQ(c.GetX(), 3);
    EXPECT_EQ(c.GetY(), 4);
    EXPECT_TRUE(c.m_caption.IsEmpty());
}

TEST_F(InstTest, GetDataSaysSoAndHandsBackAnEmptyArray) {
    // Has to exist before GetData is called, because it is what captures the error text.
    CScopedMessageRecorder rec;
    CInst c(nullptr, nullptr, nullptr, 0, 0);
    // The caller owns the returned array. It is empty but not null, so code that loops over it
    // needs no extra check.
    std::unique_ptr<CPtrArray> data(c.GetData());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->IsEmpty());
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Texts()[0], "Error: GetData");
}

TEST_F(InstTest, InputsHandPushesToTheOwnerWithTheirIndex) {
    struct CRecorder : CInst {
        using CInst::CInst;
        void L2R_TriggerId(int id, int in) override { got.push_back({id, in}); }
        // Packs program and flag into one number, so that both show in one comparison: program 3
        // with flag 1 gives 31.
        void L2R_SetCurrentProg(int program, int in, BYTE flag) override {
            got.push_back({program * 10 + flag, in});
        }
        // Mixes both arguments into the answer, so a result of this size can only come from the
        // owner: 100 + 5 + 1 = 106 for id 5 on input 1.
        int L2R_QueryResult(int id, int in) override { return 100 + id + in; }
        std::vector<std::pair<int, int>> got;
    };
    CSymbol* s = MakeSymbol(300, {{2, 0, 1, ""}, {20, 0, 3, ""}, {15, 0, 5, ""}}, {});
    CRecorder c(nullptr, nullptr, s, 0, 0);
    c.GetInput(2)->L2R_TriggerId(7);
    c.GetInput(1)->L2R_SetCurrentProg(3, 1);
    EXPECT_EQ(c.got, (std::vector<std::pair<int, int>>{{7, 2}, {31, 1}}));
    // A concrete input answers its type; a Template input asks its owner.
    EXPECT_EQ(c.GetInput(0)->L2R_QueryResult(5), 2);
    EXPECT_EQ(c.GetInput(1)->L2R_QueryResult(5), 106);
}

// ---- Trigger ids and waves ---------------------------------------------------------------------

TEST_F(InstTest, WavesAreHandledOncePerTriggerIdThroughOneSharedGuard) {
    CSymbol* s = MakeSymbol(300, {{44, 0, 1, ""}}, {{39, 6, 1, ""}});
    CInst c(nullptr, nullptr, s, 0, 0);

    // Relinking and re-typing waves share m_lastId. Id 7 is used up here by a relink, so the
    // re-typing sent with 7 must change nothing, although it would be the component's first.
    c.L2R_ReLink(7, 0);
    EXPECT_EQ(c.m_lastId, 7);
    // The re-typing wave with the same id is taken for the one already handled.
    c.R2L_SetInOutType(7, 5, 0);
    EXPECT_EQ(c.GetOutput(0)->GetType(), 39);
    EXPECT_EQ(c.GetInput(0)->GetType(), 44);

    // A new id gets through: the stream output 39 becomes 5, and the boolean input 44 becomes 25,
    // the boolean counterpart of 5. The later type 6 under the same id must not replace them.
    c.R2L_SetInOutType(8, 5, 0);
    EXPECT_EQ(c.m_lastId, 8);
    EXPECT_EQ(c.GetOutput(0)->GetType(), 5);
    // A second arrival of id 8 (through another connector) is ignored.
    c.R2L_SetInOutType(8, 6, 0);
    EXPECT_EQ(c.GetOutput(0)->GetType(), 5);
    EXPECT_EQ(c.GetInput(0)->GetType(), 25);

    c.L2R_RelinkInLinksChanged(8, 0);
    EXPECT_EQ(c.m_lastId, 8);
    c.L2R_RelinkInLinksChanged(9, 0);
    EXPECT_EQ(c.m_lastId, 9);
}

// The sent type, followed by the type each connector must have afterwards. The number in a field
// name is the type that connector started with.
struct RetypeRow {
    int sent;
    int in39, in44, out39, out44;
};

class RetypeTest : public InstTest, public testing::WithParamInterface<RetypeRow> {};

TEST_P(RetypeTest, AdaptiveConnectorsTakeTheirTypeFromTheWave) {
    const RetypeRow row = GetParam();
    // Holds both adaptive types on each side, plus an input of fixed type 2 that the wave must
    // leave alone.
    CSymbol* s =
        MakeSymbol(300, {{39, 0, 1, ""}, {44, 0, 3, ""}, {2, 0, 5, ""}}, {{39, 6, 1, ""}, {44, 6, 3, ""}});
    CInst c(nullptr, nullptr, s, 0, 0);
    // A new component has m_lastId -1, so id 1 counts as unseen and the wave is handled.
    c.R2L_SetInOutType(1, row.sent, 0);
    EXPECT_EQ(c.GetInput(0)->GetType(), row.in39);
    EXPECT_EQ(c.GetInput(1)->GetType(), row.in44);
    EXPECT_EQ(c.GetOutput(0)->GetType(), row.out39);
    EXPECT_EQ(c.GetOutput(1)->GetType(), row.out44);
    // Each re-typed connector keeps its type from before; others are left alone.
    EXPECT_EQ(c.GetInput(1)->GetPrevType(), 44);
    // The previous type is recorded even in rows where the type stays the same, such as 39 sent to
    // a 39 output.
    EXPECT_EQ(c.GetOutput(0)->GetPrevType(), 39);
    EXPECT_EQ(c.GetInput(2)->GetType(), 2);
    EXPECT_EQ(c.GetInput(2)->GetPrevType(), -1);
}

// An input of 39 takes the sent type as it is, while one of 44 changes only for 5 and 6. Outputs
// are matched to their kind instead: sending 25 gives 5 on the plain output and 25 on the boolean
// one, while input 44 stays 44. A type outside these families, such as 2, passes to both outputs
// unchanged.
INSTANTIATE_TEST_SUITE_P(Table, RetypeTest,
                         testing::Values(RetypeRow{5, 5, 25, 5, 25},    // Poly
                                         RetypeRow{6, 6, 31, 6, 31},    // Mono
                                         RetypeRow{39, 39, 44, 39, 44}, // Stream
                                         RetypeRow{44, 44, 44, 39, 44}, // StreamBoolean
                                         RetypeRow{25, 25, 44, 5, 25},  // PolyBoolean
                                         RetypeRow{31, 31, 44, 6, 31},  // MonoBoolean
                                         RetypeRow{2, 2, 44, 2, 2}));   // anything else

struct FallBackRow {
    const char* name;
    int output;                   // the output whose last link went
    int in39, in44, out39, out44; // types afterwards (after a wave of Poly)
};

class FallBackTest : public InstTest, public testing::WithParamInterface<FallBackRow> {};

// The wave of type 5 first moves the 39 connectors to 5 and the 44 connectors to 25. No links are
// ever added, so each output already counts as having lost its last one when the change is
// reported.
TEST_P(FallBackTest, LastLinkGoneReturnsTheAdaptiveConnectorsOfThatKind) {
    const FallBackRow row = GetParam();
    CSymbol* s = MakeSymbol(300, {{39, 0, 1, ""}, {44, 0, 3, ""}, {2, 0, 5, ""}},
                            {{39, 6, 1, ""}, {44, 6, 3, ""}, {2, 6, 5, ""}});
    CInst c(nullptr, nullptr, s, 0, 0);
    c.R2L_SetInOutType(1, 5, 0);
    c.OutputLinksChanged(row.output);
    EXPECT_EQ(c.GetInput(0)->GetType(), row.in39) << row.name;
    EXPECT_EQ(c.GetInput(1)->GetType(), row.in44) << row.name;
    EXPECT_EQ(c.GetOutput(0)->GetType(), row.out39) << row.name;
    EXPECT_EQ(c.GetOutput(1)->GetType(), row.out44) << row.name;
}

// Losing output 0 returns input and output of kind 39 together and leaves the 44 pair at 25;
// output 1 does the reverse. An output of fixed type, or an index outside the symbol, must change
// nothing.
INSTANTIATE_TEST_SUITE_P(Table, FallBackTest,
                         testing::Values(FallBackRow{"stream output", 0, 39, 25, 39, 25},
                                         FallBackRow{"boolean stream output", 1, 5, 44, 5, 44},
                                         FallBackRow{"plain output", 2, 5, 25, 5, 25},
                                         FallBackRow{"beyond the symbol", 3, 5, 25, 5, 25},
                                         FallBackRow{"negative index", -1, 5, 25, 5, 25}));

TEST_F(InstTest, FallBackTakesAFreshIdAndOnlyWhenNeeded) {
    CSymbol* s = MakeSymbol(300, {{44, 0, 1, ""}}, {{39, 6, 1, ""}});
    CInst c(nullptr, nullptr, s, 0, 0);
    // Still generic: nothing to do, no id drawn.
    c.OutputLinksChanged(0);
    EXPECT_EQ(c.m_lastId, -1);

    c.R2L_SetInOutType(1, 6, 0);
    // Any entry in m_links makes the output count as linked, so a bare object will do in place of
    // a real link, and type 6 must stay.
    CObject stillLinked;
    c.GetOutput(0)->m_links.Add(&stillLinked);
    c.OutputLinksChanged(0);
    EXPECT_EQ(c.GetOutput(0)->GetType(), 6);
    // The entry points to a local declared after c and therefore destroyed before it, so it may
    // not remain in the list.
    c.GetOutput(0)->m_links.RemoveAll();

    // The id the fall-back will draw. If this call returns 10, next is 11, the fall-back takes 11,
    // and the call at the end must return 12.
    const int next = c.NextTriggerId() + 1;
    c.OutputLinksChanged(0);
    EXPECT_EQ(c.GetOutput(0)->GetType(), 39);
    EXPECT_EQ(c.m_lastId, 1) << "the fall-back is not a wave this component handled";
    // The fresh id was drawn from the counter.
    EXPECT_EQ(c.NextTriggerId(), next + 1);
}

// ---- Engine services ---------------------------------------------------------------------------

class InstEngineTest : public InstTest {
protected:
    // The base setup comes first because MakeSymbol needs the tables and the factory map. The
    // engine is created before the module that points to it.
    void SetUp() override {
        InstTest::SetUp();
        m_synth = std::make_unique<CSynth>();
        m_module = new CInstCustom(m_synth.get(), nullptr, nullptr, 10, 10);
        m_symbol = MakeSymbol(300, {{2, 0, 1, ""}}, {{2, 6, 1, ""}});
    }
    // Reverse order of SetUp: the module goes while its engine still exists, and the symbols go
    // last, in the base class. The export flag is global and is cleared here in case a test ended
    // early.
    void TearDown() override {
        delete m_module;
        m_synth.reset();
        g_isExported = false;
        InstTest::TearDown();
    }
    // The probe is handed to the module, so tests use the pointer but do not delete it.
    CProbeInst* AddProbe(BYTE x = 0, BYTE y = 0) {
        auto* c = new CProbeInst(m_synth.get(), m_module, m_symbol, x, y);
        m_module->GetContents()->AddInst(c);
        return c;
    }

    std::unique_ptr<CSynth> m_synth;
    CInstCustom* m_module = nullptr;
    CSymbol* m_symbol = nullptr;
};

TEST_F(InstEngineTest, TriggerIdsComeFromTheEngineOrTheProcessCounter) {
    CProbeInst* c = AddProbe();
    EXPECT_EQ(c->GetSynth(), m_synth.get());
    // The engine's m_codeVersion is the counter itself. Each call returns the current value and
    // then advances it, so 41 and 42 are handed out and 43 remains.
    m_synth->m_codeVersion = 41;
    EXPECT_EQ(c->NextTriggerId(), 41);
    EXPECT_EQ(c->NextTriggerId(), 42);
    EXPECT_EQ(m_synth->m_codeVersion, 43);

    CInst loose(nullptr, nullptr, nullptr, 0, 0);
    // The process-wide counter depends on what ran earlier, so only the step between two ids can
    // be checked. The engine's counter must not move along with it.
    const int first = loose.NextTriggerId();
    EXPECT_EQ(loose.NextTriggerId(), first + 1);
    EXPECT_EQ(m_synth->m_codeVersion, 43);
}

TEST_F(InstEngineTest, NestingAndClosingFollowTheEngine) {
    CProbeInst* c = AddProbe();
    CInst loose(nullptr, nullptr, nullptr, 0, 0);
    // Without an engine the two answers differ: a send counts as nested, but nothing counts as
    // closing.
    EXPECT_TRUE(loose.IsNestedSend());
    EXPECT_FALSE(loose.IsEngineClosing());
    EXPECT_FALSE(c->IsNestedSend());
    m_synth->m_sendDepth = 1;
    EXPECT_TRUE(c->IsNestedSend());
    m_synth->m_sendDepth = 0;
    EXPECT_FALSE(c->IsEngineClosing());
    m_synth->m_closing = 1;
    EXPECT_TRUE(c->IsEngineClosing());
    m_synth->m_closing = 0;
}

TEST_F(InstEngineTest, RegistrationWithModuleAndEngine) {
    CProbeInst* c = AddProbe();
    c->RegisterWithModule();
    EXPECT_EQ(m_module->m_registered, std::list<CInst*>{c});
    c->UnregisterFromModule();
    EXPECT_TRUE(m_module->m_registered.empty());

    // In exported mode registering with the module must leave its list empty.
    g_isExported = true;
    c->RegisterWithModule();
    EXPECT_TRUE(m_module->m_registered.empty());
    g_isExported = false;

    // The engine takes components into its after-load list only while m_collectAfterLoad is set,
    // so the first call must leave no trace.
    c->RegisterWithSynth();
    EXPECT_TRUE(m_synth->m_afterLoadList.empty());
    m_synth->m_collectAfterLoad = 1;
    c->RegisterWithSynth();
    m_synth->m_collectAfterLoad = 0;
    EXPECT_EQ(m_synth->m_afterLoadList, std::list<CInst*>{c});
    // The list holds raw pointers, and TearDown deletes the module before the engine, so the entry
    // is dropped here.
    m_synth->m_afterLoadList.clear();
}

TEST_F(InstEngineTest, SendInitialValuesHoldsRedrawsBackAroundAfterLoad) {
    CProbeInst* c = AddProbe();
    c->SendInitialValues();
    EXPECT_EQ(c->m_afterLoads, 1);
    // The depth was 1 while AfterLoad ran and must be back at 0 afterwards; a count left standing
    // would go on holding redraws back.
    EXPECT_EQ(c->m_changeDepthSeen, 1);
    EXPECT_EQ(m_synth->m_changeDepth, 0);
}

TEST_F(InstEngineTest, LockSynthHoldsTheArrayMutex) {
    CProbeInst* c = AddProbe();
    c->LockSynth();
    // Starts as true so that the test can't pass unless the other thread really tried the lock and
    // was refused.
    bool taken = true;
    // The attempt needs a second thread, because a mutex can't be probed meaningfully by the
    // thread that already holds it. The join comes before UnlockSynth, so the attempt is certain
    // to fall within the locked period.
    std::thread([&] {
        taken = m_synth->m_arrayMutex.TryLock();
        if (taken)
            m_synth->m_arrayMutex.Unlock();
    }).join();
    c->UnlockSynth();
    EXPECT_FALSE(taken);
}

TEST_F(InstEngineTest, DisconnectAndReconnectReleaseAndRejoinEngineServices) {
    CProbeInst* c = AddProbe();
    c->Disconnect();
    c->Reconnect();
    // One call each, in this order: disconnecting leaves the engine services and reconnecting
    // joins them again.
    EXPECT_EQ(c->m_calls, (std::vector<std::string>{"Unregister", "Register"}));
}

// ---- Stream record and duplication -------------------------------------------------------------

std::vector<BYTE> SaveToBytes(CInst& c) {
    // Returns the record exactly as Save wrote it. The archive is closed before the bytes are
    // taken, as closing writes out what it still buffers.
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c.Save(ar);
    ar.Close();
    return file.Data();
}

TEST_F(InstTest, RecordOfAComponentAt255And0WithAOneLetterCaption) {
    // Id 527 is 0x020F, so both bytes of the type id are nonzero and their order, low byte first,
    // shows in the record.
    CSymbol* s = MakeSymbol(527, {{2, 0, 1, ""}}, {});
    CProbeInst c(nullptr, nullptr, s, 255, 0);
    c.m_caption = "A";
    c.m_value = 0x01020304;
    const std::vector<BYTE> expected = {
        0x0F, 0x02,             // type id 527
        0xFF, 0x00,             // x, y
        0x01, 'A',              // caption
        0x04, 0x03, 0x02, 0x01, // the component's own data
        0x00,                   // its empty text
    };
    const std::vector<BYTE> bytes = SaveToBytes(c);
    EXPECT_EQ(bytes, expected);

    // The type id is read by the caller, since a loader needs it to choose the class before there
    // is an object. Load then begins at the position bytes.
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    WORD typeId = 0;
    ar >> typeId;
    EXPECT_EQ(typeId, 527);
    CProbeInst back(nullptr, nullptr, s, 0, 0);
    // The version is passed in and is not part of the record.
    back.Load(ar, 108);
    EXPECT_EQ(back.m_x, 255);
    EXPECT_EQ(back.m_y, 0);
    EXPECT_EQ(back.m_caption, "A");
    EXPECT_EQ(back.m_value, 0x01020304);
    EXPECT_EQ(back.m_loadedVersion, 108);
    // Nothing may be left over: in a file, the next record would otherwise start at the wrong
    // byte.
    EXPECT_EQ(ar.Remaining(), 0u);
}

TEST_F(InstTest, RecordWithoutSymbolHasNoTypeId) {
    CInst c(nullptr, nullptr, nullptr, 1, 2);
    // Only x, y and the length byte of the empty caption remain. The plain base class adds no data
    // of its own.
    EXPECT_EQ(SaveToBytes(c), (std::vector<BYTE>{0x01, 0x02, 0x00}));
}

TEST_F(InstTest, TruncatedRecordThrowsInsteadOfReadingGarbage) {
    CSymbol* s = MakeSymbol(527, {}, {});
    CProbeInst c(nullptr, nullptr, s, 3, 4);
    // The position is complete, but the caption announces 16 characters and only one follows, so
    // Load must throw.
    CMemFile file(std::vector<BYTE>{0x05, 0x06, 0x10, 'a'});
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(c.Load(ar, 108), CArchiveException);
}

TEST_F(InstEngineTest, CancelledProgressStopsSaveAndLoad) {
    CProbeInst* c = AddProbe(7, 8);
    c->m_caption = "x";
    // Save and Load are not given this object. It is tied to the engine, which is where a
    // component can find it, so it has to stay alive across the calls below.
    CLoadProgress progress(m_synth.get(), 10);
    // Type id, position, one-letter caption, value and empty text: 11 bytes. One saved component
    // moves the progress on by one.
    EXPECT_EQ(SaveToBytes(*c).size(), 2u + 2u + 2u + 4u + 1u);
    EXPECT_EQ(progress.m_pos, 1);

    // Cancelling stops a component before its first byte: nothing is written, not even the type
    // id. The load leaves all 8 bytes unread, the position at 7 and the progress where it was.
    progress.m_cancelled = 1;
    EXPECT_TRUE(SaveToBytes(*c).empty());
    CMemFile file(std::vector<BYTE>{1, 2, 0, 0, 0, 0, 0, 0});
    CArchive ar(&file, CArchive::load);
    c->Load(ar, 108);
    EXPECT_EQ(ar.Remaining(), 8u);
    EXPECT_EQ(c->m_x, 7);
    EXPECT_EQ(progress.m_pos, 1);
}

TEST_F(InstEngineTest, DuplicateIsAnIndependentEqualCopyAtTheEndOfTheTarget) {
    // A local, so it is destroyed at the end of the test body, before TearDown removes its parent
    // module, the engine and the symbols.
    CInstCustom target(m_synth.get(), m_module, nullptr, 20, 20);
    CSymbol* s = MakeSymbol(301, {{2, 0, 1, ""}}, {{2, 6, 1, ""}});
    // Two components are already in place, so the copy must receive index 2. A copy placed at the
    // front would show up.
    for (int i = 0; i < 2; ++i)
        target.GetContents()->AddInst(new CProbeInst(m_synth.get(), &target, s, BYTE(i), 0));
    CProbeInst* source = AddProbe(12, 34);
    source->m_caption = "Gain";
    source->m_value = -5;
    source->m_text = "state";

    // The copy travels through the stream record: the source is saved, the factory builds a new
    // object from the type id, and that object loads the record. That is why the probe's own
    // fields arrive and the loaded version is 108.
    CInst* copy = source->Duplicate(&target);
    ASSERT_NE(copy, nullptr);
    auto* probe = dynamic_cast<CProbeInst*>(copy);
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->m_pSymbol, source->m_pSymbol);
    EXPECT_EQ(copy->m_pParentInstCustom, &target);
    EXPECT_EQ(copy->m_index, 2);
    EXPECT_EQ(target.GetInstCount(), 3);
    EXPECT_EQ(target.GetContents()->GetInst(2), copy);
    EXPECT_EQ(copy->m_x, 12);
    EXPECT_EQ(copy->m_y, 34);
    EXPECT_EQ(copy->m_caption, "Gain");
    EXPECT_EQ(probe->m_value, -5);
    EXPECT_EQ(probe->m_text, "state");
    EXPECT_EQ(probe->m_loadedVersion, 108);
    ASSERT_EQ(copy->GetInputCount(), 1);
    // Connectors are built anew for the copy and name it as their owner; sharing them would tie
    // the links of both components together.
    EXPECT_NE(copy->GetInput(0), source->GetInput(0));
    EXPECT_EQ(copy->GetInput(0)->m_pOwner, copy);

    // Changing value, caption and position on the copy must leave the source as it was, and its
    // module must still hold one component.
    probe->m_value = 9;
    probe->m_caption = "Other";
    copy->MoveBy(1, 1, 8.0f);
    EXPECT_EQ(source->m_value, -5);
    EXPECT_EQ(source->m_caption, "Gain");
    EXPECT_EQ(source->m_x, 12);
    EXPECT_EQ(m_module->GetInstCount(), 1);
}

TEST_F(InstEngineTest, DuplicateWithoutTargetOrClassGivesNothing) {
    CProbeInst* source = AddProbe();
    EXPECT_EQ(source->Duplicate(nullptr), nullptr);
    CInstCustom target(m_synth.get(), m_module, nullptr, 20, 20);
    // With the map empty, the factory returns null for the type id, and the target must stay
    // without a new entry.
    FactorySymbols().clear();
    EXPECT_EQ(source->Duplicate(&target), nullptr);
    EXPECT_EQ(target.GetInstCount(), 0);
    CInst bare(m_synth.get(), m_module, nullptr, 0, 0);
    EXPECT_EQ(bare.Duplicate(&target), nullptr);
}

TEST_F(InstEngineTest, DuplicateDuringACancelledSaveGivesNothing) {
    CProbeInst* source = AddProbe();
    CInstCustom target(m_synth.get(), m_module, nullptr, 20, 20);
    CLoadProgress progress(m_synth.get(), 10);
    // A cancelled save leaves an empty record, so there is nothing to build a copy from, and the
    // target's count must stay 0.
    progress.m_cancelled = 1;
    EXPECT_EQ(source->Duplicate(&target), nullptr);
    EXPECT_EQ(target.GetInstCount(), 0);
}

// ---- Geometry ----------------------------------------------------------------------------------

struct PointRow {
    int x, y;
    bool hit;
};

TEST_F(InstTest, HitTestIncludesTheRectangleEdges) {
    CSymbol* s = MakeSymbol(300, {}, {});
    CInst c(nullptr, nullptr, s, 10, 5);
    int x = 0, y = 0, w = 0, h = 0;
    // At zoom 8 the left edge is (10 - 1) * 8 = 72, the 1 coming from the symbol's bounds. The top
    // is 5 * 8 = 40, and the size 8 by 4 becomes 64 by 32.
    c.GetRect(x, y, w, h, 8.0f);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // The far edges count as inside: 72 + 64 = 136 and 40 + 32 = 72 hit, while one pixel further,
    // 137 or 73, does not.
    const PointRow rows[] = {{72, 40, true},   {136, 72, true},  {100, 50, true}, {71, 40, false},
                             {137, 50, false}, {100, 73, false}, {100, 39, false}};
    for (const PointRow& r : rows)
        EXPECT_EQ(c.HitTest(r.x, r.y, 8.0f), r.hit) << r.x << "," << r.y;
    // Without a symbol there are no bounds, so even a point within the rectangle above must not
    // hit.
    CInst bare(nullptr, nullptr, nullptr, 10, 5);
    EXPECT_FALSE(bare.HitTest(80, 50, 8.0f));
}

TEST_F(InstTest, ConnectorsAreFoundStrictlyWithinOneZoomUnit) {
    CSymbol* s = MakeSymbol(300, {{2, 0, 1, ""}, {2, 0, 3, ""}}, {{2, 6, 2, ""}});
    CInst c(nullptr, nullptr, s, 10, 5);
    // Output centre (128, 56), inputs (80, 48) and (80, 64) at zoom 8.
    const PointRow outputs[] = {{128, 56, true},  {135, 56, true}, {136, 56, false}, {121, 56, true},
                                {120, 56, false}, {128, 63, true}, {128, 64, false}, {128, 48, false}};
    // The distance must be below 8 pixels on each axis: 135 is 7 away from the centre and hits,
    // 136 is exactly 8 away and does not.
    for (const PointRow& r : outputs)
        EXPECT_EQ(c.FindOutputAt(r.x, r.y, 8.0f) == c.GetOutput(0), r.hit) << r.x << "," << r.y;
    EXPECT_EQ(c.FindOutputAt(120, 56, 8.0f), nullptr);
    EXPECT_EQ(c.FindInputAt(80, 48, 8.0f), c.GetInput(0));
    // At 57 the point is 9 below the first input and 7 above the second, so the second is found.
    // At 56 it is 8 from both, and neither may answer.
    EXPECT_EQ(c.FindInputAt(80, 57, 8.0f), c.GetInput(1));
    EXPECT_EQ(c.FindInputAt(80, 56, 8.0f), nullptr);
    EXPECT_EQ(c.FindInputAt(72, 48, 8.0f), nullptr);
}

TEST_F(InstTest, PositionsAreBytesThatWrap) {
    CSymbol* s = MakeSymbol(300, {}, {});
    CProbeInst c(nullptr, nullptr, s, 250, 0);
    // Moves count in grid units whatever the zoom: 250 + 10 = 260, which wraps to 4 in a byte.
    c.MoveBy(10, 0, 8.0f);
    EXPECT_EQ(c.m_x, 4);
    EXPECT_EQ(c.m_y, 0);
    // The move ends in SetPosition with the new values, so that subclasses follow.
    ASSERT_EQ(c.m_setPositionCalls.size(), 1u);
    EXPECT_EQ(c.m_setPositionCalls[0].x, 4);
    EXPECT_EQ(c.m_setPositionCalls[0].zoom, 8.0f);

    // Returns the component itself. Negative results wrap as well: 4 - 5 and 0 - 1 both end at
    // 255.
    EXPECT_EQ(c.OffsetPosition(-5, -1, 1.0f), &c);
    EXPECT_EQ(c.m_x, 255);
    EXPECT_EQ(c.m_y, 255);
    c.MoveBy(-10, 1, 1.0f);
    EXPECT_EQ(c.m_x, 245);
    EXPECT_EQ(c.m_y, 0);
    // Absolute positions are reduced in the same way: 300 - 256 = 44, and -1 becomes 255.
    c.SetPosition(300, -1, 1.0f);
    EXPECT_EQ(c.m_x, 44);
    EXPECT_EQ(c.m_y, 255);
}

// ---- Classification ----------------------------------------------------------------------------

struct HighLevelRow {
    const char* name;
    std::vector<const char*> tags;
    int inputType;  // 0: none
    int outputType; // 0: none
    bool high;
};

class HighLevelTest : public InstTest, public testing::WithParamInterface<HighLevelRow> {};

// Builds at most one input and one output, so that a row shows the effect of a single tag or
// connector type.
TEST_P(HighLevelTest, TagsFirstThenConnectorKinds) {
    const HighLevelRow& row = GetParam();
    std::vector<Conn> ins, outs;
    if (row.inputType)
        ins.push_back({row.inputType, 0, 1, ""});
    if (row.outputType)
        outs.push_back({row.outputType, 6, 1, ""});
    CSymbol* s = MakeSymbol(300, ins, outs, row.tags);
    CInst c(nullptr, nullptr, s, 0, 0);
    EXPECT_EQ(c.IsHighLevel(), row.high) << row.name;
}

// A high tag decides even against a connector of type 7; a low tag or the categories GUI and Other
// decide against. Only then do connector types count: 7, 21 and 31 make a component low-level,
// while 2, 5, 6, 39 and 44 do not.
INSTANTIATE_TEST_SUITE_P(
    Table, HighLevelTest,
    testing::Values(HighLevelRow{"high tag wins over a View connector", {"high", "DSP"}, 7, 0, true},
                    HighLevelRow{"low tag", {"low", "DSP"}, 2, 0, false},
                    HighLevelRow{"category GUI", {"GUI"}, 2, 0, false},
                    HighLevelRow{"category Other", {"rel", "Other"}, 0, 0, false},
                    HighLevelRow{"plain DSP with floats", {"DSP"}, 2, 2, true},
                    HighLevelRow{"View input", {"DSP"}, 7, 0, false},
                    HighLevelRow{"Bus output", {"Audio"}, 0, 21, false},
                    HighLevelRow{"MonoBoolean input", {"Audio"}, 31, 0, false},
                    HighLevelRow{"Mono and Poly only", {"Audio"}, 6, 5, true},
                    HighLevelRow{"StreamBoolean is not in the list", {"DSP"}, 44, 39, true}));

TEST_F(InstTest, HighLevelWithoutSymbol) {
    CInst c(nullptr, nullptr, nullptr, 0, 0);
    // With no tags and no connectors there is nothing to speak against it, so the answer is true.
    EXPECT_TRUE(c.IsHighLevel());
}

TEST_F(InstTest, SymbolQueries) {
    CSymbol* s = MakeSymbol(300, {}, {}, {"sup", "high", "Maths"});
    CInst c(nullptr, nullptr, s, 0, 0);
    EXPECT_EQ(c.GetSymbolTitle(), "Probe");
    EXPECT_EQ(c.GetLastTag(), "Maths");
    EXPECT_TRUE(c.HasTag("sup"));
    // Tags are compared with their case.
    EXPECT_FALSE(c.HasTag("Sup"));
}

} // namespace
