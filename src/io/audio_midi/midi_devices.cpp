/*
 * Keeps process-wide lists of the MIDI ports, lets two components choose a port by number and lets
 * two others publish the lists. The lists are filled when the first Devices component is created;
 * after that the selection notes below change only the availability flags, until a reset.
 * Components send a trigger id from their outputs, and the values are read back through the R2L
 * methods, so state is stored before the trigger goes out. Input option numbers are one higher
 * than port numbers, because option 0 is the PC keyboard; output options equal port numbers.
 */
#include "io/audio_midi/midi_devices.h"

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/midi/midi_ports.h"

std::vector<CString> g_midiInDeviceNames;
std::vector<int> g_midiInDeviceAvailable;
int g_midiInChoiceCount = -1;
std::vector<CString> g_midiOutDeviceNames;
std::vector<int> g_midiOutDeviceAvailable;
int g_midiOutChoiceCount = -1;

// Each direction is built only while its count is negative. Zero is a valid result for outputs, so
// it must not stand for "not built".
void BuildMidiDeviceLists() {
    if (g_midiInChoiceCount < 0) {
        const int devices = CMidiLMain::MidiGetInDeviceCount();
        // With two ports the count is 3: option 0 is the keyboard, options 1 and 2 are ports 0 and
        // 1. That is why the flag of port i is at i + 1.
        g_midiInChoiceCount = devices + 1;
        g_midiInDeviceAvailable.assign(size_t(g_midiInChoiceCount), 1);
        g_midiInDeviceNames.assign(1, CString("PC Keyboard"));
        for (int i = 0; i < devices; ++i) {
            CString name;
            if (!CMidiLMain::MidiGetInDeviceName(i, name))
                g_midiInDeviceAvailable[size_t(i + 1)] = 0;
            // The name is added even when the query failed, so that names and availability flags
            // keep the same indexes.
            g_midiInDeviceNames.push_back(name);
        }
    }
    if (g_midiOutChoiceCount < 0) {
        const int devices = CMidiLMain::MidiGetOutDeviceCount();
        g_midiOutChoiceCount = devices;
        g_midiOutDeviceAvailable.assign(size_t(devices), 1);
        g_midiOutDeviceNames.clear();
        for (int i = 0; i < devices; ++i) {
            CString name;
            if (!CMidiLMain::MidiGetOutDeviceName(i, name))
                g_midiOutDeviceAvailable[size_t(i)] = 0;
            g_midiOutDeviceNames.push_back(name);
        }
    }
}

// Putting the counts back to -1 is what makes the next build ask for the ports again. The vectors
// are emptied in place, so pointers handed out by the Devices components still refer to them.
void ResetMidiDeviceLists() {
    g_midiInDeviceNames.clear();
    g_midiInDeviceAvailable.clear();
    g_midiInChoiceCount = -1;
    g_midiOutDeviceNames.clear();
    g_midiOutDeviceAvailable.clear();
    g_midiOutChoiceCount = -1;
}

// While the lists are not built the flag vector is empty, so an outcome noted then is dropped, as
// is option -1.
void MidiNoteInSelection(int option, bool ok) {
    if (option >= 0 && size_t(option) < g_midiInDeviceAvailable.size())
        g_midiInDeviceAvailable[size_t(option)] = ok ? 1 : 0;
}

void MidiNoteOutSelection(int option, bool ok) {
    if (option >= 0 && size_t(option) < g_midiOutDeviceAvailable.size())
        g_midiOutDeviceAvailable[size_t(option)] = ok ? 1 : 0;
}

namespace {

// The Select components' reaction to a number at their Device input.
template <class Selector> void ChooseDevice(Selector& s, int id, int deviceInput, int currentOut, int busyOut) {
    if (deviceInput >= s.GetInputCount())
        return;
    const int wanted = s.GetInput(deviceInput)->R2L_GetInt(id);
    if (wanted == s.m_current)
        return;
    s.m_selectOk = 1;
    s.DeselectOption(s.m_current);
    if (wanted == -1) {
        s.m_current = -1;
    } else {
        s.ToggleOption(wanted);
        if (!s.IsSelected(wanted))
            s.m_selectOk = 0;
    }
    if (currentOut < s.GetOutputCount())
        s.GetOutput(currentOut)->L2R_TriggerId(id);
    if (!s.m_selectOk && busyOut < s.GetOutputCount())
        s.GetOutput(busyOut)->L2R_TriggerId(id);
}

} // namespace

// ---- MIDI In Select ---------------------------------------------------------------------------

CInstMidiInSelect::CInstMidiInSelect(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstXMidiIn(synth, parent, symbol, x, y) {
    m_singleSelect = 1;
    RegisterWithSynth();
}

void CInstMidiInSelect::L2R_TriggerId(int id, int in) {
    // Device number at input 0, current option at output 1, failed selection at output 2. The Out
    // version has its device number at input 1 and uses outputs 0 and 1.
    if (in == 0)
        ChooseDevice(*this, id, 0, 1, 2);
}

int CInstMidiInSelect::R2L_GetInt(int, int out) {
    return out == 1 ? m_current : 0;
}

// Announces the current option once after loading, since ChooseDevice sends nothing as long as the
// number stays the same.
void CInstMidiInSelect::AfterLoad() {
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
}

// ---- MIDI Out Select --------------------------------------------------------------------------

CInstMidiOutSelect::CInstMidiOutSelect(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstXMidiOut(synth, parent, symbol, x, y) {
    m_singleSelect = 1;
    RegisterWithSynth();
}

void CInstMidiOutSelect::L2R_TriggerId(int id, int in) {
    if (in == 1)
        ChooseDevice(*this, id, 1, 0, 1);
}

int CInstMidiOutSelect::R2L_GetInt(int, int out) {
    return out == 0 ? m_current : 0;
}

void CInstMidiOutSelect::AfterLoad() {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
}

// ---- MIDI In Devices, MIDI Out Devices --------------------------------------------------------

namespace {

// One id is shared by the count, the names and the flags, so the three triggers count as one
// event. Components with fewer outputs send what they have.
void SendAllOutputs(CInst& c) {
    const int id = c.NextTriggerId();
    for (int out = 0; out < 3 && out < c.GetOutputCount(); ++out)
        c.GetOutput(out)->L2R_TriggerId(id);
}

} // namespace

CInstMidiInDevices::CInstMidiInDevices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    BuildMidiDeviceLists();
    RegisterWithSynth();
}

// The count is returned whatever output is asked; the arrays are tied to outputs 1 and 2.
int CInstMidiInDevices::R2L_GetInt(int, int) {
    return g_midiInChoiceCount;
}

// Returns the address of the shared list itself, so the caller must not delete it and sees later
// changes.
std::vector<CString>* CInstMidiInDevices::R2L_GetStringArray(int, int out) {
    return out == 1 ? &g_midiInDeviceNames : nullptr;
}

std::vector<int>* CInstMidiInDevices::R2L_GetIntArray(int, int out) {
    return out == 2 ? &g_midiInDeviceAvailable : nullptr;
}

void CInstMidiInDevices::AfterLoad() {
    SendAllOutputs(*this);
}

CInstMidiOutDevices::CInstMidiOutDevices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    BuildMidiDeviceLists();
    RegisterWithSynth();
}

int CInstMidiOutDevices::R2L_GetInt(int, int) {
    return g_midiOutChoiceCount;
}

std::vector<CString>* CInstMidiOutDevices::R2L_GetStringArray(int, int out) {
    return out == 1 ? &g_midiOutDeviceNames : nullptr;
}

std::vector<int>* CInstMidiOutDevices::R2L_GetIntArray(int, int out) {
    return out == 2 ? &g_midiOutDeviceAvailable : nullptr;
}

void CInstMidiOutDevices::AfterLoad() {
    SendAllOutputs(*this);
}

// ---- Registration -----------------------------------------------------------------------------

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// The names registered here equal what GetRuntimeClassName returns for each class.
void RegisterMidiDeviceComponents() {
    RegisterComponentClass("CInstMidiInSelect", &Create<CInstMidiInSelect>);
    RegisterComponentClass("CInstMidiOutSelect", &Create<CInstMidiOutSelect>);
    RegisterComponentClass("CInstMidiInDevices", &Create<CInstMidiInDevices>);
    RegisterComponentClass("CInstMidiOutDevices", &Create<CInstMidiOutDevices>);
}
