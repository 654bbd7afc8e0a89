// A plug-in in a host that closes it from its own threads: while a box one of its waves opened is
// up, while a notice for the host waits for a lock the host holds, and at a random point of
// random host-call sequences with boxes in the schematic. Freed areas are marked: nothing writes
// into the engine's tree once it has gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "../audio_component_fixture.h"
#include "components/routing/preset_base.h"
#include "engine/engine_env.h"
#include "engine/host_calls.h"
#include "engine/runtime_view.h"
#include "model/preset_host.h"
#include "platform/arena/arena.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "support/bounded_run.h"
#include "support/freed_marker.h"
#include "support/plugin_mode.h"
#include "support/worker_waves.h"

namespace hostclosetest {
namespace {

using audiotest::AudioComponentTest;
using audiotest::CValueSource;

constexpr int kMsgBoxId = 18;
constexpr int kValueIn = 1, kValueOut = 0;

using testenv::ScopedPluginMode;

// The engine's run-time view: boxes open only where there is one.
class CQuietView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
};

// The host side: its own lock, which its notice callback takes, as hosts guard their state.
// Never destroyed: a notice may reach it after the test that made it.
struct CTestHost {
    std::mutex lock;
    std::atomic<int> notices{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> stuck{false};

    static intptr_t Callback(intptr_t user, int, void*) {
        auto* host = reinterpret_cast<CTestHost*>(user);
        host->entered = true;
        // Tried in a loop (the thread sanitizer does not follow a timed wait); the limit only
        // keeps a broken build from hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!host->lock.try_lock()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                host->stuck = true;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++host->notices;
        host->lock.unlock();
        return 0;
    }
};

CTestHost& NewHost() {
    static auto* hosts = new std::deque<CTestHost>;
    return hosts->emplace_back();
}

bool WaitUntil(const std::atomic<bool>& flag, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!flag && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

struct Block {
    void* at;
    std::size_t bytes;
};

// The application's sink, taken before the fixture puts a recorder over it: these boxes are real.
struct CRealBoxes {
    IMessageSink* const sink = GetMessageSink();
};

class HostCloseTest : private CRealBoxes, public AudioComponentTest {
protected:
    void SetUp() override {
        AudioComponentTest::SetUp();
        m_synth->m_pView = &m_view;
        // The GUI thread takes every call up, however slowly; a call held in a box lets its host
        // thread go on soon.
        SetPresetHostWaitMilliseconds(60000);
        SetPresetHostRunMilliseconds(100);
    }
    void TearDown() override {
        m_synth.reset();
        // An engine whose end was put off is freed before the tables its components use go.
        EXPECT_TRUE(CSynth::WaitForEndedEngines(std::chrono::seconds(30)));
        SetPresetHostWaitMilliseconds(1000);
        SetPresetHostRunMilliseconds(10000);
        AudioComponentTest::TearDown();
    }

    // A Preset Manager with programs and `boxes.size()` parameters, each set by a knob (a value
    // source); a Message Box on the value output of those marked. The host's callback is `host`.
    void Build(const std::vector<bool>& boxes, CTestHost& host) {
        CInst* manager = Add(kPresetManagerTypeId);
        CValueSource* programs = Source();
        programs->m_int = 4;
        Link(programs, 1, manager, 0);
        programs->SendInt(4);
        for (bool box : boxes) {
            CInst* param = Add(kPresetParamTypeId);
            Link(manager, 0, param, 0);
            CValueSource* knob = Source();
            Link(knob, 0, param, kValueIn);
            m_knobs.push_back(knob);
            if (box)
                Link(param, kValueOut, Add(kMsgBoxId), 0);
        }
        Root()->CollectParameters();
        // Linking a box sends it the parameter's value: those boxes went to the recorder.
        SetMessageSink(CRealBoxes::sink);
        m_synth->m_pluginCallback = &CTestHost::Callback;
        m_synth->m_pluginUserData = reinterpret_cast<intptr_t>(&host);
    }
    // Every component block of the tree, to be marked once the engine has freed it.
    std::vector<Block> Blocks() {
        std::vector<Block> blocks;
        CInstCustomContents* contents = Root()->GetContents();
        for (int i = 0; i < contents->GetInstCount(); ++i) {
            CInst* c = contents->GetInst(i);
            if (ArenaContains(c))
                blocks.push_back({c, ArenaBlockSize(c)});
        }
        return blocks;
    }
    static std::size_t Spoiled(const std::vector<Block>& blocks) {
        std::size_t spoiled = 0;
        for (const Block& b : blocks)
            spoiled += testenv::SpoiledBytes(b.at, b.bytes);
        return spoiled;
    }
    static void Mark(const std::vector<Block>& blocks) {
        for (const Block& b : blocks)
            testenv::MarkFreed(b.at, b.bytes);
    }

    CQuietView m_view;
    std::vector<CValueSource*> m_knobs;
};

// The host's parameter call shows a box; the call's wait runs out and the host closes the plug-in
// from its thread while the box is up. The engine's end closes the box as cancelled and lets the
// rest of the box's wave run before the tree goes: once the plug-in has closed no box is up, and
// nothing writes into the freed components.
TEST_F(HostCloseTest, APlugInClosedWhileABoxOfItsWaveIsUpEndsAfterTheBox) {
    ScopedPluginMode plugin;
    CTestHost& host = NewHost();
    Build({true}, host);
    const std::vector<Block> blocks = Blocks();
    CInstCustom* module = Root();
    std::atomic<bool> boxSeen{false}, closed{false};
    bool marked = false, answeredAfterClose = false;
    // The user: sees the box, and once the plug-in has closed marks its freed areas and answers a
    // box that is still up.
    QTimer user;
    user.callOnTimeout([&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box && !closed)
            boxSeen = true;
        if (closed && !marked) {
            Mark(blocks);
            marked = true;
        }
        if (marked && box) {
            answeredAfterClose = true;
            if (auto* b = qobject_cast<QMessageBox*>(box))
                b->done(QMessageBox::Ok);
            else
                box->close();
        }
    });
    user.start(5);
    std::thread hostThread([&] {
        module->SetParameter(0, 0.75f);
        // The call's wait has run out; the host closes the plug-in once the user sees the box.
        EXPECT_TRUE(WaitUntil(boxSeen, std::chrono::seconds(30)));
        m_synth.reset();
        closed = true;
    });
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return marked && !QApplication::activeModalWidget(); },
                                      std::chrono::seconds(30)));
    hostThread.join();
    user.stop();
    ProcessGuiEvents(10);
    EXPECT_TRUE(boxSeen) << "the parameter's box never came up";
    EXPECT_FALSE(answeredAfterClose) << "the box was still up after the plug-in had closed";
    EXPECT_EQ(Spoiled(blocks), 0u) << "the box's wave wrote into the freed schematic";
}

// The host closes the plug-in while a box of its wave is up, from where that wave cannot be waited
// for: from inside the box's own event loop (the host's timer fires there, the common way a host
// closes a plug-in), or from a thread that holds the propagation lock. The close returns at once,
// the box closes as cancelled, and the tree stays until the box's wave has unwound; then it is
// freed (not leaked), and nothing writes into it afterwards.
TEST_F(HostCloseTest, APlugInClosedFromWhereItsBoxCannotBeWaitedForIsFreedAfterTheBox) {
    enum class Closer { HostTimerInsideTheBox, ThreadHoldingTheLock };
    const struct {
        const char* name;
        Closer closer;
    } cases[] = {{"the host's timer inside the box's loop", Closer::HostTimerInsideTheBox},
                 {"a host thread that holds the propagation lock", Closer::ThreadHoldingTheLock}};
    IMessageSink* const recorder = GetMessageSink();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedPluginMode plugin;
        CTestHost& host = NewHost();
        SetMessageSink(recorder);
        m_knobs.clear();
        if (!m_synth) {
            m_synth = std::make_unique<CSynth>();
            m_synth->m_pView = &m_view;
        }
        Build({true}, host);
        const std::vector<Block> blocks = Blocks();
        CValueSource* knob = m_knobs[0];
        std::atomic<bool> boxSeen{false}, closed{false};
        bool marked = false, answeredAfterClose = false;
        std::chrono::steady_clock::time_point closedAt;
        QTimer hostTimer;
        if (c.closer == Closer::HostTimerInsideTheBox) {
            hostTimer.callOnTimeout([&] {
                if (QApplication::activeModalWidget() && !closed) {
                    boxSeen = true;
                    m_synth.reset();
                    closed = true;
                }
            });
            hostTimer.start(5);
        }
        std::thread hostThread([&] {
            if (c.closer != Closer::ThreadHoldingTheLock)
                return;
            EXPECT_TRUE(WaitUntil(boxSeen, std::chrono::seconds(30)));
            CPropagationLock wave;
            m_synth.reset();
            closed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        // The user: turns the knob, sees the box; once the engine is freed marks its areas; answers
        // a box still up long after the close.
        QTimer user;
        user.callOnTimeout([&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box && !closed)
                boxSeen = true;
            if (closed && closedAt == std::chrono::steady_clock::time_point())
                closedAt = std::chrono::steady_clock::now();
            if (closed && !marked && CSynth::WaitForEndedEngines(std::chrono::milliseconds(0))) {
                Mark(blocks);
                marked = true;
            }
            if (closed && box && std::chrono::steady_clock::now() - closedAt > std::chrono::seconds(2)) {
                answeredAfterClose = true;
                if (auto* b = qobject_cast<QMessageBox*>(box))
                    b->done(QMessageBox::Ok);
                else
                    box->close();
            }
        });
        user.start(5);
        QTimer::singleShot(0, [knob] { knob->Send(0.75f); });
        EXPECT_TRUE(testenv::PumpGuiUntil([&] { return marked && !QApplication::activeModalWidget(); },
                                          std::chrono::seconds(30)));
        hostThread.join();
        ProcessGuiEvents(20);
        hostTimer.stop();
        user.stop();
        EXPECT_TRUE(boxSeen) << "the knob's box never came up";
        EXPECT_FALSE(answeredAfterClose) << "the box was still up after the plug-in had closed";
        EXPECT_TRUE(CSynth::WaitForEndedEngines(std::chrono::seconds(30))) << "the closed engine was never freed";
        EXPECT_EQ(Spoiled(blocks), 0u) << "the box's wave wrote into the freed schematic";
        EXPECT_FALSE(host.stuck);
    }
}

// A loop of the engine's wave that no close request reaches (here on a thread of its own) outlasts
// the bound the close waits for it: the close returns, and the tree stays until that wave is over.
TEST_F(HostCloseTest, AnEngineWhoseLoopOutlastsTheCloseBoundIsFreedAfterItsWave) {
    ScopedPluginMode plugin;
    CTestHost& host = NewHost();
    Build({false}, host);
    const std::vector<Block> blocks = Blocks();
    CValueSource* knob = m_knobs[0];
    const void* owner = m_synth.get();
    std::atomic<bool> inLoop{false}, closed{false};
    std::thread wave([&] {
        CPropagationLock lock;
        {
            CPropagationRelease loop(owner);
            inLoop = true;
            WaitUntil(closed, std::chrono::seconds(30));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // The rest of the wave.
        knob->Send(0.5f);
    });
    ASSERT_TRUE(WaitUntil(inLoop, std::chrono::seconds(10)));
    m_synth.reset();
    closed = true;
    EXPECT_TRUE(CSynth::WaitForEndedEngines(std::chrono::seconds(30))) << "the closed engine was never freed";
    Mark(blocks);
    wave.join();
    EXPECT_EQ(Spoiled(blocks), 0u) << "the wave wrote into the freed schematic";
}

// A change on the GUI thread raises a notice for the host (a knob's parameter, a Delay
// Compensation's delay); the host holds its own lock, which its callback takes, while it closes
// the plug-in. The notice is never made inside the wave: the close ends, and the notice reaches
// the host afterwards or not at all.
TEST_F(HostCloseTest, APlugInClosedByAHostHoldingTheLockItsNoticeNeedsEnds) {
    constexpr int kDelayCompensationId = 453;
    const struct {
        const char* name;
        bool delay;
    } cases[] = {{"a knob's parameter notice", false}, {"a delay notice", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ExpectReturnsInTime("the close while a notice waits for the host's lock", [&] {
            ScopedPluginMode plugin;
            CTestHost& host = NewHost();
            Build({false}, host);
            CValueSource* source = m_knobs[0];
            if (c.delay) {
                source = Source();
                Link(source, 1, Add(kDelayCompensationId), 0);
            }
            // What the links sent while the schematic was made does not count.
            ASSERT_TRUE(FlushHostNotices(std::chrono::seconds(30)));
            host.entered = false;
            host.notices = 0;
            std::atomic<bool> holding{false}, closed{false};
            std::thread hostThread([&] {
                std::lock_guard<std::mutex> own(host.lock);
                holding = true;
                EXPECT_TRUE(WaitUntil(host.entered, std::chrono::seconds(10)))
                    << "no notice reached the host";
                m_synth.reset();
                closed = true;
            });
            ASSERT_TRUE(WaitUntil(holding, std::chrono::seconds(10)));
            const bool delay = c.delay;
            QTimer::singleShot(0, [source, delay] {
                if (delay)
                    source->SendInt(64);
                else
                    source->Send(0.25f);
            });
            EXPECT_TRUE(testenv::PumpGuiUntil([&] { return closed.load(); }, std::chrono::seconds(30)));
            hostThread.join();
            EXPECT_TRUE(FlushHostNotices(std::chrono::seconds(30)));
            EXPECT_FALSE(host.stuck);
            EXPECT_LE(host.notices, 1);
        });
    }
}

// The host saves with its lock held while the notice of a knob turned on the GUI thread waits for
// that lock: the GUI thread is free to answer, and the host gets the whole state, not an empty one.
TEST_F(HostCloseTest, AHostSavingWithItsLockHeldGetsTheStateWhileANoticeWaits) {
    ScopedPluginMode plugin;
    CTestHost& host = NewHost();
    Build({false, false}, host);
    // Long enough for any machine to take the call up; far shorter than the notice's own limit.
    SetPresetHostWaitMilliseconds(5000);
    CInstCustom* module = Root();
    std::atomic<bool> holding{false}, saved{false};
    int size = -1;
    std::thread hostThread([&] {
        std::lock_guard<std::mutex> own(host.lock);
        holding = true;
        EXPECT_TRUE(WaitUntil(host.entered, std::chrono::seconds(10))) << "no notice reached the host";
        float* data = nullptr;
        size = module->GetChunk(&data, false);
        saved = true;
    });
    ASSERT_TRUE(WaitUntil(holding, std::chrono::seconds(10)));
    CValueSource* knob = m_knobs[1];
    QTimer::singleShot(0, [knob] { knob->Send(0.5f); });
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return saved.load(); }, std::chrono::seconds(60)));
    hostThread.join();
    EXPECT_TRUE(FlushHostNotices(std::chrono::seconds(30)));
    EXPECT_GT(size, 0) << "the host saved an empty state";
    EXPECT_EQ(host.notices, 1);
}

// ---- Random host-call sequences ----------------------------------------------------------------

// Several host threads call the plug-in at random, the user turns knobs and answers some of the
// boxes the schematic shows, and one host thread closes the plug-in at a random point with its
// own lock held, as hosts do. Each sequence runs in a process of its own under a time bound;
// afterwards no box is up and the freed schematic stays as marked.
class CHostSequence {
public:
    CHostSequence(unsigned seed, CInstCustom* module, CTestHost& host, std::unique_ptr<CSynth>& synth)
        : m_seed(seed), m_module(module), m_host(host), m_synth(synth) {}

    // One host thread: calls while the plug-in is open; the closer closes it at its step.
    void Calls(unsigned thread, bool closer, int closeAt) {
        std::minstd_rand random(m_seed * 7919u + thread);
        std::vector<BYTE> chunk;
        for (int step = 0; step < kSteps; ++step) {
            if (closer && step == closeAt) {
                std::unique_lock<std::shared_mutex> open(m_open);
                std::lock_guard<std::mutex> own(m_host.lock);
                m_closing = true;
                m_synth.reset();
                m_closed = true;
                return;
            }
            std::shared_lock<std::shared_mutex> open(m_open);
            if (m_closed)
                return;
            const int n = int(random() % 3);
            const float v = float(random() % 101) / 100.0f;
            switch (random() % 8) {
            case 0:
            case 1:
                m_module->SetParameter(n, v);
                break;
            case 2:
                m_module->GetParameter(n);
                break;
            case 3:
                m_module->GetParameterName(n);
                break;
            case 4: {
                // The host saves with its lock held.
                std::lock_guard<std::mutex> own(m_host.lock);
                float* data = nullptr;
                const int size = m_module->GetChunk(&data, false);
                if (size > 0 && data)
                    chunk.assign(reinterpret_cast<BYTE*>(data), reinterpret_cast<BYTE*>(data) + size);
                break;
            }
            case 5:
                if (!chunk.empty())
                    m_module->SetChunk(chunk.data(), int(chunk.size()), false);
                break;
            case 6:
                m_module->QueueProgramChange(int(random() % 4), 0);
                break;
            default:
                m_module->GetCurrentProgram();
                break;
            }
        }
    }
    bool Closed() const { return m_closed; }
    // From the moment the close starts, the user touches no knob: the tree goes.
    bool Closing() const { return m_closing; }

    static constexpr int kSteps = 30;

private:
    const unsigned m_seed;
    CInstCustom* const m_module;
    CTestHost& m_host;
    std::unique_ptr<CSynth>& m_synth;
    std::shared_mutex m_open;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_closed{false};
};

TEST_F(HostCloseTest, RandomHostCallSequencesCloseThePlugInAtARandomPoint) {
    struct Case {
        unsigned seed;
        std::vector<bool> boxes;
    };
    std::vector<Case> cases = {
        {1, {true, false, true}}, {2, {true, true, true}},   {3, {false, true, false}},
        {4, {true, true, false}}, {5, {true, false, false}}, {6, {false, false, true}},
    };
    // FG_HOST_SEEDS=FIRST-LAST runs those seeds instead, boxes on the parameters the seed's bits mark.
    if (const char* range = std::getenv("FG_HOST_SEEDS")) {
        char* end = nullptr;
        const unsigned first = unsigned(std::strtoul(range, &end, 10));
        const unsigned last = (end && *end == '-') ? unsigned(std::strtoul(end + 1, nullptr, 10)) : first;
        cases.clear();
        for (unsigned seed = first; seed <= last; ++seed)
            cases.push_back({seed, {(seed & 1) != 0, (seed & 2) != 0, (seed & 4) != 0}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        testenv::ExpectReturnsInTime("a random host-call sequence", [&] {
            ScopedPluginMode plugin;
            CTestHost& host = NewHost();
            Build(c.boxes, host);
            const std::vector<Block> blocks = Blocks();
            std::minstd_rand random(c.seed);
            const int closeAt = int(random() % CHostSequence::kSteps);
            CHostSequence sequence(c.seed, Root(), host, m_synth);
            bool marked = false;
            // The user turns knobs and answers some boxes; once the plug-in has closed, its freed
            // areas are marked.
            QTimer user;
            user.callOnTimeout([&] {
                if (sequence.Closed()) {
                    if (!marked)
                        Mark(blocks);
                    marked = true;
                    return;
                }
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    if (random() % 4 == 0)
                        box->done(QMessageBox::Ok);
                } else if (!sequence.Closing() && random() % 3 == 0) {
                    m_knobs[random() % m_knobs.size()]->Send(float(random() % 101) / 100.0f);
                }
            });
            user.start(3);
            std::vector<std::thread> threads;
            for (unsigned t = 0; t < 3; ++t)
                threads.emplace_back([&, t] { sequence.Calls(t, t == 0, closeAt); });
            EXPECT_TRUE(testenv::PumpGuiUntil([&] { return marked; }, std::chrono::seconds(50)))
                << "the plug-in was not closed";
            for (std::thread& t : threads)
                t.join();
            ProcessGuiEvents(20);
            user.stop();
            EXPECT_TRUE(FlushHostNotices(std::chrono::seconds(30)));
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box outlived the plug-in";
            EXPECT_EQ(Spoiled(blocks), 0u) << "a wave wrote into the freed schematic";
            EXPECT_FALSE(host.stuck);
        });
    }
}

} // namespace
} // namespace hostclosetest
