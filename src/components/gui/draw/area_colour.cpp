// Area and colour value components.
#include <algorithm>

#include "components/gui/draw/draw_components.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

namespace {

// An output the component does not have is skipped, so callers may loop over a fixed count such as
// the four of CInstAreaToFloat.
void SendOut(CInst* c, int out, int id) {
    if (out < c->GetOutputCount())
        c->GetOutput(out)->L2R_TriggerId(id);
}

// A missing input gives null, just like an input that returns none, so callers have to test before
// reading.
Area* PullArea(CInst* c, int in, int id) {
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetArea(id) : nullptr;
}

gfx::ARGB* PullColour(CInst* c, int in, int id) {
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetColor(id) : nullptr;
}

const char* const kSampleAndHoldHelp =
    "When a trigger is received, this component takes a sample from the first input and holds it until the "
    "next trigger is received";

} // namespace

// ==== Areas =====================================================================================

void CInstFloatToArea::L2R_TriggerId(int id, int) {
    SendOut(this, 0, id);
}

// Inputs that do not exist count as 0. The result points at m_area, so the next pull overwrites
// what an earlier caller was given.
Area* CInstFloatToArea::R2L_GetArea(int id, int) {
    float v[4] = {};
    for (int i = 0; i < 4 && i < GetInputCount(); ++i)
        v[i] = GetInput(i)->R2L_GetFloat(id);
    m_area = Area{v[0], v[1], v[2], v[3]};
    return &m_area;
}

void CInstAreaToFloat::L2R_TriggerId(int id, int) {
    if (const Area* a = PullArea(this, 0, id))
        m_area = *a;
    for (int out = 0; out < 4; ++out)
        SendOut(this, out, id);
}

// Each pull asks input 0 again, and when no area comes the last one received is split instead.
float CInstAreaToFloat::R2L_GetFloat(int id, int out) {
    if (const Area* a = PullArea(this, 0, id))
        m_area = *a;
    switch (out) {
    case 0:
        return m_area.x;
    case 1:
        return m_area.y;
    case 2:
        return m_area.width;
    case 3:
        return m_area.height;
    default:
        return 0.0f;
    }
}

void CInstTSwitchArea::L2R_TriggerId(int id, int in) {
    // Input 1 is the trigger; a change at input 0 goes no further and is sampled when input 1
    // fires.
    if (in != 1)
        return;
    if (const Area* a = PullArea(this, 0, id))
        m_area = *a;
    SendOut(this, 0, id);
}

CString CInstTSwitchArea::GetHelpText() {
    return kSampleAndHoldHelp;
}

void CInstAreaAdd::L2R_TriggerId(int id, int) {
    // One wave can reach both inputs; comparing its id lets it through once, so downstream is not
    // triggered twice.
    if (id == m_lastWaveId)
        return;
    m_lastWaveId = id;
    SendOut(this, 0, id);
}

Area* CInstAreaAdd::R2L_GetArea(int id, int) {
    Area* a = PullArea(this, 0, id);
    Area* b = PullArea(this, 1, id);
    if (!a || !b)
        return a ? a : b;
    // Sizes come from the far edges: (1,1,2,2) and (2,0,3,2) give x 1, y 0, right 5 and bottom 3,
    // hence (1,0,4,3).
    const float x = std::min(a->x, b->x);
    const float y = std::min(a->y, b->y);
    m_area = Area{x, y, std::max(a->x + a->width, b->x + b->width) - x,
                  std::max(a->y + a->height, b->y + b->height) - y};
    return &m_area;
}

CString CInstAreaAdd::GetHelpText() {
    return "Calculates the smallest rectangular area that encloses the two input rectangular areas";
}

// ==== Colours ===================================================================================

gfx::ARGB MakeColourFromInts(int a, int r, int g, int b) {
    // Masking wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
    return gfx::Color::MakeARGB(BYTE(a & 0xFF), BYTE(r & 0xFF), BYTE(g & 0xFF), BYTE(b & 0xFF));
}

void CInstIntToColour::L2R_TriggerId(int id, int) {
    SendOut(this, 0, id);
}

gfx::ARGB* CInstIntToColour::R2L_GetColor(int id, int) {
    int v[4] = {};
    for (int i = 0; i < 4 && i < GetInputCount(); ++i)
        v[i] = GetInput(i)->R2L_GetInt(id);
    m_colour = MakeColourFromInts(v[0], v[1], v[2], v[3]);
    return &m_colour;
}

CString CInstIntToColour::GetHelpText() {
    return "Specifies a colour by providing alpha (transparenecy level), red, green and blue components";
}

void CInstColourToInt::L2R_TriggerId(int id, int) {
    for (int out = 0; out < 4; ++out)
        SendOut(this, out, id);
}

int CInstColourToInt::R2L_GetInt(int id, int out) {
    const gfx::ARGB* c = PullColour(this, 0, id);
    if (!c || out < 0 || out > 3)
        return 0;
    // Output 0 shifts by 24 for alpha, output 3 by 0 for blue. For 0xFF102030, output 1 shifts by
    // 16 and gives 0x10, which is 16.
    return int((*c >> (8 * (3 - out))) & 0xFF);
}

CString CInstColourToInt::GetHelpText() {
    return "Splits a colour into alpha (transparenecy level), red, green and blue components";
}

CInstLSwitchColour::CInstLSwitchColour(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstLSwitchColour::L2R_TriggerId(int id, int in) {
    // Both must match for a repeat to be dropped: the same wave arriving at the other input still
    // switches.
    if (id == m_lastWaveId && in == m_lastInput)
        return;
    m_lastWaveId = id;
    const gfx::ARGB* c = PullColour(this, in == 1 ? 1 : 0, id);
    if (!c)
        return;
    m_colour = *c;
    // Set only after a successful pull, so a trigger whose input brings no colour leaves the
    // former selection in place.
    m_lastInput = BYTE(in);
    SendOut(this, 0, id);
}

gfx::ARGB* CInstLSwitchColour::R2L_GetColor(int id, int) {
    // An id other than -1 means a trigger or an earlier pull has already settled the colour, so
    // upstream is not asked again.
    if (m_lastWaveId != -1)
        return &m_colour;
    m_lastWaveId = id;
    if (const gfx::ARGB* c = PullColour(this, m_lastInput == 1 ? 1 : 0, id))
        m_colour = *c;
    return &m_colour;
}

void CInstLSwitchColour::AfterLoad() {
    // Uses the index that LoadData reads, because the colour itself is not saved. m_lastWaveId
    // stays as it was.
    if (const gfx::ARGB* c = PullColour(this, m_lastInput == 1 ? 1 : 0, NextTriggerId()))
        m_colour = *c;
}

void CInstLSwitchColour::SaveData(CArchive& ar) {
    ar << m_lastInput;
}

void CInstLSwitchColour::LoadData(CArchive& ar, WORD) {
    ar >> m_lastInput;
}
