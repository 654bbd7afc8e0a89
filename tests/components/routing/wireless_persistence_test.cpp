// Saved records of both wireless ends: receiver paths written at version 108 and resolved after a
// load in their saved order; bad paths reported and replaced by a search; damaged counts refused.
#include <cstring>
#include <vector>

#include "engine/load_protocol.h"
#include "model/schematic_stream.h"
#include "model/wireless_fixture.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace wirelesstest {
namespace {

// Little-endian record bytes.
class Bytes {
public:
    Bytes& b(int v) {
        m_v.push_back(BYTE(v));
        return *this;
    }
    Bytes& w(int v) { return b(v & 0xFF).b((v >> 8) & 0xFF); }
    // The low half goes first, so i(0x40000000) gives 00 00 00 40, and a negative count such as -1
    // gives four FF bytes.
    Bytes& i(int v) { return w(v & 0xFFFF).w((v >> 16) & 0xFFFF); }
    // This is a reference into the builder. With a temporary Bytes it must be copied or used up
    // within the same statement, as the tests do.
    const std::vector<BYTE>& v() const { return m_v; }

private:
    std::vector<BYTE> m_v;
};

std::vector<BYTE> SaveData(CInst* c) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveData(ar);
    return file.Data();
}

// The version comes from the caller and not from the bytes, so a test can read a record by the
// rules of an older version.
void LoadData(CInst* c, const std::vector<BYTE>& bytes, WORD version) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
}

class WirelessPersistenceTest : public WirelessTest {
protected:
    // Root: module "Outer" holding the transmitter and sub-modules S1..S3 with a receiver each.
    void Build(const char* caption = "A") {
        // The order of adding sets the positions that the hand-written paths rely on: the
        // transmitter at 0 and S1 to S3 at 1 to 3. Another instance added earlier would shift
        // them.
        m_outer = AddModule(Root(), "Outer");
        m_out = AddOut(m_outer, caption);
        for (const char* name : {"S1", "S2", "S3"}) {
            CInstCustom* s = AddModule(m_outer, name);
            m_ins.push_back(AddIn(s, caption));
        }
        Root()->RelinkWireless();
        ASSERT_EQ(m_out->GetReceiverCount(), 3);
    }
    // The receivers share one caption, so the parent module's name tells them apart.
    static std::vector<CString> ReceiverModules(CWirelessOutBase* out) {
        std::vector<CString> names;
        for (CWirelessInBase* in : out->ReceiverList())
            names.push_back(in->m_pParentInstCustom->m_caption);
        return names;
    }

    CInstCustom* m_outer = nullptr;
    CInstWirelessOut* m_out = nullptr;
    std::vector<CInstWirelessIn*> m_ins;
};

TEST_F(WirelessPersistenceTest, OutputRecordHoldsTypeFlagsAndReceiverPaths) {
    Build();
    // Positions bottom-up from Outer: the receiver at 0 in S1 (at 1 in Outer), ...
    const std::vector<BYTE> expected =
        Bytes().i(ctFloat).b(1).i(3).i(2).i(0).i(1).i(2).i(0).i(2).i(2).i(0).i(3).v();
    // Four bytes of type, one of flags and a four-byte count, then a length and two indices for
    // each receiver: 4 + 1 + 4 + 3 * 12 = 45 bytes.
    EXPECT_EQ(SaveData(m_out), expected);
}

TEST_F(WirelessPersistenceTest, SavedAt108AndLoadedKeepsTheReceiverOrder) {
    Build();
    // Float receivers are never renumbered by a search; number them to move one.
    m_out->RenumberReceivers();
    // Moving S1 to the end gives an order that a search does not produce, so finding it after the
    // load proves that the saved paths were used.
    m_out->MoveReceiver(m_ins[0], 2);
    ASSERT_EQ(ReceiverModules(m_out), (std::vector<CString>{"S2", "S3", "S1"}));

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        m_outer->Save(ar);
    }
    const std::vector<BYTE> bytes = file.Data();

    CSynth loaded;
    loaded.m_collectAfterLoad = 1;
    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    CString error;
    CInstCustom* copy = ReadModuleRecord(ar, 108, &loaded, loaded.m_pRootModule, error);
    ASSERT_NE(copy, nullptr) << error.GetString();
    loaded.m_pRootModule->GetContents()->AddInst(copy);
    ASSERT_EQ(loaded.m_wirelessOutputs.size(), 1u);
    CInstWirelessOut* out = loaded.m_wirelessOutputs.front();
    // Reading only stores the paths. The transmitter stands before S1 to S3 in Outer, so its
    // receivers are looked up later, by the calls below.
    EXPECT_TRUE(out->HasPendingPaths());
    loaded.RelinkWirelessOutputs();
    loaded.CallAfterLoad();
    loaded.m_collectAfterLoad = 0;

    EXPECT_FALSE(out->HasPendingPaths());
    EXPECT_EQ(ReceiverModules(out), (std::vector<CString>{"S2", "S3", "S1"}));
    // Resolving links both directions: each receiver lists the output as its source exactly once.
    for (CWirelessInBase* r : out->ReceiverList())
        EXPECT_EQ(r->SourceList(), std::vector<CWirelessOutBase*>{out});
    // A search would have found them in walk order.
    out->Relink();
    EXPECT_EQ(ReceiverModules(out), (std::vector<CString>{"S1", "S2", "S3"}));
}

// The same through the engine's load protocol, which resolves the saved paths itself.
class CNoHeaderLoader : public ISchematicLoader {
public:
    // The hooks stay empty because the stream built below has no header and no data for the top
    // module; reading anything here would shift what follows.
    void ReadHeader(CArchive&, CSynth&) override {}
    void WireTopModule(CArchive&, CSynth&, CInstCustom*) override {}
    void AfterBuild(CSynth&, CInstCustom*) override {}
};

TEST_F(WirelessPersistenceTest, EngineLoadResolvesTheSavedReceivers) {
    Build();
    m_out->RenumberReceivers();
    // S3 at the front differs from the walk order, so this order and the lack of messages show
    // that no search took place.
    m_out->MoveReceiver(m_ins[2], 0);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << 0; // an empty bitmap store
        m_outer->Save(ar);
    }
    CSynth loaded;
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    CNoHeaderLoader loader;
    CString error;
    CScopedMessageRecorder messages;
    CInstCustom* top = loaded.Load(ar, loader, error);
    ASSERT_NE(top, nullptr) << error.GetString();
    EXPECT_TRUE(error.IsEmpty()) << error.GetString();
    EXPECT_EQ(messages.Count(), 0);
    ASSERT_EQ(loaded.m_wirelessOutputs.size(), 1u);
    EXPECT_EQ(ReceiverModules(loaded.m_wirelessOutputs.front()), (std::vector<CString>{"S3", "S1", "S2"}));
}

struct BadPathCase {
    const char* caption;
    // The last index is looked up in Outer, the one before it in the module found there. Outer
    // holds positions 0 to 3, so 99 and 7 lead nowhere.
    std::vector<int> path; // bottom-up, from Outer
    const char* message;
};

class BadPathTest : public WirelessPersistenceTest, public testing::WithParamInterface<BadPathCase> {};

TEST_P(BadPathTest, ReportsAndFallsBackToASearch) {
    Build(GetParam().caption);
    // The receivers linked by Build are dropped first, so those found at the end can only come
    // from the resolve call.
    m_out->DetachReceivers();
    Bytes record;
    record.i(ctFloat).b(1).i(2);
    // A good path first, then the bad one, then one that is never looked at.
    record.i(2).i(0).i(3);
    record.i(int(GetParam().path.size()));
    for (int index : GetParam().path)
        record.i(index);
    record.i(2).i(0).i(1);
    LoadData(m_out, record.v(), 108);

    CScopedMessageRecorder messages;
    m_out->ResolveSavedReceivers();
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Texts()[0], CString(GetParam().message));
    // The good path leads to S3, yet the list is in walk order and holds S3 once: the search
    // replaces what was resolved before the error and does not add to it.
    EXPECT_EQ(ReceiverModules(m_out), (std::vector<CString>{"S1", "S2", "S3"}));
    for (CInstWirelessIn* in : m_ins)
        EXPECT_EQ(in->GetSourceCount(), 1);
    // Resolved once: a second call has nothing left.
    m_out->ResolveSavedReceivers();
    EXPECT_EQ(messages.Count(), 1);
}

const BadPathCase kBadPaths[] = {
    {"A", {0, 99}, "Error: loading wireless - could not find wireless input for \\Outer\\A"},
    {"", {0, 99}, "Error: loading wireless - could not find wireless input"},
    {"A", {7}, "Error: loading wireless - could not find wireless input for \\Outer\\A"},
    // Position 1 of Outer is module S1: not a Wireless Input.
    {"A", {1}, "Error: loading wireless - found non wireless in - Type=1, Outer"},
    // Position 0 of Outer is the transmitter itself.
    {"A", {0}, "Error: loading wireless - found non wireless in - Type=401, Outer"},
};

INSTANTIATE_TEST_SUITE_P(Paths, BadPathTest, testing::ValuesIn(kBadPaths));

TEST_F(WirelessPersistenceTest, EmptySavedPathsAreSkippedWithoutMessage) {
    Build();
    m_out->DetachReceivers();
    // The first path has length 0, the second leads to the receiver in S2. An empty path is no
    // error, so no search runs and S2 stays alone.
    LoadData(m_out, Bytes().i(ctFloat).b(1).i(2).i(0).i(2).i(0).i(2).v(), 108);
    CScopedMessageRecorder messages;
    m_out->ResolveSavedReceivers();
    EXPECT_EQ(messages.Count(), 0);
    EXPECT_EQ(ReceiverModules(m_out), std::vector<CString>{"S2"});
}

TEST_F(WirelessPersistenceTest, DamagedCountsAreRefusedBeforeAnythingIsAllocated) {
    Build();
    // A huge and a negative receiver count, a huge and a negative path length, and a length of 3
    // with a single index behind it. At four bytes an index, 0x40000000 of them make 2^32 bytes,
    // which is 0 in a 32-bit size.
    const std::vector<BYTE> records[] = {
        Bytes().i(ctFloat).b(1).i(0x7FFFFFFF).v(),           Bytes().i(ctFloat).b(1).i(-1).v(),
        Bytes().i(ctFloat).b(1).i(1).i(0x40000000).i(0).v(), Bytes().i(ctFloat).b(1).i(1).i(-5).v(),
        Bytes().i(ctFloat).b(1).i(1).i(3).i(0).v(),
    };
    for (const auto& bytes : records) {
        EXPECT_THROW(LoadData(m_out, bytes, 108), CArchiveException);
        // A refused record must leave no half-read paths for a later resolve to follow.
        EXPECT_FALSE(m_out->HasPendingPaths());
    }
}

TEST_F(WirelessPersistenceTest, VersionGatesOfTheOutputRecord) {
    Build();
    // Before 101 there are no paths; before 60 any flags read as typed.
    LoadData(m_out, Bytes().i(ctString).b(5).v(), 59);
    EXPECT_EQ(m_out->GetWirelessType(), ctString);
    // At version 59 the stored 5 becomes 1. Below, version 100 keeps a 3 as written, and version
    // 40 leaves 0 at 0.
    EXPECT_EQ(m_out->m_typeFlags, 1);
    EXPECT_FALSE(m_out->HasPendingPaths());
    LoadData(m_out, Bytes().i(ctStream).b(3).v(), 100);
    EXPECT_EQ(m_out->m_typeFlags, 3);
    LoadData(m_out, Bytes().i(ctFloat).b(0).v(), 40);
    EXPECT_EQ(m_out->m_typeFlags, 0);
}

TEST_F(WirelessPersistenceTest, InputRecordAndItsVersionGates) {
    CInstWirelessIn* in = AddIn(Root(), "A", ctView);
    // The two bytes differ, so a swapped order would show: 0x0102 is stored as 02 01. The type
    // takes one byte here but four in the output's record.
    in->m_order = 0x0102;
    EXPECT_EQ(SaveData(in), Bytes().b(ctView).b(1).w(0x0102).v());

    CInstWirelessIn* loaded = AddIn(Root(), "A", ctTemplate);
    LoadData(loaded, Bytes().b(ctInt).b(4).w(7).v(), 108);
    EXPECT_EQ(loaded->GetWirelessType(), ctInt);
    EXPECT_EQ(loaded->m_typeFlags, 4);
    EXPECT_EQ(loaded->m_order, 7);

    CInstWirelessIn* old = AddIn(Root(), "A", ctTemplate);
    // The value from construction is noted because a record at version 57 ends after the flags,
    // and the load must then leave m_order alone.
    const short unset = old->m_order;
    std::vector<BYTE> bytes = Bytes().b(ctInt).b(4).v();
    LoadData(old, bytes, 57);
    EXPECT_EQ(old->m_typeFlags, 1);
    EXPECT_EQ(old->m_order, unset);
}

} // namespace
} // namespace wirelesstest
