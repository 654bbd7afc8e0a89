/*
 * Draws signals as plots on the schematic. A trigger arriving at a display pulls an array or graph
 * from its first input, and the display keeps its own copy, scaled for drawing, so painting never
 * reaches back to the source. The boxed displays share one base: their trigger handlers fill
 * m_data and m_count, then ask for a redraw, and DrawFace turns those values into pixels, calling
 * DrawScale for the grid on the way. The FFT variants turn the array into levels first and keep
 * the range their grid labels need. The envelope stands apart, with its own graph copy and
 * drawing.
 */
#include "components/gui/displays/displays.h"

#include <algorithm>
#include <cmath>

#include "catalogue/component_factory.h"
#include "components/value/fft.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst_input.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/gfx/path.h"

namespace {

const gfx::Color kAxis(128, 128, 128, 128);
const gfx::Color kTrace(220, 96, 96, 255);
const gfx::Color kDot(220, 255, 255, 96);
const gfx::Color kMajor(128, 255, 128, 128);
const gfx::Color kMinor(128, 128, 128, 128);
const gfx::Color kEnvelope(128, 255, 255, 0);

CString Fmt(const char* format, double v) {
    CString s;
    s.Format(format, v);
    return s;
}

} // namespace

// ==== Plot base =================================================================================

gfx::RectF CInstDispBase::PlotRect(float x0, float y0, float z) const {
    // Sizes are in schematic units times zoom. With the default 40 by 20 box at zoom 10, no
    // margins and the corner at (0, 0), the plot starts at (50, 10) and is 310 by 180 pixels. The
    // 9 units taken from the width are 5 on the left and 4 on the right.
    return gfx::RectF(x0 + 5 * z, y0 + z + m_marginTop * z, (m_width - 9) * z,
                      (m_height - 2 - m_marginTop - m_marginBottom) * z);
}

float CInstDispBase::PointFraction(int i) const {
    // Point 0 sits on the left edge in both modes, which also keeps log2 away from 0; fewer than
    // two points would divide by zero below.
    if (i <= 0 || m_count < 2)
        return 0.0f;
    float s = float(i) / float(m_count - 1);
    // Ten octaves fill the width: s = 1 gives 1, s = 0.5 gives 0.9 and s = 1/1024 gives 0. Points
    // below 1/1024 get a negative fraction and fall left of the plot, where the clip in DrawFace
    // cuts them.
    if (m_logX)
        s = std::log2(s) * 0.1f + 1.0f;
    return s;
}

// Adds the symbol's position to the component's own, which Draw leaves out, so the two results are
// in different coordinates whenever the symbol is not at the origin.
void CInstDispBase::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    const double left = m_pSymbol ? m_pSymbol->m_left : 0.0;
    const double top = m_pSymbol ? m_pSymbol->m_top : 0.0;
    x = int(zoom * float(m_x) + zoom * float(left));
    y = int(zoom * float(m_y) + zoom * float(top));
    w = int(zoom * m_width);
    h = int(zoom * m_height);
}

void CInstDispBase::SetSize(float width, float height) {
    m_width = width;
    m_height = height;
}

// Width then height, both floats: LoadData reads them back in this order.
void CInstDispBase::SaveData(CArchive& ar) {
    ar << m_width << m_height;
}

void CInstDispBase::LoadData(CArchive& ar, WORD) {
    float w = 0, h = 0;
    ar >> w >> h;
    // A box too small for its plot, or not a number, keeps the size it has.
    if (std::isfinite(w) && std::isfinite(h) && w >= 10 && h >= 3 && w <= 4096 && h <= 4096)
        SetSize(w, h);
}

void CInstDispBase::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    DrawFace(g, zoom * float(m_x), zoom * float(m_y), zoom);
    const gfx::ARGB caption = gfx::Color(128, 255, 255, 255).GetValue();
    const double right = m_pSymbol ? m_pSymbol->m_left + m_pSymbol->m_width : 0.0;
    DrawLabelBox(g, &caption, m_caption, zoom * float(m_x), zoom * (float(m_y) - 1.5f), zoom * 1.1f,
                 int(zoom * float(right)));
}

// The order of the steps is the stacking order: black face, axes, the subclass's scale, the trace
// with its dots, then the connector glyphs on top.
void CInstDispBase::DrawFace(gfx::Graphics* g, float x0, float y0, float z) {
    if (!g)
        return;
    const float W = (m_width - 2) * z, H = m_height * z;
    gfx::GraphicsPath face;
    // Each arc is a quarter of a circle of diameter z, so the corners have a radius of half a
    // unit; the path joins the arcs with straight edges.
    face.AddArc(x0, y0, z, z, 180, 90);
    face.AddArc(x0 + W - z, y0, z, z, 270, 90);
    face.AddArc(x0 + W - z, y0 + H - z, z, z, 0, 90);
    face.AddArc(x0, y0 + H - z, z, z, 90, 90);
    face.CloseFigure();
    g->FillPath(gfx::SolidBrush(gfx::Color(255, 0, 0, 0)), face);

    const gfx::RectF r = PlotRect(x0, y0, z);
    const float u = 0.1f * z;
    const gfx::Pen axis(kAxis, 1);
    if (m_bipolar)
        g->DrawLine(axis, r.X, r.Y + r.Height / 2, r.X + r.Width, r.Y + r.Height / 2);
    g->DrawLine(axis, r.X, r.Y, r.X, r.Y + r.Height);
    g->DrawLine(axis, r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
    DrawScale(g, z);

    const gfx::GraphicsState state = g->Save();
    // The clip is as wide as the plot but as tall as the whole face, so values slightly outside
    // the range still show in the margins, while nothing runs past the side axes.
    g->SetClip(gfx::RectF(r.X, y0, r.Width, m_height * z));
    // m_count and the size of m_data may differ: the FFT displays hold twice as many values as
    // they draw. The smaller of the two keeps the loop inside the array.
    const int count = std::min(m_count, int(m_data.size()));
    if (count > 0) {
        // The trace in one line and the dots in one call, drawn over it: an array of a million
        // values costs what the pixels of its plot do, not a line and a fill per value.
        std::vector<gfx::PointF> points(static_cast<size_t>(count));
        // Pixel y grows downwards, so values are subtracted. In a plot with top 10 and height 180,
        // a value of 0.5 lands at 10 + 90 - 45 = 55 when bipolar and at 10 + 180 - 90 = 100
        // otherwise.
        for (int i = 0; i < count; ++i) {
            const float v = m_data[size_t(i)];
            points[size_t(i)] = gfx::PointF(r.X + PointFraction(i) * r.Width,
                                            m_bipolar ? r.Y + r.Height / 2 - v * r.Height / 2
                                                      : r.Y + r.Height - v * r.Height);
        }
        gfx::Pen trace(kTrace, u);
        trace.SetLineJoin(gfx::LineJoin::Bevel); // as lines drawn one by one meet
        g->DrawLines(trace, points.data(), count);
        const float d = 1.6f * u;
        g->FillEllipses(gfx::SolidBrush(kDot), points.data(), count, d, d);
    }
    // Lifts the clip before the glyphs are drawn, as they may lie outside the plot's width.
    g->Restore(state);
    DrawConnectorGlyphs(g, z);
}

// The fraction runs from 0 at the left axis to 1 at the right. The plot is placed from m_x and
// m_y, not from the corner given to DrawFace, so the grid matches the trace only when DrawFace is
// called with that same position, as Draw does.
void CInstDispBase::DrawVerticalGridLine(gfx::Graphics* g, float z, float f, const CString& label, bool major) {
    const gfx::RectF r = PlotRect(z * float(m_x), z * float(m_y), z);
    const float x = r.X + f * r.Width;
    g->DrawLine(gfx::Pen(major ? kMajor : kMinor, 1), x, r.Y, x, r.Y + r.Height);
    if (!label.IsEmpty())
        DrawTagBox(g, label, x, r.Y + r.Height, z, major);
}

// The fraction runs from 0 at the top to 1 at the bottom, the reverse of a level.
void CInstDispBase::DrawHorizontalGridLine(gfx::Graphics* g, float z, float f, const CString& label, bool major) {
    const gfx::RectF r = PlotRect(z * float(m_x), z * float(m_y), z);
    const float y = r.Y + f * r.Height;
    // The line starts 3 units left of the plot, leaving room for the label, and ends at the right
    // axis: 2 + (m_width - 6) equals 5 + (m_width - 9).
    const float left = z * (float(m_x) + 2);
    g->DrawLine(gfx::Pen(major ? kMajor : kMinor, 1), left, y, left + (m_width - 6) * z, y);
    if (!label.IsEmpty())
        DrawTagBox(g, label, left + z, y - 0.5f * z, z, major);
}

void CInstDispBase::RequestFaceRedraw() {
    CSynth* synth = GetSynth();
    if (!synth || !GetParent() || GetParent() != synth->m_pCurrentModule)
        return;
    RedrawRequest request;
    request.component = this;
    synth->RequestRedraw(request);
}

// ==== Wave Display ==============================================================================

CInstDispWave::CInstDispWave(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDispBase(synth, parent, symbol, x, y) {
    m_count = 512;
    m_data.resize(512);
    // Two full sine periods serve as the picture until a trigger brings real data.
    for (int i = 0; i < 512; ++i)
        m_data[size_t(i)] = float(std::sin(double(i) / 512 * 3.14159 * 4));
    if (synth)
        RegisterWithSynth();
}

// Pulls the input once after loading, under a fresh id, so the plot does not wait for the next
// trigger from upstream.
void CInstDispWave::AfterLoad() {
    if (GetSynth())
        L2R_TriggerId(NextTriggerId(), 0);
}

void CInstDispWave::L2R_TriggerId(int id, int) {
    CInstInput* in0 = GetInputCount() > 0 ? GetInput(0) : nullptr;
    // A null answer is asked for once more under the same id; if it is still null, the previous
    // plot stays.
    const std::vector<float>* a = in0 ? in0->R2L_GetFloatArray(id) : nullptr;
    if (!a && in0)
        a = in0->R2L_GetFloatArray(id);
    if (!a)
        return;
    m_data = *a;
    m_count = int(m_data.size());
    // Finds the largest and smallest value. NaN values fail both comparisons and are passed over.
    // An empty array leaves these start values, giving a peak of 1000 with nothing to scale.
    float m = -1000, n = 1000;
    for (float v : m_data) {
        m = std::max(m, v);
        n = std::min(n, v);
    }
    CInstInput* max = GetInputCount() > 1 ? GetInput(1) : nullptr;
    // A linked second input replaces the measured range: with 4 there, a value of 1 is plotted at
    // 0.25. Zero or a negative number makes the peak 0, which leaves the values unscaled.
    if (max && max->GetLinkCount() > 0) {
        m = max->R2L_GetFloat(NextTriggerId());
        n = 0;
    }
    // The larger magnitude of the two ends is used, so zero stays on the centre line: values from
    // -2 to 1 become -1 to 0.5.
    const float peak = std::max(m, std::fabs(n));
    // A peak of 0 (or not a number) leaves the values unscaled.
    if (peak != 0 && std::isfinite(peak))
        for (float& v : m_data)
            v *= 1.0f / peak;
    RequestFaceRedraw();
}

// ==== FFT displays ==============================================================================

CInstDispFFT::CInstDispFFT(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool logged)
    : CInstDispBase(synth, parent, symbol, x, y), m_logged(logged) {
    // Levels are normalised to 0..1, so the plot is measured from the bottom and has no centre
    // line. Both branches fill in the spectrum of one sine period as the picture shown before the
    // first trigger, and must set m_count before Normalise, which works on that many values.
    m_bipolar = false;
    if (logged) {
        m_count = 256;
        m_logX = true;
        m_marginBottom = 1;
        m_data.resize(512);
        for (int i = 0; i < 512; ++i)
            m_data[size_t(i)] = float(std::sin(double(i) / 512 * 3.14159 * 2));
        FFTMagnitudes(m_data.data(), 512);
    } else {
        m_count = 1024;
        m_data.resize(2048);
        for (int i = 0; i < 2048; ++i)
            m_data[size_t(i)] = float(std::sin(double(i) / 2048 * 3.14159 * 2));
        const float M = FloatArrayMax(m_data.data(), 2048), N = FloatArrayMin(m_data.data(), 2048);
        for (float& v : m_data)
            v = (v - N) / (M - N) + N;
        FFTMagnitudes(m_data.data(), 2048);
    }
    Normalise(logged);
}

CString CInstDispFFT::GetHelpText() {
    return m_logged ? "Displays the logged FFT for a signal" : "Displays the FFT for an array of values";
}

float CInstDispFFT::Nyquist() {
    CSynth* synth = GetSynth();
    return synth ? float(synth->GetSampleRate() / 2) : 22050.0f;
}

// Turns magnitudes into plot heights in place, so it must run once on fresh magnitudes: a second
// call would treat heights as magnitudes. Levels of 0, -60 and -120 dB become 1, 0.5 and 0.
// m_maxDb and m_minDb keep the range from before scaling, for GridLines to label.
void CInstDispFFT::Normalise(bool findPeak) {
    float* v = m_data.data();
    const int n = m_count;
    FloatArrayToDecibels(v, n);
    for (int k = 0; k < n; ++k)
        if (!(v[k] >= kDisplayFloorDb)) // minus infinity and NaN too
            v[k] = kDisplayFloorDb;
    m_maxDb = FloatArrayMax(v, n);
    m_minDb = FloatArrayMin(v, n);
    // The bin index is taken as a share of the Nyquist frequency: bin 10 of 256 at a rate of 44100
    // gives 10 / 256 * 22050, about 861 Hz.
    if (findPeak)
        m_peakFreq = float(FloatArrayMaxIndex(v, n)) / float(n) * Nyquist();
    const float range = m_maxDb - m_minDb;
    for (int k = 0; k < n; ++k)
        v[k] = range > 0 ? (v[k] - m_minDb) / range : 0.0f; // equal levels: a flat line
}

void CInstDispFFT::L2R_TriggerId(int id, int in) {
    if (in != 0 || GetInputCount() < 1)
        return;
    // Every early return here comes before m_data is touched, so a missing, too short or failed
    // transform leaves the last plot standing.
    const std::vector<float>* a = GetInput(0)->R2L_GetFloatArray(id);
    if (!a || a->size() < 2)
        return;
    // Counts the halvings down to 0 to find the largest power of two that fits. A size of 1000
    // takes 10 steps, so log2P is 9 and P is 512; the 488 values after those are ignored. The
    // minimum size of 2 makes P at least 2 and m_count at least 1.
    int k = 0;
    for (size_t s = a->size(); s > 0; s /= 2)
        ++k;
    const int log2P = k - 1;
    const int P = 1 << log2P;
    std::vector<double> re(a->begin(), a->begin() + P), im(size_t(P), 0.0);
    if (!FFTComplex(1, log2P, re.data(), im.data()))
        return;
    // The spectrum of real input is mirrored about its middle, so the lower half of the bins is
    // enough to plot.
    m_count = P / 2;
    m_data.assign(size_t(P), 0.0f);
    // Multiplying by P raises the levels by one constant number of decibels. It moves the logged
    // display's labels but not the shape of its curve, except where the floor cuts in.
    const double scale = m_logged ? double(P) : 1.0;
    const int bins = m_logged ? P : m_count;
    for (int b = 0; b < bins; ++b)
        m_data[size_t(b)] = float(std::sqrt(std::pow(scale * re[size_t(b)], 2) + std::pow(scale * im[size_t(b)], 2)));
    Normalise(m_logged);
    RequestFaceRedraw();
}

std::vector<CInstDispFFT::GridLine> CInstDispFFT::GridLines() {
    std::vector<GridLine> lines;
    const float nyquist = Nyquist();
    auto frequency = [&](float f, bool major) {
        CString label;
        if (major)
            label = Fmt("%.3f", f);
        else if (f >= 1000)
            label = Fmt("%.1fK", f / 1000);
        else
            label = Fmt("%.0f", f);
        // Same mapping as PointFraction, with Nyquist at 1 and each octave below it 0.1 further
        // left, so lines and trace agree; the two must change together. A frequency of 0, from a
        // peak in the first bin, has no logarithm and gets -1, to the left of the plot.
        const float fraction = f > 0 ? std::log2(f / nyquist) * 0.1f + 1.0f : -1.0f;
        lines.push_back({true, fraction, label, major});
    };
    for (float f : {55.f, 110.f, 220.f, 440.f, 880.f, 1760.f, 3520.f, 7040.f, 14080.f})
        frequency(f, false);
    frequency(m_peakFreq, true);
    const float range = m_maxDb - m_minDb;
    for (float d : {0.f, -3.f, -12.f, -24.f, -36.f, -48.f, -60.f, -72.f, -84.f, -96.f, -108.f, -120.f}) {
        // Skips levels outside the measured range, and all of them when the range is zero, which
        // would otherwise be divided by.
        if (d < m_minDb || d > m_maxDb || !(range > 0))
            continue;
        // With a range of -120 to 0 dB, the -12 line gets 1 - 108 / 120 = 0.1, just below the top.
        lines.push_back({false, 1 - (d - m_minDb) / range, Fmt("%.0f", d), false});
    }
    lines.push_back({false, 0, Fmt("%.2f", m_maxDb), false});
    lines.push_back({false, 1, Fmt("%.2f", m_minDb), false});
    return lines;
}

void CInstDispFFT::DrawScale(gfx::Graphics* g, float z) {
    if (!m_logged) {
        DrawVerticalGridLine(g, z, 0.5f, CString(), false);
        return;
    }
    for (const GridLine& l : GridLines()) {
        if (l.vertical)
            DrawVerticalGridLine(g, z, l.fraction, l.label, l.major);
        else
            DrawHorizontalGridLine(g, z, l.fraction, l.label, l.major);
    }
}

// ==== Envelope ==================================================================================

void CInstDispEnvelope::L2R_TriggerId(int id, int) {
    CInstInput* in0 = GetInputCount() > 0 ? GetInput(0) : nullptr;
    const CFloatBuffer* g = in0 ? in0->R2L_GetGraph(id) : nullptr;
    if (!g)
        return;
    // Copies the graph so that Draw does not depend on the source's lifetime. The clamp keeps the
    // copy within both buffers should their counts differ. No redraw is requested here; the new
    // curve shows at the next Draw.
    auto copy = std::make_unique<CFloatBuffer>(g->GetCount());
    std::copy(g->GetData(), g->GetData() + std::clamp(g->GetCount(), 0, copy->GetCount()), copy->GetData());
    m_pGraph = std::move(copy);
}

std::vector<gfx::PointF> CInstDispEnvelope::Points(float z) {
    std::vector<gfx::PointF> points;
    if (!m_pGraph)
        return points;
    const int n = m_pGraph->GetCount() / 4;
    for (int i = 0; i < n; ++i) {
        const float v = m_pGraph->GetData()[i];
        // Spreads the points over 80 units. At zoom 10 with m_x and m_y 0, the middle point with
        // value 0.5 lands at (410, 25); a value of 0 lies 4 units below m_y and 1 lies 1 unit
        // below. Fewer than 4 values give no points at all.
        const float x = z * (float(m_x) + 1) + z * 80 * (float(i) / float(n));
        const float y = z * (float(m_y) + 1) + 3 * z - v * 3 * z;
        points.emplace_back(float(int(x)), float(int(y)));
    }
    return points;
}

void CInstDispEnvelope::Draw(gfx::Graphics* g, float zoom, int flags, int extra) {
    CInst::Draw(g, zoom, flags, extra);
    if (!g)
        return;
    const std::vector<gfx::PointF> points = Points(zoom);
    gfx::Pen pen(kEnvelope, 2);
    pen.SetLineJoin(gfx::LineJoin::Bevel); // as lines drawn one by one meet
    if (points.size() >= 2)
        g->DrawLines(pen, points.data(), int(points.size()));
}

// ==== Registration ==============================================================================

void RegisterDisplays() {
    RegisterComponentClass("CInstDispWave", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDispWave(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    // The plain and the logged display are one class under two names. The last argument picks the
    // variant, and GetRuntimeClassName answers with the name registered for it, so the names must
    // stay in step.
    RegisterComponentClass("CInstDispFFT", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDispFFT(a.synth, a.parent, a.symbol, a.x, a.y, false);
    });
    RegisterComponentClass("CInstDispFFTLog2", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDispFFT(a.synth, a.parent, a.symbol, a.x, a.y, true);
    });
    RegisterComponentClass("CInstDispEnvelope", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDispEnvelope(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
