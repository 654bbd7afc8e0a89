// Test plug-ins that misbehave as plug-ins do, one kind per library (FG_MISBEHAVIOUR names it):
//   Worker        a thread of its own calls the host from effOpen until effClose ends it
//   Hang          a mono gain of 2 whose process call stays inside when the test asks
//   Asker         asks audioMasterGetBlockSize in effOpen and in every process call
//   ThrowOpen     effOpen throws
//   ThrowChunk    effGetChunk throws
//   OddChunk      effGetChunk answers the size and pointer the test sets
//   ThrowProcess  process throws
// It reports to the test through a MisbehaviourWatch.
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "misbehaviour_watch.h"
#include "platform/plugin/vst2.h"

using namespace vst2;

namespace {

constexpr std::string_view kKind = FG_MISBEHAVIOUR;

struct Instance {
    AEffect effect{};
    HostCallback host = nullptr;
    MisbehaviourWatch* watch = nullptr;
    std::thread worker;
    std::atomic<bool> stopWorker{false};
    std::atomic<bool> closed{false};
    char chunk[16] = "own state";
};
// Instances live as long as the library: a test may look at one the host gave up.
Instance g_instances[32];
std::atomic<int> g_next{0};

Instance* Of(AEffect* e) {
    return static_cast<Instance*>(e->object);
}

void RunWorker(Instance* self) {
    MisbehaviourWatch* w = self->watch;
    w->workerRunning = 1;
    const VstInt32 opcodes[] = {audioMasterGetTime, audioMasterUpdateDisplay, audioMasterAutomate,
                                audioMasterGetSampleRate};
    for (int i = 0; !self->stopWorker.load(); ++i) {
        self->host(&self->effect, opcodes[i % 4], 0, 0, nullptr, 0.5f);
        ++w->hostCalls;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    w->workerRunning = 0;
}

VstIntPtr Dispatcher(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    Instance* self = Of(e);
    MisbehaviourWatch* w = self->watch;
    if (self->closed)
        ++w->callsAfterClose;
    ++w->inDispatcher;
    struct Leave {
        MisbehaviourWatch* w;
        ~Leave() { --w->inDispatcher; }
    } leave{w};
    switch (opcode) {
    case effOpen:
        if (kKind == "ThrowOpen")
            throw std::runtime_error("cannot open");
        if (kKind == "Worker")
            self->worker = std::thread(RunWorker, self);
        if (kKind == "Asker") {
            ++w->asks;
            self->host(e, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
        }
        return 0;
    case effClose:
        // As real plug-ins do: their threads end here.
        self->stopWorker = true;
        if (self->worker.joinable())
            self->worker.join();
        self->closed = true;
        ++w->closes;
        return 0;
    case effGetEffectName:
        std::strcpy(static_cast<char*>(ptr), kKind.data());
        return 1;
    case effGetChunk:
        if (kKind == "ThrowChunk")
            throw std::runtime_error("no state to give");
        if (kKind == "OddChunk") {
            *static_cast<void**>(ptr) = w->chunkNull ? nullptr : self->chunk;
            return w->chunkSize;
        }
        *static_cast<void**>(ptr) = self->chunk;
        return sizeof self->chunk;
    default:
        return 0;
    }
}

void ProcessReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
    Instance* self = Of(e);
    MisbehaviourWatch* w = self->watch;
    if (self->closed)
        ++w->callsAfterClose;
    ++w->processCalls;
    if (kKind == "ThrowProcess")
        throw std::runtime_error("bad block");
    if (kKind == "Asker") {
        ++w->asks;
        self->host(e, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
    }
    if (kKind == "Hang" && w->hangNext.exchange(false)) {
        w->inside = 1;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(w->hangMilliseconds.load());
        while (!w->release.load() && std::chrono::steady_clock::now() < end) {
            if (!w->spin.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        w->inside = 0;
    }
    for (VstInt32 i = 0; i < frames; ++i)
        out[0][i] = in[0][i] * 2.0f;
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    Instance* self = &g_instances[g_next++ % 32];
    self->effect = AEffect{};
    self->stopWorker = false;
    self->closed = false;
    self->host = host;
    self->watch = MisbehaviourWatch::Published();
    AEffect& e = self->effect;
    e.magic = kEffectMagic;
    e.dispatcher = Dispatcher;
    e.processReplacing = ProcessReplacing;
    e.numInputs = 1;
    e.numOutputs = 1;
    e.flags = effFlagsCanReplacing;
    e.object = self;
    return &e;
}
