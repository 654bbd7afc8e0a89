/*
 * Runs compiled code in the register and floating-point state it expects, then gives the caller
 * its own state back. CallCompiled looks after MXCSR, while the assembly entry loads the general
 * registers, saves the callee-saved ones and handles the x87 control word. A CCompiledFpuScope
 * sets both control words ahead of a run of calls and raises a thread-local flag, which lets
 * CallCompiled go straight to the entry. The flag belongs to one thread, so a scope must end on
 * the thread that began it, and nested scopes must end in reverse order.
 */
#include "platform/arena/trampoline.h"

#include <cstddef>

// The assembly reads the fields by literal offsets, so reordering CallRegs without changing it
// would load values into the wrong registers.
static_assert(offsetof(CallRegs, eax) == 0 && offsetof(CallRegs, ecx) == 4 && offsetof(CallRegs, edx) == 8 &&
              offsetof(CallRegs, ebx) == 12 && offsetof(CallRegs, esi) == 16 &&
              offsetof(CallRegs, edi) == 20 && offsetof(CallRegs, ebp) == 24);
static_assert(kCompiledFpuControl == 0x027F && kCompiledSse == 0x1F80 && kSseKeptBits == 0x8040);

extern "C" std::uint32_t fg_EnterCompiled(const void* code, const CallRegs* regs);

// fg_EnterCompiled(rdi = code, rsi = regs). Six saved registers and 24 bytes of locals keep
// rsp 16-byte aligned at the call. Nothing is addressed through rbp after the call: the
// compiled code owns it.
asm(R"(
    .pushsection .text
    .p2align 4
    .globl fg_EnterCompiled
    .hidden fg_EnterCompiled
    .type fg_EnterCompiled, @function
fg_EnterCompiled:
    .cfi_startproc
    .intel_syntax noprefix
    push rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbp, 0
    push rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbx, 0
    push r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r12, 0
    push r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r13, 0
    push r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r14, 0
    push r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r15, 0
    sub rsp, 24
    .cfi_adjust_cfa_offset 24

    # A control word that changes costs far more than the call itself: it is loaded only when
    # the caller's differs (a CCompiledFpuScope around a block's samples keeps it set).
    fnstcw word ptr [rsp]
    cmp word ptr [rsp], 0x027F
    je .Lfg_enter_call
    mov word ptr [rsp + 2], 0x027F
    fldcw word ptr [rsp + 2]
.Lfg_enter_call:

    mov r11, rdi
    mov eax, dword ptr [rsi]
    mov ecx, dword ptr [rsi + 4]
    mov edx, dword ptr [rsi + 8]
    mov ebx, dword ptr [rsi + 12]
    mov edi, dword ptr [rsi + 20]
    mov ebp, dword ptr [rsi + 24]
    mov esi, dword ptr [rsi + 16]
    call r11

    # System V wants the direction flag clear and the x87 stack empty; emms marks all empty.
    cld
    emms
    # The caller's word comes back only when the word now differs (the code may set its own);
    # exceptions the code left pending under its masks are cleared first, or the caller's word
    # would unmask them and its next x87 instruction would fault.
    fnstcw word ptr [rsp + 4]
    movzx r11d, word ptr [rsp + 4]
    cmp r11w, word ptr [rsp]
    je .Lfg_enter_restored
    fnclex
    fldcw word ptr [rsp]
.Lfg_enter_restored:

    add rsp, 24
    .cfi_adjust_cfa_offset -24
    pop r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore r15
    pop r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore r14
    pop r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore r13
    pop r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore r12
    pop rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbx
    pop rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbp
    ret
    .att_syntax prefix
    .cfi_endproc
    .size fg_EnterCompiled, . - fg_EnterCompiled
    .popsection
)");

namespace {

// Set while a CCompiledFpuScope holds MXCSR on this thread: reading MXCSR on every call of a
// block's loop would cost more than the call.
thread_local bool t_sseHeld = false;

std::uint32_t ReadMxcsr() {
    std::uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m;
}

void WriteMxcsr(std::uint32_t m) {
    asm volatile("ldmxcsr %0" : : "m"(m));
}

} // namespace

// Inside a scope MXCSR is not looked at; otherwise it is read, and replaced only when its masks or
// rounding differ.
std::uint32_t CallCompiled(const void* code, const CallRegs& regs) {
    if (t_sseHeld)
        return fg_EnterCompiled(code, &regs);
    const std::uint32_t caller = ReadMxcsr();
    // Sticky flags and the kept bits do not count: 0x9FA0 & 0x7F80 is 0x1F80, so that word passes
    // and stays loaded.
    if (CompiledSse(caller))
        return fg_EnterCompiled(code, &regs);
    // A caller rounding down with flush-to-zero has 0xBF80; this keeps 0x8000 and loads 0x9F80,
    // with the sticky flags clear.
    WriteMxcsr((caller & kSseKeptBits) | kCompiledSse);
    const std::uint32_t result = fg_EnterCompiled(code, &regs);
    // The whole word is put back, so exception flags raised by the compiled code are dropped on
    // this path.
    WriteMxcsr(caller);
    return result;
}

CCompiledFpuScope::CCompiledFpuScope() {
    asm volatile("fnstcw %0" : "=m"(m_saved));
    if (m_saved != kCompiledFpuControl) {
        const std::uint16_t control = kCompiledFpuControl;
        asm volatile("fldcw %0" : : "m"(control));
    }
    m_savedSse = ReadMxcsr();
    if (!CompiledSse(m_savedSse))
        WriteMxcsr((m_savedSse & kSseKeptBits) | kCompiledSse);
    // An inner scope finds true here and puts true back, so calls after it still count as held by
    // the outer scope. The flag goes up only once MXCSR is in place.
    m_outerHeld = t_sseHeld;
    t_sseHeld = true;
}

// Compares the present control word, not the one the constructor loaded, because compiled code may
// have changed it in between.
CCompiledFpuScope::~CCompiledFpuScope() {
    std::uint16_t now;
    asm volatile("fnstcw %0" : "=m"(now));
    // Pending exceptions the calls left under the compiled masks go before the caller's word
    // comes back: unmasked by it, they would fault at its next x87 instruction.
    if (now != m_saved)
        asm volatile("fnclex\n\tfldcw %0" : : "m"(m_saved));
    t_sseHeld = m_outerHeld;
    // Tests the saved word just as the constructor did, so MXCSR is written back only if it was
    // replaced there.
    if (!CompiledSse(m_savedSse))
        WriteMxcsr(m_savedSse);
}
