// Drag components behind a Mouse Area on a Module GUI fed with records: accumulator values per
// grid square, set inputs, send orders, saved values; the cursor and screens seams for hiding,
// holding and edge re-basing; the engine's hold when two drags share an area, when a component
// is deleted mid-drag and when the window ends a drag the release did not reach.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/gui/mouse/drag_components.h"
#include "components/gui/mouse/mouse_components.h"
#include "draw_fixture.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/link.h"
#include "platform/base/archive.h"
#include "platform/ui/application.h"
#include "platform/ui/cursor.h"
#include "platform/ui/screens.h"

namespace drawtest {
namespace {

class FakeCursor : public ui::CursorBackend {
public:
    void SetVisible(bool visible) override { m_visible.push_back(visible); }
    POINT GetPos() override { return m_pos; }
    void SetPos(POINT p) override {
        m_pos = p;
        m_moves.push_back({p.x, p.y});
    }
    POINT m_pos{500, 500};
    std::vector<bool> m_visible;
    std::vector<std::pair<int, int>> m_moves;
};

class FakeScreens : public ui::ScreensBackend {
public:
    std::vector<ui::ScreenInfo> GetScreens() override { return m_list; }
    std::vector<ui::ScreenInfo> m_list{{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}};
};

// The window: client pixels sit at m_origin on the screen.
class FakeView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override { ++m_redraws; }
    void RedrawComponentRect(CInst*, const RECT&) override { ++m_redraws; }
    void RedrawInvalidAreas() override { ++m_redraws; }
    void UpdateNavigator(bool) override {}
    void SetCapture() override { ++m_captures; }
    POINT ClientPointToScreen(POINT p) override { return POINT{p.x + m_origin.x, p.y + m_origin.y}; }
    POINT m_origin{1000, 200};
    int m_captures = 0;
    int m_redraws = 0;
};

// Logs which input each send reached and its trigger id.
class CSendLog : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override { m_sends.push_back({in, id}); }
    std::vector<int> Inputs() const {
        std::vector<int> ins;
        for (auto [in, id] : m_sends)
            ins.push_back(in);
        return ins;
    }
    std::vector<std::pair<int, int>> m_sends;
};

class DragTest : public DrawTest {
protected:
    static constexpr int kLog = 331;
    static constexpr int kDrag = 55, kDragA = 102, kDragX = 110, kDragY = 108, kDragXY = 111;

    void SetUp() override {
        DrawTest::SetUp();
        ui::SetCursorBackend(&m_cursor);
        ui::SetScreensBackend(&m_screens);
        m_synth->m_pView = &m_view;
        const int m = ctMouse, f = ctFloat, t = ctTrigger, b = ctBoolean;
        Connectors(65, {ctView, ctArea}, {m});
        Connectors(kDrag, {m, ctInt}, {f, f, b, t});
        Connectors(kDragA, {m}, {f, f});
        for (int id : {kDragX, kDragY})
            Connectors(id, {m, f, f, f, f, ctInt}, {f, t, t, t, b});
        Connectors(kDragXY, {m, f, f, f, f, f, f, f, f, ctInt}, {f, f, t, t, t, b});
        Connectors(kLog, std::vector<int>(6, ctFloat), {});
        // The shown module's view starts 16 by 8 pixels in.
        Root()->SetViewOrigin(16, 8);
        m_area = MouseArea(0, 0, 12, 8);
    }
    void TearDown() override {
        m_synth->m_pView = nullptr;
        DrawTest::TearDown();
        ui::SetCursorBackend(nullptr);
        ui::SetScreensBackend(nullptr);
    }
    CInstDrawMArea* MouseArea(float x, float y, float w, float h) {
        auto* a = Make<CInstDrawMArea>(65);
        Link(m_module, m_gui, 0, a, 0);
        Const(kConstArea)->m_area = Area{x, y, w, h};
        Link(m_module, m_module->GetContents()->GetInst(m_module->GetContents()->GetInstCount() - 1), 0, a,
             1);
        return a;
    }
    template <class T> T* Drag(int typeId, CInst* area = nullptr) {
        T* c = Make<T>(typeId);
        Link(m_module, area ? area : m_area, 0, c, 0);
        return c;
    }
    CInst* Make(int typeId) {
        switch (typeId) {
        case kDrag:
            return Drag<CInstMouseDrag>(kDrag);
        case kDragX:
            return Drag<CInstMouseDragAcuX>(kDragX);
        case kDragY:
            return Drag<CInstMouseDragAcuY>(kDragY);
        default:
            return Drag<CInstMouseDragAcuXY>(kDragXY);
        }
    }
    using DrawTest::Make;
    CSendLog* Log(CInst* from) {
        auto* l = Make<CSendLog>(kLog);
        for (int out = 0; out < from->GetOutputCount(); ++out)
            Link(m_module, from, out, l, out);
        l->m_sends.clear(); // a new link sends the value once
        return l;
    }
    // A point of the Module GUI's output; the record goes through the whole panel.
    void At(int kind, float x, float y) { Send(kind, x + 11, y + 5); }
    // The screen point of a press at (x, y): module (10, 4), panel area (1, 1), 8 pixels per
    // square, less the view origin, on the window at m_origin.
    POINT Screen(float x, float y) const {
        return POINT{LONG((x + 11) * 8 - 16 + 0.5f) + m_view.m_origin.x,
                     LONG((y + 5) * 8 - 8 + 0.5f) + m_view.m_origin.y};
    }
    bool Listed(CInst* c) const {
        for (CInst* held : m_synth->m_mouseDragComponents)
            if (held == c)
                return true;
        return false;
    }

    FakeCursor m_cursor;
    FakeScreens m_screens;
    FakeView m_view;
    CInstDrawMArea* m_area = nullptr;
};

// Min 0, max 1, change 0.1 per square, from 0.5: each step measures from the press, so an
// overshoot is not kept; both single-axis accumulators and the XY one on each of its axes.
TEST_F(DragTest, AccumulatorsMoveByWholeGridSquares) {
    struct Step {
        float squares;
        float value;
    };
    const std::vector<Step> steps = {{3, 0.8f}, {6, 1.0f}, {4, 0.9f}, {-2, 0.3f}, {-9, 0.0f}, {0, 0.5f}};
    for (int axis = 0; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        CInst* c;
        if (axis == 0 || axis == 1) {
            auto* one = axis == 0 ? static_cast<CMouseDragAxis*>(Drag<CInstMouseDragAcuX>(kDragX))
                                  : static_cast<CMouseDragAxis*>(Drag<CInstMouseDragAcuY>(kDragY));
            Float(one, 1, 0)->m_float = 0;
            Float(one, 2, 1);
            Float(one, 3, 0.1f);
            Float(one, 4, 0.5f);
            one->L2R_TriggerId(m_synth->NextTriggerId(), 4);
            c = one;
        } else {
            auto* xy = Drag<CInstMouseDragAcuXY>(kDragXY);
            const int base = axis == 2 ? 1 : 5;
            Float(xy, base, 0);
            Float(xy, base + 1, 1);
            Float(xy, base + 2, 0.1f);
            Float(xy, base + 3, 0.5f);
            xy->L2R_TriggerId(m_synth->NextTriggerId(), base + 3);
            c = xy;
        }
        const bool vertical = axis == 1 || axis == 3;
        const int out = axis == 3 ? 1 : 0;
        At(kMouseLeftDown, 4, 3);
        for (const Step& s : steps) {
            At(kMouseMoveCaptured, vertical ? 4 : 4 + s.squares, vertical ? 3 + s.squares : 3);
            EXPECT_NEAR(c->R2L_GetFloat(0, out), s.value, 1e-5f) << s.squares;
        }
        At(kMouseLeftUpCaptured, 4, 3);
        EXPECT_NEAR(c->R2L_GetFloat(0, out), 0.5f, 1e-5f);
        m_module->GetContents()->DeleteInst(c);
    }
}

TEST_F(DragTest, ScaleChangeRebasesAndMinAboveMaxGivesMin) {
    auto* x = Drag<CInstMouseDragAcuX>(kDragX);
    CConst* min = Float(x, 1, -10);
    CConst* max = Float(x, 2, 10);
    CConst* scale = Float(x, 3, 1);
    At(kMouseLeftDown, 2, 2);
    At(kMouseMoveCaptured, 4, 2);
    EXPECT_FLOAT_EQ(x->m_value, 2.0f);
    // The value reached is the new base; the distance still counts from the press.
    scale->m_float = 0.5f;
    At(kMouseMoveCaptured, 5, 2);
    EXPECT_FLOAT_EQ(x->m_value, 3.5f);
    At(kMouseMoveCaptured, 2, 2);
    EXPECT_FLOAT_EQ(x->m_value, 2.0f);
    min->m_float = 3;
    max->m_float = 1;
    At(kMouseMoveCaptured, 9, 2);
    EXPECT_FLOAT_EQ(x->m_value, 3.0f);
    At(kMouseLeftUpCaptured, 9, 2);
    // Scale 0 (unlinked reads 0): a drag changes nothing.
    scale->m_float = 0;
    min->m_float = -10;
    max->m_float = 10;
    At(kMouseLeftDown, 2, 2);
    At(kMouseMoveCaptured, 7, 2);
    EXPECT_FLOAT_EQ(x->m_value, 3.0f);
    At(kMouseLeftUpCaptured, 7, 2);
}

TEST_F(DragTest, SendOrdersOfADrag) {
    struct Case {
        int typeId;
        std::vector<int> press, step, release;
        int dragging; // the output sent with the incoming trigger id
    } cases[] = {
        {kDrag, {0, 1, 2, 3}, {0, 1, 3}, {2, 3}, -1},
        {kDragX, {4}, {1, 0, 2}, {1, 0, 2, 3, 4}, 4},
        {kDragY, {4}, {1, 0, 2}, {1, 0, 2, 3, 4}, 4},
        {kDragXY, {5}, {2, 0, 1, 3}, {2, 0, 1, 3, 4, 5}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInst* d = Make(c.typeId);
        CSendLog* log = Log(d);
        const int dragging = c.typeId == kDrag ? 2 : c.dragging;
        At(kMouseLeftDown, 1, 1);
        EXPECT_EQ(log->Inputs(), c.press);
        EXPECT_TRUE(d->R2L_GetBoolean(0, dragging));
        log->m_sends.clear();
        At(kMouseMoveCaptured, 2, 2);
        EXPECT_EQ(log->Inputs(), c.step);
        log->m_sends.clear();
        At(kMouseLeftUpCaptured, 2, 2);
        EXPECT_EQ(log->Inputs(), c.release);
        EXPECT_FALSE(d->R2L_GetBoolean(0, dragging));
        if (c.dragging >= 0 && log->m_sends.size() >= 2) {
            // "Dragging" goes out with the release's own id; the others with fresh ones.
            const auto& sends = log->m_sends;
            EXPECT_NE(sends[sends.size() - 1].second, sends[sends.size() - 2].second);
        }
        m_module->GetContents()->DeleteInst(log);
        m_module->GetContents()->DeleteInst(d);
    }
}

TEST_F(DragTest, SetInputsClampAndSendTheirOwnOutputs) {
    auto* x = Drag<CInstMouseDragAcuX>(kDragX);
    Float(x, 1, 0);
    Float(x, 2, 1);
    CConst* set = Float(x, 4, 7);
    CSendLog* log = Log(x);
    x->L2R_TriggerId(40, 4);
    EXPECT_FLOAT_EQ(x->m_value, 1.0f) << "clamped to max";
    EXPECT_EQ(log->m_sends, (std::vector<std::pair<int, int>>{{0, 40}})) << "only Current Value, with t";
    set->m_float = 0.25f;
    x->L2R_TriggerId(40, 4);
    EXPECT_FLOAT_EQ(x->m_value, 1.0f) << "the same id again does nothing";
    x->L2R_TriggerId(41, 1);
    x->L2R_TriggerId(41, 4);
    EXPECT_FLOAT_EQ(x->m_value, 1.0f) << "an id taken by another input counts as handled";
    x->L2R_TriggerId(42, 4);
    EXPECT_FLOAT_EQ(x->m_value, 0.25f);
    EXPECT_EQ(x->R2L_GetInt(0, 0), 0);

    auto* xy = Drag<CInstMouseDragAcuXY>(kDragXY);
    Float(xy, 1, -5);
    Float(xy, 2, 5);
    Float(xy, 4, -9);
    Float(xy, 5, 0);
    Float(xy, 6, 3);
    Float(xy, 8, 2.5f);
    CSendLog* xyLog = Log(xy);
    xy->L2R_TriggerId(50, 4);
    xy->L2R_TriggerId(50, 8);
    EXPECT_FLOAT_EQ(xy->m_valueX, -5.0f);
    EXPECT_FLOAT_EQ(xy->m_valueY, 2.5f) << "each axis has its own guard";
    EXPECT_EQ(xy->R2L_GetInt(0, 1), 2);
    EXPECT_EQ(xyLog->m_sends, (std::vector<std::pair<int, int>>{{0, 50}, {2, 50}, {1, 50}, {2, 50}}));
}

TEST_F(DragTest, AccumulatorsSaveTheirValuesOnly) {
    auto* x = Drag<CInstMouseDragAcuY>(kDragY);
    x->m_value = 0.625f;
    auto* xy = Drag<CInstMouseDragAcuXY>(kDragXY);
    xy->m_valueX = -3.5f;
    xy->m_valueY = 12.0f;
    auto* drag = Drag<CInstMouseDrag>(kDrag);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        x->SaveData(ar);
    }
    EXPECT_EQ(file.GetLength(), 4u);
    {
        CArchive ar(&file, CArchive::store);
        xy->SaveData(ar);
        drag->SaveData(ar);
    }
    EXPECT_EQ(file.GetLength(), 12u);
    file.SeekToBegin();
    auto* y2 = Drag<CInstMouseDragAcuY>(kDragY);
    auto* xy2 = Drag<CInstMouseDragAcuXY>(kDragXY);
    {
        CArchive ar(&file, CArchive::load);
        y2->LoadData(ar, 108);
        xy2->LoadData(ar, 108);
    }
    EXPECT_FLOAT_EQ(y2->m_value, 0.625f);
    EXPECT_FLOAT_EQ(xy2->m_valueX, -3.5f);
    EXPECT_FLOAT_EQ(xy2->m_valueY, 12.0f);
    EXPECT_FALSE(xy2->m_dragging);
}

// Mode 1 hides the cursor at the press, puts it back at the press point at a screen edge (the
// value goes on from where it was) and at the end.
TEST_F(DragTest, HideAndHoldRebasesAtTheEdgesOfThePrimaryScreen) {
    auto* x = Drag<CInstMouseDragAcuX>(kDragX);
    Float(x, 1, -100);
    Float(x, 2, 100);
    Float(x, 3, 1);
    Int(x, 5, 1);
    At(kMouseLeftDown, 2, 1);
    const POINT hold = Screen(2, 1);
    EXPECT_EQ(x->m_holdPoint.x, hold.x);
    EXPECT_EQ(x->m_holdPoint.y, hold.y);
    EXPECT_EQ(m_cursor.m_visible, std::vector<bool>{false});
    EXPECT_EQ(m_view.m_captures, 1);

    struct Step {
        float x;     // the record's point
        LONG cursor; // the screen position the cursor reports
        float value;
        bool moved;
    } steps[] = {
        {5, 1200, 3, false},  {6, 0, 4, true},     // left edge: re-based at 4
        {7, 1100, 9, false},                       // the press still counts: 4 + (7 - 2)
        {8, 1915, 10, false}, {9, 1916, 11, true}, // the last 5 pixels on the right
        {3, 1500, 12, false},
    };
    for (const Step& s : steps) {
        m_cursor.m_moves.clear();
        m_cursor.m_pos = POINT{s.cursor, 300};
        At(kMouseMoveCaptured, s.x, 1);
        EXPECT_FLOAT_EQ(x->m_value, s.value) << s.x;
        EXPECT_EQ(m_cursor.m_moves.size(), s.moved ? 1u : 0u) << s.x;
        if (s.moved) {
            EXPECT_EQ(m_cursor.m_moves[0], std::make_pair(int(hold.x), int(hold.y)));
        }
    }
    m_cursor.m_moves.clear();
    At(kMouseLeftUpCaptured, 3, 1);
    EXPECT_EQ(m_cursor.m_visible, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_cursor.m_moves, (std::vector<std::pair<int, int>>{{hold.x, hold.y}}));
    EXPECT_EQ(ui::CursorCounter(), 0);
}

// Mode 2 hides but never moves the cursor on the single-axis accumulators; XY re-centres at the
// edges in both modes, and in mode 2 the cursor reappears where it is.
TEST_F(DragTest, HideOnlyNeverMovesTheCursor) {
    auto* x = Drag<CInstMouseDragAcuX>(kDragX);
    Float(x, 2, 100);
    Float(x, 3, 1);
    Int(x, 5, 2);
    At(kMouseLeftDown, 2, 1);
    m_cursor.m_pos = POINT{0, 300};
    At(kMouseMoveCaptured, 6, 1);
    EXPECT_FLOAT_EQ(x->m_value, 4.0f);
    At(kMouseMoveCaptured, 7, 1);
    EXPECT_FLOAT_EQ(x->m_value, 5.0f) << "no re-base";
    At(kMouseLeftUpCaptured, 7, 1);
    EXPECT_TRUE(m_cursor.m_moves.empty());
    EXPECT_EQ(m_cursor.m_visible, (std::vector<bool>{false, true}));
    m_module->GetContents()->DeleteInst(x);

    auto* xy = Drag<CInstMouseDragAcuXY>(kDragXY);
    Float(xy, 2, 100);
    Float(xy, 3, 1);
    Float(xy, 6, 100);
    Float(xy, 7, 1);
    CConst* mode = Int(xy, 9, 2);
    for (int m : {2, 1}) {
        SCOPED_TRACE(m);
        mode->m_int = m;
        xy->m_valueX = xy->m_valueY = 0;
        m_cursor.m_moves.clear();
        At(kMouseLeftDown, 2, 1);
        const POINT hold = Screen(2, 1);
        m_cursor.m_pos = POINT{700, 1076}; // the bottom 5 rows
        At(kMouseMoveCaptured, 3, 4);
        EXPECT_FLOAT_EQ(xy->m_valueX, 1.0f);
        EXPECT_FLOAT_EQ(xy->m_valueY, 3.0f);
        EXPECT_EQ(m_cursor.m_moves, (std::vector<std::pair<int, int>>{{hold.x, hold.y}}));
        m_cursor.m_pos = POINT{700, 0};
        At(kMouseMoveCaptured, 4, 4);
        EXPECT_FLOAT_EQ(xy->m_valueX, 3.0f) << "both axes went on from the values reached";
        EXPECT_FLOAT_EQ(xy->m_valueY, 6.0f);
        m_cursor.m_pos = POINT{700, 600};
        At(kMouseMoveCaptured, 4, 4);
        EXPECT_EQ(m_cursor.m_moves.size(), 2u);
        At(kMouseLeftUpCaptured, 4, 4);
        EXPECT_EQ(m_cursor.m_moves.size(), m == 1 ? 3u : 2u);
        EXPECT_EQ(ui::CursorCounter(), 0);
    }
}

// The window sits on a monitor above the primary one: Y's edges are that monitor's, taken at
// the press.
TEST_F(DragTest, YDragOnAMonitorAboveTheFirst) {
    m_screens.m_list.push_back({RECT{0, -1024, 1280, 0}, RECT{0, -1024, 1280, -40}, false});
    m_view.m_origin = POINT{100, -900};
    auto* y = Drag<CInstMouseDragAcuY>(kDragY);
    Float(y, 1, -100);
    Float(y, 2, 100);
    Float(y, 3, 1);
    Int(y, 5, 1);
    At(kMouseLeftDown, 2, 1);
    EXPECT_LT(y->m_holdPoint.y, 0);
    EXPECT_EQ(y->m_monitorRect.top, -1024);
    EXPECT_EQ(y->m_monitorRect.bottom, 0);
    // The monitor changes after the press: the rectangle taken then still counts.
    m_screens.m_list.pop_back();
    struct Step {
        LONG cursor;
        bool edge;
    } steps[] = {{-1023, false}, {-1024, true}, {-6, false}, {-5, false}, {-4, true}, {500, true}};
    for (const Step& s : steps) {
        m_cursor.m_moves.clear();
        m_cursor.m_pos = POINT{300, s.cursor};
        At(kMouseMoveCaptured, 2, 3);
        EXPECT_EQ(m_cursor.m_moves.size(), s.edge ? 1u : 0u) << s.cursor;
    }
    At(kMouseLeftUpCaptured, 2, 3);
    EXPECT_EQ(m_cursor.m_pos.y, y->m_holdPoint.y);
}

// Both take the press (the area stops only after offering it to every link); the engine's holder
// is the one reached last, which is the one linked first; the release reaches both.
TEST_F(DragTest, TwoMouseDragsOnOneArea) {
    auto* first = Drag<CInstMouseDrag>(kDrag);
    auto* second = Drag<CInstMouseDrag>(kDrag);
    At(kMouseLeftDown, 3, 2);
    EXPECT_TRUE(first->m_dragging);
    EXPECT_TRUE(second->m_dragging);
    EXPECT_EQ(m_synth->m_pMouseCapture, first);
    EXPECT_TRUE(Listed(first) && Listed(second));
    At(kMouseMoveCaptured, 5, 6);
    EXPECT_FLOAT_EQ(first->R2L_GetFloat(0, 0), 5.0f);
    EXPECT_FLOAT_EQ(second->R2L_GetFloat(0, 1), 6.0f);
    At(kMouseLeftUpCaptured, 5, 6);
    EXPECT_FALSE(first->m_dragging || second->m_dragging);
    EXPECT_TRUE(m_synth->m_mouseDragComponents.empty());
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    EXPECT_FALSE(m_area->GetInput(0)->GetLink(0)->IsCaptured()) << "the path is released";
    // A new press starts both again.
    At(kMouseLeftDown, 3, 2);
    EXPECT_TRUE(first->m_dragging && second->m_dragging);
    At(kMouseLeftUpCaptured, 3, 2);
}

// Mouse DragA gets no steps alone: nothing marks its link. Where the link is marked it reports
// the pointer on the whole panel and asks for a repaint; it never holds the engine's mouse.
TEST_F(DragTest, MouseDragAReportsThePanelPointWhileItsPathIsMarked) {
    auto* a = Drag<CInstMouseDragAbs>(kDragA);
    CSendLog* log = Log(a);
    At(kMouseLeftDown, 3, 2);
    At(kMouseMoveCaptured, 4, 4);
    EXPECT_TRUE(log->m_sends.empty());
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr) << "it holds nothing of the engine";
    EXPECT_TRUE(m_synth->m_mouseDragComponents.empty());
    EXPECT_EQ(m_view.m_captures, 1) << "but it captures the window";
    At(kMouseLeftUpCaptured, 4, 4);

    MouseEventRecord press = Record(kMouseLeftDown, 3, 2);
    press.moduleGui = m_gui;
    a->L2R_TriggerId(1, &press, 0);
    EXPECT_EQ(press.handled, 0);
    // A capture request through its own link marks the path down to it.
    a->GetInput(0)->R2L_CaptureMouse(m_synth->NextTriggerId());
    const int redraws = m_view.m_redraws;
    At(kMouseMoveCaptured, 7.5f, 4);
    ProcessGuiEvents(0); // the redraw is drawn from the event loop
    EXPECT_FLOAT_EQ(a->R2L_GetFloat(0, 0), 7.5f) << "relative to the panel, not the area";
    EXPECT_EQ(a->R2L_GetInt(0, 1), 4);
    EXPECT_EQ(log->Inputs(), (std::vector<int>{0, 1}));
    EXPECT_GT(m_view.m_redraws, redraws);
    At(kMouseLeftUpCaptured, 7.5f, 4);
    EXPECT_EQ(a->m_pModuleGui, nullptr);

    // A press while another component holds the engine's mouse is not taken.
    m_synth->m_pMouseCapture = m_gui;
    a->L2R_TriggerId(2, &press, 0);
    EXPECT_EQ(a->m_pModuleGui, nullptr);
    m_synth->m_pMouseCapture = nullptr;
}

// Deleting a component mid-drag, or the module that holds it, leaves nothing behind: no
// holder, no listed component, no marked path, the cursor shown.
TEST_F(DragTest, DeletedMidDragLeavesNoCaptureState) {
    CInstCustom* const mainModule = m_module;
    CInstModStart* const mainGui = m_gui;
    CInstDrawMArea* const mainArea = m_area;
    for (bool wholeModule : {false, true}) {
        for (int typeId : {kDrag, kDragX, kDragY, kDragXY}) {
            SCOPED_TRACE(typeId * 10 + wholeModule);
            if (wholeModule) {
                // A panel of its own at the same place, so that the same points reach it.
                m_module = AddModule(Root(), 10, 4);
                m_gui =
                    new CInstModStart(m_synth.get(), m_module, moduletest::Symbols()[kGuiSym], 2, 2, true);
                m_module->GetContents()->AddInst(m_gui);
                m_gui->SetArea(1, 1, 16, 10, false);
                m_area = MouseArea(0, 0, 12, 8);
            }
            CInst* d = Make(typeId);
            Int(d, d->GetInputCount() - 1, 1);
            At(kMouseLeftDown, 3, 2);
            ASSERT_EQ(m_synth->m_pMouseCapture, d);
            ASSERT_EQ(ui::CursorCounter(), -1);
            CLink* path = m_area->GetInput(0)->GetLink(0);
            ASSERT_TRUE(path->IsCaptured());
            if (wholeModule) {
                // Cut and put back (undo) first: the drag has ended and a press starts one again.
                m_module->Disconnect();
                EXPECT_FALSE(static_cast<CMouseDragBase*>(d)->m_dragging);
                EXPECT_EQ(ui::CursorCounter(), 0);
                m_module->Reconnect();
                At(kMouseLeftDown, 3, 2);
                EXPECT_TRUE(static_cast<CMouseDragBase*>(d)->m_dragging);
                Root()->GetContents()->DeleteInst(m_module);
                m_module = mainModule;
                m_gui = mainGui;
                m_area = mainArea;
            } else {
                m_module->GetContents()->DeleteInst(d);
                EXPECT_FALSE(path->IsCaptured());
            }
            EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
            EXPECT_TRUE(m_synth->m_mouseDragComponents.empty());
            EXPECT_EQ(ui::CursorCounter(), 0);
            ASSERT_FALSE(m_cursor.m_visible.empty());
            EXPECT_TRUE(m_cursor.m_visible.back());
            // Later events and a window release find nothing that dangles.
            At(kMouseMoveCaptured, 4, 4);
            At(kMouseLeftUpCaptured, 4, 4);
            m_synth->EndDrags();
        }
    }
}

// The window ends a drag its release did not reach: the component gives up the path, shows the
// cursor (back at the press point in mode 1), reports the drag over and takes the next press.
TEST_F(DragTest, DragEndedByTheWindowResetsTheComponent) {
    struct Case {
        int typeId;
        int dragging;
    } cases[] = {{kDrag, 2}, {kDragX, 4}, {kDragY, 4}, {kDragXY, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInst* d = Make(c.typeId);
        Int(d, d->GetInputCount() - 1, 1);
        CSendLog* log = Log(d);
        At(kMouseLeftDown, 3, 2);
        ASSERT_TRUE(d->R2L_GetBoolean(0, c.dragging));
        ASSERT_TRUE(Listed(d));
        m_cursor.m_moves.clear();
        m_cursor.m_pos = POINT{5, 5};
        log->m_sends.clear();
        m_synth->EndDrags();
        EXPECT_FALSE(d->R2L_GetBoolean(0, c.dragging));
        EXPECT_EQ(log->Inputs(), std::vector<int>{c.dragging});
        EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
        EXPECT_TRUE(m_synth->m_mouseDragComponents.empty());
        EXPECT_FALSE(m_area->GetInput(0)->GetLink(0)->IsCaptured());
        EXPECT_EQ(ui::CursorCounter(), 0);
        const POINT hold = Screen(3, 2);
        EXPECT_EQ(m_cursor.m_moves, (std::vector<std::pair<int, int>>{{hold.x, hold.y}}));
        // Moves no longer reach it; a new press starts a drag.
        At(kMouseMoveCaptured, 5, 5);
        At(kMouseLeftDown, 3, 2);
        EXPECT_TRUE(d->R2L_GetBoolean(0, c.dragging));
        At(kMouseLeftUpCaptured, 3, 2);
        EXPECT_EQ(ui::CursorCounter(), 0);
        m_module->GetContents()->DeleteInst(log);
        m_module->GetContents()->DeleteInst(d);
    }
}

TEST_F(DragTest, EveryDragClassIsRegistered) {
    for (const char* cls : {"CInstMouseDrag", "CInstMouseDragAbs", "CInstMouseDragAcuX", "CInstMouseDragAcuY",
                            "CInstMouseDragAcuXY"})
        EXPECT_TRUE(IsComponentClassRegistered(cls)) << cls;
    EXPECT_EQ(Drag<CInstMouseDragAbs>(kDragA)->GetTypeName(), CString("Mouse DragA"));
    EXPECT_EQ(Drag<CInstMouseDragAcuY>(kDragY)->GetTypeName(), CString("Y Drag Accumulate"));
}

} // namespace
} // namespace drawtest
