// Poly Display: its compiled code records the first 513 samples of a poly stream (four lanes
// a slot) into an arena area it owns and passes the stream on; when a voice group it is used
// with is reset or detached, lane 0 of the recording is published as a graph.
#pragma once
#include <memory>
#include <vector>

#include "components/gui/displays/dyn_base.h"
#include "model/float_buffer.h"

class CInstPolyDisplay : public CInstDynBase {
public:
    static constexpr int kSlots = 2048;
    static constexpr int kAllocBytes = 32784;

    CInstPolyDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyDisplay() override;
    const char* GetRuntimeClassName() const override { return "CInstPolyDisplay"; }
    CString GetTypeName() override { return "Poly Display"; }

    using CInstDynBase::L2R_TriggerId;
    using CInstDynBase::R2L_InitData;
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void RemoveRegistered(CSoundProcess* process) override;
    CFloatBuffer* R2L_GetGraph(int /*id*/, int /*out*/) override { return m_pGraph.get(); }
    void Draw(gfx::Graphics* g, float zoom, int flags, int extra) override;

    // Lane of slot s of the record area (0 when there is none).
    float Recorded(int slot, int lane) const;

    BYTE* m_pRecordAlloc = nullptr;
    float* m_pRecord = nullptr;
    int m_recordIndex = 0; // in floats, written by the compiled code
    std::unique_ptr<CFloatBuffer> m_pGraph;
    int m_recordInitId = -1;
    // The processes that list this component (told when they are reset).
    std::vector<CSoundProcess*> m_processes;
};
