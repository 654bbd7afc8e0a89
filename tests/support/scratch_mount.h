// Folders whose file system fails the way a user's does: a small tmpfs that runs full, or one
// mounted read-only; and ext4 file systems of their own, mounted as a test needs. Mounting needs
// root (CAP_SYS_ADMIN); without it the tests that need one skip.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <linux/loop.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/test_env.h"

namespace testenv {

inline constexpr size_t kPage = 4096;

// A new folder below TempDir() with a file system mounted on it, unmounted at the end.
class MountedFolder {
public:
    explicit MountedFolder(const char* prefix) : m_path(MakeTempSubdir(prefix)) {}
    virtual ~MountedFolder() {
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH);
        rmdir(m_path.c_str());
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    // False where this process may not mount (the test then skips).
    bool Mounted() const { return m_mounted; }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

protected:
    std::string m_path;
    bool m_mounted = false;
};

class ScratchMount : public MountedFolder {
public:
    // A tmpfs of bytes (rounded up to pages).
    explicit ScratchMount(size_t bytes) : MountedFolder("mount") {
        const std::string options =
            "size=" + std::to_string((bytes + kPage - 1) / kPage * kPage) + ",mode=0755";
        m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

    // Nothing on it can be written, created or replaced any more.
    bool MakeReadOnly() {
        return m_mounted && mount("tmpfs", m_path.c_str(), "tmpfs",
                                  MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
};

// An ext4 file system in an image of its own on a loop device, made by mkfs.ext4 with
// mkfsOptions ("-O ^has_journal") and mounted with mountOptions ("data=writeback"). Needs root,
// a free loop device and mkfs.ext4; Mounted() says whether it is there.
class ScratchExt4 : public MountedFolder {
public:
    ScratchExt4(const std::string& mkfsOptions, const std::string& mountOptions) : MountedFolder("ext4") {
        const std::string image = m_path + ".img";
        const int file = open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.ext4 -q -F " + mkfsOptions + " '" +
                                 image + "' >/dev/null 2>&1";
        const bool made = file >= 0 && ftruncate(file, 16 << 20) == 0 && std::system(make.c_str()) == 0;
        unlink(image.c_str()); // the loop device holds it while it is needed
        const int control = made ? open("/dev/loop-control", O_RDWR | O_CLOEXEC) : -1;
        // Another process may take the free device first: then the next one.
        for (int tries = 0; control >= 0 && tries < 20; ++tries) {
            const int n = ioctl(control, LOOP_CTL_GET_FREE);
            const int loop = n < 0 ? -1 : open(("/dev/loop" + std::to_string(n)).c_str(), O_RDWR | O_CLOEXEC);
            if (loop >= 0 && ioctl(loop, LOOP_SET_FD, file) == 0) {
                loop_info64 info{};
                info.lo_flags = LO_FLAGS_AUTOCLEAR; // gone with the last user
                m_mounted = ioctl(loop, LOOP_SET_STATUS64, &info) == 0 &&
                            mount(("/dev/loop" + std::to_string(n)).c_str(), m_path.c_str(), "ext4",
                                  MS_NOSUID | MS_NODEV, mountOptions.c_str()) == 0;
                if (!m_mounted)
                    ioctl(loop, LOOP_CLR_FD, 0);
                close(loop);
                break;
            }
            if (loop >= 0)
                close(loop);
            if (n < 0 || errno != EBUSY)
                break;
        }
        if (control >= 0)
            close(control);
        if (file >= 0)
            close(file);
    }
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
