/*
 * Opens a program file, reads the table of its payload, undoes the byte rotation of each entry it
 * extracts and keeps those whose names end in ".kve" in memory. GetMemoryEntries runs the whole
 * path and caches the result for one path. ExtractEntries and ExtractEntry take their path from
 * m_programPath, which GetMemoryEntries sets, and read the table afresh before they touch an
 * entry.
 */
#include "app/payload_reader.h"

#include <vector>

#include "platform/base/message_sink.h"

std::vector<CMemFile*> PayloadReader::GetMemoryEntries(const CString& path) {
    if (!m_loaded || path != m_programPath) {
        Reset();
        // Read here for the result code that picks the message; ExtractEntries reads the table
        // again once m_programPath is set.
        const int result = ReadTOC(path);
        if (result == PAYLOAD_BAD_SIGNATURE)
            AfxMessageBox(m_tableProblem.IsEmpty() ? CString("Invalid signature") : m_tableProblem, MB_OK);
        else if (result == PAYLOAD_NOTHING_TO_DO)
            AfxMessageBox("Nothing to do", MB_OK);
        m_programPath = path;
        ExtractEntries(nullptr, nullptr);
        // Set after a failure too, so a damaged file shows its message once and later calls for
        // that path return the empty list.
        m_loaded = true;
    }
    return m_keptFiles;
}

int PayloadReader::ReadTOC(const CString& path) {
    m_count = 0;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
        for (CPayloadEntry& e : m_entries)
            e.Reset();
        m_tableProblem.Empty();
        return PAYLOAD_OPEN_FAILED;
    }
    return ReadPayloadTable(file, m_entries, m_count, &m_tableProblem);
}

int PayloadReader::ExtractEntries(PayloadProgressFn progress, void* user) {
    const int result = ReadTOC(m_programPath);
    if (result != PAYLOAD_OK)
        return result;
    CFile file;
    if (!file.Open(m_programPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return PAYLOAD_ENTRY_OPEN_FAILED;
    for (int index = m_count - 1; index >= 0; --index) {
        // The result is not looked at: an entry that cannot be read is left out and the others
        // still follow.
        ExtractEntryToMemory(file, index);
        if (progress)
            progress(&m_entries[index], user);
    }
    return PAYLOAD_OK;
}

int PayloadReader::ExtractEntry(int index) {
    const int result = ReadTOC(m_programPath);
    if (result != PAYLOAD_OK)
        return result;
    if (index < 0 || index >= m_count)
        return PAYLOAD_NOTHING_TO_DO;
    CFile file;
    if (!file.Open(m_programPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return PAYLOAD_ENTRY_OPEN_FAILED;
    return ExtractEntryToMemory(file, index);
}

int PayloadReader::ExtractEntryToMemory(CFile& payload, int index) {
    if (index < 0 || index >= m_count)
        return PAYLOAD_OK;
    const CPayloadEntry& entry = m_entries[index];
    // Size and offset were checked against the file when the table was read.
    std::vector<BYTE> bytes(size_t(entry.size));
    try {
        payload.Seek(entry.offset, CFile::begin);
        if (payload.Read(bytes.data(), UINT(bytes.size())) != bytes.size())
            return PAYLOAD_OK; // the file shrank under us: keep nothing of it
    } catch (const CFileException&) {
        return PAYLOAD_OK;
    }
    // Undoes the writer's RotateLeft. The index counts from the entry's start, so byte 5 uses
    // m_rotation[1].
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = RotateRight(bytes[i], m_rotation[i % 4]);
    if (entry.name.Right(4) == ".kve")
        m_keptFiles.push_back(new CMemFile(std::move(bytes)));
    return PAYLOAD_OK;
}

void PayloadReader::Reset() {
    for (CPayloadEntry& e : m_entries)
        e.Reset();
    m_count = 0;
    m_keptFiles.clear();
    m_loaded = false;
}
