// libFuzzer target: the infrared board's code line. Arbitrary description texts are parsed
// (and what was read, written and read again, gives the same text); arbitrary learned records
// are written as a line and read back field by field.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/hardware/phidgets_ir.h"

namespace {

// Mask bytes up to the first zero, at most 16.
std::string Mask(const PhidgetIRCodeInfo& info) {
    std::string mask;
    for (uint8_t b : info.toggleMask) {
        if (!b)
            break;
        mask += char(b);
    }
    return mask;
}

bool EndsInSpace(const std::string& s) {
    return !s.empty() &&
           (isspace(static_cast<unsigned char>(s.front())) || isspace(static_cast<unsigned char>(s.back())));
}

void ParseText(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // a text ends at its first zero byte
    PhidgetIRCodeInfo info{};
    if (!CInstPhidgetsIR::ParseCodeInfo(text.c_str(), &info))
        return;
    const CString written = CInstPhidgetsIR::FormatCodeInfo(info);
    PhidgetIRCodeInfo again{};
    if (!CInstPhidgetsIR::ParseCodeInfo(written, &again))
        abort();
    // Only white space at the ends of a cut mask is lost on the second trip.
    if (!EndsInSpace(Mask(info)) && !(CInstPhidgetsIR::FormatCodeInfo(again) == written))
        abort();
}

void RoundTripRecord(const uint8_t* data, size_t size) {
    PhidgetIRCodeInfo info{};
    memcpy(&info, data, std::min(size, sizeof info));
    // Bytes that a text piece cannot hold at its ends or inside do not survive the line.
    for (uint8_t& b : info.toggleMask)
        if (b == ',' || isspace(b))
            b = 'x';
    const uint8_t* code = data + std::min(size, sizeof info);
    const int count = int(size - std::min(size, sizeof info));
    const CString hex = CInstPhidgetsIR::FormatHex(code, count);
    const CString line = hex + "," + CInstPhidgetsIR::FormatCodeInfo(info);

    const int comma = line.Find(',');
    if (CInstPhidgetsIR::ParseHex(line.Left(comma)) != std::vector<unsigned char>(code, code + count))
        abort();
    PhidgetIRCodeInfo back{};
    if (!CInstPhidgetsIR::ParseCodeInfo(line.Mid(comma + 1), &back))
        abort();
    if (memcmp(&info, &back, offsetof(PhidgetIRCodeInfo, repeat)) != 0 || info.minRepeat != back.minRepeat ||
        info.carrierFrequency != back.carrierFrequency || info.dutyCycle != back.dutyCycle ||
        Mask(info) != Mask(back))
        abort();
    for (int k = 0; k < 26 && info.repeat[k]; ++k)
        if (info.repeat[k] != back.repeat[k])
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1)
        RoundTripRecord(data + 1, size - 1);
    else
        ParseText(data + 1, size - 1);
    return 0;
}
