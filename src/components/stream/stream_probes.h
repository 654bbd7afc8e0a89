// Components that measure the compiled program or keep an engine slot: Clock Cycles and the
// XLeft Out / XRight Out pair.
#pragma once
#include <cstdint>

#include "model/inst.h"

// Times the stage-1 code of everything upstream of it with the time-stamp counter; transparent
// on its Poly path.
class CInstClockCycles : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstClockCycles"; }
    CString GetTypeName() override { return "Clock Cycles"; }
    CString GetHelpText() override {
        return "Counts the number of clock cycles taken by a poly section of the schematic per voice";
    }

    using CInst::L2R_GetCompileInsts;
    using CInst::L2R_TriggerId;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_InitData(int id, CPolySection* collector, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    int R2L_GetOffset(int out) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override;
    bool EmitsWholeOncePerWave() const override { return true; }
    // "Update": takes the last measurement into the ring and tells "N cycles" and "Done".
    void L2R_TriggerId(int id, int in) override;
    // Mean of the last 40 measurements.
    int R2L_GetInt(int id, int out) override;

    static constexpr int kRing = 40;
    int m_lastCompileIds[4] = {-1, -1, -1, -1};
    // Written by the compiled code (their addresses are in it): the object lives in the arena.
    std::uint64_t m_start = 0;
    std::uint64_t m_end = 0;
    int m_cycles = 0;
    int m_pos = 0;
    int m_samples[kRing] = {};
};

// One per engine: the engine's slot (m_pLeftOut / m_pRightOut) names it while it is in a module.
class CInstChannelOut : public CInst {
public:
    CInstChannelOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool right);
    ~CInstChannelOut() override;
    void Disconnect() override;
    void Reconnect() override;

private:
    CInst** Slot();
    bool m_right;
};

class CInstLeftOut : public CInstChannelOut {
public:
    CInstLeftOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstChannelOut(synth, parent, symbol, x, y, false) {}
    const char* GetRuntimeClassName() const override { return "CInstLeftOut"; }
    CString GetTypeName() override { return "XLeft Out"; }
    CString GetHelpText() override { return "Sends a mono signal to your soundcard's left audio channel"; }
};

class CInstRightOut : public CInstChannelOut {
public:
    CInstRightOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstChannelOut(synth, parent, symbol, x, y, true) {}
    const char* GetRuntimeClassName() const override { return "CInstRightOut"; }
    CString GetTypeName() override { return "XRight Out"; }
    CString GetHelpText() override { return "Sends a mono signal to your soundcard's right audio channel"; }
};
