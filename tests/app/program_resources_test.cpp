// The program resource area: icons written into a copy of the player and read back, damaged icons
// and full areas refused with the file untouched, the running program's look-ups and start-up
// icon, the export with an icon, and the exporters' file and buffer helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "app/exe_export.h"
#include "app/export_files.h"
#include "app/export_stream.h"
#include "app/program_embed.h"
#include "app/program_resources.h"
#include "common/app_options.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "platform/base/options_store.h"
#include "platform/base/paths.h"
#include "player/program_icon.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Opening at the end makes tellg() the file size. A file that cannot be opened gives -1, which is
// raised to 0, so the result is then an empty vector and no error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes b(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return b;
}

// Replaces what was there. The stream closes on return, so the code under test sees the full file.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Low byte first, as icon files store their numbers: 0x0102 becomes 02 01.
void Put16(Bytes& b, unsigned v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(BYTE(v >> (8 * i)));
}

// A 32-bit DIB icon image of one colour (BGRA), with its empty AND mask.
Bytes DibImage(int size, std::uint32_t bgra) {
    // The length is 40 header bytes, 4 per pixel and the mask. For 16 pixels that is 40 + 1024 +
    // 64 = 1128, for 32 pixels 40 + 4096 + 128 = 4264; the expected group record relies on these
    // sizes.
    Bytes b;
    Put32(b, 40);
    Put32(b, std::uint32_t(size));
    // An icon's DIB header gives twice the height, because it counts the colour rows and the mask
    // rows together.
    Put32(b, std::uint32_t(size * 2));
    Put16(b, 1);
    Put16(b, 32);
    // Six zero fields fill the header up to the 40 bytes it announces.
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    // Written low byte first, the value lies in the file as blue, green, red, alpha, so 0xFFFF0000
    // is opaque red.
    for (int i = 0; i < size * size; ++i)
        Put32(b, bgra);
    // The mask has one bit per pixel and each row is padded to 32 bits, so both 16 and 32 pixels
    // take 4 bytes a row.
    const int maskRow = (size + 31) / 32 * 4;
    b.insert(b.end(), size_t(maskRow * size), BYTE(0));
    return b;
}

// An .ico file of the images (square, 32 bits).
Bytes IcoFile(const std::vector<std::pair<int, Bytes>>& images) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, unsigned(images.size()));
    // Image data begins after the 6-byte header and 16 bytes per directory entry. With two images
    // the first lies at 38, and after its 1128 bytes the second at 1166.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (const auto& [size, image] : images) {
        // Width and height are single bytes in the directory, so a size of 256 would be stored as
        // 0, which the format reads as 256.
        b.push_back(BYTE(size));
        b.push_back(BYTE(size));
        b.push_back(0);
        b.push_back(0);
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, std::uint32_t(image.size()));
        Put32(b, offset);
        offset += std::uint32_t(image.size());
    }
    // The images must follow in directory order, without gaps, because the offsets above were
    // summed that way.
    for (const auto& [size, image] : images)
        b.insert(b.end(), image.begin(), image.end());
    return b;
}

// Where the area starts in a file, or npos.
size_t AreaOffset(const Bytes& file) {
    // The search bytes are fetched from the resource code, so this helper follows any change of
    // the magic. Only the first match is reported.
    BYTE magic[kResourceMagicSize];
    GetResourceAreaMagic(magic);
    const void* at = memmem(file.data(), file.size(), magic, kResourceMagicSize);
    return at ? size_t(static_cast<const BYTE*>(at) - file.data()) : std::string::npos;
}

// A stand-in program file: junk, an empty area of areaSize bytes, junk.
Bytes ProgramBytes(size_t before, size_t areaSize, size_t after) {
    Bytes b(before + areaSize + after);
    // A changing pattern rather than one repeated byte, so a shift of the surrounding bytes would
    // show up in the comparisons.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = BYTE(i * 7 + 3);
    InitResourceArea(std::span<BYTE>(b.data() + before, areaSize));
    return b;
}

// Type and name must both match, since an icon and a raw-data record may share a name; the
// language is ignored. The result points into the vector and must not be used after the vector is
// read again. Null when nothing matches.
const ProgramResource* Find(const std::vector<ProgramResource>& records, WORD type, const char* name) {
    for (const ProgramResource& r : records)
        if (r.type == type && r.name == name)
            return &r;
    return nullptr;
}

const Bytes kImage16 = DibImage(16, 0xFFFF0000); // opaque red
const Bytes kImage32 = DibImage(32, 0xFF0000FF); // opaque blue

// The group record of the two images above, as the program file must hold it.
const Bytes kGroup16And32 = {
    0x00, 0x00, 0x01, 0x00, 0x02, 0x00, // header
    0x10, 0x10, 0x00, 0x00, 0x01, 0x00, 0x20,
    0x00, 0x68, 0x04, 0x00, 0x00, 0x00, 0x00, // 16: 1128 bytes, id 0
    0x20, 0x20, 0x00, 0x00, 0x01, 0x00, 0x20,
    0x00, 0xA8, 0x10, 0x00, 0x00, 0x01, 0x00, // 32: 4264 bytes, id 1
};

class ProgramResourcesTest : public testing::Test {
protected:
    void SetUp() override { m_dir = testenv::MakeTempSubdir("progres"); }
    // The registration is process-wide and the tests register local vectors, so it must not carry
    // over into the next test.
    void TearDown() override { RegisterProgramResourceArea(nullptr, 0); }
    std::string Path(const char* name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

// ---- Icons in a copy of the player ---------------------------------------------------------------

TEST_F(ProgramResourcesTest, IconGoesIntoThePlayersAreaInPlaceAndTheStartUpShowsIt) {
    const std::string program = Path("player");
    fs::copy_file(PLAYER_PATH, program);
    const Bytes before = ReadFile(program);
    const size_t area = AreaOffset(before);
    // Fatal, because the comparisons below compute iterators from this offset.
    ASSERT_NE(area, std::string::npos) << "the player carries an area";
    WriteFile(Path("two.ico"), IcoFile({{16, kImage16}, {32, kImage32}}));

    CString error;
    ASSERT_TRUE(ReplaceIconGroup(program.c_str(), Path("two.ico").c_str(), &error)) << error.str();
    const Bytes after = ReadFile(program);
    // Checked before the ranges are compared, since the comparisons walk both files by the same
    // offsets.
    ASSERT_EQ(after.size(), before.size()) << "written in place";
    // Only the area's bytes changed: the program's code and layout are the player's.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + std::ptrdiff_t(area), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + std::ptrdiff_t(area + kProgramResourceAreaSize), before.end(),
                           after.begin() + std::ptrdiff_t(area + kProgramResourceAreaSize)));

    std::vector<ProgramResource> records;
    ASSERT_TRUE(ReadProgramResources(program.c_str(), records, error)) << error.str();
    // One group record and one record for each of the two images.
    ASSERT_EQ(records.size(), 3u);
    const ProgramResource* group = Find(records, kResourceIconGroup, "128");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->language, 1033);
    // A group entry is a directory entry with the 4-byte file offset replaced by a 2-byte image
    // id, so it takes 14 bytes instead of 16. The ids 0 and 1 are the names of the image records
    // looked up next.
    EXPECT_EQ(group->data, kGroup16And32);
    const ProgramResource* first = Find(records, kResourceIcon, "0");
    const ProgramResource* second = Find(records, kResourceIcon, "1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->language, 0);
    EXPECT_EQ(first->data, kImage16);
    EXPECT_EQ(second->data, kImage32);

    // The program at start-up, with the area as the file now holds it: both sizes, their colours.
    const Bytes areaBytes(after.begin() + std::ptrdiff_t(area),
                          after.begin() + std::ptrdiff_t(area + kProgramResourceAreaSize));
    // areaBytes stands in for the area inside a running program, and stays alive until the
    // registration is withdrawn at the end of the test.
    RegisterProgramResourceArea(areaBytes.data(), areaBytes.size());
    std::vector<BYTE> ico;
    ASSERT_TRUE(LoadProgramIconFile(ico));
    // Equality of the whole file also covers the offsets, 38 and 1166, which the group record does
    // not hold and the loader has to work out again.
    EXPECT_EQ(ico, IcoFile({{16, kImage16}, {32, kImage32}})) << "the .ico rebuilt from group and images";
    // Cleared first, so the icon read below can only come from ApplyProgramIcon.
    QGuiApplication::setWindowIcon(QIcon());
    ASSERT_TRUE(ApplyProgramIcon());
    const QIcon shown = QGuiApplication::windowIcon();
    const QList<QSize> sizes = shown.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // Each size has its own colour, so a picture scaled from the other size would fail here.
    EXPECT_EQ(shown.pixmap(QSize(32, 32)).toImage().pixelColor(4, 4), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixmap(QSize(16, 16)).toImage().pixelColor(4, 4), QColor(255, 0, 0));
    QGuiApplication::setWindowIcon(QIcon());

    // A second icon replaces the first: one image left, the old image record gone.
    WriteFile(Path("one.ico"), IcoFile({{32, kImage32}}));
    ASSERT_TRUE(ReplaceIconGroup(program.c_str(), Path("one.ico").c_str(), &error)) << error.str();
    // Refills records, which ends the use of the group, first and second pointers taken above.
    ASSERT_TRUE(ReadProgramResources(program.c_str(), records, error));
    // Three records would mean that image 1 of the earlier icon was left behind.
    ASSERT_EQ(records.size(), 2u);
    ASSERT_NE(Find(records, kResourceIconGroup, "128"), nullptr);
    EXPECT_EQ(Find(records, kResourceIconGroup, "128")->data.size(), 6u + 14u);
    ASSERT_NE(Find(records, kResourceIcon, "0"), nullptr);
    // Ids start again at 0: this name held the 16-pixel image before and now holds the 32-pixel
    // one.
    EXPECT_EQ(Find(records, kResourceIcon, "0")->data, kImage32);

    // Without an area registered, nothing is set.
    RegisterProgramResourceArea(nullptr, 0);
    EXPECT_FALSE(ApplyProgramIcon());
}

TEST_F(ProgramResourcesTest, DamagedIconsAreRefusedAndTheProgramStaysByteIdentical) {
    const std::string program = Path("program");
    // A 64 KiB area has ample room for both images, 5392 bytes together, so a refusal below is due
    // to the icon and not to lack of space.
    WriteFile(program, ProgramBytes(3000, 64 * 1024, 500));
    const Bytes good = IcoFile({{16, kImage16}, {32, kImage32}});
    // Overwrites bytes of the intact file without changing its length; at plus the new bytes must
    // stay within it.
    auto with = [&](size_t at, std::vector<BYTE> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    // Entry k starts at 6 + 16 * k, with its size 8 bytes in and its offset 12 bytes in. The
    // intact file has 5430 bytes, so 0xFFF0 lies past its end. Offset 0xFFFFFFF0 plus size 1128
    // wraps to 1112 in 32 bits, which would look valid, so the sum has to be checked without
    // wrapping. Offset 6 points into the directory, which ends at 38.
    const struct {
        const char* what;
        Bytes ico;
    } cases[] = {
        {"zero count", with(4, {0, 0})},
        {"count past the end", with(4, {0xFF, 0xFF})},
        {"offset past the end", with(6 + 16 + 12, {0xF0, 0xFF, 0x00, 0x00})},
        {"offset plus size wraps", with(6 + 12, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"size past the end", with(6 + 16 + 8, {0x00, 0x00, 0x01, 0x00})},
        {"empty image", with(6 + 8, {0, 0, 0, 0})},
        {"offset inside the directory", with(6 + 12, {0x06, 0, 0, 0})},
        {"cursor file", with(2, {2, 0})},
        {"shorter than the header", Bytes{0, 0, 1}},
        {"empty file", Bytes{}},
    };
    const Bytes before = ReadFile(program);
    for (const auto& c : cases) {
        WriteFile(Path("bad.ico"), c.ico);
        // A new text for each case, so a message left from the previous one cannot satisfy the
        // check.
        CString error;
        EXPECT_FALSE(ReplaceIconGroup(program.c_str(), Path("bad.ico").c_str(), &error)) << c.what;
        EXPECT_NE(error.str().find("bad.ico"), std::string::npos) << c.what << ": " << error.str();
        // The whole file is compared, so the refusal has to come before the first byte is written.
        EXPECT_EQ(ReadFile(program), before) << c.what;
    }
    CString error;
    EXPECT_FALSE(ReplaceIconGroup(program.c_str(), Path("missing.ico").c_str(), &error));
    EXPECT_EQ(ReadFile(program), before);
}

// ---- The area in a file ---------------------------------------------------------------------------

TEST_F(ProgramResourcesTest, ResourcesLargerThanTheAreaAreRefusedOneThatFitsExactlyIsTaken) {
    const std::string program = Path("program");
    constexpr size_t kArea = 4096;
    WriteFile(program, ProgramBytes(100, kArea, 100));
    const Bytes before = ReadFile(program);
    // The largest data one record can hold: the area less its header, the record's header and the
    // four characters of the name, which is counted without a terminator.
    const size_t room = kArea - kResourceHeaderSize - kResourceRecordHeaderSize - std::strlen("DATA");

    // One byte over the limit; together with the exact fit below it pins the boundary from both
    // sides.
    const Bytes tooBig(room + 1, 0xAB);
    CString error;
    EXPECT_FALSE(WriteRawDataResource(program.c_str(), "DATA", tooBig.data(), tooBig.size(), &error));
    EXPECT_NE(error.str().find("do not fit"), std::string::npos) << error.str();
    EXPECT_EQ(ReadFile(program), before) << "never cut short";

    const Bytes fits(room, 0xCD);
    ASSERT_TRUE(WriteRawDataResource(program.c_str(), "DATA", fits.data(), fits.size(), &error))
        << error.str();
    std::vector<ProgramResource> records;
    ASSERT_TRUE(ReadProgramResources(program.c_str(), records, error));
    // The refused write left no record behind.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, kResourceRawData);
    EXPECT_EQ(records[0].language, kLanguageNeutral);
    EXPECT_EQ(records[0].data, fits);
    const Bytes after = ReadFile(program);
    EXPECT_EQ(after.size(), before.size());
    // The data now reaches the last byte of the area, so an overrun would show in the 100 bytes
    // behind it.
    EXPECT_TRUE(std::equal(after.end() - 100, after.end(), before.end() - 100));

    // Replacing it with fewer bytes clears the rest of the area.
    const Bytes small{1, 2, 3};
    ASSERT_TRUE(WriteRawDataResource(program.c_str(), "DATA", small.data(), small.size(), &error));
    ASSERT_TRUE(ReadProgramResources(program.c_str(), records, error));
    // The same type and name replace the record instead of adding a second one.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, small);
    const Bytes cleared = ReadFile(program);
    // The first 64 bytes of the area are left out, as they take the headers, the name and the
    // three data bytes. Anything nonzero behind them would be 0xCD from the earlier, larger
    // record.
    EXPECT_TRUE(std::all_of(cleared.begin() + 100 + 64, cleared.begin() + 100 + kArea,
                            [](BYTE b) { return b == 0; }));
}

TEST_F(ProgramResourcesTest, TheAreaIsFoundOnceAcrossReadBlocksElseTheWriteIsRefused) {
    const Bytes data{9, 8, 7};
    CString error;
    std::vector<ProgramResource> records;

    // The magic across the finder's 1 MiB read boundary.
    const std::string straddling = Path("straddling");
    // The area starts 7 bytes before the boundary, so a finder that searched each block by itself
    // would miss it.
    WriteFile(straddling, ProgramBytes((1 << 20) - 7, 1024, 10));
    ASSERT_TRUE(WriteRawDataResource(straddling.c_str(), "X", data.data(), data.size(), &error))
        << error.str();
    ASSERT_TRUE(ReadProgramResources(straddling.c_str(), records, error));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, data);

    // Each file breaks one condition for a write and must fail with its own message.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } refused[] = {
        {"no area", Bytes(5000, 0x11), "has no resource area"},
        {"two areas",
         [] {
             // The second area starts at 276, after the first one and its trailing junk. With two
             // candidates there is no telling which one the program reads.
             Bytes b = ProgramBytes(10, 256, 10);
             const Bytes second = ProgramBytes(0, 256, 0);
             b.insert(b.end(), second.begin(), second.end());
             return b;
         }(),
         "more than one resource area"},
        {"area past the end of the file",
         [] {
             // The area's header at offset 10 is whole and still announces 256 bytes, but only 90
             // of them remain.
             Bytes b = ProgramBytes(10, 256, 0);
             b.resize(100);
             return b;
         }(),
         "damaged"},
        {"record count past the area",
         [] {
             Bytes b = ProgramBytes(10, 256, 10);
             // The record count is stored low byte first, and byte 27 of the area is its highest
             // byte, so 0x10 there counts as 0x10 << 24.
             b[10 + 27] = 0x10; // 2^28 records in an empty area
             return b;
         }(),
         "damaged"},
    };
    for (const auto& c : refused) {
        const std::string path = Path("refused");
        WriteFile(path, c.file);
        EXPECT_FALSE(WriteRawDataResource(path.c_str(), "X", data.data(), data.size(), &error)) << c.what;
        EXPECT_NE(error.str().find(c.message), std::string::npos) << c.what << ": " << error.str();
        // Compared with the bytes the case was built from, so a refused write may not touch even a
        // damaged file.
        EXPECT_EQ(ReadFile(path), c.file) << c.what;
    }
}

// ---- The running program's resources ----------------------------------------------------------------

TEST_F(ProgramResourcesTest, LoadProgramResourceAppendsTheRunningProgramsBytes) {
    Bytes area(1024);
    InitResourceArea(area);
    CString error;
    ProgramResource raw{kResourceRawData, kLanguageNeutral, "DATA_PROGRAM", {1, 2, 3, 4}};
    ProgramResource icon{kResourceIcon, kLanguageNeutral, "NAMED", {5}};
    // The icon record goes in first, so the raw-data look-up has to step over a record of another
    // type.
    ASSERT_TRUE(FormatResourceArea(area, {icon, raw}, error));
    // The vector is registered itself and must stay in place, unresized, while the look-ups below
    // run.
    RegisterProgramResourceArea(area.data(), area.size());

    exportfiles::ByteBuffer buffer;
    const BYTE start[] = {0xEE};
    // One byte is in the buffer beforehand, which tells appending from overwriting.
    ASSERT_TRUE(buffer.Append(start, 1));
    EXPECT_TRUE(LoadProgramResource(buffer, "DATA_PROGRAM"));
    EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Size()), (Bytes{0xEE, 1, 2, 3, 4}));
    EXPECT_FALSE(LoadProgramResource(buffer, "NAMED")) << "an icon is no raw-data resource";
    EXPECT_FALSE(LoadProgramResource(buffer, "OTHER"));
    // 1 + 4 bytes: the two failed look-ups added nothing.
    EXPECT_EQ(buffer.Size(), 5u);
    RegisterProgramResourceArea(nullptr, 0);
    // The vector still holds the record; only the registration is gone.
    EXPECT_FALSE(LoadProgramResource(buffer, "DATA_PROGRAM"));
}

TEST_F(ProgramResourcesTest, EmbeddingWritesTheInputIntoACopyOfTheRunningProgram) {
    const Bytes input(3000, 0x5A);
    WriteFile(Path("input"), input);
    CString error;
    const std::string out = Path("embedded");
    // The copy is made from the test program itself, which therefore has to carry a resource area
    // of its own.
    ASSERT_TRUE(EmbedProgramFile(Path("input").c_str(), out.c_str(), error)) << error.str();
    // Equal sizes show that the input went into the existing area and was not added at the end.
    EXPECT_EQ(fs::file_size(out), fs::file_size(paths::ProgramFile()));
    std::vector<ProgramResource> records;
    ASSERT_TRUE(ReadProgramResources(out.c_str(), records, error)) << error.str();
    // The same type and name that LoadProgramResource is asked for above, so an embedded input can
    // be found by the program that carries it.
    const ProgramResource* r = Find(records, kResourceRawData, "DATA_PROGRAM");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->data, input);

    // An input the area cannot take: refused, and no half-made copy is left.
    WriteFile(Path("big"), Bytes(kProgramResourceAreaSize, 1));
    // The input is as large as the whole area, and the headers and the name need room too, so it
    // cannot fit.
    const std::string refused = Path("refused");
    EXPECT_FALSE(EmbedProgramFile(Path("big").c_str(), refused.c_str(), error));
    EXPECT_NE(error.str().find("do not fit"), std::string::npos) << error.str();
    // The copy is made before the write can fail, so a failure has to remove it again.
    EXPECT_FALSE(fs::exists(refused));
}

// ---- The export with an icon ----------------------------------------------------------------------------

class ExportIconTest : public ProgramResourcesTest {
protected:
    void SetUp() override {
        // Comes first because m_dir, set there, is needed for the output folder.
        ProgramResourcesTest::SetUp();
        CAppOptions* o = GetAppOptions();
        // Filled by position, so the order must match the fields of m_saved: folder, icon, launch,
        // warn.
        m_saved = {o->m_exeFolder, o->m_iconPath, o->m_launchExeOnCompletion, o->m_warnOverwrites};
        o->m_exeFolder = (m_dir + "/out").c_str();
        // Keeps the export from starting the program it has just written.
        o->m_launchExeOnCompletion = false;
        o->m_warnOverwrites = false;
        SetPlayerTemplatePath(PLAYER_PATH);
        SetExportKeyQuery([] { return true; }); // no packer
    }
    // Options, template path and key query are shared by the process, so each is put back before
    // the base class cleans up.
    void TearDown() override {
        CAppOptions* o = GetAppOptions();
        o->m_exeFolder = m_saved.folder;
        o->m_iconPath = m_saved.icon;
        o->m_launchExeOnCompletion = m_saved.launch;
        o->m_warnOverwrites = m_saved.warn;
        SetPlayerTemplatePath("");
        SetExportKeyQuery(nullptr);
        ProgramResourcesTest::TearDown();
    }
    // The cast is unchecked and relies on CreateInstance giving a CInstCustom for these arguments.
    // The caption matters, as the export names its output file after it.
    CInstCustom* Module(const char* caption) {
        CInstCustom* root = m_synth.m_pRootModule;
        auto* m = static_cast<CInstCustom*>(root->CreateInstance(&m_synth, root, 1, 10, 10));
        root->GetContents()->AddInst(m);
        m->m_caption = caption;
        return m;
    }
    struct {
        CString folder, icon;
        bool launch, warn;
    } m_saved;
    CSynth m_synth;
    // Takes the messages for the length of the test, so notices can be counted and read.
    CScopedMessageRecorder m_messages;
};

TEST_F(ExportIconTest, TheExportedProgramCarriesTheChosenIconADamagedOneIsToldAndSkipped) {
    CInstCustom* m = Module("Iconic");
    WriteFile(Path("app.ico"), IcoFile({{16, kImage16}, {32, kImage32}}));
    GetAppOptions()->m_iconPath = Path("app.ico").c_str();
    ExportStandaloneExe(m);
    // The count is tested again in the message, because Texts()[0] does not exist when nothing was
    // reported.
    EXPECT_EQ(m_messages.Count(), 0) << (m_messages.Count() ? m_messages.Texts()[0].str() : "");
    const std::string out = m_dir + "/out/Iconic";
    std::vector<ProgramResource> records;
    CString error;
    ASSERT_TRUE(ReadProgramResources(out.c_str(), records, error)) << error.str();
    ASSERT_NE(Find(records, kResourceIconGroup, "128"), nullptr);
    // The same bytes as when the icon is written directly, so the export adds no conversion of its
    // own.
    EXPECT_EQ(Find(records, kResourceIconGroup, "128")->data, kGroup16And32);
    ASSERT_NE(Find(records, kResourceIcon, "1"), nullptr);
    EXPECT_EQ(Find(records, kResourceIcon, "1")->data, kImage32);

    // A damaged icon: one notice, the program is written with the player's empty area.
    WriteFile(Path("bad.ico"), Bytes{0, 0, 1, 0, 9, 0});
    // These six bytes are a complete header that announces nine images, with no directory behind
    // it.
    GetAppOptions()->m_iconPath = Path("bad.ico").c_str();
    m_synth.m_pExportModule = nullptr;
    // A new caption gives a new output file, so the second export does not meet the first one's.
    m->m_caption = "Plain";
    ExportStandaloneExe(m);
    // The recorder also covers the first export, so exactly one notice in total means that only
    // the damaged icon was reported.
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_NE(m_messages.Texts()[0].str().find("is damaged"), std::string::npos)
        << m_messages.Texts()[0].str();
    ASSERT_TRUE(ReadProgramResources((m_dir + "/out/Plain").c_str(), records, error)) << error.str();
    // Reading succeeded with no records, so the area is intact and nothing of the damaged icon got
    // into it.
    EXPECT_TRUE(records.empty());
}

// The dialog's icon: a file that exists is taken and previewed at 32 x 32, a missing one
// changes nothing, Default Icon (1042) goes back to no icon of the program's own.
TEST_F(ExportIconTest, TheDialogChoosesPreviewsAndDropsTheIcon) {
    WriteFile(Path("app.ico"), IcoFile({{16, kImage16}, {32, kImage32}}));
    CEXEDlg dlg;
    // Emptied so that the fallback is tested whatever path the dialog started with.
    dlg.m_iconPath.Empty();
    EXPECT_EQ(dlg.GetPreviewIconPath(), GetDefaultIconPath());
    EXPECT_FALSE(dlg.ChooseIcon(Path("missing.ico").c_str()));
    EXPECT_FALSE(dlg.ChooseIcon(m_dir.c_str())) << "a folder is no icon";
    // Neither refused choice may leave its path behind.
    EXPECT_TRUE(dlg.m_iconPath.IsEmpty());
    ASSERT_TRUE(dlg.ChooseIcon(Path("app.ico").c_str()));
    EXPECT_EQ(dlg.GetPreviewIconPath(), Path("app.ico").c_str());

    // Both results are kept outside the lambda, since the window can no longer be asked once the
    // dialog call has returned.
    QImage shown;
    bool droppedShowsNothing = false;
    // Queued before the dialog opens and run by its event loop, as RunExportDialogWindow returns
    // only after the window is closed.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        auto* preview = window->findChild<QLabel*>("1009");
        auto* dropIcon = window->findChild<QPushButton*>("1042");
        ASSERT_NE(preview, nullptr);
        ASSERT_NE(dropIcon, nullptr);
        ASSERT_NE(window->findChild<QPushButton*>("1040"), nullptr);
        // Must be taken before the click, which changes the preview.
        shown = preview->pixmap().toImage();
        dropIcon->click();
        droppedShowsNothing = preview->pixmap().isNull();
        window->accept();
    });
    ASSERT_TRUE(RunExportDialogWindow(dlg));
    ASSERT_EQ(shown.size(), QSize(32, 32));
    // The file's 32-pixel picture is blue, so red shows that the first entry was scaled up,
    // although one of the wanted size was there.
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(255, 0, 0)) << "the file's first picture (16 px), scaled";
    EXPECT_TRUE(droppedShowsNothing) << "there is no default icon file beside the test program";
    // The click inside the window has to reach the dialog object, since the path is read from
    // there after the window closes.
    EXPECT_TRUE(dlg.m_iconPath.IsEmpty());
}

// ---- File and buffer helpers
// -------------------------------------------------------------------------------

TEST(ExportFilesTest, ByteBufferReservesExactlyAppendsAndCommits) {
    exportfiles::ByteBuffer b;
    EXPECT_EQ(b.Data(), nullptr);
    ASSERT_TRUE(b.Reserve(10));
    // Reserve makes room but adds no content: the capacity is 10 and the size stays 0.
    EXPECT_EQ(b.Capacity(), 10u);
    EXPECT_EQ(b.Size(), 0u);
    ASSERT_TRUE(b.Append("abcd", 4));
    EXPECT_EQ(b.Capacity(), 10u) << "room enough: no growth";
    ASSERT_TRUE(b.Reserve(8));
    // Four bytes are in use, so room for 8 more needs 12. The old capacity of 10 is too small, and
    // growth goes no further than asked.
    EXPECT_EQ(b.Capacity(), 12u) << "exactly size + n";
    // Bytes may be written straight behind the content, within the reserved room; they do not
    // count until Commit adds them. End() is read after Reserve, as growing may move the storage.
    std::memcpy(b.End(), "efg", 3);
    b.Commit(3);
    ASSERT_TRUE(b.Append("h", 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), b.Size()), "abcdefgh");
    // 8 + 0xFFFFFFFF does not fit in 32 bits. The request is refused instead of wrapping to a
    // small size, and the content stays as it was.
    EXPECT_FALSE(b.Reserve(0xFFFFFFFFu)) << "past 32 bits";
    EXPECT_EQ(b.Size(), 8u);
    b.Free();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Capacity(), 0u);
}

TEST(ExportFilesTest, WholeFilesAndPlainFileWalk) {
    const std::string dir = testenv::MakeTempSubdir("exportfiles");
    const CString path = (dir + "/a.bin").c_str();
    const std::time_t when = 1'000'000'000;
    ASSERT_TRUE(WriteWholeFile(path, "hello", 5, when));
    // The refused call passes no time, so the checks that follow also show that it left the file's
    // content and time alone.
    EXPECT_FALSE(WriteWholeFile(path, "other", 5)) << "an existing file is not replaced";
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, when);

    exportfiles::ByteBuffer b;
    // A first byte in the buffer shows that ReadWholeFile appends and does not start over.
    ASSERT_TRUE(b.Append(">", 1));
    ASSERT_TRUE(ReadWholeFile(b, path));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), b.Size()), ">hello");
    EXPECT_FALSE(ReadWholeFile(b, (dir + "/missing").c_str()));
    EXPECT_FALSE(ReadWholeFile(b, dir.c_str())) << "a folder is no file";
    // Still the one byte and "hello": failed reads leave the buffer unchanged.
    EXPECT_EQ(b.Size(), 6u);

    // Writing zero bytes is a success and creates the file, which the walk below must list.
    ASSERT_TRUE(WriteWholeFile((dir + "/b.txt").c_str(), "", 0));
    fs::create_directory(dir + "/sub");
    std::vector<std::string> names;
    PlainFileSearch search;
    PlainFileRecord record;
    // search carries the position from call to call: the first call opens the folder, later ones
    // go on from there, and the end closes it.
    while (FindNextPlainFile(dir.c_str(), search, record))
        names.push_back(record.name.str());
    EXPECT_FALSE(search.IsOpen()) << "closed at the end";
    // A folder is walked in no particular order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.txt"}));
    // A search closed at the end can be used again; a missing folder ends it at the first call.
    EXPECT_FALSE(FindNextPlainFile((dir + "/none").c_str(), search, record));
}

TEST(ExportFilesTest, RegistryTextsGoThroughTheOptionsStore) {
    const std::string dir = testenv::MakeTempSubdir("exportreg");
    // Sends the current user's store to a temporary file, so the test leaves the real settings
    // alone.
    SetOptionsStoreFile(OptionsRoot::CurrentUser, dir + "/user.store");
    EXPECT_TRUE(OpenRegistryKey(HKEY_CURRENT_USER, "Software\\Test"));
    EXPECT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, "Software\\Test", "Name", "value"));
    EXPECT_EQ(ReadRegistryText(HKEY_CURRENT_USER, "Software\\Test", "Name"), "value");
    // A missing value and a missing key both read as empty text, so a caller cannot tell them from
    // a stored empty one.
    EXPECT_EQ(ReadRegistryText(HKEY_CURRENT_USER, "Software\\Test", "Missing"), "");
    EXPECT_EQ(ReadRegistryText(HKEY_CURRENT_USER, "Software\\Other", "Name"), "");
    // Reads are not held to the store's short strings.
    const std::string longText(400, 'x');
    std::vector<BYTE> data(longText.begin(), longText.end());
    // REG_SZ data is stored with its terminating zero; the text read back has 400 characters
    // without it.
    data.push_back(0);
    ASSERT_TRUE(ModifyOptionsStore(
        OptionsRoot::CurrentUser,
        [&](COptionsStore& s) { return s.SetValue("Software\\Test", "Long", REG_SZ, data); }, true));
    EXPECT_EQ(ReadRegistryText(HKEY_CURRENT_USER, "Software\\Test", "Long").str(), longText);
    SetOptionsStoreFile(OptionsRoot::CurrentUser, "");
}

} // namespace
