// The four front-panel actions through the window's undo: each is one undo step, undo and redo
// are exact whatever the zoom has become since, and targets survive deletions and their undo.
#include <algorithm>
#include <cstdint>

#include "editor/panel_fixture.h"
#include "editor/undo/panel_actions.h"
#include "editor/undo/structure_actions.h"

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
};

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
        {0.25f, 3, 3, 3, 3, 3},   // an old size below one unit is not given back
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
