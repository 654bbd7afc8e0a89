/*
 * Checks the exact bytes CArchive writes and reads for strings, scalars and counts, over a
 * CMemFile and, in the last case, a real file. Store and Load each open an archive of their own,
 * so a test can compare raw bytes or feed in hand-made ones. Values carry no type tags, so they
 * are read back in the order and widths they were written.
 */
#include <gtest/gtest.h>

#include "platform/base/archive.h"
#include "support/test_env.h"

namespace {

// The bytes are copied out while the archive is still open, so an insertion has to reach the file
// at once and not wait for the archive to close.
std::vector<BYTE> Store(const CString& s) {
    CMemFile f;
    CArchive ar(&f, CArchive::store);
    ar << s;
    return f.Data();
}

CString Load(const std::vector<BYTE>& bytes) {
    CMemFile f(bytes);
    CArchive ar(&f, CArchive::load);
    CString s;
    ar >> s;
    // A length read too small would leave part of the record behind and show here.
    EXPECT_EQ(ar.Remaining(), 0u);
    return s;
}

struct PrefixCase {
    int length;
    std::vector<BYTE> prefix;
};

// The length takes the shortest form that holds it: a byte, then 0xFF and a WORD, then 0xFF 0xFFFF
// and a DWORD. 65534 would fit a WORD as 0xFFFE, but that value marks a wide string, so it moves
// to the DWORD form. 70000 is 0x11170, stored as 70 11 01 00.
TEST(Archive, StringLengthPrefixesAreMfcs) {
    const PrefixCase cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        CString s(std::string(c.length, 'x'));
        for (int i = 0; i < c.length; ++i)
            s.SetAt(i, char('a' + i % 26));
        std::vector<BYTE> bytes = Store(s);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(std::string(bytes.begin() + c.prefix.size(), bytes.end()), s.str()) << c.length;
        EXPECT_EQ(Load(bytes), s) << c.length;
    }
}

TEST(Archive, WideStringsReadAndConvert) {
    EXPECT_EQ(Load({0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00}), "ABC");

    // 300 UTF-16 units: the 0xFF + WORD prefix after the marker; a euro sign maps to 0x80.
    std::vector<BYTE> bytes = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};
    for (int i = 0; i < 300; ++i) {
        char16_t c = i == 0 ? u'\u20AC' : char16_t('a' + i % 26);
        bytes.push_back(BYTE(c & 0xFF));
        bytes.push_back(BYTE(c >> 8));
    }
    CString s = Load(bytes);
    ASSERT_EQ(s.GetLength(), 300);
    // The cast matters where char is signed: s[0] would then compare as -128, not 128.
    EXPECT_EQ(BYTE(s[0]), 0x80);
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s[299], char('a' + 299 % 26));
}

TEST(Archive, DamagedRecordsThrowInsteadOfReadingOutOfBounds) {
    const std::vector<std::vector<BYTE>> damaged = {
        {},                                   // nothing at all
        {0x05, 'a', 'b'},                     // short by three
        {0xFF, 0x00},                         // truncated WORD length
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, // absurd DWORD length
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, // 64-bit
        {0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00},  // wide, short
        {0xFF, 0xFE},                         // wide marker only
    };
    for (const auto& bytes : damaged) {
        CMemFile f(bytes);
        CArchive ar(&f, CArchive::load);
        CString s;
        EXPECT_THROW(ar >> s, CArchiveException) << bytes.size();
    }
    // An int needs four bytes and three are there.
    CMemFile f(std::vector<BYTE>{1, 2, 3});
    CArchive ar(&f, CArchive::load);
    int v;
    EXPECT_THROW(ar >> v, CArchiveException);
}

TEST(Archive, ScalarsAreLittleEndianAndRoundTrip) {
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        ar << BYTE(0x12) << WORD(0x3456) << int(-2) << UINT(0x89ABCDEF) << 1.5f << 0.25 << LONGLONG(-3);
        // A count below the escape value is a plain WORD, so 7 gives 07 00. 0x12345 does not fit
        // one, so 0xFFFF comes first and the DWORD 45 23 01 00 follows.
        ar.WriteCount(7);
        ar.WriteCount(0x12345);
    }
    const std::vector<BYTE> expect = {0x12, 0x56, 0x34, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0x89,
                                      0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F,
                                      0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0x07, 0x00, 0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00};
    EXPECT_EQ(f.Data(), expect);

    f.SeekToBegin();
    CArchive ar(&f, CArchive::load);
    BYTE b;
    WORD w;
    int i;
    UINT u;
    float fl;
    double d;
    LONGLONG q;
    ar >> b >> w >> i >> u >> fl >> d >> q;
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x89ABCDEFu);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(q, -3);
    EXPECT_EQ(ar.ReadCount(), 7u);
    EXPECT_EQ(ar.ReadCount(), 0x12345u);
}

TEST(Archive, FileBackedArchiveRoundTripsAndChecksLength) {
    const std::string path = testenv::MakeTempSubdir("ar") + "/data.bin";
    {
        // The archive ends before the file it writes to, being declared after it, and both are
        // gone before the path is opened again.
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&f, CArchive::store);
        ar << CString("hello") << 42;
    }
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));
    // One length byte, five letters and a four-byte int.
    EXPECT_EQ(f.GetLength(), 10u);
    CArchive ar(&f, CArchive::load);
    CString s;
    int v;
    ar >> s >> v;
    EXPECT_EQ(s, "hello");
    EXPECT_EQ(v, 42);
    EXPECT_THROW(ar >> v, CArchiveException);
    EXPECT_FALSE(CFile().Open((path + ".missing").c_str(), CFile::modeRead));
}

} // namespace
