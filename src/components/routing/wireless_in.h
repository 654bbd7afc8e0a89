// Wireless Input (402): its output answers pulls from the transmitters that reach it (its
// sources), merging several: numbers added, texts joined, arrays element by element, streams
// summed by code it adds to the compiled program.
#pragma once
#include <memory>
#include <vector>

#include "model/wireless_link.h"
#include "platform/gfx/types.h"

// Merge state for several sources.
struct CWirelessMerge {
    int allocId = -1;
    int programPassId = -1; // the last layout whose program pass went through it
    int initId = -1;
    int initValue = 0;
    int offset = 0; // the merged stream value: 16 bytes, one float per lane
    int compileId[4] = {-1, -1, -1, -1};
    std::unique_ptr<std::vector<float>> floats;
    std::unique_ptr<std::vector<int>> ints;
    std::unique_ptr<std::vector<CString>> strings;
};

// Merge state of bus channels for several sources: one 16-byte slot per channel name.
struct CWirelessBusMerge {
    std::vector<int> offsets;
    CStringArray names;
    CString initBus;
    int initId = -1;
    int allocId = -1;
    int programPassId = -1; // the last layout whose program pass went through it
    int compileId[4] = {-1, -1, -1, -1};
};

class CInstWirelessIn : public CWirelessInBase {
public:
    CInstWirelessIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWirelessIn() override;
    const char* GetRuntimeClassName() const override { return "CInstWirelessIn"; }

    CString GetTypeName() override { return "Wireless Input"; }
    CString GetHelpText() override;
    bool IsModuleInput(int) override { return true; }

    // ---- Typing -----------------------------------------------------------------------------
    bool IsTyped() const { return (m_typeFlags & 1) != 0; }
    bool IsAdaptiveStream();
    bool IsAdaptiveBoolStream();
    bool IsFixedPolyMono();
    bool IsFixedBoolStream();
    // Output 0 has a type the stream messages apply to.
    bool IsStreamCapable();
    bool IsOutputAnyType(short out) override;
    bool IsOutputStream(short out) override;
    bool IsOutputBoolStream(short out) override;
    int SetOutputType(int out, int type) override;
    void Retype(int out, int type, bool storeFlags);
    void OutputLinksChanged(int out) override;
    void R2L_SetInOutType(int id, int type, int out) override;
    CInst* Duplicate(CInstCustom* target) override;

    // ---- Life cycle -------------------------------------------------------------------------
    // Leaves its sources' receiver lists but keeps its own list, and comes back at its order index.
    void Register() override;
    void Unregister() override;
    void Disconnect() override;
    void Reconnect() override;
    void SendInitialValues() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;

    // ---- Pulls at output 0, answered by the sources' input connectors -----------------------
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    Area* R2L_GetArea(int id, int out) override;
    Area* R2L_GetViewArea(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    gfx::Pen* R2L_GetPen(int id, float zoom, int out) override;
    gfx::Font* R2L_GetFont(int id, float zoom, int out) override;
    gfx::StringFormat* R2L_GetStringFormat(int id, int out) override;
    CKvBitmap* R2L_GetKvBitmap(int id, int out) override;
    gfx::Bitmap* R2L_GetBitmap(int id, int out) override;
    std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    Mem* R2L_GetMem(int id, int out) override;
    std::vector<Mem*>* R2L_GetMemArray(int id, int out) override;
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    bool R2L_GetVstCanDo(int id, CString text, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;
    void R2L_PresetChange(float value, CInstPresetBase* preset, int out) override;
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString R2L_BusGetString(CString bus, int id, int out) override;
    Area* R2L_BusGetArea(CString bus, int id, int out) override;
    gfx::ARGB* R2L_BusGetColor(CString bus, int id, int out) override;
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override;
    gfx::Pen* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    std::vector<float>* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    std::vector<int>* R2L_BusGetIntArray(CString bus, int id, int out) override;
    std::vector<CString>* R2L_BusGetStringArray(CString bus, int id, int out) override;
    CColourMatrix* R2L_BusGetColourMatrix(CString bus, int id, int out) override;
    void R2L_BusGetNames(int id, CStringArray* names, int out) override;
    void R2L_BusSetInOutType(CString bus, int id, int type, int out) override;
    void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int out) override;

    // ---- Streams: straight through with one source, merged with several ---------------------
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int value, int out) override;
    int R2L_GetOffset(int out) override;
    void R2L_AllocateOffsets(CString bus, int id, int* offset, int out) override;
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int value, int out) override;
    void R2L_InitSound(CString bus, int id, CSoundProcess* process, int out) override;
    int R2L_GetOffset(CString bus, int out) override;

    // ---- Front-panel layers: the GUI items below output 0 -----------------------------------
    void GetGuiItems(CPtrArray* items);
    bool FeedsGuiItem(CInst* component);
    // Appends the area (grid units) of every GUI item below output 0, in the order found.
    void GetGuiItemAreas(std::vector<gfx::RectF>& areas);
    // The union of those areas; empty without any.
    gfx::RectF GetGuiItemBounds();
    // The panel editor's view of a sub-panel: the areas the sources bring onto the panel (the GUI
    // items they feed through this input), their union, and whether a component reaches the
    // panel through this input (one of its sources, or a GUI item it feeds).
    void GetSourceAreas(std::vector<gfx::RectF>& areas);
    gfx::RectF GetSourceBounds();
    bool IsFedBy(CInst* component);

    // The area query of GUI items: their class sits above this one and installs it.
    using GuiItemAreaQuery = bool (*)(CInst* item, gfx::RectF& area);
    static GuiItemAreaQuery SetGuiItemAreaQuery(GuiItemAreaQuery query);

    CWirelessMerge* GetMerge();
    CWirelessBusMerge* GetBusMerge();

    std::unique_ptr<CWirelessBusMerge> m_pBusMerge;
    std::unique_ptr<CWirelessMerge> m_pMerge;
    BYTE m_typeFlags = 0;

private:
    // The input connector 0 of a source, or null.
    CInstInput* SourceInput(int i) const;
    CInstInput* FirstSourceInput() const { return SourceInput(0); }
    // Drops sources that are no longer wireless outputs of the engine (deleted meanwhile).
    void ForgetStaleSources();
    void DrawGlyph(gfx::Graphics* g, float px, float py, float z);
};
