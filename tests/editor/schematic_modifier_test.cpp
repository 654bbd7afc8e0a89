// The editing model: selection set, hit order, rubber-band selection, module navigation, the
// pan snapshot and the selection redraw area.
#include <algorithm>

#include "common/app_options.h"
#include "editor/editor_fixture.h"

namespace {

using namespace editortest;

class ModifierTest : public SchematicWndTest {
protected:
    // Returned by reference, so calls change the window's own model and not a copy.
    CSchematicModifier& M() { return m_wnd->m_modifier; }
};

TEST_F(ModifierTest, SelectionSetKeepsOrderAndOneEntryEach) {
    CSwatch* a = AddSwatch(1, 1);
    CSwatch* b = AddSwatch(12, 1);
    EXPECT_TRUE(M().AreAllSelectedModules()) << "true for an empty selection";
    EXPECT_FALSE(M().IsModuleSelected());
    // Selecting a twice leaves one entry, and deselecting b, which was not selected, changes
    // nothing.
    M().Select(a, true);
    M().Select(a, true);
    M().Select(b, false);
    EXPECT_EQ(M().GetSelection(), std::vector<CInstRef>{CInstRef(a)});
    // b is added behind a, then a is taken out, which leaves b alone.
    M().ToggleSelected(b);
    M().ToggleSelected(a);
    EXPECT_EQ(M().GetSelection(), std::vector<CInstRef>{CInstRef(b)});
    CInstCustom* module = AddModule(Root(), 30, 1);
    M().Select(module, true);
    // The selection now mixes a swatch and a module: one module is enough for the first question,
    // not for the second.
    EXPECT_TRUE(M().IsModuleSelected());
    EXPECT_FALSE(M().AreAllSelectedModules());
    M().SelectAll();
    EXPECT_EQ(M().GetSelection().size(), 3u);
    CPtrArray out;
    EXPECT_EQ(M().GetSelectedInstances(&out), 3);
    // a comes first although b and the module were selected before it, so the list does not follow
    // the order of picking.
    EXPECT_EQ(out.GetAt(0), a);
}

TEST_F(ModifierTest, SelectedComponentsWinTheHitTestThenTheLastDrawn) {
    CSwatch* under = AddSwatch(4, 4);
    CSwatch* over = AddSwatch(5, 4);
    // Pixel 56, 40 at zoom 8 is grid point 7, 5. The boxes span x 3 to 11 and 4 to 12, both y 4 to
    // 8.
    const int x = 7 * 8, y = 5 * 8; // inside both
    CInstRef hit;
    ASSERT_TRUE(M().HitTestInstance(x, y, &hit));
    EXPECT_EQ(hit.m_pInst, over);
    M().Select(under, true);
    ASSERT_TRUE(M().HitTestInstance(x, y, &hit));
    EXPECT_EQ(hit.m_pInst, under);
    // Filled beforehand so that a miss which cleared or overwrote the output would show.
    CInstRef untouched(over);
    EXPECT_FALSE(M().HitTestInstance(300 * 8, 300 * 8, &untouched));
    EXPECT_EQ(untouched.m_pInst, over) << "the output is left alone on a miss";

    // Selecting at a point follows the same hit order, so the component already selected wins
    // again over the one drawn on top.
    EXPECT_TRUE(M().SelectAt(x, y, false));
    EXPECT_EQ(M().GetSelection(), std::vector<CInstRef>{CInstRef(under)});
    EXPECT_FALSE(M().SelectAt(1000, 1000, true));
}

TEST_F(ModifierTest, RubberBandEnclosedTouchingAndKeep) {
    CSwatch* a = AddSwatch(2, 2);  // box (1..9, 2..6) in grid units
    CSwatch* b = AddSwatch(20, 2); // box (19..27, 2..6)
    const float z = 8;
    struct Case {
        RECT band;
        bool enclosed;
        std::vector<CInstRef> expected;
    };
    // The exact pixel edges of a's box at zoom 8: 8, 16, 72, 48.
    const int l = 1 * 8, t = 2 * 8, r = 9 * 8, bt = 6 * 8;
    // The fourth band runs from x 72 to 152, just filling the gap between a and b. Sharing an edge
    // is therefore not touching; the areas must overlap.
    const Case cases[] = {
        {RECT{l, t, r, bt}, true, {a}},      // edges may coincide
        {RECT{l + 8, t, r, bt}, true, {}},   // part of a: not enclosed
        {RECT{l + 8, t, r, bt}, false, {a}}, // but touching
        {RECT{r, t, 19 * 8, bt}, false, {}}, // only touches edges
        {RECT{0, 0, 30 * 8, 10 * 8}, true, {a, b}},
    };
    (void)z;
    for (const Case& c : cases) {
        // Each case starts from an empty selection, or the result of the one before would be mixed
        // in.
        M().DeselectAll(true);
        if (c.enclosed)
            M().SelectInRectEnclosed(c.band, false);
        else
            M().SelectInRectTouching(c.band, false);
        EXPECT_EQ(M().GetSelection(), c.expected)
            << c.band.left << "," << c.band.top << " enclosed " << c.enclosed;
    }
    M().DeselectAll(true);
    M().Select(a, true);
    // The band covers both boxes: a was selected and drops out, b was not and comes in.
    M().SelectInRectTouching(RECT{0, 0, 30 * 8, 10 * 8}, true);
    EXPECT_EQ(M().GetSelection(), std::vector<CInstRef>{CInstRef(b)}) << "keep toggles each one";
}

TEST_F(ModifierTest, NavigationSelectsTheModuleLeftAndKeepsHistory) {
    CInstCustom* outer = AddModule(Root(), 4, 4);
    CInstCustom* inner = AddModule(outer, 4, 4);
    EXPECT_TRUE(M().IsAtRootModule());
    EXPECT_FALSE(M().GoToParentModule()) << "at the root";

    M().ShowModule(inner);
    EXPECT_EQ(M().GetShownModuleRef(), CInstRef(inner));
    // The history holds the whole path from the root, so outer is in it although it was never
    // shown itself.
    EXPECT_EQ(M().GetModuleHistory(), (std::vector<CInstRef>{Root(), outer, inner}));
    EXPECT_TRUE(M().GetSelection().empty());

    ASSERT_TRUE(M().GoToParentModule());
    EXPECT_EQ(M().GetShownModuleRef(), CInstRef(outer));
    // Going up selects the module just left, so the user can see where they came from.
    EXPECT_EQ(M().GetSelection(), std::vector<CInstRef>{CInstRef(inner)});

    M().ShowModule(outer); // already shown: nothing changes, not even the selection
    EXPECT_EQ(M().GetSelection(), std::vector<CInstRef>{CInstRef(inner)});

    EXPECT_TRUE(M().EnterModule(inner));
    EXPECT_EQ(M().GetShownModuleRef(), CInstRef(inner));
    EXPECT_FALSE(M().EnterModule(CInstRef(AddSwatch(1, 1)))) << "a plain component opens nothing";
}

TEST_F(ModifierTest, SelectionRedrawAreaGrowsTheSelectionArea) {
    CSwatch* a = AddSwatch(2, 2);
    EXPECT_TRUE(M().GetSelectionRedrawArea(true).IsEmptyArea());
    M().Select(a, true);
    const gfx::RectF s = M().GetSelectionArea(false);
    // The box starts one grid unit left of the component's x: from 2, 2 it covers 1 to 9 by 2 to
    // 6, which is 8, 16 with size 64 x 32 at zoom 8.
    EXPECT_EQ(s, gfx::RectF(8, 16, 64, 32));
    // The selection, the action bar hanging under it (three codes: 68 x 18, one more pixel) and
    // the connector tags, grown by z/4 round and z/4 more to the right and below.
    const gfx::RectF bar = M().GetActionBarRect(8, 48);
    // The bar starts at the selection's left edge, 8, and at its bottom, 16 + 32 = 48.
    EXPECT_EQ(bar, gfx::RectF(8, 48, 68, 18));
    const gfx::RectF in = M().GetInputLabelsArea(), out = M().GetOutputLabelsArea();
    // The tags must stick out on both sides, or the edges expected below would not depend on them.
    ASSERT_LT(in.X, 8.0f);
    ASSERT_GT(out.GetRight(), 72.0f);
    // 76 is the bar's right edge, 8 + 68. It passes the selection's own edge at 72, so the farther
    // of bar and tag decides.
    const float left = in.X, right = std::max(out.GetRight(), 76.0f);
    const gfx::RectF r = M().GetSelectionRedrawArea(true);
    EXPECT_FLOAT_EQ(r.X, left - 2);
    EXPECT_FLOAT_EQ(r.Y, std::min(in.Y, 16.0f) - 2);
    EXPECT_FLOAT_EQ(r.GetRight(), right + 2 + 4);
    // The bar's bottom at 66, one pixel more, then z/4 = 2 twice, gives 71.
    EXPECT_FLOAT_EQ(r.GetBottom(), 48 + 18 + 1 + 2 + 2);
}

TEST_F(ModifierTest, PanSnapshotShowsTheWorldThenGrey) {
    Root()->SetZoom(1);
    AddSwatch(10, 10);
    m_wnd->MakePanSnapshot(true);
    ASSERT_NE(m_wnd->m_pPanSnapshot, nullptr);
    // Columns 0 to 256 belong to the snapshot, so the pixel at 101 below lies inside it and the
    // one at 300 outside.
    EXPECT_EQ(m_wnd->m_pPanSnapshot->GetWidth(), 257);
    // Making the snapshot and showing it are separate steps; the picture has to exist before this
    // flag is set.
    m_wnd->m_bPanSnapshot = 1;
    m_wnd->RedrawNow();
    // At zoom 1 every pixel of the world lies on a grid line.
    EXPECT_TRUE(Same(Pixel(*m_wnd, 101, 6), gfx::Color(255, 205, 205, 205)));
    EXPECT_TRUE(Same(Pixel(*m_wnd, 300, 5), gfx::Color(255, 216, 216, 216))) << "beyond the snapshot";
    m_wnd->ResetState(); // frees the snapshot
    EXPECT_EQ(m_wnd->m_pPanSnapshot, nullptr);
    EXPECT_EQ(m_wnd->m_bPanSnapshot, 0);
}

TEST_F(ModifierTest, ResetZoomKeepsTheOriginWhileThePanelIsShown) {
    M().SetZoom(20);
    M().SetViewOrigin(gfx::PointF(30, 40));
    m_synth->m_bPanelView = 1;
    M().ResetZoom();
    // The zoom is reset in both views; only the origin depends on the panel being shown.
    EXPECT_EQ(M().GetZoom(), GetAppOptions()->m_defaultZoom);
    EXPECT_EQ(M().GetViewOrigin(), gfx::PointF(30, 40));
    m_synth->m_bPanelView = 0;
    // The first reset already brought the zoom back, so it is changed again to give the second one
    // something to do.
    M().SetZoom(20);
    M().ResetZoom();
    EXPECT_EQ(M().GetViewOrigin(), gfx::PointF(0, 0));
    M().SetZoomFromSlider(0.2f, false);
    // A slider value below 1 ends at zoom 1.
    EXPECT_EQ(M().GetZoom(), 1);
}

TEST_F(ModifierTest, NoEngineMeansNothingShownAndNothingHit) {
    m_wnd->SetSynth(nullptr);
    // Without an engine the zoom reads 0, not the default, so code that divides by it needs its
    // own check.
    EXPECT_EQ(M().GetZoom(), 0);
    CInstRef hit;
    EXPECT_FALSE(M().HitTestInstance(10, 10, &hit));
    EXPECT_TRUE(M().GetInstancesInRect(gfx::RectF(0, 0, 100, 100), false).empty());
    M().SelectAll();
    EXPECT_TRUE(M().GetSelection().empty());
    m_wnd->RedrawNow(); // nothing, no crash
    m_wnd->RedrawComponent(CInstRef(AddSwatch(1, 1)));
    // Detaching works both ways: the engine must drop its pointer to the window too, or it would
    // go on calling a view that no longer belongs to it.
    EXPECT_EQ(m_synth->m_pView, nullptr) << "the window left the engine";
}

} // namespace
