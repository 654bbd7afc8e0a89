// The path parser: Windows and Linux paths, joining, relative paths, arguments, file queries.
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "common/parse_path.h"
#include "platform/base/paths.h"
#include "support/test_env.h"

namespace {

// Whatever slashes the input uses, the directory comes back with backslashes and a closing one.
// The last dot splits name from extension, so "song.tar.gz" gives "song.tar" and "gz", while
// ".profile" yields neither a name nor an extension.
TEST(ParsePathTest, SplitsPaths) {
    struct Case {
        const char* text;
        const char* drive;
        const char* directory;
        const char* name;
        const char* ext;
        // True only when there is a directory part and it does not start at a root. A bare "x.txt"
        // has an empty directory, so it is neither relative nor absolute.
        bool relative;
        // Set by a drive or a single leading slash. "D:name.txt" therefore counts although its
        // directory is empty, while "\\server\share" does not.
        bool absoluteLocal;
    };
    const Case cases[] = {
        {"C:\\Music\\a.wav", "C:", "\\Music\\", "a", "wav", false, true},
        {"sub/x.txt", "", "sub\\", "x", "txt", true, false},
        {"x.txt", "", "", "x", "txt", false, false},
        {".profile", "", "", "", "", false, false},
        {"/home/.profile", "", "\\home\\", "", "", false, true},
        {"/home/user/song.tar.gz", "", "\\home\\user\\", "song.tar", "gz", false, true},
        {"/home/user/", "", "\\home\\user\\", "", "", false, true},
        {"/", "", "\\", "", "", false, true},
        {"/home/user\\mixed/a.b", "", "\\home\\user\\mixed\\", "a", "b", false, true},
        {"\\\\server\\share\\f.txt", "", "\\\\server\\share\\", "f", "txt", false, false},
        {"../up/x", "", "..\\up\\", "x", "", true, false},
        {"\"/home/a b/c d.wav\"", "", "\\home\\a b\\", "c d", "wav", false, true},
        {"D:name.txt", "D:", "", "name", "txt", false, true},
        {"noext.", "", "", "noext", "", false, false},
        {"", "", "", "", "", false, false},
    };
    for (const Case& c : cases) {
        CParsePath p(c.text);
        EXPECT_EQ(p.GetDrive(), c.drive) << c.text;
        EXPECT_EQ(p.GetDirectory(), c.directory) << c.text;
        EXPECT_EQ(p.GetFileName(), c.name) << c.text;
        EXPECT_EQ(p.GetExtension(), c.ext) << c.text;
        EXPECT_EQ(p.IsRelative(), c.relative) << c.text;
        EXPECT_EQ(p.IsAbsoluteLocal(), c.absoluteLocal) << c.text;
        // With the second argument true the text comes back exactly as it was passed in, including
        // quotes and mixed slashes that the separate parts no longer show.
        EXPECT_EQ(p.GetFullPath(false, true), c.text) << c.text;
    }
}

TEST(ParsePathTest, JoinsParts) {
    CParsePath p("C:/Music/a.wav");
    EXPECT_EQ(p.GetFullPath(), "C:\\Music\\a.wav");
    EXPECT_EQ(p.GetDriveDirectory(), "C:\\Music\\");
    EXPECT_EQ(p.GetFileNameExt(), "a.wav");
    EXPECT_EQ(p.GetExtensionWithDot(), ".wav");
    EXPECT_STREQ(static_cast<const char*>(p), "C:\\Music\\a.wav");
    // With neither drive nor directory the result is empty, not "." or the current folder.
    EXPECT_EQ(CParsePath("x.txt").GetDriveDirectory(), "");
    EXPECT_EQ(CParsePath("noext").GetExtensionWithDot(), "");

    CParsePath copy;
    copy = p;
    EXPECT_EQ(copy.GetFullPath(), "C:\\Music\\a.wav");
    // Assigning text parses it anew and replaces what was copied from p. The last check shows that
    // p kept its own parts.
    copy = "other/b.txt";
    EXPECT_TRUE(copy.IsRelative());
    EXPECT_EQ(p.GetFileName(), "a");
}

TEST(ParsePathTest, LongPathsKeepEveryCharacter) {
    // The 40 folders take 670 characters (10 of 16 and 30 of 17). With the slash, the
    // 300-character name and ".wav" the text reaches 975, far beyond a classic 260-character path
    // buffer.
    std::string folder;
    for (int i = 0; i < 40; ++i)
        folder += "/folder_number_" + std::to_string(i);
    const std::string text = folder + "/" + std::string(300, 'n') + ".wav";
    ASSERT_GT(text.size(), 900u);
    CParsePath p(CString(text.c_str()));
    EXPECT_EQ(p.GetFileName(), CString(std::string(300, 'n')));
    EXPECT_EQ(p.GetExtension(), "wav");
    EXPECT_EQ(p.GetDirectoryCount(), 40);
    CString back = p.GetFullPath();
    // The joined path uses backslashes. The original text contains none, so turning them all back
    // loses nothing.
    back.Replace('\\', '/');
    EXPECT_EQ(back, CString(text));
    EXPECT_EQ(CParsePath(CString(std::string(600, 'r') + "/x.txt")).MakeAbsolute("/base"),
              CString("/base/" + std::string(600, 'r') + "/x.txt"));
}

// Without the flag "my.folder" would be split into name "my" and extension "folder". With it the
// last component joins the directory and gets a closing backslash.
TEST(ParsePathTest, FolderFlagMakesTheWholeTextAFolder) {
    CParsePath p("/home/user/my.folder", true);
    EXPECT_EQ(p.GetDirectory(), "\\home\\user\\my.folder\\");
    EXPECT_FALSE(p.HasFileName());
    EXPECT_EQ(p.GetExtension(), "");
    // As a file, "plain" would have an empty directory and not count as relative. As a folder it
    // has the directory "plain\", which makes it relative.
    CParsePath bare("plain", true);
    EXPECT_EQ(bare.GetDirectory(), "plain\\");
    EXPECT_TRUE(bare.IsRelative());
}

// The result follows the slash style of the base: "D:\data" gives backslashes, "/srv" or
// "rel/base" forward ones. An empty result means that nothing could be joined, because the path
// was not relative or the base was empty.
TEST(ParsePathTest, MakeAbsolute) {
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    };
    // Steps up cancel folders of the base. From "/a" the extra ".." stop at the root and give
    // "/x". From "rel/base" the first two use up both folders and the third has nothing left to
    // cancel, so it stays as "../x".
    const Case cases[] = {
        {"sub/x.txt", "D:\\data", "D:\\data\\sub\\x.txt"},
        {"sub/x.txt", "D:\\data\\", "D:\\data\\sub\\x.txt"},
        {"sub/x.txt", "/home/u/data", "/home/u/data/sub/x.txt"},
        {"../x.txt", "/home/u/data", "/home/u/x.txt"},
        {"./a/./b/../c.wav", "/srv", "/srv/a/c.wav"},
        {"../../../../x", "/a", "/x"},
        {"..\\..\\x", "rel/base", "x"},
        {"..\\..\\..\\x", "rel/base", "../x"},
        {"sub/", "/base", "/base/sub/"},
        {"x.txt", "/base", ""},      // not relative: empty directory
        {"/abs/x.txt", "/base", ""}, // absolute
        {"sub/x.txt", "", ""},
    };
    for (const Case& c : cases) {
        CParsePath p(c.path);
        EXPECT_EQ(p.MakeAbsolute(c.base), c.result) << c.path << " in " << c.base;
        EXPECT_EQ(p.JoinToFolder(c.base), c.result) << c.path << " in " << c.base;
    }
}

// Steps up are counted from the end of the shared folders: from "/home/u/docs" to
// "/home/u/music/a.wav" the shared part is "/home/u", so one ".." leaves "docs" and "music\a.wav"
// follows. The result has backslashes even for Linux paths.
TEST(ParsePathTest, RelativePathFrom) {
    struct Case {
        const char* path;
        const char* from;
        const char* result;
    };
    // Drive letters match without regard to case. Different drives, a drive on one side only, or a
    // path that is itself relative have no common root and give an empty text.
    const Case cases[] = {
        {"/home/u/music/a.wav", "/home/u", "music\\a.wav"},
        {"/home/u/music/a.wav", "/home/u/", "music\\a.wav"},
        {"/home/u/music/a.wav", "/home/u/docs", "..\\music\\a.wav"},
        {"/home/u/music/", "/home/u", "music\\"},
        {"/home/u/a.wav", "/home/u", "a.wav"},
        {"C:\\Music\\a.wav", "c:\\", "Music\\a.wav"},
        {"C:\\Music\\a.wav", "D:\\", ""},
        {"C:\\Music\\a.wav", "/home", ""},
        {"/home/u", "C:\\x", ""},
        {"sub/x.txt", "/home", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CParsePath(c.path).GetRelativePathFrom(c.from), c.result) << c.path << " from " << c.from;
}

// The drive is not counted as a part, but the server and share of a network path are, so
// "\\server\share\dir\f" has three.
TEST(ParsePathTest, DirectoryParts) {
    struct Case {
        const char* path;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {"C:\\Music\\Loops\\a.wav", {"Music", "Loops"}},
        {"/home/user/a.wav", {"home", "user"}},
        {"\\\\server\\share\\dir\\f", {"server", "share", "dir"}},
        {"sub/deeper/x", {"sub", "deeper"}},
        {"x", {}},
    };
    for (const Case& c : cases) {
        CParsePath p(c.path);
        ASSERT_EQ(p.GetDirectoryCount(), int(c.parts.size())) << c.path;
        for (size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(p.GetDirectory(int(i)), c.parts[i]) << c.path;
        // The first index past the end and a negative one both answer with an empty text, so a
        // caller can probe without checking the count.
        EXPECT_EQ(p.GetDirectory(int(c.parts.size())), "") << c.path;
        EXPECT_EQ(p.GetDirectory(-2), "") << c.path;
    }
}

TEST(ParsePathTest, VolumeNames) {
    // The argument decides whether a network path may answer with its server name; with false the
    // same path gives an empty text.
    EXPECT_EQ(CParsePath("\\\\server\\share\\f.txt").GetVolumeName(true), "server");
    EXPECT_EQ(CParsePath("\\\\server\\share\\f.txt").GetVolumeName(false), "");
    EXPECT_EQ(CParsePath("sub/x.txt").GetVolumeName(true), "");
    EXPECT_EQ(CParsePath("C:\\x.txt").GetVolumeName(), "");
    // A Linux path answers its file system's label, the same for every folder of it.
    const CString tmp = paths::FromNative(testenv::TempDir());
    // The label depends on the machine, so two answers are compared instead of expecting a fixed
    // text. The folders "missing/deeper" are not created here and must not change the answer.
    EXPECT_EQ(CParsePath(tmp + "/missing/deeper/x").GetVolumeName(), CParsePath(tmp + "/").GetVolumeName());
}

TEST(ParsePathTest, FileQueries) {
    const std::string dir = testenv::MakeTempSubdir("parse_path");
    const std::string file = dir + "/data file.bin";
    // The temporary stream closes at the end of this statement, so all 1234 bytes are on disk
    // before the first query.
    std::ofstream(file, std::ios::binary) << std::string(1234, 'x');
    CParsePath p(paths::FromNative(file));
    EXPECT_TRUE(p.FileExists());
    // For a path with a file name this asks about the folder part only.
    EXPECT_TRUE(p.DirectoryExists());
    std::uint64_t size = 0;
    ASSERT_TRUE(p.GetFileSize(size));
    EXPECT_EQ(size, 1234u);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    std::time_t t = 0;
    // The selector picks the time: 2 is the last modification, 1 the last access. For 0 the test
    // only requires a positive value.
    ASSERT_TRUE(p.GetFileTime(t, 2));
    EXPECT_EQ(t, st.st_mtime);
    ASSERT_TRUE(p.GetFileTime(t, 1));
    EXPECT_EQ(t, st.st_atime);
    ASSERT_TRUE(p.GetFileTime(t, 0));
    EXPECT_GT(t, 0);
    EXPECT_EQ(p.GetShortPath(), p.GetFullPath());
    EXPECT_EQ(p.GetLongPath(), p.GetFullPath());

    // The whole text is a folder here, so there is no file name to look up, and the file queries
    // fail although the folder exists.
    CParsePath folder(paths::FromNative(dir), true);
    EXPECT_TRUE(folder.DirectoryExists());
    EXPECT_FALSE(folder.FileExists());
    EXPECT_FALSE(folder.QueryFileInfo());
    CParsePath missing(paths::FromNative(dir + "/none.txt"));
    EXPECT_FALSE(missing.FileExists());
    EXPECT_FALSE(missing.GetFileSize(size));
    EXPECT_FALSE(CParsePath(paths::FromNative(dir + "/nofolder/x")).DirectoryExists());
}

TEST(ParsePathTest, ProgramFileAndCommandLine) {
    // An integer selects a source instead of a text: 1 is the program file, 0 the command line,
    // and an unknown value such as 7 leaves the path empty.
    CParsePath program(1);
    EXPECT_TRUE(program.FileExists());
    // Ties the test to the name of its executable; building it under another name makes this fail.
    EXPECT_EQ(program.GetFileName(), "app_path_tests");
    CParsePath line(0);
    EXPECT_EQ(line.GetFileName(), "app_path_tests");
    EXPECT_EQ(CParsePath(7).GetFullPath(), "");
}

TEST(ParsePathTest, ParsesCommandLineArguments) {
    // The third argument splits the text into the program path and its arguments. Switch
    // characters and quotes are removed from what the getters return.
    CParsePath p("prog.exe /a 1 -b \"two words\" /c", false, true);
    EXPECT_EQ(p.GetFullPath(), "prog.exe");
    ASSERT_EQ(p.GetArgumentCount(), 3);
    struct Want {
        const char* name;
        const char* value;
    };
    const Want want[] = {{"a", "1"}, {"b", "two words"}, {"c", ""}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.GetArgument(i, true), want[i].name);
        EXPECT_EQ(p.GetArgument(i, false), want[i].value);
    }
    EXPECT_EQ(p.GetArgument(3, true), "");
    // The search ignores case and the leading switch character, so "/A" finds "a". A text of only
    // switch characters and spaces leaves nothing to look for and gives -1.
    EXPECT_EQ(p.FindArgument("/A"), 0);
    EXPECT_EQ(p.FindArgument("-C"), 2);
    EXPECT_EQ(p.FindArgument("d"), -1);
    EXPECT_EQ(p.FindArgument("-/ "), -1);

    // Rebuilt from the list once it changes; switches kept.
    p.SetArgument("-a", "one two");
    p.SetArgument("new", "v");
    // Index -1 returns the whole argument text. "a" keeps its "/" although it was set as "-a", the
    // unknown "new" is appended with "/", and a value containing a space is quoted.
    EXPECT_EQ(p.GetArgument(-1), "/a \"one two\" -b \"two words\" /c /new v");
    p.RemoveArgument(1);
    EXPECT_EQ(p.GetFullPath(true), "prog.exe /a \"one two\" /c /new v");
    // An index past the end is ignored and the three remaining arguments stay.
    p.RemoveArgument(9);
    EXPECT_EQ(p.GetArgumentCount(), 3);

    p.SetArguments("-x 5");
    EXPECT_EQ(p.GetArgumentCount(), 1);
    EXPECT_EQ(p.GetArgument(0, true), "x");
}

TEST(ParsePathTest, ArgumentEdgeCases) {
    struct Case {
        const char* args;
        std::vector<std::pair<const char*, const char*>> want;
    };
    // A word without a switch becomes a value with an empty name. A switch takes only the next
    // word, so in "-size 12 13" the 13 stands alone. An unclosed quote gives an empty value, and
    // "" is an empty value that does not swallow the following switch.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"lone", {{"", "lone"}}},
        {"/a /b /c", {{"a", ""}, {"b", ""}, {"c", ""}}},
        {"  -size 12 13  ", {{"size", "12"}, {"", "13"}}},
        {"/v \"unclosed", {{"v", ""}}},
        {"/q \"\" /r x", {{"q", ""}, {"r", "x"}}},
    };
    for (const Case& c : cases) {
        CParsePath p;
        p.SetArguments(c.args);
        ASSERT_EQ(p.GetArgumentCount(), int(c.want.size())) << c.args;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(p.GetArgument(int(i), true), c.want[i].first) << c.args;
            EXPECT_EQ(p.GetArgument(int(i), false), c.want[i].second) << c.args;
        }
    }
}

TEST(ParsePathTest, ExistingPathIsAValueNotASwitch) {
    // A Linux path starts with the same "/" as a switch. The folder must exist before parsing,
    // since that is what marks it as the value of "file".
    const std::string dir = testenv::MakeTempSubdir("parse_path_arg");
    CParsePath p;
    p.SetArguments(CString("/file ") + paths::FromNative(dir) + " /x");
    ASSERT_EQ(p.GetArgumentCount(), 2);
    EXPECT_EQ(p.GetArgument(0, true), "file");
    EXPECT_EQ(p.GetArgument(0, false), paths::FromNative(dir));
    EXPECT_EQ(p.GetArgument(1, true), "x");
}

TEST(ParsePathTest, ArgumentNamesAndTexts) {
    struct Case {
        const char* name;
        const char* value;
        const char* text;
    };
    // Each text starts with a space so that the pieces can be strung together. A name without a
    // switch gets "/", of several switch characters the last one counts ("/-m" becomes "-m"), and
    // spaces in a name are dropped.
    const Case cases[] = {
        {"/a", "1", " /a 1"}, {"-b", "", " -b"},  {"plain", "x y", " /plain \"x y\""},
        {"", "v", " v"},      {"/-m", "", " -m"}, {"n o", "", " /no"},
    };
    for (const Case& c : cases) {
        CParsePath::CArgument arg;
        arg.SetName(c.name);
        arg.m_value = c.value;
        EXPECT_EQ(arg.GetText(), c.text) << c.name;
    }
}

TEST(ParsePathTest, TrailingSlashes) {
    struct Case {
        const char* text;
        bool forward;
        const char* added;
        const char* removed;
    };
    // An existing slash of either kind is enough, so "a/" stays as it is even when a backslash is
    // asked for. Empty text gets no slash, as that would turn it into the root. Removal takes off
    // one slash only: "a//" becomes "a/".
    const Case cases[] = {
        {"", false, "", ""},       {"a", false, "a\\", "a"}, {"a", true, "a/", "a"},
        {"a\\", true, "a\\", "a"}, {"a/", false, "a/", "a"}, {"a//", false, "a//", "a/"},
    };
    for (const Case& c : cases) {
        CString added = c.text;
        AddTrailingSlash(added, c.forward);
        EXPECT_EQ(added, c.added) << c.text;
        CString removed = c.text;
        RemoveTrailingSlash(removed);
        EXPECT_EQ(removed, c.removed) << c.text;
    }
}

} // namespace
