// Which connectors the editor lets the user join, and the links it proposes for neighbours and
// for a selection linked column by column.
#include <array>

#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "model/inst_custom.h"
#include "model/symbol.h"
#include "platform/ui/keyboard.h"

namespace {

using namespace editortest;

// A stream component: it lists itself and passes the collection on downstream.
class CStreamProbe : public CProbe {
public:
    using CProbe::CProbe;
    // Adds itself before its outputs are asked, so the list holds this component followed by what
    // lies downstream. The method keeps no mark of visited components, so the tests link probes in
    // a chain, not a ring.
    void L2R_GetCompileInsts(int id, CPtrArray* list, int) override {
        list->Add(this);
        for (int o = 0; o < GetOutputCount(); ++o)
            GetOutput(o)->L2R_GetCompileInsts(id, list);
    }
};

// Fixture for the link rules. The proximity option and the key state live outside the fixture, so
// TearDown puts the one back and clears the other; otherwise a test that fails with Shift and Ctrl
// held would change the answers in the next one.
class LinkRulesTest : public SchematicWndTest {
protected:
    static constexpr int kTwoInputs = 320; // Float inputs at rows 1 and 3, Float output at row 1

    void SetUp() override {
        SchematicWndTest::SetUp();
        m_proximity = GetAppOptions()->m_autoLinkProximity;
        // MakeSymbol takes the id, the input type and the output type, with -1 for no such
        // connector. The second input is then added by hand at row 3.
        CSymbol* two = MakeSymbol(kTwoInputs, 2, 2);
        two->AddInput(2, 0, 3, "");
    }
    void TearDown() override {
        GetAppOptions()->m_autoLinkProximity = m_proximity;
        ui::ClearKeyState();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // Type ids 600 + t: one output of connector type t; 700 + t: one input of type t.
    CInstRef Source(int type, int x = 2, int y = 2) {
        // The type tables repeat types, so a symbol is made on first use and shared afterwards.
        // Types must stay below 100, or the source ids would run into the sink ids at 700.
        if (!Symbols().count(600 + type))
            MakeSymbol(600 + type, -1, type);
        return CInstRef(Add(Root(), 600 + type, x, y));
    }
    CInstRef Sink(int type, int x = 20, int y = 2) {
        if (!Symbols().count(700 + type))
            MakeSymbol(700 + type, type, -1);
        return CInstRef(Add(Root(), 700 + type, x, y));
    }
    // With the default type, pin 0 is the Float input and pin 1 the Float output, since pins count
    // inputs first.
    CInstRef Float(int x, int y, int typeId = kFloatPair) { return CInstRef(Add(Root(), typeId, x, y)); }
    // Builds the component directly instead of through Add, because the section tests need the
    // CStreamProbe override to take part in the downstream collection.
    CStreamProbe* Stream(int typeId, int x) {
        auto* c = new CStreamProbe(m_synth.get(), Root(), Symbols()[typeId], BYTE(x), 2);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // First grid column after the component's box, so a neighbour whose box starts at Right(c) + 2
    // leaves a gap of 2.
    static int Right(CInstRef c) {
        int x, y, w, h;
        c.GetGridRect(x, y, w, h);
        return x + w;
    }
    // Moves the component so that its box starts at grid column left.
    static void PlaceLeftAt(CInstRef c, int left) {
        int x, y, w, h;
        c.GetGridRect(x, y, w, h);
        // The box need not start at m_x, so the position is shifted by the distance the box has to
        // move: with m_x 0 and a box at 2, a target of 15 gives 13. The result must fit 0..255 or
        // the cast wraps.
        c.GetInst()->m_x = BYTE(c.GetInst()->m_x + left - x);
    }
    // 0x10 and 0x11 are the virtual-key codes of Shift and Ctrl. The keys stay as set until they
    // are changed again or TearDown clears them.
    static void HoldShiftCtrl(bool down) {
        ui::SetKeyDown(0x10, down);
        ui::SetKeyDown(0x11, down);
    }

    int m_proximity = 0;
};

CLinkProposal P(CInstRef from, int fromPin, CInstRef to, int toPin) {
    return CLinkProposal(from, fromPin, to, toPin);
}

// ==== The compatibility rule ====================================================================

TEST_F(LinkRulesTest, ConnectorTypesDecideForPlainComponents) {
    // The rule has a direction: 2 may feed 39, but 39 may not feed 2. A change for one direction
    // therefore needs its own row for the other.
    struct Case {
        int from, to;
        bool allowed;
    };
    const Case cases[] = {
        {2, 2, true},   {1, 20, true},  {20, 39, true},  {2, 3, true},   {15, 9, true},
        {2, 39, true},  {3, 5, true},   {15, 28, true},  {39, 2, false}, {6, 39, true},
        {39, 28, true}, {28, 39, true}, {5, 6, false},   {44, 25, true}, {31, 44, true},
        {44, 39, false}, {27, 1, true}, {4, 1, true},    {10, 1, true},  {23, 1, true},
        {23, 2, true},  {33, 3, true},  {24, 2, true},   {33, 4, false}, {1, 8, true},
        {1, 14, true},  {1, 13, true},  {1, 17, true},   {1, 18, true},  {1, 10, true},
        {1, 23, true},  {1, 24, true},  {1, 33, true},   {8, 1, false},  {14, 1, false},
        {13, 1, false}, {17, 1, false}, {18, 1, false},  {9, 2, true},   {9, 8, true},
        {9, 39, false}, {9, 25, false}, {9, 26, false},  {9, 35, false}, {2, 9, true},
        {13, 9, true},  {35, 9, false}, {34, 9, false},  {37, 9, false}, {35, 38, true},
        {37, 35, true}, {38, 36, false}, {11, 1, true},  {11, 2, false}, {23, 10, true},
        {10, 23, true}, {10, 24, false}, {8, 14, false}, {4, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // A source has no inputs and a sink has no outputs, so the single connector of each is pin
        // 0.
        const CInstRef a = Source(c.from), b = Sink(c.to);
        EXPECT_EQ(M()->CanLink(a, 0, b, 0), c.allowed);
        HoldShiftCtrl(true);
        EXPECT_TRUE(M()->CanLink(a, 0, b, 0)) << "Shift and Ctrl allow any pair";
        // Both keys must be up before Ctrl is tested alone; with Shift still down the override
        // would allow the refused pairs too.
        HoldShiftCtrl(false);
        ui::SetKeyDown(0x11, true);
        EXPECT_EQ(M()->CanLink(a, 0, b, 0), c.allowed) << "Ctrl alone changes nothing";
        ui::SetKeyDown(0x11, false);
    }
    // A pin that is no input of the second component has type 0: only Trigger and Template
    // sources would pass, and an output of Float does not.
    const CInstRef a = Source(2), b = Float(30, 2);
    EXPECT_FALSE(M()->CanLink(a, 0, b, 1));
}

TEST_F(LinkRulesTest, DoubleFamilyRulesComeBeforeConnectorTypes) {
    // All six have a Float input and a Float output, a pair that the connector types allow. A
    // refusal from an output below must therefore come from the rule on component ids.
    for (int t = 520; t <= 525; ++t)
        MakeSymbol(t, 2, 2);
    // Spreads the components by the last digit of their id: 520 lands in column 2, 525 in column
    // 52.
    auto at = [&](int typeId) { return Float(2 + 10 * (typeId % 10), 2, typeId); };
    const CInstRef toDouble = at(520), toStream = at(521), add = at(522), round = at(523), sub = at(524),
                   mult = at(525), plain = Float(2, 20);
    const int in = 0, out = 1;
    struct Case {
        const char* what;
        CInstRef from;
        // Pin on the from side, which may be an input here: some rows start at pin 0 of 2Stream or
        // 2Double. The to side is pin 0 in each row.
        int pin;
        CInstRef to;
        bool allowed;
    };
    const Case cases[] = {
        {"2Stream input to DoubleAdd", toStream, in, add, true},
        {"2Stream input to a plain component", toStream, in, plain, false},
        {"2Stream input to 2Stream", toStream, in, toStream, true},
        {"2Double output to Round", toDouble, out, round, true},
        {"2Double output to a plain component", toDouble, out, plain, false},
        {"plain output to DoubleAdd", plain, out, add, false},
        {"DoubleSub output to DoubleMult", sub, out, mult, true},
        {"Round output to DoubleAdd", round, out, add, true},
        {"2Stream output to DoubleAdd", toStream, out, add, false},
        {"2Double input to DoubleAdd", toDouble, in, add, false},
        {"DoubleAdd output to a plain component", add, out, plain, false},
        {"2Double input to a plain component", toDouble, in, plain, false},
        {"2Stream output to a plain component, by types", toStream, out, plain, true},
        {"plain output to 2Double, by types", plain, out, toDouble, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(M()->CanLink(c.from, c.pin, c.to, 0), c.allowed);
    }
}

// The answer depends on what can be reached downstream of the target as well as on the two pins.
// The ids 8 and 145 matter here, while 310 to 312 only supply sources and a neutral target. The
// type 39 inputs accept both Mono and Poly, as the links to the plain component show, so the
// refusals come from the section tests.
TEST_F(LinkRulesTest, SectionTestsRefuseJoiningPolyAndMonoSections) {
    MakeSymbol(8, 39, 6);   // Poly to Mono stand-in
    MakeSymbol(145, 6, 5);  // the poly feedback partner
    MakeSymbol(310, -1, 6); // a Mono source
    MakeSymbol(311, -1, 5); // a Poly source
    MakeSymbol(312, 39, 39);
    CStreamProbe* mono = Stream(310, 2);
    CStreamProbe* poly = Stream(311, 12);
    CStreamProbe* p2m = Stream(8, 24);
    CStreamProbe* plain = Stream(312, 36);
    CStreamProbe* back = Stream(145, 48);

    EXPECT_FALSE(M()->CanLink(mono, 0, p2m, 0)) << "Mono into a chain that reaches a Poly to Mono";
    EXPECT_TRUE(M()->CanLink(mono, 0, plain, 0));
    EXPECT_TRUE(M()->CanLink(poly, 0, p2m, 0)) << "only a Poly to Mono downstream: no poly feedback";
    // Links the output of 8 to the input of 145. The pair asked about next is the same as before;
    // only the chain behind it has grown.
    CInstRef(p2m).MakeLink(1, back, 0, true);
    EXPECT_FALSE(M()->CanLink(poly, 0, p2m, 0)) << "both 8 and 145 downstream";
    EXPECT_TRUE(M()->CanLink(poly, 0, plain, 0));
    // The link to 145 is still in place, so both pairs refused above are now allowed by the keys
    // alone.
    HoldShiftCtrl(true);
    EXPECT_TRUE(M()->CanLink(mono, 0, p2m, 0));
    EXPECT_TRUE(M()->CanLink(poly, 0, p2m, 0));
}

TEST_F(LinkRulesTest, CanLinkAtFindsConnectorsUnderPoints) {
    const CInstRef a = Float(2, 2), b = Float(20, 2);
    // Points are in view pixels, so pin centres and empty spots are both worked out from the
    // modifier's current zoom.
    const float z = M()->GetZoom();
    const gfx::PointF out = a.GetPinCentre(1, z), in = b.GetPinCentre(0, z);
    const int ox = int(out.X), oy = int(out.Y), ix = int(in.X), iy = int(in.Y);
    EXPECT_TRUE(M()->CanLinkAt(ox, oy, ix, iy, false));
    EXPECT_FALSE(M()->CanLinkAt(int(100 * z), int(100 * z), ix, iy, false)) << "first point on no component";
    const gfx::RectF body = b.GetRect(z);
    EXPECT_FALSE(M()->CanLinkAt(ox, oy, int(body.X + body.Width / 2), int(body.Y + 2 * z), false))
        << "second point on a component but not on a connector";
    // The last argument lets an existing link pass, as the final two checks show, but it does not
    // replace a component under the second point.
    EXPECT_FALSE(M()->CanLinkAt(ox, oy, int(100 * z), int(100 * z), true));
    a.MakeLink(1, b, 0, true);
    EXPECT_FALSE(M()->CanLinkAt(ox, oy, ix, iy, false)) << "the link exists";
    EXPECT_TRUE(M()->CanLinkAt(ox, oy, ix, iy, true));
}

// ==== Neighbour proposals =======================================================================

TEST_F(LinkRulesTest, NeighbourProposalsOneEachWayOnMatchingRows) {
    // Wide enough that the gaps of 2 do not limit the result, leaving rows, order and existing
    // links to decide.
    GetAppOptions()->m_autoLinkProximity = 20;
    const CInstRef s = Float(20, 10);
    const CInstRef left = Float(20 - 10, 10);
    const CInstRef right = Float(Right(s) + 2, 10);
    const CInstRef far = Float(Right(right) + 2, 10);
    std::vector<CLinkProposal> got = M()->ProposeNeighbourLinks({s});
    EXPECT_EQ(got, (std::vector<CLinkProposal>{P(left, 1, s, 0), P(s, 1, right, 0)}))
        << "incoming first, then outgoing; the farther right neighbour gets nothing";

    // Rows that overlap but connector tops that differ propose nothing that way.
    right.GetInst()->m_y = 11;
    got = M()->ProposeNeighbourLinks({s});
    EXPECT_EQ(got, (std::vector<CLinkProposal>{P(left, 1, s, 0), P(s, 1, far, 0)}))
        << "the nearer neighbour's rows do not match: the next one is tried";
    // Puts the rows back in line, so that the next result differs from the first only through the
    // link made there.
    right.GetInst()->m_y = 10;

    // An existing link is not proposed again.
    left.MakeLink(1, s, 0, true);
    got = M()->ProposeNeighbourLinks({s});
    EXPECT_EQ(got, (std::vector<CLinkProposal>{P(s, 1, right, 0)}));
}

TEST_F(LinkRulesTest, NeighbourProposalsFollowProximityAndTypes) {
    const CInstRef s = Float(2, 10);
    const CInstRef area = Sink(8, 0, 10); // Float may not feed Area
    const CInstRef far = Float(0, 10);
    // Gaps are counted between boxes, so the boxes are placed, not the origins: area starts 1
    // column after s and far starts 5 after it. At proximity 5 only area is near enough, and its
    // type is refused; at 6 far comes into reach.
    PlaceLeftAt(area, Right(s) + 1);
    PlaceLeftAt(far, Right(s) + 5);
    GetAppOptions()->m_autoLinkProximity = 5; // a gap of 5 is not closer than 5
    EXPECT_TRUE(M()->ProposeNeighbourLinks({s}).empty());
    GetAppOptions()->m_autoLinkProximity = 6;
    EXPECT_EQ(M()->ProposeNeighbourLinks({s}), (std::vector<CLinkProposal>{P(s, 1, far, 0)}))
        << "the nearer neighbour refuses the type";
    (void)area;
    // The same selection has just given a proposal, so the empty result is due to the missing
    // synth. It is set back so the modifier leaves the test as it came.
    M()->SetSynth(nullptr);
    EXPECT_TRUE(M()->ProposeNeighbourLinks({s}).empty());
    M()->SetSynth(m_synth.get());
}

// ==== Chain proposals ===========================================================================

TEST_F(LinkRulesTest, ChainProposalsLinkColumnByColumn) {
    // The proposals go from each column to the next one on the right, worked out from grid
    // positions. In the second case the columns from left to right are indexes 1, 2 and 0, which
    // gives 1 to 2 and then 2 to 0.
    struct Placed {
        int x, y, typeId;
    };
    struct Case {
        const char* what;
        std::vector<Placed> layout; // selected in this order
        // Indexes refer to the layout order above. Pins count inputs first, so on kTwoInputs pins
        // 0 and 1 are the inputs at rows 1 and 3.
        std::vector<std::array<int, 4>> expected; // from index, pin, to index, pin
        std::vector<std::array<int, 4>> existing; // links made first
    };
    // An input counts as taken once it is proposed: with two sources and kTwoInputs, the first
    // gets pin 0 and the second pin 1. A source alone in its column feeds both targets, but with
    // another source below it, it stops after the first and leaves the second target to that one.
    const Case cases[] = {
        {"three columns", {{2, 2, kFloatPair}, {20, 2, kFloatPair}, {40, 2, kFloatPair}}, {{0, 1, 1, 0}, {1, 1, 2, 0}}, {}},
        {"selection order does not matter",
         {{40, 2, kFloatPair}, {2, 2, kFloatPair}, {20, 2, kFloatPair}},
         {{1, 1, 2, 0}, {2, 1, 0, 0}},
         {}},
        {"a column of two feeds the first free inputs",
         {{2, 2, kFloatPair}, {2, 12, kFloatPair}, {20, 2, kTwoInputs}},
         {{0, 1, 2, 0}, {1, 1, 2, 1}},
         {}},
        {"a linked input is skipped",
         {{2, 2, kFloatPair}, {20, 2, kTwoInputs}, {2, 30, kFloatPair}},
         {{0, 1, 1, 1}},
         {{2, 1, 1, 0}}},
        {"one source fans out over the target column",
         {{2, 2, kFloatPair}, {20, 2, kFloatPair}, {20, 12, kFloatPair}},
         {{0, 1, 1, 0}, {0, 1, 2, 0}},
         {}},
        {"a component below the source stops it; it feeds the rest",
         {{2, 2, kFloatPair}, {2, 12, kFloatPair}, {20, 2, kFloatPair}, {20, 12, kFloatPair}},
         {{0, 1, 2, 0}, {1, 1, 3, 0}},
         {}},
        {"overlapping columns are not linked", {{2, 2, kFloatPair}, {5, 12, kFloatPair}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one root, so the components of the case before must go first. Index 0 is
        // deleted each time because the count shrinks with every removal.
        while (Root()->GetInstCount() > 0)
            CInstRef(Root()->GetContents()->GetInst(0)).DeleteFromParent();
        std::vector<CInstRef> placed;
        for (const Placed& p : c.layout)
            placed.push_back(Float(p.x, p.y, p.typeId));
        for (const auto& e : c.existing)
            placed[size_t(e[0])].MakeLink(e[1], placed[size_t(e[2])], e[3], true);
        M()->m_selection = placed;
        // Drops the last placed component, so a case with an existing link must list that link's
        // source last in its layout, as index 2 is here.
        if (!c.existing.empty())
            M()->m_selection.pop_back(); // the source of the existing link is not selected
        std::vector<CLinkProposal> expected;
        for (const auto& e : c.expected)
            expected.push_back(P(placed[size_t(e[0])], e[1], placed[size_t(e[2])], e[3]));
        // Compares whole vectors, so the order of the proposals is part of the expectation.
        EXPECT_EQ(M()->ProposeChainLinks(), expected);
    }
    M()->m_selection.clear();
    EXPECT_TRUE(M()->ProposeChainLinks().empty());
}

} // namespace
