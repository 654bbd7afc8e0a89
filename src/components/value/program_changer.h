// The hidden ticker that applies a preset manager's queued program change on the GUI thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "components/value/timers.h"
#include "engine/midi_event.h"

class CInstPresetManager;

class CProgramChanger : public CInstTicker100 {
public:
    // No symbol: no connectors, not in any module's contents, never saved.
    CProgramChanger(CSynth* synth, CInstCustom* parent, CInstPresetManager* manager);
    const char* GetRuntimeClassName() const override { return "CProgramChanger"; }

    // From any thread: the last request before a tick wins.
    void Request(int program, bool notify);
    // The tick: applies the whole of the pending request, or drops it when out of range.
    void SendTick() override;

    CInstPresetManager* m_pManager = nullptr;

private:
    // Program in the low 32 bits, notify in bit 32, pending in bit 33: one request, one write.
    std::atomic<std::uint64_t> m_request{0};
};

// Installs the manager's calls that make, feed and release its changer.
void InstallProgramChangerCalls();

