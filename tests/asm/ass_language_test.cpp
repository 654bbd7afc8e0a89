// Spelling, separators, ordered alternatives and refusals of the stream assembly language, as
// both passes see them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ass_test_util.h"

using asstest::AssembleText;

namespace {

std::string Z(const std::string& s) {
    std::string out = s;
    for (size_t p; (p = out.find('Z')) != std::string::npos;)
        out.replace(p, 1, "00 00 00 00");
    return out;
}

struct LangCase {
    const char* text;
    const char* stage1; // bytes of buffer 1 ("Z" a zero placeholder)
    const char* vars;   // variables and uses, "" for none
};

const LangCase kLanguage[] = {
    // Separators anywhere between tokens, or none.
    {"movaps xmm0 , in0 ;", "0F 28 85 Z", "in0/1@1.3.0"},
    {"movapsxmm0,in0;", "0F 28 85 Z", "in0/1@1.3.0"},
    {"movaps/*a*/xmm0//b\r\n,\tin0/*c*/;", "0F 28 85 Z", "in0/1@1.3.0"},
    {"fld st ( 1 );", "D9 C1", ""},
    {"fld in0 [ 2 ] ;", "D9 85 Z", "in0/1@1.2.2"},
    // "stage2;" is "stage 2;".
    {"stage1;ret;stage2;fld1;", "D9 E8", ""},
    // Upper case ends assembly.
    {"ret;MOVAPS xmm0,in0;ret;", "C3", ""},
    // Register forms before name forms; paddd has no register form.
    {"addps xmm0,xmm1;", "0F 58 C1", ""},
    {"addps xmm0,xmm8;", "0F 58 85 Z", "xmm8/1@1.3.0"},
    {"paddd xmm0,xmm1;", "66 0F FE 85 Z", "xmm1/1@1.4.0"},
    // Table words versus names.
    {"mov eax,sine[0];", "8B 85 Z", "sine/1@1.2.0"},
    {"mov eax,sinewave[3];", "8B 85 Z", "sinewave/1@1.2.3"},
    // Label or int after jnz.
    {"jnz end;end:", "0F 85 00 00 00 00", ""},
    {"jnz -6;", "0F 85 FA FF FF FF", ""},
    // [ebp+int] is an operand of eax only.
    {"mov eax,[ebp+4176];", "8B 85 50 10 00 00", ""},
    {"ret;mov ebx,[ebp+8];ret;", "C3", ""},
    // Hex only in the and-form.
    {"and eax,0xff;", "25 FF 00 00 00", ""},
    {"ret;mov eax,0x1F;ret;", "C3", ""},
    {"ret;and eax,0x100000000;ret;", "C3", ""},
    // Names are read character by character, blanks included.
    {"mov in 0[1],eax;", "89 85 Z", "in 0/1@1.2.1"},
    {"movaps x[0],eax;", "89 85 Z", "aps x/1@1.2.0"},
    {"fstp out 1 [3];fld out 1[0];", "D9 9D Z D9 85 Z", "out 1/1@1.2.3@1.8.0"},
    // Label definitions: empty, starting with a digit, with blanks.
    {":ret;", "C3", ""},
    {"1a:ret;", "C3", ""},
    {"to p:jnz to p;", "0F 85 FA FF FF FF", ""},
    // Out-of-range numbers end assembly.
    {"ret;shl eax,4294967296;ret;", "C3", ""},
    {"ret;cmp eax,-2147483649;ret;", "C3", ""},
    {"cmp eax,-2147483648;", "3D 00 00 00 80", ""},
    {"cmp eax,+7;", "3D 07 00 00 00", ""},
    // Empty texts and texts of separators only.
    {"", "", ""},
    {" \t\r\n// only a comment", "", ""},
    {"/* a */ /* b */", "", ""},
    // Comments: to the end of the line or text; an unterminated block stops the text.
    {"ret;//x\nret;// y", "C3 C3", ""},
    {"ret;/* x ret;", "C3", ""},
    {"ret;/* x */ret;", "C3 C3", ""},
    // Line breaks carry no meaning.
    {"fld1;fadd\n;\nret\n;", "D9 E8 DE C1 C3", ""},
    // A missing ";" ends the text.
    {"ret;fld1 fld1;ret;", "C3", ""},
    // Uses go to the first variable of a name, also when it was created by a use.
    {"mulps xmm0,gain;float gain=0.5;mulps xmm1,gain;", "0F 59 85 Z 0F 59 8D Z",
     "gain/1@1.3.0@1.10.0 gain/1"},
    {"float gain=0.5;mulps xmm0,gain;", "0F 59 85 Z", "gain/1@1.3.0"},
    // "fldcw" is its own form, not fld of a name "cw x".
    {"fldcw x[1];fnstcw x[2];", "D9 AD Z D9 BD Z", "x/1@1.2.1@1.8.2"},
};

TEST(AssLanguage, EdgeCases) {
    for (const LangCase& c : kLanguage) {
        SCOPED_TRACE(c.text);
        auto a = AssembleText(c.text);
        EXPECT_EQ(a.Bytes(1), Z(c.stage1));
        EXPECT_EQ(a.Vars(), c.vars);
        EXPECT_EQ(a.sizes[1], a.code->GetStageLength(1));
    }
}

TEST(AssLanguage, LabelsOfTheSizePass) {
    auto a = AssembleText("1a: :ret; top :fld1; stage 0; init: fld1; stage 2; end:");
    ASSERT_EQ(a.names.GetSize(), 5);
    const char* names[] = {"1a", "", "top ", "init", "end"};
    const int positions[] = {0, 0, 1, 0, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.names[i], names[i]);
        EXPECT_EQ(a.positions[i], positions[i]);
    }
}

TEST(AssLanguage, WhitespaceOnlySkippingStopsAtComments) {
    auto a = AssembleText("ret; // c\nret;", 0, 0);
    EXPECT_EQ(a.Bytes(1), "C3");
    auto b = AssembleText("ret;\t\n ret ;", 0, 0);
    EXPECT_EQ(b.Bytes(1), "C3 C3");
}

TEST(AssLanguage, StageSwitchesPickBuffersAndContinue) {
    auto a = AssembleText("movaps xmm0, in0; stage 0; fld1; stage 2; ret;");
    EXPECT_EQ(a.sizes[0], 2);
    EXPECT_EQ(a.sizes[1], 8);
    EXPECT_EQ(a.Bytes(1), Z("0F 28 85 Z C3"));
    EXPECT_EQ(a.Bytes(0), "D9 E8");

    auto b = AssembleText("stage 1; ret; stage 2; fld1; stage 1; fld1; stage 3; fsin; stage 0; fld v[1];");
    EXPECT_EQ(b.Bytes(2), "C3 D9 E8");
    EXPECT_EQ(b.Bytes(1), "D9 E8");
    EXPECT_EQ(b.Bytes(3), "D9 FE");
    EXPECT_EQ(b.Bytes(0), Z("D9 85 Z"));
    EXPECT_EQ(b.Vars(), "v/1@0.2.1");
    const int sizes[] = {6, 2, 3, 2};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(b.sizes[s], sizes[s]);

    // Table uses carry their buffer; stage-0 ones go to the init list.
    auto c = AssembleText("stage 1; fld1; add eax,sine; stage 0; mov ebx,triangle;");
    EXPECT_EQ(c.Tables(), "1@3/2 init:3@1");
}

TEST(AssLanguage, JumpToALabelAtPosition10From30) {
    auto a = AssembleText(
        "movaps xmm0,in0; addps xmm0,xmm7; top: movaps xmm1,in1; movaps xmm2,in2; addps xmm1,xmm2;"
        " addps xmm1,xmm2; jnz top;");
    ASSERT_EQ(a.code->GetStageLength(1), 36);
    EXPECT_EQ(a.positions[0], 10);
    EXPECT_EQ(asstest::Hex(a.code->GetStage(1) + 30, 6), "0F 85 E6 FF FF FF");
}

TEST(AssLanguage, AddAndCountByRegister) {
    auto a = AssembleText("add eax, 5; add ebx, 5; and eax, 5; and  \t eax,5; and/**/eax,5; and ecx, 5;");
    EXPECT_EQ(a.sizes[1], 5 + 6 + 5 + 5 + 5 + 6);
    EXPECT_EQ(a.code->GetStageLength(1), a.sizes[1]);
}

// Statements that both passes refuse alike: nothing written, nothing counted, nothing recorded,
// and the text ends there, reported as unaccepted at the statement by both.
const char* const kRefused[] = {
    "add ecx,ebx;",
    "add ecx,5;",
    "add ebx,v[0];",
    "and edx,5;",
    "and edi,sine;",
    "call ebx;",
    "cmp ebx,5;",
    "cmp ecx,eax;",
    "fild [ebx];",
    "fld [ecx];",
    "fstp [ebx];",
    "inc [ebx];",
    "movd ebx,xmm0;",
    "mov [ecx],eax;",
    "mov [eax],ecx;",
    "mov edx,eax;",
    "mov eax,ebp;",
    "mov edx,v[0];",
    "mov v[0],ecx;",
    "mov ecx,5;",
    "mov edx,sine;",
    "mov edx,[eax];",
    "mov eax,[ebx];",
    "mov [ebx],5;",
    "minps xmm0,[ecx];",
    "movaps [edx],xmm0;",
    "movaps xmm0,[edi];",
    "or eax,ebx;",
    "or ebx,5;",
    "or ecx,5;",
    "push edx;",
    "pop edi;",
    "shl ebx,1;",
    "shr ecx,1;",
    "sub eax,ecx;",
    "sub ebx,5;",
    "sub ebx,sine;",
    // stage numbers outside 0 to 3
    "stage 4;",
    "stage -1;",
    "stage 2147483647;",
    // blanks between "xmm" or "0x" and the digit
    "addps xmm0,xmm 1;",
    "movaps xmm 0,in0;",
    "mulps xmm0,xmm/**/1;",
    "and eax,0x 1F;",
    "and ecx,0x/*c*/1F;",
    "cmpps xmm0, xmm 1, 2;",
};

TEST(AssLanguage, RefusedAlikeByBothPasses) {
    for (const char* bad : kRefused) {
        SCOPED_TRACE(bad);
        auto a = AssembleText(std::string("fld1;") + bad + "fld1;stage 0;fld1;");
        EXPECT_EQ(a.status, AssStatus::Unaccepted);
        EXPECT_EQ(a.stop, 5);
        EXPECT_EQ(a.measureStatus, AssStatus::Unaccepted);
        EXPECT_EQ(a.measureStop, 5);
        EXPECT_EQ(a.Bytes(1), "D9 E8");
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(a.sizes[s], a.code->GetStageLength(s)) << "stage " << s;
        EXPECT_EQ(a.Vars(), "");
        EXPECT_EQ(a.Tables(), "");
    }
}

TEST(AssLanguage, AJumpToAMissingLabelEndsOnlyTheCodePass) {
    // The size pass counts on past the jump but reports the stop where the code pass makes it.
    auto a = AssembleText("ret;jnz nowhere;ret;");
    EXPECT_EQ(a.Bytes(1), "C3");
    EXPECT_EQ(a.sizes[1], 8);
    EXPECT_EQ(a.status, AssStatus::Unaccepted);
    EXPECT_EQ(a.stop, 4);
    EXPECT_EQ(a.measureStatus, AssStatus::Unaccepted);
    EXPECT_EQ(a.measureStop, 4);
    // A label name keeps a blank that stands before ":", so "top" names no label here.
    auto b = AssembleText("ret;top :jz top;");
    EXPECT_EQ(b.Bytes(1), "C3");
    EXPECT_EQ(b.sizes[1], 7);
    EXPECT_EQ(b.status, AssStatus::Unaccepted);
    EXPECT_EQ(b.stop, 9);
    EXPECT_EQ(b.measureStop, 9);
    // Without a label table every label jump is refused.
    CCode code(nullptr, 0, 16, 0, 0);
    int stop = -1;
    EXPECT_EQ(AssembleCode("ret;top:jnz top;ret;", &code, nullptr, nullptr, 1, &stop), AssStatus::Unaccepted);
    EXPECT_EQ(stop, 8);
    EXPECT_EQ(code.GetStageLength(1), 1);
}

TEST(AssLanguage, PositionsPast65535AreRefused) {
    std::string rets;
    for (int i = 0; i < 65535; ++i)
        rets += "ret;";
    // A label at 65535 fits, one at 65536 does not.
    auto a = AssembleText(rets + "a:ret;b:ret;");
    EXPECT_EQ(a.sizes[1], 65536);
    EXPECT_EQ(a.code->GetStageLength(1), 65536);
    ASSERT_EQ(a.names.GetSize(), 1);
    EXPECT_EQ(a.positions[0], 65535);

    // A table address at 65535 fits, one at 65536 does not; numbers there are fine.
    std::string text = rets.substr(4) + "add eax,sine;add eax,7;add eax,sine;ret;";
    auto b = AssembleText(text);
    EXPECT_EQ(b.sizes[1], 65534 + 10);
    EXPECT_EQ(b.code->GetStageLength(1), 65534 + 10);
    EXPECT_EQ(b.Tables(), "1@65535/1");
}

TEST(AssLanguage, OverflowWritesNothingPastTheBuffer) {
    asstest::EnsureWaveTables();
    const char* text = "movaps xmm0,in0;ret;";
    for (int cap : {8, 7, 6, 0}) {
        SCOPED_TRACE(cap);
        CCode code(nullptr, 0, cap, 0, 0);
        std::memset(code.GetStage(1), 0xCC, size_t(cap) + 1);
        AssStatus st = AssembleCode(text, &code, nullptr, nullptr, 1);
        int expectLength = cap >= 8 ? 8 : cap >= 7 ? 7 : 0;
        EXPECT_EQ(st, cap >= 8 ? AssStatus::Ok : AssStatus::Overflow);
        EXPECT_EQ(code.GetStageLength(1), expectLength);
        for (int i = expectLength; i <= cap; ++i)
            EXPECT_EQ(code.GetStage(1)[i], 0xCC) << i;
        // A use is only recorded where its placeholder was written.
        EXPECT_EQ(code.GetVarCount(), cap >= 7 ? 1 : 0);
    }
    // A stage without room, and later statements are not taken either.
    CCode code(nullptr, 0, 16, 0, 0);
    int stop = -1;
    EXPECT_EQ(AssembleCode("ret; stage 0; fld1; stage 2; ret;", &code, nullptr, nullptr, 1, &stop),
              AssStatus::Overflow);
    EXPECT_EQ(stop, 14);
    EXPECT_EQ(code.GetStageLength(1), 1);
    EXPECT_EQ(code.GetStageLength(0), 0);
}

} // namespace
