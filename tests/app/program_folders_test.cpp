// Program folders on XDG folders and the path helpers (both separators).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/program_folders.h"
#include "platform/base/paths.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(PathHelpersTest, FolderAndFileNameOfPaths) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // The split is at the last separator of either kind, and the separator belongs to neither
    // part. In the mixed path the backslash comes last, so it ends the folder.
    const Case cases[] = {
        {"C:\\Music\\a.wav", "C:\\Music", "a.wav"},
        {"/home/user/x.hom", "/home/user", "x.hom"},
        {"/home/user\\mixed.kvs", "/home/user", "mixed.kvs"},
        {"folder\\", "folder", ""},
        {"folder/", "folder", ""},
        {"bare.txt", "", "bare.txt"},
        {"", "", ""},
        {"/x", "", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << c.path;
    }
}

TEST(PathHelpersTest, ReplaceFileExtension) {
    struct Case {
        const char* name;
        const char* ext;
        const char* rest;
    };
    // Only the last dot counts, so "song.v2.hom" keeps "song.v2". The returned extension includes
    // its dot, even when nothing follows it.
    const Case cases[] = {
        {"song.v2.hom", ".hom", "song.v2"},
        {"noext", "", "noext"},
        {".profile", ".profile", ""},
        {"trailing.", ".", "trailing"},
    };
    for (const Case& c : cases) {
        // A copy, since the function cuts the extension off its argument in place.
        CString name = c.name;
        EXPECT_EQ(ReplaceFileExtension(name), c.ext) << c.name;
        EXPECT_EQ(name, c.rest) << c.name;
    }
}

TEST(PathHelpersTest, CreateFolderPathMakesParentsThenReportsExisting) {
    const std::string base = testenv::MakeTempSubdir("folders");
    const CString deep = (base + "/a/b\\c/d").c_str();
    // The result tells whether the folder was there already, not whether the call worked: false
    // here, although the next line finds the whole path made.
    EXPECT_FALSE(CreateFolderPath(deep));
    EXPECT_TRUE(fs::is_directory(base + "/a/b/c/d"));
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(CreateFolderPath((base + "/a").c_str()));
}

TEST(PathHelpersTest, ListFilesWithSuffixSortedFilesOnly) {
    const std::string base = testenv::MakeTempSubdir("list");
    for (const char* f : {"b.hom", "a.hom", "c.txt", "d.hom.bak"})
        std::ofstream(base + "/" + f) << "x";
    // Matches both the pattern and the suffix, so only its being a folder keeps it out.
    fs::create_directory(base + "/dir.hom");

    const CStringArray homs = ListFilesWithSuffix((base + "/*.hom").c_str(), ".hom");
    // Fatal, because the next lines index the list. The files were made as b, then a, so the order
    // checked is not that of creation.
    ASSERT_EQ(homs.GetSize(), 2);
    EXPECT_EQ(homs[0], (base + "/a.hom").c_str());
    EXPECT_EQ(homs[1], (base + "/b.hom").c_str());
    // The pattern lets all names through here; the suffix alone drops c.txt and d.hom.bak.
    EXPECT_EQ(ListFilesWithSuffix((base + "\\*").c_str(), ".hom").GetSize(), 2);
    EXPECT_EQ(ListFilesWithSuffix((base + "/*.HOM").c_str(), ".hom").GetSize(), 2); // search ignores case
    EXPECT_EQ(ListFilesWithSuffix((base + "/*.hom").c_str(), ".HOM").GetSize(), 0); // suffix does not
    EXPECT_EQ(ListFilesWithSuffix((base + "/?.txt").c_str(), "").GetSize(), 1);
    EXPECT_EQ(ListFilesWithSuffix((base + "/missing/*").c_str(), "").GetSize(), 0);
}

TEST(PathHelpersTest, RenameAndMove) {
    const std::string base = testenv::MakeTempSubdir("move");
    std::ofstream(base + "/one.hom") << "1";
    // The new name carries no folder; the file stays in the one it was in.
    EXPECT_TRUE(RenameFileInFolder((base + "\\one.hom").c_str(), "two.hom"));
    EXPECT_TRUE(fs::exists(base + "/two.hom"));
    std::ofstream(base + "/three.hom") << "3";
    // An existing target is not overwritten, and the source must survive the refusal, since the
    // next move uses it.
    EXPECT_FALSE(MoveFileTo((base + "/two.hom").c_str(), (base + "/three.hom").c_str()));
    EXPECT_TRUE(MoveFileTo((base + "/two.hom").c_str(), (base + "/four.hom").c_str()));
    EXPECT_FALSE(fs::exists(base + "/two.hom"));
}

TEST(ProgramFoldersTest, UserFoldersLieInTheXdgDataFolder) {
    // The environment must already hold XDG_DATA_HOME, as a std::string cannot be built from a
    // null pointer.
    const std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(GetUserDataFolder(), (data + "/flowgrid").c_str());
    EXPECT_TRUE(fs::is_directory(data + "/flowgrid"));
    EXPECT_EQ(GetUserModulesFolder(), (data + "/flowgrid/Modules").c_str());
    EXPECT_EQ(GetRecoveryFolder(), (data + "/flowgrid/Recovery").c_str());
    InitUserFolderText();
    // Unlike GetUserDataFolder, this global text ends in a slash, so file names can be appended
    // directly.
    EXPECT_EQ(g_userFolderText, (data + "/flowgrid/").c_str());

    // Only the parent is made here; "My Documents" has to come from the GetDocumentsFolder call.
    const std::string docs = testenv::MakeTempSubdir("docs") + "/My Documents";
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    EXPECT_EQ(GetDocumentsFolder(), docs.c_str());
    EXPECT_TRUE(fs::is_directory(docs));
    // The environment belongs to the process, so the variable is removed for the tests that
    // follow.
    unsetenv("XDG_DOCUMENTS_DIR");

    SetProgramPath("/opt/flowgrid/bin/player");
    // The path is handed back as set, and the folder is the text before its last slash.
    EXPECT_EQ(GetProgramPath(), "/opt/flowgrid/bin/player");
    EXPECT_EQ(GetProgramFolder(), "/opt/flowgrid/bin");
    SetProgramPath("");
}

} // namespace
