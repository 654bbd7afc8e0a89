// A schematic's ends towards a plug-in host: stereo in (TP In), mono in (VST In), mono out
// (Mono Out), and the XMIDI In that the PC keyboard and the host's MIDI reach.
#pragma once
#include "engine/host_io.h"
#include "engine/inst_dyn_base2.h"
#include "model/inst.h"

struct CMidiMessage;

inline constexpr int kHostInputFrames = 16384;
// The VST In's program reads the first 8192 samples of its buffer, wrapping there.
inline constexpr int kVstInReadFrames = 8192;

class CInstTPIn : public CInstDynBase2, public CHostStereoInput {
public:
    // The read position.
    bool KeepsStateInComponent() const override { return true; }
    CInstTPIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTPIn() override;
    const char* GetRuntimeClassName() const override { return "CInstTPIn"; }
    CString GetHelpText() override { return "Receives audio from Tessvan for applying effects"; }
    // Interleaved pairs, at most 16384 frames; the read position starts again at 0.
    void SetInput(const float* pairs, int frames) override;
    void Register() override;
    void Unregister() override;

    // Read by the compiled program, so in the low arena.
    struct Cells {
        int readPos;
        float left[kHostInputFrames];
        float right[kHostInputFrames];
    };
    Cells* m_cells = nullptr;
};

class CInstVstIn : public CInstDynBase2, public CHostMonoInput {
public:
    // The read position.
    bool KeepsStateInComponent() const override { return true; }
    CInstVstIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVstIn() override;
    const char* GetRuntimeClassName() const override { return "CInstVstIn"; }
    CString GetHelpText() override { return "receives a mono signal from the host when running as a VST plugin"; }
    // At most 16384 samples to the start of the buffer; the read position starts again at 0.
    void SetInput(const float* samples, int count) override;
    void Disconnect() override;
    void Reconnect() override;

    struct Cells {
        int readPos;
        float buffer[kHostInputFrames];
    };
    Cells* m_cells = nullptr;
};

// The engine builds its own program on the Mono Outs through their input 0.
class CInstMonoExtOut : public CInst {
public:
    CInstMonoExtOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoExtOut() override;
    const char* GetRuntimeClassName() const override { return "CInstMonoExtOut"; }
    CString GetHelpText() override { return "Sends a mono signal to the host when running as a VST plugin"; }
    void L2R_ReLink(unsigned id, int in) override;
    void L2R_ReLink(int id, int in) override;
    bool L2R_AmIRunning(int, int) override { return true; }
    void Disconnect() override;
    void Reconnect() override;
    using CInst::L2R_ReLink;
};

class CInstMidiExtIn : public CInst {
public:
    CInstMidiExtIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMidiExtIn() override;
    const char* GetRuntimeClassName() const override { return "CInstMidiExtIn"; }
    CString GetHelpText() override { return "Gets MIDI messages from an external MIDI controller. At the moment external MIDI input is only taken from your PC keyboard"; }
    void SendMidi(int triggerId, CMidiMessage* message);
    void SendAllNotesOff();
    void Disconnect() override;
    void Reconnect() override;
};
