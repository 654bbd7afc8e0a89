// The Code component: user text in one of four modes (0 stream assembly, 1 stored text only,
// 2 DSP code compiled to stream assembly, 3 event code). Its connectors follow the declarations
// of the code object built from the text; output 0 (from the catalogue) gives the code text.
#pragma once
#include <memory>

#include "codelang/code_edit_wnd.h"
#include "engine/inst_dyn_base2.h"
#include "platform/base/containers.h"

class CInstInput;
class CInstOutput;

class CInstCodeEdit : public CInstDynBase2 {
public:
    CInstCodeEdit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCodeEdit() override;
    const char* GetRuntimeClassName() const override { return "CInstCodeEdit"; }

    using CInstDynBase2::L2R_ReLink;
    using CInstDynBase2::L2R_TriggerId;
    using CInstDynBase2::R2L_AllocateOffsets;
    using CInstDynBase2::R2L_GetFloat;
    using CInstDynBase2::R2L_GetOffset;
    using CInstDynBase2::R2L_GetString;
    using CInstDynBase2::R2L_InitData;
    using CInstDynBase2::R2L_SetInOutType;

    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float zoom) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    void MouseEvent(MouseEventRecord* record) override;
    bool MouseClick(float x, float y) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // The new box size (W, H) in grid units.
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_InitData(int id, CPolySection* collector, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    int R2L_GetOffset(int out) override;
    float R2L_GetFloat(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    // The editor hands the ended edit's text back as the first item (a CString*).
    void SetEditItems(CPtrArray* items) override;
    int GetCursorAt(float, float) override { return 1; }
    CString GetTypeName() override;
    CString GetHelpText() override;
    void L2R_ReLink(int id, int in) override;
    void R2L_SetInOutType(int id, int type, int out) override;
    bool IsOutputStream(short out) override;
    // Refuses code whose variables do not fit the data area, or a program with an array size out
    // of range, with a message (the old code object stays).
    void BuildCode() override;

    void SetMode(int mode);
    int GetMode() const { return m_mode; }
    void UpdateSource();
    void SetSource(CString text);
    void NotifyEditor(CString oldText, CString newText, BYTE flag1, BYTE flag2);
    void RebuildCode(bool compile);
    void UpdateConnectors(bool keepSurplus);
    void SetStreamType(int type, int id);
    void AddInput(int type, bool draw);
    void AddOutput(int type, bool draw);
    // Notes a connector to draw at once; DrawNewConnectorsNow draws them once they are complete.
    void DrawNewConnector(bool draw);
    void DrawNewConnectorsNow();
    void RemoveLastInput();
    void RemoveLastOutput();
    // The source with its SSE2 integer conversions rewritten for x87; empty when it has none.
    CString ConvertSse2ToX87();
    static CString ConvertSse2ToX87(const CString& source);
    // Null when the code's variables fit the data area, else the reason.
    static const char* CheckLayout(CCode* code);

    CCodeEditWnd* GetEditWnd() const { return m_editWnd.get(); }
    CCodeEditWnd* GetViewWnd() const { return m_viewWnd.get(); }
    int GetSpareInputCount() const { return m_spareInputs.GetSize(); }
    int GetSpareOutputCount() const { return m_spareOutputs.GetSize(); }

    bool m_bCodeFromFile = false;
    std::unique_ptr<CCodeEditWnd> m_editWnd;
    std::unique_ptr<CCodeEditWnd> m_viewWnd;
    int m_mode = 0;
    CArray<CInstInput*> m_spareInputs;   // owned
    CArray<CInstOutput*> m_spareOutputs; // owned
    CString m_source;
    int m_streamType = 39; // ctStream
    bool m_bColoured = false;
    float m_width = 20.0f;
    float m_height = 18.0f;

private:
    // m_code (the base's text) from m_source as the mode wants it; mode 2 tells output 0.
    void MakeCodeText();
    // Mode 2: m_codeText compiled from m_source, noting a size the compiler refused.
    void CompileSource();
    void SendOutput0();
    bool IsDeclaredValueInput(int in) const;
    int DeclaredInputType(int in) const;
    int DeclaredOutputType(int k) const;
    int m_lastReLinkValueId = -1;
    int m_lastSetTypeId = -1;
    int m_lastCodeAllocId = -1;
    int m_lastCodeInitId = -1;
    int m_lastCodeLaneId = -1;
    int m_lastCodeLane = -1;
    bool m_badArraySize = false;      // the last compiled source has an array size out of range
    bool m_drawNewConnectors = false; // connectors added with drawing, not drawn yet
};
