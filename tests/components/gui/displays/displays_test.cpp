// Wave, FFT, logged FFT and Envelope displays: the plot face at zoom 8 checked with pixel probes
// (pictures in build/artefacts/displays/), normalisation, bin counts and the logged grid.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "components/gui/displays/displays.h"
#include "components/stream/stream_dsp_fixture.h"
#include "platform/base/archive.h"
#include "support/test_env.h"

namespace streamtest {
namespace {

// Tests of the display components, which are either fed through a linked source and a trigger or
// have their fields set directly. The results are read from the fields, from the point and grid
// geometry, and from pixels of an offscreen bitmap that starts white, so whatever the face leaves
// uncovered stays white. Table-driven tests that add a component per case call ClearRoot at the
// end of each one, so the next case starts with a component of its own.
constexpr int kWave = 51, kFFT = 26, kFFTLog = 48, kEnvelope = 49;
const gfx::Color kWhite(255, 255, 255, 255);

// Lends out a buffer it goes on owning. Resetting m_graph makes the next pull answer null, which
// is how the envelope test plays a source without a graph.
class CGraphSource : public CInst {
public:
    using CInst::CInst;
    CFloatBuffer* R2L_GetGraph(int, int) override { return m_graph.get(); }
    std::unique_ptr<CFloatBuffer> m_graph;
};

class DisplayTest : public StreamDspTest {
protected:
    // Draws at zoom 8 with the origin at 0, 0, so plot coordinates are bitmap pixels. Draw takes
    // the zoom before the origin and DrawFace after it. The 700 pixel width leaves room for the
    // envelope, whose trace ends near x = 647.
    std::unique_ptr<gfx::Bitmap> Paint(CInst* c, const std::string& name, bool whole = false) {
        auto b = std::make_unique<gfx::Bitmap>(700, 200);
        gfx::Graphics g(b.get());
        g.Clear(kWhite);
        if (whole)
            c->Draw(&g, 8, 0, 0);
        else
            c->DrawFace(&g, 0, 0, 8);
        // The picture is only for looking at; the tests probe the returned bitmap. Names must
        // differ between tests, or a later picture replaces an earlier one.
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "displays";
        std::filesystem::create_directories(dir);
        b->Save((dir / (name + ".png")).string());
        return b;
    }
    // A trace pixel (blue over black) in column x within a row of y.
    static bool TraceNear(const gfx::Bitmap& b, int x, int y) {
        // One row of slack either way allows for line width and smoothing. Blue must lead both red
        // and green by more than 20, so black, white and the grey axes never count as trace.
        for (int dy = -1; dy <= 1; ++dy) {
            const gfx::Color c = b.GetPixel(x, y + dy);
            if (c.GetB() > c.GetR() + 20 && c.GetB() > c.GetG() + 20)
                return true;
        }
        return false;
    }
    // The bounds keep out the black face and the white surroundings, which also have equal
    // channels.
    static bool Grey(const gfx::Color& c) {
        return c.GetR() == c.GetG() && c.GetG() == c.GetB() && c.GetR() > 40 && c.GetR() < 100;
    }
    CValueSource* ArrayInto(CInst* c, int in, std::vector<float> values) {
        CValueSource* s = Source();
        s->m_array = std::move(values);
        // Output 2 of the source is the one that hands out m_array; the scalar link in
        // WaveNormalisation uses output 0.
        Link(s, 2, c, in);
        return s;
    }
};

// 40 x 20 at zoom 8: face 304 x 160, plot (40, 8, 248, 144); at 20 x 10 the plot is 11 x 8
// squares.
TEST_F(DisplayTest, FaceAndPlotGeometry) {
    auto* wave = Add<CInstDispWave>(kWave);
    wave->m_data.clear(); // face and axes only
    struct Case {
        const char* name;
        float w, h;
        gfx::RectF plot;
    } cases[] = {{"face_40x20", 40, 20, {40, 8, 248, 144}}, {"face_20x10", 20, 10, {40, 8, 88, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wave->SetSize(c.w, c.h);
        const gfx::RectF r = wave->PlotRect(0, 0, 8);
        EXPECT_EQ(r.X, c.plot.X);
        EXPECT_EQ(r.Y, c.plot.Y);
        EXPECT_EQ(r.Width, c.plot.Width);
        EXPECT_EQ(r.Height, c.plot.Height);
        int x, y, w, h;
        wave->GetRect(x, y, w, h, 8);
        EXPECT_EQ(w, int(8 * c.w));
        EXPECT_EQ(h, int(8 * c.h));
        const auto b = Paint(wave, c.name);
        // The face is two grid units narrower than the box: a width of 40 gives (40 - 2) x 8 = 304
        // pixels, while GetRect above reports the full 320. The probe at faceW + 2 therefore lies
        // inside the box but must still be white.
        const int faceW = int((c.w - 2) * 8), faceH = int(c.h * 8);
        EXPECT_EQ(b->GetPixel(20, faceH / 2), gfx::Color(255, 0, 0, 0));
        EXPECT_EQ(b->GetPixel(faceW + 2, faceH / 2), kWhite);
        EXPECT_EQ(b->GetPixel(20, faceH + 2), kWhite);
        // The axis probes sit ten rows above the middle so that the centre line cannot be taken
        // for an axis.
        const int right = int(c.plot.X + c.plot.Width), mid = int(c.plot.Y + c.plot.Height / 2);
        EXPECT_TRUE(Grey(b->GetPixel(40, mid - 10)));    // left axis
        EXPECT_TRUE(Grey(b->GetPixel(right, mid - 10))); // right axis
        EXPECT_TRUE(Grey(b->GetPixel(60, mid)));         // centre line (bipolar)
        EXPECT_EQ(b->GetPixel(60, mid - 10), gfx::Color(255, 0, 0, 0));
    }
}

// The box size is the stored record; sizes no plot fits in keep the size there is.
TEST_F(DisplayTest, BoxSizeRecord) {
    auto* d = Add<CInstDispWave>(kWave);
    d->SetSize(30, 12);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        d->SaveData(ar);
    }
    // Two four-byte floats, width then height, the order in which the loop below writes its own
    // records.
    ASSERT_EQ(file.Data().size(), 8u);
    auto* loaded = Add<CInstDispFFT>(kFFT);
    // The cases share one component, so their order matters: the first sets 30 x 12, the next two
    // must leave it alone, and the last shows that a good record is still taken after refused
    // ones. A width of 2 would leave a face of (2 - 2) x 8 = 0 pixels.
    struct Case {
        float w, h, wantW, wantH;
    } cases[] = {{30, 12, 30, 12}, {2, 12, 30, 12}, {NAN, 5, 30, 12}, {50, 25, 50, 25}};
    for (const Case& c : cases) {
        CMemFile in;
        {
            CArchive ar(&in, CArchive::store);
            ar << c.w << c.h;
        }
        // Writing left the position at the end, so the load would find nothing without the rewind.
        in.SeekToBegin();
        CArchive ar(&in, CArchive::load);
        loaded->LoadData(ar, 0);
        EXPECT_EQ(loaded->m_width, c.wantW) << c.w;
        EXPECT_EQ(loaded->m_height, c.wantH) << c.h;
    }
    EXPECT_TRUE(loaded->IsResizable());
}

// The plot spans rows 8 to 152. A bipolar value v lies at 80 - 72v, so -1 gives 152; a unipolar
// one at 152 - 144v, so 0.5 gives 80.
TEST_F(DisplayTest, BipolarAndUnipolarTraces) {
    struct Case {
        const char* name;
        bool bipolar;
        float value;
        int row;
    } cases[] = {
        {"trace_bipolar_top", true, 1, 8},      {"trace_bipolar_bottom", true, -1, 152},
        {"trace_bipolar_zero", true, 0, 80},    {"trace_unipolar_zero", false, 0, 152},
        {"trace_unipolar_top", false, 1, 8},    {"trace_unipolar_half", false, 0.5f, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* d = Add<CInstDispWave>(kWave);
        d->m_bipolar = c.bipolar;
        // Equal values make a flat trace, so one row holds for every column probed.
        d->m_data.assign(3, c.value);
        d->m_count = 3;
        const auto b = Paint(d, c.name);
        for (int x : {44, 100, 230, 284}) // between the dots
            EXPECT_TRUE(TraceNear(*b, x, c.row)) << x;
        // A row well away from the trace must be free of it, or a face filled with blue would
        // pass.
        EXPECT_FALSE(TraceNear(*b, 100, c.row == 80 ? 40 : 80));
        ClearRoot();
    }
}

TEST_F(DisplayTest, LogPointsAndClipping) {
    auto* d = Add<CInstDispFFT>(kFFTLog);
    // The last index is 1024, ten octaves above index 1, so index 1 falls on fraction 0 and 1024
    // on 1. Index 0 has no logarithm and must be pinned to the left edge.
    d->m_count = 1025;
    EXPECT_EQ(d->PointFraction(0), 0.0f);
    EXPECT_NEAR(d->PointFraction(1), 0.0f, 1e-6); // 1/1024 lands on the left edge
    EXPECT_LT(d->PointFraction(0), d->PointFraction(2));
    EXPECT_FLOAT_EQ(d->PointFraction(1024), 1.0f);
    d->m_count = 3;
    d->m_logX = false;
    EXPECT_FLOAT_EQ(d->PointFraction(2), 1.0f); // three values span the full width
}

// Without a Max link the divisor is the largest absolute value: {-0.8, 0.4} is divided by 0.8 and
// keeps its signs. A linked Max takes its place, so 0.5 with Max 2 becomes 0.25.
TEST_F(DisplayTest, WaveNormalisation) {
    struct Case {
        const char* name;
        std::vector<float> in;
        int maxLink; // -1 no link
        std::vector<float> out;
    } cases[] = {
        {"peak", {0.2f, 0.3f, 0.5f}, -1, {0.4f, 0.6f, 1.0f}},
        {"max 2", {0.2f, 0.3f, 0.5f}, 2, {0.1f, 0.15f, 0.25f}},
        {"negative peak", {-0.8f, 0.4f}, -1, {-1.0f, 0.5f}},
        {"all zero", {0, 0, 0}, -1, {0, 0, 0}},       // peak 0: unscaled
        {"max 0", {0.25f, -0.5f}, 0, {0.25f, -0.5f}}, // Max 0 makes n 0 too: unscaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* d = Add<CInstDispWave>(kWave);
        ArrayInto(d, 0, c.in);
        // 0 is a real Max value to test, so only -1 leaves the input unlinked.
        if (c.maxLink >= 0)
            Link(Source(float(c.maxLink)), 0, d, 1);
        d->L2R_TriggerId(m_synth->NextTriggerId(), 0);
        ASSERT_EQ(d->m_count, int(c.out.size()));
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_NEAR(d->m_data[i], c.out[i], 1e-6f) << i;
            EXPECT_TRUE(std::isfinite(d->m_data[i]));
        }
        ClearRoot();
    }
}

// The count is half the largest power of two that fits the input: 1000 uses 512 values and gives
// 256 bins, 1025 uses 1024 and gives 512. Fewer than two values give no bin, and the count must
// stay as it was.
TEST_F(DisplayTest, FFTBinCounts) {
    struct Case {
        int size;
        int count; // -1: the old picture stays
    } cases[] = {{1000, 256}, {1025, 512}, {1024, 512}, {3, 1}, {2, 1}, {1, -1}, {0, -1}};
    for (bool logged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + (logged ? " logged" : ""));
            auto* d = Add<CInstDispFFT>(logged ? kFFTLog : kFFT);
            const int before = d->m_count;
            std::vector<float> in(size_t(c.size));
            for (int i = 0; i < c.size; ++i)
                in[size_t(i)] = float(std::sin(2 * M_PI * 4 * i / 64.0) + 0.1 * (i % 3));
            ArrayInto(d, 0, in);
            d->L2R_TriggerId(m_synth->NextTriggerId(), 0);
            EXPECT_EQ(d->m_count, c.count < 0 ? before : c.count);
            for (int k = 0; k < d->m_count; ++k) {
                ASSERT_TRUE(d->m_data[size_t(k)] >= 0 && d->m_data[size_t(k)] <= 1) << k;
            }
            ClearRoot();
        }
    }
}

// All-zero input: log10 of 0 is floored, the levels are equal, the plot is a flat line and the
// labels are numbers.
TEST_F(DisplayTest, FFTOfSilenceStaysFinite) {
    // With the highest and lowest level equal, scaling by their difference would divide zero by
    // zero; every value must come out as 0 instead.
    for (int type : {kFFT, kFFTLog}) {
        SCOPED_TRACE(type);
        auto* d = Add<CInstDispFFT>(type);
        ArrayInto(d, 0, std::vector<float>(64, 0.0f));
        d->L2R_TriggerId(m_synth->NextTriggerId(), 0);
        EXPECT_EQ(d->m_maxDb, kDisplayFloorDb);
        EXPECT_EQ(d->m_minDb, kDisplayFloorDb);
        for (int k = 0; k < d->m_count; ++k)
            ASSERT_EQ(d->m_data[size_t(k)], 0.0f) << k;
        for (const auto& line : d->GridLines()) {
            // Only the level lines need a finite position here; a vertical line passes with any
            // fraction, but its label is still checked.
            EXPECT_TRUE(std::isfinite(line.fraction) || line.vertical);
            EXPECT_EQ(line.label.Find("inf"), -1) << line.label.GetString();
            EXPECT_EQ(line.label.Find("nan"), -1) << line.label.GetString();
        }
        Paint(d, type == kFFT ? "fft_silence" : "fftlog_silence");
        ClearRoot();
    }
}

// Four whole cycles in 64 samples put all the energy in bin 4, so the loudest bin scales to
// exactly 1. Its level is 20 log10(0.5), about -6.02 dB.
TEST_F(DisplayTest, FFTPeakBin) {
    auto* d = Add<CInstDispFFT>(kFFT);
    std::vector<float> in(64);
    for (int i = 0; i < 64; ++i)
        in[size_t(i)] = float(std::sin(2 * M_PI * 4 * i / 64.0));
    ArrayInto(d, 0, in);
    d->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    ASSERT_EQ(d->m_count, 32);
    EXPECT_FLOAT_EQ(d->m_data[4], 1.0f);
    EXPECT_NEAR(d->m_maxDb, 20 * std::log10(0.5), 1e-3); // half the amplitude in each of +-4
    Paint(d, "fft_bin4");
}

// The logged grid recomputed here from the frequencies, the engine's rate and the level range.
TEST_F(DisplayTest, LoggedGrid) {
    auto* d = Add<CInstDispFFT>(kFFTLog);
    // The range and peak are set by hand, with no trigger, so the grid depends on these fields and
    // the sample rate alone.
    d->m_maxDb = -10;
    d->m_minDb = -50;
    d->m_peakFreq = 1234.5f;
    const double nyquist = m_synth->GetSampleRate() / 2;
    ASSERT_EQ(nyquist, 22050.0);
    const auto lines = d->GridLines();
    struct Want {
        bool vertical;
        double fraction;
        const char* label;
        bool major;
    };
    std::vector<Want> want;
    // From 1000 up the labels are in K with one decimal, so 1760 reads 1.8K; the peak line keeps
    // its plain value with three decimals.
    const char* freqLabels[] = {"55", "110", "220", "440", "880", "1.8K", "3.5K", "7.0K", "14.1K"};
    const double freqs[] = {55, 110, 220, 440, 880, 1760, 3520, 7040, 14080};
    for (int i = 0; i < 9; ++i)
        want.push_back({true, std::log2(freqs[i] / nyquist) / 10 + 1, freqLabels[i], false});
    want.push_back({true, std::log2(1234.5 / nyquist) / 10 + 1, "1234.500", true});
    const char* levelLabels[] = {"-12", "-24", "-36", "-48"};
    const double levels[] = {-12, -24, -36, -48};
    // Multiples of 12 dB inside the range, measured from the top: -12 gives 1 - 38 / 40 = 0.05.
    // The two ends of the range follow as lines of their own.
    for (int i = 0; i < 4; ++i)
        want.push_back({false, 1 - (levels[i] + 50) / 40, levelLabels[i], false});
    want.push_back({false, 0, "-10.00", false});
    want.push_back({false, 1, "-50.00", false});
    // Lines are compared by index, so their order counts too, and a wrong number must stop the
    // test before the loop reads past the end.
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].vertical, want[i].vertical);
        EXPECT_NEAR(lines[i].fraction, want[i].fraction, 1e-5);
        EXPECT_EQ(lines[i].label, want[i].label);
        EXPECT_EQ(lines[i].major, want[i].major);
    }
    EXPECT_NEAR(lines[3].fraction, 0.435, 1e-3);
    Paint(d, "fftlog_grid", true);
}

TEST_F(DisplayTest, EnvelopeDrawsTheFirstQuarter) {
    CSymbol* sym = NewSymbol();
    sym->AddOutput(10, 6, 1, "");
    auto* src = new CGraphSource(m_synth.get(), Root(), sym, 0, 0);
    Root()->GetContents()->AddInst(src);
    src->m_graph = std::make_unique<CFloatBuffer>(2048);
    // The sign flips after the first quarter, so reading past sample 511 would move points off row
    // 20.
    for (int i = 0; i < 2048; ++i)
        src->m_graph->GetData()[i] = i < 512 ? 0.5f : -0.5f;
    auto* env = Add<CInstDispEnvelope>(kEnvelope);
    Link(src, 0, env, 0);
    env->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    src->m_graph.reset(); // the display keeps its own copy

    const std::vector<gfx::PointF> points = env->Points(8);
    ASSERT_EQ(points.size(), 512u);
    EXPECT_EQ(points.front().X, 8.0f);
    // The last point is at 8 + 640 x 511 / 512 = 646.75, cut to 646.
    EXPECT_EQ(points.back().X, float(int(8 + 8 * 80 * 511.0 / 512)));
    for (const gfx::PointF& p : points)
        ASSERT_EQ(p.Y, 20.0f); // 8 + 24 - 0.5 x 24
    const auto b = Paint(env, "envelope", true);
    const gfx::Color c = b->GetPixel(488, 20);
    EXPECT_GT(c.GetR(), c.GetB() + 60); // the half-transparent yellow line
    EXPECT_GT(c.GetG(), c.GetB() + 60);
    // A value of -0.5 would be drawn at row 8 + 24 + 12 = 44, so that row must look the same as
    // the empty row 50.
    EXPECT_EQ(b->GetPixel(488, 44), b->GetPixel(488, 50)); // nothing where the second quarter would be

    env->L2R_TriggerId(m_synth->NextTriggerId(), 0); // no graph now: the copy stays
    EXPECT_EQ(env->Points(8).size(), 512u);
}

} // namespace
} // namespace streamtest
