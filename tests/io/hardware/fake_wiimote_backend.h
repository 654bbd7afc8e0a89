// A stand-in for the Bluetooth side of the Wii Remote kit: remotes that answer (or not), a gate
// that holds a connect, message queues the test fills, and every command written down.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wiimote/wiimote_backend.h"

namespace wiimotetest {

class FakeWiimoteBackend : public IWiimoteBackend {
public:
    struct Remote {
        int number = 0;
        bool open = true;
        std::deque<cwiid_mesg> messages;
        std::vector<int> leds, rumble, modes, motionPlus;
    };

    cwiid_wiimote_t* Open(int /*timeoutSeconds*/) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_holdOpen; });
        ++m_opens;
        if (!m_available)
            return nullptr;
        auto remote = std::make_unique<Remote>();
        remote->number = int(m_remotes.size()) + 1;
        auto* handle = reinterpret_cast<cwiid_wiimote_t*>(remote.get());
        m_remotes.push_back(std::move(remote));
        return handle;
    }
    void Close(cwiid_wiimote_t* remote) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Get(remote).open = false;
    }
    std::vector<cwiid_mesg> TakeMessages(cwiid_wiimote_t* remote) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Remote& r = Get(remote);
        std::vector<cwiid_mesg> all(r.messages.begin(), r.messages.end());
        r.messages.clear();
        return all;
    }
    void SetLed(cwiid_wiimote_t* remote, uint8_t leds) override { Record(remote, &Remote::leds, leds); }
    void SetRumble(cwiid_wiimote_t* remote, uint8_t on) override { Record(remote, &Remote::rumble, on); }
    void SetReportMode(cwiid_wiimote_t* remote, uint8_t mode) override {
        Record(remote, &Remote::modes, mode);
    }
    void SetMotionPlus(cwiid_wiimote_t* remote, bool on) override { Record(remote, &Remote::motionPlus, on); }
    bool GetAccCal(cwiid_wiimote_t*, cwiid_ext_type, acc_cal* cal) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        *cal = m_cal;
        return true;
    }

    // The test's side.
    void SetAvailable(bool available) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_available = available;
    }
    void HoldOpen(bool hold) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holdOpen = hold;
        }
        m_changed.notify_all();
    }
    void SetCalibration(uint8_t zero, uint8_t one) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < 3; ++i) {
            m_cal.zero[i] = zero;
            m_cal.one[i] = one;
        }
    }
    // Remote n (from 1, in connect order); null before it connected.
    Remote* RemoteNumber(int n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return n >= 1 && n <= int(m_remotes.size()) ? m_remotes[size_t(n - 1)].get() : nullptr;
    }
    void Push(int n, const cwiid_mesg& mesg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_remotes.at(size_t(n - 1))->messages.push_back(mesg);
    }
    int Opens() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opens;
    }

private:
    Remote& Get(cwiid_wiimote_t* remote) { return *reinterpret_cast<Remote*>(remote); }
    void Record(cwiid_wiimote_t* remote, std::vector<int> Remote::*list, int value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        (Get(remote).*list).push_back(value);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_available = true;
    bool m_holdOpen = false;
    int m_opens = 0;
    acc_cal m_cal{{100, 100, 100}, {126, 126, 126}};
    std::vector<std::unique_ptr<Remote>> m_remotes;
};

// Messages as the remote sends them.
inline cwiid_mesg Buttons(uint16_t bits) {
    cwiid_mesg m{};
    m.btn_mesg.type = CWIID_MESG_BTN;
    m.btn_mesg.buttons = bits;
    return m;
}
inline cwiid_mesg Accel(uint8_t x, uint8_t y, uint8_t z) {
    cwiid_mesg m{};
    m.acc_mesg.type = CWIID_MESG_ACC;
    m.acc_mesg.acc[0] = x;
    m.acc_mesg.acc[1] = y;
    m.acc_mesg.acc[2] = z;
    return m;
}
inline cwiid_mesg Status(cwiid_ext_type ext) {
    cwiid_mesg m{};
    m.status_mesg.type = CWIID_MESG_STATUS;
    m.status_mesg.battery = 200;
    m.status_mesg.ext_type = ext;
    return m;
}
struct IrSpot {
    bool valid;
    uint16_t x, y;
};
inline cwiid_mesg Infrared(std::initializer_list<IrSpot> spots) {
    cwiid_mesg m{};
    m.ir_mesg.type = CWIID_MESG_IR;
    int i = 0;
    for (const IrSpot& s : spots) {
        m.ir_mesg.src[i].valid = s.valid;
        m.ir_mesg.src[i].pos[CWIID_X] = s.x;
        m.ir_mesg.src[i].pos[CWIID_Y] = s.y;
        m.ir_mesg.src[i].size = 3;
        ++i;
    }
    return m;
}
inline cwiid_mesg Nunchuk(uint8_t buttons, uint8_t sx, uint8_t sy, uint8_t ax, uint8_t ay, uint8_t az) {
    cwiid_mesg m{};
    m.nunchuk_mesg.type = CWIID_MESG_NUNCHUK;
    m.nunchuk_mesg.buttons = buttons;
    m.nunchuk_mesg.stick[0] = sx;
    m.nunchuk_mesg.stick[1] = sy;
    m.nunchuk_mesg.acc[0] = ax;
    m.nunchuk_mesg.acc[1] = ay;
    m.nunchuk_mesg.acc[2] = az;
    return m;
}
inline cwiid_mesg Lost() {
    cwiid_mesg m{};
    m.error_mesg.type = CWIID_MESG_ERROR;
    m.error_mesg.error = CWIID_ERROR_DISCONNECT;
    return m;
}

} // namespace wiimotetest
