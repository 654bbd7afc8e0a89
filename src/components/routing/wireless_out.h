// Wireless Output (401) and Module Wireless Output (419): what reaches input 0 is passed on to
// every matching Wireless Input that the module tree search finds below.
#pragma once
#include <memory>
#include <vector>

#include "model/wireless_link.h"

// The type flags both wireless ends keep: bit 0 typed, bit 1 adaptive stream, bit 2 adaptive
// boolean stream; applied to the connector that carries the link (the output's input 0, the
// input's output 0).
namespace wireless {
inline constexpr BYTE kTyped = 1;
inline constexpr BYTE kAdaptiveStream = 3;
inline constexpr BYTE kAdaptiveBoolStream = 5;
bool IsAdaptiveStream(BYTE flags, int type);
bool IsAdaptiveBoolStream(BYTE flags, int type);
bool IsFixedPolyMono(BYTE flags, int type);
bool IsFixedBoolStream(BYTE flags, int type);
// Below version 60 any stored flags read as "typed".
BYTE FlagsAtVersion(BYTE stored, WORD version);
// The type of the component at the far end of a link is the "Module Properties GUI".
bool IsPropertiesGui(CInst* c);
} // namespace wireless

class CInstWirelessOut : public CWirelessOutBase {
public:
    CInstWirelessOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWirelessOut() override;
    const char* GetRuntimeClassName() const override { return "CInstWirelessOut"; }

    CString GetTypeName() override;
    CString GetHelpText() override;
    bool IsModuleOutput(int) override { return true; }

    // ---- Typing -----------------------------------------------------------------------------
    bool IsTyped() const { return (m_typeFlags & wireless::kTyped) != 0; }
    bool IsAdaptiveStream();
    bool IsAdaptiveBoolStream();
    bool IsFixedPolyMono();
    bool IsFixedBoolStream();
    bool IsInputAnyType(short in) override;
    bool IsInputStream(short in) override;
    bool IsInputBoolStream(short in) override;
    void SetInputType(int in, int type) override;
    void InputLinksChanged(int in) override;
    void R2L_SetInOutType(int id, int type, int out) override;
    void AfterLoad() override;
    CInst* Duplicate(CInstCustom* target) override;

    // ---- Life cycle: joining and leaving the engine's list ----------------------------------
    void Register() override;
    void Unregister() override;
    void Disconnect() override;
    void Reconnect() override;
    void SendInitialValues() override;

    // ---- Persistence: the receivers as index paths from the start module -------------------
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveReceivers(CArchive& ar);
    void LoadSavedReceivers(CArchive& ar);
    // Once the schematic is loaded: the saved receivers, in their saved order; on a bad path a
    // message and a fresh search instead.
    void ResolveSavedReceivers();
    bool HasPendingPaths() const { return m_pPendingPaths != nullptr; }

    // ---- Drawing ----------------------------------------------------------------------------
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;

    // ---- Pushes at input 0, passed to every receiver's output 0 -----------------------------
    void L2R_TriggerId(int id, int in) override;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_SetVstParameter(int index, int value, float fvalue, int in) override;
    void L2R_SetNProgs(int count, int in) override;
    void L2R_SetNProgs(CPresetRecord* record, int in) override;
    void L2R_SetCurrentProg(int program, int in, BYTE flag) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(BYTE lock, int in) override;
    CRule* L2R_GetRule(int id, int in) override;
    void L2R_ReLink(unsigned id, int in) override;
    void L2R_ReLink(int id, int in) override;
    void L2R_RebindStreamInput(CInst* upstream, int in) override;
    void L2R_BusReLink(CString bus, int id, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;
    bool L2R_AmIRunning(int id, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    void L2R_DataChange(int, int) override {}
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) override;
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) override;

    int m_lastRelinkId = -1;
    BYTE m_typeFlags = 0;

private:
    // Each saved path as written: the child positions bottom-up.
    using Paths = std::vector<std::vector<int>>;
    std::unique_ptr<Paths> m_pPendingPaths;
    // Captions of every enclosing module, outermost first, each with a backslash, then this one.
    CString GetPathCaption() const;
    void SendToUpstream(int type);
    void DrawGlyph(gfx::Graphics* g, float px, float py, float z);
};
