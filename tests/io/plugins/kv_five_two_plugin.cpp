// Test DLL plug-in: five frame inputs and two frame outputs. Every frame it writes lane + 1 into
// each sample of its output 0's lane and logs the lane; it reserves 16 bytes of its own. Built
// with FG_KV_THROW_IN it throws in that operation ("main" or "ProcessFrame").
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/plugin/kv_plugin.h"

#ifndef FG_KV_THROW_IN
#define FG_KV_THROW_IN ""
#endif

namespace {

// As a string_view, the name is compared by its text. Plain character pointers would be compared
// by address.
constexpr std::string_view kThrowIn = FG_KV_THROW_IN;

// The base must stay the first member: the host holds only a pointer to it, and Self casts that
// pointer back to the whole Plugin.
struct Plugin {
    CKvPluginObject base;
    CKvPluginContext* context;
    int ownOffset;
};

std::atomic<int> g_lanes[4096];
std::atomic<int> g_laneCount{0};
std::atomic<int> g_lastTrigger{-1};
std::atomic<int> g_lastInput{-1};
std::atomic<int> g_initLanes{0};
std::atomic<int> g_ownOffset{0};

Plugin* Self(CKvPluginObject* o) { return reinterpret_cast<Plugin*>(o); }

const char* const kInputLabels[] = {"a", "b", "c", "d", "e"};
const char* const kOutputLabels[] = {"left", "right"};

// The operations are matched by position alone, so their order must follow the declaration of
// CKvPluginOps.
const CKvPluginOps kOps = {
    [](CKvPluginObject*) { return 5; },
    [](CKvPluginObject*) { return 2; },
    [](CKvPluginObject*, int i) { return kInputLabels[i]; },
    [](CKvPluginObject*, int i) { return kOutputLabels[i]; },
    [](CKvPluginObject*, int) { return 22; },
    [](CKvPluginObject*, int) { return 22; },
    [](CKvPluginObject*, int id, int input) {
        g_lastTrigger = id;
        g_lastInput = input;
    },
    [](CKvPluginObject* o, void* data, int length, int lane) {
        Plugin* self = Self(o);
        // Throwing comes before the logging, so a frame that fails this way is not counted.
        if (kThrowIn == "ProcessFrame")
            throw std::runtime_error("bad frame");
        const int n = g_laneCount.load();
        if (n < 4096) {
            // The lane is stored before the count is raised, so a reader on another thread that
            // sees the new count also finds its entry. Once 4096 are logged, further frames are
            // still processed but not recorded.
            g_lanes[n] = lane;
            g_laneCount = n + 1;
        }
        // An offset of zero or less means there is nowhere to write. The frame has been logged by
        // then, so it still counts.
        const int offset = self->context->GetOutputOffset(self->context->owner, 0);
        if (offset <= 0)
            return;
        // Lanes lie 1024 bytes apart, room for 256 floats, after 16 leading bytes. Lane 2 starts
        // at offset + 2064 and is filled with 3.0.
        float* out = reinterpret_cast<float*>(static_cast<char*>(data) + offset + 16 + 1024 * lane);
        for (int i = 0; i < length; ++i)
            out[i] = float(lane + 1);
    },
    [](CKvPluginObject* o, int* offset) {
        // The running offset is noted before it is moved on: if 64 comes in, the plug-in's own
        // bytes start at 64 and the caller continues from 80.
        Self(o)->ownOffset = *offset;
        g_ownOffset = *offset;
        *offset += 16;
    },
    [](CKvPluginObject*, void*, int lane) { g_initLanes |= 1 << lane; },
};

CKvPluginObject* Entry(CKvPluginContext* context) {
    if (kThrowIn == "main")
        throw std::runtime_error("cannot start");
    // malloc runs no constructors, so the members have to be filled in by hand before the object
    // is handed out.
    auto* p = static_cast<Plugin*>(std::malloc(sizeof(Plugin)));
    p->base.ops = &kOps;
    p->context = context;
    p->ownOffset = 0;
    return &p->base;
}

} // namespace

extern "C" __attribute__((visibility("default"))) CKvPluginObject* KvEntry(CKvPluginContext* c) __asm__("main");
extern "C" CKvPluginObject* KvEntry(CKvPluginContext* c) { return Entry(c); }

extern "C" __attribute__((visibility("default"))) int KvLaneCount() { return g_laneCount; }
extern "C" __attribute__((visibility("default"))) int KvLaneAt(int i) { return g_lanes[i]; }
extern "C" __attribute__((visibility("default"))) int KvLastTrigger() { return g_lastTrigger; }
extern "C" __attribute__((visibility("default"))) int KvLastInput() { return g_lastInput; }
extern "C" __attribute__((visibility("default"))) int KvInitLanes() { return g_initLanes; }
extern "C" __attribute__((visibility("default"))) int KvOwnOffset() { return g_ownOffset; }
// The last trigger, last input and own offset keep their values. Old lane entries stay too, until
// new frames overwrite them from index 0.
extern "C" __attribute__((visibility("default"))) void KvReset() {
    g_laneCount = 0;
    g_initLanes = 0;
}
