/*
 * Keeps one board handle through its life: created on the first Start, opened by serial number,
 * closed and deleted on release. The library's threads enter through the two handlers, which post
 * attach and detach as events with index 0 and -1. OnSyncEvent then updates m_bAttached, triggers
 * output 0 and, for a supported board, replays the linked settings. The handle is created and
 * given its handlers before it is opened.
 */
#include "io/hardware/phidgets_base.h"

#include "model/connector_types.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

int AttachHandler(PhidgetHandle, void* user) {
    return CInstPhidgets::WithSelf<CInstPhidgets>(user, [](CInstPhidgets* c) { c->OnAttach(); });
}

int DetachHandler(PhidgetHandle, void* user) {
    return CInstPhidgets::WithSelf<CInstPhidgets>(user, [](CInstPhidgets* c) { c->OnDetach(); });
}

} // namespace

CInstPhidgets::CInstPhidgets(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstIOComponentBase(synth, parent, symbol, x, y), m_pSelf(new CPhidgetsSelf) {
    m_pSelf->m_pInst = this;
    RegisterWithSynth();
}

CInstPhidgets::~CInstPhidgets() {
    ReleaseDevice();
    delete m_pSelf;
}

// The lock is given back before the close: CPhidget_close waits for running handlers, and one
// still waiting for m_lock would never finish. A second call finds m_hPhidget null and does
// nothing more.
void CInstPhidgets::ReleaseDevice() {
    {
        std::lock_guard<std::mutex> lock(m_pSelf->m_lock);
        m_pSelf->m_pInst = nullptr;
    }
    // Closed whether or not a board was attached: a handle still waiting for one would call in.
    if (m_hPhidget) {
        m_bAttached = false;
        m_pSelf->m_closing = true;
        g_syncEventQueue.WakeWaiters();
        CPhidget_close(m_hPhidget);
        CPhidget_delete(m_hPhidget);
        m_hPhidget = nullptr;
    }
}

void CInstPhidgets::CloseHandle() {
    m_pSelf->m_closing = true;
    g_syncEventQueue.WakeWaiters();
    CPhidget_close(m_hPhidget);
    // Lowered again because the same handle may be reopened; left raised, later events would be
    // dropped whenever the queue is full.
    m_pSelf->m_closing = false;
}

thread_local std::vector<SyncEvent*>* CInstPhidgets::s_held = nullptr;

void CInstPhidgets::PostEvent(SyncEvent* event) {
    if (!event)
        return;
    // Outside a handler s_held is null and the event is queued at once; inside one, WithSelf
    // queues it after giving back m_lock.
    if (!s_held) {
        CSyncInst::PostEvent(event);
        return;
    }
    event->m_pTargetRef = m_pSyncRef->AddRef(); // outlives the component, as a queued event's does
    s_held->push_back(event);
}

void CInstPhidgets::SendOutput(int out) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(NextTriggerId());
}

void CInstPhidgets::AfterLoad() {
    for (int i = 0; i < GetOutputCount(); ++i)
        SendOutput(i);
}

void CInstPhidgets::L2R_TriggerId(int id, int in) {
    if (!GetSynth() || in != 0)
        return;
    CInstInput* serialInput = GetInput(1);
    int serial = serialInput ? serialInput->R2L_GetInt(id) : 0;
    // A 0 from a linked input is passed on as the serial number 0; only an unlinked input turns it
    // into -1.
    if (serial == 0 && (!serialInput || serialInput->GetLinkCount() == 0))
        serial = -1; // any board
    Open(serial);
}

bool CInstPhidgets::R2L_GetBoolean(int /*id*/, int out) {
    return out == 0 && m_bAttached;
}

void CInstPhidgets::OnSyncEvent(SyncEvent* event) {
    if (event->m_index == 0) {
        m_bAttached = CheckDevice();
        SendOutput(0);
        if (!m_bAttached)
            return;
        // The board gets the current settings.
        for (int i = 2; i < GetInputCount(); ++i) {
            CInstInput* input = GetInput(i);
            // The virtual call lets each board class apply its own inputs. Triggers are left out,
            // since they carry no setting to restore.
            if (input && input->GetType() != ctTrigger && input->GetLinkCount() > 0)
                L2R_TriggerId(NextTriggerId(), i);
        }
    } else if (event->m_index == -1) {
        m_bAttached = false;
        SendOutput(0);
    }
}

void CInstPhidgets::Open(int serial) {
    if (!CheckPhidgetDll(true, true))
        return;
    if (!m_hPhidget)
        SetupDevice();
    m_bAttached = false;
    CloseHandle();
    // Reports the board as gone before the new open; its arrival is reported later by the attach
    // event.
    SendOutput(0);
    CPhidget_open(m_hPhidget, serial);
}

void CInstPhidgets::Close() {
    if (CheckPhidgetDll(true, true) && m_bAttached) {
        m_bAttached = false;
        CloseHandle();
    }
}

bool CInstPhidgets::CheckDevice() {
    if (!CheckPhidgetDll(true, true))
        return false;
    // Stays 0, an id no board here supports, if the library writes none.
    int deviceId = 0;
    CPhidget_getDeviceID(m_hPhidget, &deviceId);
    if (IsSupportedDeviceId(deviceId))
        return true;
    CloseHandle();
    return false;
}

void CInstPhidgets::SetupDevice() {
    CreateDevice();
    SetHandlers();
}

void CInstPhidgets::SetHandlers() {
    CPhidget_set_OnDetach_Handler(m_hPhidget, DetachHandler, m_pSelf);
    CPhidget_set_OnAttach_Handler(m_hPhidget, AttachHandler, m_pSelf);
}

void CInstPhidgets::OnDetach() {
    PostEvent(new SyncEventBool(true, -1));
}

void CInstPhidgets::OnAttach() {
    PostEvent(new SyncEventBool(true, 0));
}
