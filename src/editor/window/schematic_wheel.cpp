// Wheel zoom, double-click and panning of the schematic window.
#include <algorithm>
#include <cmath>

#include "common/build_mode.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/mouse_event.h"

namespace {

constexpr float kWorldCells = 255.0f;
// The wheel's logarithmic scale: positions over the slider's range, and one notch.
constexpr double kWheelPositions = 200.0;
constexpr double kWheelNotch = 5.0;
// Up to this zoom a pan moves a picture of the whole module instead of drawing it again.
constexpr float kPanSnapshotMaxZoom = 20.0f;

int RoundHalfUp(double v) {
    return int(v + 0.5);
}

} // namespace

// ==== Wheel =====================================================================================

float CSchematicWnd::WheelZoomStep(float zoom, short delta) {
    if (delta == 0 || !(zoom > 0.0f))
        return zoom;
    const double z = zoom;
    double p = kWheelPositions * std::log(1.0 + 99.0 * z / kWheelPositions) / std::log(100.0);
    p += delta > 0 ? kWheelNotch : -kWheelNotch;
    const double next = kWheelPositions * (std::pow(100.0, p / kWheelPositions) - 1.0) / 99.0;
    // Whole zooms as the model stores them; at low zooms the scale alone would round back to
    // the same zoom, so a notch moves at least one step.
    const int now = RoundHalfUp(z);
    int stepped = RoundHalfUp(next);
    if (delta > 0 && stepped <= now)
        stepped = now + 1;
    else if (delta < 0 && stepped >= now)
        stepped = now - 1;
    return std::clamp(float(stepped), kMinZoom, kMaxZoom);
}

bool CSchematicWnd::OnMouseWheel(UINT flags, short delta, POINT screenPt) {
    if (g_isExported)
        return false;
    if (!m_modifier.GetSynth() || !(CanEditSchematic() || CanEditPanel()))
        return false;
    if (m_bDraggingSelection || m_bResizing || m_bMakingLink || m_bRubberBand || m_bPanning ||
        m_bDraggingLinkPoint)
        return false;
    const RECT client = ClientRect();
    POINT corner{0, 0};
    ClientToScreen(&corner);
    const POINT m{screenPt.x - corner.x, screenPt.y - corner.y};
    if (m.x < client.left || m.y < client.top || m.x >= client.right || m.y >= client.bottom)
        return false;
    const float z = m_modifier.GetZoom();
    const float next = WheelZoomStep(z, delta);
    if (next == z)
        return false; // no notch, or the zoom is at its bound

    // The content point under the pointer, at the new zoom, comes to the window's centre.
    const double cx = double(client.right) / 2, cy = double(client.bottom) / 2;
    const gfx::PointF o = m_modifier.GetViewOrigin();
    const double centreX = cx + o.X, centreY = cy + o.Y;
    const int mx = RoundHalfUp(double(next) * (centreX + (m.x - cx)) / double(z));
    const int my = RoundHalfUp(double(next) * (centreY + (m.y - cy)) / double(z));
    const double ox = std::max(double(o.X) + mx - centreX, 0.0);
    const double oy = std::max(double(o.Y) + my - centreY, 0.0);
    m_modifier.SetZoomAndOrigin(float(ox), float(oy), next);

    for (CHighlightBox& box : m_highlight)
        box.Hide(true);
    OnMouseMove(flags, m);
    RedrawNow();
    return true;
}

// ==== Double-click ==============================================================================

void CSchematicWnd::OnLButtonDblClk(UINT flags, POINT point) {
    ReturnFocusIfAsked();
    if (m_bBarCommandRan) {
        // The second click of a double-click on an action-bar item.
        m_bBarCommandRan = 0;
        return;
    }
    if (m_nHoverBarItem != -1 || m_bMakingLink)
        return;
    const bool editable = CanEditSchematic() || CanEditPanel();
    bool handled = m_bLinkHover != 0;
    if (!handled) {
        const gfx::PointF c = ContentPoint(point);
        const float z = m_modifier.GetZoom();
        const CInstRef h = HitAt(c);
        if (h.IsValid()) {
            const bool panelItem = h.IsModule() && m_modifier.IsSelected(h) && !h.IsEditPanelOff() &&
                                   !m_bSyncPainter && !m_bDraggingLinkPoint &&
                                   !h.HitTestResizeHandle(c.X, c.Y, z) && CanEditSchematic() &&
                                   h.HitTestGui(c.X, c.Y, z);
            if (panelItem) {
                OnPanelDoubleClick(h, flags, point.x, point.y); // panel_edit.cpp
                handled = true;
            } else if (!m_bSyncPainter && h.MouseClick(c.X, c.Y, z)) {
                m_captureRef = h;
                m_bComponentCapture = 1;
                SetCapture();
                SendMouse(h, kMouseLeftDown, c);
                SendMouse(h, kMouseLeftDouble, c);
                handled = true;
            } else if (editable || m_bSyncPainter) {
                const int pin = h.GetPinAt(int(c.X), int(c.Y), z);
                const bool onLinkedInput = pin >= 0 && h.IsInputPin(pin) && h.InputHasLinks(pin);
                const bool ctrl = (flags & MK_CONTROL) != 0;
                if (!onLinkedInput && h.IsModule()) {
                    if (!m_bSyncPainter && ctrl) {
                        if (h.IsGuiStartProperties())
                            m_modifier.CloseSelectedProperties();
                    } else if (!m_bSyncPainter || ctrl) {
                        if (m_modifier.IsSelected(h))
                            EnterSelectedModule();
                    }
                }
                handled = true;
            }
        }
    }
    if (!handled && editable && !GoToParentModule()) {
        // The top module is shown: the double-click acts as two presses.
        OnLButtonDown(flags, point);
        OnLButtonDown(flags, point);
    }
}

// ==== Panning ===================================================================================

void CSchematicWnd::BeginPan(bool captureFirst) {
    if (!(CanEditSchematic() || CanEditPanel()))
        return;
    if (captureFirst)
        SetCapture();
    m_bPanning = 1;
    if (!m_bPanSnapshot && m_modifier.GetZoom() <= kPanSnapshotMaxZoom) {
        m_panStartOrigin = m_modifier.GetViewOrigin();
        MakePanSnapshot(true);
        // Without a picture the pan draws the view itself.
        m_bPanSnapshot = m_pPanSnapshot ? 1 : 0;
    }
}

void CSchematicWnd::MovePan(UINT flags, POINT p) {
    SetCapture();
    m_bRubberBand = 0;
    UpdateCursor(flags, p.x, p.y); // schematic_cursor.cpp
    const RECT client = ClientRect();
    const float world = WorldSizePixels();
    float dx = float(m_ptDown.x - p.x), dy = float(m_ptDown.y - p.y);
    if (float(client.right) > world)
        dx = 0;
    if (float(client.bottom) > world)
        dy = 0;
    m_modifier.ScrollBy(dx, dy);
    m_ptDown = p;
    for (CHighlightBox& box : m_highlight)
        box.Hide(false);
    RedrawNow();
    m_modifier.RefreshNavigator(false);
}

void CSchematicWnd::EndPan() {
    // The snapshot goes whatever the zoom is now: a zoom changed during the pan must not leave
    // the picture on screen.
    if (m_bPanSnapshot) {
        m_bPanSnapshot = 0;
        MakePanSnapshot(false);
    }
    if (m_bPanning) {
        m_bPanning = 0;
        m_modifier.SetViewOrigin(m_modifier.GetViewOrigin());
        RedrawNow();
    }
}

// ==== Zoom about the centre =====================================================================

void CSchematicWnd::SetZoomKeepCentre(float oldZoom, float newZoom) {
    if (!m_modifier.GetSynth())
        return;
    const RECT client = ClientRect();
    const float cx = float(client.right) / 2, cy = float(client.bottom) / 2;
    const gfx::PointF o = m_modifier.GetViewOrigin();
    gfx::PointF origin = o;
    if (!m_modifier.GetSelection().empty()) {
        // The selection's area is measured at the model's zoom.
        const float now = m_modifier.GetZoom();
        const float scale = now > 0.0f ? newZoom / now : 1.0f;
        const gfx::RectF area = m_modifier.GetSelectionArea(true);
        origin = gfx::PointF((area.X + area.Width / 2) * scale - cx, (area.Y + area.Height / 2) * scale - cy);
    } else if (oldZoom > 0.0f) {
        origin = gfx::PointF((cx + o.X) * (newZoom / oldZoom) - cx, (cy + o.Y) * (newZoom / oldZoom) - cy);
    }
    const int world = RoundHalfUp(double(kWorldCells) * newZoom);
    if (world < client.right)
        origin.X = 0;
    if (world < client.bottom)
        origin.Y = 0;
    origin.X = std::max(origin.X, 0.0f);
    origin.Y = std::max(origin.Y, 0.0f);
    m_modifier.SetViewOrigin(origin);
    RedrawNow();
}
