// Editing a module's front panel in place: the panel's GUI objects, which of them are selected,
// the sub-panels that reach the panel through wireless links, and the geometry the window's panel
// gestures ask for. Items and groups borrow component pointers from the module tree: after a
// structure change the owner rebuilds before using them. GUI thread only.
#pragma once
#include <vector>

#include "model/inst_ref.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/gfx/types.h"

class CInstGuiObject;
class CInstWirelessIn;
class CInstWirelessOut;
namespace gfx {
class Graphics;
}

// One GUI object on the panel. Its area is in grid units; its pixel rectangle at zoom z is the
// area times z, in panel pixels. Without a component every rectangle is empty.
struct GuiItem {
    GuiItem() = default;
    explicit GuiItem(CInstGuiObject* object) : m_pObject(object) {}

    bool IsValid() const { return m_pObject != nullptr; }
    // Items are equal when they name the same component.
    bool operator==(const GuiItem& other) const { return m_pObject == other.m_pObject; }
    bool operator!=(const GuiItem& other) const { return m_pObject != other.m_pObject; }

    gfx::RectF GetArea() const;
    gfx::RectF GetRect(float zoom) const;
    // (x, y) panel pixels; left and top edges inclusive.
    bool HitTest(float x, float y, float zoom) const;
    // dx, dy pixels at the zoom.
    void MoveBy(float dx, float dy, float zoom) const;
    // Pixels at the zoom; nothing unless both come to at least one grid unit.
    void Resize(float width, float height, float zoom) const;
    // The caption of the module holding the component; empty without one.
    CString GetModuleName() const;
    CInstRef GetRef() const;
    void DrawOutline(gfx::Graphics* g, float zoom, bool selected, bool singleSelection) const;

    CInstGuiObject* m_pObject = nullptr;
};

// A sub-panel: a Wireless Input that brings a sub-module's panel onto this one, and the Wireless
// Output in whose receiver list it stands. Its areas are those of the GUI objects it feeds.
struct GuiGroup {
    GuiGroup() = default;
    GuiGroup(CInstWirelessIn* receiver, CInstWirelessOut* transmitter)
        : m_pReceiver(receiver), m_pTransmitter(transmitter) {}

    // Both ends set.
    bool IsValid() const { return m_pReceiver && m_pTransmitter; }
    bool operator==(const GuiGroup& other) const {
        return m_pReceiver == other.m_pReceiver && m_pTransmitter == other.m_pTransmitter;
    }

    // Grid units, one per GUI object the receiver feeds.
    std::vector<gfx::RectF> GetAreas() const;
    // Union of the areas, grid units; empty when none.
    gfx::RectF GetBounds() const;
    bool HasSeveralAreas() const;
    // (x, y) panel pixels.
    bool HitTest(float x, float y, float zoom) const;
    // Bounds further left, or at the same x higher up.
    bool IsBefore(const GuiGroup& other) const;
    bool Contains(const GuiItem& item) const;
    // Stacking: the receiver's place in the transmitter's list.
    int GetPosition() const;
    int GetLastPosition() const;
    void MoveTo(int position) const;
    bool CanBringForward() const;
    bool CanSendBackward() const;
    void DrawOutline(gfx::Graphics* g, float zoom) const;

    CInstWirelessIn* m_pReceiver = nullptr;
    CInstWirelessOut* m_pTransmitter = nullptr;
};

class CGuiSelection {
public:
    CGuiSelection() = default;
    explicit CGuiSelection(CInstRef module);

    // ---- Content --------------------------------------------------------------------------
    // Nothing for a null or non-module reference. The same module keeps the surviving selection.
    void Rebuild(CInstRef module);
    // Forgets the module, the items, the groups and the selection.
    void Reset();
    const std::vector<GuiItem>& GetItems() const { return m_items; }
    const std::vector<GuiItem>& GetSelection() const { return m_selection; }
    const std::vector<GuiGroup>& GetGroups() const { return m_groups; }
    CInstRef GetModule() const { return m_module; }

    // ---- Conversions between content pixels and panel pixels --------------------------------
    void ContentToPanel(int& x, int& y, float zoom) const;
    void PanelToContent(int& x, int& y, float zoom) const;
    void ContentToPanelF(gfx::PointF& p, float zoom) const;

    // ---- Hit tests: content pixels ------------------------------------------------------------
    // With after: the items below it first, then from the top again (the Alt cycle).
    bool HitTest(int x, int y, GuiItem& out, float zoom, const GuiItem* after = nullptr) const;
    bool IsItemAt(int x, int y, float zoom) const;
    bool HitTestGroup(int x, int y, GuiGroup& out, float zoom) const;
    bool ReadoutHit(int x, int y, float zoom, gfx::Graphics* g) const;
    bool ResizeGripHit(int x, int y, float zoom) const;
    // 0 left, 1 top, 2 right, 3 bottom, -1 none.
    int PanelEdgeAt(int x, int y, float zoom) const;
    bool IsNearPanel(int x, int y, float zoom) const;

    // ---- Selection ------------------------------------------------------------------------
    bool IsSelected(const GuiItem& item) const;
    void Select(const GuiItem& item, bool add);
    void ToggleSelected(const GuiItem& item);
    void ClearSelection();
    void SelectAll();
    int GetSelectionCount() const { return int(m_selection.size()); }
    void SetSelection(const std::vector<GuiItem>& items, bool keep);
    // flags: MK_SHIFT toggles; Alt (key state) cycles through stacked items. True on a hit.
    bool MouseDownSelect(UINT flags, int x, int y, float zoom);
    bool SelectForContext(UINT flags, int x, int y, float zoom);
    bool SelectGroupAt(int x, int y, float zoom);
    // rect in content pixels.
    void RubberBandSelect(const gfx::RectF& rect, float zoom, bool keep);
    void RubberBandSelectTouching(const gfx::RectF& rect, float zoom, bool keep);
    // rect in panel pixels; list order.
    std::vector<GuiItem> GetItemsInRect(const gfx::RectF& rect, float zoom, bool enclosed) const;
    // Panel pixels; empty when nothing is selected.
    gfx::RectF GetSelectionBounds(float zoom) const;
    // The one selected component while it still hangs under the engine's root module.
    CInstRef GetSingleSelectedComponent() const;

    // ---- Editing --------------------------------------------------------------------------
    void SetDragOrigin(float zoom);
    // Rounding half away from zero, relative to m_ptDragOrigin.
    void SnapDelta(float& dx, float& dy, float step, bool snap, bool clampAtZero) const;
    // dx, dy pixels at the zoom.
    void MoveSelectionBy(float dx, float dy, float zoom);
    static void MoveItemsBy(const std::vector<GuiItem>& items, float dx, float dy, float zoom);
    // Pixels at the zoom; only with exactly one item selected and both at least one grid unit.
    void ResizeSingle(float width, float height, float zoom);
    POINT SelectionTopLeft(float zoom, float xOffset, float yOffset) const;
    bool CanBringGroupForward() const;
    bool CanSendGroupBackward() const;
    static void MoveGroup(const GuiGroup& group, int position);
    const GuiGroup& GetClickedGroup() const { return m_clickedGroup; }

    // ---- Overlay (gui_overlay.cpp) --------------------------------------------------------
    // Translates to the panel, draws and restores transform and clip. viewX, viewY: the view
    // origin in content pixels.
    void DrawOverlay(gfx::Graphics* g, float zoom, float viewX, float viewY) const;
    // Panel pixels; empty when nothing is selected.
    gfx::RectF GetReadoutRect(float zoom) const;
    gfx::RectF GetResizeGripRect(float zoom) const;
    CString GetReadoutText(float zoom) const;
    // Client pixels the window repaints after the selection changed or moved.
    RECT GetInvalidRect(float zoom, float viewX, float viewY) const;

    gfx::PointF m_ptDragOrigin;
    CInstRef m_module;
    std::vector<GuiItem> m_items;
    std::vector<GuiItem> m_selection;
    std::vector<GuiGroup> m_groups;
    GuiGroup m_clickedGroup;

private:
    // Panel top-left in content pixels; the box corner rounded half up when whole.
    gfx::PointF PanelOrigin(float zoom, bool whole) const;
    gfx::RectF PanelArea(float zoom) const;
};

// Rectangle helpers of the panel model and its overlay.
namespace gui_rects {
// An empty side gives the other.
gfx::RectF Union(const gfx::RectF& a, const gfx::RectF& b);
// Open rectangles: shared edges do not count.
bool Overlap(const gfx::RectF& a, const gfx::RectF& b);
} // namespace gui_rects
