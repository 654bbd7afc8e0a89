// Wiimote, Wiimote IR and Wii Nunchuk: a Wii Remote polled on the 10 ms ticker, and the two
// readers of the infrared dots and the Nunchuk of a remote a Wiimote component connected.
#pragma once
#include <memory>
#include <vector>

#include "components/value/timers.h"
#include "platform/wiimote/wiimote_kit.h"

class CInstWiimote;

// The remotes of connected Wiimote components; a reference r selects entry r - 1. A remote
// taken off leaves an empty slot, so the references of the others stay right.
extern std::vector<CWiimoteKit*> g_connectedWiimotes;
// The remote of a reference; null outside the list or for an empty slot.
CWiimoteKit* FindConnectedWiimote(int reference);

class CInstWiimote : public CInstTicker100 {
public:
    CInstWiimote(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWiimote() override;
    const char* GetRuntimeClassName() const override { return "CInstWiimote"; }
    CString GetTypeName() override { return "Wiimote"; }
    CString GetHelpText() override {
        return "Allows you to use input from a Wiimote that is connected to your PC via Bluetooth";
    }

    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool TriggerOnNewLink(int) override { return false; }

    // The tick: Poll under the engine's view lock.
    void SendTick() override;
    // Stop: disconnected and unlisted, but still on the tick list. Start: back on it.
    void Unregister() override;
    void Register() override;

    void Connect();
    void Poll();
    CWiimoteKit& GetRemote() { return m_remote; }
    static void OnStateChange(CWiimoteKit& remote, unsigned changed);

private:
    void CompleteConnect();
    void SendButtonChanges();
    void SendMotion();
    void ToggleButton(int index);
    void Send(int out, int id);

    CWiimoteKit m_remote;
    bool m_connected = false;
    int m_reference = 0;
    bool m_buttons[11] = {};
    float m_pitch = 0.0f, m_roll = 0.0f, m_accX = 0.0f, m_accY = 0.0f, m_accZ = 0.0f;
};

class CInstWiimoteIR : public CInst {
public:
    CInstWiimoteIR(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstWiimoteIR"; }
    CString GetTypeName() override { return "Wiimote IR"; }
    CString GetHelpText() override {
        return "Allows you to access the ifrared input from a Wiimote that is connected to your PC via "
               "Bluetooth";
    }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int, int) override { return 0; }

private:
    struct Dot {
        bool visible = false, wasVisible = false;
        float x = 0.0f, y = 0.0f;
        int size = 0;
    };
    CWiimoteKit* m_pRemote = nullptr;
    Dot m_dots[4];
};

class CInstWiiNunchuck : public CInst {
public:
    CInstWiiNunchuck(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstWiiNunchuck"; }
    CString GetTypeName() override { return "Wii Nunchuk"; }
    CString GetHelpText() override {
        return "Allows you to access the Nunchuk input from a Wiimote that is connected to your PC via "
               "Bluetooth";
    }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int, int) override { return 0; }

private:
    CWiimoteKit* m_pRemote = nullptr;
    bool m_c = false, m_z = false;
    float m_values[7] = {}; // joystick x, y, pitch, roll, acceleration x, y, z
};

void RegisterWiimoteComponents();
