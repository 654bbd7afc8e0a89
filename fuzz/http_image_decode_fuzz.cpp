// libFuzzer target: arbitrary downloaded bodies through HTTP Get's decode step.
#include <cstdint>
#include <memory>

#include "io/hardware/http_get.h"
#include "platform/gfx/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<gfx::Bitmap> bitmap = DecodeDownloadedImage(data, size);
    if (bitmap && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0)
        (void)bitmap->GetPixel(bitmap->GetWidth() - 1, bitmap->GetHeight() - 1);
    return 0;
}
