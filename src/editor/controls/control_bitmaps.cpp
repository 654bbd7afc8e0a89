/*
 * Draws the small control pictures in code and hands them out by id. LoadControlBitmap picks the
 * drawing function, and a call with a known id builds a fresh bitmap that the caller owns. Nothing
 * is cached, so controls should load their pictures once and keep them, as the slider and the
 * toolbar button do in their constructors.
 */
#include "editor/controls/control_bitmaps.h"

#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"

namespace controls {
namespace {

// The left end of the track, 3 x 4: the same shades as the track's four rows, rounded outward.
std::unique_ptr<gfx::Bitmap> TrackEnd() {
    auto b = std::make_unique<gfx::Bitmap>(3, 4);
    const gfx::Color rows[4] = {{84, 84, 84}, {128, 128, 128}, {166, 166, 166}, {236, 236, 236}};
    // The first pixel of the top and bottom rows is left unset, so the two outer corners stay
    // transparent.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            if (x > 0 || (y > 0 && y < 3))
                b->SetPixel(x, y, rows[y]);
    return b;
}

std::unique_ptr<gfx::Bitmap> Knob(bool enabled) {
    auto b = std::make_unique<gfx::Bitmap>(12, 12);
    gfx::Graphics g(b.get());
    g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    const gfx::Color top = enabled ? gfx::Color(250, 250, 250) : gfx::Color(238, 238, 238);
    const gfx::Color bottom = enabled ? gfx::Color(170, 170, 170) : gfx::Color(214, 214, 214);
    gfx::LinearGradientBrush fill(gfx::RectF(0, 0, 12, 12), top, bottom, 90.0f);
    // An 11 pixel circle inset by half a pixel leaves room for the one pixel outline: 0.5 to 11.5
    // plus half a pen on either side fills exactly 12.
    g.FillEllipse(fill, 0.5f, 0.5f, 11, 11);
    g.DrawEllipse(gfx::Pen(enabled ? gfx::Color(96, 96, 96) : gfx::Color(170, 170, 170)), 0.5f, 0.5f, 11, 11);
    return b;
}

// 100 x 20: a rounded plate with a lamp at the left, lit when on.
std::unique_ptr<gfx::Bitmap> ButtonFace(bool on) {
    auto b = std::make_unique<gfx::Bitmap>(100, 20);
    gfx::Graphics g(b.get());
    g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    gfx::LinearGradientBrush plate(gfx::RectF(0, 0, 100, 20), on ? gfx::Color(236, 244, 255) : gfx::Color(245, 245, 245),
                                   on ? gfx::Color(176, 200, 235) : gfx::Color(208, 208, 208), 90.0f);
    FillRoundRect(&g, &plate, 1, 1, 97, 17, 6);
    const gfx::Pen edge(gfx::Color(150, 150, 150));
    DrawRoundRect(&g, &edge, 1, 1, 97, 17, 6);
    g.FillEllipse(gfx::SolidBrush(on ? gfx::Color(60, 200, 60) : gfx::Color(150, 150, 150)), 5, 7, 6, 6);
    return b;
}

} // namespace

std::unique_ptr<gfx::Bitmap> LoadControlBitmap(int id) {
    switch (id) {
    case kBitmapTrackEnd:
        return TrackEnd();
    case kBitmapKnob:
        return Knob(true);
    case kBitmapKnobDisabled:
        return Knob(false);
    case kBitmapButtonOn:
        return ButtonFace(true);
    case kBitmapButtonOff:
        return ButtonFace(false);
    // The toolbar button checks for null, but CKvSlider uses its pictures unchecked, so its three
    // ids must stay handled here.
    default:
        return nullptr;
    }
}

} // namespace controls
