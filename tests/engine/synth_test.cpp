/*
 * Tests a CSynth from construction to destruction, its moves through nested modules, and the basic
 * note and sine tables. The engine tests read fields of a new engine, run the stub machine code in
 * its buffers, and delete engines to see what is given back and who is told. Calls into other
 * subsystems go through a table of hooks; tests swap in hooks that log or answer through globals,
 * then put the old table back. The navigation tests build a small module tree with probes in it
 * and compare the order in which modules are left and shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine/wave_tables.h"
#include "model/inst_custom.h"
#include "model/module_fixture.h"
#include "engine_test_env.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

namespace {

TEST(SynthTest, FreshEngineHasItsInitialValues) {
    CSynth synth;
    EXPECT_EQ(synth.m_sampleRate, 44100);
    EXPECT_FLOAT_EQ(synth.m_cpuLoad, -1.0f);
    EXPECT_EQ(synth.m_codeVersion, 0);
    // One below m_codeVersion, so the two do not match in a fresh engine.
    EXPECT_EQ(synth.m_builtCodeVersion, -1);
    // The base while the root is shown. The first step down adds the child's m_nRefVarBase to this
    // -1.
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
    // Aligned SSE loads and stores fault on an address that is not a multiple of 16.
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
        // 0xC3 is the x86 near return, so the buffer can be called even though it holds no other
        // code yet.
        EXPECT_EQ(b.code[0], 0xC3);
        CallRegs regs;
        regs.eax = 0x1234;
        // EDI is 32 bits wide, so the data block has to lie where its address fits.
        regs.edi = Addr32(synth.m_pSoundProcess->GetData());
        EXPECT_EQ(CallCompiled(b.code, regs), 0x1234u); // a lone ret leaves eax alone
    }
}

TEST(SynthTest, TwoEnginesKeepTheirOwnCounters) {
    // On the heap so that it can be deleted before second, which is then checked on its own.
    auto* first = new CSynth;
    CSynth second;
    EXPECT_EQ(first->NextTriggerId(), 0);
    EXPECT_EQ(first->NextTriggerId(), 1);
    EXPECT_EQ(first->NextTriggerId(), 2);
    EXPECT_EQ(second.NextTriggerId(), 0);
    // The id handed out is the counter's value before the step: ids 0, 1 and 2 leave m_codeVersion
    // at 3.
    EXPECT_EQ(first->m_codeVersion, 3);
    EXPECT_NE(first->m_pCode, second.m_pCode);
    EXPECT_NE(first->m_pSoundProcess, second.m_pSoundProcess);

    EXPECT_NE(first->m_pRootModule, second.m_pRootModule);
    delete first;
    // The survivor still works: its buffers, group and module are its own.
    EXPECT_EQ(second.m_pRootModule->GetSynth(), &second);
    EXPECT_EQ(second.m_pCode[0], 0xC3);
    // Default registers hold 0 in eax and the lone ret does not change it.
    EXPECT_EQ(CallCompiled(second.m_pCode, CallRegs{}), 0u);
    EXPECT_EQ(second.NextTriggerId(), 1);
    EXPECT_NE(second.m_pSoundProcess->GetData(), nullptr);
}

TEST(SynthTest, SchematicVersionIs108) { EXPECT_EQ(GetSchematicVersion(), 108); }

TEST(SynthTest, DestructionFreesWhatTheEngineOwns) {
    { CSynth warm; } // the process-wide tables stay once built
    // Measured after a first engine has come and gone, because the tables it built stay allocated
    // and would otherwise look like a leak. Two more engines follow, so a loss per engine would
    // add up.
    std::size_t before = ArenaBytesInUse();
    { CSynth synth; }
    { CSynth synth; }
    EXPECT_EQ(ArenaBytesInUse(), before);
}

// The destructor's steps, seen through the calls it makes into other subsystems.
std::vector<std::string>* g_log = nullptr;
// The engine being deleted, for the voices hook, which is handed a component and not the engine.
CSynth* g_dying = nullptr;

// The hooks record the engine's state at the moment of each call, so the log fixes the order:
// receivers detached in the order their outputs were added, MIDI once m_closing is set, host
// voices while muted and with the audio mutex held, ASIO with the mutex free again, DirectSound
// last.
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
    // The hooks print or ignore these pointers and do not read through them, so they need not
    // point at real objects.
    synth->AddWirelessOutput(FakeAs<CInstWirelessOut>(1));
    synth->AddWirelessOutput(FakeAs<CInstWirelessOut>(2));
    synth->m_pHostVoices = FakeComponent(3);
    delete synth;
    // Only after the delete, as the destructor makes its calls through the hooks. g_log points at
    // a local and is cleared once nothing can call them.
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
// module m. A probe in every module notes when the window attaches to or leaves its contents.
class CViewProbe : public CInst {
public:
    // Adds itself to the module's contents, which is how the engine reaches it when the module is
    // shown or left.
    CViewProbe(CInstCustom* module, std::string name, std::vector<std::string>* left,
               std::vector<std::string>* drawn)
        : CInst(module->GetSynth(), module, nullptr, 0, 0), m_name(std::move(name)), m_left(left),
          m_drawn(drawn) {
        module->GetContents()->AddInst(this);
    }
    // Keeps the arguments of the latest call, so a test can see that EnterModule passed them on
    // unchanged.
    void AttachView(IRuntimeView* view, float zoom, int a, int b) override {
        m_drawn->push_back(m_name);
        m_view = view;
        m_zoom = zoom;
        m_a = a;
        m_b = b;
    }
    void DetachView() override { m_left->push_back(m_name); }
    void GuiMouseLeave() override { ++m_mouseLeaves; }

    std::string m_name;
    int m_mouseLeaves = 0;
    std::vector<std::string>* m_left;
    std::vector<std::string>* m_drawn;
    IRuntimeView* m_view = nullptr;
    float m_zoom = 0;
    int m_a = 0, m_b = 0;
};

// Read by the heldModule hook, which captures nothing: g_holder is the one component that answers
// with a module, g_held.
CInst* g_holder = nullptr;
CInstCustom* g_held = nullptr;

class NavigationTest : public moduletest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        synth = m_synth.get();
        a = AddModule(Root());
        b = AddModule(a);
        // Has no parent, so it is not part of the tree under the root and the fixture owns it.
        m.reset(new CInstCustom(synth, nullptr, nullptr, 30, 30));
        // Distinct values, so m_entryVarBase shows which module supplied its base. The 11 of m is
        // not expected in any result.
        a->m_nRefVarBase = 5;
        b->m_nRefVarBase = 7;
        m->m_nRefVarBase = 11;
        r = AddProbe(a);
        other = AddProbe(a);
        new CViewProbe(Root(), "root", &left, &drawn);
        aProbe = new CViewProbe(a, "a", &left, &drawn);
        new CViewProbe(b, "b", &left, &drawn);
        mProbe = new CViewProbe(m.get(), "m", &left, &drawn);
        g_holder = r;
        g_held = m.get();
        CEngineComponentCalls calls;
        calls.heldModule = [](CInst* c) { return c == g_holder ? g_held : nullptr; };
        saved = SetEngineComponentCalls(calls);
    }
    void TearDown() override {
        ReplaceEngineComponentCalls(saved);
        // A test may end with m shown. The engine is pointed back at the root before m is freed,
        // so it does not keep a pointer to a deleted module.
        synth->m_pCurrentModule = Root();
        m.reset();
        ModuleTest::TearDown();
    }
    CSynth* synth = nullptr;
    CInstCustom *a = nullptr, *b = nullptr;
    std::unique_ptr<CInstCustom> m;
    CInst *r = nullptr, *other = nullptr;
    CViewProbe* mProbe = nullptr;
    CViewProbe* aProbe = nullptr;
    CEngineComponentCalls saved;
    std::vector<std::string> left, drawn;
};

TEST_F(NavigationTest, ShowingTheRootClearsTheEntry) {
    // Gives the engine an entry component and a base of 0, so that there is something to clear.
    synth->EnterModule(r, nullptr, 1.0f, 0, 0);
    synth->ShowModule(Root(), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth->m_pCurrentModule, Root());
    EXPECT_EQ(synth->m_pEntryComponent, nullptr);
    EXPECT_EQ(synth->m_entryVarBase, -1);
}

TEST_F(NavigationTest, EntryVariableBaseFollowsTheWayDown) {
    synth->ShowModule(a, nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth->m_entryVarBase, -1 + 5); // one level down from the root
    IRuntimeView* window = FakeAs<IRuntimeView>(7);
    synth->EnterModule(r, window, 2.0f, 3, 4);
    EXPECT_EQ(synth->m_pCurrentModule, m.get());
    EXPECT_EQ(synth->m_pEntryComponent, r);
    // Entering through a component starts the count anew: the 4 reached in a is replaced, not
    // added to.
    EXPECT_EQ(synth->m_entryVarBase, 0);
    EXPECT_EQ(mProbe->m_view, window);
    EXPECT_EQ(mProbe->m_zoom, 2.0f);
    EXPECT_EQ(mProbe->m_a, 3);
    EXPECT_EQ(mProbe->m_b, 4);

    // Back in the entry component's own module: base 0 again; then one level down into b.
    synth->ShowModule(a, nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth->m_entryVarBase, 0);
    synth->ShowModule(b, nullptr, 1.0f, 0, 0);
    // 0 + 7: b is a child of the module shown, so its base is added to the current one.
    EXPECT_EQ(synth->m_entryVarBase, 7);
    // Jumping to a module that is not a child leaves the base alone.
    synth->ShowModule(m.get(), nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth->m_entryVarBase, 7);

    // The five moves go to a, m, a, b, m. Each one draws its target and leaves the module shown
    // before it, beginning with the root.
    EXPECT_EQ(left, (std::vector<std::string>{"root", "a", "m", "a", "b"}));
    EXPECT_EQ(drawn, (std::vector<std::string>{"a", "m", "a", "b", "m"}));
    // Every component of a module left is told the mouse left it, once per leaving.
    EXPECT_EQ(aProbe->m_mouseLeaves, 2);
    EXPECT_EQ(mProbe->m_mouseLeaves, 1);
}

TEST_F(NavigationTest, EnteringAComponentWithoutAModuleChangesNothing) {
    synth->EnterModule(other, nullptr, 1.0f, 0, 0);
    EXPECT_EQ(synth->m_pCurrentModule, Root());
    EXPECT_EQ(synth->m_entryVarBase, -1);
    EXPECT_TRUE(left.empty());
}

TEST_F(NavigationTest, LeavingAModuleOrdersItsConnectorsByPosition) {
    // The connector placed at 5 is added before the one at 3, so it holds index 0 until leaving a
    // sorts them.
    auto* lower = Add<CInstAllIn>(a, 3, 2, 5);
    auto* upper = Add<CInstAllIn>(a, 3, 2, 3);
    ASSERT_EQ(a->GetModuleInput(0), lower);
    synth->ShowModule(a, nullptr, 1.0f, 0, 0);
    EXPECT_EQ(a->GetModuleInput(0), lower) << "entering does not sort";
    synth->ShowModule(b, nullptr, 1.0f, 0, 0);
    EXPECT_EQ(a->GetModuleInput(0), upper);
    EXPECT_EQ(a->GetModuleInput(1), lower);
    EXPECT_EQ(lower->m_inIndex, 1);
}

// Note 69 is 440 Hz and twelve notes make a factor of two, so 57 gives 220 and 60 gives 440 *
// 2^(-9/12) = 261.6256. The sine reaches 1 at entry 16384 and the cosine -1 at 32768, so one cycle
// spans 65536 entries.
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
