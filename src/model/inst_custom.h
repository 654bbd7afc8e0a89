// The Module component: a component that holds a schematic of its own, and the contents that
// keep its components in array order.
#pragma once
#include <list>
#include <vector>

#include "model/inst.h"

// Said when a component cannot be made because the memory its buffers live in is full.
inline constexpr char kNoRoomForComponentMessage[] = "There is not enough memory for another component.";

class CInstCustom;
class CInstAllIn;
class CInstAllOut;
class CInstModStart;
class CModulePanelWiring;
class CModulePropsWiring;
class CInstViewChildren;
class CInstPresetChildren;
class CInstPresetManager;
class IPresetHost;
class CWirelessOutBase;
class CWirelessInBase;

// What a walk over a module tree counts (CInstCustomContents::GatherStats).
struct SchematicStats {
    int links = 0;
    int modules = 0;
    int components = 0;
    int levelMax = 0;
    int level = 0;
    int wirelessReceivers = 0; // filled by the engine, not by the walk
    int propLinks = 0;
    int propModules = 0;
    int propComponents = 0;
    int propDepth = 0;
    int syncedModules = 0;
    BYTE skipFlag = 0; // always 0: the walk descends into every module
};

class CInstCustomContents {
public:
    explicit CInstCustomContents(CInstCustom* owner) : m_pOwner(owner) {}
    // Deletes the components in array order, then the links.
    ~CInstCustomContents();
    CInstCustomContents(const CInstCustomContents&) = delete;
    CInstCustomContents& operator=(const CInstCustomContents&) = delete;

    // ---- Components: array position = m_index; each returns the count after the change -----
    int AddInst(CInst* inst);
    // Puts a removed component back at its stored position (appended when outside), reconnects it.
    int InsertInst(CInst* inst);
    // Takes a component out and disconnects it; it is kept, not deleted.
    int RemoveInst(CInst* inst);
    // Disconnects and deletes a component, then deletes every link that lost an end.
    void DeleteInst(CInst* inst);
    bool Contains(CInst* inst) const;
    // Advanced whenever a component joins, leaves or is put back in any module, or a module is
    // destroyed: caches of components found below a module compare it to see they are stale.
    static unsigned StructureCount();
    static void NoteStructureChange();
    int GetInstCount() const { return m_insts.GetSize(); }
    CInst* GetInst(int i) const { return static_cast<CInst*>(m_insts.GetAt(i)); }
    void Renumber();

    // ---- The contents block of the schematic stream (schematic_stream.cpp) -------------------
    // Components in array order, then the links; modules left out of an export keep a place.
    void Save(CArchive& ar);
    // Reads into empty contents.
    void Load(CArchive& ar, WORD version);

    // ---- Links ------------------------------------------------------------------------------
    void AddLink(CLink* link);
    void RemoveLink(CLink* link);
    int GetLinkCount() const { return m_links.GetSize(); }
    CLink* GetLink(int i) const { return reinterpret_cast<CLink*>(m_links.GetAt(i)); }

    // ---- Geometry and neighbours (rectangles at zoom 1) -------------------------------------
    void GetBounds(int& right, int& bottom) const;
    bool FindRightNeighbours(CInst* inst, CObArray& found, int distance) const;
    bool FindLeftNeighbours(CInst* inst, CObArray& found, int distance) const;

    // ---- Keyboard focus order ---------------------------------------------------------------
    void CollectTabOrder(CObArray& order, bool keyboardOnly) const;
    CInst* NextInTabOrder(CInst* current, bool keyboardOnly) const;
    CInst* PreviousInTabOrder(CInst* current, bool keyboardOnly) const;

    // ---- Walks ------------------------------------------------------------------------------
    void CollectChildViews(CPtrArray* views);
    void CollectChildPresets(CPtrArray* presets);
    CInstPresetManager* FindPresetManager();
    void RelayAttachView(IRuntimeView* view, float zoom, int a, int b);
    void RelayDetachView();
    bool SelectFirstMidiInDevice();
    void GatherStats(SchematicStats& stats, bool countModules, bool countComponents, bool countLinks,
                     bool countSynced);

    // ---- Drawing ----------------------------------------------------------------------------
    // drawList and skipList may be null (empty); positionSource and clip go to each Draw.
    void Draw(gfx::Graphics* g, float zoom, const CObArray* drawList, const CObArray* skipList,
              bool linkFilter, CInst* positionSource, const RECT* clip, bool glyphMode, bool linksOnTop,
              bool noLinks);

    // The MIDI In selector of the audio and MIDI layer: option 0 selected, and its toggle.
    struct MidiInSelectorCalls {
        bool (*isOptionSelected)(CInst* selector, int option) = nullptr;
        void (*toggleOption)(CInst* selector, int option) = nullptr;
    };
    static MidiInSelectorCalls SetMidiInSelectorCalls(const MidiInSelectorCalls& calls);
    static const MidiInSelectorCalls& GetMidiInSelectorCalls();

    CInstCustom* m_pOwner;
    CObArray m_links; // CLink*
    CObArray m_insts; // CInst*, position = m_index

private:
    void DrawComponents(gfx::Graphics* g, float zoom, const CObArray* drawList, const CObArray* skipList,
                        CInst* positionSource, const RECT* clip, bool glyphMode);
    void DrawLinks(gfx::Graphics* g, float zoom, const CObArray* drawList, const CObArray* skipList,
                   bool linkFilter);
};

class CInstCustom : public CInst {
public:
    // A module builds its outer connectors from its module inputs and outputs, not from its symbol.
    CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustom() override;
    const char* GetRuntimeClassName() const override { return "CInstCustom"; }

    CSynth* GetSynth() override { return m_pSynth; }
    bool IsModule() override { return true; }
    CString GetTypeName() override { return "Module"; }
    CString GetHelpText() override;

    // ---- Factory and building ----------------------------------------------------------------
    // The component factory: a new component of the type at (x, y), not yet in any contents;
    // null for type ids without a class, and for a component with no room left for its buffers
    // (said; noRoom, when given, is set then).
    CInst* CreateInstance(CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y,
                          bool* noRoom = nullptr);
    using InstanceFactory = CInst* (*)(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId,
                                       BYTE x, BYTE y);
    // Installs the factory (the catalogue does at start-up); returns the one it replaces.
    static InstanceFactory SetInstanceFactory(InstanceFactory factory);

    // A module input (output) component and, when the connector type has a definition, the
    // module's new outer input (output) numbered after the existing ones.
    CInstAllIn* AddModuleInput(int type, CSymbol* symbol, BYTE x, BYTE y);
    CInstAllOut* AddModuleOutput(int type, CSymbol* symbol, BYTE x, BYTE y);
    // Orders the outer connectors by the grid position of their components and lays them out.
    virtual void ArrangeConnectors();

    // Pixel position converted to grid units; null for negative positions or refused types.
    CInst* AddInstAt(int x, int y, WORD typeId, float zoom);
    CInst* AddInstOfSymbol(int x, int y, CSymbol* symbol, float zoom, int a, int b);
    void LinkChildOutputToInput(CInst* source, CInst* destination, int out, int in);
    // Depth first in array order; the flag is not used.
    CInst* FindInstByType(int typeId, bool flag = false);
    bool HasOnlyStreamConnectors();
    bool IsMidiToStereoShape();

    CInstCustomContents* GetContents() const { return m_pContents; }
    int GetInstCount() const { return m_pContents->GetInstCount(); }

    // ---- Box, panel and view ----------------------------------------------------------------
    int GetBoxWidth();
    int GetBoxHeight();
    void SetBoxWidth(int width);
    void SetBoxHeight(int height);
    void UpdatePanel();

    // ---- Module GUIs and panels (module_panel.cpp) ---------------------------------------------
    // A Module GUI attaches itself when built or put back, and detaches when taken out or deleted.
    void SetGuiStart(CInstModStart* gui);
    void DetachGuiStart(CInstModStart* gui);
    CInstModStart* GetPropertiesGui();
    bool HasPropertiesGui() { return GetPropertiesGui() != nullptr; }
    CInstModStart* GetFrontGui();
    bool HasFrontGui() { return GetFrontGui() != nullptr; }
    int CountFrontGuis();
    bool ShowsPropertiesPanel();
    // The shown Module GUI's area in grid units; 0 without one.
    float GetPanelAreaLeft();
    float GetPanelAreaTop();
    float GetPanelAreaWidth();
    float GetPanelAreaHeight();
    void SetPanelArea(float left, float top, float width, float height);
    static bool AllAreaFlagsSet(BYTE flags) { return (flags & 0x0F) == 0x0F; }
    int GetCursorAt(float x, float y) override;
    bool IsGuiOpen() override;
    void MouseEvent(MouseEventRecord* record) override;
    // x, y relative to the module box at the parent's zoom: a clickable panel element there.
    bool HitTestPanelAt(float x, float y);
    // Open or close the properties panel; show or hide the front panel. Animated with an engine
    // and the "Animate modules" option.
    void ToggleProperties();
    void TogglePanel();
    void TogglePropertiesPanel() { ToggleProperties(); }
    void ToggleMinimised() { TogglePanel(); }
    // The automatic panel parts.
    void SwitchAutoGuiOn();
    void SwitchAutoGuiOff();
    void ToggleAutoGui();
    bool CanToggleAutoGui();
    void SwitchAutoPGuiOn();
    void SwitchAutoPGuiOff();
    void ToggleAutoPGui();
    bool CanToggleAutoPGui();
    // Property components: depth first; the unbind walk skips sub-modules with their own
    // properties Module GUI.
    void PropertyLoadAll();
    void PropertySendAll();
    void PropertyUnbindAll();
    // Plain reads for the editor.
    CInst* GetAutoGuiPanelGui() const { return GetPanelWiringGui(); }
    CInst* GetAutoPGuiPanelGui() const { return GetPropsWiringGui(); }
    bool IsAutoGuiPanelGui(CInst* c) const { return c && c == GetPanelWiringGui(); }
    bool IsAutoPGuiPanelGui(CInst* c) const { return c && c == GetPropsWiringGui(); }
    CInst* GetAutoGuiReceiver() const { return GetPanelWiringReceiver(); }
    CInst* GetAutoGuiTransmitter() const { return GetPanelWiringTransmitter(); }
    CInst* GetAutoPGuiTransmitter() const { return GetPropsWiringTransmitter(); }
    bool IsAutoGuiReceiver(CInst* c) const { return c && c == GetPanelWiringReceiver(); }
    bool IsAutoGuiTransmitter(CInst* c) const { return c && c == GetPanelWiringTransmitter(); }
    bool IsAutoPGuiTransmitter(CInst* c) const { return c && c == GetPropsWiringTransmitter(); }
    bool GetPanelAreaFlag(int bit);
    bool GetFrontGuiFlag();
    void FlipFrontGuiFlag();
    bool CollectPanelGuiInsts(CPtrArray* list);
    bool GetPanelWirelessReceivers(CPtrArray* receivers, CInst** transmitter);
    // The input label tabs on the box at pixel (x, y), box width w, scale s.
    void DrawInputLabels(gfx::Graphics* g, float x, float y, float w, float s);

    // ---- Drawing the box and the inside (module_draw.cpp) ------------------------------------
    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    // positionSource: a component whose grid position places the panel (a Module Reference);
    // clip in pixels.
    void DrawModule(gfx::Graphics* g, float zoom, CInst* positionSource, const RECT* clip);
    void DrawContentsAt(gfx::Graphics* g, float zoom, float originX, float originY, const CObArray* drawList,
                        const CObArray* skipList, bool linkFilter, CInst* positionSource, const RECT* clip,
                        bool glyphMode, bool linksOnTop, bool noLinks);
    void DrawContents(gfx::Graphics* g, const CObArray* drawList, const CObArray* skipList, bool linkFilter,
                      CInst* positionSource, const RECT* clip, bool glyphMode, bool linksOnTop, bool noLinks);
    // Captions above module boxes; the module library turns it off for thumbnails.
    static bool SetCaptionsShown(bool on);

    float GetZoom() const { return m_fZoom; }
    void SetZoom(float zoom);
    void GetViewOrigin(float& x, float& y) const {
        x = m_ptViewOrigin[0];
        y = m_ptViewOrigin[1];
    }
    void SetViewOrigin(float x, float y) {
        m_ptViewOrigin[0] = x;
        m_ptViewOrigin[1] = y;
    }
    // Draws the inside for a view that shows this module.
    void DrawAllContents(gfx::Graphics* g, float zoom);
    // With the module's own zoom and view origin, for a view that shows this module.
    void DrawAllContents(gfx::Graphics* g);

    bool IsFlag0Set() const { return (m_flags & 1) != 0; }
    void SetFlag0(bool on) { m_flags = BYTE(on ? m_flags | 1 : m_flags & ~1); }
    bool HasLeftOutFlag() const { return (m_flags & 2) != 0; }
    void SetType543Flag(bool on) { m_flags = BYTE(on ? m_flags | 8 : m_flags & ~8); }
    bool IsType543() const { return (m_flags & 8) != 0; }
    bool IsFlag4Set() const { return (m_flags & 16) != 0; }
    // A direct component sits at grid position (255, 255), which hides the inside like a lock.
    bool HasCornerComponent() const;

    // ---- Automatic panel parts (module_wiring.cpp) --------------------------------------------
    // The parts exist and are switched on.
    bool HasPanelWiring() const;
    bool HasPropsWiring() const;
    // The hidden parts, null while the parts do not exist (whether on or off).
    CInst* GetPanelWiringGui() const;
    CInst* GetPanelWiringReceiver() const;
    CInst* GetPanelWiringTransmitter() const;
    CInst* GetPropsWiringGui() const;
    CInst* GetPropsWiringTransmitter() const;

    // ---- Tree services used by the contents walks --------------------------------------------
    // True when another module of the engine's tree carries the same sync id.
    bool IsSynced();
    CInst* GetParentViewLink();
    CInst* GetLinkedViewChildren();
    void CollectChildViews(CPtrArray* views);
    void CollectChildPresets(CPtrArray* presets);
    CInstPresetManager* GetPresetManager();
    bool ShowsBorder();

    // ---- Module tree services (module_tree.cpp) ----------------------------------------------
    // Another module below root (this module's own subtree left out) carries this module's id.
    bool IsSyncedElsewhere(CInstCustom* root);
    // Modules of the engine's tree with this id, this one included; 1 while dragged, 0 without id.
    int CountSyncCopies();
    // This module and every module below it.
    void ClearSyncIds();
    // Neither of the two closing bits (3 and 4) is set.
    bool CanOpen() const { return (m_flags & 0x18) == 0; }
    bool IsDragged() const { return (m_flags & 4) != 0; }
    // Direct children only: the Tooltip Help component (170), the Developer marker (405).
    CInst* FindInstOfType170();
    CInst* FindDeveloperMarker();
    // Depth first: every timer-driven component, not looked into; true when the array is not empty.
    bool CollectInsts(CPtrArray* insts);
    void Disconnect() override;
    void EnclosingModuleTakenOut() override;
    void Reconnect() override;
    // Passed to every registered component (not in an exported program).
    void Register() override;
    void Unregister() override;
    void StopPlayback() override;
    void ResetState() override;
    void SendInitialValues() override;
    void CollectRefVars(CPtrArray* vars) override;
    // Gives each component the running count of variables before it; returns the total.
    int CountRefVars() override;
    void SetRefVarIndex(int index) override { m_nRefVarBase = index; }
    void SetViewChildren(CInstViewChildren* children) { m_pViewChildren = children; }
    void ClearViewChildren(CInstViewChildren* children) {
        if (m_pViewChildren == children)
            m_pViewChildren = nullptr;
    }
    void SetPresetChildren(CInstPresetChildren* children) { m_pPresetChildren = children; }
    void ClearPresetChildren(CInstPresetChildren* children) {
        if (m_pPresetChildren == children)
            m_pPresetChildren = nullptr;
    }
    // The first linked To Child MGUIs going up; a property module continues at its owner's module.
    CInst* FindViewChildrenAbove();
    // With both a To Child Presets and a preset manager: the manager's chained manager.
    CInstPresetManager* GetModuleManager();
    // The first module manager going up.
    CInstPresetManager* FindModuleManager();
    void CollectPresetParameters();
    // ---- Preset hierarchy links (module_preset_links.cpp) ----
    // Every To Parent Manager of the contents, depth first through sub-modules without a
    // registered preset manager.
    void CollectToParentManagers(CPtrArray* list);
    // The registered To Child Presets when the registered manager's output 0 reaches it.
    CInstPresetChildren* GetLinkedPresetChildren();
    // That of this module, else of the nearest module above that has one.
    CInstPresetChildren* FindLinkedPresetChildrenUp();
    // The registered manager's host interface; null without one.
    IPresetHost* PresetHost();

    // ---- Host calls (module_preset_host.cpp) -------------------------------------------------
    // The plug-in host's calls, passed to the registered preset manager; 0, false or an empty
    // text without one. They run on the GUI thread: a call from another thread is handed there
    // and waited for.
    void CollectParameters();
    float GetParameter(int n);
    void SetParameter(int n, float value);
    CString GetParameterName(int n);
    CString GetParameterDisplay(int n);
    CString GetParameterLabel(int n);
    bool CanBeAutomated(int n);
    int GetCurrentProgram();
    void SetCurrentProgramName(CString name);
    CString GetCurrentProgramName();
    bool GetProgramNameIndexed(int category, int n, char* buffer);
    // ---- Chunks and queued program changes (module_preset_host.cpp) ----
    int GetChunk(float** data, bool currentProgramOnly);
    int SetChunk(const void* data, int size, bool currentProgramOnly);
    void QueueProgramChange(int program, int unused);
    // The tooltip: the text the Tooltip Help component pulls, "\n" read as a line break.
    CString GetTooltipText();
    bool IsHighLevel() override;

    // ---- Wireless search (wireless_search.cpp) ------------------------------------------------
    // Offers to w, in walk order, every receiver it reaches in this module and below.
    void FindWirelessInputs(CWirelessOutBase* w);
    bool HasMatchingWirelessOut(CWirelessOutBase* w);
    bool HasMatchingModuleWirelessOut(CWirelessOutBase* w);
    bool HasChildModuleTransmitter(CWirelessOutBase* w);
    bool HasModuleWirelessOut();
    // Every transmitter here and below, then the hidden panel outputs.
    void RelinkWireless();
    // Direct children captioned "Properties", then the hidden properties output.
    void RelinkPropertiesWireless();
    // After item (a wireless component or a module directly in this module) changed; a negative
    // previous type means none.
    void OnWirelessChanged(CInst* item, short previousType, const CString& previousName);
    using WirelessOuts = std::vector<CWirelessOutBase*>;
    using WirelessIns = std::vector<CWirelessInBase*>;
    void CollectOutsAffectedByOut(CWirelessOutBase* item, WirelessOuts* outs, short previousType,
                                  const CString& previousName);
    void CollectOutsAffectedByIn(CWirelessInBase* item, WirelessOuts* outs, short previousType,
                                 const CString& previousName);
    void CollectModuleOutsMatchingOut(CWirelessOutBase* item, WirelessOuts* outs, short previousType,
                                      const CString& previousName);
    void CollectModuleOutsMatchingIn(CWirelessInBase* item, WirelessOuts* outs, short previousType,
                                     const CString& previousName);
    void CollectUnsourcedWirelessIns(WirelessIns* ins);
    void CollectModuleWirelessOuts(WirelessOuts* outs);
    void DrawTransmitterBadge(gfx::Graphics* g, float x, float y, float scale, bool hasReceivers);
    // The hidden wireless parts of the automatic panels while those are switched on, else null.
    CWirelessInBase* GetPanelWirelessIn();
    CWirelessOutBase* GetPanelWirelessOut();
    CWirelessOutBase* GetPropsWirelessOut();

    // ---- Geometry and drawing ----------------------------------------------------------------
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    bool HitTest(int x, int y, float zoom) override;
    void DrawSymbol(CDC* dc, float zoom, int x, int y) override;
    int GetDrawPassCount() override { return 3; }
    int GetDrawPassKind(int pass) override;
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    bool MouseClick(float x, float y) override;
    bool HitTestGui(float x, float y) override;
    void AttachView(IRuntimeView* view, float zoom, int a, int b) override;
    void DetachView() override;
    // Passed to the front-panel Module GUI; nothing without one.
    void GuiMouseMove(float x, float y, UINT flags, float zoom) override;
    void GuiMouseLeave() override;

    // ---- Life cycle -------------------------------------------------------------------------
    // The module record with its contents (schematic_stream.cpp). The save's progress step, which
    // lets events run, comes first; a cancelled save writes nothing of the module.
    void Save(CArchive& ar) override;
    // The record without the progress step: its module's contents take the step themselves and
    // look at their list again before the record is begun.
    void SaveRecord(CArchive& ar);
    void Load(CArchive& ar, WORD version) override;
    // The module in the MODULE resource layout (module_resource.cpp).
    void SaveAsResourceFile(const CString& path);
    // Through an in-memory copy of the record; with a target the copy joins its contents.
    CInst* Duplicate(CInstCustom* target) override;
    void AfterLoad() override;
    bool IsCompiledId(int id) override { return id == m_lastRelinkId; }

    // ---- Outer connectors and their components ----------------------------------------------
    CInstAllIn* GetModuleInput(int in) const;
    CInstAllOut* GetModuleOutput(int out) const;
    CInstInput* GetOuterInputOf(CInstAllIn* component);
    CInstOutput* GetOuterOutputOf(CInstAllOut* component);
    void UpdateInputTypes();
    void UpdateOutputTypes();
    void InputLinksChanged(int in) override;
    void OutputLinksChanged(int out) override;
    bool HasConnectorOfType(int listPos) override;
    bool IsInputAnyType(short in) override;
    bool IsOutputAnyType(short out) override;
    bool IsInputStream(short in) override;
    bool IsOutputStream(short out) override;

    // ---- Pulls at an outer output: answered by the inside ------------------------------------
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
    cv::Mat* R2L_GetImage(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    Mem* R2L_GetMem(int id, int out) override;
    std::vector<Mem*>* R2L_GetMemArray(int id, int out) override;
    CDatabase* R2L_GetDataBase(int id, int out) override;
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    bool R2L_GetVstCanDo(int id, CString text, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;
    void R2L_PresetChange(float value, CInstPresetBase* preset, int out) override;
    void R2L_SetInOutType(int id, int type, int out) override;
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
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_AllocateOffsets(CString bus, int id, int* offset, int out) override;
    void R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int out) override;
    void R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int out) override;
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int value, int out) override;
    void R2L_InitData(CString bus, int id, CSoundProcess* process, int value, int out) override;
    void R2L_InitSound(CString bus, int id, CSoundProcess* process, int out) override;
    int R2L_GetOffset(int out) override;
    int R2L_GetOffset(CString bus, int out) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;

    // ---- Pushes at an outer input: sent on into the inside -----------------------------------
    void L2R_TriggerId(int id, int in) override;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void L2R_TriggerId(int id, int value, int type, int in) override;
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_MidiAllNotesOff(int id, int in) override;
    void L2R_SendData(int, const CString&, int) override {}
    void L2R_SendData(int, const CString&, int, int) override {}
    void L2R_DataChange(int, int) override {}
    bool L2R_AmIRunning(int id, int in) override;
    CRule* L2R_GetRule(int id, int in) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_GetPresetInsts(CPtrArray* list, int in) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    void L2R_SetVstParameter(int index, int value, float fvalue, int in) override;
    void L2R_RebindStreamInput(CInst* upstream, int in) override;
    void L2R_BusReLink(CString bus, int id, int in) override;
    void L2R_BusOffsetChange(int id, CString bus, int in) override;
    void L2R_ReLink(unsigned id, int in) override;
    void L2R_ReLink(int id, int in) override;
    void L2R_RelinkInLinksChanged(int id, int in) override;
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) override;
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) override;
    void L2R_SetNProgs(int count, int in) override;
    void L2R_SetNProgs(CPresetRecord* record, int in) override;
    void L2R_SetCurrentProg(int program, int in, BYTE flag) override;
    void L2R_SaveCurrentProg(int in) override;
    void L2R_SetLock(BYTE lock, int in) override;

    // ---- Fields -----------------------------------------------------------------------------
    std::list<CInstModStart*> m_guiStarts;
    int m_nWidth = 6;
    int m_nHeight = 3;
    CModulePanelWiring* m_pPanelWiring = nullptr;
    CModulePropsWiring* m_pPropsWiring = nullptr;
    CSynth* m_pSynth;
    int m_lastRelinkId = -1;
    std::list<CInst*> m_registered; // components that joined with RegisterWithModule
    CObArray m_moduleOutputs;       // CInstAllOut*, position = output index
    CObArray m_moduleInputs;        // CInstAllIn*, position = input index
    float m_ptViewOrigin[2] = {0.0f, 0.0f};
    CInstViewChildren* m_pViewChildren = nullptr;
    CInstPresetChildren* m_pPresetChildren = nullptr;
    CInstPresetManager* m_pPresetManager = nullptr;
    CInstModStart* m_pGuiStart = nullptr;
    CInstModStart* m_pFrontGuiStart = nullptr;
    CInstCustomContents* m_pContents;
    float m_fZoom;
    int m_nRefVarBase = -1;
    int m_nBodyOffsetX = -1;
    int m_nBodyOffsetY = 0;
    WORD m_nStoredVersion;
    BYTE m_nPropsShiftX = 0;
    BYTE m_nPropsShiftY = 0;
    BYTE m_flags = 0;
    short m_nSyncId = 0;
    // The editor's panel-edit toggle: controls on component faces ignore the mouse while it is on.
    BYTE m_bEditPanel = 0;

private:
    // Every component inside hears that a module around it was taken out.
    void TellInsideTakenOut();
    // The inner connector of the component kept at an index, or null.
    CInstInput* InnerInputAt(int out) const;
    CInstOutput* InnerOutputAt(int in) const;
};

// A module at or below start carries the id; the excluded module's subtree is never looked at.
bool FindSyncedModule(short syncId, CInstCustom* start, CInstCustom* excluded);
// Adds 1 for every module at or below start that carries the id, the excluded subtree left out.
void CountSyncedModules(short syncId, CInstCustom* start, CInstCustom* excluded, int* counter);

// The reference-variable base a draw record carries while a panel draw push travels down the
// modules (a Module Reference's own field); modules add theirs on the way in and take it off after.
int* GetDrawRecordRefVarBase(CInst* drawRecord);
using DrawRecordRefVarBaseFn = int* (*)(CInst* drawRecord);
DrawRecordRefVarBaseFn SetDrawRecordRefVarBaseFn(DrawRecordRefVarBaseFn fn);
