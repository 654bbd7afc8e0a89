// Component labels: the outline while the pointer rests on one, and renaming in place. Tab and
// Shift+Tab step on to the next or previous component's label, wrapping at the ends.
#include <algorithm>
#include <cmath>

#include "editor/undo/property_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/draw_helpers.h"
#include "model/inst.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/keyboard.h"

namespace {

bool CtrlHeld() {
    return ui::GetKeyState(VK_CONTROL) < 0;
}

} // namespace

// Keeps m_labelRef and m_bLabelHover in step with the pointer and repaints only the labels
// concerned. Ctrl is taken from the flags or from the keyboard, since a caller may pass flags
// without it.
void CSchematicWnd::UpdateLabelHover(UINT flags, int x, int y) {
    if (m_modifier.IsFrontPanelMode())
        return;
    const gfx::PointF c = m_modifier.ClientToContent(POINT{x, y});
    const float z = m_modifier.GetZoom();
    const CInstRef r = HitAt(c);
    const bool ctrl = (flags & MK_CONTROL) != 0 || CtrlHeld();
    // A component without a name has no label to see, so its caption area reacts only while Ctrl
    // is held.
    const bool hit = r.IsValid() && r.HitTestCaption(this, c.X, c.Y, z) && (!r.GetName().IsEmpty() || ctrl);
    // The action bar and a framed connector come first: while one of them is under the pointer, no
    // label is outlined.
    if (hit && m_nHoverBarItem == -1 && !m_highlight[0].m_bShown) {
        if (!m_bLabelHover) {
            m_labelRef = r;
            m_bLabelHover = 1;
            InvalidateLabel();
        } else if (m_labelRef == r) {
            InvalidateLabel();
        } else {
            // Going straight from one label to another takes two repaints. The old label is
            // painted with the flag off, which removes its outline, and m_labelRef may change only
            // after that, because InvalidateLabel works on the label it names.
            m_bLabelHover = 0;
            InvalidateLabel();
            m_bLabelHover = 1;
            m_labelRef = r;
            InvalidateLabel();
        }
    } else if (m_bLabelHover) {
        // The flag goes off, but m_labelRef stays, as InvalidateLabel still needs it to find the
        // area.
        m_bLabelHover = 0;
        InvalidateLabel();
    }
}

void CSchematicWnd::InvalidateLabel() {
    if (!m_labelRef.IsValid())
        return;
    const float z = m_modifier.GetZoom();
    gfx::RectF r = m_modifier.ContentRectToClient(m_labelRef.GetCaptionRect(this, z));
    // The outline is centred on the caption's edge, so part of it lies outside. At zoom 8 the pen
    // is 1.2 pixels wide and reaches 0.6 beyond the edge, well inside the 8 pixels added here.
    r.Inflate(z, z);
    const RECT area{LONG(std::lround(r.X)), LONG(std::lround(r.Y)), LONG(std::lround(r.GetRight())),
                    LONG(std::lround(r.GetBottom()))};
    DrawCachedImage(area);
}

// Draws one of three looks: a solid white ground while editing, an outline alone around a name, or
// a faint fill with an outline where the name is empty and Ctrl is held. An empty name without
// Ctrl draws nothing.
void CSchematicWnd::DrawLabelHighlight(gfx::Graphics& g, bool editing) {
    if (!m_labelRef.IsValid())
        return;
    const float z = m_modifier.GetZoom();
    editor::CSmoothScope smooth(&g);
    const gfx::RectF r = m_modifier.ContentRectToClient(m_labelRef.GetCaptionRect(this, z));
    const float radius = 0.2f * r.Height;
    const gfx::Pen outline(gfx::Color(64, 64, 64, 64), z * 1.2f / 8.0f);
    if (editing) {
        const gfx::SolidBrush white(gfx::Color(255, 255, 255, 255));
        editor::FillRoundRect(&g, &white, r.X, r.Y, r.Width, r.Height, radius);
    } else if (!m_labelRef.GetName().IsEmpty()) {
        editor::DrawRoundRect(&g, &outline, r.X, r.Y, r.Width, r.Height, radius);
    } else if (CtrlHeld()) {
        const gfx::SolidBrush veil(gfx::Color(32, 255, 255, 255));
        editor::FillRoundRect(&g, &veil, r.X, r.Y, r.Width, r.Height, radius);
        editor::DrawRoundRect(&g, &outline, r.X, r.Y, r.Width, r.Height, radius);
    }
}

// The caption gives the box its place and width, while the height comes from measured text, so it
// fits one line in the label's size at the current zoom.
RECT CSchematicWnd::GetLabelEditRect() const {
    if (!m_labelRef.IsValid())
        return RECT{};
    const float z = m_modifier.GetZoom();
    gfx::RectF r = m_modifier.ContentRectToClient(m_labelRef.GetCaptionRect(const_cast<CSchematicWnd*>(this), z));
    // A bitmap of one pixel is enough, because it serves only to get a Graphics for measuring.
    gfx::Bitmap scratch(1, 1);
    gfx::Graphics g(&scratch);
    gfx::RectF measured;
    editor::MeasureTextRect(&measured, &g, "Dummy", "Arial", z * 1.1f, 0, 1000.0f);
    // Moves the top down by 3/14 of the caption height: a caption 14 pixels high starts its box 3
    // pixels lower.
    r.Y += r.Height * 0.3f / 1.4f;
    r.Height = measured.Height;
    RECT box{LONG(std::lround(r.X)), LONG(std::lround(r.Y)), LONG(std::lround(r.GetRight())),
             LONG(std::lround(r.GetBottom()))};
    // Small corrections that depend on the zoom. At zoom 8 the left edge moves right by 2, the
    // right edge stays (+2 - 2) and the bottom drops by 1. At zoom 16 the left moves by 3, the
    // right ends 2 further in (+3 - 5) and the bottom stays (+1 - 1).
    const int shift = int(z / 8.0f) + 1;
    box.left += shift;
    box.right += shift;
    box.right -= int(z / 3.0f);
    box.bottom += std::max(1, int(8.0f / z)) - int(z / 9.0f);
    return box;
}

void CSchematicWnd::BeginLabelEdit() {
    if (m_labelEdit.HasWindow() || !m_labelRef.IsValid())
        return;
    const RECT box = GetLabelEditRect();
    m_bLabelHover = 1;
    // A white ground under the box, drawn once into the window's picture.
    if (gfx::Graphics* g = m_backBuffer.GetGraphics()) {
        DrawLabelHighlight(*g, true);
        RepaintRect(ClientRect());
    }
    if (!m_labelEdit.Create(this, box))
        return;
    // The box starts with the caption as shown, all of it selected, so typing replaces it.
    m_labelEdit.SetWindowText(m_labelRef.GetDisplayCaption());
    m_labelEdit.SetFocus();
    m_labelEdit.SetSel(0, -1);
}

// Takes the text of a finished edit. For a Tab the edit box must already be gone, since
// BeginLabelEdit does nothing while it has a window.
void CSchematicWnd::EndLabelEdit(CString text, bool byTab, bool byClick) {
    const CInstRef kept = m_labelRef;
    // Unchanged text performs no action. The comparison uses the display caption because that is
    // what the box was filled with.
    if (kept.IsValid() && text != kept.GetDisplayCaption())
        PerformAction(new ActRenameComponent(&m_modifier, kept, text));
    // Tab keeps the reference, because the next or previous label is looked up from it.
    m_labelRef = byTab ? kept : CInstRef();
    if (byTab) {
        m_bComponentCapture = 0;
        m_captureRef = CInstRef();
        if (ui::GetKeyState(VK_SHIFT) < 0)
            EditPreviousLabel();
        else
            EditNextLabel();
    } else if (byClick) {
        m_bComponentCapture = 0;
        m_captureRef = CInstRef();
        m_bLabelHover = 0;
        RedrawNow();
        // The click that ended the edit is played again for the window. The move comes first so
        // that the hover state fits the point before the press is handled, and the button flag is
        // cleared afterwards so that the press doesn't count as held.
        const POINT p = CursorClientPoint();
        OnMouseMove(0, p);
        OnLButtonDown(0, p);
        m_bLButtonDown = 0;
    } else {
        RedrawNow();
    }
}

void CSchematicWnd::EditNextLabel() {
    if (CInstRef next = m_modifier.GetNextComponent(m_labelRef); next.IsValid())
        m_labelRef = next;
    // The redraw has to come before BeginLabelEdit, which paints its white ground into the back
    // buffer. When there is no next component, the same label is opened again.
    RedrawNow();
    BeginLabelEdit();
}

void CSchematicWnd::EditPreviousLabel() {
    if (CInstRef previous = m_modifier.GetPreviousComponent(m_labelRef); previous.IsValid())
        m_labelRef = previous;
    RedrawNow();
    BeginLabelEdit();
}
