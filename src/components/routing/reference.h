// Reference (120): shows the module named by the pointer on input 0 in its own place, mirrors that
// module's input types, and keeps its own copy of the module's variable values.
#pragma once
#include <vector>

#include "components/routing/ref_vars.h"
#include "model/inst.h"

class CInstReference : public CInst {
public:
    CInstReference(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstReference() override;
    const char* GetRuntimeClassName() const override { return "CInstReference"; }

    bool IsReference() override { return true; }
    // Null for an index outside the list.
    CRefVarBase* GetRefVar(int index) const {
        return index >= 0 && index < int(m_refVars.size()) ? m_refVars[size_t(index)] : nullptr;
    }
    int GetRefVarCount() const { return int(m_refVars.size()); }
    // Drops every variable; numbers the referenced module's variable components and collects a
    // fresh variable from each, holding its current value.
    void RefreshRefVars();
    // Pulls the module pointer; a different module is taken up (variables and input types),
    // none sets the inputs back to Template. Returns the module.
    CInstCustom* UpdateModule();

    void AfterLoad() override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    // Sent by the engine after edits: a linked last connector gets a spare below it, unlinked
    // Template spares are trimmed.
    void StopPlayback() override;
    void UpdateSpareInputs();
    void UpdateSpareOutputs();
    void SaveData(CArchive& ar) override;
    // Counts the stream cannot hold are damage (CArchiveException) and nothing is made.
    void LoadData(CArchive& ar, WORD version) override;

    int m_varBase = 0;
    std::vector<CRefVarBase*> m_refVars; // owned
    CInstCustom* m_pModule = nullptr;

private:
    void FreeRefVars();
    void AppendInput(int type);
    void AppendOutput(int type);
};

// Installs what the engine, the modules and the edit components ask of References.
void InstallReferenceCalls();
