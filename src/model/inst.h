// The component base: connectors, position, caption, the once-per-wave guard, drawing on the
// schematic, the common stream record, and the message interface every component answers.
#pragma once
#include <vector>

#include "platform/arena/arena.h"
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
class CMemFile;
class CDC;
class CSynth;
class CSymbol;
class CInstCustom;
class CInstInput;
class CInstOutput;
class CLink;
class CCode;
class CSoundProcess;
class CPolySection;
class CKvBitmap;
class CFloatBuffer;
class CPointArray;
class CColourMatrix;
class CDatabase;
class CRecordset;
class CRule;
class CInstPresetBase;
class CPresetRecord;
class CPropertyBinding;
class IRuntimeView;
struct CMidiMessage;
struct MouseEventRecord;
struct Area;
struct Mem;
struct RECT;

// Conventions of the message interface: id is a trigger id; out and in are the index of the
// connector the message came through, added by the connector as the last argument except where
// further arguments follow it (R2L_GetString, the draw form of L2R_TriggerId, L2R_SetCurrentProg,
// L2R_GetMouseCursor). Pulled pointers belong to the answering component.
class CInst : public CObject, public CArenaObject {
public:
    // The engine is accepted and not stored: GetSynth walks up to the top module.
    CInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInst() override;
    CInst(const CInst&) = delete;
    CInst& operator=(const CInst&) = delete;
    const char* GetRuntimeClassName() const override { return "CInst"; }
    // Components persist through Save and Load.
    virtual void Serialize(CArchive& /*ar*/) {}

    // ---- Engine and module --------------------------------------------------------------
    virtual CSynth* GetSynth();
    // The current trigger id; advances the engine's counter (a process-wide one without engine).
    int NextTriggerId();
    bool IsNestedSend();
    bool IsEngineClosing();
    void RegisterWithModule();
    void UnregisterFromModule();
    void RegisterWithSynth();
    void LockSynth();
    void UnlockSynth();
    CInstCustom* GetParent() const { return m_pParentInstCustom; }

    // ---- Symbol queries -----------------------------------------------------------------
    CString GetSymbolTitle() const;
    CString GetLastTag() const;
    virtual bool HasTag(CString tag);
    virtual bool HasConnectorOfType(int listPos);
    virtual bool IsHighLevel();

    // ---- Geometry, drawing, position ----------------------------------------------------
    virtual void GetRect(int& x, int& y, int& w, int& h, float zoom);
    virtual bool HitTest(int x, int y, float zoom);
    CInstOutput* FindOutputAt(int x, int y, float zoom);
    CInstInput* FindInputAt(int x, int y, float zoom);
    virtual void Draw(gfx::Graphics* g, float zoom, int, int);
    virtual void DrawFace(gfx::Graphics* g, float x, float y, float scale);
    virtual void DrawOverlay(gfx::Graphics* /*g*/, float /*x*/, float /*y*/, float /*scale*/) {}
    virtual void DrawConnectorGlyphs(gfx::Graphics* g, float zoom);
    void DrawShadow(gfx::Graphics* g, float zoom);
    void DrawPreview(gfx::Graphics* g, int x, int y, int w, int h);
    virtual void DrawSymbol(CDC* dc, float zoom, int x, int y);
    virtual int GetDrawPassCount() { return 2; }
    virtual int GetDrawPassKind(int pass) { return pass == 0 ? 1 : pass == 1 ? 2 : 0; }
    virtual int GetX() { return m_x; }
    virtual int GetY() { return m_y; }
    virtual void SetPosition(int x, int y, float zoom);
    virtual CInst* OffsetPosition(int dx, int dy, float zoom);
    virtual void MoveBy(int dx, int dy, float zoom);
    virtual void SetSize(float /*width*/, float /*height*/) {}
    virtual bool IsResizable() { return false; }
    virtual void AttachView(IRuntimeView* /*view*/, float /*zoom*/, int, int) {}
    virtual void DetachView() {}

    // ---- Persistence and copying --------------------------------------------------------
    virtual void Save(CArchive& ar);
    virtual void Load(CArchive& ar, WORD version);
    virtual void SaveData(CArchive& /*ar*/) {}
    virtual void LoadData(CArchive& /*ar*/, WORD /*version*/) {}
    virtual CInst* Duplicate(CInstCustom* target);
    // The two halves of a copy through memory: this component's record into file (rewound),
    // then that record into copy, past its leading type id. A record that cannot be read back
    // is reported as failure + the reason; the copy keeps what was read.
    void SaveForCopy(CMemFile& file);
    static bool LoadCopy(CMemFile& file, CInst* copy, const CString& failure);

    // ---- Connectors and typing ----------------------------------------------------------
    int GetInputCount() const { return m_inputs.GetSize(); }
    int GetOutputCount() const { return m_outputs.GetSize(); }
    CInstOutput* GetOutput(int out) const;
    virtual CInstInput* GetInput(int in);
    virtual CInstInput* GetInputAt(short in);
    virtual CInstOutput* GetOutputAt(short out);
    virtual void SetInputType(int in, int type);
    // The type an adaptive component took from its links (-1: none); undo gives it back.
    virtual int GetAdaptedType() const { return -1; }
    virtual void SetAdaptedType(int) {}
    virtual int SetOutputType(int out, int type);
    virtual bool IsInputAnyType(short in);
    virtual bool IsOutputAnyType(short out);
    virtual bool IsInputStream(short in);
    virtual bool IsOutputStream(short out);
    virtual bool IsInputBoolStream(short in);
    virtual bool IsOutputBoolStream(short out);
    virtual bool IsModuleInput(int /*value*/) { return false; }
    virtual bool IsModuleOutput(int /*value*/) { return false; }
    virtual void SetInIndex(int /*index*/) {}
    virtual void SetOutIndex(int /*index*/) {}

    // ---- Life cycle and notifications ---------------------------------------------------
    virtual void AfterLoad() {}
    virtual void SendInitialValues();
    virtual void Disconnect();
    virtual void Reconnect();
    // A module around this component was taken out of the schematic (kept for undo): its links
    // stay, but what the component holds of the world outside (the cursor) goes back.
    virtual void EnclosingModuleTakenOut() {}
    virtual void Register() {}
    virtual void Unregister() {}
    virtual void InputLinksChanged(int /*in*/) {}
    virtual void OutputLinksChanged(int out);
    virtual bool TriggerOnNewLink(int /*in*/) { return true; }
    virtual void RemoveRegistered(CSoundProcess* /*process*/) {}
    // A voice group tells the owner of a lane's voice that the voice has ended.
    virtual void VoiceEnded(int /*voiceId*/) {}
    virtual void StopPlayback() {}
    virtual void ResetState() {}
    virtual void RefreshDisplay() {}
    virtual void PluginIdle(unsigned /*ticks*/) {}
    virtual void SampleRateChanged() {}
    virtual void UpdateSamplePosition() {}
    // Block hooks: called at the start of an audio block with its frame count, then AudioBlockDone.
    virtual void ProcessBlock(unsigned /*frames*/) {}
    virtual void AudioBlockDone() {}
    // The engine stopped waiting for the audio thread to come back from this hook (GUI thread):
    // what that thread uses inside it must never be freed, and nothing is to call into it again.
    virtual void BlockHookGivenUp() {}
    virtual bool IsTimerDriven() { return false; }

    // ---- Editing, mouse and GUI ---------------------------------------------------------
    virtual void MouseEvent(MouseEventRecord* /*record*/) {}
    // The window's plain pointer move (grid units) and the pointer leaving; a module passes them
    // to its front panel.
    virtual void GuiMouseMove(float /*x*/, float /*y*/, UINT /*flags*/, float /*zoom*/) {}
    virtual void GuiMouseLeave() {}
    // A press at (x, y), grid units relative to the component: true when the face takes it.
    virtual bool MouseClick(float /*x*/, float /*y*/) { return false; }
    virtual bool HitTestGui(float /*x*/, float /*y*/) { return false; }
    virtual void GuiMouseUp(float /*x*/, float /*y*/, int /*flags*/) {}
    // A drag of a control operated on its own face: window pixels, the window's graphics or null.
    virtual void GuiMouseDrag(float /*x*/, float /*y*/, gfx::Graphics* /*g*/, float /*zoom*/) {}
    virtual void GuiDraw(gfx::Graphics* /*g*/, float /*x*/, float /*y*/, float /*scale*/) {}
    virtual int GetCursorAt(float /*x*/, float /*y*/) { return -1; }
    virtual bool IsGuiOpen() { return false; }
    virtual void SetEditItems(CPtrArray* /*items*/) {}
    // Not answered by the base: says so and hands back a new empty array (the caller's).
    virtual CPtrArray* GetData();
    virtual void SetEditFont(gfx::Font* /*font*/) {}
    virtual bool WantsKeyboard() { return false; }
    virtual void EndEdit() {}
    virtual CString GetTypeName() { return CString(); }
    virtual CString GetHelpText() { return CString(); }

    // ---- Classification -----------------------------------------------------------------
    virtual bool IsModule() { return false; }
    virtual bool IsReference() { return false; }
    virtual bool IsViewInParent() { return false; }
    virtual bool IsPresetInParent() { return false; }
    virtual bool IsWirelessIn() { return false; }
    virtual bool IsWirelessOut() { return false; }
    virtual bool IsHardwareBoard() { return false; }
    virtual bool IsImageDevice() { return false; }
    virtual bool IsComPort() { return false; }
    virtual bool IsIOComponent() { return false; }
    virtual bool IsCompiledId(int /*id*/) { return false; }
    virtual void CollectRefVars(CPtrArray* /*vars*/) {}
    // The numbering of reference variables: a component's share of the count, and the index of
    // its first variable (a module's offset within its parent).
    virtual int CountRefVars() { return 0; }
    virtual void SetRefVarIndex(int /*index*/) {}

    // ---- Pulls: values ------------------------------------------------------------------
    virtual float R2L_GetFloat(int /*id*/, int /*out*/) { return 0.0f; }
    virtual int R2L_GetInt(int /*id*/, int /*out*/) { return 0; }
    virtual bool R2L_GetBoolean(int /*id*/, int /*out*/) { return false; }
    virtual CString R2L_GetString(int /*id*/, int /*out*/, int /*flag*/) { return CString(); }
    virtual Area* R2L_GetArea(int /*id*/, int /*out*/) { return nullptr; }
    virtual Area* R2L_GetViewArea(int /*id*/, int /*out*/) { return nullptr; }
    virtual gfx::ARGB* R2L_GetColor(int /*id*/, int /*out*/) { return nullptr; }
    virtual gfx::Pen* R2L_GetPen(int /*id*/, float /*zoom*/, int /*out*/) { return nullptr; }
    virtual gfx::Font* R2L_GetFont(int /*id*/, float /*zoom*/, int /*out*/) { return nullptr; }
    virtual gfx::StringFormat* R2L_GetStringFormat(int /*id*/, int /*out*/) { return nullptr; }
    virtual CPointArray* R2L_GetPointArray(int /*id*/, int /*out*/) { return nullptr; }
    virtual CKvBitmap* R2L_GetKvBitmap(int /*id*/, int /*out*/) { return nullptr; }
    virtual gfx::Bitmap* R2L_GetBitmap(int /*id*/, int /*out*/) { return nullptr; }
    virtual std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int /*id*/, int /*out*/) { return nullptr; }
    virtual cv::Mat* R2L_GetImage(int /*id*/, int /*out*/) { return nullptr; }
    virtual CFloatBuffer* R2L_GetGraph(int /*id*/, int /*out*/) { return nullptr; }
    virtual CCode* R2L_GetCode(int /*id*/, int /*out*/) { return nullptr; }
    virtual std::vector<float>* R2L_GetFloatArray(int /*id*/, int /*out*/) { return nullptr; }
    virtual std::vector<int>* R2L_GetIntArray(int /*id*/, int /*out*/) { return nullptr; }
    virtual std::vector<CString>* R2L_GetStringArray(int /*id*/, int /*out*/) { return nullptr; }
    virtual Mem* R2L_GetMem(int /*id*/, int /*out*/) { return nullptr; }
    virtual std::vector<Mem*>* R2L_GetMemArray(int /*id*/, int /*out*/) { return nullptr; }
    virtual CDatabase* R2L_GetDataBase(int /*id*/, int /*out*/) { return nullptr; }
    virtual CColourMatrix* R2L_GetColourMatrix(int /*id*/, int /*out*/) { return nullptr; }
    virtual CInstCustom* R2L_GetInstCustom(int /*id*/, int /*out*/) { return nullptr; }
    virtual bool R2L_GetVstCanDo(int /*id*/, CString /*text*/, int /*out*/) { return false; }
    virtual char* R2L_GetVstText(int /*id*/, char* /*buffer*/, int /*out*/) { return nullptr; }
    virtual bool R2L_GetWndArea(int /*id*/, float* /*x*/, float* /*y*/, float* /*w*/, float* /*h*/,
                                int /*out*/) {
        return false;
    }

    // ---- Pulls: services upstream -------------------------------------------------------
    virtual void R2L_Redraw(int /*id*/, int /*out*/) {}
    virtual void R2L_RedrawRegion(int /*id*/, const gfx::GraphicsPath* /*region*/, int /*out*/) {}
    virtual void R2L_CaptureMouse(int /*id*/, CLink* /*link*/, int /*out*/) {}
    virtual void R2L_ReleaseMouse(int /*id*/, int /*out*/) {}
    virtual void R2L_PresetChange(float /*value*/, CInstPresetBase* /*preset*/, int /*out*/) {}
    virtual void R2L_SetInOutType(int id, int type, int out);

    // ---- Pulls: bus forms ---------------------------------------------------------------
    virtual float R2L_BusGetFloat(CString /*bus*/, int /*id*/, int /*out*/) { return 0.0f; }
    virtual int R2L_BusGetInt(CString /*bus*/, int /*id*/, int /*out*/) { return 0; }
    virtual CString R2L_BusGetString(CString /*bus*/, int /*id*/, int /*out*/) { return CString(); }
    virtual Area* R2L_BusGetArea(CString /*bus*/, int /*id*/, int /*out*/) { return nullptr; }
    virtual gfx::ARGB* R2L_BusGetColor(CString /*bus*/, int /*id*/, int /*out*/) { return nullptr; }
    virtual CFloatBuffer* R2L_BusGetGraph(CString /*bus*/, int /*id*/, int /*out*/) { return nullptr; }
    virtual gfx::Pen* R2L_BusGetPen(CString /*bus*/, int /*id*/, float /*zoom*/, int /*out*/) {
        return nullptr;
    }
    virtual std::vector<float>* R2L_BusGetFloatArray(CString /*bus*/, int /*id*/, int /*out*/) {
        return nullptr;
    }
    virtual std::vector<int>* R2L_BusGetIntArray(CString /*bus*/, int /*id*/, int /*out*/) { return nullptr; }
    virtual std::vector<CString>* R2L_BusGetStringArray(CString /*bus*/, int /*id*/, int /*out*/) {
        return nullptr;
    }
    virtual CColourMatrix* R2L_BusGetColourMatrix(CString /*bus*/, int /*id*/, int /*out*/) {
        return nullptr;
    }
    virtual void R2L_BusGetNames(int /*id*/, CStringArray* /*names*/, int /*out*/) {}
    virtual void R2L_BusSetInOutType(CString /*bus*/, int /*id*/, int /*type*/, int /*out*/) {}

    // ---- Stream compilation -------------------------------------------------------------
    // True when the layout pass under id is a program's own (not a section's) and reaches this
    // component for the first time; *programPassId then takes id. A component a section laid out
    // first under the same id still sends that pass on to its sources: what lies behind it is
    // run by the program too.
    bool FirstProgramPass(int id, int* programPassId);
    // FirstProgramPass for a component laid out already under id (laidOutId): the pass goes on
    // through its inputs from firstInput, and the answer is true (the caller is done).
    bool PassProgramThrough(int id, int laidOutId, int* programPassId, int* offset, int firstInput = 0);
    virtual void R2L_AllocateOffsets(int /*id*/, int* /*offset*/, int /*out*/) {}
    virtual void R2L_AllocateOffsets(CString /*bus*/, int /*id*/, int* /*offset*/, int /*out*/) {}
    // Second bus form: the bus outputs also send the bus form of L2R_GetCompileInsts on.
    virtual void R2L_AllocateOffsets(CString /*bus*/, int /*id*/, CPtrArray* /*list*/, int /*out*/) {}
    virtual void R2L_Compile(int /*id*/, CString* /*text*/, int /*stage*/, BYTE* /*code*/, int* /*pos*/,
                             int /*out*/) {}
    virtual void R2L_Compile(CString /*bus*/, int /*id*/, CString* /*text*/, int /*stage*/, BYTE* /*code*/,
                             int* /*pos*/, int /*out*/) {}
    virtual void R2L_InitData(int /*id*/, CPolySection* /*section*/, int /*out*/) {}
    virtual void R2L_InitData(int /*id*/, CSoundProcess* /*process*/, int /*value*/, int /*out*/) {}
    virtual void R2L_InitData(CString /*bus*/, int /*id*/, CSoundProcess* /*process*/, int /*value*/,
                              int /*out*/) {}
    virtual void R2L_InitSound(CString /*bus*/, int /*id*/, CSoundProcess* /*process*/, int /*out*/) {}
    virtual int R2L_GetOffset(int /*out*/) { return 0; }
    virtual int R2L_GetOffset(CString /*bus*/, int /*out*/) { return 0; }
    virtual int R2L_GetCodeSize(int /*id*/, int /*stage*/, int /*out*/) { return 0; }
    virtual void R2L_CollectStreamInputs(int /*id*/, CPtrArray* /*list*/, int /*out*/) {}
    // How a build's schedule of its programs sees the component (engine/stream_schedule.h):
    // its code is emitted whole once per wave, whichever output the walk comes through;
    virtual bool EmitsWholeOncePerWave() const { return false; }
    // its state across samples lives in the component (a buffer, a count, a file), not in the
    // slots of the data area its code runs on: it must run in one place only;
    virtual bool KeepsStateInComponent() const { return false; }
    // its output 0 carrying its input 0 unchanged (a tap), where its own code runs for one voice
    // group only;
    virtual bool PassesThrough() const { return false; }
    // that state copied out (false: it cannot be, a file or a device) and back;
    virtual bool SaveState(std::vector<BYTE>* /*state*/) const { return false; }
    virtual void RestoreState(const std::vector<BYTE>& /*state*/) {}
    // its stage-1 code runs the stage-1 code of everything upstream this many times a sample;
    virtual int SourceRunsPerSample() const { return 1; }
    // a voice source: whether what it feeds runs in voice groups of its own (false: its values
    // are the program's, as a plain source's);
    virtual bool StartsVoices() const { return true; }
    // where another area reads it: code that copies its outputs, from the program's area
    // (mainData) into the same slots of the area the code runs on.
    virtual void EmitProgramCopy(BYTE* /*mainData*/, BYTE* /*code*/, int* /*pos*/) {}
    virtual void R2L_GetCompileInsts(int /*id*/, CPtrArray* /*list*/, int /*out*/) {}
    virtual void vCompile(int /*version*/, BYTE* /*dataArea*/) {}

    // ---- Pushes -------------------------------------------------------------------------
    virtual void L2R_TriggerId(int /*id*/, int /*in*/) {}
    virtual void L2R_TriggerId(int /*id*/, CMidiMessage* /*message*/, int /*in*/) {}
    // Mouse form: outputs visit their links last to first until the record is handled.
    virtual void L2R_TriggerId(int /*id*/, MouseEventRecord* /*record*/, int /*in*/) {}
    // Draw form: the front panel is drawn along View links.
    virtual void L2R_TriggerId(int /*id*/, gfx::Graphics* /*g*/, float /*x*/, float /*y*/, float /*scale*/,
                               int /*in*/, CInst* /*drawRecord*/, const gfx::RectF* /*clip*/) {}
    // Hit form: outputs stop at the first true.
    virtual bool L2R_TriggerId(BYTE /*kind*/, CObject* /*object*/, float /*x*/, float /*y*/, int /*in*/) {
        return false;
    }
    // Typed form: a module's inner output first takes the given connector type.
    virtual void L2R_TriggerId(int /*id*/, int /*value*/, int /*type*/, int /*in*/) {}
    virtual void L2R_BusTriggerId(CString /*bus*/, int /*id*/, int /*in*/) {}
    virtual void L2R_MidiAllNotesOff(int /*id*/, int /*in*/) {}
    virtual void L2R_SendData(int /*id*/, const CString& /*data*/, int /*in*/) {}
    virtual void L2R_SendData(int /*id*/, const CString& /*data*/, int /*value*/, int /*in*/) {}
    virtual int L2R_QueryResult(int /*id*/, int /*in*/) { return 0; }
    virtual int L2R_BusQueryResult(CString /*bus*/, int /*id*/, int /*in*/) { return 0; }
    virtual bool L2R_AmIRunning(int /*id*/, int /*in*/) { return false; }
    virtual CRule* L2R_GetRule(int /*id*/, int /*in*/) { return nullptr; }
    virtual void L2R_GetCompileInsts(int /*id*/, CPtrArray* /*list*/, int /*in*/) {}
    virtual void L2R_GetCompileInsts(CString /*bus*/, int /*id*/, CPtrArray* /*list*/, int /*in*/) {}
    virtual void L2R_GetGuiInsts(int /*id*/, CPtrArray* /*list*/, int /*in*/) {}
    // The GUI compile message, through input in: the component rebuilds its part of the front
    // panel. Panels are drawn from the components when painted, so the base asks for a redraw.
    virtual void GuiCompile(int id, int in);
    virtual void L2R_GetWirelessOuts(int /*id*/, CPtrArray* /*list*/, int /*in*/) {}
    virtual int L2R_GetMouseCursor(int /*id*/, int /*in*/, float /*x*/, float /*y*/) { return -1; }
    virtual void L2R_ViewAreaChanged(int /*id*/, int /*in*/) {}
    virtual void L2R_DataChange(int /*id*/, int /*in*/) {}
    virtual void L2R_DataBaseLoop(int /*id*/, CRecordset* /*records*/, int /*in*/) {}
    virtual void L2R_SetVstParameter(int /*index*/, int /*value*/, float /*fvalue*/, int /*in*/) {}
    virtual void L2R_RebindStreamInput(CInst* /*upstream*/, int /*in*/) {}
    virtual void L2R_BusReLink(CString /*bus*/, int /*id*/, int /*in*/) {}
    virtual void L2R_BusOffsetChange(int /*id*/, CString /*bus*/, int /*in*/) {}
    // Second form, answered by audio outputs and modules.
    virtual void L2R_ReLink(unsigned /*id*/, int /*in*/) {}

    // ---- Relink and re-typing waves (once per trigger id) -------------------------------
    virtual void L2R_ReLink(int id, int in);
    virtual void L2R_RelinkInLinksChanged(int id, int in);

    // ---- Voices and poly ----------------------------------------------------------------
    virtual void L2R_VoiceNew(int /*id*/, int /*voice*/, BYTE /*note*/, BYTE /*velocity*/, void* /*tag*/,
                              CInst* /*owner*/, int /*in*/) {}
    virtual void L2R_VoiceAttack(int /*id*/, int /*voice*/, BYTE /*note*/, BYTE /*velocity*/, void* /*tag*/,
                                 int /*in*/) {}
    virtual void L2R_VoiceUpdate(int /*id*/, int /*voice*/, BYTE /*note*/, BYTE /*velocity*/, void* /*tag*/,
                                 int /*in*/) {}
    virtual void L2R_VoiceRelease(int /*id*/, int /*voice*/, BYTE /*note*/, BYTE /*velocity*/, int /*tag*/,
                                  int /*in*/) {}
    virtual void L2R_VoiceNewLayer(int /*id*/, void* /*layer*/, float /*pitch*/, float /*velocity*/,
                                   int /*voice*/, BYTE /*note*/, void* /*owner*/, int /*in*/) {}
    virtual void L2R_VoiceKill(int /*id*/, int* /*voice*/, int /*in*/) {}
    virtual void L2R_VoiceNote(int /*id*/, void* /*layer*/, float /*pitch*/, float /*velocity*/,
                               int /*voice*/, BYTE /*note*/, int /*in*/) {}
    virtual void L2R_VoiceNoteOff(int /*id*/, void* /*layer*/, float /*pitch*/, float /*velocity*/,
                                  int /*voice*/, BYTE /*note*/, int /*in*/) {}
    virtual void ReleaseVoices() {}
    virtual void AddVoiceListener(CInst* /*listener*/) {}
    virtual void GetVoiceManager(void* /*record*/) {}
    virtual void PolyConnect(CSoundProcess* /*process*/, int /*value*/) {}
    virtual void PolyDisconnect(CSoundProcess* /*process*/, int /*value*/) {}
    virtual void PolyMixVoice(CSoundProcess* /*process*/, int /*voice*/, int /*value*/) {}
    virtual void PolyMixVoice2(CSoundProcess* /*process*/, int /*voice*/, int /*value*/) {}
    virtual void PolyMixVoiceMono(CSoundProcess* /*process*/, int /*voice*/, int /*value*/) {}
    virtual void PolyFindSource(CSoundProcess* /*process*/) {}
    virtual void PolyVoiceStart(CSoundProcess* /*process*/, int /*voice*/, int /*value*/) {}
    virtual void PolyVoiceEnd(CSoundProcess* /*process*/, int /*voice*/, int /*value*/) {}
    virtual void* GetPolySource(int /*value*/) { return nullptr; }

    // ---- Presets and properties ---------------------------------------------------------
    virtual void L2R_GetPresetInsts(CPtrArray* /*list*/, int /*in*/) {}
    virtual void L2R_SetNProgs(int /*count*/, int /*in*/) {}
    virtual void L2R_SetNProgs(CPresetRecord* /*record*/, int /*in*/) {}
    virtual void L2R_SetCurrentProg(int /*program*/, int /*in*/, BYTE /*flag*/) {}
    virtual void L2R_SaveCurrentProg(int /*in*/) {}
    virtual void L2R_SetLock(BYTE /*lock*/, int /*in*/) {}
    virtual bool HasProperty() { return false; }
    virtual void PropertyTrigger(int /*id*/, BYTE /*kind*/) {}
    virtual bool IsPropertyVisible() { return false; }
    virtual CPropertyBinding* GetPropertyTarget() { return nullptr; }
    virtual void UpdatePropertyBinding() {}
    virtual void PropertyLoad() {}
    virtual void PropertySend() {}
    virtual void PropertyUnbind() {}

    // ---- Fields -------------------------------------------------------------------------
    CObArray m_inputs;  // CInstInput*, position = input number
    CObArray m_outputs; // CInstOutput*, position = output number
    CInstCustom* m_pParentInstCustom;
    CSymbol* m_pSymbol;
    CString m_caption;
    int m_lastId = -1;  // last relink or re-typing wave handled
    short m_index = -1; // position in the module's component array
    BYTE m_x;
    BYTE m_y;

private:
    // Both stream cases of OutputLinksChanged: adaptive connectors of the generic type fall back.
    void FallBackAdaptive(int genericType, int id);
};
