// The engine's per-block hooks: the audio thread runs them without the engine's locks, every wait
// of the GUI thread for one has a bound, and a run that comes back from a hook given up touches
// nothing of the hook, the list or the engine (the sanitizer build sees it: the hook is freed
// before the run comes back).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/block_hooks.h"
#include "engine/synth.h"
#include "model/inst.h"

namespace {

using namespace std::chrono_literals;

// What a hook does, kept apart from it: a call may come back after the hook has gone.
struct Gate {
    std::atomic<bool> holdNext{false};
    std::atomic<bool> release{false};
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<int> givenUp{0};
};

class CGatedHook : public CInst {
public:
    CGatedHook(CSynth* synth, Gate* gate) : CInst(synth, nullptr, nullptr, 0, 0), m_gate(gate) {}
    void ProcessBlock(unsigned) override {
        Gate* gate = m_gate;
        ++gate->calls;
        if (!gate->holdNext.exchange(false))
            return;
        gate->inside = 1;
        while (!gate->release.load())
            std::this_thread::sleep_for(1ms);
        gate->inside = 0;
    }
    void BlockHookGivenUp() override { ++m_gate->givenUp; }

private:
    Gate* m_gate;
};

bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(1ms);
    return condition();
}

// A hook the audio thread stays inside: each wait of the GUI thread for it ends at the bound with
// the hook given up and freed; the run, let out later, touches none of it; the list goes on.
TEST(BlockHooksTest, AHookTheRunStaysInsideIsGivenUpAtTheBound) {
    enum class Step { Remove, Hold, GiveUpHung, ListEnd };
    const struct Case {
        const char* name;
        Step step;
    } cases[] = {{"remove", Step::Remove},
                 {"hold", Step::Hold},
                 {"the driver's stop", Step::GiveUpHung},
                 {"the list's end", Step::ListEnd}};
    CSynth synth;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate stuck, other;
        auto* hooks = new CBlockHooks;
        auto* hung = new CGatedHook(&synth, &stuck);
        auto* beside = new CGatedHook(&synth, &other);
        hooks->Add(hung);
        hooks->Add(beside);
        stuck.holdNext = true;
        std::atomic<int> answered{-1};
        std::thread audio([&] { answered = hooks->Run(64) ? 1 : 0; });
        ASSERT_TRUE(WaitUntil([&] { return stuck.inside.load() == 1; }));
        EXPECT_EQ(hooks->Inside(), hung);

        const auto start = std::chrono::steady_clock::now();
        switch (c.step) {
        case Step::Remove:
            EXPECT_FALSE(hooks->Remove(hung));
            break;
        case Step::Hold:
            EXPECT_FALSE(hooks->Hold(hung));
            hooks->Resume(hung);
            hooks->Forget(hung);
            break;
        case Step::GiveUpHung:
            EXPECT_EQ(hooks->GiveUpHung(), hung);
            hooks->Forget(hung);
            break;
        case Step::ListEnd:
            delete hooks;
            hooks = nullptr;
            break;
        }
        // The driver's stop counts the bound from when the run entered the hook.
        if (c.step != Step::GiveUpHung)
            EXPECT_GE(std::chrono::steady_clock::now() - start, CBlockHooks::kAnswerBound);
        EXPECT_EQ(stuck.inside.load(), 1);
        EXPECT_EQ(stuck.givenUp.load(), c.step == Step::ListEnd ? 0 : 1);
        delete hung;

        stuck.release = true;
        audio.join();
        EXPECT_EQ(answered.load(), 0) << "the run that came back went on";
        EXPECT_EQ(other.calls.load(), 0);
        if (hooks) {
            EXPECT_EQ(hooks->Inside(), nullptr);
            EXPECT_TRUE(hooks->Run(64));
            EXPECT_EQ(other.calls.load(), 1);
            EXPECT_EQ(stuck.calls.load(), 1);
            delete hooks;
        }
        delete beside;
    }
}

// A hook the run leaves within the bound: the wait ends when it leaves, nothing is given up; a
// held hook skips the blocks until it is resumed.
TEST(BlockHooksTest, AWaitEndsWhenTheRunLeavesAndAHeldHookSkipsBlocks) {
    CSynth synth;
    Gate slow, plain;
    CBlockHooks hooks;
    auto hook = std::make_unique<CGatedHook>(&synth, &slow);
    auto beside = std::make_unique<CGatedHook>(&synth, &plain);
    hooks.Add(hook.get());
    hooks.Add(beside.get());

    slow.holdNext = true;
    std::thread audio([&] { hooks.Run(64); });
    ASSERT_TRUE(WaitUntil([&] { return slow.inside.load() == 1; }));
    std::thread letOut([&] {
        std::this_thread::sleep_for(100ms);
        slow.release = true;
    });
    EXPECT_TRUE(hooks.Hold(hook.get()));
    EXPECT_EQ(slow.inside.load(), 0);
    letOut.join();
    audio.join();
    EXPECT_EQ(slow.givenUp.load(), 0);

    EXPECT_TRUE(hooks.Run(64));
    EXPECT_EQ(slow.calls.load(), 1) << "held";
    EXPECT_EQ(plain.calls.load(), 2);
    hooks.Resume(hook.get());
    EXPECT_TRUE(hooks.Run(64));
    EXPECT_EQ(slow.calls.load(), 2);
    EXPECT_TRUE(hooks.Remove(hook.get()));
    EXPECT_TRUE(hooks.Remove(beside.get()));
}

} // namespace
