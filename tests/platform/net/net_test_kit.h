// Plain loopback sockets for the tests, and a pump of event socket calls.
#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/net/event_socket.h"
#include "platform/net/wsa_codes.h"

namespace nettest {

inline std::uint32_t Loopback() {
    return htonl(INADDR_LOOPBACK);
}

// A blocking listener on 127.0.0.1 at a port the system picks.
inline int RawListen(WORD& port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return s;
}

// A port that was free a moment ago.
inline WORD FreePort() {
    WORD port = 0;
    const int s = RawListen(port);
    if (s >= 0)
        close(s);
    return port;
}

// A blocking connection to 127.0.0.1:port, -1 on failure.
inline int RawConnect(WORD port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = Loopback();
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    return s;
}

// Receive with a time limit: the count, 0 at the end of the stream, -1 with errno.
inline ssize_t RecvWithin(int s, void* data, std::size_t size, int ms = 5000) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return recv(s, data, size, 0);
}

struct Event {
    DWORD result = 0;
    DWORD mask = 0;
    std::uint32_t peer = 0;
    int socket = 0;
    ByteBuffer* buffer = nullptr;
    int received = 0;
    int sent = 0;
};

inline Event Next(CEventSocket& s) {
    Event e;
    e.result = s.ProcessEvents(e.mask, e.peer, e.socket, e.buffer, e.received, e.sent);
    return e;
}

// Calls until one matches (returned last) or seconds pass; timeouts are left out.
inline std::vector<Event> PumpUntil(CEventSocket& s, const std::function<bool(const Event&)>& done,
                                    int seconds = 5) {
    std::vector<Event> events;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Event e = Next(s);
        if (e.result == wsa::kTimeout)
            continue;
        events.push_back(e);
        if (done(e))
            break;
    }
    return events;
}

inline std::function<bool(const Event&)> HasBits(DWORD bits) {
    return [bits](const Event& e) { return (e.mask & bits) == bits; };
}

} // namespace nettest
