/*
 * Resolves a path to an open descriptor of its last folder and the name in it, so that the caller
 * can work relative to the folder actually reached. Walk takes names from a queue and opens each
 * folder relative to the one before, without letting the kernel follow links. It reads links
 * itself and puts the names of their targets at the front of the queue, after refusing those that
 * another user may have planted. On success the descriptor passes to the object, and Close gives
 * it up.
 */
#include "platform/base/path_walk.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel's own limit

std::string Describe(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// An empty folder stands for the current directory, so a relative path stays relative.
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Names of a path in order; a trailing '/' asks for a folder, kept as a last ".".
void PushNames(const std::string& path, std::deque<std::string>& names) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (!path.empty() && path.back() == '/')
        parts.push_back(".");
    // Pushed in reverse to keep their order ahead of what is left: "a/b" before a waiting "c"
    // gives a, b, c.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        names.push_front(*it);
}

// A sticky folder that everyone may write, as /tmp.
bool IsShared(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// A link someone else could have put where this user's file is expected: in a shared folder, made
// by a user who is neither this one, root nor the folder's owner.
bool IsPlanted(const struct stat& link, const struct stat& folder) {
    return IsShared(folder) && link.st_uid != geteuid() && link.st_uid != 0 && link.st_uid != folder.st_uid;
}

// One open folder on the way; its descriptor belongs to the list in Walk.
struct Level {
    int fd;
    std::string path;
};

} // namespace

CWalkedPath& CWalkedPath::operator=(CWalkedPath&& other) noexcept {
    if (this != &other) {
        Close();
        m_folder = other.m_folder;
        m_shared = other.m_shared;
        m_folderPath = std::move(other.m_folderPath);
        m_name = std::move(other.m_name);
        // Without this both objects would close the same descriptor.
        other.m_folder = -1;
    }
    return *this;
}

void CWalkedPath::Close() {
    if (m_folder >= 0)
        close(m_folder);
    m_folder = -1;
    m_shared = false;
    m_folderPath.clear();
    m_name.clear();
}

std::string CWalkedPath::PathOf(const std::string& name) const {
    return Joined(m_folderPath, name);
}

// Until the end only levels owns descriptors, so a failed walk leaves the object closed and empty.
// error is written on failure only.
bool CWalkedPath::Walk(const std::string& path, bool followLast, std::string& error) {
    Close();
    // The folders reached, innermost last; ".." goes back one where it can.
    std::vector<Level> levels;
    auto closeAll = [&levels] {
        for (const Level& l : levels)
            close(l.fd);
        levels.clear();
    };
    auto start = [&](bool absolute) {
        closeAll();
        // O_PATH needs no read permission on the folder and is enough for the calls relative to
        // it.
        const int fd = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            levels.push_back({fd, absolute ? "/" : ""});
        return fd >= 0;
    };
    auto fail = [&](std::string why) {
        closeAll();
        error = std::move(why);
        return false;
    };
    if (path.empty())
        return fail("no file name given");
    if (!start(path.front() == '/'))
        return fail(Describe("could not open", path.front() == '/' ? "/" : ".", errno));
    std::deque<std::string> names;
    PushNames(path, names);
    if (names.empty())
        return fail("no file name given: " + path);
    int hops = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        const bool last = names.empty();
        Level& at = levels.back();
        if (last && (name == "." || name == "..")) {
            // No file: the caller finds a folder there and says so.
            m_name = name;
            break;
        }
        if (name == ".")
            continue;
        if (name == "..") {
            // The levels are the real folders entered, so ".." after a link leads to the parent of
            // its target: with a pointing to /x/y, "a/../b" ends as b in /x.
            if (levels.size() > 1) {
                close(at.fd);
                levels.pop_back();
                continue;
            }
            // Only the starting folder is left, so its parent is opened. The parent of "/" is "/"
            // itself, hence the path kept below.
            const int up = openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0)
                return fail(Describe("could not open", Joined(at.path, ".."), errno));
            close(at.fd);
            at.fd = up;
            at.path = at.path == "/" ? "/" : Joined(at.path, "..");
            continue;
        }
        const std::string reached = Joined(at.path, name);
        if (!last) {
            // A folder that is no link is entered as it is; anything else is looked at below.
            const int fd = openat(at.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                levels.push_back({fd, reached});
                continue;
            }
        }
        struct stat st {};
        if (fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only the last name may be missing; a missing folder on the way is an error.
            if (last && errno == ENOENT) {
                m_name = name; // a new file
                break;
            }
            return fail(Describe(last ? "could not look at" : "could not open the folder", reached, errno));
        }
        if (!S_ISLNK(st.st_mode)) {
            if (last) {
                m_name = name;
                break;
            }
            if (!S_ISDIR(st.st_mode))
                return fail(Describe("could not open the folder", reached, ENOTDIR));
            // This retry counts as a hop too, so a name that keeps changing cannot hold the loop
            // for ever.
            names.push_front(name); // it became a folder after the open failed: look again
        } else if (last && !followLast) {
            m_name = name;
            break;
        } else {
            struct stat folder {};
            if (fstat(at.fd, &folder) != 0)
                return fail(Describe("could not look at", at.path.empty() ? "." : at.path, errno));
            if (IsPlanted(st, folder))
                return fail(reached + " is a link made by another user in a shared folder");
            char to[PATH_MAX];
            const ssize_t n = readlinkat(at.fd, name.c_str(), to, sizeof to - 1);
            if (n <= 0)
                return fail(Describe("could not read the link", reached, n < 0 ? errno : ENOENT));
            const std::string target(to, size_t(n));
            // A relative target goes on from the folder that holds the link. An absolute one
            // starts again at "/", which empties levels, so at must not be used after this.
            if (target.front() == '/' && !start(true))
                return fail(Describe("could not open", "/", errno));
            PushNames(target, names);
            if (names.empty())
                names.push_back(".");
        }
        // Ends link cycles: the 41st hop fails with ELOOP.
        if (++hops > kMaxLinkHops)
            return fail(Describe("could not follow", path, ELOOP));
    }
    m_folder = levels.back().fd;
    m_folderPath = levels.back().path;
    struct stat folder {};
    // A folder that cannot be examined counts as shared, the more careful answer.
    m_shared = fstat(m_folder, &folder) != 0 || IsShared(folder);
    // Taken off the list first, so that closeAll leaves the descriptor now held in m_folder open.
    levels.pop_back();
    closeAll();
    return true;
}
