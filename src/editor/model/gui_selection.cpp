/*
 * Holds the state behind in-place panel editing: it gathers a module's GUI objects and wireless
 * sub-panels, finds what lies under a point or in a rubber band, and moves, resizes or restacks
 * it. Rebuild fills the item and group lists and carries over what survives of the selection. Hit
 * tests turn content pixels into panel pixels and then walk the lists from the back, so later
 * entries win. A drag needs SetDragOrigin first, because SnapDelta measures from that point; the
 * pixel delta is divided by the zoom just before it reaches the components.
 */
#include "editor/model/gui_selection.h"

#include <algorithm>
#include <cmath>

#include "components/gui/gui_object.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/wnd.h"

namespace gui_rects {

gfx::RectF Union(const gfx::RectF& a, const gfx::RectF& b) {
    // Lets GetSelectionBounds start from a default rectangle without dragging the result towards
    // (0, 0).
    if (a.IsEmptyArea())
        return b;
    if (b.IsEmptyArea())
        return a;
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    const float r = std::max(a.GetRight(), b.GetRight()), bt = std::max(a.GetBottom(), b.GetBottom());
    return gfx::RectF(l, t, r - l, bt - t);
}

bool Overlap(const gfx::RectF& a, const gfx::RectF& b) {
    // A rectangle of zero width inside another still passes these tests, so callers check
    // IsEmptyArea themselves.
    return a.X < b.GetRight() && b.X < a.GetRight() && a.Y < b.GetBottom() && b.Y < a.GetBottom();
}

} // namespace gui_rects

namespace {

using gui_rects::Overlap;
using gui_rects::Union;

// In pixels and not scaled, so the band around the panel is equally easy to hit at every zoom.
constexpr float kEdgeBand = 3.0f;
// Rubber bands no wider or no higher than this select nothing, which covers a press without a
// drag.
constexpr float kEmptyRubber = 1.2e-7f;

gfx::RectF Scaled(const gfx::RectF& r, float zoom) {
    return gfx::RectF(r.X * zoom, r.Y * zoom, r.Width * zoom, r.Height * zoom);
}

bool Encloses(const gfx::RectF& outer, const gfx::RectF& inner) {
    // Edges may coincide: a band drawn exactly along an item's border encloses it.
    return outer.X <= inner.X && outer.Y <= inner.Y && inner.GetRight() <= outer.GetRight() &&
           inner.GetBottom() <= outer.GetBottom();
}

float HalfUp(float v) {
    // Halves go up on both sides of zero, 2.5 to 3 and -2.5 to -2, unlike std::round in SnapDelta.
    // Shifting a value by whole pixels therefore shifts its rounded result by the same amount.
    return std::floor(v + 0.5f);
}

} // namespace

// ==== GuiItem ===================================================================================

gfx::RectF GuiItem::GetArea() const {
    return m_pObject ? m_pObject->GetAreaRect() : gfx::RectF();
}

gfx::RectF GuiItem::GetRect(float zoom) const {
    return Scaled(GetArea(), zoom);
}

bool GuiItem::HitTest(float x, float y, float zoom) const {
    const gfx::RectF r = GetRect(zoom);
    return !r.IsEmptyArea() && r.Contains(x, y);
}

void GuiItem::MoveBy(float dx, float dy, float zoom) const {
    // The component moves, not this item, hence const. Components work in grid units: 15 pixels at
    // zoom 10 are 1.5 units.
    if (m_pObject && zoom > 0)
        m_pObject->MovePosition(dx / zoom, dy / zoom);
}

void GuiItem::Resize(float width, float height, float zoom) const {
    if (!m_pObject || !(zoom > 0))
        return;
    const float w = width / zoom, h = height / zoom;
    // A size too small in either direction is dropped as a whole, not clamped: 25 by 8 pixels at
    // zoom 10 would be 2.5 by 0.8 units, so the width stays unchanged too.
    if (w >= 1.0f && h >= 1.0f)
        m_pObject->ResizeArea(w, h);
}

CString GuiItem::GetModuleName() const {
    CInstCustom* module = m_pObject ? m_pObject->GetParent() : nullptr;
    return module ? module->m_caption : CString();
}

CInstRef GuiItem::GetRef() const {
    return CInstRef(m_pObject);
}

// ==== GuiGroup ==================================================================================

std::vector<gfx::RectF> GuiGroup::GetAreas() const {
    std::vector<gfx::RectF> areas;
    if (m_pReceiver)
        m_pReceiver->GetSourceAreas(areas);
    return areas;
}

gfx::RectF GuiGroup::GetBounds() const {
    return m_pReceiver ? m_pReceiver->GetSourceBounds() : gfx::RectF();
}

bool GuiGroup::HasSeveralAreas() const {
    return GetAreas().size() > 1;
}

bool GuiGroup::HitTest(float x, float y, float zoom) const {
    // Tests the separate areas and not their bounds, so a click in the gap between two objects
    // misses the group.
    for (const gfx::RectF& a : GetAreas()) {
        const gfx::RectF r = Scaled(a, zoom);
        if (!r.IsEmptyArea() && r.Contains(x, y))
            return true;
    }
    return false;
}

bool GuiGroup::IsBefore(const GuiGroup& other) const {
    const gfx::RectF a = GetBounds(), b = other.GetBounds();
    // A strict order, usable for sorting: two groups with the same corner are not before each
    // other.
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
}

bool GuiGroup::Contains(const GuiItem& item) const {
    return m_pReceiver && item.m_pObject && m_pReceiver->IsFedBy(item.m_pObject);
}

int GuiGroup::GetPosition() const {
    if (!IsValid())
        return -1;
    const auto& list = m_pTransmitter->ReceiverList();
    const auto it = std::find(list.begin(), list.end(), static_cast<CWirelessInBase*>(m_pReceiver));
    // A receiver absent from the transmitter's list falls back on its own stored order.
    return it == list.end() ? int(m_pReceiver->m_order) : int(it - list.begin());
}

int GuiGroup::GetLastPosition() const {
    // The floor of 0 keeps the range in MoveTo valid, because std::clamp must not get an upper
    // bound below the lower one.
    return IsValid() ? std::max(0, m_pTransmitter->GetReceiverCount() - 1) : 0;
}

void GuiGroup::MoveTo(int position) const {
    if (IsValid())
        m_pTransmitter->MoveReceiver(m_pReceiver, short(std::clamp(position, 0, GetLastPosition())));
}

bool GuiGroup::CanBringForward() const {
    // Forward means towards the end of the receiver list, so the last receiver has nowhere left to
    // go.
    return IsValid() && !m_pTransmitter->IsLastReceiver(m_pReceiver);
}

bool GuiGroup::CanSendBackward() const {
    return IsValid() && !m_pTransmitter->IsFirstReceiver(m_pReceiver);
}

// ==== CGuiSelection: content ====================================================================

CGuiSelection::CGuiSelection(CInstRef module) {
    Rebuild(module);
}

void CGuiSelection::Rebuild(CInstRef module) {
    CInstCustom* m = module.GetModule();
    // Leaves before anything is cleared, so a null or non-module reference keeps the previous
    // content.
    if (!m)
        return;
    m_items.clear();
    m_groups.clear();
    CPtrArray objects;
    m->CollectPanelGuiInsts(&objects);
    // The array stores untyped pointers that are read back as CInst first and only then cast down,
    // so that the compiler can adjust the address for the base class. The second cast is unchecked
    // and relies on the module collecting GUI objects alone.
    for (int i = 0; i < objects.GetSize(); ++i)
        if (auto* c = static_cast<CInst*>(objects.GetAt(i)))
            m_items.emplace_back(static_cast<CInstGuiObject*>(c));

    CPtrArray receivers;
    CInst* transmitter = nullptr;
    m->GetPanelWirelessReceivers(&receivers, &transmitter);
    auto* out = dynamic_cast<CInstWirelessOut*>(transmitter);
    // Receivers of another type are dropped. If the transmitter is of another type, out is null:
    // the groups can still be hit and outlined, but IsValid fails and they cannot be restacked.
    for (int i = 0; i < receivers.GetSize(); ++i)
        if (auto* in = dynamic_cast<CInstWirelessIn*>(static_cast<CInst*>(receivers.GetAt(i))))
            m_groups.emplace_back(in, out);
    // The clicked group survives only if the same receiver and transmitter pair is in the new
    // list.
    if (!(m_clickedGroup.m_pReceiver &&
          std::find(m_groups.begin(), m_groups.end(), m_clickedGroup) != m_groups.end()))
        m_clickedGroup = GuiGroup();

    // Has to come before m_module is overwritten. The old items are only compared by pointer,
    // since their components may be gone by now; survivors keep their order.
    if (module == m_module) {
        const std::vector<GuiItem> old = m_selection;
        m_selection.clear();
        for (const GuiItem& item : old)
            if (std::find(m_items.begin(), m_items.end(), item) != m_items.end())
                m_selection.push_back(item);
    } else {
        m_selection.clear();
    }
    m_module = module;
}

void CGuiSelection::Reset() {
    m_module = CInstRef();
    m_items.clear();
    m_selection.clear();
    m_groups.clear();
    m_clickedGroup = GuiGroup();
    m_ptDragOrigin = gfx::PointF();
}

// ==== Conversions ===============================================================================

gfx::PointF CGuiSelection::PanelOrigin(float zoom, bool whole) const {
    if (!m_module.IsModule())
        return {};
    const gfx::RectF box = m_module.GetRect(zoom);
    const gfx::RectF panel = m_module.GetPanelRect(zoom);
    // When whole is set only the box corner is rounded, before the offsets are added. With the box
    // at 10.5, zoom 8 and the panel at 3, the result is 11 + 16 + 3 = 30 instead of 29.5.
    const float bx = whole ? HalfUp(box.X) : box.X;
    const float by = whole ? HalfUp(box.Y) : box.Y;
    return gfx::PointF(bx + 2.0f * zoom + panel.X, by + panel.Y);
}

gfx::RectF CGuiSelection::PanelArea(float zoom) const {
    const gfx::RectF panel = m_module.GetPanelRect(zoom);
    return gfx::RectF(0.0f, 0.0f, panel.Width, panel.Height);
}

void CGuiSelection::ContentToPanel(int& x, int& y, float zoom) const {
    // Uses the same rounded origin as PanelToContent, so converting a point there and back returns
    // it unchanged.
    const gfx::PointF o = PanelOrigin(zoom, true);
    x -= int(HalfUp(o.X));
    y -= int(HalfUp(o.Y));
}

void CGuiSelection::PanelToContent(int& x, int& y, float zoom) const {
    const gfx::PointF o = PanelOrigin(zoom, true);
    x += int(HalfUp(o.X));
    y += int(HalfUp(o.Y));
}

void CGuiSelection::ContentToPanelF(gfx::PointF& p, float zoom) const {
    // Keeps fractions, because rubber band rectangles are not tied to whole pixels.
    const gfx::PointF o = PanelOrigin(zoom, false);
    p.X -= o.X;
    p.Y -= o.Y;
}

// ==== Hit tests =================================================================================

bool CGuiSelection::HitTest(int x, int y, GuiItem& out, float zoom, const GuiItem* after) const {
    ContentToPanel(x, y, zoom);
    const float px = float(x), py = float(y);
    const int n = int(m_items.size());
    int start = n - 1;
    // Looks below the given item first; if nothing is hit there, the full scan further down starts
    // again from the top. With A, B and C stacked in list order, after B comes A and after A comes
    // C. A lone item is found again itself.
    if (after) {
        const auto it = std::find(m_items.begin(), m_items.end(), *after);
        if (it != m_items.end()) {
            for (int i = int(it - m_items.begin()) - 1; i >= 0; --i)
                if (m_items[size_t(i)].HitTest(px, py, zoom)) {
                    out = m_items[size_t(i)];
                    return true;
                }
        }
    }
    for (int i = start; i >= 0; --i)
        if (m_items[size_t(i)].HitTest(px, py, zoom)) {
            out = m_items[size_t(i)];
            return true;
        }
    return false;
}

bool CGuiSelection::IsItemAt(int x, int y, float zoom) const {
    GuiItem ignored;
    return HitTest(x, y, ignored, zoom);
}

bool CGuiSelection::HitTestGroup(int x, int y, GuiGroup& out, float zoom) const {
    ContentToPanel(x, y, zoom);
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it)
        if (it->HitTest(float(x), float(y), zoom)) {
            out = *it;
            return true;
        }
    return false;
}

bool CGuiSelection::ReadoutHit(int x, int y, float zoom, gfx::Graphics* /*g*/) const {
    ContentToPanel(x, y, zoom);
    // The readout has a fixed size in grid units, so no text has to be measured and the graphics
    // argument goes unused.
    const gfx::RectF r = GetReadoutRect(zoom);
    return !r.IsEmptyArea() && r.Contains(float(x), float(y));
}

bool CGuiSelection::ResizeGripHit(int x, int y, float zoom) const {
    ContentToPanel(x, y, zoom);
    const gfx::RectF r = GetResizeGripRect(zoom);
    return !r.IsEmptyArea() && r.Contains(float(x), float(y));
}

int CGuiSelection::PanelEdgeAt(int x, int y, float zoom) const {
    if (!m_module.IsModule())
        return -1;
    ContentToPanel(x, y, zoom);
    const float px = float(x), py = float(y);
    gfx::RectF grown = PanelArea(zoom);
    const gfx::RectF panel = grown;
    grown.Inflate(kEdgeBand, kEdgeBand);
    if (!grown.Contains(px, py))
        return -1;
    // Horizontal edges come first so that they win a tie.
    const float distance[4] = {std::fabs(py - panel.Y), std::fabs(py - panel.GetBottom()),
                               std::fabs(px - panel.X), std::fabs(px - panel.GetRight())};
    // Matches the order of the distances: top, bottom, left, right. On a panel of 100 by 50, the
    // point (-1, 1) is 1 pixel from both top and left, and the strict comparison keeps the top,
    // side 1.
    const int side[4] = {1, 3, 0, 2};
    int best = -1;
    // Starting at the band width means that a point deep inside the panel, though within the grown
    // rectangle, yields -1.
    float bestDistance = kEdgeBand;
    for (int i = 0; i < 4; ++i)
        if (distance[i] < bestDistance) {
            bestDistance = distance[i];
            best = side[i];
        }
    return best;
}

bool CGuiSelection::IsNearPanel(int x, int y, float zoom) const {
    if (!m_module.IsModule())
        return false;
    ContentToPanel(x, y, zoom);
    gfx::RectF grown = PanelArea(zoom);
    grown.Inflate(kEdgeBand, kEdgeBand);
    return grown.Contains(float(x), float(y));
}

// ==== Selection =================================================================================

bool CGuiSelection::IsSelected(const GuiItem& item) const {
    return std::find(m_selection.begin(), m_selection.end(), item) != m_selection.end();
}

void CGuiSelection::Select(const GuiItem& item, bool add) {
    // One function both adds and removes. Adding checks for the item first, so the selection holds
    // no duplicates, and new items go to the end, which sets the order of names in the readout.
    const auto it = std::find(m_selection.begin(), m_selection.end(), item);
    if (add && it == m_selection.end())
        m_selection.push_back(item);
    else if (!add && it != m_selection.end())
        m_selection.erase(it);
}

void CGuiSelection::ToggleSelected(const GuiItem& item) {
    Select(item, !IsSelected(item));
}

void CGuiSelection::ClearSelection() {
    m_selection.clear();
}

void CGuiSelection::SelectAll() {
    for (const GuiItem& item : m_items)
        Select(item, true);
}

void CGuiSelection::SetSelection(const std::vector<GuiItem>& items, bool keep) {
    if (!keep)
        ClearSelection();
    // Toggling means that with keep set, items already selected drop out. An item listed twice
    // cancels itself, and the list passed in must not be m_selection, which changes during the
    // loop.
    for (const GuiItem& item : items)
        ToggleSelected(item);
}

bool CGuiSelection::MouseDownSelect(UINT flags, int x, int y, float zoom) {
    GuiItem hit;
    if (!HitTest(x, y, hit, zoom))
        return false;
    const bool alt = ui::GetKeyState(VK_MENU) < 0;
    // The hit is the topmost item, while the selected one may lie beneath it. With B selected in a
    // stack A, B, C, the hit C is replaced by B, and the search below then finds A.
    if (alt && !(flags & MK_SHIFT) && !IsSelected(hit)) {
        // The cycle goes on below the selected item under the point, not from the top again.
        int px = x, py = y;
        ContentToPanel(px, py, zoom);
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (IsSelected(*it) && it->HitTest(float(px), float(py), zoom)) {
                hit = *it;
                break;
            }
    }
    if (flags & MK_SHIFT) {
        ToggleSelected(hit);
    } else if (IsSelected(hit)) {
        // Without Alt, a press on a selected item changes nothing, so a multiple selection stays
        // whole.
        GuiItem below;
        if (alt && HitTest(x, y, below, zoom, &hit)) {
            ClearSelection();
            Select(below, true);
        }
    } else {
        ClearSelection();
        Select(hit, true);
    }
    return true;
}

bool CGuiSelection::SelectForContext(UINT /*flags*/, int x, int y, float zoom) {
    GuiItem hit;
    if (!HitTest(x, y, hit, zoom)) {
        // A miss clears the selection here, whereas MouseDownSelect leaves it alone.
        ClearSelection();
        return false;
    }
    if (!IsSelected(hit)) {
        ClearSelection();
        Select(hit, true);
    }
    return true;
}

bool CGuiSelection::SelectGroupAt(int x, int y, float zoom) {
    GuiGroup hit;
    if (!HitTestGroup(x, y, hit, zoom)) {
        // A miss forgets the clicked group, which disables the forward and backward moves, but
        // keeps the selected items.
        m_clickedGroup = GuiGroup();
        return false;
    }
    m_clickedGroup = hit;
    ClearSelection();
    for (const GuiItem& item : m_items)
        if (hit.Contains(item))
            Select(item, true);
    return true;
}

std::vector<GuiItem> CGuiSelection::GetItemsInRect(const gfx::RectF& rect, float zoom, bool enclosed) const {
    std::vector<GuiItem> found;
    // Also turns away negative sizes, so a band dragged up or left has to be normalised by the
    // caller.
    if (!(rect.Width > kEmptyRubber) || !(rect.Height > kEmptyRubber))
        return found;
    for (const GuiItem& item : m_items) {
        const gfx::RectF r = item.GetRect(zoom);
        if (r.IsEmptyArea())
            continue;
        if (enclosed ? Encloses(rect, r) : Overlap(rect, r))
            found.push_back(item);
    }
    return found;
}

void CGuiSelection::RubberBandSelect(const gfx::RectF& rect, float zoom, bool keep) {
    gfx::PointF p(rect.X, rect.Y);
    ContentToPanelF(p, zoom);
    // Only the corner is converted: content and panel pixels have the same scale, so width and
    // height carry over.
    SetSelection(GetItemsInRect(gfx::RectF(p.X, p.Y, rect.Width, rect.Height), zoom, true), keep);
}

void CGuiSelection::RubberBandSelectTouching(const gfx::RectF& rect, float zoom, bool keep) {
    gfx::PointF p(rect.X, rect.Y);
    ContentToPanelF(p, zoom);
    SetSelection(GetItemsInRect(gfx::RectF(p.X, p.Y, rect.Width, rect.Height), zoom, false), keep);
}

gfx::RectF CGuiSelection::GetSelectionBounds(float zoom) const {
    gfx::RectF bounds;
    for (const GuiItem& item : m_selection)
        bounds = Union(bounds, item.GetRect(zoom));
    return bounds;
}

CInstRef CGuiSelection::GetSingleSelectedComponent() const {
    if (m_selection.size() != 1 || !m_selection.front().m_pObject)
        return CInstRef();
    CInst* c = m_selection.front().m_pObject;
    CSynth* synth = c->GetSynth();
    CInst* walk = c;
    // Climbs to the top and checks at each level that the parent still contains the child. A
    // component that was taken out may still name its old parent, so the parent pointer alone
    // proves nothing.
    while (CInstCustom* parent = walk->GetParent()) {
        if (!parent->GetContents() || !parent->GetContents()->Contains(walk))
            return CInstRef();
        walk = parent;
    }
    if (!synth || walk != synth->m_pRootModule)
        return CInstRef();
    return CInstRef(c);
}

// ==== Editing ===================================================================================

void CGuiSelection::SetDragOrigin(float zoom) {
    // Taken once before the drag moves anything; the origin is the top left corner of the whole
    // selection in panel pixels.
    const gfx::RectF b = GetSelectionBounds(zoom);
    m_ptDragOrigin = gfx::PointF(b.X, b.Y);
}

void CGuiSelection::SnapDelta(float& dx, float& dy, float step, bool snap, bool clampAtZero) const {
    const gfx::PointF o = m_ptDragOrigin;
    if (snap && step > 0) {
        // Rounds the movement and the origin separately to whole steps, then takes off the origin.
        // With step 10, origin 13 and dx 9 this gives 10 + 10 - 13 = 7, so the selection lands on
        // 20.
        dx = step * std::round(dx / step) + step * std::round(o.X / step) - o.X;
        dy = step * std::round(dy / step) + step * std::round(o.Y / step) - o.Y;
    }
    // Runs after snapping, so the final position is what gets limited: origin 5 with dx -12
    // becomes -5 and stops at the edge.
    if (clampAtZero) {
        if (o.X + dx < 0)
            dx = -o.X;
        if (o.Y + dy < 0)
            dy = -o.Y;
    }
}

void CGuiSelection::MoveSelectionBy(float dx, float dy, float zoom) {
    MoveItemsBy(m_selection, dx, dy, zoom);
}

void CGuiSelection::MoveItemsBy(const std::vector<GuiItem>& items, float dx, float dy, float zoom) {
    // The same delta for each item keeps their distances from one another.
    for (const GuiItem& item : items)
        item.MoveBy(dx, dy, zoom);
}

void CGuiSelection::ResizeSingle(float width, float height, float zoom) {
    if (m_selection.size() == 1)
        m_selection.front().Resize(width, height, zoom);
}

POINT CGuiSelection::SelectionTopLeft(float zoom, float xOffset, float yOffset) const {
    const gfx::RectF b = GetSelectionBounds(zoom);
    // The offsets come off before rounding. With nothing selected the bounds start at (0, 0), so
    // the result is the panel's corner less the offsets.
    int x = int(HalfUp(b.X - xOffset));
    int y = int(HalfUp(b.Y - yOffset));
    PanelToContent(x, y, zoom);
    return POINT{x, y};
}

bool CGuiSelection::CanBringGroupForward() const {
    return m_clickedGroup.CanBringForward();
}

bool CGuiSelection::CanSendGroupBackward() const {
    return m_clickedGroup.CanSendBackward();
}

void CGuiSelection::MoveGroup(const GuiGroup& group, int position) {
    // Restacks the transmitter's list only; m_groups keeps the order of the last Rebuild.
    group.MoveTo(position);
}
