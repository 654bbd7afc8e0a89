// Converters on the border of the compiled audio program: poly streams to and from frames, a
// triggered float into a poly stream, a pass-through poly and a test source.
#pragma once
#include "engine/inst_dyn_base2.h"

// Frame value: lane 0 of the vector holds the address of four ring buffers of 256 floats, one
// per lane, one after the other; the sample of a moment sits at (sample count AND 255).
inline constexpr int kFrameRingLength = 256;
inline constexpr int kFrameBufferBytes = kFrameRingLength * 4;
inline constexpr int kFrameBytes = 4 * kFrameBufferBytes;

// Writes each lane of its Poly input into that lane's ring at the current position.
class CInstPolyToFrame : public CInstDynBase2 {
public:
    CInstPolyToFrame(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyToFrame"; }
    CString GetTypeName() override { return "Poly to Frame converter"; }

    using CInstDynBase2::R2L_AllocateOffsets;
    using CInstDynBase2::R2L_InitData;
    // Each output takes its vector and, after it, its four ring buffers.
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    // Once per id: the ring addresses into the output vectors.
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
};

// Reads each lane's ring at the current position into that lane of its Poly output.
class CInstFrameToPoly : public CInstDynBase2 {
public:
    CInstFrameToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFrameToPoly"; }
    CString GetTypeName() override { return "Frame to Poly converter"; }
};

// A triggered float as a poly vector; the stream sees a new value at the next data
// initialisation.
class CInstFloatToPoly : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFloatToPoly"; }
    CString GetTypeName() override { return "Float to Poly"; }

    using CInst::L2R_TriggerId;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void L2R_TriggerId(int id, int in) override;

    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_offset = 0;
    float m_value = 0.0f;
};

// A phase accumulator text that is never assembled: its output reads 0.
class CInstMonoTest : public CInst {
public:
    CInstMonoTest(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMonoTest() override;
    const char* GetRuntimeClassName() const override { return "CInstMonoTest"; }
    CString GetTypeName() override { return "Mono Test"; }

    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    int R2L_GetOffset(int) override { return m_outOffset; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;

    int m_outOffset = 0;
    int m_lastAllocId = -1;
    int m_lastCompileId = -1;
    int m_lastInitId = -1;
    CString m_text;
    CObArray m_declarations; // CALDecFloat*, owned
    CObArray m_unused;
    CArray<int> m_declarationOffsets; // parallel to m_declarations
};

// Keeps every default: a section walk stops at it and its output offers offset 0.
class CInstPolyToPoly : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstPolyToPoly"; }
    CString GetTypeName() override { return "Poly To Poly"; }
};
