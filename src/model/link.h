// One wire of a schematic: joins an output connector (its start) to an input connector (its end)
// inside one module, carries pulls upstream and pushes downstream, guards looping waves, keeps its
// place in both connectors' link lists, persists as a link record and draws itself.
#pragma once
#include <cstdint>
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
class CInstInput;
class CInstOutput;
class CCode;
class CKvBitmap;
class CFloatBuffer;
class CPointArray;
class CColourMatrix;
class CDatabase;
class CRecordset;
class CRule;
class CInstPresetBase;
class CPresetRecord;
class CPolySection;
class CSoundProcess;
struct CMidiMessage;
struct MouseEventRecord;
struct Area;
struct Mem;
struct RECT;

// Bend points of one link, in grid units: x0, y0, x1, y1, ...
class CLinkPoints {
public:
    static constexpr short kMaxLength = 32765; // no growth once the length has reached this

    CLinkPoints() = default;
    ~CLinkPoints();
    CLinkPoints(const CLinkPoints&) = delete;
    CLinkPoints& operator=(const CLinkPoints&) = delete;

    int GetCount() const { return m_length / 2; }
    int GetLength() const { return m_length; }
    BYTE GetX(int i) const;
    BYTE GetY(int i) const;
    void Append(BYTE x, BYTE y);
    void SetAt(int i, BYTE x, BYTE y);
    void RemoveAt(int i);
    // Inserts before existing point i; does not append.
    void InsertAt(int i, BYTE x, BYTE y);
    // Adds dx to every x and dy to every y, modulo 256.
    void Offset(int dx, int dy);
    void Clear();

private:
    bool Exists(int i) const { return i >= 0 && 2 * i < m_length - 1; }

    BYTE* m_data = nullptr;
    short m_length = 0;
};

class CLink : public CObject {
public:
    // m_linkFlags bits
    static constexpr BYTE kOffInput = 1;  // taken off its input's link list
    static constexpr BYTE kOffOutput = 2; // taken off its output's link list
    static constexpr BYTE kFrozen = 4;    // a wave came back too often; drawn dashed red
    static constexpr BYTE kCaptured = 8;  // on the mouse-capture path
    // Loop guard: the repeat count from which a link freezes and the one above which it drops.
    static constexpr short kFreezeRepeats = 1000;
    static constexpr short kDropRepeats = 1100;
    // Most bend points a link record can carry (one-byte count).
    static constexpr int kMaxSavedPoints = 255;

    explicit CLink(CInstCustom* parent);
    ~CLink() override;
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;
    const char* GetRuntimeClassName() const override { return "CLink"; }
    virtual void Serialize(CArchive& /*ar*/) {}

    // ---- Attachment -----------------------------------------------------------------------
    // Moves the end to another connector (null detaches it); appends and renumbers; no notification.
    void SetInput(CInstInput* input);
    void SetOutput(CInstOutput* output);
    CInstInput* GetInput() const { return m_pInput; }
    CInstOutput* GetOutput() const { return m_pOutput; }
    // The ends calls pass to: none while the link is off it (a component out of the schematic,
    // kept for undo, whose other side may be gone before it).
    CInstOutput* PullEnd() const { return m_linkFlags & kOffOutput ? nullptr : m_pOutput; }
    CInstInput* PushEnd() const { return m_linkFlags & kOffInput ? nullptr : m_pInput; }
    CInstCustom* GetParent() const { return m_pParentInstCustom; }

    // Deletion and undo of the link itself.
    void Remove(bool notify);
    void Restore();
    // Cutting and re-joining one end while a component is out of its module.
    void DisconnectOutputEnd();
    void DisconnectInputEnd();
    void ReconnectOutputEnd();
    void ReconnectInputEnd();
    // Called by a connector's destructor: takes the link off the other end and the module, then
    // deletes it.
    void RemoveEverywhere(CInstInput* dying);
    void RemoveEverywhere(CInstOutput* dying);

    // ---- Bend points ----------------------------------------------------------------------
    CLinkPoints* GetPoints() const { return m_pPoints; }
    // Creates the store when missing.
    CLinkPoints* EnsurePoints();

    // ---- Persistence ----------------------------------------------------------------------
    void SaveBin(CArchive& ar);
    // Reads one record and attaches the link inside m_pParentInstCustom; an end stays null when
    // the record does not resolve.
    void LoadBin(CArchive& ar, WORD version);

    // ---- Drawing and marks ----------------------------------------------------------------
    void Draw(gfx::Graphics* g, float zoom, bool ghost, float endX, float endY);
    void SetFrozen(bool on);
    bool IsFrozen() const { return (m_linkFlags & kFrozen) != 0; }
    void SetCaptured(bool on);
    bool IsCaptured() const { return (m_linkFlags & kCaptured) != 0; }
    bool TouchesPurgeableModule();
    // Links before this one in the output's and the input's list.
    int GetOutPosition() const;
    int GetInPosition() const;

    // ---- Pulls, forwarded to the output ---------------------------------------------------
    float R2L_GetFloat(int id);
    int R2L_GetInt(int id);
    bool R2L_GetBoolean(int id);
    CString R2L_GetString(int id);
    // The text an input asks its first link for as a default: always empty.
    CString R2L_GetDefaultString(int /*id*/) { return CString(); }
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
    virtual bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h);
    virtual Area* R2L_GetViewArea(int id);
    int R2L_GetLinkedType() const;
    void R2L_Redraw(int id);
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region);
    // Marks the link as on the capture path and asks upstream with the link itself.
    void R2L_CaptureMouse(int id);
    void R2L_ReleaseMouse(int id);
    void R2L_PresetChange(float value, CInstPresetBase* preset);
    void R2L_SetInOutType(int id, int type);
    void R2L_CollectStreamInputs(int id, CPtrArray* list);
    int R2L_GetCodeSize(int id, int stage);

    float R2L_BusGetFloat(CString bus, int id);
    int R2L_BusGetInt(CString bus, int id);
    CString R2L_BusGetString(CString bus, int id);
    Area* R2L_BusGetArea(CString bus, int id);
    gfx::ARGB* R2L_BusGetColor(CString bus, int id);
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id);
    gfx::Pen* R2L_BusGetPen(CString bus, int id, float zoom);
    virtual std::vector<float>* R2L_BusGetFloatArray(CString bus, int id);
    virtual std::vector<int>* R2L_BusGetIntArray(CString bus, int id);
    virtual std::vector<CString>* R2L_BusGetStringArray(CString bus, int id);
    CColourMatrix* R2L_BusGetColourMatrix(CString bus, int id);
    void R2L_BusGetNames(int id, CStringArray* names);
    void R2L_BusSetInOutType(CString bus, int id, int type);

    // Stream sections.
    void R2L_AllocateOffsets(int id, int* offset);
    void R2L_AllocateOffsets(CString bus, int id, int* offset);
    virtual void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list);
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos);
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos);
    void R2L_InitData(int id, CPolySection* section);
    void R2L_InitData(int id, CSoundProcess* process, int value);
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int value);
    void R2L_InitSound(CString bus, int id, CSoundProcess* process);
    int R2L_GetOffset();
    int R2L_GetOffset(CString bus);
    // The upstream step of the stream collection: once per trigger id.
    virtual void R2L_GetCompileInsts(int id, CPtrArray* list);

    // ---- Pushes, forwarded to the input ---------------------------------------------------
    // The value push, counted against loops.
    void L2R_TriggerId(int id);
    void L2R_TriggerId(int id, CMidiMessage* message);
    // Mouse form: a captured drag's moves and release pass only along the capture path.
    void L2R_TriggerId(int id, MouseEventRecord* record);
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord, const gfx::RectF* clip);
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y);
    void L2R_TriggerId(int id, int value, int type);
    void L2R_BusTriggerId(CString bus, int id);
    void L2R_MidiAllNotesOff(int id);
    void L2R_SendData(int id, const CString& data);
    void L2R_SendData(int id, const CString& data, int value);
    int L2R_QueryResult(int id);
    int L2R_BusQueryResult(CString bus, int id);
    bool L2R_AmIRunning(int id);
    CRule* L2R_GetRule(int id);
    // The downstream step of the stream collection: once per trigger id.
    void L2R_GetCompileInsts(int id, CPtrArray* list);
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list);
    void L2R_GetGuiInsts(int id, CPtrArray* list);
    void L2R_GetPresetInsts(CPtrArray* list);
    void L2R_GetWirelessOuts(int id, CPtrArray* list);
    int L2R_GetMouseCursor(int id, float x, float y);
    virtual void L2R_ViewAreaChanged(int id);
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

    // ---- Fields ---------------------------------------------------------------------------
    CInstCustom* m_pParentInstCustom;
    CInstInput* m_pInput = nullptr;
    CInstOutput* m_pOutput = nullptr;
    CLinkPoints* m_pPoints = nullptr;
    short m_pushRepeats = 0;
    short m_pullRepeats = 0;
    int m_lastPushId = -1; // also the stream-collection guard
    int m_lastPullId = -1;
    int m_lastAllocId = -1; // the last layout that gave this link's source its slots
    BYTE m_outOrder = 0;
    BYTE m_inOrder = 0;
    BYTE m_linkFlags = 0;
    // Place in the module's link array when it was last taken out; a link put back returns there
    // (clamped), so undo keeps the saved record order. -1: never taken out, appended.
    int m_modulePos = -1;

private:
    // During a relink build: true when this link was made after the layout the build runs over,
    // so that its source may have no slot there; the build is then done as a full layout.
    bool OutsideLayout();
    // Loop guard for counted forwards: false when the pass is dropped.
    bool PassCounted(int id, int& lastId, short& repeats);

    void AddToModule();
    void RemoveFromModule();
    void NotifyBothEnds();

    bool m_inFloatPull = false; // re-entry guard of float pulls
    // The walks, pulls and pushes crossing this link now, one bit each (link.cpp): one that comes
    // back into the link while it still crosses it went round a loop, and stops there.
    std::uint64_t m_crossing[2] = {};
};
