// The Popup List offscreen: where its list opens, hover, scrolling while the pointer is held
// outside, the closing rules, the choice, and its options and selection.
#include "components/gui/controls/popup_list.h"
#include "components/gui/controls_fixture.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"

namespace controlstest {
namespace {

// Drives a Popup List through its connectors and checks the window it opens. Sources feed the list
// its area, options, row limit and selection, a root on its view input answers window areas and
// counts capture requests, and a probe and a second view inst record what leaves it. A left press
// sent as a trigger opens the list; Qt mouse events sent straight to the popup widget then hover,
// scroll and close it. The press has to come first, because the mouse helpers need the open
// popup's widget.
constexpr short kPopupList = 194;
// These are input numbers of the list, passed as the last argument of Link. The fixture leaves
// kInRows unlinked, and the list then shows at most eight rows.
enum { kInArea = 1, kInList = 5, kInRows = 6, kInSet = 7 };

// The View root: window areas are grid units times 8; counts capture requests.
class CViewRoot : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    // Scales the area in place, so the list gets pixels while a press stays in grid units: 2, 3,
    // 10, 2 becomes 16, 24, 80, 16.
    bool R2L_GetWndArea(int, float* x, float* y, float* w, float* h, int) override {
        *x *= 8;
        *y *= 8;
        *w *= 8;
        *h *= 8;
        return true;
    }
    void R2L_CaptureMouse(int, CLink*, int) override { ++captures; }
    int captures = 0;
};

// Sits behind the list in the view chain, so draws grows when the list passes a draw call on. The
// using declaration for L2R_TriggerId keeps the base overloads visible, which the override would
// otherwise hide.
class CBelow : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    void L2R_TriggerId(int, gfx::Graphics*, float, float, float, int, CInst*, const gfx::RectF*) override {
        ++draws;
    }
    int draws = 0;
};

// Changing m_int sends nothing. The list sees the new value when the source's output is triggered,
// as Select does, or when it asks on its own, as it does for the row limit while opening.
class CIntSource : public CSourceInst {
public:
    using CSourceInst::CSourceInst;
    int R2L_GetInt(int, int) override { return m_int; }
    int m_int = 0;
};

// The schematic window, counting popup-choice notifications.
class CChoiceView : public CTestView {
public:
    void PopupChoiceNotify(BYTE flag) override { flags.push_back(flag); }
    std::vector<BYTE> flags;
};

// Items(3) gives "item0,item1,item2". There is no trailing comma, and the number in a text equals
// its row index, so "item22" is row 22.
CString Items(int count) {
    CString list;
    for (int i = 0; i < count; ++i)
        list += CString::Formatted("%sitem%d", i ? "," : "", i);
    return list;
}

class PopupListTest : public ControlsTest {
protected:
    // The window exists and is the synth's view before the list is used, since the tests compare
    // popup positions with its client origin and count its notifications.
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_TRUE(m_choiceView.Create(nullptr, RECT{0, 0, 400, 300}));
        m_choiceView.ShowWindow(true);
        ProcessGuiEvents(5);
        m_synth->m_pView = &m_choiceView;
        m_list = Add<CInstGuiPopupList>(kPopupList);
        ASSERT_NE(m_list, nullptr);
        m_root = new CViewRoot(m_synth.get(), Root(), MakeSymbol({}, {ctView}), 0, 0);
        Root()->GetContents()->AddInst(m_root);
        Link(m_root, 0, m_list, 0);
        m_area = AddSource({ctArea});
        // In grid units the area spans x 2 to 12 and y 3 to 5, so the usual press at (3, 4) falls
        // inside it.
        m_area->m_area = Area{2, 3, 10, 2};
        Link(m_area, 0, m_list, kInArea);
        m_options = AddSource({ctString});
        Link(m_options, 0, m_list, kInList);
        m_set = AddIntSource();
        Link(m_set, 0, m_list, kInSet);
        m_out = AddProbe({ctString, ctInt});
        // Output 1 carries the chosen text and output 2 its index. They go to probe inputs 0 and
        // 1, so recorded inputs of {0, 1} mean that the text went out before the index.
        Link(m_list, 1, m_out, 0);
        Link(m_list, 2, m_out, 1);
        m_below = new CBelow(m_synth.get(), Root(), MakeSymbol({ctView}, {}), 0, 0);
        Root()->GetContents()->AddInst(m_below);
        Link(m_list, 0, m_below, 0);
        // Clearing comes last, so nothing sent while linking or by the empty options counts in a
        // test.
        SetOptions("");
        Clear();
    }
    // m_choiceView is a member of this fixture and is destroyed before the base fixture's members,
    // so the synth must stop pointing to it first.
    void TearDown() override {
        m_synth->m_pView = &m_view;
        ControlsTest::TearDown();
    }
    CIntSource* AddIntSource() {
        auto* c = new CIntSource(m_synth.get(), Root(), MakeSymbol({}, {ctInt}), 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // Resets what the probe and the window recorded. The list keeps its options and selection.
    void Clear() {
        m_out->sends = 0;
        m_out->inputs.clear();
        m_out->texts.clear();
        m_choiceView.flags.clear();
        m_choiceView.redraws = 0;
    }
    // The trigger carries just an id and the list fetches the text from the source, so the text
    // has to be set before the trigger.
    void SetOptions(const CString& text) {
        m_options->m_text = text;
        m_options->GetOutput(0)->L2R_TriggerId(NextId());
    }
    void Select(int index) {
        m_set->m_int = index;
        m_set->GetOutput(0)->L2R_TriggerId(NextId());
    }
    // A left press at the grid point; true when the list took it.
    bool Click(float x, float y) {
        MouseEventRecord record;
        record.kind = kMouseLeftDown;
        record.x = x;
        record.y = y;
        // The press goes straight to input 0 as a trigger, bypassing the window. The list answers
        // by setting handled in the record.
        m_list->L2R_TriggerId(NextId(), &record, 0);
        return record.handled != 0;
    }
    QWidget* Popup() const { return static_cast<QWidget*>(m_list->m_popup.GetWidget()); }
    // sendEvent delivers before it returns, so a test can check the popup on the next line. A
    // failed ASSERT here leaves only this helper, not the test that called it. On a release no
    // button counts as held any more, as in Qt's own events.
    void Mouse(QEvent::Type type, QPoint at) {
        QWidget* w = Popup();
        ASSERT_NE(w, nullptr);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void Move(QPoint at) { Mouse(QEvent::MouseMove, at); }
    void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at); }
    // The move comes first because it takes the highlight off the rows and marks the pointer as
    // outside; the release then closes the list without a choice.
    void CloseOutside() {
        Move(QPoint(-50, -50));
        Release(QPoint(-50, -50));
    }
    int Height() const {
        const RECT r = m_list->m_popup.GetWindowRect();
        return int(r.bottom - r.top);
    }

    CChoiceView m_choiceView;
    CInstGuiPopupList* m_list = nullptr;
    CViewRoot* m_root = nullptr;
    CSourceInst* m_area = nullptr;
    CSourceInst* m_options = nullptr;
    CIntSource* m_set = nullptr;
    CProbeInst* m_out = nullptr;
    CBelow* m_below = nullptr;
};

// The list puts four rows above the selected one and then keeps the first row between 0 and count
// - visible. With 30 options and 8 rows the limit is 22: selection 19 starts at 15, selection 2
// would start at -2 and starts at 0, and selection 27 would start at 23 and starts at 22, which
// leaves five rows above it.
TEST_F(PopupListTest, OpensWithTheSelectedRowOverTheControl) {
    struct Case {
        int count, selected, topRow, rowsAbove;
    } cases[] = {
        {30, 19, 15, 4}, {30, 0, 0, 0},  {30, 2, 0, 2},  {30, 4, 0, 4},  {30, 15, 11, 4},
        {30, 26, 22, 4}, {30, 27, 22, 5}, {30, 29, 22, 7}, {3, 0, 0, 0},  {3, 1, 0, 1},
        {3, 2, 0, 2},    {1, 0, 0, 0},
    };
    POINT origin{0, 0};
    m_choiceView.ClientToScreen(&origin);
    for (const Case& c : cases) {
        SetOptions(Items(c.count));
        Select(c.selected);
        ASSERT_TRUE(Click(3, 4)) << c.count << "/" << c.selected;
        CKvGuiPopupList& p = m_list->m_popup;
        ASSERT_TRUE(p.IsOpen());
        ASSERT_GT(p.m_rowHeight, 0);
        EXPECT_EQ(p.m_topRow, c.topRow) << c.count << "/" << c.selected;
        EXPECT_EQ(p.m_selIndex, c.selected);
        const int visible = std::min(c.count, 8);
        EXPECT_EQ(p.m_visibleRows, visible);
        // The control's rectangle: (16, 25) to (97, 39) in window pixels.
        const RECT r = p.GetWindowRect();
        EXPECT_EQ(r.left, origin.x + 16);
        // The window moves up by one row height for each row above the selected one. For selection
        // 19 the top is four row heights above pixel 25.
        EXPECT_EQ(r.top, origin.y + 25 - p.m_rowHeight * c.rowsAbove) << c.count << "/" << c.selected;
        // The frame adds two pixels to the rows: 30 options give 8 rows plus 2 pixels, a single
        // option gives one row plus 2.
        EXPECT_EQ(r.bottom - r.top, p.m_rowHeight * visible + 2);
        // The popup is at least as wide as the control, 97 - 16 = 81, and may be wider.
        EXPECT_GE(r.right - r.left, 81);
        EXPECT_EQ(c.selected - p.m_topRow, c.rowsAbove) << "the highlighted row lies over the control";
        EXPECT_EQ(QRect(Popup()->geometry()).top(), int(r.top));
        CloseOutside();
        ASSERT_FALSE(p.IsOpen());
    }
    // One capture request for each opening, so twelve for the twelve cases.
    EXPECT_EQ(m_root->captures, int(std::size(cases)));
}

TEST_F(PopupListTest, RowsInputAndEmptySelection) {
    SetOptions(Items(20));
    auto* rows = AddIntSource();
    rows->m_int = 0;
    Link(rows, 0, m_list, kInRows);
    // Written directly, this text skips the check made when options arrive. No option has it, so
    // the list opens with no row highlighted.
    m_list->m_selected = "gone";
    ASSERT_TRUE(Click(2, 3)) << "edges count as inside";
    EXPECT_EQ(m_list->m_popup.m_maxRows, 1) << "at least one row";
    EXPECT_EQ(m_list->m_popup.m_selIndex, -1);
    CloseOutside();
    Select(1);
    ASSERT_TRUE(Click(3, 4));
    EXPECT_EQ(m_list->m_popup.m_topRow, 1);
    CloseOutside();
    // More rows than last time with the selection near the start: the list starts at its top,
    // so the highlighted row still lies over the control.
    rows->m_int = 5;
    // The new limit was set without a trigger, so the list has to read it while opening. The press
    // is on the far corner of the area, x 2 + 10 and y 3 + 2, which still counts as inside.
    ASSERT_TRUE(Click(12, 5));
    CKvGuiPopupList& p = m_list->m_popup;
    EXPECT_EQ(p.m_visibleRows, 5);
    EXPECT_EQ(p.m_topRow, 0);
    POINT origin{0, 0};
    m_choiceView.ClientToScreen(&origin);
    // Row 1 is selected and the list starts at row 0, so the window rises by one row.
    EXPECT_EQ(p.GetWindowRect().top, origin.y + 25 - p.m_rowHeight);
    CloseOutside();
    EXPECT_FALSE(Click(12.5f, 4)) << "outside the area";
    EXPECT_FALSE(m_list->m_popup.IsOpen());
}

TEST_F(PopupListTest, HoverHighlightsTheRowUnderThePointer) {
    SetOptions(Items(30));
    Select(19);
    ASSERT_TRUE(Click(3, 4));
    CKvGuiPopupList& p = m_list->m_popup;
    const int h = p.m_rowHeight;
    for (int row : {0, 2, 7}) {
        // Aims at the middle of the row. The first visible row is 15, so hovering over visible row
        // 2 highlights option 17.
        Move(QPoint(10, row * h + h / 2));
        EXPECT_EQ(p.m_selIndex, 15 + row);
        EXPECT_TRUE(p.m_inside);
    }
    Move(QPoint(10, -3));
    EXPECT_EQ(p.m_selIndex, -1) << "no row outside";
    EXPECT_FALSE(p.m_inside);
    Release(QPoint(10, -3));
}

// The step is the distance from the nearer edge divided by 50 without the remainder, but at least
// one row: 20 pixels give 1, 120 give 2 and 260 give 5. It is negative above the window and
// positive below.
TEST_F(PopupListTest, ScrollSpeedFollowsThePointersDistance) {
    SetOptions(Items(30));
    Select(19);
    ASSERT_TRUE(Click(3, 4));
    CKvGuiPopupList& p = m_list->m_popup;
    ASSERT_EQ(p.m_topRow, 15);
    struct Case {
        int y; // from the window's top; past the bottom when above the height
        int step;
    } cases[] = {{-120, -2}, {-20, -1}, {-1, -1}, {-49, -1}, {-50, -1}, {-100, -2}, {-260, -5}};
    for (const Case& c : cases) {
        Move(QPoint(10, c.y));
        EXPECT_EQ(p.m_scrollStep, c.step) << c.y;
    }
    // Below the window the distance is counted from its bottom edge.
    const int h = Height();
    const std::pair<int, int> below[] = {{h + 1, 1}, {h + 20, 1}, {h + 120, 2}, {h + 250, 5}};
    for (auto [y, step] : below) {
        Move(QPoint(10, y));
        EXPECT_EQ(p.m_scrollStep, step) << y - h << " below";
    }

    // The timer (driven by hand here) moves the first row by the step, within the list.
    Move(QPoint(10, -120));
    // Starting at row 15, a step of -2 leads to 13 and the next step of -1 to 12.
    p.OnTimer(CKvGuiPopupList::kScrollTimer);
    EXPECT_EQ(p.m_topRow, 13);
    Move(QPoint(10, -20));
    p.OnTimer(CKvGuiPopupList::kScrollTimer);
    EXPECT_EQ(p.m_topRow, 12);
    for (int i = 0; i < 20; ++i)
        p.OnTimer(CKvGuiPopupList::kScrollTimer);
    EXPECT_EQ(p.m_topRow, 0);
    Move(QPoint(10, h + 120));
    for (int i = 0; i < 20; ++i)
        p.OnTimer(CKvGuiPopupList::kScrollTimer);
    // Twenty ticks of 2 would move 40 rows; the list stops at 30 - 8 = 22, where the last option
    // is in the bottom row.
    EXPECT_EQ(p.m_topRow, 22);
    // Beside the window nothing changes the step.
    Move(QPoint(-30, -120));
    // The height of -120 alone would give -2, but x is left of the window, so the step of 2 from
    // below remains.
    EXPECT_EQ(p.m_scrollStep, 2);
    // Back inside: the row under the pointer of the scrolled list.
    Move(QPoint(10, 1));
    EXPECT_EQ(p.m_selIndex, 22);
    Release(QPoint(10, 1));
    EXPECT_EQ(m_list->m_selected, "item22");
}

TEST_F(PopupListTest, ClosingRules) {
    SetOptions("red,green,blue");
    // Released outside: closed without a choice or output.
    ASSERT_TRUE(Click(3, 4));
    Move(QPoint(10, -40));
    Release(QPoint(10, -40));
    EXPECT_FALSE(m_list->m_popup.IsOpen());
    EXPECT_FALSE(m_list->m_popup.HasCapture());
    EXPECT_EQ(m_out->sends, 0);
    // "red" was never chosen: it became the selection as the first option when the list arrived
    // and the old text was empty.
    EXPECT_EQ(m_list->m_selected, "red");
    EXPECT_TRUE(m_choiceView.flags.empty());

    // Released inside: the row under the pointer is chosen, both outputs go in order, the
    // window is told and the view redrawn.
    ASSERT_TRUE(Click(3, 4));
    EXPECT_TRUE(m_list->m_popup.HasCapture());
    const int h = m_list->m_popup.m_rowHeight;
    // With three rows of height h, y = 2h + 1 lies in the third one, which is "blue" with index 2.
    Move(QPoint(10, 2 * h + 1));
    Release(QPoint(10, 2 * h + 1));
    ProcessGuiEvents(0); // the redraw is drawn from the event loop
    EXPECT_FALSE(m_list->m_popup.IsOpen());
    EXPECT_EQ(m_list->m_selected, "blue");
    ASSERT_EQ(m_out->inputs, (std::vector<int>{0, 1}));
    EXPECT_EQ(m_out->texts[0], "blue");
    EXPECT_EQ(m_list->R2L_GetInt(NextId(), 2), 2);
    EXPECT_EQ(m_choiceView.flags, std::vector<BYTE>{1});
    EXPECT_EQ(m_choiceView.redraws, 1);

    // Released inside below the last item: nothing chosen, an empty text goes out.
    Clear();
    SetOptions("one,two");
    ASSERT_TRUE(Click(3, 4));
    // The index is set by hand and no move follows, because a move would highlight a real row
    // again. Index 5 has no option in a list of two.
    m_list->m_popup.m_selIndex = 5;
    Release(QPoint(1, 1));
    EXPECT_EQ(m_list->m_selected, "");
    EXPECT_EQ(m_out->sends, 2);
}

// Options are split at commas and line breaks and trimmed. One trailing comma adds no item, while
// an empty item in the middle stays and counts in the index, so "b" in "a,,b" is 2. A selection
// that is still among the items is kept; otherwise the first item takes over, or an empty text
// when there are none.
TEST_F(PopupListTest, OptionsKeepOrReplaceTheSelection) {
    struct Case {
        const char* list;
        const char* selectedBefore;
        std::vector<CString> items;
        const char* selected;
        int index;
    } cases[] = {
        {"a,b,c,", "b", {"a", "b", "c"}, "b", 1},
        {"a,,b", "b", {"a", "", "b"}, "b", 2},
        {"x, y ", "b", {"x", "y"}, "x", 0},
        {"", "x", {}, "", 0},
        {"p\r\nq", "q", {"p", "q"}, "q", 1},
    };
    for (const Case& c : cases) {
        m_list->m_selected = c.selectedBefore;
        SetOptions(c.list);
        EXPECT_EQ(m_list->m_items, c.items) << c.list;
        EXPECT_EQ(m_list->m_popup.m_items, c.items) << c.list;
        EXPECT_EQ(m_list->m_selected, c.selected) << c.list;
        EXPECT_EQ(m_list->R2L_GetString(NextId(), 1, 0), c.selected);
        EXPECT_EQ(m_list->R2L_GetInt(NextId(), 2), c.index);
        EXPECT_EQ(m_list->R2L_GetString(NextId(), 0, 0), "");
    }
    EXPECT_EQ(m_out->sends, 0) << "options and selection send nothing";

    // "Set" within range only.
    SetOptions("a,b,c");
    Select(2);
    EXPECT_EQ(m_list->m_selected, "c");
    // 3 is one past the last index, and neither it nor -1 changes the selection.
    Select(3);
    Select(-1);
    EXPECT_EQ(m_list->m_selected, "c");
    EXPECT_EQ(m_out->sends, 0);

    // The saved text survives, and is replaced after loading when no option has it.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        m_list->SaveData(ar);
        ar.Close();
    }
    auto* copy = Add<CInstGuiPopupList>(kPopupList);
    auto* options = AddSource({ctString});
    Link(options, 0, copy, kInList);
    // Set after linking and without a trigger, so the copy has to fetch these options itself.
    // Loading alone keeps "c"; AfterLoad compares it with the options and falls back to "a".
    options->m_text = "a,b";
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    copy->LoadData(ar, 1);
    EXPECT_EQ(copy->m_selected, "c");
    copy->AfterLoad();
    EXPECT_EQ(copy->m_selected, "a");
    EXPECT_EQ(copy->GetTypeName(), "Popup List Control");
    EXPECT_EQ(copy->GetHelpText(), "Allows you to put a popup list control on the front panel of a module");
}

TEST_F(PopupListTest, DrawsTheChoiceAndPassesTheCallOnOnlyWithAnArea) {
    SetOptions("first,second");
    Select(1);
    gfx::Bitmap bitmap(120, 60);
    auto g = gfx::Graphics::FromImage(&bitmap);
    g->Clear(gfx::Color(255, 255, 255));
    m_root->GetOutput(0)->L2R_TriggerId(NextId(), g.get(), 0.0f, 0.0f, 8.0f, nullptr, nullptr);
    EXPECT_EQ(m_below->draws, 1);
    bool ink = false;
    // Scans the pixels of the control's rectangle. The mask drops alpha, and a value below
    // 0x808080 counts as dark against the white background.
    for (int x = 16; x < 96; ++x)
        for (int y = 25; y < 40; ++y)
            ink |= (bitmap.GetPixel(x, y).GetValue() & 0xFFFFFF) < 0x808080;
    EXPECT_TRUE(ink) << "the chosen text is drawn in its area";
    g.reset();
    Keep(bitmap, "popup_list_face");

    // With no area the list has no place on the panel: it neither passes the draw call on nor
    // takes a press.
    m_area->m_area.reset();
    m_root->GetOutput(0)->L2R_TriggerId(NextId(), nullptr, 0.0f, 0.0f, 8.0f, nullptr, nullptr);
    EXPECT_EQ(m_below->draws, 1) << "without an area the chain ends here";
    EXPECT_FALSE(Click(3, 4));
}

} // namespace
} // namespace controlstest
