/*
 * Answers value requests by pulling from input 0 at the moment of asking, and passes triggers on
 * so that whatever is connected knows to ask again. The converters scale a Float or an Area by the
 * default zoom, with one class serving both directions through m_toPixel. View Size and View Area
 * read the View's area and turn its change message into triggers. Is Key Pressed resolves its text
 * to a key code and then polls the keyboard.
 */
#include "components/gui/view/view_components.h"

#include <cstdlib>

#include "catalogue/component_factory.h"
#include "common/app_options.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/ui/keyboard.h"

namespace {

CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

// A trigger for an output the component lacks is silently dropped.
void Send(CInst* c, int out, int id) {
    if (out < c->GetOutputCount())
        c->GetOutput(out)->L2R_TriggerId(id);
}

// Pixels per grid square of a new schematic, not the zoom a window shows.
float DefaultZoom() {
    // Looked up on each call, so a changed option counts from the next read. The 8 applies when
    // there are no options.
    CAppOptions* options = GetAppOptions();
    return options ? options->m_defaultZoom : 8.0f;
}

template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

// The direction is a template argument because the lambda captures nothing. Writing two template
// arguments selects this overload, one selects the other.
template <class T, bool ToPixel> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y, ToPixel);
    });
}

} // namespace

// Digits win, so "65" gives 65. Otherwise modifier words are looked for anywhere in the text,
// regardless of case and with control first: "Ctrl+Shift" gives 17. Empty text gives 0.
int KeyCodeOfText(const CString& text) {
    int code = std::atoi(text.GetString());
    if (code != 0 || text.IsEmpty())
        return code;
    CString upper = text;
    upper.MakeUpper();
    if (upper.Find("CTRL") >= 0 || upper.Find("CONTROL") >= 0)
        return 17;
    if (upper.Find("SHIFT") >= 0)
        return 16;
    if (upper.Find("ALT") >= 0)
        return 18;
    // For a letter, the upper-case form makes VkKeyScanA report the shift state as 1 in the high
    // byte, and subtracting 256 removes it: "a" becomes "A", 321, then 65.
    return int(ui::VkKeyScanA(upper.GetString()[0])) - 256;
}

// ---- Converters ----------------------------------------------------------------------------

CInstGridPixel::CInstGridPixel(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               bool toPixel)
    : CInst(synth, parent, symbol, x, y), m_toPixel(toPixel) {}

// Must agree with the name this direction is registered under in RegisterViewComponents.
const char* CInstGridPixel::GetRuntimeClassName() const {
    return m_toPixel ? "CInstGridToPixel" : "CInstPixelToGrid";
}

// A trigger that reaches this component twice with the same id, by two paths or round a loop, goes
// on once. Only the latest id is remembered.
void CInstGridPixel::L2R_TriggerId(int id, int) {
    if (id == m_lastPassedId)
        return;
    m_lastPassedId = id;
    Send(this, 0, id);
}

// At a zoom of 8, 2.5 squares become 20 pixels, and 20 pixels become 2.5 squares. A missing input
// converts as 0.
float CInstGridPixel::R2L_GetFloat(int id, int) {
    CInstInput* in = In(this, 0);
    const float v = in ? in->R2L_GetFloat(id) : 0.0f;
    const float z = DefaultZoom();
    return m_toPixel ? v * z : v / z;
}

CString CInstGridPixel::GetTypeName() {
    return m_toPixel ? "Grid to Pixel" : "Pixel to Grid";
}

CString CInstGridPixel::GetHelpText() {
    return m_toPixel ? "Converts from a Float in grid squares to a Float in pixels"
                     : "Converts from a Float in pixels to a Float in grid squares";
}

CInstGridPixelArea::CInstGridPixelArea(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                       bool toPixel)
    : CInst(synth, parent, symbol, x, y), m_toPixel(toPixel) {}

const char* CInstGridPixelArea::GetRuntimeClassName() const {
    return m_toPixel ? "CInstGridToPixelArea" : "CInstPixelToGridArea";
}

void CInstGridPixelArea::L2R_TriggerId(int id, int) {
    if (id == m_lastPassedId)
        return;
    m_lastPassedId = id;
    Send(this, 0, id);
}

// Returns a pointer to m_result, which the next call overwrites, so callers must not keep it. No
// input area gives a zero Area rather than null. Going to grid at zoom 8 the factor is 0.125, so
// (16, 8, 80, 40) becomes (2, 1, 10, 5).
Area* CInstGridPixelArea::R2L_GetArea(int id, int) {
    CInstInput* in = In(this, 0);
    const Area* a = in ? in->R2L_GetArea(id) : nullptr;
    m_result = Area{};
    if (a) {
        const float f = m_toPixel ? DefaultZoom() : 1.0f / DefaultZoom();
        m_result = Area{a->x * f, a->y * f, a->width * f, a->height * f};
    }
    return &m_result;
}

CString CInstGridPixelArea::GetTypeName() {
    return m_toPixel ? "Grid to Pixel" : "Pixel to Grid";
}

CString CInstGridPixelArea::GetHelpText() {
    return m_toPixel ? "Converts from an Area in grid squares to an Area in pixels"
                     : "Converts from an Area in pixels to an Area in grid squares";
}

// ---- View Size, View Area ------------------------------------------------------------------

float CInstViewSize::R2L_GetFloat(int id, int out) {
    CInstInput* in = In(this, 0);
    const Area* a = in ? in->R2L_GetViewArea(id) : nullptr;
    if (!a)
        return 0.0f;
    // Output 0 is the width and any other the height.
    return out == 0 ? a->width : a->height;
}

void CInstViewSize::L2R_ViewAreaChanged(int, int) {
    // Each output gets its own id, because a component such as CInstGridPixel ignores an id it has
    // just passed and could swallow the second trigger where both paths meet.
    Send(this, 0, NextTriggerId());
    Send(this, 1, NextTriggerId());
}

// Hands on the View's own pointer without copying, and unlike the area converter it can return
// null.
Area* CInstViewArea::R2L_GetArea(int id, int) {
    CInstInput* in = In(this, 0);
    return in ? in->R2L_GetViewArea(id) : nullptr;
}

void CInstViewArea::L2R_ViewAreaChanged(int, int) {
    Send(this, 0, NextTriggerId());
}

// ---- Is Key Pressed ------------------------------------------------------------------------

void CInstIsKeyPressed::L2R_TriggerId(int id, int) {
    // Key presses themselves send nothing from here; a trigger only makes the connected components
    // read the state again.
    Send(this, 0, id);
}

bool CInstIsKeyPressed::R2L_GetBoolean(int id, int) {
    CInstInput* in = In(this, 0);
    const int code = KeyCodeOfText(in ? in->R2L_GetString(id) : CString());
    // GetKeyState sets the top bit of its short result while the key is down, which makes it
    // negative. Codes of 0 or below are rejected before the call.
    return code > 0 && ui::GetKeyState(code) < 0;
}

void RegisterViewComponents() {
    Register<CInstGridPixel, true>("CInstGridToPixel");
    Register<CInstGridPixel, false>("CInstPixelToGrid");
    Register<CInstGridPixelArea, true>("CInstGridToPixelArea");
    Register<CInstGridPixelArea, false>("CInstPixelToGridArea");
    Register<CInstViewSize>("CInstViewSize");
    Register<CInstViewArea>("CInstViewArea");
    Register<CInstIsKeyPressed>("CInstIsKeyPressed");
}
