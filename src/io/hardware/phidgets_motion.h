// The motion boards: advanced servo, stepper and DC motor controllers and the encoder board. An
// input selects one motor (or encoder); the settings act on it, the outputs show it, and the
// library's per-motor events pass only when they concern it.
#pragma once
#include <atomic>

#include "io/hardware/phidgets_base.h"

// The selected motor, written on the GUI thread and read by the library's handlers.
class CInstPhidgetsMotion : public CInstPhidgets {
public:
    CInstPhidgetsMotion(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int maxMotors);
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsMotion"; }

    // Library thread: whether an event of this motor reaches the outputs. Indexes beyond the
    // largest board of the kind never do, whatever is selected.
    bool IsSelected(int index) const {
        return index >= 0 && index < m_maxMotors && index == m_selected.load();
    }
    // A count the library reported, or -1 when it lies outside what a board of the kind has.
    int CheckedCount(int count) const { return count >= 0 && count <= m_maxMotors ? count : -1; }

    std::atomic<int> m_selected{0};

protected:
    // Stores a bool event for outputs first .. first + 3 and sends it; false when it is not one.
    bool StoreInput(SyncEvent* event, int first);
    // Library thread: a digital input change, posted for inputs 0..3 only.
    void PostInput(int input, int state, int first);

    int m_maxMotors;
    bool m_inputs[4] = {};
};

class CInstPhidgetsAdvServo : public CInstPhidgetsMotion {
public:
    static constexpr int kMaxServos = 8;
    CInstPhidgetsAdvServo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsMotion(synth, parent, symbol, x, y, kMaxServos) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsAdvServo"; }
    CString GetTypeName() override { return "Ph Servo Advanced"; }
    CString GetHelpText() override {
        return "Communicates with the Phidgets Advanced Servo board (both 1 and 8 motor)";
    }
    bool IsSupportedDeviceId(int id) override { return id == 58 || id == 130; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: position and velocity of a servo.
    void OnDeviceValue(int index, float position);
    void OnDeviceState(int index, float velocity);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    int m_count = 0;
    bool m_moving = false;
    float m_position = 0.0f;
    float m_velocity = 0.0f;
    float m_limits[6] = {}; // outputs 5..10: velocity, acceleration and position min and max
};

class CInstPhidgetsStepper : public CInstPhidgetsMotion {
public:
    static constexpr int kMaxMotors = 4;
    CInstPhidgetsStepper(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsMotion(synth, parent, symbol, x, y, kMaxMotors) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsStepper"; }
    CString GetTypeName() override { return "Ph Stepper Controller"; }
    CString GetHelpText() override {
        return "Communicates with the Phidgets Stepper Controller board (both 1 motor bipolar and 4 motor "
               "unipolar)";
    }
    bool IsSupportedDeviceId(int id) override { return id == 122 || id == 123; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: position, velocity and digital inputs.
    void OnDeviceValue(int index, long long position);
    void OnDeviceState(int index, float velocity);
    void OnDeviceInput(int input, int state);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    // Reads the selected motor's state and sends outputs 2 to 12.
    void RefreshMotor();

    int m_count = 0;
    bool m_moving = false;
    int m_position = 0;
    float m_values[7] = {}; // outputs 4..10: velocity, its limits, acceleration and current limits
    int m_positionMin = 0;
    int m_positionMax = 0;
};

class CInstPhidgetsMotorControl : public CInstPhidgetsMotion {
public:
    static constexpr int kMaxMotors = 4;
    CInstPhidgetsMotorControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsMotion(synth, parent, symbol, x, y, kMaxMotors) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsMotorControl"; }
    CString GetTypeName() override { return "Ph Motor Controller"; }
    CString GetHelpText() override {
        return "Communicates with the Phidgets Motor Controller board (both 2 motor HC and 4 motor LC)";
    }
    bool IsSupportedDeviceId(int id) override { return id == 88 || id == 89; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: velocity of a motor, digital inputs.
    void OnDeviceValue(int index, float velocity);
    void OnDeviceState(int input, int state);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    // Reads the selected motor's velocity and acceleration limits and sends outputs 2 to 4.
    void RefreshMotor();

    int m_count = 0;
    float m_velocity = 0.0f;
    float m_accelerationMin = 0.0f;
    float m_accelerationMax = 0.0f;
};

class CInstPhidgetsEncoder : public CInstPhidgetsMotion {
public:
    static constexpr int kMaxEncoders = 4;
    static constexpr int kMaxInputs = 4;
    // Times above this (ms) are reported as 0.
    static constexpr int kMaxTime = 600000;
    CInstPhidgetsEncoder(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsMotion(synth, parent, symbol, x, y, kMaxEncoders) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsEncoder"; }
    CString GetTypeName() override { return "Ph Encoder"; }
    CString GetHelpText() override {
        return "Communicates with the Phidgets Encoder boards (1x, 1xHS & 4xHS)";
    }
    bool IsSupportedDeviceId(int id) override { return id == 75 || id == 79 || id == 128; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: time since the last change (ms) and the change of an encoder; inputs.
    void OnDeviceValue(int index, int time, int change);
    void OnDeviceState(int input, int state);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    // Reads the selected encoder's position and index position; change and time become 0.
    void RefreshEncoder();

    int m_encoderCount = 0;
    int m_inputCount = 0;
    int m_position = 0;
    int m_change = 0;
    int m_time = 0;
    int m_indexPosition = 0;

private:
    void ReadPositions();
};

// An encoder's time and change on their way to the GUI thread, as two fields.
class SyncEventEncoder : public SyncEvent {
public:
    SyncEventEncoder(int time, int change, int index) : SyncEvent(index), m_time(time), m_change(change) {}
    int m_time;
    int m_change;
};
