// Test plug-in: an instrument without audio inputs and with two silent outputs that sends every
// MIDI event it receives straight back to the host while it processes. It has no name of its
// own and enters through "main". It logs the status bytes it receives.
#include <atomic>
#include <cstring>

#include "platform/plugin/vst2.h"

using namespace vst2;

namespace {

struct State {
    AEffect effect{};
    HostCallback host = nullptr;
    VstMidiEvent pending[64] = {};
    int pendingCount = 0;
};
State g_states[8];
std::atomic<int> g_next{0};

std::atomic<int> g_log[256];
std::atomic<int> g_logCount{0};

State* StateOf(AEffect* e) { return static_cast<State*>(e->object); }

VstIntPtr Dispatcher(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    State* s = StateOf(e);
    switch (opcode) {
    case effCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ||
                       std::strcmp(static_cast<const char*>(ptr), "sendVstMidiEvent") == 0
                   ? 1
                   : -1;
    case effProcessEvents: {
        auto* list = static_cast<VstEvents*>(ptr);
        for (int i = 0; i < list->numEvents; ++i) {
            if (EventAt(list, i)->type != kVstMidiType)
                continue;
            auto* m = reinterpret_cast<VstMidiEvent*>(EventAt(list, i));
            const int n = g_logCount.load();
            if (n < 256) {
                g_log[n] = static_cast<unsigned char>(m->midiData[0]);
                g_logCount = n + 1;
            }
            if (s->pendingCount < 64)
                s->pending[s->pendingCount++] = *m;
        }
        return 1;
    }
    default:
        return 0;
    }
}

void ProcessReplacing(AEffect* e, float**, float** out, VstInt32 frames) {
    State* s = StateOf(e);
    for (int c = 0; c < 2; ++c)
        std::memset(out[c], 0, sizeof(float) * size_t(frames));
    if (!s->pendingCount)
        return;
    VstEventList<64> list{};
    list.numEvents = s->pendingCount;
    for (int i = 0; i < s->pendingCount; ++i)
        list.events[i] = reinterpret_cast<VstEvent*>(&s->pending[i]);
    s->host(e, audioMasterProcessEvents, 0, 0, &list, 0.0f);
    s->pendingCount = 0;
}

AEffect* Entry(HostCallback host) {
    State* s = &g_states[g_next++ % 8];
    *s = State{};
    s->host = host;
    AEffect& e = s->effect;
    e.magic = kEffectMagic;
    e.dispatcher = Dispatcher;
    e.processReplacing = ProcessReplacing;
    e.numInputs = 0;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsIsSynth;
    e.object = s;
    return &e;
}

} // namespace

// "main" cannot be declared as a C++ function of this type: the symbol is named by hand.
extern "C" __attribute__((visibility("default"))) AEffect* EchoEntry(HostCallback host) __asm__("main");
extern "C" AEffect* EchoEntry(HostCallback host) { return Entry(host); }

extern "C" __attribute__((visibility("default"))) int EchoLogCount() { return g_logCount; }
extern "C" __attribute__((visibility("default"))) int EchoLogAt(int i) { return g_log[i]; }
extern "C" __attribute__((visibility("default"))) void EchoReset() { g_logCount = 0; }
