// Hexadecimal text: digits, pairs read the way strtol reads them, and text to bytes.
#pragma once
#include <string>
#include <string_view>

// The value of one hex digit in either case, -1 for any other character.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two characters as one byte, leading hex digits only: "4g" is 4, "g4" is 0.
inline unsigned char HexPairValue(char high, char low) {
    const int hi = HexDigit(high);
    if (hi < 0)
        return 0;
    const int lo = HexDigit(low);
    return static_cast<unsigned char>(lo < 0 ? hi : hi * 16 + lo);
}

// Text as bytes, one per two characters; a last lone character is ignored.
inline std::string HexTextToBytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<char>(HexPairValue(text[i], text[i + 1])));
    return bytes;
}
