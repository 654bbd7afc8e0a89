// Token parsers and the longest-match name table shared by the compiler and the colouring
// grammar. Included only by those two translation units (it pulls in boost spirit classic).
#pragma once
#include <climits>
#include <string>
#include <vector>

#include "asm/ass_grammar.h"

namespace codelang {

namespace sp = boost::spirit::classic;
using asm_grammar::Hit;
using asm_grammar::primitive;

inline bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A letter followed by letters, digits and underscores.
struct identifier_parser : primitive<identifier_parser> {
    template <typename ScannerT>
    typename sp::parser_result<identifier_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        if (!IsLetter(*p))
            return scan.no_match();
        const char* q = p + 1;
        while (q != scan.last && (IsLetter(*q) || IsDigit(*q) || *q == '_'))
            ++q;
        scan.first = q;
        return Hit(scan, p);
    }
};

// Length of the decimal real at p ("+1", ".5", "2.", "1e-3"), or 0. An exponent without digits
// is not part of the number.
inline std::size_t RealLength(const char* p, const char* last) {
    const char* q = p;
    if (q != last && (*q == '+' || *q == '-'))
        ++q;
    const char* intStart = q;
    while (q != last && IsDigit(*q))
        ++q;
    bool digits = q != intStart;
    if (q != last && *q == '.') {
        const char* frac = q + 1;
        const char* r = frac;
        while (r != last && IsDigit(*r))
            ++r;
        if (digits || r != frac) {
            digits = true;
            q = r;
        }
    }
    if (!digits)
        return 0;
    if (q != last && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r != last && (*r == '+' || *r == '-'))
            ++r;
        const char* expStart = r;
        while (r != last && IsDigit(*r))
            ++r;
        if (r != expStart)
            q = r;
    }
    return std::size_t(q - p);
}

struct decimal_parser : primitive<decimal_parser> {
    template <typename ScannerT>
    typename sp::parser_result<decimal_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        std::size_t n = RealLength(p, scan.last);
        if (n == 0)
            return scan.no_match();
        scan.first = p + n;
        return Hit(scan, p);
    }
};

// An optional sign and decimal digits from p, any number of them: where they end (p itself when
// there is no digit), with their value in *value and whether it lies outside the 32-bit range.
inline const char* ScanWhole(const char* p, const char* last, int* value, bool* outside) {
    const char* q = p;
    bool neg = false;
    if (q != last && (*q == '+' || *q == '-')) {
        neg = *q == '-';
        ++q;
    }
    const char* digits = q;
    long long v = 0;
    bool big = false;
    for (; q != last && IsDigit(*q); ++q) {
        if (!big)
            v = v * 10 + (*q - '0');
        big = big || v > 2147483648LL;
    }
    if (q == digits)
        return p;
    if (neg)
        v = -v;
    *outside = big || v > INT_MAX || v < INT_MIN;
    *value = *outside ? 0 : int(v);
    return q;
}

// An optional sign and decimal digits; a value outside the 32-bit range is not an integer.
struct whole_parser : primitive<whole_parser> {
    int* slot;
    explicit whole_parser(int* s) : slot(s) {}
    template <typename ScannerT>
    typename sp::parser_result<whole_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end()) // skips separators
            return scan.no_match();
        const char* p = scan.first;
        int v = 0;
        bool outside = false;
        const char* q = ScanWhole(p, scan.last, &v, &outside);
        if (q == p || outside)
            return scan.no_match();
        *slot = v;
        scan.first = q;
        return Hit(scan, p);
    }
};

// Declared names; a reference matches the longest name the remaining text begins with (no
// whole-word check).
class NameTable {
public:
    void Add(const char* first, const char* last) {
        std::string name(first, last);
        for (const std::string& n : m_names)
            if (n == name)
                return;
        m_names.push_back(std::move(name));
    }
    std::size_t LongestAt(const char* p, const char* last) const {
        std::size_t best = 0;
        const std::size_t avail = std::size_t(last - p);
        for (const std::string& n : m_names)
            if (n.size() > best && n.size() <= avail && n.compare(0, n.size(), p, n.size()) == 0)
                best = n.size();
        return best;
    }

private:
    std::vector<std::string> m_names;
};

struct name_ref_parser : primitive<name_ref_parser> {
    const NameTable* table;
    explicit name_ref_parser(const NameTable* t) : table(t) {}
    template <typename ScannerT>
    typename sp::parser_result<name_ref_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        std::size_t n = table->LongestAt(p, scan.last);
        if (n == 0)
            return scan.no_match();
        scan.first = p + n;
        return Hit(scan, p);
    }
};

} // namespace codelang
