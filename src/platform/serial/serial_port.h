// Serial ports over termios: a port opened by device path, line settings from the four values
// the COM components take, reads and writes bounded by poll time-outs, and a blocking read that
// another thread can cancel. COMn names a device path through the options store.
#pragma once
#include <functional>
#include <string>

#include "platform/base/win_types.h"

namespace serial {

// Options store key (current user first, then the machine) whose REG_SZ values "COM1", "COM2"...
// name device paths, for USB adapters (/dev/ttyUSB0) and tests (a pty slave).
constexpr const char* kSerialPortsKey = "Software\\Serial Ports";

// The device of COMn: the stored path, else /dev/ttyS<n-1>; "" for n below 1.
std::string ComPortDevicePath(int n);

enum class Parity { None, Odd, Even, Mark, Space };

// What the four settings inputs ask for, validated.
struct LineConfig {
    unsigned baud = 9600;
    int dataBits = 8;
    int stopBits = 1; // 1 or 2
    Parity parity = Parity::None;
    bool stopBitsRaised = false; // 1.5 stop bits were asked for and 2 are used
};

// Builds a line configuration from the inputs' values: baud above 0 (any rate), stop bits
// 0 = 1, 1 = 1.5 (becomes 2), 2 = 2, parity 0 none, 1 odd, 2 even, 3 mark, 4 space, 5 to 8 data
// bits. False for anything else.
bool BuildLineConfig(int baud, int stopBits, int parity, int byteSize, LineConfig* config);

// The control-flag bits of a configuration (data size, stop bits, parity, receiver on, modem
// lines ignored, any-rate marker), as termios2's c_cflag holds them.
unsigned LineControlFlags(const LineConfig& config);

// Tests make the configuration step fail for chosen devices (a pty accepts every setting).
using ConfigureFailureSeam = std::function<bool(const std::string& path)>;
void SetConfigureFailureSeam(ConfigureFailureSeam seam);

class CSerialPort {
public:
    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Read and write, no controlling terminal, exclusive (TIOCEXCL). False when it cannot be
    // opened; a port already open is closed first.
    bool Open(const std::string& path);
    // Reads the device's current settings: false when it is not a serial device.
    bool ReadSettings();
    // Raw 8-bit line with the configuration applied; false when the device refuses it.
    bool Configure(const LineConfig& config);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetPath() const { return m_path; }
    // The rate the device reports, 0 when unknown.
    unsigned GetBaud() const;

    // One byte within timeoutMs (negative: no limit). 1: a byte came, 0: time-out or cancelled,
    // -1: the read failed (device gone, hang-up).
    int ReadByte(BYTE* byte, int timeoutMs);
    // All n bytes within timeoutMs (negative: no limit); false on failure, time-out or cancel.
    bool Write(const void* data, size_t n, int timeoutMs);

    // Any thread: wakes a blocked read or write and makes the next ones return at once, until
    // ResetCancel.
    void Cancel();
    void ResetCancel();
    bool IsCancelled() const;
    // Waits up to ms unless cancelled; true when cancelled.
    bool WaitCancelled(int ms);

private:
    int m_fd = -1;
    int m_cancelFd = -1; // eventfd
    std::string m_path;
};

} // namespace serial
