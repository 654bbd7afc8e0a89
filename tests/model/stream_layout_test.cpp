// Byte layouts the stream writes (component, module and link records, the contents block and its
// counts), the round trip of a whole schematic, the purge of exports and the writer's refusals.
#include <cmath>
#include <cstring>
#include <limits>

#include "model/stream_fixture.h"

using namespace streamtest;

namespace {

// Type ids as stored, low byte first.
constexpr BYTE kModuleIn[] = {0x8A, 0x00};
constexpr BYTE kModuleOut[] = {0x8B, 0x00};

} // namespace

TEST_F(StreamTest, FreshModuleInputAndOutputWriteTheirRecords) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, kModuleInputId, 3, 4);
    auto* out = Add<CInstAllOut>(m, kModuleOutputId, 5, 6);
    // Type id, x, y, caption, then the own data: Template (20), flags, label / Template as int32, flags.
    EXPECT_EQ(Save(in), (std::vector<BYTE>{kModuleIn[0], kModuleIn[1], 3, 4, 0, 20, 0, 0}));
    EXPECT_EQ(Save(out), (std::vector<BYTE>{kModuleOut[0], kModuleOut[1], 5, 6, 0, 20, 0, 0, 0, 0}));
}

TEST_F(StreamTest, LinkWithOneBendPointWritesItsRecord) {
    CInstCustom* m = AddModule(Root());
    CDataProbe* a = AddProbe(m, 1, 1, 0);
    CDataProbe* b = AddProbe(m, 9, 1, 0);
    CLink* link = Link(m, a, 0, b, 1);
    link->EnsurePoints()->Append(5, 9);
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    link->SaveBin(ar);
    // Points, start position, output, end position, input, both order numbers.
    EXPECT_EQ(file.Data(), (std::vector<BYTE>{1, 5, 9, 0, 0, 0, 1, 0, 1, 0, 0}));
}

TEST_F(StreamTest, EmptyContentsAndFreshModuleRecord) {
    CInstCustom* m = AddModule(Root(), 7, 8);
    m->m_caption = "M";
    EXPECT_EQ(SaveContents(m), (std::vector<BYTE>{0, 0, 0}));
    const Bytes expected = Bytes()
                               .w(1)    // type id
                               .f(8.0f) // zoom
                               .f(0.0f) // origin x
                               .f(0.0f) // origin y
                               .s("M")  // caption
                               .b(7)    // x
                               .b(8)    // y
                               .b(0)    // component count
                               .w(0)    // link count
                               .i(6)    // box width
                               .i(3)    // box height
                               .b(0)    // sync flags
                               .b(0)    // panel mode
                               .b(0)    // automatic front-panel parts
                               .b(0)    // automatic properties-panel parts
                               .b(0)    // flags
                               .b(0);   // needs after-load
    EXPECT_EQ(Save(m), expected.v());
}

TEST_F(StreamTest, ComponentCountsAndTheirReadersByVersion) {
    struct Case {
        int count;
        std::vector<BYTE> head; // count bytes as written
    };
    for (const Case& c : {Case{254, {254}}, Case{255, {255, 255, 0}}, Case{300, {255, 0x2C, 0x01}}}) {
        SCOPED_TRACE(c.count);
        CInstCustom* m = AddModule(Root());
        for (int i = 0; i < c.count; ++i)
            AddProbe(m, i % 200, i / 200, BYTE(i));
        const std::vector<BYTE> bytes = SaveContents(m);
        ASSERT_GE(bytes.size(), c.head.size());
        EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + long(c.head.size())), c.head);

        const std::vector<BYTE> record = Save(m);
        ULONGLONG left = 1;
        CInstCustom* back = Read(record, 108, true, nullptr, &left);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(back->GetInstCount(), c.count);
        EXPECT_EQ(static_cast<CDataProbe*>(back->GetContents()->GetInst(c.count - 1))->m_value,
                  BYTE(c.count - 1));
    }

    // Before 107 a count byte of 255 is the count itself.
    Bytes old;
    old.w(1).f(8.0f).f(0).f(0).s("").b(0).b(0).b(255);
    for (int i = 0; i < 255; ++i)
        old.add(ProbeRecord(i, 0, BYTE(i)));
    old.b(0).i(6).i(3).b(0).b(0).b(0).b(0).b(0); // BYTE link count below 78
    ULONGLONG left = 1;
    CInstCustom* back = Read(old.v(), 67, true, nullptr, &left);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back->GetInstCount(), 255);
}

TEST_F(StreamTest, LockedModuleAndSyncIdFields) {
    struct Case {
        BYTE flags;
        short syncId;
        std::vector<BYTE> typeId;
        std::vector<BYTE> sync; // sync flags and id
    };
    const Case cases[] = {
        {0, 0, {1, 0}, {0}}, {8, 7, {0x1F, 0x02}, {1, 7, 0}}, {8 | 1, -2, {0x1F, 0x02}, {1, 0xFE, 0xFF}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        CInstCustom* m = AddModule(Root());
        m->m_flags = c.flags;
        m->m_nSyncId = c.syncId;
        const std::vector<BYTE> bytes = Save(m);
        EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 2), c.typeId);
        // Type id, 3 floats, empty caption, x, y, empty contents, width and height.
        const size_t syncAt = 2 + 12 + 1 + 2 + 3 + 8;
        EXPECT_EQ(
            std::vector<BYTE>(bytes.begin() + long(syncAt), bytes.begin() + long(syncAt + c.sync.size())),
            c.sync);
        CInstCustom* back = Read(bytes, 108);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->m_flags, c.flags);
        EXPECT_EQ(back->IsType543(), (c.flags & 8) != 0);
        EXPECT_EQ(back->m_nSyncId, c.syncId);
    }
}

// A module record whose stored zoom no view can have (damaged or made up) reads back with one
// that can be drawn: the editor's grid steps across the window by it, and a zoom of a millionth
// of a pixel never got there.
TEST_F(StreamTest, AStoredZoomNoViewCanHaveReadsBackAsOne) {
    CInstCustom* m = AddModule(Root(), 7, 8);
    m->SetZoom(12.5f);
    const std::vector<BYTE> good = Save(m);
    const float zooms[] = {1e-6f, 0.0f, -8.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    for (const float zoom : zooms) {
        SCOPED_TRACE(zoom);
        std::vector<BYTE> bytes = good;
        std::memcpy(bytes.data() + 2, &zoom, sizeof zoom); // after the type id
        CInstCustom* back = Read(bytes, GetSchematicVersion());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(std::isfinite(back->GetZoom()));
        EXPECT_GE(back->GetZoom(), 1.0f);
    }
}

// A schematic of nested modules with module inputs and outputs, components with own data and links
// with bend points reads back to the same structure and writes the same bytes again.
TEST_F(StreamTest, SaveLoadSaveGivesTheSameBytes) {
    CInstCustom* top = AddModule(Root(), 10, 10);
    top->m_caption = "Top";
    top->SetZoom(12.5f);
    top->SetViewOrigin(3.25f, -4.0f);
    top->m_nSyncId = 3;
    CDataProbe* p1 = AddProbe(top, 2, 3, 11);
    p1->m_caption = "first";
    CInstCustom* inner = AddModule(top, 20, 4);
    inner->m_caption = "Inner";
    inner->m_flags = 16;
    auto* in = Add<CInstAllIn>(inner, kModuleInputId, 1, 2);
    in->m_label = "level";
    auto* out = Add<CInstAllOut>(inner, kModuleOutputId, 30, 2);
    CDataProbe* p2 = AddProbe(inner, 10, 2, 22);
    CInstCustom* deepest = AddModule(inner, 12, 12);
    AddProbe(deepest, 4, 4, 33);
    Link(inner, in, 0, p2, 0)->EnsurePoints()->Append(6, 2);
    CLink* bent = Link(inner, p2, 0, out, 0);
    bent->EnsurePoints()->Append(20, 2);
    bent->EnsurePoints()->Append(20, 8);
    inner->ArrangeConnectors();
    CDataProbe* p3 = AddProbe(top, 40, 3, 44);
    Link(top, p1, 0, inner, 0);
    Link(top, inner, 0, p3, 1)->EnsurePoints()->Append(35, 5);
    Link(top, p1, 0, p3, 0);

    const std::vector<BYTE> first = Save(top);
    CInstCustom* back = Read(first, GetSchematicVersion());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Save(back), first);

    ASSERT_EQ(back->GetInstCount(), 3);
    EXPECT_EQ(back->m_caption, "Top");
    EXPECT_EQ(back->GetZoom(), 12.5f);
    EXPECT_EQ(back->m_nSyncId, 3);
    auto* innerBack = static_cast<CInstCustom*>(back->GetContents()->GetInst(1));
    ASSERT_TRUE(innerBack->IsModule());
    EXPECT_EQ(innerBack->m_flags, 16);
    EXPECT_EQ(innerBack->GetInputCount(), 1);
    EXPECT_EQ(innerBack->GetOutputCount(), 1);
    EXPECT_EQ(innerBack->GetModuleInput(0)->m_label, "level");
    ASSERT_EQ(innerBack->GetContents()->GetLinkCount(), 2);
    CLink* bentBack = innerBack->GetContents()->GetLink(1);
    EXPECT_EQ(bentBack->GetPoints()->GetCount(), 2);
    EXPECT_EQ(bentBack->GetOutput()->GetOwner(), innerBack->GetContents()->GetInst(2));
    EXPECT_EQ(bentBack->GetInput()->GetOwner(), innerBack->GetModuleOutput(0));
    ASSERT_EQ(back->GetContents()->GetLinkCount(), 3);
    EXPECT_EQ(back->GetContents()->GetLink(0)->GetInput(), innerBack->GetInput(0));
    EXPECT_EQ(back->GetContents()->GetLink(1)->GetOutput(), innerBack->GetOutput(0));
    EXPECT_EQ(static_cast<CDataProbe*>(back->GetContents()->GetInst(2))->m_value, 44);
}

// An export leaves purgeable modules out: their place is the WORD 65535, their links are neither
// written nor counted, and the reader closes the gap.
TEST_F(StreamTest, ExportLeavesPurgeableModulesOut) {
    CInstCustom* top = AddModule(Root());
    CDataProbe* a = AddProbe(top, 1, 1, 1);
    CDataProbe* b = AddProbe(top, 10, 1, 2);
    CInstCustom* purgeable = AddModule(top, 20, 1);
    purgeable->m_flags = 2;
    Add<CInstAllIn>(purgeable, kModuleInputId, 1, 1);
    Add<CInstAllOut>(purgeable, kModuleOutputId, 5, 1);
    purgeable->ArrangeConnectors();
    CDataProbe* d = AddProbe(top, 30, 1, 4);
    Link(top, a, 0, purgeable, 0);
    Link(top, purgeable, 0, d, 0);
    Link(top, b, 0, d, 1);

    m_synth->m_exporting = 1;
    const std::vector<BYTE> contents = SaveContents(top);
    Bytes expected;
    expected.b(4).add(ProbeRecord(1, 1, 1)).add(ProbeRecord(10, 1, 2)).w(0xFFFF).add(ProbeRecord(30, 1, 4));
    expected.w(1).b(0).w(1).b(0).w(3).b(1).b(0).b(0); // only b -> d, input 1
    EXPECT_EQ(contents, expected.v());

    const std::vector<BYTE> record = Save(top);
    m_synth->m_exporting = 0;
    CInstCustom* back = Read(record, 108);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetInstCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back->GetContents()->GetInst(i)->m_index, i);
    auto* dBack = static_cast<CDataProbe*>(back->GetContents()->GetInst(2));
    EXPECT_EQ(dBack->m_value, 4);
    ASSERT_EQ(back->GetContents()->GetLinkCount(), 1);
    EXPECT_EQ(back->GetContents()->GetLink(0)->GetOutput()->GetOwner(), back->GetContents()->GetInst(1));
    EXPECT_EQ(back->GetContents()->GetLink(0)->GetInput(), dBack->GetInput(1));

    // Outside an export the purgeable module is written like any other.
    EXPECT_EQ(Read(Save(top), 108)->GetInstCount(), 4);
}

// What the WORD and BYTE fields cannot hold is refused before anything of the module is written.
TEST_F(StreamTest, WriterRefusesWhatTheFieldsCannotHold) {
    struct Case {
        const char* what;
        int components;
        int bendPoints;
        const char* message;
    };
    const Case cases[] = {
        {"256 bend points", 2, 256, "has 256 bend points; at most 255 can be saved"},
        {"32768 components", 32768, 0, "holds 32768 components; at most 32767 can be saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstCustom* top = AddModule(Root());
        CInstCustom* m = AddModule(top);
        m->m_caption = "Big";
        for (int i = 0; i < c.components; ++i)
            AddProbe(m, 0, 0, 0);
        if (c.bendPoints > 0) {
            CLink* link = Link(m, m->GetContents()->GetInst(0), 0, m->GetContents()->GetInst(1), 0);
            for (int i = 0; i < c.bendPoints; ++i)
                link->EnsurePoints()->Append(BYTE(i), 1);
        }
        const CString why = CheckModuleWritable(top);
        EXPECT_NE(std::string(why.GetString()).find(c.message), std::string::npos) << why.GetString();
        EXPECT_NE(std::string(why.GetString()).find("\"Big\""), std::string::npos);
        try {
            Save(top);
            ADD_FAILURE() << "saved";
        } catch (const CSchematicStreamError& e) {
            EXPECT_EQ(CString(e.what()), why);
        }
        top->GetContents()->DeleteInst(m);
    }
    EXPECT_TRUE(CheckModuleWritable(Root()).IsEmpty());
}
