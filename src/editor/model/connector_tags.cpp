// Grey tags with the connector labels beside the connectors of the single selected component.
#include <algorithm>

#include "editor/model/schematic_modifier.h"
#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Text metrics do not depend on the window here.
gfx::Graphics& MeasuringGraphics() {
    // Both objects are built on the first call and then reused. The bitmap must be declared first
    // because the graphics object draws on it and has to be destroyed before it. One pixel is
    // enough, as it is used for measuring and not for drawing.
    static gfx::Bitmap bitmap(1, 1);
    static gfx::Graphics graphics(&bitmap);
    return graphics;
}

gfx::RectF Union(const gfx::RectF& a, const gfx::RectF& b) {
    // A default rectangle counts as nothing yet, so it does not pull the result towards the
    // origin. Only a is checked this way, not b.
    if (a.Width <= 0 && a.Height <= 0 && a.X == 0 && a.Y == 0)
        return b;
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    return gfx::RectF(l, t, std::max(a.GetRight(), b.GetRight()) - l, std::max(a.GetBottom(), b.GetBottom()) - t);
}

} // namespace

// Works in content coordinates; a bad reference or pin gives an empty rectangle. With zoom 10, a
// pin centre at (100, 50) and text 30 by 14, the tag starts at Y = 40 and is 19 high. An input tag
// spans X 50 to 88.6 and an output tag 111.4 to 151.4, so both stay 1.14 zoom units clear of the
// pin centre.
gfx::RectF CSchematicModifier::GetPinLabelRect(CInstRef ref, int pin) const {
    if (!ref.IsValid() || pin < 0 || pin >= ref.GetPinCount())
        return {};
    const float z = GetZoom();
    const gfx::PointF c = ref.GetPinCentre(pin, z);
    gfx::RectF t;
    // Measured at 1.2 zoom units although DrawPinLabels writes at 1.1, which leaves the text some
    // slack inside the tag.
    editor::MeasureTextRect(&t, &MeasuringGraphics(), ref.GetPinLabel(pin), "Arial", 1.2f * z,
                            gfx::FontStyleRegular, 1000.0f);
    t.Y = c.Y - 0.75f * z - z / 4;
    t.Height += z / 2;
    if (ref.IsInputPin(pin)) {
        t.X = c.X - 2 * z - t.Width;
        t.Width += 0.86f * z;
    } else {
        t.X = c.X + 1.14f * z;
        t.Width += z;
    }
    return t;
}

gfx::RectF CSchematicModifier::GetInputLabelsArea(CInstRef ref) const {
    gfx::RectF area;
    bool any = false;
    for (int pin = 0; pin < ref.GetInputCount(); ++pin) {
        // The first rectangle is taken as it is and later ones are merged into it; a component
        // without inputs gives an empty area.
        area = any ? Union(area, GetPinLabelRect(ref, pin)) : GetPinLabelRect(ref, pin);
        any = true;
    }
    return area;
}

gfx::RectF CSchematicModifier::GetOutputLabelsArea(CInstRef ref) const {
    gfx::RectF area;
    bool any = false;
    // Pins are numbered with the inputs first, so the outputs start at GetInputCount.
    for (int pin = ref.GetInputCount(); pin < ref.GetPinCount(); ++pin) {
        area = any ? Union(area, GetPinLabelRect(ref, pin)) : GetPinLabelRect(ref, pin);
        any = true;
    }
    return area;
}

gfx::RectF CSchematicModifier::GetInputLabelsArea() const {
    // Tags belong to a single selected component, the same condition DrawPinLabels checks.
    return m_selection.size() == 1 ? GetInputLabelsArea(m_selection.front()) : gfx::RectF();
}

gfx::RectF CSchematicModifier::GetOutputLabelsArea() const {
    return m_selection.size() == 1 ? GetOutputLabelsArea(m_selection.front()) : gfx::RectF();
}

void CSchematicModifier::DrawPinLabels(gfx::Graphics& g) {
    if (!m_pSynth || m_selection.size() != 1)
        return;
    const CInstRef ref = m_selection.front();
    const float z = GetZoom();
    const gfx::Pen outline(gfx::Color(255, 192, 192, 192), 0.1f * z);
    for (int pin = 0; pin < ref.GetPinCount(); ++pin) {
        const CString label = ref.GetPinLabel(pin);
        if (label.IsEmpty())
            continue;
        const gfx::RectF r = ContentRectToClient(GetPinLabelRect(ref, pin));
        const float h = r.Height;
        const gfx::LinearGradientBrush fill(r, gfx::Color(200, 210, 210, 210), gfx::Color(200, 230, 230, 230), 270.0f);
        // Two paths are needed: body is a closed shape for the fill, while edge leaves out the
        // seam between arc and rectangle and stays open on the side facing the connector.
        gfx::GraphicsPath body, edge;
        gfx::RectF text = r;
        if (ref.IsInputPin(pin)) {
            // The rectangle starts at the centre of the half circle: with h = 20 and a width of 40
            // it covers 10 to 40, and the arc fills 0 to 10.
            const gfx::RectF m(r.X + h / 2, r.Y, r.Width - h / 2, h);
            const gfx::RectF d(r.X, r.Y, h, h);
            body.AddArc(d, 90, 180);
            body.AddRectangle(m);
            edge.AddLine(m.GetRight(), m.GetBottom(), m.X, m.GetBottom());
            edge.AddArc(d, 90, 180);
            edge.AddLine(m.X, m.Y, m.GetRight(), m.Y);
            // Moves the centred text away from the rounded end; an output tag has that end on the
            // right, so there only the width shrinks.
            text.X += h / 4;
            text.Width -= h / 4;
        } else {
            const gfx::RectF m(r.X, r.Y, r.Width - h / 2, h);
            const gfx::RectF d(m.GetRight() - h / 2, r.Y, h, h);
            body.AddArc(d, -90, 180);
            body.AddRectangle(m);
            edge.AddLine(m.X, m.Y, m.GetRight(), m.Y);
            edge.AddArc(d, -90, 180);
            edge.AddLine(m.GetRight(), m.GetBottom(), m.X, m.GetBottom());
            text.Width -= h / 4;
        }
        g.FillPath(fill, body);
        g.DrawPath(outline, edge);
        text.Y += z / 7;
        editor::DrawTextInRect(&g, label, "Arial", 1.1f * z, gfx::Color(255, 64, 64, 64),
                               gfx::StringAlignment::Center, gfx::StringAlignment::Center, &text,
                               gfx::FontStyleRegular, true);
    }
}
