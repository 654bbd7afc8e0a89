// The socket kit's adapter for a component: connection progress, received data (as text or as
// hexadecimal text) and the kit's events become sync events of its owner. In server datagram
// mode it relays every datagram to all peers heard from.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/sync_event.h"
#include "platform/net/socket_comm.h"

class CSyncInst;
class CSyncInstSocket;

// Sync event values posted to the owner.
enum {
    kSocketEventConnected = 0,
    kSocketEventText = 2,
    kSocketEventLog = 3,
    kSocketEventRecord = 4,
    kSocketEventSecondaryLog = 5,
};

// A kit event and the socket session it happened on (CSocketComm::GetSession); handed to the
// owner with value 4. An adapter that has opened a socket since matches it no longer.
class SyncEventSocketRecord : public SyncEvent {
public:
    SyncEventSocketRecord(int code, std::uint64_t session)
        : SyncEvent(kSocketEventRecord), m_code(code), m_session(session) {}
    int m_code;
    std::uint64_t m_session;
};

class CSyncInstSocket : public CSocketComm {
public:
    CSyncInstSocket() = default;
    ~CSyncInstSocket() override;

    // Set by the owner before the kit starts its threads.
    void SetOwner(CSyncInst* owner) { m_pOwner = owner; }
    void SetHex(bool hex) { m_bHex = hex; }
    CSyncInst* GetOwner() const { return m_pOwner; }

    void RunConnect() override;
    void HandleData(const BYTE* buffer, std::size_t count) override;
    void HandleEvent(int code) override;

    // The text of a kit event code ("" for unknown codes).
    static CString EventText(int code, bool server);

protected:
    // Releases a thread waiting for room in the sync-event queue, which the stop flag lets go.
    void JoinThread(std::thread& thread, const std::atomic<bool>& done) override;

private:
    // Received data and what the owner acts on (the connection, a kit event) wait for room in
    // the queue, the reader reading no more meanwhile, until a stop; log lines are updates.
    void PostData(SyncEvent* event);
    void PostLog(SyncEvent* event);

    std::atomic<CSyncInst*> m_pOwner{nullptr};
    std::atomic<bool> m_bHex{false};
};

// Received bytes as hexadecimal text: two uppercase digits a byte, no separators.
CString SocketBytesToHex(const BYTE* data, std::size_t count);
// The bytes of a hexadecimal text: one per pair of characters, a last odd one ignored. A pair
// is read by its leading hex digits: none gives 0, a second character that is none is ignored.
std::string SocketHexToBytes(const CString& text);
