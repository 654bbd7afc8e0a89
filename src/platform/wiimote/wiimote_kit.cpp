/*
 * Connects to a Wii Remote through a backend and turns its messages into a state record and change
 * flags. BeginConnect opens the remote on a detached thread and PollConnect picks up the result;
 * after that RefreshState takes the waiting messages, ApplyMessages folds them into m_state and
 * Notify runs the callback. The thread shares a locked Pending record with the kit and never
 * touches the kit itself, so the kit can go away while the open still blocks. An error message
 * only marks the connection lost; its handle stays until Disconnect or the next BeginConnect
 * closes it.
 */
#include "platform/wiimote/wiimote_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/wiimote/wiimote_backend.h"

namespace {

// The backend over libcwiid, made by CurrentBackend when none has been set.
class CwiidBackend : public IWiimoteBackend {
public:
    cwiid_wiimote_t* Open(int timeoutSeconds) override {
        bdaddr_t any{};
        // The message flag makes cwiid queue messages for cwiid_get_mesg, and the non-blocking
        // flag makes that call return at once on an empty queue, which TakeMessages relies on to
        // end its loop.
        return cwiid_open_timeout(&any, CWIID_FLAG_MESG_IFC | CWIID_FLAG_NONBLOCK, timeoutSeconds);
    }
    void Close(cwiid_wiimote_t* remote) override { cwiid_close(remote); }
    std::vector<cwiid_mesg> TakeMessages(cwiid_wiimote_t* remote) override {
        std::vector<cwiid_mesg> all;
        // Bounded: a remote that never stops talking must not hold up the tick.
        for (int round = 0; round < 64; ++round) {
            int count = 0;
            cwiid_mesg* messages = nullptr;
            timespec stamp{};
            if (cwiid_get_mesg(remote, &count, &messages, &stamp) != 0)
                break;
            all.insert(all.end(), messages, messages + std::max(count, 0));
            // cwiid allocates the array for each call and leaves it to the caller to free; the
            // messages have been copied by now.
            std::free(messages);
        }
        return all;
    }
    void SetLed(cwiid_wiimote_t* remote, uint8_t leds) override { cwiid_set_led(remote, leds); }
    void SetRumble(cwiid_wiimote_t* remote, uint8_t on) override { cwiid_set_rumble(remote, on); }
    void SetReportMode(cwiid_wiimote_t* remote, uint8_t mode) override { cwiid_set_rpt_mode(remote, mode); }
    void SetMotionPlus(cwiid_wiimote_t* remote, bool on) override {
        if (on)
            cwiid_enable(remote, CWIID_FLAG_MOTIONPLUS);
        else
            cwiid_disable(remote, CWIID_FLAG_MOTIONPLUS);
    }
    bool GetAccCal(cwiid_wiimote_t* remote, cwiid_ext_type ext, acc_cal* cal) override {
        return cwiid_get_acc_cal(remote, ext, cal) == 0;
    }
};

// Guards the pointer only; calls on the backend itself run without this lock.
std::mutex g_backendMutex;
std::shared_ptr<IWiimoteBackend> g_backend;

// Returns a shared owner, so a kit or a connect thread keeps its backend alive after
// SetWiimoteBackend puts another in place.
std::shared_ptr<IWiimoteBackend> CurrentBackend() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend)
        g_backend = std::make_shared<CwiidBackend>();
    return g_backend;
}

// Degrees in one radian, 180 / pi.
constexpr float kDegrees = 57.2957795f;

// Acceleration in g from raw readings; pitch and roll in degrees (-90..90). False for a zero
// vector, whose angles are undefined.
bool Motion(const uint8_t raw[3], const WiimoteCalibration& cal, float acc[3], float* pitch, float* roll) {
    for (int i = 0; i < 3; ++i) {
        // The span is the change in reading that stands for 1 g. With zero 128, one 153 and raw
        // 140 the result is 12 / 25 = 0.48 g. A span of 0 gives 0 instead of a division by zero.
        const int span = int(cal.one[i]) - int(cal.zero[i]);
        acc[i] = span != 0 ? float(int(raw[i]) - int(cal.zero[i])) / float(span) : 0.0f;
    }
    // acc is filled even when the result is false. The square roots below are never negative,
    // which keeps both angles within -90 to 90: x = 1, y = 0, z = 1 gives roll 45 and pitch 0, and
    // z = -1 gives the same.
    const float x = acc[0], y = acc[1], z = acc[2];
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return false;
    *roll = std::atan2(x, std::sqrt(y * y + z * z)) * kDegrees;
    *pitch = std::atan2(y, std::sqrt(x * x + z * z)) * kDegrees;
    return true;
}

// Translates bit by bit through the table; a bit without an entry is dropped, so it cannot show up
// as a button change.
uint16_t ButtonWord(uint16_t cwiidButtons) {
    static const struct {
        uint16_t from, to;
    } map[] = {
        {CWIID_BTN_A, WIIMOTE_BUTTON_A},         {CWIID_BTN_B, WIIMOTE_BUTTON_B},
        {CWIID_BTN_UP, WIIMOTE_BUTTON_UP},       {CWIID_BTN_DOWN, WIIMOTE_BUTTON_DOWN},
        {CWIID_BTN_LEFT, WIIMOTE_BUTTON_LEFT},   {CWIID_BTN_RIGHT, WIIMOTE_BUTTON_RIGHT},
        {CWIID_BTN_MINUS, WIIMOTE_BUTTON_MINUS}, {CWIID_BTN_PLUS, WIIMOTE_BUTTON_PLUS},
        {CWIID_BTN_HOME, WIIMOTE_BUTTON_HOME},   {CWIID_BTN_1, WIIMOTE_BUTTON_ONE},
        {CWIID_BTN_2, WIIMOTE_BUTTON_TWO},
    };
    uint16_t word = 0;
    for (const auto& m : map)
        if (cwiidButtons & m.from)
            word |= m.to;
    return word;
}

WiimoteExtension Extension(int cwiidType) {
    switch (cwiidType) {
    case CWIID_EXT_NONE:
        return WiimoteExtension::None;
    case CWIID_EXT_NUNCHUK:
        return WiimoteExtension::Nunchuk;
    case CWIID_EXT_CLASSIC:
        return WiimoteExtension::Classic;
    case CWIID_EXT_BALANCE:
        return WiimoteExtension::Balance;
    case CWIID_EXT_MOTIONPLUS:
        return WiimoteExtension::MotionPlus;
    // Unknown still replaces the extension in the state, but ApplyMessages raises no flag for it.
    default:
        return WiimoteExtension::Unknown;
    }
}

// 128 is the centre and gives 0, and 255 gives 1. 0 gives -128 / 127, slightly below -1, hence the
// clamp.
float Stick(uint8_t v) {
    return std::clamp((float(v) - 128.0f) / 127.0f, -1.0f, 1.0f);
}

} // namespace

// Kits take their backend when constructed, so this reaches only kits made afterwards. After a
// null, the next kit gets a new libcwiid backend.
void SetWiimoteBackend(std::shared_ptr<IWiimoteBackend> backend) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

// Read when BeginConnect runs; a change does not affect a connect already in flight.
int CWiimoteKit::s_connectTimeoutSeconds = 3;

// A connect in flight, shared with its thread: a kit that goes first leaves the handle to be
// closed by the thread.
struct CWiimoteKit::Pending {
    // Guards the three fields below, which the kit and the connect thread both use.
    std::mutex mutex;
    // Set even when the open failed: done with a null handle means that no remote was reached.
    bool done = false;
    bool abandoned = false;
    cwiid_wiimote_t* handle = nullptr;
};

CWiimoteKit::CWiimoteKit() : m_backend(CurrentBackend()) {}

CWiimoteKit::~CWiimoteKit() {
    // A connect in flight is abandoned, not waited for, so destruction does not block for the
    // time-out.
    Disconnect();
}

// Starts the connect and returns at once; false when one is already running or the remote is
// connected. The outcome comes from PollConnect, which must be called until it returns something
// other than 0.
bool CWiimoteKit::BeginConnect() {
    if (m_connecting || IsConnected())
        return false;
    if (m_handle) { // lost: let the old connection go first
        m_backend->Close(static_cast<cwiid_wiimote_t*>(m_handle));
        m_handle = nullptr;
    }
    m_lost = false;
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    m_connecting = true;
    // Local copies for the thread: it must not reach through this, since the kit may be gone
    // before Open returns.
    std::shared_ptr<IWiimoteBackend> backend = m_backend;
    const int timeout = s_connectTimeoutSeconds;
    std::thread([pending, backend, timeout] {
        cwiid_wiimote_t* handle = backend->Open(timeout);
        // Taken only after the blocking Open, so PollConnect and Disconnect never wait for the
        // time-out.
        std::lock_guard<std::mutex> lock(pending->mutex);
        // The kit has let go of this attempt, so nobody else would close the handle.
        if (pending->abandoned) {
            if (handle)
                backend->Close(handle);
            return;
        }
        pending->handle = handle;
        pending->done = true;
    }).detach();
    return true;
}

// Returns 1 once when the connection is made, -1 once when it failed, and 0 while waiting or when
// no connect is running. After -1 BeginConnect may be called again.
int CWiimoteKit::PollConnect() {
    if (!m_connecting || !m_pending)
        return 0;
    cwiid_wiimote_t* handle = nullptr;
    {
        // The inner block ends the lock before m_pending is reset; the reset may destroy the
        // record, and its mutex must not be held then.
        std::lock_guard<std::mutex> lock(m_pending->mutex);
        if (!m_pending->done)
            return 0;
        handle = m_pending->handle;
    }
    m_pending.reset();
    m_connecting = false;
    if (!handle)
        return -1;
    m_handle = handle;
    m_lost = false;
    m_motionPlus = false;
    // Nothing of an earlier remote remains, so the first messages are compared with a fresh state.
    m_state = WiimoteState();
    // Needs m_handle set above; without it the calibration would stay at the typical values.
    ReadCalibration(false);
    // Neither IR nor extension data is asked for here, so SetReportType has to be called after
    // each connect to get them.
    m_backend->SetReportMode(handle, CWIID_RPT_STATUS | CWIID_RPT_BTN | CWIID_RPT_ACC);
    Notify(WIIMOTE_CONNECTED);
    return 1;
}

void CWiimoteKit::Disconnect() {
    if (m_pending) {
        std::lock_guard<std::mutex> lock(m_pending->mutex);
        // Under the lock exactly one side closes the handle. If the thread has not finished, it
        // sees this mark and closes; if it has, the handle is in the record and is closed here.
        m_pending->abandoned = true;
        if (m_pending->done && m_pending->handle)
            m_backend->Close(m_pending->handle);
    }
    m_pending.reset();
    m_connecting = false;
    if (m_handle)
        m_backend->Close(static_cast<cwiid_wiimote_t*>(m_handle));
    // m_state keeps its last values, which PollConnect clears at the next connect, and the
    // callback is not run.
    m_handle = nullptr;
    m_lost = false;
    m_motionPlus = false;
    m_reportType = 0;
}

unsigned CWiimoteKit::RefreshState() {
    // After an error message the backend is not asked again; the kit reports no change until it is
    // reconnected.
    if (!m_handle || m_lost)
        return 0;
    const std::vector<cwiid_mesg> messages = m_backend->TakeMessages(static_cast<cwiid_wiimote_t*>(m_handle));
    return messages.empty() ? 0 : ApplyMessages(messages.data(), int(messages.size()));
}

void CWiimoteKit::ReadCalibration(bool nunchuk) {
    acc_cal cal{};
    WiimoteCalibration& into = nunchuk ? m_nunchukCal : m_cal;
    // Reset first, so that each early return below leaves the typical values and not those of an
    // earlier remote or Nunchuk.
    into = WiimoteCalibration();
    if (!m_handle || !m_backend->GetAccCal(static_cast<cwiid_wiimote_t*>(m_handle),
                                           nunchuk ? CWIID_EXT_NUNCHUK : CWIID_EXT_NONE, &cal))
        return;
    // Equal readings would give Motion a span of 0 for that axis. One such axis rejects the whole
    // calibration, so the values of two sources are never mixed.
    for (int i = 0; i < 3; ++i)
        if (cal.one[i] == cal.zero[i])
            return; // unusable: keep the typical values
    std::copy(cal.zero, cal.zero + 3, into.zero);
    std::copy(cal.one, cal.one + 3, into.one);
}

// Applies the messages in order and collects the flags, so a batch leads to at most one callback,
// which sees the final state. A press and release in one batch still set WIIMOTE_BUTTONS_CHANGED,
// though the button word ends as it began.
unsigned CWiimoteKit::ApplyMessages(const cwiid_mesg* messages, int count) {
    unsigned changed = 0;
    for (int m = 0; m < count; ++m) {
        const cwiid_mesg& mesg = messages[m];
        switch (mesg.type) {
        case CWIID_MESG_STATUS: {
            // The battery level is updated without a change flag, so a caller has to read it from
            // the state.
            m_state.battery = mesg.status_mesg.battery;
            const WiimoteExtension ext = Extension(int(mesg.status_mesg.ext_type));
            // Status messages that repeat the same extension stop here, so the calibration is read
            // only when a Nunchuk newly appears.
            if (ext == m_state.extension)
                break;
            const WiimoteExtension before = m_state.extension;
            m_state.extension = ext;
            switch (ext) {
            case WiimoteExtension::None:
                changed |= WIIMOTE_EXTENSION_DISCONNECTED;
                m_motionPlus = false;
                break;
            case WiimoteExtension::Nunchuk:
                changed |= WIIMOTE_NUNCHUK_CONNECTED;
                // The Nunchuk has an accelerometer of its own, whose calibration must be in place
                // before its messages are converted.
                ReadCalibration(true);
                break;
            case WiimoteExtension::Classic:
                changed |= WIIMOTE_CLASSIC_CONNECTED;
                break;
            case WiimoteExtension::Balance:
                changed |= WIIMOTE_BALANCE_CONNECTED;
                break;
            case WiimoteExtension::MotionPlus:
                changed |= WIIMOTE_MOTIONPLUS_DETECTED;
                m_motionPlus = true;
                break;
            case WiimoteExtension::Unknown:
                break;
            }
            // Clears held buttons and stick position once the Nunchuk is gone; this raises no
            // Nunchuk flags of its own.
            if (before == WiimoteExtension::Nunchuk)
                m_state.nunchuk = WiimoteNunchukState();
            break;
        }
        case CWIID_MESG_BTN: {
            const uint16_t word = ButtonWord(mesg.btn_mesg.buttons);
            if (word != m_state.buttons) {
                m_state.buttons = word;
                changed |= WIIMOTE_BUTTONS_CHANGED;
            }
            break;
        }
        case CWIID_MESG_ACC: {
            float acc[3], pitch = 0.0f, roll = 0.0f;
            const bool oriented = Motion(mesg.acc_mesg.acc, m_cal, acc, &pitch, &roll);
            // Exact comparison is enough: the same raw bytes and calibration give the same floats.
            if (acc[0] != m_state.accX || acc[1] != m_state.accY || acc[2] != m_state.accZ) {
                m_state.accX = acc[0];
                m_state.accY = acc[1];
                m_state.accZ = acc[2];
                changed |= WIIMOTE_ACCEL_CHANGED;
            }
            // A zero vector has no direction, so pitch and roll keep their last values while the
            // acceleration above is still updated.
            if (oriented && (pitch != m_state.pitch || roll != m_state.roll)) {
                m_state.pitch = pitch;
                m_state.roll = roll;
                changed |= WIIMOTE_ORIENTATION_CHANGED;
            }
            break;
        }
        case CWIID_MESG_IR:
            for (int i = 0; i < CWIID_IR_SRC_COUNT; ++i) {
                const cwiid_ir_src& src = mesg.ir_mesg.src[i];
                // A source that is not valid leaves the dot as constructed, so the position of a
                // lost dot is dropped. That counts as one change and is not repeated while the dot
                // stays away.
                WiimoteDot dot;
                dot.visible = src.valid != 0;
                if (dot.visible) {
                    // Scaled to 0 to 1 over the camera's range: half of CWIID_IR_X_MAX gives 0.5.
                    dot.x = std::clamp(float(src.pos[CWIID_X]) / float(CWIID_IR_X_MAX), 0.0f, 1.0f);
                    dot.y = std::clamp(float(src.pos[CWIID_Y]) / float(CWIID_IR_Y_MAX), 0.0f, 1.0f);
                    dot.size = src.size;
                }
                WiimoteDot& was = m_state.dots[i];
                if (dot.visible != was.visible || dot.x != was.x || dot.y != was.y || dot.size != was.size) {
                    was = dot;
                    changed |= WIIMOTE_IR_CHANGED;
                }
            }
            break;
        case CWIID_MESG_NUNCHUK: {
            WiimoteNunchukState& n = m_state.nunchuk;
            const bool c = (mesg.nunchuk_mesg.buttons & CWIID_NUNCHUK_BTN_C) != 0;
            const bool z = (mesg.nunchuk_mesg.buttons & CWIID_NUNCHUK_BTN_Z) != 0;
            if (c != n.c || z != n.z) {
                n.c = c;
                n.z = z;
                changed |= WIIMOTE_NUNCHUK_BUTTONS_CHANGED;
            }
            const float jx = Stick(mesg.nunchuk_mesg.stick[CWIID_X]);
            const float jy = Stick(mesg.nunchuk_mesg.stick[CWIID_Y]);
            if (jx != n.joyX || jy != n.joyY) {
                n.joyX = jx;
                n.joyY = jy;
                changed |= WIIMOTE_NUNCHUK_JOYSTICK_CHANGED;
            }
            float acc[3], pitch = 0.0f, roll = 0.0f;
            // Same conversion as for the remote, but with the Nunchuk's own calibration.
            const bool oriented = Motion(mesg.nunchuk_mesg.acc, m_nunchukCal, acc, &pitch, &roll);
            if (acc[0] != n.accX || acc[1] != n.accY || acc[2] != n.accZ) {
                n.accX = acc[0];
                n.accY = acc[1];
                n.accZ = acc[2];
                changed |= WIIMOTE_NUNCHUK_ACCEL_CHANGED;
            }
            if (oriented && (pitch != n.pitch || roll != n.roll)) {
                n.pitch = pitch;
                n.roll = roll;
                changed |= WIIMOTE_NUNCHUK_ORIENTATION_CHANGED;
            }
            break;
        }
        case CWIID_MESG_ERROR:
            // The rest of the batch is still applied. The handle is not closed here, and no change
            // flag is raised.
            m_lost = true;
            break;
        default:
            break;
        }
    }
    return Notify(changed);
}

// The mask decides only whether the callback runs; it then receives all the changed bits. With a
// mask for buttons alone, a batch that changes buttons and acceleration passes both flags, and one
// that changes acceleration alone passes nothing. The return value ignores the mask.
unsigned CWiimoteKit::Notify(unsigned changed) {
    if (changed && m_callback && (changed & m_callbackMask))
        m_callback(*this, changed);
    return changed;
}

void CWiimoteKit::SetLEDs(int mask) {
    // The low four bits stand for the four LEDs and higher ones are dropped: 0x1F is sent as 0x0F.
    if (m_handle)
        m_backend->SetLed(static_cast<cwiid_wiimote_t*>(m_handle), uint8_t(mask & 0x0F));
}

void CWiimoteKit::SetRumble(bool on) {
    // Without a connection the request is dropped and not repeated after a later connect.
    if (m_handle)
        m_backend->SetRumble(static_cast<cwiid_wiimote_t*>(m_handle), on ? 1 : 0);
}

void CWiimoteKit::SetReportType(int type, bool /*continuous*/) {
    // cwiid reports on change; the type chooses which parts are reported.
    uint8_t mode = CWIID_RPT_STATUS | CWIID_RPT_BTN | CWIID_RPT_ACC | CWIID_RPT_IR;
    if (type == WIIMOTE_IN_BUTTONS_ACCEL_IR_EXT)
        mode |= CWIID_RPT_EXT;
    // Kept even without a connection, but the mode is sent only to a remote that is connected.
    m_reportType = type;
    if (m_handle)
        m_backend->SetReportMode(static_cast<cwiid_wiimote_t*>(m_handle), mode);
}

void CWiimoteKit::DisableMotionPlus() {
    if (m_handle)
        m_backend->SetMotionPlus(static_cast<cwiid_wiimote_t*>(m_handle), false);
    // Cleared without waiting for the remote; a later status message that newly reports MotionPlus
    // sets it again.
    m_motionPlus = false;
}

// Replaces the one callback; an empty function or a mask of 0 turns it off. It must be set before
// the PollConnect that succeeds to receive WIIMOTE_CONNECTED.
void CWiimoteKit::ChangedCallback(StateChangeFn fn, unsigned mask) {
    m_callback = std::move(fn);
    m_callbackMask = mask;
}
