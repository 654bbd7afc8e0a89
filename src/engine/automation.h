// The automation flag: set while a value change from host automation, MIDI input or a preset
// parameter is being passed on. Read from any thread.
#pragma once
#include <atomic>

extern std::atomic<bool> g_automating;

// Sets the flag for a scope and puts the old value back.
class AutomationScope {
public:
    AutomationScope() : m_old(g_automating.exchange(true)) {}
    ~AutomationScope() { g_automating = m_old; }
    AutomationScope(const AutomationScope&) = delete;
    AutomationScope& operator=(const AutomationScope&) = delete;

private:
    bool m_old;
};
