// The demo player that tools/demo makes: the maker appends the demo schematic to the player,
// and the started program plays its sine into a JACK server (dummy back-end), heard by a JACK
// client of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <string>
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

template <class F>
bool WaitFor(F done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

TEST(DemoTest, DemoPlayerRunsAndItsSineReachesTheServer) {
    testenv::JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string program = testenv::MakeTempSubdir("demo") + "/demo-synth";
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "JACK_DEFAULT_SERVER=" + server.Name()};
    ASSERT_EQ(WaitExit(Spawn({MAKE_DEMO_PATH, PLAYER_PATH, program}, env)), 0);
    ASSERT_EQ(access(program.c_str(), X_OK), 0);

    const pid_t player = Spawn({program}, env);
    ASSERT_GT(player, 0);
    testenv::JackProbe probe(server.Name());
    ASSERT_TRUE(probe.Ok());
    std::vector<std::string> outputs;
    EXPECT_TRUE(WaitFor(
        [&] {
            outputs = probe.Ports("PortAudio:out_");
            return !outputs.empty();
        },
        20000));
    float loudest = 0.0f;
    if (!outputs.empty()) {
        ASSERT_TRUE(probe.Listen(outputs[0]));
        // The last sample of each period: a sine is seldom near zero at all of them.
        WaitFor(
            [&] {
                const float v = probe.Last();
                if (v > -2.0f && std::fabs(v) > loudest)
                    loudest = std::fabs(v);
                return loudest > 0.05f;
            },
            20000);
    }
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LE(loudest, 1.01f);
    // Still running: the window stayed up.
    EXPECT_EQ(kill(player, 0), 0);
    kill(player, SIGTERM);
    WaitExit(player);
}

// The demo player playing through PortAudio's JACK host when its server is killed: asked to end
// afterwards, it closes its document and the Audio output within a few seconds and exits
// normally (before, the stop waited ten minutes for the dead server, or aborted in PortAudio).
TEST(DemoTest, ThePlayerClosesPromptlyAfterItsServerIsKilled) {
    testenv::JackServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string program = testenv::MakeTempSubdir("demo") + "/demo-synth";
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                          "JACK_DEFAULT_SERVER=" + server.Name()};
    ASSERT_EQ(WaitExit(Spawn({MAKE_DEMO_PATH, PLAYER_PATH, program}, env)), 0);
    const pid_t player = Spawn({program}, env);
    ASSERT_GT(player, 0);
    bool playing = false;
    {
        // Gone before the server: a client of the test must not outlive it.
        // Playing, not only opened: the ports are there before the stream's open has ended, and a
        // server killed in between aborts PortAudio's JACK host inside the open.
        testenv::JackProbe probe(server.Name());
        ASSERT_TRUE(probe.Ok());
        std::vector<std::string> outputs;
        WaitFor(
            [&] {
                outputs = probe.Ports("PortAudio:out_");
                return !outputs.empty();
            },
            20000);
        ASSERT_FALSE(outputs.empty());
        ASSERT_TRUE(probe.Listen(outputs[0]));
        playing = WaitFor(
            [&] {
                const float v = probe.Last();
                return v > -2.0f && std::fabs(v) > 0.05f;
            },
            20000);
    }
    EXPECT_TRUE(playing);
    kill(server.Pid(), SIGKILL);
    server.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the player hears of the end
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
    const pid_t player = Spawn({program}, {"QT_QPA_PLATFORM=offscreen", "JACK_DEFAULT_SERVER=no-such-server"});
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
