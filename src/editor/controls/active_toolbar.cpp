/*
 * Runs the strip with the zoom slider and the two-state button. Zoom travels both ways: the model
 * sets range and value through SetZoomRange and SetZoom, and a slider drag comes back as WM_NOTIFY
 * in WindowProc, which hands it to the model. The button flips its own checked copy on the press
 * and tells its parent on the release; the option itself is not written here. Toolbar and button
 * paint through an off-screen bitmap. SetModel links toolbar and model in both directions, so the
 * link must be cut before the model is destroyed.
 */
#include "editor/controls/active_toolbar.h"

#include "common/app_options.h"
#include "editor/controls/control_bitmaps.h"
#include "editor/model/schematic_modifier.h"
#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"

namespace {

RECT ClientOf(const CWnd& w) {
    RECT r{};
    w.GetClientRect(&r);
    return r;
}

// The render callback is a plain function pointer, so the callers pass lambdas without captures
// and cast the window back to their own class.
void PaintBuffered(CWnd& w, gfx::Graphics& g, void (*render)(const CWnd&, gfx::Graphics&, const RECT&)) {
    const RECT client = ClientOf(w);
    gfx::Bitmap buffer(client.right, client.bottom);
    {
        // The inner scope ends the drawing on the buffer before the buffer is copied to the
        // window.
        gfx::Graphics bg(&buffer);
        render(w, bg, client);
    }
    g.DrawImage(buffer, 0, 0);
}

constexpr const char* kHint = "In Developer Mode you have access to all low-level components";

} // namespace

void DrawToolbarBackground(gfx::Graphics& g, const RECT& client) {
    const float w = float(client.right - client.left), h = float(client.bottom - client.top);
    // At 270 degrees the gradient runs upward: the darker first colour lies at the bottom.
    gfx::LinearGradientBrush back(gfx::RectF(0, 0, w, h), gfx::Color(207, 207, 207), gfx::Color(231, 231, 231),
                                  270.0f);
    g.FillRectangle(back, 0, 0, w, h);
    // Half a pixel above the edge is the centre of the last pixel row.
    g.DrawLine(gfx::Pen(gfx::Color(164, 164, 164)), 0, h - 0.5f, w, h - 0.5f);
}

// ==== Button ====================================================================================

CKvToolbarButton::CKvToolbarButton() : CKvToolbarButton(CString(), -1) {}

CKvToolbarButton::CKvToolbarButton(const CString& caption, int command)
    : m_strCaption(caption), m_nCommand(command) {
    m_bChecked = GetAppOptions()->m_advancedMode ? 1 : 0;
    m_pImageOff = controls::LoadControlBitmap(controls::kBitmapButtonOff);
    m_pImageOn = controls::LoadControlBitmap(controls::kBitmapButtonOn);
}

CKvToolbarButton::~CKvToolbarButton() = default;

bool CKvToolbarButton::Create(CWnd* parent, const RECT& rect, UINT id) {
    m_pParent = parent;
    m_nId = id;
    if (!CWnd::Create(parent, rect))
        return false;
    // The tooltip is set up only once the button has its window.
    m_tooltip.Create();
    return true;
}

// Does nothing without a window, so UpdateFromOptions may be called before Create.
void CKvToolbarButton::RedrawNow() {
    if (HasWindow())
        RepaintRect(ClientOf(*this));
}

void CKvToolbarButton::UpdateFromOptions() {
    m_bChecked = GetAppOptions()->m_advancedMode ? 1 : 0;
    RedrawNow();
}

CString CKvToolbarButton::GetTipText() const {
    return CString(m_bChecked ? "Switch Off Developer Mode" : "Switch On Developer Mode");
}

bool CKvToolbarButton::InClient(POINT p) const {
    const RECT r = ClientOf(*this);
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// An empty hint restores the idle text "Ready"; without a status pane nothing happens.
void CKvToolbarButton::SetStatusText(const CString& hint) {
    if (m_pStatusWnd)
        m_pStatusWnd->SetText(hint.IsEmpty() ? CString("Ready") : hint);
}

void CKvToolbarButton::Render(gfx::Graphics& g, const RECT& client) const {
    // The face is transparent around its rounded plate, so the toolbar's gradient is painted under
    // it first.
    if (m_pParent)
        DrawToolbarBackground(g, client);
    const gfx::Bitmap* face = m_bChecked ? m_pImageOn.get() : m_pImageOff.get();
    if (face)
        g.DrawImage(*face, 0, 0);
    const gfx::TextRenderingHint hint = g.GetTextRenderingHint();
    g.SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    const gfx::Font font("Arial", 10.5f, gfx::FontStyleRegular, gfx::Unit::Pixel);
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Center);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    // A white copy one pixel lower goes first and the grey caption covers it, which makes the
    // letters look engraved.
    g.DrawString(m_strCaption, font, gfx::RectF(2, 2, 94, 19), &format, gfx::SolidBrush(gfx::Color(255, 255, 255)));
    g.DrawString(m_strCaption, font, gfx::RectF(2, 1, 94, 19), &format, gfx::SolidBrush(gfx::Color(90, 90, 90)));
    // The Graphics belongs to the caller, so its text hint is put back.
    g.SetTextRenderingHint(hint);
}

void CKvToolbarButton::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    PaintBuffered(*this, g, [](const CWnd& w, gfx::Graphics& bg, const RECT& client) {
        static_cast<const CKvToolbarButton&>(w).Render(bg, client);
    });
}

void CKvToolbarButton::OnLButtonDown(UINT /*flags*/, POINT /*point*/) {
    m_tooltip.Relay(0x0201);
    m_bPressed = 1;
    // A press may arrive without a move before it; the hover flag is set here so that the release
    // and the next move treat the pointer as inside.
    m_bHover = 1;
    m_bChecked = m_bChecked ? 0 : 1;
    RedrawNow();
    // With the capture held, a release outside the button still arrives here and clears
    // m_bPressed.
    SetCapture();
}

void CKvToolbarButton::OnMouseMove(UINT /*flags*/, POINT point) {
    m_tooltip.Relay(0x0200);
    const bool inside = InClient(point);
    if (inside && !m_bHover) {
        RedrawNow();
        m_tooltip.Show(GetTipText(), ClientOf(*this));
        SetStatusText(CString(kHint));
        // The capture is also taken for mere hovering: without it no move outside the client area
        // would arrive, and leaving the button would go unnoticed.
        SetCapture();
        m_bHover = 1;
    } else if (!inside && m_bHover) {
        RedrawNow();
        if (m_tooltip.m_tip.m_bActive)
            SetStatusText(CString());
        m_tooltip.Activate(false);
        // A press keeps the capture until the release.
        if (!m_bPressed)
            ReleaseCapture();
        m_bHover = 0;
    }
}

void CKvToolbarButton::OnLButtonUp(UINT /*flags*/, POINT point) {
    if (!m_bPressed)
        return;
    m_bPressed = 0;
    // Released over the button, the capture stays for the hover and is given up when the pointer
    // leaves.
    if (!m_bHover || !InClient(point))
        ReleaseCapture();
    if (InClient(point) && m_pParent && m_pParent->HasWindow()) {
        // The record lives on the stack, so the parent must read it during the call and not keep
        // the pointer.
        NMBUTTONCOMMAND record;
        record.hdr.hwndFrom = GetWidget();
        record.hdr.idFrom = m_nId;
        record.hdr.code = 1;
        record.command = m_nCommand;
        m_pParent->SendNotify(m_nId, &record.hdr);
    }
    // The text is fetched after the notification, so it follows a state the parent may have set
    // through UpdateFromOptions meanwhile.
    m_tooltip.Show(GetTipText(), ClientOf(*this));
}

// ==== Toolbar ===================================================================================

CActiveToolbar::CActiveToolbar() = default;

CActiveToolbar::~CActiveToolbar() {
    // The model is unlinked only if it still points here; another toolbar may have taken the link
    // over.
    if (m_pModel && m_pModel->m_pActiveToolbar == this)
        m_pModel->SetActiveToolbar(nullptr);
}

bool CActiveToolbar::Create(CWnd* parent, const RECT& rect) {
    if (!CWnd::Create(parent, rect))
        return false;
    if (!m_slider.Create(this, RECT{0, 0, 0, 0}, kSliderId))
        return false;
    m_slider.ShowWindow(true);
    // The slider was created with an empty rectangle; this call gives it its place, or hides it in
    // a strip that is too small.
    OnSize(0, rect.right - rect.left, rect.bottom - rect.top);
    return true;
}

void CActiveToolbar::SetModel(CSchematicModifier* model) {
    if (model == m_pModel)
        return;
    if (m_pModel && m_pModel->m_pActiveToolbar == this)
        m_pModel->SetActiveToolbar(nullptr);
    // Set before the model is told, because the model calls back into this toolbar while it links.
    m_pModel = model;
    if (!model) {
        m_slider.SetEnabled(false);
        return;
    }
    // The model loads the range and the zoom.
    model->SetActiveToolbar(this);
    m_slider.SetEnabled(true);
}

void CActiveToolbar::SetZoomRange(float value, float minimum, float maximum, float step) {
    // The range goes first: SetValue turns the value into a position between the current minimum
    // and maximum.
    m_slider.SetRange(minimum, maximum, step);
    m_slider.SetValue(value);
    m_slider.Invalidate();
}

// Setting the slider's value sends no notification, so a zoom change from the model does not
// return to it through WindowProc.
void CActiveToolbar::SetZoom(float value) {
    m_slider.SetValue(value);
    m_slider.Invalidate();
}

void CActiveToolbar::Render(gfx::Graphics& g, const RECT& client) const {
    DrawToolbarBackground(g, client);
}

void CActiveToolbar::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    PaintBuffered(*this, g, [](const CWnd& w, gfx::Graphics& bg, const RECT& client) {
        static_cast<const CActiveToolbar&>(w).Render(bg, client);
    });
}

void CActiveToolbar::OnSize(UINT /*type*/, int cx, int cy) {
    // A size message can come while the toolbar's own window is being created, before the slider
    // exists.
    if (!m_slider.HasWindow())
        return;
    if (cx > 170 && cy >= 13) {
        // Right-aligned with a fixed width of 155: at cx = 300 the slider spans 140 to 295.
        m_slider.MoveWindow(RECT{cx - 160, 0, cx - 5, cy});
        m_slider.ShowWindow(true);
    } else {
        m_slider.ShowWindow(false);
    }
}

LRESULT CActiveToolbar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast relies on the id alone, so another child that notifies this window with different
    // records must not use kSliderId.
    if (message == WM_NOTIFY && wParam == kSliderId && m_pModel && lParam) {
        const auto* record = reinterpret_cast<const NMSLIDERVALUE*>(lParam);
        m_pModel->SetZoomFromSlider(record->value, false);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
