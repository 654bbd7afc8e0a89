// Span lists of the stream assembly colouring pass: positions, colours and order, the spans of
// abandoned alternatives included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asm/ass_formats.h"
#include "asm/ass_forms.h"
#include "asm/code_var.h"
#include "asm/stream_asm.h"

namespace {

char ColourLetter(DWORD c) {
    switch (c) {
    case 0xFF00FF:
        return 'K'; // magenta: mnemonics and keywords
    case 0xFF0000:
        return 'R'; // blue: registers, label definitions, known labels
    case 0x008000:
        return 'N'; // green: names
    case 0x000000:
        return 'P'; // black: punctuation, stage statements
    case 0x008080:
        return 'C'; // olive: reals, digits, tables
    case 0x000080:
        return 'D'; // maroon: integers
    case 0x0000FF:
        return 'X'; // red: unknown labels
    }
    return '?';
}

// "start-end:c" per span in list order; checks every span stays inside the text.
std::string Spans(const std::string& text, CStringArray* labels = nullptr) {
    CObArray formats;
    CWordArray offsets;
    ParseAsmDeclarations(CString(text.c_str()), &formats, labels, &offsets);
    std::string s;
    for (CObject* o : formats) {
        auto* f = static_cast<CFormat*>(o);
        EXPECT_TRUE(f->m_nStart >= 0 && f->m_nStart < f->m_nEnd && f->m_nEnd <= int(text.size()))
            << text << ": " << f->m_nStart << "-" << f->m_nEnd;
        EXPECT_EQ(f->m_cf.dwMask, DWORD(CFM_COLOR));
        if (!s.empty())
            s += ' ';
        s += std::to_string(f->m_nStart) + "-" + std::to_string(f->m_nEnd) + ":" + ColourLetter(f->m_cf.crTextColor);
        delete f;
    }
    return s;
}

struct SpanCase {
    const char* text;
    const char* spans;
};

TEST(AsmColouring, SpanLists) {
    const SpanCase cases[] = {
        {"", ""},
        {" // only a comment\n", ""},
        {"streamin in0;", "0-8:K 9-12:N 12-13:P"},
        {"monoout level;", "0-7:K 8-13:N 13-14:P"},
        // The array form matches "float" and the name, then fails at the missing "[".
        {"float gain=0.5;", "0-5:K 6-10:N 0-5:K 6-10:N 10-11:P 11-14:C 14-15:P"},
        // "rand" has no span of its own.
        {"float buf[16]=rand(-1,1);",
         "0-5:K 6-9:N 9-10:P 10-12:D 12-13:P 13-14:P 18-19:P 19-21:C 21-22:P 22-23:C 23-24:P 24-25:P"},
        // The "rand" initialiser fails after its "=": two spans over "=".
        {"float buf[16]=0.5;", "0-5:K 6-9:N 9-10:P 10-12:D 12-13:P 13-14:P 13-14:P 14-17:C 17-18:P"},
        {"float buf[4];", "0-5:K 6-9:N 9-10:P 10-11:D 11-12:P 12-13:P"},
        {"int idx=sine;", "0-3:K 4-7:N 7-8:P 8-12:C 12-13:P"},
        {"int idx=3;", "0-3:K 4-7:N 7-8:P 8-9:D 9-10:P"},
        // The whole stage statement is black after its own tokens; "stage" has no span.
        {"stage 2;", "6-7:D 7-8:P 0-8:P"},
        // Label definitions: the colon, then the whole definition blue.
        {"loop:", "4-5:P 0-5:R"},
        {":", "0-1:P 0-1:R"},
        {"1st:", "3-4:P 0-4:R"},
        {"lo op :", "6-7:P 0-7:R"},
        // Forms 11 and 12 colour "cmp" before form 13 matches.
        {"cmpps xmm0,xmm1,2;", "0-3:K 0-3:K 0-5:K 6-10:R 10-11:P 11-15:R 15-16:P 16-17:C 17-18:P"},
        // Form 40 colours "fsin" and fails at "c".
        {"fsincos;", "0-4:K 0-7:K 7-8:P"},
        // "esi" is no register here: eight attempts at "mov", one name, then nothing more.
        {"mov esi,eax;\nret;", "0-3:K 0-3:K 0-3:K 0-3:K 0-3:K 4-7:N 0-3:K 0-3:K 0-3:K"},
        // The underscore ends the name and the pass.
        {"streamin in_0;\nret;", "0-8:K 9-11:N"},
        // A missing semicolon joins the next line's words to the name.
        {"streamin in0\nstreamout out0;", "0-8:K 9-27:N 27-28:P"},
        {"streamin in0", "0-8:K 9-12:N"},
        {"andnps xmm0,xmm1;", "0-6:K 7-11:R 11-12:P 12-16:R 16-17:P"},
        {"MOVAPS xmm0,xmm1;", ""},
        // Separators between tokens get no spans; a statement may span lines.
        {"/* c */ add eax , // x\n 5 ;", "8-11:K 12-15:R 16-17:P 8-11:K 12-15:R 16-17:P 24-25:D 26-27:P"},
        // Fixed operands "eax" and "ebp" are blue; "+" and "st" have no span.
        {"mov eax,[ebp+8];", "0-3:K 0-3:K 4-7:R 7-8:P 8-9:P 9-12:R 13-14:D 14-15:P 15-16:P"},
        {"fld st(1);", "0-3:K 6-7:P 7-8:C 8-9:P 9-10:P"},
        {"fld in0[eax];", "0-3:K 0-3:K 4-7:N 7-8:P 8-11:R 11-12:P 12-13:P"},
        {"fstp v[3];", "0-4:K 0-4:K 0-4:K 5-6:N 6-7:P 0-4:K 5-6:N 6-7:P 7-8:C 8-9:P 9-10:P"},
        {"and eax,0x1F;", "0-3:K 4-7:R 7-8:P 8-12:D 12-13:P"},
        // "and" takes a hex or an int, no table.
        {"and eax,sine;", "0-3:K 4-7:R 7-8:P"},
        // An int out of the signed 32-bit range does not match.
        {"cmp eax,2147483648;", "0-3:K 4-7:R 7-8:P 0-3:K 4-7:R 7-8:P"},
        // A jump to a number after the label form has failed.
        {"jnz 12;", "0-3:K 0-3:K 4-6:D 6-7:P"},
        {"ret;rdtsc;", "0-3:K 3-4:P 4-9:K 9-10:P"},
        // A separator after "xmm" or "0x" ends the text as it does for the assembler, after the
        // spans of the statement's attempts (here "xmm 0" read as a name by form 77).
        {"movaps xmm 0,xmm1;\nret;",
         "0-3:K 0-3:K 0-3:K 0-3:K 0-3:K 3-12:N 0-3:K 0-3:K 0-3:K 0-6:K 0-6:K 0-6:K 7-12:N 0-6:K 0-6:K 0-6:K "
         "0-6:K 7-12:N 12-13:P 13-17:R 17-18:P"},
        {"and eax,0x 1F;\nret;", "0-3:K 4-7:R 7-8:P 8-9:D"},
    };
    for (const SpanCase& c : cases)
        EXPECT_EQ(Spans(c.text), c.spans) << c.text;
}

// A statement of the form with every operand spelled out.
std::string Sample(const AssForm& f) {
    std::string s = f.mnemonic;
    s += ' ';
    for (AssOperand op : f.operands) {
        switch (op) {
        case kOpComma:
            s += ',';
            break;
        case kOpXmmD:
            s += "xmm1";
            break;
        case kOpXmmS:
            s += "xmm2";
            break;
        case kOpReg:
        case kOpRegDst:
            s += "eax";
            break;
        case kOpRegSrc:
            s += "ebx";
            break;
        case kOpMemReg:
        case kOpMemRegDst:
        case kOpMemRegSrc:
            s += "[eax]";
            break;
        case kOpVar:
            s += "v";
            break;
        case kOpVarLane:
            s += "v[1]";
            break;
        case kOpVarEax:
            s += "v[eax]";
            break;
        case kOpInt:
        case kOpTableInt:
        case kOpHexTableInt:
            s += "3";
            break;
        case kOpLabel:
            s += "top";
            break;
        case kOpDigit:
            s += "2";
            break;
        case kOpStI:
            s += "st(1)";
            break;
        case kOpEbpInt:
            s += "[ebp+4]";
            break;
        case kOpLitEax:
            s += "eax";
            break;
        }
    }
    return s + ";";
}

TEST(AsmColouring, AcceptsTheLanguagesFormsButNineAndTheAddedOnes) {
    // Not coloured: addpd, the four double conversions, dfld, dfstp, pcmpgtd, subpd, and the
    // added fnstcw and "or" r32, int. The added "fldcw v[1];" passes as "fld" and the name "cw v".
    const std::vector<int> refused = {3, 20, 21, 22, 23, 34, 45, 87, 105};
    int accepted = 0;
    for (const AssForm& f : AssForms()) {
        const std::string statement = Sample(f);
        const std::string mnemonic = f.mnemonic;
        const bool want = f.number == 0 ? mnemonic != "fnstcw" && mnemonic != "or"
                                        : std::find(refused.begin(), refused.end(), f.number) == refused.end();
        // The pass reaches the "ret;" after the statement only when the statement was accepted.
        const std::string spans = Spans(statement + "ret;");
        const std::string ret = std::to_string(statement.size()) + "-" + std::to_string(statement.size() + 3) +
                                ":K " + std::to_string(statement.size() + 3) + "-" +
                                std::to_string(statement.size() + 4) + ":P";
        const bool got = spans.size() >= ret.size() && spans.compare(spans.size() - ret.size(), ret.size(), ret) == 0;
        EXPECT_EQ(got, want) << statement << " -> " << spans;
        accepted += got && f.number != 0;
    }
    EXPECT_EQ(accepted, 98);
}

TEST(AsmColouring, LabelReferencesByTheLabelList) {
    struct LabelCase {
        std::vector<const char*> labels; // empty: no list at all
        const char* spans;
    };
    const LabelCase cases[] = {
        {{"start", "loop"}, "0-3:K 4-8:R 8-9:P"},
        {{" loop\t"}, "0-3:K 4-8:R 8-9:P"},
        {{"Loop"}, "0-3:K 4-8:X 8-9:P"},
        {{"loo"}, "0-3:K 4-8:X 8-9:P"},
        {{}, "0-3:K 4-8:X 8-9:P"},
    };
    for (const LabelCase& c : cases) {
        CStringArray labels;
        for (const char* l : c.labels)
            labels.Add(CString(l));
        EXPECT_EQ(Spans("jnz loop;", c.labels.empty() ? nullptr : &labels), c.spans) << c.spans;
    }
}

TEST(AsmColouring, LabelDefinedFurtherDownIsKnown) {
    const std::string text = "jnz loop;\njz done;\nloop:\nret;";
    int sizes[4] = {};
    CStringArray labels;
    CWordArray positions;
    MeasureCode(CString(text.c_str()), sizes[0], sizes[1], sizes[2], sizes[3], labels, positions);
    ASSERT_EQ(labels.GetSize(), 1);
    // "done" is not defined: red.
    EXPECT_EQ(Spans(text, &labels), "0-3:K 4-8:R 8-9:P 10-12:K 13-17:X 17-18:P 23-24:P 19-24:R 25-28:K 28-29:P");
}

TEST(AsmColouring, OutsideAPass) {
    // No label list outside a pass, and no span list: nothing happens.
    EXPECT_FALSE(CAssFormats::IsKnownLabel(CString("loop")));
    ParseAsmDeclarations(CString("ret;"), nullptr, nullptr, nullptr);
    EXPECT_EQ(Spans("ret;"), "0-3:K 3-4:P");
}

TEST(AsmColouring, EveryPrefixOfAProgramStaysInside) {
    // Cut anywhere, also inside tokens and comments: Spans checks each span's bounds.
    const std::string program =
        "streamin in0; streamout out0; float buf[4]=rand(-1,1.5e2); int k=triangle;\n"
        "stage 2; /* block */ movaps xmm0,in0; mulps xmm0,buf; // line\n"
        "loop: mov eax,[ebp+16]; and eax,0xFFFF; jnz loop; fld st(2); movaps out0,xmm0;";
    for (size_t n = 0; n <= program.size(); ++n)
        Spans(program.substr(0, n));
    const std::string full = Spans(program);
    EXPECT_NE(full.find(":X"), std::string::npos); // no label list: "loop" is red
    EXPECT_EQ(full.substr(full.rfind(' ') + 1), std::to_string(program.size() - 1) + "-" +
                                                     std::to_string(program.size()) + ":P");
}

} // namespace
