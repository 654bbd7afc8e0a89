// One input connector of a component: its definition (type, glyph, default label), its place on
// the component, the links that end at it, and the pushes it hands to its component.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

namespace gfx {
class Graphics;
}
class CInst;
class CLink;
class CSymbInput;
class CRecordset;
class CRule;
class CPresetRecord;
class CArchive;
struct CInputBusMerge;
struct CInputMultiLink;
struct CMidiMessage;
struct MouseEventRecord;
struct Area;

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
    void DetachLinks();
    void ReattachLinks();

    // Drawing at the owner's grid position plus the offset.
    void DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const;
    void DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const;

    // Re-typing sent upstream through every link.
    void R2L_SetInOutType(int id, int type);

    // Pushes arriving through the links, handed to the owner with this input's index.
    void L2R_TriggerId(int id);
    void L2R_TriggerId(int id, CMidiMessage* message);
    void L2R_TriggerId(int id, MouseEventRecord* record);
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord, int extra);
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y);
    void L2R_TriggerId(int id, int value, int type);
    void L2R_BusTriggerId(CString bus, int id);
    void L2R_MidiAllNotesOff(int id);
    void L2R_SendData(int id, const CString& data);
    void L2R_SendData(int id, const CString& data, int value);
    void L2R_GetGuiInsts(int id, CPtrArray* list);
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
