// The Direct Sound Out component (type 169): two Mono inputs, left and right; runs the section
// feeding them once per frame of every DirectSound block and writes interleaved 16-bit stereo.
// Also the init program of a set of stream sections, which the compile frame (CComp::CompileAll)
// builds through it.
#pragma once
#include <vector>

#include "io/audio_midi/audio_out_base.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CSynth;
class CSoundProcess;

class CInstDirectSoundOut : public CInstAudioOutBase {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kBufferFrames = 8192;

    CInstDirectSoundOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDirectSoundOut() override;
    const char* GetRuntimeClassName() const override { return "CInstDirectSoundOut"; }
    CString GetTypeName() override { return "Direct Sound Out"; }
    CString GetHelpText() override {
        return "Allows you to send mono data to an output on a DirectSound device connected to your PC.\n"
               "Click to select the device you want to use";
    }

    // ---- Selector ----------------------------------------------------------------------
    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    void DeselectOption(int index) override;
    CString GetEmptyText() override { return "<no devices>"; }
    int GetRowCount() override;

    // ---- CAudioDevice ------------------------------------------------------------------
    void DeviceStarted(int device) override;
    void DeviceStopped() override;
    // count 16-bit samples, count / 2 stereo frames; each sample is clipped to +/-32767.
    void FillOutput(int count, short* samples) override;

    // ---- CInst -------------------------------------------------------------------------
    void AfterLoad() override;
    void Disconnect() override;
    void Reconnect() override;

    // A float sample as the 16-bit value written: x 32767, toward zero, clipped (NaN: 0).
    static short ToSample(float value);

    // "push ebp; mov ebp,edi;", stage 0 of the sections that feed inputs (CInstInput*), then,
    // with an engine, of its Mono to Float and Mono to Graph components, "pop ebp; ret;", into
    // initCode (capacity bytes). Returns the length; a program that does not fit stays a lone
    // 'ret' and "Memory error" is shown. The name and offset tables are not used by the frame.
    static int CompileInit(CSynth* synth, int passId, const CPtrArray* inputs, BYTE* initCode, int capacity,
                           CSoundProcess* process, CStringArray* names, std::vector<int>* offsets);

private:
    void CreateInputs();
};

// Plugs CompileInit into the engine's table for the compile frame; once at start-up.
void InstallDirectSoundOutCalls();
