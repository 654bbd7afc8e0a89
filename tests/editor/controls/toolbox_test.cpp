// The toolbox window: layout and pages, keys, type-ahead, click counts, the hand-over of a drag
// or of Enter to a drop target, the notifications to the owner, the cells' drawing and "show in
// folder".
#include <map>

#include "app/module_library.h"
#include "controls_fixture.h"
#include "editor/controls/toolbox_item_wnd.h"
#include "editor/editor_fixture.h"
#include "platform/base/message_sink.h"
#include "platform/ui/keyboard.h"

namespace controlstest {
namespace {

using editortest::App;

constexpr UINT kVkReturn = 0x0D, kVkEscape = 0x1B, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
               kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
               kVkDelete = 0x2E;

// Timers that fire only when the test moves the clock.
class CTestClock : public CTipTimers {
public:
    explicit CTestClock(CWnd* wnd) : m_wnd(wnd) {}
    // Starting an id that is already running replaces it, so its time counts again from now.
    void Start(UINT_PTR id, UINT elapse) override { m_timers[id] = {m_now + elapse, elapse}; }
    void Kill(UINT_PTR id) override { m_timers.erase(id); }
    // Runs the timers due up to and including the end, in order of time. A timer of 1000 started
    // at 0 fires at 1000 and 2000 during Advance(2500) and is then due at 3000. Periods must be
    // above 0, or the loop would not end.
    void Advance(unsigned ms) {
        const unsigned end = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            // The search starts afresh after each call, because OnTimer may start or kill timers.
            // For equal times the lower id wins, since a later one must be strictly earlier to
            // replace it.
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            m_now = next->second.due;
            // The next time is set before the call, so a handler that kills or restarts the timer
            // has the last word.
            next->second.due += next->second.period;
            m_wnd->OnTimer(next->first);
        }
        // The clock reaches the full time even when no timer was due.
        m_now = end;
    }

private:
    struct Timer {
        // due is a point on the clock and period a length, both in milliseconds.
        unsigned due, period;
    };
    CWnd* m_wnd;
    std::map<UINT_PTR, Timer> m_timers;
    unsigned m_now = 0;
};

// A drop target that takes every screen point right of a line and records what it gets.
class CTestTarget : public IToolboxDropTarget {
public:
    void SetToolbox(IToolboxDropSource* toolbox) override { m_toolbox = toolbox; }
    // Only a count of 0 refuses an item; -1 and positive counts accept it.
    bool CanDrop(const CToolboxItem& item) override { return GetDropCount(item) != 0; }
    // Types not listed in m_counts have no limit, which is written as -1.
    int GetDropCount(const CToolboxItem& item) override {
        auto it = m_counts.find(item.GetTypeId());
        return it == m_counts.end() ? -1 : it->second;
    }
    bool IsScreenPointInWorld(POINT screen) const override { return screen.x >= m_worldLeft; }
    void DropToolboxItems(POINT screen, const std::vector<CToolboxItem>& items, int hotX, int hotY) override {
        // The items are copied, so tests can compare them after the toolbox has cleared its own
        // list.
        m_drops.push_back({screen, items, POINT{hotX, hotY}});
    }
    void AddToolboxItems(const std::vector<CToolboxItem>& items) override { m_adds.push_back(items); }

    struct Drop {
        POINT screen;
        std::vector<CToolboxItem> items;
        POINT hot;
    };
    IToolboxDropSource* m_toolbox = nullptr;
    std::map<short, int> m_counts;
    // So far to the right that no point counts as the schematic until a test moves the line.
    int m_worldLeft = 100000;
    std::vector<Drop> m_drops;
    std::vector<std::vector<CToolboxItem>> m_adds;
};

// Records what the toolbox does with its drag picture.
class CTestDragImage : public IToolboxDragImage {
public:
    // Each drag gets a new picture, so the log lives in the fixture and outlasts them.
    explicit CTestDragImage(std::vector<std::string>* log) : m_log(log) {}
    void BeginDrag(POINT, POINT) override { m_log->push_back("begin"); }
    void DragMove(POINT) override { m_log->push_back("move"); }
    void ShowImage(bool show) override { m_log->push_back(show ? "show" : "hide"); }
    void EndDrag() override { m_log->push_back("end"); }
    std::vector<std::string>* m_log;
};

// 3 columns and 2 rows, with or without the page strip.
constexpr RECT kSixCells{0, 0, 202, 154};

class ToolboxTest : public moduletest::ModuleTest {
protected:
    void SetUp() override {
        App();
        ModuleTest::SetUp();
        controls::SetControlPace(0);
        m_owner.Create(nullptr, RECT{0, 0, 400, 400});
        ASSERT_TRUE(m_box.Create(&m_owner, kSixCells, 5));
        // With this clock in place, no timer fires unless a test calls Advance.
        m_box.SetTimers(&m_clock);
        m_box.SetSchematicWnd(&m_target);
        // The factory captures this fixture and is kept outside it, so TearDown has to remove it.
        controls::SetDragImageFactory([this](const gfx::Bitmap&) {
            return std::make_unique<CTestDragImage>(&m_dragLog);
        });
    }
    void TearDown() override {
        controls::SetDragImageFactory(nullptr);
        controls::SetFolderOpener(nullptr);
        controls::SetControlPace(250);
        ui::ClearKeyState();
        m_box.DestroyWindow();
        m_owner.DestroyWindow();
        ModuleTest::TearDown();
    }
    // Named symbols with type ids from 500 up.
    std::vector<CToolboxItem> Items(std::initializer_list<const char*> names) {
        std::vector<CToolboxItem> items;
        for (const char* name : names) {
            // The id counts from the symbols made so far, so lists from separate calls do not
            // share type ids.
            CSymbol* s = MakeSymbol(500 + int(m_symbols.size()), 2, 2);
            s->m_name = name;
            items.emplace_back(s);
        }
        return items;
    }
    std::vector<CToolboxItem> Items(int count) {
        std::vector<CToolboxItem> items;
        for (int i = 0; i < count; ++i) {
            CSymbol* s = MakeSymbol(500 + int(m_symbols.size()), 2, 2);
            // The numbering in the names starts at 0 on each call, so two lists can have equal
            // names, but not equal ids.
            s->m_name.Format("Item %d", i);
            items.emplace_back(s);
        }
        return items;
    }
    POINT CentreOf(int index) const {
        const RECT r = m_box.GetItemRect(index);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // dx moves only the release, which tests how far the pointer may slip in a click.
    void Click(int index, int dx = 0) {
        const POINT p = CentreOf(index);
        m_box.OnLButtonDown(MK_LBUTTON, p);
        m_box.OnLButtonUp(0, POINT{p.x + dx, p.y});
    }
    void Resize(const RECT& r) {
        m_box.MoveWindow(r);
        // Called with the new size directly, so the layout is up to date when Resize returns.
        m_box.OnSize(0, r.right - r.left, r.bottom - r.top);
    }

    CNotifyRecorder<NMTOOLBOX> m_owner;
    CTestTarget m_target;
    CToolboxItemWnd m_box;
    // Holds a pointer to the toolbox, so it is declared after it.
    CTestClock m_clock{&m_box};
    std::vector<std::string> m_dragLog;
};

TEST_F(ToolboxTest, StripAppearsForOneItemMoreThanAPage) {
    m_box.SetItems(Items(6));
    EXPECT_EQ(m_box.m_nCols, 3);
    EXPECT_EQ(m_box.m_nRows, 2);
    EXPECT_FALSE(m_box.m_bPageStrip);
    EXPECT_EQ(m_box.m_nLastPage, 0);
    // Without the strip the cells start at 3, with it at 23: the strip takes 20 pixels from the
    // top.
    EXPECT_EQ(m_box.m_rcItems.top, 3);

    m_box.AddItem(Items(1)[0]);
    EXPECT_TRUE(m_box.m_bPageStrip);
    EXPECT_EQ(m_box.m_nLastPage, 1);
    EXPECT_EQ(m_box.m_rcItems.top, 23);
    // The strip does not cost a row at this size; the first page still holds six.
    EXPECT_EQ(m_box.ItemsOnPage(0), 6);
    EXPECT_EQ(m_box.ItemsOnPage(1), 1);
    m_box.Select(3);
    KeepWindow(m_box, "toolbox_two_pages");

    // The last page's only cell and the hit tests around it.
    m_box.ShowPage(1);
    EXPECT_EQ(m_box.HitItem(CentreOf(6)), 6);
    // 63 pixels in is between the first and the second column. At 70 a second cell would begin,
    // but item 6 is alone on this page.
    EXPECT_EQ(m_box.HitItem(POINT{m_box.m_rcItems.left + 63, CentreOf(6).y}), -1) << "in the gap";
    EXPECT_EQ(m_box.HitItem(POINT{m_box.m_rcItems.left + 70, CentreOf(6).y}), -1) << "beyond the page's items";
    EXPECT_EQ(m_box.HitPageButton(POINT{0, 0}), -1);
    const RECT b0 = m_box.GetPageButtonRect(0);
    EXPECT_EQ(m_box.HitPageButton(POINT{b0.left + 1, b0.top + 1}), 0);
}

TEST_F(ToolboxTest, ShrinkingClampsThePageAndDropsASelectionBeyondTheList) {
    struct Case {
        const char* what;
        int before, after;
        // With six cells on a page, item 13 is on page 2 (13 / 6). Five items leave only page 0
        // and eight leave pages 0 and 1, so the page is pulled back and the selection dropped. A
        // window of 400 by 400 shows all fourteen, so the selection stays.
        RECT newSize;
        int page, selected;
    } const cases[] = {
        {"list shrinks to one page", 14, 5, kSixCells, 0, -1},
        {"list shrinks to two pages", 14, 8, kSixCells, 1, -1},
        {"window grows to one page", 14, 14, RECT{0, 0, 400, 400}, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case enlarges the window, so each case starts from the small size again.
        Resize(kSixCells);
        m_box.SetItems(Items(c.before));
        m_box.Select(13);
        ASSERT_EQ(m_box.m_nPage, 2);
        if (c.after != c.before) {
            std::vector<CToolboxItem> fewer(m_box.m_items.begin(), m_box.m_items.begin() + c.after);
            m_box.SetItems(fewer);
        }
        Resize(c.newSize);
        EXPECT_EQ(m_box.m_nPage, c.page);
        EXPECT_EQ(m_box.m_nSelected, c.selected);
        EXPECT_EQ(m_box.m_nMultiCount, 0);
    }
}

TEST_F(ToolboxTest, KeysMoveTheSelectionAcrossPages) {
    m_box.SetItems(Items(20)); // pages 0..3, the last with two items
    // Cells are counted along the rows, three to a row and six to a page. Down from 4 gives 4 + 3
    // = 7, which is on page 1. Page Up goes to the higher page and Page Down to the lower: from
    // page 0 the first gives 1, and from item 13 on page 2 the second gives 1.
    struct Case {
        int from;
        UINT key;
        bool shift;
        int selected, page;
    } const cases[] = {
        {0, kVkRight, false, 1, 0},
        {2, kVkRight, false, 6, 1},   // last column: same row of the next page
        {6, kVkLeft, false, 2, 0},    // first column: same row of the previous page
        {0, kVkLeft, false, 0, 0},    // nothing left of the first cell
        {1, kVkDown, false, 4, 0},
        {4, kVkUp, false, 1, 0},
        {4, kVkDown, false, 7, 1},
        {5, kVkEnd, false, 19, 3},
        {19, kVkHome, false, 0, 0},
        {0, kVkPrior, false, -1, 1},  // the selection stays on its page
        {13, kVkNext, false, -1, 1},
        {0, kVkPrior, true, 0, 0},    // shift: a group of four page buttons, past the last page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << c.key << (c.shift ? " shift" : ""));
        // Cleared first, so Select acts as on a fresh selection even when the case starts from the
        // item the last one ended on.
        m_box.m_nSelected = -1;
        m_box.Select(c.from);
        // 0x10 is the Shift key. OnKeyDown has no argument for it, so it is set in the shared key
        // state and cleared right after the call.
        ui::SetKeyDown(0x10, c.shift);
        m_box.OnKeyDown(c.key, 1, 0);
        ui::SetKeyDown(0x10, false);
        EXPECT_EQ(m_box.m_nSelected, c.selected);
        EXPECT_EQ(m_box.m_nPage, c.page);
    }
}

TEST_F(ToolboxTest, TypeAheadFindsByPrefixOnTheClock) {
    m_box.SetItems(Items({"Float", "Bool", "Fader", "Font", "Button", "Fold", "Filter", "Fan"}));
    // Taking the focus comes first, as typing belongs to a focused window; OnKillFocus below
    // clears the typed text and its timer.
    m_box.OnSetFocus();
    m_box.OnKeyDown('F', 1, 0);
    EXPECT_EQ(m_box.m_nSelected, 0) << "the first item beginning with f";
    // The typed text is now "FI", which only Filter begins with. As item 6 it is the first on page
    // 1, so the search changes the page too.
    m_box.OnKeyDown('I', 1, 0);
    EXPECT_EQ(m_box.m_nSelected, 6);
    EXPECT_EQ(m_box.m_nPage, 1);
    // Without this the next letter would be added to "FI" and find nothing.
    m_clock.Advance(1000);
    EXPECT_TRUE(m_box.m_strTyped.IsEmpty()) << "a tick starts the typing again";
    m_box.OnKeyDown('B', 1, 0);
    // "B" alone would match Bool first; "BU" leaves Button, item 4.
    m_box.OnKeyDown('U', 1, 0);
    EXPECT_EQ(m_box.m_nSelected, 4);
    m_box.OnKeyDown('Z', 1, 0);
    EXPECT_EQ(m_box.m_nSelected, 4) << "no match keeps the selection";
    m_box.OnKillFocus();
    EXPECT_TRUE(m_box.m_strTyped.IsEmpty());
    EXPECT_EQ(m_box.m_nTypeTimer, 0u);
}

TEST_F(ToolboxTest, ClickCountsAreCapped) {
    auto items = Items(3);
    m_target.m_counts[items[1].GetTypeId()] = 1; // may exist once
    m_target.m_counts[items[2].GetTypeId()] = 0; // not allowed now
    m_box.SetItems(items);

    // Twelve clicks, released in turn 2 pixels to the right and to the left of the press.
    for (int i = 0; i < 12; ++i)
        Click(0, i % 2 ? 2 : -2);
    EXPECT_EQ(m_box.m_nMultiCount, 9) << "the placement limit; a 2-pixel move is still a click";
    KeepWindow(m_box, "toolbox_count_badge");
    m_box.OnRButtonDown(MK_RBUTTON, CentreOf(0));
    // A right click takes one off: 9 becomes 8.
    m_box.OnRButtonUp(0, CentreOf(0));
    EXPECT_EQ(m_box.m_nMultiCount, 8);

    // The target allows one of this type, so further clicks do not raise the count.
    for (int i = 0; i < 3; ++i)
        Click(1);
    EXPECT_EQ(m_box.m_nMultiCount, 1) << "a type that may exist once";
    for (int i = 0; i < 3; ++i) {
        m_box.OnRButtonDown(MK_RBUTTON, CentreOf(1));
        m_box.OnRButtonUp(0, CentreOf(1));
    }
    EXPECT_EQ(m_box.m_nMultiCount, 1) << "right click never below one";

    Click(2);
    // Selecting does not need the target's consent; only the count does.
    EXPECT_EQ(m_box.m_nSelected, 2);
    EXPECT_EQ(m_box.m_nMultiCount, 0) << "nothing armed for an item the target refuses";

    // Shift clicks leave the count.
    Click(0);
    // The count starts again when the selection moves to another item, so two clicks on item 0
    // give 2, not 8 + 2.
    Click(0);
    // Shift is part of the mouse flags here. The press keeps the count at 2 instead of raising it
    // to 3.
    m_box.OnLButtonDown(MK_LBUTTON | MK_SHIFT, CentreOf(0));
    m_box.OnLButtonUp(MK_SHIFT, CentreOf(0));
    EXPECT_EQ(m_box.m_nMultiCount, 2);
}

TEST_F(ToolboxTest, DragIsHandedToTheTargetOnlyOverIt) {
    m_box.SetItems(Items(4));
    Click(1);
    Click(1);
    ASSERT_EQ(m_box.m_nMultiCount, 2);

    // Released elsewhere: nothing added, the drag picture ended.
    POINT p = CentreOf(1);
    m_box.OnLButtonDown(MK_LBUTTON, p);
    // One pixel is not yet a drag, so no picture is made.
    m_box.OnMouseMove(MK_LBUTTON, POINT{p.x + 1, p.y});
    EXPECT_TRUE(m_dragLog.empty()) << "not begun before 2 pixels";
    m_box.OnMouseMove(MK_LBUTTON, POINT{p.x + 30, p.y + 30});
    m_box.OnLButtonUp(0, POINT{p.x + 30, p.y + 30});
    EXPECT_TRUE(m_target.m_drops.empty());
    // No "hide" in this log: that belongs to the hand-over, which did not happen.
    EXPECT_EQ(m_dragLog, (std::vector<std::string>{"begin", "move", "end"}));
    EXPECT_EQ(m_box.m_nMultiCount, 2) << "a drag is not a click";
    EXPECT_TRUE(m_box.m_dragItems.empty());

    // Over the target: the items, the count of them and the hot spot go over.
    m_dragLog.clear();
    // The target now begins at x = 150 of the toolbox's client area, so the test can go over it
    // without a second window.
    m_target.m_worldLeft = m_box.ToScreen(POINT{150, 0}).x;
    // Pressed away from the middle of the cell, so a hot spot taken from the centre would be
    // noticed.
    m_box.OnLButtonDown(MK_LBUTTON, POINT{p.x - 4, p.y + 3});
    // The first move starts the drag left of the line. The second, to 190, crosses it and causes
    // the drop.
    m_box.OnMouseMove(MK_LBUTTON, POINT{p.x + 10, p.y});
    m_box.OnMouseMove(MK_LBUTTON, POINT{190, p.y});
    ASSERT_EQ(m_target.m_drops.size(), 1u);
    const auto& drop = m_target.m_drops[0];
    // The count becomes copies: two clicks send the same item twice.
    EXPECT_EQ(drop.items, std::vector<CToolboxItem>(2, m_box.m_items[1]));
    const RECT cell = m_box.GetItemRect(1);
    EXPECT_EQ(drop.hot.x, p.x - 4 - cell.left);
    EXPECT_EQ(drop.hot.y, p.y + 3 - cell.top);
    EXPECT_EQ(drop.screen.x, m_box.ToScreen(POINT{190, p.y}).x);
    // The picture is hidden before it is ended, and both have happened when the target has its
    // items.
    EXPECT_EQ(m_dragLog, (std::vector<std::string>{"begin", "move", "hide", "end"}));
    EXPECT_FALSE(m_box.m_bDragArmed);
    // The drag was finished by the move, so the late release adds nothing and does not count as a
    // click.
    m_box.OnLButtonUp(0, POINT{190, p.y});
    EXPECT_EQ(m_target.m_drops.size(), 1u);
    EXPECT_EQ(m_box.m_nMultiCount, 2);

    // Without a target nothing is armed.
    m_box.SetSchematicWnd(nullptr);
    EXPECT_EQ(m_target.m_toolbox, nullptr);
    m_box.OnLButtonDown(MK_LBUTTON, p);
    EXPECT_FALSE(m_box.m_bDragArmed);
    m_box.OnLButtonUp(0, p);
}

TEST_F(ToolboxTest, EnterAddsTheSelectionCountTimes) {
    auto items = Items(2);
    m_target.m_counts[items[1].GetTypeId()] = 0;
    m_box.SetItems(items);
    // Nothing is selected yet, so Enter sends nothing, not even an empty list.
    m_box.OnKeyDown(kVkReturn, 1, 0);
    EXPECT_TRUE(m_target.m_adds.empty()) << "no selection";
    for (int i = 0; i < 3; ++i)
        Click(0);
    m_box.OnKeyDown(kVkReturn, 1, 0);
    // The target refuses this type, so its count is 0. Enter still sends one copy and leaves the
    // decision to the target.
    m_box.Select(1);
    m_box.OnKeyDown(kVkReturn, 1, 0);
    ASSERT_EQ(m_target.m_adds.size(), 2u);
    EXPECT_EQ(m_target.m_adds[0], std::vector<CToolboxItem>(3, items[0]));
    EXPECT_EQ(m_target.m_adds[1], std::vector<CToolboxItem>(1, items[1])) << "refused: once";

    // Shift double-click adds at once.
    m_box.OnLButtonDblClk(MK_LBUTTON | MK_SHIFT, CentreOf(0));
    ASSERT_EQ(m_target.m_adds.size(), 3u);
    EXPECT_EQ(m_target.m_adds[2].size(), 1u);
}

TEST_F(ToolboxTest, NotificationsForEscapeDeletionAndOffers) {
    CScopedMessageRecorder messages;
    // A module without a name, for the wording of the question.
    CModule named("Echo", "Effects", nullptr), unnamed;
    std::vector<CToolboxItem> items = Items(1);
    items.emplace_back(&named);
    items.emplace_back(&unnamed);
    m_box.SetItems(items);

    m_box.OnKeyDown(kVkEscape, 1, 0);
    ASSERT_EQ(m_owner.m_records.size(), 1u);
    EXPECT_EQ(m_owner.m_records[0].action, CToolboxItemWnd::kActionEscape);
    EXPECT_EQ(m_owner.m_records[0].hdr.idFrom, 5u);

    m_box.Select(0);
    // Item 0 is a plain component, so no question is asked and the queue of answers is not needed
    // yet.
    m_box.OnKeyDown(kVkDelete, 1, 0);
    EXPECT_EQ(messages.Count(), 0) << "only modules are deleted";

    // Answers are queued before the questions and used in order: no for item 1, yes for item 2.
    messages.PushAnswer(IDNO);
    messages.PushAnswer(IDYES);
    m_box.Select(1);
    m_box.OnKeyDown(kVkDelete, 1, 0);
    m_box.Select(2);
    // The method is called directly here, so the key and the method are shown to ask the same kind
    // of question.
    m_box.DeleteSelected();
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Texts()[0], CString("Delete Echo from the toolbox?"));
    // Without a name the question says "module".
    EXPECT_EQ(messages.Texts()[1], CString("Delete module from the toolbox?"));
    EXPECT_EQ(messages.Entries()[1].type, UINT(MB_ICONQUESTION | MB_YESNO));
    ASSERT_EQ(m_owner.m_records.size(), 2u) << "only the yes";
    // The toolbox reports the deletion to its owner with the item concerned.
    EXPECT_EQ(m_owner.m_records[1].action, CToolboxItemWnd::kActionDelete);
    EXPECT_EQ(m_owner.m_records[1].item, items[2]);

    // The close box of a module: press and release on it asks too.
    messages.PushAnswer(IDYES);
    m_box.Select(1);
    const RECT box = m_box.GetCloseBoxRect(1);
    // Four pixels inside the box's corner, so the press is on the close box and not on the rest of
    // the cell.
    const POINT onBox{box.left + 4, box.top + 4};
    m_box.OnLButtonDown(MK_LBUTTON, onBox);
    // The press only marks the box; the test has to release on it to go through the whole path.
    EXPECT_TRUE(m_box.m_bCloseBoxPressed);
    m_box.OnLButtonUp(0, onBox);
    EXPECT_EQ(messages.Count(), 3);
    ASSERT_EQ(m_owner.m_records.size(), 3u);
    EXPECT_EQ(m_owner.m_records[2].item, items[1]);

    // Offers: one notification per module, none for a plain component.
    CInstCustom* module = AddModule(Root());
    CInst* plain = AddProbe(Root());
    // Three references are offered: a plain component, a module and an invalid one. Only the
    // module may lead to a record.
    m_box.OfferComponents(POINT{0, 0}, {CInstRef(plain), CInstRef(module), CInstRef()});
    ASSERT_EQ(m_owner.m_records.size(), 4u);
    EXPECT_EQ(m_owner.m_records[3].action, CToolboxItemWnd::kActionAddModule);
    EXPECT_EQ(m_owner.m_records[3].ref, CInstRef(module));
}

TEST_F(ToolboxTest, RemovalAndPageChangeAnimateAndLeaveTheRightList) {
    // The fixture sets 0; here 1 is used so that the animated way of removing and changing pages
    // is tested.
    controls::SetControlPace(1);
    auto items = Items(10);
    m_box.SetItems(items);
    m_box.Select(4);
    // Item 1 lies before the selected item 4, so the selected one moves to index 3 and the index
    // has to follow.
    m_box.RemoveItem(items[1]);
    EXPECT_EQ(m_box.m_items.size(), 9u);
    EXPECT_EQ(m_box.m_items[1], items[2]);
    EXPECT_EQ(m_box.m_nSelected, 3) << "the selected item stays selected";
    // The animation is over when RemoveItem returns, so callers can use the list at once.
    EXPECT_FALSE(m_box.m_bAnimating);
    m_box.RemoveItem(CToolboxItem());
    EXPECT_EQ(m_box.m_items.size(), 9u) << "an item not in the list";
    // Nine items make two pages. Item 3 is on page 0, so the selection is cleared with the change.
    m_box.ShowPage(1);
    EXPECT_EQ(m_box.m_nPage, 1);
    EXPECT_EQ(m_box.m_nSelected, -1);
    // There is no page 5, so page 1, the last one, stays.
    m_box.ShowPage(5);
    EXPECT_EQ(m_box.m_nPage, 1);
    KeepWindow(m_box, "toolbox_page_two");
}

TEST_F(ToolboxTest, CellsDrawNamesBadgesAndModules) {
    // A name of exactly ten characters that does not fit ends in "..." after nine.
    gfx::Bitmap scratch(10, 10);
    // Only there to measure text; nothing is read from this picture.
    gfx::Graphics g(&scratch);
    EXPECT_EQ(CToolboxItemWnd::FitName(g, "Short"), CString("Short"));
    const CString ten = CToolboxItemWnd::FitName(g, "WWWWWWWWWW");
    EXPECT_EQ(ten, CString("WWWWWWWWW..."));
    const CString longer = CToolboxItemWnd::FitName(g, "A rather long component name");
    EXPECT_TRUE(longer.GetLength() > 3 && longer.Right(3) == CString("..."));

    // An empty item: no name, letter, help, nothing to load.
    const CToolboxItem empty;
    EXPECT_TRUE(empty.GetName().IsEmpty());
    EXPECT_TRUE(empty.GetLetter().IsEmpty());
    EXPECT_TRUE(empty.GetTipText().IsEmpty());
    EXPECT_FALSE(empty.EnsureLoaded());

    // A library module saved to a file, listed with its thumbnail but not loaded.
    CModule source("Mixer", "Filters", AddModule(Root()));
    auto thumb = std::make_unique<gfx::Bitmap>(62, 62);
    {
        gfx::Graphics tg(thumb.get());
        // One flat colour, so a single pixel is enough to recognise the thumbnail in a cell.
        tg.Clear(gfx::Color(255, 20, 160, 40));
    }
    // The pointer is released because the module takes the picture over.
    source.SetThumbnail(thumb.release());
    const CString path = (testenv::MakeTempSubdir("toolbox") + "/Mixer.hom").c_str();
    ASSERT_TRUE(source.SaveAs(path));
    CModule listed;
    // This load reads the thumbnail but leaves m_pModule null, the state of a listed module that
    // has not been used yet.
    ASSERT_TRUE(listed.Load(path, true));
    ASSERT_EQ(listed.m_pModule, nullptr);
    ASSERT_NE(listed.m_pThumbnail, nullptr);

    std::vector<CToolboxItem> items = Items({"Float"});
    items.emplace_back(&listed);
    items.push_back(empty);
    m_box.SetItems(items);
    RECT client{};
    m_box.GetClientRect(&client);
    gfx::Bitmap picture(client.right, client.bottom);
    // Draws into the same picture each time, so one pixel can be compared before and after a
    // change.
    auto render = [&] {
        gfx::Graphics pg(&picture);
        m_box.Render(pg, client);
    };
    render();
    const RECT cell = m_box.GetItemRect(1);
    EXPECT_EQ(picture.GetPixel(cell.left + 20, cell.top + 20).GetValue(), gfx::Color(255, 20, 160, 40).GetValue())
        << "the thumbnail";
    // Drawing must not load the module, or showing a page would load each module on it.
    EXPECT_EQ(listed.m_pModule, nullptr) << "a thumbnail needs no load";

    // Selecting the cell loads the module and replaces the thumbnail with the module's own face.
    Click(1);
    EXPECT_NE(listed.m_pModule, nullptr) << "loaded on demand";
    render();
    EXPECT_NE(picture.GetPixel(cell.left + 20, cell.top + 20).GetValue(), gfx::Color(255, 20, 160, 40).GetValue())
        << "selected: the face";
    KeepWindow(m_box, "toolbox_module_selected");

    // It drops as a module item.
    m_target.m_worldLeft = m_box.ToScreen(POINT{180, 0}).x;
    const POINT p = CentreOf(1);
    m_box.OnLButtonDown(MK_LBUTTON, p);
    m_box.OnMouseMove(MK_LBUTTON, POINT{p.x + 5, p.y});
    m_box.OnMouseMove(MK_LBUTTON, POINT{190, p.y});
    ASSERT_EQ(m_target.m_drops.size(), 1u);
    ASSERT_EQ(m_target.m_drops[0].items.size(), 1u);
    EXPECT_TRUE(m_target.m_drops[0].items[0].IsLibraryModule());
    // The item refers to the listed module itself, not to a copy.
    EXPECT_EQ(m_target.m_drops[0].items[0].m_pModule, &listed);
    m_box.OnLButtonUp(0, POINT{190, p.y});

    // The item with no pointer draws an empty face: the plain background in its middle.
    m_box.m_nSelected = -1;
    render();
    const RECT e = m_box.GetItemRect(2);
    const gfx::Color mid = picture.GetPixel(e.left + 30, e.top + 20);
    // Equal red, green and blue mean grey, and at least 216 means a light one: nothing is drawn
    // over the background.
    EXPECT_EQ(mid.GetR(), mid.GetG());
    EXPECT_EQ(mid.GetG(), mid.GetB());
    EXPECT_GE(mid.GetR(), 216);
}

TEST_F(ToolboxTest, PageStripClicks) {
    m_box.SetItems(Items(180)); // pages 0..29 behind fourteen buttons: three groups
    ASSERT_EQ(m_box.m_nLastPage, 29);
    ASSERT_EQ(m_box.m_nLastPageButton, 13);
    const RECT first = m_box.GetPageButtonRect(0), last = m_box.GetPageButtonRect(13);
    const RECT bar = m_box.GetGroupBarRect();
    // Six pixels to the left of the first button and to the right of the last: the areas that step
    // by one page, or by a group with Shift.
    const POINT leftOf{first.left - 6, 10}, rightOf{last.right + 6, 10};
    // 180 items at six to a page give 30 pages, in groups 0..13, 14..27 and 28..29. From page 15
    // the first button therefore means 14. A group is 14 pages: 16 - 14 = 2, while 20 + 14 = 34 is
    // held at 29. The end of the group bar goes to 28, the start of the last group.
    struct Case {
        const char* what;
        int from;
        POINT at;
        bool shift;
        int page;
    } const cases[] = {
        {"a button", 0, POINT{m_box.GetPageButtonRect(2).left + 4, 10}, false, 2},
        {"a button of the second group", 15, POINT{first.left + 4, 10}, false, 14},
        {"left, not below 0", 0, leftOf, false, 0},
        {"left", 3, leftOf, false, 2},
        {"left by a group", 16, leftOf, true, 2},
        {"right", 8, rightOf, false, 9},
        {"right, not past the last", 29, rightOf, false, 29},
        {"right by a group, clamped", 20, rightOf, true, 29},
        {"the end of the group bar", 0, POINT{bar.right - 1, bar.top + 1}, false, 28},
        {"the start of the group bar", 29, POINT{bar.left, bar.top + 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set directly, so each case starts on its page whatever the one before did.
        m_box.m_nPage = c.from;
        // For the mouse, Shift comes in the flags and not from the key state.
        const UINT flags = MK_LBUTTON | (c.shift ? MK_SHIFT : 0);
        m_box.OnLButtonDown(flags, c.at);
        m_box.OnLButtonUp(0, c.at);
        EXPECT_EQ(m_box.m_nPage, c.page);
    }
    m_box.m_nPage = 16;
    KeepWindow(m_box, "toolbox_group_bar");
}

TEST_F(ToolboxTest, HintsAndTooltipsFollowThePointer) {
    struct CPane : IStatusPane {
        void SetText(const CString& text) override { m_text = text; }
        CString m_text;
    } pane;
    m_box.m_pStatusWnd = &pane;
    m_box.SetItems(Items(7));
    const CString cellHint("Drag components to a schematic. Click several times then drag to add multiple "
                           "components, right-click to decrease the count");

    // y = 10 is in the page strip, as the cells start at 23.
    m_box.OnMouseMove(0, POINT{100, 10});
    EXPECT_EQ(pane.m_text, CString("Click here to move to a particular page, click either side to page left or right"));
    EXPECT_EQ(m_box.m_tooltip.m_tip.m_strText, CString("Page Buttons"));

    m_box.OnMouseMove(0, CentreOf(1));
    EXPECT_EQ(pane.m_text, cellHint);
    EXPECT_EQ(m_box.m_tooltip.m_tip.m_strText, CString("Item 1"));

    // One pixel to the right of a cell is in the gap. The hint stays, so it does not flicker while
    // the pointer crosses the grid.
    m_box.OnMouseMove(0, POINT{m_box.GetItemRect(0).right + 1, CentreOf(0).y});
    EXPECT_EQ(pane.m_text, cellHint) << "in a gap of the grid";

    // x = 2 is left of the grid, so the hint goes back to the resting text.
    m_box.OnMouseMove(0, POINT{2, 100});
    EXPECT_EQ(pane.m_text, CString("Ready")) << "in the margin";

    m_box.SetItems({});
    m_box.m_strEmptyText = "<no components>";
    KeepWindow(m_box, "toolbox_empty");
}

TEST_F(ToolboxTest, ShowInFolderOpensTheFolderAsOneArgument) {
    std::vector<std::vector<std::string>> calls;
    // Takes the place of the real opener, so no program is started and the arguments can be read.
    controls::SetFolderOpener([&](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        return true;
    });
    // The folder is the path up to its last slash. Spaces, quotes and a semicolon are in the paths
    // because they must arrive unchanged.
    struct Case {
        const char* path;
        const char* folder;
    } const cases[] = {
        {"/home/u/Modules/Mixer.hom", "/home/u/Modules"},
        {"/home/u/My Modules/Big Mixer.hom", "/home/u/My Modules"},
        {"/tmp/a \"quoted\" name; rm -rf x/it's.hom", "/tmp/a \"quoted\" name; rm -rf x"},
    };
    CModule module("Mixer", "Filters", nullptr);
    std::vector<CToolboxItem> items = Items(1);
    items.emplace_back(&module);
    m_box.SetItems(items);
    m_box.Select(0);
    EXPECT_FALSE(m_box.ShowSelectedInFolder()) << "not a module";
    m_box.Select(1);
    // A module without a file has no folder to show, so the answer is false.
    module.m_path.Empty();
    EXPECT_FALSE(m_box.ShowSelectedInFolder()) << "no file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        calls.clear();
        module.m_path = c.path;
        EXPECT_TRUE(m_box.ShowSelectedInFolder());
        ASSERT_EQ(calls.size(), 1u);
        // Exactly two arguments, the program and the folder. A path with spaces split into pieces
        // would give more.
        EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", c.folder}));
    }
}

} // namespace
} // namespace controlstest
