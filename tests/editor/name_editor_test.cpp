// The name editor over a component's label, the label highlight, and the window's handling of
// an edit box's end (notification 100): one report and at most one undo step per edit, Tab
// stepping on (wrapping), a click that ends an edit acting as a click.
#include <QLineEdit>
#include <QPointer>

#include "editor/undo/property_actions.h"
#include "model/mouse_event.h"
#include "text_editor_fixture.h"

namespace editortest {
namespace {

// A component that takes the keyboard, as edit boxes do.
class CKeyBox : public CSwatch {
public:
    using CSwatch::CSwatch;
    bool WantsKeyboard() override { return true; }
};

// The three swatches stand in one row and are added in the order Tab visits their labels: m_a,
// m_b, m_c. The tests lean on this, as Tab from m_a must reach m_b, and Shift+Tab from m_a must
// wrap to m_c.
class NameEditorTest : public TextEditorTest {
protected:
    void SetUp() override {
        TextEditorTest::SetUp();
        m_a = AddSwatch(4, 6, "alpha");
        m_b = AddSwatch(16, 6, "beta");
        m_c = AddSwatch(28, 6, "gamma");
        m_wnd->RedrawAll();
        ProcessGuiEvents(0);
    }
    // Asks for the widget on each call instead of keeping a pointer, because the end of an edit
    // can take the box away and Tab goes on to another label. The cast is unchecked, so the label
    // edit's widget has to be a QLineEdit.
    QLineEdit* Box() { return static_cast<QLineEdit*>(m_wnd->m_labelEdit.GetWidget()); }
    // BeginLabelEdit takes no argument and works on the label in m_labelRef, so the reference must
    // be set first.
    void Open(CInst* c) {
        m_wnd->m_labelRef = CInstRef(c);
        m_wnd->BeginLabelEdit();
        ASSERT_NE(Box(), nullptr);
    }
    // Counts the entries with the label edit's id since the log was last cleared; entries with
    // other ids don't count.
    int NameReports() const {
        int n = 0;
        for (const NotifyEntry& e : m_log->log)
            n += e.id == CLabelEdit::kControlId;
        return n;
    }
    // The client centre of a component's box.
    POINT Centre(CInst* c) {
        // GetRect is given the current zoom and yields content coordinates, which must be mapped
        // to the client area before a click can use them.
        const gfx::RectF r = m_wnd->m_modifier.ContentRectToClient(CInstRef(c).GetRect(m_wnd->m_modifier.GetZoom()));
        return POINT{LONG(r.X + r.Width / 2), LONG(r.Y + r.Height / 2)};
    }
    CSwatch *m_a = nullptr, *m_b = nullptr, *m_c = nullptr;
};

// Each row runs one whole edit: open on m_a, perhaps type, end it, then compare reports, caption
// and undo steps. The Tab row, for example, turns "alpha" into "alphax", records one step and
// leaves m_b being edited.
TEST_F(NameEditorTest, EveryEndReportsOnceAndAChangedNameIsOneStep) {
    struct Case {
        const char* name;
        int key; // 0: a click outside
        bool shift;
        bool type;
        CString wantName;
        size_t steps;
        CInst* editingAfter; // the label then being edited, or null
    };
    const Case cases[] = {
        {"Enter", Qt::Key_Return, false, true, "alphax", 1, nullptr},
        {"Enter, unchanged", Qt::Key_Return, false, false, "alpha", 0, nullptr},
        {"Escape restores", Qt::Key_Escape, false, true, "alpha", 0, nullptr},
        {"Tab", Qt::Key_Tab, false, true, "alphax", 1, m_b},
        {"Shift+Tab wraps to the last", Qt::Key_Backtab, true, true, "alphax", 1, m_c},
        {"click outside", 0, false, true, "alphax", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caption is put back directly, not through undo, and the stack and log are emptied,
        // so the counts below belong to this row's edit alone.
        m_a->m_caption = "alpha";
        m_wnd->m_undoStack.Clear();
        m_log->log.clear();
        Open(m_a);
        EXPECT_EQ(Box()->text(), QString("alpha"));
        if (c.type) {
            // Position 5 is the end of "alpha". Setting it also drops any selection, so the "x" is
            // appended and does not replace the name.
            Box()->setCursorPosition(5);
            Type(Box(), "x");
        }
        // A QPointer turns null if the box is deleted when the edit ends, which makes the later
        // focus-loss check possible without touching a dead widget.
        QPointer<QLineEdit> box = Box();
        ui::SetKeyDown(16, c.shift);
        if (c.key)
            Key(Box(), c.key, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        else
            ClickWindow(POINT{300, 300});
        ui::SetKeyDown(16, false);
        // The focus loss that follows the end reports nothing more.
        if (box)
            FocusOut(box);
        EXPECT_EQ(NameReports(), 1);
        EXPECT_EQ(m_a->m_caption, c.wantName);
        EXPECT_EQ(m_wnd->m_undoStack.GetUndoList().size(), c.steps);
        // back() needs a non-empty list, so the type of the step is checked only in rows that
        // expect one.
        if (c.steps) {
            EXPECT_NE(dynamic_cast<ActRenameComponent*>(m_wnd->m_undoStack.GetUndoList().back()), nullptr);
        }
        EXPECT_EQ(m_wnd->m_labelEdit.HasWindow(), c.editingAfter != nullptr);
        if (c.editingAfter) {
            EXPECT_EQ(m_wnd->m_labelRef.GetInst(), c.editingAfter);
            // Tab has left a second edit open; Escape ends it without a change, so the next row
            // starts with none.
            Key(Box(), Qt::Key_Escape);
        }
    }
}

TEST_F(NameEditorTest, AClickOnALabelOpensTheEditorOverIt) {
    const gfx::RectF caption = m_wnd->m_modifier.ContentRectToClient(
        CInstRef(m_b).GetCaptionRect(m_wnd.get(), m_wnd->m_modifier.GetZoom()));
    ClickWindow(POINT{LONG(caption.X + caption.Width / 2), LONG(caption.Y + caption.Height / 2)});
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(m_wnd->m_labelRef.GetInst(), m_b);
    EXPECT_EQ(Box()->text(), QString("beta"));
    // The whole name is selected on opening, so typing "delta" replaces "beta" outright.
    EXPECT_EQ(Box()->selectedText(), QString("beta"));
    const RECT r = m_wnd->GetLabelEditRect();
    EXPECT_EQ(Box()->geometry(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    Type(Box(), "delta");
    Key(Box(), Qt::Key_Return);
    EXPECT_EQ(m_b->m_caption, CString("delta"));
    m_wnd->Undo();
    EXPECT_EQ(m_b->m_caption, CString("beta"));
}

TEST_F(NameEditorTest, TabOnTheLastLabelWrapsToTheFirst) {
    Open(m_c);
    Key(Box(), Qt::Key_Tab);
    EXPECT_EQ(m_wnd->m_labelRef.GetInst(), m_a);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(Box()->text(), QString("alpha"));
    Key(Box(), Qt::Key_Escape);
}

TEST_F(NameEditorTest, AClickOutsideAlsoActsAsAClickThere) {
    Open(m_a);
    // The click lands on the component's box, not its label, so it ends the edit and selects m_c
    // without opening another editor.
    ClickWindow(Centre(m_c));
    EXPECT_FALSE(m_wnd->m_labelEdit.HasWindow());
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(CInstRef(m_c)));
    EXPECT_FALSE(m_wnd->m_bLButtonDown);
}

TEST_F(NameEditorTest, EditBoxGeometryFollowsTheZoom) {
    struct Case {
        float zoom;
        // Pixels by which the edit box is moved right and made narrower than the caption. At zoom
        // 24 the left edge lies 4 right of the caption's and the right edge 4 - 8 = 4 left of it;
        // at zoom 8 the right edges coincide.
        int shift, narrower;
    } cases[] = {{8.0f, 2, 2}, {24.0f, 4, 8}};
    for (const Case& c : cases) {
        Root()->SetZoom(c.zoom);
        m_wnd->m_modifier.SetZoom(c.zoom);
        m_wnd->m_labelRef = CInstRef(m_b);
        const gfx::RectF caption =
            m_wnd->m_modifier.ContentRectToClient(CInstRef(m_b).GetCaptionRect(m_wnd.get(), c.zoom));
        const RECT box = m_wnd->GetLabelEditRect();
        EXPECT_EQ(box.left, std::lround(caption.X) + c.shift) << c.zoom;
        EXPECT_EQ(box.right, std::lround(caption.GetRight()) + c.shift - c.narrower) << c.zoom;
        EXPECT_GT(box.bottom, box.top) << c.zoom;
        Open(m_b);
        m_wnd->RedrawNow();
        SaveArtefact(c.zoom == 8.0f ? "name_editor_zoom8.png" : "name_editor_zoom24.png");
        Key(Box(), Qt::Key_Escape);
    }
}

TEST_F(NameEditorTest, AnUnnamedLabelIsHighlightedOnlyWithCtrl) {
    CSwatch* unnamed = AddSwatch(4, 20, "");
    m_wnd->RedrawAll();
    const gfx::RectF caption = m_wnd->m_modifier.ContentRectToClient(
        CInstRef(unnamed).GetCaptionRect(m_wnd.get(), m_wnd->m_modifier.GetZoom()));
    const POINT on{LONG(caption.X + caption.Width / 2), LONG(caption.Y + caption.Height / 2)};
    m_wnd->UpdateLabelHover(0, on.x, on.y);
    EXPECT_FALSE(m_wnd->m_bLabelHover);
    // Ctrl is given both as key state and as the mouse flag, so the two agree as they would in a
    // real move.
    ui::SetKeyDown(17, true);
    m_wnd->UpdateLabelHover(MK_CONTROL, on.x, on.y);
    EXPECT_TRUE(m_wnd->m_bLabelHover);
    EXPECT_EQ(m_wnd->m_labelRef.GetInst(), unnamed);
    m_wnd->RedrawNow();
    SaveArtefact("label_highlight_ctrl.png");
    // Released before the named label is tried, so that its highlight can't be owed to Ctrl.
    ui::SetKeyDown(17, false);

    // A named label is outlined without Ctrl; leaving it clears the highlight.
    const gfx::RectF named = m_wnd->m_modifier.ContentRectToClient(
        CInstRef(m_a).GetCaptionRect(m_wnd.get(), m_wnd->m_modifier.GetZoom()));
    m_wnd->UpdateLabelHover(0, LONG(named.X + 2), LONG(named.Y + named.Height / 2));
    EXPECT_TRUE(m_wnd->m_bLabelHover);
    EXPECT_EQ(m_wnd->m_labelRef.GetInst(), m_a);
    m_wnd->RedrawNow();
    SaveArtefact("label_highlight_named.png");
    m_wnd->UpdateLabelHover(0, 300, 300);
    EXPECT_FALSE(m_wnd->m_bLabelHover);
}

// ---- Notification 100: an edit box ended -------------------------------------------------

class EditBoxNotifyTest : public TextEditorTest {
protected:
    // Reports an edit's end as the window would receive it, without touching the component's own
    // text. Shift is not part of the record, so tests set it through the key state.
    void Send(CInst* box, const char* before, const char* after, bool tab, bool click) {
        NMEDITEND r;
        r.hdr.idFrom = kEditEndNotifyId;
        r.hdr.code = 1;
        r.box = box;
        r.oldText = before;
        r.newText = after;
        r.tab = tab;
        r.click = click;
        m_wnd->SendNotify(kEditEndNotifyId, &r.hdr);
    }
    // The position is narrowed to BYTE, so x and y must lie within 0 to 255.
    CKeyBox* AddBox(int x, int y) {
        auto* c = new CKeyBox(m_synth.get(), Root(), Symbols()[kFloatPair], BYTE(x), BYTE(y));
        Root()->GetContents()->AddInst(c);
        return c;
    }
};

TEST_F(EditBoxNotifyTest, AChangeIsOneStepThenTabMovesOnOrTheClickIsReplayed) {
    CKeyBox* left = AddBox(4, 6);
    CKeyBox* middle = AddBox(16, 6);
    CKeyBox* right = AddBox(28, 6);
    (void)middle;

    Send(left, "1", "1", false, false);
    EXPECT_FALSE(m_wnd->CanUndo()) << "unchanged: no step";

    Send(left, "1", "2", true, false);
    ASSERT_EQ(m_wnd->m_undoStack.GetUndoList().size(), 1u);
    EXPECT_NE(dynamic_cast<ActChangeEdit*>(m_wnd->m_undoStack.GetUndoList().back()), nullptr);
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(CInstRef(middle))) << "Tab: the next keyboard component";

    ui::SetKeyDown(16, true);
    // Old and new text are equal, so this moves the selection without adding a step; the count of
    // 2 further down relies on that.
    Send(left, "2", "2", true, false);
    ui::SetKeyDown(16, false);
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(CInstRef(right))) << "Shift+Tab wraps to the last";

    // A click away: the press is replayed where the pointer is.
    const gfx::RectF r = m_wnd->m_modifier.ContentRectToClient(CInstRef(left).GetRect(m_wnd->m_modifier.GetZoom()));
    POINT p{LONG(r.X + r.Width / 2), LONG(r.Y + r.Height / 2)};
    m_wnd->ClientToScreen(&p);
    // The record only says that a click ended the edit, not where, so the position comes from the
    // cursor, in screen coordinates.
    m_cursor.m_pos = p;
    Send(right, "x", "y", false, true);
    EXPECT_EQ(m_wnd->m_undoStack.GetUndoList().size(), 2u);
    EXPECT_TRUE(m_wnd->m_modifier.IsSelected(CInstRef(left)));
    EXPECT_FALSE(m_wnd->m_bLButtonDown);
}

TEST_F(EditBoxNotifyTest, PanelEditControlChangesReachTheirOwner) {
    CKeyBox* owner = AddBox(4, 6);
    // Static so that the hooks can reach it without capturing anything; it therefore has to be
    // cleared before use.
    static std::vector<std::pair<CInst*, int>> calls;
    calls.clear();
    CSchematicModifier::ControlCalls hooks;
    // The hook claims every id from 1024 up, so it rejects 1023 itself, while 6025 is claimed and
    // still must not be reported: the upper bound is kept outside the hook.
    hooks.ownsControlId = [](CInst*, int id) { return id >= 1024; };
    hooks.controlTextChanged = [](CInst* c, int id) { calls.emplace_back(c, id); };
    // The hooks are shared by all modifiers, so the previous ones are put back before the result
    // is checked.
    const auto previous = CSchematicModifier::SetControlCalls(hooks);
    constexpr WPARAM kChange = WPARAM(768) << 16;
    for (WPARAM id : {WPARAM(1024), WPARAM(6024), WPARAM(1023), WPARAM(6025)})
        m_wnd->SendCommand(kChange | id);
    // The id is within the accepted range but the high word is 0, so only the missing change code
    // keeps it from being reported.
    m_wnd->SendCommand(WPARAM(1500)); // another command of the same control
    CSchematicModifier::SetControlCalls(previous);
    EXPECT_EQ(calls, (std::vector<std::pair<CInst*, int>>{{owner, 1024}, {owner, 6024}}));
}

TEST_F(EditBoxNotifyTest, OtherIdsAreLeftToTheDefault) {
    NMHDR h;
    EXPECT_EQ(m_wnd->SendNotify(7, &h), 0);
    EXPECT_EQ(m_wnd->SendNotify(999, &h), 1);
}

} // namespace
} // namespace editortest
