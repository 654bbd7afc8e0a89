// Counter, Counter Advanced and Int Loop: sequences, limit triggers before the value, parameter
// links, old records, the loop's cap and its re-entry highlight.
#include <climits>
#include <string>

#include "components/value/counters.h"
#include "components/value/value_test_kit.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

constexpr int kCounter = 326;
constexpr int kCounterAdvanced = 257;
constexpr int kIntLoop = 272;

// Fixture that turns a component's pushes into a list of words. Param feeds inputs and Watch
// listens to outputs, so a test can compare both the values and the order in which outputs fire.
// Tests that call Param before Watch keep the effects of those links out of the log.
class CounterTest : public ValueTest {
protected:
    // Probes on every output of c that write "v<value>" for output 0 and the given word for
    // the others into m_log, in arrival order.
    void Watch(CInst* c, std::vector<std::string> words) {
        for (int out = 0; out < c->GetOutputCount(); ++out) {
            CPushProbe* p = AddProbe({out == 0 ? ctInt : ctTrigger});
            Link(c, out, p, 0);
            // The words are captured by copy because the probe calls this long after Watch has
            // returned.
            p->m_onPush = [this, p, out, words](int id, int) {
                // The value is pulled with the id of the push, so it is read within the same wave.
                // The word at index 0 is never used; it only keeps the list aligned with the
                // output numbers.
                m_log.push_back(out == 0 ? "v" + std::to_string(p->Int(id)) : words[size_t(out)]);
            };
        }
        // Linking an output may itself push, so the log starts empty only after the last link.
        m_log.clear();
    }
    // A source linked to input in of c, answering value.
    CValueSource* Param(CInst* c, int in, int value, int type = ctInt) {
        CValueSource* s = AddSource({type});
        // Both fields are set so that one helper serves int and boolean inputs; any nonzero value
        // reads as true.
        s->m_int = value;
        s->m_bool = value != 0;
        Link(s, 0, c, in);
        return s;
    }
    std::vector<std::string> m_log;
};

TEST_F(CounterTest, CounterCountsResetsAndWraps) {
    auto* counter = Add<CInstCounter>(kCounter);
    Watch(counter, {"", ""});
    for (int i = 0; i < 3; ++i)
        counter->L2R_TriggerId(77, 0); // a repeated id counts too
    // Input 1 resets, and the reset is sent too, as the final v0.
    counter->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"v1", "v2", "v3", "v0"}));
    // The step after INT_MAX goes to 0, not to a negative number, and does not overflow.
    counter->m_count = INT_MAX;
    counter->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(counter->m_count, 0);
    EXPECT_FALSE(counter->TriggerOnNewLink(0));
}

TEST_F(CounterTest, CounterKeepsItsCountFromVersion75) {
    auto* counter = Add<CInstCounter>(kCounter);
    counter->m_count = 12;
    // The record is the count alone, as one int.
    EXPECT_EQ(SaveRecord(counter), std::vector<BYTE>(Bytes().I(12)));
    auto* loaded = Add<CInstCounter>(kCounter);
    LoadRecord(loaded, Bytes().I(12), 75);
    EXPECT_EQ(loaded->m_count, 12);
    auto* old = Add<CInstCounter>(kCounter);
    // Version 74 has no count in its record: nothing may be read from the empty data, and the
    // count stays 0.
    LoadRecord(old, {}, 74);
    EXPECT_EQ(old->m_count, 0);
}

TEST_F(CounterTest, AdvancedSequencesWithLimitTriggersBeforeTheValue) {
    struct Case {
        int min, max, type, steps;
        std::vector<std::string> log;
    };
    // Type 0 counts up and stops at Max, so its fourth step logs nothing. Type 2 turns round at
    // each limit: 0, 1, 2, 1, 0, 1. Type 1 counts down from 0 to -2 and its third step is silent.
    // The limit word comes just before the value that reaches the limit.
    const Case cases[] = {
        {0, 3, 0, 4, {"v1", "v2", "max", "v3"}},
        {0, 2, 2, 5, {"v1", "max", "v2", "v1", "min", "v0", "v1"}},
        {-2, 5, 1, 3, {"v-1", "min", "v-2"}},
        {0, 5, 7, 3, {}}, // an unknown type does not step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* counter = Add<CInstCounterUpDown>(kCounterAdvanced);
        // Inputs 2, 3 and 4 are Max, Min and the type.
        Param(counter, 2, c.max);
        Param(counter, 3, c.min);
        Param(counter, 4, c.type);
        Watch(counter, {"", "max", "min"});
        for (int i = 0; i < c.steps; ++i)
            counter->L2R_TriggerId(NextId(), 0);
        EXPECT_EQ(m_log, c.log);
    }
}

TEST_F(CounterTest, AdvancedResetGoesToStartWithItsLimitTrigger) {
    auto* counter = Add<CInstCounterUpDown>(kCounterAdvanced);
    Param(counter, 2, 4);
    Param(counter, 3, 1);
    CValueSource* start = Param(counter, 5, 3);
    Watch(counter, {"", "max", "min"});
    // Linking Start only stores it: the value stays at 1, where Min had pushed it up from 0, until
    // a Reset.
    EXPECT_EQ(counter->m_value, 1); // clamped to Min
    EXPECT_EQ(counter->m_start, 3);
    counter->L2R_TriggerId(NextId(), 1);
    // 3 lies strictly between Min 1 and Max 4, so the reset sends the value without a limit
    // trigger.
    EXPECT_EQ(m_log, (std::vector<std::string>{"v3"}));
    start->m_int = 4;
    // A trigger on input 5 re-reads Start but leaves the value alone; the next Reset uses the new
    // 4, which equals Max and so sends "max" first. The same steps with 1 give "min".
    counter->L2R_TriggerId(NextId(), 5); // nothing sent
    counter->L2R_TriggerId(NextId(), 1);
    start->m_int = 1;
    counter->L2R_TriggerId(NextId(), 5);
    counter->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"v3", "max", "v4", "min", "v1"}));
}

TEST_F(CounterTest, AdvancedFollowsItsParameterLinks) {
    auto* counter = Add<CInstCounterUpDown>(kCounterAdvanced);
    Watch(counter, {"", "max", "min"});
    // With no parameter linked a step changes nothing and sends nothing.
    counter->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(counter->m_value, 0);
    EXPECT_TRUE(m_log.empty());

    CValueSource* max = AddSource({ctInt});
    max->m_int = 10;
    CLink* maxLink = Link(max, 0, counter, 2);
    EXPECT_EQ(counter->m_max, 10);
    // Removing the link restores the default Max, one below INT_MAX.
    Unlink(maxLink);
    EXPECT_EQ(counter->m_max, 2147483646);

    // A Min of 2 lifts the current value from 0 to 2 at once.
    Param(counter, 3, 2);
    EXPECT_EQ(counter->m_value, 2);
    counter->m_value = 7;
    counter->L2R_TriggerId(NextId(), 1); // Start unlinked: Reset goes to Min
    EXPECT_EQ(counter->m_value, 2);
}

TEST_F(CounterTest, AdvancedRecordsAndOldRecordsReReadParameters) {
    auto* counter = Add<CInstCounterUpDown>(kCounterAdvanced);
    // The five ints are all different, so two fields swapped in the record would show.
    counter->m_value = 3;
    counter->m_up = false;
    counter->m_max = 9;
    counter->m_min = 1;
    counter->m_type = 2;
    counter->m_start = 4;
    // Layout: value, direction as one byte, Max, Min, type, Start.
    const std::vector<BYTE> record = Bytes().I(3).B(0).I(9).I(1).I(2).I(4);
    EXPECT_EQ(SaveRecord(counter), record);
    auto* loaded = Add<CInstCounterUpDown>(kCounterAdvanced);
    LoadRecord(loaded, record, 102);
    EXPECT_EQ(SaveRecord(loaded), record);
    EXPECT_FALSE(loaded->m_needsParams);

    // Version 101 or below: count and direction only; the parameters come from the inputs.
    auto* old = Add<CInstCounterUpDown>(kCounterAdvanced);
    LoadRecord(old, Bytes().I(5).B(0), 101);
    EXPECT_TRUE(old->m_needsParams);
    CValueSource* params[4];
    for (int i = 0; i < 4; ++i) {
        params[i] = AddSource({ctInt});
        // Made by hand so that nothing is read at link time; only AfterLoad can bring the
        // parameters in.
        auto* link = new CLink(Root()); // as loaded: links without notification
        link->SetOutput(params[i]->GetOutput(0));
        // Inputs 2 to 5 take Max, Min, type and Start in that order.
        link->SetInput(old->GetInput(2 + i));
        Root()->GetContents()->AddLink(link);
    }
    params[0]->m_int = 8;
    params[1]->m_int = 2;
    params[2]->m_int = 1;
    // Start 20 lies above Max 8 and is clamped to it, hence the 8 expected below.
    params[3]->m_int = 20;
    old->AfterLoad();
    // The loaded value 5 lies within 2 to 8 and is kept, as is the direction.
    EXPECT_EQ(old->m_value, 5);
    EXPECT_FALSE(old->m_up);
    EXPECT_EQ(old->m_max, 8);
    EXPECT_EQ(old->m_min, 2);
    EXPECT_EQ(old->m_type, 1);
    EXPECT_EQ(old->m_start, 8);
}

TEST_F(CounterTest, IntLoopSendsItsStepsThenFinished) {
    struct Case {
        int n, first;
        bool noLimit;
        int values;
    };
    // Zero and negative counts send only "fin". 5000 is cut to 1000 unless input 3 is true. Three
    // steps from INT_MAX - 1 would pass INT_MAX, so that loop sends no step at all.
    for (const Case& c :
         {Case{5, 10, false, 5}, Case{0, 3, false, 0}, Case{-4, 3, false, 0}, Case{5000, 0, false, 1000},
          Case{5000, -2500, true, 5000}, Case{3, INT_MAX - 1, false, 0}}) {
        SCOPED_TRACE(c.n);
        auto* loop = Add<CInstIntLoop>(kIntLoop);
        Param(loop, 0, c.n);
        Param(loop, 1, c.first);
        Param(loop, 3, c.noLimit ? 1 : 0, ctBoolean);
        Watch(loop, {"", "step", "fin"});
        loop->L2R_TriggerId(NextId(), 2);
        // Two entries per step plus the final one: 5 steps give 11. It is an ASSERT because the
        // loop below indexes the log.
        ASSERT_EQ(int(m_log.size()), 2 * c.values + 1);
        for (int i = 0; i < c.values; ++i) {
            EXPECT_EQ(m_log[size_t(2 * i)], "v" + std::to_string(c.first + i));
            EXPECT_EQ(m_log[size_t(2 * i + 1)], "step");
        }
        EXPECT_EQ(m_log.back(), "fin");
        EXPECT_FALSE(loop->m_running);
    }
}

TEST_F(CounterTest, IntLoopStartFromItsOwnStepIsIgnoredAndHighlighted) {
    auto* loop = Add<CInstIntLoop>(kIntLoop);
    Param(loop, 0, 3);
    CValueSource* start = AddSource({ctTrigger});
    // Linked before Watch, so the run it starts leaves nothing in the log.
    CLink* outside = Link(start, 0, loop, 2); // runs once (link trigger)
    Watch(loop, {"", "step", "fin"});
    // Each step now triggers input 2 while the loop is running. Those starts are ignored, so the
    // log holds a single run of 3 * 2 + 1 = 7 entries; obeying them would restart the loop from
    // inside itself.
    CLink* back = Link(loop, 1, loop, 2); // runs once more; each step comes back
    EXPECT_EQ(m_log, (std::vector<std::string>{"v0", "step", "v1", "step", "v2", "step", "fin"}));
    // Only the link that delivered the ignored start is marked, not the one that starts the loop
    // from outside.
    EXPECT_TRUE(back->IsFrozen());
    EXPECT_FALSE(outside->IsFrozen());
    m_log.clear();
    start->Send(NextId());
    // The mark on the back link does not stop a later start from outside: one full run again.
    EXPECT_EQ(m_log.size(), 7u);
    EXPECT_TRUE(back->IsFrozen());
}

} // namespace
} // namespace valuetest
