// Front-panel editing in the schematic window, offscreen with synthetic mouse and keys: each
// gesture records one action (none when nothing changed), the live change is taken back before
// it, nudge steps, the stacking menu, the recovery of stray items, the double-click jump, and the
// panel model kept current across structure changes.
#include <memory>
#include <string>
#include <vector>

#include "common/app_options.h"
#include "editor/panel_fixture.h"
#include "editor/undo/panel_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_menu.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/popup_menu.h"
#include "support/test_env.h"

namespace paneledit {
namespace {

constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr UINT kVkLeft = 0x25;
constexpr UINT kVkUp = 0x26;
constexpr UINT kVkRight = 0x27;
constexpr UINT kVkDown = 0x28;

// Answers a menu with a given command and keeps the menu's item flags by command id.
class CMenuAnswer : public ui::PopupMenuBackend {
public:
    UINT Track(const CPopupMenu& menu, POINT screen, UINT flags) override {
        ++m_tracked;
        m_at = screen;
        m_flags = flags;
        m_items.clear();
        for (const CPopupMenu::Item& item : menu.GetItems())
            m_items.push_back(item);
        return m_answer;
    }
    int GetMenuItemHeight() override { return 18; }
    bool IsGrayed(UINT id) const {
        for (const CPopupMenu::Item& item : m_items)
            if (item.id == id)
                return (item.flags & MF_GRAYED) != 0;
        ADD_FAILURE() << "no item " << id;
        return false;
    }

    UINT m_answer = 0;
    int m_tracked = 0;
    POINT m_at{};
    UINT m_flags = 0;
    std::vector<CPopupMenu::Item> m_items;
};

class PanelWindowTest : public PanelEditTest {
protected:
    void SetUp() override {
        PanelEditTest::SetUp();
        ui::ClearKeyState();
        m_defaultZoom = GetAppOptions()->m_defaultZoom;
        m_enclose = GetAppOptions()->m_dragSelectEnclose;
        m_pixels = GetAppOptions()->m_showMeasurementsInPixels;
        m_module->m_bEditPanel = 1;
        W().m_modifier.Select(CInstRef(m_module), true);
        W().RedrawNow();
        ui::SetPopupMenuBackend(&m_menu);
    }
    void TearDown() override {
        ui::SetPopupMenuBackend(nullptr);
        ui::ClearKeyState();
        GetAppOptions()->m_defaultZoom = m_defaultZoom;
        GetAppOptions()->m_dragSelectEnclose = m_enclose;
        GetAppOptions()->m_showMeasurementsInPixels = m_pixels;
        W().ResetState();
        PanelEditTest::TearDown();
    }
    CSchematicWnd& W() { return *m_wnd; }
    CGuiSelection& Sel() { return W().m_guiSelection; }
    size_t Recorded() const { return m_wnd->m_undoStack.GetUndoList().size(); }
    template <class T> T* Last() {
        const auto& list = W().m_undoStack.GetUndoList();
        return list.empty() ? nullptr : dynamic_cast<T*>(list.back());
    }

    // Content points are client points here (view origin 0).
    void Press(POINT p, UINT flags = 0) {
        // The window drops a move to the pixel it saw last: start from elsewhere.
        W().OnMouseMove(0, POINT{1, 1});
        W().OnLButtonDown(flags | MK_LBUTTON, p);
    }
    void Move(POINT p, UINT flags = 0) { W().OnMouseMove(flags | MK_LBUTTON, p); }
    void Release(POINT p, UINT flags = 0) { W().OnLButtonUp(flags, p); }
    void Click(POINT p, UINT flags = 0) {
        Press(p, flags);
        Release(p, flags);
    }
    static POINT Offset(POINT p, int dx, int dy) { return POINT{p.x + dx, p.y + dy}; }
    static gfx::PointF Pos(const CInstGuiObject* o) { return gfx::PointF(o->m_posX, o->m_posY); }
    std::string Names(const std::vector<GuiItem>& items) const {
        const std::pair<const CInst*, char> names[] = {{m_a, 'A'}, {m_b, 'B'}, {m_c, 'C'}, {m_g, 'G'},
                                                       {m_d, 'D'}, {m_e, 'E'}, {m_f, 'F'}};
        std::string s;
        for (const GuiItem& item : items)
            for (const auto& [object, name] : names)
                if (object == item.m_pObject)
                    s += name;
        return s;
    }
    std::string Selected() { return Names(Sel().GetSelection()); }
    // Panel pixel (px, py) as a content point, wherever the box puts the panel now.
    POINT PanelAt(float px, float py) const {
        const CGuiSelection panel{CInstRef(m_module)};
        int x = int(px), y = int(py);
        panel.PanelToContent(x, y, kZoom);
        return POINT{x, y};
    }
    // The middle of panel grid square (gx, gy).
    POINT PanelGrid(float gx, float gy) const {
        return PanelAt(gx * kZoom + kZoom / 2, gy * kZoom + kZoom / 2);
    }
    gfx::RectF PanelArea() const {
        return gfx::RectF(m_module->GetPanelAreaLeft(), m_module->GetPanelAreaTop(),
                          m_module->GetPanelAreaWidth(), m_module->GetPanelAreaHeight());
    }
    // The middle of the resize grip of the single selected item, as a content point.
    POINT GripPoint() {
        const gfx::RectF grip = Sel().GetResizeGripRect(kZoom);
        return PanelAt(grip.X + grip.Width / 2, grip.Y + grip.Height / 2);
    }

    CMenuAnswer m_menu;
    float m_defaultZoom = 8.0f;
    bool m_enclose = true;
    bool m_pixels = true;
};

TEST_F(PanelWindowTest, PressOnTheEditedPanelStartsAPanelGesture) {
    // G lies alone at (14, 2, 4, 3).
    Press(PanelGrid(15, 3));
    EXPECT_TRUE(W().m_bPanelDrag);
    EXPECT_TRUE(W().m_bPanelMoving);
    EXPECT_EQ(Sel().GetModule(), CInstRef(m_module));
    EXPECT_EQ(Selected(), "G");
    Release(PanelGrid(15, 3));
    EXPECT_FALSE(W().m_bPanelDrag);
    EXPECT_EQ(Recorded(), 0u);

    // Its panel not edited, or the module not selected: the press is no panel gesture.
    m_module->m_bEditPanel = 0;
    Press(PanelGrid(15, 3));
    EXPECT_FALSE(W().m_bPanelDrag) << "panel not edited";
    Release(PanelGrid(15, 3));
    m_module->m_bEditPanel = 1;
    W().m_modifier.DeselectAll(false);
    Press(PanelGrid(15, 3));
    EXPECT_FALSE(W().m_bPanelDrag) << "not selected";
    Release(PanelGrid(15, 3));
}

TEST_F(PanelWindowTest, EachGestureRecordsOneActionOrNone) {
    const POINT g = PanelGrid(15, 3);
    const POINT right = PanelAt(24 * kZoom, 8 * kZoom), left = PanelAt(0, 8 * kZoom);
    struct Case {
        const char* name;
        POINT press;
        std::vector<POINT> moves;
        POINT release;
        UINT flags;
        int actions;
        gfx::PointF gAfter;   // G's position (grid units) after the gesture
        gfx::RectF areaAfter; // the panel area (grid units) after the gesture
    };
    const gfx::PointF g0(14, 2);
    const gfx::RectF area0(1, 1, 24, 16);
    const Case cases[] = {
        {"click without a move", g, {}, g, 0, 0, g0, area0},
        {"move two squares right, one down",
         g,
         {Offset(g, 5, 3), Offset(g, 16, 8)},
         Offset(g, 16, 8),
         0,
         1,
         gfx::PointF(16, 3),
         area0},
        {"moved and back at the press point", g, {Offset(g, 16, 8), g}, g, 0, 0, g0, area0},
        {"a move below half a square snaps to none", g, {Offset(g, 3, 2)}, Offset(g, 3, 2), 0, 0, g0, area0},
        {"Ctrl moves by pixels",
         g,
         {Offset(g, 3, 2)},
         Offset(g, 3, 2),
         MK_CONTROL,
         1,
         gfx::PointF(14.375f, 2.25f),
         area0},
        {"right edge two squares out",
         right,
         {Offset(right, 16, 0)},
         Offset(right, 16, 0),
         0,
         1,
         g0,
         gfx::RectF(1, 1, 26, 16)},
        {"left edge two squares in",
         left,
         {Offset(left, 16, 0)},
         Offset(left, 16, 0),
         0,
         1,
         g0,
         gfx::RectF(3, 1, 22, 16)},
        {"left edge past the right edge keeps one square",
         left,
         {Offset(left, 400, 0)},
         Offset(left, 400, 0),
         0,
         1,
         g0,
         gfx::RectF(24, 1, 1, 16)},
        {"bottom edge past the top edge keeps one square",
         PanelAt(8 * kZoom, 16 * kZoom),
         {Offset(PanelAt(8 * kZoom, 16 * kZoom), 0, -300)},
         Offset(PanelAt(8 * kZoom, 16 * kZoom), 0, -300),
         0,
         1,
         g0,
         gfx::RectF(1, 1, 24, 1)},
        {"edge dragged and back", right, {Offset(right, 16, 0), right}, right, 0, 0, g0, area0},
        {"rubber band selects only",
         PanelAt(20 * kZoom, 12 * kZoom),
         {PanelAt(10 * kZoom, 1 * kZoom)},
         PanelAt(10 * kZoom, 1 * kZoom),
         0,
         0,
         g0,
         area0},
    };
    for (const Case& c : cases) {
        const size_t before = Recorded();
        Press(c.press, c.flags);
        for (POINT p : c.moves)
            Move(p, c.flags);
        Release(c.release, c.flags);
        EXPECT_EQ(int(Recorded() - before), c.actions) << c.name;
        EXPECT_EQ(Pos(m_g), c.gAfter) << c.name;
        EXPECT_EQ(PanelArea(), c.areaAfter) << c.name;
        EXPECT_FALSE(W().m_bPanelDrag || W().m_bPanelMoving || W().m_bPanelEdgeDrag || W().m_bPanelRubberBand)
            << c.name;
        // One undo puts everything back.
        if (c.actions > 0) {
            W().Undo();
            EXPECT_EQ(Pos(m_g), g0) << c.name;
            EXPECT_EQ(PanelArea(), area0) << c.name;
        }
    }
}

TEST_F(PanelWindowTest, MoveRecordsTheReleaseOffsetOnce) {
    const POINT g = PanelGrid(15, 3);
    Press(g);
    Move(Offset(g, 8, 0));
    // Released two squares further than the last move: the live offset of that move is taken
    // back, the release's offset recorded.
    Release(Offset(g, 24, 16));
    auto* move = Last<ActOffsetGuiSelection>();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->m_dx, 24.0f);
    EXPECT_EQ(move->m_dy, 16.0f);
    EXPECT_EQ(Pos(m_g), gfx::PointF(17, 4));
    W().Undo();
    EXPECT_EQ(Pos(m_g), gfx::PointF(14, 2));
    W().Redo();
    EXPECT_EQ(Pos(m_g), gfx::PointF(17, 4));

    // Ctrl let go in the middle of the drag: the pixel offset shown is taken back, not a
    // snapped one.
    W().Undo();
    Press(g, MK_CONTROL);
    Move(Offset(g, 3, 1), MK_CONTROL);
    Move(Offset(g, 9, 1));
    EXPECT_EQ(Pos(m_g), gfx::PointF(15, 2));
    Release(Offset(g, 9, 1));
    EXPECT_EQ(Pos(m_g), gfx::PointF(15, 2));
    W().Undo();
    EXPECT_EQ(Pos(m_g), gfx::PointF(14, 2));
}

TEST_F(PanelWindowTest, ResizeByTheGripRecordsOneAction) {
    // The object's own size agrees with its area input (the fixture's source).
    m_g->ResizeArea(4, 3);
    Click(PanelGrid(15, 3));
    ASSERT_EQ(Selected(), "G");
    const POINT grip = GripPoint();
    // From G's top-left (panel 112, 16) to two squares wider and one taller.
    const POINT to = PanelAt(112 + 6 * 8, 16 + 4 * 8);
    struct Case {
        const char* name;
        std::vector<POINT> moves;
        POINT release;
        int actions;
        gfx::PointF size; // G's size after, grid units
    };
    const Case cases[] = {
        {"grip released where taken", {}, grip, 0, gfx::PointF(4, 3)},
        {"two squares wider, one taller", {Offset(to, 3, 2)}, to, 1, gfx::PointF(6, 4)},
        // Below one square the last allowed size stays, and is what is recorded.
        {"too small keeps the last size",
         {PanelAt(112 + 2 * 8, 16 + 2 * 8)},
         PanelAt(104, 0),
         1,
         gfx::PointF(2, 2)},
    };
    for (const Case& c : cases) {
        const size_t before = Recorded();
        ASSERT_EQ(Selected(), "G") << c.name;
        Press(GripPoint());
        EXPECT_TRUE(W().m_bPanelResizeObject) << c.name;
        for (POINT p : c.moves)
            Move(p);
        Release(c.release);
        EXPECT_EQ(int(Recorded() - before), c.actions) << c.name;
        EXPECT_EQ(gfx::PointF(m_g->AreaWidth(), m_g->AreaHeight()), c.size) << c.name;
        if (c.actions) {
            auto* resize = Last<ActResizeGuiObject>();
            ASSERT_NE(resize, nullptr) << c.name;
            EXPECT_EQ(gfx::PointF(resize->m_newWidth, resize->m_newHeight), c.size) << c.name;
            W().Undo();
            EXPECT_EQ(gfx::PointF(m_g->AreaWidth(), m_g->AreaHeight()), gfx::PointF(4, 3)) << c.name;
        }
    }
}

TEST_F(PanelWindowTest, RubberBandWithShiftKeepsTheEarlierSelection) {
    Click(PanelGrid(15, 3));
    ASSERT_EQ(Selected(), "G");
    GetAppOptions()->m_dragSelectEnclose = true;
    // A band around A (2, 2, 6, 4) only, from empty panel space.
    const POINT from = PanelAt(1 * kZoom, 9 * kZoom), to = PanelAt(8.5f * kZoom, 1 * kZoom);
    Press(from, MK_SHIFT);
    Move(to, MK_SHIFT);
    EXPECT_EQ(Selected(), "GA");
    Release(to, MK_SHIFT);
    EXPECT_EQ(Selected(), "GA");
    EXPECT_TRUE(W().m_savedPanelSelection.empty());
    // Without Shift the band starts from nothing; touching mode takes B and C too.
    GetAppOptions()->m_dragSelectEnclose = false;
    Press(from);
    Move(to);
    Release(to);
    EXPECT_EQ(Selected(), "ABC");
    EXPECT_EQ(Recorded(), 0u);
}

TEST_F(PanelWindowTest, NudgeSteps) {
    W().m_modifier.SetZoom(16);
    GetAppOptions()->m_defaultZoom = 8;
    struct Case {
        const char* name;
        UINT vk;
        bool ctrl, shift;
        float dx, dy;       // recorded, pixels at zoom 16
        gfx::PointF gAfter; // G's position after, grid units
    };
    // G starts at (14, 2); each case goes on from the one before.
    const Case cases[] = {
        {"right: one square", kVkRight, false, false, 16, 0, gfx::PointF(15, 2)},
        {"Ctrl+down: one panel pixel", kVkDown, true, false, 0, 2, gfx::PointF(15, 2.125f)},
        {"Ctrl+Shift+left: one screen pixel", kVkLeft, true, true, -1, 0, gfx::PointF(14.9375f, 2.125f)},
        // Off the grid, a plain step lands on the grid again.
        {"up snaps both ways to the grid", kVkUp, false, false, 1, -18, gfx::PointF(15, 1)},
        {"right on the grid", kVkRight, false, false, 16, 0, gfx::PointF(16, 1)},
    };
    Sel().Rebuild(CInstRef(m_module));
    Sel().Select(GuiItem(m_g), true);
    for (const Case& c : cases) {
        ui::SetKeyDown(kVkControl, c.ctrl);
        ui::SetKeyDown(kVkShift, c.shift);
        const size_t before = Recorded();
        W().NudgePanelSelection(c.vk);
        W().m_bKeyNudge = 0;
        ASSERT_EQ(Recorded(), before + 1) << c.name;
        auto* move = Last<ActOffsetGuiSelection>();
        ASSERT_NE(move, nullptr) << c.name;
        EXPECT_EQ(move->m_dx, c.dx) << c.name;
        EXPECT_EQ(move->m_dy, c.dy) << c.name;
        EXPECT_EQ(Pos(m_g), c.gAfter) << c.name;
    }
    // Nothing selected: a zero nudge, nothing recorded.
    ui::ClearKeyState();
    Sel().ClearSelection();
    const size_t before = Recorded();
    W().NudgePanelSelection(kVkRight);
    EXPECT_EQ(Recorded(), before);
}

TEST_F(PanelWindowTest, ArrowKeysNudgeTheSelectedPanelItems) {
    // Nothing selected on the panel: the keys go to the schematic's selection (the module).
    W().OnKeyDown(kVkRight, 1, 0);
    W().OnKeyUp(kVkRight, 1, 0);
    EXPECT_EQ(Pos(m_g), gfx::PointF(14, 2));
    ASSERT_FALSE(W().m_undoStack.GetUndoList().empty());
    EXPECT_EQ(Last<ActOffsetGuiSelection>(), nullptr);
    W().Undo();
    // G selected on the panel: one square, one action; the key-up ends the nudge.
    Click(PanelGrid(15, 3));
    ASSERT_EQ(Selected(), "G");
    const size_t before = Recorded();
    W().OnKeyDown(kVkDown, 1, 0);
    EXPECT_TRUE(W().m_bKeyNudge);
    W().OnKeyUp(kVkDown, 1, 0);
    EXPECT_FALSE(W().m_bKeyNudge);
    EXPECT_EQ(Recorded(), before + 1);
    EXPECT_NE(Last<ActOffsetGuiSelection>(), nullptr);
    EXPECT_EQ(Pos(m_g), gfx::PointF(14, 3));
}

TEST_F(PanelWindowTest, StackingMenuEnablingAndCommands) {
    // Knobs (D, E) is first in the Sub output's receiver list, Meter (F) last.
    struct Case {
        const char* name;
        POINT at;
        bool forward, backward; // enabled
    };
    const Case cases[] = {
        {"first receiver", PanelGrid(3, 11), true, false},
        {"last receiver", PanelGrid(13, 11), false, true},
    };
    for (const Case& c : cases) {
        m_menu.m_answer = 0;
        EXPECT_TRUE(W().OnPanelRButtonDown(CInstRef(m_module), MK_RBUTTON, c.at.x, c.at.y)) << c.name;
        EXPECT_EQ(m_menu.m_flags, TPM_RIGHTBUTTON) << c.name;
        EXPECT_TRUE(W().m_bContextMenuOpen) << c.name;
        EXPECT_EQ(!m_menu.IsGrayed(kPanelItemToFrontCmd), c.forward) << c.name;
        EXPECT_EQ(!m_menu.IsGrayed(kPanelItemForwardCmd), c.forward) << c.name;
        EXPECT_EQ(!m_menu.IsGrayed(kPanelItemToBackCmd), c.backward) << c.name;
        EXPECT_EQ(!m_menu.IsGrayed(kPanelItemBackwardCmd), c.backward) << c.name;
        W().m_bContextMenuOpen = 0;
    }
    // No group under the pointer (A is on the panel itself): no menu.
    const int tracked = m_menu.m_tracked;
    EXPECT_FALSE(
        W().OnPanelRButtonDown(CInstRef(m_module), MK_RBUTTON, PanelGrid(3, 3).x, PanelGrid(3, 3).y));
    EXPECT_EQ(m_menu.m_tracked, tracked);

    // Bring to Front chosen on Knobs: one action, Knobs last; undone, first again.
    m_menu.m_answer = kPanelItemToFrontCmd;
    const size_t before = Recorded();
    W().OnPanelRButtonDown(CInstRef(m_module), MK_RBUTTON, PanelGrid(3, 11).x, PanelGrid(3, 11).y);
    EXPECT_EQ(Recorded(), before + 1);
    ASSERT_NE(Last<ActReorderGuiItem>(), nullptr);
    EXPECT_TRUE(KnobsGroup().CanSendBackward());
    EXPECT_FALSE(KnobsGroup().CanBringForward());
    W().Undo();
    EXPECT_FALSE(KnobsGroup().CanSendBackward());
    // A greyed command (Send Backward on the first) does nothing.
    m_menu.m_answer = kPanelItemBackwardCmd;
    W().OnPanelRButtonDown(CInstRef(m_module), MK_RBUTTON, PanelGrid(3, 11).x, PanelGrid(3, 11).y);
    EXPECT_EQ(Recorded(), before + 1 - 1);
    // The commands by message: Send Backward on Meter puts it first.
    m_menu.m_answer = 0;
    W().OnPanelRButtonDown(CInstRef(m_module), MK_RBUTTON, PanelGrid(13, 11).x, PanelGrid(13, 11).y);
    W().WindowProc(WM_COMMAND, kPanelItemBackwardCmd, 0);
    EXPECT_TRUE(MeterGroup().CanBringForward());
    EXPECT_FALSE(MeterGroup().CanSendBackward());
}

TEST_F(PanelWindowTest, RecoverMovesEachStrayItemAsItsOwnStep) {
    CCmdUI ui;
    W().OnUpdateRecoverPanelItems(&ui);
    EXPECT_FALSE(ui.m_enabled) << "every item on the panel";
    // A past the right edge, G above the top; the panel is (1, 1, 24, 16).
    m_a->m_posX = 30;
    m_g->m_posY = -6;
    // One grid unit inside the edge still counts as on the panel.
    m_c->m_posX = 22.5f;
    ui = CCmdUI();
    W().OnUpdateRecoverPanelItems(&ui);
    EXPECT_TRUE(ui.m_enabled);

    const size_t before = Recorded();
    W().RecoverPanelItems();
    EXPECT_EQ(Recorded(), before + 2);
    EXPECT_EQ(Pos(m_a), gfx::PointF(0, 0));
    EXPECT_EQ(Pos(m_g), gfx::PointF(0, 0));
    EXPECT_EQ(Pos(m_c), gfx::PointF(22.5f, 4));
    ui = CCmdUI();
    W().OnUpdateRecoverPanelItems(&ui);
    EXPECT_FALSE(ui.m_enabled);
    // One undo brings back only the last one.
    W().Undo();
    EXPECT_EQ(Pos(m_g), gfx::PointF(14, -6));
    EXPECT_EQ(Pos(m_a), gfx::PointF(0, 0));
    W().Undo();
    EXPECT_EQ(Pos(m_a), gfx::PointF(30, 2));

    // Not offered without a single selected module whose panel is edited.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            m_module->m_bEditPanel = 0;
        else
            W().m_modifier.DeselectAll(false);
        ui = CCmdUI();
        W().OnUpdateRecoverPanelItems(&ui);
        EXPECT_FALSE(ui.m_enabled) << round;
        W().RecoverPanelItems();
        EXPECT_EQ(Recorded(), before) << round;
        m_module->m_bEditPanel = 1;
    }
}

TEST_F(PanelWindowTest, DoubleClickJumpsToTheItemsModule) {
    // D sits in Knobs, inside Panel: Panel is shown and Knobs selected.
    W().OnPanelDoubleClick(CInstRef(m_module), 0, PanelGrid(3, 11).x, PanelGrid(3, 11).y);
    EXPECT_EQ(W().m_modifier.GetShownModuleRef(), CInstRef(m_module));
    ASSERT_EQ(W().m_modifier.GetSelection().size(), 1u);
    EXPECT_EQ(W().m_modifier.GetSelection().front(), CInstRef(m_knobs));

    // A sits in Panel itself: the root is shown with Panel selected.
    W().m_modifier.ShowModule(CInstRef(Root()));
    W().OnPanelDoubleClick(CInstRef(m_module), 0, PanelGrid(3, 3).x, PanelGrid(3, 3).y);
    EXPECT_EQ(W().m_modifier.GetShownModuleRef(), CInstRef(Root()));
    ASSERT_EQ(W().m_modifier.GetSelection().size(), 1u);
    EXPECT_EQ(W().m_modifier.GetSelection().front(), CInstRef(m_module));

    // Empty panel space, or a locked module: no jump.
    struct Case {
        const char* name;
        POINT at;
        bool locked;
    };
    const Case cases[] = {{"empty space", PanelGrid(20, 14), false}, {"locked", PanelGrid(3, 11), true}};
    for (const Case& c : cases) {
        m_module->m_flags = c.locked ? (m_module->m_flags | 0x08) : (m_module->m_flags & ~0x18);
        W().OnPanelDoubleClick(CInstRef(m_module), 0, c.at.x, c.at.y);
        EXPECT_EQ(W().m_modifier.GetShownModuleRef(), CInstRef(Root())) << c.name;
        m_module->m_flags &= ~0x18;
    }
}

TEST_F(PanelWindowTest, PanelModelFollowsStructureChanges) {
    // Each item the window's panel model lists stands in the engine's tree.
    auto allLive = [this] {
        for (const GuiItem& item : Sel().GetItems())
            if (!W().IsUnderRoot(item.GetRef()))
                return false;
        for (const GuiItem& item : Sel().GetSelection())
            if (!W().IsUnderRoot(item.GetRef()))
                return false;
        return true;
    };
    // Knobs (holding D) deleted, put back and deleted again by its action, while D and G are
    // selected on the panel each time.
    auto editWithDAndG = [this] {
        W().m_modifier.Select(CInstRef(m_module), true);
        Click(PanelGrid(15, 3));
        Click(PanelGrid(2.5f, 10.5f), MK_SHIFT);
    };
    editWithDAndG();
    ASSERT_EQ(Selected(), "GD");
    W().m_modifier.m_selection = {CInstRef(m_knobs)};
    W().PerformAction(new ActDeleteSelected(&W().m_modifier));
    EXPECT_TRUE(allLive()) << "done";
    W().Undo();
    EXPECT_TRUE(allLive()) << "undone";
    editWithDAndG();
    ASSERT_EQ(Selected(), "GD");
    W().Redo();
    EXPECT_TRUE(allLive()) << "redone";

    // A component taken away outside the actions: the nudge rebuilds before it moves anything,
    // so only the surviving selected items move.
    W().Undo();
    editWithDAndG();
    Sel().Select(GuiItem(m_a), true);
    ASSERT_EQ(Selected(), "GDA");
    CInstRef(m_knobs).DeleteFromParent();
    m_knobs = nullptr;
    m_d = m_e = nullptr;
    W().NudgePanelSelection(kVkRight);
    W().m_bKeyNudge = 0;
    EXPECT_EQ(Names(Sel().GetItems()), "ABCGF");
    EXPECT_EQ(Selected(), "GA");
    EXPECT_EQ(Pos(m_a), gfx::PointF(3, 2));
    EXPECT_EQ(Pos(m_g), gfx::PointF(15, 2));

    // The edited module itself deleted: the model forgets it, and a nudge does nothing.
    W().m_modifier.m_selection = {CInstRef(m_module)};
    W().PerformAction(new ActDeleteSelected(&W().m_modifier));
    EXPECT_FALSE(Sel().GetModule().IsValid());
    EXPECT_TRUE(Sel().GetItems().empty());
    const size_t before = Recorded();
    W().NudgePanelSelection(kVkRight);
    W().m_bKeyNudge = 0;
    EXPECT_EQ(Recorded(), before);
}

TEST_F(PanelWindowTest, WindowPictureShowsThePanelMarks) {
    // Differing pixels of two pictures inside a panel rectangle (panel pixels).
    auto changed = [this](const gfx::Bitmap& a, const gfx::Bitmap& b, gfx::RectF panelRect) {
        const POINT tl = PanelAt(panelRect.X, panelRect.Y);
        int n = 0;
        for (int y = tl.y; y < tl.y + int(panelRect.Height); ++y)
            for (int x = tl.x; x < tl.x + int(panelRect.Width); ++x)
                n += a.GetPixel(x, y).GetValue() != b.GetPixel(x, y).GetValue() ? 1 : 0;
        return n;
    };
    W().RedrawNow();
    const std::unique_ptr<gfx::Bitmap> none = W().CaptureWindowImage();
    ASSERT_TRUE(none);
    Click(PanelGrid(15, 3));
    ASSERT_EQ(Selected(), "G");
    W().RedrawNow();
    const std::unique_ptr<gfx::Bitmap> selected = W().CaptureWindowImage();
    ASSERT_TRUE(selected);
    selected->Save(testenv::ArtefactDir() + "/panel_edit_window_selected.png");
    // G (14, 2, 4, 3) is marked as selected; A (2, 2, 6, 4) looks the same.
    EXPECT_GT(changed(*none, *selected, gfx::RectF(110, 14, 36, 28)), 0);
    EXPECT_EQ(changed(*none, *selected, gfx::RectF(18, 18, 44, 28)), 0);
}

TEST_F(PanelWindowTest, DeselectingEverythingEndsPanelEditing) {
    Click(PanelGrid(15, 3));
    ASSERT_EQ(Selected(), "G");
    W().m_modifier.DeselectAll(true);
    EXPECT_FALSE(Sel().GetModule().IsValid());
    EXPECT_EQ(Selected(), "");
    // The window reset too.
    Click(PanelAt(0, 0));
    W().m_modifier.Select(CInstRef(m_module), true);
    Click(PanelGrid(15, 3));
    W().ResetState();
    EXPECT_FALSE(Sel().GetModule().IsValid());
}

} // namespace
} // namespace paneledit
