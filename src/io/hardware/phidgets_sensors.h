// The accelerometer (2 or 3 axes) and the thermocouple board (1 to 4 inputs): measured values
// as float outputs, per-channel change triggers set from the schematic.
#pragma once
#include "io/hardware/phidgets_base.h"

class CInstPhidgetsAccel : public CInstPhidgets {
public:
    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsAccel"; }
    CString GetTypeName() override { return "Ph Accelerometer"; }
    CString GetHelpText() override {
        return "Communicates with the Phidgets Accelerometer board (both 2 and 3 axis)";
    }
    bool IsSupportedDeviceId(int id) override { return id == 113 || id == 126; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread.
    void OnDeviceValue(int axis, float value);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    float R2L_GetFloat(int id, int out) override;

    void SetSensitivity(int axis);

    float m_axes[3] = {};
};

class CInstPhidgetsTemp : public CInstPhidgets {
public:
    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsTemp"; }
    CString GetTypeName() override { return "Ph Temperature (1-4 inputs)"; }
    CString GetHelpText() override { return "Communicates with the Phidgets Temperature board (1-4 inputs)"; }
    bool IsSupportedDeviceId(int id) override { return id == 50 || id == 112; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread.
    void OnDeviceValue(int input, float value);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    // Output 1 reads the board's ambient temperature afresh on every pull.
    float R2L_GetFloat(int id, int out) override;

    void SetThermocoupleType(int input);
    void SetSensitivity(int input);
    // The library's type code of a thermocouple text: "J" 2, "E" 3, "T" 4, anything else 1 (K).
    static int ThermocoupleType(const CString& text);

    float m_temperatures[4] = {};
};
