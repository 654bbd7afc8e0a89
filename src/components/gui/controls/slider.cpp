/*
 * Draws a horizontal slider and feeds its position to generated code. The drag handle works
 * directly on m_value, from which the line is drawn, the file written and each lane's start value
 * set.
 */
#include "components/gui/controls/slider.h"

#include "components/gui/controls/drag_shape.h"
#include "components/gui/controls/face_settings.h"
#include "engine/sound_process.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

CInstGuiSlider::CInstGuiSlider(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGuiFaceControl(synth, parent, symbol, x, y, 18.0f, 2.0f) {
    // The handle holds the address of m_value, so dragging changes it without a copy step.
    auto* handle = new CDragShapeFRRect(1, 0.5f, 0.5f, 1.5f, 1.0f, &m_value, nullptr);
    handle->SetRangeX(0.0f, 1.0f);
    handle->SetColour(gfx::Color::MakeARGB(128, 255, 255, 0));
    handle->m_relW = 0;
    handle->m_relH = 1;
    m_shapes.push_back(handle);
    // The name "value" must match the one InitLaneData looks up; 1.0 stands until that call
    // overwrites it.
    m_codeText = "float value=1.0;";
    m_codeText += "movaps xmm0,value;";
    m_codeText += "movaps out0,xmm0;";
    BuildCode();
    PlaceOutputs();
}

void CInstGuiSlider::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    DrawBody(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    GuiDraw(g, 0, 0, zoom);
    DrawConnectorGlyphs(g, zoom);
}

void CInstGuiSlider::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    if (!g || scale <= 0)
        return;
    DrawBody(g, x, y, scale);
    // The track inside the body drawn here, wherever the component sits.
    DrawPictureAt(g, x + float(int(scale)), y + float(int(scale)), scale);
    // The glyphs are drawn at the component's own position, so the origin is shifted to the
    // requested one and back afterwards.
    g->TranslateTransform(x - float(m_x) * scale, y - float(m_y) * scale);
    DrawConnectorGlyphs(g, scale);
    g->TranslateTransform(float(m_x) * scale - x, float(m_y) * scale - y);
}

void CInstGuiSlider::DrawLines(gfx::Graphics* g, float s) {
    gfx::Pen pen(gfx::Color(200, 255, 255, 64), 0.3f * s);
    pen.SetLineCap(gfx::LineCap::Round, gfx::LineCap::Round, gfx::DashCap::Round);
    // At value 0.5, width 18 and scale 10 the line stands at 90 pixels.
    const float x = m_value * m_width * s;
    g->DrawLine(pen, x, 0, x, m_height * s);
}

void CInstGuiSlider::SetSize(float width, float) {
    // Only the width can change; 22 gives a track of 18.
    SetPictureSize(width - 4.0f, m_height);
}

void CInstGuiSlider::SaveData(CArchive& ar) {
    ar << m_width << m_height << m_value;
}

void CInstGuiSlider::LoadData(CArchive& ar, WORD) {
    float width = 0, height = 0, value = 0;
    ar >> width >> height >> value;
    m_value = LoadedSetting(value);
    SetPictureSize(width, height);
}

void CInstGuiSlider::InitLaneData(int, CSoundProcess* process, int lane, WORD) {
    // Code without that variable is left alone.
    if (float* p = LaneVariable(m_pCode, process, "value", lane))
        *p = m_value;
}
