// The stream assembly grammar, shared by the size pass and the code pass. Included only by the
// two grammar translation units (it pulls in boost spirit classic).
//
// A Pass supplies the captures and the handlers:
//   static AssCaptures caps;          operand rules write here
//   static bool stopped;              set once the text must end (refusal of a malformed token,
//                                     buffer full); every statement then fails
//   static constexpr bool kSizePass;  the size pass has the "and eax" form of its own
//   static bool Statement(int form);  a form matched up to ";": emit or count; false refuses
//   static bool Declaration(int d);   D1 to D5 matched up to ";"
//   static bool LabelDef(const char* first, const char* last);  text of "name:"
//   static bool Stage();              "stage" int ";" matched (the int is in caps.intValue)
#pragma once
#include <boost/spirit/include/classic_core.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/ass_forms.h"
#include "asm/code.h"

namespace asm_grammar {

namespace sp = boost::spirit::classic;

// Separators of the comment set: whitespace, "//" to the end of the line (or text), "/*" to the
// next "*/". An unterminated "/*" is not a separator.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline const char* SkipComments(const char* p, const char* last) {
    for (;;) {
        if (p == last)
            return p;
        char c = *p;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (c == '/' && last - p >= 2) {
            if (p[1] == '/') {
                p += 2;
                while (p != last && *p != '\n' && *p != '\r')
                    ++p;
                if (p != last) {
                    if (*p == '\r' && p + 1 != last && p[1] == '\n')
                        p += 2;
                    else
                        ++p;
                }
                continue;
            }
            if (p[1] == '*') {
                const char* q = p + 2;
                while (q != last && !(*q == '*' && q + 1 != last && q[1] == '/'))
                    ++q;
                if (q == last)
                    return p; // unterminated: parsing stops at the "/"
                p = q + 2;
                continue;
            }
        }
        return p;
    }
}

inline const char* SkipBlanks(const char* p, const char* last) {
    while (p != last && IsBlank(*p))
        ++p;
    return p;
}

// A character element: skips separators, then takes one character of the class.
template <typename Test> struct char_class : sp::char_parser<char_class<Test>> {
    template <typename T> bool test(T ch) const { return Test()(char(ch)); }
};
struct IsAlpha {
    bool operator()(char c) const { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
};
struct IsAlnum {
    bool operator()(char c) const { return IsAlpha()(c) || (c >= '0' && c <= '9'); }
};
struct IsDigit07 {
    bool operator()(char c) const { return c >= '0' && c <= '7'; }
};

// Base of the primitive operand parsers below: nil attribute.
template <typename Derived> struct primitive : sp::parser<Derived> {
    template <typename ScannerT> struct result {
        typedef typename sp::match_result<ScannerT, sp::nil_t>::type type;
    };
};

template <typename ScannerT>
inline typename sp::match_result<ScannerT, sp::nil_t>::type Hit(ScannerT const& scan, const char* from) {
    return scan.create_match(std::size_t(scan.first - from), sp::nil_t(), from, scan.first);
}

// r32: one of the six register literals; writes its index into the slot.
struct r32_parser : primitive<r32_parser> {
    int* slot;
    explicit r32_parser(int* s) : slot(s) {}
    template <typename ScannerT>
    typename sp::parser_result<r32_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        if (scan.last - p < 3 || p[0] != 'e')
            return scan.no_match();
        for (int r = 0; r < kRegCount; ++r) {
            const char* name = AssRegName(r);
            if (p[1] == name[1] && p[2] == name[2]) {
                *slot = r;
                scan.first += 3;
                return Hit(scan, p);
            }
        }
        return scan.no_match();
    }
};

// xmm0 to xmm7; a separator between "xmm" and its digit is refused outright.
struct xmm_parser : primitive<xmm_parser> {
    BYTE* slot;
    bool* stopped;
    xmm_parser(BYTE* s, bool* st) : slot(s), stopped(st) {}
    template <typename ScannerT>
    typename sp::parser_result<xmm_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        if (scan.last - p < 3 || p[0] != 'x' || p[1] != 'm' || p[2] != 'm')
            return scan.no_match();
        const char* d = p + 3;
        if (d != scan.last && IsDigit07()(*d)) {
            *slot = BYTE(*d - '0');
            scan.first = d + 1;
            return Hit(scan, p);
        }
        scan.first = d;
        if (!scan.at_end() && scan.first != d && IsDigit07()(*scan.first))
            *stopped = true;
        return scan.no_match();
    }
};

// int: optional sign and decimal digits as one unit, within the signed 32-bit range.
struct int_parser : primitive<int_parser> {
    AssCaptures* caps;
    explicit int_parser(AssCaptures* c) : caps(c) {}
    template <typename ScannerT>
    typename sp::parser_result<int_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        const char* q = p;
        bool neg = false;
        if (*q == '+' || *q == '-') {
            neg = *q == '-';
            ++q;
        }
        const char* digits = q;
        long long v = 0;
        while (q != scan.last && *q >= '0' && *q <= '9') {
            v = v * 10 + (*q - '0');
            if (v > 2147483648LL)
                return scan.no_match();
            ++q;
        }
        if (q == digits)
            return scan.no_match();
        if (neg)
            v = -v;
        if (v > INT_MAX || v < INT_MIN)
            return scan.no_match();
        caps->intValue = int(v);
        caps->isHex = false;
        caps->tableKind = 0;
        scan.first = q;
        return Hit(scan, p);
    }
};

// hex: "0x" and hexadecimal digits within 32 bits; a separator after "0x" is refused outright.
struct hex_parser : primitive<hex_parser> {
    AssCaptures* caps;
    bool* stopped;
    hex_parser(AssCaptures* c, bool* st) : caps(c), stopped(st) {}
    static int Digit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    template <typename ScannerT>
    typename sp::parser_result<hex_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        if (scan.last - p < 2 || p[0] != '0' || p[1] != 'x')
            return scan.no_match();
        const char* q = p + 2;
        if (q == scan.last || Digit(*q) < 0) {
            scan.first = q;
            if (!scan.at_end() && scan.first != q && Digit(*scan.first) >= 0)
                *stopped = true;
            return scan.no_match();
        }
        unsigned long long v = 0;
        while (q != scan.last && Digit(*q) >= 0) {
            v = v * 16 + unsigned(Digit(*q));
            if (v > 0xFFFFFFFFULL)
                return scan.no_match();
            ++q;
        }
        caps->hexValue = DWORD(v);
        caps->isHex = true;
        caps->tableKind = 0;
        scan.first = q;
        return Hit(scan, p);
    }
};

// table: "sine", "sawtooth" or "triangle"; the operand's value is the table's current address.
struct table_parser : primitive<table_parser> {
    AssCaptures* caps;
    explicit table_parser(AssCaptures* c) : caps(c) {}
    template <typename ScannerT>
    typename sp::parser_result<table_parser, ScannerT>::type parse(ScannerT const& scan) const {
        static const char* const kNames[] = {"sine", "sawtooth", "triangle"};
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        for (int k = 0; k < 3; ++k) {
            std::size_t n = std::char_traits<char>::length(kNames[k]);
            if (std::size_t(scan.last - p) >= n && std::char_traits<char>::compare(p, kNames[k], n) == 0) {
                caps->intValue = int(CCode::TableAddress(k + 1));
                caps->tableKind = k + 1;
                scan.first = p + n;
                return Hit(scan, p);
            }
        }
        return scan.no_match();
    }
};

// A name: a letter and any letters and digits after it, separators between them allowed as the
// scanner's skipper allows them; the handler gets the text from the letter to the last character
// taken. One parser for what a letter and a repeated letter-or-digit would match, without a
// parser call per character.
template <typename F> struct word_parser : primitive<word_parser<F>> {
    F f;
    explicit word_parser(F fn) : f(fn) {}
    template <typename ScannerT>
    typename sp::parser_result<word_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end() || !IsAlpha()(*scan.first))
            return scan.no_match();
        const char* from = scan.first;
        const char* end = from + 1;
        for (;;) {
            scan.first = end;
            if (scan.at_end() || !IsAlnum()(*scan.first))
                break;
            end = scan.first + 1;
        }
        scan.first = end;
        f(from, end);
        return Hit(scan, from);
    }
};
template <typename F> word_parser<F> word_p(F f) {
    return word_parser<F>(f);
}

// Runs a handler once its statement has matched; the handler may refuse the statement.
template <typename F> struct guard_parser : primitive<guard_parser<F>> {
    F f;
    explicit guard_parser(F fn) : f(fn) {}
    template <typename ScannerT>
    typename sp::parser_result<guard_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (f())
            return scan.empty_match();
        return scan.no_match();
    }
};
template <typename F> guard_parser<F> guard_p(F f) {
    return guard_parser<F>(f);
}

// A statement rule and the literal it begins with (empty when it begins with a choice).
template <typename RuleT> struct dispatch_entry {
    const RuleT* rule;
    std::string_view lead;
};

// Ordered choice among the statements that can begin with the next character: the others fail
// on their first literal anyway, so trying only these keeps the order's meaning. A literal is
// matched without separators inside it, so a rule whose literal the text does not start with is
// passed over without being tried.
template <typename RuleT> struct dispatch_parser : primitive<dispatch_parser<RuleT>> {
    // Literals are a few letters long: a plain loop beats a library call here.
    static bool Leads(const char* text, std::size_t left, std::string_view lead) {
        if (left < lead.size())
            return false;
        for (std::size_t i = 0; i < lead.size(); ++i)
            if (text[i] != lead[i])
                return false;
        return true;
    }
    const std::vector<dispatch_entry<RuleT>>* buckets;
    const char** statementFirst; // where the statement being tried begins
    dispatch_parser(const std::vector<dispatch_entry<RuleT>>* b, const char** first)
        : buckets(b), statementFirst(first) {}
    template <typename ScannerT>
    typename sp::parser_result<dispatch_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* save = scan.first;
        *statementFirst = save;
        const std::size_t left = std::size_t(scan.last - save);
        for (const dispatch_entry<RuleT>& e : buckets[static_cast<unsigned char>(*save)]) {
            if (!e.lead.empty() && !Leads(save, left, e.lead))
                continue;
            if (e.rule->parse(scan))
                return Hit(scan, save);
            scan.first = save;
        }
        return scan.no_match();
    }
};

template <typename Pass> struct calculator_grammar : public sp::grammar<calculator_grammar<Pass>> {
    template <typename ScannerT> struct definition {
        typedef sp::rule<ScannerT> rule_t;

        rule_t text, statement, dispatch, labelDef, stageStmt;
        rule_t xmmD, xmmS, reg, regDst, regSrc, memReg, memRegDst, memRegSrc;
        rule_t name, var, varLane, varEax, intOp, tableInt, hexTableInt, label, digit, stI, ebpInt;
        rule_t litEax, comma, real;
        rule_t d1, d2, d3, d4, d5, inKind, outKind;
        std::vector<std::unique_ptr<rule_t>> forms;
        std::vector<dispatch_entry<rule_t>> buckets[256];

        definition(calculator_grammar const&) {
            using namespace sp;
            AssCaptures* c = &Pass::caps;
            bool* stop = &Pass::stopped;
            char_class<IsAlnum> alnum;
            char_class<IsDigit07> digit07;

            xmmD = xmm_parser(&c->xmmDst, stop);
            xmmS = xmm_parser(&c->xmmSrc, stop);
            reg = r32_parser(&c->reg);
            regDst = r32_parser(&c->regDst);
            regSrc = r32_parser(&c->regSrc);
            memReg = ch_p('[') >> r32_parser(&c->reg) >> ch_p(']');
            memRegDst = ch_p('[') >> r32_parser(&c->regDst) >> ch_p(']');
            memRegSrc = ch_p('[') >> r32_parser(&c->regSrc) >> ch_p(']');
            name = word_p([c](const char* f, const char* l) {
                c->nameFirst = f;
                c->nameLast = l;
            });
            var = name;
            varLane = name >> ch_p('[') >> digit07[([c](char ch) { c->lane = ch - '0'; })] >> ch_p(']');
            varEax = name >> ch_p('[') >> str_p("eax") >> ch_p(']');
            intOp = int_parser(c);
            tableInt = table_parser(c) | int_parser(c);
            hexTableInt = hex_parser(c, stop) | table_parser(c) | int_parser(c);
            label = word_p([c](const char* f, const char* l) {
                c->labelFirst = f;
                c->labelLast = l;
            });
            digit = digit07[([c](char ch) { c->digit = BYTE(ch - '0'); })];
            stI = str_p("st") >> ch_p('(') >> digit >> ch_p(')');
            ebpInt = ch_p('[') >> str_p("ebp") >> ch_p('+') >> int_parser(c) >> ch_p(']');
            litEax = str_p("eax");
            comma = ch_p(',');
            real = (real_p >> eps_p)[([c](const char* f, const char* l) {
                c->real = float(std::atof(std::string(f, l).c_str()));
            })];

            // Instruction forms, in the order they are tried.
            const std::vector<AssForm>& table = AssForms();
            for (int i = 0; i < int(table.size()); ++i) {
                const AssForm& f = table[i];
                if (f.sizeOnly && !Pass::kSizePass)
                    continue;
                std::vector<const rule_t*> ops;
                for (AssOperand op : f.operands)
                    ops.push_back(&OperandRule(op));
                auto end = ch_p(';') >> guard_p([i] { return !Pass::stopped && Pass::Statement(i); });
                auto lit = str_p(f.mnemonic);
                auto r = std::make_unique<rule_t>();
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
                buckets[static_cast<unsigned char>(f.mnemonic[0])].push_back({r.get(), f.mnemonic});
                forms.push_back(std::move(r));
            }

            // Declarations.
            auto declEnd = [](int d) {
                return ch_p(';') >> guard_p([d] { return !Pass::stopped && Pass::Declaration(d); });
            };
            auto realTo = [c](float AssCaptures::*slot) {
                return [c, slot](const char*, const char*) { c->*slot = c->real; };
            };
            d1 = str_p("float") >> var >> ch_p('[') >> intOp >> ch_p(']') >>
                 !((ch_p('=') >> str_p("rand") >> ch_p('(') >> real[realTo(&AssCaptures::fillLow)] >>
                    ch_p(',') >> real[realTo(&AssCaptures::fillHigh)] >>
                    ch_p(')'))[([c](const char*, const char*) { c->fillKind = kFillRandom; })] |
                   (ch_p('=') >> real[([c](const char*, const char*) {
                        c->fillValue = c->real;
                        c->fillKind = kFillConstant;
                    })])) >>
                 declEnd(1);
            d2 = str_p("float") >> var >> ch_p('=') >> real >> declEnd(2);
            d3 = str_p("int") >> var >> ch_p('=') >> tableInt >> declEnd(3);
            auto kindAction = [c](const char* f, const char* l) {
                c->kindFirst = f;
                c->kindLast = l;
            };
            inKind = (str_p("streamin") | str_p("polyin") | str_p("monoin") | str_p("polyboolin") |
                      str_p("streamboolin") | str_p("memin"))[kindAction];
            outKind = (str_p("streamout") | str_p("polyout") | str_p("monoout") | str_p("polyboolout") |
                       str_p("streamboolout"))[kindAction];
            d4 = inKind >> var >> declEnd(4);
            d5 = outKind >> var >> declEnd(5);
            buckets[int('f')].push_back({&d1, "float"});
            buckets[int('f')].push_back({&d2, "float"});
            buckets[int('i')].push_back({&d3, "int"});
            for (char k : {'s', 'p', 'm'})
                buckets[int(k)].push_back({&d4, {}});
            for (char k : {'s', 'p', 'm'})
                buckets[int(k)].push_back({&d5, {}});

            labelDef = (*alnum >> ch_p(':'))[([](const char* f, const char* l) {
                           Pass::caps.labelDefFirst = f;
                           Pass::caps.labelDefLast = l;
                       })] >>
                       guard_p([] {
                           return !Pass::stopped &&
                                  Pass::LabelDef(Pass::caps.labelDefFirst, Pass::caps.labelDefLast);
                       });
            stageStmt = str_p("stage") >> intOp >> ch_p(';') >>
                        guard_p([] { return !Pass::stopped && Pass::Stage(); });

            dispatch = dispatch_parser<rule_t>(buckets, &c->statementFirst);
            statement = dispatch | labelDef | stageStmt;
            text = *statement;
        }

        rule_t& OperandRule(AssOperand op) {
            switch (op) {
            case kOpComma:
                return comma;
            case kOpXmmD:
                return xmmD;
            case kOpXmmS:
                return xmmS;
            case kOpReg:
                return reg;
            case kOpRegDst:
                return regDst;
            case kOpRegSrc:
                return regSrc;
            case kOpMemReg:
                return memReg;
            case kOpMemRegDst:
                return memRegDst;
            case kOpMemRegSrc:
                return memRegSrc;
            case kOpVar:
                return var;
            case kOpVarLane:
                return varLane;
            case kOpVarEax:
                return varEax;
            case kOpInt:
                return intOp;
            case kOpTableInt:
                return tableInt;
            case kOpHexTableInt:
                return hexTableInt;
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

// The comment separator set as a skipper.
struct skip_parser : primitive<skip_parser> {
    template <typename ScannerT>
    typename sp::parser_result<skip_parser, ScannerT>::type parse(ScannerT const& scan) const {
        const char* p = scan.first;
        const char* q = SkipComments(p, scan.last);
        if (q == p)
            return scan.no_match();
        scan.first = q;
        return Hit(scan, p);
    }
};

} // namespace asm_grammar

// The comment set of the assembler's passes, handed to a parse as its skipper.
struct skip_grammar : public asm_grammar::skip_parser {};

namespace asm_grammar {

// Runs a pass's grammar over [first, last) with the separator set commentSkipping chooses and
// returns the offset of the statement it stopped at, or -1 when only separators follow (those of
// the comment set in either case: nothing after them was left unassembled).
template <typename Grammar>
int ParseStatements(const Grammar& grammar, const char* first, const char* last, BYTE commentSkipping) {
    const char* stop = commentSkipping ? sp::parse(first, last, grammar, skip_grammar()).stop
                                       : sp::parse(first, last, grammar, sp::space_p).stop;
    if (SkipComments(stop, last) == last)
        return -1;
    return int((commentSkipping ? SkipComments(stop, last) : SkipBlanks(stop, last)) - first);
}

} // namespace asm_grammar
