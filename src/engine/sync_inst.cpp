/*
 * Ties a component to the event queue through its counted handle. Each posted event carries one
 * reference, and CSyncAnswerTo keeps another for threads that may outlive the component.
 */
#include "engine/sync_inst.h"

CSyncAnswerTo::CSyncAnswerTo(CSyncTargetRef* ref)
    : m_ref(ref->AddRef(), [](CSyncTargetRef* r) { r->Release(); }) {}

void CSyncAnswerTo::Post(SyncEvent* event) const {
    if (!event)
        return;
    {
        // Queued under the handle's lock: the component's end (ClearTarget) waits for it.
        std::lock_guard<std::mutex> lock(m_ref->m_mutex);
        if (m_ref->m_pTarget) {
            // Counted by hand because AddRef would lock m_mutex again, which this thread already
            // holds.
            ++m_ref->m_refCount;
            event->m_pTargetRef = m_ref.get();
            g_syncEventQueue.PushAnswer(event);
            return;
        }
    }
    // No handle was set on it, so its destructor releases nothing.
    delete event;
}

CSyncInst::CSyncInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_pSyncRef(new CSyncTargetRef(this)) {}

CSyncInst::~CSyncInst() {
    // Cleared before the release, which may free the handle; events still queued then find a null
    // target.
    m_pSyncRef->ClearTarget();
    m_pSyncRef->Release();
}

void CSyncInst::PostEvent(SyncEvent* event) {
    if (!event)
        return;
    // The handle reference and the queue lock are taken one after the other.
    event->m_pTargetRef = m_pSyncRef->AddRef();
    g_syncEventQueue.Push(event);
}

bool CSyncInst::PostEvent(SyncEvent* event, const std::atomic<bool>& giveUp) {
    if (!event)
        return false;
    event->m_pTargetRef = m_pSyncRef->AddRef();
    return g_syncEventQueue.Push(event, giveUp);
}

bool CSyncInst::PostData(SyncEvent* event, const std::atomic<bool>& stop) {
    if (!event)
        return false;
    // Set before the push, since the GUI thread may handle and delete the event at once.
    event->m_pTargetRef = m_pSyncRef->AddRef();
    return g_syncEventQueue.PushData(event, stop);
}
