// Replacing a file: the old one stays byte for byte until the new one is whole, on a full disk, a
// read-only target or a planted link alike, and the failure says what and why.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/base/archive.h"
#include "platform/base/background_sync.h"
#include "platform/base/file_replace.h"
#include "platform/base/rename_order.h"
#include "support/scratch_mount.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testenv::kPage;

Bytes Pattern(size_t n, unsigned char seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed + i * 7);
    return b;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The ways a new version is written: all at once, or through the archive's buffered stream
// (whose last bytes leave only at the final flush and close).
struct Writer {
    const char* name;
    bool (*write)(const std::string& target, const Bytes& bytes, std::string& error);
};

const Writer kWriters[] = {
    {"whole",
     [](const std::string& target, const Bytes& bytes, std::string& error) {
         return ReplaceFileContents(target, bytes.data(), bytes.size(), &error);
     }},
    {"archive",
     [](const std::string& target, const Bytes& bytes, std::string& error) {
         CReplacingFile file;
         if (!file.Open(target.c_str())) {
             error = file.Error().str();
             return false;
         }
         try {
             CArchive ar(&file, CArchive::store);
             for (size_t at = 0; at < bytes.size(); at += 1000)
                 ar.Write(bytes.data() + at, UINT(std::min<size_t>(1000, bytes.size() - at)));
             ar.Close();
         } catch (const CFileException& e) {
             error = e.what();
             return false;
         }
         const bool ok = file.Commit();
         error = file.Error().str();
         return ok;
     }},
};

TEST(FileReplaceTest, FullDiskAtEveryPointKeepsTheOldFileAndSaysWhy) {
    const Bytes old = Pattern(3 * kPage + 100, 1), next = Pattern(5 * kPage + 10, 2);
    const size_t oldPages = 4, newPages = 6;
    for (const Writer& w : kWriters) {
        int failed = 0;
        // One page of room more each time, from none to enough.
        for (size_t room = 0; room <= newPages; ++room) {
            SCOPED_TRACE(std::string(w.name) + ", pages free: " + std::to_string(room));
            testenv::ScratchMount disk((oldPages + room) * kPage);
            if (!disk.Mounted()) {
                GTEST_SKIP() << "mounting a tmpfs needs root";
            }
            const std::string target = disk / "file";
            ASSERT_TRUE(testenv::WriteBytes(target, old));
            std::string error;
            const bool ok = w.write(target, next, error);
            EXPECT_EQ(ok, room >= newPages);
            if (ok) {
                EXPECT_EQ(testenv::ReadBytes(target), next);
            } else {
                ++failed;
                EXPECT_EQ(testenv::ReadBytes(target), old);
                EXPECT_TRUE(Contains(error, target.c_str())) << error;
                EXPECT_TRUE(Contains(error, "No space left on device")) << error;
            }
            EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"file"}), std::vector<std::string>{});
        }
        EXPECT_EQ(failed, int(newPages));
    }
}

// Without the right to mount, a file-size limit fails the writes the same way; in a child, since
// the limit holds for the whole process.
TEST(FileReplaceTest, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    const std::string dir = testenv::MakeTempSubdir("fsize");
    const std::string target = dir + "/file";
    const Bytes old = Pattern(1000, 3), next = Pattern(20000, 4);
    ASSERT_TRUE(testenv::WriteBytes(target, old));
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{8192, 8192};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool ok = w.write(target, next, error);
            _exit(!ok && Contains(error, "File too large") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not reported";
        EXPECT_EQ(testenv::ReadBytes(target), old);
        EXPECT_EQ(testenv::OtherEntries(dir, {"file"}), std::vector<std::string>{});
    }
}

// In order: each case sets up its own refusal on the same small disk.
TEST(FileReplaceTest, ReadOnlyTargetsAreRefusedWithTheReason) {
    testenv::ScratchMount disk(16 * kPage);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const Bytes old = Pattern(500, 5), next = Pattern(700, 6);
    const std::string file = disk / "file";
    ASSERT_TRUE(testenv::WriteBytes(file, old));
    const struct Case {
        const char* what;
        std::function<bool()> arrange;
        std::string target;
        const char* reason;
    } cases[] = {
        {"immutable file", [&] { return testenv::SetImmutable(file, true); }, file,
         "Operation not permitted"},
        {"read-only mount", [&] { return testenv::SetImmutable(file, false) && disk.MakeReadOnly(); }, file,
         "Read-only file system"},
        {"new file on a read-only mount", [] { return true; }, disk / "new", "Read-only file system"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.arrange()) << c.what;
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.name);
            std::string error;
            EXPECT_FALSE(w.write(c.target, next, error));
            EXPECT_TRUE(Contains(error, c.reason)) << error;
            EXPECT_TRUE(Contains(error, disk.Path().c_str())) << error;
            EXPECT_EQ(testenv::ReadBytes(file), old);
            EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"file"}), std::vector<std::string>{});
        }
    }
}

TEST(FileReplaceTest, PermissionsOfTheOldFileAreKeptAndANewFileTakesTheDefault) {
    const std::string dir = testenv::MakeTempSubdir("modes");
    const mode_t mask = umask(022);
    umask(mask);
    struct Case {
        const char* what;
        int oldMode; // -1: no old file
        bool executable;
        mode_t expected;
    } cases[] = {
        {"kept", 0640, false, 0640},
        {"kept with its execute bits", 0750, false, 0750},
        {"a program gets execute bits where it can be read", 0640, true, 0750},
        {"new file", -1, false, 0666 & ~mask},
        {"new program", -1, true, (0666 & ~mask) | ((0666 & ~mask) & 0444) >> 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir + "/file";
        fs::remove(target);
        if (c.oldMode >= 0) {
            ASSERT_TRUE(testenv::WriteBytes(target, Pattern(10, 7)));
            chmod(target.c_str(), mode_t(c.oldMode));
        }
        CFileReplacement file;
        ASSERT_TRUE(file.Begin(target)) << file.Error();
        ASSERT_TRUE(file.Write("abc", 3));
        if (c.executable) {
            ASSERT_TRUE(file.MakeExecutable());
        }
        ASSERT_TRUE(file.Commit()) << file.Error();
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(testenv::ReadBytes(target), (Bytes{'a', 'b', 'c'}));
    }
}

// Who owns the new version: root gives it back to the old file's owner and group; a writer who
// may not give it away still keeps the group when it is one of the writer's, so the group's
// members can go on writing a file they share. Each writer runs in a child that has taken on its
// ids, with the folder as its working folder (the test's own folders are root's alone).
TEST(FileReplaceTest, OwnerAndGroupAreKeptAsFarAsTheWriterMay) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "taking on other users' ids needs root";
    }
    constexpr uid_t kOwner = 47311, kOther = 47312;
    constexpr gid_t kShared = 47313, kOwnGroup = 47314;
    const struct Case {
        const char* what;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        uid_t expectedUid;
        gid_t expectedGid;
    } cases[] = {
        {"root writes a user's file", 0, 0, {0}, kOwner, kShared},
        {"the owner", kOwner, kOwnGroup, {kShared}, kOwner, kShared},
        {"another member of the file's group", kOther, kOwnGroup, {kShared}, kOther, kShared},
        {"a writer outside the file's group", kOther, kOwnGroup, {}, kOther, kOwnGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testenv::MakeTempSubdir("owners");
        const std::string target = dir + "/file";
        ASSERT_TRUE(testenv::WriteBytes(target, Pattern(10, 11)));
        ASSERT_EQ(chown(target.c_str(), kOwner, kShared), 0);
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = chdir(dir.c_str()) == 0 &&
                                 setgroups(c.groups.size(), c.groups.data()) == 0 && setgid(c.gid) == 0 &&
                                 setuid(c.uid) == 0;
            _exit(dropped && ReplaceFileContents("file", "abc", 3) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.expectedUid);
        EXPECT_EQ(st.st_gid, c.expectedGid);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(testenv::ReadBytes(target), (Bytes{'a', 'b', 'c'}));
    }
}

// The program's own files: a link where the file belongs is replaced by the file; what it points
// at is never written. Something else there (a folder, a pipe) is no file to replace.
TEST(FileReplaceTest, ALinkAtTheNameIsReplacedNotFollowedAndOtherKindsAreRefused) {
    const std::string dir = testenv::MakeTempSubdir("links");
    const std::string victim = dir + "/victim", target = dir + "/file";
    const Bytes mine = Pattern(44, 8);
    ASSERT_TRUE(testenv::WriteBytes(victim, mine));
    fs::create_symlink(victim, target);
    ASSERT_TRUE(ReplaceFileContents(target, "new", 3, nullptr, true, LinkAtName::Replace));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(testenv::ReadBytes(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(testenv::ReadBytes(victim), mine);

    const std::string folder = dir + "/folder", pipe = dir + "/pipe";
    fs::create_directory(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& other : {folder, pipe}) {
        std::string error;
        EXPECT_FALSE(ReplaceFileContents(other, "x", 1, &error));
        EXPECT_EQ(error, other + " is not a regular file");
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(testenv::OtherEntries(dir, {"victim", "file", "folder", "pipe"}), std::vector<std::string>{});
}

// A user's own file named through links of the user's own (absolute, relative, chained, dangling):
// the file they lead to is replaced in its folder and every link stays. A loop and a link another
// user made in a shared sticky folder are refused, and nothing is written.
TEST(FileReplaceTest, AUsersLinksAreFollowedToTheFileTheyLeadTo) {
    const std::string dir = testenv::MakeTempSubdir("follow");
    fs::create_directory(dir + "/kept");
    ASSERT_TRUE(testenv::WriteBytes(dir + "/kept/file", Pattern(44, 3)));
    fs::create_symlink(dir + "/kept/file", dir + "/absolute");
    fs::create_symlink("kept/file", dir + "/relative");
    fs::create_symlink("relative", dir + "/chained");
    fs::create_symlink("kept/missing", dir + "/dangling");
    struct Case {
        const char* name;
        const char* written;
    } const cases[] = {{"absolute", "kept/file"},
                       {"relative", "kept/file"},
                       {"chained", "kept/file"},
                       {"dangling", "kept/missing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("via ") + c.name;
        std::string error;
        ASSERT_TRUE(ReplaceFileContents(dir + "/" + c.name, text.data(), text.size(), &error)) << error;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + c.name));
        EXPECT_EQ(testenv::ReadBytes(dir + "/" + c.written), Bytes(text.begin(), text.end()));
    }
    EXPECT_EQ(testenv::OtherEntries(dir + "/kept", {"file", "missing"}), std::vector<std::string>{});

    fs::create_symlink("loop2", dir + "/loop1");
    fs::create_symlink("loop1", dir + "/loop2");
    std::string error;
    EXPECT_FALSE(ReplaceFileContents(dir + "/loop1", "x", 1, &error));
    EXPECT_NE(error.find("could not follow " + dir + "/loop1"), std::string::npos) << error;

    if (geteuid() == 0) { // only root can make a link in another user's name
        const std::string shared = dir + "/shared";
        fs::create_directory(shared);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        const std::string planted = shared + "/planted";
        fs::create_symlink(dir + "/kept/file", planted);
        ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
        const Bytes before = testenv::ReadBytes(dir + "/kept/file");
        EXPECT_FALSE(ReplaceFileContents(planted, "x", 1, &error));
        EXPECT_EQ(error, planted + " is a link made by another user in a shared folder");
        EXPECT_EQ(testenv::ReadBytes(dir + "/kept/file"), before);
        EXPECT_TRUE(fs::is_symlink(planted));
    }
}

// Links of the user's own that lead to no file to replace (a folder, a device, a pipe, a folder
// that is not there) are refused, and neither the link nor what it leads to changes. A relative
// link through ".." leads where the system would, and the file there keeps its permissions.
TEST(FileReplaceTest, LinksToWhatIsNoFileAreRefusedAndDotDotLinksAreFollowed) {
    const std::string dir = testenv::MakeTempSubdir("follow-odd");
    fs::create_directory(dir + "/sub");
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string to;
    } const refused[] = {{"to-folder", dir + "/folder"},
                         {"to-null", "/dev/null"},
                         {"to-pipe", "pipe"},
                         {"to-missing-folder", "gone/file"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string link = dir + "/" + c.name;
        fs::create_symlink(c.to, link);
        std::string error;
        EXPECT_FALSE(ReplaceFileContents(link, "x", 1, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.to);
    }
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    EXPECT_TRUE(fs::is_empty(dir + "/folder"));
    EXPECT_TRUE(fs::is_fifo(dir + "/pipe"));
    EXPECT_FALSE(fs::exists(dir + "/gone"));

    ASSERT_TRUE(testenv::WriteBytes(dir + "/target", Pattern(10, 1)));
    ASSERT_EQ(chmod((dir + "/target").c_str(), 0640), 0);
    fs::create_symlink("../target", dir + "/sub/up");
    std::string error;
    ASSERT_TRUE(ReplaceFileContents(dir + "/sub/up", "up", 2, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir + "/sub/up"));
    EXPECT_EQ(testenv::ReadBytes(dir + "/target"), (Bytes{'u', 'p'}));
    struct stat st {};
    ASSERT_EQ(stat((dir + "/target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(testenv::OtherEntries(dir + "/sub", {"up"}), std::vector<std::string>{});
}

// Links in the folders of a path count as much as one at its name: another user's link in a sticky
// folder that everyone may write is refused wherever it stands, and links the kernel's protected
// links would follow (the user's own, root's, the folder owner's, or in a folder that is not
// shared) are followed.
TEST(FileReplaceTest, ALinkAnotherUserPlantedAnywhereOnThePathIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a link in another user's name";
    }
    constexpr uid_t kOther = 65534, kFolderOwner = 65533;
    const struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool refused;
    } cases[] = {
        {"another user's link in a sticky folder everyone may write", 01777, 0, kOther, true},
        {"the folder owner's own link", 01777, kFolderOwner, kFolderOwner, false},
        {"root's link in another user's shared folder", 01777, kFolderOwner, 0, false},
        {"a folder that is not sticky", 0777, 0, kOther, false},
        {"a sticky folder only its owner may write", 01755, 0, kOther, false},
    };
    for (const Case& c : cases) {
        // At the name, in the folder right above it, and two folders up reached through a link of
        // the user's own.
        for (const int depth : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", depth " + std::to_string(depth));
            const std::string dir = testenv::MakeTempSubdir("planted");
            fs::create_directories(dir + "/kept/deeper");
            const std::string file = depth == 2 ? dir + "/kept/deeper/file" : dir + "/kept/file";
            ASSERT_TRUE(testenv::WriteBytes(file, Pattern(20, 4)));
            const std::string shared = dir + "/shared";
            fs::create_directory(shared);
            ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
            ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
            const std::string link = shared + "/link";
            fs::create_symlink(depth == 0 ? dir + "/kept/file" : dir + "/kept", link);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            fs::create_symlink(shared, dir + "/mine");
            const std::string named = depth == 0   ? link
                                      : depth == 1 ? link + "/file"
                                                   : dir + "/mine/link/deeper/file";
            const Bytes before = testenv::ReadBytes(file);
            for (const Writer& w : kWriters) {
                SCOPED_TRACE(w.name);
                std::string error;
                const Bytes next = Pattern(30, 5);
                const bool ok = w.write(named, next, error);
                EXPECT_EQ(ok, !c.refused) << error;
                if (c.refused) {
                    EXPECT_EQ(error, link + " is a link made by another user in a shared folder");
                    EXPECT_EQ(testenv::ReadBytes(file), before);
                } else {
                    EXPECT_EQ(testenv::ReadBytes(file), next);
                }
                EXPECT_TRUE(fs::is_symlink(link));
            }
            EXPECT_EQ(testenv::OtherEntries(dir + "/kept", {"file", "deeper"}), std::vector<std::string>{});
        }
    }
}

// A file of more than one name is written in place, as an in-place write did: every name reads
// the new version, and the file keeps its inode, permissions and owner.
TEST(FileReplaceTest, AFileOfSeveralNamesIsWrittenInPlaceAndEveryNameReadsTheNewVersion) {
    const std::string dir = testenv::MakeTempSubdir("hardlinks");
    const std::string target = dir + "/file", other = dir + "/other";
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        fs::remove(target);
        fs::remove(other);
        ASSERT_TRUE(testenv::WriteBytes(target, Pattern(5000, 1)));
        ASSERT_EQ(chmod(target.c_str(), 0604), 0);
        ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        struct stat before {};
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        for (const size_t size : {size_t(9000), size_t(700), size_t(0)}) {
            const Bytes next = Pattern(size, 2);
            std::string error;
            ASSERT_TRUE(w.write(target, next, error)) << error;
            EXPECT_EQ(testenv::ReadBytes(target), next);
            EXPECT_EQ(testenv::ReadBytes(other), next);
        }
        struct stat after {};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mode & 07777, 0604u);
        EXPECT_EQ(testenv::OtherEntries(dir, {"file", "other"}), std::vector<std::string>{});
    }
}

// A second name in a sticky folder that everyone may write (as /tmp) may have been made by anyone
// where the kernel's protected links are off, to a file of the writer's that they chose: there
// the name is replaced and the file it shared is never written. Elsewhere it is written in place.
TEST(FileReplaceTest, AFileOfSeveralNamesInASharedStickyFolderIsNotWrittenInPlace) {
    const struct Case {
        const char* what;
        mode_t folderMode;
        bool inPlace;
    } cases[] = {
        {"a sticky folder everyone may write", 01777, false},
        {"a folder everyone may write that is not sticky", 0777, true},
        {"a sticky folder only its owner may write", 01755, true},
    };
    for (const Case& c : cases) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.name);
            const std::string dir = testenv::MakeTempSubdir("shared-names");
            const std::string file = dir + "/kept", folder = dir + "/folder", name = folder + "/report";
            fs::create_directory(folder);
            ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
            const Bytes old = Pattern(50, 1), next = Pattern(70, 2);
            ASSERT_TRUE(testenv::WriteBytes(file, old));
            ASSERT_EQ(link(file.c_str(), name.c_str()), 0);
            std::string error;
            ASSERT_TRUE(w.write(name, next, error)) << error;
            EXPECT_EQ(testenv::ReadBytes(name), next);
            EXPECT_EQ(testenv::ReadBytes(file), c.inPlace ? next : old);
            EXPECT_EQ(testenv::OtherEntries(folder, {"report"}), std::vector<std::string>{});
        }
    }
}

// Written in place on a disk that fills up at every point of the way: the old contents are copied
// aside first, so a failure gives them back to every name and says why; nothing is left behind.
TEST(FileReplaceTest, AFileOfSeveralNamesOnAFullDiskKeepsItsOldContents) {
    const Bytes old = Pattern(2 * kPage + 100, 1), next = Pattern(4 * kPage + 10, 2);
    const size_t oldPages = 3;
    for (const Writer& w : kWriters) {
        int saved = 0, failed = 0;
        for (size_t room = 0; room <= 12; ++room) {
            SCOPED_TRACE(std::string(w.name) + ", pages free: " + std::to_string(room));
            testenv::ScratchMount disk((oldPages + room) * kPage);
            if (!disk.Mounted()) {
                GTEST_SKIP() << "mounting a tmpfs needs root";
            }
            const std::string target = disk / "file", other = disk / "other";
            ASSERT_TRUE(testenv::WriteBytes(target, old));
            ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
            std::string error;
            const bool ok = w.write(target, next, error);
            EXPECT_EQ(testenv::ReadBytes(target), ok ? next : old);
            EXPECT_EQ(testenv::ReadBytes(other), ok ? next : old);
            if (!ok) {
                EXPECT_TRUE(Contains(error, target.c_str())) << error;
                EXPECT_TRUE(Contains(error, "No space left on device")) << error;
            }
            (ok ? saved : failed)++;
            EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"file", "other"}), std::vector<std::string>{});
        }
        EXPECT_GT(saved, 0);
        EXPECT_GT(failed, 0);
    }
}

// An access ACL in the kernel's form: the owner rw, one named user r, the group r, others none.
Bytes AclNamingUser(uid_t user, bool forFolder) {
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {
        {0x01, uint16_t(forFolder ? 7 : 6), ~0u}, {0x02, 4, user}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    Bytes acl(4 + sizeof entries);
    const uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    std::memcpy(acl.data() + 4, entries, sizeof entries);
    return acl;
}

// A folder where this file system keeps user attributes and ACLs: the test's own, else one in the
// build folder; empty when neither does.
std::string AttributeFolder() {
    for (const std::string& base : {testenv::TempDir(), fs::current_path().string()}) {
        const std::string dir = base == testenv::TempDir() ? testenv::MakeTempSubdir("attributes")
                                                          : base + "/attributes-" + std::to_string(getpid());
        fs::create_directories(dir);
        const std::string probe = dir + "/probe";
        testenv::WriteBytes(probe, {1});
        const Bytes acl = AclNamingUser(65534, false);
        const bool works = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0 &&
                           setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        fs::remove(probe);
        if (works)
            return dir;
        fs::remove_all(dir);
    }
    return {};
}

Bytes Attribute(const std::string& path, const char* name) {
    Bytes value(4096);
    const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : size_t(n));
    return value;
}

// What the old file carried besides its bytes stays with the new version: its user attributes and
// its ACL, and no ACL of the folder's that the old file did not have.
TEST(FileReplaceTest, ExtendedAttributesAndTheAclOfTheOldFileAreKept) {
    const std::string dir = AttributeFolder();
    if (dir.empty()) {
        GTEST_SKIP() << "neither the test's folder nor the build folder keeps user attributes and ACLs";
    }
    const Bytes note = {'k', 'e', 'p', 't'}, acl = AclNamingUser(65534, false);
    const struct Case {
        const char* what;
        bool userAttribute, fileAcl, folderDefaultAcl;
    } cases[] = {
        {"a user attribute", true, false, false},
        {"an ACL entry", false, true, false},
        {"both, in a folder with a default ACL", true, true, true},
        {"neither, in a folder with a default ACL", false, false, true},
    };
    for (const Case& c : cases) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.name);
            const std::string folder = dir + "/case";
            fs::remove_all(folder);
            fs::create_directory(folder);
            const std::string target = folder + "/file";
            ASSERT_TRUE(testenv::WriteBytes(target, Pattern(100, 3)));
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            if (c.userAttribute) {
                ASSERT_EQ(setxattr(target.c_str(), "user.note", note.data(), note.size(), 0), 0);
            }
            if (c.fileAcl) {
                ASSERT_EQ(setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
            }
            if (c.folderDefaultAcl) {
                const Bytes inherited = AclNamingUser(65533, true);
                ASSERT_EQ(setxattr(folder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0),
                          0);
            }
            const Bytes aclBefore = Attribute(target, "system.posix_acl_access");
            std::string error;
            ASSERT_TRUE(w.write(target, Pattern(200, 4), error)) << error;
            EXPECT_EQ(testenv::ReadBytes(target), Pattern(200, 4));
            EXPECT_EQ(Attribute(target, "user.note"), c.userAttribute ? note : Bytes{});
            EXPECT_EQ(Attribute(target, "system.posix_acl_access"), aclBefore);
            EXPECT_EQ(aclBefore.empty(), !c.fileAcl);
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(testenv::OtherEntries(folder, {"file"}), std::vector<std::string>{});
        }
    }
    fs::remove_all(dir);
}

// A save over a file holds up its caller only for what the file system needs on disk before the
// rename: a sync where nothing else keeps the rename after the bytes, the bytes written alone
// where a journal does, nothing in memory. The rest is stored off the caller's thread; a new file
// never waits.
TEST(FileReplaceTest, ASaveOverAFileWaitsOnlyForWhatTheFileSystemNeedsBeforeTheRename) {
    const struct Case {
        const char* what;
        const char* mkfs; // null: a tmpfs
        const char* mount;
        StoreFirst first;
    } cases[] = {
        {"tmpfs", nullptr, nullptr, StoreFirst::Nothing},
        {"ext4 as made (ordered)", "", "", StoreFirst::Bytes},
        {"ext4, data=writeback", "", "data=writeback", StoreFirst::Bytes},
        {"ext4, ordered without unwritten extents", "", "nodioread_nolock", StoreFirst::Bytes},
        {"ext4 without a journal", "-O ^has_journal", "", StoreFirst::All},
        {"ext4, data=journal", "", "data=journal", StoreFirst::All},
    };
    const Bytes old = Pattern(3000, 11), next = Pattern(5000, 12);
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<testenv::MountedFolder> disk;
        if (c.mkfs)
            disk = std::make_unique<testenv::ScratchExt4>(c.mkfs, c.mount);
        else
            disk = std::make_unique<testenv::ScratchMount>(64 * kPage);
        if (!disk->Mounted()) {
            if (!c.mkfs)
                GTEST_SKIP() << "mounting a tmpfs needs root";
            skipped += std::string(skipped.empty() ? "" : ", ") + c.what;
            continue;
        }
        const int folder = open(disk->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(BeforeRename(folder), c.first);
        close(folder);
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(w.name);
            const std::string target = *disk / "file", fresh = *disk / w.name;
            ASSERT_TRUE(testenv::WriteBytes(target, old));
            std::string error;
            DiskWaits before = DiskWaitsOnThisThread();
            ASSERT_TRUE(w.write(target, next, error)) << error;
            EXPECT_EQ(DiskWaitsOnThisThread().syncs - before.syncs, c.first == StoreFirst::All ? 1u : 0u);
            EXPECT_EQ(DiskWaitsOnThisThread().writes - before.writes, c.first == StoreFirst::Bytes ? 1u : 0u);
            EXPECT_EQ(testenv::ReadBytes(target), next);
            before = DiskWaitsOnThisThread();
            ASSERT_TRUE(w.write(fresh, next, error)) << error;
            EXPECT_EQ(DiskWaitsOnThisThread().syncs, before.syncs);
            EXPECT_EQ(DiskWaitsOnThisThread().writes, before.writes);
            EXPECT_EQ(testenv::ReadBytes(fresh), next);
        }
        EXPECT_TRUE(WaitForBackgroundSyncs(10000));
    }
    if (!skipped.empty())
        GTEST_SKIP() << "no ext4 file system could be made and mounted (root, mkfs.ext4 and a loop device "
                        "are needed): "
                     << skipped;
}

// A crash just after a save leaves the old file or the whole new one, never zeros where its bytes
// should be. The save runs in a child whose writes to the disk are held back, then commits the
// journal (a sync of the folder); the device as it is at that moment is mounted apart.
TEST(FileReplaceTest, ACrashJustAfterASaveLeavesTheOldOrTheNewFile) {
    const Bytes old = Pattern(3000, 13), next = Pattern(5000, 14);
    for (const char* options : {"", "data=writeback"}) {
        SCOPED_TRACE(std::string("mounted with \"") + options + "\"");
        testenv::ScratchExt4 disk("", options);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "no ext4 file system could be made and mounted (root, mkfs.ext4 and a loop "
                            "device are needed)";
        }
        const std::string target = disk / "file";
        ASSERT_TRUE(testenv::WriteBytes(target, old));
        const int folder = open(disk.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(syncfs(folder), 0);
        struct stat st {};
        ASSERT_EQ(fstat(folder, &st), 0);
        // The bytes of the save take about half a second to reach the device.
        const testenv::SlowWrites slow(st.st_dev, 16384);
        if (!slow.Made()) {
            close(folder);
            GTEST_SKIP() << "no blkio cgroup to hold writes back";
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool saved = slow.Join(getpid()) &&
                               ReplaceFileContents(target, next.data(), next.size(), nullptr, false) &&
                               fsync(folder) == 0;
            _exit(saved ? 0 : 1);
        }
        close(folder);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const testenv::ScratchExt4 crashed(disk, testenv::ScratchExt4::AsACrashLeftIt{});
        ASSERT_TRUE(crashed.Mounted());
        const Bytes after = testenv::ReadBytes(crashed / "file");
        EXPECT_TRUE(after == old || after == next)
            << after.size() << " bytes, the first " << (after.empty() ? -1 : int(after[0]));
    }
}

// Abandoned or failed part-way, nothing is left beside the file, and the old one is untouched.
TEST(FileReplaceTest, AbandonedReplacementLeavesNothingBehind) {
    const std::string dir = testenv::MakeTempSubdir("abandon");
    const std::string target = dir + "/file";
    const Bytes old = Pattern(100, 9);
    ASSERT_TRUE(testenv::WriteBytes(target, old));
    {
        CFileReplacement file;
        ASSERT_TRUE(file.Begin(target));
        ASSERT_TRUE(file.Write("partial", 7));
        EXPECT_TRUE(fs::exists(file.TempPath()));
        EXPECT_EQ(fs::path(file.TempPath()).parent_path(), fs::path(dir));
    }
    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open(target.c_str()));
        file.Write("partial", 7);
        file.Close();
        EXPECT_FALSE(file.Commit()) << "a closed replacement is dropped";
    }
    EXPECT_EQ(testenv::ReadBytes(target), old);
    EXPECT_EQ(testenv::OtherEntries(dir, {"file"}), std::vector<std::string>{});
}

// A plain file's failures are no longer swallowed at the flush and the close.
TEST(FileReplaceTest, PlainFileFlushAndCloseReportAFullDisk) {
    testenv::ScratchMount disk(2 * kPage);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    CFile file;
    ASSERT_TRUE(file.Open((disk / "big").c_str(), CFile::modeCreate | CFile::modeWrite));
    const Bytes chunk = Pattern(1000, 10);
    bool thrown = false;
    try {
        // Mostly still in the stream's buffer when the disk is full: the flush must say so.
        for (int i = 0; i < 9; ++i)
            file.Write(chunk.data(), UINT(chunk.size()));
        file.Flush();
        file.Close();
    } catch (const CFileException& e) {
        thrown = true;
        EXPECT_TRUE(Contains(e.what(), "No space left on device")) << e.what();
    }
    EXPECT_TRUE(thrown) << "9000 bytes cannot fit on 8192";
}

} // namespace
