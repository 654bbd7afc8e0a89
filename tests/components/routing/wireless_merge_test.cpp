// A Wireless Input reached by several transmitters merges their values: numbers added, texts
// joined, arrays element by element, streams summed by stage-1 code.
#include <cstring>
#include <vector>

#include "common/code_buffer.h"
#include "model/wireless_fixture.h"

namespace wirelesstest {
namespace {

// Root: two sources, each linked into its own Wireless Output A; module S: one Wireless Input A
// linked to a sink.
class WirelessMergeTest : public WirelessTest {
protected:
    // Each source probe feeds its own output at the root, and the input inside S feeds the sink.
    // Sources and outputs are appended, so m_sources[k] belongs to m_outs[k], and a second call in
    // one test must clear both vectors first.
    void Build(int type, int sources = 2) {
        for (int k = 0; k < sources; ++k) {
            m_sources.push_back(AddProbe(Root(), type));
            m_outs.push_back(AddOut(Root(), "A", type));
            Link(Root(), m_sources.back(), 0, m_outs.back(), 0);
        }
        m_s = AddModule(Root(), "S");
        m_in = AddIn(m_s, "A", type);
        m_sink = AddProbe(m_s, type);
        Link(m_s, m_in, 0, m_sink, 0);
        // Relinking needs both ends in place, because the input finds its sources by the shared
        // caption A and not by a drawn link.
        Root()->RelinkWireless();
        ASSERT_EQ(m_in->GetSourceCount(), sources);
    }

    std::vector<CProbe*> m_sources;
    std::vector<CInstWirelessOut*> m_outs;
    CInstCustom* m_s = nullptr;
    CInstWirelessIn* m_in = nullptr;
    CProbe* m_sink = nullptr;
};

TEST_F(WirelessMergeTest, NumbersAreAddedThroughTheLinks) {
    Build(ctFloat);
    m_sources[0]->m_float = 2.0f;
    m_sources[1]->m_float = 3.0f;
    EXPECT_FLOAT_EQ(m_sink->GetInput(0)->R2L_GetFloat(1), 5.0f);
    EXPECT_FLOAT_EQ(m_in->R2L_GetFloat(2, 0), 5.0f);
}

TEST_F(WirelessMergeTest, IntsAreAdded) {
    Build(ctInt);
    m_sources[0]->m_int = 4;
    m_sources[1]->m_int = -1;
    EXPECT_EQ(m_in->R2L_GetInt(1, 0), 3);
}

TEST_F(WirelessMergeTest, TextsAreJoinedInSourceOrder) {
    Build(ctString);
    m_sources[0]->m_text = "ab";
    m_sources[1]->m_text = "cd";
    EXPECT_EQ(m_sink->GetInput(0)->R2L_GetString(1), CString("abcd"));
}

TEST_F(WirelessMergeTest, BooleanAsksTheFirstSourceOnly) {
    Build(ctBoolean);
    // Only the second source is true, so combining the two would give true. The false result and
    // the pull counts of 1 and 0 show that the second is not asked.
    m_sources[1]->m_bool = true;
    EXPECT_FALSE(m_in->R2L_GetBoolean(1, 0));
    EXPECT_EQ(m_sources[0]->m_booleanPulls, 1);
    EXPECT_EQ(m_sources[1]->m_booleanPulls, 0);
}

TEST_F(WirelessMergeTest, ArraysMergeElementByElement) {
    Build(ctFloatArray);
    m_sources[0]->m_floats = {1, 2};
    m_sources[1]->m_floats = {10, 20, 30};
    std::vector<float>* merged = m_in->R2L_GetFloatArray(1, 0);
    ASSERT_NE(merged, nullptr);
    // The result is as long as the longest source: 1 + 10, 2 + 20, then 30 alone.
    EXPECT_EQ(*merged, (std::vector<float>{11, 22, 30}));
    // Rebuilt on every pull.
    m_sources[1]->m_floats = {1};
    // {1, 2} and {1} give {1 + 1, 2}. The merge shrinks from three elements to two, so nothing of
    // the last pull may stay behind.
    EXPECT_EQ(*m_in->R2L_GetFloatArray(2, 0), (std::vector<float>{2, 2}));
    // Sources without arrays give the emptied merge.
    m_sources[0]->m_floats.clear();
    m_sources[1]->m_floats.clear();
    // Sources that are present but empty give an empty array; null is the answer of an input
    // without sources.
    merged = m_in->R2L_GetFloatArray(3, 0);
    ASSERT_NE(merged, nullptr);
    EXPECT_TRUE(merged->empty());
}

TEST_F(WirelessMergeTest, StringArraysJoinAtEachIndex) {
    Build(ctStringArray);
    m_sources[0]->m_strings = {"a", "b"};
    m_sources[1]->m_strings = {"c"};
    std::vector<CString>* merged = m_in->R2L_GetStringArray(1, 0);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(*merged, (std::vector<CString>{"ac", "b"}));
}

TEST_F(WirelessMergeTest, OneSourceHandsItsOwnArrayOn) {
    Build(ctFloatArray, 1);
    m_sources[0]->m_floats = {7};
    // Addresses are compared: a single source is not copied, so the caller gets that source's own
    // vector.
    EXPECT_EQ(m_in->R2L_GetFloatArray(1, 0), &m_sources[0]->m_floats);
}

TEST_F(WirelessMergeTest, WithoutSourcesEveryPullGivesTheDefault) {
    // No transmitter is captioned Lone, so each getter has to answer without a source, even those
    // that do not fit the float type.
    CInstWirelessIn* lone = AddIn(Root(), "Lone", ctFloat);
    EXPECT_EQ(lone->R2L_GetFloat(1, 0), 0.0f);
    EXPECT_EQ(lone->R2L_GetString(1, 0, 0), CString());
    EXPECT_EQ(lone->R2L_GetFloatArray(1, 0), nullptr);
    EXPECT_EQ(lone->R2L_GetOffset(0), 0);
    float x = 1, y = 2, w = 3, h = 4;
    // A false result leaves the caller's rectangle alone; x and h, the first and last values,
    // stand for all four.
    EXPECT_FALSE(lone->R2L_GetWndArea(1, &x, &y, &w, &h, 0));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(h, 4.0f);
}

TEST_F(WirelessMergeTest, TwoStreamSourcesAreSummedIntoAReservedSlot) {
    Build(ctPoly);
    int offset = 100;
    m_in->R2L_AllocateOffsets(1, &offset, 0);
    // The input takes 16 bytes at 100 for the sum before the sources take theirs at 116 and 132,
    // so the counter ends at 100 + 3 * 16 = 148.
    EXPECT_EQ(offset, 148);
    m_in->R2L_AllocateOffsets(1, &offset, 0); // once per wave
    EXPECT_EQ(offset, 148);
    EXPECT_EQ(m_sources[0]->m_offset, 116);
    EXPECT_EQ(m_sources[1]->m_offset, 132);
    EXPECT_EQ(m_in->R2L_GetOffset(0), 100);

    std::vector<BYTE> code(size_t(GetMaxCodeSize()), 0);
    int pos = 0;
    m_in->R2L_Compile(1, nullptr, 0, code.data(), &pos, 0);
    EXPECT_EQ(pos, 0);
    m_in->R2L_Compile(1, nullptr, 1, code.data(), &pos, 0);
    ASSERT_EQ(pos, 21);
    // Three groups of seven bytes make 21. Their decimal entries are the slots asserted above: 116
    // and 132 of the sources, then 100 of the sum.
    const BYTE expected[21] = {0x0F, 0x28, 0x85, 116,  0,    0,    0,   0x0F, 0x58, 0x85, 132,
                               0,    0,    0,    0x0F, 0x29, 0x85, 100, 0,    0,    0};
    EXPECT_EQ(std::memcmp(code.data(), expected, 21), 0);
    // The first source is compiled first and again with the others.
    EXPECT_EQ(m_sources[0]->m_compiledStages, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(m_sources[1]->m_compiledStages, (std::vector<int>{0, 1}));
    // The same id and stage append nothing more; a repeat would bring pos to 42.
    m_in->R2L_Compile(1, nullptr, 1, code.data(), &pos, 0);
    EXPECT_EQ(pos, 21);
}

TEST_F(WirelessMergeTest, OneStreamSourcePassesStraightThrough) {
    Build(ctPoly, 1);
    int offset = 100;
    m_in->R2L_AllocateOffsets(1, &offset, 0);
    // The one source takes the 16 bytes at 100 itself. The input reserves nothing and reports the
    // source's offset as its own.
    EXPECT_EQ(offset, 116);
    EXPECT_EQ(m_in->R2L_GetOffset(0), 100);
    std::vector<BYTE> code(64, 0);
    int pos = 0;
    m_in->R2L_Compile(1, nullptr, 1, code.data(), &pos, 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(m_sources[0]->m_compiledStages, std::vector<int>{1});
}

TEST_F(WirelessMergeTest, StreamMessagesAreIgnoredOnAValueLink) {
    Build(ctFloat);
    int offset = 100;
    m_in->R2L_AllocateOffsets(1, &offset, 0);
    // A request that got through to the sources would have counted as an allocation and moved the
    // 100.
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(m_sources[0]->m_allocations, 0);
    EXPECT_EQ(m_in->R2L_GetOffset(0), 0);
}

TEST_F(WirelessMergeTest, StreamRetypingFromDownstreamReachesTheSources) {
    Build(ctStream);
    // The type travels against the data flow, from the input to both outputs, so the two ends of a
    // link agree.
    m_in->R2L_SetInOutType(900, ctMono, 0);
    EXPECT_EQ(m_in->GetWirelessType(), ctMono);
    for (CInstWirelessOut* out : m_outs)
        EXPECT_EQ(out->GetWirelessType(), ctMono);
}

TEST_F(WirelessMergeTest, BooleanStreamRetypingMapsTheChannelType) {
    // Poly and mono become their boolean counterparts, a boolean type stays as it is, and ctFloat,
    // which has no counterpart here, gives ctStreamBoolean.
    const struct {
        int channel, expected;
    } cases[] = {{ctPoly, ctPolyBoolean},
                 {ctMono, ctMonoBoolean},
                 {ctMonoBoolean, ctMonoBoolean},
                 {ctFloat, ctStreamBoolean}};
    for (const auto& c : cases) {
        // Without a fresh synth the outputs named A from earlier cases would be merged too and
        // break the source count of 1. The vectors point into the old synth, so they are emptied
        // before Build appends to them.
        m_synth = std::make_unique<CSynth>();
        m_sources.clear();
        m_outs.clear();
        Build(ctStreamBoolean, 1);
        m_in->R2L_SetInOutType(901, c.channel, 0);
        EXPECT_EQ(m_in->GetWirelessType(), c.expected) << c.channel;
        EXPECT_EQ(m_outs[0]->GetWirelessType(), c.expected) << c.channel;
    }
}

TEST_F(WirelessMergeTest, BusChannelsOfSeveralSourcesGetSlotsOfTheirOwn) {
    Build(ctBus);
    m_sources[0]->m_busNames = {"x", "y"};
    m_sources[1]->m_busNames = {"z"};
    int offset = 200;
    // Asking for y alone lays out the channels of both sources: x at 200, y at 216, z at 232. The
    // merged slots follow at 248, 264 and 280, which ends at 296.
    m_in->R2L_AllocateOffsets(CString("y"), 1, &offset, 0);
    // The sources first (200..247), then one slot per collected name.
    EXPECT_EQ(m_sources[0]->m_busOffsets.at("y"), 216);
    EXPECT_EQ(m_sources[1]->m_busOffsets.at("z"), 232);
    EXPECT_EQ(offset, 296);
    m_in->R2L_AllocateOffsets(CString("y"), 1, &offset, 0);
    EXPECT_EQ(offset, 296);

    std::vector<BYTE> code(size_t(GetMaxCodeSize()), 0);
    int pos = 0;
    // The first source has y at 216. The second offers no y, so its entry in the code is 0.
    m_in->R2L_Compile(CString("y"), 1, nullptr, 1, code.data(), &pos, 0);
    ASSERT_EQ(pos, 21);
    // A new compile wave blanks the names; "y" takes the first slot.
    const BYTE expected[21] = {0x0F, 0x28, 0x85, 216,  0,    0,    0,   0x0F, 0x58, 0x85, 0,
                               0,    0,    0,    0x0F, 0x29, 0x85, 248, 0,    0,    0};
    EXPECT_EQ(std::memcmp(code.data(), expected, 21), 0);
    EXPECT_EQ(m_in->R2L_GetOffset(CString("y"), 0), 248);
    m_in->R2L_Compile(CString("z"), 1, nullptr, 1, code.data(), &pos, 0);
    EXPECT_EQ(pos, 42);
    // Slots are handed out in the order the names are compiled: y got 248, so z gets 248 + 16 =
    // 264.
    EXPECT_EQ(m_in->R2L_GetOffset(CString("z"), 0), 264);
    EXPECT_EQ(m_in->R2L_GetOffset(CString("never"), 0), 0);
}

TEST_F(WirelessMergeTest, OneBusSourcePassesStraightThrough) {
    Build(ctBus, 1);
    m_sources[0]->m_busNames = {"x"};
    int offset = 64;
    m_in->R2L_AllocateOffsets(CString("x"), 1, &offset, 0);
    EXPECT_EQ(offset, 80);
    EXPECT_EQ(m_in->R2L_GetOffset(CString("x"), 0), 64);
    std::vector<BYTE> code(64, 0);
    int pos = 0;
    m_in->R2L_Compile(CString("x"), 1, nullptr, 1, code.data(), &pos, 0);
    EXPECT_EQ(pos, 0);
    // The named compile is passed on with its name and stage unchanged, and the input adds no code
    // of its own.
    EXPECT_EQ(m_sources[0]->m_log.back(), "compile x 1");
}

} // namespace
} // namespace wirelesstest
