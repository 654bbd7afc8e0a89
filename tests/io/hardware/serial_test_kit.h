// A pseudo-terminal as the far end of a serial port: the test keeps the master, COMn names the
// slave through the options store, and the engine's sync events are drained as the GUI thread's
// timer would.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "components/value/value_test_kit.h"
#include "engine/sync_event.h"
#include "io/hardware/serial_components.h"
#include "platform/base/options_store.h"
#include "platform/serial/serial_port.h"
#include "support/sync_drain.h"

namespace serialtest {

class CPty {
public:
    CPty() {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_slavePath = name;
    }
    ~CPty() {
        CloseMaster();
        if (m_slave >= 0)
            close(m_slave);
    }
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;

    bool Ok() const { return m_master >= 0 && !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }
    // Writes every byte (a reader on the slave side takes them meanwhile).
    void Write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += size_t(n);
        }
    }
    // Writes what the pty takes now, without waiting for room: the bytes taken, or -1 (errno
    // EAGAIN when there is no room).
    ssize_t WriteSome(const char* data, size_t size) {
        const int flags = fcntl(m_master, F_GETFL);
        fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = write(m_master, data, size);
        const int error = errno;
        fcntl(m_master, F_SETFL, flags);
        errno = error;
        return n;
    }
    // Reads until want bytes came or nothing more arrives for a while.
    std::string Read(size_t want, int quietMs = 1000) {
        std::string got;
        while (got.size() < want) {
            pollfd fd = {m_master, POLLIN, 0};
            if (poll(&fd, 1, quietMs) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    // Fills the slave-to-master direction until the pty takes no more (nobody reads the master).
    void FillTowardsMaster() {
        const int flags = fcntl(m_slave, F_GETFL);
        fcntl(m_slave, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'f');
        // The kernel moves bytes on to the master's side a little later: fill until a pause
        // frees no room.
        for (int quiet = 0; quiet < 3;) {
            bool took = false;
            while (write(m_slave, block.data(), block.size()) > 0)
                took = true;
            while (write(m_slave, block.data(), 1) > 0)
                took = true;
            quiet = took ? 0 : quiet + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        fcntl(m_slave, F_SETFL, flags);
    }
    void CloseMaster() {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1; // kept open so that the slave side never hangs up between openers
    std::string m_slavePath;
};

// Maps COMn to a device path in the current user's store ("" removes the mapping).
inline void MapComPort(int n, const std::string& path) {
    const CString name = CString::Formatted("COM%d", n);
    ModifyOptionsStore(
        OptionsRoot::CurrentUser,
        [&](COptionsStore& store) {
            store.CreateKey(serial::kSerialPortsKey);
            if (path.empty())
                return store.RemoveValue(serial::kSerialPortsKey, name) || true;
            std::vector<BYTE> data(path.begin(), path.end());
            data.push_back(0);
            return store.SetValue(serial::kSerialPortsKey, name, REG_SZ, std::move(data));
        },
        false);
}

// Drains the sync events until done() holds or a generous limit passes; the last drain's result.
inline bool DrainUntil(const std::function<bool()>& done, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        testenv::DrainSyncEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Drains for a while: what the reader posts in that time is handled.
inline void DrainFor(int ms) {
    DrainUntil([] { return false; }, ms);
}

class SerialTest : public valuetest::ValueTest {
protected:
    static constexpr int kPort = 7;

    void SetUp() override {
        ValueTest::SetUp();
        RegisterSerialComponents();
        ASSERT_TRUE(m_pty.Ok());
        MapComPort(kPort, m_pty.SlavePath());
    }
    void TearDown() override {
        serial::SetConfigureFailureSeam(nullptr);
        testenv::DrainSyncEvents();
        ValueTest::TearDown();
        testenv::DrainSyncEvents();
    }

    // A component with a source on input 0 answering the port number, and log switched on.
    struct Com {
        CInst* c = nullptr;
        valuetest::CValueSource* port = nullptr;
        valuetest::CValueSource* log = nullptr;
    };
    Com AddCom(int typeId, int logInput, int port = kPort) {
        Com com;
        com.c = Add(typeId);
        com.port = AddSource({ctInt});
        com.port->m_int = port;
        Link(com.port, 0, com.c, 0);
        com.log = AddSource({ctBoolean});
        com.log->m_bool = true;
        Link(com.log, 0, com.c, logInput); // a new link to Log fires it
        return com;
    }
    valuetest::CValueSource* Feed(CInst* c, int in, int type) {
        valuetest::CValueSource* s = AddSource({type});
        Link(s, 0, c, in);
        return s;
    }
    // A probe on an output, without the push its new link gave it.
    valuetest::CPushProbe* ProbeOn(CInst* c, int out, int type) {
        valuetest::CPushProbe* probe = AddProbe({type});
        Link(c, out, probe, 0);
        probe->m_pushes.clear();
        return probe;
    }
    void Trigger(CInst* c, int in) { c->L2R_TriggerId(NextId(), in); }

    CPty m_pty;
};

} // namespace serialtest
