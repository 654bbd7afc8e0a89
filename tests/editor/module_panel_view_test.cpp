// A module with panels in the schematic window: the selection's screen rectangle, the module box
// drawn by the window in the editor and in the player, and the properties panel animation with
// its window shift.
#include <gtest/gtest.h>

#include <string>

#include "common/app_options.h"
#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "editor_fixture.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"

namespace editortest {
namespace {

class ModulePanelViewTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        MakeSymbol(16, ctView, ctView);
        MakeSymbol(400, ctView, ctView);
        m_animate = GetAppOptions()->m_animateModules;
        m_speed = GetAppOptions()->m_moduleAnimationSpeed;
    }
    void TearDown() override {
        GetAppOptions()->m_animateModules = m_animate;
        GetAppOptions()->m_moduleAnimationSpeed = m_speed;
        SchematicWndTest::TearDown();
    }
    // A module at (x, 6) with a front panel 10 x 6 whose area is (2, 1, 6, 4).
    CInstCustom* AddPanelModule(int x) {
        auto* m = Add<CInstCustom>(Root(), 1, x, 6);
        m->m_caption = "Box";
        m_front = new CInstModStart(m_synth.get(), m, Symbols()[16], 2, 2, true);
        m->GetContents()->AddInst(m_front);
        m_front->m_flags = 0;
        m_front->m_panelWidth = 10;
        m_front->m_panelHeight = 6;
        m_front->SetArea(2.0f, 1.0f, 6.0f, 4.0f, false);
        m->UpdatePanel();
        return m;
    }
    static bool IsBackground(gfx::Color c, gfx::Color background) { return Same(c, background); }

    CInstModStart* m_front = nullptr;
    bool m_animate = true;
    int m_speed = 3;
};

TEST_F(ModulePanelViewTest, SelectionAreaIsTheSelectionsRedrawAreaInClientPixels) {
    CInstCustom* m = AddPanelModule(4);
    EXPECT_EQ(m_wnd->GetSelectionArea(true).right, 0) << "nothing selected";
    m_wnd->m_modifier.Select(CInstRef(m), true);
    const RECT with = m_wnd->GetSelectionArea(true);
    const gfx::RectF expected =
        m_wnd->m_modifier.ContentRectToClient(m_wnd->m_modifier.GetSelectionRedrawArea(true));
    EXPECT_EQ(with.left, int(expected.X + 0.5f));
    EXPECT_EQ(with.bottom, int(expected.GetBottom() + 0.5f));
    int x = 0, y = 0, w = 0, h = 0;
    m->GetRect(x, y, w, h, Root()->GetZoom());
    EXPECT_LE(with.left, x);
    EXPECT_GE(with.right, x + w);

    // Scrolled: the rectangle moves with the view.
    Root()->SetViewOrigin(16, 0);
    const RECT moved = m_wnd->GetSelectionArea(true);
    EXPECT_EQ(moved.left, with.left - 16);
}

TEST_F(ModulePanelViewTest, WindowDrawsTheModuleBoxInEditorAndPlayer) {
    CInstCustom* m = AddPanelModule(4);
    const float z = Root()->GetZoom();
    const int bodyX = int(z * float(4 + m->m_nBodyOffsetX)) + 3;
    const int bodyY = int(z * 6.0f) + 3;
    const int panelX = int(z * (4.0f + 5.0f)), panelY = int(z * (6.0f + 3.0f));

    m_wnd->RedrawNow();
    SaveArtefact("window_module_box_editor.png");
    const gfx::Color editorBody = Pixel(*m_wnd, bodyX, bodyY);
    const gfx::Color editorPanel = Pixel(*m_wnd, panelX, panelY);

    g_isStandaloneExe = true;
    m_wnd->RedrawNow();
    SaveArtefact("window_module_box_player.png");
    const gfx::Color playerBody = Pixel(*m_wnd, bodyX, bodyY);
    const gfx::Color playerPanel = Pixel(*m_wnd, panelX, panelY);
    g_isStandaloneExe = false;

    // The editor fills the body around the bordered panel; the player leaves it as the panel.
    EXPECT_FALSE(Same(editorBody, editorPanel));
    EXPECT_TRUE(Same(playerBody, playerPanel));
}

// The selection tint leaves a selected module's panel as it is drawn unselected: the box inside
// the connector columns when the panel shows in the box, the panel's hole in the body when it
// does not. Alone or with another component, in the editor and in the player.
TEST_F(ModulePanelViewTest, SelectionTintLeavesTheModulePanelOut) {
    struct Case {
        const char* name;
        bool shownInBox;
        bool withOther;
        bool player;
    };
    const Case cases[] = {
        {"panel in the box", true, false, false},
        {"panel in the box, two selected", true, true, false},
        {"panel in the box, player", true, false, true},
        {"hidden panel", false, false, false},
        {"hidden panel, two selected", false, true, false},
    };
    const float z = Root()->GetZoom();
    // Box at grid (2..14, 6..12) with its connector columns; body from 3; panel (6..12, 7..11).
    const int panelX = int(z * 9.0f), panelY = int(z * 9.0f);
    const int columnX = int(z * 2.5f), frameX = int(z * 4.0f);
    CInstCustom* m = AddPanelModule(4);
    CSwatch* other = AddSwatch(30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd->m_modifier.m_selection.clear();
        if (CInstRef(m).IsShownInParent() != c.shownInBox)
            CInstRef(m).ToggleShowInParent();
        ASSERT_EQ(CInstRef(m).IsShownInParent(), c.shownInBox);
        g_isStandaloneExe = c.player;
        m_wnd->RedrawNow();
        const gfx::Color panel = Pixel(*m_wnd, panelX, panelY);
        const gfx::Color column = Pixel(*m_wnd, columnX, panelY);
        const gfx::Color frame = Pixel(*m_wnd, frameX, panelY);

        m_wnd->m_modifier.Select(CInstRef(m), true);
        if (c.withOther)
            m_wnd->m_modifier.Select(CInstRef(other), true);
        m_wnd->RedrawNow();
        SaveArtefact(("selected_module_panel_" + std::to_string(&c - cases) + ".png").c_str());
        const gfx::Color tinted = Pixel(*m_wnd, columnX, panelY);
        g_isStandaloneExe = false;

        EXPECT_TRUE(Same(Pixel(*m_wnd, panelX, panelY), panel)) << "the panel keeps its colours";
        EXPECT_FALSE(Same(tinted, column)) << "the connector column is tinted";
        EXPECT_GT(tinted.GetB(), tinted.GetR()) << "with the blue selection colour";
        const gfx::Color frameNow = Pixel(*m_wnd, frameX, panelY);
        if (c.shownInBox)
            EXPECT_TRUE(Same(frameNow, frame)) << "the whole box inside the columns is left out";
        else
            EXPECT_GT(frameNow.GetB(), frame.GetB()) << "the body around the hidden panel is tinted";
    }
}

TEST_F(ModulePanelViewTest, PropertiesPanelOpensWithAWindowShiftAndClosesBack) {
    GetAppOptions()->m_animateModules = true;
    GetAppOptions()->m_moduleAnimationSpeed = 3;
    CInstCustom* m = AddPanelModule(28);
    auto* props = new CInstModStartProps(m_synth.get(), m, Symbols()[400], 2, 10);
    m->GetContents()->AddInst(props);
    ASSERT_EQ(m->m_pGuiStart, m_front);
    m_wnd->m_modifier.Select(CInstRef(m), true);
    m_wnd->RedrawNow();

    m->ToggleProperties();
    EXPECT_EQ(m->m_pGuiStart, props);
    const RECT client{0, 0, 320, 240};
    EXPECT_GT(m->m_nPropsShiftX, 0);
    EXPECT_LE(m_wnd->GetSelectionArea(false).right, client.right + int(Root()->GetZoom()))
        << "the opened panel fits the window";
    EXPECT_EQ(m->GetX() + m->m_nPropsShiftX, 28);
    SaveArtefact("window_module_properties_open.png");

    m->ToggleProperties();
    EXPECT_EQ(m->m_pGuiStart, m_front);
    EXPECT_EQ(m->GetX(), 28);
    EXPECT_EQ(m->m_nPropsShiftX, 0);
}

} // namespace
} // namespace editortest
