// Text views of machine code: the instruction listing, a hexadecimal dump.
#pragma once
#include <vector>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

// Most instructions one listing shows.
constexpr int kDisassembleMaxInstructions = 400;

// Listing of at most the first 400 instructions of count bytes. Stops at the first unknown
// instruction or at one that would reach past count.
CString DisassembleCode(const BYTE* code, int count);

// Text of the instruction at position (ended by CR LF) and position advanced past it; an empty
// text and position unchanged when the bytes are unknown or the instruction does not fit count.
CString DisassembleInstruction(const BYTE* code, int& position, int count);

// Hexadecimal text of length bytes, eight to a group.
CString HexDump(const BYTE* bytes, int length);

// Assembles a snippet into a scratch buffer and shows its listing in a message box.
void TestSnippet(const CString& text, CStringArray* names, std::vector<int>* offsets);
