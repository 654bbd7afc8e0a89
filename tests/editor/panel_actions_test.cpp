// The four front-panel actions through the window's undo: each is one undo step, undo and redo
// are exact whatever the zoom has become since, and targets survive deletions and their undo.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "editor/panel_fixture.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/panel_actions.h"
#include "editor/undo/structure_actions.h"
#include "platform/base/archive.h"

namespace paneledit {
namespace {

class PanelActionsTest : public PanelEditTest {
protected:
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    void Perform(ModifierAction* a) { m_wnd->PerformAction(a); }
    // Undo the one step recorded, then nothing is left to undo.
    void UndoOnlyStep() {
        ASSERT_TRUE(m_wnd->m_undoStack.CanUndo());
        m_wnd->Undo();
        EXPECT_FALSE(m_wnd->m_undoStack.CanUndo());
    }
    gfx::RectF PanelArea() const {
        return gfx::RectF(m_module->GetPanelAreaLeft(), m_module->GetPanelAreaTop(), m_module->GetPanelAreaWidth(),
                          m_module->GetPanelAreaHeight());
    }
    void ExpectAreaInsideBox() const {
        const gfx::RectF a = PanelArea();
        EXPECT_GE(a.X, 1.0f);
        EXPECT_GE(a.Y, 1.0f);
        EXPECT_LE(a.GetRight(), float(m_gui->m_panelWidth - 3));
        EXPECT_LE(a.GetBottom(), float(m_gui->m_panelHeight - 1));
    }
    POINT Client(gfx::PointF content) const {
        const gfx::PointF c = m_wnd->m_modifier.ContentToClient(content);
        return POINT{LONG(c.X), LONG(c.Y)};
    }
};

// A smaller box clamps the panel area; undo of the resize gives back the area and its edge
// flags as they were, and redo the area the resize made.
TEST_F(PanelActionsTest, ModuleResizeUndoGivesBackThePanelArea) {
    const struct {
        BYTE flags;
        int newW, newH;
    } cases[] = {
        {0x00, 10, 12}, // free area, pulled left and cut
        {0x0F, 10, 12}, // every edge follows the box
        {0x03, 12, 8},
        {0x00, 40, 30}, // larger: nothing clamped
    };
    const CInstRef module(m_module);
    for (const auto& c : cases) {
        m_gui->m_flags = c.flags;
        const gfx::RectF before = PanelArea();
        int x, y, w, h;
        module.GetGridRect(x, y, w, h);
        M()->m_selection = {module};
        Perform(new ActResizeSelected(M(), w, h, c.newW, c.newH));
        const gfx::RectF done = PanelArea();
        ExpectAreaInsideBox();
        UndoOnlyStep();
        EXPECT_EQ(PanelArea(), before) << c.newW << "x" << c.newH << " flags " << int(c.flags);
        EXPECT_EQ(m_gui->m_flags & 0x0F, c.flags);
        int x2, y2, w2, h2;
        module.GetGridRect(x2, y2, w2, h2);
        EXPECT_EQ(std::make_pair(w2, h2), std::make_pair(w, h));
        m_wnd->Redo();
        EXPECT_EQ(PanelArea(), done) << c.newW << "x" << c.newH << " flags " << int(c.flags);
        m_wnd->Undo();
        m_wnd->m_undoStack.Clear();
    }
}

// The area a resize left is one the panel-edge drag's undo can give back.
TEST_F(PanelActionsTest, PanelAreaUndoAfterAModuleResize) {
    const CInstRef module(m_module);
    int x, y, w, h;
    module.GetGridRect(x, y, w, h);
    M()->m_selection = {module};
    Perform(new ActResizeSelected(M(), w, h, 10, 12));
    const gfx::RectF resized = PanelArea();
    const float z = M()->GetZoom();
    const std::int32_t before[4] = {std::int32_t(resized.X * z), std::int32_t(resized.Y * z),
                                    std::int32_t(resized.Width * z), std::int32_t(resized.Height * z)};
    const std::int32_t after[4] = {before[0], before[1], before[2], std::int32_t(3 * z)};
    Perform(new ActResizeGuiClientArea(M(), module, before, after));
    m_wnd->Undo();
    EXPECT_EQ(PanelArea(), resized);
}

// A grip drag passes through a small box before it ends on a large one: undo gives back the
// area the panel had before the drag, and redo the one the release showed.
TEST_F(PanelActionsTest, GripResizeOfAModuleUndoesItsPanelArea) {
    const CInstRef module(m_module);
    const float z = M()->GetZoom();
    const gfx::RectF r = module.GetRect(z);
    const gfx::PointF corner(r.GetRight() - 2, r.GetBottom() - 2);
    ASSERT_TRUE(module.HitTestResizeHandle(corner.X, corner.Y, z));
    const POINT grip = Client(corner);
    const gfx::RectF before = PanelArea();
    M()->SetSelection({module});
    m_wnd->OnMouseMove(0, grip);
    m_wnd->OnLButtonDown(0, grip);
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{grip.x - LONG(20 * z), grip.y - LONG(8 * z)});
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{grip.x - LONG(2 * z), grip.y});
    m_wnd->OnLButtonUp(0, POINT{grip.x - LONG(2 * z), grip.y});
    ASSERT_TRUE(m_wnd->m_undoStack.CanUndo());
    const gfx::RectF shown = PanelArea();
    UndoOnlyStep();
    EXPECT_EQ(PanelArea(), before);
    m_wnd->Redo();
    EXPECT_EQ(PanelArea(), shown);
}

TEST_F(PanelActionsTest, OffsetIsOneStepAndUndoesExactlyAfterAZoomChange) {
    Perform(new ActOffsetGuiSelection(M(), Items({m_a, m_d}), 16, -8));
    EXPECT_EQ(Item(m_a).GetArea(), gfx::RectF(4, 1, 6, 4));
    EXPECT_EQ(Item(m_d).GetArea(), gfx::RectF(4, 9, 3, 3));
    M()->SetZoom(16);
    UndoOnlyStep();
    EXPECT_EQ(Item(m_a).GetArea(), gfx::RectF(2, 2, 6, 4));
    EXPECT_EQ(Item(m_d).GetArea(), gfx::RectF(2, 10, 3, 3));
    m_wnd->Redo();
    EXPECT_EQ(Item(m_a).GetArea(), gfx::RectF(4, 1, 6, 4));
}

TEST_F(PanelActionsTest, ResizeSetsAndGivesBackTheObjectsOwnSize) {
    const struct {
        float oldW, newW, newH;
        float doneW, doneH, undoneW;
    } cases[] = {
        {4, 6, 5, 6, 5, 4},       // resized and back
        {4, 0.5f, 5, 4, 3, 4},    // below one unit: nothing either way
        {0.25f, 3, 3, 3, 3, 4},   // undo gives the area back as it was, whatever size the record says
    };
    // No edge follows the box, so the area keeps the size it is given.
    m_g->m_flags = 0;
    for (const auto& c : cases) {
        m_g->ResizeArea(4, 3);
        auto* a = new ActResizeGuiObject(M(), Item(m_g), c.newW, c.newH);
        EXPECT_FLOAT_EQ(a->m_oldWidth, 4);
        EXPECT_FLOAT_EQ(a->m_oldHeight, 3);
        // The object clamps its own area, so a size below one unit is set on the record.
        if (c.oldW < 1)
            a->m_oldWidth = c.oldW;
        Perform(a);
        EXPECT_FLOAT_EQ(m_g->AreaWidth(), c.doneW) << c.oldW << " to " << c.newW;
        EXPECT_FLOAT_EQ(m_g->AreaHeight(), c.doneH) << c.oldW << " to " << c.newW;
        UndoOnlyStep();
        EXPECT_FLOAT_EQ(m_g->AreaWidth(), c.undoneW) << c.oldW << " to " << c.newW;
        m_wnd->m_undoStack.Clear();
    }
}

// A resize clamps the item's area into its box and moves it; undo gives the item's record back
// byte for byte (area, anchors and box), redo the one the resize made.
TEST_F(PanelActionsTest, ResizeUndoGivesBackTheItemsWholeRecord) {
    const auto record = [](CInst* c) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
        ar.Close();
        return file.Data();
    };
    const struct {
        const char* what;
        bool moduleGui;
        float area[4];
        int box[2];
        BYTE anchors;
        float newW, newH;
    } cases[] = {
        {"module panel at the top edge", true, {1, 0, 6, 1}, {10, 2}, 0x0F, 6, 4},
        {"module panel, free area", true, {3, 2, 5, 3}, {12, 8}, 0x00, 9, 2},
        {"object at the top edge", false, {2, 0, 3, 2}, {7, 4}, 0x05, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CInstGuiObject* item = c.moduleGui ? static_cast<CInstGuiObject*>(m_gui) : m_g;
        item->m_panelWidth = c.box[0];
        item->m_panelHeight = c.box[1];
        item->RestoreArea(c.area, c.anchors);
        const std::vector<BYTE> before = record(item);
        Perform(new ActResizeGuiObject(M(), Item(item), c.newW, c.newH));
        const std::vector<BYTE> after = record(item);
        ASSERT_NE(after, before);
        for (int round = 0; round < 2; ++round) {
            UndoOnlyStep();
            EXPECT_EQ(record(item), before) << "undo " << round;
            m_wnd->Redo();
            EXPECT_EQ(record(item), after) << "redo " << round;
        }
        m_wnd->m_undoStack.Clear();
    }
}

// The panel's area between whole units (as a file may bring it) or at a zoom whose pixels round
// it: undo of an edge drag gives the area back exactly.
TEST_F(PanelActionsTest, PanelAreaUndoGivesBackTheAreaExactly) {
    const struct {
        float zoom;
        float area[4];
    } cases[] = {{8, {1.5f, 1, 20.25f, 10}}, {6, {1, 1.25f, 17.5f, 9.75f}}, {8, {1, 1, 24, 16}}};
    const CInstRef module(m_module);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        M()->SetZoom(c.zoom);
        m_gui->RestoreArea(c.area, 0x05);
        const gfx::RectF r = module.GetPanelRect(c.zoom);
        const std::int32_t before[4] = {std::int32_t(r.X), std::int32_t(r.Y), std::int32_t(r.Width),
                                        std::int32_t(r.Height)};
        const std::int32_t after[4] = {before[0], before[1], before[2] / 2, before[3]};
        Perform(new ActResizeGuiClientArea(M(), module, before, after));
        UndoOnlyStep();
        EXPECT_EQ(PanelArea(), gfx::RectF(c.area[0], c.area[1], c.area[2], c.area[3]));
        EXPECT_EQ(m_gui->m_flags & 0x0F, 0x05);
        m_wnd->m_undoStack.Clear();
    }
}

TEST_F(PanelActionsTest, PanelAreaKeepsOneUnitAndItsZoom) {
    const std::int32_t before[4] = {8, 8, 192, 128};
    const struct {
        std::int32_t after[4];
        gfx::RectF done;
    } cases[] = {
        {{16, 8, 160, 64}, gfx::RectF(2, 1, 20, 8)},
        {{8, 8, -16, 64}, gfx::RectF(1, 1, 1, 8)}, // dragged past the opposite edge
        {{8, 8, 192, 0}, gfx::RectF(1, 1, 24, 1)},
    };
    for (const auto& c : cases) {
        M()->SetZoom(8);
        Perform(new ActResizeGuiClientArea(M(), CInstRef(m_module), before, c.after));
        EXPECT_EQ(PanelArea(), c.done) << c.after[2] << "x" << c.after[3];
        M()->SetZoom(4);
        UndoOnlyStep();
        EXPECT_EQ(PanelArea(), gfx::RectF(1, 1, 24, 16));
        EXPECT_EQ(m_gui->m_flags & 0x0F, 0) << "the edge flags the panel had";
        m_wnd->Redo();
        EXPECT_EQ(PanelArea(), c.done);
        m_wnd->Undo();
        m_wnd->m_undoStack.Clear();
    }
}

TEST_F(PanelActionsTest, ReorderMovesTheReceiverAndBack) {
    Perform(new ActReorderGuiItem(M(), KnobsGroup(), std::int16_t(KnobsGroup().GetLastPosition())));
    EXPECT_EQ(KnobsGroup().GetPosition(), 1);
    EXPECT_EQ(MeterGroup().GetPosition(), 0);
    UndoOnlyStep();
    EXPECT_EQ(KnobsGroup().GetPosition(), 0);
    m_wnd->Redo();
    EXPECT_EQ(KnobsGroup().GetPosition(), 1);
    m_wnd->m_undoStack.Clear();

    // Bring to Front on the receiver that is last already: nothing moves either way.
    auto* front = new ActReorderGuiItem(M(), KnobsGroup(), 1);
    EXPECT_EQ(front->m_oldPos, 1);
    Perform(front);
    EXPECT_EQ(KnobsGroup().GetPosition(), 1);
    UndoOnlyStep();
    EXPECT_EQ(KnobsGroup().GetPosition(), 1);

    // An invalid group does nothing and records its old place as -1.
    auto* invalid = new ActReorderGuiItem(M(), GuiGroup(m_meterIn, nullptr), 1);
    EXPECT_EQ(invalid->m_oldPos, -1);
    Perform(invalid);
    EXPECT_EQ(MeterGroup().GetPosition(), 0);
}

TEST_F(PanelActionsTest, WithoutAModelNothingHappens) {
    const std::int32_t area[4] = {8, 8, 80, 80};
    const float width = m_g->AreaWidth();
    ActOffsetGuiSelection offset(nullptr, Items({m_a}), 16, 16);
    ActResizeGuiObject resize(nullptr, Item(m_g), 6, 6);
    ActResizeGuiClientArea panel(nullptr, CInstRef(m_module), area, area);
    ActReorderGuiItem reorder(nullptr, KnobsGroup(), 1);
    for (ModifierAction* a : {static_cast<ModifierAction*>(&offset), static_cast<ModifierAction*>(&resize),
                              static_cast<ModifierAction*>(&panel), static_cast<ModifierAction*>(&reorder)}) {
        a->Do();
        a->Undo();
    }
    EXPECT_EQ(Item(m_a).GetArea(), gfx::RectF(2, 2, 6, 4));
    EXPECT_FLOAT_EQ(m_g->AreaWidth(), width);
    EXPECT_EQ(PanelArea(), gfx::RectF(1, 1, 24, 16));
    EXPECT_EQ(KnobsGroup().GetPosition(), 0);
    EXPECT_TRUE(offset.UsesPanelModule());
    EXPECT_TRUE(resize.UsesPanelModule());
    EXPECT_FALSE(panel.UsesPanelModule());
    EXPECT_TRUE(reorder.UsesPanelModule());
}

// A move recorded before its items were deleted: the deletion's undo gives back the same
// components, and the move's undo then moves them; a rebuilt selection no longer lists them
// while they are out.
TEST_F(PanelActionsTest, TargetsSurviveADeletionAndItsUndo) {
    M()->ShowModule(CInstRef(m_knobs));
    Perform(new ActOffsetGuiSelection(M(), Items({m_d, m_e}), 8, 8));
    M()->m_selection = {CInstRef(m_d)};
    Perform(new ActDeleteSelected(M()));
    CGuiSelection sel{CInstRef(m_module)};
    const auto listed = [&](CInstGuiObject* o) {
        return std::find(sel.GetItems().begin(), sel.GetItems().end(), Item(o)) != sel.GetItems().end();
    };
    EXPECT_FALSE(listed(m_d));
    EXPECT_TRUE(listed(m_e));
    m_wnd->Undo();
    m_wnd->Undo();
    EXPECT_EQ(Item(m_d).GetArea(), gfx::RectF(2, 10, 3, 3));
    EXPECT_EQ(Item(m_e).GetArea(), gfx::RectF(6, 10, 3, 3));
    m_wnd->Redo();
    EXPECT_EQ(Item(m_d).GetArea(), gfx::RectF(3, 11, 3, 3));
    sel.Rebuild(CInstRef(m_module));
    EXPECT_TRUE(listed(m_d));
}

} // namespace
} // namespace paneledit
