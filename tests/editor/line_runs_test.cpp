// The code views' layout rules: colour spans into line runs, line splitting, wheel steps and
// the editor font height.
#include <gtest/gtest.h>

#include <vector>

#include "editor/code/line_runs.h"

namespace {

// Table-driven checks of the code views' layout helpers, which turn text and inclusive colour
// spans into runs per line, normalise line ends, and work out scroll positions and font height.
// Each test loops over its own cases and prints the name or input on failure, so the tests share
// only these colours and can run in any order. COLORREF keeps red in the low byte, so 0x0000FF is
// red.
constexpr COLORREF kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// Spans index the whole text, line ends included; runs count columns from each line's start. In
// "ab cd\r\nxy" the x is character 7, so span {7, 7} becomes run {0, 0} of the second line.
TEST(LineRunsTest, SpansBecomeRunsPerLine) {
    using Runs = std::vector<CColourRun>;
    struct Case {
        const char* name;
        const char* text;
        std::vector<CColourSpan> spans;
        LineRuns runs;
    } cases[] = {
        {"no spans, no run lists", "abc\r\ndef", {}, {}},
        {"a later span wins inside an earlier one",
         "abcdefg",
         {{0, 6, kRed}, {2, 4, kBlue}},
         {Runs{{0, 1, kRed}, {2, 4, kBlue}, {5, 6, kRed}}}},
        {"uncovered characters are black, lines split at CR LF",
         "ab cd\r\nxy",
         {{3, 4, kGreen}, {7, 7, kRed}},
         {Runs{{0, 2, 0}, {3, 4, kGreen}}, Runs{{0, 0, kRed}, {1, 1, 0}}}},
        {"a span across a line end colours both lines",
         "ab\r\ncd",
         {{1, 4, kBlue}},
         {Runs{{0, 0, 0}, {1, 1, kBlue}}, Runs{{0, 0, kBlue}, {1, 1, 0}}}},
        {"the last line without CR keeps its last character",
         "x\r\nlast",
         {{3, 6, kRed}},
         {Runs{{0, 0, 0}}, Runs{{0, 3, kRed}}}},
        {"an empty line has no runs; a CR alone ends a line",
         "a\r\n\rb",
         {{0, 0, kRed}},
         {Runs{{0, 0, kRed}}, Runs{}, Runs{{0, 0, 0}}}},
        {"spans past the end are cut to the text", "ab", {{1, 50, kGreen}}, {Runs{{0, 0, 0}, {1, 1, kGreen}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildLineRuns(c.text, c.spans), c.runs) << c.name;
}

TEST(LineRunsTest, ModeOneAndUnknownModesHaveNoSpans) {
    for (int mode : {1, 4, -1})
        EXPECT_TRUE(GetCodeSpans("streamin a; streamout b; b = a;", mode).empty()) << mode;
    // The same text in mode 2 shows that the empty results come from the mode, not the text.
    EXPECT_FALSE(GetCodeSpans("streamin a; streamout b; b = a;", 2).empty());
}

// LF, CR and CR LF each end one line, and a final line end survives the round trip.
TEST(LineRunsTest, LinesJoinWithCrLf) {
    struct Case {
        const char* text;
        const char* joined;
    } cases[] = {
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"one", "one"},
        {"", ""},
        {"end\r\n", "end\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinLinesCrLf(SplitLines(c.text)), CString(c.joined)) << c.text;
}

TEST(LineRunsTest, WheelStepsThreeLinesWithinTheText) {
    struct Case {
        int top, delta, lines, want;
    } cases[] = {
        {0, 120, 10, 0}, {5, 120, 10, 2}, {2, 120, 10, 0}, {0, -120, 10, 3},
        {8, -120, 10, 9}, {4, 0, 10, 7}, {0, -120, 1, 0}, {0, -120, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WheelTopLine(c.top, c.delta, c.lines), c.want) << c.top << " " << c.delta << " " << c.lines;
}

// 7.3 doubles to 14.6 and gives 15; 7.2 doubles to 14.4 and gives 14.
TEST(LineRunsTest, FontHeightIsTwoGridUnitsRounded) {
    struct Case {
        float zoom;
        int height;
    } cases[] = {{8.0f, 16}, {7.3f, 15}, {7.2f, 14}, {1.0f, 2}, {24.0f, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(EditorFontHeight(c.zoom), c.height) << c.zoom;
}

} // namespace
