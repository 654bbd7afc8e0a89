// The event socket on 127.0.0.1 with real sockets: connections, events, sends that block,
// the idle cut, the full table and the priority of other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net_test_kit.h"
#include "platform/net/event_socket.h"
#include "platform/net/ip_text.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so 99.9 ms counts as 99. Lower bounds in the tests leave room for
// that.
int Ms(Clock::duration d) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

TEST(EventSocket, WithoutConnectionsEveryCallSaysNotConnected) {
    CEventSocket s;
    const auto start = Clock::now();
    // With no connections there is nothing to wait on, so the answer has to come at once. The
    // one-second bound tells an immediate return from a wait.
    EXPECT_EQ(Next(s).result, wsa::kNotConn);
    EXPECT_LT(Ms(Clock::now() - start), 1000);
    EXPECT_EQ(s.SendTo(5, "x", 1), wsa::kNotConn);
    EXPECT_EQ(s.CloseAll(), wsa::kNotConn);
    SocketAddressList list(4);
    // GetConnected differs from the calls above: with no connections it returns 0 and leaves the
    // list empty.
    EXPECT_EQ(s.GetConnected(list), 0u);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(s.GetState(), 0);
}

TEST(EventSocket, AWaitWithoutEventsTimesOutAndAForeignLockEndsItAtOnce) {
    CEventSocket s;
    ASSERT_EQ(s.Listen(Loopback(), FreePort(), 100, 0), 0u);
    EXPECT_EQ(s.GetState(), 2);
    const auto start = Clock::now();
    // The 100 given to Listen is the longest a wait lasts in milliseconds. The check asks for 90
    // to allow for timer rounding.
    EXPECT_EQ(Next(s).result, wsa::kTimeout);
    EXPECT_GE(Ms(Clock::now() - start), 90);

    // A second set while one is open.
    EXPECT_EQ(s.Listen(Loopback(), FreePort(), 100, 0), wsa::kIsConn);

    // The wait of 20 seconds is far above the 5-second bound checked below, so only the call from
    // the other thread can explain an early end.
    CEventSocket waiting;
    ASSERT_EQ(waiting.Listen(Loopback(), FreePort(), 20000, 0), 0u);
    // Both start values differ from the expected zeros, so the checks cannot pass unless the
    // worker has stored its own results.
    std::atomic<int> result{-1};
    std::atomic<DWORD> mask{1};
    std::atomic<bool> entered{false};
    std::thread worker([&] {
        entered = true;
        const Event e = Next(waiting);
        mask = e.mask;
        result = int(e.result);
    });
    while (!entered)
        std::this_thread::yield();
    // The flag is set just before Next is called, so it does not prove that the worker is waiting
    // yet. The pause gives it time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = Clock::now();
    SocketAddressList list(4);
    // This call from a second thread makes the worker's wait return early with result 0 and an
    // empty mask, which is neither an event nor a timeout.
    EXPECT_EQ(waiting.GetConnected(list), 0u);
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_LT(Ms(Clock::now() - asked), 5000);
}

// Follows one connection from accept to removal. The state goes from 3, listening with a client,
// back to 2, listening alone, and ends at 0 after CloseAll.
TEST(EventSocket, AcceptReadAndGracefulCloseWalkTheStates) {
    CEventSocket s;
    const WORD port = FreePort();
    ASSERT_EQ(s.Listen(0, port, 50, 0), 0u);
    const int client = RawConnect(port);
    ASSERT_GE(client, 0);

    auto events = PumpUntil(s, HasBits(FD_ACCEPT));
    ASSERT_FALSE(events.empty());
    const Event accepted = events.back();
    EXPECT_EQ(accepted.result, 0u);
    EXPECT_EQ(accepted.mask, FD_ACCEPT);
    EXPECT_EQ(std::string(GetLocalIpText(accepted.peer).GetString()), "127.0.0.1");
    EXPECT_NE(accepted.socket, 0);
    EXPECT_EQ(s.GetState(), 3);
    // The listening socket holds an entry of its own, so one client makes two.
    EXPECT_EQ(s.GetCount(), 2);
    SocketAddressList list(4);
    ASSERT_EQ(s.GetConnected(list), 0u);
    ASSERT_EQ(list.GetCount(), 1); // the listening socket has no peer
    EXPECT_EQ(list.GetSocket(0), accepted.socket);
    EXPECT_EQ(list.GetAddress(0), Loopback());

    // A fresh connection reports that it can be written once.
    events = PumpUntil(s, HasBits(FD_WRITE));
    ASSERT_FALSE(events.empty());
    // This first write event follows no send, so it has no bytes to report.
    EXPECT_EQ(events.back().sent, 0);

    // The terminating zero is sent as data, which is why six bytes are expected and not five.
    ASSERT_EQ(send(client, "hello\0", 6, 0), 6);
    events = PumpUntil(s, HasBits(FD_READ));
    ASSERT_FALSE(events.empty());
    const Event read = events.back();
    EXPECT_EQ(read.socket, accepted.socket);
    EXPECT_EQ(read.received, 6);
    ASSERT_NE(read.buffer, nullptr);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(s.TakeReceived(read.socket, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("hello\0", 6));
    bytes.clear();
    // The first take emptied the entry. A second one still succeeds, because the socket is known,
    // but it yields no bytes.
    ASSERT_TRUE(s.TakeReceived(read.socket, bytes));
    EXPECT_TRUE(bytes.empty());

    close(client);
    events = PumpUntil(s, HasBits(FD_CLOSE));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().result, 0u);
    EXPECT_EQ(events.back().mask, FD_CLOSE);
    EXPECT_EQ(events.back().socket, accepted.socket);
    // The entry goes at the next call, and the server falls back to listening alone.
    EXPECT_EQ(s.GetCount(), 2);
    // This wait removes the closed entry and then times out, since only the quiet listening socket
    // is left.
    const Event after = Next(s);
    EXPECT_EQ(after.result, wsa::kTimeout);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetState(), 2);
    // False means that the socket has no entry any more, unlike the empty success seen above.
    EXPECT_FALSE(s.TakeReceived(read.socket, bytes));

    EXPECT_EQ(s.CloseAll(), 0u);
    EXPECT_EQ(s.GetState(), 0);
    EXPECT_EQ(Next(s).result, wsa::kNotConn);
}

TEST(EventSocket, TheSixtyThirdCallerIsTurnedAway) {
    CEventSocket s;
    const WORD port = FreePort();
    ASSERT_EQ(s.Listen(Loopback(), port, 50, 0), 0u);
    std::vector<int> clients;
    // Each client is accepted before the next one connects. 62 clients and the listening socket
    // make 63 entries, which is the full table.
    for (int i = 0; i < 62; ++i) {
        clients.push_back(RawConnect(port));
        ASSERT_GE(clients.back(), 0);
        auto events = PumpUntil(s, HasBits(FD_ACCEPT));
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.back().result, 0u) << i;
    }
    EXPECT_EQ(s.GetCount(), 63);

    const int extra = RawConnect(port);
    // The connect itself succeeds because the system completes the handshake before the program
    // accepts. The refusal shows only afterwards, as an accept event with an error and socket 0.
    ASSERT_GE(extra, 0);
    auto events = PumpUntil(s, HasBits(FD_ACCEPT));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().result, wsa::kConnRefused);
    EXPECT_EQ(events.back().socket, 0);
    EXPECT_EQ(s.GetCount(), 63);
    char c;
    const ssize_t n = RecvWithin(extra, &c, 1);
    // Either an end of stream or a reset shows that the extra connection was closed.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
    close(extra);

    // One leaving makes room again.
    close(clients.back());
    clients.pop_back();
    // After the close event the entry still takes up its place. The next pump drops it before the
    // new caller needs the room, so the count is 63 again.
    PumpUntil(s, HasBits(FD_CLOSE));
    const int again = RawConnect(port);
    events = PumpUntil(s, HasBits(FD_ACCEPT));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().result, 0u);
    EXPECT_EQ(s.GetCount(), 63);
    close(again);
    for (int c2 : clients)
        close(c2);
}

TEST(EventSocket, ASilentClientIsCutAfterTheLimitLessATenthOfASecond) {
    CEventSocket s;
    const WORD port = FreePort();
    ASSERT_EQ(s.Listen(Loopback(), port, 50, 0), 0u);
    s.SetIdleLimitMs(400);
    const int client = RawConnect(port);
    ASSERT_GE(client, 0);
    auto events = PumpUntil(s, HasBits(FD_ACCEPT));
    ASSERT_FALSE(events.empty());
    // This clock starts a little after the socket's own count. The cut is due after 400 - 100 =
    // 300 ms, and the check below asks for only 250 to cover that gap.
    const auto accepted = Clock::now();
    const int socket = events.back().socket;

    events = PumpUntil(s, HasBits(FD_CLOSE));
    ASSERT_FALSE(events.empty());
    // The extra timeout bit tells an idle cut from a close by the client, which reports FD_CLOSE
    // alone.
    EXPECT_EQ(events.back().mask, FD_CLOSE | FD_TIMEOUT);
    EXPECT_EQ(events.back().socket, socket);
    EXPECT_EQ(std::string(CEventSocket::GetEventNames(events.back().mask).GetString()),
              "FD_CLOSE FD_TIMEOUT ");
    EXPECT_GE(Ms(Clock::now() - accepted), 250);
    // The client sees the end of the stream.
    char c;
    EXPECT_EQ(RecvWithin(client, &c, 1), 0);
    close(client);
    // The listening socket is never cut.
    Next(s);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetState(), 2);
}

TEST(EventSocket, ConnectReportsConnectAndWriteOrTheRefusal) {
    WORD port = 0;
    // The port goes in as 0 and comes back as the one the system picked, which Connect then uses.
    const int listener = RawListen(port);
    ASSERT_GE(listener, 0);
    CEventSocket s;
    ASSERT_EQ(s.Connect(Loopback(), port, 50, 0), 0u);
    // State 4 means the attempt is still running and 5 that it has succeeded. A refused attempt
    // falls back to 0.
    EXPECT_EQ(s.GetState(), 4);
    // Not yet connected: nothing can be sent.
    EXPECT_EQ(s.SendTo(12345, "x", 1), wsa::kNotConn);
    auto events = PumpUntil(s, HasBits(FD_CONNECT));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().result, 0u);
    EXPECT_EQ(events.back().mask, FD_CONNECT | FD_WRITE);
    EXPECT_EQ(events.back().peer, Loopback());
    EXPECT_EQ(s.GetState(), 5);
    const int socket = events.back().socket;

    // The connection was already complete in the listener's queue, so accepting it only after the
    // connect event works.
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(s.SendTo(socket, "abc", 4), 0u);
    char buffer[8] = {};
    EXPECT_EQ(RecvWithin(peer, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
    // Once connected, an unknown socket number is a bad parameter. Before that, the same mistake
    // was answered with kNotConn.
    EXPECT_EQ(s.SendTo(socket + 1000, "abc", 4), wsa::kInvalidParameter);
    // The client's only connection is its first entry, which cannot be shut down alone.
    EXPECT_EQ(s.Disconnect(socket), wsa::kInvalidParameter);
    close(peer);
    close(listener);

    CEventSocket refused;
    // Connect returns 0 even though the attempt will fail, because the outcome arrives later as a
    // connect event carrying the error.
    ASSERT_EQ(refused.Connect(Loopback(), FreePort(), 50, 0), 0u);
    events = PumpUntil(refused, HasBits(FD_CONNECT));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().result, wsa::kConnRefused);
    EXPECT_EQ(refused.GetState(), 0);
    EXPECT_EQ(Next(refused).result, wsa::kNotConn);
}

TEST(EventSocket, ASendThatWouldBlockIsQueuedAndReportedOnTheNextWrite) {
    WORD port = 0;
    const int listener = RawListen(port);
    ASSERT_GE(listener, 0);
    CEventSocket s;
    ASSERT_EQ(s.Connect(Loopback(), port, 50, 0), 0u);
    auto events = PumpUntil(s, HasBits(FD_CONNECT));
    ASSERT_FALSE(events.empty());
    const int socket = events.back().socket;
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // The peer does not read: more than the socket buffers take.
    std::vector<BYTE> block(32u << 20);
    // The pattern repeats every 256 bytes within a 4 KiB page and moves up by one on each page:
    // byte 0 is 0 and byte 4096 is 1. A lost page or two swapped neighbours would therefore show
    // in the comparison.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = BYTE(i * 7 + (i >> 12));
    // kWouldBlock here means that the data was taken and the unsent rest queued, so the caller
    // must not send it again. Until that rest is out, further sends get kIoPending and their bytes
    // are not queued, as the exact size check at the end confirms.
    ASSERT_EQ(s.SendTo(socket, block.data(), std::uint32_t(block.size())), wsa::kWouldBlock);
    EXPECT_EQ(s.SendTo(socket, "later", 6), wsa::kIoPending);

    // Now the peer reads everything while the worker pumps.
    std::vector<BYTE> got;
    // Only this thread touches the received bytes until the join, so they need no lock.
    std::thread reader([&] {
        std::vector<BYTE> chunk(1 << 16);
        while (got.size() < block.size()) {
            const ssize_t n = RecvWithin(peer, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
    });
    long long reported = 0;
    int writes = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        const Event e = Next(s);
        if (e.mask & FD_WRITE) {
            EXPECT_EQ(e.result, 0u);
            EXPECT_EQ(e.socket, socket);
            reported += e.sent;
            ++writes;
        }
        // Once everything queued is out, a new send goes through.
        if (writes > 0 && s.SendTo(socket, nullptr, 0) == 0)
            break;
    }
    reader.join();
    EXPECT_GT(writes, 0);
    EXPECT_GT(reported, 0);
    // The write events count only what went out of the queue. The part that the first SendTo
    // passed on directly is missing from the sum, so it stays below the block size.
    EXPECT_LT(reported, (long long)block.size());
    ASSERT_EQ(got.size(), block.size());
    EXPECT_TRUE(got == block);
    close(peer);
    close(listener);
}

TEST(EventSocket, ShutDownConnectionsRefuseSends) {
    CEventSocket s;
    const WORD port = FreePort();
    ASSERT_EQ(s.Listen(Loopback(), port, 50, 0), 0u);
    const int client = RawConnect(port);
    auto events = PumpUntil(s, HasBits(FD_ACCEPT));
    ASSERT_FALSE(events.empty());
    const int socket = events.back().socket;
    EXPECT_EQ(s.SendTo(socket, "hi", 3), 0u);
    ASSERT_EQ(s.Disconnect(socket), 0u);
    // The entry is still in the table after Disconnect, so the send fails with kShutdown and not
    // as an unknown socket, while GetConnected already leaves it out.
    EXPECT_EQ(s.SendTo(socket, "hi", 3), wsa::kShutdown);
    SocketAddressList list(4);
    s.GetConnected(list);
    EXPECT_EQ(list.GetCount(), 0);
    // Only the close is reported for it, and it then leaves.
    events = PumpUntil(s, [socket](const Event& e) { return e.socket == socket && e.mask != 0; });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().mask, FD_CLOSE);
    Next(s);
    EXPECT_EQ(s.GetCount(), 1);
    close(client);
}

TEST(EventSocket, APortInUseIsRefused) {
    WORD port = 0;
    const int taken = RawListen(port);
    ASSERT_GE(taken, 0);
    CEventSocket s;
    // A failed bind is returned by Listen itself, not as a later event, and leaves neither an
    // entry nor a changed state.
    EXPECT_EQ(s.Listen(0, port, 50, 0), 10048u);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetState(), 0);
    close(taken);
}

TEST(EventSocket, LocalAddressesAreIpv4) {
    CEventSocket s;
    SocketAddressList list(10);
    const DWORD result = s.GetLocalAddresses(list);
    // The result depends on the machine's network setup, so both outcomes are accepted. On success
    // the addresses come with socket 0, as they belong to no connection, and on failure the list
    // must stay empty.
    if (result == 0) {
        ASSERT_GT(list.GetCount(), 0);
        EXPECT_EQ(list.GetSocket(0), 0);
        EXPECT_NE(list.GetAddress(0), 0u);
    } else {
        EXPECT_EQ(list.GetCount(), 0);
    }
}

} // namespace
