// One output connector of a component: its definition (type, glyph, default label), its place on
// the component, the links that start at it, and the pulls it answers for its component.
#pragma once
#include <vector>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/gfx/types.h"

namespace gfx {
class Graphics;
class GraphicsPath;
class Pen;
class Font;
class StringFormat;
class Bitmap;
} // namespace gfx
namespace cv {
class Mat;
}
class CArchive;
class CInst;
class CInstCustom;
class CLink;
class CSymbOutput;
class CCode;
class CKvBitmap;
class CFloatBuffer;
class CPointArray;
class CColourMatrix;
class CDatabase;
class CInstPresetBase;
class CPolySection;
class CSoundProcess;
class CRecordset;
class CRule;
class CPresetRecord;
struct CMidiMessage;
struct MouseEventRecord;
struct Area;
struct Mem;
struct RECT;

// Data-area copy of a Float, Int or Boolean output's value, four lanes wide.
struct CInstOutputMirror {
    int lastAllocId = -1;
    int lastInitId = -1;
    int unused = 0;
    int offset = 0;
    float value = 0.0f;
    int voiceOffset = 0;
    int voiceLayoutId = -1; // the poly sections' layout that gave voiceOffset
    CSoundProcess* process = nullptr;
    CInst* reader = nullptr; // the voice component that reads the value
};

class CInstOutput : public CObject {
public:
    // The type is given by the definition that CSymbol::CreateOutputs sets.
    CInstOutput(CInst* owner, int x, int y, int type);
    ~CInstOutput() override;
    CInstOutput(const CInstOutput&) = delete;
    CInstOutput& operator=(const CInstOutput&) = delete;
    const char* GetRuntimeClassName() const override { return "CInstOutput"; }
    virtual void Serialize(CArchive& ar) { (void)ar; }

    // Position: owner's grid position plus the offset.
    virtual int GetX();
    virtual int GetY();
    virtual int GetOwnerX();
    virtual int GetOwnerY();
    virtual int GetXUnchecked();
    virtual int GetYUnchecked();
    virtual bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h);
    virtual Area* R2L_GetViewArea(int id);
    virtual bool IsOwnedBy(CInst* component) { return m_pOwner == component; }
    virtual int GetOwnerIndex();
    virtual CInst* GetOwner() { return m_pOwner; }
    virtual int L2R_GetMouseCursor(int id, float x, float y);
    virtual void L2R_ViewAreaChanged(int id);
    // Stream collection: the owner adds itself, then the wave goes on through every link.
    virtual void R2L_GetCompileInsts(int id, CPtrArray* list);

    // Type and label.
    int GetType() const;
    // Keeps the current type as the previous one and takes the prototype of the new type.
    void SetType(int type);
    int GetPrevType() const { return m_prevType; }
    CString GetLabel() const;
    int GetGlyphKind() const;
    bool GetLinkColour(int& a, int& r, int& g, int& b) const;

    // Links, in their order.
    int GetLinkCount() const { return m_links.GetSize(); }
    CLink* GetLink(int i) const;
    // Same rules as the input's link list.
    int AddLink(CLink* link, bool renumber, bool sort);
    void InsertLink(CLink* link);
    void RemoveLink(CLink* link);
    void MoveLink(int from, int to);
    void SortLinks();
    void RenumberLinks();
    void DetachLinks();
    void ReattachLinks();
    // After a link from this output was added or removed.
    void LinksChanged();

    // Drawing at the owner's grid position plus the offset.
    void DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const;
    void DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const;

    // ---- Pushes through the links, in link order -----------------------------------------
    // The value send; also refreshes the data-area mirror of Float, Int and Boolean outputs.
    void L2R_TriggerId(int id);
    void L2R_TriggerId(int id, CMidiMessage* message);
    // Last link first, until a component stops the event.
    void L2R_TriggerId(int id, MouseEventRecord* record);
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord, const gfx::RectF* clip);
    // Stops at the first link answering true.
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y);
    void L2R_TriggerId(int id, int value, int type);
    void L2R_BusTriggerId(CString bus, int id);
    void L2R_MidiAllNotesOff(int id);
    void L2R_SendData(int id, const CString& data);
    void L2R_SendData(int id, const CString& data, int value);
    // First answer that is neither 0 nor 20.
    int L2R_QueryResult(int id);
    int L2R_BusQueryResult(CString bus, int id);
    bool L2R_AmIRunning(int id);
    CRule* L2R_GetRule(int id);
    void L2R_GetCompileInsts(int id, CPtrArray* list);
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list);
    void L2R_GetGuiInsts(int id, CPtrArray* list);
    void L2R_GetPresetInsts(CPtrArray* list);
    void L2R_GetWirelessOuts(int id, CPtrArray* list);
    void L2R_DataChange(int id);
    void L2R_DataBaseLoop(int id, CRecordset* records);
    void L2R_SetVstParameter(int index, int value, float fvalue);
    void L2R_SetNProgs(int count);
    void L2R_SetNProgs(CPresetRecord* record);
    void L2R_SetCurrentProg(int program, BYTE flag);
    void L2R_SaveCurrentProg();
    void L2R_SetLock(BYTE lock);
    void L2R_ReLink(int id);
    void L2R_ReLink(unsigned id);
    void L2R_RelinkInLinksChanged(int id);
    void L2R_RebindStreamInput(CInst* upstream);
    void L2R_BusReLink(CString bus, int id);
    void L2R_BusOffsetChange(int id, CString bus);
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner);
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag);
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag);
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag);
    void L2R_VoiceNewLayer(int id, void* layer, float pitch, float velocity, int voice, BYTE note,
                           void* owner);
    void L2R_VoiceKill(int id, int* voice);
    void L2R_VoiceNote(int id, void* layer, float pitch, float velocity, int voice, BYTE note);
    void L2R_VoiceNoteOff(int id, void* layer, float pitch, float velocity, int voice, BYTE note);

    // Pulls arriving through a link, answered by the owner for this output's index; the four
    // value pulls convert by the output's type.
    float R2L_GetFloat(int id);
    int R2L_GetInt(int id);
    bool R2L_GetBoolean(int id);
    CString R2L_GetString(int id, int flag = 0);
    CString R2L_GetDebugString(int /*id*/) { return CString(); }
    Area* R2L_GetArea(int id);
    gfx::ARGB* R2L_GetColor(int id);
    gfx::Pen* R2L_GetPen(int id, float zoom);
    gfx::Font* R2L_GetFont(int id, float zoom);
    gfx::StringFormat* R2L_GetStringFormat(int id);
    CPointArray* R2L_GetPointArray(int id);
    CKvBitmap* R2L_GetKvBitmap(int id);
    gfx::Bitmap* R2L_GetBitmap(int id);
    std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int id);
    cv::Mat* R2L_GetImage(int id);
    CFloatBuffer* R2L_GetGraph(int id);
    CCode* R2L_GetCode(int id);
    std::vector<float>* R2L_GetFloatArray(int id);
    std::vector<int>* R2L_GetIntArray(int id);
    std::vector<CString>* R2L_GetStringArray(int id);
    Mem* R2L_GetMem(int id);
    std::vector<Mem*>* R2L_GetMemArray(int id);
    CDatabase* R2L_GetDataBase(int id);
    CColourMatrix* R2L_GetColourMatrix(int id);
    CInstCustom* R2L_GetInstCustom(int id);
    bool R2L_GetVstCanDo(int id, CString text);
    char* R2L_GetVstText(int id, char* buffer);
    void R2L_Redraw(int id);
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region);
    void R2L_CaptureMouse(int id, CLink* link);
    void R2L_ReleaseMouse(int id);
    void R2L_PresetChange(float value, CInstPresetBase* preset);
    void R2L_CollectStreamInputs(int id, CPtrArray* list);
    int R2L_GetCodeSize(int id, int stage);
    float R2L_BusGetFloat(CString bus, int id);
    int R2L_BusGetInt(CString bus, int id);
    CString R2L_BusGetString(CString bus, int id);
    Area* R2L_BusGetArea(CString bus, int id);
    gfx::ARGB* R2L_BusGetColor(CString bus, int id);
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id);
    gfx::Pen* R2L_BusGetPen(CString bus, int id, float zoom);
    std::vector<float>* R2L_BusGetFloatArray(CString bus, int id);
    std::vector<int>* R2L_BusGetIntArray(CString bus, int id);
    std::vector<CString>* R2L_BusGetStringArray(CString bus, int id);
    CColourMatrix* R2L_BusGetColourMatrix(CString bus, int id);
    void R2L_BusGetNames(int id, CStringArray* names);
    void R2L_BusSetInOutType(CString bus, int id, int type);
    // Bus outputs: the owner's answer, then the bus collection through the links.
    void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list);

    // ---- Stream bookkeeping (value outputs keep a mirror; others ask the owner) ---------
    bool IsValueType() const;
    void EnsureMirror();
    void R2L_AllocateOffsets(int id, int* offset);
    void R2L_InitData(int id, CPolySection* section);
    void R2L_InitData(int id, CSoundProcess* process, int value);
    int R2L_GetOffset();
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos);
    void R2L_AllocateOffsets(CString bus, int id, int* offset);
    int R2L_GetOffset(CString bus);
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos);
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int value);
    void R2L_InitSound(CString bus, int id, CSoundProcess* process);
    // Writes the mirror's value into the four lanes at the offset (or the voice offset).
    void WriteMirror(BYTE* dataArea, bool useVoiceOffset);
    // Where the voice groups of the current poly layout read the value; 0 where none does (a
    // layout after the link that gave it one went).
    int VoiceOffset();
    void AttachMirror(CSoundProcess* process, bool useVoiceOffset);
    void DetachProcess(CSoundProcess* process);

    // Re-typing arriving from downstream: the owner re-types when this output is linked.
    void R2L_SetInOutType(int id, int type);
    // The output's own type.
    int R2L_GetLinkedType() const { return GetType(); }

    CObArray m_links; // CLink*, in link order
    CInst* m_pOwner;
    CInstOutputMirror* m_pMirror = nullptr; // data-area copy of a Float, Int or Boolean value
    CString m_label;
    CSymbOutput* m_pDef = nullptr;
    short m_prevType = -1;
    BYTE m_x;
    BYTE m_y;
    BYTE m_index = 0;
};
