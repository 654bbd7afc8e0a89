// MIDI In Select (512) and MIDI Out Select (513): one port chosen by number at an Int input;
// MIDI In Devices (514) and MIDI Out Devices (515): the process-wide lists of the MIDI choices,
// their names and whether the last attempt to select each one succeeded.
#pragma once
#include <vector>

#include "io/audio_midi/midi_in_out.h"

// The process-wide lists, built once by the first Devices component (-1: not built).
extern std::vector<CString> g_midiInDeviceNames;
extern std::vector<int> g_midiInDeviceAvailable;
extern int g_midiInChoiceCount;
extern std::vector<CString> g_midiOutDeviceNames;
extern std::vector<int> g_midiOutDeviceAvailable;
extern int g_midiOutChoiceCount;
void BuildMidiDeviceLists();
// Forgets the lists (tests).
void ResetMidiDeviceLists();
// A MIDI In (Out) component tried to select an option: the availability entry of that index
// follows the outcome; indexes outside the list are ignored.
void MidiNoteInSelection(int option, bool ok);
void MidiNoteOutSelection(int option, bool ok);

// The plain component box of CInst for the Select components: no option list, no clicks.
#define FG_PLAIN_BOX_OVERRIDES                                                                         \
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override { CInst::Draw(g, zoom, a, b); }     \
    void DrawFace(gfx::Graphics* g, float x, float y, float s) override { CInst::DrawFace(g, x, y, s); } \
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override { CInst::GetRect(x, y, w, h, zoom); } \
    void MouseEvent(MouseEventRecord* record) override { CInst::MouseEvent(record); }                 \
    bool MouseClick(float x, float y) override { return CInst::MouseClick(x, y); }                    \
    void SetSize(float w, float h) override { CInst::SetSize(w, h); }                                 \
    bool IsResizable() override { return false; }

class CInstMidiInSelect : public CInstXMidiIn {
public:
    CInstMidiInSelect(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiInSelect"; }
    CString GetTypeName() override { return "MIDI In Select"; }
    CString GetHelpText() override { return "Allows you to select a single MIDI In device to receive data from"; }
    FG_PLAIN_BOX_OVERRIDES

    using CInstXMidiIn::L2R_TriggerId;
    using CInstXMidiIn::R2L_GetInt;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;

    BYTE m_selectOk = 1;
};

class CInstMidiOutSelect : public CInstXMidiOut {
public:
    CInstMidiOutSelect(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiOutSelect"; }
    CString GetTypeName() override { return "MIDI Out Select"; }
    CString GetHelpText() override { return "Allows you to select a single MIDI Out device to send data to"; }
    FG_PLAIN_BOX_OVERRIDES

    using CInstXMidiOut::L2R_TriggerId;
    using CInstXMidiOut::R2L_GetInt;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;

    BYTE m_selectOk = 1;
};

#undef FG_PLAIN_BOX_OVERRIDES

class CInstMidiInDevices : public CInst {
public:
    CInstMidiInDevices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiInDevices"; }
    CString GetTypeName() override { return "MIDI In Devices"; }
    CString GetHelpText() override { return "Returns the number of available MIDI In devices and their names"; }
    using CInst::R2L_GetInt;
    int R2L_GetInt(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    void AfterLoad() override;
};

class CInstMidiOutDevices : public CInst {
public:
    CInstMidiOutDevices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstMidiOutDevices"; }
    CString GetTypeName() override { return "MIDI Out Devices"; }
    CString GetHelpText() override { return "Returns the number of available MIDI Out devices and their names"; }
    using CInst::R2L_GetInt;
    int R2L_GetInt(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    void AfterLoad() override;
};

void RegisterMidiDeviceComponents();
