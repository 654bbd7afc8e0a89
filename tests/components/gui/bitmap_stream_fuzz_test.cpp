// Schematic records with the bitmap store block and the bitmap components' records, and mutants
// of them, through the same entry the schematic stream fuzzer uses.
#include <random>

#include "bitmap_fixture.h"
#include "stream_fuzz_entry.h"
#include "support/bounded_run.h"

namespace bitmaptest {
namespace {

std::vector<Bytes> Mutants(const Bytes& seed, int randomCount) {
    std::vector<Bytes> out;
    for (size_t cut = 2; cut < seed.size(); cut += 1 + cut / 64)
        out.emplace_back(seed.begin(), seed.begin() + long(cut));
    std::mt19937 rng(4321);
    const BYTE interesting[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF};
    for (int n = 0; n < randomCount; ++n) {
        Bytes m = seed;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && m.size() > 2; ++e) {
            const size_t at = 2 + rng() % (m.size() - 2);
            switch (rng() % 4) {
            case 0:
                m[at] ^= BYTE(1u << (rng() % 8));
                break;
            case 1:
                m[at] = interesting[rng() % std::size(interesting)];
                break;
            case 2:
                m.erase(m.begin() + long(at));
                break;
            default:
                m.resize(at);
                break;
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

class BitmapStreamFuzzTest : public BitmapTest {
protected:
    // The record of a module whose Colour Matrix has both its outputs (the matrix and "success")
    // linked into its own Parse input, as the editor lets a user link them (made as the reader
    // makes links: nothing is sent). Inline form, for the fuzzer's entry.
    Bytes SelfLinkedRecord() {
        CInstCustom* box = Add<CInstCustom>(1);
        CInst* matrix = Add(373, box);
        for (int out = 0; out < 2; ++out) {
            auto* link = new CLink(box);
            link->SetOutput(matrix->GetOutput(out));
            link->SetInput(matrix->GetInput(1));
            box->GetContents()->AddLink(link);
        }
        const int store = m_synth->m_useBitmapStore;
        m_synth->m_useBitmapStore = 0;
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        box->Save(ar);
        ar.Close();
        m_synth->m_useBitmapStore = store;
        return file.Data();
    }
};

// The stream of that module through the fuzzer's entry with an engine: read, written back and
// freed, its links given up as it goes. In a child: before, giving up one link told the Parse
// input, which still had the other, and the parse sent "success" round the loop for ever.
TEST_F(BitmapStreamFuzzTest, AComponentLinkedIntoItselfIsReadWrittenAndFreed) {
    Bytes seed = {107, 1}; // the newest version, with the engine
    const Bytes record = SelfLinkedRecord();
    seed.insert(seed.end(), record.begin(), record.end());
    PrepareSchematicStreamFeed();
    RegisterGuiComponents();
    testenv::ExpectReturnsInTime("the stream fed", [&] {
        CSynth engine;
        FeedSchematicStream(seed.data(), seed.size(), &engine);
        EXPECT_EQ(engine.m_pRootModule->GetInstCount(), 0);
    });
}

TEST_F(BitmapStreamFuzzTest, SeedsWithTheStoreBlockAndBitmapRecordsAndTheirMutantsReadClean) {
    CInstCustom* box = Add<CInstCustom>(1);
    auto picture = Quadrants(6, 4);
    const std::string path = (m_dir / "a.png").string();
    ASSERT_EQ(picture->Save(path, "image/png"), gfx::Status::Ok);
    auto* file = Add<CInstBitmapFile>(105, box);
    Text(file, 0, path);
    Trigger(file, 1);
    auto* sh = Add<CInstBitmapSH>(281, box);
    BitmapTo(sh, 0, picture.get());
    Trigger(sh, 1);
    auto* array = Add<CInstBitmapArray2>(280, box);
    BitmapTo(array, 0, picture.get());
    Int(array, 1, 2);
    Trigger(array, 2);
    Add<CInstColourMatrix>(373, box);
    Add<CInstDrawBitmapArea>(172, box);
    Add<CInstBitmapGetAt>(270, box);
    const Bytes withStore = SaveSchematic(box, m_synth.get());
    m_synth->m_useBitmapStore = 0; // the inline form of the Bitmap record
    CMemFile inlineFile;
    CArchive ar(&inlineFile, CArchive::store);
    box->Save(ar);
    ar.Close();
    const Bytes inlineRecord = inlineFile.Data();
    const Bytes selfLinked = SelfLinkedRecord();

    // The seeds read back as they are.
    {
        CMemFile f(inlineRecord.data(), inlineRecord.size());
        CArchive in(&f, CArchive::load);
        CString error;
        CInstCustom* back = ReadModuleRecord(in, 108, nullptr, nullptr, error);
        ASSERT_NE(back, nullptr) << error.GetString();
        bool withPicture = false;
        for (int i = 0; i < back->GetInstCount(); ++i)
            if (auto* f = dynamic_cast<CInstBitmapFile*>(back->GetContents()->GetInst(i)))
                withPicture = f->m_pKvBitmap && f->m_pKvBitmap->m_pImage;
        EXPECT_TRUE(withPicture);
        delete back;
        g_bitmapFileStore.Purge(true);
        CSynth other;
        ASSERT_NE(LoadSchematic(withStore, &other), nullptr);
    }
    PrepareSchematicStreamFeed();
    RegisterGuiComponents();
    InstallBitmapStoreCalls();
    CSynth engine;
    struct Seed {
        BYTE version, flags;
        const Bytes* body;
    } seeds[] = {{107, 3, &withStore},
                 {107, 1, &inlineRecord},
                 {107, 0, &inlineRecord},
                 {77, 1, &inlineRecord},
                 {107, 1, &selfLinked}};
    for (const Seed& s : seeds) {
        Bytes seed = {s.version, s.flags};
        seed.insert(seed.end(), s.body->begin(), s.body->end());
        for (const Bytes& m : Mutants(seed, 1500)) {
            FeedSchematicStream(m.data(), m.size(), &engine);
            g_bitmapFileStore.Purge(true);
        }
    }
    EXPECT_EQ(engine.m_pRootModule->GetInstCount(), 0);
    EXPECT_TRUE(!engine.m_pBitmaps || engine.m_pBitmaps->GetCount() == 0);
    EXPECT_EQ(g_bitmapFileStore.GetCount(), 0);
}

} // namespace
} // namespace bitmaptest
