// The editing model of one schematic window: the engine whose module tree is edited, the
// selection, hit tests, the shown module's view state, and the drawing of the module view.
#pragma once
#include <map>
#include <vector>

#include "editor/model/link_proposal.h"
#include "editor/model/view_links.h"
#include "editor/refs/link_ref.h"
#include "model/inst_ref.h"
#include "platform/base/containers.h"
#include "platform/gfx/types.h"

namespace gfx {
class Graphics;
class Pen;
}
class CSchematicWnd;
class CWnd;
class CSynth;
class ModifierAction;
class CToolboxItem;

class CSchematicModifier : public CObject {
public:
    explicit CSchematicModifier(CSchematicWnd* wnd) : m_pWnd(wnd) {}
    ~CSchematicModifier() override = default;
    CSchematicModifier(const CSchematicModifier&) = delete;
    CSchematicModifier& operator=(const CSchematicModifier&) = delete;
    const char* GetRuntimeClassName() const override { return "CSchematicModifier"; }

    // ---- Selection ---------------------------------------------------------------------------
    bool IsSelected(CInstRef ref) const;
    void Select(CInstRef ref, bool select);
    void ToggleSelected(CInstRef ref);
    void DeselectAll(bool closePanels);
    void SelectAll();
    int GetSelectedInstances(CPtrArray* out) const;
    bool IsModuleSelected() const;
    bool AreAllSelectedModules() const;
    const std::vector<CInstRef>& GetSelection() const { return m_selection; }

    // ---- Hit tests (content pixels) ----------------------------------------------------------
    bool HitTestInstance(int x, int y, CInstRef* out) const;
    bool SelectAt(int x, int y, bool toggle);
    std::vector<CInstRef> GetInstancesInRect(gfx::RectF rect, bool enclosed) const;
    void SelectInstances(const std::vector<CInstRef>& list, bool keep);
    void SelectInRectEnclosed(const RECT& rect, bool keep);
    void SelectInRectTouching(const RECT& rect, bool keep);
    // True while Ctrl is down; tests replace it.
    static bool (*s_isControlDown)();

    // ---- Areas and links ---------------------------------------------------------------------
    gfx::RectF GetInstancesArea(const std::vector<CInstRef>& list, bool withLinks, bool withLabels) const;
    gfx::RectF GetSelectionArea(bool withLinks) const;
    gfx::RectF GetSelectionRedrawArea(bool withLinks) const;
    std::vector<CLinkRef> GetSelectedLinks() const;
    std::vector<CLinkRef> GetAllLinks() const;
    // The action bar (action_bar.cpp) and the connector tags (connector_tags.cpp); the area
    // arguments are content pixels, the drawing is in client pixels.
    static constexpr int kActionCodeCount = 16;
    std::vector<WORD> GetActionCodes() const;
    WORD GetActionCount() const;
    // -1 outside the list.
    int GetActionCode(int index) const;
    static CString GetActionName(int code);
    gfx::RectF GetActionCellRect(gfx::RectF area, int index) const;
    gfx::RectF GetActionCellRectAt(int index) const;
    // Left and top edges inclusive; -1 for an empty selection area or no cell.
    int ActionIndexAt(float x, float y) const;
    gfx::RectF GetActionBarRect(float x, float y) const;
    gfx::RectF GetActionBarRect(gfx::RectF at) const;
    void DrawActionBar(gfx::Graphics& g, gfx::RectF area);
    void DrawActionIcon(gfx::Graphics& g, int code, gfx::RectF cell, const gfx::Pen& pen);
    gfx::RectF GetPinLabelRect(CInstRef ref, int pin) const;
    gfx::RectF GetInputLabelsArea(CInstRef ref) const;
    gfx::RectF GetOutputLabelsArea(CInstRef ref) const;
    // Of the single selected component; empty otherwise.
    gfx::RectF GetInputLabelsArea() const;
    gfx::RectF GetOutputLabelsArea() const;
    void DrawPinLabels(gfx::Graphics& g);

    // ---- Front-panel mode --------------------------------------------------------------------
    bool IsFrontPanelMode() const;

    // ---- Module and view state (modifier_view.cpp) ---------------------------------------
    void SetSynth(CSynth* synth);
    CSynth* GetSynth() const { return m_pSynth; }
    CInstRef GetShownModuleRef() const;
    CInstRef GetRootModuleRef() const;
    bool IsAtRootModule() const;
    float GetZoom() const;
    void SetZoom(float z);
    gfx::PointF GetViewOrigin() const;
    void SetViewOrigin(gfx::PointF p);
    void ScrollBy(float dx, float dy);
    gfx::PointF ClientToContent(POINT p) const;
    gfx::PointF ClientToContentF(gfx::PointF p) const;
    gfx::RectF ClientRectToContent(const RECT& r) const;
    gfx::PointF ContentToClient(gfx::PointF p) const;
    gfx::RectF ContentRectToClient(gfx::RectF r) const;
    void RebuildModuleHistory();
    bool EnterModule(CInstRef target);
    bool GoToParentModule();
    void ShowHistoryEntry(unsigned index);
    void ShowModule(CInstRef module);
    void ResetZoom();
    // The slider and the zoom keys: at least 1, then the window is drawn again.
    void SetZoomFromSlider(float zoom, bool updateToolbar);
    void SetZoomAndOrigin(float x, float y, float zoom);
    const std::vector<CInstRef>& GetModuleHistory() const { return m_moduleHistory; }
    // The navigator strip and the zoom toolbar kept in step (null detaches).
    void SetNavigator(INavigatorLink* nav);
    void SetActiveToolbar(IZoomToolbarLink* bar);

    // ---- Moves, copies and sizes (modifier_move.cpp); distances in content pixels ----------
    // Returns the whole grid steps applied: clamped so that no component or bend point of the
    // moved set leaves the grid (positions are bytes).
    POINT OffsetInstances(const std::vector<CInstRef>& list, float dx, float dy);
    // The same in whole grid steps.
    POINT OffsetInstancesBy(const std::vector<CInstRef>& list, int gx, int gy);
    void OffsetSelection(float dx, float dy, bool refreshNavigator);
    void DuplicateSelection(int dx, int dy);
    void ResizeFirstSelected(float dx, float dy);
    void RefreshNavigator(bool full);

    // ---- Undo support (editor/undo/perform_action.cpp) ---------------------------------------
    // Clones of the action for every module synchronised with source, each continued.
    std::vector<ModifierAction*> BuildSyncReplays(ModifierAction* action, CInstRef source);
    // Kept here and handed to the engine, which tells its document.
    void SetModified(bool modified);
    BYTE m_bModified = 0;

    // ---- Creating, placing, removing and grouping (modifier_structure.cpp) -----------------
    // Positions are content pixels at the target module's own zoom. Nothing is created in a
    // read-only window.
    CInstRef CreateInstance(CInstRef module, int x, int y, const CToolboxItem& item);
    CInstRef CreateInstanceInShownModule(int x, int y, const CToolboxItem& item);
    CInstRef CreateInstanceOfType(CInstRef module, int x, int y, short typeId);
    CInstRef AddAtNextPlace(const CToolboxItem& item, const RECT& visibleClient);
    // -1: no rule for the type, 0: not allowed now, 1: allowed.
    int CanPlaceType(short typeId) const;
    int CanPlaceItem(const CToolboxItem& item) const;
    bool IsItemPlaceable(const CToolboxItem& item) const;
    // Takes the components out of their modules without destroying them, and puts them back.
    void DeleteInstances(const std::vector<CInstRef>& list);
    void RestoreInstances(const std::vector<CInstRef>& list);
    CInstRef MakeModule(const std::vector<CInstRef>& list);
    void ForgetBookmarksUnder(CInstRef module);
    // Components taken out by DeleteInstances and not put back. Their owner destroys them with
    // DestroyTakenOut, which first destroys every taken-out component whose parent chain runs
    // through them (those would be left with a dangling parent); a component destroyed that
    // way is no longer listed and is skipped when its own owner comes.
    static bool IsTakenOut(CInstRef c);
    static void DestroyTakenOut(CInstRef c);
    void SetSelection(const std::vector<CInstRef>& list);
    // Copy and paste through the editor clipboard; "module.txt" goes to the per-user data folder.
    void Copy(bool writeModuleFile);
    std::vector<CInstRef> Paste(CInstRef target, int count, bool collectSyncCopies,
                                std::vector<std::vector<CInstRef>>* syncCopies);
    static CString GetModuleFilePath();
    // A change of an edit control sitting in the window: to the component that owns the id,
    // else dropped.
    void OnChangeEdit(int id);
    CInst* OwnerOfControlId(int id) const;
    // Installed by the components that own window controls.
    struct ControlCalls {
        bool (*ownsControlId)(CInst* component, int id) = nullptr;
        void (*controlTextChanged)(CInst* component, int id) = nullptr;
    };
    static ControlCalls SetControlCalls(const ControlCalls& calls);

    // ---- Drawing (modifier_draw.cpp); g draws in client pixels ----------------------------
    void DrawGrid(gfx::Graphics& g, gfx::RectF area, gfx::PointF origin) const;
    void DrawModuleView(gfx::Graphics& g, gfx::RectF clip, bool plainContents);
    void DrawWholeModule(gfx::Graphics& g, bool withoutSelection);
    void DrawInstances(gfx::Graphics& g, const std::vector<CInstRef>& list);
    void RedrawInstanceArea(gfx::Graphics& g, gfx::RectF area, CInstRef component);
    void RedrawArea(gfx::Graphics& g, gfx::RectF area, bool connectorLabels);
    void DrawSelectionOverlay(gfx::Graphics& g, gfx::RectF update, bool decorations, bool makeModulePreview,
                              bool connectorLabels, bool rubberBand);
    // "x%d " for synchronised copies, then "(%d/%d)" module statistics when the option is on.
    CString GetSelectionLabelText(CInstRef c, int* copies) const;

    // ---- Link rules and proposals (modifier_links.cpp) -----------------------------------
    // Shift and Ctrl held together allow any pair.
    bool CanLink(CInstRef from, int fromPin, CInstRef to, int toPin) const;
    // Points in content pixels; false when the first point has no connector.
    bool CanLinkAt(int x1, int y1, int x2, int y2, bool allowExisting) const;
    // At most one link into and one out of each component, from neighbours with matching rows:
    // the incoming ones first.
    std::vector<CLinkProposal> ProposeNeighbourLinks(std::vector<CInstRef> components) const;
    // The selection linked column by column, each link on the first free input.
    std::vector<CLinkProposal> ProposeChainLinks() const;

    // ---- Bookmarks, keyboard focus, engine and view links, module toggles, sync searches
    // (modifier_services.cpp). All do nothing without an engine. ---------------------------
    void ToggleBookmark(UINT key);
    void SetBookmark(UINT key, CInstRef module);
    bool GoToBookmark(UINT key);
    // key - 111 (F1 shows 1); 0 for none or an empty module.
    int GetBookmarkNumber(CInstRef module) const;
    // The shown module's components by left edge; equal edges keep their order.
    std::vector<CInstRef> GetLeftToRightOrder(bool keyboardOnly) const;
    bool FocusNextKeyboardComponent(CInstRef focus);
    void FocusPreviousKeyboardComponent(CInstRef focus);
    CInstRef GetNextComponent(CInstRef ref) const;
    CInstRef GetPreviousComponent(CInstRef ref) const;
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void FlushRedraws();
    // The engine's pending renumbering of the root tree's sync sets, when one waits.
    void ApplyPendingRootUpdate();
    // At the end of a left-button gesture: the panels the engine queued meanwhile are rebuilt.
    void RebuildQueuedPanels();
    // The window's client area in grid units.
    gfx::RectF GetVisibleArea() const;
    void NavigatorDragTo(gfx::PointF origin, float dx, float dy);
    void RedrawViews(CWnd* except);
    bool NavigatorForward();
    void JumpToHistoryEntry(int index);
    // The first selected drawn highlighted for 150 ms; nothing with an empty selection.
    void FlashSelection();
    CInstRef FindLargestPanelModule() const;
    bool AnyHasFrontPanel() const;
    bool AnyHasVisiblePanel() const;
    bool AnyEditPanelFlagClear() const;
    bool AnyShowsInParent() const;
    bool AnySynced() const;
    bool SingleHasPropertiesGui() const;
    bool SinglePanelIsFixed() const;
    bool SingleCanMinimise() const;
    // Any clear: all set; else all clear. The same for show-in-parent with "any on".
    void ToggleEditPanel();
    void ToggleShowInParent();
    void CloseSelectedProperties();
    void SetSelectedFlag0(bool on);
    bool ExportSelectedAsVst();
    // Modules below module whose number nobody else (nor the clipboard) shares lose it.
    void ClearLoneSyncIds(CInstRef module);
    // A match is not searched inside.
    void FindIdenticalModules(CInstRef scope, CInstRef model, std::vector<CInstRef>& out) const;
    void FindSyncGroupMembers(CInstRef scope, CInstRef model, std::vector<CInstRef>& out) const;
    bool CanPlaceTypeId(short typeId) const;
    // The engine is shown in a run-time view other than this model's window.
    bool HasRuntimeView() const;
    // Asks the owner of that view to close it; once the owner took the request the engine no
    // longer draws into it. Nothing without such a view, or when nobody owns it.
    void CloseRuntimeView();
    // The code sent to the view's owner for it.
    static constexpr int kCloseViewNotify = 2;
    // The navigator's view drag pans the window (no capture: the navigator holds the mouse).
    void NavigatorPanBegin();
    void NavigatorPanEnd();
    // The navigator skips its redraws between these (around drags).
    void SuspendNavigatorUpdates();
    void ResumeNavigatorUpdates();
    // The engine hands the window, zoom and origin to the shown module's components again.
    void RefreshShownModuleView();
    // A module with visible front-panel elements.
    static bool HasVisiblePanel(CInstRef module);
    // Opens the in-place editor of a component; tests replace it.
    static bool (*s_beginEdit)(CInst* component);
    // The 150 ms of FlashSelection; no events are pumped meanwhile. Tests replace it.
    static void (*s_flashWait)();

    // ---- Fields ------------------------------------------------------------------------------
    CSchematicWnd* m_pWnd;
    INavigatorLink* m_pNavigator = nullptr;
    IZoomToolbarLink* m_pActiveToolbar = nullptr;
    std::vector<CInstRef> m_moduleHistory;
    int m_pasteCount = 0;
    float m_nextInsert[2] = {6.0f, 6.0f};
    std::vector<CInstRef> m_selection;
    CSynth* m_pSynth = nullptr;
    BYTE m_bPlainDraw = 0;
    std::map<UINT, CInstRef> m_bookmarks;
    CInstRef m_prevModule;

private:
    bool WindowPlainView() const;
    void DrawContents(gfx::Graphics& g, const std::vector<CInstRef>* drawList,
                      const std::vector<CInstRef>* selectedList, const RECT* clip, bool glyphMode,
                      bool linksOnTop, bool noLinks);
    void FillWorldPart(gfx::Graphics& g, gfx::RectF clientArea);
    void DrawSelectionLabel(gfx::Graphics& g, CInstRef c, gfx::RectF r);
    bool StepKeyboardFocus(CInstRef focus, int step);
    bool AnySelected(bool (*test)(const CInstRef&)) const;
    static void CloseProperties(CInstRef module);
};

// The clipboard's every-item test for the paste commands: modifier is the CSchematicModifier.
bool PlaceItemCallback(CInstRef item, void* modifier);

// Half away from zero is not what the window does: it adds 0.5 and truncates toward zero.
inline int RoundHalfUp(float v) {
    return int(v + 0.5f);
}
