// Test plug-in: a mono gain of 2 with one parameter and a state chunk. It records what the host
// told it, for the tests to read through the exported Gain... functions.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/plugin/vst2.h"

using namespace vst2;

namespace {

struct State {
    AEffect effect{};
    char chunk[256] = {};
    int chunkSize = 0;
};
// Instances take these slots in turn, so the ninth one gets the first slot again and wipes its
// state. No more than eight may be in use at once.
State g_states[8];
std::atomic<int> g_next{0};

// These records belong to the library, not to an instance: with several instances loaded, they mix
// what all of them were told.
std::atomic<float> g_rate{0.0f};
std::atomic<long> g_block{0};
std::atomic<int> g_calls{0};
std::atomic<int> g_maxFrames{0};
std::atomic<float> g_firstInput{-1.0f};

State* StateOf(AEffect* e) { return static_cast<State*>(e->object); }

VstIntPtr Dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    State* s = StateOf(e);
    switch (opcode) {
    case effSetSampleRate:
        g_rate = opt;
        return 0;
    case effSetBlockSize:
        g_block = long(value);
        return 0;
    case effGetEffectName:
        std::strcpy(static_cast<char*>(ptr), "Gain");
        return 1;
    case effGetParamName:
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "Gain" : "Pan");
        return 0;
    case effGetParamDisplay:
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "2.00" : "C");
        return 0;
    case effGetParamLabel:
        std::strcpy(static_cast<char*>(ptr), index == 0 ? "x" : "%");
        return 0;
    case effCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "bypass") == 0 ? 1 : 0;
    // The host receives a pointer into the instance's own buffer, not a copy. A later effSetChunk
    // changes the bytes behind it.
    case effGetChunk:
        *static_cast<void**>(ptr) = s->chunk;
        return s->chunkSize;
    case effSetChunk:
        // A chunk larger than the buffer is cut to fit: of 300 bytes, the first 256 are kept and
        // the size becomes 256.
        s->chunkSize = int(std::min<VstIntPtr>(value, sizeof(s->chunk)));
        std::memcpy(s->chunk, ptr, size_t(s->chunkSize));
        return 0;
    default:
        return 0;
    }
}

void ProcessReplacing(AEffect*, float** in, float** out, VstInt32 frames) {
    // The old count is compared, so only the first call after loading or GainReset stores a
    // sample. That call needs at least one frame, because the sample is read before the loop.
    if (g_calls++ == 0)
        g_firstInput = in[0][0];
    g_maxFrames = std::max<int>(g_maxFrames, frames);
    for (VstInt32 i = 0; i < frames; ++i)
        out[0][i] = in[0][i] * 2.0f;
}

// Values are fixed per index and have no effect on the sound: processing always doubles the input.
float GetParameter(AEffect*, VstInt32 index) { return index == 0 ? 0.5f : 0.25f; }

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback) {
    State* s = &g_states[g_next++ % 8];
    *s = State{};
    const char initial[] = "gain state";
    std::memcpy(s->chunk, initial, sizeof(initial));
    // The size counts the terminating zero: ten characters give a chunk of 11 bytes.
    s->chunkSize = sizeof(initial);
    AEffect& e = s->effect;
    e.magic = kEffectMagic;
    e.dispatcher = Dispatcher;
    e.processReplacing = ProcessReplacing;
    e.getParameter = GetParameter;
    e.numParams = 2;
    e.numInputs = 1;
    e.numOutputs = 1;
    e.flags = effFlagsCanReplacing;
    // StateOf reads this pointer back, so it must be set before the host can send any opcode.
    e.object = s;
    return &e;
}

extern "C" __attribute__((visibility("default"))) float GainLastRate() { return g_rate; }
extern "C" __attribute__((visibility("default"))) long GainLastBlock() { return g_block; }
extern "C" __attribute__((visibility("default"))) int GainProcessCalls() { return g_calls; }
extern "C" __attribute__((visibility("default"))) int GainMaxFrames() { return g_maxFrames; }
extern "C" __attribute__((visibility("default"))) float GainFirstInput() { return g_firstInput; }
// The last sample rate and block size survive a reset. Setting the call count to zero also lets
// the next block record its first input again.
extern "C" __attribute__((visibility("default"))) void GainReset() {
    g_calls = 0;
    g_maxFrames = 0;
    g_firstInput = -1.0f;
}
