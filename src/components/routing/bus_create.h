// Bus Create (134): the source of a bus. Input 0 holds the comma-separated channel names; input
// k + 1 feeds channel k. Consumers ask for a channel by name through output 0 (Bus).
#pragma once
#include <memory>
#include <vector>

#include "components/routing/bus.h"

class CInstBusGroup : public CInstBusBase {
public:
    CInstBusGroup(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstBusGroup() override;
    const char* GetRuntimeClassName() const override { return "CInstBusGroup"; }
    CString GetTypeName() override { return "Bus Create"; }
    CString GetHelpText() override;

    // ---- Channel inputs -----------------------------------------------------------------------
    void SyncChannelInputs();
    void TrimChannelInputs();
    void UpdateChannelInputs();
    // Inputs, then the spare inputs after them (undo reaches spares by index).
    CInstInput* GetInput(int in) override;
    // Grows channel inputs for a stored link (up to the largest connector index).
    CInstInput* GetInputAt(short in) override;
    const std::vector<CInstInput*>& SpareInputs() const { return m_side->Pool(); }
    // The channel input of the first channel of that name; null when none.
    CInstInput* FindChannel(const CString& name);

    // ---- Bus value pulls ----------------------------------------------------------------------
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString R2L_BusGetString(CString bus, int id, int out) override;
    Area* R2L_BusGetArea(CString bus, int id, int out) override;
    gfx::ARGB* R2L_BusGetColor(CString bus, int id, int out) override;
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override;
    gfx::Pen* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    std::vector<float>* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    std::vector<int>* R2L_BusGetIntArray(CString bus, int id, int out) override;
    std::vector<CString>* R2L_BusGetStringArray(CString bus, int id, int out) override;
    CColourMatrix* R2L_BusGetColourMatrix(CString bus, int id, int out) override;
    void R2L_BusGetNames(int id, CStringArray* names, int out) override;
    void R2L_BusSetInOutType(CString bus, int id, int type, int out) override;

    // ---- Bus stream messages ------------------------------------------------------------------
    void R2L_AllocateOffsets(CString bus, int id, int* offset, int out) override;
    void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int out) override;
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;
    void R2L_InitSound(CString bus, int id, CSoundProcess* process, int out) override;
    int R2L_GetOffset(CString bus, int out) override;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    // ---- Pushes at the inputs -----------------------------------------------------------------
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    using CInst::L2R_GetCompileInsts;
    void L2R_ReLink(int id, int in) override;
    using CInst::L2R_ReLink;
    void L2R_RebindStreamInput(CInst* upstream, int in) override;
    bool L2R_AmIRunning(int id, int in) override;

    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    std::vector<bool> m_requested;
    int m_lastInitSoundId = -1;
    int m_lastReLinkId = -1;

protected:
    int MinRows() const override { return 2; }
    int FaceRows() override { return GetInputCount() * 2 + 3; }
    std::vector<LabelBox> LabelBoxes() override;
    float BoxInset() const override { return 0.7f; }
    float BoxTrim() const override { return 1.7f; }
    const char* CatalogueName() const override { return "Create"; }
    // Input 0 takes the names; channels on inputs 1 to the largest index.
    int MaxChannels() const override { return kMaxConnectorIndex; }

private:
    // Channel input k (1-based) within the names; null otherwise.
    CInstInput* ChannelInput(int k);
    // Calls f(input) for the channel input of every channel of that name.
    template <class F>
    void ForEachNamed(const CString& name, F f);
    std::unique_ptr<CRoutedSide<CInstInput>> m_side;
};
