/*
 * Checks how CSynth registers components by role and how it calls them back. A table of add,
 * remove and read functions drives one shared test over the role lists, and each row states how
 * its list treats duplicates. The components are fake addresses that are compared but not used as
 * objects. The last test swaps the engine's table of component calls for one that writes a log, so
 * the order and the state during each call can be checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "engine/component_calls.h"
#include "engine/synth.h"
#include "engine_test_env.h"

namespace {

// Every role list as a sequence of its entries, whatever its container.
template <class T> std::vector<CInst*> Entries(const CArray<T*>& a) {
    // Copies the entries into a plain vector, so that lists of different element types and
    // containers can be compared with one expected sequence.
    std::vector<CInst*> v;
    // The cast keeps the address as it is. That is enough here, since entries are only compared,
    // and it undoes the matching cast made when they were added.
    for (T* p : a)
        v.push_back(reinterpret_cast<CInst*>(p));
    return v;
}
// The same for roles kept in a linked list, in list order.
template <class T> std::vector<CInst*> Entries(const std::list<T*>& l) {
    std::vector<CInst*> v;
    for (T* p : l)
        v.push_back(reinterpret_cast<CInst*>(p));
    return v;
}
// The same for roles kept in a std::vector.
template <class T> std::vector<CInst*> Entries(const std::vector<T*>& a) {
    std::vector<CInst*> v;
    for (T* p : a)
        v.push_back(reinterpret_cast<CInst*>(p));
    return v;
}

// Once means that adding a component a second time changes nothing. Dup means that every add
// appends another entry.
enum class Add { Once, Dup };
// Every means that one remove takes out all entries of the component. FirstOnly takes out the
// earliest and leaves later ones.
enum class Remove { Every, FirstOnly };

// One role list with its two rules and the functions that reach it. The list's name, element type
// and container stay hidden inside the lambdas, so the test loop needs no special cases.
struct RoleCase {
    const char* name;
    Add add;
    Remove remove;
    // Returns nothing, so results of the add and remove methods are dropped here. They are checked
    // in a test of their own.
    std::function<void(CSynth&, CInst*)> doAdd;
    std::function<void(CSynth&, CInst*)> doRemove;
    // Gives a copy of the list at the time of the call, not a live view of it.
    std::function<std::vector<CInst*>(CSynth&)> entries;
};

// Passes a fake component off as the type that a role expects. The result is only good as an
// address and must not be dereferenced.
template <class T> T* As(CInst* c) { return reinterpret_cast<T*>(c); }

// A new role list needs a row here to be covered. Only the two host lists, "vst inputs" and "mono
// outs", remove a single entry at a time, and every role with Add::Once removes completely. The
// block hooks return their entries themselves and need no conversion.
std::vector<RoleCase> RoleCases() {
    return {
        {"voice sources", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddVoiceSource(c); },
         [](CSynth& s, CInst* c) { s.RemoveVoiceSource(c); }, [](CSynth& s) { return Entries(s.m_voiceSources); }},
        {"poly to monos", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddPolyToMono(c); },
         [](CSynth& s, CInst* c) { s.RemovePolyToMono(c); }, [](CSynth& s) { return Entries(s.m_polyToMonos); }},
        {"key down", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddKeyDownListener(c); },
         [](CSynth& s, CInst* c) { s.RemoveKeyDownListener(c); },
         [](CSynth& s) { return Entries(s.m_keyDownListeners); }},
        {"key up", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddKeyUpListener(c); },
         [](CSynth& s, CInst* c) { s.RemoveKeyUpListener(c); }, [](CSynth& s) { return Entries(s.m_keyUpListeners); }},
        {"mono to float", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddMonoToFloat(c); },
         [](CSynth& s, CInst* c) { s.RemoveMonoToFloat(c); }, [](CSynth& s) { return Entries(s.m_monoToFloats); }},
        {"mono to graph", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddMonoToGraph(c); },
         [](CSynth& s, CInst* c) { s.RemoveMonoToGraph(c); }, [](CSynth& s) { return Entries(s.m_monoToGraphs); }},
        {"debug", Add::Once, Remove::Every, [](CSynth& s, CInst* c) { s.AddDebugComponent(c); },
         [](CSynth& s, CInst* c) { s.RemoveDebugComponent(c); },
         [](CSynth& s) { return Entries(s.m_debugComponents); }},
        {"poly displays", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddPolyDisplay(c); },
         [](CSynth& s, CInst* c) { s.RemovePolyDisplay(c); }, [](CSynth& s) { return Entries(s.m_polyDisplays); }},
        {"block hooks", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddBlockHook(c); },
         [](CSynth& s, CInst* c) { s.RemoveBlockHook(c); }, [](CSynth& s) { return s.m_blockHooks.Entries(); }},
        {"sound processes", Add::Dup, Remove::Every,
         [](CSynth& s, CInst* c) { s.AddSoundProcess(As<CSoundProcess>(c)); },
         [](CSynth& s, CInst* c) { s.RemoveSoundProcess(As<CSoundProcess>(c)); },
         [](CSynth& s) { return Entries(s.m_soundProcesses); }},
        {"after load components", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddAfterLoadComponent(c); },
         [](CSynth& s, CInst* c) { s.RemoveAfterLoadComponent(c); },
         [](CSynth& s) { return Entries(s.m_afterLoadComponents); }},
        {"preset managers", Add::Dup, Remove::Every,
         [](CSynth& s, CInst* c) { s.AddPresetManager(As<CInstPresetManager>(c)); },
         [](CSynth& s, CInst* c) { s.RemovePresetManager(As<CInstPresetManager>(c)); },
         [](CSynth& s) { return Entries(s.m_presetManagers); }},
        {"sample position", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddSamplePosListener(c); },
         [](CSynth& s, CInst* c) { s.RemoveSamplePosListener(c); },
         [](CSynth& s) { return Entries(s.m_samplePosListeners); }},
        {"sample rate", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddSampleRateListener(c); },
         [](CSynth& s, CInst* c) { s.RemoveSampleRateListener(c); },
         [](CSynth& s) { return Entries(s.m_sampleRateListeners); }},
        {"wireless outputs", Add::Dup, Remove::Every,
         [](CSynth& s, CInst* c) { s.AddWirelessOutput(As<CInstWirelessOut>(c)); },
         [](CSynth& s, CInst* c) { s.RemoveWirelessOutput(As<CInstWirelessOut>(c)); },
         [](CSynth& s) { return Entries(s.m_wirelessOutputs); }},
        {"midi voices", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddMidiVoiceComponent(c); },
         [](CSynth& s, CInst* c) { s.RemoveMidiVoiceComponent(c); },
         [](CSynth& s) { return Entries(s.m_midiVoiceComponents); }},
        {"devices", Add::Dup, Remove::Every, [](CSynth& s, CInst* c) { s.AddDeviceComponent(c); },
         [](CSynth& s, CInst* c) { s.RemoveDeviceComponent(c); },
         [](CSynth& s) { return Entries(s.m_deviceComponents); }},
        {"vst inputs", Add::Dup, Remove::FirstOnly, [](CSynth& s, CInst* c) { s.AddVstInput(c); },
         [](CSynth& s, CInst* c) { s.RemoveVstInput(c); }, [](CSynth& s) { return Entries(s.m_hostInputs); }},
        {"mono outs", Add::Dup, Remove::FirstOnly, [](CSynth& s, CInst* c) { s.AddMonoExtOut(c); },
         [](CSynth& s, CInst* c) { s.RemoveMonoExtOut(c); }, [](CSynth& s) { return Entries(s.m_hostOutputs); }},
    };
}

// Runs the same sequence on each list: add a, b, a, then null, then remove a, an absent component,
// b and a again.
TEST(RegistryTest, RoleListsFollowTheirAddAndRemoveRules) {
    CInst* a = FakeComponent(1);
    CInst* b = FakeComponent(2);
    for (const RoleCase& rc : RoleCases()) {
        SCOPED_TRACE(rc.name);
        // A fresh engine for each row, so nothing registered by one role can affect the next.
        CSynth s;
        rc.doAdd(s, a);
        rc.doAdd(s, b);
        rc.doAdd(s, a);
        // The second a is either ignored, giving {a, b}, or appended, giving {a, b, a}. The order
        // of registration is kept in both cases.
        std::vector<CInst*> afterAdds = rc.add == Add::Once ? std::vector<CInst*>{a, b} : std::vector<CInst*>{a, b, a};
        EXPECT_EQ(rc.entries(s), afterAdds);

        rc.doAdd(s, nullptr); // a null never joins
        EXPECT_EQ(rc.entries(s), afterAdds);

        rc.doRemove(s, a);
        std::vector<CInst*> afterRemove;
        // From {a, b, a}, removing every match leaves {b}, while removing the first leaves {b, a}.
        // A list that adds once holds only one a, so its remove rule makes no difference to the
        // result.
        if (rc.add == Add::Once || rc.remove == Remove::Every)
            afterRemove = {b};
        else
            afterRemove = {b, a};
        EXPECT_EQ(rc.entries(s), afterRemove);

        rc.doRemove(s, FakeComponent(7)); // absent: nothing happens
        EXPECT_EQ(rc.entries(s), afterRemove);
        rc.doRemove(s, b);
        // Takes out the second a where only the first match went before. For the other lists it is
        // one more remove of an absent component.
        rc.doRemove(s, a);
        EXPECT_TRUE(rc.entries(s).empty());
    }
}

// The return values mean different things. The preset manager and listener lists return false for
// a null, and removing an absent listener still counts as success. The two host lists return
// whether an entry was found.
TEST(RegistryTest, ListOperationsReportNullAndVectorRemovesReportAFind) {
    CSynth s;
    EXPECT_FALSE(s.AddPresetManager(nullptr));
    EXPECT_FALSE(s.RemovePresetManager(nullptr));
    EXPECT_FALSE(s.AddSampleRateListener(nullptr));
    EXPECT_TRUE(s.RemoveSampleRateListener(FakeComponent(1))); // absent, but not null
    EXPECT_FALSE(s.AddSamplePosListener(nullptr));
    EXPECT_TRUE(s.AddSamplePosListener(FakeComponent(1)));

    s.AddVstInput(FakeComponent(1));
    EXPECT_TRUE(s.RemoveVstInput(FakeComponent(1)));
    // The only entry went with the call before, so the same remove now finds nothing.
    EXPECT_FALSE(s.RemoveVstInput(FakeComponent(1)));
    EXPECT_FALSE(s.RemoveMonoExtOut(FakeComponent(1)));
}

// The flag must stay set until the last debug component has gone, not just the first, which is why
// two are added.
TEST(RegistryTest, DebugFlagFollowsTheList) {
    CSynth s;
    s.AddDebugComponent(FakeComponent(1));
    s.AddDebugComponent(FakeComponent(2));
    EXPECT_EQ(s.m_hasDebugComponents, 1);
    s.RemoveDebugComponent(FakeComponent(1));
    // Component 2 is still registered.
    EXPECT_EQ(s.m_hasDebugComponents, 1);
    s.RemoveDebugComponent(FakeComponent(2));
    EXPECT_EQ(s.m_hasDebugComponents, 0);
}

TEST(RegistryTest, VoiceSourceQueryAndAfterLoadCollection) {
    CSynth s;
    EXPECT_FALSE(s.IsVoiceSource(FakeComponent(1)));
    s.AddVoiceSource(FakeComponent(1));
    EXPECT_TRUE(s.IsVoiceSource(FakeComponent(1)));
    EXPECT_FALSE(s.IsVoiceSource(nullptr));

    s.AddToAfterLoadList(FakeComponent(1)); // not collecting: ignored
    // From here on components are collected. The one offered before the flag was set is not added
    // afterwards.
    s.m_collectAfterLoad = 1;
    s.AddToAfterLoadList(FakeComponent(2));
    s.AddToAfterLoadList(FakeComponent(2));
    // The list keeps duplicates, so component 2 appears twice and component 1 not at all.
    EXPECT_EQ(Entries(s.m_afterLoadList), (std::vector<CInst*>{FakeComponent(2), FakeComponent(2)}));
    // Both lists are emptied by hand, so the engine is not destroyed with fake addresses in them.
    s.m_afterLoadList.clear();
    s.m_voiceSources.RemoveAll();
}

// Fan-outs into components of other subsystems, walked in order.
std::vector<std::string>* g_calls = nullptr;
// The callbacks in the table capture nothing, so they reach the log and the engine through these
// two globals. Both point at locals of the test and are valid only while it runs.
CSynth* g_synth = nullptr;

// Each callback writes one line, so the log shows the order of the calls and also the state in
// which they were made.
TEST(RegistryTest, FanOutsWalkTheirListsInOrder) {
    std::vector<std::string> calls;
    g_calls = &calls;
    CSynth s;
    g_synth = &s;
    CEngineComponentCalls table;
    // Logs 1 for component 1 and 0 for any other, which makes the order of the two components
    // visible.
    table.fireAfterLoad = [](CInst* c) { g_calls->push_back("fire " + std::to_string(c == FakeComponent(1))); };
    // Records the change depth during the call: 1 shows that the managers are updated inside a
    // change bracket.
    table.presetManagerUpdate = [](CInstPresetManager*) {
        g_calls->push_back("preset depth=" + std::to_string(g_synth->m_changeDepth.load()));
    };
    // Records that the calling thread holds the audio mutex while receivers are detached.
    table.wirelessDetachReceivers = [](CInstWirelessOut*) {
        g_calls->push_back("detach locked=" + std::to_string(g_synth->m_audioMutex.HeldByThisThread()));
    };
    table.wirelessRelink = [](CInstWirelessOut*) { g_calls->push_back("relink"); };
    table.wirelessResolveSavedReceivers = [](CInstWirelessOut*) { g_calls->push_back("resolve"); };
    // The table is shared by the whole process, so the previous one is kept and put back at the
    // end.
    CEngineComponentCalls old = SetEngineComponentCalls(table);

    s.AddAfterLoadComponent(FakeComponent(1));
    s.AddAfterLoadComponent(FakeComponent(2));
    s.AddPresetManager(FakeAs<CInstPresetManager>(1));
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(1));
    s.AddWirelessOutput(FakeAs<CInstWirelessOut>(2));

    s.FireAfterLoadComponents();
    s.NotifyPresetManagers();
    // Between them the two wireless calls make three passes over both outputs: detach, relink,
    // resolve. Each pass finishes before the next begins, so no output is relinked while another
    // still has its old receivers.
    s.RelinkWireless();
    s.RelinkWirelessOutputs();
    // The bracket opened for the preset managers has been closed again.
    EXPECT_EQ(s.m_changeDepth, 0);
    // The fake outputs leave the list before the old table returns, because its functions expect
    // actual components.
    s.m_wirelessOutputs.clear();
    ReplaceEngineComponentCalls(old);

    std::vector<std::string> expected = {"fire 1",          "fire 0",          "preset depth=1", "detach locked=1",
                                         "detach locked=1", "relink",          "relink",         "resolve",
                                         "resolve"};
    EXPECT_EQ(calls, expected);
}

} // namespace
