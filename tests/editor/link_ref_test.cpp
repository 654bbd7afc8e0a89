// Link references: bend-point insertion order, clamping, removal, empty segments and the ends.
#include <cmath>

#include "editor/editor_fixture.h"
#include "model/link.h"

namespace {

using namespace editortest;

// Exercises one link between two components through CLinkRef: its geometry, its ends, and the bend
// points added, moved, found and removed along it. SetUp makes a fresh straight link for each
// test, from grid (8, 3) to (30, 3). The tests work at zoom 8, so that link runs from pixel (64,
// 24) to (240, 24), and expected pixels are grid positions times 8.
class LinkRefTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        a = AddSwatch(2, 2);  // output at (8, 3)
        b = AddSwatch(30, 2); // input at (30, 3)
        link = CLinkRef(Link(Root(), a, 0, b, 0));
    }
    CSwatch* a = nullptr;
    CSwatch* b = nullptr;
    CLinkRef link;
};

TEST_F(LinkRefTest, StraightLinkGeometry) {
    const float z = 8;
    EXPECT_EQ(link.GetStartPoint(z), gfx::PointF(64, 24));
    EXPECT_EQ(link.GetEndPoint(z), gfx::PointF(240, 24));
    EXPECT_EQ(link.GetBounds(z), gfx::RectF(64, 24, 176, 0));
    EXPECT_TRUE(link.HitTest(gfx::PointF(150, 27), 8, z));
    EXPECT_FALSE(link.HitTest(gfx::PointF(150, 40), 8, z));
    const CLinkEnds ends = link.GetEnds();
    EXPECT_EQ(ends.start, CInstRef(a));
    EXPECT_EQ(ends.startPin, 1) << "output 0 after the one input";
    EXPECT_EQ(ends.end, CInstRef(b));
    EXPECT_EQ(ends.endPin, 0);
    EXPECT_EQ(link.GetOutputOrder(), 0);
    EXPECT_EQ(CLinkRef().GetInputOrder(), -1);
}

// The returned index is the new point's place along the path, not the order of insertion: x 120
// goes in first, x 80 before it, x 200 last.
TEST_F(LinkRefTest, BendPointsInsertInPathOrder) {
    const float z = 8;
    EXPECT_EQ(link.InsertBendPoint(gfx::PointF(120, 24), z), 0) << "straight link";
    EXPECT_EQ(link.InsertBendPoint(gfx::PointF(80, 24), z), 0) << "before the first";
    // With two bend points a point on the last segment is appended.
    EXPECT_EQ(link.InsertBendPoint(gfx::PointF(200, 24), z), 2);
    EXPECT_EQ(link.GetBendPointCount(), 3);
    EXPECT_EQ(link.InsertBendPoint(gfx::PointF(200, 100), z), -1) << "off the link";

    // The target is grid row 300 and a negative column; both are clamped to 0..255. Reading back
    // at zoom 1 shows grid units.
    link.MoveBendPoint(0, -5, 300 * z, z);
    EXPECT_EQ(link.GetBendPoints(1)[0], gfx::PointF(0, 255));
    gfx::PointF found;
    // The query is one pixel off in x and y, within the radius of 4, and the point's own centre
    // comes back.
    EXPECT_EQ(link.FindBendPoint(gfx::PointF(25 * z + 1, 3 * z - 1), z / 2, z, &found), 2);
    EXPECT_EQ(found, gfx::PointF(25 * z, 3 * z));

    link.DeleteBendPoint(1);
    EXPECT_EQ(link.GetBendPointCount(), 2);
    link.SetBendPoints({}, z);
    EXPECT_FALSE(link.HasBendPoints());
    EXPECT_EQ(link.m_pLink->GetPoints(), nullptr);
}

TEST_F(LinkRefTest, CoincidentPointsAreSkippedNotDividedBy) {
    const float z = 8;
    // A bend point on the start point makes an empty first segment.
    link.SetBendPoints({link.GetStartPoint(z), gfx::PointF(100, 24)}, z);
    // Starts outside 0..1, so a call that leaves it unset fails the range checks. The first
    // segment has length 0, and dividing 0 by 0 there would make the foot NaN.
    float t = -1;
    gfx::PointF foot;
    const int s = link.FindSegment(gfx::PointF(150, 26), z, z, &t, &foot);
    EXPECT_GE(s, 1);
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
    EXPECT_FALSE(std::isnan(foot.X));
}

} // namespace
