// What the ASIO Out and the Direct Sound Out share: the mono section that feeds their inputs,
// compiled into a per-sample and an init program of their own with a voice group of their own,
// run once per frame into per-channel buffers.
#pragma once
#include <atomic>
#include <vector>

#include "components/gui/option_selector.h"
#include "engine/audio_drivers.h"

class CSoundProcess;

class CInstAudioOutBase : public CInstOptionSelector, public CAudioDevice {
public:
    // channels x frames: the fixed channel buffers (longer blocks are rendered in chunks).
    CInstAudioOutBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int channels,
                      int frames);
    ~CInstAudioOutBase() override;
    const char* GetRuntimeClassName() const override { return "CInstAudioOutBase"; }

    using CInst::L2R_ReLink;
    using CInst::ProcessBlock;
    using CInst::R2L_GetString;

    // ---- CAudioDevice ------------------------------------------------------------------
    int GetSelectedIndex() override { return CInstOptionSelector::GetSelectedIndex(); }
    int GetRunningSampleCount() override { return m_sampleCounter; }
    CSoundProcess* GetSoundProcess() override { return m_section; }
    // The full compile (offsets, a new voice group, both programs, initial data).
    // Its inputs' slots in the engine's one layout, from *offset on.
    void AllocateProgramOffsets(int version, int* offset);
    void CompileSection() override;

    // ---- CInst -------------------------------------------------------------------------
    void L2R_TriggerId(int, int) override {}
    // Retyping wave: every input asks its upstream to become Mono.
    void L2R_ReLink(int id, int in) override;
    // Stream relink: both programs again on the existing voice group, once per id.
    void L2R_ReLink(unsigned id, int in) override;
    bool L2R_AmIRunning(int, int) override { return GetSelectedIndex() >= 0; }
    CString R2L_GetString(int id, int out, int flag) override;

    // Runs the per-sample program for frames frames (at most the buffer length) over the first
    // channels channels; the caller holds the engine's audio lock.
    void RunSection(int frames, int channels);
    // Runs the init program once.
    void RunInitCode();
    // Stops running the programs until the next compile (code they embed is going away).
    void StopPrograms();
    // The channel source of input i: null when it has no link, is not a stream any more, or
    // its upstream's slot lies outside the data area.
    float* SourceOf(int i);
    float* ChannelBuffer(int i) { return m_channelData.data() + size_t(i) * size_t(m_bufferFrames); }

    BYTE* m_code = nullptr;
    int m_codeCapacity = 0;
    BYTE* m_initCode = nullptr;
    int m_initCodeCapacity = 0;
    int m_codeSize = 0;
    int m_initCodeSize = 0;
    int m_dataSize = 0;
    BYTE m_compiled = 0;
    BYTE m_loading = 0;
    int m_lastRelinkId = -1;
    int m_layoutId = -1; // the id of the section's last layout
    int m_lastRetypeId = -1;
    // Counted on the audio thread, read by others (the running sample count).
    std::atomic<int> m_sampleCounter{0};
    CSoundProcess* m_section = nullptr;
    std::vector<float*> m_channelSources;

protected:
    // The compile's extra steps: at its start (buffers cleared) and once it has finished.
    virtual void OnCompileStart() {}
    // Both programs for the given id on the current section; false when there is none. What the
    // schedule has the program run besides its inputs gets its initial data in init (null: none).
    bool BuildPrograms(CSynth* synth, int version, CSoundProcess* init = nullptr);
    void UpdateSources();
    void ClearChannels();
    // Triggers the code output once the audio lock is let go.
    void SendCode();
    // A block's per-frame loop (under the audio lock), recording hook after it.
    virtual void AfterRun(int /*frames*/) {}

    int m_maxChannels;
    int m_bufferFrames;
    std::vector<float> m_channelData;
};

