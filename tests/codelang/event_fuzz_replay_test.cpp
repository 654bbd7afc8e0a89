// Event texts and their mutants through the event fuzz target's entry, in every build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codelang/code_edit.h"
#include "components/stream/stream_dsp_fixture.h"
#include "event_fuzz_entry.h"
#include "platform/base/archive.h"

namespace {

// The starting texts range from empty to well formed to already broken: the third has an
// assignment with no left side, and the last opens two braces but closes one.
const char* const kSeeds[] = {
    "",
    "polyin a; floatout b;\r\na.trigger() { b = 1; b.trigger(); }",
    ("floatin a; monoout m; a.midievent(status, channel, data1, data2) { sleep(); m.midievent(noteon); x = (1+2)*3; }"
     " a.trigger() { = 4; m.midievent(noteoff); }"),
    "floatin a b; /* c */ a b.trigger() { x y = 1e5; } // end",
    "floatin a; a.trigger() { x = 1; c.trigger() { }",
};

TEST(EventFuzzReplay, SeedsAndMutants) {
    // The fixed seed makes the sequence of mutants the same on each run, so a failing text comes
    // up again.
    std::mt19937 rng(38);
    static const char* const kTokens[] = {"{", "}", "(", ")", ";", ".", "=", "trigger", "midievent", "noteon",
                                          "sleep", "floatin ", "polyout ", "/*", "//", "_", "-", "1e", "\r\n", "\0"};
    for (const char* seed : kSeeds) {
        for (int n = 0; n < 200; ++n) {
            std::string m = seed;
            // The bound is drawn anew before each pass, so a mutant gets one to four edits: the
            // first pass always runs, a second needs a draw of at least 1, a fifth can't happen.
            for (int e = 0; e < 1 + int(rng() % 4); ++e) {
                // The position may equal the size, so an insert can append; an erase drawn there
                // is skipped.
                const std::size_t at = m.empty() ? 0 : rng() % (m.size() + 1);
                if (rng() % 2)
                    m.insert(at, kTokens[rng() % std::size(kTokens)]);
                else if (at < m.size())
                    m.erase(at, 1 + rng() % 3);
            }
            const std::string problem = FeedEventText(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
            // FeedEventText returns a description of what went wrong, empty when nothing did; the
            // mutant is printed with it.
            ASSERT_EQ(problem, "") << m;
        }
    }
}

// Saved records of each mode and their mutants through the record entry, in a real engine.
class CodeEditRecordReplay : public streamtest::StreamDspTest {};

TEST_F(CodeEditRecordReplay, SeedsAndMutants) {
    std::mt19937 rng(380);
    const std::pair<int, const char*> kinds[] = {{22, "streamin a; streamout b; movaps xmm0,a; movaps b,xmm0;"},
                                                 {69, "any text"},
                                                 {154, "streamin a; streamout b; float t[4]; b = t[a];"},
                                                 {155, "floatin a; floatout x; a.trigger() { x = 1; }"}};
    for (const auto& [type, text] : kinds) {
        auto* c = Add<CInstCodeEdit>(type);
        c->SetSource(text);
        CMemFile file;
        {
            // The inner block ends the archive before the file's bytes are read, so nothing it
            // writes on closing is missed.
            CArchive ar(&file, CArchive::store);
            c->SaveData(ar);
        }
        // Two bytes go ahead of the saved data: the first maps the type to a mode, such as 154 to
        // 2.
        std::vector<std::uint8_t> record = {std::uint8_t(type == 22 ? 0 : type == 69 ? 1 : type == 154 ? 2 : 3),
                                            std::uint8_t(107)};
        const std::vector<BYTE>& bytes = file.Data();
        record.insert(record.end(), bytes.begin(), bytes.end());
        for (int n = 0; n < 100; ++n) {
            std::vector<std::uint8_t> m = record;
            // Offsets start at 2, so these edits keep the mode byte; the saved data must not be
            // empty, or the modulo would divide by zero.
            for (int e = 0; e < 1 + int(rng() % 3); ++e)
                m[2 + rng() % (m.size() - 2)] = std::uint8_t(rng());
            if (rng() % 3 == 0)
                m[1] = std::uint8_t(rng());
            // No result is checked here: the test is that the engine survives loading the record.
            FeedCodeEditRecordInto(m_synth.get(), m.data(), m.size());
        }
    }
    // Found by the fuzz target: a record whose width reads as NaN.
    const std::vector<std::uint8_t> nanWidth = {0xde, 0x4f, 0x10, 0x00, 0xde, 0xff, 0xff,
                                                0xff, 0xff, 0xff, 0xff, 0xff, 0x07, 0x00};
    FeedCodeEditRecordInto(m_synth.get(), nanWidth.data(), nanWidth.size());
}

} // namespace
