// Base of the components whose values come from worker threads: they post events from the
// worker and handle them on the GUI thread.
#pragma once
#include <memory>

#include "engine/sync_event.h"
#include "model/inst.h"

// Hands a component the answers to its requests from another thread, which may outlive it:
// copies share one reference on its handle.
class CSyncAnswerTo {
public:
    explicit CSyncAnswerTo(CSyncTargetRef* ref);
    // Any thread; takes ownership of an event made with new (CSyncEventQueue::PushAnswer). Once
    // the component is gone the event is deleted unqueued, so that a thread left running at the
    // program's end never touches the queue.
    void Post(SyncEvent* event) const;

private:
    std::shared_ptr<CSyncTargetRef> m_ref;
};

class CSyncInst : public CInst, public ISyncEventTarget {
public:
    CSyncInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    // Events still queued keep the handle and find no target.
    ~CSyncInst() override;
    const char* GetRuntimeClassName() const override { return "CSyncInst"; }

    // Any thread; take ownership of an event made with new. An update that a later one makes
    // good (CSyncEventQueue::Push), with or without a flag that ends the wait for room.
    void PostEvent(SyncEvent* event);
    bool PostEvent(SyncEvent* event, const std::atomic<bool>& giveUp);
    // What may not be lost, received data above all (CSyncEventQueue::PushData).
    bool PostData(SyncEvent* event, const std::atomic<bool>& stop);
    // GUI thread: for answers to come from another thread.
    CSyncAnswerTo AnswerTo() const { return CSyncAnswerTo(m_pSyncRef); }
    // GUI thread; dispatch on m_index and the accessor of the expected kind.
    void OnSyncEvent(SyncEvent* event) override { (void)event; }

    CSyncTargetRef* m_pSyncRef;
};
