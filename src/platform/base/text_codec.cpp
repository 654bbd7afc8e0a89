/*
 * Converts text between Windows-1252 and Unicode one character at a time, with one table, kHigh,
 * serving both directions. Decoding looks a byte up and writes the result as UTF-8 or UTF-16;
 * encoding first works out the code point and then searches the same table backwards, so each byte
 * survives a round trip. Input that has no Windows-1252 form or is malformed yields '?' instead of
 * an error.
 */
#include "platform/base/text_codec.h"

namespace textcodec {
namespace {

// Code points of bytes 0x80..0x9F in Windows-1252 (unassigned ones keep their C1 value).
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

char16_t AnsiCharToUtf16(unsigned char c) {
    if (c >= 0x80 && c < 0xA0)
        return kHigh[c - 0x80];
    return c;
}

char Utf16CharToAnsi(char32_t c) {
    // 0x80..0x9F is left to the search below: U+0081 stands in the table and gives byte 0x81,
    // while U+0080 does not and gives '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (unsigned char c : ansi)
        AppendUtf8(out, AnsiCharToUtf16(c));
    return out;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (unsigned char c : ansi)
        out += AnsiCharToUtf16(c);
    return out;
}

std::string Utf8ToAnsi(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A lead byte that promises more bytes than remain ends the conversion, with one '?' for
        // all that is left.
        if (i + n > s.size()) {
            out += '?';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC, which
            // becomes byte 0x80.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // E2 41 42 gives "?AB".
            ++i;
            continue;
        }
        out += Utf16CharToAnsi(cp);
        i += n;
    }
    return out;
}

std::string Utf16ToAnsi(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A surrogate pair is one character above U+FFFF, so both units together give one '?'. A
        // lone surrogate goes on to the table search and gives '?' too.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            ++i;
            out += '?';
            continue;
        }
        out += Utf16CharToAnsi(c);
    }
    return out;
}

} // namespace textcodec
