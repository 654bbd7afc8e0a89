// The MIDI In (type 144) and MIDI Out (type 330) components over the MIDI port layer, and their
// single-port forms MIDI In Select (512) and MIDI Out Select (513). MIDI In lists "PC Keyboard"
// (option 0) and then input port i - 1 at option i; MIDI Out lists output port i at option i.
#pragma once
#include <vector>

#include "components/gui/option_selector.h"

struct CMidiMessage;

class CInstXMidiIn : public CInstOptionSelector {
public:
    static constexpr int kPcKeyboard = 0;

    CInstXMidiIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstXMidiIn() override;
    const char* GetRuntimeClassName() const override { return "CInstXMidiIn"; }
    CString GetTypeName() override { return "MIDI In"; }
    CString GetHelpText() override {
        return "Allows you to select and use input from an external MIDI device. You can also use the "
               "keyboard "
               "on your PC";
    }

    // ---- Selector ----------------------------------------------------------------------
    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    void DeselectOption(int index) override;
    bool IsOptionUnavailable(int index) override;
    CString GetEmptyText() override { return "<no devices>"; }

    // ---- From the engine, on the thread of the input ------------------------------------
    void SendMidi(CMidiMessage* message);
    void SendSysex(const BYTE* bytes, int length, unsigned timestamp);

    // ---- CInst -------------------------------------------------------------------------
    void Disconnect() override;
    void Reconnect() override;

    std::vector<bool> m_deviceFailed; // the device's name could not be read

protected:
    void ForgetEngineSlots();
    int DeviceCount() const { return int(m_deviceFailed.size()); }
};

class CInstXMidiOut : public CInstOptionSelector {
public:
    CInstXMidiOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstXMidiOut() override;
    const char* GetRuntimeClassName() const override { return "CInstXMidiOut"; }
    CString GetTypeName() override { return "MIDI Out"; }
    CString GetHelpText() override { return "Allows you to send MIDI data to an external MIDI device"; }

    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    void DeselectOption(int index) override;
    bool IsOptionUnavailable(int index) override;
    CString GetEmptyText() override { return "<no devices>"; }
    using CInstOptionSelector::L2R_TriggerId;
    // Every message goes to each selected port, in ascending order.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;

    void Disconnect() override;
    void Reconnect() override;

    std::vector<bool> m_deviceUnavailable; // unreadable name, or held by another application
    std::vector<bool> m_deviceProbed;

protected:
    // The port is held by another component of the engine or by another application.
    bool IsHeldElsewhere(int index);
    void ForgetEngineSlots();
    int DeviceCount() const { return int(m_deviceUnavailable.size()); }
};

// Registers the MIDI component classes with the factory, hands the engine its calls into MIDI
// In and installs the port layer's engine entries.
void RegisterMidiComponents();

// The engine slot of an input (output) port, -1 when it falls outside the table's half.
int MidiInSlot(int port);
int MidiOutSlot(int port);
