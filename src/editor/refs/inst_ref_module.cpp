// Module operations through references: view state, flags and lock, synchronisation numbers,
// structure comparison, wireless relinking and counts.
#include <algorithm>
#include <functional>
#include <map>

#include "app/exe_export.h"
#include "app/vst_export.h"
#include "common/app_options.h"
#include "common/program_folders.h"
#include "editor/refs/ref_sets.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "model/wireless_link.h"

namespace {

// The number is stored as a short but compared as a WORD: 40000 is held as -25536 and reads back
// as 40000. Zero means no number, and a null module counts as having none.
WORD SyncOf(CInstCustom* m) {
    return m ? WORD(m->m_nSyncId) : WORD(0);
}

// Depth first in contents order, start included; skip's subtree is never entered.
void WalkModules(CInstCustom* start, CInstCustom* skip, const std::function<void(CInstCustom*)>& visit) {
    if (!start || start == skip)
        return;
    visit(start);
    CInstCustomContents* contents = start->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (c && c->IsModule())
            WalkModules(static_cast<CInstCustom*>(c), skip, visit);
    }
}

// Another module at or below start, the module's own subtree left out, has its number.
bool NumberFoundBelow(CInstCustom* module, CInstCustom* start) {
    const WORD id = SyncOf(module);
    bool found = false;
    if (id == 0)
        return false;
    // The module is passed as the one to skip, so neither it nor a copy nested inside it counts.
    // When start is the module itself, nothing is visited and the answer is false.
    WalkModules(start, module, [&](CInstCustom* m) { found = found || SyncOf(m) == id; });
    return found;
}

// Gives null without a synth, which WalkModules takes as nothing to visit.
CInstCustom* RootOf(CInstCustom* m) {
    CSynth* synth = m ? m->GetSynth() : nullptr;
    return synth ? synth->m_pRootModule : nullptr;
}

// Without a synth the result is 0, so the module stays without a number.
WORD FreshNumber(CSynth* synth) {
    return synth ? synth->NextSyncId() : WORD(0);
}

} // namespace

// ==== View ======================================================================================

float CInstRef::GetZoom() const {
    // Zero stands for a reference that is not a module; SetZoom itself never passes on less than
    // 1.
    CInstCustom* m = GetModule();
    return m ? m->GetZoom() : 0.0f;
}

void CInstRef::SetZoom(float z) const {
    if (CInstCustom* m = GetModule())
        m->SetZoom(std::max(1.0f, z));
}

gfx::PointF CInstRef::GetViewOrigin() const {
    gfx::PointF p;
    if (CInstCustom* m = GetModule())
        m->GetViewOrigin(p.X, p.Y);
    return p;
}

void CInstRef::SetViewOrigin(gfx::PointF p) const {
    if (CInstCustom* m = GetModule())
        m->SetViewOrigin(p.X, p.Y);
}

bool CInstRef::IsEmptyModule() const {
    CInstCustom* m = GetModule();
    // A reference that is not a module counts as empty too, so true does not prove that there is a
    // module.
    return !m || m->GetInstCount() == 0;
}

void CInstRef::RebuildParentConnectors() const {
    if (CInstCustom* parent = m_pInst ? m_pInst->GetParent() : nullptr)
        parent->ArrangeConnectors();
}

gfx::PointF CInstRef::GetPanelOriginOffset() const {
    CInstCustom* m = GetModule();
    // The offset grows with the zoom: 2 at zoom 1, 6 at zoom 3.
    return m ? gfx::PointF(2.0f * m->GetZoom(), 0.0f) : gfx::PointF(0.0f, 0.0f);
}

// ==== Flags and lock ============================================================================

bool CInstRef::IsFlag0Set() const {
    CInstCustom* m = GetModule();
    return m && m->IsFlag0Set();
}

void CInstRef::SetFlag0(bool on) const {
    if (CInstCustom* m = GetModule())
        m->SetFlag0(on);
}

bool CInstRef::IsLeftOutModule() const {
    CInstCustom* m = GetModule();
    return m && m->HasLeftOutFlag();
}

void CInstRef::ToggleLeftOut() const {
    if (CInstCustom* m = GetModule())
        m->m_flags ^= 2;
}

void CInstRef::SetFlag2() const {
    if (CInstCustom* m = GetModule())
        m->m_flags |= 4;
}

void CInstRef::ClearFlag2() const {
    if (CInstCustom* m = GetModule())
        m->m_flags &= BYTE(~4);
}

void CInstRef::Lock() const {
    if (CInstCustom* m = GetModule())
        m->SetType543Flag(true);
}

// Either of the bits 0x08 and 0x10 makes the module locked. A reference that is not a module is
// neither unlocked nor protected, so this is not the opposite of IsProtected.
bool CInstRef::IsUnlocked() const {
    CInstCustom* m = GetModule();
    return m && (m->m_flags & 0x18) == 0;
}

bool CInstRef::IsProtected() const {
    CInstCustom* m = GetModule();
    if (!m)
        return false;
    // A corner component protects the module even when neither lock bit is set.
    return (m->m_flags & 0x18) != 0 || m->HasCornerComponent();
}

bool CInstRef::IsResizable() const {
    return m_pInst && m_pInst->IsResizable();
}

// ==== Synchronisation ===========================================================================

bool CInstRef::HasSyncId() const {
    return GetSyncId() != 0;
}

WORD CInstRef::GetSyncId() const {
    return SyncOf(GetModule());
}

void CInstRef::SetSyncId(WORD n) const {
    if (CInstCustom* m = GetModule())
        m->m_nSyncId = short(n);
}

void CInstRef::ClearSyncId() const {
    SetSyncId(0);
}

void CInstRef::EnsureSyncId() const {
    // A number that is already there is kept, since other modules may share it.
    if (IsModule() && !HasSyncId())
        SetSyncId(FreshNumber(GetSynth()));
}

void CInstRef::ShareSyncId(CInstRef other) const {
    if (!IsModule() || !other.IsModule())
        return;
    // This module's number wins: the other one loses whatever number it had and joins this one's
    // group.
    EnsureSyncId();
    other.SetSyncId(GetSyncId());
}

bool CInstRef::HasSameSyncId(CInstRef other) const {
    // The test for a number comes first, so that two modules without one do not match through 0.
    return HasSyncId() && GetSyncId() == other.GetSyncId();
}

bool CInstRef::IsInSyncFamily(CInstRef other) const {
    const WORD id = other.GetSyncId();
    if (id == 0)
        return false;
    // Starts with the component itself and climbs through its parents, so a component inside a
    // module with the other's number belongs to the family as well. The climb ends at the first
    // parent that is not a module.
    for (CInstRef m = *this; m.IsModule(); m = m.GetParent())
        if (m.GetSyncId() == id)
            return true;
    return false;
}

// Having a number is not enough: another module outside this one's own subtree must carry it too.
bool CInstRef::IsSynced() const {
    CInstCustom* m = GetModule();
    return m && NumberFoundBelow(m, RootOf(m));
}

CInstRef CInstRef::GetSyncedAncestor() const {
    // The nearest one wins, and the component itself is tried first.
    for (CInstRef m = *this; m.IsModule(); m = m.GetParent())
        if (m.IsSynced())
            return m;
    return CInstRef();
}

bool CInstRef::IsSyncedWithinAny(const std::vector<CInstRef>& roots) const {
    CInstCustom* m = GetModule();
    if (!m)
        return false;
    for (const CInstRef& r : roots)
        if (r.IsModule() && NumberFoundBelow(m, r.GetModule()))
            return true;
    return false;
}

int CInstRef::GetSyncCount() const {
    CInstCustom* m = GetModule();
    const WORD id = SyncOf(m);
    if (id == 0)
        return 0;
    CInstCustom* root = RootOf(m);
    // A module that is being dragged, or has no root to search, counts only itself.
    if (!root || m->IsDragged())
        return 1;
    // The walk leaves out the module and its subtree, so the count starts with the module itself:
    // two others with the same number give 3.
    int count = 1;
    WalkModules(root, m, [&](CInstCustom* c) { count += SyncOf(c) == id ? 1 : 0; });
    return count;
}

// Adds to the list without clearing it, so results from several starts can be gathered. The module
// itself is never added.
void CInstRef::FindSyncCopies(CInstRef start, std::vector<CInstRef>& out) const {
    CInstCustom* m = GetModule();
    const WORD id = SyncOf(m);
    if (id == 0 || !start.IsModule())
        return;
    WalkModules(start.GetModule(), m, [&](CInstCustom* c) {
        if (SyncOf(c) == id)
            out.emplace_back(c);
    });
}

void NormaliseSyncIds(const std::vector<CInstRef>& roots) {
    for (const CInstRef& r : roots)
        WalkModules(r.GetModule(), nullptr, [&](CInstCustom* m) {
            // Clears a number that has no partner under the given roots. Clearing takes effect
            // during the walk: if an outer module and one nested in it alone share 7, the outer
            // one finds no partner and is cleared, and the inner one, visited next, then finds
            // none either.
            if (SyncOf(m) != 0 && !CInstRef(m).IsSyncedWithinAny(roots))
                m->m_nSyncId = 0;
        });
    // The map keeps groups together while they get new numbers: if 7, 7, 9 are met and the synth
    // hands out 20 and 21, they become 20, 20, 21. This pass has to follow the clearing, so that
    // single modules use up no numbers.
    std::map<WORD, WORD> renumbered;
    for (const CInstRef& r : roots)
        WalkModules(r.GetModule(), nullptr, [&](CInstCustom* m) {
            const WORD old = SyncOf(m);
            if (old == 0)
                return;
            auto it = renumbered.find(old);
            const WORD fresh = it != renumbered.end() ? it->second : FreshNumber(m->GetSynth());
            renumbered[old] = fresh;
            m->m_nSyncId = short(fresh);
        });
}

void NormaliseSyncIds(CInstRef root) {
    NormaliseSyncIds(std::vector<CInstRef>{root});
}

// Components are compared pairwise by their place in the contents, so the same parts in another
// order do not match. Links are compared by count only, not by where they lead.
bool CInstRef::HasSameStructure(CInstRef other) const {
    CInstCustom* a = GetModule();
    CInstCustom* b = other.GetModule();
    if (!a || !b || a->GetContents()->GetLinkCount() != b->GetContents()->GetLinkCount() ||
        a->GetInstCount() != b->GetInstCount())
        return false;
    for (int i = 0; i < a->GetInstCount(); ++i) {
        CInst* x = a->GetContents()->GetInst(i);
        CInst* y = b->GetContents()->GetInst(i);
        // Nested modules are compared by their contents alone; their own position and connectors
        // are not looked at. A module facing a plain component fails in the nested call.
        if (y->IsModule()) {
            if (!CInstRef(x).HasSameStructure(CInstRef(y)))
                return false;
            continue;
        }
        // Plain components need a symbol on both sides, the same type, exactly the same position
        // and equal connector counts. The equal counts also let the loops below use one index for
        // both.
        if (!x->m_pSymbol || !y->m_pSymbol || x->m_pSymbol->m_typeId != y->m_pSymbol->m_typeId ||
            x->m_x != y->m_x || x->m_y != y->m_y || x->GetInputCount() != y->GetInputCount() ||
            x->GetOutputCount() != y->GetOutputCount())
            return false;
        for (int k = 0; k < x->GetInputCount(); ++k)
            if (x->GetInput(k)->GetLinkCount() != y->GetInput(k)->GetLinkCount())
                return false;
        for (int k = 0; k < x->GetOutputCount(); ++k)
            if (x->GetOutput(k)->GetLinkCount() != y->GetOutput(k)->GetLinkCount())
                return false;
    }
    return true;
}

void CInstRef::RelinkAllWirelessOutputs() const {
    if (CInstCustom* m = GetModule())
        m->RelinkWireless();
}

bool CInstRef::HasModuleWirelessOut() const {
    CInstCustom* m = GetModule();
    return m && m->HasModuleWirelessOut();
}

void CInstRef::GetCounts(int& components, int& links) const {
    // Both results are set before the module test, so a reference that is not a module gives 0 and
    // 0.
    components = 0;
    links = 0;
    CInstCustom* m = GetModule();
    if (!m)
        return;
    SchematicStats stats;
    m->GetContents()->GatherStats(stats, true, true, true, true);
    // Modules count as components too: 10 plain components and 2 modules give 12.
    components = stats.components + stats.modules;
    links = stats.links;
}

// ==== Views, panels and exports =================================================================

bool CInstRef::OpenView(IRuntimeView* window, float zoom, int x, int y) const {
    CSynth* synth = GetSynth();
    if (!synth || !m_pInst)
        return false;
    // A module is shown directly, while a reference component is handed to EnterModule as it is.
    // Other components open nothing and return false.
    if (CInstCustom* m = GetModule()) {
        synth->ShowModule(m, window, zoom, x, y);
        return true;
    }
    if (IsReference()) {
        synth->EnterModule(m_pInst, window, zoom, x, y);
        return true;
    }
    return false;
}

bool CInstRef::HasGuiStart() const {
    CInstCustom* m = GetModule();
    return m && m->m_pGuiStart;
}

bool CInstRef::HasFrontPanelGui() const {
    CInstCustom* m = GetModule();
    return m && m->CountFrontGuis() > 0;
}

bool CInstRef::HasOnlyStreamConnectors() const {
    CInstCustom* m = GetModule();
    return m && m->HasOnlyStreamConnectors();
}

bool CInstRef::HasPropertiesGui() const {
    CInstCustom* m = GetModule();
    return m && m->HasPropertiesGui();
}

bool CInstRef::IsGuiStartProperties() const {
    CInstCustom* m = GetModule();
    return m && m->m_pGuiStart && m->ShowsPropertiesPanel();
}

bool CInstRef::LacksFrontPanelGui() const {
    CInstCustom* m = GetModule();
    if (!m)
        return false;
    // A front GUI always makes the answer false. Without one, the panel is lacking when there is
    // no GUI start, or when the GUI start shows the properties panel.
    if (!m->m_pGuiStart && !m->HasFrontGui())
        return true;
    return IsGuiStartProperties() && !m->HasFrontGui();
}

bool CInstRef::GetGuiFlag(int k) const {
    CInstCustom* m = GetModule();
    return m && m->GetPanelAreaFlag(k);
}

bool CInstRef::IsEditPanelOff() const {
    CInstCustom* m = GetModule();
    // Also true for a reference that is not a module and for a module without a GUI start,
    // whatever the stored flag says.
    return !m || !m->m_pGuiStart || !m->m_bEditPanel;
}

bool CInstRef::ToggleEditPanel() const {
    CInstCustom* m = GetModule();
    if (!m)
        return false;
    m->m_bEditPanel = m->m_bEditPanel ? 0 : 1;
    // Returns the new state of the flag alone. IsEditPanelOff also asks for a GUI start, so the
    // two can differ.
    return m->m_bEditPanel != 0;
}

bool CInstRef::IsShownInParent() const {
    CInstCustom* m = GetModule();
    return m && m->GetFrontGuiFlag();
}

void CInstRef::ToggleShowInParent() const {
    if (CInstCustom* m = GetModule(); m && m->HasFrontGui())
        m->FlipFrontGuiFlag();
}

void CInstRef::SetPanelAreaFromPixels(float x, float y, float width, float height, float zoom) const {
    CInstCustom* m = GetModule();
    // Dividing by the zoom takes pixels to unscaled units: 100 pixels at zoom 2 become 50. The
    // test keeps a zoom of 0 out of the division.
    if (m && zoom > 0)
        m->SetPanelArea(x / zoom, y / zoom, width / zoom, height / zoom);
}

void CInstRef::TogglePropertiesPanel() const {
    if (CInstCustom* m = GetModule(); m && m->HasPropertiesGui())
        m->TogglePropertiesPanel();
}

void CInstRef::ToggleMinimised() const {
    if (CInstCustom* m = GetModule())
        m->ToggleMinimised();
}

bool CInstRef::CanToggleFrontPanel() const {
    CInstCustom* m = GetModule();
    // Refuses only where an unlocked module has front GUIs but no panel wiring; a module without
    // front GUIs may always switch them on.
    return m && IsUnlocked() && (m->HasPanelWiring() || m->CountFrontGuis() == 0);
}

void CInstRef::ToggleFrontPanel() const {
    // The test has already proved that there is a module, so GetModule is used unchecked.
    if (CanToggleFrontPanel())
        GetModule()->ToggleAutoGui();
}

bool CInstRef::CanToggleProperties() const {
    CInstCustom* m = GetModule();
    // The same rule for the properties side: it can be added when there is none, and switched
    // again only when its wiring is there.
    return m && IsUnlocked() && (m->HasPropsWiring() || !m->HasPropertiesGui());
}

void CInstRef::ToggleProperties() const {
    if (CanToggleProperties())
        GetModule()->ToggleAutoPGui();
}

bool CInstRef::HasProperty() const {
    return m_pInst && m_pInst->HasProperty();
}

bool CInstRef::IsPropertyVisible() const {
    return m_pInst && m_pInst->IsPropertyVisible();
}

void CInstRef::UpdatePropertyBinding() const {
    if (m_pInst)
        m_pInst->UpdatePropertyBinding();
}

bool CInstRef::WantsKeyboard() const {
    return m_pInst && m_pInst->WantsKeyboard();
}

void CInstRef::ExportAsPlugin() const {
    CInstCustom* m = GetModule();
    if (!m)
        return;
    // The folder is created before the export starts.
    CreateFolderPath(GetAppOptions()->m_pluginsFolder);
    ExportVstPlugin(m);
}

void CInstRef::ExportAsProgram() const {
    CInstCustom* m = GetModule();
    if (!m)
        return;
    CreateFolderPath(GetAppOptions()->m_exeFolder);
    ExportStandaloneExe(m);
}
