// Signal Analyser: compiles the poly section that feeds its Signal input into two executable
// buffers of its own, runs it for a number of samples outside the audio callback and gives the
// first lane's samples, the cycles each sample took and the listing of the code.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/sync_inst.h"

class CSoundProcess;
class CStreamProgramGate;

// One edit reaches the analyser several times (each end of a link, its input's own notice, the
// relink waves of both ends): each marks the code stale and asks for one build, which runs when
// the GUI thread drains its event queue, or before the next analysis.
class CInstRunOnce : public CSyncInst {
public:
    CInstRunOnce(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstRunOnce() override;
    const char* GetRuntimeClassName() const override { return "CInstRunOnce"; }

    using CInst::L2R_ReLink;
    using CInst::L2R_TriggerId;
    using CInst::R2L_GetFloatArray;
    using CInst::R2L_GetString;
    void vCompile(int version, BYTE* dataArea) override;
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Signal Analyser"; }
    CString GetHelpText() override;
    void L2R_ReLink(unsigned id, int in) override;
    void L2R_DataChange(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void L2R_ReLink(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;
    using CInst::L2R_GetCompileInsts;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    // Taken out of its module (deleted, kept for undo): the code is stale, and no link change
    // builds it while it is out.
    void Disconnect() override;
    // Put back: it builds again, once.
    void Reconnect() override;
    // The build asked for by RequestRebuild.
    void OnSyncEvent(SyncEvent* event) override;

    void Prepare();
    // Its Signal input's slots in the engine's layout, from *offset on.
    void AllocateProgramOffsets(int id, int* offset);
    void Rebuild(int id);
    void Analyse(int max);
    // Marks the code stale and, standing in its module, asks for a build unless one is asked for.
    void RequestRebuild();

    // Buffer size, the size past which code is reported, and the most samples one analysis runs.
    static constexpr int kCodeBufferSize = 120000;
    static constexpr int kCodeWarnSize = 90000;
    static constexpr int kMaxSamples = 1 << 20;

    BYTE* m_pRunCode = nullptr;
    BYTE* m_pInitCode = nullptr;
    int m_codeBufferSize = kCodeBufferSize;
    CSoundProcess* m_pProcess = nullptr;
    bool m_bCompiled = false;
    int m_lastInLinksId = -1;
    int m_lastRelinkId = -1;
    std::vector<float> m_samplesGraph;
    std::vector<float> m_cyclesGraph;
    bool m_bPrepared = false;
    bool m_bBusy = false;
    bool m_bRebuildPending = false;
    int m_builtLayoutId = -1; // the engine's layout the code was built over

private:
    // Listed in its parent module's component list at its own index (not taken out).
    bool StandsInModule();
    // A data area of its own of that size (the one it has when the size is the same).
    void UseArea(int size);
    // Compiles (compile(wave id)) over the engine's one layout, placing its section there first
    // when the layout left it out; without an engine over a layout of its own.
    void BuildOverLayout(int id, const std::function<void(int)>& compile);
    // Both functions of the section in the engine's stage order, bounded by the buffers.
    void CompileSection(int id, bool report = true);
    // The schedule's decisions for its program under that wave (which components it runs, the
    // state it keeps aside while it runs them: m_saved).
    std::unique_ptr<CStreamProgramGate> ScheduleFor(int id);
    std::vector<CInst*> m_saved;
};
