#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/routing/split_string.h"

namespace {

struct SplitCase {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
};

const SplitCase kCases[] = {
    {"a, b ,c", ",", {"a", "b", "c"}},
    {"a,,b", ",", {"a", "", "b"}},
    {",a", ",", {"", "a"}},
    {"a,b,", ",", {"a", "b", ""}},
    {"one\r\ntwo\r\n", ",", {"one", "two"}},
    {"a,\r\nb", ",", {"a", "b"}},
    {"x\ty", "\t", {"x", "y"}},
    {"x\t\ty", "\t", {"x", "", "y"}},
    {"a\tb\t", "\t", {"a", "b"}},
    {"a\r\n\r\nb", "\r\n", {"a", "", "b"}},
    {"", ",", {}},
    {" \t\r\n ", ",", {}},
    {"a:b", ":", {"a", "b"}},
    {"key=1 lokey=2", " ", {"key=1", "lokey=2"}},
    // A lone LF stays in the text; it is white space only at a piece's ends.
    {"a\nb,c\n", ",", {"a\nb", "c"}},
    // Several characters are one separator.
    {"a::b:c", "::", {"a", "b:c"}},
    // No caller passes an empty separator; it must not loop.
    {" whole text ", "", {"whole text"}},
};

class SplitStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, Pieces) {
    CStringArray pieces;
    SplitString(GetParam().text, &pieces, GetParam().separator, true);
    std::vector<std::string> got;
    for (int i = 0; i < pieces.GetSize(); ++i)
        got.push_back(pieces[i].GetString());
    EXPECT_EQ(got, GetParam().pieces) << "text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest, testing::ValuesIn(kCases));

TEST(SplitString, AppendsAfterWhatTheArrayHolds) {
    CStringArray pieces;
    pieces.Add("kept");
    SplitString("x,y", &pieces, ",", true);
    ASSERT_EQ(pieces.GetSize(), 3);
    EXPECT_EQ(pieces[0], CString("kept"));
    EXPECT_EQ(pieces[2], CString("y"));
}

TEST(SplitString, WithoutTrimmingTheEndATrailingLineBreakCountsAsSeparator) {
    CStringArray pieces;
    SplitString("a\r\n", &pieces, ",", false);
    // The line break became a separator before the whole text was trimmed.
    ASSERT_EQ(pieces.GetSize(), 2);
    EXPECT_EQ(pieces[1], CString(""));
}

} // namespace
