// Stacks and queues: order of Top and All, pops of empty containers, the three sends, saved
// order, and the element limit.
#include "components/value/stacks.h"
#include "components/value/value_test_kit.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

// Runs the six containers through one common layout: input 0 is the value, and triggers on inputs
// 1, 2 and 3 push, pop and clear. Outputs 0, 1 and 2 give the top element, the count and the whole
// contents. A value set on the source is not sent; the container pulls it when the push trigger
// arrives. The probe records which outputs were sent and with which id, and pulls the results
// afterwards, so a test clears its record before counting sends.
constexpr int kStringStack = 590;
constexpr int kIntStack = 588;
constexpr int kFloatStack = 238;
constexpr int kStringQueue = 589;
constexpr int kIntQueue = 587;
constexpr int kFloatQueue = 559;

class StackTest : public ValueTest {
protected:
    struct Rig {
        CInst* c;
        CValueSource* in;
        CPushProbe* out; // inputs: top, N, All
    };
    // Builds a container with a source on its value input and a probe on its three outputs. The
    // probe needs the matching value and array types, since its inputs are created from them.
    Rig Make(int typeId, int valueType, int arrayType) {
        Rig r{Add(typeId), AddSource({valueType}), AddProbe({valueType, ctInt, arrayType})};
        Link(r.in, 0, r.c, 0);
        for (int i = 0; i < 3; ++i)
            Link(r.c, i, r.out, i);
        // Drops whatever the linking itself sent, so that tests see their own triggers alone.
        r.out->m_pushes.clear();
        return r;
    }
    // For int containers: the value goes into the source's m_int, and the trigger then makes the
    // container read it.
    void Push(Rig& r, int v) {
        r.in->m_int = v;
        r.c->L2R_TriggerId(NextId(), 1);
    }
    // Copies the array out, so the result stays as it was when the container changes later.
    std::vector<int> All(Rig& r) { return *r.c->R2L_GetIntArray(NextId(), 2); }
};

TEST_F(StackTest, IntStackAndQueueOrder) {
    struct Case {
        int typeId;
        int top;
        std::vector<int> all;
        int topAfterPop;
        std::vector<int> allAfterPop;
    };
    // Both kinds have 2 on top after one pop, but for different reasons: the stack loses 3, the
    // newest, and the queue loses 1, the oldest. The remaining contents, {2, 1} against {2, 3},
    // tell them apart.
    for (const Case& c :
         {Case{kIntStack, 3, {3, 2, 1}, 2, {2, 1}}, Case{kIntQueue, 1, {1, 2, 3}, 2, {2, 3}}}) {
        SCOPED_TRACE(c.typeId);
        Rig r = Make(c.typeId, ctInt, ctIntArray);
        for (int v : {1, 2, 3})
            Push(r, v);
        EXPECT_EQ(r.out->Int(NextId(), 0), c.top);
        EXPECT_EQ(r.out->Int(NextId(), 1), 3);
        EXPECT_EQ(All(r), c.all);
        r.c->L2R_TriggerId(NextId(), 2);
        EXPECT_EQ(r.out->Int(NextId(), 0), c.topAfterPop);
        EXPECT_EQ(All(r), c.allAfterPop);
    }
}

TEST_F(StackTest, EveryTriggerSendsTopNAndAllInOrderEvenWhenEmpty) {
    Rig r = Make(kIntStack, ctInt, ctIntArray);
    r.c->L2R_TriggerId(40, 2); // pop of an empty stack
    r.c->L2R_TriggerId(40, 2); // the same id again is handled too
    r.c->L2R_TriggerId(41, 0); // a push of In alone does nothing
    // Six sends: three for each pop with id 40 and none for id 41. Within a pop the order is top,
    // count, contents.
    EXPECT_EQ(r.out->m_pushes,
              (std::vector<std::pair<int, int>>{{40, 0}, {40, 1}, {40, 2}, {40, 0}, {40, 1}, {40, 2}}));
    EXPECT_EQ(r.out->Int(NextId(), 1), 0);
    EXPECT_EQ(r.out->Int(NextId(), 0), 0);

    Push(r, 5);
    Push(r, 6);
    // The two pushes have sent as well; without this their ids would stand before the three 42s.
    r.out->m_pushes.clear();
    r.c->L2R_TriggerId(42, 3);
    EXPECT_EQ(r.out->PushIds(), (std::vector<int>{42, 42, 42}));
    EXPECT_EQ(r.out->Int(NextId(), 1), 0);
    EXPECT_TRUE(All(r).empty());
}

TEST_F(StackTest, PushReadsInWithAFreshIdAndJoinsLinkedTexts) {
    Rig r = Make(kStringStack, ctString, ctStringArray);
    CValueSource* second = AddSource({ctString});
    Link(second, 0, r.c, 0);
    r.in->m_text = "ab";
    second->m_text = "cd";
    r.c->L2R_TriggerId(60, 1);
    // No pull of the source carried the trigger's id 60, so the push asked for its value under
    // another id.
    EXPECT_EQ(r.in->PullsWith(60), 0);
    // The two linked texts become one element, joined in the order of their links.
    EXPECT_EQ(r.out->String(NextId(), 0), CString("abcd"));

    // Unlinked In pushes the empty value of each kind.
    for (int type : {kStringQueue, kIntQueue, kFloatQueue}) {
        CInst* c = Add(type);
        c->L2R_TriggerId(NextId(), 1);
        // An unlinked input still adds an element, so the count is 1. The next two checks ask each
        // container for both text and number, whatever its own kind.
        EXPECT_EQ(c->R2L_GetInt(NextId(), 1), 1);
        EXPECT_TRUE(c->R2L_GetString(NextId(), 0, 0).IsEmpty());
        EXPECT_EQ(c->R2L_GetFloat(NextId(), 0), 0.0f);
    }
}

TEST_F(StackTest, SavedContentsKeepTheirOrder) {
    struct Case {
        int typeId;
        std::vector<BYTE> record; // 1.5, 2.5, 3.5 pushed in this order
        std::vector<float> all;
    };
    // Stack and queue save the same bytes, the count and then the values in the order pushed. Just
    // the reading differs: the stack gives 3.5 first, the queue 1.5.
    for (const Case& c : {Case{kFloatStack, Bytes().I(3).F(1.5f).F(2.5f).F(3.5f), {3.5f, 2.5f, 1.5f}},
                          Case{kFloatQueue, Bytes().I(3).F(1.5f).F(2.5f).F(3.5f), {1.5f, 2.5f, 3.5f}}}) {
        SCOPED_TRACE(c.typeId);
        CInst* saved = Add(c.typeId);
        CValueSource* in = AddSource({ctFloat});
        Link(in, 0, saved, 0);
        for (float v : {1.5f, 2.5f, 3.5f}) {
            in->m_float = v;
            saved->L2R_TriggerId(NextId(), 1);
        }
        EXPECT_EQ(SaveRecord(saved), c.record);
        CInst* loaded = Add(c.typeId);
        LoadRecord(loaded, c.record, 30);
        EXPECT_EQ(*loaded->R2L_GetFloatArray(NextId(), 2), c.all);
        EXPECT_EQ(loaded->R2L_GetFloat(NextId(), 0), c.all.front());
        // Saving again after a load must give the same record, so loading may not reverse the
        // stack's order.
        EXPECT_EQ(SaveRecord(loaded), c.record);
    }
    CInst* texts = Add(kStringStack);
    LoadRecord(texts, Bytes().I(2).S("lo").S("hi"), 30);
    EXPECT_EQ(texts->R2L_GetString(NextId(), 0, 0), CString("hi"));
    EXPECT_EQ(SaveRecord(texts), std::vector<BYTE>(Bytes().I(2).S("lo").S("hi")));
}

TEST_F(StackTest, DamagedRecordsAreRefused) {
    // A negative count, a count of 2 with a single element behind it, and a count of 2097152 with
    // no elements at all.
    for (const std::vector<BYTE>& bad :
         {std::vector<BYTE>(Bytes().I(-3)), std::vector<BYTE>(Bytes().I(2).I(1)),
          std::vector<BYTE>(Bytes().I(1 << 21))}) {
        CInst* c = Add(kIntQueue);
        CMemFile file(bad);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(c->LoadData(ar, 120), CArchiveException);
    }
}

TEST_F(StackTest, APushBeyondTheElementLimitChangesNothing) {
    auto* queue = Add<CInstIntQueue>(kIntQueue);
    // Fills both lists directly, to the same length, instead of pushing up to the limit. The push
    // below has no linked input and would otherwise add a 0; neither list may grow, or they would
    // no longer agree.
    queue->m_items.assign(size_t(kMaxValueElements), 1);
    queue->m_array.assign(size_t(kMaxValueElements), 1);
    queue->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(int(queue->m_items.size()), kMaxValueElements);
    EXPECT_EQ(int(queue->m_array.size()), kMaxValueElements);
}

TEST_F(StackTest, Names) {
    struct Case {
        int typeId;
        const char* name;
    };
    // The spelling differs between the kinds, "int Stack" but "Int Queue", and the names are
    // compared as they stand.
    for (const Case& c : {Case{kStringStack, "String Stack"}, Case{kIntStack, "int Stack"},
                          Case{kFloatStack, "Float Stack"}, Case{kStringQueue, "String Queue"},
                          Case{kIntQueue, "Int Queue"}, Case{kFloatQueue, "Float Queue"}}) {
        CInst* inst = Add(c.typeId);
        EXPECT_EQ(inst->GetTypeName(), CString(c.name));
        EXPECT_FALSE(inst->TriggerOnNewLink(1));
    }
}

} // namespace
} // namespace valuetest
