// Bus Extract (200): one output per name in input 0's comma-separated list; each output answers
// by asking the bus on input 1 for the channel of its name. Stream channels are copied into the
// outputs' own slots.
#pragma once
#include <memory>
#include <vector>

#include "components/routing/bus.h"

class CInstBusEnd : public CInstBusBase {
public:
    CInstBusEnd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstBusEnd() override;
    const char* GetRuntimeClassName() const override { return "CInstBusEnd"; }
    CString GetTypeName() override { return "Bus Extract"; }
    CString GetHelpText() override;

    bool ReadChannelNames() override;
    void SyncChannelOutputs();
    void TrimChannelOutputs();
    void UpdateChannelOutputs();
    // Grows channel outputs for a stored link (up to the largest connector index).
    CInstOutput* GetOutputAt(short out) override;
    const std::vector<CInstOutput*>& SpareOutputs() const { return m_side->Pool(); }

    // ---- Value pulls on output k ----------------------------------------------------------------
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    Area* R2L_GetArea(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    gfx::Pen* R2L_GetPen(int id, float zoom, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;

    // ---- Stream build ---------------------------------------------------------------------------
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;
    void R2L_SetInOutType(int id, int type, int out) override;
    bool L2R_AmIRunning(int id, int in) override;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    // ---- Pushes from the bus --------------------------------------------------------------------
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_BusReLink(CString bus, int id, int in) override;
    void L2R_BusOffsetChange(int id, CString bus, int in) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_GetCompileInsts;
    using CInst::L2R_TriggerId;

    void OutputLinksChanged(int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    std::vector<int> m_lastTriggerIds;
    int m_lastAllocId = -1;
    int m_programPassId = -1; // the last layout whose program pass went through it
    int m_lastRetypeId = -1;
    int m_baseOffset = 0;
    // Outputs that had slots at the last layout; -1 before any.
    int m_laidOutOutputs = -1;

protected:
    int MinRows() const override { return 3; }
    int FaceRows() override { return (std::max(GetOutputCount(), 2)) * 2 + 3; }
    std::vector<LabelBox> LabelBoxes() override;
    float BoxInset() const override { return 1.2f; }
    float BoxTrim() const override { return 1.9f; }
    const char* CatalogueName() const override { return "Extract"; }
    // Channels on outputs 0 to the largest index.
    int MaxChannels() const override { return kMaxConnectorIndex + 1; }

private:
    CInstInput* Bus() { return GetInputCount() > 1 ? GetInput(1) : nullptr; }
    // The name of output k when k is below the names (reading them if needed).
    bool ChannelName(int k, CString& name);
    // Output k's type from its links; the source's channel follows stream types, and goes back
    // to Stream when a stream output is left unlinked.
    void RetypeOutput(int k, bool announceStream);
    std::unique_ptr<CRoutedSide<CInstOutput>> m_side;
};
