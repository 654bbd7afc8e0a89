// Preset Text File: saved texts against checked-in files, loading back in every layout, and the
// file's edge cases (missing parameters, extra programs, empty trailing fields, any locale).
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "components/routing/preset_text_file.h"
#include "preset_programs_fixture.h"
#include "support/scratch_mount.h"
#include "support/test_env.h"

namespace presettest {
namespace {

// Binary mode keeps each "\r\n" as it is on disk, which the byte comparisons in these tests rely
// on. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary, so it is closed and its data written
// out before the function returns.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Fixture(const char* name) {
    return std::string(PRESET_FIXTURE_DIR) + "/" + name;
}

// Restores the "C" locale when a test leaves.
struct LocaleGuard {
    // setlocale acts on the whole process, so a locale left set would leak into later tests, even
    // after a failed one.
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
};

// One saver with its path on input 0, the current and order switches on inputs 3 and 4, and
// trigger counters on outputs 1 to 3. Three parameters of different kinds, each with two programs,
// hang on it. Tests trigger Save or Load and then look at the file, the counters and the
// parameters' fields.
class TextFileTest : public PresetProgramsTest {
protected:
    void SetUp() override {
        PresetProgramsTest::SetUp();
        dir = testenv::MakeTempSubdir("presettext");
        file = Add<CInstPresetSave>(Root(), kPresetTextFileTypeId);
        path = Feed(Root(), file, 0, ctString);
        path->m_text = (dir + "/p.txt").c_str();
        curr = Feed(Root(), file, 3, ctBoolean);
        order = Feed(Root(), file, 4, ctBoolean);
        names = Count(Root(), file, 1);
        before = Count(Root(), file, 2);
        after = Count(Root(), file, 3);
        vol = Param<CInstPreset>(Root(), file, kPresetParamTypeId, "Vol", 3);
        title = Param<CInstPresetString>(Root(), file, kPresetStringTypeId, "Title", 4);
        osc = Array(Root(), file, "Osc", 5, 2);
        // The casts give the braced list one element type; without them the three pointer types
        // differ and the loop does not compile.
        for (CInst* p : {static_cast<CInst*>(vol), static_cast<CInst*>(title), static_cast<CInst*>(osc)})
            p->L2R_SetNProgs(2, 0);
        Fill();
        // Linking may already have triggered the counters.
        names->m_count = before->m_count = after->m_count = 0;
    }
    // The live values differ from the stored ones (0.75 against 0.25 for Vol), so a test can tell
    // which of the two a save wrote. The second title is empty on purpose: it becomes the empty
    // trailing field.
    void Fill() {
        vol->m_values = {0.25f, -1.5f};
        vol->m_value = 0.75f;
        title->m_strings = {"Hello world", ""};
        title->m_text = "Live";
        osc->m_programs = {{1.0f, 2.0f}, {3.0f, 4.0f}};
        osc->m_current = {5.0f, 6.0f};
        for (CInstPresetBase* p : std::initializer_list<CInstPresetBase*>{vol, title, osc})
            p->m_order = p == vol ? 3 : p == title ? 4 : 5;
    }
    // Overwrites just the stored programs and the order, so that a later match can come only from
    // loading. The live values stay as Fill left them. "Old" marks the title that an empty field
    // must not replace.
    void Scramble() {
        vol->m_values = {9.0f, 9.0f};
        title->m_strings = {"x", "Old"};
        osc->m_programs = {{9.0f, 9.0f}, {9.0f, 9.0f}};
        for (CInstPresetBase* p : std::initializer_list<CInstPresetBase*>{vol, title, osc})
            p->m_order = -1;
    }
    void Save() { file->L2R_TriggerId(Id(), 1); }
    void Load() { file->L2R_TriggerId(Id(), 2); }
    // Links a new text probe to input 5 on each call, so the caller has to delete the earlier one
    // before calling again.
    void SetNames(const char* text) { Feed(Root(), file, 5, ctString)->m_text = text; }
    // Reads p.txt in the test directory whatever the path input holds, so it is of no use once a
    // test points the saver elsewhere.
    std::string Saved() { return ReadAll(dir + "/p.txt"); }

    std::string dir;
    CInstPresetSave* file = nullptr;
    CProbe* path = nullptr;
    CProbe* curr = nullptr;
    CProbe* order = nullptr;
    CTriggerCount* names = nullptr;
    CTriggerCount* before = nullptr;
    CTriggerCount* after = nullptr;
    CInstPreset* vol = nullptr;
    CInstPresetString* title = nullptr;
    CInstPresetArray* osc = nullptr;
};

TEST_F(TextFileTest, PlainTableIsWrittenAsTheLayoutSays) {
    LocaleGuard guard;
    // A locale with a decimal comma changes nothing.
    for (const char* locale : {"C", "de_DE.utf8"}) {
        SCOPED_TRACE(locale);
        // If the system lacks this locale, setlocale returns null and leaves the old one in force,
        // so the pass then runs under "C" again.
        std::setlocale(LC_ALL, locale);
        Save();
        // The array is written sideways: one row per element, one column per program. Row 1
        // therefore holds 1 and 3, the first elements of {1, 2} and {3, 4}.
        EXPECT_EQ(Saved(), "Preset Table Format\r\n"
                           "Number of programs = 2\r\n"
                           "Number of parameters = 3\r\n"
                           "\r\n"
                           "Parameter\tType\t1\t2\t\r\n"
                           "Vol\tFloat\t0.250000\t-1.500000\r\n"
                           "Title\tString\tHello world\t\r\n"
                           "Osc\tFloat Array (2)\r\n"
                           "1\t\t1.000000\t3.000000\r\n"
                           "2\t\t2.000000\t4.000000\r\n");
        Scramble();
        Load();
        EXPECT_EQ(vol->m_values, (std::vector<float>{0.25f, -1.5f}));
        EXPECT_EQ(osc->m_programs, (std::vector<std::vector<float>>{{1.0f, 2.0f}, {3.0f, 4.0f}}));
        EXPECT_EQ(title->m_strings[0], "Hello world");
        EXPECT_EQ(title->m_strings[1], "Old") << "an empty trailing field keeps the old text";
        // The load left "Old" in the second title. Without a refill the next pass would write it
        // instead of the empty field.
        Fill();
    }
    // Two passes with one save and one load each make four. The names output counts two because
    // only the loads send it.
    EXPECT_EQ(before->m_count, 4);
    EXPECT_EQ(after->m_count, 4);
    EXPECT_EQ(names->m_count, 2) << "the column numbers are offered as names";
    EXPECT_EQ(file->R2L_GetString(Id(), 1, 0), "1\r\n2");
}

TEST_F(TextFileTest, EveryFormMatchesItsFileAndLoadsBack) {
    struct Case {
        const char* fixture;
        bool order;
        bool current;
        const char* names; // null: input 5 not linked
        const char* loadedNames;
    };
    // With the current switch on, the file has a single program column, so just one name comes
    // back. The names text is split at the comma and loses the space after it.
    const Case cases[] = {
        {"preset_table.txt", false, false, nullptr, "1\r\n2"},
        {"preset_table_order_names.txt", true, false, "Soft, Loud", "Soft\r\nLoud"},
        {"preset_table_current.txt", false, true, nullptr, "1"},
        {"preset_table_current_order_name.txt", true, true, "Only", "Only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        order->m_bool = c.order;
        curr->m_bool = c.current;
        if (c.names)
            SetNames(c.names);
        Fill();
        Save();
        // With this variable set, the checked-in file is rewritten from the present output, so the
        // comparison below cannot fail. Use it to renew the files, then read the difference before
        // keeping them.
        if (std::getenv("FG_WRITE_PRESET_FIXTURES"))
            WriteAll(Fixture(c.fixture), Saved());
        EXPECT_EQ(Saved(), ReadAll(Fixture(c.fixture)));

        Scramble();
        Load();
        EXPECT_EQ(file->R2L_GetString(Id(), 1, 0), c.loadedNames);
        // The file has one column here, so program 1 keeps the 9 that Scramble gave it.
        if (c.current) {
            // The live values become program 0's stored ones.
            EXPECT_EQ(vol->m_values, (std::vector<float>{0.75f, 9.0f}));
            EXPECT_EQ(title->m_strings[0], "Live");
            EXPECT_EQ(osc->m_programs[0], (std::vector<float>{5.0f, 6.0f}));
        } else {
            EXPECT_EQ(vol->m_values, (std::vector<float>{0.25f, -1.5f}));
            EXPECT_EQ(osc->m_programs, (std::vector<std::vector<float>>{{1.0f, 2.0f}, {3.0f, 4.0f}}));
        }
        // Program 0 is current: what the parameters send now is the loaded program.
        EXPECT_EQ(vol->m_value, vol->m_values[0]);
        EXPECT_EQ(osc->m_current, osc->m_programs[0]);
        // The order comes back only from a file that was written with it; otherwise the -1 from
        // Scramble stays.
        EXPECT_EQ(vol->m_order, c.order ? 3 : -1);
        EXPECT_EQ(osc->m_order, c.order ? 5 : -1);
        EXPECT_EQ(m_synth->m_changeDepth, 0);
        // Walks from input 5 over its link to the probe that SetNames made, and deletes that
        // probe.
        if (c.names) // the next case starts without the names input
            Root()->GetContents()->DeleteInst(file->GetInput(5)->GetLink(0)->GetOutput()->GetOwner());
    }
}

TEST_F(TextFileTest, ColumnLayoutLoads) {
    path->m_text = Fixture("preset_columns.txt").c_str();
    // Puts Osc on program 1 while Vol stays on program 0. After the load each live value must
    // follow its own parameter's program: 0.5 for Vol, {3.5, 4.5} for Osc.
    osc->L2R_SetCurrentProg(1, 0, 1);
    Load();
    EXPECT_EQ(vol->m_values, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(vol->m_value, 0.5f);
    EXPECT_EQ(osc->m_programs, (std::vector<std::vector<float>>{{1.5f, 2.5f}, {3.5f, 4.5f}}));
    EXPECT_EQ(osc->m_current, (std::vector<float>{3.5f, 4.5f}));
    EXPECT_EQ(title->m_strings[0], "Hello world") << "not in the file";
    EXPECT_EQ(names->m_count, 0);
}

TEST_F(TextFileTest, MissingParametersExtraProgramsAndShortFiles) {
    // A second parameter with the same name gets nothing.
    auto* twin = Param<CInstPreset>(Root(), file, kPresetParamTypeId, "Vol", 6);
    twin->L2R_SetNProgs(2, 0);
    twin->m_values = {-7.0f, -7.0f};
    Scramble();
    // The counts in this text are far larger than its contents, so the loader has to go by the
    // rows that are there. "Gone" matches no parameter, and Title has one filled field and one
    // empty one.
    WriteAll(dir + "/p.txt", "Preset Table Format\tanything\r\n"
                             "Number of programs = 3\r\n"
                             "Number of parameters = 1000000\r\n"
                             "\r\n"
                             "Parameter\tType\ta\tb\tc\t\r\n"
                             "Gone\tFloat\t1\t2\t3\r\n"
                             "Vol\tFloat\t7\t8\t9\r\n"
                             "Title\tString\tNew\t\r\n"
                             "Osc\tFloat Array (1000000000)\r\n"
                             "1\t\t1\t2\t3\r\n"
                             "2\t\t4\t5\r\n"
                             "3\t\t6\r\n");
    Load();
    // The third column is dropped because the parameter has two programs.
    EXPECT_EQ(vol->m_values, (std::vector<float>{7.0f, 8.0f}));
    EXPECT_EQ(twin->m_values, (std::vector<float>{-7.0f, -7.0f}));
    EXPECT_EQ(title->m_strings[0], "New");
    EXPECT_EQ(title->m_strings[1], "Old");
    // Rows are elements: 1 and 4 go to program 0, 2 and 5 to program 1. The row for a third
    // element has no place in the array and is ignored.
    EXPECT_EQ(osc->m_programs, (std::vector<std::vector<float>>{{1.0f, 4.0f}, {2.0f, 5.0f}}));
    // Names are taken from all three columns, even though the parameters hold two programs.
    EXPECT_EQ(file->R2L_GetString(Id(), 1, 0), "a\r\nb\r\nc");
    EXPECT_EQ(names->m_count, 1);
    EXPECT_EQ(after->m_count, 1);

    // No file: nothing changes and nothing is sent.
    path->m_text = (dir + "/missing/p.txt").c_str();
    Load();
    Save();
    EXPECT_EQ(before->m_count, 1);
    EXPECT_EQ(after->m_count, 1);
}

// A save that cannot be done whole leaves the old file byte for byte and sends no After: nothing
// to store, a full disk, a file or disk that cannot be written.
TEST_F(TextFileTest, SaveThatCannotBeDoneLeavesTheOldFileAndSendsNoAfter) {
    const std::string old(114, 'p');
    // A second saver on the same path with no parameters linked to it.
    auto* bare = Add<CInstPresetSave>(Root(), kPresetTextFileTypeId);
    Feed(Root(), bare, 0, ctString)->m_text = (dir + "/p.txt").c_str();
    CTriggerCount* bareAfter = Count(Root(), bare, 3);
    bareAfter->m_count = 0;
    WriteAll(dir + "/p.txt", old);
    bare->L2R_TriggerId(Id(), 1);
    EXPECT_EQ(Saved(), old) << "no parameters: nothing to store";
    EXPECT_EQ(bareAfter->m_count, 0);

    struct Case {
        const char* what;
        size_t pages; // of the disk; the old file takes one
        int arrange;  // 0 nothing, 1 immutable file, 2 read-only disk
        bool saved;
    };
    // Only the free space differs between the first two cases: a save needs one page besides the
    // one the old file takes. The last two have pages to spare, so there the failure comes from
    // the flag or the mount.
    const Case cases[] = {
        {"full disk", 1, 0, false},
        {"one page free", 2, 0, true},
        {"immutable file", 4, 1, false},
        {"read-only disk", 4, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::ScratchMount disk(c.pages * testenv::kPage);
        if (!disk.Mounted()) {
            // This ends the test, but the checks on the saver without parameters have already run.
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string target = disk / "p.txt";
        // Has to come before the file or the disk is locked, as it could not be written
        // afterwards.
        WriteAll(target, old);
        if (c.arrange == 1) {
            ASSERT_TRUE(testenv::SetImmutable(target, true));
        }
        if (c.arrange == 2) {
            ASSERT_TRUE(disk.MakeReadOnly());
        }
        path->m_text = target.c_str();
        before->m_count = after->m_count = 0;
        Save();
        EXPECT_EQ(after->m_count, c.saved ? 1 : 0);
        if (c.saved) {
            EXPECT_EQ(ReadAll(target).substr(0, 19), "Preset Table Format");
        } else {
            EXPECT_EQ(ReadAll(target), old);
        }
        // Holds for good and failed saves alike: no temporary file may stay beside the target.
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"p.txt"}), std::vector<std::string>{});
        // An immutable file cannot be removed, so the flag is taken off before the disk goes.
        if (c.arrange == 1)
            testenv::SetImmutable(target, false);
    }
}

} // namespace
} // namespace presettest
