// The demo player that tools/demo makes: the maker appends the demo schematic to the player,
// and the started program plays its sine into a JACK server (dummy back-end), heard by a JACK
// client of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "app/packed_archive.h"
#include "app/self_extractor.h"
#include "io/audio_midi/jack_probe.h"
#include "platform/base/archive.h"
#include "player/spawn.h"
#include "support/jack_server.h"
#include "support/test_env.h"

namespace {

using demotest::Spawn;
using demotest::WaitExit;

template <class F> bool WaitFor(F done, int ms, int stepMs = 20) {
    for (int waited = 0; waited < ms; waited += stepMs) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return done();
}

// The loudest of the player's samples heard on the server until one passes 0.05 or 40 s went
// (0: none). The last sample of each period is heard: a sine is seldom near zero at all of them.
float LoudestHeard(const testenv::JackServer& server) {
    // Gone before the server: a client of the test must not outlive it.
    testenv::JackProbe probe(server.Name());
    if (!probe.Ok())
        return 0.0f;
    // Listened to again until heard: ports seen as the player starts may go with a stream it
    // reopens (a second connect of the same ports fails and changes nothing).
    float loudest = 0.0f;
    WaitFor(
        [&] {
            const std::vector<std::string> outputs = probe.Ports("flowgrid-audio:out_");
            if (outputs.empty())
                return false;
            probe.Listen(outputs[0]);
            const float v = probe.Last();
            if (v > -2.0f && std::fabs(v) > loudest)
                loudest = std::fabs(v);
            return loudest > 0.05f;
        },
        40000);
    return loudest;
}

TEST(DemoTest, DemoPlayerRunsAndItsSineReachesTheServer) {
    testenv::JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string program = testenv::MakeTempSubdir("demo") + "/demo-synth";
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                          "JACK_DEFAULT_SERVER=" + server.Name()};
    ASSERT_EQ(WaitExit(Spawn({MAKE_DEMO_PATH, PLAYER_PATH, program}, env)), 0);
    ASSERT_EQ(access(program.c_str(), X_OK), 0);

    const pid_t player = Spawn({program}, env);
    ASSERT_GT(player, 0);
    // Ended however the test ends: a player left running holds ctest's output open, and ctest
    // waits for it until the time-out.
    struct Ender {
        pid_t pid;
        ~Ender() {
            kill(pid, SIGTERM);
            WaitExit(pid);
        }
    } ender{player};
    const float loudest = LoudestHeard(server);
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LE(loudest, 1.01f);
    // Still running: the window stayed up.
    EXPECT_EQ(kill(player, 0), 0);
}

// The demo player made in a folder of its own, for a server.
struct DemoPlayer {
    std::string program;
    std::vector<std::string> env;
};

DemoPlayer MakeDemo(const testenv::JackServer& server) {
    DemoPlayer demo{testenv::MakeTempSubdir("demo") + "/demo-synth",
                    {"QT_QPA_PLATFORM=offscreen", "JACK_DEFAULT_SERVER=" + server.Name()}};
    EXPECT_EQ(WaitExit(Spawn({MAKE_DEMO_PATH, PLAYER_PATH, demo.program}, demo.env)), 0);
    return demo;
}

// Whether the player's sine is heard on the server within a while (playing, not only opened).
bool HeardPlaying(const testenv::JackServer& server) {
    return LoudestHeard(server) > 0.05f;
}

// A JACK server of the test's own and the demo player playing into it.
struct PlayingDemo {
    testenv::JackServer server;
    pid_t player = -1;
    // False when the server did not start, or the player's sine was not heard.
    bool Start(const std::string& errorFile = "") {
        if (!server.Start())
            return false;
        const DemoPlayer demo = MakeDemo(server);
        player = Spawn({demo.program}, demo.env, errorFile);
        return player > 0 && HeardPlaying(server);
    }
};

// Asks the player to end as a logout does; its exit status, or -1 (it is then killed) when it has
// not exited within ms.
// The player's threads' stacks on stderr, when gdb is there: where a player that does not end
// waits.
void PrintStacks(pid_t player) {
    if (system("command -v gdb >/dev/null 2>&1") != 0)
        return;
    const std::string command = "gdb -p " + std::to_string(player) +
                                " -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)'";
    std::fprintf(stderr, "The player's threads:\n");
    std::fflush(stderr);
    [[maybe_unused]] const int ran = system(command.c_str());
}

int EndPlayer(pid_t player, int ms) {
    kill(player, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, ms)) {
        PrintStacks(player);
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
        return -1;
    }
    return status;
}

std::string Described(int status) {
    if (status < 0)
        return "did not exit in time";
    return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                               : "exit code " + std::to_string(WEXITSTATUS(status));
}

// What the player wrote on its standard error.
std::string Said(const std::string& errorFile) {
    std::ifstream said(errorFile);
    return std::string((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
}

bool ExitedNormally(int status) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The demo player whose server is killed while it plays: asked to end afterwards, it closes its
// document and the Audio output within a few seconds and exits normally.
TEST(DemoTest, ThePlayerClosesPromptlyAfterItsServerIsKilled) {
    PlayingDemo demo;
    EXPECT_TRUE(demo.Start()) << demo.server.Error();
    ASSERT_GT(demo.player, 0);
    kill(demo.server.Pid(), SIGKILL);
    demo.server.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the player hears of the end
    const int status = EndPlayer(demo.player, 5000);
    EXPECT_TRUE(ExitedNormally(status)) << Described(status);
}

// A logout ends the JACK server and the player together, while it plays (before, PortAudio's
// JACK host aborted the process as its stream stopped).
TEST(DemoTest, ALogoutEndingTheServerAndThePlayerTogetherLetsThePlayerExit) {
    PlayingDemo demo;
    EXPECT_TRUE(demo.Start()) << demo.server.Error();
    ASSERT_GT(demo.player, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    kill(demo.server.Pid(), SIGTERM);
    const int status = EndPlayer(demo.player, 10000);
    EXPECT_TRUE(ExitedNormally(status)) << Described(status);
}

// Whether the process has mapped a semaphore of the server: a JACK client of its is connected.
bool ConnectedTo(pid_t pid, const testenv::JackServer& server) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/dev/shm/jack_sem.") != std::string::npos &&
            line.find("_" + server.Name() + "_") != std::string::npos)
            return true;
    }
    return false;
}

// The server ends at a point of the player's start, as its first JACK client is connected and as
// its stream's ports come (the test's own client is gone by then). The player goes on without
// sound and exits normally when asked (before, PortAudio's JACK host aborted it when the server
// ended while it initialised or opened its stream, or its close waited for the dead server).
TEST(DemoTest, AServerKilledAsThePlayerStartsLeavesItRunning) {
    // The ports are looked for through one client of the test's, opened once for the wait and
    // closed before the server goes: a client opened and closed at every look can leave the
    // server, busy with the player's start, not answering the test's own close.
    struct Point {
        const char* what;
        bool needsProbe;
        std::function<bool(pid_t, const testenv::JackServer&, testenv::JackProbe*)> reached;
    };
    const Point points[] = {
        {"its first JACK client is connected", false,
         [](pid_t player, const testenv::JackServer& server, testenv::JackProbe*) {
             return ConnectedTo(player, server);
         }},
        {"its stream's ports come", true,
         [](pid_t, const testenv::JackServer&, testenv::JackProbe* probe) {
             return probe && probe->Ok() && !probe->Ports(":out_").empty();
         }},
    };
    for (const Point& point : points) {
        // Killed at once, a moment later, or stopped first so that the player is inside a call to
        // it and killed a moment later.
        for (const int way : {0, 1, 2}) {
            const bool stoppedFirst = way == 2;
            static const char* const kWays[] = {", killed at once", ", killed 10 ms later",
                                                ", stopped first"};
            SCOPED_TRACE(std::string(point.what) + kWays[way]);
            testenv::JackServer server;
            ASSERT_TRUE(server.Start()) << server.Error();
            const DemoPlayer demo = MakeDemo(server);
            const std::string errors = testenv::MakeTempSubdir("killed") + "/player.stderr";
            const pid_t player = Spawn({demo.program}, demo.env, errors);
            ASSERT_GT(player, 0);
            {
                std::unique_ptr<testenv::JackProbe> probe;
                if (point.needsProbe)
                    probe = std::make_unique<testenv::JackProbe>(server.Name());
                EXPECT_TRUE(WaitFor([&] { return point.reached(player, server, probe.get()); }, 20000, 1));
            }
            if (way == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stoppedFirst) {
                kill(server.Pid(), SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            kill(server.Pid(), SIGKILL);
            server.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            int ended = 0;
            if (waitpid(player, &ended, WNOHANG) == player) {
                ADD_FAILURE() << "the player ended by itself (" << Described(ended) << "): " << Said(errors);
                continue;
            }
            // A client open the kill caught inside libjack waits out the server's client time-out
            // (10 s here) before the player's bounded JACK calls see it fail.
            const int status = EndPlayer(player, 30000);
            EXPECT_TRUE(ExitedNormally(status)) << Described(status) << ": " << Said(errors);
        }
    }
}

// The server stops answering while the player plays (stopped, as Ctrl+Z in its terminal does):
// asked to end, the player waits for it a bound at most, says so and exits (before, its close
// waited for ever).
TEST(DemoTest, ThePlayerExitsWithinABoundWhenItsServerStopsAnswering) {
    PlayingDemo demo;
    const std::string errors = testenv::MakeTempSubdir("stopped") + "/player.stderr";
    EXPECT_TRUE(demo.Start(errors)) << demo.server.Error();
    ASSERT_GT(demo.player, 0);
    kill(demo.server.Pid(), SIGSTOP);
    const int status = EndPlayer(demo.player, 30000);
    kill(demo.server.Pid(), SIGCONT);
    EXPECT_TRUE(ExitedNormally(status)) << Described(status);
    std::ifstream said(errors);
    const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("The JACK server does not answer."), std::string::npos) << text;
}

// The player made with a packed payload whose member's check sum does not match: the load shows
// that the schematic cannot be read and the window stays; asked to end while that box is up, the
// player closes and exits normally (before, the close waited for the box's click).
TEST(DemoTest, APlayerAskedToEndWhileItsLoadShowsABoxExits) {
    CMemFile packed;
    {
        CPackedArchive archive(&packed, false, false);
        const std::string text(4000, 'a');
        archive.GetArchive().Write(text.data(), UINT(text.size()));
    }
    std::vector<BYTE> bytes = packed.Data();
    ASSERT_GT(bytes.size(), 30u);
    bytes[14] ^= 0x01; // the member's check sum in its local header
    CMemFile entry(bytes.data(), bytes.size());
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddObjectEntry(&entry, "mod.kve"));
    const std::string program = testenv::MakeTempSubdir("damaged") + "/damaged";
    ASSERT_EQ(writer.CreateFromTemplate(PLAYER_PATH, program.c_str()), PAYLOAD_OK);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const pid_t player =
        Spawn({program}, {"QT_QPA_PLATFORM=offscreen", "JACK_DEFAULT_SERVER=no-such-server"});
    ASSERT_GT(player, 0);
    // The box is up once the load has started; the window stays meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(waitpid(player, nullptr, WNOHANG), 0) << "the player ended by itself";
    kill(player, SIGTERM);
    int status = 0;
    const bool exited = WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 5000);
    if (!exited) {
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
    }
    EXPECT_TRUE(exited) << "the player did not exit within 5 s of being asked to";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit code " + std::to_string(WEXITSTATUS(status)));
}

} // namespace
