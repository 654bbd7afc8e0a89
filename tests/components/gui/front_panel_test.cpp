// The front-panel protocol from the Module GUI down: the drag path along marked links, the order
// in which a record is offered, the once-per-wave guard, plain moves, the area clamp, loading at
// each version, the cached panel image and the redraw road up to the window.
#include <gtest/gtest.h>

#include <limits>

#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "panel_fixture.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"
#include "platform/ui/application.h"

namespace paneltest {
namespace {

class FrontPanelTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        m_gui->m_panelWidth = 20;
        m_gui->m_panelHeight = 12;
        m_gui->SetArea(1, 1, 16, 10, false);
    }
};

// Module at (10, 4), area at (1, 1): a panel point p is the view point p + (11, 5).
TEST_F(FrontPanelTest, PressMoveReleaseFollowTheDragPath) {
    CTestControl* other = AddControl(m_gui, 10, 0, 2, 2);
    CTestControl* c = AddControl(m_gui, 3, 2, 4, 2);
    CLink* link = c->GetInput(0)->GetLink(0);

    Send(kMouseLeftDown, 15, 7.5f);
    ASSERT_EQ(c->Kinds(), std::vector<int>{kMouseLeftDown});
    EXPECT_FLOAT_EQ(c->m_seen[0].x, 1.0f);
    EXPECT_FLOAT_EQ(c->m_seen[0].y, 0.5f);
    EXPECT_TRUE(link->IsCaptured());
    EXPECT_TRUE(other->m_seen.empty()) << "the stop byte ends the visit";

    // Far outside the control and the panel: the marked link still carries the drag.
    Send(kMouseMoveCaptured, 40, 30);
    Send(kMouseMoveCaptured, 41, 31);
    Send(kMouseLeftUpCaptured, 41, 31);
    EXPECT_FALSE(link->IsCaptured());
    Send(kMouseLeftUp, 41, 31);
    EXPECT_EQ(c->Kinds(), (std::vector<int>{0, 4, 4, 2, 1}));
    EXPECT_FLOAT_EQ(c->m_seen[2].x, 41 - 14.0f);
    EXPECT_FLOAT_EQ(c->m_seen[2].y, 31 - 7.0f);
    // Kinds 2 and 4 never reach an unmarked link.
    EXPECT_EQ(other->Kinds(), std::vector<int>{kMouseLeftUp});
}

TEST_F(FrontPanelTest, LastLinkedIsOfferedFirstUntilOneStops) {
    CTestControl* first = AddControl(m_gui, 0, 0, 8, 8);
    CTestControl* middle = AddControl(m_gui, 0, 0, 8, 8);
    CTestControl* last = AddControl(m_gui, 0, 0, 8, 8);
    last->m_take = false;
    Send(kMouseLeftDown, 12, 6);
    EXPECT_EQ(CTestControl::Order(), (std::vector<CTestControl*>{last, middle}));
    EXPECT_TRUE(first->m_seen.empty());
}

TEST_F(FrontPanelTest, PlainMovesPassOnlyWhenMouseInputIsTrue) {
    CTestControl* c = AddControl(m_gui, 0, 0, 8, 8);
    Send(kMouseMove, 12, 6);
    EXPECT_TRUE(c->m_seen.empty()) << "unlinked \"mouse\" input, default off";

    m_gui->m_mouseMovesDefault = 1;
    Send(kMouseMove, 12, 6);
    EXPECT_EQ(c->Kinds(), std::vector<int>{kMouseMove});

    CSource* source = AddSource();
    Link(m_module, source, 1, m_gui, 4);
    source->m_bool = false;
    Send(kMouseMove, 12, 6);
    EXPECT_EQ(c->m_seen.size(), 1u) << "a linked input overrides the default";
    source->m_bool = true;
    Send(kMouseMove, 12, 6);
    EXPECT_EQ(c->m_seen.size(), 2u);
}

// The module hands the window's plain move and leave notifications to its front panel, which does
// nothing with them: panel moves reach the controls only as mouse messages.
class CNotedModStart : public CInstModStart {
public:
    using CInstModStart::CInstModStart;
    void GuiMouseMove(float x, float y, UINT flags, float zoom) override {
        moves.push_back({x, y, float(flags), zoom});
        CInstModStart::GuiMouseMove(x, y, flags, zoom);
    }
    void GuiMouseLeave() override {
        ++leaves;
        CInstModStart::GuiMouseLeave();
    }
    std::vector<std::vector<float>> moves;
    int leaves = 0;
};

TEST_F(FrontPanelTest, PlainMoveAndLeaveNotificationsGoToTheFrontPanelOnly) {
    CTestControl* c = AddControl(m_gui, 0, 0, 20, 20);
    m_gui->m_mouseMovesDefault = 1;
    m_module->GuiMouseMove(12, 6, 0, 8);
    m_module->GuiMouseLeave();
    EXPECT_TRUE(c->m_seen.empty()) << "the notifications are no mouse messages";

    auto* noted = new CNotedModStart(m_synth.get(), m_module, Symbols()[kGuiSym], 2, 8, true);
    m_module->GetContents()->AddInst(noted);
    m_module->GuiMouseMove(12, 6, 1, 8);
    m_module->GuiMouseLeave();
    EXPECT_EQ(noted->moves, (std::vector<std::vector<float>>{{12, 6, 1, 8}}));
    EXPECT_EQ(noted->leaves, 1);

    // No longer the front panel: it hears nothing more.
    m_module->DetachGuiStart(noted);
    m_module->GuiMouseMove(1, 1, 0, 8);
    m_module->GuiMouseLeave();
    EXPECT_EQ(noted->moves.size(), 1u);
    EXPECT_EQ(noted->leaves, 1);
}

// Two View links from the Module GUI reach one GUI Object; it draws and handles once per wave and
// offers clicks only inside its stored area, its position taken from the Area input.
TEST_F(FrontPanelTest, GuiObjectReachedTwiceActsOnce) {
    auto* object = new CInstGuiObject(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 4, 4);
    m_module->GetContents()->AddInst(object);
    Link(m_module, m_gui, 0, object, 0);
    Link(m_module, m_gui, 0, object, 0);
    CSource* area = AddSource();
    area->m_area = Area{2, 1, 10, 10};
    Link(m_module, area, 0, object, 1);
    object->L2R_TriggerId(m_gui->NextTriggerId(), 1);
    EXPECT_FLOAT_EQ(object->m_posX, 2);
    CTestControl* c = AddControl(object, 0, 0, 8, 8);

    gfx::Bitmap bitmap(400, 300);
    gfx::Graphics g(&bitmap);
    m_gui->DrawPanel(11, 5, &g, 8, nullptr, nullptr, false);
    EXPECT_EQ(c->m_draws, 1);
    EXPECT_FLOAT_EQ(c->m_lastX, -11 * 8 - 2 * 8);
    EXPECT_EQ(c->m_lastClip, gfx::RectF(0, 0, 80, 80)) << "children clipped to the full Area";

    // Stored area 2 x 1: a press at (1.5, 0.5) of the object passes, (2.5, 0.5) does not.
    Send(kMouseLeftDown, 11 + 2 + 1.5f, 5 + 1 + 0.5f);
    ASSERT_EQ(c->m_seen.size(), 1u);
    EXPECT_FLOAT_EQ(c->m_seen[0].x, 1.5f);
    Send(kMouseLeftUpCaptured, 0, 0);
    Send(kMouseLeftDown, 11 + 2 + 2.5f, 5 + 1 + 0.5f);
    EXPECT_EQ(c->m_seen.size(), 2u) << "only the release came through";
    // The edges belong to the area.
    EXPECT_TRUE(object->HitTestGui(1 + 2, 1 + 1));
    EXPECT_FALSE(object->HitTestGui(3.01f, 1));
}

// Counts the hit tests that reach it and answers none.
class CHitCounter : public CTestControl {
public:
    using CTestControl::CTestControl;
    using CTestControl::L2R_TriggerId;
    bool L2R_TriggerId(BYTE, CObject*, float, float, int) override {
        ++m_hits;
        return false;
    }
    int m_hits = 0;
};

// A hit test from the module (the editor's click path) reaches a GUI Object along two View links:
// the object answers once per wave, and a new wave asks again. The guard is taken before the
// inside test, so a miss on the first visit is the wave's answer too.
TEST_F(FrontPanelTest, GuiObjectAnswersTheHitTestOncePerWave) {
    auto* object = new CInstGuiObject(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 4, 4);
    m_module->GetContents()->AddInst(object);
    Link(m_module, m_gui, 0, object, 0);
    Link(m_module, m_gui, 0, object, 0);
    auto* counter = new CHitCounter(m_synth.get(), m_module, Symbols()[kControl], 0, 0, 1, 1);
    m_module->GetContents()->AddInst(counter);
    Link(m_module, object, 0, counter, 0);

    // Module GUI area at (1, 1); the object's stored area is 2 x 1 at its origin.
    EXPECT_FALSE(m_module->HitTestGui(1 + 1.0f, 1 + 0.5f));
    EXPECT_EQ(counter->m_hits, 1) << "the second View link found the wave already answered";
    EXPECT_FALSE(m_module->HitTestGui(1 + 1.0f, 1 + 0.5f));
    EXPECT_EQ(counter->m_hits, 2) << "each click is a wave of its own";
    EXPECT_FALSE(m_module->HitTestGui(1 + 2.5f, 1 + 0.5f));
    EXPECT_EQ(counter->m_hits, 2) << "outside the object's area";

    // A hit test sent without a wave (a bare forward) is not guarded.
    EXPECT_FALSE(m_gui->GetOutput(0)->L2R_TriggerId(BYTE(1), nullptr, 1.0f, 0.5f));
    EXPECT_EQ(counter->m_hits, 4);
}

TEST_F(FrontPanelTest, ClippedOutObjectNeitherDrawsNorForwards) {
    auto* object = new CInstGuiObject(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 4, 4);
    m_module->GetContents()->AddInst(object);
    Link(m_module, m_gui, 0, object, 0);
    CSource* area = AddSource();
    area->m_area = Area{2, 1, 3, 3};
    Link(m_module, area, 0, object, 1);
    object->L2R_TriggerId(1, 1);
    CTestControl* c = AddControl(object, 0, 0, 8, 8);
    gfx::Bitmap bitmap(40, 40);
    gfx::Graphics g(&bitmap);
    const gfx::RectF away(200, 200, 10, 10);
    m_gui->GetOutput(0)->L2R_TriggerId(m_gui->NextTriggerId(), &g, 0, 0, 8, nullptr, &away);
    EXPECT_EQ(c->m_draws, 0);
    const gfx::RectF meets(20, 0, 40, 40);
    m_gui->GetOutput(0)->L2R_TriggerId(m_gui->NextTriggerId(), &g, 0, 0, 8, nullptr, &meets);
    EXPECT_EQ(c->m_draws, 1);
    EXPECT_EQ(c->m_lastClip, gfx::RectF(4, 0, 20, 24)) << "(16..40, 8..32) less the position";
}

TEST_F(FrontPanelTest, PanelImageSizeFollowsScaleAndArea) {
    m_gui->SetArea(1, 1, 10, 5, false);
    ASSERT_FLOAT_EQ(m_gui->AreaWidth(), 10);
    CTestControl* c = AddControl(m_gui, 0, 0, 1, 1);
    gfx::Bitmap window(300, 200);
    gfx::Graphics g(&window);
    m_gui->DrawPanel(11, 5, &g, 8.5f, nullptr, nullptr, true);
    ASSERT_NE(m_gui->GetPanelImage(), nullptr);
    EXPECT_EQ(m_gui->GetPanelImage()->GetWidth(), 86);
    EXPECT_EQ(m_gui->GetPanelImage()->GetHeight(), 43);
    EXPECT_EQ(c->m_draws, 1);
    EXPECT_FLOAT_EQ(c->m_lastScale, 8.5f);
}

// A damaged area neither allocates a giant picture nor poisons the geometry.
TEST_F(FrontPanelTest, DamagedAreaDrawsNoPicture) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << 0.0f << 0.0f << 20 << 12 << BYTE(0) << 1.0f << std::numeric_limits<float>::quiet_NaN() << 3e9f
           << 2.0f << true;
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    m_gui->LoadData(ar, 60);
    EXPECT_FLOAT_EQ(m_gui->m_area[1], 0.0f);
    EXPECT_FALSE(m_gui->HitTestGui(1.5f, std::numeric_limits<float>::quiet_NaN()));
    gfx::Bitmap window(40, 40);
    gfx::Graphics g(&window);
    m_gui->DrawPanel(0, 0, &g, 8, nullptr, nullptr, true);
    EXPECT_EQ(m_gui->GetPanelImage(), nullptr);
}

struct AreaCase {
    float in[4];
    bool border;
    float out[4];
    BYTE anchors;
};

TEST_F(FrontPanelTest, SetAreaRoundsClampsTwiceAndAnchors) {
    const AreaCase cases[] = {
        {{0.5f, -0.5f, 3.49f, 2.5f}, true, {1, 1, 2, 1}, 15},
        {{2, 1, 1, 1}, true, {2, 1, 1, 1}, 2 | 4 | 8},
        {{0, 0, 2, 1}, false, {0, 0, 2, 1}, 2},
        {{-3, -3, 30, 30}, false, {-1, 0, 6, 3}, 15},
    };
    CSource* hide = AddSource();
    for (const AreaCase& k : cases) {
        auto* gui = new CInstGuiObject(m_synth.get(), m_module, Symbols()[kGuiSym], 0, 0);
        m_module->GetContents()->AddInst(gui);
        hide->m_bool = !k.border;
        Link(m_module, hide, 1, gui, 3);
        gui->m_flags = 0;
        gui->SetArea(k.in[0], k.in[1], k.in[2], k.in[3], true);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(gui->m_area[i], k.out[i]) << "value " << i << " of " << k.in[0];
        EXPECT_EQ(gui->m_flags, k.anchors) << k.in[0];
    }
}

// The stream of a GUI object: what each version reads.
TEST_F(FrontPanelTest, LoadingReadsWhatTheVersionHolds) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << 1.5f << 2.5f << 9 << 7 << BYTE(0x05) << 2.0f << 3.0f << 4.0f << 1.0f << false;
    }
    struct Case {
        WORD version;
        int width;
        BYTE flags;
        float left;
        bool visible;
    };
    const Case cases[] = {
        {52, 6, 15, 1, true}, {54, 9, 15, 1, true}, {55, 9, 5, 2, true}, {56, 9, 5, 2, false}};
    for (const Case& k : cases) {
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load);
        CInstGuiObject object(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 0, 0);
        object.LoadData(ar, k.version);
        EXPECT_FLOAT_EQ(object.m_posY, 2.5f) << k.version;
        EXPECT_EQ(object.m_panelWidth, k.width) << k.version;
        EXPECT_EQ(object.m_flags, k.flags) << k.version;
        EXPECT_FLOAT_EQ(object.m_area[0], k.left) << k.version;
        EXPECT_EQ(object.m_visible, k.visible) << k.version;
    }
    // A Module GUI below version 10 reads nothing of its own.
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    m_gui->m_posX = 0;
    m_gui->LoadData(ar, 9);
    EXPECT_FLOAT_EQ(m_gui->m_posX, 0);
}

TEST_F(FrontPanelTest, FullyAnchoredAreaIsDerivedAndRoundTrips) {
    for (bool hidden : {false, true}) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << 0.0f << 0.0f << 12 << 6 << BYTE(hidden ? 0x1F : 0x0F) << true;
        }
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load);
        CInstGuiObject object(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 0, 0);
        object.LoadData(ar, 60);
        const float expected[4] = {hidden ? -1.0f : 1.0f, hidden ? 0.0f : 1.0f, hidden ? 10.0f : 8.0f,
                                   hidden ? 6.0f : 4.0f};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(object.m_area[i], expected[i]) << hidden << " " << i;

        CMemFile again;
        {
            CArchive out(&again, CArchive::store);
            object.SaveData(out);
        }
        EXPECT_EQ(again.GetLength(), file.GetLength()) << "no area written when fully anchored";
    }
}

// The window side of the redraw road.
class CRecordingView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst* c, const RECT& r) override {
        m_component = c;
        m_rects.push_back(r);
    }
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
    CInst* m_component = nullptr;
    std::vector<RECT> m_rects;
};

TEST_F(FrontPanelTest, ControlRedrawBecomesItsWindowRectangle) {
    CRecordingView view;
    m_synth->m_pView = &view;
    m_synth->m_pCurrentModule = Root();
    Root()->SetZoom(8);
    Root()->SetViewOrigin(4, 0);
    CTestControl* c = AddControl(m_gui, 0, 0, 1, 1);
    gfx::GraphicsPath region;
    region.AddRectangle(gfx::RectF(3, 2, 4, 2));
    c->GetInput(0)->R2L_RedrawRegion(c->NextTriggerId(), &region);
    ProcessGuiEvents(0); // the request is drawn from the event loop
    ASSERT_EQ(view.m_rects.size(), 1u);
    const RECT r = view.m_rects[0];
    // (10 + 1 + 3) x 8 - 4, (4 + 1 + 2) x 8; 4 x 8 + 2 wide, 2 x 8 + 2 high.
    EXPECT_EQ(r.left, 108);
    EXPECT_EQ(r.top, 56);
    EXPECT_EQ(r.right, 108 + 34);
    EXPECT_EQ(r.bottom, 56 + 18);
    EXPECT_EQ(view.m_component, m_module);

    // Suspended redraws and modules below the shown one do not reach the window.
    m_synth->m_changeDepth = 1;
    c->GetInput(0)->R2L_RedrawRegion(c->NextTriggerId(), &region);
    m_synth->m_changeDepth = 0;
    m_synth->m_pCurrentModule = m_module;
    c->GetInput(0)->R2L_Redraw(c->NextTriggerId());
    EXPECT_EQ(view.m_rects.size(), 1u);
    m_synth->m_pView = nullptr;
}

class CViewInParent : public CInst {
public:
    using CInst::CInst;
    bool IsViewInParent() override { return true; }
};

TEST_F(FrontPanelTest, EditorCollectionsAndTheParentView) {
    auto* shown = new CInstGuiObject(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 0, 0);
    auto* hidden = new CInstGuiObject(m_synth.get(), m_module, Symbols()[kGuiObjectSym], 0, 0);
    hidden->m_visible = false;
    for (CInst* c : {static_cast<CInst*>(shown), static_cast<CInst*>(hidden)})
        m_module->GetContents()->AddInst(c);
    Link(m_module, m_gui, 0, shown, 0);
    Link(m_module, m_gui, 0, hidden, 0);
    Link(m_module, m_gui, 0, shown, 0);
    CPtrArray list;
    EXPECT_TRUE(m_gui->CollectGuiObjects(&list));
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0), shown);

    EXPECT_EQ(m_gui->FindParentViewLink(), nullptr);
    CSource* plain = AddSource();
    auto* parentView = new CViewInParent(m_synth.get(), m_module, Symbols()[kControl], 0, 0);
    m_module->GetContents()->AddInst(parentView);
    Link(m_module, plain, 0, m_gui, 0);
    Link(m_module, parentView, 0, m_gui, 0);
    EXPECT_EQ(m_gui->FindParentViewLink(), parentView);
}

TEST_F(FrontPanelTest, PropertiesGuiBecomesThePanelOnlyWithoutFrontPanel) {
    auto* props = new CInstModStartProps(m_synth.get(), m_module, Symbols()[kPropsSym], 0, 0);
    m_module->GetContents()->AddInst(props);
    EXPECT_EQ(props->m_panelWidth, 20);
    EXPECT_EQ(m_module->m_pFrontGuiStart, m_gui);
    EXPECT_TRUE(props->IsPropertiesPanel());

    CInstCustom* other = AddModule(Root(), 40, 4);
    auto* alone = new CInstModStartProps(m_synth.get(), other, Symbols()[kPropsSym], 0, 0);
    other->GetContents()->AddInst(alone);
    EXPECT_EQ(other->m_pGuiStart, alone);
}

} // namespace
} // namespace paneltest
