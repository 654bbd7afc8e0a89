// The pictures of the editor's small controls, drawn here rather than loaded: the slider's track
// end and knobs and the two faces of the toolbar button. Transparent where the picture is empty.
#pragma once
#include <memory>

namespace gfx {
class Bitmap;
}

namespace controls {

inline constexpr int kBitmapButtonOn = 130;
inline constexpr int kBitmapTrackEnd = 167;
inline constexpr int kBitmapKnob = 168;
inline constexpr int kBitmapKnobDisabled = 169;
inline constexpr int kBitmapButtonOff = 191;

// A new copy of the picture; null for an id that is not one of the above.
std::unique_ptr<gfx::Bitmap> LoadControlBitmap(int id);

} // namespace controls
