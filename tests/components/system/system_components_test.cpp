// System-information components: names and connectors, the player-view codes (stand-alone
// only), folders, disk serial, MAC addresses from a fake source, the time, fonts and Web URL.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "components/system/system_components.h"
#include "components/system/thread_components.h"
#include "components/value/state_record_util.h"
#include "components/value/value_test_kit.h"
#include "engine/engine_env.h"
#include "engine/runtime_view.h"
#include "platform/base/archive.h"
#include "platform/base/paths.h"
#include "support/worker_waves.h"

namespace valuetest {
namespace {

// Type ids for Add, Wire and WireInputs. NamesConnectorsAndTexts ties each one to its class name,
// so a wrong number shows up there first.
constexpr int kQuit = 558, kZoom = 557, kFullScreen = 485, kAfterDup = 551, kFolders = 544, kSerial = 531,
              kMac = 530, kTime = 484, kPluginFolder = 456, kWebUrl = 455, kFonts = 443;

// A view window that stands for the schematic window; the hook plays its owner.
class CFakeView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
};

// State shared between the tests and the hooks installed in SetUp. SetUp resets the codes and both
// flags, but g_codesOnGuiThread is cleared by the one test that fills it.
std::vector<int> g_codes;
std::vector<bool> g_codesOnGuiThread;
bool g_standalone = false;
bool g_exported = false;

class SystemTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterSystemComponents();
        // The hooks live outside the fixture and would carry over into later tests, so the ones
        // found here are kept and put back in TearDown.
        m_savedHooks = GetEngineAppHooks();
        g_codes.clear();
        g_standalone = false;
        g_exported = false;
        CEngineAppHooks hooks;
        // The hooks read the flags when they are called. A test can therefore turn the stand-alone
        // or exported state on halfway through, with its components already created and linked.
        hooks.isStandaloneExe = [] { return g_standalone; };
        hooks.isExported = [] { return g_exported; };
        hooks.programFolder = [] { return CString("/opt/player"); };
        hooks.pluginsFolder = [] { return CString("/home/u/.vst"); };
        // Stands for the window that owns the view: it notes the code and reports it as handled.
        // The codes are recorded in order of arrival.
        hooks.notifyViewOwner = [](IRuntimeView*, int code) {
            g_codes.push_back(code);
            return true;
        };
        SetEngineAppHooks(hooks);
        m_synth->m_pView = &m_view;
    }
    void TearDown() override {
        // The view belongs to the fixture, so the engine lets go of it before the base class takes
        // the rest down.
        m_synth->m_pView = nullptr;
        SetEngineAppHooks(m_savedHooks);
        CInstMAC::SetSource(nullptr);
        // The opener set by the Web URL test refers to a local vector of that test, which is gone
        // by now. The setters act on the class rather than on an object, so each replacement must
        // be dropped here, even after a test that stopped early.
        CInstWebURL::SetOpener(nullptr);
        CInstSystemTime::SetClock(nullptr);
        ValueTest::TearDown();
    }

    // A component without outputs, a source on each input.
    Rig WireInputs(int typeId, std::initializer_list<int> sourceTypes) {
        // Only the component and its sources are filled in, with source i on input i. There is no
        // probe, so a test using this must not touch rig.out.
        Rig rig;
        rig.c = Add(typeId);
        int i = 0;
        for (int type : sourceTypes) {
            rig.in.push_back(AddSource({type}));
            Link(rig.in.back(), 0, rig.c, i++);
        }
        return rig;
    }

    CFakeView m_view;
    CEngineAppHooks m_savedHooks;
};

TEST_F(SystemTest, NamesConnectorsAndTexts) {
    struct Case {
        int type;
        const char* cls;
        const char* name;
        const char* helpStart;
        std::vector<std::pair<int, const char*>> inputs;
        std::vector<std::pair<int, const char*>> outputs;
    };
    const Case cases[] = {
        {kQuit, "CInstQuitExe", "Exe Quit", "Allows you to quit an exported exe", {{ctTrigger, "Quit"}}, {}},
        {kZoom,
         "CInstExeZoom",
         "Exe Zoom",
         "Allows you to set the zoom in an exported exe",
         {{ctInt, "Zoom"}, {ctTrigger, "DoIt"}},
         {}},
        {kFullScreen,
         "CInstFullScreen",
         "Full Screen",
         "Allows you to toggle full screen mode on and off in an exported exe",
         {{ctTrigger, "Toggle"}},
         {}},
        {kAfterDup,
         "CInstAfterDuplicate",
         "After Duplicate",
         "Sends one trigger through the output",
         {},
         {{ctTrigger, ""}}},
        {kFolders,
         "CInstSystemFolders",
         "System Folders",
         "Gives you the host PC Documents and Application Data folders.\nYou can use",
         {},
         {{ctString, "Documents Folder"}, {ctString, "Application Data Folder"}}},
        {kSerial,
         "CInstHDSerial",
         "Hard Disk Serial",
         "Returns the serial for the first hard disk on the host PC",
         {{ctTrigger, "Get"}},
         {{ctString, "Hard disk serial number"}}},
        {kMac,
         "CInstMAC",
         "MAC Address",
         "Gets the MAC addresses of all network devices on the host PC.\nThe addresses",
         {{ctTrigger, "Get"}},
         {{ctString, "System MAC address"}}},
        {kTime,
         "CInstSystemTime",
         "Time",
         "Gets the current system time",
         {{ctTrigger, "Get"}},
         {{ctInt, "Weekday: 0=Sun, 1=Mon..."},
          {ctInt, "Day"},
          {ctInt, "Month: 0=Jan, 1=Feb..."},
          {ctInt, "Year"},
          {ctInt, "Hour"},
          {ctInt, "Minute"},
          {ctInt, "Second"},
          {ctInt, "Millisec"}}},
        {kPluginFolder,
         "CInstPluginFolder",
         "Plugin Folder",
         "Gives you the folder where your plugin or standalone exe resides.\nWhen",
         {{ctString, "Test"}},
         {{ctString, "Folder where the plugin or exe is installed"}}},
        {kWebUrl,
         "CInstWebURL",
         "Web URL",
         "Opens a given URL in the default browser for the local machine",
         {{ctString, "URL"}, {ctTrigger, "DoIt"}},
         {}},
        {kFonts,
         "CInstSystemFonts",
         "System Fonts",
         "Provides information about the fonts installed on the system",
         {{ctTrigger, "Update"}},
         {{ctStringArray, "Array of font names"},
          {ctString, "Delimited string of font names"},
          {ctInt, "Number of fonts"}}},
    };
    for (const Case& c : cases) {
        CInst* inst = Add(c.type);
        // ASSERT rather than EXPECT, because the checks that follow use the pointer. The connector
        // counts below are asserted for a similar reason: the loops index by the expected number.
        ASSERT_NE(inst, nullptr) << c.cls;
        EXPECT_STREQ(inst->GetRuntimeClassName(), c.cls);
        EXPECT_EQ(inst->GetTypeName(), c.name) << c.cls;
        // Only the beginning of the help text is compared, cut to the length of the expected
        // piece, so later sentences can change without touching the table.
        EXPECT_EQ(inst->GetHelpText().Left(int(strlen(c.helpStart))), c.helpStart) << c.cls;
        ASSERT_EQ(inst->GetInputCount(), int(c.inputs.size())) << c.cls;
        // Inputs: the face texts are the catalogue's; the types are checked here.
        for (size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(inst->GetInput(int(i))->GetType(), c.inputs[i].first) << c.cls << " in " << i;
        ASSERT_EQ(inst->GetOutputCount(), int(c.outputs.size())) << c.cls;
        for (size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_EQ(inst->GetOutput(int(i))->GetType(), c.outputs[i].first) << c.cls << " out " << i;
            // An output listed without a label is checked for its type only.
            if (*c.outputs[i].second) {
                EXPECT_EQ(inst->GetOutput(int(i))->GetLabel(), c.outputs[i].second) << c.cls << " out " << i;
            }
        }
    }
}

TEST_F(SystemTest, WindowCodesReachTheViewOnlyInTheStandalonePlayer) {
    Rig zoom = WireInputs(kZoom, {ctInt, ctTrigger});
    CInst* quit = Add(kQuit);
    CInst* full = Add(kFullScreen);
    struct Case {
        int zoom;
        int code;
    };
    // 3 is 100 %, 7 Fit Screen, 20 the no-action code 14, -1 the full-screen toggle.
    const Case cases[] = {{0, 6}, {3, 9}, {6, 12}, {7, 13}, {8, 14}, {20, 14}, {-1, 5}, {-3, 3}};

    // Outside the stand-alone player nothing is sent.
    zoom.in[0]->m_int = 3;
    zoom.c->L2R_TriggerId(NextId(), 1);
    quit->L2R_TriggerId(NextId(), 0);
    full->L2R_TriggerId(NextId(), 0);
    EXPECT_TRUE(g_codes.empty());

    g_standalone = true;
    // The code is the zoom value plus 6, held at 14 at the top: 3 gives 9, 7 gives 13, 8 gives 14
    // and 20 stays at 14. Negative values are not raised to 0: -1 gives 5, the code that Full
    // Screen sends as well, and -3 gives 3.
    for (const Case& c : cases) {
        g_codes.clear();
        zoom.in[0]->m_int = c.zoom;
        zoom.c->L2R_TriggerId(NextId(), 1);
        EXPECT_EQ(g_codes, std::vector<int>{c.code}) << c.zoom;
    }
    g_codes.clear();
    zoom.c->L2R_TriggerId(NextId(), 0); // a new zoom value alone does nothing
    quit->L2R_TriggerId(NextId(), 0);
    full->L2R_TriggerId(NextId(), 0);
    // 999 is the code of Exe Quit and 5 that of Full Screen. The trigger on the zoom's value input
    // added nothing in front of them.
    EXPECT_EQ(g_codes, (std::vector<int>{999, 5}));

    // Without a view window there is nobody to tell.
    g_codes.clear();
    m_synth->m_pView = nullptr;
    quit->L2R_TriggerId(NextId(), 0);
    EXPECT_TRUE(g_codes.empty());
}

// Triggered from Trigger Threads' workers, the codes reach the player's view on the GUI thread,
// where its windows live.
TEST_F(SystemTest, WindowCodesFromWorkerThreadsReachTheViewOnTheGuiThread) {
    testenv::EnsureGuiApplication();
    // Starts from the hooks SetUp installed and replaces just one, so the stand-alone flag and the
    // folders keep working as in the other tests.
    CEngineAppHooks hooks = GetEngineAppHooks();
    hooks.notifyViewOwner = [](IRuntimeView*, int code) {
        g_codes.push_back(code);
        g_codesOnGuiThread.push_back(IsGuiThread());
        return true;
    };
    SetEngineAppHooks(hooks);
    g_standalone = true;
    Rig zoom = WireInputs(kZoom, {ctInt, ctTrigger});
    zoom.in[0]->m_int = 3;
    // Each component is paired with the input that sets it off. For Exe Zoom that is input 1,
    // since input 0 takes the value.
    const std::pair<CInst*, int> targets[] = {{zoom.c, 1}, {Add(kQuit), 0}, {Add(kFullScreen), 0}};
    std::vector<CInst*> workers;
    for (const auto& [target, in] : targets) {
        workers.push_back(Add(testenv::kTriggerThreadType));
        Link(workers.back(), 0, target, in);
    }
    // Linking fired the trigger inputs on this thread.
    g_codes.clear();
    g_codesOnGuiThread.clear();
    for (CInst* worker : workers)
        worker->L2R_TriggerId(NextId(), 0);
    // The workers only hand their codes over; the hook runs while this thread pumps its events.
    // Waiting for three codes makes sure that each worker's request has been carried out.
    EXPECT_TRUE(testenv::PumpGuiUntil([] { return g_codes.size() >= 3; }));
    CInstTriggerThread::WaitForWorkers();
    std::vector<int> codes = g_codes;
    // The three workers run side by side, so their codes can arrive in any order. Sorted they must
    // be 5 for Full Screen, 9 for zoom 3 and 999 for Exe Quit.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{5, 9, 999}));
    // The expected vector has three elements, so this also fails if a fourth code arrived.
    EXPECT_EQ(g_codesOnGuiThread, std::vector<bool>(3, true));
}

TEST_F(SystemTest, AfterDuplicateFiresANewIdOnEveryAfterLoad) {
    Rig rig = Wire(kAfterDup, {}, ctTrigger);
    rig.c->AfterLoad();
    rig.c->AfterLoad();
    ASSERT_EQ(rig.out->m_pushes.size(), 2u);
    // A component that answers once per id, as Time does further down, would take a second firing
    // under the same id for a repeat of the first and ignore it.
    EXPECT_NE(rig.out->m_pushes[0].first, rig.out->m_pushes[1].first);
}

TEST_F(SystemTest, FoldersAnswerTheHooksOrTheXdgFolders) {
    CInst* folders = Add(kFolders);
    // The expected folders come from the same path helpers, so the test holds on a machine with
    // any home folder.
    EXPECT_EQ(folders->R2L_GetString(NextId(), 0, 0), paths::FromNative(paths::DocumentsFolder()));
    EXPECT_EQ(folders->R2L_GetString(NextId(), 1, 0),
              paths::Join(paths::FromNative(paths::DataHome()), "flowgrid"));

    // Plugin Folder: the option while unlinked, the Test input while linked, the program's
    // folder in an exported program even with the input linked.
    Rig plugin = Wire(kPluginFolder, {}, ctString);
    EXPECT_EQ(plugin.c->R2L_GetString(NextId(), 0, 0), "/home/u/.vst");
    CValueSource* test = AddSource({ctString});
    test->m_text = "/fixed/test";
    Link(test, 0, plugin.c, 0);
    // The probe pulls the text anew on each call. The answer therefore follows the link, and
    // further down the two flags, without a trigger in between.
    EXPECT_EQ(plugin.out->String(NextId()), "/fixed/test");
    g_exported = true;
    g_standalone = true;
    EXPECT_EQ(plugin.out->String(NextId()), "/opt/player");
    plugin.out->m_pushes.clear();
    // A change on the Test input is still passed on once in an exported program, although the text
    // is then taken from the program's folder.
    test->Send(NextId());
    EXPECT_EQ(plugin.out->m_pushes.size(), 1u);
}

TEST_F(SystemTest, HardDiskSerialIsTheRootFileSystemId) {
    struct statvfs st {};
    ASSERT_EQ(statvfs("/", &st), 0);
    // Only the low 32 bits of the file system id are used, printed as capital hex without leading
    // zeros: 0x00AB12CD would read "AB12CD". An id whose low half is zero gives no serial at all.
    const unsigned low = unsigned(st.f_fsid & 0xFFFFFFFFu);
    Rig rig = Wire(kSerial, {}, ctString);
    // Kept in a variable to show that the output sends on the id of the trigger and does not draw
    // one of its own.
    const int id = NextId();
    rig.c->L2R_TriggerId(id, 0);
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{id});
    EXPECT_EQ(rig.out->String(NextId()), low ? CString::Formatted("%X", low) : CString());
}

TEST_F(SystemTest, MacAddressesFromTheSource) {
    using Bytes = std::vector<BYTE>;
    struct Case {
        std::vector<Bytes> adapters;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{{0, 0, 0, 0, 0, 0}}, ""}, // loopback
        {{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}, "00-1A-2B-3C-4D-5E"},
        {{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}, "01-02-03-04-05-06"},
        {{{1, 2, 3, 4, 5, 6}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}, "01-02-03-04-05-06,AA-BB-CC-DD-EE-FF"},
        {{{'D', 'E', 'S', 'T', 0, 1}, {9, 9, 9, 9, 9, 9}}, "09-09-09-09-09-09"},
        {{{1, 2, 3}, {}, {0, 0, 0, 0, 0, 0, 7, 7}}, ""}, // short or empty addresses
    };
    Rig rig = Wire(kMac, {}, ctString);
    // Addresses become capital hex pairs joined by dashes, and several addresses are joined by
    // commas. The rows also fix what is left out: a repeat of an address already listed, anything
    // that is not six bytes long, and an address that starts with the letters DEST.
    for (const Case& c : cases) {
        // The source refers to the current row, so it is valid only within this pass; the next
        // pass, or the call after the loop, replaces it before it is used again.
        CInstMAC::SetSource([&c] { return std::optional<std::vector<Bytes>>(c.adapters); });
        rig.out->m_pushes.clear();
        rig.c->L2R_TriggerId(NextId(), 0);
        // The output sends once even when no address is left to report.
        EXPECT_EQ(rig.out->m_pushes.size(), 1u);
        EXPECT_EQ(rig.out->String(NextId()), c.text);
    }
    // An optional without a value means that the source could not answer, which is different from
    // a list with no adapters. The component then sends nothing and its text reads "Not
    // Supported".
    CInstMAC::SetSource([] { return std::optional<std::vector<Bytes>>(); });
    rig.out->m_pushes.clear();
    rig.c->L2R_TriggerId(NextId(), 0);
    EXPECT_TRUE(rig.out->m_pushes.empty());
    EXPECT_EQ(rig.out->String(NextId()), "Not Supported");

    // The real adapters: a comma list of six-byte texts, or nothing.
    CInstMAC::SetSource(nullptr);
    rig.c->L2R_TriggerId(NextId(), 0);
    const CString text = rig.out->String(NextId());
    // An address takes 17 characters and its comma one more, hence the step of 18. Two addresses
    // make 35 characters, read at 0 and 18; a broken text of 20 would leave only 2 characters at
    // 18 and fail. With no adapters the loop does not run.
    for (int start = 0; start < text.GetLength(); start += 18)
        EXPECT_EQ(text.Mid(start, 17).GetLength(), 17) << text;
}

// The fake clock returns whatever stands here at the moment it is read, so a test can change the
// time without setting a new clock.
SystemTimeFields g_fakeTime;
int g_clockReads = 0;

TEST_F(SystemTest, TimeReadsOncePerWaveAndRoundTrips) {
    g_fakeTime = SystemTimeFields{2026, 3, 0, 15, 13, 4, 5, 678}; // Sunday, 15 March 2026
    g_clockReads = 0;
    CInstSystemTime::SetClock([] {
        ++g_clockReads;
        return g_fakeTime;
    });
    CInst* time = Add(kTime);
    std::vector<CPushProbe*> probes;
    for (int out = 0; out < 8; ++out) {
        probes.push_back(AddProbe({ctInt}));
        Link(time, out, probes.back(), 0);
        probes.back()->m_pushes.clear();
    }
    // Linking the probes may already have read the clock, so the count starts again just before
    // the wave under test.
    g_clockReads = 0;
    const int id = NextId();
    time->L2R_TriggerId(id, 0);
    // The same id a second time belongs to the same wave: the clock is not read again, and each
    // output has sent only once.
    time->L2R_TriggerId(id, 0);
    EXPECT_EQ(g_clockReads, 1);
    // The outputs are ordered differently from the fields of SystemTimeFields: weekday, day, month
    // and year come first, then the time of day. Month 3 and weekday 0 pass through unchanged.
    const int want[] = {0, 15, 3, 2026, 13, 4, 5, 678};
    for (int out = 0; out < 8; ++out) {
        EXPECT_EQ(probes[out]->PushIds(), std::vector<int>{id}) << out;
        EXPECT_EQ(probes[out]->Int(NextId()), want[out]) << out;
    }
    // Output numbers just outside 0 to 7 answer 0 and do not read past the fields.
    EXPECT_EQ(time->R2L_GetInt(NextId(), 8), 0);
    EXPECT_EQ(time->R2L_GetInt(NextId(), -1), 0);
    time->L2R_TriggerId(NextId(), 1); // no such input: nothing read
    EXPECT_EQ(g_clockReads, 1);

    // Eight WORDs: weekday, day, month, year, hour, minute, second, millisecond.
    const std::vector<BYTE> record = SaveRecord(time);
    // Each word is stored with its low byte first: the year 2026 is 0x07EA and is written EA 07,
    // and 678 milliseconds is 0x02A6, written A6 02.
    EXPECT_EQ(record, (std::vector<BYTE>{0, 0, 15, 0, 3, 0, 0xEA, 0x07, 13, 0, 4, 0, 5, 0, 0xA6, 0x02}));
    // With the clock now at zeros, the values found in the copy can only have come from the
    // record.
    g_fakeTime = SystemTimeFields{};
    CInst* copy = Add(kTime);
    LoadRecord(copy, record, 1);
    EXPECT_EQ(SaveRecord(copy), record);
    for (int out = 0; out < 8; ++out)
        EXPECT_EQ(copy->R2L_GetInt(NextId(), out), want[out]) << out;
}

TEST_F(SystemTest, FontsListTheInstalledFamilies) {
    Rig rig = Wire(kFonts, {}, ctStringArray);
    auto* fonts = static_cast<CInstSystemFonts*>(rig.c);
    // The test needs a machine with fonts: at least one here, because element 0 is read below, and
    // Liberation Sans further down.
    ASSERT_FALSE(fonts->m_fontNames.empty());
    const int n = int(fonts->m_fontNames.size());
    EXPECT_EQ(fonts->R2L_GetInt(NextId(), 2), n);
    // The output hands out the address of the component's own list, not of a copy, so whoever
    // pulls it sees later changes to that list.
    EXPECT_EQ(fonts->R2L_GetStringArray(NextId(), 0), &fonts->m_fontNames);
    const CString text = fonts->R2L_GetString(NextId(), 1, 0);
    // Every name, the last included, is followed by CR LF, so the text ends with one.
    EXPECT_EQ(text.Right(2), "\r\n");
    EXPECT_EQ(text.Left(fonts->m_fontNames[0].GetLength() + 2), fonts->m_fontNames[0] + "\r\n");
    EXPECT_EQ(fonts->R2L_GetString(NextId(), 0, 0), "");
    bool liberation = false;
    for (const CString& name : fonts->m_fontNames)
        liberation = liberation || name == "Liberation Sans";
    EXPECT_TRUE(liberation);

    // With no fonts the text is empty; pulling it refreshes an empty list first.
    fonts->m_fontNames.clear();
    // The pull fills the list again and must return exactly the same text, so the order of the
    // names has to be the same on each reading.
    EXPECT_EQ(fonts->R2L_GetString(NextId(), 1, 0), text);
    rig.out->m_pushes.clear();
    fonts->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    // The trigger replaces the list. If it added to the names already there, the size would be 2 *
    // n.
    EXPECT_EQ(int(fonts->m_fontNames.size()), n);
}

TEST_F(SystemTest, WebUrlOpensOnlyWebAddresses) {
    std::vector<CString> opened;
    CInstWebURL::SetOpener([&opened](const CString& url) {
        opened.push_back(url);
        return true;
    });
    // Only the address input gets a source. The second input is triggered by hand, so that opening
    // stays separate from setting the address.
    Rig rig = WireInputs(kWebUrl, {ctString});
    struct Case {
        const char* text;
        bool opens;
    };
    const Case cases[] = {
        {"http://example.org/a?b=c", true},
        {"https://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:someone@example.org", true},
        {"", false},
        {"http://", false},
        {"/usr/bin/xterm", false},
        {"file:///etc/passwd", false},
        {"calc.exe", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"http://example.org/a b", false},
        {"https://example.org\n--help", false},
        {"-http://x", false},
        {" http://example.org", false},
    };
    for (const Case& c : cases) {
        opened.clear();
        rig.in[0]->m_text = c.text;
        rig.c->L2R_TriggerId(NextId(), 0); // the address alone opens nothing
        EXPECT_TRUE(opened.empty()) << c.text;
        rig.c->L2R_TriggerId(NextId(), 1);
        if (c.opens)
            EXPECT_EQ(opened, std::vector<CString>{c.text}) << c.text;
        else
            EXPECT_TRUE(opened.empty()) << c.text;
    }
}

} // namespace
} // namespace valuetest
