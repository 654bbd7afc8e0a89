// The RFID reader and the LED 64 board.
#pragma once
#include "io/hardware/phidgets_base.h"

// Tag reader component. Inputs 2 to 5 set the antenna, the LED and two digital outputs; outputs 1
// to 3 give the antenna state, tag presence and tag text. The library thread just posts events,
// and the members below are written in OnSyncEvent and L2R_TriggerId.
class CInstPhidgetsRFID : public CInstPhidgets {
public:
    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsRFID"; }
    CString GetTypeName() override { return "Ph RFID"; }
    CString GetHelpText() override { return "Communicates with the Phidgets RFID board"; }
    bool IsSupportedDeviceId(int id) override { return id == 48 || id == 49; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: a tag came (its ten hex digits), or left the field.
    void OnDeviceValue(const CString& tag);
    void OnDeviceState();
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    bool R2L_GetBoolean(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;

    bool m_antenna = false;
    bool m_found = false;
    // Empty once the tag has left; output 3 returns it.
    CString m_tag;
};

// LED board component. Input 2 selects an LED, input 3 sets its brightness, and inputs 4 and 5 set
// voltage and current limit for the board.
class CInstPhidgetsLED : public CInstPhidgets {
public:
    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsLED"; }
    CString GetTypeName() override { return "Ph LED 64"; }
    CString GetHelpText() override { return "Communicates with the Phidgets LED board"; }
    bool IsSupportedDeviceId(int id) override { return id == 74 || id == 76; }

    void CreateDevice() override;
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;

    int m_count = 0;
    int m_selected = 0;
    // Brightness of the LED in m_selected, 0 to 100 when set through input 3.
    int m_luminance = 0;
};
