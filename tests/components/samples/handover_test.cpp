// The hand-over of every producer (store, send, delete, free) seen by a downstream probe and a
// reader still registered with the old Mem, and the deletion of sources, sub-buffers, readers
// and pickers in every order.
#include <algorithm>
#include <numeric>

#include "components/samples/mem_arrays.h"
#include "components/samples/mem_components.h"
#include "components/samples/mem_conversions.h"
#include "samples_test_kit.h"

namespace samplestest {
namespace {

constexpr int kMemCreate = 344, kFloatArrayToMem = 457, kIntArrayToMem = 458, kIntArrayToIntMem = 490,
              kMemToMemArray = 362, kGetAt = 361, kMemGetAt = 346;

// The set-up functions are written in a test class derived from this one, and C++ does not let
// such a class reach protected members through a HandOverTest reference. The using lines make them
// public.
class HandOverTest : public SamplesTest {
public: // for the scenarios' set-up functions
    using SamplesTest::Add;
    using SamplesTest::AddMemSource;
    using SamplesTest::AddSource;
    using SamplesTest::Link;
    using SamplesTest::NextId;
};

TEST_F(HandOverTest, SendThenDeleteThenFree) {
    struct Scenario {
        const char* name;
        int typeId;
        int outType;
        // Sets the producer up with a first Mem; returns the input whose trigger replaces it.
        std::function<int(HandOverTest&, CInst*)> setUp;
        bool frees; // the old buffer is freed after the old Mem is deleted
    };
    auto creator = [](int size, int stereo, int trigger) {
        // The values are captured by copy, because the returned function runs after creator has
        // returned.
        return [=](HandOverTest& t, CInst* c) {
            CValueSource* sizeSource = t.AddSource({ctInt});
            CValueSource* stereoSource = t.AddSource({ctBoolean});
            sizeSource->m_int = 8;
            t.Link(sizeSource, 0, c, 0);
            t.Link(stereoSource, 0, c, 3);
            // Trigger 1 makes the first Mem with size 8. The new settings are written after it
            // without a trigger, so they take effect when the test fires the returned input.
            c->L2R_TriggerId(t.NextId(), 1);
            sizeSource->m_int = size;
            stereoSource->m_bool = stereo != 0;
            return trigger;
        };
    };
    auto converter = [](int sourceType) {
        return [=](HandOverTest& t, CInst* c) {
            CValueSource* source = t.AddSource({sourceType});
            // Both lists are filled so that one set-up serves float and int sources. They change
            // again after the link, and the test then fires input 0.
            source->m_floats = {1, 2};
            source->m_ints = {1, 2};
            t.Link(source, 0, c, 0);
            source->m_floats = {3, 4, 5};
            source->m_ints = {3, 4, 5};
            return 0;
        };
    };
    const Scenario scenarios[] = {
        {"Mem Create: Create", kMemCreate, ctMem, creator(16, 0, 1), true},
        {"Mem Create: Create of size 0", kMemCreate, ctMem, creator(0, 0, 1), true},
        {"Mem Create: Delete", kMemCreate, ctMem, creator(8, 0, 2), true},
        {"Mem Create: Stereo", kMemCreate, ctMem, creator(8, 1, 3), false},
        {"Float Array to Mem", kFloatArrayToMem, ctMem, converter(ctFloatArray), true},
        {"Int Array to Mem", kIntArrayToMem, ctMem, converter(ctIntArray), true},
        {"Int Array to Int Mem", kIntArrayToIntMem, ctMem, converter(ctIntArray), true},
        {"Mem to MemArray", kMemToMemArray, ctMemArray,
         [](HandOverTest& t, CInst* c) {
             // Two creators each make a Mem of their own. Swapping the source from one to the
             // other frees no block, because the old one still belongs to first; hence frees is
             // false.
             CMemSource* source = t.AddMemSource({ctMem});
             CValueSource* bytes = t.AddSource({ctInt});
             CValueSource* block = t.AddSource({ctInt});
             bytes->m_int = 8;
             block->m_int = 1;
             auto* first = t.Add<CInstMemCreate>(kMemCreate);
             auto* second = t.Add<CInstMemCreate>(kMemCreate);
             for (CInstMemCreate* m : {first, second}) {
                 t.Link(bytes, 0, m, 0);
                 m->L2R_TriggerId(t.NextId(), 1);
             }
             source->m_pMem = MemOf(first);
             t.Link(block, 0, c, 1);
             t.Link(source, 0, c, 0);
             source->m_pMem = MemOf(second);
             return 0;
         },
         false},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        CInst* c = Add(sc.typeId);
        const int trigger = sc.setUp(*this, c);
        const bool isArray = sc.outType == ctMemArray;
        Mem* old = isArray ? (*c->R2L_GetMemArray(0, 0))[0] : MemOf(c);
        ASSERT_NE(old, nullptr);
        // The size is read now, because the old Mem is gone once the trigger has run.
        const size_t oldBlock = ArenaBlockSize(old->m_pData);

        EventLog log;
        CRecordingReader* reader = AddReader();
        reader->m_log = &log;
        reader->Hold(old);
        CPushProbe* probe = AddProbe({sc.outType});
        Link(c, 0, probe, 0);
        probe->m_onPush = [&](int id, int) {
            // Downstream already finds the new value in place of the old.
            if (isArray) {
                MemArray* array = probe->GetInput(0)->R2L_GetMemArray(id);
                log.Add(array && std::find(array->begin(), array->end(), old) == array->end() ? "send new"
                                                                                              : "send old");
            } else {
                // The old pointer is only compared, and "send new" means just that it is no longer
                // handed out, so a null Mem would pass too.
                log.Add(probe->GetInput(0)->R2L_GetMem(id) != old ? "send new" : "send old");
            }
        };
        c->L2R_TriggerId(NextId(), trigger);
        const size_t after = ArenaBytesInUse();

        // The new value is stored before the send, and the reader is told after it. The list must
        // match exactly, so a second send or a second notice fails as well.
        ASSERT_EQ(log.events, (std::vector<std::string>{"send new", "reader told"}));
        EXPECT_EQ(log.arenaBytes[1], log.arenaBytes[0]); // nothing freed before the delete
        // Entry 1 is the arena use when the reader was told of the delete. A producer that frees
        // must end below it by exactly the old block; the others must end level with it.
        EXPECT_EQ(after, sc.frees ? log.arenaBytes[1] - oldBlock : log.arenaBytes[1]);
        // The probe's callback refers to locals of this round, so the probe has to go before they
        // do.
        Root()->GetContents()->DeleteInst(probe);
    }
}

// Deleting the source, the splitter, the pickers and a reader in every order (as the editor does,
// and as a module's teardown does) leaves no pick or reader on a deleted Mem and no buffer behind.
class DeletionOrderTest : public SamplesTest {
protected:
    struct Set {
        CInstMemCreate* creator;
        CInstMemToMemArray* splitter;
        CInstMemGetAt* picker;
        CInstMemArrayGetAt* getAt;
        CRecordingReader* reader;
        // The place in this list is the number used in order and alive: 0 creator, 1 splitter, 2
        // picker, 3 getAt, 4 reader.
        std::vector<CInst*> All() const { return {creator, splitter, picker, getAt, reader}; }
    };
    // Made in the given content order, then linked and filled.
    // bytes: the creator's size; block: the splitter's; index: the pickers'.
    Set MakeSet(const std::vector<int>& order, CSymbol* readerSymbol, CValueSource* bytes,
                CValueSource* block, CValueSource* index) {
        CInstCustom* root = Root();
        // The components are made without joining the contents, so the loop below can add them in
        // any order while their roles in Set stay fixed.
        auto make = [&](int typeId) { return root->CreateInstance(m_synth.get(), root, WORD(typeId), 0, 0); };
        Set s{static_cast<CInstMemCreate*>(make(kMemCreate)),
              static_cast<CInstMemToMemArray*>(make(kMemToMemArray)),
              static_cast<CInstMemGetAt*>(make(kMemGetAt)), static_cast<CInstMemArrayGetAt*>(make(kGetAt)),
              new CRecordingReader(m_synth.get(), root, readerSymbol, 0, 0)};
        const std::vector<CInst*> all = s.All();
        for (int i : order)
            root->GetContents()->AddInst(all[size_t(i)]);
        // The chain is filled from the top: the creator makes its Mem before the splitter is
        // linked, and the pickers have their index before the array reaches them. The check on the
        // picker fails a set with nothing picked, which would pass the later checks emptily.
        Link(bytes, 0, s.creator, 0);
        s.creator->L2R_TriggerId(NextId(), 1);
        Link(s.creator, 0, s.splitter, 0);
        Link(block, 0, s.splitter, 1);
        Link(index, 0, s.picker, 1);
        Link(index, 0, s.getAt, 1);
        Link(s.splitter, 0, s.picker, 0);
        Link(s.splitter, 0, s.getAt, 0);
        EXPECT_NE(MemOf(s.picker), nullptr);
        s.reader->Hold(MemOf(s.creator));
        s.reader->Hold((*s.splitter->R2L_GetMemArray(0, 0))[1]);
        s.reader->Hold(MemOf(s.picker));
        return s;
    }
    // Every Mem still held or handed out is one that exists.
    void CheckHolds(const Set& s, const std::vector<bool>& alive) {
        // The list comes from the surviving owners: the creator's Mem and the splitter's current
        // sub-buffers. Pointers in s to deleted components are stale, so alive guards each use.
        std::vector<Mem*> live;
        if (alive[0])
            live.push_back(MemOf(s.creator));
        if (alive[1])
            live.insert(live.end(), s.splitter->m_current.begin(), s.splitter->m_current.end());
        // Null is accepted, since a component may have let go of its Mem. Pointers are compared
        // and not followed, so a stale one fails the check without being read.
        auto isLive = [&](Mem* m) { return !m || std::find(live.begin(), live.end(), m) != live.end(); };
        if (alive[2]) {
            EXPECT_TRUE(isLive(MemOf(s.picker)));
        }
        if (alive[3]) {
            EXPECT_TRUE(isLive(s.getAt->R2L_GetMem(NextId(), 0)));
        }
        if (alive[4]) {
            for (Mem* m : s.reader->m_held)
                EXPECT_TRUE(isLive(m));
        }
    }
};

TEST_F(DeletionOrderTest, EditorDeletesInEveryOrder) {
    CSymbol* readerSymbol = MakeSymbol({}, {});
    CValueSource* bytes = AddSource({ctInt});
    CValueSource* block = AddSource({ctInt});
    CValueSource* index = AddSource({ctInt});
    bytes->m_int = 64; // four sub-buffers of 16 bytes
    block->m_int = 4;
    index->m_int = 1;
    std::vector<int> order(5);
    // next_permutation reaches each order only when it starts from the sorted one. From 0 to 4
    // that makes 5! = 120 rounds, and it returns false on wrapping round.
    std::iota(order.begin(), order.end(), 0);
    do {
        // The digits are places in Set::All(): 02143 deletes creator, picker, splitter, reader,
        // getAt.
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3] << order[4]);
        // The baseline is taken anew in each round, before the five are made, so a leftover block
        // is charged to the round that left it.
        const size_t baseline = ArenaBytesInUse();
        Set s = MakeSet({0, 1, 2, 3, 4}, readerSymbol, bytes, block, index);
        const std::vector<CInst*> all = s.All();
        std::vector<bool> alive(5, true);
        for (int i : order) {
            Root()->GetContents()->DeleteInst(all[size_t(i)]);
            alive[size_t(i)] = false;
            // The check follows each deletion and not just the last, because a stale pick can
            // appear in between and vanish with its holder.
            CheckHolds(s, alive);
        }
        EXPECT_EQ(ArenaBytesInUse(), baseline);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(DeletionOrderTest, TeardownInEveryContentOrder) {
    std::vector<int> order(5);
    std::iota(order.begin(), order.end(), 0);
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3] << order[4]);
        // The round before destroyed the synth with its contents, so the sources must be made
        // again too.
        m_synth = std::make_unique<CSynth>();
        CValueSource* bytes = AddSource({ctInt});
        CValueSource* block = AddSource({ctInt});
        CValueSource* index = AddSource({ctInt});
        bytes->m_int = 64;
        block->m_int = 4;
        index->m_int = 1;
        MakeSet(order, MakeSymbol({}, {}), bytes, block, index);
        // The content order varies here instead of the deletion order, so a component can be
        // destroyed before or after those linked to it. A destructor that used an already
        // destroyed neighbour would touch freed memory.
        m_synth.reset(); // the contents go in their order, without being taken out first
    } while (std::next_permutation(order.begin(), order.end()));
    // The loop leaves m_synth empty, so the fixture gets a synth back for whatever runs after the
    // test body.
    m_synth = std::make_unique<CSynth>();
}

} // namespace
} // namespace samplestest
