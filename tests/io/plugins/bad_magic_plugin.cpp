// Test plug-in whose effect record has the wrong magic.
#include "platform/plugin/vst2.h"

namespace {
vst2::AEffect g_effect{};
}

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback) {
    g_effect.magic = 0x12345678;
    return &g_effect;
}
