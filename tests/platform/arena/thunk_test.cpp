#include "platform/arena/thunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/arena/code_bytes.h"
#include "platform/arena/trampoline.h"

// Records rdi, rsi, rdx, rcx, r8, r9 and rsp as the target sees them, then jumps to it.
// fg_test_DirtyResult returns 0x12345678 with the upper half of rax set.
extern "C" {
std::uint64_t fg_test_shimRegs[7];
const void* fg_test_shimTarget;
void fg_test_Shim();
void fg_test_DirtyResult();
}
asm(R"(
    .pushsection .text
    .globl fg_test_Shim
    .type fg_test_Shim, @function
fg_test_Shim:
    .intel_syntax noprefix
    mov qword ptr [rip + fg_test_shimRegs], rdi
    mov qword ptr [rip + fg_test_shimRegs + 8], rsi
    mov qword ptr [rip + fg_test_shimRegs + 16], rdx
    mov qword ptr [rip + fg_test_shimRegs + 24], rcx
    mov qword ptr [rip + fg_test_shimRegs + 32], r8
    mov qword ptr [rip + fg_test_shimRegs + 40], r9
    mov qword ptr [rip + fg_test_shimRegs + 48], rsp
    jmp qword ptr [rip + fg_test_shimTarget]
    .size fg_test_Shim, . - fg_test_Shim

    .globl fg_test_DirtyResult
    .type fg_test_DirtyResult, @function
fg_test_DirtyResult:
    mov rax, 0xFFFFFFFF12345678
    ret
    .att_syntax prefix
    .size fg_test_DirtyResult, . - fg_test_DirtyResult
    .popsection
)");

namespace {

// Pushes the arguments (first argument pushed last), loads ecx and calls through eax.
CCode& EmitCallOut(CCode& code, std::uint32_t thunk, std::uint32_t self,
                   const std::vector<std::uint32_t>& args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        code({0x68}, *it);     // push imm32
    code({0xB9}, self);        // mov ecx, self
    code({0xB8}, thunk);       // mov eax, thunk
    return code({0xFF, 0xD0}); // call eax
}

struct CThunk {
    explicit CThunk(void* p) : p(p) {}
    ~CThunk() { FreeCallOutThunk(p); }
    std::uint32_t Addr() const { return Addr32(p); }
    void* p;
};

// --- one object, two stack arguments, through a table of 32-bit cells --------------------

struct CAccount : CArenaObject {
    std::uint32_t m_balance = 1000;
    std::uint32_t m_lastIn = 0, m_lastOut = 0;
};

std::uint32_t Transfer(std::uint32_t self, std::uint32_t in, std::uint32_t out) {
    auto* account = FromAddr32<CAccount>(self);
    account->m_lastIn = in;
    account->m_lastOut = out;
    account->m_balance += in - out;
    return account->m_balance;
}

TEST(CallOut, ThroughCellKeepsEbxEsiEdiEbp) {
    std::unique_ptr<CAccount> account(new CAccount);
    CThunk thunk(MakeCallOutThunk(&Transfer));
    ASSERT_NE(thunk.p, nullptr);
    EXPECT_TRUE(ArenaContains(thunk.p));
    CArenaBlock cells(16);
    cells.As<std::uint32_t>()[2] = thunk.Addr();
    CArenaBlock data(64);

    CCode code;
    code({0x89, 0xFD})                  // mov ebp, edi
        ({0xBB}, 0x11111111)            // mov ebx, imm32
        ({0xBE}, 0x22222222)            // mov esi, imm32
        ({0xBF}, 0x33333333)            // mov edi, imm32
        ({0x48, 0x89, 0x65, 0x18})      // mov [rbp + 24], rsp
        ({0x68}, 30)                    // push 30 (second argument)
        ({0x68}, 500)                   // push 500 (first argument)
        ({0xB9}, Addr32(account.get())) // mov ecx, object
        ({0xB8}, cells.Addr(8))         // mov eax, cell
        ({0x8B, 0x00})                  // mov eax, [eax]
        ({0xFF, 0xD0})                  // call eax
        ({0x89, 0x45, 0x00})            // mov [ebp], eax
        ({0x89, 0x5D, 0x04})            // mov [ebp + 4], ebx
        ({0x89, 0x75, 0x08})            // mov [ebp + 8], esi
        ({0x89, 0x7D, 0x0C})            // mov [ebp + 12], edi
        ({0x89, 0x6D, 0x10})            // mov [ebp + 16], ebp
        ({0x48, 0x89, 0x65, 0x20})      // mov [rbp + 32], rsp
        ({0xC3});
    CallCompiledEdi(code.Place(), data.Addr());

    EXPECT_EQ(account->m_lastIn, 500u);
    EXPECT_EQ(account->m_lastOut, 30u);
    const std::uint32_t* out = data.As<std::uint32_t>();
    EXPECT_EQ(out[0], 1470u) << "result in eax";
    EXPECT_EQ(out[1], 0x11111111u) << "ebx";
    EXPECT_EQ(out[2], 0x22222222u) << "esi";
    EXPECT_EQ(out[3], 0x33333333u) << "edi";
    EXPECT_EQ(out[4], data.Addr()) << "ebp";
    EXPECT_EQ(data.As<std::uint64_t>(24)[0], data.As<std::uint64_t>(32)[0]) << "arguments popped";
}

// --- every argument count, with the caller's stack aligned either way --------------------

std::uint32_t g_gotSelf;
std::uint32_t g_gotArgs[kMaxCallOutArgs];
int g_gotCount;

std::uint32_t Mix(std::uint32_t r, std::uint32_t a) {
    return r * 31 + a;
}

template <typename Seq> struct CTarget;
template <std::size_t... I> struct CTarget<std::index_sequence<I...>> {
    static std::uint32_t Fn(std::uint32_t self, callout_detail::Slot<decltype(I)>... a) {
        g_gotSelf = self;
        g_gotCount = int(sizeof...(I));
        std::uint32_t r = self;
        ((g_gotArgs[I] = a, r = Mix(r, a)), ...);
        return r;
    }
};

template <std::size_t... N> std::array<const void*, sizeof...(N)> MakeTargets(std::index_sequence<N...>) {
    return {reinterpret_cast<const void*>(&CTarget<std::make_index_sequence<N>>::Fn)...};
}
const auto kTargets = MakeTargets(std::make_index_sequence<kMaxCallOutArgs + 1>());

class CallOutArgs : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(CallOutArgs, ArriveInSystemVRegistersAndStack) {
    const auto [n, misalign] = GetParam();
    fg_test_shimTarget = kTargets[n];
    CThunk thunk(MakeCallOutThunk(reinterpret_cast<const void*>(&fg_test_Shim), n));
    ASSERT_NE(thunk.p, nullptr);

    const std::uint32_t self = 0x87654321;
    std::vector<std::uint32_t> args; // high bits set: push imm32 sign-extends them into the slot
    for (int i = 0; i < n; ++i)
        args.push_back(0x80000011u + 0x01020304u * i);
    CArenaBlock data(64);
    CallRegs regs;
    regs.ebp = data.Addr();

    CCode code;
    code({0x48, 0x89, 0x65, 0x00}); // mov [rbp], rsp
    if (misalign)
        code({0x6A, 0x00}); // push 0
    EmitCallOut(code, thunk.Addr(), self, args);
    if (misalign)
        code({0x5A});              // pop edx
    code({0x48, 0x89, 0x65, 0x08}) // mov [rbp + 8], rsp
        ({0x48, 0x89, 0x45, 0x10}) // mov [rbp + 16], rax
        ({0xC3});
    g_gotCount = -1;
    CallCompiled(code.Place(), regs);

    ASSERT_EQ(g_gotCount, n);
    EXPECT_EQ(g_gotSelf, self);
    std::uint32_t expect = self;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(g_gotArgs[i], args[i]) << "argument " << i;
        expect = Mix(expect, args[i]);
    }
    EXPECT_EQ(fg_test_shimRegs[0], self) << "rdi zero-extended";
    for (int i = 0; i < std::min(n, 5); ++i)
        EXPECT_EQ(fg_test_shimRegs[1 + i], args[i]) << "register argument " << i << " zero-extended";
    EXPECT_EQ((fg_test_shimRegs[6] + 8) % 16, 0u) << "stack aligned at the call";
    const std::uint64_t* out = data.As<std::uint64_t>();
    EXPECT_EQ(out[0], out[1]) << "caller's stack balanced";
    EXPECT_EQ(out[2], expect) << "result zero-extended in rax";
}

INSTANTIATE_TEST_SUITE_P(Counts, CallOutArgs,
                         testing::Combine(testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 11, kMaxCallOutArgs),
                                          testing::Bool()));

// Compiled code may address through the result ([eax] is [rax] in 64-bit mode).
TEST(CallOut, ResultIsZeroExtendedWhateverTheTargetLeftAbove) {
    CThunk thunk(MakeCallOutThunk(reinterpret_cast<const void*>(&fg_test_DirtyResult), 0));
    CArenaBlock data(16);
    CCode code;
    EmitCallOut(code, thunk.Addr(), 0, {})({0x48, 0x89, 0x45, 0x00}) // mov [rbp], rax
        ({0xC3});
    CallRegs regs;
    regs.ebp = data.Addr();
    CallCompiled(code.Place(), regs);
    EXPECT_EQ(*data.As<std::uint64_t>(), 0x12345678u);
}

TEST(CallOut, RejectsWhatItCannotBuild) {
    EXPECT_EQ(MakeCallOutThunk(reinterpret_cast<const void*>(&Transfer), -1), nullptr);
    EXPECT_EQ(MakeCallOutThunk(reinterpret_cast<const void*>(&Transfer), kMaxCallOutArgs + 1), nullptr);
    EXPECT_EQ(MakeCallOutThunk(nullptr, 2), nullptr);
}

// --- member functions with typed arguments ----------------------------------------------

enum class EMode : std::uint8_t { Off, Soft, Hard };

class CMixer : public CArenaObject {
public:
    std::uint32_t Add(std::int32_t a, std::uint16_t b) {
        m_sum += a + b;
        return std::uint32_t(m_sum);
    }
    void Configure(float gain, EMode mode, const float* table) noexcept {
        m_gain = gain;
        m_mode = mode;
        m_first = table[0];
    }
    const char* Name() const { return m_name; }
    std::int32_t m_sum = 0;
    float m_gain = 0;
    EMode m_mode = EMode::Off;
    float m_first = 0;
    char m_name[8] = "mixer";
};

TEST(CallOut, MethodThunksConvertArguments) {
    std::unique_ptr<CMixer> mixer(new CMixer);
    CThunk add(MakeMethodCallOutThunk<&CMixer::Add>());
    CThunk configure(MakeMethodCallOutThunk<&CMixer::Configure>());
    CThunk name(MakeMethodCallOutThunk<&CMixer::Name>());
    CArenaBlock table(16);
    *table.As<float>() = 0.25f;
    CArenaBlock data(16);
    CallRegs regs;
    regs.ebp = data.Addr();

    const std::uint32_t self = Addr32(mixer.get());
    CCode code;
    EmitCallOut(code, add.Addr(), self, {std::uint32_t(-50), 0x10007}) // b truncates to 7
        ({0x89, 0x45, 0x00});                                          // mov [ebp], eax
    EmitCallOut(code, configure.Addr(), self, {0x3FC00000 /* 1.5f */, 2, table.Addr()});
    EmitCallOut(code, name.Addr(), self, {})({0x89, 0x45, 0x04}) // mov [ebp + 4], eax
        ({0xC3});
    CallCompiled(code.Place(), regs);

    EXPECT_EQ(mixer->m_sum, -43);
    EXPECT_EQ(data.As<std::int32_t>()[0], -43);
    EXPECT_EQ(mixer->m_gain, 1.5f);
    EXPECT_EQ(mixer->m_mode, EMode::Hard);
    EXPECT_EQ(mixer->m_first, 0.25f);
    EXPECT_EQ(data.As<std::uint32_t>()[1], Addr32(mixer->m_name));
}

} // namespace
