// The editor's toolbox: toolbox items in a grid of square cells split into pages. A cell is
// selected, clicked several times for several copies, and dragged onto a schematic window or
// added with Enter. Library modules carry a close box that asks to delete them from the toolbox.
// The host fills the list and reacts to NMTOOLBOX; the drop target is attached to it.
#pragma once
#include <memory>
#include <vector>

#include "editor/controls/status_pane.h"
#include "editor/window/toolbox_drop.h"
#include "editor/window/hover_feedback.h"
#include "platform/ui/wnd.h"

namespace gfx {
class Bitmap;
}

struct NMTOOLBOX {
    NMHDR hdr;
    CInstRef ref;
    CToolboxItem item;
    int action = 0;
};

class CToolboxItemWnd : public CWnd, public IToolboxDropSource {
public:
    static constexpr int kCell = 62, kPitchX = 65, kPitchY = 66;
    static constexpr int kStripHeight = 20;
    static constexpr UINT_PTR kTypeTimer = 1;
    enum Action { kActionAddModule = 0, kActionDelete = 1, kActionEscape = 2 };

    CToolboxItemWnd();
    ~CToolboxItemWnd() override;

    // A child of owner (NMTOOLBOX goes there) with the control id.
    bool Create(CWnd* owner, const RECT& rect, UINT id);

    // ---- Host ------------------------------------------------------------------------------
    void SetItems(const std::vector<CToolboxItem>& items);
    void AddItem(const CToolboxItem& item);
    void RemoveItem(const CToolboxItem& item);
    void SelectItem(const CToolboxItem& item);
    void SelectFirstOnPage();
    bool HasSelectedModule() const;
    void DeleteSelected();
    // Opens the folder holding the selected module's file; false when nothing was started.
    bool ShowSelectedInFolder();

    // ---- Schematic window and editing model ------------------------------------------------
    void SetSchematicWnd(IToolboxDropTarget* target) override;
    IToolboxDropTarget* GetSchematicWnd() const { return m_pSchematicWnd; }
    void OfferComponents(POINT screen, const std::vector<CInstRef>& components) override;

    // ---- Layout and hit tests --------------------------------------------------------------
    void ComputeGrid();
    void Layout();
    int ItemsOnPage(int page = -1) const;
    int CellsPerPage() const { return m_nCols * m_nRows; }
    int FirstOnPage(int page) const { return page * CellsPerPage(); }
    RECT GetItemRect(int index) const;
    RECT GetCloseBoxRect(int index) const;
    RECT GetPageButtonRect(int button) const;
    RECT GetGroupBarRect() const;
    int HitItem(POINT p, POINT* offset = nullptr) const;
    int HitPageButton(POINT p) const;
    bool HitCloseBox(POINT p, int index) const;

    // ---- Selection, pages, keys ------------------------------------------------------------
    void Select(int index);
    void ShowPage(int page);
    void FindByPrefix(const CString& text);
    void AddSelectedToSchematic();
    void DeleteItem(const CToolboxItem& item);
    bool CanDrop(const CToolboxItem& item) const;
    int GetDropCount(const CToolboxItem& item) const;

    // ---- Drawing ---------------------------------------------------------------------------
    void Render(gfx::Graphics& g, const RECT& client);
    void DrawPage(gfx::Graphics& g, int x, int y, int page);
    void DrawItem(gfx::Graphics& g, const CToolboxItem& item, int x, int y, bool selected);
    void DrawItemFace(gfx::Graphics& g, const CToolboxItem& item, int x, int y, bool selected);
    // The name as the cell shows it, shortened to fit 62 pixels.
    static CString FitName(gfx::Graphics& g, const CString& name);

    // Null: the window's own timers.
    void SetTimers(CTipTimers* timers) { m_pTimers = timers; }
    // The screen point of a client point; tests replace it.
    POINT ToScreen(POINT client) const;

    // ---- Handlers --------------------------------------------------------------------------
    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    bool OnEraseBkgnd() override { return true; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void OnTimer(UINT_PTR id) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    void OnRButtonDown(UINT flags, POINT point) override;
    void OnRButtonUp(UINT flags, POINT point) override;
    void OnDestroy() override;

    // ---- Fields ----------------------------------------------------------------------------
    std::vector<CToolboxItem> m_items;
    RECT m_rcItems{};
    int m_nCols = 0, m_nRows = 0;
    int m_nSelected = -1;
    int m_nMultiCount = 0;
    RECT m_rcPageStrip{};
    BYTE m_bPageStrip = 0;
    int m_nLastPage = 0;
    int m_nLastPageButton = 0;
    int m_nPage = 0;
    POINT m_ptDown{};
    POINT m_ptHotSpot{};
    std::unique_ptr<IToolboxDragImage> m_pDragImage;
    BYTE m_bDragArmed = 0;
    BYTE m_bDragBegun = 0;
    std::vector<CToolboxItem> m_dragItems;
    BYTE m_bCloseBoxPressed = 0;
    UINT m_nTypeTimer = 0;
    CString m_strTyped;
    CHighlightBox m_pageHighlight{this};
    CHighlightBox m_closeBoxHighlight{this};
    CString m_strEmptyText = "<please wait>";
    IToolboxDropTarget* m_pSchematicWnd = nullptr;
    IStatusPane* m_pStatusWnd = nullptr;
    CToolTipWrapper m_tooltip{this};
    RECT m_rcTip{};
    CWnd* m_pOwner = nullptr;
    UINT m_nId = 0;
    // The picture of the shown page (or of a step of its animation) that the window shows.
    std::unique_ptr<gfx::Bitmap> m_pFrame;
    // Where the animation frame goes on the window, while one is shown.
    POINT m_ptFrame{};
    BYTE m_bAnimating = 0;
    // The pointer shape last set: 105 over a drop target, 0 for the arrow.
    int m_nCursor = 0;

private:
    void Notify(int action, CInstRef ref, const CToolboxItem& item);
    void RedrawNow();
    void ShowFrame(const gfx::Bitmap& frame, POINT at);
    int PageButtons() const { return m_nLastPageButton + 1; }
    void SetStatusText(const CString& hint);
    void StartTypeTimer();
    void StopTypeTimer();
    void CancelDrag();
    bool IsShiftDown(UINT flags) const;
    CTipTimers* m_pTimers = nullptr;
};

namespace controls {
// Opens the folder that holds path with the platform opener: one argument, no shell. False when
// the path is empty or the opener cannot be started. Tests replace the launcher.
bool ShowInFolder(const CString& path);
using FolderOpener = std::function<bool(const std::vector<std::string>& argv)>;
void SetFolderOpener(FolderOpener opener);
} // namespace controls
