// Panel shapes whose drawing cost a schematic value could make unbounded, drawn as the panel draws
// them into a window-sized picture: a round rectangle with a huge Corner at 50% and 25% zoom,
// and a sunburst gradient over an area far larger than the window at 200% and at Fit Screen,
// both for a first paint (a brush not seen before) and for a repaint of the same brush; and, in
// one paint at Fit Screen, thin lines through random points (one call of two hundred thousand, a
// draw loop of a thousand calls of four thousand) and a large picture shrunk through a colour
// matrix.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Pixels per grid unit at 100%.
constexpr float kUnit = 8;

struct Window {
    int width, height;
    float scale; // pixels per grid unit
};

// The player's window at each zoom: Fit Screen fills a 1920 x 1080 monitor with a 60 x 40 panel.
constexpr Window kZoom200{1280, 800, 2 * kUnit};
constexpr Window kFitScreen{1920, 1080, 27.0f};
constexpr Window kZoom50{1280, 800, kUnit / 2};
constexpr Window kZoom25{1280, 800, kUnit / 4};

// A Round Rectangle and a Filled Round Rectangle of 50 x 30 units whose Corner is a million units.
void BM_RoundRectLargeCorner(benchmark::State& state) {
    const Window w = state.range(0) == 50 ? kZoom50 : kZoom25;
    gfx::Bitmap target(w.width, w.height);
    const gfx::Pen pen(gfx::Color(255, 20, 20, 20), 2.0f);
    const gfx::SolidBrush fill(gfx::Color(255, 200, 120, 40));
    const float corner = 1e6f * w.scale;
    for (auto _ : state) {
        gfx::Graphics g(&target);
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        FillRoundRect(&g, &fill, 5 * w.scale, 5 * w.scale, 50 * w.scale, 30 * w.scale, corner);
        DrawRoundRect(&g, &pen, 5 * w.scale, 5 * w.scale, 50 * w.scale, 30 * w.scale, corner);
    }
}
BENCHMARK(BM_RoundRectLargeCorner)->Arg(50)->Arg(25)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// A sunburst ellipse over the whole 60-unit panel (grown by a pixel, as the panel grows it),
// filled into the window. A first paint gives the brush a new centre colour each time; a repaint
// draws the same brush again.
void Sunburst(benchmark::State& state, const Window& w, bool repaint) {
    gfx::Bitmap target(w.width, w.height);
    const gfx::RectF shape(0, 0, 60 * w.scale, 60 * w.scale);
    gfx::RectF grown = shape;
    grown.Inflate(1.0f, 1.0f);
    gfx::GraphicsPath path(gfx::FillMode::Alternate);
    path.AddEllipse(grown);
    path.CloseFigure();
    int paint = 0;
    for (auto _ : state) {
        gfx::PathGradientBrush brush(path);
        brush.SetSurroundColor(gfx::Color(255, 10, 20, 90));
        brush.SetCenterColor(gfx::Color(255, 250, 230, BYTE(repaint ? 0 : paint++ % 256)));
        brush.SetFocusScales(0.0f, 0.0f);
        gfx::Graphics g(&target);
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        g.FillEllipse(brush, shape);
    }
}

void BM_SunburstFirstPaint(benchmark::State& state) {
    Sunburst(state, state.range(0) == 200 ? kZoom200 : kFitScreen, false);
}
void BM_SunburstRepaint(benchmark::State& state) {
    Sunburst(state, state.range(0) == 200 ? kZoom200 : kFitScreen, true);
}
// Arg 200 is 200% zoom, arg 0 Fit Screen.
BENCHMARK(BM_SunburstFirstPaint)->Arg(200)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SunburstRepaint)->Arg(200)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(0.5);

std::vector<gfx::PointF> Scribble(int count) {
    std::mt19937 random(1);
    std::vector<gfx::PointF> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(float(random() % kFitScreen.width), float(random() % kFitScreen.height));
    return points;
}

// Arg: the points of each call; a thousand calls of four thousand, as a draw loop makes them.
void BM_ThinScribblePaint(benchmark::State& state) {
    const std::vector<gfx::PointF> points = Scribble(int(state.range(0)));
    const int calls = state.range(0) <= 4000 ? 1000 : 1;
    gfx::Bitmap target(kFitScreen.width, kFitScreen.height);
    for (auto _ : state) {
        gfx::Graphics g(&target);
        g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
        const gfx::PaintScope paint(g);
        for (int i = 0; i < calls && !g.IsPaintSpent(); ++i)
            g.DrawLines(gfx::Pen(gfx::Color(255, 20, 20, 20), 1.0f), points.data(), int(points.size()));
    }
}
BENCHMARK(BM_ThinScribblePaint)->Arg(4000)->Arg(200000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// A 4000 x 4000 picture shrunk to 40 x 40 pixels through a colour matrix.
void BM_ShrunkPictureThroughMatrix(benchmark::State& state) {
    gfx::Bitmap picture(4000, 4000);
    gfx::ImageAttributes half;
    gfx::ColorMatrix m;
    m.m[0][0] = 0.5f;
    half.SetColorMatrix(m);
    gfx::Bitmap target(kFitScreen.width, kFitScreen.height);
    for (auto _ : state) {
        gfx::Graphics g(&target);
        const gfx::PaintScope paint(g);
        g.DrawImage(picture, gfx::RectF(10, 10, 40, 40), gfx::RectF(0, 0, 4000, 4000), &half);
    }
}
BENCHMARK(BM_ShrunkPictureThroughMatrix)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace
