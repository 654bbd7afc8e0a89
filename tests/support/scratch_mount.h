// Folders whose file system fails the way a user's does: a small tmpfs that runs full, or one
// mounted read-only; ext4 file systems of their own, mounted as a test needs, also as a crash
// would leave them; writes held back on their way to a device. Mounting needs root
// (CAP_SYS_ADMIN); without it the tests that need one skip.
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
#include <sys/sysmacros.h>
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
        m_image = open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.ext4 -q -F " + mkfsOptions + " '" +
                                 image + "' >/dev/null 2>&1";
        const bool made =
            m_image >= 0 && ftruncate(m_image, kImageBytes) == 0 && std::system(make.c_str()) == 0;
        unlink(image.c_str());
        if (made)
            Mount(mountOptions);
    }
    struct AsACrashLeftIt {};
    // What the device of crashed holds at this moment, mounted apart as a crash would leave it:
    // the mount replays its journal.
    ScratchExt4(const ScratchExt4& crashed, AsACrashLeftIt) : MountedFolder("crashed") {
        const std::string image = m_path + ".img";
        m_image = open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        unlink(image.c_str());
        loff_t from = 0, to = 0;
        bool copied = m_image >= 0 && crashed.m_image >= 0;
        for (ssize_t n = 1; copied && n > 0;) {
            n = copy_file_range(crashed.m_image, &from, m_image, &to, kImageBytes, 0);
            copied = n >= 0;
        }
        if (copied && to == kImageBytes)
            Mount("");
    }
    ~ScratchExt4() override {
        if (m_image >= 0)
            close(m_image);
    }

private:
    static constexpr off_t kImageBytes = 16 << 20;

    void Mount(const std::string& options) {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        // Another process may take the free device first: then the next one.
        for (int tries = 0; control >= 0 && tries < 20; ++tries) {
            const int n = ioctl(control, LOOP_CTL_GET_FREE);
            const std::string device = "/dev/loop" + std::to_string(n);
            const int loop = n < 0 ? -1 : open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (loop >= 0 && ioctl(loop, LOOP_SET_FD, m_image) == 0) {
                loop_info64 info{};
                info.lo_flags = LO_FLAGS_AUTOCLEAR; // gone with the last user
                m_mounted =
                    ioctl(loop, LOOP_SET_STATUS64, &info) == 0 &&
                    mount(device.c_str(), m_path.c_str(), "ext4", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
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
    }

    int m_image = -1;
};

// A blkio cgroup whose processes write to one device at no more than bytesPerSecond, to hold
// their writes back on the way there. Needs root and the cgroup v1 blkio hierarchy; Made() says
// whether it is there.
class SlowWrites {
public:
    SlowWrites(dev_t device, unsigned bytesPerSecond) {
        static int count = 0;
        m_path = "/sys/fs/cgroup/blkio/fg-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        m_made = mkdir(m_path.c_str(), 0755) == 0 &&
                 Put("blkio.throttle.write_bps_device", std::to_string(major(device)) + ":" +
                                                            std::to_string(minor(device)) + " " +
                                                            std::to_string(bytesPerSecond));
    }
    ~SlowWrites() { rmdir(m_path.c_str()); }
    SlowWrites(const SlowWrites&) = delete;
    SlowWrites& operator=(const SlowWrites&) = delete;

    bool Made() const { return m_made; }
    // Moves a process in; it stays until it ends.
    bool Join(pid_t pid) const { return m_made && Put("cgroup.procs", std::to_string(pid)); }

private:
    bool Put(const char* name, const std::string& text) const {
        const int fd = open((m_path + "/" + name).c_str(), O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0)
            close(fd);
        return ok;
    }

    std::string m_path;
    bool m_made = false;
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
