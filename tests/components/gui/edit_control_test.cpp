// The Edit Control on a front panel: its window over the Area, the "Trig" and "Is Editing"
// rules, "Set" once per trigger id, what it draws and passes on, and its end when deleted.
#include <QPointer>
#include <QThread>

#include "components/gui/controls/edit_control.h"
#include "components/system/thread_components.h"
#include "controls_fixture.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "support/worker_waves.h"

namespace controlstest {
namespace {

// Puts one edit control between a stub above it, which turns grid units into pixels, and a stub
// below it, which counts draws and mouse records passed on. Source stubs feed its Area, text and
// Trig inputs, and a probe records what its outputs send. The tests drive the control through its
// trigger, mouse and key entry points, then compare the probe's record, the view's notices and the
// live Qt window. Since linking and opening send too, a test calls Clear() just before the action
// whose sends it compares.
constexpr short kEditControl = 193;

// The View root above the control: window areas are grid units times 8; logs capture releases.
class CViewRoot : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    // Converts in place, so the caller's four values are overwritten even when m_answer is false;
    // the return value alone tells the control whether it may use them.
    bool R2L_GetWndArea(int, float* x, float* y, float* w, float* h, int) override {
        *x *= 8;
        *y *= 8;
        *w *= 8;
        *h *= 8;
        return m_answer;
    }
    void R2L_ReleaseMouse(int, int) override { ++releases; }
    bool m_answer = true;
    int releases = 0;
};

// Below the control: counts what reaches it.
class CBelow : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    // The using line above keeps the base's other L2R_TriggerId overloads visible; the overrides
    // here would hide them otherwise.
    void L2R_TriggerId(int, gfx::Graphics*, float, float, float, int, CInst*, const gfx::RectF*) override {
        ++draws;
    }
    void L2R_TriggerId(int, MouseEventRecord*, int) override { ++mice; }
    bool L2R_TriggerId(BYTE, CObject*, float, float, int) override { return m_hit; }
    int draws = 0, mice = 0;
    bool m_hit = false;
};

class EditControlTest : public ControlsTest {
protected:
    // Input numbers used throughout: 0 view, 1 Area, 5 Set, 6 Trig, 7 Start. Output 0 leads to the
    // view below, 1 carries the text and 2 the editing state. The probe takes text on its input 0
    // and the state on its input 1, which is how the two are told apart later.
    void SetUp() override {
        ControlsTest::SetUp();
        m_edit = Add<CInstGuiEdit>(kEditControl);
        ASSERT_NE(m_edit, nullptr);
        m_root = new CViewRoot(m_synth.get(), Root(), MakeSymbol({}, {ctView}), 0, 0);
        Root()->GetContents()->AddInst(m_root);
        Link(m_root, 0, m_edit, 0);
        m_area = AddSource({ctArea});
        // Scaled by 8 this is (16, 24) to (96, 40) in pixels. The edit window sits one pixel
        // inside on every side, from (17, 25) to (95, 39), so 78 by 14.
        m_area->m_area = Area{2, 3, 10, 2};
        Link(m_area, 0, m_edit, 1);
        m_set = AddSource({ctString});
        Link(m_set, 0, m_edit, 5);
        m_trig = AddSource({ctBoolean});
        Link(m_trig, 0, m_edit, 6);
        m_out = AddProbe({ctString, ctBoolean});
        Link(m_edit, 1, m_out, 0);
        Link(m_edit, 2, m_out, 1);
        m_below = new CBelow(m_synth.get(), Root(), MakeSymbol({ctView}, {}), 0, 0);
        Root()->GetContents()->AddInst(m_below);
        Link(m_edit, 0, m_below, 0);
        // The view holds a pointer into the probe, so m_out must exist first, and Clear() resets
        // the count the view sees as well.
        m_view.sendCounter = &m_out->sends;
        // Linking sent its own waves.
        m_set->m_stringPulls.clear();
        Clear();
    }
    // Null while no window is open. Fetch it again after each BeginEdit() instead of keeping the
    // pointer across an edit.
    QWidget* Window() const { return static_cast<QWidget*>(m_edit->m_edit.GetWidget()); }
    // The text sends on output 1 and the editing sends on output 2, in order.
    std::vector<CString> TextSends() const {
        std::vector<CString> texts;
        // The probe's vectors run in parallel: entry i of inputs, texts and booleans describes the
        // same send. With inputs {1, 0, 0, 1}, the texts are entries 1 and 2 and the editing
        // states entries 0 and 3.
        for (size_t i = 0; i < m_out->inputs.size(); ++i)
            if (m_out->inputs[i] == 0)
                texts.push_back(m_out->texts[i]);
        return texts;
    }
    std::vector<bool> EditingSends() const {
        std::vector<bool> states;
        for (size_t i = 0; i < m_out->inputs.size(); ++i)
            if (m_out->inputs[i] == 1)
                states.push_back(m_out->booleans[i]);
        return states;
    }
    // The vectors must be emptied together, or their indexes no longer describe the same send.
    void Clear() {
        m_out->sends = 0;
        m_out->ids.clear();
        m_out->inputs.clear();
        m_out->texts.clear();
        m_out->booleans.clear();
    }

    CInstGuiEdit* m_edit = nullptr;
    CViewRoot* m_root = nullptr;
    CSourceInst* m_area = nullptr;
    CSourceInst* m_set = nullptr;
    CSourceInst* m_trig = nullptr;
    CProbeInst* m_out = nullptr;
    CBelow* m_below = nullptr;
};

// With Trig false the two keystrokes send "a" and "ab", and Return adds no third text. With Trig
// true the keystrokes stay silent and Return sends "ab" once. Typing replaces "start" instead of
// adding to it.
TEST_F(EditControlTest, TrigDecidesWhetherEachChangeOrOnlyTheEndIsSent) {
    const struct {
        bool trig;
        std::vector<CString> sent;
    } cases[] = {
        {false, {"a", "ab"}},
        {true, {"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trig ? "Trig true" : "Trig false");
        m_trig->m_bool = c.trig;
        m_edit->m_text = "start";
        Clear();
        m_edit->L2R_TriggerId(NextId(), 7); // "Start"
        ASSERT_NE(Window(), nullptr);
        EXPECT_TRUE(m_edit->IsEditing());
        EXPECT_EQ(Text(m_edit->m_edit), "start");
        EXPECT_EQ(m_edit->m_edit.GetParent(), &m_view);
        // Window rectangle from the Area in pixels: (16, 24, 80, 16) inset.
        EXPECT_EQ(Window()->geometry(), QRect(17, 25, 95 - 17, 39 - 25));
        // Opening sends only "Is Editing" (true).
        EXPECT_TRUE(TextSends().empty());
        EXPECT_EQ(EditingSends(), std::vector<bool>{true});
        Type(Window(), "ab");
        Key(Window(), Qt::Key_Return);
        EXPECT_FALSE(m_edit->IsEditing());
        EXPECT_EQ(m_edit->m_text, "ab");
        EXPECT_EQ(TextSends(), c.sent);
        EXPECT_EQ(EditingSends(), (std::vector<bool>{true, false}));
        // The window ends once: its header only, no edit-box record.
        EXPECT_TRUE(m_view.EditEnds().empty());
        // Stops the test here if nothing was recorded, as back() on an empty vector is undefined.
        ASSERT_FALSE(m_view.notices.empty());
        EXPECT_EQ(m_view.notices.back().id, CInstGuiEdit::kEditWindowId);
        m_view.notices.clear();
        // Lets events left over from closing run before the next case opens its window.
        ProcessGuiEvents(5);
    }
}

TEST_F(EditControlTest, EscapeRestoresAndAClickOutsideOnlyEnds) {
    m_edit->m_text = "keep";
    m_edit->BeginEdit();
    Type(Window(), "xy");
    // Cleared after typing, because the keystrokes may have sent texts of their own; what remains
    // is the effect of Escape.
    Clear();
    Key(Window(), Qt::Key_Escape);
    EXPECT_EQ(m_edit->m_text, "keep");
    EXPECT_EQ(TextSends(), std::vector<CString>{"keep"});
    EXPECT_EQ(EditingSends(), std::vector<bool>{false});

    m_edit->BeginEdit();
    Type(Window(), "z");
    Clear();
    // Opening may already have left notices, so the click is measured as exactly one more than
    // before.
    const int viewNotices = int(m_view.notices.size());
    Press(m_view.Widget(), Qt::LeftButton, QPoint(300, 200));
    EXPECT_FALSE(m_edit->IsEditing());
    EXPECT_EQ(m_edit->m_text, "z");
    EXPECT_TRUE(TextSends().empty());
    EXPECT_EQ(EditingSends(), std::vector<bool>{false});
    EXPECT_EQ(int(m_view.notices.size()), viewNotices + 1);
}

TEST_F(EditControlTest, SetTakesEachTriggerIdOnceAndLeavesAnOpenWindowAlone) {
    m_set->m_text = "one";
    // The same id serves both calls. The source changes from "one" to "two" in between, yet the
    // second call neither pulls nor alters the text.
    const int id = NextId();
    m_edit->L2R_TriggerId(id, 5);
    m_set->m_text = "two";
    m_edit->L2R_TriggerId(id, 5);
    EXPECT_EQ(m_edit->m_text, "one");
    EXPECT_EQ(m_set->m_stringPulls, std::vector<int>{id});
    EXPECT_EQ(m_out->sends, 0) << "Set neither sends nor redraws";

    m_edit->BeginEdit();
    m_edit->L2R_TriggerId(NextId(), 5);
    // The stored text and the open window now differ: m_text is "two" while the box still shows
    // "one".
    EXPECT_EQ(m_edit->m_text, "two");
    EXPECT_EQ(Text(m_edit->m_edit), "one");
    // Pulls answer the text and the editing state.
    EXPECT_EQ(m_edit->R2L_GetString(NextId(), 1, 0), "two");
    EXPECT_TRUE(m_edit->R2L_GetBoolean(NextId(), 2));
    // Asking an output for a type it does not carry gives an empty string or false.
    EXPECT_EQ(m_edit->R2L_GetString(NextId(), 0, 0), "");
    EXPECT_FALSE(m_edit->R2L_GetBoolean(NextId(), 1));
}

TEST_F(EditControlTest, WithoutAnAreaNothingIsDrawnPassedOnOrOpened) {
    gfx::Bitmap bitmap(120, 60);
    const auto draw = [&] {
        // The Graphics lives just for one call, so it is gone before the pixels are read. Clearing
        // to white also wipes the text of the earlier draw.
        gfx::Graphics g(&bitmap);
        g.Clear(gfx::Color(255, 255, 255, 255));
        m_edit->L2R_TriggerId(NextId(), &g, 0.0f, 0.0f, 8.0f, 0, nullptr, nullptr);
    };
    m_edit->m_text = "Text";
    draw();
    Keep(bitmap, "edit_control");
    EXPECT_EQ(m_below->draws, 1);
    // One dark pixel in this part of the Area is enough; the exact glyphs and their position are
    // not checked.
    bool ink = false;
    for (int x = 16; x < 60; ++x)
        for (int y = 25; y < 40; ++y)
            ink = ink || bitmap.GetPixel(x, y).GetR() < 128;
    EXPECT_TRUE(ink) << "the text is drawn in the Area";

    m_area->m_area.reset();
    draw();
    EXPECT_EQ(m_below->draws, 1) << "not passed on";
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 60; ++y)
            ASSERT_EQ(bitmap.GetPixel(x, y), gfx::Color(255, 255, 255, 255));
    m_edit->L2R_TriggerId(NextId(), 7);
    EXPECT_FALSE(m_edit->m_edit.HasWindow());
    EXPECT_FALSE(m_edit->L2R_TriggerId(BYTE(1), nullptr, 3.0f, 4.0f, 0));
    EXPECT_EQ(m_edit->L2R_GetMouseCursor(NextId(), 0, 3.0f, 4.0f), -1);
}

// The Area spans x 2 to 12 and y 3 to 5 with its edges included, so (12, 5) opens the window and
// (12.1, 4) does not. An opening press is marked handled, releases the mouse once and is kept from
// the control below; the other records go on unhandled.
TEST_F(EditControlTest, APressInsideTheAreaOpensTheWindowAndOthersPassOn) {
    const struct {
        int kind;
        float x, y;
        bool opens;
    } cases[] = {
        {kMouseLeftDown, 2.0f, 3.0f, true},   {kMouseLeftDown, 12.0f, 5.0f, true},
        {kMouseLeftDown, 12.1f, 4.0f, false}, {kMouseRightDown, 5.0f, 4.0f, false},
        {kMouseMove, 5.0f, 4.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.x << ", " << c.y);
        m_below->mice = 0;
        m_root->releases = 0;
        MouseEventRecord r;
        r.kind = c.kind;
        r.x = c.x;
        r.y = c.y;
        m_edit->L2R_TriggerId(NextId(), &r, 0);
        EXPECT_EQ(m_edit->m_edit.HasWindow(), c.opens);
        EXPECT_EQ(r.handled, c.opens ? 1 : 0);
        EXPECT_EQ(m_below->mice, c.opens ? 0 : 1);
        EXPECT_EQ(m_root->releases, c.opens ? 1 : 0);
        // Closes the window again, or the next case would find it open and its HasWindow() check
        // would mean nothing.
        if (c.opens)
            Key(Window(), Qt::Key_Return);
        ProcessGuiEvents(2);
    }
    // Hit test and cursor: below first, then the Area, edges included.
    EXPECT_TRUE(m_edit->L2R_TriggerId(BYTE(1), nullptr, 12.0f, 5.0f, 0));
    EXPECT_FALSE(m_edit->L2R_TriggerId(BYTE(1), nullptr, 1.9f, 4.0f, 0));
    m_below->m_hit = true;
    // The point still lies left of the Area, so this true can come only from the control below.
    EXPECT_TRUE(m_edit->L2R_TriggerId(BYTE(1), nullptr, 1.9f, 4.0f, 0));
    EXPECT_EQ(m_edit->L2R_GetMouseCursor(NextId(), 0, 2.0f, 3.0f), 1);
    // A window conversion that fails opens nothing.
    m_root->m_answer = false;
    m_edit->BeginEdit();
    EXPECT_FALSE(m_edit->m_edit.HasWindow());
}

TEST_F(EditControlTest, AControlDeletedWhileEditingClosesItsWindowWithoutCallingBack) {
    m_edit->BeginEdit();
    Type(Window(), "q");
    // A QPointer turns null when its widget is destroyed, so it can be tested after the deletion
    // where a plain pointer would dangle.
    QPointer<QWidget> window = Window();
    Clear();
    m_view.notices.clear();
    Root()->GetContents()->DeleteInst(m_edit);
    m_edit = nullptr;
    ProcessGuiEvents(5);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(m_out->sends, 0);
    EXPECT_TRUE(m_view.notices.empty());
    // A press in the view ends an open edit, so a hook left behind by the deleted control would
    // show up here as a notice.
    Press(m_view.Widget(), Qt::LeftButton, QPoint(5, 5));
    EXPECT_TRUE(m_view.notices.empty());
}

// Start from a Trigger Thread's worker: the edit window is made on the GUI thread, and "Is
// Editing" goes out from there. A control deleted before the GUI thread gets to it opens nothing.
TEST_F(EditControlTest, StartFromAWorkerThreadOpensTheWindowOnTheGuiThread) {
    // The thread types have to be registered before Add() can create one.
    RegisterThreadComponents();
    CInst* worker = Add(testenv::kTriggerThreadType);
    Link(worker, 0, m_edit, 7); // a trigger input fires on linking: that window is closed again
    if (Window())
        Key(Window(), Qt::Key_Escape);
    ProcessGuiEvents(5);
    ASSERT_EQ(Window(), nullptr);
    Clear();
    worker->L2R_TriggerId(NextId(), 0);
    // Pumps until the first send arrives instead of for a fixed time, since the worker's start has
    // to reach the GUI thread first.
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return m_out->sends > 0; }));
    CInstTriggerThread::WaitForWorkers();
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(Window()->parentWidget(), m_view.Widget());
    EXPECT_EQ(EditingSends(), std::vector<bool>{true});

    Key(Window(), Qt::Key_Escape);
    ProcessGuiEvents(5);
    Clear();
    worker->L2R_TriggerId(NextId(), 0);
    // The worker finishes while no GUI events are processed, so its request is still waiting when
    // the control is deleted. The events run afterwards must then send nothing more.
    CInstTriggerThread::WaitForWorkers();
    Root()->GetContents()->DeleteInst(m_edit);
    m_edit = nullptr;
    const int sends = m_out->sends; // taking the links away may send as linking does
    ProcessGuiEvents(20);
    EXPECT_EQ(m_out->sends, sends);
}

TEST_F(EditControlTest, TheTextIsSavedAndLoadedWithoutVersionTest) {
    m_edit->m_text = "saved text";
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        m_edit->SaveData(ar);
        ar.Close();
    }
    auto* copy = Add<CInstGuiEdit>(kEditControl);
    // A second file over the same bytes starts reading at the beginning, and the block above has
    // closed the storing archive by then.
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    copy->LoadData(ar, 1);
    EXPECT_EQ(copy->m_text, "saved text");
    EXPECT_EQ(copy->GetTypeName(), "Edit Control");
    EXPECT_EQ(copy->GetHelpText(), "Allows you to put an edit box on the front panel of a module");
}

} // namespace
} // namespace controlstest
