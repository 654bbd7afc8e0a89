/*
 * Drives components from thread timers in three forms: a plain repeating timer, tickers that share
 * one timer per kind, and a float slide that steps until it reaches its target. StartTimer puts a
 * component in g_timerList and keeps its timer id; TimerProc finds the component by that id and
 * calls the virtual OnTick, which sends output 0 under a new trigger id. For tickers, an extra
 * master object owns the timer and calls SendTick on the members. A wave sent from a tick can
 * stop, restart or delete components, so the order of steps around each send matters.
 */
#include "components/value/timers.h"

#include <algorithm>
#include <cmath>

#include "components/value/value_state.h"
#include "engine/synth.h"
#include "platform/base/message_sink.h"

std::vector<CInstCustomTimer*> g_timerList;
// A period of 10 ms gives 1000 / 10 = 100 ticks per second; 25 ms gives 40 and 40 ms gives 25. The
// master is built without an engine, so Join in its constructor returns early and it does not
// become a member of its own kind.
TickerKind g_ticker100{
    10, [](CSymbol* s) -> CInstTicker100* { return new CInstTicker100(nullptr, nullptr, s, 0, 0); }};
TickerKind g_ticker40{
    25, [](CSymbol* s) -> CInstTicker100* { return new CInstTicker40(nullptr, nullptr, s, 0, 0); }};
TickerKind g_ticker25{
    40, [](CSymbol* s) -> CInstTicker100* { return new CInstWTimer(nullptr, nullptr, s, 0, 0); }};

namespace {

const char* const kTimerHelp =
    "General timer with a duration and start and stop triggers.\nWARNING: the system can hang if you trigger "
    "events "
    "that take significant processing time (eg. redraws) with a timer that has a very short duration";

template <class T> void RemoveAll(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Holds the view lock of an engine, when there is one, for a scope.
class ViewLock {
public:
    explicit ViewLock(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            m_synth->LockView();
    }
    ~ViewLock() {
        if (m_synth)
            m_synth->UnlockView();
    }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

private:
    // Kept here so that the destructor unlocks the engine that was locked without asking the
    // component, which the wave may have deleted.
    CSynth* m_synth;
};

} // namespace

// ---- Timer ---------------------------------------------------------------------------------

CInstCustomTimer::CInstCustomTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCustomTimer(synth, parent, symbol, x, y, "Timer", kTimerHelp) {}

CInstCustomTimer::CInstCustomTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                   const char* name, const char* help)
    : CInstValueOp(synth, parent, symbol, x, y, name, help) {
    RegisterWithModule();
}

CInstCustomTimer::~CInstCustomTimer() {
    // Takes this component out of g_timerList before its memory goes, or TimerProc would reach a
    // dead pointer.
    CInstCustomTimer::StopTimer();
    UnregisterFromModule();
}

void CInstCustomTimer::StartTimer(int elapse) {
    // A running timer keeps its old interval, so a caller that wants a new one must stop it first.
    if (m_running || elapse <= 0)
        return;
    g_timerList.push_back(this);
    // StopTimer leaves this set; a push on input 2 clears it.
    m_armed = true;
    m_running = true;
    m_timerId = SetTimer(nullptr, 0, UINT(elapse), &CInstCustomTimer::TimerProc);
}

void CInstCustomTimer::StopTimer() {
    if (!m_running)
        return;
    KillTimer(nullptr, m_timerId);
    m_running = false;
    RemoveAll(g_timerList, this);
    m_timerId = 0;
}

void CInstCustomTimer::ReportInactiveTick() {
    AfxMessageBox("Error: Timer trigger when inactive", MB_OK);
}

void CInstCustomTimer::OnTick() {
    bool sent = false;
    {
        ViewLock lock(GetSynth());
        if (m_running) {
            // The wave may delete this component, so only locals are used after it.
            SendOutput(NextTriggerId());
            sent = true;
        }
    }
    // Shown outside the lock: the box waits for the user.
    if (!sent)
        ReportInactiveTick();
}

void CInstCustomTimer::TimerProc(void* /*wnd*/, UINT /*msg*/, UINT_PTR id, DWORD /*time*/) {
    for (CInstCustomTimer* c : g_timerList) {
        if (c->m_timerId == id) {
            c->OnTick(); // may delete c or change the list
            return;
        }
    }
    // No running component has this id, so the timer is ended here rather than left to fire again.
    KillTimer(nullptr, id);
}

void CInstCustomTimer::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 0:
        StopTimer();
        m_duration = std::max(0, InInt(0, id));
        // A duration of 0 stops an armed timer without disarming it: going from 50 to 0 halts it,
        // and a later 20 starts it again.
        if (m_armed)
            StartTimer(m_duration);
        break;
    case 1:
        StopTimer();
        m_duration = std::max(0, InInt(0, id));
        StartTimer(m_duration);
        break;
    case 2:
        m_armed = false;
        StopTimer();
        break;
    default:
        break;
    }
}

void CInstCustomTimer::Disconnect() {
    CInst::Disconnect(); // stops through Unregister
    UnregisterFromModule();
}

void CInstCustomTimer::Reconnect() {
    CInst::Reconnect();
    UnregisterFromModule(); // listed once
    RegisterWithModule();
}

// ---- Tickers -------------------------------------------------------------------------------

CInstTicker100::CInstTicker100(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTicker100(
          synth, parent, symbol, x, y, "Ticker 100",
          "Sends triggers 100 times per second. Use this for GUI refreshes or as part of a counter",
          g_ticker100) {}

CInstTicker100::CInstTicker100(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               const char* name, const char* help, TickerKind& kind)
    : CInstCustomTimer(synth, parent, symbol, x, y, name, help), m_kind(kind) {
    Join();
}

CInstTicker100::~CInstTicker100() {
    Leave();
}

bool CInstTicker100::IsMaster() const {
    return m_kind.master == this;
}

void CInstTicker100::Join() {
    // Without an engine there is nothing to send to; this is also what keeps a new master out of
    // the list.
    if (IsMaster() || !GetSynth())
        return;
    if (std::find(m_kind.members.begin(), m_kind.members.end(), this) == m_kind.members.end())
        m_kind.members.push_back(this);
    if (!m_kind.master) {
        m_kind.master = m_kind.makeMaster(m_pSymbol);
        m_kind.master->StartTimer(m_kind.period);
    } else if (m_kind.masterDoomed) {
        // The list emptied during the current walk and is now filled again, so the master is kept.
        // Leave had stopped its timer, which must be restarted.
        m_kind.masterDoomed = false;
        m_kind.master->StartTimer(m_kind.period);
    }
}

void CInstTicker100::Leave() {
    // Also without an engine: a component being torn down must not stay listed.
    if (IsMaster())
        return;
    RemoveAll(m_kind.members, this);
    if (!m_kind.members.empty() || !m_kind.master)
        return;
    if (m_kind.ticking > 0) {
        // The master is walking the list: it goes when the walk ends.
        m_kind.masterDoomed = true;
        // Calls the base version directly, since only the timer has to end here; the object is
        // still in use further up the stack, in OnTick.
        m_kind.master->CInstCustomTimer::StopTimer();
        return;
    }
    CInstTicker100* master = m_kind.master;
    // Cleared before the delete, because the master's destructor calls Leave too and must find
    // nothing left to do. The base destructor then ends its timer.
    m_kind.master = nullptr;
    delete master;
}

void CInstTicker100::StopTimer() {
    if (IsMaster())
        CInstCustomTimer::StopTimer();
    else
        Leave();
}

void CInstTicker100::Register() {
    Join();
}

void CInstTicker100::Unregister() {
    Leave();
    // Leave ends the membership only; this stops a timer running on the component itself.
    CInstCustomTimer::StopTimer();
}

void CInstTicker100::OnTick() {
    if (!IsMaster()) {
        CInstCustomTimer::OnTick();
        return;
    }
    TickerKind& kind = m_kind;
    // A depth and not a flag: a tick that arrives while a member's wave is still running enters
    // here again, and only the outermost walk may delete the master.
    ++kind.ticking;
    // Members that leave during the walk are not called.
    const std::vector<CInstTicker100*> members = kind.members;
    // Walks a copy because a wave can change the live list. The lookup skips members that have
    // left, and those that join now wait for the next tick.
    for (CInstTicker100* c : members)
        if (std::find(kind.members.begin(), kind.members.end(), c) != kind.members.end())
            c->SendTick();
    if (--kind.ticking > 0 || !kind.masterDoomed)
        return;
    kind.masterDoomed = false;
    // Same order as in Leave: the pointer is cleared first, and nothing may touch the object after
    // the delete.
    kind.master = nullptr;
    delete this;
}

void CInstTicker100::SendTick() {
    SendOutput(NextTriggerId());
}

CInstTicker40::CInstTicker40(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTicker100(synth, parent, symbol, x, y, "Ticker 40",
                     "Sends triggers 40 times per second. Use this for GUI refreshes or as part of a counter",
                     g_ticker40) {}

CInstWTimer::CInstWTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTicker100(synth, parent, symbol, x, y, "Ticker 25",
                     "Sends triggers 25 times per second. Use this for GUI refreshes or as part of a counter",
                     g_ticker25) {}

void CInstWTimer::SendTick() {
    ViewLock lock(GetSynth());
    SendOutput(NextTriggerId());
}

// ---- Slide ---------------------------------------------------------------------------------

CInstFloatSmooth::CInstFloatSmooth(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCustomTimer(
          synth, parent, symbol, x, y, "Slide",
          "Slides from one float value to the another at a particular rate.\nUse this for animation "
          "effects or to smooth transitions between floats.\nNote that this is only accurate for rates "
          "around 15ms or above") {
    RegisterWithSynth();
}

void CInstFloatSmooth::StartIfNeeded() {
    // With a duration of 0 StartTimer refuses, so the value stays where it is until a positive
    // duration arrives.
    if (m_target != m_current && m_step != 0.0f && !m_running)
        StartTimer(m_duration);
}

void CInstFloatSmooth::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 0:
        // Stopping first makes the next step come a full duration after the new target.
        StopTimer();
        m_target = InFloat(0, id);
        if (m_initialised) {
            StartIfNeeded();
        } else {
            m_current = m_target; // the first target is taken at once
            m_initialised = true;
            SendOutput(id);
        }
        break;
    case 1:
        StopTimer();
        m_duration = std::max(0, InInt(1, id));
        StartIfNeeded();
        break;
    case 2:
        m_step = InFloat(2, id);
        StartIfNeeded();
        break;
    case 3:
        // Moves the current value without sending it or starting the timer; a slide in progress
        // goes on from here.
        m_current = InFloat(3, id);
        break;
    default:
        break;
    }
}

void CInstFloatSmooth::OnTick() {
    if (!m_running) {
        ReportInactiveTick();
        return;
    }
    ViewLock lock(GetSynth());
    float d = std::fabs(m_step);
    if (m_current > m_target)
        d = -d;
    // The sign of the step input does not matter, and the clamp prevents overshoot. From 0 to 1
    // with step 0.4 the values are 0.4, 0.8, then 1.2 cut to 1.0, which ends the slide.
    m_current += d;
    if (d > 0.0f)
        m_current = std::min(m_target, m_current);
    else if (d < 0.0f)
        m_current = std::max(m_target, m_current);
    // Stops before sending: the wave may bring a new target that restarts the timer, and a stop
    // after it would cancel that.
    if (m_current == m_target || m_step == 0.0f)
        StopTimer();
    SendOutput(NextTriggerId());
}

void CInstFloatSmooth::AfterLoad() {
    m_target = InFloat(0, NextTriggerId());
    m_duration = std::max(0, InInt(1, NextTriggerId()));
    m_step = InFloat(2, NextTriggerId());
    // A loaded slide begins at rest on its target, and being initialised it slides to the next
    // target instead of jumping.
    m_current = m_target;
    m_initialised = true;
}

void CInstFloatSmooth::InputLinksChanged(int /*in*/) {
    // Duration, step and target must all be linked for a slide to run. Linking them again does not
    // restart it; the next push does.
    if (!InputLinked(this, 0) || !InputLinked(this, 1) || !InputLinked(this, 2))
        StopTimer();
}
