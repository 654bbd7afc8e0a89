// The State Machine: the map grammar's states, syntax flag and the sends of Ctrl, Map and Init.
#include "components/value/state_machine.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

// Checks a state machine on two levels: the map parser alone, against a table of texts, and then
// the component that runs a parsed map. The component is driven by writing a value into a linked
// source and firing the matching input, 0 for Ctrl, 1 for Map and 2 for Init. Results come back in
// two ways: the probe logs sends as pairs of trigger id and probe input, and pulls through the
// probe read the state number and the syntax flag. A send log has to be emptied before a step
// whose sends are compared as a whole.
constexpr int kStateMachine = 268;

using Pushes = std::vector<std::pair<int, int>>;

// "n: a->b, ..." per state.
std::vector<CString> Describe(const CObArray& states) {
    std::vector<CString> out;
    for (int i = 0; i < states.GetSize(); ++i) {
        // The array holds untyped object pointers, so this cast relies on the parser having stored
        // nothing but CSMachState objects.
        const auto* s = static_cast<const CSMachState*>(states[i]);
        CString text = CString::Formatted("%d:", s->m_number);
        for (int t = 0; t < s->m_transitions.GetSize(); ++t)
            text.AppendFormat(" %d->%d", s->GetTransition(t)->m_input, s->GetTransition(t)->m_target);
        out.push_back(text);
    }
    return out;
}

TEST(StateMachineMap, GrammarTable) {
    struct Case {
        const char* map;
        bool full;
        std::vector<CString> states;
    };
    // A false result does not mean an empty array: states and transitions closed by a semicolon
    // before the error stay, so "s0; 1->1" without its last semicolon still leaves state 0. A
    // transition ahead of the first state is dropped without failing the parse. Spaces may stand
    // around numbers and the arrow but not inside "->", and numbers must fit a 32-bit int.
    for (const Case& c : {
             Case{"s0; 1->1; 2->2; s1; 0->0; s2; 0->0;", true, {"0: 1->1 2->2", "1: 0->0", "2: 0->0"}},
             Case{"", true, {}},
             Case{"  \r\n\t", true, {}},
             Case{"s0;1->1;s1;oops", false, {"0: 1->1", "1:"}},
             Case{" s 0 ;\r\n 1 -> 1 ; ", true, {"0: 1->1"}},
             Case{"s0; 1- >1;", false, {"0:"}},
             Case{"1->2; s0;", true, {"0:"}},
             Case{"s-1; 3->-1;", true, {"-1: 3->-1"}},
             Case{"s+4; +1->+2;", true, {"4: 1->2"}},
             Case{"s0; 1->1", false, {"0:"}},
             Case{"s0", false, {}},
             Case{"s1; s1; 0->5;", true, {"1:", "1: 0->5"}},
             Case{"s2147483647; -2147483648->0;", true, {"2147483647: -2147483648->0"}},
             Case{"s2147483648;", false, {}},
             Case{"s0; 1->99999999999;", false, {"0:"}},
             Case{"s 0;1 ->2;", true, {"0: 1->2"}},
             Case{"S0;", false, {}},
         }) {
        SCOPED_TRACE(c.map);
        CObArray states;
        EXPECT_EQ(ParseStateMachineMap(c.map, states), c.full);
        EXPECT_EQ(Describe(states), c.states);
        // Needed after a refused map as well, since the states read before the error are still in
        // the array.
        DeleteStates(states);
    }
}

class StateMachineTest : public ValueTest {
protected:
    struct Machine {
        CInstStateMachine* c;
        CValueSource *ctrl, *map;
        CPushProbe* out; // inputs: state, syntax
    };
    Machine Make(const char* map = nullptr) {
        Machine m{Add<CInstStateMachine>(kStateMachine), AddSource({ctInt}), AddSource({ctString}),
                  AddProbe({ctInt, ctBoolean})};
        Link(m.ctrl, 0, m.c, 0);
        Link(m.map, 0, m.c, 1);
        Link(m.c, 0, m.out, 0);
        Link(m.c, 1, m.out, 1);
        if (map) {
            m.map->m_text = map;
            m.c->L2R_TriggerId(NextId(), 1);
        }
        // Emptied after linking and the optional map load, so that tests see just the sends they
        // cause.
        m.out->m_pushes.clear();
        return m;
    }
    void Ctrl(Machine& m, int v, int id) {
        m.ctrl->m_int = v;
        m.c->L2R_TriggerId(id, 0);
    }
    // Pulling through the probe adds nothing to m_pushes, so this can be called between triggers
    // without disturbing a later comparison of the log.
    int State(Machine& m) { return m.out->Int(NextId(), 0); }
};

TEST_F(StateMachineTest, RunsTheMap) {
    Machine m = Make();
    m.map->m_text = "s0; 1->1; 2->2; s1; 0->0; s2; 0->0;";
    m.c->L2R_TriggerId(500, 1);
    ASSERT_EQ(m.out->m_pushes.size(), 1u);
    EXPECT_EQ(m.out->m_pushes[0].second, 1); // a new id through output 1 only
    EXPECT_NE(m.out->m_pushes[0].first, 500);
    EXPECT_TRUE(m.out->Boolean(NextId(), 1));

    m.out->m_pushes.clear();
    // Init enters the first state of the map and passes its own id on through output 0, unlike
    // Map, which sends a new one.
    m.c->L2R_TriggerId(501, 2);
    EXPECT_EQ(State(m), 0);
    Ctrl(m, 1, 502);
    EXPECT_EQ(State(m), 1);
    Ctrl(m, 5, 503);
    EXPECT_EQ(State(m), 1);
    Ctrl(m, 0, 504);
    EXPECT_EQ(State(m), 0);
    Ctrl(m, 0, 504); // repeated ids are not filtered
    EXPECT_EQ(State(m), 0);
    // 503 is missing because state 1 lists no input 5, and 504 appears once because state 0,
    // reached by the first 504, lists no input 0. A Ctrl without a matching transition sends
    // nothing.
    EXPECT_EQ(m.out->m_pushes, (Pushes{{501, 0}, {502, 0}, {504, 0}}));
}

TEST_F(StateMachineTest, NewMachineTogglesAndLoadWithoutMapEmptiesIt) {
    CInstStateMachine* fresh = Add<CInstStateMachine>(kStateMachine);
    CValueSource* ctrl = AddSource({ctInt});
    Link(ctrl, 0, fresh, 0);
    EXPECT_FALSE(fresh->R2L_GetBoolean(NextId(), 1));
    ctrl->m_int = 1;
    fresh->L2R_TriggerId(510, 0);
    // Before a map is read the machine already has a toggle: Ctrl value 1 leads from 0 to 2, and
    // the same value leads back to 0.
    EXPECT_EQ(fresh->R2L_GetInt(NextId(), 0), 2);
    fresh->L2R_TriggerId(511, 0);
    EXPECT_EQ(fresh->R2L_GetInt(NextId(), 0), 0);

    CInstStateMachine* lone = Add<CInstStateMachine>(kStateMachine);
    // With no link at Map the load parses an empty text, which counts as correct syntax, so the
    // flag turns true while the toggle states disappear.
    lone->AfterLoad();
    EXPECT_TRUE(lone->R2L_GetBoolean(NextId(), 1));
    EXPECT_EQ(lone->GetStateCount(), 0);
    lone->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(lone->R2L_GetInt(NextId(), 0), 0);
}

TEST_F(StateMachineTest, ErrorsRebuildsAndMissingTargets) {
    Machine m = Make("s0;1->1;s1;oops");
    EXPECT_FALSE(m.out->Boolean(NextId(), 1));
    // The syntax error does not stop the machine: states 0 and 1 were read before "oops", so input
    // 1 still leads from 0 to 1.
    Ctrl(m, 1, 520);
    EXPECT_EQ(State(m), 1);

    // A rebuild keeps the number until the next Ctrl or Init; the object is the first state.
    m.map->m_text = "s7; 3->8; s9;";
    m.c->L2R_TriggerId(521, 1);
    EXPECT_EQ(State(m), 1);
    Ctrl(m, 3, 522); // 8 is no state: the number shows it, the object stays on 7
    EXPECT_EQ(State(m), 8);
    Ctrl(m, 3, 523);
    EXPECT_EQ(State(m), 8);
    m.c->L2R_TriggerId(524, 2);
    EXPECT_EQ(State(m), 7);

    // Duplicate numbers: transitions go to the last state with that number.
    m.map->m_text = "s1; 0->1; s1; 0->2; s2;";
    m.c->L2R_TriggerId(525, 1);
    // The first s1 sends input 0 to number 1, which resolves to the second s1, so the number stays
    // 1. The next 0 then follows 0->2. Had the target resolved to the first s1, the machine would
    // remain at 1 forever.
    Ctrl(m, 0, 526);
    EXPECT_EQ(State(m), 1);
    Ctrl(m, 0, 527);
    EXPECT_EQ(State(m), 2);

    m.map->m_text = "s-1; 3->-1;";
    m.c->L2R_TriggerId(528, 1);
    m.c->L2R_TriggerId(529, 2);
    EXPECT_EQ(State(m), -1);
    Ctrl(m, 3, 530);
    EXPECT_EQ(State(m), -1);
}

TEST_F(StateMachineTest, TwoMachinesKeepTheirOwnMaps) {
    Machine a = Make("s5; 1->6; s6;");
    Machine b = Make("s3; 1->4; s4;");
    Ctrl(a, 1, 540);
    Ctrl(b, 1, 541);
    EXPECT_EQ(State(a), 6);
    EXPECT_EQ(State(b), 4);
    a.c->L2R_TriggerId(542, 2);
    b.c->L2R_TriggerId(543, 2);
    EXPECT_EQ(State(a), 5);
    EXPECT_EQ(State(b), 3);
    // An Init with no states sends but keeps the number.
    a.map->m_text = "";
    a.c->L2R_TriggerId(544, 1);
    a.out->m_pushes.clear();
    a.c->L2R_TriggerId(545, 2);
    EXPECT_EQ(State(a), 5);
    EXPECT_EQ(a.out->m_pushes, (Pushes{{545, 0}}));
}

} // namespace
} // namespace valuetest
