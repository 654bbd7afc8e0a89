/*
 * Keeps one adapter of the pool, m_pCurrent, ready to listen and leaves the others to their
 * clients. Start opens the current adapter; when it accepts a client, ClientEvent selects the next
 * closed one and calls Start again. Stop closes the whole pool and goes back to the first free
 * adapter. Data and log texts from all adapters meet in OnSyncEvent and share one received text
 * and one log. In UDP mode ClientEvent does nothing, so the adapter that was started stays the
 * current one.
 */
#include "io/hardware/network_socket_server.h"

#include <sys/socket.h>

#include "model/inst_input.h"
#include "model/inst_output.h"

CInstNetworkServer::CInstNetworkServer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CSyncInst(synth, parent, symbol, x, y) {
    for (CSyncInstSocket& s : m_pool) {
        s.SetOwner(this);
        s.SetServer(true);
    }
    RegisterWithSynth();
    RegisterWithModule();
    // Start returns at once without a current adapter, so one is chosen before the first trigger
    // can come.
    SelectFree();
}

CInstNetworkServer::~CInstNetworkServer() {
    StopAll();
    UnregisterFromModule();
}

void CInstNetworkServer::Disconnect() {
    CSyncInst::Disconnect(); // stops through Unregister
    UnregisterFromModule();
}

void CInstNetworkServer::Reconnect() {
    CSyncInst::Reconnect();
    UnregisterFromModule(); // listed once
    RegisterWithModule();
}

void CInstNetworkServer::SendOutput(int out, int id) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(id);
}

// Goes to the whole pool, not just the current adapter, so clients already connected and adapters
// opened later use the same mode.
void CInstNetworkServer::SetHex(bool hex) {
    m_bHex = hex;
    for (CSyncInstSocket& s : m_pool)
        s.SetHex(hex);
}

void CInstNetworkServer::L2R_TriggerId(int id, int in) {
    CInstInput* input = GetInput(in);
    switch (in) {
    case kInStart:
        if (CInstInput* log = GetInput(kInLog))
            m_bLog = log->R2L_GetBoolean(id);
        Start();
        break;
    case kInStop:
        Stop();
        break;
    case kInHex:
        SetHex(input && input->R2L_GetBoolean(NextTriggerId()));
        break;
    case kInLog:
        m_bLog = input && input->R2L_GetBoolean(id);
        break;
    case kInClear:
        m_log.Clear();
        m_received.Empty();
        SendOutput(kOutOut, id);
        SendOutput(kOutLog, id);
        break;
    default:
        break;
    }
}

CString CInstNetworkServer::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    switch (out) {
    case kOutOut:
        return m_received;
    case kOutLog:
        // With logging off the output reads as empty, but the entries stay in m_log and show again
        // once logging is on.
        return m_bLog ? m_log.GetText() : CString();
    case kOutIp:
        return m_ipText;
    default:
        return CString();
    }
}

bool CInstNetworkServer::R2L_GetBoolean(int /*id*/, int out) {
    return out == kOutOpen && m_bRunning;
}

void CInstNetworkServer::AfterLoad() {
    CInstInput* log = GetInput(kInLog);
    m_bLog = log && log->R2L_GetBoolean(NextTriggerId());
    CInstInput* hex = GetInput(kInHex);
    SetHex(hex && hex->R2L_GetBoolean(NextTriggerId()));
    for (int out : {kOutOpen, kOutIp, kOutOut, kOutLog})
        SendOutput(out);
}

// Texts of the secondary log event come with lineEnd false and are appended as they are, so
// several can form one line.
void CInstNetworkServer::Log(const CString& text, bool lineEnd) {
    if (!m_bLog)
        return;
    m_log.Append(lineEnd ? text + "\r\n" : text);
    SendOutput(kOutLog);
}

// Takes the first closed adapter in pool order. With all ten open m_pCurrent stays null, which
// Start and ClientEvent read as nobody listening.
void CInstNetworkServer::SelectFree() {
    m_pCurrent = nullptr;
    for (CSyncInstSocket& s : m_pool)
        if (!s.IsOpen()) {
            m_pCurrent = &s;
            return;
        }
    Log(CString::Formatted("Exceeded max number of sockets (%d)", kPoolSize), true);
}

// Serves the start input as well as the follow-up after an accepted client, and reads port and
// type anew each time.
void CInstNetworkServer::Start() {
    if (!m_pCurrent)
        return;
    CInstInput* port = GetInput(kInPort);
    CInstInput* type = GetInput(kInType);
    m_portText.Format("%d", port ? port->R2L_GetInt(NextTriggerId()) : 0);
    CString typeText = type ? type->R2L_GetString(NextTriggerId()) : CString();
    typeText.MakeLower();
    m_bTcp = typeText != "udp";
    // Tells a first start from a follow-up: the running message and the address lookup are wanted
    // once, not for each new client.
    const bool wasRunning = m_bRunning;
    m_pCurrent->SetAddressing(!m_bTcp);
    const bool created =
        m_bTcp ? m_pCurrent->CreateSocket(m_portText, AF_INET, SOCK_STREAM, 0)
               : m_pCurrent->CreateSocket(m_portText, AF_INET, SOCK_DGRAM, CSocketComm::kBroadcast);
    // The reader is started only on a created socket; if either step fails the server counts as
    // not running.
    m_bRunning = created && m_pCurrent->StartReader();
    SendOutput(kOutOpen);
    if (m_bRunning && !wasRunning) {
        char name[256] = {}, address[256] = {};
        CSocketComm::GetLocalName(name, sizeof name);
        CSocketComm::GetLocalAddress(address, sizeof address);
        m_ipText = address;
        Log(CString("Server now running on: ") + name + ", IP: " + m_ipText + " Port: " + m_portText, true);
    } else if (!m_bRunning) {
        Log("Could not start server, port may already be in use", true);
    }
    SendOutput(kOutIp);
}

void CInstNetworkServer::StopAll() {
    for (CSyncInstSocket& s : m_pool)
        s.Stop();
}

void CInstNetworkServer::Stop() {
    // Every adapter closes, whatever the running flag says: a failed start leaves it false while
    // earlier sockets are still open.
    StopAll();
    // Has to follow StopAll: only then are the adapters closed, so that a server whose pool was
    // full gets a current adapter again.
    SelectFree();
    if (!m_bRunning)
        return;
    m_bRunning = 0;
    SendOutput(kOutOpen);
    m_ipText.Empty();
    SendOutput(kOutIp);
    Log("Server stopped running", true);
}

void CInstNetworkServer::ClientEvent(int code, std::uint64_t session) {
    // Events that arrive after a Stop find the server stopped and start nothing; an event of a
    // socket since closed finds no adapter, even when its adapter has opened another one.
    if (!m_bTcp || !m_bRunning || session == 0)
        return;
    CSyncInstSocket* socket = nullptr;
    for (CSyncInstSocket& s : m_pool)
        if (s.GetSession() == session)
            socket = &s;
    if (!socket)
        return;
    switch (code) {
    case CSocketComm::kEventAcceptFailed:
    case CSocketComm::kEventEnded:
        socket->Stop();
        // When a client ends while another adapter is current, no new listener is needed. With the
        // pool full it is null, and the adapter just stopped becomes the next listener through the
        // case below.
        if (m_pCurrent)
            return;
        [[fallthrough]];
    case CSocketComm::kEventAccepted:
        // If adapter 0 has accepted, it is open and adapter 1 is chosen. After the tenth client
        // none is left, Start returns without touching m_bRunning, and the server stays running
        // with no listener.
        SelectFree();
        Start();
        break;
    default:
        break;
    }
}

void CInstNetworkServer::OnSyncEvent(SyncEvent* event) {
    switch (event->m_index) {
    case kSocketEventText:
        if (CString* text = event->GetString()) {
            m_received = *text;
            SendOutput(kOutOut);
        }
        break;
    case kSocketEventLog:
        if (CString* text = event->GetString())
            Log(*text, true);
        break;
    case kSocketEventSecondaryLog:
        if (CString* text = event->GetString())
            Log(*text, false);
        break;
    case kSocketEventRecord:
        if (auto* record = dynamic_cast<SyncEventSocketRecord*>(event))
            ClientEvent(record->m_code, record->m_session);
        break;
    default:
        break;
    }
}
