// Compiled programs assembled by the stream assembler and run through the trampoline on an arena
// data area, against a lane-by-lane interpreter of the same maths (random programs included).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asm/code.h"
#include "asm/stream_asm.h"
#include "codelang/code_lang.h"
#include "engine/wave_tables.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

#include "code_reference.h"

namespace {

using namespace coderef;

// ---- The compiled side. ----

class CompiledProgram {
public:
    static constexpr int kDataBytes = 64 * 1024;

    ~CompiledProgram() {
        if (m_program)
            ArenaFree(m_program);
        if (m_data)
            ArenaFree(m_data);
    }

    // Assembles the text; each variable gets its own slot, initial values written.
    bool Build(const std::string& text, std::string* why) {
        int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        CStringArray names;
        CWordArray positions;
        MeasureCode(text.c_str(), s0, s1, s2, s3, names, positions);
        m_code = std::make_unique<CCode>(nullptr, s0, s1, s2, s3);
        if (AssembleCode(text.c_str(), m_code.get(), &names, &positions, 1) != AssStatus::Ok) {
            *why = "assembly failed";
            return false;
        }
        m_data = static_cast<BYTE*>(ArenaAlloc(kDataBytes));
        int length = m_code->GetStageLength(1);
        m_program = static_cast<BYTE*>(ArenaAlloc(std::size_t(length) + 8));
        if (!m_data || !m_program) {
            *why = "arena full";
            return false;
        }
        std::memset(m_data, 0, kDataBytes);
        int offset = 0;
        for (int i = 0; i < m_code->GetVarCount(); ++i) {
            CVar* v = m_code->GetVar(i);
            if (offset + v->GetStorageSize() > kDataBytes) {
                *why = "data area too small";
                return false;
            }
            m_code->SetVarAddress(v->m_name.GetString(), offset);
            v->m_nAddress = offset;
            for (int lane = 0; lane < 4; ++lane)
                v->InitStorage(reinterpret_cast<float*>(m_data + offset + 4 * lane));
            m_offsets[v->m_name.str()] = offset;
            offset += v->GetStorageSize();
        }
        const BYTE prologue[] = {0x55, 0x8B, 0xEF}; // push ebp; mov ebp,edi
        const BYTE epilogue[] = {0x5D, 0xC3};       // pop ebp; ret
        std::memcpy(m_program, prologue, 3);
        std::memcpy(m_program + 3, m_code->GetStage(1), std::size_t(length));
        std::memcpy(m_program + 3 + length, epilogue, 2);
        return true;
    }
    void Step(std::uint32_t counter) {
        CallRegs regs;
        regs.edi = Addr32(m_data);
        regs.ecx = counter;
        CallCompiled(m_program, regs);
    }
    float* At(const std::string& name) {
        auto it = m_offsets.find(name);
        return it == m_offsets.end() ? nullptr : reinterpret_cast<float*>(m_data + it->second);
    }
    CCode* Code() { return m_code.get(); }

private:
    std::unique_ptr<CCode> m_code;
    BYTE* m_data = nullptr;
    BYTE* m_program = nullptr;
    std::map<std::string, int> m_offsets;
};

// The engine's sine table (one period over 65536 entries), shared by both sides. Built by the
// engine itself: oscillators of other tests in this program build the wave sets beside it.
const float* SineTable() {
    EXPECT_TRUE(InitBasicTables());
    return g_sineTable;
}

// Compiles, runs `samples` samples from counter `first` on both sides with the same starting
// values, and compares every variable. Returns a failure description, or "".
std::string Compare(const Program& p, bool sse2, std::mt19937& rng, int samples, std::uint32_t first,
                    bool* usedLog = nullptr) {
    const float* sine = SineTable(); // before assembling: the code embeds the table's address
    const std::string text = Text(p);
    const std::string assembly = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, sse2);
    CompiledProgram cp;
    std::string why;
    if (!cp.Build(assembly, &why))
        return why + "\n" + text;
    Machine m;
    m.p = &p;
    m.sine = sine;
    std::uniform_real_distribution<float> value(-8.0f, 8.0f);
    m.scalars.resize(p.scalarInit.size());
    for (std::size_t i = 0; i < p.scalarInit.size(); ++i) {
        float* slot = cp.At("s" + std::to_string(i));
        if (!slot)
            return "no variable s" + std::to_string(i) + "\n" + assembly;
        for (int k = 0; k < 4; ++k)
            slot[k] = m.scalars[i][k] = (k == 0 ? p.scalarInit[i] : value(rng));
    }
    m.arrays.resize(p.arraySizes.size());
    for (std::size_t a = 0; a < p.arraySizes.size(); ++a) {
        float* slot = cp.At("a" + std::to_string(a));
        if (!slot)
            return "no array a" + std::to_string(a) + "\n" + assembly;
        m.arrays[a].resize(std::size_t(p.arraySizes[a]));
        for (int e = 0; e < p.arraySizes[a]; ++e)
            for (int k = 0; k < 4; ++k)
                slot[e * 4 + k] = m.arrays[a][std::size_t(e)][k] = value(rng);
    }
    const bool ulp = text.find("log10") != std::string::npos;
    if (usedLog)
        *usedLog = ulp;
    for (int n = 0; n < samples; ++n) {
        cp.Step(first + std::uint32_t(n));
        m.Sample(first + std::uint32_t(n));
        for (std::size_t i = 0; i < m.scalars.size(); ++i) {
            float* slot = cp.At("s" + std::to_string(i));
            for (int k = 0; k < 4; ++k)
                if (!Same(slot[k], m.scalars[i][k], ulp))
                    return "sample " + std::to_string(n) + " s" + std::to_string(i) + " lane " + std::to_string(k) +
                           ": compiled " + Num(slot[k]) + " reference " + Num(m.scalars[i][k]) + "\n" + text;
        }
        for (std::size_t a = 0; a < m.arrays.size(); ++a) {
            float* slot = cp.At("a" + std::to_string(a));
            for (int e = 0; e < p.arraySizes[a]; ++e)
                for (int k = 0; k < 4; ++k)
                    if (!Same(slot[e * 4 + k], m.arrays[a][std::size_t(e)][k], ulp))
                        return "sample " + std::to_string(n) + " a" + std::to_string(a) + "[" + std::to_string(e) +
                               "] lane " + std::to_string(k) + ": compiled " + Num(slot[e * 4 + k]) + " reference " +
                               Num(m.arrays[a][std::size_t(e)][k]) + "\n" + text;
        }
    }
    return "";
}

class CodeRunTest : public testing::TestWithParam<bool> {};

// Every operator, mask combination, function and index edge, each in its own statement.
TEST_P(CodeRunTest, EveryConstructAgrees) {
    std::mt19937 rng(7);
    const std::vector<Program> programs = EveryConstructPrograms();
    for (const Program& p : programs) {
        std::string failure = Compare(p, GetParam(), rng, 2, 0);
        EXPECT_EQ(failure, "");
    }
}

// hop with the sample counter in ecx from 0 to 7, and counted loops.
TEST_P(CodeRunTest, HopAndLoopFollowTheCounter) {
    std::mt19937 rng(11);
    for (int count : {1, 2, 3, 4, 8, 16, 6}) {
        Program p = One({});
        p.blocks.clear();
        Block hop;
        hop.kind = 1;
        hop.count = count;
        hop.stmts = {Set(0, Op("+", S(0), N(1)))};
        p.blocks.push_back(hop);
        EXPECT_EQ(Compare(p, GetParam(), rng, 8, 0), "") << "hop " << count;
    }
    for (int count : {0, 1, 2, 5}) {
        Program p = One({});
        p.blocks.clear();
        Block loop;
        loop.kind = 2;
        loop.count = count;
        loop.stmts = {Set(0, Op("*", S(0), N(1.5f))), Set(1, Op("+", S(1), S(0)))};
        p.blocks.push_back(loop);
        EXPECT_EQ(Compare(p, GetParam(), rng, 3, 0), "") << "loop " << count;
    }
}

TEST_P(CodeRunTest, RandomProgramsAgree) {
    std::mt19937 rng(GetParam() ? 1234 : 4321);
    Generator gen(rng);
    int failures = 0;
    for (int i = 0; i < 1500 && failures < 3; ++i) {
        Program p = gen.Make();
        std::string failure = Compare(p, GetParam(), rng, 4, std::uint32_t(i % 8));
        if (!failure.empty()) {
            ++failures;
            ADD_FAILURE() << failure;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(IndexForms, CodeRunTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Sse2" : "X87"; });

// Stage blocks land in the buffers of the language's stage numbers (2 is buffer 1, 1 buffer 2).
TEST(CodeStages, StageBlocksPickTheirBuffers) {
    SineTable();
    const std::string text = "float a; a = 1; stage(0){ a = 2; } stage(1){ a = 3; } stage(3){ a = 4; } "
                             "stage(2){ a = 5; } a = 6;";
    const std::string assembly = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, true);
    CompiledProgram cp;
    std::string why;
    ASSERT_TRUE(cp.Build(assembly, &why)) << why;
    // One scalar assignment from a constant: movaps xmm0,F; movaps a,xmm0 (7 bytes each).
    EXPECT_EQ(cp.Code()->GetStageLength(0), 14);
    EXPECT_EQ(cp.Code()->GetStageLength(2), 14);
    EXPECT_EQ(cp.Code()->GetStageLength(3), 14);
    EXPECT_EQ(cp.Code()->GetStageLength(1), 3 * 14);
    CVar* two = cp.Code()->FindVar("F2");
    CVar* three = cp.Code()->FindVar("F3");
    CVar* four = cp.Code()->FindVar("F4");
    ASSERT_TRUE(two && three && four);
    EXPECT_EQ(two->GetUseStage(0), 0);
    EXPECT_EQ(three->GetUseStage(0), 2);
    EXPECT_EQ(four->GetUseStage(0), 3);
    EXPECT_EQ(cp.Code()->FindVar("F6")->GetUseStage(0), 1);
}

// A constant past the float range is the infinity it rounds to, and the text goes on after it:
// "1e400" and "-1e400" given, or folded from a product.
TEST(CodeConstants, PastTheFloatRangeTheyAreInfinite) {
    SineTable();
    struct Case {
        const char* text;
        float want;
    };
    const Case cases[] = {
        {"float a; float b; a = 1e400; b = 2;", INFINITY},
        {"float a; float b; a = -1e400; b = 2;", -INFINITY},
        {"float a; float b; a = 1e30*1e30; b = 2;", INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const std::string assembly = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, true);
        CompiledProgram cp;
        std::string why;
        ASSERT_TRUE(cp.Build(assembly, &why)) << why << "\n" << assembly;
        cp.Step(0);
        EXPECT_EQ(cp.At("a")[0], c.want) << assembly;
        EXPECT_EQ(cp.At("b")[0], 2.0f) << "what follows the constant";
    }
}

} // namespace
