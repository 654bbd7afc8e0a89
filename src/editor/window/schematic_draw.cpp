/*
 * Paints the schematic window in layers: the module's contents first, then the selection, link,
 * band and highlight overlays. The contents come from the pan snapshot, from the picture kept in
 * m_contentBuffer, or straight from m_modifier when there is no picture to copy. Gestures that
 * change only overlays copy the kept picture, so the module is not drawn again for each mouse
 * move. MakePanSnapshot prepares the picture of the whole module, and while that is in use no
 * overlays are drawn.
 */
#include <algorithm>

#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"

void CSchematicWnd::DrawSchematic(gfx::Graphics& g, const RECT* clip) {
    const gfx::PaintScope paint(g);
    const RECT client = ClientRect();
    const gfx::RectF all(0, 0, float(client.right), float(client.bottom));
    const float z = m_modifier.GetZoom();
    CSynth* synth = m_modifier.GetSynth();
    // The view stays locked for the whole paint, so each way out of this method has to unlock it.
    if (synth)
        synth->LockView();

    if (m_bPanSnapshot && m_pPanSnapshot) {
        g.FillRectangle(gfx::SolidBrush(gfx::Color(255, 216, 216, 216)), all);
        const gfx::PointF o = m_modifier.GetViewOrigin();
        // This is the part of the snapshot that the window shows, in content pixels. With an
        // origin of -20, a window 800 wide and a larger snapshot, it runs from 0 to 780 and is
        // drawn at 20; the rest keeps the grey fill.
        const float left = std::max(0.0f, o.X), top = std::max(0.0f, o.Y);
        const float right = std::min(float(m_pPanSnapshot->GetWidth()), o.X + all.Width);
        const float bottom = std::min(float(m_pPanSnapshot->GetHeight()), o.Y + all.Height);
        if (right > left && bottom > top)
            g.DrawImage(*m_pPanSnapshot, gfx::RectF(left - o.X, top - o.Y, right - left, bottom - top),
                        gfx::RectF(left, top, right - left, bottom - top));
        if (synth)
            synth->UnlockView();
        return;
    }

    // A parked selection is left out, since it has gone back to its place in the contents and
    // needs the full path below.
    const bool overlaysOnly = m_bRubberBand || m_bMakingLink || m_bResizing || m_bDraggingLinkPoint ||
                              m_bPanelRubberBand || (m_bDraggingSelection && !m_bDragParked);
    if (overlaysOnly) {
        // A content picture released during the gesture (a scroll, a size change) is made again
        // once; copying a new, empty one would leave the contents out.
        if (!m_contentBuffer.HasPicture() && !m_modifier.IsFrontPanelMode()) {
            m_contentBuffer.SetSize(client.right, client.bottom);
            if (m_contentBuffer.Create())
                m_modifier.DrawModuleView(*m_contentBuffer.GetGraphics(), all, false);
        }
        if (m_contentBuffer.HasPicture())
            m_contentBuffer.BlitRect(g, clip);
        else
            m_modifier.DrawModuleView(g, all, false);
    } else if (m_modifier.IsFrontPanelMode()) {
        m_modifier.DrawModuleView(g, all, false);
    } else {
        // Sized here too: the mode may have changed since the last size change.
        m_contentBuffer.SetSize(client.right, client.bottom);
        bool drawn = false;
        // If the first copy fails, the contents are drawn into the buffer and copied once more.
        // Two failures leave drawn false.
        for (int attempt = 0; attempt < 2 && !(drawn = m_contentBuffer.Blit(g)); ++attempt)
            if (gfx::Graphics* cg = m_contentBuffer.GetGraphics())
                m_modifier.DrawModuleView(*cg, all, false);
        if (!drawn)
            m_modifier.DrawModuleView(g, all, false); // no content picture: straight into g
    }

    // Set only around the overlay drawing and cleared right after it, so that later drawing is not
    // affected.
    if (synth && m_bDraggingSelection)
        synth->m_bSkipPanelDraw = 1;
    // A drag-out parked outside shows nothing of its selection.
    if (!(m_bDraggingSelection && m_bDragParked && m_bDragOut)) {
        if (m_bRubberBand)
            m_modifier.DrawInstances(g, m_savedSelection);
        const bool barPreview =
            !m_rcBarPreview.IsEmptyArea() && m_nHoverBarItem == 3 && !m_modifier.AreAllSelectedModules();
        m_modifier.DrawSelectionOverlay(g, all, !m_bRubberBand, barPreview, !m_bDraggingSelection,
                                        m_bRubberBand);
    }
    if (synth)
        synth->m_bSkipPanelDraw = 0;
    DrawLinkProposals(&g);
    if (m_bLinkHover)
        DrawLinkHover(&g);

    if (!m_rcBarPreview.IsEmptyArea()) {
        editor::CSmoothScope smooth(&g);
        const gfx::SolidBrush fill(gfx::Color(50, 64, 64, 64));
        const gfx::Pen outline(gfx::Color(255, 190, 190, 190), z / 8);
        const gfx::RectF& r = m_rcBarPreview;
        editor::FillRoundRect(&g, &fill, r.X, r.Y, r.Width, r.Height, z / 4);
        editor::DrawRoundRect(&g, &outline, r.X, r.Y, r.Width, r.Height, z / 4);
    }
    if (m_bMakingLink) {
        // From a linked input: that link drawn with its input end at the pointer.
        if (const CLinkRef link = GetDraggedInputLink(); link.IsValid()) {
            const gfx::PointF o = m_modifier.GetViewOrigin();
            // The link takes the pointer in content coordinates, while the dashed line below has
            // both ends in window coordinates.
            link.Draw(g, o.X, o.Y, z, true, m_modifier.ClientToContent(m_ptMouse));
        } else {
            gfx::Pen dashed(gfx::Color(100, 0, 0, 0), z / 4);
            dashed.SetDashStyle(gfx::DashStyle::Dash);
            g.DrawLine(dashed, float(m_linkStart.x), float(m_linkStart.y), float(m_ptMouse.x),
                       float(m_ptMouse.y));
        }
    }
    if (m_bRubberBand || m_bPanelRubberBand) {
        // A band can be dragged in any direction, so a copy is put in order: left 80 and right 30
        // become 30 and 80, with width 50. The member keeps its order for the running drag.
        RECT band = m_rcRubberBand;
        if (band.left > band.right)
            std::swap(band.left, band.right);
        if (band.top > band.bottom)
            std::swap(band.top, band.bottom);
        const gfx::RectF r = m_modifier.ContentRectToClient(gfx::RectF(
            float(band.left), float(band.top), float(band.right - band.left), float(band.bottom - band.top)));
        gfx::Pen pen(gfx::Color(100, 0, 0, 0), 1.3f);
        // Dashes and gaps grow with the zoom, while the pen keeps its width.
        const float pattern[2] = {z / 2, z / 4};
        pen.SetDashPattern(pattern, 2);
        g.DrawRectangle(pen, r);
    }
    if (m_bLabelHover) // schematic_labels.cpp
        DrawLabelHighlight(g, false);
    for (const CHighlightBox& box : m_highlight) // schematic_hover.cpp
        if (box.m_bShown)
            DrawHighlightFrame(&g, box.m_rect);
    if (synth)
        synth->UnlockView();
}

// The old snapshot is deleted first in every case, so calling with false just frees it. At a zoom
// too small for one pixel no snapshot is made, and DrawSchematic then paints in the usual way.
void CSchematicWnd::MakePanSnapshot(bool make) {
    delete m_pPanSnapshot;
    m_pPanSnapshot = nullptr;
    if (!make)
        return;
    const int side = int(257 * m_modifier.GetZoom());
    if (side <= 0)
        return;
    auto* bitmap = new gfx::Bitmap(side, side);
    {
        // The inner block ends the Graphics object before the bitmap is stored for painting.
        gfx::Graphics g(bitmap);
        g.SetSmoothingMode(gfx::SmoothingMode::HighSpeed);
        m_modifier.DrawWholeModule(g, true);
    }
    m_pPanSnapshot = bitmap;
}
