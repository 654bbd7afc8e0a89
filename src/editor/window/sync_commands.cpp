// Taking modules out of their sync sets, putting identical modules into one, and the
// Synchronise Painter, whose clicks toggle a module's membership in a source module's set.
#include "editor/undo/property_actions.h"
#include "editor/window/schematic_wnd.h"
#include "platform/ui/cmd_ui.h"

namespace {

bool IsSingleModule(const std::vector<CInstRef>& s) {
    // The size test comes first because front() on an empty selection is undefined.
    return s.size() == 1 && s.front().IsModule();
}

} // namespace

void CSchematicWnd::UnsyncSelection() {
    if (!m_modifier.AnySynced())
        return;
    // Number 0 takes the selected instances out of their sets, all in one action.
    PerformAction(new ActChangeSync(&m_modifier, m_modifier.GetSelection(), 0, false));
    RefreshAfterCommand();
}

void CSchematicWnd::UnsyncGroupOfSelected() {
    const std::vector<CInstRef>& s = m_modifier.GetSelection();
    if (IsSingleModule(s)) {
        std::vector<CInstRef> members;
        m_modifier.FindSyncGroupMembers(m_modifier.GetRootModuleRef(), s.front(), members);
        // With no members found no action is performed, so no empty undo step arises; the refresh
        // below still runs.
        if (!members.empty())
            PerformAction(new ActChangeSync(&m_modifier, members, 0, false));
    }
    RefreshAfterCommand();
}

void CSchematicWnd::SyncIdenticalModules() {
    const std::vector<CInstRef>& s = m_modifier.GetSelection();
    if (IsSingleModule(s)) {
        const CInstRef model = s.front();
        // Must be read before EnsureSyncId, after which the model has a number either way.
        const bool numbered = model.HasSyncId();
        model.EnsureSyncId();
        const WORD n = model.GetSyncId();
        std::vector<CInstRef> identical;
        m_modifier.FindIdenticalModules(m_modifier.GetRootModuleRef(), model, identical);
        // A fresh number is given inside the undo step, and not at all when nothing joins.
        if (!numbered) {
            // Example: an unnumbered model draws 7 and is put back to 0; with A and B identical,
            // the action gets model, A and B with number 7. A model that already had 7 is not
            // added, as it needs no change.
            model.SetSyncId(0);
            if (!identical.empty())
                identical.insert(identical.begin(), model);
        }
        if (!identical.empty())
            PerformAction(new ActChangeSync(&m_modifier, identical, n, false));
    }
    RefreshAfterCommand();
}

void CSchematicWnd::ToggleSyncPainter() {
    m_bSyncPainter = m_bSyncPainter ? 0 : 1;
    m_syncPainterSource = CInstRef();
    if (!m_bSyncPainter)
        return;
    // Switching on is provisional: the flag drops back to 0 and is set again only when exactly one
    // module is selected, which then becomes the source.
    m_bSyncPainter = 0;
    const std::vector<CInstRef>& s = m_modifier.GetSelection();
    if (IsSingleModule(s)) {
        m_bSyncPainter = 1;
        m_syncPainterSource = s.front();
    }
}

void CSchematicWnd::SyncPainterClick() {
    const std::vector<CInstRef>& s = m_modifier.GetSelection();
    if (!IsSingleModule(s) || !m_syncPainterSource.IsValid())
        return;
    const CInstRef m = s.front();
    const CInstRef source = m_syncPainterSource;
    // A click on another member of the source's set takes it out with number 0. The source itself
    // is excluded here, so clicking it can't remove it from its own set.
    if (m != source && m.HasSameSyncId(source)) {
        m_modifier.FlashSelection();
        PerformAction(new ActChangeSync(&m_modifier, {m}, 0, true));
    } else if (source.HasSameStructure(m)) {
        // A fresh number for the source is given inside the undo step.
        const bool numbered = source.HasSyncId();
        source.EnsureSyncId();
        const WORD n = source.GetSyncId();
        std::vector<CInstRef> joining{m};
        if (!numbered) {
            source.SetSyncId(0);
            // When the clicked module is the source, it is already in the list and must not be
            // entered twice.
            if (m != source)
                joining.insert(joining.begin(), source);
        }
        m_modifier.FlashSelection();
        PerformAction(new ActChangeSync(&m_modifier, joining, n, true));
    }
}

void CSchematicWnd::StopSyncPainter() {
    m_bSyncPainter = 0;
    m_syncPainterSource = CInstRef();
}

void CSchematicWnd::OnUpdateUnsyncSelection(CCmdUI* ui) {
    ui->Enable(m_modifier.AnySynced());
}

void CSchematicWnd::OnUpdateUnsyncGroupOfSelected(CCmdUI* ui) {
    ui->Enable(m_modifier.AnySynced() && m_modifier.GetSelection().size() == 1);
}

void CSchematicWnd::OnUpdateSyncIdenticalModules(CCmdUI* ui) {
    ui->Enable(IsSingleModule(m_modifier.GetSelection()));
    ui->SetCheck(0);
}

void CSchematicWnd::OnUpdateSyncPainter(CCmdUI* ui) {
    if (m_bSyncPainter) {
        // While the painter is on, the command stays enabled whatever is selected, so that it can
        // be switched off.
        ui->Enable(true);
        ui->SetCheck(1);
    } else {
        ui->Enable(IsSingleModule(m_modifier.GetSelection()));
        ui->SetCheck(0);
    }
}

void CSchematicWnd::OnUpdateToggleAutoSync(CCmdUI* ui) {
    const bool one = IsSingleModule(m_modifier.GetSelection());
    ui->Enable(one);
    // Testing one first keeps front() from being called on an empty selection.
    ui->SetCheck(one && m_modifier.GetSelection().front().HasSyncId());
}
