/*
 * Carries the mouse handling, geometry and drawing shared by controls whose handles are dragged on
 * a picture. A left press on a handle makes it m_pActiveShape and takes the engine's mouse
 * capture; captured moves go through GuiMouseDrag to that shape, then to ShapeDragged for the
 * subclass, and the picture is drawn or a redraw requested. Releasing the button ends both the
 * active shape and the capture, which have to be set and cleared together. The picture is built in
 * an offscreen bitmap, with the subclass adding its lines through DrawLines.
 */
#include "components/gui/controls/face_control.h"

#include <algorithm>
#include <cmath>

#include "components/gui/controls/drag_shape.h"
#include "engine/poly_section.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/gfx/graphics.h"

namespace {

// Larger pictures than this are damage: the grid itself is 256 units wide.
constexpr float kMaxPicture = 256.0f;

// Clamping alone would let a value that is not a number through, so that and infinity become 1
// first. 0.3 gives 1 and 1000 gives 256, which bounds the bitmap DrawPictureAt makes.
float PictureExtent(float v) {
    if (!std::isfinite(v))
        return 1.0f;
    return std::clamp(v, 1.0f, kMaxPicture);
}

} // namespace

CInstGuiFaceControl::CInstGuiFaceControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                         float width, float height)
    : CInstDynBase2(synth, parent, symbol, x, y), m_width(width), m_height(height) {}

CInstGuiFaceControl::~CInstGuiFaceControl() {
    // The capture is dropped before the shapes are deleted, since m_pActiveShape may point at one
    // of them. The component owns the shapes.
    ForgetCapture();
    for (CDragShape* shape : m_shapes)
        delete shape;
    m_shapes.clear();
}

void CInstGuiFaceControl::ForgetCapture() {
    // Normally the removal from the schematic has done this already.
    CSynth* synth = GetSynth();
    // Only a capture held by this component is given up, and an engine that is closing is left
    // alone.
    if (synth && !synth->m_closing && synth->m_pMouseCapture == this) {
        synth->m_pMouseCapture = nullptr;
        synth->ReleaseMouseCapture();
    }
    m_pActiveShape = nullptr;
}

// ---- Geometry -----------------------------------------------------------------------------------

void CInstGuiFaceControl::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // The rectangle starts one unit left of the component and is four units wider than the
    // picture: with m_x 10, m_width 20 and zoom 8 it begins at pixel 72 and is 192 wide, grid
    // units 9 to 33.
    x = int((float(m_x) - 1.0f) * zoom);
    y = int(float(m_y) * zoom);
    w = int((m_width + 4.0f) * zoom);
    h = int((m_height + 2.0f) * zoom);
}

void CInstGuiFaceControl::SetPictureSize(float width, float height) {
    m_width = PictureExtent(width);
    m_height = PictureExtent(height);
    PlaceOutputs();
}

void CInstGuiFaceControl::PlaceOutputs() {
    for (int i = 0; i < GetOutputCount(); ++i) {
        GetOutput(i)->m_x = BYTE(int(m_width + 2.0f));
        GetOutput(i)->m_y = BYTE(i);
    }
}

// ---- Mouse --------------------------------------------------------------------------------------

CDragShape* CInstGuiFaceControl::HandleAt(float x, float y) const {
    for (CDragShape* shape : m_shapes)
        if (shape->HitTest(x, y, m_width, m_height))
            return shape;
    return nullptr;
}

bool CInstGuiFaceControl::MouseClick(float x, float y) {
    return HandleAt(x - 1.0f, y - 1.0f) != nullptr;
}

bool CInstGuiFaceControl::IsPanelEditOn() const {
    return m_pParentInstCustom && m_pParentInstCustom->m_bEditPanel;
}

void CInstGuiFaceControl::MouseEvent(MouseEventRecord* record) {
    CSynth* synth = GetSynth();
    if (!record || !synth || IsPanelEditOn())
        return;
    const float rx = record->x - float(m_x);
    const float ry = record->y - float(m_y);
    CDragShape* under = HandleAt(rx - 1.0f, ry - 1.0f);
    switch (record->kind) {
    case kMouseLeftUpCaptured:
        if (m_pActiveShape && synth->m_pMouseCapture) {
            synth->ReleaseMouseCapture();
            synth->m_pMouseCapture = nullptr;
            m_pActiveShape = nullptr;
        }
        return;
    case kMouseMoveCaptured:
        if (m_pActiveShape && synth->m_pMouseCapture) {
            // The window hands content pixels (its view origin added); the drag takes window pixels.
            float ox = 0, oy = 0;
            if (m_pParentInstCustom)
                m_pParentInstCustom->GetViewOrigin(ox, oy);
            // Without a pixel position the grid position times the scale stands in. The view
            // origin taken off here is added again in GuiMouseDrag, which expects window pixels.
            const float px = record->pixel ? float(record->pixel->x) : record->x * record->scale;
            const float py = record->pixel ? float(record->pixel->y) : record->y * record->scale;
            synth->m_pMouseCapture->GuiMouseDrag(px - ox, py - oy, record->graphics, record->scale);
        }
        return;
    case kMouseLeftDown:
        if (under && !m_pActiveShape && !synth->m_pMouseCapture) {
            synth->CaptureMouse();
            synth->m_pMouseCapture = this;
            m_pActiveShape = under;
        }
        return;
    default:
        return;
    }
}

void CInstGuiFaceControl::GuiMouseDrag(float px, float py, gfx::Graphics* g, float) {
    const float z = m_pParentInstCustom ? m_pParentInstCustom->GetZoom() : 1.0f;
    if (z <= 0)
        return;
    float ox = 0, oy = 0;
    if (m_pParentInstCustom)
        m_pParentInstCustom->GetViewOrigin(ox, oy);
    // Back from window pixels to picture units, undoing the position, the one-unit border and the
    // view origin: with zoom 8, m_x 10, an origin of 20 and px 100 this is (100 - 80 - 8 + 20) / 8
    // = 4.
    const float gx = (px - float(m_x) * z - z + ox) / z;
    const float gy = (py - float(m_y) * z - z + oy) / z;
    if (m_pActiveShape) {
        m_pActiveShape->Drag(gx, gy, m_width, m_height);
        ShapeDragged(m_pActiveShape);
    }
    if (g) {
        GuiDraw(g, ox, oy, z);
    } else if (CSynth* synth = GetSynth()) {
        // The window passes no graphics: it repaints the component instead.
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

void CInstGuiFaceControl::GuiMouseUp(float, float, int) {
    m_pActiveShape = nullptr;
    CSynth* synth = GetSynth();
    if (synth && synth->m_pMouseCapture == this) {
        synth->m_pMouseCapture = nullptr;
        synth->ReleaseMouseCapture();
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

void CInstGuiFaceControl::DrawBody(gfx::Graphics* g, float x, float y, float zoom) {
    const gfx::ARGB black = gfx::Color::MakeARGB(255, 0, 0, 0);
    FillRoundRectColor(g, &black, x, y, (m_width + 2.0f) * zoom, (m_height + 2.0f) * zoom, zoom);
}

void CInstGuiFaceControl::DrawPictureContents(gfx::Graphics* g, float s) {
    gfx::Pen outline(gfx::Color(128, 255, 255, 255), 0.2f * s);
    DrawRoundRect(g, &outline, 0, 0, m_width * s - 0.2f * s, m_height * s - 0.2f * s, s);
    for (CDragShape* shape : m_shapes)
        shape->Draw(g, s, m_width, m_height);
    DrawLines(g, s);
}

void CInstGuiFaceControl::DrawPictureAt(gfx::Graphics* g, float x, float y, float s) {
    const int w = int(m_width * s);
    const int h = int(m_height * s);
    if (!g || w <= 0 || h <= 0)
        return;
    gfx::Bitmap bitmap(w, h);
    {
        // The inner block ends the bitmap's graphics before the bitmap itself is drawn.
        gfx::Graphics picture(&bitmap);
        picture.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        picture.SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
        picture.Clear(gfx::Color(255, 0, 0, 0));
        DrawPictureContents(&picture, s);
    }
    // Smoothing is off and the position cut to whole pixels to keep the bitmap on the pixel grid.
    // g is left at HighQuality whatever mode it came with.
    g->SetSmoothingMode(gfx::SmoothingMode::None);
    g->DrawImage(bitmap, float(int(x)), float(int(y)));
    g->SetSmoothingMode(gfx::SmoothingMode::HighQuality);
}

void CInstGuiFaceControl::GuiDraw(gfx::Graphics* g, float viewX, float viewY, float s) {
    // The one-unit border is cut to whole pixels, so scale 7.5 gives 7. A component without an
    // engine is drawn at the border offset alone, ignoring position and view.
    const float u = float(int(s));
    if (GetSynth())
        DrawPictureAt(g, float(m_x) * s + u - viewX, float(m_y) * s + u - viewY, s);
    else
        DrawPictureAt(g, u, u, s);
}

void CInstGuiFaceControl::R2L_InitData(int id, CPolySection* section, int out) {
    CInstDynBase2::R2L_InitData(id, section, out);
    if (section)
        section->AddStartInst(this);
}

void CInstGuiFaceControl::PolyVoiceStart(CSoundProcess* process, int lane, int id) {
    // Lanes run from 0 to 3; any other lane, or a missing process, is ignored.
    if (process && lane >= 0 && lane < 4)
        InitLaneData(id, process, lane, 0);
}
