/*
 * Keeps a list of visited modules, the index of the current one and the index of the first one
 * shown, and draws them as a row of thumbnails. Changes to that state normally finish with Redraw,
 * which paints the panes into m_pStrip, copies that to m_pBuffer and adds the view rectangle
 * there; OnPaint then puts m_pBuffer on the screen. As m_pStrip never holds the view rectangle, a
 * view drag can restore from it without drawing the modules again. OnSize makes both bitmaps and
 * the pane sizes, so nothing is drawn before it has run.
 */
#include "editor/controls/navigator.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

#include "editor/model/schematic_modifier.h"
#include "editor/window/toolbox_drop.h"
#include "model/draw_helpers.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "platform/gfx/graphics.h"

namespace {

const gfx::Color kStripBack(204, 204, 204);

// The right and bottom edges are outside, so two rectangles that share an edge never both claim a
// point.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The system's dark 3-D shadow colour.
gfx::Color EndLineColour() {
    const QColor c = QGuiApplication::palette().color(QPalette::Shadow);
    return gfx::Color(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

// An arrow head pointing left or right, 10 x 11.
void DrawArrow(gfx::Graphics& g, float x, float y, bool right) {
    // Both heads are 5 wide and 9 high within the 10 x 11 cell, the left one pointing at x + 2 and
    // the right one at x + 8.
    const gfx::PointF left[3] = {{x + 7, y + 1}, {x + 2, y + 5.5f}, {x + 7, y + 10}};
    const gfx::PointF rightPts[3] = {{x + 3, y + 1}, {x + 8, y + 5.5f}, {x + 3, y + 10}};
    g.FillPolygon(gfx::SolidBrush(gfx::Color(110, 110, 110)), right ? rightPts : left, 3);
}

} // namespace

CNavigator::CNavigator() = default;

CNavigator::~CNavigator() {
    // Must come first: it needs m_pModel to end a pan that is still running.
    EndViewDrag();
    // The model's link is cleared only if it still points here, since another navigator may have
    // taken the place. m_pModel is a plain pointer, so the model must still exist at this point or
    // have been detached with SetModel(nullptr).
    if (m_pModel && m_pModel->m_pNavigator == this)
        m_pModel->m_pNavigator = nullptr;
}

RECT CNavigator::ClientRect() const {
    RECT r{};
    GetClientRect(&r);
    return r;
}

// ---- History -------------------------------------------------------------------------------------

void CNavigator::SetModel(CSchematicModifier* model) {
    if (model == m_pModel)
        return;
    if (m_pModel && m_pModel->m_pNavigator == this)
        m_pModel->SetNavigator(nullptr);
    // Stored before SetNavigator, so that a call back from there already finds the new model.
    m_pModel = model;
    if (model) {
        model->SetNavigator(this);
    } else {
        // Without a model the history goes too; OnSize replaces both bitmaps with blank ones, and
        // SetHistory resets the two indices.
        m_modules.clear();
        const RECT r = ClientRect();
        OnSize(0, r.right, r.bottom);
        SetHistory(m_modules, 0);
    }
    OnStripScrolled(0, 0);
    Redraw(false);
}

void CNavigator::SetHistory(const std::vector<CInstRef>& history, int current) {
    // SetModel and OnSize pass m_modules itself to have the layout worked out again; then there is
    // nothing to copy.
    if (&history != &m_modules)
        m_modules = history;
    m_nCurrent = std::max(current, 0);
    m_nFirst = 0;
    // The last visible pane is usually cut off by the window edge, so the current entry is placed
    // at the latest in the one before it. With 4 panes and current 5, m_nFirst becomes 5 - 4 + 2 =
    // 3 and the entry sits in the third pane.
    if (m_nCurrent >= m_nVisiblePanes - 1)
        m_nFirst = std::max(m_nCurrent - m_nVisiblePanes + 2, 0);
    OnStripScrolled(0, 0);
    Redraw(false);
}

void CNavigator::Push(CInstRef module, bool redraw) {
    if (m_modules.empty()) {
        m_modules.push_back(module);
    } else {
        // Entries after the current one survive when the pushed module is the one that already
        // follows. A different module drops them all: with A B C D and B current, pushing C keeps
        // D, while pushing X leaves A B X.
        if (m_nCurrent + 1 >= int(m_modules.size())) {
            m_modules.push_back(module);
        } else if (m_modules[size_t(m_nCurrent + 1)] != module) {
            m_modules.erase(m_modules.begin() + m_nCurrent + 1, m_modules.end());
            m_modules.push_back(module);
        }
        ++m_nCurrent;
    }
    if (redraw) {
        // True when the new entry landed in the last, usually cut-off pane; one slide brings it
        // fully into view. With redraw off, neither m_nFirst nor the bitmaps change, and the
        // caller has to see to a later redraw.
        if (m_nVisiblePanes == m_nCurrent - m_nFirst + 1)
            Slide(true);
        OnStripScrolled(0, 0);
        Redraw(false);
    }
}

// Changes only the strip's own state and never tells the model to show the entry; Forward does
// that itself. The result is false for an index out of range and also when the index was current
// already.
bool CNavigator::GoTo(int index, bool animate) {
    const int count = int(m_modules.size());
    if (count == 0 || index < 0 || index >= count)
        return false;
    const bool changed = index != m_nCurrent;
    const int from = m_nCurrent;
    m_nCurrent = index;
    if (!animate) {
        // Without animation the strip is not scrolled to the entry or redrawn; m_nFirst is only
        // kept within the list.
        if (m_nFirst > count - 1)
            m_nFirst = count - 1;
        return changed;
    }
    const bool oneStep = std::abs(index - from) == 1;
    // Scrolls until the entry is left of the last visible pane. Only a move to a neighbouring
    // entry slides; longer jumps step m_nFirst directly. The limit of count - 1 keeps at least one
    // entry on the strip.
    while (m_nVisiblePanes > 0 && m_nCurrent - m_nFirst >= m_nVisiblePanes - 1 && m_nFirst < count - 1) {
        if (oneStep)
            Slide(true);
        else
            ++m_nFirst;
    }
    // Ends safely within the list, because m_nCurrent is at least 0, so m_nFirst is above 0
    // whenever Slide(false) is called here.
    while (m_nCurrent < m_nFirst) {
        if (oneStep)
            Slide(false);
        else
            --m_nFirst;
    }
    OnStripScrolled(0, 0);
    Redraw(false);
    return changed;
}

void CNavigator::Back(bool animate) {
    // The entries ahead stay in the list, which is what lets Forward return to them. At the first
    // entry the index stays 0.
    m_nCurrent = std::max(0, m_nCurrent - 1);
    if (!animate)
        return;
    if (m_nCurrent < m_nFirst)
        Slide(false);
    OnStripScrolled(0, 0);
    Redraw(false);
}

bool CNavigator::Forward() {
    // GoTo rejects the index past the last entry, so the model is asked to show something only
    // after a real move.
    if (!GoTo(m_nCurrent + 1, true))
        return false;
    if (m_pModel)
        m_pModel->ShowHistoryEntry(unsigned(m_nCurrent));
    return true;
}

void CNavigator::TruncateAfter(int index) {
    const int count = int(m_modules.size());
    // The entry at index is removed as well: with 5 entries and index 2, entries 0 and 1 remain.
    // An index of 0 or less changes nothing, so the list is never emptied here.
    if (index <= 0 || index >= count)
        return;
    m_modules.erase(m_modules.begin() + index, m_modules.end());
    const int last = int(m_modules.size()) - 1;
    // Both indices may have pointed into the removed part and are pulled back to the last
    // remaining entry.
    m_nCurrent = std::min(m_nCurrent, last);
    m_nFirst = std::min(m_nFirst, last);
    OnStripScrolled(0, 0);
    Redraw(false);
}

CInstRef CNavigator::GetCurrent() const {
    // An empty history gives an empty reference, which callers must expect.
    if (m_modules.empty() || m_nCurrent >= int(m_modules.size()))
        return CInstRef();
    return m_modules[size_t(m_nCurrent)];
}

// ---- Geometry ------------------------------------------------------------------------------------

gfx::SizeF CNavigator::ModuleBounds(CInstRef module) {
    // GetBounds fills both values. A reference without a custom module leaves them 0, and the
    // minimum of 55 x 39 applies.
    int right = 0, bottom = 0;
    if (CInstCustom* m = module.GetModule())
        m->GetContents()->GetBounds(right, bottom);
    return gfx::SizeF(float(std::max(right + 5, 55)), float(std::max(bottom + 5, 39)));
}

float CNavigator::ThumbnailScale(CInstRef module) const {
    const gfx::SizeF b = ModuleBounds(module);
    // The smaller ratio makes the whole module fit: a 120 x 100 pane and bounds of 55 x 39 give
    // min(2.18, 2.56) = 2.18. The lower limit keeps the scale above zero for a pane without size,
    // as OnMouseMove divides by it.
    return std::max(std::min(float(m_nPaneWidth) / b.Width, float(m_nPaneHeight) / b.Height), 0.00001f);
}

int CNavigator::VisibleCount() const {
    // Counts the cut-off pane at the right edge too, and gives 0 if m_nFirst lies beyond the list.
    return std::max(0, std::min(int(m_modules.size()) - m_nFirst, m_nVisiblePanes));
}

RECT CNavigator::PaneRect(int index) const {
    // An entry before m_nFirst gets a negative left edge, so the result is not always on screen.
    const int x = (index - m_nFirst) * m_nPaneWidth;
    return RECT{x, 0, x + m_nPaneWidth, m_nPaneHeight};
}

gfx::RectF CNavigator::ViewRect() const {
    if (!m_pModel || m_modules.empty())
        return {};
    // The visible area is in the units of ModuleBounds and is scaled like the thumbnail, then
    // shifted to the current pane. It is not cut to the pane and can reach past its edges.
    const gfx::RectF area = m_pModel->GetVisibleArea();
    const float s = ThumbnailScale(GetCurrent());
    const float x = float((m_nCurrent - m_nFirst) * m_nPaneWidth);
    return gfx::RectF(x + area.X * s, area.Y * s, area.Width * s, area.Height * s);
}

CString CNavigator::EmptyText() const {
    if (m_modules.size() != 1)
        return CString();
    // A single entry without a custom module counts as empty, just like a module with no
    // instances.
    CInstCustom* m = m_modules[0].GetModule();
    if (m && m->GetInstCount() > 0)
        return CString();
    // Panes too small for the short text show none; the long text needs a width of at least 110.
    if (m_nPaneHeight <= 11 || m_nPaneWidth <= 54)
        return CString();
    return CString(m_nPaneWidth > 109 ? "<empty schematic>" : "<empty>");
}

RECT CNavigator::LeftArrowRect() const {
    // Has to match the circle that DrawPanes paints, since mouse hits are tested against this
    // rectangle.
    return RECT{-2, m_nPaneHeight - 19, 17, m_nPaneHeight};
}

RECT CNavigator::RightArrowRect() const {
    const RECT r = ClientRect();
    return RECT{r.right - 20, m_nPaneHeight - 19, r.right - 1, m_nPaneHeight};
}

// ---- Drawing -------------------------------------------------------------------------------------

void CNavigator::DrawPane(gfx::Graphics& g, int index, int x) {
    // The index is not checked here, so callers must pass one inside m_modules. x is the pane's
    // left edge in the target bitmap, which during a slide differs from PaneRect.
    const CInstRef module = m_modules[size_t(index)];
    const bool selected = index == m_nCurrent;
    const float w = float(m_nPaneWidth), h = float(m_nPaneHeight), fx = float(x);
    g.FillRectangle(gfx::SolidBrush(selected ? gfx::Color(230, 230, 230) : gfx::Color(211, 211, 211)), fx, 0, w, h);

    const float s = ThumbnailScale(module);
    {
        editor::CSmoothScope smooth(&g);
        // The contents.
        if (CInstCustom* m = module.GetModule()) {
            // The shift to the pane's left edge is undone before the caption is drawn, because
            // everything after it adds fx itself.
            const gfx::GraphicsState state = g.Save();
            g.TranslateTransform(fx, 0);
            m->DrawContentsAt(&g, s, 0, 0, nullptr, nullptr, false, nullptr, nullptr, false, false, false);
            g.Restore(state);
        }

        // The tab with the caption.
        const float size = std::min(h * 0.07f, 11.0f);
        CString label = module.IsValid() ? module.GetInst()->m_caption : CString();
        // Only a synth instance without a parent is labelled "Top" when it has no caption.
        if (label.IsEmpty() && module.IsValid() && module.GetInst()->GetSynth() && !module.GetParent().IsValid())
            label = "Top";
        if (label.IsEmpty())
            label = "Test";
        gfx::RectF text;
        editor::MeasureTextRect(&text, &g, label, "Arial", size, gfx::FontStyleRegular, 1000);
        gfx::RectF tab(fx, h - text.Height, text.Width + w * 0.02f + 1, text.Height);
        // Moves the tab clear of the frame drawn along the selected pane's edge.
        if (selected)
            tab = gfx::RectF(tab.X + 2, tab.Y - 2, tab.Width, tab.Height);
        // Equals the height of the body, so the quarter circle centred on its lower right corner
        // rounds the tab's right side from top to bottom.
        const float r = text.Height + 3;
        const gfx::RectF body(tab.X, tab.Y - 3, tab.Width, tab.Height + 3);
        const gfx::LinearGradientBrush fill(body, gfx::Color(216, 216, 216), gfx::Color(232, 232, 232), 270.0f);
        g.FillRectangle(fill, body);
        g.FillPie(fill, body.GetRight() - r, body.Y, 2 * r, 2 * r, -90, 90);
        const gfx::Pen edge(gfx::Color(190, 190, 190));
        g.DrawLine(edge, body.X, body.Y, body.GetRight(), body.Y);
        g.DrawArc(edge, body.GetRight() - r, body.Y, 2 * r, 2 * r, -90, 90);
        const gfx::RectF caption(tab.X + w * 0.02f + 1, tab.Y, 1000, tab.Height);
        editor::DrawTextInRect(&g, label, "Arial", size, gfx::Color(255, 64, 64, 64), gfx::StringAlignment::Near,
                               gfx::StringAlignment::Center, &caption, gfx::FontStyleRegular, true);

        // The bookmark key.
        const int bookmark = m_pModel ? m_pModel->GetBookmarkNumber(module) : 0;
        if (bookmark >= 1 && bookmark <= 24) {
            CString key;
            key.Format("F%d", bookmark);
            // The key is aligned to the right end of this area. In a 120 wide pane at x 0 that is
            // 114.6, or 112.6 when selected, which leaves room for the frame.
            const gfx::RectF area(tab.X - 2 - (selected ? 4.0f : 0.0f), tab.Y, w * 0.98f - 1, tab.Height);
            editor::DrawTextInRect(&g, key, "Arial", size, gfx::Color(255, 64, 64, 64), gfx::StringAlignment::Far,
                                   gfx::StringAlignment::Center, &area, gfx::FontStyleRegular, true);
        }

        // Where the next entry sits inside this module.
        if (index + 1 < int(m_modules.size())) {
            const CInstRef next = m_modules[size_t(index + 1)];
            // Neighbouring entries need not be parent and child; the marker is drawn only when the
            // next module really lies inside this one.
            if (next.IsValid() && next.GetParent() == module) {
                const gfx::RectF area = next.GetRect(1.0f);
                const gfx::RectF at(fx + area.X * s, area.Y * s, area.Width * s, area.Height * s);
                // Half the diagonal of a square is about 0.71 of its side, so 0.75 of the longer
                // side encloses the instance whatever its shape.
                const float radius = 0.75f * std::max(at.Width, at.Height);
                const float cx = at.X + at.Width / 2, cy = at.Y + at.Height / 2;
                g.FillEllipse(gfx::SolidBrush(gfx::Color(96, 255, 255, 255)), cx - radius, cy - radius, 2 * radius,
                              2 * radius);
                gfx::Pen pen(gfx::Color(160, 160, 160));
                g.DrawEllipse(pen, cx - radius, cy - radius, 2 * radius, 2 * radius);
                g.DrawLine(pen, cx + radius, cy, fx + w, cy);
                // The arrow head sits on a short thick piece at the pane's right edge, so the line
                // leads to the next module's pane.
                pen.SetWidth(4);
                pen.SetEndCap(gfx::LineCap::ArrowAnchor);
                g.DrawLine(pen, fx + w - 4, cy, fx + w, cy);
            }
        }
    }

    g.DrawRectangle(gfx::Pen(gfx::Color(164, 164, 164)), fx, 0, w - 1, h - 1);
    if (selected)
        g.DrawRectangle(gfx::Pen(gfx::Color(75, 64, 120, 255), 2), fx + 2, 2, w - 4, h - 4);
}

void CNavigator::DrawPanes(gfx::Graphics& g, bool currentOnly) {
    const RECT client = ClientRect();
    const float width = float(client.right), height = float(client.bottom);
    // With currentOnly the other panes keep what an earlier full draw left in the bitmap, so only
    // the current pane's column is cleared.
    if (currentOnly)
        g.FillRectangle(gfx::SolidBrush(kStripBack), float(PaneRect(m_nCurrent).left), 0, float(m_nPaneWidth), height);
    else
        g.FillRectangle(gfx::SolidBrush(kStripBack), 0, 0, width, height);
    const int count = int(m_modules.size());
    for (int i = m_nFirst; i < m_nFirst + VisibleCount(); ++i) {
        if (currentOnly && i != m_nCurrent)
            continue;
        const RECT r = PaneRect(i);
        // Keeps thumbnails and markers from spilling into the neighbouring panes.
        g.SetClip(gfx::RectF(float(r.left), 0, float(m_nPaneWidth), float(m_nPaneHeight)));
        DrawPane(g, i, r.left);
        g.ResetClip();
        // Marks the end of the history. It lies 1.5 pixels right of the last pane, so it can only
        // be drawn once the clip is gone.
        if (i == count - 1)
            g.DrawLine(gfx::Pen(EndLineColour()), float(r.right) + 1.5f, 0, float(r.right) + 1.5f, height);
    }
    {
        const gfx::SmoothingMode mode = g.GetSmoothingMode();
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        // The arrows lie on top of the panes and therefore follow them.
        if (LeftArrowShown()) {
            g.FillEllipse(gfx::SolidBrush(gfx::Color(230, 230, 230)), -2, height - 19, 19, 19);
            g.DrawEllipse(gfx::Pen(gfx::Color(195, 195, 195)), -2, height - 19, 19, 19);
            DrawArrow(g, 2, height - 14, false);
        }
        if (RightArrowShown()) {
            g.FillEllipse(gfx::SolidBrush(gfx::Color(230, 230, 230)), width - 20, height - 19, 19, 19);
            g.DrawEllipse(gfx::Pen(gfx::Color(195, 195, 195)), width - 20, height - 19, 19, 19);
            DrawArrow(g, width - 14, height - 14, true);
        }
        g.SetSmoothingMode(mode);
    }
    const CString empty = EmptyText();
    if (!empty.IsEmpty()) {
        const gfx::RectF pane(0, 0, float(m_nPaneWidth), float(m_nPaneHeight));
        editor::DrawTextInRect(&g, empty, "Tahoma", 10.5f, gfx::Color(128, 128, 128), gfx::StringAlignment::Center,
                               gfx::StringAlignment::Center, &pane, gfx::FontStyleRegular, true);
    }
}

void CNavigator::DrawViewRect(gfx::Graphics& g) {
    if (m_modules.empty() || !m_pModel)
        return;
    const gfx::RectF view = ViewRect();
    const RECT p = PaneRect(m_nCurrent);
    const gfx::RectF pane(float(p.left), 0, float(m_nPaneWidth), float(m_nPaneHeight));
    g.SetClip(pane);
    // Leaves only the part of the pane outside the view, which the translucent fill then dims. The
    // outline is drawn after the clip is reset.
    g.ExcludeClip(view);
    g.FillRectangle(gfx::SolidBrush(gfx::Color(25, 128, 128, 128)), pane);
    g.ResetClip();
    g.DrawRectangle(gfx::Pen(gfx::Color(75, 64, 120, 255)), view.X + 0.5f, view.Y + 0.5f, view.Width - 1,
                    view.Height - 1);
}

void CNavigator::ShowBuffer() {
    if (HasWindow())
        RepaintRect(ClientRect());
}

void CNavigator::Redraw(bool currentOnly) {
    // Before the first OnSize there is nothing to draw into, and the call is dropped without being
    // owed.
    if (!m_pBuffer || !m_pStrip)
        return;
    if (!m_bUpdates) {
        m_bRedrawOwed = 1;
        return;
    }
    {
        gfx::Graphics sg(m_pStrip.get());
        DrawPanes(sg, currentOnly);
    }
    {
        gfx::Graphics bg(m_pBuffer.get());
        // Copying replaces the old pixels, including the previous view rectangle, instead of
        // blending with them.
        bg.SetCompositingMode(gfx::CompositingMode::SourceCopy);
        bg.DrawImage(*m_pStrip, 0, 0);
        bg.SetCompositingMode(gfx::CompositingMode::SourceOver);
        DrawViewRect(bg);
    }
    m_bRepaintAll = 0;
    ShowBuffer();
}

void CNavigator::EnableUpdates(bool on) {
    // Set before the owed redraw, which would otherwise be put off again. However many calls were
    // skipped, one full redraw makes up for them, even if they asked for the current pane only.
    m_bUpdates = on ? 1 : 0;
    if (on && m_bRedrawOwed) {
        m_bRedrawOwed = 0;
        Redraw(false);
    }
}

void CNavigator::RedrawCurrent(bool currentOnly) {
    if (!currentOnly) {
        Redraw(false);
        return;
    }
    // A current entry scrolled off to the left has no pane to refresh.
    if (m_nFirst <= m_nCurrent && m_nCurrent <= m_nFirst + m_nVisiblePanes)
        Redraw(true);
}

// Moves the strip by one pane, animated if the control pace is above 0. The final position is not
// painted here, so callers follow with Redraw. Going back stops at the first entry; going forward
// has no limit here, so callers must check it.
void CNavigator::Slide(bool forward) {
    const int count = int(m_modules.size());
    if (!forward && m_nFirst == 0)
        return;
    if (controls::GetControlPace() > 0 && m_pBuffer && m_nPaneWidth > 0) {
        const RECT client = ClientRect();
        const int start = forward ? m_nFirst : m_nFirst - 1;
        // One pane wider than the strip shows, so it holds both the pane that leaves and the one
        // that enters. It starts at the lower of the old and new first index.
        gfx::Bitmap image((m_nVisiblePanes + 1) * m_nPaneWidth, std::max<int>(client.bottom, 1));
        {
            gfx::Graphics g(&image);
            g.Clear(kStripBack);
            const int shownFirst = m_nFirst;
            m_nFirst = start;
            for (int i = start; i < count && i - start <= m_nVisiblePanes; ++i) {
                const int x = (i - start) * m_nPaneWidth;
                DrawPane(g, i, x);
                if (i == count - 1)
                    g.DrawLine(gfx::Pen(EndLineColour()), float(x + m_nPaneWidth) + 1.5f, 0,
                               float(x + m_nPaneWidth) + 1.5f, float(client.bottom));
            }
            m_nFirst = shownFirst;
        }
        // Larger panes move in larger steps: 120 x 100 gives 2 pixels, hence 60 frames. The
        // minimum of 1 keeps the loops below from running forever.
        const int step = std::max(1, m_nPaneWidth * m_nPaneHeight / 6000);
        // Frames go to m_pBuffer only and carry no view rectangle; m_pStrip keeps its old content
        // until the caller's Redraw.
        auto show = [&](int x) {
            {
                gfx::Graphics bg(m_pBuffer.get());
                bg.Clear(kStripBack);
                bg.DrawImage(image, float(x), 0);
            }
            OnStripScrolled(x, 0);
            ShowBuffer();
        };
        if (forward)
            for (int offset = 0; offset < m_nPaneWidth; offset += step)
                show(-offset);
        else
            for (int offset = m_nPaneWidth; offset > 0; offset -= step)
                show(-offset);
    }
    m_nFirst += forward ? 1 : -1;
}

void CNavigator::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    if (!m_pBuffer)
        return;
    // While updates are off a paint shows the buffer as it stands.
    if (m_bRepaintAll && !m_bUpdates) {
        m_bRedrawOwed = 1;
    } else if (m_bRepaintAll) {
        {
            // After a size change the new bitmaps are blank, so they are filled here. The flag
            // stays set until Redraw clears it, and until then each paint draws the panes again.
            gfx::Graphics sg(m_pStrip.get());
            DrawPanes(sg, false);
        }
        gfx::Graphics bg(m_pBuffer.get());
        bg.DrawImage(*m_pStrip, 0, 0);
        DrawViewRect(bg);
    }
    g.DrawImage(*m_pBuffer, 0, 0);
}

void CNavigator::OnSize(UINT /*type*/, int cx, int cy) {
    // A side of 0 is raised to 1 so that the bitmaps always have a valid size.
    m_pBuffer = std::make_unique<gfx::Bitmap>(std::max(cx, 1), std::max(cy, 1));
    m_pStrip = std::make_unique<gfx::Bitmap>(std::max(cx, 1), std::max(cy, 1));
    m_bRepaintAll = 1;
    const int before = m_nVisiblePanes;
    // Panes are 1.2 times as wide as high, and the extra 1 counts the partly visible pane. A 500 x
    // 100 strip has 120 wide panes and 500 / 120 + 1 = 5 of them, the last showing 20 pixels.
    m_nPaneWidth = int(float(cy) * 1.2f);
    m_nPaneHeight = cy;
    m_nVisiblePanes = m_nPaneWidth >= 1 ? cx / m_nPaneWidth + 1 : 0;
    // A history set while no pane was visible has an unusable m_nFirst: current 3 with 0 panes
    // gives 5, beyond the current entry. The first usable size therefore works it out again. Later
    // sizes leave the scroll position alone.
    if (before == 0 && m_nVisiblePanes > 0)
        SetHistory(m_modules, m_nCurrent);
    OnStripScrolled(0, 0);
}

// ---- Mouse ---------------------------------------------------------------------------------------

void CNavigator::UpdateCursor(POINT point) {
    // The order follows OnLButtonDown: a running drag wins, then the arrows, which lie over the
    // panes, then the view rectangle.
    if (m_bViewDrag)
        m_nCursor = kCursorViewDrag;
    else if ((LeftArrowShown() && Inside(LeftArrowRect(), point)) ||
             (RightArrowShown() && Inside(RightArrowRect(), point)))
        m_nCursor = 0;
    else if (!m_modules.empty() && m_pModel && ViewRect().Contains(float(point.x), float(point.y)))
        m_nCursor = kCursorOverView;
    else
        m_nCursor = 0;
}

void CNavigator::OnLButtonDown(UINT flags, POINT point) {
    // An arrow scrolls the strip without changing the current entry, and is tested first because
    // it covers part of a pane.
    if (LeftArrowShown() && Inside(LeftArrowRect(), point)) {
        Slide(false);
        Redraw(false);
        return;
    }
    if (RightArrowShown() && Inside(RightArrowRect(), point)) {
        Slide(true);
        Redraw(false);
        return;
    }
    // Division rounds towards zero, so a slightly negative x would otherwise count as the first
    // pane.
    if (m_nPaneWidth <= 0 || point.x < 0)
        return;
    const int index = m_nFirst + point.x / m_nPaneWidth;
    if (index >= m_nFirst + VisibleCount() || index >= int(m_modules.size()))
        return;
    if (index == m_nCurrent) {
        if (!m_pModel)
            return;
        SetCapture();
        m_bViewDrag = 1;
        // The pointer and the view origin at the start are kept, as each move is computed from
        // them and not from the previous move.
        m_ptDrag = m_ptDragStart = point;
        m_viewOriginStart = m_pModel->GetViewOrigin();
        m_pModel->NavigatorPanBegin();
        UpdateCursor(point);
        const gfx::RectF view = ViewRect();
        if (!view.Contains(float(point.x), float(point.y))) {
            // A press outside the view rectangle takes the rectangle's centre as the start, so the
            // move that follows at once brings that centre to the pointer, within the limits set
            // there.
            m_ptDragStart = POINT{int(view.X + view.Width / 2), int(view.Y + view.Height / 2)};
            OnMouseMove(flags, point);
        }
        return;
    }
    // Later entries are kept, so a click on an earlier pane does not cut the history.
    m_nCurrent = index;
    if (m_pModel)
        m_pModel->ShowHistoryEntry(unsigned(index));
    Redraw(false);
}

void CNavigator::OnMouseMove(UINT /*flags*/, POINT point) {
    UpdateCursor(point);
    if (!m_bViewDrag || !m_pModel)
        return;
    const float scale = ThumbnailScale(GetCurrent());
    const float s = 1.0f / scale;
    const float zoom = m_pModel->GetZoom();
    // The starting view origin in thumbnail pixels. A zoom of 0 or less would make the division
    // meaningless, so 0 is used.
    const float ox = zoom > 0 ? m_viewOriginStart.X / zoom / s : 0;
    const float oy = zoom > 0 ? m_viewOriginStart.Y / zoom / s : 0;
    float dx = float(point.x - m_ptDragStart.x), dy = float(point.y - m_ptDragStart.y);
    // Keeps the view's left and top edges at least 8 pixels inside the pane's far edges. With a
    // 120 wide pane and ox 30, dx stops at 82.
    dx = std::min(dx, float(m_nPaneWidth - 8) - ox);
    dy = std::min(dy, float(m_nPaneHeight - 8) - oy);
    // Multiplying by s turns thumbnail pixels into module units: at a scale of 2, 40 pixels are 20
    // units.
    m_pModel->NavigatorDragTo(m_viewOriginStart, dx * s, dy * s);
    // The panes are unchanged by a drag, so copying the strip and drawing the rectangle anew is
    // enough.
    if (m_pBuffer && m_pStrip) {
        gfx::Graphics bg(m_pBuffer.get());
        bg.SetCompositingMode(gfx::CompositingMode::SourceCopy);
        bg.DrawImage(*m_pStrip, 0, 0);
        bg.SetCompositingMode(gfx::CompositingMode::SourceOver);
        DrawViewRect(bg);
    }
    ShowBuffer();
    m_pModel->RedrawViews(this);
    m_ptDrag = point;
}

void CNavigator::EndViewDrag() {
    if (!m_bViewDrag)
        return;
    // Cleared first, so a repeated call does nothing. This matters in OnLButtonUp, where releasing
    // the capture can lead to OnCaptureChanged and back here.
    m_bViewDrag = 0;
    if (m_pModel) {
        m_pModel->NavigatorPanEnd();
        m_pModel->RedrawViews(this);
    }
}

void CNavigator::OnLButtonUp(UINT /*flags*/, POINT point) {
    if (m_bViewDrag) {
        EndViewDrag();
        ReleaseCapture();
    }
    UpdateCursor(point);
}

// A view drag whose capture is taken away ends here: the window's pan must not stay on.
void CNavigator::OnCaptureChanged(CWnd* newCapture) {
    if (newCapture != this)
        EndViewDrag();
}
