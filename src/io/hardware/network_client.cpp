/*
 * Turns input triggers into calls on the shared event socket and sync events back into output
 * triggers. Open connects and starts the worker; SendData picks the connection and Send converts
 * and writes the text. A send that succeeds at once stores its byte count directly, while a count
 * that arrives as a sync event is stored in OnSyncEvent. Receivers pull the values through the R2L
 * methods, so a new value is stored before its output is triggered.
 */
#include "io/hardware/network_client.h"

#include <arpa/inet.h>
#include <vector>

#include "engine/sync_event.h"
#include "platform/net/ip_text.h"
#include "platform/net/wsa_codes.h"

namespace {

constexpr int kInIp = 0, kInPort = 1, kInOpen = 2, kInClose = 3, kInData = 4, kInSend = 5, kInLog = 6,
              kInClear = 7;
constexpr int kOutOpen = 0, kOutAddress = 1, kOutSent = 2;
constexpr int kLogCopyLength = 50;

} // namespace

CInstClient::CInstClient(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CNetSocketInst(synth, parent, symbol, x, y, false) {}

void CInstClient::L2R_TriggerId(int id, int in) {
    switch (in) {
    case kInIp:
        // The dotted form of what was understood; text that is no address gives 255.255.255.255.
        m_addressText = GetLocalIpText(inet_addr(InString(kInIp, NextTriggerId())));
        SendOutput(kOutAddress, id);
        break;
    case kInOpen:
        // Read before Open, because Log keeps entries only while m_logging is set and Open itself
        // writes the first ones.
        m_logging = InBoolean(kInLog, NextTriggerId());
        Open();
        break;
    case kInClose:
        m_logging = InBoolean(kInLog, NextTriggerId());
        Close();
        break;
    case kInSend:
        SendData();
        break;
    case kInLog:
        m_logging = InBoolean(kInLog, NextTriggerId());
        break;
    case kInClear:
        m_log.Clear();
        SendOutput(kLogOutput, id);
        break;
    default:
        break;
    }
}

bool CInstClient::R2L_GetBoolean(int /*id*/, int out) {
    return out == kOutOpen && m_open;
}

int CInstClient::R2L_GetInt(int /*id*/, int out) {
    return out == kOutSent ? m_bytesSent : 0;
}

CString CInstClient::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    if (out == kLogOutput)
        return m_log.GetText();
    if (out == kOutAddress)
        return m_addressText;
    return CString();
}

void CInstClient::AfterLoad() {
    m_logging = InBoolean(kInLog, NextTriggerId());
    SendOutput(kOutOpen);
    SendOutput(kLogOutput);
}

void CInstClient::OnSyncEvent(SyncEvent* event) {
    // The base takes the open state and the log entries; the byte count is left for here, and an
    // event without an int is ignored.
    if (OnCommonSyncEvent(event))
        return;
    if (event->m_index == kEventData)
        if (int* value = event->GetInt()) {
            m_bytesSent = *value;
            SendOutput(kOutSent);
        }
}

void CInstClient::Open() {
    if (const DWORD error = m_socket.GetLocalAddresses(m_localAddresses))
        Log("Error retrieving Local IP: %s", GetWsaErrorName(error).GetString());
    if (m_socket.GetCount() != 0) {
        Log("Socket already in use!");
        return;
    }
    // The old worker has to be finished before Connect puts a new connection into the same socket.
    EndPreviousWorker();
    const std::uint32_t address = inet_addr(InString(kInIp, NextTriggerId()));
    // The mask keeps the low 16 bits: 65537 becomes port 1 and -1 becomes 65535.
    const WORD port = WORD(InInt(kInPort, NextTriggerId()) & 0xFFFF);
    if (const DWORD error = m_socket.Connect(address, port, 50, 0)) {
        Log("Connect Error %s", GetWsaErrorName(error).GetString());
        Close();
        return;
    }
    Log("Connecting to Server (%s) on Port %d.... (waiting for FD_CONNECT)",
        GetLocalIpText(address).GetString(), int(port));
    StartWorker();
}

void CInstClient::SendData() {
    if (!(m_socket.GetState() & 1))
        return;
    if (const DWORD error = m_socket.GetConnected(m_connected))
        Log("Error getting connected Sockets: %s", GetWsaErrorName(error).GetString());
    if (m_connected.GetCount() == 0 || m_connected.GetSocket(0) == 0)
        return;
    Send(m_connected.GetSocket(0), InString(kInData, NextTriggerId()));
}

// Expects m_connected as SendData has just filled it, since the peer's address for the log is
// looked up there.
void CInstClient::Send(int socket, const CString& text) {
    // Taken before the escapes are replaced, so the log shows them as typed. A text of 60
    // characters is logged as its first 50 plus the cut mark.
    CString logCopy = text;
    if (logCopy.GetLength() > kLogCopyLength)
        logCopy = logCopy.Left(kLogCopyLength) + "...<cut>";
    CString message = text;
    message.Replace("\\n", "\n");
    message.Replace("\\r", "\r");
    // Counted after the replacement: h, i, backslash, n are four typed characters but three in the
    // message, so n is 4 with the zero.
    const int n = message.GetLength() + 1;
    if (m_logging) {
        const CString address = GetLocalIpText(m_connected.GetAddressOf(socket));
        CString peer;
        if (m_socket.GetState() & 2)
            peer.Format("Client %X (%s)", unsigned(socket), address.GetString());
        else
            peer.Format("Server (%s)", address.GetString());
        Log("Sending %d Bytes to %s: '%s'", n, peer.GetString(), logCopy.GetString());
    }
    // The text's bytes and its terminating zero.
    const DWORD result = m_socket.SendTo(socket, message.GetString(), std::uint32_t(n));
    switch (result) {
    case 0:
        // Immediate success alone stores the count and triggers the output; the pending and
        // would-block cases leave the old count standing.
        m_bytesSent = n;
        SendOutput(kOutSent);
        break;
    case wsa::kIoPending:
        Log("WSA_IO_PENDING -> Error: A previous Send operation is still pending. This data will not be "
            "sent.");
        break;
    case wsa::kWouldBlock:
        Log("WSAEWOULDBLOCK -> The data will be send after the next FD_WRITE event.");
        break;
    default:
        Log(" -> Error %s", GetWsaErrorName(result).GetString());
        Close();
        break;
    }
}
