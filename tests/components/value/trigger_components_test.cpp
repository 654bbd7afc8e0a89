// Trigger components: blockers, edge converters, the gate, the divider and the transition.
#include "components/value/trigger_components.h"
#include "components/value/value_test_kit.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

constexpr int kFloatBlocker = 67;
constexpr int kStringBlocker = 561;
constexpr int kIntBlocker = 562;
constexpr int kBoolBlocker = 563;
constexpr int kFloatToTrigger = 37;
constexpr int kBoolUp = 197;
constexpr int kBoolDown = 198;
constexpr int kTriggerSwitch = 259;
constexpr int kTriggerDiv = 231;
constexpr int kIntTransition = 266;
constexpr int kIntAdd = 292;

using TriggerTest = ValueTest;

// The path is source, adder, blocker, probe. The push ends at the blocker, but a pull runs the
// whole way back: the adder's second input has no link and adds nothing, so the source's 41
// arrives.
TEST_F(TriggerTest, BlockerPassesPullsButNoPushes) {
    CValueSource* source = AddSource({ctInt});
    CInst* add = Add(kIntAdd);
    Link(source, 0, add, 0);
    Rig rig = Wire(kIntBlocker, {}, ctInt);
    Link(add, 0, rig.c, 0);
    // The blocker triggers on new links, so the probe is cleared to count only what the Send below
    // lets through.
    rig.out->m_pushes.clear();
    source->m_int = 41;
    source->Send(NextId());
    EXPECT_TRUE(rig.out->m_pushes.empty());
    EXPECT_EQ(rig.out->Int(NextId()), 41);
}

TEST_F(TriggerTest, BlockersAnswerTheirPulls) {
    // The source has a value for each type, yet only the float pull gets through. The others
    // answer with 0, false and an empty string, so these results cannot come from a source that
    // had nothing to give.
    Rig f = Wire(kFloatBlocker, {ctFloat}, ctFloat);
    f.in[0]->m_float = 2.5f;
    f.in[0]->m_int = 3;
    f.in[0]->m_bool = true;
    f.in[0]->m_text = "t";
    const int id = NextId();
    EXPECT_EQ(f.c->R2L_GetFloat(id, 0), 2.5f);
    EXPECT_EQ(f.c->R2L_GetInt(id, 0), 0);
    EXPECT_FALSE(f.c->R2L_GetBoolean(id, 0));
    EXPECT_TRUE(f.c->R2L_GetString(id, 0, 0).IsEmpty());

    Rig s = Wire(kStringBlocker, {ctString}, ctString);
    Rig i = Wire(kIntBlocker, {ctInt}, ctInt);
    Rig b = Wire(kBoolBlocker, {ctBoolean}, ctBoolean);
    s.in[0]->m_text = "t";
    i.in[0]->m_int = 3;
    b.in[0]->m_bool = true;
    const int pull = NextId();
    EXPECT_EQ(s.c->R2L_GetString(pull, 0, 0), CString("t"));
    EXPECT_EQ(i.c->R2L_GetInt(pull, 0), 3);
    // The int blocker does answer a float pull, with its int converted: 3 becomes 3.0.
    EXPECT_EQ(i.c->R2L_GetFloat(pull, 0), 3.0f);
    EXPECT_TRUE(b.c->R2L_GetBoolean(pull, 0));
    // The int and the float pull used the same id and both reached the source, so the blocker
    // keeps no answer per id.
    EXPECT_EQ(i.in[0]->PullsWith(pull), 2);
    EXPECT_EQ(s.in[0]->PullsWith(pull), 1);
}

// The same id is sent twice and passes twice: this converter has no check for repeated waves,
// unlike the trigger switch below.
TEST_F(TriggerTest, FloatToTriggerSendsEveryPush) {
    Rig rig = Wire(kFloatToTrigger, {ctFloat}, ctTrigger);
    rig.in[0]->Send(50);
    rig.in[0]->Send(50);
    EXPECT_EQ(rig.out->PushIds(), (std::vector<int>{50, 50}));
}

// Up fires at the second and fifth value, where false turns into true. Down fires at the fourth
// and sixth, where true turns into false. Two times false gives nothing, because the state before
// the first push is false already.
TEST_F(TriggerTest, BoolToTriggerSendsOnItsEdgeOnly) {
    struct Case {
        int typeId;
        std::vector<bool> values;
        int sends;
    };
    for (const Case& c :
         {Case{kBoolUp, {false, true, true, false, true}, 2},
          Case{kBoolDown, {false, true, true, false, true, false}, 2}, Case{kBoolDown, {false, false}, 0}}) {
        SCOPED_TRACE(c.typeId);
        Rig rig = Wire(c.typeId, {ctBoolean}, ctTrigger);
        for (bool v : c.values) {
            rig.in[0]->m_bool = v;
            rig.in[0]->Send(NextId());
        }
        EXPECT_EQ(int(rig.out->m_pushes.size()), c.sends);
    }
}

// The record is one byte with the last boolean seen. Version 40 is the first to carry it, and a
// record of version 39 is empty and leaves the state false.
TEST_F(TriggerTest, BoolToTriggerKeepsItsStateFromVersion40) {
    for (int type : {kBoolUp, kBoolDown}) {
        auto* saved = Add<CInstBoolToTriggerBase>(type);
        EXPECT_EQ(SaveRecord(saved), std::vector<BYTE>{0});
        saved->m_lastState = true;
        EXPECT_EQ(SaveRecord(saved), std::vector<BYTE>{1});
        auto* loaded = Add<CInstBoolToTriggerBase>(type);
        LoadRecord(loaded, {1}, 40);
        EXPECT_TRUE(loaded->m_lastState);
        auto* old = Add<CInstBoolToTriggerBase>(type);
        LoadRecord(old, {}, 39);
        EXPECT_FALSE(old->m_lastState);
    }
    // A saved true state reports no new rising edge.
    auto* up = Add<CInstBoolToTriggerUp>(kBoolUp);
    Rig rig = Wire(up, {ctBoolean}, ctTrigger);
    // The record is loaded after the wiring, because a new link triggers the component, and the
    // source's false could overwrite the loaded state.
    LoadRecord(up, {1}, 40);
    rig.in[0]->m_bool = true;
    rig.in[0]->Send(NextId());
    EXPECT_TRUE(rig.out->m_pushes.empty());
}

// Trigger 10 finds the boolean false and stops. Trigger 12 comes twice under one id and passes
// once, keeping its id.
TEST_F(TriggerTest, TriggerSwitchPassesOncePerIdWhileTrue) {
    Rig rig = Wire(kTriggerSwitch, {ctTrigger, ctBoolean}, ctTrigger);
    rig.in[0]->Send(10); // false
    rig.in[1]->m_bool = true;
    rig.in[1]->Send(11); // the boolean's own pushes are ignored
    rig.in[0]->Send(12);
    rig.in[0]->Send(12);
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{12});
    // The boolean is read with a fresh id, not the trigger's.
    EXPECT_EQ(rig.in[1]->PullsWith(12), 0);
    EXPECT_GT(rig.in[1]->TotalPulls(), 0);
}

// With divisor 3 the triggers 3, 6 and 9 pass. With 5 only the fifth does, as the tenth is never
// sent. Divisors of 0 and below behave like 1 and let each trigger through.
TEST_F(TriggerTest, TriggerDivPassesEveryNth) {
    struct Case {
        int divisor;
        std::vector<int> passed; // trigger numbers from 1 to 9
    };
    for (const Case& c :
         {Case{3, {3, 6, 9}}, Case{1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
          Case{-4, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{5, {5}}}) {
        SCOPED_TRACE(c.divisor);
        Rig rig = Wire(kTriggerDiv, {ctTrigger, ctInt}, ctTrigger);
        rig.in[1]->m_int = c.divisor;
        rig.in[1]->Send(NextId());
        // The ids carry the trigger's number, so 1003 on the output means that the third one
        // passed. This works because the divider sends under the id it received.
        for (int i = 1; i <= 9; ++i)
            rig.in[0]->Send(1000 + i);
        std::vector<int> passed;
        for (int id : rig.out->PushIds())
            passed.push_back(id - 1000);
        EXPECT_EQ(passed, c.passed);
    }
}

TEST_F(TriggerTest, TriggerDivRestartsOnANewDivisorAndAfterLoad) {
    auto* div = Add<CInstTriggerDiv>(kTriggerDiv);
    Rig rig = Wire(div, {ctTrigger, ctInt}, ctTrigger);
    rig.in[1]->m_int = 3;
    rig.in[1]->Send(NextId());
    rig.in[0]->Send(NextId());
    rig.in[0]->Send(NextId());
    // Two triggers were counted before this. If the count went on, the next trigger would be the
    // third and would pass. With the restart it takes three new ones.
    rig.in[1]->Send(NextId()); // same divisor, count restarts
    rig.in[0]->Send(NextId());
    rig.in[0]->Send(NextId());
    EXPECT_TRUE(rig.out->m_pushes.empty());
    rig.in[0]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);

    // After loading the divisor is read from the input and the count starts at 0.
    rig.in[1]->m_int = 2;
    // A count left over from before the load would let the first trigger pass with divisor 2, so
    // AfterLoad has to set it back to 0.
    div->m_count = 1;
    div->AfterLoad();
    EXPECT_EQ(div->m_divisor, 2);
    EXPECT_EQ(div->m_count, 0);
    EXPECT_FALSE(div->TriggerOnNewLink(0));
}

// A move needs both values directly after each other. 1, 3, 2 does not fire because 3 lies
// between. 1, 2, 2, 1, 2 fires at the second and the fifth value. With 4 to 4 a repeated value
// counts, so three pushes fire twice. A single 2 has no 1 before it.
TEST_F(TriggerTest, IntTransitionFiresOnTheGivenMove) {
    struct Case {
        int from, to;
        std::vector<int> values;
        int fires;
    };
    for (const Case& c : {Case{1, 2, {1, 2}, 1}, Case{1, 2, {1, 3, 2}, 0}, Case{1, 2, {1, 2, 2, 1, 2}, 2},
                          Case{4, 4, {4, 4, 4}, 2}, Case{1, 2, {2}, 0}}) {
        Rig rig = Wire(kIntTransition, {ctInt, ctInt, ctInt}, ctTrigger);
        rig.in[1]->m_int = c.from;
        rig.in[2]->m_int = c.to;
        rig.in[1]->Send(NextId()); // parameter pushes are ignored
        rig.in[2]->Send(NextId());
        for (int v : c.values) {
            rig.in[0]->m_int = v;
            rig.in[0]->Send(NextId());
        }
        EXPECT_EQ(int(rig.out->m_pushes.size()), c.fires) << c.from << "->" << c.to;
    }
}

TEST_F(TriggerTest, IntTransitionTakesTheCurrentValueAfterLoad) {
    auto* t = Add<CInstIntTransition>(kIntTransition);
    Rig rig = Wire(t, {ctInt, ctInt, ctInt}, ctTrigger);
    rig.in[1]->m_int = 1;
    rig.in[2]->m_int = 2;
    rig.in[0]->m_int = 1;
    // With -1 left in place the move to 2 would not count as coming from 1. AfterLoad reads input
    // 0 and stores 1, so the first push after loading can already fire.
    t->m_previous = -1;
    t->AfterLoad();
    EXPECT_EQ(t->m_previous, 1);
    rig.in[0]->m_int = 2;
    rig.in[0]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
}

// The trigger switch and the divider are the two that must not react to a new link on input 0:
// linking would otherwise pass on a trigger nobody sent, or count one.
TEST_F(TriggerTest, NamesAndLinkTriggers) {
    struct Case {
        int typeId;
        const char* name;
        bool onNewLink;
    };
    for (const Case& c :
         {Case{kFloatBlocker, "Trigger Blocker", true}, Case{kStringBlocker, "Trigger Blocker", true},
          Case{kIntBlocker, "Trigger Blocker", true}, Case{kBoolBlocker, "Trigger Blocker", true},
          Case{kFloatToTrigger, "Float to Trigger", true}, Case{kBoolUp, "Bool to True Trigger", true},
          Case{kBoolDown, "Bool to False Trigger", true}, Case{kTriggerSwitch, "Trigger Switch", false},
          Case{kTriggerDiv, "Trigger Div", false}, Case{kIntTransition, "Int Transition", true}}) {
        CInst* inst = Add(c.typeId);
        EXPECT_EQ(inst->GetTypeName(), CString(c.name));
        EXPECT_EQ(inst->TriggerOnNewLink(0), c.onNewLink) << c.typeId;
    }
}

} // namespace
} // namespace valuetest
