/*
 * Prints one number through a printf format that is known only at run time. CheckNumberFormat
 * scans the text and sorts its single conversion into a FormatArgKind; FormatNumber then converts
 * the value to the type of that kind and passes both to Print. A new kind needs a branch in
 * ReadConversion and a case in FormatNumber, since the compiler cannot match the argument to the
 * format.
 */
#include "components/value/format_check.h"

#include "components/value/value_base.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits; false when it exceeds kMaxFormatField.
bool ReadField(const char*& p) {
    // An absent field counts as 0 and succeeds, so "%d" and "%.f" both pass.
    long value = 0;
    while (IsDigit(*p)) {
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps value from overflowing: it is at most 4096 before a step
        // and so at most 40969 after it.
        if (value > kMaxFormatField)
            return false;
        ++p;
    }
    return true;
}

// One conversion after its '%'; p is left after the conversion letter.
FormatArgKind ReadConversion(const char*& p) {
    // The test of *p is needed because strchr also finds the terminating zero of its set, which
    // would carry p past the end of the text.
    while (*p && std::strchr("-+ #0", *p))
        ++p;
    if (!ReadField(p))
        return FormatArgKind::kRefused;
    if (*p == '.') {
        ++p;
        if (!ReadField(p))
            return FormatArgKind::kRefused;
    }
    enum { kPlain, kH, kHH, kL, kLL, kBigL } length = kPlain;
    // Doubled letters are tried first; otherwise "%hhd" would be taken as h followed by a
    // conversion letter 'h' and refused.
    if (p[0] == 'h' && p[1] == 'h')
        length = kHH, p += 2;
    else if (p[0] == 'h')
        length = kH, ++p;
    else if (p[0] == 'l' && p[1] == 'l')
        length = kLL, p += 2;
    else if (p[0] == 'l')
        length = kL, ++p;
    else if (p[0] == 'L')
        length = kBigL, ++p;
    const char conv = *p;
    // A text that ends inside the conversion, such as "%5", stops here, before p could step over
    // the terminating zero.
    if (!conv)
        return FormatArgKind::kRefused;
    ++p;
    if (std::strchr("dioxXuc", conv)) {
        const bool isSigned = conv == 'd' || conv == 'i';
        if (conv == 'c')
            return length == kPlain ? FormatArgKind::kInt : FormatArgKind::kRefused;
        switch (length) {
        case kPlain:
            return isSigned ? FormatArgKind::kInt : FormatArgKind::kUInt;
        case kH:
            return isSigned ? FormatArgKind::kShort : FormatArgKind::kUShort;
        case kHH:
            return isSigned ? FormatArgKind::kChar : FormatArgKind::kUChar;
        case kL:
            return isSigned ? FormatArgKind::kLong : FormatArgKind::kULong;
        case kLL:
            return isSigned ? FormatArgKind::kLongLong : FormatArgKind::kULongLong;
        case kBigL:
            return FormatArgKind::kRefused;
        }
    }
    // Only l and L combine with a floating conversion. "%hf" and "%llf" drop to the refusal below,
    // as do s, p, n and the '*' of "%*d".
    if (std::strchr("eEfFgGaA", conv)) {
        if (length == kPlain || length == kL)
            return FormatArgKind::kDouble;
        if (length == kBigL)
            return FormatArgKind::kLongDouble;
    }
    return FormatArgKind::kRefused;
}

// Saturates, because casting a NaN or an out-of-range double is undefined. The upper literal
// rounds to 2^63 as a double, so >= catches the first value that does not fit.
long long TruncateTo64(double value) {
    if (std::isnan(value))
        return 0;
    if (value <= -9223372036854775808.0)
        return (-9223372036854775807LL - 1);
    if (value >= 9223372036854775807.0)
        return 9223372036854775807LL;
    return (long long)value;
}

// T must be the type the format reads. snprintf returns the full length even when it cuts the text
// off: 255 characters fit in the stack buffer, while 256 or more are printed again into n + 1
// bytes, the last for the terminating zero.
template <class T> CString Print(const char* format, T arg) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    char small[256];
    const int n = std::snprintf(small, sizeof small, format, arg);
    if (n < 0)
        return CString();
    if (size_t(n) < sizeof small)
        return CString(small, n);
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, arg);
    big.resize(size_t(n));
#pragma GCC diagnostic pop
    return CString(std::move(big));
}

} // namespace

FormatArgKind CheckNumberFormat(const char* format) {
    if (!format)
        return FormatArgKind::kRefused;
    FormatArgKind found = FormatArgKind::kNone;
    for (const char* p = format; *p;) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        // A second conversion would read an argument that Print does not pass.
        if (found != FormatArgKind::kNone)
            return FormatArgKind::kRefused;
        found = ReadConversion(p);
        if (found == FormatArgKind::kRefused)
            return found;
    }
    return found;
}

// Narrow kinds are cut down after truncation: 300.7 under "%hhd" becomes 300 and then 44. Under
// "%X", -1 prints as FFFFFFFF.
CString FormatNumber(const char* format, double value) {
    const int i = TruncateToInt(value);
    const long long ll = TruncateTo64(value);
    switch (CheckNumberFormat(format)) {
    case FormatArgKind::kRefused:
        return CString();
    case FormatArgKind::kNone:
        // The 0 is never read, which printf allows; the call is still needed to turn "%%" into
        // "%".
        return Print(format, 0);
    case FormatArgKind::kInt:
        return Print(format, i);
    case FormatArgKind::kShort:
        return Print(format, int(short(i)));
    case FormatArgKind::kChar:
        return Print(format, int((signed char)i));
    case FormatArgKind::kLong:
        return Print(format, long(ll));
    case FormatArgKind::kLongLong:
        return Print(format, ll);
    case FormatArgKind::kUInt:
        return Print(format, unsigned(i));
    case FormatArgKind::kUShort:
        return Print(format, unsigned((unsigned short)i));
    case FormatArgKind::kUChar:
        return Print(format, unsigned((unsigned char)i));
    case FormatArgKind::kULong:
        return Print(format, (unsigned long)ll);
    case FormatArgKind::kULongLong:
        return Print(format, (unsigned long long)ll);
    case FormatArgKind::kDouble:
        return Print(format, value);
    case FormatArgKind::kLongDouble:
        return Print(format, (long double)value);
    }
    return CString();
}
