// Text operators: edge cases as tables, the once-per-id sends, and the checked
// formatter against printf.
#include <cstdio>
#include <tuple>

#include "components/value/format_check.h"
#include "components/value/string_operators.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

// Checks the text operators through their links, and the number formatter behind the format
// component directly. In the component tests, sources hold the inputs and pulling through the
// probe computes the result, while triggers are fired separately to see which ids are sent on. The
// format component differs from the other operators: it keeps its text until a trigger arrives and
// forwards repeated ids. Formatter results are compared with printf or with written-out texts, and
// formats it must not run are expected to give an empty text.
constexpr int kAdd = 128, kLength = 434, kFind = 435, kSplit = 436, kReplace = 437, kExtract = 433,
              kToAscii = 432, kFromAscii = 431, kNewLine = 249, kFormat = 407;

using StringOpTest = ValueTest;

TEST_F(StringOpTest, AddLengthAndCharacterCodes) {
    Rig add = Wire(kAdd, {ctString, ctString}, ctString);
    add.in[0]->m_text = "ab";
    add.in[1]->m_text = "cd";
    EXPECT_EQ(add.out->String(NextId()), "abcd");

    Rig len = Wire(kLength, {ctString}, ctInt);
    len.in[0]->m_text = "hello";
    EXPECT_EQ(len.out->Int(NextId()), 5);

    Rig toAscii = Wire(kToAscii, {ctString}, ctInt);
    // The code is that of the first byte, taken as unsigned: character 200 must give 200 and not
    // -56. An empty text gives 0.
    for (auto [text, code] : {std::pair<CString, int>{CString(char(200)), 200}, {"", 0}, {"Ab", 65}}) {
        toAscii.in[0]->m_text = text;
        EXPECT_EQ(toAscii.out->Int(NextId()), code) << code;
    }
    Rig fromAscii = Wire(kFromAscii, {ctInt}, ctString);
    // Just the low byte counts, so 321, which is 256 + 65, gives "A". Code 0 gives an empty text
    // and not a one-character text holding a zero byte.
    for (auto [code, text] : {std::pair<int, const char*>{65, "A"}, {0, ""}, {321, "A"}}) {
        fromAscii.in[0]->m_int = code;
        EXPECT_EQ(fromAscii.out->String(NextId()), text) << code;
    }
    Rig nl = Wire(kNewLine, {}, ctString);
    EXPECT_EQ(nl.out->String(NextId()), "\r\n");
    EXPECT_FALSE(nl.c->TriggerOnNewLink(0));
}

TEST_F(StringOpTest, Find) {
    struct Case {
        const char* text;
        const char* sub;
        bool matchCase, reverse;
        int expected;
    };
    Rig r = Wire(kFind, {ctString, ctString, ctBoolean, ctBoolean}, ctInt);
    // An empty search text is never found, in either direction. Reverse search returns the last
    // match, still counted from the front, so "bc" in "abcabc" gives 4. "ab" with "ac" covers a
    // match that begins at index 0 and then fails.
    for (const Case& c : {Case{"abcabc", "bc", true, false, 1}, Case{"abcabc", "bc", true, true, 4},
                          Case{"abcabc", "x", true, false, -1}, Case{"abcabc", "x", true, true, -1},
                          Case{"abcabc", "", true, false, -1}, Case{"abcabc", "", true, true, -1},
                          Case{"ab", "ac", true, true, -1}, Case{"xabc", "ABC", false, false, 1},
                          Case{"xabc", "ABC", true, false, -1}, Case{"abcabc", "c", true, true, 5},
                          Case{"", "a", true, true, -1}, Case{"aXa", "xA", false, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.sub << " rev " << c.reverse);
        r.in[0]->m_text = c.text;
        r.in[1]->m_text = c.sub;
        r.in[2]->m_bool = c.matchCase;
        r.in[3]->m_bool = c.reverse;
        EXPECT_EQ(r.out->Int(NextId()), c.expected);
    }
}

TEST_F(StringOpTest, SplitReplaceExtract) {
    CInst* split = Add(kSplit);
    CValueSource* text = AddSource({ctString});
    CValueSource* pos = AddSource({ctInt});
    CPushProbe* probe = AddProbe({ctString, ctString});
    Link(text, 0, split, 0);
    Link(pos, 0, split, 1);
    Link(split, 0, probe, 0);
    Link(split, 1, probe, 1);
    text->m_text = "hello";
    // The position is limited to the text: 9 acts like 5 and -3 like 0, so the two parts always
    // join to "hello".
    for (auto [p, left, right] : {std::tuple<int, const char*, const char*>{2, "he", "llo"},
                                  {0, "", "hello"},
                                  {9, "hello", ""},
                                  {-3, "", "hello"},
                                  {5, "hello", ""}}) {
        pos->m_int = p;
        EXPECT_EQ(probe->String(NextId(), 0), left) << p;
        EXPECT_EQ(probe->String(NextId(), 1), right) << p;
    }
    probe->m_pushes.clear();
    split->L2R_TriggerId(70, 0);
    split->L2R_TriggerId(70, 1); // the same id is dropped
    split->L2R_TriggerId(71, 1);
    EXPECT_EQ(probe->m_pushes, (std::vector<std::pair<int, int>>{{70, 0}, {70, 1}, {71, 0}, {71, 1}}));

    Rig rep = Wire(kReplace, {ctString, ctInt, ctString}, ctString);
    rep.in[0]->m_text = "abcdef";
    // Replacing overwrites characters and never lengthens the text: at 4 there is room for two, so
    // "XYZ" puts in "XY". A position of -1 or 6, the text's length, changes nothing.
    for (auto [p, with, expected] : {std::tuple<int, const char*, const char*>{2, "XY", "abXYef"},
                                     {4, "XYZ", "abcdXY"},
                                     {6, "XY", "abcdef"},
                                     {-1, "XY", "abcdef"},
                                     {0, "", "abcdef"},
                                     {0, "123456789", "123456"},
                                     {5, "Z", "abcdeZ"}}) {
        rep.in[1]->m_int = p;
        rep.in[2]->m_text = with;
        EXPECT_EQ(rep.out->String(NextId()), expected) << p << " " << with;
    }

    Rig ext = Wire(kExtract, {ctString, ctInt, ctInt}, ctString);
    ext.in[0]->m_text = "abcdef";
    // The count is cut to what is left, so 10 characters from index 4 give "ef". A negative
    // position gives an empty text here; it is not moved up to 0 as in the split.
    for (auto [p, count, expected] : {std::tuple<int, int, const char*>{4, 10, "ef"},
                                      {-1, 2, ""},
                                      {1, 3, "bcd"},
                                      {6, 1, ""},
                                      {2, -1, ""},
                                      {0, 0, ""}}) {
        ext.in[1]->m_int = p;
        ext.in[2]->m_int = count;
        EXPECT_EQ(ext.out->String(NextId()), expected) << p << " " << count;
    }
}

TEST_F(StringOpTest, OperatorsSendEachIdOnce) {
    for (int type : {kAdd, kLength, kFind, kReplace, kExtract, kToAscii, kFromAscii}) {
        SCOPED_TRACE(type);
        // Nothing is linked to the inputs, which shows that passing an id on does not depend on
        // them.
        Rig r = Wire(type, {}, ctString);
        r.c->L2R_TriggerId(80, 0);
        r.c->L2R_TriggerId(80, 1);
        r.c->L2R_TriggerId(81, 0);
        EXPECT_EQ(r.out->PushIds(), (std::vector<int>{80, 81}));
    }
    Rig nl = Wire(kNewLine, {}, ctString);
    nl.c->L2R_TriggerId(82, 0);
    // The new line text is constant, so a trigger has nothing to announce and is not passed on.
    EXPECT_TRUE(nl.out->m_pushes.empty());
}

TEST_F(StringOpTest, FormatStringFollowsSourceTypeAndCachesUntilTrigger) {
    struct Case {
        int sourceType;
        float value;
        const char* format;
        const char* expected;
    };
    // The conversion in the format decides how the number is printed, whatever the source's type:
    // 3.7 with "%d" gives "3" and the int 7 with "%.1f" gives "7.0". Formats with "%s" or two
    // conversions give an empty text.
    for (const Case& c : {Case{ctFloat, 3.14159f, "%.2f", "3.14"}, Case{ctInt, 7.0f, "%d", "7"},
                          Case{ctFloat, 1.0f, "Name: %s", ""}, Case{ctFloat, 3.7f, "%d", "3"},
                          Case{ctInt, 7.0f, "%.1f", "7.0"}, Case{ctFloat, 2.9f, "%.1f", "2.9"},
                          Case{ctInt, 5.0f, "100%% of %d", "100% of 5"}, Case{ctFloat, 1.5f, "%d %d", ""}}) {
        SCOPED_TRACE(c.format);
        Rig r = Wire(kFormat, {c.sourceType, ctString}, ctString);
        // Both fields are filled because the source type varies from case to case, and an Int
        // source answers with m_int.
        r.in[0]->m_float = c.value;
        r.in[0]->m_int = int(c.value);
        r.in[1]->m_text = c.format;
        EXPECT_EQ(r.out->String(NextId()), c.expected);
    }

    Rig r = Wire(kFormat, {ctInt, ctString}, ctString);
    r.in[0]->m_int = 1; // an Int output answers a float pull with its int
    r.in[1]->m_text = "<%d>";
    EXPECT_EQ(r.out->String(NextId()), "<1>");
    r.in[0]->m_int = 2;
    EXPECT_EQ(r.out->String(NextId()), "<1>"); // kept until a trigger
    r.c->L2R_TriggerId(90, 0);
    r.c->L2R_TriggerId(90, 1); // every trigger is sent on
    EXPECT_EQ(r.out->PushIds(), (std::vector<int>{90, 90}));
    // The trigger dropped the kept text, so this pull reads the 2 that was set earlier.
    EXPECT_EQ(r.out->String(NextId()), "<2>");

    // No link at Value: the empty text.
    CInst* lone = Add(kFormat);
    CValueSource* fmt = AddSource({ctString});
    fmt->m_text = "x";
    Link(fmt, 0, lone, 1);
    // Even "x", which needs no number, gives nothing while Value is unlinked.
    EXPECT_EQ(lone->R2L_GetString(NextId(), 0, 0), "");
}

// Accepted formats give what printf gives; an integer conversion gets the truncated value.
TEST(FormatCheck, AcceptedFormatsMatchPrintf) {
    char expected[512];
    for (const char* f :
         {"%d", "%5d", "%-5d|", "%+05d", "%i", "%x", "%X", "%#o", "%u", "%.3d", "% d", "n=%d%%"}) {
        // printf gets -42 while the formatter gets -42.9, so rounding down to -43 would fail here.
        std::snprintf(expected, sizeof expected, f, -42);
        EXPECT_EQ(FormatNumber(f, -42.9), expected) << f;
    }
    // Comparing with the local printf avoids fixed texts for forms such as "%a", whose digits may
    // differ between C libraries.
    for (const char* f : {"%f", "%.2f", "%e", "%10.4E", "%g", "%G", "%a", "%A", "%lf", "%-12.3F|", "v=%#g"}) {
        std::snprintf(expected, sizeof expected, f, 3.14159);
        EXPECT_EQ(FormatNumber(f, 3.14159), expected) << f;
    }
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // Length modifiers narrow the value: 65537 as "%hd" wraps to 1 and 200 as "%hhd" to -56.
    // Values beyond int do not wrap but stop at its limits, so 1e20 gives 2147483647. "%ld" must
    // keep -5000000000, which does not fit in 32 bits.
    for (const Case& c :
         {Case{"%c", 65.0, "A"}, Case{"[%hd]", 65537.0, "[1]"}, Case{"%hhu", -1.0, "255"},
          Case{"%hhd", 200.0, "-56"}, Case{"%hx", -1.0, "ffff"}, Case{"%ld", -5e9, "-5000000000"},
          Case{"%lld", 3e12, "3000000000000"}, Case{"%llx", -1.0, "ffffffffffffffff"}, Case{"%lu", 7.0, "7"},
          Case{"%Lf", 2.5, "2.500000"}, Case{"%d", 1e20, "2147483647"}, Case{"%d", -1e20, "-2147483648"},
          Case{"plain 100%%", 1.0, "plain 100%"}, Case{"", 1.0, ""}}) {
        EXPECT_EQ(FormatNumber(c.format, c.value), c.expected) << c.format;
    }
}

TEST(FormatCheck, RefusedFormatsGiveEmptyText) {
    // One number is all the formatter has to pass, so a format is refused if it wants text, a
    // pointer, a second argument or a width from "*", or if it would write through "%n".
    // Unfinished conversions and huge widths or precisions are refused too.
    for (const char* f :
         {"%s",   "Name: %s", "%n",  "%5s", "%.3s", "%ls",  "%S",  "%p",  "%*d",  "%.*f",    "%d %d",
          "%d%f", "%1$d",     "%'d", "%lc", "%Lx",  "%qd",  "%jd", "%zd", "%td",  "%m",      "%",
          "abc%", "%5",       "%-",  "%.",  "%hn",  "%lln", "%5%", "%C",  "%hhf", "%99999d", "%.99999f"}) {
        EXPECT_EQ(CheckNumberFormat(f), FormatArgKind::kRefused) << f;
        EXPECT_EQ(FormatNumber(f, 1.0), "") << f;
    }
    // A format without a conversion is accepted and takes no argument, which is a different result
    // from a refusal.
    EXPECT_EQ(CheckNumberFormat("%%"), FormatArgKind::kNone);
    // A width of 4096 is still accepted, whereas 99999 in the list above is not.
    EXPECT_EQ(CheckNumberFormat("%4096d"), FormatArgKind::kInt);
}

} // namespace
} // namespace valuetest
