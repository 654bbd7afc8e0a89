// Creating, placing, removing and grouping components through the editing model and the
// structure actions; copy and paste with sync sets; who owns components taken out.
#include <set>

#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "editor/model/toolbox_item.h"
#include "editor/refs/ref_sets.h"
#include "editor/undo/structure_actions.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/module_resource.h"
#include "model/symbol.h"
#include <filesystem>

#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace {

using namespace editortest;

// A probe that knows which of its kind are alive.
class CTracked : public CProbe {
public:
    // Every construction registers the object and every destruction removes it, so Live holds just
    // the probes that exist at the moment, whether they sit in a module, on the clipboard or in an
    // action.
    CTracked(CSynth* s, CInstCustom* p, CSymbol* sym, BYTE x, BYTE y) : CProbe(s, p, sym, x, y) {
        Live().insert(this);
    }
    ~CTracked() override { Live().erase(this); }
    // Holds addresses only. A test can therefore ask whether a component is alive by its pointer
    // without reading memory that may have been freed.
    static std::set<CInst*>& Live() {
        static std::set<CInst*> live;
        return live;
    }
};

constexpr int kTrackedId = 301; // the fixture's Float pair

// Makes the components of the tracked type that the program creates itself, such as copies,
// countable too, not just those a test adds by hand. Other types, and the tracked one while it has
// no symbol, go to the fixture's usual factory.
CInst* TrackingFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y) {
    if (typeId == kTrackedId && Symbols().count(typeId))
        return new CTracked(synth, parent, Symbols()[typeId], x, y);
    return moduletest::TestFactory(target, synth, parent, typeId, x, y);
}

// Searches downward from module and only compares c as an address, never reading through it. That
// lets the tests pass a component that may already be deleted; a walk up from c through its
// parents could not be used for that.
bool InTree(CInstCustom* module, CInst* c) {
    for (int i = 0; i < module->GetInstCount(); ++i) {
        CInst* k = module->GetContents()->GetInst(i);
        if (k == c || (k->IsModule() && InTree(static_cast<CInstCustom*>(k), c)))
            return true;
    }
    return false;
}

// Gives each test a window whose components are made by TrackingFactory, and takes it down in an
// order that lets clipboard and undo lists release their components first.
class StructureEditTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        // The previous factory is kept so that TearDown can put it back; otherwise later tests of
        // other fixtures in the same process would get tracked components as well.
        m_previous = CInstCustom::SetInstanceFactory(&TrackingFactory);
        for (int t : {6, 9, 160, 170, 187, 453})
            MakeSymbol(t, -1, -1);
    }
    void TearDown() override {
        // The clipboard and the undo lists can own components outside the schematic. Both are
        // emptied before the base class takes down the window and the symbols that those
        // components use.
        CEditorClipboard::DestroyClipboard();
        m_wnd->ResetState();
        CInstCustom::SetInstanceFactory(m_previous);
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    CTracked* T(CInstCustom* module, int x, int y) { return Add<CTracked>(module, kTrackedId, x, y); }
    CInstRef At(CInstCustom* module, int i) { return CInstRef(module->GetContents()->GetInst(i)); }

    CInstCustom::InstanceFactory m_previous = nullptr;
};

// ==== Placement rules ===========================================================================

TEST_F(StructureEditTest, CanPlaceTypeRules) {
    CInstCustom* inner = AddModule(Root(), 30, 2);
    CInstCustom* holder = AddModule(Root(), 30, 20);
    Add(holder, 170, 2, 2);
    CInstCustom* nested = AddModule(Root(), 30, 40);
    Add(AddModule(nested, 2, 2), 453, 2, 2);
    // A single component is used to fill each of the engine slots below, since the rules only need
    // to find a slot taken.
    CInst* registered = Add(Root(), 9, 2, 2);
    enum Setup { kNone, kAsioOut, kMidiIn, kViewChildren };
    struct Case {
        const char* what;
        short type;
        CInstCustom* shown;
        Setup setup;
        int expected;
    };
    // The expected values mean: -1, no rule limits this type; 0, it cannot be placed here; 1, a
    // limited type still has room. IsItemPlaceable, checked at the end, accepts -1 and refuses 0.
    const Case cases[] = {
        {"module input in the root", 138, Root(), kNone, 0},
        {"module input inside a module", 138, inner, kNone, -1},
        {"module wireless out in the root", 419, Root(), kNone, 0},
        {"first ASIO Out", 160, Root(), kNone, 1},
        {"second ASIO Out", 160, Root(), kAsioOut, 0},
        {"LeftOut while one is registered", 9, inner, kNone, 0},
        {"XMIDI In without MIDI inputs", 6, Root(), kNone, 1},
        {"XMIDI In with one", 6, Root(), kMidiIn, 0},
        {"Help in the root", 170, Root(), kNone, 0},
        {"Help in an empty module", 170, inner, kNone, 1},
        {"second Help in a module", 170, holder, kNone, 0},
        {"Delay Compensation found in a sub-module", 453, nested, kNone, 0},
        {"Delay Compensation in an empty module", 453, inner, kNone, 1},
        {"ToChild view with its slot taken", 187, inner, kViewChildren, 0},
        {"ToChild view with a free slot", 187, inner, kNone, 1},
        {"a plain component", kTrackedId, Root(), kNone, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M()->ShowModule(c.shown);
        // Set for every row, not just the one about it, so the other rows also show that their
        // answer does not depend on this slot.
        m_synth->m_pLeftOut = registered;
        if (c.setup == kAsioOut)
            m_synth->m_pAsioOut = registered;
        // The component is not of this class, so the pointer serves only as a value that is not
        // null. A rule that began to read through it would break this test. The same goes for the
        // view slot below.
        if (c.setup == kMidiIn)
            m_synth->m_pKeyboardMidiIn = reinterpret_cast<CInstXMidiIn*>(registered);
        if (c.setup == kViewChildren)
            inner->m_pViewChildren = reinterpret_cast<CInstViewChildren*>(registered);
        EXPECT_EQ(M()->CanPlaceType(c.type), c.expected);
        // Each row starts with empty slots again, and none of the wrongly typed pointers is left
        // for the teardown to find.
        m_synth->m_pAsioOut = nullptr;
        m_synth->m_pKeyboardMidiIn = nullptr;
        m_synth->m_pLeftOut = nullptr;
        inner->m_pViewChildren = nullptr;
    }
    M()->ShowModule(Root());
    EXPECT_EQ(M()->CanPlaceItem(CToolboxItem()), -1) << "an empty item has type -1: no rule";
    EXPECT_TRUE(M()->IsItemPlaceable(CToolboxItem(Symbols()[kTrackedId])));
    EXPECT_FALSE(M()->IsItemPlaceable(CToolboxItem(Symbols()[138])));
}

// The rule works in two steps, and their order matters. A place left or right of the view goes
// back to x 6 and 10 units lower; only then is the height checked. From 45,28 the first step gives
// 6,38, which is below the 30 visible units, so the second gives 6,6. A place that is only too
// low, such as 6,35, needs the second step alone.
TEST_F(StructureEditTest, AddAtNextPlaceWrapsInsideTheView) {
    // The window shows 320 x 240 client pixels at zoom 8 from the origin: 40 x 30 grid units.
    struct Case {
        float nextX, nextY;
        int gridX, gridY;
    };
    const Case cases[] = {
        {6, 6, 6, 6},    // inside: there
        {45, 6, 6, 16},  // right of the view: back to the left edge, 10 lower
        {45, 28, 6, 6},  // and then below it: to the top
        {-3, 12, 6, 22}, // left of the view
        {6, 35, 6, 6},   // below only
    };
    const CToolboxItem item(Symbols()[kTrackedId]);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nextX) + "," + std::to_string(c.nextY));
        // Each insertion moves the next place on, so every row has to set both coordinates afresh.
        M()->m_nextInsert[0] = c.nextX;
        M()->m_nextInsert[1] = c.nextY;
        const CInstRef made = M()->AddAtNextPlace(item, RECT{0, 0, 320, 240});
        ASSERT_TRUE(made.IsValid());
        EXPECT_EQ(made.GetInst()->m_x, c.gridX);
        EXPECT_EQ(made.GetInst()->m_y, c.gridY);
        int x, y, w, h;
        made.GetGridRect(x, y, w, h);
        EXPECT_FLOAT_EQ(M()->m_nextInsert[0], float(c.gridX + 4 + w)) << "4 units right of the new component";
        EXPECT_FLOAT_EQ(M()->m_nextInsert[1], float(c.gridY));
    }
}

TEST_F(StructureEditTest, ReadOnlyWindowCreatesNothingAndAnUnperformedDropLeavesNoComponent) {
    m_wnd->m_bReadOnly = 1;
    EXPECT_FALSE(M()->CreateInstanceInShownModule(16, 16, CToolboxItem(Symbols()[kTrackedId])).IsValid());
    EXPECT_EQ(Root()->GetInstCount(), 0);

    // Created while the window could still edit, then refused.
    m_wnd->m_bReadOnly = 0;
    const CInstRef made = M()->CreateInstanceInShownModule(16, 16, CToolboxItem(Symbols()[kTrackedId]));
    ASSERT_TRUE(made.IsValid());
    m_wnd->m_bReadOnly = 1;
    // The window takes the action over even when it refuses to perform it. Deleting the action
    // must then also remove the component, which had been placed in the root when it was created.
    m_wnd->PerformAction(new ActDropItems(M(), 0, 0, {made}));
    EXPECT_EQ(Root()->GetInstCount(), 0) << "the deleted component left its module first";
    EXPECT_EQ(CTracked::Live().count(made.GetInst()), 0u);
    m_wnd->m_bReadOnly = 0;
}

// ==== Grouping ==================================================================================

TEST_F(StructureEditTest, MakeModuleBuildsBoundaryConnectorsInOrderAndUndoKeepsObjects) {
    // The links run from outside to a, from a to b, and from b to both x1 and x2. Pin 0 of a probe
    // is its input and pin 1 its output. Grouping a and b therefore cuts one link coming in and
    // two going out.
    CTracked* outside = T(Root(), 2, 10);
    CTracked* a = T(Root(), 14, 10);
    CTracked* b = T(Root(), 26, 10);
    CTracked* x1 = T(Root(), 40, 4);
    CTracked* x2 = T(Root(), 40, 16);
    CInstRef(outside).MakeLink(1, a, 0, true);
    CInstRef(a).MakeLink(1, b, 0, true);
    CInstRef(b).MakeLink(1, x1, 0, true);
    CInstRef(b).MakeLink(1, x2, 0, true);
    M()->m_selection = {a, b};
    m_wnd->PerformAction(new ActmakeModule(M()));

    // Five components, less the two grouped, plus the new module.
    ASSERT_EQ(Root()->GetInstCount(), 4) << "a and b replaced by the module";
    CInstCustom* made = nullptr;
    for (int i = 0; i < Root()->GetInstCount(); ++i)
        if (At(Root(), i).IsModule())
            made = At(Root(), i).GetModule();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetInputCount(), 1);
    // Both outgoing links start at the same pin of b, yet the module gets two outputs: one for
    // each link that crosses the border, not one for each source pin.
    ASSERT_EQ(made->GetOutputCount(), 2);
    // Inside: two copies, one module input, two module outputs stacked 4 units apart from y 4.
    std::vector<CInst*> ins, outs, copies;
    for (int i = 0; i < made->GetInstCount(); ++i) {
        CInst* c = made->GetContents()->GetInst(i);
        const short t = CInstRef(c).GetTypeId();
        (t == 138 ? ins : t == 139 ? outs : copies).push_back(c);
    }
    ASSERT_EQ(ins.size(), 1u);
    ASSERT_EQ(outs.size(), 2u);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(ins[0]->m_y, 4);
    EXPECT_EQ(outs[0]->m_y, 4);
    EXPECT_EQ(outs[1]->m_y, 8);
    EXPECT_EQ(outs[0]->m_x, outs[1]->m_x);
    EXPECT_LT(ins[0]->m_x, copies[0]->m_x);
    EXPECT_GT(outs[0]->m_x, copies[1]->m_x);
    // Outer links: outside -> input 0; output 0 -> x1, output 1 -> x2.
    EXPECT_EQ(CInstRef(made).FindInputLinkIndex(0, outside, 1), 0);
    // The pins of a module count its inputs first. With one input at pin 0, the two outputs are
    // pins 1 and 2.
    EXPECT_NE(CInstRef(x1).FindInputLinkFrom(0, made, 1), nullptr);
    EXPECT_NE(CInstRef(x2).FindInputLinkFrom(0, made, 2), nullptr);
    // Inner links: input component -> copy of a -> copy of b -> both outputs.
    EXPECT_NE(CInstRef(copies[0]).FindInputLinkFrom(0, ins[0], 0), nullptr);
    // The link between a and b lies wholly inside the group, so it is rebuilt between the copies
    // and needs no connector.
    EXPECT_NE(CInstRef(copies[1]).FindInputLinkFrom(0, copies[0], 1), nullptr);
    EXPECT_NE(CInstRef(outs[0]).FindInputLinkFrom(0, copies[1], 1), nullptr);
    EXPECT_NE(CInstRef(outs[1]).FindInputLinkFrom(0, copies[1], 1), nullptr);

    // Undo must bring back the very objects a and b, not new copies, because the checks compare
    // addresses. The links cut by the grouping have to return with them.
    m_wnd->Undo();
    EXPECT_TRUE(InTree(Root(), a));
    EXPECT_TRUE(InTree(Root(), b));
    EXPECT_FALSE(InTree(Root(), made));
    EXPECT_NE(CInstRef(a).FindInputLinkFrom(0, outside, 1), nullptr);
    EXPECT_NE(CInstRef(x2).FindInputLinkFrom(0, b, 1), nullptr);
    m_wnd->Redo();
    EXPECT_TRUE(InTree(Root(), made)) << "the same module object comes back";
    EXPECT_FALSE(InTree(Root(), a));
}

// ==== Who owns what is taken out ================================================================

TEST_F(StructureEditTest, ActionsOwnTheComponentsThatAreOutOfTheSchematic) {
    // Each row performs one edit, then undoes and redoes it the given number of times. That
    // decides whether the components out of the schematic belong to an action that can be undone
    // or to one that can be redone, and both must free them in the end.
    enum Kind { kDelete, kPaste, kGroup, kDrop };
    struct Case {
        const char* what;
        Kind kind;
        int undos, redos;
    };
    const Case cases[] = {
        {"delete, new edit", kDelete, 0, 0},     {"delete, undo, new edit", kDelete, 1, 0},
        {"delete, undo, redo", kDelete, 1, 1},   {"paste, new edit", kPaste, 0, 0},
        {"paste, undo, new edit", kPaste, 1, 0}, {"paste, undo, redo", kPaste, 1, 1},
        {"group, new edit", kGroup, 0, 0},       {"group, undo, new edit", kGroup, 1, 0},
        {"group, undo, redo", kGroup, 1, 1},     {"drop, undo, new edit", kDrop, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The actions of the previous row go first, while the components they may refer to still
        // exist; only then is the root emptied.
        m_wnd->ResetState();
        while (Root()->GetInstCount() > 0)
            At(Root(), 0).DeleteFromParent();
        CTracked* p = T(Root(), 2, 2);
        CTracked* q = T(Root(), 14, 2);
        CInstRef(p).MakeLink(1, q, 0, true);
        M()->m_selection = {p, q};
        switch (c.kind) {
        case kDelete:
            m_wnd->PerformAction(new ActDeleteSelected(M()));
            break;
        case kPaste:
            // The clipboard now holds tracked copies of its own, besides those the paste puts in
            // the root. They are released before the count is taken.
            M()->Copy(false);
            m_wnd->PerformAction(new ActPaste(M(), Root(), 0, false, 0, 0));
            break;
        case kGroup:
            m_wnd->PerformAction(new ActmakeModule(M()));
            break;
        case kDrop: {
            const CInstRef d =
                M()->CreateInstanceInShownModule(200, 100, CToolboxItem(Symbols()[kTrackedId]));
            m_wnd->PerformAction(new ActDropItems(M(), 8, 8, {d}));
            break;
        }
        }
        for (int i = 0; i < c.undos; ++i)
            m_wnd->Undo();
        for (int i = 0; i < c.redos; ++i)
            m_wnd->Redo();
        // A new edit drops what could be redone; clearing the lists drops the rest.
        M()->m_selection = {};
        // With an empty selection there is nothing to delete, so the schematic keeps the state
        // reached by the undos and redos above.
        m_wnd->PerformAction(new ActDeleteSelected(M()));
        // Copies on the clipboard are alive but not in the schematic, and would fail the check
        // below.
        CEditorClipboard::DestroyClipboard();
        // A copy of the set taken before the lists are cleared, so it still has the addresses of
        // components that the next line may free.
        const std::set<CInst*> before = CTracked::Live();
        m_wnd->ResetState();
        // Every tracked component still alive is in the schematic, and every one in the
        // schematic is alive: nothing leaked, nothing freed twice or under the schematic.
        for (CInst* live : CTracked::Live())
            EXPECT_TRUE(InTree(Root(), live));
        // Counts how many of the earlier components are still in the schematic; the number must
        // equal those alive. After a delete that was not undone, p and q are freed with the action
        // and both numbers are 0. After a paste that stays, p, q and their two copies give 4 and
        // 4.
        int inTree = 0;
        for (CInst* c2 : before)
            inTree += InTree(Root(), c2) ? 1 : 0;
        EXPECT_EQ(size_t(inTree), CTracked::Live().size());
        const bool original = InTree(Root(), p);
        // Paste and drop never take p out. Delete and group do, so p is there at the end only if
        // the edit was last undone: one undo and no redo keeps it, one undo and one redo does not.
        const bool expectOriginal = c.kind == kPaste || c.kind == kDrop || c.undos > c.redos;
        EXPECT_EQ(original, expectOriginal);
    }
}

// ==== Copy and paste ============================================================================

TEST_F(StructureEditTest, RepeatedPastesMoveOneGridUnitFurtherEach) {
    CTracked* p = T(Root(), 10, 10);
    M()->m_selection = {p};
    M()->Copy(false);
    // The offset follows from the count passed in, not from how many pastes really took place: the
    // list jumps from 2 to 5, and the last copy lands at 10 + 5 + 1 = 16. Count 0 already moves by
    // one unit, so a copy never covers its source.
    for (int count : {0, 1, 2, 5}) {
        SCOPED_TRACE(count);
        const std::vector<CInstRef> pasted = M()->Paste(Root(), count, false, nullptr);
        ASSERT_EQ(pasted.size(), 1u);
        EXPECT_EQ(pasted[0].GetInst()->m_x, 10 + count + 1);
        EXPECT_EQ(pasted[0].GetInst()->m_y, 10 + count + 1);
    }
    CEditorClipboard::GetClipboard()->Clear();
    EXPECT_TRUE(M()->Paste(Root(), 0, false, nullptr).empty()) << "an empty clipboard pastes nothing";
}

TEST_F(StructureEditTest, PasteKeepsOrDropsSyncSetsAndWarnsOncePerPaste) {
    CInstCustom* m = AddModule(Root(), 2, 2);
    T(m, 2, 2);
    CInstCustom* other = AddModule(Root(), 2, 20);
    M()->m_selection = {m};
    M()->Copy(false);
    // Read after the copy, because it is the copying that gives the module its number.
    const WORD id = CInstRef(m).GetSyncId();
    ASSERT_NE(id, 0) << "copying gives the module a set";
    // Goes straight to the clipboard, without the modifier, so that only the handling of sets is
    // under test. The clipboard keeps its content, which lets the same copy be pasted again and
    // again.
    auto pasteOne = [&](CInstRef target, bool keep) {
        std::vector<CInstRef> out;
        CEditorClipboard::GetClipboard()->Paste(out, target, keep);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? CInstRef() : out[0];
    };
    {
        // Each block has its own recorder, so the counts start from zero and a warning is charged
        // to the paste that raised it.
        CScopedMessageRecorder rec;
        EXPECT_EQ(pasteOne(other, true).GetSyncId(), id) << "a synchronised copy";
        EXPECT_EQ(pasteOne(other, false).GetSyncId(), 0) << "an independent copy";
        EXPECT_EQ(CInstRef(m).GetSyncId(), id);
        EXPECT_EQ(rec.Count(), 0);
    }
    {
        CScopedMessageRecorder rec;
        // Keeping sync here would make m contain a member of its own set, and so itself without
        // end. The copy is still pasted, but with number 0 and one warning.
        EXPECT_EQ(pasteOne(m, true).GetSyncId(), 0) << "a copy of itself inside itself";
        ASSERT_EQ(rec.Count(), 1);
        EXPECT_TRUE(rec.Texts()[0].Find("never ending self reference") >= 0);
        // The icon values of message boxes share bits, so a test for any common bit would also
        // accept an error icon. Comparing all bits of the warning icon rules that out.
        EXPECT_EQ(rec.Entries()[0].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
    }
    {
        // A set that got no number (the engine ran out) is pasted unsynchronised.
        CScopedMessageRecorder rec;
        // Removing the number from the clipboard's copy brings about the same state without
        // creating 65535 sets.
        CEditorClipboard::GetClipboard()->m_items[0].ClearSyncId();
        EXPECT_EQ(pasteOne(other, true).GetSyncId(), 0);
        ASSERT_EQ(rec.Count(), 1);
        EXPECT_TRUE(rec.Texts()[0].Find("limit of 65535 sets") >= 0);
    }
}

TEST_F(StructureEditTest, PasteIntoAnotherEngineRenumbersAmongThePastedOnly) {
    CInstCustom* m1 = AddModule(Root(), 2, 2);
    CInstCustom* m2 = AddModule(Root(), 2, 20);
    CInstCustom* lone = AddModule(Root(), 2, 40);
    // The first two modules share a set, while lone has no partner. The number 40000 is far from
    // the 7 at which the second engine starts counting, so a number merely carried over would be
    // noticed.
    CInstRef(m1).SetSyncId(40000);
    CInstRef(m2).SetSyncId(40000);
    M()->m_selection = {m1, m2, lone};
    M()->Copy(false);
    CSynth second;
    second.m_nextSyncId = 7;
    std::vector<CInstRef> out;
    CEditorClipboard::GetClipboard()->Paste(out, CInstRef(second.m_pRootModule), true);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].GetSyncId(), out[1].GetSyncId());
    EXPECT_NE(out[0].GetSyncId(), 0);
    EXPECT_NE(out[0].GetSyncId(), 40000) << "a fresh number of the new engine";
    EXPECT_EQ(out[2].GetSyncId(), 0) << "its set has no other member there";
    // The engine second is local to this test, so the pasted components are deleted while it still
    // exists.
    for (const CInstRef& c : out)
        c.DeleteFromParent();
}

TEST_F(StructureEditTest, ModuleFileGoesToTheUserDataFolderWithInlineLayout) {
    CInstCustom* m = AddModule(Root(), 2, 2);
    T(m, 2, 2);
    T(Root(), 20, 2);
    // Removes a file left by an earlier run; otherwise the check that two selected modules write
    // nothing could fail without cause.
    std::remove(CSchematicModifier::GetModuleFilePath().GetString());
    M()->m_selection = {m, At(Root(), 1)};
    M()->Copy(true);
    EXPECT_FALSE(std::filesystem::exists(CSchematicModifier::GetModuleFilePath().GetString()))
        << "two selected";
    M()->m_selection = {m};
    M()->Copy(true);
    const CString path = CSchematicModifier::GetModuleFilePath();
    // A result of 0 means that the path starts with the folder. The variable has to be set in the
    // environment of the test run.
    EXPECT_TRUE(path.Find(getenv("XDG_DATA_HOME")) == 0) << path.GetString();
    CFile file;
    ASSERT_TRUE(file.Open(path.GetString(), CFile::modeRead));
    std::vector<BYTE> bytes(size_t(file.GetLength()));
    file.Read(bytes.data(), UINT(bytes.size()));
    file.Close();
    // Built afresh from the module and compared byte for byte, so the file must hold the module
    // resource and nothing more.
    EXPECT_EQ(bytes, MakeModuleResource(m));
    // Checked after both the copy and the resource built for comparison, so neither may leave the
    // engine's flag at another value.
    EXPECT_EQ(m_synth->m_useBitmapStore, 1);
}

TEST_F(StructureEditTest, EditNotificationGoesToTheOwnerOrIsDropped) {
    CTracked* owner = T(Root(), 2, 2);
    CScopedMessageRecorder rec;
    M()->OnChangeEdit(1500);
    EXPECT_EQ(rec.Count(), 0) << "nobody claims the id: no message";
    // Static, because lambdas without captures can still reach it. It is cleared before use, since
    // it would keep its entries if the test were repeated in one process.
    static std::vector<std::pair<CInst*, int>> calls;
    calls.clear();
    CSchematicModifier::ControlCalls hooks;
    hooks.ownsControlId = [](CInst* c, int id) {
        return id == 1500 && dynamic_cast<CTracked*>(c) != nullptr;
    };
    hooks.controlTextChanged = [](CInst* c, int id) { calls.emplace_back(c, id); };
    // The hooks are shared by all modifiers, so the previous ones are put back before the first
    // assertion; a failing assertion leaves the test at once and would otherwise keep these
    // installed.
    const auto previous = CSchematicModifier::SetControlCalls(hooks);
    M()->OnChangeEdit(1500);
    // No component claims 1501, so this call must add nothing: exactly one entry is expected, the
    // one for 1500.
    M()->OnChangeEdit(1501);
    CSchematicModifier::SetControlCalls(previous);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, owner);
    EXPECT_EQ(rec.Count(), 0);
}

} // namespace
