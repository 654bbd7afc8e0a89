/*
 * Turns the text of x86 statements into machine bytes. A table of forms pairs the tokens of each
 * statement with a byte program, and a Boost.Spirit Classic grammar is built from that table once.
 * While a statement is matched, actions store its operands in the shared state g and record colour
 * spans; when a whole form has matched, Emit walks its byte program and reads those operands back.
 * Run does one parse and needs g_snipLock held by its caller. The entry points differ in what they
 * keep of it: the bytes, their count, the float declarations or the spans.
 */
#include "asm/snippet_asm.h"

// Spirit's match<char> trips a false maybe-uninitialized warning when inlined (sanitizer builds).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/spirit/include/classic_core.hpp>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "asm/code.h"
#include "asm/stream_asm.h"
#include "asm/code_var.h"

namespace sp = boost::spirit::classic;

namespace {

using Iter = const char*;
using Rule = sp::rule<sp::phrase_scanner_t>;

// ---- the instruction forms ----

// Token kinds of a form.
enum Tk : std::uint8_t {
    L,   // literal, no span
    LM,  // literal, magenta span
    LB,  // "eax" literal, blue span
    PTR, // "ptr" of the register load form: magenta, resets the register slots
    XA,  // xmm, first operand
    XB,  // xmm, second operand (or the one after a memory operand)
    NA,  // name into the first displacement slot
    NB,  // name into the second displacement slot
    ND,  // name of a float declaration
    INT,
    DISP,
    SCALE,
    LANE,
    PRED,
    REAL,
    TABLE,
    REGA, // destination register of the register load form
    REGB, // its base register
    INDEX,
    COMMA,
    PLUS,
    STAR,
    LBR,
    RBR,
    SEMI,
};

// text is set only for the literal kinds (L, LM, LB, PTR); the other kinds select a rule that all
// forms share.
struct Tok {
    Tk kind;
    const char* text = nullptr;
};

// Byte program of a form: values below 0x100 are literal bytes.
enum Op : int {
    // Values start at 0x100 so that an operation can never be mistaken for a literal byte, which
    // Emit writes as it stands.
    RR = 0x100, // C0 + 8A + B
    MA85,       // 85 + 8A ([ebp + d32])
    MB85,       // 85 + 8B
    MB86,       // 86 + 8B ([esi + d32])
    MB84,       // 84 + 8B (SIB follows)
    SIB,        // 40 x s + 05: [ebp + eax x 2^s]
    DA,         // d32(first displacement)
    DB,         // d32(second displacement)
    DAL,        // d32(first displacement + 4 x lane)
    DBL,        // d32(second displacement + 4 x lane)
    // The number goes out unchanged, also for the jumps, which x86 counts from the end of the
    // instruction: "jnz -20;" gives 0F 85 EC FF FF FF.
    DINT,       // d32(int)
    DDISP,      // d32(disp)
    DTAB,       // d32(table address)
    I8,         // low byte of int
    PRED8,      // predicate byte
    IF36,       // the rest only for mov edi,[ebp+eax*s+disp]
};

// Both halves must agree: each operation in bytes reads a slot that a token in toks has to fill
// (DA and DAL need NA, DB and DBL need NB, RR needs XA and XB). Slots are not cleared between
// statements, so an operation without its token would write the operand of an earlier one.
struct Form {
    std::vector<Tok> toks;
    std::vector<int> bytes;
};

// The text is matched character for character, inner blanks included: "add eax,ebx" needs one
// space after add and none after the comma. White space is free only between tokens, so a form
// that should allow it must be split into several literals.
Tok Lit(const char* s) {
    return {L, s};
}
Tok Mn(const char* s) {
    return {LM, s};
}

// In the order the parser tries them.
const std::vector<Form>& Forms() {
    // clang-format off
    static const std::vector<Form> forms = {
        /* 1 */ {{Lit("add eax,ebx"), {SEMI}}, {0x03, 0xC3}},
        /* 2 */ {{Lit("add esi,eax"), {SEMI}}, {0x03, 0xF0}},
        /* 3 */ {{Mn("addps"), {XA}, Lit(","), {XB}, {SEMI}}, {0x0F, 0x58, RR}},
        /* 4 */ {{Mn("addps"), {XA}, Lit(","), {NA}, {SEMI}}, {0x0F, 0x58, MA85, DA}},
        /* 5 */ {{Mn("add"), {LB, "eax"}, {COMMA}, {TABLE}, {SEMI}}, {0x05, DTAB}},
        /* 6 */ {{Mn("add"), {LB, "eax"}, {COMMA}, {NA}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0x03, 0x85, DAL}},
        /* 7 */ {{Mn("andps"), {XA}, Lit(","), {XB}, {SEMI}}, {0x0F, 0x54, RR}},
        /* 8 */ {{Mn("andps"), {XA}, Lit(","), {NA}, {SEMI}}, {0x0F, 0x54, MA85, DA}},
        /* 9 */
        {{Lit("and dword ptr[eax+"), {DISP}, Lit("]"), Lit(","), {INT}, {SEMI}}, {0x81, 0xA0, DDISP, DINT}},
        /* 10 */ {{Lit("and eax"), {COMMA}, {INT}, {SEMI}}, {0x25, DINT}},
        /* 11 */ {{Lit("call edi;")}, {0xFF, 0xD7}},
        /* 12 */ {{Lit("call esi;")}, {0xFF, 0xD6}},
        /* 13 */ {{Lit("cmp eax,"), {INT}, {SEMI}}, {0x3D, DINT}},
        /* 14 */ {{Lit("cmp ebx,"), {INT}, {SEMI}}, {0x81, 0xFB, DINT}},
        /* 15 */
        {{Mn("cmpps"), {XA}, Lit(","), {NA}, Lit(","), {PRED}, {SEMI}}, {0x0F, 0xC2, MA85, DA, PRED8}},
        // One-byte dec r32 is a REX prefix in 64-bit mode: FF /1.
        /* 16 */ {{Lit("dec eax;")}, {0xFF, 0xC8}},
        /* 17 */ {{Lit("dec ebx;")}, {0xFF, 0xCB}},
        /* 18 */ {{Mn("divps"), {XA}, {COMMA}, {XB}, {SEMI}}, {0x0F, 0x5E, RR}},
        /* 19 */ {{Lit("fadd"), {NB}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0xD8, 0x85, DBL}},
        /* 20 */ {{Mn("fild"), {NB}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0xDB, 0x85, DBL}},
        /* 21 */ {{Mn("fld"), {LBR}, {LB, "eax"}, {RBR}, {SEMI}}, {0xD9, 0x00}},
        /* 22 */ {{Mn("fld"), {NB}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0xD9, 0x85, DBL}},
        /* 23 */ {{Mn("fst "), {NB}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0xD9, 0x95, DBL}},
        /* 24 */ {{Mn("fstp "), {NB}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0xD9, 0x9D, DBL}},
        /* 25 */ {{Mn("fistp "), {NB}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0xDB, 0x9D, DBL}},
        /* 26 */ {{Lit("inc [eax];")}, {0xFF, 0x00}},
        /* 27 */ {{Lit("jnz"), {INT}, {SEMI}}, {0x0F, 0x85, DINT}},
        /* 28 */ {{Lit("jz"), {INT}, {SEMI}}, {0x0F, 0x84, DINT}},
        /* 29 */ {{Lit("jg"), {INT}, {SEMI}}, {0x0F, 0x8F, DINT}},
        /* 30 */ {{Lit("jl"), {INT}, {SEMI}}, {0x0F, 0x8C, DINT}},
        /* 31 */ {{Mn("maxps"), {XA}, {COMMA}, {NA}, {SEMI}}, {0x0F, 0x5F, MA85, DA}},
        /* 32 */ {{Mn("minps"), {XA}, {COMMA}, {NA}, {SEMI}}, {0x0F, 0x5D, MA85, DA}},
        /* 33 */ {{Mn("mov"), {LB, "eax"}, {COMMA}, {NA}, {LBR}, {LANE}, {RBR}, {SEMI}}, {0x8B, 0x85, DAL}},
        /* 34 */ {{Mn("mov"), {NB}, {LBR}, {LANE}, {RBR}, {COMMA}, Lit("eax"), {SEMI}}, {0x89, 0x85, DBL}},
        /* 35 */ {{Lit("mov ebx,eax"), {SEMI}}, {0x8B, 0xD8}},
        /* 36 */ {{Mn("mov"), {REGA}, {COMMA}, Mn("dword"), {PTR, "ptr"}, {LBR}, {REGB}, {PLUS}, {INDEX},
                   {STAR}, {SCALE}, {PLUS}, {DISP}, {RBR}, {SEMI}},
                  {IF36, 0x8B, 0xBC, SIB, DDISP}},
        /* 37 */ {{Lit("movaps"), Lit("dword"), Lit("ptr"), Lit("["), Lit("ebp"), Lit("+"), Lit("eax"),
                   Lit("*"), {SCALE}, Lit("+"), {DISP}, Lit("]"), Lit(","), {XB}, {SEMI}},
                  {0x0F, 0x29, MB84, SIB, DDISP}},
        /* 38 */ {{Mn("movaps"), {XA}, Lit(","), {XB}, {SEMI}}, {0x0F, 0x28, RR}},
        /* 39 */
        {{Lit("movaps dword ptr[esi+"), {INT}, Lit("]"), Lit(","), {XB}, {SEMI}}, {0x0F, 0x29, MB86, DINT}},
        /* 40 */ {{Mn("movaps"), {XA}, Lit(","), {NA}, {SEMI}}, {0x0F, 0x28, MA85, DA}},
        /* 41 */ {{Lit("movaps"), {NB}, Lit(","), {XB}, {SEMI}}, {0x0F, 0x29, MB85, DB}},
        /* 42 */ {{Lit("mov eax,[eax];")}, {0x8B, 0x00}},
        /* 43 */ {{Lit("mov eax,"), {INT}, {SEMI}}, {0xB8, DINT}},
        /* 44 */ {{Lit("mov ebp,"), {INT}, {SEMI}}, {0xBD, DINT}},
        /* 45 */ {{Lit("mov edi,eax"), {SEMI}}, {0x8B, 0xF8}},
        /* 46 */ {{Lit("mov edi,"), {INT}, {SEMI}}, {0xBF, DINT}},
        /* 47 */ {{Lit("mov esi,"), {INT}, {SEMI}}, {0xBE, DINT}},
        /* 48 */ {{Lit("mov ebp,eax"), {SEMI}}, {0x8B, 0xE8}},
        /* 49 */ {{Lit("mov ebp,edi"), {SEMI}}, {0x8B, 0xEF}},
        /* 50 */ {{Lit("mov ebp,esi"), {SEMI}}, {0x8B, 0xEE}},
        /* 51 */ {{Mn("mulps"), {XA}, Lit(","), {XB}, {SEMI}}, {0x0F, 0x59, RR}},
        /* 52 */ {{Mn("mulps"), {XA}, Lit(","), {NA}, {SEMI}}, {0x0F, 0x59, MA85, DA}},
        /* 53 */ {{Lit("push ebp"), {SEMI}}, {0x55}},
        /* 54 */ {{Lit("push esi"), {SEMI}}, {0x56}},
        /* 55 */ {{Lit("push eax"), {SEMI}}, {0x50}},
        /* 56 */ {{Lit("push ebx"), {SEMI}}, {0x53}},
        /* 57 */ {{Lit("pop ebp"), {SEMI}}, {0x5D}},
        /* 58 */ {{Lit("pop esi"), {SEMI}}, {0x5E}},
        /* 59 */ {{Lit("pop eax"), {SEMI}}, {0x58}},
        /* 60 */ {{Lit("pop ebx"), {SEMI}}, {0x5B}},
        /* 61 */ {{Mn("rcpps"), {XA}, {COMMA}, {XB}, {SEMI}}, {0x0F, 0x53, RR}},
        /* 62 */ {{Lit("ret"), {SEMI}}, {0xC3}},
        /* 63 */ {{Mn("shl"), {LB, "eax"}, {COMMA}, {INT}, {SEMI}}, {0xC1, 0xE0, I8}},
        /* 64 */ {{Mn("shl"), {NB}, {LBR}, {LANE}, {RBR}, {COMMA}, {INT}, {SEMI}}, {0xC1, 0xA5, DBL, I8}},
        /* 65 */ {{Mn("subps"), {XA}, {COMMA}, {XB}, {SEMI}}, {0x0F, 0x5C, RR}},
        /* 66 */ {{Mn("subps"), {XA}, {COMMA}, {NA}, {SEMI}}, {0x0F, 0x5C, MA85, DA}},
        /* 67 */ {{Lit("xorps"), {XA}, Lit(","), {XB}, {SEMI}}, {0x0F, 0x57, RR}},
    };
    // clang-format on
    return forms;
}

// The float declaration, tried after every form.
const std::vector<Tok>& FloatDecl() {
    // There is no byte program beside these tokens: a declaration is consumed without adding any
    // code.
    static const std::vector<Tok> toks = {Mn("float"), {ND}, Lit("="), {REAL}, {SEMI}};
    return toks;
}

// ---- parse state (one parse at a time) ----

struct SnipState {
    ~SnipState() { FreeFormatList(formats); }

    // The pointers up to textBegin are borrowed from the caller. Run sets and clears all of them
    // except floats, which ParseFloats handles.
    std::vector<BYTE>* out = nullptr;
    CStringArray* names = nullptr;
    std::vector<int>* offsets = nullptr;
    CPtrArray* floats = nullptr;
    Iter textBegin = nullptr;

    // Operand slots. Actions write them as soon as a token matches, even if the form then fails,
    // so they can be relied on only once a form is complete, which is when Emit runs.
    BYTE xmmA = 0, xmmB = 0;
    int dispA = 0, dispB = 0;
    // Kept apart from the displacements because a listed name may have a negative offset, -1
    // included, so the value alone cannot tell an unknown name.
    bool foundA = false, foundB = false;
    CString nameA, nameB;
    int intValue = 0;
    int disp = 0;
    int scale = 0;
    float real = 0.0f;
    BYTE pred = 0;
    int lane = -1;
    DWORD table = 0;
    bool tableOk = false;
    CString tableName;
    CString declName;
    CString reg, base, index;

    // Owns its CFormat objects. A form that fails halfway leaves the spans of its matched tokens
    // here, so one piece of text can have several: "addps xmm0,x;" marks addps for the xmm form
    // and again for the name form.
    CPtrArray formats;
    // Operands that could not be resolved in the forms written by this call.
    CStringArray unresolved;
};

// The grammar's actions hold addresses of members of this object, so it has to stay a single fixed
// instance.
SnipState g;
// Guards g and everything reached through it. The mutex is not recursive: code that holds it must
// not call an entry point that locks it again.
std::mutex g_snipLock;

CString Text(Iter f, Iter l) {
    return CString(f, int(l - f));
}

// Offsets count from the start of the text, and the end is one past the last character. They stay
// meaningful after the parse, when textBegin is null again.
void AddSpan(Iter f, Iter l, int r, int gr, int b) {
    g.formats.Add(new CFormat(int(f - g.textBegin), int(l - g.textBegin), r, gr, b));
}

// The first entry with that name wins. The result is -1 without tables, for an unknown name, or
// when offsets is shorter than names; IsName tells this from a stored -1.
int FindName(const CString& name) {
    if (!g.names || !g.offsets)
        return -1;
    for (int i = 0; i < g.names->GetSize(); i++) {
        if (g.names->GetAt(i) == name)
            return size_t(i) < g.offsets->size() ? (*g.offsets)[size_t(i)] : -1;
    }
    return -1;
}

bool IsName(const CString& name) {
    if (!g.names || !g.offsets)
        return false;
    int i = g.names->Find(name);
    return i >= 0 && size_t(i) < g.offsets->size();
}

// Parsed as long long so that the whole unsigned 32-bit range fits before the callers narrow it.
long long ToNumber(Iter f, Iter l) {
    CString s = Text(f, l);
    s.Trim();
    return std::strtoll(s, nullptr, 10);
}

// ---- semantic actions ----

struct SpanAct {
    int r, gr, b;
    void operator()(Iter f, Iter l) const { AddSpan(f, l, r, gr, b); }
};

// Clears the slots that the rest of the form fills again. The destination register must be left
// alone, because it stands before "ptr" in the text and is already stored.
struct PtrAct {
    void operator()(Iter f, Iter l) const {
        AddSpan(f, l, 255, 0, 255);
        g.base.Empty();
        g.index.Empty();
        g.scale = -1;
        g.intValue = -1;
    }
};

// The register number is the last matched character. That holds because the xmm rule matches one
// digit from 0 to 7 and takes in no blanks after it.
struct XmmAct {
    BYTE* slot;
    void operator()(Iter f, Iter l) const {
        *slot = BYTE(l[-1] - '0');
        AddSpan(f, l, 0, 0, 255);
    }
};

struct NameAct {
    int* disp;
    bool* found;
    CString* text;
    void operator()(Iter f, Iter l) const {
        *text = Text(f, l);
        *disp = FindName(*text);
        *found = IsName(*text);
        // Only a name with an offset of zero or more is coloured. An unknown name raises no error
        // here, since this form may still fail and another one match; Emit records it.
        if (*disp >= 0)
            AddSpan(f, l, 0, 255, 0);
    }
};

struct DeclNameAct {
    void operator()(Iter f, Iter l) const {
        g.declName = Text(f, l);
        AddSpan(f, l, 0, 255, 0);
    }
};

struct IntAct {
    void operator()(Iter f, Iter l) const {
        g.intValue = int(ToNumber(f, l));
        AddSpan(f, l, 255, 255, 0);
    }
};

// Goes through uint32 so that values above 2147483647 keep their bit pattern: 4294967292 is stored
// as -4 and written as FC FF FF FF.
struct DispAct {
    void operator()(Iter f, Iter l) const { g.disp = int(std::uint32_t(ToNumber(f, l))); }
};

struct ScaleAct {
    void operator()(Iter f, Iter l) const {
        g.scale = int(std::uint32_t(ToNumber(f, l)));
        AddSpan(f, l, 255, 255, 0);
    }
};

struct LaneAct {
    void operator()(Iter f, Iter l) const {
        g.lane = int(ToNumber(f, l));
        AddSpan(f, l, 255, 255, 0);
    }
};

struct PredAct {
    void operator()(Iter f, Iter l) const {
        g.pred = BYTE(ToNumber(f, l));
        AddSpan(f, l, 255, 255, 0);
    }
};

struct RealAct {
    void operator()(Iter f, Iter l) const {
        CString s = Text(f, l);
        s.Trim();
        g.real = float(std::strtod(s, nullptr));
        AddSpan(f, l, 255, 255, 0);
    }
};

// An unusable table does not stop the parse: Emit lists its name among the unresolved ones, and
// Assemble then fails as it does for an unknown name.
struct TableAct {
    int kind;
    void operator()(Iter f, Iter l) const {
        const float* p = kind == kTableSine ? g_sineTable : g_sawTables;
        auto a = reinterpret_cast<std::uintptr_t>(p);
        // Code holds the address as a 32-bit immediate: only a table below 2 GB can be used.
        g.tableOk = p != nullptr && a <= 0x7FFFFFFF;
        g.table = DWORD(a);
        g.tableName = Text(f, l);
        AddSpan(f, l, 255, 255, 0);
    }
};

struct RegAct {
    CString* slot;
    void operator()(Iter f, Iter l) const {
        *slot = Text(f, l);
        AddSpan(f, l, 0, 0, 255);
    }
};

// Lowest byte first, as x86 expects: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; i++)
        out.push_back(BYTE(v >> (8 * i)));
}

// Two-bit scale field of a SIB byte. Every value other than 2, 4 and 8 gives 0, the code for a
// scale of 1.
int ScaleCode(int scale) {
    switch (scale) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        return 0;
    }
}

void NoteName(bool found, const CString& name) {
    if (!found)
        g.unresolved.Add(name);
}

// Runs once per completely matched form. An unresolved operand is noted but still written at full
// width, so the length of the code does not depend on whether names are known; Measure relies on
// this.
void Emit(const Form& form) {
    std::vector<BYTE>& out = *g.out;
    for (int op : form.bytes) {
        switch (op) {
        case RR:
            // ModRM with two registers: "addps xmm1,xmm2;" gives C0 + 8 + 2 = CA, so the bytes are
            // 0F 58 CA.
            out.push_back(BYTE(0xC0 + 8 * g.xmmA + g.xmmB));
            break;
        case MA85:
            // ModRM for [ebp + d32] with the register in bits 3 to 5: xmm2 gives 85 + 10 = 95 in
            // hexadecimal. The displacement has to be the next operation.
            out.push_back(BYTE(0x85 + 8 * g.xmmA));
            break;
        case MB85:
            out.push_back(BYTE(0x85 + 8 * g.xmmB));
            break;
        case MB86:
            out.push_back(BYTE(0x86 + 8 * g.xmmB));
            break;
        case MB84:
            out.push_back(BYTE(0x84 + 8 * g.xmmB));
            break;
        case SIB:
            // Scale 4 has code 2, which gives 80 + 05 = 85 in hexadecimal: eax times 4 plus ebp.
            out.push_back(BYTE(0x40 * ScaleCode(g.scale) + 0x05));
            break;
        case DA:
            NoteName(g.foundA, g.nameA);
            Put32(out, DWORD(g.dispA));
            break;
        case DB:
            NoteName(g.foundB, g.nameB);
            Put32(out, DWORD(g.dispB));
            break;
        case DAL:
            NoteName(g.foundA, g.nameA);
            // Lanes are four bytes apart: offset 64 with lane 2 gives 72. Unsigned arithmetic
            // wraps, so negative offsets also work: -16 with lane 3 gives -4.
            Put32(out, DWORD(g.dispA) + 4u * DWORD(g.lane));
            break;
        case DBL:
            NoteName(g.foundB, g.nameB);
            Put32(out, DWORD(g.dispB) + 4u * DWORD(g.lane));
            break;
        case DINT:
            Put32(out, DWORD(g.intValue));
            break;
        case DDISP:
            Put32(out, DWORD(g.disp));
            break;
        case DTAB:
            if (!g.tableOk)
                g.unresolved.Add(g.tableName);
            Put32(out, g.table);
            break;
        case I8:
            // Only the low byte is kept: a count of 260 is written as 4.
            out.push_back(BYTE(g.intValue));
            break;
        case PRED8:
            out.push_back(g.pred);
            break;
        // Has to be the first operation of its form, because returning here must leave nothing of
        // the instruction in out.
        case IF36:
            // Only mov edi,dword ptr[ebp+eax*s+disp] has an encoding; other registers write nothing.
            if (g.reg != "edi" || g.base != "ebp" || g.index != "eax")
                return;
            break;
        default:
            out.push_back(BYTE(op));
            break;
        }
    }
}

struct EmitAct {
    const Form* form;
    void operator()(Iter, Iter) const { Emit(*form); }
};

// Adds nothing unless a list was given, so the other entry points accept declarations and ignore
// them. The objects are made with new and pass to whoever holds the list.
struct DeclAct {
    void operator()(Iter, Iter) const {
        if (g.floats)
            g.floats->Add(new CALDecFloat(g.declName, g.real));
    }
};

// ---- the grammar, built from the form table ----

class SnippetGrammar {
public:
    SnippetGrammar() {
        // lexeme_d turns off blank skipping, so "xmm 1" is no register. A digit above 7 does not
        // match either: in "movaps xmm0,xmm9;" the second operand falls through to the form that
        // takes a name.
        m_xmmRaw = sp::lexeme_d[sp::str_p("xmm") >> sp::range_p('0', '7')];
        m_xmmA = m_xmmRaw[XmmAct{&g.xmmA}];
        m_xmmB = m_xmmRaw[XmmAct{&g.xmmB}];
        // Letters and digits only, possibly none, with blanks skipped between them. That is why
        // the "fst " form ends its literal with a space: without it, "fstp x[0];" would match fst
        // with the name "p x" and get the wrong opcode.
        m_nameRaw = *sp::alnum_p;
        m_nameA = m_nameRaw[NameAct{&g.dispA, &g.foundA, &g.nameA}];
        m_nameB = m_nameRaw[NameAct{&g.dispB, &g.foundB, &g.nameB}];
        m_nameDecl = m_nameRaw[DeclNameAct{}];
        // A parser such as int_p, real_p, range_p or ch_p hands its action the parsed value.
        // Wrapping it in a plain rule first makes the action receive the matched text range, which
        // these actions expect.
        m_intRaw = sp::int_p;
        m_int = m_intRaw[IntAct{}];
        m_uintRaw = sp::uint_p;
        m_disp = m_uintRaw[DispAct{}];
        m_scale = m_uintRaw[ScaleAct{}];
        m_laneRaw = sp::range_p('0', '3');
        m_lane = m_laneRaw[LaneAct{}];
        m_predRaw = sp::range_p('0', '7');
        m_pred = m_predRaw[PredAct{}];
        m_realRaw = sp::real_p;
        m_real = m_realRaw[RealAct{}];
        // str_p already passes a text range to its action, so no raw rule is needed here.
        m_table = sp::str_p("table_sine")[TableAct{kTableSine}] | sp::str_p("table_saw")[TableAct{kTableSaw}];
        m_regRaw = sp::str_p("edi") | sp::str_p("esi") | sp::str_p("ebp");
        m_regA = m_regRaw[RegAct{&g.reg}];
        m_regB = m_regRaw[RegAct{&g.base}];
        m_indexRaw = sp::str_p("eax") | sp::str_p("ebx");
        m_index = m_indexRaw[RegAct{&g.index}];
        MakePunct(m_comma, m_commaRaw, ',');
        MakePunct(m_plus, m_plusRaw, '+');
        MakePunct(m_star, m_starRaw, '*');
        MakePunct(m_lbr, m_lbrRaw, '[');
        MakePunct(m_rbr, m_rbrRaw, ']');
        MakePunct(m_semi, m_semiRaw, ';');

        const auto& forms = Forms();
        std::vector<Rule*> stmts;
        for (const Form& f : forms) {
            Rule& seq = Chain(f.toks);
            m_rules.emplace_back();
            // Keeps the address of the form. This is valid because the table is a static constant
            // that is never resized.
            m_rules.back() = seq[EmitAct{&f}];
            stmts.push_back(&m_rules.back());
        }
        Rule& decl = Chain(FloatDecl());
        m_rules.emplace_back();
        m_rules.back() = decl[DeclAct{}];
        stmts.push_back(&m_rules.back());

        // Ordered choice: the first form that matches completely is taken.
        Rule* alt = stmts.back();
        // Builds the choice from the back, so that the first form ends up outermost and is tried
        // first. The order matters: "xmm1" also fits a name, so "movaps xmm0,xmm1;" must meet the
        // register form before the one with a name.
        for (size_t i = stmts.size() - 1; i-- > 0;) {
            m_rules.emplace_back();
            m_rules.back() = *stmts[i] | *alt;
            alt = &m_rules.back();
        }
        // Each statement consumes at least its semicolon, so the repetition always advances and
        // ends at the first statement that nothing accepts.
        m_program = *(*alt);
    }

    const Rule& Program() const { return m_program; }

private:
    void MakePunct(Rule& tok, Rule& raw, char c) {
        raw = sp::ch_p(c);
        tok = raw[SpanAct{255, 255, 255}];
    }

    // Literals get a new rule at each use because their text differs; operands and punctuation
    // return the shared rule that is tied to their slot or colour.
    Rule& Token(const Tok& t) {
        switch (t.kind) {
        case L:
            m_rules.emplace_back();
            m_rules.back() = sp::str_p(t.text);
            return m_rules.back();
        case LM:
            m_rules.emplace_back();
            m_rules.back() = sp::str_p(t.text)[SpanAct{255, 0, 255}];
            return m_rules.back();
        case LB:
            m_rules.emplace_back();
            m_rules.back() = sp::str_p(t.text)[SpanAct{0, 0, 255}];
            return m_rules.back();
        case PTR:
            m_rules.emplace_back();
            m_rules.back() = sp::str_p(t.text)[PtrAct{}];
            return m_rules.back();
        case XA:
            return m_xmmA;
        case XB:
            return m_xmmB;
        case NA:
            return m_nameA;
        case NB:
            return m_nameB;
        case ND:
            return m_nameDecl;
        case INT:
            return m_int;
        case DISP:
            return m_disp;
        case SCALE:
            return m_scale;
        case LANE:
            return m_lane;
        case PRED:
            return m_pred;
        case REAL:
            return m_real;
        case TABLE:
            return m_table;
        case REGA:
            return m_regA;
        case REGB:
            return m_regB;
        case INDEX:
            return m_index;
        case COMMA:
            return m_comma;
        case PLUS:
            return m_plus;
        case STAR:
            return m_star;
        case LBR:
            return m_lbr;
        case RBR:
            return m_rbr;
        case SEMI:
            return m_semi;
        }
        // Every kind of Tk has returned by now. A new kind without a case would be matched as a
        // semicolon.
        return m_semi;
    }

    // tok1 >> tok2 >> ... >> tokN as a chain of rules.
    Rule& Chain(const std::vector<Tok>& toks) {
        // Works from the last token backwards, so toks must not be empty. A form with one token,
        // such as "call edi;", returns the rule of that token itself.
        Rule* rest = &Token(toks.back());
        for (size_t i = toks.size() - 1; i-- > 0;) {
            Rule& head = Token(toks[i]);
            m_rules.emplace_back();
            m_rules.back() = head >> *rest;
            rest = &m_rules.back();
        }
        return *rest;
    }

    Rule m_xmmRaw, m_xmmA, m_xmmB, m_nameRaw, m_nameA, m_nameB, m_nameDecl;
    Rule m_intRaw, m_int, m_uintRaw, m_disp, m_scale, m_laneRaw, m_lane, m_predRaw, m_pred;
    Rule m_realRaw, m_real, m_table, m_regRaw, m_regA, m_regB, m_indexRaw, m_index;
    Rule m_commaRaw, m_comma, m_plusRaw, m_plus, m_starRaw, m_star, m_lbrRaw, m_lbr, m_rbrRaw, m_rbr;
    Rule m_semiRaw, m_semi;
    // Rules refer to each other by address, so they must not move when more are added. A deque
    // keeps its elements in place on emplace_back; a vector would not.
    std::deque<Rule> m_rules;
    Rule m_program;
};

const SnippetGrammar& Grammar() {
    // Built at the first parse and reused, since it holds no state of its own: all results go to
    // g.
    static const SnippetGrammar grammar;
    return grammar;
}

// One parse of a text into out with the given table. Spans of the previous parse are freed.
// Returns the offset of the statement no form accepted (the parse ends there), -1 when the text
// was taken whole.
int Run(const CString& text, CStringArray* names, std::vector<int>* offsets, std::vector<BYTE>& out) {
    // Clears the previous results at the start rather than at the end, so that spans and
    // unresolved names can still be read after Run returns.
    FreeFormatList(g.formats);
    g.unresolved.RemoveAll();
    g.out = &out;
    g.names = names;
    g.offsets = offsets;
    g.textBegin = text.GetString();
    const char* first = text.GetString();
    const char* last = first + text.GetLength();
    // The repetition gives back the blanks it skipped before a failed try. Skipping them again
    // lets trailing white space count as the end of the text, and otherwise makes the offset point
    // at the refused statement itself.
    const char* stop = sp::parse(first, last, Grammar().Program(), sp::space_p).stop;
    while (stop != last && std::isspace(static_cast<unsigned char>(*stop)))
        ++stop;
    g.out = nullptr;
    g.names = nullptr;
    g.offsets = nullptr;
    g.textBegin = nullptr;
    return stop == last ? -1 : int(stop - first);
}

// Snippets are the program's own glue code: one that does not assemble whole is an internal
// fault. Said outside the assembler's lock (a box may run a loop that assembles).
void ReportCut(const CString& text, int stop) {
    if (stop >= 0)
        ReportGeneratedCodeFault("a snippet", text, AssStatus::Unaccepted, stop);
}

} // namespace

// Appends at *length, which is both input and output; capacity counts from the start of buffer,
// not from *length. With 90 bytes used of 100, a snippet of 12 bytes fails and leaves buffer and
// *length unchanged.
bool CAssembler::Assemble(const CString& text, CStringArray* names, std::vector<int>* offsets, BYTE* buffer,
                          int* length, int capacity, CString* error) {
    int stop = -1;
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(g_snipLock);
        std::vector<BYTE> out;
        stop = Run(text, names, offsets, out);
        const int start = length ? *length : 0;
        if (!buffer || !length || start < 0 || capacity < start || out.size() > size_t(capacity - start)) {
            if (error)
                error->Format("snippet needs %d bytes at %d, buffer holds %d", int(out.size()), start, capacity);
            return false;
        }
        if (!out.empty())
            std::memcpy(buffer + start, out.data(), out.size());
        *length = start + int(out.size());
        // The code has already been copied and *length advanced, so after these two failures only
        // the return value tells that the bytes are not usable. An unknown name takes precedence
        // over a refused statement in the error text.
        if (!g.unresolved.IsEmpty()) {
            if (error)
                error->Format("unknown name \"%s\" in snippet", g.unresolved.GetAt(0).GetString());
            ok = false;
        } else if (stop >= 0) {
            if (error)
                error->Format("no form accepts the statement at %d of the snippet", stop);
            ok = false;
        }
    }
    ReportCut(text, stop);
    return ok;
}

// Parses with empty name tables, so every name is unresolved, which does not matter here because
// displacements always take four bytes. The count covers only the statements before a refused one.
int CAssembler::Measure(const CString& text) {
    int stop = -1;
    int size = 0;
    {
        std::lock_guard<std::mutex> lock(g_snipLock);
        CStringArray names;
        std::vector<int> offsets;
        std::vector<BYTE> out;
        stop = Run(text, &names, &offsets, out);
        size = int(out.size());
    }
    ReportCut(text, stop);
    return size;
}

// The code bytes go to a scratch vector and are dropped. Declarations after a statement that no
// form accepts are not found, because the parse ends there.
void CAssembler::ParseFloats(const CString& text, CPtrArray* list) {
    std::lock_guard<std::mutex> lock(g_snipLock);
    CStringArray names;
    std::vector<int> offsets;
    std::vector<BYTE> out;
    g.floats = list;
    Run(text, &names, &offsets, out);
    g.floats = nullptr;
}

// The list belongs to the shared state and must not be freed by the caller. Its spans last until
// the next parse through any entry point or until FreeFormats, so they have to be read before
// that.
CPtrArray* CAssembler::AssembleToList(const CString& text, CStringArray* names, std::vector<int>* offsets) {
    std::lock_guard<std::mutex> lock(g_snipLock);
    std::vector<BYTE> out;
    Run(text, names, offsets, out);
    return &g.formats;
}

void CAssembler::FreeFormats() {
    std::lock_guard<std::mutex> lock(g_snipLock);
    FreeFormatList(g.formats);
}

int CAssembler::FindOffset(const CString& name) {
    return FindName(name);
}

// Calls for several snippets can share one buffer and length, each continuing where the last one
// ended.
bool AssembleSnippet(const CString& text, CStringArray* names, std::vector<int>* offsets, BYTE* buffer,
                     int* length, int capacity, CString* error) {
    return CAssembler::Assemble(text, names, offsets, buffer, length, capacity, error);
}

int MeasureSnippet(const CString& text) {
    return CAssembler::Measure(text);
}

void ParseSnippetFloats(const CString& text, CPtrArray* list) {
    CAssembler::ParseFloats(text, list);
}

CPtrArray* AssembleSnippetToList(const CString& text, CStringArray* names, std::vector<int>* offsets) {
    return CAssembler::AssembleToList(text, names, offsets);
}

// Ends the life of the spans in the list that AssembleSnippetToList returned.
void ClearAssemblerFormats() {
    CAssembler::FreeFormats();
}
