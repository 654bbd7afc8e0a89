// libFuzzer target: arbitrary text through the text holder's conversions (area, colour, pen,
// font, string format, float buffer and the three arrays) at a few scales.
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/gui/controls/holder_text.h"
#include "model/float_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The holder's texts end at the first zero byte.
    const CString text(bytes.c_str());
    unsigned sink = 0;
    const Area area = holdertext::ParseArea(text);
    sink += unsigned(area.x != area.y);
    gfx::ARGB colour = holdertext::ParseColour(text);
    for (float scale : {0.0f, 1.0f, 8.0f, -3.5f}) {
        auto pen = holdertext::MakePen(text, scale, colour);
        sink += unsigned(pen->GetDashStyle());
        auto font = holdertext::MakeFont(text, scale);
        sink += unsigned(font->GetStyle());
    }
    auto format = holdertext::MakeStringFormat(text);
    sink += unsigned(format->GetFormatFlags());
    if (auto buffer = holdertext::MakeFloatBuffer(text))
        sink += unsigned(buffer->GetCount());
    if (auto floats = holdertext::MakeFloatArray(text))
        sink += unsigned(floats->size());
    if (auto ints = holdertext::MakeIntArray(text))
        sink += unsigned(ints->size());
    if (auto strings = holdertext::MakeStringArray(text))
        sink += unsigned(strings->size());
    return sink == 0xFFFFFFFFu ? 1 : 0;
}
