#include "platform/base/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/background_sync.h"
#include "platform/base/file_attributes.h"
#include "platform/base/rename_order.h"

namespace {

std::string Describe(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Letters a guesser cannot foresee: the name is taken with O_EXCL, so a guess only costs a retry.
std::string RandomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[12];
    if (getrandom(raw, sizeof raw, GRND_NONBLOCK) != ssize_t(sizeof raw)) {
        std::random_device device;
        for (unsigned char& c : raw)
            c = static_cast<unsigned char>(device());
    }
    std::string s;
    for (unsigned char c : raw)
        s += kLetters[c % (sizeof kLetters - 1)];
    return s;
}

constexpr size_t kMaxNamePart = 200; // the temporary name stays below the 255-byte limit
constexpr int kNameTries = 100;

// Every byte of from, from its start, over to from its start; 0 or the error.
int CopyContents(int from, int to, off_t size) {
    char buf[65536];
    for (off_t at = 0; at < size;) {
        const ssize_t n = pread(from, buf, size_t(std::min<off_t>(size - at, off_t(sizeof buf))), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        for (ssize_t put = 0; put < n;) {
            const ssize_t w = pwrite(to, buf + put, size_t(n - put), at + put);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : ENOSPC;
            put += w;
        }
        at += n;
    }
    return ftruncate(to, size) == 0 ? 0 : errno;
}

thread_local DiskWaits t_waits;

// A sync that holds up the caller until the disk has it.
int SyncHere(int fd, int (*sync)(int) = fdatasync) {
    ++t_waits.syncs;
    return sync(fd) == 0 ? 0 : errno;
}

// The file's own bytes written to the device, and waited for.
int WriteOutHere(int fd) {
    ++t_waits.writes;
    constexpr unsigned kWriteAndWait =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    return sync_file_range(fd, 0, 0, kWriteAndWait) == 0 ? 0 : errno;
}

int SizeOf(int fd, off_t& size) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return errno;
    size = st.st_size;
    return 0;
}

} // namespace

int CFileReplacement::CreateBeside(mode_t mode, std::string& name) {
    const std::string base = "." + m_path.Name().substr(0, kMaxNamePart) + ".";
    for (int i = 0; i < kNameTries; ++i) {
        name = base + RandomSuffix();
        // O_EXCL never opens what is there already, a link included.
        const int fd = openat(m_path.Folder(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            const int error = errno;
            m_error = Describe("could not create a file in",
                               m_path.FolderPath().empty() ? "." : m_path.FolderPath(), error);
            return -1;
        }
    }
    m_error = "could not find a free name in " + (m_path.FolderPath().empty() ? "." : m_path.FolderPath());
    return -1;
}

bool CFileReplacement::Begin(const std::string& named, LinkAtName links) {
    Abandon();
    m_error.clear();
    m_target = named;
    m_links = links;
    if (named.empty() || named.back() == '/') {
        m_error = "no file name given: " + named;
        return false;
    }
    if (!m_path.Walk(named, links == LinkAtName::Follow, m_error))
        return false;
    m_target = m_path.PathOf(m_path.Name());
    const int folder = m_path.Folder();
    const char* name = m_path.Name().c_str();
    struct stat old {};
    const bool exists = fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        m_error = m_target + " is not a regular file";
        m_path.Close();
        return false;
    }
    const bool keepMode = exists && S_ISREG(old.st_mode);
    // A file the user may not write (read-only, immutable, on a read-only mount) is not replaced
    // behind its back either.
    if (keepMode && faccessat(folder, name, W_OK, AT_EACCESS) != 0) {
        m_error = Describe("could not write", m_target, errno);
        m_path.Close();
        return false;
    }
    m_fd = CreateBeside(keepMode ? 0600 : 0666, m_tempName);
    if (m_fd < 0) {
        m_path.Close();
        return false;
    }
    m_temp = m_path.PathOf(m_tempName);
    if (keepMode && !KeepAttributes(old)) {
        Abandon();
        return false;
    }
    return true;
}

bool CFileReplacement::KeepAttributes(const struct stat& old) {
    // The owner first: a change of owner would clear bits set before it. A writer who may not
    // give the file away still keeps its group where it is one of the writer's, so that the
    // group can go on writing a file it shares.
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(m_fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(m_fd, uid_t(-1), old.st_gid);
    // Read through the file itself where it may be read, else through its name in /proc.
    int from = openat(m_path.Folder(), m_path.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from < 0)
        from = openat(m_path.Folder(), m_path.Name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    std::string attribute;
    int error = from < 0 ? errno : 0;
    const bool kept = from >= 0 && CopyExtendedAttributes(from, m_fd, attribute, error);
    if (from >= 0)
        close(from);
    if (!kept) {
        m_error = attribute.empty() ? Describe("could not read the attributes of", m_target, error)
                                    : Describe(("could not keep the attribute " + attribute + " of").c_str(),
                                               m_target, error);
        return false;
    }
    // After the ACL, whose mask the group bits then set as they were.
    if (fchmod(m_fd, old.st_mode & 0777) != 0) {
        Fail("could not set the permissions of", errno);
        return false;
    }
    return true;
}

void CFileReplacement::Fail(const char* what, int error) {
    if (m_error.empty())
        m_error = Describe(what, m_target, error);
}

bool CFileReplacement::Write(const void* data, std::size_t size) {
    if (m_fd < 0 || !m_error.empty()) {
        if (m_error.empty())
            m_error = "nothing is open to write " + m_target;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail("could not write", n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool CFileReplacement::MakeExecutable() {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0) {
        Fail("could not read the permissions of", m_fd < 0 ? EBADF : errno);
        return false;
    }
    const mode_t exec = ((st.st_mode & S_IRUSR) ? S_IXUSR : 0) | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                        ((st.st_mode & S_IROTH) ? S_IXOTH : 0);
    if (fchmod(m_fd, (st.st_mode & 0777) | exec) != 0) {
        Fail("could not set the permissions of", errno);
        return false;
    }
    return true;
}

bool CFileReplacement::Commit(bool sync) {
    if (m_fd < 0 || !m_error.empty()) {
        if (m_error.empty())
            m_error = "nothing is open to write " + m_target;
        Abandon();
        return false;
    }
    const int folder = m_path.Folder();
    struct stat old {};
    const bool hadOld = fstatat(folder, m_path.Name().c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(old.st_mode);
    // In a shared folder another name may have been made by anyone, to a file they chose (where the
    // kernel's protected links are off): there only the name is replaced.
    if (hadOld && old.st_nlink > 1 && m_links == LinkAtName::Follow && !m_path.InSharedFolder())
        return CommitInPlace();
    int error = 0;
    const char* what = nullptr;
    // Over an old file, what the file system needs on disk first so that a crash cannot leave an
    // empty file where the old one was.
    const StoreFirst first = hadOld ? BeforeRename(folder) : StoreFirst::Nothing;
    if (first != StoreFirst::Nothing &&
        (error = first == StoreFirst::All ? SyncHere(m_fd) : WriteOutHere(m_fd)) != 0)
        what = "could not store on disk";
    // The rest risks nothing old: it is stored later, with the name, through a descriptor that
    // only reads (one that may write would keep a new program from starting).
    int later = !what && first != StoreFirst::All && sync
                    ? openat(folder, m_tempName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                    : -1;
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 && !what) {
        error = errno;
        what = "could not close";
    }
    if (!what && renameat(folder, m_tempName.c_str(), folder, m_path.Name().c_str()) != 0) {
        error = errno;
        what = "could not replace";
    }
    if (what) {
        if (later >= 0)
            close(later);
        Fail(what, error);
        Abandon();
        return false;
    }
    m_temp.clear();
    m_tempName.clear();
    if (sync) {
        SyncInBackground(later);
        SyncInBackground(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    m_path.Close();
    return true;
}

// As editors keep a file's other names: the old contents are copied aside and on disk first,
// then the new ones are written over the file itself; a failure copies the old ones back, and
// where even that fails the copy stays and the message names it.
bool CFileReplacement::CommitInPlace() {
    const int folder = m_path.Folder();
    std::string backupName;
    const int file = openat(folder, m_path.Name().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {}, made {};
    off_t oldSize = 0, newSize = 0;
    int error = file < 0 ? errno : fstat(file, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    const char* what = "could not write";
    if (!error && (error = SizeOf(m_fd, newSize)) == 0 && fstat(m_fd, &made) == 0 &&
        (made.st_mode & 0777) != (st.st_mode & 0777) && fchmod(file, made.st_mode & 0777) != 0) {
        error = errno;
        what = "could not set the permissions of";
    }
    int backup = -1;
    if (!error) {
        backup = CreateBeside(0600, backupName);
        if (backup < 0) {
            if (file >= 0)
                close(file);
            Abandon();
            return false;
        }
        oldSize = st.st_size;
        error = CopyContents(file, backup, oldSize);
        if (!error)
            error = SyncHere(backup);
        const int dir = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)SyncHere(dir, fsync);
            close(dir);
        }
        if (error) {
            what = "could not copy aside the old contents of";
            close(backup);
            unlinkat(folder, backupName.c_str(), 0);
            backup = -1;
        }
    }
    if (!error) {
        error = CopyContents(m_fd, file, newSize);
        if (!error)
            error = SyncHere(file);
        if (error) {
            const int restored = CopyContents(backup, file, oldSize);
            if (restored == 0 && SyncHere(file) == 0) {
                unlinkat(folder, backupName.c_str(), 0);
            } else {
                Fail(what, error);
                m_error += "; its old contents are kept in " + m_path.PathOf(backupName);
            }
        } else {
            unlinkat(folder, backupName.c_str(), 0);
        }
        close(backup);
    }
    if (file >= 0)
        close(file);
    if (error)
        Fail(what, error);
    Abandon();
    return error == 0;
}

void CFileReplacement::Abandon() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.empty() && m_path.Folder() >= 0)
        unlinkat(m_path.Folder(), m_tempName.c_str(), 0);
    m_temp.clear();
    m_tempName.clear();
    m_path.Close();
}

bool ReplaceFileContents(const std::string& target, const void* data, std::size_t size, std::string* error,
                         bool sync, LinkAtName links) {
    CFileReplacement file;
    const bool ok = file.Begin(target, links) && file.Write(data, size) && file.Commit(sync);
    if (!ok && error)
        *error = file.Error();
    return ok;
}

DiskWaits DiskWaitsOnThisThread() {
    return t_waits;
}
