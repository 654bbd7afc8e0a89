// Pieces of grammar shared by the compiler and the colouring pass (spirit classic; included only
// by their two translation units).
#pragma once
#include "codelang/code_lang_lex.h"

namespace codelang {

// Factors nest through parentheses, calls and indexes; deeper nesting than this ends the text
// instead of the stack.
constexpr int kMaxNesting = 200;

// Parses a rule one level deeper; refuses past kMaxNesting.
template <typename RuleT> struct nest_parser : primitive<nest_parser<RuleT>> {
    const RuleT* rule;
    int* depth;
    nest_parser(const RuleT* r, int* d) : rule(r), depth(d) {}
    template <typename ScannerT>
    typename sp::parser_result<nest_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (*depth >= kMaxNesting)
            return scan.no_match();
        ++*depth;
        auto hit = rule->parse(scan);
        --*depth;
        return hit;
    }
};

// A literal token matched as a unit (actions receive its range).
struct tok : primitive<tok> {
    const char* text;
    explicit tok(const char* t) : text(t) {}
    template <typename ScannerT>
    typename sp::parser_result<tok, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end())
            return scan.no_match();
        const char* p = scan.first;
        const char* t = text;
        const char* q = p;
        while (*t) {
            if (q == scan.last || *q != *t)
                return scan.no_match();
            ++q;
            ++t;
        }
        scan.first = q;
        return Hit(scan, p);
    }
};

} // namespace codelang
