// Entry from C++ into compiled code that uses 32-bit registers and addresses.
#pragma once
#include <cstdint>

// What the compiled frame expects in its registers; each is loaded zero-extended.
struct CallRegs {
    std::uint32_t eax = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
    std::uint32_t ebx = 0;
    std::uint32_t esi = 0;
    std::uint32_t edi = 0;
    std::uint32_t ebp = 0;
};

// Calls the code (which ends with a plain ret and leaves the stack as it found it) and returns
// its eax. rbx, rbp and r12-r15 are kept; the x87 control word is 0x027F during the call and
// the caller's afterwards; SSE rounds to nearest with every exception masked during the call
// (the caller's flush-to-zero and denormals-are-zero bits are kept), and the caller's MXCSR is
// back afterwards; the x87 stack is left empty and the direction flag clear. The code
// may use push, pop and call; rsp is 16-byte aligned at the call, as the System V ABI has it.
std::uint32_t CallCompiled(const void* code, const CallRegs& regs);

inline std::uint32_t CallCompiledEdi(const void* code, std::uint32_t edi) {
    CallRegs regs;
    regs.edi = edi;
    return CallCompiled(code, regs);
}

inline constexpr std::uint16_t kCompiledFpuControl = 0x027F;
// MXCSR during compiled code: exceptions masked, round to nearest, plus the caller's
// flush-to-zero and denormals-are-zero bits.
inline constexpr std::uint32_t kCompiledSse = 0x1F80;
inline constexpr std::uint32_t kSseKeptBits = 0x8040;
// Masks and rounding as compiled code wants them (the sticky flags and the kept bits aside).
inline constexpr bool CompiledSse(std::uint32_t mxcsr) {
    return (mxcsr & 0x7F80) == kCompiledSse;
}

// Holds the x87 control word at kCompiledFpuControl, and MXCSR as CallCompiled sets it, for a
// run of calls (the samples of a block), so that CallCompiled need not load them and load the
// caller's back on every call (MXCSR is not even read per call: C++ inside must leave it as it
// is); the caller's are back when the scope ends. Scopes nest. Only for loops of calls: C++ inside runs at 53-bit x87
// precision.
class CCompiledFpuScope {
public:
    CCompiledFpuScope();
    ~CCompiledFpuScope();
    CCompiledFpuScope(const CCompiledFpuScope&) = delete;
    CCompiledFpuScope& operator=(const CCompiledFpuScope&) = delete;

private:
    std::uint16_t m_saved = 0;
    std::uint32_t m_savedSse = 0;
    bool m_outerHeld = false;
};
