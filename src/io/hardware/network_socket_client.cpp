/*
 * Drives one socket adapter from the component's inputs and shows its events on the outputs. Open
 * only begins connecting; the connected event later leads to AfterConnect, which starts the reader
 * and settles m_bConnected. Send and Close do their work only while that flag is set. Received
 * text and log lines arrive through OnSyncEvent, are stored, and are then announced by a trigger
 * so that receivers can pull them.
 */
#include "io/hardware/network_socket_client.h"

#include <cstring>
#include <sys/socket.h>

#include "model/inst_input.h"
#include "model/inst_output.h"

CInstNetworkClient::CInstNetworkClient(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CSyncInst(synth, parent, symbol, x, y) {
    // The adapter learns its owner before any input can open it, since its events come back to
    // this component.
    m_socket.SetOwner(this);
    RegisterWithSynth();
    RegisterWithModule();
}

CInstNetworkClient::~CInstNetworkClient() {
    // Stopped first, while the log and the other members that its events use still exist.
    m_socket.Stop();
    UnregisterFromModule();
}

void CInstNetworkClient::Disconnect() {
    CSyncInst::Disconnect(); // closes through Unregister
    UnregisterFromModule();
}

void CInstNetworkClient::Reconnect() {
    CSyncInst::Reconnect();
    UnregisterFromModule(); // listed once
    RegisterWithModule();
}

void CInstNetworkClient::SendOutput(int out, int id) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(id);
}

CString CInstNetworkClient::InString(int in) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetString(NextTriggerId()) : CString();
}

int CInstNetworkClient::InInt(int in) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetInt(NextTriggerId()) : 0;
}

bool CInstNetworkClient::InBoolean(int in) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetBoolean(NextTriggerId()) : false;
}

void CInstNetworkClient::L2R_TriggerId(int id, int in) {
    switch (in) {
    case kInOpen:
        m_bLog = InBoolean(kInLog);
        Open();
        break;
    case kInClose:
        m_bLog = InBoolean(kInLog);
        Close();
        break;
    case kInHex:
        m_bHex = InBoolean(kInHex);
        // The adapter keeps its own copy of the mode, so both have to change together; AfterLoad
        // does the same for the stored input.
        m_socket.SetHex(m_bHex);
        break;
    case kInSend:
        Send();
        break;
    case kInLog:
        m_bLog = InBoolean(kInLog);
        break;
    case kInClear:
        m_log.Clear();
        SendOutput(kOutLog, id);
        break;
    default:
        break;
    }
}

CString CInstNetworkClient::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    if (out == kOutIn)
        return m_received;
    if (out == kOutLog)
        return m_log.GetText();
    return CString();
}

bool CInstNetworkClient::R2L_GetBoolean(int /*id*/, int out) {
    return out == kOutOpen && m_bConnected;
}

void CInstNetworkClient::AfterLoad() {
    m_bLog = InBoolean(kInLog);
    m_bHex = InBoolean(kInHex);
    m_socket.SetHex(m_bHex);
    for (int out : {kOutOpen, kOutIn, kOutSent, kOutLog})
        SendOutput(out);
}

// Adds the line end itself. The sent and received messages already carry one, which leaves a blank
// line after each of them.
void CInstNetworkClient::Log(const CString& text) {
    if (!m_bLog)
        return;
    m_log.Append(text + "\r\n");
    SendOutput(kOutLog);
}

void CInstNetworkClient::OnSyncEvent(SyncEvent* event) {
    switch (event->m_index) {
    case kSocketEventConnected:
        AfterConnect();
        break;
    case kSocketEventText:
        if (CString* text = event->GetString()) {
            m_received = *text;
            // In hex mode two characters stand for one byte: 48656C has six characters and is
            // logged as 3 bytes.
            const int count = m_bHex ? m_received.GetLength() / 2 : m_received.GetLength();
            Log(CString::Formatted("Received %d bytes : \"%s\"\r\n", count, m_received.GetString()));
            SendOutput(kOutIn);
        }
        break;
    case kSocketEventLog:
        if (CString* text = event->GetString())
            Log(*text);
        break;
    case kSocketEventRecord:
        // The session must match the current one, so a late end event of an earlier connection
        // cannot close the one opened since.
        if (auto* record = dynamic_cast<SyncEventSocketRecord*>(event))
            if (m_bTcp && record->m_code == CSocketComm::kEventEnded &&
                record->m_session == m_socket.GetSession())
                Close();
        break;
    case kSocketEventSecondaryLog:
        if (CString* text = event->GetString())
            if (m_bTcp)
                Log(*text);
        break;
    default:
        break;
    }
}

void CInstNetworkClient::Open() {
    m_serverText = InString(kInIp);
    m_portText.Format("%d", InInt(kInPort));
    CString type = InString(kInType);
    type.MakeLower();
    // Anything but udp in any letter case, an empty input included, selects TCP.
    m_bTcp = type != "udp";
    // Remembered before the call, because a refusal while a socket was already open is not a
    // failed connection: the texts stay and nothing is logged.
    const bool wasOpen = m_socket.IsOpen();
    if (!m_socket.ConnectInBackground(m_serverText, m_portText, AF_INET, m_bTcp ? SOCK_STREAM : SOCK_DGRAM) &&
        !wasOpen) {
        // No socket could be made for the address: no connect thread reports it.
        m_serverText.Empty();
        Log("Could not connect to server");
    }
}

// Handles success and failure alike: StartReader decides which it is, and the open output is
// triggered in both cases. m_serverAddress is filled from the connected peer for TCP and from the
// input texts for UDP.
void CInstNetworkClient::AfterConnect() {
    m_bConnected = m_socket.StartReader();
    SendOutput(kOutOpen);
    CString line;
    if (m_bConnected && m_bTcp) {
        line = "Connection established with server: " + m_serverText + " on port " + m_portText;
        m_socket.GetPeerName(m_serverAddress);
    } else if (m_bConnected) {
        sockaddr_in local{};
        m_socket.GetSockName(local);
        unsigned char b[4];
        std::memcpy(b, &local.sin_addr.s_addr, 4);
        line = "Socket created " + CString::Formatted("IP: %u.%u.%u.%u, Port: %d", b[0], b[1], b[2], b[3],
                                                      int(ntohs(local.sin_port)));
        CSocketComm::FillAddress(m_serverAddress, m_serverText, m_portText, SOCK_DGRAM);
    } else {
        m_serverText.Empty();
        line = "Couldn't find server - no connection made";
    }
    Log(line);
}

void CInstNetworkClient::Send() {
    if (!m_bConnected) {
        Log("No connection - cannot send data");
        return;
    }
    const CString text = InString(kInData);
    // Integer division drops an odd last digit: seven hex characters count as 3 bytes. An empty
    // text, or a single hex digit, gives 0 and ends below without a trigger.
    const int n = m_bHex ? text.GetLength() / 2 : text.GetLength();
    m_bytesSent = n;
    if (n == 0)
        return;
    const std::string bytes = m_bHex ? SocketHexToBytes(text) : text.str();
    if (!m_socket.Write(bytes.data(), std::size_t(n), kSendTimeoutMs)) {
        Log(CString::Formatted("Could not send %d bytes", n));
        // The stream may end inside the message, and a server that reads no more would hold every
        // later send as long again: the connection ends.
        if (m_bTcp)
            Close();
        return;
    }
    SendOutput(kOutSent);
    Log(CString::Formatted("Sent %d bytes : \"%s\"\r\n", n, text.GetString()));
}

void CInstNetworkClient::Close() {
    if (!m_bConnected)
        return;
    m_socket.Stop();
    // Taken from the socket rather than simply cleared, so the open output and the log line report
    // what Stop achieved.
    m_bConnected = m_socket.IsOpen();
    SendOutput(kOutOpen);
    m_serverText.Empty();
    if (!m_bConnected)
        Log("Socket closed");
}
