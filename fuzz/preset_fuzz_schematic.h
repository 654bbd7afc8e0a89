// A small preset schematic on a real engine for the preset fuzz targets: a manager and a Preset
// Text File both reaching a VST Parameter "Vol", a two-entry array "Osc" and a string "Title".
#pragma once
#include <memory>

#include "catalogue/component_factory.h"
#include "components/routing/preset_array.h"
#include "components/routing/preset_links.h"
#include "components/routing/preset_manager.h"
#include "components/routing/preset_param.h"
#include "components/routing/preset_string.h"
#include "components/routing/preset_text_file.h"
#include "components/routing/routing_components.h"
#include "components/value/program_changer.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace presetfuzz {

// A constant source on output 0.
class CSource : public CInst {
public:
    // The getters ignore their arguments and return the public fields, so a value assigned after
    // linking is what the next read gets.
    CSource(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInst(synth, parent, symbol, 0, 0) {}
    CString R2L_GetString(int, int, int) override { return m_text; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    CString m_text;
    int m_int = 0;
    bool m_bool = false;
};

// The constructor wires everything up, and a target then only feeds bytes to manager or file.
// Nothing here resets the components, so state left by one input is still there for the next.
struct Schematic {
    // Declared before synth, so destroyed after it: the sources hand these symbols to their base
    // class, and the engine must go first.
    std::vector<std::unique_ptr<CSymbol>> symbols;
    std::unique_ptr<CSynth> synth;
    CInstPresetManager* manager = nullptr;
    CInstPresetSave* file = nullptr;
    CInstPresetArray* osc = nullptr;

    Schematic() {
        // Registration is process-wide, so it runs for the first Schematic only, and before the
        // engine and its components are made.
        static const bool once = [] {
            CInstCustom::SetInstanceFactory(nullptr);
            InitCatalogue();
            InitSymbolTables();
            RegisterRoutingComponents();
            InstallProgramChangerCalls();
            return true;
        }();
        (void)once;
        synth = std::make_unique<CSynth>();
        CInstCustom* root = synth->m_pRootModule;
        manager = static_cast<CInstPresetManager*>(Add(kPresetManagerTypeId));
        file = static_cast<CInstPresetSave*>(Add(kPresetTextFileTypeId));
        // The field filled in has to match the type passed to Source, since each getter reads its
        // own field.
        Source(manager, 0, ctInt)->m_int = 3;
        Source(file, 4, ctBoolean)->m_bool = true;
        Param(kPresetParamTypeId, 2, "Vol");
        osc = static_cast<CInstPresetArray*>(Param(kPresetArrayTypeId, 4, "Osc"));
        Source(osc, 1, ctInt)->m_int = 2;
        // Input 1 is triggered only after its source is linked and holds 2; an earlier trigger
        // would come before that value.
        osc->L2R_TriggerId(synth->NextTriggerId(), 1);
        Param(kPresetStringTypeId, 2, "Title");
        manager->L2R_TriggerId(synth->NextTriggerId(), 0);
        // Runs after the last Param call, so Vol, Osc and Title are already linked to the manager.
        manager->CollectParameters();
        (void)root;
    }

    // Callers downcast the result unchecked, so the type id must belong to the class they cast to.
    CInst* Add(int type) {
        CInstCustom* root = synth->m_pRootModule;
        CInst* c = root->CreateInstance(synth.get(), root, WORD(type), 0, 0);
        root->GetContents()->AddInst(c);
        return c;
    }
    // Both ends are set before the link joins the root's contents, and only then are the two pins
    // notified.
    void Link(CInst* from, int out, CInst* to, int in) {
        CInstCustom* root = synth->m_pRootModule;
        auto* link = new CLink(root);
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        root->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }
    CSource* Source(CInst* to, int in, int type) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(type, 4, 1, "");
        auto* s = new CSource(synth.get(), synth->m_pRootModule, symbol.get());
        symbols.push_back(std::move(symbol));
        synth->m_pRootModule->GetContents()->AddInst(s);
        Link(s, 0, to, in);
        return s;
    }
    // Input 0 takes two links, so manager and file must exist before the first call. The name
    // input varies: 2 for the parameter and the string, 4 for the array.
    CInst* Param(int type, int nameIn, const char* name) {
        CInst* p = Add(type);
        Source(p, nameIn, ctString)->m_text = name;
        Link(manager, 0, p, 0);
        Link(file, 0, p, 0);
        return p;
    }
};

} // namespace presetfuzz
