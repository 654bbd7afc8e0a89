// The window's perform, undo and redo sequences, and the replays of an action on the modules
// synchronised with the one it was made in.
#include <algorithm>
#include <functional>

#include "editor/model/schematic_modifier.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst_custom.h"

std::vector<ModifierAction*> CSchematicModifier::BuildSyncReplays(ModifierAction* action, CInstRef source) {
    std::vector<ModifierAction*> replays;
    const WORD id = source.GetSyncId();
    CInstCustom* root = m_pSynth ? m_pSynth->m_pRootModule : nullptr;
    if (!action || id == 0 || !root)
        return replays;
    // Copies nested inside the source are not visited; copies nested in other copies are.
    std::function<void(CInstCustom*)> walk = [&](CInstCustom* module) {
        CInstCustomContents* contents = module->GetContents();
        for (int i = 0; i < contents->GetInstCount(); ++i) {
            CInst* c = contents->GetInst(i);
            if (!c || !c->IsModule() || CInstRef(c) == source)
                continue;
            if (CInstRef(c).GetSyncId() == id) {
                if (ModifierAction* r = action->CloneForCopy(source, CInstRef(c))) {
                    r->SetContinued(true);
                    replays.push_back(r);
                }
            }
            walk(static_cast<CInstCustom*>(c));
        }
    };
    walk(root);
    return replays;
}

namespace {

void Notify(CSchematicWnd& w, int code) {
    if (w.m_ownerNotify)
        w.m_ownerNotify(code);
}

ModifierAction* AsModifierAction(Action* a) {
    return static_cast<ModifierAction*>(a);
}

// A step rebuilds the audio program when any of its actions asks (a replay on a copy, a
// continued action), not only its first.
template <class Actions>
bool AnyNeedsReinitialise(const Actions& actions) {
    return std::any_of(actions.begin(), actions.end(),
                       [](Action* a) { return AsModifierAction(a)->NeedsReinitialise(); });
}

} // namespace

void CSchematicWnd::PerformAction(ModifierAction* action) {
    if (m_pJournal && action)
        m_pJournal->RecordAction(action);
    m_labelRef = CInstRef();
    if (RefuseEdit()) {
        delete action;
        return;
    }
    if (!action)
        return;
    Notify(*this, 0);
    if (!action->KeepsSyncPainter()) {
        m_bSyncPainter = 0;
        m_syncPainterSource = CInstRef();
    }

    std::vector<ModifierAction*> replays;
    if (action->ReplaysOnCopies()) {
        CInstRef source;
        if (action->UsesPanelModule())
            source = m_panelModule.GetSyncedAncestor();
        else if (action->TargetsSelectedModule() && m_modifier.GetSelection().size() == 1)
            source = m_modifier.GetSelection().front();
        else
            source = m_modifier.GetShownModuleRef().GetSyncedAncestor();
        if (source.IsValid())
            replays = m_modifier.BuildSyncReplays(action, source);
    }
    m_undoStack.PushAndDo(action);
    for (ModifierAction* r : replays)
        m_undoStack.PushAndDo(r);
    m_modifier.SetModified(m_undoStack.IsModified());

    action->RelinkWireless(true, false, false);
    for (ModifierAction* r : replays)
        r->RelinkWireless(true, false, false);
    action->ResendValues(true, false, false);
    for (ModifierAction* r : replays)
        r->ResendValues(true, false, false);
    if (CSynth* synth = m_modifier.GetSynth())
        synth->Reinitialise(action->NeedsReinitialise() || AnyNeedsReinitialise(replays), false, true);
    // The panel model's items borrow component pointers that structure changes invalidate.
    RefreshPanelEdit();
    if (m_bKeyNudge)
        RedrawNow();
    Notify(*this, 1);
}

void CSchematicWnd::RecordComponentChange(ModifierAction* action) {
    if (action && SaveRunning() && !m_bReadOnly) {
        // The change is made; its record waits for the save's end, when the tree may change.
        m_waitingRecords.push_back(action);
        return;
    }
    PerformAction(action);
}

void CSchematicWnd::SaveEnded() {
    std::vector<ModifierAction*> waiting;
    waiting.swap(m_waitingRecords);
    for (ModifierAction* a : waiting)
        PerformAction(a);
}

void CSchematicWnd::Undo() {
    if (RefuseEdit())
        return;
    if (m_pJournal)
        m_pJournal->RecordUndo();
    Notify(*this, 0);
    m_undoStack.Undo();
    m_modifier.SetModified(m_undoStack.IsModified());

    // The whole undone step, first action first: replays and continued actions re-match their
    // wireless links and resend their values too.
    std::vector<Action*> step;
    m_undoStack.LastUndoneStep(step);
    if (!step.empty()) {
        ModifierAction* first = AsModifierAction(step.front());
        first->ShowModule();
        first->RelinkWireless(false, false, true);
        for (Action* a : step)
            AsModifierAction(a)->RelinkWireless(false, false, true);
        for (Action* a : step)
            AsModifierAction(a)->ResendValues(false, false, true);
        if (CSynth* synth = m_modifier.GetSynth())
            synth->Reinitialise(AnyNeedsReinitialise(step), false, true);
    }
    RefreshPanelEdit();
    m_backBuffer.Release();
    m_contentBuffer.Release();
    RedrawNow();
    Notify(*this, 1);
}

void CSchematicWnd::Redo() {
    if (RefuseEdit())
        return;
    if (m_pJournal)
        m_pJournal->RecordRedo();
    Notify(*this, 0);
    m_undoStack.Redo();
    m_modifier.SetModified(m_undoStack.IsModified());

    std::vector<Action*> group;
    m_undoStack.LastRedoneGroup(group);
    if (!group.empty()) {
        ModifierAction* first = AsModifierAction(group.back());
        first->ShowModule();
        first->RelinkWireless(false, true, false);
        for (Action* a : group)
            AsModifierAction(a)->RelinkWireless(false, true, false);
        for (Action* a : group)
            AsModifierAction(a)->ResendValues(false, true, false);
        if (CSynth* synth = m_modifier.GetSynth())
            synth->Reinitialise(AnyNeedsReinitialise(group), false, true);
    }
    RefreshPanelEdit();
    RedrawNow();
    Notify(*this, 1);
}

void CSchematicWnd::MarkSaved() {
    m_undoStack.MarkSaved();
    m_modifier.SetModified(m_undoStack.IsModified());
}
