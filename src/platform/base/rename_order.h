// What a file system needs on disk before a new file is renamed over an old one, so that a crash
// leaves the old file or the whole new one, never an empty or zero-filled one.
#pragma once
#include <string_view>

enum class StoreFirst {
    Nothing, // nothing there outlives a crash (tmpfs, ramfs)
    // The new file's bytes alone: a journal then commits where they lie, and the device's cache
    // with them, no later than the rename.
    Bytes,
    All, // the bytes and where they lie (fdatasync): nothing else orders them before the rename
};

// For a file system of type fsType (statfs's f_type). ext4Options: an ext4 file system's whole
// option list, as /proc/fs/ext4/<device>/options gives it (one a line; commas do as well).
StoreFirst BeforeRename(long fsType, std::string_view ext4Options);
// For the file system the open folder is on; All where that cannot be told.
StoreFirst BeforeRename(int folder);
