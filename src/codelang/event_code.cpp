/*
 * Parses the event code language with one recursive-descent grammar whose matched tokens have
 * different effects in each pass: storing handlers, recording inputs and outputs, collecting
 * colour spans or executing statements. Every entry point builds a fresh parser, so no position or
 * name table carries over. Execution goes through the code object's hooks: RunHook runs statements
 * until the text ends, stops fitting or pauses, and returns what is left. Sends go from the parser
 * to the code object, and the two output functions installed beside RunHook deliver them to the
 * owner's outputs with the matching label.
 */
#include "codelang/event_code.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "engine/midi_message.h"
#include "model/inst.h"
#include "model/inst_output.h"

namespace {

// Atomic because the setting can change while a run on another thread reads it.
std::atomic<int> g_sleepMs{1000};

enum class Pass { Split, Declare, Colour, Run };

// RGB triples. Magenta marks declaration keywords and some punctuation, blue names and the words
// noteon and noteoff, green the words trigger, midievent and sleep, and olive the number of a
// value assignment.
const int kMagenta[3] = {255, 0, 255};
const int kBlue[3] = {0, 0, 255};
const int kGreen[3] = {0, 128, 0};
const int kOlive[3] = {64, 64, 0};

// A text span [first, last).
struct Span {
    int first = 0;
    int last = 0;
};

// One parse of one pass over one text. Rules restore the position when they fail; actions
// (spans, table entries, declarations) happen when their token matches, as the passes define.
class CEventParser {
public:
    // The text is copied, so a run can go on reading it whatever happens to the caller's string.
    // The code object may be null: each action that needs it is then skipped and the text is only
    // parsed.
    CEventParser(Pass pass, const CString& text, CCode* code, CObArray* formats)
        : m_pass(pass), m_text(text.GetString(), size_t(text.GetLength())), m_code(code), m_formats(formats),
          m_comments(pass == Pass::Declare || pass == Pass::Run) {}

    // Declarations must all stand before the first handler, because the declaration loop is not
    // entered again. The Declare pass needs nothing from the handlers and ends early.
    void EventText() {
        while (Declaration()) {
        }
        if (m_pass == Pass::Declare)
            return;
        while (Handler()) {
        }
    }
    void Statements() {
        while (!m_stopped && Statement()) {
        }
    }

    CString m_globals;
    // Set by a pause of a run: its length and the statements after it.
    int m_pauseMs = 0;
    CString m_rest;

private:
    int Size() const { return int(m_text.size()); }
    // Reading past the end gives a zero character, so the lookahead in Skip and Number needs no
    // bounds checks.
    char At(int i) const { return i < Size() ? m_text[size_t(i)] : '\0'; }
    CString Text(Span s) const { return CString(m_text.substr(size_t(s.first), size_t(s.last - s.first)).c_str()); }

    void Skip() {
        for (;;) {
            while (m_pos < Size() && std::isspace(static_cast<unsigned char>(At(m_pos))))
                ++m_pos;
            if (!m_comments || At(m_pos) != '/')
                return;
            if (At(m_pos + 1) == '/') {
                while (m_pos < Size() && At(m_pos) != '\n')
                    ++m_pos;
            } else if (At(m_pos + 1) == '*') {
                const size_t end = m_text.find("*/", size_t(m_pos) + 2);
                if (end == std::string::npos)
                    return; // an open comment is not skipped
                m_pos = int(end) + 2;
            } else {
                return;
            }
        }
    }

    void Colour(Span s, const int* rgb) {
        // A plain name may be empty, and its empty span is not recorded.
        if (m_pass == Pass::Colour && m_formats && s.last > s.first)
            m_formats->Add(new CFormat(s.first, s.last, rgb[0], rgb[1], rgb[2]));
    }

    // Matches characters, not whole words, so a keyword may run straight into what follows:
    // "polyinx;" is the keyword "polyin" and the name "x". On failure the skipped blanks are given
    // back too.
    bool Lit(const char* word, Span* span = nullptr) {
        const int save = m_pos;
        Skip();
        const int len = int(std::strlen(word));
        // std::string::compare throws when its start lies beyond the end, hence the clamp.
        if (m_text.compare(size_t(std::min(m_pos, Size())), size_t(len), word) == 0 && m_pos + len <= Size()) {
            if (span)
                *span = {m_pos, m_pos + len};
            m_pos += len;
            return true;
        }
        m_pos = save;
        return false;
    }
    bool Lit(const char* word, const int* rgb) {
        Span s;
        if (!Lit(word, &s))
            return false;
        Colour(s, rgb);
        return true;
    }

    // Letters and digits (identifier: a letter, then letters, digits and "_"), skipping before
    // every character, so the name's text runs from its first to its last character.
    bool Name(bool identifier, Span* span) {
        const int save = m_pos;
        int first = -1, last = -1;
        for (;;) {
            const int before = m_pos;
            Skip();
            const unsigned char c = static_cast<unsigned char>(At(m_pos));
            const bool ok = m_pos < Size() &&
                            (identifier ? (first < 0 ? std::isalpha(c) : (std::isalnum(c) || c == '_')) : std::isalnum(c));
            if (!ok) {
                // Going back to before the last skip keeps trailing blanks out of the name but
                // inner ones in: "ab = 1" gives "ab", while "a b = 1" gives "a b".
                m_pos = before;
                break;
            }
            if (first < 0)
                first = m_pos;
            last = ++m_pos;
        }
        // Only the identifier form needs at least one character. The plain form succeeds even on
        // nothing, with an empty span at the current position, so its callers depend on the token
        // after the name to reject the text.
        if (identifier && first < 0) {
            m_pos = save;
            return false;
        }
        *span = first < 0 ? Span{m_pos, m_pos} : Span{first, last};
        return true;
    }

    // Accepts an optional sign, digits with an optional point, and an optional exponent: "-.5",
    // "5." and "1.5e3" are taken whole. Callers that only check the form pass a null value.
    bool Number(float* value, Span* span) {
        const int save = m_pos;
        Skip();
        int p = m_pos;
        if (At(p) == '+' || At(p) == '-')
            ++p;
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(At(p))))
            ++p, ++digits;
        if (At(p) == '.') {
            int q = p + 1, frac = 0;
            while (std::isdigit(static_cast<unsigned char>(At(q))))
                ++q, ++frac;
            // A point counts only with a digit on at least one side, so a lone "." leaves digits
            // at 0 and fails below.
            if (digits + frac > 0) {
                p = q;
                digits += frac;
            }
        }
        if (digits == 0) {
            m_pos = save;
            return false;
        }
        if (At(p) == 'e' || At(p) == 'E') {
            int q = p + 1;
            if (At(q) == '+' || At(q) == '-')
                ++q;
            // An exponent without digits is left unread: "2e;" yields 2 and the position stays at
            // the "e".
            if (std::isdigit(static_cast<unsigned char>(At(q)))) {
                while (std::isdigit(static_cast<unsigned char>(At(q))))
                    ++q;
                p = q;
            }
        }
        *span = {m_pos, p};
        if (value)
            *value = float(std::strtod(m_text.substr(size_t(m_pos), size_t(p - m_pos)).c_str(), nullptr));
        m_pos = p;
        return true;
    }

    bool InTable(const CString& name) const {
        for (const CString& n : m_table)
            if (n == name)
                return true;
        return false;
    }
    // The longest table name that begins the text at the position (after skipping).
    bool TableName(Span* span) {
        const int save = m_pos;
        Skip();
        int best = -1;
        for (const CString& n : m_table) {
            const int len = n.GetLength();
            // Table order does not matter: with "in" and "in2" both entered, the text
            // "in2.trigger" yields "in2".
            if (len > best && len > 0 && m_text.compare(size_t(std::min(m_pos, Size())), size_t(len), n.GetString()) == 0 &&
                m_pos + len <= Size())
                best = len;
        }
        if (best < 0) {
            m_pos = save;
            return false;
        }
        *span = {m_pos, m_pos + best};
        m_pos += best;
        return true;
    }

    // ---- Declarations --------------------------------------------------------------------

    bool Declaration() {
        static const struct {
            const char* word;
            bool input;
            WORD type;
        } kKinds[] = {{"polyin", true, 5}, {"monoin", true, 6}, {"floatin", true, 2},
                      {"polyout", false, 5}, {"monoout", false, 6}, {"floatout", false, 2}};
        const int save = m_pos;
        for (const auto& k : kKinds) {
            Span kw;
            if (!Lit(k.word, &kw))
                continue;
            Colour(kw, kMagenta);
            Span name;
            bool named;
            if (m_pass == Pass::Split) {
                named = Name(false, &name);
            } else {
                // Here the name must begin with a letter and be new. A second "polyin a;" does not
                // fit, which ends the declarations at that point.
                named = Name(true, &name) && !InTable(Text(name));
                if (named) {
                    m_table.push_back(Text(name));
                    Colour(name, kBlue);
                }
            }
            Span semi;
            if (named && Lit(";", &semi)) {
                // Keeps the text from the keyword to the semicolon and drops what lies between
                // declarations, so two declarations on separate lines end up joined without a
                // break.
                if (m_pass == Pass::Split)
                    m_globals += Text({kw.first, semi.last});
                if (m_pass == Pass::Declare && m_code) {
                    // Name and type are added together, so equal indexes in the two arrays
                    // describe the same input or output.
                    if (k.input) {
                        m_code->m_inputNames.Add(Text(name));
                        m_code->m_inputTypes.Add(k.type);
                    } else {
                        m_code->m_outputNames.Add(Text(name));
                        m_code->m_outputTypes.Add(k.type);
                    }
                }
                return true;
            }
            m_pos = save;
            return false;
        }
        m_pos = save;
        return false;
    }

    // ---- Handlers ------------------------------------------------------------------------

    bool HandlerName() {
        Span name;
        // The colouring pass accepts only names already in the table. If the table holds "in" but
        // not "in2", the head "in2.trigger" matches "in" and then fails at the missing ".".
        if (m_pass == Pass::Colour) {
            if (!TableName(&name))
                return false;
            Colour(name, kBlue);
        } else if (!Name(false, &name)) {
            return false;
        }
        m_currentName = Text(name);
        return true;
    }

    bool Handler() {
        const int save = m_pos;
        // The midievent head first, then the trigger head.
        for (int form = 0; form < 2; ++form) {
            // Both forms begin at the same place, since the midievent attempt may have read the
            // name and the "." before its word failed to match.
            m_pos = save;
            if (!HandlerName() || !Lit("."))
                continue;
            const bool midi = form == 0;
            if (!Lit(midi ? "midievent" : "trigger", kGreen))
                continue;
            m_currentKind = midi ? "midievent" : "trigger";
            if (!Lit("("))
                continue;
            // The four parameters are fixed words in a fixed order, not names the writer may
            // choose.
            if (midi && !(Lit("status") && Lit(",") && Lit("channel") && Lit(",") && Lit("data1") && Lit(",") &&
                          Lit("data2")))
                continue;
            if (!Lit(")") || !Lit("{"))
                continue;
            // Tracks the body from the start of its first statement to the end of its last, so "{
            // x=1; y=2; }" is stored as "x=1; y=2;" without the outer blanks. With no statements,
            // first stays -1 and the handler gets an empty body.
            int first = -1, last = -1;
            for (;;) {
                const int before = m_pos;
                Skip();
                const int start = m_pos;
                // Statement skips blanks itself; the skip above only finds where it will start.
                m_pos = before;
                if (!Statement())
                    break;
                if (first < 0)
                    first = start;
                last = m_pos;
            }
            if (m_pass == Pass::Split && m_code)
                m_code->AddHandler(m_currentName, m_currentKind, first < 0 ? CString() : Text({first, last}));
            return Lit("}");
        }
        m_pos = save;
        return false;
    }

    // ---- Statements ----------------------------------------------------------------------

    bool Statement() {
        if (m_pass == Pass::Run && Sleep())
            return true;
        if (ValueAssignment() || ExpressionAssignment() || TriggerSend() || NoteSend())
            return true;
        return m_pass != Pass::Run && Sleep();
    }

    bool End() { return Lit(";", kMagenta); }

    bool Sleep() {
        const int save = m_pos;
        if (Lit("sleep", kGreen) && Lit("(", kMagenta) && Lit(")", kMagenta) && End()) {
            // The run stops here; the caller hands the rest on, so no thread is held by a pause.
            if (m_pass == Pass::Run && g_sleepMs.load() > 0) {
                m_pauseMs = g_sleepMs.load();
                // For "a=1; sleep(); b=2;" the rest is " b=2;", since the position already stands
                // after the semicolon of the sleep.
                m_rest = CString(m_text.substr(size_t(std::min(m_pos, Size()))).c_str());
                m_stopped = true;
            }
            return true;
        }
        m_pos = save;
        return false;
    }

    // A plain name beginning a value assignment or a send; the colouring pass enters it.
    bool StatementName(Span* name) {
        if (!Name(false, name))
            return false;
        // Entering names here lets a later handler head use a name that was never declared but has
        // appeared in a statement.
        if (m_pass == Pass::Colour) {
            Colour(*name, kBlue);
            if (name->last > name->first && !InTable(Text(*name)))
                m_table.push_back(Text(*name));
        }
        return true;
    }

    bool ValueAssignment() {
        const int save = m_pos;
        Span name, number;
        float value = 0.0f;
        if (StatementName(&name) && Lit("=") && Number(&value, &number)) {
            Colour(number, kOlive);
            // The value is stored only once the semicolon is found. "x = 1+2;" reads 1 as the
            // number, fails here at the "+" and is left to ExpressionAssignment.
            if (End()) {
                if (m_pass == Pass::Run && m_code)
                    m_code->SetEventVar(Text(name), value);
                return true;
            }
        }
        m_pos = save;
        return false;
    }

    bool ExpressionAssignment() {
        const int save = m_pos;
        Span name;
        if (Name(true, &name) && Lit("=", kMagenta) && Expression() && End())
            return true;
        m_pos = save;
        return false;
    }

    bool TriggerSend() {
        const int save = m_pos;
        Span name;
        if (StatementName(&name) && Lit(".") && Lit("trigger", kGreen) && Lit("(") && Lit(")") && End()) {
            // A false result from SendTrigger means the code object no longer exists. The
            // statement still counts as matched; the stop flag set by Gone ends the run.
            if (m_pass == Pass::Run && m_code && !m_code->SendTrigger(Text(name)))
                Gone();
            return true;
        }
        m_pos = save;
        return false;
    }

    bool NoteSend() {
        const int save = m_pos;
        Span name, note;
        if (StatementName(&name) && Lit(".") && Lit("midievent", kGreen) && Lit("(", kMagenta)) {
            const bool on = Lit("noteon", &note);
            if (on || Lit("noteoff", &note)) {
                Colour(note, kBlue);
                if (Lit(")", kMagenta) && End()) {
                    // Notes go out only while the object's last status is 144, the MIDI note-on
                    // status. Otherwise the statement is accepted without sending. The status is
                    // read before the send because the object may be gone afterwards.
                    if (m_pass == Pass::Run && m_code && m_code->m_lastStatus == 144 &&
                        !m_code->SendMidi(Text(name), on ? 144 : 128))
                        Gone();
                    return true;
                }
            }
        }
        m_pos = save;
        return false;
    }

    // The wave of a send deleted the code object: the run ends without touching it again.
    void Gone() {
        // Clearing the pointer makes the null checks in the other rules skip their actions.
        m_code = nullptr;
        m_stopped = true;
    }

    // Expression, Term and Factor give "*" and "/" precedence over "+" and "-". An operator
    // without a right-hand side is given back: in "1+2*;" the parse stops before the "*", and the
    // caller then fails to find its semicolon.
    bool Expression() {
        if (!Term())
            return false;
        for (;;) {
            const int save = m_pos;
            if ((Lit("+") || Lit("-")) && Term())
                continue;
            m_pos = save;
            return true;
        }
    }
    bool Term() {
        if (!Factor())
            return false;
        for (;;) {
            const int save = m_pos;
            if ((Lit("*") || Lit("/")) && Factor())
                continue;
            m_pos = save;
            return true;
        }
    }
    bool Factor() {
        Span s;
        if (Number(nullptr, &s))
            return true;
        const int save = m_pos;
        if (Lit("(") && Expression() && Lit(")"))
            return true;
        m_pos = save;
        return false;
    }

    Pass m_pass;
    std::string m_text;
    CCode* m_code;
    CObArray* m_formats;
    bool m_comments;
    int m_pos = 0;
    bool m_stopped = false;
    // Names known so far in this parse. Declare and Colour fill it from declarations, Colour also
    // from statements; Split and Run leave it empty.
    std::vector<CString> m_table;
    CString m_currentName;
    CString m_currentKind;
};

// Triggers every output with this label, not just the first, each under a fresh trigger id.
void SendTriggerThroughOutputs(CInst* owner, const CString& label) {
    for (int j = 0; j < owner->GetOutputCount(); ++j) {
        CInstOutput* out = owner->GetOutput(j);
        if (out && out->GetLabel() == label)
            out->L2R_TriggerId(owner->NextTriggerId());
    }
}

void SendMidiThroughOutputs(CInst* owner, const CString& label, BYTE status) {
    for (int j = 0; j < owner->GetOutputCount(); ++j) {
        CInstOutput* out = owner->GetOutput(j);
        if (!out || out->GetLabel() != label)
            continue;
        // Only the status comes from the caller; channel, data1 and data2 are the same for every
        // note. The message lives on this stack frame, so a receiver must not keep the pointer
        // after the call.
        CMidiMessage m;
        m.status = status;
        m.channel = 0;
        m.data1 = 64;
        m.data2 = 100;
        m.sysex = nullptr;
        m.sysexLength = 0;
        m.port = -1;
        out->L2R_TriggerId(owner->NextTriggerId(), &m);
    }
}

// A run that reaches its end gives a pause of 0 and an empty rest. A sleep as the last statement
// gives a pause with an empty rest, so the two results must be read separately.
CString RunHook(const CString& code, CCode* object, int* pauseMs) {
    CEventParser parser(Pass::Run, code, object, nullptr);
    parser.Statements();
    *pauseMs = parser.m_pauseMs;
    return parser.m_rest;
}

} // namespace

void SplitEventCode(CCode* code) {
    if (!code)
        return;
    std::lock_guard<std::recursive_mutex> lock(code->GetEventMutex());
    // The parser adds handlers straight to the code object, so the old ones must go first. The
    // global text gathers in the parser and is stored after the parse.
    code->RemoveAllHandlers();
    code->m_sEventGlobals.Empty();
    CEventParser parser(Pass::Split, code->m_sEventSource, code, nullptr);
    parser.EventText();
    code->m_sEventGlobals = parser.m_globals;
}

void ParseEventGlobals(CString text, CCode* code) {
    if (!code)
        return;
    std::lock_guard<std::recursive_mutex> lock(code->GetEventMutex());
    // All four arrays are cleared together to keep names and types in step; an empty text
    // therefore leaves the object without declared inputs or outputs.
    code->m_inputNames.RemoveAll();
    code->m_inputTypes.RemoveAll();
    code->m_outputNames.RemoveAll();
    code->m_outputTypes.RemoveAll();
    CEventParser parser(Pass::Declare, text, code, nullptr);
    parser.EventText();
}

void ParseEventDeclarations(CString text, CObArray& formats) {
    CEventParser parser(Pass::Colour, text, nullptr, &formats);
    parser.EventText();
}

void RunEventCode(CString code, CCode* object) {
    if (!object) {
        CEventParser parser(Pass::Run, code, nullptr, nullptr);
        parser.Statements();
        return;
    }
    // The object runs it through its hooks, which are this interpreter's.
    static std::once_flag installed;
    // Lets a run work even if RegisterCodeLangComponents was not called before; a repeated
    // installation sets the same three functions.
    std::call_once(installed, &InstallEventCodeHooks);
    object->RunEventText(code);
}

void InstallEventCodeHooks() {
    CCodeEventHooks hooks;
    hooks.run = &RunHook;
    hooks.sendTrigger = &SendTriggerThroughOutputs;
    hooks.sendMidi = &SendMidiThroughOutputs;
    SetCodeEventHooks(hooks);
}

void SetEventSleepMilliseconds(int ms) {
    // Negative values count as 0. A pause already begun keeps its length, because the parser
    // copied it when it met the sleep.
    g_sleepMs = ms < 0 ? 0 : ms;
}
