/*
 * Shared behaviour of the bus components: reading channel names, sizing, drawing and storing the
 * box. The names come as comma-separated text from input 0, and an excess over MaxChannels is
 * reported once per count. Positions and sizes are in grid squares and are multiplied by the zoom
 * only for GetRect and drawing. m_fWidth ties these together, as it sets the output positions, the
 * rectangle, the label space and the saved record.
 */
#include "components/routing/bus.h"

#include <algorithm>

#include "components/routing/split_string.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/draw_helpers.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"

bool IsBusFloatStreamType(int type) {
    return type == ctStream || type == ctMono || type == ctMono4 || type == ctPoly;
}

CInstBusBase::CInstBusBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

// Returns false for empty text, with the name list left empty. m_bNamesRead is set in both cases,
// as it records that the input was asked, not that it held names.
bool CInstBusBase::ReadChannelNames() {
    const CString text = GetInputCount() > 0 ? GetInput(0)->R2L_GetString(NextTriggerId()) : CString();
    m_channelNames.RemoveAll();
    m_bNamesRead = 1;
    if (text.IsEmpty()) {
        m_reportedNameCount = 0;
        return false;
    }
    SplitString(text, &m_channelNames, ",", false);
    ReportTooManyNames();
    return true;
}

// Repeated reads of the same text stay quiet. With a limit of 100, 120 names are reported once, a
// change to 130 is reported again, and falling to 100 or fewer resets the memory.
void CInstBusBase::ReportTooManyNames() {
    const int count = NameCount();
    if (count <= MaxChannels()) {
        m_reportedNameCount = 0;
        return;
    }
    if (count == m_reportedNameCount)
        return;
    // Stored before the message goes out, so a nested call with the same count returns above.
    m_reportedNameCount = count;
    CString who = CString("Bus ") + CatalogueName();
    if (!m_caption.IsEmpty())
        who += " \"" + m_caption + "\"";
    CString text;
    text.Format(
        "%s: %d channel names, only the first %d get a connector (a link holds the connector number in "
        "one byte).",
        who.GetString(), count, MaxChannels());
    AfxMessageBox(text);
}

// The voices are reset under the synth lock. Nothing happens while recompiling is suspended.
void CInstBusBase::RebuildProgram() {
    CSynth* synth = GetSynth();
    if (!synth || synth->m_suspendRecompile)
        return;
    synth->Lock();
    synth->ResetMidiVoices();
    synth->Unlock();
}

// Numbers the outputs in order and puts them on the right edge. Positions are whole bytes, so a
// width of 10.7 places them at 10; call this again whenever the width changes.
void CInstBusBase::PlaceOutputs() {
    for (int o = 0; o < GetOutputCount(); ++o) {
        GetOutput(o)->m_index = BYTE(o);
        GetOutput(o)->m_x = BYTE(int(m_fWidth));
    }
}

// The given width includes the one-square margin on each side that GetRect adds back: 20 is stored
// as 18, and 5 ends at the minimum of 6. Height is ignored because it follows from the rows.
void CInstBusBase::SetSize(float width, float) {
    m_fWidth = std::max(width - 2.0f, 6.0f);
    PlaceOutputs();
}

// Three outputs need at least four rows. With m_x 10, m_y 5, m_fWidth 6, four rows and zoom 8, the
// result is x 72, y 40, w 64 and h (4 * 2 + 1) * 8 = 72.
void CInstBusBase::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    const int rows = std::max({MinRows(), GetInputCount() + 1, GetOutputCount() + 1});
    x = int(float(m_x - 1) * zoom);
    y = int(float(m_y) * zoom);
    w = int((m_fWidth + 2.0f) * zoom);
    h = int(float(rows * 2 + 1) * zoom);
}

// ---- Drawing -------------------------------------------------------------------------------

void CInstBusBase::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    DrawFace(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    const gfx::ARGB caption = gfx::Color(128, 255, 255, 255).GetValue();
    DrawLabelBox(g, &caption, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, 1.1f * zoom,
                 int(m_fWidth * zoom));
}

// Shortens a label until it fits with "..." added. If "Chan..." is the first prefix to reach the
// width, the result is "Cha...". When even one character is too wide, only the dots remain.
CString CInstBusBase::FitLabel(gfx::Graphics* g, const CString& label, float innerWidth, float fontSize) {
    if (!g || label.IsEmpty())
        return label;
    const gfx::Font font("Arial", fontSize, gfx::FontStyleRegular, gfx::Unit::Point);
    // Far larger than a label needs, so that the text is measured on one line without wrapping.
    const gfx::RectF layout(0, 0, 100000.0f, 1000.0f);
    auto width = [&](const CString& text) { return g->MeasureString(text, font, layout).Width; };
    if (width(label) < innerWidth)
        return label;
    // Longer prefixes until one reaches the width; the last one tried loses its last character.
    int n = 1;
    while (n < label.GetLength() - 1 && width(label.Left(n) + "...") < innerWidth)
        ++n;
    return label.Left(std::max(n - 1, 0)) + "...";
}

void CInstBusBase::DrawFace(gfx::Graphics* g, float x, float y, float zoom) {
    if (!g || zoom <= 0.0f)
        return;
    const float z = zoom;
    const float w = m_fWidth * z;
    const float h = float(FaceRows()) * z;
    editor::CSmoothScope smooth(g);
    const gfx::SolidBrush shadow(gfx::Color(128, 128, 128, 128));
    const gfx::SolidBrush body(gfx::Color(255, 96, 96, 96));
    // The shadow goes first, shifted by 0.4 squares, so that the body covers all but its lower
    // right rim.
    FillRoundRect(g, &shadow, x + 0.4f * z, y + 0.4f * z, w, h, z);
    FillRoundRect(g, &body, x, y, w, h, z);

    // Channel label boxes: grey, rounded on the left, white text.
    const float boxW = w - BoxTrim() * z;
    if (boxW > 2.0f * z) {
        const gfx::SolidBrush grey(gfx::Color(255, 128, 128, 128));
        const gfx::SolidBrush white(gfx::Color(255, 255, 255, 255));
        const gfx::Font font("Arial", 0.8f * z, gfx::FontStyleRegular, gfx::Unit::Point);
        for (const LabelBox& box : LabelBoxes()) {
            if (box.text.IsEmpty())
                continue;
            const float bx = x + BoxInset() * z;
            // Rows are 2 squares apart: row 0 starts at 2.2 and row 1 at 4.2. With a height of 1.6
            // that leaves a gap of 0.4.
            const float by = y + (2.0f * float(box.row) + 2.2f) * z;
            const float bh = 1.6f * z;
            const float r = bh / 2.0f;
            g->FillRectangle(grey, bx + r, by, boxW - r, bh);
            // The half disc from 90 to 270 degrees rounds the left end; the rectangle above starts
            // one radius in to meet it.
            g->FillPie(grey, bx, by, bh, bh, 90.0f, 180.0f);
            const CString text = FitLabel(g, box.text, boxW - 0.65f * z, 0.8f * z);
            g->DrawString(text, font, gfx::PointF(bx + 0.4f * z, by + 0.06f * z), nullptr, white);
        }
    }
    DrawConnectorGlyphs(g, z);

    // Painted after the body, so the white band covers its top 1.5 squares.
    const gfx::SolidBrush band(gfx::Color(255, 255, 255, 255));
    FillRoundRect(g, &band, x, y, w, 1.5f * z, z);
    // At 8 squares or less the title is only the catalogue name, to save room.
    const CString title = m_fWidth > 8.0f ? CString("Bus ") + CatalogueName() : CString(CatalogueName());
    const gfx::RectF titleRect(x, y + 0.125f * z, w, 1.5f * z);
    editor::DrawTextInRect(g, title, "Arial", 1.1f * z, gfx::Color(255, 0, 0, 0), gfx::StringAlignment::Center,
                   gfx::StringAlignment::Center, &titleRect, gfx::FontStyleRegular, true);
}

// ---- Record --------------------------------------------------------------------------------

void CInstBusBase::SaveCountAndWidth(CArchive& ar, int count) {
    // LoadCountAndWidth must read in this order: one byte, then the float.
    ar << BYTE(count & 0xFF) << m_fWidth;
}

int CInstBusBase::LoadCountAndWidth(CArchive& ar, WORD version) {
    BYTE count = 0;
    ar >> count;
    // Older records hold no width here, so nothing more is read and m_fWidth keeps its value. The
    // range test below is also false for NaN, which therefore becomes 6.
    if (version >= 91) {
        float width = 6.0f;
        ar >> width;
        // A damaged width must not make the box vanish or grow without end.
        m_fWidth = width >= 6.0f && width <= 250.0f ? width : 6.0f;
    }
    return count;
}
