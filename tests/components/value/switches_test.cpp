// Switches, selects and sample and holds: loop stop by sent id, the select caches, sampling per
// trigger, the array lock, and their records.
#include <thread>

#include "components/value/switches.h"
#include "components/value/value_test_kit.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

// These numbers choose the component that Add and Wire create. Where a test also names a class, as
// in Add<CInstLSwitchInt>(kIntSwitch), number and class must belong together, because the test
// then reads that class's fields directly.
constexpr int kIntSwitch = 93;
constexpr int kStringSwitch = 125;
constexpr int kFloatArraySwitch = 450;
constexpr int kFloatSelect = 101;
constexpr int kIntSelect = 293;
constexpr int kStringSelect = 94;
constexpr int kFloatSample = 100;
constexpr int kIntSample = 90;
constexpr int kStringSample = 104;
constexpr int kFloatArraySample = 496;
constexpr int kIntArraySample = 497;
constexpr int kStringArraySample = 498;

using SwitchTest = ValueTest;

// The switch sends under an id of its own making and remembers it in m_sentId. An arriving wave is
// dropped when it carries that id, or when it repeats the last handled id on the last handled
// input.
TEST_F(SwitchTest, IntSwitchSendsAFreshIdAndStopsItsOwnWave) {
    auto* sw = Add<CInstLSwitchInt>(kIntSwitch);
    Rig rig = Wire(sw, {ctInt, ctInt}, ctInt);
    rig.in[0]->m_int = 4;
    rig.in[1]->m_int = 9;

    // The id is written out as 7 so that the outgoing one can be compared with it. The push on
    // input 1 also selects that input, so the pull below gives 9 and not 4.
    rig.in[1]->Send(7);
    ASSERT_EQ(rig.out->m_pushes.size(), 1u);
    const int fresh = rig.out->m_pushes[0].first;
    EXPECT_NE(fresh, 7);
    EXPECT_EQ(sw->m_sentId, fresh);
    EXPECT_EQ(rig.out->Int(NextId()), 9);

    // Its own id coming back, on either input, stops here.
    sw->L2R_TriggerId(fresh, 0);
    sw->L2R_TriggerId(fresh, 1);
    // The same wave on the same input again is ignored; on the other input it is handled.
    rig.in[1]->Send(7);
    // Still one push after three more arrivals: the sent id on input 0, the sent id on input 1,
    // and wave 7 again on input 1.
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    rig.in[0]->Send(7);
    ASSERT_EQ(rig.out->m_pushes.size(), 2u);
    EXPECT_NE(rig.out->m_pushes[1].first, 7);
    // The value now comes from input 0, the last one handled, even though wave 7 had already
    // passed through input 1.
    EXPECT_EQ(sw->m_value, 4);
}

// The source's wave makes the switch send a fresh id, which reaches both the probe and input 1.
// There it equals m_sentId and stops. Without that check each round would make another new id, and
// the recursion would have no end.
TEST_F(SwitchTest, IntSwitchLoopThroughItselfEndsAfterOneRound) {
    auto* sw = Add<CInstLSwitchInt>(kIntSwitch);
    Rig rig = Wire(sw, {ctInt}, ctInt);
    Link(sw, 0, sw, 1); // output straight back into input 1
    // The switch triggers on new links, so wiring may already have pushed something. Clearing here
    // leaves only the wave sent below in the count.
    rig.out->m_pushes.clear();
    rig.in[0]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
}

// Covers the two ways the cache is filled without a push: by the first pull when no wave was
// handled yet, and by AfterLoad.
TEST_F(SwitchTest, IntSwitchFirstPullAndAfterLoadFillTheCache) {
    auto* sw = Add<CInstLSwitchInt>(kIntSwitch);
    Rig rig = Wire(sw, {ctInt, ctInt}, ctInt);
    rig.in[0]->m_int = 3;
    rig.in[1]->m_int = 8;
    // Wiring may have handled a wave already, so the fields are put back by hand. With -1 as the
    // last id the next pull has to read input 0 and gets 3. That answer is then kept, which is why
    // the later change to 5 stays unseen.
    sw->m_lastTriggerId = -1; // as loaded on input 0: no wave handled yet
    sw->m_lastInput = 0;
    EXPECT_EQ(rig.out->Int(NextId()), 3);
    rig.in[0]->m_int = 5;
    EXPECT_EQ(rig.out->Int(NextId()), 3); // cached until a push

    // The single byte is the selected input, and 40 is the lowest version whose record carries it.
    // AfterLoad then reads input 1, so m_value becomes 8, and it must do so without pushing to the
    // probe.
    LoadRecord(sw, {1}, 40);
    sw->AfterLoad();
    EXPECT_TRUE(rig.out->m_pushes.empty());
    EXPECT_EQ(sw->m_value, 8);
}

// Unlike the int switch, this one remembers which input was pushed last and not its value. A text
// changed without a push is therefore visible at the next pull.
TEST_F(SwitchTest, StringSwitchAnswersTheLastPushedInputsCurrentText) {
    Rig rig = Wire(kStringSwitch, {ctString, ctString}, ctString);
    rig.in[0]->m_text = "zero";
    rig.in[1]->m_text = "one";
    rig.in[1]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    rig.in[1]->m_text = "changed";
    EXPECT_EQ(rig.out->String(NextId()), CString("changed"));
    rig.in[0]->Send(NextId());
    EXPECT_EQ(rig.out->String(NextId()), CString("zero"));
}

TEST_F(SwitchTest, FloatArraySwitchKeepsItsArrayWhenTheSelectedInputHasNoLink) {
    auto* sw = Add<CInstLSwitchGraph>(kFloatArraySwitch);
    Rig rig = Wire(sw, {ctFloatArray}, ctFloatArray);
    rig.in[0]->m_floats = {1, 2, 3};
    rig.in[0]->Send(NextId());
    EXPECT_EQ(sw->m_array, (std::vector<float>{1, 2, 3}));
    // Nothing is linked to input 1, so no source can push there and the test calls the component
    // directly. The selection moves to 1 and a push still goes out, but the array keeps its old
    // content and is not emptied.
    sw->L2R_TriggerId(NextId(), 1); // input 1 has no link
    EXPECT_EQ(sw->m_array, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(rig.out->m_pushes.size(), 2u);
    EXPECT_EQ(sw->m_lastInput, 1);
}

// A pull caches its answer under its id. If the boolean then changes within the same wave, that
// cache entry is out of date and has to be dropped before the push goes out.
TEST_F(SwitchTest, IntSelectRecomputesAPullOfTheWaveThatChangedTheChoice) {
    auto* sel = Add<CInstBSelInt>(kIntSelect);
    Rig rig = Wire(sel, {ctInt, ctInt, ctBoolean}, ctInt);
    rig.in[0]->m_int = 10;
    rig.in[1]->m_int = 20;

    rig.in[1]->Send(NextId()); // not the selected input
    EXPECT_TRUE(rig.out->m_pushes.empty());

    const int wave = NextId();
    EXPECT_EQ(rig.out->Int(wave), 10); // cached for this wave
    std::vector<int> pulled;
    // The probe pulls from inside the push with the id it was given, as a component further down
    // would. A stale cache would answer 10 here, the value stored for this wave just above.
    rig.out->m_onPush = [&](int id, int) { pulled.push_back(rig.out->Int(id)); };
    rig.in[2]->m_bool = true;
    rig.in[2]->Send(wave);
    // The select passes the boolean's wave on under its own id, whereas the int switch replaces
    // the id with a fresh one.
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{wave});
    EXPECT_EQ(pulled, std::vector<int>{20});

    // The same boolean again sends nothing; a push on the now-selected input does.
    rig.in[2]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    rig.in[1]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 2u);
}

// Both selects get the same treatment: the boolean's value changes but no push tells them. The
// float select reads the boolean at the pull and answers input 1, while the int select stays with
// the choice it knew and answers input 0.
TEST_F(SwitchTest, FloatSelectPullReadsTheBooleanIntSelectKeepsItsChoice) {
    Rig f = Wire(kFloatSelect, {ctFloat, ctFloat, ctBoolean}, ctFloat);
    Rig i = Wire(kIntSelect, {ctInt, ctInt, ctBoolean}, ctInt);
    f.in[0]->m_float = 1.5f;
    f.in[1]->m_float = 2.5f;
    i.in[0]->m_int = 1;
    i.in[1]->m_int = 2;
    f.in[2]->m_bool = true; // changed without a push
    i.in[2]->m_bool = true;
    EXPECT_EQ(f.out->Float(NextId()), 2.5f);
    EXPECT_EQ(i.out->Int(NextId()), 1);
    // Within one id the answer is cached.
    const int id = NextId();
    EXPECT_EQ(f.out->Float(id), 2.5f);
    f.in[1]->m_float = 9.0f;
    // Input 1 is 9.0 by now, but this id was already answered with 2.5, so the cached value comes
    // back. Only a pull with another id would read the input again.
    EXPECT_EQ(f.out->Float(id), 2.5f);
}

// The same id is pulled twice with the boolean changed in between, and the two answers differ.
// That rules out both a cache per id and a stored choice for pulls.
TEST_F(SwitchTest, StringSelectFollowsTheBooleanWithoutCache) {
    auto* sel = Add<CInstBSelString>(kStringSelect);
    Rig rig = Wire(sel, {ctString, ctString, ctBoolean}, ctString);
    rig.in[0]->m_text = "no";
    rig.in[1]->m_text = "yes";
    const int id = NextId();
    EXPECT_EQ(rig.out->String(id), CString("no"));
    rig.in[2]->m_bool = true;
    EXPECT_EQ(rig.out->String(id), CString("yes"));
    rig.in[2]->Send(NextId());
    EXPECT_TRUE(sel->m_select);
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    // Input 0 is no longer the selected one, so its push ends here and the count stays at 1.
    rig.in[0]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
}

// The value changes between two triggers of the same wave. Float and string take a second sample
// and send again, ending with 2.5 and "later". The int version ignores the repeated id, so it
// sends once and still holds 7.
TEST_F(SwitchTest, SampleAndHoldSamplesPerTriggerIntOncePerWave) {
    struct Case {
        int typeId;
        int valueType;
        int sends; // the same wave at the trigger twice
    };
    for (const Case& c :
         {Case{kFloatSample, ctFloat, 2}, Case{kIntSample, ctInt, 1}, Case{kStringSample, ctString, 2}}) {
        SCOPED_TRACE(c.typeId);
        Rig rig = Wire(c.typeId, {c.valueType, ctTrigger}, c.valueType);
        // The source gets a value for each of the three types, so the same steps serve all cases
        // and only the field matching valueType matters.
        rig.in[0]->m_float = 1.25f;
        rig.in[0]->m_int = 7;
        rig.in[0]->m_text = "held";
        rig.in[0]->Send(NextId()); // a push of the value alone does nothing
        EXPECT_TRUE(rig.out->m_pushes.empty());
        const int wave = NextId();
        rig.in[1]->Send(wave);
        rig.in[0]->m_float = 2.5f;
        rig.in[0]->m_int = 8;
        rig.in[0]->m_text = "later";
        rig.in[1]->Send(wave);
        EXPECT_EQ(int(rig.out->m_pushes.size()), c.sends);
        // A new id makes sure the answer comes from the held sample and not from something
        // remembered for the trigger's wave.
        const int pull = NextId();
        if (c.valueType == ctFloat)
            EXPECT_EQ(rig.out->Float(pull), 2.5f);
        else if (c.valueType == ctInt)
            EXPECT_EQ(rig.out->Int(pull), 7);
        else
            EXPECT_EQ(rig.out->String(pull), CString("later"));
    }
}

TEST_F(SwitchTest, ArraySampleAndHoldCopiesOrEmpties) {
    auto* fs = Add<CInstTSwitchFloatArray>(kFloatArraySample);
    Rig f = Wire(fs, {ctFloatArray, ctTrigger}, ctFloatArray);
    auto* is = Add<CInstTSwitchIntArray>(kIntArraySample);
    Rig i = Wire(is, {ctIntArray, ctTrigger}, ctIntArray);
    auto* ss = Add<CInstTSwitchStringArray>(kStringArraySample);
    Rig s = Wire(ss, {ctStringArray, ctTrigger}, ctStringArray);
    f.in[0]->m_floats = {1, 2};
    i.in[0]->m_ints = {3};
    s.in[0]->m_strings = {"a", "b"};
    for (Rig* r : {&f, &i, &s})
        r->in[1]->Send(NextId());
    EXPECT_EQ(fs->m_array, (std::vector<float>{1, 2}));
    EXPECT_EQ(is->m_array, std::vector<int>{3});
    EXPECT_EQ(ss->m_array, (std::vector<CString>{"a", "b"}));
    // The source changes but no trigger follows, so the component must still show its own copy of
    // the earlier array.
    f.in[0]->m_floats = {5};
    EXPECT_EQ(fs->m_array, (std::vector<float>{1, 2})); // held

    // Triggered while the value input has no link: an empty array.
    auto* lone = Add<CInstTSwitchIntArray>(kIntArraySample);
    // The array is filled beforehand so that an empty result proves the trigger cleared it. No
    // Send is needed: making the link to input 1 triggers the component by itself.
    lone->m_array = {1, 2, 3};
    CValueSource* trigger = AddSource({ctTrigger});
    Link(trigger, 0, lone, 1);
    EXPECT_TRUE(lone->m_array.empty());
}

// The receiver of the push can read the array while the sender holds m_arrayMutex, so the lock
// must span the whole push and be released once it is over.
TEST_F(SwitchTest, FloatArraySampleAndHoldSendsUnderTheArrayLock) {
    auto* fs = Add<CInstTSwitchFloatArray>(kFloatArraySample);
    Rig rig = Wire(fs, {ctFloatArray, ctTrigger}, ctFloatArray);
    std::vector<int> held;
    rig.out->m_onPush = [&](int, int) {
        held.push_back(m_synth->m_arrayMutex.HeldByThisThread());
        bool other = true;
        // Whether others are kept out can only be asked from another thread. It gives the lock
        // back if it did get it, and it is joined before the lambda returns because it writes to
        // the local variable other.
        std::thread([&] {
            other = m_synth->m_arrayMutex.TryLock();
            if (other)
                m_synth->m_arrayMutex.Unlock();
        }).join();
        held.push_back(other ? 1 : 0);
    };
    rig.in[1]->Send(NextId());
    // The pushing thread holds the lock once (1), and the second thread could not take it (0). One
    // pair also shows that a single push was sent.
    EXPECT_EQ(held, (std::vector<int>{1, 0}));
    EXPECT_EQ(m_synth->m_arrayMutex.HeldByThisThread(), 0);
}

// Round trips, and records written before the gate load with the defaults.
TEST_F(SwitchTest, RecordsRoundTripAndOldOnesLoadDefaults) {
    // One row per component. fill puts it in a state that differs from the default, record is the
    // exact byte sequence expected for that state, and isDefault checks a component loaded from an
    // older record. A gate of 0 marks the arrays, which have no such older form here.
    struct Case {
        int typeId;
        std::function<void(CInst*)> fill;
        std::vector<BYTE> record;
        WORD gate; // records below it carry nothing
        std::function<bool(CInst*)> isDefault;
    };
    const Case cases[] = {
        {kIntSwitch,
         [](CInst* c) { static_cast<CInstLSwitchInt*>(c)->m_lastInput = 1; },
         {1},
         40,
         [](CInst* c) { return static_cast<CInstLSwitchInt*>(c)->m_lastInput == 0; }},
        {kStringSwitch,
         [](CInst* c) { static_cast<CInstLSwitchString*>(c)->m_lastInput = 1; },
         {1},
         40,
         [](CInst* c) { return static_cast<CInstLSwitchString*>(c)->m_lastInput == 0; }},
        {kFloatArraySwitch,
         [](CInst* c) { static_cast<CInstLSwitchGraph*>(c)->m_lastInput = 1; },
         {1},
         40,
         [](CInst* c) { return static_cast<CInstLSwitchGraph*>(c)->m_lastInput == 0; }},
        {kFloatSelect,
         [](CInst* c) { static_cast<CInstBSelFloat*>(c)->m_select = true; },
         {1},
         75,
         [](CInst* c) { return !static_cast<CInstBSelFloat*>(c)->m_select; }},
        {kIntSelect,
         [](CInst* c) { static_cast<CInstBSelInt*>(c)->m_select = true; },
         {1},
         75,
         [](CInst* c) { return !static_cast<CInstBSelInt*>(c)->m_select; }},
        {kStringSelect,
         [](CInst* c) { static_cast<CInstBSelString*>(c)->m_select = true; },
         {1},
         75,
         [](CInst* c) { return !static_cast<CInstBSelString*>(c)->m_select; }},
        {kFloatSample, [](CInst* c) { static_cast<CInstTSwitchFloat*>(c)->m_value = 1.5f; }, Bytes().F(1.5f),
         40, [](CInst* c) { return static_cast<CInstTSwitchFloat*>(c)->m_value == 0.0f; }},
        {kIntSample, [](CInst* c) { static_cast<CInstTSwitchInt*>(c)->m_value = -2; }, Bytes().I(-2), 40,
         [](CInst* c) { return static_cast<CInstTSwitchInt*>(c)->m_value == 0; }},
        {kStringSample, [](CInst* c) { static_cast<CInstTSwitchString*>(c)->m_text = "hi"; }, Bytes().S("hi"),
         40, [](CInst* c) { return static_cast<CInstTSwitchString*>(c)->m_text.IsEmpty(); }},
        {kFloatArraySample,
         [](CInst* c) {
             // Array records start with the element count as an int, followed by the elements, so
             // {0.5, 2} is written as 2, 0.5, 2.
             static_cast<CInstTSwitchFloatArray*>(c)->m_array = {0.5f, 2};
         },
         Bytes().I(2).F(0.5f).F(2), 0, nullptr},
        {kIntArraySample, [](CInst* c) { static_cast<CInstTSwitchIntArray*>(c)->m_array = {4}; },
         Bytes().I(1).I(4), 0, nullptr},
        {kStringArraySample,
         [](CInst* c) {
             static_cast<CInstTSwitchStringArray*>(c)->m_array = {"x", ""};
         },
         Bytes().I(2).S("x").S(""), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        CInst* saved = Add(c.typeId);
        // Taken before fill, this is what an untouched component writes. The older record must
        // lead back to exactly these bytes.
        const std::vector<BYTE> empty = SaveRecord(saved);
        c.fill(saved);
        EXPECT_EQ(SaveRecord(saved), c.record);
        CInst* loaded = Add(c.typeId);
        // Loading happens at the gate itself, the lowest version that carries the data. Rows
        // without a gate use version 30.
        LoadRecord(loaded, c.record, c.gate ? c.gate : 30);
        EXPECT_EQ(SaveRecord(loaded), c.record);
        if (c.gate) {
            CInst* old = Add(c.typeId);
            // One version below the gate with no bytes at all: a load that tried to read the field
            // anyway would run past the end of the record.
            LoadRecord(old, {}, WORD(c.gate - 1));
            EXPECT_TRUE(c.isDefault(old));
            EXPECT_EQ(SaveRecord(old), empty);
        }
    }
}

// Three bad counts: -1, a 3 followed by only one element, and 2147483647 with no elements. Each
// must end in a CArchiveException.
TEST_F(SwitchTest, DamagedArrayRecordsAreRefused) {
    for (const std::vector<BYTE>& bad :
         {std::vector<BYTE>(Bytes().I(-1)), std::vector<BYTE>(Bytes().I(3).I(1)),
          std::vector<BYTE>(Bytes().I(0x7fffffff))}) {
        CInst* c = Add(kIntArraySample);
        // The archive is built here so that the exception can be expected from LoadData alone.
        CMemFile file(bad);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(c->LoadData(ar, 120), CArchiveException);
    }
}

// Each of these components must trigger when a link is made to input 1. Other tests in this file
// rely on it or clear the probe because of it.
TEST_F(SwitchTest, NamesAndLinkTriggers) {
    struct Case {
        int typeId;
        const char* name;
    };
    for (const Case& c :
         {Case{kIntSwitch, "Int Switch"}, Case{kStringSwitch, "String Switch"},
          Case{kFloatArraySwitch, "Float Array Switch"}, Case{kFloatSelect, "Float Select"},
          Case{kIntSelect, "Int Select"}, Case{kStringSelect, "String Select"},
          Case{kFloatSample, "Float Sample and Hold"}, Case{kIntSample, "Int Sample and Hold"},
          Case{kStringSample, "String Sample and Hold"},
          Case{kFloatArraySample, "Float Array Sample and Hold"},
          Case{kIntArraySample, "Int Array Sample and Hold"},
          Case{kStringArraySample, "String Array Sample and Hold"}}) {
        CInst* inst = Add(c.typeId);
        EXPECT_EQ(inst->GetTypeName(), CString(c.name));
        EXPECT_FALSE(inst->GetHelpText().IsEmpty());
        EXPECT_TRUE(inst->TriggerOnNewLink(1));
    }
}

} // namespace
} // namespace valuetest
