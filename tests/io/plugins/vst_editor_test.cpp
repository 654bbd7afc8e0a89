// The plug-in editor in its dialog under an X server of the test's own (Xvfb, xcb platform);
// skipped where Xvfb is missing. The snapshot is saved beside the test program for review.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/vst_plugin_component.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"

namespace {

// Process id of the Xvfb child. It stays 0 until a server has opened its socket, and the teardown
// stops a server only for a value above 0.
pid_t g_xvfb = 0;
// Set once by the environment before the first test runs; the fixture reads it to choose between
// running and skipping.
bool g_haveDisplay = false;
CQtApplication* g_app = nullptr;

// Starts Xvfb on a free display number and waits for its socket.
bool StartXvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        return false;
    // The process id picks the first number, so test programs running side by side tend to start
    // apart: pid 1234 begins at 90 + 34 = 124 and goes up to 199 at most.
    for (int display = 90 + int(getpid() % 50); display < 200; ++display) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
        // Either file marks the number as taken, even when it is left over from a server that has
        // gone.
        if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0)
            continue;
        const std::string name = ":" + std::to_string(display);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers or
            // flushing the stream buffers that the child copied from the test program.
            _exit(127);
        }
        // Looks for the socket up to 100 times, 50 ms apart, which gives a server about five
        // seconds. DISPLAY is set only once the socket is there.
        for (int waited = 0; waited < 5000; waited += 50) {
            if (access(socket.c_str(), F_OK) == 0) {
                g_xvfb = pid;
                setenv("DISPLAY", name.c_str(), 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // No socket in time: the child is stopped and reaped, so no zombie stays behind while the
        // next number is tried.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

class XEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const std::string runtime = std::string(FG_TEST_BINARY_DIR) + "/xdg-runtime";
        // The folder may exist from an earlier run; mkdir then fails and the existing one is used.
        // XDG_RUNTIME_DIR has to be accessible to its owner alone, hence 0700.
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        g_haveDisplay = StartXvfb();
        // Qt chooses its platform when the application object is built, so this has to come first.
        // With "offscreen" the program still starts without an X server and the tests can skip.
        setenv("QT_QPA_PLATFORM", g_haveDisplay ? "xcb" : "offscreen", 1);
        // Static storage, because a Qt application keeps referring to argc and argv after its
        // constructor has returned.
        static int argc = 1;
        static char name[] = "io_plugin_editor_tests";
        static char* argv[] = {name, nullptr};
        g_app = new CQtApplication(argc, argv);
    }
    void TearDown() override {
        // The application goes first, while its display connection still has a server behind it.
        delete g_app;
        g_app = nullptr;
        if (g_xvfb > 0) {
            kill(g_xvfb, SIGTERM);
            waitpid(g_xvfb, nullptr, 0);
        }
    }
};
// GoogleTest takes ownership of the environment and deletes it. The initializer runs before main,
// so the registration is in place when the tests start.
const testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new XEnvironment);

class VstEditorTest : public audiotest::AudioComponentTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns before the base SetUp has run. TearDown is called even so, which is
        // why it makes the same check.
        if (!g_haveDisplay)
            GTEST_SKIP() << "no Xvfb";
        audiotest::AudioComponentTest::SetUp();
        m_previousHooks = GetEngineAppHooks();
        // Starting from a copy keeps the other hooks as they were; only the plug-ins folder is
        // replaced.
        CEngineAppHooks hooks = m_previousHooks;
        hooks.pluginsFolder = [] { return CString(FG_TEST_VST_DIR); };
        SetEngineAppHooks(hooks);
    }
    void TearDown() override {
        if (!g_haveDisplay)
            return;
        // The base fixture is taken down while the test's hooks are still installed; the saved
        // ones return afterwards.
        audiotest::AudioComponentTest::TearDown();
        SetEngineAppHooks(m_previousHooks);
    }
    CEngineAppHooks m_previousHooks;
};

TEST_F(VstEditorTest, EditorOpensInTheDialogAndItsSnapshotShowsOnTheFace) {
    auto* vst = Add<CInstVst2>(140);
    ASSERT_TRUE(vst->LoadPlugin("Editor"));
    ASSERT_TRUE(vst->m_dlgGui.IsCreated());
    EXPECT_EQ(vst->m_dlgGui.m_bEditorOpen, 1);
    EXPECT_EQ(vst->m_dlgGui.ClientWidth(), 200);
    EXPECT_EQ(vst->m_dlgGui.ClientHeight(), 100);
    ASSERT_NE(vst->m_dlgGui.m_pSnapshot, nullptr);
    const gfx::Bitmap& shot = *vst->m_dlgGui.m_pSnapshot;
    EXPECT_EQ(shot.GetWidth(), 200);
    EXPECT_EQ(shot.GetHeight(), 100);
    EXPECT_EQ(shot.Save(std::string(FG_TEST_BINARY_DIR) + "/vst_editor_snapshot.png"), gfx::Status::Ok);
    // The centre of the 200 x 100 picture. Pure red shows that the editor's own painting was
    // captured and not an empty window.
    const gfx::Color middle = shot.GetPixel(100, 50);
    EXPECT_EQ(middle.GetR(), 255);
    EXPECT_EQ(middle.GetG(), 0);
    EXPECT_EQ(middle.GetB(), 0);
    // The picture keeps its proportions at 10 units wide: 10 * 100 / 200 = 5.
    EXPECT_FLOAT_EQ(vst->m_faceHeight, 5.0f);

    // The face draws the picture at (x + 2, y + 2) grid units, 10 units wide.
    gfx::Bitmap face(200, 120);
    {
        gfx::Graphics g(&face);
        vst->DrawFace(&g, 0, 0, 8.0f);
    }
    face.Save(std::string(FG_TEST_BINARY_DIR) + "/vst_editor_face.png");
    // At 8 pixels per unit the picture starts at pixel 16 and measures 80 x 40, so (56, 36) is its
    // centre.
    EXPECT_EQ(face.GetPixel(16 + 40, 16 + 20).GetR(), 255);
    EXPECT_EQ(face.GetPixel(16 + 40, 16 + 20).GetG(), 0);

    // Idle calls come from the GUI thread's timer.
    void* lib = dlopen((std::string(FG_TEST_VST_DIR) + "/Editor.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only for a library that is already loaded, so the counter read
    // here belongs to the copy the component is using.
    ASSERT_NE(lib, nullptr);
    auto idle = reinterpret_cast<int (*)()>(dlsym(lib, "EditorIdleCount"));
    // This gives back just the reference taken above; the component's own one keeps the library
    // mapped and the function pointer valid.
    dlclose(lib);
    ASSERT_NE(idle, nullptr);
    const int before = idle();
    // The timer fires only while GUI events are processed, so the wait pumps them itself. The
    // count is compared with an earlier reading because idle calls may already have happened.
    EXPECT_TRUE(audiotest::WaitFor([&] {
        ProcessGuiEvents(20);
        return idle() > before;
    }));
}

// A plug-in may ask for any editor size: the window stays within the screen (Xvfb's is 1024 x 768)
// and the program goes on with it.
TEST_F(VstEditorTest, AnEditorLargerThanTheScreenIsClampedToIt) {
    auto* vst = Add<CInstVst2>(140);
    ASSERT_TRUE(vst->LoadPlugin("HugeEditor"));
    ASSERT_TRUE(vst->m_dlgGui.IsCreated());
    EXPECT_EQ(vst->m_dlgGui.m_bEditorOpen, 1);
    ProcessGuiEvents(200);
    EXPECT_EQ(vst->m_dlgGui.ClientWidth(), 1024);
    EXPECT_EQ(vst->m_dlgGui.ClientHeight(), 768);
    ASSERT_NE(vst->m_dlgGui.m_pSnapshot, nullptr);
    EXPECT_EQ(vst->m_dlgGui.m_pSnapshot->GetWidth(), 1024);
    // The component is removed with its editor open, and the queue is then run so that events
    // still pending for the window are handled after it is gone.
    Root()->GetContents()->DeleteInst(vst);
    ProcessGuiEvents(200);
}

} // namespace
