/*
 * Checks string slicing, editing, formatting and Windows-1252 conversion, then the word array.
 * Many steps edit the same object, so each expected value builds on the edits before it and their
 * order matters. Out-of-range positions must be clamped, ignored or answered with an empty or zero
 * value.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"

namespace {

TEST(CString, SlicingClampsLikeMfc) {
    CString s = "Hello World";
    EXPECT_EQ(s.Mid(6), "World");
    EXPECT_EQ(s.Mid(6, 100), "World");
    // The negative start counts as 0 and the count stays 2.
    EXPECT_EQ(s.Mid(-3, 2), "He");
    EXPECT_EQ(s.Mid(20), "");
    EXPECT_EQ(s.Left(5), "Hello");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(5), "World");
    EXPECT_EQ(s.Right(50), s);
    EXPECT_EQ(s.Find('o'), 4);
    EXPECT_EQ(s.Find('o', 5), 7);
    EXPECT_EQ(s.Find("World"), 6);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find('o', 99), -1);
    EXPECT_EQ(s.ReverseFind('o'), 7);
    EXPECT_EQ(s.FindOneOf("dW"), 6);
    EXPECT_EQ(s.GetAt(99), '\0');
}

TEST(CString, EditingAndComparing) {
    CString s = "  a,b,,c \t";
    s.Trim();
    EXPECT_EQ(s, "a,b,,c");
    EXPECT_EQ(s.Replace(",", ";;"), 3);
    EXPECT_EQ(s, "a;;b;;;;c");
    // Three commas became two semicolons each, hence six removed.
    EXPECT_EQ(s.Remove(';'), 6);
    s.Insert(1, "--");
    EXPECT_EQ(s, "a--bc");
    s.Delete(1, 2);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CString("b").Compare("a"), 0);
    EXPECT_EQ(CString("MiXeD").MakeUpper(), "MIXED");

    CString t = "one two  three";
    int pos = 0;
    std::vector<std::string> tokens;
    // The position turns negative once no token is left, so it is tested after each call and
    // before the token is stored. The double space yields no empty token.
    for (CString tok = t.Tokenize(" ", pos); pos >= 0; tok = t.Tokenize(" ", pos))
        tokens.push_back(tok.str());
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(CString, FormatAndBuffers) {
    CString s;
    s.Format("%d-%s-%.2f", 7, "x", 1.5);
    EXPECT_EQ(s, "7-x-1.50");
    s.Format("%s", std::string(1000, 'z').c_str());
    EXPECT_EQ(s.GetLength(), 1000);
    s.AppendFormat("%c", '!');
    EXPECT_EQ(s.Right(2), "z!");

    char* p = s.GetBuffer(10);
    std::strcpy(p, "abc");
    // Takes the length anew from the terminator strcpy wrote: 1001 characters become 3.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "abc");
}

TEST(CString, Windows1252AtTheEdges) {
    CString s("\x80 caf\xE9 \x9F", 8);
    EXPECT_EQ(s.ToUtf8(), "\u20AC caf\u00E9 \u0178");
    EXPECT_EQ(CString::FromUtf8(s.ToUtf8()), s);
    EXPECT_EQ(CString::FromUtf16(s.ToUtf16()), s);
    EXPECT_EQ(CString::FromUtf8("\u4E2D"), "?");  // no Windows-1252 form
    EXPECT_EQ(CString::FromUtf8("a\xC3"), "a?");  // cut-off sequence
}

TEST(Containers, ArraysBehaveLikeMfcAndIgnoreBadIndexes) {
    CWordArray a;
    EXPECT_EQ(a.Add(5), 0);
    // Growing from one element to index 3 fills 1 and 2 with zeros.
    a.SetAtGrow(3, 9);
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a.GetAt(1), 0);
    a.InsertAt(1, 7, 2);
    EXPECT_EQ(a.vec(), (std::vector<WORD>{5, 7, 7, 0, 0, 9}));
    // Drops 7, 7 and the first 0.
    a.RemoveAt(1, 3);
    EXPECT_EQ(a.vec(), (std::vector<WORD>{5, 0, 9}));
    a.RemoveAt(7);
    a.SetAt(-1, 3);
    EXPECT_EQ(a.GetAt(10), 0);
    EXPECT_EQ(a.GetUpperBound(), 2);
    EXPECT_EQ(a.Find(9), 2);
}

} // namespace
