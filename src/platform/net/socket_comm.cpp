/*
 * Runs one IPv4 stream or datagram socket with a reader thread and, for clients, a connecting
 * thread. CreateSocket opens a bound socket, or ConnectInBackground puts one in m_pending, which
 * ConnectStored moves to m_socket on success. StartReader needs that open socket and passes what
 * arrives to HandleData and HandleEvent. m_socketLock guards the descriptors, m_peerLock the list
 * of datagram senders. Stop ends both threads through m_stopping, a shutdown and the eventfd
 * m_wake, then closes the sockets.
 */
#include "platform/net/socket_comm.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "platform/base/options_store.h"
#include "platform/net/ip_text.h"

namespace {

std::uint32_t StoredBindAddress(OptionsRoot root) {
    const COptionsStore store = ReadOptionsStore(root);
    const COptionsValue* v = store.FindValue(kSocketKitKey, kSocketBindAddressValue);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
        return INADDR_NONE;
    std::string text(v->data.begin(), v->data.end());
    // Cuts at a terminating zero; without one, find gives npos and the whole text stays.
    text = text.substr(0, text.find('\0'));
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : INADDR_NONE;
}

std::uint32_t FirstInterfaceAddress() {
    std::uint32_t found = htonl(INADDR_LOOPBACK);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) ||
            !(i->ifa_flags & IFF_UP))
            continue;
        found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        break;
    }
    freeifaddrs(list);
    return found;
}

// Sets the caller's variable to -1, so a second call does nothing and a number the system has
// handed out again is not closed.
void CloseSocket(int& fd) {
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    fd = -1;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

int OpenBound(int family, int type, std::uint16_t portNetOrder, unsigned options) {
    const int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    // A stream listener shares its port with the connections it accepted, which Linux allows
    // only with SO_REUSEADDR; a second listener on the port is still refused.
    if ((options & CSocketComm::kReuseAddress) || type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if ((options & CSocketComm::kBroadcast) && type == SOCK_DGRAM)
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = sa_family_t(family);
    a.sin_port = portNetOrder;
    a.sin_addr.s_addr = GetSocketBindAddress();
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sessions are numbered across every kit of the process, from 1.
std::uint64_t NextSession() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

} // namespace

// The current user's address wins over the machine's; the first interface serves when neither has
// a usable one. The result is in network byte order.
std::uint32_t GetSocketBindAddress() {
    for (OptionsRoot root : {OptionsRoot::CurrentUser, OptionsRoot::LocalMachine}) {
        const std::uint32_t a = StoredBindAddress(root);
        if (a != INADDR_NONE)
            return a;
    }
    return FirstInterfaceAddress();
}

CSocketComm::CSocketComm() {
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CSocketComm::~CSocketComm() {
    Stop();
    if (m_wake >= 0)
        close(m_wake);
}

bool CSocketComm::CreateSocket(const char* port, int family, int type, unsigned options) {
    if (IsOpen() || family != AF_INET || (type != SOCK_STREAM && type != SOCK_DGRAM))
        return false;
    sockaddr_in a{};
    // Only the port of this result is used, as OpenBound finds the address itself. Port "0" lets
    // the system choose.
    if (!FillAddress(a, "", port, type))
        return false;
    int fd = OpenBound(family, type, a.sin_port, options);
    if (fd < 0)
        return false;
    if (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_socketLock);
    m_socket = fd;
    m_type = type;
    m_session = NextSession();
    return true;
}

// The host is resolved on the calling thread, so a name lookup can hold the caller up. True means
// the attempt has begun, not that it succeeded.
bool CSocketComm::ConnectInBackground(const char* address, const char* port, int family, int type) {
    if (IsOpen() || family != AF_INET || (type != SOCK_STREAM && type != SOCK_DGRAM))
        return false;
    // A finished connector stays joinable, and assigning to a joinable std::thread would terminate
    // the process.
    EndConnectThread();
    sockaddr_in server{};
    if (!FillAddress(server, address, port, type))
        return false;
    const int fd = OpenBound(family, type, 0, 0);
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        m_pending = fd;
        m_type = type;
        m_serverAddress = server;
        m_session = NextSession();
    }
    m_connectorDone = false;
    m_connector = std::thread([this] {
        RunConnect();
        m_connectorDone = true;
    });
    return true;
}

// Uses non-blocking mode so that poll can watch m_wake beside the socket and Stop can end the
// attempt. The descriptor leaves m_pending here in every case: it becomes m_socket or is closed.
bool CSocketComm::ConnectStored() {
    int fd;
    sockaddr_in server;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        fd = m_pending;
        server = m_serverAddress;
    }
    if (fd < 0)
        return false;
    bool ok = false;
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {m_wake, POLLIN, 0}};
        while (poll(p, 2, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        // Readiness alone is no success: after a refusal poll also reports the socket, and
        // SO_ERROR then holds ECONNREFUSED.
        ok = !(p[1].revents & POLLIN) && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) &&
             getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    fcntl(fd, F_SETFL, flags);
    std::lock_guard<std::mutex> lock(m_socketLock);
    m_pending = -1;
    // Checked under the lock in which Stop sets m_stopping, so a connect that completes after that
    // is closed instead of stored.
    if (ok && !m_stopping && m_socket < 0) {
        m_socket = fd;
        return true;
    }
    CloseSocket(fd);
    return false;
}

// A reader that ended by itself is still joinable, so a new one is refused until Stop has joined
// it.
bool CSocketComm::StartReader() {
    if (!IsOpen() || m_reader.joinable())
        return false;
    m_readerDone = false;
    m_reader = std::thread([this] {
        ReadLoop();
        m_readerDone = true;
    });
    return true;
}

void CSocketComm::JoinThread(std::thread& thread, const std::atomic<bool>& /*done*/) {
    thread.join();
}

void CSocketComm::EndConnectThread() {
    if (!m_connector.joinable())
        return;
    m_stopping = true;
    eventfd_write(m_wake, 1);
    if (m_connector.get_id() != std::this_thread::get_id())
        JoinThread(m_connector, m_connectorDone);
    else
        m_connector.detach();
    ResetWake();
}

// The eventfd does not block, so the read returns at once even if nothing was written. A counter
// left above zero would make the next wait look like a stop.
void CSocketComm::ResetWake() {
    eventfd_t value;
    eventfd_read(m_wake, &value);
    m_stopping = false;
}

// Flag, shutdown and wake-up come first, then the joins, then the closing. If a descriptor were
// closed before the join, its number could be reused while the reader still polls it.
void CSocketComm::Stop() {
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        m_stopping = true;
        fd = m_socket;
        // Wakes a reader blocked on the socket itself; the descriptor stays valid until the
        // reader is joined.
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    }
    // One write serves both threads, since neither reads the counter; it stays signalled until
    // ResetWake.
    eventfd_write(m_wake, 1);
    const std::pair<std::thread*, std::atomic<bool>*> threads[] = {{&m_reader, &m_readerDone},
                                                                   {&m_connector, &m_connectorDone}};
    for (const auto& [thread, done] : threads) {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach(); // a handler stopping its own kit; it returns at once
        else
            JoinThread(*thread, *done);
    }
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        CloseSocket(m_socket);
        CloseSocket(m_pending);
    }
    {
        std::lock_guard<std::mutex> lock(m_peerLock);
        m_peers.clear();
    }
    ResetWake();
}

bool CSocketComm::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_socketLock);
    return m_socket >= 0;
}

// Ignored while m_reader is joinable, because ReadLoop reads the setting without a lock.
// SetAddressing follows the same rule.
void CSocketComm::SetServer(bool server) {
    if (!m_reader.joinable())
        m_server = server;
}

void CSocketComm::SetAddressing(bool addressing) {
    if (!m_reader.joinable())
        m_addressing = addressing;
}

// Also true when poll reports an error or hang-up on fd, so that the read that follows fetches the
// reason. False means a stop or a failed poll.
bool CSocketComm::WaitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        const int n = poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && !(p[1].revents & POLLIN) && !m_stopping;
    }
}

// A stream server first waits for one client; then the loop reads either datagrams with their
// sender or plain data. Handlers run on this thread, so a slow one delays the next read.
void CSocketComm::ReadLoop() {
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        fd = m_socket;
    }
    const bool addressing = m_addressing;
    if (m_server && !addressing && m_type == SOCK_STREAM) {
        if (!WaitReadable(fd))
            return;
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard<std::mutex> lock(m_socketLock);
            if (m_stopping) {
                CloseSocket(client);
                return;
            }
            if (client >= 0) {
                // The client takes the listener's place: one connection is served, and later
                // clients are not accepted.
                CloseSocket(m_socket);
                m_socket = fd = client;
            }
        }
        HandleEvent(client >= 0 ? kEventAccepted : kEventAcceptFailed);
        if (client < 0)
            return;
    }
    BYTE buffer[kAddressedReadSize];
    sockaddr_in last{}; // the sender of the last datagram
    for (;;) {
        if (!WaitReadable(fd))
            return;
        ssize_t n;
        if (addressing) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            n = recvfrom(fd, buffer + kAddressSize, kReadSize, 0, reinterpret_cast<sockaddr*>(&from),
                         &length);
            if (n < 0) {
                const int error = errno;
                if (error == EINTR || error == EAGAIN)
                    continue;
                if (m_stopping)
                    return;
                // The last sender is gone; reading goes on unless the socket itself failed.
                ForgetPeer(last);
                HandleEvent(kEventEnded);
                if (error != ECONNREFUSED && error != ECONNRESET && error != EHOSTUNREACH &&
                    error != ENETUNREACH && error != ETIMEDOUT)
                    return;
                continue;
            }
            last = from;
            // The block is the sender's address, then the data. Write expects the same layout, so
            // an answer can reuse these first kAddressSize bytes. A datagram of 10 bytes is passed
            // on as kAddressSize + 10.
            std::memcpy(buffer, &from, kAddressSize);
            RememberPeer(from);
            if (n == 0)
                HandleEvent(kEventTooSmall);
            else
                HandleData(buffer, std::size_t(n) + kAddressSize);
            continue;
        }
        n = recv(fd, buffer, kReadSize, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // An empty datagram is no end of anything.
        if (n == 0 && m_type == SOCK_DGRAM)
            continue;
        // Zero on a stream is the peer's orderly end. The loop itself leaves m_socket open, so it
        // is Stop that closes it.
        if (n <= 0) {
            if (!m_stopping)
                HandleEvent(kEventEnded);
            return;
        }
        HandleData(buffer, std::size_t(n));
    }
}

// Keeps the list without duplicates, latest sender last. With A, B, C stored, a datagram from A
// gives B, C, A; in a full list a new sender then pushes out B.
void CSocketComm::RememberPeer(const sockaddr_in& peer) {
    std::lock_guard<std::mutex> lock(m_peerLock);
    auto it = std::find_if(m_peers.begin(), m_peers.end(),
                           [&](const sockaddr_in& p) { return SameAddress(p, peer); });
    if (it != m_peers.end())
        m_peers.erase(it);
    else if (m_peers.size() >= kMaxPeers)
        m_peers.erase(m_peers.begin());
    m_peers.push_back(peer);
}

void CSocketComm::ForgetPeer(const sockaddr_in& peer) {
    std::lock_guard<std::mutex> lock(m_peerLock);
    m_peers.erase(std::remove_if(m_peers.begin(), m_peers.end(),
                                 [&](const sockaddr_in& p) { return SameAddress(p, peer); }),
                  m_peers.end());
}

// Returns a copy, so Write can call ForgetPeer while walking it.
std::vector<sockaddr_in> CSocketComm::GetPeers() const {
    std::lock_guard<std::mutex> lock(m_peerLock);
    return m_peers;
}

// A zeroed address (family 0) means the connected peer. A negative timeoutMs waits without limit;
// otherwise the time covers the whole call, so with 1000 ms given and 300 used the next poll waits
// up to 700. On a stream, false can follow after part of the data has gone out.
bool CSocketComm::SendTo(int fd, const BYTE* data, std::size_t count, const sockaddr_in& to, int timeoutMs) {
    const bool addressed = to.sin_family != 0;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::size_t done = 0;
    do {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            wait = int(std::max<long long>(0, left.count()));
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(p.revents & POLLOUT))
            return false;
        // MSG_DONTWAIT keeps a send larger than the free buffer space from blocking past the
        // deadline. MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE.
        const ssize_t n = addressed ? sendto(fd, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT,
                                             reinterpret_cast<const sockaddr*>(&to), sizeof to)
                                    : send(fd, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += std::size_t(n);
    } while (done < count);
    return true;
}

bool CSocketComm::Write(const void* buffer, std::size_t count, int timeoutMs) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        fd = m_socket;
    }
    if (fd < 0 || !buffer)
        return false;
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    if (!m_addressing)
        return SendTo(fd, bytes, count, sockaddr_in{}, timeoutMs);
    // With addressing on, the buffer has to begin with the destination.
    if (count < std::size_t(kAddressSize))
        return false;
    sockaddr_in to;
    std::memcpy(&to, bytes, kAddressSize);
    // Set here, so the caller's block needs only a valid address and port.
    to.sin_family = AF_INET;
    if (to.sin_addr.s_addr != INADDR_BROADCAST)
        return SendTo(fd, bytes + kAddressSize, count - kAddressSize, to, timeoutMs);
    // The broadcast address stands for all remembered senders, each with the full timeout: three
    // peers at 500 ms can take 1500. A failed peer is forgotten and the others are still served.
    // With no peers the result is true.
    bool ok = true;
    for (const sockaddr_in& peer : GetPeers())
        if (!SendTo(fd, bytes + kAddressSize, count - kAddressSize, peer, timeoutMs)) {
            ForgetPeer(peer);
            ok = false;
        }
    return ok;
}

bool CSocketComm::GetLocalName(char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return false;
    // The last byte is kept back and stays zero, as gethostname need not terminate a name it cuts.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* info = nullptr;
    const char* name = host;
    // If the lookup fails, the plain host name is used.
    if (getaddrinfo(host, nullptr, &hints, &info) == 0 && info && info->ai_canonname)
        name = info->ai_canonname;
    std::snprintf(buffer, size, "%s", name);
    if (info)
        freeaddrinfo(info);
    return true;
}

// Tells the address a new socket would be bound to, not that of the open one; GetSockName asks the
// socket.
bool CSocketComm::GetLocalAddress(char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return false;
    const std::uint32_t a = GetSocketBindAddress();
    unsigned char b[4];
    std::memcpy(b, &a, 4);
    std::snprintf(buffer, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return true;
}

// Holding the lock keeps Stop from closing the descriptor during the call.
bool CSocketComm::GetPeerName(sockaddr_in& address) const {
    std::lock_guard<std::mutex> lock(m_socketLock);
    socklen_t length = sizeof address;
    return m_socket >= 0 && getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

bool CSocketComm::GetSockName(sockaddr_in& address) const {
    std::lock_guard<std::mutex> lock(m_socketLock);
    socklen_t length = sizeof address;
    return m_socket >= 0 && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

bool CSocketComm::IsEmptyAddress(const sockaddr_in& address) {
    return address.sin_addr.s_addr == 0 && address.sin_port == 0;
}

// Takes a dotted address as it is and asks the resolver only for names, which can block. The port
// is a number or a service name. On failure the address may be partly filled.
bool CSocketComm::FillAddress(sockaddr_in& address, const char* host, const char* port, int type) {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    const char* h = host ? host : "";
    in_addr parsed{};
    if (*h && inet_pton(AF_INET, h, &parsed) == 1) {
        address.sin_addr = parsed;
    } else if (std::strcmp(h, "255.255.255.255") != 0) {
        if (!*h) {
            // Without a host text: the local host, as the sockets are bound.
            address.sin_addr.s_addr = GetSocketBindAddress();
        } else {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* info = nullptr;
            // Only the first IPv4 result is used; the rest of the list is dropped.
            if (getaddrinfo(h, nullptr, &hints, &info) != 0 || !info)
                return false;
            address.sin_addr = reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr;
            freeaddrinfo(info);
        }
    } else {
        address.sin_addr.s_addr = INADDR_BROADCAST;
    }
    const char* p = port ? port : "";
    if (*p >= '0' && *p <= '9') {
        const long n = std::strtol(p, nullptr, 10);
        // "8080" passes and "70000" is refused, as it would not fit the 16-bit port.
        if (n < 0 || n > 65535)
            return false;
        address.sin_port = htons(std::uint16_t(n));
    } else {
        servent entry{}, *result = nullptr;
        char scratch[1024];
        // The reentrant lookup writes to local storage, so concurrent callers do not share a
        // result. An unknown name can return 0 with a null result, hence both checks.
        if (getservbyname_r(p, type == SOCK_DGRAM ? "udp" : "tcp", &entry, scratch, sizeof scratch,
                            &result) != 0 ||
            !result)
            return false;
        // s_port is already in network byte order, so no htons here.
        address.sin_port = std::uint16_t(result->s_port);
    }
    return true;
}
