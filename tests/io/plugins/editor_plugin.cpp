// Test plug-in with an editor: a red X11 child window in the window the host gives, 200 x 100
// pixels unless FG_EDITOR_WIDTH and FG_EDITOR_HEIGHT say otherwise (its rectangle says the same),
// and a count of the idle calls it gets.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>

#include "platform/plugin/vst2.h"

using namespace vst2;

#ifndef FG_EDITOR_WIDTH
#define FG_EDITOR_WIDTH 200
#define FG_EDITOR_HEIGHT 100
#endif

namespace {

// Both sizes are fixed when the plug-in is built, and the window and the reported rectangle draw
// on the same pair, so they cannot disagree.
constexpr int kWidth = FG_EDITOR_WIDTH;
constexpr int kHeight = FG_EDITOR_HEIGHT;

AEffect g_effect{};
Display* g_display = nullptr;
Window g_window = 0;
// Height stands before width here: at the default size the fields are 0, 0, 100, 200.
ERect g_rect{0, 0, kHeight, kWidth};
std::atomic<int> g_idle{0};
std::atomic<long> g_parent{0};

VstIntPtr Dispatcher(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
    case effEditOpen: {
        g_display = XOpenDisplay(nullptr);
        if (!g_display)
            return 0;
        // The host passes the parent's X window id itself in the pointer argument, so the pointer
        // is converted to a number and never dereferenced.
        const auto parent = Window(reinterpret_cast<std::uintptr_t>(ptr));
        g_parent = long(parent);
        g_window = XCreateSimpleWindow(g_display, parent, 0, 0, kWidth, kHeight, 0, 0, 0xFF0000);
        XMapWindow(g_display, g_window);
        // Xlib buffers requests. Waiting for the server here means the child has been created and
        // mapped before the host hears that the open succeeded.
        XSync(g_display, False);
        return 1;
    }
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &g_rect;
        return 1;
    case effEditIdle:
        ++g_idle;
        return 0;
    case effEditClose:
        // Clearing the display after closing makes a repeated close, or one after a failed open,
        // do nothing.
        if (g_display) {
            XDestroyWindow(g_display, g_window);
            XCloseDisplay(g_display);
            g_display = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}

void ProcessReplacing(AEffect*, float**, float**, VstInt32) {}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback) {
    // There is one static effect, so a second call resets and returns the same object. The idle
    // count and the parent id carry over.
    g_effect = AEffect{};
    g_effect.magic = kEffectMagic;
    g_effect.dispatcher = Dispatcher;
    g_effect.processReplacing = ProcessReplacing;
    g_effect.numInputs = 1;
    g_effect.numOutputs = 1;
    g_effect.flags = effFlagsHasEditor | effFlagsCanReplacing;
    return &g_effect;
}

extern "C" __attribute__((visibility("default"))) int EditorIdleCount() { return g_idle; }
extern "C" __attribute__((visibility("default"))) long EditorParent() { return g_parent; }
