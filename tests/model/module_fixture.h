// A real engine, module input and output symbols, a factory and a probe component that answers
// every pull with a known value and writes down every push it receives.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace moduletest {

// Module input and output ids with their connector types.
struct IoIds {
    // Type ids and connector types are separate number ranges that overlap. In the row {3, 5, 2}
    // the 5 is the type id of a module output, while in {23, 24, 5} the 5 is a connector type.
    int inputId, outputId, type;
};
// SetUp makes two symbols from each row and TestFactory searches the same rows, so a new row needs
// no change in either. An id must not repeat, nor equal 1 or a probe id, because Symbols() keeps
// one symbol per id and the factory takes the first match.
inline constexpr IoIds kIo[] = {{2, 4, 1},      {3, 5, 2},      {23, 24, 5},    {60, 61, 7},   {73, 74, 4},
                                {75, 76, 6},    {80, 81, 13},   {82, 83, 8},    {91, 92, 3},   {112, 113, 9},
                                {114, 115, 16}, {122, 123, 19}, {135, 136, 21}, {138, 139, 20}};

// Pulls (R2L) are answered from the public fields or with a fixed value, whatever id is asked.
// Most pushes (L2R) add one line to m_log, so a test can tell a message that never arrived from
// one that arrived twice.
class CProbe : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CProbe"; }

    // A distinct address per pointer kind; never dereferenced.
    template <class T> T* Ptr(int kind) { return reinterpret_cast<T*>(m_blob + 16 * kind); }
    void Log(const std::string& s) { m_log.push_back(s); }
    // N("Redraw", 41) gives "Redraw 41". The tests compare these texts exactly, so a changed name
    // or separator here has to be changed in their tables too.
    static std::string N(const char* name, int a) { return std::string(name) + " " + std::to_string(a); }

    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // Kinds 1 to 26 answer pulls and 30 answers L2R_GetRule. Each number is used once, so a
    // request forwarded as the wrong kind comes back with an address that does not match.
    Area* R2L_GetArea(int, int) override { return Ptr<Area>(1); }
    Area* R2L_GetViewArea(int, int) override { return Ptr<Area>(2); }
    gfx::ARGB* R2L_GetColor(int, int) override { return Ptr<gfx::ARGB>(3); }
    gfx::Pen* R2L_GetPen(int, float, int) override { return Ptr<gfx::Pen>(4); }
    gfx::Font* R2L_GetFont(int, float, int) override { return Ptr<gfx::Font>(5); }
    gfx::StringFormat* R2L_GetStringFormat(int, int) override { return Ptr<gfx::StringFormat>(6); }
    CKvBitmap* R2L_GetKvBitmap(int, int) override { return Ptr<CKvBitmap>(7); }
    gfx::Bitmap* R2L_GetBitmap(int, int) override { return Ptr<gfx::Bitmap>(8); }
    std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int, int) override {
        return Ptr<std::vector<gfx::Bitmap*>>(9);
    }
    CFloatBuffer* R2L_GetGraph(int, int) override { return Ptr<CFloatBuffer>(10); }
    std::vector<float>* R2L_GetFloatArray(int, int) override { return Ptr<std::vector<float>>(11); }
    std::vector<int>* R2L_GetIntArray(int, int) override { return Ptr<std::vector<int>>(12); }
    std::vector<CString>* R2L_GetStringArray(int, int) override { return Ptr<std::vector<CString>>(13); }
    Mem* R2L_GetMem(int, int) override { return Ptr<Mem>(14); }
    std::vector<Mem*>* R2L_GetMemArray(int, int) override { return Ptr<std::vector<Mem*>>(15); }
    CDatabase* R2L_GetDataBase(int, int) override { return Ptr<CDatabase>(16); }
    CColourMatrix* R2L_GetColourMatrix(int, int) override { return Ptr<CColourMatrix>(17); }
    CInstCustom* R2L_GetInstCustom(int, int) override { return Ptr<CInstCustom>(18); }
    CPointArray* R2L_GetPointArray(int, int) override { return Ptr<CPointArray>(19); }
    CCode* R2L_GetCode(int, int) override { return Ptr<CCode>(20); }
    cv::Mat* R2L_GetImage(int, int) override { return Ptr<cv::Mat>(21); }
    // Not zero on purpose of comparison: a test that reads 0 knows the request never got as far as
    // a probe.
    int R2L_GetCodeSize(int, int, int) override { return 99; }
    // The answer depends on the text, so asking once with "yes" and once with "no" shows that the
    // argument itself is passed along.
    bool R2L_GetVstCanDo(int, CString text, int) override { return text == "yes"; }
    // Writes x and leaves the other three untouched, so x must not be null and the caller has to
    // initialise the rest.
    bool R2L_GetWndArea(int, float* x, float*, float*, float*, int) override {
        *x = 4.5f;
        return true;
    }
    float R2L_BusGetFloat(CString, int, int) override { return m_float; }
    int R2L_BusGetInt(CString, int, int) override { return m_int; }
    // Puts the bus name in front of the text, so the answer proves that the name arrived: bus "b"
    // with text "outside" gives "boutside".
    CString R2L_BusGetString(CString bus, int, int) override { return bus + m_text; }
    Area* R2L_BusGetArea(CString, int, int) override { return Ptr<Area>(22); }
    gfx::ARGB* R2L_BusGetColor(CString, int, int) override { return Ptr<gfx::ARGB>(23); }
    CFloatBuffer* R2L_BusGetGraph(CString, int, int) override { return Ptr<CFloatBuffer>(24); }
    gfx::Pen* R2L_BusGetPen(CString, int, float, int) override { return Ptr<gfx::Pen>(25); }
    CColourMatrix* R2L_BusGetColourMatrix(CString, int, int) override { return Ptr<CColourMatrix>(26); }
    int R2L_GetOffset(int) override { return 48; }
    void R2L_Redraw(int id, int) override { Log(N("Redraw", id)); }
    void R2L_PresetChange(float value, CInstPresetBase*, int) override { Log(N("PresetChange", int(value))); }
    // Adds to the caller's counter instead of setting it, so a request delivered twice would turn
    // 0 into 32, not 16.
    void R2L_AllocateOffsets(int id, int* offset, int) override {
        Log(N("AllocateOffsets", id));
        *offset += 16;
    }
    void R2L_BusGetNames(int id, CStringArray* names, int) override {
        Log(N("BusGetNames", id));
        names->Add("b");
    }
    // Logs the requested type, not the id, because the tests check which type reaches a neighbour.
    // The base call afterwards keeps the normal handling in place.
    void R2L_SetInOutType(int id, int type, int out) override {
        Log(N("SetInOutType", type));
        CInst::R2L_SetInOutType(id, type, out);
    }

    // The L2R_TriggerId overloads share a name, so each logs its own label (TriggerId, Midi, Draw,
    // Hit, Typed). A call resolved or forwarded to the wrong overload then shows up in the log.
    void L2R_TriggerId(int id, int) override { Log(N("TriggerId", id)); }
    void L2R_TriggerId(int id, CMidiMessage*, int) override { Log(N("Midi", id)); }
    void L2R_TriggerId(int id, gfx::Graphics*, float, float, float, int, CInst*, const gfx::RectF*) override {
        Log(N("Draw", id));
    }
    bool L2R_TriggerId(BYTE kind, CObject*, float, float, int) override {
        Log(N("Hit", kind));
        return true;
    }
    // Logs the id and the type but not the value between them: the arguments (5, 1, 20) become
    // "Typed 5 20".
    void L2R_TriggerId(int id, int, int type, int) override {
        Log(N("Typed", id) + " " + std::to_string(type));
    }
    void L2R_BusTriggerId(CString, int id, int) override { Log(N("BusTrigger", id)); }
    void L2R_MidiAllNotesOff(int id, int) override { Log(N("AllNotesOff", id)); }
    void L2R_SendData(int id, const CString&, int) override { Log(N("SendData", id)); }
    void L2R_SendData(int id, const CString&, int, int) override { Log(N("SendData2", id)); }
    void L2R_DataChange(int id, int) override { Log(N("DataChange", id)); }
    bool L2R_AmIRunning(int id, int) override {
        Log(N("AmIRunning", id));
        return true;
    }
    CRule* L2R_GetRule(int, int) override { return Ptr<CRule>(30); }
    void L2R_GetGuiInsts(int id, CPtrArray*, int) override { Log(N("GuiInsts", id)); }
    // This message has no id, so the index of the receiving input is logged, which is 0 for a
    // probe with one input. The other pushes without an id do the same.
    void L2R_GetPresetInsts(CPtrArray*, int in) override { Log(N("PresetInsts", in)); }
    void L2R_GetWirelessOuts(int id, CPtrArray*, int) override { Log(N("WirelessOuts", id)); }
    // Returns x cut to an integer, so the caller can check the round trip without the log: 7.0
    // comes back as 7.
    int L2R_GetMouseCursor(int, int, float x, float) override { return int(x); }
    void L2R_ViewAreaChanged(int id, int) override { Log(N("ViewAreaChanged", id)); }
    void L2R_SetVstParameter(int index, int, float, int) override { Log(N("VstParameter", index)); }
    void L2R_RebindStreamInput(CInst*, int in) override { Log(N("Rebind", in)); }
    void L2R_BusReLink(CString, int id, int) override { Log(N("BusReLink", id)); }
    void L2R_BusOffsetChange(int id, CString, int) override { Log(N("BusOffsetChange", id)); }
    // The unsigned overload has its own label because 111u and 112 at a call site differ only in
    // literal type yet pick different functions.
    void L2R_ReLink(unsigned id, int) override { Log(N("ReLinkU", int(id))); }
    void L2R_ReLink(int id, int in) override {
        Log(N("ReLink", id));
        CInst::L2R_ReLink(id, in);
    }
    void L2R_VoiceNew(int id, int, BYTE, BYTE, void*, CInst*, int) override { Log(N("VoiceNew", id)); }
    void L2R_VoiceAttack(int id, int, BYTE, BYTE, void*, int) override { Log(N("VoiceAttack", id)); }
    void L2R_VoiceUpdate(int id, int, BYTE, BYTE, void*, int) override { Log(N("VoiceUpdate", id)); }
    void L2R_VoiceRelease(int id, int, BYTE, BYTE, int, int) override { Log(N("VoiceRelease", id)); }
    void L2R_VoiceKill(int id, int*, int) override { Log(N("VoiceKill", id)); }
    void L2R_VoiceNote(int id, void*, float, float, int, BYTE, int) override { Log(N("VoiceNote", id)); }
    void L2R_SetNProgs(int count, int) override { Log(N("SetNProgs", count)); }
    void L2R_SetNProgs(CPresetRecord*, int in) override { Log(N("SetNProgsRecord", in)); }
    void L2R_SetCurrentProg(int program, int, BYTE) override { Log(N("SetCurrentProg", program)); }
    void L2R_SaveCurrentProg(int in) override { Log(N("SaveCurrentProg", in)); }
    void L2R_SetLock(BYTE lock, int) override { Log(N("SetLock", lock)); }
    int L2R_QueryResult(int, int) override { return m_queryAnswer; }
    bool WantsKeyboard() override { return m_keyboard; }
    void AfterLoad() override { Log("AfterLoad"); }

    float m_float = 0.0f;
    int m_int = 0;
    bool m_bool = false;
    CString m_text;
    int m_queryAnswer = 0;
    bool m_keyboard = false;
    std::vector<std::string> m_log;
    // 32 slots of 16 bytes, so a kind must lie between 0 and 31; the highest in use, 30, starts at
    // byte 480 of 512. The alignment keeps the made-up pointers aligned for their types.
    alignas(16) char m_blob[16 * 32] = {};
};

// Shared by the fixture and TestFactory, which is a plain function and cannot see fixture members.
// The pointers are borrowed: ModuleTest::m_symbols owns the symbols, and TearDown empties this map
// before it frees them.
inline std::map<int, CSymbol*>& Symbols() {
    static std::map<int, CSymbol*> symbols;
    return symbols;
}

// Picks the class from the type id: 1 is a module, an id listed in kIo is a module input or
// output, and any other registered id becomes a probe. An unregistered id gives null, which Add
// reports as a test failure.
inline CInst* TestFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x,
                          BYTE y) {
    auto it = Symbols().find(typeId);
    if (it == Symbols().end())
        return nullptr;
    if (typeId == 1)
        return new CInstCustom(synth, parent, it->second, x, y);
    // These two kinds are made by the target module itself, which also gains a connector on its
    // outside. That is why a test can link to input 0 of a module as soon as a module input has
    // been added to it.
    for (const IoIds& io : kIo) {
        if (io.inputId == typeId)
            return target->AddModuleInput(io.type, it->second, x, y);
        if (io.outputId == typeId)
            return target->AddModuleOutput(io.type, it->second, x, y);
    }
    return new CProbe(synth, parent, it->second, x, y);
}

class ModuleTest : public testing::Test {
protected:
    // Probe type ids: both connectors Template, or of the type in the id's row.
    static constexpr int kPass = 300;      // input 20, output 20
    static constexpr int kFloatPair = 301; // input 2, output 2
    static constexpr int kPolyPair = 302;  // input 5, output 5
    static constexpr int kEdit = 303;      // no connectors, box (-1, 0, 8, 4)

    // Tables, factory and symbols are put in place before the engine is created, so anything built
    // from then on finds them ready. The previous factory is kept because the setting is global
    // and must be put back.
    void SetUp() override {
        FreeSymbolTables();
        InitSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(&TestFactory);
        MakeSymbol(1, -1, -1);
        for (const IoIds& io : kIo) {
            // A module input feeds the inside of its module, so its symbol has an output and no
            // input; the module output on the next line is the mirror image.
            MakeSymbol(io.inputId, -1, io.type);
            MakeSymbol(io.outputId, io.type, -1);
        }
        MakeSymbol(kPass, 20, 20);
        MakeSymbol(kFloatPair, 2, 2);
        MakeSymbol(kPolyPair, 5, 5);
        MakeSymbol(kEdit, -1, -1);
        m_synth = std::make_unique<CSynth>();
    }
    // Undoes SetUp backwards. The engine goes first, while the symbols its instances were given
    // still exist, and the symbols go before the tables they were registered with.
    void TearDown() override {
        m_synth.reset();
        CInstCustom::SetInstanceFactory(m_previousFactory);
        Symbols().clear();
        m_symbols.clear();
        FreeSymbolTables();
    }

    // One input at (0, 1) and one output at (6, 1) when their types are not -1.
    CSymbol* MakeSymbol(int typeId, int inType, int outType) {
        // A type of -1 leaves that connector out. The symbol is owned by m_symbols, and its raw
        // pointer goes into Symbols() for the factory. Making the same id again would redirect the
        // map, while the older symbol lives on until TearDown.
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = short(typeId);
        s->m_name = "Probe";
        s->SetBounds(-1, 0, 8, 4);
        if (inType >= 0)
            s->AddInput(inType, 0, 1, "");
        if (outType >= 0)
            s->AddOutput(outType, 6, 1, "");
        CSymbol* raw = s.get();
        m_symbols.push_back(std::move(s));
        Symbols()[typeId] = raw;
        return raw;
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }
    // Creates through the factory and then lists the instance in the module's contents. The cast
    // to T is unchecked, so T must fit the type id, for example CInstAllIn with 3 or 138.
    // Coordinates are cut to a byte.
    template <class T = CInst> T* Add(CInstCustom* module, int typeId, int x = 0, int y = 0) {
        CInst* c = module->CreateInstance(module->GetSynth(), module, WORD(typeId), BYTE(x), BYTE(y));
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_NE(c, nullptr) << "type " << typeId;
        module->GetContents()->AddInst(c);
        return static_cast<T*>(c);
    }
    CInstCustom* AddModule(CInstCustom* parent, int x = 20, int y = 20) {
        return Add<CInstCustom>(parent, 1, x, y);
    }
    CProbe* AddProbe(CInstCustom* module, int typeId = kPass, int x = 0, int y = 0) {
        return Add<CProbe>(module, typeId, x, y);
    }
    // As the editor links: attach both ends, list the link, tell both ends.
    CLink* Link(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(module);
        // The link's input is the consumer's connector and its output the producer's. Both are
        // attached before either side is told, so a connector that retypes itself in LinksChanged
        // already sees the whole link.
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        module->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }
    // Remove detaches the link but does not free it, so it is deleted here and the caller's
    // pointer is dead afterwards.
    void Unlink(CLink* link) {
        link->Remove(true);
        delete link;
    }

    // TearDown resets this explicitly. Left to the destructor, members would go in reverse order
    // and m_symbols would be freed before the engine that uses the symbols.
    std::unique_ptr<CSynth> m_synth;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace moduletest
