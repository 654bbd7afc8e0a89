// Test plug-in: a synth with 300 inputs and 300 outputs, more than a schematic can number. Each
// output carries its input plus the channel number, so every buffer the host hands over is used.
#include "platform/plugin/vst2.h"

using namespace vst2;

namespace {

constexpr int kChannels = 300;

AEffect g_effect{};

VstIntPtr Dispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    return 0;
}

void ProcessReplacing(AEffect*, float** in, float** out, VstInt32 frames) {
    for (int c = 0; c < kChannels; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            out[c][i] = in[c][i] + float(c);
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback) {
    g_effect = AEffect{};
    g_effect.magic = kEffectMagic;
    g_effect.dispatcher = Dispatcher;
    g_effect.processReplacing = ProcessReplacing;
    g_effect.numInputs = kChannels;
    g_effect.numOutputs = kChannels;
    g_effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
    return &g_effect;
}
