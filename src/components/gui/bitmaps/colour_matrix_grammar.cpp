// The colour matrix text grammar: exactly 25 entries of a real number followed by a comma.
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_loops.hpp>
#include <cstdlib>
#include <string>

#include "components/gui/bitmaps/colour_matrix.h"

namespace {

namespace sp = BOOST_SPIRIT_CLASSIC_NS;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Writes each number at the next table position; the grammar's 25 repetitions bound the count.
struct StoreNumber {
    float* table;
    int* count;
    void operator()(const char* first, const char* last) const {
        while (first < last && IsBlank(*first))
            ++first;
        while (last > first && IsBlank(last[-1]))
            --last;
        if (*count < 25)
            table[(*count)++] = float(std::atof(std::string(first, last).c_str()));
    }
};

} // namespace

bool ParseColourMatrixText(const CString& text, float table[25]) {
    std::string s = text.GetString();
    while (!s.empty() && IsBlank(s.back()))
        s.pop_back();
    if (!s.empty() && s.back() != ',')
        s += ',';
    int count = 0;
    using Rule = sp::rule<sp::phrase_scanner_t>;
    const Rule number = sp::real_p;
    const Rule entry = number[StoreNumber{table, &count}] >> sp::ch_p(',');
    const Rule matrix = sp::repeat_p(25)[entry];
    const sp::parse_info<const char*> info = sp::parse(s.c_str(), matrix, sp::space_p);
    return info.full;
}
