/*
 * Runs the listening side on the shared event socket: Start opens the port and hands the socket to
 * the worker, whose sync events bring the received texts back. OnSyncEvent stores each text and
 * then triggers the output, so a receiver that pulls during the trigger reads the new text. One
 * text is held at a time, and the next one replaces it.
 */
#include "io/hardware/network_server.h"

#include "engine/sync_event.h"
#include "platform/net/ip_text.h"
#include "platform/net/wsa_codes.h"

namespace {

constexpr int kInPort = 0, kInStart = 1, kInStop = 2, kInLog = 3, kInClear = 4;
constexpr int kOutListening = 0, kOutAddress = 1, kOutData = 2;

} // namespace

CInstServer::CInstServer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CNetSocketInst(synth, parent, symbol, x, y, true) {}

void CInstServer::L2R_TriggerId(int id, int in) {
    switch (in) {
    case kInStart:
        // Set before Start so that the messages Start writes already follow the current input.
        m_logging = InBoolean(kInLog, id);
        Start(id);
        break;
    case kInStop:
        Close();
        break;
    case kInLog:
        m_logging = InBoolean(kInLog, id);
        break;
    case kInClear:
        m_log.Clear();
        m_received.Empty();
        SendOutput(kOutData);
        SendOutput(kLogOutput, id);
        break;
    default:
        break;
    }
}

bool CInstServer::R2L_GetBoolean(int /*id*/, int out) {
    return out == kOutListening && m_open;
}

CString CInstServer::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    switch (out) {
    case kOutData:
        return m_received;
    case kLogOutput:
        return m_log.GetText();
    case kOutAddress:
        return m_addressText;
    default:
        return CString();
    }
}

void CInstServer::AfterLoad() {
    m_logging = InBoolean(kInLog, NextTriggerId());
    SendOutput(kOutListening);
    SendOutput(kLogOutput);
}

void CInstServer::OnSyncEvent(SyncEvent* event) {
    if (OnCommonSyncEvent(event))
        return;
    // An event that carries no string leaves the last text in place and triggers nothing.
    if (event->m_index == kEventData)
        if (CString* text = event->GetString()) {
            m_received = *text;
            SendOutput(kOutData);
        }
}

void CInstServer::Start(int id) {
    if (const DWORD error = m_socket.GetLocalAddresses(m_localAddresses))
        Log("Error retrieving Local IP: %s", GetWsaErrorName(error).GetString());
    if (m_socket.GetCount() != 0) {
        Log("Socket already in use!");
        return;
    }
    // Has to come before Listen: the socket is reused, and the earlier worker must be done with
    // it.
    EndPreviousWorker();
    const WORD port = WORD(InInt(kInPort, id) & 0xFFFF);
    // The worker is started only when this succeeds; on failure Close runs and the address output
    // keeps its text.
    if (const DWORD error = m_socket.Listen(0, port, 50, m_idleSeconds)) {
        Log("Listen Error %s", GetWsaErrorName(error).GetString());
        Close();
        return;
    }
    m_addressText = GetLocalIpText(m_localAddresses.GetAddress(0));
    SendOutput(kOutAddress, id);
    Log("Listening (%s) on Port %d.... (waiting for FD_ACCEPT).", m_addressText.GetString(), int(port));
    Log("Maximum idle time per client: %d seconds", int(m_idleSeconds));
    StartWorker();
}
