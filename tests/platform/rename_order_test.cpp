// What each file system needs on disk before a new file is renamed over an old one, from its type
// and, for ext4, the kernel's whole list of its options.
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
// A mount without a journal has no data= entry, while delalloc, barrier and auto_da_alloc stand
// here just as in kOrdered. The table expects All for it, so those shared options must not be
// enough for Bytes.
constexpr const char* kNoJournal = "rw\nbsddf\nnogrpid\nblock_validity\ndioread_nolock\ndiscard\ndelalloc\n"
                                   "nowarn_on_error\nnojournal_checksum\nbarrier\nauto_da_alloc\nuser_xattr\n"
                                   "acl\nnoquota\nerrors=continue\ncommit=5\ni_version\nstripe=0\n";

// Bytes is expected only for ext4 that lists data=ordered or data=writeback as a whole option and
// has no journal_async_commit. Everything unclear falls to All, the strictest answer: an empty
// list, or near misses such as data=ordered2 and xdata=writeback. Options count for ext4 alone, so
// xfs and overlay stay at All even with kOrdered.
TEST(RenameOrderTest, AJournalNeedsTheBytesWrittenAndOtherwiseTheyAreSynced) {
    const struct Case {
        const char* what;
        // A file system magic number from linux/magic.h, the kind statfs reports in f_type.
        long type;
        // Entries may be separated by newlines or commas, and the last one may lack a separator
        // after it.
        const char* options;
        StoreFirst first;
    } cases[] = {
        {"tmpfs", TMPFS_MAGIC, "", StoreFirst::Nothing},
        {"ramfs", RAMFS_MAGIC, "", StoreFirst::Nothing},
        {"ext4, ordered", EXT4_SUPER_MAGIC, kOrdered, StoreFirst::Bytes},
        {"ext4, ordered without unwritten extents", EXT4_SUPER_MAGIC, "rw\nnodioread_nolock\ndata=ordered\n",
         StoreFirst::Bytes},
        {"ext4, writeback", EXT4_SUPER_MAGIC, "rw\ndelalloc\nauto_da_alloc\ndata=writeback\n",
         StoreFirst::Bytes},
        {"ext4, noauto_da_alloc", EXT4_SUPER_MAGIC, "rw\nnoauto_da_alloc\ndata=ordered\n", StoreFirst::Bytes},
        {"ext4, comma-separated", EXT4_SUPER_MAGIC, "rw,barrier,data=ordered", StoreFirst::Bytes},
        {"ext4 without a journal", EXT4_SUPER_MAGIC, kNoJournal, StoreFirst::All},
        {"ext4, journal", EXT4_SUPER_MAGIC, "rw\nnodelalloc\nauto_da_alloc\ndata=journal\n", StoreFirst::All},
        {"ext4, commit record before the flush", EXT4_SUPER_MAGIC, "rw\njournal_async_commit\ndata=ordered\n",
         StoreFirst::All},
        {"ext4, options not to be read", EXT4_SUPER_MAGIC, "", StoreFirst::All},
        {"ext4, an option that only begins so", EXT4_SUPER_MAGIC, "rw\ndata=ordered2\n", StoreFirst::All},
        {"ext4, an option that only ends so", EXT4_SUPER_MAGIC, "rw\nxdata=writeback", StoreFirst::All},
        {"xfs", XFS_SUPER_MAGIC, kOrdered, StoreFirst::All},
        {"btrfs", BTRFS_SUPER_MAGIC, "", StoreFirst::All},
        {"overlay", OVERLAYFS_SUPER_MAGIC, kOrdered, StoreFirst::All},
        {"nfs", NFS_SUPER_MAGIC, "", StoreFirst::All},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeforeRename(c.type, c.options), c.first) << c.what;
}

} // namespace
