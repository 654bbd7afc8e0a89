// Loopback helpers of the socket kit's tests: the bind address in a test options store, plain
// sockets of the test, and waits that drain the sync events.
#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/sync_event.h"
#include "platform/base/options_store.h"
#include "platform/net/socket_comm.h"
#include "support/sync_drain.h"
#include "support/thread_settle.h"

namespace sockettest {

// Points the options store at a file of the test holding the bind address ("" holds none).
class BindAddressFile {
public:
    BindAddressFile() {
        char pattern[] = "/tmp/socket_kit_optionsXXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        m_file = pattern;
        SetOptionsStoreFile(OptionsRoot::CurrentUser, m_file);
        SetOptionsStoreFile(OptionsRoot::LocalMachine, m_file + ".machine");
    }
    ~BindAddressFile() {
        SetOptionsStoreFile(OptionsRoot::CurrentUser, "");
        SetOptionsStoreFile(OptionsRoot::LocalMachine, "");
        unlink(m_file.c_str());
    }
    void Use(const std::string& address) {
        ModifyOptionsStore(
            OptionsRoot::CurrentUser,
            [&](COptionsStore& store) {
                store.CreateKey(kSocketKitKey);
                if (address.empty())
                    return store.RemoveValue(kSocketKitKey, kSocketBindAddressValue) || true;
                return store.SetValue(kSocketKitKey, kSocketBindAddressValue, REG_SZ,
                                      std::vector<BYTE>(address.begin(), address.end()));
            },
            false);
    }

private:
    std::string m_file;
};

inline int CountEntries(const char* folder) {
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The process's threads, once a thread has come and gone: a sanitizer's runtime starts a helper
// thread of its own along with the program's first.
inline int CountThreadsSettled() {
    testenv::SettleThreads();
    return CountEntries("/proc/self/task");
}

inline sockaddr_in Loopback(WORD port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline WORD FreeTcpPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

inline WORD FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

inline int RawListen(WORD& port, int backlog = 16) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return s;
}

inline int RawConnect(WORD port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Received bytes until n arrived, the peer closed or five seconds passed.
inline std::string RecvExactly(int s, std::size_t n) {
    std::string got;
    char buffer[4096];
    while (got.size() < n) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t k = recv(s, buffer, std::min(sizeof buffer, n - got.size()), 0);
        if (k <= 0)
            break;
        got.append(buffer, std::size_t(k));
    }
    return got;
}

// An unconnected UDP socket on 127.0.0.1.
inline int UdpSocket() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

inline bool SendDatagram(int s, const sockaddr_in& to, const std::string& data) {
    return sendto(s, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           ssize_t(data.size());
}

// One datagram, "" when none arrives in time.
inline std::string ReceiveDatagram(int s, int ms = 5000, sockaddr_in* from = nullptr) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return std::string();
    char buffer[2048];
    socklen_t length = sizeof(sockaddr_in);
    const ssize_t n =
        recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), from ? &length : nullptr);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

// Drains the sync events until done() holds or five seconds pass.
inline bool DrainUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        testenv::DrainSyncEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace sockettest
