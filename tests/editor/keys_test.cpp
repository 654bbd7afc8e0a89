// The schematic window's keys, sent as Qt key events to the offscreen window: the key table of
// an editable window, and the engine's key listeners hearing every key with its Windows codes.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "engine/component_calls.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "platform/ui/keyboard.h"

namespace {

using namespace editortest;

// One engine key callback as the fixture's recorders saw it. The defaulted comparison covers all
// four fields, so an expected sequence fails on a single wrong flag bit just as it does on a wrong
// key.
struct KeyCall {
    bool down;
    int code, repeat, flags;
    bool operator==(const KeyCall&) const = default;
};

// Lets a failed comparison print readable calls: {true, 75, 1, 0x4025} comes out as "down 75 x1
// flags 0x4025". The closing std::dec matters because std::hex sticks to the stream and would turn
// the next call's code and repeat count into hex.
std::ostream& operator<<(std::ostream& os, const KeyCall& k) {
    return os << (k.down ? "down " : "up ") << k.code << " x" << k.repeat << " flags 0x" << std::hex
              << k.flags << std::dec;
}

// Where the recording lambdas put their calls; they capture nothing, so they reach the running
// test's m_keys through this pointer. They use it unchecked: it has to be set while they are
// installed, and TearDown takes them out before it clears it.
std::vector<KeyCall>* g_keys = nullptr;

// A navigator strip that keeps the history it is given.
class CHistoryNavigator : public INavigatorLink {
public:
    void SetModel(CSchematicModifier*) override {}
    // Copies the list, so later changes to the caller's vector do not show here. GetHistory hands
    // out a reference to this copy, which the next SetHistory overwrites.
    void SetHistory(const std::vector<CInstRef>& history, int current) override {
        m_history = history;
        m_current = current;
    }
    void Push(CInstRef, bool) override {}
    // Reports failure and changes nothing, so a module switch seen in a test was not made by this
    // strip.
    bool GoTo(int, bool) override { return false; }
    void Back(bool) override {}
    bool Forward() override { return false; }
    void RedrawCurrent(bool) override {}
    const std::vector<CInstRef>& GetHistory() const override { return m_history; }
    int GetCurrentIndex() const override { return m_current; }

    std::vector<CInstRef> m_history;
    int m_current = 0;
};

// Fixture that swaps process-wide hooks (the engine's call table, the begin-edit hook, the Page Up
// option) for recorders and puts the old ones back afterwards. Tests send strokes with Stroke or
// Send and then read m_keys, m_created and s_edited to see what each stroke caused.
class KeysTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        ui::ClearKeyState();
        // The whole table is saved, and a copy with two entries changed is installed, so the
        // engine's other calls keep working as before.
        m_savedCalls = EngineComponentCalls();
        CEngineComponentCalls calls = m_savedCalls;
        calls.keyDown = [](CInst*, int c, int r, int f) { g_keys->push_back({true, c, r, f}); };
        calls.keyUp = [](CInst*, int c, int r, int f) { g_keys->push_back({false, c, r, f}); };
        ReplaceEngineComponentCalls(calls);
        g_keys = &m_keys;
        // Far from the places where the tests put their own components. It is registered
        // separately for key-down and key-up, since the synth keeps the two kinds of listener
        // apart, and TearDown has to take it off both.
        m_listener = AddSwatch(200, 200);
        m_synth->AddKeyDownListener(m_listener);
        m_synth->AddKeyUpListener(m_listener);
        m_pgup = GetAppOptions()->m_pgupOutOfModule;
        // Records the type and claims success without adding a component, so letter keys leave the
        // schematic as it was. The hook belongs to this window: a test that replaces m_wnd and
        // wants the recording must install it again.
        m_wnd->m_createByKey = [this](WORD type) {
            m_created.push_back(type);
            return true;
        };
        m_beginEdit = CSchematicModifier::s_beginEdit;
        // The hook is a plain function pointer, so this lambda cannot capture the fixture; that is
        // why s_edited is static.
        CSchematicModifier::s_beginEdit = [](CInst* c) {
            s_edited.push_back(c);
            return true;
        };
        // A static list outlives the test that filled it, so it has to start empty here.
        s_edited.clear();
    }
    // Undoes SetUp while the synth and the listener still exist; the base class's TearDown comes
    // last.
    void TearDown() override {
        CSchematicModifier::s_beginEdit = m_beginEdit;
        // A test may already have destroyed the window. If not, the navigator is detached before
        // the reset, because it can be a local of the test body and is gone by the time this runs.
        if (m_wnd) {
            m_wnd->m_modifier.SetNavigator(nullptr);
            m_wnd->ResetState();
        }
        m_synth->RemoveKeyDownListener(m_listener);
        m_synth->RemoveKeyUpListener(m_listener);
        ReplaceEngineComponentCalls(m_savedCalls);
        g_keys = nullptr;
        GetAppOptions()->m_pgupOutOfModule = m_pgup;
        ui::ClearKeyState();
        SchematicWndTest::TearDown();
    }

    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    QWidget* Widget() { return static_cast<QWidget*>(m_wnd->GetWidget()); }
    // sendEvent delivers straight to the widget and returns after the handler has run, so a test
    // can check the result on the next line without running the event loop. autoRepeat marks the
    // repeats of a held key.
    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, bool autoRepeat = false) {
        QKeyEvent e(type, key, mods, QString(), autoRepeat);
        QApplication::sendEvent(Widget(), &e);
    }
    // Holds the modifier keys down, presses and releases the key, lets the modifiers go.
    void Stroke(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The order in which modifiers go down; the loop at the end walks it backwards.
        // Ctrl+Shift+S sends Shift down, Ctrl down, S down, S up, Ctrl up, Shift up.
        const std::pair<Qt::KeyboardModifier, int> modKeys[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                                                                {Qt::ControlModifier, Qt::Key_Control},
                                                                {Qt::AltModifier, Qt::Key_Alt}};
        // The keypad flag says where a key sits and has no key of its own, so it is in the state
        // from the start and gets no press or release. Shift, Ctrl and Alt join as their keys go
        // down.
        Qt::KeyboardModifiers held = mods & Qt::KeypadModifier;
        for (auto [mod, k] : modKeys)
            if (mods & mod) {
                held |= mod;
                Send(QEvent::KeyPress, k, held);
            }
        Send(QEvent::KeyPress, key, mods);
        Send(QEvent::KeyRelease, key, mods);
        for (int i = 2; i >= 0; --i)
            if (mods & modKeys[i].first) {
                // Cleared before the event is sent: a modifier's release carries the state that
                // remains after it, while its press above already includes it.
                held &= ~modKeys[i].first;
                Send(QEvent::KeyRelease, modKeys[i].second, held);
            }
    }
    CInstRef Probe(int x, int y) { return CInstRef(AddProbe(Root(), kFloatPair, x, y)); }
    POINT GridPos(CInstRef c) { return POINT{c.GetInst()->GetX(), c.GetInst()->GetY()}; }

    CEngineComponentCalls m_savedCalls;
    std::vector<KeyCall> m_keys;
    CInst* m_listener = nullptr;
    // The option's value from before the test; the Page key test overwrites it for the whole
    // process.
    int m_pgup = 0;
    std::vector<WORD> m_created;
    bool (*m_beginEdit)(CInst*) = nullptr;
    static inline std::vector<CInst*> s_edited;
};

// ==== The key table of an editable window ======================================================

TEST_F(KeysTest, LetterKeysCreateTheirComponentOnlyWithoutModifiers) {
    // Component type expected for each letter. The letters missing here (E, H, J, K, L, N, Q and U
    // to Z) must create nothing with or without a modifier, which the loop checks as well.
    const std::map<char, WORD> types = {{'A', 236}, {'B', 406}, {'C', 154}, {'D', 29},  {'F', 11},
                                        {'G', 16},  {'I', 138}, {'M', 1},   {'O', 139}, {'P', 400},
                                        {'R', 402}, {'S', 88},  {'T', 401}};
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                               Qt::AltModifier};
    // Catches message boxes, so a stroke that asks a question is counted instead of waiting for a
    // user.
    CScopedMessageRecorder messages;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        for (Qt::KeyboardModifiers mods : modifiers) {
            SCOPED_TRACE(std::string(1, letter) + " modifiers " + std::to_string(int(mods)));
            m_created.clear();
            Stroke(Qt::Key_A + (letter - 'A'), mods);
            const auto it = types.find(letter);
            if (it != types.end() && mods == Qt::NoModifier)
                EXPECT_EQ(m_created, std::vector<WORD>{it->second});
            else
                EXPECT_TRUE(m_created.empty());
        }
    // 26 letters under 4 modifier states make 104 strokes, and none of them may ask anything; the
    // question needs Ctrl and Shift together.
    EXPECT_EQ(messages.Count(), 0);

    // Ctrl+Shift+S asks instead of creating a String.
    messages.PushAnswer(IDNO);
    m_created.clear();
    Stroke(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(m_created.empty());
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(std::string(messages.Entries()[0].text.GetString()), "Clear all module synchronisation?");
    // Masked because the type also carries bits for the icon and the default button, which are not
    // under test.
    EXPECT_EQ(messages.Entries()[0].type & MB_TYPEMASK, UINT(MB_YESNO));
}

TEST_F(KeysTest, CtrlShiftSClearsEverySyncIdOnlyOnYes) {
    CInstCustom* a = AddModule(Root(), 2, 2);
    CInstCustom* inner = AddModule(a, 2, 2);
    CInstCustom* b = AddModule(Root(), 20, 2);
    const std::vector<CInstRef> modules = {CInstRef(a), CInstRef(inner), CInstRef(b)};
    // The ids become 7, 8 and 9: non-zero, so a clear would show, and different, so a mix-up would
    // too. The middle module lies inside the first, which makes the clear prove that it goes below
    // the top level.
    for (size_t i = 0; i < modules.size(); ++i)
        modules[i].SetSyncId(WORD(7 + i));
    CScopedMessageRecorder messages;
    // Has to be queued before the stroke, because the question is asked and answered inside the
    // key handler.
    messages.PushAnswer(IDNO);
    Stroke(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    for (size_t i = 0; i < modules.size(); ++i)
        EXPECT_EQ(modules[i].GetSyncId(), WORD(7 + i)) << "No leaves every number";
    messages.PushAnswer(IDYES);
    Stroke(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    for (const CInstRef& m : modules)
        EXPECT_EQ(m.GetSyncId(), 0);
    EXPECT_EQ(messages.Count(), 2);
    EXPECT_FALSE(m_wnd->CanUndo()) << "not an undo step";
}

TEST_F(KeysTest, PageKeysGoIntoAndOutOfModulesAsTheOptionSays) {
    CInstCustom* module = AddModule(Root(), 10, 10);
    const CInstRef root(Root()), inner(module);
    struct Case {
        int option;
        int key;
        bool startInside;
        CInstRef shown;
    };
    // With option 0 Page Down goes in and Page Up goes out; option 1 swaps them. The second row of
    // each group is the dead end: going out at the root stays at the root, and going in with
    // nothing selected stays inside.
    const Case cases[] = {
        {0, Qt::Key_PageDown, false, inner}, {0, Qt::Key_PageUp, true, root},
        {0, Qt::Key_PageUp, false, root},    {0, Qt::Key_PageDown, true, inner},
        {1, Qt::Key_PageUp, false, inner},   {1, Qt::Key_PageDown, true, root},
        {1, Qt::Key_PageDown, false, root},  {1, Qt::Key_PageUp, true, inner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option) +
                     (c.key == Qt::Key_PageUp ? " Page Up" : " Page Down") +
                     (c.startInside ? " inside" : " at the root"));
        GetAppOptions()->m_pgupOutOfModule = c.option;
        if (c.startInside)
            M()->EnterModule(inner);
        else
            M()->ShowModule(root);
        // At the root the module is selected so that the "in" key has a target. Inside, the
        // selection is empty, so the same key has nowhere to go.
        M()->SetSelection(c.startInside ? std::vector<CInstRef>{} : std::vector<CInstRef>{inner});
        Stroke(c.key);
        EXPECT_EQ(M()->GetShownModuleRef(), c.shown);
    }
}

TEST_F(KeysTest, FunctionKeysBookmarkAndReturn) {
    CInstCustom* module = AddModule(Root(), 10, 10);
    const CInstRef root(Root()), inner(module);
    for (int key : {Qt::Key_F3, Qt::Key_F24}) {
        SCOPED_TRACE(key);
        M()->EnterModule(inner);
        Stroke(key, Qt::ShiftModifier);
        M()->ShowModule(root);
        Stroke(key);
        EXPECT_EQ(M()->GetShownModuleRef(), inner) << "the bookmark";
        Stroke(key);
        EXPECT_EQ(M()->GetShownModuleRef(), root) << "again: back to where the user was";
        M()->EnterModule(inner);
        // The second Shift stroke in the same module acts as a toggle. The view then returns to
        // the root, because from inside the module a plain stroke could not show whether the
        // bookmark is gone.
        Stroke(key, Qt::ShiftModifier);
        M()->ShowModule(root);
        Stroke(key);
        EXPECT_EQ(M()->GetShownModuleRef(), root) << "Shift again removed the bookmark";
    }
}

TEST_F(KeysTest, DigitKeysShowModuleHistoryEntriesClampedToTheLast) {
    CInstCustom* m1 = AddModule(Root(), 10, 10);
    CInstCustom* m2 = AddModule(m1, 10, 10);
    // Local to this body and therefore destroyed before TearDown, which detaches it from the
    // modifier before doing anything else with the window.
    CHistoryNavigator navigator;
    M()->SetNavigator(&navigator);
    M()->EnterModule(CInstRef(m1));
    M()->EnterModule(CInstRef(m2));
    M()->RebuildModuleHistory();
    ASSERT_EQ(M()->GetModuleHistory().size(), 3u);
    // Digit n shows entry n - 1 of root, m1, m2. Key 9 asks for index 8, past the last index 2,
    // and gets m2. Key 3 right after key 1 shows that going back to the root does not cut off the
    // later entries.
    const std::pair<int, CInstRef> cases[] = {
        {Qt::Key_1, CInstRef(Root())}, {Qt::Key_3, CInstRef(m2)},     {Qt::Key_2, CInstRef(m1)},
        {Qt::Key_9, CInstRef(m2)},     {Qt::Key_1, CInstRef(Root())},
    };
    for (auto [key, shown] : cases) {
        SCOPED_TRACE(key - Qt::Key_0);
        Stroke(key);
        EXPECT_EQ(M()->GetShownModuleRef(), shown);
    }
}

TEST_F(KeysTest, ZoomKeysStepByOneInsideTheSliderRange) {
    struct Case {
        const char* name;
        float start;
        int key;
        Qt::KeyboardModifiers mods;
        float zoom;
    };
    // Each stroke changes the zoom by 1 and stays within 1 to 200. Plus reaches the window as its
    // own Qt key with Shift held, yet must act like the = key, while the keypad's plus and minus
    // must leave the zoom alone.
    const Case cases[] = {
        {"=", 8, Qt::Key_Equal, Qt::NoModifier, 9},
        {"+ (Shift and =)", 8, Qt::Key_Plus, Qt::ShiftModifier, 9},
        {"-", 8, Qt::Key_Minus, Qt::NoModifier, 7},
        {"- at 2", 2, Qt::Key_Minus, Qt::NoModifier, 1},
        {"- at 1", 1, Qt::Key_Minus, Qt::NoModifier, 1},
        {"+ at 199", 199, Qt::Key_Equal, Qt::NoModifier, 200},
        {"+ at 200", 200, Qt::Key_Equal, Qt::NoModifier, 200},
        {"keypad + is another key", 8, Qt::Key_Plus, Qt::KeypadModifier, 8},
        {"keypad - is another key", 8, Qt::Key_Minus, Qt::KeypadModifier, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M()->SetZoom(c.start);
        Stroke(c.key, c.mods);
        EXPECT_FLOAT_EQ(M()->GetZoom(), c.zoom);
    }

    // The steps themselves need either permission; the keys need the schematic's.
    struct Permission {
        bool schematic, panel;
        float afterIn, afterOut, afterKey;
    };
    // With just the panel editable, ZoomIn takes 8 to 9 and ZoomOut takes it back to 8, but the =
    // key leaves it at 8. With both locked, nothing moves it.
    const Permission permissions[] = {
        {true, false, 9, 8, 9}, {false, true, 9, 8, 8}, {false, false, 8, 8, 8}};
    for (const Permission& p : permissions) {
        SCOPED_TRACE(std::string("schematic ") + (p.schematic ? "editable" : "locked") + ", panel " +
                     (p.panel ? "editable" : "locked"));
        m_wnd->SetSchematicEditable(p.schematic);
        m_wnd->SetPanelEditable(p.panel);
        M()->SetZoom(8);
        m_wnd->ZoomIn();
        EXPECT_FLOAT_EQ(M()->GetZoom(), p.afterIn);
        m_wnd->ZoomOut();
        EXPECT_FLOAT_EQ(M()->GetZoom(), p.afterOut);
        // Starts the key check from 8 even if one of the two direct steps above went wrong.
        M()->SetZoom(8);
        Stroke(Qt::Key_Equal);
        EXPECT_FLOAT_EQ(M()->GetZoom(), p.afterKey);
    }
}

TEST_F(KeysTest, ArrowKeysNudgeOneGridStepAndScrollAtTheWindowEdges) {
    // Zoom 8 in a 320 x 240 window; a probe's box runs from one square left of its position
    // to seven right of it, and four down.
    struct Case {
        const char* name;
        POINT at;
        gfx::PointF origin;
        int key;
        POINT moved;
        gfx::PointF newOrigin;
    };
    // A grid step is 8 pixels at this zoom, so a scroll of 1.5 steps is 12. With origin 40 the
    // probe moved to x 4 has its box's left side at (4 - 1) * 8 = 24, outside the view, and the
    // origin drops to 28. With origin 6 the same scroll would give -6 and is held at 0. At x 248
    // the box ends at 255, as far as it may go, so just the view moves.
    const Case cases[] = {
        {"right", {10, 10}, {0, 0}, Qt::Key_Right, {11, 10}, {0, 0}},
        {"left", {10, 10}, {0, 0}, Qt::Key_Left, {9, 10}, {0, 0}},
        {"up", {10, 10}, {0, 0}, Qt::Key_Up, {10, 9}, {0, 0}},
        {"down", {10, 10}, {0, 0}, Qt::Key_Down, {10, 11}, {0, 0}},
        {"box at the world's left edge", {1, 10}, {0, 0}, Qt::Key_Left, {1, 10}, {0, 0}},
        {"box at the world's top edge", {10, 0}, {0, 0}, Qt::Key_Up, {10, 0}, {0, 0}},
        {"past the left edge: scrolls 1.5 steps", {5, 10}, {40, 0}, Qt::Key_Left, {4, 10}, {28, 0}},
        {"scrolling stops at origin 0", {1, 10}, {6, 0}, Qt::Key_Left, {1, 10}, {0, 0}},
        {"past the bottom edge", {10, 28}, {0, 0}, Qt::Key_Down, {10, 29}, {0, 12}},
        {"world's right edge: no move, the view scrolls",
         {248, 10},
         {0, 0},
         Qt::Key_Right,
         {248, 10},
         {12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CInstRef probe = Probe(c.at.x, c.at.y);
        M()->SetZoom(8);
        M()->SetViewOrigin(c.origin);
        M()->SetSelection({probe});
        // The remembered press point has to travel with the view so that it stays over the same
        // content: when the origin goes from 40 to 28, x goes from 100 to 112.
        m_wnd->m_ptDown = POINT{100, 100};
        const bool moves = c.moved.x != c.at.x || c.moved.y != c.at.y;
        Stroke(c.key);
        EXPECT_EQ(GridPos(probe).x, c.moved.x);
        EXPECT_EQ(GridPos(probe).y, c.moved.y);
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().X, c.newOrigin.X);
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().Y, c.newOrigin.Y);
        EXPECT_EQ(m_wnd->m_ptDown.x, LONG(100 - (c.newOrigin.X - c.origin.X)));
        EXPECT_EQ(m_wnd->m_ptDown.y, LONG(100 - (c.newOrigin.Y - c.origin.Y)));
        EXPECT_EQ(m_wnd->CanUndo(), moves) << "a move is one undo step; no step without a move";
        // Redraws held back during the nudge must be let go again, also in the cases where nothing
        // moved.
        EXPECT_EQ(m_wnd->m_bHoldComponentRedraws, 0);
        if (moves) {
            m_wnd->Undo();
            EXPECT_EQ(GridPos(probe).x, c.at.x);
            EXPECT_EQ(GridPos(probe).y, c.at.y);
        }
        // Selected again so that the deletion removes this probe whatever the undo left selected;
        // a leftover would share the next case's schematic.
        M()->SetSelection({probe});
        m_wnd->DeleteSelection();
        // The rows without a move expect CanUndo to be false, so neither the nudge nor this
        // deletion may stay undoable into the next case.
        m_wnd->ResetState();
    }
}

TEST_F(KeysTest, EscapeDeleteHomeAndTabActOnTheSelection) {
    const CInstRef a = Probe(2, 2), b = Probe(20, 2);
    // Tab steps through components that take the keyboard, so both probes have to ask for it.
    static_cast<CProbe*>(a.GetInst())->m_keyboard = true;
    static_cast<CProbe*>(b.GetInst())->m_keyboard = true;

    M()->SetSelection({a, b});
    // The painter and drag flags are set by hand in place of real mouse work. They show the order
    // in which Escape acts: it stops the painter, does nothing during a drag, and clears the
    // selection when neither is going on.
    m_wnd->m_bSyncPainter = 1;
    Stroke(Qt::Key_Escape);
    EXPECT_EQ(m_wnd->m_bSyncPainter, 0) << "the painter stops first";
    EXPECT_EQ(M()->GetSelection().size(), 2u);
    m_wnd->m_bDraggingSelection = 1;
    Stroke(Qt::Key_Escape);
    EXPECT_EQ(M()->GetSelection().size(), 2u) << "not during a selection drag";
    m_wnd->m_bDraggingSelection = 0;
    Stroke(Qt::Key_Escape);
    EXPECT_TRUE(M()->GetSelection().empty());

    M()->SetSelection({a});
    Stroke(Qt::Key_Delete);
    EXPECT_FALSE(Root()->GetContents()->Contains(a.GetInst()));
    m_wnd->Undo();
    // Undo brings back the same object, not a copy, so the reference stays good for the Tab steps
    // below.
    EXPECT_TRUE(Root()->GetContents()->Contains(a.GetInst()));

    // Tab steps the keyboard focus from the selection, Shift+Tab back.
    M()->SetSelection({});
    Stroke(Qt::Key_Tab);
    ASSERT_EQ(s_edited.size(), 1u) << "Tab reaches the window";
    EXPECT_EQ(s_edited.back(), a.GetInst());
    EXPECT_EQ(M()->GetSelection(), std::vector<CInstRef>{a});
    M()->SetSelection({b});
    // Qt reports Shift+Tab as Key_Backtab, not as Tab with Shift.
    Stroke(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(s_edited.size(), 2u);
    EXPECT_EQ(s_edited.back(), b.GetInst()) << "the selected keyboard component first";

    // Zoom and origin are moved away first, so that Home has something to put back.
    M()->SetZoom(20);
    M()->SetViewOrigin(gfx::PointF(50, 60));
    Stroke(Qt::Key_Home);
    EXPECT_FLOAT_EQ(M()->GetZoom(), GetAppOptions()->m_defaultZoom);
    EXPECT_FLOAT_EQ(M()->GetViewOrigin().X, 0);
    EXPECT_FLOAT_EQ(M()->GetViewOrigin().Y, 0);
}

TEST_F(KeysTest, CtrlOutlinesTheUnnamedLabelUnderThePointerAndKeyUpEndsTheNudge) {
    const CInstRef probe = Probe(10, 10);
    const float z = M()->GetZoom();
    const gfx::RectF caption = M()->ContentRectToClient(probe.GetCaptionRect(m_wnd.get(), z));
    // Key events carry no position, so the Ctrl press below has to find the label through the last
    // pointer position stored in the window. No mouse event was sent, so it is set here, to the
    // middle of the caption.
    m_wnd->m_ptMouse = POINT{LONG(caption.X + caption.Width / 2), LONG(caption.Y + caption.Height / 2)};
    m_wnd->UpdateLabelHover(0, m_wnd->m_ptMouse.x, m_wnd->m_ptMouse.y);
    ASSERT_EQ(m_wnd->m_bLabelHover, 0) << "an unnamed label shows no outline without Ctrl";
    Send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(m_wnd->m_bLabelHover, 1);
    EXPECT_EQ(m_wnd->m_labelRef, probe);
    // Set by hand, since no arrow key was pressed; the release alone must clear it.
    m_wnd->m_bKeyNudge = 1;
    Send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(m_wnd->m_bKeyNudge, 0);
}

// ==== Every key reaches the engine ==============================================================

TEST_F(KeysTest, ReadOnlyWindowEditsNothingYetTheEngineHearsEveryKey) {
    CInstCustom* module = AddModule(Root(), 40, 10);
    const CInstRef probe = Probe(10, 10);
    M()->SetSelection({probe});
    M()->SetZoom(8);
    // Both permissions go, because either one is enough for the zoom steps.
    m_wnd->SetSchematicEditable(false);
    m_wnd->SetPanelEditable(false);
    CScopedMessageRecorder messages;

    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int vk, flags; // flags of the key-down message: scan code and extended bit
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, pad = Qt::KeypadModifier;
    // The low byte of the flags is the scan code and 0x100 the extended bit. Home shows why both
    // are needed: the navigation block and the keypad send the same code 36, but 0x147 and 0x47.
    const Case cases[] = {
        // Letters, among them those that create components and J, K, L.
        {Qt::Key_A, none, 65, 0x1E},
        {Qt::Key_M, none, 77, 0x32},
        {Qt::Key_J, none, 74, 0x24},
        {Qt::Key_Q, none, 81, 0x10},
        {Qt::Key_Z, none, 90, 0x2C},
        {Qt::Key_S, none, 83, 0x1F},
        // Digits; Shift+1 is the 1 key.
        {Qt::Key_1, none, 49, 0x02},
        {Qt::Key_9, none, 57, 0x0A},
        {Qt::Key_0, none, 48, 0x0B},
        {Qt::Key_Exclam, shift, 49, 0x02},
        // Function keys.
        {Qt::Key_F1, none, 112, 0x3B},
        {Qt::Key_F10, none, 121, 0x44},
        {Qt::Key_F11, none, 122, 0x57},
        {Qt::Key_F12, none, 123, 0x58},
        {Qt::Key_F13, none, 124, 0x64},
        {Qt::Key_F24, none, 135, 0x76},
        {Qt::Key_F3, shift, 114, 0x3D},
        // Punctuation, plain and shifted.
        {Qt::Key_Equal, none, 187, 0x0D},
        {Qt::Key_Plus, shift, 187, 0x0D},
        {Qt::Key_Minus, none, 189, 0x0C},
        {Qt::Key_Underscore, shift, 189, 0x0C},
        {Qt::Key_Comma, none, 188, 0x33},
        {Qt::Key_Period, none, 190, 0x34},
        {Qt::Key_Slash, none, 191, 0x35},
        {Qt::Key_Question, shift, 191, 0x35},
        {Qt::Key_Semicolon, none, 186, 0x27},
        {Qt::Key_Apostrophe, none, 222, 0x28},
        {Qt::Key_BracketLeft, none, 219, 0x1A},
        {Qt::Key_BraceRight, shift, 221, 0x1B},
        {Qt::Key_Backslash, none, 220, 0x2B},
        {Qt::Key_QuoteLeft, none, 192, 0x29},
        {Qt::Key_AsciiTilde, shift, 192, 0x29},
        // Arrows and editing keys: the navigation block sends extended codes.
        {Qt::Key_Left, none, 37, 0x14B},
        {Qt::Key_Up, none, 38, 0x148},
        {Qt::Key_Right, none, 39, 0x14D},
        {Qt::Key_Down, none, 40, 0x150},
        {Qt::Key_Delete, none, 46, 0x153},
        {Qt::Key_Insert, none, 45, 0x152},
        {Qt::Key_Home, none, 36, 0x147},
        {Qt::Key_End, none, 35, 0x14F},
        {Qt::Key_PageUp, none, 33, 0x149},
        {Qt::Key_PageDown, none, 34, 0x151},
        {Qt::Key_Backspace, none, 8, 0x0E},
        {Qt::Key_Tab, none, 9, 0x0F},
        {Qt::Key_Return, none, 13, 0x1C},
        {Qt::Key_Escape, none, 27, 0x01},
        {Qt::Key_Space, none, 32, 0x39},
        // The keypad: its own codes, its Enter extended, its Home (Num Lock off) not.
        {Qt::Key_5, pad, 101, 0x4C},
        {Qt::Key_Plus, pad, 107, 0x4E},
        {Qt::Key_Slash, pad, 111, 0x135},
        {Qt::Key_Enter, pad, 13, 0x11C},
        {Qt::Key_Home, pad, 36, 0x47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Qt key 0x" + std::to_string(c.key) + " modifiers " + std::to_string(int(c.mods)));
        m_keys.clear();
        Stroke(c.key, c.mods);
        // Shift is a key of its own to the engine, so it wraps the tested key: Shift+1 gives down
        // 16, down 49, up 49 with 0xC002, up 16 with 0xC02A. The keypad flag adds no calls. A row
        // with Ctrl or Alt would need its own entries here.
        std::vector<KeyCall> expected;
        if (c.mods & Qt::ShiftModifier)
            expected.push_back({true, 16, 1, 0x2A});
        expected.push_back({true, c.vk, 1, c.flags});
        // A release sets the previous-state bit 0x4000 and the transition bit 0x8000, so A with
        // scan code 0x1E comes up as 0xC01E.
        expected.push_back({false, c.vk, 1, c.flags | 0xC000});
        if (c.mods & Qt::ShiftModifier)
            expected.push_back({false, 16, 1, 0x2A | 0xC000});
        EXPECT_EQ(m_keys, expected);
    }

    // A held key repeats with the previous-state bit; its automatic releases are not passed.
    m_keys.clear();
    Send(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    // Qt reports a held key as release and press pairs flagged as automatic. The pair here must
    // yield one call, the repeated press with 0x4025, and the real release at the end gives
    // 0xC025.
    Send(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, true);
    Send(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, true);
    Send(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier);
    EXPECT_EQ(m_keys,
              (std::vector<KeyCall>{{true, 75, 1, 0x25}, {true, 75, 1, 0x4025}, {false, 75, 1, 0xC025}}));

    // Nothing was edited, created, asked or navigated.
    EXPECT_EQ(GridPos(probe).x, 10);
    EXPECT_EQ(GridPos(probe).y, 10);
    EXPECT_EQ(M()->GetSelection(), std::vector<CInstRef>{probe});
    EXPECT_TRUE(Root()->GetContents()->Contains(probe.GetInst()));
    EXPECT_FLOAT_EQ(M()->GetZoom(), 8);
    EXPECT_EQ(M()->GetShownModuleRef(), CInstRef(Root()));
    EXPECT_FALSE(m_wnd->CanUndo());
    EXPECT_TRUE(m_created.empty());
    EXPECT_EQ(messages.Count(), 0);
    EXPECT_TRUE(s_edited.empty());
    (void)module;
}

// The PC keyboard plays from the keys the engine hears; no key switches it on or off.
TEST_F(KeysTest, NoKeyTogglesThePcKeyboard) {
    static int toggles, notes;
    // Static because the lambdas below capture nothing, and reset here because statics keep their
    // values if the test runs again in one process.
    toggles = notes = 0;
    // Starts from the table in force, so the fixture's key recorders stay in place. TearDown
    // brings back the table saved before both changes.
    CEngineComponentCalls calls = EngineComponentCalls();
    calls.toggleOption = [](CInstXMidiIn*, int) { ++toggles; };
    calls.xMidiInSend = [](CInstXMidiIn*, CMidiMessage*) { ++notes; };
    ReplaceEngineComponentCalls(calls);
    // Zeroed, aligned storage used as the selector's address; no object is ever built in it. That
    // works as long as the engine just hands the pointer to the two calls replaced above, which
    // ignore it.
    alignas(16) static char selector[64];
    m_synth->m_pKeyboardMidiIn = reinterpret_cast<CInstXMidiIn*>(selector);
    CScopedMessageRecorder messages;
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                               Qt::ShiftModifier | Qt::ControlModifier, Qt::AltModifier};
    std::vector<int> keys;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        keys.push_back(k);
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k)
        keys.push_back(k);
    for (int k = Qt::Key_F1; k <= Qt::Key_F24; ++k)
        keys.push_back(k);
    for (int k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Insert, Qt::Key_End,
                  Qt::Key_Comma, Qt::Key_Period, Qt::Key_Slash, Qt::Key_Semicolon, Qt::Key_BracketLeft})
        keys.push_back(k);
    // 26 letters, 10 digits, 24 function keys and 11 others make 71 keys, and 5 modifier states
    // make 355 strokes.
    for (Qt::KeyboardModifiers mods : modifiers)
        for (int k : keys) {
            // Ctrl+Shift+S is among the strokes and asks its question, so a No has to be waiting.
            // Queuing one before each stroke spares the loop a special case.
            messages.PushAnswer(IDNO);
            Stroke(k, mods);
        }
    // Taken away before the synth is used or torn down again, since there is no real object behind
    // the pointer.
    m_synth->m_pKeyboardMidiIn = nullptr;
    EXPECT_EQ(toggles, 0);
    // Without this the test would also pass if no key reached the PC keyboard at all.
    EXPECT_GT(notes, 0) << "the keys reached the PC keyboard";
}

// In a frame with other windows that take the focus, Tab still reaches the schematic window.
TEST_F(KeysTest, TabReachesTheWindowAmongOtherWindows) {
    const CInstRef a = Probe(2, 2), b = Probe(20, 2);
    static_cast<CProbe*>(a.GetInst())->m_keyboard = true;
    static_cast<CProbe*>(b.GetInst())->m_keyboard = true;
    CWnd frame, other;
    frame.Create(nullptr, RECT{0, 0, 640, 480});
    // The fixture's window has no parent, so a new one is made as a child of the frame, beside a
    // sibling that could take the focus.
    m_wnd.reset();
    m_wnd = std::make_unique<CSchematicWnd>();
    m_wnd->Create(&frame, RECT{0, 0, 320, 240});
    m_wnd->SetSynth(m_synth.get());
    other.Create(&frame, RECT{320, 0, 640, 240});
    frame.ShowWindow(true);
    // Lets the show and activation events run first, so they cannot move the focus after SetFocus.
    ProcessGuiEvents(10);
    m_wnd->SetFocus();
    Stroke(Qt::Key_Tab);
    Stroke(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s_edited, (std::vector<CInst*>{a.GetInst(), a.GetInst()})) << "the first, then the selected one";
    // The frame is a local and dies at the end of this body, while m_wnd belongs to the fixture.
    // The child has to go first; TearDown copes with the missing window.
    m_wnd.reset();
}

// ==== The tooltip ===============================================================================

class CPaintCountingWnd : public CSchematicWnd {
public:
    // Counts the paint and passes it on, so the window still draws as usual.
    void OnPaint(gfx::Graphics& g, const RECT& paint) override {
        ++m_paints;
        CSchematicWnd::OnPaint(g, paint);
    }
    int m_paints = 0;
};

// Hiding the tip repaints the window at once, without running other queued events (a timer's
// link commit, a paint of a half-made change) from inside the key handler.
TEST_F(KeysTest, KeyDownHidesTheTooltipAndRepaintsWithoutRunningEvents) {
    m_wnd.reset();
    // The raw pointer gives access to m_paints; m_wnd owns the window, so it must not be deleted
    // here.
    auto* wnd = new CPaintCountingWnd;
    m_wnd.reset(wnd);
    m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
    m_wnd->SetSynth(m_synth.get());
    m_wnd->ShowWindow(true);
    // Gets the paints caused by showing the window out of the way before the count is taken.
    ProcessGuiEvents(10);
    m_wnd->m_createByKey = [this](WORD type) {
        m_created.push_back(type);
        return true;
    };

    m_wnd->m_toolTip.Hide(); // makes the tip window
    m_wnd->m_toolTip.Activate(true);
    m_wnd->m_toolTip.m_tip.ShowWindow(true); // as its show timer does
    ASSERT_TRUE(m_wnd->m_toolTip.m_tip.IsWindowVisible());
    bool ran = false;
    // Due at once, so it would fire if the key handler ran the event loop even briefly. It writes
    // to a local, so it has to fire before the test returns; the ProcessGuiEvents call below sees
    // to that.
    QTimer::singleShot(0, [&ran] { ran = true; });
    const int paints = wnd->m_paints;
    m_keys.clear();
    // J creates no component, so the repaint comes from hiding the tip and not from an edit.
    Send(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier);
    EXPECT_FALSE(m_wnd->m_toolTip.m_tip.IsWindowVisible());
    EXPECT_GT(wnd->m_paints, paints) << "painted before the key handler returned";
    EXPECT_FALSE(ran) << "no queued event ran inside the key handler";
    EXPECT_EQ(m_keys, (std::vector<KeyCall>{{true, 74, 1, 0x24}}));
    ProcessGuiEvents(10);
    // Shows that the timer really was pending during the key press, without which the check that
    // it had not run would prove nothing.
    EXPECT_TRUE(ran);
    Send(QEvent::KeyRelease, Qt::Key_J, Qt::NoModifier);
}

} // namespace
