// Components that make MIDI messages from values (Midi Event, Note Event, Midi Chord), hold them
// back (Midi Buffer), or convert system-exclusive data to and from hexadecimal text; and Note to
// Int, a note name's number.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "model/inst.h"

// Midi Event (199).
class CInstMidiEvent : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiEvent"; }
    CString GetTypeName() override { return "Midi Event"; }
    CString GetHelpText() override { return "Generates a MIDI event"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

// Note Event (263): each trigger plays a note: note-on at once, note-off after the duration. A
// timer thread of the component sends both, under the propagation lock. Deleting the component
// ends the thread and sends the note-off of every sounding note at once.
class CInstNoteEvent : public CInst {
public:
    CInstNoteEvent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstNoteEvent() override;
    const char* GetRuntimeClassName() const override { return "CInstNoteEvent"; }
    CString GetTypeName() override { return "Note Event"; }
    CString GetHelpText() override { return "Generates a full note with NoteOn and NoteOff Midi events"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    // Taken out of its module: sounding notes end now, before the links go.
    void Disconnect() override;

    int m_channel = 1;
    int m_note = 64;
    int m_velocity = 127;
    int m_durationMs = 500;

private:
    struct Job {
        int channel, note, velocity, durationMs;
        int onId, offId;
        bool onSent = false;
        std::chrono::steady_clock::time_point offAt;
    };
    void PullField(int in);
    void Run();
    // Stops the timer thread and sends the note-off of every sounding note on this thread.
    void EndNotes();
    // Sends under the propagation lock; false when the component closes meanwhile.
    bool SendFromTimer(int status, const Job& job, int id);
    void Send(int status, const Job& job, int id);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Job> m_jobs;
    std::thread m_timer;
    std::atomic<bool> m_closing{false};
};

// Note to Int (267).
class CInstNoteNameToInt : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstNoteNameToInt"; }
    CString GetTypeName() override { return "Note to Int"; }
    CString GetHelpText() override { return "Converts a note name to the corresponding Midi note number."; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void InputLinksChanged(int in) override;
    static int NoteNumber(const CString& name);

    int m_value = 0;
    int m_lastId = -2;

private:
    void Compute();
};

// Midi Chord (34).
class CInstMidiChord : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiChord"; }
    CString GetTypeName() override { return "Midi Chord"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
};

// Midi Buffer (339).
class CInstMidiBuffer : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMidiBuffer"; }
    CString GetTypeName() override { return "Midi Buffer"; }
    CString GetHelpText() override { return "Collects Midi events to be sent together when a flush trigger is received"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_TriggerId(int id, int in) override;

    struct Event {
        int status, channel, data1, data2;
    };
    std::vector<Event> m_events;
};

// String to Sysex (506).
class CInstStringToSysex : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstStringToSysex"; }
    CString GetTypeName() override { return "String to Sysex"; }
    CString GetHelpText() override { return "Takes a string of hex and sends it out as MIDI system exclusive data"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    // The bytes of a hexadecimal text; empty below 4 characters.
    static std::vector<BYTE> HexToSysex(const CString& text);
};

// Sysex to String (505).
class CInstSysexToString : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSysexToString"; }
    CString GetTypeName() override { return "Sysex to String"; }
    CString GetHelpText() override { return "Converts incoming MIDI system exclusive data to a string of hex"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    CString R2L_GetString(int, int, int) override { return m_text; }
    static CString SysexToHex(const BYTE* bytes, int length);

    CString m_text;
};

void RegisterMidiGeneratorComponents();
