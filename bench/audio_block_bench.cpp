// The engine's own cost per audio block with an empty program: the ASIO road (the layer's
// callback with its locks, the block entry, the meter) and the DirectSound road, around output
// components that render nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/audio_drivers.h"
#include "engine/synth.h"
#include "io/audio_midi/asio_host.h"
#include "model/inst.h"

namespace {

// Times the engine's handling of one audio block by putting an output component with empty render
// methods in the place of a real one. Each benchmark hangs it in a synth, sets g_driverState to
// the road under test, calls that road's block entry in a loop and then undoes the setup. The ASIO
// road also finds its component and synth through globals, which would outlive both objects if
// they were not cleared.
class EmptyOutput : public CInst, public CAudioDevice {
public:
    explicit EmptyOutput(CSynth* synth) : CInst(synth, nullptr, nullptr, 0, 0), m_synth(synth) {}
    using CInst::ProcessBlock;
    CSynth* GetSynth() override { return m_synth; }
    int GetSelectedIndex() override { return 0; }
    void DeviceStarted(int) override {}
    void DeviceStopped() override {}
    void ProcessBlock(float**, float**, int, int, int, int) override {}
    void FillOutput(int, short*) override {}

private:
    CSynth* m_synth;
};

void AsioBlock(benchmark::State& state) {
    const int frames = int(state.range(0));
    CSynth synth;
    auto* out = new EmptyOutput(&synth);
    synth.m_pAsioOut = out;
    g_asioOutComponent = out;
    g_asioSynth = &synth;
    g_driverState = 2;
    // Four channels back to back: with 64 frames the inputs start at 0 and 64, the outputs at 128
    // and 192.
    std::vector<float> storage(size_t(frames) * 4);
    float* inputs[2] = {storage.data(), storage.data() + frames};
    float* outputs[2] = {storage.data() + 2 * frames, storage.data() + 3 * frames};
    for (auto _ : state)
        benchmark::DoNotOptimize(AsioAudioCallback(inputs, outputs, 2, 2, frames, 0));
    g_driverState = 0;
    g_asioOutComponent = nullptr;
    g_asioSynth = nullptr;
    synth.m_pAsioOut = nullptr;
    delete out;
    // An item is a block, not a frame, so the runs of 64 and 256 frames compare the cost per call.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AsioBlock)->Arg(64)->Arg(256);

void DirectSoundBlock(benchmark::State& state) {
    CSynth synth;
    auto* out = new EmptyOutput(&synth);
    synth.m_pDirectSoundOut = out;
    g_driverState = 1;
    std::vector<short> samples(512);
    for (auto _ : state) {
        synth.OnDirectSoundBlock(512, samples.data());
        benchmark::DoNotOptimize(samples.data());
    }
    g_driverState = 0;
    // The synth outlives the component, so its pointer is cleared before the delete.
    synth.m_pDirectSoundOut = nullptr;
    delete out;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectSoundBlock);

} // namespace
