// Event texts and their mutants through the event fuzz target's entry, in every build.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "event_fuzz_entry.h"

namespace {

const char* const kSeeds[] = {
    "",
    "polyin a; floatout b;\r\na.trigger() { b = 1; b.trigger(); }",
    ("floatin a; monoout m; a.midievent(status, channel, data1, data2) { sleep(); m.midievent(noteon); x = (1+2)*3; }"
     " a.trigger() { = 4; m.midievent(noteoff); }"),
    "floatin a b; /* c */ a b.trigger() { x y = 1e5; } // end",
    "floatin a; a.trigger() { x = 1; c.trigger() { }",
};

TEST(EventFuzzReplay, SeedsAndMutants) {
    std::mt19937 rng(38);
    static const char* const kTokens[] = {"{", "}", "(", ")", ";", ".", "=", "trigger", "midievent", "noteon",
                                          "sleep", "floatin ", "polyout ", "/*", "//", "_", "-", "1e", "\r\n", "\0"};
    for (const char* seed : kSeeds) {
        for (int n = 0; n < 200; ++n) {
            std::string m = seed;
            for (int e = 0; e < 1 + int(rng() % 4); ++e) {
                const std::size_t at = m.empty() ? 0 : rng() % (m.size() + 1);
                if (rng() % 2)
                    m.insert(at, kTokens[rng() % std::size(kTokens)]);
                else if (at < m.size())
                    m.erase(at, 1 + rng() % 3);
            }
            const std::string problem = FeedEventText(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
            ASSERT_EQ(problem, "") << m;
        }
    }
}

} // namespace
