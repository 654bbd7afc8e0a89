// Network Client and Network Server against plain loopback sockets of the test: outputs and
// log lines, delivery of messages, removal from the module, and what deletion leaves behind.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "components/value/value_test_kit.h"
#include "engine/sync_event.h"
#include "io/hardware/net_components.h"
#include "io/hardware/network_client.h"
#include "io/hardware/network_server.h"
#include "platform/net/ip_text.h"
#include "platform/net/wsa_codes.h"
#include "support/stalled_gui_thread.h"
#include "support/sync_drain.h"
#include "support/thread_settle.h"

namespace {

using namespace valuetest;
// Drives the client and server components over loopback while the test's own thread plays the GUI
// thread. A test triggers an input, a worker thread deals with the raw socket at the other end,
// and what the worker reports comes back as sync events that take effect only when the test drains
// the queue. That is why checks of worker results wait in DrainUntil first. The fixtures wire
// value sources to the inputs and record what the outputs push, so a test can compare the whole
// sequence of pushes and the exact log text.
constexpr int kClient = 647, kServer = 646;

std::uint32_t Loopback() {
    return htonl(INADDR_LOOPBACK);
}

// Binds to port 0 so that the kernel picks a free port, then reads the number back with
// getsockname into port, in host byte order. Returns the listening socket, which the caller
// closes, or -1 with port left as it was.
int RawListen(WORD& port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return s;
}

// Finds a port by letting the kernel choose one for a listener that is closed again at once.
// Nothing listens there afterwards, which gives the client tests a refused connection and the
// server tests a number to bind.
WORD FreePort() {
    WORD port = 0;
    const int s = RawListen(port);
    close(s);
    return port;
}

// Blocks until the kernel has completed the handshake, which can be before the listening side
// calls accept. A socket returned here therefore does not yet mean that the server component knows
// the client, and tests wait for its log or state as well.
int RawConnect(WORD port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = Loopback();
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Collects n bytes across as many reads as it takes, and never asks for more, so a following
// message stays in the socket for the next call. The result is shorter than n if the peer closes,
// or if a single read waits five seconds; the limit is per read, not for the whole call.
std::string RecvExactly(int s, std::size_t n) {
    timeval tv{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buffer[4096];
    while (got.size() < n) {
        const ssize_t k = recv(s, buffer, std::min(sizeof buffer, n - got.size()), 0);
        if (k <= 0)
            break;
        got.append(buffer, std::size_t(k));
    }
    return got;
}

// Counts the names that do not start with a dot, which leaves out "." and "..". For /proc/self/fd
// the descriptor opened for the listing is counted too, in each call alike, so two counts can be
// compared. A folder that cannot be opened gives 0.
int CountEntries(const char* folder) {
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
int CountThreadsSettled() {
    testenv::SettleThreads();
    return CountEntries("/proc/self/task");
}

// The first line a start or an open logs when the host's addresses cannot be found.
std::string LocalAddressLine() {
    CEventSocket probe;
    SocketAddressList list(10);
    // Zero means the addresses were found and the log has no such line. Expected logs put this
    // text in front, so they hold on hosts of either kind.
    const DWORD error = probe.GetLocalAddresses(list);
    return error ? "Error retrieving Local IP: " + std::string(GetWsaErrorName(error).GetString()) + "\r\n"
                 : "";
}

class NetComponentTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterNetComponents();
        // Events still queued from before would otherwise be delivered in the middle of this test.
        testenv::DrainSyncEvents();
    }
    void TearDown() override {
        ValueTest::TearDown();
        // Comes after the base class has torn down, so that events queued up to that point are
        // taken out as well.
        testenv::DrainSyncEvents();
    }

    // Drains the sync events until done() holds or five seconds pass.
    bool DrainUntil(const std::function<bool()>& done, int ms = 5000) {
        // The condition is checked after each drain and before the clock, so done() gets at least
        // one chance even with a limit of 0, and a result that arrives with the last drain still
        // counts. Each drain delivers events on the calling thread, so pushes and log entries
        // change only inside this call and not between two checks of the test.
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
    // Values pushed on an output, pulled at each push.
    template <class T> CPushProbe* Record(CInst* c, int out, int type, std::vector<T>& values) {
        // The probe is told of a push and then pulls the value with the same id, as a connected
        // component would. The type argument has to suit T: ctString for std::string, ctBoolean
        // for bool, ctInt for int. values is held by reference and must outlive the pushes.
        CPushProbe* probe = AddProbe({type});
        Link(c, out, probe, 0);
        probe->m_onPush = [probe, &values](int id, int) {
            if constexpr (std::is_same_v<T, std::string>)
                values.push_back(probe->String(id).GetString());
            else if constexpr (std::is_same_v<T, bool>)
                values.push_back(probe->Boolean(id));
            else
                values.push_back(probe->Int(id));
        };
        return probe;
    }
    // Reads the component's log buffer directly, so the text can be checked without a link on
    // output 3.
    static std::string LogOf(CNetSocketInst* c) { return c->m_log.GetText().GetString(); }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// ---- Network Client --------------------------------------------------------------------------

class ClientTest : public NetComponentTest {
protected:
    // Sources feed the address (0), port (1), data (4) and log flag (6). The remaining inputs are
    // triggers, fired by number through Trigger: 2 opens, 3 closes, 5 sends and 7 clears the log.
    // The sources are changed without a push, so a new port or text counts from the next trigger
    // that reads it.
    void SetUp() override {
        NetComponentTest::SetUp();
        c = Add<CInstClient>(kClient);
        ASSERT_NE(c, nullptr);
        ip = AddSource({ctString});
        port = AddSource({ctInt});
        data = AddSource({ctString});
        log = AddSource({ctBoolean});
        Link(ip, 0, c, 0);
        Link(port, 0, c, 1);
        Link(data, 0, c, 4);
        Link(log, 0, c, 6);
        ip->m_text = "127.0.0.1";
        log->m_bool = true;
        Record(c, 0, ctBoolean, open);
        Record(c, 2, ctInt, sent);
    }
    void Trigger(int in) { c->L2R_TriggerId(NextId(), in); }

    CInstClient* c = nullptr;
    CValueSource *ip = nullptr, *port = nullptr, *data = nullptr, *log = nullptr;
    std::vector<bool> open;
    std::vector<int> sent;
};

// Takes one connection through its whole life: a send before Open, Open, three messages, a second
// Open, and the server closing. The log is compared only at the end, as one text, so that missing,
// extra or reordered lines show up.
TEST_F(ClientTest, TalksToAListenerWithTheLogOfItsPart) {
    WORD p = 0;
    const int listener = RawListen(p);
    ASSERT_GE(listener, 0);
    port->m_int = p;

    // Before Open nothing is sent or logged.
    data->m_text = "early";
    Trigger(5);
    testenv::DrainSyncEvents();
    EXPECT_EQ(LogOf(c), "");

    Trigger(2);
    // The open output and the log line come from the worker through the queue, so both are checked
    // only after this wait.
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(c), "--> FD_CONNECT"); }));
    EXPECT_EQ(open, std::vector<bool>{true});
    EXPECT_TRUE(c->R2L_GetBoolean(NextId(), 0));
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // a, backslash, n, b: four bytes on the wire.
    data->m_text = "a\\nb";
    Trigger(5);
    EXPECT_EQ(RecvExactly(peer, 4), std::string("a\nb\0", 4));
    // The count is there right after the trigger, with no drain in between: three characters and
    // the closing zero make 4.
    EXPECT_EQ(c->R2L_GetInt(NextId(), 2), 4);
    data->m_text = "0123456789012345678901234567890123456789012345678901234567890123456789";
    // 60 characters and the closing zero put 61 bytes on the wire, while the log shows only the
    // first 50 characters followed by ...<cut>. Shortening affects the log, not the data sent.
    data->m_text = data->m_text.Left(60);
    Trigger(5);
    EXPECT_EQ(RecvExactly(peer, 61), std::string(data->m_text.GetString()) + '\0');
    // Conversions in the data are text, not format.
    data->m_text = "50%s %n%d";
    Trigger(5);
    EXPECT_EQ(RecvExactly(peer, 10), std::string("50%s %n%d") + '\0');

    // A second Open only complains.
    Trigger(2);
    // The server closes: the worker ends without closing anything itself.
    close(peer);
    // Two pushes are expected, true for the connection and false for its end. The second Open adds
    // none, since it leaves the existing connection alone.
    ASSERT_TRUE(DrainUntil([&] { return open.size() == 2; })) << LogOf(c);
    EXPECT_EQ(open, (std::vector<bool>{true, false}));
    // The last log line may arrive after the push on output 0, so it needs a wait of its own.
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(c), "abandoned"); }));
    testenv::DrainSyncEvents();

    const std::string portText = std::to_string(p);
    const std::string local = LocalAddressLine();
    // Data is logged as typed, with backslash and n still two characters, while its byte count is
    // that of the converted text. The address line stands twice on hosts that log it, because the
    // second Open looks up the addresses before it finds the socket in use.
    EXPECT_EQ(LogOf(c), local + "Connecting to Server (127.0.0.1) on Port " + portText +
                            ".... (waiting for FD_CONNECT)\r\n"
                            "Server (127.0.0.1) --> FD_CONNECT FD_WRITE  0 Bytes sent\r\n"
                            "Sending 4 Bytes to Server (127.0.0.1): 'a\\nb'\r\n"
                            "Sending 61 Bytes to Server (127.0.0.1): "
                            "'01234567890123456789012345678901234567890123456789...<cut>'\r\n"
                            "Sending 10 Bytes to Server (127.0.0.1): '50%s %n%d'\r\n" +
                            local +
                            "Socket already in use!\r\n"
                            "Server (127.0.0.1) --> FD_CLOSE \r\n"
                            "Connection abandoned.\r\n\r\n");
    // Bytes sent: 0 from the first FD_WRITE (the worker's event, which may reach the GUI thread
    // after the sends the test made there), and the messages in their order.
    std::vector<int> messages;
    // The position of the 0 among the sends depends on thread timing, so it is counted apart and
    // only the order of the others is compared.
    for (int n : sent)
        if (n != 0)
            messages.push_back(n);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0), 1);
    EXPECT_EQ(messages, (std::vector<int>{4, 61, 10}));
    close(listener);
}

// Connects to a port without a listener. Output 0 still goes to true and then to false, and the
// log names the refusal before the connection is given up.
TEST_F(ClientTest, ARefusingServerEndsTheWorker) {
    port->m_int = FreePort();
    Trigger(2);
    ASSERT_TRUE(DrainUntil([&] { return open.size() == 2; })) << LogOf(c);
    EXPECT_EQ(open, (std::vector<bool>{true, false}));
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(c), "abandoned"); }));
    EXPECT_EQ(LogOf(c), LocalAddressLine() + "Connecting to Server (127.0.0.1) on Port " +
                            std::to_string(port->m_int) +
                            ".... (waiting for FD_CONNECT)\r\n"
                            "Server (127.0.0.1) --> FD_CONNECT \r\n"
                            "ProcessEvent Error WSAECONNREFUSED: Connection refused\r\n"
                            "Connection abandoned.\r\n\r\n");
    // The socket is free for the next Open.
    EXPECT_EQ(c->m_socket.GetCount(), 0);
}

// Covers three things that need little or no peer: the address output following the typed text,
// Close while connected, and clearing the log.
TEST_F(ClientTest, CloseClearAndTheAddressEcho) {
    std::vector<std::string> address, logs;
    CPushProbe* addressProbe = Record(c, 1, ctString, address);
    CPushProbe* logProbe = Record(c, 3, ctString, logs);
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},      {"10.1.2.3", "10.1.2.3"}, {"127.1", "127.0.0.1"},
        {"nonsense", "255.255.255.255"}, {"", "255.255.255.255"},
    };
    for (const auto& k : cases) {
        ip->m_text = k.typed;
        const int id = NextId();
        c->L2R_TriggerId(id, 0);
        EXPECT_EQ(address.back(), k.shown) << k.typed;
        // The echo carries the id of the trigger and is there without a drain, so it is pushed
        // directly from the trigger and not by way of the queue.
        EXPECT_EQ(addressProbe->m_pushes.back().first, id);
        EXPECT_EQ(c->R2L_GetString(NextId(), 1, 0), k.shown);
    }

    WORD p = 0;
    const int listener = RawListen(p);
    port->m_int = p;
    ip->m_text = "127.0.0.1";
    Trigger(2);
    // State 5 is what a connected client reports. Closing before that would test the end of an
    // attempt, not of a connection.
    ASSERT_TRUE(DrainUntil([&] { return c->m_socket.GetState() == 5; }));
    Trigger(3);
    ASSERT_TRUE(DrainUntil([&] { return open.size() == 2; })) << LogOf(c);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(c), "abandoned"); }));
    // The worker's own lines may come between the two under load; the order holds.
    const std::string closedLog = LogOf(c);
    // Searching for the second text from the position of the first checks the order and tolerates
    // other lines in between.
    const size_t closedAt = closedLog.find("Socket(s) closed.\r\n");
    ASSERT_NE(closedAt, std::string::npos) << closedLog;
    EXPECT_NE(closedLog.find("Connection abandoned.\r\n\r\n", closedAt), std::string::npos) << closedLog;

    const int id = NextId();
    // Clearing works at once: the buffer is empty and output 3 has pushed an empty text with the
    // trigger's id before any drain.
    c->L2R_TriggerId(id, 7);
    EXPECT_EQ(LogOf(c), "");
    EXPECT_EQ(logs.back(), "");
    EXPECT_EQ(logProbe->m_pushes.back().first, id);
    close(listener);
}

// Sends far more than the client may keep and watches its receive buffer meanwhile. The client has
// no output for received data, so the bytes must be read and dropped, not collected.
TEST_F(ClientTest, ATalkativeServerLeavesTheClientsMemoryFlat) {
    log->m_bool = false;
    WORD p = 0;
    const int listener = RawListen(p);
    port->m_int = p;
    Trigger(2);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // 48 MiB, or 50331648 bytes, sent in chunks of up to 64 KiB.
    constexpr std::size_t kTotal = 48u << 20;
    // A thread of its own, because send blocks whenever the client falls behind, while the test
    // has to keep draining and measuring.
    std::thread talker([peer] {
        std::vector<char> chunk(1 << 16, 'z');
        std::size_t done = 0;
        while (done < kTotal) {
            const ssize_t n = send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        // Ends the stream once everything is written, which the client sees as the server closing;
        // that gives the second push on output 0 the loop below waits for.
        shutdown(peer, SHUT_WR);
    });
    std::uint64_t most = 0;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < end) {
        // The size is sampled between drains, about once a millisecond, and the peak is kept;
        // DrainUntil would see only the end. The limit of 30 seconds keeps a client that never
        // ends from holding up the loop.
        most = std::max(most, c->m_socket.GetReceiveBufferBytes());
        testenv::DrainSyncEvents();
        ended = open.size() == 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    talker.join();
    EXPECT_TRUE(ended);
    EXPECT_LE(most, std::uint64_t(CEventSocket::kScratchSize));
    close(peer);
    close(listener);
}

// Reopens the moment the previous connection is gone from the socket's list, while the old worker
// may still be finishing. Nothing left over from that worker may close or change the new
// connection. Twenty rounds give the overlap many chances to occur.
TEST_F(ClientTest, OpeningAgainAsSoonAsTheServerHasClosedKeepsTheNewConnection) {
    log->m_bool = false;
    WORD p = 0;
    const int listener = RawListen(p);
    port->m_int = p;
    for (int round = 0; round < 20; ++round) {
        Trigger(2);
        const int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(DrainUntil([&] { return c->m_socket.GetState() == 5; })) << round;
        close(peer);
        // The old worker is leaving as the next connection opens.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits without draining on purpose: events of the old worker are still queued when the
        // next round triggers Open, which is the situation under test. With DrainUntil here they
        // would be delivered first.
        while (c->m_socket.GetCount() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }
    Trigger(2);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_TRUE(DrainUntil([&] { return c->m_socket.GetState() == 5; }));
    // Leaves time for a late step of the old worker to do harm, then delivers its events. The
    // state must still be 5, and a message must still get through.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    testenv::DrainSyncEvents();
    EXPECT_EQ(c->m_socket.GetState(), 5);
    data->m_text = "still here";
    Trigger(5);
    EXPECT_EQ(RecvExactly(peer, 11), std::string("still here") + '\0');
    close(peer);
    close(listener);
}

// Fills the connection with a message the peer is not reading. The first send is put off until the
// socket can take more, a second one is refused while the first is pending, and reading at the
// other end then lets the first one complete.
TEST_F(ClientTest, ASendThatWouldBlockGoesOutOnTheNextWrite) {
    WORD p = 0;
    const int listener = RawListen(p);
    port->m_int = p;
    Trigger(2);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(c), "--> FD_CONNECT"); }));

    // The peer does not read yet: more than the socket buffers hold.
    const std::string big(24u << 20, 'q');
    data->m_text = big.c_str();
    Trigger(5);
    data->m_text = "second";
    Trigger(5);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(c), "still pending"); }));
    // The refused message is logged like any other, with 7 bytes for "second" and its zero, before
    // the line saying that it will not be sent.
    EXPECT_TRUE(Contains(LogOf(c), "Sending " + std::to_string(big.size() + 1) +
                                       " Bytes to Server (127.0.0.1): '" + big.substr(0, 50) +
                                       "...<cut>'\r\n"
                                       "WSAEWOULDBLOCK -> The data will be send after the "
                                       "next FD_WRITE event.\r\n"
                                       "Sending 7 Bytes to Server (127.0.0.1): 'second'\r\n"
                                       "WSA_IO_PENDING -> Error: A previous Send operation is "
                                       "still pending. This data will not be sent.\r\n"))
        << LogOf(c);
    // Neither the delayed nor the refused send may report a count yet.
    EXPECT_EQ(sent, std::vector<int>{0}); // only the FD_WRITE after connecting so far

    // Once the peer reads, the rest goes out and FD_WRITE reports it on output 2.
    std::string got;
    // Reads in a second thread, because the test thread has to go on draining the events that
    // report the progress.
    std::thread reader([&] { got = RecvExactly(peer, big.size() + 1); });
    ASSERT_TRUE(DrainUntil([&] { return sent.size() >= 2; }, 20000));
    reader.join();
    // Exactly the first message arrives, ending in its zero, so the pieces were joined without
    // loss.
    EXPECT_EQ(got.size(), big.size() + 1);
    EXPECT_EQ(got.back(), '\0');
    // How the bytes divide between the first attempt and the later write is up to the socket
    // buffers. So the test asks only for a positive number and for the same number in the log.
    EXPECT_GT(sent.back(), 0);
    EXPECT_TRUE(Contains(LogOf(c), "Server (127.0.0.1) --> FD_WRITE  " + std::to_string(sent.back()) +
                                       " Bytes sent\r\n"))
        << LogOf(c).substr(LogOf(c).size() > 400 ? LogOf(c).size() - 400 : 0);
    close(peer);
    close(listener);
}

// After loading, the component reads the flag at input 6 by itself and pushes its resting state,
// false and an empty log, without a trigger or a drain. Of its eight inputs only the address (0)
// and the log flag (6) react to a new link, so linking can never open, close or send.
TEST_F(ClientTest, AfterLoadReadsTheLogFlagAndSendsOpenAndLog) {
    std::vector<std::string> logs;
    Record(c, 3, ctString, logs);
    log->m_bool = true;
    c->AfterLoad();
    EXPECT_TRUE(c->m_logging);
    EXPECT_EQ(open, std::vector<bool>{false});
    EXPECT_EQ(logs, std::vector<std::string>{""});
    for (int in = 0; in < 8; ++in)
        EXPECT_EQ(c->TriggerOnNewLink(in), in == 0 || in == 6) << in;
    EXPECT_EQ(std::string(c->GetTypeName().GetString()), "Network Client");
}

// ---- Network Server --------------------------------------------------------------------------

class ServerTest : public NetComponentTest {
protected:
    // Sources feed the port (0) and the log flag (3); the triggers are 1 to start, 2 to stop and 4
    // to clear. Outputs 0 to 2 are recorded for each test, and the log output only where a test
    // asks for it. Each test gets its own port.
    void SetUp() override {
        NetComponentTest::SetUp();
        s = Add<CInstServer>(kServer);
        ASSERT_NE(s, nullptr);
        port = AddSource({ctInt});
        log = AddSource({ctBoolean});
        Link(port, 0, s, 0);
        Link(log, 0, s, 3);
        log->m_bool = true;
        port->m_int = FreePort();
        Record(s, 0, ctBoolean, listening);
        Record(s, 1, ctString, address);
        Record(s, 2, ctString, texts);
    }
    void Trigger(int in) { s->L2R_TriggerId(NextId(), in); }
    bool Start() {
        Trigger(1);
        // Looks at the latest push only. A true left from an earlier start would satisfy it at
        // once, so a test that starts again has to wait for the false first.
        return DrainUntil([&] { return !listening.empty() && listening.back(); });
    }
    // Gives the handle of the first connected client, for tests with a single one. It has to be
    // fetched while the client is connected, as later log lines still name it.
    int Socket() {
        SocketAddressList list(4);
        s->m_socket.GetConnected(list);
        return list.GetSocket(0);
    }
    std::string ClientPrefix(int socket) {
        char text[64];
        std::snprintf(text, sizeof text, "Client %X (127.0.0.1) --> ", unsigned(socket));
        return text;
    }
    // Builds the lines a successful start logs. Address and idle time are taken from the same
    // calls and fields the component has, so the text fits the host and a changed m_idleSeconds.
    std::string ListeningLines() {
        SocketAddressList list(10);
        CEventSocket probe;
        probe.GetLocalAddresses(list);
        return LocalAddressLine() + "Listening (" + GetLocalIpText(list.GetAddress(0)).GetString() +
               ") on Port " + std::to_string(port->m_int) + ".... (waiting for FD_ACCEPT).\r\n" +
               "Maximum idle time per client: " + std::to_string(s->m_idleSeconds) + " seconds\r\n";
    }

    CInstServer* s = nullptr;
    CValueSource *port = nullptr, *log = nullptr;
    std::vector<bool> listening;
    std::vector<std::string> address, texts;
};

// Checks how received bytes become texts: each read is split at its zero bytes, and a rest without
// a zero is delivered too. Nothing is carried over to the next read.
TEST_F(ServerTest, DeliversEveryMessageOfEachReadAndLogsItsPartsLines) {
    ASSERT_TRUE(Start());
    SocketAddressList local(10);
    CEventSocket probe;
    probe.GetLocalAddresses(local);
    EXPECT_EQ(address, std::vector<std::string>{GetLocalIpText(local.GetAddress(0)).GetString()});

    const int client = RawConnect(WORD(port->m_int));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "FD_WRITE"); }));
    const int socket = Socket();
    ASSERT_NE(socket, 0);

    // The explicit lengths keep the embedded zeros, which a plain string literal would end at.
    // "a\0b\0c\0" is 6 bytes in one read and gives three texts.
    const struct {
        std::string bytes;
        std::vector<std::string> delivered;
    } reads[] = {
        {std::string("hello\0", 6), {"hello"}},
        {std::string("a\0b\0c\0", 6), {"a", "b", "c"}},
        {"xyz", {"xyz"}},
        // A message split across two reads stays two texts.
        {"hel", {"hel"}},
        {std::string("lo\0", 3), {"lo"}},
    };
    std::string expected = ListeningLines() + ClientPrefix(socket) + "FD_ACCEPT \r\n" + ClientPrefix(socket) +
                           "FD_WRITE  0 Bytes sent\r\n";
    for (const auto& r : reads) {
        texts.clear();
        // Each piece is sent only after the one before has been delivered. Sent back to back,
        // "hel" and "lo" could arrive in one read and come out as a single text.
        ASSERT_EQ(send(client, r.bytes.data(), r.bytes.size(), 0), ssize_t(r.bytes.size()));
        ASSERT_TRUE(DrainUntil([&] { return texts.size() >= r.delivered.size(); })) << r.bytes;
        // One more drain brings out any surplus text, which the wait above would have stopped
        // short of.
        testenv::DrainSyncEvents();
        EXPECT_EQ(texts, r.delivered);
        // Output 2 keeps the last text of a read, so a later pull sees "c" after the read with
        // three.
        EXPECT_EQ(s->R2L_GetString(NextId(), 2, 0), r.delivered.back().c_str());
        expected +=
            ClientPrefix(socket) + "FD_READ  " + std::to_string(r.bytes.size()) + " Bytes received.\r\n";
    }

    close(client);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "FD_CLOSE"); }));
    expected += ClientPrefix(socket) + "FD_CLOSE \r\n";
    // The entry leaves at the worker's next call: listening alone again.
    EXPECT_TRUE(DrainUntil([&] { return s->m_socket.GetState() == 2; }));

    Trigger(2);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "Stop Listening"); }));
    ASSERT_TRUE(DrainUntil([&] { return !listening.back(); }));
    expected += "Socket(s) closed.\r\nStop Listening.\r\n\r\n";
    EXPECT_EQ(LogOf(s), expected);
    EXPECT_EQ(listening, (std::vector<bool>{true, false}));
    // The address output keeps its text after a stop.
    EXPECT_EQ(s->R2L_GetString(NextId(), 1, 0), address.back().c_str());
}

// The GUI thread stalls with the event queue full while a client sends, longer than a worker
// waits for room for a log line: the worker reads no further until there is room, and every
// message arrives, in order.
TEST_F(ServerTest, MessagesArrivingWhileTheGuiThreadStallsAreAllDelivered) {
    testenv::StalledGuiThread gui;
    ASSERT_TRUE(Start());
    const int client = RawConnect(WORD(port->m_int));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "FD_WRITE"); }));
    std::vector<std::string> messages;
    std::string bytes;
    // The 50 messages make 540 bytes: ten of 10 bytes and forty of 11, each with its zero.
    for (int i = 0; i < 50; ++i) {
        messages.push_back("message " + std::to_string(i));
        bytes += messages.back();
        bytes.push_back('\0');
    }
    texts.clear();
    // The queue has to be full before the bytes go out; otherwise the worker could post its
    // messages before the stall begins.
    gui.FillQueue();
    ASSERT_EQ(send(client, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    gui.Stall();
    EXPECT_TRUE(DrainUntil([&] { return texts.size() >= messages.size(); }));
    // Comparing the whole list catches lost, doubled and swapped messages, which the count alone
    // would miss.
    EXPECT_EQ(texts, messages);
    close(client);
}

// The test's own listener holds the port, so the start fails at listening. Output 0 then pushes
// nothing at all, not even false, and no socket stays behind in the component.
TEST_F(ServerTest, APortInUseLogsTheListenErrorAndNeverListens) {
    WORD p = 0;
    const int taken = RawListen(p);
    port->m_int = p;
    Trigger(1);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "Listen Error"); }));
    testenv::DrainSyncEvents();
    EXPECT_EQ(LogOf(s), LocalAddressLine() + "Listen Error WSAEADDRINUSE: Address already in use\r\n");
    EXPECT_TRUE(listening.empty());
    EXPECT_FALSE(s->R2L_GetBoolean(NextId(), 0));
    EXPECT_EQ(s->m_socket.GetCount(), 0);
    close(taken);
}

TEST_F(ServerTest, ASilentClientIsCutWithTimeoutInTheLog) {
    // Set before Start, so that the worker runs with one second and the log states that value.
    s->m_idleSeconds = 1;
    ASSERT_TRUE(Start());
    const int client = RawConnect(WORD(port->m_int));
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "FD_ACCEPT"); }));
    // Taken between accept and close, while the silent client is still in the list.
    const int socket = Socket();
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "FD_CLOSE"); }));
    EXPECT_TRUE(Contains(LogOf(s), "Maximum idle time per client: 1 seconds\r\n"));
    EXPECT_TRUE(Contains(LogOf(s), ClientPrefix(socket) + "FD_CLOSE FD_TIMEOUT \r\n")) << LogOf(s);
    char c;
    timeval tv{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // 0 means the server closed the connection in order. With the receive limit, a connection left
    // open gives -1 after five seconds instead of blocking the test.
    EXPECT_EQ(recv(client, &c, 1, 0), 0);
    close(client);
    // Still listening.
    EXPECT_TRUE(listening.back());
}

// Fills the server to its last place and then adds one more client. Only the newcomer may suffer:
// the listener and the clients already in go on working.
TEST_F(ServerTest, TheSixtyThirdClientIsTurnedAwayAndTheServerGoesOn) {
    ASSERT_TRUE(Start());
    std::vector<int> clients;
    for (int i = 0; i < 62; ++i) {
        clients.push_back(RawConnect(WORD(port->m_int)));
        ASSERT_GE(clients.back(), 0);
    }
    // The listening socket counts as well: 62 clients and the listener make 63.
    ASSERT_TRUE(DrainUntil([&] { return s->m_socket.GetCount() == 63; }));
    const int extra = RawConnect(WORD(port->m_int));
    // The connect itself succeeds, since the kernel completes it before the server turns the
    // client away. The refusal shows only in the log, under handle 0 and address 0.0.0.0.
    ASSERT_GE(extra, 0);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "ProcessEvent Error"); }));
    EXPECT_TRUE(Contains(LogOf(s), "Client 0 (0.0.0.0) --> FD_ACCEPT \r\n"
                                   "ProcessEvent Error WSAECONNREFUSED: Connection refused\r\n"))
        << LogOf(s);
    EXPECT_EQ(s->m_socket.GetCount(), 63);
    EXPECT_TRUE(listening.back());
    // The clients already in still deliver.
    ASSERT_EQ(send(clients.front(), "first\0", 6, 0), 6);
    ASSERT_TRUE(DrainUntil([&] { return !texts.empty() && texts.back() == "first"; }));
    close(extra);
    for (int c : clients)
        close(c);
}

// A second start while listening leaves the running server alone and only adds a log line. Clear
// then empties both the text output and the log, and pushes the empty texts directly, without a
// drain.
TEST_F(ServerTest, ClearEmptiesDataAndLogAndASecondStartOnlyComplains) {
    std::vector<std::string> logs;
    Record(s, 3, ctString, logs);
    ASSERT_TRUE(Start());
    const int client = RawConnect(WORD(port->m_int));
    ASSERT_EQ(send(client, "x\0", 2, 0), 2);
    ASSERT_TRUE(DrainUntil([&] { return !texts.empty(); }));
    Trigger(1);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(s), "Socket already in use!\r\n"); }));

    texts.clear();
    const int id = NextId();
    s->L2R_TriggerId(id, 4);
    EXPECT_EQ(texts, std::vector<std::string>{""});
    EXPECT_EQ(logs.back(), "");
    EXPECT_EQ(LogOf(s), "");
    close(client);
}

// Follows the server through the module's list of registered components: listed once, gone after
// removal, back after insertion. Putting it back only registers it again; listening needs a new
// start.
TEST_F(ServerTest, RemovalFromTheModuleClosesAndLeavesItsListUntilPutBack) {
    auto listed = [&] {
        const auto& r = Root()->m_registered;
        return std::count(r.begin(), r.end(), static_cast<CInst*>(s));
    };
    EXPECT_EQ(listed(), 1);
    ASSERT_TRUE(Start());
    Root()->GetContents()->RemoveInst(s);
    // Checked right after the removal, without a drain, so the sockets must be closed by the time
    // RemoveInst returns. Only the push of false comes through the queue, hence the wait further
    // down.
    EXPECT_EQ(s->m_socket.GetCount(), 0);
    EXPECT_EQ(listed(), 0);
    Root()->GetContents()->InsertInst(s);
    EXPECT_EQ(listed(), 1);
    // Has to pass before the second Start, which would otherwise take the old true for its own.
    ASSERT_TRUE(DrainUntil([&] { return !listening.back(); }));

    // The module stopping its services reaches the server too.
    ASSERT_TRUE(Start());
    Root()->Unregister();
    EXPECT_EQ(s->m_socket.GetCount(), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listening.back(); }));
}

// The log's formatting, reached through a server that exposes it.
class CLoggingServer : public CInstServer {
public:
    using CInstServer::CInstServer;
    using CNetSocketInst::Log;
};

// Feeds texts straight into the log function. A lone line feed becomes carriage return and line
// feed, an existing pair is not doubled, and an entry that ends in a carriage return gets just the
// line feed added.
TEST_F(NetComponentTest, LogEntriesAreCutAtFiftyThousandAndEndInCarriageReturnLineFeed) {
    auto* c = AddDirect<CLoggingServer>({ctInt, ctTrigger, ctTrigger, ctBoolean, ctTrigger},
                                        {ctBoolean, ctString, ctString, ctString});
    // With logging off the text is dropped, not kept for later: it does not appear once the flag
    // is set.
    c->Log("not logged");
    testenv::DrainSyncEvents();
    EXPECT_EQ(LogOf(c), "");
    c->m_logging = true;
    // The limit is met at 50000 characters, not beyond it: 49999 pass unmarked, while 50000 are
    // all kept and still get the ...<cut> mark. 60000 lose the last 10000.
    const struct {
        std::string text;
        std::string entry;
    } cases[] = {
        {"one\ntwo", "one\r\ntwo\r\n"},
        {"a\r\nb\r", "a\r\nb\r\n"},
        {std::string(49999, 'x'), std::string(49999, 'x') + "\r\n"},
        {std::string(50000, 'y'), std::string(50000, 'y') + "...<cut>\r\n"},
        {std::string(60000, 'z'), std::string(50000, 'z') + "...<cut>\r\n"},
    };
    for (const auto& k : cases) {
        c->m_log.Clear();
        c->Log("%s", k.text.c_str());
        testenv::DrainSyncEvents();
        EXPECT_EQ(LogOf(c), k.entry) << k.text.size();
    }
}

// ---- Deletion --------------------------------------------------------------------------------

class NetDeletionTest : public NetComponentTest {};

// Deletes a client and a server while both are connected, then compares descriptors and threads
// with the counts from before. This catches a worker that is not ended or a socket that is not
// closed.
TEST_F(NetDeletionTest, DeletingAConnectedComponentLeavesNoThreadOrSocket) {
    WORD p = 0;
    const int listener = RawListen(p);
    ASSERT_GE(listener, 0);
    // Counted with the listener already open and closed only at the very end, so it is in both
    // counts. The component's sockets and the two ends held by the test come later and must all be
    // gone.
    const int fdsBefore = CountEntries("/proc/self/fd");
    const int threadsBefore = CountThreadsSettled();

    // A client connected to the test's listener.
    auto* client = Add<CInstClient>(kClient);
    CValueSource* ip = AddSource({ctString});
    CValueSource* port = AddSource({ctInt});
    ip->m_text = "127.0.0.1";
    port->m_int = p;
    Link(ip, 0, client, 0);
    Link(port, 0, client, 1);
    client->L2R_TriggerId(NextId(), 2);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(DrainUntil([&] { return client->m_socket.GetState() == 5; }));

    // A server with a client of the test.
    auto* server = Add<CInstServer>(kServer);
    CValueSource* serverPort = AddSource({ctInt});
    serverPort->m_int = FreePort();
    Link(serverPort, 0, server, 0);
    server->L2R_TriggerId(NextId(), 1);
    const int caller = RawConnect(WORD(serverPort->m_int));
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(DrainUntil([&] { return server->m_socket.GetState() == 3; }));
    // Makes sure the workers really run, since otherwise the thread check at the end would prove
    // nothing.
    EXPECT_GT(CountEntries("/proc/self/task"), threadsBefore);

    Root()->GetContents()->DeleteInst(client);
    Root()->GetContents()->DeleteInst(server);
    testenv::DrainSyncEvents();
    // Both peers see their connection end.
    char c;
    timeval tv{5, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // 0 is the end of the stream. The receive limit turns a connection left open into a failed
    // check.
    EXPECT_EQ(recv(peer, &c, 1, 0), 0);
    EXPECT_EQ(recv(caller, &c, 1, 0), 0);
    // The test's own two ends have to go before the descriptors are counted again.
    close(peer);
    close(caller);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
    // A joined thread may show in the task list for a moment longer.
    EXPECT_TRUE(DrainUntil([&] { return CountEntries("/proc/self/task") == threadsBefore; }, 2000))
        << CountEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
    close(listener);
}

// Deletes a server whose worker is stuck waiting for room in the event queue. Deletion must end
// that wait by itself, because the thread that would drain the queue is the one doing the
// deleting.
TEST_F(NetDeletionTest, DeletingWhileTheWorkerWaitsForAFullEventQueueDoesNotHang) {
    // With an application, only its thread posts past the queue's limit; workers wait.
    int argc = 1;
    char name[] = "io_net_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    auto* server = Add<CInstServer>(kServer);
    CValueSource* serverPort = AddSource({ctInt});
    CValueSource* log = AddSource({ctBoolean});
    serverPort->m_int = FreePort();
    log->m_bool = true;
    Link(serverPort, 0, server, 0);
    Link(log, 0, server, 3);
    server->L2R_TriggerId(NextId(), 1);
    const int caller = RawConnect(WORD(serverPort->m_int));
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(DrainUntil([&] { return server->m_socket.GetState() == 3; }));
    // Takes out the events of the start and the accept, so that the queue is then filled from a
    // known state.
    testenv::DrainSyncEvents();

    // The filler posts from the application's thread, which may go past the limit, so this loop
    // cannot block itself.
    auto* filler = AddDirect<CSyncInst>({}, {});
    for (std::size_t i = 0; i < CSyncEventQueue::kMaxPendingEvents; ++i)
        filler->PostEvent(new SyncEventInt(0, 0));
    // Entries the worker posted while the queue filled are in; from here on it waits for room.
    const std::size_t filled = g_syncEventQueue.GetCount();
    ASSERT_GE(filled, CSyncEventQueue::kMaxPendingEvents);
    ASSERT_EQ(send(caller, "x\0", 2, 0), 2);
    // Gives the worker time to read the message and try to post it. An unchanged count afterwards
    // shows that it is held back by the full queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_syncEventQueue.GetCount(), filled);

    // Called with the queue still full, so no room appears to release the worker. If it went on
    // waiting, this call would not return.
    Root()->GetContents()->DeleteInst(server);
    testenv::DrainSyncEvents();
    char c;
    timeval tv{5, 0};
    setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The deletion has to close the client's connection as well, even though its last message was
    // still waiting to be posted.
    EXPECT_EQ(recv(caller, &c, 1, 0), 0);
    close(caller);
}

} // namespace
