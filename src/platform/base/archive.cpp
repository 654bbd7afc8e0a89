/*
 * Moves binary data to and from disk files, a file that is replaced on commit, and a memory
 * buffer, and encodes strings and counts on top of them. CArchive checks its direction and passes
 * the bytes to the file behind m_file. A file's Read reports the end of data as a short count,
 * which ReadExact turns into an exception, while failed stream writes throw. A replacing file
 * needs Commit after its last write; Abort drops the replacement.
 */
#include "platform/base/archive.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/text_codec.h"

namespace {

// Separators are replaced after the conversion because in UTF-8 the byte of a backslash is never
// part of another character.
std::string NativePath(const char* path) {
    std::string p = CString(path).ToUtf8();
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

} // namespace

// ---- CFile

CFile::~CFile() {
    // A failing fclose is ignored here, since a destructor must not throw. Call Close first to
    // learn whether the last buffered bytes were written.
    CFile::Abort();
}

// The error code is a parameter so that callers can pass errno as the failed call left it, or
// EBADF when no stream is open.
void CFile::ThrowError(const char* what, int error) const {
    throw CFileException(
        CString::Formatted("%s failed: %s (%s)", what, m_path.GetString(), std::strerror(error)));
}

// Closes the current stream first, even if the new open then fails. Without modeCreate the file
// must exist, also for writing; modeCreate alone empties it. m_path changes only on success.
bool CFile::Open(const char* path, UINT flags) {
    Abort();
    const std::string native = NativePath(path);
    const char* mode = "rb";
    if (flags & modeCreate) {
        if (flags & modeNoTruncate) {
            // Open existing or create, no truncation.
            std::FILE* probe = std::fopen(native.c_str(), "ab");
            // Append mode creates a missing file and leaves an existing one intact, but it would
            // force each write to the end, so the file is reopened with "r+b", which cannot create
            // it.
            if (probe)
                std::fclose(probe);
            mode = "r+b";
        } else {
            mode = (flags & modeReadWrite) ? "w+b" : "wb";
        }
    } else if (flags & (modeWrite | modeReadWrite)) {
        mode = "r+b";
    }
    m_fp = std::fopen(native.c_str(), mode);
    if (m_fp)
        m_path = path;
    return m_fp != nullptr;
}

void CFile::Close() {
    if (std::FILE* fp = Detach()) {
        // fclose writes out what is still buffered, so a full disk may show up only here.
        if (std::fclose(fp) != 0)
            ThrowError("write", errno);
    }
}

void CFile::Abort() {
    if (std::FILE* fp = Detach())
        std::fclose(fp);
}

// A short count means either end of file or a read error; the two are not told apart.
UINT CFile::Read(void* buf, UINT count) {
    if (!m_fp || count == 0)
        return 0;
    return static_cast<UINT>(std::fread(buf, 1, count, m_fp));
}

void CFile::Write(const void* buf, UINT count) {
    if (count == 0)
        return;
    if (!m_fp)
        ThrowError("write", EBADF);
    if (std::fwrite(buf, 1, count, m_fp) != count)
        ThrowError("write", errno);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (!m_fp)
        return 0;
    // A value other than begin or current counts as the end.
    int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : SEEK_END);
    if (fseeko(m_fp, offset, whence) != 0)
        throw CFileException(CString::Formatted("seek failed: %s", m_path.GetString()));
    return GetPosition();
}

ULONGLONG CFile::GetPosition() const {
    if (!m_fp)
        return 0;
    off_t p = ftello(m_fp);
    return p < 0 ? 0 : ULONGLONG(p);
}

ULONGLONG CFile::GetLength() const {
    if (!m_fp)
        return 0;
    // Bytes still in the stream's buffer are not in the size fstat reports, so they are flushed
    // first.
    std::fflush(m_fp);
    struct stat st;
    if (fstat(fileno(m_fp), &st) != 0)
        return 0;
    return ULONGLONG(st.st_size);
}

void CFile::SetLength(ULONGLONG length) {
    if (!m_fp)
        return;
    // Flushed first, or buffered bytes could be written after the cut and lengthen the file again.
    // The stream position does not move, even when it now lies past the end.
    std::fflush(m_fp);
    if (ftruncate(fileno(m_fp), off_t(length)) != 0)
        throw CFileException(CString::Formatted("set length failed: %s", m_path.GetString()));
}

void CFile::Flush() {
    if (m_fp && std::fflush(m_fp) != 0)
        ThrowError("write", errno);
}

bool CFile::Exists(const char* path) {
    struct stat st;
    // True for directories as well, and false when the path cannot be examined.
    return stat(NativePath(path).c_str(), &st) == 0;
}

bool CFile::Remove(const char* path) { return ::unlink(NativePath(path).c_str()) == 0; }

// ---- CReplacingFile

bool CReplacingFile::Open(const char* path, UINT) {
    Abort();
    if (!m_replacement.Begin(NativePath(path)))
        return false;
    // A stream of its own over the same file; the replacement keeps the descriptor it syncs.
    const int fd = dup(m_replacement.Fd());
    // With fdopen, "w+b" does not truncate; it only makes the stream readable and writable.
    std::FILE* fp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!fp) {
        // Takes errno before close can overwrite it. When fdopen failed, no stream owns the
        // duplicate, so it is closed by hand.
        m_replacement.Fail("could not open", errno);
        if (fd >= 0)
            ::close(fd);
        m_replacement.Abandon();
        return false;
    }
    Attach(fp, path);
    return true;
}

void CReplacingFile::Abort() {
    CFile::Abort();
    m_replacement.Abandon();
}

// Flushes and closes the stream before the replacement commits, so buffered bytes reach the file
// first. fclose runs even after a failed flush, and it closes only the duplicate descriptor.
// Either failure is recorded in the replacement, whose Commit gives the result.
bool CReplacingFile::Commit() {
    if (std::FILE* fp = Detach()) {
        const bool flushed = std::fflush(fp) == 0;
        const int error = errno;
        if (!flushed)
            m_replacement.Fail("could not write", error);
        if (std::fclose(fp) != 0)
            m_replacement.Fail("could not close", errno);
    }
    return m_replacement.Commit();
}

CString CReplacingFile::Error() const {
    return CString::FromUtf8(m_replacement.Error());
}

// ---- CMemFile

UINT CMemFile::Read(void* buf, UINT count) {
    // Seek may leave the position past the end; without this test the subtraction below would
    // wrap. With 10 bytes and position 8, a read of 5 gives 2.
    if (m_pos >= m_buf.size())
        return 0;
    size_t n = std::min<size_t>(count, m_buf.size() - m_pos);
    std::memcpy(buf, m_buf.data() + m_pos, n);
    m_pos += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buf, UINT count) {
    if (count == 0)
        return;
    // Growing to the end of the write also covers a gap left by Seek: size 4, position 6 and count
    // 3 give size 9.
    if (m_pos + count > m_buf.size())
        m_buf.resize(m_pos + count);
    std::memcpy(m_buf.data() + m_pos, buf, count);
    m_pos += count;
}

// A position past the end is allowed and does not grow the buffer until something is written. From
// the end of 10 bytes, offset -4 gives 6.
ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == begin ? 0 : (from == current ? LONGLONG(m_pos) : LONGLONG(m_buf.size()));
    LONGLONG p = base + offset;
    if (p < 0)
        throw CFileException("seek before the start of a memory file");
    m_pos = size_t(p);
    return m_pos;
}

void CMemFile::SetLength(ULONGLONG length) {
    m_buf.resize(length);
    if (m_pos > m_buf.size())
        m_pos = m_buf.size();
}

// ---- CArchive

void CArchive::ThrowEof() { throw CArchiveException(CArchiveException::endOfFile, "read past the end of the archive"); }

ULONGLONG CArchive::Remaining() const {
    ULONGLONG len = m_file->GetLength(), pos = m_file->GetPosition();
    // The position can lie past the end, where a plain subtraction would wrap to a huge value.
    return pos < len ? len - pos : 0;
}

void CArchive::CheckAvailable(ULONGLONG bytes) const {
    if (bytes > Remaining())
        throw CArchiveException(CArchiveException::endOfFile, "stored length larger than the data left");
}

void CArchive::Write(const void* buf, UINT count) {
    if (!IsStoring())
        throw CArchiveException(CArchiveException::readOnly, "write to a loading archive");
    m_file->Write(buf, count);
}

UINT CArchive::Read(void* buf, UINT count) {
    if (!IsLoading())
        throw CArchiveException(CArchiveException::writeOnly, "read from a storing archive");
    return m_file->Read(buf, count);
}

void CArchive::ReadExact(void* buf, size_t count) {
    if (!IsLoading())
        throw CArchiveException(CArchiveException::writeOnly, "read from a storing archive");
    if (count == 0)
        return;
    if (m_file->Read(buf, static_cast<UINT>(count)) != count)
        ThrowEof();
}

// The prefix grows with the length: 254 takes one byte, 300 is 0xFF and a WORD, and 65534 or more
// is 0xFF, 0xFFFF and a UINT. 65534 cannot use the WORD form because 0xFFFE there marks UTF-16
// text.
CArchive& CArchive::operator<<(const CString& s) {
    const DWORD n = static_cast<DWORD>(s.GetLength());
    if (n < 255) {
        *this << static_cast<BYTE>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<UINT>(n);
    }
    Write(s.GetString(), n);
    return *this;
}

// Each all-ones value leads on to the next wider field, up to 64 bits. After the UTF-16 marker the
// prefix starts again at one byte: 0xFF, 0xFFFE, 5 means five units, and a second 0xFFFE is an
// ordinary length.
ULONGLONG CArchive::ReadStringLength(bool& wide) {
    wide = false;
    BYTE b;
    *this >> b;
    if (b < 0xFF)
        return b;
    WORD w;
    *this >> w;
    if (w == 0xFFFE) {
        // Unicode marker: the real length prefix follows, counting UTF-16 units.
        wide = true;
        *this >> b;
        if (b < 0xFF)
            return b;
        *this >> w;
    }
    if (w < 0xFFFF)
        return w;
    UINT d;
    *this >> d;
    if (d == 0xFFFFFFFF) {
        ULONGLONG q;
        *this >> q;
        return q;
    }
    return d;
}

CArchive& CArchive::operator>>(CString& s) {
    bool wide;
    ULONGLONG n = ReadStringLength(wide);
    ULONGLONG bytes = wide ? n * 2 : n;
    // Checked before the buffers are allocated, so a narrow string's corrupt length throws instead
    // of asking for that much memory. s is assigned only after a full read and keeps its old value
    // if one throws.
    CheckAvailable(bytes);
    if (!wide) {
        std::string buf(size_t(n), '\0');
        ReadExact(buf.data(), buf.size());
        s = CString(std::move(buf));
    } else {
        std::u16string buf(size_t(n), u'\0');
        std::vector<BYTE> raw(static_cast<size_t>(bytes));
        ReadExact(raw.data(), raw.size());
        // Units are stored low byte first and put together by hand, so the host's byte order does
        // not matter: 0x41, 0x00 gives 0x0041.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = char16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
        s = CString::FromUtf16(buf);
    }
    return *this;
}

// 0xFFFF is the escape, so 65534 takes two bytes and 65535 takes six.
void CArchive::WriteCount(DWORD n) {
    if (n < 0xFFFF) {
        *this << static_cast<WORD>(n);
    } else {
        *this << static_cast<WORD>(0xFFFF) << static_cast<UINT>(n);
    }
}

// Reverses WriteCount. The count is not compared with the data left, so callers must not size
// memory by it unchecked.
DWORD CArchive::ReadCount() {
    WORD w;
    *this >> w;
    if (w != 0xFFFF)
        return w;
    UINT d;
    *this >> d;
    return d;
}
