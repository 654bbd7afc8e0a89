// Mouse message components on a Module GUI fed with records: Mouse Area edges and stop, the
// captured-move doubling, Mouse Over's half-open edges, Mouse Capture's rewritten kinds, the
// click points as receivers see them, Show Cursor on a cursor backend that records what it is
// asked, and components removed while they hold the mouse or the cursor.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "catalogue/component_factory.h"
#include "components/gui/mouse/mouse_components.h"
#include "draw_fixture.h"
#include "engine/synth.h"
#include "model/link.h"
#include "platform/ui/cursor.h"
#include "support/worker_waves.h"

namespace drawtest {
namespace {

// Stands in for the system cursor and records what it is asked. SetVisible appends to two lists
// together, so entry i of m_onGuiThread tells which thread made call i of m_visible. SetPos also
// stores the point, so a later GetPos answers with it.
class FakeCursor : public ui::CursorBackend {
public:
    void SetVisible(bool visible) override {
        m_visible.push_back(visible);
        m_onGuiThread.push_back(IsGuiThread());
    }
    POINT GetPos() override { return m_pos; }
    void SetPos(POINT p) override {
        m_pos = p;
        m_moves.push_back({p.x, p.y});
    }
    // A start point away from the origin, so a restored position of {100, 200} cannot be mistaken
    // for a zeroed one.
    POINT m_pos{100, 200};
    std::vector<bool> m_visible;
    std::vector<bool> m_onGuiThread;
    std::vector<std::pair<int, int>> m_moves;
};

// Logs every value send with the float its input reads then.
class CLog : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    // The value is pulled back through the input while the send is still running, so each entry
    // holds what a receiver reads at that moment, not the final value.
    void L2R_TriggerId(int id, int in) override {
        m_log.push_back({in, GetInput(in)->R2L_GetFloat(id)});
        ++m_sends;
    }
    std::vector<std::pair<int, float>> m_log;
    int m_sends = 0;
};

class MouseComponentsTest : public DrawTest {
protected:
    static constexpr int kLog = 330;
    // The fake goes in before a test makes its first component, and g_cursorShown is set by hand
    // because it is a global that an earlier test may have left false.
    void SetUp() override {
        DrawTest::SetUp();
        ui::SetCursorBackend(&m_cursor);
        g_cursorShown = true;
        const int v = ctView, m = ctMouse;
        Connectors(kLog, {ctFloat, ctFloat, ctFloat}, {});
        Connectors(65, {v, ctArea}, {m});
        // The six click types share one layout: mouse in; X, Y and a trigger out. That is why the
        // tests link outputs 0 and 1 for the point and output 2 to count clicks.
        for (int id : {89, 213, 209, 333, 334, 335})
            Connectors(id, {m}, {ctFloat, ctFloat, ctTrigger});
        Connectors(222, {m}, {ctFloat, ctFloat});
        Connectors(225, {v, ctArea}, {ctBoolean});
        Connectors(499, {m, ctArea}, {ctBoolean});
        Connectors(442, {v}, {v});
        Connectors(426, {m, ctTrigger, ctTrigger}, {m});
        Connectors(329, {ctBoolean, ctBoolean}, {});
        m_gui->m_mouseMovesDefault = 1;
    }
    // The base teardown runs while the fake is still installed, so cursor calls made during it
    // land there. The backend is cleared afterwards because m_cursor goes away with the fixture.
    void TearDown() override {
        DrawTest::TearDown();
        ui::SetCursorBackend(nullptr);
    }
    // Module GUI output coordinates: a point p there is sent at p + (11, 5).
    void At(int kind, float x, float y) { Send(kind, x + 11, y + 5); }
    // Makes an area fed by from on input 0 and by a new area constant on input 1. Link order
    // matters to the tests, since it decides which of two areas is offered a press first.
    CInstDrawMArea* MouseArea(CInst* from, float x, float y, float w, float h) {
        auto* a = Make<CInstDrawMArea>(65);
        Link(m_module, from, 0, a, 0);
        Const(kConstArea)->m_area = Area{x, y, w, h};
        // The constant is found as the last instance in the module, so nothing may be made between
        // the Const call and this link.
        Link(m_module, m_module->GetContents()->GetInst(m_module->GetContents()->GetInstCount() - 1), 0, a,
             1);
        return a;
    }
    // typeId picks the connectors and kind the message the component answers to. The caller must
    // keep them paired, for example 89 with kMouseLeftDown.
    CInstMouseClick* Clicks(CInst* from, int typeId, int kind) {
        auto* c = Make<CInstMouseClick>(typeId, kind);
        Link(m_module, from, 0, c, 0);
        return c;
    }
    // Links output outs[i] to log input i, so the first half of a log entry is the position in
    // outs, not the output number: with {2}, output 2 is logged as 0.
    CLog* Log(CInst* from, std::vector<int> outs) {
        auto* l = Make<CLog>(kLog);
        for (size_t i = 0; i < outs.size(); ++i)
            Link(m_module, from, outs[i], l, int(i));
        // Cleared after linking, so a send caused by making the links is not counted as the test's
        // own.
        l->m_log.clear();
        l->m_sends = 0;
        return l;
    }
    FakeCursor m_cursor;
};

// The area at 2, 2 with size 4 by 3 spans x 2 to 6 and y 2 to 5, and both far edges count as
// inside: (6, 5) hits while x 6.01 misses. Clicks, the hit test and the cursor query must agree on
// this.
TEST_F(MouseComponentsTest, AreaEdgesAreInsideForClicksAndTheHitTest) {
    CInstDrawMArea* area = MouseArea(m_gui, 2, 2, 4, 3);
    CInstMouseClick* down = Clicks(area, 89, kMouseLeftDown);
    CLog* log = Log(down, {0, 1});
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{2, 2, true},      {6, 5, true},      {4, 3, true},
                 {6.01f, 3, false}, {1.99f, 3, false}, {4, 5.01f, false}};
    for (const Case& c : cases) {
        log->m_log.clear();
        At(kMouseLeftDown, c.x, c.y);
        EXPECT_EQ(!log->m_log.empty(), c.inside) << c.x << "," << c.y;
        if (c.inside && log->m_log.size() == 2) {
            // X then Y, each as its own send, as the receiver sees the point.
            EXPECT_EQ(log->m_log[0], std::make_pair(0, c.x));
            EXPECT_EQ(log->m_log[1], std::make_pair(1, c.y));
        }
        // These two calls go straight to the area, so they take the point in its own coordinates,
        // without the (11, 5) offset that At adds. The cursor query answers 0 inside and -1
        // outside.
        EXPECT_EQ(area->L2R_TriggerId(BYTE(0), nullptr, c.x, c.y, 0), c.inside);
        EXPECT_EQ(area->L2R_GetMouseCursor(m_synth->NextTriggerId(), 0, c.x, c.y), c.inside ? 0 : -1);
    }
}

TEST_F(MouseComponentsTest, UnlinkedAreaPassesMovesButNoClicks) {
    auto* area = Make<CInstDrawMArea>(65);
    Link(m_module, m_gui, 0, area, 0);
    auto* move = Make<CInstMouseMove>(222);
    Link(m_module, area, 0, move, 0);
    CInstMouseClick* down = Clicks(area, 89, kMouseLeftDown);
    CLog* moves = Log(move, {0, 1});
    CLog* downs = Log(down, {0});
    At(kMouseLeftDown, 3, 3);
    // The negative fraction tells truncation from rounding down: -2.75 becomes -2, where a floor
    // would give -3.
    At(kMouseMove, 3.5f, -2.75f);
    EXPECT_TRUE(downs->m_log.empty());
    ASSERT_EQ(moves->m_log.size(), 2u);
    EXPECT_FLOAT_EQ(move->R2L_GetFloat(0, 1), -2.75f);
    EXPECT_EQ(move->R2L_GetInt(0, 1), -2) << "truncated toward zero";
    EXPECT_EQ(down->R2L_GetInt(0, 0), 0) << "the click family answers no Int";
}

// Both areas cover the same rectangle, so link order alone decides who gets the press, and a press
// taken by the second must not go on to the first.
TEST_F(MouseComponentsTest, HandledPressStopsTheEarlierLinkedArea) {
    CInstDrawMArea* first = MouseArea(m_gui, 0, 0, 8, 8);
    CInstMouseClick* firstDown = Clicks(first, 89, kMouseLeftDown);
    CInstDrawMArea* second = MouseArea(m_gui, 0, 0, 8, 8);
    CInstMouseClick* secondDown = Clicks(second, 89, kMouseLeftDown);
    CLog* a = Log(firstDown, {2});
    CLog* b = Log(secondDown, {2});
    At(kMouseLeftDown, 4, 4);
    EXPECT_EQ(b->m_sends, 1) << "the later-linked area is offered first";
    EXPECT_EQ(a->m_sends, 0);
    // A press outside the second area only: the first one takes it.
    CConst* secondArea = static_cast<CConst*>(second->GetInput(1)->GetLink(0)->GetOutput()->GetOwner());
    // The constant is changed in place with no relinking, so the area has to read its input again
    // for the next press. Its rectangle now runs from 10 to 11, which leaves (4, 4) to the first
    // area.
    secondArea->m_area = Area{10, 10, 1, 1};
    At(kMouseLeftDown, 4, 4);
    EXPECT_EQ(a->m_sends, 1);
}

TEST_F(MouseComponentsTest, ClickFamilyTakesOneKindEachEvenWhenHandled) {
    CInstDrawMArea* area = MouseArea(m_gui, 0, 0, 8, 8);
    const std::pair<int, int> members[] = {{89, kMouseLeftDown},    {213, kMouseLeftUp},
                                           {209, kMouseRightDown},  {333, kMouseRightUp},
                                           {334, kMouseLeftDouble}, {335, kMouseRightDouble}};
    for (auto [typeId, kind] : members) {
        CInstMouseClick* c = Clicks(area, typeId, kind);
        CLog* log = Log(c, {2});
        for (int k : {kMouseLeftDown, kMouseLeftUp, kMouseRightDown, kMouseRightUp, kMouseLeftDouble,
                      kMouseRightDouble}) {
            // A new record for each kind, marked handled beforehand: the component must still send
            // for its own kind and must leave the flag as it found it.
            MouseEventRecord r = Record(k, 1, 2);
            r.handled = 1;
            // Trigger id 1 is used for all six kinds, so the matching one gets through even when
            // the same id came before. Mouse messages are not dropped for a repeated id here,
            // unlike the trigger inputs of Mouse Capture.
            c->L2R_TriggerId(1, &r, 0);
            EXPECT_EQ(r.handled, 1);
        }
        EXPECT_EQ(log->m_sends, 1) << c->GetTypeName().GetString();
        EXPECT_FLOAT_EQ(c->R2L_GetFloat(0, 1), 2.0f);
        // Output 2 is the trigger, which reads as 0 when asked for a float.
        EXPECT_FLOAT_EQ(c->R2L_GetFloat(0, 2), 0.0f);
    }
}

TEST_F(MouseComponentsTest, CapturedMoveReachesTheAreaTwice) {
    CInstDrawMArea* area = MouseArea(m_gui, 0, 0, 2, 2);
    auto* move = Make<CInstMouseMove>(222);
    // A drag behind the area marked this link.
    Link(m_module, area, 0, move, 0)->SetCaptured(true);
    CLog* log = Log(move, {0, 1});
    // The point lies outside the 2 by 2 area, so it is the captured mark on the link that lets the
    // move through. Two messages with an X and a Y send each make the four sends expected below.
    MouseEventRecord r = Record(kMouseMoveCaptured, 30, 40);
    area->L2R_TriggerId(1, &r, 0);
    EXPECT_EQ(log->m_sends, 4) << "kind 4, then its copy as kind 3";
    EXPECT_FLOAT_EQ(move->m_mouseX, 30.0f);
    EXPECT_EQ(r.kind, kMouseMoveCaptured) << "the copy's changes stay with the copy";
}

// The far edges are outside here, unlike Mouse Area's: with x from 2 to 6 and y from 2 to 5, both
// (6, 3) and (3, 5) count as off.
TEST_F(MouseComponentsTest, MouseOverHalfOpenEdgesAndOneSendPerChange) {
    auto* over = Make<CInstMouseOver>(225);
    Link(m_module, m_gui, 0, over, 0);
    Const(kConstArea)->m_area = Area{2, 2, 4, 3};
    Link(m_module, m_module->GetContents()->GetInst(m_module->GetContents()->GetInstCount() - 1), 0, over, 1);
    auto* l = Make<CLog>(kLog);
    Link(m_module, over, 0, l, 0);
    l->m_sends = 0;
    // sends is a running total that grows when the state flips: entering gives 1, moving within
    // stays at 1, leaving gives 2, a further point outside stays at 2, then re-entry gives 3 and
    // the far point 4.
    struct Step {
        float x, y;
        bool over;
        int sends;
    } steps[] = {{2, 2, true, 1},  {5.9f, 4.9f, true, 1}, {6, 3, false, 2},
                 {3, 5, false, 2}, {3, 3, true, 3},       {-1e6f, -1e6f, false, 4}};
    for (const Step& s : steps) {
        At(kMouseMove, s.x, s.y);
        EXPECT_EQ(over->R2L_GetBoolean(0, 0), s.over) << s.x << "," << s.y;
        EXPECT_EQ(l->m_sends, s.sends) << s.x << "," << s.y;
    }
    // Clicks change nothing and are not passed on.
    At(kMouseLeftDown, 3, 3);
    // The last step left the state off, so a click inside the area that was treated as a move
    // would turn it on.
    EXPECT_FALSE(over->m_isOver);
}

TEST_F(MouseComponentsTest, MoveBlockerDropsOnlyPlainMoves) {
    auto* blocker = Make<CInstMouseMoveBlocker>(442);
    Link(m_module, m_gui, 0, blocker, 0);
    CTestControl* c = AddControl(blocker, 0, 0, 8, 8);
    c->m_take = false;
    // Marked by hand, since no Mouse Capture is in this chain to mark the link for captured kinds.
    c->GetInput(0)->GetLink(0)->SetCaptured(true);
    for (int k : {kMouseMove, kMouseMoveCaptured, kMouseLeftUp, kMouseRightDown, kMouseLeftDown}) {
        MouseEventRecord r = Record(k, 1, 1);
        blocker->L2R_TriggerId(1, &r, 0);
    }
    // Five records go in and four come out in the same order. The captured move keeps its kind and
    // arrives once, so the blocker neither rewrites it nor doubles it.
    EXPECT_EQ(c->Kinds(),
              (std::vector<int>{kMouseMoveCaptured, kMouseLeftUp, kMouseRightDown, kMouseLeftDown}));
}

// Input 1 starts the capture and input 2 ends it. Starting sets three things that ending must undo
// together: the component's own flag, the synth's capture pointer and the captured mark on the
// incoming link.
TEST_F(MouseComponentsTest, CaptureRewritesKindsAndMarksThePath) {
    CInstDrawMArea* area = MouseArea(m_gui, 0, 0, 2, 2);
    auto* capture = Make<CInstMouseCapture>(426);
    Link(m_module, area, 0, capture, 0);
    CTestControl* behind = AddControl(capture, 0, 0, 100, 100);
    behind->m_take = false;

    capture->L2R_TriggerId(50, 1);
    EXPECT_TRUE(capture->m_capturing);
    EXPECT_EQ(m_synth->m_pMouseCapture, capture);
    EXPECT_TRUE(capture->GetInput(0)->GetLink(0)->IsCaptured());
    // The stop reuses id 50, which the start has already consumed, so it has no effect. The real
    // stop further down needs the new id 51.
    capture->L2R_TriggerId(50, 2);
    EXPECT_TRUE(capture->m_capturing) << "a trigger id already handled is ignored";

    // Far outside the area: the marked path carries the captured kinds, rewritten.
    At(kMouseMoveCaptured, 40, 40);
    At(kMouseLeftUpCaptured, 40, 40);
    // The area passes the captured move on and then a plain copy. The capture rewrites the first
    // to kMouseMove and the second already is one, hence two moves. The captured release is not
    // doubled and arrives once as kMouseLeftUp.
    EXPECT_EQ(behind->Kinds(), (std::vector<int>{kMouseMove, kMouseMove, kMouseLeftUp}));
    EXPECT_FLOAT_EQ(behind->m_seen.back().x, 40.0f);

    capture->L2R_TriggerId(51, 2);
    EXPECT_FALSE(capture->m_capturing);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    EXPECT_FALSE(capture->GetInput(0)->GetLink(0)->IsCaptured());
    MouseEventRecord r = Record(kMouseMoveCaptured, 1, 1);
    capture->L2R_TriggerId(52, &r, 0);
    EXPECT_EQ(r.kind, kMouseMoveCaptured) << "not capturing: kinds pass unchanged";
}

TEST_F(MouseComponentsTest, CaptureDeletedWhileCapturingLeavesNoCaptureState) {
    CInstDrawMArea* area = MouseArea(m_gui, 0, 0, 2, 2);
    auto* capture = Make<CInstMouseCapture>(426);
    CLink* path = Link(m_module, area, 0, capture, 0);
    capture->L2R_TriggerId(60, 1);
    ASSERT_TRUE(path->IsCaptured());
    // Removal in the middle of a capture has to do the work of a stop: the synth holds a bare
    // pointer to the component, which would otherwise outlive it. path is not read after this
    // point.
    m_module->GetContents()->DeleteInst(capture);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    // The Module GUI's path is released: a captured move goes nowhere and nothing dangles.
    At(kMouseMoveCaptured, 1, 1);
    // Nothing is checked after these two sends; the test passes if they run without touching the
    // deleted component.
    At(kMouseLeftUpCaptured, 1, 1);
}

// Input 0 says whether to show, input 1 whether to hold the position. The counter moves by one per
// change of the shared shown state, not per component or per trigger.
TEST_F(MouseComponentsTest, ShowCursorCountsOncePerStateChangeAndHolds) {
    auto* a = Make<CInstShowCursor>(329);
    auto* b = Make<CInstShowCursor>(329);
    CConst* show = Bool(a, 0, true);
    CConst* hold = Bool(a, 1, true);
    // Changing the constant sends nothing, so the cursor stays untouched until the component is
    // triggered.
    Bool(b, 0, true)->m_bool = false;
    ASSERT_TRUE(m_cursor.m_visible.empty());

    show->m_bool = false;
    a->L2R_TriggerId(1, 0);
    a->L2R_TriggerId(2, 0);
    // Three hide requests from two components, yet the backend is called once and the counter goes
    // from 0 to -1. The hold point (100, 200) is taken when a hides the cursor.
    b->L2R_TriggerId(3, 0);
    EXPECT_EQ(m_cursor.m_visible, std::vector<bool>{false}) << "hidden once";
    EXPECT_EQ(ui::CursorCounter(), -1);
    EXPECT_TRUE(a->m_holding);

    // Set directly instead of through SetPos, so this stands for the user moving the mouse and
    // leaves m_moves empty.
    m_cursor.m_pos = POINT{5, 6};
    a->L2R_TriggerId(4, 1);
    EXPECT_FALSE(g_cursorShown) << "input 1 does not react";
    show->m_bool = true;
    // One show request is enough although b still asks for hidden, because the components share
    // one state and keep no separate claims.
    a->L2R_TriggerId(5, 0);
    EXPECT_EQ(m_cursor.m_moves, (std::vector<std::pair<int, int>>{{100, 200}})) << "back at the hold point";
    EXPECT_EQ(m_cursor.m_visible, (std::vector<bool>{false, true}));
    EXPECT_TRUE(g_cursorShown);

    // Without Hold the cursor is not moved.
    hold->m_bool = false;
    show->m_bool = false;
    a->L2R_TriggerId(6, 0);
    show->m_bool = true;
    a->L2R_TriggerId(7, 0);
    // Still the single move from the first round, and the counter is back at 0 after two balanced
    // hide and show pairs.
    EXPECT_EQ(m_cursor.m_moves.size(), 1u);
    EXPECT_EQ(ui::CursorCounter(), 0);
}

TEST_F(MouseComponentsTest, UnlinkedShowCursorShowsAHiddenCursor) {
    auto* hider = Make<CInstShowCursor>(329);
    Bool(hider, 0, true)->m_bool = false;
    hider->L2R_TriggerId(1, 0);
    ASSERT_FALSE(g_cursorShown);
    auto* lone = Make<CInstShowCursor>(329);
    g_cursorShown = false; // a new one sets the flag without showing; put the real state back
    // With nothing linked to input 0 the component acts as if asked to show, which takes the
    // counter from -1 back to 0.
    lone->L2R_TriggerId(2, 0);
    EXPECT_TRUE(g_cursorShown);
    EXPECT_EQ(ui::CursorCounter(), 0);
}

TEST_F(MouseComponentsTest, ShowCursorRemovedWhileHidingShowsTheCursor) {
    auto* hider = Make<CInstShowCursor>(329);
    Bool(hider, 0, true)->m_bool = false;
    hider->L2R_TriggerId(1, 0);
    ASSERT_EQ(ui::CursorCounter(), -1);
    // A component removed while it hides the cursor must give its hide back, or the counter would
    // stay at -1 with that component no longer there to raise it.
    m_module->GetContents()->DeleteInst(hider);
    EXPECT_TRUE(g_cursorShown);
    EXPECT_EQ(ui::CursorCounter(), 0);
    EXPECT_EQ(m_cursor.m_visible, (std::vector<bool>{false, true}));
}

// A worker's wave hides and shows the cursor: both reach the cursor on the GUI thread.
TEST_F(MouseComponentsTest, ShowCursorFromAnotherThreadChangesTheCursorOnTheGuiThread) {
    // The cursor calls are handed over to the GUI thread, so an application must exist before the
    // worker starts for them to be delivered.
    testenv::EnsureGuiApplication();
    auto* c = Make<CInstShowCursor>(329);
    CConst* show = Bool(c, 0, true);
    for (bool visible : {false, true}) {
        show->m_bool = visible;
        // The thread is joined before the pump starts, so the worker's wave ends without waiting
        // for the GUI thread, and show->m_bool is never written while the worker runs.
        std::thread([c] {
            CPropagationLock wave;
            c->L2R_TriggerId(c->NextTriggerId(), 0);
        }).join();
        // Waits for one more recorded call per round: more than 0 after the hide, more than 1
        // after the show. Without the pump the queued change would not run on this thread.
        EXPECT_TRUE(testenv::PumpGuiUntil([&] { return m_cursor.m_visible.size() > (visible ? 1u : 0u); }));
    }
    EXPECT_EQ(m_cursor.m_visible, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_cursor.m_onGuiThread, (std::vector<bool>{true, true}));
    EXPECT_TRUE(g_cursorShown);
}

// The factory is asked by class name. The six click names share the one C++ class CInstMouseClick,
// so the last two checks make sure an instance still reports the type name and runtime class name
// of its own member.
TEST_F(MouseComponentsTest, EveryMouseClassIsRegistered) {
    for (const char* cls :
         {"CInstDrawMArea", "CInstMouseLDown", "CInstMouseLUp", "CInstMouseRDown", "CInstMouseRUp",
          "CInstMouseLDoubleClick", "CInstMouseRDoubleClick", "CInstMouseMove", "CInstMouseOver",
          "CInstMouseMoveBlocker", "CInstMouseCapture", "CInstShowCursor"})
        EXPECT_TRUE(IsComponentClassRegistered(cls)) << cls;
    EXPECT_EQ(Make<CInstMouseClick>(334, kMouseLeftDouble)->GetTypeName(), CString("Mouse LDbl-click"));
    EXPECT_STREQ(Make<CInstMouseClick>(333, kMouseRightUp)->GetRuntimeClassName(), "CInstMouseRUp");
}

} // namespace
} // namespace drawtest
