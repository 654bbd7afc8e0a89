// The bitmap sources on real files: the store shared by Bitmap components, saving and loading
// schematics with pictures, Create, Load, Resize, Save, Size, Sample & Hold, the arrays and Get At.
#include <random>

#include "bitmap_fixture.h"
#include "engine/engine_env.h"

namespace bitmaptest {
namespace {

// Adds a box, a custom module inside the root, that holds just the Bitmap components a test wants
// to save. Their sources and listeners stay in the root, so the box can be written with
// SaveSchematic and read into a second engine on its own.
class BitmapSourceTest : public BitmapTest {
protected:
    void SetUp() override {
        BitmapTest::SetUp();
        m_box = Add<CInstCustom>(1);
    }
    // A Bitmap component inside the box, loaded from a file.
    CInstBitmapFile* BitmapFile(const std::string& path) {
        auto* c = Add<CInstBitmapFile>(105, m_box);
        Text(c, 0, path);
        // The text alone loads nothing. This trigger on input 1 makes the component read the path
        // and take its picture from the store.
        Trigger(c, 1);
        return c;
    }
    CInstCustom* m_box = nullptr;
};

// Compares sizes first, so the loop never asks for a pixel outside b. Pixel formats are not
// compared, so a picture that came back in another format still counts as equal if its colours
// match.
bool SamePixels(const gfx::Bitmap& a, const gfx::Bitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
                return false;
    return true;
}

int Occurrences(const Bytes& hay, const Bytes& needle) {
    int n = 0;
    // Moves on by one byte after a hit, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end();
         ++it)
        ++n;
    return n;
}

TEST_F(BitmapSourceTest, ComponentsOnOneFileOrEqualPixelsShareOneStoredPictureWrittenOnce) {
    const auto picture = Quadrants(6, 4);
    const std::string png = WriteFile("a.png", *picture);
    const std::string bmp = WriteFile("b.bmp", *picture, "image/bmp"); // same pixels, other file
    // Same size, but another colour in the bottom right quadrant, so it must get an entry of its
    // own. Equal dimensions are not enough to share.
    const std::string other = WriteFile("c.png", *Quadrants(6, 4, gfx::Color(255, 9, 9, 9)));
    CInstBitmapFile* a = BitmapFile(png);
    CListener* heard = Listen(a, 1);
    CInstBitmapFile* b = BitmapFile(png);
    CInstBitmapFile* c = BitmapFile(bmp);
    CInstBitmapFile* d = BitmapFile(other);
    ASSERT_NE(a->m_pKvBitmap, nullptr);
    EXPECT_EQ(b->m_pKvBitmap, a->m_pKvBitmap);
    EXPECT_EQ(c->m_pKvBitmap, a->m_pKvBitmap);
    EXPECT_NE(d->m_pKvBitmap, a->m_pKvBitmap);
    // The users are a, b and c. The first two share through the same file, the third through equal
    // pixels from another file, and d holds the second entry.
    EXPECT_EQ(a->m_pKvBitmap->m_nUseCount, 3);
    EXPECT_EQ(Store()->GetCount(), 2);
    EXPECT_EQ(a->R2L_GetInt(0, 1), 6);
    EXPECT_EQ(a->R2L_GetInt(0, 2), 4);
    // The listener was linked after a's first load, and the loads of b, c and d must not reach it
    // although they touch the same stored picture.
    EXPECT_TRUE(heard->m_ids.empty());
    Trigger(a, 1); // loading again sends outputs 0, 1 and 2
    EXPECT_EQ(heard->m_ids.size(), 1u);

    const Bytes saved = SaveSchematic(m_box, m_synth.get());
    // One PNG per stored picture: the shared one once.
    EXPECT_EQ(Occurrences(saved, {0x89, 'P', 'N', 'G'}), 2);
    // The second engine has an empty store, so any sharing found after the load was rebuilt from
    // the saved bytes and not left over from the first engine.
    CSynth second;
    CString error;
    CInstCustom* back = LoadSchematic(saved, &second, &error);
    ASSERT_NE(back, nullptr) << error.GetString();
    std::vector<CInstBitmapFile*> files;
    for (int i = 0; i < back->GetContents()->GetInstCount(); ++i)
        if (auto* f = dynamic_cast<CInstBitmapFile*>(back->GetContents()->GetInst(i)))
            files.push_back(f);
    // Stops here on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(second.m_pBitmaps->GetCount(), 2);
    EXPECT_EQ(files[0]->m_pKvBitmap, files[1]->m_pKvBitmap);
    // The use count is not just copied along: three of the four loaded components must have taken
    // the same entry again.
    EXPECT_EQ(files[0]->m_pKvBitmap->m_nUseCount, 3);
    ASSERT_NE(files[0]->m_pKvBitmap->m_pImage, nullptr);
    EXPECT_TRUE(SamePixels(*files[0]->m_pKvBitmap->m_pImage, *a->m_pKvBitmap->m_pImage));
    // A second save of what was read equals the first, byte for byte.
    EXPECT_EQ(SaveSchematic(back, &second), saved);
}

TEST_F(BitmapSourceTest, AReleaseInThePlayerDeletesOnlyWhenTheLastUserGoes) {
    const std::string path = WriteFile("a.png", *Quadrants(4, 4));
    CEngineAppHooks hooks;
    // The hooks make the engine believe it runs as an exported standalone program, the mode in
    // which a picture is deleted as soon as its last user lets go.
    hooks.isExported = [] { return true; };
    hooks.isStandaloneExe = [] { return true; };
    // The hooks are global, so the old ones are kept and put back below, before the part that
    // needs the normal mode.
    const CEngineAppHooks saved = GetEngineAppHooks();
    SetEngineAppHooks(hooks);
    CInstBitmapFile* a = BitmapFile(path);
    CInstBitmapFile* b = BitmapFile(path);
    CKvBitmap* shared = a->m_pKvBitmap;
    // Feeds the path input a second time, now with a file that doesn't exist. The load that
    // follows must use this newer text.
    Text(a, 0, (m_dir / "none.png").string());
    Trigger(a, 1); // a missing file: a lets go and holds nothing
    EXPECT_EQ(a->m_pKvBitmap, nullptr);
    EXPECT_EQ(Store()->GetCount(), 1);
    EXPECT_EQ(b->m_pKvBitmap, shared);
    // One of two users has gone, so the entry survives with a count of 1. The pointer is still
    // valid here because b holds the picture. After b's release it must not be used again.
    EXPECT_EQ(shared->m_nUseCount, 1);
    Text(b, 0, (m_dir / "none.png").string());
    Trigger(b, 1);
    EXPECT_EQ(Store()->GetCount(), 0); // deleted at once, never written again
    SetEngineAppHooks(saved);
    // Outside the player a release keeps the picture listed until the next purge.
    CInstBitmapFile* c = BitmapFile(path);
    Text(c, 0, (m_dir / "none.png").string());
    Trigger(c, 1);
    EXPECT_EQ(Store()->GetCount(), 1);
    // The entry has no users left, which is what the purge looks for. Until then it stays
    // available to a component that is put back.
    Store()->Purge(true);
    EXPECT_EQ(Store()->GetCount(), 0);
}

TEST_F(BitmapSourceTest, TakenOutOfTheSchematicTheIndexIsKeptAndTakenBack) {
    CInstBitmapFile* a = BitmapFile(WriteFile("a.png", *Quadrants(4, 4)));
    // Kept to compare after the component has let go. It stays valid because a release outside the
    // player leaves the picture in the store.
    CKvBitmap* held = a->m_pKvBitmap;
    a->Unregister();
    EXPECT_EQ(a->m_pKvBitmap, nullptr);
    // On leaving, the component swaps its pointer for the place of the picture in the store, here
    // 0 as it is the sole entry. Register looks the picture up by that number, counts itself as a
    // user again and sets the index back to -1, so the pointer and the index are not both in use
    // at once.
    EXPECT_EQ(a->m_nStoreIndex, 0);
    EXPECT_EQ(held->m_nUseCount, 0);
    a->Register();
    EXPECT_EQ(a->m_pKvBitmap, held);
    EXPECT_EQ(held->m_nUseCount, 1);
    EXPECT_EQ(a->m_nStoreIndex, -1);
}

TEST_F(BitmapSourceTest, RecordsOnBothSidesOfVersion78) {
    const auto picture = Quadrants(4, 2);
    // Inline form: length and PNG bytes (version 78, or the by-reference byte 0 later).
    const Bytes png = picture->Encode("image/png");
    // Builds the record by hand instead of through SaveData, since the older form has no leading
    // byte. Both forms then carry the length as an int and that many PNG bytes.
    auto record = [&](bool withByte) {
        CMemFile f;
        CArchive ar(&f, CArchive::store);
        if (withByte)
            ar << BYTE(0);
        ar << int(png.size());
        ar.Write(png.data(), UINT(png.size()));
        ar.Close();
        return f.Data();
    };
    // The same picture is read once in each form. Reading the wrong form would shift the length by
    // one byte, and the picture would not decode.
    for (auto [version, withByte] : {std::pair{WORD(78), false}, std::pair{WORD(108), true}}) {
        auto* c = Add<CInstBitmapFile>(105, m_box);
        const Bytes bytes = record(withByte);
        CMemFile f(bytes.data(), bytes.size());
        CArchive ar(&f, CArchive::load);
        c->LoadData(ar, version);
        ASSERT_NE(c->m_pKvBitmap, nullptr) << version;
        EXPECT_EQ(c->m_pKvBitmap->m_nWidth, 4);
    }
    EXPECT_EQ(Store()->GetCount(), 1); // equal pixels: one entry, two users
    // A version-78 stream has no store block: the store reads nothing.
    const Bytes block = {1, 0, 0, 0, 0, 0, 0, 0};
    CMemFile f(block.data(), block.size());
    CArchive ar(&f, CArchive::load);
    Store()->Load(ar, 78);
    EXPECT_EQ(Store()->GetCount(), 1);
    // The position shows that the block was left alone, not read and thrown away. Taking even one
    // byte would put the module record that follows out of step.
    EXPECT_EQ(f.GetPosition(), 0u);
    // Without the engine's by-reference flag the component embeds its picture.
    m_synth->m_useBitmapStore = 0;
    auto* c = Add<CInstBitmapFile>(105, m_box);
    // Takes the picture straight from the store, as this part is about the form SaveData writes
    // and needs no file.
    c->m_pKvBitmap = Store()->GetAt(0);
    CMemFile out;
    CArchive w(&out, CArchive::store);
    c->SaveData(w);
    w.Close();
    const Bytes written = out.Data();
    // The record starts with one byte for the form and four for the length, so the PNG data begins
    // at index 5. More than 9 bytes means that at least the four signature bytes and one more are
    // there.
    ASSERT_GT(written.size(), 9u);
    EXPECT_EQ(written[0], 0);
    EXPECT_EQ(written[5], 0x89);
}

TEST_F(BitmapSourceTest, FilesThatDoNotDecodeActAsMissingOnesWithOneMessage) {
    const Bytes png = Quadrants(16, 16)->Encode("image/png");
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    Bytes noise(800);
    for (BYTE& v : noise)
        v = BYTE(rng());
    // Half of a valid PNG still starts with the right signature. This checks that a file which
    // looks like a picture but ends too early is refused as well as plain noise.
    const std::string truncated =
        WriteBytes("cut.png", Bytes(png.begin(), png.begin() + long(png.size() / 2)));
    const std::string random = WriteBytes("noise.png", noise);
    const std::string good = WriteFile("good.png", *Quadrants(8, 8));
    for (const std::string& bad : {truncated, random}) {
        // A new recorder for each bad file, so the count at the end of the loop covers this file
        // alone.
        CScopedMessageRecorder messages;
        auto* file = Add<CInstBitmapFile>(105, m_box);
        CSource* filePath = Text(file, 0, good);
        // Loads a good file first. An empty component would also show null after the bad load, so
        // this is what proves that the old picture was dropped.
        Trigger(file, 1);
        CListener* heard = Listen(file, 0);
        filePath->m_text = bad.c_str();
        Trigger(file, 1);
        EXPECT_EQ(file->m_pKvBitmap, nullptr) << bad;
        EXPECT_TRUE(heard->m_ids.empty());

        auto* load = Add<CInstBitmapLoad>(276);
        CSource* loadPath = Text(load, 0, good);
        Trigger(load, 1);
        ASSERT_NE(load->m_pBitmap, nullptr);
        loadPath->m_text = bad.c_str();
        CListener* done = Listen(load, 1);
        Trigger(load, 1);
        // The two components differ on purpose in this test: Bitmap drops its picture and sends
        // nothing, while Load keeps the old one and still reports that it has finished.
        EXPECT_EQ(load->m_pBitmap->GetWidth(), 8) << bad; // kept
        EXPECT_EQ(done->m_ids.size(), 1u);

        auto* array = Add<CInstBitmapArray>(269);
        Text(array, 0, bad);
        Int(array, 1, 2);
        Trigger(array, 2);
        // A failed load must not even make room. Index 2 would otherwise leave an array of three
        // empty entries.
        EXPECT_TRUE(array->m_bitmaps.empty());

        // Three components met the bad file, and each reports it once. The good loads before them
        // must add no message.
        ASSERT_EQ(messages.Entries().size(), 3u) << bad;
        for (const auto& m : messages.Entries())
            EXPECT_NE(std::string(m.text.GetString()).find(bad), std::string::npos) << m.text.GetString();
    }
}

TEST_F(BitmapSourceTest, LoadOfAMissingFileKeepsTheBitmapAndStillSends) {
    auto* load = Add<CInstBitmapLoad>(276);
    CSource* path = Text(load, 0, WriteFile("a.jpg", *Quadrants(10, 6), "image/jpeg"));
    CListener* out0 = Listen(load, 0);
    CListener* done = Listen(load, 1);
    Trigger(load, 1);
    ASSERT_NE(load->m_pBitmap, nullptr);
    EXPECT_EQ(load->m_pBitmap->GetWidth(), 10);
    ASSERT_FALSE(load->m_fileBytes.empty());
    // The input is a JPEG, so a first byte of 'B' shows that the component encodes the picture
    // again and doesn't keep the bytes of the file.
    EXPECT_EQ(load->m_fileBytes[0], 'B'); // kept as BMP
    path->m_text = (m_dir / "missing.png").string().c_str();
    Trigger(load, 1);
    EXPECT_EQ(load->m_pBitmap->GetWidth(), 10);
    // One send from the good load and one from the missing file, on both outputs, so a chain
    // behind the component goes on after a failure.
    EXPECT_EQ(out0->m_ids.size(), 2u);
    EXPECT_EQ(done->m_ids.size(), 2u);
    Trigger(load, 2); // Clear: nothing held, nothing sent
    EXPECT_EQ(load->m_pBitmap, nullptr);
    EXPECT_EQ(done->m_ids.size(), 2u);
}

TEST_F(BitmapSourceTest, ResizeTruncatesEachSideInSinglePrecision) {
    struct Case {
        int w, h;
        float scale;
        // Each side is multiplied and cut, not rounded: 50 * 0.333 = 16.65 gives 16, and 3 * 0.5 =
        // 1.5 gives 1. A side that ends at 0, like 1 * 0.99, gives no bitmap, and neither do
        // negative scales or sizes far too large, such as 10 * 1e9.
        int nw, nh; // 0: no bitmap
    } cases[] = {{100, 50, 0.333f, 33, 16}, {100, 50, 2.0f, 200, 100}, {3, 3, 0.5f, 1, 1},
                 {10, 10, 0.0f, 0, 0},      {10, 10, -1.0f, 0, 0},     {10, 10, 1e9f, 0, 0},
                 {1, 1, 0.99f, 0, 0}};
    for (const Case& c : cases) {
        auto source = Quadrants(c.w, c.h);
        // A new component for each case, so a null bitmap means that none was made and not that an
        // older one was cleared.
        auto* resize = Add<CInstBitmapResize>(275);
        BitmapTo(resize, 0, source.get());
        Float(resize, 1, c.scale);
        CListener* done = Listen(resize, 1);
        Trigger(resize, 2);
        EXPECT_EQ(done->m_ids.size(), 1u); // sent with or without a bitmap
        if (c.nw == 0) {
            EXPECT_EQ(resize->m_pBitmap, nullptr) << c.scale;
            continue;
        }
        ASSERT_NE(resize->m_pBitmap, nullptr) << c.scale;
        EXPECT_EQ(resize->m_pBitmap->GetWidth(), c.nw) << c.scale;
        EXPECT_EQ(resize->m_pBitmap->GetHeight(), c.nh) << c.scale;
    }
}

TEST_F(BitmapSourceTest, CreateMakesNoBitmapOfAnImpossibleSizeAndStillSends) {
    struct Case {
        int w, h;
        bool made;
    } cases[] = {{40, 30, true}, {0, 30, false}, {-5, 3, false}, {100000, 100000, false}};
    // The last case has positive sides but would need 40 GB at four bytes per pixel, so checking
    // the sign of the sides is not enough.
    for (const Case& c : cases) {
        auto* create = Add<CInstBitmapCreate>(282);
        Int(create, 0, c.w);
        Int(create, 1, c.h);
        Float(create, 2, 4.0f);
        CListener* view = Listen(create, 1);
        // The listener paints red into the new bitmap during the trigger, so the pixel check below
        // sees whether the draw call got the component's own picture.
        view->m_fill = gfx::Color(255, 255, 0, 0);
        CListener* out = Listen(create, 0);
        CListener* done = Listen(create, 2);
        Trigger(create, 3);
        EXPECT_EQ(create->m_pBitmap != nullptr, c.made) << c.w;
        EXPECT_EQ(out->m_ids.size(), 1u);
        EXPECT_EQ(done->m_ids.size(), 1u);
        // Without a bitmap there is nothing to draw on, so the view chain is left out, while the
        // other two outputs still send.
        EXPECT_EQ(view->m_draws, c.made ? 1 : 0);
        if (c.made) {
            EXPECT_EQ(view->m_lastScale, 4.0f);
            EXPECT_EQ(create->m_pBitmap->GetPixel(1, 1).GetValue(), 0xFFFF0000u); // drawn by the chain
            // Beyond the 2 x 2 fill the bitmap keeps its initial state, which is fully transparent
            // and not white or black.
            EXPECT_EQ(create->m_pBitmap->GetPixel(10, 10).GetA(), 0);
        }
    }
}

TEST_F(BitmapSourceTest, SaveWritesThroughTheNamedEncoderElsePng) {
    const auto picture = Quadrants(8, 8);
    struct Case {
        const char* encoder;
        Bytes signature;
    } cases[] = {
        {"png", {0x89, 'P', 'N', 'G'}}, {"PNG", {0x89, 'P', 'N', 'G'}},
        {"jpeg", {0xFF, 0xD8, 0xFF}},   {"bmp", {'B', 'M'}},
        {"gif", {'G', 'I', 'F', '8'}},  {"tiff", {'I', 'I', 42, 0}},
        {"jpg", {0x89, 'P', 'N', 'G'}}, {"", {0x89, 'P', 'N', 'G'}},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto* save = Add<CInstBitmapSave>(274);
        BitmapTo(save, 0, picture.get());
        // The name has no extension, so the format can come from the encoder text alone. The
        // counter gives each case its own file, so no case reads the output of another.
        const std::string path = (m_dir / ("out" + std::to_string(n++))).string();
        Text(save, 1, path);
        Text(save, 3, c.encoder);
        CListener* finished = Listen(save, 0);
        Trigger(save, 2);
        const Bytes bytes = ReadBytes(path);
        // Checked before std::equal, which reads as many bytes as the signature has and would run
        // past the end of a shorter file.
        ASSERT_GE(bytes.size(), c.signature.size()) << c.encoder;
        EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), bytes.begin())) << c.encoder;
        EXPECT_EQ(finished->m_ids.size(), 1u);
    }
    // A path that cannot be written still finishes.
    auto* save = Add<CInstBitmapSave>(274);
    BitmapTo(save, 0, picture.get());
    Text(save, 1, "/nonexistent-folder/x.png");
    CListener* finished = Listen(save, 0);
    Trigger(save, 2);
    // The finish output says that the attempt is over, not that a file exists.
    EXPECT_EQ(finished->m_ids.size(), 1u);
}

TEST_F(BitmapSourceTest, SizeAnswersFromTheBitmapOrTheStoredValue) {
    auto picture = Quadrants(7, 3);
    auto* size = Add<CInstBitmapSize>(226);
    CSource* src = BitmapTo(size, 0, picture.get());
    EXPECT_EQ(size->R2L_GetInt(1, 0), 7);
    EXPECT_EQ(size->R2L_GetInt(1, 1), 3);
    // Output 2 is not one of the two size outputs, so it answers with the stored value, here 0.
    EXPECT_EQ(size->R2L_GetInt(1, 2), 0);
    src->m_bitmap = nullptr;
    // The size is asked of the bitmap at each pull and not remembered: the 7 from before is gone
    // as soon as the source has no bitmap.
    EXPECT_EQ(size->R2L_GetInt(1, 0), 0);
    CListener* w = Listen(size, 0);
    CListener* h = Listen(size, 1);
    // A fixed id shows that the trigger passes through to both outputs under the id it came with,
    // without a new one being drawn.
    size->L2R_TriggerId(77, 0);
    EXPECT_EQ(w->m_ids, std::vector<int>{77});
    EXPECT_EQ(h->m_ids, std::vector<int>{77});
}

TEST_F(BitmapSourceTest, ArraysKeepPositionsAcrossSaveAndLoad) {
    auto picture = Quadrants(5, 5);
    const std::string path = WriteFile("a.png", *picture);
    struct Case {
        const char* encoder;
        std::vector<bool> present; // after loading back
    } cases[] = {{"png", {false, false, false, true}},
                 {"bmp", {false, false, false, true}},
                 {"none", {false, false, false, false}}};
    for (const Case& c : cases) {
        auto* array = Add<CInstBitmapArray>(269);
        CSource* p = Text(array, 0, path);
        // Setting index 3 in an empty array makes four entries, the first three of them empty.
        // Saving has to keep those gaps, or the picture would come back at index 0.
        CSource* index = Int(array, 1, 3);
        Text(array, 3, c.encoder);
        CListener* done = Listen(array, 1);
        Trigger(array, 2);
        ASSERT_EQ(array->m_bitmaps.size(), 4u);
        EXPECT_EQ(done->m_ids.size(), 1u);
        // The two values lie just outside the range at either end. The second also keeps one wrong
        // index from growing the array without bound.
        for (int bad : {-1, 65536}) { // ignored: the array stays as it is
            index->m_int = bad;
            Trigger(array, 2);
            EXPECT_EQ(array->m_bitmaps.size(), 4u);
        }
        p->m_text = "";
        CMemFile out;
        CArchive w(&out, CArchive::store);
        array->SaveData(w);
        w.Close();
        // Loaded into a new component, so the entries found there can come from the record alone.
        auto* back = Add<CInstBitmapArray>(269);
        const Bytes bytes = out.Data();
        CMemFile in(bytes.data(), bytes.size());
        CArchive r(&in, CArchive::load);
        back->LoadData(r, 108);
        // The length must match even for "none", where the positions are saved but no picture is.
        ASSERT_EQ(back->m_bitmaps.size(), c.present.size()) << c.encoder;
        for (size_t i = 0; i < c.present.size(); ++i)
            EXPECT_EQ(back->m_bitmaps[i] != nullptr, c.present[i]) << c.encoder << " " << i;
        if (c.present[3]) {
            // PNG and BMP both keep opaque pixels exactly, so the comparison can ask for equality.
            // It would not hold with a lossy encoder.
            EXPECT_TRUE(SamePixels(*back->m_bitmaps[3], *picture)) << c.encoder;
        }
        Trigger(back, 4); // Clear
        EXPECT_TRUE(back->m_bitmaps.empty());
    }
    // Array from Bitmap: a set without a bitmap leaves an empty entry.
    auto* array2 = Add<CInstBitmapArray2>(280);
    CSource* b = BitmapTo(array2, 0, picture.get());
    CSource* index = Int(array2, 1, 1);
    Trigger(array2, 2);
    // From here the component pulls no bitmap. The set still counts and extends the array to index
    // 2 with an empty entry, unlike a file that fails to load, which leaves the array alone.
    b->m_bitmap = nullptr;
    index->m_int = 2;
    Trigger(array2, 2);
    ASSERT_EQ(array2->m_bitmaps.size(), 3u);
    EXPECT_EQ(array2->m_bitmaps[0], nullptr);
    ASSERT_NE(array2->m_bitmaps[1], nullptr);
    // The source picture is Format32bppARGB, so the entry is a converted copy with premultiplied
    // alpha and not the bitmap that was passed in.
    EXPECT_EQ(array2->m_bitmaps[1]->GetPixelFormat(), gfx::PixelFormat::Format32bppPARGB);
    EXPECT_EQ(array2->m_bitmaps[2], nullptr);
}

TEST_F(BitmapSourceTest, DamagedArrayAndHoldRecordsFailWithoutReadingPastTheirData) {
    const std::vector<Bytes> records = {
        {0xFF, 0xFF, 0xFF, 0xFF},                                     // count -1
        {0x00, 0x00, 0x01, 0x00},                                     // count 65536, no records
        {0x02, 0x00, 0x00, 0x00, 0x01, 0xFF},                         // length cut short
        {0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00, 0x89}, // 16 bytes announced, 1 there
        {0x01, 0x00, 0x00, 0x00, 0x01, 0xFE, 0xFF, 0xFF, 0xFF},       // negative length
    };
    for (const Bytes& r : records) {
        auto* array = Add<CInstBitmapArray2>(280);
        CMemFile in(r.data(), r.size());
        CArchive ar(&in, CArchive::load);
        // The failure has to be a std::exception, since that is what LoadSchematic catches and
        // turns into a message for the reader.
        EXPECT_THROW(array->LoadData(ar, 108), std::exception) << r.size();
    }
    const Bytes hold = {0x01, 0x40, 0x00, 0x00, 0x00, 0x01};
    auto* sh = Add<CInstBitmapSH>(281);
    CMemFile in(hold.data(), hold.size());
    CArchive ar(&in, CArchive::load);
    // The hold component reads its record by its own LoadData, so it needs the same check as the
    // arrays.
    EXPECT_THROW(sh->LoadData(ar, 108), std::exception);
}

TEST_F(BitmapSourceTest, SampleAndHoldKeepsACopyThroughSaving) {
    auto picture = Quadrants(6, 6);
    auto* sh = Add<CInstBitmapSH>(281);
    CSource* b = BitmapTo(sh, 0, picture.get());
    CSource* enc = Text(sh, 2, "bmp");
    CListener* done = Listen(sh, 1);
    Trigger(sh, 1);
    ASSERT_NE(sh->m_pBitmap, nullptr);
    // A different object with the same content. A held pointer would change with its source, or
    // outlive it.
    EXPECT_NE(sh->m_pBitmap.get(), picture.get());
    EXPECT_EQ(done->m_ids.size(), 1u);
    for (const char* encoder : {"bmp", "none"}) {
        // The encoder is pulled while saving, so changing the text is enough and no new trigger is
        // needed. The held bitmap itself stays the same for both rounds.
        enc->m_text = encoder;
        CMemFile out;
        CArchive w(&out, CArchive::store);
        sh->SaveData(w);
        w.Close();
        auto* back = Add<CInstBitmapSH>(281);
        const Bytes bytes = out.Data();
        CMemFile in(bytes.data(), bytes.size());
        CArchive r(&in, CArchive::load);
        back->LoadData(r, 108);
        if (std::string(encoder) == "none") {
            EXPECT_EQ(back->m_pBitmap, nullptr);
        } else {
            // The null check comes first inside the condition, so a failed load ends the test here
            // and the bitmap is not read.
            ASSERT_TRUE(back->m_pBitmap && SamePixels(*back->m_pBitmap, *picture));
        }
    }
    b->m_bitmap = nullptr;
    // The trigger replaces what is held even when nothing comes in, so the old copy must not
    // survive it.
    Trigger(sh, 1); // nothing in: holds nothing, still sends
    EXPECT_EQ(sh->m_pBitmap, nullptr);
    EXPECT_EQ(done->m_ids.size(), 2u);
}

TEST_F(BitmapSourceTest, GetAtTakesOnlyEntriesInsideTheArray) {
    auto picture = Quadrants(4, 4);
    auto* array = Add<CInstBitmapArray2>(280);
    BitmapTo(array, 0, picture.get());
    CSource* setIndex = Int(array, 1, 0);
    Trigger(array, 2);
    setIndex->m_int = 2;
    // The second set, at index 2, grows the array to three entries, so the cases below can tell an
    // empty entry inside it from an index beyond its end.
    Trigger(array, 2);
    array->MakeRoom(1); // index 1 stays empty
    auto* getAt = Add<CInstBitmapGetAt>(270);
    Link(array, 0, getAt, 0);
    CSource* index = Int(getAt, 1, 0);
    CListener* done = Listen(getAt, 1);
    struct Case {
        int index;
        bool taken;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {-1, false}};
    for (const Case& c : cases) {
        // Cleared before each case, so a bitmap found afterwards was taken by this trigger and not
        // by an earlier one.
        getAt->m_pBitmap.reset();
        done->m_ids.clear();
        index->m_int = c.index;
        getAt->L2R_TriggerId(55, 2);
        EXPECT_EQ(getAt->m_pBitmap != nullptr, c.taken) << c.index;
        // When nothing is taken nothing is sent, for the empty entry at index 1 as well as for 3
        // and -1. A taken entry sends the incoming id on unchanged.
        EXPECT_EQ(done->m_ids, c.taken ? std::vector<int>{55} : std::vector<int>{}) << c.index;
    }
}

} // namespace
} // namespace bitmaptest
