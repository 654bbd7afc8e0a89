// Executable code buffers in the arena and the bounded producer output.
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "common/code_buffer.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"
#include "support/test_env.h"

namespace {

TEST(CodeBufferTest, MaxCodeSizeDefaultsToTheOptionAndFollowsSet) {
    // The options record is built here: keep its documents folder in the test's own space.
    setenv("XDG_DOCUMENTS_DIR", (testenv::TempDir() + "/Documents").c_str(), 1);
    EXPECT_EQ(GetMaxCodeSize(), 500000);
    SetMaxCodeSize(1000000);
    EXPECT_EQ(GetMaxCodeSize(), 1000000);
    SetMaxCodeSize(-1); // unset again: back to the option
    EXPECT_EQ(GetMaxCodeSize(), 500000);
}

TEST(CodeBufferTest, NewBufferIsZeroedExecutableLowMemory) {
    BYTE* code = nullptr;
    int size = 0;
    EXPECT_EQ(GrowCodeBuffer(&code, &size, 16), 16);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(size, 16);
    EXPECT_TRUE(ArenaContains(code));
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(code) + 16, std::uintptr_t(1) << 31);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(code) % 16, 0u);
    EXPECT_EQ(std::vector<BYTE>(code, code + 16), std::vector<BYTE>(16, 0));

    code[0] = 0xC3; // ret
    CallRegs regs;
    regs.eax = 0x1234;
    EXPECT_EQ(CallCompiled(code, regs), 0x1234u);
    FreeCodeBuffer(&code, &size);
    EXPECT_EQ(code, nullptr);
}

TEST(CodeBufferTest, GrowKeepsOldBytesAndShrinkKeepsExactlyN) {
    BYTE* code = nullptr;
    int size = 0;
    GrowCodeBuffer(&code, &size, 16);
    for (int i = 0; i < 16; ++i)
        code[i] = BYTE(i + 1);
    BYTE* old = code;
    EXPECT_EQ(GrowCodeBuffer(&code, &size, 500000), 500000);
    EXPECT_NE(code, old);
    EXPECT_EQ(size, 500000);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(code[i], BYTE(i + 1));
    for (int i = 0; i < 500000; ++i)
        code[i] = BYTE(i * 13);

    const int n = 777;
    EXPECT_EQ(GrowCodeBuffer(&code, &size, n), n);
    EXPECT_EQ(size, n);
    EXPECT_GE(ArenaBlockSize(code), size_t(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(code[i], BYTE(i * 13)) << i;

    // No buffer address: nothing changes.
    EXPECT_EQ(GrowCodeBuffer(nullptr, &size, 5), 5);
    EXPECT_EQ(size, n);
    FreeCodeBuffer(&code, &size);
}

TEST(CodeBufferTest, ProducerNeverWritesPastTheBufferAndShowsItsMessage) {
    CScopedMessageRecorder messages;
    BYTE* code = nullptr;
    int size = 0;
    GrowCodeBuffer(&code, &size, 8);

    // The arena block may be larger than asked: guard what lies past the buffer.
    const size_t block = ArenaBlockSize(code);
    std::vector<BYTE> guard(block - 8, 0xEE);
    std::copy(guard.begin(), guard.end(), code + 8);

    CCodeWriter out(code, size);
    const BYTE six[6] = {0x55, 0x8B, 0xEF, 0x90, 0x90, 0x90};
    const BYTE four[4] = {0x90, 0x90, 0x5D, 0xC3};
    out.Put(six, 6);
    EXPECT_FALSE(out.Overflowed());
    out.Put(four, 4);
    EXPECT_TRUE(out.Overflowed());
    EXPECT_EQ(out.Length(), 10);
    EXPECT_EQ(std::vector<BYTE>(code, code + 6), std::vector<BYTE>(six, six + 6));
    EXPECT_EQ(std::vector<BYTE>(code + 8, code + block), guard);

    EXPECT_FALSE(FinishCodeBuffer(&code, &size, out.Length(), "Memory error"));
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"Memory error"});
    EXPECT_EQ(size, 8);
    EXPECT_EQ(code[0], 0xC3); // a lone ret: the partial program never runs
    EXPECT_EQ(CallCompiled(code, CallRegs{}), 0u);

    // Code that fits is kept and the buffer shrinks to it.
    CCodeWriter fits(code, size);
    fits.Put(four + 2, 2);
    EXPECT_TRUE(FinishCodeBuffer(&code, &size, fits.Length(), "Memory error"));
    EXPECT_EQ(size, 2);
    EXPECT_EQ(code[0], 0x5D);
    EXPECT_EQ(code[1], 0xC3);
    EXPECT_EQ(messages.Count(), 1);
    FreeCodeBuffer(&code, &size);
}

} // namespace
