/*
 * Makes one open file carry the extended attributes of another. Both files' attribute names are
 * listed first. Attributes that must match but exist only on the destination are then removed, and
 * each source value is read and set on the destination. Failures travel through errno, so it has
 * to be read before another call can change it.
 */
#include "platform/base/file_attributes.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/xattr.h>
#include <vector>

namespace {

constexpr const char kAccessAcl[] = "system.posix_acl_access";

// A name shorter than five characters is safe here: substr stops at its end, so "user" without the
// dot does not match.
bool MustKeep(std::string_view name) {
    return name.substr(0, 5) == "user." || name == kAccessAcl;
}

// Reads through the descriptor, or through its /proc name when it was opened as a path only.
class CAttributeSource {
public:
    explicit CAttributeSource(int fd) : m_fd(fd), m_proc("/proc/self/fd/" + std::to_string(fd)) {
        // The f*xattr calls refuse an O_PATH descriptor with EBADF, while the /proc name leads to
        // the same open file even after a rename.
        m_pathOnly = (fcntl(fd, F_GETFL) & O_PATH) != 0;
    }
    ssize_t List(char* buf, size_t size) const {
        return m_pathOnly ? listxattr(m_proc.c_str(), buf, size) : flistxattr(m_fd, buf, size);
    }
    ssize_t Get(const char* name, void* buf, size_t size) const {
        return m_pathOnly ? getxattr(m_proc.c_str(), name, buf, size) : fgetxattr(m_fd, name, buf, size);
    }

private:
    int m_fd;
    std::string m_proc;
    bool m_pathOnly = false;
};

// The names of a file's attributes; false with errno set. An attribute added meanwhile only costs
// another try.
template <typename ListFn> bool Names(ListFn list, std::vector<std::string>& names) {
    names.clear();
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP; // no attributes on this file system
        std::vector<char> buf(size_t(size) + 1);
        const ssize_t got = list(buf.data(), size_t(size));
        // ERANGE means the list outgrew the buffer between the two calls, so the size is asked for
        // again.
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        // Names lie end to end, each closed by a zero byte: for "user.a" and "user.b", at goes 0,
        // 7, 14.
        for (ssize_t at = 0; at < got;) {
            const std::string name(buf.data() + at);
            at += ssize_t(name.size()) + 1;
            if (!name.empty())
                names.push_back(name);
        }
        return true;
    }
    errno = ERANGE;
    return false;
}

bool Value(const CAttributeSource& from, const std::string& name, std::vector<char>& value) {
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = from.Get(name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size));
        const ssize_t got = from.Get(name.c_str(), value.data(), value.size());
        if (got >= 0) {
            // The value may have shrunk since its size was read; the stale tail is cut off.
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

} // namespace

bool CopyExtendedAttributes(int from, int to, std::string& name, int& error) {
    const CAttributeSource source(from);
    std::vector<std::string> names, own;
    if (!Names([&](char* b, size_t s) { return source.List(b, s); }, names) ||
        !Names([&](char* b, size_t s) { return flistxattr(to, b, s); }, own)) {
        // An empty name tells the caller that listing failed, not one particular attribute;
        // KeepAttributes picks its message by this.
        name.clear();
        error = errno;
        return false;
    }
    // Only names that MustKeep accepts are removed; a security label of the destination's own
    // stays.
    for (const std::string& n : own) {
        bool carried = false;
        for (const std::string& o : names)
            carried = carried || o == n;
        if (!carried && MustKeep(n) && fremovexattr(to, n.c_str()) != 0 && errno != ENODATA) {
            name = n;
            error = errno;
            return false;
        }
    }
    std::vector<char> value;
    for (const std::string& n : names) {
        if (n == "security.capability")
            continue;
        // Flags of 0 create the attribute or overwrite it. A failure outside MustKeep is passed
        // over.
        const bool ok = Value(source, n, value) && fsetxattr(to, n.c_str(), value.data(), value.size(), 0) == 0;
        // Gone since it was listed: nothing to keep.
        if (!ok && MustKeep(n) && errno != ENODATA) {
            name = n;
            error = errno;
            return false;
        }
    }
    return true;
}
