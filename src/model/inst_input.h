// One input connector of a component: its definition (type, glyph, default label), its place on
// the component, the links that end at it, and the pushes it hands to its component.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/gfx/types.h"

#include <vector>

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
class CInst;
class CLink;
class CSymbInput;
class CRecordset;
class CRule;
class CPresetRecord;
class CArchive;
class CCode;
class CKvBitmap;
class CFloatBuffer;
class CPointArray;
class CColourMatrix;
class CDatabase;
class CInstCustom;
class CInstPresetBase;
class CPolySection;
class CSoundProcess;
class CCodeWriter;
struct CMidiMessage;
struct MouseEventRecord;
struct Area;
struct Mem;
struct RECT;

// State of an input that several links meet: allocation, initialisation and compile ids, the
// input's own data-area slot, and the combined results of array pulls.
struct CInputMultiLink {
    int lastAllocId = -1;
    int programPassId = -1; // the last layout whose program pass went through it
    int lastInitId = -1;
    int lastInitValue = 0;
    int offset = 0;
    int lastCompileId[4] = {-1, -1, -1, -1};
    int lastProcessInitId = -1;
    std::vector<float> floats;
    std::vector<int> ints;
    std::vector<CString> strings;
};

// State of an input that several buses meet: one slot per gathered bus element name.
struct CInputBusMerge {
    std::vector<int> offsets;
    CStringArray names;
    int lastAllocId = -1;
    int programPassId = -1; // the last layout whose program pass went through it
    int lastInitId = -1;
    CString lastInitBus;
};

class CInstInput : public CObject {
public:
    // The type is given by the definition that CSymbol::CreateInputs sets.
    CInstInput(CInst* owner, int x, int y, int type);
    ~CInstInput() override;
    CInstInput(const CInstInput&) = delete;
    CInstInput& operator=(const CInstInput&) = delete;
    const char* GetRuntimeClassName() const override { return "CInstInput"; }
    virtual void Serialize(CArchive& ar) { (void)ar; }

    // Position: owner's grid position plus the offset.
    virtual int GetX();
    virtual int GetY();
    virtual int GetOwnerX();
    virtual int GetOwnerY();
    virtual int GetXUnchecked();
    virtual int GetYUnchecked();
    virtual bool IsOwnedBy(CInst* component) { return m_pOwner == component; }
    virtual int GetOwnerIndex();
    virtual CInst* GetOwner() { return m_pOwner; }
    virtual bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h);
    virtual Area* R2L_GetViewArea(int id);
    // Stream-section discovery upstream: each link passes the wave once per id.
    virtual void CollectUpstream(int id, CPtrArray* list);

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
    // The records, created on first use.
    CInputMultiLink* MultiLink();
    CInputBusMerge* BusMerge();
    // Appends; renumbers all, or sorts by stored order numbers, or numbers only the new link.
    // Returns the position it was appended at.
    int AddLink(CLink* link, bool renumber, bool sort);
    // Puts the link back at its stored order number, then renumbers.
    void InsertLink(CLink* link);
    void RemoveLink(CLink* link);
    // -1 as from means the last link; -1 as to means the end.
    void MoveLink(int from, int to);
    // Stable sort by stored order numbers; the numbers stay as they are.
    void SortLinks();
    void RenumberLinks();
    void DetachLinks();
    void ReattachLinks();
    // After a link to this input was added or removed.
    void LinksChanged();

    // Drawing at the owner's grid position plus the offset.
    void DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const;
    void DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const;

    // Re-typing sent upstream through every link.
    void R2L_SetInOutType(int id, int type);

    // ---- Pulls through the links, combined where several links meet ----------------------
    float R2L_GetFloat(int id);
    int R2L_GetInt(int id);
    bool R2L_GetBoolean(int id);
    CString R2L_GetString(int id);
    // Always empty, whatever is linked.
    CString R2L_GetDebugString(int id);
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
    // The type of the output at the far end of the first link; 0 without links.
    int R2L_GetLinkedType();
    void R2L_Redraw(int id);
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region);
    void R2L_CaptureMouse(int id);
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
    void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list);

    // ---- Stream bookkeeping ---------------------------------------------------------------
    // Stream-ish types (none, Poly, Mono, Template, Frame, the poly and mono stream kinds).
    bool IsStreamType() const;
    void R2L_AllocateOffsets(int id, int* offset);
    int R2L_GetOffset();
    void R2L_InitData(int id, CPolySection* section);
    void R2L_InitData(int id, CSoundProcess* process, int value);
    // Stage 1 appends the lane sum of all links at *pos (bounded by the maximum code size).
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos);
    void R2L_AllocateOffsets(CString bus, int id, int* offset);
    int R2L_GetOffset(CString bus);
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos);
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int value);
    void R2L_InitSound(CString bus, int id, CSoundProcess* process);
    // The lane sum of the given slots into the input's own slot: load, add..., store.
    static void EmitStreamSum(CCodeWriter& w, const int* offsets, int count, int target);

    // Pushes arriving through the links, handed to the owner with this input's index.
    void L2R_TriggerId(int id);
    void L2R_TriggerId(int id, CMidiMessage* message);
    void L2R_TriggerId(int id, MouseEventRecord* record);
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord, const gfx::RectF* clip);
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y);
    void L2R_TriggerId(int id, int value, int type);
    void L2R_BusTriggerId(CString bus, int id);
    void L2R_MidiAllNotesOff(int id);
    void L2R_SendData(int id, const CString& data);
    void L2R_SendData(int id, const CString& data, int value);
    void L2R_GetCompileInsts(int id, CPtrArray* list);
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list);
    void L2R_GetGuiInsts(int id, CPtrArray* list);
    // The GUI form: the owner hears the GUI compile message with this input's index.
    void R2L_Compile(int id);
    void L2R_GetPresetInsts(CPtrArray* list);
    void L2R_SetVstParameter(int index, int value, float fvalue);
    void L2R_SetNProgs(int count);
    void L2R_SetNProgs(CPresetRecord* record);
    void L2R_SetCurrentProg(int program, BYTE flag);
    void L2R_SaveCurrentProg();
    void L2R_SetLock(BYTE lock);
    CRule* L2R_GetRule(int id);
    void L2R_ReLink(int id);
    void L2R_ReLink(unsigned id);
    void L2R_RebindStreamInput(CInst* upstream);
    void L2R_DataChange(int id);
    void L2R_BusReLink(CString bus, int id);
    void L2R_BusOffsetChange(int id, CString bus);
    void L2R_GetWirelessOuts(int id, CPtrArray* list);
    virtual int L2R_GetMouseCursor(int id, float x, float y);
    virtual void L2R_ViewAreaChanged(int id);
    void L2R_RelinkInLinksChanged(int id);
    void L2R_DataBaseLoop(int id, CRecordset* records);
    bool L2R_AmIRunning(int id);
    int L2R_BusQueryResult(CString bus, int id);
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner);
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag);
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag);
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag);
    void L2R_VoiceNewLayer(int id, void* layer, float pitch, float velocity, int voice, BYTE note,
                           void* owner);
    void L2R_VoiceKill(int id, int* voice);
    void L2R_VoiceNote(int id, void* layer, float pitch, float velocity, int voice, BYTE note);
    void L2R_VoiceNoteOff(int id, void* layer, float pitch, float velocity, int voice, BYTE note);
    // The input's own type, unless it is Template or none: then the owner answers.
    int L2R_QueryResult(int id);

    CObArray m_links; // CLink*, in link order
    CInst* m_pOwner;
    CInputBusMerge* m_pBusMerge = nullptr;   // created when several buses meet
    CInputMultiLink* m_pMultiLink = nullptr; // created when several links meet
    CString m_label;
    CSymbInput* m_pDef = nullptr;
    short m_prevType = -1;
    short m_x;
    short m_y;
    BYTE m_index = 0;
};
