// Left button and moves of the schematic window: in front-panel mode the component under the
// pointer gets the mouse and holds it until the release; in the schematic a press selects or
// starts a rubber band. Hover events, the mouse leaving the window, a lost capture and a lost
// focus end what a component was told.
#include <algorithm>

#include "common/app_options.h"
#include "editor/window/rect_union.h"
#include "editor/window/schematic_wnd.h"
#include "engine/audio_lock.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/mouse_event.h"
#include "platform/ui/keyboard.h"

namespace {

constexpr UINT kShift = 4; // MK_SHIFT

// The last pointer position any window saw; moves to the same pixel are dropped.
POINT g_lastMouse{0, 0};

bool IsOrContains(CInst* c, CInst* held) {
    for (CInst* i = held; i; i = i->GetParent())
        if (i == c)
            return true;
    return false;
}

// ---- Runs UpdateCursor (and UpdateModuleTooltip) when the handler leaves, by whichever return.
struct CCursorAfter {
    CSchematicWnd* wnd;
    UINT flags;
    POINT p;
    bool tooltip;
    ~CCursorAfter() {
        wnd->UpdateCursor(flags, p.x, p.y);
        if (tooltip)
            wnd->UpdateModuleTooltip(p.x, p.y);
    }
};

RECT Normalised(POINT a, POINT b) {
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

RECT Grown(RECT r, LONG by) {
    return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

} // namespace

gfx::PointF CSchematicWnd::ContentPoint(POINT p) const {
    const gfx::PointF c = m_modifier.ClientToContent(p);
    return gfx::PointF(float(int(c.X)), float(int(c.Y)));
}

CInstRef CSchematicWnd::HitAt(gfx::PointF c) const {
    CInstRef hit;
    if (!m_modifier.HitTestInstance(int(c.X), int(c.Y), &hit))
        return CInstRef();
    return hit;
}

BYTE CSchematicWnd::SendMouse(CInstRef ref, int kind, gfx::PointF c) {
    if (!ref.IsValid())
        return 0;
    return ref.SendMouseEvent(kind, c.X, c.Y, m_modifier.GetZoom(), nullptr);
}

POINT CSchematicWnd::ClientPointToScreen(POINT p) {
    ClientToScreen(&p);
    return p;
}

void CSchematicWnd::ComponentRemoved(CInst* component) {
    if (!component)
        return;
    if (m_captureRef.IsValid() && IsOrContains(component, m_captureRef.GetInst())) {
        m_captureRef = CInstRef();
        m_bComponentCapture = 0;
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
    }
    if (m_hoverRef.IsValid() && IsOrContains(component, m_hoverRef.GetInst())) {
        m_hoverRef = CInstRef();
        m_bHover = 0;
    }
    if (m_labelRef.IsValid() && IsOrContains(component, m_labelRef.GetInst()))
        m_labelRef = CInstRef();
    // A menu's component that goes takes its callback with it.
    if (m_pMenuCallbackInst && IsOrContains(component, m_pMenuCallbackInst)) {
        m_pfnMenuCallback = nullptr;
        m_pMenuCallbackInst = nullptr;
    }
}

// ==== Press =====================================================================================

void CSchematicWnd::OnLButtonDown(UINT flags, POINT p) {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || synth->m_bIgnoreEditorInput)
        return;
    if (m_bReplayedClick) {
        m_bReplayedClick = 0;
        return;
    }
    m_bBarCommandRan = 0;
    if (!HasFocus())
        m_bPaintAlways = 1;
    if (m_pfnMenuCallback || m_pMenuCallbackInst) {
        m_pfnMenuCallback = nullptr;
        m_pMenuCallbackInst = nullptr;
        RedrawNow();
    }
    if (m_bContextMenuOpen) {
        m_bContextMenuOpen = 0;
        RedrawNow();
    }
    SetFocus();
    m_bLButtonDown = 1;
    m_ptDown = m_ptMouse = p;
    // ---- The cursor once the press has done its work (schematic_cursor.cpp) ----
    const CCursorAfter cursorAfter{this, flags, p, false};
    // ---- Panning (schematic_wheel.cpp): a press with Space held pans and does nothing else.
    if (ui::GetKeyState(VK_SPACE) < 0) {
        BeginPan(true);
        return;
    }
    // ----

    const gfx::PointF c = ContentPoint(p);
    const float z = m_modifier.GetZoom();
    const bool panel = m_modifier.IsFrontPanelMode();
    const bool editable = m_bSchematicEditable || m_bPanelEditable;
    const CInstRef h = HitAt(c);
    // Link ends, links and their bend points (link_drag.cpp).
    if (!panel && BeginLinkGesture(flags, p, h))
        return;
    // A selected module's panel edited in its box (panel_edit.cpp).
    if (h.IsValid() && !m_bSyncPainter && IsPanelEditHit(h, c)) {
        OnPanelLButtonDown(h, flags, int(p.x), int(p.y));
        return;
    }
    if (!h.IsValid()) {
        // ---- Panning (schematic_wheel.cpp): the pan gesture on empty space.
        if (IsPanGesture(flags)) {
            BeginPan(true);
            return;
        }
        // ----
        if (!panel && editable && !m_bSyncPainter) {
            if (!(flags & kShift) && !m_modifier.GetSelection().empty()) {
                m_modifier.DeselectAll(true);
                RedrawNow();
            }
            BeginRubberBand(p);
        }
        return;
    }

    const bool handled = h.MouseClick(c.X, c.Y, z);
    const bool labelClick =
        h.HitTestCaption(this, c.X, c.Y, z) && (!h.GetName().IsEmpty() || (flags & MK_CONTROL) != 0);
    if (!panel && !handled && !labelClick && editable) {
        if (flags & kShift) {
            m_modifier.SelectAt(int(c.X), int(c.Y), true);
            RedrawNow();
        } else if (!m_modifier.IsSelected(h)) {
            m_modifier.DeselectAll(true);
            m_modifier.Select(h, true);
            RedrawNow();
        }
    }
    // The Synchronise Painter takes plain clicks on modules.
    if (m_bSyncPainter && !(flags & MK_CONTROL) && h.IsModule() && !panel)
        SyncPainterClick();
    // A click on a name label opens the name editor (schematic_labels.cpp).
    if (!m_bSyncPainter && !handled && !panel && labelClick && m_bSchematicEditable) {
        m_labelRef = h;
        BeginLabelEdit();
        return;
    }
    // Editing gestures on a component's body (schematic_drag.cpp).
    if (!panel && !handled && !m_bSyncPainter && CanEditSchematic()) {
        BeginBodyGesture(flags, p, h);
        return;
    }
    if (!panel && !handled && h.IsValid() && SaveRunning()) {
        RefuseEdit();
        return;
    }
    if (m_bSyncPainter || !handled || (panel && !h.IsModule()))
        return;
    CViewLock lock(synth);
    if (!m_bComponentCapture && !synth->m_pMouseCapture) {
        m_captureRef = h;
        m_bComponentCapture = 1;
        SetCapture();
    }
    SendMouse(h, kMouseLeftDown, c);
}

// ==== Moves =====================================================================================

void CSchematicWnd::OnMouseMove(UINT flags, POINT p) {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || synth->m_bIgnoreEditorInput)
        return;
    if (p.x == g_lastMouse.x && p.y == g_lastMouse.y)
        return;
    g_lastMouse = p;

    CViewLock lock(synth);
    m_ptPrevMouse = m_ptMouse;
    m_ptMouse = p;
    const gfx::PointF c = ContentPoint(p);
    const bool panel = m_modifier.IsFrontPanelMode();

    // Hover: kind 3 on every move while nobody holds the mouse; a newly entered component gets
    // one even then.
    if (m_bHover && m_hoverRef.IsValid() && !m_bComponentCapture)
        SendMouse(m_hoverRef, kMouseMove, c);
    const CInstRef hit = HitAt(c);
    if (m_bDraggingSelection || !hit.IsValid()) {
        m_bHover = 0;
        m_hoverRef = CInstRef();
    } else if (hit != m_hoverRef && (!panel || hit.IsModule())) {
        SendMouse(hit, kMouseMove, c);
        m_bHover = 1;
        m_hoverRef = hit;
    }

    if (m_bComponentCapture) {
        SendMouse(m_captureRef, kMouseMoveCaptured, c);
        return;
    }
    if (m_bPanelDrag) {
        OnPanelMouseMove(flags, int(p.x), int(p.y));
        return;
    }
    // ---- The cursor and the module-box tooltip once the move has done its work
    // (schematic_cursor.cpp, schematic_status.cpp) ----
    const CCursorAfter cursorAfter{this, flags, p, true};
    if (MoveEditGesture(flags, p))
        return;
    // ---- Panning (schematic_wheel.cpp).
    const bool bandEmpty =
        m_rcRubberBand.right <= m_rcRubberBand.left || m_rcRubberBand.bottom <= m_rcRubberBand.top;
    if (m_bLButtonDown && m_bPanning && !m_bMakingLink && !m_bDraggingSelection && bandEmpty) {
        MovePan(flags, p);
        return;
    }
    // ----
    if (m_bRubberBand) {
        MoveRubberBand(m_ptPrevMouse, p, (flags & kShift) != 0);
        return;
    }
    HoverActionBar(flags, int(p.x), int(p.y)); // schematic_hover.cpp
    HoverConnector(flags, int(p.x), int(p.y));
    HoverComponent(flags, int(p.x), int(p.y));
    UpdateLabelHover(flags, int(p.x), int(p.y)); // schematic_labels.cpp
    if (!panel && !m_bLButtonDown)
        UpdateLinkHover(p.x, p.y);
    if (!m_bHover && !m_bLButtonDown && CWnd::GetCapture() == this)
        ReleaseCapture();
}

// ==== Release ===================================================================================

void CSchematicWnd::OnLButtonUp(UINT flags, POINT p) {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || synth->m_bIgnoreEditorInput)
        return;
    CViewLock lock(synth);
    bool redraw = true;
    m_ptPrevMouse = m_ptMouse;
    m_ptMouse = p;
    const gfx::PointF c = ContentPoint(p);
    const bool panel = m_modifier.IsFrontPanelMode();
    if (m_bComponentCapture) {
        m_bComponentCapture = 0;
        // Kinds 2 then 1; the capture is given up first so the loss is not taken for a lost drag.
        const CInstRef held = m_captureRef;
        m_captureRef = CInstRef();
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
        SendMouse(held, kMouseLeftUpCaptured, c);
        SendMouse(held, kMouseLeftUp, c);
        redraw = false;
        m_bCaptureClickEnded = 1;
        m_modifier.RebuildQueuedPanels();
    } else if (m_bPanelDrag) {
        OnPanelLButtonUp(flags, int(p.x), int(p.y));
    } else if (ReleaseEditGesture(flags, p, &redraw)) {
    } else if (m_bRubberBand) {
        EndRubberBand((flags & kShift) != 0);
    } else if (m_bPanning) {
        // ---- Panning (schematic_wheel.cpp): the release ends the pan (below) and clicks nothing.
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
        // ----
    } else {
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
        const CInstRef hit = HitAt(c);
        if (hit.IsValid() && hit.MouseClick(c.X, c.Y, m_modifier.GetZoom()))
            SendMouse(hit, kMouseLeftUp, c);
    }
    EndPan(); // schematic_wheel.cpp
    if (m_nHoverBarItem == -1)
        CancelLinkProposals();
    // Drags the release did not reach end here.
    synth->EndDrags();
    if (!panel && redraw)
        RedrawNow();
    m_bLButtonDown = 0;
    m_dragItems.clear();
    // ---- The cursor at the end of every drag (schematic_cursor.cpp) ----
    UpdateCursor(flags, p.x, p.y);
}

// ==== Leaving, losing the capture or the focus =================================================

void CSchematicWnd::OnMouseLeave() {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || !m_bHover || !m_hoverRef.IsValid() || m_bComponentCapture)
        return;
    CViewLock lock(synth);
    const CInstRef hovered = m_hoverRef;
    m_bHover = 0;
    m_hoverRef = CInstRef();
    SendMouse(hovered, kMouseMove, ContentPoint(m_ptMouse));
    // A point no component covers tells it that the mouse has gone.
    SendMouse(hovered, kMouseMove, gfx::PointF(-999.0f, -999.0f));
}

void CSchematicWnd::OnCaptureChanged(CWnd* newCapture) {
    if (!m_bComponentCapture || newCapture == this || HasFocus())
        return;
    CSynth* synth = m_modifier.GetSynth();
    CViewLock lock(synth);
    m_bComponentCapture = 0;
    const CInstRef held = m_captureRef;
    m_captureRef = CInstRef();
    const gfx::PointF c = ContentPoint(m_ptMouse);
    SendMouse(held, kMouseLeftUpCaptured, c);
    SendMouse(held, kMouseLeftUp, c);
}

void CSchematicWnd::OnKillFocus() {
    if (m_bComponentCapture) {
        CViewLock lock(m_modifier.GetSynth());
        m_bComponentCapture = 0;
        const CInstRef held = m_captureRef;
        m_captureRef = CInstRef();
        if (CWnd::GetCapture() == this)
            ReleaseCapture();
        // The capture end first, so the drag path is released as on a lost capture.
        const gfx::PointF c = ContentPoint(m_ptMouse);
        SendMouse(held, kMouseLeftUpCaptured, c);
        SendMouse(held, kMouseLeftUp, c);
    }
    m_bLinkHover = 0;
    m_bLButtonDown = 0;
    m_dragItems.clear();
    if (!m_bRedrawAllPending)
        RedrawAll();
    m_bPaintAlways = 1;
}

// ==== Rubber band ===============================================================================

namespace {

// Modules under the band carry the dragged bit while it runs: they count no sync copies and
// show no sync mark. The bit is saved with a module, so every band end clears it again.
void MarkBandModules(const std::vector<CInstRef>& list, bool on) {
    for (const CInstRef& r : list) {
        if (on)
            r.SetFlag2();
        else
            r.ClearFlag2();
    }
}

} // namespace

void CSchematicWnd::BeginRubberBand(POINT p) {
    (void)p;
    RedrawAll();
    SetCapture();
    m_bRubberBand = 1;
    m_savedSelection = m_modifier.GetSelection();
    m_bComponentCapture = 0;
    m_captureRef = CInstRef();
}

void CSchematicWnd::MoveRubberBand(POINT prev, POINT p, bool keep) {
    const RECT oldBand = Grown(Normalised(m_ptDown, prev), 2);
    const RECT oldArea = GetSelectionArea(true);
    const RECT band = Normalised(m_ptDown, p);
    const gfx::RectF content = m_modifier.ClientRectToContent(band);
    m_rcRubberBand = RECT{LONG(content.X + 0.5f), LONG(content.Y + 0.5f), LONG(content.GetRight() + 0.5f),
                          LONG(content.GetBottom() + 0.5f)};
    // Also the modules the band took at the last move and no longer holds.
    MarkBandModules(m_modifier.GetSelection(), false);
    m_modifier.m_selection = m_savedSelection;
    MarkBandModules(m_savedSelection, false);
    if (GetAppOptions()->m_dragSelectEnclose)
        m_modifier.SelectInRectEnclosed(m_rcRubberBand, keep);
    else
        m_modifier.SelectInRectTouching(m_rcRubberBand, keep);
    MarkBandModules(m_modifier.GetSelection(), true);
    // Only what the band and the selection covered before and cover now is drawn again.
    DrawCachedImage(editor::UnionOf(editor::UnionOf(oldArea, GetSelectionArea(true)),
                                    editor::UnionOf(Grown(band, 2), oldBand)));
}

void CSchematicWnd::EndRubberBand(bool keep) {
    if (CWnd::GetCapture() == this)
        ReleaseCapture();
    MarkBandModules(m_modifier.GetSelection(), false);
    m_modifier.m_selection = m_savedSelection;
    MarkBandModules(m_savedSelection, false);
    if (GetAppOptions()->m_dragSelectEnclose)
        m_modifier.SelectInRectEnclosed(m_rcRubberBand, keep);
    else
        m_modifier.SelectInRectTouching(m_rcRubberBand, keep);
    MarkBandModules(m_modifier.GetSelection(), false);
    m_savedSelection.clear();
    m_rcRubberBand = RECT{};
    m_bRubberBand = 0;
    RedrawNow();
}
