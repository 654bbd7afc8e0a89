// Exporting a module as a stand-alone program: the payload stream's header byte by byte, export
// names, the whole command on the real player, its failures, and the optional-library notices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "app/exe_export.h"
#include "app/export_stream.h"
#include "app/optional_lib_notices.h"
#include "app/payload_entry.h"
#include "app/payload_reader.h"
#include "app/vst_export.h"
#include "codelang/code_edit.h"
#include "common/app_options.h"
#include "common/build_mode.h"
#include "common/code_buffer.h"
#include "common/program_folders.h"
#include "components/gui/bitmap_store.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/optional_libs.h"
#include "platform/base/paths.h"
#include "platform/gfx/graphics.h"
#include "platform/phidget/phidget21.h"
#include "player/exe_app.h"
#include "player/exe_doc.h"
#include "support/scratch_mount.h"
#include "support/test_env.h"
#include "support/worker_waves.h"

// Builds module trees in memory, runs the export on them and checks the result three ways: as raw
// bytes against a hand-made or reference stream, through the player's own loading code, and as a
// started process. The fixture points the options, the template path and the hooks for launcher,
// key query, dialogs and progress at test values, since these belong to the process and not to one
// test, and TearDown puts them back. A typical test makes a module, adjusts an option or hook,
// calls ExportStandaloneExe and then looks at three things: the written file, the recorded
// launches and the recorded messages.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

constexpr WORD kModuleType = 1;
constexpr WORD kModuleGui = 16;
constexpr WORD kMonoIn = 75, kMonoOut = 76;
constexpr WORD kTicker25 = 181, kEventCode = 155, kExeQuit = 558;

// Little-endian bytes as the archive writes them.
struct ByteWriter {
    Bytes b;
    // The argument's type decides how many bytes go in, so callers cast on purpose: put(BYTE(1))
    // adds one byte, put(WORD(1)) two and put(int(1)) four. The bytes are copied as they lie in
    // memory, which gives little-endian output on a little-endian host.
    template <class T> ByteWriter& put(T v) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&v);
        b.insert(b.end(), p, p + sizeof v);
        return *this;
    }
    // One length byte, then the characters without a terminator: "Synth" becomes 5 followed by
    // five letters. The single length byte limits this to strings of at most 255 characters.
    ByteWriter& str(const char* s) {
        const size_t n = std::strlen(s);
        b.push_back(BYTE(n));
        b.insert(b.end(), s, s + n);
        return *this;
    }
};

// A null from CreateInstance is recorded as a failure and handed back without being added. The
// check does not stop the test, so callers that use the result at once rely on the type being
// known to the player.
CInst* Add(CSynth& s, CInstCustom* into, WORD type, BYTE x, BYTE y) {
    CInst* c = into->CreateInstance(&s, into, type, x, y);
    EXPECT_NE(c, nullptr) << type;
    if (c)
        into->GetContents()->AddInst(c);
    return c;
}

// As the editor links: attach both ends, list the link, tell both ends.
void Link(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(module);
    // The link's input is the connector on the receiving component and its output the one on the
    // sender, so the signal runs from `from` to `to`. Both connector numbers count from zero.
    link->SetInput(to->GetInput(in));
    link->SetOutput(from->GetOutput(out));
    module->GetContents()->AddLink(link);
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
}

// Returns by value, so the caller has bytes of its own to compare or to put into a second CMemFile
// for reading back.
Bytes BytesOf(CMemFile& f) {
    return f.Data();
}

// The options an export reads, put back after each test.
class ExportTest : public testing::Test {
protected:
    void SetUp() override {
        CAppOptions* o = GetAppOptions();
        // The braces fill Saved by position, so this list and the struct's members must stay in
        // the same order; an option added to one needs the same place in the other, and a line in
        // TearDown.
        m_saved = {o->m_exeFolder,         o->m_startExeFullScreen,      o->m_defaultZoom,
                   o->m_saveSseWithPlugin, o->m_fileCompression,         o->m_launchExeOnCompletion,
                   o->m_warnOverwrites,    o->m_createWavetableDatFiles, o->m_iconPath,
                   o->m_lastExeName};
        m_exported = g_isExported;
        m_standalone = g_isStandaloneExe;
        m_dir = testenv::MakeTempSubdir("export");
        // Neither out nor out/sub is made here, so the first successful export into it also shows
        // that the command creates missing folder levels.
        o->m_exeFolder = (m_dir + "/out/sub").c_str();
        o->m_launchExeOnCompletion = true;
        o->m_warnOverwrites = true;
        o->m_iconPath.Empty();
        SetPlayerTemplatePath(PLAYER_PATH);
        // Records the path instead of starting anything and reports success. An empty m_launched
        // after an export is how the tests see that the command did not reach its last step.
        SetProgramLauncher([this](const CString& path) {
            m_launched.push_back(path.str());
            return true;
        });
        SetExportKeyQuery([] { return true; }); // no packer run in tests (and debug header)
        ForgetPackerNotice(); // as in a fresh run, whatever an earlier case exported
        m_root = m_synth.m_pRootModule;
    }
    // The framework calls this after a failed ASSERT too, so a test may change these options and
    // hooks and return early. Whatever is not listed here, such as the notice runner or the
    // plug-in info reader, a test has to put back itself.
    void TearDown() override {
        CAppOptions* o = GetAppOptions();
        o->m_exeFolder = m_saved.folder;
        o->m_startExeFullScreen = m_saved.fullScreen;
        o->m_defaultZoom = m_saved.defaultZoom;
        o->m_saveSseWithPlugin = m_saved.saveSse;
        o->m_fileCompression = m_saved.compression;
        o->m_launchExeOnCompletion = m_saved.launch;
        o->m_warnOverwrites = m_saved.warn;
        o->m_createWavetableDatFiles = m_saved.waveFiles;
        o->m_iconPath = m_saved.icon;
        o->m_lastExeName = m_saved.lastName;
        SetPlayerTemplatePath("");
        // The launcher refers to the fixture, and runners set by tests often refer to locals of
        // the test body. Both are gone when the next test runs, so no hook may stay installed.
        SetProgramLauncher(nullptr);
        SetExportDialogRunner(nullptr);
        SetOverwriteDialogRunner(nullptr);
        SetExportProgressHook(nullptr);
        SetExportKeyQuery(nullptr);
        // A loaded export switches the process to the player's build mode.
        g_isExported = m_exported;
        g_isStandaloneExe = m_standalone;
    }

    // A module with a Mono input and output, a front panel and one module inside.
    CInstCustom* MakeModule(const char* caption) {
        auto* m = static_cast<CInstCustom*>(Add(m_synth, m_root, kModuleType, 10, 10));
        m->m_caption = caption;
        Add(m_synth, m, kMonoIn, 2, 2);
        Add(m_synth, m, kMonoOut, 20, 2);
        Add(m_synth, m, kModuleType, 10, 10);
        Add(m_synth, m, kModuleGui, 2, 12);
        // Gives the panel a size above zero, on which the header test depends. A module that comes
        // from Add alone has no panel, and its width and height are written as 0.
        m->SetPanelArea(1.0f, 1.0f, 4.0f, 2.5f);
        return m;
    }

    // Takes the name after cleaning, so the module "My:Synth?" is looked up as "MySynth". It is
    // right only while m_exeFolder still has the value from SetUp.
    std::string Output(const char* name) const { return m_dir + "/out/sub/" + name; }

    // Exported with the keys up, as a user would (no debug header and its message box), through
    // a stand-in packer that leaves the file as it is.
    void ExportAsAUser(CInstCustom* m) {
        const std::string bin = testenv::MakeTempSubdir("packer-noop");
        {
            // The inner scope closes the stream, so the script is complete on disk before it is
            // made executable and run.
            std::ofstream upx(bin + "/upx");
            upx << "#!/bin/sh\nexit 0\n";
        }
        fs::permissions(bin + "/upx", fs::perms::owner_all);
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The whole path is replaced, so a packer installed on the machine cannot be picked up.
        // The script still works, because it names /bin/sh in full and exit is built into the
        // shell.
        setenv("PATH", bin.c_str(), 1);
        SetExportKeyQuery([] { return false; });
        ExportStandaloneExe(m);
        setenv("PATH", oldPath.c_str(), 1);
        // Back to the answer SetUp installed, so that later exports in the same test skip the
        // packer again.
        SetExportKeyQuery([] { return true; });
    }

    struct Saved {
        CString folder;
        bool fullScreen;
        float defaultZoom;
        bool saveSse, compression, launch, warn, waveFiles;
        CString icon, lastName;
    } m_saved;
    bool m_exported = false, m_standalone = false;
    std::string m_dir;
    std::vector<std::string> m_launched;
    CSynth m_synth;
    CInstCustom* m_root = nullptr;
    // Messages add up until Clear is called. A test with several exports either clears in between
    // or counts on the total, as the packer test does.
    CScopedMessageRecorder m_messages;
};

// ---- The header ------------------------------------------------------------------------------------

TEST_F(ExportTest, HeaderFieldsAreTheTablesValuesByteByByte) {
    CInstCustom* m = MakeModule("Synth");
    // The header scales the panel by the parent's zoom, not by a zoom of the exported module, so
    // the value is set on the root. 2.5 also differs from the default zoom of 6.0, so the two
    // floats in the header can't be mixed up unnoticed.
    m_root->m_fZoom = 2.5f; // the zoom of the module that shows m
    const float panelW = m->GetPanelAreaWidth(), panelH = m->GetPanelAreaHeight();
    ASSERT_GT(panelW, 0.0f);
    ASSERT_GT(panelH, 0.0f);
    CAppOptions* o = GetAppOptions();
    o->m_startExeFullScreen = true;
    o->m_defaultZoom = 6.0f;
    o->m_exeLoadingScreen = true; // never reaches the stream

    for (bool debug : {false, true}) {
        // The unary plus turns each lambda into a plain function pointer, which gives both arms of
        // the conditional the same type.
        SetExportKeyQuery(debug ? +[] { return true; } : +[] { return false; });
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        // The header holds the current UTC date, so the time is taken on both sides of the write
        // and the expected bytes can be built for either.
        const std::time_t before = std::time(nullptr);
        EXPECT_TRUE(WriteExportStream(m, ar, "Synth", "Second", "About", true));
        // The archive is closed before the bytes are taken, so that nothing it may still hold back
        // is missing from the file.
        ar.Close();
        const std::time_t after = std::time(nullptr);
        const Bytes got = BytesOf(file);

        auto expected = [&](std::time_t t) {
            std::tm utc{};
            gmtime_r(&t, &utc);
            ByteWriter w;
            // Width and height are truncated to int after scaling, not rounded: a product of 250.7
            // is written as 250. The full-screen byte, the flags, the parent's zoom and the
            // default zoom follow in that order.
            w.put(int(panelW * 2.5f)).put(int(panelH * 2.5f)).put(BYTE(1)).put(int(0)).put(2.5f).put(6.0f);
            w.str("Synth").str("Second").put(int(1)).str("About");
            // The second int follows the key query: 1 when the keys are held and 0 otherwise,
            // which is the difference between the two rounds. The code size is asked for at run
            // time rather than written as a number, so a change of that limit does not break the
            // test.
            w.put(int(1)).put(int(debug ? 1 : 0)).put(BYTE(0)).put(BYTE(1)).put(GetMaxCodeSize());
            // tm_mon counts from 0 and tm_year from 1900, so for January 2025 they hold 0 and 125
            // and the header gets 1 and 2025.
            w.put(BYTE(0)).put(WORD(utc.tm_mday)).put(WORD(utc.tm_mon + 1)).put(WORD(utc.tm_year + 1900));
            w.put(BYTE(0)).put(WORD(108));
            w.put(int(0)); // the bitmap store: nothing in use
            return w.b;
        };
        Bytes head = expected(before);
        if (!std::equal(head.begin(), head.end(), got.begin()))
            head = expected(after); // the day turned during the write
        ASSERT_GE(got.size(), head.size());
        EXPECT_EQ(Bytes(got.begin(), got.begin() + std::ptrdiff_t(head.size())), head) << debug;

        // The module record as the components write it with the export switches on, then no path.
        CMemFile refFile;
        {
            CArchive ref(&refFile, CArchive::store);
            // The three switches are set by hand around a plain Save of the same module. That
            // yields the record the stream must hold after the header, without repeating the
            // components' own format here.
            m_synth.m_codeSaveMode = o->m_saveSseWithPlugin ? 1 : 0;
            m_synth.m_exporting = 1;
            m_synth.m_omitCodeText = 1;
            m->Save(ref);
            m_synth.m_codeSaveMode = m_synth.m_exporting = m_synth.m_omitCodeText = 0;
            ref << int(0);
            ref.Close();
        }
        EXPECT_EQ(Bytes(got.begin() + std::ptrdiff_t(head.size()), got.end()), BytesOf(refFile));
        EXPECT_EQ(m_synth.m_exporting, 0);
        EXPECT_EQ(m_synth.m_omitCodeText, 0);
        EXPECT_EQ(m_synth.m_codeSaveMode, 0);
        // Module and name are remembered after a write; the next export of the same module
        // proposes that name, as ProposedNameIsTheLastExportNameOfTheSameModule shows.
        EXPECT_EQ(m_synth.m_pExportModule, m);
        EXPECT_EQ(m_synth.m_exportName, "Synth");
    }
    // This option is not in Saved, so the test resets it itself.
    o->m_exeLoadingScreen = false;
}

TEST_F(ExportTest, ModuleWithoutFrontPanelHasZeroSizeAndTheTopLevelTakesTheViewZoom) {
    auto* m = static_cast<CInstCustom*>(Add(m_synth, m_root, kModuleType, 10, 10));
    m_root->m_fZoom = 3.0f;
    // The first round writes a module inside the root, which takes the root's zoom as its
    // parent's. The second writes the root itself, which has no parent and uses its own view zoom.
    // Both must therefore read 3.0.
    for (CInstCustom* module : {m, m_root}) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        WriteExportStream(module, ar, "A", "A", "", false);
        ar.Close();
        CMemFile in(BytesOf(file));
        CArchive rd(&in, CArchive::load);
        // The start values differ from the expected zeros, so a read that leaves a variable
        // untouched cannot pass for a correct one.
        int w = -1, h = -1, flags = -1;
        BYTE full = 9;
        float z = 0;
        rd >> w >> h >> full >> flags >> z;
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(flags, 0);
        EXPECT_FLOAT_EQ(z, 3.0f) << (module == m_root ? "top level: the view's zoom" : "parent zoom");
    }
}

TEST_F(ExportTest, StoreWritesOnlyBitmapsInUseAndGetsItsListBack) {
    gfx::Bitmap picture(3, 2);
    const std::vector<BYTE> png = picture.SavePng();
    CBitmapStore store;
    store.m_bitmaps.push_back(CKvBitmap::FromBytes(png.data(), png.size())); // unused
    store.m_bitmaps.push_back(CKvBitmap::FromBytes(png.data(), png.size()));
    // A use count above zero is what keeps a bitmap in the saved list; the one at index 0 is left
    // without a use.
    store.m_bitmaps[1]->m_nUseCount = 1;
    // The plain pointers let the check after EndSave prove that the same objects are back in the
    // same order, not merely two equal pictures.
    CKvBitmap* first = store.m_bitmaps[0];
    CKvBitmap* second = store.m_bitmaps[1];

    // From here until EndSave the store holds just the bitmaps in use, so the second one moves
    // from index 1 to 0. Anything that writes a bitmap's index during a save must ask between
    // these two calls, or the index would not match the list in the file.
    store.BeginSave();
    EXPECT_EQ(store.IndexOf(second), 0) << "its place in the pruned list";
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    store.Save(ar);
    ar.Close();
    store.EndSave();
    ASSERT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.m_bitmaps[0], first);
    EXPECT_EQ(store.m_bitmaps[1], second);

    CMemFile in(BytesOf(file));
    CArchive rd(&in, CArchive::load);
    CBitmapStore back;
    back.Load(rd, 108);
    // Two bitmaps were in the store and one was in use, so a single one comes back.
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.m_bitmaps[0]->m_nWidth, 3);
    EXPECT_EQ(back.m_bitmaps[0]->m_nHeight, 2);
}

TEST_F(ExportTest, DialogWindowCarriesTheValuesBothWays) {
    CEXEDlg dlg;
    dlg.m_exeName = "Name";
    dlg.m_folder = m_dir.c_str();
    dlg.m_bLaunch = 1;
    dlg.m_bCreateWaveTables = 0;
    // Cancel goes first: if it stored the edits, the second round would find "Other" instead of
    // "Name", and the check boxes would be flipped twice. As it is, launch goes from 1 to 0 and
    // wave tables from 0 to 1 through the one accepted round.
    for (bool ok : {false, true}) {
        // Queued before the dialog opens, because RunExportDialogWindow does not return until the
        // dialog closes. The timer fires inside the dialog's own event loop and plays the user
        // there.
        QTimer::singleShot(0, [ok] {
            auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            const auto edits = window->findChildren<QLineEdit*>();
            ASSERT_FALSE(edits.isEmpty());
            EXPECT_EQ(edits[0]->text(), QString("Name"));
            // The first line edit is the program name. The folder is left alone, so it must come
            // back as it went in.
            edits[0]->setText("Other");
            for (QCheckBox* b : window->findChildren<QCheckBox*>())
                b->setChecked(!b->isChecked());
            ok ? window->accept() : window->reject();
        });
        EXPECT_EQ(RunExportDialogWindow(dlg), ok);
    }
    EXPECT_EQ(dlg.m_exeName, "Other");
    EXPECT_EQ(dlg.m_folder, m_dir.c_str());
    EXPECT_EQ(dlg.m_bLaunch, 0);
    EXPECT_EQ(dlg.m_bCreateWaveTables, 1);
}

// The export commands come in an event of the editor, which holds the propagation lock: each
// dialog lets it go while it is up, as the other modal loops do, so that the waves of other
// threads (MIDI input, timers) go on meanwhile.
TEST_F(ExportTest, DialogWindowsLetTheWavesOfOtherThreadsGoOn) {
    const struct {
        const char* what;
        std::function<bool()> run;
    } windows[] = {
        {"the application's dialog",
         [] {
             CEXEDlg dlg;
             return RunExportDialogWindow(dlg);
         }},
        {"the plug-in's dialog",
         [] {
             CVSTDlg dlg;
             return RunVstDialogWindow(dlg);
         }},
    };
    for (const auto& w : windows) {
        // The loop's events hold the lock themselves: the probe runs on a thread of its own,
        // started in one and looked at in later ones.
        testenv::COtherThreadsWaveProbe probe;
        bool started = false;
        // A list rather than a flag: it stays empty if the probe never finished, and that fails
        // the comparison just as a recorded false does.
        std::vector<bool> othersRan;
        int ticks = 0;
        QTimer closer;
        closer.callOnTimeout([&] {
            auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!window) {
                // At one tick every 10 ms, 1000 ticks are about ten seconds without an active
                // modal window.
                if (++ticks > 1000) // never shown: whatever dialog there is goes, the test fails
                    for (QWidget* top : QApplication::topLevelWidgets())
                        if (auto* d = qobject_cast<QDialog*>(top))
                            d->reject();
                return;
            }
            if (!started) {
                started = true;
                probe.Start();
            } else if (probe.Done()) {
                // The dialog stays open until the probe has an answer. Closing it sooner would end
                // the span in which the lock has to be free.
                othersRan.push_back(probe.Ran());
                window->reject();
            }
        });
        closer.start(10);
        // Stands for the editor's event: this thread holds the lock when the dialog is called, so
        // only the dialog's own code can let the other threads in. It is taken after the timer is
        // set up and goes at the end of each round.
        CPropagationLock event;
        // The timer closes the dialog with reject, so false is the expected answer here.
        EXPECT_FALSE(w.run()) << w.what;
        EXPECT_EQ(othersRan, std::vector<bool>{true}) << "the propagation lock was held across " << w.what;
    }
}

// ---- Names -------------------------------------------------------------------------------------------

TEST(ExportNameTest, CleaningDeletesFileNameCharactersAndRefusesDotNames) {
    // The dot check comes after the deletion: "/../" loses its slashes, becomes ".." and is
    // refused, which gives an empty name. "..\\..\\x" turns into "....x", which is not a dot name
    // and stays. Blanks and single dots inside a name are kept.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"My:Synth?", "MySynth"},
        {"a/b\\c*d\"e<f>g|h", "abcdefgh"},
        {"..\\..\\x", "....x"},
        {"..", ""},
        {".", ""},
        {"/../", ""},
        {"", ""},
        {"?*", ""},
        {"My Synth 2.0", "My Synth 2.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanExportName(c.in), c.out) << c.in;
}

// ---- The command -------------------------------------------------------------------------------------

int CountPayloadEntries(const std::string& path) {
    // Gives -1 when the file can't be opened or its table isn't valid, so neither can be taken for
    // a count.
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::typeBinary))
        return -1;
    // ReadPayloadTable gets a bare pointer and no length, so the buffer must have room for the
    // largest table, kPayloadMaxEntries.
    std::vector<CPayloadEntry> entries(kPayloadMaxEntries);
    int count = 0;
    return ReadPayloadTable(file, entries.data(), count) == PAYLOAD_OK ? count : -1;
}

// Compared a block at a time: the player is a hundred megabytes and more in a sanitizer build.
bool StartsWithFile(const std::string& path, const std::string& prefixPath) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec), prefixSize = fs::file_size(prefixPath, ec);
    // The file must be longer than the prefix, not just equal to it, because a payload has to
    // follow the player. An empty prefix is refused, since it would match every file.
    if (ec || prefixSize == 0 || size <= prefixSize)
        return false;
    std::ifstream a(path, std::ios::binary), b(prefixPath, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    for (std::uintmax_t left = prefixSize; left > 0;) {
        // Reads up to 1 MiB at a time with a shorter last block: a prefix of 2.5 MiB takes two
        // full blocks and one of half a MiB.
        const auto n = std::streamsize(std::min<std::uintmax_t>(left, y.size()));
        if (!a.read(x.data(), n) || !b.read(y.data(), n) || std::memcmp(x.data(), y.data(), size_t(n)) != 0)
            return false;
        left -= std::uintmax_t(n);
    }
    return true;
}

// In a process group of its own, so that whatever the program forks is stopped with it.
pid_t Start(const std::string& program) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The group number set on the next line counts only with this flag. Group 0 makes the child
    // the leader of a new group whose number is its own pid, which is why callers can stop it with
    // kill(-pid).
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns an error number instead of setting errno, and pid has a meaning only
    // when that number is 0. The program is given by its path; PATH is not searched.
    return rc == 0 ? pid : -1;
}

TEST_F(ExportTest, HeadlessExportGivesAPlayerThatLoadsTheModule) {
    // The caption has characters that a file name may not have. They are dropped for the file,
    // MySynth, while the remembered name and the title in the payload keep the full "My:Synth?".
    CInstCustom* m = MakeModule("My:Synth?");
    for (bool compression : {true, false}) {
        GetAppOptions()->m_fileCompression = compression;
        // The second round writes over the first one's file, so the overwrite question has to be
        // off.
        GetAppOptions()->m_warnOverwrites = false;
        m_launched.clear();
        ExportStandaloneExe(m);
        const std::string out = Output("MySynth");
        EXPECT_EQ(m_messages.Count(), 0) << (m_messages.Count() ? m_messages.Texts()[0].str() : "");
        ASSERT_TRUE(fs::is_regular_file(out));
        EXPECT_EQ(m_launched, std::vector<std::string>{out});
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        EXPECT_TRUE(StartsWithFile(out, PLAYER_PATH)) << "a copy of the player, payload appended";
        EXPECT_EQ(CountPayloadEntries(out), 1);
        EXPECT_EQ(GetAppOptions()->m_lastExeName, "My:Synth?");
        EXPECT_FALSE(GetAppOptions()->m_iconPath.IsEmpty()) << "the default icon is put in";

        // The player's own reading of the payload.
        ReadPayloadHeaderFrom(out.c_str());
        int w = 0, h = 0;
        // This call and LoadFromPayload take no path; they work on the payload that
        // ReadPayloadHeaderFrom has just read, so that call must come first.
        GetPayloadWindowSize(&w, &h);
        EXPECT_EQ(w, int(m->GetPanelAreaWidth() * m_root->GetZoom()));
        CEXEDoc doc;
        doc.LoadFromPayload();
        ASSERT_NE(doc.m_pTopModule, nullptr);
        EXPECT_EQ(doc.m_title, "My:Synth?");
        EXPECT_EQ(doc.m_pTopModule->GetContents()->GetInstCount(), m->GetContents()->GetInstCount());
        EXPECT_EQ(doc.m_moduleCount, 1);
        // The keys count as held in these rounds, so the header is a debug one and loading it puts
        // up a message box. Without the clear it would be counted in the next round.
        m_messages.Clear();
    }

    // An exported program as the template: its payload is cut off, the new one is the only one.
    SetPlayerTemplatePath(Output("MySynth").c_str());
    m->m_caption = "Second";
    // Forgets the last exported module, so the new caption is proposed. Otherwise the name of the
    // earlier export of this same module would be used again and no file called Second would
    // appear.
    m_synth.m_pExportModule = nullptr;
    ExportStandaloneExe(m);
    EXPECT_EQ(CountPayloadEntries(Output("Second")), 1);

    // Back to the bare player, because the last template was a program exported earlier in this
    // test.
    SetPlayerTemplatePath(PLAYER_PATH);
    m->m_caption = "MySynth";
    m_synth.m_pExportModule = nullptr;
    m_messages.Clear();
    ExportAsAUser(m);
    EXPECT_EQ(m_messages.Count(), 0) << (m_messages.Count() ? m_messages.Texts()[0].str() : "");
    ReadPayloadHeaderFrom(Output("MySynth").c_str());
    {
        CEXEDoc doc;
        doc.LoadFromPayload();
        EXPECT_NE(doc.m_pTopModule, nullptr);
        EXPECT_EQ(m_messages.Count(), 0) << "no debug-mode box: " << m_messages.Count();
    }

    // The exported program starts offscreen and keeps running its module until it is stopped.
    const std::string out = Output("MySynth");
    const pid_t pid = Start(out);
    // Must stand before the Stopper is made: with a pid of -1 its kill(-pid) would address process
    // 1, and its waitpid would wait for some other child.
    ASSERT_GT(pid, 0);
    // Stopped however the checks below end.
    struct Stopper {
        pid_t pid;
        ~Stopper() {
            int st = 0;
            // The negative number signals the whole process group, including what the program may
            // have forked. The waitpid after it collects the child, so no zombie stays behind.
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
    } stopper{pid};
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    int status = 0;
    // With WNOHANG, 0 means the child still runs; its pid would mean that it ended within the 2.5
    // seconds.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    EXPECT_EQ(ended, 0) << "the program ended early, status " << status;

    // While it runs it cannot be replaced.
    m->m_caption = "MySynth";
    // The same name must be proposed again for this export to aim at the file that is running.
    m_synth.m_pExportModule = nullptr;
    m_launched.clear();
    ExportStandaloneExe(m);
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0], "The application can't overwrite the MySynth exe file because\nit is "
                                     "currently running.\n\nPlease close it and try exporting again");
    EXPECT_TRUE(m_launched.empty());
}

// A Ticker 25 asks an Exe Quit to end the exported program, directly or through event code: the
// program ends by itself. A program that runs on past the bound fails the test and is stopped.
TEST_F(ExportTest, ExportedProgramQuitsThroughEventCode) {
    GetAppOptions()->m_warnOverwrites = false;
    const struct {
        const char* name;
        const char* events; // null: the ticker is linked to the quit directly
    } cases[] = {{"TickQuit", nullptr},
                 {"TickEventsQuit", "floatin a; floatout q;\r\na.trigger() { q.trigger(); }"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto* m = static_cast<CInstCustom*>(Add(m_synth, m_root, kModuleType, 10, 10));
        m->m_caption = k.name;
        CInst* tick = Add(m_synth, m, kTicker25, 2, 2);
        CInst* quit = Add(m_synth, m, kExeQuit, 30, 2);
        CInst* from = tick;
        if (k.events) {
            auto* code = static_cast<CInstCodeEdit*>(Add(m_synth, m, kEventCode, 10, 2));
            // The source defines the component's connectors, so it is set before anything is
            // linked. The two asserts keep Link from asking for a connector that isn't there.
            code->SetSource(k.events);
            ASSERT_EQ(code->GetInputCount(), 1);
            ASSERT_EQ(code->GetOutputCount(), 2);
            Link(m, tick, 0, code, 0);
            from = code;
        }
        // The code component has two outputs although the source declares only q, and q is the one
        // at index 1. Without event code the ticker's own output 0 goes straight to the quit.
        Link(m, from, k.events ? 1 : 0, quit, 0);
        m_messages.Clear();
        ExportAsAUser(m);
        ASSERT_EQ(m_messages.Count(), 0) << m_messages.Texts()[0].str();

        const pid_t pid = Start(Output(k.name));
        ASSERT_GT(pid, 0);
        struct Stopper {
            pid_t pid;
            ~Stopper() {
                // The pid is set to 0 once the child has been collected. kill(-0) would signal the
                // test's own process group, so the destructor must do nothing then.
                if (pid <= 0)
                    return;
                int st = 0;
                kill(-pid, SIGKILL);
                waitpid(pid, &st, 0);
            }
        } stopper{pid};
        int status = 0;
        pid_t ended = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Looks every 50 ms for up to 60 seconds. The loop ends with the pid when the child has
        // ended, with -1 on an error and with 0 when time runs out, and the assert below accepts
        // only the pid.
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(ended, pid) << "the exported program still runs after 60 s";
        // The child has been collected and its number may be given to another process, so the
        // Stopper must no longer use it.
        stopper.pid = 0;
        // A program stopped by a signal fails here too, since WIFEXITED is true only for a normal
        // exit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // Takes the module out of the root, so the next case starts without it.
        m_root->GetContents()->DeleteInst(m);
    }
}

TEST_F(ExportTest, PackerRunsOnTheTemplateCopyWithAnArgumentListOrIsSkippedWithANotice) {
    CInstCustom* m = MakeModule("Packed");
    GetAppOptions()->m_warnOverwrites = false;
    // With the keys held the packer step is skipped, so this test answers that they are up.
    SetExportKeyQuery([] { return false; });
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string bin = testenv::MakeTempSubdir("packer-bin");

    // No packer on the path: one notice, the program is written all the same.
    setenv("PATH", bin.c_str(), 1);
    ExportStandaloneExe(m);
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0], "The executable packer upx is not installed: the application is written "
                                     "without compression.");
    EXPECT_EQ(CountPayloadEntries(Output("Packed")), 1);
    // A missing packer does not stop the command: the file is written and launched.
    EXPECT_EQ(m_launched.size(), 1u);

    // A stand-in packer records what it was given; a name with blanks stays one argument.
    const std::string record = bin + "/args";
    {
        std::ofstream upx(bin + "/upx");
        // Writes each argument in brackets on a line of its own, so an argument split at a blank
        // would show up as two lines. echo is built into the shell, so the script needs nothing
        // else from the replaced PATH.
        upx << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << record << "'\n";
    }
    fs::permissions(bin + "/upx", fs::perms::owner_all);
    ExportStandaloneExe(m);
    setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(record);
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    // The packer is handed a copy of the template in the user data folder, not the finished
    // program. The payload is read from the end of the file, so it has to be appended after
    // packing.
    const std::string workCopy = paths::Join(GetUserDataFolder(), "exesrc.dll").str();
    EXPECT_EQ(args, "[-q]\n[" + workCopy + "]\n");
    EXPECT_FALSE(fs::exists(workCopy)) << "the work copy is gone after the export";
    EXPECT_EQ(CountPayloadEntries(Output("Packed")), 1);
    // The messages were not cleared between the two exports, so this is still the one notice from
    // the first.
    EXPECT_EQ(m_messages.Count(), 1);
}

TEST_F(ExportTest, ProposedNameIsTheLastExportNameOfTheSameModule) {
    CInstCustom* m = MakeModule("Caption");
    // Sets by hand what an earlier export would have left behind, so no file needs to be written
    // first.
    m_synth.m_pExportModule = m;
    m_synth.m_exportName = "Earlier";
    CString proposed;
    SetExportDialogRunner([&](CEXEDlg& d) {
        proposed = d.m_exeName;
        return false; // cancel: nothing is written
    });
    ExportStandaloneExe(m);
    EXPECT_EQ(proposed, "Earlier");
    // The test leaves m_exportName alone; once the module no longer matches, the caption is
    // proposed instead.
    m_synth.m_pExportModule = nullptr;
    ExportStandaloneExe(m);
    EXPECT_EQ(proposed, "Caption");
    EXPECT_FALSE(fs::exists(Output("Caption")));
    EXPECT_TRUE(m_launched.empty());
}

// The reader installed by the test captures nothing and copies this object, so the test can change
// the proposals between two exports without installing a new reader.
VstPluginInfo g_exeInfo;

// A VST Plugin Info component in the module proposes the dialog's texts and the code choice;
// empty texts leave the proposals alone, and the folder reaches the option only through OK.
TEST_F(ExportTest, PluginInfoComponentProposesTheDialogValues) {
    const VstPluginInfoReader real = SetVstPluginInfoReader([](CInst*, VstPluginInfo& info) {
        info = g_exeInfo;
        return true;
    });
    ASSERT_NE(real, nullptr) << "the player installs the component's reader";
    CInstCustom* m = MakeModule("Caption");
    Add(m_synth, m, 427, 30, 2);
    const std::string infoFolder = m_dir + "/from-info";
    fs::create_directories(infoFolder);
    // Starts as true, so that the plug-in info can be seen to turn it off later in the test.
    GetAppOptions()->m_saveSseWithPlugin = true;

    CEXEDlg seen;
    SetExportDialogRunner([&](CEXEDlg& d) {
        seen = d;
        return false;
    });
    // The reader still reports success here but with empty texts, so caption, folder option and
    // code option must come through as they are.
    g_exeInfo = VstPluginInfo{};
    ExportStandaloneExe(m);
    EXPECT_EQ(seen.m_exeName, "Caption");
    EXPECT_EQ(seen.m_folder, GetAppOptions()->m_exeFolder);
    EXPECT_EQ(seen.m_bSaveCode, 1);

    g_exeInfo.name = "From Info";
    g_exeInfo.vendor = "Vendor";
    g_exeInfo.version = "7";
    g_exeInfo.folder = infoFolder.c_str();
    // With sseLinked set, sse decides the proposal for saving the code: 0 turns the option's true
    // into an unticked box. OK then stores that in the option, as the last check reads it.
    g_exeInfo.sseLinked = true;
    g_exeInfo.sse = 0;
    SetExportDialogRunner([&](CEXEDlg& d) {
        seen = d;
        return true;
    });
    // This runner answers OK, so the export really takes place, into the folder from the plug-in
    // info and not the one from SetUp.
    ExportStandaloneExe(m);
    EXPECT_EQ(seen.m_exeName, "From Info");
    EXPECT_EQ(seen.m_vendor, "Vendor");
    EXPECT_EQ(seen.m_version, "7");
    EXPECT_EQ(seen.m_bSaveCode, 0);
    EXPECT_TRUE(fs::exists(infoFolder + "/From Info")) << "OK stored the folder";
    EXPECT_FALSE(GetAppOptions()->m_saveSseWithPlugin);
    // TearDown does not know this hook, so the real reader goes back here.
    SetVstPluginInfoReader(real);
}

TEST_F(ExportTest, OverwriteQuestionAndCancelledProgressWriteNothing) {
    CInstCustom* m = MakeModule("Over");
    GetAppOptions()->m_warnOverwrites = false;
    ExportStandaloneExe(m);
    ASSERT_TRUE(fs::exists(Output("Over")));
    // Compared at the end to show that neither the refused overwrite nor the cancelled export
    // touched the file.
    const auto stamp = fs::last_write_time(Output("Over"));
    m_launched.clear();

    GetAppOptions()->m_warnOverwrites = true;
    // Ticks "don't ask" and refuses in one go. The export stops, yet the option is switched off.
    SetOverwriteDialogRunner([](COverwriteFileDlg& d) {
        d.m_dontAsk = 1;
        return false;
    });
    ExportStandaloneExe(m);
    EXPECT_FALSE(GetAppOptions()->m_warnOverwrites) << "the box is taken whichever button";
    EXPECT_TRUE(m_launched.empty());

    // The refused question has turned the overwrite warning off, so this export gets past that
    // point and reaches the progress step, where it is cancelled.
    SetExportProgressHook([](CProgressDlg& p) { p.OnCancel(); });
    ExportStandaloneExe(m);
    EXPECT_TRUE(m_launched.empty());
    EXPECT_EQ(fs::last_write_time(Output("Over")), stamp);
    EXPECT_EQ(m_messages.Count(), 0);
}

// The progress dialog is a window while the payload is written: its status text, a bar over the
// progress record's range, and a Cancel that closes it and writes nothing.
TEST_F(ExportTest, TheProgressWindowShowsTheExportAndItsCancelWritesNothing) {
    CInstCustom* m = MakeModule("Progress");
    GetAppOptions()->m_warnOverwrites = false;
    bool seen = false;
    SetExportProgressHook([&](CProgressDlg& p) {
        // The checks below run inside the hook, so a hook that is never called would skip them
        // unnoticed. This flag is tested after the export to rule that out.
        seen = true;
        CProgressWindow* w = p.Window();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->m_dialog->isVisible());
        EXPECT_FALSE(w->m_dialog->isModal());
        EXPECT_EQ(w->m_status->text(), QString("Creating standalone application..."));
        // The bar's maximum is the larger end of the range, so the check does not depend on which
        // of the two fields holds it.
        EXPECT_EQ(w->m_bar->maximum(), std::max(p.m_low, p.m_high));
        EXPECT_EQ(w->m_bar->value(), p.m_pos);
        // The click takes effect at once: the window is hidden before the export goes on, and no
        // file is left afterwards.
        w->m_cancel->click();
        EXPECT_FALSE(w->m_dialog->isVisible());
    });
    ExportStandaloneExe(m);
    SetExportProgressHook(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(fs::exists(Output("Progress")));
    EXPECT_TRUE(m_launched.empty());
    EXPECT_EQ(m_messages.Count(), 0);
}

// The progress window opens over the active window, which the events run during the export may
// destroy, and its children with it: the progress goes on without a window, and ends without
// deleting it a second time.
TEST_F(ExportTest, TheProgressWindowOutlivesTheWindowItOpenedOver) {
    auto* active = new QWidget;
    active->show();
    QApplication::setActiveWindow(active);
    // The progress window takes the active window as its parent, so without this the rest of the
    // test would have nothing to show.
    ASSERT_EQ(QApplication::activeWindow(), active);
    {
        CProgressDlg progress(nullptr, "Creating standalone application...");
        progress.SetRange(0, 10);
        progress.Show();
        CProgressWindow* w = progress.Window();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->m_dialog->parentWidget(), active);
        // Qt deletes child widgets with their parent, so the progress dialog and its bar go as
        // well. The CProgressWindow object itself is still there, and its guarded pointers turn
        // null.
        delete active;
        EXPECT_TRUE(w->m_dialog.isNull());
        EXPECT_TRUE(w->m_bar.isNull());
        // Range and position are still kept in the progress record; just the display is gone.
        progress.SetRange(0, 20);
        progress.SetPos(5);
        EXPECT_EQ(progress.m_pos, 5);
    }
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

TEST_F(ExportTest, FailuresGiveTheirMessageAndLaunchNothing) {
    CInstCustom* m = MakeModule("Fails");
    const std::string blocker = m_dir + "/a-file";
    // A folder below a regular file cannot be created, not even by root, which makes the
    // unwritable-folder case independent of who runs the test.
    std::ofstream(blocker) << "x";
    // One case puts a folder with something in it under this name, so the template can't be copied
    // there.
    const CString workCopy = paths::Join(GetUserDataFolder(), "exesrc.dll");
    // Each case breaks one thing and mends it again. undo runs before the checks, so a failed
    // check does not leave the breakage behind.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char* messageStart;
    };
    // In the last case "..//" loses its slashes and becomes "..", which the cleaning refuses. The
    // message quotes the caption as it was typed, and the remembered module is reset so that this
    // caption is the one proposed.
    const Case cases[] = {
        {"missing template", [] { SetPlayerTemplatePath("/nonexistent/player"); },
         [] { SetPlayerTemplatePath(PLAYER_PATH); }, "The player program \"/nonexistent/player\" could not"},
        {"unwritable folder", [&] { GetAppOptions()->m_exeFolder = (blocker + "/sub").c_str(); },
         [&] { GetAppOptions()->m_exeFolder = (m_dir + "/out/sub").c_str(); },
         "The application can't be written because the folder"},
        {"failed copy", [&] { fs::create_directories(workCopy.str() + "/x"); },
         [&] { fs::remove_all(workCopy.str()); }, "The player program could not be copied to"},
        {"name left empty", [&] { m->m_caption = "..//", m_synth.m_pExportModule = nullptr; },
         [&] { m->m_caption = "Fails"; }, "\"..//\" can't be used as the name of an application."},
    };
    for (const Case& c : cases) {
        m_messages.Clear();
        m_launched.clear();
        c.arrange();
        ExportStandaloneExe(m);
        c.undo();
        ASSERT_EQ(m_messages.Count(), 1) << c.what;
        // Find returning 0 means the message begins with the text. The rest may hold paths and
        // system wording, so it is not compared.
        EXPECT_EQ(m_messages.Texts()[0].Find(c.messageStart), 0)
            << c.what << ": " << m_messages.Texts()[0].str();
        EXPECT_TRUE(m_launched.empty()) << c.what;
        EXPECT_FALSE(fs::exists(Output("Fails"))) << c.what;
    }
}

// ---- Writing over an old program ------------------------------------------------------------------

// A small template so that the free space can be stepped a page at a time through the whole write.
std::string SmallTemplate(const std::string& dir) {
    const std::string path = dir + "/small-player";
    // The content is a filler pattern without runs of equal bytes, not a program. That is enough
    // because the fixture's launcher records the path and never runs the file.
    std::vector<unsigned char> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + 5);
    EXPECT_TRUE(testenv::WriteBytes(path, bytes));
    return path;
}

TEST_F(ExportTest, ExportOntoAFullDiskKeepsTheOldProgramAndSaysWhy) {
    CInstCustom* m = MakeModule("Prog");
    GetAppOptions()->m_warnOverwrites = false;
    const std::string templ = SmallTemplate(m_dir);
    SetPlayerTemplatePath(templ.c_str());
    // The size of the new program, from an export with room enough.
    ExportStandaloneExe(m);
    ASSERT_EQ(m_messages.Count(), 0);
    // Rounded up to whole pages: with pages of 4096 bytes, 40001 bytes give (40001 + 4095) / 4096
    // = 10. A tmpfs hands out space by the page, so this is what the new file takes.
    const size_t newPages = (fs::file_size(Output("Prog")) + testenv::kPage - 1) / testenv::kPage;
    // Fills exactly three pages, so the free space on each disk is the value of room.
    const std::vector<unsigned char> old(3 * testenv::kPage, 0x42);
    int failed = 0;
    for (size_t room = 0; room <= newPages; ++room) {
        SCOPED_TRACE("pages free: " + std::to_string(room));
        // A new disk for each step. The old program must survive a failed write, so the new one
        // needs its full size beside it and the export succeeds only once room reaches newPages.
        testenv::ScratchMount disk((3 + room) * testenv::kPage);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string out = disk / "Prog";
        ASSERT_TRUE(testenv::WriteBytes(out, old));
        GetAppOptions()->m_exeFolder = disk.Path().c_str();
        m_messages.Clear();
        m_launched.clear();
        // Without this the name from the previous round would be taken over instead of the
        // caption.
        m_synth.m_pExportModule = nullptr;
        ExportStandaloneExe(m);
        if (room >= newPages) {
            EXPECT_EQ(m_messages.Count(), 0) << (m_messages.Count() ? m_messages.Texts()[0].str() : "");
            EXPECT_TRUE(StartsWithFile(out, templ));
            EXPECT_EQ(CountPayloadEntries(out), 1);
            EXPECT_EQ(m_launched, std::vector<std::string>{out});
        } else {
            ++failed;
            // The old file must be there byte for byte, not cut short or partly written.
            EXPECT_EQ(testenv::ReadBytes(out), old);
            EXPECT_TRUE(m_launched.empty());
            ASSERT_EQ(m_messages.Count(), 1);
            const CString text = m_messages.Texts()[0];
            EXPECT_EQ(text.Find(("The application could not be written to " + out).c_str()), 0) << text.str();
            EXPECT_NE(text.Find("No space left on device"), -1) << text.str();
        }
        // No helper file may stay beside the program, whether the export succeeded or failed.
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"Prog"}), std::vector<std::string>{});
    }
    // room runs from 0 to newPages inclusive, so each step but the last must have failed. With ten
    // pages that is ten failures and one success.
    EXPECT_EQ(failed, int(newPages));
}

// Root may write any file, so the program is made immutable, or its disk read-only.
TEST_F(ExportTest, ExportOverAReadOnlyProgramSaysSoAndKeepsIt) {
    CInstCustom* m = MakeModule("Prog");
    GetAppOptions()->m_warnOverwrites = false;
    SetPlayerTemplatePath(SmallTemplate(m_dir).c_str());
    testenv::ScratchMount disk(64 * testenv::kPage);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    GetAppOptions()->m_exeFolder = disk.Path().c_str();
    const std::string out = disk / "Prog";
    const std::vector<unsigned char> old(5000, 0x17);
    ASSERT_TRUE(testenv::WriteBytes(out, old));
    // The order matters: the second case first lifts the immutable flag that the first one set and
    // then makes the whole disk read-only, so its failure comes from the disk alone.
    const struct Case {
        const char* what;
        std::function<bool()> arrange;
        const char* messageStart;
        const char* reason;
    } cases[] = {
        {"immutable program", [&] { return testenv::SetImmutable(out, true); },
         "The application could not be written to ", "Operation not permitted"},
        {"read-only disk", [&] { return testenv::SetImmutable(out, false) && disk.MakeReadOnly(); },
         "The application can't be written because the folder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // If the file or disk can't be put into the wanted state, the export would simply succeed,
        // so the test stops here.
        ASSERT_TRUE(c.arrange());
        m_messages.Clear();
        m_launched.clear();
        m_synth.m_pExportModule = nullptr;
        ExportStandaloneExe(m);
        ASSERT_EQ(m_messages.Count(), 1);
        const CString text = m_messages.Texts()[0];
        EXPECT_EQ(text.Find(c.messageStart), 0) << text.str();
        EXPECT_NE(text.Find(disk.Path().c_str()), -1) << text.str();
        EXPECT_NE(text.Find(c.reason), -1) << text.str();
        EXPECT_EQ(testenv::ReadBytes(out), old);
        EXPECT_TRUE(m_launched.empty());
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"Prog"}), std::vector<std::string>{});
    }
}

// ---- Optional libraries --------------------------------------------------------------------------------

class CDeviceProbe : public CInst {
public:
    // Answers the two questions with values the test chooses, so one component can count as an
    // image device, a board, both or neither, with no real device class involved.
    CDeviceProbe(CSynth* s, CInstCustom* m, bool image, bool board)
        : CInst(s, m, nullptr, 2, 2), m_image(image), m_board(board) {}
    const char* GetRuntimeClassName() const override { return "CDeviceProbe"; }
    bool IsImageDevice() override { return m_image; }
    bool IsHardwareBoard() override { return m_board; }
    bool m_image, m_board;
};

TEST_F(ExportTest, NoticesShowOncePerKindInWalkOrder) {
    std::vector<std::string> shown;
    SetNoticeRunner([&](CNoticeDlg& d) {
        // Anything other than the OpenCV dialog is noted as the Phidget one; the test expects just
        // these two kinds.
        shown.push_back(dynamic_cast<COpenCVDLLDlg*>(&d) ? "opencv" : "phidget");
        return true;
    });
    auto* outer = static_cast<CInstCustom*>(Add(m_synth, m_root, kModuleType, 10, 10));
    auto* inner = static_cast<CInstCustom*>(Add(m_synth, outer, kModuleType, 10, 10));
    auto add = [&](CInstCustom* into, bool image, bool board) {
        into->GetContents()->AddInst(new CDeviceProbe(&m_synth, into, image, board));
    };
    // A component of both kinds gives the OpenCV notice first. The result is false only in the
    // case where no component needs a library; with both notices hidden it is true, although
    // nothing is shown.
    const struct {
        const char* what;
        std::function<void()> build;
        BYTE hideOpenCv, hidePhidget;
        std::vector<std::string> want;
        bool result;
    } cases[] = {
        {"two image components",
         [&] { add(outer, true, false), add(inner, true, false); },
         0,
         0,
         {"opencv"},
         true},
        {"both kinds in one component", [&] { add(inner, true, true); }, 0, 0, {"opencv", "phidget"}, true},
        {"board hidden", [&] { add(inner, true, true); }, 0, 1, {"opencv"}, true},
        {"both hidden: no walk", [&] { add(inner, true, true); }, 1, 1, {}, true},
        {"nothing to tell", [&] { add(inner, false, false); }, 0, 0, {}, false},
    };
    for (const auto& c : cases) {
        while (inner->GetContents()->GetInstCount())
            inner->GetContents()->DeleteInst(inner->GetContents()->GetInst(0));
        // The inner module was added first and sits at index 0, so it is kept and only the probes
        // after it are removed.
        while (outer->GetContents()->GetInstCount() > 1)
            outer->GetContents()->DeleteInst(outer->GetContents()->GetInst(1));
        c.build();
        g_hideOpenCvNotice = c.hideOpenCv;
        g_hidePhidgetNotice = c.hidePhidget;
        shown.clear();
        EXPECT_EQ(ShowOptionalDllNotices(outer), c.result) << c.what;
        EXPECT_EQ(shown, c.want) << c.what;
    }
    // A ticked box hides that notice for the rest of the run.
    g_hideOpenCvNotice = g_hidePhidgetNotice = 0;
    SetNoticeRunner([](CNoticeDlg& d) {
        d.m_dontShow = 1;
        return true;
    });
    add(inner, true, true);
    ShowOptionalDllNotices(outer);
    EXPECT_EQ(g_hideOpenCvNotice, 1);
    EXPECT_EQ(g_hidePhidgetNotice, 1);
    // The flags and the notice runner are process-wide and TearDown does not touch them, so they
    // are put back here for later tests.
    g_hideOpenCvNotice = g_hidePhidgetNotice = 0;
    SetNoticeRunner(nullptr);
}

TEST(OptionalLibraryTest, MissingPhidgetsLibraryIsToldOnceAndFoundWhenPresent) {
    CScopedMessageRecorder messages;
    const CString before = g_phidgetLibraryName;
    g_toldPhidgetDll = 0;
    g_phidgetLibraryName = "/nonexistent/libphidget21.so.0";
    // The first argument allows the message and the second limits it to one showing: two calls
    // with (true, true) give one message, (false, false) adds none, and (true, false) brings the
    // count to 2.
    EXPECT_FALSE(CheckPhidgetDll(true, true));
    EXPECT_FALSE(CheckPhidgetDll(true, true));
    EXPECT_FALSE(CheckPhidgetDll(false, false));
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Texts()[0],
              "To interface to the Phidgets boards you need phidgets21.dll installed on your system");
    EXPECT_FALSE(CheckPhidgetDll(true, false)) << "not once-only: told again";
    EXPECT_EQ(messages.Count(), 2);
    EXPECT_EQ(g_toldPhidgetDll, 1);

    g_phidgetLibraryName = FAKE_PHIDGET_PATH; // installed while the program runs
    // The earlier failures are not remembered: the library is looked for again under the new name,
    // so installing it needs no restart.
    EXPECT_TRUE(CheckPhidgetDll(true, true));
    EXPECT_NE(GetPhidgetLibrary(), nullptr);
    EXPECT_EQ(messages.Count(), 2);
    EXPECT_TRUE(CheckOpenCvDlls(true, true));
    // This test has no fixture, so it puts the library name and the told flag back itself.
    g_phidgetLibraryName = before;
    g_toldPhidgetDll = 0;
}

} // namespace
