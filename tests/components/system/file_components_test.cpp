// Text Load and Save against a data folder, Shell Execute with a program that records its
// arguments, Find Files in a folder the test fills, and File Dialog through its chooser seam.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "components/system/file_components.h"
#include "components/system/system_components.h"
#include "components/system/thread_components.h"
#include "components/value/value_test_kit.h"
#include "engine/engine_env.h"
#include "engine/runtime_view.h"
#include "platform/base/message_sink.h"
#include "platform/base/process.h"
#include "platform/base/propagation.h"
#include "support/scratch_mount.h"
#include "support/sync_drain.h"
#include "support/worker_waves.h"

namespace valuetest {
namespace {

constexpr int kTextLoad = 288, kTextSave = 287, kShellExecute = 286, kFindFiles = 271, kFileDialog = 103;

CString g_dataFolder;

class CQuietView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override { ++redraws; }
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
    int redraws = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Polls for at most 20 s.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FileComponentsTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterSystemComponents();
        char pattern[] = "/tmp/fg_files_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_data = m_root + "/data";
        mkdir(m_data.c_str(), 0755);
        mkdir((m_data + "/sub").c_str(), 0755);
        g_dataFolder = CString(m_data);
        m_savedHooks = GetEngineAppHooks();
        CEngineAppHooks hooks;
        hooks.modulesFolder = [] { return g_dataFolder; };
        SetEngineAppHooks(hooks);
    }
    void TearDown() override {
        CInstFileDialog::SetChooser(nullptr);
        CInstFileDialog::SetActionRecorder(nullptr);
        m_synth->m_pView = nullptr;
        SetEngineAppHooks(m_savedHooks);
        process::Run({"/bin/rm", "-rf", m_root}, true);
        ValueTest::TearDown();
    }

    // Every output of c watched by a probe that writes "<out>" into m_log.
    void Watch(CInst* c, const std::vector<int>& types) {
        for (int out = 0; out < c->GetOutputCount(); ++out) {
            CPushProbe* p = AddProbe({types[size_t(out)]});
            Link(c, out, p, 0);
            p->m_onPush = [this, out](int id, int) {
                m_log.push_back(out);
                m_ids.push_back(id);
            };
        }
    }
    CValueSource* Text(CInst* c, int in, const CString& text) {
        CValueSource* s = AddSource({ctString});
        s->m_text = text;
        Link(s, 0, c, in);
        return s;
    }

    std::string m_root, m_data;
    std::vector<int> m_log, m_ids;
    CEngineAppHooks m_savedHooks;
};

// ---- Text Load and Save -------------------------------------------------------------------

TEST_F(FileComponentsTest, TextLoadResolvesPathsAgainstTheDataFolder) {
    WriteFile(m_data + "/a.txt", "bare");
    WriteFile(m_data + "/sub/b.txt", "sub");
    WriteFile(m_root + "/up.txt", "up");
    WriteFile(m_root + "/abs.txt", "absolute");
    struct Case {
        std::string path;
        const char* text;
    };
    for (const Case& k : {Case{"a.txt", "bare"}, Case{"sub\\b.txt", "sub"}, Case{"sub/b.txt", "sub"},
                          Case{".\\sub\\..\\a.txt", "bare"}, Case{"..\\up.txt", "up"},
                          Case{m_root + "/abs.txt", "absolute"}}) {
        auto* load = Add<CInstTextLoad>(kTextLoad);
        Text(load, 0, CString(k.path));
        Watch(load, {ctString, ctTrigger});
        m_log.clear();
        load->L2R_TriggerId(NextId(), 1);
        EXPECT_EQ(load->m_text, CString(k.text)) << k.path;
        EXPECT_EQ(m_log, (std::vector<int>{0, 1})) << k.path;
    }
}

TEST_F(FileComponentsTest, TextLoadWithoutAFileOrDataFolderKeepsItsTextAndSendsNothing) {
    auto* load = Add<CInstTextLoad>(kTextLoad);
    CValueSource* path = Text(load, 0, "missing.txt");
    Watch(load, {ctString, ctTrigger});
    load->m_text = "before";
    load->L2R_TriggerId(NextId(), 1);
    path->m_text = CString(m_data + "/sub"); // a folder
    load->L2R_TriggerId(NextId(), 1);
    WriteFile(m_data + "/a.txt", "x");
    path->m_text = "a.txt";
    g_dataFolder.Empty(); // a bare name has nowhere to go
    load->L2R_TriggerId(NextId(), 1);
    load->L2R_TriggerId(NextId(), 0); // the path input does not load
    EXPECT_EQ(load->m_text, CString("before"));
    EXPECT_TRUE(m_log.empty());
}

TEST_F(FileComponentsTest, TextLoadEndsLinesAtLfOrCrLfOnly) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    for (const Case& k :
         {Case{"a\nb\n", "a\r\nb"}, Case{"a\r\nb\r\n", "a\r\nb"}, Case{"a\r\nb", "a\r\nb"},
          Case{"a\rb\r", "a\rb\r"}, Case{"", ""}, Case{"\n", ""}, Case{"a\n\nb", "a\r\n\r\nb"},
          Case{"x\r\n\r\n", "x\r\n"}, Case{std::string("\xE9\0z\n", 4), std::string("\xE9\0z", 3)}}) {
        WriteFile(m_data + "/lines.txt", k.bytes);
        auto* load = Add<CInstTextLoad>(kTextLoad);
        Text(load, 0, "lines.txt");
        load->L2R_TriggerId(NextId(), 1);
        const CString text = load->R2L_GetString(NextId(), 0, 0);
        EXPECT_EQ(std::string(text.GetString(), size_t(text.GetLength())), k.text);
    }
}

TEST_F(FileComponentsTest, TextSaveWritesTheBytesExactly) {
    struct Case {
        std::string text;
        std::string path;
        std::string file;
    };
    for (const Case& k : {Case{"", "empty.txt", m_data + "/empty.txt"},
                          Case{"a\nb\r\n\x01\xFF", "sub\\bytes.txt", m_data + "/sub/bytes.txt"},
                          Case{"abs", m_root + "/abs.txt", m_root + "/abs.txt"}}) {
        WriteFile(k.file, "old contents to be cut");
        auto* save = Add<CInstTextSave>(kTextSave);
        Text(save, 0, CString(k.text));
        Text(save, 1, CString(k.path));
        Watch(save, {ctTrigger});
        m_log.clear();
        save->L2R_TriggerId(NextId(), 0);
        save->L2R_TriggerId(NextId(), 1);
        EXPECT_TRUE(m_log.empty());
        save->L2R_TriggerId(NextId(), 2);
        EXPECT_EQ(ReadFile(k.file), k.text) << k.path;
        EXPECT_EQ(m_log, (std::vector<int>{0})) << k.path;
    }
    auto* save = Add<CInstTextSave>(kTextSave);
    Text(save, 0, "x");
    Text(save, 1, "no\\such\\folder\\f.txt");
    Watch(save, {ctTrigger});
    m_log.clear();
    save->L2R_TriggerId(NextId(), 2);
    EXPECT_TRUE(m_log.empty()) << "a file that cannot be created sends nothing";
}

// A save that cannot be done whole sends nothing and leaves the old file byte for byte.
TEST_F(FileComponentsTest, TextSaveThatFailsKeepsTheOldFileAndSendsNothing) {
    const std::string old(3000, 'o');
    const std::string text(6000, 'n');
    struct Case {
        const char* what;
        size_t pages; // of the disk; the old file takes one
        int arrange;  // 0 nothing, 1 immutable file, 2 read-only disk
        bool saved;
    };
    const Case cases[] = {
        {"full disk", 1, 0, false},      {"one page free", 2, 0, false},  {"two pages free", 3, 0, true},
        {"immutable file", 8, 1, false}, {"read-only disk", 8, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::ScratchMount disk(c.pages * testenv::kPage);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string target = disk / "t.txt";
        WriteFile(target, old);
        if (c.arrange == 1) {
            ASSERT_TRUE(testenv::SetImmutable(target, true));
        }
        if (c.arrange == 2) {
            ASSERT_TRUE(disk.MakeReadOnly());
        }
        auto* save = Add<CInstTextSave>(kTextSave);
        Text(save, 0, CString(text));
        Text(save, 1, CString(target));
        Watch(save, {ctTrigger});
        m_log.clear();
        save->L2R_TriggerId(NextId(), 2);
        EXPECT_EQ(ReadFile(target), c.saved ? text : old);
        EXPECT_EQ(m_log, c.saved ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"t.txt"}), std::vector<std::string>{});
        if (c.arrange == 1)
            testenv::SetImmutable(target, false);
    }
}

// What is no file to save into (a named pipe, a folder, a folder that is not there) is refused: no
// trigger, and the reason is said, once while the same save keeps failing the same way.
TEST_F(FileComponentsTest, TextSaveOntoWhatIsNoFileSaysWhyOnceAndSendsNothing) {
    const std::string pipe = m_root + "/pipe", folder = m_root + "/folder";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {pipe, pipe + " is not a regular file"},
        {folder, folder + " is not a regular file"},
        {m_root + "/gone/t.txt", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CScopedMessageRecorder messages;
        auto* save = Add<CInstTextSave>(kTextSave);
        Text(save, 0, "text");
        CValueSource* path = Text(save, 1, CString(c.path));
        Watch(save, {ctTrigger});
        m_log.clear();
        save->L2R_TriggerId(NextId(), 2);
        save->L2R_TriggerId(NextId(), 2);
        EXPECT_TRUE(m_log.empty());
        ASSERT_EQ(messages.Count(), 1);
        const std::string said = messages.Texts()[0].GetString();
        EXPECT_NE(said.find("Text Save could not save the text to " + c.path + "."), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // Saved in between, the same failure is said again.
        path->m_text = CString(m_root + "/good.txt");
        save->L2R_TriggerId(NextId(), 2);
        EXPECT_EQ(m_log, std::vector<int>{0});
        path->m_text = CString(c.path);
        save->L2R_TriggerId(NextId(), 2);
        EXPECT_EQ(messages.Count(), 2);
    }
    struct stat st {};
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadFile(m_root + "/good.txt"), "text");
}

// A file the user keeps elsewhere and names through a link of their own: the save goes to that
// file and the link stays, as an in-place write did.
TEST_F(FileComponentsTest, TextSaveThroughTheUsersOwnLinkWritesTheLinkedFile) {
    const std::string kept = m_root + "/kept.txt", link = m_root + "/link.txt";
    WriteFile(kept, "old");
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    auto* save = Add<CInstTextSave>(kTextSave);
    Text(save, 0, "new");
    Text(save, 1, CString(link));
    Watch(save, {ctTrigger});
    m_log.clear();
    save->L2R_TriggerId(NextId(), 2);
    EXPECT_EQ(m_log, std::vector<int>{0});
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the user's link was replaced by a file";
    EXPECT_EQ(ReadFile(kept), "new");
}

// ---- Shell Execute ------------------------------------------------------------------------

class ShellExecuteTest : public FileComponentsTest {
protected:
    void SetUp() override {
        FileComponentsTest::SetUp();
        m_record = m_root + "/record";
        setenv("ARGREC_OUT", m_record.c_str(), 1);
        unsetenv("ARGREC_MODE");
    }
    void TearDown() override {
        unsetenv("ARGREC_OUT");
        unsetenv("ARGREC_MODE");
        FileComponentsTest::TearDown();
    }
    // A Shell Execute running program with arguments; back: the Back input.
    CInst* Exec(const CString& program, const CString& arguments, bool back) {
        CInst* exec = Add(kShellExecute);
        Text(exec, 0, program);
        Text(exec, 1, arguments);
        CValueSource* b = AddSource({ctBoolean});
        b->m_bool = back;
        Link(b, 0, exec, 3);
        Watch(exec, {ctTrigger});
        m_log.clear();
        return exec;
    }
    struct Record {
        int pid = 0;
        std::string folder;
        std::vector<std::string> args;
    };
    Record ReadRecord() const {
        Record r;
        const std::string bytes = ReadFile(m_record);
        std::istringstream in(bytes);
        std::string pid;
        std::getline(in, pid);
        r.pid = std::atoi(pid.c_str());
        std::getline(in, r.folder);
        std::string arg;
        while (std::getline(in, arg, '\0'))
            r.args.push_back(arg);
        return r;
    }
    // A trigger at Exec, and the GUI thread's turns until Done came (at most 20 s).
    void Run(CInst* exec) {
        exec->L2R_TriggerId(NextId(), 2);
        EXPECT_TRUE(WaitFor([&] {
            testenv::DrainSyncEvents();
            return !m_log.empty();
        })) << "Done never came";
    }
    // This test's programs that run now (children of this process not ended yet).
    int Running() const {
        int running = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string stat = ReadFile(entry.path().string() + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.size() < close + 4 || stat[close + 2] == 'Z' ||
                std::atoi(stat.c_str() + stat.find(' ', close + 3)) != int(getpid()))
                continue;
            const std::string environment = ReadFile(entry.path().string() + "/environ");
            running += environment.find("ARGREC_OUT=" + m_record + '\0') != std::string::npos;
        }
        return running;
    }
    // The process has been reaped (it is neither running nor a zombie).
    static bool Gone(int pid) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        return stat.empty();
    }

    std::string m_record;
};

TEST_F(ShellExecuteTest, ArgumentsArriveLiterallyAsAVector) {
    const std::string longArg(5000, 'L');
    struct Case {
        std::string text;
        std::vector<std::string> args;
    };
    for (const Case& k :
         {Case{"a \"b c\"  d", {"a", "b c", "d"}}, Case{"x;y | z && w", {"x;y", "|", "z", "&&", "w"}},
          Case{"$(touch " + m_root + "/pwned) `id` *", {"$(touch", m_root + "/pwned)", "`id`", "*"}},
          Case{"\"say \\\"hi\\\"\" 'single'", {"say \"hi\"", "'single'"}},
          Case{"a\\\\b c\\\\\\\\\"d e\"", {"a\\\\b", "c\\\\d e"}},
          Case{"\"\" \"in \"\"q\"\"\"", {"", "in \"q\""}}, Case{"", {}}, Case{"   ", {}},
          Case{longArg, {longArg}}}) {
        std::remove(m_record.c_str());
        Run(Exec(ARG_RECORDER, CString(k.text), false));
        EXPECT_EQ(ReadRecord().args, k.args) << k.text;
        EXPECT_EQ(m_log, (std::vector<int>{0}));
    }
    EXPECT_FALSE(Exists(m_root + "/pwned"));
}

TEST_F(ShellExecuteTest, RunsInTheProgramsFolder) {
    const std::string program = m_data + "/sub/rec";
    ASSERT_EQ(process::Run({"/bin/cp", ARG_RECORDER, program}, true), 0);
    CString windowsPath = CString(program);
    windowsPath.Replace('/', '\\');
    Run(Exec(windowsPath, "one", false));
    const Record r = ReadRecord();
    EXPECT_EQ(r.folder, m_data + "/sub");
    EXPECT_EQ(r.args, (std::vector<std::string>{"one"}));
}

TEST_F(ShellExecuteTest, ForegroundWaitsForTheOutputToCloseAndLeavesNoZombie) {
    setenv("ARGREC_MODE", "hold:300", 1);
    Run(Exec(ARG_RECORDER, "", false));
    EXPECT_TRUE(Exists(m_record + ".done")) << "sent before the program closed its output";
    EXPECT_EQ(m_log, (std::vector<int>{0}));
    const int pid = ReadRecord().pid;
    EXPECT_TRUE(WaitFor([&] { return Gone(pid); }));
}

TEST_F(ShellExecuteTest, ForegroundProgramDoesNotHoldTheWindow) {
    const std::string release = m_root + "/release";
    setenv("ARGREC_MODE", ("wait:" + release).c_str(), 1);
    CInst* exec = Exec(ARG_RECORDER, "", false);
    const auto start = std::chrono::steady_clock::now();
    exec->L2R_TriggerId(NextId(), 2);
    // Only a hang is caught: the program waits up to 20 s for its release.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(WaitFor([&] { return ReadRecord().pid != 0; }));
    testenv::DrainSyncEvents();
    EXPECT_TRUE(m_log.empty()) << "Done before the program ended";
    WriteFile(release, "");
    EXPECT_TRUE(WaitFor([&] {
        testenv::DrainSyncEvents();
        return !m_log.empty();
    }));
    EXPECT_TRUE(Exists(m_record + ".done"));
    EXPECT_EQ(m_log, (std::vector<int>{0}));
    const int pid = ReadRecord().pid;
    EXPECT_TRUE(WaitFor([&] { return Gone(pid); }));
}

// Triggers that come while a foreground program runs wait their turn, as they did behind a
// waiting window: one program of the component runs at a time and each sends Done when it ended.
// At most a bound of them wait; one past them is not run.
TEST_F(ShellExecuteTest, ForegroundRunsOfOneComponentTakeTurns) {
    const std::string release = m_root + "/release";
    setenv("ARGREC_MODE", ("wait:" + release).c_str(), 1);
    CInst* exec = Exec(ARG_RECORDER, "", false);
    exec->L2R_TriggerId(NextId(), 2);
    ASSERT_TRUE(WaitFor([&] { return ReadRecord().pid != 0; }));
    for (size_t i = 0; i < CInstShellExecute::kMaxWaitingRuns + 4; ++i)
        exec->L2R_TriggerId(NextId(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time for more to start, were they let
    EXPECT_EQ(Running(), 1);
    WriteFile(release, "");
    EXPECT_TRUE(WaitFor([&] {
        testenv::DrainSyncEvents();
        return m_log.size() == CInstShellExecute::kMaxWaitingRuns + 1;
    })) << m_log.size();
    EXPECT_TRUE(WaitFor([&] { return Running() == 0; }));
    testenv::DrainSyncEvents();
    EXPECT_EQ(m_log.size(), CInstShellExecute::kMaxWaitingRuns + 1);
}

// The component goes while a foreground program runs: the program is left to end by itself, and
// those waiting their turn never start.
TEST_F(ShellExecuteTest, ProgramsWaitingTheirTurnNeverStartOnceTheComponentIsGone) {
    const std::string release = m_root + "/release";
    setenv("ARGREC_MODE", ("wait:" + release).c_str(), 1);
    CInst* exec = Exec(ARG_RECORDER, "", false);
    for (int i = 0; i < 3; ++i)
        exec->L2R_TriggerId(NextId(), 2);
    ASSERT_TRUE(WaitFor([&] { return ReadRecord().pid != 0; }));
    const int first = ReadRecord().pid;
    const CSyncAnswerTo answers = static_cast<CSyncInst*>(exec)->AnswerTo();
    Root()->GetContents()->DeleteInst(exec);
    WriteFile(release, "");
    EXPECT_TRUE(WaitFor([&] { return Gone(first); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time for another to start, were it let
    // Answered after the thread's own answer to the first, through the same handle: what that
    // thread did (its start of the program) is seen as done before the next test sets its
    // environment.
    answers.Post(new SyncEventBool(true, 0));
    EXPECT_EQ(Running(), 0);
    EXPECT_EQ(ReadRecord().pid, first);
    testenv::DrainSyncEvents();
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ShellExecuteTest, BackgroundDoesNotWaitNorBlockATalkativeProgram) {
    const std::string release = m_root + "/release";
    setenv("ARGREC_MODE", ("wait:" + release).c_str(), 1);
    Exec(ARG_RECORDER, "", true)->L2R_TriggerId(NextId(), 2);
    EXPECT_EQ(m_log, (std::vector<int>{0}));
    EXPECT_FALSE(Exists(m_record + ".done")) << "the program cannot end before it is released";
    WriteFile(release, "");
    ASSERT_TRUE(WaitFor([&] { return Exists(m_record + ".done"); }));
    const int waiting = ReadRecord().pid;
    EXPECT_TRUE(WaitFor([&] { return Gone(waiting); })) << "reaped";

    std::remove((m_record + ".done").c_str());
    setenv("ARGREC_MODE", "talk", 1);
    Exec(ARG_RECORDER, "", true)->L2R_TriggerId(NextId(), 2);
    EXPECT_TRUE(WaitFor([&] { return Exists(m_record + ".done"); })) << "its output must not block it";
}

TEST_F(ShellExecuteTest, AProgramThatCannotStartStillSends) {
    for (const char* program : {"", "/no/such/program", "no-such-program-on-path"}) {
        Run(Exec(program, "x", false));
        EXPECT_EQ(m_log, (std::vector<int>{0})) << program;
    }
}

// ---- Find Files ---------------------------------------------------------------------------

TEST_F(FileComponentsTest, FindFilesMatchesLikeWindows) {
    const std::string dir = m_data + "/find";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/folder").c_str(), 0755);
    for (const char* name : {"a.txt", "B.TXT", "c.doc", "[x].txt", "noext", ".hidden"})
        WriteFile(dir + "/" + name, "");
    using Names = std::set<std::string>;
    struct Case {
        std::string filter;
        Names names;
    };
    const std::string d = dir;
    for (const Case& k :
         {Case{d + "/*.txt", {"a.txt", "B.TXT", "[x].txt"}},
          Case{d + "\\*.TXT", {"a.txt", "B.TXT", "[x].txt"}}, Case{d + "/?.doc", {"c.doc"}},
          Case{d + "/[x]*", {"[x].txt"}},
          Case{d + "/*", {".", "..", "folder", "a.txt", "B.TXT", "c.doc", "[x].txt", "noext", ".hidden"}},
          Case{d + "/*.*", {".", "..", "folder", "a.txt", "B.TXT", "c.doc", "[x].txt", "noext", ".hidden"}},
          Case{d + "/fold*", {"folder"}}, Case{d + "/a.txt", {"a.txt"}}, Case{d + "/nothing*", {}},
          Case{d + "/", {}}, Case{m_root + "/missing/*", {}}}) {
        const std::vector<CString> found = CInstFindFiles::Find(CString(k.filter));
        Names names;
        for (const CString& n : found)
            names.insert(n.GetString());
        EXPECT_EQ(names, k.names) << k.filter;
        EXPECT_EQ(names.size(), found.size()) << k.filter;
    }
}

TEST_F(FileComponentsTest, FindFilesSendsAllOutputsEvenWhenNothingMatches) {
    const std::string dir = m_data + "/find";
    mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/one.txt", "");
    auto* find = Add<CInstFindFiles>(kFindFiles);
    CValueSource* filter = Text(find, 0, CString(dir + "/*.txt"));
    Watch(find, {ctStringArray, ctInt, ctTrigger});
    find->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(m_log, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(find->R2L_GetInt(NextId(), 1), 1);
    EXPECT_EQ(find->R2L_GetString(NextId(), 0, 0), CString("one.txt\r\n"));
    EXPECT_EQ(find->R2L_GetString(NextId(), 1, 0), CString());

    filter->m_text = CString(dir + "/*.none");
    m_log.clear();
    find->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(m_log, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(find->R2L_GetInt(NextId(), 0), 0);
    EXPECT_TRUE(find->R2L_GetStringArray(NextId(), 0)->empty());
}

// ---- File Dialog --------------------------------------------------------------------------

class FileDialogTest : public FileComponentsTest {
protected:
    void SetUp() override {
        FileComponentsTest::SetUp();
        CInstFileDialog::SetChooser([this](const FileChooserRequest& r) {
            m_requests.push_back(r);
            return m_answer;
        });
    }
    std::vector<FileChooserRequest> m_requests;
    std::optional<CString> m_answer;
};

TEST_F(FileDialogTest, UnlinkedInputsGiveTheDefaults) {
    auto* dlg = Add<CInstFileDialog>(kFileDialog);
    dlg->L2R_TriggerId(NextId(), 0);
    ASSERT_EQ(m_requests.size(), 1u);
    const FileChooserRequest& r = m_requests[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.title, CString("Choose File"));
    EXPECT_EQ(r.fileName, CString("filename"));
    EXPECT_EQ(r.filter, CString("All files (*.*)"));
    EXPECT_EQ(r.folder, CString());
    EXPECT_EQ(r.defaultExtension, CString());
}

TEST_F(FileDialogTest, LinkedInputsShapeTheRequest) {
    auto* dlg = Add<CInstFileDialog>(kFileDialog);
    Text(dlg, 1, "Text (*.txt)|*.txt|Images|*.png;*.jpg||");
    CValueSource* type = AddSource({ctInt});
    type->m_int = 0;
    Link(type, 0, dlg, 2);
    Text(dlg, 3, "Pick");
    CValueSource* folder = Text(dlg, 4, "sub");
    Text(dlg, 6, "txt");
    dlg->L2R_TriggerId(NextId(), 0);
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_FALSE(m_requests[0].open);
    EXPECT_EQ(m_requests[0].title, CString("Pick"));
    EXPECT_EQ(m_requests[0].filter, CString("Text (*.txt);;Images (*.png *.jpg)"));
    EXPECT_EQ(m_requests[0].fileName, CString("filename.txt"));
    EXPECT_EQ(m_requests[0].defaultExtension, CString("txt"));
    EXPECT_EQ(m_requests[0].folder, CString(m_data + "/sub/"));

    folder->m_text = "";
    type->m_int = 1;
    Text(dlg, 5, "mine.dat");
    dlg->L2R_TriggerId(NextId(), 0);
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_TRUE(m_requests[1].open);
    EXPECT_EQ(m_requests[1].folder, CString(m_data)) << "an empty linked folder is the data folder";
    EXPECT_EQ(m_requests[1].fileName, CString("mine.dat"));
}

TEST_F(FileDialogTest, FilterConversion) {
    struct Case {
        const char* windows;
        const char* qt;
    };
    for (const Case& k :
         {Case{"All files (*.*)|*.*||", "All files (*.*)"},
          Case{"Wave|*.wav|Text (x) (*.txt)|*.txt;*.log|", "Wave (*.wav);;Text (x) (*.txt *.log)"},
          Case{"|*.a||", "*.a (*.a)"}, Case{"Odd|", ""}, Case{"No pattern||Next|*.n", "Next (*.n)"},
          Case{"", ""}, Case{"||||", ""}}) {
        EXPECT_EQ(CInstFileDialog::ToQtFilter(k.windows), CString(k.qt)) << k.windows;
    }
}

TEST_F(FileDialogTest, AnswersReachTheOutputsAndTheView) {
    CQuietView view;
    auto* dlg = Add<CInstFileDialog>(kFileDialog);
    Watch(dlg, {ctString, ctTrigger, ctTrigger});
    dlg->m_path = "old";

    // No view window: OK sends only output 1 and keeps the path.
    m_answer = CString("/x/first.txt");
    dlg->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(m_log, (std::vector<int>{1}));
    EXPECT_EQ(dlg->m_path, CString("old"));

    // A view without an owner that records: the choice is made at once.
    m_synth->m_pView = &view;
    m_log.clear();
    dlg->L2R_TriggerId(NextId(), 0);
    ProcessGuiEvents(0); // the redraw is drawn from the event loop
    EXPECT_EQ(m_log, (std::vector<int>{0, 1}));
    EXPECT_EQ(dlg->R2L_GetString(NextId(), 0, 0), CString("/x/first.txt"));
    EXPECT_GE(view.redraws, 1);

    // An owner records the change with the previous path and performs it.
    std::vector<std::pair<CString, CString>> recorded;
    CInstFileDialog::SetActionRecorder(
        [&](IRuntimeView* v, CInstFileDialog* c, const CString& now, const CString& old) {
            EXPECT_EQ(v, &view);
            recorded.emplace_back(now, old);
            CString path = now;
            CPtrArray items;
            items.Add(&path);
            c->SetEditItems(&items);
            return true;
        });
    m_answer = CString("/x/second.txt");
    m_log.clear();
    dlg->L2R_TriggerId(NextId(), 0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first, CString("/x/second.txt"));
    EXPECT_EQ(recorded[0].second, CString("/x/first.txt"));
    EXPECT_EQ(m_log, (std::vector<int>{0, 1}));

    // Cancel: output 2 only.
    m_answer.reset();
    m_log.clear();
    dlg->L2R_TriggerId(NextId(), 0);
    dlg->L2R_TriggerId(NextId(), 1); // other inputs do not open it
    EXPECT_EQ(m_log, (std::vector<int>{2}));
    EXPECT_EQ(dlg->m_path, CString("/x/second.txt"));
    EXPECT_EQ(m_requests.size(), 4u);
}

// A Trigger Thread's worker asks for a file: the dialog is up on the GUI thread while the waves of
// other threads go on, and the outputs follow the answer given there. A dialog component deleted
// before the GUI thread gets to it asks nothing.
TEST_F(FileDialogTest, AWorkerThreadsTriggerAsksOnTheGuiThread) {
    testenv::EnsureGuiApplication();
    CQuietView view;
    m_synth->m_pView = &view;
    auto* dlg = Add<CInstFileDialog>(kFileDialog);
    Watch(dlg, {ctString, ctTrigger, ctTrigger});
    CInst* worker = Add(testenv::kTriggerThreadType);
    Link(worker, 0, dlg, 0); // a trigger input fires on linking: the fixture's chooser answers that
    m_requests.clear();
    std::vector<bool> onGuiThread, othersRan;
    CInstFileDialog::SetChooser([&](const FileChooserRequest& r) {
        m_requests.push_back(r);
        onGuiThread.push_back(IsGuiThread());
        othersRan.push_back(testenv::AnotherThreadsWaveRuns());
        return std::optional<CString>("/x/asked.txt");
    });
    m_log.clear();
    worker->L2R_TriggerId(NextId(), 0);
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return m_log.size() >= 2; }));
    CInstTriggerThread::WaitForWorkers();
    EXPECT_EQ(onGuiThread, std::vector<bool>{true});
    EXPECT_EQ(othersRan, std::vector<bool>{true}) << "the propagation lock was held across the dialog";
    EXPECT_EQ(m_log, (std::vector<int>{0, 1}));
    EXPECT_EQ(dlg->m_path, CString("/x/asked.txt"));

    worker->L2R_TriggerId(NextId(), 0);
    CInstTriggerThread::WaitForWorkers();
    Root()->GetContents()->DeleteInst(dlg);
    const size_t asked = m_requests.size(); // taking the links away may fire the input as linking does
    ProcessGuiEvents(20);
    EXPECT_EQ(m_requests.size(), asked);
}

// A worker's trigger reaches the GUI thread after the editor has taken the dialog component out of
// the schematic (kept for undo): no dialog asks for it there, and no choice is recorded for it.
// Put back, it asks again.
TEST_F(FileDialogTest, ADialogTakenOutBeforeTheGuiThreadGetsToItAsksNothing) {
    testenv::EnsureGuiApplication();
    CQuietView view;
    m_synth->m_pView = &view;
    auto* dlg = Add<CInstFileDialog>(kFileDialog);
    CInstFileDialog::SetChooser([&](const FileChooserRequest& r) {
        m_requests.push_back(r);
        return std::optional<CString>("/x/asked.txt");
    });
    auto triggerFromWorker = [&] {
        std::thread([&] {
            CPropagationLock wave;
            dlg->L2R_TriggerId(dlg->NextTriggerId(), 0);
        }).join();
    };
    m_requests.clear();
    triggerFromWorker();
    Root()->GetContents()->RemoveInst(dlg);
    ProcessGuiEvents(20);
    EXPECT_TRUE(m_requests.empty()) << "a dialog asked for a component taken out of the schematic";

    Root()->GetContents()->AddInst(dlg);
    triggerFromWorker();
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return !m_requests.empty(); }, std::chrono::milliseconds(2000)));
}

// Worker threads trigger the dialog again while it is up: no second dialog opens over it, and the
// outputs follow the one answer given. Once it is closed a trigger opens it again.
TEST_F(FileDialogTest, TriggersWhileTheDialogIsUpOpenNoOther) {
    testenv::EnsureGuiApplication();
    CQuietView view;
    m_synth->m_pView = &view;
    auto* dlg = Add<CInstFileDialog>(kFileDialog);
    Watch(dlg, {ctString, ctTrigger, ctTrigger});
    int up = 0, mostUp = 0, asked = 0;
    CInstFileDialog::SetChooser([&](const FileChooserRequest&) {
        ++asked;
        mostUp = std::max(mostUp, ++up);
        if (asked == 1) {
            std::vector<std::thread> workers;
            for (int i = 0; i < 5; ++i)
                workers.emplace_back([dlg] {
                    CPropagationLock wave;
                    dlg->L2R_TriggerId(dlg->NextTriggerId(), 0);
                });
            for (std::thread& t : workers)
                t.join();
            ProcessGuiEvents(50); // the dialog's loop runs what the workers handed over
        }
        --up;
        return std::optional<CString>("/x/once.txt");
    });
    dlg->L2R_TriggerId(NextId(), 0);
    ProcessGuiEvents(20);
    EXPECT_EQ(mostUp, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(m_log, (std::vector<int>{0, 1}));

    dlg->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace valuetest
