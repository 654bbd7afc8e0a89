// Components that pass MIDI messages on selectively, re-tag them with a port or turn their
// fields into Int values; they run on the thread that delivers the message.
#pragma once
#include "model/inst.h"

// Filter (367): passes messages of the channel at input 1 (pulled with the message's trigger id).
class CInstMidiChannelFilter : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiChannelFilter"; }
    CString GetTypeName() override { return "Filter"; }
    CString GetHelpText() override {
        // Channels in a message count from 1, as in this help text: MIDI Out subtracts 1 before it
        // sends, so channel 16 leaves as 15.
        return "Filters out all the Midi channels except the specified one with range 1 to 16";
    }
    using CInst::L2R_TriggerId;
    // A same-named declaration hides the inherited overloads of L2R_TriggerId, so the using line
    // above must stay for the plain trigger overload to remain callable through this class.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
};

// Note Equal (212): passes messages whose data1 equals the note at input 1.
class CInstNoteEqual : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstNoteEqual"; }
    CString GetTypeName() override { return "Note Equal"; }
    CString GetHelpText() override {
        return "Filters out all midi notes allowing only those relating to the specified note to pass through";
    }
    using CInst::L2R_TriggerId;
    // What data1 holds depends on the status: in a note message it is the note number, in a
    // control change it is the controller number.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
};

// Filter Port (517): passes messages whose port equals input 1.
class CInstMidiFilterPort : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiFilterPort"; }
    CString GetTypeName() override { return "Filter Port"; }
    CString GetHelpText() override {
        return "Filters out midi messages allowing only those relating to the specified port to pass through";
    }
    using CInst::L2R_TriggerId;
    // Port numbers of real devices start at 0. Messages built by the MIDI generators carry port
    // -1, so they match a device port only after something has set their port.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
};

// Set Port (518): writes input 1 into the record's port (when linked) and passes it on.
class CInstMidiSetPort : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiSetPort"; }
    CString GetTypeName() override { return "Set Port"; }
    CString GetHelpText() override { return "Sets the port for a MIDI message"; }
    using CInst::L2R_TriggerId;
    // The record arrives through a non-const pointer, so a port written here lands in the sender's
    // own record and not in a copy.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
};

// Get Port (516).
class CInstMidiPort : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiPort"; }
    CString GetTypeName() override { return "Get Port"; }
    CString GetHelpText() override {
        return "Extracts the port information from a midi message\nIf no port information is present -1 is "
               "returned.";
    }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    int R2L_GetInt(int id, int out) override;
    // Goes through the Int reader, so both kinds of read give the same port for the same output.
    float R2L_GetFloat(int id, int out) override { return float(R2L_GetInt(id, out)); }
    // The start value equals the "no port" result in the help text, so a reader cannot tell "no
    // message yet" from "message without a port". 0 would not do as a marker, because it is a real
    // port.
    int m_port = -1;
};

// MIDI Splitter (235).
class CInstMidiToInt : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiToInt"; }
    CString GetTypeName() override { return "MIDI Splitter"; }
    CString GetHelpText() override {
        return "Splits midi messages into component parts comprising status byte, midi channel, first data "
               "byte and second data byte\nYou'll need to refer to a MIDI resource in order to interpret these "
               "values.";
    }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    int R2L_GetInt(int id, int out) override;
    // Converts whatever the Int reader returns for this output, so a change to the Int reader
    // reaches Float links too.
    float R2L_GetFloat(int id, int out) override { return float(R2L_GetInt(id, out)); }
    // Status and channel are kept apart, as in CMidiMessage: a note-on for channel 3 has status
    // 0x90 and channel 3, where the MIDI wire format packs both into the byte 0x92.
    short m_status = 0;
    // Starts at 0, which is outside the channel range of 1 to 16.
    short m_channel = 0;
    short m_data1 = 0;
    short m_data2 = 0;
};

// MIDI Aftertouch (234): channel pressure.
class CInstMidiAftertouch : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiAftertouch"; }
    CString GetTypeName() override { return "MIDI Aftertouch"; }
    CString GetHelpText() override {
        return "Allows you to extract Aftertouch (channel pressure) messages from MIDI data";
    }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    // Ignores id and output and pulls nothing: it returns the pressure stored last, so a read
    // between two messages repeats the earlier value.
    int R2L_GetInt(int, int) override { return m_pressure; }
    float R2L_GetFloat(int, int) override { return float(m_pressure); }
    // A MIDI channel pressure message has a single data byte, so its value lies between 0 and 127.
    int m_pressure = 0;
};

// MIDI Pitch Bend (228).
class CInstMidiPitchBend : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiPitchBend"; }
    CString GetTypeName() override { return "MIDI Pitch Bend"; }
    CString GetHelpText() override { return "Allows you to extract pitch bend messages from MIDI data"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    // Returns the stored bend without pulling the input, the same for any output asked.
    int R2L_GetInt(int, int) override { return m_bend; }
    float R2L_GetFloat(int, int) override { return float(m_bend); }
    void InputLinksChanged(int in) override;
    // The centre position, so a wheel that has not moved yet reads as no bend. MIDI bends have 14
    // bits, data1 the low seven and data2 the high seven: data1 0 and data2 64 give 64 * 128 =
    // 8192, in a range of 0 to 16383.
    int m_bend = 8192;
};

// MIDI Control Change (166): the value of the controller chosen at input 1.
class CInstMidiCC : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiCC"; }
    CString GetTypeName() override { return "MIDI Control Change"; }
    CString GetHelpText() override { return "Allows you to extract control change messages from MIDI data"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    // Answers from the stored value, so changing the controller number at input 1 does not by
    // itself alter what is read here.
    int R2L_GetInt(int, int) override { return m_value; }
    float R2L_GetFloat(int, int) override { return float(m_value); }
    // In a MIDI control change data1 names the controller and data2 carries its value, 0 to 127.
    int m_value = 0;
};

// XMIDI Out (331): MIDI to the host when the program runs as a plug-in.
class CInstMidiExtOut : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiExtOut"; }
    CString GetTypeName() override { return "XMIDI Out"; }
    CString GetHelpText() override { return "Sends midi messages to the host when running as a plugin"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
};

// RegisterMidiComponents calls this along with the device and generator registrations, so code
// that calls that function needs no call of its own here.
void RegisterMidiFilterComponents();
