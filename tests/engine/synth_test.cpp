#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine/wave_tables.h"
#include "model/inst_custom.h"
#include "engine_test_env.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

namespace {

TEST(SynthTest, FreshEngineHasItsInitialValues) {
    CSynth synth;
    EXPECT_EQ(synth.m_sampleRate, 44100);
    EXPECT_FLOAT_EQ(synth.m_cpuLoad, -1.0f);
    EXPECT_EQ(synth.m_codeVersion, 0);
    EXPECT_EQ(synth.m_builtCodeVersion, -1);
    EXPECT_EQ(synth.m_entryVarBase, -1);
    EXPECT_EQ(synth.m_nextSyncId, 1);
    EXPECT_EQ(synth.m_panelOpen, 1);
    EXPECT_EQ(synth.m_guiUpdatesEnabled, 1);
    EXPECT_EQ(synth.m_useBitmapStore, 1);
    EXPECT_EQ(synth.m_closing, 0);
    ASSERT_NE(synth.m_pRootModule, nullptr);
    EXPECT_EQ(synth.m_pCurrentModule, synth.m_pRootModule);
    EXPECT_EQ(synth.m_pRootModule->GetX(), 10);
    EXPECT_EQ(synth.m_pRootModule->GetY(), 10);
    EXPECT_EQ(synth.m_pRootModule->GetParent(), nullptr);
    EXPECT_EQ(synth.m_pRootModule->GetSynth(), &synth);
    EXPECT_EQ(synth.m_pEntryComponent, nullptr);
    for (CInst* port : synth.m_midiPorts)
        EXPECT_EQ(port, nullptr);
    for (BYTE key : synth.m_keyState)
        EXPECT_EQ(key, 0);
    EXPECT_EQ(g_hasSse2, 1);
    EXPECT_TRUE(g_basicTablesBuilt);

    ASSERT_NE(synth.m_pSamplePosition, nullptr);
    EXPECT_TRUE(ArenaContains(synth.m_pSamplePosition));
    ASSERT_NE(synth.m_pSoundProcess, nullptr);
    EXPECT_EQ(synth.m_pSoundProcess->m_pSynth, &synth);
    EXPECT_EQ(synth.m_pSoundProcess->GetDataSize(), kDefaultDataSize);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(synth.m_pSoundProcess->GetData()) % 16, 0u);
}

TEST(SynthTest, CodeBuffersAreCallableFunctionsInLowMemory) {
    CSynth synth;
    struct Buffer {
        const char* name;
        BYTE* code;
        int capacity;
    };
    for (const Buffer& b : {Buffer{"code", synth.m_pCode, synth.m_codeCapacity},
                            Buffer{"init", synth.m_pInitCode, synth.m_initCodeCapacity}}) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.code, nullptr);
        EXPECT_EQ(b.capacity, 16);
        EXPECT_TRUE(ArenaContains(b.code));
        EXPECT_EQ(b.code[0], 0xC3);
        CallRegs regs;
        regs.eax = 0x1234;
        regs.edi = Addr32(synth.m_pSoundProcess->GetData());
        EXPECT_EQ(CallCompiled(b.code, regs), 0x1234u); // a lone ret leaves eax alone
    }
}

TEST(SynthTest, TwoEnginesKeepTheirOwnCounters) {
    auto* first = new CSynth;
    CSynth second;
    EXPECT_EQ(first->NextTriggerId(), 0);
    EXPECT_EQ(first->NextTriggerId(), 1);
    EXPECT_EQ(first->NextTriggerId(), 2);
    EXPECT_EQ(second.NextTriggerId(), 0);
    EXPECT_EQ(first->m_codeVersion, 3);
    EXPECT_NE(first->m_pCode, second.m_pCode);
    EXPECT_NE(first->m_pSoundProcess, second.m_pSoundProcess);

    EXPECT_NE(first->m_pRootModule, second.m_pRootModule);
    delete first;
    // The survivor still works: its buffers, group and module are its own.
    EXPECT_EQ(second.m_pRootModule->GetSynth(), &second);
    EXPECT_EQ(second.m_pCode[0], 0xC3);
    EXPECT_EQ(CallCompiled(second.m_pCode, CallRegs{}), 0u);
    EXPECT_EQ(second.NextTriggerId(), 1);
    EXPECT_NE(second.m_pSoundProcess->GetData(), nullptr);
}

TEST(SynthTest, SchematicVersionIs108) { EXPECT_EQ(GetSchematicVersion(), 108); }

TEST(SynthTest, DestructionFreesWhatTheEngineOwns) {
    { CSynth warm; } // the process-wide tables stay once built
    std::size_t before = ArenaBytesInUse();
    { CSynth synth; }
    { CSynth synth; }
    EXPECT_EQ(ArenaBytesInUse(), before);
}

// The destructor's steps, seen through the calls it makes into other subsystems.
std::vector<std::string>* g_log = nullptr;
CSynth* g_dying = nullptr;

TEST(SynthTest, DestructionTellsTheOtherSubsystemsInOrder) {
    std::vector<std::string> log;
    g_log = &log;
    CEngineComponentCalls calls;
    calls.wirelessDetachReceivers = [](CInstWirelessOut* out) {
        g_log->push_back("detach " + std::to_string(reinterpret_cast<std::uintptr_t>(out)));
    };
    calls.midiDetachSynth = [](CSynth* s) {
        g_log->push_back(std::string("midi closing=") + std::to_string(s->m_closing));
    };
    calls.hostVoicesReleaseAll = [](CInst*) {
        g_log->push_back(std::string("voices mute=") + std::to_string(g_dying->m_mute.load()) +
                         " locked=" + std::to_string(g_dying->m_audioMutex.HeldByThisThread()));
    };
    calls.asioReleaseSynth = [](CSynth* s) {
        g_log->push_back("asio locked=" + std::to_string(s->m_audioMutex.HeldByThisThread()));
    };
    calls.directSoundReleaseSynth = [](CSynth*) { g_log->push_back("ds"); };
    CEngineComponentCalls old = SetEngineComponentCalls(calls);

    auto* synth = new CSynth;
    g_dying = synth;
    synth->AddWirelessOutput(FakeAs<CInstWirelessOut>(1));
    synth->AddWirelessOutput(FakeAs<CInstWirelessOut>(2));
    synth->m_pHostVoices = FakeComponent(3);
    delete synth;
    ReplaceEngineComponentCalls(old);
    g_log = nullptr;

    std::vector<std::string> expected = {
        "detach " + std::to_string(reinterpret_cast<std::uintptr_t>(FakeAs<CInstWirelessOut>(1))),
        "detach " + std::to_string(reinterpret_cast<std::uintptr_t>(FakeAs<CInstWirelessOut>(2))),
        "midi closing=1",
        "voices mute=1 locked=1",
        "asio locked=0",
        "ds",
    };
    EXPECT_EQ(log, expected);
}

// Module navigation with a small tree: root > a > b, and a component r inside a that holds
// module m.
struct FakeModule {
    FakeModule* parent;
    int varOffset;
};
FakeModule g_root{nullptr, -1}, g_a{&g_root, 5}, g_b{&g_a, 7}, g_m{nullptr, 11};
CInstCustom* Mod(FakeModule& m) { return reinterpret_cast<CInstCustom*>(&m); }
FakeModule* Fake(CInstCustom* m) { return reinterpret_cast<FakeModule*>(m); }
std::vector<CInstCustom*>* g_left = nullptr;
std::vector<CInstCustom*>* g_drawn = nullptr;

class NavigationTest : public testing::Test {
protected:
    void SetUp() override {
        g_left = &left;
        g_drawn = &drawn;
        CEngineModuleCalls calls;
        calls.moduleParent = [](CInstCustom* m) { return Fake(m)->parent ? Mod(*Fake(m)->parent) : nullptr; };
        calls.variableOffset = [](CInstCustom* m) { return Fake(m)->varOffset; };
        // r lives in a and holds m.
        calls.parentModule = [](CInst* c) { return c == FakeComponent(9) ? Mod(g_a) : nullptr; };
        calls.heldModule = [](CInst* c) { return c == FakeComponent(9) ? Mod(g_m) : nullptr; };
        calls.leaveModule = [](CInstCustom* m) { g_left->push_back(m); };
        calls.drawContents = [](CInstCustom* m, CSchematicWnd*, float, int, int) { g_drawn->push_back(m); };
        saved = EngineModuleCalls();
        ReplaceEngineModuleCalls(calls);
        realRoot = synth.m_pRootModule;
        synth.m_pRootModule = synth.m_pCurrentModule = Mod(g_root);
    }
    void TearDown() override {
        synth.m_pRootModule = synth.m_pCurrentModule = realRoot;
        ReplaceEngineModuleCalls(saved);
    }
    CInstCustom* realRoot = nullptr;
    CSynth synth;
    CEngineModuleCalls saved;
    std::vector<CInstCustom*> left, drawn;
};

TEST_F(NavigationTest, ShowingTheRootClearsTheEntry) {
    synth.EnterModule(FakeComponent(9), nullptr, 1.0f, 0, 0);
    synth.ShowModule(Mod(g_root), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth.m_pCurrentModule, Mod(g_root));
    EXPECT_EQ(synth.m_pEntryComponent, nullptr);
    EXPECT_EQ(synth.m_entryVarBase, -1);
}

TEST_F(NavigationTest, EntryVariableBaseFollowsTheWayDown) {
    synth.ShowModule(Mod(g_a), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth.m_entryVarBase, -1 + 5); // one level down from the root
    synth.EnterModule(FakeComponent(9), nullptr, 2.0f, 3, 4);
    EXPECT_EQ(synth.m_pCurrentModule, Mod(g_m));
    EXPECT_EQ(synth.m_pEntryComponent, FakeComponent(9));
    EXPECT_EQ(synth.m_entryVarBase, 0);

    // Back in the entry component's own module: base 0 again; then one level down into b.
    synth.ShowModule(Mod(g_a), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth.m_entryVarBase, 0);
    synth.ShowModule(Mod(g_b), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth.m_entryVarBase, 7);
    // Jumping to a module that is not a child leaves the base alone.
    synth.ShowModule(Mod(g_m), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth.m_entryVarBase, 7);

    std::vector<CInstCustom*> expectedLeft = {Mod(g_root), Mod(g_a), Mod(g_m), Mod(g_a), Mod(g_b)};
    std::vector<CInstCustom*> expectedDrawn = {Mod(g_a), Mod(g_m), Mod(g_a), Mod(g_b), Mod(g_m)};
    EXPECT_EQ(left, expectedLeft);
    EXPECT_EQ(drawn, expectedDrawn);
}

TEST_F(NavigationTest, EnteringAComponentWithoutAModuleChangesNothing) {
    synth.EnterModule(FakeComponent(4), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth.m_pCurrentModule, Mod(g_root));
    EXPECT_EQ(synth.m_entryVarBase, -1);
    EXPECT_TRUE(left.empty());
}

TEST(WaveTablesTest, NoteAndSineTables) {
    ASSERT_TRUE(InitBasicTables());
    EXPECT_EQ(g_noteFrequencies[69], 440.0);
    EXPECT_NEAR(g_noteFrequencies[57], 220.0, 1e-9);
    EXPECT_NEAR(g_noteFrequencies[60], 261.6256, 1e-4);
    EXPECT_NEAR(g_noteFrequencies[0], 8.1758, 1e-4);
    EXPECT_NEAR(g_noteFrequencies[127], 12543.85, 1e-2);
    EXPECT_EQ(g_sineTable[0], 0.0f);
    EXPECT_EQ(g_sineTable[16384], 1.0f);
    EXPECT_EQ(g_cosineTable[0], 1.0f);
    EXPECT_EQ(g_cosineTable[32768], -1.0f);
    EXPECT_TRUE(ArenaContains(g_sineTable));
}

} // namespace
