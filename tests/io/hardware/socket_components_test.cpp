// The socket kit, its adapter and the TCP or UDP Network Client and Network Server, on
// 127.0.0.1 against plain sockets of the test and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "components/value/value_test_kit.h"
#include "engine/sync_event.h"
#include "io/hardware/network_socket_client.h"
#include "io/hardware/network_socket_server.h"
#include "io/hardware/socket_components.h"
#include "platform/base/options_store.h"
#include "socket_test_kit.h"
#include "support/gui_turns.h"
#include "support/stalled_gui_thread.h"
#include "support/sync_drain.h"

namespace {

using namespace valuetest;
using namespace sockettest;
constexpr int kServerType = 581, kClientType = 582;

// ---- Hex texts ---------------------------------------------------------------------------------

TEST(SocketHexText, BytesAndPairs) {
    // The second argument is the number of bytes, so the zero in the middle does not end the text.
    const BYTE bytes[] = {10, 255, 0, 0x7F};
    EXPECT_EQ(std::string(SocketBytesToHex(bytes, 2).GetString()), "0AFF");
    EXPECT_EQ(std::string(SocketBytesToHex(bytes, 4).GetString()), "0AFF007F");

    // Digits are taken in pairs, and each pair is read up to its first character that is not a hex
    // digit. The expected bytes carry explicit lengths because some of them are zero.
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0AFF", std::string("\x0a\xff", 2)},
        {"0aff1", std::string("\x0a\xff", 2)}, // an odd last digit is ignored
        {"G1", std::string(1, '\0')},          // no leading hex digit: 0
        {"1G", std::string(1, '\x01')},        // the leading digit alone
        {" 1", std::string(1, '\0')},          // no skipping of blanks
        {"", std::string()},
        {"0102030405", std::string("\x01\x02\x03\x04\x05", 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SocketHexToBytes(c.text), c.bytes) << c.text;
}

// ---- The kit and the adapter ------------------------------------------------------------------

class SocketKitTest : public testing::Test {
protected:
    // Sets the loopback address as the stored bind address for the whole test.
    void SetUp() override { m_bind.Use("127.0.0.1"); }
    BindAddressFile m_bind;
};

// The second address must show up at the next call, so the stored value is read anew rather than
// remembered.
TEST_F(SocketKitTest, BindAddressComesFromTheOptionsStore) {
    EXPECT_EQ(GetSocketBindAddress(), htonl(INADDR_LOOPBACK));
    char text[256];
    ASSERT_TRUE(CSocketComm::GetLocalAddress(text, sizeof text));
    EXPECT_STREQ(text, "127.0.0.1");
    m_bind.Use("10.1.2.3");
    ASSERT_TRUE(CSocketComm::GetLocalAddress(text, sizeof text));
    EXPECT_STREQ(text, "10.1.2.3");
    // Without a stored address: some IPv4 address of the host, never an empty one.
    m_bind.Use("");
    EXPECT_NE(GetSocketBindAddress(), 0u);
}

// Host and service texts become one address record in network byte order. A port above 65535 and
// an unknown service name are both refused.
TEST_F(SocketKitTest, AddressRecordsFromTexts) {
    sockaddr_in a{};
    ASSERT_TRUE(CSocketComm::FillAddress(a, "127.0.0.1", "8080", SOCK_STREAM));
    // The adapter tests below rely on this size: with addressing on, the sender's record takes up
    // the first 16 bytes of the buffer.
    EXPECT_EQ(sizeof a, 16u);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.sin_port), 8080);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(CSocketComm::FillAddress(a, "255.255.255.255", "1", SOCK_DGRAM));
    // All bits are set in this address, so it reads the same in either byte order and needs no
    // htonl.
    EXPECT_EQ(a.sin_addr.s_addr, INADDR_BROADCAST);
    ASSERT_TRUE(CSocketComm::FillAddress(a, "", "0", SOCK_DGRAM)); // the local host
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(CSocketComm::FillAddress(a, "localhost", "7", SOCK_STREAM));
    EXPECT_FALSE(CSocketComm::FillAddress(a, "127.0.0.1", "70000", SOCK_STREAM));
    EXPECT_FALSE(CSocketComm::FillAddress(a, "127.0.0.1", "no-such-service-here", SOCK_STREAM));
    // A record of zeros counts as no address.
    sockaddr_in empty{};
    EXPECT_TRUE(CSocketComm::IsEmptyAddress(empty));
}

// Without a socket there is nothing to read from or write to, and with one open neither a second
// create nor a connect may replace it.
TEST_F(SocketKitTest, OperationsRefusedInTheWrongState) {
    CSocketComm kit;
    EXPECT_FALSE(kit.IsOpen());
    EXPECT_FALSE(kit.StartReader());
    EXPECT_FALSE(kit.Write("x", 1, 0));
    const WORD port = FreeTcpPort();
    const CString portText = CString::Formatted("%d", port);
    ASSERT_TRUE(kit.CreateSocket(portText, AF_INET, SOCK_STREAM, 0));
    EXPECT_TRUE(kit.IsOpen());
    EXPECT_FALSE(kit.CreateSocket(portText, AF_INET, SOCK_STREAM, 0));
    EXPECT_FALSE(kit.ConnectInBackground("127.0.0.1", portText, AF_INET, SOCK_STREAM));
    // A second listener on the port is refused.
    CSocketComm other;
    // The port stays taken until the first kit stops. The same object succeeds afterwards, so a
    // refused create leaves it closed and ready for another try.
    EXPECT_FALSE(other.CreateSocket(portText, AF_INET, SOCK_STREAM, 0));
    kit.Stop();
    EXPECT_FALSE(kit.IsOpen());
    EXPECT_TRUE(other.CreateSocket(portText, AF_INET, SOCK_STREAM, 0));
}

// An owner that keeps what the adapter posts.
class RecordingOwner : public CSyncInst {
public:
    RecordingOwner(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CSyncInst(synth, parent, symbol, x, y) {}
    // Turns each event into a short text that the tests can compare: strings as "index:text",
    // socket records as "4:code" and flags as "0:value". An event of another kind is dropped.
    void OnSyncEvent(SyncEvent* event) override {
        if (CString* s = event->GetString())
            events.push_back(std::to_string(event->m_index) + ":" + std::string(s->str()));
        else if (auto* r = dynamic_cast<SyncEventSocketRecord*>(event))
            events.push_back("4:" + std::to_string(r->m_code));
        else if (BYTE* b = event->GetBool())
            events.push_back("0:" + std::to_string(*b));
    }
    // In the order of handling, filled only while the queue is being drained.
    std::vector<std::string> events;
};

class SocketAdapterTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        m_bind.Use("127.0.0.1");
        // Empties the queue before the owner exists, so the tests start without left-over events.
        testenv::DrainSyncEvents();
        owner = AddDirect<RecordingOwner>({}, {});
    }
    void TearDown() override {
        // Drained while the owner is still there to receive what was queued for it.
        testenv::DrainSyncEvents();
        ValueTest::TearDown();
    }
    BindAddressFile m_bind;
    RecordingOwner* owner = nullptr;
};

// Gives the protected handlers to the test.
class TestAdapter final : public CSyncInstSocket {
public:
    // Stopped here, not only by the base: a thread still running would call into an object
    // whose destruction has begun.
    ~TestAdapter() override { Stop(); }
    using CSyncInstSocket::HandleData;
    using CSyncInstSocket::HandleEvent;
};

// HandleData is called directly on the test's thread, so no socket is involved. Index 2 carries
// the data and index 5 a log text, which is posted first, when the adapter is a server or has
// addressing on.
TEST_F(SocketAdapterTest, DataTextsAndLinesByMode) {
    const BYTE data[] = {'h', 0, 'i'};
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(5000);
    from.sin_addr.s_addr = inet_addr("10.0.0.7");
    // Room for the 16-byte sender record and two bytes of data, 10 and 255, which read as 0AFF in
    // hex.
    BYTE addressed[16 + 2];
    std::memcpy(addressed, &from, 16);
    addressed[16] = 10;
    addressed[17] = 255;
    // The last case passes 10 bytes, fewer than the 16 of a record, and must post nothing at all.
    const struct {
        bool server, addressing, hex;
        const BYTE* buffer;
        std::size_t count;
        std::vector<std::string> events;
    } cases[] = {
        {false, false, false, data, 3, {"2:" + std::string("h\0i", 3)}},
        {true, false, false, data, 3, {"5:" + std::string("h\0i", 3), "2:" + std::string("h\0i", 3)}},
        {false, false, true, data, 3, {"2:680069"}},
        {false, true, true, addressed, 18, {"5:10.0.0.7 (5000): 0AFF", "2:0AFF"}},
        {false, true, false, addressed, 10, {}}, // shorter than the address record
    };
    for (const auto& c : cases) {
        TestAdapter a;
        a.SetOwner(owner);
        a.SetServer(c.server);
        a.SetAddressing(c.addressing);
        a.SetHex(c.hex);
        owner->events.clear();
        a.HandleData(c.buffer, c.count);
        testenv::DrainSyncEvents();
        EXPECT_EQ(owner->events, c.events) << c.server << c.addressing << c.hex;
    }
}

// Each code posts its text at index 3 and then a record with the code itself. Code 2 is worded
// from the adapter's side of the connection, and an unknown code such as 9 still posts both, with
// an empty text.
TEST_F(SocketAdapterTest, EventTextsAndRecords) {
    const struct {
        int code;
        bool server;
        const char* text;
    } cases[] = {
        {0, true, "Client connection established"},
        {1, true, "Failed to connect"},
        {2, true, "Client connection terminated"},
        {2, false, "Connection with server terminated"},
        {3, true, "Message too small"},
        {9, false, ""},
    };
    for (const auto& c : cases) {
        TestAdapter a;
        a.SetOwner(owner);
        a.SetServer(c.server);
        owner->events.clear();
        a.HandleEvent(c.code);
        testenv::DrainSyncEvents();
        EXPECT_EQ(owner->events,
                  (std::vector<std::string>{std::string("3:") + c.text, "4:" + std::to_string(c.code)}));
    }
}

// Both handlers must cope with having no owner. The queue itself is checked, since an event
// without a receiver would not show anywhere else.
TEST_F(SocketAdapterTest, WithoutOwnerNothingIsPosted) {
    TestAdapter a;
    const BYTE data[] = {'x'};
    a.HandleData(data, 1);
    a.HandleEvent(2);
    EXPECT_EQ(g_syncEventQueue.GetCount(), 0u);
}

// Compares the process's descriptors and threads before the adapters exist and after they are
// gone. The inner block matters: the counts may be compared only after the destructors have run.
TEST_F(SocketAdapterTest, StopLeavesNoThreadOrDescriptor) {
    const int fdsBefore = CountEntries("/proc/self/fd");
    const int threadsBefore = CountThreadsSettled();
    {
        // A listener waiting for a client, a connected pair and a UDP reader, all blocked.
        TestAdapter listener, server, client, udp;
        for (TestAdapter* a : {&listener, &server, &client, &udp})
            a->SetOwner(owner);
        listener.SetServer(true);
        server.SetServer(true);
        const WORD port = FreeTcpPort();
        const CString portText = CString::Formatted("%d", port);
        // The server has to be listening before the client connects, or the connection would be
        // refused.
        ASSERT_TRUE(server.CreateSocket(portText, AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(server.StartReader());
        ASSERT_TRUE(client.ConnectInBackground("127.0.0.1", portText, AF_INET, SOCK_STREAM));
        ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 4; })); // trying, connected, accepted
        ASSERT_TRUE(client.StartReader());
        ASSERT_TRUE(listener.CreateSocket(CString::Formatted("%d", FreeTcpPort()), AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(listener.StartReader());
        udp.SetAddressing(true);
        // Port 0 lets the system choose a free port.
        ASSERT_TRUE(udp.CreateSocket("0", AF_INET, SOCK_DGRAM, CSocketComm::kBroadcast));
        ASSERT_TRUE(udp.StartReader());
        // One blocked reader thread for each of the four adapters, on top of the threads there
        // before.
        EXPECT_GE(CountEntries("/proc/self/task"), threadsBefore + 4);
        listener.Stop();
        udp.Stop();
        client.Stop();
        for (TestAdapter* a : {&listener, &udp, &client})
            EXPECT_FALSE(a->IsOpen());
        // The server's reader sees its client go; it is left for the destructor.
    }
    testenv::DrainSyncEvents();
    // Three adapters were stopped explicitly and the server only by its destructor, so an equal
    // count covers both ways of ending.
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
}

// A refused connect ends with a message, while one that is called off must end silently.
TEST_F(SocketAdapterTest, ConnectToNobodyReportsAndAStopEndsAPendingConnect) {
    TestAdapter a;
    a.SetOwner(owner);
    // Nothing listens on this port, so the connect is refused at once instead of waiting.
    const WORD port = FreeTcpPort();
    ASSERT_TRUE(a.ConnectInBackground("127.0.0.1", CString::Formatted("%d", port), AF_INET, SOCK_STREAM));
    ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 2; }));
    EXPECT_EQ(owner->events,
              (std::vector<std::string>{"5:Trying to connect...", "3:Could not connect to server"}));
    EXPECT_FALSE(a.IsOpen());

    // A connect that waits (a listener whose backlog is full drops the handshake) ends when a
    // newer connect or a stop asks it to, without reporting a failure.
    WORD full = 0;
    // A backlog of 0 leaves room for hardly any waiting connection, and the fillers below take it
    // up.
    const int listener = RawListen(full, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a filler beyond the backlog would otherwise wait in connect and
        // hold up the test.
        const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in to = Loopback(full);
        connect(f, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int threadsBefore = CountThreadsSettled();
    owner->events.clear();
    const CString fullText = CString::Formatted("%d", full);
    ASSERT_TRUE(a.ConnectInBackground("127.0.0.1", fullText, AF_INET, SOCK_STREAM));
    // The second request takes the place of the first, which is still pending, so it must succeed
    // and the first must not report a failure.
    ASSERT_TRUE(a.ConnectInBackground("127.0.0.1", fullText, AF_INET, SOCK_STREAM));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testenv::DrainSyncEvents();
    EXPECT_FALSE(a.IsOpen());
    // Two attempts announced and no result for either.
    EXPECT_EQ(owner->events, (std::vector<std::string>{"5:Trying to connect...", "5:Trying to connect..."}));
    // Stop has to end the pending connect and its thread. The event count stays at 2, so being
    // stopped is not reported as a failure.
    a.Stop();
    testenv::DrainSyncEvents();
    EXPECT_EQ(owner->events.size(), 2u);
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
    for (int f : fillers)
        close(f);
    close(listener);
}

// A datagram relay remembers its senders up to a limit. Six more than that limit are made here, so
// the first six must have been forgotten by the end.
TEST_F(SocketAdapterTest, RelayPeersAreCappedAndTheRelayGoesOn) {
    TestAdapter relay;
    relay.SetOwner(owner);
    relay.SetServer(true);
    relay.SetAddressing(true);
    ASSERT_TRUE(relay.CreateSocket("0", AF_INET, SOCK_DGRAM, CSocketComm::kBroadcast));
    sockaddr_in at{};
    // The port was chosen by the system, so the senders have to ask the socket for it.
    ASSERT_TRUE(relay.GetSockName(at));
    ASSERT_TRUE(relay.StartReader());

    const int kSenders = int(CSocketComm::kMaxPeers) + 6;
    std::vector<int> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(UdpSocket());
        ASSERT_GE(senders.back(), 0);
        const std::string text = "m" + std::to_string(i);
        // Sent one at a time and waited for, so the order in which the relay learns its peers is
        // known.
        ASSERT_TRUE(SendDatagram(senders.back(), at, text));
        // Each sender hears its own datagram back (after the relays of the ones before).
        std::string got;
        // Skips texts relayed for other senders. The number of tries is bounded, so a missing echo
        // fails the comparison instead of looping.
        for (int k = 0; k <= kSenders && got != text; ++k)
            got = ReceiveDatagram(senders.back());
        EXPECT_EQ(got, text);
    }
    // Empties each sender's backlog of relayed datagrams, so that what is received below can only
    // be the final one.
    for (int s : senders)
        while (!ReceiveDatagram(s, 20).empty()) {
        }
    const std::vector<sockaddr_in> peers = relay.GetPeers();
    EXPECT_EQ(peers.size(), CSocketComm::kMaxPeers);
    // The first senders, silent longest, were dropped: the last one is still heard.
    ASSERT_TRUE(SendDatagram(senders.back(), at, "last"));
    EXPECT_EQ(ReceiveDatagram(senders.back()), "last");
    // A peer other than the sender hears it too, which shows that the relay reaches the others and
    // does not merely echo.
    EXPECT_EQ(ReceiveDatagram(senders[kSenders - 2]), "last");
    // The dropped senders must hear nothing; the short wait is the time allowed for a stray
    // datagram to turn up.
    for (int i = 0; i < kSenders - int(CSocketComm::kMaxPeers); ++i)
        EXPECT_EQ(ReceiveDatagram(senders[i], 50), "") << i;
    relay.Stop();
    // Stopping forgets the peers, so a later start begins without them.
    EXPECT_TRUE(relay.GetPeers().empty());
    for (int s : senders)
        close(s);
}

// The relay puts the real sender's record in front of the data. A payload that itself starts with
// 16 bytes of address must not be mistaken for it.
TEST_F(SocketAdapterTest, TheRecordInFrontIsTheSenderNotTheData) {
    TestAdapter relay;
    relay.SetOwner(owner);
    relay.SetServer(true);
    relay.SetAddressing(true);
    ASSERT_TRUE(relay.CreateSocket("0", AF_INET, SOCK_DGRAM, 0));
    sockaddr_in at{};
    ASSERT_TRUE(relay.GetSockName(at));
    ASSERT_TRUE(relay.StartReader());
    const int s = UdpSocket();
    // The sender's own port is asked from the system, since it has to appear in the expected log
    // text.
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    getsockname(s, reinterpret_cast<sockaddr*>(&mine), &length);
    // Data that looks like a record of another address.
    sockaddr_in fake{};
    fake.sin_family = AF_INET;
    fake.sin_port = htons(1);
    fake.sin_addr.s_addr = inet_addr("1.2.3.4");
    std::string data(reinterpret_cast<const char*>(&fake), 16);
    data += "tail";
    ASSERT_TRUE(SendDatagram(s, at, data));
    // The peers get the datagram as it was sent, without the record that the adapter adds for its
    // own use.
    EXPECT_EQ(ReceiveDatagram(s), data);
    // The log text and the data are two events, and the first of them names the sender.
    ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 2; }));
    const std::string expected = "5:127.0.0.1 (" + std::to_string(ntohs(mine.sin_port)) + "): " + data;
    EXPECT_EQ(owner->events[0], expected);
    // An empty datagram: "Message too small" and no data.
    owner->events.clear();
    // Behind the sender's record there are no data bytes, which is reported as code 3.
    ASSERT_TRUE(SendDatagram(s, at, ""));
    ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 2; }));
    EXPECT_EQ(owner->events, (std::vector<std::string>{"3:Message too small", "4:3"}));
    close(s);
}

// ---- Network Client -----------------------------------------------------------------------------

class SocketComponentTest : public ValueTest {
protected:
    // The bind address is set before any component can open a socket.
    void SetUp() override {
        ValueTest::SetUp();
        m_bind.Use("127.0.0.1");
        RegisterSocketComponents();
        testenv::DrainSyncEvents();
    }
    // Drained before the components go, so that they handle what is queued for them, and once more
    // afterwards, so that nothing posted during the tear-down reaches the next test.
    void TearDown() override {
        testenv::DrainSyncEvents();
        ValueTest::TearDown();
        testenv::DrainSyncEvents();
    }
    static std::string LogOf(const ActivityLog& log) { return log.GetText().str(); }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    BindAddressFile m_bind;
};

// A client with a source on every value input and probes on its outputs.
struct ClientRig {
    // Pointers into the schematic, so the rig can be copied and returned freely.
    CInstNetworkClient* c = nullptr;
    // Setting a value on a source does not by itself tell the component; the tests trigger the
    // matching input afterwards.
    CValueSource *ip, *port, *type, *data, *hex, *log;
    CPushProbe *open, *in, *sent;
    bool Open() const { return open->Boolean(0); }
};

class NetworkClientTest : public SocketComponentTest {
protected:
    // Inputs 0, 1, 2, 5, 6 and 8 take address, port, type, data, hex and log. Inputs 3, 4, 7 and 9
    // are triggers for connect, disconnect, send and clear, and are fired by the tests.
    ClientRig MakeClient() {
        ClientRig r;
        r.c = Add<CInstNetworkClient>(kClientType);
        r.ip = AddSource({ctString});
        r.port = AddSource({ctInt});
        r.type = AddSource({ctString});
        r.data = AddSource({ctString});
        r.hex = AddSource({ctBoolean});
        r.log = AddSource({ctBoolean});
        Link(r.ip, 0, r.c, 0);
        Link(r.port, 0, r.c, 1);
        Link(r.type, 0, r.c, 2);
        Link(r.data, 0, r.c, 5);
        Link(r.hex, 0, r.c, 6);
        Link(r.log, 0, r.c, 8);
        r.open = AddProbe({ctBoolean});
        r.in = AddProbe({ctString});
        r.sent = AddProbe({ctTrigger});
        Link(r.c, 0, r.open, 0);
        Link(r.c, 1, r.in, 0);
        Link(r.c, 2, r.sent, 0);
        // The values are set after the links were made. A test that needs logging before it
        // connects therefore triggers input 8 itself.
        r.ip->m_text = "127.0.0.1";
        r.log->m_bool = true;
        return r;
    }
    void Trigger(CInst* c, int in) { c->L2R_TriggerId(NextId(), in); }
    // The client connected over TCP to a listener of the test on port: the accepted end, -1
    // when none came.
    int ConnectOver(ClientRig& r, int listener, WORD port) {
        // Waits for the client's connection before accepting. The handshake is complete by then,
        // so accept finds the connection waiting and does not block.
        r.port->m_int = port;
        Trigger(r.c, 3);
        if (!DrainUntil([&] { return r.c->m_bConnected != 0; }))
            return -1;
        return accept(listener, nullptr, nullptr);
    }
};

// Follows one connection from a refused send to the server's close and compares the whole log at
// the end, so a line too many or out of order fails as well.
TEST_F(NetworkClientTest, TextAndHexBothWaysOverTcpWithTheLogOfItsPart) {
    WORD p = 0;
    const int listener = RawListen(p);
    ASSERT_GE(listener, 0);
    ClientRig r = MakeClient();
    r.port->m_int = p;

    // Send before the connection: a log line and nothing sent.
    Trigger(r.c, 8);
    r.sent->m_pushes.clear();
    // Cleared here so that the count at the end covers only this connection: one push for opening
    // and one for closing.
    r.open->m_pushes.clear();
    r.data->m_text = "early";
    Trigger(r.c, 7);
    EXPECT_EQ(LogOf(r.c->m_log), "No connection - cannot send data\r\n");
    Trigger(r.c, 9); // Clear

    Trigger(r.c, 3);
    // Draining is what lets the component learn of the connection, so the wait has to drain rather
    // than just sleep.
    ASSERT_TRUE(DrainUntil([&] { return r.c->m_bConnected != 0; }));
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(r.c->R2L_GetBoolean(NextId(), 0));
    const std::string port = std::to_string(p);

    r.data->m_text = "hello";
    Trigger(r.c, 7);
    EXPECT_EQ(RecvExactly(peer, 5), "hello");
    EXPECT_EQ(r.sent->m_pushes.size(), 1u);
    // Six bytes with a zero among them. The output must keep all six, although the log line shows
    // the text only up to the zero.
    ASSERT_EQ(send(peer, "back\0x", 6, 0), 6);
    ASSERT_TRUE(DrainUntil([&] { return r.c->m_received.GetLength() == 6; }));
    EXPECT_EQ(r.c->R2L_GetString(NextId(), 1, 0).str(), std::string("back\0x", 6));

    // Hex: ten digits send five bytes, an odd eleventh is ignored; a non-hex pair sends 0.
    r.hex->m_bool = true;
    // The component takes up the new hex setting when its input is triggered.
    Trigger(r.c, 6);
    r.data->m_text = "0aFF10203Fzz7";
    Trigger(r.c, 7);
    // The 13 characters make six pairs and a spare 7: 0a, FF, 10, 20 and 3F give their values, zz
    // gives 0 and the 7 is left out.
    EXPECT_EQ(RecvExactly(peer, 6), std::string("\x0a\xff\x10\x20\x3f\x00", 6));
    ASSERT_EQ(send(peer, "\x0a\xff", 2, 0), 2);
    ASSERT_TRUE(DrainUntil([&] { return r.c->m_received == "0AFF"; }));

    // Empty data: nothing at all.
    r.data->m_text = "";
    Trigger(r.c, 7);
    // Still the two pushes from the text and the hex send, so an empty text does not fire the
    // output.
    EXPECT_EQ(r.sent->m_pushes.size(), 2u);

    // The server closes: the client logs it and closes.
    close(peer);
    // "Socket closed" is the last line of the sequence, so the log is complete once it appears.
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(r.c->m_log), "Socket closed"); }));
    EXPECT_FALSE(r.c->R2L_GetBoolean(NextId(), 0));
    EXPECT_FALSE(r.c->m_socket.IsOpen());
    EXPECT_EQ(LogOf(r.c->m_log), "Trying to connect...\r\n"
                                 "Connection established with server: 127.0.0.1 on port " +
                                     port +
                                     "\r\n"
                                     "Sent 5 bytes : \"hello\"\r\n\r\n"
                                     "Received 6 bytes : \"back\"\r\n\r\n"
                                     "Sent 6 bytes : \"0aFF10203Fzz7\"\r\n\r\n"
                                     "Received 2 bytes : \"0AFF\"\r\n\r\n"
                                     "Connection with server terminated\r\n"
                                     "Socket closed\r\n");
    // One push when the connection opened and one when it closed.
    EXPECT_EQ(r.open->m_pushes.size(), 2u);
    close(listener);
}

// The match with udp ignores case but not blanks, so "udp " with a trailing space means TCP, as
// does an empty text.
TEST_F(NetworkClientTest, TheTypeSelectsUdpInAnyCaseAndTcpOtherwise) {
    const struct {
        const char* type;
        bool tcp;
    } cases[] = {{"udp", false}, {"UDP", false}, {"uDp", false}, {"", true}, {"tcp", true}, {"udp ", true}};
    for (const auto& c : cases) {
        ClientRig r = MakeClient();
        r.type->m_text = c.type;
        WORD p = 0;
        const int listener = RawListen(p);
        // Listener and receiver are both made for every case; the type decides which port the
        // client is given.
        const int receiver = UdpSocket();
        sockaddr_in at{};
        socklen_t length = sizeof at;
        getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length);
        r.port->m_int = c.tcp ? p : ntohs(at.sin_port);
        Trigger(r.c, 3);
        ASSERT_TRUE(DrainUntil([&] { return r.c->m_bConnected != 0; })) << c.type;
        EXPECT_EQ(bool(r.c->m_bTcp), c.tcp) << c.type;
        sockaddr_in local{};
        // The client's own port is chosen by the system and has to be read back before it can be
        // expected in the log.
        ASSERT_TRUE(r.c->m_socket.GetSockName(local));
        if (!c.tcp) {
            EXPECT_EQ(LogOf(r.c->m_log), "Socket created IP: 127.0.0.1, Port: " +
                                             std::to_string(ntohs(local.sin_port)) + "\r\n");
            // Both are in network byte order, so they are compared without conversion.
            EXPECT_EQ(r.c->m_serverAddress.sin_port, at.sin_port);
            // Text and hex over UDP, both ways.
            r.data->m_text = "dgram";
            Trigger(r.c, 7);
            sockaddr_in from{};
            // Keeps the client's address, to which the answer is sent further down.
            EXPECT_EQ(ReceiveDatagram(receiver, 5000, &from), "dgram");
            r.hex->m_bool = true;
            Trigger(r.c, 6);
            r.data->m_text = "00ff";
            Trigger(r.c, 7);
            EXPECT_EQ(ReceiveDatagram(receiver), std::string("\x00\xff", 2));
            ASSERT_TRUE(SendDatagram(receiver, from, std::string("\x01\xab", 2)));
            ASSERT_TRUE(DrainUntil([&] { return r.c->m_received == "01AB"; }));
        }
        Trigger(r.c, 4);
        // Disconnecting closes the socket at once, without a drain in between.
        EXPECT_FALSE(r.c->m_socket.IsOpen());
        close(listener);
        close(receiver);
    }
}

// Checks a send on a connection that has already been reset but that the component still believes
// to be open.
TEST_F(NetworkClientTest, AFailedWriteIsLoggedAndFiresNothing) {
    WORD p = 0;
    const int listener = RawListen(p);
    ClientRig r = MakeClient();
    const int peer = ConnectOver(r, listener, p);
    ASSERT_GE(peer, 0);
    // The peer resets the connection; the client has not yet heard of it.
    linger hard{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(peer);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the reader to queue the news without draining it. Draining would let the component
    // close first, and the send would then be refused for another reason.
    while (g_syncEventQueue.GetCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r.c->m_log.Clear();
    r.sent->m_pushes.clear();
    r.data->m_text = "lost";
    Trigger(r.c, 7);
    EXPECT_EQ(LogOf(r.c->m_log), "Could not send 4 bytes\r\nSocket closed\r\n");
    // The output fires only for data that was sent.
    EXPECT_TRUE(r.sent->m_pushes.empty());
    close(listener);
}

// Sends megabytes to a peer that does not read until the buffers are full. The send that no longer
// fits must give up within its time limit and close the connection.
TEST_F(NetworkClientTest, AServerThatReadsNothingHoldsASendOnlyForAWhile) {
    WORD p = 0;
    const int listener = RawListen(p);
    ClientRig r = MakeClient();
    Trigger(r.c, 8);
    const int peer = ConnectOver(r, listener, p);
    ASSERT_GE(peer, 0);
    // Should a send wait for ever, the peer resets the connection after a while so that the
    // test ends.
    std::atomic<bool> done{false}, reset{false};
    // Waits up to 600 times 50 ms, about 30 seconds, so it steps in only if a send is stuck.
    std::thread rescue([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            // Noted before the close, and read only after the join, so the end of the test knows
            // whether the peer is closed already.
            reset = true;
            close(peer); // with data unread: a reset
        }
    });
    r.data->m_text = CString(std::string(1 << 20, 'w'));
    // The peer reads nothing: the buffers on the way fill, and then a send gives up.
    bool failed = false;
    // At most 64 MB go out. If all of it were accepted, failed would stay false and the check
    // after the loop would say so.
    for (int i = 0; i < 64 && !failed; ++i) {
        r.sent->m_pushes.clear();
        const auto start = std::chrono::steady_clock::now();
        Trigger(r.c, 7);
        // The limit is the component's own timeout plus five seconds of slack for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(CInstNetworkClient::kSendTimeoutMs) + std::chrono::seconds(5));
        // Each round starts with no pushes, so an empty list means that this send did not succeed.
        failed = r.sent->m_pushes.empty();
    }
    // Set before the join, or the test would sit out the helper's full wait.
    done = true;
    rescue.join();
    EXPECT_TRUE(failed) << "every megabyte went into the buffers";
    const std::string log = LogOf(r.c->m_log);
    const std::string said = "Could not send 1048576 bytes\r\nSocket closed\r\n";
    // Only the end of the log is compared, because the number of sends that succeeded depends on
    // the size of the system's buffers.
    EXPECT_TRUE(log.size() >= said.size() && log.compare(log.size() - said.size(), said.size(), said) == 0)
        << log;
    // A send given up may have cut a message in two, and the server still reads nothing: the
    // connection is closed, so that the next send is refused at once instead of waiting again.
    EXPECT_FALSE(r.c->m_bConnected);
    r.c->m_log.Clear();
    Trigger(r.c, 7);
    EXPECT_EQ(LogOf(r.c->m_log), "No connection - cannot send data\r\n");
    // The helper may have closed the peer; closing the number twice could hit a descriptor opened
    // since.
    if (!reset)
        close(peer);
    close(listener);
}

// With logging off, a send without a connection leaves no line. With it on, a refused connect
// leaves its two lines and the client unconnected.
TEST_F(NetworkClientTest, LoggingFollowsTheLogInputAndConnectFailuresAreLogged) {
    ClientRig r = MakeClient();
    r.port->m_int = FreeTcpPort();
    r.log->m_bool = false;
    Trigger(r.c, 8);
    Trigger(r.c, 7);
    EXPECT_EQ(LogOf(r.c->m_log), "");
    r.log->m_bool = true;
    Trigger(r.c, 8);
    Trigger(r.c, 3);
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(r.c->m_log), "Could not connect to server"); }));
    EXPECT_EQ(LogOf(r.c->m_log), "Trying to connect...\r\n"
                                 "Could not connect to server\r\n");
    EXPECT_FALSE(r.c->m_bConnected);
}

// ---- Network Server -----------------------------------------------------------------------------

struct ServerRig {
    // Set up like the client's rig: sources feed the value inputs, and probes watch the running
    // flag and the received text.
    CInstNetworkServer* s = nullptr;
    CValueSource *port, *type, *hex, *log;
    CPushProbe *open, *out;
};

class NetworkServerTest : public NetworkClientTest {
protected:
    // Inputs 0, 1, 4 and 5 take port, type, hex and log. Inputs 2, 3 and 6 are triggers for start,
    // stop and clear.
    ServerRig MakeServer(WORD port) {
        ServerRig r;
        r.s = Add<CInstNetworkServer>(kServerType);
        r.port = AddSource({ctInt});
        r.type = AddSource({ctString});
        r.hex = AddSource({ctBoolean});
        r.log = AddSource({ctBoolean});
        Link(r.port, 0, r.s, 0);
        Link(r.type, 0, r.s, 1);
        Link(r.hex, 0, r.s, 4);
        Link(r.log, 0, r.s, 5);
        r.open = AddProbe({ctBoolean});
        r.out = AddProbe({ctString});
        Link(r.s, 0, r.open, 0);
        Link(r.s, 2, r.out, 0);
        r.port->m_int = port;
        r.log->m_bool = true;
        return r;
    }
    // Counts the listening adapter as well as the ones that serve clients. With n clients the
    // result is n + 1, until all ten adapters are busy.
    static int OpenAdapters(CInstNetworkServer* s) {
        int n = 0;
        for (const CSyncInstSocket& a : s->m_pool)
            n += a.IsOpen();
        return n;
    }
};

// Each accepted client keeps the adapter that was listening, and another adapter takes over the
// listening. The test goes through growth, a departure, exhaustion, recovery and stop.
TEST_F(NetworkServerTest, TcpClientsOccupyAdaptersAndThePoolCycles) {
    const WORD port = FreeTcpPort();
    ServerRig r = MakeServer(port);
    Trigger(r.s, 2);
    ASSERT_TRUE(r.s->R2L_GetBoolean(NextId(), 0));
    EXPECT_EQ(r.s->R2L_GetString(NextId(), 1, 0), "127.0.0.1");
    char name[256];
    CSocketComm::GetLocalName(name, sizeof name);
    EXPECT_EQ(LogOf(r.s->m_log), std::string("Server now running on: ") + name +
                                     ", IP: 127.0.0.1 Port: " + std::to_string(port) + "\r\n");

    // Three clients: three adapters busy, a fourth listens.
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(RawConnect(port));
        ASSERT_GE(clients.back(), 0);
        // Waits for the next listener before another client is made, so clients take the adapters
        // in a known order.
        ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == int(clients.size()) + 1; }));
    }
    // Clients hold adapters 0 to 2, so the fourth one is listening.
    EXPECT_EQ(r.s->m_pCurrent, &r.s->m_pool[3]);
    ASSERT_EQ(send(clients[1], "hi", 2, 0), 2);
    ASSERT_TRUE(DrainUntil([&] { return r.s->m_received == "hi"; }));
    EXPECT_TRUE(Contains(LogOf(r.s->m_log), "Client connection established\r\nhi"));
    // One leaves: its adapter is free, the listener stays.
    close(clients[1]);
    // Two clients and the listener remain.
    ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 3; }));
    EXPECT_TRUE(Contains(LogOf(r.s->m_log), "Client connection terminated\r\n"));
    EXPECT_TRUE(r.s->m_pool[3].IsOpen());

    // Up to ten: the pool is exhausted, and listens again when one leaves.
    clients[1] = RawConnect(port);
    ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 4; }));
    while (clients.size() < 10) {
        clients.push_back(RawConnect(port));
        ASSERT_GE(clients.back(), 0);
        // With nine clients the tenth adapter still listens; with ten it serves a client and there
        // is no listener, so the count stays at 10.
        ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == std::min(int(clients.size()) + 1, 10); }));
    }
    ASSERT_TRUE(DrainUntil([&] { return r.s->m_pCurrent == nullptr; }));
    EXPECT_TRUE(Contains(LogOf(r.s->m_log), "Exceeded max number of sockets (10)\r\n"));
    // A full pool still counts as running, although no adapter is listening.
    EXPECT_TRUE(r.s->R2L_GetBoolean(NextId(), 0));
    close(clients[4]);
    // Nine clients and a new listener also make ten, so the count alone would not show the change
    // and the current adapter is checked too.
    ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 10 && r.s->m_pCurrent != nullptr; }));
    clients[4] = RawConnect(port);
    ASSERT_GE(clients[4], 0);
    ASSERT_TRUE(DrainUntil([&] { return r.s->m_pCurrent == nullptr; }));

    Trigger(r.s, 3);
    // Stop closes the adapters of connected clients along with the listener, before any event is
    // drained.
    EXPECT_EQ(OpenAdapters(r.s), 0);
    EXPECT_FALSE(r.s->R2L_GetBoolean(NextId(), 0));
    EXPECT_EQ(r.s->R2L_GetString(NextId(), 1, 0), "");
    EXPECT_TRUE(Contains(LogOf(r.s->m_log), "Server stopped running\r\n"));
    for (int c : clients)
        close(c);
}

// Descriptors and threads are counted before the first start and after the deletion, which must
// come out equal although the server is deleted while still open.
TEST_F(NetworkServerTest, StopDeletionAndAStartOnAnOpenAdapterLeaveNothingBehind) {
    const int fdsBefore = CountEntries("/proc/self/fd");
    const int threadsBefore = CountThreadsSettled();
    const WORD port = FreeTcpPort();
    ServerRig r = MakeServer(port);
    std::vector<int> clients;
    for (int round = 0; round < 2; ++round) {
        Trigger(r.s, 2);
        for (int i = 0; i < 3; ++i) {
            clients.push_back(RawConnect(port));
            ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == i + 2; }));
        }
        // Start again on the open listener: it fails, the running flag goes false...
        Trigger(r.s, 2);
        // The failed second start clears the flag but leaves the three clients and the listener
        // open, so neither Stop nor deletion may rely on the flag.
        EXPECT_FALSE(r.s->R2L_GetBoolean(NextId(), 0));
        EXPECT_TRUE(Contains(LogOf(r.s->m_log), "Could not start server, port may already be in use\r\n"));
        EXPECT_EQ(OpenAdapters(r.s), 4);
        // ...and Stop still closes every adapter; the second round deletes the server instead.
        if (round == 0) {
            Trigger(r.s, 3);
            EXPECT_EQ(OpenAdapters(r.s), 0);
        }
        for (int c : clients)
            close(c);
        clients.clear();
        testenv::DrainSyncEvents();
    }
    // Confirms that the server still has threads at this point, without which the deletion below
    // would prove nothing.
    EXPECT_GT(CountEntries("/proc/self/task"), threadsBefore);
    Root()->GetContents()->DeleteInst(r.s);
    testenv::DrainSyncEvents();
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
}

// A client leaves, and Stop and Start run before the queue is drained: the end of that client
// names a socket that is gone, not the adapter that now listens again.
TEST_F(NetworkServerTest, AStaleClientEndLeavesTheNewListenerAlone) {
    const WORD port = FreeTcpPort();
    ServerRig r = MakeServer(port);
    Trigger(r.s, 2);
    const int client = RawConnect(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 2; }));
    // Kept to show later that the very adapter which served the client is the one listening again.
    CSyncInstSocket* const served = &r.s->m_pool[0];
    close(client);
    // The end's log line and record wait in the queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sleeps without draining, so that the client's end is queued but the component has not yet
    // seen it.
    while (g_syncEventQueue.GetCount() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(g_syncEventQueue.GetCount(), 2u);
    // Stop frees the adapter and Start opens a new socket on it, all before the old events are
    // handled.
    Trigger(r.s, 3);
    Trigger(r.s, 2);
    ASSERT_EQ(r.s->m_pCurrent, served) << "the freed adapter listens again";
    testenv::DrainSyncEvents();
    // The stale end is still logged, but it must not close the new socket.
    EXPECT_TRUE(Contains(LogOf(r.s->m_log), "Client connection terminated\r\n"));
    EXPECT_TRUE(r.s->R2L_GetBoolean(NextId(), 0));
    EXPECT_TRUE(served->IsOpen());
    EXPECT_EQ(OpenAdapters(r.s), 1);
    // And it takes the next client.
    const int next = RawConnect(port);
    ASSERT_GE(next, 0);
    ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 2; }));
    close(next);
}

// Each sender becomes a peer with its first datagram and then hears everything, its own texts
// included. The second socket does not get "from a", because it has not sent anything by then.
TEST_F(NetworkServerTest, UdpRelaysEveryDatagramToEverySender) {
    const WORD port = FreeUdpPort();
    ServerRig r = MakeServer(port);
    r.type->m_text = "UDP";
    Trigger(r.s, 2);
    ASSERT_TRUE(r.s->R2L_GetBoolean(NextId(), 0));
    const sockaddr_in at = Loopback(port);
    const int a = UdpSocket(), b = UdpSocket();
    ASSERT_TRUE(SendDatagram(a, at, "from a"));
    EXPECT_EQ(ReceiveDatagram(a), "from a");
    ASSERT_TRUE(SendDatagram(b, at, "from b"));
    EXPECT_EQ(ReceiveDatagram(b), "from b");
    EXPECT_EQ(ReceiveDatagram(a), "from b");
    ASSERT_TRUE(SendDatagram(a, at, "again"));
    EXPECT_EQ(ReceiveDatagram(a), "again");
    EXPECT_EQ(ReceiveDatagram(b), "again");
    ASSERT_TRUE(DrainUntil([&] { return r.s->m_received == "again"; }));
    sockaddr_in aAddress{};
    socklen_t length = sizeof aAddress;
    // The log names the sender by address and port, and the port was chosen by the system.
    getsockname(a, reinterpret_cast<sockaddr*>(&aAddress), &length);
    EXPECT_TRUE(
        Contains(LogOf(r.s->m_log), "127.0.0.1 (" + std::to_string(ntohs(aAddress.sin_port)) + "): again"));

    // An empty datagram: "Message too small" and no data.
    const std::size_t pushes = r.out->m_pushes.size();
    ASSERT_TRUE(SendDatagram(b, at, ""));
    ASSERT_TRUE(DrainUntil([&] { return Contains(LogOf(r.s->m_log), "Message too small\r\n"); }));
    // The earlier count is unchanged, so the output did not fire for the empty datagram.
    EXPECT_EQ(r.out->m_pushes.size(), pushes);

    // A Network Client over UDP hears the relay of its own datagram, in hex too.
    ClientRig c = MakeClient();
    c.type->m_text = "udp";
    c.port->m_int = port;
    Trigger(c.c, 3);
    ASSERT_TRUE(DrainUntil([&] { return c.c->m_bConnected != 0; }));
    c.data->m_text = "ping";
    Trigger(c.c, 7);
    ASSERT_TRUE(DrainUntil([&] { return c.c->m_received == "ping"; }));
    // The plain socket hears the client's text as well, since the relay does not distinguish
    // between its senders.
    EXPECT_EQ(ReceiveDatagram(a), "ping");
    // Both ends have to be switched: hex on the client decides what is sent and how its echo is
    // shown, hex on the server only how the server shows it.
    r.hex->m_bool = true;
    Trigger(r.s, 4);
    c.hex->m_bool = true;
    Trigger(c.c, 6);
    // Goes out as the two bytes CA and FE and comes back as the same four digits on both sides.
    c.data->m_text = "CAFE";
    Trigger(c.c, 7);
    ASSERT_TRUE(DrainUntil([&] { return c.c->m_received == "CAFE" && r.s->m_received == "CAFE"; }));
    close(a);
    close(b);
}

// The log flag hides the text on output 3 without discarding it.
TEST_F(NetworkServerTest, LogOutputFollowsTheLogFlagAndClearEmptiesBoth) {
    const WORD port = FreeTcpPort();
    ServerRig r = MakeServer(port);
    Trigger(r.s, 3); // stop while stopped: nothing
    EXPECT_EQ(LogOf(r.s->m_log), "");
    r.type->m_text = "";
    Trigger(r.s, 2);
    EXPECT_TRUE(r.s->m_bTcp);
    const int c = RawConnect(port);
    ASSERT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 2; }));
    ASSERT_EQ(send(c, "x", 1, 0), 1);
    ASSERT_TRUE(DrainUntil([&] { return r.s->m_received == "x"; }));
    // Kept for comparison, since switching the flag off and on again must bring back exactly this
    // text.
    const std::string logged = LogOf(r.s->m_log);
    r.log->m_bool = false;
    Trigger(r.s, 5);
    EXPECT_EQ(r.s->R2L_GetString(NextId(), 3, 0), "");
    r.log->m_bool = true;
    Trigger(r.s, 5);
    EXPECT_EQ(r.s->R2L_GetString(NextId(), 3, 0).str(), logged);
    // Clear empties the log and the received text alike.
    Trigger(r.s, 6);
    EXPECT_EQ(r.s->R2L_GetString(NextId(), 3, 0), "");
    EXPECT_EQ(r.s->R2L_GetString(NextId(), 2, 0), "");
    close(c);
}

// Puts the two components against each other, with no plain socket between them.
TEST_F(NetworkServerTest, ClientAndServerTalkOverTcpAndTheClientSeesTheServerStop) {
    const WORD port = FreeTcpPort();
    ServerRig r = MakeServer(port);
    Trigger(r.s, 2);
    ClientRig c = MakeClient();
    c.port->m_int = port;
    Trigger(c.c, 3);
    // Waits for both ends: the client must know that it is connected, and the server must have
    // moved its listening to a second adapter.
    ASSERT_TRUE(DrainUntil([&] { return c.c->m_bConnected != 0 && OpenAdapters(r.s) == 2; }));
    c.data->m_text = "over tcp";
    Trigger(c.c, 7);
    ASSERT_TRUE(DrainUntil([&] { return r.s->m_received == "over tcp"; }));
    Trigger(r.s, 3);
    // The client learns of the server's stop only through an event from its reader, so this has to
    // drain.
    ASSERT_TRUE(DrainUntil([&] { return !c.c->m_bConnected; }));
    EXPECT_TRUE(Contains(LogOf(c.c->m_log), "Connection with server terminated\r\nSocket closed\r\n"));
}

// ---- Both ---------------------------------------------------------------------------------------

TEST_F(NetworkServerTest, RemovalAndStoppedServicesCloseTheSockets) {
    const WORD port = FreeTcpPort();
    ServerRig r = MakeServer(port);
    WORD p = 0;
    const int listener = RawListen(p);
    ClientRig c = MakeClient();
    c.port->m_int = p;
    // An ASSERT in here leaves only the lambda; the test itself goes on.
    auto startBoth = [&] {
        Trigger(r.s, 2);
        Trigger(c.c, 3);
        ASSERT_TRUE(DrainUntil([&] { return c.c->m_bConnected != 0; }));
        const int peer = accept(listener, nullptr, nullptr);
        close(peer);
        ASSERT_TRUE(r.s->m_pool[0].IsOpen());
    };
    // The module stopping its services.
    startBoth();
    Root()->Unregister();
    EXPECT_FALSE(c.c->m_socket.IsOpen());
    EXPECT_EQ(OpenAdapters(r.s), 0);
    EXPECT_FALSE(r.s->R2L_GetBoolean(NextId(), 0));
    testenv::DrainSyncEvents();
    // Removal, and putting back.
    startBoth();
    r.s->Disconnect();
    c.c->Disconnect();
    EXPECT_FALSE(c.c->m_socket.IsOpen());
    EXPECT_EQ(OpenAdapters(r.s), 0);
    // Putting the components back has to leave them usable, which the start below shows for the
    // server.
    r.s->Reconnect();
    c.c->Reconnect();
    testenv::DrainSyncEvents();
    Trigger(r.s, 2);
    EXPECT_TRUE(r.s->R2L_GetBoolean(NextId(), 0));
    close(listener);
}

// The GUI thread stalls with the event queue full while a TCP stream comes in, longer than a
// worker waits for room for a log line: the reader reads no further until there is room, and
// the schematic gets the stream without a gap. Deleting the component while its reader waits
// for room returns at once.
TEST_F(NetworkServerTest, AStreamArrivingWhileTheGuiThreadStallsIsDeliveredWhole) {
    testenv::StalledGuiThread gui;
    // A repeating run of 89 printable characters, so a piece that is lost or swapped usually
    // shifts the pattern and does not only change the length.
    std::string stream;
    for (int i = 0; i < 20 * CSocketComm::kReadSize; ++i)
        stream.push_back(char('!' + i % 89));
    struct Side {
        // Only borrowed pointers and a descriptor: the component and its probe belong to the
        // schematic, and the peer is closed at the end of the round.
        const char* name;
        CInst* c;
        CPushProbe* out; // the received text
        int peer;        // the test's end of the connection
    };
    // Each side with its connection made and drained.
    const std::function<Side()> sides[] = {
        [&] {
            const WORD port = FreeTcpPort();
            ServerRig r = MakeServer(port);
            Trigger(r.s, 2);
            const int peer = RawConnect(port);
            EXPECT_TRUE(DrainUntil([&] { return OpenAdapters(r.s) == 2; }));
            return Side{"server", r.s, r.out, peer};
        },
        [&] {
            WORD port = 0;
            const int listener = RawListen(port);
            ClientRig r = MakeClient();
            r.port->m_int = port;
            Trigger(r.c, 3);
            const bool connected = DrainUntil([&] { return r.c->m_bConnected != 0; });
            EXPECT_TRUE(connected);
            // Accepting without a connection could block for ever, so a failed connect gives -1
            // and is caught by the check in the loop.
            const int peer = connected ? accept(listener, nullptr, nullptr) : -1;
            close(listener);
            return Side{"client", r.c, r.in, peer};
        },
    };
    for (const auto& make : sides) {
        const Side side = make();
        SCOPED_TRACE(side.name);
        ASSERT_GE(side.peer, 0);
        testenv::DrainSyncEvents();
        std::string got;
        // Gathers every piece as it is pushed, since the output itself holds only the latest one.
        side.out->m_onPush = [&](int id, int) { got += side.out->String(id).str(); };

        // The queue is filled before the data is sent, so the reader meets a full queue with its
        // first piece.
        gui.FillQueue();
        ASSERT_EQ(send(side.peer, stream.data(), stream.size(), 0), ssize_t(stream.size()));
        gui.Stall();
        EXPECT_TRUE(DrainUntil([&] { return got.size() >= stream.size(); }));
        EXPECT_EQ(got.size(), stream.size());
        // Compared with EXPECT_TRUE so that a failure names the first differing byte instead of
        // printing both streams.
        EXPECT_TRUE(got == stream)
            << "the text differs from byte "
            << std::distance(got.begin(),
                             std::mismatch(got.begin(), got.end(), stream.begin(), stream.end()).first);

        gui.FillQueue();
        ASSERT_EQ(send(side.peer, stream.data(), stream.size(), 0), ssize_t(stream.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reader waits for room
        // The queue stays full throughout, so the deletion cannot depend on the reader getting its
        // event posted.
        EXPECT_TRUE(gui.ReturnsWhileFull([&] { Root()->GetContents()->DeleteInst(side.c); }))
            << "the deletion waited for the reader";
        testenv::DrainSyncEvents();
        close(side.peer);
    }
}

// Two servers that never stop sending to two Network Clients, faster than the schematic (a
// millisecond for each piece received) takes it in: the window still gets its turn for an event,
// the deletion of one client and the exit, each within a moment, and the other client receives
// every byte, in order.
TEST_F(NetworkClientTest, TheWindowGetsItsTurnsWhileServersNeverStopSending) {
    // The application keeps a reference to argc, so it has to be a variable that lives as long as
    // the application does.
    int argc = 1;
    char name[] = "io_socket_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // only its thread posts past the queue's limit
    // Holds the test's end of one connection, the text received so far and the thread that sends.
    struct Flow {
        ClientRig r;
        int peer = -1;
        std::string got;
        std::unique_ptr<testenv::SteadySender> sender;
    };
    Flow flows[2];
    for (Flow& f : flows) {
        WORD port = 0;
        const int listener = RawListen(port);
        ASSERT_GE(listener, 0);
        f.r = MakeClient();
        f.r.port->m_int = port;
        Trigger(f.r.c, 3);
        ASSERT_TRUE(DrainUntil([&] { return f.r.c->m_bConnected != 0; }));
        f.peer = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(f.peer, 0);
        // A tenth of a second at most for a blocked send, so the sending thread keeps coming back
        // to where it can be stopped.
        const timeval wait{0, 100000};
        setsockopt(f.peer, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        // The millisecond spent here makes the receiving side slower than the sender, so events
        // pile up.
        f.r.in->m_onPush = [&f](int id, int) {
            testenv::SpendTime(std::chrono::milliseconds(1));
            f.got += f.r.in->String(id).str();
        };
    }
    testenv::DrainSyncEvents();
    for (Flow& f : flows) {
        const int peer = f.peer;
        // 256 bytes every half millisecond: about two pieces for each one the schematic takes.
        f.sender = std::make_unique<testenv::SteadySender>(
            [peer](const char* data, std::size_t size) { return send(peer, data, size, MSG_NOSIGNAL); }, 256,
            std::chrono::microseconds(500));
    }
    // Recorded at the exit turn itself, because after the stop below the sender would no longer be
    // sending.
    bool flowingAtExit = false;
    // The plain event comes first, then the deletion, and last the exit, so the exit is reached
    // with one client gone and the other still receiving.
    std::vector<testenv::GuiTurn> turns = {
        {"an event", [] {}},
        {"the deletion of a client", [&] { Root()->GetContents()->DeleteInst(flows[0].r.c); }},
        {"the exit", [&] { flowingAtExit = flows[1].sender->Sending(); }},
    };
    testenv::AskGuiTurns(turns, std::chrono::milliseconds(300));
    // Both senders stop before their texts are read, so Sent no longer grows during the
    // comparison.
    for (Flow& f : flows)
        f.sender->Stop();
    const std::string sent = flows[1].sender->Sent();
    // What is still in the buffers has to be worked off at the slow pace of the probe, hence the
    // much longer limit.
    EXPECT_TRUE(DrainUntil([&] { return flows[1].got.size() >= sent.size(); }, 60000));

    for (const testenv::GuiTurn& turn : turns)
        EXPECT_LT(turn.waitedMs, 2000.0) << turn.what;
    EXPECT_TRUE(flowingAtExit) << "the exit waited for the server to stop";
    EXPECT_TRUE(testenv::ReceivedInOrder(flows[1].got, sent, true));
    EXPECT_FALSE(flows[0].got.empty());
    // Whatever was under way when the client was deleted is lost, so the text must be in order but
    // need not be complete.
    EXPECT_TRUE(testenv::ReceivedInOrder(flows[0].got, flows[0].sender->Sent(), false))
        << "the deleted client";
    // Closed only after the senders have stopped using the descriptors.
    for (Flow& f : flows)
        close(f.peer);
}

// Each entry is 22 characters of heading, 200 of text, a quote and two line ends, 227 in all. The
// 6000 entries come to 1,362,000 bytes, more than a mebibyte, so old ones have to go.
TEST_F(NetworkClientTest, TheLogKeepsItsNewestMebibyteInWholeLines) {
    ClientRig r = MakeClient();
    Trigger(r.c, 8);
    const CString text(std::string(200, 'q'));
    for (int i = 0; i < 6000; ++i) {
        // Handed to the component directly, without a connection or the queue.
        SyncEventString event(text, kSocketEventText);
        r.c->OnSyncEvent(&event);
    }
    const std::string log = LogOf(r.c->m_log);
    EXPECT_LE(log.size(), ActivityLog::kDefaultLimit);
    // The lower bound makes sure that trimming does not throw away much more than it must.
    EXPECT_GT(log.size(), ActivityLog::kDefaultLimit / 2);
    // Each entry ends in two line ends: the oldest kept line is a whole entry or the empty one.
    EXPECT_TRUE(log.rfind("Received 200 bytes : \"", 0) == 0 || log.rfind("\r\nReceived 200 bytes", 0) == 0)
        << log.substr(0, 40);
    // The newest entry has to be there down to its last line end.
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
}

} // namespace
