// The base of every component whose per-sample work is stream assembly text.
//
// A subclass constructor appends its text to m_codeText and calls BuildCode (or BuildSharedCode
// with a class-wide CCode pointer when all instances share one text). The text is assembled
// once into a code object; a rebuild of the audio program then only walks the section:
//   R2L_AllocateOffsets  outputs first ("out%d", 16 bytes each), then everything upstream, then
//                        the state variables; "in%d" is bound to the feeding output's offset
//                        (0 for an input without a link);
//   R2L_Compile          upstream first, then this component's bytes of the asked stage buffer;
//   R2L_InitData (lane)  upstream first, then each non-input variable's initial value for the
//                        lane, then the InitLaneData hook.
// Every request carries an id, and each is handled once per id (the lane form: once per id and
// lane), so a component that several paths reach acts once. Subclasses that need more than
// plain stream data override one of these and call the base where they keep its behaviour.
#pragma once
#include "model/inst.h"

class CCode;
class CVar;

class CInstDynBase2 : public CInst {
public:
    CInstDynBase2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDynBase2() override;
    const char* GetRuntimeClassName() const override { return "CInstDynBase2"; }

    // A stream component stores nothing of its code: the constructor builds it from the text.
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    // The bus forms and other overloads keep the base behaviour.
    using CInst::L2R_GetCompileInsts;
    using CInst::L2R_ReLink;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;

    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override;
    // Collector form: adds the non-input variables to the section's float and double lists.
    void R2L_InitData(int id, CPolySection* collector, int out) override;
    // Lane form: initial values of one lane of the group's data area.
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    int R2L_GetOffset(int out) override;
    CCode* R2L_GetCode(int id, int out) override;
    void R2L_CollectStreamInputs(int id, CPtrArray* list, int out) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_ReLink(int id, int in) override;
    // Binds the code input of that connector to the offset its input now reports.
    void L2R_RebindStreamInput(CInst* upstream, int in) override;
    // Bytes of a stage buffer of this component and everything upstream, once per (id, stage).
    int R2L_GetCodeSize(int id, int stage, int out) override;
    bool L2R_AmIRunning(int id, int in) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;
    bool IsCompiledId(int id) override { return id == m_lastCompileInstsId; }

    // A new code object of the text, owned by the caller; m_pCode is left alone, no lock.
    virtual CCode* CompileText(CString text);
    // Gives this component a copy of the class-wide code object, assembling m_codeText into it
    // first when *classCode is null. The class-wide object lives as long as the program.
    virtual void BuildSharedCode(CCode** classCode);
    // Assembles m_codeText into m_pCode (under the engine's audio lock); nothing without engine.
    virtual void BuildCode();
    // Per-lane values a subclass computes itself, after the base wrote its variables.
    virtual void InitLaneData(int id, CSoundProcess* process, int lane, WORD out);
    // Data-area bytes of one output: four float lanes.
    virtual int GetOutputBytes() const { return 16; }
    bool EmitsWholeOncePerWave() const override { return true; }
    // Copies each output from the program's data area into the area the code runs on.
    void EmitProgramCopy(BYTE* mainData, BYTE* code, int* pos) override;

    CCode* GetCode() const { return m_pCode; }
    int GetOutOffsetCount() const { return m_outOffsets.GetSize(); }

protected:
    // Each input in order: its source offset bound to "in%d" (when the code exists).
    void BindInputs();
    // The code object of text; capacity of each stage = measured size + spare. A stop in text is
    // kept as the assembler leaves it; for the component's own generated text (generated) it is
    // reported as an internal fault.
    CCode* Assemble(const CString& text, int spare, bool generated);
    // This component's own code of one stage, as the active gate has it run.
    [[gnu::noinline]] void EmitOwnStage(int stage, BYTE* code, int* pos);

public:
    CCode* m_pCode = nullptr;
    int m_lastAllocId = -1;
    int m_lastInitId = -1;
    int m_lastCollectInitId = -1;
    int m_lastCompileInstsId = -1;
    int m_lastCompileIds[4] = {-1, -1, -1, -1};
    CArray<int> m_outOffsets;
    CString m_codeText;
    int m_lastCollectId = -1;
    int m_lastInitLane = -1;
    int m_lastReLinkId = -1;
    int m_mainLayoutId = -1; // the last layout that reached it while laying out a program's own slots
};

// Names of the text that the base binds: "out%d" and "in%d" are connectors, every other
// variable whose name begins with neither "in" nor "out" is state with storage of its own.
bool IsStreamStateVarName(const CString& name);
bool IsStreamInputVarName(const CString& name);
