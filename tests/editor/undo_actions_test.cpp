// Performing, undoing and redoing through the window: step grouping, replays on synchronised
// copies, read-only windows, the after-change calls over a whole step, and the layout and link
// actions' edge cases.
#include <set>

#include "editor/editor_fixture.h"
#include "editor/refs/ref_sets.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/link_actions.h"
#include "model/link.h"
#include "platform/base/archive.h"

namespace {

using namespace editortest;

// Writes down the after-change calls the window makes on it.
class CProbeAction : public ModifierAction {
public:
    // The second argument goes to the base class: true makes the action join the step before it.
    // The log is borrowed and must outlive every window call that reaches this action.
    CProbeAction(CSchematicModifier* m, bool continued, std::string name, std::vector<std::string>* log)
        : ModifierAction(m, continued), m_name(std::move(name)), m_log(log) {}
    void Do() override {}
    void Undo() override {}
    void ResendValues(bool done, bool redone, bool undone) override {
        m_log->push_back("resend " + m_name + Flags(done, redone, undone));
    }
    bool RelinkWireless(bool done, bool redone, bool undone) override {
        m_log->push_back("relink " + m_name + Flags(done, redone, undone));
        return false;
    }
    // The first flag set wins, in the order done, redone, undone. With none set the name is logged
    // without a suffix.
    static std::string Flags(bool d, bool r, bool u) {
        return d ? " done" : r ? " redone" : u ? " undone" : "";
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

// Fixture that records which link objects the undo actions delete. The hook is a global and its
// lambda captures nothing, so it reaches the running test's set through a static pointer that
// SetUp points at the member.
class UndoActionsTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        s_deleted = &m_deletedLinks;
        g_removedLinkDeleted = [](CLink* link) { s_deleted->insert(link); };
    }
    // The hook goes first, so links deleted while the base fixture is taken apart are not
    // recorded. The static pointer is left as it is, and clearing the hook is what keeps it from
    // being used after this test object is gone.
    void TearDown() override {
        g_removedLinkDeleted = nullptr;
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    CProbe* P(CInstCustom* module, int x, int y) { return AddProbe(module, kFloatPair, x, y); }
    int Links(CInstCustom* module) { return module->GetContents()->GetLinkCount(); }

    static std::set<CLink*>* s_deleted;
    // Plain addresses of links that may already be freed: compare them, do not dereference them.
    std::set<CLink*> m_deletedLinks;
};
std::set<CLink*>* UndoActionsTest::s_deleted = nullptr;

TEST_F(UndoActionsTest, LinkOrderChangeJoinsTheCreationStep) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 2, 12);
    CProbe* t = P(Root(), 20, 2);
    // Made directly on the component, not through the window, so it is no part of the undo
    // history.
    CLink* first = CInstRef(a).MakeLink(1, t, 0, true);
    // With the last argument false the start pin counts the inputs before the outputs, so pin 1 is
    // the output of a probe with one input.
    m_wnd->PerformAction(new ActCreateNewLink(M(), b, 1, t, 0, false, false));
    CLink* made = t->GetInput(0)->GetLink(1);
    // Moves the link at place 1 of input 0 to place 0. No flag here asks for joining, yet the
    // action becomes part of the creation's step.
    m_wnd->PerformAction(new ActMoveLinkPos(M(), t, 0, 1, 0));
    EXPECT_EQ(t->GetInput(0)->GetLink(0), made);

    m_wnd->Undo();
    ASSERT_EQ(t->GetInput(0)->GetLinkCount(), 1) << "one undo takes back both";
    EXPECT_EQ(t->GetInput(0)->GetLink(0), first);
    // Two actions were performed and one undo emptied the history, which shows that they were one
    // step.
    EXPECT_FALSE(m_wnd->CanUndo());
    m_wnd->Redo();
    ASSERT_EQ(t->GetInput(0)->GetLinkCount(), 2);
    EXPECT_EQ(t->GetInput(0)->GetLink(0), made) << "the same link object, reordered again";
}

TEST_F(UndoActionsTest, ReplaysRunInEveryCopyAndUndoTogether) {
    CInstCustom* src = AddModule(Root(), 2, 2);
    P(src, 2, 2);
    P(src, 20, 2);
    // Both probes are added before the copies are made, so each copy holds them at positions 0 and
    // 1 and a replay has a counterpart for either end of the link.
    const CInstRef copy1 = CInstRef(src).Duplicate();
    const CInstRef copy2 = CInstRef(src).Duplicate();
    // A copy nested inside a copy is found; one inside the source is not visited.
    CInstCustom* holder = AddModule(Root(), 40, 2);
    // The holder is given no sync id of its own, so this copy is found only if the search goes
    // down into modules outside the group.
    const CInstRef nested = CInstRef(src).DuplicateInto(holder);
    for (CInstRef m : {CInstRef(src), copy1, copy2, nested})
        m.SetSyncId(5);
    M()->ShowModule(src);
    ASSERT_EQ(M()->GetShownModuleRef(), CInstRef(src));

    CInst* a = src->GetContents()->GetInst(0);
    CInst* b = src->GetContents()->GetInst(1);
    m_wnd->PerformAction(new ActCreateNewLink(M(), a, 1, b, 0, false, false));
    for (CInstRef m : {CInstRef(src), copy1, copy2, nested})
        EXPECT_EQ(Links(m.GetModule()), 1);
    // One action for the shown module and one replay for each of the three other modules. They are
    // separate entries on the stack, but a single undo takes back all four.
    EXPECT_EQ(m_wnd->m_undoStack.GetUndoList().size(), 4u);

    m_wnd->Undo();
    for (CInstRef m : {CInstRef(src), copy1, copy2, nested})
        EXPECT_EQ(Links(m.GetModule()), 0);
    EXPECT_FALSE(m_wnd->CanUndo());
    m_wnd->Redo();
    for (CInstRef m : {CInstRef(src), copy1, copy2, nested})
        EXPECT_EQ(Links(m.GetModule()), 1);
}

TEST_F(UndoActionsTest, ReadOnlyWindowRecordsNothing) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    m_wnd->m_bReadOnly = 1;
    std::vector<int> notes;
    m_wnd->m_ownerNotify = [&](int code) { notes.push_back(code); };
    m_wnd->PerformAction(new ActCreateNewLink(M(), a, 1, b, 0, false, false));
    EXPECT_EQ(Links(Root()), 0);
    EXPECT_FALSE(m_wnd->CanUndo());
    EXPECT_TRUE(notes.empty());
    m_wnd->m_bReadOnly = 0;
    m_wnd->PerformAction(new ActCreateNewLink(M(), a, 1, b, 0, false, false));
    // The writable window sends exactly these two codes for one action. The refused attempt used
    // the same callback and added nothing to the list.
    EXPECT_EQ(notes, (std::vector<int>{0, 1}));
    EXPECT_TRUE(M()->m_bModified);
}

// The undo stack's modified state goes on to the engine, which tells its document.
TEST_F(UndoActionsTest, TheModifiedStateReachesTheEngineAndItsDocument) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    std::vector<bool> told;
    m_synth->m_onModified = [&](bool modified) { told.push_back(modified); };
    m_wnd->PerformAction(new ActCreateNewLink(M(), a, 1, b, 0, false, false));
    EXPECT_EQ(m_synth->m_bModified, 1);
    m_wnd->Undo();
    EXPECT_EQ(m_synth->m_bModified, 0) << "back at the loaded state";
    m_wnd->Redo();
    // One call for each change of state: performed, undone back to the loaded state, redone.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
    // The callback refers to the local vector, while the engine belongs to the fixture and lives
    // on after this function returns.
    m_synth->m_onModified = nullptr;
}

TEST_F(UndoActionsTest, UndoRunsTheAfterChangeCallsOverTheWholeStep) {
    std::vector<std::string> log;
    m_wnd->PerformAction(new CProbeAction(M(), false, "a", &log));
    // Continued, so it shares a step with the first action and one undo covers both.
    m_wnd->PerformAction(new CProbeAction(M(), true, "b", &log));
    // Drops the calls made while performing, so that only those of the undo are compared.
    log.clear();
    m_wnd->Undo();
    // Every relink comes before the first resend. After one leading relink of a, both passes run
    // in the same order: a then b on undo, b then a on redo.
    EXPECT_EQ(log, (std::vector<std::string>{"relink a undone", "relink a undone", "relink b undone",
                                             "resend a undone", "resend b undone"}));
    log.clear();
    m_wnd->Redo();
    EXPECT_EQ(log, (std::vector<std::string>{"relink a redone", "relink b redone", "relink a redone",
                                             "resend b redone", "resend a redone"}));
}

TEST_F(UndoActionsTest, MovesTruncateClampAndUndoExactlyAfterAZoomChange) {
    const float z = 8;
    CProbe* a = P(Root(), 10, 10);
    CProbe* b = P(Root(), 30, 10);
    CLinkRef ab(CInstRef(a).MakeLink(1, b, 0, true));
    // Points are given in pixels together with the zoom: (160, 320) at zoom 8 is kept as (20, 40)
    // units, which is what reading at zoom 1 returns.
    ab.SetBendPoints({gfx::PointF(20 * z, 40 * z)}, z);
    M()->SetZoom(z);

    // The offset is cut toward zero to whole units, -1.5 to -1 and 2.7 to 2, and the part really
    // applied is returned. The probe goes from (10, 10) to (9, 12).
    EXPECT_EQ(M()->OffsetInstances({a}, -1.5f * z, 2.7f * z).x, -1);
    EXPECT_EQ(a->m_x, 9);
    EXPECT_EQ(a->m_y, 12);
    EXPECT_EQ(ab.GetBendPoints(1)[0], gfx::PointF(20, 40)) << "b stays: the link keeps its points";
    M()->OffsetInstances({a}, 0.5f * z, 0.9f * z);
    EXPECT_EQ(a->m_x, 9) << "less than a unit";
    EXPECT_FLOAT_EQ(M()->m_nextInsert[1], 12.0f);

    // With both ends selected, the link's bend points move along and count in the clamping.
    M()->m_selection = {a, b};
    // The set moves as one, so its outermost member limits everybody. Leftwards, a at 9 allows -9
    // of the -100 asked for, which puts b at 21. Downwards, the bend point at 40 allows 215 of the
    // 300, up to 255.
    auto* move = new ActOffsetSelected(M(), -100 * z, 300 * z);
    m_wnd->PerformAction(move);
    EXPECT_EQ(a->m_x, 0) << "clamped at the left edge, not wrapped";
    EXPECT_EQ(b->m_x, 21);
    EXPECT_EQ(ab.GetBendPoints(1)[0].Y, 255.0f) << "the bend point is the lowest of the set";
    // Undo must restore units, not convert the pixel offset again: -800 pixels was -100 units at
    // zoom 8 but would be about -33 at zoom 24. Nor can it subtract the offset asked for, since
    // only -9 was applied.
    M()->SetZoom(24);
    m_wnd->Undo();
    EXPECT_EQ(a->m_x, 9);
    EXPECT_EQ(a->m_y, 12);
    EXPECT_EQ(b->m_x, 30);
    EXPECT_EQ(ab.GetBendPoints(1)[0], gfx::PointF(20, 40));
}

// Serialises the module into memory, so two states can be compared byte by byte. The archive is
// closed before the data is read, so nothing it still holds back is missing.
std::vector<BYTE> SavedBytes(CInstCustom* module) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    module->Save(ar);
    ar.Close();
    return file.Data();
}

// A far move clamps a component into the corner that hides the module's inside. The paints that
// follow show nothing of it but lock nothing: the move's undo gives back the saved bytes, and the
// module is saved as a plain module throughout.
TEST_F(UndoActionsTest, AMoveIntoTheHidingCornerLocksNothingOnPaint) {
    const float z = 8;
    CProbe* a = P(Root(), 10, 10);
    M()->SetZoom(z);
    // Painting once before the first record puts whatever a first paint settles into the baseline.
    m_wnd->RedrawNow();
    const std::vector<BYTE> before = SavedBytes(Root());

    M()->m_selection = {a};
    m_wnd->PerformAction(new ActOffsetSelected(M(), 2000 * z, 2000 * z));
    ASSERT_EQ(a->m_x, 255);
    ASSERT_EQ(a->m_y, 255);
    // Taken after the move but before the repaint, so a difference found below can come only from
    // the paint.
    const std::vector<BYTE> moved = SavedBytes(Root());
    m_wnd->RedrawNow();
    // The module counts as protected while the component sits in the corner, yet its own type
    // stays plain. Undoing the move is enough to end the protection.
    EXPECT_TRUE(CInstRef(Root()).IsProtected());
    EXPECT_FALSE(Root()->IsType543());
    EXPECT_EQ(SavedBytes(Root()), moved) << "the paint changed saved data";

    m_wnd->Undo();
    m_wnd->RedrawNow();
    EXPECT_EQ(a->m_x, 10);
    EXPECT_FALSE(CInstRef(Root()).IsProtected());
    EXPECT_EQ(SavedBytes(Root()), before);
    m_wnd->Redo();
    m_wnd->RedrawNow();
    EXPECT_EQ(SavedBytes(Root()), moved);
}

// A resizable component that keeps the sizes it was given.
class CSizeProbe : public CProbe {
public:
    using CProbe::CProbe;
    bool IsResizable() override { return true; }
    // Only writes the call down, so the list shows each size the actions ask for, in order, undo
    // and redo included.
    void SetSize(float w, float h) override { m_sizes.emplace_back(w, h); }
    std::vector<std::pair<float, float>> m_sizes;
};

TEST_F(UndoActionsTest, ResizeNeverBelowTwo) {
    auto* c = new CSizeProbe(m_synth.get(), Root(), Symbols()[kFloatPair], 10, 10);
    Root()->GetContents()->AddInst(c);
    M()->m_selection = {c};
    // The old width and height come first, then the new ones.
    auto* shrink = new ActResizeSelected(M(), 6, 3, 1, 5);
    m_wnd->PerformAction(shrink);
    EXPECT_EQ(shrink->m_newWidth, 1) << "stored as given";
    m_wnd->PerformAction(new ActResizeSelected(M(), 1, 5, 7, 0));
    m_wnd->Undo();
    m_wnd->Undo();
    m_wnd->Redo();
    using S = std::pair<float, float>;
    // In order: 1x5 raised to 2x5, 7x0 raised to 7x2, the second undo's 1x5 raised again to 2x5,
    // the first action's old 6x3, and its redo. The minimum is thus applied whenever a size is
    // set, also on undo.
    EXPECT_EQ(c->m_sizes, (std::vector<S>{{2, 5}, {7, 2}, {2, 5}, {6, 3}, {2, 5}}));

    c->m_sizes.clear();
    M()->SetZoom(8);
    M()->ResizeFirstSelected(-100 * 8, 0);
    // -800 pixels at zoom 8 is -100 units, so the width stops at 2. The unchanged height is 4, not
    // the 5 of the last recorded call.
    EXPECT_EQ(c->m_sizes, (std::vector<S>{{2, 4}}));
}

TEST_F(UndoActionsTest, RemovedLinksDieWithTheirActionOnlyWhileOut) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    CProbe* c = P(Root(), 40, 2);
    // Made, undone, superseded: the link dies with the undone creation.
    m_wnd->PerformAction(new ActCreateNewLink(M(), a, 1, b, 0, false, false));
    CLink* made = b->GetInput(0)->GetLink(0);
    m_wnd->Undo();
    EXPECT_TRUE(m_deletedLinks.empty());
    // This input has no link to delete. The action is performed only because a new one discards
    // the undone creation, and the link held by it.
    m_wnd->PerformAction(new ActDeleteTopLink(M(), c, 0));
    EXPECT_EQ(m_deletedLinks, std::set<CLink*>{made});
    m_deletedLinks.clear(); // a new link may take the freed address

    // Deleted and not undone: dies when the stack drops the action.
    CLink* kept = CInstRef(a).MakeLink(1, c, 0, true);
    m_wnd->PerformAction(new ActDeleteLink(M(), a, 1, c, 0));
    // The first probe has no links left by now. This shows that a further action leaves the
    // earlier deletion, and the link it holds, alone.
    m_wnd->PerformAction(new ActRemoveLinks(M(), {a}));
    EXPECT_EQ(m_deletedLinks.count(kept), 0u);
    m_wnd->m_undoStack.Clear();
    EXPECT_EQ(m_deletedLinks.count(kept), 1u);
}

TEST_F(UndoActionsTest, DeleteTopLinkWithNothingToRemoveDoesNothing) {
    CProbe* a = P(Root(), 2, 2);
    // Used directly and not handed to the window, so every call the window would make can be tried
    // on an action that found no link.
    ActDeleteTopLink action(M(), a, 0);
    action.Do();
    EXPECT_EQ(action.m_removedLink, nullptr);
    EXPECT_FALSE(action.RelinkWireless(true, false, false));
    action.ResendValues(true, false, false);
    action.Undo();
}

TEST_F(UndoActionsTest, RemoveLinksOfThreeAndAllBendPointsComeBack) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    CProbe* c = P(Root(), 40, 2);
    CProbe* d = P(Root(), 60, 2);
    CInstRef(a).MakeLink(1, b, 0, true);
    CInstRef(b).MakeLink(1, c, 0, true);
    CLinkRef cd(CInstRef(c).MakeLink(1, d, 0, true));
    CInstRef(a).MakeLink(1, d, 0, true);
    std::vector<CLink*> before;
    for (int i = 0; i < Links(Root()); ++i)
        before.push_back(Root()->GetContents()->GetLink(i));

    // The fourth probe is not in the set, but its links start at probes that are. The links a to b
    // and b to c have both ends in the set and must still be taken out only once.
    m_wnd->PerformAction(new ActRemoveLinks(M(), {a, b, c}));
    EXPECT_EQ(Links(Root()), 0);
    m_wnd->Undo();
    std::vector<CLink*> after;
    for (int i = 0; i < Links(Root()); ++i)
        after.push_back(Root()->GetContents()->GetLink(i));
    // Compares pointers, so undo must put back the same objects in the same order, not equal
    // copies. The reference to the link from c to d is used again below for that reason.
    EXPECT_EQ(after, before) << "every link back, in its former place";

    const float z = 8;
    M()->SetZoom(z);
    cd.SetBendPoints({gfx::PointF(50 * z, 9 * z), gfx::PointF(55 * z, 3 * z)}, z);
    const std::vector<gfx::PointF> points = cd.GetBendPoints(z);
    // The former points come first, then the new ones. An empty new list takes the bends away.
    m_wnd->PerformAction(new ActChangeLinkPoints(M(), cd, points, {}));
    EXPECT_FALSE(cd.HasBendPoints());
    m_wnd->Undo();
    EXPECT_EQ(cd.GetBendPoints(z), points);
}

} // namespace

namespace {

// Writes down what the window hands to its journal.
class CJournalProbe : public CActionJournal {
public:
    void RecordAction(ModifierAction*) override { m_log.push_back("action"); }
    void RecordUndo() override { m_log.push_back("undo"); }
    void RecordRedo() override { m_log.push_back("redo"); }
    std::vector<std::string> m_log;
};

TEST_F(UndoActionsTest, JournalSeesActionsBeforeTheReadOnlyTest) {
    CJournalProbe journal;
    m_wnd->m_pJournal = &journal;
    CProbe* a = P(Root(), 2, 2);
    m_wnd->PerformAction(new ActDeleteTopLink(M(), a, 0));
    m_wnd->Undo();
    m_wnd->Redo();
    m_wnd->m_bReadOnly = 1;
    m_wnd->PerformAction(new ActDeleteTopLink(M(), a, 0));
    m_wnd->Undo();
    m_wnd->PerformAction(nullptr);
    // The journal is a local object, so the window must let go of it before the test returns.
    m_wnd->m_pJournal = nullptr;
    // The second "action" is the one tried on the read-only window: it is journalled although
    // refused. The undo tried there and the null action leave no entry.
    EXPECT_EQ(journal.m_log, (std::vector<std::string>{"action", "undo", "redo", "action"}));
}

} // namespace

namespace {

TEST_F(UndoActionsTest, DuplicateSelectionSelectsOffsetCopies) {
    const float z = 8;
    M()->SetZoom(z);
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    M()->m_selection = {a, b};
    // The offset is in pixels: 24 and 8 at zoom 8 are 3 and 1 units, so the copies land at x 5 and
    // 23. The new selection keeps the order of the old one.
    M()->DuplicateSelection(int(3 * z), int(1 * z));
    ASSERT_EQ(M()->GetSelection().size(), 2u);
    EXPECT_EQ(Root()->GetInstCount(), 4);
    EXPECT_EQ(a->m_x, 2) << "the originals stay";
    const CInst* copyA = M()->GetSelection()[0].GetInst();
    EXPECT_NE(copyA, a);
    EXPECT_EQ(copyA->m_x, 5);
    EXPECT_EQ(copyA->m_y, 3);
    EXPECT_EQ(M()->GetSelection()[1].GetInst()->m_x, 23);
}

TEST_F(UndoActionsTest, MovingAModuleInputAboveAnotherReordersTheInputs) {
    CInstCustom* m = AddModule(Root(), 30, 30);
    CInst* upper = Add(m, 2, 2, 2);
    CInst* lower = Add(m, 2, 2, 10);
    m->ArrangeConnectors();
    ASSERT_EQ(static_cast<CInst*>(m->GetModuleInput(0)), upper);
    M()->ShowModule(m);
    // This variant takes whole units, not pixels. The lower input goes from y 10 to 1, above the
    // other at 2, and the move itself must renumber the inputs, as nothing here arranges them
    // again.
    M()->OffsetInstancesBy({lower}, 0, -9);
    EXPECT_EQ(static_cast<CInst*>(m->GetModuleInput(0)), lower);
}

} // namespace
