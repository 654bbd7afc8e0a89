// The engine's block entries, the CPU-load meter and the running sample counter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio_drivers.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "support/audio_device_double.h"

namespace {

using testenv::AudioDeviceDouble;
using testenv::BlockHookDouble;

int g_internal = 0;
bool g_exported = false;

class AudioCallbackTest : public testing::Test {
protected:
    void SetUp() override {
        m_savedHooks = GetEngineAppHooks();
        CEngineAppHooks hooks = m_savedHooks;
        g_internal = 0;
        g_exported = false;
        hooks.internalOption = [] { return g_internal; };
        hooks.isExported = [] { return g_exported; };
        hooks.isStandaloneExe = [] { return true; };
        SetEngineAppHooks(hooks);
        g_driverState = 0;
    }
    void TearDown() override {
        g_driverState = 0;
        g_asioInComponent = g_asioOutComponent = nullptr;
        SetEngineAppHooks(m_savedHooks);
    }

    AudioDeviceDouble* Add(CInst*& field, int selected = 0) {
        devices.push_back(std::make_unique<AudioDeviceDouble>(&synth, selected));
        field = devices.back().get();
        return devices.back().get();
    }

    // Runs one ASIO block as the layer does: the block hooks, then the block under its locks.
    void AsioBlock(int outs, int frames) {
        ASSERT_TRUE(synth.RunDriverBlockHooks(unsigned(frames)));
        synth.LockBlock();
        synth.Lock();
        CSynth::OnAsioBlock(inputs, outputs, 2, outs, frames, 0);
        synth.Unlock();
        synth.UnlockBlock();
    }

    CSynth synth;
    std::vector<std::unique_ptr<AudioDeviceDouble>> devices;
    float in0[64] = {0.5f}, in1[64] = {};
    float out0[65], out1[65], out2[65];
    float* inputs[2] = {in0, in1};
    float* outputs[3] = {out0, out1, out2};

private:
    CEngineAppHooks m_savedHooks;
};

void Fill(float* p, int n, float v) {
    for (int i = 0; i < n; ++i)
        p[i] = v;
}

TEST_F(AudioCallbackTest, AsioBlockWithoutOutputZeroesExactlyTheOutputsAndMeasuresNothing) {
    for (float* o : outputs)
        Fill(o, 65, 9.0f);
    AsioBlock(2, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out0[i], 0.0f);
        EXPECT_EQ(out1[i], 0.0f);
    }
    EXPECT_EQ(out0[64], 9.0f); // past the frames
    EXPECT_EQ(out2[0], 9.0f);  // past the output count
    EXPECT_EQ(synth.m_cpuLoadBlocks, 0);
    EXPECT_FLOAT_EQ(synth.m_cpuLoad, -1.0f);
}

TEST_F(AudioCallbackTest, AsioBlockWithInputOnlyIsSilentAndNeverReadsTheInput) {
    AudioDeviceDouble* in = Add(synth.m_pAsioIn);
    g_asioInComponent = in;
    g_driverState = 2;
    Fill(out0, 65, 9.0f);
    AsioBlock(1, 64);
    EXPECT_EQ(in->reads, 0);
    EXPECT_EQ(out0[0], 0.0f);
}

TEST_F(AudioCallbackTest, AsioBlockReadsInputsThenRendersUnderBothLocks) {
    AudioDeviceDouble* in = Add(synth.m_pAsioIn);
    AudioDeviceDouble* out = Add(synth.m_pAsioOut);
    g_asioInComponent = in;
    g_asioOutComponent = out;
    g_driverState = 2;
    AsioBlock(3, 64);
    EXPECT_EQ(in->reads, 1);
    EXPECT_EQ(in->lastInput, 0.5f);
    EXPECT_EQ(out->blocks, 1);
    EXPECT_EQ(out2[63], 0.25f);
    EXPECT_TRUE(out->blockLockHeld && out->audioLockHeld && in->audioLockHeld);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 1);
    EXPECT_NEAR(synth.m_cpuLoadSeconds, 64.0f / 44100.0f, 1e-7);

    // A late block after the driver state changed: no input read, silence, still measured.
    g_driverState = 1;
    AsioBlock(1, 64);
    EXPECT_EQ(in->reads, 1);
    EXPECT_EQ(out->blocks, 1);
    EXPECT_EQ(out0[0], 0.0f);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 2);
}

TEST_F(AudioCallbackTest, BlockHooksRunInOrderOnlyInInternalMode) {
    std::vector<int> order;
    auto* a = new BlockHookDouble(&synth, &order, 1);
    auto* b = new BlockHookDouble(&synth, &order, 2);
    synth.AddBlockHook(a);
    synth.AddBlockHook(b);
    AudioDeviceDouble* out = Add(synth.m_pAsioOut);
    AudioDeviceDouble* ds = Add(synth.m_pDirectSoundOut);
    g_asioOutComponent = out;
    short samples[101];

    for (int internal : {0, 12345}) {
        g_internal = internal;
        g_driverState = 2;
        AsioBlock(1, 64);
        g_driverState = 1;
        synth.OnDirectSoundBlock(101, samples);
        EXPECT_TRUE(order.empty()) << internal;
    }

    g_internal = kInternalModeCode;
    g_driverState = 2;
    AsioBlock(1, 64);
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2}));
    EXPECT_EQ(a->lastFrames, 64);
    order.clear();
    g_driverState = 1;
    synth.OnDirectSoundBlock(101, samples); // odd count: 50 frames
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2}));
    EXPECT_EQ(b->lastFrames, 50);
    // Both roads run the hooks before the block takes the audio lock: the GUI thread never
    // waits for a lock the audio thread holds inside a plug-in.
    EXPECT_FALSE(a->audioLockSeen || b->audioLockSeen);
    (void)ds;

    synth.RemoveBlockHook(a);
    synth.RemoveBlockHook(b);
    delete a;
    delete b;
}

TEST_F(AudioCallbackTest, DirectSoundBlock) {
    AudioDeviceDouble* out = Add(synth.m_pDirectSoundOut);
    short samples[512];
    auto allEqual = [&](short v) {
        for (short s : samples)
            if (s != v)
                return false;
        return true;
    };

    // Runs: the component fills, under the audio lock, and the block is measured.
    g_driverState = 1;
    synth.OnDirectSoundBlock(512, samples);
    EXPECT_TRUE(allEqual(1000));
    EXPECT_EQ(out->blocks, 1);
    EXPECT_TRUE(out->audioLockHeld);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 1);
    EXPECT_NEAR(synth.m_cpuLoadSeconds, 256.0f / 44100.0f, 1e-7);

    // Muted: zeros, nothing called, nothing measured.
    synth.m_mute = 1;
    std::fill(std::begin(samples), std::end(samples), short(7));
    synth.OnDirectSoundBlock(512, samples);
    EXPECT_TRUE(allEqual(0));
    EXPECT_EQ(out->blocks, 1);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 1);
    synth.m_mute = 0;

    // Muted while rendering: that block is zeros.
    out->muteWhileFilling = true;
    synth.OnDirectSoundBlock(512, samples);
    EXPECT_EQ(out->blocks, 2);
    EXPECT_TRUE(allEqual(0));
    synth.m_mute = 0;
    out->muteWhileFilling = false;

    // Without the compiled program, or with another driver: zeros, measured.
    BYTE* code = synth.m_pCode;
    synth.m_pCode = nullptr;
    std::fill(std::begin(samples), std::end(samples), short(7));
    synth.OnDirectSoundBlock(512, samples);
    EXPECT_TRUE(allEqual(0));
    synth.m_pCode = code;
    g_driverState = 2;
    std::fill(std::begin(samples), std::end(samples), short(7));
    synth.OnDirectSoundBlock(512, samples);
    EXPECT_TRUE(allEqual(0));
    EXPECT_EQ(out->blocks, 2);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 4);
}

TEST_F(AudioCallbackTest, DirectSoundCaptureOnlyWhileDirectSoundRuns) {
    AudioDeviceDouble* in = Add(synth.m_pDirectSoundIn);
    short samples[4] = {-32768, 1, 2, 3};
    synth.OnDirectSoundCapture(4, samples);
    EXPECT_EQ(in->reads, 0);
    g_driverState = 1;
    synth.OnDirectSoundCapture(4, samples);
    EXPECT_EQ(in->reads, 1);
    EXPECT_EQ(in->lastInput, -32768.0f);
    EXPECT_TRUE(in->audioLockHeld);
}

// A rebuild on the GUI thread holds the audio lock: the driver's blocks are silence at once.
TEST_F(AudioCallbackTest, BlocksNeverWaitForALockTheGuiThreadHolds) {
    AudioDeviceDouble* out = Add(synth.m_pDirectSoundOut);
    AudioDeviceDouble* in = Add(synth.m_pDirectSoundIn);
    g_driverState = 1;
    std::atomic<bool> held{false}, done{false};
    std::thread gui([&] {
        synth.Lock();
        held = true;
        // Released when the block has returned, or after a long while so that a waiting
        // block fails the test instead of hanging it.
        for (int i = 0; i < 1000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        synth.Unlock();
    });
    while (!held)
        std::this_thread::yield();
    short samples[64];
    std::fill(std::begin(samples), std::end(samples), short(7));
    synth.OnDirectSoundCapture(64, samples);
    synth.OnDirectSoundBlock(64, samples);
    const bool returnedWhileHeld = !done;
    done = true;
    gui.join();
    EXPECT_TRUE(returnedWhileHeld);
    for (short s : samples)
        EXPECT_EQ(s, 0);
    EXPECT_EQ(out->blocks, 0);
    EXPECT_EQ(in->reads, 0);
}

TEST_F(AudioCallbackTest, CpuLoadMeterPublishesPerHalfSecondOfAudio) {
    synth.UpdateCpuLoad(50.0f, 0.1f);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 1);
    synth.UpdateCpuLoad(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(synth.m_cpuLoad, -1.0f);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 0);
    EXPECT_EQ(synth.m_cpuLoadSeconds, 0.0f);

    // 512 frames at 44100 Hz: the 44th block closes the window.
    const float seconds = 512.0f / 44100.0f;
    for (int block = 1; block <= 43; ++block) {
        synth.UpdateCpuLoad(block % 2 ? 10.0f : 30.0f, seconds);
        ASSERT_FLOAT_EQ(synth.m_cpuLoad, -1.0f) << block;
    }
    synth.UpdateCpuLoad(20.0f, seconds);
    EXPECT_NEAR(synth.m_cpuLoad, (22 * 10.0f + 21 * 30.0f + 20.0f) / 44.0f, 1e-3);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 0);
    EXPECT_EQ(synth.m_cpuLoadSeconds, 0.0f);

    // A block of load 0 counts; a block exactly completing half a second closes the window.
    synth.UpdateCpuLoad(0.0f, 0.25f);
    EXPECT_EQ(synth.m_cpuLoadBlocks, 1);
    synth.UpdateCpuLoad(40.0f, 0.25f);
    EXPECT_FLOAT_EQ(synth.m_cpuLoad, 20.0f);
}

TEST_F(AudioCallbackTest, RunningSampleCountAndAudioRunning) {
    EXPECT_EQ(synth.GetRunningSampleCount(), 0);
    EXPECT_FALSE(synth.IsAudioRunning());

    AudioDeviceDouble* asio = Add(synth.m_pAsioOut, 0);
    asio->sampleCount = 111;
    AudioDeviceDouble* ds = Add(synth.m_pDirectSoundOut, 0);
    ds->sampleCount = 222;
    EXPECT_FALSE(synth.IsAudioRunning()); // no driver

    g_driverState = 2;
    EXPECT_EQ(synth.GetRunningSampleCount(), 111);
    EXPECT_TRUE(synth.IsAudioRunning());
    asio->selected = -1;
    EXPECT_EQ(synth.GetRunningSampleCount(), 0);
    EXPECT_FALSE(synth.IsAudioRunning());

    g_driverState = 1;
    EXPECT_EQ(synth.GetRunningSampleCount(), 222);
    EXPECT_TRUE(synth.IsAudioRunning());

    AudioDeviceDouble* host = Add(synth.m_pHostOut, 0);
    host->sampleCount = 333;
    // The driver's output plays before a TP Out (compiled in the editor, not played there); the
    // TP Out counts when no driver runs.
    EXPECT_EQ(synth.GetRunningSampleCount(), 222);
    g_driverState = 0;
    EXPECT_EQ(synth.GetRunningSampleCount(), 333);
    synth.m_pHostOut = nullptr;

    // An exported program counts with the plug-in counter, and always runs.
    g_exported = true;
    g_driverState = 0;
    synth.m_pluginSampleCounter = 444;
    EXPECT_EQ(synth.GetRunningSampleCount(), 444);
    EXPECT_TRUE(synth.IsAudioRunning());
}

} // namespace
