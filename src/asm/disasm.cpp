/*
 * Turns x86 code bytes back into assembler text by looking them up in a fixed table. Rows prepares
 * the table once, DisassembleInstruction takes the first row that fits the bytes, fills in its
 * text and moves the caller's position on, and DisassembleCode repeats this until the position
 * stops moving. An unchanged position is the only sign that nothing was decoded, so bytes without
 * a table row end a listing. A hex dump and a routine that assembles a snippet and shows its
 * listing complete the set.
 */
#include "asm/disasm.h"

#include "asm/snippet_asm.h"
#include "platform/base/message_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How the byte after the opcode bytes is matched.
enum DisModrm : BYTE {
    kNoModrm, // the opcode bytes are the whole prefix
    // The mask keeps the mod and rm bits and drops the register: 0x95 AND 0xC7 = 0x85 fits a row
    // with value 0x85, and the dropped bits name xmm2.
    kRegFree, // (modrm AND C7) == value: the reg field is an xmm register
    // Here the low three bits are the free ones: after DD, 0xDB AND 0xF8 = 0xD8 fits, and the
    // remaining 3 gives "fstp st(3)".
    kRmFree,  // (modrm AND F8) == value: the rm field is a register
    // From 0xC0 up both mod bits are set, which in x86 means that rm names a register and not
    // memory, so no displacement follows.
    kRegReg,  // modrm >= C0: two registers
};

// One decodable form. tail: the fields after opcode, ModRM and SIB in order (D disp32 or rel32,
// I imm32, B imm8). args: the order the fields fill the %d of the text (R reg field, M rm field,
// S SIB scale, D, I, B). A form with a SIB byte accepts only index eax with base ebp.
struct DisRow {
    // Hex bytes separated by spaces. With kNoModrm, a fixed ModRM or SIB byte is part of this
    // string, as 85 is in "03 85".
    const char* opcode;
    DisModrm modrm;
    BYTE value;
    bool sib;
    const char* tail;
    // Differs from tail where the text wants more or another order: "SDR" prints scale,
    // displacement and register although the tail holds just the displacement. Use at most three
    // letters, as the decoder has room for three values.
    const char* args;
    const char* text;
};

// clang-format off
const DisRow kDisRows[] = {
    {"03 85", kNoModrm, 0, false, "D", "D", "add eax,dword ptr[ebp+%d]\r\n"},
    {"03 C3", kNoModrm, 0, false, "", "", "add eax,ebx;\r\n"},
    {"03 F0", kNoModrm, 0, false, "", "", "add esi,eax;\r\n"},
    {"05", kNoModrm, 0, false, "I", "I", "add eax,%d\r\n"},
    {"25", kNoModrm, 0, false, "I", "I", "and eax,%d;\r\n"},
    {"3B D8", kNoModrm, 0, false, "", "", "cmp ebx,eax;\r\n"},
    {"3B C3", kNoModrm, 0, false, "", "", "cmp eax,ebx;\r\n"},
    {"3D", kNoModrm, 0, false, "I", "I", "cmp eax,%d;\r\n"},
    {"50", kNoModrm, 0, false, "", "", "push eax;\r\n"},
    {"51", kNoModrm, 0, false, "", "", "push ecx;\r\n"},
    {"53", kNoModrm, 0, false, "", "", "push ebx;\r\n"},
    {"55", kNoModrm, 0, false, "", "", "push ebp;\r\n"},
    {"56", kNoModrm, 0, false, "", "", "push esi;\r\n"},
    {"58", kNoModrm, 0, false, "", "", "pop eax\r\n"},
    {"59", kNoModrm, 0, false, "", "", "pop ecx\r\n"},
    {"5B", kNoModrm, 0, false, "", "", "pop ebx\r\n"},
    {"5D", kNoModrm, 0, false, "", "", "pop ebp\r\n"},
    {"5E", kNoModrm, 0, false, "", "", "pop esi\r\n"},
    {"81 A0", kNoModrm, 0, false, "DI", "DI", "and dword ptr[eax+%d],%d\r\n"},
    {"81 FB", kNoModrm, 0, false, "I", "I", "cmp ebx,%d;\r\n"},
    {"89 28", kNoModrm, 0, false, "", "", "mov [eax],ebp;\r\n"},
    {"89 85", kNoModrm, 0, false, "D", "D", "mov dword ptr[ebp+%d],eax\r\n"},
    {"8B 00", kNoModrm, 0, false, "", "", "mov eax,[eax];\r\n"},
    {"8B 18", kNoModrm, 0, false, "", "", "mov ebx,[eax];\r\n"},
    {"8B 85", kNoModrm, 0, false, "D", "D", "mov eax,dword ptr[ebp+%d]\r\n"},
    {"8B BC", kNoModrm, 0, true, "D", "SD", "mov edi,dword ptr[ebp+eax*%d+%d];\r\n"},
    {"8B C1", kNoModrm, 0, false, "", "", "mov eax,ecx;\r\n"},
    {"8B C8", kNoModrm, 0, false, "", "", "mov ecx,eax;\r\n"},
    {"8B D8", kNoModrm, 0, false, "", "", "mov ebx,eax;\r\n"},
    {"8B E8", kNoModrm, 0, false, "", "", "mov ebp,eax;\r\n"},
    {"8B EE", kNoModrm, 0, false, "", "", "mov ebp,esi;\r\n"},
    {"8B EF", kNoModrm, 0, false, "", "", "mov ebp,edi;\r\n"},
    {"8B F8", kNoModrm, 0, false, "", "", "mov edi,eax;\r\n"},
    {"B8", kNoModrm, 0, false, "I", "I", "mov eax,%d;\r\n"},
    {"BD", kNoModrm, 0, false, "I", "I", "mov ebp,%d;\r\n"},
    {"BE", kNoModrm, 0, false, "I", "I", "mov esi,%d;\r\n"},
    {"BF", kNoModrm, 0, false, "I", "I", "mov edi,%d;\r\n"},
    {"C1 E0", kNoModrm, 0, false, "B", "B", "shl eax,%d;\r\n"},
    {"C3", kNoModrm, 0, false, "", "", "ret;\r\n"},
    {"C7 00", kNoModrm, 0, false, "I", "I", "mov [eax],%d;\r\n"},
    {"D8 85", kNoModrm, 0, false, "D", "D", "fadd dword ptr[ebp+%d];\r\n"},
    {"D9 00", kNoModrm, 0, false, "", "", "fld dword ptr[eax]\r\n"},
    {"D9 18", kNoModrm, 0, false, "", "", "fstp dword ptr[eax]\r\n"},
    {"D9 84 05", kNoModrm, 0, false, "D", "D", "fld dword ptr[ebp+%d+eax]\r\n"},
    {"D9 85", kNoModrm, 0, false, "D", "D", "fld dword ptr[ebp+%d]\r\n"},
    {"D9 95", kNoModrm, 0, false, "D", "D", "fst dword ptr[ebp+%d]\r\n"},
    {"D9 9C 05", kNoModrm, 0, false, "D", "D", "fstp dword ptr[ebp+%d+eax]\r\n"},
    {"D9 9D", kNoModrm, 0, false, "D", "D", "fstp dword ptr[ebp+%d]\r\n"},
    {"D9", kRmFree, 0xC0, false, "", "M", "fld st(%d)\r\n"},
    {"D9 C9", kNoModrm, 0, false, "", "", "fxch\r\n"},
    {"D9 E8", kNoModrm, 0, false, "", "", "fld1\r\n"},
    {"D9 F0", kNoModrm, 0, false, "", "", "f2xm1\r\n"},
    {"D9 FC", kNoModrm, 0, false, "", "", "frndint\r\n"},
    {"D9 FD", kNoModrm, 0, false, "", "", "fscale\r\n"},
    {"DB 85", kNoModrm, 0, false, "D", "D", "fild dword ptr[ebp+%d]\r\n"},
    {"DB 95", kNoModrm, 0, false, "D", "D", "fist dword ptr[ebp+%d]\r\n"},
    {"DB 9D", kNoModrm, 0, false, "D", "D", "fistp dword ptr[ebp+%d]\r\n"},
    {"DD", kRmFree, 0xD8, false, "", "M", "fstp st(%d)\r\n"},
    {"DE C1", kNoModrm, 0, false, "", "", "fadd\r\n"},
    {"DE C9", kNoModrm, 0, false, "", "", "fmul\r\n"},
    {"DE E9", kNoModrm, 0, false, "", "", "fsub\r\n"},
    {"FE 00", kNoModrm, 0, false, "", "", "inc [eax];\r\n"},
    {"FF 00", kNoModrm, 0, false, "", "", "inc dword ptr[eax];\r\n"},
    {"FF 10", kNoModrm, 0, false, "", "", "call [eax];\r\n"},
    // One-byte inc/dec are REX prefixes in 64-bit code; the assemblers write FF /1 instead.
    {"FF C8", kNoModrm, 0, false, "", "", "dec eax;\r\n"},
    {"FF CB", kNoModrm, 0, false, "", "", "dec ebx;\r\n"},
    {"FF D0", kNoModrm, 0, false, "", "", "call eax;\r\n"},
    {"FF D6", kNoModrm, 0, false, "", "", "call esi;\r\n"},
    {"0F 28", kRegFree, 0x00, false, "", "R", "movaps xmm%d,dword ptr[eax]\r\n"},
    {"0F 28", kRegFree, 0x03, false, "", "R", "movaps xmm%d,dword ptr[ebx]\r\n"},
    {"0F 28", kRegFree, 0x84, true, "D", "RSD", "movaps xmm%d,dword ptr[ebp+eax*%d+%d]\r\n"},
    {"0F 28", kRegFree, 0x85, false, "D", "RD", "movaps xmm%d,dword ptr[ebp+%d]\r\n"},
    {"0F 28", kRegFree, 0x86, false, "D", "RD", "movaps xmm%d,dword ptr[esi+%d]\r\n"},
    {"0F 28", kRegReg, 0, false, "", "RM", "movaps xmm%d,xmm%d\r\n"},
    {"0F 29", kRegFree, 0x00, false, "", "R", "movaps dword ptr[eax],xmm%d\r\n"},
    {"0F 29", kRegFree, 0x03, false, "", "R", "movaps dword ptr[ebx],xmm%d\r\n"},
    {"0F 29", kRegFree, 0x84, true, "D", "SDR", "movaps dword ptr[ebp+eax*%d+%d],xmm%d\r\n"},
    {"0F 29", kRegFree, 0x85, false, "D", "DR", "movaps dword ptr[ebp+%d],xmm%d\r\n"},
    {"0F 29", kRegFree, 0x86, false, "D", "DR", "movaps dword ptr[esi+%d],xmm%d\r\n"},
    {"0F 51", kRegReg, 0, false, "", "RM", "sqrtps xmm%d,xmm%d;\r\n"},
    {"0F 53", kRegReg, 0, false, "", "RM", "rcpps xmm%d,xmm%d;\r\n"},
    {"0F 57", kRegReg, 0, false, "", "RM", "xorps xmm%d,xmm%d;\r\n"},
    {"0F 54", kRegFree, 0x85, false, "D", "RD", "andps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 54", kRegReg, 0, false, "", "RM", "andps xmm%d,xmm%d\r\n"},
    {"0F 55", kRegFree, 0x85, false, "D", "RD", "andnps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 55", kRegReg, 0, false, "", "RM", "andnps xmm%d,xmm%d\r\n"},
    {"0F 56", kRegFree, 0x85, false, "D", "RD", "orps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 56", kRegReg, 0, false, "", "RM", "orps xmm%d,xmm%d\r\n"},
    {"0F 58", kRegFree, 0x85, false, "D", "RD", "addps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 58", kRegReg, 0, false, "", "RM", "addps xmm%d,xmm%d\r\n"},
    {"0F 59", kRegFree, 0x85, false, "D", "RD", "mulps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 59", kRegReg, 0, false, "", "RM", "mulps xmm%d,xmm%d\r\n"},
    {"0F 5C", kRegFree, 0x85, false, "D", "RD", "subps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 5C", kRegReg, 0, false, "", "RM", "subps xmm%d,xmm%d\r\n"},
    {"0F 5F", kRegFree, 0x85, false, "D", "RD", "maxps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 5F", kRegReg, 0, false, "", "RM", "maxps xmm%d,xmm%d\r\n"},
    {"0F 5B", kRegFree, 0x85, false, "D", "RD", "cvtdq2ps xmm%d,dword ptr[ebp+%d]\r\n"},
    {"0F 5B", kRegReg, 0, false, "", "RM", "cvtdq2ps xmm%d,xmm%d\r\n"},
    {"0F 5E", kRegFree, 0x85, false, "D", "RD", "divps xmm%d,dword ptr[ebp+%d]\r\n"},
    {"0F 5E", kRegReg, 0, false, "", "RM", "divps xmm%d,xmm%d\r\n"},
    {"0F 5D", kRegFree, 0x00, false, "", "R", "minps xmm%d,dword ptr[eax]\r\n"},
    {"0F 5D", kRegFree, 0x03, false, "", "R", "minps xmm%d,dword ptr[ebx]\r\n"},
    {"0F 5D", kRegFree, 0x85, false, "D", "RD", "minps xmm%d,dword ptr [ebp+%d]\r\n"},
    {"0F 5D", kRegReg, 0, false, "", "RM", "minps xmm%d,xmm%d\r\n"},
    {"0F 84", kNoModrm, 0, false, "D", "D", "jz %d\r\n"},
    {"0F 85", kNoModrm, 0, false, "D", "D", "jnz %d\r\n"},
    {"0F 8C", kNoModrm, 0, false, "D", "D", "jl %d\r\n"},
    {"0F 8D", kNoModrm, 0, false, "D", "D", "jnl %d\r\n"},
    {"0F 8E", kNoModrm, 0, false, "D", "D", "jng %d\r\n"},
    {"0F 8F", kNoModrm, 0, false, "D", "D", "jg %d\r\n"},
    {"0F C2", kRegFree, 0x85, false, "DB", "RDB", "cmpps xmm%d,dword ptr [ebp+%d],%d\r\n"},
    {"0F C2", kRegReg, 0, false, "B", "RMB", "cmpps xmm%d,xmm%d,%d\r\n"},
    {"0F C6", kRegReg, 0, false, "B", "RMB", "shufps xmm%d,xmm%d,%d\r\n"},
    {"66 0F 5B", kRegFree, 0x85, false, "D", "RD", "cvtps2dq xmm%d,dword ptr[ebp+%d]\r\n"},
    {"66 0F 5B", kRegReg, 0, false, "", "RM", "cvtps2dq xmm%d,xmm%d\r\n"},
    {"66 0F 72", kRmFree, 0xF0, false, "B", "MB", "pslld xmm%d,%d;\r\n"},
    {"66 0F 7E", kRegFree, 0xC0, false, "", "R", "movd eax,xmm%d;\r\n"},
    {"66 0F DB", kRegFree, 0x85, false, "D", "RD", "pand xmm%d,dword ptr[ebp+%d]\r\n"},
    {"66 0F DB", kRegReg, 0, false, "", "RM", "pand xmm%d,xmm%d\r\n"},
    {"66 0F FE", kRegFree, 0x85, false, "D", "RD", "paddd xmm%d,dword ptr[ebp+%d]\r\n"},
    {"66 0F FE", kRegReg, 0, false, "", "RM", "paddd xmm%d,xmm%d\r\n"},
};
// clang-format on

struct DecodedRow {
    std::vector<BYTE> opcode;
    const DisRow* row;
    int length;
};

const std::vector<DecodedRow>& Rows() {
    // Built on the first call; C++ runs the initialiser of a local static once, even with several
    // threads calling.
    static const std::vector<DecodedRow> rows = [] {
        std::vector<DecodedRow> out;
        for (const DisRow& r : kDisRows) {
            DecodedRow d{{}, &r, 0};
            // strtoul reads one hex byte and leaves end behind it. The loop moves forward only if
            // there was a digit to read, so opcode strings must hold nothing but hex bytes and
            // spaces; other text would keep p in place forever.
            for (const char* p = r.opcode; *p;) {
                char* end = nullptr;
                d.opcode.push_back(BYTE(std::strtoul(p, &end, 16)));
                p = end;
                while (*p == ' ')
                    ++p;
            }
            // For "0F C2" with a ModRM byte and tail "DB" this gives 2 + 1 = 3, and the loop below
            // adds 4 + 1 for a length of 8.
            d.length = int(d.opcode.size()) + (r.modrm != kNoModrm ? 1 : 0) + (r.sib ? 1 : 0);
            for (const char* t = r.tail; *t; ++t)
                d.length += *t == 'B' ? 1 : 4;
            out.push_back(std::move(d));
        }
        return out;
    }();
    return rows;
}

// Tells apart rows with the same opcode bytes: after 0F 28, a ModRM of 0x85 selects the ebp form
// and 0xC1 the register pair.
bool ModrmMatches(DisModrm kind, BYTE value, BYTE m) {
    switch (kind) {
    case kRegFree:
        return (m & 0xC7) == value;
    case kRmFree:
        return (m & 0xF8) == value;
    case kRegReg:
        return m >= 0xC0;
    default:
        return true;
    }
}

int Read32(const BYTE* p) {
    int v;
    // The field can start at any address, so it is copied and not read through an int pointer.
    // Bytes are taken in host order, which matches the low-byte-first x86 encoding on
    // little-endian hosts.
    std::memcpy(&v, p, 4);
    return v;
}

// Replaces each %d of the text by the next value.
CString Fill(const char* text, const int* values, int count) {
    std::string s;
    int next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            // A text with more %d than values gets 0 for the surplus. Numbers are signed, so a
            // displacement of -16 appears as "ebp+-16".
            s += std::to_string(next < count ? values[next++] : 0);
            ++p;
        } else {
            s += *p;
        }
    }
    return CString(std::move(s));
}

} // namespace

// For example, 0F 28 95 10 00 00 00 fits opcode 0F 28, ModRM 0x95 gives register 2 and the
// displacement is 16, so the text is "movaps xmm2,dword ptr[ebp+16]" and position grows by 7.
// count is the size of the whole code, not the bytes left.
CString DisassembleInstruction(const BYTE* code, int& position, int count) {
    if (!code || position < 0 || position >= count)
        return CString();
    const BYTE* at = code + position;
    const int room = count - position;
    for (const DecodedRow& d : Rows()) {
        // Tested before the comparison so that neither memcmp nor the field reads below can pass
        // the end of the code: together they read at most length bytes.
        if (d.length > room)
            continue;
        const int n = int(d.opcode.size());
        if (std::memcmp(at, d.opcode.data(), size_t(n)) != 0)
            continue;
        const DisRow& r = *d.row;
        int i = n;
        BYTE modrm = 0;
        if (r.modrm != kNoModrm) {
            modrm = at[i++];
            // A mismatch goes on to the next row and does not give up, since later rows can share
            // the opcode bytes.
            if (!ModrmMatches(r.modrm, r.value, modrm))
                continue;
        }
        int scale = 0;
        if (r.sib) {
            const BYTE sib = at[i++];
            // The low six bits are index and base, and 0x05 stands for eax and ebp. The top two
            // are the scale as a power of two: 0x85 passes and gives 1 << 2 = 4.
            if ((sib & 0x3F) != 0x05)
                continue;
            scale = 1 << (sib >> 6);
        }
        int disp = 0, imm = 0, imm8 = 0;
        // Fields are read in encoding order into named slots first, because the text may want them
        // in another order. For jumps the value stays the distance from the end of the
        // instruction; no target address is worked out.
        for (const char* t = r.tail; *t; ++t) {
            if (*t == 'B') {
                // One byte without sign, so FF shows as 255.
                imm8 = at[i++];
            } else {
                (*t == 'D' ? disp : imm) = Read32(at + i);
                i += 4;
            }
        }
        int values[3] = {};
        int k = 0;
        for (const char* a = r.args; *a && k < 3; ++a) {
            switch (*a) {
            case 'R':
                values[k++] = (modrm >> 3) & 7;
                break;
            case 'M':
                values[k++] = modrm & 7;
                break;
            case 'S':
                values[k++] = scale;
                break;
            case 'D':
                values[k++] = disp;
                break;
            case 'I':
                values[k++] = imm;
                break;
            default:
                values[k++] = imm8;
                break;
            }
        }
        // Moves only after a full match; every earlier exit leaves it alone, which is what
        // DisassembleCode tests for.
        position += d.length;
        return Fill(r.text, values, k);
    }
    return CString();
}

CString DisassembleCode(const BYTE* code, int count) {
    CString s;
    int position = 0;
    // The cap limits the listing however long the code is. Each pass that goes on has consumed at
    // least one byte.
    for (int i = 0; i < kDisassembleMaxInstructions; ++i) {
        const int before = position;
        s += DisassembleInstruction(code, position, count);
        // Holds at the end of the code, at bytes with no fitting row and for a null code pointer.
        if (position == before)
            break; // nothing further decodes
    }
    return s;
}

// Starts a new line with the offset every 8 bytes: ten bytes give a line "0--" with eight pairs of
// digits and a line "8--" with two. The text begins with a line break, and a null pointer or a
// length of 0 gives an empty string.
CString HexDump(const BYTE* bytes, int length) {
    std::string s;
    char buf[24];
    for (int i = 0; bytes && i < length; ++i) {
        if (i % 8 == 0) {
            std::snprintf(buf, sizeof buf, "\n%d--", i);
            s += buf;
        }
        std::snprintf(buf, sizeof buf, "%.2x", bytes[i]);
        s += buf;
    }
    return CString(std::move(s));
}

void TestSnippet(const CString& text, CStringArray* names, std::vector<int>* offsets) {
    // Static, so all calls share it and two must not run at the same time. Bytes of an earlier
    // call remain in it, but only the first length bytes are listed.
    static BYTE buffer[10000];
    int length = 0;
    // The buffer size goes along as the limit. length starts at 0, so if the assembler leaves it
    // there the message is empty.
    AssembleSnippet(text, names, offsets, buffer, &length, int(sizeof buffer));
    AfxMessageBox(DisassembleCode(buffer, length));
}
