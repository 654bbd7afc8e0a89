/*
 * Runs a table of non-blocking TCP sockets around poll and reports what happens on them as FD_
 * event bits. Listen or Connect puts the first socket in slot 0; after that the worker calls
 * ProcessEvents repeatedly, and each call removes closed entries, waits, serves at most one event
 * and checks for idle connections. Other threads send, list and disconnect through the same lock,
 * which the worker holds even while it waits. A send that cannot finish leaves its rest in the
 * entry for the worker, and a disconnect only shuts the socket down, so that the worker meets the
 * close as an ordinary event.
 */
#include "platform/net/event_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/net_clock.h"
#include "platform/net/wsa_codes.h"

namespace {

constexpr DWORD kNotEnoughMemory = 8;

// Error slots of the event bits.
constexpr int kAcceptBit = 3, kConnectBit = 4, kCloseBit = 5;

// Fetches the error stored on the socket, 0 when there is none. Reading SO_ERROR also clears it,
// so the result has to be kept by the caller.
DWORD PendingError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return WsaFromErrno(errno);
    return error ? WsaFromErrno(error) : 0;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Releases the lock on every way out of a scope. It does not acquire: create it only after
// LockWorker or LockForeign has returned 0.
class Unlock {
public:
    explicit Unlock(EventSocketLock& lock) : m_lock(lock) {}
    ~Unlock() { m_lock.Release(); }
    Unlock(const Unlock&) = delete;
    Unlock& operator=(const Unlock&) = delete;

private:
    EventSocketLock& m_lock;
};

} // namespace

// CloseAll goes through the lock; the RemoveAll after it closes whatever is left if the lock could
// not be taken.
CEventSocket::~CEventSocket() {
    if (m_started)
        CloseAll();
    RemoveAll();
}

std::uint64_t CEventSocket::NowMs() {
    return ::NowMs();
}

DWORD CEventSocket::Startup() {
    if (!m_started) {
        m_scratch.reset(new BYTE[kScratchSize]);
        m_started = true;
    }
    return 0;
}

DWORD CEventSocket::CreateSocket() {
    if (const DWORD error = Startup())
        return error;
    // The table must be empty, so the new socket lands in slot 0, where Listen and Connect expect
    // it.
    if (m_count != 0)
        return wsa::kIsConn;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return WsaFromErrno(errno);
    // The socket is not in the table yet, so it has to be closed here when the lock cannot be
    // created.
    if (const DWORD error = m_lock.Create()) {
        close(s);
        return error;
    }
    Add(s);
    return 0;
}

DWORD CEventSocket::Listen(std::uint32_t address, WORD port, DWORD waitTimeoutMs, DWORD idleSeconds) {
    if (const DWORD error = CreateSocket())
        return error;
    SocketEntry& e = m_entries[0];
    // A port whose last connections still linger may be taken again, as on the original
    // platform; a second listener on it is still refused.
    const int on = 1;
    setsockopt(e.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (bind(e.socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(e.socket, 64) != 0) {
        // Saved before RemoveAll, whose shutdown and close may overwrite errno.
        const DWORD error = WsaFromErrno(errno);
        RemoveAll();
        return error;
    }
    e.listening = true;
    // The state is a set of bits: 2 for listening, 4 for an outgoing connection, and 1 added once
    // there is a peer to send to. A listener thus goes from 2 to 3 with its first client, an
    // outgoing connection from 4 to 5.
    m_state = 2;
    m_idleLimitMs = std::uint64_t(idleSeconds) * 1000;
    m_waitTimeoutMs = waitTimeoutMs;
    return 0;
}

DWORD CEventSocket::Connect(std::uint32_t address, WORD port, DWORD waitTimeoutMs, DWORD idleSeconds) {
    if (const DWORD error = CreateSocket())
        return error;
    SocketEntry& e = m_entries[0];
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    // A non-blocking connect normally ends with EINPROGRESS, which means the attempt is under way.
    if (connect(e.socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        const DWORD error = WsaFromErrno(errno);
        RemoveAll();
        return error;
    }
    // Completion (or refusal) is reported as FD_CONNECT by the worker.
    e.connecting = true;
    m_state = 4;
    m_idleLimitMs = std::uint64_t(idleSeconds) * 1000;
    m_waitTimeoutMs = waitTimeoutMs;
    e.peerAddress = address;
    // With the address and this time set, the attempt itself already counts towards the idle
    // limit.
    e.lastActivity = NowMs();
    return 0;
}

// ---- The connection table ------------------------------------------------------------------

bool CEventSocket::Add(int socket) {
    if (m_count > kMaxConnections - 1)
        return false;
    SocketEntry& e = m_entries[m_count];
    // Clears the slot so that no flag or buffer of an earlier connection carries over.
    e = SocketEntry{};
    e.socket = socket;
    ++m_count;
    return true;
}

// Closes the socket and fills the gap with the last entry. Indices and references to entries are
// therefore stale afterwards: what a caller still needs must be copied first.
void CEventSocket::Remove(int index) {
    if (index < 0 || std::uint32_t(index) >= m_count)
        return;
    SocketEntry& e = m_entries[index];
    shutdown(e.socket, SHUT_RDWR);
    close(e.socket);
    const std::uint32_t last = m_count - 1;
    if (std::uint32_t(index) != last)
        e = std::move(m_entries[last]);
    m_entries[last] = SocketEntry{};
    m_count = last;
    // An empty table resets the state. If one entry is left while listening, the last client has
    // gone and state 3 falls back to 2, which makes SendTo refuse again.
    if (last == 0)
        m_state = 0;
    else if (last == 1 && (m_state & 2))
        m_state = 2;
}

void CEventSocket::RemoveAll() {
    while (m_count > 0)
        Remove(int(m_count) - 1);
}

void CEventSocket::PurgeClosed() {
    // Runs downwards because Remove moves the last entry into the gap. With 2 and 4 closed out of
    // 0 to 4, 4 goes first, then 3 moves into slot 2, and 3 has already been checked.
    for (int i = int(m_count) - 1; i >= 0; --i)
        if (m_entries[i].closed)
            Remove(i);
}

int CEventSocket::Find(int socket) const {
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (m_entries[i].socket == socket)
            return int(i);
    return -1;
}

// ---- The worker's call ---------------------------------------------------------------------

int CEventSocket::FairWait(short* revents, DWORD& error) {
    // Slot 0 is the wake descriptor of the lock, so the wait can end without any socket traffic;
    // connection i sits in slot i + 1.
    const int n = int(m_count) + 1;
    pollfd fds[kMaxConnections + 1];
    fds[0] = {m_lock.GetWakeFd(), POLLIN, 0};
    for (int i = 1; i < n; ++i) {
        const SocketEntry& e = m_entries[i - 1];
        short events = POLLIN;
        // An attempt under way is watched for writability only, which is how poll shows its end.
        // Other connections ask for POLLOUT only while armed, since a socket that is nearly always
        // writable would end each wait at once.
        if (e.connecting)
            events = POLLOUT;
        else if (!e.listening && e.writeArmed)
            events |= POLLOUT;
        fds[i] = {e.socket, events, 0};
    }
    // Clamped because a DWORD above 0x7FFFFFFF would turn negative as an int, and poll takes a
    // negative timeout as no limit. A timer due earlier shortens the wait; a negative due time
    // leaves it alone.
    int timeout = int(std::min<DWORD>(m_waitTimeoutMs, 0x7FFFFFFF));
    const std::int64_t due = m_lock.GetDueIn();
    if (due >= 0 && due < timeout)
        timeout = int(due);
    const int ready = poll(fds, nfds_t(n), timeout);
    if (ready < 0) {
        // An interrupted wait is handled like a timeout; the worker simply calls again.
        if (errno == EINTR)
            return -1;
        error = WsaFromErrno(errno);
        return -2;
    }
    for (int i = 0; i < n; ++i)
        revents[i] = fds[i].revents;
    const bool timerDue = m_lock.GetDueIn() == 0;
    // Every signalled event has its turn: the scan starts after the one served last.
    for (int k = 1; k <= n; ++k) {
        // With four slots and slot 2 served last, the order is 3, 0, 1, 2, so a busy connection
        // cannot starve the others. Events passed over are not lost: poll reports them again while
        // their condition lasts.
        const int i = (m_lastServed + k) % n;
        if (revents[i] != 0 || (i == 0 && timerDue)) {
            m_lastServed = i;
            return i;
        }
    }
    return -1;
}

// Turns poll's flags into event bits according to the role of the entry: listening, connecting or
// connected. Only the slots of errors whose bit is set in the mask are filled, and the data read
// stays in m_scratch for Serve to store.
DWORD CEventSocket::EnumEvents(int index, short revents, DWORD errors[32], int& received) {
    SocketEntry& e = m_entries[index];
    DWORD mask = 0;
    if (e.listening) {
        if (revents & (POLLIN | POLLERR)) {
            mask |= FD_ACCEPT;
            errors[kAcceptBit] = (revents & POLLERR) ? PendingError(e.socket) : 0;
        }
        return mask;
    }
    if (e.connecting) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            e.connecting = false;
            mask |= FD_CONNECT;
            errors[kConnectBit] = PendingError(e.socket);
            // A fresh connection can be written to.
            if (errors[kConnectBit] == 0)
                mask |= FD_WRITE;
        }
        return mask;
    }
    if (revents & (POLLIN | POLLERR | POLLHUP)) {
        // Reading tells data from the end of the stream.
        const ssize_t n = recv(e.socket, m_scratch.get(), kScratchSize, 0);
        if (n > 0) {
            mask |= FD_READ;
            received = int(n);
        } else if (n == 0) {
            // The peer has ended the stream in an orderly way, so the error slot stays 0.
            mask |= FD_CLOSE;
        } else if (!WouldBlock(errno) && errno != EINTR) {
            mask |= FD_CLOSE;
            errors[kCloseBit] = WsaFromErrno(errno);
        }
    }
    // Disarmed as it is reported, so FD_WRITE comes once until a blocked send arms it again.
    if ((revents & POLLOUT) && e.writeArmed) {
        e.writeArmed = false;
        mask |= FD_WRITE;
    }
    return mask;
}

// Sends until everything is out or the socket stops taking data. The count in sent is valid on
// errors too, and callers use it to find the unsent rest.
DWORD CEventSocket::SendAll(SocketEntry& e, const BYTE* data, std::uint32_t length, std::uint32_t& sent) {
    sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
        // SIGPIPE that could end the process.
        const ssize_t n = send(e.socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += std::uint32_t(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (WouldBlock(errno)) {
            // FD_WRITE is reported once the socket can take more.
            e.writeArmed = true;
            return wsa::kWouldBlock;
        }
        return WsaFromErrno(errno);
    }
    return 0;
}

// Handles the event of one connection in the order accept, connect, read, write, close. Steps that
// fail for good remove the entry and return at once, since the entry may not be touched after
// that.
DWORD CEventSocket::Serve(int index, short revents, DWORD& eventMask, std::uint32_t& peerAddress, int& socket,
                          ByteBuffer*& receiveBuffer, int& bytesReceived, int& bytesSent) {
    DWORD errors[32] = {};
    int received = 0;
    DWORD mask = EnumEvents(index, revents, errors, received);
    SocketEntry* e = &m_entries[index];
    // Once a shutdown was requested only the close gets through: bytes that still arrive are read
    // but neither stored nor reported.
    if (e->shutdownRequested)
        mask &= FD_CLOSE;
    // The close that follows an idle cut carries FD_TIMEOUT too, which tells it from a close by
    // the peer.
    if (e->idle && (mask & FD_CLOSE))
        mask |= FD_TIMEOUT;
    eventMask = mask;

    if (mask & FD_ACCEPT) {
        if (errors[kAcceptBit])
            return errors[kAcceptBit];
        sockaddr_in a{};
        socklen_t length = sizeof a;
        const int s =
            accept4(e->socket, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A client that gave up between the wait and the accept leaves nothing to take, which is
        // no error.
        if (s < 0)
            return WouldBlock(errno) || errno == EINTR ? 0 : WsaFromErrno(errno);
        // The listening socket occupies one of the 63 slots, so 62 clients fit.
        if (m_count > kMaxConnections - 1 || !Add(s)) {
            // The caller is turned away: a reset, as a refused connection.
            const linger abort{1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(s);
            return wsa::kConnRefused;
        }
        // From here on the entry is the new client, so the socket and address reported below are
        // the client's and not the listener's.
        index = int(m_count) - 1;
        e = &m_entries[index];
        e->peerAddress = a.sin_addr.s_addr;
        e->lastActivity = NowMs();
        // Gives the new client its first FD_WRITE as soon as a wait finds it writable.
        e->writeArmed = true;
        if (m_state == 2)
            m_state = 3;
    }

    // Set before any step that may remove the entry, so the caller learns which connection failed.
    socket = e->socket;
    peerAddress = e->peerAddress;

    if (mask & FD_CONNECT) {
        if (errors[kConnectBit]) {
            Remove(index);
            return errors[kConnectBit];
        }
        // The address shown is the one the connection reached.
        sockaddr_in a{};
        socklen_t length = sizeof a;
        if (getpeername(e->socket, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET)
            peerAddress = e->peerAddress = a.sin_addr.s_addr;
        e->lastActivity = NowMs();
        if (m_state == 4)
            m_state = 5;
    }
    if (mask & FD_READ) {
        if (!e->receive)
            e->receive = std::make_unique<ByteBuffer>(kScratchSize);
        // These bytes have already left the socket. Keeping the connection without them would
        // leave a gap in the stream, so it is dropped.
        if (!e->receive->Append(m_scratch.get(), std::uint32_t(received))) {
            Remove(index);
            return kNotEnoughMemory;
        }
        bytesReceived = received;
        e->lastActivity = NowMs();
        receiveBuffer = e->receive.get();
    }
    if (mask & FD_WRITE) {
        if (e->pending) {
            std::uint32_t sent = 0;
            DWORD error =
                SendAll(*e, e->pending.get() + e->pendingSent, e->pendingLength - e->pendingSent, sent);
            // With 1000 bytes pending and 400 of them sent, another 300 bring pendingSent to 700,
            // and the next FD_WRITE goes on from there. SendAll has armed that event, so blocking
            // again is not an error here.
            e->pendingSent += sent;
            bytesSent = int(sent);
            if (error == wsa::kWouldBlock)
                error = 0;
            if (error) {
                Remove(index);
                return error;
            }
            if (e->pendingSent >= e->pendingLength) {
                e->pending.reset();
                e->pendingLength = e->pendingSent = 0;
            }
        }
        e->lastActivity = NowMs();
    }
    if (mask & FD_CLOSE) {
        // Only marked: the entry stays until the next ProcessEvents, so TakeReceived can still
        // fetch the last bytes and the descriptor number is not reused meanwhile.
        e->closed = true;
        return errors[kCloseBit];
    }
    return 0;
}

DWORD CEventSocket::ProcessEvents(DWORD& eventMask, std::uint32_t& peerAddress, int& socket,
                                  ByteBuffer*& receiveBuffer, int& bytesReceived, int& bytesSent) {
    eventMask = 0;
    peerAddress = 0;
    socket = 0;
    receiveBuffer = nullptr;
    bytesReceived = 0;
    bytesSent = 0;
    if (const DWORD error = m_lock.LockWorker())
        return error;
    Unlock unlock(m_lock);
    // Entries closed in the previous call go now, before the wait, since poll would keep reporting
    // their end of stream.
    PurgeClosed();
    if (m_count == 0)
        return wsa::kNotConn;
    if (!m_scratch)
        Startup();

    short revents[kMaxConnections + 1] = {};
    DWORD error = 0;
    const int index = FairWait(revents, error);
    DWORD result = 0;
    if (index == -2)
        result = error;
    else if (index == -1)
        result = wsa::kTimeout;
    else if (index == 0)
        m_lock.Consume();
    else
        result = Serve(index - 1, revents[index], eventMask, peerAddress, socket, receiveBuffer,
                       bytesReceived, bytesSent);
    if (const DWORD idle = CheckIdle())
        result = idle;
    return result;
}

// Shuts down connections that have been idle too long and sets the timer for the next candidate.
// It only requests the shutdown; the worker then reads the end of the stream and reports the
// close.
DWORD CEventSocket::CheckIdle() {
    if (m_idleLimitMs == 0)
        return 0;
    const std::uint64_t now = NowMs();
    // One past now stands for no candidate; any connection still running lowers it to its last
    // activity.
    std::uint64_t earliest = now + 1;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        SocketEntry& e = m_entries[i];
        // The listening socket has no peer address and is never idle.
        if (e.peerAddress == 0 || e.shutdownRequested)
            continue;
        // Cut once idle for the limit less 100 ms, so the wait's own lateness does not matter.
        if (now - std::min(now, e.lastActivity) + 100 >= m_idleLimitMs) {
            // With a limit of 60000 ms the cut comes from 59900 ms on. The inner min keeps the
            // unsigned difference from wrapping if the last activity is later than now.
            e.idle = true;
            e.shutdownRequested = true;
            shutdown(e.socket, SHUT_RDWR);
        } else {
            earliest = std::min(earliest, e.lastActivity);
        }
    }
    if (earliest > now)
        return 0;
    const std::uint64_t idleFor = now - earliest;
    const std::uint64_t remaining = idleFor >= m_idleLimitMs ? 0 : m_idleLimitMs - idleFor;
    // With 45000 of 60000 ms used up, 15000 remain. A wait timeout of 20000 ms would overshoot
    // that, so the timer is set; one of 5000 ms brings the worker back here earlier anyway.
    if (remaining > m_waitTimeoutMs)
        return 0;
    m_lock.FireAfter(remaining);
    return 0;
}

// ---- Other threads -------------------------------------------------------------------------

DWORD CEventSocket::SendTo(int socket, const void* data, std::uint32_t length) {
    // Sends what the socket takes at once and copies the rest for the worker, so the caller's data
    // need not outlive the call.
    if (const DWORD error = m_lock.LockForeign())
        return error;
    Unlock unlock(m_lock);
    if (!(m_state & 1))
        return wsa::kNotConn;
    const int index = Find(socket);
    if (index < 0)
        return wsa::kInvalidParameter;
    SocketEntry& e = m_entries[index];
    if (e.closed || e.shutdownRequested)
        return wsa::kShutdown;
    // Stamped before the idle check, so this send counts as activity in it.
    e.lastActivity = NowMs();
    if (const DWORD error = CheckIdle())
        return error;
    // One unsent rest at a time: sending past it would put bytes on the wire out of order. The
    // caller has to try again once the rest is out.
    if (e.pending)
        return wsa::kIoPending;
    std::uint32_t sent = 0;
    const DWORD error = SendAll(e, static_cast<const BYTE*>(data), length, sent);
    if (error == wsa::kWouldBlock) {
        // If 400 of 1000 bytes went out, the other 600 are kept here. The would-block result thus
        // means accepted but not finished, and sending the same data again would duplicate it.
        e.pendingLength = length - sent;
        e.pendingSent = 0;
        e.pending.reset(new BYTE[e.pendingLength]);
        std::memcpy(e.pending.get(), static_cast<const BYTE*>(data) + sent, e.pendingLength);
        return error;
    }
    if (error)
        Remove(index);
    return error;
}

DWORD CEventSocket::CloseAll() {
    if (m_count == 0)
        return wsa::kNotConn;
    if (const DWORD error = m_lock.LockForeign())
        return error;
    Unlock unlock(m_lock);
    RemoveAll();
    return 0;
}

DWORD CEventSocket::GetConnected(SocketAddressList& list) {
    list.Clear();
    if (const DWORD error = m_lock.LockForeign())
        return error;
    Unlock unlock(m_lock);
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const SocketEntry& e = m_entries[i];
        // Leaves out the listening socket and connections on their way out, to which SendTo would
        // refuse to send.
        if (e.peerAddress != 0 && !e.closed && !e.shutdownRequested)
            list.Add(e.socket, e.peerAddress);
    }
    return 0;
}

DWORD CEventSocket::Disconnect(int socket) {
    if (const DWORD error = m_lock.LockForeign())
        return error;
    Unlock unlock(m_lock);
    const int index = Find(socket);
    // Slot 0, where CreateSocket puts its socket, is refused along with unknown sockets; CloseAll
    // is the way to end that one.
    if (index <= 0)
        return wsa::kInvalidParameter;
    m_entries[index].shutdownRequested = true;
    shutdown(socket, SHUT_RDWR);
    return 0;
}

bool CEventSocket::TakeReceived(int socket, std::vector<BYTE>& out) {
    if (m_lock.LockWorker() != 0)
        return false;
    Unlock unlock(m_lock);
    const int index = Find(socket);
    if (index < 0)
        return false;
    if (ByteBuffer* b = m_entries[index].receive.get()) {
        // Copied under the lock, as another thread may remove the connection and its buffer. Clear
        // keeps the block, so later reads reuse its capacity.
        out.insert(out.end(), b->GetData(), b->GetData() + b->GetSize());
        b->Clear();
    }
    return true;
}

std::uint64_t CEventSocket::GetReceiveBufferBytes() {
    if (m_lock.LockForeign() != 0)
        return 0;
    Unlock unlock(m_lock);
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (const ByteBuffer* b = m_entries[i].receive.get())
            bytes += b->GetCapacity();
    // Capacity is summed and not size, so emptied buffers still count.
    return bytes;
}

DWORD CEventSocket::GetLocalAddresses(SocketAddressList& list) {
    list.Clear();
    if (const DWORD error = Startup())
        return error;
    char name[500];
    if (gethostname(name, sizeof name) != 0)
        return WsaFromErrno(errno);
    // A name cut to the buffer's size may come without its terminator.
    name[sizeof name - 1] = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would return each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(name, nullptr, &hints, &found);
    switch (status) {
    case 0:
        break;
    case EAI_NONAME:
        return wsa::kHostNotFound;
    case EAI_AGAIN:
        return wsa::kTryAgain;
    case EAI_NODATA:
        return wsa::kNoData;
    case EAI_SYSTEM:
        return WsaFromErrno(errno);
    default:
        return wsa::kNoRecovery;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET)
            continue;
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool listed = false;
        for (int i = 0; i < list.GetCount() && !listed; ++i)
            listed = list.GetAddress(i) == address;
        // The host name may resolve to the same address more than once. Socket 0 fills the pair,
        // as no connection belongs to it.
        if (!listed)
            list.Add(0, address);
    }
    freeaddrinfo(found);
    return list.GetCount() == 0 ? wsa::kNetDown : 0;
}

CString CEventSocket::GetEventNames(DWORD mask) {
    static const struct {
        DWORD bit;
        const char* name;
    } kNames[] = {
        {FD_ACCEPT, "FD_ACCEPT "},
        {FD_CONNECT, "FD_CONNECT "},
        {FD_CLOSE, "FD_CLOSE "},
        {FD_TIMEOUT, "FD_TIMEOUT "},
        {FD_READ, "FD_READ "},
        {FD_WRITE, "FD_WRITE "},
        {FD_OOB, "FD_OOB "},
        {FD_QOS, "FD_QOS "},
        {FD_GROUP_QOS, "FD_GROUP_QOS "},
        {FD_ROUTING_INTERFACE_CHANGE, "FD_ROUTING_INTERFACE_CHANGE "},
        {FD_ADDRESS_LIST_CHANGE, "FD_ADDRESS_LIST_CHANGE "},
    };
    // Names come in table order, each with a trailing space: FD_READ with FD_CLOSE gives "FD_CLOSE
    // FD_READ ". Bits without an entry are left out, so a mask of only such bits gives an empty
    // text.
    if (mask == 0)
        return "----";
    CString text;
    for (const auto& n : kNames)
        if (mask & n.bit)
            text += n.name;
    return text;
}
