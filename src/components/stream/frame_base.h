// Frame components: ordinary compiled code that computes 256 samples per lane at once. A short
// stream stub calls the component's ProcessFrame through a call-out thunk once every 256 samples,
// with the data area in g_pFrameData.
//
// A frame output holds, from its offset: four 32-bit lane pointers (each lane's written at
// initialisation), then four buffers of 256 floats, lane k's at 16 + 1024 k.
#pragma once
#include <cstdint>

#include "engine/inst_dyn_base2.h"

inline constexpr int kFrameSamples = 256;
inline constexpr int kFrameLaneBytes = kFrameSamples * 4;
inline constexpr int kFrameOutputBytes = 16 + 4 * kFrameLaneBytes; // 4112

// The data area of the frame being computed, as a 32-bit address: one cell in low memory that
// every frame stub writes just before its call. Null until the first frame component is made.
extern std::uint32_t* g_pFrameData;
// The same cell under the name the plug-in side uses.
inline std::uint32_t*& g_frameDataArea = g_pFrameData;
// Makes the cell (and the shared call-out thunk) if not made yet; false when the arena is full.
bool EnsureFrameDataCell();

class CInstFrameBase : public CInstDynBase2 {
public:
    CInstFrameBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFrameBase"; }

    // Computes one frame for every lane (audio thread: no lock, allocation or GUI call).
    virtual void ProcessFrame() {}
    // Reserves the component's own per-lane state at *offset.
    virtual void AllocateFrameState(int* /*offset*/) {}
    // Initial state of one lane.
    virtual void InitFrameState(BYTE* /*data*/, int /*lane*/) {}
    // The entry the stub calls with this component in ecx.
    void CallProcessFrame() { ProcessFrame(); }

    using CInstDynBase2::R2L_AllocateOffsets;
    using CInstDynBase2::R2L_InitData;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void L2R_RebindStreamInput(CInst* upstream, int in) override;
    int GetOutputBytes() const override { return kFrameOutputBytes; }

    // The stub text as built for this component.
    static CString StubText(const void* component);

protected:
    // The data area of the running frame (valid only inside ProcessFrame).
    static BYTE* FrameData() {
        return g_pFrameData ? reinterpret_cast<BYTE*>(std::uintptr_t(*g_pFrameData)) : nullptr;
    }
    // Lane k's buffer of input `in` in data, or null for an unlinked input (read as zeros).
    const float* InputLane(BYTE* data, int in, int lane) const;
    float* OutputLane(BYTE* data, int out, int lane) const;

    // Offsets of the outputs feeding each input, taken when the section is laid out or
    // relinked, so that the audio thread never walks links.
    static constexpr int kMaxFrameInputs = 8;
    int m_inOffsets[kMaxFrameInputs] = {};
    void TakeInputOffsets();
};

// Frames Sine: sin((phase + phase input) x 2 pi) per sample of every active lane, the phase
// advanced by the frequency input (1 = one cycle per sample).
class CInstFrameSine : public CInstFrameBase {
public:
    CInstFrameSine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFrameSine"; }
    CString GetTypeName() override { return "Frames Sine"; }
    void ProcessFrame() override;
    void AllocateFrameState(int* offset) override;
    void InitFrameState(BYTE* data, int lane) override;

    int m_stateOffset = 0;

protected:
    void SineLane(BYTE* data, int lane);
};

// Frames Triangle: the sine computation on lane 0 only, whatever the voice mask.
class CInstFrameTriangle : public CInstFrameSine {
public:
    using CInstFrameSine::CInstFrameSine;
    const char* GetRuntimeClassName() const override { return "CInstFrameTriangle"; }
    CString GetTypeName() override { return "Frames Triangle"; }
    void ProcessFrame() override;
};

void RegisterFrameComponents();
