// The byte buffer, the (socket, address) list, the activity log and the message framing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/activity_log.h"
#include "platform/net/byte_buffer.h"
#include "platform/net/message_split.h"

namespace {

// The size is passed explicitly, so zero bytes inside the buffer are kept.
std::string Bytes(const ByteBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// The new capacity is the larger of twice the old one and the size needed. Five bytes in a buffer
// of 4 give 8, then 5 + 20 = 25 exceeds 16 and gives 25.
TEST(ByteBuffer, GrowsToTwiceOrTheNeedAndRemovesFromTheFront) {
    ByteBuffer b(4);
    ASSERT_TRUE(b.Append("abc", 3));
    EXPECT_EQ(b.GetCapacity(), 4u);
    ASSERT_TRUE(b.Append("de", 2)); // twice the old capacity
    EXPECT_EQ(b.GetCapacity(), 8u);
    ASSERT_TRUE(b.Append("0123456789ABCDEFGHIJ", 20)); // more than twice: the size needed
    EXPECT_EQ(b.GetCapacity(), 25u);
    EXPECT_EQ(Bytes(b), "abcde0123456789ABCDEFGHIJ");
    b.RemoveFront(4);
    EXPECT_EQ(Bytes(b), "e0123456789ABCDEFGHIJ");
    b.RemoveFront(100); // clamped
    EXPECT_EQ(b.GetSize(), 0u);
    // Removing data does not give memory back.
    EXPECT_EQ(b.GetCapacity(), 25u);

    ByteBuffer empty;
    ASSERT_TRUE(empty.Append("x", 1));
    EXPECT_EQ(Bytes(empty), "x");
}

TEST(SocketAddressList, PairsByIndexAndBySocket) {
    SocketAddressList list(2);
    // The address is in network byte order read as a little-endian number, so 0x0100007F is
    // 127.0.0.1.
    list.Add(7, 0x0100007F);
    list.Add(9, 0x0200007F);
    list.Add(11, 0x0300007F); // beyond the room asked for
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetSocket(2), 11);
    EXPECT_EQ(list.GetAddress(1), 0x0200007Fu);
    EXPECT_EQ(list.GetAddressOf(11), 0x0300007Fu);
    EXPECT_EQ(list.GetAddressOf(8), 0u);
    // An index past either end gives 0 and not a failure, just like a socket that is not in the
    // list.
    EXPECT_EQ(list.GetSocket(3), 0);
    EXPECT_EQ(list.GetAddress(-1), 0u);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAddressOf(7), 0u);
}

// The first eight lines take 8 bytes each and fill the 64 exactly, so the ninth pushes out the
// first. Later lines take 9 bytes, and seven of them, 63 bytes, fit.
TEST(ActivityLog, KeepsTheNewestWholeLinesWithinItsLimit) {
    ActivityLog log(64);
    std::string all;
    for (int i = 0; i < 40; ++i) {
        const std::string line = "line " + std::to_string(i) + "\r\n";
        log.Append(line.c_str());
        all += line;
        const std::string kept = log.GetText().GetString();
        ASSERT_LE(kept.size(), 64u);
        // A tail of everything appended, starting at a line.
        ASSERT_EQ(all.compare(all.size() - kept.size(), kept.size(), kept), 0) << kept;
        ASSERT_TRUE(kept.size() == all.size() || all[all.size() - kept.size() - 1] == '\n') << kept;
    }
    EXPECT_EQ(std::string(log.GetText().GetString()).substr(log.GetText().GetLength() - 9), "line 39\r\n");
    log.Clear();
    EXPECT_TRUE(log.GetText().IsEmpty());
}

TEST(ActivityLog, ANewestLineLongerThanTheLimitKeepsItsEnd) {
    ActivityLog log(16);
    log.Append("short\r\n");
    log.Append("0123456789abcdefghij\r\n");
    // The line has 22 characters with its ending, so its first 6 are cut to leave 16. The older
    // short line is gone entirely.
    EXPECT_EQ(std::string(log.GetText().GetString()), "6789abcdefghij\r\n");
    log.Append("tail without end 0123456789");
    EXPECT_EQ(log.GetText().GetLength(), 16);
    EXPECT_EQ(std::string(log.GetText().GetString()), "t end 0123456789");
    EXPECT_EQ(ActivityLog().GetLimit(), std::size_t(1) << 20);
}

TEST(SplitReceivedMessages, EveryMessageOfARead) {
    // The lengths are given because a string built from a plain literal would stop at its first
    // zero. A zero ends a message, and one at the very end does not open another. A tail without a
    // zero still counts, and an empty read gives one empty message.
    const struct {
        std::string read;
        std::vector<std::string> texts;
    } cases[] = {
        {std::string("hello\0", 6), {"hello"}},
        {std::string("a\0b\0", 4), {"a", "b"}},
        {std::string("a\0b\0c\0", 6), {"a", "b", "c"}},
        {"xyz", {"xyz"}},
        {"", {""}},
        {std::string("a\0tail", 6), {"a", "tail"}},
        {std::string("\0\0", 2), {"", ""}},
        {std::string("a\0\0b", 4), {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const CString& t :
             SplitReceivedMessages(reinterpret_cast<const BYTE*>(c.read.data()), c.read.size()))
            texts.push_back(t.GetString());
        EXPECT_EQ(texts, c.texts) << c.read;
    }
}

} // namespace
