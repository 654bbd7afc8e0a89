// Packed schematic archive: standard zip with one member, plain fallback, damaged archives.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#include "app/packed_archive.h"
#include "platform/base/message_sink.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<BYTE>;

// Compressible but not trivial: text lines with counters.
Bytes MakeStream(size_t size) {
    Bytes out;
    out.reserve(size);
    // Whole lines are appended until the size is reached, and the resize below cuts the last one,
    // so the result has exactly the size asked for. For i = 150 the line is "link 150 -> 50 gain
    // 37.500;", since 1050 % 1000 is 50.
    for (int i = 0; out.size() < size; ++i) {
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "link %d -> %d gain %.3f;\n", i, i * 7 % 1000, i * 0.25);
        out.insert(out.end(), line, line + n);
    }
    out.resize(size);
    return out;
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Collects the command's standard output only. The exit status is dropped and a failed popen gives
// an empty string, so callers notice trouble by the text they miss.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Writes through the archive in pieces of different sizes, as a serialiser would.
void WriteStream(CArchive& ar, const Bytes& stream) {
    size_t done = 0;
    // Pieces run 1, 4, 13, 40, ... 9841, 29524, then wrap to 8573 (88572 % 40000 + 1). The + 1
    // keeps a piece from being zero, which would stall the loop.
    for (size_t piece = 1; done < stream.size(); piece = piece * 3 % 40000 + 1) {
        const size_t n = std::min(piece, stream.size() - done);
        ar.Write(stream.data() + done, UINT(n));
        done += n;
    }
}

Bytes ReadStream(CArchive& ar) {
    Bytes out;
    BYTE buf[4096];
    // A short read is no end of the stream; only a read of zero bytes is.
    for (UINT n; (n = ar.Read(buf, sizeof buf)) > 0;)
        out.insert(out.end(), buf, buf + n);
    return out;
}

Bytes StoreInMemory(const Bytes& stream, bool scrambled) {
    CMemFile target;
    {
        // The packed archive must be destroyed before the target is read, because the zip or the
        // plain fallback can be chosen only once the whole stream is known. The inner scope does
        // that.
        CPackedArchive packed(&target, false, scrambled);
        WriteStream(packed.GetArchive(), stream);
    }
    // The writer has to leave the file position behind its last byte, whichever form it stored.
    EXPECT_EQ(target.GetPosition(), target.GetLength());
    return target.Data();
}

Bytes LoadFromMemory(const Bytes& packed, bool scrambled, bool* failed = nullptr) {
    CMemFile target(packed.data(), packed.size());
    // The load is already decided when the constructor returns, so LoadFailed is asked before
    // anything is read. The target is declared first and so outlives the archive that reads from
    // it.
    CPackedArchive archive(&target, true, scrambled);
    if (failed)
        *failed = archive.LoadFailed();
    return ReadStream(archive.GetArchive());
}

class PackedArchiveTest : public ::testing::Test {
protected:
    std::string dir = testenv::MakeTempSubdir("packed");
};

TEST_F(PackedArchiveTest, LargeStreamIsAStandardZipAndLoadsBackInMemory) {
    const Bytes stream = MakeStream(3000000);
    const Bytes packed = StoreInMemory(stream, false);
    // The plain fallback would be as long as the stream, so this also shows that a zip was stored.
    ASSERT_LT(packed.size(), stream.size() / 2);
    EXPECT_EQ(packed[0], 'P');
    EXPECT_EQ(packed[1], 'K');
    CMemFile check(packed.data(), packed.size());
    // Starting away from the beginning shows that IsZip looks at the start of the file wherever
    // the position was, and leaves it at 0 for the reader that follows.
    check.Seek(5, CFile::begin);
    EXPECT_TRUE(CPackedArchive::IsZip(&check, false));
    EXPECT_EQ(check.GetPosition(), 0u);

    const std::string path = dir + "/memory.zip";
    WriteAll(path, packed);
    const std::string listing = RunCommand("/usr/bin/unzip -l " + path);
    EXPECT_NE(listing.find("3000000"), std::string::npos) << listing;
    EXPECT_NE(listing.find("schematic.kvs"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
    // With -p unzip writes nothing but the member's bytes, so its output can be compared with the
    // stream as a whole.
    const std::string member = RunCommand("/usr/bin/unzip -p " + path + " schematic.kvs");
    EXPECT_TRUE(member == std::string(stream.begin(), stream.end()));

    // Starts as true so that the check below passes only if the load really cleared it.
    bool failed = true;
    EXPECT_TRUE(LoadFromMemory(packed, false, &failed) == stream);
    EXPECT_FALSE(failed);
}

TEST_F(PackedArchiveTest, LargeStreamFileBackedRoundTrip) {
    const Bytes stream = MakeStream(3000000);
    const std::string path = dir + "/file.zip";
    {
        CPackedArchive packed(CString(path.c_str()), false);
        WriteStream(packed.GetArchive(), stream);
    }
    EXPECT_TRUE(CPackedArchive::IsZipFile(path.c_str()));
    const std::string listing = RunCommand("/usr/bin/unzip -l " + path);
    EXPECT_NE(listing.find("3000000"), std::string::npos) << listing;
    EXPECT_NE(listing.find("schematic.kvs"), std::string::npos) << listing;

    CPackedArchive loaded(CString(path.c_str()), true);
    EXPECT_FALSE(loaded.LoadFailed());
    EXPECT_TRUE(ReadStream(loaded.GetArchive()) == stream);
}

// The zip replaces the plain stream unless it would be longer: one of exactly the stream's length
// is kept. Random bytes followed by a growing run of zeros make the zip's length catch up with the
// stream's one byte at a time.
TEST_F(PackedArchiveTest, ZipOfTheStreamsOwnLengthIsKept) {
    Bytes head(300);
    unsigned seed = 12345;
    // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on every run. The shift
    // skips the generator's low bits, which repeat after short periods.
    for (BYTE& b : head)
        b = BYTE((seed = seed * 1103515245u + 12345u) >> 16);
    bool sawZip = false;
    // The limit makes the test fail at the last check, not run on, if no zip is ever kept.
    for (size_t zeros = 0; zeros < 4000 && !sawZip; ++zeros) {
        Bytes stream = head;
        stream.resize(head.size() + zeros, 0);
        const Bytes packed = StoreInMemory(stream, false);
        // Equal bytes mean the plain fallback was taken, so the zip was still longer than the
        // stream; another zero is tried.
        if (packed == stream)
            continue;
        sawZip = true;
        // The first zip kept is as long as the stream, not one byte shorter.
        EXPECT_EQ(packed.size(), stream.size());
        EXPECT_EQ(packed[0], 'P');
        EXPECT_TRUE(LoadFromMemory(packed, false) == stream);
    }
    EXPECT_TRUE(sawZip);
}

TEST_F(PackedArchiveTest, SmallStreamStaysPlain) {
    // A zip's fixed records take 30 + 46 + 22 bytes and the 13-character member name is stored
    // twice: 124 bytes before any data, against ten here.
    const Bytes stream = {'h', 'e', 'a', 'd', 'e', 'r', 0, 1, 2, 3};
    const Bytes packed = StoreInMemory(stream, false);
    EXPECT_EQ(packed, stream);
    CMemFile target(packed.data(), packed.size());
    EXPECT_FALSE(CPackedArchive::IsZip(&target, false));
    // Readers then take the plain path.
    CArchive plain(&target, CArchive::load);
    EXPECT_EQ(ReadStream(plain), stream);
}

TEST_F(PackedArchiveTest, MemberOfExactlyOneChunkArrivesWhole) {
    const Bytes stream = MakeStream(CPackedArchive::kInflateChunk);
    const Bytes packed = StoreInMemory(stream, false);
    // The stream itself begins with 'l', so a 'P' proves that the zip path is the one under test.
    ASSERT_EQ(packed[0], 'P');
    EXPECT_TRUE(LoadFromMemory(packed, false) == stream);
    const Bytes oneMore = MakeStream(CPackedArchive::kInflateChunk + 1);
    EXPECT_TRUE(LoadFromMemory(StoreInMemory(oneMore, false), false) == oneMore);
}

TEST_F(PackedArchiveTest, ScrambledStoreLoadsBack) {
    const Bytes stream = MakeStream(200000);
    const Bytes packed = StoreInMemory(stream, true);
    CMemFile target(packed.data(), packed.size());
    // The flag must match the one used for storing: the same bytes count as a zip with it and not
    // without it.
    EXPECT_TRUE(CPackedArchive::IsZip(&target, true));
    EXPECT_FALSE(CPackedArchive::IsZip(&target, false));
    EXPECT_TRUE(LoadFromMemory(packed, true) == stream);
}

TEST_F(PackedArchiveTest, ZipTestsOnShortAndMissingInput) {
    EXPECT_FALSE(CPackedArchive::IsZip(nullptr, false));
    CMemFile one("P", 1);
    EXPECT_FALSE(CPackedArchive::IsZip(&one, false));
    CMemFile empty;
    EXPECT_FALSE(CPackedArchive::IsZip(&empty, false));

    // Must exist before the call below, so that the message about the missing file is recorded;
    // exactly one is expected.
    CScopedMessageRecorder messages;
    const std::string missing = dir + "/missing.zip";
    EXPECT_FALSE(CPackedArchive::IsZipFile(missing.c_str()));
    EXPECT_EQ(messages.Texts(), std::vector<CString>{CString("failed to open file: ") + missing.c_str()});
}

// Little-endian 32-bit field of a zip header found by its signature.
void Patch32(Bytes& zip, const char* signature, size_t fieldOffset, DWORD value) {
    // Only the first match is patched. Adding to i, not subtracting from the size, keeps the bound
    // right for archives shorter than four bytes.
    for (size_t i = 0; i + 4 <= zip.size(); ++i) {
        if (std::memcmp(zip.data() + i, signature, 4) != 0)
            continue;
        // Lowest byte first: 0xFFFFFFF0 is stored as F0 FF FF FF.
        for (int b = 0; b < 4; ++b)
            zip[i + fieldOffset + size_t(b)] = BYTE(value >> (8 * b));
        return;
    }
    ADD_FAILURE() << "no header";
}

// The size handed to the damage function is the unpacked stream's length. The functions are plain
// pointers, so the lambdas below can capture nothing.
struct DamageCase {
    const char* what;
    void (*damage)(Bytes& zip, DWORD size);
};

class DamagedArchiveTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedArchiveTest, LoadFailsCleanlyWithAnEmptyStream) {
    const Bytes stream = MakeStream(1500000);
    Bytes packed = StoreInMemory(stream, false);
    GetParam().damage(packed, DWORD(stream.size()));

    CMemFile target(packed.data(), packed.size());
    CPackedArchive archive(&target, true, false);
    EXPECT_TRUE(archive.LoadFailed()) << GetParam().what;
    // A failed load must offer no bytes at all, not the part unpacked before the damage, so the
    // first extraction throws.
    EXPECT_EQ(archive.GetArchive().Remaining(), 0u) << GetParam().what;
    int header = 0;
    EXPECT_THROW(archive.GetArchive() >> header, CArchiveException) << GetParam().what;
}

const char kLocal[] = "PK\x03\x04";
const char kCentral[] = "PK\x01\x02";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchiveTest,
    ::testing::Values(DamageCase{"flipped bytes in the data",
                                 [](Bytes& z, DWORD) {
                                     for (size_t i = 200; i < 260; ++i)
                                         z[i] ^= 0x5A;
                                 }},
                      DamageCase{"member shorter than its directory size",
                                 [](Bytes& z, DWORD size) {
                                     // Offset 22 in the local header and 24 in the directory entry
                                     // hold the unpacked size. Both are changed alike, so the
                                     // headers agree and only the data, 1500000 bytes against
                                     // 1501000 claimed, gives the damage away.
                                     Patch32(z, kLocal, 22, size + 1000);
                                     Patch32(z, kCentral, 24, size + 1000);
                                 }},
                      DamageCase{"member longer than its directory size",
                                 [](Bytes& z, DWORD size) {
                                     Patch32(z, kLocal, 22, size - 1000);
                                     Patch32(z, kCentral, 24, size - 1000);
                                 }},
                      DamageCase{"directory claims 4 GB",
                                 [](Bytes& z, DWORD) {
                                     // The claim is 4294967280 bytes. It stays below 0xFFFFFFFF,
                                     // which in a zip means that the size is kept in a zip64
                                     // field.
                                     Patch32(z, kLocal, 22, 0xFFFFFFF0);
                                     Patch32(z, kCentral, 24, 0xFFFFFFF0);
                                 }},
                      DamageCase{"directory and local header disagree",
                                 [](Bytes& z, DWORD size) { Patch32(z, kCentral, 24, size + 1); }},
                      DamageCase{"archive cut in half", [](Bytes& z, DWORD) { z.resize(z.size() / 2); }},
                      DamageCase{"only the signature", [](Bytes& z, DWORD) { z.resize(2); }},
                      DamageCase{"not a zip at all",
                                 [](Bytes& z, DWORD) { std::fill(z.begin(), z.end(), BYTE(7)); }}));

} // namespace
