/*
 * Turns assembler text into colour spans for an editor. Parse publishes the target array, the
 * labels and the text bounds in file-level variables, then runs a Spirit grammar whose tokens are
 * wrapped in Coloured; each match calls a Colour action, which appends a CFormat through AddSpan.
 * The instruction rules are generated from the table behind AssForms, in the order of
 * kColourForms, and sorted into buckets by first letter. The actions rely on those variables, so
 * they only produce spans while Parse is running.
 */
#include "asm/ass_formats.h"

#include <mutex>

#include "asm/ass_grammar.h"
#include "asm/code_var.h"

namespace {

// Pass state: set by the driver for one pass, read by the colour actions.
CObArray* g_asmFormats = nullptr;
int g_asmTextLastIndex = -1;
const char* g_asmTextEnd = nullptr;
CStringArray* g_asmLabels = nullptr;
CString g_asmLastLabelRef;

std::mutex g_asmFormatsMutex;

// A match position as an offset into the text: its length minus what is left from there on.
int Offset(const char* p) {
    // Equals p minus the start of the text. With 10 characters and p at the fourth, 7 are left: 9
    // - 7 + 1 = 3.
    return g_asmTextLastIndex - int(g_asmTextEnd - p) + 1;
}

// The end offset is exclusive, and the new CFormat belongs to whoever owns the array.
void AddSpan(const char* first, const char* last, int red, int green, int blue) {
    if (g_asmFormats)
        g_asmFormats->Add(new CFormat(Offset(first), Offset(last), red, green, blue));
}

using namespace asm_grammar;
using Action = void (*)(const char*, const char*);

// A parser whose match, separators before it left out, gets one colour span.
template <typename P> struct coloured_parser : primitive<coloured_parser<P>> {
    typename P::embed_t subject;
    Action action;
    coloured_parser(P const& p, Action a) : subject(p), action(a) {}
    template <typename ScannerT>
    typename sp::parser_result<coloured_parser, ScannerT>::type parse(ScannerT const& scan) const {
        // Without this the span would start at the blanks or comments in front of the token, since
        // the subject skips them only inside its own parse.
        scan.at_end(); // skips separators
        const char* from = scan.first;
        if (!subject.parse(scan))
            return scan.no_match();
        // Runs at once, not when the whole statement is accepted, and nothing takes a span back.
        // For "add eax, 5;" form 4 (two registers) colours "add", "eax" and the comma before
        // failing at 5; form 5 then colours the same three again.
        action(from, scan.first);
        return Hit(scan, from);
    }
};
template <typename P> coloured_parser<P> Coloured(P const& p, Action a) {
    return coloured_parser<P>(p, a);
}

// The instruction forms in the order the colouring grammar tries them, as numbers of the
// language's forms (AssForms). The grammar accepts these 98 and no other form.
// clang-format off
const int kColourForms[] = {
    1, 2, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25,
    30, 37, 31, 47, 38, 48, 32, 49, 50, 51, 26, 27, 28, 36, 33, 29, 35, 39, 52, 40,
    41, 42, 43, 44, 46, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 68, 69, 70, 71,
    72, 73, 74, 75, 76, 66, 64, 65, 67, 77, 78, 79, 80, 81, 82, 84, 83, 85, 86, 88,
    89, 90, 91, 92, 93, 95, 94, 96, 97, 98, 99, 100, 101, 102, 103, 104, 106, 107,
};
// clang-format on
static_assert(sizeof(kColourForms) / sizeof(kColourForms[0]) == 98);

// The result points into the static form table and stays valid. Several forms carry number 0, so
// those cannot be picked out by number. An unknown number ends the program on the first colouring
// pass.
const AssForm& FormNumbered(int number) {
    for (const AssForm& f : AssForms())
        if (f.number == number)
            return f;
    std::abort(); // the table above is wrong
}

} // namespace

struct CAssFormats::calculator : public sp::grammar<CAssFormats::calculator> {
    template <typename ScannerT> struct definition {
        typedef sp::rule<ScannerT> rule_t;

        rule_t text, statement, dispatch, labelDef, stageStmt;
        rule_t comma, xmm, reg, memReg, name, varLane, varEax, intOp, hexInt, intTable, label, digit, stI, ebpInt,
            litEax, real;
        rule_t d1, d2, d3, d4, d5;
        // Held by pointer so that each rule keeps its address while the vector grows; the buckets
        // store that address.
        std::vector<std::unique_ptr<rule_t>> forms;
        // Indexed by the first character of a statement; within a bucket, entries keep the order
        // in which they were added.
        std::vector<dispatch_entry<rule_t>> buckets[256];
        // Values the shared operand parsers write; the colouring reads only the stop.
        AssCaptures scratch;
        // Set by the xmm and hex parsers, read by the guard in statement and not cleared during a
        // pass.
        bool scratchStop = false;

        static auto P(char c) { return Coloured(sp::ch_p(c), &CAssFormats::ColourPunctuation); }
        static auto K(const char* s) { return Coloured(sp::str_p(s), &CAssFormats::ColourKeyword); }

        definition(calculator const&) {
            using namespace sp;
            char_class<IsAlpha> alpha;
            char_class<IsAlnum> alnum;
            char_class<IsDigit07> digit07;
            AssCaptures* c = &scratch;

            comma = P(',');
            xmm = Coloured(asm_grammar::xmm_parser(&c->xmmDst, &scratchStop), &CAssFormats::ColourRegister);
            reg = Coloured(asm_grammar::r32_parser(&c->reg), &CAssFormats::ColourRegister);
            memReg = P('[') >> reg >> P(']');
            name = Coloured(alpha >> *alnum, &CAssFormats::ColourName);
            // digit and litEax are assigned further down. Spirit embeds a rule by reference, so it
            // only has to be defined before parsing starts.
            varLane = name >> P('[') >> digit >> P(']');
            varEax = name >> P('[') >> litEax >> P(']');
            intOp = Coloured(asm_grammar::int_parser(c), &CAssFormats::ColourNumber);
            // Spirit's | keeps the first alternative that matches, so hex gets its chance before
            // the plain int.
            hexInt = Coloured(asm_grammar::hex_parser(c, &scratchStop), &CAssFormats::ColourNumber) | intOp;
            intTable = intOp | Coloured(asm_grammar::table_parser(c), &CAssFormats::ColourConstant);
            label = Coloured(alpha >> *alnum, &CAssFormats::ColourLabelReference);
            digit = Coloured(digit07, &CAssFormats::ColourConstant);
            stI = str_p("st") >> P('(') >> digit >> P(')');
            // The "+" gets no span of its own, and neither does "st" in the rule above.
            ebpInt = P('[') >> Coloured(str_p("ebp"), &CAssFormats::ColourRegister) >> ch_p('+') >> intOp >> P(']');
            litEax = Coloured(str_p("eax"), &CAssFormats::ColourRegister);
            real = Coloured(real_p, &CAssFormats::ColourConstant);

            for (int number : kColourForms) {
                const AssForm& f = FormNumbered(number);
                std::vector<const rule_t*> ops;
                for (AssOperand op : f.operands)
                    ops.push_back(&OperandRule(op));
                auto lit = K(f.mnemonic);
                auto end = P(';');
                auto r = std::make_unique<rule_t>();
                // The type of a Spirit sequence depends on its length, so each operand count needs
                // its own expression. Commas count as operands: "xd , xs , i" of shufps gives
                // five, the longest form accepted here.
                switch (ops.size()) {
                case 0:
                    *r = lit >> end;
                    break;
                case 1:
                    *r = lit >> *ops[0] >> end;
                    break;
                case 2:
                    *r = lit >> *ops[0] >> *ops[1] >> end;
                    break;
                case 3:
                    *r = lit >> *ops[0] >> *ops[1] >> *ops[2] >> end;
                    break;
                case 4:
                    *r = lit >> *ops[0] >> *ops[1] >> *ops[2] >> *ops[3] >> end;
                    break;
                case 5:
                    *r = lit >> *ops[0] >> *ops[1] >> *ops[2] >> *ops[3] >> *ops[4] >> end;
                    break;
                default:
                    std::abort();
                }
                // The cast keeps the index within 0 to 255 even where char is signed.
                buckets[static_cast<unsigned char>(f.mnemonic[0])].push_back({r.get(), f.mnemonic});
                forms.push_back(std::move(r));
            }

            // The initial value is optional: "float a[4];" matches as well as the same with "=
            // 1.5" or "= rand(0,1)". The word "rand" stays without a span.
            d1 = K("float") >> name >> P('[') >> intOp >> P(']') >>
                 !((P('=') >> str_p("rand") >> P('(') >> real >> P(',') >> real >> P(')')) | (P('=') >> real)) >>
                 P(';');
            d2 = K("float") >> name >> P('=') >> real >> P(';');
            d3 = K("int") >> name >> P('=') >> (Coloured(asm_grammar::table_parser(c), &CAssFormats::ColourConstant) | intOp) >>
                 P(';');
            d4 = Coloured(str_p("streamin") | str_p("polyin") | str_p("monoin") | str_p("polyboolin") |
                              str_p("streamboolin") | str_p("memin"),
                          &CAssFormats::ColourKeyword) >>
                 name >> P(';');
            d5 = Coloured(str_p("streamout") | str_p("polyout") | str_p("monoout") | str_p("polyboolout") |
                              str_p("streamboolout"),
                          &CAssFormats::ColourKeyword) >>
                 name >> P(';');
            // Declarations come after every instruction of their bucket.
            buckets[int('f')].push_back({&d1, "float"});
            buckets[int('f')].push_back({&d2, "float"});
            buckets[int('i')].push_back({&d3, "int"});
            // The keywords of d4 and d5 start with s, p or m, so each rule is entered in all three
            // buckets.
            for (char k : {'s', 'p', 'm'})
                buckets[int(k)].push_back({&d4, {}});
            for (char k : {'s', 'p', 'm'})
                buckets[int(k)].push_back({&d5, {}});

            // The inner action fires first, so "loop:" yields a black span for the colon and then
            // a blue one over name and colon. The stage statement likewise ends with a black span
            // over the whole.
            labelDef = Coloured(*alnum >> P(':'), &CAssFormats::ColourRegister);
            stageStmt = Coloured(str_p("stage") >> intOp >> P(';'), &CAssFormats::ColourPunctuation);

            dispatch = dispatch_parser<rule_t>(buckets, &c->statementFirst);
            // A separator after "xmm" or "0x" ends the text, as it does for the assembler.
            bool* stop = &scratchStop;
            // The guard comes after the statement, so the spans of the one that raised the stop
            // remain, but the repetition in text ends there.
            statement = (dispatch | labelDef | stageStmt) >> guard_p([stop] { return !*stop; });
            text = *statement;
        }

        // Destination and source variants share a rule, because a register has the same colour in
        // either role.
        rule_t& OperandRule(AssOperand op) {
            switch (op) {
            case kOpComma:
                return comma;
            case kOpXmmD:
            case kOpXmmS:
                return xmm;
            case kOpReg:
            case kOpRegDst:
            case kOpRegSrc:
                return reg;
            case kOpMemReg:
            case kOpMemRegDst:
            case kOpMemRegSrc:
                return memReg;
            case kOpVar:
                return name;
            case kOpVarLane:
                return varLane;
            case kOpVarEax:
                return varEax;
            case kOpInt:
                return intOp;
            case kOpTableInt:
                return intTable;
            case kOpHexTableInt:
                // "and": hex or int here, no table.
                return hexInt;
            case kOpLabel:
                return label;
            case kOpDigit:
                return digit;
            case kOpStI:
                return stI;
            case kOpEbpInt:
                return ebpInt;
            case kOpLitEax:
                return litEax;
            }
            std::abort();
        }

        rule_t const& start() const { return text; }
    };
};

void CAssFormats::Parse(CString text, CObArray* formats, CStringArray* labels, CWordArray* labelOffsets) {
    // Returns before taking the lock, leaving the pass state untouched.
    if (!formats)
        return;
    std::lock_guard<std::mutex> lock(g_asmFormatsMutex);
    g_asmFormats = formats;
    g_asmLabels = labels;
    (void)labelOffsets; // label offsets are not needed to colour
    // text is this function's own copy, so the pointers kept for Offset hold for the whole pass.
    const char* first = text.GetString();
    const char* last = first + text.GetLength();
    g_asmTextLastIndex = text.GetLength() - 1;
    g_asmTextEnd = last;
    {
        // Built anew for each pass: Spirit keeps one definition per grammar object, and
        // scratchStop has no other reset, so a grammar kept between calls would carry a raised
        // stop into the next text. The block ends its life before the pass state is cleared.
        calculator grammar;
        // The result is ignored: text after the last accepted statement simply gets no further
        // spans, apart from those of abandoned attempts.
        boost::spirit::classic::parse(first, last, grammar, skip_grammar());
    }
    g_asmFormats = nullptr;
    g_asmLabels = nullptr;
}

// Outside a pass, or in a pass without labels, every name counts as unknown.
bool CAssFormats::IsKnownLabel(CString name) {
    if (!g_asmLabels)
        return false;
    name.Trim();
    for (int i = 0; i < g_asmLabels->GetSize(); ++i) {
        CString entry = g_asmLabels->GetAt(i);
        entry.Trim();
        if (entry == name)
            return true;
    }
    return false;
}

void CAssFormats::ColourKeyword(const char* first, const char* last) {
    AddSpan(first, last, 255, 0, 255);
}

void CAssFormats::ColourRegister(const char* first, const char* last) {
    AddSpan(first, last, 0, 0, 255);
}

void CAssFormats::ColourName(const char* first, const char* last) {
    AddSpan(first, last, 0, 128, 0);
}

void CAssFormats::ColourPunctuation(const char* first, const char* last) {
    AddSpan(first, last, 0, 0, 0);
}

void CAssFormats::ColourConstant(const char* first, const char* last) {
    AddSpan(first, last, 128, 128, 0);
}

void CAssFormats::ColourNumber(const char* first, const char* last) {
    AddSpan(first, last, 128, 0, 0);
}

void CAssFormats::ColourLabelReference(const char* first, const char* last) {
    g_asmLastLabelRef = CString(first, int(last - first));
    // A known label shares the blue of registers; an unknown one turns red.
    if (IsKnownLabel(g_asmLastLabelRef))
        AddSpan(first, last, 0, 0, 255);
    else
        AddSpan(first, last, 255, 0, 0);
}

void ParseAsmDeclarations(CString text, CObArray* formats, CStringArray* labels, CWordArray* labelOffsets) {
    CAssFormats::Parse(std::move(text), formats, labels, labelOffsets);
}
