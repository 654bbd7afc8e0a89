// The bitmap store's stream block: reading, taking by index, purging, damaged blocks.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "components/gui/bitmap_store.h"
#include "engine/component_calls.h"
#include "engine/synth.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {

using Bytes = std::vector<BYTE>;

// A plain bitmap is encoded as it was constructed, so two calls with the same size give equal
// bytes; the tests below tell pictures apart by width and height alone.
Bytes Png(int width, int height) {
    gfx::Bitmap b(width, height);
    return b.SavePng();
}

// The sentinel is INT_MIN rather than -1 so that a negative count such as -5 can still be written
// as a damaged one.
constexpr int kEntryCount = INT_MIN;

// count (the number of entries unless given), then per entry a length and the bytes.
Bytes Block(const std::vector<Bytes>& entries, int count = kEntryCount) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    // The count is written as given and is not checked against the entries: Block({png}, 2)
    // announces two entries but holds one.
    ar << (count == kEntryCount ? int(entries.size()) : count);
    for (const Bytes& e : entries) {
        ar << int(e.size());
        // An empty entry is just its four-byte length of zero, with no bytes after it.
        if (!e.empty())
            ar.Write(e.data(), UINT(e.size()));
    }
    // Closing flushes the archive's buffer into the file; the data must not be fetched before
    // that.
    ar.Close();
    return file.Data();
}

void Load(CBitmapStore& store, const Bytes& block) {
    CMemFile file(block.data(), block.size());
    CArchive ar(&file, CArchive::load);
    store.Load(ar, 108);
}

TEST(BitmapStoreTest, ZeroLengthEntriesKeepTheirPlaceSoLaterIndicesHold) {
    CBitmapStore store;
    Load(store, Block({Png(2, 3), {}, Png(5, 4)}));
    ASSERT_EQ(store.GetCount(), 3);
    EXPECT_EQ(store.m_bitmaps[0]->m_nWidth, 2);
    EXPECT_EQ(store.m_bitmaps[1]->m_pImage, nullptr); // the empty entry
    EXPECT_EQ(store.m_bitmaps[2]->m_nWidth, 5);
    EXPECT_EQ(store.m_bitmaps[2]->m_nHeight, 4);
    EXPECT_NE(store.m_bitmaps[2]->m_pImage, nullptr);
    // Loading alone counts as no use. Only taking or adding a bitmap raises the count, and the
    // purge relies on this difference.
    for (CKvBitmap* b : store.m_bitmaps)
        EXPECT_EQ(b->m_nUseCount, 0);
    // Taken by index, written again: the empty entry stays empty in its place.
    for (int i = 0; i < 3; ++i)
        store.GetAt(i);
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    store.BeginSave();
    store.Save(ar);
    store.EndSave();
    ar.Close();
    CBitmapStore back;
    Load(back, file.Data());
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.m_bitmaps[1]->m_pImage, nullptr);
    EXPECT_EQ(back.m_bitmaps[2]->m_nWidth, 5);
}

TEST(BitmapStoreTest, AddKeepsOneOfEqualPicturesAndReleaseCountsUsers) {
    CBitmapStore store;
    // Both Png temporaries live until the end of the full expression, so the data pointer stays
    // valid throughout the call, and the size from the second one matches.
    CKvBitmap* a = store.Add(CKvBitmap::FromBytes(Png(3, 3).data(), Png(3, 3).size()));
    CKvBitmap* b = store.Add(CKvBitmap::FromBytes(Png(3, 3).data(), Png(3, 3).size()));
    CKvBitmap* c = store.Add(CKvBitmap::FromBytes(Png(4, 3).data(), Png(4, 3).size()));
    // For a duplicate, Add returns the bitmap already listed and raises its count, here to 2.
    // Callers must go on with the returned pointer, not the one they passed in.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->m_nUseCount, 2);
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.IndexOf(c), 1);
    EXPECT_EQ(store.FindEqual(c), c);
    EXPECT_EQ(store.Add(nullptr), nullptr);
    // Release returns true only when the last user leaves: the count goes from 2 to 1 here, then
    // to 0 on the next call.
    EXPECT_FALSE(store.Release(a, true)); // one user left
    EXPECT_TRUE(store.Release(a, true));  // outside the player it stays listed
    EXPECT_EQ(store.GetCount(), 2);
    CKvBitmap stranger;
    EXPECT_FALSE(store.Release(&stranger, true));
    // An unknown bitmap gives 0, which is also the index of the first entry, so this result can't
    // serve as a membership test.
    EXPECT_EQ(store.IndexOf(&stranger), 0);
    // Pictures that did not decode are never equal to anything.
    CKvBitmap* empty = store.Add(new CKvBitmap);
    CKvBitmap* empty2 = store.Add(new CKvBitmap);
    EXPECT_NE(empty, empty2);
    EXPECT_EQ(store.AddFromFile("/nonexistent/picture.png"), nullptr);
}

TEST(BitmapStoreTest, PurgeKeepsOnlyBitmapsTakenByIndex) {
    CBitmapStore store;
    Load(store, Block({Png(1, 1), Png(2, 2), Png(3, 3)}));
    CKvBitmap* taken = store.GetAt(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->m_nUseCount, 1);
    EXPECT_EQ(store.GetAt(3), nullptr);
    EXPECT_EQ(store.GetAt(-1), nullptr);
    // The entries at 0 and 2 still have a use count of 0 and go. The one taken moves from index 1
    // to 0, but its pointer stays the same.
    store.Purge(true);
    ASSERT_EQ(store.GetCount(), 1);
    EXPECT_EQ(store.m_bitmaps[0], taken);
    // Unlike the purge, this ignores use counts: the bitmap still has one user and is removed all
    // the same.
    store.DeleteAll();
    EXPECT_EQ(store.GetCount(), 0);
}

TEST(BitmapStoreTest, UndecodableBytesGiveAnEmptyBitmap) {
    CBitmapStore store;
    // The count and length are correct here, so the block itself is sound. Only the picture fails
    // to decode, which leaves an empty entry instead of throwing.
    Load(store, Block({Bytes{1, 2, 3, 4}}));
    ASSERT_EQ(store.GetCount(), 1);
    EXPECT_EQ(store.m_bitmaps[0]->m_nWidth, 0);
    EXPECT_EQ(store.m_bitmaps[0]->m_pImage, nullptr);
}

TEST(BitmapStoreTest, DamagedBlocksThrowWithoutReadingPastThem) {
    const Bytes png = Png(2, 2);
    Bytes longLength = Block({png});
    // Bytes 0 to 3 hold the count and 4 to 7 the first length, low byte first. Setting the two low
    // bytes makes the length at least 65535.
    longLength[4] = 0xFF; // length far beyond the block
    longLength[5] = 0xFF;
    // The count of 0x10000000 would need 1 GiB for the lengths alone, while nothing follows it in
    // the block.
    const std::vector<Bytes> blocks = {
        Block({}, -5),         // negative count
        Block({}, 0x10000000), // count beyond the data
        Block({png}, 2),       // second entry missing
        longLength,
        Bytes{1, 0}, // count cut short
    };
    for (const Bytes& block : blocks) {
        CBitmapStore store;
        EXPECT_THROW(Load(store, block), std::exception) << block.size();
    }
}

TEST(BitmapStoreTest, EngineCallsReadIntoTheEnginesStoreAndDeleteItWithTheEngine) {
    // A copy of the call table is kept because installing the store's calls changes shared state;
    // it is put back at the end for later tests.
    const CEngineComponentCalls saved = EngineComponentCalls();
    InstallBitmapStoreCalls();
    {
        CSynth synth;
        const Bytes block = Block({Png(2, 2), Png(3, 3)});
        CMemFile file(block.data(), block.size());
        CArchive ar(&file, CArchive::load);
        EngineComponentCalls().bitmapStoreLoad(&synth, ar, 108);
        ASSERT_NE(synth.m_pBitmaps, nullptr);
        EXPECT_EQ(synth.m_pBitmaps->GetCount(), 2);
        // Taking picture 0 gives it a user, so the purge through the engine call drops only
        // picture 1.
        synth.m_pBitmaps->GetAt(0);
        EngineComponentCalls().bitmapStorePurge(&synth, true);
        EXPECT_EQ(synth.m_pBitmaps->GetCount(), 1);
    } // the engine's destructor deletes its store (the sanitizer build sees a leak otherwise)
    ReplaceEngineComponentCalls(saved);
}

} // namespace
