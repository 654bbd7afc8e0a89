// Options record, registry key and the options store file.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "common/program_folders.h"
#include "common/registry_key.h"
#include "platform/base/message_sink.h"
#include "platform/base/options_store.h"
#include "platform/base/paths.h"
#include "support/scratch_mount.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<BYTE>;

// Low byte first, the order in which the store keeps 32-bit values: 300 is 0x12C and becomes 2C 01
// 00 00. Negative numbers go in through their unsigned form, so DWORD(-5) gives FB FF FF FF.
Bytes Le32(DWORD v) {
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// The raw 8 bytes of the double in memory order. Floating point options are stored this way, and
// the size alone makes it a wrong value for an int option.
Bytes Double(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

// The terminating zero counts towards the size, so a string of 254 characters makes 255 bytes.
Bytes Sz(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails rather than throws.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every option of a record, written out through Save into a store file of its own.
std::string SavedForm(CAppOptions& options, const std::string& file) {
    // The user part stays pointed at this file afterwards; a test that goes on to load from
    // another one has to set it again.
    SetOptionsStoreFile(OptionsRoot::CurrentUser, file);
    options.Save();
    return ReadText(file);
}

// Gives each test a folder with separate user and machine stores and records the messages shown
// meanwhile. The store paths, the export flag, the options key and the documents variable belong
// to the whole process, so TearDown resets them and keeps one test from changing the next.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testenv::MakeTempSubdir("options");
        userFile = dir + "/user-options";
        machineFile = dir + "/machine-options";
        SetOptionsStoreFile(OptionsRoot::CurrentUser, userFile);
        SetOptionsStoreFile(OptionsRoot::LocalMachine, machineFile);
        // The default export folder comes from this variable; pinning it makes the expected value
        // independent of the desktop settings of whoever runs the test.
        setenv("XDG_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
        // The editor's defaults: an exported player has no export folder.
        m_exported = g_isExported;
        g_isExported = false;
    }
    void TearDown() override {
        g_isExported = m_exported;
        SetOptionsStoreFile(OptionsRoot::CurrentUser, "");
        SetOptionsStoreFile(OptionsRoot::LocalMachine, "");
        unsetenv("XDG_DOCUMENTS_DIR");
        g_optionsKey.Empty();
    }

    // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    void StoreUserValue(const char* name, DWORD type, Bytes data) {
        ASSERT_TRUE(ModifyOptionsStore(
            OptionsRoot::CurrentUser, [&](COptionsStore& s) { return s.SetValue("", name, type, data); },
            false));
    }

    std::string dir, userFile, machineFile;
    bool m_exported = false;
    CScopedMessageRecorder messages;
};

// The full list of defaults, so a changed default has to be changed here too. Several flags share
// one expectation; when it fails, the message shows the group and not which flag was wrong.
TEST_F(OptionsTest, EmptyStoreGivesEveryDefault) {
    auto o = CreateAppOptions();
    EXPECT_EQ(o->m_toolboxWidth, 285);
    EXPECT_EQ(o->m_toolboxPrevWidth, -1);
    EXPECT_EQ(o->m_navigatorWidth, 170);
    EXPECT_EQ(o->m_navigatorPrevWidth, -1);
    EXPECT_EQ(o->m_startupOption, 0);
    EXPECT_TRUE(o->m_showFilterTypes && o->m_showFilterGroups && o->m_orderByGroup && o->m_showModules);
    EXPECT_TRUE(o->m_showPrimitives && o->m_advancedMode && o->m_dragSelectEnclose);
    EXPECT_FALSE(o->m_rightClickOutOfModule || o->m_enableAutoRecovery);
    EXPECT_EQ(o->m_recoverySaveFrequency, 30);
    EXPECT_TRUE(o->m_enableAutoLink && o->m_autoComplete);
    EXPECT_EQ(o->m_completeDelay, 350);
    EXPECT_EQ(o->m_defaultZoom, 8.0f);
    EXPECT_EQ(o->m_autoLinkProximity, 8);
    EXPECT_EQ(o->m_pluginsFolder, paths::FromNative(paths::HomeFolder() + "/.vst"));
    EXPECT_EQ(o->m_outputDevice, 0);
    EXPECT_EQ(o->m_linkCurvature, 0.5f);
    EXPECT_EQ(o->m_navigatorUpdates, 2);
    EXPECT_FALSE(o->m_showBetaComponents);
    EXPECT_TRUE(o->m_showMeasurementsInPixels);
    EXPECT_EQ(o->m_lastPluginName, "");
    EXPECT_EQ(o->m_lastPluginsId, "");
    EXPECT_EQ(o->m_pgupOutOfModule, 0);
    EXPECT_EQ(o->m_pcKekbdMidiChannel, 1);
    EXPECT_EQ(o->m_mruListSize, 8);
    EXPECT_FALSE(o->m_compileAsYouType);
    EXPECT_TRUE(o->m_animateModules && o->m_autoCloseProperties);
    EXPECT_EQ(o->m_moduleAnimationSpeed, 3);
    EXPECT_FALSE(o->m_linksOnTop);
    EXPECT_EQ(o->m_lastVendorName, "");
    EXPECT_EQ(o->m_lastPluginVersion, 1);
    EXPECT_TRUE(o->m_fileCompression);
    EXPECT_EQ(o->m_internal, 0);
    EXPECT_FALSE(o->m_memoryOverSpeed || o->m_showModuleStatistics);
    EXPECT_EQ(o->m_exeFolder, (dir + "/Documents").c_str());
    EXPECT_EQ(o->m_lastExeName, "");
    EXPECT_EQ(o->m_lastExeVersion, 1);
    EXPECT_TRUE(o->m_launchExeOnCompletion);
    EXPECT_FALSE(o->m_saveSseWithSchematic);
    EXPECT_TRUE(o->m_saveSseWithPlugin);
    EXPECT_EQ(o->m_recoveryCount, 0);
    EXPECT_EQ(o->m_iconPath, "");
    EXPECT_EQ(o->m_aboutText, "");
    EXPECT_FALSE(o->m_enableSnapshots);
    EXPECT_TRUE(o->m_warnOverwrites);
    EXPECT_FALSE(o->m_startExeFullScreen || o->m_exeLoadingScreen || o->m_displayExactFloats);
    EXPECT_TRUE(o->m_checkForUpdates && o->m_createWavetableDatFiles);
    EXPECT_FALSE(o->m_logActionsForDebugging);
    EXPECT_EQ(o->m_lastUpdateChecked, 0);
    EXPECT_EQ(o->m_lastMaxCodeSize, 500000);
    EXPECT_FALSE(o->m_windowPlacementRead);
    EXPECT_FALSE(std::filesystem::exists(userFile)); // reading creates nothing
    EXPECT_EQ(messages.Count(), 0);
}

// One stored value and the condition the loaded record must then meet. The condition gets the
// whole record since each case looks at another member; expect is only text for the failure
// message.
struct StoredCase {
    const char* name;
    DWORD type;
    Bytes data;
    std::function<bool(const CAppOptions&)> read;
    const char* expect;
};

TEST_F(OptionsTest, StoredValuesAreReadByTheirTypeAndSizeRules) {
    // The two sides of the string limit: with the terminator 254 characters take 255 bytes and are
    // read, while 255 take 256 and give the default.
    const std::string long254(254, 'x'), long255(255, 'y');
    // Ints and flags need exactly 4 bytes of whatever type, floats need the 8 bytes of a double,
    // and strings need a string type. A value that breaks its rule gives the default and is not
    // converted: 0x41480000 is 12.5 as a 4-byte float, yet the zoom stays 8. For the 16-bit
    // channel, 65538 is 0x10002, whose low half is 2.
    const std::vector<StoredCase> cases = {
        {"Toolbox Width", REG_BINARY, Le32(300), [](auto& o) { return o.m_toolboxWidth == 300; }, "4 bytes"},
        {"Navigator Width", REG_DWORD, Le32(171), [](auto& o) { return o.m_navigatorWidth == 171; },
         "any type of 4 bytes"},
        {"Complete Delay",
         REG_BINARY,
         {1, 2},
         [](auto& o) { return o.m_completeDelay == 350; },
         "2 bytes: default"},
        {"Auto Link Proximity", REG_BINARY, Double(3), [](auto& o) { return o.m_autoLinkProximity == 8; },
         "8 bytes for an int: default"},
        {"Toolbox Prev Width", REG_BINARY, Le32(DWORD(-5)),
         [](auto& o) { return o.m_toolboxPrevWidth == -5; }, "negative"},
        {"Advanced Mode", REG_BINARY, Le32(0), [](auto& o) { return o.m_advancedMode; }, "forced on"},
        {"Order by Group", REG_BINARY, Le32(0), [](auto& o) { return !o.m_orderByGroup; }, "bool 0"},
        {"Show Beta Components", REG_BINARY, Le32(2), [](auto& o) { return o.m_showBetaComponents; },
         "bool non-zero"},
        {"Links on top", REG_BINARY, {1}, [](auto& o) { return !o.m_linksOnTop; }, "bool of 1 byte: default"},
        {"PC Kekbd MIDI Channel", REG_BINARY, Le32(65538),
         [](auto& o) { return o.m_pcKekbdMidiChannel == 2; }, "low 16 bits"},
        {"Default Zoom", REG_BINARY, Double(12.5), [](auto& o) { return o.m_defaultZoom == 12.5f; },
         "double of 8 bytes"},
        {"Default Zoom", REG_BINARY, Le32(0x41480000), [](auto& o) { return o.m_defaultZoom == 8.0f; },
         "float of 4 bytes: default"},
        {"Link Curvature", REG_BINARY, Bytes(12, 0x3F), [](auto& o) { return o.m_linkCurvature == 0.5f; },
         "12 bytes: default"},
        {"Link Curvature",
         REG_BINARY,
         {},
         [](auto& o) { return o.m_linkCurvature == 0.5f; },
         "no bytes: default"},
        {"Plugins Folder", REG_SZ, Sz("/opt/vst"), [](auto& o) { return o.m_pluginsFolder == "/opt/vst"; },
         "string"},
        {"Icon Path", REG_EXPAND_SZ, Sz("$HOME/icon.png"),
         [](auto& o) { return o.m_iconPath == "$HOME/icon.png"; }, "expandable string, not expanded"},
        {"Last Plugin Name", REG_DWORD, Le32(7), [](auto& o) { return o.m_lastPluginName == ""; },
         "string stored as REG_DWORD: default"},
        {"Last Plugins ID", REG_BINARY, Sz("abcd"), [](auto& o) { return o.m_lastPluginsId == ""; },
         "string stored as REG_BINARY: default"},
        {"Last Exe Name", REG_SZ, Sz(long254), [&](auto& o) { return o.m_lastExeName == long254.c_str(); },
         "254 characters fit"},
        {"About Text", REG_SZ, Sz(long255), [](auto& o) { return o.m_aboutText == ""; },
         "255 characters: default"},
        {"Last Vendor Name",
         REG_SZ,
         {'a', 'b'},
         [](auto& o) { return o.m_lastVendorName == "ab"; },
         "no terminator"},
        {"Navigator Updates", REG_BINARY, Le32(0), [](auto& o) { return o.m_navigatorUpdates == 0; },
         "atomic"},
        {"Internal", REG_BINARY, Le32(7), [](auto& o) { return o.m_internal == 7; }, "atomic"},
        {"last MAX code SIZE", REG_BINARY, Le32(123456),
         [](auto& o) { return o.m_lastMaxCodeSize == 123456; }, "names without case"},
        {"Show filter types", REG_BINARY, Le32(0), [](auto& o) { return !o.m_showFilterTypes; },
         "read before the placement"},
    };
    for (const StoredCase& c : cases) {
        // Each case starts without a store, or the values of the earlier cases would still be in
        // it.
        std::filesystem::remove(userFile);
        StoreUserValue(c.name, c.type, c.data);
        auto options = CreateAppOptions();
        EXPECT_TRUE(c.read(*options)) << c.name << ": " << c.expect;
    }
}

TEST_F(OptionsTest, WindowPlacementIsReadOnlyWhenItHas44Bytes) {
    Bytes placement(44);
    // Byte i holds i, so a field shows which bytes it came from: length is bytes 0 to 3, or
    // 0x03020100, and bottom is the last four, 40 to 43, or 0x2B2A2928.
    for (size_t i = 0; i < placement.size(); ++i)
        placement[i] = BYTE(i);
    StoreUserValue("Window Position", REG_BINARY, placement);
    auto o = CreateAppOptions();
    EXPECT_TRUE(o->m_windowPlacementRead);
    EXPECT_EQ(o->m_windowPlacement.length, 0x03020100u);
    EXPECT_EQ(o->m_windowPlacement.rcNormalPosition.bottom, 0x2B2A2928);

    // With 43 bytes the value is refused whole; no part of it is read.
    placement.pop_back();
    StoreUserValue("Window Position", REG_BINARY, placement);
    EXPECT_FALSE(CreateAppOptions()->m_windowPlacementRead);
}

TEST_F(OptionsTest, GarbageStoreFileGivesEveryDefault) {
    // Records are compared through their saved text, so one string covers every option that Save
    // writes.
    CAppOptions defaults;
    const std::string expected = SavedForm(defaults, dir + "/defaults");

    std::string noise(3000, '\0');
    // A fixed formula makes the same noise on every run, so a failure can be repeated. The cast
    // keeps the low 8 bits: i = 8 gives 1055 ^ 1 = 0x41E, kept as 0x1E.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) ^ (i >> 3));
    // In turn: noise, an empty file, a good value under an unknown header, and a good header over
    // broken lines. In the last one the line for "Internal" is well formed but follows an unclosed
    // section header, so its 7 must not replace the default 0.
    const std::vector<std::string> garbage = {
        noise,
        "",
        "FLOWGRID OPTIONS 9\n\"Toolbox Width\"=hex:01,00,00,00\n",
        std::string(COptionsStore::kHeader) + "\n\"Toolbox Width\"=hex:1\n\"Toolbox Width=hex:01,00,00,00\n"
                                              "\"Navigator Width\"=dword:12\n\"Default "
                                              "Zoom\"=hex(zz):00\n[unclosed\n\"Internal\"=hex:07,00,00,00\n"
                                              "\"Plugins Folder\"=\"no end\n\"About Text\"=\"bad \\x4\"\n",
    };
    for (size_t i = 0; i < garbage.size(); ++i) {
        WriteText(userFile, garbage[i]);
        // SavedForm moved the user part to another file, in the round before or for the defaults,
        // so it has to be pointed back before each load.
        SetOptionsStoreFile(OptionsRoot::CurrentUser, userFile);
        auto loaded = CreateAppOptions();
        EXPECT_EQ(SavedForm(*loaded, dir + "/loaded"), expected) << "garbage case " << i;
    }
}

TEST_F(OptionsTest, SaveWritesTheValueFormsAndLoadReadsThemBack) {
    // The values sit on edges of the file form: 4.25 is exact as float and double, 0xFFFF has the
    // top bit of its 16 bits set, and the folder holds backslashes, quotes and a byte above ASCII.
    CAppOptions o;
    o.m_toolboxWidth = 10;
    o.m_defaultZoom = 4.25f;
    o.m_pcKekbdMidiChannel = 0xFFFF;
    o.m_pluginsFolder = "C:\\Program Files\\\"q\"\xe9";
    o.m_navigatorUpdates = 1;
    o.m_advancedMode = false;
    o.m_windowPlacement.showCmd = 3;
    const std::string saved = SavedForm(o, userFile);

    // Forms: ints 4-byte binary, floats 8-byte doubles, the 16-bit value sign-extended, strings text.
    EXPECT_NE(saved.find("\"Toolbox Width\"=hex:0a,00,00,00\n"), std::string::npos) << saved;
    // 4.25 is 0x4011000000000000 as a double, written low byte first.
    EXPECT_NE(saved.find("\"Default Zoom\"=hex:00,00,00,00,00,00,11,40\n"), std::string::npos) << saved;
    // 0xFFFF taken as a signed 16-bit number is -1, hence four ff bytes. Loading keeps the low 16
    // bits, which gives 0xFFFF back.
    EXPECT_NE(saved.find("\"PC Kekbd MIDI Channel\"=hex:ff,ff,ff,ff\n"), std::string::npos) << saved;
    // Each backslash and quote gets a backslash in front, and the single byte 0xE9 is written as
    // the UTF-8 pair c3 a9. Loading has to undo both.
    EXPECT_NE(saved.find("\"Plugins Folder\"=\"C:\\\\Program Files\\\\\\\"q\\\"\xc3\xa9\"\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\"Advanced Mode\"=hex:00,00,00,00\n"), std::string::npos);

    auto loaded = CreateAppOptions();
    EXPECT_EQ(loaded->m_toolboxWidth, 10);
    EXPECT_EQ(loaded->m_defaultZoom, 4.25f);
    EXPECT_EQ(loaded->m_pcKekbdMidiChannel, 0xFFFF);
    EXPECT_EQ(loaded->m_pluginsFolder, o.m_pluginsFolder);
    EXPECT_EQ(loaded->m_navigatorUpdates, 1);
    // The file says 0, but loading forces this flag on. It is cleared by hand before the second
    // save, or the two texts would differ in that line.
    EXPECT_TRUE(loaded->m_advancedMode);
    EXPECT_TRUE(loaded->m_windowPlacementRead);
    EXPECT_EQ(loaded->m_windowPlacement.showCmd, 3u);
    loaded->m_advancedMode = false;
    EXPECT_EQ(SavedForm(*loaded, dir + "/again"), saved);
}

TEST_F(OptionsTest, DamagedStoreIsKeptAsideWhenWritten) {
    WriteText(userFile, "not a store");
    CAppOptions o;
    // Saving the placement has to write the store, and that write is what moves the unreadable
    // content aside. Reading the placement back shows that a working store took its place.
    o.SaveWindowPlacement();
    EXPECT_EQ(ReadText(userFile + ".damaged"), "not a store");
    WINDOWPLACEMENT wp{};
    EXPECT_TRUE(o.LoadWindowPlacement(wp));
}

// A store in a folder others can write: the old temporary names planted as links to a file of
// the user's, for process ids around this one, are never followed.
TEST_F(OptionsTest, StoreInASharedFolderNeverFollowsPlantedNames) {
    const std::string shared = testenv::MakeTempSubdir("shared");
    // The mode /tmp has: anyone may create entries, and the sticky bit keeps ordinary users from
    // removing those of others.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir + "/victim", file = shared + "/options";
    WriteText(victim, std::string(44, 'v'));
    SetOptionsStoreFile(OptionsRoot::CurrentUser, file);
    std::vector<std::string> planted;
    // 64 ids on either side and this process's own make 129, with two name patterns each, so 258
    // links are planted.
    for (int pid = int(getpid()) - 64; pid <= int(getpid()) + 64; ++pid) {
        for (const std::string& name :
             {file + ".tmp" + std::to_string(pid), file + "." + std::to_string(pid) + ".tmp"}) {
            std::filesystem::create_symlink(victim, name);
            planted.push_back(name);
        }
    }
    // Type 3 is REG_BINARY, hence the hex form looked for in the file.
    StoreUserValue("Shared", 3, Le32(7));
    EXPECT_NE(ReadText(file).find("\"Shared\"=hex:07,00,00,00"), std::string::npos) << ReadText(file);
    CAppOptions o;
    o.m_toolboxWidth = 12;
    o.Save();
    EXPECT_EQ(ReadText(victim), std::string(44, 'v'));
    // The store itself must be a plain file, not one of the links moved into its place.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(CreateAppOptions()->m_toolboxWidth, 12);
    // The links must also have survived: a write that used one of these names would have replaced
    // or removed it.
    for (const std::string& p : planted)
        EXPECT_TRUE(std::filesystem::is_symlink(p)) << p;
}

// A store that cannot be written whole keeps the old one byte for byte and says it failed.
TEST_F(OptionsTest, StoreOntoAFullOrReadOnlyDiskKeepsTheOldFile) {
    // The old store is over 3000 bytes long, so that a disk of testenv::kPage has room for it but
    // not for a new copy beside it. The long comment line only adds size.
    const std::string old = std::string(COptionsStore::kHeader) + "\n;" + std::string(3000, '-') + "\n";
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only disk" : "full disk");
        testenv::ScratchMount disk(testenv::kPage);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string file = disk / "options";
        WriteText(file, old);
        // The disk turns read-only after the old store is on it, since nothing could be written
        // there later.
        if (readOnly) {
            ASSERT_TRUE(disk.MakeReadOnly());
        }
        SetOptionsStoreFile(OptionsRoot::CurrentUser, file);
        EXPECT_FALSE(ModifyOptionsStore(
            OptionsRoot::CurrentUser,
            [](COptionsStore& s) { return s.SetValue("", "Big", 3, Bytes(100, 1)); }, true));
        EXPECT_EQ(ReadText(file), old);
        // Just the store and its lock file may be left; a temporary file forgotten after the
        // failed write would show up here.
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"options", "options.lock"}), std::vector<std::string>{});
    }
}

// Two processes changing one store each keep every value the other wrote: a change reads, changes
// and writes the store as one step for all of them.
TEST_F(OptionsTest, TwoProcessesWritingTheStoreKeepEachOthersValues) {
    // The children write a0 to a149 and b0 to b149. No name is shared, so a complete store holds 2
    // * 150 = 300 values, and a change lost to the other process makes the count smaller.
    constexpr int kEach = 150;
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool all = true;
            for (int i = 0; i < kEach; ++i) {
                const CString name = CString(prefix) + CString(std::to_string(i).c_str());
                // The call stands to the left of the && so that it runs for every value; with all
                // in front, the first failure would stop the later writes.
                all = ModifyOptionsStore(
                          OptionsRoot::CurrentUser,
                          [&](COptionsStore& s) { return s.SetValue("", name, REG_DWORD, Le32(DWORD(i))); },
                          false) &&
                      all;
            }
            // _exit ends the child without running the exit handlers and static destructors it
            // inherited from the test program. The exit code carries the result to the parent.
            _exit(all ? 0 : 1);
        }
        children.push_back(child);
    }
    // Both children must have ended before the count, or values still to come would be missing
    // from it.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write said it failed";
    }
    EXPECT_EQ(ReadOptionsStore(OptionsRoot::CurrentUser).CountValues(""), 2 * kEach);
}

// A process that keeps the store locked holds a change up for a bounded time only; the change
// then fails, says why, and leaves the store as it was.
TEST_F(OptionsTest, AStoreKeptLockedByAnotherProcessFailsAChangeAndSaysWhy) {
    StoreUserValue("Before", REG_DWORD, Le32(1));
    const std::string before = ReadText(userFile);
    // Two pipes fix the order of events: the holder reports on ready once it has tried the lock,
    // then blocks on release until the parent closes its end.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The holder closes the ends it does not use. If it kept its own copy of the write end of
        // release, its read would never see end of file and it would not exit.
        close(ready[0]);
        close(release[1]);
        const int fd = open((userFile + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
        // The outcome is sent back so that a lock that was not taken stops the test there, before
        // the timed change.
        char c = locked ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ModifyOptionsStore(
        OptionsRoot::CurrentUser, [](COptionsStore& s) { return s.SetValue("", "After", REG_DWORD, Le32(2)); },
        false, &error));
    // The limit is generous on purpose: it tells a bounded wait from an endless one and does not
    // measure the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the wait has no bound";
    EXPECT_EQ(error, "the options store " + userFile + " is kept locked by another program");
    EXPECT_EQ(ReadText(userFile), before);
    // A run of changes while it still holds the store (a whole options record is written a value at
    // a time) fails at once, each said, and leaves no more threads waiting for the lock.
    const auto threads = [] {
        // Linux keeps one entry in this folder for each thread of the process, so counting entries
        // counts threads.
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
    };
    // Counted after the first failure, so a thread still waiting for the lock belongs to the
    // baseline. The three changes that follow must not add to it.
    const auto threadsAfterTheFirst = threads();
    const auto runStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        error.clear();
        EXPECT_FALSE(ModifyOptionsStore(
            OptionsRoot::CurrentUser,
            [](COptionsStore& s) { return s.SetValue("", "After", REG_DWORD, Le32(2)); }, false, &error));
        EXPECT_EQ(error, "the options store " + userFile + " is kept locked by another program");
    }
    // Three refusals within 3 seconds show that the later changes do not each wait for the lock
    // anew.
    EXPECT_LT(std::chrono::steady_clock::now() - runStart, std::chrono::seconds(3));
    EXPECT_EQ(threads(), threadsAfterTheFirst);
    EXPECT_EQ(ReadText(userFile), before);
    // This closes the last write end of release: the holder reads end of file and exits, and the
    // kernel drops its lock along with its descriptor.
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    close(ready[0]);
    close(ready[1]);
    close(release[0]);
    // Released, the store takes changes again.
    StoreUserValue("After", REG_DWORD, Le32(2));
    // "Before" and "After" make 2, so the store is whole and writable again once the holder has
    // gone.
    EXPECT_EQ(ReadOptionsStore(OptionsRoot::CurrentUser).CountValues(""), 2);
}

// A lock file that is no plain file of the user's (a named pipe the user may not write, a link, one
// the user may not read) never holds a change: the change takes it as a lock or fails and says
// why. Run in a child that has taken on another user's ids, in the store's folder.
TEST_F(OptionsTest, OddLockFilesNeverHoldAChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "taking on another user's ids needs root";
    }
    const std::string lock = userFile + ".lock";
    // The test makes each lock as root, so to the child it belongs to someone else: a pipe it may
    // read but not write, a link to a name that does not exist, and a file only root may open. The
    // text for the link is that of ELOOP, which open gives when told not to follow one.
    const struct Case {
        const char* what;
        std::function<bool()> arrange;
        const char* error; // "" when the change goes through
    } cases[] = {
        {"a named pipe", [&] { return mkfifo(lock.c_str(), 0644) == 0; }, ""},
        {"a link", [&] { return symlink("elsewhere", lock.c_str()) == 0; },
         "could not open user-options.lock: Too many levels of symbolic links"},
        {"unreadable", [&] { return testenv::WriteBytes(lock, {}) && chmod(lock.c_str(), 0600) == 0; },
         "could not open user-options.lock: Permission denied"},
    };
    // The child gives up root's rights, so the folder has to let any user create the store in it.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files go before each case: arrange has to create the lock anew, and the count at
        // the end must see this case's value only.
        std::filesystem::remove(lock);
        std::filesystem::remove(userFile);
        ASSERT_TRUE(c.arrange());
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        // Ids given up with setuid cannot be taken back, so that happens in a child and the test
        // itself stays root.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20); // a change that hangs ends the child
            // A bare file name, found through the current folder. The child changes folder while
            // still root, so folders above that the new user may not enter do not matter; it is
            // also why the expected errors name the lock without a path.
            SetOptionsStoreFile(OptionsRoot::CurrentUser, "user-options");
            // Stays as the report when the folder or the ids cannot be changed. A refused change
            // puts its own reason here, and one that goes through clears it.
            std::string error = "could not take on the ids";
            // The group has to change before the user: after setuid the process has no right left
            // to change its group.
            if (chdir(dir.c_str()) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                ModifyOptionsStore(
                    OptionsRoot::CurrentUser,
                    [](COptionsStore& s) { return s.SetValue("", "Value", REG_DWORD, Le32(7)); }, false,
                    &error))
                error.clear();
            (void)!write(result[1], error.data(), error.size());
            _exit(0);
        }
        // The parent drops its own write end first; otherwise the loop below would wait for an end
        // of file that never comes.
        close(result[1]);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, size_t(n));
        close(result[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The alarm ends a hanging child by signal, and then WIFEXITED is false.
        ASSERT_TRUE(WIFEXITED(status)) << "the change hung";
        EXPECT_EQ(said, c.error);
        EXPECT_EQ(ReadOptionsStore(OptionsRoot::CurrentUser).CountValues(""), *c.error ? 0 : 1);
    }
}

TEST_F(OptionsTest, RegistryKeyOperations) {
    CRegistryKey key;
    EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
    // A root the class does not take is refused, and the one set before stays.
    EXPECT_FALSE(key.SetRoot(HKEY_CURRENT_CONFIG));
    EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
    EXPECT_TRUE(key.SetRoot(HKEY_CLASSES_ROOT));
    EXPECT_TRUE(key.SetRoot(HKEY_CURRENT_USER));

    // The empty path is the root: no store access at all.
    EXPECT_TRUE(key.OpenKey(""));
    EXPECT_FALSE(std::filesystem::exists(userFile));

    // Without the second argument a missing path is an error; with true the whole path is created.
    // The next check finds its middle part in other letter case.
    EXPECT_FALSE(key.OpenKey("Software\\Flow"));
    EXPECT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(key.OpenKey("Software\\Flow\\Grid", true));
    EXPECT_TRUE(key.HasKey("software\\flow"));
    EXPECT_TRUE(key.WriteString("Name", "value"));
    // Writing keeps the same limit as reading an option does: 255 characters are refused, 254 go
    // in.
    EXPECT_FALSE(key.WriteString("Long", CString('z', 255)));
    EXPECT_TRUE(key.WriteString("Longest", CString('z', 254)));
    EXPECT_EQ(key.QueryValueType("Name"), DWORD(REG_SZ));
    // Five characters and the terminator make 6. For a value that does not exist the size is -1
    // and the type 0.
    EXPECT_EQ(key.QueryValueSize("Name"), 6);
    EXPECT_EQ(key.QueryValueSize("None"), -1);
    EXPECT_EQ(key.QueryValueType("None"), 0u);
    EXPECT_EQ(key.ReadString("Longest", "d"), CString('z', 254));
    EXPECT_TRUE(key.WriteDouble("D", 2.5));
    EXPECT_EQ(key.ReadDouble("D", 0), 2.5);
    // "D" holds the 8 bytes of a double, which is no int, so the default 9 comes back.
    EXPECT_EQ(key.ReadInt("D", 9), 9);
    // "Name", "Longest" and "D"; the refused "Long" left nothing behind.
    EXPECT_EQ(key.CountValues(), 3);
    EXPECT_TRUE(key.HasValue("name"));
    EXPECT_TRUE(key.RemoveValue("Name"));
    EXPECT_FALSE(key.HasValue("Name"));

    // Zeroed as a whole, so the bytes behind the face name are known and the memcmp below can
    // compare the full struct.
    LOGFONT font{};
    font.lfHeight = -16;
    font.lfWeight = 400;
    std::strcpy(font.lfFaceName, "Courier New");
    EXPECT_TRUE(key.WriteFont("Font", font));
    // Five 4-byte numbers, eight single bytes and a face name of 32 bytes make 20 + 8 + 32 = 60.
    EXPECT_EQ(key.QueryValueSize("Font"), 60);
    LOGFONT back{};
    EXPECT_TRUE(key.ReadFont("Font", back));
    EXPECT_EQ(std::memcmp(&font, &back, sizeof font), 0);

    BYTE rect[16] = {}, def[16];
    std::memset(def, 7, sizeof def);
    // Given a default, a missing value counts as success and the buffer is filled from it. Without
    // one, a size that does not fit, here 60 bytes stored and 16 asked for, is a failure.
    EXPECT_TRUE(key.ReadBinary("Missing", rect, 16, def));
    EXPECT_EQ(rect[15], 7);
    EXPECT_FALSE(key.ReadBinary("Font", rect, 16));

    // The key moves up one level, so the counts below are about Flow and its one child, Grid.
    EXPECT_TRUE(key.OpenKey("Software\\Flow"));
    EXPECT_EQ(key.CountSubKeys(), 1);
    EXPECT_FALSE(key.RemoveKey("Software\\Flow")); // has a subkey
    EXPECT_TRUE(key.RemoveKey("Software\\Flow\\Grid"));
    EXPECT_TRUE(key.RemoveKey("Software\\Flow\\Grid")); // already gone
    EXPECT_EQ(key.CountSubKeys(), 0);

    key.Close();
    EXPECT_EQ(key.GetPath(), "");
    EXPECT_EQ(key.GetRoot(), HKEY_CURRENT_USER);
}

TEST_F(OptionsTest, InstallFolderComesFromTheMachinePart) {
    // A value that is not there gives an empty folder and no message, as the count of 0 further
    // down confirms. A key that does not exist gives the message as well.
    EXPECT_EQ(GetInstallFolder(), "");
    ASSERT_TRUE(ModifyOptionsStore(
        OptionsRoot::LocalMachine,
        [](COptionsStore& s) { return s.SetValue("", "Install Folder", REG_SZ, Sz("/opt/flowgrid")); },
        false));
    EXPECT_EQ(GetInstallFolder(), "/opt/flowgrid");
    EXPECT_EQ(GetModulesFolder(), "/opt/flowgrid");
    EXPECT_EQ(GetSharedModulesFolder(), "/opt/flowgrid/Modules");
    EXPECT_EQ(messages.Count(), 0);

    g_optionsKey = "Software\\Missing";
    EXPECT_EQ(GetInstallFolder(), "");
    EXPECT_EQ(messages.Texts(),
              std::vector<CString>{"The install folder could not be found. Try re-installing the software"});
    // Without the key the options keep their defaults.
    StoreUserValue("Toolbox Width", REG_BINARY, Le32(1));
    // The width was stored at the root, but the options now look under the missing key, so the 1
    // is not found.
    EXPECT_EQ(CreateAppOptions()->m_toolboxWidth, 285);
}

TEST(OptionsStoreTest, TextFormRoundTripsEveryValueKind) {
    // Works on a store in memory and touches no file, so it needs none of the fixture's set-up.
    COptionsStore store;
    store.CreateKey("Software\\Mixed Case");
    ASSERT_TRUE(store.SetValue("", "plain", REG_SZ, Sz("a \"quoted\" \\ path\t\xe9")));
    // Data that a plain quoted string would change: a missing terminator must not be added, and in
    // the next line text after an inner zero must not be cut off.
    ASSERT_TRUE(store.SetValue("", "no terminator", REG_SZ, {'x', 'y'}));
    ASSERT_TRUE(store.SetValue("", "inner nul", REG_SZ, {'x', 0, 'y', 0}));
    ASSERT_TRUE(store.SetValue("software\\mixed case", "dword", REG_DWORD, Le32(0xDEADBEEF)));
    ASSERT_TRUE(store.SetValue("Software", "multi", REG_MULTI_SZ, {'a', 0, 0}));
    ASSERT_TRUE(store.SetValue("Software", "empty", REG_BINARY, {}));
    ASSERT_TRUE(store.SetValue("Software", "na\"me\\", REG_BINARY, {0xFF}));
    // SetValue creates no keys. "Software" could be used above because creating "Software\Mixed
    // Case" made the parent too.
    EXPECT_FALSE(store.SetValue("Nowhere", "x", REG_BINARY, {}));

    const std::string text = store.Serialize();
    // The header keeps the letter case the key was created with, though the value was set through
    // a lower-case path.
    EXPECT_NE(text.find("[Software\\Mixed Case]\n\"dword\"=dword:deadbeef\n"), std::string::npos) << text;
    const COptionsStore back = COptionsStore::Parse(text);
    // Writing the parsed store again must give the same text, which covers key order and letter
    // case besides the values checked one by one below.
    EXPECT_EQ(back.Serialize(), text);
    const COptionsValue* v = back.FindValue("", "PLAIN");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, DWORD(REG_SZ));
    EXPECT_EQ(v->data, Sz("a \"quoted\" \\ path\t\xe9"));
    EXPECT_EQ(back.FindValue("", "no terminator")->data, (Bytes{'x', 'y'}));
    EXPECT_EQ(back.FindValue("", "inner nul")->data, (Bytes{'x', 0, 'y', 0}));
    EXPECT_EQ(back.FindValue("SOFTWARE", "multi")->type, DWORD(REG_MULTI_SZ));
    EXPECT_EQ(back.FindValue("Software", "na\"me\\")->data, Bytes{0xFF});
    // The root holds only Software, and Software holds only Mixed Case; its three values are
    // "multi", "empty" and the one with a quote and backslash in its name.
    EXPECT_EQ(back.CountSubKeys(""), 1);
    EXPECT_EQ(back.CountSubKeys("Software"), 1);
    EXPECT_EQ(back.CountValues("Software"), 3);
}

} // namespace
