// Payload writer and reader: each is the other's test; byte layouts are written out here.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

#include "app/payload_reader.h"
#include "app/self_extractor.h"
#include "common/program_folders.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<BYTE>;

// The stream buffer iterators copy raw bytes without skipping white space. A file that cannot be
// opened gives an empty result, not an error.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The cast to unsigned keeps the shifts well defined for negative values, which the damaged tables
// use: 300 becomes 2C 01 00 00, and -1 becomes four FF bytes.
Bytes Le32(int v) {
    const DWORD u = DWORD(v);
    return {BYTE(u), BYTE(u >> 8), BYTE(u >> 16), BYTE(u >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The terminating zero is left out, as names are stored with a length instead: "mod.kve" gives 7
// bytes.
Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

Bytes Contents(CMemFile* f) {
    return f->Data();
}

class PayloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testenv::MakeTempSubdir("payload");
        templatePath = dir + "/template";
        // The literal is split because a hex escape takes every hex digit that follows, and the
        // "E" of "ELF" would be read as part of it.
        templateBytes = Text("\x7f"
                             "ELF template program");
        WriteAll(templatePath, templateBytes);
        // Fixes the mode whatever the umask is, so that the execute bits found on an output must
        // have come from the writer.
        chmod(templatePath.c_str(), 0644);
    }

    // The reader hands its files over to the caller, so each test that receives some has to delete
    // them.
    static void DeleteAll(std::vector<CMemFile*>& files) {
        for (CMemFile* f : files)
            delete f;
        files.clear();
    }

    std::string dir;
    std::string templatePath;
    Bytes templateBytes;
    // Records messages for the whole test, so a test can require an exact text or, with a count of
    // 0, silence.
    CScopedMessageRecorder messages;
};

TEST_F(PayloadTest, MemoryEntryIsRotatedAndTableEndsTheFileByteForByte) {
    // The same value at four positions in a row shows all four rotations, and the ninth byte shows
    // that the cycle starts again.
    const Bytes source = {0x01, 0x01, 0x01, 0x01, 0x81, 0x81, 0x81, 0x81, 0xF0};
    CMemFile src(source.data(), source.size());
    CSelfExtractor writer;
    writer.Reset();
    ASSERT_TRUE(writer.AddObjectEntry(&src, "mod.kve"));
    const std::string out = dir + "/player";
    ASSERT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str()), PAYLOAD_OK);

    // Left rotations by 3, 6, 1, 5 by position modulo 4.
    const Bytes scrambled = {0x08, 0x40, 0x02, 0x20, 0x0C, 0x60, 0x03, 0x30, 0x87};
    // Entry data starts right behind the template, so its length is the offset. Position 4 uses
    // the first rotation again: 0x81 turned left by 3 is 0x0C, and 0xF0 at position 8 becomes
    // 0x87.
    const int offset = int(templateBytes.size());
    const Bytes expected = Cat(
        {templateBytes, scrambled, Le32(offset), Le32(9), Text("mod.kve"), Le32(7), Le32(1), Text("VKRQ")});
    const Bytes written = ReadAll(out);
    EXPECT_EQ(written, expected);
    // One record with a 7-byte name plus the closing fields takes 27 bytes: offset 4, size 4, name
    // 7, name length 4, count 4, signature 4. The check also keeps the iterators below inside the
    // vector.
    ASSERT_GE(written.size(), 27u);
    EXPECT_EQ(Bytes(written.end() - 27, written.end()),
              Cat({Le32(offset), Le32(9), Text("mod.kve"), Le32(7), Le32(1), Text("VKRQ")}));

    // The output is a program: it keeps the template's mode and gains the execute bits.
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(std::filesystem::exists(paths::ToNative(GetUserDataFolder()) + "/tempdll.dll"));

    PayloadReader reader;
    std::vector<CMemFile*> files = reader.GetMemoryEntries(out.c_str());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Contents(files[0]), source);
    // The file comes back rewound, so a caller can read it from the start at once.
    EXPECT_EQ(files[0]->GetPosition(), 0u);
    EXPECT_EQ(messages.Count(), 0);
    DeleteAll(files);
}

TEST_F(PayloadTest, LargeEntryCrossesChunksAndReadsBackWhole) {
    Bytes source(2503);
    // Plain i * 7 would repeat every 256 bytes and could hide a swapped or repeated chunk. Adding
    // i >> 8 shifts each stretch: index 0 holds 0, index 256 holds 1.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = BYTE(i * 7 + (i >> 8));
    CMemFile src(source.data(), source.size());
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddObjectEntry(&src, "mod.kve"));
    const std::string out = dir + "/big";
    ASSERT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str()), PAYLOAD_OK);
    EXPECT_EQ(ReadAll(out).size(), templateBytes.size() + source.size() + 27);

    PayloadReader reader;
    std::vector<CMemFile*> files = reader.GetMemoryEntries(out.c_str());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Contents(files[0]), source);
    DeleteAll(files);
}

TEST_F(PayloadTest, OnlyKveEntriesAreKeptLastFirstAndReadOnce) {
    CMemFile vst("vst", 3), upper("upper", 5), one("one", 3), two("two", 3);
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddObjectEntry(&one, "one.kve"));
    ASSERT_TRUE(writer.AddObjectEntry(&vst, "mod.vst"));
    ASSERT_TRUE(writer.AddObjectEntry(&upper, "mod.KVE"));
    ASSERT_TRUE(writer.AddObjectEntry(&two, "two.kve"));
    std::vector<CString> seen;
    // The lambda captures nothing, so the list that it fills travels through the user pointer. It
    // runs once per entry, in the order of adding.
    auto progress = [](CPayloadEntry* e, void* user) {
        static_cast<std::vector<CString>*>(user)->push_back(e->name);
    };
    const std::string out = dir + "/four";
    ASSERT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str(), progress, &seen), PAYLOAD_OK);
    EXPECT_EQ(seen, (std::vector<CString>{"one.kve", "mod.vst", "mod.KVE", "two.kve"}));

    PayloadReader reader;
    std::vector<CMemFile*> files = reader.GetMemoryEntries(out.c_str());
    // Only names ending in lower case ".kve" give a file, and the last one comes first. The table
    // itself still lists all four entries in their written order.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Contents(files[0]), Text("two"));
    EXPECT_EQ(Contents(files[1]), Text("one"));
    EXPECT_EQ(reader.GetCount(), 4);
    EXPECT_EQ(reader.GetEntry(1).name, "mod.vst");

    // A second call with the same path reads nothing and hands out the same files.
    std::filesystem::remove(out);
    // The file is gone by now, so equal pointers can only come from what the reader kept.
    EXPECT_EQ(reader.GetMemoryEntries(out.c_str()), files);
    EXPECT_EQ(messages.Count(), 0);

    // Both calls returned the same pointers, so they are deleted through one list only; a second
    // round would free them twice.
    DeleteAll(files);
}

TEST_F(PayloadTest, FileEntriesAreWrittenUnrotatedUnderTheirFileName) {
    const std::string data = dir + "/data.bin";
    WriteAll(data, {0x01, 0x02, 0x03});
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddFileEntry(data.c_str()));
    EXPECT_EQ(writer.GetEntry(0).name, "data.bin");
    // Program paths may use backslashes.
    CString backslashed = (dir + "/data.bin").c_str();
    // Only the last separator is changed, which is the one that divides folder and name.
    backslashed.SetAt(backslashed.ReverseFind('/'), '\\');
    ASSERT_TRUE(writer.AddFileEntry(backslashed));
    EXPECT_EQ(writer.GetEntry(1).name, "data.bin");

    const std::string out = dir + "/withfile";
    ASSERT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str()), PAYLOAD_OK);
    const Bytes written = ReadAll(out);
    const int o = int(templateBytes.size());
    // Both entries hold the bytes as they are in the file; the rotation applies to memory entries
    // only.
    EXPECT_EQ(Bytes(written.begin() + o, written.begin() + o + 6), (Bytes{1, 2, 3, 1, 2, 3}));

    // Reading a table replaces the writer's own list, so the count is 2 and not 4. The second
    // entry starts 3 bytes after the first.
    ASSERT_EQ(writer.ReadTOC(out.c_str()), PAYLOAD_OK);
    EXPECT_EQ(writer.GetCount(), 2);
    EXPECT_EQ(writer.GetEntry(1).offset, o + 3);
    EXPECT_EQ(writer.GetEntry(1).size, 3);
}

TEST_F(PayloadTest, WriterFailuresGiveTheirCodesAndNoOutput) {
    const std::string out = dir + "/never";
    CSelfExtractor writer;
    EXPECT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str()), PAYLOAD_NOTHING_TO_DO);
    EXPECT_FALSE(std::filesystem::exists(out));

    // A missing entry file: refused when added, 1006 with the message when it vanishes later.
    EXPECT_FALSE(writer.AddFileEntry((dir + "/missing.bin").c_str()));
    EXPECT_EQ(messages.Texts().back(),
              CString::Formatted("failed to open %s", (dir + "/missing.bin").c_str()));
    const std::string gone = dir + "/gone.bin";
    WriteAll(gone, {1});
    // The file has to exist at this point, because adding opens it. It is removed afterwards so
    // that only the later writing step fails.
    ASSERT_TRUE(writer.AddFileEntry(gone.c_str()));
    std::filesystem::remove(gone);
    EXPECT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str()), PAYLOAD_ENTRY_OPEN_FAILED);
    EXPECT_EQ(messages.Texts().back(), CString::Formatted("failed to open %s", gone.c_str()));
    EXPECT_FALSE(std::filesystem::exists(out));

    // A missing template is a failed copy.
    writer.Reset();
    // After the reset a memory source is the only entry, so the missing template is the one thing
    // that can fail.
    CMemFile src("x", 1);
    ASSERT_TRUE(writer.AddObjectEntry(&src, "mod.kve"));
    EXPECT_EQ(writer.CreateFromTemplate((dir + "/no-template").c_str(), out.c_str()), PAYLOAD_COPY_FAILED);
    EXPECT_FALSE(std::filesystem::exists(out));

    // No "SFX_EXE" resources are compiled in.
    EXPECT_EQ(writer.CreateFromResource(1, out.c_str()), PAYLOAD_RESOURCE_MISSING);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A source that claims more bytes than it delivers.
class ShortSource : public CMemFile {
public:
    // Ten bytes are really there, while GetLength promises 100. The writer must notice the
    // shortage instead of storing a size that the data does not fill.
    ShortSource() : CMemFile("0123456789", 10) {}
    ULONGLONG GetLength() const override { return 100; }
};

TEST_F(PayloadTest, SourceDeliveringFewerBytesThanItsSizeStopsWithOutputFailed) {
    ShortSource src;
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddObjectEntry(&src, "mod.kve"));
    const std::string out = dir + "/short";
    EXPECT_EQ(writer.CreateFromTemplate(templatePath.c_str(), out.c_str()), PAYLOAD_OUTPUT_FAILED);
    // A failure in the middle of writing must not leave a partial program behind.
    EXPECT_FALSE(std::filesystem::exists(out));

    CMemFile direct;
    // The first attempt has already read the source. Rewinding lets it deliver its ten bytes
    // again, so this call also runs short partway through the data.
    src.SeekToBegin();
    EXPECT_EQ(writer.WriteTOC(direct, nullptr, nullptr), PAYLOAD_OUTPUT_FAILED);
}

TEST_F(PayloadTest, TableHoldsAtMost256Entries) {
    CMemFile src("x", 1);
    CSelfExtractor writer;
    // One source can serve all entries, as nothing is written here and only the table's limit
    // matters.
    for (int i = 0; i < kPayloadMaxEntries; ++i)
        ASSERT_TRUE(writer.AddObjectEntry(&src, CString::Formatted("e%d.kve", i)));
    // The 257th entry is refused and the table stays as it was, with index 255 as its last.
    EXPECT_FALSE(writer.AddObjectEntry(&src, "last.kve"));
    EXPECT_EQ(writer.GetCount(), kPayloadMaxEntries);
    EXPECT_EQ(writer.GetEntry(255).name, "e255.kve");
    EXPECT_FALSE(writer.AddObjectEntry(nullptr, "null.kve"));
}

TEST_F(PayloadTest, TemplateWithAPayloadLosesItBeforeTheNewOne) {
    CMemFile first("first", 5), second("second", 6);
    CSelfExtractor writer;
    ASSERT_TRUE(writer.AddObjectEntry(&first, "mod.kve"));
    const std::string exported = dir + "/exported";
    ASSERT_EQ(writer.CreateFromTemplate(templatePath.c_str(), exported.c_str()), PAYLOAD_OK);

    // Without the reset the old "mod.kve" would be written along with the new one.
    writer.Reset();
    ASSERT_TRUE(writer.AddObjectEntry(&second, "mod.kve"));
    const std::string again = dir + "/again";
    ASSERT_EQ(writer.CreateFromTemplate(exported.c_str(), again.c_str()), PAYLOAD_OK);
    // Only the 6 new bytes and one 27-byte table follow the template. The 5 bytes of "first" and
    // their table must be gone, or each export from an exported program would grow.
    EXPECT_EQ(ReadAll(again).size(), templateBytes.size() + 6 + 27);

    PayloadReader reader;
    std::vector<CMemFile*> files = reader.GetMemoryEntries(again.c_str());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Contents(files[0]), Text("second"));
    DeleteAll(files);
}

TEST_F(PayloadTest, RunningProgramWithoutPayloadHasInvalidSignature) {
    const CString self = paths::FromNative(paths::ProgramFile());
    PayloadReader reader;
    EXPECT_EQ(reader.ReadTOC(self), PAYLOAD_BAD_SIGNATURE);
    EXPECT_TRUE(reader.GetMemoryEntries(self).empty());
    // Two calls failed, yet the user sees the message once.
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"Invalid signature"});
}

TEST_F(PayloadTest, UnreadableFileGivesOpenFailedSilently) {
    PayloadReader reader;
    EXPECT_EQ(reader.ReadTOC((dir + "/absent").c_str()), PAYLOAD_OPEN_FAILED);
    EXPECT_TRUE(reader.GetMemoryEntries((dir + "/absent").c_str()).empty());
    // A file that cannot be opened is reported by its code alone, unlike a bad signature, which
    // also shows a message.
    EXPECT_EQ(messages.Count(), 0);
}

TEST_F(PayloadTest, EmptyTableIsNothingToDo) {
    const std::string path = dir + "/empty";
    // A count of zero needs no records, so the whole table is 8 bytes: count and signature.
    WriteAll(path, Cat({templateBytes, Le32(0), Text("VKRQ")}));
    PayloadReader reader;
    EXPECT_EQ(reader.ReadTOC(path.c_str()), PAYLOAD_NOTHING_TO_DO);
    EXPECT_TRUE(reader.GetMemoryEntries(path.c_str()).empty());
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"Nothing to do"});
}

// A valid file: 16 template bytes, 8 data bytes, one record "mod.kve", count, signature.
// Positions below count from the end: offset at 27, size at 23, name at 19, name length at 12,
// count at 8.
struct TableCase {
    const char* what;
    // Number of bytes kept from the end; the front is cut off, so positions counted from the end
    // stay valid.
    int truncateTo; // -1: keep the length
    // Distance from the end at which the four bytes of value replace a field.
    int fromEnd;    // 0: no change
    int value;
    const char* message; // the whole message, or its start for "Damaged payload: ..."
};

// The test compares this pointer and not the text, so a row that expects the bare signature
// message has to use this constant and not a literal of its own.
constexpr const char* kNoSignature = "Invalid signature";
constexpr const char* kDamaged = "Damaged payload: ";

class DamagedTableTest : public PayloadTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(DamagedTableTest, IsTreatedAsAMissingSignature) {
    const TableCase& c = GetParam();
    const Bytes data = {'d', 'a', 't', 'a', 'd', 'a', 't', 'a'};
    // 16 filler bytes, 8 data bytes and the 27-byte table make 51 bytes. Every case starts from
    // this valid file and spoils one thing.
    Bytes file =
        Cat({Bytes(16, 0x11), data, Le32(16), Le32(8), Text("mod.kve"), Le32(7), Le32(1), Text("VKRQ")});
    if (c.fromEnd) {
        const Bytes v = Le32(c.value);
        std::copy(v.begin(), v.end(), file.end() - c.fromEnd);
    }
    if (c.truncateTo >= 0)
        file.erase(file.begin(), file.end() - c.truncateTo);
    const std::string path = dir + "/damaged";
    WriteAll(path, file);

    PayloadReader reader;
    // All kinds of damage share one code with a missing signature; only the message tells them
    // apart.
    EXPECT_EQ(reader.ReadTOC(path.c_str()), PAYLOAD_BAD_SIGNATURE) << c.what;
    // A table that fails partway must not leave the entries read so far in the list.
    EXPECT_EQ(reader.GetCount(), 0) << c.what;
    EXPECT_TRUE(reader.GetMemoryEntries(path.c_str()).empty()) << c.what;
    ASSERT_EQ(messages.Count(), 1) << c.what;
    const CString shown = messages.Texts()[0];
    if (c.message == kNoSignature)
        EXPECT_EQ(shown, kNoSignature) << c.what;
    else
        EXPECT_EQ(shown.Left(int(std::strlen(c.message))), c.message) << c.what << ": " << shown.GetString();
    CSelfExtractor writer;
    // The writer reads tables too and has to refuse the same files.
    EXPECT_EQ(writer.ReadTOC(path.c_str()), PAYLOAD_BAD_SIGNATURE) << c.what;
}

// The limits follow from the 51-byte file. Offset 44 plus size 8 ends at 52, one byte too far.
// Offset 0x7FFFFFFC plus 8 does not fit into a signed 32-bit sum, so a check that adds first would
// wrap to a negative value and pass. With count 2 the reader runs into the entry data in front of
// the only record. The altered signature is stored as "WKRQ".
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTableTest,
    ::testing::Values(TableCase{"three bytes", 3, 0, 0, kNoSignature},
                      TableCase{"signature only", 4, 0, 0, kNoSignature},
                      TableCase{"count and signature only, count 1", 8, 0, 0, kDamaged},
                      TableCase{"table cut inside the name", 15, 0, 0, kDamaged},
                      TableCase{"table cut before the offset", 24, 0, 0, kDamaged},
                      TableCase{"wrong signature", -1, 4, 0x51524B57, kNoSignature},
                      TableCase{"count 300", -1, 8, 300, "Damaged payload: 300 entries (at most 256)"},
                      TableCase{"count -1", -1, 8, -1, kDamaged},
                      TableCase{"count 2 with one record", -1, 8, 2, kDamaged},
                      TableCase{"name length 5000", -1, 12, 5000,
                                "Damaged payload: entry 0 has a name of 5000 bytes"},
                      TableCase{"name length -1", -1, 12, -1, kDamaged},
                      TableCase{"name length past the start of the file", -1, 12, 900, kDamaged},
                      TableCase{"size past the end", -1, 23, 1000,
                                "Damaged payload: entry 0 (\"mod.kve\") lies outside the file"},
                      TableCase{"size -8", -1, 23, -8, kDamaged},
                      TableCase{"size 2 GiB", -1, 23, 0x7FFFFFFF, kDamaged},
                      TableCase{"offset past the end", -1, 27, 4000, kDamaged},
                      TableCase{"offset -16", -1, 27, -16, kDamaged},
                      TableCase{"offset overflowing with the size", -1, 27, 0x7FFFFFFC, kDamaged},
                      TableCase{"data reaching one byte past the end", -1, 27, 44, kDamaged}));

// Offsets are absolute positions: an entry whose bytes reach into the table region, or lie
// after data of another entry, is read as long as it stays inside the file.
TEST_F(PayloadTest, EntryMayReachIntoTheTableWhileInsideTheFile) {
    const Bytes data = {'d', 'a', 't', 'a', 'd', 'a', 't', 'a'};
    // Data at 16..24, table record from 24: an entry at offset 20 takes 4 data bytes and the
    // first 4 table bytes; one at offset 43 ends exactly at the end of the file (length 51).
    const Bytes file =
        Cat({Bytes(16, 0x11), data, Le32(20), Le32(8), Text("mod.kve"), Le32(7), Le32(1), Text("VKRQ")});
    ASSERT_EQ(file.size(), 51u);
    // Offset 20 crosses from the data into the table. Offset 43 is the last that fits: 43 + 8 =
    // 51, the file length.
    for (int offset : {20, 43}) {
        Bytes f = file;
        const Bytes v = Le32(offset);
        // Replaces only the offset, the first field of the 27-byte table; the size stays 8.
        std::copy(v.begin(), v.end(), f.end() - 27);
        const std::string path = dir + "/inside" + std::to_string(offset);
        WriteAll(path, f);
        PayloadReader reader;
        EXPECT_EQ(reader.ReadTOC(path.c_str()), PAYLOAD_OK) << offset;
        std::vector<CMemFile*> files = reader.GetMemoryEntries(path.c_str());
        ASSERT_EQ(files.size(), 1u) << offset;
        Bytes expected(f.begin() + offset, f.begin() + offset + 8);
        // The bytes were stored without rotation, so the reader's turning back changes them and
        // the expected values must be turned the same way. The cycle counts from the entry's first
        // byte, not from its position in the file.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = RotateRight(expected[i], kPayloadRotation[i % 4]);
        EXPECT_EQ(Contents(files[0]), expected) << offset;
        DeleteAll(files);
    }
    EXPECT_EQ(messages.Count(), 0);
}

} // namespace
