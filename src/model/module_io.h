// Module input and output components: inside a module each stands for one of the module's outer
// connectors. A module input hands the pulls at its output out to the module's outer input; a
// module output hands the pushes at its input out to the module's outer output.
#pragma once
#include "model/inst.h"

// A forward declaration is enough because the bound classes at the end only store a pointer to it.
// Code that calls into the binding needs the full definition.
class CPropertyBinding;

// Index and outer-connector handling of a module input.
class CInstCustomIn : public CInst {
public:
    CInstCustomIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    // Frees the outer connector (and its links) only while it holds it after a Disconnect.
    ~CInstCustomIn() override;
    // Each class in this header repeats this override with its own literal. A subclass that leaves
    // it out reports its parent's name.
    const char* GetRuntimeClassName() const override { return "CInstCustomIn"; }

    // Changes only the number. A connector already held in m_pOuterConnector stays as it is, so
    // after a renumbering GetOuterInput looks at a different position while the held pointer still
    // refers to the old connector.
    void SetInIndex(int index) override { m_inIndex = index; }
    // Starts the period in which this component holds the outer connector and its destructor is
    // responsible for it. Reconnect is the counterpart, and ReleaseOuterConnector is the other way
    // to end that responsibility.
    void Disconnect() override;
    void Reconnect() override;
    // The module's input at m_inIndex, or null.
    CInstInput* GetOuterInput();
    // Hands the held outer connector over (the property binding moves it to the replacement).
    CInstInput* ReleaseOuterConnector();

    // Null in a fresh component. It is a raw pointer that the destructor frees while it is held,
    // so code that takes the connector away must leave null here, or the same connector would be
    // freed twice.
    CInstInput* m_pOuterConnector = nullptr;
    // Starts at -1 so that a component without an assigned position is not confused with the one
    // at position 0.
    int m_inIndex = -1;
};

// Adds typing, storage and the forwarding of pulls to the index and connector handling of the base
// class. A pull that is not overridden here ends in the CInst version instead of leaving the
// module, so a new kind of pull in CInst needs an override here too.
class CInstAllIn : public CInstCustomIn {
public:
    CInstAllIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstAllIn"; }

    // Lets code that holds a plain CInstAllIn pointer recognise the bound variant without a cast.
    // Only CInstAllInProp answers true.
    virtual bool IsPropertyConnector() { return false; }

    // ---- Typing -----------------------------------------------------------------------------
    int SetOutputType(int out, int type) override;
    // These three queries take the connector number as short, while most other calls here take
    // int. An override must keep the short to match the base signature.
    bool IsOutputAnyType(short out) override;
    bool IsOutputStream(short out) override;
    bool IsOutputBoolStream(short out) override;
    // The three tests read separate bits of m_adaptFlags, so they can be true together. A value of
    // 5 (1 + 4) is typed and bool stream adapted but not stream adapted; a value of 2 is stream
    // adapted only.
    bool IsTyped() const { return (m_adaptFlags & 1) != 0; }
    bool IsStreamAdapted() const { return (m_adaptFlags & 2) != 0; }
    bool IsBoolStreamAdapted() const { return (m_adaptFlags & 4) != 0; }
    bool HasFixedStreamType();
    bool HasFixedBoolStreamType();
    void OutputLinksChanged(int out) override;
    void R2L_SetInOutType(int id, int type, int out) override;
    CInst* Duplicate(CInstCustom* target) override;

    // ---- Life cycle -------------------------------------------------------------------------
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override;
    CString GetHelpText() override { return "Place inside a module to give the it an input connector"; }
    bool IsModuleInput(int) override;

    // ---- Pulls handed out to the module's outer input ---------------------------------------
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_AllocateOffsets(CString bus, int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int value, int out) override;
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int value, int out) override;
    void R2L_InitSound(CString bus, int id, CSoundProcess* process, int out) override;
    int R2L_GetOffset(int out) override;
    int R2L_GetOffset(CString bus, int out) override;
    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;
    // Outer can return null, so each pull with a result needs a value of its own to return for an
    // unattached module input.
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    Area* R2L_GetArea(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    gfx::Pen* R2L_GetPen(int id, float zoom, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    gfx::Font* R2L_GetFont(int id, float zoom, int out) override;
    CKvBitmap* R2L_GetKvBitmap(int id, int out) override;
    gfx::StringFormat* R2L_GetStringFormat(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString R2L_BusGetString(CString bus, int id, int out) override;
    Area* R2L_BusGetArea(CString bus, int id, int out) override;
    gfx::ARGB* R2L_BusGetColor(CString bus, int id, int out) override;
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override;
    gfx::Pen* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    bool R2L_GetVstCanDo(int id, CString text, int out) override;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void R2L_PresetChange(float value, CInstPresetBase* preset, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int id, int out) override;
    gfx::Bitmap* R2L_GetBitmap(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    Mem* R2L_GetMem(int id, int out) override;
    std::vector<Mem*>* R2L_GetMemArray(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    Area* R2L_GetViewArea(int id, int out) override;
    CDatabase* R2L_GetDataBase(int id, int out) override;
    std::vector<float>* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    std::vector<int>* R2L_BusGetIntArray(CString bus, int id, int out) override;
    std::vector<CString>* R2L_BusGetStringArray(CString bus, int id, int out) override;
    void R2L_BusSetInOutType(CString bus, int id, int type, int out) override;
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;
    CColourMatrix* R2L_BusGetColourMatrix(CString bus, int id, int out) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;
    void R2L_BusGetNames(int id, CStringArray* names, int out) override;
    // Differs from the other bus overload only in the type of the third argument. A bare nullptr
    // there is ambiguous, so pass a typed pointer.
    void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int out) override;

    // Holds the bits 1, 2 and 4 read by the three inline tests above. Zero means that none of them
    // applies, which is the state of a new component.
    BYTE m_adaptFlags = 0;
    CString m_label;

protected:
    // The outer input, or null after showing the unattached message of that message name.
    CInstInput* Outer(const char* message);
};

// Index and outer-connector handling of a module output.
class CInstCustomOut : public CInst {
public:
    CInstCustomOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustomOut() override;
    const char* GetRuntimeClassName() const override { return "CInstCustomOut"; }

    // Stores the number only, like SetInIndex on the input side, and leaves a held connector
    // untouched.
    void SetOutIndex(int index) override { m_outIndex = index; }
    void Disconnect() override;
    void Reconnect() override;
    CInstOutput* GetOuterOutput();
    CInstOutput* ReleaseOuterConnector();

    // Null in a fresh component; the output-side counterpart of the pointer in CInstCustomIn.
    CInstOutput* m_pOuterConnector = nullptr;
    int m_outIndex = -1;
};

// Mirrors CInstAllIn for the opposite direction: the forwarded calls are L2R pushes that enter at
// the input. A push without an override here stays with the CInst version and does not reach the
// outer output.
class CInstAllOut : public CInstCustomOut {
public:
    CInstAllOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstAllOut"; }

    virtual bool IsPropertyConnector() { return false; }

    // ---- Typing -----------------------------------------------------------------------------
    void SetInputType(int in, int type) override;
    void SetInputTypeEx(int in, int type, bool setFlags);
    bool IsInputAnyType(short in) override;
    bool IsInputStream(short in) override;
    bool IsInputBoolStream(short in) override;
    // Uses the same bit layout as CInstAllIn: 1 for typed, 2 for stream and 4 for bool stream, in
    // any combination.
    bool IsTyped() const { return (m_adaptFlags & 1) != 0; }
    bool IsStreamAdapted() const { return (m_adaptFlags & 2) != 0; }
    bool IsBoolStreamAdapted() const { return (m_adaptFlags & 4) != 0; }
    bool HasFixedStreamType();
    bool HasFixedBoolStreamType();
    void InputLinksChanged(int in) override;
    // The one R2L call overridden in this class; all the other routed calls are L2R.
    void R2L_SetInOutType(int id, int type, int out) override;
    CInst* Duplicate(CInstCustom* target) override;
    void AfterLoad() override;

    // ---- Life cycle -------------------------------------------------------------------------
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override;
    CString GetHelpText() override { return "Place inside a module to give the it an output connector"; }
    bool IsModuleOutput(int) override;

    // ---- Pushes handed out to the module's outer output -------------------------------------
    void L2R_TriggerId(int id, int in) override;
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    // This overload and the one for MouseEventRecord differ only in the pointer type, so a bare
    // nullptr as second argument does not compile without a cast.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    // The only trigger overload with a result. As with the other pushes that return something, an
    // answer is also needed when Outer gives null.
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void L2R_TriggerId(int id, int value, int type, int in) override;
    void L2R_SetVstParameter(int index, int value, float fvalue, int in) override;
    void L2R_SetNProgs(int count, int in) override;
    void L2R_SetCurrentProg(int program, int in, BYTE flag) override;
    void L2R_SetNProgs(CPresetRecord* record, int in) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(BYTE lock, int in) override;
    CRule* L2R_GetRule(int id, int in) override;
    // Differs from the other ReLink overload only in the signedness of the id, so the argument
    // type picks the call: 5u comes here, 5 goes to the int version, and an unsigned long is
    // ambiguous.
    void L2R_ReLink(unsigned id, int in) override;
    void L2R_RebindStreamInput(CInst* upstream, int in) override;
    void L2R_ReLink(int id, int in) override;
    void L2R_BusReLink(CString bus, int id, int in) override;
    void L2R_BusOffsetChange(int id, CString bus, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;
    bool L2R_AmIRunning(int id, int in) override;
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) override;
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) override;

    // Starts at -1, apart from any id of zero or above. CInstAllIn has no such field, so the two
    // classes are not exact mirrors in their typing state.
    int m_lastTypeId = -1;
    BYTE m_adaptFlags = 0;

protected:
    // The outer output, or null after showing the unattached message of that message name.
    CInstOutput* Outer(const char* message);
};

// A module input of a bound property module: the owning component answers the value pulls.
class CInstAllInProp : public CInstAllIn {
public:
    CInstAllInProp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                   CPropertyBinding* binding);
    const char* GetRuntimeClassName() const override { return "CInstAllInProp"; }
    bool IsPropertyConnector() override { return true; }

    // Only the float, int, boolean, color and string pulls are overridden. Other kinds, such as
    // arrays and the bus getters, keep the CInstAllIn route to the outer input.
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;

    // Has no default value, unlike the connector pointers, so the constructor must set it. The
    // binding has to stay alive for as long as this component can be asked for values.
    CPropertyBinding* m_pBinding; // not owned
};

// A module output of a bound property module: its triggers go to the owning component.
class CInstAllOutProp : public CInstAllOut {
public:
    CInstAllOutProp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                    CPropertyBinding* binding);
    const char* GetRuntimeClassName() const override { return "CInstAllOutProp"; }
    bool IsPropertyConnector() override { return true; }

    // Replaces only the trigger that carries nothing but an id. Declaring the name here would hide
    // the other five overloads from calls made through this class, which the using declaration
    // below prevents; those five keep the CInstAllOut behaviour.
    void L2R_TriggerId(int id, int in) override;
    using CInstAllOut::L2R_TriggerId;

    // Must be set by the constructor, since there is no default, and must stay valid while
    // triggers can still arrive.
    CPropertyBinding* m_pBinding; // not owned
};
