// The stream Selector: the Selector's routing of every pull and push, and for Poly, Mono, Mono4
// and Stream a block of the stage-1 code of all inputs, each with an entry, called through a
// small stub whose target is rewritten when the index changes, so that switching inputs needs
// no program rebuild.
#pragma once
#include <cstdint>
#include <vector>

#include "components/routing/selector.h"

class CInstNSelInSmooth : public CInstNSelIn {
public:
    CInstNSelInSmooth(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstNSelInSmooth() override;
    const char* GetRuntimeClassName() const override { return "CInstNSelInSmooth"; }

    static constexpr int kStubBytes = 20;
    static constexpr int kScratchBytes = 200000;

    using CInstNSelIn::L2R_ReLink;
    using CInstNSelIn::L2R_TriggerId;
    using CInstNSelIn::R2L_AllocateOffsets;
    using CInstNSelIn::R2L_Compile;
    using CInstNSelIn::R2L_InitData;
    void InputLinksChanged(int in) override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_ReLink(int id, int in) override;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    // Output 1 answers the stage dump; output 0 the routed pull.
    CString R2L_GetString(int id, int out, int flag) override;

    // Types whose stage-1 code goes through the block (Mono4, Poly, Mono, Stream).
    bool IsBlockType() const { return m_type == 28 || m_type == 5 || m_type == 6 || m_type == 39; }
    // The stage's stub (stages 1 to 3) and where it calls.
    BYTE* GetStub(int stage) const { return stage >= 1 && stage <= 3 ? m_stubs[stage - 1] : nullptr; }
    std::uint32_t GetStubTarget(int stage) const;
    BYTE* GetBlock(int stage) const { return stage >= 1 && stage <= 3 ? m_blocks[stage - 1] : nullptr; }
    int GetBlockSize(int stage) const { return stage >= 1 && stage <= 3 ? m_blockSizes[stage - 1] : -1; }
    const std::vector<int>& GetEntries(int stage) const {
        return m_entries[stage >= 1 && stage <= 3 ? stage - 1 : 0];
    }
    CString StageDump();

private:
    // Points the stage-1 stub at the entry of index (the block start when it has none); the
    // caller holds the engine lock.
    void PointStub(int index);
    void SetStubTarget(int stage, const BYTE* target);

    BYTE* m_stubMemory[3] = {};
    BYTE* m_stubs[3] = {};
    BYTE* m_blocks[3] = {};
    int m_blockSizes[3] = {-1, -1, -1};
    std::vector<int> m_entries[3];
};
