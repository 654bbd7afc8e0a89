/*
 * Checks modules as components that hold other components. The first tests place module inputs and
 * outputs inside a module and follow the outer connectors, their order and the box size that
 * result; others cover geometry, building, duplication and after-load calls. The contents tests
 * then remove, insert, delete and search components, with positions and links kept in step. The
 * drawing tests use probes that look at the shared bitmap at the moment they are drawn, which
 * shows the order of links and components. Modules are built under the root of a fixture, and the
 * engine's load counter and two global flags must be set back after use.
 */
#include <algorithm>

#include "common/build_mode.h"
#include "engine/load_progress.h"
#include "model/module_fixture.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/graphics.h"

using namespace moduletest;

namespace {

// The defaulted comparison lets one check compare both coordinates.
struct Offset {
    int x, y;
    bool operator==(const Offset&) const = default;
};

Offset OffsetOf(CInstInput* in) {
    return {in->m_x, in->m_y};
}
Offset OffsetOf(CInstOutput* out) {
    return {out->m_x, out->m_y};
}

} // namespace

// ---- Outer connectors ----------------------------------------------------------------------------

TEST_F(ModuleTest, ArrangeOrdersInputsByPositionAndTheConnectorsMoveAlong) {
    CInstCustom* m = AddModule(Root());
    // The sort goes by y first and then by x: b at (2, 3), c at (4, 3), a at (2, 5). Before it,
    // the indexes follow the order of creation.
    auto* a = Add<CInstAllIn>(m, 3, 2, 5);
    auto* b = Add<CInstAllIn>(m, 3, 2, 3);
    auto* c = Add<CInstAllIn>(m, 3, 4, 3);
    ASSERT_EQ(m->GetInputCount(), 3);
    CInstInput* outerA = m->GetInput(0);
    CInstInput* outerB = m->GetInput(1);
    CInstInput* outerC = m->GetInput(2);
    EXPECT_EQ(a->m_inIndex, 0);
    EXPECT_EQ(c->m_inIndex, 2);

    m->ArrangeConnectors();

    const CInstAllIn* expected[] = {b, c, a};
    // Each outer input moves together with its inner component, so links on the outer side stay
    // with the right one. A sort of only one of the two lists would swap signals.
    CInstInput* expectedOuter[] = {outerB, outerC, outerA};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m->GetModuleInput(k), expected[k]);
        EXPECT_EQ(m->GetInput(k), expectedOuter[k]);
        EXPECT_EQ(expected[k]->m_inIndex, k);
        EXPECT_EQ(m->GetInput(k)->m_index, k);
        // The rows are two squares apart, at 2, 4 and 6, one square left of the module's position.
        EXPECT_EQ(OffsetOf(m->GetInput(k)), (Offset{-1, 2 * k + 2}));
    }
}

TEST_F(ModuleTest, OutputsAtOneSpotKeepCreationOrderAndSitRightOfTheBox) {
    CInstCustom* m = AddModule(Root());
    // These two share a position, so only a sort that keeps equal elements in order passes. The
    // third one was made last but lies higher, so it comes first.
    auto* first = Add<CInstAllOut>(m, 5, 7, 7);
    auto* second = Add<CInstAllOut>(m, 5, 7, 7);
    auto* top = Add<CInstAllOut>(m, 5, 9, 1);
    m->ArrangeConnectors();
    EXPECT_EQ(m->GetModuleOutput(0), top);
    EXPECT_EQ(m->GetModuleOutput(1), first);
    EXPECT_EQ(m->GetModuleOutput(2), second);
    EXPECT_EQ(second->m_outIndex, 2);
    // Box width 6, body offset -1; the height grows to fit three rows.
    EXPECT_EQ(OffsetOf(m->GetOutput(2)), (Offset{5, 6}));
    EXPECT_EQ(m->GetBoxHeight(), 8);
}

TEST_F(ModuleTest, ConnectorTypeWithoutDefinitionLeavesTheComponentUnattached) {
    CInstCustom* m = AddModule(Root());
    // The components are still returned, with index -1 and no outer connector. They belong to the
    // test, which deletes them.
    CInstAllIn* in = m->AddModuleInput(0, Symbols()[3], 1, 1);
    CInstAllOut* out = m->AddModuleOutput(99, Symbols()[5], 1, 1);
    EXPECT_EQ(in->m_inIndex, -1);
    EXPECT_EQ(out->m_outIndex, -1);
    EXPECT_EQ(m->GetInputCount(), 0);
    EXPECT_EQ(m->GetOutputCount(), 0);
    delete in;
    delete out;
}

struct ResizeCase {
    int inputs, outputs;
    float w, h;
    int expectW, expectH;
};

TEST_F(ModuleTest, ResizeKeepsTheMinimumsAndThePlainBoxHeight) {
    // The expected width is the whole part of w less 2, but at least 2: 10.0 gives 8, 6.9 gives 4
    // and 2.5 gives 2. The height must fit the longer connector list, so three outputs need 3 x 2
    // + 2 = 8 although only 1.0 was asked for.
    const ResizeCase cases[] = {
        {4, 1, 10.0f, 3.0f, 8, 10}, // 4 x 2 + 2
        {4, 1, 2.5f, 3.0f, 2, 10},  // width at least 2
        {0, 0, 10.0f, 20.0f, 8, 3}, // no panel: the height is 3
        {1, 3, 6.9f, 1.0f, 4, 8},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.w);
        CInstCustom* m = AddModule(Root());
        for (int i = 0; i < c.inputs; ++i)
            Add(m, 3, 1, i * 3);
        for (int i = 0; i < c.outputs; ++i)
            Add(m, 5, 9, i * 3);
        m->SetSize(c.w, c.h);
        EXPECT_EQ(m->GetBoxWidth(), c.expectW);
        EXPECT_EQ(m->GetBoxHeight(), c.expectH);
        if (c.outputs > 0) {
            // Outputs are placed relative to the right edge, so a resize has to move them: a width
            // of 8 puts them at 7.
            EXPECT_EQ(m->GetOutput(0)->m_x, c.expectW - 1) << "outputs follow the new width";
        }
    }
}

// ---- Geometry ----------------------------------------------------------------------------------------

TEST_F(ModuleTest, RectAndHitTestIncludeTheEdges) {
    CInstCustom* m = AddModule(Root(), 10, 20);
    int x = 0, y = 0, w = 0, h = 0;
    m->GetRect(x, y, w, h, 8.0f);
    EXPECT_EQ(x, 64); // 8 x (10 - 1 - 1)
    EXPECT_EQ(y, 160);
    EXPECT_EQ(w, 64); // 8 x (6 + 2)
    EXPECT_EQ(h, 24);
    struct Hit {
        int px, py;
        bool hit;
    };
    // The rectangle runs from 64 to 64 + 64 = 128 across and from 160 to 160 + 24 = 184 down. Both
    // end values still hit, and one pixel further misses.
    const Hit hits[] = {{64, 170, true},  {63, 170, false}, {128, 170, true},  {129, 170, false},
                        {100, 160, true}, {100, 184, true}, {100, 185, false}, {100, 159, false}};
    for (const Hit& t : hits)
        EXPECT_EQ(m->HitTest(t.px, t.py, 8.0f), t.hit) << t.px << "," << t.py;
}

TEST_F(ModuleTest, DrawPassesZoomAndFixedAnswers) {
    CInstCustom* m = AddModule(Root());
    EXPECT_EQ(m->GetDrawPassCount(), 3);
    // The kind is also asked for passes beyond the count of three; from the sixth pass on the
    // answer is 0.
    const int kinds[] = {1, 2, 3, 1, 6, 0, 0};
    for (int pass = 0; pass < 7; ++pass)
        EXPECT_EQ(m->GetDrawPassKind(pass), kinds[pass]) << pass;
    EXPECT_FLOAT_EQ(m->GetZoom(), 8.0f);
    // A zoom below 1 is raised to 1, while 2 is taken as it is.
    m->SetZoom(0.5f);
    EXPECT_FLOAT_EQ(m->GetZoom(), 1.0f);
    m->SetZoom(2.0f);
    EXPECT_FLOAT_EQ(m->GetZoom(), 2.0f);
    EXPECT_TRUE(m->IsResizable());
    EXPECT_TRUE(m->IsModule());
    EXPECT_EQ(m->GetTypeName(), CString("Module"));
}

TEST_F(ModuleTest, DrawSymbolOutlinesTheBodyInGreen) {
    CInstCustom* m = AddModule(Root());
    gfx::Bitmap bmp(60, 40);
    {
        // The inner scope ends the drawing objects before the pixels are read.
        gfx::Graphics g(&bmp);
        CDC dc(g);
        m->DrawSymbol(&dc, 4.0f, 2, 3); // (4, 12) to (28, 24)
    }
    // The points tested are the top edge, the left edge, the middle of the box and a spot right of
    // it. Only the two on the outline may be painted.
    const gfx::Color edge = bmp.GetPixel(16, 12);
    EXPECT_EQ(edge.GetG(), 255);
    EXPECT_EQ(edge.GetR(), 0);
    EXPECT_EQ(bmp.GetPixel(4, 18).GetG(), 255);
    EXPECT_EQ(bmp.GetPixel(16, 18).GetA(), 0) << "outline only";
    EXPECT_EQ(bmp.GetPixel(40, 18).GetA(), 0);
}

// ---- Building ----------------------------------------------------------------------------------------

TEST_F(ModuleTest, AddInstAtRoundsToTheGridAndRefusesNegativePositions) {
    CInstCustom* m = AddModule(Root());
    // Pixels are divided by the zoom and rounded to the nearest square: 37 / 8 = 4.625 gives 5,
    // and 44 / 8 = 5.5 gives 6.
    CInst* c = m->AddInstAt(37, 44, kPass, 8.0f); // 4.6 -> 5, 5.5 -> 6
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_x, 5);
    EXPECT_EQ(c->m_y, 6);
    EXPECT_EQ(m->GetContents()->GetInst(0), c);
    // A negative position and an unknown type both give null and add nothing, so the count below
    // stays 1.
    EXPECT_EQ(m->AddInstAt(-1, 4, kPass, 8.0f), nullptr);
    EXPECT_EQ(m->AddInstAt(4, 4, 999, 8.0f), nullptr);
    EXPECT_EQ(m->GetInstCount(), 1);
}

TEST_F(ModuleTest, LinkChildOutputToInputChecksTheIndexes) {
    CInstCustom* m = AddModule(Root());
    CProbe* a = AddProbe(m);
    CProbe* b = AddProbe(m);
    // Each of these two calls has one index past the end and one valid index, so each index must
    // be checked by itself. Neither leaves a link behind.
    m->LinkChildOutputToInput(a, b, 1, 0);
    m->LinkChildOutputToInput(a, b, 0, 1);
    EXPECT_EQ(m->GetContents()->GetLinkCount(), 0);
    m->LinkChildOutputToInput(a, b, 0, 0);
    ASSERT_EQ(m->GetContents()->GetLinkCount(), 1);
    a->m_float = 2.5f;
    // Reading from b's input gives the value set in a, so the link carries data and is not just
    // listed.
    EXPECT_FLOAT_EQ(b->GetInput(0)->R2L_GetFloat(1), 2.5f);
}

TEST_F(ModuleTest, FindInstByTypeSearchesSubModulesFirst) {
    CInstCustom* m = AddModule(Root());
    CInstCustom* sub = AddModule(m);
    CProbe* inner = AddProbe(sub, kFloatPair);
    AddProbe(m, kFloatPair);
    // Both probes have the wanted type; the one inside the sub-module wins over the one directly
    // in m. A type found nowhere gives null.
    EXPECT_EQ(m->FindInstByType(kFloatPair), inner);
    EXPECT_EQ(m->FindInstByType(kPolyPair), nullptr);
}

TEST_F(ModuleTest, ShapeTests) {
    CInstCustom* m = AddModule(Root());
    // A module without connectors does not count as one with stream connectors only. One MIDI
    // input and two Mono outputs pass both tests, and a single Float output then fails both.
    EXPECT_FALSE(m->HasOnlyStreamConnectors());
    Add(m, 73, 1, 1); // MIDI in
    Add(m, 76, 9, 1); // Mono out
    Add(m, 76, 9, 4);
    EXPECT_TRUE(m->HasOnlyStreamConnectors());
    EXPECT_TRUE(m->IsMidiToStereoShape());
    Add(m, 5, 9, 8); // Float out
    EXPECT_FALSE(m->HasOnlyStreamConnectors());
    EXPECT_FALSE(m->IsMidiToStereoShape());
}

// ---- Duplication and after-load -----------------------------------------------------------------

TEST_F(ModuleTest, DuplicateWithAndWithoutTarget) {
    CInstCustom* m = AddModule(Root(), 12, 14);
    m->m_caption = "Voice";
    AddProbe(m);
    CInstCustom* target = AddModule(Root());

    auto* copy = static_cast<CInstCustom*>(m->Duplicate(target));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), target);
    EXPECT_EQ(copy->GetSynth(), m_synth.get());
    // The target was empty, so the copy is its first component. The position and the caption come
    // from the original.
    EXPECT_EQ(copy->m_index, 0);
    EXPECT_EQ(copy->m_x, 12);
    EXPECT_EQ(copy->m_y, 14);
    EXPECT_EQ(copy->m_caption, CString("Voice"));
    EXPECT_EQ(m_synth->m_changeDepth, 0) << "the suspend count is given back";

    // Without a target the copy has neither engine nor parent, so the caller owns it.
    std::unique_ptr<CInst> loose(m->Duplicate(nullptr));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetSynth(), nullptr);
    EXPECT_EQ(loose->GetParent(), nullptr);
    EXPECT_EQ(loose->m_caption, CString("Voice"));
}

TEST_F(ModuleTest, AfterLoadReachesTheContentsUnlessTheEngineIsLoading) {
    CInstCustom* m = AddModule(Root());
    CProbe* p = AddProbe(m);
    m->AfterLoad();
    EXPECT_EQ(p->m_log, std::vector<std::string>{"AfterLoad"});
    p->m_log.clear();
    // While this count is above zero the module does not pass the call on to its contents. It is
    // set back before the checks so that later steps see an engine that is not loading.
    m_synth->m_collectAfterLoad = 1;
    m->AfterLoad();
    m_synth->m_collectAfterLoad = 0;
    EXPECT_TRUE(p->m_log.empty());
}

TEST_F(ModuleTest, HasConnectorOfTypeMapsListPositions) {
    CInstCustom* mono = AddModule(Root());
    Add(mono, 75, 1, 1); // Mono in
    CInstCustom* polyIn = AddModule(Root());
    Add(polyIn, 23, 1, 1);
    CInstCustom* monoOut = AddModule(Root());
    Add(monoOut, 76, 9, 1);
    CInstCustom* polyOut = AddModule(Root());
    Add(polyOut, 24, 9, 1);
    struct Case {
        CInstCustom* m;
        int pos;
        bool expected;
    };
    // The argument is a position in a list, not a connector type. Position 7 accepts the Mono
    // input and output but not type 23; position 5 accepts type 23 and the Mono output but not
    // type 24.
    const Case cases[] = {{mono, 7, true},    {monoOut, 7, true},  {polyIn, 5, true},
                          {monoOut, 5, true}, {polyOut, 5, false}, {polyIn, 7, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m->HasConnectorOfType(c.pos), c.expected) << c.pos;
}

// ---- Contents ----------------------------------------------------------------------------------------

TEST_F(ModuleTest, RemoveAndInsertKeepPositionsEqualToIndexes) {
    CInstCustom* m = AddModule(Root());
    CInstCustomContents* contents = m->GetContents();
    CProbe* a = AddProbe(m);
    CProbe* b = AddProbe(m);
    CProbe* c = AddProbe(m);
    CLink* ab = Link(m, a, 0, b, 0);
    Link(m, a, 0, c, 0);

    // The return value is the number of components left. The removed one keeps its m_index of 1,
    // which later tells InsertInst where it goes back.
    EXPECT_EQ(contents->RemoveInst(b), 2);
    EXPECT_EQ(a->m_index, 0);
    EXPECT_EQ(c->m_index, 1);
    EXPECT_FALSE(contents->Contains(b));
    EXPECT_EQ(contents->GetLinkCount(), 1) << "the removed component's link leaves the list";
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 1);

    EXPECT_EQ(contents->InsertInst(b), 3);
    EXPECT_EQ(contents->GetInst(1), b);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(contents->GetInst(i)->m_index, i);
    // The link to b returns along with b. It is the same object and takes its old place before the
    // link to c, so the order of a's links is unchanged.
    EXPECT_EQ(contents->GetLinkCount(), 2);
    EXPECT_EQ(a->GetOutput(0)->GetLink(0), ab) << "the link is back at its order number";

    // A stored position outside the array appends.
    contents->RemoveInst(a);
    // Two components are left, so 9 is no valid position: a goes to the end and its m_index is
    // corrected to 2.
    a->m_index = 9;
    contents->InsertInst(a);
    EXPECT_EQ(contents->GetInst(2), a);
    EXPECT_EQ(a->m_index, 2);
}

TEST_F(ModuleTest, DeleteTakesTheComponentsLinksAlong) {
    CInstCustom* m = AddModule(Root());
    CInstCustom* other = AddModule(Root());
    CInstCustomContents* contents = m->GetContents();
    CProbe* a = AddProbe(m);
    CProbe* b = AddProbe(m);
    CProbe* c = AddProbe(m);
    CLink* keep = Link(m, a, 0, c, 0);
    Link(m, b, 0, c, 0);
    Link(m, a, 0, b, 0);
    EXPECT_TRUE(contents->Contains(a));
    EXPECT_TRUE(contents->Contains(b));
    EXPECT_FALSE(other->GetContents()->Contains(a));

    // Of the three links, b to c and a to b touch b and go. They must also leave the lists of a's
    // output and c's input, or those would point to deleted links.
    contents->DeleteInst(b);
    EXPECT_EQ(contents->GetInstCount(), 2);
    EXPECT_EQ(c->m_index, 1);
    ASSERT_EQ(contents->GetLinkCount(), 1);
    EXPECT_EQ(contents->GetLink(0), keep);
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 1);
    EXPECT_EQ(c->GetInput(0)->GetLinkCount(), 1);
    // Null is accepted and changes nothing.
    contents->DeleteInst(nullptr);
    contents->DeleteInst(b); // not there any more: nothing
    EXPECT_EQ(contents->GetInstCount(), 2);
}

TEST_F(ModuleTest, NeighboursLieWithinTheDistanceInOrder) {
    CInstCustom* m = AddModule(Root());
    CInstCustomContents* contents = m->GetContents();
    // Probe boxes are 8 wide, 4 high, starting one square left of the position.
    CProbe* c = AddProbe(m, kEdit, 10, 10);        // [9, 17) x [10, 14)
    CProbe* touching = AddProbe(m, kEdit, 18, 12); // left 17: gap 0
    CProbe* far = AddProbe(m, kEdit, 21, 10);      // gap 3: not found
    CProbe* nearer = AddProbe(m, kEdit, 18, 9);    // left 17, higher: before touching
    AddProbe(m, kEdit, 19, 20);                    // below: no overlap
    CProbe* left = AddProbe(m, kEdit, 1, 11);      // right edge 8: gap 1
    CProbe* leftFar = AddProbe(m, kEdit, 0, 10);   // right edge 7: gap 2

    CObArray found;
    // The distance itself is excluded: gap 0 is found, gap 3 is not. The two found have the same
    // left edge, so the higher one comes first.
    EXPECT_TRUE(contents->FindRightNeighbours(c, found, 3));
    ASSERT_EQ(found.GetSize(), 2);
    EXPECT_EQ(found.GetAt(0), nearer);
    EXPECT_EQ(found.GetAt(1), touching);
    (void)far;

    CObArray leftFound;
    EXPECT_TRUE(contents->FindLeftNeighbours(c, leftFound, 3));
    ASSERT_EQ(leftFound.GetSize(), 2);
    EXPECT_EQ(leftFound.GetAt(0), left) << "nearest first";
    EXPECT_EQ(leftFound.GetAt(1), leftFar);

    CObArray none;
    // The closest component on the left has a gap of 1, which is not less than 1, so nothing is
    // found.
    EXPECT_FALSE(contents->FindLeftNeighbours(c, none, 1));

    int right = 0, bottom = 0;
    // The right bound comes from the probe at x = 21, 21 - 1 + 8 = 28, and the bottom from the one
    // at y = 20, 20 + 4 = 24.
    contents->GetBounds(right, bottom);
    EXPECT_EQ(right, 28);
    EXPECT_EQ(bottom, 24);
}

TEST_F(ModuleTest, TabOrderReadsColumnsTopToBottom) {
    CInstCustom* m = AddModule(Root());
    CInstCustomContents* contents = m->GetContents();
    CProbe* low = AddProbe(m, kEdit, 2, 8);
    CProbe* high = AddProbe(m, kEdit, 2, 2);
    CProbe* right = AddProbe(m, kEdit, 10, 5);
    AddProbe(m, kEdit, 30, 30); // no keyboard
    for (CProbe* p : {low, high, right})
        p->m_keyboard = true;

    CObArray order;
    // The sort goes by x first and then by y, unlike the connector order. With true, only
    // components that take the keyboard are collected.
    contents->CollectTabOrder(order, true);
    ASSERT_EQ(order.GetSize(), 3);
    EXPECT_EQ(order.GetAt(0), high);
    EXPECT_EQ(order.GetAt(1), low);
    EXPECT_EQ(order.GetAt(2), right);
    // The order wraps round at both ends. Null gives the first component in either direction, and
    // a component that is not in the order gives null.
    EXPECT_EQ(contents->NextInTabOrder(right, true), high);
    EXPECT_EQ(contents->NextInTabOrder(nullptr, true), high);
    EXPECT_EQ(contents->PreviousInTabOrder(high, true), right);
    EXPECT_EQ(contents->PreviousInTabOrder(nullptr, true), high);
    EXPECT_EQ(contents->NextInTabOrder(contents->GetInst(3), true), nullptr);

    contents->CollectTabOrder(order, false);
    // Four entries, not seven, show that the list is emptied before it is filled again.
    EXPECT_EQ(order.GetSize(), 4);
}

TEST_F(ModuleTest, StatisticsCountTheTree) {
    CInstCustom* m = AddModule(Root());
    CProbe* a = AddProbe(m);
    CProbe* b = AddProbe(m);
    Link(m, a, 0, b, 0);
    CProbe* top = AddProbe(Root());
    Link(Root(), top, 0, top, 0);
    m->m_nSyncId = 5;
    CInstCustom* copy = AddModule(m);
    // The inner module has the same sync id as the one around it. Only one of the two is counted
    // as synced, while both count as modules.
    copy->m_nSyncId = 5;

    SchematicStats stats;
    Root()->GetContents()->GatherStats(stats, true, true, true, true);
    EXPECT_EQ(stats.modules, 2);
    EXPECT_EQ(stats.components, 3);
    EXPECT_EQ(stats.links, 2);
    // The three levels are the contents of the root, of m and of the module inside m.
    EXPECT_EQ(stats.levelMax, 3);
    EXPECT_EQ(stats.syncedModules, 1) << "the outer copy does not look inside itself";

    SchematicStats linksOnly;
    // With only the third flag set the whole tree is still walked: one link lies in m and one in
    // the root.
    Root()->GetContents()->GatherStats(linksOnly, false, false, true, false);
    EXPECT_EQ(linksOnly.modules, 0);
    EXPECT_EQ(linksOnly.components, 0);
    EXPECT_EQ(linksOnly.links, 2);
}

TEST_F(ModuleTest, TheLoadProgressCountsModulesAndComponentsOfTheTree) {
    CInstCustom* m = AddModule(Root());
    AddProbe(m);
    AddProbe(Root());
    EXPECT_EQ(m->GetParent(), Root());
    CLoadProgress progress(m_synth.get(), 0);
    // The three are m, the probe in it and the probe in the root; the root itself is not counted.
    EXPECT_EQ(progress.m_total, 3);
}

// ---- Drawing the contents ------------------------------------------------------------------------

namespace {

// Records, when drawn, whether the pixel under the link was painted already.
class CDrawProbe : public CProbe {
public:
    using CProbe::CProbe;
    void Draw(gfx::Graphics*, float, int, int) override {
        m_drawn = true;
        // The pixel is read during the draw call, so it shows what was painted before this
        // component. The probe paints nothing itself, which leaves the pixel to the link.
        m_linkFirst = m_bitmap && m_bitmap->GetPixel(m_px, m_py).GetA() > 0;
    }
    gfx::Bitmap* m_bitmap = nullptr;
    int m_px = 0, m_py = 0;
    bool m_drawn = false;
    bool m_linkFirst = false;
};

// Counts the calls and paints nothing, so the sub-module cannot colour the tested pixel.
class CDrawModule : public CInstCustom {
public:
    using CInstCustom::CInstCustom;
    void Draw(gfx::Graphics*, float, int, int) override { ++m_draws; }
    int m_draws = 0;
};

} // namespace

class ModuleDrawTest : public ModuleTest {
protected:
    void TearDown() override {
        // Both flags are global and would change the drawing in later tests, so they are reset
        // even when a check has failed.
        g_isStandaloneExe = false;
        g_isExported = false;
        ModuleTest::TearDown();
    }
    void Build() {
        m = AddModule(Root());
        a = new CDrawProbe(m_synth.get(), m, Symbols()[kPass], 2, 2);
        m->GetContents()->AddInst(a);
        b = new CDrawProbe(m_synth.get(), m, Symbols()[kPass], 20, 2);
        m->GetContents()->AddInst(b);
        sub = new CDrawModule(m_synth.get(), m, Symbols()[1], 10, 10);
        m->GetContents()->AddInst(sub);
        Link(m, a, 0, b, 0); // from (8, 3) to (20, 3) in grid units
        for (CDrawProbe* p : {a, b}) {
            p->m_bitmap = &bmp;
            // At scale 4 the link runs from x = 32 to x = 80 at y = 12, so (56, 12) is its middle.
            p->m_px = 56;
            p->m_py = 12;
        }
    }
    gfx::Bitmap bmp{120, 40};
    CInstCustom* m = nullptr;
    CDrawProbe* a = nullptr;
    CDrawProbe* b = nullptr;
    CDrawModule* sub = nullptr;
};

TEST_F(ModuleDrawTest, LinksGoUnderOrOverTheComponents) {
    Build();
    for (bool linksOnTop : {false, true}) {
        SCOPED_TRACE(linksOnTop);
        {
            gfx::Graphics g(&bmp);
            // Each pass starts from a transparent bitmap. Otherwise the link of the first pass
            // would look as if it had been painted early in the second.
            g.Clear(gfx::Color(0, 0, 0, 0));
            m->GetContents()->Draw(&g, 4.0f, nullptr, nullptr, true, nullptr, nullptr, false, linksOnTop,
                                   false);
        }
        EXPECT_TRUE(a->m_drawn);
        EXPECT_EQ(a->m_linkFirst, !linksOnTop);
        EXPECT_GT(bmp.GetPixel(56, 12).GetA(), 0) << "the link is drawn";
    }
    EXPECT_EQ(sub->m_draws, 2);
}

TEST_F(ModuleDrawTest, ThePlayerDrawsOnlySubModulesAndNoLinks) {
    Build();
    // The call below asks for links on top, yet this flag suppresses the links and the plain
    // components.
    g_isStandaloneExe = true;
    {
        gfx::Graphics g(&bmp);
        g.Clear(gfx::Color(0, 0, 0, 0));
        m->GetContents()->Draw(&g, 4.0f, nullptr, nullptr, true, nullptr, nullptr, false, true, false);
    }
    EXPECT_EQ(sub->m_draws, 1);
    EXPECT_FALSE(a->m_drawn);
    EXPECT_FALSE(b->m_drawn);
    EXPECT_EQ(bmp.GetPixel(56, 12).GetA(), 0);
}

TEST_F(ModuleDrawTest, DrawAndSkipListsFilterComponentsAndLinks) {
    Build();
    CObArray skip;
    skip.Add(a);
    {
        gfx::Graphics g(&bmp);
        g.Clear(gfx::Color(0, 0, 0, 0));
        m->GetContents()->Draw(&g, 4.0f, nullptr, &skip, true, nullptr, nullptr, false, false, false);
    }
    EXPECT_FALSE(a->m_drawn);
    EXPECT_TRUE(b->m_drawn);
    EXPECT_EQ(bmp.GetPixel(56, 12).GetA(), 0) << "a link of a skipped component is left out";

    CObArray only;
    only.Add(sub);
    // The first drawing set this flag, so it is cleared before the second. The flag of a was never
    // set.
    b->m_drawn = false;
    {
        gfx::Graphics g(&bmp);
        m->GetContents()->Draw(&g, 4.0f, &only, nullptr, true, nullptr, nullptr, false, false, false);
    }
    EXPECT_FALSE(b->m_drawn);
    // One draw comes from the skip list pass and one from this pass, where sub is the only
    // component listed. The link is left out because neither of its ends is in the list.
    EXPECT_EQ(sub->m_draws, 2);
    EXPECT_EQ(bmp.GetPixel(56, 12).GetA(), 0);
}
