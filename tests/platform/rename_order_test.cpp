// Which file systems store a file's bytes before its rename over another file by themselves, so
// that a save over a file need not wait for the disk.
#include <gtest/gtest.h>

#include <linux/magic.h>

#include "platform/base/rename_order.h"

namespace {

// ext4's whole option lists as the kernel gives them (one a line), from real mounts.
constexpr const char* kOrdered =
    "rw\nbsddf\nnogrpid\nblock_validity\ndioread_nolock\nnodiscard\ndelalloc\n"
    "nowarn_on_error\njournal_checksum\nbarrier\nauto_da_alloc\nuser_xattr\nacl\n"
    "noquota\nresuid=0\nresgid=0\nerrors=continue\ncommit=5\ndata=ordered\n"
    "inode_readahead_blks=32\ninit_itable=10\nmax_dir_size_kb=0\n";
constexpr const char* kNoJournal = "rw\nbsddf\nnogrpid\nblock_validity\ndioread_nolock\ndiscard\ndelalloc\n"
                                   "nowarn_on_error\nnojournal_checksum\nbarrier\nauto_da_alloc\nuser_xattr\n"
                                   "acl\nnoquota\nerrors=continue\ncommit=5\ni_version\nstripe=0\n";

TEST(RenameOrderTest, OnlyAnOrderedJournalOrAFileSystemInMemoryStoresTheBytesFirst) {
    const struct Case {
        const char* what;
        long type;
        const char* options;
        bool first;
    } cases[] = {
        {"tmpfs", TMPFS_MAGIC, "", true},
        {"ramfs", RAMFS_MAGIC, "", true},
        {"ext4, ordered", EXT4_SUPER_MAGIC, kOrdered, true},
        {"ext4, nodelalloc", EXT4_SUPER_MAGIC, "rw\nnodelalloc\nauto_da_alloc\ndata=ordered\n", true},
        {"ext4, comma-separated", EXT4_SUPER_MAGIC, "rw,auto_da_alloc,data=ordered", true},
        {"ext4 without a journal", EXT4_SUPER_MAGIC, kNoJournal, false},
        {"ext4, writeback", EXT4_SUPER_MAGIC, "rw\ndelalloc\nauto_da_alloc\ndata=writeback\n", false},
        {"ext4, journal", EXT4_SUPER_MAGIC, "rw\nnodelalloc\nauto_da_alloc\ndata=journal\n", false},
        {"ext4, noauto_da_alloc", EXT4_SUPER_MAGIC, "rw\ndelalloc\nnoauto_da_alloc\ndata=ordered\n", false},
        {"ext4, options not to be read", EXT4_SUPER_MAGIC, "", false},
        {"ext4, an option that only begins so", EXT4_SUPER_MAGIC, "rw\nauto_da_allocx\ndata=ordered\n",
         false},
        {"ext4, an option that only ends so", EXT4_SUPER_MAGIC, "rw\nauto_da_alloc\nxdata=ordered", false},
        {"xfs", XFS_SUPER_MAGIC, kOrdered, false},
        {"btrfs", BTRFS_SUPER_MAGIC, "", false},
        {"overlay", OVERLAYFS_SUPER_MAGIC, kOrdered, false},
        {"nfs", NFS_SUPER_MAGIC, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoresDataBeforeRename(c.type, c.options), c.first) << c.what;
}

} // namespace
