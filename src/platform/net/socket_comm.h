// The socket kit: one TCP or UDP socket with a connect thread and a reader thread. The reader
// hands what it reads to HandleData and what happens to HandleEvent; the connect thread runs
// RunConnect. In addressing mode every datagram read or written carries a 16-byte address
// record (the sockaddr_in layout) in front of its data.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

// Where the kit finds the address its sockets bind to (a text value, user part first, then the
// machine part); without one, the first non-loopback IPv4 address, else 127.0.0.1.
inline constexpr const char* kSocketKitKey = "Software\\Socket Kit";
inline constexpr const char* kSocketBindAddressValue = "Bind Address";

// The address sockets bind to, in network byte order.
std::uint32_t GetSocketBindAddress();

class CSocketComm {
public:
    static constexpr int kReadSize = 260;
    static constexpr int kAddressSize = 16;
    static constexpr int kAddressedReadSize = kReadSize + kAddressSize;
    // Known peers of addressing mode; past it the one silent longest is forgotten.
    static constexpr std::size_t kMaxPeers = 64;
    // Option bits of CreateSocket.
    static constexpr unsigned kReuseAddress = 0x4, kBroadcast = 0x20;
    // Event codes of the reader.
    enum { kEventAccepted = 0, kEventAcceptFailed = 1, kEventEnded = 2, kEventTooSmall = 3 };

    CSocketComm();
    // Stops; a derived class stops first, while its handlers still exist.
    virtual ~CSocketComm();
    CSocketComm(const CSocketComm&) = delete;
    CSocketComm& operator=(const CSocketComm&) = delete;

    // Opens, binds (to the bind address and the port) and, for a stream socket, listens.
    // Refused while a socket is open.
    bool CreateSocket(const char* port, int family, int type, unsigned options);
    // Opens a socket bound to the bind address, stores the server's address and starts the
    // connect thread (RunConnect). Refused while a socket is open; ends an earlier connect thread.
    bool ConnectInBackground(const char* address, const char* port, int family, int type);
    // Starts the reader; false without an open socket or while a reader runs.
    bool StartReader();
    // Shuts down and closes the socket, wakes and joins both threads, forgets the peers.
    void Stop();
    // Waits (timeoutMs, -1: no limit) until the socket can send, then sends. In addressing mode
    // the first 16 bytes are the destination; 255.255.255.255 means every known peer.
    bool Write(const void* buffer, std::size_t count, int timeoutMs);
    bool IsOpen() const;
    // The number of the socket last opened (0 before any): unique in the process, so that what
    // a socket reported can be told apart from whatever the kit opens after it.
    std::uint64_t GetSession() const { return m_session; }

    // Take effect only while no reader runs.
    void SetServer(bool server);
    void SetAddressing(bool addressing);
    bool IsServer() const { return m_server; }
    bool IsAddressing() const { return m_addressing; }

    // Buffers of at least 256 characters.
    static bool GetLocalName(char* buffer, std::size_t size);
    static bool GetLocalAddress(char* buffer, std::size_t size);
    bool GetPeerName(sockaddr_in& address) const;
    bool GetSockName(sockaddr_in& address) const;

    // An address record from a host text (dotted, a name, none: the local host) and a port text
    // (a number, else a service name).
    static bool FillAddress(sockaddr_in& address, const char* host, const char* port, int type);
    static bool IsEmptyAddress(const sockaddr_in& address);
    std::vector<sockaddr_in> GetPeers() const;

protected:
    // Connect thread: connects the prepared socket to the stored server address; on success it
    // becomes the open socket, else it is closed.
    bool ConnectStored();
    // Whether a stop (or a newer connect) has asked the threads to end; set before JoinThread.
    bool IsStopping() const { return m_stopping; }
    const std::atomic<bool>& StopFlag() const { return m_stopping; }
    // Connect thread.
    virtual void RunConnect() { ConnectStored(); }
    // Reader thread.
    virtual void HandleData(const BYTE* buffer, std::size_t count) { (void)buffer, (void)count; }
    virtual void HandleEvent(int code) { (void)code; }
    // Waits for a thread that has been asked to end; done is set as it leaves.
    virtual void JoinThread(std::thread& thread, const std::atomic<bool>& done);

private:
    void ReadLoop();
    void ConnectLoop();
    bool WaitReadable(int fd);
    void RememberPeer(const sockaddr_in& peer);
    void ForgetPeer(const sockaddr_in& peer);
    bool SendTo(int fd, const BYTE* data, std::size_t count, const sockaddr_in& to, int timeoutMs);
    void EndConnectThread();
    void ResetWake();

    mutable std::mutex m_socketLock; // m_socket, m_pending
    int m_socket = -1;
    int m_pending = -1; // the connect thread's socket
    int m_wake = -1;    // eventfd that wakes both threads
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_session{0};
    int m_type = 0;
    std::atomic<bool> m_server{false}, m_addressing{false};
    sockaddr_in m_serverAddress{};

    std::thread m_reader, m_connector;
    std::atomic<bool> m_readerDone{true}, m_connectorDone{true};

    mutable std::mutex m_peerLock;
    std::vector<sockaddr_in> m_peers; // silent longest first
};
