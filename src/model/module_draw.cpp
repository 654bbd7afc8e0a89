// A module drawn as a box in its parent's view (body, panel, caption, badges, connector glyphs)
// and its inside drawn for a view that shows it.
#include <algorithm>
#include <cstdio>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "engine/component_calls.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/module_gui_calls.h"
#include "model/wireless_link.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// One flag shared by every module: SetCaptionsShown changes it and DrawModule reads it, so a
// change lasts for all later draws until it is put back.
bool g_captionsShown = true;

// The four values run alpha, red, green, blue, so the body grey is half transparent and whatever
// lies under a body shows through it.
const gfx::Color kBodyGrey(128, 128, 128, 128);
const gfx::Color kBadgeGrey(255, 96, 96, 96);
constexpr gfx::ARGB kCaptionColour = gfx::Color::MakeARGB(128, 255, 255, 255);

// The purgeable outline's tiles: narrow diagonal stripes.
gfx::LinearGradientBrush PurgeableBrush(float z) {
    // The floor of 2 keeps the gradient's two points apart at small zooms. At z = 16 the period is
    // 4; at z = 4 the quarter would be 1, so 2 is used.
    const float period = std::max(2.0f, z / 4.0f);
    gfx::LinearGradientBrush brush(gfx::PointF(0.0f, 0.0f), gfx::PointF(period, period),
                                   gfx::Color(255, 60, 60, 60), gfx::Color(255, 230, 200, 40));
    // Two blend positions at 0.5 turn the gradient into a hard step: the first half of each tile
    // is dark and the second half yellow, with no shading between them.
    const float factors[] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float positions[] = {0.0f, 0.5f, 0.5f, 1.0f};
    brush.SetBlend(factors, positions, 4);
    return brush;
}

// Two arcs of 110 degrees start half a turn apart, at -20 and 160, which leaves two gaps of 70
// degrees. The short arrows sit on the top edge pointing right and on the bottom edge pointing
// left. With z = 10, left = 0 and bottom = 100 the marked square runs from (5, 85) to (15, 95).
void DrawSyncMark(gfx::Graphics* g, float left, float bottom, float z) {
    // The square of side 2 z on the body's bottom-left corner, shrunk by a quarter of its side.
    const gfx::RectF q(left + 0.5f * z, bottom - 2.0f * z + 0.5f * z, z, z);
    gfx::Pen arcs(gfx::Color(128, 255, 255, 255), 0.18f * z);
    g->DrawArc(arcs, q, -20.0f, 110.0f);
    g->DrawArc(arcs, q, 160.0f, 110.0f);
    gfx::Pen arrows(gfx::Color(128, 255, 255, 255), 0.32f * z);
    arrows.SetEndCap(gfx::LineCap::ArrowAnchor);
    g->DrawLine(arrows, q.GetRight() - 0.32f * z, q.Y, q.GetRight(), q.Y);
    g->DrawLine(arrows, q.X + 0.32f * z, q.GetBottom(), q.X, q.GetBottom());
}

// Takes the body corner in pixels, already scaled by z, unlike DrawClosedBadge and
// DrawPropertiesButton, which take grid units. At z = 16 the badge is 12 by 14 pixels, placed 10
// right of the corner and 6 below it.
void DrawLockBadge(gfx::Graphics* g, float bodyLeft, float bodyTop, float z) {
    const gfx::RectF b(bodyLeft + 0.625f * z, bodyTop + 0.375f * z, 0.75f * z, 0.875f * z);
    const gfx::SolidBrush fill(kBadgeGrey);
    const gfx::RectF body(b.X, b.Y + b.Height / 2.2f, b.Width, 0.6f * b.Height);
    const gfx::SmoothingMode previous = g->GetSmoothingMode();
    // Smoothing is off only for the upright rectangle, which keeps its edges sharp; the previous
    // mode must be back before the curved shackle is drawn.
    g->SetSmoothingMode(gfx::SmoothingMode::None);
    g->FillRectangle(fill, body);
    g->DrawRectangle(gfx::Pen(kBadgeGrey, z / 8.0f), body);
    g->SetSmoothingMode(previous);
    // The arc covers the upper half of this ellipse, so its ends lie at half the ellipse's height.
    // At z = 16 that is about 5.4 pixels below b.Y, where the outline of the lock's body begins.
    const gfx::RectF shackle(b.X + b.Width / 6.0f, b.Y - b.Height / 20.0f, 2.0f / 3.0f * b.Width,
                             (2.0f / 3.0f + 1.0f / 5.0f) * b.Height);
    g->DrawArc(gfx::Pen(kBadgeGrey, 0.19f * z), shackle, 180.0f, 180.0f);
}

// rl and rt are grid units and get scaled here. The bar spans the middle half of the circle, from
// a quarter to three quarters of its width.
void DrawClosedBadge(gfx::Graphics* g, float rl, float rt, float z) {
    const gfx::RectF c(z * (rl + 1.5f), z * (rt + 0.5f), z, z);
    const gfx::Pen pen(kBadgeGrey, 0.15f * z);
    g->DrawEllipse(pen, c);
    const float midY = c.Y + c.Height / 2.0f;
    g->DrawLine(pen, c.X + c.Width / 4.0f, midY, c.X + 3.0f * c.Width / 4.0f, midY);
}

// The button shows one of three marks: a pin when the open panel will stay open, a cross when it
// is open but closes by itself, and a letter P when it is closed.
void DrawPropertiesButton(gfx::Graphics* g, float rl, float rt, float rw, float rh, float z, bool shown,
                          bool pinned) {
    const gfx::RectF button(z * (rl + rw - 2.7f), z * (rt + rh - 1.7f), 1.4f * z, 1.4f * z);
    g->FillEllipse(gfx::SolidBrush(gfx::Color(255, 135, 135, 135)), button);
    // An open panel stays if this module is pinned or if automatic closing is off for the whole
    // application; a closed one never counts as kept.
    const bool keeps = shown && (pinned || !GetAppOptions()->m_autoCloseProperties);
    if (keeps)
        g->DrawEllipse(gfx::Pen(kBadgeGrey, 0.18f * z), button);
    const gfx::Color light(255, 230, 230, 230);
    // The mark's square shares the button's centre, 2 units in from the right edge and 1 unit up
    // from the bottom, so the offsets here and in the button must change together.
    const gfx::RectF s(z * (rl + rw - 2.325f), z * (rt + rh - 1.325f), 0.65f * z, 0.65f * z);
    if (keeps) {
        const gfx::RectF box(s.X - 0.3f * z, s.Y - 0.125f * z, s.Width + 0.6f * z, s.Height + 0.25f * z);
        const float cx = box.X + box.Width / 2.0f;
        g->DrawLine(gfx::Pen(light, z / 8.0f), cx, box.Y + box.Height / 2.0f, cx, box.GetBottom());
        const gfx::SolidBrush head(gfx::Color(255, 210, 210, 210));
        g->FillRectangle(head, cx - 0.15f * box.Width, box.Y, 0.3f * box.Width, 0.5f * box.Height);
        g->FillRectangle(head, cx - 0.2f * box.Width, box.Y, 0.4f * box.Width, 0.15f * box.Height);
        g->FillRectangle(head, cx - 0.2f * box.Width, box.Y + 0.35f * box.Height, 0.4f * box.Width,
                         0.15f * box.Height);
    } else if (shown) {
        const gfx::Pen pen(light, 0.18f * z);
        g->DrawLine(pen, s.X, s.Y, s.GetRight(), s.GetBottom());
        g->DrawLine(pen, s.X, s.GetBottom(), s.GetRight(), s.Y);
    } else {
        const gfx::RectF p(z * (rl + rw - 2.175f), z * (rt + rh - 1.35f), 0.42f * z, 0.75f * z);
        // The stem goes up, the top edge runs to three quarters of the width, and a half circle
        // bulges right and returns at half height. The arc's ellipse is centred at 0.75 of the
        // width, which is why both straight edges end there.
        gfx::GraphicsPath path;
        path.AddLine(p.X, p.GetBottom(), p.X, p.Y);
        path.AddLine(p.X, p.Y, p.X + 0.75f * p.Width, p.Y);
        path.AddArc(p.X + p.Width / 2.0f, p.Y, p.Width / 2.0f, p.Height / 2.0f, -90.0f, 180.0f);
        path.AddLine(p.X + 0.75f * p.Width, p.Y + p.Height / 2.0f, p.X, p.Y + p.Height / 2.0f);
        g->DrawPath(gfx::Pen(light, 0.18f * z), path);
    }
}

} // namespace

// Hands back the old state so that a caller can switch captions for one drawing and then restore
// what it found.
bool CInstCustom::SetCaptionsShown(bool on) {
    const bool previous = g_captionsShown;
    g_captionsShown = on;
    return previous;
}

void CInstCustom::Draw(gfx::Graphics* g, float zoom, int, int) {
    DrawModule(g, zoom, nullptr, nullptr);
}

// Paints from back to front: glyph shadows, body, marks and caption, panel, then badges and
// connector glyphs. Positions and sizes are in grid units and z is the number of pixels per unit.
// With a positionSource only the place comes from that component; size, contents and state are
// still this module's.
void CInstCustom::DrawModule(gfx::Graphics* g, float z, CInst* positionSource, const RECT* clip) {
    if (!g)
        return;
    const bool player = g_isStandaloneExe;
    CSynth* synth = GetSynth();
    const bool single = synth && synth->m_singleRedraw;
    // A Reference shows the module in its own place.
    const float x = float(positionSource ? positionSource->GetX() : m_x);
    const float y = float(positionSource ? positionSource->GetY() : m_y);
    const float W = float(GetBoxWidth()), H = float(GetBoxHeight());
    // The body may start away from the module's own position. With z = 10, x = 4 and a body offset
    // of 1, left is 50.
    const float left = z * (x + float(m_nBodyOffsetX));
    const float top = z * (y + float(m_nBodyOffsetY));
    const float width = z * W, height = z * H;
    const ModuleGuiCalls& calls = GetModuleGuiCalls();

    // ---- Body ----
    if (!player) {
        // Shadows go down before the body so that the body is painted over them, not the other way
        // round.
        for (int i = 0; i < GetOutputCount(); ++i)
            GetOutput(i)->DrawGlyphShadow(g, z, x, y);
        for (int i = 0; i < GetInputCount(); ++i)
            GetInput(i)->DrawGlyphShadow(g, z, x, y);
    }
    const gfx::SolidBrush body(kBodyGrey);
    const bool props = ShowsPropertiesPanel();
    // The body depends on the panel: without a Module GUI it is full and carries input labels,
    // with the properties panel it is full, and with a border it leaves the panel area open.
    // Otherwise at most a dashed outline is drawn.
    if (!m_pGuiStart) {
        FillRoundRect(g, &body, left, top, width, height, z);
        DrawInputLabels(g, left, top, width, z);
    } else if (props) {
        FillRoundRect(g, &body, left, top, width, height, z);
    } else if (ShowsBorder()) {
        if (!player) {
            // The panel area is cut out because the translucent grey would otherwise lie behind
            // the panel. The clip must be restored here, or the panel drawn later would be clipped
            // away too.
            const gfx::GraphicsState state = g->Save();
            g->ExcludeClip(gfx::RectF(z * (x + GetPanelAreaLeft()), z * (y + GetPanelAreaTop()),
                                      z * GetPanelAreaWidth(), z * GetPanelAreaHeight()));
            FillRoundRect(g, &body, left, top, width, height, z);
            g->Restore(state);
        }
    } else if (W > 2.0f) {
        // toInst stays null until the GUI components install their calls, and the outline is then
        // skipped. It also disappears once the Module GUI's first output has a link.
        CInst* gui = calls.toInst ? calls.toInst(m_pGuiStart) : nullptr;
        if (gui && gui->GetOutputCount() > 0 && gui->GetOutput(0)->GetLinkCount() == 0) {
            gfx::Pen dashed(kBodyGrey, z / 8.0f);
            // Dash lengths count in pen widths: at z = 16 the pen is 2 pixels wide, giving dashes
            // of 8 and gaps of 2.
            const float dash[] = {4.0f, 1.0f};
            dashed.SetDashPattern(dash, 2);
            DrawRoundRect(g, &dashed, left, top, width, height, z);
        }
    }
    if (HasLeftOutFlag()) {
        // The stroke is z / 4 wide and centred on its path, so moving the path in by half of that
        // keeps it inside the body's edge. At z = 16 that is a 4 pixel stroke moved in by 2.
        const gfx::Pen purge(PurgeableBrush(z), z / 4.0f);
        DrawRoundRect(g, &purge, left + z / 8.0f, top + z / 8.0f, width - z / 4.0f, height - z / 4.0f, z);
    }
    if (!IsDragged() && m_nSyncId > 0 && IsSynced())
        DrawSyncMark(g, left, top + height, z);
    if (g_captionsShown)
        DrawLabelBox(g, &kCaptionColour, m_caption, z * (x - 1.0f), z * (y - 1.5f), 1.1f * z, int(z * W));

    // ---- Panel ----
    if (m_pGuiStart && calls.drawPanel) {
        const float px = x, py = y;
        const float al = GetPanelAreaLeft(), at = GetPanelAreaTop();
        // Declared outside the clip test because panelClip points at it and must still be valid
        // when drawPanel runs.
        RECT moved{};
        const RECT* panelClip = nullptr;
        if (clip) {
            // Shifts the clip so that the panel's top-left corner becomes its origin. With z = 10,
            // x = 4 and al = 1, dx is -50, and a clip edge at 60 becomes 10.
            const int dx = int(-z * (x + al)), dy = int(-z * (y + at));
            moved = RECT{clip->left + dx, clip->top + dy, clip->right + dx, clip->bottom + dy};
            panelClip = &moved;
        }
        // A drawing through a Reference always asks for the image; the module's own drawing does
        // so except during a single redraw.
        const bool useImage = positionSource ? true : !single;
        calls.drawPanel(m_pGuiStart, px + al, py + at, g, z, positionSource, panelClip, useImage);
    }

    // ---- Badges and glyphs ----
    if (player || single)
        return;
    int ri = 0, rti = 0, rwi = 0, rhi = 0;
    // At scale 1 the rectangle comes back in whole grid units, which the badge helpers multiply by
    // z themselves.
    GetRect(ri, rti, rwi, rhi, 1.0f);
    const float rl = float(ri), rt = float(rti), rw = float(rwi), rh = float(rhi);
    if (!props) {
        bool any = false, receivers = false;
        for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
            CInst* c = m_pContents->GetInst(i);
            // The casts below are valid only after IsWirelessOut has said yes, so the order of
            // these tests matters.
            if (!c || !c->IsWirelessOut() || !static_cast<CWirelessOutBase*>(c)->IsModuleWirelessOut())
                continue;
            any = true;
            // One transmitter with receivers settles how the badge looks, so the search can stop;
            // without one, the whole list is walked.
            if (static_cast<CWirelessOutBase*>(c)->HasReceivers()) {
                receivers = true;
                break;
            }
        }
        if (any) {
            // The properties button takes the bottom-right corner, so the badge moves to the top
            // when there is one. Otherwise it sits 2 units above the bottom: with rh = 6, d is 4.
            const float d = HasPropertiesGui() ? 0.0f : rh - 2.0f;
            DrawTransmitterBadge(g, z * (rl + rw - 3.0f), z * (rt + d), z, receivers);
        }
    }
    if (IsFlag4Set() && synth)
        DrawClosedBadge(g, rl, rt, z);
    if (IsType543())
        DrawLockBadge(g, left, top, z);
    if (HasPropertiesGui())
        DrawPropertiesButton(g, rl, rt, rw, rh, z, props, IsFlag0Set());
    for (int i = 0; i < GetOutputCount(); ++i)
        GetOutput(i)->DrawGlyph(g, z, x, y);
    for (int i = 0; i < GetInputCount(); ++i)
        GetInput(i)->DrawGlyph(g, z, x, y);
}

// ==== The inside ==================================================================================

void CInstCustom::DrawContentsAt(gfx::Graphics* g, float zoom, float originX, float originY,
                                 const CObArray* drawList, const CObArray* skipList, bool linkFilter,
                                 CInst* positionSource, const RECT* clip, bool glyphMode, bool linksOnTop,
                                 bool noLinks) {
    if (!g)
        return;
    CSynth* synth = GetSynth();
    // Written before the view is translated, so this line stays in the top-left corner however far
    // the view is scrolled. The count reads 0 when the engine has not installed refVarCount.
    if (synth && synth->m_pEntryComponent) {
        CInst* entry = synth->m_pEntryComponent;
        auto refVarCount = EngineComponentCalls().refVarCount;
        const int count = refVarCount ? refVarCount(entry) : 0;
        char line[64];
        std::snprintf(line, sizeof line, "base=%d nVars=%d", synth->m_entryVarBase, count);
        const gfx::Font font("Arial Black", 14.0f, gfx::FontStyleRegular, gfx::Unit::Pixel);
        g->DrawString(CString(line), font, gfx::RectF(0.0f, 0.0f, 300.0f, 20.0f), nullptr,
                      gfx::SolidBrush(gfx::Color(255, 0, 0, 255)));
    }
    // A component in the far corner protects the inside: nothing of it is shown. The paint only
    // reads it; the lock bit is saved data and changes through the lock action alone.
    if (!g_isStandaloneExe && !g_isExported && HasCornerComponent())
        return;
    // Must be paired with UnlockView below; an early return added between the two would leave the
    // view locked.
    if (synth)
        synth->LockView();
    // The opposite translation afterwards restores the caller's transform, provided that the
    // contents leave the transform as they found it.
    g->TranslateTransform(-originX, -originY);
    m_pContents->Draw(g, zoom, drawList, skipList, linkFilter, positionSource, clip, glyphMode, linksOnTop,
                      noLinks);
    g->TranslateTransform(originX, originY);
    if (synth)
        synth->UnlockView();
}

// Uses the zoom and origin stored in this module; DrawContentsAt is the form for a caller that
// supplies its own.
void CInstCustom::DrawContents(gfx::Graphics* g, const CObArray* drawList, const CObArray* skipList,
                               bool linkFilter, CInst* positionSource, const RECT* clip, bool glyphMode,
                               bool linksOnTop, bool noLinks) {
    DrawContentsAt(g, m_fZoom, m_ptViewOrigin[0], m_ptViewOrigin[1], drawList, skipList, linkFilter,
                   positionSource, clip, glyphMode, linksOnTop, noLinks);
}

void CInstCustom::DrawAllContents(gfx::Graphics* g) {
    DrawContents(g, nullptr, nullptr, true, nullptr, nullptr, false, GetAppOptions()->m_linksOnTop, false);
}
