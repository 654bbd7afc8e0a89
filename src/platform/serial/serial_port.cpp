/*
 * Moves bytes over a terminal device opened non-blocking: the read and write loops try the
 * transfer first and wait in poll when the device is not ready. BuildLineConfig checks the raw
 * settings, and Configure, which needs an open port, turns the result into termios2 flags and
 * rates. The loops also poll an eventfd that Cancel raises from another thread; it stays readable,
 * and so ends later transfers too, until ResetCancel drains it. The device descriptor comes and
 * goes with Open and Close, while the eventfd lasts as long as the object.
 */
#include "platform/serial/serial_port.h"

// termios2 (any baud rate) comes from the kernel's headers, which clash with <termios.h> and
// <sys/ioctl.h>: this file uses neither.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/base/options_store.h"

// Declared by hand, since the usual header for it is one of the two left out above.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace serial {

namespace {

std::mutex g_seamMutex;
ConfigureFailureSeam g_configureSeam;

bool ConfigureRefusedBySeam(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    // The seam runs with the mutex held, so it must not call SetConfigureFailureSeam itself: that
    // would lock the same mutex twice.
    return g_configureSeam && g_configureSeam(path);
}

std::string StoredDevicePath(OptionsRoot root, int n) {
    const COptionsStore store = ReadOptionsStore(root);
    const COptionsValue* v = store.FindValue(kSerialPortsKey, CString::Formatted("COM%d", n));
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
        return std::string();
    std::string text(v->data.begin(), v->data.end());
    // Registry strings usually carry their terminator: 13 stored bytes of "/dev/ttyUSB0" plus NUL
    // give 12 characters. Without a NUL, find gives npos and the whole text is kept.
    return text.substr(0, text.find('\0'));
}

// Never negative, because poll takes a negative time as no limit. Fractions are cut: 0.9 ms left
// counts as 0, which the callers treat as expired.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

std::string ComPortDevicePath(int n) {
    if (n < 1)
        return std::string();
    // An empty stored path counts as none, so the search goes on to the machine's key and then to
    // the default: COM3 becomes /dev/ttyS2.
    for (OptionsRoot root : {OptionsRoot::CurrentUser, OptionsRoot::LocalMachine}) {
        std::string path = StoredDevicePath(root, n);
        if (!path.empty())
            return path;
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}

bool BuildLineConfig(int baud, int stopBits, int parity, int byteSize, LineConfig* config) {
    // Filled locally, so that a refused value leaves the caller's configuration untouched.
    LineConfig c;
    if (baud <= 0 || byteSize < 5 || byteSize > 8)
        return false;
    c.baud = unsigned(baud);
    c.dataBits = byteSize;
    switch (stopBits) {
    case 0:
        c.stopBits = 1;
        break;
    case 1:
        // termios has no 1.5 stop bits.
        c.stopBits = 2;
        c.stopBitsRaised = true;
        break;
    case 2:
        c.stopBits = 2;
        break;
    default:
        return false;
    }
    if (parity < 0 || parity > 4)
        return false;
    c.parity = Parity(parity);
    *config = c;
    return true;
}

unsigned LineControlFlags(const LineConfig& config) {
    // BOTHER stands in both the output and the input rate field, which makes the kernel take the
    // rates from c_ospeed and c_ispeed as plain numbers.
    tcflag_t flags = CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Needs dataBits from 5 to 8, as BuildLineConfig ensures: 8 picks index 3, CS8.
    flags |= kSizes[config.dataBits - 5];
    if (config.stopBits == 2)
        flags |= CSTOPB;
    switch (config.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        flags |= PARENB | PARODD;
        break;
    case Parity::Even:
        flags |= PARENB;
        break;
    // CMSPAR makes the parity bit constant; PARODD then selects 1 (mark), and its absence 0
    // (space).
    case Parity::Mark:
        flags |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        flags |= PARENB | CMSPAR;
        break;
    }
    return unsigned(flags);
}

void SetConfigureFailureSeam(ConfigureFailureSeam seam) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_configureSeam = std::move(seam);
}

// Non-blocking, so that ResetCancel returns at once when no cancel is pending.
CSerialPort::CSerialPort() : m_cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CSerialPort::~CSerialPort() {
    Close();
    if (m_cancelFd >= 0)
        close(m_cancelFd);
}

bool CSerialPort::Open(const std::string& path) {
    Close();
    if (path.empty())
        return false;
    // Non-blocking: the open does not wait for a carrier, and reads and writes wait in poll.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Not shared with other programs; a device that is no terminal fails in ReadSettings.
    ioctl(fd, TIOCEXCL);
    m_fd = fd;
    m_path = path;
    return true;
}

bool CSerialPort::ReadSettings() {
    struct termios2 t;
    return m_fd >= 0 && ioctl(m_fd, TCGETS2, &t) == 0;
}

bool CSerialPort::Configure(const LineConfig& config) {
    if (m_fd < 0 || ConfigureRefusedBySeam(m_path))
        return false;
    // The current settings are read and changed in place, so flags not named below keep the
    // device's values.
    struct termios2 t;
    if (ioctl(m_fd, TCGETS2, &t) != 0)
        return false;
    // Raw bytes: no line editing, echo, signals, translations or flow control.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Every field that LineControlFlags sets is emptied first; old size or rate bits would
    // otherwise mix with the new ones.
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= tcflag_t(LineControlFlags(config));
    if (config.parity != Parity::None)
        t.c_iflag |= INPCK;
    else
        t.c_iflag &= ~tcflag_t(INPCK);
    t.c_ispeed = config.baud;
    t.c_ospeed = config.baud;
    // With VMIN 0, a read without data could return 0, which ReadByte takes for end of file; with
    // 1 it fails with EAGAIN and the loop waits.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(m_fd, TCSETS2, &t) == 0;
}

unsigned CSerialPort::GetBaud() const {
    struct termios2 t;
    if (m_fd < 0 || ioctl(m_fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

void CSerialPort::Close() {
    if (m_fd < 0)
        return;
    // Linux releases the descriptor even when close reports an error.
    close(m_fd);
    m_fd = -1;
    m_path.clear();
}

int CSerialPort::ReadByte(BYTE* byte, int timeoutMs) {
    if (m_fd < 0)
        return -1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (IsCancelled())
            return 0;
        // Tried before the deadline is checked, so a time-out of 0 still fetches a byte already
        // waiting.
        const ssize_t got = read(m_fd, byte, 1);
        if (got == 1)
            return 1;
        if (got == 0)
            return -1; // end of file: the other side has gone
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        if (timeoutMs >= 0 && wait == 0)
            return 0;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
        // The result for the cancel descriptor is not looked at here: the next pass finds it
        // through IsCancelled. A signal also just leads to another pass, with the wait recomputed
        // from the fixed deadline.
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLNVAL)))
            return -1;
        // POLLHUP: the read that follows reports it.
    }
}

bool CSerialPort::Write(const void* data, size_t n, int timeoutMs) {
    if (m_fd < 0)
        return false;
    const auto* p = static_cast<const BYTE*>(data);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t done = 0;
    while (done < n) {
        if (IsCancelled())
            return false;
        const ssize_t put = write(m_fd, p + done, n - done);
        if (put > 0) {
            // The device may take part of the data: of 10 bytes with 4 accepted, the next pass
            // offers 6 from p + 4. After a false return, some bytes may already be out.
            done += size_t(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        if (timeoutMs >= 0 && wait == 0)
            return false;
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_cancelFd, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR)
            return false;
        // A hang-up ends a write at once; ReadByte instead reads on, as received bytes may still
        // be waiting.
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLNVAL | POLLHUP)))
            return false;
    }
    return true;
}

void CSerialPort::Cancel() {
    const uint64_t one = 1;
    // Adds to the eventfd's counter, so repeated cancels pile up: after three it holds 3, and the
    // single read in ResetCancel returns it to 0.
    if (m_cancelFd >= 0)
        (void)!write(m_cancelFd, &one, sizeof one);
}

void CSerialPort::ResetCancel() {
    uint64_t value;
    if (m_cancelFd >= 0)
        (void)!read(m_cancelFd, &value, sizeof value);
}

bool CSerialPort::IsCancelled() const {
    if (m_cancelFd < 0)
        return false;
    pollfd fd = {m_cancelFd, POLLIN, 0};
    // A zero wait only looks at the counter without reading it, so asking does not use up the
    // cancel.
    return poll(&fd, 1, 0) > 0;
}

bool CSerialPort::WaitCancelled(int ms) {
    if (m_cancelFd < 0)
        return false;
    pollfd fd = {m_cancelFd, POLLIN, 0};
    // Leaves the counter unread as well, so a cancel seen here still stops the next read or write.
    return poll(&fd, 1, ms) > 0;
}

} // namespace serial
