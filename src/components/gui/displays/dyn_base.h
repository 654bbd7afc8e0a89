// A minimal stream component: up to three snippet texts (one per per-sample stage) and named
// float constants, each output and constant given a four-lane slot of the voice group's data
// area, the texts assembled straight into the program buffer when the engine compiles. The
// texts address the connectors as "out0", "in0", ...
#pragma once
#include <memory>
#include <vector>

#include "asm/code_var.h"
#include "model/inst.h"

class CInstDynBase : public CInst {
public:
    // A named constant of the texts and its data-area offset.
    struct Constant {
        std::unique_ptr<CALDecFloat> decl;
        int offset = 0;
    };
    static constexpr int kSlotBytes = 16;

    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstDynBase"; }

    using CInst::L2R_GetCompileInsts;
    using CInst::L2R_SendData;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    void R2L_AllocateOffsets(int id, int* nextOffset, int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int out) override;
    bool EmitsWholeOncePerWave() const override { return true; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    int R2L_GetOffset(int out) override;
    void L2R_SendData(int id, const CString& data, int in) override;
    void L2R_SendData(int id, const CString& data, int value, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;
    bool IsCompiledId(int id) override { return id == m_compileInstsId; }
    virtual void AddConstant(const CString& name, float value);

    // The assembler's name table: constants, then "out%d", then "in%d".
    void NameTable(CStringArray* names, std::vector<int>* offsets);

    CString m_codeText[3];
    std::vector<Constant> m_constants;
    std::vector<WORD> m_outOffsets;
    int m_allocId = -1;
    int m_programPassId = -1; // the last layout whose program pass went through it
    int m_initId = -1;
    int m_initLane = -1;
    int m_sendDataId = -1;
    int m_sendData2Id = -1;
    int m_compileInstsId = -1;
    int m_compileIds[4] = {-1, -1, -1, -1};
};
