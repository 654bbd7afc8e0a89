// Base of the Phidgets board components: one library handle, opened by serial number on Start;
// attach, detach and board values arrive on the library's threads and reach the component as
// sync events handled on the GUI thread.
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "io/hardware/io_component_base.h"
#include "platform/phidget/phidget21_types.h"

class CInstPhidgets;

// What the library's threads reach a component through: every handler is registered with it.
// A handler runs holding the lock; the component clears m_pInst under the lock before it goes,
// so a handler either finishes first or finds null. m_closing is set while the component closes
// the handle: the library's close waits for running handlers, so a handler then gives up
// waiting for room in a full event queue (which only the closing thread would drain).
struct CPhidgetsSelf {
    std::mutex m_lock;
    CInstPhidgets* m_pInst = nullptr;
    std::atomic<bool> m_closing{false};
};

class CInstPhidgets : public CInstIOComponentBase {
public:
    CInstPhidgets(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPhidgets() override;
    const char* GetRuntimeClassName() const override { return "CInstPhidgets"; }

    bool IsHardwareBoard() override { return true; }
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    bool R2L_GetBoolean(int id, int out) override;
    void OnSyncEvent(SyncEvent* event) override;
    // Services stop: the board is closed. Starting them again leaves it closed until Start.
    void Unregister() override { Close(); }

    void Open(int serial);
    void Close();
    bool CheckDevice();

    virtual void SetupDevice();
    virtual void CreateDevice() {}
    virtual void SetHandlers();
    // Library thread.
    virtual void OnDetach();
    virtual void OnAttach();
    virtual bool IsSupportedDeviceId(int /*deviceId*/) { return false; }

    // Stops every handler from reaching this component (waiting for one that runs), then closes
    // and deletes the handle. Called first by the most derived destructor; harmless twice.
    void ReleaseDevice();

    // Runs f with the component a handler's user pointer leads to, when it still exists. The
    // events f posts are queued once the lock is given back: a full queue makes the library's
    // thread wait, never a destructor that waits for the handler; and that wait ends, the
    // events dropped, when the component closes the handle meanwhile.
    template <class T, class F> static int WithSelf(void* user, F f) {
        auto* self = static_cast<CPhidgetsSelf*>(user);
        if (!self)
            return 0;
        std::vector<SyncEvent*> events;
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            if (!self->m_pInst)
                return 0;
            HeldEvents held(&events);
            f(static_cast<T*>(self->m_pInst));
        }
        for (SyncEvent* event : events)
            g_syncEventQueue.PushData(event, self->m_closing);
        return 0;
    }
    // Any thread: as CSyncInst::PostEvent, held back while a handler of this thread runs.
    void PostEvent(SyncEvent* event);

    PhidgetHandle m_hPhidget = nullptr;
    CPhidgetsSelf* m_pSelf;
    bool m_bAttached = false;

protected:
    // CPhidget_close, with the handlers told to stop waiting for the event queue.
    void CloseHandle();
    // Sends output out with a fresh trigger id.
    void SendOutput(int out);

private:
    // Where this thread's handler collects its events (with their target references) while it runs.
    struct HeldEvents {
        explicit HeldEvents(std::vector<SyncEvent*>* events) : m_prev(s_held) { s_held = events; }
        ~HeldEvents() { s_held = m_prev; }
        std::vector<SyncEvent*>* m_prev;
    };
    static thread_local std::vector<SyncEvent*>* s_held;
};

// The class the factory makes of a board: its destructor runs before any other, so that no
// handler reaches a half-destroyed board.
template <class Board> class CPhidgetsBoard final : public Board {
public:
    using Board::Board;
    ~CPhidgetsBoard() override { this->ReleaseDevice(); }
};
