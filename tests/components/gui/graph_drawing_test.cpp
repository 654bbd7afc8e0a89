// Graph drawing on an offscreen panel checked with pixel probes (Graph Lines CL and Graph
// Lines, Graph Dots, Point Array Lines), and Float Array Draw driven by drag sequences. The
// pictures are kept in build/artefacts/graph_drawing/ for review.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "components/gui/draw/graph_drawing.h"
#include "draw_fixture.h"
#include "engine/synth.h"
#include "model/float_buffer.h"
#include "model/inst_input.h"
#include "model/point_array.h"
#include "platform/base/archive.h"
#include "support/test_env.h"

namespace drawtest {
namespace {

// Paint clears the bitmap to this colour and Blank compares against it, so a pixel counts as
// marked as soon as it differs from opaque white, even by a faint tint.
const gfx::Color kBack(255, 255, 255, 255);
const gfx::Color kRed(255, 255, 0, 0);
const gfx::Color kBlue(255, 0, 0, 255);

// Answers float array, graph and point array pulls.
class CDataSource : public CInst {
public:
    using CInst::CInst;
    // Hands out the address of the live vector, so a test can change m_values between triggers and
    // the next pull sees the change. With m_array false the pull yields null, which makes a
    // consumer turn to the graph instead.
    std::vector<float>* R2L_GetFloatArray(int, int) override { return m_array ? &m_values : nullptr; }
    CFloatBuffer* R2L_GetGraph(int, int) override { return m_graph.get(); }
    CPointArray* R2L_GetPointArray(int, int) override { return &m_points; }
    // Copies the values into a fresh buffer that replaces any earlier one. Until this is called,
    // R2L_GetGraph returns null.
    void SetGraph(const std::vector<float>& v) {
        m_graph = std::make_unique<CFloatBuffer>(int(v.size()));
        std::copy(v.begin(), v.end(), m_graph->GetData());
    }
    bool m_array = true;
    std::vector<float> m_values;
    std::unique_ptr<CFloatBuffer> m_graph;
    // Storage for the coordinates that m_points refers to by address once Points has wired it up,
    // so these vectors have to stay in this object while the points are in use.
    std::vector<float> m_x, m_y;
    CPointArray m_points;
};

// Logs the arrays sent to it.
class CArrayListener : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    // Pulls the array back through input 0 while the trigger is running and stores a copy, because
    // the sender goes on changing its own vector. A null array is logged as an empty one, so the
    // log cannot tell the two apart.
    void L2R_TriggerId(int id, int) override {
        const std::vector<float>* a = GetInput(0)->R2L_GetFloatArray(id);
        m_sent.push_back(a ? *a : std::vector<float>{});
    }
    std::vector<std::vector<float>> m_sent;
};

class GraphDrawTest : public DrawTest {
protected:
    // Symbol numbers for the test's own sources and listener. SetUp gives them connectors, and the
    // helpers use them as indices into Symbols().
    static constexpr int kArraySym = 340, kPointsSym = 341, kArrayListener = 342;

    // Declares the input and output types of each symbol before any instance is made from it. The
    // position in a list is the index used when linking: for 230 the array is input 1, the Area
    // input 2, the pen input 3 and the fill mode input 7.
    void SetUp() override {
        DrawTest::SetUp();
        const int v = ctView;
        Connectors(kArraySym, {}, {ctFloatArray});
        Connectors(kPointsSym, {}, {ctPointArray});
        Connectors(kArrayListener, {ctFloatArray}, {});
        Connectors(230, {v, ctFloatArray, ctArea, ctPen, ctBoolean, ctBoolean, ctBoolean, ctInt}, {v});
        Connectors(163, {v, ctFloatArray, ctArea, ctPen}, {v});
        Connectors(618, {v, ctFloatArray, ctArea, ctColour, ctFloat, ctBoolean}, {v});
        Connectors(241, {v, ctArea, ctPointArray, ctPen, ctBoolean, ctBoolean}, {v});
        Connectors(613, {ctInt, ctInt, ctFloat, ctBoolean, ctTrigger, ctFloatArray}, {ctFloatArray});
    }

    // Creates a source, adds it to the module's contents and links its output 0 to the given
    // input. The returned pointer lets a test adjust the source afterwards. The symbol has to be
    // one whose output type suits that input, hence kPointsSym for point arrays.
    CDataSource* Data(CInst* to, int in, std::vector<float> values, int symbol = kArraySym) {
        auto* d = new CDataSource(m_synth.get(), m_module, moduletest::Symbols()[symbol], 0, 0);
        m_module->GetContents()->AddInst(d);
        d->m_values = std::move(values);
        Link(m_module, d, 0, to, in);
        return d;
    }
    // The count is passed apart from the vectors and may exceed their length, which the
    // pa_curve_short case relies on. The pointers are set to the source's own members, not to the
    // parameters, which are gone after the return.
    CDataSource* Points(CInst* to, int in, std::vector<float> x, std::vector<float> y, int count) {
        CDataSource* d = Data(to, in, {}, kPointsSym);
        d->m_x = std::move(x);
        d->m_y = std::move(y);
        d->m_points.m_count = count;
        d->m_points.m_pX = &d->m_x;
        d->m_points.m_pY = &d->m_y;
        return d;
    }

    // Grid point (x, y) is pixel (8x, 8y); the graphs' Area (2, 2, 14, 8) is pixels
    // (16, 16, 112, 64), inside the panel's clip (8, 8, 128, 80).
    std::unique_ptr<gfx::Bitmap> Paint(const std::string& name) {
        auto bitmap = std::make_unique<gfx::Bitmap>(160, 100);
        gfx::Graphics g(bitmap.get());
        g.Clear(kBack);
        // Without smoothing, edge pixels are not blended with the background, so probes can
        // compare for the exact pen colour.
        g.SetSmoothingMode(gfx::SmoothingMode::None);
        m_gui->DrawPanel(0, 0, &g, 8, nullptr, nullptr, false);
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "graph_drawing";
        std::filesystem::create_directories(dir);
        bitmap->Save((dir / (name + ".png")).string());
        return bitmap;
    }
    // Builds a complete 230 graph under the panel's view with every input linked. The pen width of
    // 0.125 grid units is 1 pixel at the 8 pixel grid that Paint uses.
    CInstDrawGraphLinesCL* LinesCL(std::vector<float> values, bool centred, bool log, bool curve, int mode,
                                   gfx::Color pen = kRed) {
        auto* c = Below<CInstDrawGraphLinesCL>(m_gui, 230);
        Data(c, 1, std::move(values));
        AreaTo(c, 2, 2, 2, 14, 8);
        PenTo(c, 3, pen, 0.125f);
        Bool(c, 4, centred);
        Bool(c, 5, log);
        Bool(c, 6, curve);
        Int(c, 7, mode);
        return c;
    }
    static bool Blank(const gfx::Bitmap& b, int x, int y) { return b.GetPixel(x, y) == kBack; }
    // Mean x of the marked pixels in the highest row that has any; -1 when none.
    static float TopmostX(const gfx::Bitmap& b) {
        // Rows are scanned from the top and the first marked one decides. Averaging handles a flat
        // peak several pixels wide: marks at x 52, 53 and 54 give 53.
        for (int y = 0; y < int(b.GetHeight()); ++y) {
            float sum = 0;
            int count = 0;
            for (int x = 0; x < int(b.GetWidth()); ++x)
                if (!Blank(b, x, y)) {
                    sum += float(x);
                    ++count;
                }
            if (count)
                return sum / float(count);
        }
        return -1;
    }
    // y of the highest marked pixel in column x; -1 when none.
    static int TopmostY(const gfx::Bitmap& b, int x) {
        for (int y = 0; y < int(b.GetHeight()); ++y)
            if (!Blank(b, x, y))
                return y;
        return -1;
    }
    // Scans whole columns from the right edge inwards and stops at the first one holding a mark;
    // -1 when the bitmap is blank.
    static int RightmostX(const gfx::Bitmap& b) {
        for (int x = int(b.GetWidth()) - 1; x >= 0; --x)
            for (int y = 0; y < int(b.GetHeight()); ++y)
                if (!Blank(b, x, y))
                    return x;
        return -1;
    }
};

TEST(GraphDrawMaths, LogFractionAndValuePlacement) {
    // On the log scale the fraction is 1 + 0.1 * log2(index / (n - 1)). Index 1 of 11 gives
    // log2(0.1) = -3.322 and so 0.668, while the last index gives log2(1) = 0 and lands exactly on
    // the right edge. For index 1 of 1100 the logarithm is about -10.1, which takes the result
    // just below zero.
    EXPECT_NEAR(graphdraw::LinesClFraction(1, 11, true), 1 + 0.1 * std::log2(0.1), 1e-6);
    EXPECT_NEAR(graphdraw::LinesClFraction(1, 11, true), 0.668, 1e-3);
    EXPECT_FLOAT_EQ(graphdraw::LinesClFraction(10, 11, true), 1.0f);
    EXPECT_LT(graphdraw::LinesClFraction(1, 1100, true), 0.0f); // early points fall left of the Area
    EXPECT_FLOAT_EQ(graphdraw::LinesClFraction(2, 4, false), 2.0f / 3.0f);
    // The rectangle spans y 8 to 88. Centred values run from -1 at the bottom to 1 at the top with
    // 0 halfway at 48; otherwise 0 is the bottom and 1 the top.
    const gfx::RectF r(8, 8, 128, 80);
    EXPECT_FLOAT_EQ(graphdraw::ValueY(r, 1, true), 8);
    EXPECT_FLOAT_EQ(graphdraw::ValueY(r, -1, true), 88);
    EXPECT_FLOAT_EQ(graphdraw::ValueY(r, 0, true), 48);
    EXPECT_FLOAT_EQ(graphdraw::ValueY(r, 0, false), 88);
    EXPECT_FLOAT_EQ(graphdraw::ValueY(r, 1, false), 8);
}

// One value at the top of the Area, the others at its bottom: the peak of the line is where
// that point sits.
TEST_F(GraphDrawTest, BothGraphLinesPlacePointsAtTheirSpacing) {
    struct Case {
        const char* name;
        bool plain, log;
        int n, peak;
        // The CL graph divides by n - 1, so its last point reaches the right edge. The plain graph
        // divides by n: point 1 of 4 is at 16 + 0.25 * 112 = 44, against 53.3 for the CL graph.
        float fraction; // of the Area's width
    } cases[] = {
        {"cl_linear_4_1", false, false, 4, 1, 1.0f / 3},
        {"cl_linear_4_3", false, false, 4, 3, 1.0f},
        {"cl_log_11_1", false, true, 11, 1, 1 + 0.1f * std::log2(0.1f)},
        {"cl_log_11_2", false, true, 11, 2, 1 + 0.1f * std::log2(0.2f)},
        {"plain_4_1", true, false, 4, 1, 0.25f},
        {"plain_4_3", true, false, 4, 3, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture so that graphs from earlier cases are not in the panel and cannot
        // add marks to this picture. The calls stay balanced with the SetUp before the test body
        // and the TearDown after it.
        TearDown();
        SetUp();
        // The bottom of the range differs: -1 for the plain graph, 0 for the CL graph when it is
        // not centred. With the wrong filler the peak would not stand on a baseline at the Area's
        // bottom.
        std::vector<float> values(size_t(c.n), c.plain ? -1.0f : 0.0f);
        values[size_t(c.peak)] = 1.0f;
        if (c.plain) {
            auto* g = Below<CInstDrawGraphLines>(m_gui, 163);
            Data(g, 1, values);
            AreaTo(g, 2, 2, 2, 14, 8);
            PenTo(g, 3, kRed, 0.125f);
        } else {
            LinesCL(values, false, c.log, false, 0);
        }
        const auto b = Paint(c.name);
        EXPECT_NEAR(TopmostX(*b), 16 + c.fraction * 112, 1.5);
        // Checks the height in the column where the peak is expected, so a peak of the right
        // height in the wrong place fails too. For cl_linear_4_1 that column is 53.
        EXPECT_NEAR(TopmostY(*b, int(std::lround(16 + c.fraction * 112))), 16, 1.5);
        if (c.plain) { // the last point stops a step short of the right edge
            EXPECT_LE(RightmostX(*b), 16 + 0.75 * 112 + 1);
        }
    }
}

TEST_F(GraphDrawTest, CurveBulgesPastTheStraightLines) {
    // Points (16, 80), (72, 16), (128, 80); at x = 40 the straight line is at y = 52.6 and the
    // cardinal curve of tension 0.5 near y = 44.
    LinesCL({0, 1, 0}, false, false, false, 0);
    const auto straight = Paint("straight");
    EXPECT_NEAR(TopmostY(*straight, 40), 52.6, 1.5);
    TearDown();
    SetUp();
    // Same points with only the curve flag changed. Halfway along the first segment, the Bezier
    // form with control points (25.3, 69.3) and (53.3, 16) passes (40.5, 44), well above the
    // straight line. The curve still goes through its middle point, hence the check at x = 72.
    LinesCL({0, 1, 0}, false, false, true, 0);
    const auto curve = Paint("curve");
    EXPECT_NEAR(TopmostY(*curve, 40), 44, 2);
    EXPECT_NEAR(TopmostY(*curve, 72), 16, 1);
}

TEST_F(GraphDrawTest, FillsReachTheBaseline) {
    struct Case {
        const char* name;
        bool centred;
        // Each list pairs pixels between line and baseline with pixels outside that band. In the
        // centred case (70, 60) has to stay blank although it lies inside the Area, because the
        // fill stops at the middle, y 48.
        int mode;
        // (x, y) marked or blank
        std::vector<std::tuple<int, int, bool>> probes;
    } cases[] = {
        // value 0.5: line at y 48 (baseline 80) or, centred, y 32 (baseline 48)
        {"fill_none", false, 0, {{70, 65, false}, {70, 30, false}}},
        {"fill_solid", false, 1, {{70, 65, true}, {18, 78, true}, {70, 30, false}, {70, 84, false}}},
        {"fill_solid_centred", true, 1, {{70, 40, true}, {70, 60, false}, {70, 20, false}}},
        {"fill_gradient", false, 2, {{70, 65, true}, {70, 30, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LinesCL({0.5f, 0.5f, 0.5f, 0.5f}, c.centred, false, false, c.mode);
        const auto b = Paint(c.name);
        // The outline is checked in every mode, so a fill that spills above the line fails here as
        // well.
        EXPECT_NEAR(TopmostY(*b, 70), c.centred ? 32 : 48, 1);
        for (const auto& [x, y, marked] : c.probes)
            EXPECT_EQ(!Blank(*b, x, y), marked) << x << ", " << y;
        if (c.mode == 1 && !c.centred) {
            EXPECT_EQ(b->GetPixel(70, 65), kRed);
        }
        if (c.mode == 2) {
            // Pen colour near the line, the faint centre colour towards (left, baseline).
            const gfx::Color edge = b->GetPixel(110, 50), centre = b->GetPixel(70, 78);
            // Green tells how strong the colour is: it is 0 in the pen's red and 255 in the white
            // background, while red is 255 in both. A value over 150 but under 255 is therefore a
            // faint tint, not bare background.
            EXPECT_GT(edge.GetR(), 200);
            EXPECT_LT(edge.GetG(), 100);
            EXPECT_GT(centre.GetG(), 150);
            EXPECT_LT(centre.GetG(), 255);
        }
    }
}

// An unlinked center input has to act like true. Three zeros then lie at y 48, at x 16, 72 and
// 128; with false they lie at y 80. A single value draws no dots and also ends the chain, so the
// rectangle below is missing.
TEST_F(GraphDrawTest, DotsCentreWhenCenterIsUnlinked) {
    struct Case {
        const char* name;
        std::vector<float> values;
        int center; // -1 unlinked, else the linked value
        bool dotsAtMiddle, dotsAtBottom, chainDrawn;
    } cases[] = {
        {"dots_unlinked", {0, 0, 0}, -1, true, false, true},
        {"dots_false", {0, 0, 0}, 0, false, true, true},
        {"dots_true", {0, 0, 0}, 1, true, false, true},
        {"dots_one_value", {0}, -1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto* dots = Below<CInstDrawGraphDots>(m_gui, 618);
        Data(dots, 1, c.values);
        AreaTo(dots, 2, 2, 2, 14, 8);
        ColourTo(dots, 3, kRed);
        Float(dots, 4, 0.5f); // 4 pixels
        // The input is left without a link for -1, since linking a false constant would be a
        // different case from having no link.
        if (c.center >= 0)
            Bool(dots, 5, c.center != 0);
        // A blue rectangle linked below the dots shows whether the draw call was passed on. It
        // sits in the Area's top left corner, away from the dots at y 48 and y 80.
        auto* after = Below<CInstDrawFilled>(dots, 218, CInstDrawFilled::Shape::Rect);
        AreaTo(after, 1, 2, 2, 1, 1); // pixels (16, 16, 8, 8)
        ColourTo(after, 2, kBlue);
        const auto b = Paint(c.name);
        EXPECT_EQ(b->GetPixel(72, 48) == kRed, c.dotsAtMiddle);
        EXPECT_EQ(b->GetPixel(72, 78) == kRed && b->GetPixel(126, 78) == kRed, c.dotsAtBottom);
        EXPECT_EQ(b->GetPixel(20, 20) == kBlue, c.chainDrawn);
    }
}

TEST_F(GraphDrawTest, DotsTakeAGraphValue) {
    auto* dots = Below<CInstDrawGraphDots>(m_gui, 618);
    CDataSource* d = Data(dots, 1, {});
    // Makes the array pull return null while the link stays in place, so the values can only come
    // from the graph. With center unlinked, 1 goes to the top left corner of the Area and -1 to
    // the bottom right.
    d->m_array = false;
    d->SetGraph({1, -1});
    AreaTo(dots, 2, 2, 2, 14, 8);
    ColourTo(dots, 3, kRed);
    Float(dots, 4, 0.5f);
    const auto b = Paint("dots_graph");
    EXPECT_EQ(b->GetPixel(17, 17), kRed);  // (16, 16)
    EXPECT_EQ(b->GetPixel(127, 79), kRed); // (128, 80)
}

TEST_F(GraphDrawTest, PointArrayLinesCentredAndNot) {
    struct Case {
        const char* name;
        bool centred, curve;
        // Number of points announced to the component. Both coordinate vectors hold two entries,
        // so 3 asks for one more than they contain.
        int count;
        int midX, midY;   // a pixel on the line
        int offX, offY;   // a pixel off it
        bool toOrigin = false; // a leg towards pixel (0, 0)
    } cases[] = {
        // (0, 0) to (1, 0): (16, 80) to (128, 80), or centred (72, 48) to (128, 48)
        {"pa_plain", false, false, 2, 40, 80, 100, 48},
        {"pa_centred", true, false, 2, 100, 48, 40, 48},
        {"pa_curve", false, true, 2, 40, 80, 100, 48},
        // the third point is (0, 0): the first leg swings below the Area, the second runs to the corner
        {"pa_curve_short", false, true, 3, 20, 80, 100, 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto* pa = Below<CInstDrawPALines>(m_gui, 241);
        AreaTo(pa, 1, 2, 2, 14, 8);
        Points(pa, 2, {0, 1}, {0, 0}, c.count);
        // A width of 0.25 grid units is a 2 pixel line. The probe below accepts the expected row
        // or either neighbour, as the two rows may fall on either side of the centre.
        PenTo(pa, 3, kRed, 0.25f);
        Bool(pa, 4, c.centred);
        Bool(pa, 5, c.curve);
        auto* after = Below<CInstDrawFilled>(pa, 218, CInstDrawFilled::Shape::Rect);
        AreaTo(after, 1, 2, 2, 1, 1); // pixels (16, 16, 8, 8)
        ColourTo(after, 2, kBlue);
        const auto b = Paint(c.name);
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
            near = near || b->GetPixel(c.midX, c.midY + dy) == kRed;
        EXPECT_TRUE(near);
        EXPECT_TRUE(Blank(*b, c.offX, c.offY));
        EXPECT_EQ(b->GetPixel(20, 20), kBlue);
        // Searches x 28 to 59, y 8 to 39 for the leg to the corner: a straight run from (128, 80)
        // to (0, 0) passes (40, 25). The two-point lines stay at y 48 or 80, out of this box, and
        // the blue rectangle ends left of it.
        bool upperLeft = false;
        for (int y = 8; y < 40; ++y)
            for (int x = 28; x < 60; ++x)
                upperLeft = upperLeft || b->GetPixel(x, y) == kRed;
        EXPECT_EQ(upperLeft, c.toOrigin);
    }
}

// The point array exists but has a count of 0, and no pen is linked. The component has to pass the
// call on regardless, unlike Graph Dots with too few values, which ends the chain.
TEST_F(GraphDrawTest, PointArrayLinesPassTheCallOnWithoutData) {
    auto* pa = Below<CInstDrawPALines>(m_gui, 241);
    AreaTo(pa, 1, 2, 2, 14, 8);
    Points(pa, 2, {}, {}, 0);
    auto* after = Below<CInstDrawFilled>(pa, 218, CInstDrawFilled::Shape::Rect);
    AreaTo(after, 1, 2, 2, 1, 1); // pixels (16, 16, 8, 8)
    ColourTo(after, 2, kBlue);
    const auto b = Paint("pa_empty");
    EXPECT_EQ(b->GetPixel(20, 20), kBlue);
}

// ---- Float Array Draw ------------------------------------------------------------------------

class FloatArrayDrawTest : public GraphDrawTest {
protected:
    void SetUp() override {
        GraphDrawTest::SetUp();
        m_fad = Make<CInstFloatArrayDraw>(613);
        // The returned constants are kept so that Run can change their values later. Such a write
        // sends no trigger by itself; the component is told by an explicit L2R_TriggerId call.
        m_n = Int(m_fad, 0, 0);
        m_index = Int(m_fad, 1, 0);
        m_value = Float(m_fad, 2, 0);
        m_drag = Bool(m_fad, 3, false);
        m_replace = Data(m_fad, 5, {});
        auto* l = new CArrayListener(m_synth.get(), m_module, moduletest::Symbols()[kArrayListener], 0, 0);
        m_module->GetContents()->AddInst(l);
        Link(m_module, m_fad, 0, l, 0);
        // Drops whatever was sent while the fixture was being linked up, so the log starts empty.
        l->m_sent.clear();
        m_out = l;
    }

    // One action on the component. For N the index field carries the new array size; for Set it is
    // the position to draw at. Drag defaults to true because most Set steps belong to a held drag.
    struct Step {
        enum Kind { N, Set, Replace } kind;
        int index = 0;
        float value = 0;
        bool drag = true;
        std::vector<float> replace = {};
    };
    struct Expect {
        std::vector<float> values;
        bool sent;
    };
    // Plays the steps in order on one component, so array contents and drag state carry over from
    // each step to the next. Inputs are written first and the matching trigger sent afterwards: 0
    // for the size, 4 for a set, 5 for a replacement.
    void Run(const std::vector<std::pair<Step, Expect>>& steps) {
        int at = 0;
        for (const auto& [s, e] : steps) {
            SCOPED_TRACE("step " + std::to_string(at++));
            m_out->m_sent.clear();
            // A new id per step marks each one as a separate trigger event.
            const int id = m_fad->NextTriggerId();
            switch (s.kind) {
            case Step::N:
                m_n->m_int = s.index;
                m_fad->L2R_TriggerId(id, 0);
                break;
            case Step::Set:
                m_index->m_int = s.index;
                m_value->m_float = s.value;
                m_drag->m_bool = s.drag;
                m_fad->L2R_TriggerId(id, 4);
                break;
            case Step::Replace:
                m_replace->m_values = s.replace;
                m_fad->L2R_TriggerId(id, 5);
                break;
            }
            EXPECT_EQ(m_fad->m_values, e.values);
            // ASSERT rather than EXPECT, because the next check reads m_sent[0] and that needs an
            // entry. It also proves that a step sends at most once.
            ASSERT_EQ(m_out->m_sent.size(), e.sent ? 1u : 0u);
            if (e.sent) {
                EXPECT_EQ(m_out->m_sent[0], e.values);
            }
        }
    }

    CInstFloatArrayDraw* m_fad = nullptr;
    CConst *m_n = nullptr, *m_index = nullptr, *m_value = nullptr, *m_drag = nullptr;
    CDataSource* m_replace = nullptr;
    CArrayListener* m_out = nullptr;
};

using F = std::vector<float>;

// The first set of a drag writes its own index. Later sets fill the line from the previous index
// up to, but not including, the new one. From (2, 0) to (6, 1) the slope is 0.25, so 3, 4 and 5
// become 0.25, 0.5 and 0.75 while 6 waits for the repeat. Going down from (7, 2) to (3, 0) writes
// 7 to 4 and leaves 3 alone. A send follows only when a value changed.
TEST_F(FloatArrayDrawTest, DragFillsLinesBetweenIndices) {
    using S = Step;
    Run({
        {{S::N, 8}, {F(8, 0.0f), true}},
        {{S::Set, 2, 0.0f}, {F(8, 0.0f), false}}, // drag starts at 2; value already there
        {{S::Set, 6, 1.0f}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 0, 0}, true}},
        {{S::Set, 6, 1.0f}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0}, true}}, // the repeat sets 6
        {{S::Set, 6, 1.0f}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0}, false}}, // no change, no send
        {{S::Set, 2, 0.0f}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0}, false}}, // same line backwards
        {{S::Set, 0, 3.0f, false}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0}, false}}, // released
        {{S::Set, 7, 2.0f, false}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0}, false}},
        {{S::Set, 7, 2.0f}, {{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 2}, true}}, // a new drag at 7
        {{S::Set, 3, 0.0f}, {{0, 0, 0, 0.25f, 0.5f, 1, 1.5f, 2}, true}},  // 7 down to 4
        {{S::Set, 99, 4.0f}, {{0, 0, 0, 0, 1, 2, 3, 2}, true}},          // index clamped to 7
    });
}

// A replacement is fitted to the current size and stored without a send. A size change keeps the
// leading values, adds zeros when growing and does send; setting the same size again does not.
TEST_F(FloatArrayDrawTest, SizeAndReplace) {
    using S = Step;
    Run({
        {{S::N, 5}, {F(5, 0.0f), true}},
        {{S::N, 5}, {F(5, 0.0f), false}},
        {{S::Replace, 0, 0, true, {1, 2, 3, 4, 5, 6, 7}}, {{1, 2, 3, 4, 5}, false}}, // cut to N
        {{S::N, 3}, {{1, 2, 3}, true}},
        {{S::Replace, 0, 0, true, {9}}, {{9, 0, 0}, false}}, // zero-padded
        {{S::Replace, 0, 0, true, {}}, {{9, 0, 0}, false}},  // empty: kept
        {{S::N, 4}, {{9, 0, 0, 0}, true}},
        {{S::N, -3}, {{}, true}}, // a negative size is empty
    });
}

// Had an ignored set started the drag, the set at 1 would continue a line and leave index 1 at 0.
// The expected {0, 2} shows it was treated as a first point.
TEST_F(FloatArrayDrawTest, SetsOnAnEmptyArrayAreIgnored) {
    using S = Step;
    Run({
        {{S::Set, 0, 1.0f}, {{}, false}},
        {{S::Set, 3, 2.0f}, {{}, false}},
        {{S::N, 2}, {F(2, 0.0f), true}},
        {{S::Set, 1, 2.0f}, {{0, 2}, true}}, // the drag starts here, not at the ignored sets
    });
}

// The drag still remembers (7, 7) after the array has shrunk to 3. The line to (0, 0) has slope 1
// and covers 7 down to 1, of which only 2 and 1 exist, giving {0, 1, 2}; index 0 is the excluded
// end.
TEST_F(FloatArrayDrawTest, ShrinkingDuringADragWritesInsideTheArray) {
    using S = Step;
    Run({
        {{S::N, 8}, {F(8, 0.0f), true}},
        {{S::Set, 7, 7.0f}, {{0, 0, 0, 0, 0, 0, 0, 7}, true}},
        {{S::N, 3}, {{0, 0, 0}, true}},
        {{S::Set, 0, 0.0f}, {{0, 1, 2}, true}}, // the line from 7 down to 1, where it fits
    });
}

TEST_F(FloatArrayDrawTest, RecordRoundTripAppends) {
    m_fad->m_values = {1.5f, -2.0f, 0.25f};
    CMemFile file;
    {
        // The block destroys the archive before the file's bytes are read, so anything it still
        // buffers has been written out by then.
        CArchive ar(&file, CArchive::store);
        m_fad->SaveData(ar);
    }
    std::vector<BYTE> bytes = file.Data();
    // The record is a 4 byte count followed by 4 bytes per float, 16 bytes for three values.
    ASSERT_EQ(bytes.size(), 4u + 3 * 4u);
    int count = 0;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 3);

    auto* loaded = Make<CInstFloatArrayDraw>(613);
    // A value already present shows that loading appends to the array instead of replacing it: 9
    // stays in front of the three loaded values.
    loaded->m_values = {9};
    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    loaded->LoadData(ar, 0);
    EXPECT_EQ(loaded->m_values, (F{9, 1.5f, -2.0f, 0.25f}));

    // The count says 5 but only two bytes follow, less than a single float, so the load runs out
    // of data and has to throw.
    CMemFile shortFile(std::vector<BYTE>{5, 0, 0, 0, 0, 0});
    CArchive bad(&shortFile, CArchive::load);
    EXPECT_THROW(loaded->LoadData(bad, 0), CArchiveException);
}

} // namespace
} // namespace drawtest
