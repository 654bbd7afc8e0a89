// The serial layer: line settings from the four input values, COMn to a device, and a port
// opened on a pty slave with the master as the far end.
#include <termios.h>

#include <atomic>
#include <thread>

#include "io/hardware/serial_test_kit.h"

namespace serialtest {
namespace {

using serial::CSerialPort;
using serial::LineConfig;
using serial::Parity;

// The kernel's any-rate marker for output and input speed (<asm/termbits.h>, not in glibc's).
constexpr unsigned kBother = 0010000, kIbshift = 16;

// A refused combination must return false; its config is not looked at. Parity 1 to 4 stand for
// odd, even, mark and space. Mark and space both need CMSPAR, and PARODD tells them apart.
TEST(SerialLineConfig, BuildsFromTheFourValuesAndRefusesTheRest) {
    // The any-rate marker is expected for output and, shifted, for input. The flags therefore do
    // not depend on the baud rate, which is compared separately.
    constexpr unsigned kBase = CREAD | CLOCAL | kBother | (kBother << kIbshift);
    struct Case {
        int baud, stop, parity, size;
        bool ok;
        unsigned flags;
        bool raised;
    } cases[] = {
        {9600, 0, 0, 8, true, kBase | CS8, false},
        {31250, 0, 0, 8, true, kBase | CS8, false}, // any rate
        {115200, 2, 1, 7, true, kBase | CS7 | CSTOPB | PARENB | PARODD, false},
        {300, 0, 2, 5, true, kBase | CS5 | PARENB, false},
        {1200, 0, 3, 6, true, kBase | CS6 | PARENB | CMSPAR | PARODD, false}, // mark
        {1200, 0, 4, 8, true, kBase | CS8 | PARENB | CMSPAR, false},          // space
        {9600, 1, 0, 8, true, kBase | CS8 | CSTOPB, true},                    // 1.5 becomes 2
        {0, 0, 0, 8, false, 0, false},
        {-9600, 0, 0, 8, false, 0, false},
        {9600, 3, 0, 8, false, 0, false},
        {9600, 0, 5, 8, false, 0, false},
        {9600, 0, -1, 8, false, 0, false},
        {9600, 0, 0, 4, false, 0, false},
        {9600, 0, 0, 9, false, 0, false},
    };
    for (const Case& c : cases) {
        LineConfig config;
        SCOPED_TRACE(testing::Message() << c.baud << " " << c.stop << " " << c.parity << " " << c.size);
        ASSERT_EQ(serial::BuildLineConfig(c.baud, c.stop, c.parity, c.size, &config), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(config.baud, unsigned(c.baud));
        EXPECT_EQ(serial::LineControlFlags(config), c.flags);
        EXPECT_EQ(config.stopBitsRaised, c.raised);
    }
}

// An unmapped or empty entry falls back to ttyS with the number less one, so COM3 becomes ttyS2.
// Numbers below 1 have no device.
TEST(SerialDevicePath, StoredPathElseTtySElseNothing) {
    MapComPort(2, "/dev/ttyUSB0");
    MapComPort(3, "");
    EXPECT_EQ(serial::ComPortDevicePath(2), "/dev/ttyUSB0");
    EXPECT_EQ(serial::ComPortDevicePath(3), "/dev/ttyS2");
    EXPECT_EQ(serial::ComPortDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(serial::ComPortDevicePath(0), "");
    EXPECT_EQ(serial::ComPortDevicePath(-4), "");
    // Removes the stored mapping, which would otherwise remain in the options store.
    MapComPort(2, "");
}

// The port is opened, its settings are read and only then is it configured. The pty is declared
// first, so it outlives the port on destruction.
class SerialPortTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Ok());
        ASSERT_TRUE(m_port.Open(m_pty.SlavePath()));
        ASSERT_TRUE(m_port.ReadSettings());
        LineConfig config;
        ASSERT_TRUE(serial::BuildLineConfig(38400, 0, 0, 8, &config));
        ASSERT_TRUE(m_port.Configure(config));
    }
    CPty m_pty;
    CSerialPort m_port;
};

// The length is given explicitly because of the zero byte. A terminal left in its usual mode would
// take 0x03 as the interrupt character and alter the line ends.
TEST_F(SerialPortTest, RawBytesBothWaysAtTheConfiguredRate) {
    EXPECT_EQ(m_port.GetBaud(), 38400u);
    // Carriage return, line feed, zero and high bytes pass untranslated.
    const std::string bytes("A\r\n\0\xff\x03", 6);
    ASSERT_TRUE(m_port.Write(bytes.data(), bytes.size(), 1000));
    EXPECT_EQ(m_pty.Read(bytes.size()), bytes);
    m_pty.Write(bytes);
    std::string got;
    BYTE b = 0;
    // Ends on a timeout or an error as well, so a lost byte shows as a short string instead of a
    // hang.
    while (got.size() < bytes.size() && m_port.ReadByte(&b, 1000) == 1)
        got.push_back(char(b));
    EXPECT_EQ(got, bytes);
}

// Zero means that nothing came in time, -1 that the far end is gone.
TEST_F(SerialPortTest, ReadTimesOutEmptyAndFailsAfterHangUp) {
    BYTE b = 0;
    EXPECT_EQ(m_port.ReadByte(&b, 20), 0);
    m_pty.CloseMaster();
    EXPECT_EQ(m_port.ReadByte(&b, 1000), -1);
}

// The wait of -1 has no time limit, so only the cancel can end it. Cancel may run before the
// reader has blocked; the result is the same, because it holds until ResetCancel.
TEST_F(SerialPortTest, CancelWakesABlockedReadUntilReset) {
    // Starts at 2, which differs from the 0 expected, so a result that was not stored would be
    // noticed.
    std::atomic<int> result{2};
    std::thread reader([&] {
        BYTE b = 0;
        result = m_port.ReadByte(&b, -1);
    });
    m_port.Cancel();
    reader.join();
    EXPECT_EQ(result.load(), 0);
    BYTE b = 0;
    EXPECT_EQ(m_port.ReadByte(&b, -1), 0) << "stays cancelled";
    m_port.ResetCancel();
    m_pty.Write("x");
    EXPECT_EQ(m_port.ReadByte(&b, 1000), 1);
    EXPECT_EQ(b, 'x');
}

// The seam fails Configure for this path alone. Once it is removed the same open port can be
// configured, so the failure leaves the port usable.
TEST(SerialPort, ConfigurationFailsThroughTheSeamAndNoTerminalFailsSettings) {
    CPty pty;
    ASSERT_TRUE(pty.Ok());
    serial::SetConfigureFailureSeam([&](const std::string& path) { return path == pty.SlavePath(); });
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    EXPECT_TRUE(port.ReadSettings());
    EXPECT_FALSE(port.Configure(LineConfig()));
    serial::SetConfigureFailureSeam(nullptr);
    EXPECT_TRUE(port.Configure(LineConfig()));

    CSerialPort notTerminal;
    // The null device opens like any file but has no line settings to read.
    ASSERT_TRUE(notTerminal.Open("/dev/null"));
    EXPECT_FALSE(notTerminal.ReadSettings());
    EXPECT_FALSE(CSerialPort().Open("/dev/no-such-serial-device"));
}

} // namespace
} // namespace serialtest
