/*
 * Writes a self-extracting program: a program's own bytes, then the data of the added entries,
 * then a table that locates them. Entries are collected first; CreateFromTemplate or
 * CreateFromResource then supplies the program bytes to WriteProgram, which calls WriteTOC for the
 * rest and commits the file last. The offsets in the table are recorded while the data are
 * written, so data must come before table. Two free functions strip a payload from a program and
 * copy a file over another.
 */
#include "app/self_extractor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/base/resources.h"

namespace {

constexpr UINT kChunk = 1000; // a multiple of 4, so chunks keep the rotation index

void PutInt32(CFile& out, int v) {
    // Made unsigned first, so the shifts also give the right bytes for a negative value.
    const DWORD u = DWORD(v);
    const BYTE b[4] = {BYTE(u), BYTE(u >> 8), BYTE(u >> 16), BYTE(u >> 24)};
    out.Write(b, 4);
}

// Where a program file's own bytes end: at its payload's first entry, else at its end.
ULONGLONG ProgramLength(CFile& file) {
    // A vector keeps the full-size table off the stack.
    std::vector<CPayloadEntry> entries(kPayloadMaxEntries);
    int count = 0;
    if (ReadPayloadTable(file, entries.data(), count) != PAYLOAD_OK || count == 0)
        return file.GetLength();
    // The table need not be in offset order: with entries at 5000 and 4000 the program ends at
    // 4000.
    int first = entries[0].offset;
    for (int i = 1; i < count; ++i)
        first = std::min(first, entries[i].offset);
    return ULONGLONG(first);
}

// The first length bytes of the file at from, appended to out; false with why set. A failed write
// throws CFileException.
bool CopyInto(const CString& from, ULONGLONG length, CFile& out, CString& why) {
    CFile in;
    if (!in.Open(from, CFile::modeRead | CFile::typeBinary)) {
        why = CString::Formatted("could not read %s: %s", from.GetString(), std::strerror(errno));
        return false;
    }
    std::vector<BYTE> buf(1 << 16);
    // Copies exactly length bytes, so a template's own payload stays behind.
    for (ULONGLONG done = 0; done < length;) {
        const UINT got = in.Read(buf.data(), UINT(std::min<ULONGLONG>(buf.size(), length - done)));
        // The source ended before length, for instance because it was shortened after it was
        // measured; a partial copy counts as a failure.
        if (got == 0) {
            why = CString::Formatted("could not read %s", from.GetString());
            return false;
        }
        out.Write(buf.data(), got);
        done += got;
    }
    return true;
}

} // namespace

void CutExistingPayload(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeReadWrite | CFile::typeBinary))
        return;
    const ULONGLONG length = ProgramLength(file);
    try {
        // Without a payload both lengths are equal and the file is not changed.
        if (length < file.GetLength())
            file.SetLength(length);
        file.Close();
    } catch (const CFileException&) {
    }
}

bool CopyFileReplacing(const CString& from, const CString& to, CString* why) {
    CString error;
    CReplacingFile out;
    bool ok = out.Open(to);
    if (ok) {
        std::error_code ec;
        // Takes the whole file, including a payload if there is one.
        const auto size = std::filesystem::file_size(paths::ToNative(from), ec);
        try {
            if (ec)
                error = CString::Formatted("could not read %s: %s", from.GetString(), ec.message().c_str());
            ok = !ec && CopyInto(from, ULONGLONG(size), out, error);
        } catch (const CFileException& e) {
            ok = false;
            error = e.what();
        }
        // The copy of a program stays a program.
        ok = ok && out.MakeExecutable() && out.Commit();
    }
    // An empty error here means that the output side failed, so its reason is used.
    if (!ok && error.IsEmpty())
        error = out.Error();
    if (!ok && why)
        *why = error;
    return ok;
}

void CSelfExtractor::Reset() {
    for (CPayloadEntry& e : m_entries)
        e.Reset();
    m_count = 0;
}

bool CSelfExtractor::AddFileEntry(const CString& path) {
    if (m_count >= kPayloadMaxEntries)
        return false;
    // Filled as a local first, so a file that is refused takes no slot in the table.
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

// Entries with a source object are rotated on the way out; entries read from a path are copied
// byte for byte.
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
            // Counted from the entry's start and not from the buffer's, so a short read does not
            // shift the pattern: after 998 bytes the next one uses m_rotation[2].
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
    // A file that has grown is cut at the recorded size; one that has shrunk ends in the failure
    // below.
    while (done < entry.size) {
        const UINT got = in.Read(buf, UINT(std::min<int>(int(kChunk), entry.size - done)));
        if (got == 0)
            return PAYLOAD_OUTPUT_FAILED;
        output.Write(buf, got);
        done += int(got);
    }
    return PAYLOAD_OK;
}

// The output must already stand behind the program's bytes, since its position becomes the first
// entry's offset.
int CSelfExtractor::WriteTOC(CFile& output, PayloadProgressFn progress, void* user) {
    m_error.Empty();
    try {
        for (int i = 0; i < m_count; ++i) {
            CPayloadEntry& entry = m_entries[i];
            const ULONGLONG pos = output.GetPosition();
            // The end of the entry, and not just its start, must stay within 2147483647.
            if (pos + ULONGLONG(entry.size) > ULONGLONG(std::numeric_limits<int>::max())) {
                m_error = "the program would pass 2 GB";
                return PAYLOAD_OUTPUT_FAILED; // offsets are int32
            }
            entry.offset = int(pos);
            const int result = WriteEntryData(output, entry);
            if (result != PAYLOAD_OK) {
                if (m_error.IsEmpty())
                    m_error =
                        CString::Formatted("the entry %s could not be read whole", entry.name.GetString());
                return result;
            }
            if (progress)
                progress(&entry, user);
        }
        // Each record is offset, size, name and then the name's length; a 5-letter name makes 17
        // bytes. The count and the signature close the file.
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
    } catch (const CFileException& e) {
        // Turns a failed write into a result code, so WriteProgram returns without committing.
        m_error = e.what();
        return PAYLOAD_OUTPUT_FAILED;
    }
}

int CSelfExtractor::WriteProgram(const std::function<bool(CFile&)>& program, const CString& outputPath,
                                 PayloadProgressFn progress, void* user) {
    // Written beside the output and renamed over it: a failure anywhere leaves the old file whole.
    CReplacingFile file;
    if (!file.Open(outputPath)) {
        m_error = file.Error();
        return PAYLOAD_COPY_FAILED;
    }
    try {
        // When program returns false, it has put the reason into m_error itself.
        if (!program(file))
            return PAYLOAD_COPY_FAILED;
    } catch (const CFileException& e) {
        m_error = e.what();
        return PAYLOAD_OUTPUT_FAILED;
    }
    const int result = WriteTOC(file, progress, user);
    if (result != PAYLOAD_OK)
        return result;
    // The execute permission is set before the rename, so the new file can be run as soon as it
    // appears under its name.
    if (!file.MakeExecutable() || !file.Commit()) {
        m_error = file.Error();
        return PAYLOAD_OUTPUT_FAILED;
    }
    return PAYLOAD_OK;
}

int CSelfExtractor::CreateFromTemplate(const CString& templatePath, const CString& outputPath,
                                       PayloadProgressFn progress, void* user) {
    m_error.Empty();
    // Checked before the output is opened, so a call without entries leaves an existing file
    // alone.
    if (m_count == 0)
        return PAYLOAD_NOTHING_TO_DO;
    // A template that carries a payload (an exported program) gives only its program.
    ULONGLONG length = 0;
    {
        CFile in;
        if (!in.Open(templatePath, CFile::modeRead | CFile::typeBinary)) {
            m_error =
                CString::Formatted("could not read %s: %s", templatePath.GetString(), std::strerror(errno));
            return PAYLOAD_COPY_FAILED;
        }
        // Measured in a scope of its own, so the template is closed again before CopyInto opens
        // it.
        length = ProgramLength(in);
    }
    return WriteProgram([&](CFile& out) { return CopyInto(templatePath, length, out, m_error); }, outputPath,
                        progress, user);
}

int CSelfExtractor::CreateFromResource(WORD resourceId, const CString& outputPath, PayloadProgressFn progress,
                                       void* user) {
    m_error.Empty();
    if (m_count == 0)
        return PAYLOAD_NOTHING_TO_DO;
    const std::span<const BYTE> program = FindResourceData(resourceId, "SFX_EXE");
    // m_error stays empty here; the result code alone tells what happened.
    if (program.empty())
        return PAYLOAD_RESOURCE_MISSING;
    return WriteProgram(
        [&](CFile& out) {
            // The resource is written whole, without the search for a payload that a template
            // gets.
            out.Write(program.data(), UINT(program.size()));
            return true;
        },
        outputPath, progress, user);
}

// Reads into the same table that the Add methods fill, so entries collected for writing are lost.
int CSelfExtractor::ReadTOC(const CString& path) {
    m_count = 0;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        // Clears the entries too, so none of an earlier table remain after a failed open.
        Reset();
        return PAYLOAD_OPEN_FAILED;
    }
    return ReadPayloadTable(file, m_entries, m_count);
}
