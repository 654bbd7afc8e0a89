// The C types the Phidgets library's entry points take: shared by the loader and by the tests'
// stand-in library. Handlers are plain C functions; every one gets the handle and the user pointer
// given when it was registered.
#pragma once
#include <cstdint>

struct PhidgetDevice; // the library's own
using PhidgetHandle = PhidgetDevice*;

// The infrared code description, 176 bytes in the library's order.
struct PhidgetIRCodeInfo {
    int32_t bitCount;
    int32_t encoding;
    int32_t length;
    int32_t gap;
    int32_t trail;
    int32_t header[2]; // pulse, space
    int32_t one[2];
    int32_t zero[2];
    int32_t repeat[26]; // ends at its first 0 when shorter
    int32_t minRepeat;
    uint8_t toggleMask[16];
    int32_t carrierFrequency;
    int32_t dutyCycle;
};
static_assert(sizeof(PhidgetIRCodeInfo) == 176);

// One spatial reading: acceleration, angular rate and magnetic field (x, y, z each), then the
// time stamp in seconds and microseconds.
struct PhidgetSpatialRecord {
    double values[9];
    int32_t seconds;
    int32_t microseconds;
};
static_assert(sizeof(PhidgetSpatialRecord) == 80);

extern "C" {
using PhidgetAttachHandler = int (*)(PhidgetHandle h, void* user);
// index and value: sensor or digital input changes.
using PhidgetIntHandler = int (*)(PhidgetHandle h, void* user, int index, int value);
using PhidgetDoubleHandler = int (*)(PhidgetHandle h, void* user, int index, double value);
using PhidgetInt64Handler = int (*)(PhidgetHandle h, void* user, int index, long long value);
using PhidgetEncoderHandler = int (*)(PhidgetHandle h, void* user, int index, int time, int change);
using PhidgetSpatialHandler = int (*)(PhidgetHandle h, void* user, PhidgetSpatialRecord** records, int count);
// The tag's five bytes.
using PhidgetTagHandler = int (*)(PhidgetHandle h, void* user, unsigned char* tag);
using PhidgetIRCodeHandler = int (*)(PhidgetHandle h, void* user, unsigned char* data, int count,
                                     int bitCount, int repeat);
using PhidgetIRLearnHandler = int (*)(PhidgetHandle h, void* user, unsigned char* data, int count,
                                      PhidgetIRCodeInfo* info);
}
