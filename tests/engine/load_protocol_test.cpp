// The engine's part of a schematic load, step by step and on damaged streams, and the document
// services: synchronisation ids, statistics and the data folder.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "change_fixture.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/load_protocol.h"
#include "engine/synth.h"
#include "engine_test_env.h"
#include "model/inst_custom.h"
#include "platform/base/archive.h"

using namespace changetest;

namespace {

// The recorded engine calls and the recorder hook are lambdas without captures, so they reach the
// engine under test through this pointer. LoadTest sets it in SetUp and clears it in TearDown;
// State dereferences it unchecked, so Note may run only between the two.
CSynth* g_loading = nullptr;

// The engine's loading state as one log entry.
std::string State(const char* step) {
    const CSynth& s = *g_loading;
    std::string e = step;
    // Silence consists of two flags. A step that sees only one of them set is logged as "half",
    // which matches none of the expected entries.
    e += g_asioSilent && g_directSoundSilent     ? " silent"
         : !g_asioSilent && !g_directSoundSilent ? " sound"
                                                 : " half";
    e += s.m_suspendRecompile ? " suspended" : "";
    // The depth is printed even when it is zero, while the other words appear only when their flag
    // departs from its idle state. An engine at rest therefore gives "step sound depth0".
    e += " depth" + std::to_string(s.m_changeDepth);
    e += s.m_guiUpdatesEnabled ? "" : " gui-off";
    e += s.m_collectAfterLoad ? " collect" : "";
    e += s.m_omitCodeText ? " omit" : "";
    return e;
}

void Note(const char* step) {
    Log().push_back(State(step));
}

// The document's side: a header of one float (the root zoom), after the module one int that
// must be 7.
class RecordingLoader : public ISchematicLoader {
public:
    // The step is noted before anything is read, so even an empty stream leaves a "header" entry
    // in the log.
    void ReadHeader(CArchive& ar, CSynth& synth) override {
        Note("header");
        // The block lock is held only while the silence flags change.
        EXPECT_EQ(synth.m_blockMutex.HeldByThisThread(), 0);
        float zoom = 0;
        ar >> zoom;
        synth.m_pRootModule->m_fZoom = zoom;
    }
    // The module already belongs to the root when this runs. A failure in here therefore ends the
    // load with an error but leaves the module in place, as the "tail missing" case expects.
    void WireTopModule(CArchive& ar, CSynth& synth, CInstCustom* top) override {
        Note("wire");
        EXPECT_TRUE(synth.m_pRootModule->GetContents()->Contains(top));
        EXPECT_FALSE(synth.m_loadComplete);
        // An int is not derived from any exception class, so only a catch-all handler or a
        // destructor can clean up after it.
        if (m_throwNonStandard)
            throw 42;
        int tail = 0;
        ar >> tail;
        // The tail also checks the position in the stream: if reading the module record took too
        // many or too few bytes, this int would not come out as 7.
        if (tail != 7)
            throw std::runtime_error("bad tail");
    }
    void BeforeBuild(CSynth&, CInstCustom*) override { Note("before-build"); }
    // A null top means that the load got past the header but kept no module. The step is reported
    // in that case too, under its own text.
    void AfterBuild(CSynth&, CInstCustom* top) override {
        Note(top ? "after-build" : "after-build without module");
    }
    bool m_throwNonStandard = false;
};

class LoadTest : public ChangeTest {
protected:
    void SetUp() override {
        ChangeTest::SetUp();
        g_loading = m_synth.get();
    }
    void TearDown() override {
        g_loading = nullptr;
        ChangeTest::TearDown();
    }

    // A payload: header, a bitmap store with one 3-byte bitmap, the module record of a module
    // with recorders "a" and "b" (sync id 5, the inner module 6), and the tail.
    std::vector<BYTE> Payload() {
        // The payload is written from a separate engine, so the one under test starts without
        // these components and receives nothing but the bytes.
        CSynth source;
        CInstCustom* m = new CInstCustom(&source, source.m_pRootModule, moduletest::Symbols()[1], 20, 20);
        source.m_pRootModule->GetContents()->AddInst(m);
        auto add = [&](CInstCustom* into, const char* caption) {
            CInst* c = into->CreateInstance(&source, into, kRecorder, 1, 1);
            c->m_caption = caption;
            into->GetContents()->AddInst(c);
        };
        add(m, "a");
        // Type id 1 creates a module, which is what makes the cast valid. It is added after "a"
        // and so has index 1 in the contents.
        CInstCustom* inner = static_cast<CInstCustom*>(m->CreateInstance(&source, m, 1, 4, 4));
        m->GetContents()->AddInst(inner);
        add(inner, "b");
        m->m_nSyncId = 5;
        inner->m_nSyncId = 6;

        CMemFile file;
        CArchive ar(&file, CArchive::store);
        // The literal must stay a float: the reader takes 4 bytes, and a double would shift
        // everything behind it.
        ar << 2.5f;
        // Count 1, length 3 and three single bytes make 4 + 4 + 3 = 11 bytes, so the module record
        // begins at offset 15. Without the BYTE casts each value would be written as a 4-byte int.
        ar << 1 << 3 << BYTE(1) << BYTE(2) << BYTE(3);
        m->Save(ar);
        ar << 7;
        // The archive is closed before the bytes are taken, so that nothing it still buffers is
        // left out of them.
        ar.Close();
        return file.Data();
    }
    // The file and the archive live only for this call. The result is null when no module was
    // kept, and error then holds the message.
    CInstCustom* Load(const std::vector<BYTE>& bytes, RecordingLoader& loader, CString& error) {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        return Synth().Load(ar, loader, error);
    }
    // Every load ends the same way, whatever happened inside.
    void ExpectLoadEnded() {
        const CSynth& s = Synth();
        EXPECT_EQ(g_asioSilent, 0);
        EXPECT_EQ(g_directSoundSilent, 0);
        EXPECT_EQ(s.m_suspendRecompile, 0);
        EXPECT_EQ(s.m_changeDepth, 0);
        EXPECT_EQ(s.m_guiUpdatesEnabled, 1);
        EXPECT_EQ(s.m_collectAfterLoad, 0);
        EXPECT_EQ(s.m_omitCodeText, 0);
        EXPECT_TRUE(s.m_afterLoadList.empty());
        // This flag tells that the load is over, not that it succeeded: it is expected after
        // damaged streams and after an exception as well.
        EXPECT_TRUE(s.m_loadComplete);
    }
    static void InstallRecordingCalls() {
        CEngineComponentCalls calls;
        // The replacement has to consume exactly the 11 bytes that Payload writes for the store,
        // because the module record is read from wherever it stops.
        calls.bitmapStoreLoad = [](CSynth*, CArchive& ar, unsigned short version) {
            Note("bitmaps");
            EXPECT_EQ(version, 108);
            int count = 0, length = 0;
            ar >> count >> length;
            BYTE png[3];
            ar.ReadExact(png, 3);
        };
        // The list must already be empty here: the components collected during the load are told
        // before the purge, and the log shows their "after-load" entries ahead of it.
        calls.bitmapStorePurge = [](CSynth* s, bool deleteUnused) {
            Note("purge");
            EXPECT_TRUE(deleteUnused);
            EXPECT_TRUE(s->m_afterLoadList.empty());
        };
        calls.wirelessResolveSavedReceivers = [](CInstWirelessOut*) { Note("wireless"); };
        calls.fireAfterLoad = [](CInst*) { Note("fire"); };
        // The running output compiles its section in every build of the program.
        calls.outputCompileSection = [](CInst*) { Note("build"); };
        Install(calls);
    }
};

TEST_F(LoadTest, StepsRunInTheProtocolOrder) {
    InstallRecordingCalls();
    CSynth& s = Synth();
    // The fake pointers serve only as list entries that make the recorded calls fire once each.
    // They are taken out again at the end of the test, before the engine goes away.
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.AddAfterLoadComponent(FakeComponent(2));
    // With an output in place the build has a section to compile, and that call is what logs
    // "build".
    s.m_pHostOut = AddRecorder(Root(), "out");
    // Components that ask for a build while they load get none: the load builds once, at its end.
    CRecorder::m_onLoad = [](CRecorder* r) {
        // The temporary string lives until the end of this statement, which is long enough because
        // Note copies the text into its entry.
        Note(("read " + std::string(r->m_caption.GetString())).c_str());
        g_loading->Recompile(true);
    };
    RecordingLoader loader;
    CString error;
    CInstCustom* top = Load(Payload(), loader, error);

    EXPECT_TRUE(error.IsEmpty()) << error.GetString();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetParent(), Root());
    EXPECT_TRUE(Root()->GetContents()->Contains(top));
    EXPECT_FLOAT_EQ(Root()->GetZoom(), 2.5f);
    // Log entries of the recorders themselves ("load a", "after-load a") come with the states.
    const std::vector<std::string> expected = {
        "header silent depth0",
        "bitmaps silent suspended depth1 gui-off",
        "load a",
        "read a silent suspended depth1 gui-off collect omit",
        "load b",
        "read b silent suspended depth1 gui-off collect omit",
        "wire silent suspended depth1 gui-off collect",
        "wireless silent suspended depth1 gui-off collect",
        "after-load a",
        "after-load b",
        "purge silent suspended depth1",
        "before-build silent suspended depth1",
        "build silent depth1",
        "fire silent depth1",
        "after-build silent depth0",
    };
    // The flags end in a fixed order. "omit" covers only the reading of the components, "collect"
    // and "gui-off" are gone by the purge, "suspended" by the build, and the depth is back at 0
    // for "after-build". Silence outlasts every entry and is lifted before Load returns.
    EXPECT_EQ(Log(), expected);
    ExpectLoadEnded();
    s.RemoveWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.RemoveAfterLoadComponent(FakeComponent(2));
    s.m_pHostOut = nullptr;
}

TEST_F(LoadTest, WithoutABitmapStoreItsRecordIsPassedOver) {
    RecordingLoader loader;
    CString error;
    CInstCustom* top = Load(Payload(), loader, error);
    EXPECT_TRUE(error.IsEmpty()) << error.GetString();
    ASSERT_NE(top, nullptr);
    // The two are the recorder "a" and the inner module; "b" lies one level deeper. Finding them
    // shows that the 11 bytes of the store were skipped exactly.
    EXPECT_EQ(top->GetContents()->GetInstCount(), 2);
    ExpectLoadEnded();
}

TEST_F(LoadTest, DamagedStreamsStillEndSilenceAndSuspension) {
    const std::vector<BYTE> good = Payload();
    // Header 4 bytes, bitmap store 4 + 4 + 3 bytes, then the module record, then the tail.
    constexpr size_t kBitmapStart = 4;
    constexpr size_t kModuleStart = 15;
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        // Tells whether the root holds one more module after the load. It also separates the two
        // endings, since "after-build" is a prefix of "after-build without module" too.
        bool moduleKept;
        // The beginning of the last log entry; null stands for a load that stopped in the header.
        const char* lastStep;
    };
    std::vector<BYTE> negativeCount = good;
    // Ints are stored low byte first, so this sets the top byte of the count: 1 becomes
    // 0x80000001, a negative number.
    negativeCount[kBitmapStart + 3] = 0x80;
    std::vector<BYTE> hugeBitmap = good;
    // The top byte of the length, at offset 11: 3 becomes 0x7F000003, about two billion bytes.
    hugeBitmap[kBitmapStart + 7] = 0x7F;
    std::vector<BYTE> badType = good;
    badType[kModuleStart + 18] = 0xEE; // the first component's type id, low byte
    // Cutting 12 bytes removes the tail and the last 8 bytes of the module record, so no module is
    // kept. Cutting 4 removes the tail alone, and the read fails only after the module has joined
    // the root.
    const Case cases[] = {
        {"empty stream", {}, false, nullptr},
        {"header cut short", std::vector<BYTE>(good.begin(), good.begin() + 2), false, nullptr},
        {"negative bitmap count", negativeCount, false, "after-build without module"},
        {"bitmap longer than the stream", hugeBitmap, false, "after-build without module"},
        {"module record cut short", std::vector<BYTE>(good.begin(), good.end() - 12), false,
         "after-build without module"},
        {"unknown component type", badType, false, "after-build without module"},
        {"tail missing", std::vector<BYTE>(good.begin(), good.end() - 4), true, "after-build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        // The cases share one engine and a kept module stays in the root, so the count is compared
        // with the one before this load.
        const int before = Root()->GetContents()->GetInstCount();
        RecordingLoader loader;
        CString error;
        CInstCustom* top = Load(c.bytes, loader, error);
        EXPECT_FALSE(error.IsEmpty());
        EXPECT_EQ(top != nullptr, c.moduleKept);
        EXPECT_EQ(Root()->GetContents()->GetInstCount(), before + (c.moduleKept ? 1 : 0));
        ExpectLoadEnded();
        ASSERT_FALSE(Log().empty());
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the entry begins with the text.
        if (c.lastStep)
            EXPECT_EQ(Log().back().rfind(c.lastStep, 0), 0u) << Log().back();
        else
            EXPECT_EQ(Log().back().rfind("header", 0), 0u) << Log().back();
        // What was loaded runs: its components were told after loading.
        if (c.moduleKept) {
            EXPECT_NE(std::find(Log().begin(), Log().end(), "after-load a"), Log().end());
        }
    }
}

TEST_F(LoadTest, AnExceptionOfAnyKindStillEndsTheLoad) {
    RecordingLoader loader;
    loader.m_throwNonStandard = true;
    CString error;
    // Unlike a damaged stream, which is reported through error, this exception leaves Load, and
    // the engine's state must still have been restored on the way out.
    EXPECT_ANY_THROW(Load(Payload(), loader, error));
    ExpectLoadEnded();
}

TEST_F(LoadTest, AfterLoadRequestsOutsideALoadAreNotCollected) {
    CRecorder* r = AddRecorder(Root(), "outside");
    // Registering adds to the list only while a load has the collect flag set, and no load is
    // running here.
    r->RegisterWithSynth();
    EXPECT_TRUE(Synth().m_afterLoadList.empty());
}

TEST_F(LoadTest, SyncIdsSurviveTheLoadAndClearingResetsTheWholeTree) {
    RecordingLoader loader;
    CString error;
    CInstCustom* top = Load(Payload(), loader, error);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->m_nSyncId, 5);
    auto* inner = static_cast<CInstCustom*>(top->GetContents()->GetInst(1));
    ASSERT_TRUE(inner->IsModule());
    EXPECT_EQ(inner->m_nSyncId, 6);
    // The payload carries no id for the root, so it gets one by hand to show that clearing starts
    // at the root itself.
    Root()->m_nSyncId = 9;
    Synth().ClearSyncIds();
    EXPECT_EQ(Root()->m_nSyncId, 0);
    EXPECT_EQ(top->m_nSyncId, 0);
    EXPECT_EQ(inner->m_nSyncId, 0);
}

class SyncIdTest : public ChangeTest {};

TEST_F(SyncIdTest, AFreshEngineCountsFromOne) {
    EXPECT_EQ(Synth().NextSyncId(), 1);
    EXPECT_EQ(Synth().NextSyncId(), 2);
    EXPECT_EQ(Synth().NextSyncId(), 3);
    EXPECT_EQ(Synth().m_syncIdsWrapped, 0);
}

TEST_F(SyncIdTest, AfterTheCounterRanOutFreeIdsAreSearched) {
    struct Case {
        const char* name;
        WORD counter;
        BYTE wrapped;
        std::vector<WORD> used;
        std::vector<WORD> expected; // successive results
    };
    // In the second case 0xFFFE is the last id the counter gives; the search then skips the used
    // 1, 2 and 4 and yields 3, 5, 6. In the third, 10 and 11 are taken, so 12 follows, and the
    // free ids below the counter are not considered yet.
    const Case cases[] = {
        {"last id before running out", 0xFFFD, 0, {}, {0xFFFD, 0xFFFE, 1}},
        {"lowest free id after running out", 0xFFFE, 0, {1, 2, 4}, {0xFFFE, 3, 5, 6}},
        {"search from the counter first", 10, 1, {10, 11, 3}, {12, 13}},
        {"then from one", 0xFFFC, 1, {0xFFFC, 0xFFFD, 0xFFFE, 1}, {2, 3}},
        {"ids above 0x7FFF are unsigned", 0x8000, 1, {0x8000, 0x8001}, {0x8002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Modules of an earlier case would count as used ids, so each case gets a new engine. The
        // reference has to be taken after the replacement.
        m_synth = std::make_unique<CSynth>();
        CSynth& s = Synth();
        for (WORD id : c.used)
            AddModule(Root())->m_nSyncId = short(id);
        s.m_nextSyncId = c.counter;
        s.m_syncIdsWrapped = c.wrapped;
        std::vector<WORD> got;
        // The results are not given to any module, so successive calls differ only because the
        // counter moves past each id it returns.
        for (size_t i = 0; i < c.expected.size(); ++i)
            got.push_back(s.NextSyncId());
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SyncIdTest, ModulesAtAnyDepthCountAsUsed) {
    CSynth& s = Synth();
    CInstCustom* outer = AddModule(Root());
    CInstCustom* inner = AddModule(outer);
    AddModule(inner)->m_nSyncId = 1;
    inner->m_nSyncId = 2;
    Root()->m_nSyncId = 3;
    // This is the state right after 0xFFFE was handed out. The call has to switch to searching,
    // and with 1, 2 and 3 in use at three different levels it arrives at 4.
    s.m_nextSyncId = 0xFFFF;
    EXPECT_EQ(s.NextSyncId(), 4);
    EXPECT_EQ(s.m_syncIdsWrapped, 1);
}

class StatisticsTest : public ChangeTest {};

TEST_F(StatisticsTest, CountsWhatItIsAskedFor) {
    CSynth& s = Synth();
    CInstCustom* m = AddModule(Root());
    moduletest::CProbe* a = AddProbe(m);
    moduletest::CProbe* b = AddProbe(m);
    AddProbe(m);
    Link(m, a, 0, b, 0);
    CInstCustom* twin = AddModule(Root());
    // Both modules share one id on purpose: the statistics count modules that have an id, giving
    // 2, not distinct ids.
    m->m_nSyncId = 4;
    twin->m_nSyncId = 4;
    CEngineComponentCalls calls;
    // The two outputs report 2 and 3 receivers, so the expected total of 5 proves that the counts
    // are summed over all outputs.
    calls.wirelessReceiverCount = [](CInstWirelessOut* w) {
        return w == FakeAs<CInstWirelessOut>(1) ? 2 : 3;
    };
    Install(calls);
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(2));

    // As the load progress asks: the root itself is not counted.
    SchematicStats progress = s.CollectStatistics(1, 1, 0, 0, 0);
    EXPECT_EQ(progress.modules, 2);
    // Only the three probes count here; the two modules are reported separately.
    EXPECT_EQ(progress.components, 3);
    EXPECT_EQ(progress.links, 0);
    EXPECT_EQ(progress.wirelessReceivers, 0);
    EXPECT_EQ(progress.syncedModules, 0);

    SchematicStats all = s.CollectStatistics(1, 1, 1, 1, 1);
    EXPECT_EQ(all.links, 1);
    EXPECT_EQ(all.wirelessReceivers, 5);
    EXPECT_EQ(all.syncedModules, 2);
    EXPECT_EQ(all.skipFlag, 0);

    // Only the wireless count: no walk at all.
    SchematicStats wireless = s.CollectStatistics(0, 0, 0, 1, 0);
    EXPECT_EQ(wireless.levelMax, 0);
    EXPECT_EQ(wireless.modules, 0);
    EXPECT_EQ(wireless.wirelessReceivers, 5);
    s.RemoveWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.RemoveWirelessOutput(FakeAs<CInstWirelessOut>(2));
}

TEST(DataFolderTest, ExportedProgramsUseTheirOwnFolderTheEditorTheModuleLibrary) {
    // Static, so that the hook can read it without a capture.
    static bool exported = false;
    // The hooks are shared by the whole process, so the previous ones are put back at the end for
    // the tests that follow.
    const CEngineAppHooks saved = GetEngineAppHooks();
    CSynth synth;
    SetEngineAppHooks(CEngineAppHooks());
    EXPECT_EQ(synth.GetDataFolder(), "");
    CEngineAppHooks hooks;
    hooks.isExported = [] { return exported; };
    hooks.programFolder = [] { return CString("/opt/player"); };
    hooks.modulesFolder = [] { return CString("/usr/share/modules"); };
    SetEngineAppHooks(hooks);
    exported = true;
    EXPECT_EQ(synth.GetDataFolder(), "/opt/player");
    // Only the flag changes, not the hooks: the folder is worked out anew at each call and not
    // remembered.
    exported = false;
    EXPECT_EQ(synth.GetDataFolder(), "/usr/share/modules");
    SetEngineAppHooks(saved);
}

} // namespace
