// Preset programs: the three parameter kinds and the Preset Manager on a real engine, their
// records at each version, and the host's calls through the top module.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/routing/preset_array.h"
#include "components/routing/preset_manager.h"
#include "components/routing/preset_param.h"
#include "components/routing/preset_string.h"
#include "engine/automation.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/host_calls.h"
#include "model/preset_host.h"
#include "model/wireless_fixture.h"
#include "platform/base/archive.h"
#include "platform/ui/application.h"

namespace wirelesstest {
namespace {

// One log shared by every probe of a test, so that the order across components shows.
std::vector<std::string>& Events() {
    // The static local is built on first use and outlives any one test, so the fixture's SetUp has
    // to empty it. Entries from an earlier test would otherwise lead the next log.
    static std::vector<std::string> events;
    return events;
}

// A probe that names itself in the shared log: triggers, preset pushes and voice releases.
class CPresetProbe : public CProbe {
public:
    CPresetProbe(CSynth* synth, CInstCustom* parent, CSymbol* symbol, std::string name)
        : CProbe(synth, parent, symbol), m_name(std::move(name)) {}
    // The base class handles the trigger first, then the name is logged, then the hook runs.
    // Whatever the hook logs therefore follows the probe's own name, as in "before" followed by
    // "silent".
    void L2R_TriggerId(int id, int in) override {
        CProbe::L2R_TriggerId(id, in);
        Events().push_back(m_name);
        if (m_onTrigger)
            m_onTrigger();
    }
    using CProbe::L2R_TriggerId;
    // Seen, but not a preset parameter: it stays out of the manager's lists.
    void L2R_GetPresetInsts(CPtrArray*, int) override { Events().push_back(m_name + " collect"); }
    void L2R_SetNProgs(int count, int) override {
        Events().push_back(m_name + " nprogs " + std::to_string(count));
    }
    using CProbe::L2R_SetNProgs;
    // The suffix appears for a non-zero force, so a forced change to program 1 reads "params prog
    // 1 force" and an unforced one to program 0 reads "params prog 0".
    void L2R_SetCurrentProg(int program, int, BYTE force) override {
        Events().push_back(m_name + " prog " + std::to_string(program) + (force ? " force" : ""));
    }
    void L2R_SaveCurrentProg(int) override { Events().push_back(m_name + " save"); }
    void L2R_SetLock(BYTE lock, int) override {
        Events().push_back(m_name + " lock " + std::to_string(lock));
    }
    void ReleaseVoices() override { Events().push_back(m_name + " release"); }

    std::string m_name;
    // Empty unless a test sets it. It runs inside the component's send, so it can look at engine
    // state in the middle of a change or call back into the component while that is still busy.
    std::function<void()> m_onTrigger;
};

// Tests put -1 here before a step. If it is still -1 afterwards, the callback was not called in
// between.
int g_hostCode = -1;
int g_hostIndex = -1;
float g_hostValue = 0.0f;
// Stands in for the host's callback. For code 7 the argument is an array of two pointers, the
// first to an int index and the second to a float value, and both are copied out during the call.
// Other codes leave the index and value of an earlier report in place.
intptr_t RecordHost(intptr_t, int code, void* argument) {
    g_hostCode = code;
    if (code == 7 && argument) {
        void** record = static_cast<void**>(argument);
        g_hostIndex = *static_cast<int*>(record[0]);
        g_hostValue = *static_cast<float*>(record[1]);
    }
    return 0;
}

// Base of the fixtures below. It builds small schematics from probes and the component under test.
// Linking and triggering are separate steps, so a test decides when an input is handled and can
// clear the log in between.
class PresetTest : public WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        Events().clear();
    }
    // Tests that want host reports set this global to 1. It is not part of the engine object, so
    // it has to be put back here or the next test would start with it.
    void TearDown() override {
        g_hostMode = 0;
        WirelessTest::TearDown();
    }

    // The probe gets a raw pointer to its symbol, so the symbol is kept in m_symbols for the rest
    // of the test; moving the unique_ptr does not move the symbol itself. The newest probe's
    // symbol is m_symbols.back(), which one test below depends on.
    CPresetProbe* Probe(int type, const std::string& name) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(type, 4, 1, "");
        symbol->AddInput(type, 0, 1, "");
        auto* p = new CPresetProbe(m_synth.get(), Root(), symbol.get(), name);
        m_symbols.push_back(std::move(symbol));
        Root()->GetContents()->AddInst(p);
        return p;
    }
    // A probe feeding input in of c.
    CPresetProbe* Feed(CInst* c, int in, int type, const std::string& name = "source") {
        CPresetProbe* p = Probe(type, name);
        Link(Root(), p, 0, c, in);
        return p;
    }
    // A probe that logs its name whenever output out of c sends.
    CPresetProbe* Watch(CInst* c, int out, const std::string& name) {
        CPresetProbe* p = Probe(ctTrigger, name);
        Link(Root(), c, out, p, 0);
        return p;
    }
    // Components drop a trigger id they have already handled, so each separate action needs a new
    // one. Tests of that dropping keep one id and send it twice.
    int Id() { return m_synth->NextTriggerId(); }
    // Copies the log and empties it, so a comparison sees just what happened since the previous
    // take. Calling it without using the result discards the events of a set-up step.
    std::vector<std::string> TakeEvents() {
        std::vector<std::string> e = Events();
        Events().clear();
        return e;
    }
};

// ---- The three kinds through one table ------------------------------------------------------

// What the tests need of a kind: make it, set its Def and Value sources, read a stored program
// and the current value as text.
struct Kind {
    const char* name;
    int typeId;
    int valueIn;
    int defIn;
    int presetFlagIn; // -1: always stored
    // Tests give all kinds the same small integers. For the two float kinds v is stored as v / 10,
    // so 5 becomes 0.5 and Num turns it back into "5"; the string kind holds the text "5"
    // directly.
    std::function<void(CPresetProbe*, int)> setSource;
    std::function<std::string(CInst*, int)> stored;
    std::function<std::string(CInst*)> current;
};

// Rounds instead of truncating, because tenths are not exact as floats: 0.7f times 10 may fall
// just below 7 and must still read "7".
std::string Num(float v) {
    return std::to_string(std::lround(v * 10));
}

// Built once and shared by the tests that loop over the kinds. The array row reads entry 0 alone,
// which exists because Make gives the array one entry before any value is entered.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"param", kPresetParamTypeId, 1, 7, 6, [](CPresetProbe* p, int v) { p->m_float = float(v) / 10; },
         [](CInst* c, int program) { return Num(static_cast<CInstPreset*>(c)->m_values[size_t(program)]); },
         [](CInst* c) { return Num(static_cast<CInstPreset*>(c)->m_value); }},
        {"array", kPresetArrayTypeId, 3, 9, 8, [](CPresetProbe* p, int v) { p->m_float = float(v) / 10; },
         [](CInst* c, int program) {
             return Num(static_cast<CInstPresetArray*>(c)->m_programs[size_t(program)][0]);
         },
         [](CInst* c) { return Num(static_cast<CInstPresetArray*>(c)->m_current[0]); }},
        {"string", kPresetStringTypeId, 1, 3, -1, [](CPresetProbe* p, int v) { p->m_text.Format("%d", v); },
         [](CInst* c, int program) {
             return std::string(static_cast<CInstPresetString*>(c)->m_strings[size_t(program)].GetString());
         },
         [](CInst* c) { return std::string(static_cast<CInstPresetString*>(c)->m_text.GetString()); }},
    };
    return kinds;
}

// Runs one scenario over all three kinds. SCOPED_TRACE adds the kind's name to a failure, since
// the expectations themselves are the same for each row.
class PresetKindTest : public PresetTest {
protected:
    struct Parts {
        CInst* c;
        CPresetProbe* value;
        CPresetProbe* def;
    };
    // Def is linked before the array's N is triggered, because new entries are filled from Def. N
    // has to be 1 before the value source is used, otherwise the array would have no entry to hold
    // it.
    Parts Make(const Kind& k) {
        CInst* c = Add(Root(), k.typeId);
        const int type = k.typeId == kPresetStringTypeId ? ctString : ctFloat;
        CPresetProbe* def = Feed(c, k.defIn, type, "def");
        if (k.typeId == kPresetArrayTypeId) {
            Feed(c, 1, ctInt, "n")->m_int = 1;
            c->L2R_TriggerId(Id(), 1);
        }
        CPresetProbe* value = Feed(c, k.valueIn, type, "value");
        return {c, value, def};
    }
    // The source is changed before the trigger, since the component reads its input while it
    // handles the trigger.
    void Enter(const Kind& k, const Parts& p, int v) {
        k.setSource(p.value, v);
        p.c->L2R_TriggerId(Id(), k.valueIn);
    }
};

TEST_F(PresetKindTest, ProgramsGrowWithDefShrinkKeepingTheAllocationAndRegrow) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Parts p = Make(k);
        // Def must be set before the count grows: programs take it when they are created. Here
        // program 0 becomes 1, program 1 becomes 2, and programs 2 and 3 are created with 5.
        k.setSource(p.def, 5);
        p.c->L2R_SetNProgs(2, 0);
        Enter(k, p, 1);
        p.c->L2R_SetCurrentProg(1, 0, 1);
        Enter(k, p, 2);
        p.c->L2R_SetNProgs(4, 0);
        EXPECT_EQ(k.stored(p.c, 0), "1");
        EXPECT_EQ(k.stored(p.c, 2), k.stored(p.c, 3));
        EXPECT_EQ(k.stored(p.c, 3), "5");
        // Program 3 gets a value of its own, so that the regrowth below can tell a kept program
        // from one filled again with Def.
        p.c->L2R_SetCurrentProg(3, 0, 1);
        Enter(k, p, 7);
        p.c->L2R_SetNProgs(2, 0);
        p.c->L2R_SetCurrentProg(1, 0, 1);
        // Program 3 is beyond the count now; a change to it does nothing (the array keeps the
        // program list and still follows it).
        p.c->L2R_SetCurrentProg(3, 0, 1);
        if (k.typeId == kPresetArrayTypeId)
            EXPECT_EQ(k.current(p.c), "7");
        else
            EXPECT_EQ(k.current(p.c), k.stored(p.c, 1));
        // With Def at 9 a refilled program would read "9". Programs 2 and 3 come back as "5" and
        // "7" instead, which shows that shrinking changed the count and left the stored values
        // alone.
        k.setSource(p.def, 9);
        p.c->L2R_SetNProgs(4, 0);
        EXPECT_EQ(k.stored(p.c, 3), "7") << "old value back";
        EXPECT_EQ(k.stored(p.c, 2), "5");
    }
}

// The 1 is entered before the lock and the 3 after it, so output and stored program disagree until
// the save. The save works while the lock is still on.
TEST_F(PresetKindTest, LockedValuesReachTheOutputButTheProgramOnlyOnSave) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Parts p = Make(k);
        Enter(k, p, 1);
        p.c->L2R_SetLock(1, 0);
        Enter(k, p, 3);
        EXPECT_EQ(k.current(p.c), "3");
        EXPECT_EQ(k.stored(p.c, 0), "1");
        p.c->L2R_SaveCurrentProg(0);
        EXPECT_EQ(k.stored(p.c, 0), "3");
    }
}

TEST_F(PresetKindTest, ProgramChangesOutsideTheCountOrToTheSameProgramSendNothing) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Parts p = Make(k);
        p.c->L2R_SetNProgs(3, 0);
        // The watcher is attached after the count is set and the log cleared after that, so sends
        // from the set-up cannot be mistaken for sends from the program changes.
        Watch(p.c, 0, "out");
        Events().clear();
        // With three programs the valid numbers are 0 to 2. The first three pairs show that force
        // does not get past the range check; the last is the current program without force.
        for (const auto& [program, force] :
             std::vector<std::pair<int, BYTE>>{{-1, 1}, {3, 1}, {50, 1}, {0, 0}})
            p.c->L2R_SetCurrentProg(program, 0, force);
        EXPECT_TRUE(TakeEvents().empty());
        p.c->L2R_SetCurrentProg(0, 0, 1);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{"out"}) << "force sends the same program again";
        // Inside a silent change the value is taken without a send.
        m_synth->m_programChangeDepth = 1;
        // Program 2 is in range and forced, so it would send at depth 0. The silence comes from
        // the depth alone.
        p.c->L2R_SetCurrentProg(2, 0, 1);
        m_synth->m_programChangeDepth = 0;
        EXPECT_TRUE(TakeEvents().empty());
    }
}

TEST_F(PresetKindTest, PresetFalseIgnoresCountAndProgramButIsStillCollected) {
    for (const Kind& k : Kinds()) {
        // The string kind has no such input and is always stored, so there is nothing to switch
        // off.
        if (k.presetFlagIn < 0)
            continue;
        SCOPED_TRACE(k.name);
        Parts p = Make(k);
        // The flag input gets no trigger of its own. The count that follows must already find it
        // false, and so must leave the component with a single program.
        Feed(p.c, k.presetFlagIn, ctBoolean, "preset")->m_bool = false;
        p.c->L2R_SetNProgs(4, 0);
        p.c->L2R_SetCurrentProg(0, 0, 1);
        auto* base = static_cast<CInstPresetBase*>(p.c);
        EXPECT_FALSE(base->IsStoredInPresets());
        if (k.typeId == kPresetParamTypeId)
            EXPECT_EQ(static_cast<CInstPreset*>(p.c)->m_count, 1);
        else
            EXPECT_EQ(static_cast<CInstPresetArray*>(p.c)->m_programs.size(), 1u);
        // Being left out of the presets and being left out of the manager's list are different
        // things: the component still has to report itself here, because the manager also needs it
        // for other work such as host numbers.
        CPtrArray list;
        p.c->L2R_GetPresetInsts(&list, 0);
        ASSERT_EQ(list.GetSize(), 1);
        EXPECT_EQ(list[0], p.c);
    }
}

// ---- VST Parameter -----------------------------------------------------------------------------

TEST_F(PresetTest, ParameterHostValuesSendBeforeValueAfterOnceAndNeverReport) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    auto* manager = Add<CInstPresetManager>(Root(), kPresetManagerTypeId);
    Link(Root(), manager, 0, param, 0);
    // Collection hands out the host numbers. The parameter is the only one linked, so it gets
    // number 0, which is what SetParameter below addresses and what the report at the end carries.
    manager->CollectParameters();
    Watch(param, 1, "before");
    Watch(param, 0, "value");
    Watch(param, 2, "after");
    g_hostMode = 1;
    m_synth->m_hostCallback = &RecordHost;
    m_synth->m_hostUserData = 1;
    Events().clear();

    struct Step {
        float value;
        bool rec;
        std::vector<std::string> sent;
    };
    // The steps run in order and depend on each other. The third value is dropped, so the current
    // value stays 0.25 and the same 0.5 in the fourth step is still a change that sends.
    const Step steps[] = {
        {0.25f, false, {"before", "value", "after"}},
        {0.25f, false, {}}, // equal to the current value
        {0.5f, true, {}},   // Rec on: the host is ignored
        {0.5f, false, {"before", "value", "after"}},
    };
    CPresetProbe* rec = Feed(param, 8, ctBoolean, "rec");
    for (const Step& s : steps) {
        rec->m_bool = s.rec;
        param->L2R_TriggerId(Id(), 8);
        // Triggering the Rec input may log something itself. Clearing after it leaves just the
        // events of the host's value to be compared.
        Events().clear();
        g_hostCode = -1;
        manager->SetParameter(0, s.value);
        EXPECT_EQ(TakeEvents(), s.sent) << s.value;
        EXPECT_EQ(g_hostCode, -1) << "a host value is never reported back";
    }
    // A host value goes to the current value and to the current program's stored value, since the
    // parameter is not locked.
    EXPECT_EQ(param->m_value, 0.5f);
    EXPECT_EQ(param->m_values[0], 0.5f);
    // Redraw deferral is counted, so it must be back at 0 after the host values or redraws would
    // stay held back.
    EXPECT_EQ(g_deferRedraws, 0);

    // A value from the schematic is reported with the automation index.
    CPresetProbe* value = Feed(param, 1, ctFloat, "v");
    value->m_float = 0.75f;
    // The same change coming through input 1 is reported with code 7, so the silence in the steps
    // above was not caused by a callback that was never reachable.
    param->L2R_TriggerId(Id(), 1);
    EXPECT_EQ(g_hostCode, 7);
    EXPECT_EQ(g_hostIndex, 0);
    EXPECT_EQ(g_hostValue, 0.75f);
}

TEST_F(PresetTest, OwnEchoesAreIgnored) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    CPresetProbe* value = Feed(param, 1, ctFloat, "v");
    // Output 0 feeds the value input back: the same trigger id returns and is dropped.
    Link(Root(), param, 0, param, 1);
    CPresetProbe* before = Watch(param, 1, "before");
    Events().clear();
    value->m_float = 0.5f;
    param->L2R_TriggerId(Id(), 1);
    // One "before" is the proof. If the returning trigger were handled as a new value, the
    // parameter would send again and a second "before" would be logged.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"before"});
    EXPECT_EQ(param->m_value, 0.5f);
    // The schematic answers the Before trigger with another host value: busy drops it.
    before->m_onTrigger = [param] { param->SetValue(0, 99.0f); };
    param->SetValue(0, 0.25f);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"before"});
    EXPECT_EQ(param->m_value, 0.25f);
}

TEST_F(PresetTest, ParameterShrunkBelowItsProgramIgnoresValuesUntilOneIsMadeCurrent) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    CPresetProbe* value = Feed(param, 1, ctFloat, "v");
    param->L2R_SetNProgs(4, 0);
    param->L2R_SetCurrentProg(3, 0, 1);
    // Program 3 stays current although the valid numbers are now 0 and 1. The value 0.5 has no
    // program to belong to, so both the current value and the output remain 0.0.
    param->L2R_SetNProgs(2, 0);
    value->m_float = 0.5f;
    param->L2R_TriggerId(Id(), 1);
    EXPECT_EQ(param->m_value, 0.0f);
    EXPECT_EQ(param->R2L_GetFloat(Id(), 0), 0.0f);
    // Counts that size nothing are stored without growing the table.
    for (const int count : {0, -5, 10000, 2000000000}) {
        param->L2R_SetNProgs(count, 0);
        EXPECT_EQ(param->m_count, count);
        EXPECT_EQ(param->m_capacity, 4);
    }
}

// ---- VST Parameter Array ----------------------------------------------------------------------

class PresetArrayTest : public PresetTest {
protected:
    // Def is set to 0.5 before N is triggered, so the five entries start at 0.5 rather than 0.0.
    void SetUp() override {
        PresetTest::SetUp();
        array = Add<CInstPresetArray>(Root(), kPresetArrayTypeId);
        def = Feed(array, 9, ctFloat, "def");
        def->m_float = 0.5f;
        n = Feed(array, 1, ctInt, "n");
        SetEntries(5);
    }
    // Entries change when the N input is triggered, not when the source changes, so both are done
    // together here.
    void SetEntries(int entries) {
        n->m_int = entries;
        array->L2R_TriggerId(Id(), 1);
    }
    CInstPresetArray* array = nullptr;
    CPresetProbe* def = nullptr;
    CPresetProbe* n = nullptr;
};

TEST_F(PresetArrayTest, WholeArrayIsFittedAndResetFillsEveryEntry) {
    CPresetProbe* whole = Feed(array, 10, ctFloatArray, "array");
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    };
    // Five entries are expected either way. Three values are topped up with Def, here 0.5 twice,
    // and eight are cut after the fifth. The result goes to the current array and to program 0
    // alike.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3, 0.5f, 0.5f}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        whole->m_floats = c.in;
        array->L2R_TriggerId(Id(), 10);
        EXPECT_EQ(array->m_current, c.out);
        EXPECT_EQ(array->m_programs[0], c.out);
    }
    // Def is changed first because reset reads it when triggered: all five entries become 0.25,
    // including those that held 4 and 5.
    def->m_float = 0.25f;
    Feed(array, 11, ctTrigger, "reset");
    array->L2R_TriggerId(Id(), 11);
    EXPECT_EQ(array->m_current, std::vector<float>(5, 0.25f));
    // N grows every program and the current array with Def; a negative N means no entries.
    array->L2R_SetNProgs(3, 0);
    SetEntries(7);
    for (const auto& program : array->m_programs)
        EXPECT_EQ(program.size(), 7u);
    // Entry 6 did not exist before N went from 5 to 7, so it shows the present Def of 0.25.
    EXPECT_EQ(array->m_current[6], 0.25f);
    SetEntries(-4);
    EXPECT_EQ(array->GetEntryCount(), 0);
    EXPECT_TRUE(array->m_current.empty());
}

TEST_F(PresetArrayTest, HostEntriesAreNamedPerEntryAndRangeChecked) {
    Feed(array, 4, ctString, "name")->m_text = "Osc";
    CPresetProbe* disp = Feed(array, 5, ctString, "disp");
    CPresetProbe* index = Watch(array, 2, "index");
    // The display text follows the index the array shows while it is asked.
    index->m_onTrigger = [this, disp] { disp->m_text.Format("entry %d", array->R2L_GetInt(0, 2)); };
    // The single parameter is there to take host number 0. The array then starts at number 1, and
    // its entries 0 to 4 are host numbers 1 to 5, so a mix-up of host number and entry becomes
    // visible.
    auto* manager = Add<CInstPresetManager>(Root(), kPresetManagerTypeId);
    auto* before = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, before, 0);
    Link(Root(), manager, 0, array, 0);
    manager->CollectParameters();
    ASSERT_EQ(array->m_automationIndex, 1);

    // Names count entries from 1: host number 3 is entry 2 and is called "Osc-3". The display text
    // uses the index the array sends out, which counts from 0, so host number 4 asks for "entry
    // 3".
    EXPECT_EQ(manager->GetParameterName(1), "Osc-1");
    EXPECT_EQ(manager->GetParameterName(3), "Osc-3");
    EXPECT_EQ(manager->GetParameterDisplay(4), "entry 3");
    EXPECT_EQ(array->m_index, 0) << "the index is restored";
    // Host number 2 less the automation index 1 is entry 1, and reading through the manager must
    // find the same place.
    manager->SetParameter(2, 0.75f);
    EXPECT_EQ(array->m_current[1], 0.75f);
    EXPECT_EQ(manager->GetParameter(2), 0.75f);

    // Host numbers outside the array: nothing, 0.0 or empty, and the entries stay.
    const std::vector<float> kept = array->m_current;
    // With entries at host numbers 1 to 5, 0 and 6 are the nearest misses. The last is the
    // smallest int, where taking the automation index away would overflow; it is written as a
    // subtraction because 2147483648 does not fit in an int.
    for (const int h : {0, 6, 100, -100, -2147483647 - 1}) {
        array->SetValue(h, 9.0f);
        EXPECT_EQ(array->GetValue(h), 0.0f) << h;
        EXPECT_EQ(array->GetDisplay(h), "") << h;
        EXPECT_EQ(array->GetLabel(h), "") << h;
        EXPECT_EQ(array->GetName(h), "") << h;
    }
    EXPECT_EQ(array->m_current, kept);
    // For names, -1 asks for the array's own name without an entry number, which is why it is
    // missing from the list of refused numbers above.
    EXPECT_EQ(array->GetName(-1), "Osc");
}

// ---- Preset Manager ---------------------------------------------------------------------------

class ManagerTest : public PresetTest {
protected:
    // Output 0 leads to the probe that stands for the preset parameters, so it logs what the
    // manager pushes to them. Outputs 1 to 5 each have a watcher named after them. Together the
    // log shows pushes and sends in their real order.
    void SetUp() override {
        PresetTest::SetUp();
        manager = Add<CInstPresetManager>(Root(), kPresetManagerTypeId);
        params = Probe(ctPreset, "params");
        Link(Root(), manager, 0, params, 0);
        nprogs = Feed(manager, 0, ctInt, "nprogs");
        for (int out = 1; out <= 5; ++out)
            Watch(manager, out, "out" + std::to_string(out));
        // Linking and adding components may log events, so the log is emptied last and tests start
        // from nothing.
        Events().clear();
    }
    void SetCount(int count) {
        nprogs->m_int = count;
        manager->L2R_TriggerId(Id(), 0);
    }
    // Reads an output as a linked component would, with a fresh id. Output 3 gives the list of
    // names, output 2 the current name and output 0 a short status text.
    CString Text(int out) { return manager->R2L_GetString(Id(), out, 0); }
    CInstPresetManager* manager = nullptr;
    CPresetProbe* params = nullptr;
    CPresetProbe* nprogs = nullptr;
};

TEST_F(ManagerTest, ProgramCountGrowsNamesAndClampsTheCurrentProgram) {
    SetCount(4);
    // The parameters learn the new count before the manager's outputs send, so whatever reacts to
    // an output already finds them at their new size.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"params nprogs 4", "out1", "out2", "out3"}));
    EXPECT_EQ(Text(3), "Program 1\r\nProgram 2\r\nProgram 3\r\nProgram 4");
    CPresetProbe* prog = Feed(manager, 1, ctInt, "prog");
    prog->m_int = 3;
    manager->L2R_TriggerId(Id(), 1);
    manager->SetCurrentProgramName("Fourth");
    TakeEvents();

    // Program 3 is current when the count drops to 2, so the manager moves to the last valid
    // program, 1. The count is pushed first, then the full program change runs from "out4" to
    // "out5", and the usual sends of a count change close it.
    SetCount(2);
    EXPECT_EQ(manager->m_currentProgram, 1);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"params nprogs 2", "out4", "params prog 1 force",
                                                      "out1", "out2", "out5", "out1", "out2", "out3"}));
    EXPECT_EQ(Text(3), "Program 1\r\nProgram 2");
    // The name of program 3 was not in the list while the count was 2, but it was not erased
    // either, so growing again shows "Fourth" instead of "Program 4".
    SetCount(4);
    EXPECT_EQ(Text(3), "Program 1\r\nProgram 2\r\nProgram 3\r\nFourth") << "names kept while shrunk";
}

TEST_F(ManagerTest, InputsShareOneTriggerMemoAndSaveHasItsOwn) {
    SetCount(3);
    Feed(manager, 1, ctInt, "prog");
    TakeEvents();
    const int id = Id();
    manager->L2R_TriggerId(id, 1);
    // The new count of 2 would be visible at once if the trigger were handled. Input 1 has already
    // used this id, so the count stays 3.
    nprogs->m_int = 2;
    manager->L2R_TriggerId(id, 0);
    EXPECT_EQ(manager->m_programCount, 3) << "same id on NPrgs: not handled";
    // The Save input accepts an id already used on inputs 1 and 0, because it remembers its own
    // last id. Sending it a second time on Save is dropped.
    manager->L2R_TriggerId(id, 4);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"params save"});
    manager->L2R_TriggerId(id, 4);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ManagerTest, OwnSendsJoinTheMemoSoEchoesAreDropped) {
    SetCount(3);
    // Prog reads 1 plus the current program that output 1 feeds back.
    CPresetProbe* prog = Feed(manager, 1, ctInt, "prog");
    prog->m_int = 1;
    // Linked sources add up, so Prog now reads 1 plus the current program. While program 0 is
    // being set, output 1 triggers Prog, which would read 1 + 0 and switch to program 1 if the id
    // were not already known.
    Link(Root(), manager, 1, manager, 1);
    manager->SetCurrentProgram(0, true, true);
    EXPECT_EQ(manager->m_currentProgram, 0) << "the echo of output 1 would have chosen program 1";
    // A fresh id is handled: 1 + 0 selects program 1. Output 1 then returns to Prog, where 1 + 1
    // would select program 2, and that echo is dropped as well.
    manager->L2R_TriggerId(Id(), 1);
    EXPECT_EQ(manager->m_currentProgram, 1);
}

TEST_F(ManagerTest, OutputTextsAndCountsThatSizeNothing) {
    struct Case {
        int count;
        CString presetText;
        CString names;
    };
    SetCount(3);
    CPresetProbe* names = Feed(manager, 5, ctString, "names");
    // The text is split at commas. The empty middle part gives no name, so the list falls back to
    // "Program 2" for that place.
    names->m_text = "a,,c";
    manager->L2R_TriggerId(Id(), 5);
    // The status text shows the current program and the last valid number, both from 0, and then
    // the count: three programs read "0/2" and "total=3". Counts below one give a fixed text and
    // no names.
    const Case cases[] = {
        {3, "PRESET prog=0/2 total=3", "a\r\nProgram 2\r\nc"},
        {0, "PRESET no programs", ""},
        {-3, "PRESET no programs", ""},
        {1, "PRESET prog=0/0 total=1", "a"},
    };
    for (const Case& c : cases) {
        SetCount(c.count);
        EXPECT_EQ(manager->m_programCount, c.count);
        EXPECT_EQ(Text(0), c.presetText) << c.count;
        EXPECT_EQ(Text(3), c.names) << c.count;
    }
    // Stored, but sent nowhere and sizing nothing.
    TakeEvents();
    // Each count is stored and yet pushes nothing to the parameters. The event check comes before
    // CollectParameters, whose own events are then thrown away.
    for (const int count : {0, -1, 10000, 2147483647}) {
        SetCount(count);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{}) << count;
        manager->CollectParameters();
        TakeEvents();
        EXPECT_TRUE(manager->m_chunkTable.empty()) << count;
        // 24 characters and the terminating zero.
        char buffer[25];
        // The index is checked against the stored count, even one that sizes nothing: 5 is
        // accepted for 10000 and 2147483647 and refused for 0 and -1.
        EXPECT_EQ(manager->GetProgramNameIndexed(0, 5, buffer), count > 5) << count;
    }
    // The count is still 2147483647 here, so just the start is compared. "a" and its line end take
    // 3 characters, "Program 2" 11, "c" 3, and "Program" fills the remaining 7 of 24.
    EXPECT_EQ(Text(3).Left(24), "a\r\nProgram 2\r\nc\r\nProgram");
}

TEST_F(ManagerTest, NameInputIsCutTo24CharactersAndOtherNamesKeepTheirLength) {
    SetCount(2);
    // 26 letters and 4 digits make 30 characters, 6 more than the name input keeps.
    const CString thirty = "abcdefghijklmnopqrstuvwxyz0123";
    Feed(manager, 2, ctString, "name")->m_text = thirty;
    manager->L2R_TriggerId(Id(), 2);
    EXPECT_EQ(Text(2), thirty.Left(24));
    manager->L2R_TriggerId(Id(), 4); // Save stores the whole text
    EXPECT_EQ(Text(2), thirty);
    CPresetProbe* names = Feed(manager, 5, ctString, "names");
    names->m_text = thirty + ",x";
    manager->L2R_TriggerId(Id(), 5);
    EXPECT_EQ(manager->GetCurrentProgramName(), thirty);
    manager->SetCurrentProgramName(thirty + "!");
    EXPECT_EQ(manager->GetCurrentProgramName(), thirty + "!");

    // One byte larger than the 25 expected to be written. It is filled with 'Z' so that a write
    // past the terminating zero would change the last byte.
    char buffer[26];
    std::memset(buffer, 'Z', sizeof buffer);
    ASSERT_TRUE(manager->GetProgramNameIndexed(0, 0, buffer));
    EXPECT_EQ(std::string(buffer), std::string(thirty.Left(24).GetString()));
    EXPECT_EQ(buffer[25], 'Z') << "25 bytes written";
    ASSERT_TRUE(manager->GetProgramNameIndexed(0, 1, buffer));
    EXPECT_STREQ(buffer, "x");
    // A stored name that is empty must not reach the host as an empty string. Index 1 is answered
    // with the default, which counts from 1.
    manager->m_programNames[1].Empty();
    ASSERT_TRUE(manager->GetProgramNameIndexed(0, 1, buffer));
    EXPECT_STREQ(buffer, "Program 2");
    EXPECT_FALSE(manager->GetProgramNameIndexed(0, 2, buffer));
    EXPECT_FALSE(manager->GetProgramNameIndexed(0, -1, buffer));
}

TEST_F(ManagerTest, UnlockingStoresTheProgramAndTheNameThenSendsTheLock) {
    SetCount(2);
    CPresetProbe* lock = Feed(manager, 3, ctBoolean, "lock");
    lock->m_bool = true;
    manager->L2R_TriggerId(Id(), 3);
    // The name source is linked but never triggered, so "Kept" can only arrive because unlocking
    // reads the name input itself.
    Feed(manager, 2, ctString, "name")->m_text = "Kept";
    TakeEvents();
    lock->m_bool = false;
    manager->L2R_TriggerId(Id(), 3);
    // The save comes before the lock is released. Locked parameters keep their changes out of the
    // program until they are told to save, so the values reach the program first.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"params save", "out2", "out3", "params lock 0"}));
    EXPECT_EQ(Text(2), "Kept");
}

TEST_F(ManagerTest, HostParametersAreOrderedByOrderNumberThenName) {
    struct Made {
        int type;
        const char* name;
        int order;
    };
    // Order numbers are compared first and names second: "none" with -1 leads, then A, Arr and B
    // share order 1. S has the order 0 but holds text, so it gets no host number.
    const Made made[] = {
        {kPresetParamTypeId, "B", 1}, {kPresetStringTypeId, "S", 0},    {kPresetArrayTypeId, "Arr", 1},
        {kPresetParamTypeId, "A", 1}, {kPresetParamTypeId, "none", -1},
    };
    for (const Made& m : made) {
        auto* p = Add<CInstPresetBase>(Root(), m.type);
        p->m_order = m.order;
        Link(Root(), manager, 0, p, 0);
        // The name input is number 4 on the array and number 2 on the other two kinds.
        Feed(p, m.type == kPresetArrayTypeId ? 4 : 2, ctString)->m_text = m.name;
        if (m.type == kPresetArrayTypeId) {
            Feed(p, 1, ctInt)->m_int = 2;
            p->L2R_TriggerId(Id(), 1);
        }
    }
    // The array counts once for each of its two entries: none, A and B make three, Arr adds two.
    // The loop below asks for a sixth name to show that a number past the end gives an empty one.
    EXPECT_EQ(manager->CountParameters(), 5);
    manager->CollectParameters();
    std::vector<std::string> names;
    for (int n = 0; n < 6; ++n)
        names.push_back(manager->GetParameterName(n).GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"none", "A", "Arr-1", "Arr-2", "B", ""}));
    EXPECT_EQ(manager->m_stringParams.size(), 1u);
    EXPECT_EQ(manager->m_presetParams.size(), 5u);
    EXPECT_TRUE(manager->CanBeAutomated(4));
    EXPECT_FALSE(manager->CanBeAutomated(5));
    // Two programs: (5 + 8) x 2 floats for values, 1 x 2 x 64 for the string.
    SetCount(2);
    manager->CollectParameters();
    EXPECT_EQ(manager->m_chunkTable.size(), size_t(13 * 2 + 128));
}

TEST_F(ManagerTest, ProgramChangeBracketFollowsOptsAndSendsAfterUnderTheAudioLock) {
    SetCount(3);
    CPresetProbe* opts = Feed(manager, 6, ctInt, "opts");
    CPresetProbe* voices = Probe(ctFloat, "voices");
    m_synth->AddVoiceSource(voices);
    CPresetProbe* midiVoices = Probe(ctFloat, "midi");
    // Must directly follow the creation of midiVoices, because it changes the symbol of the probe
    // made last.
    m_symbols.back()->m_typeId = 365;
    m_synth->AddMidiVoiceComponent(midiVoices);
    CEngineComponentCalls calls;
    calls.midiVoiceReset = [](CInst*) { Events().push_back("reset voices"); };
    // The call table is shared by the whole process, so the previous one is kept and put back at
    // the end of the test.
    const CEngineComponentCalls saved = SetEngineComponentCalls(calls);

    CPresetProbe* before = Watch(manager, 4, "before");
    // The hooks run during the sends and record what the engine looks like at that moment.
    // "before" fires on output 4, before the parameters are told the new program; "after" fires on
    // output 5, once they have been.
    before->m_onTrigger = [] { Events().push_back(g_asioSilent ? "silent" : "sounding"); };
    CPresetProbe* after = Watch(manager, 5, "after");
    after->m_onTrigger = [this] {
        Events().push_back(m_synth->m_audioMutex.HeldByThisThread() ? "locked" : "unlocked");
        Events().push_back(m_synth->m_suspendRecompile ? "suspended" : "recompile allowed");
    };
    struct Case {
        int opts;
        std::vector<std::string> events;
    };
    // With opts 0 the change releases voices, silences the audio and resets the MIDI voices at the
    // end. With 7 all three are left out, while the order of the sends and the lock held around
    // output 5 stay the same.
    const Case cases[] = {
        {0,
         {"voices release", "out4", "before", "silent", "params prog 1 force", "out1", "out2", "out5",
          "after", "locked", "recompile allowed", "reset voices"}},
        {1 + 2 + 4,
         {"out4", "before", "sounding", "params prog 1 force", "out1", "out2", "out5", "after", "locked",
          "recompile allowed"}},
    };
    for (const Case& c : cases) {
        opts->m_int = c.opts;
        TakeEvents();
        manager->SetCurrentProgram(1, true, true);
        EXPECT_EQ(TakeEvents(), c.events) << c.opts;
        // Both must be back at 0 after each change, or the audio would stay silent and the next
        // change would start nested.
        EXPECT_EQ(m_synth->m_changeDepth, 0);
        EXPECT_EQ(g_asioSilent, 0);
    }
    ReplaceEngineComponentCalls(saved);
    // The probes are taken off the engine's lists by hand, mirroring the two registrations at the
    // start.
    m_synth->RemoveVoiceSource(voices);
    m_synth->RemoveMidiVoiceComponent(midiVoices);
}

TEST_F(ManagerTest, ManagerRegistersWithItsModuleAndTheEngine) {
    EXPECT_EQ(Root()->m_pPresetManager, manager);
    EXPECT_EQ(m_synth->m_presetManagers.size(), 1u);
    // Disconnecting clears both the module's pointer and the engine's list. Reconnecting restores
    // both without leaving a second entry in the list.
    manager->Disconnect();
    EXPECT_EQ(Root()->m_pPresetManager, nullptr);
    EXPECT_TRUE(m_synth->m_presetManagers.empty());
    manager->Reconnect();
    EXPECT_EQ(Root()->m_pPresetManager, manager);
    EXPECT_EQ(m_synth->m_presetManagers.size(), 1u);
    // The engine's re-initialisation re-reads the program inputs.
    nprogs->m_int = 6;
    manager->m_programCount = 1;
    TakeEvents();
    m_synth->NotifyPresetManagers();
    EXPECT_EQ(manager->m_programCount, 6);
    // The parameters get the count and then the current program without force, and none of the
    // manager's own outputs send.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"params nprogs 6", "params prog 0"}));
}

TEST_F(ManagerTest, ADeletedParameterLeavesAnEmptyPlaceUntilTheNextCollection) {
    auto* first = Add<CInstPreset>(Root(), kPresetParamTypeId);
    auto* second = Add<CInstPreset>(Root(), kPresetParamTypeId);
    for (CInst* p : {static_cast<CInst*>(first), static_cast<CInst*>(second)})
        Link(Root(), manager, 0, p, 0);
    // Explicit order numbers fix which parameter gets which host number, so the deletion below is
    // known to hit number 0.
    first->m_order = 0;
    second->m_order = 1;
    manager->CollectParameters();
    second->m_value = 0.5f;
    Root()->GetContents()->DeleteInst(first);
    // Host numbers stay: 0 is empty now, 1 is still the second parameter.
    EXPECT_EQ(manager->GetParameter(0), 0.0f);
    manager->SetParameter(0, 0.25f);
    EXPECT_EQ(manager->GetParameterName(0), "");
    EXPECT_FALSE(manager->CanBeAutomated(0));
    EXPECT_EQ(manager->GetParameter(1), 0.5f);
    // A new collection closes the gap, so the second parameter moves from host number 1 to 0.
    // Until then a host may go on using the numbers it knows.
    manager->CollectParameters();
    EXPECT_EQ(manager->m_automationParams, std::vector<CInstPresetBase*>{second});
}

// ---- Host calls through the top module -----------------------------------------------------------

TEST_F(ManagerTest, HostCallsThroughTheModuleRunOnTheGuiThread) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, param, 0);
    Feed(param, 2, ctString, "name")->m_text = "Cutoff";
    std::thread::id sentOn;
    // The hook notes the thread that performs the send. That is how the test tells a value applied
    // here from one applied directly on the host's thread.
    Watch(param, 0, "value")->m_onTrigger = [&] { sentOn = std::this_thread::get_id(); };
    Root()->CollectParameters();
    EXPECT_EQ(Root()->GetParameterName(0), "Cutoff");
    EXPECT_EQ(Root()->GetParameterName(1), "");

    int argc = 1;
    char arg0[] = "preset_test";
    char* argv[] = {arg0, nullptr};
    CQtApplication app(argc, argv);
    // The bounded wait is tested below; a slow, loaded or instrumented run must not drop these
    // calls before the loop first takes them up.
    SetPresetHostWaitMilliseconds(60000);
    ProcessGuiEvents(10);
    std::atomic<bool> done{false};
    float value = -1.0f;
    CString name;
    // Plays the host. Its three calls are made one after another, and reading the value back gives
    // 0.5 only if the set has finished by then.
    std::thread host([&] {
        Root()->SetParameter(0, 0.5f);
        value = Root()->GetParameter(0);
        name = Root()->GetParameterName(0);
        done = true;
    });
    // This thread has to run events while it waits. Joining straight away would leave the host's
    // calls queued with nobody to take them up.
    while (!done)
        ProcessGuiEvents(10);
    host.join();
    SetPresetHostWaitMilliseconds(1000);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(name, "Cutoff");
    EXPECT_EQ(sentOn, std::this_thread::get_id()) << "the host's value was applied on the GUI thread";

    // Without a manager the module answers neutrally.
    Root()->m_pPresetManager = nullptr;
    EXPECT_EQ(Root()->GetParameter(0), 0.0f);
    EXPECT_EQ(Root()->GetParameterName(0), "");
    EXPECT_EQ(Root()->GetCurrentProgramName(), "");
    char buffer[25];
    EXPECT_FALSE(Root()->GetProgramNameIndexed(0, 0, buffer));
    // Clearing the pointer did not remove the manager, so it is put back before the fixture is
    // taken down.
    Root()->m_pPresetManager = manager;
}

// A GUI thread that does not take a host call up in time: the host thread gets the neutral answer
// and goes on, the time-out is counted, and the dropped call never runs later.
TEST_F(ManagerTest, AHostCallTheGuiThreadDoesNotTakeUpTimesOut) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, param, 0);
    Feed(param, 2, ctString, "name")->m_text = "Cutoff";
    Root()->CollectParameters();
    Root()->SetParameter(0, 0.5f);

    int argc = 1;
    char arg0[] = "preset_test";
    char* argv[] = {arg0, nullptr};
    CQtApplication app(argc, argv);
    SetPresetHostWaitMilliseconds(20);
    // The counter goes on from test to test, so the expectations look at the difference.
    const long before = PresetHostTimeouts();
    // Name and value start with something that is not a neutral answer. An empty name and 0.0
    // afterwards therefore prove that the calls replaced them.
    CString name = "unset";
    float value = -1.0f;
    // This thread runs no events meanwhile: the calls wait in the queue.
    std::thread host([&] {
        Root()->SetParameter(0, 0.75f);
        name = Root()->GetParameterName(0);
        value = Root()->GetParameter(0);
    });
    // Joining without running events is intended here: each of the three calls has to wait out its
    // 20 milliseconds, which gives a difference of 3.
    host.join();
    SetPresetHostWaitMilliseconds(1000);
    EXPECT_EQ(PresetHostTimeouts() - before, 3);
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, 0.0f);
    // Gives anything left in the queue its chance to run. If the dropped call were still alive,
    // the parameter would now read 0.75 instead of 0.5.
    ProcessGuiEvents(10);
    EXPECT_EQ(Root()->GetParameter(0), 0.5f) << "the dropped SetParameter never ran";

    // Taken up in time, the calls answer as before.
    std::atomic<bool> done{false};
    std::thread again([&] {
        name = Root()->GetParameterName(0);
        done = true;
    });
    while (!done)
        ProcessGuiEvents(10);
    again.join();
    EXPECT_EQ(name, "Cutoff");
    EXPECT_EQ(PresetHostTimeouts() - before, 3);
}

// A host that holds a lock of its own while it calls in, and a call that, run on the GUI thread,
// notifies the host application, which needs that lock: the call ends without waiting for the
// host, which gets its answer in time (no time-out), and the notice reaches the host from the
// notice thread once it has let go of its lock.
// A plain mutex tried in a loop: the thread sanitizer does not follow a timed mutex's clock wait.
std::mutex g_hostLock;
std::atomic<bool> g_hostStuck{false};
std::atomic<int> g_hostNotices{0};
// Acts as a host that cannot take a notice while its own lock is held. It tries every millisecond,
// counts the notice once it has the lock, and after the limit sets the stuck flag and leaves
// without counting.
intptr_t HostNeedingItsLock(intptr_t, int, void*) {
    // The limit only keeps a broken build from hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_hostLock.try_lock()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            g_hostStuck = true;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++g_hostNotices;
    g_hostLock.unlock();
    return 0;
}

TEST_F(ManagerTest, AHostCallThatRunsIntoTheHostEndsInTime) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, param, 0);
    Feed(param, 2, ctString, "name")->m_text = "Cutoff";
    int argc = 1;
    char arg0[] = "preset_test";
    char* argv[] = {arg0, nullptr};
    CQtApplication app(argc, argv);
    SetPresetHostWaitMilliseconds(60000); // the GUI thread takes the call up, however slowly
    // A short run limit, so that a call held up on the GUI thread would show within the test.
    SetPresetHostRunMilliseconds(100);
    g_hostMode = 1;
    m_synth->m_hostCallback = &HostNeedingItsLock;
    m_synth->m_hostUserData = 1;
    g_hostStuck = false;
    g_hostNotices = 0;
    const long before = PresetHostTimeouts();
    std::atomic<bool> done{false};
    // The lock is held from before the call until the thread's function ends. A notice made during
    // the collection can therefore get through only after this call has returned.
    std::thread host([&] {
        std::lock_guard<std::mutex> own(g_hostLock);
        Root()->CollectParameters();
        done = true;
    });
    while (!done)
        ProcessGuiEvents(10);
    host.join();
    ProcessGuiEvents(10);
    // Comes after the join, when the lock is free. The notice is delivered on another thread, so
    // its counter may be read only once the pending notices are through.
    EXPECT_TRUE(FlushHostNotices(std::chrono::seconds(30)));
    SetPresetHostRunMilliseconds(10000);
    SetPresetHostWaitMilliseconds(1000);
    m_synth->m_hostCallback = nullptr;
    EXPECT_FALSE(g_hostStuck) << "the host waited for the call while the call waited for the host";
    EXPECT_EQ(PresetHostTimeouts() - before, 0);
    EXPECT_EQ(g_hostNotices, 1) << "the notice reached the host on the GUI thread";
    EXPECT_EQ(Root()->GetParameterName(0), "Cutoff") << "the parameters were collected";
}

// The same host closes the plug-in right after the call, its lock still held: the engine's end
// waits for no call that waits for the host, and the notice, if the engine still lived when it
// was made, reaches the host once it has let go.
TEST_F(ManagerTest, APlugInClosedByAHostThatHoldsItsLockEndsWhileTheCallsNoticeWaits) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, param, 0);
    int argc = 1;
    char arg0[] = "preset_test";
    char* argv[] = {arg0, nullptr};
    CQtApplication app(argc, argv);
    SetPresetHostWaitMilliseconds(60000);
    SetPresetHostRunMilliseconds(100);
    g_hostMode = 1;
    m_synth->m_hostCallback = &HostNeedingItsLock;
    m_synth->m_hostUserData = 1;
    g_hostStuck = false;
    g_hostNotices = 0;
    std::atomic<bool> closed{false};
    // Call and close happen on the same thread under the same lock. After the reset the parameter,
    // the manager and the module are gone, so nothing below touches them.
    std::thread host([&] {
        std::lock_guard<std::mutex> own(g_hostLock);
        Root()->CollectParameters();
        m_synth.reset();
        closed = true;
    });
    while (!closed)
        ProcessGuiEvents(10);
    host.join();
    ProcessGuiEvents(10);
    SetPresetHostRunMilliseconds(10000);
    SetPresetHostWaitMilliseconds(1000);
    EXPECT_FALSE(g_hostStuck) << "the engine's end waited for a call that waited for the host";
    // Either count is right: the close may come before the notice is made, which leaves 0, or
    // after it, which gives 1.
    EXPECT_LE(g_hostNotices, 1);
}

// A host call queued for the GUI thread when another host thread closes the plug-in: the engine's
// end answers it as failed at once (no time-out), and the GUI thread, running its events
// afterwards, never runs it on the freed module.
TEST_F(ManagerTest, HostCallsQueuedWhenThePlugInClosesAreAnsweredAsFailedAndNeverRun) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, param, 0);
    Feed(param, 2, ctString, "name")->m_text = "Cutoff";
    Root()->CollectParameters();
    ASSERT_EQ(Root()->GetParameterName(0), "Cutoff");
    int argc = 1;
    char arg0[] = "preset_test";
    char* argv[] = {arg0, nullptr};
    CQtApplication app(argc, argv);
    // Long enough that a call the engine's end leaves queued is seen waiting; short enough that
    // it is dropped by its time-out before this thread runs any event.
    SetPresetHostWaitMilliseconds(3000);
    const long before = PresetHostTimeouts();
    // Taken before the threads start, because the calling thread must not look it up through an
    // engine that another thread is ending.
    CInstCustom* module = Root();
    std::atomic<bool> calling{false}, answered{false};
    CString name = "unset";
    std::thread caller([&] {
        calling = true;
        name = module->GetParameterName(0);
        answered = true;
    });
    // The flag says that the thread is about to call, not that the call is queued. The pause after
    // the loop gives it time to get there.
    while (!calling)
        std::this_thread::yield();
    // This thread runs no events: the call waits in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread closer([&] { m_synth.reset(); });
    closer.join();
    // About 300 milliseconds have passed and at most 1000 more are allowed, well short of the 3000
    // the call may wait. An answer within this limit must come from the engine's end and not from
    // the time-out.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (!answered && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(answered) << "the call was still waiting after the engine ended";
    caller.join();
    // If the call were still in the queue, running events now would carry it out on a module that
    // no longer exists.
    ProcessGuiEvents(10);
    SetPresetHostWaitMilliseconds(1000);
    EXPECT_EQ(name, "");
    EXPECT_EQ(PresetHostTimeouts() - before, 0);
}

// A host's value travels with the automation flag set, so redraw components defer their
// redraws; afterwards the flag is what it was before the host's call.
TEST_F(ManagerTest, HostAutomationTravelsWithTheAutomationFlag) {
    auto* param = Add<CInstPreset>(Root(), kPresetParamTypeId);
    Link(Root(), manager, 0, param, 0);
    int during = -1;
    Watch(param, 0, "value")->m_onTrigger = [&] { during = g_automating.load(); };
    Root()->CollectParameters();
    // Both earlier states are tried, since a version that merely clears the flag afterwards would
    // pass with 0 alone. The two rounds send different values because a value equal to the current
    // one sends nothing.
    for (const BYTE before : {BYTE(0), BYTE(1)}) {
        g_automating = before;
        during = -1;
        Root()->SetParameter(0, before ? 0.25f : 0.5f);
        EXPECT_EQ(during, 1) << int(before);
        EXPECT_EQ(g_automating.load(), before);
    }
    // The second round leaves the flag at 1, and it is a global that later tests would see.
    g_automating = 0;
}

// ---- Records ----------------------------------------------------------------------------------

using Bytes = std::vector<BYTE>;
using Writer = std::function<void(CArchive&)>;

// The archive is closed before the bytes are taken, so that anything it still buffers has reached
// the file.
Bytes Write(const Writer& write) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    write(ar);
    ar.Close();
    return file.Data();
}

// The version is passed by the caller and is not part of the bytes, so one helper can read a
// record as any version.
void Read(CInst* c, const Bytes& bytes, WORD version) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
}

Bytes Saved(CInst* c) {
    return Write([c](CArchive& ar) { c->SaveData(ar); });
}

class PresetRecordTest : public PresetTest {
protected:
    // Every shorter cut throws and leaves the component as a fresh one.
    void ExpectTruncationsFail(int typeId, const Bytes& whole, WORD version,
                               const std::function<Bytes(CInst*)>& state) {
        // A fresh component gives the reference state. Each cut then gets a new component of its
        // own, so an earlier failed load cannot influence a later one. The loop runs from an empty
        // record to one byte short of the whole.
        CInst* fresh = Add(Root(), typeId);
        const Bytes clean = state(fresh);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            CInst* c = Add(Root(), typeId);
            Bytes part(whole.begin(), whole.begin() + long(cut));
            EXPECT_THROW(Read(c, part, version), std::exception) << cut;
            EXPECT_EQ(state(c), clean) << "cut at " << cut;
        }
    }
};

TEST_F(PresetRecordTest, ParameterRecordAtEveryVersionGate) {
    struct Case {
        WORD version;
        Writer write;
        float value;
        BYTE locked;
        int order;
        BYTE record;
        BYTE recAfterLoad;
    };
    // Each row adds the field that begins with its version: the lock at 23, the current value at
    // 72, the order at 83 and the record flag at 101. Fields that are missing must take the
    // defaults 0, -1 and 0, and before 101 the Rec input is to be read after loading.
    const Case cases[] = {
        {22, [](CArchive& ar) { ar << 2 << 0.25f << 0.5f; }, 0.25f, 0, -1, 0, 1},
        {23, [](CArchive& ar) { ar << 2 << 0.25f << 0.5f << BYTE(1); }, 0.25f, 1, -1, 0, 1},
        {72, [](CArchive& ar) { ar << 2 << 0.25f << 0.5f << BYTE(1) << 0.875f; }, 0.875f, 1, -1, 0, 1},
        {83, [](CArchive& ar) { ar << 2 << 0.25f << 0.5f << BYTE(0) << 0.875f << 7; }, 0.875f, 0, 7, 0, 1},
        {101, [](CArchive& ar) { ar << 2 << 0.25f << 0.5f << BYTE(0) << 0.875f << 7 << BYTE(1); }, 0.875f, 0,
         7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto* p = Add<CInstPreset>(Root(), kPresetParamTypeId);
        const Bytes bytes = Write(c.write);
        Read(p, bytes, c.version);
        EXPECT_EQ(p->m_values, (std::vector<float>{0.25f, 0.5f}));
        EXPECT_EQ(p->m_count, 2);
        EXPECT_EQ(p->m_capacity, 2);
        EXPECT_EQ(p->m_value, c.value);
        EXPECT_EQ(p->m_locked, c.locked);
        EXPECT_EQ(p->m_order, c.order);
        EXPECT_EQ(p->m_record, c.record);
        EXPECT_EQ(p->m_readRecAfterLoad, c.recAfterLoad);
        // Saving writes the newest layout, so just this row can come back byte for byte.
        if (c.version == 101) {
            EXPECT_EQ(Saved(p), bytes);
            ExpectTruncationsFail(kPresetParamTypeId, bytes, c.version, Saved);
        }
    }
    // A record older than version 72 takes program 0's value, 0.0 for an empty table.
    auto* empty = Add<CInstPreset>(Root(), kPresetParamTypeId);
    // Set to something other than 0.0 first, so that the result has to come from the load.
    empty->m_value = 3.0f;
    Read(empty, Write([](CArchive& ar) { ar << 0; }), 22);
    EXPECT_EQ(empty->m_value, 0.0f);
    // A count the rest cannot hold is refused before anything is allocated.
    auto* damaged = Add<CInstPreset>(Root(), kPresetParamTypeId);
    // The record promises 2147483647 values and contains 4 bytes after the count. The component
    // must keep its single program.
    EXPECT_THROW(Read(damaged, Write([](CArchive& ar) { ar << 0x7FFFFFFF << 1.0f; }), 101),
                 CArchiveException);
    EXPECT_EQ(damaged->m_values.size(), 1u);
}

TEST_F(PresetRecordTest, ArrayRecordAtEveryVersionGate) {
    struct Case {
        WORD version;
        Writer write;
        std::vector<float> current;
        int order;
    };
    // Two programs of three entries each, stored program by program, followed by the lock byte.
    // Later versions append to this.
    const auto values = [](CArchive& ar) {
        ar << 2 << 3 << 1.f << 2.f << 3.f << 4.f << 5.f << 6.f << BYTE(1);
    };
    // Before version 72 the current array is not stored and is taken from program 0, giving 1, 2,
    // 3. From 72 it has its own three values, and from 83 the order number follows.
    const Case cases[] = {
        {71, values, {1, 2, 3}, -1},
        {72,
         [&](CArchive& ar) {
             values(ar);
             ar << 7.f << 8.f << 9.f;
         },
         {7, 8, 9},
         -1},
        {83,
         [&](CArchive& ar) {
             values(ar);
             ar << 7.f << 8.f << 9.f << 4;
         },
         {7, 8, 9},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto* a = Add<CInstPresetArray>(Root(), kPresetArrayTypeId);
        const Bytes bytes = Write(c.write);
        Read(a, bytes, c.version);
        EXPECT_EQ(a->m_programs, (std::vector<std::vector<float>>{{1, 2, 3}, {4, 5, 6}}));
        EXPECT_EQ(a->m_current, c.current);
        EXPECT_EQ(a->m_locked, 1);
        EXPECT_EQ(a->m_order, c.order);
        if (c.version == 83) {
            EXPECT_EQ(Saved(a), bytes);
            ExpectTruncationsFail(kPresetArrayTypeId, bytes, c.version, Saved);
        }
    }
    // Sizes the record cannot hold are refused before anything is allocated.
    for (const std::pair<int, int>& size :
         std::vector<std::pair<int, int>>{{-1, 2}, {2, -1}, {1000, 1000}, {0, 100000000}}) {
        auto* a = Add<CInstPresetArray>(Root(), kPresetArrayTypeId);
        EXPECT_THROW(Read(a, Write([size](CArchive& ar) { ar << size.first << size.second << BYTE(0); }), 71),
                     CArchiveException)
            << size.first << " x " << size.second;
        EXPECT_EQ(a->GetEntryCount(), 0);
    }
}

TEST_F(PresetRecordTest, StringAndManagerRecords) {
    // 300 characters are more than one byte can count, so the record has to carry the longer form
    // of a string length.
    const CString long300(std::string(300, 'q').c_str());
    const Bytes text =
        Write([&](CArchive& ar) { ar << 2 << CString("one") << long300 << BYTE(1) << CString("now") << 5; });
    auto* s = Add<CInstPresetString>(Root(), kPresetStringTypeId);
    Read(s, text, 108);
    EXPECT_EQ(s->m_strings, (std::vector<CString>{"one", long300}));
    EXPECT_EQ(s->m_capacity, 2);
    EXPECT_EQ(s->m_text, "now");
    EXPECT_EQ(s->m_order, 5);
    EXPECT_EQ(Saved(s), text);
    ExpectTruncationsFail(kPresetStringTypeId, text, 108, Saved);

    struct Case {
        WORD version;
        Writer write;
        BYTE locked;
        int count;
    };
    // The lock byte begins at version 24 and the program count at 64. Without a stored count the
    // number of names is used; with one the two may differ, here 3 programs with a single name.
    const Case cases[] = {
        {23, [](CArchive& ar) { ar << 1 << CString("a"); }, 0, 1},
        {24, [](CArchive& ar) { ar << 1 << CString("a") << BYTE(1); }, 1, 1},
        {64, [](CArchive& ar) { ar << 1 << CString("a") << BYTE(1) << 3; }, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Each round adds another manager to the same module, so the module's pointer to the
        // previous one is cleared first.
        Root()->m_pPresetManager = nullptr;
        auto* m = Add<CInstPresetManager>(Root(), kPresetManagerTypeId);
        const Bytes bytes = Write(c.write);
        Read(m, bytes, c.version);
        EXPECT_EQ(m->m_programNames, std::vector<CString>{"a"});
        EXPECT_EQ(m->m_locked, c.locked);
        EXPECT_EQ(m->m_programCount, c.count);
        if (c.version == 64) {
            EXPECT_EQ(Saved(m), bytes);
            ExpectTruncationsFail(kPresetManagerTypeId, bytes, c.version, Saved);
        }
    }
}

} // namespace
} // namespace wirelesstest
