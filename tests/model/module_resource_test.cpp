// MODULE resources: the layout the writer makes, the loader of free-standing modules, the
// primitive module, and what a missing or damaged resource gives.
#include <deque>
#include <fstream>
#include <iterator>
#include <new>

#include "model/module_resource.h"
#include "model/stream_fixture.h"
#include "platform/base/resources.h"
#include "support/scratch_mount.h"
#include "support/test_env.h"

using namespace streamtest;

namespace {

constexpr WORD kResource = 9001;
constexpr int kDezip2Id = 535;

// The bytes are copied out because a byte vector gives no promise of int alignment. At least four
// bytes must be there, and they are read in the byte order of the machine.
int LengthField(const std::vector<BYTE>& bytes) {
    int length = 0;
    std::memcpy(&length, bytes.data(), sizeof length);
    return length;
}

} // namespace

// Registered entries hold plain pointers into m_data, so each Register call adds to both deques
// and nothing is taken out during a test. The entries must stay alive until
// ClearRegisteredResources has run.
class ModuleResourceTest : public StreamTest {
protected:
    void TearDown() override {
        // The registry is emptied first, while the bytes its entries point to still exist.
        ClearRegisteredResources();
        StreamTest::TearDown();
    }
    void Register(WORD name, std::vector<BYTE> bytes) {
        m_data.push_back(std::move(bytes));
        // The entry must point at the vector stored in m_data, not at the parameter, which ends
        // with this call.
        m_entries.push_back({name, kModuleResourceType, m_data.back().data(), m_data.back().size()});
        RegisterResources(std::span<const ResourceEntry>(&m_entries.back(), 1));
    }
    // "Res" at (33, 44) with sync id 7: a probe and a module input.
    CInstCustom* MakeSource() {
        // The module stays in the root's contents, so the statistics of the root later count it
        // along with its two components.
        CInstCustom* m = AddModule(Root(), 33, 44);
        m->m_caption = "Res";
        m->m_nSyncId = 7;
        AddProbe(m, 2, 2, 9);
        Add<CInstAllIn>(m, kModuleInputId, 1, 1);
        m->ArrangeConnectors();
        return m;
    }

    // A deque keeps its elements in place when one is added at the end. A vector could move them
    // and break the pointers registered earlier.
    std::deque<std::vector<BYTE>> m_data;
    std::deque<ResourceEntry> m_entries;
};

TEST_F(ModuleResourceTest, ResourceLayoutIsLengthVersionAndTheModuleRecord) {
    CInstCustom* m = MakeSource();
    // With this flag the record starts with type id 543, which is 0x021F, so its low byte 0x1F
    // comes first.
    m->SetType543Flag(true);
    const std::vector<BYTE> bytes = MakeModuleResource(m);
    const std::vector<BYTE> record = Save(m);
    // The six extra bytes are the four of the length field and the two of the version. The length
    // counts neither, so it equals the size of the record.
    ASSERT_EQ(bytes.size(), record.size() + 6);
    EXPECT_EQ(LengthField(bytes), int(bytes.size()) - 6);
    // This range covers the two version bytes, 108 and 0, and the first two bytes of the record,
    // which are its type id.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 4, bytes.begin() + 8),
              (std::vector<BYTE>{108, 0, 0x1F, 0x02}));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 6, bytes.end()), record);

    // The file holds the same bytes.
    const std::string path = testenv::MakeTempSubdir("resource") + "/module.txt";
    m->SaveAsResourceFile(path.c_str());
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, bytes);

    CScopedMessageRecorder recorder;
    m->SaveAsResourceFile((testenv::TempDir() + "/no/such/folder/module.txt").c_str());
    EXPECT_EQ(recorder.Texts(), std::vector<CString>{"Unable to create or open resource file for writing"});
}

// The module text written on a copy: a write that cannot be done whole keeps the last copy's
// file byte for byte and says why.
TEST_F(ModuleResourceTest, FailedWriteKeepsTheLastFileAndSaysWhy) {
    CInstCustom* m = MakeSource();
    // The size is rounded up to whole pages: kPage bytes need one page, kPage + 1 bytes need two.
    const size_t pages = (MakeModuleResource(m).size() + testenv::kPage - 1) / testenv::kPage;
    const std::vector<unsigned char> old(100, 0x61);
    struct Case {
        std::string what;
        size_t pages; // of the disk; the old file takes one
        int arrange;  // 0 nothing, 1 immutable file, 2 read-only disk
        std::string message;
    };
    std::vector<Case> cases;
    // The old file takes one page and room pages stay free. Since room ends at pages - 1, the new
    // text never fits whole; with pages = 2 the disks have 1 and 2 pages.
    for (size_t room = 0; room < pages; ++room)
        cases.push_back({"pages free: " + std::to_string(room), 1 + room, 0, "No space left on device"});
    // Four pages beyond the size of the text rule out a lack of space, so the arranged condition
    // alone makes the write fail.
    cases.push_back({"immutable file", pages + 4, 1, "Unable to create or open resource file for writing"});
    cases.push_back({"read-only disk", pages + 4, 2, "Unable to create or open resource file for writing"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::ScratchMount disk(c.pages * testenv::kPage);
        if (!disk.Mounted()) {
            // The skip returns from the whole test, so the remaining cases are not tried either.
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const std::string target = disk / "module.txt";
        // The old file has to be written before the immutable flag or the read-only mount is set,
        // as both would refuse it.
        ASSERT_TRUE(testenv::WriteBytes(target, old));
        if (c.arrange == 1) {
            ASSERT_TRUE(testenv::SetImmutable(target, true));
        }
        if (c.arrange == 2) {
            ASSERT_TRUE(disk.MakeReadOnly());
        }
        CScopedMessageRecorder recorder;
        m->SaveAsResourceFile(target.c_str());
        ASSERT_EQ(recorder.Texts().size(), 1u);
        // Only a part of the message is compared, so the text may carry more around the reason.
        EXPECT_NE(recorder.Texts()[0].Find(c.message.c_str()), -1) << recorder.Texts()[0].str();
        EXPECT_EQ(testenv::ReadBytes(target), old);
        // A failed write must also leave no partial or temporary file beside the target.
        EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"module.txt"}), std::vector<std::string>{});
        if (c.arrange == 1)
            testenv::SetImmutable(target, false);
    }
}

TEST_F(ModuleResourceTest, LoadedModuleIsUnsyncedAndFinishesAtOnce) {
    Register(kResource, MakeModuleResource(MakeSource()));
    // A count above zero stands for an engine in the middle of loading, when after-load work would
    // be put off. The loader must still finish this module itself: the probe is called once, the
    // list stays empty and the count comes back as 1.
    m_synth->m_collectAfterLoad = 1;
    // The loaded module has no parent, so the caller owns it and has to delete it.
    std::unique_ptr<CInstCustom> m(LoadModuleFromResource(kResource, m_synth.get()));
    EXPECT_EQ(m_synth->m_collectAfterLoad, 1);
    m_synth->m_collectAfterLoad = 0;
    EXPECT_EQ(m->m_caption, "Res");
    // The source was stored with sync id 7; the loader clears it, so the new module is not tied to
    // the source.
    EXPECT_EQ(m->m_nSyncId, 0);
    EXPECT_EQ(m->GetParent(), nullptr);
    ASSERT_EQ(m->GetInstCount(), 2);
    EXPECT_EQ(m->GetInputCount(), 1);
    auto* probe = static_cast<CDataProbe*>(m->GetContents()->GetInst(0));
    EXPECT_EQ(probe->m_value, 9);
    EXPECT_EQ(probe->m_afterLoads, 1);
    EXPECT_TRUE(m_synth->m_afterLoadList.empty());
}

TEST_F(ModuleResourceTest, MissingOrDamagedResourceGivesAnEmptyModule) {
    const std::vector<BYTE> good = MakeModuleResource(MakeSource());
    struct Case {
        const char* what;
        std::vector<BYTE> bytes; // empty: not registered
        bool reported;
    };
    // Adding one to the low byte makes the length claim one byte more than the resource has.
    std::vector<BYTE> tooLong = good;
    tooLong[0] = BYTE(tooLong[0] + 1);
    // The last byte of the field holds the sign bit, so 0x80 there makes the length negative.
    std::vector<BYTE> negative = good;
    negative[3] = 0x80;
    // Three bytes are gone from the end, but the length field still gives the full size.
    std::vector<BYTE> cut(good.begin(), good.end() - 3);
    // Here all the bytes are present, but the length says three fewer, so reading the record runs
    // past its stated end.
    std::vector<BYTE> shortLength = good;
    shortLength[0] = BYTE(shortLength[0] - 3);
    std::vector<BYTE> unknownType = good;
    // The probe's type id follows type id, 3 floats, caption, x, y and the count byte.
    const size_t probeAt = 6 + 2 + 12 + 4 + 2 + 1;
    // The offset is 27, with four bytes for the caption: its length and "Res". This check stops
    // the test if the layout changes, before the wrong bytes are damaged.
    ASSERT_EQ(unknownType[probeAt], 0x15);
    unknownType[probeAt] = 0x77;
    unknownType[probeAt + 1] = 0x77;
    const Case cases[] = {
        {"missing", {}, false},
        {"length past the end", tooLong, true},
        {"negative length", negative, true},
        {"shorter than its header", {1, 0, 0}, true},
        {"record cut short", cut, true},
        {"record shorter than it says", shortLength, true},
        {"unknown type", unknownType, true},
    };
    WORD name = kResource;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own name, from 9002 on. Registrations last until TearDown, so a shared
        // name could find the bytes of an earlier case.
        ++name;
        if (!c.bytes.empty())
            Register(name, c.bytes);
        CScopedMessageRecorder recorder;
        std::unique_ptr<CInstCustom> m(LoadModuleFromResource(name, m_synth.get()));
        // The loader returns a usable empty module, never null, for each of these failures. A
        // missing resource is silent, while a damaged one gives at least one message.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetInstCount(), 0);
        EXPECT_EQ(m->GetInputCount(), 0);
        EXPECT_EQ(m->GetContents()->GetLinkCount(), 0);
        EXPECT_EQ(m->m_nSyncId, 0);
        EXPECT_EQ(recorder.Count() > 0, c.reported);
    }
}

// A module resource whose components find no room for their buffers leaves the module empty,
// with the no-room message said once.
TEST_F(ModuleResourceTest, ResourceWithNoRoomGivesAnEmptyModuleSaidOnce) {
    Register(kResource, MakeModuleResource(MakeSource()));
    // The resource is built before this class is replaced, so the exception can only come while
    // the module is loaded.
    RegisterComponentClass("CInstGlide",
                           [](const ComponentCreateArgs&) -> CInst* { throw std::bad_alloc(); });
    CScopedMessageRecorder recorder;
    std::unique_ptr<CInstCustom> m(LoadModuleFromResource(kResource, m_synth.get()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetInstCount(), 0);
    EXPECT_EQ(recorder.Texts(), std::vector<CString>{kNoRoomForComponentMessage});
}

// A primitive module stays where it is built, is never treated as a module and stores only the
// common component record.
TEST_F(ModuleResourceTest, PrimitiveModuleActsAsOneComponent) {
    Register(kResource, MakeModuleResource(MakeSource()));
    CSymbol* symbol = GetSymbolById(kDezip2Id);
    ASSERT_NE(symbol, nullptr);
    auto* p = new CInstCustomPrimitive(m_synth.get(), Root(), symbol, 12, 4, kResource);
    Root()->GetContents()->AddInst(p);
    EXPECT_EQ(p->m_x, 12);
    EXPECT_EQ(p->m_y, 4);
    EXPECT_EQ(p->m_nSyncId, 0);
    EXPECT_EQ(p->m_caption, "Res");
    // It holds two components and still answers that it is no module, which is why the statistics
    // below count it as a single component.
    EXPECT_FALSE(p->IsModule());
    EXPECT_EQ(p->GetInstCount(), 2);

    // The symbol's inputs, the first standing for the module input, each on the left edge, one
    // square lower than a module's.
    ASSERT_EQ(p->GetInputCount(), symbol->m_inputs.GetSize());
    ASSERT_EQ(p->GetOutputCount(), symbol->m_outputs.GetSize());
    for (int i = 0; i < p->GetInputCount(); ++i) {
        EXPECT_EQ(p->GetInput(i)->m_x, 0);
        EXPECT_EQ(p->GetInput(i)->m_y, 2 * i + 3);
    }
    ASSERT_GE(p->GetOutputCount(), 1);
    EXPECT_EQ(p->GetOutput(0)->m_x, p->GetBoxWidth());
    EXPECT_EQ(p->GetOutput(0)->m_y, 3);

    p->m_caption = "Mine";
    // The record is type id 535 (0x0217, low byte first), x, y, the caption length and the
    // caption. The contents are left out, as they come from the resource.
    EXPECT_EQ(Save(p), (std::vector<BYTE>{0x17, 0x02, 12, 4, 4, 'M', 'i', 'n', 'e'}));

    SchematicStats stats;
    Root()->GetContents()->GatherStats(stats, true, true, false, false);
    EXPECT_EQ(stats.modules, 1); // the source module, not the primitive
    // Two are the probe and the module input of the source, and one is the primitive itself. The
    // components inside the primitive are not counted.
    EXPECT_EQ(stats.components, 2 + 1);

    // No resource is registered as 9999, so the contents stay empty, but the connectors still come
    // from the symbol and the position is kept.
    auto* empty = new CInstCustomPrimitive(m_synth.get(), Root(), symbol, 3, 5, 9999);
    Root()->GetContents()->AddInst(empty);
    EXPECT_EQ(empty->GetInstCount(), 0);
    EXPECT_EQ(empty->GetInputCount(), symbol->m_inputs.GetSize()); // the symbol's, all there is
    EXPECT_EQ(empty->GetOutputCount(), symbol->m_outputs.GetSize());
    EXPECT_EQ(empty->m_x, 3);
    EXPECT_EQ(empty->m_y, 5);
}
