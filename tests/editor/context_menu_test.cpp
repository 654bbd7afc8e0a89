// The right button of the schematic window, offscreen with synthetic clicks; a menu backend of
// the test answers the context menu and records what it was shown.
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/app_options.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "editor/window/schematic_menu.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/mouse_event.h"
#include "platform/ui/popup_menu.h"

namespace {

using namespace editortest;

// What a tracked menu showed.
struct Shown {
    // The three vectors run in parallel: index i in ids, flags and texts describes the same menu
    // item, in the order the menu held it. The lookups below rely on this, so an item has to be
    // pushed to all three together.
    std::vector<UINT> ids;
    std::vector<UINT> flags;
    std::vector<std::string> texts;
    POINT screen{};
    UINT trackFlags = 0;
    bool menuOpenFlag = false;

    // An id the menu did not hold reads as not grayed, the same answer as for an enabled item. A
    // test that expects false here therefore also checks which submenu was shown, or runs the
    // command, when presence matters.
    bool Grayed(UINT id) const {
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it != ids.end() && (flags[size_t(it - ids.begin())] & MF_GRAYED) != 0;
    }
    bool Checked(UINT id) const {
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it != ids.end() && (flags[size_t(it - ids.begin())] & MF_CHECKED) != 0;
    }
    // An absent id gives an empty text instead of failing, so comparing with a non-empty label
    // also proves that the item was there.
    std::string Text(UINT id) const {
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it != ids.end() ? texts[size_t(it - ids.begin())] : std::string();
    }
};

// Answers every menu with one command and records it.
class CMenuAnswer : public ui::PopupMenuBackend {
public:
    // Copies the items out instead of keeping a reference, so the record stays usable after the
    // tracked menu is gone. The answer is returned at once without any event loop, which makes the
    // right-click handlers run to their end inside the test's call.
    UINT Track(const CPopupMenu& menu, POINT screen, UINT flags) override {
        Shown s;
        for (const CPopupMenu::Item& item : menu.GetItems()) {
            s.ids.push_back(item.id);
            s.flags.push_back(item.flags);
            s.texts.push_back(item.text.GetString());
        }
        s.screen = screen;
        s.trackFlags = flags;
        // Sampled at the moment of tracking, because a check made after the click returns could
        // not tell whether the flag was set before or after the menu opened. Without a window it
        // reads false.
        s.menuOpenFlag = wnd && wnd->m_bContextMenuOpen;
        shown.push_back(s);
        return answer;
    }
    int GetMenuItemHeight() override { return 19; }

    // Not owned. The fixture points it at the window under test, and has to repoint it when that
    // window is replaced.
    CSchematicWnd* wnd = nullptr;
    // The command id the user is taken to choose; 0 stands for closing the menu without a choice.
    // It stays in force for later menus until a test changes it.
    UINT answer = 0;
    std::vector<Shown> shown;
};

// Which submenu of menu 172 holds exactly these items; -1 when none.
int SubMenuOf(const Shown& s) {
    // Loads its own copy of the menu resource, so the comparison is with the items as defined
    // there and not with the object the window tracked.
    std::unique_ptr<CPopupMenu> menu = LoadSchematicMenu(kSchematicMenuId);
    for (int i = 0; i < 6; ++i) {
        std::vector<UINT> ids;
        for (const CPopupMenu::Item& item : GetSubMenu(*menu, i)->GetItems())
            ids.push_back(item.id);
        // The ids must agree in number and order, not just as a set. Grayed or checked states and
        // changed labels do not matter, since only ids are compared. The lowest matching index
        // wins.
        if (ids == s.ids)
            return i;
    }
    return -1;
}

// A component that takes the mouse at every point of its box and records the events.
class CClicker : public CSwatch {
public:
    using CSwatch::CSwatch;
    // Because this is true for any coordinates, Body() can find no free point on such a component;
    // tests take their points on it from Inside().
    bool MouseClick(float, float) override { return true; }
    void MouseEvent(MouseEventRecord* r) override {
        // Recorded whether or not the event is then marked handled, so the list shows what was
        // delivered and not what was accepted.
        kinds.push_back(r->kind);
        r->handled = handles ? 1 : 0;
    }
    // Decides only what is reported back through the record; the component still claims the click
    // in MouseClick() when this is false.
    bool handles = true;
    std::vector<int> kinds;
};

// Stands for the player's view: the window that holds the schematic window.
class CParentStandIn : public CWnd {
public:
    void OnRButtonDown(UINT flags, POINT p) override { clicks.push_back({flags, p}); }
    struct Click {
        UINT flags;
        POINT point;
    };
    std::vector<Click> clicks;
};

// Puts the window into a known state for right-click tests: the options that change what a right
// click does are off, the Alt key is read from a variable, menus are answered by m_menus and the
// clipboards are empty. The helpers turn components and grid positions into the client points that
// the mouse handlers take. They read m_wnd at each call, so they follow a window that a derived
// fixture puts in its place.
class ContextMenuTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        // The options object outlives a single test, so the two values are saved here and put back
        // in TearDown(); otherwise a test that turns one on would change the tests after it.
        m_autoLink = GetAppOptions()->m_enableAutoLink;
        m_outOfModule = GetAppOptions()->m_rightClickOutOfModule;
        GetAppOptions()->m_enableAutoLink = false;
        GetAppOptions()->m_rightClickOutOfModule = false;
        m_alt = CSchematicWnd::s_isAltDown;
        // The hook is a plain function pointer, so the lambda cannot capture the fixture. That is
        // why s_alt is static, and why TearDown() has to reset it.
        CSchematicWnd::s_isAltDown = [] { return s_alt; };
        m_menus.wnd = m_wnd.get();
        ui::SetPopupMenuBackend(&m_menus);
        EmptyClipboards();
    }
    void TearDown() override {
        // The backend is a member of this fixture, so its pointer must be withdrawn before the
        // fixture is destroyed.
        ui::SetPopupMenuBackend(nullptr);
        CSchematicWnd::s_isAltDown = m_alt;
        s_alt = false;
        GetAppOptions()->m_enableAutoLink = m_autoLink;
        GetAppOptions()->m_rightClickOutOfModule = m_outOfModule;
        EmptyClipboards();
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    // A copy stays on the system clipboard after the editor's own is gone, and a new one reads
    // it back as another program's.
    static void EmptyClipboards() {
        CEditorClipboard::DestroyClipboard();
        // The system clipboard is reached only when an application object exists; without one,
        // just the editor's own clipboard is dropped.
        if (QGuiApplication::instance())
            QGuiApplication::clipboard()->clear();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    CInstRef Float(int x, int y) { return CInstRef(Add(Root(), kFloatPair, x, y)); }
    CClicker* AddClicker(int x, int y) {
        auto* c = new CClicker(m_synth.get(), Root(), Symbols()[kFloatPair], BYTE(x), BYTE(y));
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // Goes from content coordinates to client pixels. The casts cut the fraction off, so the
    // result can lie up to a pixel before the exact position.
    POINT Client(gfx::PointF content) {
        const gfx::PointF c = M()->ContentToClient(content);
        return POINT{LONG(c.X), LONG(c.Y)};
    }
    // The client point of a grid point's centre.
    POINT At(float gx, float gy) {
        // The zoom is the size of one grid cell in content pixels. If it were 10, At(30, 20) would
        // give the content point (305, 205), the middle of the cell from (300, 200) to (310, 210).
        const float z = M()->GetZoom();
        return Client(gfx::PointF(gx * z + z / 2, gy * z + z / 2));
    }
    // A point of the box that no connector, grip, caption or control covers.
    POINT Body(CInstRef c) {
        const float z = M()->GetZoom();
        const gfx::RectF r = c.GetRect(z);
        // Searches upwards from just above the bottom edge, and in each row from the middle to the
        // right, so the left half of the box is not tried. The first point that passes all four
        // tests wins.
        for (float y = r.GetBottom() - 2; y > r.Y; y -= 1)
            for (float x = r.X + r.Width / 2; x < r.GetRight() - 1; x += 1)
                if (!c.MouseClick(x, y, z) && c.GetPinAt(int(x), int(y), z) < 0 &&
                    !c.HitTestResizeHandle(x, y, z) && !c.HitTestCaption(m_wnd.get(), x, y, z))
                    return Client(gfx::PointF(float(int(x)), float(int(y))));
        // ADD_FAILURE() marks the test as failed but does not stop it, so the caller goes on with
        // the point (0, 0). Later failures in the same test may only follow from this one.
        ADD_FAILURE() << "no free point on the box";
        return POINT{0, 0};
    }
    // A point of a control's box away from its connectors.
    POINT Inside(CInstRef c) {
        // The same search as in Body(), without the tests for a mouse-taking area and for the
        // resize grip: a control that takes the mouse everywhere would fail the first one at each
        // point.
        const float z = M()->GetZoom();
        const gfx::RectF r = c.GetRect(z);
        for (float y = r.GetBottom() - 2; y > r.Y; y -= 1)
            for (float x = r.X + r.Width / 2; x < r.GetRight() - 1; x += 1)
                if (c.GetPinAt(int(x), int(y), z) < 0 && !c.HitTestCaption(m_wnd.get(), x, y, z))
                    return Client(gfx::PointF(float(int(x)), float(int(y))));
        ADD_FAILURE() << "no free point on the box";
        return POINT{0, 0};
    }
    POINT Pin(CInstRef c, int pin) { return Client(c.GetPinCentre(pin, M()->GetZoom())); }
    POINT Screen(POINT p) {
        m_wnd->ClientToScreen(&p);
        return p;
    }
    // The count tells a test how many separate steps an action was recorded as, and the loop
    // leaves nothing to undo for whatever comes next.
    int UndoAll() {
        int n = 0;
        while (m_wnd->CanUndo()) {
            m_wnd->Undo();
            ++n;
        }
        return n;
    }
    // Selections are compared without regard to order. Sorting by instance address has no meaning
    // of its own; it only brings two lists of the same components into the same order.
    std::vector<CInstRef> Sorted(std::vector<CInstRef> v) {
        std::sort(v.begin(), v.end(), [](CInstRef a, CInstRef b) { return a.GetInst() < b.GetInst(); });
        return v;
    }

    static inline bool s_alt = false;
    CMenuAnswer m_menus;
    bool m_autoLink = false;
    bool m_outOfModule = false;
    bool (*m_alt)() = nullptr;
};

// ==== Selection and the submenu =================================================================

TEST_F(ContextMenuTest, ARightClickSelectsAsThePointerSaysAndOpensTheSubmenuForTheSelection) {
    const CInstRef a = Float(2, 2), b = Float(14, 2);
    const CInstRef m = CInstRef(AddModule(Root(), 2, 12));
    enum Target { kA, kM, kEmpty };
    struct Case {
        const char* name;
        std::vector<CInstRef> before;
        Target target;
        UINT flags;
        std::vector<CInstRef> after;
        // The index in the menu: 0 for empty space, 1 for a single component, 2 for a single
        // module, 3 for a selection of several or for a component click that leaves nothing
        // selected.
        int subMenu;
    };
    const Case cases[] = {
        {"an unselected component becomes the only selection", {}, kA, 0, {a}, 1},
        {"it replaces another selection", {b}, kA, 0, {a}, 1},
        {"a selected one leaves the selection as it is", {a, b}, kA, 0, {a, b}, 3},
        {"Shift adds it", {b}, kA, MK_SHIFT, {a, b}, 3},
        {"Shift takes a selected one away", {a, b}, kA, MK_SHIFT, {b}, 1},
        {"Shift takes the only one away: the selection menu", {a}, kA, MK_SHIFT, {}, 3},
        {"a module alone", {a}, kM, 0, {m}, 2},
        {"a module with a component", {a}, kM, MK_SHIFT, {a, m}, 3},
        {"empty space keeps the selection", {a, b}, kEmpty, 0, {a, b}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M()->SetSelection(c.before);
        m_menus.shown.clear();
        // Cleared by hand so that the recorded flag can only come from this click and not from the
        // previous case.
        m_wnd->m_bContextMenuOpen = 0;
        const POINT p = c.target == kA ? Body(a) : c.target == kM ? Body(m) : At(30, 20);
        m_wnd->OnRButtonDown(c.flags, p);
        // The backend answers 0 here, so no command runs after the menu and the selection is still
        // the one the click made.
        EXPECT_EQ(Sorted(M()->GetSelection()), Sorted(c.after));
        ASSERT_EQ(m_menus.shown.size(), 1u);
        const Shown& s = m_menus.shown.front();
        EXPECT_EQ(SubMenuOf(s), c.subMenu);
        EXPECT_TRUE(s.menuOpenFlag) << "set before the menu is tracked";
        EXPECT_EQ(s.trackFlags, TPM_RIGHTBUTTON);
        EXPECT_EQ(s.screen.x, Screen(p).x);
        EXPECT_EQ(s.screen.y, Screen(p).y);
        EXPECT_EQ(m_wnd->m_ptMouse.x, p.x);
        EXPECT_EQ(m_wnd->m_ptMouse.y, p.y);
    }
}

TEST_F(ContextMenuTest, NoMenuOpensWhereTheRightButtonDoesSomethingElse) {
    const CInstRef a = Float(2, 2);
    CInstRef io = CInstRef(Add(Root(), 138, 14, 2)); // a template module input: its one connector takes a type
    ASSERT_TRUE(io.HasOneModulePin());
    // The preparation is a function because it must run inside the loop: each case sets window
    // flags that would otherwise all be in force together from the moment the table is built.
    struct Case {
        const char* name;
        std::function<POINT()> prepare;
        bool menu;
    };
    const Case cases[] = {
        {"a plain component's connector: the component menu", [&] { return Pin(a, 1); }, true},
        {"a type-choosable connector opens the chooser",
         [&] {
             // Any value other than 0 would do. It makes the later check meaningful, since the
             // cursor id must actually change to become 0.
             m_wnd->m_nCursorId = 104;
             return Pin(io, 0);
         },
         false},
        {"the left button held on a component pans",
         [&] {
             m_wnd->m_bLButtonDown = 1;
             return Body(a);
         },
         false},
        {"during a rubber band",
         [&] {
             m_wnd->m_bLButtonDown = 1;
             m_wnd->m_bRubberBand = 1;
             return At(30, 20);
         },
         false},
        {"while a link is made",
         [&] {
             m_wnd->m_bMakingLink = 1;
             return Body(a);
         },
         false},
        {"in a window that may not be edited",
         [&] {
             m_wnd->SetSchematicEditable(false);
             return Body(a);
         },
         false},
        {"empty space in a window that may not be edited",
         [&] {
             m_wnd->SetSchematicEditable(false);
             return At(30, 20);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with nothing selected lets the selection size show whether the click selected:
        // 1 where the menu opened, 0 where the button did something else.
        M()->DeselectAll(false);
        m_menus.shown.clear();
        const POINT p = c.prepare();
        m_wnd->OnRButtonDown(0, p);
        EXPECT_EQ(m_menus.shown.size(), c.menu ? 1u : 0u);
        EXPECT_EQ(M()->GetSelection().size(), c.menu ? 1u : 0u) << "no selection without the menu";
        // The cursor check is tied to the word in the case's name, so renaming that case without
        // it would silently drop the check.
        if (std::string(c.name).find("chooser") != std::string::npos) {
            EXPECT_EQ(m_wnd->m_nCursorId, 0) << "the arrow";
        }
        // Undoes whatever prepare() set, whichever case ran, so that one case's button,
        // rubber-band or link state cannot suppress the menu in the next.
        m_wnd->m_bLButtonDown = m_wnd->m_bRubberBand = m_wnd->m_bMakingLink = 0;
        m_wnd->SetSchematicEditable(true);
    }
}

TEST_F(ContextMenuTest, RightClickOutOfModuleGoesUpInsteadOfTheMenu) {
    CInstCustom* inner = AddModule(Root(), 2, 2);
    struct Case {
        const char* name;
        bool option, inside;
        bool menu, atRootAfter;
    };
    const Case cases[] = {
        {"option off: the schematic menu", false, true, true, false},
        {"option on: up to the parent", true, true, false, true},
        {"option on at the top: nothing visible", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case. The third case stays at the root with the option on, which shows
        // that the option suppresses the menu even where there is no parent to go to.
        GetAppOptions()->m_rightClickOutOfModule = c.option;
        if (c.inside) {
            ASSERT_TRUE(M()->EnterModule(CInstRef(inner)));
        }
        m_menus.shown.clear();
        m_wnd->OnRButtonDown(0, At(30, 20));
        EXPECT_EQ(m_menus.shown.size(), c.menu ? 1u : 0u);
        EXPECT_EQ(M()->IsAtRootModule(), c.atRootAfter);
        if (c.menu) {
            EXPECT_EQ(SubMenuOf(m_menus.shown.front()), 0);
        }
        // The case with the option off is still inside the module here, so it is brought back to
        // the root before the next one starts.
        while (!M()->IsAtRootModule())
            m_wnd->GoToParentModule();
    }
}

// ==== The link submenu ==========================================================================

TEST_F(ContextMenuTest, TheLinkSubmenuGraysItsPointItemsByTheBendPointUnderThePointer) {
    const CInstRef a = Float(2, 2), b = Float(30, 2);
    // Both components stand on grid row 2, so without bend points the link runs level and start.Y
    // is its height along the whole way. The points at 18 * z further down depend on this.
    a.MakeLink(1, b, 0, true);
    CLinkRef link = M()->GetAllLinks().front();
    const float z = M()->GetZoom();
    // Grid position (18, 12) lies between the components and ten rows below them, which makes the
    // bent path clearly different from the straight one.
    const gfx::PointF bend(18 * z, 12 * z);
    const gfx::PointF start = link.GetStartPoint(z);
    enum Where { kStraight, kOnPoint, kAwayFromPoint };
    struct Case {
        const char* name;
        Where where;
        bool deletePointGrayed, removeAllGrayed, addPointGrayed;
    };
    const Case cases[] = {
        {"a straight link", kStraight, true, true, false},
        {"on its bend point", kOnPoint, false, false, true},
        {"on the path away from the point", kAwayFromPoint, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.SetBendPoints(c.where == kStraight ? std::vector<gfx::PointF>{} : std::vector<gfx::PointF>{bend}, z);
        const int points = link.GetBendPointCount();
        // The path bends smoothly through the point: its second vertex lies on it, well away.
        const gfx::PointF at = c.where == kStraight  ? gfx::PointF(18 * z, start.Y)
                               : c.where == kOnPoint ? bend
                                                     : link.GetPath(z)[1];
        // Only the third case has a real limit: its point must be more than two grid cells from
        // the bend, measured as the x and y distances added. For the others the limit is -1, which
        // a sum of absolute values always exceeds.
        ASSERT_GT(std::fabs(at.X - bend.X) + std::fabs(at.Y - bend.Y), c.where == kAwayFromPoint ? 2 * z : -1.0f);
        const POINT p = Client(at);
        // The click relies on the hover found here to know which link it is on, so this has to
        // come first; the hover is gone after the click and must be found again for the next one.
        ASSERT_TRUE(m_wnd->UpdateLinkHover(p.x, p.y));
        m_menus.shown.clear();
        // Add Point is chosen: it runs only when it was not grayed.
        m_menus.answer = CSchematicWnd::kLinkAddPointCmd;
        m_wnd->OnRButtonDown(0, p);
        ASSERT_EQ(m_menus.shown.size(), 1u);
        const Shown& s = m_menus.shown.front();
        EXPECT_EQ(SubMenuOf(s), 4);
        EXPECT_TRUE(s.menuOpenFlag);
        EXPECT_FALSE(m_wnd->m_bLinkHover) << "the hover is cleared";
        EXPECT_EQ(s.screen.x, Screen(p).x);
        EXPECT_FALSE(s.Grayed(CSchematicWnd::kLinkDeleteCmd));
        EXPECT_EQ(s.Grayed(CSchematicWnd::kLinkDeletePointCmd), c.deletePointGrayed);
        EXPECT_EQ(s.Grayed(CSchematicWnd::kLinkRemovePointsCmd), c.removeAllGrayed);
        EXPECT_EQ(s.Grayed(CSchematicWnd::kLinkAddPointCmd), c.addPointGrayed);
        // The chosen command shows whether graying really blocks it. The straight link goes from 0
        // points to 1 and the path away from the point from 1 to 2, while the click on the bend
        // point leaves the count at 1.
        EXPECT_EQ(link.GetBendPointCount(), c.addPointGrayed ? points : points + 1);
        EXPECT_TRUE(M()->GetSelection().empty()) << "a link click selects nothing";
        // Takes back only the added point. The link was made directly and not as an undoable step,
        // so it survives for the next case.
        UndoAll();
    }
    // Delete Link chosen from the menu.
    m_menus.answer = CSchematicWnd::kLinkDeleteCmd;
    const POINT p = Client(gfx::PointF(18 * z, start.Y));
    link.SetBendPoints({}, z);
    ASSERT_TRUE(m_wnd->UpdateLinkHover(p.x, p.y));
    m_wnd->OnRButtonDown(0, p);
    EXPECT_FALSE(b.InputHasLinks(0));
    // Exactly one step, because the loop above left the undo list empty and the direct call to
    // SetBendPoints() records nothing.
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_TRUE(b.InputHasLinks(0));
}

// ==== A selection drag ==========================================================================

TEST_F(ContextMenuTest, ARightClickDuringASelectionDragLinksTheProposalsAtOnce) {
    GetAppOptions()->m_enableAutoLink = true;
    const CInstRef left = Float(2, 10), dragged = Float(14, 10);
    (void)left;
    const POINT p = Body(dragged);
    m_wnd->OnMouseMove(0, p);
    m_wnd->OnLButtonDown(0, p);
    // Eight moves of one pixel to the left, towards the other component, so that the window goes
    // through its drag handling and proposes a link by itself.
    for (int i = 1; i <= 8; ++i)
        m_wnd->OnMouseMove(MK_LBUTTON, POINT{p.x - i, p.y});
    ASSERT_TRUE(m_wnd->m_bDraggingSelection);
    ASSERT_FALSE(m_wnd->m_proposedLinks.empty());
    // One proposal is already accepted: it is made once.
    m_wnd->m_acceptedLinks = {m_wnd->m_proposedLinks.front()};
    // Clicked where the pointer already is, at p.x - 8, with the left button never released: the
    // drag is still going on when the right button comes.
    m_wnd->OnRButtonDown(0, POINT{p.x - 8, p.y});
    EXPECT_TRUE(m_menus.shown.empty()) << "no menu";
    EXPECT_TRUE(dragged.InputHasLinks(0)) << "linked at once";
    // The same pair is in both the accepted and the proposed list, so making each list's links
    // without a check would give 2.
    EXPECT_EQ(dragged.GetInst()->GetInput(0)->GetLinkCount(), 1);
    EXPECT_TRUE(m_wnd->m_proposedLinks.empty());
    EXPECT_TRUE(m_wnd->m_acceptedLinks.empty());
    // The link exists already, but its undo step waits for the left button's release. That keeps
    // the move first in the list and the link second, so undoing removes the link before it moves
    // the component back.
    EXPECT_FALSE(m_wnd->CanUndo()) << "recorded after the move";
    m_wnd->OnLButtonUp(0, POINT{p.x - 8, p.y});
    EXPECT_TRUE(dragged.InputHasLinks(0));
    EXPECT_EQ(UndoAll(), 2) << "the move, then the link";
    EXPECT_FALSE(dragged.InputHasLinks(0));
}

TEST_F(ContextMenuTest, ARightClickDuringADragInAWindowThatMayNotBeEditedDoesNothing) {
    const CInstRef left = Float(2, 10), dragged = Float(14, 10);
    // The drag state is set by hand, since what matters is only how the click treats it; it must
    // be cleared by hand as well, because no button release ends this drag.
    m_wnd->m_bDraggingSelection = 1;
    m_wnd->m_proposedLinks = {CLinkProposal(left, 1, dragged, 0)};
    m_wnd->SetSchematicEditable(false);
    m_wnd->OnRButtonDown(0, Body(dragged));
    EXPECT_FALSE(dragged.InputHasLinks(0));
    EXPECT_TRUE(m_menus.shown.empty());
    // The proposal is kept, neither made into a link nor thrown away.
    EXPECT_EQ(m_wnd->m_proposedLinks.size(), 1u);
    m_wnd->m_bDraggingSelection = 0;
    m_wnd->m_proposedLinks.clear();
}

// ==== Commands ==================================================================================

// The owner window of a tracked menu: records the commands it gets.
class CCommandOwner : public CWnd {
public:
    // For a menu command the id is in the low word of the first parameter and the high word is 0,
    // so the whole value can be stored as the id. The message is then passed on as usual.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_COMMAND)
            commands.push_back(UINT(w));
        return CWnd::WindowProc(message, w, l);
    }
    std::vector<UINT> commands;
};

TEST_F(ContextMenuTest, AGrayedItemCannotBeChosen) {
    CPopupMenu menu;
    menu.AppendItem(MF_STRING, 100, CString("one"));
    // The menu takes over the submenu; the returned pointer is only for filling it and is valid as
    // long as the menu holds it.
    CPopupMenu* sub = menu.AppendPopup(MF_POPUP, std::make_unique<CPopupMenu>(), CString("more"));
    sub->AppendItem(MF_STRING, 101, CString("two"));
    // Item 101 is in the nested popup and not in the menu itself, so this also shows that the
    // search by id goes down into submenus.
    ASSERT_TRUE(menu.EnableMenuItem(101, false));
    EXPECT_FALSE(menu.EnableMenuItem(102, false)) << "no such item";
    ASSERT_TRUE(menu.SetMenuItemText(100, CString("first")));
    EXPECT_EQ(std::string(menu.FindMenuItem(100)->text.GetString()), "first");
    EXPECT_TRUE(menu.FindMenuItem(101)->flags & MF_GRAYED);
    EXPECT_EQ(menu.FindMenuItem(102), nullptr);
    CCommandOwner owner;
    struct Case {
        UINT answer;
        bool enable101;
        UINT result;
    };
    // The backend may answer with a grayed id, which a real menu would not let the user choose.
    // Answer 101 while grayed must become 0 and send nothing; once enabled, the same answer
    // returns 101 and sends one command. Answer 0 is a menu closed without a choice.
    const Case cases[] = {{101, false, 0}, {101, true, 101}, {100, false, 100}, {0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        menu.EnableMenuItem(101, c.enable101);
        owner.commands.clear();
        m_menus.answer = c.answer;
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RIGHTBUTTON, POINT{5, 5}, &owner), c.result);
        EXPECT_EQ(owner.commands, c.result ? std::vector<UINT>{c.result} : std::vector<UINT>{});
    }
}

TEST_F(ContextMenuTest, AChosenCommandRunsInTheWindow) {
    struct Case {
        const char* name;
        int target; // 0 component a, 1 module, 2 empty space
        std::vector<int> select; // 0 a, 1 b before the click
        UINT answer;
        std::function<bool()> done;
    };
    // Declared outside the loop because the checks in the table capture them by reference: each
    // iteration assigns new components, and the checks then see those.
    CInstRef a, b, m;
    // Each case starts with three instances in the root: a, b and the module. Deleting a leaves 2;
    // making a module of a and b leaves 2 as well, the new module and the old one.
    const Case cases[] = {
        {"Delete", 0, {}, kDeleteCmd, [&] { return Root()->GetInstCount() == 2; }},
        {"Select All", 2, {}, kSelectAllCmd, [&] { return M()->GetSelection().size() == 3; }},
        {"Make Module", 0, {0, 1}, kMakeModuleCmd, [&] { return Root()->GetInstCount() == 2; }},
        {"Move Into Module", 1, {}, kMoveIntoModuleCmd, [&] { return M()->GetShownModuleRef() == m; }},
        {"Remove Links", 0, {0, 1}, kRemoveLinksCmd, [&] { return !b.InputHasLinks(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a = Float(2, 2);
        b = Float(14, 2);
        m = CInstRef(AddModule(Root(), 2, 12));
        a.MakeLink(1, b, 0, true);
        std::vector<CInstRef> sel;
        for (int i : c.select)
            sel.push_back(i == 0 ? a : b);
        M()->SetSelection(sel);
        m_menus.answer = c.answer;
        // When a and b are both selected, the click on a keeps the selection, so the command
        // applies to the two of them. With nothing selected, the click itself selects its target
        // first.
        m_wnd->OnRButtonDown(0, c.target == 0 ? Body(a) : c.target == 1 ? Body(m) : At(30, 20));
        ASSERT_EQ(m_menus.shown.size(), 1u);
        EXPECT_FALSE(m_menus.shown.front().Grayed(c.answer));
        EXPECT_TRUE(c.done());
        // Leave an empty root for the next case.
        while (!M()->IsAtRootModule())
            m_wnd->GoToParentModule();
        UndoAll();
        m_wnd->ResetState();
        M()->SetSelection({});
        // Index 0 is taken each time because the list shrinks with every deletion. The deletions
        // go through the window's own command, and the state is reset again afterwards.
        while (Root()->GetInstCount() > 0) {
            M()->SetSelection({CInstRef(Root()->GetContents()->GetInst(0))});
            m_wnd->DeleteSelection();
        }
        m_wnd->ResetState();
        m_menus.shown.clear();
    }
}

TEST_F(ContextMenuTest, ItemsAreGrayedCheckedAndLabelledByTheirUpdateHandlers) {
    const CInstRef m = CInstRef(AddModule(Root(), 2, 12));
    // Empty space at the top with nothing to undo, redo or paste.
    m_wnd->OnRButtonDown(0, At(30, 20));
    ASSERT_EQ(m_menus.shown.size(), 1u);
    // A copy, since the list of shown menus is cleared further down and a reference into it would
    // dangle.
    Shown s = m_menus.shown.front();
    for (UINT id : {kPasteCmd, kUndoCmd, kRedoCmd, kMoveToParentCmd})
        EXPECT_TRUE(s.Grayed(id)) << id;
    for (UINT id : {kSelectAllCmd, kResetViewCmd})
        EXPECT_FALSE(s.Grayed(id)) << id;
    // The option swaps the two page keys, so the labels here and for Move Into Module have to
    // change together: with it on, the parent is on PGDN and the module on PGUP.
    const bool pgup = GetAppOptions()->m_pgupOutOfModule != 0;
    EXPECT_EQ(s.Text(kMoveToParentCmd), pgup ? "Move T&o Parent\tPGDN" : "Move T&o Parent\tPGUP");

    // Undo offered once there is something to undo; chosen, it runs.
    const CInstRef a = Float(2, 2);
    M()->SetSelection({a});
    m_wnd->DeleteSelection();
    ASSERT_EQ(Root()->GetInstCount(), 1);
    m_menus.shown.clear();
    m_menus.answer = kUndoCmd;
    m_wnd->OnRButtonDown(0, At(30, 20));
    ASSERT_EQ(m_menus.shown.size(), 1u);
    // The states were recorded before the chosen command ran. Redo is therefore still grayed in
    // the record, although Undo has run by the time this line checks it.
    EXPECT_TRUE(m_menus.shown.front().Grayed(kRedoCmd));
    EXPECT_FALSE(m_menus.shown.front().Grayed(kUndoCmd));
    EXPECT_EQ(Root()->GetInstCount(), 2) << "Undo ran";

    // The module's submenu.
    m_menus.shown.clear();
    // Without this the next menu would be answered with Undo again.
    m_menus.answer = 0;
    m_wnd->OnRButtonDown(0, Body(m));
    ASSERT_EQ(m_menus.shown.size(), 1u);
    s = m_menus.shown.front();
    EXPECT_EQ(SubMenuOf(s), 2);
    EXPECT_FALSE(s.Grayed(kMoveIntoModuleCmd));
    EXPECT_EQ(s.Text(kMoveIntoModuleCmd), pgup ? "Move &Into Module\tPGUP" : "Move &Into Module\tPGDN");
    EXPECT_EQ(s.Text(kCreateVstCmd), "Create VST/VSTi...");
    EXPECT_TRUE(s.Grayed(kRemoveLinksCmd)) << "no links";
    EXPECT_TRUE(s.Grayed(kToggleEditPanelCmd)) << "no front panel";
    EXPECT_FALSE(s.Checked(kToggleEditPanelCmd));
}

TEST_F(ContextMenuTest, EditingCommandsDoNothingWhileTheSchematicMayNotBeEdited) {
    const CInstRef a = Float(2, 2), b = Float(14, 2);
    struct Case {
        UINT id;
        bool edits;
    };
    const Case cases[] = {{kDeleteCmd, true}, {kCutCmd, true}, {kMakeModuleCmd, true}, {kCopyCmd, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied for each case, so that content found afterwards can only come from this case's
        // command.
        CEditorClipboard::DestroyClipboard();
        M()->SetSelection({a, b});
        m_wnd->SetSchematicEditable(false);
        m_wnd->SendCommand(WPARAM(c.id));
        EXPECT_EQ(Root()->GetInstCount(), 2);
        EXPECT_FALSE(m_wnd->CanUndo());
        CEditorClipboard* clip = CEditorClipboard::GetClipboard();
        // The clipboard pointer may be null after it was destroyed, which counts as empty. Cut
        // must leave it empty too: it may not do its copying half and then skip the deletion.
        EXPECT_EQ(clip && !clip->IsEmpty(), !c.edits) << "Copy still copies";
        m_wnd->SetSchematicEditable(true);
    }
    // An id that is not the menu's is left to the rest of the window.
    EXPECT_FALSE(m_wnd->OnContextCommand(64001));
    EXPECT_FALSE(m_wnd->OnContextCommand(kPanelItemToFrontCmd));
}

// ==== Stand-alone programs ======================================================================

class StandaloneContextTest : public ContextMenuTest {
protected:
    void SetUp() override {
        ContextMenuTest::SetUp();
        // Set before the new window is created, so the window lives in stand-alone mode from its
        // start.
        g_isStandaloneExe = true;
        m_parent.Create(nullptr, RECT{0, 0, 400, 300});
        m_parent.ShowWindow(true);
        // Replaces the window the base fixture made. The backend still points at the old one until
        // it is given the new address below.
        m_wnd = std::make_unique<CSchematicWnd>();
        // The offset of (30, 20) within the parent is what a forwarded click must be shifted by.
        m_wnd->Create(&m_parent, RECT{30, 20, 350, 260});
        m_wnd->SetSynth(m_synth.get());
        m_wnd->SetSchematicEditable(false);
        m_wnd->ShowWindow(true);
        m_menus.wnd = m_wnd.get();
        ProcessGuiEvents(10);
    }
    CParentStandIn m_parent;
};

TEST_F(StandaloneContextTest, AClickNoComponentTookGoesToTheParent) {
    CClicker* control = AddClicker(2, 2);
    const CInstRef plain = Float(20, 2);
    struct Case {
        const char* name;
        POINT at;
        bool handles;
        bool ignoring;
        bool forwarded;
    };
    // The points are worked out once, while the table is built; this holds because no case moves a
    // component or changes the zoom.
    const Case cases[] = {
        {"a control that takes the mouse", Inside(CInstRef(control)), true, false, false},
        {"a control that leaves the event unhandled still counts", Inside(CInstRef(control)), false, false, false},
        {"a component that takes no click", Body(plain), true, false, true},
        {"empty space", At(30, 20), true, false, true},
        {"an engine that ignores input takes nothing", Inside(CInstRef(control)), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control->kinds.clear();
        control->handles = c.handles;
        m_synth->m_bIgnoreEditorInput = c.ignoring ? 1 : 0;
        m_parent.clicks.clear();
        m_wnd->OnRButtonDown(MK_RBUTTON, c.at);
        // Switched back right after the click, so that the release further down and the next case
        // meet an engine that takes input.
        m_synth->m_bIgnoreEditorInput = 0;
        EXPECT_TRUE(m_menus.shown.empty()) << "the window's own menu never opens here";
        ASSERT_EQ(m_parent.clicks.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            // The window was called with MK_RBUTTON, yet the parent gets 0: the flags are not
            // passed through.
            EXPECT_EQ(m_parent.clicks[0].flags, 0u);
            // A click at client point (100, 50) would reach the parent as (130, 70).
            EXPECT_EQ(m_parent.clicks[0].point.x, c.at.x + 30) << "in the parent's client pixels";
            EXPECT_EQ(m_parent.clicks[0].point.y, c.at.y + 20);
            EXPECT_FALSE(m_wnd->m_bComponentCapture);
            EXPECT_TRUE(control->kinds.empty());
        } else {
            // Both values of handles lead here: what decides is that the component claimed the
            // point, not what it said about the event.
            EXPECT_EQ(control->kinds, std::vector<int>{kMouseRightDown});
            EXPECT_TRUE(m_wnd->m_bComponentCapture);
            EXPECT_TRUE(m_wnd->m_captureRef == CInstRef(control));
            // The release goes to the holder; the engine holds nothing, so the window lets go.
            m_wnd->OnRButtonUp(0, c.at);
            EXPECT_EQ(control->kinds, (std::vector<int>{kMouseRightDown, kMouseRightUp}));
            EXPECT_FALSE(m_wnd->m_bComponentCapture);
        }
    }
}

TEST_F(StandaloneContextTest, AHeldComponentKeepsTheMouseWhileTheEngineHoldsIt) {
    CClicker* control = AddClicker(2, 2);
    const POINT p = Inside(CInstRef(control));
    m_wnd->OnRButtonDown(MK_RBUTTON, p);
    ASSERT_TRUE(m_wnd->m_bComponentCapture);
    // Set directly to stand for an engine that has given the mouse to this component. The release
    // is still delivered, but it no longer ends the window's capture.
    m_synth->m_pMouseCapture = control;
    m_wnd->OnRButtonUp(0, p);
    EXPECT_TRUE(m_wnd->m_bComponentCapture) << "the engine still holds it";
    m_synth->m_pMouseCapture = nullptr;
    m_wnd->OnRButtonUp(0, p);
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
    // Both releases arrived, the one during the engine's hold and the one after it.
    EXPECT_EQ(control->kinds, (std::vector<int>{kMouseRightDown, kMouseRightUp, kMouseRightUp}));
    // During a front-panel gesture the release is left to it.
    control->kinds.clear();
    m_wnd->OnRButtonDown(MK_RBUTTON, p);
    // With this flag set the release neither reaches the component nor ends the capture, so the
    // one press stays the only recorded event.
    m_wnd->m_bPanelDrag = 1;
    m_wnd->OnRButtonUp(0, p);
    EXPECT_EQ(control->kinds, std::vector<int>{kMouseRightDown});
    EXPECT_TRUE(m_wnd->m_bComponentCapture);
    m_wnd->m_bPanelDrag = 0;
}

// ==== Right double-click ========================================================================

TEST_F(ContextMenuTest, ARightDoubleClickGoesUpAndTogglesThePlainView) {
    CInstCustom* inner = AddModule(Root(), 2, 2);
    struct Case {
        const char* name;
        UINT flags;
        bool alt;
        POINT at;
        bool editable;
        bool wentUp, toggled;
    };
    // The corner takes in (1, 1) but not (2, 1). Shift is needed in either way of toggling,
    // together with Ctrl and Alt or with the corner. Where the view toggles, the window also goes
    // up, so the two effects do not exclude each other.
    const Case cases[] = {
        {"plain: up to the parent", 0, false, POINT{100, 100}, true, true, false},
        {"Shift, Ctrl and Alt anywhere", MK_SHIFT | MK_CONTROL, true, POINT{100, 100}, true, true, true},
        {"Shift in the top-left corner", MK_SHIFT, false, POINT{1, 1}, true, true, true},
        {"Shift just outside the corner", MK_SHIFT, false, POINT{2, 1}, true, true, false},
        {"Ctrl and Alt without Shift", MK_CONTROL, true, POINT{1, 1}, true, true, false},
        {"a window that may not be edited", MK_SHIFT, false, POINT{1, 1}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entered again for each case, because most of them end at the root and going up could not
        // be seen from there.
        ASSERT_TRUE(M()->EnterModule(CInstRef(inner)));
        m_wnd->m_bPlainView = 0;
        s_alt = c.alt;
        m_wnd->SetSchematicEditable(c.editable);
        m_wnd->OnRButtonDblClk(c.flags, c.at);
        EXPECT_EQ(M()->IsAtRootModule(), c.wentUp);
        EXPECT_EQ(m_wnd->m_bPlainView != 0, c.toggled);
        m_wnd->SetSchematicEditable(true);
        while (!M()->IsAtRootModule())
            m_wnd->GoToParentModule();
    }
    // A second toggle turns it off again.
    m_wnd->m_bPlainView = 1;
    // The window is already at the root, so only the toggle can have an effect here.
    m_wnd->OnRButtonDblClk(MK_SHIFT, POINT{0, 0});
    EXPECT_EQ(m_wnd->m_bPlainView, 0);
}

TEST_F(ContextMenuTest, ARightDoubleClickOnAControlGoesToTheControl) {
    CInstCustom* inner = AddModule(Root(), 20, 20);
    ASSERT_TRUE(M()->EnterModule(CInstRef(inner)));
    // Built by hand because AddClicker() puts its component into the root, while this one has to
    // be inside the module being shown.
    auto* control = new CClicker(m_synth.get(), inner, Symbols()[kFloatPair], 2, 2);
    inner->GetContents()->AddInst(control);
    m_wnd->RedrawNow();
    m_wnd->OnRButtonDblClk(MK_SHIFT, Inside(CInstRef(control)));
    // The double-click arrives as two events: an ordinary press first, then the double. Shift is
    // held, yet the control gets them and the window does not go up.
    EXPECT_EQ(control->kinds, (std::vector<int>{kMouseRightDown, kMouseRightDouble}));
    EXPECT_FALSE(M()->IsAtRootModule()) << "handled: no move up";
    EXPECT_TRUE(m_wnd->m_bComponentCapture);
    // The engine holds nothing here, so a single release is enough to end the capture.
    m_wnd->OnRButtonUp(0, Inside(CInstRef(control)));
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
    m_wnd->GoToParentModule();
}

} // namespace
