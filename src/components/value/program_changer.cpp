/*
 * Passes a program change from the requesting thread to the tick through one atomic word. Request
 * overwrites that word, and SendTick swaps it for zero, so a request is applied at most once. The
 * installed calls let a preset manager create, feed and delete its changer.
 */
#include "components/value/program_changer.h"

#include "components/routing/preset_manager.h"

namespace {
constexpr std::uint64_t kNotify = std::uint64_t(1) << 32;
// Without this mark, program 0 with no notify would be stored as 0 and look like no request.
constexpr std::uint64_t kPending = std::uint64_t(1) << 33;
} // namespace

CProgramChanger::CProgramChanger(CSynth* synth, CInstCustom* parent, CInstPresetManager* manager)
    : CInstTicker100(synth, parent, nullptr, 0, 0), m_pManager(manager) {}

void CProgramChanger::Request(int program, bool notify) {
    // The 32-bit cast keeps a negative program from sign-extending into the flag bits: -1 is
    // stored as 0xFFFFFFFF, and the tick's range check drops it.
    m_request.store(std::uint64_t(std::uint32_t(program)) | (notify ? kNotify : 0) | kPending);
}

void CProgramChanger::SendTick() {
    const std::uint64_t request = m_request.exchange(0);
    if (!(request & kPending) || !m_pManager)
        return;
    const int program = int(std::uint32_t(request & 0xFFFFFFFFu));
    if (program < 0 || program >= m_pManager->m_programCount)
        return;
    m_pManager->SetCurrentProgram(program, (request & kNotify) != 0, true);
}

void InstallProgramChangerCalls() {
    ProgramChangerCalls calls;
    calls.make = [](CInstPresetManager* m) -> CProgramChanger* {
        return new CProgramChanger(m->GetSynth(), m->m_pParentInstCustom, m);
    };
    calls.request = [](CProgramChanger* c, int program, bool notify) { c->Request(program, notify); };
    calls.release = [](CProgramChanger* c) {
        c->m_pManager = nullptr;
        delete c;
    };
    SetProgramChangerCalls(calls);
}
