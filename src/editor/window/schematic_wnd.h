// The window that shows one module of an engine's tree: its schematic or its front panel.
// It is the engine's run-time view: component redraw requests arrive here.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "editor/model/gui_selection.h"
#include "editor/model/link_proposal.h"
#include "editor/model/schematic_modifier.h"
#include "editor/refs/link_ref.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/modifier_action.h"
#include "editor/undo/undo_stack.h"
#include "editor/window/back_buffer.h"
#include "editor/window/hover_feedback.h"
#include "editor/window/label_edit.h"
#include "editor/window/toolbox_drop.h"
#include "engine/runtime_view.h"
#include "model/inst_ref.h"
#include "platform/gfx/types.h"
#include "platform/ui/wnd.h"

class CSynth;
class CCmdUI;
class CEditorClipboard;
class CPopupMenu;
class CToolboxItem;
class CToolboxDragImage;
class CSchematicWnd;
class CStatusBar;

// The schematic window that runs the CPU readout, and (editor build) the window that lost the
// focus to a schematic window last.
extern CSchematicWnd* g_pActiveSchematicWnd;
extern CWnd* g_pLastFocusWnd;

class CSchematicWnd : public CWnd, public IRuntimeView, public IToolboxDropTarget {
public:
    CSchematicWnd();
    ~CSchematicWnd() override;

    // Gives the window its engine: the editing model edits it and the window becomes the
    // engine's run-time view (m_pView).
    void SetSynth(CSynth* synth);
    void ResetState();
    void SetMenuCallback(MenuCallback fn, CInst* inst) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetSchematicEditable(bool on) { m_bSchematicEditable = on ? 1 : 0; }
    // No edit is made: a read-only window, or one whose engine is being saved or exported (the
    // save lets events run between its records while it walks the tree).
    bool EditsRefused() const;
    // The engine's save or export is running.
    bool SaveRunning() const;
    // EditsRefused for an edit the user asked for: a refusal during a save is said.
    bool RefuseEdit();
    void SetPanelEditable(bool on) { m_bPanelEditable = on ? 1 : 0; }
    // The player's names for the two edit permissions.
    void SetEditEnabled(bool on) { SetSchematicEditable(on); }
    void SetNavigateEnabled(bool on) { SetPanelEditable(on); }

    // ---- Repaint (schematic_repaint.cpp) -------------------------------------------------
    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    void OnSize(UINT type, int cx, int cy) override;
    void RedrawNow();
    void RedrawAll();
    void DrawCachedImage(const RECT& rect) override;
    void RedrawComponent(CInstRef ref);
    void RedrawComponentRect(CInstRef ref, RECT rect);
    // The input and output edges of a component; wide reaches 25 units further out.
    void RedrawConnectorStrips(CInstRef ref, bool wide);
    bool IsIdleForBackground() const;
    // The back buffer was built (drawn whole) this many times.
    int GetBufferBuildCount() const { return m_nBufferBuilds; }
    // A picture that could not be drawn ended the paint loop (reported once on stderr).
    bool HasPaintFailed() const { return m_bPaintFailed; }
    const CBackBuffer& GetBackBuffer() const { return m_backBuffer; }

    // ---- Drawing (schematic_draw.cpp) -----------------------------------------------------
    void DrawSchematic(gfx::Graphics& g, const RECT* clip);
    void MakePanSnapshot(bool make);

    // ---- IRuntimeView ---------------------------------------------------------------------
    bool IsWindowVisible() const override { return CWnd::IsWindowVisible(); }
    void RedrawComponent(CInst* component) override { RedrawComponent(CInstRef(component)); }
    void RedrawComponentRect(CInst* component, const RECT& rect) override {
        RedrawComponentRect(CInstRef(component), rect);
    }
    // The engine's redraw without a component: the whole window, at once.
    void RedrawInvalidAreas() override { RedrawNow(); }
    void UpdateNavigator(bool /*full*/) override {}
    CWnd* GetWnd() override { return this; }
    void SetCapture() override { CWnd::SetCapture(); }
    void ComponentRemoved(CInst* component) override;
    POINT ClientPointToScreen(POINT p) override;

    // ---- Mouse input (schematic_mouse.cpp) ------------------------------------------------
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseLeave() override;
    void OnCaptureChanged(CWnd* newCapture) override;
    void OnKillFocus() override;
    void BeginRubberBand(POINT p);
    void MoveRubberBand(POINT prev, POINT p, bool keep);
    void EndRubberBand(bool keep);
    // The content point of a client point, truncated to whole pixels.
    gfx::PointF ContentPoint(POINT p) const;
    // The component under the content point, null when none.
    CInstRef HitAt(gfx::PointF c) const;
    BYTE SendMouse(CInstRef ref, int kind, gfx::PointF c);
    // The selection's redraw area in client pixels, rounded (schematic_selection.cpp).
    RECT GetSelectionArea(bool withLinks) override;
    RECT GetClientArea() override;

    // ---- Undo and redo (editor/undo/perform_action.cpp) -----------------------------------
    // Takes ownership: records, performs and repeats the action on synchronised copies.
    void PerformAction(ModifierAction* action);
    // A change a component made itself (an ended edit, a click): performed as an action now, or
    // when the save that runs ends.
    void RecordComponentChange(ModifierAction* action);
    bool AllowsComponentChange(CInst* component) override;
    void SaveEnded() override;
    // Changes told while a save ran, oldest first.
    std::vector<ModifierAction*> m_waitingRecords;
    void Undo();
    void Redo();
    void MarkSaved();
    bool CanUndo() const { return m_undoStack.CanUndo(); }
    bool CanRedo() const { return m_undoStack.CanRedo(); }
    // Owner notifications: 0 before a change, 1 after it.
    std::function<void(int code)> m_ownerNotify;
    CActionJournal* m_pJournal = nullptr;
    // The module whose front panel is being edited (panel actions synchronise from it).
    CInstRef m_panelModule;

    // ---- Module commands and their update handlers (module_commands.cpp) ---------------------
    void ToggleEditPanel();
    void ToggleShowInParent();
    void ToggleAutoPropertiesGui();
    void CreateVstFromSelection();
    void ToggleAutoSync();
    void ToggleAutoGui();
    void ToggleMinimise();
    void CreateStandaloneFromSelection();
    void MakeProperty();
    void TogglePurgeable();
    void CloseSelectedProperties();
    void OnUpdateToggleEditPanel(CCmdUI* ui);
    void OnUpdateToggleShowInParent(CCmdUI* ui);
    void OnUpdateToggleMinimise(CCmdUI* ui);
    void OnUpdatePanelFixed(CCmdUI* ui);
    void OnUpdateCreateVst(CCmdUI* ui);
    void OnUpdateToggleAutoGui(CCmdUI* ui);
    void OnUpdateToggleAutoPropertiesGui(CCmdUI* ui);
    void OnUpdateMakeProperty(CCmdUI* ui);
    void OnUpdateTogglePurgeable(CCmdUI* ui);
    void OnUpdateCreateStandalone(CCmdUI* ui);
    bool IsAutoLinkEnabled() const;
    void SetAutoLinkEnabled(bool on);
    void FlushEngineRedraws();
    // The single selected component, null otherwise.
    CInstRef SingleSelected() const;
    // Redraw now and refresh the whole navigator.
    void RefreshAfterCommand();

    // ---- Sync commands and the Synchronise Painter (sync_commands.cpp) --------------------
    void UnsyncSelection();
    void UnsyncGroupOfSelected();
    void SyncIdenticalModules();
    void ToggleSyncPainter();
    // After a plain click on a module while the painter is on.
    void SyncPainterClick();
    void StopSyncPainter();
    void OnUpdateUnsyncSelection(CCmdUI* ui);
    void OnUpdateUnsyncGroupOfSelected(CCmdUI* ui);
    void OnUpdateSyncIdenticalModules(CCmdUI* ui);
    void OnUpdateSyncPainter(CCmdUI* ui);
    void OnUpdateToggleAutoSync(CCmdUI* ui);

    // ---- Creation, focus, timers (window_focus.cpp) -------------------------------------------
    // After Create: -1 without a window.
    int OnCreate();
    void OnSetFocus() override;
    // old: the window that had the focus before, null when unknown.
    void OnSetFocus(CWnd* old);
    void OnTimer(UINT_PTR id) override;
    bool OnEraseBkgnd() override { return false; }
    void OnDragTimer();
    // The focus goes back to m_pFocusWnd (exported builds, front panels): true when it did.
    bool ReturnFocusIfAsked();
    bool FocusReturnTest() const;
    void StartCpuTimer();
    void StopCpuTimer();
    // The device layers the focus hands to the window's engine; tests install fakes.
    struct DeviceLayers {
        void (*directSound)(CSynth* synth) = nullptr;
        void (*asio)(CSynth* synth) = nullptr;
        void (*midi)(CSynth* synth) = nullptr;
    };
    static DeviceLayers SetDeviceLayers(const DeviceLayers& layers);
    // DirectSound, ASIO and the MIDI ports: for the application, after its audio layers.
    static void InstallDeviceLayers();
    CWnd* m_pFocusWnd = nullptr;

    // ---- Window utilities and toolbox drops (window_utils.cpp) ----------------------------
    bool CanEditSchematic() const;
    bool CanEditPanel() const;
    // Client point to the nearest grid point, kept inside the client area and the world.
    void SnapToGrid(POINT& pt) const;
    float WorldSizePixels() const;
    bool IsScreenPointInWorld(POINT screenPt) const override;
    bool IsOverOtherSchematic(POINT clientPt) const;
    bool IsOverToolbox(POINT clientPt) const;
    void ClientToMainFrame(POINT& pt) const;
    void ActivateAndFocus();
    void RedrawToolbox();
    void GetSelection(std::vector<CInstRef>& out) const { out = m_modifier.GetSelection(); }
    bool HasSelection() const { return !m_modifier.GetSelection().empty(); }
    void CommitSelectionMove(int dx, int dy);
    void DropToolboxItems(POINT screenPt, const std::vector<CToolboxItem>& items, int hotX,
                          int hotY) override;
    void AddToolboxItems(const std::vector<CToolboxItem>& items) override;
    // The toolbox's drop target (the toolbox attaches itself through SetSchematicWnd).
    void SetToolbox(IToolboxDropSource* toolbox) override;
    bool CanDrop(const CToolboxItem& item) override;
    int GetDropCount(const CToolboxItem& item) override;
    // Dropped modules (nested ones too) synchronised only with modules outside the drop lose
    // their number; the others get new numbers, one for each old number.
    static void RenewDroppedSyncIds(CSynth* synth, const std::vector<CInstRef>& dropped);
    // Replaces the selection drag that a toolbox drop continues; null: BeginSelectionDrag.
    std::function<void(POINT p)> m_beginSelectionDrag;
    // The toolbox window attached to this schematic (a CToolboxItemWnd), null when none.
    CWnd* m_pToolbox = nullptr;
    IToolboxDropSource* m_pToolboxSource = nullptr;
    std::vector<ModifierAction*> m_pendingActions;

    // ---- Edit commands (edit_commands.cpp) --------------------------------------------------
    bool RunActionBarCommand(int item);
    void CommitLinkEdit(int x1, int y1, int x2, int y2);
    void DeleteSelection();
    void MakeModule();
    void EnterSelectedModule();
    void GoIntoSelectionOrForward();
    bool GoToParentModule();
    void ResetView();
    void Paste();
    // The clipboard pasted as one undo step about the pointer (Alt held: where it was copied). A
    // pointer where the block would not fit moves into the window: clamped, or for a synchronised
    // paste to its middle.
    void PasteAtPointer(CEditorClipboard& clip, bool synced);
    void Cut();
    void Copy();
    void SelectAll();
    void DeselectAll();
    void RemoveLinks();
    void RenameSelected();
    void AddToToolbox();
    void LinkSelected();
    CInstRef LargestPanelModule() const;
    CInstRef SelectedModuleRef() const;
    void OnUpdateUndo(CCmdUI* ui);
    void OnUpdateRedo(CCmdUI* ui);
    void OnUpdatePaste(CCmdUI* ui);
    void OnUpdateMoveIntoModule(CCmdUI* ui);
    void OnUpdateMoveIntoModuleNoText(CCmdUI* ui);
    void OnUpdateMoveToParent(CCmdUI* ui);
    void OnUpdateSelection(CCmdUI* ui);
    void OnUpdateSingleSelection(CCmdUI* ui);
    void OnUpdateMultipleSelection(CCmdUI* ui);
    void OnUpdateModuleSelection(CCmdUI* ui);
    void OnUpdateLinkSelection(CCmdUI* ui);
    // The Alt key, as tests may set it.
    static bool (*s_isAltDown)();
    // The refusals, shown in message boxes: the selection is not a module that can be entered;
    // the clipboard holds components the shown module does not take.
    static const char* const kCannotEnterText;
    static const char* const kCannotPasteHereText;

    // ---- Link proposals (link_proposals.cpp) ----------------------------------------------
    void ProposeLinks();
    void CancelLinkProposals();
    void DrawLinkProposals(gfx::Graphics* g);
    void InvalidateLinkProposals();
    void EraseLinkProposals();
    void CommitLinks();
    // Kills the running proposal timer and starts the flashes that end in a commit.
    void StartLinkFlash();
    void StartLinkTimer(UINT_PTR id, UINT ms);
    std::vector<CLinkProposal> m_acceptedLinks;
    std::vector<CLinkProposal> m_proposedLinks;
    int m_nFlashCount = 0;
    // The period the running proposal timer was set to (tests read it as their clock).
    UINT m_nLinkTimerPeriod = 0;

    // ---- Selection drag and resize (schematic_drag.cpp) -------------------------------------
    void BeginSelectionDrag(POINT p);
    void DragSelection(UINT flags, POINT prev, POINT p);
    void ParkDraggedSelection(POINT prev);
    // True when p was changed.
    bool AutoScrollDrag(POINT& p, bool scroll);
    // The release of a selection drag: true when the window should redraw.
    bool ReleaseSelectionDrag(POINT p);
    void EndSelectionDrag();
    // A press on a component's body, grip, label or properties button while editing.
    void BeginBodyGesture(UINT flags, POINT p, CInstRef hit);
    // The moves and releases of the editing gestures; false when none is active.
    bool MoveEditGesture(UINT flags, POINT p);
    bool ReleaseEditGesture(UINT flags, POINT p, bool* redraw);
    CToolboxDragImage* m_pDragImage = nullptr;
    RECT m_rcResizeStart{};
    PanelAreaState m_resizeStartPanel;
    // The panel's area and edge flags at the start of a panel-edge drag.
    PanelAreaState m_panelEdgeStartArea;
    BYTE m_panelEdgeStartFlags = 0;
    // Whole grid steps the dragged selection is moved from its start.
    POINT m_dragSteps{0, 0};

    // ---- Link-end and bend-point drags (link_drag.cpp) ---------------------------------------
    // A press that starts a link drag, a bend-point drag or a link edit: true when one did.
    bool BeginLinkGesture(UINT flags, POINT p, CInstRef hit);
    void BeginLinkDrag(POINT fixedEnd, POINT p);
    void MoveLinkDrag(POINT prev, POINT p);
    void EndLinkDrag();
    // During a link drag from a linked input: that input's last link, whose input end follows
    // the pointer; null for a drag from an output.
    CLinkRef GetDraggedInputLink() const;
    // Client pixels covered by the dragged input link drawn with its input end at the client
    // point end, pens included; empty without such a link.
    RECT DraggedInputLinkArea(POINT end) const;
    void BeginBendPointDrag(POINT p);
    void MoveBendPoint(POINT prev, POINT p);
    void EndBendPointDrag();
    // The connector a link drag would end on (client pixels, grown by the zoom); empty when none.
    gfx::RectF m_rcLinkTarget;
    int m_linkPointIndex = -1;
    std::vector<gfx::PointF> m_linkPointsBefore;

    // ---- Link hover and the link menu commands (link_hover.cpp) ---------------------------
    // x, y client pixels.
    bool FindLinkAt(int x, int y, CLinkRef* out) const;
    // m_editLink is still a link of the shown module (edits and undo take links away).
    bool IsEditLinkLive() const;
    // True while a link is hovered.
    bool UpdateLinkHover(int x, int y);
    void DrawLinkHover(gfx::Graphics* g);
    void InvalidateEditLink();
    void DeleteEditLink();
    void OnLinkDelete();
    void OnLinkDeletePoint();
    void OnLinkRemovePoints();
    void OnLinkAddPoint();
    // The link menu's items at the menu point m_ptMouse.
    void OnUpdateLinkDelete(CCmdUI* ui);
    void OnUpdateLinkDeletePoint(CCmdUI* ui);
    void OnUpdateLinkRemovePoints(CCmdUI* ui);
    void OnUpdateLinkAddPoint(CCmdUI* ui);
    static constexpr UINT kLinkDeleteCmd = 32843;
    static constexpr UINT kLinkDeletePointCmd = 32844;
    static constexpr UINT kLinkRemovePointsCmd = 32845;
    static constexpr UINT kLinkAddPointCmd = 32846;
    // Runs one of the four link commands; false for another id.
    bool OnLinkCommand(UINT id);
    // The tooltip of a frozen link: the text for the tool rectangle, or null text to hide it.
    std::function<void(const char* text, const RECT& tool)> m_linkTooltip;
    static const char* const kFrozenLinkText;
    // The pointer tolerance around links at zoom z.
    static float LinkHoverTolerance(float z) { return z * 0.125f + 4.0f; }

    // ---- Keys (schematic_keys.cpp) -----------------------------------------------------------
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT vk, UINT repeat, UINT flags) override;
    void NudgeSelection(UINT vk);
    void ZoomIn();
    void ZoomOut();
    // The letter keys that create a component of a fixed type (without modifiers).
    struct KeyComponent {
        UINT vk;
        WORD typeId;
    };
    static const KeyComponent kKeyComponents[13];
    // The type a letter key creates; 0 for none.
    static WORD KeyComponentType(UINT vk);
    // Replaces CreateComponentByKey for the letter keys (tests); null: CreateComponentByKey.
    std::function<bool(WORD typeId)> m_createByKey;
    // The arrow keys move the selected panel objects of the module whose panel is edited.
    bool PanelTakesArrowKeys() const;
    int PanelSelectionCount() const;
    bool HasSeparateRuntimeView() const;
    void CloseRuntimeViewAndRefresh();
    // Ctrl+Shift+S: asks, then clears the synchronisation number of every module in the tree.
    void AskClearSyncIds();
    // The key table of an editable window.
    void DispatchKey(UINT vk);
    void StepZoom(float zoom);

    // ---- Right button and context menus (schematic_menus.cpp) -------------------------------
    void OnRButtonDown(UINT flags, POINT point) override;
    void OnRButtonUp(UINT flags, POINT point) override;
    void OnRButtonDblClk(UINT flags, POINT point) override;
    void ShowContextMenu(UINT menuId, int subMenu, int x, int y);
    // A command of the context menu's submenus 0 to 3 (WindowProc routes WM_COMMAND here): false
    // for another id. Commands that edit do nothing while the schematic may not be edited.
    bool OnContextCommand(UINT id);
    // Grays, checks and labels a menu's items by their commands' update handlers.
    void UpdateContextMenuItems(CPopupMenu& menu);
    // The window's own handling of a right button press; true when it took the click (a stand-alone
    // program passes any other on to the parent window).
    bool RightButtonDownHere(UINT flags, POINT p);

    // ---- Wheel zoom, double-click and panning (schematic_wheel.cpp) -------------------------
    bool OnMouseWheel(UINT flags, short delta, POINT screenPt) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    void BeginPan(bool captureFirst);
    void EndPan();
    void SetZoomKeepCentre(float oldZoom, float newZoom);
    // The zoom one wheel notch gives from zoom (delta > 0 in, < 0 out, 0 none): at least one
    // whole step, within kMinZoom..kMaxZoom (the slider's range).
    static float WheelZoomStep(float zoom, short delta);
    // A move while the left button pans (the view follows the pointer).
    void MovePan(UINT flags, POINT p);
    static constexpr float kMinZoom = 1.0f;
    static constexpr float kMaxZoom = 200.0f;
    // The view origin when the pan snapshot was made.
    gfx::PointF m_panStartOrigin;

    // ---- Pointer cursor (schematic_cursor.cpp) ----------------------------------------------
    // flags: MK_RBUTTON, MK_SHIFT, MK_CONTROL; x, y client pixels. Returns the cursor id (0 for
    // a system cursor) and keeps it in m_nCursorId.
    int UpdateCursor(UINT flags, int x, int y);
    bool IsPanGesture(UINT flags) const;
    // Shows m_nCursorId again and writes the status text of the selection or the item under
    // the pointer; another window gets the default answer.
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
    // The module's front panel is edited in place in its box: a selected module with its
    // edit-panel flag on.
    bool IsPanelOpenForEditing(CInstRef ref) const;
    // Stand-ins a test may set for the front-panel editing model's answers the cursor asks for
    // (content pixels); unset ones ask m_guiSelection.
    struct PanelCursorQueries {
        // The edge being dragged: 0 left, 1 top, 2 right, 3 bottom.
        std::function<int()> draggedEdge;
        // The edge of module's panel at the point, -1 none.
        std::function<int(CInstRef module, gfx::PointF c)> edgeAt;
        // The module whose panel the layer edits.
        std::function<CInstRef()> editedModule;
        std::function<bool(gfx::PointF c)> readoutAt;
        // The single selected object's resize grip.
        std::function<bool(gfx::PointF c)> gripAt;
        std::function<bool(gfx::PointF c)> objectAt;
    };
    PanelCursorQueries m_panelCursor;
    // The last choice was the system's sizing cursor (a resize grip), shown again when asked.
    BYTE m_bSizeCursor = 0;
    // The status text shown while the Synchronise Painter is on.
    static const char* const kSyncPainterText;

    // ---- Status texts, module tooltips and the CPU readout (schematic_status.cpp) -----------
    void SetStatusText(const CString& text);
    // 0: an empty text.
    void SetStatusTextById(UINT stringId);
    void UpdateModuleTooltip(int x, int y);
    // The hosting frame's status bar; null in the player (the texts then go to the host).
    CStatusBar* m_pStatusBar = nullptr;
    static constexpr int kCpuPane = 3;

    // ---- Paste at the pointer, components by key, reported changes (paste_commands.cpp) ----
    void PasteSyncAtPointer();
    void OnUpdatePasteSync(CCmdUI* ui);
    // True when the request was handled.
    bool CreateComponentByKey(WORD typeId);
    void ChangeConnectorType(CInstRef component, int connectorIndex, int connectorType);
    // A File Dialog's or Colour Dialog's own change, as an undo step: false when the window
    // performed nothing (read-only).
    bool RecordFileDialogChange(CInst* component, const CString& oldPath, const CString& newPath,
                                bool flag) override;
    bool RecordColourDialogChange(CInst* component, DWORD oldColour, DWORD newColour, bool flag) override;

    // ---- Front-panel editing (panel_edit.cpp) -----------------------------------------------
    void OnPanelLButtonDown(CInstRef module, UINT flags, int x, int y);
    void OnPanelMouseMove(UINT flags, int x, int y);
    void OnPanelLButtonUp(UINT flags, int x, int y);
    // True when a menu was shown.
    bool OnPanelRButtonDown(CInstRef module, UINT flags, int x, int y);
    void OnPanelDoubleClick(CInstRef module, UINT flags, int x, int y);
    void NudgePanelSelection(UINT vk);
    void ResetPanelEdit();
    // -- Front-panel editing: stacking commands, stray items and the panel model's upkeep --
    // The four stacking commands (kPanelItem...Cmd); false for another id.
    bool OnPanelItemCommand(UINT id);
    void OnPanelItemToFront();
    void OnPanelItemToBack();
    void OnPanelItemForward();
    void OnPanelItemBackward();
    void RecoverPanelItems();
    void OnUpdateRecoverPanelItems(CCmdUI* ui);
    // Rebuilds m_guiSelection for its module after structure changes (its items borrow
    // component pointers); forgets the module once it has left the engine's tree.
    void RefreshPanelEdit();
    // A press at content point c on hit starts a panel gesture: hit is a selected module whose
    // panel is edited in its box, and c lies near that panel (not on the box's resize grip).
    bool IsPanelEditHit(CInstRef hit, gfx::PointF c) const;
    bool IsUnderRoot(CInstRef ref) const;
    CGuiSelection m_guiSelection;
    int m_panelEdge = -1;
    POINT m_ptPanelGripOrigin{};
    gfx::RectF m_rcPanelStart;
    gfx::RectF m_rcObjectStart;
    std::vector<GuiItem> m_savedPanelSelection;
    // The live move offset was snapped (Ctrl was up at the last move).
    BYTE m_bPanelLiveSnap = 1;
    // The last object size a grip drag applied (pixels at the zoom).
    gfx::PointF m_panelLiveSize;

private:
    void BeginPanelEdit(CInstRef module);
    RECT PanelInvalidRect() const;
    gfx::PointF PanelSnappedDelta(POINT from, POINT to, bool snap) const;
    // The panel area (content pixels at the zoom) an edge drag to client point (x, y) gives.
    gfx::RectF PanelEdgeRect(int x, int y) const;
    // The object size a grip drag to client point (x, y) asks for (pixels at the zoom).
    gfx::PointF PanelResizeSize(int x, int y) const;
    void ApplyPanelBand(UINT flags, POINT p);
    // The single selected module whose panel is edited in its box; null otherwise.
    CInstRef PanelModuleToRecover() const;
    // The module's panel items that lie wholly outside its panel (less one grid unit all round).
    std::vector<GuiItem> StrayPanelItems(CInstRef module) const;

public:
    // ---- Capture image (capture_image.cpp) -------------------------------------------------
    // Saves the window's picture to the file the save dialog names (capture_image.h).
    void CaptureImage();
    void OnUpdateCaptureImage(CCmdUI* ui);
    // The index of the image encoder with exactly that MIME type, -1 when none.
    static int GetEncoderClsid(const char* mimeType);
    // The window's picture as the screen shows it (overlays included); null when none can be made.
    std::unique_ptr<gfx::Bitmap> CaptureWindowImage();

    // ---- State ----------------------------------------------------------------------------
    BYTE m_bRedrawAllPending = 0;
    MenuCallback m_pfnMenuCallback = nullptr;
    CInst* m_pMenuCallbackInst = nullptr;
    BYTE m_bPanelDrag = 0;
    BYTE m_bPanelRubberBand = 0;
    BYTE m_bKeyNudge = 0;
    BYTE m_bPanelNoMoveYet = 1;
    BYTE m_bPanelMoving = 0;
    BYTE m_bPanelEdgeDrag = 0;
    BYTE m_bPanelResizeObject = 0;
    CSchematicModifier m_modifier;
    UndoStack m_undoStack;
    POINT m_ptDown{};
    POINT m_ptMouse{};
    POINT m_ptPrevMouse{};
    BYTE m_bLButtonDown = 0;
    BYTE m_bRubberBand = 0;
    BYTE m_bMakingLink = 0;
    BYTE m_bDraggingSelection = 0;
    BYTE m_bComponentCapture = 0;
    CInstRef m_captureRef;
    BYTE m_bHover = 0;
    CInstRef m_hoverRef;
    std::vector<CInstRef> m_savedSelection;
    RECT m_rcRubberBand{};
    POINT m_linkStart{};
    BYTE m_bLinkTargetValid = 1;
    gfx::RectF m_rcBarPreview;
    int m_nHoverBarItem = -1;
    gfx::Bitmap* m_pPanSnapshot = nullptr;
    CBackBuffer m_backBuffer;
    CBackBuffer m_contentBuffer;
    BYTE m_bDragOut = 0;
    POINT m_ptDragStart{};
    std::vector<CInstRef> m_dragItems;
    BYTE m_bSnapToGrid = 1;
    BYTE m_bDragParked = 0;
    BYTE m_bResizing = 0;
    BYTE m_bPanSnapshot = 0;
    BYTE m_bPanning = 0;
    int m_nCursorId = 0;
    UINT_PTR m_nLinkTimer = 0;
    BYTE m_bQueueLinks = 1;
    BYTE m_bLinkHover = 0;
    CLinkRef m_editLink;
    BYTE m_bDraggingLinkPoint = 0;
    CInstRef m_labelRef;
    BYTE m_bLabelHover = 0;
    BYTE m_bPlainView = 0;
    BYTE m_bSchematicEditable = 1;
    BYTE m_bBarClickArmed = 1;
    BYTE m_bBarCommandRan = 0;
    BYTE m_bHoldComponentRedraws = 0;
    BYTE m_bPaintAlways = 0;
    BYTE m_bContextMenuOpen = 0;
    BYTE m_bSyncPainter = 0;
    CInstRef m_syncPainterSource;
    UINT_PTR m_cpuTimer = 0;
    BYTE m_bReplayedClick = 0;
    BYTE m_bCaptureClickEnded = 0;
    BYTE m_bReadOnly = 0;
    BYTE m_bPanelEditable = 1;

    // ---- Edit notifications and the name editor (schematic_notify.cpp, schematic_labels.cpp) --
    // Ended edits: 100 an edit box, 101 a code or text editor, 999 redraw everything. False for
    // any other id (left to the default handling).
    BOOL OnNotify(WPARAM id, LPARAM record);
    // EN_CHANGE of a front-panel edit control (ids 1024 to 6024).
    void OnEditChange(UINT id);
    void UpdateLabelHover(UINT flags, int x, int y);
    void DrawLabelHighlight(gfx::Graphics& g, bool editing);
    void InvalidateLabel();
    void BeginLabelEdit();
    void EndLabelEdit(CString text, bool byTab, bool byClick);
    void EditNextLabel();
    void EditPreviousLabel();
    // The client rectangle of the name editor for m_labelRef at the current zoom.
    RECT GetLabelEditRect() const;
    CLabelEdit m_labelEdit;

    // ---- Hover feedback (schematic_hover.cpp) ---------------------------------------------
    // The hovered action-bar item: its tooltip, its preview and (Link Selected) the chain
    // proposals; only the old and the new item are redrawn.
    void HoverActionBar(UINT flags, int x, int y);
    // The selection with its links, and the proposed links, through the back buffer.
    void RedrawSelectionArea();
    // Mouse moves and presses go to the tooltip first.
    void PreTranslateMessage(UINT message) override;
    // The tooltip window goes before the window it belongs to.
    void OnDestroy() override;
    // No item preview, proposal, highlight box or tip is left from before a reset.
    void ResetHoverState();
    // The frame where a link can start, and the components' mouse-over events.
    void HoverConnector(UINT flags, int x, int y);
    void HoverComponent(UINT flags, int x, int y);
    void DrawHighlightFrame(gfx::Graphics* g, gfx::RectF rect);
    CToolTipWrapper m_toolTip{this};
    // 0: the connector under the pointer; 1: the target connector while a link is made.
    CHighlightBox m_highlight[2] = {CHighlightBox{this}, CHighlightBox{this}};
    // The tooltip shows a module box's text.
    BYTE m_bModuleTipShown = 0;

private:
    // Hooks: the CPU readout (percent; below 0 clears it) and the link proposal steps.
    void ShowCpuLoad(float percent);
    void LinkProposalStep(UINT_PTR id);
    void ForgetFocus();
    static DeviceLayers s_devices;
    // The pointer in client pixels.
    POINT CursorClientPoint();
    // A mouse-holding component that the engine no longer holds lets go of the window.
    void ReleaseFreedComponentCapture();

    // A gesture that keeps the back buffer current by its own redraws; a paint only copies it.
    bool GestureOwnsScreen() const;
    // Component redraws are dropped while these run.
    bool ComponentRedrawsHeld() const;
    // The back buffer drawn whole when it has no picture; false when it cannot be drawn.
    bool EnsureBackBuffer();
    void ClearUndoLocked();
    // Draws area (client pixels) around ref into the back buffer and repaints it.
    void RedrawInstancePatch(CInstRef ref, RECT r, const RECT* clip);
    // Draws an area (client pixels) with the editing model's RedrawArea into the back buffer.
    void RedrawStrip(const gfx::RectF& strip);
    RECT ClientRect() const;

    int m_nBufferBuilds = 0;
    bool m_bPaintFailed = false;
};
