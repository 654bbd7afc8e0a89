// The window's edit commands, grid snapping, toolbox drops and the link proposals that flash
// and commit on the window's timers (driven here as a test clock).
#include <string>

#include "common/app_options.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "editor/model/toolbox_item.h"
#include "model/inst_custom.h"
#include "model/symbol.h"
#include "platform/base/message_sink.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/cmd_ui.h"

namespace {

using namespace editortest;

// Runs a schematic window's edit commands directly and checks what they leave in the model, the
// selection and the undo history. Most tests walk a table of cases over one set of components, so
// each row has to put the schematic back before the next one starts. UndoAll does both jobs: its
// count tells how many steps a command recorded, and its undoing restores the start state. Link
// proposals run without waiting, because RunLinkTimers hands the window its own pending timer
// until none is left. SetUp keeps the application options and the Alt key query, which outlive a
// test, and TearDown puts them back.
class EditCommandsTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        const CAppOptions* o = GetAppOptions();
        // The values go in by position, so their order must match the fields of Options. Two
        // swapped entries of the same type would still compile, and TearDown would then write each
        // into the wrong option.
        m_options = {o->m_enableAutoLink, o->m_autoComplete, o->m_completeDelay, o->m_autoLinkProximity,
                     o->m_pgupOutOfModule};
        m_alt = CSchematicWnd::s_isAltDown;
        // A lambda without captures converts to the plain function pointer that s_isAltDown is,
        // which is why s_alt has to be static. It is read at each call, so a test can press or
        // release Alt halfway through.
        CSchematicWnd::s_isAltDown = [] { return s_alt; };
        // The clipboard looks at the system clipboard: no components of an earlier test there.
        SetClipboardText("");
    }
    void TearDown() override {
        CSchematicWnd::s_isAltDown = m_alt;
        s_alt = false;
        CAppOptions* o = GetAppOptions();
        o->m_enableAutoLink = m_options.enableAutoLink;
        o->m_autoComplete = m_options.autoComplete;
        o->m_completeDelay = m_options.completeDelay;
        o->m_autoLinkProximity = m_options.proximity;
        o->m_pgupOutOfModule = m_options.pgup;
        // Drops what a test copied, since the paste test for an empty clipboard relies on finding
        // nothing there.
        CEditorClipboard::DestroyClipboard();
        // The window is reset before the base class tears down, while m_wnd can still be used.
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // x and y are grid units, as stored in m_x and m_y, unlike the pixel points that PinPoint
    // returns.
    CInstRef Float(int x, int y) { return CInstRef(Add(Root(), kFloatPair, x, y)); }
    // Content point of a connector's centre.
    POINT PinPoint(CInstRef c, int pin) {
        const gfx::PointF p = c.GetPinCentre(pin, M()->GetZoom());
        // The casts drop the fraction, so the point can lie just under a pixel off the exact
        // centre.
        return POINT{LONG(p.X), LONG(p.Y)};
    }
    // Empties the undo history and returns how many steps it held. Components added by Float or
    // AddModule and links made by MakeLink are not recorded, so a count of 1 after a command means
    // that command alone.
    int UndoAll() {
        int n = 0;
        while (m_wnd->CanUndo()) {
            m_wnd->Undo();
            ++n;
        }
        return n;
    }
    // Runs the proposal timers as the window's clock would: the elapsed periods in order.
    std::vector<std::pair<UINT_PTR, UINT>> RunLinkTimers() {
        std::vector<std::pair<UINT_PTR, UINT>> ticks;
        // The limit of 50 ends the loop if a timer is never cleared, so that a failing test
        // reports a wrong list instead of hanging.
        while (m_wnd->m_nLinkTimer && ticks.size() < 50) {
            // Id and period are noted before OnTimer runs, because the tick can replace both with
            // those of the next phase or clear the timer.
            ticks.emplace_back(m_wnd->m_nLinkTimer, m_wnd->m_nLinkTimerPeriod);
            m_wnd->OnTimer(m_wnd->m_nLinkTimer);
        }
        return ticks;
    }

    static inline bool s_alt = false;
    struct Options {
        bool enableAutoLink, autoComplete;
        int completeDelay, proximity, pgup;
    } m_options{};
    bool (*m_alt)() = nullptr;
    CScopedMessageRecorder m_messages; // the message boxes shown
};

// ==== Grid and world ============================================================================

TEST_F(EditCommandsTest, SnapToGridRoundsToNearestPointInsideClientAndWorld) {
    struct Case {
        float zoom, originX;
        POINT in, out;
    };
    // At zoom 8 the grid points are 8 pixels apart: 13 is 1.625 steps and goes to 16, 11 is 1.375
    // steps and goes to 8. A half step rounds up, so 4 becomes 8. Limits apply as well: 500,500
    // ends at the client corner 320,240, and negative input ends at 0.
    const Case cases[] = {
        {8, 0, {13, 4}, {16, 8}},
        {8, 0, {11, 3}, {8, 0}},
        {8, 0, {500, 500}, {320, 240}}, // the client edge is nearer than the world's
        {1, 0, {300, 250}, {255, 240}}, // the world's right edge at 255, the client bottom at 240
        {8, 4, {13, 4}, {12, 8}},       // content 17 snaps to 16, back to client 12
        {8, 0, {-20, -3}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + " " + std::to_string(c.in.x) + "," + std::to_string(c.in.y));
        M()->SetZoom(c.zoom);
        // Zoom and origin stay in the window between rows, so both are set each time; the row
        // after the one with origin 4 needs it back at 0.
        M()->SetViewOrigin(gfx::PointF(c.originX, 0));
        POINT p = c.in;
        m_wnd->SnapToGrid(p);
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
}

TEST_F(EditCommandsTest, EditPermissionsRefuseActionBarCommandsButTheSetNameResultStays) {
    const CInstRef a = Float(2, 2);
    M()->Select(a, true);
    m_wnd->SetSchematicEditable(false);
    m_wnd->SetPanelEditable(false);
    EXPECT_FALSE(m_wnd->CanEditSchematic());
    // Item 0 of a single plain component's bar is Delete: refused, yet the command "ran".
    ASSERT_EQ(M()->GetActionCode(0), 0);
    // The result says that the bar has an item at this index, not that anything was changed: it is
    // true for the refused delete here and false for index 99 below.
    EXPECT_TRUE(m_wnd->RunActionBarCommand(0));
    EXPECT_EQ(Root()->GetInstCount(), 1);
    EXPECT_FALSE(m_wnd->CanUndo());

    // Only the schematic permission is given back. The panel one stays off, which shows that
    // deleting does not depend on it.
    m_wnd->SetSchematicEditable(true);
    EXPECT_TRUE(m_wnd->RunActionBarCommand(0));
    EXPECT_EQ(Root()->GetInstCount(), 0);
    EXPECT_FALSE(m_wnd->RunActionBarCommand(99)) << "no item there";
    // One step in all: neither the refused delete nor the call with index 99 recorded anything.
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(Root()->GetInstCount(), 1);
}

// ==== Link edits ================================================================================

TEST_F(EditCommandsTest, CommitLinkEditMapsEachDragToOneActionOrNone) {
    const CInstRef src = Float(2, 2), b = Float(20, 2), c = Float(20, 14);
    // Output pin 1 of src feeds input pin 0 of b. Each row starts from this link, and the checks
    // at the end of the loop confirm that undo brought it back.
    src.MakeLink(1, b, 0, true);
    enum End { kSrcOut, kBIn, kBOut, kCIn, kEmpty };
    auto point = [&](End e) {
        switch (e) {
        case kSrcOut: return PinPoint(src, 1);
        case kBIn: return PinPoint(b, 0);
        case kBOut: return PinPoint(b, 1);
        case kCIn: return PinPoint(c, 0);
        // This point must stay clear of all three components, or the rows that use kEmpty would
        // hit something.
        default: return POINT{300, 200};
        }
    };
    struct Case {
        const char* name;
        End from, to;
        // bLinked and cLinked describe the inputs right after the drag, before undo; recorded
        // tells whether the drag left an undo step.
        bool bLinked, cLinked, recorded;
    };
    const Case cases[] = {
        {"output to an accepting input links", kSrcOut, kCIn, true, true, true},
        {"output onto an output: nothing", kSrcOut, kBOut, true, false, false},
        {"output into empty space: nothing", kSrcOut, kEmpty, true, false, false},
        {"from no connector: nothing", kEmpty, kCIn, true, false, false},
        {"linked input to empty space deletes its link", kBIn, kEmpty, false, false, true},
        {"linked input to another input re-routes", kBIn, kCIn, false, true, true},
        {"linked input onto itself, one link there: no order to change", kBIn, kBIn, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const POINT p1 = point(k.from), p2 = point(k.to);
        m_wnd->CommitLinkEdit(p1.x, p1.y, p2.x, p2.y);
        EXPECT_EQ(b.InputHasLinks(0), k.bLinked);
        EXPECT_EQ(c.InputHasLinks(0), k.cLinked);
        // The re-routing row removes one link and makes another, yet both have to come back with a
        // single undo.
        EXPECT_EQ(UndoAll(), k.recorded ? 1 : 0);
        EXPECT_TRUE(b.InputHasLinks(0)) << "undo gives the first link back";
        EXPECT_FALSE(c.InputHasLinks(0));
    }
}

// ==== Structure commands ========================================================================

TEST_F(EditCommandsTest, StructureCommandsAreOneStepEachAndNeedASelection) {
    const CInstRef a = Float(2, 2), b = Float(20, 2);
    a.MakeLink(1, b, 0, true);
    using Command = void (CSchematicWnd::*)();
    struct Case {
        const char* name;
        Command command;
        int countAfter; // components in the root
        bool linkAfter;
    };
    const Case cases[] = {
        {"delete", &CSchematicWnd::DeleteSelection, 0, false},
        {"make module", &CSchematicWnd::MakeModule, 1, false},
        {"remove links", &CSchematicWnd::RemoveLinks, 2, false},
        {"cut", &CSchematicWnd::Cut, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command first runs with nothing selected. As that must record nothing, the single
        // step counted further down belongs to the second run.
        M()->DeselectAll(true);
        (m_wnd.get()->*c.command)();
        EXPECT_FALSE(m_wnd->CanUndo()) << "nothing selected, nothing done";
        M()->SetSelection({a, b});
        (m_wnd.get()->*c.command)();
        EXPECT_EQ(Root()->GetInstCount(), c.countAfter);
        // Delete, cut and make module all take b out of the root, so its validity and the root's
        // count are tested before its input is asked for. The chain stops at the first false part,
        // which gives the expected false for those rows.
        EXPECT_EQ(b.IsValid() && Root()->GetInstCount() == 2 && b.InputHasLinks(0), c.linkAfter);
        EXPECT_EQ(UndoAll(), 1);
        // Later rows select the same a and b again, so the table stops here if undo did not bring
        // both back.
        ASSERT_EQ(Root()->GetInstCount(), 2);
        EXPECT_TRUE(b.InputHasLinks(0));
    }
}

TEST_F(EditCommandsTest, EnterRefusesWhatIsNotAModuleWithAMessage) {
    const CInstRef a = Float(2, 2);
    CInstCustom* m = AddModule(Root(), 20, 2);
    M()->SetSelection({a});
    m_wnd->EnterSelectedModule();
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Entries()[0].text, CSchematicWnd::kCannotEnterText);
    EXPECT_EQ(m_messages.Entries()[0].type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_TRUE(M()->IsAtRootModule());

    M()->SetSelection({CInstRef(m)});
    m_wnd->EnterSelectedModule();
    EXPECT_EQ(M()->GetShownModuleRef(), CInstRef(m));
    // The result tells whether the view moved up: true from inside m, false once the root is
    // shown.
    EXPECT_TRUE(m_wnd->GoToParentModule());
    EXPECT_TRUE(M()->IsAtRootModule());
    EXPECT_FALSE(m_wnd->GoToParentModule()) << "already at the root";
}

// ==== Paste placement ===========================================================================

TEST_F(EditCommandsTest, PastePlacesTheAreaAroundThePointerKeptInsideTheWindow) {
    const CInstRef a = Float(10, 10);
    M()->SetSelection({a});
    m_wnd->Copy();
    const float z = M()->GetZoom();
    const gfx::RectF area = CEditorClipboard::GetClipboard()->GetBounds(z);
    // Half the area's size, cut to whole pixels, plus one pixel of margin. The pointer is kept at
    // least this far from the window's edges so that the pasted area fits.
    const LONG halfW = LONG(area.Width / 2) + 1, halfH = LONG(area.Height / 2) + 1;
    struct Case {
        const char* name;
        POINT pointer;
        bool alt;
        POINT expected; // where the pointer ends up
    };
    // If the area were 40 pixels wide, halfW would be 21 and a pointer at 318 would move to 320 -
    // 21 - 1 = 298, putting the area's right edge at 318. With Alt the pointer does not decide the
    // place, so it stays where it is.
    const Case cases[] = {
        {"inside", {160, 120}, false, {160, 120}},
        {"near the right edge", {318, 120}, false, {320 - halfW - 1, 120}},
        {"outside, above left", {-40, -30}, false, {halfW, halfH}},
        {"with Alt: where it was copied", {318, 230}, true, {318, 230}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_alt = c.alt;
        // The paste count shifts each further paste by another step, so it goes back to 0 to give
        // every row the same shift of one.
        M()->m_pasteCount = 0;
        // m_ptMouse is both input and result: Paste reads the pointer here and writes back the
        // position it was moved to.
        m_wnd->m_ptMouse = c.pointer;
        m_wnd->Paste();
        EXPECT_EQ(m_wnd->m_ptMouse.x, c.expected.x);
        EXPECT_EQ(m_wnd->m_ptMouse.y, c.expected.y);
        ASSERT_EQ(M()->GetSelection().size(), 1u) << "the pasted component is selected";
        const CInstRef pasted = M()->GetSelection().front();
        ASSERT_NE(pasted, a);
        // The area's centre goes to the pointer (whole grid steps), one step further per paste.
        int gx = 1, gy = 1;
        // With Alt only the shift of one unit remains, so the copy of the component at 10,10 lands
        // at 11,11.
        if (!c.alt) {
            const gfx::PointF target = M()->ClientToContent(c.expected);
            // The cast cuts towards zero. At zoom 8, a target 60 pixels left of the area's centre
            // is -7.5 units, which becomes -7; with the shift of one, gx is -6 and the component
            // lands at x 4.
            gx += int((target.X - (area.X + area.Width / 2)) / z);
            gy += int((target.Y - (area.Y + area.Height / 2)) / z);
        }
        EXPECT_EQ(int(pasted.GetInst()->m_x), 10 + gx);
        EXPECT_EQ(int(pasted.GetInst()->m_y), 10 + gy);
        EXPECT_EQ(M()->m_pasteCount, 1);
        EXPECT_EQ(UndoAll(), 1);
        EXPECT_EQ(Root()->GetInstCount(), 1);
    }
}

TEST_F(EditCommandsTest, PasteRefusedOrEmptyLeavesTheSchematicAlone) {
    // Nothing was copied in this test and SetUp emptied the system clipboard, so Paste has no
    // source.
    m_wnd->Paste();
    EXPECT_FALSE(m_wnd->CanUndo()) << "empty clipboard";
    CCmdUI ui;
    m_wnd->OnUpdatePaste(&ui);
    EXPECT_FALSE(ui.m_enabled);
}

// ==== Toolbox drops =============================================================================

TEST_F(EditCommandsTest, DropStacksItemsWrapsToTheTopAndIsOneStepAtTheDragEnd) {
    const float z = M()->GetZoom();
    std::vector<CToolboxItem> items(3, CToolboxItem(Symbols()[kFloatPair]));
    POINT began{-1, -1};
    // Replaces the start of the real drag with a function that only notes the point, so
    // DropToolboxItems returns and the test can end the drag itself.
    m_wnd->m_beginSelectionDrag = [&](POINT p) { began = p; };
    // Dropped low enough that the third item does not fit below the second.
    const float h0 = CInstRef(Float(0, 0)).GetRect(z).Height;
    // The component was there only to measure its height. It has to go before the drop, since the
    // counts below expect the dropped items alone.
    CInstRef(Root()->GetContents()->GetInst(0)).DeleteFromParent();
    // Leaves room above the world's bottom for two items and two grid units. With a height of 48
    // at zoom 8 this is 2040 - 96 - 16 = 1928, or unit 241: the items would start at 241, 248 and
    // 255, and the third would reach past 255.
    const LONG dropY = LONG(255 * z - 2 * h0 - 2 * z);
    POINT screen{40, 0};
    m_wnd->ClientToScreen(&screen);
    // Scrolls the view so that client y 0, the y of the drop point, is content y dropY.
    M()->SetViewOrigin(gfx::PointF(0, float(dropY)));
    m_wnd->DropToolboxItems(screen, items, 5, 3);
    ASSERT_EQ(m_wnd->m_dragItems.size(), 3u);
    const auto& made = m_wnd->m_dragItems;
    const int y0 = int(dropY / z);
    EXPECT_EQ(int(made[0].GetInst()->m_x), 40 / int(z) + 1) << "one grid unit right of the point";
    EXPECT_EQ(int(made[0].GetInst()->m_y), y0);
    EXPECT_EQ(int(made[1].GetInst()->m_y), y0 + int(h0 / z) + 1) << "below the first, one unit apart";
    EXPECT_EQ(int(made[2].GetInst()->m_y), 0) << "wrapped to the top of the world";
    EXPECT_EQ(M()->GetSelection(), made);
    EXPECT_TRUE(m_wnd->m_bDragOut);
    // The drag starts at the drop point plus the given offset of 5,3, less one grid unit in x: at
    // zoom 8 that is 40 + 5 - 8 = 37.
    EXPECT_EQ(began.x, 40 + 5 - LONG(z));
    EXPECT_EQ(began.y, 3);
    EXPECT_FALSE(m_wnd->CanUndo()) << "recorded when the drag ends";

    // The drag ends without any movement, yet a step is recorded, because the dropped items
    // themselves are new. All three come and go with that one step.
    m_wnd->CommitSelectionMove(0, 0);
    EXPECT_FALSE(m_wnd->m_bDragOut);
    EXPECT_EQ(Root()->GetInstCount(), 3);
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(Root()->GetInstCount(), 0);
}

TEST_F(EditCommandsTest, DroppedModulesKeepSyncOnlyAmongThemselvesWithNewNumbers) {
    CInstCustom* m1 = AddModule(Root(), 2, 2);
    CInstCustom* m2 = AddModule(Root(), 20, 2);
    CInstCustom* lone = AddModule(Root(), 40, 2);
    CInstCustom* inner1 = AddModule(m1, 2, 2);
    CInstCustom* inner2 = AddModule(m2, 2, 2);
    CInstCustom* outside = AddModule(Root(), 60, 2);
    // Two pairs, one nested in the other: the outer modules share 7 and the modules inside them
    // share 8.
    CInstRef(m1).SetSyncId(7);
    CInstRef(m2).SetSyncId(7);
    CInstRef(inner1).SetSyncId(8);
    CInstRef(inner2).SetSyncId(8);
    CInstRef(lone).SetSyncId(9); // its partner is outside the drop
    CInstRef(outside).SetSyncId(9);
    // Only the outer modules are passed in; the nested ones must be found through them.
    CSchematicWnd::RenewDroppedSyncIds(m_synth.get(), {CInstRef(m1), CInstRef(m2), CInstRef(lone)});
    const WORD top = CInstRef(m1).GetSyncId(), nested = CInstRef(inner1).GetSyncId();
    // 0 is what a module without partners ends up with, as lone does below, so a renewed number
    // must never be 0.
    EXPECT_NE(top, 0);
    EXPECT_NE(top, 7);
    EXPECT_EQ(CInstRef(m2).GetSyncId(), top) << "partners inside the drop stay together";
    EXPECT_NE(nested, 0);
    EXPECT_NE(nested, 8);
    EXPECT_NE(nested, top) << "one new number for each old number";
    EXPECT_EQ(CInstRef(inner2).GetSyncId(), nested);
    EXPECT_EQ(CInstRef(lone).GetSyncId(), 0);
    EXPECT_EQ(CInstRef(outside).GetSyncId(), 9) << "what was not dropped keeps its number";
}

// ==== Update handlers ===========================================================================

TEST_F(EditCommandsTest, UpdateHandlersFollowTheSelection) {
    const CInstRef a = Float(2, 2), b = Float(20, 2);
    CInstCustom* m = AddModule(Root(), 40, 2);
    a.MakeLink(1, b, 0, true);
    using Handler = void (CSchematicWnd::*)(CCmdUI*);
    // The order of these selections is the order of the four columns in Row::enabled: nothing, one
    // linked component, both linked components, the module.
    const std::vector<CInstRef> selections[] = {{}, {a}, {a, b}, {CInstRef(m)}};
    struct Row {
        const char* name;
        Handler handler;
        bool enabled[4];
    };
    // The links row is true for a alone as well, since one end of a link is enough, and false for
    // the module, which has none. Move to parent is false throughout because the root is shown.
    const Row rows[] = {
        {"selection", &CSchematicWnd::OnUpdateSelection, {false, true, true, true}},
        {"single", &CSchematicWnd::OnUpdateSingleSelection, {false, true, false, true}},
        {"multiple", &CSchematicWnd::OnUpdateMultipleSelection, {false, false, true, false}},
        {"module", &CSchematicWnd::OnUpdateModuleSelection, {false, false, false, true}},
        {"links", &CSchematicWnd::OnUpdateLinkSelection, {false, true, true, false}},
        {"move into", &CSchematicWnd::OnUpdateMoveIntoModuleNoText, {false, false, false, true}},
        {"move to parent", &CSchematicWnd::OnUpdateMoveToParent, {false, false, false, false}},
    };
    for (const Row& r : rows)
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(std::string(r.name) + " selection " + std::to_string(s));
            M()->SetSelection(selections[s]);
            CCmdUI ui;
            (m_wnd.get()->*r.handler)(&ui);
            EXPECT_EQ(ui.m_enabled, r.enabled[s]);
        }
    for (int pgup : {0, 1}) {
        // The option swaps the two keys, so both menu texts have to change together: with 1, PGUP
        // goes into a module and PGDN goes out.
        GetAppOptions()->m_pgupOutOfModule = pgup;
        CCmdUI into, parent;
        m_wnd->OnUpdateMoveIntoModule(&into);
        m_wnd->OnUpdateMoveToParent(&parent);
        EXPECT_EQ(std::string(into.m_text), pgup ? "Move &Into Module\tPGUP" : "Move &Into Module\tPGDN");
        EXPECT_EQ(std::string(parent.m_text), pgup ? "Move T&o Parent\tPGDN" : "Move T&o Parent\tPGUP");
    }
}

// ==== Link proposals ============================================================================

TEST_F(EditCommandsTest, LinkSelectedFlashesThreeTimesAndCommitsOneStep) {
    const CInstRef a = Float(2, 2), b = Float(14, 2), c = Float(26, 2);
    M()->SetSelection({a, b, c});
    m_wnd->LinkSelected();
    // Three components in a row give two proposals, one for each neighbouring pair.
    ASSERT_EQ(m_wnd->m_proposedLinks.size(), 2u);
    const auto ticks = RunLinkTimers();
    // Each pair is a timer id and its period in milliseconds. Id 2 flashes and id 3 commits; id 1,
    // the pause used while dragging, is absent because the command was asked for directly.
    const std::vector<std::pair<UINT_PTR, UINT>> expected = {{2, 50}, {2, 50}, {2, 50}, {3, 50}};
    EXPECT_EQ(ticks, expected) << "three flashes, then the commit";
    EXPECT_TRUE(b.InputHasLinks(0));
    EXPECT_TRUE(c.InputHasLinks(0));
    EXPECT_TRUE(m_wnd->m_proposedLinks.empty());
    EXPECT_TRUE(m_wnd->m_pendingActions.empty()) << "performed, not queued";
    // Both links belong to one step, so a single undo removes them together.
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_FALSE(b.InputHasLinks(0));
    EXPECT_FALSE(c.InputHasLinks(0));
}

TEST_F(EditCommandsTest, DragProposalsWaitFlashQueueAndAreRecordedAfterTheMove) {
    GetAppOptions()->m_autoLinkProximity = 20;
    GetAppOptions()->m_completeDelay = 350;
    const CInstRef left = Float(2, 10), dragged = Float(14, 10);
    struct Case {
        const char* name;
        bool enable, complete;
        bool linked;
    };
    const Case cases[] = {
        {"on", true, true, true},
        {"auto link off", false, true, false},
        {"auto complete off", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetAppOptions()->m_enableAutoLink = c.enable;
        GetAppOptions()->m_autoComplete = c.complete;
        M()->SetSelection({dragged});
        // Stands in for a real drag: with m_dragItems filled, the links are queued for the drop
        // instead of being recorded at once.
        m_wnd->m_dragItems = {dragged};
        m_wnd->ProposeLinks();
        // Only auto link decides whether proposals appear. With auto complete off they are still
        // there, but no timer starts, so nothing gets linked.
        EXPECT_EQ(m_wnd->m_proposedLinks.empty(), !c.enable);
        const auto ticks = RunLinkTimers();
        if (c.linked) {
            ASSERT_EQ(ticks.size(), 7u) << "the pause, five flashes, the commit";
            EXPECT_EQ(ticks[0], (std::pair<UINT_PTR, UINT>{1, 350}));
            EXPECT_EQ(ticks[1], (std::pair<UINT_PTR, UINT>{2, 100}));
            EXPECT_EQ(ticks.back(), (std::pair<UINT_PTR, UINT>{3, 50}));
        } else {
            EXPECT_TRUE(ticks.empty());
        }
        // The link already exists in the model here, while its action waits in m_pendingActions
        // until CommitSelectionMove records it.
        EXPECT_EQ(dragged.InputHasLinks(0), c.linked) << "made at once during the drag";
        EXPECT_EQ(m_wnd->m_pendingActions.size(), c.linked ? 1u : 0u);
        EXPECT_FALSE(m_wnd->CanUndo()) << "nothing recorded before the drop";
        // The drop: moved by one grid unit, then the link.
        M()->OffsetSelection(8, 0, false);
        m_wnd->CommitSelectionMove(8, 0);
        // The offset and the commit together move the component by one unit, from 14 to 15, not by
        // two.
        EXPECT_EQ(int(dragged.GetInst()->m_x), 15);
        EXPECT_EQ(dragged.InputHasLinks(0), c.linked);
        EXPECT_EQ(UndoAll(), c.linked ? 2 : 1) << "the move, then the links";
        EXPECT_FALSE(dragged.InputHasLinks(0));
        EXPECT_EQ(int(dragged.GetInst()->m_x), 14);
        // The row without auto complete leaves its proposals standing, so they and the drag items
        // are cleared before the next row.
        m_wnd->CancelLinkProposals();
        m_wnd->m_dragItems.clear();
    }
    (void)left;
}

TEST_F(EditCommandsTest, ADragEndingWhereItStartedRecordsNoMoveButItsLinks) {
    const CInstRef a = Float(2, 10), b = Float(14, 10);
    M()->SetSelection({b});
    // Fills in the accepted link by hand, output 1 of a to input 0 of b, so CommitLinks can run
    // without the proposal timers.
    m_wnd->m_acceptedLinks = {CLinkProposal(a, 1, b, 0)};
    m_wnd->CommitLinks();
    ASSERT_EQ(m_wnd->m_pendingActions.size(), 1u);
    // Unlike a toolbox drop, a drag of existing components by 0,0 has nothing of its own to
    // record. The queued link must still be recorded, which makes the one step counted below.
    m_wnd->CommitSelectionMove(0, 0);
    EXPECT_TRUE(b.InputHasLinks(0));
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_FALSE(b.InputHasLinks(0));
}

} // namespace
