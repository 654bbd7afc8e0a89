// VST plug-in export: the "mod.vst" stream field by field, generated ids, the dialog's values and
// the "Plugins Folder" rule, and a headless export onto a template.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/exe_export.h"
#include "app/export_stream.h"
#include "app/payload_entry.h"
#include "app/vst_export.h"
#include "common/app_options.h"
#include "common/code_buffer.h"
#include "components/routing/preset_manager.h"
#include "components/routing/routing_components.h"
#include "components/value/value_test_kit.h"
#include "model/link.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/ui/application.h"
#include "support/scratch_mount.h"
#include "support/test_env.h"

namespace {

// Component type numbers as CreateInstance takes them. kModuleType is also the WORD that opens the
// module record in the stream.
constexpr int kModuleType = 1, kMonoIn = 75, kMonoOut = 76, kMidiIn = 73;

// The entry "mod.vst" of a written plug-in, unrotated; empty when there is none.
std::vector<BYTE> ReadVstEntry(const std::string& path) {
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return {};
    // Static storage keeps the whole table off the stack. The next call overwrites it, so nothing
    // but a copy of the bytes leaves this function.
    static CPayloadEntry entries[kPayloadMaxEntries];
    int count = 0;
    // A file without a readable table gives the same empty result as one without the entry, so
    // callers must check for empty before they parse.
    if (ReadPayloadTable(file, entries, count) != PAYLOAD_OK)
        return {};
    for (int i = 0; i < count; ++i) {
        if (entries[i].name != "mod.vst")
            continue;
        std::vector<BYTE> bytes(size_t(entries[i].size));
        file.Seek(entries[i].offset, CFile::begin);
        file.Read(bytes.data(), UINT(bytes.size()));
        // The rotation repeats every four bytes, counted from the start of the entry and not from
        // the start of the file: byte 5 uses kPayloadRotation[1].
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = RotateRight(bytes[k], kPayloadRotation[k % 4]);
        return bytes;
    }
    return {};
}

// Fixture for code that works on process-wide state: the application options, the class registry,
// the template path and the two dialog hooks. SetUp saves the options and points the export at a
// temporary folder; TearDown puts everything back, so a test may change this state freely. A test
// that touches a further option must add it to Saved and to both functions.
class VstExportTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        CAppOptions* o = GetAppOptions();
        // Positional initialisation: the order must follow the members of Saved. It has to come
        // before the assignments below, or the test values would be saved as the user's.
        m_saved = {o->m_pluginsFolder,          o->m_lastPluginName,    o->m_lastPluginsId,
                   o->m_lastVendorName,         o->m_lastPluginVersion, o->m_defaultZoom,
                   o->m_fileCompression,        o->m_warnOverwrites,    o->m_saveSseWithPlugin,
                   o->m_createWavetableDatFiles};
        m_dir = testenv::MakeTempSubdir("vst");
        // The fixture names this folder without creating it, and the headless export test still
        // expects a plug-in file in it.
        o->m_pluginsFolder = (m_dir + "/plugins").c_str();
        o->m_fileCompression = false;
        o->m_warnOverwrites = false;
        // With no id and no name remembered, a new dialog has to fall back to its defaults, which
        // the tests check as a generated four-character id and the name "VST".
        o->m_lastPluginsId.Empty();
        o->m_lastPluginName.Empty();
        const std::string templ = m_dir + "/vst.so";
        // The literal is split after \x7f because a hex escape takes every hex digit that follows
        // and would swallow the E. The template is 20 bytes long, the length the headless test
        // compares.
        std::ofstream(templ, std::ios::binary) << "\x7f"
                                                  "ELF plug-in runtime";
        SetVstTemplatePath(templ.c_str());
    }
    void TearDown() override {
        CAppOptions* o = GetAppOptions();
        o->m_pluginsFolder = m_saved.pluginsFolder;
        o->m_lastPluginName = m_saved.name;
        o->m_lastPluginsId = m_saved.id;
        o->m_lastVendorName = m_saved.vendor;
        o->m_lastPluginVersion = m_saved.version;
        o->m_defaultZoom = m_saved.defaultZoom;
        o->m_fileCompression = m_saved.compression;
        o->m_warnOverwrites = m_saved.warn;
        o->m_saveSseWithPlugin = m_saved.sse;
        o->m_createWavetableDatFiles = m_saved.waveFiles;
        // Two tests register CreateStandIn, one under each of these names. The registry outlives
        // the fixture, so the entries are replaced with null for the tests that follow.
        RegisterComponentClass("CInstVSTPluginInfo", nullptr);
        RegisterComponentClass("CInstVSTDelayCompensation", nullptr);
        SetVstTemplatePath("");
        // Runners set by the tests may capture locals by reference, so they must not stay
        // installed once the test body has returned.
        SetVstDialogRunner(nullptr);
        SetVstPluginInfoReader(nullptr);
        ValueTest::TearDown();
    }

    // Builds a module whose contents hold one component per type, in the order given. Tests rely
    // on that order when they fetch a component with GetInst(i). The caption matters too: it
    // becomes the file name when the dialog leaves the plug-in name alone.
    CInstCustom* MakeModule(std::initializer_list<int> connectors) {
        auto* m = Add<CInstCustom>(kModuleType);
        m->m_caption = "Synth";
        for (int type : connectors) {
            CInst* c = m->CreateInstance(m_synth.get(), m, WORD(type), 2, 2);
            EXPECT_NE(c, nullptr);
            m->GetContents()->AddInst(c);
        }
        return m;
    }

    // Option values from before the test, in the order SetUp lists them.
    struct Saved {
        CString pluginsFolder, name, id, vendor;
        int version;
        float defaultZoom;
        bool compression, warn, sse, waveFiles;
    } m_saved;
    std::string m_dir;
    // As a member it exists from before SetUp until after TearDown. Tests read the user messages
    // from it instead of watching for a box.
    CScopedMessageRecorder m_messages;
};

TEST_F(VstExportTest, StreamFieldsReadBack) {
    CInstCustom* module = MakeModule({kMonoIn, kMonoOut});
    GetAppOptions()->m_defaultZoom = 6.0f;
    struct Case {
        const char* version;
        int value;
        bool noWaveTables;
    };
    // The version number is the leading digits of the text: "3beta" gives 3, while "v2" and an
    // empty text have none and give 0. The last member alternates so that both values of the wave
    // table flag are written.
    const Case cases[] = {{"12", 12, false}, {"3beta", 3, true}, {"v2", 0, false}, {"", 0, true}};
    for (const Case& c : cases) {
        CMemFile file;
        {
            // The inner block ends the storing archive before the file is rewound, so that
            // whatever it still holds has reached the file.
            CArchive ar(&file, CArchive::store);
            ASSERT_TRUE(
                WriteVstExportStream(module, ar, "Plug", "Vendor", "Ab1?", 1, c.version, c.noWaveTables));
        }
        // Writing has a side effect: the synth keeps the exported module and the plug-in name.
        EXPECT_EQ(m_synth->m_pExportModule, module);
        EXPECT_EQ(m_synth->m_exportName, "Plug");
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load);
        // The variable types are part of the check, since each one decides how many bytes its
        // extraction takes: a wrong width shifts all fields after it. Start values such as 9 and
        // -1 differ from the expected ones, so a field that was not read shows up.
        WORD programs = 9, parameters = 9, day = 0, month = 0, year = 0, schematic = 0;
        CString id, name, vendor;
        BYTE instrument = 9, reserved = 9, noWave = 9;
        float zoom = 0, defaultZoom = 0;
        int version = -1, codeSize = -1;
        ar >> programs >> parameters >> id >> instrument >> zoom >> defaultZoom >> name >> vendor >>
            version >> reserved >> day >> month >> year >> schematic >> noWave >> codeSize;
        EXPECT_EQ(programs, 0);
        EXPECT_EQ(parameters, 0);
        EXPECT_EQ(id, "Ab1?");
        EXPECT_EQ(instrument, 1);
        EXPECT_GT(zoom, 0.0f);
        EXPECT_EQ(defaultZoom, 6.0f);
        EXPECT_EQ(name, "Plug");
        EXPECT_EQ(vendor, "Vendor");
        EXPECT_EQ(version, c.value) << c.version;
        EXPECT_EQ(reserved, 0);
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        // The stream holds the full year, whereas tm_year counts from 1900: 100 stands for 2000.
        EXPECT_EQ(year, utc.tm_year + 1900);
        EXPECT_GE(month, 1);
        EXPECT_LE(day, 31);
        EXPECT_EQ(schematic, 108);
        EXPECT_EQ(noWave, c.noWaveTables ? 1 : 0);
        EXPECT_EQ(codeSize, GetMaxCodeSize());
        // The bitmap store (none: an empty count), the module record, then two empty paths.
        int storeCount = -1;
        ar >> storeCount;
        EXPECT_EQ(storeCount, 0);
        WORD type = 0;
        ar >> type;
        EXPECT_EQ(type, kModuleType);
        // The module record has no length known here, so everything left is read and just the end
        // is compared. An empty path is a 4-byte zero count, and two of them make the 8 zero
        // bytes.
        std::vector<BYTE> rest(size_t(ar.Remaining()));
        ar.Read(rest.data(), UINT(rest.size()));
        ASSERT_GE(rest.size(), 8u);
        EXPECT_EQ(std::vector<BYTE>(rest.end() - 8, rest.end()), std::vector<BYTE>(8, 0));
    }
}

TEST_F(VstExportTest, ProgramAndParameterCountsComeFromThePresetManager) {
    RegisterRoutingComponents();
    // Index 0 is the preset manager, 1 and 2 are the VST Parameters and 3 is the string component.
    CInstCustom* module = MakeModule({190, 189, 189, 536});
    auto* manager = static_cast<CInstPresetManager*>(module->GetContents()->GetInst(0));
    ASSERT_EQ(module->GetPresetManager(), manager);
    // All three components hang on the manager's first output. The string is linked as well, so
    // the expected count of 2 shows that a link alone does not make a host parameter.
    for (int i = 1; i <= 3; ++i) {
        auto* link = new CLink(module);
        link->SetOutput(manager->GetOutput(0));
        link->SetInput(module->GetContents()->GetInst(i)->GetInput(0));
        module->GetContents()->AddLink(link);
    }
    struct Case {
        int count;
        WORD programs;
    };
    // Counts that do not fit a WORD must become 0 and not wrap: a plain cast would turn -2 into
    // 65534 and 70000 into 4464.
    for (const Case& c : {Case{4, 4}, Case{0, 0}, Case{-2, 0}, Case{70000, 0}}) {
        manager->m_programCount = c.count;
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ASSERT_TRUE(WriteVstExportStream(module, ar, "P", "V", "ABCD", 0, "1", false));
        }
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load);
        WORD programs = 9, parameters = 9;
        ar >> programs >> parameters;
        EXPECT_EQ(programs, c.programs) << c.count;
        EXPECT_EQ(parameters, 2) << "the two VST Parameters; the string is no host parameter";
    }
}

TEST_F(VstExportTest, GeneratedIdsUseOnlyAllowedCharacters) {
    // Apart from the space, these characters lie inside the range 33 to 125 tested below, so the
    // range check alone would let them through.
    const std::string refused = " !\"%&<>";
    // Steps of 7 from 0 to 1995 try 286 seeds.
    for (unsigned seed = 0; seed < 2000; seed += 7) {
        const CString id = CVSTDlg::RandomPluginId(seed);
        ASSERT_EQ(id.GetLength(), 4);
        for (int i = 0; i < 4; ++i) {
            const char c = id[i];
            EXPECT_GE(c, 33) << seed;
            EXPECT_LE(c, 125) << seed;
            EXPECT_EQ(refused.find(c), std::string::npos) << seed;
        }
        EXPECT_EQ(CVSTDlg::RandomPluginId(seed), id) << "the same seed gives the same id";
    }
    // SetUp emptied the remembered name and id, so this dialog shows the defaults.
    CVSTDlg dlg;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_pluginName, "VST");
    EXPECT_EQ(dlg.m_pluginId.GetLength(), 4);
}

TEST_F(VstExportTest, DialogStoresItsValues) {
    const CString before = GetAppOptions()->m_pluginsFolder;
    CVSTDlg dlg;
    dlg.m_pluginName = "Name";
    dlg.m_pluginId = "WXYZ";
    dlg.m_version = "7up";
    dlg.m_vendor = "Me";
    dlg.m_folder = (m_dir + "/other/").c_str();
    // The folder does not exist yet on this first call. The other values are stored all the same;
    // just the folder is refused.
    dlg.OnOK();
    const CAppOptions* o = GetAppOptions();
    EXPECT_EQ(o->m_lastPluginName, "Name");
    EXPECT_EQ(o->m_lastPluginsId, "WXYZ");
    EXPECT_EQ(o->m_lastPluginVersion, 7);
    EXPECT_EQ(o->m_lastVendorName, "Me");
    EXPECT_EQ(o->m_pluginsFolder, before) << "a folder that does not exist gives back the old one";
    std::filesystem::create_directories(m_dir + "/other");
    // Set again so that the second call does not depend on what the first one left in the field.
    dlg.m_folder = (m_dir + "/other/").c_str();
    dlg.OnOK();
    // The trailing slash is dropped before the folder is stored.
    EXPECT_EQ(o->m_pluginsFolder, CString((m_dir + "/other").c_str()));
    EXPECT_TRUE(dlg.m_bAccepted);

    // A second dialog gets its values from the options, not from the first dialog. The version
    // went through an int, so "7up" comes back as "7".
    CVSTDlg next;
    next.OnInitDialog();
    EXPECT_EQ(next.m_pluginName, "Name");
    EXPECT_EQ(next.m_pluginId, "WXYZ");
    EXPECT_EQ(next.m_version, "7");
}

TEST_F(VstExportTest, DialogWindowCarriesTheValuesBothWays) {
    // Qt keeps a reference to argc and uses argv for as long as the application object lives, so
    // these must be static like the object itself.
    static int argc = 1;
    static char name[] = "vst";
    static char* argv[] = {name, nullptr};
    static CQtApplication* app = new CQtApplication(argc, argv); // kept to the end of the process
    (void)app;
    CVSTDlg dlg;
    dlg.m_pluginName = "Before";
    dlg.m_pluginId = "OLD!";
    dlg.m_bInstrument = 1;
    CString shownName;
    // RunVstDialogWindow blocks in the dialog's own event loop, so the input has to be queued
    // first. The zero timer fires once that loop runs, and the locals captured by reference are
    // still alive then.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        // Widgets are found by object name, which is a control number: 1000 is the name, 1002 the
        // version and 1039 the button for a new id.
        auto* nameEdit = w->findChild<QLineEdit*>("1000");
        // Read before the edit below: this proves the way from dialog values to window, and the
        // values after OK prove the way back.
        shownName = CString(nameEdit->text().toStdString());
        nameEdit->setText("After");
        w->findChild<QPushButton*>("1039")->click(); // a new id
        w->findChild<QLineEdit*>("1002")->setText("42");
        w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(RunVstDialogWindow(dlg));
    EXPECT_EQ(shownName, "Before");
    EXPECT_EQ(dlg.m_pluginName, "After");
    EXPECT_EQ(dlg.m_pluginId.GetLength(), 4);
    EXPECT_NE(dlg.m_pluginId, "OLD!");
    EXPECT_EQ(dlg.m_version, "42");
}

// Filled by a test and handed out by the reader it installs. It is global, so a test must reset it
// before setting fields.
VstPluginInfo g_info;

// Stand-ins for the Plugin Info and Delay Compensation components, which other subsystems build.
class CStandIn : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CStandIn"; }
};
CInst* CreateStandIn(const ComponentCreateArgs& a) {
    return new CStandIn(a.synth, a.parent, a.symbol, a.x, a.y);
}

TEST_F(VstExportTest, HeadlessExportWritesTheTemplateAndOneEntry) {
    CInstCustom* module = MakeModule({kMidiIn, kMonoOut, kMonoOut});
    int seenInstrument = -1;
    // Takes the place of the dialog window: it sees the values the export prepared, may change
    // them, and returns true as if OK had been pressed. The id is left alone, so the generated one
    // must end up both in the stream and in the options.
    SetVstDialogRunner([&](CVSTDlg& dlg) {
        seenInstrument = dlg.m_bInstrument;
        // The colon and the question mark are left out of the file name, hence MyPlug.so below.
        dlg.m_pluginName = "My:Plug?";
        return true;
    });
    ExportVstPlugin(module);
    EXPECT_EQ(seenInstrument, 1) << "one MIDI input and two Mono outputs make an instrument";
    EXPECT_TRUE(m_messages.Texts().empty());
    const std::string out = m_dir + "/plugins/MyPlug.so";
    ASSERT_TRUE(std::filesystem::exists(out));
    // The output must begin with the template unchanged; the entry is then found through the
    // payload table.
    std::ifstream in(out, std::ios::binary);
    std::string head(20, '\0');
    in.read(head.data(), 20);
    EXPECT_EQ(head, std::string("\x7f"
                                "ELF plug-in runtime"));
    const std::vector<BYTE> entry = ReadVstEntry(out);
    ASSERT_FALSE(entry.empty());
    CMemFile file(entry);
    CArchive ar(&file, CArchive::load);
    WORD programs = 0, parameters = 0;
    CString id;
    BYTE instrument = 0;
    ar >> programs >> parameters >> id >> instrument;
    EXPECT_EQ(id, GetAppOptions()->m_lastPluginsId);
    EXPECT_EQ(instrument, 1);

    // A missing template is said, not skipped silently.
    SetVstTemplatePath((m_dir + "/none.so").c_str());
    ExportVstPlugin(module);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].Find("none.so"), -1);
}

// Over an old plug-in: a full disk at any point, or a plug-in that cannot be written (immutable,
// since root may write any file), keeps the old one byte for byte and says why.
TEST_F(VstExportTest, FailedExportOverAnOldPluginSaysWhyAndKeepsIt) {
    CInstCustom* module = MakeModule({kMidiIn, kMonoOut, kMonoOut});
    SetVstDialogRunner([](CVSTDlg& dlg) {
        dlg.m_pluginName = "Plug";
        return true;
    });
    ExportVstPlugin(module);
    ASSERT_TRUE(m_messages.Texts().empty());
    // Page count of a new plug-in, rounded up, measured from an export that had room. With a kPage
    // of 4096, 5000 bytes would give (5000 + 4095) / 4096 = 2.
    const size_t newPages =
        (std::filesystem::file_size(m_dir + "/plugins/Plug.so") + testenv::kPage - 1) / testenv::kPage;
    const std::vector<unsigned char> old(2 * testenv::kPage, 0x33);
    struct Case {
        std::string what;
        size_t pages;
        bool immutable;
        const char* reason;
    };
    std::vector<Case> cases;
    // The old file fills two pages, and room is what remains beside it. Every value below newPages
    // is too little for the new plug-in, so each step makes the export run out of space at a
    // different point.
    for (size_t room = 0; room < newPages; ++room)
        cases.push_back({"pages free: " + std::to_string(room), 2 + room, false, "No space left on device"});
    // Four pages more than both files need, so that a lack of space cannot be the cause of this
    // failure.
    cases.push_back({"immutable plug-in", 2 + newPages + 4, true, "Operation not permitted"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::ScratchMount disk(c.pages * testenv::kPage);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string out = disk / "Plug.so";
        ASSERT_TRUE(testenv::WriteBytes(out, old));
        if (c.immutable) {
            ASSERT_TRUE(testenv::SetImmutable(out, true));
        }
        GetAppOptions()->m_pluginsFolder = disk.Path().c_str();
        m_messages.Clear();
        ExportVstPlugin(module);
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const CString text = m_messages.Texts()[0];
        // Position 0 means the message starts with this text and the full path; the system's
        // reason may stand anywhere in it.
        EXPECT_EQ(text.Find(("The plug-in could not be written to " + out).c_str()), 0) << text.str();
        EXPECT_NE(text.Find(c.reason), -1) << text.str();
        EXPECT_EQ(testenv::ReadBytes(out), old);
        // No partly written or temporary file may stay beside the old plug-in.
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"Plug.so"}), std::vector<std::string>{});
        // The flag is lifted while the mount still exists, as disk is destroyed at the end of this
        // pass.
        if (c.immutable)
            testenv::SetImmutable(out, false);
    }
}

TEST_F(VstExportTest, PluginInfoFolderServesOneExportOnly) {
    RegisterComponentClass("CInstVSTPluginInfo", &CreateStandIn);
    CInstCustom* module = MakeModule({kMidiIn, kMonoOut, kMonoOut, 427});
    SetVstPluginInfoReader([](CInst*, VstPluginInfo& info) {
        info = g_info;
        return true;
    });
    g_info = VstPluginInfo{};
    std::filesystem::create_directories(m_dir + "/from-info");
    g_info.folder = (m_dir + "/from-info").c_str();
    // Marks the type as supplied by the component, so that its 0 counts as a choice.
    g_info.typeLinked = true;
    g_info.type = 0;
    g_info.id = "Info";
    int seenInstrument = -1;
    CString seenId;
    SetVstDialogRunner([&](CVSTDlg& dlg) {
        seenInstrument = dlg.m_bInstrument;
        seenId = dlg.m_pluginId;
        return true;
    });
    const CString before = GetAppOptions()->m_pluginsFolder;
    ExportVstPlugin(module);
    EXPECT_EQ(seenInstrument, 0) << "the component's Type 0 makes an effect";
    EXPECT_EQ(seenId, "Info");
    // The file went to the component's folder, yet the stored option is unchanged, so the next
    // export uses the user's folder again.
    EXPECT_EQ(GetAppOptions()->m_pluginsFolder, before);
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/from-info/Synth.so"));
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/plugins/Synth.so"));
}

TEST_F(VstExportTest, DelayCompensationPathEndsTheStream) {
    RegisterComponentClass("CInstVSTDelayCompensation", &CreateStandIn);
    // The third component is itself a module, at index 2, and the delay compensation goes inside
    // it. This gives a path two levels deep.
    CInstCustom* module = MakeModule({kMonoIn, kMonoOut, kModuleType});
    auto* inner = static_cast<CInstCustom*>(module->GetContents()->GetInst(2));
    CInst* comp = inner->CreateInstance(m_synth.get(), inner, 453, 1, 1);
    ASSERT_NE(comp, nullptr);
    inner->GetContents()->AddInst(comp);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ASSERT_TRUE(WriteVstExportStream(module, ar, "P", "V", "ABCD", 0, "1", false));
    }
    const std::vector<BYTE>& bytes = file.Data();
    // n = 2: the inner module's index, then the component's inside it.
    ASSERT_GE(bytes.size(), 12u);
    // A path is a 4-byte count followed by one 4-byte index per level, so two levels take 4 + 2 *
    // 4 = 12 bytes. The count is what is compared.
    const std::vector<BYTE> tail(bytes.end() - 12, bytes.end());
    int n = 0;
    std::memcpy(&n, tail.data(), 4);
    EXPECT_EQ(n, 2);
}

} // namespace
