/*
 * Searches, slices, edits and formats 8-bit text held in one std::string. Positions are byte
 * offsets, and the searches report -1 when nothing is found. Slicing returns new strings after
 * forcing the arguments into range, while editing changes the string in place. The formatting
 * functions all end in FormatV, and the UTF conversions are left to textcodec.
 */
#include "platform/base/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/text_codec.h"

namespace {

// Only ASCII letters change, 'A' (65) to 'a' (97) for example; bytes from 0x80 up pass through, so
// accented letters keep their case in MakeLower and CompareNoCase.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

} // namespace

// Works on C strings, so text after an embedded NUL is not compared, and the strcmp result is
// reduced to -1, 0 or 1.
int CString::Compare(const char* s) const {
    int r = std::strcmp(m_s.c_str(), s ? s : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_s.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s ? s : "");
    for (;; ++a, ++b) {
        // Both sides are read as unsigned char, so bytes from 0x80 up sort after ASCII. The
        // shorter text meets its NUL first and sorts lower.
        int ca = Lower(*a), cb = Lower(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// The whole length is passed as the count; the other Mid cuts it down to what follows first.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    int len = GetLength();
    if (first >= len)
        return CString();
    // Comparing with len - first avoids the sum first + count, which could overflow int. Mid(1,
    // 10) on "abc" has a count cut to 2 and gives "bc".
    if (count > len - first)
        count = len - first;
    return CString(m_s.substr(first, count));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
    if (count < 0)
        count = 0;
    int len = GetLength();
    if (count >= len)
        return *this;
    return CString(m_s.substr(len - count));
}

CString CString::SpanIncluding(const char* set) const {
    size_t n = std::strspn(m_s.c_str(), set ? set : "");
    return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char* set) const {
    size_t n = std::strcspn(m_s.c_str(), set ? set : "");
    return CString(m_s.substr(0, n));
}

// A start equal to the length is refused here but accepted by the substring search, where an empty
// sub can still match at the very end.
int CString::Find(char c, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    size_t p = m_s.find(c, start);
    return p == std::string::npos ? -1 : int(p);
}

int CString::Find(const char* sub, int start) const {
    if (start < 0 || start > GetLength() || !sub)
        return -1;
    size_t p = m_s.find(sub, start);
    return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char c) const {
    size_t p = m_s.rfind(c);
    return p == std::string::npos ? -1 : int(p);
}

int CString::FindOneOf(const char* set) const {
    size_t p = m_s.find_first_of(set ? set : "");
    return p == std::string::npos ? -1 : int(p);
}

CString& CString::MakeUpper() {
    for (char& c : m_s)
        c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : m_s)
        c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

int CString::Replace(char from, char to) {
    int n = 0;
    for (char& c : m_s)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

int CString::Replace(const char* from, const char* to) {
    // An empty search text would match at every position, so it replaces nothing.
    if (!from || !*from)
        return 0;
    const std::string f(from), t(to ? to : "");
    int n = 0;
    size_t p = 0;
    while ((p = m_s.find(f, p)) != std::string::npos) {
        m_s.replace(p, f.size(), t);
        // Continues after the inserted text, so a replacement containing the search text is not
        // replaced again: "a" to "aa" turns "aba" into "aabaa" and returns 2.
        p += t.size();
        ++n;
    }
    return n;
}

int CString::Remove(char c) {
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return int(before - m_s.size());
}

int CString::Insert(int index, char c) {
    // An index outside the string is moved to the nearer end, so a negative one inserts at the
    // front and a large one appends.
    index = std::clamp(index, 0, GetLength());
    m_s.insert(m_s.begin() + index, c);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    index = std::clamp(index, 0, GetLength());
    m_s.insert(index, s ? s : "");
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0)
        index = 0;
    // The erase stops at the end of the string by itself, so count may reach beyond it.
    if (count > 0 && index < GetLength())
        m_s.erase(index, count);
    return GetLength();
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && IsSpace(m_s[i]))
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    while (!m_s.empty() && IsSpace(m_s.back()))
        m_s.pop_back();
    return *this;
}

CString& CString::TrimLeft(char c) {
    size_t i = 0;
    while (i < m_s.size() && m_s[i] == c)
        ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight(char c) {
    while (!m_s.empty() && m_s.back() == c)
        m_s.pop_back();
    return *this;
}

CString& CString::TrimLeft(const char* set) {
    size_t p = m_s.find_first_not_of(set ? set : "");
    // When nothing lies outside the set, the string is all trim characters and is emptied; a null
    // or empty set trims nothing.
    m_s.erase(0, p == std::string::npos ? m_s.size() : p);
    return *this;
}

CString& CString::TrimRight(const char* set) {
    size_t p = m_s.find_last_not_of(set ? set : "");
    m_s.erase(p == std::string::npos ? 0 : p + 1);
    return *this;
}

// Skips delimiters from start, returns the run up to the next one and moves start past that
// delimiter. On "a,,b" with "," the calls give "a" (start 2), "b" (start 5), then an empty string
// with start -1. Tokens are never empty, so start -1 marks the end, and only on the call after the
// last token.
CString CString::Tokenize(const char* delims, int& start) const {
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    const std::string d(delims ? delims : "");
    size_t b = m_s.find_first_not_of(d, start);
    if (b == std::string::npos) {
        start = -1;
        return CString();
    }
    size_t e = m_s.find_first_of(d, b);
    if (e == std::string::npos)
        e = m_s.size();
    start = int(e + 1);
    return CString(m_s.substr(b, e - b));
}

// Tries a stack buffer first and formats again on the heap only when the result is too long. m_s
// is not touched until the text is complete, so an argument may point into this same string. A
// formatting error leaves the string empty.
void CString::FormatV(const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // a second pass.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // n leaves out the closing NUL: 255 characters still fit in small, 256 need the second pass.
    if (n < int(sizeof small)) {
        m_s.assign(small, n);
        return;
    }
    // One extra byte gives vsnprintf room for its NUL; the resize below takes it off again.
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, args);
    big.resize(n);
    m_s = std::move(big);
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
    // Formatting into a separate string keeps the existing text intact while it may still be read
    // as an argument.
    CString tail;
    va_list args;
    va_start(args, fmt);
    tail.FormatV(fmt, args);
    va_end(args);
    m_s += tail.m_s;
}

CString CString::Formatted(const char* fmt, ...) {
    CString s;
    va_list args;
    va_start(args, fmt);
    s.FormatV(fmt, args);
    va_end(args);
    return s;
}

char* CString::GetBuffer(int minLength) {
    // Only grows, filling the new bytes with NUL, so ReleaseBuffer(-1) can find the end of shorter
    // text written there.
    if (minLength > GetLength())
        m_s.resize(minLength);
    return m_s.data();
}

char* CString::GetBufferSetLength(int length) {
    m_s.resize(length > 0 ? length : 0);
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        m_s.resize(std::strlen(m_s.c_str()));
    else if (newLength <= GetLength())
        m_s.resize(newLength);
}

std::string CString::ToUtf8() const { return textcodec::AnsiToUtf8(m_s); }
std::u16string CString::ToUtf16() const { return textcodec::AnsiToUtf16(m_s); }
CString CString::FromUtf8(std::string_view s) { return CString(textcodec::Utf8ToAnsi(s)); }
CString CString::FromUtf16(std::u16string_view s) { return CString(textcodec::Utf16ToAnsi(s)); }
