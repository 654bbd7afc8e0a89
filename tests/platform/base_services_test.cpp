/*
 * Checks the base services one by one: the random sequence, integer parsing, message boxes,
 * resource lookup and number formatting. Message boxes are answered by a recorder that lives for
 * one test. The resource test clears what it registered, and the clear is itself checked by a
 * lookup that must come back empty.
 */
#include <clocale>
#include <gtest/gtest.h>
#include <thread>

#include "platform/base/crt.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"

namespace {

TEST(MsvcRand, FollowsTheMsvcSequencePerThread) {
    MsvcSrand(1);
    const int first[] = {41, 18467, 6334, 26500, 19169};
    for (int v : first)
        EXPECT_EQ(MsvcRand(), v);
    // Starts at a value outside the expected sequence, so 41 can only come from the thread; the
    // join makes the read safe.
    int other = -1;
    std::thread([&] { other = MsvcRand(); }).join();
    EXPECT_EQ(other, 41); // a new thread starts at seed 1
    MsvcSrand(1);
    EXPECT_EQ(MsvcRand(), 41);
}

TEST(SaturatingAtoi, ReadsAsAtoiAndSaturatesAtTheIntRange) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  -17xyz", -17},
        {"\t\n+8", 8},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"4294967296", 2147483647},
        {"000000000000000000012", 12},
        {"99999999999999999999999999", 2147483647},
    };
    // Saturation follows the value, not the digit count: a long run of leading zeros still gives
    // 12, while 4294967296, which would wrap to 0 in 32 bits, gives the maximum.
    for (const auto& c : cases)
        EXPECT_EQ(SaturatingAtoi(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(SaturatingAtoi(nullptr), 0);
}

TEST(MessageSink, RecorderAnswersFromPresetsThenDefaults) {
    CScopedMessageRecorder rec;
    rec.PushAnswer(IDNO);
    EXPECT_EQ(AfxMessageBox("first?", MB_YESNO), IDNO);
    // The single preset is used up, so the default button answers: the second of Yes and No.
    EXPECT_EQ(AfxMessageBox("second?", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(AfxMessageBox("third?", MB_OKCANCEL), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "text", "Caption", MB_OK), IDOK);
    auto e = rec.Entries();
    // Stops the test here on a wrong count, since the lines below index up to e[3].
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].text, "first?");
    EXPECT_EQ(e[3].caption, "Caption");
    EXPECT_EQ(e[1].type, UINT(MB_YESNO | MB_DEFBUTTON2));
}

TEST(Resources, LookupByIdAndType) {
    static const BYTE mod[] = {1, 2, 3};
    static const BYTE bmp[] = {9};
    static const ResourceEntry table[] = {{184, "MODULE", mod, sizeof mod}, {184, "BITMAP", bmp, sizeof bmp}};
    RegisterResources(table);
    EXPECT_EQ(FindResourceData(184, "MODULE").size(), 3u);
    EXPECT_EQ(FindResourceData(184, "BITMAP")[0], 9);
    EXPECT_TRUE(FindResourceData(185, "MODULE").empty());
    ClearRegisteredResources();
    EXPECT_TRUE(FindResourceData(184, "MODULE").empty());
}

TEST(NumericLocale, DecimalPointStaysADot) {
    SetNumericLocaleC();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", 1.0 / 3.0);
    EXPECT_STREQ(buf, "0.333333");
}

} // namespace
