#include "platform/base/rename_order.h"

#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool HasOption(std::string_view list, std::string_view option) {
    for (;;) {
        const size_t end = list.find_first_of(",\n");
        if (list.substr(0, end) == option)
            return true;
        if (end == std::string_view::npos)
            return false;
        list.remove_prefix(end + 1);
    }
}

std::string ReadSmallFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;)
        text.append(buf, size_t(n));
    close(fd);
    return text;
}

// Every option of the ext4 file system on the given device, from the kernel's list named after
// the device; empty where there is none to read.
std::string Ext4Options(dev_t device) {
    const std::string block =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char link[PATH_MAX];
    const ssize_t n = readlink(block.c_str(), link, sizeof link);
    if (n <= 0 || size_t(n) >= sizeof link)
        return {};
    const std::string_view target(link, size_t(n));
    return ReadSmallFile("/proc/fs/ext4/" + std::string(target.substr(target.rfind('/') + 1)) + "/options");
}

} // namespace

StoreFirst BeforeRename(long fsType, std::string_view ext4Options) {
    switch (fsType) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
        return StoreFirst::Nothing;
    case EXT4_SUPER_MAGIC:
        // The journal commits in order, each commit after a flush of the device's cache, and
        // holds both where the bytes lie and the rename: once the bytes are written, no commit
        // can hold the rename without them. Without that wait the rename can commit first even
        // in ordered mode: blocks written through unwritten extents (dioread_nolock, the
        // default) are not ordered, and the file reads as zeros after a crash. Journal mode
        // (rare) keeps the full sync, as does a commit record that may be stored before the
        // flush (journal_async_commit). No "data=" at all: no journal.
        return (HasOption(ext4Options, "data=ordered") || HasOption(ext4Options, "data=writeback")) &&
                       !HasOption(ext4Options, "journal_async_commit")
                   ? StoreFirst::Bytes
                   : StoreFirst::All;
    default:
        return StoreFirst::All;
    }
}

StoreFirst BeforeRename(int folder) {
    struct statfs fs {};
    struct stat st {};
    if (fstatfs(folder, &fs) != 0 || fstat(folder, &st) != 0)
        return StoreFirst::All;
    return BeforeRename(long(fs.f_type), fs.f_type == EXT4_SUPER_MAGIC ? Ext4Options(st.st_dev) : "");
}
