// TCP transport of the network components: up to 63 non-blocking IPv4 stream sockets (a
// listening socket with its accepted clients, or one outgoing connection) served by one worker
// thread through ProcessEvents, while other threads send, list or close with priority.
// Results are 0 or the socket codes of wsa_codes.h.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/net/byte_buffer.h"
#include "platform/net/event_socket_lock.h"

// One connection.
struct SocketEntry {
    int socket = -1;
    std::uint32_t peerAddress = 0;   // network byte order; 0 for the listening socket
    std::unique_ptr<BYTE[]> pending; // the unsent rest of a send, out on the next FD_WRITE
    std::uint32_t pendingLength = 0;
    std::uint32_t pendingSent = 0;
    std::uint64_t lastActivity = 0;
    bool closed = false; // FD_CLOSE seen: removed at the next call
    bool idle = false;   // cut for idleness
    bool shutdownRequested = false;
    std::unique_ptr<ByteBuffer> receive; // everything received until the owner removes it
    // What the event of the socket stands for.
    bool listening = false;
    bool connecting = false; // FD_CONNECT outstanding
    bool writeArmed = false; // FD_WRITE reported at the next writable moment (edge)
};

class CEventSocket {
public:
    static constexpr int kMaxConnections = 63;
    static constexpr std::uint32_t kScratchSize = 65536;

    CEventSocket() = default;
    ~CEventSocket();
    CEventSocket(const CEventSocket&) = delete;
    CEventSocket& operator=(const CEventSocket&) = delete;

    DWORD Startup();
    DWORD CreateSocket();
    // address: IPv4 in network byte order (0: any); port in host order.
    DWORD Listen(std::uint32_t address, WORD port, DWORD waitTimeoutMs, DWORD idleSeconds);
    DWORD Connect(std::uint32_t address, WORD port, DWORD waitTimeoutMs, DWORD idleSeconds);
    // Waits for and handles one event. The receive buffer is the connection's after a read; the
    // worker reads it only through TakeReceived, since another thread may close the connection
    // as soon as this call has returned.
    DWORD ProcessEvents(DWORD& eventMask, std::uint32_t& peerAddress, int& socket, ByteBuffer*& receiveBuffer,
                        int& bytesReceived, int& bytesSent);
    DWORD SendTo(int socket, const void* data, std::uint32_t length);
    DWORD CloseAll();
    DWORD GetConnected(SocketAddressList& list);
    DWORD Disconnect(int socket);
    DWORD GetLocalAddresses(SocketAddressList& list);
    // Worker thread, after ProcessEvents: moves the bytes received on the socket to the end of
    // out and empties the connection's buffer. False when the connection is gone.
    bool TakeReceived(int socket, std::vector<BYTE>& out);

    int GetState() const { return m_state; }
    int GetCount() const { return int(m_count); }
    static CString GetEventNames(DWORD mask);
    static std::uint64_t NowMs();

    // The idle limit in milliseconds (0: none); Listen and Connect set it from seconds.
    void SetIdleLimitMs(std::uint64_t ms) { m_idleLimitMs = ms; }
    // Bytes held for received data over all connections: size and capacity of the buffers.
    std::uint64_t GetReceiveBufferBytes();

private:
    bool Add(int socket);
    void Remove(int index);
    void RemoveAll();
    void PurgeClosed();
    int Find(int socket) const;
    // The index of a signalled event (0 the timer, i + 1 connection i), -1 on timeout, or -2
    // with the error in error.
    int FairWait(short* revents, DWORD& error);
    // The event bits of connection index after the wait reported revents; a read done to tell
    // data from a close leaves its count in received.
    DWORD EnumEvents(int index, short revents, DWORD errors[32], int& received);
    DWORD SendAll(SocketEntry& e, const BYTE* data, std::uint32_t length, std::uint32_t& sent);
    DWORD CheckIdle();
    DWORD Serve(int index, short revents, DWORD& eventMask, std::uint32_t& peerAddress, int& socket,
                ByteBuffer*& receiveBuffer, int& bytesReceived, int& bytesSent);

    bool m_started = false;
    int m_lastServed = 0;
    std::atomic<std::uint32_t> m_count{0}; // read without the lock by GetCount
    std::atomic<int> m_state{0};
    std::array<SocketEntry, kMaxConnections> m_entries;
    EventSocketLock m_lock;
    std::unique_ptr<BYTE[]> m_scratch;
    std::uint64_t m_idleLimitMs = 0;
    DWORD m_waitTimeoutMs = 0;
};
