// The schematic window's wheel zoom about the pointer, its left double-click, the hand-tool pan
// (with and without the snapshot picture) and the zoom slider's change about the centre,
// offscreen with synthetic events. Pictures during and after a pan are kept for review.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/app_options.h"
#include "components/gui/panel_fixture.h"
#include "editor/editor_fixture.h"
#include "model/inst_custom.h"
#include "model/mouse_event.h"
#include "platform/ui/keyboard.h"

namespace {

using namespace editortest;

constexpr short kNotch = 120;
constexpr int kVkSpace = 0x20;

// A box that takes every click and writes down the kinds of the mouse events it receives.
class CClicker : public CSwatch {
public:
    using CSwatch::CSwatch;
    bool MouseClick(float, float) override { return true; }
    void MouseEvent(MouseEventRecord* record) override { m_kinds.push_back(record->kind); }
    std::vector<int> m_kinds;
};

// The zoom a notch should give, worked out on the scale in decimal logarithms: a position
// q = 100 log10(1 + 0.495 z) moved by 5, back to (200 / 99)(10^(q / 100) - 1), rounded to a whole
// zoom, at least one step from z, inside 1..200.
float ExpectedZoom(float z, short delta) {
    double q = 100.0 * std::log10(1.0 + 0.495 * z);
    q += delta > 0 ? 5.0 : -5.0;
    long r = std::lround(std::floor((200.0 / 99.0) * (std::pow(10.0, q / 100.0) - 1.0) + 0.5));
    if (delta > 0 && r <= long(z))
        r = long(z) + 1;
    if (delta < 0 && r >= long(z))
        r = long(z) - 1;
    return float(std::min(200L, std::max(1L, r)));
}

// The left, top, right and bottom edges (inclusive) of the pixels of one colour in the window's
// picture; left -1 when there are none.
RECT ColourBounds(const CSchematicWnd& w, gfx::Color colour) {
    RECT r{-1, -1, -1, -1};
    const gfx::Bitmap* b = w.GetBackBuffer().GetBitmap();
    for (int y = 0; y < int(b->GetHeight()); ++y)
        for (int x = 0; x < int(b->GetWidth()); ++x)
            if (Same(b->GetPixel(x, y), colour)) {
                if (r.left < 0 || x < r.left)
                    r.left = x;
                if (r.top < 0)
                    r.top = y;
                r.right = std::max<LONG>(r.right, x);
                r.bottom = y;
            }
    return r;
}

class WheelPanTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        // Away from the screen's corner, so client and screen points differ.
        m_wnd->MoveWindow(RECT{40, 30, 360, 270});
        ProcessGuiEvents(10);
    }
    void TearDown() override {
        ui::ClearKeyState();
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    POINT Screen(POINT client) {
        m_wnd->ClientToScreen(&client);
        return client;
    }
    POINT Client(gfx::PointF content) {
        const gfx::PointF c = M()->ContentToClient(content);
        return POINT{LONG(c.X), LONG(c.Y)};
    }
    // The client point of a grid point's centre.
    POINT At(float gx, float gy) {
        const float z = M()->GetZoom();
        return Client(gfx::PointF(gx * z + z / 2, gy * z + z / 2));
    }
    CInstCustom* Shown() { return m_synth->m_pCurrentModule; }
    void SetView(float zoom, float ox, float oy) {
        M()->SetZoom(zoom);
        M()->SetViewOrigin(gfx::PointF(ox, oy));
    }
    // A module one level down, shown in the window.
    CInstCustom* ShowSubModule() {
        CInstCustom* sub = AddModule(Root(), 10, 10);
        M()->DeselectAll(false);
        M()->Select(CInstRef(sub), true);
        m_wnd->EnterSelectedModule();
        EXPECT_EQ(Shown(), sub);
        return sub;
    }
    void Save(const std::string& name) { SaveArtefact(("wheel_pan_" + name + ".png").c_str()); }
};

// ==== Wheel =====================================================================================

TEST_F(WheelPanTest, ANotchZoomsAboutThePointerAsTheScaleGives) {
    ASSERT_NE(Screen(POINT{0, 0}).x, 0) << "the window should not sit at the screen's corner";
    struct Case {
        float zoom;
        short delta;
        float ox, oy;
        POINT pointer; // client pixels
        float zoomAfter;
    };
    const Case cases[] = {
        {8, kNotch, 0, 0, {160, 120}, 9},
        {8, -kNotch, 40, 16, {10, 200}, 7},
        {8, 2 * kNotch, 0, 0, {300, 10}, 9}, // one notch whatever the delta
        {100, kNotch, 5000, 3000, {300, 20}, 112},
        {100, -kNotch, 5000, 3000, {17, 233}, 89},
        {1, kNotch, 0, 0, {250, 100}, 2}, // the scale alone rounds back to 1
        {2, kNotch, 30, 10, {250, 100}, 3},
        {2, -kNotch, 30, 10, {250, 100}, 1},
        {3, -kNotch, 30, 10, {5, 5}, 2},
        {199, kNotch, 20000, 10000, {100, 100}, 200}, // bounded by the slider's range
        {200, -kNotch, 20000, 10000, {319, 239}, 178},
        {8, -kNotch, 0, 0, {0, 0}, 7}, // the origin stops at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + " by " + std::to_string(c.delta) + " at " +
                     std::to_string(c.pointer.x) + "," + std::to_string(c.pointer.y));
        SetView(c.zoom, c.ox, c.oy);
        EXPECT_FLOAT_EQ(ExpectedZoom(c.zoom, c.delta), c.zoomAfter) << "the test's own scale";
        EXPECT_TRUE(m_wnd->OnMouseWheel(0, c.delta, Screen(c.pointer)));
        EXPECT_FLOAT_EQ(M()->GetZoom(), c.zoomAfter);
        // The content point under the pointer, at the new zoom, comes to the centre (160, 120).
        const double x = std::floor(double(c.zoomAfter) * (c.ox + c.pointer.x) / c.zoom + 0.5) - 160;
        const double y = std::floor(double(c.zoomAfter) * (c.oy + c.pointer.y) / c.zoom + 0.5) - 120;
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().X, float(std::max(x, 0.0)));
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().Y, float(std::max(y, 0.0)));
    }
}

TEST_F(WheelPanTest, TheWheelLeavesTheViewAloneWhereItMayNotZoom) {
    struct Case {
        const char* name;
        float zoom;
        short delta;
        POINT pointer;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"exported program", 8, kNotch, {160, 120}, [] { g_isExported = true; }},
        {"pointer left of the window", 8, kNotch, {-1, 120}, [] {}},
        {"pointer below the window", 8, kNotch, {160, 240}, [] {}},
        {"read-only window", 8, kNotch, {160, 120},
         [this] {
             m_wnd->SetSchematicEditable(false);
             m_wnd->SetPanelEditable(false);
         }},
        {"during a pan", 8, kNotch, {160, 120}, [this] { m_wnd->m_bPanning = 1; }},
        {"during a rubber band", 8, kNotch, {160, 120}, [this] { m_wnd->m_bRubberBand = 1; }},
        {"during a selection drag", 8, kNotch, {160, 120}, [this] { m_wnd->m_bDraggingSelection = 1; }},
        {"during a resize", 8, kNotch, {160, 120}, [this] { m_wnd->m_bResizing = 1; }},
        {"while a link is made", 8, kNotch, {160, 120}, [this] { m_wnd->m_bMakingLink = 1; }},
        {"during a bend-point drag", 8, kNotch, {160, 120}, [this] { m_wnd->m_bDraggingLinkPoint = 1; }},
        {"no notch", 8, 0, {160, 120}, [] {}},
        {"in at the largest zoom", 200, kNotch, {10, 10}, [] {}},
        {"out at the smallest zoom", 1, -kNotch, {10, 10}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd->ResetState();
        g_isExported = false;
        SetView(c.zoom, 24, 32);
        c.arrange();
        EXPECT_FALSE(m_wnd->OnMouseWheel(0, c.delta, Screen(c.pointer)));
        EXPECT_FLOAT_EQ(M()->GetZoom(), c.zoom);
        EXPECT_EQ(M()->GetViewOrigin(), gfx::PointF(24, 32));
    }
}

// ==== Double-click ==============================================================================

TEST_F(WheelPanTest, DoubleClickOnEmptySpaceGoesUpOrActsAsTwoPresses) {
    // In a sub-module: to the parent, with the module just left selected.
    CInstCustom* sub = ShowSubModule();
    m_wnd->OnLButtonDblClk(0, POINT{200, 200});
    EXPECT_EQ(Shown(), Root());
    EXPECT_TRUE(M()->IsSelected(CInstRef(sub)));

    // In the top module: the press handler runs (the selection goes, a rubber band starts).
    m_wnd->OnLButtonDblClk(0, POINT{200, 200});
    EXPECT_EQ(Shown(), Root());
    EXPECT_TRUE(M()->GetSelection().empty());
    EXPECT_TRUE(m_wnd->m_bRubberBand);
    m_wnd->OnLButtonUp(0, POINT{200, 200});
    EXPECT_FALSE(m_wnd->m_bRubberBand);
}

TEST_F(WheelPanTest, DoubleClickCasesThatStayInTheSubModule) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"after an action-bar command", [this] { m_wnd->m_bBarCommandRan = 1; }},
        {"on a hovered link", [this] { m_wnd->m_bLinkHover = 1; }},
        {"while an action-bar item is hovered", [this] { m_wnd->m_nHoverBarItem = 2; }},
        {"read-only window",
         [this] {
             m_wnd->SetSchematicEditable(false);
             m_wnd->SetPanelEditable(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd->ResetState();
        CInstCustom* sub = ShowSubModule();
        c.arrange();
        m_wnd->OnLButtonDblClk(0, POINT{200, 200});
        EXPECT_EQ(Shown(), sub);
        EXPECT_FALSE(m_wnd->m_bRubberBand);
        EXPECT_FALSE(m_wnd->m_bBarCommandRan) << "cleared by the double-click";
        m_wnd->ResetState();
        M()->GoToParentModule();
    }
}

TEST_F(WheelPanTest, DoubleClickOnAModuleEntersItUnlessOnALinkedInput) {
    // A module with one input, linked from a box beside it.
    CInstCustom* outer = ShowSubModule();
    CInstCustom* mod = AddModule(outer, 12, 6);
    Add(mod, 3, 1, 1); // a module input: the module gets input 0
    CInst* source = Add(outer, kFloatPair, 1, 6);
    Link(outer, source, 0, mod, 0);
    const CInstRef ref(mod);
    ASSERT_TRUE(ref.InputHasLinks(0));
    const float z = M()->GetZoom();
    const POINT input = Client(ref.GetPinCentre(0, z));
    const gfx::RectF box = ref.GetRect(z);
    const POINT body = Client(gfx::PointF(box.X + box.Width / 2, box.GetBottom() - 3));

    struct Case {
        const char* name;
        POINT at;
        bool selected;
        UINT flags;
        bool enters;
    };
    const Case cases[] = {
        {"body of the selected module", body, true, 0, true},
        {"linked input of the selected module", input, true, 0, false},
        {"body of a module not selected", body, false, 0, false},
        {"Ctrl on the selected module", body, true, MK_CONTROL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M()->DeselectAll(false);
        if (c.selected)
            M()->Select(ref, true);
        m_wnd->OnLButtonDblClk(c.flags, c.at);
        EXPECT_EQ(Shown(), c.enters ? mod : outer) << "never the parent: the module took the double-click";
        if (Shown() == mod)
            M()->GoToParentModule();
    }
}

TEST_F(WheelPanTest, DoubleClickOnAComponentThatTakesClicksGivesItPressAndDouble) {
    auto* clicker = new CClicker(m_synth.get(), Root(), Symbols()[kFloatPair], 6, 6);
    Root()->GetContents()->AddInst(clicker);
    m_wnd->OnLButtonDblClk(0, At(9, 8));
    EXPECT_EQ(clicker->m_kinds, (std::vector<int>{kMouseLeftDown, kMouseLeftDouble}));
    EXPECT_TRUE(m_wnd->m_bComponentCapture);
    EXPECT_EQ(m_wnd->m_captureRef.GetInst(), clicker);
    EXPECT_FALSE(m_wnd->m_bRubberBand) << "the press handler did not run";
    // The release that follows ends the capture as any other.
    m_wnd->OnLButtonUp(0, At(9, 8));
    EXPECT_EQ(clicker->m_kinds, (std::vector<int>{0, 7, 2, 1}));
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
}

// A module whose front panel shows in the schematic, with one control on it that takes presses.
TEST_F(WheelPanTest, DoubleClickOnAPanelItemOfTheEditedPanelIsThePanelsOwn) {
    RegisterGuiComponents();
    CSymbol* controlSym = MakeSymbol(320, -1, -1);
    controlSym->AddInput(ctView, 0, 1, "");
    controlSym->AddOutput(ctView, 6, 1, "");
    CSymbol* guiSym = MakeSymbol(16, -1, -1);
    const int guiIns[] = {ctView, ctFloat, ctFloat, ctBoolean, ctBoolean};
    const int guiOuts[] = {ctView, ctFloat, ctFloat};
    for (int i = 0; i < 5; ++i)
        guiSym->AddInput(guiIns[i], 0, float(1 + 2 * i), "");
    for (int i = 0; i < 3; ++i)
        guiSym->AddOutput(guiOuts[i], 6, float(1 + 2 * i), "");
    CInstCustom* module = AddModule(Root(), 10, 4);
    auto* gui = new CInstModStart(m_synth.get(), module, guiSym, 2, 2, true);
    module->GetContents()->AddInst(gui);
    gui->m_panelWidth = 20;
    gui->m_panelHeight = 12;
    gui->SetArea(1, 1, 16, 10, false);
    module->UpdatePanel();
    // Panel point (3, 2) and on: module grid (14, 7) at zoom 8.
    auto* control = new paneltest::CTestControl(m_synth.get(), module, controlSym, 3, 2, 4, 2);
    module->GetContents()->AddInst(control);
    Link(module, gui, 0, control, 0);
    const CInstRef ref(module);
    const POINT onControl{(11 + 4) * 8, (5 + 3) * 8};
    ASSERT_TRUE(ref.HitTestGui(float(onControl.x), float(onControl.y), 8));

    struct Case {
        const char* name;
        bool selected, editPanel;
        std::vector<int> controlKinds;
    };
    const Case cases[] = {
        // The panel editor's double-click (the item's module is opened there).
        {"selected, panel edited", true, true, {}},
        // Else the module is a component that takes the click.
        {"not selected", false, true, {kMouseLeftDown, kMouseLeftDouble}},
        {"selected, panel not edited", true, false, {kMouseLeftDown, kMouseLeftDouble}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd->ResetState();
        control->m_seen.clear();
        module->m_bEditPanel = c.editPanel ? 1 : 0;
        M()->DeselectAll(false);
        if (c.selected)
            M()->Select(ref, true);
        m_wnd->OnLButtonDblClk(0, onControl);
        EXPECT_EQ(control->Kinds(), c.controlKinds);
        EXPECT_EQ(Shown(), Root()) << "not entered";
        EXPECT_FALSE(m_wnd->m_bRubberBand) << "handled: no presses";
        m_wnd->OnLButtonUp(0, onControl);
    }
}

// ==== Panning ===================================================================================

TEST_F(WheelPanTest, SpacePansWithTheSnapshotUpToZoom20AndDrawsTheSameView) {
    AddSwatch(30, 20);
    SetView(8, 100, 100);
    m_wnd->RedrawAll();
    ui::SetKeyDown(kVkSpace, true);
    m_wnd->OnMouseMove(0, POINT{200, 150});
    m_wnd->OnLButtonDown(0, POINT{200, 150});
    EXPECT_TRUE(m_wnd->m_bPanning);
    ASSERT_TRUE(m_wnd->m_bPanSnapshot);
    ASSERT_NE(m_wnd->m_pPanSnapshot, nullptr);
    EXPECT_EQ(m_wnd->m_pPanSnapshot->GetWidth(), 257 * 8);
    EXPECT_EQ(m_wnd->m_panStartOrigin, gfx::PointF(100, 100));
    EXPECT_FALSE(m_wnd->m_bRubberBand);

    m_wnd->OnMouseMove(MK_LBUTTON, POINT{180, 140});
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{160, 130});
    EXPECT_EQ(M()->GetViewOrigin(), gfx::PointF(140, 120));
    // The swatch (grid 30, 20: content 240, 160) drawn from the snapshot at its new place.
    const POINT swatch{240 - 140 + 4, 160 - 120 + 2};
    EXPECT_TRUE(Same(Pixel(*m_wnd, swatch.x, swatch.y), gfx::Color(255, 200, 30, 30)));
    const RECT during = ColourBounds(*m_wnd, gfx::Color(255, 200, 30, 30));
    Save("snapshot_mid");

    m_wnd->OnLButtonUp(0, POINT{160, 130});
    EXPECT_FALSE(m_wnd->m_bPanning);
    EXPECT_FALSE(m_wnd->m_bPanSnapshot);
    EXPECT_EQ(m_wnd->m_pPanSnapshot, nullptr);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(M()->GetViewOrigin(), gfx::PointF(140, 120));
    EXPECT_TRUE(Same(Pixel(*m_wnd, swatch.x, swatch.y), gfx::Color(255, 200, 30, 30)));
    const RECT after = ColourBounds(*m_wnd, gfx::Color(255, 200, 30, 30));
    Save("snapshot_released");
    // The picture moved during the pan is the view drawn after it: the same place; the
    // snapshot, drawn without smoothing, may fill one more pixel at the far edges.
    EXPECT_EQ(during.left, after.left);
    EXPECT_EQ(during.top, after.top);
    EXPECT_NEAR(during.right, after.right, 1);
    EXPECT_NEAR(during.bottom, after.bottom, 1);
}

TEST_F(WheelPanTest, PanWithoutSnapshotAboveZoom20AndAxesShorterThanTheWindowStay) {
    struct Case {
        const char* name;
        float zoom;
        POINT from, to;
        gfx::PointF originAfter;
        bool snapshot;
    };
    // The world is 255 x zoom pixels: at zoom 1 it is narrower than the 320-pixel client width
    // but taller than the 240-pixel height.
    const Case cases[] = {
        {"zoom 30", 30, {200, 150}, {150, 120}, {50 + 40, 30 + 40}, false},
        {"zoom 21", 21, {100, 100}, {160, 90}, {0, 40 + 10}, false},
        {"zoom 1", 1, {200, 150}, {150, 120}, {40, 40 + 30}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd->ResetState();
        AddSwatch(5, 5);
        SetView(c.zoom, 40, 40);
        m_wnd->RedrawAll();
        ui::SetKeyDown(kVkSpace, true);
        m_wnd->OnMouseMove(0, c.from);
        m_wnd->OnLButtonDown(0, c.from);
        EXPECT_EQ(m_wnd->m_bPanSnapshot != 0, c.snapshot);
        EXPECT_EQ(m_wnd->m_pPanSnapshot != nullptr, c.snapshot);
        m_wnd->OnMouseMove(MK_LBUTTON, c.to);
        EXPECT_EQ(M()->GetViewOrigin(), c.originAfter);
        if (c.zoom == 30)
            Save("no_snapshot_mid");
        ui::SetKeyDown(kVkSpace, false);
        m_wnd->OnLButtonUp(0, c.to);
        EXPECT_FALSE(m_wnd->m_bPanning);
        EXPECT_EQ(m_wnd->m_pPanSnapshot, nullptr);
        EXPECT_EQ(M()->GetViewOrigin(), c.originAfter);
    }
}

TEST_F(WheelPanTest, APanReleasedOverAComponentClicksNothing) {
    auto* clicker = new CClicker(m_synth.get(), Root(), Symbols()[kFloatPair], 6, 6);
    Root()->GetContents()->AddInst(clicker);
    SetView(8, 0, 0);
    ui::SetKeyDown(kVkSpace, true);
    const POINT from{250, 200};
    m_wnd->OnMouseMove(0, from);
    m_wnd->OnLButtonDown(0, from);
    // Back to the start, so the view is where it was and the pointer is over the component.
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{200, 150});
    m_wnd->OnMouseMove(MK_LBUTTON, from);
    const POINT over = At(9, 8);
    ASSERT_EQ(M()->GetViewOrigin(), gfx::PointF(0, 0));
    m_wnd->OnLButtonUp(0, over);
    EXPECT_FALSE(m_wnd->m_bPanning);
    for (int kind : clicker->m_kinds)
        EXPECT_EQ(kind, kMouseMove) << "only hover events";
}

TEST_F(WheelPanTest, EndPanReleasesTheSnapshotEvenWhenTheZoomChangedMeanwhile) {
    SetView(8, 0, 0);
    m_wnd->BeginPan(false);
    ASSERT_NE(m_wnd->m_pPanSnapshot, nullptr);
    EXPECT_EQ(CWnd::GetCapture(), nullptr) << "no capture asked";
    M()->SetZoom(40);
    m_wnd->EndPan();
    EXPECT_FALSE(m_wnd->m_bPanning);
    EXPECT_FALSE(m_wnd->m_bPanSnapshot);
    EXPECT_EQ(m_wnd->m_pPanSnapshot, nullptr);

    // A read-only window does not pan.
    m_wnd->SetSchematicEditable(false);
    m_wnd->SetPanelEditable(false);
    m_wnd->BeginPan(true);
    EXPECT_FALSE(m_wnd->m_bPanning);
    EXPECT_EQ(m_wnd->m_pPanSnapshot, nullptr);
}

// ==== The zoom slider ===========================================================================

TEST_F(WheelPanTest, TheSliderZoomsAboutTheCentreOrTheSelection) {
    ASSERT_EQ(GetAppOptions()->m_defaultZoom, 8.0f);
    struct Case {
        const char* name;
        float zoom, ox, oy;
        float slider;
        gfx::PointF originAfter;
    };
    const Case cases[] = {
        // (centre + origin) x new / old - centre, the centre being (160, 120).
        {"twice as large", 8, 100, 60, 16, {(160 + 100) * 2 - 160, (120 + 60) * 2 - 120}},
        {"from 10 to 15", 10, 300, 200, 15, {(160 + 300) * 1.5f - 160, (120 + 200) * 1.5f - 120}},
        // A world of 255 x 1 pixels is narrower than the window: x goes to 0.
        {"down to 1", 8, 800, 920, 1, {0, (120 + 920) / 8.0f - 120}},
        {"half, stopped at 0", 8, 20, 10, 4, {0, 0}},
        // Below the default zoom the view is only drawn again.
        {"from below the default", 5, 100, 60, 10, {100, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetView(c.zoom, c.ox, c.oy);
        M()->SetZoomFromSlider(c.slider, false);
        EXPECT_FLOAT_EQ(M()->GetZoom(), c.slider);
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().X, c.originAfter.X);
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().Y, c.originAfter.Y);
    }

    // With a selection the view centres on it.
    CSwatch* s = AddSwatch(60, 40);
    M()->Select(CInstRef(s), true);
    SetView(8, 0, 0);
    M()->SetZoomFromSlider(12, false);
    const gfx::RectF area = M()->GetSelectionArea(true);
    const gfx::PointF centre =
        M()->ContentToClient(gfx::PointF(area.X + area.Width / 2, area.Y + area.Height / 2));
    EXPECT_NEAR(centre.X, 160, 0.5);
    EXPECT_NEAR(centre.Y, 120, 0.5);
}

} // namespace
