/*
 * Holds the instruction set as a compact text table and turns it into machine code. On first use
 * AssForms has BuildForms parse each line into a form with operands and rows, where a row is a
 * list of byte steps for one choice of registers. For a recognised statement, AssSelectRow picks
 * the row from the captured registers, AssRowFits checks the position of a table immediate, and
 * AssEncode writes the bytes. The size computed in ParseRow and the bytes written by AssEncode
 * must agree step for step, because the size pass counts with the former alone.
 */
#include "asm/ass_forms.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// One line of the table: number, mnemonic, operands, variable reference, then the rows as
// "registers: bytes" separated by "|". Operand words: xd xs r rd rs [r] [rd] [rs] v vn ve i ti
// hti l d st ebpi eax and ",". Byte words: HH a byte; dHH / sHH byte + 8 x xmmD / xmmS; pHH
// byte + xmmD; iHH byte + digit; rr the register ModRM C0 + 8d + s; G the digit; B the low
// byte of the int; D a variable placeholder; I imm32 (int or table); H imm32 (hex, int or
// table); K imm32 (int); J rel32 to a label; N rel32 = int.
struct FormLine {
    // Identifies the form for the colouring pass. Four lines share 0 and cannot be looked up by
    // it.
    int number;
    const char* mnemonic;
    const char* operands;
    AssVarRef ref;
    const char* rows;
    bool sizeOnly = false;
};

// clang-format off
const FormLine kFormLines[] = {
    {1, "addps", "xd , xs", kRefNone, "0F 58 rr"},
    {2, "addps", "xd , v", kRefFloat, "0F 58 d85 D"},
    {3, "addpd", "xd , v", kRefDouble, "66 0F 58 d85 D"},
    {4, "add", "rd , rs", kRefNone, "eax,ebx: 03 C3"},
    {5, "add", "r , ti", kRefNone, "eax: 05 I | ebx: 81 C3 I"},
    {6, "add", "r , vn", kRefFloat, "eax: 03 85 D"},
    {7, "andnps", "xd , xs", kRefNone, "0F 55 rr"},
    {8, "andps", "xd , xs", kRefNone, "0F 54 rr"},
    {9, "andps", "xd , v", kRefFloat, "0F 54 d85 D"},
    {0, "and eax", ", hti", kRefNone, "25 H", true},
    {10, "and", "r , hti", kRefNone, "eax: 25 H | ecx: 81 E1 H | ebx: 81 E3 H"},
    {11, "call", "r", kRefNone, "eax: FF D0"},
    {12, "cmp", "r , i", kRefNone, "eax: 3D K"},
    {13, "cmp", "rd , rs", kRefNone, "eax,ebx: 3B C3 | ebx,eax: 3B D8"},
    {14, "cmpps", "xd , xs , d", kRefNone, "0F C2 rr G"},
    {15, "cmpps", "xd , v , d", kRefFloat, "0F C2 d85 D G"},
    {16, "cvtps2dq", "xd , xs", kRefNone, "66 0F 5B rr"},
    {17, "cvtdq2ps", "xd , xs", kRefNone, "0F 5B rr"},
    {18, "cvtps2dq", "xd , v", kRefFloat, "66 0F 5B d85 D"},
    {19, "cvtdq2ps", "xd , v", kRefFloat, "0F 5B d85 D"},
    {20, "cvtps2pd", "xd , xs", kRefNone, "0F 5A rr"},
    {21, "cvtpd2ps", "xd , xs", kRefNone, "66 0F 5A rr"},
    {22, "cvtpd2dq", "xd , xs", kRefNone, "F2 0F E6 rr"},
    {23, "cvtdq2pd", "xd , xs", kRefNone, "F3 0F E6 rr"},
    {24, "divps", "xd , xs", kRefNone, "0F 5E rr"},
    {25, "divps", "xd , v", kRefFloat, "0F 5E d85 D"},
    {26, "fild", "vn", kRefFloat, "DB 85 D"},
    {27, "fistp", "vn", kRefFloat, "DB 9D D"},
    {28, "fist", "vn", kRefFloat, "DB 95 D"},
    {29, "fild", "[r]", kRefNone, "eax: DF 00"},
    {30, "fld1", "", kRefNone, "D9 E8"},
    {31, "fld", "st", kRefNone, "D9 iC0"},
    {32, "fldlg2", "", kRefNone, "D9 EC"},
    {0, "fldcw", "vn", kRefFloat, "D9 AD D"},
    {33, "fld", "vn", kRefFloat, "D9 85 D"},
    {34, "dfld", "vn", kRefDouble, "DD 85 D"},
    {35, "fld", "[r]", kRefNone, "eax: D9 00"},
    {36, "fld", "ve", kRefPlain, "D9 84 05 D"},
    {37, "fstp", "st", kRefNone, "DD iD8"},
    {38, "fscale", "", kRefNone, "D9 FD"},
    {39, "fstp", "[r]", kRefNone, "eax: D9 18"},
    {40, "fsin", "", kRefNone, "D9 FE"},
    {41, "fsincos", "", kRefNone, "D9 FB"},
    {42, "fsub", "", kRefNone, "DE E9"},
    {43, "fstp", "ve", kRefPlain, "D9 9C 05 D"},
    {44, "fstp", "vn", kRefFloat, "D9 9D D"},
    {45, "dfstp", "vn", kRefDouble, "DD 9D D"},
    {46, "fst", "vn", kRefFloat, "D9 95 D"},
    {47, "f2xm1", "", kRefNone, "D9 F0"},
    {48, "fyl2x", "", kRefNone, "D9 F1"},
    {49, "frndint", "", kRefNone, "D9 FC"},
    {50, "fprem", "", kRefNone, "D9 F8"},
    {51, "fcos", "", kRefNone, "D9 FF"},
    {52, "fptan", "", kRefNone, "D9 F2"},
    {0, "fnstcw", "vn", kRefFloat, "D9 BD D"},
    {53, "fxch", "", kRefNone, "D9 C9"},
    {54, "fmul", "", kRefNone, "DE C9"},
    {55, "fadd", "", kRefNone, "DE C1"},
    {56, "inc", "[r]", kRefNone, "eax: FF 00"},
    {57, "jnz", "l", kRefNone, "0F 85 J"},
    {58, "jz", "l", kRefNone, "0F 84 J"},
    {59, "jg", "l", kRefNone, "0F 8F J"},
    {60, "jng", "l", kRefNone, "0F 8E J"},
    {61, "jl", "l", kRefNone, "0F 8C J"},
    {62, "jnl", "l", kRefNone, "0F 8D J"},
    {63, "jnz", "i", kRefNone, "0F 85 N"},
    {64, "maxps", "xd , xs", kRefNone, "0F 5F rr"},
    {65, "maxps", "xd , v", kRefFloat, "0F 5F d85 D"},
    {66, "minps", "xd , xs", kRefNone, "0F 5D rr"},
    {67, "minps", "xd , v", kRefFloat, "0F 5D d85 D"},
    {68, "movd", "r , xd", kRefNone, "eax: 66 0F 7E dC0"},
    {69, "mov", "[rd] , rs", kRefNone, "eax,ebp: 89 28 | eax,ebx: 89 18 | ebx,eax: 89 03 | ebx,edx: 89 13"},
    {70, "mov", "eax , ebpi", kRefNone, "8B 85 K"},
    {71, "mov", "rd , rs", kRefNone, "eax,ecx: 8B C1 | ebx,eax: 8B D8 | ecx,eax: 8B C8 | ebp,edi: 8B EF"},
    {72, "mov", "r , vn", kRefFloat, "eax: 8B 85 D | ebx: 8B 9D D | ecx: 8B 8D D"},
    {73, "mov", "vn , r", kRefFloat, "eax: 89 85 D | ebx: 89 9D D"},
    {74, "mov", "r , ti", kRefNone, "eax: B8 I | ebx: BB I"},
    {75, "mov", "rd , [rs]", kRefNone, "eax,eax: 8B 00 | ebx,eax: 8B 18 | ecx,eax: 8B 08"},
    {76, "mov", "[r] , ti", kRefNone, "eax: C7 00 I"},
    {77, "minps", "xd , [r]", kRefNone, "eax: 0F 5D d00 | ebx: 0F 5D d03"},
    {78, "movaps", "[r] , xs", kRefNone, "eax: 0F 29 s00 | ebx: 0F 29 s03"},
    {79, "movaps", "xd , [r]", kRefNone, "eax: 0F 28 d00 | ebx: 0F 28 d03"},
    {80, "movaps", "ve , xs", kRefPlain, "0F 29 s84 05 D"},
    {81, "movaps", "xd , ve", kRefPlain, "0F 28 d84 05 D"},
    {82, "movaps", "xd , xs", kRefNone, "0F 28 rr"},
    {83, "movaps", "v , xs", kRefFloat, "0F 29 s85 D"},
    {84, "movaps", "xd , v", kRefFloat, "0F 28 d85 D"},
    {85, "paddd", "xd , v", kRefFloat, "66 0F FE d85 D"},
    {86, "pand", "xd , v", kRefFloat, "66 0F DB d85 D"},
    {87, "pcmpgtd", "xd , xs", kRefNone, "66 0F 66 rr"},
    {88, "pslld", "xd , i", kRefNone, "66 0F 72 pF0 B"},
    {89, "mulps", "xd , xs", kRefNone, "0F 59 rr"},
    {90, "mulps", "xd , v", kRefFloat, "0F 59 d85 D"},
    {91, "or", "rd , rs", kRefNone, "ebx,ecx: 0B D9"},
    {0, "or", "r , i", kRefNone, "eax: 0D K"},
    {92, "orps", "xd , xs", kRefNone, "0F 56 rr"},
    {93, "orps", "xd , v", kRefFloat, "0F 56 d85 D"},
    {94, "push", "r", kRefNone, "eax: 50 | ecx: 51 | ebx: 53 | ebp: 55"},
    {95, "pop", "r", kRefNone, "eax: 58 | ecx: 59 | ebx: 5B | ebp: 5D"},
    {96, "rcpps", "xd , xs", kRefNone, "0F 53 rr"},
    {97, "rdtsc", "", kRefNone, "0F 31"},
    {98, "ret", "", kRefNone, "C3"},
    {99, "shl", "r , i", kRefNone, "eax: C1 E0 B"},
    {100, "shr", "r , i", kRefNone, "eax: C1 E8 B"},
    {101, "sub", "rd , rs", kRefNone, "ecx,eax: 2B C8"},
    {102, "subps", "xd , xs", kRefNone, "0F 5C rr"},
    {103, "sub", "r , ti", kRefNone, "eax: 2D I"},
    {104, "subps", "xd , v", kRefFloat, "0F 5C d85 D"},
    {105, "subpd", "xd , v", kRefDouble, "66 0F 5C d85 D"},
    {106, "sqrtps", "xd , xs", kRefNone, "0F 51 rr"},
    {107, "shufps", "xd , xs , i", kRefNone, "0F C6 rr B"},
};
// clang-format on

const char* const kRegNames[kRegCount] = {"eax", "ebx", "ecx", "edx", "ebp", "edi"};

// The result is the position in kRegNames, not the x86 register number: ebx is 1 here but 3 in an
// instruction. The rows therefore spell out the register bytes in full instead of computing them,
// and captured registers must use this same numbering.
int RegOfName(std::string_view s) {
    for (int i = 0; i < kRegCount; ++i)
        if (s == kRegNames[i])
            return i;
    std::abort(); // the table above is wrong
}

// Splits at runs of blanks without producing empty words, so empty operands give an empty list.
// The views point into the argument, which has to outlive them; here it is always a string literal
// of the table.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ')
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

BYTE HexByte(std::string_view s) {
    // strtoul needs a terminated string and a view has none, hence the copy.
    return BYTE(std::strtoul(std::string(s).c_str(), nullptr, 16));
}

struct OperandWord {
    const char* word;
    AssOperand op;
    const char* spelled;
};
const OperandWord kOperandWords[] = {
    {",", kOpComma, ","},
    {"xd", kOpXmmD, "xmmD"},
    {"xs", kOpXmmS, "xmmS"},
    {"r", kOpReg, "r32"},
    {"rd", kOpRegDst, "r32"},
    {"rs", kOpRegSrc, "r32"},
    {"[r]", kOpMemReg, "[r32]"},
    {"[rd]", kOpMemRegDst, "[r32]"},
    {"[rs]", kOpMemRegSrc, "[r32]"},
    {"v", kOpVar, "var"},
    {"vn", kOpVarLane, "var[n]"},
    {"ve", kOpVarEax, "var[eax]"},
    {"i", kOpInt, "int"},
    {"ti", kOpTableInt, "(table or int)"},
    {"hti", kOpHexTableInt, "(hex or table or int)"},
    {"l", kOpLabel, "label"},
    {"d", kOpDigit, "digit"},
    {"st", kOpStI, "st(i)"},
    {"ebpi", kOpEbpInt, "[ebp+int]"},
    {"eax", kOpLitEax, "eax"},
};

// Parses one row such as "eax,ebx: 03 C3". The part before the colon becomes regKey, destination *
// 8 + source when the form has two registers, here 0 * 8 + 1 = 1; "ebx,eax" gives 8. Indexes run
// from 0 to 5, so two pairs cannot share a key. Without a colon regKey keeps its default, which
// AssSelectRow expects to be negative.
AssRow ParseRow(std::string_view text, bool twoRegs) {
    AssRow row;
    size_t colon = text.find(':');
    std::string_view bytes = text;
    if (colon != std::string_view::npos) {
        // Only the outer blanks go: a blank next to the comma would stay in the name and make
        // RegOfName abort.
        std::string_view regs = Trim(text.substr(0, colon));
        bytes = text.substr(colon + 1);
        size_t comma = regs.find(',');
        if (twoRegs)
            row.regKey = RegOfName(regs.substr(0, comma)) * 8 + RegOfName(regs.substr(comma + 1));
        else
            row.regKey = RegOfName(regs);
    }
    for (std::string_view w : Words(bytes)) {
        AssStep step{kEmitByte, 0};
        int width = 1;
        // Whole words are compared, so the letter D is a placeholder while DB, DD or D9 fall
        // through to the plain hex bytes.
        if (w == "rr") {
            step = {kEmitDstSrc, 0xC0};
        } else if (w == "G") {
            step.kind = kEmitDigitByte;
        } else if (w == "B") {
            step.kind = kEmitIntByte;
        } else if (w == "D") {
            step.kind = kEmitDisp;
            width = 4;
            // size still counts only the bytes before this word, so it is the offset of the
            // placeholder: "0F 58 d85 D" gives dispAt 3 and a total size of 7.
            row.dispAt = row.size;
        } else if (w == "I" || w == "H") {
            step.kind = w == "I" ? kEmitImmTable : kEmitImmHex;
            width = 4;
            row.immAt = row.size;
        } else if (w == "K") {
            step.kind = kEmitImmInt;
            width = 4;
        } else if (w == "J") {
            step.kind = kEmitRelLabel;
            width = 4;
        } else if (w == "N") {
            step.kind = kEmitRelInt;
            width = 4;
        } else if (w.size() == 3) {
            // The prefix letter selects which capture is added, and the two hex digits after it
            // are the base byte.
            switch (w[0]) {
            case 'd':
                step.kind = kEmitDst8;
                break;
            case 's':
                step.kind = kEmitSrc8;
                break;
            case 'p':
                step.kind = kEmitDst1;
                break;
            case 'i':
                step.kind = kEmitDigit1;
                break;
            default:
                std::abort();
            }
            step.byte = HexByte(w.substr(1));
        } else {
            step.byte = HexByte(w);
        }
        row.steps.push_back(step);
        // Must match the number of bytes AssEncode writes for this step: 4 for displacements,
        // immediates and jump distances, 1 for the rest.
        row.size += width;
    }
    return row;
}

std::vector<AssForm> BuildForms() {
    std::vector<AssForm> forms;
    for (const FormLine& line : kFormLines) {
        AssForm f;
        f.number = line.number;
        f.mnemonic = line.mnemonic;
        f.ref = line.ref;
        f.sizeOnly = line.sizeOnly;
        std::string spelled = line.mnemonic;
        bool first = true;
        for (std::string_view w : Words(line.operands)) {
            const OperandWord* found = nullptr;
            for (const OperandWord& ow : kOperandWords)
                if (w == ow.word)
                    found = &ow;
            // A word missing from kOperandWords is an error in the table and ends the program on
            // first use.
            if (!found)
                std::abort();
            f.operands.push_back(found->op);
            // Has to be settled before the rows are parsed below, because it decides whether their
            // register part is read as a pair or as a single name.
            if (found->op == kOpRegDst || found->op == kOpMemRegDst)
                f.twoRegs = true;
            if (found->op == kOpVarLane)
                f.lane = true;
            // Commas attach without a blank, so "xd , xs" after addps is spelled "addps xmmD,
            // xmmS".
            if (found->op == kOpComma) {
                spelled += ",";
            } else {
                spelled += first ? " " : " ";
                spelled += found->spelled;
            }
            first = false;
        }
        f.spelling = spelled;
        std::string_view rows = line.rows;
        size_t start = 0;
        for (;;) {
            size_t bar = rows.find('|', start);
            // For the last row bar is npos; bar - start is then still larger than what is left,
            // and substr cuts it to the end of the text.
            f.rows.push_back(ParseRow(rows.substr(start, bar - start), f.twoRegs));
            if (bar == std::string_view::npos)
                break;
            start = bar + 1;
        }
        forms.push_back(std::move(f));
    }
    return forms;
}

} // namespace

const char* AssRegName(int reg) {
    return reg >= 0 && reg < kRegCount ? kRegNames[reg] : "";
}

// Built once, on the first call, with thread-safe initialisation, and not changed afterwards.
// References to forms and pointers to rows therefore stay valid, and the indexes used by the
// passes follow the order of the table.
const std::vector<AssForm>& AssForms() {
    static const std::vector<AssForm> forms = BuildForms();
    return forms;
}

// Returns null when the form exists but not for these registers. "sub" with two registers has only
// the row ecx,eax with key 2 * 8 + 0 = 16, so "sub eax, ecx" with key 2 finds nothing and the size
// pass refuses the statement.
const AssRow* AssSelectRow(const AssForm& form, const AssCaptures& caps) {
    // Having a single row is not enough: "fstp [r]" has one too, but it is tied to eax, and
    // without the key test its bytes would also be used for other registers.
    if (form.rows.size() == 1 && form.rows[0].regKey < 0)
        return &form.rows[0];
    int key = form.twoRegs ? caps.regDst * 8 + caps.regSrc : caps.reg;
    // A negative index names no register, so the pair is refused rather than searched for with a
    // meaningless key.
    if (form.twoRegs && (caps.regDst < 0 || caps.regSrc < 0))
        return nullptr;
    for (const AssRow& row : form.rows)
        if (row.regKey == key)
            return &row;
    return nullptr;
}

// Only a table operand is limited here: the imm32 that stands for it begins at position + immAt,
// and this offset may not exceed kAssMaxPosition. Plain numbers pass at any position. The wide
// type keeps the sum from overflowing when position is near INT_MAX.
bool AssRowFits(const AssRow& row, const AssCaptures& caps, long long position) {
    if (row.immAt >= 0 && caps.tableKind != 0 && position + row.immAt > kAssMaxPosition)
        return false;
    return true;
}

DWORD AssImmediate(AssEmit kind, const AssCaptures& caps) {
    // The hex value counts only for the step that can take hex, so isHex has no effect on the
    // other immediates. A negative int becomes its two's complement: -1 is written as FF FF FF FF.
    if (kind == kEmitImmHex && caps.isHex)
        return caps.hexValue;
    return DWORD(caps.intValue);
}

// Expects the keyword in capitals, since strcmp distinguishes case, and k must not be null. An
// unlisted word gives 0, which no listed keyword uses.
WORD AssInputType(const char* k) {
    if (!std::strcmp(k, "POLYIN"))
        return 5;
    if (!std::strcmp(k, "MONOIN"))
        return 6;
    if (!std::strcmp(k, "POLYBOOLIN"))
        return 25;
    if (!std::strcmp(k, "MEMIN"))
        return 35;
    if (!std::strcmp(k, "STREAMIN"))
        return 39;
    if (!std::strcmp(k, "STREAMBOOLIN"))
        return 44;
    return 0;
}

// Matching input and output kinds share a number, POLYIN and POLYOUT both 5 for instance, so the
// two lists have to be changed together. MEMIN has no counterpart here.
WORD AssOutputType(const char* k) {
    if (!std::strcmp(k, "POLYOUT"))
        return 5;
    if (!std::strcmp(k, "MONOOUT"))
        return 6;
    if (!std::strcmp(k, "POLYBOOLOUT"))
        return 25;
    if (!std::strcmp(k, "STREAMBOOLOUT"))
        return 44;
    if (!std::strcmp(k, "STREAMOUT"))
        return 39;
    return 0;
}

// Writes exactly row.size bytes from out on and checks no capacity, so the caller must have made
// sure of the room. rel32 is used by label jumps only and must already be the finished distance.
void AssEncode(const AssRow& row, const AssCaptures& caps, int rel32, BYTE* out) {
    // Writes the low byte first, as x86 expects, and moves out forward through the reference:
    // 0x12345678 becomes 78 56 34 12.
    auto put32 = [&out](DWORD v) {
        out[0] = BYTE(v);
        out[1] = BYTE(v >> 8);
        out[2] = BYTE(v >> 16);
        out[3] = BYTE(v >> 24);
        out += 4;
    };
    for (const AssStep& s : row.steps) {
        switch (s.kind) {
        case kEmitByte:
            *out++ = s.byte;
            break;
        // Puts the register into bits 3 to 5 of the ModRM byte: base 85 with xmm1 gives 8D. This
        // relies on register numbers from 0 to 7.
        case kEmitDst8:
            *out++ = BYTE(s.byte + 8 * caps.xmmDst);
            break;
        case kEmitSrc8:
            *out++ = BYTE(s.byte + 8 * caps.xmmSrc);
            break;
        // Both registers go into one byte: "addps xmm1, xmm2" gives C0 + 8 + 2 = CA, so the
        // statement becomes 0F 58 CA.
        case kEmitDstSrc:
            *out++ = BYTE(s.byte + 8 * caps.xmmDst + caps.xmmSrc);
            break;
        // The register sits in the low bits here: "pslld xmm1, 4" gives F0 + 1 = F1, followed by
        // 04.
        case kEmitDst1:
            *out++ = BYTE(s.byte + caps.xmmDst);
            break;
        case kEmitDigit1:
            *out++ = BYTE(s.byte + caps.digit);
            break;
        case kEmitDigitByte:
            *out++ = caps.digit;
            break;
        // Keeps the low eight bits only, so 260 is written as 04.
        case kEmitIntByte:
            *out++ = BYTE(caps.intValue);
            break;
        // Four zero bytes hold the place of the variable's displacement; row.dispAt tells where
        // they are.
        case kEmitDisp:
            put32(0);
            break;
        case kEmitImmTable:
        case kEmitImmHex:
        case kEmitImmInt:
            put32(AssImmediate(s.kind, caps));
            break;
        case kEmitRelLabel:
            put32(DWORD(rel32));
            break;
        // The number in the text is itself the distance and goes out unchanged: "jnz 5;" ends in
        // 05 00 00 00.
        case kEmitRelInt:
            put32(DWORD(caps.intValue));
            break;
        }
    }
}
