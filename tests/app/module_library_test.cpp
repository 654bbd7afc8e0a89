// The module library: ".hom" files at every version gate, damaged files, the information step,
// file naming and the folder tree.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/module_library.h"
#include "common/program_folders.h"
#include "components/value/value_test_kit.h"
#include "model/connector_types.h"
#include "platform/base/archive.h"
#include "platform/base/paths.h"
#include "platform/gfx/graphics.h"
#include "support/scratch_mount.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

constexpr int kModuleType = 1;
// Type codes handed to CreateInstance as WORDs. The first three give a module its connectors and
// the fourth is an inner component with none, which is why the tests expect four instances but
// only three connector types.
constexpr int kMonoIn = 75, kPolyOut = 24, kIntIn = 91, kIntAdd = 292;

// The connector-type codes of a module, inputs first.
std::vector<int> CodesOf(CInstCustom* module) {
    // Order matters here: callers compare this vector element by element with m_connectorTypes, so
    // listing outputs first would fail even when the same codes are present.
    std::vector<int> codes;
    for (int i = 0; i < module->GetInputCount(); ++i)
        codes.push_back(module->GetInput(i)->GetType());
    for (int i = 0; i < module->GetOutputCount(); ++i)
        codes.push_back(module->GetOutput(i)->GetType());
    return codes;
}

// A file that cannot be opened yields an empty vector, not an error, so two missing files would
// compare equal. Check that the save or load succeeded before relying on a comparison.
std::vector<BYTE> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// so the file is closed and complete before the caller loads it.
void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The single "x" is not a module record, so files made this way suit only tests that look at names
// and folders, not ones that load them.
void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// Gives each test a temporary folder and the means to build module files by hand. FileOfVersion
// writes the header itself instead of calling SaveAs, so old layouts can be produced and a header
// mistake shared by saving and loading can still show up.
class ModuleLibraryTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        m_dir = testenv::MakeTempSubdir("library");
    }
    void TearDown() override {
        // The library folders are set through a free function and outlive the fixture object, so
        // they are cleared here; otherwise a later test would search this test's folders.
        SetModuleLibraryFolders("", "");
        ValueTest::TearDown();
    }

    // A module with a Mono input, an Int input, a Poly output and an Int Add inside.
    CInstCustom* MakeModule() {
        auto* module = Add<CInstCustom>(kModuleType);
        // The Int input is added between the Mono input and the Poly output, so the contents
        // follow creation order while CodesOf groups by inputs and outputs.
        for (int type : {kMonoIn, kIntIn, kPolyOut, kIntAdd}) {
            CInst* c = module->CreateInstance(m_synth.get(), module, WORD(type), 3, 4);
            // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used
            // in a function that returns a pointer.
            EXPECT_NE(c, nullptr) << type;
            module->GetContents()->AddInst(c);
        }
        return module;
    }

    // The bytes of a file of the given version: header fields up to that version, then the
    // module record as the writer stores it.
    std::vector<BYTE> FileOfVersion(WORD version, const std::vector<BYTE>& moduleRecord,
                                    const std::vector<int>& codes) {
        CMemFile file;
        {
            // The inner block destroys the archive before file.Data() is read, so everything
            // written through it has reached the memory file by then.
            CArchive ar(&file, CArchive::store);
            // Each field below appears from a certain version on and the order is fixed. Version 8
            // has just the number, the name and the module record; version 90 adds the thumbnail
            // count, the connector list, three flag bytes and the help text, but still no
            // category.
            ar << version << CString("Old");
            // A zero thumbnail count means that no picture bytes follow.
            if (version >= 9)
                ar << UINT(0);
            if (version >= 77) {
                ar << int(codes.size());
                for (int c : codes)
                    ar << c;
                ar << BYTE(1) << BYTE(0) << BYTE(1) << CString("help");
            }
            if (version >= 91)
                ar << CString("Filters");
            if (version >= 100)
                ar << BYTE(1);
            // The record follows the header directly, with no length or marker between them. If
            // the loader reads one header field too many or too few, it starts the module at the
            // wrong byte.
            ar.Write(moduleRecord.data(), UINT(moduleRecord.size()));
        }
        return file.Data();
    }

    std::vector<BYTE> ModuleRecord(CInstCustom* module) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            module->Save(ar);
        }
        return file.Data();
    }

    // Kept as a native path for the stream and filesystem helpers; it goes through
    // paths::FromNative before it reaches the library.
    std::string m_dir;
};

TEST_F(ModuleLibraryTest, Version108RoundTripsByteForByte) {
    CModule entry("Mixer", "Filters", MakeModule());
    ASSERT_NE(entry.m_pModule, nullptr);
    EXPECT_EQ(entry.m_pModule->m_x, 0);
    auto thumb = std::make_unique<gfx::Bitmap>(8, 6);
    thumb->SetPixel(1, 1, gfx::Color(255, 200, 10, 20));
    // release() gives up the bitmap, so the local pointer does not delete it as well when the test
    // ends.
    entry.SetThumbnail(thumb.release());
    // The test does not create the folder "a", so this save also shows that SaveAs makes missing
    // parent folders.
    const CString first = paths::FromNative(m_dir + "/a/first.hom");
    ASSERT_TRUE(entry.SaveAs(first));
    EXPECT_EQ(entry.m_path, first);
    EXPECT_EQ(entry.m_connectorTypes.size(), 3u);
    EXPECT_EQ(entry.m_connectorTypes, CodesOf(entry.m_pModule));
    EXPECT_EQ(entry.GetHelpText(), "") << "no Tooltip Help component: no tooltip";

    CModule loaded;
    WORD version = 0;
    ASSERT_TRUE(loaded.Load(first, false, version)) << loaded.GetLoadError();
    EXPECT_EQ(version, 108);
    EXPECT_EQ(loaded.m_name, "Mixer");
    EXPECT_EQ(loaded.m_category, "Filters");
    EXPECT_TRUE(loaded.m_bInfoValid);
    EXPECT_EQ(loaded.m_connectorTypes, entry.m_connectorTypes);
    ASSERT_NE(loaded.m_pThumbnail, nullptr);
    EXPECT_EQ(loaded.m_pThumbnail->GetWidth(), 8);
    ASSERT_NE(loaded.m_pModule, nullptr);
    EXPECT_EQ(loaded.m_pModule->GetInstCount(), 4);

    const CString second = paths::FromNative(m_dir + "/second.hom");
    ASSERT_TRUE(loaded.SaveAs(second));
    // The second file is written purely from what was loaded, so a field that is saved but dropped
    // or altered on loading shows up as a byte difference.
    EXPECT_EQ(ReadBytes(paths::ToNative(first)), ReadBytes(paths::ToNative(second)));

    // Information only: no module, the header fields all the same.
    CModule info;
    ASSERT_TRUE(info.Load(first, true));
    EXPECT_EQ(info.m_pModule, nullptr);
    EXPECT_EQ(info.m_connectorTypes, entry.m_connectorTypes);
    // The information-only load left the entry without a module; EnsureLoaded must fetch it later
    // without being given the path again.
    EXPECT_TRUE(info.EnsureLoaded());
    EXPECT_NE(info.m_pModule, nullptr);
}

TEST_F(ModuleLibraryTest, OlderVersionsLoadThroughTheirGates) {
    const std::vector<BYTE> record = ModuleRecord(MakeModule());
    // The expected results change at two gates: from 91 the category and connector list come from
    // the file, and from 100 so does the host flag. Below 91 the information has to be worked out
    // from the loaded module.
    struct Case {
        WORD version;
        bool infoValidFromFile;
        const char* category;
        bool host;
    };
    const Case cases[] = {
        {8, false, "", false},        {9, false, "", false},        {76, false, "", false},
        {90, false, "", false},       {91, true, "Filters", false}, {100, true, "Filters", true},
        {108, true, "Filters", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path = m_dir + "/v" + std::to_string(c.version) + ".hom";
        WriteBytes(path, FileOfVersion(c.version, record, {ctMono, ctInt, ctPoly}));
        CModule m;
        ASSERT_TRUE(m.Load(paths::FromNative(path))) << m.GetLoadError();
        ASSERT_NE(m.m_pModule, nullptr);
        EXPECT_EQ(m.m_pModule->GetInstCount(), 4);
        // True for every version after a full load, because older files have their information
        // computed once the module is there.
        EXPECT_TRUE(m.m_bInfoValid);
        EXPECT_EQ(m.m_category, c.category);
        EXPECT_EQ(m.m_bHasHostComponent != 0, c.host);
        // Computed or read, each code once: a version-90 list is rebuilt, not doubled.
        EXPECT_EQ(m.m_connectorTypes.size(), 3u);
        // Below 91 the list must match the module's own connectors in order. From 91 on it is
        // taken from the file, so only its length is checked.
        if (!c.infoValidFromFile) {
            EXPECT_EQ(m.m_connectorTypes, CodesOf(m.m_pModule));
        }
        if (c.version >= 77 && c.infoValidFromFile) {
            EXPECT_EQ(m.GetHelpText(), "help");
        }
    }

    // A version-90 file saved again stores the list once.
    const std::string v90 = m_dir + "/v90.hom";
    CModule m;
    ASSERT_TRUE(m.Load(paths::FromNative(v90)));
    ASSERT_TRUE(m.SaveAs(paths::FromNative(m_dir + "/v90again.hom")));
    CModule again;
    // Loaded for information only, so there is no module to rebuild the list from, and the three
    // codes must be the ones stored in the file.
    ASSERT_TRUE(again.Load(paths::FromNative(m_dir + "/v90again.hom"), true));
    EXPECT_EQ(again.m_connectorTypes, m.m_connectorTypes);
    EXPECT_EQ(again.m_connectorTypes.size(), 3u);
}

TEST_F(ModuleLibraryTest, DamagedFilesAreRefusedWithAMessage) {
    const std::vector<BYTE> good = FileOfVersion(108, ModuleRecord(MakeModule()), {ctMono});
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // The version is stored low byte first, so 108, 0 reads as 108 and the file ends where the
    // name should start.
    cases.push_back({"version only", {108, 0}});
    // Well formed apart from its number, which is one above the 108 that SaveAs writes, so the
    // version alone must cause the refusal.
    cases.push_back({"newer", FileOfVersion(109, ModuleRecord(MakeModule()), {})});
    // With the name "Old", bytes 0-1 hold the version, 2-5 the name with its length, 6-9 the
    // thumbnail count and 10-13 the connector count. A cut at 4 therefore ends inside the name, 9
    // inside the thumbnail count, and 14 just before the first connector code. The last cut lacks
    // only the final byte of the module record.
    for (size_t cut : {size_t(4), size_t(9), size_t(14), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<BYTE>(good.begin(), good.begin() + long(cut))});
    std::vector<BYTE> hugeThumb = good;
    // Bytes 6 and 9 are the lowest and highest of the thumbnail count, so together they turn 0
    // into 0x7F00007F. The loader must reject such a size against the file length.
    hugeThumb[2 + 1 + 3] = 0x7F; // thumbnail count 0x7F000000 after the name "Old"
    hugeThumb[2 + 1 + 3 + 3] = 0x7F;
    cases.push_back({"thumbnail beyond the file", hugeThumb});
    std::vector<BYTE> hugeList = good;
    // Byte 13 is the highest of the connector count, which turns the stored 1 into 0x7F000001.
    hugeList[2 + 4 + 4 + 3] = 0x7F; // connector count
    cases.push_back({"connector count beyond the file", hugeList});

    for (const Case& c : cases) {
        const std::string path = m_dir + "/damaged.hom";
        WriteBytes(path, c.bytes);
        CModule m;
        EXPECT_FALSE(m.Load(paths::FromNative(path))) << c.what;
        EXPECT_FALSE(m.GetLoadError().IsEmpty()) << c.what;
        // Holds for the late cuts too: a module that was partly read must not stay in the entry.
        EXPECT_EQ(m.m_pModule, nullptr) << c.what;
        // Nothing loadable: the information stays invalid.
        m.UpdateInfo();
        EXPECT_FALSE(m.m_bInfoValid) << c.what;
    }
    CModule missing;
    EXPECT_FALSE(missing.Load(paths::FromNative(m_dir + "/none.hom")));
    EXPECT_FALSE(missing.HasConnectorType(ctMono));
    EXPECT_FALSE(missing.m_bInfoValid);
    // An entry without a module has nothing to write, so the save fails even though the folder
    // exists.
    EXPECT_FALSE(missing.SaveAs(paths::FromNative(m_dir + "/none2.hom")));
}

// A save onto a full disk, at every point of the write, keeps the old file byte for byte.
TEST_F(ModuleLibraryTest, SaveOntoAFullDiskKeepsTheOldFile) {
    CModule entry("Mixer", "Filters", MakeModule());
    const std::string roomy = m_dir + "/roomy.hom";
    ASSERT_TRUE(entry.SaveAs(paths::FromNative(roomy)));
    // Rounds up to whole pages: with 4096-byte pages, a 5000-byte file needs (5000 + 4095) / 4096
    // = 2.
    const size_t pages = (fs::file_size(roomy) + testenv::kPage - 1) / testenv::kPage;
    const std::vector<BYTE> old(testenv::kPage, 0x5C);
    for (size_t room = 0; room <= pages; ++room) {
        SCOPED_TRACE("pages free: " + std::to_string(room));
        // The old file fills exactly one page, which is the 1 here, leaving "room" pages for the
        // save. With room at pages - 1 the disk could hold the new file alone, yet the save must
        // fail, because the old file has to stay until the new one is complete.
        testenv::ScratchMount disk((1 + room) * testenv::kPage);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string target = disk / "m.hom";
        WriteBytes(target, old);
        EXPECT_EQ(entry.SaveAs(paths::FromNative(target)), room >= pages);
        EXPECT_EQ(ReadBytes(target), room >= pages ? ReadBytes(roomy) : old);
        // Whether the save worked or not, no temporary file may be left beside the target.
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"m.hom"}), std::vector<std::string>{});
    }
}

TEST_F(ModuleLibraryTest, ConnectorTypesAndInsertion) {
    CModule entry("M", "User", MakeModule());
    const std::vector<int> codes = CodesOf(entry.m_pModule);
    ASSERT_EQ(codes.size(), 3u);
    for (int code : codes)
        EXPECT_TRUE(entry.HasConnectorType(code)) << code;
    EXPECT_FALSE(entry.HasConnectorType(ctFloatArray));
    CStringArray names;
    EXPECT_EQ(entry.GetConnectorTypeNames(names), 3);
    ASSERT_EQ(names.GetSize(), 3);
    EXPECT_EQ(names[0], GetConnectorTypeName(codes[0]));

    CModule polyOnly;
    polyOnly.m_connectorTypes = {ctPoly};
    // Marks the hand-made list as valid, since these entries have neither a module nor a file to
    // take it from.
    polyOnly.m_bInfoValid = 1;
    EXPECT_FALSE(polyOnly.HasConnectorType(ctMono));
    CModule monoOnly;
    monoOnly.m_connectorTypes = {ctMono};
    monoOnly.m_bInfoValid = 1;
    // The match is one-sided: a Mono connector answers a search for Poly, but a Poly connector
    // does not answer one for Mono.
    EXPECT_TRUE(monoOnly.HasConnectorType(ctPoly));

    // The last argument is the grid scale that positions are divided by: 100 / 10 gives x = 10,
    // and 41 / 10 = 4.1 ends as y = 4.
    CInst* copy = entry.Instantiate(Root(), 100, 41, 10.0f);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetX(), 10);
    EXPECT_EQ(copy->GetY(), 4);
    EXPECT_EQ(CModule().InsertCopy(Root(), 0, 0, 1.0f), nullptr);
    EXPECT_EQ(entry.InsertCopy(nullptr, 0, 0, 1.0f), nullptr);
}

TEST_F(ModuleLibraryTest, PreviewIsDrawnAndSaved) {
    CModule entry("Preview", "User", MakeModule());
    gfx::Bitmap bitmap(120, 90);
    {
        // The block ends the drawing object before the pixels are read back.
        gfx::Graphics g(&bitmap);
        g.Clear(gfx::Color(255, 255, 255, 255));
        entry.DrawPreview(&g, 0, 0, 120, 90, true);
    }
    int drawn = 0;
    // Counts pixels that differ from the white background. The test asks only that something was
    // drawn; the saved picture is there for a person to look at.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            drawn += bitmap.GetPixel(x, y).GetValue() != gfx::Color(255, 255, 255, 255).GetValue();
    EXPECT_GT(drawn, 0);
    bitmap.Save(testenv::ArtefactDir() + "/module_preview.png");
}

TEST_F(ModuleLibraryTest, OrderPrefixes) {
    struct Case {
        const char* folder;
        int order;
        const char* name;
    };
    // A folder without a usable prefix keeps its whole name and gets 9999, which sorts it behind
    // the numbered ones. In a usable prefix the fraction is dropped (1.9 gives 1), letters count
    // as 0, a minus sign is kept, and the space after the bracket is optional.
    const Case cases[] = {
        {"(2) Filters", 2, "Filters"}, {"(10)Extra", 10, "Extra"},   {"(x)", 9999, "(x)"},
        {"(1.9) A", 1, "A"},           {"(ab) B", 0, "B"},           {"() C", 9999, "() C"},
        {"Plain", 9999, "Plain"},      {"(3 Open", 9999, "(3 Open"}, {"(-4) Neg", -4, "Neg"},
    };
    for (const Case& c : cases) {
        int order = 0;
        CString name;
        ParseOrderPrefix(c.folder, order, name);
        EXPECT_EQ(order, c.order) << c.folder;
        EXPECT_EQ(name, c.name) << c.folder;
    }
}

TEST_F(ModuleLibraryTest, FolderTreeOrderAndFiles) {
    const std::string shared = m_dir + "/shared", user = m_dir + "/user";
    // The names are chosen for their edge cases: 10 against 9, two categories differing only in
    // case, a folder that itself ends in ".hom", and a file with another extension. The case pair
    // needs a case-sensitive file system.
    for (const char* f :
         {"(10) Extra/(2) Two/a.hom", "(9) Misc/Cat/b.hom", "Zed/(1) b/c.hom", "Zed/(1) B/d.hom",
          "Deleted Modules/Gone/x.hom", "System/s.hom", "System/sub.hom/inner.hom", "top.hom", "top.txt"})
        Touch(shared + "/" + f);
    Touch(user + "/User/u.hom");
    SetModuleLibraryFolders(paths::FromNative(shared), paths::FromNative(user));

    const std::vector<ModuleGroup> tree = BuildModuleTree();
    std::vector<CString> names;
    for (const ModuleGroup& g : tree)
        names.push_back(g.m_name);
    // Sorted by number, not text, so 9 precedes 10; System and Zed share 9999 and go by name.
    // "Deleted Modules" and the user folder's "User" group are left out.
    EXPECT_EQ(names, (std::vector<CString>{"Misc", "Extra", "System", "Zed"}));
    ASSERT_EQ(tree[3].m_categories.size(), 2u);
    // Both have order 1, so the name decides, and the capital comes first.
    EXPECT_EQ(tree[3].m_categories[0].m_name, "B");
    EXPECT_EQ(tree[3].m_categories[1].m_name, "b");

    // The search takes the bare category name, case included, but returns the real path with its
    // number prefixes.
    EXPECT_EQ(FindCategoryFolder("Two"), paths::FromNative(shared) + "\\(10) Extra\\(2) Two");
    EXPECT_EQ(FindCategoryFolder("two"), "");

    const auto files = ListCategorisedModuleFiles();
    std::vector<CString> listed;
    for (const ModuleFileEntry& e : files)
        listed.push_back(GetFileNameOfPath(e.m_path) + "@" + e.m_category);
    // Files directly in a group folder belong to no category: "s.hom" is not listed.
    EXPECT_EQ(listed, (std::vector<CString>{"b.hom@Cat", "a.hom@Two", "inner.hom@sub.hom", "d.hom@B",
                                            "c.hom@b", "top.hom@"}));

    std::vector<CString> all;
    for (const CString& p : ListModuleFiles())
        all.push_back(GetFileNameOfPath(p));
    // This list covers the User folder and then System, not the other groups. The folder "sub.hom"
    // appears because its name matches, ahead of the file inside it.
    EXPECT_EQ(all, (std::vector<CString>{"u.hom", "s.hom", "sub.hom", "inner.hom"}));

    struct Naming {
        const char* name;
        const char* category;
        const char* path;
    };
    // Both names are taken on purpose: "a/b:c" loses its forbidden characters and becomes "abc",
    // then "abc-1" is tried, and "abc-2" is the first one free.
    Touch(shared + "/(9) Misc/Cat/abc.hom");
    Touch(shared + "/(9) Misc/Cat/abc-1.hom");
    const CString s = paths::FromNative(shared), u = paths::FromNative(user);
    const Naming naming[] = {
        {"a/b:c", "Cat", "\\(9) Misc\\Cat\\abc-2.hom"},
        {"new", "Cat", "\\(9) Misc\\Cat\\new.hom"},
        {"", "Unknown", "\\noname.hom"},
        {"top", "Unknown", "\\top-1.hom"},
        {"s", "System", "\\System\\s-1.hom"},
        {"*?\"<>|x", "User", "\\User\\x.hom"},
        {"u", "User", "\\User\\u-1.hom"},
        {"g", "Deleted Modules", "\\Deleted Modules\\g.hom"},
    };
    for (const Naming& n : naming) {
        // "User" and "Deleted Modules" are placed under the user folder, even though a "Deleted
        // Modules" folder exists under the shared one. An unknown category falls back to the
        // shared folder itself.
        const CString base =
            (CString(n.category) == "User" || CString(n.category) == "Deleted Modules") ? u : s;
        EXPECT_EQ(MakeSafeFileName(n.name, n.category), base + n.path) << n.name;
    }

    CModule system;
    system.m_path = paths::FromNative(shared) + "\\System\\s.hom";
    EXPECT_TRUE(system.IsSystemModule());
    // Nothing was created at this path; the answer depends on the text of m_path alone.
    system.m_path = paths::FromNative(shared) + "\\Systems\\s.hom";
    EXPECT_TRUE(system.IsSystemModule()) << "the folder text is looked for anywhere";
    system.m_path = paths::FromNative(user) + "\\User\\u.hom";
    EXPECT_FALSE(system.IsSystemModule());
    EXPECT_FALSE(CModule().IsSystemModule());
}

// Links back to a folder already searched (to itself, to the one above it) are listed like any
// name that matches, and not searched again: every file is listed once and the walk ends.
TEST_F(ModuleLibraryTest, FolderSearchListsEveryFileOnceThroughLinksBack) {
    const struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links; // name in the searched tree, leads to
        std::vector<CString> listed;
    } cases[] = {
        {"a link to its own folder", {{"sub.hom/self.hom", "."}}, {"a.hom", "sub.hom", "b.hom", "self.hom"}},
        {"links to its own folder and the one above",
         {{"sub.hom/self.hom", "."}, {"sub.hom/up.hom", ".."}},
         {"a.hom", "sub.hom", "b.hom", "self.hom", "up.hom"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty folder, since create_symlink throws if "self.hom" is already
        // there.
        const std::string top = testenv::MakeTempSubdir("links");
        Touch(top + "/a.hom");
        Touch(top + "/sub.hom/b.hom");
        // The link target is stored as given and resolved from the folder holding the link, so "."
        // leads to sub.hom and ".." to the top folder.
        for (const auto& [name, to] : c.links)
            std::filesystem::create_symlink(to, top + "/" + name);
        std::vector<CString> found;
        FindModuleFiles(paths::FromNative(top) + "\\*.hom", found);
        std::vector<CString> listed;
        for (const CString& p : found)
            listed.push_back(GetFileNameOfPath(p));
        // The order is checked as well: the matches of one folder come before those of the folders
        // below it.
        EXPECT_EQ(listed, c.listed);
    }
}

} // namespace
