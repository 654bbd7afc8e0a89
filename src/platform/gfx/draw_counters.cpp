/*
 * Keeps four running totals in atomics, so that threads can add to them without a lock; nothing
 * here sets them back. Relaxed order is enough because the numbers guard no other data.
 */
#include "platform/gfx/draw_counters.h"

#include <atomic>

#include "platform/gfx/graphics.h"

namespace gfx {

namespace {

std::atomic<std::uint64_t> g_gradientPixels{0};
std::atomic<std::uint64_t> g_maskPixels{0};
std::atomic<std::uint64_t> g_matrixPixels{0};
std::atomic<std::uint64_t> g_paintsCut{0};

} // namespace

void CountGradientPixels(std::uint64_t pixels) {
    g_gradientPixels.fetch_add(pixels, std::memory_order_relaxed);
}

void CountMaskPixels(std::uint64_t pixels) {
    g_maskPixels.fetch_add(pixels, std::memory_order_relaxed);
}

void CountMatrixPixels(std::uint64_t pixels) {
    g_matrixPixels.fetch_add(pixels, std::memory_order_relaxed);
}

void CountPaintCut() {
    g_paintsCut.fetch_add(1, std::memory_order_relaxed);
}

// Each total is loaded on its own, so while other threads count, the four may not belong to the
// same moment.
DrawCounters GetDrawCounters() {
    DrawCounters c;
    c.gradientPixels = g_gradientPixels.load(std::memory_order_relaxed);
    c.maskPixels = g_maskPixels.load(std::memory_order_relaxed);
    c.matrixPixels = g_matrixPixels.load(std::memory_order_relaxed);
    c.paintsCut = g_paintsCut.load(std::memory_order_relaxed);
    return c;
}

} // namespace gfx
