// A small HTTP server on 127.0.0.1 for download tests: one request per connection, answered by
// path, every request written down.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

// Answers HTTP requests with handlers a test registers by path, over plain blocking sockets and
// with one thread per connection. Connections can be made as soon as the constructor returns;
// AcceptLoop hands each one to a Serve thread, which reads the head, notes it, and runs the
// handler found for the path or sends a 404. The stop flag, the routes and the noted requests are
// shared between threads under one mutex. The destructor raises the flag, wakes stalled handlers
// and joins the threads, so it waits for handlers that are still running.
class LocalHttpServer {
public:
    // Writes the whole answer to the connection; may wait on Stalled() to hold it open.
    using Handler = std::function<void(int fd, LocalHttpServer& server)>;

    LocalHttpServer() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in addr is still 0, so the kernel picks a free one; getsockname reads the
        // choice back for Url.
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_listen, 16);
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~LocalHttpServer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        // The accept thread goes first: only it adds to m_workers, so the list stands still while
        // the loop below joins.
        m_accept.join();
        for (std::thread& t : m_workers)
            t.join();
        close(m_listen);
    }

    void Route(const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes[path] = std::move(handler);
    }
    std::string Url(const std::string& path, const std::string& userInfo = "") const {
        return "http://" + userInfo + "127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The head of every request so far (request line and header lines).
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Waits until the server stops or the time passes.
    void Stall(std::chrono::milliseconds most) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, most, [this] { return m_stop; });
    }

    static void Send(int fd, const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error return instead of a SIGPIPE.
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += size_t(n);
        }
    }
    static std::string Response(int status, const std::string& reason, const std::string& body,
                                bool withLength = true, const std::string& extra = "") {
        // Each header in extra needs its own \r\n. Without the length, a client finds the end of
        // the body by the connection closing. The 404 body of Serve gives Content-Length: 13.
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra;
        if (withLength)
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return head + "Connection: close\r\n\r\n" + body;
    }

private:
    void AcceptLoop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
            }
            pollfd p{m_listen, POLLIN, 0};
            // Waits at most 20 ms, so the stop flag is looked at again even when nobody connects.
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            m_workers.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, size_t(n));
        }
        const size_t sp1 = head.find(' ');
        const size_t sp2 = head.find(' ', sp1 + 1);
        const std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
        Handler handler;
        {
            // The request is noted before it is answered, so a client holding its answer finds it
            // in Requests. The handler is copied out to run without the lock, which Stall and
            // Requests take themselves.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
            auto it = m_routes.find(path);
            if (it != m_routes.end())
                handler = it->second;
        }
        if (handler)
            handler(fd, *this);
        else
            Send(fd, Response(404, "Not Found", "no such thing"));
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::map<std::string, Handler> m_routes;
    std::vector<std::string> m_requests;
    std::thread m_accept;
    std::vector<std::thread> m_workers;
};

} // namespace httptest
