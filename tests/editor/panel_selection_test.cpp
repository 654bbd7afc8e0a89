// The front-panel editing model on a panel with stacked GUI objects and a wireless sub-panel:
// rebuilding, clicks with Shift and the Alt cycle, edge hits, rubber bands, groups, snapping,
// moves and resizes.
#include <string>
#include <vector>

#include "editor/panel_fixture.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/wnd.h"

namespace paneledit {
namespace {

constexpr int kVkMenu = 0x12;

class PanelSelectionTest : public PanelEditTest {
protected:
    void SetUp() override {
        PanelEditTest::SetUp();
        ui::ClearKeyState();
        m_sel.Rebuild(m_module);
    }
    void TearDown() override {
        ui::ClearKeyState();
        PanelEditTest::TearDown();
    }
    std::string Names(const std::vector<GuiItem>& items) const {
        std::string s;
        for (const GuiItem& item : items)
            s += Name(item.m_pObject);
        return s;
    }
    std::string Name(const CInst* c) const {
        const std::pair<const CInst*, char> names[] = {{m_a, 'A'}, {m_b, 'B'}, {m_c, 'C'}, {m_g, 'G'},
                                                       {m_d, 'D'}, {m_e, 'E'}, {m_f, 'F'}};
        for (const auto& [object, name] : names)
            if (object == c)
                return std::string(1, name);
        return "?";
    }

    CGuiSelection m_sel;
};

TEST_F(PanelSelectionTest, RebuildListsThePanelsObjectsInDrawingOrderAndItsSubPanels) {
    EXPECT_EQ(Names(m_sel.GetItems()), "ABCGDEF");
    ASSERT_EQ(m_sel.GetGroups().size(), 2u);
    EXPECT_TRUE(m_sel.GetGroups()[0] == KnobsGroup());
    EXPECT_TRUE(m_sel.GetGroups()[1] == MeterGroup());
    EXPECT_EQ(m_sel.GetSelectionCount(), 0);
    const gfx::RectF a = Item(m_a).GetRect(kZoom);
    EXPECT_EQ(a, gfx::RectF(16, 16, 48, 32));

    // Conversions: panel pixel (0, 0) is the content point past the box, its panel offset and
    // the area's top-left; the float form keeps fractions.
    int x = kOriginX + 5, y = kOriginY + 7;
    m_sel.ContentToPanel(x, y, kZoom);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    m_sel.PanelToContent(x, y, kZoom);
    EXPECT_EQ(x, kOriginX + 5);
    EXPECT_EQ(y, kOriginY + 7);
    gfx::PointF p(float(kOriginX) + 0.25f, float(kOriginY) - 0.5f);
    m_sel.ContentToPanelF(p, kZoom);
    EXPECT_EQ(p, gfx::PointF(0.25f, -0.5f));
}

TEST_F(PanelSelectionTest, ClicksWithAltCycleThroughStackedItemsAndWrap) {
    // Panel grid square (6, 5) lies in A, B and C; C is on top.
    const POINT stack = AtGrid(6, 5);
    const POINT alone = AtGrid(15, 3);
    const struct {
        POINT at;
        bool alt;
        const char* selected;
    } steps[] = {
        {stack, false, "C"}, // the top item
        {stack, false, "C"}, // already selected: kept, so that a drag moves it
        {stack, true, "B"},  // the one below
        {stack, true, "A"},  // the lowest
        {stack, true, "C"},  // below the lowest: back to the top
        {alone, true, "G"},  // Alt on an unselected item just selects it
        {alone, true, "G"},  // nothing below: nothing changes
    };
    for (const auto& s : steps) {
        ui::SetKeyDown(kVkMenu, s.alt);
        EXPECT_TRUE(m_sel.MouseDownSelect(0, s.at.x, s.at.y, kZoom));
        EXPECT_EQ(Names(m_sel.GetSelection()), s.selected) << "alt " << s.alt;
    }
    GuiItem hit;
    const GuiItem top(m_c);
    ASSERT_TRUE(m_sel.HitTest(stack.x, stack.y, hit, kZoom, &top));
    EXPECT_EQ(Name(hit.m_pObject), "B");
}

TEST_F(PanelSelectionTest, ShiftTogglesAndEmptySpaceLeavesTheSelection) {
    const POINT onG = AtGrid(15, 3), onC = AtGrid(6, 5), onD = AtGrid(2, 10), empty = AtGrid(20, 14);
    const struct {
        POINT at;
        UINT flags;
        bool hit;
        const char* selected;
    } steps[] = {
        {onG, 0, true, "G"},          {onC, MK_SHIFT, true, "GC"}, {onD, MK_SHIFT, true, "GCD"},
        {onC, MK_SHIFT, true, "GD"},  {empty, 0, false, "GD"},     {empty, MK_SHIFT, false, "GD"},
        {onG, MK_SHIFT, true, "D"},   {onD, MK_SHIFT, true, ""},   {onC, 0, true, "C"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(m_sel.MouseDownSelect(s.flags, s.at.x, s.at.y, kZoom), s.hit);
        EXPECT_EQ(Names(m_sel.GetSelection()), s.selected);
    }
}

TEST_F(PanelSelectionTest, SelectionForADoubleClick) {
    m_sel.SetSelection(Items({m_g, m_a}), false);
    EXPECT_TRUE(m_sel.SelectForContext(0, AtGrid(3, 3).x, AtGrid(3, 3).y, kZoom));
    EXPECT_EQ(Names(m_sel.GetSelection()), "GA") << "a selected item keeps the selection";
    EXPECT_TRUE(m_sel.SelectForContext(0, AtGrid(2, 10).x, AtGrid(2, 10).y, kZoom));
    EXPECT_EQ(Names(m_sel.GetSelection()), "D");
    EXPECT_FALSE(m_sel.SelectForContext(0, AtGrid(20, 14).x, AtGrid(20, 14).y, kZoom));
    EXPECT_EQ(Names(m_sel.GetSelection()), "");
}

TEST_F(PanelSelectionTest, PanelEdgeHitsInsideAndOutsideTheBand) {
    // The panel spans panel pixels (0, 0) to (192, 128); the band reaches 3 pixels each way,
    // exclusive; a tie between a side and the top or bottom goes to the top or bottom.
    const struct {
        float x, y;
        int edge;
        bool near;
    } cases[] = {
        {-3, 60, -1, true},   {-2, 60, 0, true},   {2, 60, 0, true},    {3, 60, -1, true},
        {-4, 60, -1, false},  {96, -3, -1, true},  {96, -2, 1, true},   {96, 2, 1, true},
        {189, 60, -1, true},  {190, 60, 2, true},  {194, 60, 2, true},  {195, 60, -1, false},
        {96, 126, 3, true},   {96, 130, 3, true},  {96, 131, -1, false}, {1, 1, 1, true},
        {-1, -1, 1, true},    {-2, 5, 0, true},    {193, 129, 3, true}, {96, 60, -1, true},
    };
    for (const auto& c : cases) {
        const POINT p = At(c.x, c.y);
        EXPECT_EQ(m_sel.PanelEdgeAt(p.x, p.y, kZoom), c.edge) << c.x << "," << c.y;
        EXPECT_EQ(m_sel.IsNearPanel(p.x, p.y, kZoom), c.near) << c.x << "," << c.y;
    }
    CGuiSelection none;
    EXPECT_EQ(none.PanelEdgeAt(kOriginX, kOriginY, kZoom), -1);
}

TEST_F(PanelSelectionTest, RubberBandsEncloseOrTouch) {
    // Content rectangles; B spans panel pixels (32, 24) to (80, 56).
    const auto R = [](float px, float py, float w, float h) {
        return gfx::RectF(float(kOriginX) + px, float(kOriginY) + py, w, h);
    };
    const struct {
        gfx::RectF rect;
        bool touching;
        const char* selected;
    } cases[] = {
        {R(32, 24, 48, 32), false, "BC"}, // edges inclusive: B itself, C inside it
        {R(33, 24, 48, 32), false, "C"},
        {R(0, 0, 192, 128), false, "ABCGDEF"},
        {R(79, 55, 2, 2), true, "B"},     // B's corner pixel, nothing else
        {R(80, 56, 2, 2), true, ""},      // only touching B's far corner
        {R(100, 0, 0, 128), true, ""},    // no width matches nothing
        {R(0, 70, 192, 1e-7f), true, ""}, // nor a height below the limit
        {R(0, 80, 64, 10), true, "DE"},
    };
    for (const auto& c : cases) {
        m_sel.SetSelection(Items({m_g}), false);
        if (c.touching)
            m_sel.RubberBandSelectTouching(c.rect, kZoom, false);
        else
            m_sel.RubberBandSelect(c.rect, kZoom, false);
        EXPECT_EQ(Names(m_sel.GetSelection()), c.selected) << c.rect.X << "," << c.rect.Y;
    }
    // Keeping the selection toggles the matched items.
    m_sel.SetSelection(Items({m_g, m_d}), false);
    m_sel.RubberBandSelectTouching(R(0, 80, 64, 10), kZoom, true);
    EXPECT_EQ(Names(m_sel.GetSelection()), "GE");
}

// A receiver answers for the sub-panel it brings: the areas of the objects below it, live, their
// union, and which components reach the panel through it.
TEST_F(PanelSelectionTest, ReceiversReportTheAreasAndMembersOfTheirSubPanels) {
    std::vector<gfx::RectF> areas;
    m_knobsIn->GetGuiItemAreas(areas);
    EXPECT_EQ(areas, (std::vector<gfx::RectF>{gfx::RectF(2, 10, 3, 3), gfx::RectF(6, 10, 3, 3)}));
    std::vector<gfx::RectF> sources;
    m_knobsIn->GetSourceAreas(sources);
    EXPECT_EQ(sources, areas);
    EXPECT_EQ(m_knobsIn->GetGuiItemBounds(), gfx::RectF(2, 10, 7, 3));
    EXPECT_EQ(m_meterIn->GetSourceBounds(), gfx::RectF(12, 10, 4, 4));

    // The areas follow the objects.
    m_e->MovePosition(4, 2);
    EXPECT_EQ(m_knobsIn->GetSourceBounds(), gfx::RectF(2, 10, 11, 5));

    struct Case {
        CInstWirelessIn* receiver;
        CInst* component;
        bool fed;
    };
    const Case cases[] = {
        {m_knobsIn, m_out, true},  {m_knobsIn, m_d, true},  {m_knobsIn, m_e, true},
        {m_knobsIn, m_f, false},   {m_knobsIn, m_a, false}, {m_knobsIn, m_gui, false},
        {m_knobsIn, nullptr, false}, {m_meterIn, m_f, true}, {m_meterIn, m_d, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.receiver->IsFedBy(c.component), c.fed) << Name(c.component);

    // A receiver with nothing below it has no areas and empty bounds.
    CInstWirelessIn* bare = AddReceiver(AddModule(m_module, 40, 40));
    m_out->Relink();
    ASSERT_TRUE(bare->IsFedBy(m_out));
    areas.clear();
    bare->GetSourceAreas(areas);
    EXPECT_TRUE(areas.empty());
    EXPECT_TRUE(bare->GetSourceBounds().IsEmptyArea());
}

TEST_F(PanelSelectionTest, GroupsAreHitSelectedAndRestacked) {
    EXPECT_TRUE(KnobsGroup().Contains(Item(m_e)));
    EXPECT_FALSE(KnobsGroup().Contains(Item(m_f)));
    EXPECT_TRUE(KnobsGroup().HasSeveralAreas());
    EXPECT_FALSE(MeterGroup().HasSeveralAreas());
    EXPECT_EQ(KnobsGroup().GetBounds(), gfx::RectF(2, 10, 7, 3));
    EXPECT_TRUE(KnobsGroup().IsBefore(MeterGroup()));
    EXPECT_FALSE(MeterGroup().IsBefore(KnobsGroup()));

    // Between D and E lies no area of the group.
    EXPECT_FALSE(m_sel.SelectGroupAt(AtGrid(5, 11).x, AtGrid(5, 11).y, kZoom));
    EXPECT_FALSE(m_sel.CanBringGroupForward());
    EXPECT_FALSE(m_sel.CanSendGroupBackward());

    m_sel.SetSelection(Items({m_g}), false);
    ASSERT_TRUE(m_sel.SelectGroupAt(AtGrid(7, 11).x, AtGrid(7, 11).y, kZoom));
    EXPECT_TRUE(m_sel.GetClickedGroup() == KnobsGroup());
    EXPECT_EQ(Names(m_sel.GetSelection()), "DE");
    EXPECT_TRUE(m_sel.CanBringGroupForward());
    EXPECT_FALSE(m_sel.CanSendGroupBackward());

    CGuiSelection::MoveGroup(KnobsGroup(), KnobsGroup().GetLastPosition());
    EXPECT_EQ(KnobsGroup().GetPosition(), 1);
    EXPECT_EQ(MeterGroup().GetPosition(), 0);
    m_sel.Rebuild(m_module);
    EXPECT_EQ(Names(m_sel.GetItems()), "ABCGFDE") << "the sub-panels draw in the new order";
    EXPECT_FALSE(m_sel.CanBringGroupForward());
    EXPECT_TRUE(m_sel.CanSendGroupBackward());

    // An invalid group answers no and moves nothing.
    const GuiGroup half(m_knobsIn, nullptr);
    EXPECT_FALSE(half.CanBringForward());
    EXPECT_EQ(half.GetPosition(), -1);
    CGuiSelection::MoveGroup(half, 0);
    EXPECT_EQ(KnobsGroup().GetPosition(), 1);
}

TEST_F(PanelSelectionTest, SnapDeltaLandsTheOriginOnTheGrid) {
    const struct {
        float ox, oy, dx, dy, step;
        bool snap, clamp;
        float wantDx, wantDy;
    } cases[] = {
        {13, 16, 5, 0, 8, true, false, 11, 0},     // 8 + 16 - 13: the new x is 24
        {13, 16, -4, 3.9f, 8, true, false, -5, 0}, // -0.5 rounds away from zero
        {13, 16, 5, 0, 8, false, false, 5, 0},     // no snapping
        {13, 4, -20, -9, 8, false, true, -13, -4}, // clamped at zero
        {13, 4, -20, -9, 8, true, true, -13, -4},
        {3, 4, 12, 12, 0, true, false, 12, 12},    // no step: no snapping
    };
    for (const auto& c : cases) {
        m_sel.m_ptDragOrigin = gfx::PointF(c.ox, c.oy);
        float dx = c.dx, dy = c.dy;
        m_sel.SnapDelta(dx, dy, c.step, c.snap, c.clamp);
        EXPECT_FLOAT_EQ(dx, c.wantDx) << c.ox << " + " << c.dx;
        EXPECT_FLOAT_EQ(dy, c.wantDy) << c.oy << " + " << c.dy;
    }
    m_sel.SetSelection(Items({m_b, m_g}), false);
    m_sel.SetDragOrigin(kZoom);
    EXPECT_EQ(m_sel.m_ptDragOrigin, gfx::PointF(32, 16));
}

TEST_F(PanelSelectionTest, MovesAndResizes) {
    m_sel.SetSelection(Items({m_a, m_g}), false);
    m_sel.MoveSelectionBy(12, -4, kZoom);
    EXPECT_EQ(Item(m_a).GetArea(), gfx::RectF(3.5f, 1.5f, 6, 4));
    EXPECT_EQ(Item(m_g).GetArea(), gfx::RectF(15.5f, 1.5f, 4, 3));
    EXPECT_EQ(Item(m_b).GetArea(), gfx::RectF(4, 3, 6, 4));
    const POINT tl = m_sel.SelectionTopLeft(kZoom, 0, 0);
    EXPECT_EQ(tl.x, kOriginX + 28);
    EXPECT_EQ(tl.y, kOriginY + 12);

    // The resize sets the size the object keeps as its own area; below one unit either way
    // nothing changes, nor with two items selected.
    const struct {
        float w, h;
        int selected;
        float wantW, wantH;
    } cases[] = {
        {24, 16, 2, 4, 3}, {7, 16, 1, 4, 3}, {24, 7.9f, 1, 4, 3}, {24, 16, 1, 3, 2}, {8, 8, 1, 1, 1},
    };
    for (const auto& c : cases) {
        m_sel.SetSelection(c.selected == 2 ? Items({m_a, m_g}) : Items({m_g}), false);
        const float beforeW = m_g->AreaWidth(), beforeH = m_g->AreaHeight();
        m_g->ResizeArea(4, 3);
        m_sel.ResizeSingle(c.w, c.h, kZoom);
        EXPECT_FLOAT_EQ(m_g->AreaWidth(), c.wantW) << c.w << "x" << c.h << " from " << beforeW;
        EXPECT_FLOAT_EQ(m_g->AreaHeight(), c.wantH) << c.w << "x" << c.h << " from " << beforeH;
    }
}

TEST_F(PanelSelectionTest, RebuildKeepsTheSurvivingSelectionInOrder) {
    m_sel.Select(Item(m_g), true);
    m_sel.Select(Item(m_c), true);
    m_sel.Select(Item(m_a), true);
    m_sel.Select(Item(m_a), true);
    EXPECT_EQ(Names(m_sel.GetSelection()), "GCA");
    CInstRef(m_c).DeleteFromParent();
    m_c = nullptr;
    m_sel.Rebuild(m_module);
    EXPECT_EQ(Names(m_sel.GetItems()), "ABGDEF");
    EXPECT_EQ(Names(m_sel.GetSelection()), "GA");

    // A null or non-module reference changes nothing; another module starts afresh.
    m_sel.Rebuild(CInstRef());
    m_sel.Rebuild(CInstRef(m_g));
    EXPECT_EQ(Names(m_sel.GetSelection()), "GA");
    EXPECT_TRUE(m_sel.GetModule() == CInstRef(m_module));
    m_sel.Rebuild(CInstRef(m_knobs));
    EXPECT_EQ(Names(m_sel.GetItems()), "");
    EXPECT_EQ(m_sel.GetSelectionCount(), 0);
}

TEST_F(PanelSelectionTest, SingleSelectedComponentOnlyWhileInTheSchematic) {
    EXPECT_FALSE(m_sel.GetSingleSelectedComponent().IsValid());
    m_sel.SetSelection(Items({m_d}), false);
    EXPECT_TRUE(m_sel.GetSingleSelectedComponent() == CInstRef(m_d));
    m_sel.Select(Item(m_e), true);
    EXPECT_FALSE(m_sel.GetSingleSelectedComponent().IsValid());
    m_sel.SetSelection(Items({m_d}), false);
    CInstRef(m_knobs).RemoveFromParent();
    EXPECT_FALSE(m_sel.GetSingleSelectedComponent().IsValid()) << "its module was taken out";
    CInstRef(m_knobs).ReinsertIntoParent();
    EXPECT_TRUE(m_sel.GetSingleSelectedComponent() == CInstRef(m_d));
}

TEST_F(PanelSelectionTest, ItemsWithoutAComponentAreNeverHitNorSized) {
    const GuiItem none;
    EXPECT_EQ(none.GetRect(kZoom), gfx::RectF());
    EXPECT_FALSE(none.HitTest(0, 0, kZoom));
    none.MoveBy(8, 8, kZoom);
    none.Resize(16, 16, kZoom);
    EXPECT_EQ(none.GetModuleName(), CString());
    m_sel.SetSelection({none}, false);
    EXPECT_EQ(m_sel.GetSelectionBounds(kZoom), gfx::RectF());
    EXPECT_EQ(Item(m_f).GetModuleName(), CString("Meter"));
}

} // namespace
} // namespace paneledit
