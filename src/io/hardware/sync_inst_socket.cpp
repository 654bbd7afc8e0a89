/*
 * Turns socket activity into sync events for the owning component. The kit calls RunConnect,
 * HandleData and HandleEvent, which build text or records and hand them to PostData or PostLog.
 * Those two pass the stop flag along with the event, so that a wait on the queue can end when the
 * socket stops. Shutdown relies on this: the destructor stops the threads, and JoinThread wakes
 * waiters before joining.
 */
#include "io/hardware/sync_inst_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "engine/sync_inst.h"
#include "platform/base/hex_text.h"

CString SocketBytesToHex(const BYTE* data, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 15]);
    }
    return CString(text);
}

std::string SocketHexToBytes(const CString& text) {
    return HexTextToBytes(text.str());
}

CSyncInstSocket::~CSyncInstSocket() {
    // The threads call this object's handlers: they end before it does.
    Stop();
}

void CSyncInstSocket::PostData(SyncEvent* event) {
    // The atomic pointer is read once, so the test and the call use the same owner. Without an
    // owner the event is deleted here, since nobody else would free it.
    if (CSyncInst* owner = m_pOwner)
        owner->PostData(event, StopFlag());
    else
        delete event;
}

void CSyncInstSocket::PostLog(SyncEvent* event) {
    if (CSyncInst* owner = m_pOwner)
        owner->PostEvent(event, StopFlag());
    else
        delete event;
}

void CSyncInstSocket::JoinThread(std::thread& thread, const std::atomic<bool>& /*done*/) {
    // Must precede the join, which would otherwise wait for a thread that is itself waiting for
    // queue room.
    g_syncEventQueue.WakeWaiters();
    thread.join();
}

void CSyncInstSocket::RunConnect() {
    PostLog(new SyncEventString("Trying to connect...", kSocketEventSecondaryLog));
    if (ConnectStored())
        PostData(new SyncEventBool(true, kSocketEventConnected));
    else if (!IsStopping()) // not when ended by a stop or a newer connect
        PostLog(new SyncEventString("Could not connect to server", kSocketEventLog));
}

void CSyncInstSocket::HandleData(const BYTE* buffer, std::size_t count) {
    if (!m_pOwner || !buffer)
        return;
    const bool server = IsServer();
    BYTE copy[kAddressedReadSize];
    sockaddr_in sender{};
    const BYTE* data = buffer;
    if (IsAddressing()) {
        // In addressing mode the buffer opens with the sender's socket address; anything shorter
        // holds no complete one and is dropped.
        if (count < std::size_t(kAddressSize))
            return;
        count = std::min<std::size_t>(count, kAddressedReadSize);
        std::memcpy(copy, buffer, count);
        std::memcpy(&sender, copy, kAddressSize);
        if (server) {
            // The relayed copy carries the all-ones address, the same in either byte order. sender
            // was saved beforehand, so the log line still names the real peer.
            sockaddr_in everyone = sender;
            everyone.sin_addr.s_addr = 0xFFFFFFFFu;
            std::memcpy(copy, &everyone, kAddressSize);
            Write(copy, count, 0);
        }
        data = copy + kAddressSize;
        count -= kAddressSize;
    } else {
        count = std::min<std::size_t>(count, kReadSize);
    }
    // Built with an explicit count, so a zero byte does not end the std::string early.
    const CString text = m_bHex ? SocketBytesToHex(data, count)
                                : CString(std::string(reinterpret_cast<const char*>(data), count));
    // A server logs the text in any case; a client logs it just when a sender address is known.
    CString line = server ? text : CString();
    if (!IsEmptyAddress(sender)) {
        unsigned char b[4];
        // The address is in network byte order, so its bytes already stand in printing order on
        // any host; the port needs ntohs.
        std::memcpy(b, &sender.sin_addr.s_addr, 4);
        line = CString::Formatted("%u.%u.%u.%u (%d): ", b[0], b[1], b[2], b[3], int(ntohs(sender.sin_port))) +
               text;
    }
    if (!line.IsEmpty())
        PostLog(new SyncEventString(line, kSocketEventSecondaryLog));
    // An empty datagram with a known sender is logged by its address but posts no text.
    if (!text.IsEmpty())
        PostData(new SyncEventString(text, kSocketEventText));
}

CString CSyncInstSocket::EventText(int code, bool server) {
    switch (code) {
    case kEventAccepted:
        return "Client connection established";
    case kEventAcceptFailed:
        return "Failed to connect";
    case kEventEnded:
        return server ? "Client connection terminated" : "Connection with server terminated";
    case kEventTooSmall:
        return "Message too small";
    default:
        return CString();
    }
}

void CSyncInstSocket::HandleEvent(int code) {
    if (!m_pOwner)
        return;
    PostLog(new SyncEventString(EventText(code, IsServer()), kSocketEventLog));
    // The session is recorded with the code so that the owner can recognise an event from a socket
    // since replaced. An unknown code also gets here, with an empty log line before it.
    PostData(new SyncEventSocketRecord(code, GetSession()));
}
