// The navigator strip: its history operations, the panes' clicks, the view rectangle's drag and
// the texts of an empty schematic; and the editing model keeping it in step.
#include "controls_fixture.h"
#include "editor/controls/navigator.h"
#include "editor/window/toolbox_drop.h"
#include "editor/editor_fixture.h"

namespace controlstest {
namespace {

// Drives a navigator strip through direct calls to its history methods and mouse handlers, beside
// the schematic window that the base fixture makes. Some tests use the strip alone with a history
// given by hand. Others attach it to the window's model; from then on a click or a view drag in
// the strip changes the model's shown module or view origin, and a change in the model moves the
// strip. The tests therefore act on one side and check the other. The strip has to be detached
// before the window and its model go.
class NavigatorTest : public editortest::SchematicWndTest {
protected:
    // The base class goes first because it sets up the window whose model the strip is attached
    // to. The pace is set by a free function and outlives the test, so TearDown puts 250 back.
    void SetUp() override {
        SchematicWndTest::SetUp();
        controls::SetControlPace(0);
        m_nav.Create(nullptr, RECT{0, 0, 300, 60});
        // The handler is called directly with the size of the window, so the panes are laid out
        // before a test asks for their rectangles.
        m_nav.OnSize(0, 300, 60);
    }
    void TearDown() override {
        // Detaching also clears the model's pointer to the strip, so it has to happen while the
        // model still exists. Tests that never attached a model come through here too.
        m_nav.SetModel(nullptr);
        m_nav.DestroyWindow();
        controls::SetControlPace(250);
        SchematicWndTest::TearDown();
    }
    CSchematicModifier& Model() { return m_wnd->m_modifier; }
    // The point is in the strip's client coordinates, the same that its mouse handlers take.
    POINT PaneCentre(int index) const {
        const RECT r = m_nav.PaneRect(index);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    CNavigator m_nav;
};

TEST_F(NavigatorTest, HistoryOperations) {
    CInstRef a = AddModule(Root()), b = AddModule(Root(), 40), c = AddModule(Root(), 60), d = AddModule(Root(), 80);
    const CInstRef top(Root());
    using List = std::vector<CInstRef>;
    enum Op { kPush, kGoTo, kBack, kForward, kTruncate };
    // Each step starts from the state the one before left, so the order of the rows matters. Only
    // kPush reads module, and only kGoTo and kTruncate read index. Example: with {top, a, b} at 0,
    // pushing a matches entry 1 and keeps b, while pushing c does not match and leaves {top, c}.
    struct Step {
        Op op;
        CInstRef module;
        int index;
        List after;
        int current;
        bool answer;
    } const steps[] = {
        {kPush, top, 0, {top}, 0, true},
        {kPush, a, 0, {top, a}, 1, true},
        {kPush, b, 0, {top, a, b}, 2, true},
        {kBack, {}, 0, {top, a, b}, 1, true},
        {kBack, {}, 0, {top, a, b}, 0, true},
        {kBack, {}, 0, {top, a, b}, 0, true},          // not below the first
        {kPush, a, 0, {top, a, b}, 1, true},           // the next entry: later ones kept
        {kForward, {}, 0, {top, a, b}, 2, true},
        {kForward, {}, 0, {top, a, b}, 2, false},      // at the end
        {kGoTo, {}, 0, {top, a, b}, 0, true},
        {kGoTo, {}, 0, {top, a, b}, 0, false},         // already there
        {kGoTo, {}, 3, {top, a, b}, 0, false},         // out of range
        {kGoTo, {}, -1, {top, a, b}, 0, false},
        {kPush, c, 0, {top, c}, 1, true},              // a different module: later ones dropped
        {kPush, d, 0, {top, c, d}, 2, true},
        {kTruncate, {}, 0, {top, c, d}, 2, true},      // 0 and the count are ignored
        {kTruncate, {}, 3, {top, c, d}, 2, true},
        {kTruncate, {}, 1, {top}, 0, true},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        // Push, Back and TruncateAfter have no answer to check, so true stands in for it and their
        // rows expect true.
        bool answer = true;
        switch (s.op) {
        case kPush: m_nav.Push(s.module, true); break;
        case kGoTo: answer = m_nav.GoTo(s.index, true); break;
        case kBack: m_nav.Back(true); break;
        case kForward: answer = m_nav.Forward(); break;
        case kTruncate: m_nav.TruncateAfter(s.index); break;
        }
        EXPECT_EQ(m_nav.m_modules, s.after);
        EXPECT_EQ(m_nav.m_nCurrent, s.current);
        EXPECT_EQ(answer, s.answer);
        EXPECT_EQ(m_nav.GetCurrent(), s.after[size_t(s.current)]);
    }
    // Index 0 is refused when there is no entry 0, and GetCurrent gives an invalid reference
    // instead of reading an empty list.
    EXPECT_FALSE(CNavigator().GoTo(0, true)) << "an empty history";
    EXPECT_FALSE(CNavigator().GetCurrent().IsValid());
}

TEST_F(NavigatorTest, ModelKeepsTheStripInStep) {
    CInstCustom* a = AddModule(Root());
    CInstCustom* inner = AddModule(a);
    AddSwatch(2, 2);
    // Attaching through the model sets the links on both sides and starts the history with one
    // entry, the root.
    Model().SetNavigator(&m_nav);
    EXPECT_EQ(m_nav.m_pModel, &Model());
    ASSERT_EQ(m_nav.m_modules.size(), 1u);

    ASSERT_TRUE(Model().EnterModule(CInstRef(a)));
    ASSERT_TRUE(Model().EnterModule(CInstRef(inner)));
    EXPECT_EQ(m_nav.m_modules, (std::vector<CInstRef>{Root(), a, inner}));
    EXPECT_EQ(m_nav.m_nCurrent, 2);

    // Up twice keeps the later entries; entering again selects the module entered before.
    ASSERT_TRUE(Model().GoToParentModule());
    // The index goes from 2 over 1 to 0, and the list keeps its three entries.
    ASSERT_TRUE(Model().GoToParentModule());
    EXPECT_EQ(m_nav.m_nCurrent, 0);
    EXPECT_EQ(m_nav.m_modules.size(), 3u);
    // Module a is the next entry after the root, so the list is not cut and inner remains known as
    // the module to select inside a.
    ASSERT_TRUE(Model().EnterModule(CInstRef(a)));
    EXPECT_EQ(m_nav.m_modules.size(), 3u);
    EXPECT_TRUE(Model().IsSelected(CInstRef(inner)));
    // This goes through the strip: its index moves from 1 to 2 and the model then shows inner.
    EXPECT_TRUE(Model().NavigatorForward());
    EXPECT_EQ(Model().GetShownModuleRef(), CInstRef(inner));

    // A click on another pane shows that module.
    m_nav.OnLButtonDown(MK_LBUTTON, PaneCentre(0));
    // Pane 0 is the root here. After the jump from inner the root has a selected, the child that
    // leads back down the history.
    m_nav.OnLButtonUp(0, PaneCentre(0));
    EXPECT_EQ(Model().GetShownModuleRef(), CInstRef(Root()));
    EXPECT_EQ(m_nav.m_nCurrent, 0);
    EXPECT_TRUE(Model().IsSelected(CInstRef(a)));
    KeepWindow(m_nav, "navigator_three_panes");

    // inner is already entry 2, so the strip moves to that entry from 0.
    Model().ShowModule(CInstRef(inner));
    EXPECT_EQ(m_nav.m_nCurrent, 2);

    // Detaching from the strip's side clears the model's pointer as well and empties the history.
    m_nav.SetModel(nullptr);
    EXPECT_EQ(Model().m_pNavigator, nullptr);
    EXPECT_TRUE(m_nav.m_modules.empty());
}

TEST_F(NavigatorTest, ClickOutsideTheViewCentresItThere) {
    AddSwatch(2, 2);
    Model().SetNavigator(&m_nav);
    // An origin of zero leaves room to the right of the view rectangle and below it for the click.
    Model().SetViewOrigin(gfx::PointF(0, 0));
    const gfx::RectF before = m_nav.ViewRect();
    ASSERT_GT(before.Width, 0);
    // The click lies 6 pixels right of the rectangle and 4 below it. The two asserts after it make
    // sure that it is still in the first pane, since a click on another pane would show another
    // module.
    const POINT click{int(before.GetRight()) + 6, int(before.GetBottom()) + 4};
    ASSERT_LT(click.x, m_nav.m_nPaneWidth);
    ASSERT_LT(click.y, m_nav.m_nPaneHeight);
    m_nav.OnLButtonDown(MK_LBUTTON, click);
    EXPECT_TRUE(m_nav.m_bViewDrag);
    EXPECT_EQ(m_nav.m_nCursor, CNavigator::kCursorViewDrag);
    const gfx::RectF after = m_nav.ViewRect();
    // One pixel of tolerance, because the click is in whole pixels and the rectangle in fractions.
    EXPECT_NEAR(after.X + after.Width / 2, float(click.x), 1.0f);
    EXPECT_NEAR(after.Y + after.Height / 2, float(click.y), 1.0f);
    m_nav.OnLButtonUp(0, click);
    EXPECT_FALSE(m_nav.m_bViewDrag);
    EXPECT_NE(Model().GetViewOrigin().X, 0.0f) << "the schematic scrolled";
}

TEST_F(NavigatorTest, ViewDragStopsBeforeThePaneEdgeAndAtZero) {
    AddSwatch(2, 2);
    Model().SetNavigator(&m_nav);
    Model().SetViewOrigin(gfx::PointF(0, 0));
    const gfx::RectF start = m_nav.ViewRect();
    // Three pixels inside the corner, so the press takes hold of the rectangle instead of centring
    // it on the pointer.
    const POINT from{int(start.X + 3), int(start.Y + 3)};
    m_nav.OnLButtonDown(MK_LBUTTON, from);
    // 500 pixels is more than the whole strip of 300 by 60, so only the limit can stop the
    // rectangle. Its left and top edges stop 8 pixels before the pane's right and bottom edges,
    // which leaves a piece to take hold of.
    m_nav.OnMouseMove(MK_LBUTTON, POINT{from.x + 500, from.y + 500});
    const gfx::RectF far = m_nav.ViewRect();
    EXPECT_NEAR(far.X, float(m_nav.m_nPaneWidth - 8), 0.5f);
    EXPECT_NEAR(far.Y, float(m_nav.m_nPaneHeight - 8), 0.5f);
    m_nav.OnMouseMove(MK_LBUTTON, POINT{from.x - 500, from.y - 500});
    // The comparison is exact because the origin is held at zero and does not go negative.
    EXPECT_EQ(Model().GetViewOrigin().X, 0.0f);
    EXPECT_EQ(Model().GetViewOrigin().Y, 0.0f);
    m_nav.OnLButtonUp(0, from);
    KeepWindow(m_nav, "navigator_view");
}

// The view drag pans the schematic window as its own hand tool does, with the picture of the
// whole module, and without taking the mouse from the navigator. A release ends the pan, and so
// does a capture taken away mid-drag: the picture must not stay on in the window.
TEST_F(NavigatorTest, ViewDragPansTheWindowUntilItEnds) {
    AddSwatch(2, 2);
    Model().SetNavigator(&m_nav);
    for (const bool byRelease : {true, false}) {
        SCOPED_TRACE(byRelease ? "released" : "capture taken");
        // The pass before leaves the view moved, so each pass starts again from zero.
        Model().SetViewOrigin(gfx::PointF(0, 0));
        const gfx::RectF start = m_nav.ViewRect();
        const POINT from{int(start.X + 3), int(start.Y + 3)};
        m_nav.OnLButtonDown(MK_LBUTTON, from);
        ASSERT_TRUE(m_nav.m_bViewDrag);
        EXPECT_TRUE(m_wnd->m_bPanning);
        EXPECT_TRUE(m_wnd->m_bPanSnapshot) << "at zoom 8 the pan moves a picture";
        EXPECT_EQ(CWnd::GetCapture(), &m_nav) << "the navigator keeps the mouse";
        m_nav.OnMouseMove(MK_LBUTTON, POINT{from.x + 7, from.y + 5});
        EXPECT_GT(Model().GetViewOrigin().X, 0.0f);
        EXPECT_TRUE(m_wnd->m_bPanning);
        if (byRelease) {
            m_nav.OnLButtonUp(0, POINT{from.x + 7, from.y + 5});
        } else {
            // Taking the capture for the window takes it from the navigator in mid-drag. It is
            // released at once so that no window holds the mouse afterwards.
            m_wnd->SetCapture();
            m_wnd->ReleaseCapture();
        }
        EXPECT_FALSE(m_nav.m_bViewDrag);
        EXPECT_FALSE(m_wnd->m_bPanning);
        EXPECT_FALSE(m_wnd->m_bPanSnapshot);
        EXPECT_EQ(m_wnd->m_pPanSnapshot, nullptr);
        EXPECT_GT(Model().GetViewOrigin().X, 0.0f) << "the view stays where the drag took it";
    }
}

// A selection drag in the window turns the strip's redraws off; the one skipped meanwhile is
// made when the drag ends, and with none owed nothing is drawn.
TEST_F(NavigatorTest, RedrawsWaitForTheEndOfASelectionDrag) {
    const CInstRef dragged(AddSwatch(2, 2));
    Model().SetNavigator(&m_nav);
    // A first drawing, so that the pixels read below are those of the current schematic.
    m_nav.Redraw(false);
    // Copies the strip's back buffer, which shows whether a redraw happened without looking at the
    // screen.
    auto pixels = [&] {
        std::vector<gfx::ARGB> p;
        const gfx::Bitmap* b = m_nav.GetBackBuffer();
        for (int y = 0; y < b->GetHeight(); ++y)
            for (int x = 0; x < b->GetWidth(); ++x)
                p.push_back(b->GetPixel(x, y).GetValue());
        return p;
    };
    Model().Select(dragged, true);
    // The drag is staged by hand: the items to be dragged are filled in before BeginSelectionDrag
    // is called.
    m_wnd->m_dragItems = Model().GetSelection();
    m_wnd->BeginSelectionDrag(POINT{20, 20});
    EXPECT_FALSE(m_nav.m_bUpdates);
    const auto before = pixels();
    AddSwatch(20, 12);
    // Both ways to ask for a drawing are tried, through the model and on the strip itself, and
    // both must wait.
    Model().RefreshNavigator(true);
    m_nav.RedrawCurrent(true);
    EXPECT_EQ(pixels(), before) << "nothing drawn while updates are off";
    m_wnd->EndSelectionDrag();
    EXPECT_TRUE(m_nav.m_bUpdates);
    const auto after = pixels();
    EXPECT_NE(after, before) << "the owed redraw shows the new component";

    // Off and on again with nothing skipped: no redraw.
    Model().SuspendNavigatorUpdates();
    EXPECT_FALSE(m_nav.m_bUpdates);
    AddSwatch(30, 20);
    Model().ResumeNavigatorUpdates();
    EXPECT_TRUE(m_nav.m_bUpdates);
    // The component just added is missing from the picture, which proves that no redraw was made.
    EXPECT_EQ(pixels(), after);
}

TEST_F(NavigatorTest, EmptySchematicTextsByPaneWidth) {
    // Only the height changes while the strip stays 300 wide, so the text follows the pane size
    // that results from it. The rows sit on both sides of a limit: 91 still gives the short text
    // and 92 the long one.
    struct Case {
        int height;
        const char* text;
    } const cases[] = {{11, ""}, {40, ""}, {46, "<empty>"}, {91, "<empty>"}, {92, "<empty schematic>"}};
    m_nav.SetHistory({CInstRef(Root())}, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        m_nav.OnSize(0, 300, c.height);
        EXPECT_EQ(m_nav.EmptyText(), CString(c.text));
    }
    AddSwatch(2, 2);
    EXPECT_EQ(m_nav.EmptyText(), CString()) << "a module with components";
}

TEST_F(NavigatorTest, SlidesKeepTheCurrentPaneInView) {
    controls::SetControlPace(1);
    std::vector<CInstRef> chain{CInstRef(Root())};
    CInstCustom* parent = Root();
    // Each module lies inside the one before, so the chain has eight entries, more than the five
    // visible panes.
    for (int i = 0; i < 7; ++i) {
        parent = AddModule(parent);
        chain.emplace_back(parent);
    }
    m_nav.SetHistory(chain, 0);
    EXPECT_EQ(m_nav.m_nVisiblePanes, 5);
    for (int i = 1; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m_nav.GoTo(i, true));
        // The current pane is at most the fourth of the five visible ones. At entry 4 the first
        // pane must therefore be 1 or later, and at entry 7 it must be 4 or later.
        EXPECT_LT(m_nav.m_nCurrent - m_nav.m_nFirst, m_nav.m_nVisiblePanes - 1);
    }
    EXPECT_TRUE(m_nav.GoTo(0, true));
    EXPECT_EQ(m_nav.m_nFirst, 0);
}

} // namespace
} // namespace controlstest
