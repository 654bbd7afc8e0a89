// What the tests ask of the stand-in Phidgets library, found with dlsym in the loaded library.
#pragma once
#include "platform/phidget/phidget21_types.h"

extern "C" {
// Forgets the call log, the answers and the result codes (devices stay).
using FakePhidgetResetFn = void (*)();
// Every call since the last reset, one line each: name(arg,arg,...); handles read h<number>.
using FakePhidgetLogFn = const char* (*)();
// The value that out arguments of the named getter receive (0 unless set).
using FakePhidgetSetAnswerFn = void (*)(const char* name, double value);
// The result code the named entry point answers (0 unless set; non-zero fills nothing).
using FakePhidgetSetResultFn = void (*)(const char* name, int result);
// Queues a call of the handler registered with the named setter on the device, made from the
// library's threads (attach and detach: the central one; the rest: the device's own) while the
// device is open: ints a, b; bytes and info for tags and codes;
// spatial records as bytes (whole records), with a the count the handler is told.
using FakePhidgetFireFn = void (*)(int device, const char* setter, int a, int b, const unsigned char* bytes,
                                   int count, const PhidgetIRCodeInfo* info);
// As Fire, for the handlers of doubles (index, x), 64-bit positions (index, x) and encoder
// changes (index, time x, change y).
using FakePhidgetFireValuesFn = void (*)(int device, const char* setter, int index, double x, double y);
// Waits until every queued handler call has run.
using FakePhidgetFlushFn = void (*)();
// How many handler calls are running now, on all of the library's threads.
using FakePhidgetRunningFn = int (*)();
// Number of the device made last (1, 2, ...), and how many are not yet deleted.
using FakePhidgetDeviceFn = int (*)();
// The data and description of the last transmitted code; answers the data's byte count.
using FakePhidgetLastTransmitFn = int (*)(unsigned char* data, int size, PhidgetIRCodeInfo* info);
}
