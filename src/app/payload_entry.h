// The payload appended to a program file: table entries, result codes and byte rotation.
// Layout at the end of the file: entry data, then per entry offset, size, name bytes and
// name length (int32 little-endian), then the count and "VKRQ".
#pragma once
#include "platform/base/archive.h"
#include "platform/base/cstring.h"

enum : int {
    PAYLOAD_OPEN_FAILED = 1000,
    PAYLOAD_BAD_SIGNATURE = 1001,
    PAYLOAD_OK = 1002,
    PAYLOAD_COPY_FAILED = 1003,
    PAYLOAD_NOTHING_TO_DO = 1004,
    PAYLOAD_OUTPUT_FAILED = 1005,
    PAYLOAD_ENTRY_OPEN_FAILED = 1006,
    PAYLOAD_RESOURCE_MISSING = 1007,
};

inline constexpr int kPayloadMaxEntries = 256;
inline constexpr int kPayloadMaxNameLength = 1000;
inline constexpr char kPayloadSignature[4] = {'V', 'K', 'R', 'Q'};

class CPayloadEntry {
public:
    CFile* source = nullptr; // memory entry: not owned
    CString name;
    CString path; // file entry
    int size = 0;
    int offset = 0;

    bool SetFromFile(const CString& filePath);
    bool SetFromObject(CFile* src, const CString& entryName);
    void Reset();
};

using PayloadProgressFn = void (*)(CPayloadEntry* entry, void* user);

// Rotation counts of memory entries, by position within the entry modulo 4.
inline constexpr BYTE kPayloadRotation[4] = {3, 6, 1, 5};

inline BYTE RotateLeft(BYTE b, int c) {
    return c & 7 ? BYTE(b << (c & 7) | b >> (8 - (c & 7))) : b;
}
inline BYTE RotateRight(BYTE b, int c) {
    return c & 7 ? BYTE(b >> (c & 7) | b << (8 - (c & 7))) : b;
}

// Reads the table at the end of an open file into entries[0..count). Every stored count, name
// length, offset and size is checked against the file; a table that breaks them is refused like
// a missing signature, and problem (when given) says what is wrong; it stays empty for a file
// without the signature. Returns PAYLOAD_OK, PAYLOAD_BAD_SIGNATURE or PAYLOAD_NOTHING_TO_DO.
int ReadPayloadTable(CFile& file, CPayloadEntry* entries, int& count, CString* problem = nullptr);
