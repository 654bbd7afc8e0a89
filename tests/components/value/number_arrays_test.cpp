// Int and float arrays: the two stores' sends and records, Get At (also after an old load), the
// older Float Array, Graph Create and Graph to Float.
#include "components/value/number_arrays.h"
#include "components/value/value_base.h"
#include "components/value/value_test_kit.h"
#include "platform/base/archive.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

// The class given to Add must match the id: 350 is CInstFloatArray2, while 87 is CInstFloatArray.
constexpr int kIntArray = 336, kFloatArray = 350, kIntGetAt = 337, kFloatGetAt = 348, kOldFloatArray = 87,
              kGraphCreate = 182, kGraphToFloat = 183;

using Ints = std::vector<int>;
using Floats = std::vector<float>;
using Pushes = std::vector<std::pair<int, int>>;

class NumberArrayTest : public ValueTest {
protected:
    // A store with sources on Value, Index and Assign and a probe on its three outputs.
    struct Store {
        // These are plain pointers; the struct frees none of them.
        CInst* c;
        CValueSource *value, *index, *assign;
        // Probe input i hears store output i: 0 is the array, 1 a trigger and 2 the element count.
        CPushProbe* out;
    };
    // Inputs 2 and 3, which set an entry and clear the array, stay unlinked because the tests
    // trigger them directly.
    Store MakeStore(int typeId) {
        const bool ints = typeId == kIntArray;
        const int arrayType = ints ? ctIntArray : ctFloatArray;
        Store s{Add(typeId), AddSource({ints ? ctInt : ctFloat}), AddSource({ctInt}), AddSource({arrayType}),
                AddProbe({arrayType, ctTrigger, ctInt})};
        Link(s.value, 0, s.c, 0);
        Link(s.index, 0, s.c, 1);
        Link(s.assign, 0, s.c, 4);
        for (int i = 0; i < 3; ++i)
            Link(s.c, i, s.out, i);
        // Drops whatever linking has pushed, so a test sees only the pushes it causes.
        s.out->m_pushes.clear();
        return s;
    }
    // The store's entries as floats, whichever kind it holds.
    static Floats Entries(CInst* c) {
        // Relies on the int getter answering null for a float store. The float pointer below is
        // used unchecked, so c must be one of the two stores.
        if (std::vector<int>* ints = c->R2L_GetIntArray(0, 0))
            return Floats(ints->begin(), ints->end());
        return *c->R2L_GetFloatArray(0, 0);
    }
};

// Both stores behave alike; the table runs each step on each.
TEST_F(NumberArrayTest, StoresSendByWhatChanged) {
    for (int type : {kIntArray, kFloatArray}) {
        SCOPED_TRACE(type);
        Store s = MakeStore(type);
        struct Step {
            int input;     // the trigger's input
            int value;     // the Value source (Set)
            int index;     // the Index source (Set)
            Floats after;  // entries afterwards
            Pushes pushes; // outputs triggered, all with the arriving id 500
        };
        // The steps run in order on one store, so each starts from the entries the last one left.
        // Setting index 2 of an empty array grows it to three and fires all outputs; setting index
        // 0 then leaves the size alone, so the count output stays silent. A refused index changes
        // and sends nothing. Clearing skips output 1, and assigning nothing to an empty array
        // still fires all three.
        const Step steps[] = {
            {2, 5, 2, {0, 0, 5}, {{500, 0}, {500, 1}, {500, 2}}},
            {2, 7, 0, {7, 0, 5}, {{500, 0}, {500, 1}}},
            {2, 9, -1, {7, 0, 5}, {}},
            {2, 9, kMaxValueElements, {7, 0, 5}, {}},
            {0, 9, 0, {7, 0, 5}, {}},
            {1, 9, 0, {7, 0, 5}, {}},
            {3, 0, 0, {}, {{500, 0}, {500, 2}}},
            {4, 0, 0, {}, {{500, 0}, {500, 1}, {500, 2}}}, // Assign of no array
        };
        for (const Step& step : steps) {
            // The source's type decides which member is read, so both are set and the loop needs
            // no branch on the store's kind.
            s.value->m_int = step.value;
            s.value->m_float = float(step.value);
            s.index->m_int = step.index;
            s.out->m_pushes.clear();
            // Every step reuses id 500 and is still handled: these stores do not drop a repeated
            // id, as the older float array does.
            s.c->L2R_TriggerId(500, step.input);
            EXPECT_EQ(Entries(s.c), step.after) << "input " << step.input << " index " << step.index;
            EXPECT_EQ(s.out->m_pushes, step.pushes) << "input " << step.input << " index " << step.index;
            if (step.input == 2) { // value read with a new id, not the arriving one
                EXPECT_EQ(s.value->PullsWith(500), 0);
            }
        }
        s.assign->m_ints = {1, 2};
        s.assign->m_floats = {1.5f, 2.5f};
        s.c->L2R_TriggerId(501, 4);
        EXPECT_EQ(Entries(s.c), (type == kIntArray ? Floats{1, 2} : Floats{1.5f, 2.5f}));
        EXPECT_EQ(s.out->Int(NextId(), 2), 2);
        // Output 0 is an array, so asking it for an int gives 0 although it holds two entries.
        EXPECT_EQ(s.c->R2L_GetInt(NextId(), 0), 0);
    }
}

TEST_F(NumberArrayTest, UnlinkedAssignEmpties) {
    for (int type : {kIntArray, kFloatArray}) {
        CInst* c = Add(type);
        // One probe type serves both stores, since only its pushes are examined.
        CPushProbe* out = AddProbe({ctFloatArray, ctTrigger, ctInt});
        for (int i = 0; i < 3; ++i)
            Link(c, i, out, i);
        // The entry is written directly, so that Assign has something to remove. Each class has
        // its own m_entries, hence the casts.
        if (type == kIntArray)
            static_cast<CInstIntArray*>(c)->m_entries = {1};
        else
            static_cast<CInstFloatArray2*>(c)->m_entries = {1};
        out->m_pushes.clear();
        c->L2R_TriggerId(510, 4);
        EXPECT_TRUE(Entries(c).empty()) << type;
        EXPECT_EQ(out->m_pushes, (Pushes{{510, 0}, {510, 1}, {510, 2}})) << type;
    }
}

// A record is the element count followed by the elements. The int store reads one from version 89
// and the float store from version 77; an older version must load from an empty record.
TEST_F(NumberArrayTest, StoreRecords) {
    auto* ints = Add<CInstIntArray>(kIntArray);
    ints->m_entries = {3, -4};
    EXPECT_EQ(SaveRecord(ints), std::vector<BYTE>(Bytes().I(2).I(3).I(-4)));
    auto* floats = Add<CInstFloatArray2>(kFloatArray);
    floats->m_entries = {0.5f};
    EXPECT_EQ(SaveRecord(floats), std::vector<BYTE>(Bytes().I(1).F(0.5f)));

    struct Case {
        int version;
        std::vector<BYTE> record;
        Ints expected; // the array held {9} before the load
    };
    // A count of 0 or less leaves the int store's old entries in place, so a load does not always
    // replace them.
    for (const Case& c : {Case{89, Bytes().I(2).I(3).I(-4), {3, -4}}, Case{89, Bytes().I(0), {9}},
                          Case{89, Bytes().I(-3), {9}}, Case{88, {}, {9}}}) {
        auto* loaded = Add<CInstIntArray>(kIntArray);
        loaded->m_entries = {9};
        LoadRecord(loaded, c.record, WORD(c.version));
        EXPECT_EQ(loaded->m_entries, c.expected) << c.version;
    }
    for (const Case& c :
         {Case{77, Bytes().I(2).F(1.0f).F(2.0f), {1, 2}}, Case{77, Bytes().I(0), {}}, Case{76, {}, {}}}) {
        auto* loaded = Add<CInstFloatArray2>(kFloatArray);
        LoadRecord(loaded, c.record, WORD(c.version));
        EXPECT_EQ(Floats(loaded->m_entries), Floats(c.expected.begin(), c.expected.end())) << c.version;
    }
    // The first record promises three entries and ends after one; the second has a count just past
    // the limit. Both must throw rather than leave a partly read array unnoticed.
    for (const std::vector<BYTE>& bad :
         {std::vector<BYTE>(Bytes().I(3).I(1)), std::vector<BYTE>(Bytes().I(kMaxValueElements + 1))}) {
        for (CInst* c : {static_cast<CInst*>(ints), static_cast<CInst*>(floats)}) {
            // Each store gets its own file, so the second one also reads from the start. Version
            // 100 is late enough for both to expect a record.
            CMemFile file(bad);
            CArchive ar(&file, CArchive::load);
            EXPECT_THROW(c->LoadData(ar, 100), CArchiveException) << c->GetRuntimeClassName();
        }
    }
}

TEST_F(NumberArrayTest, GetAtSendsEveryGetAndComputesAfterOldLoad) {
    auto* ints = Add<CInstIntGetAt>(kIntGetAt);
    auto* floats = Add<CInstFloatGetAt>(kFloatGetAt);
    CValueSource* intArray = AddSource({ctIntArray});
    CValueSource* floatArray = AddSource({ctFloatArray});
    CValueSource* index = AddSource({ctInt});
    intArray->m_ints = {10, 20, 30};
    floatArray->m_floats = {1.5f, 2.5f, 3.5f};
    CPushProbe* intOut = AddProbe({ctInt, ctTrigger});
    CPushProbe* floatOut = AddProbe({ctFloat, ctTrigger});
    Link(intArray, 0, ints, 0);
    Link(floatArray, 0, floats, 0);
    for (CInst* c : {static_cast<CInst*>(ints), static_cast<CInst*>(floats)})
        Link(index, 0, c, 1);
    for (int i = 0; i < 2; ++i) {
        Link(ints, i, intOut, i);
        Link(floats, i, floatOut, i);
    }
    struct Case {
        int index;
        int intValue;
        float floatValue;
    };
    // An index outside the three entries, 3 or -1, answers 0 and still fires both outputs, so a
    // receiver can't tell it from a stored 0. Index 0 comes last because the records checked
    // further down hold its values, 10 and 1.5.
    for (const Case& c : {Case{1, 20, 2.5f}, Case{3, 0, 0.0f}, Case{-1, 0, 0.0f}, Case{0, 10, 1.5f}}) {
        index->m_int = c.index;
        intOut->m_pushes.clear();
        floatOut->m_pushes.clear();
        ints->L2R_TriggerId(520, 2);
        floats->L2R_TriggerId(520, 2);
        EXPECT_EQ(intOut->Int(NextId()), c.intValue) << c.index;
        EXPECT_EQ(floatOut->Float(NextId()), c.floatValue) << c.index;
        EXPECT_EQ(intOut->m_pushes, (Pushes{{520, 0}, {520, 1}})) << c.index;
        EXPECT_EQ(floatOut->m_pushes, (Pushes{{520, 0}, {520, 1}})) << c.index;
    }
    intOut->m_pushes.clear();
    // A new array or index alone sends nothing; input 2 is the one that fetches.
    ints->L2R_TriggerId(521, 0);
    ints->L2R_TriggerId(521, 1);
    EXPECT_TRUE(intOut->m_pushes.empty());

    EXPECT_EQ(SaveRecord(ints), std::vector<BYTE>(Bytes().I(10)));
    EXPECT_EQ(SaveRecord(floats), std::vector<BYTE>(Bytes().F(1.5f)));
    auto* kept = Add<CInstFloatGetAt>(kFloatGetAt);
    LoadRecord(kept, Bytes().F(4.25f), 94);
    // No array is linked here, so 4.25 can only survive if AfterLoad leaves a loaded value alone.
    kept->AfterLoad();
    EXPECT_EQ(kept->m_value, 4.25f);

    // Before version 94 nothing is stored: the value is computed once after load, not sent.
    auto* old = Add<CInstIntGetAt>(kIntGetAt);
    // Both inputs are linked before AfterLoad, which pulls them to compute the value: index 2 of
    // {10, 20, 30} gives 30.
    Link(intArray, 0, old, 0);
    Link(index, 0, old, 1);
    CPushProbe* oldOut = AddProbe({ctInt});
    Link(old, 0, oldOut, 0);
    oldOut->m_pushes.clear();
    index->m_int = 2;
    LoadRecord(old, {}, 93);
    // Loading only sets this flag. The value has to wait for AfterLoad, when the linked sources
    // can be asked.
    EXPECT_TRUE(old->m_computeAfterLoad);
    old->AfterLoad();
    EXPECT_EQ(old->m_value, 30);
    EXPECT_TRUE(oldOut->m_pushes.empty());
}

class OldFloatArrayTest : public NumberArrayTest {
protected:
    void SetUp() override {
        NumberArrayTest::SetUp();
        c = Add<CInstFloatArray>(kOldFloatArray);
        size = AddSource({ctInt});
        index = AddSource({ctInt});
        value = AddSource({ctFloat});
        Link(size, 0, c, 0);
        Link(index, 0, c, 1);
        Link(value, 0, c, 2);
        out = AddProbe({ctFloat});
        Link(c, 0, out, 0);
        out->m_pushes.clear();
    }
    // Triggers input in with a fresh id after setting the source of that input to v.
    int Trigger(int in, float v) {
        // Only the triggered input's source changes; the other two keep their values. A later
        // trigger therefore works with what earlier steps left there.
        size->m_int = in == 0 ? int(v) : size->m_int;
        index->m_int = in == 1 ? int(v) : index->m_int;
        value->m_float = in == 2 ? v : value->m_float;
        // The array handles an id once, so reusing one would make the call do nothing. The id is
        // returned for comparison with the pushes.
        const int id = NextId();
        c->L2R_TriggerId(id, in);
        return id;
    }
    CInstFloatArray* c = nullptr;
    CValueSource *size = nullptr, *index = nullptr, *value = nullptr;
    CPushProbe* out = nullptr;
};

TEST_F(OldFloatArrayTest, Steps) {
    struct Step {
        int input;
        float v;
        bool sends;
        int size, index;
        Floats entries;
        float value;
    };
    // The steps share one array. Index 6 is stored although the size is 4, and it blocks both the
    // send and the following write of 8. Index -2 is stored as 0 and sends entry 0. Emptying
    // discards the entries, so growing to 3 afterwards gives zeros, not the old 3 and 5.
    const Step steps[] = {
        {1, 1, false, 0, 1, {}, 0},           // no entries yet: nothing
        {2, 5, false, 0, 1, {}, 0},           //
        {0, 4, false, 4, 1, {0, 0, 0, 0}, 0}, // growth fills with 0.0
        {2, 5, true, 4, 1, {0, 5, 0, 0}, 5},
        {1, 6, false, 4, 6, {0, 5, 0, 0}, 5}, // index kept, nothing sent
        {2, 8, false, 4, 6, {0, 5, 0, 0}, 5},
        {1, -2, true, 4, 0, {0, 5, 0, 0}, 0}, // negative index becomes 0 and sends entry 0
        {2, 3, true, 4, 0, {3, 5, 0, 0}, 3},
        {0, 2, false, 2, 0, {3, 5}, 3}, // shrinking keeps the first entries
        {0, -5, false, 0, 0, {}, 3},    // a negative size empties the block
        {0, 3, false, 3, 0, {0, 0, 0}, 3},
        {0, float(kMaxValueElements + 1), false, 3, 0, {0, 0, 0}, 3}, // past the limit: refused
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "input " << step.input << " value " << step.v);
        out->m_pushes.clear();
        const int id = Trigger(step.input, step.v);
        // The push carries the arriving id, unlike Graph Create and Graph to Float, which send
        // with a new one.
        EXPECT_EQ(out->m_pushes, (step.sends ? Pushes{{id, 0}} : Pushes{}));
        EXPECT_EQ(c->m_size, step.size);
        EXPECT_EQ(c->m_index, step.index);
        EXPECT_EQ(c->m_entries, step.entries);
        // The output keeps the last value sent, not the current entry: it still answers 3 after
        // the array has been emptied.
        EXPECT_EQ(c->R2L_GetFloat(NextId(), 0), step.value);
    }
}

TEST_F(OldFloatArrayTest, SameIdHandledOnceAndRecords) {
    Trigger(0, 2);
    // The sources are set by hand because Trigger would take a new id for each call, and this test
    // needs the same id at two inputs.
    value->m_float = 7;
    index->m_int = 1;
    const int id = NextId();
    c->L2R_TriggerId(id, 1);
    c->L2R_TriggerId(id, 2); // same wave at another input: ignored
    // Index 1 is in range and the value is 7, so without the check on the id the entries would be
    // {0, 7}.
    EXPECT_EQ(c->m_entries, (Floats{0, 0}));
    EXPECT_EQ(out->m_pushes.size(), 1u);

    c->m_entries = {1.5f, 2.5f};
    EXPECT_EQ(SaveRecord(c), std::vector<BYTE>(Bytes().I(2).F(1.5f).F(2.5f)));
    auto* loaded = Add<CInstFloatArray>(kOldFloatArray);
    LoadRecord(loaded, SaveRecord(c), 1);
    EXPECT_EQ(loaded->m_entries, (Floats{1.5f, 2.5f}));
    EXPECT_EQ(loaded->m_size, 2);
    EXPECT_EQ(SaveRecord(Add<CInstFloatArray>(kOldFloatArray)), std::vector<BYTE>(Bytes().I(0)));
    // A negative count empties this array, whereas the int store keeps its old entries.
    LoadRecord(loaded, Bytes().I(-1), 1);
    EXPECT_TRUE(loaded->m_entries.empty());
    EXPECT_EQ(loaded->m_size, 0);
    CMemFile file(Bytes().I(5).F(1.0f));
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(loaded->LoadData(ar, 1), CArchiveException);
}

TEST_F(NumberArrayTest, GraphCreate) {
    auto* c = Add<CInstCustomGraph>(kGraphCreate);
    CValueSource* n = AddSource({ctInt});
    CValueSource* index = AddSource({ctInt});
    CValueSource* value = AddSource({ctFloat});
    Link(n, 0, c, 0);
    Link(index, 0, c, 1);
    Link(value, 0, c, 2);
    CPushProbe* out = AddProbe({ctFloatArray});
    Link(c, 0, out, 0);
    struct Step {
        int input, n, index;
        float value;
        Floats entries;
        bool sends; // with a new id
    };
    // The steps share one graph, and it sends only when something changed: storing 2.5 twice sends
    // once, and repeating size 3 is silent. A size of 0 or past the limit is refused and the
    // entries stay, unlike the older float array, which empties. Inputs 1 and 2 are only read when
    // input 3 triggers. The last step cuts {0, 2.5, 0} to {0, 2.5}.
    const Step steps[] = {
        {0, 3, 0, 0, {0, 0, 0}, true},       {0, 3, 0, 0, {0, 0, 0}, false},
        {0, 0, 0, 0, {0, 0, 0}, false},      {0, kMaxValueElements + 1, 0, 0, {0, 0, 0}, false},
        {3, 3, 1, 2.5f, {0, 2.5f, 0}, true}, {3, 3, 1, 2.5f, {0, 2.5f, 0}, false}, // unchanged value
        {3, 3, 3, 1, {0, 2.5f, 0}, false},   {3, 3, -1, 1, {0, 2.5f, 0}, false},
        {1, 3, 0, 9, {0, 2.5f, 0}, false},   {2, 3, 0, 9, {0, 2.5f, 0}, false},
        {0, 2, 0, 9, {0, 2.5f}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << "input " << step.input << " n " << step.n << " index " << step.index);
        n->m_int = step.n;
        index->m_int = step.index;
        value->m_float = step.value;
        out->m_pushes.clear();
        c->L2R_TriggerId(530, step.input);
        EXPECT_EQ(c->m_entries, step.entries);
        // Stops on a wrong count, since the first push is read just below.
        ASSERT_EQ(out->m_pushes.size(), step.sends ? 1u : 0u);
        if (step.sends) {
            EXPECT_NE(out->m_pushes[0].first, 530);
        }
    }
    // While the engine loads a schematic, Set is ignored.
    m_synth->m_loadComplete = false;
    index->m_int = 0;
    value->m_float = 4;
    c->L2R_TriggerId(531, 3);
    EXPECT_EQ(c->m_entries, (Floats{0, 2.5f}));
    // The flag belongs to the shared engine, so it is restored before the save and load checks
    // that follow.
    m_synth->m_loadComplete = true;

    EXPECT_EQ(SaveRecord(c), std::vector<BYTE>(Bytes().I(2).F(0).F(2.5f)));
    auto* loaded = Add<CInstCustomGraph>(kGraphCreate);
    LoadRecord(loaded, SaveRecord(c), 1);
    EXPECT_EQ(loaded->m_entries, c->m_entries);
    CPushProbe* loadedOut = AddProbe({ctFloatArray});
    Link(loaded, 0, loadedOut, 0);
    loadedOut->m_pushes.clear();
    // The loaded graph announces itself once here, unlike Get At, which computes after an old load
    // without sending.
    loaded->AfterLoad();
    EXPECT_EQ(loadedOut->m_pushes.size(), 1u);
}

TEST_F(NumberArrayTest, GraphToFloatSendsOnChangeOnly) {
    Rig r = Wire(kGraphToFloat, {ctFloatArray, ctInt}, ctFloat);
    r.in[0]->m_floats = {1, 2, 2, 3};
    struct Step {
        int index;
        float value;
        bool sends;
    };
    // The steps depend on their order. Index 2 holds the same 2 as index 1, so nothing is sent.
    // Indexes 4 and -1 are outside the array and keep the last value, 3, rather than answering 0
    // as Get At does.
    for (const Step& s : {Step{1, 2, true}, Step{2, 2, false}, Step{3, 3, true}, Step{4, 3, false},
                          Step{-1, 3, false}, Step{0, 1, true}}) {
        r.in[1]->m_int = s.index;
        r.out->m_pushes.clear();
        r.c->L2R_TriggerId(540, 1);
        EXPECT_EQ(r.out->Float(NextId()), s.value) << s.index;
        ASSERT_EQ(r.out->m_pushes.size(), s.sends ? 1u : 0u) << s.index;
        if (s.sends) {
            EXPECT_NE(r.out->m_pushes[0].first, 540);
        }
    }
    // With the array empty even index 0 is out of range, so a trigger on the array input must send
    // nothing.
    r.in[0]->m_floats.clear();
    r.in[1]->m_int = 0;
    r.out->m_pushes.clear();
    r.c->L2R_TriggerId(541, 0);
    EXPECT_TRUE(r.out->m_pushes.empty());
}

} // namespace
} // namespace valuetest
