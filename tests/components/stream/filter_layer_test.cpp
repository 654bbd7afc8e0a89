// Filter Layer: the tag every voice message carries on, captured at output 0, for a table of
// layer arrays; and a tagged voice arriving in a poly section.
#include <gtest/gtest.h>

#include <optional>

#include "components/stream/filter_layer.h"
#include "voice_fixture.h"

using namespace voicetest;

namespace {

constexpr int kLayerType = 488;
constexpr int kVoicesConnector = 42;
constexpr int kIntArrayConnector = 24;

using Arr = std::optional<std::vector<int>>;

// Outputs 0 to 4 answer the arrays for LoKey, HiKey, LoVel, HiVel and Tags (none when empty).
class CArraySource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CArraySource"; }
    // The result points into m_arrays, so a later assignment changes what the next pull sees. An
    // array that is present but has no elements gives a non-null pointer to an empty vector;
    // nullptr is kept for an absent array or an output outside 0 to 4.
    std::vector<int>* R2L_GetIntArray(int, int out) override {
        return out >= 0 && out < 5 && m_arrays[out] ? &*m_arrays[out] : nullptr;
    }
    Arr m_arrays[5];
};

// Records the tag of each voice message that reaches its input.
class CVoiceCapture : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CVoiceCapture"; }
    // The letter in kind names the handler that recorded the entry; tag is a plain integer,
    // whether it arrived as a pointer or as an int.
    struct Message {
        char kind;
        int voice;
        long tag;
    };
    void L2R_VoiceNew(int, int voice, BYTE, BYTE, void* tag, CInst*, int) override { Add('N', voice, tag); }
    void L2R_VoiceAttack(int, int voice, BYTE, BYTE, void* tag, int) override { Add('A', voice, tag); }
    void L2R_VoiceUpdate(int, int voice, BYTE, BYTE, void* tag, int) override { Add('U', voice, tag); }
    void L2R_VoiceRelease(int, int voice, BYTE, BYTE, int tag, int) override {
        m_got.push_back({'R', voice, tag});
    }
    // The layer pointer is stored as the voice number. ExpectTag sends 7 in that place too, so one
    // voice check covers all five kinds.
    void L2R_VoiceNewLayer(int, void* layer, float, float, int tag, BYTE, void*, int) override {
        m_got.push_back({'L', int(reinterpret_cast<std::intptr_t>(layer)), tag});
    }
    // Keeps the pointer, not the list, so a test can tell whether the very same array came
    // through.
    void L2R_VoiceKill(int, int* voices, int) override { m_killed = voices; }
    void Add(char kind, int voice, void* tag) {
        m_got.push_back({kind, voice, long(reinterpret_cast<std::intptr_t>(tag))});
    }
    std::vector<Message> m_got;
    int* m_killed = nullptr;
};

// Places the layer between an array source and a capture. Both symbols are made once per test,
// while Make rebuilds the components and links as often as a table needs.
class FilterLayerTest : public VoiceSectionTest {
protected:
    void SetUp() override {
        VoiceSectionTest::SetUp();
        m_arraySymbol = NewSymbol();
        for (int k = 0; k < 5; ++k)
            m_arraySymbol->AddOutput(kIntArrayConnector, 6, short(k + 1), "");
        m_captureSymbol = NewSymbol();
        m_captureSymbol->AddInput(kVoicesConnector, 0, 1, "");
    }
    // The layer with the arrays linked (an absent array is left unlinked) and a capture.
    void Make(const Arr (&arrays)[5]) {
        ClearAll();
        m_layer = Add<CInstVoiceFilterLayer>(kLayerType);
        m_arrays = new CArraySource(m_synth.get(), Root(), m_arraySymbol, 0, 0);
        Root()->GetContents()->AddInst(m_arrays);
        for (int k = 0; k < 5; ++k) {
            m_arrays->m_arrays[k] = arrays[k];
            // Array k goes to input k + 1. An array that is present but empty is still linked,
            // which makes it a different case from an absent one.
            if (arrays[k])
                Link(m_arrays, k, m_layer, k + 1);
        }
        m_capture = new CVoiceCapture(m_synth.get(), Root(), m_captureSymbol, 0, 0);
        Root()->GetContents()->AddInst(m_capture);
        Link(m_layer, 0, m_capture, 0);
        // Comes after the links are in place: no trigger is sent before the first ExpectTag, so
        // the layer must be able to reach its arrays without one.
        m_layer->AfterLoad();
    }
    // Every voice message for the note and velocity: each must carry the same tag.
    void ExpectTag(int note, int velocity, long tag) {
        m_capture->m_got.clear();
        // All five messages share this id, so the count below also fails if the layer drops a
        // later kind as a repeat.
        const int id = m_synth->NextTriggerId();
        // 99 is not an expected tag in any test here, so a message passed on with its incoming tag
        // fails the comparison.
        void* in = reinterpret_cast<void*>(std::intptr_t(99));
        m_layer->L2R_VoiceNew(id, 7, BYTE(note), BYTE(velocity), in, m_owner, 0);
        m_layer->L2R_VoiceAttack(id, 7, BYTE(note), BYTE(velocity), in, 0);
        m_layer->L2R_VoiceUpdate(id, 7, BYTE(note), BYTE(velocity), in, 0);
        m_layer->L2R_VoiceRelease(id, 7, BYTE(note), BYTE(velocity), 99, 0);
        m_layer->L2R_VoiceNewLayer(id, reinterpret_cast<void*>(std::intptr_t(7)), float(note), 0.25f, 99,
                                   BYTE(velocity), m_owner, 0);
        ASSERT_EQ(m_capture->m_got.size(), 5u);
        for (const auto& m : m_capture->m_got) {
            EXPECT_EQ(m.voice, 7) << m.kind;
            EXPECT_EQ(m.tag, tag) << m.kind << " note " << note << " velocity " << velocity;
        }
    }

    CSymbol* m_arraySymbol = nullptr;
    CSymbol* m_captureSymbol = nullptr;
    CInstVoiceFilterLayer* m_layer = nullptr;
    CArraySource* m_arrays = nullptr;
    CVoiceCapture* m_capture = nullptr;
};

} // namespace

TEST_F(FilterLayerTest, TagsByFirstMatchingLayer) {
    using V = std::vector<int>;
    struct Row {
        const char* what;
        // Trailing arrays left out of a row, and those given as {}, are absent and stay unlinked;
        // V{} is a linked array with no elements.
        Arr arrays[5]; // LoKey, HiKey, LoVel, HiVel, Tags
        int note, velocity;
        long tag;
    };
    // Tag -1 means no layer matched. In "split at 60" layer 0 spans 0 to 59 and layer 1 spans 60
    // to 127, so note 60 gives 1. With tags 10 and 20, note 70 gives 20; with only 10, layer 1 has
    // no entry and its index 1 is the tag. In "key and velocity" both layers accept key 20, but
    // velocity 80 is above 63, so layer 1 is chosen.
    const Row rows[] = {
        {"nothing linked", {}, 60, 100, -1},
        {"split at 60", {V{0, 60}, V{59, 127}}, 59, 100, 0},
        {"split at 60", {V{0, 60}, V{59, 127}}, 60, 100, 1},
        {"low key only", {V{60}}, 60, 1, 0},
        {"low key only", {V{60}}, 127, 127, 0},
        {"low key only", {V{60}}, 59, 100, -1},
        {"tags", {V{0, 60}, V{59, 127}, {}, {}, V{10, 20}}, 30, 100, 10},
        {"tags", {V{0, 60}, V{59, 127}, {}, {}, V{10, 20}}, 70, 100, 20},
        {"short tags", {V{0, 60}, V{59, 127}, {}, {}, V{10}}, 70, 100, 1},
        {"tags add no layers", {V{60}, {}, {}, {}, V{5, 6, 7}}, 10, 100, -1},
        {"velocity split", {{}, {}, V{0, 100}, V{99, 127}}, 10, 99, 0},
        {"velocity split", {{}, {}, V{0, 100}, V{99, 127}}, 10, 100, 1},
        {"overlap: first wins", {V{0, 0}, V{127, 127}, {}, {}, V{4, 5}}, 64, 64, 4},
        {"short high keys leave layer 1 open", {V{0, 50}, V{40}}, 30, 100, 0},
        {"short high keys leave layer 1 open", {V{0, 50}, V{40}}, 127, 100, 1},
        {"key and velocity", {V{0, 0}, V{127, 127}, V{0, 64}, V{63, 127}}, 20, 80, 1},
        {"empty arrays", {V{}, V{}, V{}, V{}, V{}}, 20, 80, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Make(r.arrays);
        ExpectTag(r.note, r.velocity, r.tag);
    }
}

TEST_F(FilterLayerTest, NewArraysTakeEffectAndKillsPassUntouched) {
    using V = std::vector<int>;
    Make({V{0, 60}, V{59, 127}, {}, {}, V{10, 20}});
    ExpectTag(70, 100, 20);
    // New tags: the next message has them.
    m_arrays->m_arrays[4] = V{1, 2};
    // Input 5 carries the tags, array 4 of the source.
    m_layer->L2R_TriggerId(m_synth->NextTriggerId(), 5);
    ExpectTag(70, 100, 2);
    // A shorter range array lowers the layer count at once.
    m_arrays->m_arrays[0] = V{0};
    m_arrays->m_arrays[1] = V{59};
    // Each range array is pulled through its own input. Afterwards a single layer spans 0 to 59:
    // note 70 matches nothing, and note 10 takes the first tag, 1.
    m_layer->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    m_layer->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    ExpectTag(70, 100, -1);
    ExpectTag(10, 100, 1);
    // A pull that gives no array empties the field.
    m_arrays->m_arrays[4].reset();
    m_layer->L2R_TriggerId(m_synth->NextTriggerId(), 5);
    // With the tags gone, layer 0 answers with its index again.
    ExpectTag(10, 100, 0);
    // Input 0 and indexes beyond the inputs are ignored.
    m_layer->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    m_layer->L2R_TriggerId(m_synth->NextTriggerId(), 9);
    ExpectTag(10, 100, 0);
    int voices[2] = {7, 0};
    m_layer->L2R_VoiceKill(m_synth->NextTriggerId(), voices, 0);
    // Compares addresses, so the list must be handed on itself and not as a copy.
    EXPECT_EQ(m_capture->m_killed, voices);
}

// A voice tagged by the layer starts in the poly section with that tag.
TEST_F(FilterLayerTest, TaggedVoiceReachesThePolySection) {
    using V = std::vector<int>;
    Make({V{0, 60}, V{59, 127}, {}, {}, V{10, 20}});
    // Has to follow Make, which starts with ClearAll. Output 0 of the layer then feeds both the
    // capture and the section.
    PolyTest::MakeSection();
    Link(m_layer, 0, m_v2p, 0);
    Build();
    m_layer->L2R_VoiceNew(m_synth->NextTriggerId(), 3, 72, 100, reinterpret_cast<void*>(std::intptr_t(3)),
                          m_owner, 0);
    ASSERT_EQ(m_v2p->GetGroupCount(), 1);
    // Note 72 falls in layer 1, hence tag 20; the incoming tag 3 must not show up. The group
    // stores its tags as floats, one per lane.
    EXPECT_EQ(Group(0)->m_tag[0], 20.0f);
    m_layer->L2R_VoiceNew(m_synth->NextTriggerId(), 4, 40, 100, reinterpret_cast<void*>(std::intptr_t(4)),
                          m_owner, 0);
    // The second voice joins the same group in lane 1, and its note 40 picks layer 0, whose tag is
    // 10.
    EXPECT_EQ(Group(0)->m_tag[1], 10.0f);
}
