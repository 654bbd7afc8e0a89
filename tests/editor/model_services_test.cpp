// Services of the editing model: bookmarks, keyboard focus order, the selection-wide module
// toggles, clearing the selection with automatic closing, the flash, and the searches over
// synchronised and identical modules.
#include <memory>

#include "common/app_options.h"
#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "engine/engine_env.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "platform/ui/keyboard.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"

namespace {

using namespace editortest;

// Windows virtual-key codes. A bookmark's number is its function key's number, which is the code
// less 111: 113 reads back as 2 and 114 as 3.
constexpr UINT kF2 = 113, kF3 = 114, kF5 = 116;

// Records the modules it was repeated on.
class CCopyProbeAction : public ModifierAction {
public:
    // The target goes into m_module, so a test can read off each replay which module it was made
    // for.
    CCopyProbeAction(CSchematicModifier* m, CInstRef target) : ModifierAction(m, false) { m_module = target; }
    void Do() override {}
    void Undo() override {}
    // Returns a new heap object bound to the copy alone; the first reference is ignored. Whoever
    // collects the clones has to delete them, as the replay test does.
    ModifierAction* CloneForCopy(CInstRef, CInstRef copy) override { return new CCopyProbeAction(m_modifier, copy); }
};

// Counts the GUI compile messages it hears, by input.
class CPanelProbe : public CProbe {
public:
    using CProbe::CProbe;
    // Only the input index is kept: the vector's length tells how often the panel was rebuilt and
    // its values tell through which input.
    void GuiCompile(int /*id*/, int in) override { m_rebuilds.push_back(in); }
    std::vector<int> m_rebuilds;
};

// Fixture for the model tests. The application option and the two static hooks outlive a test, so
// SetUp saves them before anything is replaced and TearDown puts them back.
class ModelServicesTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        // Symbols 16 and 400 are the ones PanelModule hands to the front panel and the properties
        // panel, so they have to exist before it is called.
        MakeSymbol(16, ctView, ctView);
        MakeSymbol(400, ctView, ctView);
        m_autoClose = GetAppOptions()->m_autoCloseProperties;
        m_beginEdit = CSchematicModifier::s_beginEdit;
        m_flashWait = CSchematicModifier::s_flashWait;
        // The hook is a plain function pointer, so the lambda can't capture the fixture; it
        // reaches the list through the static Edited(). Returning true reports that editing began.
        CSchematicModifier::s_beginEdit = [](CInst* c) {
            Edited().push_back(c);
            return true;
        };
    }
    void TearDown() override {
        GetAppOptions()->m_autoCloseProperties = m_autoClose;
        CSchematicModifier::s_beginEdit = m_beginEdit;
        CSchematicModifier::s_flashWait = m_flashWait;
        // The list is static and holds raw component pointers. Left filled, it would give the next
        // test stale entries and wrong counts.
        Edited().clear();
        CEditorClipboard::DestroyClipboard();
        SchematicWndTest::TearDown();
    }
    // One list for the whole process, created on first use. Tests read back() for the component
    // edited last and size() for the number of edits.
    static std::vector<CInst*>& Edited() {
        static std::vector<CInst*> edited;
        return edited;
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // With contents, the module receives a single kFloatPair. That matters in two places: a module
    // without components shows no bookmark number, and leaf modules built here share one structure
    // in the synchronisation searches.
    CInstCustom* Module(CInstCustom* parent, int x, int y, bool withContents = true) {
        CInstCustom* m = AddModule(parent, x, y);
        if (withContents)
            Add(m, kFloatPair, 2, 2);
        return m;
    }
    // A module with a front panel, and with a properties panel when asked.
    CInstCustom* PanelModule(int x, bool properties = false, float areaWidth = 6.0f) {
        // The panel is four units wider than its area and six high. The default area of 6 x 4 at
        // (2, 1) gives a 10 x 6 panel, with a margin of two units at the sides and one above and
        // below.
        CInstCustom* m = Module(Root(), x, 6);
        auto* front = new CInstModStart(m_synth.get(), m, Symbols()[16], 2, 2, true);
        m->GetContents()->AddInst(front);
        front->m_panelWidth = int(areaWidth) + 4;
        front->m_panelHeight = 6;
        front->SetArea(2.0f, 1.0f, areaWidth, 4.0f, false);
        if (properties)
            m->GetContents()->AddInst(new CInstModStartProps(m_synth.get(), m, Symbols()[400], 2, 10));
        // Runs last, once the panel parts are in the module and the sizes are set, so that the
        // update sees them.
        m->UpdatePanel();
        return m;
    }
    // m_keyboard is what makes a probe an edit component for the focus order; one from a bare
    // AddProbe is passed over.
    CProbe* Edit(int x, int y) {
        CProbe* p = AddProbe(Root(), kFloatPair, x, y);
        p->m_keyboard = true;
        return p;
    }

    bool m_autoClose = true;
    bool (*m_beginEdit)(CInst*) = nullptr;
    void (*m_flashWait)() = nullptr;
};

// ==== Bookmarks =================================================================================

TEST_F(ModelServicesTest, BookmarksToggleMoveAndReturn) {
    CInstCustom* a = Module(Root(), 2, 2);
    CInstCustom* b = Module(Root(), 20, 2);
    M()->ShowModule(a);
    // The toggle takes no module: it acts on the one being shown, which is why ShowModule comes
    // before it.
    M()->ToggleBookmark(kF2);
    EXPECT_EQ(M()->GetBookmarkNumber(a), 2);
    M()->ToggleBookmark(kF2);
    EXPECT_EQ(M()->GetBookmarkNumber(a), 0) << "the key on its own module removes the bookmark";

    // F2 goes back on A first. Pressing it while B is shown must then move the key, not remove it
    // as it did when A was both holder and shown module.
    M()->ToggleBookmark(kF2);
    M()->ShowModule(b);
    M()->ToggleBookmark(kF2);
    EXPECT_EQ(M()->GetBookmarkNumber(a), 0) << "the key moved to B";
    EXPECT_EQ(M()->GetBookmarkNumber(b), 2);

    // B holds F2 at this point. F5 replaces F2, then F3 replaces F5, and the older entries must
    // leave the map itself, not merely lose against the newer one.
    M()->ToggleBookmark(kF5);
    M()->ToggleBookmark(kF3);
    EXPECT_EQ(M()->GetBookmarkNumber(b), 3) << "a module holds one key";
    EXPECT_EQ(M()->m_bookmarks.count(kF5), 0u);
    EXPECT_EQ(M()->m_bookmarks.count(kF2), 0u);

    // Jumping to the module already shown returns to where the last jump came from.
    M()->ShowModule(Root());
    // The path is root, B, root: the first jump remembers the root, and the second finds B already
    // shown and goes back there.
    EXPECT_TRUE(M()->GoToBookmark(kF3));
    EXPECT_EQ(M()->GetShownModuleRef(), CInstRef(b));
    EXPECT_TRUE(M()->GoToBookmark(kF3));
    EXPECT_EQ(M()->GetShownModuleRef(), CInstRef(Root()));
    EXPECT_FALSE(M()->GoToBookmark(kF2)) << "no bookmark on that key";

    CInstCustom* empty = Module(Root(), 40, 2, false);
    M()->SetBookmark(kF5, empty);
    EXPECT_EQ(M()->GetBookmarkNumber(empty), 0) << "an empty module shows no number";
}

// The tree is outer > inner > deep, with other beside outer. Three bookmarks are set and one
// remains, so the given module's own bookmark goes together with those at any depth below it.
TEST_F(ModelServicesTest, ForgettingBookmarksUnderAModuleReachesEveryDepth) {
    CInstCustom* outer = Module(Root(), 2, 2);
    CInstCustom* inner = Module(outer, 20, 2);
    CInstCustom* deep = Module(inner, 20, 2);
    CInstCustom* other = Module(Root(), 20, 2);
    M()->SetBookmark(kF2, deep);
    M()->SetBookmark(kF3, other);
    M()->SetBookmark(kF5, outer);
    M()->ForgetBookmarksUnder(outer);
    EXPECT_EQ(M()->m_bookmarks.size(), 1u);
    EXPECT_EQ(M()->GetBookmarkNumber(other), 3);
}

// ==== Keyboard focus order ======================================================================

TEST_F(ModelServicesTest, TabVisitsEditComponentsLeftToRight) {
    // By left edge the order is 2, 20, 20, 40. The probe at 1 would come first if it took the
    // keyboard. Of the two at 20, the one added first lies lower (y 10 against 2), so a tie broken
    // by height would show up as the wrong order.
    CProbe* right = Edit(40, 2);
    CProbe* left = Edit(2, 20);
    AddProbe(Root(), kFloatPair, 1, 2); // takes no keyboard
    CProbe* sameXFirst = Edit(20, 10);
    CProbe* sameXSecond = Edit(20, 2);

    EXPECT_TRUE(M()->FocusNextKeyboardComponent(CInstRef()));
    ASSERT_EQ(Edited().size(), 1u);
    EXPECT_EQ(Edited().back(), left) << "no focus, nothing selected: the leftmost edit component";
    EXPECT_EQ(M()->GetSelection(), std::vector<CInstRef>{CInstRef(left)});

    std::vector<CInst*> visited;
    CInstRef focus(left);
    // The hook only records and gives nothing the real focus, so the loop hands the last edited
    // component back as the focus. Four steps over four components end where they began, which
    // covers the wrap.
    for (int i = 0; i < 4; ++i) {
        M()->FocusNextKeyboardComponent(focus);
        focus = CInstRef(Edited().back());
        visited.push_back(Edited().back());
    }
    EXPECT_EQ(visited, (std::vector<CInst*>{sameXFirst, sameXSecond, right, left}))
        << "equal left edges keep their order in the module; the order wraps";

    M()->FocusPreviousKeyboardComponent(CInstRef(left));
    EXPECT_EQ(Edited().back(), right);

    // A selected edit component is the candidate itself when nothing has the focus.
    M()->m_selection = {CInstRef(sameXSecond)};
    // The expected answer is the selected component, not its successor, which would be the one at
    // 40.
    M()->FocusNextKeyboardComponent(CInstRef());
    EXPECT_EQ(Edited().back(), sameXSecond);
}

TEST_F(ModelServicesTest, TabWithASingleEditComponentOnlyRedraws) {
    CProbe* only = Edit(10, 2);
    AddProbe(Root(), kFloatPair, 30, 2);
    // The only candidate is the component that already has the focus, so the call returns false,
    // starts no edit and leaves the selection empty.
    EXPECT_FALSE(M()->FocusNextKeyboardComponent(CInstRef(only)));
    EXPECT_TRUE(Edited().empty());
    EXPECT_TRUE(M()->GetSelection().empty());

    CProbe* plain = AddProbe(Root(), kFloatPair, 50, 2);
    // Unlike the Tab order, this walk ignores m_keyboard. The components stand at 10, 30 and 50,
    // so the one after 50 is the one at 10 again.
    EXPECT_EQ(M()->GetNextComponent(CInstRef(plain)), CInstRef(only)) << "all components, wrapping";
    EXPECT_EQ(M()->GetPreviousComponent(CInstRef(only)), CInstRef(plain));
    EXPECT_FALSE(M()->GetNextComponent(CInstRef()).IsValid());
    // Index 1 is deleted until a single component is left. The survivor is at index 0, the first
    // one added, and that is the component the last check asks about.
    while (Root()->GetInstCount() > 1)
        CInstRef(Root()->GetContents()->GetInst(1)).DeleteFromParent();
    EXPECT_FALSE(M()->GetNextComponent(CInstRef(only)).IsValid()) << "the answer would be itself";
}

// ==== Selection-wide toggles ====================================================================

TEST_F(ModelServicesTest, EditPanelAndShowInParentToggleToOneState) {
    CInstCustom* a = PanelModule(2);
    CInstCustom* b = PanelModule(30);
    a->m_bEditPanel = 1;
    b->m_bEditPanel = 0;
    M()->m_selection = {CInstRef(a), CInstRef(b)};
    ASSERT_TRUE(M()->AnyHasFrontPanel());
    EXPECT_TRUE(M()->AnyEditPanelFlagClear());
    // If any selected module has the flag clear, all are set; otherwise all are cleared. The flags
    // go from 1, 0 to 1, 1 and then to 0, 0.
    M()->ToggleEditPanel();
    EXPECT_TRUE(a->m_bEditPanel && b->m_bEditPanel) << "mixed flags: both set";
    M()->ToggleEditPanel();
    EXPECT_FALSE(a->m_bEditPanel || b->m_bEditPanel) << "pressed again: both clear";

    // Brings the pair to a known mixed state, A hidden and B shown, without assuming how a new
    // module starts.
    if (CInstRef(a).IsShownInParent())
        CInstRef(a).ToggleShowInParent();
    if (!CInstRef(b).IsShownInParent())
        CInstRef(b).ToggleShowInParent();
    EXPECT_TRUE(M()->AnyShowsInParent());
    // The rule is the reverse of the edit-panel one: a single module that is shown turns all of
    // them off, and only when none is shown are all turned on.
    M()->ToggleShowInParent();
    EXPECT_FALSE(CInstRef(a).IsShownInParent() || CInstRef(b).IsShownInParent()) << "one on: both off";
    M()->ToggleShowInParent();
    EXPECT_TRUE(CInstRef(a).IsShownInParent() && CInstRef(b).IsShownInParent());
}

TEST_F(ModelServicesTest, DeselectAllClosesPropertiesOnlyWhenAsked) {
    CInstCustom* m = PanelModule(2, true);
    m->ToggleProperties();
    ASSERT_TRUE(CInstRef(m).IsGuiStartProperties());
    // The closes column is the expected result. It is true only when the caller asks, the option
    // is on and flag bit 0 is clear; each later row breaks one of these conditions.
    struct Case {
        const char* what;
        bool autoClose, option, flag0, closes;
    };
    const Case cases[] = {
        {"asked, option on", true, true, false, true},
        {"not asked", false, true, false, false},
        {"option off", true, false, false, false},
        {"flag bit 0 keeps it open", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that closed the panel leaves it closed, so it is opened again here; otherwise the
        // next row would start from the wrong state.
        if (!CInstRef(m).IsGuiStartProperties())
            m->ToggleProperties();
        GetAppOptions()->m_autoCloseProperties = c.option;
        CInstRef(m).SetFlag0(c.flag0);
        M()->m_selection = {CInstRef(m)};
        M()->DeselectAll(c.autoClose);
        EXPECT_TRUE(M()->GetSelection().empty());
        EXPECT_EQ(CInstRef(m).IsGuiStartProperties(), !c.closes);
        EXPECT_EQ(M()->m_bPlainDraw, 0);
    }
}

// ==== Flash, history ============================================================================

TEST_F(ModelServicesTest, FlashMarksTheFirstSelectedDuringTheWait) {
    // Static because the hook can't capture locals. They are assigned again below, since a static
    // initialiser would not run a second time if the test were repeated in one process.
    static CSchematicModifier* model;
    static int waits;
    static BYTE flagDuringWait;
    model = M();
    waits = 0;
    flagDuringWait = 0;
    CSchematicModifier::s_flashWait = [] {
        ++waits;
        // Reads the mark from the selection entry itself, in the middle of the flash: 1 during the
        // wait, 0 once FlashSelection has returned. front() needs a non-empty selection, so the
        // hook must not be reached with an empty one.
        flagDuringWait = model->GetSelection().front().m_flag;
    };
    M()->FlashSelection();
    EXPECT_EQ(waits, 0) << "an empty selection flashes nothing";

    CProbe* a = AddProbe(Root(), kFloatPair, 2, 2);
    M()->m_selection = {CInstRef(a)};
    M()->FlashSelection();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(flagDuringWait, 1);
    EXPECT_EQ(M()->GetSelection().front().m_flag, 0);

    M()->m_moduleHistory.clear();
    M()->JumpToHistoryEntry(5); // empty history: nothing happens
    EXPECT_EQ(M()->GetShownModuleRef(), CInstRef(Root()));
}

TEST_F(ModelServicesTest, ViewLinksAndTheLargestPanel) {
    EXPECT_FALSE(M()->FindLargestPanelModule().IsValid()) << "no module with a front panel";
    // Two panels of equal size make the tie; the third has an area width of 8 and so is 12 units
    // wide instead of 10.
    CInstCustom* small = PanelModule(2);
    PanelModule(30);
    EXPECT_EQ(M()->FindLargestPanelModule(), CInstRef(small)) << "the first one wins a tie";
    CInstCustom* large = PanelModule(60, false, 8.0f);
    EXPECT_EQ(M()->FindLargestPanelModule(), CInstRef(large));

    M()->SetViewOrigin(gfx::PointF(16, 8));
    // The scale is 8 pixels to a grid unit: the origin (16, 8) becomes (2, 1), and 320 x 240
    // becomes 40 x 30.
    const gfx::RectF visible = M()->GetVisibleArea();
    EXPECT_EQ(visible, gfx::RectF(2, 1, 40, 30)) << "the 320 x 240 client area in grid units";
    M()->NavigatorDragTo(gfx::PointF(40, 40), 2, 1);
    EXPECT_EQ(M()->GetViewOrigin(), gfx::PointF(56, 48));
    // The second argument carries the modifier; without one the callback declines the item.
    EXPECT_FALSE(PlaceItemCallback(CInstRef(small), nullptr));
    EXPECT_TRUE(PlaceItemCallback(CInstRef(small), M()));
}

// ==== The separate run-time view ================================================================

// Closing the run-time view asks its owner; the engine lets go of the view only when the owner
// took the request and has not put another view in its place. The window's own view is never
// closed, and Enter in the window goes the same way.
TEST_F(ModelServicesTest, ClosingTheRunTimeViewAsksItsOwner) {
    // Holds what the hook sees and how it should answer. It is a singleton because the hook has no
    // captures, and it is reset before use so that nothing stays from an earlier run.
    struct Owner {
        static Owner& Get() {
            static Owner o;
            return o;
        }
        std::vector<std::pair<IRuntimeView*, int>> asked;
        bool accept = true;
        CSynth* synth = nullptr;
        IRuntimeView* replacement = nullptr;
    };
    Owner& owner = Owner::Get();
    owner = Owner{};
    owner.synth = m_synth.get();
    const CEngineAppHooks saved = GetEngineAppHooks();
    // A copy with one entry changed, so the other application hooks go on working. The saved set
    // is put back at the end of the test.
    CEngineAppHooks hooks = saved;
    hooks.notifyViewOwner = [](IRuntimeView* view, int code) {
        Owner& o = Owner::Get();
        o.asked.emplace_back(view, code);
        // The replacement goes in while the engine is still waiting for the answer. After the call
        // the engine therefore has to look at m_pView again before clearing it, or it would drop
        // the new view.
        if (o.accept && o.replacement)
            o.synth->m_pView = o.replacement;
        return o.accept;
    };
    SetEngineAppHooks(hooks);

    // A second window that serves only as a view different from the fixture's own. It lives on the
    // stack, so m_pView must not point to it when the test ends.
    CSchematicWnd separate;
    separate.Create(nullptr, RECT{0, 0, 100, 80});
    IRuntimeView* const window = m_wnd.get();
    IRuntimeView* const other = &separate;
    struct Case {
        const char* name;
        IRuntimeView* view;
        bool accept;
        IRuntimeView* replacement;
        bool asked;
        // The asked column tells whether the owner hears of the request, and after is the view the
        // engine should hold. In the last row the owner accepts, yet the result is the window and
        // not null, because the view changed during the request.
        IRuntimeView* after;
    } const cases[] = {
        {"the window's own view", window, true, nullptr, false, window},
        {"a separate view its owner closes", other, true, nullptr, true, nullptr},
        {"a separate view nobody owns", other, false, nullptr, true, other},
        {"the owner puts another view in", other, true, window, true, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.asked.clear();
        owner.accept = c.accept;
        owner.replacement = c.replacement;
        m_synth->m_pView = c.view;
        // The window's own view does not count as a run-time view, and for the same reason
        // CloseRuntimeView leaves it alone.
        EXPECT_EQ(M()->HasRuntimeView(), c.view == other);
        M()->CloseRuntimeView();
        const std::vector<std::pair<IRuntimeView*, int>> expected =
            c.asked ? std::vector<std::pair<IRuntimeView*, int>>{{other, CSchematicModifier::kCloseViewNotify}}
                    : std::vector<std::pair<IRuntimeView*, int>>{};
        EXPECT_EQ(owner.asked, expected);
        EXPECT_EQ(m_synth->m_pView, c.after);
    }

    // Enter in the window closes it too, then draws the window again.
    owner.asked.clear();
    owner.accept = true;
    owner.replacement = nullptr;
    m_synth->m_pView = other;
    m_wnd->DispatchKey(VK_RETURN);
    EXPECT_EQ(owner.asked.size(), 1u);
    EXPECT_EQ(m_synth->m_pView, nullptr);

    // Without an engine nothing is asked.
    owner.asked.clear();
    // A modifier built on a null engine: these calls must return without using it. The recording
    // hook is still installed, so a request sent by mistake would appear in the list.
    CSchematicModifier bare(nullptr);
    bare.CloseRuntimeView();
    bare.NavigatorPanBegin();
    bare.SuspendNavigatorUpdates();
    EXPECT_TRUE(owner.asked.empty());

    // Done before the local window is destroyed, so the fixture's TearDown doesn't meet a dangling
    // view.
    m_synth->m_pView = window;
    SetEngineAppHooks(saved);
}

// ==== Synchronisation searches ==================================================================

TEST_F(ModelServicesTest, SyncSearchesAndReplaysOnATreeWithNestedCopies) {
    // root: A (5) > A1 (7); B (5) > B1 (7); C (none) > C1 (5), D (structure of A, no number).
    CInstCustom* a = Module(Root(), 2, 2);
    CInstCustom* a1 = Module(a, 20, 2);
    CInstCustom* b = Module(Root(), 20, 2);
    CInstCustom* b1 = Module(b, 20, 2);
    CInstCustom* c = Module(Root(), 40, 2);
    CInstCustom* c1 = Module(c, 20, 2);
    CInstCustom* c2 = Module(c1, 20, 2);
    CInstCustom* d = Module(Root(), 60, 2);
    CInstCustom* d1 = Module(d, 20, 2);
    // C, C2, D and D1 keep no number. This gives the set 5 with A, B and C1, and the set 7 with A1
    // and B1.
    const std::vector<std::pair<CInstCustom*, int>> numbers = {{a, 5}, {a1, 7}, {b, 5}, {b1, 7}, {c1, 5}};
    for (const auto& [m, n] : numbers)
        CInstRef(m).SetSyncId(WORD(n));
    ASSERT_TRUE(CInstRef(a).HasSameStructure(CInstRef(d)));

    std::vector<CInstRef> members;
    // B belongs to the set, so the search does not go into it. C does not, so it is entered and C1
    // is found. A itself is left out of its own result.
    M()->FindSyncGroupMembers(Root(), a, members);
    EXPECT_EQ(members, (std::vector<CInstRef>{b, c1})) << "a member is not searched inside";

    std::vector<CInstRef> identical;
    // B and C1 have A's structure too but already share its number. D has the structure without
    // the number, so it alone is reported.
    M()->FindIdenticalModules(Root(), a, identical);
    EXPECT_EQ(identical, (std::vector<CInstRef>{d})) << "members of the set are neither taken nor searched";
    identical.clear();
    // A1 is a leaf with one kFloatPair. C2 and D1 match it; B1 matches as well but is already in
    // set 7.
    M()->FindIdenticalModules(Root(), a1, identical);
    EXPECT_EQ(identical, (std::vector<CInstRef>{c2, d1})) << "modules that differ are searched inside";

    CCopyProbeAction action(M(), a);
    // Makes one clone for each other member of A's set, in the order the member search gives. The
    // caller owns them, and each is deleted after its module has been noted.
    std::vector<ModifierAction*> replays = M()->BuildSyncReplays(&action, a);
    std::vector<CInstRef> on;
    for (ModifierAction* r : replays) {
        EXPECT_TRUE(r->IsContinued());
        on.push_back(r->m_module);
        delete r;
    }
    EXPECT_EQ(on, (std::vector<CInstRef>{b, c1}));
    EXPECT_TRUE(M()->BuildSyncReplays(&action, d).empty()) << "no number: no replays";

    // A1's 7 is shared with B1; D's 9 with nobody.
    CInstRef(d).SetSyncId(9);
    M()->ClearLoneSyncIds(Root());
    EXPECT_EQ(CInstRef(d).GetSyncId(), 0) << "no other module has 9";
    EXPECT_EQ(CInstRef(a1).GetSyncId(), 7);
    // B1 leaves set 7, so A1 is now the sole holder of its number and loses it when the inside of
    // A is cleaned.
    CInstRef(b1).SetSyncId(8);
    M()->ClearLoneSyncIds(a);
    EXPECT_EQ(CInstRef(a1).GetSyncId(), 0);
    EXPECT_EQ(CInstRef(a).GetSyncId(), 5) << "only modules inside the given one";
}

TEST_F(ModelServicesTest, LoneNumbersHeldByTheClipboardStay) {
    CInstCustom* a = Module(Root(), 2, 2);
    CInstCustom* inner = Module(a, 20, 2);
    CInstRef(inner).SetSyncId(11);
    M()->ShowModule(a);
    M()->m_selection = {CInstRef(inner)};
    M()->Copy(false);
    // Read after the copy, so the test compares with whatever number the module has once it is on
    // the clipboard and doesn't depend on its still being 11.
    const WORD kept = CInstRef(inner).GetSyncId();
    ASSERT_NE(kept, 0);
    M()->ShowModule(Root());
    // No other module in the tree has this number; the copy on the clipboard is what keeps it from
    // being cleared.
    M()->ClearLoneSyncIds(Root());
    EXPECT_EQ(CInstRef(inner).GetSyncId(), kept) << "the clipboard holds a copy synchronised with it";
}

// Panels queued during a press are rebuilt once, through their first input, when the captured
// press ends; a component taken out meanwhile and one without inputs are skipped.
TEST_F(ModelServicesTest, QueuedPanelsAreRebuiltWhenTheCapturedPressEnds) {
    // Uses CPanelProbe instead of the fixture's AddProbe because the test needs the recorded
    // rebuilds.
    auto add = [this](int type, int x) {
        auto* c = new CPanelProbe(m_synth.get(), Root(), Symbols()[type], BYTE(x), BYTE(2));
        Root()->GetContents()->AddInst(c);
        return c;
    };
    CPanelProbe* a = add(kFloatPair, 2);
    CPanelProbe* gone = add(kFloatPair, 20);
    CPanelProbe* bare = add(kEdit, 40);
    // Four requests for three components: the repeated one is dropped, so the queue holds 3.
    for (CInst* c : {static_cast<CInst*>(a), static_cast<CInst*>(gone), static_cast<CInst*>(a),
                     static_cast<CInst*>(bare)})
        m_synth->QueuePanelRebuild(c);
    EXPECT_EQ(m_synth->m_panelRebuildQueue.size(), 3u) << "queued once each";
    M()->DeleteInstances({CInstRef(gone)});
    EXPECT_EQ(m_synth->m_panelRebuildQueue.size(), 2u) << "taken out, no longer waits";

    const POINT p{30, 30};
    // No press is sent; the capture state is set by hand so that the release takes the captured
    // path.
    m_wnd->m_bComponentCapture = 1;
    m_wnd->m_captureRef = CInstRef(bare);
    m_wnd->OnLButtonUp(0, p);
    // Queued twice, rebuilt once, and through input 0.
    EXPECT_EQ(a->m_rebuilds, std::vector<int>{0});
    // The component has left the module but still exists, so it can be read here. DestroyTakenOut
    // frees it at the end, after the last use.
    EXPECT_TRUE(gone->m_rebuilds.empty());
    EXPECT_TRUE(m_synth->m_panelRebuildQueue.empty());
    EXPECT_EQ(m_synth->m_bPanelRebuildPending, 0);

    // Nothing queued: an ordinary release rebuilds nothing.
    m_wnd->m_bComponentCapture = 1;
    m_wnd->m_captureRef = CInstRef(bare);
    m_wnd->OnLButtonUp(0, p);
    EXPECT_EQ(a->m_rebuilds.size(), 1u);
    CSchematicModifier::DestroyTakenOut(CInstRef(gone));
}

// A pending renumbering of the root tree runs before a cut: the allocator starts again and the
// sets keep their members; without one, the numbers stay.
TEST_F(ModelServicesTest, APendingRootRenumberingRunsBeforeACut) {
    CInstCustom* m1 = Module(Root(), 2, 20);
    CInstCustom* m2 = Module(Root(), 20, 20);
    CInstCustom* inner = Module(m1, 10, 10);
    CInstRef(m1).SetSyncId(700);
    CInstRef(m2).SetSyncId(700);
    CInstRef(inner).SetSyncId(900);
    CInstRef(Module(m2, 10, 10)).SetSyncId(900);
    // Set far above the numbers in use, so that a restarted allocator can't be mistaken for one
    // that simply went on counting.
    m_synth->m_nextSyncId = 5000;
    // Cuts a plain component of its own, so the numbered modules aren't part of the cut and a
    // changed number can only come from the renumbering.
    auto cutOne = [this](int x) {
        M()->SetSelection({CInstRef(Add(Root(), kFloatPair, x, 2))});
        m_wnd->Cut();
    };
    cutOne(2);
    EXPECT_EQ(CInstRef(m1).GetSyncId(), 700);
    EXPECT_EQ(m_synth->m_nextSyncId, 5000);

    // The flag is the only difference from the first cut. The shared 700 becomes 1 in both
    // modules, the shared 900 becomes 2, and the next free number is 3.
    m_synth->m_bRootUpdatePending = 1;
    cutOne(30);
    EXPECT_EQ(m_synth->m_bRootUpdatePending, 0);
    EXPECT_EQ(CInstRef(m1).GetSyncId(), 1);
    EXPECT_EQ(CInstRef(m2).GetSyncId(), 1);
    EXPECT_EQ(CInstRef(inner).GetSyncId(), 2);
    EXPECT_EQ(m_synth->m_nextSyncId, 3);
}

} // namespace
