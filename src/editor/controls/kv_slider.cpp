/*
 * Implements a zoom slider whose knob position, 0 to 1, maps to the value on an exponential curve,
 * giving small zooms more of the track. The position in m_fPos is the stored state; GetValue and
 * ValueToPos convert from and to it with the current range. A drag or a double click sets the
 * position, redraws and then notifies the owner, while SetValue and SetRange change state
 * silently. TrackRect is the base of the geometry: knob, default mark and mouse handling derive
 * from it, so painting and hit testing agree.
 */
#include "editor/controls/kv_slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/app_options.h"
#include "editor/controls/control_bitmaps.h"
#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"

namespace {

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

RECT ClientOf(const CWnd& w) {
    RECT r{};
    w.GetClientRect(&r);
    return r;
}

} // namespace

CKvSlider::CKvSlider() {
    m_trackEnd = controls::LoadControlBitmap(controls::kBitmapTrackEnd);
    m_knob = controls::LoadControlBitmap(controls::kBitmapKnob);
    m_knobDisabled = controls::LoadControlBitmap(controls::kBitmapKnobDisabled);
    const int w = m_trackEnd->GetWidth(), h = m_trackEnd->GetHeight();
    m_trackEndRight = std::make_unique<gfx::Bitmap>(w, h);
    // The right end is the left one mirrored: with a width of 3, column 0 goes to column 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m_trackEndRight->SetPixel(w - 1 - x, y, m_trackEnd->GetPixel(x, y));
}

// Delegates first, so the pictures are loaded whichever constructor is used.
CKvSlider::CKvSlider(float minimum, float maximum, float step) : CKvSlider() {
    m_fMin = minimum;
    m_fMax = maximum;
    m_fStep = step;
    Normalise();
}

CKvSlider::~CKvSlider() = default;

bool CKvSlider::Create(CWnd* owner, const RECT& rect, UINT id) {
    m_pOwner = owner;
    m_nId = id;
    return CWnd::Create(owner, rect);
}

void CKvSlider::Normalise() {
    // Swapped bounds are accepted and put in order, so the range is not negative.
    if (m_fMin > m_fMax)
        std::swap(m_fMin, m_fMax);
}

// Leaves m_fPos alone, so the same knob position then stands for another value; call SetValue
// afterwards to keep a given one.
void CKvSlider::SetRange(float minimum, float maximum, float step) {
    m_fMin = minimum;
    m_fMax = maximum;
    m_fStep = step;
    Normalise();
}

// Inverse of GetValue: the value's share of the range is stretched to 1..100 and its logarithm to
// base 100 taken. In the range 1 to 15 the value 2.27 gives about 10, hence position 0.5.
float CKvSlider::ValueToPos(float value) const {
    const float range = GetRange();
    // An empty range would divide by zero. Written as negations, the tests reject NaN too. The
    // step only has to be positive; it does not round the value.
    if (!(range > 0) || !(m_fStep > 0))
        return 0;
    const float inner = (value - m_fMin) / range * 99.0f + 1.0f;
    // Below the minimum the logarithm has no value: the left end.
    if (!(inner > 0))
        return 0;
    return std::log(inner) / std::log(100.0f);
}

void CKvSlider::SetValue(float value) {
    m_fPos = Clamp01(ValueToPos(value));
}

// Takes the value's plain share of the range as the position, without the curve. With an empty
// range the old position stays.
void CKvSlider::SetLinear(float value) {
    const float range = GetRange();
    if (range > 0 && m_fStep > 0)
        m_fPos = (value - m_fMin) / range;
    m_fPos = Clamp01(m_fPos);
}

// Position 0 gives the minimum and 1 the maximum, but 0.5 in the range 1 to 15 gives 1 + 14 * 9 /
// 99, about 2.27, and not 8.
float CKvSlider::GetValue() const {
    return m_fMin + GetRange() * (std::pow(100.0f, m_fPos) - 1.0f) / 99.0f;
}

void CKvSlider::SetEnabled(bool enabled) {
    if (bool(m_bEnabled) == enabled)
        return;
    m_bEnabled = enabled ? 1 : 0;
    Invalidate();
}

float CKvSlider::DefaultZoom() const {
    return GetAppOptions()->m_defaultZoom;
}

RECT CKvSlider::TrackRect(const RECT& client) {
    const int height = client.bottom - client.top;
    const int top = int(float(height) / 2 + 0.5f) - 2;
    // The 42 pixels at the left hold the 36 pixel label and the knob's left half; the 6 at the
    // right hold its other half at the end position. A client of 155 x 20 gives a track from 42 to
    // 149 with its top at 8.
    return RECT{client.left + 42, top, client.right - 6, top + 4};
}

RECT CKvSlider::KnobRect(const RECT& client) const {
    const RECT t = TrackRect(client);
    const int x = t.left + int(float(t.right - t.left) * m_fPos + 0.5f);
    // The 12 pixel knob is centred on the position and on the 4 pixel track, so it reaches 4
    // pixels above and below it.
    return RECT{x - 6, t.top - 4, x + 6, t.top + 8};
}

int CKvSlider::DefaultTickX(const RECT& client) const {
    const RECT t = TrackRect(client);
    return t.left + int(float(t.right - t.left) * ValueToPos(DefaultZoom()));
}

void CKvSlider::Render(gfx::Graphics& g, const RECT& client) const {
    const float w = float(client.right - client.left), h = float(client.bottom - client.top);
    if (m_pOwner) {
        gfx::LinearGradientBrush back(gfx::RectF(0, 0, w, h), gfx::Color(207, 207, 207), gfx::Color(231, 231, 231),
                                      270.0f);
        g.FillRectangle(back, 0, 0, w, h);
        g.DrawLine(gfx::Pen(gfx::Color(164, 164, 164)), 0, h - 1, w, h - 1);
    }
    const RECT t = TrackRect(client);
    const float tl = float(t.left), tr = float(t.right), tt = float(t.top);
    g.DrawImage(*m_trackEnd, gfx::RectF(tl, tt, 3, 4), gfx::RectF(0, 0, 3, 4));
    // The same end mirrored at the right.
    g.DrawImage(*m_trackEndRight, gfx::RectF(tr - 3, tt, 3, 4), gfx::RectF(0, 0, 3, 4));
    // Between the two 3 pixel ends the rows are drawn as lines; their shades must match those of
    // the track end picture, or the joints show.
    if (t.right - t.left - 6 > 0) {
        const gfx::Color rows[4] = {{84, 84, 84}, {128, 128, 128}, {166, 166, 166}, {236, 236, 236}};
        for (int i = 0; i < 4; ++i)
            g.DrawLine(gfx::Pen(rows[i]), tl + 3, tt + float(i) + 0.5f, tr - 3, tt + float(i) + 0.5f);
    }
    const RECT k = KnobRect(client);
    g.DrawImage(m_bEnabled ? *m_knob : *m_knobDisabled, gfx::RectF(float(k.left), float(k.top), 12, 12),
                gfx::RectF(0, 0, 12, 12));

    const gfx::RectF label(float(client.left), float(client.top), 36, h);
    const gfx::RectF shadow(label.X, label.Y + 1, label.Width, label.Height);
    editor::DrawTextInRect(&g, CString("Zoom"), "Arial", 11, m_bEnabled ? gfx::Color(255, 255, 255, 255)
                                                                        : gfx::Color(200, 255, 255, 255),
                           gfx::StringAlignment::Near, gfx::StringAlignment::Center, &shadow, gfx::FontStyleBold, true);
    editor::DrawTextInRect(&g, CString("Zoom"), "Arial", 11,
                           m_bEnabled ? gfx::Color(106, 106, 106) : gfx::Color(164, 164, 164),
                           gfx::StringAlignment::Near, gfx::StringAlignment::Center, &label, gfx::FontStyleBold, true);

    const float x = float(DefaultTickX(client));
    // The mark ends 5 pixels above the track and the knob begins 4 above it, so the knob never
    // covers the mark.
    g.DrawLine(gfx::Pen(gfx::Color(84, 84, 84)), x + 0.5f, tt - 7, x + 0.5f, tt - 5);
    g.DrawLine(gfx::Pen(gfx::Color(236, 236, 236)), x + 1.5f, tt - 7, x + 1.5f, tt - 5);
}

void CKvSlider::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    const RECT client = ClientOf(*this);
    gfx::Bitmap buffer(client.right, client.bottom);
    {
        // The drawing on the buffer ends with this scope, before the buffer is copied.
        gfx::Graphics bg(&buffer);
        Render(bg, client);
    }
    g.DrawImage(buffer, 0, 0);
}

void CKvSlider::RedrawNow() {
    if (HasWindow())
        RepaintRect(ClientOf(*this));
}

void CKvSlider::Notify() {
    if (!m_pOwner || !m_pOwner->HasWindow())
        return;
    // The value is read from the position at this moment, so callers set the position first. The
    // record is valid only during the call.
    NMSLIDERVALUE record;
    record.hdr.hwndFrom = GetWidget();
    record.hdr.idFrom = m_nId;
    record.hdr.code = 1;
    record.value = GetValue();
    m_pOwner->SendNotify(m_nId, &record.hdr);
}

static bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void CKvSlider::OnLButtonDown(UINT /*flags*/, POINT point) {
    // Only a press on the knob starts a drag; a click elsewhere on the track changes nothing.
    if (!m_bEnabled || !Inside(KnobRect(ClientOf(*this)), point))
        return;
    SetCapture();
    m_bDragging = 1;
    m_ptLast = point;
}

void CKvSlider::OnMouseMove(UINT /*flags*/, POINT point) {
    if (!m_bDragging)
        return;
    const RECT client = ClientOf(*this);
    const RECT t = TrackRect(client);
    const bool moved = point.x != m_ptLast.x || point.y != m_ptLast.y;
    m_ptLast = point;
    if (!moved || point.x < t.left || point.x >= t.right)
        return;
    const float width = float(t.right - t.left);
    float value;
    // Within 2 pixels of the default mark the knob snaps to the default zoom's position.
    if (std::abs(point.x - DefaultTickX(client)) > 2)
        value = m_fMin + GetRange() * float(point.x - t.left) / width;
    else
        value = m_fMin + GetRange() * ValueToPos(DefaultZoom());
    // The value above is linear and only carries the share of the track. On a track from 42 to 149
    // with range 1 to 15, x = 95 gives 7.93 and so position 0.495, and the owner is told about
    // 2.24.
    SetLinear(value);
    RedrawNow();
    Notify();
}

void CKvSlider::OnLButtonUp(UINT /*flags*/, POINT /*point*/) {
    if (!m_bDragging)
        return;
    m_bDragging = 0;
    ReleaseCapture();
}

// Losing the capture to another window ends the drag, since the release would no longer arrive
// here.
void CKvSlider::OnCaptureChanged(CWnd* newCapture) {
    if (newCapture != this)
        m_bDragging = 0;
}

void CKvSlider::OnLButtonDblClk(UINT /*flags*/, POINT /*point*/) {
    // A disabled slider has nothing to set: no model listens.
    if (!m_bEnabled)
        return;
    // A double click anywhere in the slider, label included, returns to the default zoom, clamped
    // to the range's ends.
    SetValue(DefaultZoom());
    RedrawNow();
    Notify();
}
