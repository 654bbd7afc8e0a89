// Selector (137, also made for 444): passes the data input chosen by the index to its output.
// Data inputs grow as the bottom (spare) input is linked.
#pragma once
#include <memory>
#include <vector>

#include "components/routing/router.h"

// A router whose data inputs live in m_side while the index input and the output are its own. The
// router base asks it for the selection, for the source of a pull and for the target of a push;
// types and stream state are kept here.
class CInstNSelIn : public CInstRouter {
public:
    CInstNSelIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstNSelIn() override;
    const char* GetRuntimeClassName() const override { return "CInstNSelIn"; }
    CString GetTypeName() override { return "Selector"; }
    CString GetHelpText() override;

    // Returns a data position from 0, not an input index, so callers add 1. It pulls the index
    // input on each call.
    int GetSelection(int id) override;
    CInstInput* PullSource(int id, int out) override;
    CInstOutput* PushTarget(int id, int in) override;
    void ApplyType() override;
    // Sets the stored types only; the connectors change when ApplyType runs.
    void SetAdaptedType(int type) override { m_type = m_inType = type; }
    void ResetTypeIfIdle() override;
    void RetypeStream(int id, int type);
    void EnsureSpare(bool force) { m_side->EnsureSpare(force, m_inType); }
    void TrimSpares() { m_side->TrimSpares(); }
    const std::vector<CInstInput*>& SpareInputs() const { return m_side->Pool(); }

    CInstInput* GetInputAt(short in) override;
    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    void L2R_TriggerId(int id, int in) override;
    using CInstRouter::L2R_TriggerId;
    void R2L_SetInOutType(int id, int type, int out) override;
    bool L2R_AmIRunning(int id, int in) override;
    void L2R_ReLink(int id, int in) override;
    using CInstRouter::L2R_ReLink;
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    using CInstRouter::L2R_GetCompileInsts;

    // ---- Streams ----------------------------------------------------------------------------
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_AllocateOffsets(CString bus, int id, int* offset, int out) override;
    // Meaningful only after R2L_AllocateOffsets has set the slot; it is 0 before that.
    int R2L_GetOffset(int /*out*/) override { return m_outOffset; }
    int R2L_GetOffset(CString bus, int out) override;
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    bool EmitsWholeOncePerWave() const override { return true; }
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;
    void R2L_InitSound(CString bus, int id, CSoundProcess* process, int out) override;
    void R2L_BusGetNames(int id, CStringArray* names, int out) override;

    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float zoom) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    // Type given to the data inputs, while m_type goes to the output. Every assignment sets the
    // two together; 20 is Template.
    int m_inType = 20;
    // Type read from the record. InputLinksChanged falls back to it when a changed input reports
    // Template while data inputs remain.
    int m_loadedType = 20;
    // Slot of the output's copy, separate from the slot of the selected source.
    int m_outOffset = 0;

private:
    // Without data inputs this gives the spare at input 1, so the result is still an existing
    // connector.
    CInstInput* SelectedInput(int id) { return GetInput(GetSelection(id) + 1); }
    // Manages the inputs in m_inputs and a pool of spares. The destructor resets it early, before
    // the connectors go.
    std::unique_ptr<CRoutedSide<CInstInput>> m_side;
};
