// Windows-1252 ("ANSI") text at the edges: conversions to UTF-8 and UTF-16.
#pragma once
#include <string>
#include <string_view>

namespace textcodec {

// Each byte of `ansi` as Windows-1252; the five unassigned bytes map to the C1 code points.
std::string AnsiToUtf8(std::string_view ansi);
std::u16string AnsiToUtf16(std::string_view ansi);
// Characters outside Windows-1252 become '?'. Malformed UTF-8 bytes become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
std::string Utf16ToAnsi(std::u16string_view utf16);

char16_t AnsiCharToUtf16(unsigned char c);
// Returns '?' when the character has no Windows-1252 form.
char Utf16CharToAnsi(char32_t c);

} // namespace textcodec
