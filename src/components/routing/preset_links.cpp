/*
 * Carries preset messages across module borders and through a section where the manager has no
 * direct link to the parameters. On the way down, the module's relays are collected and the
 * message is repeated on output 0 of each. On the way up, a relay hands a value report to input 0
 * of a linked component found from the module above. GetModuleManager walks the links of a manager
 * to learn whether they reach the component its module has registered.
 */
#include "components/routing/preset_links.h"

#include <algorithm>
#include <vector>

#include "components/routing/preset_manager.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"

// ---- To Child Presets --------------------------------------------------------------------------

CInstPresetChildren::CInstPresetChildren(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    // The module is told of this component here and on Reconnect, and told to drop it on
    // Disconnect and destruction, so its pointer does not outlive the component.
    if (m_pParentInstCustom)
        m_pParentInstCustom->SetPresetChildren(this);
}

CInstPresetChildren::~CInstPresetChildren() {
    if (m_pParentInstCustom)
        m_pParentInstCustom->ClearPresetChildren(this);
}

CString CInstPresetChildren::GetHelpText() {
    return "The Preset Manager component will automatically link to presets contained within child modules that "
           "are attached to a From Parent Manager component. The To Child Presets component is provided to allow "
           "you to control when those links are establised.\nThis is an advanced component and is not usually "
           "needed";
}

void CInstPresetChildren::Disconnect() {
    CInst::Disconnect();
    if (m_pParentInstCustom)
        m_pParentInstCustom->ClearPresetChildren(this);
}

void CInstPresetChildren::Reconnect() {
    CInst::Reconnect();
    if (m_pParentInstCustom)
        m_pParentInstCustom->SetPresetChildren(this);
}

// The relays are collected anew for every message.
template <class F> void CInstPresetChildren::ForEachRelay(F send) {
    if (!m_pParentInstCustom)
        return;
    // The list lives for one message, so a relay deleted between two messages is not called.
    CPtrArray relays;
    m_pParentInstCustom->CollectToParentManagers(&relays);
    for (int i = 0; i < relays.GetSize(); ++i)
        if (CInstOutput* out = static_cast<CInst*>(relays[i])->GetOutput(0))
            send(out);
}

void CInstPresetChildren::L2R_GetPresetInsts(CPtrArray* list, int) {
    // The relays append to the caller's one list, so parameters stand in it in the order in which
    // their relays were collected.
    ForEachRelay([&](CInstOutput* out) { out->L2R_GetPresetInsts(list); });
}

void CInstPresetChildren::L2R_SetNProgs(int count, int) {
    ForEachRelay([&](CInstOutput* out) { out->L2R_SetNProgs(count); });
}

void CInstPresetChildren::L2R_SetCurrentProg(int program, int, BYTE flag) {
    ForEachRelay([&](CInstOutput* out) { out->L2R_SetCurrentProg(program, flag); });
}

void CInstPresetChildren::L2R_SaveCurrentProg(int) {
    ForEachRelay([&](CInstOutput* out) { out->L2R_SaveCurrentProg(); });
}

void CInstPresetChildren::L2R_SetLock(BYTE lock, int) {
    ForEachRelay([&](CInstOutput* out) { out->L2R_SetLock(lock); });
}

// ---- To Parent Manager -------------------------------------------------------------------------

CInstPresetInParent::CInstPresetInParent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CString CInstPresetInParent::GetHelpText() {
    return "Attach this to the Preset input of a Preset Parameter component if you want to automatically link to "
           "the Preset Manager without having to create any links. This can be useful when you have many modules "
           "that make up your synth and you want to avoid cluttering your schematic by linking the Preset Manager "
           "to every module";
}

// The search starts one module above the relay's own, where the component that feeds this module
// can stand. The report then goes on right to left from that component's input 0. Without a module
// above or a linked target it ends here.
void CInstPresetInParent::R2L_PresetChange(float value, CInstPresetBase* sender, int) {
    CInstCustom* module = m_pParentInstCustom;
    CInstCustom* above = module ? module->m_pParentInstCustom : nullptr;
    CInstPresetChildren* target = above ? above->FindLinkedPresetChildrenUp() : nullptr;
    if (CInstInput* in = target ? target->GetInput(0) : nullptr)
        in->R2L_PresetChange(value, sender);
}

// ---- Preset Section ----------------------------------------------------------------------------

CInstPresetSection::CInstPresetSection(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// The section adds no entry of its own, so the parameters behind it are listed as if they were
// linked directly to its source.
void CInstPresetSection::L2R_GetPresetInsts(CPtrArray* list, int) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_GetPresetInsts(list);
}

void CInstPresetSection::L2R_SetNProgs(int count, int) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_SetNProgs(count);
}

void CInstPresetSection::L2R_SetCurrentProg(int program, int, BYTE flag) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_SetCurrentProg(program, flag);
}

// ---- The manager's To Child Presets ------------------------------------------------------------

CInstPresetChildren* CInstPresetManager::GetModuleManager() {
    // Returns the registered component only when a path of links starting at this manager's output
    // 0 reaches it. A component that is merely present in the module gives null.
    CInstCustom* module = m_pParentInstCustom;
    CInstPresetChildren* children = module ? module->m_pPresetChildren : nullptr;
    if (!children)
        return nullptr;
    // Components already met are not walked again, which ends the search in a loop of links and
    // saves work where two paths join. The manager itself counts as met from the start.
    std::vector<CInst*> seen{this};
    std::vector<CInst*> stack{this};
    // Depth first in link order: the links of a component are pushed last to first.
    while (!stack.empty()) {
        CInst* c = stack.back();
        stack.pop_back();
        // Only output 0 is followed, for the manager and for the components on the way.
        CInstOutput* out = c->GetOutput(0);
        const int links = out ? out->GetLinkCount() : 0;
        for (int i = links - 1; i >= 0; --i) {
            CLink* link = out->GetLink(i);
            CInstInput* in = link ? link->GetInput() : nullptr;
            CInst* owner = in ? in->GetOwner() : nullptr;
            if (!owner)
                continue;
            // Tested before the conditions below, so the target is found even if it has no
            // outputs.
            if (owner == children)
                return children;
            // The walk stays inside the manager's module and passes over components that have
            // nothing to lead on from.
            if (owner->m_pParentInstCustom != module || owner->GetOutputCount() == 0 ||
                std::find(seen.begin(), seen.end(), owner) != seen.end())
                continue;
            seen.push_back(owner);
            stack.push_back(owner);
        }
    }
    return nullptr;
}
