/*
 * Moves bytes between files, registry values and one growable memory block. A whole-file read
 * makes room in the block first, fills that room through the positional read loop, and only then
 * counts the bytes as data. A whole-file write creates the file, runs the matching write loop and
 * deletes the file if a step fails. A folder walk keeps its open directory in the search object,
 * so the caller passes the same object until the walk returns false.
 */
#include "app/export_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/paths.h"

namespace exportfiles {

// Clearing the pointer with the sizes lets the destructor run after an explicit call: it then
// frees null, which does nothing.
void ByteBuffer::Free() {
    std::free(m_data);
    Reset();
}

bool ByteBuffer::Reserve(std::uint32_t n) {
    // Summed in 64 bits so it cannot wrap: size 4294967290 plus 10 is 4294967300 and is refused,
    // where 32 bits would give 4 and seem to fit.
    const std::uint64_t want = std::uint64_t(m_size) + n;
    if (want > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (want <= m_capacity)
        return true;
    // A zero-sized reallocation may return null without failing.
    void* grown = std::realloc(m_data, want ? size_t(want) : 1);
    // A failed realloc leaves the old block valid, and m_data still points to it. After a success,
    // pointers taken earlier from Data() or End() may be stale.
    if (!grown)
        return false;
    m_data = static_cast<BYTE*>(grown);
    m_capacity = std::uint32_t(want);
    return true;
}

bool ByteBuffer::Append(const void* bytes, std::uint32_t n) {
    if (!Reserve(n))
        return false;
    // memcpy must not get a null pointer even for zero bytes, and an empty append may pass one.
    if (n)
        std::memcpy(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

void ByteBuffer::Commit(std::uint32_t n) {
    // Never past the reserved room.
    m_size += std::min(n, m_capacity - m_size);
}

bool ReadAt(int fd, BYTE* to, size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = pread(fd, to, n, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file. Part of the target may already be filled by then.
        if (got <= 0)
            return false;
        to += got;
        n -= size_t(got);
        at += std::uint64_t(got);
    }
    return true;
}

bool WriteAt(int fd, const BYTE* from, size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t put = pwrite(fd, from, n, off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        n -= size_t(put);
        at += std::uint64_t(put);
    }
    return true;
}

} // namespace exportfiles

bool ReadWholeFile(exportfiles::ByteBuffer& buffer, const CString& path) {
    const int fd = open(paths::ToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Reserve comes last, so a folder, a pipe or an oversized file is turned away before the
    // buffer is touched.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              std::uint64_t(st.st_size) <= std::numeric_limits<std::uint32_t>::max() &&
              buffer.Reserve(std::uint32_t(st.st_size));
    if (ok) {
        ok = exportfiles::ReadAt(fd, buffer.End(), size_t(st.st_size), 0);
        if (ok)
            buffer.Commit(std::uint32_t(st.st_size));
    }
    close(fd);
    return ok;
}

bool WriteWholeFile(const CString& path, const void* bytes, std::uint32_t size,
                    std::optional<std::time_t> lastWrite) {
    const std::string native = paths::ToNative(path);
    // O_EXCL joins the existence check and the creation in one step, so the unlink below only
    // meets a file created here.
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = exportfiles::WriteAt(fd, static_cast<const BYTE*>(bytes), size, 0);
    if (ok && lastWrite) {
        // The access time is left alone. This follows the last write, which would otherwise move
        // the modification time again.
        const timespec times[2] = {{0, UTIME_OMIT}, {*lastWrite, 0}};
        ok = futimens(fd, times) == 0;
    }
    // close stands first so that it runs after a failure too; its own error counts because delayed
    // write errors can surface there.
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlink(native.c_str());
    return ok;
}

void PlainFileSearch::Close() {
    if (m_dir)
        closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
}

bool FindNextPlainFile(const CString& folder, PlainFileSearch& search, PlainFileRecord& record) {
    const std::string native = paths::ToNative(folder);
    // The folder matters only on the call that opens the search; later calls continue in the
    // directory already open.
    if (!search.m_dir) {
        search.m_dir = opendir(native.c_str());
        if (!search.m_dir)
            return false;
    }
    DIR* dir = static_cast<DIR*>(search.m_dir);
    while (const dirent* e = readdir(dir)) {
        struct stat st {};
        // Links count as what they name; entries that vanished or cannot be looked at are passed.
        if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode))
            continue;
        record.name = paths::FromNative(e->d_name);
        record.size = std::uint64_t(st.st_size);
        record.lastWrite = st.st_mtim.tv_sec;
        return true;
    }
    search.Close();
    return false;
}

bool OpenRegistryKey(HKEY root, const CString& keyPath) {
    CRegistryKey key(root);
    return key.OpenKey(keyPath, true);
}

CString ReadRegistryText(HKEY root, const CString& keyPath, const CString& valueName) {
    CRegistryKey key(root);
    if (!key.OpenKey(keyPath))
        return {};
    // Other value types are not read as text; they give an empty result.
    const DWORD type = key.QueryValueType(valueName);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {};
    const int size = key.QueryValueSize(valueName);
    if (size <= 0)
        return {};
    std::vector<char> text(static_cast<size_t>(size));
    if (!key.ReadBinary(valueName, text.data(), size))
        return {};
    // The text ends at its terminator, or at the end of the data without one.
    return CString(text.data(), int(strnlen(text.data(), text.size())));
}

bool WriteRegistryText(HKEY root, const CString& keyPath, const CString& valueName, const CString& text) {
    CRegistryKey key(root);
    return key.OpenKey(keyPath, true) && key.WriteString(valueName, text);
}
