// TP Out: stereo from the stream back to the host. Its section is compiled like the ASIO Out's
// for two channels; host blocks longer than its 8192-frame buffers are rendered in pieces.
#pragma once
#include "engine/host_io.h"
#include "io/audio_midi/audio_out_base.h"

inline constexpr int kTpOutFrames = 8192;

class CInstTPOut : public CInstAudioOutBase, public CHostStereoOutput {
public:
    CInstTPOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTPOut() override;
    const char* GetRuntimeClassName() const override { return "CInstTPOut"; }
    CString GetHelpText() override { return "Sends processed or generated audio back to Tessvan"; }

    // No device to choose: the section compiles whenever the engine relinks.
    int GetSelectedIndex() override { return 0; }
    void DeviceStarted(int) override {}
    void DeviceStopped() override {}
    void Register() override;
    void Unregister() override;
    void AfterLoad() override;
    // The base's full compile, then the engine's sample-position listeners hear of the new section.
    void CompileSection() override;

    // Fills *frames interleaved pairs; nothing is written before the first compile.
    void ProcessHostBlock(float* pairs, int* frames, bool advance) override;
    // One piece of at most kTpOutFrames frames into the channel buffers (takes the audio lock).
    void Render(int frames, bool advance);
    const float* Channel(int i) { return ChannelBuffer(i); }
};
