// Folders whose file system fails the way a user's does: a small tmpfs that runs full, or one
// mounted read-only. Mounting needs root (CAP_SYS_ADMIN); without it the tests that need one skip.
#pragma once
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/test_env.h"

namespace testenv {

inline constexpr size_t kPage = 4096;

class ScratchMount {
public:
    // A tmpfs of bytes (rounded up to pages) on a new folder below TempDir().
    explicit ScratchMount(size_t bytes) {
        m_path = MakeTempSubdir("mount");
        const std::string options =
            "size=" + std::to_string((bytes + kPage - 1) / kPage * kPage) + ",mode=0755";
        m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~ScratchMount() {
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH);
        rmdir(m_path.c_str());
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    // False where this process may not mount (the test then skips).
    bool Mounted() const { return m_mounted; }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Nothing on it can be written, created or replaced any more.
    bool MakeReadOnly() {
        return m_mounted && mount("tmpfs", m_path.c_str(), "tmpfs",
                                  MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    std::string m_path;
    bool m_mounted = false;
};

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

// The immutable flag: root may write any file, but not one marked so.
inline bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Names other than the given ones in a folder: temporary files left behind.
inline std::vector<std::string> OtherEntries(const std::string& folder,
                                             const std::vector<std::string>& known) {
    std::vector<std::string> others;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            bool listed = false;
            for (const std::string& k : known)
                listed = listed || k == name;
            if (!listed)
                others.push_back(name);
        }
        closedir(d);
    }
    return others;
}

} // namespace testenv
