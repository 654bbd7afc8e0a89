// The mouse in front-panel mode: a module's panel in the offscreen window, a test control on it.
// Presses, moves and releases through the window handlers; hover, leaving, the lost focus, a
// component taken out while it holds the mouse, and a control's own repaint.
#include <algorithm>
#include <vector>

#include "common/app_options.h"
#include "components/gui/mouse/drag_components.h"
#include "components/gui/mouse/mouse_components.h"
#include "components/gui/panel_fixture.h"
#include "editor/editor_fixture.h"
#include "model/inst_custom.h"
#include "platform/gfx/path.h"
#include "platform/ui/cursor.h"

namespace {

using namespace editortest;
using paneltest::CSource;
using paneltest::CTestControl;

class FrontPanelMouseTest : public SchematicWndTest {
protected:
    static constexpr int kControl = 320;
    static constexpr int kGuiSym = 16;

    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        Connectors(kControl, {ctView}, {ctView});
        Connectors(kGuiSym, {ctView, ctFloat, ctFloat, ctBoolean, ctBoolean}, {ctView, ctFloat, ctFloat});
        m_synth->m_bPanelView = 1;
        m_module = AddModule(Root(), 10, 4);
        m_gui = new CInstModStart(m_synth.get(), m_module, Symbols()[kGuiSym], 2, 2, true);
        m_module->GetContents()->AddInst(m_gui);
        m_gui->m_panelWidth = 20;
        m_gui->m_panelHeight = 12;
        m_gui->SetArea(1, 1, 16, 10, false);
        m_module->UpdatePanel();
        // Panel point (3, 2): view grid (14, 7), client pixels (112, 56) at zoom 8.
        m_control = new CTestControl(m_synth.get(), m_module, Symbols()[kControl], 3, 2, 4, 2);
        m_module->GetContents()->AddInst(m_control);
        Link(m_module, m_gui, 0, m_control, 0);
    }
    void Connectors(int typeId, std::vector<int> ins, std::vector<int> outs) {
        CSymbol* s = MakeSymbol(typeId, -1, -1);
        for (size_t i = 0; i < ins.size(); ++i)
            s->AddInput(ins[i], 0, float(1 + 2 * i), "");
        for (size_t i = 0; i < outs.size(); ++i)
            s->AddOutput(outs[i], 6, float(1 + 2 * i), "");
    }
    // Panel point (px, py) in client pixels.
    static POINT At(float px, float py) { return POINT{LONG((11 + px) * 8), LONG((5 + py) * 8)}; }

    CInstCustom* m_module = nullptr;
    CInstModStart* m_gui = nullptr;
    CTestControl* m_control = nullptr;
};

TEST_F(FrontPanelMouseTest, PressMoveReleaseReachTheControlInItsOwnUnits) {
    m_wnd->OnLButtonDown(0, At(4, 2.5f));
    ASSERT_EQ(m_control->Kinds(), std::vector<int>{kMouseLeftDown});
    EXPECT_FLOAT_EQ(m_control->m_seen[0].x, 1.0f);
    EXPECT_FLOAT_EQ(m_control->m_seen[0].y, 0.5f);
    EXPECT_TRUE(m_wnd->m_bComponentCapture);
    EXPECT_EQ(m_wnd->m_captureRef.GetInst(), m_module);

    m_wnd->OnMouseMove(0, At(9, 2.5f));
    m_wnd->OnMouseMove(0, POINT{300, 230}); // off the panel
    m_wnd->OnMouseMove(0, POINT{300, 230}); // same pixel: dropped
    m_wnd->OnLButtonUp(0, POINT{300, 230});
    EXPECT_EQ(m_control->Kinds(), (std::vector<int>{0, 4, 4, 2, 1}));
    EXPECT_FLOAT_EQ(m_control->m_seen[1].x, 6.0f);
    EXPECT_FLOAT_EQ(m_control->m_seen[2].x, 300 / 8.0f - 14);
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
    EXPECT_FALSE(m_control->GetInput(0)->GetLink(0)->IsCaptured());
}

TEST_F(FrontPanelMouseTest, PressBesideTheControlTakesNothing) {
    m_wnd->OnLButtonDown(0, At(10, 8));
    m_wnd->OnLButtonUp(0, At(10, 8));
    EXPECT_TRUE(m_control->m_seen.empty());
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
}

TEST_F(FrontPanelMouseTest, HoverOnEveryMoveUnlessHeldAndPlainMovesNeedTheMouseInput) {
    m_wnd->OnMouseMove(0, At(4, 2.5f));
    m_wnd->OnMouseMove(0, At(5, 2.5f));
    EXPECT_TRUE(m_control->m_seen.empty()) << "\"mouse\" input off: plain moves dropped";
    EXPECT_EQ(m_wnd->m_hoverRef.GetInst(), m_module);

    m_gui->m_mouseMovesDefault = 1;
    m_wnd->OnMouseMove(0, At(4, 2));
    m_wnd->OnMouseMove(0, At(4.5f, 2));
    EXPECT_EQ(m_control->Kinds(), (std::vector<int>{3, 3}));

    m_control->m_seen.clear();
    m_wnd->OnLButtonDown(0, At(4, 2));
    m_wnd->OnMouseMove(0, At(5, 2));
    m_wnd->OnMouseMove(0, At(6, 2));
    EXPECT_EQ(m_control->Kinds(), (std::vector<int>{0, 4, 4})) << "no hover for the held module";
    m_wnd->OnLButtonUp(0, At(6, 2));
}

TEST_F(FrontPanelMouseTest, LeavingTheWindowEndsTheHover) {
    m_gui->m_mouseMovesDefault = 1;
    m_wnd->OnMouseMove(0, At(4, 2));
    m_control->m_seen.clear();
    m_wnd->OnMouseLeave();
    ASSERT_EQ(m_control->Kinds(), (std::vector<int>{3, 3}));
    EXPECT_FLOAT_EQ(m_control->m_seen[0].x, 1.0f);
    EXPECT_LT(m_control->m_seen[1].x, -100.0f) << "the far-away point";
    EXPECT_FALSE(m_wnd->m_bHover);
    EXPECT_FALSE(m_wnd->m_hoverRef.IsValid());
}

TEST_F(FrontPanelMouseTest, LosingTheFocusReleasesTheControl) {
    m_wnd->OnLButtonDown(0, At(4, 2.5f));
    ASSERT_TRUE(m_control->GetInput(0)->GetLink(0)->IsCaptured());
    m_wnd->OnKillFocus();
    EXPECT_EQ(m_control->Kinds(), (std::vector<int>{0, 2, 1}));
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
    EXPECT_FALSE(m_control->GetInput(0)->GetLink(0)->IsCaptured());
    // A later move reaches nobody as a held drag.
    m_wnd->OnMouseMove(0, At(6, 2.5f));
    EXPECT_EQ(m_control->m_seen.size(), 3u);
}

// The capture taken by another window ends the drag unless this window keeps the focus.
TEST_F(FrontPanelMouseTest, LostCaptureEndsTheDragWithoutTheFocus) {
    m_wnd->OnLButtonDown(0, At(4, 2.5f));
    CWnd other;
    other.Create(nullptr, RECT{0, 0, 10, 10});
    const bool focused = m_wnd->HasFocus();
    m_wnd->OnCaptureChanged(&other);
    if (focused) {
        EXPECT_EQ(m_control->Kinds(), std::vector<int>{kMouseLeftDown});
        EXPECT_TRUE(m_wnd->m_bComponentCapture);
    } else {
        EXPECT_EQ(m_control->Kinds(), (std::vector<int>{0, 2, 1}));
        EXPECT_FALSE(m_wnd->m_bComponentCapture);
    }
}

// A module taken out while it holds the mouse, and a control that set the engine's holder.
TEST_F(FrontPanelMouseTest, RemovedHolderLeavesNoCaptureBehind) {
    m_wnd->OnLButtonDown(0, At(4, 2.5f));
    m_synth->m_pMouseCapture = m_control;
    m_module->Disconnect();
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
    EXPECT_FALSE(m_wnd->m_captureRef.IsValid());
    Root()->GetContents()->RemoveInst(m_module);
    delete m_module;
    m_wnd->OnMouseMove(0, At(6, 2.5f));
    m_wnd->OnLButtonUp(0, At(6, 2.5f));
}

class FakeCursor : public ui::CursorBackend {
public:
    void SetVisible(bool visible) override { m_visible.push_back(visible); }
    POINT GetPos() override { return m_pos; }
    void SetPos(POINT p) override { m_pos = p; }
    POINT m_pos{1, 1};
    std::vector<bool> m_visible;
};

class CIntOne : public CInst {
public:
    using CInst::CInst;
    int R2L_GetInt(int, int) override { return 1; }
};

// A Mouse Drag behind a Mouse Area, driven through the window: the hold point is the press's
// point on the screen; the release ends the drag, and the window ends one the release missed.
TEST_F(FrontPanelMouseTest, DragThroughTheWindow) {
    FakeCursor cursor;
    ui::SetCursorBackend(&cursor);
    Connectors(65, {ctView, ctArea}, {ctMouse});
    Connectors(55, {ctMouse, ctInt}, {ctFloat, ctFloat, ctBoolean, ctTrigger});
    Connectors(321, {}, {ctArea, ctBoolean, ctFloat});
    Connectors(340, {}, {ctInt});
    auto* area = new CInstDrawMArea(m_synth.get(), m_module, Symbols()[65], 0, 0);
    m_module->GetContents()->AddInst(area);
    Link(m_module, m_gui, 0, area, 0);
    auto* source = new CSource(m_synth.get(), m_module, Symbols()[321], 0, 0);
    m_module->GetContents()->AddInst(source);
    source->m_area = Area{0, 0, 12, 8};
    Link(m_module, source, 0, area, 1);
    auto* drag = new CInstMouseDrag(m_synth.get(), m_module, Symbols()[55], 0, 0);
    m_module->GetContents()->AddInst(drag);
    Link(m_module, area, 0, drag, 0);
    auto* mode = new CIntOne(m_synth.get(), m_module, Symbols()[340], 0, 0);
    m_module->GetContents()->AddInst(mode);
    Link(m_module, mode, 0, drag, 1);

    m_wnd->OnLButtonDown(0, At(1, 1));
    ASSERT_TRUE(drag->m_dragging);
    POINT hold = At(1, 1);
    m_wnd->ClientToScreen(&hold);
    EXPECT_EQ(drag->m_holdPoint.x, hold.x);
    EXPECT_EQ(drag->m_holdPoint.y, hold.y);
    EXPECT_EQ(ui::CursorCounter(), -1);
    m_wnd->OnMouseMove(0, At(5, 3));
    EXPECT_FLOAT_EQ(drag->m_mouseX, 5.0f);
    EXPECT_FLOAT_EQ(drag->m_mouseY, 3.0f);
    m_wnd->OnLButtonUp(0, At(5, 3));
    EXPECT_FALSE(drag->m_dragging);
    EXPECT_EQ(ui::CursorCounter(), 0);
    EXPECT_EQ(cursor.m_pos.x, hold.x) << "back at the press point";
    EXPECT_TRUE(m_synth->m_mouseDragComponents.empty());
    const std::vector<int> kinds = m_control->Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), int(kMouseLeftDown)), 0) << "the area stopped the press";

    // The release misses the drag (its path is no longer marked): the window ends it.
    m_wnd->OnLButtonDown(0, At(2, 2));
    ASSERT_TRUE(drag->m_dragging);
    drag->GetInput(0)->GetLink(0)->SetCaptured(false);
    cursor.m_pos = POINT{3, 3};
    m_wnd->OnLButtonUp(0, At(2, 2));
    EXPECT_FALSE(drag->m_dragging);
    EXPECT_FALSE(drag->R2L_GetBoolean(0, 2));
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    EXPECT_TRUE(m_synth->m_mouseDragComponents.empty());
    EXPECT_EQ(ui::CursorCounter(), 0);
    EXPECT_EQ(cursor.m_visible.back(), true);
    m_wnd->OnLButtonDown(0, At(2, 2));
    EXPECT_TRUE(drag->m_dragging) << "it takes the next press";
    m_wnd->OnLButtonUp(0, At(2, 2));
    ui::SetCursorBackend(nullptr);
}

TEST_F(FrontPanelMouseTest, ControlRedrawRepaintsOnlyItsRectangle) {
    m_control->m_fill = gfx::Color(255, 200, 30, 30);
    m_wnd->RedrawNow();
    const gfx::Bitmap& buffer = *m_wnd->GetBackBuffer().GetBitmap();
    const POINT inside = At(5, 3);
    EXPECT_TRUE(Same(buffer.GetPixel(inside.x, inside.y), m_control->m_fill));
    std::vector<gfx::Color> before;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            before.push_back(buffer.GetPixel(x, y));

    m_control->m_fill = gfx::Color(255, 30, 160, 40);
    gfx::GraphicsPath region;
    region.AddRectangle(gfx::RectF(3, 2, 4, 2));
    m_control->GetInput(0)->R2L_RedrawRegion(m_control->NextTriggerId(), &region);
    ProcessGuiEvents(0); // the request is drawn from the event loop
    SaveArtefact("front_panel_control_redraw.png");
    EXPECT_TRUE(Same(buffer.GetPixel(inside.x, inside.y), m_control->m_fill));
    // Panel (3, 2) is view grid (14, 7); 4 x 2 units and 2 pixels more.
    const int left = 14 * 8, top = 7 * 8, right = left + 4 * 8 + 2, bottom = top + 2 * 8 + 2;
    for (int py = 0; py < 240; ++py)
        for (int px = 0; px < 320; ++px) {
            const bool changed = !Same(buffer.GetPixel(px, py), before[size_t(py * 320 + px)]);
            if (changed && (px < left || px >= right || py < top || py >= bottom))
                ADD_FAILURE() << "pixel outside the panel rectangle changed at " << px << "," << py;
        }
}

} // namespace

namespace {

using namespace editortest;

// Outside front-panel mode: a press on empty space deselects and starts a rubber band that
// selects what it touches; a press on a component selects it, with Shift toggles it.
class EditModeMouseTest : public SchematicWndTest {};

TEST_F(EditModeMouseTest, RubberBandAndClicksSelect) {
    CSwatch* a = AddSwatch(4, 4);
    CSwatch* b = AddSwatch(20, 10);
    m_wnd->OnLButtonDown(0, POINT{4 * 8 + 20, 4 * 8 + 10});
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(a));
    m_wnd->OnLButtonUp(0, POINT{4 * 8 + 20, 4 * 8 + 10});

    m_wnd->OnLButtonDown(MK_SHIFT, POINT{20 * 8 + 20, 10 * 8 + 10});
    m_wnd->OnLButtonUp(MK_SHIFT, POINT{20 * 8 + 20, 10 * 8 + 10});
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(a));
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(b));

    // Empty space at (300, 5): everything deselected, then a band enclosing b alone.
    m_wnd->OnLButtonDown(0, POINT{300, 5});
    EXPECT_TRUE(m_wnd->m_bRubberBand);
    EXPECT_TRUE(m_wnd->m_modifier.GetSelection().empty());
    m_wnd->OnMouseMove(0, POINT{150, 120});
    m_wnd->OnLButtonUp(0, POINT{150, 120});
    EXPECT_FALSE(m_wnd->m_bRubberBand);
    EXPECT_FALSE(m_wnd->m_modifier.IsSelected(a));
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(b));
}

// While the band runs, the modules it holds carry the dragged bit (no sync copies counted, no
// sync mark); a module it let go at a later move and every module at the release lose it.
TEST_F(EditModeMouseTest, RubberBandMarksTheModulesItHoldsUntilTheRelease) {
    CInstCustom* a = AddModule(Root(), 4, 4);
    CInstCustom* b = AddModule(Root(), 20, 10);
    CInstCustom* c = AddModule(Root(), 30, 25);
    a->m_nSyncId = b->m_nSyncId = c->m_nSyncId = 77;
    CSchematicModifier& m = m_wnd->m_modifier;
    GetAppOptions()->m_showModuleStatistics = false;

    m_wnd->OnLButtonDown(0, POINT{300, 5});
    ASSERT_TRUE(m_wnd->m_bRubberBand);
    m_wnd->OnMouseMove(0, POINT{10, 60});
    EXPECT_TRUE(m.IsSelected(a));
    EXPECT_TRUE(a->IsDragged());
    EXPECT_EQ(m.GetSelectionLabelText(a, nullptr), CString()) << "no copies counted under the band";
    m_wnd->OnMouseMove(0, POINT{140, 120});
    EXPECT_FALSE(m.IsSelected(a));
    EXPECT_FALSE(a->IsDragged()) << "let go by the band";
    EXPECT_TRUE(m.IsSelected(b));
    EXPECT_TRUE(b->IsDragged());
    EXPECT_FALSE(c->IsDragged());

    m_wnd->OnLButtonUp(0, POINT{140, 120});
    EXPECT_TRUE(m.IsSelected(b));
    for (CInstCustom* module : {a, b, c})
        EXPECT_FALSE(module->IsDragged());
    EXPECT_EQ(m.GetSelectionLabelText(b, nullptr), CString("x3 "));
}

} // namespace
