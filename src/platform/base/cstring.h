// 8-bit (Windows-1252) string with the MFC CString interface the program relies on.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

// Stores its length separately from the bytes, so embedded NULs can be held, although members that
// work through a plain C string stop at the first one. The length is reported as int, and
// positions are int as well.
class CString {
public:
    CString() = default;
    // Null becomes the empty string, so a string built from a pointer needs no check first.
    CString(const char* s) : m_s(s ? s : "") {}
    // Copies exactly n bytes, NULs included, without looking for a terminator; s must have that
    // many readable. A negative n gives an empty string.
    CString(const char* s, int n) : m_s(s ? std::string(s, n > 0 ? size_t(n) : 0) : std::string()) {}
    CString(char c, int repeat = 1) : m_s(repeat > 0 ? size_t(repeat) : 0, c) {}
    CString(const std::string& s) : m_s(s) {}
    CString(std::string&& s) : m_s(std::move(s)) {}
    CString(std::string_view s) : m_s(s) {}

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const char* GetString() const { return m_s.c_str(); }
    // The pointer belongs to this object and holds only until the string is changed or destroyed.
    // Variadic calls do not apply this conversion, so pass GetString() for a %s argument.
    operator const char*() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    // Gives direct write access to the storage, without the range checks that SetAt makes.
    std::string& str() { return m_s; }

    // Any index outside the text gives NUL, so a scan may look one past the end; a NUL inside the
    // text looks the same.
    char GetAt(int i) const { return (i >= 0 && i < GetLength()) ? m_s[i] : '\0'; }
    void SetAt(int i, char c) {
        if (i >= 0 && i < GetLength())
            m_s[i] = c;
    }
    // Returns a copy, so s[i] cannot be assigned to; writing goes through SetAt, which ignores a
    // bad index.
    char operator[](int i) const { return GetAt(i); }

    CString& operator=(const char* s) {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator=(char c) {
        m_s.assign(1, c);
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s)
            m_s += s;
        return *this;
    }
    CString& operator+=(char c) {
        m_s += c;
        return *this;
    }

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;
    // Plain byte order, the same as Compare; no locale rules apply.
    int Collate(const char* s) const { return Compare(s); }

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char c);
    int Insert(int index, char c);
    int Insert(int index, const char* s);
    int Delete(int index, int count = 1);
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { return TrimLeft().TrimRight(); }
    CString& TrimLeft(char c);
    CString& TrimRight(char c);
    CString& TrimLeft(const char* set);
    CString& TrimRight(const char* set);
    // Start with 0 and pass the same variable back until it becomes -1.
    CString Tokenize(const char* delims, int& start) const;

    // printf-style; numbers always use the "C" decimal point.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static CString Formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    // Raw buffer access in the MFC manner; ReleaseBuffer(-1) cuts at the first NUL.
    char* GetBuffer(int minLength = 0);
    // Sets the length exactly, cutting longer text, whereas GetBuffer keeps at least the present
    // length.
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // Text at the edges of the program.
    std::string ToUtf8() const;
    std::u16string ToUtf16() const;
    static CString FromUtf8(std::string_view s);
    static CString FromUtf16(std::u16string_view s);

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }
    friend CString operator+(char a, const CString& b) { return CString(a + b.m_s); }

    // Compares all stored bytes, beyond any embedded NUL, so two strings can differ here while
    // Compare returns 0.
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
    // Orders by unsigned byte value and is case-sensitive, in agreement with the equality above,
    // so the type can be a key in ordered containers.
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

private:
    std::string m_s;
};

// Lets the string be a key in unordered containers. It hashes the same bytes that operator==
// compares, so equal strings get equal hashes; a change to one, such as ignoring case, must be
// made in both.
template <> struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
