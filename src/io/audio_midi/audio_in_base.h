// What the ASIO In and the Direct Sound In share: channel buffers the driver block fills, and a
// small program of their own, part of every section that uses their outputs, that reads one
// sample per channel per frame from them. The program holds the addresses of the buffers and the
// read index, so they live in the low arena with the component.
#pragma once
#include "asm/code.h"
#include "components/gui/option_selector.h"
#include "engine/audio_drivers.h"

class CInstAudioInBase : public CInstOptionSelector, public CAudioDevice {
public:
    static constexpr int kBufferFrames = 4096;

    // channels: how many channel buffers the program may read.
    CInstAudioInBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int channels);
    ~CInstAudioInBase() override;
    const char* GetRuntimeClassName() const override { return "CInstAudioInBase"; }

    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    int GetSelectedIndex() override { return CInstOptionSelector::GetSelectedIndex(); }

    void L2R_TriggerId(int, int) override {}
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    CCode* R2L_GetCode(int, int) override { return m_code; }
    bool EmitsWholeOncePerWave() const override { return true; }
    // The read position advances once per sample.
    bool KeepsStateInComponent() const override { return true; }
    void EmitProgramCopy(BYTE* mainData, BYTE* code, int* pos) override;

    // The program text for n outputs (only the first channel-buffer count read the buffers)
    // and its code object.
    CString BuildText(int outputs);
    void CompileProgram(int outputs);
    float* ChannelBuffer(int i) { return i >= 0 && i < m_channels ? m_buffers + size_t(i) * kBufferFrames : nullptr; }
    int GetChannelCount() const { return m_channels; }
    void ClearChannels();

    CCode* m_code = nullptr;
    CString m_codeText;
    CArray<int> m_outputOffsets;
    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_lastInitLane = -1;
    int m_lastCompileIds[4] = {-1, -1, -1, -1};
    // Read by the program: the frame read next and the frame count it wraps at.
    int m_readIndex = 0;
    int m_readWrap = kBufferFrames;

protected:
    int m_channels;
    float* m_buffers = nullptr; // m_channels x kBufferFrames, arena
};
