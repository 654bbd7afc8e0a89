#include "app/self_extractor.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>
#include <sys/stat.h>
#include <vector>

#include "common/program_folders.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/base/resources.h"

namespace {

constexpr UINT kChunk = 1000; // a multiple of 4, so chunks keep the rotation index

void PutInt32(CFile& out, int v) {
    const DWORD u = DWORD(v);
    const BYTE b[4] = {BYTE(u), BYTE(u >> 8), BYTE(u >> 16), BYTE(u >> 24)};
    out.Write(b, 4);
}

bool CopyFileReplacing(const CString& from, const CString& to) {
    std::error_code ec;
    const std::filesystem::path dst(paths::ToNative(to));
    if (!std::filesystem::is_regular_file(paths::ToNative(from), ec))
        return false;
    return std::filesystem::copy_file(paths::ToNative(from), dst,
                                      std::filesystem::copy_options::overwrite_existing, ec) &&
           !ec;
}

void RemoveFile(const CString& path) {
    std::error_code ec;
    std::filesystem::remove(paths::ToNative(path), ec);
}

// A program file gets the execute bits wherever it can be read.
void MakeExecutable(const CString& path) {
    struct stat st;
    const std::string native = paths::ToNative(path);
    if (stat(native.c_str(), &st) != 0)
        return;
    const mode_t exec = ((st.st_mode & S_IRUSR) ? S_IXUSR : 0) | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                        ((st.st_mode & S_IROTH) ? S_IXOTH : 0);
    chmod(native.c_str(), st.st_mode | exec);
}

} // namespace

void CutExistingPayload(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeReadWrite | CFile::typeBinary))
        return;
    std::vector<CPayloadEntry> entries(kPayloadMaxEntries);
    int count = 0;
    if (ReadPayloadTable(file, entries.data(), count) != PAYLOAD_OK || count == 0)
        return;
    int first = entries[0].offset;
    for (int i = 1; i < count; ++i)
        first = std::min(first, entries[i].offset);
    try {
        file.SetLength(ULONGLONG(first));
    } catch (const CFileException&) {
    }
}

void CSelfExtractor::Reset() {
    for (CPayloadEntry& e : m_entries)
        e.Reset();
    m_count = 0;
}

bool CSelfExtractor::AddFileEntry(const CString& path) {
    if (m_count >= kPayloadMaxEntries)
        return false;
    CPayloadEntry entry;
    if (!entry.SetFromFile(path))
        return false;
    m_entries[m_count++] = entry;
    return true;
}

bool CSelfExtractor::AddObjectEntry(CFile* source, const CString& name) {
    if (m_count >= kPayloadMaxEntries)
        return false;
    CPayloadEntry entry;
    if (!entry.SetFromObject(source, name))
        return false;
    m_entries[m_count++] = entry;
    return true;
}

int CSelfExtractor::WriteEntryData(CFile& output, CPayloadEntry& entry) {
    BYTE buf[kChunk];
    if (entry.source) {
        int done = 0;
        while (done < entry.size) {
            const UINT want = UINT(std::min<int>(int(kChunk), entry.size - done));
            const UINT got = entry.source->Read(buf, want);
            // A source that delivers fewer bytes than its size would loop forever.
            if (got == 0)
                return PAYLOAD_OUTPUT_FAILED;
            for (UINT i = 0; i < got; ++i)
                buf[i] = RotateLeft(buf[i], m_rotation[(done + int(i)) % 4]);
            output.Write(buf, got);
            done += int(got);
        }
        return PAYLOAD_OK;
    }
    CFile in;
    if (!in.Open(entry.path, CFile::modeRead | CFile::typeBinary)) {
        AfxMessageBox(CString::Formatted("failed to open %s", entry.path.GetString()));
        return PAYLOAD_ENTRY_OPEN_FAILED;
    }
    // Exactly the recorded size, so that the table stays true.
    int done = 0;
    while (done < entry.size) {
        const UINT got = in.Read(buf, UINT(std::min<int>(int(kChunk), entry.size - done)));
        if (got == 0)
            return PAYLOAD_OUTPUT_FAILED;
        output.Write(buf, got);
        done += int(got);
    }
    return PAYLOAD_OK;
}

int CSelfExtractor::WriteTOC(CFile& output, PayloadProgressFn progress, void* user) {
    try {
        for (int i = 0; i < m_count; ++i) {
            CPayloadEntry& entry = m_entries[i];
            const ULONGLONG pos = output.GetPosition();
            if (pos + ULONGLONG(entry.size) > ULONGLONG(std::numeric_limits<int>::max()))
                return PAYLOAD_OUTPUT_FAILED; // offsets are int32
            entry.offset = int(pos);
            const int result = WriteEntryData(output, entry);
            if (result != PAYLOAD_OK)
                return result;
            if (progress)
                progress(&entry, user);
        }
        for (int i = 0; i < m_count; ++i) {
            const CPayloadEntry& entry = m_entries[i];
            PutInt32(output, entry.offset);
            PutInt32(output, entry.size);
            output.Write(entry.name.GetString(), UINT(entry.name.GetLength()));
            PutInt32(output, entry.name.GetLength());
        }
        PutInt32(output, m_count);
        output.Write(kPayloadSignature, 4);
        output.Flush();
        return PAYLOAD_OK;
    } catch (const CFileException&) {
        return PAYLOAD_OUTPUT_FAILED;
    }
}

int CSelfExtractor::CreateFromTemplate(const CString& templatePath, const CString& outputPath,
                                       PayloadProgressFn progress, void* user) {
    if (m_count == 0)
        return PAYLOAD_NOTHING_TO_DO;
    const CString temp = paths::Join(GetUserDataFolder(), "tempdll.dll");
    if (!CopyFileReplacing(templatePath, temp))
        return PAYLOAD_COPY_FAILED;
    CutExistingPayload(temp);

    int result;
    {
        CFile file;
        if (!file.Open(temp, CFile::modeWrite | CFile::typeBinary)) {
            RemoveFile(temp);
            return PAYLOAD_OUTPUT_FAILED;
        }
        try {
            file.SeekToEnd();
            result = WriteTOC(file, progress, user);
        } catch (const CFileException&) {
            result = PAYLOAD_OUTPUT_FAILED;
        }
    }
    // A failed write must not become an output that looks finished.
    if (result != PAYLOAD_OK) {
        RemoveFile(temp);
        return result;
    }
    const bool copied = CopyFileReplacing(temp, outputPath);
    RemoveFile(temp);
    if (!copied)
        return PAYLOAD_COPY_FAILED;
    MakeExecutable(outputPath);
    return PAYLOAD_OK;
}

int CSelfExtractor::CreateFromResource(WORD resourceId, const CString& outputPath, PayloadProgressFn progress,
                                       void* user) {
    if (m_count == 0)
        return PAYLOAD_NOTHING_TO_DO;
    const std::span<const BYTE> program = FindResourceData(resourceId, "SFX_EXE");
    if (program.empty())
        return PAYLOAD_RESOURCE_MISSING;
    CFile file;
    if (!file.Open(outputPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
        return PAYLOAD_OUTPUT_FAILED;
    int result;
    try {
        file.Write(program.data(), UINT(program.size()));
        result = WriteTOC(file, progress, user);
    } catch (const CFileException&) {
        result = PAYLOAD_OUTPUT_FAILED;
    }
    file.Close();
    if (result == PAYLOAD_OK)
        MakeExecutable(outputPath);
    return result;
}

int CSelfExtractor::ReadTOC(const CString& path) {
    m_count = 0;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        Reset();
        return PAYLOAD_OPEN_FAILED;
    }
    return ReadPayloadTable(file, m_entries, m_count);
}
