// Writes a program file with a payload: a copy of a template (or a resource) with entries,
// table, count and signature appended.
#pragma once
#include <functional>

#include "app/payload_entry.h"

// A program file that carries a payload loses it (cut at its first entry); others stay as they are.
void CutExistingPayload(const CString& path);
// A copy with the execute bits, put in place only once whole; false with why (when given) set and
// any old file at to left as it was.
bool CopyFileReplacing(const CString& from, const CString& to, CString* why = nullptr);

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
    // What made the last write fail, with the system's reason; empty when it did not.
    const CString& GetError() const { return m_error; }

    int GetCount() const { return m_count; }
    const CPayloadEntry& GetEntry(int index) const { return m_entries[index]; }

private:
    int WriteEntryData(CFile& output, CPayloadEntry& entry);
    // The program's bytes from program, then the payload, into a new version of the output.
    int WriteProgram(const std::function<bool(CFile&)>& program, const CString& outputPath,
                     PayloadProgressFn progress, void* user);

    CPayloadEntry m_entries[kPayloadMaxEntries];
    int m_count = 0;
    const BYTE* m_rotation = kPayloadRotation;
    CString m_error;
};
