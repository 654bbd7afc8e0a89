// The engine in plug-in mode (exported, not stand-alone) for a scope's lifetime: its own program
// runs the Mono Outs through the host block.
#pragma once
#include "engine/engine_env.h"

namespace testenv {

class ScopedPluginMode {
public:
    ScopedPluginMode() : m_old(GetEngineAppHooks()) {
        CEngineAppHooks hooks = m_old;
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
    }
    ~ScopedPluginMode() { SetEngineAppHooks(m_old); }
    ScopedPluginMode(const ScopedPluginMode&) = delete;
    ScopedPluginMode& operator=(const ScopedPluginMode&) = delete;

private:
    CEngineAppHooks m_old;
};

} // namespace testenv
