// Event handlers and event variables of a code object, and the event thread that runs what
// follows a pause.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <system_error>
#include <thread>

#include "asm/code.h"
#include "platform/base/propagation.h"

// A handler run that waits for the event thread. A MIDI run sets the last message bytes when it
// starts; a run that continues after a pause does not.
struct CCode::EventRun {
    CString code;
    bool midi = false;
    BYTE status = 0;
    BYTE channel = 0;
    BYTE data1 = 0;
    BYTE data2 = 0;
    std::chrono::steady_clock::time_point due{};
};

// Shared by a code object and its event thread, so that neither outlives what it uses: the
// object clears `code` (and sets `closing`) before it goes.
struct CCodeEventState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<CCode::EventRun> runs; // the front one is the next to run, or the one running
    std::thread thread;
    CCode* code = nullptr;
    std::atomic<bool> closing{false};
    bool pausing = false;
    bool running = false; // the thread runs a handler now
    unsigned long long dropped = 0; // events that found every waiting place taken
    unsigned long long droppedSaid = 0;
    std::chrono::steady_clock::time_point lastSaid{};
};

namespace {

struct HookSlot {
    std::mutex mutex;
    CCodeEventHooks hooks;
};

HookSlot& Slot() {
    static HookSlot slot;
    return slot;
}

CCodeEventHooks Hooks() {
    HookSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.hooks;
}

constexpr std::chrono::seconds kDropReportInterval{1};

// Under the state's lock: the drops not said yet, when the interval since the last report has
// passed (the first at once); 0 when there is nothing to say now.
unsigned long long TakeDropsToSay(CCodeEventState& state) {
    const auto now = std::chrono::steady_clock::now();
    if (state.dropped == state.droppedSaid ||
        (state.droppedSaid != 0 && now - state.lastSaid < kDropReportInterval))
        return 0;
    const unsigned long long count = state.dropped - state.droppedSaid;
    state.droppedSaid = state.dropped;
    state.lastSaid = now;
    return count;
}

// Under the state's lock: when the drops not said yet are due to be said; `otherwise` when
// every drop has been said.
std::chrono::steady_clock::time_point DropsDue(const CCodeEventState& state,
                                               std::chrono::steady_clock::time_point otherwise) {
    if (state.dropped == state.droppedSaid)
        return otherwise;
    return std::min(otherwise, state.lastSaid + kDropReportInterval);
}

void SayDrops(unsigned long long count, unsigned long long total) {
    if (count == 0)
        return;
    std::fprintf(stderr,
                 "Event code: %llu events were lost: a handler pauses while they come faster than it "
                 "runs, and %d at most wait their turn (%llu lost since the code was built)\n",
                 count, CCode::kMaxWaitingEvents, total);
}

} // namespace

void SetCodeEventHooks(const CCodeEventHooks& hooks) {
    HookSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.hooks = hooks;
}

std::shared_ptr<CCodeEventState> CCode::NewEventState() {
    return std::make_shared<CCodeEventState>();
}

void CCode::CloseEvents() {
    std::shared_ptr<CCodeEventState> state = m_eventState;
    if (!state)
        return;
    bool running = false;
    unsigned long long unsaid = 0, total = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->closing = true;
        state->code = nullptr;
        state->runs.clear();
        running = state->running;
        // The last word on the drops: none is left unsaid when the object goes.
        unsaid = state->dropped - state->droppedSaid;
        state->droppedSaid = total = state->dropped;
    }
    state->wake.notify_all();
    SayDrops(unsaid, total);
    if (!state->thread.joinable())
        return;
    // A thread that waits (for a pause, for work, for the propagation lock) sees the object
    // closed before it touches it again, and ends by itself: the caller, which may hold the
    // engine's locks, never waits for it. Only a handler running now (on another thread,
    // since the caller holds no propagation lock then) is waited for. A wave the event thread
    // runs may delete the object itself.
    if (running && state->thread.get_id() != std::this_thread::get_id())
        state->thread.join();
    else
        state->thread.detach();
}

CString CCodeEventHandler::GetDebugString() const {
    CString s;
    s.Format("\r\n***** %s.%s *****\r\n", m_sName.GetString(), m_sKind.GetString());
    return s + m_sCode;
}

void CCode::AddHandler(const CString& name, const CString& kind, const CString& code) {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    m_handlers.Add(new CCodeEventHandler(name, kind, code));
}

void CCode::RemoveAllHandlers() {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    for (CObject* h : m_handlers)
        delete h;
    m_handlers.RemoveAll();
}

CString CCode::FindHandler(const CString& name, const CString& kind) {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    for (int i = 0; i < m_handlers.GetSize(); ++i) {
        const CCodeEventHandler* h = GetHandler(i);
        if (h->m_sName == name && h->m_sKind == kind)
            return h->m_sCode;
    }
    return CString();
}

void CCode::OnTrigger(const CString& input) {
    EventRun run;
    run.code = FindHandler(input, "trigger");
    DeliverEvent(run);
}

void CCode::OnMidiEvent(const CString& input, BYTE status, BYTE channel, BYTE data1, BYTE data2) {
    EventRun run;
    run.code = FindHandler(input, "midievent");
    run.midi = true;
    run.status = status;
    run.channel = channel;
    run.data1 = data1;
    run.data2 = data2;
    DeliverEvent(run);
}

void CCode::RunEventText(const CString& code) {
    EventRun run;
    run.code = code;
    DeliverEvent(run);
}

void CCode::DeliverEvent(const EventRun& run) {
    std::shared_ptr<CCodeEventState> state = m_eventState;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->runs.empty()) {
            // Earlier runs still wait: this one goes behind them, while there is room.
            if (state->runs.size() > std::size_t(kMaxWaitingEvents)) {
                ++state->dropped;
                const unsigned long long say = TakeDropsToSay(*state), total = state->dropped;
                // The first drop left for later: the event thread says it once its second has
                // passed, though no more come and the handler still pauses.
                if (say == 0 && state->dropped - state->droppedSaid == 1)
                    state->wake.notify_all();
                lock.unlock();
                SayDrops(say, total);
                return;
            }
            state->runs.push_back(run);
            state->runs.back().due = std::chrono::steady_clock::now();
            state->wake.notify_all();
            return;
        }
    }
    ExecuteEvent(run, false);
}

bool CCode::ExecuteEvent(const EventRun& run, bool onEventThread) {
    std::shared_ptr<CCodeEventState> state = m_eventState;
    if (run.midi) {
        std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
        m_lastStatus = run.status;
        m_lastChannel = run.channel;
        m_lastData1 = run.data1;
        m_lastData2 = run.data2;
    }
    int pauseMs = 0;
    CString rest;
    if (const CCodeEventHooks hooks = Hooks(); hooks.run)
        rest = hooks.run(run.code, this, &pauseMs);
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->closing)
        return false;
    if (pauseMs <= 0) {
        if (onEventThread && !state->runs.empty())
            state->runs.pop_front();
        return true;
    }
    // The rest of the handler waits out the pause on the event thread, before later events.
    EventRun next;
    next.code = rest;
    next.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
    if (onEventThread && !state->runs.empty())
        state->runs.front() = next;
    else
        state->runs.push_front(next);
    if (!state->thread.joinable()) {
        state->code = this;
        try {
            state->thread = std::thread(&CCode::EventThreadLoop, state);
        } catch (const std::system_error&) {
            // No thread could be made: the rest of the handler is dropped.
            state->runs.clear();
        }
    }
    lock.unlock();
    state->wake.notify_all();
    return true;
}

void CCode::EventThreadLoop(std::shared_ptr<CCodeEventState> state) {
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            if (state->closing)
                return;
            // Nothing left to run: drops not said yet are said now, whatever the interval.
            if (state->runs.empty())
                state->lastSaid = {};
            if (const unsigned long long say = TakeDropsToSay(*state)) {
                const unsigned long long total = state->dropped;
                lock.unlock();
                SayDrops(say, total);
                lock.lock();
                continue;
            }
            if (state->runs.empty()) {
                state->wake.wait(lock);
                continue;
            }
            const auto due = state->runs.front().due;
            if (std::chrono::steady_clock::now() < due) {
                state->pausing = true;
                state->wake.wait_until(lock, DropsDue(*state, due));
                state->pausing = false;
                continue;
            }
            lock.unlock();
            // The thread that deletes the object may hold the propagation lock while it waits
            // for this thread: give up once the object closes.
            CPropagationLockUnless wave;
            if (!LockPropagationUnless(wave, state->closing))
                return;
            lock.lock();
            if (state->closing || state->runs.empty())
                continue;
            CCode* code = state->code;
            const EventRun run = state->runs.front();
            state->running = true;
            lock.unlock();
            bool failed = false;
            try {
                code->ExecuteEvent(run, true);
            } catch (...) {
                // Nothing may escape the thread: the run that threw is dropped.
                failed = true;
            }
            lock.lock();
            state->running = false;
            if (failed && !state->closing && !state->runs.empty())
                state->runs.pop_front();
            lock.unlock();
            wave.Unlock();
            lock.lock();
        }
    }
}

int CCode::GetWaitingEventRuns() const {
    std::lock_guard<std::mutex> lock(m_eventState->mutex);
    return int(m_eventState->runs.size());
}

unsigned long long CCode::GetDroppedEvents() const {
    std::lock_guard<std::mutex> lock(m_eventState->mutex);
    return m_eventState->dropped;
}

bool CCode::IsEventPausing() const {
    std::lock_guard<std::mutex> lock(m_eventState->mutex);
    return m_eventState->pausing;
}

bool CCode::SendTrigger(const CString& output) {
    std::shared_ptr<CCodeEventState> state = m_eventState;
    const CCodeEventHooks hooks = Hooks();
    if (m_pOwner && hooks.sendTrigger)
        hooks.sendTrigger(m_pOwner, output);
    return !state->closing;
}

bool CCode::SendMidi(const CString& output, BYTE status) {
    std::shared_ptr<CCodeEventState> state = m_eventState;
    const CCodeEventHooks hooks = Hooks();
    if (m_pOwner && hooks.sendMidi)
        hooks.sendMidi(m_pOwner, output, status);
    return !state->closing;
}

CEventVarFloat* CCode::FindEventVar(const CString& name) {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    for (CObject* o : m_eventVars) {
        auto* v = static_cast<CEventVarFloat*>(o);
        if (v->m_name == name)
            return v;
    }
    return nullptr;
}

void CCode::SetEventVar(const CString& name, float value) {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    if (CEventVarFloat* v = FindEventVar(name))
        v->SetValue(value);
    else
        m_eventVars.Add(new CEventVarFloat(name.GetString(), value));
}

float CCode::GetEventVar(const CString& name) {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    CEventVarFloat* v = FindEventVar(name);
    return v ? v->GetValue() : 0.0f;
}

CString CCode::GetHandlersDebugString() {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    CString s = m_sEventGlobals;
    for (int i = 0; i < m_handlers.GetSize(); ++i)
        s += GetHandler(i)->GetDebugString();
    return s;
}
