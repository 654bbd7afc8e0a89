// Services of the editing model for the window's commands and keys: bookmarks, keyboard focus
// order, engine and view links, the selection-wide module queries and toggles, and the
// searches over synchronised and identical modules.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "components/gui/controls/property_base.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/model/schematic_modifier.h"
#include "editor/model/toolbox_item.h"
#include "editor/refs/ref_sets.h"
#include "editor/window/schematic_wnd.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"

namespace {

// The number shown for a bookmark is its key less this (F1 shows 1).
constexpr int kBookmarkKeyBase = 111;

// A component of another class, or a null pointer, fails the cast and returns false, which
// StepKeyboardFocus passes on as "no edit started".
bool BeginEditOf(CInst* c) {
    auto* edit = dynamic_cast<CInstEditBase*>(c);
    if (!edit)
        return false;
    edit->BeginEdit();
    return true;
}

// Blocks the calling thread, so nothing else runs on it between the two states of the flash.
void WaitForFlash() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Calls fn for every module directly inside module.
void ForEachChildModule(CInstRef module, const std::function<void(CInstRef)>& fn) {
    CInstCustom* m = module.GetModule();
    if (!m)
        return;
    for (int i = 0; i < m->GetInstCount(); ++i) {
        const CInstRef c(m->GetContents()->GetInst(i));
        if (c.IsModule())
            fn(c);
    }
}

// Modules of the tree below root (root not included) carrying the number, other than skip.
bool AnotherHasSyncId(CInstRef root, CInstRef skip, WORD id) {
    bool found = false;
    // ForEachChildModule cannot be stopped from inside, so once a match is found each remaining
    // call returns at once through the first test.
    std::function<void(CInstRef)> walk = [&](CInstRef m) {
        if (found)
            return;
        if (m != skip && m.GetSyncId() == id) {
            found = true;
            return;
        }
        ForEachChildModule(m, walk);
    };
    ForEachChildModule(root, walk);
    return found;
}

} // namespace

// Both hooks can be replaced or set to null. Their callers test them first: without s_beginEdit a
// focus step returns false, and without s_flashWait the flash has no pause.
bool (*CSchematicModifier::s_beginEdit)(CInst* component) = &BeginEditOf;
void (*CSchematicModifier::s_flashWait)() = &WaitForFlash;

// ==== Bookmarks =================================================================================

void CSchematicModifier::ToggleBookmark(UINT key) {
    SetBookmark(key, GetShownModuleRef());
}

void CSchematicModifier::SetBookmark(UINT key, CInstRef module) {
    if (!m_pSynth)
        return;
    bool same = false;
    // The comparison has to come before the erase, which destroys the entry that the iterator
    // points to.
    if (auto it = m_bookmarks.find(key); it != m_bookmarks.end()) {
        same = it->second == module;
        m_bookmarks.erase(it);
    }
    // A key pressed on its own module removes the bookmark; a module holds one key at most.
    if (!same) {
        // Moves a bookmark to the new key: if module A is held by key 112 and 113 is pressed on A,
        // 112 is dropped and 113 takes A. The loop must stop right after the erase, because the
        // iterator is no longer valid.
        for (auto it = m_bookmarks.begin(); it != m_bookmarks.end(); ++it)
            if (it->second == module) {
                m_bookmarks.erase(it);
                break;
            }
        m_bookmarks[key] = module;
    }
    RefreshNavigator(true);
}

bool CSchematicModifier::GoToBookmark(UINT key) {
    const auto it = m_bookmarks.find(key);
    if (!m_pSynth || it == m_bookmarks.end())
        return false;
    CInstRef target = it->second;
    const CInstRef shown = GetShownModuleRef();
    // Pressing the key of the module already shown goes back instead. From A, the key of B stores
    // A and shows B; the same key again finds B shown, takes A as the target and stores B, so
    // repeated presses swap the two.
    if (target == shown && m_prevModule.IsValid())
        target = m_prevModule;
    m_prevModule = shown;
    ShowModule(target);
    return true;
}

int CSchematicModifier::GetBookmarkNumber(CInstRef module) const {
    // Zero stands for "no bookmark", and is also the answer for anything that is not a module or
    // is an empty one.
    if (!m_pSynth || !module.IsModule() || module.IsEmptyModule())
        return 0;
    for (const auto& [key, m] : m_bookmarks)
        if (m == module)
            return int(key) - kBookmarkKeyBase;
    return 0;
}

// ==== Keyboard focus order ======================================================================

std::vector<CInstRef> CSchematicModifier::GetLeftToRightOrder(bool keyboardOnly) const {
    std::vector<CInstRef> order;
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return order;
    for (int i = 0; i < shown->GetInstCount(); ++i) {
        const CInstRef c(shown->GetContents()->GetInst(i));
        if (!keyboardOnly || c.WantsKeyboard())
            order.push_back(c);
    }
    auto left = [](const CInstRef& c) {
        int x, y, w, h;
        c.GetGridRect(x, y, w, h);
        return x;
    };
    // A stable sort keeps components with equal left edges in the order of the module's contents,
    // so repeated calls give the same sequence and stepping forward and back visits the same
    // neighbours.
    std::stable_sort(order.begin(), order.end(),
                     [&](const CInstRef& a, const CInstRef& b) { return left(a) < left(b); });
    return order;
}

namespace {

// Steps around a ring. A starting point that is invalid or absent from the order yields the first
// component, whatever the direction of the step.
CInstRef StepInOrder(const std::vector<CInstRef>& order, CInstRef from, int step) {
    if (order.empty())
        return {};
    const auto it = std::find(order.begin(), order.end(), from);
    if (!from.IsValid() || it == order.end())
        return order.front();
    const int n = int(order.size());
    // Adding n keeps the left side of the remainder from going negative: with four components,
    // position 0 and step -1 give (0 - 1 + 4) % 4 = 3, the last one. This holds for steps down to
    // -n.
    return order[size_t(((it - order.begin()) + step + n) % n)];
}

} // namespace

CInstRef CSchematicModifier::GetNextComponent(CInstRef ref) const {
    if (!m_pSynth || !ref.IsValid())
        return {};
    const CInstRef next = StepInOrder(GetLeftToRightOrder(false), ref, 1);
    // A component alone in its module is its own neighbour on the ring; the caller gets an invalid
    // reference instead of the same component again.
    return next == ref ? CInstRef() : next;
}

CInstRef CSchematicModifier::GetPreviousComponent(CInstRef ref) const {
    if (!m_pSynth || !ref.IsValid())
        return {};
    const CInstRef prev = StepInOrder(GetLeftToRightOrder(false), ref, -1);
    return prev == ref ? CInstRef() : prev;
}

// Picks the component to edit in three ways: one step from a valid focus; without focus, the first
// selected component that wants the keyboard, taken as it is with no step; failing both, the first
// in keyboard order. The result says whether editing began.
bool CSchematicModifier::StepKeyboardFocus(CInstRef focus, int step) {
    if (!m_pSynth)
        return false;
    CInstRef candidate, start;
    if (focus.IsValid()) {
        start = focus;
    } else {
        for (const CInstRef& s : m_selection)
            if (s.WantsKeyboard()) {
                start = candidate = s;
                break;
            }
    }
    if (!candidate.IsValid())
        candidate = StepInOrder(GetLeftToRightOrder(true), start, step);
    // The ring led back to the focused component, so there is nowhere to go: the views are redrawn
    // and the call ends with false.
    if (candidate.IsValid() && candidate == focus) {
        candidate = CInstRef();
        RedrawViews(nullptr);
    }
    if (!candidate.IsValid())
        return false;
    // A component that is already selected leaves the selection alone, so a selection of several
    // survives the step.
    if (!IsSelected(candidate)) {
        DeselectAll(true);
        Select(candidate, true);
    }
    if (!focus.IsValid())
        RedrawViews(nullptr);
    return s_beginEdit && s_beginEdit(candidate.GetInst());
}

bool CSchematicModifier::FocusNextKeyboardComponent(CInstRef focus) {
    return StepKeyboardFocus(focus, 1);
}

void CSchematicModifier::FocusPreviousKeyboardComponent(CInstRef focus) {
    StepKeyboardFocus(focus, -1);
}

// ==== Engine and view links =====================================================================

void CSchematicModifier::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (m_pSynth)
        m_pSynth->OnKeyDown(key, repeat, flags);
}

void CSchematicModifier::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (m_pSynth)
        m_pSynth->OnKeyUp(key, repeat, flags);
}

void CSchematicModifier::FlushRedraws() {
    if (!m_pSynth || !m_pSynth->m_pendingFullRedraw)
        return;
    // Cleared before the redraw, so that a request raised while redrawing stays set for the next
    // flush.
    m_pSynth->m_pendingFullRedraw = 0;
    if (m_pSynth->m_pView)
        m_pSynth->m_pView->RedrawInvalidAreas();
}

void CSchematicModifier::SetModified(bool modified) {
    // The flag is kept in two places, here and in the engine; going through this method keeps them
    // in step.
    m_bModified = modified ? 1 : 0;
    if (m_pSynth)
        m_pSynth->SetModified(modified);
}

void CSchematicModifier::ApplyPendingRootUpdate() {
    if (!m_pSynth || !m_pSynth->m_bRootUpdatePending)
        return;
    // The counter goes back to 1 before NormaliseSyncIds runs from the root, so the numbering
    // starts afresh. Clearing the pending flag first makes further calls return at once until it
    // is set again.
    m_pSynth->m_bRootUpdatePending = 0;
    m_pSynth->m_nextSyncId = 1;
    m_pSynth->m_syncIdsWrapped = 0;
    NormaliseSyncIds(CInstRef(m_pSynth->m_pRootModule));
}

void CSchematicModifier::RebuildQueuedPanels() {
    if (!m_pSynth || m_pSynth->m_panelRebuildQueue.empty())
        return;
    // Taken first: a rebuild may queue again, for the next gesture.
    std::vector<CInst*> queued;
    queued.swap(m_pSynth->m_panelRebuildQueue);
    m_pSynth->m_bPanelRebuildPending = 0;
    // Input 0 is what triggers the rebuild, so a component without inputs is passed over. The
    // queue holds plain pointers, so its components must still exist when this runs.
    for (CInst* c : queued)
        if (c->GetInputCount() > 0)
            c->GetInput(0)->R2L_Compile(c->NextTriggerId());
    // The flag was cleared while the queue was empty; it is raised again if the loop queued more,
    // so that flag and queue agree.
    if (!m_pSynth->m_panelRebuildQueue.empty())
        m_pSynth->m_bPanelRebuildPending = 1;
}

gfx::RectF CSchematicModifier::GetVisibleArea() const {
    const float z = GetZoom();
    // The zoom is tested before it is used as a divisor; without a window, an engine or a positive
    // zoom the area is empty.
    if (!m_pWnd || !m_pSynth || z <= 0)
        return {};
    RECT r{};
    m_pWnd->GetClientRect(&r);
    const gfx::PointF o = GetViewOrigin();
    // Turns client pixels into grid units: a client area of 800 by 600 with view origin (80, 40)
    // at zoom 8 gives a left top of (10, 5) and a size of 100 by 75.
    return gfx::RectF((float(r.left) + o.X) / z, (float(r.top) + o.Y) / z, float(r.right - r.left) / z,
                      float(r.bottom - r.top) / z);
}

void CSchematicModifier::NavigatorDragTo(gfx::PointF origin, float dx, float dy) {
    if (!m_pSynth)
        return;
    const float z = GetZoom();
    // The origin is set first, so the drag distance counts from there and not from the current
    // scroll position. The distance is in grid units, hence the multiplication by the zoom.
    SetViewOrigin(origin);
    ScrollBy(dx * z, dy * z);
}

void CSchematicModifier::RedrawViews(CWnd* except) {
    if (m_pWnd && static_cast<CWnd*>(m_pWnd) != except)
        m_pWnd->RedrawNow();
    // The navigator is held through another type than CWnd, so it takes a dynamic cast to compare
    // it with the window to leave out.
    if (m_pNavigator && dynamic_cast<CWnd*>(m_pNavigator) != except)
        m_pNavigator->RedrawCurrent(false);
}

void CSchematicModifier::NavigatorPanBegin() {
    if (m_pSynth && m_pWnd)
        m_pWnd->BeginPan(false);
}

void CSchematicModifier::NavigatorPanEnd() {
    if (m_pSynth && m_pWnd)
        m_pWnd->EndPan();
}

void CSchematicModifier::SuspendNavigatorUpdates() {
    if (m_pSynth && m_pNavigator)
        m_pNavigator->EnableUpdates(false);
}

void CSchematicModifier::ResumeNavigatorUpdates() {
    if (m_pSynth && m_pNavigator)
        m_pNavigator->EnableUpdates(true);
}

bool CSchematicModifier::NavigatorForward() {
    return m_pNavigator && m_pNavigator->Forward();
}

void CSchematicModifier::JumpToHistoryEntry(int index) {
    // An index past the end goes to the newest entry. An empty history gives -1, which the next
    // test rejects together with negative arguments.
    index = std::min(index, int(m_moduleHistory.size()) - 1);
    if (index >= 0 && m_pNavigator)
        ShowHistoryEntry(unsigned(index));
}

void CSchematicModifier::FlashSelection() {
    // Nothing selected: nothing to flash.
    if (!m_pSynth || m_selection.empty())
        return;
    if (m_pWnd)
        m_pWnd->RedrawAll();
    // The mark goes on the first selected component alone. RedrawNow puts it on screen before the
    // wait; the second RedrawNow below shows the component without it.
    m_selection.front().m_flag = 1;
    if (m_pWnd)
        m_pWnd->RedrawNow();
    if (s_flashWait)
        s_flashWait();
    // Tested again because the wait is a replaceable hook, and front() on an empty selection would
    // be undefined.
    if (!m_selection.empty())
        m_selection.front().m_flag = 0;
    if (m_pWnd)
        m_pWnd->RedrawNow();
}

CInstRef CSchematicModifier::FindLargestPanelModule() const {
    CInstRef best;
    float bestArea = 0;
    // Looks at the direct children of the root and does not go deeper.
    ForEachChildModule(GetRootModuleRef(), [&](CInstRef m) {
        if (!m.HasFrontPanelGui())
            return;
        CInstCustom* c = m.GetModule();
        const float area = c->GetPanelAreaWidth() * c->GetPanelAreaHeight();
        // The validity test lets the first module with a panel win even if its area is zero. The
        // strict comparison keeps the earlier module when two areas are equal.
        if (!best.IsValid() || area > bestArea) {
            best = m;
            bestArea = area;
        }
    });
    return best;
}

// ==== Selection-wide module queries and toggles =================================================

bool CSchematicModifier::HasVisiblePanel(CInstRef module) {
    CInstCustom* m = module.GetModule();
    return m && m->HasFrontGui();
}

bool CSchematicModifier::AnySelected(bool (*test)(const CInstRef&)) const {
    // An empty selection gives false, as does a missing engine, so commands built on these queries
    // are off in both cases.
    return m_pSynth && std::any_of(m_selection.begin(), m_selection.end(), test);
}

bool CSchematicModifier::AnyHasFrontPanel() const {
    return AnySelected([](const CInstRef& r) { return r.HasFrontPanelGui(); });
}

bool CSchematicModifier::AnyHasVisiblePanel() const {
    return AnySelected([](const CInstRef& r) { return HasVisiblePanel(r); });
}

bool CSchematicModifier::AnyEditPanelFlagClear() const {
    return AnySelected([](const CInstRef& r) { return r.HasFrontPanelGui() && r.IsEditPanelOff(); });
}

bool CSchematicModifier::AnyShowsInParent() const {
    return AnySelected([](const CInstRef& r) { return r.IsShownInParent(); });
}

bool CSchematicModifier::AnySynced() const {
    return AnySelected([](const CInstRef& r) { return r.HasSyncId(); });
}

bool CSchematicModifier::SingleHasPropertiesGui() const {
    return m_pSynth && m_selection.size() == 1 && m_selection.front().HasPropertiesGui();
}

bool CSchematicModifier::SinglePanelIsFixed() const {
    return m_pSynth && m_selection.size() == 1 && m_selection.front().IsGuiStartProperties();
}

bool CSchematicModifier::SingleCanMinimise() const {
    return m_pSynth && m_selection.size() == 1 && m_selection.front().HasGuiStart() &&
           !m_selection.front().IsGuiStartProperties();
}

void CSchematicModifier::ToggleEditPanel() {
    if (!m_pSynth)
        return;
    // Decided before the loop, because each toggle changes the answer. With flags off, on, off,
    // the two that are off are switched and all three end on; the next call finds none off and
    // switches all three off.
    const bool anyClear = AnyEditPanelFlagClear();
    for (const CInstRef& r : m_selection)
        if (r.HasFrontPanelGui() && r.IsEditPanelOff() == anyClear)
            r.ToggleEditPanel();
}

void CSchematicModifier::ToggleShowInParent() {
    if (!m_pSynth)
        return;
    // A mixed selection goes the other way here: if any is shown in its parent, those that are get
    // switched off. When none is, each one with a visible panel is switched on.
    const bool anyOn = AnyShowsInParent();
    for (const CInstRef& r : m_selection)
        if (HasVisiblePanel(r) && r.IsShownInParent() == anyOn)
            r.ToggleShowInParent();
}

void CSchematicModifier::CloseProperties(CInstRef module) {
    module.SetFlag0(false);
    // Only a box that shows its properties panel goes back to its front panel.
    if (module.IsGuiStartProperties())
        module.TogglePropertiesPanel();
}

void CSchematicModifier::CloseSelectedProperties() {
    if (!m_pSynth)
        return;
    for (const CInstRef& r : m_selection)
        if (r.HasPropertiesGui())
            CloseProperties(r);
}

void CSchematicModifier::SetSelectedFlag0(bool on) {
    if (!m_pSynth)
        return;
    for (const CInstRef& r : m_selection)
        if (r.HasPropertiesGui())
            r.SetFlag0(on);
}

bool CSchematicModifier::ExportSelectedAsVst() {
    if (!m_pSynth || m_selection.size() != 1 || !m_selection.front().IsModule())
        return false;
    m_selection.front().ExportAsPlugin();
    return true;
}

// ==== Synchronisation searches ==================================================================

void CSchematicModifier::ClearLoneSyncIds(CInstRef module) {
    // Walks the modules below the given one, not the module itself, and resets a number that no
    // other module below the root carries. Each numbered module starts a fresh search of the whole
    // tree, so the cost grows quickly with the number of modules.
    const CInstRef root = GetRootModuleRef();
    if (!m_pSynth || !module.IsModule())
        return;
    CEditorClipboard* clipboard = CEditorClipboard::GetClipboard();
    std::function<void(CInstRef)> walk = [&](CInstRef m) {
        const WORD id = m.GetSyncId();
        // A copy on the clipboard counts as a partner: the number is kept so that a later paste
        // can still belong to it.
        if (id != 0 && !AnotherHasSyncId(root, m, id) && !(clipboard && clipboard->HasCopyOf(m)))
            m.SetSyncId(0);
        ForEachChildModule(m, walk);
    };
    ForEachChildModule(module, walk);
}

void CSchematicModifier::FindIdenticalModules(CInstRef scope, CInstRef model, std::vector<CInstRef>& out) const {
    if (!m_pSynth)
        return;
    ForEachChildModule(scope, [&](CInstRef m) {
        // Returning here skips the contents as well, so nothing inside the model or inside its
        // synchronised copies is reported.
        if (m == model || model.HasSameSyncId(m))
            return;
        // A match is taken whole and not searched further, so the results of one search do not
        // contain each other. Results are appended to out, which the recursion relies on; the
        // caller should pass an empty list.
        if (model.HasSameStructure(m))
            out.push_back(m);
        else
            FindIdenticalModules(m, model, out);
    });
}

void CSchematicModifier::FindSyncGroupMembers(CInstRef scope, CInstRef model, std::vector<CInstRef>& out) const {
    if (!m_pSynth)
        return;
    ForEachChildModule(scope, [&](CInstRef m) {
        if (m == model)
            return;
        // Looks inside a module only when it is not a member itself, so a member nested in another
        // member is not listed separately.
        if (model.HasSameSyncId(m))
            out.push_back(m);
        else
            FindSyncGroupMembers(m, model, out);
    });
}

// ==== Placement tests ===========================================================================

bool CSchematicModifier::CanPlaceTypeId(short typeId) const {
    const int r = CanPlaceType(typeId);
    // Both -1 (no limit) and a positive count allow the placement; zero alone refuses it.
    return r == -1 || r > 0;
}

bool CSchematicModifier::HasRuntimeView() const {
    // Converted to the interface type first, so that the comparison is between pointers of the
    // same kind. The editor's own window acting as the engine's view does not count as a runtime
    // view.
    const IRuntimeView* window = m_pWnd;
    return m_pSynth && m_pSynth->m_pView && m_pSynth->m_pView != window;
}

void CSchematicModifier::CloseRuntimeView() {
    if (!HasRuntimeView())
        return;
    IRuntimeView* view = m_pSynth->m_pView;
    // Without an owner the window stays, and so does the engine's pointer to it.
    if (!NotifyViewOwner(view, kCloseViewNotify))
        return;
    // The owner may have put another view in its place meanwhile.
    if (m_pSynth->m_pView == view)
        m_pSynth->m_pView = nullptr;
}

// The untyped pointer must be a CSchematicModifier, since the cast cannot check it. Null refuses
// the item.
bool PlaceItemCallback(CInstRef item, void* modifier) {
    return modifier && static_cast<CSchematicModifier*>(modifier)->CanPlaceTypeId(item.GetTypeId());
}
