/*
 * Describes the files and memory streams appended to a program file, and reads their table back
 * from its end. An entry is filled from a path or from an open stream, and its source and path
 * members tell the two apart. The reader starts at the signature and works towards the front,
 * since only the end of the table has a known place. It checks the stored numbers before handing
 * out a count, so callers get either a whole table or an empty one.
 */
#include "app/payload_entry.h"

#include <cstring>
#include <limits>

#include "platform/base/message_sink.h"
#include "platform/base/paths.h"

bool CPayloadEntry::SetFromFile(const CString& filePath) {
    CFile file;
    if (!file.Open(filePath, CFile::modeRead | CFile::typeBinary)) {
        AfxMessageBox(CString::Formatted("failed to open %s", filePath.GetString()));
        return false;
    }
    const ULONGLONG length = file.GetLength();
    file.Close();
    // The table holds sizes as non-negative int32.
    if (length > ULONGLONG(std::numeric_limits<int>::max()))
        return false;
    // Assigned only after the checks, so a refused file leaves the entry as it was. The name is
    // the part after the last separator: "/a/b.txt" gives "b.txt".
    source = nullptr;
    size = int(length);
    path = filePath;
    name = filePath.Mid(paths::LastSeparator(filePath) + 1);
    return true;
}

bool CPayloadEntry::SetFromObject(CFile* src, const CString& entryName) {
    if (!src)
        return false;
    const ULONGLONG length = src->GetLength();
    // The name limit matches the one ReadPayloadTable enforces; a longer name would make the whole
    // table unreadable.
    if (length > ULONGLONG(std::numeric_limits<int>::max()) || entryName.GetLength() > kPayloadMaxNameLength)
        return false;
    source = src;
    size = int(length);
    name = entryName;
    path.Empty();
    return true;
}

void CPayloadEntry::Reset() {
    source = nullptr;
    name.Empty();
    path.Empty();
    size = 0;
    offset = 0;
}

namespace {

bool ReadInt32At(CFile& file, ULONGLONG pos, int& value) {
    BYTE b[4];
    file.Seek(LONGLONG(pos), CFile::begin);
    if (file.Read(b, 4) != 4)
        return false;
    // Built byte by byte, so the host's byte order does not matter: 2C 01 00 00 gives 300. FF FF
    // FF FF gives -1, which is why callers test for negative values.
    value = int(DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24);
    return true;
}

} // namespace

int ReadPayloadTable(CFile& file, CPayloadEntry* entries, int& count, CString* problem) {
    count = 0;
    // Resets the full array, so entries must have room for kPayloadMaxEntries elements whatever
    // the file holds.
    for (int i = 0; i < kPayloadMaxEntries; ++i)
        entries[i].Reset();
    if (problem)
        problem->Empty();
    // Clears entries already filled in, so a failure halfway leaves nothing behind.
    auto bad = [&](const CString& why = CString()) {
        for (int i = 0; i < kPayloadMaxEntries; ++i)
            entries[i].Reset();
        count = 0;
        if (problem)
            *problem = why;
        return PAYLOAD_BAD_SIGNATURE;
    };
    auto cut = [&] { return bad("Damaged payload: the table reaches past the start of the file"); };
    try {
        const ULONGLONG length = file.GetLength();
        // The count and the signature alone take 8 bytes.
        if (length < 8)
            return PAYLOAD_BAD_SIGNATURE;
        char sig[4];
        file.Seek(LONGLONG(length - 4), CFile::begin);
        if (file.Read(sig, 4) != 4 || std::memcmp(sig, kPayloadSignature, 4) != 0)
            return PAYLOAD_BAD_SIGNATURE;

        ULONGLONG d = 8; // distance from the end of the file
        int n = 0;
        if (!ReadInt32At(file, length - d, n))
            return bad();
        if (n == 0)
            return PAYLOAD_NOTHING_TO_DO;
        if (n < 0 || n > kPayloadMaxEntries)
            return bad(CString::Formatted("Damaged payload: %d entries (at most %d)", n, kPayloadMaxEntries));

        // Each name's length follows the name, so the table can only be walked backwards, last
        // entry first. In a 100-byte file with one 5-byte name, the count is at 92, the name
        // length at 88, the name at 83, the size at 79 and the offset at 75.
        for (int index = n - 1; index >= 0; --index) {
            int nameLength = 0, size = 0, offset = 0;
            d += 4;
            // d must be compared with length first, as the unsigned length - d would wrap.
            if (d > length || !ReadInt32At(file, length - d, nameLength))
                return cut();
            if (nameLength < 0 || nameLength > kPayloadMaxNameLength)
                return bad(CString::Formatted("Damaged payload: entry %d has a name of %d bytes", index,
                                              nameLength));
            d += ULONGLONG(nameLength);
            if (d > length)
                return cut();
            CString name;
            if (nameLength > 0) {
                file.Seek(LONGLONG(length - d), CFile::begin);
                char* buf = name.GetBufferSetLength(nameLength);
                const UINT got = file.Read(buf, UINT(nameLength));
                name.ReleaseBuffer(nameLength);
                if (got != UINT(nameLength))
                    return cut();
            }
            d += 4;
            if (d > length || !ReadInt32At(file, length - d, size))
                return cut();
            d += 4;
            if (d > length || !ReadInt32At(file, length - d, offset))
                return cut();
            entries[index].name = name;
            entries[index].size = size;
            entries[index].offset = offset;
        }
        // Offsets are absolute: an entry may lie anywhere inside the file (the writer puts the
        // data before the table, other writers need not).
        for (int i = 0; i < n; ++i) {
            const CPayloadEntry& e = entries[i];
            // Widened before adding, because two large int32 values would overflow. An entry may
            // end exactly at the end of the file.
            if (e.size < 0 || e.offset < 0 || ULONGLONG(e.offset) + ULONGLONG(e.size) > length)
                return bad(CString::Formatted("Damaged payload: entry %d (\"%s\") lies outside the file", i,
                                              e.name.GetString()));
        }
        count = n;
        return PAYLOAD_OK;
    } catch (const CFileException&) {
        // A file error is reported like a missing signature, with no reason given.
        return bad();
    }
}
