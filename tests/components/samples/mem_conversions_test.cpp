// Mem to Float Array, the Min/Max reduction, and arrays turned into Mems.
#include <cstring>
#include <set>

#include "components/samples/mem_conversions.h"
#include "samples_test_kit.h"

namespace samplestest {
namespace {

using Floats = std::vector<float>;
using Pushes = std::vector<std::pair<int, int>>;

constexpr int kMemToFloatArray = 560, kMinMax = 347, kFloatArrayToMem = 457, kIntArrayToMem = 458,
              kIntArrayToIntMem = 490;

// Owns the Mems the tests hand to the components, together with their buffers, so a test can pass
// raw pointers around and leave the freeing to TearDown.
class MemConversionsTest : public SamplesTest {
protected:
    // A Mem over a copy of the floats (and extra bytes after them); freed by the test's end.
    Mem* FloatMem(const Floats& values, int channels, int extraBytes = 0) {
        // The size need not be a multiple of four: two floats and 2 extra bytes give a 10-byte
        // Mem, which tests how a trailing partial float is treated.
        const int bytes = int(values.size()) * 4 + extraBytes;
        BYTE* data = AllocMemBuffer(bytes);
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!values.empty())
            std::memcpy(data, values.data(), values.size() * 4);
        m_owned.push_back(std::make_unique<Mem>(data, bytes, channels));
        return m_owned.back().get();
    }
    void TearDown() override {
        for (auto& mem : m_owned) {
            // Deleting a Mem leaves its buffer alone, so the pointer is read before reset()
            // destroys the object holding it. The buffer goes last, so it still exists while the
            // Mem tells its remaining readers.
            BYTE* data = mem->m_pData;
            mem.reset();
            FreeMemBuffer(data);
        }
        SamplesTest::TearDown();
    }
    // Keeps the order of sending and drops the output numbers.
    static std::vector<int> Ids(const Pushes& pushes) {
        std::vector<int> ids;
        for (auto& p : pushes)
            ids.push_back(p.first);
        return ids;
    }
    static std::vector<BYTE> BytesOf(const Mem* mem) {
        return std::vector<BYTE>(mem->m_pData, mem->m_pData + mem->m_nBytes);
    }
    // T must be four bytes wide, because the byte count is fixed at four per value. The result
    // holds the values' bits as they lie in memory, ready to compare with BytesOf.
    template <class T> static std::vector<BYTE> BitsOf(const std::vector<T>& values) {
        std::vector<BYTE> b(values.size() * 4);
        std::memcpy(b.data(), values.data(), b.size());
        return b;
    }
    std::vector<std::unique_ptr<Mem>> m_owned;
};

TEST_F(MemConversionsTest, MemToFloatArray) {
    auto* c = Add<CInstMemToFloatArray>(kMemToFloatArray);
    CMemSource* source = AddMemSource({ctMem});
    // Attached before the source is linked, so that the push caused by the new link is recorded.
    CPushProbe* out = Probe(c, {ctFloatArray});
    struct Case {
        Mem* mem;
        Floats expected;
    };
    const Case cases[] = {
        {FloatMem({1.5f, -2.0f}, 1, 2), {1.5f, -2.0f}}, // 10 bytes: two whole floats
        {FloatMem({}, 2, 3), {}},
        {nullptr, {}},
        {FloatMem({0.25f}, 0), {0.25f}},
    };
    Link(source, 0, c, 0); // a new link converts at once
    EXPECT_FALSE(out->m_pushes.empty());
    // One component runs through all cases, so an empty result after a filled one also proves that
    // the earlier floats were dropped. The array pointer itself must stay non-null even without a
    // Mem, as it is dereferenced below.
    for (const Case& cs : cases) {
        source->m_pMem = cs.mem;
        out->m_pushes.clear();
        c->L2R_TriggerId(800, 0);
        EXPECT_EQ(*c->R2L_GetFloatArray(NextId(), 0), cs.expected);
        EXPECT_EQ(c->R2L_GetInt(NextId(), 0), int(cs.expected.size()));
        ASSERT_EQ(out->m_pushes.size(), 1u); // sent also without a Mem, with an id of its own
        EXPECT_NE(out->m_pushes[0].first, 800);
    }
}

TEST_F(MemConversionsTest, MinMaxGroups) {
    auto* c = Add<CInstMemStereoToFloatArray>(kMinMax);
    CMemSource* source = AddMemSource({ctMem});
    CValueSource* step = AddSource({ctInt});
    Link(source, 0, c, 0);
    Link(step, 0, c, 1);
    CPushProbe* out = Probe(c, {ctFloatArray, ctFloatArray, ctFloatArray, ctFloatArray, ctInt});
    const Floats v = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    struct Case {
        const char* what;
        Mem* mem;
        int step;
        Floats leftMin, leftMax, rightMin, rightMax;
    };
    // Steps count frames, and a shorter last group still yields a value. Mono with step 4 groups v
    // as {3,1,4,1}, {5,9,2,6}, {5,3}: minima 1, 2, 3 and maxima 4, 9, 5, the same on both sides.
    // As stereo, left is 3,4,5,2,5 and right is 1,1,9,6,3; step 2 then gives left minima 3, 2, 5
    // and right maxima 1, 9, 3.
    const Case cases[] = {
        {"mono, step 4", FloatMem(v, 1), 4, {1, 2, 3}, {4, 9, 5}, {1, 2, 3}, {4, 9, 5}},
        {"stereo, step clamped to 5 frames", FloatMem(v, 2), 10, {2}, {5}, {1}, {9}},
        {"channel count 0 is stereo", FloatMem(v, 0), 2, {3, 2, 5}, {4, 5, 5}, {1, 6, 3}, {1, 9, 3}},
        {"mono, step 1", FloatMem({-1, 2}, 1, 3), 1, {-1, 2}, {-1, 2}, {-1, 2}, {-1, 2}},
        {"step 0", FloatMem(v, 1), 0, {}, {}, {}, {}},
        {"negative step", FloatMem(v, 1), -2, {}, {}, {}, {}},
        {"no Mem", nullptr, 4, {}, {}, {}, {}},
        {"stereo without a whole frame", FloatMem({7}, 2), 4, {}, {}, {}, {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        source->m_pMem = cs.mem;
        step->m_int = cs.step;
        out->m_pushes.clear();
        // The trigger arrives at the step input, yet the Mem changed above must be picked up as
        // well.
        c->L2R_TriggerId(810, 1);
        EXPECT_EQ(*c->R2L_GetFloatArray(0, 0), cs.leftMin);
        EXPECT_EQ(*c->R2L_GetFloatArray(0, 1), cs.leftMax);
        EXPECT_EQ(*c->R2L_GetFloatArray(0, 2), cs.rightMin);
        EXPECT_EQ(*c->R2L_GetFloatArray(0, 3), cs.rightMax);
        EXPECT_EQ(c->R2L_GetFloatArray(0, 4), nullptr);
        // Output 4 carries the number of groups, 3 for ten mono values at step 4, while the array
        // outputs answer 0 when asked for an integer.
        EXPECT_EQ(c->R2L_GetInt(0, 4), int(cs.leftMin.size()));
        EXPECT_EQ(c->R2L_GetInt(0, 0), 0);
        // All five outputs, in order, each with a fresh id of its own.
        ASSERT_EQ(out->m_pushes.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(out->m_pushes[size_t(i)].second, i);
            EXPECT_NE(out->m_pushes[size_t(i)].first, 810);
        }
        const std::vector<int> ids = Ids(out->m_pushes);
        // A set drops duplicates, so a size of five means that no two outputs shared an id.
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 5u);
    }
    out->m_pushes.clear();
    // Called directly with both links unchanged: the notification alone must send all outputs
    // again.
    c->InputLinksChanged(0);
    EXPECT_EQ(out->m_pushes.size(), 5u);
}

TEST_F(MemConversionsTest, ArraysToMem) {
    struct Case {
        int type;
        int sourceType;
        const char* title;
        std::vector<BYTE> expected; // the Mem's bytes for the floats {1.5, -2} or the ints {7, -1}
    };
    // The two integer conversions differ in the stored bits: the first turns 7 into the float
    // 7.0f, the second keeps the integer's own four bytes.
    const Case cases[] = {
        {kFloatArrayToMem, ctFloatArray, "Float Array to Mem", BitsOf(Floats{1.5f, -2.0f})},
        {kIntArrayToMem, ctIntArray, "Int Array to Mem", BitsOf(Floats{7.0f, -1.0f})},
        {kIntArrayToIntMem, ctIntArray, "Int Array to Int Mem", BitsOf(std::vector<int>{7, -1})},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.title);
        CInst* c = Add(cs.type);
        EXPECT_EQ(c->GetTypeName(), CString(cs.title));
        CValueSource* source = AddSource({cs.sourceType});
        // Both arrays are filled so that one loop serves every row; the source's declared type
        // decides which link is made.
        source->m_floats = {1.5f, -2.0f};
        source->m_ints = {7, -1};
        CPushProbe* out = Probe(c, {ctMem});
        c->L2R_TriggerId(820, 0); // not linked: nothing
        EXPECT_EQ(MemOf(c), nullptr);
        Link(source, 0, c, 0);
        // Discards anything the linking itself sent, leaving only the answer to trigger 821.
        out->m_pushes.clear();
        c->L2R_TriggerId(821, 0);
        Mem* mem = MemOf(c);
        ASSERT_NE(mem, nullptr);
        EXPECT_EQ(BytesOf(mem), cs.expected);
        EXPECT_EQ(mem->m_nChannels, 1);
        // The arriving id is passed on here, unlike in Mem to Float Array, which sends with a new
        // one.
        EXPECT_EQ(out->m_pushes, (Pushes{{821, 0}}));

        // An empty array keeps the Mem and sends nothing.
        source->m_floats.clear();
        source->m_ints.clear();
        out->m_pushes.clear();
        c->L2R_TriggerId(822, 0);
        // Compares addresses: the very same Mem object must remain, not an equal copy.
        EXPECT_EQ(MemOf(c), mem);
        EXPECT_TRUE(out->m_pushes.empty());

        // After a load the array is converted without a trigger.
        source->m_floats = {4.0f};
        source->m_ints = {4};
        c->AfterLoad();
        ASSERT_NE(MemOf(c), nullptr);
        // The earlier Mem serves only as an address here and must not be dereferenced once it has
        // been replaced.
        EXPECT_NE(MemOf(c), mem);
        EXPECT_EQ(MemOf(c)->m_nBytes, 4);
    }
    EXPECT_EQ(Add(kIntArrayToMem)->GetHelpText(),
              CString("Converts an Int Array to a Mem which can be then read at sampling rate"));
}

} // namespace
} // namespace samplestest
