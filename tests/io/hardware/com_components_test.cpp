// The COM components on a pty: opening, closing and their log lines, receiving and sending byte
// for byte, removal and deletion releasing the port, and the reader's bounds.
#include <dirent.h>
#include <limits.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/hardware/com_port_string.h"
#include "io/hardware/com_receive.h"
#include "io/hardware/com_send.h"
#include "io/hardware/serial_test_kit.h"
#include "model/inst_custom.h"
#include "platform/base/propagation.h"
#include "support/gui_turns.h"
#include "support/stalled_gui_thread.h"
#include "support/sync_drain.h"

namespace serialtest {
namespace {

using valuetest::CPushProbe;
using valuetest::CValueSource;

constexpr int kComPort = 586, kComSend = 651, kComRcv = 652, kComSendStr = 655, kComRcvStr = 656;

// Descriptors of this process open on a path.
int OpenDescriptorsOn(const std::string& path) {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir)) {
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && path == std::string(target, size_t(len)))
            ++n;
    }
    closedir(dir);
    return n;
}

// ---- Opening, closing and the log ---------------------------------------------------------------

TEST_F(SerialTest, OpenCloseLogLinesAndOpenOutput) {
    Com com = AddCom(kComSend, 9);
    auto* c = static_cast<CInstComPort*>(com.c);
    CPushProbe* open = AddProbe({ctBoolean});
    Link(c, 0, open, 0);
    open->m_pushes.clear();

    Trigger(c, 5);
    EXPECT_TRUE(open->Boolean(NextId()));
    Trigger(c, 5); // ignored while open
    Trigger(c, 6);
    Trigger(c, 6);
    EXPECT_EQ(c->m_log, "COM7:Open\r\nCOM7:Closed\r\nNo COM port open\r\n");
    EXPECT_EQ(open->m_pushes.size(), 2u) << "open, then closed";
    EXPECT_FALSE(open->Boolean(NextId()));

    // Logging off: nothing reaches the log, and switching it on brings nothing back.
    Trigger(c, 10); // Clear
    com.log->m_bool = false;
    Trigger(c, 9);
    Trigger(c, 5);
    Trigger(c, 6);
    com.log->m_bool = true;
    Trigger(c, 9);
    EXPECT_EQ(c->m_log, "");
}

TEST_F(SerialTest, SettingsComeFromTheInputsAndBadOnesAreRefused) {
    struct Case {
        int stop, parity, size; // -1: unlinked
        const char* log;
        bool open;
    } cases[] = {
        {-1, -1, -1, "COM7:Open\r\n", true},
        {1, 0, 8, "COM7:1.5 stop bits not available, using 2\r\nCOM7:Open\r\n", true},
        {256, 256, 264, "COM7:Open\r\n", true}, // low 8 bits: 0, 0 and 8
        {0, 5, 8, "Failed to set configuration for port\r\n", false},
        {0, 0, 9, "Failed to set configuration for port\r\n", false},
        {3, 0, 8, "Failed to set configuration for port\r\n", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log);
        Com com = AddCom(kComSend, 9);
        auto* c = static_cast<CInstComPort*>(com.c);
        const int values[] = {k.stop, k.parity, k.size};
        for (int i = 0; i < 3; ++i)
            if (values[i] >= 0)
                Feed(c, 2 + i, ctInt)->m_int = values[i];
        Trigger(c, 5);
        EXPECT_EQ(c->m_log, k.log);
        EXPECT_EQ(c->m_bOpen != 0, k.open);
        Root()->GetContents()->RemoveInst(c);
        delete c;
    }
    // An unlinked Baud opens at 9600, a linked one at its rate.
    for (int baud : {-1, 57600}) {
        Com com = AddCom(kComSend, 9);
        if (baud > 0)
            Feed(com.c, 1, ctInt)->m_int = baud;
        Trigger(com.c, 5);
        serial::CSerialPort probe; // the same tty, seen through a second descriptor
        ASSERT_TRUE(probe.Open(m_pty.SlavePath()));
        EXPECT_EQ(probe.GetBaud(), unsigned(baud > 0 ? baud : 9600));
    }
}

TEST_F(SerialTest, UnopenablePortsLogFailed) {
    MapComPort(8, "/dev/null"); // no serial device
    for (int n : {0, -2, 8}) {
        Com com = AddCom(kComRcv, 7, n);
        Trigger(com.c, 5);
        Trigger(com.c, 6);
        auto* c = static_cast<CInstComPortRcv*>(com.c);
        ASSERT_TRUE(DrainUntil([&] { return c->m_log.Find("No COM") >= 0; }));
        EXPECT_EQ(c->m_log, CString::Formatted("COM%d:Failed\r\nNo COM port open\r\n", n));
        EXPECT_FALSE(c->IsPortHeld());
    }
    MapComPort(8, "");
}

TEST_F(SerialTest, FailedConfigurationKeepsTheHandleUntilCloseOrTheNextOpen) {
    const int before = OpenDescriptorsOn(m_pty.SlavePath());
    serial::SetConfigureFailureSeam([](const std::string&) { return true; });
    Com com = AddCom(kComPort, 11);
    auto* c = static_cast<CInstComPortString*>(com.c);
    Trigger(c, 5);
    EXPECT_FALSE(c->m_bOpen);
    EXPECT_TRUE(c->IsPortHeld());
    EXPECT_FALSE(c->IsReaderRunning());
    Trigger(c, 5); // again: the held handle is released first, not lost
    EXPECT_EQ(OpenDescriptorsOn(m_pty.SlavePath()), before + 1);
    Trigger(c, 6);
    EXPECT_EQ(OpenDescriptorsOn(m_pty.SlavePath()), before);
    EXPECT_EQ(c->m_log, "Failed to set configuration for port\r\nFailed to set configuration for port\r\n"
                        "COM0:Closed\r\n");

    // Once the device takes the settings, Open works and Close names that port.
    serial::SetConfigureFailureSeam(nullptr);
    Trigger(c, 12);
    Trigger(c, 5);
    EXPECT_TRUE(c->m_bOpen);
    Trigger(c, 6);
    EXPECT_EQ(c->m_log, "COM7:Open\r\nCOM7:Closed\r\n");
}

// ---- Receiving ----------------------------------------------------------------------------------

TEST_F(SerialTest, ComReceiveDeliversEveryByte) {
    Com com = AddCom(kComRcv, 7);
    auto* c = static_cast<CInstComPortRcv*>(com.c);
    CPushProbe* data = ProbeOn(c, 1, ctInt);
    CPushProbe* got = ProbeOn(c, 2, ctTrigger);
    std::vector<int> values;
    data->m_onPush = [&](int id, int) { values.push_back(data->Int(id)); };
    Trigger(c, 5);
    m_pty.Write(std::string("\x00\x41\xc8\xff", 4));
    ASSERT_TRUE(DrainUntil([&] { return values.size() == 4; }));
    EXPECT_EQ(values, (std::vector<int>{0, 65, 200, 255}));
    EXPECT_EQ(got->m_pushes.size(), 4u);
    for (int out : {0, 2, 3})
        EXPECT_EQ(c->R2L_GetInt(NextId(), out), -1);
    Trigger(c, 6);
    DrainFor(20);
    EXPECT_EQ(c->m_log, "COM7:Open\r\nCOM7:Closed\r\n") << "receivers log through the event queue";
}

TEST_F(SerialTest, ComReceiveStringSplitsAtTheTerminatorOnItsLow8Bits) {
    struct Case {
        int terminator; // INT_MIN: unlinked (0)
        std::string bytes;
        std::vector<std::string> texts;
    } cases[] = {
        {13, std::string("AB\rC\r"), {"AB", "C"}}, {INT_MIN, std::string("AB\0C\0", 5), {"AB", "C"}},
        {13, std::string("\r\r"), {"", ""}},       {200, std::string("x\xc8y\xc8"), {"x", "y"}},
        {-56, std::string("x\xc8"), {"x"}}, // the same low 8 bits as 200
        {456, std::string("x\xc8"), {"x"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.terminator);
        Com com = AddCom(kComRcvStr, 8);
        auto* c = static_cast<CInstComPortRcvString*>(com.c);
        if (k.terminator != INT_MIN)
            Feed(c, 7, ctString)->m_text = CString::Formatted("%d", k.terminator);
        CPushProbe* text = ProbeOn(c, 1, ctString);
        std::vector<std::string> texts;
        text->m_onPush = [&](int id, int) { texts.push_back(text->String(id).str()); };
        Trigger(c, 5);
        m_pty.Write(k.bytes);
        ASSERT_TRUE(DrainUntil([&] { return texts.size() == k.texts.size(); }));
        DrainFor(20);
        EXPECT_EQ(texts, k.texts);
        Trigger(c, 6);
        Root()->GetContents()->RemoveInst(c);
        delete c;
    }
}

TEST_F(SerialTest, ATerminatorLinkedWhileOpenReachesTheReader) {
    Com com = AddCom(kComRcvStr, 8);
    auto* c = static_cast<CInstComPortRcvString*>(com.c);
    CPushProbe* text = ProbeOn(c, 1, ctString);
    Trigger(c, 5);
    CValueSource* terminator = Feed(c, 7, ctString);
    terminator->m_text = CString::Formatted("%d", ';');
    terminator->Send(NextId()); // a new value: the copy follows the link already
    m_pty.Write("ab;");
    ASSERT_TRUE(DrainUntil([&] { return !text->m_pushes.empty(); }));
    EXPECT_EQ(c->m_received, "ab");
}

TEST_F(SerialTest, AnUnendedTextIsDeliveredAt64KiB) {
    Com com = AddCom(kComRcvStr, 8);
    auto* c = static_cast<CInstComPortRcvString*>(com.c);
    Feed(c, 7, ctString)->m_text = "13";
    Trigger(c, 5);
    m_pty.Write(std::string(CInstComPortBase::kMaxPartial + 3, 'z'));
    ASSERT_TRUE(DrainUntil([&] { return c->m_partial.GetLength() == 3; }));
    EXPECT_EQ(c->m_received.str(), std::string(CInstComPortBase::kMaxPartial, 'z'));
}

TEST_F(SerialTest, AFailingReadIsLoggedAndRetriedAfterAPause) {
    Com com = AddCom(kComRcv, 7);
    auto* c = static_cast<CInstComPortRcv*>(com.c);
    Trigger(c, 5);
    DrainFor(20);  // the open line
    Trigger(c, 8); // Clear
    m_pty.CloseMaster();
    ASSERT_TRUE(DrainUntil([&] { return !c->m_log.IsEmpty(); }));
    DrainFor(300);
    const std::string line = "File to read from COM port\r\n";
    const std::string& log = c->m_log.str();
    int lines = 0;
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size())
        ++lines;
    EXPECT_EQ(size_t(lines) * line.size(), log.size()) << "only that line";
    EXPECT_LE(lines, 10) << "a pause between tries, not a flood";
}

// ---- Sending ------------------------------------------------------------------------------------

TEST_F(SerialTest, ComSendWritesTheLow8BitsAndFiresPerSuccess) {
    Com com = AddCom(kComSend, 9);
    auto* c = static_cast<CInstComPort*>(com.c);
    CValueSource* data = Feed(c, 7, ctInt);
    data->m_int = 321;
    CPushProbe* sent = ProbeOn(c, 1, ctTrigger);

    Trigger(c, 8); // before Open
    EXPECT_EQ(c->m_log, "Sending data failed\r\n");
    EXPECT_TRUE(sent->m_pushes.empty());

    Trigger(c, 5);
    Trigger(c, 8);
    data->m_int = -1;
    Trigger(c, 8);
    EXPECT_EQ(m_pty.Read(2), "A\xff");
    EXPECT_EQ(sent->m_pushes.size(), 2u);
}

// A device that takes nothing more fails the write after its time-out instead of holding the
// GUI thread.
TEST_F(SerialTest, ASendTheDeviceDoesNotTakeFailsAfterItsTimeOut) {
    for (int type : {kComSend, kComSendStr}) {
        SCOPED_TRACE(type);
        Com com = AddCom(type, type == kComSend ? 9 : 10);
        auto* c = static_cast<CInstComPort*>(com.c);
        CPushProbe* sent = ProbeOn(c, 1, ctTrigger);
        Trigger(c, 5);
        Trigger(c, c->GetControlInputIndex() + 2); // Clear
        m_pty.FillTowardsMaster();
        Trigger(c, c->GetControlInputIndex());
        EXPECT_EQ(c->m_log, "Sending data failed\r\n");
        EXPECT_TRUE(sent->m_pushes.empty());
        Trigger(c, 6);
        m_pty.Read(SIZE_MAX, 50); // empties the pty again
    }
}

TEST_F(SerialTest, ComSendStringSendsUpToTheTerminatorOrTheZeroByte) {
    struct Case {
        std::string text;
        int terminator; // INT_MIN: unlinked
        std::string written;
    } cases[] = {
        {"AB\rC", 13, "AB\r"},
        {"AB\rC", INT_MIN, std::string("AB\rC\0", 5)},
        {"", INT_MIN, std::string("\0", 1)},
        {"x\xc8y", -56, "x\xc8"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Com com = AddCom(kComSendStr, 10);
        auto* c = static_cast<CInstComPortSndString*>(com.c);
        Feed(c, 7, ctString)->m_text = k.text.c_str();
        if (k.terminator != INT_MIN)
            Feed(c, 8, ctString)->m_text = CString::Formatted("%d", k.terminator);
        Trigger(c, 5);
        Trigger(c, 9);
        EXPECT_EQ(m_pty.Read(k.written.size(), 200), k.written);
        Trigger(c, 6);
        Root()->GetContents()->RemoveInst(c);
        delete c;
    }
}

// ---- COM Port -----------------------------------------------------------------------------------

class ComPortTest : public SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
        Com com = AddCom(kComPort, CInstComPortString::kInLog);
        m_c = static_cast<CInstComPortString*>(com.c);
        m_data = Feed(m_c, CInstComPortString::kInData, ctString);
        m_hex = Feed(m_c, CInstComPortString::kInHex, ctBoolean);
        m_in = ProbeOn(m_c, CInstComPortString::kOutIn, ctString);
        m_in->m_onPush = [this](int id, int) { m_items.push_back(m_in->String(id).str()); };
        m_out = ProbeOn(m_c, CInstComPortString::kOutOut, ctTrigger);
    }
    void SetHex(bool on) {
        m_hex->m_bool = on;
        m_hex->Send(NextId());
    }
    void Open() {
        Trigger(m_c, 5);
        Trigger(m_c, CInstComPortString::kInClear);
    }
    void SendText(const char* text) {
        m_data->m_text = text;
        Trigger(m_c, CInstComPortString::kInSend);
    }

    CInstComPortString* m_c = nullptr;
    CValueSource* m_data = nullptr;
    CValueSource* m_hex = nullptr;
    CPushProbe* m_in = nullptr;
    CPushProbe* m_out = nullptr;
    std::vector<std::string> m_items;
};

TEST_F(ComPortTest, HexByteInAndHexTextOut) {
    SetHex(true);
    Open();
    m_pty.Write("\n");
    ASSERT_TRUE(DrainUntil([&] { return m_items.size() == 1; }));
    EXPECT_EQ(m_items[0], "0A");
    EXPECT_EQ(m_out->m_pushes.size(), 1u);
    EXPECT_EQ(m_c->m_log, "Received 1 byte of hex : \"0A\"\r\n");

    Trigger(m_c, CInstComPortString::kInClear);
    SendText("0A1");
    EXPECT_EQ(m_pty.Read(1), "\n");
    ASSERT_TRUE(DrainUntil([&] { return m_out->m_pushes.size() == 2; }));
    EXPECT_EQ(m_c->m_log, "Sent 1 bytes of hex : \"0A1\"\r\n");
}

TEST_F(ComPortTest, TerminatedItemsCompareUnsigned) {
    CValueSource* terminator = Feed(m_c, CInstComPortString::kInTerminator, ctInt);
    terminator->m_int = 13;
    Open();
    m_pty.Write("HI\r");
    ASSERT_TRUE(DrainUntil([&] { return m_items.size() == 1; }));
    EXPECT_EQ(m_items[0], "HI");
    EXPECT_EQ(m_out->m_pushes.size(), 1u);
    EXPECT_EQ(m_c->m_log, "Received 2 bytes : \"HI\"\r\n");

    terminator->m_int = 200;
    terminator->Send(NextId());
    m_pty.Write("ok\xc8");
    ASSERT_TRUE(DrainUntil([&] { return m_items.size() == 2; }));
    EXPECT_EQ(m_items[1], "ok");

    // The terminator is compared unsigned: -56 is no byte.
    terminator->m_int = -56;
    terminator->Send(NextId());
    m_pty.Write("a\xc8;");
    DrainFor(100);
    EXPECT_EQ(m_items.size(), 2u);
    EXPECT_EQ(m_c->m_partial, "a\xc8;");
}

TEST_F(ComPortTest, TextSendStopsAfterTheTerminatorAndLogsTheCountBeforeIt) {
    Feed(m_c, CInstComPortString::kInTerminator, ctInt)->m_int = 13;
    Open();
    SendText("AB\rCD");
    EXPECT_EQ(m_pty.Read(3), "AB\r");
    ASSERT_TRUE(DrainUntil([&] { return m_out->m_pushes.size() == 1; }));
    EXPECT_EQ(m_c->m_log, "Sent 2 bytes : \"AB\r\"\r\n");
}

TEST_F(ComPortTest, QueuedTextsGoOutOldestFirstAfterOpen) {
    for (const char* text : {"one", "two", "three"})
        m_c->QueueSend(text);
    Open();
    EXPECT_EQ(m_pty.Read(14), std::string("one\0two\0three\0", 14));
    ASSERT_TRUE(DrainUntil([&] { return m_out->m_pushes.size() == 3; }));
    EXPECT_EQ(m_c->m_log, "Sent 3 bytes : \"one\"\r\nSent 3 bytes : \"two\"\r\nSent 5 bytes : \"three\"\r\n");
}

TEST_F(ComPortTest, SendWhileClosedLogsAndQueuesNothing) {
    SendText("x");
    EXPECT_EQ(m_c->m_log, "Cannot send data as port is not open\r\n");
    EXPECT_TRUE(m_c->m_sendQueue.empty());
}

TEST(ComHexToBytes, PairsWithAndWithoutHexDigits) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"0A1", "\n"},
        {"ff00Ab", std::string("\xff\x00\xab", 3)},
        {"G1", std::string("\0", 1)}, // no leading hex digit: 0
        {" 1", std::string("\0", 1)},
        {"-1", std::string("\0", 1)},
        {"1G", "\x01"}, // the first digit alone
        {"", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ComHexToBytes(k.text), k.bytes) << k.text;
}

TEST_F(ComPortTest, TheLogKeepsItsNewestLinesWithinAMebibyte) {
    Open();
    const std::string body(999, 'L');
    for (int i = 0; i < 1100; ++i)
        m_c->PostLog(CString::Formatted("%04d", i) + body.c_str() + "\r\n");
    const std::string& log = m_c->m_log.str();
    EXPECT_LE(log.size(), size_t(CInstComPortBase::kMaxLog));
    EXPECT_GT(log.size(), size_t(CInstComPortBase::kMaxLog) / 8 * 7 - 1005);
    EXPECT_EQ(log.size() % 1005, 0u) << "whole lines";
    EXPECT_EQ(log.substr(log.size() - 1005, 4), "1099");
}

// ---- Removal and deletion -----------------------------------------------------------------------

TEST_F(SerialTest, RemovingAReceiverOrItsModuleClosesItsPortASenderKeepsIt) {
    Com rcv = AddCom(kComRcv, 7);
    Trigger(rcv.c, 5);
    Com snd = AddCom(kComSend, 9);
    Trigger(snd.c, 5);
    rcv.c->Disconnect();
    snd.c->Disconnect();
    EXPECT_FALSE(static_cast<CInstComPortBase*>(rcv.c)->IsPortHeld());
    EXPECT_FALSE(static_cast<CInstComPortBase*>(rcv.c)->IsReaderRunning());
    EXPECT_TRUE(static_cast<CInstComPortBase*>(snd.c)->IsPortHeld());
    rcv.c->Reconnect();
    EXPECT_FALSE(static_cast<CInstComPortBase*>(rcv.c)->IsPortHeld()) << "not reopened";

    // A COM Port inside a module, and the module taken out.
    auto* module = new CInstCustom(m_synth.get(), Root(), nullptr, 0, 0);
    Root()->GetContents()->AddInst(module);
    CInst* inner = module->CreateInstance(m_synth.get(), module, WORD(kComPort), 0, 0);
    ASSERT_NE(inner, nullptr);
    module->GetContents()->AddInst(inner);
    static_cast<CInstComPortBase*>(inner)->OpenPort(kPort);
    ASSERT_TRUE(static_cast<CInstComPortBase*>(inner)->m_bOpen);
    module->Disconnect();
    EXPECT_FALSE(static_cast<CInstComPortBase*>(inner)->IsPortHeld());
    module->Reconnect();
}

TEST_F(SerialTest, DeletingWhileTheReaderWaitsReleasesThePortForTheNextComponent) {
    const int before = OpenDescriptorsOn(m_pty.SlavePath());
    for (int type : {kComRcv, kComRcvStr, kComPort, kComSend}) {
        SCOPED_TRACE(type);
        Com com = AddCom(type, type == kComRcv ? 7 : type == kComRcvStr ? 8 : type == kComPort ? 11 : 9);
        Trigger(com.c, 5);
        m_pty.Write("q"); // posted, perhaps not yet handled: dropped with the component
        Root()->GetContents()->RemoveInst(com.c);
        delete com.c;
        EXPECT_EQ(OpenDescriptorsOn(m_pty.SlavePath()), before);
        testenv::DrainSyncEvents();
    }
    Com next = AddCom(kComRcv, 7);
    auto* c = static_cast<CInstComPortRcv*>(next.c);
    Trigger(c, 5);
    ASSERT_TRUE(c->m_bOpen);
    m_pty.Write("z");
    ASSERT_TRUE(DrainUntil([&] { return c->m_lastByte == 'z'; }));
    Trigger(c, 6);
    Trigger(c, 6); // Close twice
    ASSERT_TRUE(DrainUntil([&] { return c->m_log.Find("No COM") >= 0; }));
    EXPECT_EQ(c->m_log, "COM7:Open\r\nCOM7:Closed\r\nNo COM port open\r\n");
}

// The GUI thread stalls with the event queue full while a device sends, longer than a worker
// waits for room for a log line: the reader reads no further until there is room (the bytes wait
// in the port), and every byte arrives. Deleting the receiver while its reader waits for room
// returns at once.
TEST_F(SerialTest, BytesArrivingWhileTheGuiThreadStallsAreAllDelivered) {
    testenv::StalledGuiThread gui;
    Com com = AddCom(kComRcv, 7);
    auto* c = static_cast<CInstComPortRcv*>(com.c);
    CPushProbe* data = ProbeOn(c, 1, ctInt);
    std::string got;
    data->m_onPush = [&](int id, int) { got.push_back(char(data->Int(id))); };
    Trigger(c, 5);
    ASSERT_TRUE(c->m_bOpen);
    testenv::DrainSyncEvents();
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(char(i % 251));
    gui.FillQueue();
    m_pty.Write(bytes);
    gui.Stall();
    EXPECT_TRUE(DrainUntil([&] { return got.size() >= bytes.size(); }));
    EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";

    gui.FillQueue();
    m_pty.Write("more");
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reader waits for room
    EXPECT_TRUE(gui.ReturnsWhileFull([&] {
        Root()->GetContents()->RemoveInst(c);
        delete c;
    })) << "the deletion waited for the reader";
    testenv::DrainSyncEvents();
}

// Two devices that never stop sending (about 115200 baud each) to two COM Ports, faster than the
// schematic (0.2 ms for each byte received) takes it in: the window still gets its turn for an
// event, the deletion of one port and the exit, each within a moment, and the other port receives
// every byte, in order.
TEST_F(SerialTest, TheWindowGetsItsTurnsWhileDevicesNeverStopSending) {
    int argc = 1;
    char name[] = "io_serial_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // only its thread posts past the queue's limit
    CPty second;
    ASSERT_TRUE(second.Ok());
    MapComPort(kPort + 1, second.SlavePath());
    struct Flow {
        explicit Flow(CPty* pty) : pty(pty) {}
        CPty* pty;
        CInst* c = nullptr;
        CPushProbe* in = nullptr;
        std::string got;
        std::unique_ptr<testenv::SteadySender> sender;
    };
    Flow flows[2] = {Flow(&m_pty), Flow(&second)};
    for (int i = 0; i < 2; ++i) {
        Flow& f = flows[i];
        f.c = AddCom(kComPort, CInstComPortString::kInLog, kPort + i).c;
        f.in = ProbeOn(f.c, CInstComPortString::kOutIn, ctString);
        f.in->m_onPush = [&f](int id, int) {
            testenv::SpendTime(std::chrono::microseconds(200));
            f.got += f.in->String(id).str();
        };
        Trigger(f.c, 5);
        ASSERT_TRUE(static_cast<CInstComPortString*>(f.c)->m_bOpen);
    }
    testenv::DrainSyncEvents();
    for (Flow& f : flows) {
        CPty* pty = f.pty;
        // 12 bytes a millisecond: more than twice what the schematic takes.
        f.sender = std::make_unique<testenv::SteadySender>(
            [pty](const char* data, std::size_t size) { return pty->WriteSome(data, size); }, 12,
            std::chrono::milliseconds(1));
    }
    bool flowingAtExit = false;
    std::vector<testenv::GuiTurn> turns = {
        {"an event", [] {}},
        {"the deletion of a port",
         [&] {
             Root()->GetContents()->RemoveInst(flows[0].c);
             delete flows[0].c;
         }},
        {"the exit", [&] { flowingAtExit = flows[1].sender->Sending(); }},
    };
    testenv::AskGuiTurns(turns, std::chrono::milliseconds(300));
    for (Flow& f : flows)
        f.sender->Stop();
    const std::string sent = flows[1].sender->Sent();
    EXPECT_TRUE(DrainUntil([&] { return flows[1].got.size() >= sent.size(); }, 60000));

    for (const testenv::GuiTurn& turn : turns)
        EXPECT_LT(turn.waitedMs, 2000.0) << turn.what;
    EXPECT_TRUE(flowingAtExit) << "the exit waited for the device to stop";
    EXPECT_TRUE(testenv::ReceivedInOrder(flows[1].got, sent, true));
    EXPECT_FALSE(flows[0].got.empty());
    EXPECT_TRUE(testenv::ReceivedInOrder(flows[0].got, flows[0].sender->Sent(), false)) << "the deleted port";
    MapComPort(kPort + 1, "");
}

// A wave on a worker thread (as the MIDI input and event-code threads send them) closes a COM
// Receive that is not open while the sync-event queue is full: the log line waits for room with
// the propagation lock held, and only the GUI thread, which needs that lock for its next
// dispatch, makes room. The wait ends in time: the line is dropped and the GUI thread goes on.
TEST_F(SerialTest, ALogLineOfAWorkersWaveGivesUpWaitingForAFullQueue) {
    // With an application, only its thread posts past the queue's limit; workers wait.
    int argc = 1;
    char name[] = "io_serial_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Com com = AddCom(kComRcv, 7);
    auto* c = static_cast<CInstComPortRcv*>(com.c);
    testenv::DrainSyncEvents();
    const CString logBefore = c->m_log;
    while (g_syncEventQueue.GetCount() < CSyncEventQueue::kMaxPendingEvents)
        g_syncEventQueue.Push(new SyncEventInt(0, 0)); // no target; taken from this thread even when full

    std::atomic<bool> holding{false};
    std::thread worker([&] {
        CPropagationLock wave;
        holding = true;
        Trigger(c, 6);
    });
    while (!holding)
        std::this_thread::yield();
    // The GUI thread's next dispatch. The limit only keeps a broken build from hanging.
    std::unique_lock<std::recursive_mutex> dispatch(PropagationMutex(), std::defer_lock);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dispatch.try_lock() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool dispatched = dispatch.owns_lock();
    EXPECT_TRUE(dispatched) << "the worker's wave still waits for the full queue";
    if (!dispatched)
        testenv::DrainSyncEvents(); // lets the worker go
    worker.join();
    if (dispatched)
        dispatch.unlock();
    testenv::DrainSyncEvents();
    EXPECT_EQ(c->m_log, logBefore) << "the line that found no room is dropped";
    // With room, the next line arrives.
    std::thread again([&] {
        CPropagationLock wave;
        Trigger(c, 6);
    });
    again.join();
    testenv::DrainSyncEvents();
    EXPECT_EQ(c->m_log, logBefore + "No COM port open\r\n");
}

} // namespace
} // namespace serialtest
