// Reads the payload appended to a program file and keeps its ".kve" entries as memory files.
#pragma once
#include <vector>

#include "app/payload_entry.h"

class PayloadReader {
public:
    PayloadReader() = default;
    ~PayloadReader() = default; // the kept memory files belong to the caller
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;

    // The ".kve" entries of the file at path, last table entry first; read once per path.
    // The caller owns (and deletes) the returned memory files.
    std::vector<CMemFile*> GetMemoryEntries(const CString& path);

    int ReadTOC(const CString& path);
    int ExtractEntries(PayloadProgressFn progress, void* user);
    int ExtractEntry(int index);
    int ExtractEntryToMemory(CFile& payload, int index);
    void Reset();

    int GetCount() const { return m_count; }
    const CPayloadEntry& GetEntry(int index) const { return m_entries[index]; }

private:
    CPayloadEntry m_entries[kPayloadMaxEntries];
    int m_count = 0;
    std::vector<CMemFile*> m_keptFiles;
    bool m_loaded = false;
    CString m_programPath;
    const BYTE* m_rotation = kPayloadRotation;
    CString m_tableProblem; // what is wrong with a damaged table, empty otherwise
};
