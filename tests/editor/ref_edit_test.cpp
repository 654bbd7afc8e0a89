// Link and component editing through references, sets of components, and module operations:
// notify order, moves, removal order, internal and boundary links, copies, restore places, sync
// numbers and structure equality.
#include "editor/editor_fixture.h"
#include "editor/refs/ref_sets.h"
#include "model/link.h"

namespace {

using namespace editortest;

// Writes down the links-changed calls its connectors pass on.
class CNotifyProbe : public CProbe {
public:
    using CProbe::CProbe;
    // The input override only logs, while the output override also runs the base version.
    void InputLinksChanged(int in) override { Calls().push_back(N("in", in)); }
    void OutputLinksChanged(int out) override {
        // Logged before the base version runs, so any call that one sets off lands after this
        // entry.
        Calls().push_back(N("out", out));
        CProbe::OutputLinksChanged(out);
    }
    // One list serves all probes, which keeps the order of calls between components. It outlives a
    // test, so a test clears it before the step it measures.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
};

class RefEditTest : public SchematicWndTest {
protected:
    CNotifyProbe* AddNotify(CInstCustom* module, int x, int y) {
        // Both coordinates are cut to a byte: 255 is the largest that survives, and 256 would
        // become 0.
        auto* c = new CNotifyProbe(m_synth.get(), module, Symbols()[kFloatPair], BYTE(x), BYTE(y));
        module->GetContents()->AddInst(c);
        return c;
    }
    CProbe* P(CInstCustom* module, int x, int y) { return AddProbe(module, kFloatPair, x, y); }
    // Copies the pointers in the module's own link order, so comparing two results checks the
    // order as well as which links exist.
    static std::vector<CLink*> ModuleLinks(CInstCustom* module) {
        std::vector<CLink*> links;
        for (int i = 0; i < module->GetContents()->GetLinkCount(); ++i)
            links.push_back(module->GetContents()->GetLink(i));
        return links;
    }
};

// The first argument of MakeLink is a pin number that runs over inputs and outputs together, so
// pin 1 is the output here; the third is an index among the inputs alone.
TEST_F(RefEditTest, MakeLinkNotifiesInputOutputInputAndRefusesBadPins) {
    CNotifyProbe* a = AddNotify(Root(), 2, 2);
    CNotifyProbe* b = AddNotify(Root(), 20, 2);
    // Drops anything logged while the probes were added, leaving only the calls of the link made
    // next.
    CNotifyProbe::Calls().clear();
    CLink* link = CInstRef(a).MakeLink(1, b, 0, true);
    ASSERT_NE(link, nullptr);
    // Entries carry an index within the inputs or outputs, not the pin number, so a's pin 1 shows
    // up as "out 0".
    EXPECT_EQ(CNotifyProbe::Calls(), (std::vector<std::string>{"in 0", "out 0", "in 0"}));
    EXPECT_EQ(ModuleLinks(Root()), std::vector<CLink*>{link});

    // Pin 0 is an input, input 1 does not exist, a null target.
    EXPECT_EQ(CInstRef(a).MakeLink(0, b, 0, true), nullptr);
    EXPECT_EQ(CInstRef(a).MakeLink(1, b, 1, true), nullptr);
    EXPECT_EQ(CInstRef(a).MakeLink(1, CInstRef(), 0, true), nullptr);
    EXPECT_EQ(CInstRef().MakeLink(1, b, 0, true), nullptr);
    // The four refusals must leave nothing half made: only the first link is in the module.
    EXPECT_EQ(Root()->GetContents()->GetLinkCount(), 1);
}

TEST_F(RefEditTest, MoveInputLinkAndPositions) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 2, 12);
    CProbe* t = P(Root(), 20, 2);
    CProbe* u = P(Root(), 20, 12);
    // Both links end at t's input 0, l1 at index 0 and l2 at index 1; the position checks below
    // depend on this order.
    CLink* l1 = CInstRef(a).MakeLink(1, t, 0, true);
    CLink* l2 = CInstRef(b).MakeLink(1, t, 0, true);
    EXPECT_FALSE(CInstRef(t).MoveInputLink(0, t, 0)) << "same connector";
    EXPECT_FALSE(CInstRef(t).MoveInputLink(3, u, 0)) << "no such input";
    EXPECT_FALSE(CInstRef(t).MoveInputLink(0, u, 2));
    // The refused moves must not have detached anything, so both links are still on the input.
    EXPECT_EQ(t->GetInput(0)->GetLinkCount(), 2);

    // The input's list goes from l1, l2 to l2, l1.
    EXPECT_TRUE(CInstRef(t).MoveInputLinkPosition(0, 1, 0));
    EXPECT_EQ(t->GetInput(0)->GetLink(0), l2);
    EXPECT_FALSE(CInstRef(t).MoveInputLinkPosition(0, 0, 0)) << "nothing moves";
    // The search goes by source component and source pin. After the swap a's link, l1, is at index
    // 1.
    EXPECT_EQ(CInstRef(t).FindInputLinkIndex(0, a, 1), 1);
    EXPECT_EQ(CInstRef(t).FindInputLinkFrom(0, b, 1), l2);
    EXPECT_EQ(CInstRef(t).FindInputLinkIndex(0, a, 0), -1) << "pin 0 is a's input";

    // The call names no link; it takes the one at the end of the list, which is l1 only because of
    // the swap above.
    EXPECT_TRUE(CInstRef(t).MoveInputLink(0, u, 0)) << "the last link: l1";
    EXPECT_EQ(u->GetInput(0)->GetLink(0), l1);
    // The same link object gets a new end, so pointers to it held elsewhere stay good.
    EXPECT_EQ(l1->GetInput()->GetOwner(), u);
    EXPECT_EQ(CInstRef(t).GetLastInputLink(0), l2);
}

TEST_F(RefEditTest, RemoveAllLinksInputsFirstAndRestoreKeepsModuleOrder) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 2, 12);
    CProbe* c = P(Root(), 20, 2);
    CProbe* d = P(Root(), 40, 2);
    // This link does not touch c, so it must survive the removal, and it comes first in the
    // module's order.
    CLink* other = CInstRef(a).MakeLink(1, d, 0, true);
    CLink* in1 = CInstRef(a).MakeLink(1, c, 0, true);
    CLink* out = CInstRef(c).MakeLink(1, d, 0, true);
    CLink* in2 = CInstRef(b).MakeLink(1, c, 0, true);
    const std::vector<CLink*> before = ModuleLinks(Root());

    // The module holds other, in1, out, in2, yet the result lists both inputs' links before the
    // output's, so it cannot be used as the module order.
    const std::vector<CLink*> removed = CInstRef(c).RemoveAllLinks();
    EXPECT_EQ(removed, (std::vector<CLink*>{in1, in2, out}));
    EXPECT_EQ(ModuleLinks(Root()), std::vector<CLink*>{other});
    // Reverse order suits places noted one removal at a time: in1 leaves place 1, in2 then place
    // 2, out then place 1. Putting back out, in2, in1 at those places gives other, in1, out, in2
    // again.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        EXPECT_TRUE(CInstRef(c).RestoreLink(*it));
    EXPECT_EQ(ModuleLinks(Root()), before) << "each link back at its former place";
    EXPECT_FALSE(CInstRef(c).RestoreLink(nullptr));

    // A component taken out and put back: its links return to their places too.
    CInstRef(c).RemoveFromParent();
    EXPECT_EQ(ModuleLinks(Root()), std::vector<CLink*>{other});
    // The component must stay alive while it is out of its parent, because the reference is built
    // again from the same pointer.
    CInstRef(c).ReinsertIntoParent();
    EXPECT_EQ(ModuleLinks(Root()), before);
}

TEST_F(RefEditTest, InternalAndBoundaryLinks) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    CProbe* x = P(Root(), 2, 20);
    CInstCustom* m = AddModule(Root(), 40, 20);
    // An outside component with two inputs: a module with two module inputs.
    Add(m, 2, 2, 2);
    Add(m, 2, 2, 10);
    m->ArrangeConnectors();
    // Stops here if an input is missing, since the links below address m's inputs 0 and 1.
    ASSERT_EQ(m->GetInputCount(), 2);

    CLink* ab = CInstRef(a).MakeLink(1, b, 0, true);
    // A second link between the same two pins is accepted and has to be listed as an entry of its
    // own.
    CLink* ab2 = CInstRef(a).MakeLink(1, b, 0, true);
    CLink* xa = CInstRef(x).MakeLink(1, a, 0, true);
    // Input 1 is linked before input 0, so the expected order of toM0 before toM1 cannot come from
    // the order of creation.
    CLink* toM1 = CInstRef(b).MakeLink(1, m, 1, true);
    CLink* toM0 = CInstRef(a).MakeLink(1, m, 0, true);
    const std::vector<CInstRef> set{a, b};

    EXPECT_EQ(CollectInternalLinks(set), (std::vector<CLinkRef>{ab, ab2}));
    // With b outside the set, ab and ab2 cross its edge and no longer count as internal.
    EXPECT_EQ(CollectInternalLinks({a}), std::vector<CLinkRef>{});
    // Incoming first, then the outgoing ones by receiving component and input.
    EXPECT_EQ(CollectBoundaryLinks(set), (std::vector<CLinkRef>{xa, toM0, toM1}));
    bool s = false, e = false;
    // The result is true only when both ends are inside. Here x is outside and a inside, so the
    // flags tell which end is missing.
    EXPECT_FALSE(LinkEndsInSet(xa, set, &s, &e));
    EXPECT_FALSE(s);
    EXPECT_TRUE(e);
    EXPECT_EQ(IndexOfRef(set, b), 1);
    EXPECT_EQ(IndexOfRef(set, x), -1);
}

TEST_F(RefEditTest, DuplicateComponentsCopiesInternalLinksWithBendPoints) {
    CProbe* a = P(Root(), 2, 2);
    CProbe* b = P(Root(), 20, 2);
    CLinkRef ab(CInstRef(a).MakeLink(1, b, 0, true));
    ab.SetBendPoints({gfx::PointF(12, 9), gfx::PointF(15, 4)}, 1.0f);
    CInstCustom* target = AddModule(Root(), 40, 40);

    const std::vector<CInstRef> copies = DuplicateComponents({a, b}, target);
    ASSERT_EQ(copies.size(), 2u);
    // Copies come back in the order of the components passed in, which lets the link check below
    // pair them by index.
    EXPECT_EQ(copies[0].GetParent(), CInstRef(target));
    ASSERT_EQ(target->GetContents()->GetLinkCount(), 1);
    CLinkRef copied(target->GetContents()->GetLink(0));
    // The copied link must join the two copies and not lead back to a or b in the root module.
    EXPECT_EQ(copied.GetEnds().start, copies[0]);
    EXPECT_EQ(copied.GetEnds().end, copies[1]);
    // The points are carried over unshifted, although the copies live in another module.
    EXPECT_EQ(copied.GetBendPoints(1.0f), ab.GetBendPoints(1.0f));
    EXPECT_TRUE(DuplicateComponents({}, target).empty());
    EXPECT_FALSE(CInstRef(a).DuplicateInto(a).IsValid()) << "not a module";
}

TEST_F(RefEditTest, ModuleViewFlagsAndProtection) {
    CInstCustom* m = AddModule(Root(), 10, 10);
    CProbe* p = P(Root(), 2, 2);
    CInstRef(m).SetZoom(0.5f);
    // A zoom of 0.5 reads back as 1, and a component that is not a module reports 0.
    EXPECT_EQ(CInstRef(m).GetZoom(), 1.0f);
    EXPECT_EQ(CInstRef(p).GetZoom(), 0.0f);
    // True for a plain component as well, so this answer alone does not prove that something is a
    // module.
    EXPECT_TRUE(CInstRef(p).IsEmptyModule());
    EXPECT_TRUE(CInstRef(m).IsEmptyModule());
    EXPECT_FALSE(CInstRef(m).IsProtected());
    // Placing a component at 255, 255 inside m is enough to make it count as protected, while it
    // still counts as unlocked; the two states must be asked for separately.
    CProbe* corner = P(m, 255, 255);
    EXPECT_FALSE(CInstRef(m).IsEmptyModule());
    EXPECT_TRUE(CInstRef(m).IsProtected());
    EXPECT_TRUE(CInstRef(m).IsUnlocked());
    corner->m_x = 3;
    EXPECT_EQ(CInstRef(m).GetPanelOriginOffset(), gfx::PointF(2, 0));
    EXPECT_TRUE(CInstRef(m).IsEditPanelOff()) << "no panel root";
    // The returned value alternates, so the second call takes back the first.
    EXPECT_TRUE(CInstRef(m).ToggleEditPanel());
    EXPECT_FALSE(CInstRef(m).ToggleEditPanel());
    EXPECT_TRUE(CInstRef(m).LacksFrontPanelGui());
    EXPECT_TRUE(CInstRef(m).CanToggleFrontPanel());
    EXPECT_FALSE(CInstRef(p).CanToggleFrontPanel());
    CInstRef(m).Lock();
    EXPECT_FALSE(CInstRef(m).CanToggleFrontPanel()) << "locked";
    EXPECT_FALSE(CInstRef(m).CanToggleProperties());
    EXPECT_FALSE(CInstRef(m).IsUnlocked());
    EXPECT_TRUE(CInstRef(m).IsProtected());
}

TEST_F(RefEditTest, SyncNumbersAreUnsignedAndNormalisedOverPastedCopies) {
    CInstCustom* third = AddModule(Root(), 2, 2);
    CInstCustom* paste1 = AddModule(Root(), 20, 2);
    CInstCustom* paste2 = AddModule(Root(), 40, 2);
    CInstCustom* lone = AddModule(paste1, 2, 2);
    // 40000 does not fit a signed 16-bit number, where it would read as -25536.
    for (CInstCustom* m : {third, paste1, paste2})
        CInstRef(m).SetSyncId(40000);
    CInstRef(lone).SetSyncId(12);
    EXPECT_EQ(CInstRef(third).GetSyncId(), 40000) << "read as a WORD";
    EXPECT_TRUE(CInstRef(third).IsSynced());
    // The count includes the module itself: third and the two pastes.
    EXPECT_EQ(CInstRef(third).GetSyncCount(), 3);
    EXPECT_EQ(CInstRef(lone).GetSyncedAncestor(), CInstRef(paste1));
    // lone has a number of its own, 12, but belongs to the family through paste1, which shares
    // 40000 with paste2.
    EXPECT_TRUE(CInstRef(lone).IsInSyncFamily(paste2));
    std::vector<CInstRef> copies;
    CInstRef(third).FindSyncCopies(Root(), copies);
    EXPECT_EQ(copies, (std::vector<CInstRef>{paste1, paste2}));

    // The pasted modules share 40000 with third, which is not in the list. They must move to one
    // new common number and leave third's alone.
    NormaliseSyncIds({paste1, paste2});
    const WORD fresh = CInstRef(paste1).GetSyncId();
    EXPECT_NE(fresh, 0);
    EXPECT_NE(fresh, 40000);
    EXPECT_EQ(CInstRef(paste2).GetSyncId(), fresh);
    EXPECT_EQ(CInstRef(third).GetSyncId(), 40000);
    EXPECT_EQ(CInstRef(lone).GetSyncId(), 0) << "shared with nothing below the roots";
    // third still holds 40000, but no other module does, so a number other than zero is not enough
    // to be synced.
    EXPECT_FALSE(CInstRef(third).IsSynced());
}

TEST_F(RefEditTest, SameStructureIgnoresBendPointsNotPositions) {
    CInstCustom* a = AddModule(Root(), 2, 2);
    CProbe* a1 = P(a, 2, 2);
    CProbe* a2 = P(a, 20, 2);
    CLinkRef la(CInstRef(a1).MakeLink(1, a2, 0, true));
    const CInstRef b = CInstRef(a).Duplicate();
    ASSERT_TRUE(b.IsValid());
    EXPECT_TRUE(CInstRef(a).HasSameStructure(b));
    // Only the original's link gets a bend point; the copy's stays as it was.
    la.SetBendPoints({gfx::PointF(10, 30)}, 1.0f);
    EXPECT_TRUE(CInstRef(a).HasSameStructure(b));
    // One grid step of one inner component is enough to make the structures differ.
    a1->m_x = 3;
    EXPECT_FALSE(CInstRef(a).HasSameStructure(b));
    EXPECT_FALSE(CInstRef(a).HasSameStructure(a1));
}

} // namespace
