// Preset Manager (190): the programs of a schematic that acts as a plug-in: their count, names,
// current program and lock. It drives the preset parameters linked to its output 0, gathers them
// into the host's parameter lists and answers the host's parameter and program calls.
#pragma once
#include <vector>

#include "model/inst.h"
#include "model/preset_host.h"

class CInstPresetBase;
class CProgramChanger;
class CInstPresetChildren;

class CInstPresetManager : public CInst, public IPresetHost {
public:
    CInstPresetManager(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPresetManager() override;
    const char* GetRuntimeClassName() const override { return "CInstPresetManager"; }
    CString GetTypeName() override { return "Preset Manager"; }
    CString GetHelpText() override;

    void SetCurrentProgram(int program, bool notify, bool redraw);
    void UpdateProgramsFromInputs(bool afterLoad);
    // A parameter going away leaves empty places in the lists until the next collection, so
    // that the host's numbers stay as they are.
    void ForgetParameter(CInstPresetBase* parameter);
    // The host application hears event 3 when it is attached and the engine is not closing.
    void NotifyHostApplication();

    // ---- Host entry points -----------------------------------------------------------------
    void CollectParameters() override;
    int CountParameters() override;
    float GetParameter(int n) override;
    void SetParameter(int n, float value) override;
    CString GetParameterName(int n) override;
    CString GetParameterDisplay(int n) override;
    CString GetParameterLabel(int n) override;
    bool CanBeAutomated(int n) override;
    int GetCurrentProgram() override { return m_currentProgram; }
    void SetCurrentProgramName(CString name) override;
    CString GetCurrentProgramName() override;
    bool GetProgramNameIndexed(int category, int n, char* buffer) override;

    // ---- Chunks, deferred program change, module links --------------------------------------
    // The current program's block or the whole bank; *data points into m_chunkTable until the
    // next call or collection. 0 when there are no programs.
    int GetChunk(float** data, bool currentProgramOnly) override;
    // 1 when the size matched one of the layouts; the current program is re-applied in any case.
    int SetChunk(const void* data, int size, bool currentProgramOnly) override;
    // Records the request; the changer applies it on its next tick on the GUI thread.
    void QueueProgramChange(int program, int unused = 0) override;
    // The module's registered To Child Presets when output 0 reaches it inside the module.
    CInstPresetChildren* GetModuleManager();

    // ---- Messages ----------------------------------------------------------------------------
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    int R2L_GetInt(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void R2L_PresetChange(float value, CInstPresetBase* sender, int out) override;
    void OutputLinksChanged(int out) override;
    void AfterLoad() override;
    void Register() override;
    void Unregister() override;
    void Disconnect() override;
    void Reconnect() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    std::vector<CString> m_programNames{CString("Program 1")};
    std::vector<CInstPresetBase*> m_stringParams;
    std::vector<CInstPresetBase*> m_presetParams;
    std::vector<CInstPresetBase*> m_automationParams;
    std::vector<float> m_chunkTable;
    int m_programCount = 1;
    int m_currentProgram = 0;
    BYTE m_locked = 0;
    int m_lastInputId = -1;
    int m_lastSaveId = -1;
    CProgramChanger* m_pProgramChanger = nullptr;

private:
    // Entry n of the automation list; null outside it or where a parameter went away.
    CInstPresetBase* AutomationEntry(int n) const;
    // Sizes come only from counts 1..kMaxPrograms; others count as none.
    int UsableCount() const;
    static CString DefaultName(int program);
    void StoreName(int program, const CString& name);
    void SendNames();
    int PullOptions();
    void SendOut(int out);
    void SendOutStored(int out);
};

// Registers the engine's and the model's calls into the preset manager.
void InstallPresetManagerCalls();

// The changer is a ticker and lives with the timers; they install these calls.
struct ProgramChangerCalls {
    CProgramChanger* (*make)(CInstPresetManager* manager) = nullptr;
    void (*request)(CProgramChanger* changer, int program, bool notify) = nullptr;
    // Detaches the changer from its manager and deletes it.
    void (*release)(CProgramChanger* changer) = nullptr;
};
void SetProgramChangerCalls(const ProgramChangerCalls& calls);
