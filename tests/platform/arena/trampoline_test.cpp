#include "platform/arena/trampoline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/arena/code_bytes.h"

// Calls call(code, *regs) with rbx, rbp and r12-r15 set to known 64-bit patterns and stores
// what those registers hold afterwards into out[0..5].
extern "C" void fg_test_ProbeCalleeSaved(std::uint32_t (*call)(const void*, const CallRegs&),
                                         const void* code, const CallRegs* regs, std::uint64_t* out);
asm(R"(
    .pushsection .text
    .globl fg_test_ProbeCalleeSaved
    .type fg_test_ProbeCalleeSaved, @function
fg_test_ProbeCalleeSaved:
    .intel_syntax noprefix
    push rbp
    push rbx
    push r12
    push r13
    push r14
    push r15
    push rcx
    mov rax, rdi
    mov rdi, rsi
    mov rsi, rdx
    mov rbx, 0x1111111111111111
    mov rbp, 0x2222222222222222
    mov r12, 0x3333333333333333
    mov r13, 0x4444444444444444
    mov r14, 0x5555555555555555
    mov r15, 0x6666666666666666
    call rax
    pop rcx
    mov qword ptr [rcx], rbx
    mov qword ptr [rcx + 8], rbp
    mov qword ptr [rcx + 16], r12
    mov qword ptr [rcx + 24], r13
    mov qword ptr [rcx + 32], r14
    mov qword ptr [rcx + 40], r15
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbx
    pop rbp
    ret
    .att_syntax prefix
    .size fg_test_ProbeCalleeSaved, . - fg_test_ProbeCalleeSaved
    .popsection
)");

namespace {

std::uint16_t FpuControl() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void SetFpuControl(std::uint16_t cw) {
    asm volatile("fldcw %0" : : "m"(cw));
}

std::uint16_t FpuTagWord() {
    struct {
        std::uint16_t control, r0, status, r1, tags, r2;
        std::uint32_t rest[4];
    } env;
    // fnstenv masks all exceptions; fldenv puts the environment back as it was.
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
    return env.tags;
}

std::uint64_t CpuFlags() {
    std::uint64_t f;
    asm volatile("sub $128, %%rsp\n\tpushfq\n\tpopq %0\n\tadd $128, %%rsp" : "=r"(f) : : "memory");
    return f;
}

TEST(Trampoline, AddsFloatVectorsThroughEbp) {
    constexpr std::uint32_t kA = 0x100, kB = 0x180, kSum = 0x200;
    CArenaBlock data(0x300);
    ASSERT_EQ(data.Addr() % 16, 0u);
    const float a[4] = {1.0f, 2.5f, -3.0f, 1e6f};
    const float b[4] = {0.5f, 10.0f, 3.0f, 2.0f};
    std::memcpy(data.As(kA), a, 16);
    std::memcpy(data.As(kB), b, 16);

    CCode code;
    code({0x55, 0x89, 0xFD})       // push ebp; mov ebp, edi
        ({0x0F, 0x28, 0x85}, kA)   // movaps xmm0, [ebp + kA]
        ({0x0F, 0x58, 0x85}, kB)   // addps xmm0, [ebp + kB]
        ({0x0F, 0x29, 0x85}, kSum) // movaps [ebp + kSum], xmm0
        ({0x5D, 0xC3});            // pop ebp; ret
    CallCompiledEdi(code.Place(), data.Addr());

    const float* sum = data.As<float>(kSum);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sum[i], a[i] + b[i]) << i;
}

TEST(Trampoline, LoadsEveryRegisterZeroExtendedAndReturnsEax) {
    CArenaBlock data(64);
    CallRegs regs;
    regs.eax = 0x80000001;
    regs.ecx = 0x90000002;
    regs.edx = 0xA0000003;
    regs.ebx = 0xB0000004;
    regs.esi = 0xC0000005;
    regs.edi = 0xD0000006;
    regs.ebp = data.Addr();

    CCode code;                    // 64-bit stores show the upper halves too
    code({0x48, 0x89, 0x45, 0x00}) // mov [rbp], rax
        ({0x48, 0x89, 0x4D, 0x08}) // mov [rbp + 8], rcx
        ({0x48, 0x89, 0x55, 0x10}) // mov [rbp + 16], rdx
        ({0x48, 0x89, 0x5D, 0x18}) // mov [rbp + 24], rbx
        ({0x48, 0x89, 0x75, 0x20}) // mov [rbp + 32], rsi
        ({0x48, 0x89, 0x7D, 0x28}) // mov [rbp + 40], rdi
        ({0x48, 0x89, 0x6D, 0x30}) // mov [rbp + 48], rbp
        ({0xB8}, 0xFEEDF00D)       // mov eax, imm32
        ({0xC3});
    EXPECT_EQ(CallCompiled(code.Place(), regs), 0xFEEDF00Du);

    const std::uint64_t want[7] = {regs.eax, regs.ecx, regs.edx, regs.ebx, regs.esi, regs.edi, regs.ebp};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(data.As<std::uint64_t>()[i], want[i]) << "register " << i;
}

TEST(Trampoline, KeepsCalleeSavedRegisters) {
    CCode code;
    code({0x31, 0xDB})       // xor ebx, ebx
        ({0x31, 0xED})       // xor ebp, ebp
        ({0x45, 0x31, 0xE4}) // xor r12d, r12d
        ({0x45, 0x31, 0xED}) // xor r13d, r13d
        ({0x45, 0x31, 0xF6}) // xor r14d, r14d
        ({0x45, 0x31, 0xFF}) // xor r15d, r15d
        ({0xC3});
    CallRegs regs;
    regs.ebx = 7;
    regs.ebp = 9;
    std::uint64_t after[6] = {};
    fg_test_ProbeCalleeSaved(&CallCompiled, code.Place(), &regs, after);
    const std::uint64_t want[6] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                   0x4444444444444444, 0x5555555555555555, 0x6666666666666666};
    const char* names[6] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after[i], want[i]) << names[i];
}

TEST(Trampoline, StackIsAlignedAtEntry) {
    CCode code;
    code({0x89, 0xE0, 0xC3}); // mov eax, esp; ret
    const void* p = code.Place();
    EXPECT_EQ((CallCompiled(p, {}) + 8) % 16, 0u);
}

TEST(Trampoline, ClearsTheDirectionFlag) {
    CCode code;
    code({0xFD, 0xC3}); // std; ret
    CallCompiled(code.Place(), {});
    EXPECT_EQ(CpuFlags() & 0x400, 0u);
}

class TrampolineFpu : public testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override { m_saved = FpuControl(); }
    void TearDown() override { SetFpuControl(m_saved); }
    std::uint16_t m_saved = 0;
};

TEST_P(TrampolineFpu, RunsWith027FAndRestoresTheCallersControlWord) {
    CArenaBlock cell(16);
    CCode code;
    code({0xB8}, cell.Addr()) // mov eax, cell
        ({0xD9, 0x38})        // fnstcw [eax]
        ({0xC3});
    SetFpuControl(GetParam());
    CallCompiled(code.Place(), {});
    std::uint16_t after = FpuControl();
    SetFpuControl(m_saved);
    EXPECT_EQ(*cell.As<std::uint16_t>(), 0x027F);
    EXPECT_EQ(after, GetParam());
}

// Code that loads a control word of its own (truncation, as a float-to-int conversion sets it)
// from the cell at ebp + 2 and stores the word it ran with at ebp.
const void* ProbeThenLoadOwnWord(CCode& code) {
    code({0x89, 0xFD})       // mov ebp, edi
        ({0xD9, 0x7D, 0x00}) // fnstcw [ebp]
        ({0xD9, 0x6D, 0x02}) // fldcw [ebp + 2]
        ({0xC3});
    return code.Place();
}

TEST_P(TrampolineFpu, CodeThatLoadsItsOwnWordLeavesTheCallersBehind) {
    CArenaBlock cells(16);
    cells.As<std::uint16_t>()[1] = 0x0E7F;
    CCode code;
    const void* entry = ProbeThenLoadOwnWord(code);
    SetFpuControl(GetParam());
    CallCompiledEdi(entry, cells.Addr());
    const std::uint16_t after = FpuControl();
    SetFpuControl(m_saved);
    EXPECT_EQ(cells.As<std::uint16_t>()[0], 0x027F);
    EXPECT_EQ(after, GetParam());
}

// A block's loop of calls: the word stays at 0x027F for the calls and between them, also when
// a call loads a word of its own, and the caller's is back when the scope ends.
TEST_P(TrampolineFpu, ScopeHoldsTheCompiledWordForALoopOfCalls) {
    CArenaBlock cells(16);
    cells.As<std::uint16_t>()[1] = 0x0E7F;
    CCode code;
    const void* entry = ProbeThenLoadOwnWord(code);
    SetFpuControl(GetParam());
    std::uint16_t ran[3] = {}, between[3] = {};
    {
        const CCompiledFpuScope fpu;
        for (int i = 0; i < 3; ++i) {
            CallCompiledEdi(entry, cells.Addr());
            ran[i] = cells.As<std::uint16_t>()[0];
            between[i] = FpuControl();
        }
    }
    const std::uint16_t after = FpuControl();
    SetFpuControl(m_saved);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ran[i], 0x027F) << "call " << i;
        EXPECT_EQ(between[i], 0x027F) << "after call " << i;
    }
    EXPECT_EQ(after, GetParam());
}

// Code whose masked x87 operations set exception flags (a division by zero, the log of a
// negative number) hands a caller that unmasked them a clean status: restoring the caller's word
// over pending flags would fault at the caller's next x87 instruction. Through a plain call and
// at the end of a block's scope.
TEST(TrampolineFpuFlags, ExceptionsTheCodeLeftPendingNeverReachAnUnmaskingCaller) {
    const std::uint16_t saved = FpuControl();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> op; // leaves one value on the stack, sets a flag
    };
    const Case cases[] = {{"DivideByZero", {0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9}}, // fld1; fldz; fdivp
                          {"Invalid", {0xD9, 0xE8, 0xD9, 0xE0, 0xD9, 0xFA}}};     // fld1; fchs; fsqrt
    // Invalid and divide-by-zero unmasked, as a host that traps them runs.
    const std::uint16_t trapping = 0x037F & ~0x0005;
    for (const Case& c : cases) {
        for (bool scoped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (scoped ? " in a scope" : " alone"));
            CCode code;
            for (std::uint8_t b : c.op)
                code({b});
            code({0xDD, 0xD8})({0xC3}); // fstp st0; ret
            const void* entry = code.Place();
            SetFpuControl(trapping);
            if (scoped) {
                const CCompiledFpuScope fpu;
                CallCompiled(entry, {});
            } else {
                CallCompiled(entry, {});
            }
            std::uint16_t status = 0;
            asm volatile("fnstsw %0" : "=m"(status));
            const std::uint16_t control = FpuControl();
            const bool pending = (status & 0x3F & ~control) != 0 || (status & 0x80) != 0;
            EXPECT_FALSE(pending) << "status " << std::hex << status;
            if (!pending) {
                volatile long double a = 1.5L, b = 2.25L;
                EXPECT_EQ(a + b, 3.75L) << "the caller's own x87 arithmetic";
            }
            asm volatile("fnclex");
            SetFpuControl(saved);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CallerControlWords, TrampolineFpu, testing::Values(0x037F, 0x007F, 0x0F7F, 0x027F));

std::uint32_t Mxcsr() {
    std::uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m;
}

void SetMxcsr(std::uint32_t m) {
    asm volatile("ldmxcsr %0" : : "m"(m));
}

// The caller's MXCSR: another rounding, unmasked exceptions, flush-to-zero with
// denormals-are-zero, or the default.
class TrampolineSse : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override { m_saved = Mxcsr(); }
    void TearDown() override { SetMxcsr(m_saved); }
    // What the code runs with: nearest, all masked, the caller's flush bits.
    std::uint32_t Want() const { return (GetParam() & 0x8040) | 0x1F80; }
    std::uint32_t m_saved = 0;
};

// Code that stores the MXCSR it runs with at edi.
const void* ProbeMxcsr(CCode& code) {
    code({0x0F, 0xAE, 0x1F}) // stmxcsr [rdi]
        ({0xC3});
    return code.Place();
}

TEST_P(TrampolineSse, RunsRoundingToNearestWithExceptionsMaskedAndRestoresTheCallers) {
    CArenaBlock cell(16);
    CCode code;
    const void* entry = ProbeMxcsr(code);
    SetMxcsr(GetParam());
    CallCompiledEdi(entry, cell.Addr());
    const std::uint32_t after = Mxcsr();
    SetMxcsr(m_saved);
    EXPECT_EQ(*cell.As<std::uint32_t>() & 0xFFC0, Want());
    EXPECT_EQ(after & 0xFFC0, GetParam() & 0xFFC0);
}

TEST_P(TrampolineSse, ScopeHoldsItForALoopOfCalls) {
    CArenaBlock cell(16);
    CCode code;
    const void* entry = ProbeMxcsr(code);
    SetMxcsr(GetParam());
    std::uint32_t ran[2] = {}, between[2] = {};
    {
        const CCompiledFpuScope fpu;
        for (int i = 0; i < 2; ++i) {
            CallCompiledEdi(entry, cell.Addr());
            ran[i] = *cell.As<std::uint32_t>();
            between[i] = Mxcsr();
        }
    }
    const std::uint32_t after = Mxcsr();
    SetMxcsr(m_saved);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ran[i] & 0xFFC0, Want()) << "call " << i;
        EXPECT_EQ(between[i] & 0xFFC0, Want()) << "after call " << i;
    }
    EXPECT_EQ(after & 0xFFC0, GetParam() & 0xFFC0);
}

// A scope inside another (a second engine's block run from inside the first's), left by an
// exception: the outer still holds, calls after it still run as compiled code wants, and the
// caller's words are back at the end.
TEST_P(TrampolineSse, NestedScopeLeftByAnExceptionKeepsTheOuterOne) {
    CArenaBlock cell(16);
    CCode code;
    const void* entry = ProbeMxcsr(code);
    const std::uint16_t savedControl = FpuControl();
    SetFpuControl(0x037F);
    SetMxcsr(GetParam());
    std::uint32_t inOuter = 0, ranAfter = 0;
    std::uint16_t controlInOuter = 0;
    {
        const CCompiledFpuScope outer;
        try {
            const CCompiledFpuScope inner;
            CallCompiledEdi(entry, cell.Addr());
            throw 1;
        } catch (int) {
        }
        inOuter = Mxcsr();
        controlInOuter = FpuControl();
        CallCompiledEdi(entry, cell.Addr());
        ranAfter = *cell.As<std::uint32_t>();
    }
    const std::uint32_t after = Mxcsr();
    const std::uint16_t controlAfter = FpuControl();
    SetMxcsr(m_saved);
    SetFpuControl(savedControl);
    EXPECT_EQ(inOuter & 0xFFC0, Want());
    EXPECT_EQ(controlInOuter, 0x027F);
    EXPECT_EQ(ranAfter & 0xFFC0, Want());
    EXPECT_EQ(after & 0xFFC0, GetParam() & 0xFFC0);
    EXPECT_EQ(controlAfter, 0x037F);
}

INSTANTIATE_TEST_SUITE_P(CallerMxcsr, TrampolineSse, testing::Values(0x1F80, 0x7F80, 0x3F80, 0x1D00, 0x9FC0));

struct FpuStackCase {
    const char* name;
    int pushes; // fld1 count
    bool pop;   // fstp st0 after each
    friend void PrintTo(const FpuStackCase& c, std::ostream* os) { *os << c.name; }
};

class TrampolineFpuStack : public testing::TestWithParam<FpuStackCase> {};

TEST_P(TrampolineFpuStack, IsEmptyAfterTheCall) {
    CCode code;
    for (int i = 0; i < GetParam().pushes; ++i) {
        code({0xD9, 0xE8}); // fld1
        if (GetParam().pop)
            code({0xDD, 0xD8}); // fstp st0
    }
    code({0xC3});
    CallCompiled(code.Place(), {});
    EXPECT_EQ(FpuTagWord(), 0xFFFF);
    volatile long double a = 1.5L, b = 2.25L;
    EXPECT_EQ(a + b, 3.75L) << "x87 arithmetic works afterwards";
}

INSTANTIATE_TEST_SUITE_P(Code, TrampolineFpuStack,
                         testing::Values(FpuStackCase{"Balanced", 3, true},
                                         FpuStackCase{"LeavesOne", 1, false},
                                         FpuStackCase{"LeavesEight", 8, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
