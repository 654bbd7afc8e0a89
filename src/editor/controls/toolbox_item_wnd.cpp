/*
 * Shows toolbox items in pages of cells and turns mouse and keyboard input into selections, copy
 * counts, drags and notifications to the owner. Layout derives the grid and page count from the
 * client size and item count; the rectangles, hit tests and drawing rest on its results, so it
 * runs after either changes. A press on a cell arms a drag, a small move begins it, and the items
 * are handed over once the pointer is over a drop target, before the button is released. A plain
 * click raises the copy count instead. Page slides and removals play as frames that OnPaint lays
 * over the page.
 */
#include "editor/controls/toolbox_item_wnd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/module_library.h"
#include "model/draw_helpers.h"
#include "model/inst.h"
#include "model/symbol.h"
#include "platform/base/message_sink.h"
#include "platform/base/process.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/keyboard.h"

namespace {

// The highest copy count that repeated clicks on one item can reach.
constexpr int kMaxCount = 9;
constexpr int kCursorDrop = 105;

const gfx::Color kBackground(241, 239, 231);

// The right and bottom edges lie outside, so two rectangles sharing an edge never both claim a
// point, and an empty rectangle contains none.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool IsEmptyRect(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Inflate(RECT r, int dx, int dy) {
    return RECT{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy};
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

gfx::RectF ToRectF(const RECT& r) {
    return gfx::RectF(float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top));
}

CString Lower(CString s) {
    s.MakeLower();
    return s;
}

// A module can answer only for "beta", so one without a symbol or component never gets the alpha
// colours in DrawItemFace.
bool HasStatusTag(const CToolboxItem& item, const char* tag) {
    if (item.m_pSymbol)
        return item.m_pSymbol->HasTag(CString(tag));
    if (item.m_component.IsValid())
        return item.m_component.GetInst()->HasTag(CString(tag));
    if (item.m_pModule && CString(tag) == CString("beta"))
        return item.m_pModule->IsBeta();
    return false;
}

} // namespace

// ==== Settings and seams ========================================================================

namespace controls {
namespace {
// The function-local static is built on first use, so a setter also works when called during the
// start-up of another source file. Finder and Opener follow the same pattern.
DragImageFactory& Factory() {
    static DragImageFactory f;
    return f;
}
DropTargetFinder& Finder() {
    static DropTargetFinder f;
    return f;
}
// In milliseconds. OfferComponents waits this long after each component, while ShowPage and
// RemoveItem only test whether it is above 0 to decide if they animate.
int g_pace = 250;
FolderOpener& Opener() {
    static FolderOpener f;
    return f;
}
} // namespace

void SetDragImageFactory(DragImageFactory factory) {
    Factory() = std::move(factory);
}
const DragImageFactory& GetDragImageFactory() {
    return Factory();
}
void SetDropTargetFinder(DropTargetFinder finder) {
    Finder() = std::move(finder);
}
// A finder that has been set decides alone: its null is final, and current is not tried
// afterwards. Without one, only the current window can be the target, and only while the point
// lies in its world.
IToolboxDropTarget* FindDropTarget(POINT screen, IToolboxDropTarget* current) {
    if (Finder())
        return Finder()(screen, current);
    return current && current->IsScreenPointInWorld(screen) ? current : nullptr;
}
int GetControlPace() {
    return g_pace;
}
// Negative values become 0, which turns off both the waits and the animations.
void SetControlPace(int ms) {
    g_pace = std::max(ms, 0);
}

void SetFolderOpener(FolderOpener opener) {
    Opener() = std::move(opener);
}

// Opens the folder that holds the file, not the file itself: "/a/b/c.x" opens "/a/b". An opener
// that has been set replaces the search for xdg-open, and its result is returned as it is.
// Otherwise true means that the program was found and returned 0.
bool ShowInFolder(const CString& path) {
    if (path.IsEmpty())
        return false;
    const std::filesystem::path file(path.ToUtf8());
    // A bare file name has no parent path, so the current folder stands in for it.
    std::string folder = file.parent_path().string();
    if (folder.empty())
        folder = ".";
    if (Opener())
        return Opener()({"xdg-open", folder});
    const std::string program = process::FindProgram("xdg-open");
    return !program.empty() && process::Run({program, folder}, false) == 0;
}

} // namespace controls

// ==== Window ====================================================================================

CToolboxItemWnd::CToolboxItemWnd() {
    m_tooltip.SetShowTime(60000);
}

// The schematic window keeps a pointer to this toolbox, so it has to be cleared before the toolbox
// goes away.
CToolboxItemWnd::~CToolboxItemWnd() {
    if (m_pSchematicWnd)
        m_pSchematicWnd->SetToolbox(nullptr);
}

// The owner and id are stored before the window is created, so they are already in place for
// handlers that run during creation. Layout needs the client size and therefore comes after it.
bool CToolboxItemWnd::Create(CWnd* owner, const RECT& rect, UINT id) {
    m_pOwner = owner;
    m_nId = id;
    if (!CWnd::Create(owner, rect))
        return false;
    m_tooltip.Create();
    Layout();
    return true;
}

// The timer and a drag picture both depend on the window, so they are ended while it still exists.
void CToolboxItemWnd::OnDestroy() {
    StopTypeTimer();
    CancelDrag();
}

// Without an owner window the notification is dropped silently. Each one carries the same code, so
// the owner tells them apart by action. The record is a local, so its address is valid only until
// this returns.
void CToolboxItemWnd::Notify(int action, CInstRef ref, const CToolboxItem& item) {
    if (!m_pOwner || !m_pOwner->HasWindow())
        return;
    NMTOOLBOX record;
    record.hdr.hwndFrom = GetWidget();
    record.hdr.idFrom = m_nId;
    record.hdr.code = 1;
    record.ref = ref;
    record.item = item;
    record.action = action;
    m_pOwner->SendNotify(m_nId, &record.hdr);
}

void CToolboxItemWnd::RedrawNow() {
    if (!HasWindow())
        return;
    RECT r{};
    GetClientRect(&r);
    RepaintRect(r);
}

POINT CToolboxItemWnd::ToScreen(POINT client) const {
    ClientToScreen(&client);
    return client;
}

// Mouse messages carry the shift state in their flags. Key messages do not, so OnKeyDown passes 0
// and relies on the key state, which is negative while the key is held.
bool CToolboxItemWnd::IsShiftDown(UINT flags) const {
    return (flags & MK_SHIFT) != 0 || ui::GetKeyState(VK_SHIFT) < 0;
}

// ---- Host ----------------------------------------------------------------------------------------

void CToolboxItemWnd::SetItems(const std::vector<CToolboxItem>& items) {
    // The selection is kept by index, not by item: it stays on the same position in the new list,
    // and Layout clears it only when that position no longer exists.
    m_items = items;
    Layout();
    RedrawNow();
}

// Does not redraw, unlike SetItems, so the caller has to see to that after adding.
void CToolboxItemWnd::AddItem(const CToolboxItem& item) {
    m_items.push_back(item);
    Layout();
}

// An unknown item leaves the selection alone. With equal items in the list the first one is
// selected, whereas RemoveItem takes the last.
void CToolboxItemWnd::SelectItem(const CToolboxItem& item) {
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it != m_items.end())
        Select(int(it - m_items.begin()));
}

void CToolboxItemWnd::SelectFirstOnPage() {
    if (ItemsOnPage() > 0)
        Select(FirstOnPage(m_nPage));
    else
        m_nSelected = -1;
}

// Callers index m_items with m_nSelected right after this returns true, so the range test here is
// what keeps those accesses valid.
bool CToolboxItemWnd::HasSelectedModule() const {
    return m_nSelected >= 0 && m_nSelected < int(m_items.size()) && m_items[size_t(m_nSelected)].IsLibraryModule();
}

void CToolboxItemWnd::DeleteSelected() {
    if (HasSelectedModule())
        DeleteItem(m_items[size_t(m_nSelected)]);
}

bool CToolboxItemWnd::ShowSelectedInFolder() {
    if (!HasSelectedModule())
        return false;
    return controls::ShowInFolder(m_items[size_t(m_nSelected)].m_pModule->m_path);
}

// Only asks the user and notifies the owner. The list is not changed here; the cell goes when
// RemoveItem or SetItems is called.
void CToolboxItemWnd::DeleteItem(const CToolboxItem& item) {
    CString name = item.GetName();
    if (name.IsEmpty())
        name = "module";
    CString text;
    text.Format("Delete %s from the toolbox?", name.GetString());
    if (AfxMessageBox(text.GetString(), MB_ICONQUESTION | MB_YESNO) == IDYES)
        Notify(kActionDelete, CInstRef(), item);
}

// ---- Schematic window ----------------------------------------------------------------------------

void CToolboxItemWnd::SetSchematicWnd(IToolboxDropTarget* target) {
    if (target == m_pSchematicWnd)
        return;
    IToolboxDropTarget* previous = m_pSchematicWnd;
    // The member is changed before either window is told, so a call that comes back here with the
    // same target ends at the first test instead of recursing.
    m_pSchematicWnd = target;
    if (previous)
        previous->SetToolbox(nullptr);
    if (target)
        target->SetToolbox(this);
}

// Each module goes to the owner as an "add module" notification. The owner is the editing
// environment's frame, which is not part of this program: the player has none, so nothing is added.
void CToolboxItemWnd::OfferComponents(POINT /*screen*/, const std::vector<CInstRef>& components) {
    for (const CInstRef& ref : components) {
        if (ref.IsValid() && ref.GetInst()->IsModule())
            Notify(kActionAddModule, ref, CToolboxItem());
        // The wait follows every component, including those that are no modules, and blocks the
        // calling thread: at the default 250 ms, four components take one second.
        if (controls::GetControlPace() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(controls::GetControlPace()));
    }
    SetFocus();
    RedrawNow();
}

// False when no schematic window is attached. DrawItem then uses no thumbnails and shows no letter
// badges.
bool CToolboxItemWnd::CanDrop(const CToolboxItem& item) const {
    return m_pSchematicWnd && m_pSchematicWnd->CanDrop(item);
}

// A result of -1 means no limit. With no schematic window it is 0, so OnLButtonDown starts no
// drag.
int CToolboxItemWnd::GetDropCount(const CToolboxItem& item) const {
    return m_pSchematicWnd ? m_pSchematicWnd->GetDropCount(item) : 0;
}

// ---- Layout --------------------------------------------------------------------------------------

void CToolboxItemWnd::ComputeGrid() {
    RECT r{};
    GetClientRect(&r);
    if (m_bPageStrip)
        r.top += kStripHeight;
    r = RECT{r.left + 5, r.top + 3, r.right - 5, r.bottom - 3};
    m_rcItems = r;
    m_nCols = std::max(0, (r.right - r.left + 3) / kPitchX);
    m_nRows = std::max(0, (r.bottom - r.top + 4) / kPitchY);
}

// Tries the grid without a page strip first. Only when the items do not fit is the strip switched
// on and the grid computed again, since the strip takes height and can cost a row. Every call also
// resets the copy count.
void CToolboxItemWnd::Layout() {
    m_bPageStrip = 0;
    ComputeGrid();
    const int count = int(m_items.size());
    m_nLastPage = 0;
    m_nLastPageButton = 0;
    m_rcPageStrip = RECT{};
    if (CellsPerPage() < count) {
        m_bPageStrip = 1;
        ComputeGrid();
        // With no room for a single cell the strip rectangle stays empty and there is only page 0.
        if (CellsPerPage() != 0) {
            RECT client{};
            GetClientRect(&client);
            // Taking 1 off first keeps a full last page from adding an empty one: with 12 cells,
            // 24 items give last page 1 and 25 items give 2.
            m_nLastPage = (count - 1) / CellsPerPage();
            // The 42 pixels are kept free for the arrows at both ends. Buttons are 8 wide and 11
            // apart: a width of 200 gives 161 / 11 = 14 buttons, so the last button is 13, or the
            // last page if that is lower.
            m_nLastPageButton = std::min((client.right - 42 + 3) / 11 - 1, m_nLastPage);
            // Too narrow for one button: still one, so that page arithmetic never divides by 0.
            m_nLastPageButton = std::max(m_nLastPageButton, 0);
            m_rcPageStrip = RECT{0, 0, client.right, kStripHeight};
        }
    }
    // Fewer items or a larger window can leave the shown page beyond the end, so it is pulled
    // back.
    if (m_nLastPage < m_nPage)
        m_nPage = m_nLastPage;
    m_nMultiCount = 0;
    if (m_nSelected >= count)
        m_nSelected = -1;
}

void CToolboxItemWnd::OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {
    Layout();
    Invalidate();
}

// A negative page means the current one. Only the last page can be partly filled: 25 items at 12
// per page leave 25 - 2 * 12 = 1 on page 2. Without paging, page 0 holds all items, even when the
// grid has no cells.
int CToolboxItemWnd::ItemsOnPage(int page) const {
    if (page < 0)
        page = m_nPage;
    const int count = int(m_items.size());
    if (m_nLastPage == 0 || CellsPerPage() == 0)
        return page == 0 ? count : 0;
    if (page < m_nLastPage)
        return CellsPerPage();
    if (page == m_nLastPage)
        return count - m_nLastPage * CellsPerPage();
    return 0;
}

// Gives an empty rectangle for an item that is not on the shown page or when there are no columns.
// Hit tests on such a rectangle fail, so callers need no test of their own.
RECT CToolboxItemWnd::GetItemRect(int index) const {
    const int first = FirstOnPage(m_nPage);
    if (m_nCols <= 0 || index < first || index >= first + ItemsOnPage())
        return RECT{};
    const int col = (index - first) % m_nCols, row = (index - first) / m_nCols;
    const int left = m_rcItems.left + col * kPitchX, top = m_rcItems.top + row * kPitchY;
    return RECT{left, top, left + kCell, top + kCell};
}

RECT CToolboxItemWnd::GetCloseBoxRect(int index) const {
    const RECT c = GetItemRect(index);
    if (IsEmptyRect(c))
        return RECT{};
    return RECT{c.right - 10, c.bottom - 10, c.right, c.bottom};
}

// Centres the row of buttons in the strip. In a strip 200 wide, 14 buttons take 14 * 11 - 3 = 151
// pixels; half of that rounds to 76, so button 0 starts at 100 - 76 = 24 and button 13 ends at
// 175.
RECT CToolboxItemWnd::GetPageButtonRect(int button) const {
    const int total = PageButtons() * 11 - 3;
    const int centre = (m_rcPageStrip.left + m_rcPageStrip.right) / 2;
    const int left = centre - int(float(total) / 2 + 0.5f) + button * 11;
    return RECT{left, 6, left + 8, 14};
}

RECT CToolboxItemWnd::GetGroupBarRect() const {
    const RECT first = GetPageButtonRect(0), last = GetPageButtonRect(m_nLastPageButton);
    return RECT{first.left, first.bottom + 3, last.right, first.bottom + 5};
}

// Returns the index in the whole list, not on the page, or -1. The gaps between cells and the
// unused cells of the last page count as misses. The offset is written only on a hit and becomes
// the drag's hot spot.
int CToolboxItemWnd::HitItem(POINT p, POINT* offset) const {
    if (!Inside(m_rcItems, p) || m_nCols <= 0 || m_nRows <= 0)
        return -1;
    const int dx = p.x - m_rcItems.left, dy = p.y - m_rcItems.top;
    const int col = dx / kPitchX, row = dy / kPitchY;
    if (dx % kPitchX >= kCell || dy % kPitchY >= kCell || col >= m_nCols || row >= m_nRows)
        return -1;
    const int onPage = col + row * m_nCols;
    if (onPage >= ItemsOnPage())
        return -1;
    if (offset)
        *offset = POINT{dx % kPitchX, dy % kPitchY};
    return onPage + FirstOnPage(m_nPage);
}

// The result can lie beyond m_nLastPage, because the last group of buttons may be only partly
// used; callers check for that.
int CToolboxItemWnd::HitPageButton(POINT p) const {
    if (!m_bPageStrip || !Inside(m_rcPageStrip, p))
        return -1;
    for (int b = 0; b <= m_nLastPageButton; ++b)
        if (Inside(Inflate(GetPageButtonRect(b), 2, 2), p))
            return (m_nPage / PageButtons()) * PageButtons() + b;
    return -1;
}

bool CToolboxItemWnd::HitCloseBox(POINT p, int index) const {
    return Inside(GetCloseBoxRect(index), p);
}

// ---- Selection and pages -------------------------------------------------------------------------

void CToolboxItemWnd::Select(int index) {
    if (index == m_nSelected || index < 0 || index >= int(m_items.size()))
        return;
    m_nSelected = index;
    m_nMultiCount = 0;
    const int page = CellsPerPage() > 0 ? index / CellsPerPage() : 0;
    if (page != m_nPage)
        ShowPage(page);
    else
        RedrawNow();
}

// Keeps its own copy, since the caller's bitmap is gone after each step of its loop. OnPaint draws
// the copy while m_bAnimating is set, so the caller has to clear both when the animation ends.
void CToolboxItemWnd::ShowFrame(const gfx::Bitmap& frame, POINT at) {
    m_pFrame = std::make_unique<gfx::Bitmap>(frame.GetWidth(), frame.GetHeight());
    {
        gfx::Graphics g(m_pFrame.get());
        g.DrawImage(frame, 0, 0);
    }
    m_ptFrame = at;
    m_bAnimating = 1;
    RedrawNow();
}

// Asking for the shown page or one outside the range does nothing, not even a redraw, so callers
// that have changed the selection redraw by themselves.
void CToolboxItemWnd::ShowPage(int page) {
    if (page < 0 || page > m_nLastPage || page == m_nPage)
        return;
    RECT client{};
    GetClientRect(&client);
    const int width = client.right, height = m_rcItems.bottom - m_rcItems.top;
    if (controls::GetControlPace() > 0 && width > 0 && height > 0) {
        // Both pages side by side, the lower-numbered one on the left, slid across the grid.
        gfx::Bitmap pair(2 * width, height);
        {
            gfx::Graphics g(&pair);
            g.Clear(kBackground);
            const int left = std::min(page, m_nPage), right = std::max(page, m_nPage);
            const int shown = m_nPage;
            m_nPage = left;
            // Cells are drawn 1 pixel down in the bitmap and the frames are shown 1 pixel above
            // the grid, so the sliding cells line up with the resting ones.
            DrawPage(g, m_rcItems.left, 1, left);
            m_nPage = right;
            DrawPage(g, width + m_rcItems.left, 1, right);
            // Has to be put back before the direction is worked out, which compares the new page
            // with the shown one.
            m_nPage = shown;
        }
        const bool forward = page > m_nPage;
        // The step grows with the area: 200 by 260 pixels give 52000 / 20000, cut to 2, so the
        // slide takes 101 frames.
        const int step = std::max(1, int(float(height) * float(width) / 20000.0f));
        for (int offset = 0; offset <= width; offset += step) {
            // Going forward, the pair moves from 0 to -width; going back, from -width to 0. If
            // width is no multiple of the step, the last frame stops a little short and the redraw
            // at the end shows the final position.
            const int x = forward ? -offset : offset - width;
            gfx::Bitmap frame(width, height);
            {
                gfx::Graphics g(&frame);
                g.DrawImage(pair, float(x), 0);
            }
            ShowFrame(frame, POINT{0, m_rcItems.top - 1});
        }
        m_pFrame.reset();
        m_bAnimating = 0;
    }
    if (!IsEmptyRect(m_rcPageStrip))
        InvalidateRect(m_rcPageStrip);
    // Set before the selection is tested, because ItemsOnPage() without an argument counts the
    // current page.
    m_nPage = page;
    // The selection never stays on a hidden page. Callers that select and turn the page together
    // set an index on the new page first, so it survives this test.
    if (m_nSelected >= 0 && (m_nSelected < FirstOnPage(page) || m_nSelected >= FirstOnPage(page) + ItemsOnPage()))
        m_nSelected = -1;
    RedrawNow();
}

// Both sides are lowered, so case does not matter. The search starts at the first item every time,
// so the same prefix gives the same item rather than the next match. With no match the selection
// stays.
void CToolboxItemWnd::FindByPrefix(const CString& text) {
    const CString prefix = Lower(text);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (Lower(m_items[i].GetName()).Find(prefix.GetString()) != 0)
            continue;
        const int page = CellsPerPage() > 0 ? int(i) / CellsPerPage() : 0;
        m_nSelected = int(i);
        m_nMultiCount = 0;
        if (page != m_nPage)
            ShowPage(page);
        else
            RedrawNow();
        return;
    }
}

void CToolboxItemWnd::AddSelectedToSchematic() {
    if (!m_pSchematicWnd || m_nSelected < 0 || m_nSelected >= int(m_items.size()))
        return;
    const CToolboxItem& item = m_items[size_t(m_nSelected)];
    // The copy count applies only to items the window can take; another item is still passed on
    // once. A count of 0, as after a selection by key, also means one copy.
    const int copies = CanDrop(item) ? std::max(m_nMultiCount, 1) : 1;
    m_pSchematicWnd->AddToolboxItems(std::vector<CToolboxItem>(size_t(copies), item));
}

// ---- Removal -------------------------------------------------------------------------------------

void CToolboxItemWnd::RemoveItem(const CToolboxItem& item) {
    const auto it = std::find(m_items.rbegin(), m_items.rend(), item);
    if (it == m_items.rend())
        return;
    // Turns the reverse position into a forward index: in a list of 5, a match at the very end is
    // 5 steps from rend, giving 4.
    const int index = int(m_items.rend() - it) - 1;
    const int first = FirstOnPage(m_nPage), onPage = ItemsOnPage();
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    // The closing of the gap is played only when the removed cell is on the shown page.
    if (controls::GetControlPace() > 0 && m_nCols > 0 && index >= first && index < first + onPage && width > 0) {
        const int r = index - first, row = r / m_nCols, col = r % m_nCols;
        // Only the rows from the removed cell down are animated. With 3 columns, 12 items on the
        // page and cell 4 removed, row is 1 and rows is 11 / 3 - 1 + 1 = 3.
        const int rows = (onPage - 1) / m_nCols - row + 1;
        const int height = rows * kPitchY + 2;
        // The cells after the removed one, each row followed by the next row's first item.
        gfx::Bitmap after(2 * width, height);
        gfx::Bitmap before(width, height);
        {
            gfx::Graphics g(&after);
            g.Clear(kBackground);
            for (int i = r + 1; i < onPage; ++i) {
                const int ir = i / m_nCols - row, ic = i % m_nCols;
                if (m_rcItems.top + (row + ir) * kPitchY + kCell > m_rcItems.bottom)
                    break;
                DrawItem(g, m_items[size_t(first + i)], m_rcItems.left + ic * kPitchX, ir * kPitchY + 1, false);
                // The first cell of a row is drawn a second time past the end of the row above,
                // since that is where it moves to once the gap closes.
                if (ic == 0 && ir > 0)
                    DrawItem(g, m_items[size_t(first + i)], m_rcItems.left + m_nCols * kPitchX,
                             (ir - 1) * kPitchY + 1, false);
            }
            gfx::Graphics b(&before);
            // Transparent except for the cells left of the gap. Laid over each frame, it holds
            // those cells still while the others slide beneath them.
            b.Clear(gfx::Color(0, 0, 0, 0));
            b.FillRectangle(gfx::SolidBrush(kBackground), 0, 0, float(m_rcItems.left + col * kPitchX), float(kPitchY));
            for (int c = 0; c < col; ++c)
                DrawItem(b, m_items[size_t(first + row * m_nCols + c)], m_rcItems.left + c * kPitchX, 1,
                         first + row * m_nCols + c == m_nSelected);
        }
        // The more cells follow, the larger the step: 12 on the page with cell 4 removed give 8 /
        // 8 + 1 = 2 pixels a frame, the last cell gives 1.
        const int step = (onPage - r) / 8 + 1;
        for (int offset = 0; offset < kPitchX; offset += step) {
            gfx::Bitmap frame(width, height);
            {
                gfx::Graphics g(&frame);
                g.DrawImage(after, float(-offset), 0);
                g.DrawImage(before, 0, 0);
            }
            ShowFrame(frame, POINT{0, m_rcItems.top + row * kPitchY - 1});
        }
        m_pFrame.reset();
        m_bAnimating = 0;
    }
    // Erased only now, as the frames above are drawn from the old positions in m_items.
    m_items.erase(m_items.begin() + index);
    if (m_nSelected == index)
        m_nSelected = -1;
    else if (m_nSelected > index)
        --m_nSelected;
    Layout();
    Invalidate();
}

// ---- Drawing -------------------------------------------------------------------------------------

CString CToolboxItemWnd::FitName(gfx::Graphics& g, const CString& name) {
    auto width = [&](const CString& s) {
        gfx::RectF r;
        editor::MeasureTextRect(&r, &g, s, "Arial", 9, gfx::FontStyleRegular, 1000);
        return r.Width;
    };
    if (width(name) < kCell)
        return name;
    int n = std::min(10, name.GetLength());
    while (width(name.Left(n) + "...") < kCell && n < name.GetLength())
        ++n;
    return name.Left(std::max(n - 1, 0)) + "...";
}

void CToolboxItemWnd::DrawItemFace(gfx::Graphics& g, const CToolboxItem& item, int x, int y, bool selected) {
    const gfx::RectF face(float(x + 1), float(y + 1), 60, 60);
    const bool beta = HasStatusTag(item, "beta"), alpha = HasStatusTag(item, "alpha");
    if (selected) {
        g.FillRectangle(gfx::SolidBrush(gfx::Color(200, 190, 210, 240)), face);
    } else {
        gfx::Color a(216, 216, 216), b(232, 232, 232);
        // The alpha colours win when an item has both tags. The border below looks only at the
        // beta tag.
        if (alpha) {
            a = gfx::Color(230, 96, 96);
            b = gfx::Color(255, 128, 128);
        } else if (beta) {
            a = gfx::Color(230, 205, 205);
            b = gfx::Color(255, 232, 232);
        }
        g.FillRectangle(gfx::LinearGradientBrush(face, a, b, 270.0f), face);
    }
    // The cross marks items the attached schematic window refuses. With no window attached nothing
    // is crossed out, although CanDrop is false then too.
    if (m_pSchematicWnd && !CanDrop(item)) {
        const gfx::Pen cross(selected ? gfx::Color(55, 64, 120, 255) : gfx::Color(50, 128, 128, 128));
        g.DrawLine(cross, face.X, face.Y, face.GetRight(), face.GetBottom());
        g.DrawLine(cross, face.GetRight(), face.Y, face.X, face.GetBottom());
    }
    const gfx::Color border = selected ? gfx::Color(100, 64, 120, 255)
                                       : (beta ? gfx::Color(230, 190, 190) : gfx::Color(208, 208, 208));
    g.DrawRectangle(gfx::Pen(border), face.X, face.Y, face.Width - 1, face.Height - 1);
    item.Draw(&g, x + 1, y + 1, 60);
}

void CToolboxItemWnd::DrawItem(gfx::Graphics& g, const CToolboxItem& item, int x, int y, bool selected) {
    CModule* module = item.m_pModule;
    // The thumbnail stands only for the plain state, as it can show neither the selection colour
    // nor the cross. In the other cases the module is loaded first, because the face is drawn from
    // its preview.
    if (module && module->m_pThumbnail && !selected && CanDrop(item)) {
        g.DrawImage(*module->m_pThumbnail, float(x), float(y));
    } else {
        if (module)
            item.EnsureLoaded();
        DrawItemFace(g, item, x, y, selected);
    }

    const gfx::RectF label(float(x), float(y + 46), 62, 18);
    editor::DrawTextInRect(&g, FitName(g, item.GetName()), "Arial", 9, gfx::Color(32, 32, 32),
                           gfx::StringAlignment::Near, gfx::StringAlignment::Center, &label, gfx::FontStyleRegular,
                           true);

    if (module) {
        // The delete box drawn on every module, 10 pixels square in the lower right corner.
        // GetCloseBoxRect gives the area that reacts to the mouse.
        const float l = float(x + 61 - 10), t = float(y + 61 - 10), r = l + 10, b = t + 10;
        g.FillRectangle(gfx::SolidBrush(gfx::Color(232, 232, 232)), l, t, 10, 10);
        const gfx::Pen edge(gfx::Color(190, 190, 190));
        g.DrawLine(edge, l, t, r, t);
        g.DrawLine(edge, l, t, l, b);
        const gfx::Pen cross(gfx::Color(113, 111, 100));
        g.DrawLine(cross, l + 3, t + 3, r - 3, b - 3);
        g.DrawLine(cross, r - 3, t + 3, l + 3, b - 3);
    }

    const gfx::Color badge(220, 232, 232, 232), outline(220, 190, 190, 190);
    const CString letter = item.GetLetter();
    if (!letter.IsEmpty() && CanDrop(item)) {
        // The smoothing mode is saved and restored because the same Graphics goes on to draw the
        // following cells.
        const gfx::SmoothingMode mode = g.GetSmoothingMode();
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        const float bx = float(x + 46), by = float(y + 27 - 1);
        g.FillPie(gfx::SolidBrush(badge), bx + 1, by, 16, 16, 90, 180);
        g.FillRectangle(gfx::SolidBrush(badge), float(x + 54), by, 6, 16);
        const gfx::Pen pen(outline);
        g.DrawArc(pen, bx + 1, by, 16, 16, 90, 180);
        g.DrawLine(pen, float(x + 54), by, float(x + 60), by);
        g.DrawLine(pen, float(x + 54), by + 16, float(x + 60), by + 16);
        const gfx::RectF text(float(x + 48), float(y + 27), 16, 16);
        editor::DrawTextInRect(&g, letter, "Arial", 9, gfx::Color(64, 64, 64), gfx::StringAlignment::Center,
                               gfx::StringAlignment::Center, &text, gfx::FontStyleRegular, true);
        g.SetSmoothingMode(mode);
    }

    // The copy count, such as "x3". It covers x + 39 to x + 60 and y + 45 to y + 61, which
    // overlaps the delete box, so the mouse handlers ignore that box while the count is above 1.
    if (selected && m_nMultiCount > 1) {
        const gfx::SmoothingMode mode = g.GetSmoothingMode();
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        g.FillPie(gfx::SolidBrush(badge), float(x + 39), float(y + 45), 32, 32, -180, 90);
        g.FillRectangle(gfx::SolidBrush(badge), float(x + 54), float(y + 45), 6, 16);
        const gfx::Pen pen(outline);
        g.DrawArc(pen, float(x + 39), float(y + 45), 32, 32, -180, 90);
        g.DrawLine(pen, float(x + 54), float(y + 45), float(x + 60), float(y + 45));
        CString count;
        count.Format("x%d", m_nMultiCount);
        const gfx::RectF text(float(x + 45), float(y + 47), 16, 16);
        editor::DrawTextInRect(&g, count, "Arial", 10, gfx::Color(64, 64, 64), gfx::StringAlignment::Center,
                               gfx::StringAlignment::Center, &text, gfx::FontStyleRegular, true);
        g.SetSmoothingMode(mode);
    }
}

// Draws at the given origin rather than at m_rcItems, so ShowPage can also use it to fill its
// bitmaps.
void CToolboxItemWnd::DrawPage(gfx::Graphics& g, int x, int y, int page) {
    const int first = FirstOnPage(page), count = ItemsOnPage(page);
    int cx = x, cy = y;
    for (int i = 0; i < count; ++i) {
        const int index = first + i;
        DrawItem(g, m_items[size_t(index)], cx, cy, index == m_nSelected);
        if (m_nCols > 0 && (i + 1) % m_nCols == 0) {
            cx = x;
            cy += kPitchY;
        } else {
            cx += kPitchX;
        }
    }
    if (m_closeBoxHighlight.m_bShown) {
        gfx::RectF r = m_closeBoxHighlight.m_rect;
        // OnMouseMove passes the 10 pixel box grown by 2 on each side, thus 14. Moving in by 2 and
        // taking off 6 leaves an 8 pixel mark that starts at the box's own corner.
        r = gfx::RectF(r.X + 3 - 1, r.Y + 3 - 1, r.Width - 6, r.Height - 6);
        g.FillRectangle(gfx::SolidBrush(gfx::Color(50, 64, 64, 64)), r);
        const gfx::Pen pen(gfx::Color(255, 164, 164, 164), 1.5f);
        editor::DrawRoundRect(&g, &pen, r.X, r.Y, r.Width, r.Height, 2);
    }
    if (m_pageHighlight.m_bShown)
        g.FillEllipse(gfx::SolidBrush(gfx::Color(50, 64, 64, 64)), m_pageHighlight.m_rect);
}

void CToolboxItemWnd::Render(gfx::Graphics& g, const RECT& client) {
    const float w = float(client.right), h = float(client.bottom);
    g.Clear(kBackground);
    if (HasFocus())
        g.DrawRectangle(gfx::Pen(gfx::Color(180, 200, 235)), 0, 0, w - 1, h - 1);
    if (m_bPageStrip && m_nCols > 0 && m_nRows > 0) {
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        const gfx::Color dark(111, 111, 111), light(209, 209, 209);
        for (int b = 0; b <= m_nLastPageButton; ++b) {
            const gfx::RectF r = ToRectF(GetPageButtonRect(b));
            if (b == m_nPage % PageButtons())
                g.FillEllipse(gfx::SolidBrush(dark), r);
            const int page = (m_nPage / PageButtons()) * PageButtons() + b;
            // Buttons beyond the last page get a pale outline: with 14 buttons and last page 30,
            // the third group starts at 28, so buttons 0 to 2 are dark and the rest pale.
            g.DrawEllipse(gfx::Pen(page > m_nLastPage ? light : dark), r);
        }
        if (m_nLastPage + 1 > PageButtons()) {
            g.SetSmoothingMode(gfx::SmoothingMode::None);
            const RECT bar = GetGroupBarRect();
            const int width = bar.right - bar.left;
            const int group = m_nPage / PageButtons(), groups = m_nLastPage / PageButtons() + 1;
            g.FillRectangle(gfx::SolidBrush(light), ToRectF(bar));
            // The width is the difference of two rounded ends, so the marks of neighbouring groups
            // meet without a gap: 151 pixels in 3 groups split at 50 and 100, giving 50, 50 and
            // 51.
            g.FillRectangle(gfx::SolidBrush(dark), float(bar.left + group * width / groups), float(bar.top),
                            float((group + 1) * width / groups - group * width / groups), 2);
        }
        const float y0 = float(m_rcPageStrip.top + 5);
        float x0 = float(m_rcPageStrip.left + 6);
        const gfx::PointF leftArrow[7] = {{x0 + 5, y0},     {x0, y0 + 5},     {x0 + 5, y0 + 10}, {x0 + 5, y0 + 7},
                                          {x0 + 8, y0 + 7}, {x0 + 8, y0 + 3}, {x0 + 5, y0 + 3}};
        x0 = float(m_rcPageStrip.right - 15);
        const gfx::PointF rightArrow[7] = {{x0 + 3, y0},     {x0 + 8, y0 + 5}, {x0 + 3, y0 + 10}, {x0 + 3, y0 + 7},
                                           {x0, y0 + 7},     {x0, y0 + 3},     {x0 + 3, y0 + 3}};
        const gfx::SolidBrush fill(gfx::Color(180, 180, 180));
        // An arrow is filled only when there is a page in its direction; the outlines are drawn
        // either way.
        if (m_nPage > 0)
            g.FillPolygon(fill, leftArrow, 7);
        if (m_nPage < m_nLastPage)
            g.FillPolygon(fill, rightArrow, 7);
        const gfx::Pen pen(gfx::Color(160, 160, 160));
        g.DrawPolygon(pen, leftArrow, 7);
        g.DrawPolygon(pen, rightArrow, 7);
        g.SetSmoothingMode(gfx::SmoothingMode::None);
    }
    DrawPage(g, m_rcItems.left, m_rcItems.top, m_nPage);
    if (m_items.empty()) {
        const gfx::RectF all(0, 0, w, h);
        editor::DrawTextInRect(&g, m_strEmptyText, "Tahoma", 11, gfx::Color(128, 128, 128),
                               gfx::StringAlignment::Center, gfx::StringAlignment::Center, &all, gfx::FontStyleRegular,
                               true);
    }
}

// Everything is composed in a bitmap and copied in one go, so the cleared background never shows
// on screen. An animation frame goes on top of the normal picture, covering just the part that
// moves.
void CToolboxItemWnd::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    RECT client{};
    GetClientRect(&client);
    gfx::Bitmap buffer(client.right, client.bottom);
    {
        gfx::Graphics bg(&buffer);
        Render(bg, client);
        if (m_bAnimating && m_pFrame)
            bg.DrawImage(*m_pFrame, float(m_ptFrame.x), float(m_ptFrame.y));
    }
    g.DrawImage(buffer, 0, 0);
}

// ---- Keys and type-ahead -------------------------------------------------------------------------

void CToolboxItemWnd::OnKeyDown(UINT vk, UINT /*repeat*/, UINT /*flags*/) {
    const bool shift = IsShiftDown(0);
    const int s = m_nSelected, count = int(m_items.size());
    switch (vk) {
    case VK_RETURN:
        AddSelectedToSchematic();
        break;
    case VK_ESCAPE:
        Notify(kActionEscape, CInstRef(), CToolboxItem());
        break;
    case VK_PRIOR:
        ShowPage(m_nPage + (shift ? PageButtons() : 1));
        break;
    case VK_NEXT:
        ShowPage(m_nPage - (shift ? PageButtons() : 1));
        break;
    case VK_END:
        // Set before the page is turned. The last item lies on the last page, so ShowPage keeps it
        // selected; an empty list gives -1.
        m_nSelected = count - 1;
        ShowPage(m_nLastPage);
        // Needed when the last page is already shown, as ShowPage then returns without drawing.
        RedrawNow();
        break;
    case VK_HOME:
        m_nSelected = count > 0 ? 0 : -1;
        ShowPage(0);
        RedrawNow();
        break;
    case VK_LEFT:
        // From the first column the selection goes to the end of the same row on the page before:
        // with 3 columns and 4 rows, item 12 goes to 12 - 10 = 2. On page 0 the result is negative
        // and Select ignores it.
        if (m_nCols > 0 && s >= 0 && s % m_nCols == 0)
            Select(s - (m_nCols * (m_nRows - 1) + 1));
        else
            Select(s - 1);
        break;
    case VK_RIGHT:
        // The mirror of the step to the left: from item 2, at the end of the first row, to 2 + 9 +
        // 1 = 12, the first cell of the next page.
        if (m_nCols > 0 && s >= 0 && s % m_nCols == m_nCols - 1)
            Select(s + m_nCols * (m_nRows - 1) + 1);
        else
            Select(s + 1);
        break;
    case VK_UP:
        // Plain index arithmetic that crosses pages: with 3 columns and 12 cells per page, item 12
        // leads to item 9 on the page before.
        Select(s - m_nCols);
        break;
    case VK_DOWN:
        Select(s + m_nCols);
        break;
    case VK_DELETE:
        if (HasSelectedModule())
            DeleteItem(m_items[size_t(s)]);
        break;
    default:
        // Virtual key codes of letters equal their capital ASCII codes, so they can be appended
        // directly. Digits and spaces are not collected, so a prefix can consist of letters only.
        if (vk >= 'A' && vk <= 'Z') {
            m_strTyped += char(vk);
            FindByPrefix(m_strTyped);
        }
        break;
    }
}

// Runs on m_pTimers when that is set and on the window's own timer otherwise. StopTypeTimer and
// OnTimer make the same choice, which has to agree for the right timer to be stopped.
void CToolboxItemWnd::StartTypeTimer() {
    m_nTypeTimer = UINT(kTypeTimer);
    if (m_pTimers)
        m_pTimers->Start(kTypeTimer, 1000);
    else
        SetTimer(kTypeTimer, 1000);
}

// Also throws away the typed letters, so a search never continues after the focus has changed.
void CToolboxItemWnd::StopTypeTimer() {
    if (m_nTypeTimer) {
        if (m_pTimers)
            m_pTimers->Kill(kTypeTimer);
        else
            KillTimer(kTypeTimer);
    }
    m_nTypeTimer = 0;
    m_strTyped.Empty();
}

void CToolboxItemWnd::OnSetFocus() {
    StopTypeTimer();
    StartTypeTimer();
    Invalidate();
}

void CToolboxItemWnd::OnKillFocus() {
    StopTypeTimer();
    Invalidate();
}

// Ends the current prefix once a second while the window has the focus. Keys do not restart the
// timer, so letters typed on either side of a tick belong to different searches.
void CToolboxItemWnd::OnTimer(UINT_PTR id) {
    if (id != kTypeTimer)
        return;
    if (m_pTimers)
        m_pTimers->Kill(kTypeTimer);
    else
        KillTimer(kTypeTimer);
    if (!m_strTyped.IsEmpty())
        FindByPrefix(m_strTyped);
    m_strTyped.Empty();
    StartTypeTimer();
}

// ---- Mouse ---------------------------------------------------------------------------------------

void CToolboxItemWnd::SetStatusText(const CString& hint) {
    if (m_pStatusWnd)
        m_pStatusWnd->SetText(hint.IsEmpty() ? CString("Ready") : hint);
}

void CToolboxItemWnd::CancelDrag() {
    // EndDrag is called only for a picture whose BeginDrag has run. The mouse capture is not
    // released here; callers that hold it do so themselves.
    if (m_pDragImage && m_bDragBegun)
        m_pDragImage->EndDrag();
    m_pDragImage.reset();
    m_bDragArmed = 0;
    m_bDragBegun = 0;
    m_dragItems.clear();
}

void CToolboxItemWnd::OnLButtonDown(UINT flags, POINT point) {
    m_tooltip.Relay(0x0201);
    // Gaining the focus restarts the type-ahead timer and drops any letters typed so far.
    SetFocus();
    if (m_bPageStrip && Inside(m_rcPageStrip, point)) {
        const int buttons = PageButtons();
        const int step = IsShiftDown(flags) ? buttons : 1;
        const RECT bar = Inflate(GetGroupBarRect(), 1, 2);
        int page = HitPageButton(point);
        // Off the buttons, the group bar is tried first, then the areas left and right of the
        // buttons, which step by one page or, with shift, by a whole group.
        if (page < 0) {
            if (m_nLastPage + 1 > buttons && Inside(bar, point)) {
                const int groups = m_nLastPage / buttons + 1, width = bar.right - bar.left - 2;
                // Maps the position along the bar to the first page of a group: with 14 buttons, 3
                // groups and a bar 151 wide, 100 pixels in gives 300 / 151 = 1, so page 14. The 1
                // and 2 undo the sideways growth of the bar.
                page = std::clamp((point.x - bar.left - 1) * groups / std::max(width, 1), 0, groups - 1) * buttons;
            } else if (point.x < GetPageButtonRect(0).left) {
                page = std::max(m_nPage - step, 0);
            } else if (point.x >= GetPageButtonRect(m_nLastPageButton).right) {
                page = std::min(m_nPage + step, m_nLastPage);
            }
        }
        // Turns away clicks that hit nothing, which leave -1, and buttons that stand for no page.
        if (page >= 0 && page <= m_nLastPage && page != m_nPage)
            ShowPage(page);
        return;
    }
    POINT offset{};
    const int hit = HitItem(point, &offset);
    if (hit < 0) {
        m_nSelected = -1;
        m_nMultiCount = 0;
        RedrawNow();
        return;
    }
    // Pressing the selected item again keeps its count, which is how repeated clicks add up.
    if (hit != m_nSelected) {
        m_nMultiCount = 0;
        m_nSelected = hit;
        m_items[size_t(hit)].EnsureLoaded();
        RedrawNow();
    }
    m_ptDown = point;
    const CToolboxItem& item = m_items[size_t(hit)];
    if (item.IsLibraryModule() && m_nMultiCount <= 1 && HitCloseBox(point, hit)) {
        m_bCloseBoxPressed = 1;
        return;
    }
    const int drops = GetDropCount(item);
    // -1 means no limit. If no copy can be placed, the press only selects the item and no drag is
    // armed.
    if (drops != -1 && drops <= 0)
        return;
    SetCapture();
    gfx::Bitmap image(kCell, kCell);
    {
        gfx::Graphics g(&image);
        g.Clear(gfx::Color(255, 255, 255));
        // Drawn as selected, so the drag picture also carries the count mark when several copies
        // are dragged.
        DrawItem(g, item, 0, 0, true);
    }
    m_dragItems.assign(size_t(std::max(m_nMultiCount, 1)), item);
    m_pDragImage.reset();
    // The picture is optional: without a factory m_pDragImage stays null and the drag works
    // without one.
    if (controls::GetDragImageFactory())
        m_pDragImage = controls::GetDragImageFactory()(image);
    m_bDragArmed = 1;
    m_bDragBegun = 0;
    m_ptHotSpot = offset;
}

void CToolboxItemWnd::OnMouseMove(UINT /*flags*/, POINT point) {
    m_tooltip.Relay(0x0200);
    if (m_bDragArmed) {
        const POINT screen = ToScreen(point);
        if (!m_bDragBegun) {
            // Movement below 2 pixels on both axes does not yet begin the drag, so a slightly
            // unsteady click remains a click.
            if (std::abs(point.x - m_ptDown.x) < 2 && std::abs(point.y - m_ptDown.y) < 2)
                return;
            m_bDragBegun = 1;
            if (m_pDragImage)
                m_pDragImage->BeginDrag(m_ptHotSpot, screen);
        }
        IToolboxDropTarget* target = controls::FindDropTarget(screen, m_pSchematicWnd);
        // The drop happens on this move, while the button is still down. From here on the target
        // has the items, and this window's part of the drag is over.
        if (target) {
            m_nCursor = kCursorDrop;
            if (m_pDragImage) {
                m_pDragImage->ShowImage(false);
                m_pDragImage->EndDrag();
            }
            m_pDragImage.reset();
            std::vector<CToolboxItem> items;
            // The items, the drag flags and the capture are all given up before the target is
            // called, so anything that calls back into this window during the drop finds no drag
            // in progress.
            items.swap(m_dragItems);
            m_bDragArmed = 0;
            m_bDragBegun = 0;
            ReleaseCapture();
            target->DropToolboxItems(screen, items, m_ptHotSpot.x, m_ptHotSpot.y);
            m_nCursor = 0;
        } else {
            m_nCursor = 0;
            if (m_pDragImage)
                m_pDragImage->DragMove(screen);
        }
        return;
    }

    // Hover marks, tooltip and hint.
    const int page = HitPageButton(point);
    // The button is looked up by its place in the group: with 14 buttons, page 17 lights button 3.
    if (page >= 0 && page <= m_nLastPage)
        m_pageHighlight.Set(true, ToRectF(GetPageButtonRect(page % PageButtons())), true);
    else
        m_pageHighlight.Hide(true);
    const int hit = HitItem(point);
    if (hit >= 0 && m_items[size_t(hit)].IsLibraryModule() && m_nMultiCount <= 1 && HitCloseBox(point, hit))
        m_closeBoxHighlight.Set(true, ToRectF(Inflate(GetCloseBoxRect(hit), 2, 2)), true);
    else
        m_closeBoxHighlight.Hide(true);

    static const char* const kCellHint = "Drag components to a schematic. Click several times then drag to add "
                                         "multiple components, right-click to decrease the count";
    if (m_bPageStrip && Inside(m_rcPageStrip, point)) {
        // The tooltip is shown only on entering a new area; m_rcTip remembers the last one, so
        // moves inside a cell do not show it again.
        if (!SameRect(m_rcTip, m_rcPageStrip)) {
            m_rcTip = m_rcPageStrip;
            m_tooltip.Show(CString("Page Buttons"), m_rcTip);
        }
        SetStatusText(CString("Click here to move to a particular page, click either side to page left or right"));
    } else if (hit >= 0) {
        const RECT cell = GetItemRect(hit);
        if (!SameRect(m_rcTip, cell)) {
            m_rcTip = cell;
            m_tooltip.Show(m_items[size_t(hit)].GetTipText(), cell);
        }
        SetStatusText(CString(kCellHint));
    } else if (Inside(m_rcItems, point)) {
        // Clearing the remembered rectangle makes the tooltip appear again when the pointer
        // returns to the same cell from a gap.
        m_rcTip = RECT{};
        m_tooltip.Hide();
        SetStatusText(CString(kCellHint));
    } else {
        SetStatusText(CString());
    }
}

void CToolboxItemWnd::OnLButtonUp(UINT flags, POINT point) {
    if (m_bCloseBoxPressed) {
        // Cleared before the question is shown, so that no later release can count as a second
        // press of the box. The release has to fall on the box of the selected item, so moving
        // away cancels the deletion.
        m_bCloseBoxPressed = 0;
        if (m_nSelected >= 0 && HitCloseBox(point, m_nSelected))
            DeleteItem(m_items[size_t(m_nSelected)]);
        OnMouseMove(flags, point);
    } else if (m_bDragArmed) {
        ReleaseCapture();
        if (m_pDragImage && m_bDragBegun)
            m_pDragImage->EndDrag();
        // Release near the pressed point is a click and adds a copy, up to kMaxCount; with shift
        // the count stays.
        if (std::abs(point.x - m_ptDown.x) <= 2 && std::abs(point.y - m_ptDown.y) <= 2 && m_nSelected >= 0) {
            if (m_nMultiCount < kMaxCount && !IsShiftDown(flags))
                ++m_nMultiCount;
            const int limit = GetDropCount(m_items[size_t(m_nSelected)]);
            // Caps the count at what the schematic window can take: with a limit of 2, a third
            // click leaves it at 2.
            if (limit != -1)
                m_nMultiCount = std::min(m_nMultiCount, limit);
        }
        m_nCursor = 0;
        m_pDragImage.reset();
        m_dragItems.clear();
        m_bDragArmed = 0;
        m_bDragBegun = 0;
    }
    RedrawNow();
}

void CToolboxItemWnd::OnLButtonDblClk(UINT flags, POINT point) {
    // A double click arrives in place of the second press, so the press is replayed here. Two
    // quick clicks on a fresh item thus count as 2, like two slow ones.
    OnLButtonDown(flags, point);
    if (IsShiftDown(flags)) {
        // The replayed press may have armed a drag and taken the capture. Both are undone before
        // the items are added.
        CancelDrag();
        ReleaseCapture();
        AddSelectedToSchematic();
    } else {
        // Counts the click at once. The real release that follows finds no drag armed and only
        // redraws.
        OnLButtonUp(flags, point);
    }
}

void CToolboxItemWnd::OnRButtonDown(UINT /*flags*/, POINT /*point*/) {
    m_tooltip.Relay(0x0204);
    SetFocus();
}

void CToolboxItemWnd::OnRButtonUp(UINT /*flags*/, POINT point) {
    if (m_nSelected >= 0 && HitItem(point) == m_nSelected) {
        // Takes one copy off but never goes below 1: 3 becomes 2, and 1 stays 1.
        m_nMultiCount = std::max(1, m_nMultiCount - 1);
        RedrawNow();
    }
}
