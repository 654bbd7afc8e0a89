#include "platform/arena/thunk.h"

#include <cstring>
#include <initializer_list>

namespace {
class CCodeWriter {
public:
    void Bytes(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            m_code[m_size++] = b;
    }
    void U16(std::uint16_t v) { Raw(&v, 2); }
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void U64(std::uint64_t v) { Raw(&v, 8); }
    const std::uint8_t* Data() const { return m_code; }
    std::size_t Size() const { return m_size; }

private:
    void Raw(const void* p, std::size_t n) {
        std::memcpy(m_code + m_size, p, n);
        m_size += n;
    }
    std::uint8_t m_code[192];
    std::size_t m_size = 0;
};

// With rbx = rsp after the three saves, the return address is at rbx+24 and stack argument i
// (0 = pushed last) in the slot at rbx+32+8i.
constexpr std::uint32_t ArgDisp(int i) {
    return 32 + 8 * i;
}
} // namespace

void* MakeCallOutThunk(const void* target, int nStackArgs) {
    if (!target || nStackArgs < 0 || nStackArgs > kMaxCallOutArgs)
        return nullptr;
    CCodeWriter w;
    w.Bytes({0x53, 0x56, 0x57}); // push rbx; push rsi; push rdi
    w.Bytes({0x48, 0x89, 0xE3}); // mov rbx, rsp
    w.Bytes({0x89, 0xCF});       // mov edi, ecx
    // mov esi / edx / ecx / r8d / r9d, [rbx + disp8]
    static const std::uint8_t kModRm[5] = {0x73, 0x53, 0x4B, 0x43, 0x4B};
    for (int i = 0; i < nStackArgs && i < 5; ++i) {
        if (i >= 3)
            w.Bytes({0x44}); // REX.R
        w.Bytes({0x8B, kModRm[i], std::uint8_t(ArgDisp(i))});
    }
    w.Bytes({0x48, 0x83, 0xE4, 0xF0}); // and rsp, -16
    int onStack = nStackArgs > 5 ? nStackArgs - 5 : 0;
    if (onStack % 2)
        w.Bytes({0x48, 0x83, 0xEC, 0x08}); // sub rsp, 8
    for (int i = nStackArgs - 1; i >= 5; --i) {
        w.Bytes({0x8B, 0x83}); // mov eax, [rbx + disp32]
        w.U32(ArgDisp(i));
        w.Bytes({0x50}); // push rax
    }
    w.Bytes({0xFC});       // cld
    w.Bytes({0x48, 0xB8}); // mov rax, imm64
    w.U64(reinterpret_cast<std::uintptr_t>(target));
    w.Bytes({0xFF, 0xD0});       // call rax
    w.Bytes({0x89, 0xC0});       // mov eax, eax: the caller may address through rax
    w.Bytes({0x48, 0x89, 0xDC}); // mov rsp, rbx
    w.Bytes({0x5F, 0x5E, 0x5B}); // pop rdi; pop rsi; pop rbx
    if (nStackArgs) {
        w.Bytes({0xC2}); // ret imm16
        w.U16(std::uint16_t(8 * nStackArgs));
    } else {
        w.Bytes({0xC3}); // ret
    }

    void* thunk = ArenaAlloc(w.Size());
    if (thunk)
        std::memcpy(thunk, w.Data(), w.Size());
    return thunk;
}

void FreeCallOutThunk(void* thunk) {
    ArenaFree(thunk);
}
