// Stand-ins for the audio device components and block hooks behind the engine's interfaces:
// they record what the engine and the driver layers ask of them, and on which locks.
#pragma once
#include <atomic>
#include <vector>

#include "engine/audio_drivers.h"
#include "engine/synth.h"
#include "model/inst.h"

namespace testenv {

class AudioDeviceDouble : public CInst, public CAudioDevice {
public:
    explicit AudioDeviceDouble(CSynth* synth, int selected = 0)
        : CInst(synth, nullptr, nullptr, 0, 0), selected(selected), m_synth(synth) {}
    using CInst::ProcessBlock;
    CSynth* GetSynth() override { return m_synth; }

    int GetSelectedIndex() override { return selected; }
    void DeviceStarted(int device) override { started.push_back(device); }
    void DeviceStopped() override { ++stopped; }
    int GetRunningSampleCount() override { return sampleCount; }

    void ReadInputs(float** inputs, float**, int inputCount, int, int frames, int) override {
        NoteLocks();
        lastInput = inputCount > 0 && frames > 0 ? inputs[0][0] : 0.0f;
        ++reads;
    }
    void ProcessBlock(float**, float** outputs, int, int outputCount, int frames, int) override {
        NoteLocks();
        for (int i = 0; i < outputCount; ++i)
            for (int f = 0; f < frames; ++f)
                outputs[i][f] = outputValue;
        lastFrames = frames;
        ++blocks;
    }
    void FillOutput(int count, short* samples) override {
        NoteLocks();
        for (int i = 0; i < count; ++i)
            samples[i] = sampleValue;
        if (muteWhileFilling)
            m_synth->m_mute = 1;
        lastFrames = count;
        ++blocks;
    }
    void ReadInput(int count, const short* samples) override {
        NoteLocks();
        lastInput = count > 0 ? float(samples[0]) : 0.0f;
        ++reads;
    }

    // Set by the test.
    int selected;
    int sampleCount = 0;
    std::atomic<float> outputValue{0.25f};
    short sampleValue = 1000;
    bool muteWhileFilling = false;
    // Recorded.
    std::vector<int> started;
    int stopped = 0;
    std::atomic<int> blocks{0};
    std::atomic<int> reads{0};
    std::atomic<int> lastFrames{0};
    std::atomic<float> lastInput{0.0f};
    std::atomic<bool> blockLockHeld{true};
    std::atomic<bool> audioLockHeld{true};

private:
    // Every block call must come with the locks its interface promises (the block lock only
    // on the ASIO road).
    void NoteLocks() {
        if (m_synth->m_audioMutex.HeldByThisThread() == 0)
            audioLockHeld = false;
        if (m_synth->m_blockMutex.HeldByThisThread() == 0)
            blockLockHeld = false;
    }
    CSynth* m_synth;
};

// A block hook: records the frames it is given, the order of its calls and the audio lock.
class BlockHookDouble : public CInst {
public:
    BlockHookDouble(CSynth* synth, std::vector<int>* order, int id)
        : CInst(synth, nullptr, nullptr, 0, 0), m_synth(synth), m_order(order), m_id(id) {}
    CSynth* GetSynth() override { return m_synth; }
    void ProcessBlock(unsigned frames) override {
        lastFrames = int(frames);
        if (m_synth->m_audioMutex.HeldByThisThread() != 0)
            audioLockSeen = true;
        if (m_order)
            m_order->push_back(m_id);
    }
    void AudioBlockDone() override {
        if (m_order)
            m_order->push_back(-m_id);
    }
    int lastFrames = -1;
    bool audioLockSeen = false; // a call ran while this thread held the engine's audio lock

private:
    CSynth* m_synth;
    std::vector<int>* m_order;
    int m_id;
};

} // namespace testenv
