/*
 * Checks the readable forms of machine code: disassembled instructions and listings, hex dumps,
 * and the dump and C++ export of a code object. DisassembleInstruction moves its position past a
 * form it knows; otherwise it returns empty text and leaves the position alone. DisassembleCode
 * strings such results together until one is empty, the count is used up or 400 instructions are
 * listed. Inputs come from hand-written bytes, from the two assemblers, or from SampleCode, which
 * feeds the dump and export tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/ass_forms.h"
#include "asm/code.h"
#include "asm/disasm.h"
#include "asm/snippet_asm.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"

namespace {

// Reads hex numbers separated by spaces; strtoul reports through end where each one stops. The
// text must hold nothing else, because at any other character strtoul does not advance and the
// loop would not end.
std::vector<BYTE> Bytes(const char* hex) {
    std::vector<BYTE> out;
    for (const char* p = hex; *p;) {
        char* end = nullptr;
        out.push_back(BYTE(std::strtoul(p, &end, 16)));
        p = end;
        while (*p == ' ')
            ++p;
    }
    return out;
}

// The bytes at the very end of a heap block of exactly their size, so a read past the count
// is a read past the block.
std::unique_ptr<BYTE[]> Exact(const std::vector<BYTE>& b) {
    // An empty input still gets one byte, so there is a block to point to. The copy is skipped
    // then, because data() of an empty vector may be null.
    auto p = std::make_unique<BYTE[]>(b.size() ? b.size() : 1);
    if (!b.empty())
        std::memcpy(p.get(), b.data(), b.size());
    return p;
}

// The text is compared character by character, including the semicolon that some forms have and
// others lack. In 8B BC 85 64 00 00 00, for example, 85 selects ebp+eax*4 and 64 00 00 00 is the
// displacement 100.
struct DecodeCase {
    const char* bytes;
    const char* text;
    int length;
};

// clang-format off
const DecodeCase kDecodeCases[] = {
    {"03 85 10 00 00 00", "add eax,dword ptr[ebp+16]\r\n", 6},
    {"03 C3", "add eax,ebx;\r\n", 2},
    {"03 F0", "add esi,eax;\r\n", 2},
    {"05 FF FF FF FF", "add eax,-1\r\n", 5},
    {"25 FF 00 00 00", "and eax,255;\r\n", 5},
    {"3B D8", "cmp ebx,eax;\r\n", 2},
    {"3B C3", "cmp eax,ebx;\r\n", 2},
    {"3D 07 00 00 00", "cmp eax,7;\r\n", 5},
    {"FF C8", "dec eax;\r\n", 2},
    {"FF CB", "dec ebx;\r\n", 2},
    {"50", "push eax;\r\n", 1}, {"51", "push ecx;\r\n", 1}, {"53", "push ebx;\r\n", 1},
    {"55", "push ebp;\r\n", 1}, {"56", "push esi;\r\n", 1},
    {"58", "pop eax\r\n", 1}, {"59", "pop ecx\r\n", 1}, {"5B", "pop ebx\r\n", 1},
    {"5D", "pop ebp\r\n", 1}, {"5E", "pop esi\r\n", 1},
    {"81 A0 08 00 00 00 FF 00 00 00", "and dword ptr[eax+8],255\r\n", 10},
    {"81 FB 03 00 00 00", "cmp ebx,3;\r\n", 6},
    {"89 28", "mov [eax],ebp;\r\n", 2},
    {"89 85 20 00 00 00", "mov dword ptr[ebp+32],eax\r\n", 6},
    {"8B 00", "mov eax,[eax];\r\n", 2},
    {"8B 18", "mov ebx,[eax];\r\n", 2},
    {"8B 85 04 00 00 00", "mov eax,dword ptr[ebp+4]\r\n", 6},
    {"8B BC 85 64 00 00 00", "mov edi,dword ptr[ebp+eax*4+100];\r\n", 7},
    {"8B C1", "mov eax,ecx;\r\n", 2}, {"8B C8", "mov ecx,eax;\r\n", 2}, {"8B D8", "mov ebx,eax;\r\n", 2},
    {"8B E8", "mov ebp,eax;\r\n", 2}, {"8B EE", "mov ebp,esi;\r\n", 2}, {"8B EF", "mov ebp,edi;\r\n", 2},
    {"8B F8", "mov edi,eax;\r\n", 2},
    {"B8 01 00 00 00", "mov eax,1;\r\n", 5}, {"BD 02 00 00 00", "mov ebp,2;\r\n", 5},
    {"BE 03 00 00 00", "mov esi,3;\r\n", 5}, {"BF 04 00 00 00", "mov edi,4;\r\n", 5},
    {"C1 E0 02", "shl eax,2;\r\n", 3},
    {"C3", "ret;\r\n", 1},
    {"C7 00 05 00 00 00", "mov [eax],5;\r\n", 6},
    {"D8 85 08 00 00 00", "fadd dword ptr[ebp+8];\r\n", 6},
    {"D9 00", "fld dword ptr[eax]\r\n", 2},
    {"D9 18", "fstp dword ptr[eax]\r\n", 2},
    {"D9 84 05 10 00 00 00", "fld dword ptr[ebp+16+eax]\r\n", 7},
    {"D9 85 10 00 00 00", "fld dword ptr[ebp+16]\r\n", 6},
    {"D9 95 10 00 00 00", "fst dword ptr[ebp+16]\r\n", 6},
    {"D9 9C 05 10 00 00 00", "fstp dword ptr[ebp+16+eax]\r\n", 7},
    {"D9 9D 10 00 00 00", "fstp dword ptr[ebp+16]\r\n", 6},
    {"D9 C3", "fld st(3)\r\n", 2},
    {"D9 C9", "fxch\r\n", 2}, {"D9 E8", "fld1\r\n", 2}, {"D9 F0", "f2xm1\r\n", 2},
    {"D9 FC", "frndint\r\n", 2}, {"D9 FD", "fscale\r\n", 2},
    {"DB 85 0C 00 00 00", "fild dword ptr[ebp+12]\r\n", 6},
    {"DB 95 0C 00 00 00", "fist dword ptr[ebp+12]\r\n", 6},
    {"DB 9D 0C 00 00 00", "fistp dword ptr[ebp+12]\r\n", 6},
    {"DD D9", "fstp st(1)\r\n", 2},
    {"DE C1", "fadd\r\n", 2}, {"DE C9", "fmul\r\n", 2}, {"DE E9", "fsub\r\n", 2},
    {"FE 00", "inc [eax];\r\n", 2},
    {"FF 00", "inc dword ptr[eax];\r\n", 2}, {"FF 10", "call [eax];\r\n", 2},
    {"FF D0", "call eax;\r\n", 2}, {"FF D6", "call esi;\r\n", 2},
    {"0F 28 08", "movaps xmm1,dword ptr[eax]\r\n", 3},
    {"0F 28 0B", "movaps xmm1,dword ptr[ebx]\r\n", 3},
    {"0F 28 94 C5 40 00 00 00", "movaps xmm2,dword ptr[ebp+eax*8+64]\r\n", 8},
    {"0F 28 85 10 00 00 00", "movaps xmm0,dword ptr[ebp+16]\r\n", 7},
    {"0F 28 9E 20 00 00 00", "movaps xmm3,dword ptr[esi+32]\r\n", 7},
    {"0F 28 C1", "movaps xmm0,xmm1\r\n", 3},
    {"0F 29 10", "movaps dword ptr[eax],xmm2\r\n", 3},
    {"0F 29 13", "movaps dword ptr[ebx],xmm2\r\n", 3},
    {"0F 29 A4 45 30 00 00 00", "movaps dword ptr[ebp+eax*2+48],xmm4\r\n", 8},
    {"0F 29 AD 30 00 00 00", "movaps dword ptr[ebp+48],xmm5\r\n", 7},
    {"0F 29 B6 30 00 00 00", "movaps dword ptr[esi+48],xmm6\r\n", 7},
    {"0F 51 CA", "sqrtps xmm1,xmm2;\r\n", 3}, {"0F 53 CA", "rcpps xmm1,xmm2;\r\n", 3},
    {"0F 57 C0", "xorps xmm0,xmm0;\r\n", 3},
    {"0F 54 8D 10 00 00 00", "andps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 54 CA", "andps xmm1,xmm2\r\n", 3},
    {"0F 55 8D 10 00 00 00", "andnps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 55 CA", "andnps xmm1,xmm2\r\n", 3},
    {"0F 56 8D 10 00 00 00", "orps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 56 CA", "orps xmm1,xmm2\r\n", 3},
    {"0F 58 8D 10 00 00 00", "addps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 58 CA", "addps xmm1,xmm2\r\n", 3},
    {"0F 59 8D 10 00 00 00", "mulps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 59 CA", "mulps xmm1,xmm2\r\n", 3},
    {"0F 5C 8D 10 00 00 00", "subps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 5C CA", "subps xmm1,xmm2\r\n", 3},
    {"0F 5F 8D 10 00 00 00", "maxps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 5F CA", "maxps xmm1,xmm2\r\n", 3},
    {"0F 5B 8D 10 00 00 00", "cvtdq2ps xmm1,dword ptr[ebp+16]\r\n", 7}, {"0F 5B CA", "cvtdq2ps xmm1,xmm2\r\n", 3},
    {"0F 5E 8D 10 00 00 00", "divps xmm1,dword ptr[ebp+16]\r\n", 7}, {"0F 5E CA", "divps xmm1,xmm2\r\n", 3},
    {"0F 5D 08", "minps xmm1,dword ptr[eax]\r\n", 3}, {"0F 5D 0B", "minps xmm1,dword ptr[ebx]\r\n", 3},
    {"0F 5D 8D 10 00 00 00", "minps xmm1,dword ptr [ebp+16]\r\n", 7}, {"0F 5D CA", "minps xmm1,xmm2\r\n", 3},
    {"0F 84 10 00 00 00", "jz 16\r\n", 6}, {"0F 85 F0 FF FF FF", "jnz -16\r\n", 6},
    {"0F 8C 10 00 00 00", "jl 16\r\n", 6}, {"0F 8D 10 00 00 00", "jnl 16\r\n", 6},
    {"0F 8E 10 00 00 00", "jng 16\r\n", 6}, {"0F 8F 10 00 00 00", "jg 16\r\n", 6},
    {"0F C2 8D 10 00 00 00 01", "cmpps xmm1,dword ptr [ebp+16],1\r\n", 8},
    {"0F C2 CA 02", "cmpps xmm1,xmm2,2\r\n", 4},
    {"0F C6 CA 1B", "shufps xmm1,xmm2,27\r\n", 4},
    {"66 0F 5B 8D 10 00 00 00", "cvtps2dq xmm1,dword ptr[ebp+16]\r\n", 8},
    {"66 0F 5B CA", "cvtps2dq xmm1,xmm2\r\n", 4},
    {"66 0F 72 F3 17", "pslld xmm3,23;\r\n", 5},
    {"66 0F 7E D0", "movd eax,xmm2;\r\n", 4},
    {"66 0F DB 8D 10 00 00 00", "pand xmm1,dword ptr[ebp+16]\r\n", 8}, {"66 0F DB CA", "pand xmm1,xmm2\r\n", 4},
    {"66 0F FE 8D 10 00 00 00", "paddd xmm1,dword ptr[ebp+16]\r\n", 8}, {"66 0F FE CA", "paddd xmm1,xmm2\r\n", 4},
};
// clang-format on

TEST(Disassemble, EveryFormGivesItsTextAndLength) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.bytes);
        std::vector<BYTE> b = Bytes(c.bytes);
        // Compares the row with itself first, so a byte missing from the table is not mistaken for
        // a decoder error.
        ASSERT_EQ(int(b.size()), c.length);
        auto p = Exact(b);
        // Passed by reference: it starts at the first byte and must end just past the last one.
        int pos = 0;
        EXPECT_EQ(std::string(DisassembleInstruction(p.get(), pos, int(b.size()))), c.text);
        EXPECT_EQ(pos, c.length);
        // One byte short: nothing decodes and nothing is read past the count.
        if (c.length > 1) {
            // A form has to test for its full length before it reads. With five of the six bytes
            // of 03 85 10 00 00 00, the displacement is incomplete and the whole form must be
            // refused.
            auto shorter = Exact(std::vector<BYTE>(b.begin(), b.end() - 1));
            int at = 0;
            EXPECT_EQ(std::string(DisassembleInstruction(shorter.get(), at, c.length - 1)), "");
            EXPECT_EQ(at, 0);
        }
    }
}

// Several of these are near misses: 89 18 differs from the known 89 28 only in its register, C1 E8
// from C1 E0 in its operation, and the SIB byte 84 from 85 in its base. Matching them loosely
// would print a wrong instruction and could put everything after it out of step.
TEST(Disassemble, UnknownFormsAndRexBytesAreNotDecoded) {
    // One-byte dec (a REX prefix here), other operand forms of known opcodes, a SIB that is not
    // ebp + eax.
    for (const char* hex : {"48", "4B", "89 18", "C1 E8 02", "0F 28 45", "0F 5D 09", "8B BC 84 00 00 00 00",
                            "66 0F 7E 01", "90"}) {
        SCOPED_TRACE(hex);
        std::vector<BYTE> b = Bytes(hex);
        auto p = Exact(b);
        int pos = 0;
        EXPECT_EQ(std::string(DisassembleInstruction(p.get(), pos, int(b.size()))), "");
        // The position must stay put, so that a caller can see where decoding stopped.
        EXPECT_EQ(pos, 0);
    }
}

// A ret does not end the listing, since code may go on behind it. The byte 90 does, so the C3
// after it is not listed although it is a known form.
TEST(Disassemble, ListingRunsPastRetAndStopsAtUnknownOrCount) {
    std::vector<BYTE> b = Bytes("55 8B EF 5D C3 50 58 90 C3");
    auto p = Exact(b);
    EXPECT_EQ(std::string(DisassembleCode(p.get(), int(b.size()))),
              "push ebp;\r\nmov ebp,edi;\r\npop ebp\r\nret;\r\npush eax;\r\npop eax\r\n");
    EXPECT_EQ(std::string(DisassembleCode(p.get(), 0)), "");
    std::vector<BYTE> unknown = Bytes("90 55");
    auto u = Exact(unknown);
    EXPECT_EQ(std::string(DisassembleCode(u.get(), 2)), "");
    // The last instruction reaches past the count: only the ones before it are listed.
    std::vector<BYTE> cut = Bytes("55 0F 28 85 10 00 00");
    // After push ebp six bytes are left, but movaps with a displacement needs seven.
    auto c = Exact(cut);
    EXPECT_EQ(std::string(DisassembleCode(c.get(), int(cut.size()))), "push ebp;\r\n");
}

// With one byte per instruction, 500 bytes would make 500 lines; the listing must end after 400.
TEST(Disassemble, ListingHoldsAtMost400Instructions) {
    std::vector<BYTE> b(500, 0x50);
    std::string listing(DisassembleCode(b.data(), int(b.size())));
    size_t lines = 0;
    // Restarting one character after each hit cannot count a line twice, because the searched text
    // does not overlap itself.
    for (size_t at = listing.find("push eax;\r\n"); at != std::string::npos;
         at = listing.find("push eax;\r\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 400u);
}

// Every encoding row of the stream assembler's forms that the decoder knows decodes to its own
// length, mnemonic and xmm registers.
TEST(Disassemble, AgreesWithTheStreamAssemblerForms) {
    int decoded = 0;
    for (const AssForm& form : AssForms()) {
        for (const AssRow& row : form.rows) {
            AssCaptures caps;
            // The two registers get different numbers, so swapped operands would show up in the
            // text.
            caps.xmmDst = 1;
            caps.xmmSrc = 2;
            caps.digit = 3;
            caps.intValue = 12;
            std::vector<BYTE> out(size_t(row.size) + 1);
            AssEncode(row, caps, 16, out.data());
            // Drops the spare byte, so that the block made by Exact ends where the encoding ends
            // and a read beyond it leaves the block.
            out.resize(size_t(row.size));
            auto p = Exact(out);
            int pos = 0;
            std::string text(DisassembleInstruction(p.get(), pos, row.size));
            // Encodings the decoder does not know are passed over. The count checked at the end
            // keeps the test from passing when nearly all of them are.
            if (text.empty())
                continue;
            SCOPED_TRACE(form.spelling + " -> " + text);
            ++decoded;
            EXPECT_EQ(pos, row.size);
            std::string mnemonic(form.mnemonic);
            // A form's mnemonic can contain further words. Without a space, find gives npos and
            // substr keeps the whole string.
            mnemonic = mnemonic.substr(0, mnemonic.find(' '));
            EXPECT_EQ(text.substr(0, mnemonic.size()), mnemonic);
            // Comparing the beginning alone would accept fstp where fst is meant, so the next
            // character has to end the word.
            EXPECT_NE(std::string(" ;\r").find(text[mnemonic.size()]), std::string::npos);
            for (AssOperand op : form.operands) {
                if (op == kOpXmmD) {
                    EXPECT_NE(text.find("xmm1"), std::string::npos);
                }
                if (op == kOpXmmS) {
                    EXPECT_NE(text.find("xmm2"), std::string::npos);
                }
            }
        }
    }
    EXPECT_GT(decoded, 40);
}

// Takes the way round through the snippet assembler. The listing has the decoder's own line
// endings, so jnz -16 comes back without its semicolon. dec eax has to be assembled as FF C8,
// because the one-byte 48 does not decode.
TEST(Disassemble, SnippetCodeListsBackAsItsStatements) {
    const char* text = "push ebp;mov ebp,edi;push esi;dec eax;dec ebx;jnz -16;movaps xmm1,xmm2;"
                       "mov edi,dword ptr[ebp+eax*4+100];movaps dword ptr[esi+32],xmm3;"
                       "and dword ptr[eax+8],255;cmp ebx,7;call esi;pop esi;pop ebp;ret;";
    std::vector<BYTE> buf(256);
    int length = 0;
    // The text names no variables, so the name and offset lists may be null.
    ASSERT_TRUE(AssembleSnippet(text, nullptr, nullptr, buf.data(), &length, int(buf.size())));
    EXPECT_EQ(std::string(DisassembleCode(buf.data(), length)),
              "push ebp;\r\nmov ebp,edi;\r\npush esi;\r\ndec eax;\r\ndec ebx;\r\njnz -16\r\n"
              "movaps xmm1,xmm2\r\nmov edi,dword ptr[ebp+eax*4+100];\r\nmovaps dword ptr[esi+32],xmm3\r\n"
              "and dword ptr[eax+8],255\r\ncmp ebx,7;\r\ncall esi;\r\npop esi\r\npop ebp\r\nret;\r\n");
}

TEST(Disassemble, TestSnippetShowsTheListing) {
    CMessageRecorder recorder;
    SetMessageSink(&recorder);
    CStringArray names;
    names.Add("x");
    std::vector<int> offsets{48};
    // x is bound to offset 48, and x[1] is the next float, 48 + 4 = 52. The whole listing arrives
    // at the sink as one message.
    TestSnippet("push ebp;mov ebp,edi;fld x[0];fstp x[1];pop ebp;ret;", &names, &offsets);
    // The sink is reset before the first ASSERT, which returns from the test when it fails and
    // would leave the sink pointing to a destroyed recorder.
    SetMessageSink(nullptr);
    ASSERT_EQ(recorder.Count(), 1);
    EXPECT_EQ(std::string(recorder.Texts()[0]), "push ebp;\r\nmov ebp,edi;\r\nfld dword ptr[ebp+48]\r\n"
                                                "fstp dword ptr[ebp+52]\r\npop ebp\r\nret;\r\n");
}

// A row starts with a line break and the index of its first byte, so the ninth byte opens row 8.
// Digits are lower case and run together, unlike in the dump of a code object. Without bytes there
// is no row label either.
TEST(HexDumpText, GroupsOfEight) {
    std::vector<BYTE> b = Bytes("01 02 03 04 05 06 07 08 AB");
    EXPECT_EQ(std::string(HexDump(b.data(), 9)), "\n0--0102030405060708\n8--ab");
    EXPECT_EQ(std::string(HexDump(b.data(), 0)), "");
}

// The stage sizes equal the capacities given to the constructor. Rows of ten leave a remainder for
// 25 and 41 bytes, so both full and short rows occur. The values count up, from A0 to C8 in stage
// 1, which makes a lost or repeated byte easy to spot.
std::unique_ptr<CCode> SampleCode() {
    auto code = std::make_unique<CCode>(nullptr, 25, 41, 3, 1);
    code->AddInput("in", 5);
    code->AddOutput("out", 6);
    auto* v = new CVarFloat("gain", 0.5f);
    v->AddUse(3, 0, 1);
    v->AddUse(10, 2, 2);
    code->AddVar(v);
    std::vector<BYTE> b0(25), b1(41), b2 = Bytes("0F 28 C1"), b3 = Bytes("C3");
    for (int i = 0; i < 25; ++i)
        b0[size_t(i)] = BYTE(i);
    for (int i = 0; i < 41; ++i)
        b1[size_t(i)] = BYTE(0xA0 + i);
    code->SetStageCode(0, b0.data(), 25);
    code->SetStageCode(1, b1.data(), 41);
    code->SetStageCode(2, b2.data(), 3);
    code->SetStageCode(3, b3.data(), 1);
    return code;
}

// The headings do not follow the stage indexes: stage1 shows the three bytes of index 2, and
// stage2 the 41 bytes of index 1. Whoever changes the dump has to keep that pairing for this text
// to match.
TEST(CodeDump, HeadingsVariablesAndRowsOfTen) {
    auto code = SampleCode();
    std::string b1;
    // A row label such as \r\n000-- has seven characters and fills the buffer exactly with its
    // terminator, which is enough for indexes up to 999.
    char buf[8];
    for (int i = 0; i < 41; ++i) {
        // Rows begin at 0, 10, 20, 30 and 40; the last one holds C8 alone.
        if (i % 10 == 0) {
            std::snprintf(buf, sizeof buf, "\r\n%.3d--", i);
            b1 += buf;
        }
        std::snprintf(buf, sizeof buf, "%.2X ", 0xA0 + i);
        b1 += buf;
    }
    const std::string expected =
        "----- inputs -----\r\ntype=5 name=in\r\n----- outputs -----\r\ntype=6 name=out\r\n"
        "----- vars -----\r\n" +
        std::string(code->GetVar(0)->GetString()) +
        "----- stageInit -----\r\nsize=25"
        "\r\n000--00 01 02 03 04 05 06 07 08 09 \r\n010--0A 0B 0C 0D 0E 0F 10 11 12 13 \r\n020--14 15 16 17 "
        "18 "
        "\r\n----- stage1 -----\r\nsize2=3\r\n000--0F 28 C1 "
        "\r\n----- stage2 -----\r\nsize=41" +
        b1 + "\r\n----- stage3 -----\r\nsize3=1\r\n000--C3 ";
    EXPECT_EQ(std::string(code->Dump()), expected);
}

// The string literals of the export lines that start with prefix, joined.
std::string Literal(const std::string& line) {
    std::string s;
    bool in = false;
    for (char c : line) {
        // A quote switches between outside and inside and is itself dropped. Backslashes have no
        // special meaning, so the lines must not contain escaped quotes.
        if (c == '"')
            in = !in;
        else if (in)
            s += c;
    }
    return s;
}

// First compares the beginning of the export and some later passages, then rebuilds an object from
// the text to show that nothing needed for stages 1 to 3 and the variable was lost.
TEST(CodeExport, TextAndReadBack) {
    auto code = SampleCode();
    std::string text(code->GetCppString("demo"));
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The uses
    // appear as stage:offset:lane, the form that AddSVar reads.
    EXPECT_EQ(text.rfind(
                  "//----- demo -----\r\n\t\t\tm_pStaticCode=new CCode();\r\n"
                  "\t\t\tCString sInputs=\"5:in,\";\r\n\t\t\tCString sOutputs=\"6:out,\";\r\n"
                  "\t\t\tCString sVar;\r\n\t\t\tsVar=\"gain,0.500000,1:3:0,2:10:2,\";\r\n"
                  "\t\t\tm_pStaticCode->AddSVar(sVar);\r\n\t\t\tCString sCode1=\"\";\r\n\t\t\tsCode1+=\"A0A1",
                  0),
              0u);
    // The first 40 bytes, A0 to C7, end on a full line, and the 41st stands on a line of its own.
    EXPECT_NE(text.find("C6C7\";\r\n\t\t\tsCode1+=\"C8\";\r\n\t\t\tm_pStaticCode->AddSCode1(sCode1);\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\t\t\tCString sCode3=\"\";\r\n\t\t\tsCode3+=\"C3\";\r\n"
                        "\t\t\tm_pStaticCode->AddSCode3(sCode3);\r\n"),
              std::string::npos);

    // Read back the way the exported lines do.
    CCode copy;
    // Indexed by stage number, so entry 0 stays empty.
    std::string codes[4];
    size_t at = 0;
    while (at < text.size()) {
        // Each line of the text has to end in \r\n, because the next search starts two characters
        // after the one found here.
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        // The leading tabs keep out the declaration of sVar, which has CString in front of the
        // name.
        if (line.rfind("\t\t\tsVar=", 0) == 0)
            copy.AddSVar(Literal(line).c_str());
        for (int s = 1; s <= 3; ++s) {
            std::string head = "\t\t\tsCode" + std::to_string(s);
            if (line.rfind(head, 0) == 0)
                codes[s] += Literal(line);
        }
    }
    // The stages are set only after all pieces are joined, because each AddSCode call replaces
    // what the stage held before.
    copy.AddSCode1(codes[1].c_str());
    copy.AddSCode2(codes[2].c_str());
    copy.AddSCode3(codes[3].c_str());
    for (int s = 1; s <= 3; ++s) {
        // A difference in length ends the test here, before memcmp could read past the shorter
        // stage.
        ASSERT_EQ(copy.GetStageLength(s), code->GetStageLength(s)) << s;
        EXPECT_EQ(std::memcmp(copy.GetStage(s), code->GetStage(s), size_t(code->GetStageLength(s))), 0) << s;
    }
    ASSERT_EQ(copy.GetVarCount(), 1);
    EXPECT_EQ(std::string(copy.GetVar(0)->GetString()), std::string(code->GetVar(0)->GetString()));
}

TEST(CodeExport, PlacesTheTextOnTheClipboard) {
    // The count and the arguments are static because the application object made from them
    // outlives this test.
    static int argc = 1;
    static char name[] = "asm_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: a QApplication must not be destroyed at exit.
    static CQtApplication* app = CQtApplication::Instance() ? nullptr : new CQtApplication(argc, argv);
    (void)app;
    auto code = SampleCode();
    // GetCppString hands out its text twice, as the return value and on the clipboard, so calling
    // it replaces what the clipboard held.
    std::string text(code->GetCppString("clip"));
    EXPECT_EQ(GetClipboardText(), text);
}

} // namespace
