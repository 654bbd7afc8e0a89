// Every version gate of the module record, the contents block and the link record, read from a
// small record laid out at that version; the after-load request and the progress notification.
#include "common/build_mode.h"
#include "model/stream_fixture.h"

using namespace streamtest;

namespace {

struct Gate {
    WORD version;
    WORD subVersion = 0; // version 1 only
    BYTE panelFlags = 0; // versions 12 to 54
};

// A module "Old" at (30, 40): two components, one link from the first to input 1 of the second
// with the bend point (4, 7), box 9 x 5, sync id 7 and flags 4, in the layout of that version.
Bytes RecordAt(const Gate& g) {
    const int v = g.version;
    Bytes r;
    r.w(1);
    if (v == 1)
        r.w(g.subVersion);
    else
        r.f(10.0f).f(1.5f).f(2.5f);
    r.s("Old").b(30).b(40);
    r.b(2).add(ProbeRecord(1, 1, 5)).add(ProbeRecord(9, 1, 6));
    if (v < 78)
        r.b(1);
    else
        r.w(1);
    if (v > 1 || g.subVersion >= 3)
        r.b(1).b(4).b(7);
    else
        r.w(0x1234); // legacy word
    r.w(0).b(0).w(1).b(1);
    if (v >= 62)
        r.b(0).b(0);
    r.i(9).i(5);
    if (v >= 3)
        r.b(1).w(7);
    if (v >= 12 && v <= 54) {
        r.b(g.panelFlags);
        if ((g.panelFlags & 0x0F) != 0x0F)
            r.f(0.0f).f(0.0f).f(100.0f).f(50.0f);
    }
    if (v >= 54)
        r.b(0); // panel mode
    if (v >= 57)
        r.b(0); // automatic front-panel parts
    if (v >= 67)
        r.b(0).b(4); // automatic properties-panel parts, flags
    if (v >= 101)
        r.b(0); // needs after-load
    return r;
}

} // namespace

TEST_F(StreamTest, EveryVersionGateReadsItsRecord) {
    const Gate gates[] = {
        {1, 2},        {1, 3},        {2},  {3},  {11},  {12, 0, 0x0F}, {12, 0, 0x07}, {52, 0, 0x1F}, {53},
        {54, 0, 0x1F}, {54, 0, 0x03}, {55}, {56}, {57},  {61},          {62},          {66},          {67},
        {68},          {69},          {77}, {78}, {100}, {101},         {106},         {107},         {108}};
    for (const Gate& g : gates) {
        SCOPED_TRACE(testing::Message()
                     << "version " << g.version << " sub " << g.subVersion << " panel " << int(g.panelFlags));
        for (bool engine : {true, false}) {
            ULONGLONG left = 1;
            CInstCustom* m = Read(RecordAt(g).v(), g.version, engine, nullptr, &left);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(m->m_caption, "Old");
            EXPECT_EQ(m->m_x, 30);
            EXPECT_EQ(m->m_y, 40);
            EXPECT_EQ(m->GetZoom(), g.version == 1 ? 8.0f : 10.0f);
            EXPECT_EQ(m->m_nStoredVersion, g.version == 1 ? g.subVersion : GetSchematicVersion());
            EXPECT_EQ(m->m_nSyncId, g.version >= 3 ? 7 : 0);
            EXPECT_EQ(m->m_flags, g.version >= 67 ? 4 : 0);
            EXPECT_EQ(m->m_nWidth, 9);
            ASSERT_EQ(m->GetInstCount(), 2);
            EXPECT_EQ(static_cast<CDataProbe*>(m->GetContents()->GetInst(1))->m_value, 6);
            ASSERT_EQ(m->GetContents()->GetLinkCount(), 1);
            CLink* link = m->GetContents()->GetLink(0);
            EXPECT_EQ(link->GetInput(), m->GetContents()->GetInst(1)->GetInput(1));
            const bool legacy = g.version == 1 && g.subVersion <= 2;
            EXPECT_EQ(link->GetPoints() ? link->GetPoints()->GetCount() : 0, legacy ? 0 : 1);
        }
    }
}

TEST_F(StreamTest, AfterLoadRequestIsWrittenAndHonoured) {
    // A typed module input of a fixed poly type asks for the after-load call.
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, kModuleInputId, 1, 1);
    const std::vector<BYTE> plain = Save(m);
    EXPECT_EQ(plain.back(), 0);
    in->m_adaptFlags = 1;
    in->GetOutput(0)->SetType(5);
    const std::vector<BYTE> typed = Save(m);
    EXPECT_EQ(typed.back(), 1);

    m_synth->m_collectAfterLoad = 1;
    CInstCustom* back = Read(typed, 108);
    CInstCustom* other = Read(plain, 108);
    m_synth->m_collectAfterLoad = 0;
    const auto& list = m_synth->m_afterLoadList;
    EXPECT_NE(std::find(list.begin(), list.end(), back), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), other), list.end());
    m_synth->m_afterLoadList.clear();
}

TEST_F(StreamTest, AnnouncedAutomaticPanelPartsStopTheLoadWithAMessage) {
    struct Case {
        WORD version;
        int flagAt; // from the end of the record
        const char* which;
    };
    // From the end at 108: needs after-load, flags, properties parts, front parts.
    for (const Case& c :
         {Case{108, 4, "front panel"}, Case{108, 3, "properties panel"}, Case{57, 1, "front panel"}}) {
        SCOPED_TRACE(c.which);
        std::vector<BYTE> bytes = RecordAt({c.version}).v();
        bytes[bytes.size() - size_t(c.flagAt)] = 1;
        CScopedMessageRecorder recorder;
        CString error;
        EXPECT_EQ(Read(bytes, c.version, true, &error), nullptr);
        const std::string text = error.GetString();
        EXPECT_NE(text.find(std::string("automatic ") + c.which + " parts"), std::string::npos) << text;
        EXPECT_EQ(recorder.Texts(), std::vector<CString>{error});
    }
    EXPECT_EQ(Root()->GetInstCount(), 0);
}

TEST_F(StreamTest, StandalonePlayerIsToldOfEveryModuleRecord) {
    static std::vector<std::vector<int>> calls;
    calls.clear();
    m_synth->m_hostCallback = [](intptr_t user, int code, void* argument) -> intptr_t {
        calls.push_back({int(user), code, argument ? 1 : 0});
        return 0;
    };
    m_synth->m_hostUserData = 77;
    CInstCustom* m = AddModule(Root());
    AddModule(m);
    const std::vector<BYTE> bytes = Save(m);

    const bool saved = g_isStandaloneExe;
    g_isStandaloneExe = false;
    Read(bytes, 108);
    EXPECT_TRUE(calls.empty());
    g_isStandaloneExe = true;
    Read(bytes, 108);
    g_isStandaloneExe = saved;
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{77, 10, 0}, {77, 10, 0}}));
}
