// Snippets assembled into arena code buffers and run on arena data areas.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "asm/snippet_asm.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

namespace {

// Builds machine code from snippet text, runs it, and checks the floats or integers it leaves in
// memory. Names are registered first, since assembly turns each one into a displacement from ebp.
// Successive snippets are then appended to one code buffer, and the finished code is called with
// the data area's address in edi. Code that uses names must therefore load ebp before touching
// them.
class SnippetRunTest : public testing::Test {
protected:
    static constexpr int kCodeSize = 512;

    void SetUp() override {
        m_code = static_cast<BYTE*>(ArenaAlloc(kCodeSize));
        m_data = static_cast<float*>(ArenaAlloc(256));
        ASSERT_NE(m_code, nullptr);
        ASSERT_NE(m_data, nullptr);
        // 0xC3 is ret, so the buffer is callable even while empty; the first snippet overwrites it
        // because m_length starts at 0.
        m_code[0] = 0xC3;
    }
    void TearDown() override {
        ArenaFree(m_code);
        ArenaFree(m_data);
    }

    void Name(const char* n, int offset) {
        m_names.Add(n);
        m_offsets.push_back(offset);
    }
    // Assembly starts at m_length and moves it past the new bytes, so calls must follow execution
    // order. A failed assertion leaves only this helper, not the calling test.
    void Add(const CString& text) {
        ASSERT_TRUE(AssembleSnippet(text, &m_names, &m_offsets, m_code, &m_length, kCodeSize))
            << text.GetString();
    }
    // Takes a byte offset, as given to Name, and converts it to floats: 16 becomes m_data + 4.
    float* Lanes(int offset) { return m_data + offset / 4; }
    std::uint32_t Run() { return CallCompiledEdi(m_code, Addr32(m_data)); }

    BYTE* m_code = nullptr;
    float* m_data = nullptr;
    int m_length = 0;
    CStringArray m_names;
    std::vector<int> m_offsets;
};

TEST_F(SnippetRunTest, FrameWithPackedArithmetic) {
    Name("in0", 16);
    Name("x", 32);
    Name("out0", 48);
    const float in[4] = {1, 2, 3, 4}, x[4] = {10, 20, 30, 40};
    std::memcpy(Lanes(16), in, sizeof in);
    std::memcpy(Lanes(32), x, sizeof x);
    Add("push ebp;\r\nmov ebp,edi;\r\n"
        "movaps xmm0,in0;\r\naddps xmm0,x;\r\nmulps xmm0,x;\r\nmovaps out0,xmm0;\r\n"
        "pop ebp;\r\nret;\r\n");
    Run();
    // Lane 0 is (1 + 10) * 10 = 110.
    const float want[4] = {110, 440, 990, 1760};
    for (int l = 0; l < 4; l++)
        EXPECT_EQ(Lanes(48)[l], want[l]) << "lane " << l;
    EXPECT_EQ(Lanes(16)[0], 1.0f);
}

TEST_F(SnippetRunTest, CountedLoopWithMeasuredJump) {
    Name("acc", 0);
    Name("step", 16);
    // acc is not initialised here, so the expected 12.5 (5 * 2.5) relies on the data area starting
    // as zeros.
    Lanes(16)[2] = 2.5f;
    // acc[2] += step[2], ebx times; the jump back covers the measured body and itself.
    const CString body = "fld acc[2];fadd step[2];fstp acc[2];dec ebx;";
    int k = MeasureSnippet(body);
    EXPECT_EQ(k, 6 + 6 + 6 + 2);
    Add("push ebp;mov ebp,edi;push ebx;mov eax,5;mov ebx,eax;");
    Add(body);
    CString jump;
    // A jump counts from the end of its own 6 bytes: with k = 20 the displacement is -26, the
    // first byte of the body. dec ebx must stay last in the body, as jnz tests the flag it sets.
    jump.Format("jnz %d;", -(k + 6));
    Add(jump);
    Add("pop ebx;pop ebp;ret;");
    EXPECT_EQ(m_length, 11 + k + 6 + 3);
    Run();
    EXPECT_EQ(Lanes(0)[2], 12.5f);
    EXPECT_EQ(Lanes(0)[1], 0.0f);
}

TEST_F(SnippetRunTest, LaneSumThroughIntegerForms) {
    Name("v", 32);
    Name("n", 64);
    const int lanes[4] = {3, 5, 7, 11};
    std::memcpy(Lanes(32), lanes, sizeof lanes);
    Add("push ebp;mov ebp,edi;"
        "mov eax,v[0];add eax,v[1];add eax,v[2];add eax,v[3];shl eax,2;mov n[1],eax;"
        "pop ebp;ret;");
    // The sum 26 shifted left by 2 gives 104, which stays in eax through the pops and comes back
    // as the return value.
    std::uint32_t eax = Run();
    EXPECT_EQ(eax, 104u);
    int n1;
    std::memcpy(&n1, Lanes(64) + 1, 4);
    EXPECT_EQ(n1, 104);
}

TEST_F(SnippetRunTest, VoiceGroupLoopCallsSectionCode) {
    // Two voice groups, each with its own data area, visited through a table of 32-bit addresses;
    // the section doubles each group's "poly", the loop adds it, masked, into the main "mono".
    Name("poly", 0);
    Name("mask", 16);
    Name("mono", 32);
    auto* groups = static_cast<float*>(ArenaAlloc(2 * 64));
    auto* table = static_cast<std::uint32_t*>(ArenaAlloc(16));
    auto* section = static_cast<BYTE*>(ArenaAlloc(64));
    ASSERT_TRUE(groups && table && section);
    const float polys[2][4] = {{1, 2, 3, 4}, {10, 20, 30, 40}};
    const std::uint32_t mask[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    for (int gi = 0; gi < 2; gi++) {
        std::memcpy(groups + 16 * gi, polys[gi], sizeof polys[gi]);
        std::memcpy(groups + 16 * gi + 4, mask, sizeof mask);
        table[gi] = Addr32(groups + 16 * gi);
    }
    int sectionLength = 0;
    // Changes only ebp, which it restores, and xmm0, so the loop's ebx, esi and edi survive the
    // call.
    ASSERT_TRUE(AssembleSnippet("push ebp;mov ebp,edi;movaps xmm0,poly;addps xmm0,poly;movaps poly,xmm0;"
                                "pop ebp;ret;",
                                &m_names, &m_offsets, section, &sectionLength, 64));

    CString loop;
    // Four adds of ebx step eax to the 4-byte table entry. ebp is then switched from the group's
    // area to the main one, so the same names resolve in either. The closing cmp is needed because
    // the adds overwrite the flags from dec.
    loop.Format("dec ebx;mov ebp,%u;mov eax,%u;add eax,ebx;add eax,ebx;add eax,ebx;add eax,ebx;"
                "mov eax,[eax];mov edi,eax;call esi;mov ebp,edi;movaps xmm0,poly;andps xmm0,mask;"
                "mov ebp,%u;movaps xmm1,mono;addps xmm1,xmm0;movaps mono,xmm1;cmp ebx,0;",
                Addr32(table), Addr32(table), Addr32(m_data));
    CString jump;
    jump.Format("jnz %d;", -(MeasureSnippet(loop) + 6));
    CString start;
    // The count reaches ebx through eax. This part lies before the jump target, so its length does
    // not affect the displacement.
    start.Format("push ebp;push ebx;push esi;mov esi,%u;mov eax,2;mov ebx,eax;", Addr32(section));
    Add(start);
    Add(loop);
    Add(jump);
    Add("pop esi;pop ebx;pop ebp;ret;");
    Run();

    // Lane 0 is 2 * 1 + 2 * 10 = 22; lane 2 is masked to 0.
    const float want[4] = {22, 44, 0, 88};
    for (int l = 0; l < 4; l++)
        EXPECT_EQ(Lanes(32)[l], want[l]) << "lane " << l;
    EXPECT_EQ(groups[1], 4.0f);
    EXPECT_EQ(groups[16 + 3], 80.0f);
    ArenaFree(groups);
    ArenaFree(table);
    ArenaFree(section);
}

} // namespace
