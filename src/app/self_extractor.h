// Writes a program file with a payload: a copy of a template (or a resource) with entries,
// table, count and signature appended.
#pragma once
#include "app/payload_entry.h"

// A program file that carries a payload loses it (cut at its first entry); others stay as they are.
void CutExistingPayload(const CString& path);

class CSelfExtractor {
public:
    CSelfExtractor() = default;
    virtual ~CSelfExtractor() = default;
    CSelfExtractor(const CSelfExtractor&) = delete;
    CSelfExtractor& operator=(const CSelfExtractor&) = delete;

    void Reset();
    bool AddFileEntry(const CString& path);
    // The source must stay open and unchanged until the write ends.
    bool AddObjectEntry(CFile* source, const CString& name);

    int CreateFromTemplate(const CString& templatePath, const CString& outputPath,
                           PayloadProgressFn progress = nullptr, void* user = nullptr);
    int CreateFromResource(WORD resourceId, const CString& outputPath, PayloadProgressFn progress = nullptr,
                           void* user = nullptr);
    int WriteTOC(CFile& output, PayloadProgressFn progress, void* user);
    int ReadTOC(const CString& path);

    int GetCount() const { return m_count; }
    const CPayloadEntry& GetEntry(int index) const { return m_entries[index]; }

private:
    int WriteEntryData(CFile& output, CPayloadEntry& entry);

    CPayloadEntry m_entries[kPayloadMaxEntries];
    int m_count = 0;
    const BYTE* m_rotation = kPayloadRotation;
};
