// Timer, tickers and Slide: waves started by timers without a window on the GUI thread.
#pragma once
#include <vector>

#include "components/value/value_base.h"
#include "platform/ui/thread_timer.h"

// The timer base, also the Timer component: output 0 every m_duration ms between Start and Stop.
class CInstCustomTimer : public CInstValueOp {
public:
    CInstCustomTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustomTimer() override;
    const char* GetRuntimeClassName() const override { return "CInstCustomTimer"; }

    virtual void StopTimer();
    virtual void OnTick();
    // Starts the timer with elapse ms unless it runs or elapse is not positive.
    void StartTimer(int elapse);
    // The callback of every component timer: ticks the running component of the id.
    static void TimerProc(void* wnd, UINT msg, UINT_PTR id, DWORD time);

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool TriggerOnNewLink(int) override { return false; }
    void Disconnect() override;
    void Reconnect() override;
    void Unregister() override { StopTimer(); }

    int m_duration = 0;
    UINT_PTR m_timerId = 0;
    bool m_running = false;
    bool m_armed = false; // a Dur change restarts the timer only while set

protected:
    CInstCustomTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                     const char* help);
    // Shows the inactive-tick error.
    static void ReportInactiveTick();
};

// Running timer components, in the order they started.
extern std::vector<CInstCustomTimer*> g_timerList;

struct TickerKind;

// Ticker 100: all members of a kind send together from one master timer.
class CInstTicker100 : public CInstCustomTimer {
public:
    CInstTicker100(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTicker100() override;
    const char* GetRuntimeClassName() const override { return "CInstTicker100"; }

    virtual void SendTick();
    void StopTimer() override;
    void OnTick() override;
    void Register() override;
    void Unregister() override;

protected:
    CInstTicker100(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                   const char* help, TickerKind& kind);
    bool IsMaster() const;
    void Join();
    void Leave();

    TickerKind& m_kind;
};

class CInstTicker40 : public CInstTicker100 {
public:
    CInstTicker40(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTicker40"; }
};

// Ticker 25: sends under its engine's view lock.
class CInstWTimer : public CInstTicker100 {
public:
    CInstWTimer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstWTimer"; }
    void SendTick() override;
};

// The member list and master of one ticker kind.
struct TickerKind {
    using MasterFn = CInstTicker100* (*)(CSymbol* symbol);
    TickerKind(int ms, MasterFn make) : period(ms), makeMaster(make) {}
    int period;                           // ms
    MasterFn makeMaster;                  // a master of this kind: no engine, no module
    std::vector<CInstTicker100*> members; // in joining order, no duplicates
    CInstTicker100* master = nullptr;     // exists exactly while members is not empty
    int ticking = 0;                      // depth of the master's walk over the members
    bool masterDoomed = false;            // the list emptied during the walk
};
extern TickerKind g_ticker100;
extern TickerKind g_ticker40;
extern TickerKind g_ticker25;

// Slide: moves output 0 towards the target by Step on every tick.
class CInstFloatSmooth : public CInstCustomTimer {
public:
    CInstFloatSmooth(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatSmooth"; }

    virtual void StartIfNeeded();
    void OnTick() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_current; }
    bool TriggerOnNewLink(int) override { return true; }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;

    bool m_initialised = false;
    float m_current = 0.0f;
    float m_target = 0.0f;
    float m_step = 0.0f;
};
