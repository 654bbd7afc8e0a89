// The editor clipboard against another program on a real X display: a private Xvfb server,
// this process's application on it, and a helper program (clipboard_peer) that copies to the
// system clipboard as another copy of the program would.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "platform/ui/cmd_ui.h"

extern char** environ;

namespace {

using namespace editortest;
using Clock = std::chrono::steady_clock;

// One line from fd within the time left; empty when none came.
std::string ReadLine(int fd, std::string& pending, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            return {};
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        pending.append(buffer, size_t(n));
    }
}

// Waits for a child within the time given; kills it when it overstays.
void Reap(pid_t pid, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A private X server for this process. It lives as long as the process does: the application
// object is never destroyed, and Qt ends a process whose display goes away.
class CPrivateXServer {
public:
    // The display name, or empty with the reason in error.
    static const std::string& Display(std::string* error) {
        static std::string reason;
        static const std::string display = Start(reason);
        if (error)
            *error = reason;
        return display;
    }

private:
    static std::string Start(std::string& error) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return {};
        }
        const pid_t pid = fork();
        if (pid < 0) {
            error = "no fork";
            return {};
        }
        if (pid == 0) {
            // Gone with the test process, whatever way it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string pending;
        // Xvfb writes the display number once it accepts clients.
        const std::string number = ReadLine(fds[0], pending, 20000);
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb did not start (is it installed? tools/setup installs it)";
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return {};
        }
        return ":" + number;
    }
};

// The helper program, started on the private display.
class CPeer {
public:
    CPeer() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char path[] = CLIPBOARD_PEER_PATH;
        char* argv[] = {path, nullptr};
        if (posix_spawn(&m_pid, path, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        fcntl(m_in, F_SETFD, FD_CLOEXEC);
        fcntl(m_out, F_SETFD, FD_CLOEXEC);
        m_ready = m_pid > 0 && ReadLine(m_out, m_pending, 20000) == "ready";
    }
    ~CPeer() { Quit(); }
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }
    // The answer to one command: "ok" once the peer owns the clipboard.
    std::string Send(const std::string& command) {
        const std::string line = command + "\n";
        if (m_in < 0 || write(m_in, line.data(), line.size()) != ssize_t(line.size()))
            return "error the peer is gone";
        return ReadLine(m_out, m_pending, 10000);
    }
    // Ends the peer; what it owned leaves the clipboard with it.
    void Quit() {
        if (m_pid <= 0)
            return;
        Send("quit");
        close(m_in);
        close(m_out);
        m_in = m_out = -1;
        Reap(m_pid, 10000);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_pending;
    bool m_ready = false;
};

class ClipboardPeerTest : public SchematicWndTest {
protected:
    // The application is made on the private display by the first fixture's constructor: the
    // display is chosen before any fixture is.
    static void SetUpTestSuite() {
        const std::string& display = CPrivateXServer::Display(&s_displayError);
        if (display.empty())
            return;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void SetUp() override {
        ASSERT_TRUE(s_displayError.empty()) << s_displayError;
        SchematicWndTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    void TearDown() override {
        CEditorClipboard::DestroyClipboard();
        if (m_wnd)
            m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    // Runs this program's events until its view of the system clipboard shows the change: Qt
    // keeps the last owner's list of formats until the change's notice has been handled.
    static void WaitForClipboard(const std::function<bool(const QMimeData&)>& shows) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        auto showing = [&] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && shows(*data);
        };
        while (!showing() && Clock::now() < until)
            ProcessGuiEvents(20);
        ASSERT_TRUE(showing()) << "the clipboard change never reached this program";
    }
    // The peer's copy under mime, marked as the peer's own or with the mark given.
    static void PeerCopies(CPeer& peer, const std::string& command, const char* mime,
                           QByteArray mark = QByteArray()) {
        ASSERT_EQ(peer.Send(command), "ok") << command;
        const bool own = mark.isEmpty();
        if (own)
            mark = QByteArray::number(qlonglong(peer.Pid())) + ":";
        WaitForClipboard([&](const QMimeData& d) {
            const QByteArray shown = d.data(CEditorClipboard::kOwnerMime);
            return d.hasFormat(mime) && (own ? shown.startsWith(mark) : shown == mark);
        });
    }
    static void PeerCopiesText(CPeer& peer, const char* mime) {
        ASSERT_EQ(peer.Send("text not components"), "ok");
        WaitForClipboard([&](const QMimeData& d) { return d.hasText() && !d.hasFormat(mime); });
    }
    bool PasteEnabled() {
        CCmdUI ui;
        m_wnd->OnUpdatePaste(&ui);
        return ui.m_enabled;
    }
    int Count() { return Root()->GetContents()->GetInstCount(); }
    std::string LastCaption() {
        return std::string(
            CInstRef(Root()->GetContents()->GetInst(Count() - 1)).GetInst()->m_caption.GetString());
    }

    static inline std::string s_displayError;
};

// Another program copies components, text replaces them (or that program quits and takes them
// along), and then the same components are copied again: Paste is offered and pastes them, each
// time the bytes arrive anew.
TEST_F(ClipboardPeerTest, TheSameComponentsCopiedAgainPasteAgain) {
    enum class Between { Text, OwnerQuits };
    const struct {
        const char* name;
        bool oneModule;
        Between between;
    } cases[] = {
        {"components, text between", false, Between::Text},
        {"components, the other program quits between", false, Between::OwnerQuits},
        {"one module, text between", true, Between::Text},
        {"one module, the other program quits between", true, Between::OwnerQuits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes another copy of the program publishes for these components.
        CInstRef copied;
        if (c.oneModule) {
            CInstCustom* m = AddModule(Root(), 2, 2);
            m->m_caption = "their module";
            AddProbe(m, kFloatPair, 2, 2);
            copied = CInstRef(m);
        } else {
            CProbe* p = AddProbe(Root(), kFloatPair, 2, 2);
            p->m_caption = "their probe";
            copied = CInstRef(p);
        }
        const std::string caption = copied.GetInst()->m_caption.GetString();
        m_wnd->m_modifier.m_selection = {copied};
        m_wnd->Copy();
        const char* mime = c.oneModule ? CEditorClipboard::kModuleMime : CEditorClipboard::kComponentsMime;
        const QMimeData* ours = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(ours, nullptr);
        const QByteArray bytes = ours->data(mime);
        ASSERT_FALSE(bytes.isEmpty());
        const std::string file = testenv::TempDir() + "/peer_clipboard.bin";
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
        const std::string copy =
            std::string("copy ") + mime + " " + file + " " + CEditorClipboard::kOwnerMime;
        const int start = Count();

        auto peer = std::make_unique<CPeer>();
        ASSERT_TRUE(peer->Ready());
        ASSERT_NO_FATAL_FAILURE(PeerCopies(*peer, copy, mime));
        EXPECT_TRUE(PasteEnabled()) << "the other program's components";
        m_wnd->m_modifier.DeselectAll(false);
        m_wnd->Paste();
        ASSERT_EQ(Count(), start + 1);
        EXPECT_EQ(LastCaption(), caption);

        if (c.between == Between::Text) {
            ASSERT_NO_FATAL_FAILURE(PeerCopiesText(*peer, mime));
        } else {
            peer->Quit();
            ASSERT_NO_FATAL_FAILURE(
                WaitForClipboard([](const QMimeData& d) { return d.formats().isEmpty(); }));
            peer = std::make_unique<CPeer>();
            ASSERT_TRUE(peer->Ready());
        }
        EXPECT_FALSE(PasteEnabled()) << "nothing to paste in between";

        ASSERT_NO_FATAL_FAILURE(PeerCopies(*peer, copy, mime));
        EXPECT_TRUE(PasteEnabled()) << "the same components copied again";
        m_wnd->m_modifier.DeselectAll(false);
        m_wnd->Paste();
        EXPECT_EQ(Count(), start + 2);
        if (Count() == start + 2) {
            EXPECT_EQ(LastCaption(), caption);
        }
        peer.reset();
        while (Count() > 0)
            Root()->GetContents()->DeleteInst(Root()->GetContents()->GetInst(0));
    }
}

// This program's own copy, dropped when text came or replaced by another program's components,
// offered back unchanged (owner mark and all) by another program, as a clipboard history does:
// Paste is offered and pastes our copy.
TEST_F(ClipboardPeerTest, OurCopyOfferedBackPastesIt) {
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text between" : "another program's components between");
        CProbe* p = AddProbe(Root(), kFloatPair, 2, 2);
        p->m_caption = "ours";
        CProbe* q = AddProbe(Root(), kFloatPair, 2, 10);
        q->m_caption = "theirs";
        // Their bytes, as they would publish them.
        m_wnd->m_modifier.m_selection = {q};
        m_wnd->Copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const QByteArray theirBytes = data->data(CEditorClipboard::kComponentsMime);
        m_wnd->m_modifier.m_selection = {p};
        m_wnd->Copy();
        data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const QByteArray bytes = data->data(CEditorClipboard::kComponentsMime);
        const QByteArray mark = data->data(CEditorClipboard::kOwnerMime);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_FALSE(theirBytes.isEmpty());
        ASSERT_FALSE(mark.isEmpty());
        ASSERT_FALSE(mark.contains(' '));
        const std::string ourFile = testenv::TempDir() + "/peer_ours.bin";
        const std::string theirFile = testenv::TempDir() + "/peer_theirs.bin";
        std::ofstream(ourFile, std::ios::binary).write(bytes.constData(), bytes.size());
        std::ofstream(theirFile, std::ios::binary).write(theirBytes.constData(), theirBytes.size());
        const std::string copy = std::string("copy ") + CEditorClipboard::kComponentsMime + " ";
        const std::string owner = std::string(" ") + CEditorClipboard::kOwnerMime;
        EXPECT_TRUE(PasteEnabled());

        CPeer peer;
        ASSERT_TRUE(peer.Ready());
        if (text) {
            ASSERT_NO_FATAL_FAILURE(PeerCopiesText(peer, CEditorClipboard::kComponentsMime));
            EXPECT_FALSE(PasteEnabled()) << "text only";
        } else {
            ASSERT_NO_FATAL_FAILURE(
                PeerCopies(peer, copy + theirFile + owner, CEditorClipboard::kComponentsMime));
            EXPECT_TRUE(PasteEnabled());
        }

        ASSERT_NO_FATAL_FAILURE(PeerCopies(peer, copy + ourFile + owner + " " + mark.toStdString(),
                                           CEditorClipboard::kComponentsMime, mark));
        EXPECT_TRUE(PasteEnabled()) << "our copy, back on the clipboard";
        m_wnd->m_modifier.DeselectAll(false);
        m_wnd->Paste();
        EXPECT_EQ(Count(), 3);
        if (Count() == 3) {
            EXPECT_EQ(LastCaption(), "ours");
        }
        while (Count() > 0)
            Root()->GetContents()->DeleteInst(Root()->GetContents()->GetInst(0));
    }
}

} // namespace
