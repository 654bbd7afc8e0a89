// The socket kit, its adapter and the TCP or UDP Network Client and Network Server, on
// 127.0.0.1 against plain sockets of the test and against each other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "io/hardware/network_socket_client.h"
#include "io/hardware/network_socket_server.h"
#include "io/hardware/socket_components.h"
#include "platform/base/options_store.h"
#include "socket_test_kit.h"

namespace {

using namespace valuetest;
using namespace sockettest;
constexpr int kServerType = 581, kClientType = 582;

// ---- Hex texts ---------------------------------------------------------------------------------

TEST(SocketHexText, BytesAndPairs) {
    const BYTE bytes[] = {10, 255, 0, 0x7F};
    EXPECT_EQ(std::string(SocketBytesToHex(bytes, 2).GetString()), "0AFF");
    EXPECT_EQ(std::string(SocketBytesToHex(bytes, 4).GetString()), "0AFF007F");

    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0AFF", std::string("\x0a\xff", 2)},
        {"0aff1", std::string("\x0a\xff", 2)},     // an odd last digit is ignored
        {"G1", std::string(1, '\0')},              // no leading hex digit: 0
        {"1G", std::string(1, '\x01')},            // the leading digit alone
        {" 1", std::string(1, '\0')},              // no skipping of blanks
        {"", std::string()},
        {"0102030405", std::string("\x01\x02\x03\x04\x05", 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SocketHexToBytes(c.text), c.bytes) << c.text;
}

// ---- The kit and the adapter ------------------------------------------------------------------

class SocketKitTest : public testing::Test {
protected:
    void SetUp() override { m_bind.Use("127.0.0.1"); }
    BindAddressFile m_bind;
};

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

TEST_F(SocketKitTest, AddressRecordsFromTexts) {
    sockaddr_in a{};
    ASSERT_TRUE(CSocketComm::FillAddress(a, "127.0.0.1", "8080", SOCK_STREAM));
    EXPECT_EQ(sizeof a, 16u);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.sin_port), 8080);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(CSocketComm::FillAddress(a, "255.255.255.255", "1", SOCK_DGRAM));
    EXPECT_EQ(a.sin_addr.s_addr, INADDR_BROADCAST);
    ASSERT_TRUE(CSocketComm::FillAddress(a, "", "0", SOCK_DGRAM)); // the local host
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(CSocketComm::FillAddress(a, "localhost", "7", SOCK_STREAM));
    EXPECT_FALSE(CSocketComm::FillAddress(a, "127.0.0.1", "70000", SOCK_STREAM));
    EXPECT_FALSE(CSocketComm::FillAddress(a, "127.0.0.1", "no-such-service-here", SOCK_STREAM));
    sockaddr_in empty{};
    EXPECT_TRUE(CSocketComm::IsEmptyAddress(empty));
}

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
    void OnSyncEvent(SyncEvent* event) override {
        if (CString* s = event->GetString())
            events.push_back(std::to_string(event->m_index) + ":" + std::string(s->str()));
        else if (auto* r = dynamic_cast<SyncEventSocketRecord*>(event))
            events.push_back("4:" + std::to_string(r->m_code));
        else if (BYTE* b = event->GetBool())
            events.push_back("0:" + std::to_string(*b));
    }
    std::vector<std::string> events;
};

class SocketAdapterTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        m_bind.Use("127.0.0.1");
        g_syncEventQueue.Drain();
        owner = AddDirect<RecordingOwner>({}, {});
    }
    void TearDown() override {
        g_syncEventQueue.Drain();
        ValueTest::TearDown();
    }
    BindAddressFile m_bind;
    RecordingOwner* owner = nullptr;
};

// Gives the protected handlers to the test.
class TestAdapter : public CSyncInstSocket {
public:
    using CSyncInstSocket::HandleData;
    using CSyncInstSocket::HandleEvent;
};

TEST_F(SocketAdapterTest, DataTextsAndLinesByMode) {
    const BYTE data[] = {'h', 0, 'i'};
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(5000);
    from.sin_addr.s_addr = inet_addr("10.0.0.7");
    BYTE addressed[16 + 2];
    std::memcpy(addressed, &from, 16);
    addressed[16] = 10;
    addressed[17] = 255;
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
        g_syncEventQueue.Drain();
        EXPECT_EQ(owner->events, c.events) << c.server << c.addressing << c.hex;
    }
}

TEST_F(SocketAdapterTest, EventTextsAndRecords) {
    const struct {
        int code;
        bool server;
        const char* text;
    } cases[] = {
        {0, true, "Client connection established"},   {1, true, "Failed to connect"},
        {2, true, "Client connection terminated"},    {2, false, "Connection with server terminated"},
        {3, true, "Message too small"},               {9, false, ""},
    };
    for (const auto& c : cases) {
        TestAdapter a;
        a.SetOwner(owner);
        a.SetServer(c.server);
        owner->events.clear();
        a.HandleEvent(c.code);
        g_syncEventQueue.Drain();
        EXPECT_EQ(owner->events, (std::vector<std::string>{std::string("3:") + c.text, "4:" + std::to_string(c.code)}));
    }
}

TEST_F(SocketAdapterTest, WithoutOwnerNothingIsPosted) {
    TestAdapter a;
    const BYTE data[] = {'x'};
    a.HandleData(data, 1);
    a.HandleEvent(2);
    EXPECT_EQ(g_syncEventQueue.GetCount(), 0u);
}

TEST_F(SocketAdapterTest, StopLeavesNoThreadOrDescriptor) {
    const int fdsBefore = CountEntries("/proc/self/fd");
    const int threadsBefore = CountEntries("/proc/self/task");
    {
        // A listener waiting for a client, a connected pair and a UDP reader, all blocked.
        TestAdapter listener, server, client, udp;
        for (TestAdapter* a : {&listener, &server, &client, &udp})
            a->SetOwner(owner);
        listener.SetServer(true);
        server.SetServer(true);
        const WORD port = FreeTcpPort();
        const CString portText = CString::Formatted("%d", port);
        ASSERT_TRUE(server.CreateSocket(portText, AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(server.StartReader());
        ASSERT_TRUE(client.ConnectInBackground("127.0.0.1", portText, AF_INET, SOCK_STREAM));
        ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 4; })); // trying, connected, accepted
        ASSERT_TRUE(client.StartReader());
        ASSERT_TRUE(listener.CreateSocket(CString::Formatted("%d", FreeTcpPort()), AF_INET, SOCK_STREAM, 0));
        ASSERT_TRUE(listener.StartReader());
        udp.SetAddressing(true);
        ASSERT_TRUE(udp.CreateSocket("0", AF_INET, SOCK_DGRAM, CSocketComm::kBroadcast));
        ASSERT_TRUE(udp.StartReader());
        EXPECT_GE(CountEntries("/proc/self/task"), threadsBefore + 4);
        listener.Stop();
        udp.Stop();
        client.Stop();
        for (TestAdapter* a : {&listener, &udp, &client})
            EXPECT_FALSE(a->IsOpen());
        // The server's reader sees its client go; it is left for the destructor.
    }
    g_syncEventQueue.Drain();
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
}

TEST_F(SocketAdapterTest, ConnectToNobodyReportsAndAStopEndsAPendingConnect) {
    TestAdapter a;
    a.SetOwner(owner);
    const WORD port = FreeTcpPort();
    ASSERT_TRUE(a.ConnectInBackground("127.0.0.1", CString::Formatted("%d", port), AF_INET, SOCK_STREAM));
    ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 2; }));
    EXPECT_EQ(owner->events,
              (std::vector<std::string>{"5:Trying to connect...", "3:Could not connect to server"}));
    EXPECT_FALSE(a.IsOpen());

    // A connect that waits (an address nobody answers) ends when stopped.
    const int threadsBefore = CountEntries("/proc/self/task");
    if (a.ConnectInBackground("10.255.255.1", "9", AF_INET, SOCK_STREAM)) {
        a.Stop();
        EXPECT_EQ(CountEntries("/proc/self/task"), threadsBefore);
        EXPECT_FALSE(a.IsOpen());
    }
}

TEST_F(SocketAdapterTest, RelayPeersAreCappedAndTheRelayGoesOn) {
    TestAdapter relay;
    relay.SetOwner(owner);
    relay.SetServer(true);
    relay.SetAddressing(true);
    ASSERT_TRUE(relay.CreateSocket("0", AF_INET, SOCK_DGRAM, CSocketComm::kBroadcast));
    sockaddr_in at{};
    ASSERT_TRUE(relay.GetSockName(at));
    ASSERT_TRUE(relay.StartReader());

    const int kSenders = int(CSocketComm::kMaxPeers) + 6;
    std::vector<int> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(UdpSocket());
        ASSERT_GE(senders.back(), 0);
        const std::string text = "m" + std::to_string(i);
        ASSERT_TRUE(SendDatagram(senders.back(), at, text));
        // Each sender hears its own datagram back (after the relays of the ones before).
        std::string got;
        for (int k = 0; k <= kSenders && got != text; ++k)
            got = ReceiveDatagram(senders.back());
        EXPECT_EQ(got, text);
    }
    for (int s : senders)
        while (!ReceiveDatagram(s, 20).empty()) {
        }
    const std::vector<sockaddr_in> peers = relay.GetPeers();
    EXPECT_EQ(peers.size(), CSocketComm::kMaxPeers);
    // The first senders, silent longest, were dropped: the last one is still heard.
    ASSERT_TRUE(SendDatagram(senders.back(), at, "last"));
    EXPECT_EQ(ReceiveDatagram(senders.back()), "last");
    EXPECT_EQ(ReceiveDatagram(senders[kSenders - 2]), "last");
    for (int i = 0; i < kSenders - int(CSocketComm::kMaxPeers); ++i)
        EXPECT_EQ(ReceiveDatagram(senders[i], 50), "") << i;
    relay.Stop();
    EXPECT_TRUE(relay.GetPeers().empty());
    for (int s : senders)
        close(s);
}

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
    EXPECT_EQ(ReceiveDatagram(s), data);
    ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 2; }));
    const std::string expected = "5:127.0.0.1 (" + std::to_string(ntohs(mine.sin_port)) + "): " + data;
    EXPECT_EQ(owner->events[0], expected);
    // An empty datagram: "Message too small" and no data.
    owner->events.clear();
    ASSERT_TRUE(SendDatagram(s, at, ""));
    ASSERT_TRUE(DrainUntil([&] { return owner->events.size() >= 2; }));
    EXPECT_EQ(owner->events, (std::vector<std::string>{"3:Message too small", "4:3"}));
    close(s);
}

} // namespace
