// The MIDI In (type 144) and MIDI Out (type 330) components in their keyboard-only form: the
// MIDI In lists "PC Keyboard" (option 0) and no ports yet, the MIDI Out lists no ports. The
// port layer adds its ports after option 0 (MIDI In) and from option 0 (MIDI Out).
#pragma once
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

private:
    void ForgetEngineSlots();
};

class CInstXMidiOut : public CInstOptionSelector {
public:
    CInstXMidiOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstXMidiOut() override = default;
    const char* GetRuntimeClassName() const override { return "CInstXMidiOut"; }
    CString GetTypeName() override { return "MIDI Out"; }
    CString GetHelpText() override { return "Allows you to send MIDI data to an external MIDI device"; }

    void RefreshOptions() override;
    CString GetEmptyText() override { return "<no devices>"; }
    using CInstOptionSelector::L2R_TriggerId;
    // Without ports there is nowhere to send: the message is dropped.
    void L2R_TriggerId(int /*id*/, CMidiMessage* /*message*/, int /*in*/) override {}
};

// Registers both classes with the factory and hands the engine its calls into MIDI In.
void RegisterMidiComponents();
