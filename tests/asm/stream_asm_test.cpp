// Entry points of the stream assembler, and assembled sections run on arena data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "ass_test_util.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

using asstest::AssembleText;

namespace {

TEST(StreamAsm, MeasureCodeWithoutStagesCountsStage1) {
    int s0 = -1, s1 = 0, s2 = -1, s3 = -1;
    CStringArray names;
    CWordArray positions;
    MeasureCode("movaps xmm0,in0; fld1; top: ret;", s0, s1, s2, s3, names, positions);
    EXPECT_EQ(s0, 0);
    EXPECT_EQ(s1, 10);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(s3, 0);
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_EQ(positions[0], 9);
    // The stage-1 size is also the starting count; labels are appended.
    s1 = 100;
    MeasureCode("there: ret;", s0, s1, s2, s3, names, positions);
    EXPECT_EQ(s1, 101);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], "there");
    EXPECT_EQ(positions[1], 100);
}

TEST(StreamAsm, AssembleCodeIntoBufferWritesAtThePosition) {
    BYTE* buffer = static_cast<BYTE*>(ArenaAlloc(64));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0xCC, 64);
    std::size_t blocks = GetArenaStats().blocksInUse;
    int position = 20;
    EXPECT_EQ(AssembleCodeIntoBuffer("movaps xmm0, out0; ret;", buffer, position, 64), AssStatus::Ok);
    EXPECT_EQ(position, 28);
    EXPECT_EQ(asstest::Hex(buffer + 19, 10), "CC 0F 28 85 00 00 00 00 C3 CC");
    // The buffer is still the caller's, and the temporary object left nothing behind.
    EXPECT_EQ(GetArenaStats().blocksInUse, blocks);
    EXPECT_TRUE(ArenaContains(buffer));

    // Bounded by the capacity; whitespace-only separators; no labels; no other stages.
    position = 20;
    std::memset(buffer, 0xCC, 64);
    EXPECT_EQ(AssembleCodeIntoBuffer("movaps xmm0,xmm1; movaps xmm0,xmm1;", buffer, position, 25),
              AssStatus::Overflow);
    EXPECT_EQ(position, 23);
    EXPECT_EQ(asstest::Hex(buffer + 20, 6), "0F 28 C1 CC CC CC");
    // A comment is no separator here: the text stops at it.
    position = 0;
    int stop = -1;
    EXPECT_EQ(AssembleCodeIntoBuffer("fld1; /* c */ fld1;", buffer, position, 64, &stop), AssStatus::Unaccepted);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(stop, 6);
    position = 0;
    EXPECT_EQ(AssembleCodeIntoBuffer("ret; top: jnz top;", buffer, position, 64, &stop), AssStatus::Unaccepted);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(stop, 10);
    position = 0;
    EXPECT_EQ(AssembleCodeIntoBuffer("ret; stage 1; ret;", buffer, position, 64, &stop), AssStatus::Overflow);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(stop, 14);
    ArenaFree(buffer);
}

// Where both passes stop, by text and separator set: the bytes before a stop are those the
// assembler always wrote, and only separators after the last statement are no stop.
TEST(StreamAsm, BothPassesReportTheStatementNoFormAccepts) {
    struct Case {
        const char* text;
        BYTE variant;
        AssStatus status;
        int stop;
        const char* bytes; // stage 1
    };
    const Case cases[] = {
        {"fld1;ret;", 1, AssStatus::Ok, -1, "D9 E8 C3"},
        {"fld1;ret;", 0, AssStatus::Ok, -1, "D9 E8 C3"},
        {"", 0, AssStatus::Ok, -1, ""},
        {" \r\n", 1, AssStatus::Ok, -1, ""},
        // unaccepted in the middle, last, first
        {"fld1; mov [eax],ecx; ret;", 1, AssStatus::Unaccepted, 6, "D9 E8"},
        {"fld1; mov [eax],ecx; ret;", 0, AssStatus::Unaccepted, 6, "D9 E8"},
        {"fld1; ret;\r\nmov [eax],ecx;\r\n", 1, AssStatus::Unaccepted, 12, "D9 E8 C3"},
        {"fld1; ret;\r\nmov [eax],ecx;\r\n", 0, AssStatus::Unaccepted, 12, "D9 E8 C3"},
        {"  mov [eax],ecx; fld1;", 1, AssStatus::Unaccepted, 2, ""},
        {"fld1; ret", 1, AssStatus::Unaccepted, 6, "D9 E8"},
        {"fld1; bogus; ret;", 0, AssStatus::Unaccepted, 6, "D9 E8"},
        {"fld1; stage 0; fld1; stage 2; mov [eax],ecx;", 1, AssStatus::Unaccepted, 30, "D9 E8"},
        // trailing whitespace and comments of either kind are no stop for either set
        {"fld1; ret;  \t\r\n", 0, AssStatus::Ok, -1, "D9 E8 C3"},
        {"fld1; ret; // end", 1, AssStatus::Ok, -1, "D9 E8 C3"},
        {"fld1; ret; // end", 0, AssStatus::Ok, -1, "D9 E8 C3"},
        {"fld1; ret; /* end */\n// more\n", 1, AssStatus::Ok, -1, "D9 E8 C3"},
        {"fld1; ret; /* end */\n// more\n", 0, AssStatus::Ok, -1, "D9 E8 C3"},
        // a comment between statements separates only in the comment set
        {"fld1; /* c */ ret;", 1, AssStatus::Ok, -1, "D9 E8 C3"},
        {"fld1; /* c */ ret;", 0, AssStatus::Unaccepted, 6, "D9 E8"},
        {"fld1; // c\nret;", 0, AssStatus::Unaccepted, 6, "D9 E8"},
        // an unterminated comment is no separator
        {"fld1; ret; /* end", 1, AssStatus::Unaccepted, 11, "D9 E8 C3"},
        {"fld1; ret; /* end", 0, AssStatus::Unaccepted, 11, "D9 E8 C3"},
        // labels backward and forward; a missing one stops both passes at its jump
        {"top: fld1; jnz top; jz end; fld1; end: ret;", 1, AssStatus::Ok, -1,
         "D9 E8 0F 85 F8 FF FF FF 0F 84 02 00 00 00 D9 E8 C3"},
        {"top: fld1; jnz top; jz end; fld1; end: ret;", 0, AssStatus::Ok, -1,
         "D9 E8 0F 85 F8 FF FF FF 0F 84 02 00 00 00 D9 E8 C3"},
        {"fld1; jz nowhere; top: ret;", 1, AssStatus::Unaccepted, 6, "D9 E8"},
        {"fld1; jz nowhere; top: ret;", 0, AssStatus::Unaccepted, 6, "D9 E8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" variant " << int(c.variant));
        auto a = AssembleText(c.text, 0, c.variant);
        EXPECT_EQ(AssStatusName(a.status), AssStatusName(c.status));
        EXPECT_EQ(a.stop, c.stop);
        EXPECT_EQ(a.Bytes(1), c.bytes);
        EXPECT_EQ(AssStatusName(a.measureStatus), AssStatusName(c.status));
        EXPECT_EQ(a.measureStop, c.stop);
        if (c.status == AssStatus::Ok)
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(a.sizes[s], a.code->GetStageLength(s)) << "stage " << s;
        // The buffer form (whitespace separators, no labels, no stages) stops alike.
        if (c.variant == 0 && !std::strchr(c.text, ':')) {
            BYTE buffer[64];
            int position = 0, stop = -2;
            EXPECT_EQ(AssStatusName(AssembleCodeIntoBuffer(c.text, buffer, position, 64, &stop)),
                      AssStatusName(c.status));
            EXPECT_EQ(stop, c.stop);
            EXPECT_EQ(asstest::Hex(buffer, position), c.bytes);
        }
    }
}

TEST(StreamAsm, StatementAtAStop) {
    const std::pair<int, const char*> cases[] = {
        {0, "fld1;"}, {6, "mov [eax],ecx;"}, {22, "ret"}, {-1, ""}, {25, ""},
    };
    for (const auto& [offset, statement] : cases)
        EXPECT_EQ(AssStatementAt("fld1; mov [eax],ecx;\r\nret", offset).str(), statement) << offset;
    EXPECT_EQ(AssStatementAt(CString(std::string(200, 'x').c_str()), 0).GetLength(), 80);
}

TEST(StreamAsm, AssembleCodeKeepsTheInitTableList) {
    asstest::EnsureWaveTables();
    CCode code(nullptr, 16, 16, 16, 16);
    code.AddTableUse("sine", 3, 0);
    code.AddTableUse("sawtooth", 5, 1);
    AssembleCode("add eax, triangle;", &code, nullptr, nullptr, 1);
    ASSERT_EQ(code.m_initTableKinds.GetSize(), 1);
    EXPECT_EQ(code.m_initTablePositions[0], 3);
    ASSERT_EQ(code.m_tableKinds.GetSize(), 1);
    EXPECT_EQ(code.m_tableKinds[0], kTableTriangle);
    EXPECT_EQ(code.m_tablePositions[0], 1);
}

// A voice group's data area in the arena and a program made of one section's stage-1 code
// between the frame's prologue and epilogue.
class RunSection : public ::testing::Test {
protected:
    void SetUp() override {
        data = static_cast<float*>(ArenaAlloc(1024));
        program = static_cast<BYTE*>(ArenaAlloc(4096));
        ASSERT_NE(data, nullptr);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override {
        ArenaFree(data);
        ArenaFree(program);
    }
    // Binds every variable to its own 16-byte slot (16, 32, ...) and runs stage 1 once.
    void Run(const char* text, std::initializer_list<const char*> order) {
        auto a = AssembleText(text);
        ASSERT_EQ(a.status, AssStatus::Ok);
        int offset = 16;
        for (const char* name : order) {
            ASSERT_NE(a.code->FindVar(name), nullptr) << name;
            a.code->SetVarAddress(name, offset);
            offsets[name] = offset;
            offset += a.code->FindVar(name)->GetStorageSize();
        }
        const BYTE prologue[] = {0x55, 0x8B, 0xEF};
        const BYTE epilogue[] = {0x5D, 0xC3};
        int n = a.code->GetStageLength(1);
        std::memcpy(program, prologue, 3);
        std::memcpy(program + 3, a.code->GetStage(1), size_t(n));
        std::memcpy(program + 3 + n, epilogue, 2);
        CallCompiledEdi(program, Addr32(data));
    }
    float* At(const char* name) { return data + offsets[name] / 4; }

    float* data = nullptr;
    BYTE* program = nullptr;
    std::map<std::string, int> offsets;
};

TEST_F(RunSection, FourLaneAdd) {
    // in0 at 16, in1 at 32, out0 at 48.
    const float in0[4] = {1.0f, 2.0f, 3.0f, -4.0f};
    const float in1[4] = {0.5f, 0.25f, -3.0f, 8.0f};
    std::memcpy(data + 4, in0, 16);
    std::memcpy(data + 8, in1, 16);
    Run("movaps xmm0,in0; addps xmm0,in1; movaps out0,xmm0;", {"in0", "in1", "out0"});
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(At("out0")[lane], in0[lane] + in1[lane]) << lane;
}

TEST_F(RunSection, X87SinePerLane) {
    const float in[4] = {0.0f, 0.5f, 1.0f, 3.0f};
    std::memcpy(data + 4, in, 16);
    Run("fld in0[0]; fsin; fstp out0[0]; fld in0[1]; fsin; fstp out0[1];"
        "fld in0[2]; fsin; fstp out0[2]; fld in0[3]; fsin; fstp out0[3];",
        {"in0", "out0"});
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(At("out0")[lane], std::sin(in[lane])) << lane;
}

TEST_F(RunSection, LoopWithLabels) {
    // Sums the four lanes of in0 by walking eax down from byte 12, and raises lane 0 to the
    // fourth power with a counted loop; the forward jump skips a poison store.
    const float in[4] = {1.5f, 2.0f, -0.25f, 10.0f};
    std::memcpy(data + 4, in, 16);
    Run("movaps xmm7,in0;"
        "mov eax,12; fld1; fld1; fsub;"
        "sum: fld in0[eax]; fadd; sub eax,4; cmp eax,0; jnl sum;"
        "fstp out0[0];"
        "mov eax,4; fld1;"
        "pow: fld in0[0]; fmul; sub eax,1; cmp eax,0; jg pow;"
        "fstp out0[1];"
        "jz done; fld1; fstp out0[1]; done:"
        "fld1; fstp out0[2];",
        {"in0", "out0"});
    EXPECT_FLOAT_EQ(At("out0")[0], 1.5f + 2.0f - 0.25f + 10.0f);
    EXPECT_FLOAT_EQ(At("out0")[1], 1.5f * 1.5f * 1.5f * 1.5f);
    EXPECT_FLOAT_EQ(At("out0")[2], 1.0f);
}

} // namespace
