// A real engine, catalogue and routing components, with helpers that build module trees of
// Wireless Outputs, Module Wireless Outputs and Wireless Inputs, and probe components that send
// and receive values through links.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/routing/routing_components.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "model/wireless_link.h"

namespace wirelesstest {

// A component with one output and one input of a chosen type: it answers pulls with its values
// and writes down the pushes it receives.
class CProbe : public CInst {
public:
    CProbe(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInst(synth, parent, symbol, 0, 0) {}
    const char* GetRuntimeClassName() const override { return "CWirelessProbe"; }

    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override {
        // Counted so that a test can tell how often a value was really pulled.
        ++m_booleanPulls;
        return m_bool;
    }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // Having no values is answered with null, not with an empty vector. Otherwise the caller gets
    // the probe's own vector, valid only while the probe lives.
    std::vector<float>* R2L_GetFloatArray(int, int) override {
        return m_floats.empty() ? nullptr : &m_floats;
    }
    std::vector<CString>* R2L_GetStringArray(int, int) override {
        return m_strings.empty() ? nullptr : &m_strings;
    }
    int R2L_GetOffset(int) override { return m_offset; }
    // Takes the current offset and moves it on by 16, so that the next component gets its own
    // slot: called with 32, the probe keeps 32 and leaves 48. The count shows whether it was asked
    // more than once.
    void R2L_AllocateOffsets(int, int* offset, int) override {
        m_offset = *offset;
        *offset += 16;
        ++m_allocations;
    }
    // Emits no code and only notes the stage, so a test can check which stages came through a link
    // and in what order.
    void R2L_Compile(int, CString*, int stage, BYTE*, int*, int) override {
        m_compiledStages.push_back(stage);
    }

    // Writes entries such as "trigger 3@0", the id followed by the input. The MIDI and mouse forms
    // leave the input out.
    void L2R_TriggerId(int id, int in) override {
        m_log.push_back("trigger " + std::to_string(id) + "@" + std::to_string(in));
    }
    void L2R_TriggerId(int id, CMidiMessage*, int) override { m_log.push_back("midi " + std::to_string(id)); }
    void L2R_TriggerId(int id, MouseEventRecord*, int) override {
        m_log.push_back("mouse " + std::to_string(id));
        Order().push_back(this);
    }
    // The return value is set by the test, which can so choose which probe claims the event and
    // see from Order who was asked before it.
    bool L2R_TriggerId(BYTE, CObject*, float, float, int) override {
        Order().push_back(this);
        return m_hit;
    }
    int L2R_GetMouseCursor(int, int, float, float) override {
        Order().push_back(this);
        return m_cursor;
    }
    // Not a rule object: the probe's own address serves as a token that shows which probe
    // answered, and it must not be dereferenced.
    CRule* L2R_GetRule(int, int) override {
        Order().push_back(this);
        return reinterpret_cast<CRule*>(this);
    }
    bool L2R_AmIRunning(int, int) override {
        Order().push_back(this);
        return m_running;
    }
    void L2R_ReLink(int id, int) override { m_log.push_back("relink " + std::to_string(id)); }
    void L2R_GetGuiInsts(int, CPtrArray* list, int) override {
        if (m_guiItem)
            list->Add(this);
    }

    // Bus channels: each name gets its own slot.
    void R2L_BusGetNames(int, CStringArray* names, int) override {
        for (const CString& name : m_busNames)
            names->Add(name);
    }
    // Gives each of the probe's names 16 of its own, whichever bus was asked for: starting from 0,
    // the first name gets 0, the second 16, and the offset is left at 32.
    void R2L_AllocateOffsets(CString, int, int* offset, int) override {
        for (const CString& name : m_busNames) {
            m_busOffsets[name.GetString()] = *offset;
            *offset += 16;
        }
    }
    // An unknown name gives 0, the same answer as a name whose slot starts at 0.
    int R2L_GetOffset(CString bus, int) override {
        auto it = m_busOffsets.find(bus.GetString());
        return it == m_busOffsets.end() ? 0 : it->second;
    }
    void R2L_Compile(CString bus, int, CString*, int stage, BYTE*, int*, int) override {
        m_log.push_back("compile " + std::string(bus.GetString()) + " " + std::to_string(stage));
    }

    // Visiting order across probes of one test.
    static std::vector<CProbe*>& Order() {
        static std::vector<CProbe*> order;
        return order;
    }

    float m_float = 0.0f;
    int m_int = 0;
    bool m_bool = false;
    int m_booleanPulls = 0;
    CString m_text;
    std::vector<float> m_floats;
    std::vector<CString> m_strings;
    int m_offset = 0;
    int m_allocations = 0;
    std::vector<int> m_compiledStages;
    bool m_hit = false;
    int m_cursor = -1;
    bool m_running = false;
    bool m_guiItem = false;
    std::vector<CString> m_busNames;
    std::map<std::string, int> m_busOffsets;
    std::vector<std::string> m_log;
};

// Builds the catalogue and symbol tables first and the engine last, and takes them down in the
// opposite direction. Tests fill the tree with the Add helpers.
class WirelessTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        // Removes the current instance factory and keeps it, so that TearDown can put it back for
        // other tests.
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterRoutingComponents();
        m_synth = std::make_unique<CSynth>();
        // Drops pointers to probes of an earlier test, whose engine no longer exists.
        CProbe::Order().clear();
    }
    void TearDown() override {
        // The components go with the engine, so it is destroyed before the symbols the probes were
        // built on and before the symbol tables.
        m_synth.reset();
        m_symbols.clear();
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FreeSymbolTables();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }

    template <class T = CInst>
    T* Add(CInstCustom* module, int typeId, const char* caption = "", int x = 0, int y = 0) {
        // The id picks the class and the cast below is unchecked, so T must fit typeId. Positions
        // are cut to a byte and should stay within 0 to 255.
        CInst* c = module->CreateInstance(module->GetSynth(), module, WORD(typeId), BYTE(x), BYTE(y));
        // EXPECT is used because ASSERT only works in functions that return void.
        EXPECT_NE(c, nullptr) << "type " << typeId;
        c->m_caption = caption;
        module->GetContents()->AddInst(c);
        return static_cast<T*>(c);
    }
    CInstCustom* AddModule(CInstCustom* parent, const char* caption = "") {
        return Add<CInstCustom>(parent, 1, caption, 20, 20);
    }
    CInstWirelessOut* AddOut(CInstCustom* module, const char* caption, int type = ctFloat) {
        auto* w = Add<CInstWirelessOut>(module, kWirelessOutTypeId, caption);
        w->SetInputType(0, type);
        return w;
    }
    CInstWirelessOut* AddModuleOut(CInstCustom* module, const char* caption, int type = ctFloat) {
        // The same class as a Wireless Output; only the type id tells the two apart.
        auto* w = Add<CInstWirelessOut>(module, kModuleWirelessOutTypeId, caption);
        w->SetInputType(0, type);
        return w;
    }
    CInstWirelessIn* AddIn(CInstCustom* module, const char* caption, int type = ctFloat) {
        auto* r = Add<CInstWirelessIn>(module, kWirelessInTypeId, caption);
        r->SetOutputType(0, type);
        return r;
    }
    // A probe with one output and one input of the type, in the module's contents.
    CProbe* AddProbe(CInstCustom* module, int type) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(type, 4, 1, "");
        symbol->AddInput(type, 0, 1, "");
        auto* p = new CProbe(module->GetSynth(), module, symbol.get());
        // Moving the pointer into the list does not move the symbol, so the address given to the
        // probe stays valid.
        m_symbols.push_back(std::move(symbol));
        module->GetContents()->AddInst(p);
        return p;
    }
    // As the editor links: both ends attached, the link listed, both ends told.
    CLink* Link(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(module);
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        module->GetContents()->AddLink(link);
        // The ends are told last, when the link is complete and listed in the module.
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }

    std::unique_ptr<CSynth> m_synth;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace wirelesstest
