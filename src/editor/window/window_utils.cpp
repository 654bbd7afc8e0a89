// Small operations the window's gestures and commands share: the edit permissions, grid
// snapping, what lies under a screen point, the end of a selection drag and toolbox drops.
#include <algorithm>
#include <functional>
#include <map>

#include "editor/model/toolbox_item.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "platform/ui/window_at.h"

namespace {

// The world is a square of this many grid cells a side; at zoom 10 it measures 2550 pixels.
constexpr float kWorldCells = 255.0f;

// Every module in the trees of list (the listed ones included).
void CollectModules(CInstRef c, std::vector<CInstRef>& out) {
    CInstCustom* m = c.GetModule();
    if (!m)
        return;
    // A module goes in before its contents; a component that is no module ends the descent.
    out.push_back(c);
    for (int i = 0; i < m->GetInstCount(); ++i)
        CollectModules(CInstRef(m->GetContents()->GetInst(i)), out);
}

} // namespace

bool CSchematicWnd::EditsRefused() const {
    return m_bReadOnly || SaveRunning();
}

// A progress object on the engine marks the save; without an engine none can run.
bool CSchematicWnd::SaveRunning() const {
    const CSynth* synth = m_modifier.GetSynth();
    return synth && synth->m_pLoadProgress;
}

// True tells the caller to give up the edit, which has then already been reported.
bool CSchematicWnd::RefuseEdit() {
    if (!EditsRefused())
        return false;
    RefusedWhileSaving(m_modifier.GetSynth());
    return true;
}

// A read-only window still lets its components change; only a running save stops them. RefuseEdit
// is then certain to return true, so it serves here to report the refusal.
bool CSchematicWnd::AllowsComponentChange(CInst*) {
    return !SaveRunning() || !RefuseEdit();
}

bool CSchematicWnd::CanEditSchematic() const {
    return m_bSchematicEditable && !EditsRefused() && !m_modifier.GetShownModuleRef().IsProtected();
}

bool CSchematicWnd::CanEditPanel() const {
    return m_bPanelEditable && !EditsRefused() && !m_modifier.GetShownModuleRef().IsProtected();
}

float CSchematicWnd::WorldSizePixels() const {
    return m_modifier.GetZoom() * kWorldCells;
}

void CSchematicWnd::SnapToGrid(POINT& pt) const {
    const float z = m_modifier.GetZoom();
    // Written this way round so that a zoom that is not a number is turned away along with zero,
    // before the divisions below.
    if (!(z > 0.0f))
        return;
    const gfx::PointF o = m_modifier.GetViewOrigin();
    const int cx = int(float(pt.x) + o.X);
    const int cy = int(float(pt.y) + o.Y);
    // Rounds to the nearest grid line in content pixels: at zoom 10, 51 gives int(5.1 + 0.5) = 5
    // and so 50, while 56 gives 60.
    const float sx = z * float(int(float(cx) / z + 0.5f));
    const float sy = z * float(int(float(cy) / z + 0.5f));
    const gfx::PointF client = m_modifier.ContentToClient(gfx::PointF(sx, sy));
    const gfx::PointF worldEdge = m_modifier.ContentToClient(gfx::PointF(WorldSizePixels(), WorldSizePixels()));
    RECT rc{};
    GetClientRect(&rc);
    const LONG maxX = std::min<LONG>(rc.right, LONG(worldEdge.X + 0.5f));
    const LONG maxY = std::min<LONG>(rc.bottom, LONG(worldEdge.Y + 0.5f));
    // The limit is the nearer of the client edge and the world edge, and may lie off the grid.
    // Raising it to at least 0 keeps the clamp's bounds in order when the world's edge is scrolled
    // out to the left or top.
    pt.x = std::clamp<LONG>(LONG(client.X + 0.5f), 0, std::max<LONG>(0, maxX));
    pt.y = std::clamp<LONG>(LONG(client.Y + 0.5f), 0, std::max<LONG>(0, maxY));
}

bool CSchematicWnd::IsScreenPointInWorld(POINT screenPt) const {
    POINT p = screenPt;
    ui::ScreenToClient(this, &p);
    const gfx::PointF c = m_modifier.ClientToContent(p);
    const int x = int(c.X + 0.5f), y = int(c.Y + 0.5f);
    const int w = int(WorldSizePixels());
    return x >= 0 && y >= 0 && x < w && y < w;
}

bool CSchematicWnd::IsOverOtherSchematic(POINT clientPt) const {
    ClientToScreen(&clientPt);
    CWnd* w = ui::WindowFromPoint(clientPt);
    return w && w != this && dynamic_cast<CSchematicWnd*>(w) != nullptr;
}

bool CSchematicWnd::IsOverToolbox(POINT clientPt) const {
    ClientToScreen(&clientPt);
    // The toolbox is known by its interface, so any toolbox window counts, not just the attached
    // one; no window under the point gives false.
    return dynamic_cast<const IToolboxDropSource*>(ui::WindowFromPoint(clientPt)) != nullptr;
}

// The result is relative to the client area of the top-level window; without such a window the
// point stays in screen coordinates.
void CSchematicWnd::ClientToMainFrame(POINT& pt) const {
    ClientToScreen(&pt);
    if (const CWnd* top = ui::TopLevelWindow(this)) {
        POINT origin{0, 0};
        top->ClientToScreen(&origin);
        pt.x -= origin.x;
        pt.y -= origin.y;
    }
}

void CSchematicWnd::ActivateAndFocus() {
    ShowWindow(true);
    SetFocus();
}

void CSchematicWnd::RedrawToolbox() {
    if (!m_pToolbox)
        return;
    RECT rc{};
    m_pToolbox->GetClientRect(&rc);
    m_pToolbox->RepaintRect(rc);
}

// ==== The end of a selection drag ===============================================================

void CSchematicWnd::CommitSelectionMove(int dx, int dy) {
    // Items dragged in from the toolbox were created before the drag, so they are recorded as one
    // drop and the offsets are not used.
    if (m_bDragOut) {
        PerformAction(new ActDropItems(&m_modifier, 0, 0, m_dragItems));
        RedrawToolbox();
        m_bDragOut = 0;
    } else {
        // The selection is first put back by the drag's offset so that the action starts from the
        // old positions: after a drag of 20, it goes back 20 and the action moves it by 20. A drag
        // that ends where it began records nothing.
        m_modifier.OffsetSelection(float(-dx), float(-dy), false);
        if (dx || dy)
            PerformAction(new ActOffsetSelected(&m_modifier, float(dx), float(dy)));
    }
    // Links made during the drag are recorded after the move.
    std::vector<ModifierAction*> pending;
    // The list is emptied first, so that actions added meanwhile do not disturb the loop. Each
    // link is already in place and is undone before it is performed as a recorded action.
    pending.swap(m_pendingActions);
    for (ModifierAction* a : pending) {
        a->Undo();
        PerformAction(a);
    }
}

// ==== Toolbox drops =============================================================================

void CSchematicWnd::SetToolbox(IToolboxDropSource* toolbox) {
    // A toolbox taking over detaches the one before, which then no longer hands items here.
    IToolboxDropSource* previous = m_pToolboxSource;
    // Both fields are cleared before the old toolbox is told, so a call back into this method
    // finds nothing left to detach.
    m_pToolboxSource = nullptr;
    m_pToolbox = nullptr;
    if (previous && previous != toolbox)
        previous->SetSchematicWnd(nullptr);
    m_pToolboxSource = toolbox;
    // Stays null for a toolbox that is not a window; RedrawToolbox then does nothing.
    m_pToolbox = dynamic_cast<CWnd*>(toolbox);
}

bool CSchematicWnd::CanDrop(const CToolboxItem& item) {
    return m_modifier.IsItemPlaceable(item);
}

int CSchematicWnd::GetDropCount(const CToolboxItem& item) {
    return m_modifier.CanPlaceItem(item);
}

// Dropped modules that share an id keep sharing one, but a new one, so they do not join modules
// already in the schematic. Ids 7, 7, 9 and 0 end as one new id for both 7s, the 9 cleared and the
// 0 untouched.
void CSchematicWnd::RenewDroppedSyncIds(CSynth* synth, const std::vector<CInstRef>& dropped) {
    std::vector<CInstRef> modules;
    for (const CInstRef& c : dropped)
        CollectModules(c, modules);
    std::map<WORD, int> count;
    for (const CInstRef& m : modules)
        if (m.GetSyncId())
            ++count[m.GetSyncId()];
    std::map<WORD, WORD> renumbered;
    for (const CInstRef& m : modules) {
        const WORD id = m.GetSyncId();
        if (!id)
            continue;
        if (count[id] < 2) {
            m.ClearSyncId();
            continue;
        }
        // One new id is drawn for each old id, on its first module; the later ones look it up.
        auto it = renumbered.find(id);
        if (it == renumbered.end())
            it = renumbered.emplace(id, synth ? synth->NextSyncId() : WORD(0)).first;
        m.SetSyncId(it->second);
    }
}

static void ApplyDropCaption(CInstRef made) {
    if (made.IsModule() && !made.HasFramedBox())
        made.GetInst()->m_caption = CString();
}

void CSchematicWnd::DropToolboxItems(POINT screenPt, const std::vector<CToolboxItem>& items, int hotX, int hotY) {
    if (items.empty())
        return;
    ActivateAndFocus();
    if (m_ownerNotify)
        m_ownerNotify(0);
    m_modifier.DeselectAll(true);
    RedrawNow();
    const float z = m_modifier.GetZoom();
    const float world = WorldSizePixels();
    POINT p = screenPt;
    ui::ScreenToClient(this, &p);
    gfx::PointF c = m_modifier.ClientToContent(p);
    c.X = std::clamp(c.X, 0.0f, world);
    c.Y = std::clamp(c.Y, 0.0f, world);
    m_dragItems.clear();
    for (const CToolboxItem& item : items) {
        const CInstRef made = m_modifier.CreateInstanceInShownModule(int(c.X + z), int(c.Y), item);
        if (!made.IsValid())
            continue;
        made.SendInitialValuesQuietly();
        ApplyDropCaption(made);
        m_dragItems.push_back(made);
        const float h = made.GetRect(z).Height;
        // The next item goes one grid cell below this one, or back to the top when an item of the
        // same height would not fit: at zoom 10, y 2500 and height 40 give 2550, and 2590 exceeds
        // 2550.
        c.Y += h + z;
        if (c.Y + h > world)
            c.Y = 0.0f;
    }
    // Runs after the loop because ids shared between different items show only in the whole set.
    RenewDroppedSyncIds(m_modifier.GetSynth(), m_dragItems);
    m_modifier.SetSelection(m_dragItems);
    p.x += hotX - LONG(z);
    p.y += hotY;
    // Puts the window in the state of a drag under way. CommitSelectionMove reads m_bDragOut and
    // records the drop at the end of the drag, so nothing is recorded here.
    m_bDragOut = 1;
    m_bLButtonDown = 1;
    m_ptDown = m_ptMouse = p;
    if (m_beginSelectionDrag)
        m_beginSelectionDrag(p);
    else
        BeginSelectionDrag(p);
}

void CSchematicWnd::AddToolboxItems(const std::vector<CToolboxItem>& items) {
    if (items.empty())
        return;
    if (m_ownerNotify)
        m_ownerNotify(0);
    RECT rc{};
    GetClientRect(&rc);
    std::vector<CInstRef> made;
    for (const CToolboxItem& item : items) {
        const CInstRef c = m_modifier.AddAtNextPlace(item, rc);
        if (!c.IsValid())
            continue;
        ApplyDropCaption(c);
        made.push_back(c);
    }
    if (made.empty())
        return;
    // No drag follows, so the drop is recorded at once.
    PerformAction(new ActDropItems(&m_modifier, 0, 0, made));
    RedrawNow();
    RedrawToolbox();
}
