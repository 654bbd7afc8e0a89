// Matrix: sums stream inputs into stream outputs as a routing text of (input, output) pairs
// says, with raw per-route vector instructions. Both sides grow so that one free connector
// stays at the end of each.
#pragma once
#include <memory>
#include <vector>

#include "components/routing/router.h"

class CInstModMatrix : public CInst {
public:
    CInstModMatrix(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstModMatrix() override;
    const char* GetRuntimeClassName() const override { return "CInstModMatrix"; }
    CString GetTypeName() override { return "Matrix"; }
    CString GetHelpText() override;

    using CInst::L2R_GetCompileInsts;
    using CInst::L2R_ReLink;
    using CInst::L2R_TriggerId;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    CInstInput* GetInputAt(short in) override;
    CInstOutput* GetOutputAt(short out) override;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override;
    bool EmitsWholeOncePerWave() const override { return true; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;
    void L2R_ReLink(int id, int in) override;
    void R2L_SetInOutType(int id, int type, int out) override;
    bool L2R_AmIRunning(int id, int in) override;
    bool IsCompiledId(int id) override { return id == m_lastCollectId; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;

    // Resets the tables to the current connector counts and parses text into them.
    void ParseRouting(const CString& text);
    bool IsStream() const { return IsRouterStreamType(m_outType); }
    const std::vector<CInstInput*>& PooledInputs() const { return m_inSide->Pool(); }
    const std::vector<CInstOutput*>& PooledOutputs() const { return m_outSide->Pool(); }

    BYTE m_dirty = 1;
    CString m_routingText;
    std::vector<std::vector<int>> m_inRoutes;  // per signal input: the outputs it feeds
    std::vector<std::vector<int>> m_outRoutes; // per output: the inputs summed into it
    std::vector<int> m_outOffsets;
    BYTE m_laidOut = 0;
    int m_lastRelinkId = -1;
    int m_outType = 20;
    int m_inType = 20;
    int m_lastOffsetsId = -1;
    int m_programPassId = -1; // the last layout whose program pass went through it
    int m_lastInitId = -1;
    int m_lastInitLane = -1;
    int m_lastCompileIds[4] = {-1, -1, -1, -1};
    int m_lastCollectId = -1;
    int m_lastRunningId = -1;
    int m_savedType = 20;

private:
    int SignalInputs() const { return GetInputCount() - 2; }
    int SignalOutputs() const { return GetOutputCount() - 1; }
    void ResetTables();
    void Review(bool input, int index);
    void Retype();
    // Steps 1 and 2 of a text arriving; false when the text did not change.
    bool ReadRouting(int id);
    void RedrawIfShown();

    std::unique_ptr<CRoutedSide<CInstInput>> m_inSide;
    std::unique_ptr<CRoutedSide<CInstOutput>> m_outSide;
};

void RegisterMatrixComponent();
