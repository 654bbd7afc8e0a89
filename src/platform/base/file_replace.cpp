#include "platform/base/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Describe(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

constexpr int kMaxLinkHops = 40; // as the kernel's own limit

// The file a chain of links at path leads to (path itself when it is no link), or "" with error
// set. A link in a sticky folder anyone may write, made by neither this user nor the folder's
// owner, is refused as the kernel's protected links refuse it.
std::string FollowLinks(const std::string& path, std::string& error) {
    std::string at = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat link {};
        if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return at;
        const std::string folder = FolderOf(at);
        struct stat dir {};
        if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
            link.st_uid != geteuid() && link.st_uid != dir.st_uid) {
            error = at + " is a link made by another user in a shared folder";
            return {};
        }
        char to[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
        if (n <= 0) {
            error = Describe("could not read the link", at, n < 0 ? errno : ENOENT);
            return {};
        }
        const std::string next(to, size_t(n));
        at = next.front() == '/' ? next : (folder == "/" ? "/" : folder + "/") + next;
    }
    error = Describe("could not follow", path, ELOOP);
    return {};
}

constexpr size_t kMaxNamePart = 200; // the temporary name stays below the 255-byte limit
constexpr int kNameTries = 100;

} // namespace

bool CFileReplacement::Begin(const std::string& named, LinkAtName links) {
    Abandon();
    m_error.clear();
    m_target = named;
    if (named.empty() || named.back() == '/') {
        m_error = "no file name given: " + named;
        return false;
    }
    const std::string target = links == LinkAtName::Follow ? FollowLinks(named, m_error) : named;
    if (target.empty())
        return false;
    m_target = target;
    struct stat old {};
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        m_error = target + " is not a regular file";
        return false;
    }
    const bool keepMode = exists && S_ISREG(old.st_mode);
    // A file the user may not write (read-only, immutable, on a read-only mount) is not replaced
    // behind its back either.
    if (keepMode && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        m_error = Describe("could not write", target, errno);
        return false;
    }
    const std::string folder = FolderOf(target);
    const std::string base = "." + NameOf(target).substr(0, kMaxNamePart) + ".";
    for (int i = 0; i < kNameTries && m_fd < 0; ++i) {
        const std::string name = (folder == "/" ? "/" : folder + "/") + base + RandomSuffix();
        // O_EXCL never opens what is there already, a link included.
        const int fd =
            open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keepMode ? 0600 : 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = name;
        } else if (errno != EEXIST) {
            m_error = Describe("could not create a file in", folder, errno);
            return false;
        }
    }
    if (m_fd < 0) {
        m_error = "could not find a free name in " + folder;
        return false;
    }
    if (keepMode) {
        // The owner first: a change of owner would clear bits set before it. A writer who may not
        // give the file away still keeps its group where it is one of the writer's, so that the
        // group can go on writing a file it shares.
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(m_fd, old.st_uid, old.st_gid) != 0)
            (void)!fchown(m_fd, uid_t(-1), old.st_gid);
        if (fchmod(m_fd, old.st_mode & 0777) != 0) {
            Fail("could not set the permissions of", errno);
            Abandon();
            return false;
        }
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
    int error = 0;
    const char* what = nullptr;
    if (sync && fsync(m_fd) != 0) {
        error = errno;
        what = "could not store on disk";
    }
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0 && !what) {
        error = errno;
        what = "could not close";
    }
    if (!what && rename(m_temp.c_str(), m_target.c_str()) != 0) {
        error = errno;
        what = "could not replace";
    }
    if (what) {
        Fail(what, error);
        Abandon();
        return false;
    }
    m_temp.clear();
    // The rename itself reaches the disk with the folder; the new file is in place either way.
    if (sync) {
        const int dir = open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)fsync(dir);
            close(dir);
        }
    }
    return true;
}

void CFileReplacement::Abandon() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool ReplaceFileContents(const std::string& target, const void* data, std::size_t size, std::string* error,
                         bool sync, LinkAtName links) {
    CFileReplacement file;
    const bool ok = file.Begin(target, links) && file.Write(data, size) && file.Commit(sync);
    if (!ok && error)
        *error = file.Error();
    return ok;
}
