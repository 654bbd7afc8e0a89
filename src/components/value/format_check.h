// Checked printf-style formatting of one number: only formats whose single conversion takes
// a number reach the formatter, and the number goes in the type that conversion reads.
#pragma once
#include "platform/base/cstring.h"

// What a format's conversion reads from the argument list.
enum class FormatArgKind {
    kRefused,   // not formattable safely: a text, pointer or write-back conversion, '*', two conversions...
    kNone,      // no conversion at all ("%%" only)
    kInt,       // d i c
    kShort,     // hd hi
    kChar,      // hhd hhi
    kLong,      // ld li
    kLongLong,  // lld lli
    kUInt,      // o u x X
    kUShort,    // ho hu hx hX
    kUChar,     // hho hhu hhx hhX
    kULong,     // lo lu lx lX
    kULongLong, // llo llu llx llX
    kDouble,    // e E f F g G a A, also with l
    kLongDouble // the same with L
};

// Widths and precisions above this are refused, so that a format cannot ask for a huge text.
constexpr int kMaxFormatField = 4096;

// The kind of argument the format reads; kRefused for anything not listed above.
FormatArgKind CheckNumberFormat(const char* format);

// The format applied to value (truncated toward zero for an integer conversion); the empty
// text when the format is refused.
CString FormatNumber(const char* format, double value);
