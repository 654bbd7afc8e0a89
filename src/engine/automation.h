// The automation flag: set while a value change from host automation, MIDI input or a preset
// parameter is being passed on. It is the engine's g_deferRedraws byte under another name, so
// the redraw components see every dispatch that defers redraws. Read from any thread.
#pragma once
#include <atomic>

#include "engine/engine_env.h"

inline std::atomic<BYTE>& g_automating = g_deferRedraws;

// Sets the flag for a scope and puts the old value back.
class AutomationScope {
public:
    AutomationScope() : m_old(g_automating.exchange(1)) {}
    ~AutomationScope() { g_automating = m_old; }
    AutomationScope(const AutomationScope&) = delete;
    AutomationScope& operator=(const AutomationScope&) = delete;

private:
    BYTE m_old;
};
