// The Wii Remote kit over libcwiid: connects the first remote off the GUI thread, keeps its
// state from the remote's messages and reports what changed. The header carries no cwiid types.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

union cwiid_mesg;
class IWiimoteBackend;

// Change flags of RefreshState and of the state-change callback.
enum : unsigned {
    WIIMOTE_CONNECTED = 0x1,
    WIIMOTE_BUTTONS_CHANGED = 0x2,
    WIIMOTE_ACCEL_CHANGED = 0x4,
    WIIMOTE_ORIENTATION_CHANGED = 0x8,
    WIIMOTE_IR_CHANGED = 0x100,
    WIIMOTE_NUNCHUK_CONNECTED = 0x200,
    WIIMOTE_NUNCHUK_BUTTONS_CHANGED = 0x400,
    WIIMOTE_NUNCHUK_ACCEL_CHANGED = 0x800,
    WIIMOTE_NUNCHUK_ORIENTATION_CHANGED = 0x1000,
    WIIMOTE_NUNCHUK_JOYSTICK_CHANGED = 0x2000,
    WIIMOTE_CLASSIC_CONNECTED = 0x4000,
    WIIMOTE_BALANCE_CONNECTED = 0x80000,
    WIIMOTE_MOTIONPLUS_DETECTED = 0x200000,
    WIIMOTE_EXTENSION_CONNECTED_ANY = 0x484200,
    WIIMOTE_MOTIONPLUS_EXTENSION_CONNECTED = 0x1000000,
    WIIMOTE_MOTIONPLUS_EXTENSION_DISCONNECTED = 0x2000000,
    WIIMOTE_EXTENSION_DISCONNECTED = 0x4000000,
};

// The button word: the remote's core button layout.
enum : uint16_t {
    WIIMOTE_BUTTON_LEFT = 0x0001,
    WIIMOTE_BUTTON_RIGHT = 0x0002,
    WIIMOTE_BUTTON_DOWN = 0x0004,
    WIIMOTE_BUTTON_UP = 0x0008,
    WIIMOTE_BUTTON_PLUS = 0x0010,
    WIIMOTE_BUTTON_TWO = 0x0100,
    WIIMOTE_BUTTON_ONE = 0x0200,
    WIIMOTE_BUTTON_B = 0x0400,
    WIIMOTE_BUTTON_A = 0x0800,
    WIIMOTE_BUTTON_MINUS = 0x1000,
    WIIMOTE_BUTTON_HOME = 0x8000,
};

// Report types: buttons, acceleration and infrared, with or without the extension.
enum : int { WIIMOTE_IN_BUTTONS_ACCEL_IR = 0x33, WIIMOTE_IN_BUTTONS_ACCEL_IR_EXT = 0x37 };

enum class WiimoteExtension { None, Nunchuk, Classic, Balance, MotionPlus, Unknown };

struct WiimoteDot {
    bool visible = false;
    float x = 0.0f, y = 0.0f; // 0..1
    int size = 0;
};

struct WiimoteNunchukState {
    bool c = false, z = false;
    float joyX = 0.0f, joyY = 0.0f;              // -1..1
    float pitch = 0.0f, roll = 0.0f;             // degrees, -90..90
    float accX = 0.0f, accY = 0.0f, accZ = 0.0f; // g
};

struct WiimoteState {
    uint16_t buttons = 0;
    float pitch = 0.0f, roll = 0.0f;
    float accX = 0.0f, accY = 0.0f, accZ = 0.0f;
    WiimoteDot dots[4];
    WiimoteExtension extension = WiimoteExtension::None;
    WiimoteNunchukState nunchuk;
    int battery = 0;
};

// Accelerometer calibration: the readings at 0 g and at 1 g per axis.
struct WiimoteCalibration {
    uint8_t zero[3] = {128, 128, 128};
    uint8_t one[3] = {154, 154, 154};
};

class CWiimoteKit {
public:
    using StateChangeFn = std::function<void(CWiimoteKit& remote, unsigned changed)>;

    CWiimoteKit();
    ~CWiimoteKit();
    CWiimoteKit(const CWiimoteKit&) = delete;
    CWiimoteKit& operator=(const CWiimoteKit&) = delete;

    // Starts connecting the first available remote on a thread of its own; false while connected
    // or connecting.
    bool BeginConnect();
    // GUI thread: 1 when the connect has just completed, -1 when it has just failed, else 0.
    int PollConnect();
    bool IsConnecting() const { return m_connecting; }
    void Disconnect();
    bool IsConnected() const { return m_handle != nullptr && !m_lost; }
    bool ConnectionLost() const { return m_lost; }
    // Takes the remote's waiting messages into the state; the change flags, 0 for none.
    unsigned RefreshState();
    const WiimoteState& State() const { return m_state; }

    void SetLEDs(int mask);
    void SetRumble(bool on);
    void SetReportType(int type, bool continuous);
    int GetReportType() const { return m_reportType; }
    void DisableMotionPlus();
    bool MotionPlusEnabled() const { return m_motionPlus; }
    bool IsBalanceBoard() const { return m_state.extension == WiimoteExtension::Balance; }
    void ChangedCallback(StateChangeFn fn, unsigned mask);

    // The state step alone: cwiid messages in, change flags out (the callback is told too).
    unsigned ApplyMessages(const cwiid_mesg* messages, int count);

    // Connects wait this long for a remote.
    static int s_connectTimeoutSeconds;

private:
    struct Pending;
    unsigned Notify(unsigned changed);
    void ReadCalibration(bool nunchuk);

    std::shared_ptr<IWiimoteBackend> m_backend;
    std::shared_ptr<Pending> m_pending;
    bool m_connecting = false;
    void* m_handle = nullptr;
    bool m_lost = false;
    bool m_motionPlus = false;
    int m_reportType = 0;
    WiimoteState m_state;
    WiimoteCalibration m_cal, m_nunchukCal;
    StateChangeFn m_callback;
    unsigned m_callbackMask = 0;
};

// Sources made after the call use the backend; null restores libcwiid.
void SetWiimoteBackend(std::shared_ptr<IWiimoteBackend> backend);
