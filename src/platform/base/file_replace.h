// Replacing a file without ever losing it: the new version is written beside the file under a
// name nobody else can have taken, and renamed over it only once its bytes are on disk, as far
// as the file system needs them there to keep the rename after them. Until then, and after any
// failure, the old file stays exactly as it was. What the old file carried besides its bytes
// stays too: its permissions, owner, extended attributes and ACL go to the new version, and a
// file of more than one name (hard links) is written in place, after a copy of its old contents
// that brings them back if the write fails (not in a shared folder as /tmp, where anyone could
// have made the other name).
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>

#include "platform/base/path_walk.h"

// What a writer does with a link at the target's name. A user's own file may be a link the user
// made: the file it leads to is replaced in its own folder and the link stays. The program's own
// files in shared folders replace the link and never write where it leads.
enum class LinkAtName { Follow, Replace };

class CFileReplacement {
public:
    CFileReplacement() = default;
    ~CFileReplacement() { Abandon(); }
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // Creates the new file in the target's folder (native path). A target that exists keeps its
    // permission bits, extended attributes and ACL and, where allowed, its owner and group. A
    // link at the name is followed to the file it leads to, unless links is Replace; a link
    // someone else made in a shared sticky folder (as /tmp) is never followed, at the name or in
    // any folder on the way. False, with Error() set, when the target is not a regular file (a
    // folder, a named pipe, a device), may not be written, or nothing can be created beside it.
    bool Begin(const std::string& target, LinkAtName links = LinkAtName::Follow);
    // Every byte or false (with Error() set); later calls and Commit then fail too.
    bool Write(const void* data, std::size_t size);
    // The execute bits join wherever the read bits are set (a program file).
    bool MakeExecutable();
    // Puts the new version in place. Over an old file the new bytes reach the disk first, so that
    // no crash can leave the name without a whole file: synced, or on a journalled ext4 only
    // written (its journal then stores where they lie no later than the rename), or not at all
    // in memory (tmpfs). sync also has the new name and bytes stored soon, off the caller's
    // thread, where a lazy store leaves that to the system. A target of several names is written
    // in place instead (Links: Follow only), but not in a sticky folder that everyone may write.
    // On failure the new file is removed and the old one is as it was.
    bool Commit(bool sync = true);
    // Removes the new file; the target stays as it was.
    void Abandon();

    bool IsOpen() const { return m_fd >= 0; }
    // The new file, for writers that need a descriptor or a path of their own (seeks, in-place
    // patches); they must leave closing to Commit and Abandon.
    int Fd() const { return m_fd; }
    const std::string& TempPath() const { return m_temp; }
    const std::string& Target() const { return m_target; }
    // What failed and why, for a message: "could not write /x/y: No space left on device".
    const std::string& Error() const { return m_error; }
    // Records a failure of a writer that works on Fd() itself; Commit then refuses.
    void Fail(const char* what, int error);

private:
    // A file of a random name beside the target, or -1 with the error set.
    int CreateBeside(mode_t mode, std::string& name);
    bool KeepAttributes(const struct stat& old);
    bool CommitInPlace();

    int m_fd = -1;
    LinkAtName m_links = LinkAtName::Follow;
    CWalkedPath m_path;
    std::string m_target, m_temp, m_tempName, m_error;
};

// The whole contents at once; error (when given) says what failed.
bool ReplaceFileContents(const std::string& target, const void* data, std::size_t size,
                         std::string* error = nullptr, bool sync = true,
                         LinkAtName links = LinkAtName::Follow);
// How often the writers above held up the calling thread until the disk had something: whole
// syncs (bytes and where they lie, with the device's cache) and writes of a new file's bytes
// alone. For tests to tell which saves wait, and for what.
struct DiskWaits {
    unsigned long long syncs = 0, writes = 0;
};
DiskWaits DiskWaitsOnThisThread();
