/*
 * Keeps one text and answers every typed read by parsing that same string on demand. Typing, edit
 * items, the input and MIDI lines go through SetText, which marks the graph and the arrays stale;
 * a trigger on output 0 then lets receivers pull the new value. Graph and arrays are cached until
 * the text changes, while colour, area, pen, font and string format are rebuilt at each read.
 * Reads that return pointers point into members, so a later read may overwrite or free the object.
 * One window takes the typing, a second draws the text on the face.
 */
#include "components/gui/controls/text_component.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "components/routing/split_string.h"
#include "engine/midi_message.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/float_buffer.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"

namespace {

// With this limit the text area is at most 246 wide, so the output column in SetSize is at most
// 248 and fits its BYTE.
constexpr float kMaxSize = 250.0f; // sizes come from records too

// Alpha comes first, in the argument order of MakeARGB.
struct Keyword {
    const char* name;
    BYTE a, r, g, b;
};

// The names are upper case because ParseColour raises the text before comparing. A leading T gives
// the same colour at alpha 128, about half transparent.
constexpr Keyword kColourKeywords[] = {
    {"BLACK", 255, 0, 0, 0},        {"TBLACK", 128, 0, 0, 0},       {"WHITE", 255, 255, 255, 255},
    {"TWHITE", 128, 255, 255, 255}, {"RED", 255, 255, 0, 0},        {"TRED", 128, 255, 0, 0},
    {"GREEN", 255, 0, 255, 0},      {"TGREEN", 128, 0, 255, 0},     {"BLUE", 255, 0, 0, 255},
    {"TBLUE", 128, 0, 0, 255},      {"YELLOW", 255, 255, 255, 0},   {"TYELLOW", 128, 255, 255, 0},
    {"GREY", 255, 128, 128, 128},   {"TGREY", 128, 128, 128, 128},
};

CString Upper(CString s) {
    s.MakeUpper();
    return s;
}

bool Contains(const CString& s, const char* part) {
    return s.Find(part) >= 0;
}

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap it to 44.
BYTE Clamp255(int v) {
    return BYTE(std::clamp(v, 0, 255));
}

// Text before the first comma; rest gets what follows it (or stays whole without a comma).
CString CutAtComma(CString& rest) {
    const int comma = rest.Find(',');
    if (comma < 0)
        return CString();
    CString piece = rest.Left(comma);
    // "1,2,3" returns "1" and leaves "2,3", so repeated calls walk through the fields.
    rest = rest.Mid(comma + 1);
    return piece;
}

} // namespace

// SetSize takes the outer size and subtracts the margins again, so the default 10 by 14 area stays
// as it is; the call is made to place the outputs. The windows receive this object as owner before
// the body has run.
CInstMultiLineEdit::CInstMultiLineEdit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_editWnd(MakeMultiLineEditWnd(this)),
      m_viewWnd(MakeMultiLineEditWnd(this)), m_alive(std::make_shared<CInstMultiLineEdit*>(this)) {
    // The output sits two columns right of the text area.
    SetSize(m_width + 4.0f, m_height + 2.0f);
}

CInstMultiLineEdit::~CInstMultiLineEdit() {
    *m_alive = nullptr;
}

CString CInstMultiLineEdit::GetHelpText() {
    return "Allows you to enter or view several lines of text at a time.\nUse this to provide inputs to buses or drop "
           "lists";
}

CStringArray CInstMultiLineEdit::Pieces(const CString& text) {
    // Lines typed on this system end in a bare line feed; the splitter knows CR LF.
    CString copy = text;
    // Existing CR LF pairs are reduced first; otherwise the second replace would turn them into CR
    // CR LF. "1,2\n3," ends up as the pieces 1, 2 and 3.
    copy.Replace("\r\n", "\n");
    copy.Replace("\n", "\r\n");
    CStringArray pieces;
    SplitString(copy, &pieces, ",", true);
    // The splitter keeps an empty piece after a trailing separator; a read has none.
    if (pieces.GetSize() > 0 && pieces[pieces.GetSize() - 1].IsEmpty())
        pieces.RemoveAt(pieces.GetSize() - 1);
    return pieces;
}

// ---- Text and persistence ----------------------------------------------------------------

void CInstMultiLineEdit::SetText(const CString& text) {
    // An equal text keeps the caches, and with them the pointers already handed out.
    if (text == m_text)
        return;
    m_text = text;
    // Only flags are set here. The old objects live on until the next read of their kind rebuilds
    // them.
    m_floatArrayDirty = m_intArrayDirty = m_stringArrayDirty = m_graphDirty = true;
    // The editor is left alone because typed text comes from it; callers that bring text from
    // elsewhere set the editor themselves.
    m_viewWnd->SetText(m_text);
}

void CInstMultiLineEdit::SaveData(CArchive& ar) {
    // The text area is stored without its margins, in the order LoadData reads.
    ar << m_width << m_height << m_text;
}

void CInstMultiLineEdit::LoadData(CArchive& ar, WORD) {
    float width = 0.0f, height = 0.0f;
    CString text;
    ar >> width >> height >> text;
    // Assigned directly, so the flags below are set even for an equal text. Loading pushes nothing
    // to the output.
    m_text = text;
    m_viewWnd->SetText(m_text);
    m_editWnd->SetText(m_text);
    // Adds back the margins SetSize takes off: a stored 10 by 14 goes in as 14 by 16 and comes out
    // as 10 by 14.
    SetSize(width + 4.0f, height + 2.0f);
    m_floatArrayDirty = m_intArrayDirty = m_stringArrayDirty = m_graphDirty = true;
}

void CInstMultiLineEdit::SetSize(float width, float height) {
    // NaN would pass through clamp unchanged, and its later conversion to BYTE would be undefined,
    // so values that are not finite count as 0.
    const auto bounded = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, kMaxSize) : 0.0f; };
    // Width and height are outer sizes. The text area keeps at least 1 by 2 units, however small
    // the request.
    m_width = std::max(bounded(width) - 4.0f, 1.0f);
    m_height = std::max(bounded(height) - 2.0f, 2.0f);
    for (int j = 0; j < GetOutputCount(); ++j) {
        CInstOutput* out = GetOutput(j);
        out->m_index = BYTE(j);
        // The column is relative to the component and loses its fraction: a width of 10.7 gives
        // column 12.
        out->m_x = BYTE(int(m_width + 2.0f));
    }
}

void CInstMultiLineEdit::GetRect(int& x, int& y, int& w, int& h, float scale) {
    if (!m_pSymbol) {
        CInst::GetRect(x, y, w, h, scale);
        return;
    }
    // The box starts one unit left of and above the grid position and has the outer size. At
    // column 5, width 10 and scale 10, x is 40 and w is 140.
    x = int((float(m_x) - 1.0f) * scale);
    y = int((float(m_y) - 1.0f) * scale);
    w = int((m_width + 4.0f) * scale);
    h = int((m_height + 2.0f) * scale);
}

bool CInstMultiLineEdit::MouseClick(float x, float y) {
    // Hits only the text area, which starts one unit in, as in GetEditRect. The far edges are
    // excluded: width 10 accepts x from 1 up to but not including 11.
    return x >= 1.0f && x < 1.0f + m_width && y >= 0.0f && y < m_height;
}

void CInstMultiLineEdit::MouseEvent(MouseEventRecord* record) {
    if (record && record->kind == kMouseLeftDown)
        OpenEditor();
}

void CInstMultiLineEdit::SetEditItems(CPtrArray* items) {
    if (!items || items->GetSize() == 0)
        return;
    // Only the first item is used, and it must point to a CString, the layout GetData returns.
    const auto* text = static_cast<const CString*>(items->GetAt(0));
    if (!text)
        return;
    SetText(*text);
    // SetText refreshes only the view, so the editor is brought in line here.
    m_editWnd->SetText(m_text);
    // Pushed even when the text is equal, under a fresh id because this starts a new wave.
    PushOutput0(NextTriggerId());
}

CPtrArray* CInstMultiLineEdit::GetData() {
    // The list is new at each call and not kept here. Its item is the address of the live m_text,
    // so it must not be deleted and it changes with the text.
    auto* list = new CPtrArray;
    list->Add(&m_text);
    return list;
}

void CInstMultiLineEdit::PushOutput0(int id) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

void CInstMultiLineEdit::RedrawIfShown() {
    CSynth* synth = GetSynth();
    // The null test matters: without it, a component with no parent would match a synth that shows
    // no module.
    if (synth && synth->m_pCurrentModule && synth->m_pCurrentModule == GetParent()) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

// ---- Input and MIDI ----------------------------------------------------------------------

void CInstMultiLineEdit::L2R_TriggerId(int id, int in) {
    if (in != 0 || GetInputCount() == 0)
        return;
    // Pulls the text under the id of the arriving trigger, before the push below, so that
    // receivers reading back during the wave get the new text.
    SetText(GetInput(0)->R2L_GetString(id));
    // The windows live on the GUI thread; a wave from another thread hands the text there.
    RunOnGuiThread(m_alive, [this, text = m_text] {
        // This text is a copy captured at the trigger, so a later change of m_text cannot alter
        // what is shown.
        m_editWnd->SetText(text);
        m_editWnd->SetFirstVisibleLine(0);
        m_viewWnd->SetFirstVisibleLine(0);
    });
    PushOutput0(id);
    if (GetSynth())
        RedrawIfShown();
}

CString CInstMultiLineEdit::MidiLine(const CMidiMessage& m) {
    // The status is matched without channel bits; the channel is printed as stored. Status 144
    // with data 60 and 100 on channel 1 gives "NOTEON note=60 vel=100 ch=1".
    switch (m.status) {
    case 128:
        return CString::Formatted("NOTEOFF note=%d vel=%d ch=%d", int(m.data1), int(m.data2), int(m.channel));
    case 144:
        return CString::Formatted("NOTEON note=%d vel=%d ch=%d", int(m.data1), int(m.data2), int(m.channel));
    case 176:
        return CString::Formatted("CC data1=%d data2=%d ch=%d", int(m.data1), int(m.data2), int(m.channel));
    case 192:
        return CString::Formatted("PROGCHG data1=%d data2=%d ch=%d", int(m.data1), int(m.data2), int(m.channel));
    case 208:
        return CString::Formatted("ATOUCH data1=%d data2=%d ch=%d", int(m.data1), int(m.data2), int(m.channel));
    case 224:
        // Only the second data byte is shown, the coarse half of a MIDI pitch bend, so the centre
        // position reads 64.
        return CString::Formatted("PBEND bend=%d ch=%d", int(m.data2), int(m.channel));
    default:
        return CString();
    }
}

void CInstMultiLineEdit::L2R_TriggerId(int id, CMidiMessage* message, int) {
    if (!message)
        return;
    // The text, the cached objects and the windows belong to the GUI thread.
    const CString line = MidiLine(*message);
    // The post holds the shared slot and not this object, so it can test for deletion. The line is
    // already formatted, so the message need not outlive the call.
    std::shared_ptr<CInstMultiLineEdit*> alive = m_alive;
    PostToGuiThread([alive, id, line] {
        if (CInstMultiLineEdit* self = *alive)
            self->ApplyMidi(id, line);
    });
}

void CInstMultiLineEdit::ApplyMidi(int id, const CString& line) {
    // An empty line marks a status with no description: the old text stays, but the trigger below
    // still goes out.
    if (!line.IsEmpty())
        SetText(line);
    // An open editor reports changes of its text through OnTextEdited, which pushes the output
    // under a new id. With no window open, the push is made here under the message's own id.
    if (m_editWnd->HasWindow())
        m_editWnd->SetText(m_text);
    else
        PushOutput0(id);
    RedrawIfShown();
}

// ---- Reads -------------------------------------------------------------------------------

CString CInstMultiLineEdit::R2L_GetString(int, int, int) {
    return m_text;
}

bool CInstMultiLineEdit::R2L_GetBoolean(int, int) {
    const CString u = Upper(m_text);
    // The whole text has to match, in any letter case. Everything else is false, including "1" and
    // a word with spaces around it.
    return u == "TRUE" || u == "YES" || u == "T" || u == "Y" || u == "ON";
}

void CInstMultiLineEdit::ParseColour(CString text) {
    text.MakeUpper();
    // Opaque white is the result for an unknown word, empty brackets or a wrong number of parts.
    gfx::ARGB colour = gfx::Color::MakeARGB(255, 255, 255, 255);
    // Only a bracket as the very first character selects the numeric form.
    if (text.Find('(') != 0) {
        for (const Keyword& k : kColourKeywords)
            if (text == k.name)
                colour = gfx::Color::MakeARGB(k.a, k.r, k.g, k.b);
    } else {
        text.TrimLeft('(');
        text.TrimRight(')');
        if (!text.IsEmpty()) {
            CStringArray parts;
            // Parts are alpha, red, green, blue: "(128:255:0:0)" is half-transparent red. Colons
            // keep the colour in one piece when a pen text is split at commas.
            SplitString(text, &parts, ":", true);
            // Drops the empty part after a final colon, so "(255:0:0:0:)" still counts as four.
            if (parts.GetSize() > 0 && parts[parts.GetSize() - 1].IsEmpty())
                parts.RemoveAt(parts.GetSize() - 1);
            if (parts.GetSize() == 4)
                colour = gfx::Color::MakeARGB(Clamp255(std::atoi(parts[0])), Clamp255(std::atoi(parts[1])),
                                              Clamp255(std::atoi(parts[2])), Clamp255(std::atoi(parts[3])));
        }
    }
    m_colour = colour;
}

gfx::ARGB* CInstMultiLineEdit::R2L_GetColor(int, int) {
    ParseColour(Upper(m_text));
    // R2L_GetPen parses into the same member, so a pen read can change the colour behind this
    // pointer.
    return &m_colour;
}

Area* CInstMultiLineEdit::R2L_GetArea(int, int) {
    CString rest = m_text;
    rest.Trim();
    const CString p1 = CutAtComma(rest);
    const CString p2 = CutAtComma(rest);
    const CString p3 = CutAtComma(rest);
    m_area.x = float(std::atof(p1));
    m_area.y = float(std::atof(p2));
    m_area.width = float(std::atof(p3));
    // What remains after three cuts is the height: "1,2,3,4" gives x 1, y 2, width 3, height 4.
    // atof stops at a further comma, so extra fields are ignored.
    m_area.height = float(std::atof(rest));
    return &m_area;
}

gfx::Pen* CInstMultiLineEdit::R2L_GetPen(int, float scale, int) {
    const CStringArray pieces = Pieces(m_text);
    // Widths are in grid units. "RED,0.5,DASH" at scale 10 gives a red dashed pen 5 wide; without
    // a second piece the width is 0.2 units.
    float width = 0.2f * scale;
    int style = 0;
    if (pieces.GetSize() >= 1)
        ParseColour(pieces[0]);
    if (pieces.GetSize() >= 2)
        width = scale * float(std::atof(pieces[1]));
    if (pieces.GetSize() >= 3) {
        const CString s = Upper(pieces[2]);
        // Takes a number or a name; anything else draws a solid line.
        style = (s == "1" || s == "DASH")         ? 1
                : (s == "2" || s == "DOT")        ? 2
                : (s == "3" || s == "DASHDOT")    ? 3
                : (s == "4" || s == "DASHDOTDOT") ? 4
                                                  : 0;
    }
    // A pen returned by an earlier read is destroyed here, so callers must not keep it across
    // reads. The font and the string format behave the same way.
    m_pPen.reset();
    m_pPen = std::make_unique<gfx::Pen>(gfx::Color(m_colour), width);
    m_pPen->SetDashStyle(gfx::DashStyle(style));
    return m_pPen.get();
}

gfx::Font* CInstMultiLineEdit::R2L_GetFont(int, float scale, int) {
    const CStringArray pieces = Pieces(m_text);
    CString family = "Arial";
    float size = 1.0f;
    int style = 0;
    // Family and size count only together; a lone family name leaves Arial at size 1.
    if (pieces.GetSize() >= 2) {
        family = pieces[0];
        size = float(std::atof(pieces[1]));
    }
    if (pieces.GetSize() >= 3) {
        style = std::atoi(pieces[2]);
        // atoi yields 0 for words as well as for "0", so the names are tried next; a plain "0"
        // matches none and stays regular.
        if (style == 0) {
            const CString u = Upper(pieces[2]);
            // The values are separate bits, so styles combine: "BOLD ITALIC" gives 3.
            style = (Contains(u, "BOLD") ? 1 : 0) + (Contains(u, "ITALIC") ? 2 : 0) +
                    (Contains(u, "UNDERLINE") ? 4 : 0) + (Contains(u, "STRIKE") ? 8 : 0);
        }
    }
    m_pFont.reset();
    m_pFont = std::make_unique<gfx::Font>(family, size * scale, style, gfx::Unit::Pixel);
    return m_pFont.get();
}

gfx::StringFormat* CInstMultiLineEdit::R2L_GetStringFormat(int, int) {
    const CStringArray pieces = Pieces(m_text);
    int flags = 0, align = 0, lineAlign = 0;
    if (pieces.GetSize() >= 1) {
        flags = std::atoi(pieces[0]);
        if (flags == 0) {
            const CString u = Upper(pieces[0]);
            // Bits again: "VERT NOWRAP" gives 4098. Partial words are enough to match.
            flags = (Contains(u, "RIGHTTO") ? 1 : 0) + (Contains(u, "VERT") ? 2 : 0) + (Contains(u, "NOWRAP") ? 4096 : 0);
        }
    }
    if (pieces.GetSize() >= 2) {
        align = std::atoi(pieces[1]);
        if (align == 0) {
            const CString u = Upper(pieces[1]);
            // "CENT" covers both spellings, center and centre. 0 is near, 1 centre, 2 far.
            align = Contains(u, "CENT") ? 1 : (Contains(u, "RIGHT") || Contains(u, "FAR")) ? 2 : 0;
        }
    }
    if (pieces.GetSize() >= 3) {
        lineAlign = std::atoi(pieces[2]);
        if (lineAlign == 0) {
            const CString u = Upper(pieces[2]);
            lineAlign = Contains(u, "CENT") ? 1 : (Contains(u, "BOTT") || Contains(u, "DOWN") || Contains(u, "FAR")) ? 2 : 0;
        }
    }
    m_pStringFormat.reset();
    m_pStringFormat = std::make_unique<gfx::StringFormat>(0);
    m_pStringFormat->SetFormatFlags(flags);
    m_pStringFormat->SetAlignment(gfx::StringAlignment(align));
    m_pStringFormat->SetLineAlignment(gfx::StringAlignment(lineAlign));
    return m_pStringFormat.get();
}

CFloatBuffer* CInstMultiLineEdit::R2L_GetGraph(int, int) {
    // Read again only when the text changed (a draw loop pulls it at every pass).
    if (!m_graphDirty)
        return m_pGraph.get();
    // Cleared before the empty case returns, so an empty text is not split again at every read;
    // later reads return the null m_pGraph.
    m_graphDirty = false;
    m_pGraph.reset();
    const CStringArray pieces = Pieces(m_text);
    if (pieces.GetSize() == 0)
        return nullptr;
    m_pGraph = std::make_unique<CFloatBuffer>(pieces.GetSize());
    // The smaller count bounds the loop, should the buffer hold a different number of values than
    // requested.
    for (int i = 0; i < std::min(pieces.GetSize(), m_pGraph->GetCount()); ++i)
        m_pGraph->m_data[i] = float(std::atof(pieces[i]));
    return m_pGraph.get();
}

std::vector<float>* CInstMultiLineEdit::R2L_GetFloatArray(int, int) {
    if (m_floatArrayDirty) {
        m_pFloatArray.reset();
        const CStringArray pieces = Pieces(m_text);
        // No pieces means a null result and not an empty vector, so callers must test for it. The
        // other two arrays follow this rule.
        if (pieces.GetSize() > 0) {
            m_pFloatArray = std::make_unique<std::vector<float>>();
            for (const CString& p : pieces)
                m_pFloatArray->push_back(float(std::atof(p)));
        }
        m_floatArrayDirty = false;
    }
    return m_pFloatArray.get();
}

std::vector<int>* CInstMultiLineEdit::R2L_GetIntArray(int, int) {
    if (m_intArrayDirty) {
        m_pIntArray.reset();
        const CStringArray pieces = Pieces(m_text);
        if (pieces.GetSize() > 0) {
            m_pIntArray = std::make_unique<std::vector<int>>();
            // atoi cuts at the decimal point: "2.9" becomes 2.
            for (const CString& p : pieces)
                m_pIntArray->push_back(std::atoi(p));
        }
        m_intArrayDirty = false;
    }
    return m_pIntArray.get();
}

std::vector<CString>* CInstMultiLineEdit::R2L_GetStringArray(int, int) {
    if (m_stringArrayDirty) {
        m_pStringArray.reset();
        const CStringArray pieces = Pieces(m_text);
        if (pieces.GetSize() > 0)
            m_pStringArray = std::make_unique<std::vector<CString>>(pieces.begin(), pieces.end());
        m_stringArrayDirty = false;
    }
    return m_pStringArray.get();
}

// ---- Editing -----------------------------------------------------------------------------

RECT CInstMultiLineEdit::GetEditRect(float x, float y, float scale, float originX, float originY) const {
    // The text area begins one unit right of the component's position; the origin turns schematic
    // pixels into window pixels.
    const float left = scale * (x + 1.0f) - originX;
    const float top = scale * y - originY;
    const float right = left + m_width * scale;
    const float bottom = top + m_height * scale;
    // Insets the area by one pixel and rounds: edges at 60 and 160 become 61 and 159. DrawFace
    // uses the same offsets, so the editor covers the drawn text exactly.
    return RECT{LONG(left + 1.5f), LONG(top + 1.5f), LONG(right - 0.5f), LONG(bottom - 0.5f)};
}

void CInstMultiLineEdit::OpenEditor() {
    // A second click must not reload the text or move an editor in use.
    if (m_editWnd->HasWindow())
        return;
    // The window is asked before the value can change: during a save it refuses, and says so.
    if (CSynth* synth = GetSynth(); synth && !synth->AllowsUserChange(this))
        return;
    float zoom = 1.0f, ox = 0.0f, oy = 0.0f;
    if (CInstCustom* module = GetParent()) {
        zoom = module->GetZoom();
        module->GetViewOrigin(ox, oy);
    }
    const RECT r = GetEditRect(float(m_x), float(m_y), zoom, ox, oy);
    // Text and scroll position are set before the window appears, so it opens on the lines the
    // face was showing.
    m_editWnd->SetText(m_text);
    m_editWnd->SetFirstVisibleLine(m_viewWnd->GetFirstVisibleLine());
    m_editWnd->ShowAt(r.left, r.top, r.right, r.bottom);
}

void CInstMultiLineEdit::OnTextEdited() {
    SetText(m_editWnd->GetText());
    // Runs after each change while typing, so receivers follow live. Without a synth the text is
    // kept but not pushed.
    if (GetSynth())
        PushOutput0(NextTriggerId());
}

void CInstMultiLineEdit::NotifyTextChange(const CString& before, const CString& after, bool tab, BYTE flag) {
    // Done before the early return, so the face keeps the editor's scroll position even when there
    // is no window to notify.
    m_viewWnd->SetFirstVisibleLine(m_editWnd->GetFirstVisibleLine());
    CSynth* synth = GetSynth();
    CWnd* window = synth && synth->m_pView ? synth->m_pView->GetWnd() : nullptr;
    if (!window)
        return;
    NMTEXTCHANGE record;
    record.hdr.hwndFrom = m_editWnd.get();
    record.hdr.idFrom = kNotifyId;
    record.hdr.code = 1;
    record.component = this;
    record.before = before;
    record.after = after;
    record.tab = tab ? 1 : 0;
    record.flag = flag;
    // The record lives on this stack frame, so the receiver must copy whatever it wants to keep.
    window->SendNotify(kNotifyId, &record.hdr);
}

// ---- Drawing -----------------------------------------------------------------------------

void CInstMultiLineEdit::Draw(gfx::Graphics* g, float scale, int, int) {
    if (!g)
        return;
    // DrawFace adds the unit taken off y here, so its grid position comes out as (m_x, m_y) and
    // the glyphs are not shifted.
    DrawFace(g, float(m_x) * scale, (float(m_y) - 1.0f) * scale, scale);
    const gfx::ARGB caption = gfx::Color::MakeARGB(128, 255, 255, 255);
    DrawLabelBox(g, &caption, m_caption, float(m_x) * scale, (float(m_y) - 1.5f) * scale, scale * 1.1f,
                 int(m_width * scale));
}

void CInstMultiLineEdit::DrawFace(gfx::Graphics* g, float x, float y, float s) {
    // The scale is a divisor below, so zero has to be stopped here.
    if (!g || s <= 0.0f)
        return;
    const float w = m_width, h = m_height;
    const float gx = x / s, gy = y / s + 1.0f;
    const float y1 = y + s;
    const gfx::RectF frame(x, y1 - 0.4f * s, (w + 2.0f) * s, (h + 0.8f) * s);
    g->FillRectangle(gfx::SolidBrush(gfx::Color(128, 128, 128, 128)), frame.X - 0.4f * s, frame.Y - 0.4f * s,
                     frame.Width + 0.8f * s, frame.Height + 0.8f * s);
    // Connector glyphs are drawn at the component's grid position: move it to (gx, gy).
    {
        const gfx::GraphicsState state = g->Save();
        g->TranslateTransform((gx - float(m_x)) * s, (gy - float(m_y)) * s);
        DrawConnectorGlyphs(g, s);
        g->Restore(state);
    }
    // Painted after the glyphs, so the frame covers the parts of them that reach into it.
    g->FillRectangle(gfx::SolidBrush(gfx::Color(0, 96, 0)), frame);
    const gfx::RectF t(x + s, y1, w * s, h * s);
    g->FillRectangle(gfx::SolidBrush(gfx::Color(255, 255, 255)), t);
    // The view draws in device pixels: the area moves by the translation of the transform.
    const gfx::Matrix transform = g->GetTransform();
    const float left = t.X + transform.OffsetX(), top = t.Y + transform.OffsetY();
    // The view must be drawn before the marks below, because HasTextBelow reports the state of the
    // last draw.
    m_viewWnd->SetText(m_text);
    m_viewWnd->Draw(g, int(left + 1.5f), int(top + 1.5f), int(left + t.Width - 0.5f), int(top + t.Height - 0.5f), s);
    if (!GetSynth() || !m_showScrollMarks)
        return;
    const float q = 0.625f * s;
    const gfx::SolidBrush brush(gfx::Color(128, 128, 128));
    gfx::Pen pen(gfx::Color(128, 128, 128), 0.2f * s);
    pen.SetStartCap(gfx::LineCap::Round);
    pen.SetEndCap(gfx::LineCap::Round);
    const float sx = t.X + t.Width - q - 0.5f * s;
    if (m_viewWnd->HasTextBelow()) {
        const float sy = t.Y + t.Height - q - 0.5f * s;
        // Points down: more text follows. The mark near the top points up when lines are scrolled
        // off.
        const gfx::PointF pts[3] = {{sx, sy}, {sx + q, sy}, {sx + q / 2, sy + q}};
        g->FillPolygon(brush, pts, 3);
        g->DrawPolygon(pen, pts, 3);
    }
    if (m_viewWnd->GetFirstVisibleLine() > 0) {
        const float sy = t.Y + 0.5f * s;
        const gfx::PointF pts[3] = {{sx, sy + q}, {sx + q, sy + q}, {sx + q / 2, sy}};
        g->FillPolygon(brush, pts, 3);
        g->DrawPolygon(pen, pts, 3);
    }
}
