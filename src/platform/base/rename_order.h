// Whether a file system stores a file's bytes before its rename over another file, by itself: a
// crash then leaves the old file or the whole new one, so no sync need come before the rename.
#pragma once
#include <string_view>

// For a file system of type fsType (statfs's f_type). ext4Options: an ext4 file system's whole
// option list, as /proc/fs/ext4/<device>/options gives it (one a line; commas do as well).
bool StoresDataBeforeRename(long fsType, std::string_view ext4Options);
// For the file system the open folder is on; false where that cannot be told.
bool StoresDataBeforeRename(int folder);
