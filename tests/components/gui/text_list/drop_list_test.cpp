// The Drop List: its entry tree, the menu it hands to the popup-menu layer (submenus, command
// ids, columns, check mark), a choice through the schematic window's menu callback, and the
// index at load. And the GUI Test, which ends a View chain.
#include <QTimer>
#include <functional>

#include "components/gui/controls/drop_list.h"
#include "components/gui/controls/gui_test_component.h"
#include "components/gui/controls_fixture.h"
#include "components/system/thread_components.h"
#include "editor/window/schematic_wnd.h"
#include "engine/audio_lock.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/screens.h"
#include "support/worker_waves.h"

namespace controlstest {
namespace {

// Component type numbers, as Add takes them.
constexpr short kDropList = 237;
constexpr short kGuiTest = 70;
// Input connectors of the Drop List. Input 0 is missing here because it is the View input, which
// SetUp links to m_root.
enum { kInX = 1, kInY = 2, kInList = 3, kInOpen = 4, kInCheck = 5, kInStyle = 6 };

class CViewRoot : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    // Converts grid units to pixels at 8 per unit, in place of a real View chain. The values are
    // scaled even when the answer is false, so a caller has to go by the return value.
    bool R2L_GetWndArea(int, float* x, float* y, float* w, float* h, int) override {
        *x *= 8;
        *y *= 8;
        *w *= 8;
        *h *= 8;
        return m_answer;
    }
    bool m_answer = true;
};

class CIntSource : public CSourceInst {
public:
    using CSourceInst::CSourceInst;
    // Reads m_int at the moment of the call, so a test can change the value without triggering
    // anything and see when the list asks for it.
    int R2L_GetInt(int, int) override { return m_int; }
    int m_int = 0;
};

// One item of a tracked menu, flattened: depth 0 is the top menu.
struct MenuLine {
    int depth;
    CString text;
    UINT flags;
    // Items that open a submenu have 0 here; a leaf has its command id.
    UINT id;
    // Whole menus are compared with this, so an unexpected flag such as a check mark or a column
    // break fails the test too.
    bool operator==(const MenuLine&) const = default;
};

// Answers the menu: records it and chooses a command.
class CFakeMenus : public ui::PopupMenuBackend {
public:
    // Stands in for the modal menu and returns the choice at once. The menu is recorded and
    // counted before onTrack runs, so the callback can look at tracks to tell which menu it is in.
    // Each call replaces the lines of the one before.
    UINT Track(const CPopupMenu& menu, POINT screen, UINT flags) override {
        lines.clear();
        Flatten(menu, 0);
        at = screen;
        trackFlags = flags;
        ++tracks;
        if (onTrack)
            onTrack();
        return choice;
    }
    int GetMenuItemHeight() override { return itemHeight; }
    // Walks depth first, each parent directly before its children, which is the order in which the
    // entries were written.
    void Flatten(const CPopupMenu& menu, int depth) {
        for (const CPopupMenu::Item& item : menu.GetItems()) {
            lines.push_back(MenuLine{depth, item.text, item.flags, item.id});
            if (item.submenu)
                Flatten(*item.submenu, depth + 1);
        }
    }
    std::vector<MenuLine> lines;
    POINT at{};
    UINT trackFlags = 0;
    UINT choice = 0;
    int itemHeight = 20;
    int tracks = 0;
    std::function<void()> onTrack; // runs while the menu is up
};

class CFakeScreens : public ui::ScreensBackend {
public:
    std::vector<ui::ScreenInfo> GetScreens() override {
        // Both rectangles have the same height, so the column limit follows the height whichever
        // of them is read.
        return {ui::ScreenInfo{RECT{0, 0, 1200, height}, RECT{0, 0, 1200, height}, true}};
    }
    LONG height = 800;
};

class DropListTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ui::SetPopupMenuBackend(&m_menus);
        ui::SetScreensBackend(&m_screens);
        ASSERT_TRUE(m_window.Create(nullptr, RECT{0, 0, 300, 200}));
        // The menu goes through the schematic window, so the engine's view is pointed at a real
        // one; TearDown puts m_view back.
        m_synth->m_pView = &m_window;
        m_list = Add<CInstGuiDropList>(kDropList);
        ASSERT_NE(m_list, nullptr);
        // The test's own classes have no type number for Add to build from, so they are
        // constructed directly and handed to the root's contents.
        m_root = new CViewRoot(m_synth.get(), Root(), MakeSymbol({}, {ctView}), 0, 0);
        Root()->GetContents()->AddInst(m_root);
        Link(m_root, 0, m_list, 0);
        m_x = AddSource({ctFloat});
        m_x->m_float = 2;
        Link(m_x, 0, m_list, kInX);
        m_y = AddSource({ctFloat});
        m_y->m_float = 3.1f;
        Link(m_y, 0, m_list, kInY);
        m_entries = AddSource({ctString});
        Link(m_entries, 0, m_list, kInList);
        m_style = AddSource({ctString});
        Link(m_style, 0, m_list, kInStyle);
        m_out = AddProbe({ctString, ctInt});
        Link(m_list, 0, m_out, 0);
        Link(m_list, 1, m_out, 1);
        // Linking can already fire inputs and reach the probe, so the counts start from zero here.
        ClearSends();
    }
    void ClearSends() {
        m_out->sends = 0;
        m_out->inputs.clear();
        m_out->texts.clear();
    }
    void TearDown() override {
        // The backends are members of this fixture. They are unregistered before it is destroyed,
        // or the popup and screen layers would keep pointers to dead objects.
        ui::SetPopupMenuBackend(nullptr);
        ui::SetScreensBackend(nullptr);
        m_synth->m_pView = &m_view;
        ControlsTest::TearDown();
    }
    CIntSource* LinkCheck(int value) {
        auto* c = new CIntSource(m_synth.get(), Root(), MakeSymbol({}, {ctInt}), 0, 0);
        Root()->GetContents()->AddInst(c);
        // The value is in place before the link is made, so anything the linking triggers already
        // reads it.
        c->m_int = value;
        Link(c, 0, m_list, kInCheck);
        return c;
    }
    void SetEntries(const char* text) {
        m_entries->m_text = text;
        // Changing the source's text is not noticed by itself; the trigger makes the list rebuild
        // its entries.
        m_entries->GetOutput(0)->L2R_TriggerId(NextId());
    }
    void Open() { m_list->L2R_TriggerId(NextId(), kInOpen); }

    CFakeMenus m_menus;
    CFakeScreens m_screens;
    CSchematicWnd m_window;
    CInstGuiDropList* m_list = nullptr;
    CViewRoot* m_root = nullptr;
    CSourceInst *m_x = nullptr, *m_y = nullptr, *m_entries = nullptr, *m_style = nullptr;
    CProbeInst* m_out = nullptr;
};

// "<<" puts the following entries one level down and ">>" one level up, never above level 0, and
// neither becomes an item. A trailing comma adds no item, while an empty entry between two commas
// does. Line breaks separate entries as commas do.
TEST_F(DropListTest, EntryTrees) {
    struct Case {
        const char* text;
        std::vector<CString> items;
        std::vector<int> levels;
        // For each leaf, what to add to its index to reach its item. In "a,<<,b,c,>>,d" the leaves
        // b, c and d are items 1, 2 and 3, so the skip is 1 each time; in the case with z and w
        // both lie behind two parents, so it is 2. An index past the last leaf is used as an item
        // index directly: 3 gives "d".
        std::vector<int> leafSkips;
        std::vector<CString> leafTexts; // the selected text for index 0, 1, ...
    } cases[] = {
        {"a,<<,b,c,>>,d", {"a", "b", "c", "d"}, {0, 1, 1, 0}, {1, 1, 1}, {"b", "c", "d", "d"}},
        {"a,b,c,", {"a", "b", "c"}, {0, 0, 0}, {0, 0, 0}, {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}, {0, 0, 0}, {0, 0, 0}, {"a", "", "b"}},
        {"", {}, {}, {0}, {}},
        {"x,<<,y,<<,z,>>,>>,w", {"x", "y", "z", "w"}, {0, 1, 2, 0}, {2, 2}, {"z", "w", "z", "w"}},
        {">>,a,>>,<<,b", {"a", "b"}, {0, 1}, {1}, {"b", "b"}},
        {"m\r\n<<\r\nn", {"m", "n"}, {0, 1}, {1}, {"n", "n"}},
    };
    for (const Case& c : cases) {
        SetEntries(c.text);
        EXPECT_EQ(m_list->m_items, c.items) << c.text;
        EXPECT_EQ(m_list->m_levels, c.levels) << c.text;
        EXPECT_EQ(m_list->m_leafSkips, c.leafSkips) << c.text;
        // Output 2 counts all items, including those that open a submenu, so the first case gives
        // 4 although it has three leaves.
        EXPECT_EQ(m_list->R2L_GetInt(NextId(), 2), int(c.items.size())) << c.text;
        for (size_t i = 0; i < c.leafTexts.size(); ++i) {
            m_list->m_selIndex = int(i);
            EXPECT_EQ(m_list->R2L_GetString(NextId(), 0, 0), c.leafTexts[i]) << c.text << " #" << i;
            EXPECT_EQ(m_list->R2L_GetInt(NextId(), 1), int(i));
        }
        m_list->m_selIndex = int(c.items.size());
        // An index equal to the item count is the first one out of range and gives an empty text.
        EXPECT_EQ(m_list->R2L_GetString(NextId(), 0, 0), "") << c.text;
        EXPECT_EQ(m_list->R2L_GetString(NextId(), 1, 0), "");
    }
    EXPECT_EQ(m_out->sends, 0) << "building sends nothing";
}

TEST_F(DropListTest, MenusWithSubmenusAndCommandIds) {
    SetEntries("a,<<,b,c,>>,d");
    Open();
    ASSERT_EQ(m_menus.tracks, 1);
    // Command ids run from 64000 over the leaves alone, so id minus 64000 is the selection index:
    // "d" is item 3 but leaf 2, hence 64002.
    const std::vector<MenuLine> expected = {
        {0, "a", MF_POPUP, 0}, {1, "b", 0, 64000}, {1, "c", 0, 64001}, {0, "d", 0, 64002}};
    EXPECT_EQ(m_menus.lines, expected);
    EXPECT_EQ(m_menus.trackFlags, TPM_RIGHTBUTTON);
    // (2, 3.1) grid units at 8 pixels each, rounded, from the window's client area.
    POINT origin{16, 25};
    m_window.ClientToScreen(&origin);
    EXPECT_EQ(m_menus.at.x, origin.x);
    EXPECT_EQ(m_menus.at.y, origin.y);

    // Two ">>" in a row close both submenus, and the leaf numbering runs on through the levels: r
    // and s take 64000 and 64001, t continues with 64002.
    SetEntries("p,<<,q,<<,r,s,>>,>>,t,u");
    Open();
    const std::vector<MenuLine> nested = {{0, "p", MF_POPUP, 0},  {1, "q", MF_POPUP, 0}, {2, "r", 0, 64000},
                                          {2, "s", 0, 64001},     {0, "t", 0, 64002},    {0, "u", 0, 64003}};
    EXPECT_EQ(m_menus.lines, nested);
}

TEST_F(DropListTest, ColumnsByStyle) {
    // The list is flat, so a position in the recorded lines is also the item index at which a
    // column starts.
    SetEntries("a,b,c,d,e,f,g");
    struct Case {
        const char* style;
        LONG screenHeight;
        std::vector<int> breaks; // indices of items that start a column
    } cases[] = {
        {"", 800, {}},
        {"3", 800, {3, 6}},
        {"Scroll", 100, {}},
        {"AutoCol", 100, {4}},   // 100 / 20 - 1 = 4 per column
        {"", 100, {4}},
        {"AutoCol", 160, {}},    // 8 x 20 fits exactly
        {"0", 100, {4}},
        {"scroll", 100, {4}}, // not the keyword: read as a number, 0, automatic
        {"2", 10, {2, 4, 6}},
    };
    for (const Case& c : cases) {
        // The rule for seven items of height 20: a positive number fixes the entries per column
        // whatever the screen height, "Scroll" gives one column, and the other styles break up the
        // menu when (7 + 1) x 20 = 160 exceeds the screen. Height and style are changed without a
        // trigger, as both are read when the menu opens.
        m_screens.height = c.screenHeight;
        m_style->m_text = c.style;
        Open();
        std::vector<int> breaks;
        for (size_t i = 0; i < m_menus.lines.size(); ++i)
            if (m_menus.lines[i].flags & MF_MENUBARBREAK)
                breaks.push_back(int(i));
        EXPECT_EQ(breaks, c.breaks) << '"' << c.style << "\" " << c.screenHeight;
    }
    // 10 / 20 - 1 would be -1, so the result is held at one entry per column.
    EXPECT_EQ(CInstGuiDropList::EntriesPerColumn("", 7, 20, 10), 1) << "a screen lower than an item";
    // An item height of 0 cannot be divided by; 0 stands for no column breaks.
    EXPECT_EQ(CInstGuiDropList::EntriesPerColumn("", 7, 0, 10), 0);
}

TEST_F(DropListTest, CheckMarkAndChoiceThroughTheWindow) {
    SetEntries("a,<<,b,c,>>,d");
    auto* check = LinkCheck(1);
    // Linking the check input may have sent something, which must not count as part of the choice
    // below.
    ClearSends();
    // Third leaf, so index 2. The check value 1 marks "c" while the menu is up, and the choice
    // then replaces it as the index.
    m_menus.choice = 64002;
    Open();
    const auto checked = [&] {
        std::vector<CString> texts;
        for (const MenuLine& l : m_menus.lines)
            if (l.flags & MF_CHECKED)
                texts.push_back(l.text);
        return texts;
    };
    EXPECT_EQ(checked(), std::vector<CString>{"c"}) << "the second leaf";
    // The choice came back as the window's command: index 2, "d", both outputs in order.
    EXPECT_EQ(m_list->m_selIndex, 2);
    // The text output is triggered before the index output, and components behind them may depend
    // on that order.
    ASSERT_EQ(m_out->inputs, (std::vector<int>{0, 1}));
    EXPECT_EQ(m_out->texts[0], "d");
    EXPECT_EQ(m_list->R2L_GetInt(NextId(), 1), 2);
    EXPECT_EQ(m_list->R2L_GetInt(NextId(), 2), 4);
    EXPECT_EQ(m_window.m_pfnMenuCallback, nullptr) << "the window forgets the callback";

    // A check at or beyond the entry count checks nothing; a stale command changes nothing.
    for (int value : {4, 9, -1}) {
        // The list has four items, so 4 is the first value out of range. The command 64010 would
        // be index 10, which no leaf has.
        check->m_int = value;
        m_menus.choice = 64000 + 10;
        m_out->sends = 0;
        Open();
        EXPECT_TRUE(checked().empty()) << value;
        EXPECT_EQ(m_out->sends, 0);
        // The index was 2 from the choice above. Opening with a check out of range sets it to 0
        // rather than keeping it.
        EXPECT_EQ(m_list->m_selIndex, 0) << "the check read replaced the index";
    }
    // "check" alone sets the index within range, sending nothing.
    check->m_int = 3;
    // The limit is the item count of 4, not the three leaves, so 3 is accepted. Unlike at opening,
    // the 4 that follows is ignored and the index stays at 3.
    check->GetOutput(0)->L2R_TriggerId(NextId());
    EXPECT_EQ(m_list->m_selIndex, 3);
    check->m_int = 4;
    check->GetOutput(0)->L2R_TriggerId(NextId());
    EXPECT_EQ(m_list->m_selIndex, 3);
    EXPECT_EQ(m_out->sends, 0);
}

TEST_F(DropListTest, NothingOpensWithoutAWindowOrWindowArea) {
    SetEntries("a,b");
    m_synth->m_pView = nullptr;
    Open();
    EXPECT_EQ(m_menus.tracks, 0);
    // The window is put back before the area is refused, so each of the two conditions is tested
    // alone.
    m_synth->m_pView = &m_window;
    m_root->m_answer = false;
    Open();
    EXPECT_EQ(m_menus.tracks, 0);
}

TEST_F(DropListTest, ADeletedDropListLeavesNoCallbackBehind) {
    SetEntries("a,b");
    m_menus.choice = 0; // closed without a choice: the window keeps the callback
    Open();
    ASSERT_EQ(m_window.m_pMenuCallbackInst, m_list);
    // The window holds a plain pointer to the component that opened the menu, so the list has to
    // withdraw it when it is deleted.
    Root()->GetContents()->DeleteInst(m_list);
    m_list = nullptr;
    EXPECT_EQ(m_window.m_pMenuCallbackInst, nullptr);
    EXPECT_EQ(m_window.m_pfnMenuCallback, nullptr);
    // While the list existed, this command would have selected "b" and sent both outputs.
    m_window.SendCommand(64001); // must not reach the deleted component
    EXPECT_EQ(m_out->sends, 0);
}

// Whether another thread takes the view lock within the time (a Wiimote's poll does).
bool AnotherThreadTakesTheView(CSynth* synth) {
    std::atomic<bool> taken{false};
    std::thread([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            // Trying repeatedly, instead of blocking, lets a lock held across the menu end in
            // false after two seconds rather than in a hang. The join makes the answer final
            // before it is read.
            if (synth->m_viewMutex.TryLock()) {
                synth->m_viewMutex.Unlock();
                taken = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).join();
    return taken;
}

// Open from a Trigger Thread's worker, from a wave of the GUI thread (a queued event) and from a
// click, whose waves run under the view lock: the menu is up on the GUI thread, the waves of
// other threads go on meanwhile, and the choice reaches the outputs. A list deleted before the
// GUI thread gets to it opens nothing.
TEST_F(DropListTest, TheMenuRunsOnTheGuiThreadWhileOtherThreadsWavesGoOn) {
    RegisterThreadComponents();
    SetEntries("a,b,c");
    CInst* worker = Add(testenv::kTriggerThreadType);
    Link(worker, 0, m_list, kInOpen); // a trigger input fires on linking
    enum From { kWorker, kGuiEvent, kClick };
    struct Case {
        const char* from;
        From how;
    };
    for (const Case& k : {Case{"a Trigger Thread", kWorker}, Case{"the GUI thread", kGuiEvent},
                          Case{"a click, under the view lock", kClick}}) {
        SCOPED_TRACE(k.from);
        ClearSends();
        // Linking the trigger input above may already have opened a menu, and earlier rounds have,
        // so the count restarts each round.
        m_menus.tracks = 0;
        m_menus.choice = 64001;
        bool onGuiThread = false, othersRan = false, viewTaken = false;
        // The callback runs while the menu is up and refers to this round's locals, so it must not
        // outlive the loop body. The next round replaces it, and it is removed after the last one.
        m_menus.onTrack = [&] {
            onGuiThread = IsGuiThread();
            othersRan = testenv::AnotherThreadsWaveRuns();
            viewTaken = AnotherThreadTakesTheView(m_synth.get());
        };
        if (k.how == kWorker) {
            worker->L2R_TriggerId(NextId(), 0);
        } else {
            QTimer::singleShot(0, [this, k] {
                if (k.how == kClick) {
                    // The lock is held when Open is called, as in a click. Another thread can take
                    // it during the menu if the list gives it up for that time.
                    CViewLock view(m_synth.get());
                    Open();
                } else {
                    Open();
                }
            });
        }
        // Two sends make a complete choice, the text and the index, so waiting for one would end
        // too early.
        EXPECT_TRUE(testenv::PumpGuiUntil([&] { return m_out->sends >= 2; }));
        CInstTriggerThread::WaitForWorkers();
        EXPECT_EQ(m_menus.tracks, 1);
        EXPECT_TRUE(onGuiThread);
        EXPECT_TRUE(othersRan) << "the propagation lock was held across the menu";
        EXPECT_TRUE(viewTaken) << "the view lock was held across the menu";
        ASSERT_EQ(m_out->inputs, (std::vector<int>{0, 1}));
        EXPECT_EQ(m_out->texts[0], "b");
    }

    // The callback refers to locals of the loop body that are gone by now.
    m_menus.onTrack = nullptr;
    m_menus.tracks = 0;
    worker->L2R_TriggerId(NextId(), 0);
    // The worker finishes here, but the test runs the GUI events only after the deletion below, so
    // the request to open finds its list gone.
    CInstTriggerThread::WaitForWorkers();
    Root()->GetContents()->DeleteInst(m_list);
    m_list = nullptr;
    const int tracked = m_menus.tracks; // taking the links away may fire the input as linking does
    ProcessGuiEvents(20);
    EXPECT_EQ(m_menus.tracks, tracked);
}

// Waves go on while the menu is up: an Open among them (here straight from the menu's loop)
// stacks no second menu, and the list opens again once the first has closed.
TEST_F(DropListTest, AnOpenWhileTheMenuIsUpStacksNoSecondMenu) {
    SetEntries("a,b");
    m_menus.onTrack = [this] {
        // The guard limits a failure to one extra menu: without it, a list that did stack menus
        // would recurse without end.
        if (m_menus.tracks == 1)
            Open();
    };
    Open();
    EXPECT_EQ(m_menus.tracks, 1);
    m_menus.onTrack = nullptr;
    Open();
    EXPECT_EQ(m_menus.tracks, 2);
}

TEST_F(DropListTest, TheStoredIndexIsReplacedAtLoad) {
    SetEntries("a,b,c");
    m_list->m_selIndex = 2;
    CMemFile file;
    {
        // The archive is closed and destroyed before the file's bytes are read back.
        CArchive ar(&file, CArchive::store);
        m_list->SaveData(ar);
        ar.Close();
    }
    const auto load = [&] {
        CMemFile in(file.Data());
        CArchive ar(&in, CArchive::load);
        // Each call reads the saved 2 again, so the result depends on what AfterLoad makes of the
        // check input and not on the previous load: 0 when unlinked, 1 for a check of 1, and 0 for
        // 3, which equals the entry count.
        m_list->LoadData(ar, 1);
        EXPECT_EQ(m_list->m_selIndex, 2) << "read as saved";
        m_list->AfterLoad();
        return m_list->m_selIndex;
    };
    EXPECT_EQ(load(), 0) << "unlinked check";
    auto* check = LinkCheck(1);
    EXPECT_EQ(load(), 1);
    check->m_int = 3;
    EXPECT_EQ(load(), 0) << "beyond the entries";
    EXPECT_EQ(m_list->GetTypeName(), "Drop List Control");
    EXPECT_EQ(m_list->GetHelpText(), "Allows you to put a drop list control on the front panel of a module");
}

// ---- GUI Test ------------------------------------------------------------------------------

class CCounter : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    // Declaring these overloads would hide the base class's others, which the using line above
    // keeps visible.
    void L2R_TriggerId(int, gfx::Graphics*, float, float, float, int, CInst*, const gfx::RectF*) override {
        ++draws;
    }
    void L2R_TriggerId(int, MouseEventRecord*, int) override { ++mice; }
    // Answers true so that the false expected at the chain's root shows that the query did not get
    // past the GUI Test.
    bool L2R_TriggerId(BYTE, CObject*, float, float, int) override { return true; }
    int draws = 0, mice = 0;
};

TEST_F(ControlsTest, GuiTestEndsAViewChainAndSavesNothingOfItsOwn) {
    auto* test = Add<CInstGTest>(kGuiTest);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->GetTypeName(), "GUI Test");
    EXPECT_EQ(test->GetHelpText(), "");
    ASSERT_EQ(test->GetInputCount(), 2);
    ASSERT_EQ(test->GetOutputCount(), 2);
    auto* root = new CInstDrawBase(m_synth.get(), Root(), MakeSymbol({}, {ctView}), 0, 0);
    Root()->GetContents()->AddInst(root);
    auto* after = new CCounter(m_synth.get(), Root(), MakeSymbol({ctView}, {}), 0, 0);
    Root()->GetContents()->AddInst(after);
    Link(root, 0, test, 0);
    Link(test, 0, after, 0);

    gfx::Bitmap bitmap(20, 20);
    auto g = gfx::Graphics::FromImage(&bitmap);
    // Each kind of View wave, drawing, mouse and query, is sent from the root's output, where a
    // real chain begins; the counter linked behind the GUI Test must see none of them.
    root->GetOutput(0)->L2R_TriggerId(NextId(), g.get(), 0.0f, 0.0f, 8.0f, nullptr, nullptr);
    MouseEventRecord record;
    record.kind = kMouseLeftDown;
    root->GetOutput(0)->L2R_TriggerId(NextId(), &record);
    EXPECT_FALSE(root->GetOutput(0)->L2R_TriggerId(BYTE(0), nullptr, 1.0f, 1.0f));
    EXPECT_EQ(after->draws, 0);
    EXPECT_EQ(after->mice, 0);
    // The event is not claimed either, so ending the chain leaves the record as it was for whoever
    // sent it.
    EXPECT_EQ(record.handled, 0);

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        test->SaveData(ar);
        ar.Close();
    }
    EXPECT_TRUE(file.Data().empty()) << "only the common record";
}

} // namespace
} // namespace controlstest
