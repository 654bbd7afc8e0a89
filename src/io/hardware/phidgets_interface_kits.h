// The interface kits (analog sensors, digital inputs and outputs), the touch board and the
// two-row text display.
#pragma once
#include "io/hardware/phidgets_base.h"

// Base of the kits and the touch board: the kit handle, its sensor and input handlers, and the
// digital outputs driven by inputs 2 on.
class CInstPhidgetsIfKit : public CInstPhidgets {
public:
    // digitalOutputs is the number of consecutive inputs, from 2 on, that switch outputs on the
    // board; 0 leaves every input to the base class.
    CInstPhidgetsIfKit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                       int digitalOutputs);
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsIfKit"; }

    // Reached through SetupDevice on the first Open, not from the constructor, so the override of
    // the derived class is the one that runs.
    void CreateDevice() override;
    // Needs the handle CreateDevice has made. An override must also call the base version, or
    // attach and detach stay unheard.
    void SetHandlers() override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    // Library thread.
    virtual void OnDeviceValue(int /*sensor*/, int /*value*/) {}
    // The empty body lets a board without digital inputs ignore these reports.
    virtual void OnDeviceState(int /*input*/, int /*state*/) {}

protected:
    int m_digitalOutputs; // inputs 2 .. 2 + m_digitalOutputs - 1
};

// Output 0 is the attached state, 1 to 8 are the sensor values and 9 to 16 the digital inputs;
// inputs 2 to 9 switch the digital outputs.
class CInstPhidgets8_8_8 : public CInstPhidgetsIfKit {
public:
    CInstPhidgets8_8_8(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPhidgets8_8_8"; }
    CString GetTypeName() override { return "Ph 8/8/8 Interface Kit"; }
    CString GetHelpText() override { return "Communicates with the Phidgets 8/8/8 Interface Kit board"; }
    // Compared with the id the library reports after an attach. For any other id CheckDevice
    // closes the handle and the component stays unattached.
    bool IsSupportedDeviceId(int id) override { return id == 69 || id == 125; }

    void OnAttach() override;
    void OnDeviceValue(int sensor, int value) override;
    void OnDeviceState(int input, int state) override;
    void OnSyncEvent(SyncEvent* event) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    // Filled by OnSyncEvent, not by the library's thread, which only posts events; that is why
    // reads take no lock. The last values stay after a detach.
    int m_sensorValues[8] = {};
    bool m_digitalInputs[8] = {};
};

// Has outputs only: inputs 2 to 5 switch them through the base class, and the one thing to read
// back is the attached state at output 0.
class CInstPhidgets0_0_4 : public CInstPhidgetsIfKit {
public:
    CInstPhidgets0_0_4(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsIfKit(synth, parent, symbol, x, y, 4) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgets0_0_4"; }
    CString GetTypeName() override { return "Ph 0/0/4 Interface Kit"; }
    CString GetHelpText() override { return "Communicates with the Phidgets 0/0/4 Interface Kit board"; }
    bool IsSupportedDeviceId(int id) override { return id == 64; }
};

// Works as the 0/0/4 kit does, with inputs 2 to 9 for its eight outputs.
class CInstPhidgets0_0_8 : public CInstPhidgetsIfKit {
public:
    CInstPhidgets0_0_8(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsIfKit(synth, parent, symbol, x, y, 8) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgets0_0_8"; }
    CString GetTypeName() override { return "Ph 0/0/8 Interface Kit"; }
    CString GetHelpText() override { return "Communicates with the Phidgets 0/0/8 Interface Kit board"; }
    bool IsSupportedDeviceId(int id) override { return id == 129; }
};

// Inputs 2 to 17 switch the digital outputs, and outputs 1 to 16 give the digital inputs.
// OnDeviceValue is not overridden, so sensor reports are ignored.
class CInstPhidgets0_16_16 : public CInstPhidgetsIfKit {
public:
    CInstPhidgets0_16_16(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsIfKit(synth, parent, symbol, x, y, 16) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgets0_16_16"; }
    CString GetTypeName() override { return "Ph 0/16/16 Interface Kit"; }
    CString GetHelpText() override { return "Communicates with the Phidgets 0/16/16 Interface Kit board"; }
    bool IsSupportedDeviceId(int id) override { return id == 68; }

    void OnDeviceState(int input, int state) override;
    void OnSyncEvent(SyncEvent* event) override;
    bool R2L_GetBoolean(int id, int out) override;

    // Digital input n at index n, read at output n + 1; false until its first report.
    bool m_digitalInputs[16] = {};
};

// One class serves both touch boards. It has no digital outputs, so inputs from 2 on fall through
// to the base, which ignores them.
class CInstPhidgetsTouch : public CInstPhidgetsIfKit {
public:
    CInstPhidgetsTouch(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstPhidgetsIfKit(synth, parent, symbol, x, y, 0) {}
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsTouch"; }
    CString GetTypeName() override { return "Ph Touch Linear/Circular"; }
    CString GetHelpText() override {
        return "Communicates with the Phidgets Linear and Circular Touch boards";
    }
    bool IsSupportedDeviceId(int id) override { return id == 118 || id == 119; }

    void OnAttach() override;
    void OnDeviceValue(int sensor, int value) override;
    void OnDeviceState(int input, int state) override;
    void OnSyncEvent(SyncEvent* event) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;

    // Output 1, from the board's digital input 0.
    bool m_near = false;
    // Output 2, from the board's digital input 1.
    bool m_touched = false;
    // Output 3, the last report of sensor 0; it is kept when the touch ends unless the board
    // reports another value.
    int m_value = 0;
};

// The text display: two rows of 20 characters.
class CInstPhidgets8_8_8LCD : public CInstPhidgets {
public:
    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgets8_8_8LCD"; }
    CString GetTypeName() override { return "Ph Text LCD"; }
    CString GetHelpText() override { return "Communicates with the Phidgets Text LCD board"; }
    bool IsSupportedDeviceId(int id) override { return id == 381; }

    // Makes a text display handle in place of a kit handle. The base SetHandlers is kept, so only
    // attach and detach come back from this board.
    void CreateDevice() override;
    // Inputs: 2 text, 3 position, 4 cursor, 5 backlight, 6 contrast, 7 brightness. A new position
    // alone writes nothing; it takes effect with the next text.
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    // position -1: the whole display; 0..39: one character; anything else writes nothing.
    void SetText(CString text, int position);
};
