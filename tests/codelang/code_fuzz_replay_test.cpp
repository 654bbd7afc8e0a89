// A corpus of programs and their mutants through the fuzz target's entry, in every build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_fuzz_entry.h"

namespace {

// Feeds every seed program, then 300 random variants of it, to FeedCodeText as bytes with a length
// and expects an empty string back each time. Each variant starts again from the untouched seed,
// so damage does not build up across variants. One generator with a fixed starting value drives
// all the edits, so a run repeats exactly, while adding a seed changes the variants of the seeds
// after it.
const char* const kSeeds[] = {
    "",
    "float a=0.5; polyout o; o=a*2;",
    "streamin in; streamout out; float g=0.5, b[8]=rand(-1,1), c[4]=2;\r\n"
    "stage(0){ b[0] = 1; } out = in*g + b[in*8] % 3; c[out] = max(in, b[1]) <= min(g, 2);\r\n"
    "hop(16){ g = sqrt(g) + log10(g) - rndint(g) * int(g); } loop(4){ g = sin1(g) | cos1(g) & tan1(g); }\r\n"
    "stage(3){ hop(3){ g = g != 1; } loop(2){ c[c[c[0]]] = (g == 1) >= (g > 2); } }",
    "float a; a = a*(a*(a*(a*(a*(a+a)+a)+a)+a)+a);",
    "/* comment */ float x // line\r\n, xs[4], max; x = xs[1]; x[2] = max(max, 1e-5) / -2.;",
    "float a, b; a = b +",
    "polyin x; y = x;",
};

std::string Mutate(const std::string& seed, std::mt19937& rng) {
    static const char* const kTokens[] = {"(", ")", "[", "]", "{", "}", ";", ",", "=", "-", "+", "%", "<=", "float ",
                                          "loop(2){", "hop(4){", "stage(1){", "sin1(", "max(", "1e40", "-0",
                                          "/*", "*/", "//", "\r\n", "a", "b", "2147483648", "\0"};
    std::string m = seed;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length, so an insertion can also append; the erase and
        // overwrite cases must therefore check it first. Resizing to it can only shorten the text.
        const std::size_t at = m.empty() ? 0 : rng() % (m.size() + 1);
        switch (rng() % 4) {
        case 0:
            m.insert(at, kTokens[rng() % std::size(kTokens)]);
            break;
        case 1:
            if (at < m.size())
                m.erase(at, 1 + rng() % 4);
            break;
        case 2:
            m.resize(at);
            break;
        default:
            // Any 7-bit value may land here, NUL included, which is why the test passes size()
            // along.
            if (at < m.size())
                m[at] = char(rng() % 128);
            break;
        }
    }
    return m;
}

TEST(CodeFuzzReplay, CorpusAndMutantsPass) {
    std::mt19937 rng(99);
    for (const char* seed : kSeeds) {
        std::vector<std::string> inputs = {seed};
        for (int i = 0; i < 300; ++i)
            inputs.push_back(Mutate(seed, rng));
        for (const std::string& in : inputs)
            EXPECT_EQ(FeedCodeText(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()), "") << in;
    }
}

} // namespace
