// The process-wide MIDI port layer over RtMidi: up to 100 input and 100 output ports, chosen by
// index in a device list read once per process (the ALSA sequencer's ports where it exists,
// then a running JACK server's; the program's own ports are not listed).
//
// Input: the RtMidi callbacks (ALSA) and the JACK process calls (JACK input is read through JACK
// itself, one record per event) only copy the bytes into a preallocated ring per open port. One
// MIDI dispatch thread drains the rings, in order per port, and hands each message to the
// receiver of the port, which calls the engine bound to it. Each message is a value wave, run
// under the propagation lock, which the dispatch lets go between two messages for any thread that
// waits for it: input faster than the schematic takes it never shuts out the GUI thread. What the
// rings drop meanwhile is counted per port and written to the log (stderr). Binding, detaching
// and closing take the same lock, so no dispatch into an engine runs once MidiDetachSynth returns.
//
// Output: ALSA ports through RtMidi; a JACK port through a client of the layer's own, whose
// process call hands the port what the senders put into a ring, as much each cycle as the port's
// buffer has room for. A send waits for room half a second at most; one that cannot go (its
// server ended, no room in that time, longer than JACK carries) fails at once and is said: a
// system-exclusive send in a message box, a short one in the log.
//
// Every JACK call that waits for a server runs on the JACK thread within its bound (see
// platform/jack): a server that does not answer holds no caller, said once. A JACK port whose
// server ends is let go there (once JACK's own threads of the client are done): a dead client kept
// open keeps the process from the restarted server. Selecting the port again, reading the device
// lists again or giving the ports to the engine again opens it afresh once the server is back.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CSynth;

namespace midi {

// What an input device hands its messages to (on the MIDI dispatch thread).
class CMIDIReceiver {
public:
    virtual ~CMIDIReceiver() = default;
    // Bytes of a system-exclusive message, at most 1000 at a time.
    virtual void OnLongMessage(const BYTE* bytes, DWORD length, DWORD timestamp) = 0;
    // status | data1 << 8 | data2 << 16
    virtual void OnShortMessage(DWORD message, DWORD timestamp) = 0;
    virtual void OnLongError(const BYTE* /*bytes*/, DWORD /*length*/, DWORD /*timestamp*/) {}
    virtual void OnShortError(DWORD /*message*/, DWORD /*timestamp*/) {}
};

class CMIDIInDevice;
class CMIDIOutDevice;

} // namespace midi

class CKvMidiReceiver : public midi::CMIDIReceiver {
public:
    void OnLongMessage(const BYTE* bytes, DWORD length, DWORD timestamp) override;
    void OnShortMessage(DWORD message, DWORD timestamp) override;

    std::atomic<CSynth*> m_pSynth{nullptr}; // null: input dropped
    int m_port = -1;
};

class CMidiLMain {
public:
    static constexpr int kMaxPorts = 100;

    CMidiLMain() = delete;

    static void MidiInitPortTables();
    static bool MidiOpenInPort(CSynth* synth, int port);
    static bool MidiOpenOutPort(CSynth* synth, int port);
    static void MidiCloseInPort(int port);
    static void MidiCloseOutPort(int port);
    static void MidiCloseAllInPorts();
    static void MidiCloseAllOutPorts();
    static void MidiOpenPortsForSynth(CSynth* synth);
    // False too once the server of the port's JACK client has ended (for both: a JACK output
    // whose server ended is let go untouched when it is opened again or closed).
    static bool MidiIsInPortOpen(int port);
    static bool MidiIsOutPortOpen(int port);
    // status without the channel, channel 0 to 15; every value is cut to one byte.
    static bool MidiSendShortMessage(int port, int status, int channel, int data1, int data2);
    static bool MidiSendLongMessage(short port, const BYTE* bytes, int length);
    static int MidiGetInDeviceCount();
    static int MidiGetOutDeviceCount();
    // The device's product name; false (and the error text in name) when it cannot be read.
    static bool MidiGetInDeviceName(int device, CString& name);
    static bool MidiGetOutDeviceName(int device, CString& name);
    static void MidiDetachSynth(CSynth* synth);

    // Probe: opens a temporary output device on the port and closes it again; false when the
    // system refuses it.
    static bool MidiProbeOutPort(int port);

    // Input records the ring of an open port could not take (0 for a closed port).
    static uint64_t MidiGetInDroppedCount(int port);
    // Input records JACK or ALSA handed to an open port, taken or dropped (0 for a closed port).
    static uint64_t MidiGetInReceivedCount(int port);
    // The receiver of an open input port (null when closed).
    static CKvMidiReceiver* MidiGetReceiver(int port);

    // The JACK / ALSA client name of the layer's own devices; ports of clients whose name begins
    // with it are left out of the device lists.
    static void MidiSetClientName(const std::string& name);
    static std::string MidiGetClientName();
    // Reads the device lists again, and reopens each input whose server had ended where the new
    // list has its device in the same place. The program reads them once; tests that start their
    // own servers and clients call this first.
    static void MidiRescanDevices();
};

// The RtMidi input callback of an open input port, exposed for tests of its real-time rules:
// copies the bytes into the port's ring and wakes the dispatch thread.
void MidiInputCallback(double timestamp, std::vector<unsigned char>* message, void* device);
// An input device that is not opened, with its ring, for tests of the callback (owned by the
// caller; delete with MidiDeleteDetachedInDevice).
midi::CMIDIInDevice* MidiNewDetachedInDevice(midi::CMIDIReceiver* receiver);
void MidiDeleteDetachedInDevice(midi::CMIDIInDevice* device);
uint64_t MidiDeviceDroppedCount(const midi::CMIDIInDevice* device);

class CInst;

// What the port layer asks of the engine its input ports deliver to. The engine installs it with
// InstallMidiPortLayer; while an entry is missing, that part does nothing.
struct CMidiPortSynthCalls {
    // A channel message (note, controller, pitch bend, pressure, program change) from a port.
    void (*shortMessage)(CSynth* synth, short port, short command, short channel, short data1,
                         short data2) = nullptr;
    // The bytes of a system-exclusive message from a port.
    void (*longMessage)(CSynth* synth, short port, const BYTE* bytes, int length, int timestamp) = nullptr;
    // The component in a slot of the engine's port table: inputs from 0, outputs from kMaxPorts.
    CInst* (*portComponent)(CSynth* synth, int slot) = nullptr;
    // The slot of port 0: 1 while the program runs as a host, else 0.
    int (*slotBase)() = nullptr;
};
void MidiSetSynthCalls(const CMidiPortSynthCalls& calls);

// Where the layer's log lines (what the input rings dropped) go, from the dispatch thread: stderr
// while none is set; null sets that again.
void MidiSetLogSink(void (*sink)(const char* line));

// How MidiOpenPortsForSynth deselects the option of a component whose port failed to open.
void MidiSetDeselectHook(void (*deselect)(CInst* component, int option));
