// View links across module levels: a parent panel's To Child MGUIs serves the panels of the
// sub-modules that hang below To Parent MGUIs, drawn in content order and offered the mouse last
// first; the search rules, the way up, and a cache that never keeps a deleted sub-module.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "model/view_links.h"
#include "panel_fixture.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

namespace paneltest {
namespace {

class ViewLinksTest : public PanelTest {
protected:
    static constexpr int kToChild = 187;
    static constexpr int kToParent = 188;

    void SetUp() override {
        PanelTest::SetUp();
        Connectors(kToChild, {ctView}, {});
        Connectors(kToParent, {}, {ctView});
        InstallViewLinkCalls();
        m_gui->m_panelWidth = 40;
        m_gui->m_panelHeight = 20;
        m_gui->SetArea(0, 0, 40, 20, false);
        m_children = AddToChild(m_module, true);
    }

    CInstViewChildren* AddToChild(CInstCustom* module, bool linked) {
        auto* c = new CInstViewChildren(m_synth.get(), module, Symbols()[kToChild], 30, 2);
        module->GetContents()->AddInst(c);
        if (linked)
            Link(module, GuiOf(module), 0, c, 0);
        return c;
    }
    static CInstModStart* GuiOf(CInstCustom* module) { return module->m_pGuiStart; }
    // A sub-module with a Module GUI; with a To Parent MGUI on its View input when asked.
    CInstCustom* AddPanelModule(CInstCustom* parent, bool toParent, CInstViewInParent** link = nullptr) {
        CInstCustom* m = AddModule(parent, 2, 2);
        auto* gui = new CInstModStart(m_synth.get(), m, Symbols()[kGuiSym], 2, 2, true);
        m->GetContents()->AddInst(gui);
        gui->m_panelWidth = 40;
        gui->m_panelHeight = 20;
        gui->SetArea(0, 0, 40, 20, false);
        if (toParent) {
            auto* up = new CInstViewInParent(m_synth.get(), m, Symbols()[kToParent], 0, 2);
            m->GetContents()->AddInst(up);
            Link(m, up, 0, gui, 0);
            if (link)
                *link = up;
        }
        return m;
    }
    // A filled control on the module's panel.
    CTestControl* Fill(CInstCustom* module, float x, float y, gfx::Color colour) {
        CTestControl* c = AddControl(GuiOf(module), x, y, 10, 6, module);
        c->m_fill = colour;
        c->m_take = false;
        return c;
    }
    std::vector<CInst*> Views() { return m_children->GetChildViews(); }
    // The parent panel painted at (0, 0), scale 4, without a cached picture.
    void Paint(gfx::Bitmap& image) {
        gfx::Graphics g(&image);
        g.Clear(gfx::Color(255, 255, 255, 255));
        m_gui->DrawPanel(0, 0, &g, 4.0f, nullptr, nullptr, false);
    }
    static void Keep(gfx::Bitmap& bitmap, const char* name) {
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "view_links";
        std::filesystem::create_directories(dir);
        bitmap.Save((dir / (std::string(name) + ".png")).string());
    }

    CInstViewChildren* m_children = nullptr;
};

TEST_F(ViewLinksTest, ChildPanelsAreDrawnInContentOrderAndGetTheMouseLastFirst) {
    CInstViewInParent *a = nullptr, *b = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
    CInstCustom* ma = AddPanelModule(m_module, true, &a);
    CInstCustom* mb = AddPanelModule(m_module, true, &b);
    // No To Parent MGUI: not drawn itself, but searched for deeper ones.
    CInstCustom* mc = AddPanelModule(m_module, false);
    CInstCustom* md = AddPanelModule(mc, true, &d);
    // Its own linked To Child MGUIs: listed, not entered; it serves its own sub-modules.
    CInstCustom* me = AddPanelModule(m_module, true, &e);
    CInstViewChildren* eChildren = AddToChild(me, true);
    CInstCustom* mf = AddPanelModule(me, true, &f);

    CTestControl* ca = Fill(ma, 2, 2, gfx::Color(255, 220, 0, 0));
    CTestControl* cb = Fill(mb, 6, 4, gfx::Color(255, 0, 0, 220));
    CTestControl* cc = Fill(mc, 20, 2, gfx::Color(255, 0, 0, 0));
    CTestControl* cd = Fill(md, 20, 10, gfx::Color(255, 0, 160, 0));
    CTestControl* ce = Fill(me, 2, 12, gfx::Color(255, 200, 0, 200));
    CTestControl* cf = Fill(mf, 30, 12, gfx::Color(255, 0, 200, 200));

    EXPECT_EQ(Views(), (std::vector<CInst*>{a, b, d, e}));
    EXPECT_EQ(eChildren->GetChildViews(), (std::vector<CInst*>{f}));
    EXPECT_EQ(m_module->GetLinkedViewChildren(), m_children);
    EXPECT_EQ(mc->GetParentViewLink(), nullptr);

    gfx::Bitmap image(180, 100);
    Paint(image);
    Keep(image, "child_panels");
    for (CTestControl* c : {ca, cb, cd, ce, cf})
        EXPECT_EQ(c->m_draws, 1);
    EXPECT_EQ(cc->m_draws, 0) << "a panel without a To Parent MGUI is not drawn";
    // A and B overlap at (6..12, 4..8): B comes later in the contents and is drawn on top.
    EXPECT_EQ(image.GetPixel(4 * 9, 4 * 6).GetValue(), gfx::Color(255, 0, 0, 220).GetValue());
    EXPECT_EQ(image.GetPixel(4 * 3, 4 * 3).GetValue(), gfx::Color(255, 220, 0, 0).GetValue());

    // A press: the last drawn panel is offered it first (E's own control, then the panel E serves).
    Send(kMouseLeftDown, float(m_module->GetX()) + 8, float(m_module->GetY()) + 5);
    EXPECT_EQ(CTestControl::Order(), (std::vector<CTestControl*>{ce, cf, cd, cb, ca}));
    // A control that takes the press stops the round.
    CTestControl::Order().clear();
    cb->m_take = true;
    Send(kMouseLeftDown, float(m_module->GetX()) + 8, float(m_module->GetY()) + 5);
    EXPECT_EQ(CTestControl::Order(), (std::vector<CTestControl*>{ce, cf, cd, cb}));
    // Point queries stop at the first panel that holds the point.
    EXPECT_TRUE(m_gui->HitTestPanel(3, 3));
    EXPECT_FALSE(m_gui->HitTestPanel(39, 1));
}

TEST_F(ViewLinksTest, TheWayUpSkipsUnreachedToChildMguisAndEndsAtTheTop) {
    // G registers a To Child MGUIs its Module GUI does not reach: it does not count.
    CInstViewInParent *g = nullptr, *h = nullptr;
    CInstCustom* mg = AddPanelModule(m_module, true, &g);
    AddToChild(mg, false);
    CInstCustom* mh = AddPanelModule(mg, true, &h);
    EXPECT_EQ(mg->GetLinkedViewChildren(), nullptr);
    EXPECT_EQ(h->FindTarget(), m_children);
    EXPECT_EQ(g->FindTarget(), m_children);
    EXPECT_EQ(Views(), (std::vector<CInst*>{g, h}));

    // The child panel's window area comes from the panel above, as through a link.
    float x = 1, y = 1, w = 2, hh = 2;
    EXPECT_TRUE(GuiOf(mh)->GetInput(0)->R2L_GetWndArea(m_synth->NextTriggerId(), &x, &y, &w, &hh));
    float px = 1, py = 1, pw = 2, ph = 2;
    ASSERT_TRUE(m_gui->R2L_GetWndArea(m_synth->NextTriggerId(), &px, &py, &pw, &ph, 0));
    EXPECT_EQ((std::vector<float>{x, y, w, hh}), (std::vector<float>{px, py, pw, ph}));

    // At the top, or with no To Child MGUIs above, there is nothing to ask.
    auto* top = new CInstViewInParent(m_synth.get(), Root(), Symbols()[kToParent], 0, 0);
    Root()->GetContents()->AddInst(top);
    EXPECT_EQ(top->FindTarget(), nullptr);
    EXPECT_FALSE(top->R2L_GetWndArea(m_synth->NextTriggerId(), &x, &y, &w, &hh, 0));
    auto* below = new CInstViewInParent(m_synth.get(), m_module, Symbols()[kToParent], 0, 0);
    m_module->GetContents()->AddInst(below);
    EXPECT_EQ(below->FindTarget(), nullptr) << "the root has no linked To Child MGUIs";
    EXPECT_FALSE(below->R2L_GetWndArea(m_synth->NextTriggerId(), &x, &y, &w, &hh, 0));
    EXPECT_TRUE(top->IsViewInParent());
    EXPECT_FALSE(m_children->IsViewInParent());
}

TEST_F(ViewLinksTest, TheCacheFollowsSubModulesThatComeAndGo) {
    CInstViewInParent *a = nullptr, *b = nullptr;
    CInstCustom* ma = AddPanelModule(m_module, true, &a);
    CInstCustom* mb = AddPanelModule(m_module, true, &b);
    CTestControl* ca = Fill(ma, 2, 2, gfx::Color(255, 220, 0, 0));
    Fill(mb, 6, 4, gfx::Color(255, 0, 0, 220));
    gfx::Bitmap image(180, 100);
    Paint(image);
    ASSERT_EQ(Views(), (std::vector<CInst*>{a, b}));

    // Deleted while cached: the next use collects again and never touches it.
    m_module->GetContents()->DeleteInst(mb);
    Paint(image);
    EXPECT_EQ(Views(), (std::vector<CInst*>{a}));
    EXPECT_EQ(ca->m_draws, 2);
    Send(kMouseLeftDown, float(m_module->GetX()) + 3, float(m_module->GetY()) + 3);
    EXPECT_EQ(CTestControl::Order(), (std::vector<CTestControl*>{ca}));

    // Taken out and put back (as undo does), and a new one added deeper down.
    m_module->GetContents()->RemoveInst(ma);
    EXPECT_TRUE(Views().empty());
    m_module->GetContents()->InsertInst(ma);
    CInstViewInParent* deeper = nullptr;
    AddPanelModule(ma, true, &deeper);
    EXPECT_EQ(Views(), (std::vector<CInst*>{a, deeper}));
    Paint(image);

    // A withdrawn To Child MGUIs leaves its module; put back it serves again.
    m_module->GetContents()->RemoveInst(m_children);
    EXPECT_EQ(m_module->m_pViewChildren, nullptr);
    EXPECT_EQ(a->FindTarget(), nullptr);
    m_module->GetContents()->InsertInst(m_children);
    EXPECT_EQ(a->FindTarget(), m_children);
    // The engine's refresh of the module empties the cache; it is filled again on use.
    m_module->StopPlayback();
    EXPECT_EQ(Views().size(), 2u);
}

} // namespace
} // namespace paneltest
