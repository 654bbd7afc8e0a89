// Operations on a module and the modules below it: synchronised copies, searches, the relays of
// registration and removal, reference variables, view children and the tooltip text. Walks go
// depth first in component order.
#include <vector>

#include "common/build_mode.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/model_services.h"
#include "model/module_io.h"
#include "model/property_binding.h"
#include "model/schematic_standing.h"
#include "model/symbol.h"

namespace {

constexpr short kTooltipHelpTypeId = 170;
constexpr short kDeveloperMarkerTypeId = 405;

// Looks at direct components alone, without entering nested modules, and returns the first match
// in component order. Components without a symbol are passed over.
CInst* FindDirectChildOfType(CInstCustom* module, short typeId) {
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (c->m_pSymbol && c->m_pSymbol->m_typeId == typeId)
            return c;
    }
    return nullptr;
}

} // namespace

// ==== Synchronisation ids =====================================================================

void CountSyncedModules(short syncId, CInstCustom* start, CInstCustom* excluded, int* counter) {
    // The excluded module is left out together with everything inside it, because the walk returns
    // before reaching its contents. The counter is added to, not reset, so the caller sets its
    // starting value.
    if (!start || start == excluded || !counter)
        return;
    if (start->m_nSyncId == syncId)
        ++*counter;
    CInstCustomContents* contents = start->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (c->IsModule())
            CountSyncedModules(syncId, static_cast<CInstCustom*>(c), excluded, counter);
    }
}

// Ids below 1 mean the module is not synchronised, so no search is made for them.
bool CInstCustom::IsSyncedElsewhere(CInstCustom* root) {
    if (m_nSyncId < 1)
        return false;
    return FindSyncedModule(m_nSyncId, root, this);
}

// The module counts itself up front and is then excluded from the walk, so it is not counted
// twice. With id 5 and two other modules of id 5 under the root, the result is 3; with id 0 it is
// 0. A dragged module, or one without an engine, skips the walk and yields 1 for a positive id.
int CInstCustom::CountSyncCopies() {
    int count = m_nSyncId > 0 ? 1 : 0;
    CSynth* synth = GetSynth();
    if (synth && m_nSyncId > 0 && !IsDragged())
        CountSyncedModules(m_nSyncId, synth->m_pRootModule, this, &count);
    return count;
}

// Clears the nested modules too; an id left on an inner module would still match its former
// partners in CountSyncedModules.
void CInstCustom::ClearSyncIds() {
    m_nSyncId = 0;
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (c->IsModule())
            static_cast<CInstCustom*>(c)->ClearSyncIds();
    }
}

// ==== Searches ================================================================================

CInst* CInstCustom::FindInstOfType170() {
    return FindDirectChildOfType(this, kTooltipHelpTypeId);
}

CInst* CInstCustom::FindDeveloperMarker() {
    return FindDirectChildOfType(this, kDeveloperMarkerTypeId);
}

// A timer-driven component is added and not searched further, even if it is a module. The result
// tells whether the list holds anything at the end, so entries the caller had put there beforehand
// count as well.
bool CInstCustom::CollectInsts(CPtrArray* insts) {
    if (!insts)
        return false;
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (c->IsTimerDriven())
            insts->Add(c);
        else if (c->IsModule())
            static_cast<CInstCustom*>(c)->CollectInsts(insts);
    }
    return insts->GetSize() > 0;
}

// ==== Relays ==================================================================================

void CInstCustom::Disconnect() {
    // The base leaves the registrations (this module's relay) before it takes the links out.
    CInst::Disconnect();
    UnregisterFromModule();
    // Comes last, so the inner components hear of the removal after this module's own links and
    // registration are gone.
    TellInsideTakenOut();
}

void CInstCustom::EnclosingModuleTakenOut() {
    TellInsideTakenOut();
}

// Nested modules answer EnclosingModuleTakenOut by calling this again, which carries the notice
// down the tree. Their own links and registrations are left alone.
void CInstCustom::TellInsideTakenOut() {
    CInstCustomContents* contents = GetContents();
    for (int i = 0; contents && i < contents->GetInstCount(); ++i)
        if (CInst* c = contents->GetInst(i))
            c->EnclosingModuleTakenOut();
}

void CInstCustom::Reconnect() {
    CInst::Reconnect();
    // Pairs with UnregisterFromModule in Disconnect; without it the module would stay unregistered
    // after coming back.
    RegisterWithModule();
}

void CInstCustom::Register() {
    if (!GetSynth() || g_isExported)
        return;
    // A component may leave or join the list from its own call.
    const std::list<CInst*> registered = m_registered;
    for (CInst* c : registered)
        c->Register();
}

void CInstCustom::Unregister() {
    if (!GetSynth() || g_isExported)
        return;
    // Copied as in Register: a component that erased its own entry during the call would
    // invalidate the iterator of a loop over m_registered itself.
    const std::list<CInst*> registered = m_registered;
    for (CInst* c : registered)
        c->Unregister();
}

// View children are handled first, if the service is registered. After that the call goes to
// nested modules alone; other direct components are not told from here.
void CInstCustom::StopPlayback() {
    if (m_pViewChildren)
        if (auto collect = GetModelServices().viewChildrenCollect)
            collect(m_pViewChildren);
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (c->IsModule())
            c->StopPlayback();
    }
}

void CInstCustom::ResetState() {
    for (int i = 0; i < m_pContents->GetInstCount(); ++i)
        m_pContents->GetInst(i)->ResetState();
}

// The depth is raised for the whole send and lowered at the end, so it nests: a module with one
// inner module on the same engine takes it 0, 1, 2, 1, 0. An early return added between the two
// steps would leave it raised.
void CInstCustom::SendInitialValues() {
    CSynth* synth = GetSynth();
    if (synth)
        ++synth->m_sendDepth;
    for (int i = 0; i < m_pContents->GetInstCount(); ++i)
        m_pContents->GetInst(i)->SendInitialValues();
    if (synth) {
        // Runs after the contents have sent their values, and relinks just the inputs with a fixed
        // stream or bool stream type, each with a new trigger id.
        for (int i = 0; i < GetInputCount(); ++i) {
            CInstAllIn* in = GetModuleInput(i);
            if (in && (in->HasFixedStreamType() || in->HasFixedBoolStreamType()))
                L2R_ReLink(NextTriggerId(), i);
        }
        --synth->m_sendDepth;
    }
}

void CInstCustom::CollectRefVars(CPtrArray* vars) {
    for (int i = 0; i < m_pContents->GetInstCount(); ++i)
        m_pContents->GetInst(i)->CollectRefVars(vars);
}

// Each component gets the number of variables counted before it as its index, then adds its own.
// Components with 2, 0 and 3 variables get indices 0, 2 and 2, and the result is 5. A nested
// module starts again from 0 for its own contents.
int CInstCustom::CountRefVars() {
    int count = 0;
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        c->SetRefVarIndex(count);
        count += c->CountRefVars();
    }
    return count;
}

// ==== View children ===========================================================================

CInst* CInstCustom::FindViewChildrenAbove() {
    CSynth* synth = GetSynth();
    CInstCustom* module = this;
    // A property module chain cannot loop back, but a damaged binding must not hang the walk.
    for (int guard = 0; module && guard < 100000; ++guard) {
        if (CInst* found = module->GetLinkedViewChildren())
            return found;
        // Tested after the module has been asked, so the root module still gets its turn before
        // the walk ends.
        if (!synth || module == synth->m_pRootModule)
            return nullptr;
        CInstCustom* parent = module->m_pParentInstCustom;
        if (!parent) {
            // A property module: go on at the module that holds the owner of its binding.
            CInstAllIn* first = module->GetModuleInput(0);
            // The cast is unchecked, so IsPropertyConnector has to confirm the connector first.
            auto* prop =
                first && first->IsPropertyConnector() ? static_cast<CInstAllInProp*>(first) : nullptr;
            // A missing connector, binding or owner leaves parent null, which ends the loop and
            // gives null.
            CInst* owner = prop && prop->m_pBinding ? prop->m_pBinding->m_pOwner : nullptr;
            parent = owner ? owner->m_pParentInstCustom : nullptr;
        }
        module = parent;
    }
    return nullptr;
}

// ==== Presets =================================================================================

CInstPresetManager* CInstCustom::GetModuleManager() {
    auto chained = GetModelServices().presetModuleManager;
    if (!m_pPresetChildren || !m_pPresetManager || !chained)
        return nullptr;
    return chained(m_pPresetManager);
}

CInstPresetManager* CInstCustom::FindModuleManager() {
    for (CInstCustom* module = this; module; module = module->m_pParentInstCustom)
        if (CInstPresetManager* found = module->GetModuleManager())
            return found;
    return nullptr;
}

// Does nothing when the module has no preset manager or the service is not registered.
void CInstCustom::CollectPresetParameters() {
    if (m_pPresetManager)
        if (auto collect = GetModelServices().presetCollectParameters)
            collect(m_pPresetManager);
}

// ==== Help text and level =====================================================================

CString CInstCustom::GetTooltipText() {
    CInst* help = FindInstOfType170();
    if (!help || help->GetInputCount() < 1)
        return CString();
    CString text = help->GetInput(0)->R2L_GetString(help->NextTriggerId());
    // Turns a typed backslash followed by n into a real line break, so "Gain\nin dB" shows as two
    // lines.
    text.Replace("\\n", "\n");
    return text;
}

// A direct component of type 405 settles the answer as false; one deeper inside a nested module
// has no effect here.
bool CInstCustom::IsHighLevel() {
    if (FindDeveloperMarker())
        return false;
    return CInst::IsHighLevel();
}

// Climbs from the component to the top, checking at every step that the parent's contents really
// hold it. A parent pointer alone is not enough: a module's hidden panel parts have a parent but
// stay outside its contents.
bool StandsInSchematic(CInst* component) {
    CSynth* synth = component ? component->GetSynth() : nullptr;
    CInst* walk = component;
    while (CInstCustom* parent = walk ? walk->GetParent() : nullptr) {
        if (!parent->GetContents() || !parent->GetContents()->Contains(walk))
            return false;
        walk = parent;
    }
    // A chain ending at some other top module does not count. A null component fails through the
    // null engine.
    return synth && walk == synth->m_pRootModule;
}
