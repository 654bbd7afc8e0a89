// Add and Multiply on inputs of any type, and the module pointers Pointer and Child.
#include <string>
#include <vector>

#include "components/routing/generic_arith.h"
#include "components/routing/module_pointer.h"
#include "model/float_buffer.h"
#include "model/wireless_fixture.h"

namespace wirelesstest {
namespace {

// Answers a float list (Graph) and a module pointer besides the probe's values.
class CListProbe : public CProbe {
public:
    using CProbe::CProbe;
    // Each pull is counted, so a test can tell a recomputation from a stored answer. The probe
    // keeps ownership of the list, and the result is null until m_list is set.
    CFloatBuffer* R2L_GetGraph(int, int) override {
        ++m_listPulls;
        return m_list.get();
    }
    CInstCustom* R2L_GetInstCustom(int, int) override { return m_module; }
    std::unique_ptr<CFloatBuffer> m_list;
    CInstCustom* m_module = nullptr;
    int m_listPulls = 0;
};

// One linked value: connector type, and what the source answers.
struct Operand {
    int type; // 0: nothing linked
    float real;
    int integer;
    const char* text;
    bool boolean;
};

// Source builds a probe with one output of the wanted type, Feed links it to an input, and
// FloatSource and ListSource leave the linking to the test so that it can keep the probe or the
// link.
class GenericArithTest : public WirelessTest {
protected:
    // A source of the operand linked to the input; nothing for type 0.
    CListProbe* Feed(CInst* target, int in, const Operand& o) {
        // Leaving the input unlinked is itself a case: Add counts such an input as 0, and Multiply
        // gives 0 for the product.
        if (o.type == 0)
            return nullptr;
        // The four values are set whatever the type is, so an operand can hold contradictory ones.
        // The Int operand with real 99 and integer 2 shows which one is pulled: 1.5 + 2 gives 3.5.
        CListProbe* p = Source(o.type);
        p->m_float = o.real;
        p->m_int = o.integer;
        p->m_text = o.text;
        p->m_bool = o.boolean;
        Link(Root(), p, 0, target, in);
        return p;
    }
    CListProbe* Source(int type, CInstCustom* module = nullptr) {
        // Root() is a member call and cannot be a default argument, so null stands for the root
        // module.
        module = module ? module : Root();
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(type, 4, 1, "");
        symbol->AddInput(type, 0, 1, "");
        auto* p = new CListProbe(m_synth.get(), module, symbol.get());
        // The probe was built with the raw symbol pointer. Moving the unique_ptr keeps the symbol
        // at the same address, and m_symbols keeps it alive after this function returns.
        m_symbols.push_back(std::move(symbol));
        module->GetContents()->AddInst(p);
        return p;
    }
    CListProbe* FloatSource(float v) {
        CListProbe* p = Source(ctFloat);
        p->m_float = v;
        return p;
    }
    CListProbe* ListSource(std::vector<float> values) {
        CListProbe* p = Source(ctGraph);
        // An empty vector gives a buffer made with count 0, and the loop below then writes nothing
        // into it.
        p->m_list = std::make_unique<CFloatBuffer>(int(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            p->m_list->m_data[i] = values[i];
        return p;
    }
    // Both ends are read from the link first, because they are still needed once it has been taken
    // out of them and out of the module's contents.
    void Unlink(CLink* link) {
        CInstOutput* out = link->GetOutput();
        CInstInput* in = link->GetInput();
        out->RemoveLink(link);
        in->RemoveLink(link);
        Root()->GetContents()->RemoveLink(link);
        // The ends are told only after the removal, so that they work out their types from the
        // links that remain. The link is deleted last, when neither end nor the contents list it.
        out->LinksChanged();
        in->LinksChanged();
        delete link;
    }
    // A repeated trigger id is dropped as part of the same wave, so calls that should count as new
    // take a fresh one.
    int Id() { return m_synth->NextTriggerId(); }
};

TEST_F(GenericArithTest, AddSumsItsInputsOfAnyTypeAsFloats) {
    struct Case {
        Operand a, b;
        float sum;
    } cases[] = {
        {{ctFloat, 1.5f, 0, "", false}, {ctInt, 99.0f, 2, "", false}, 3.5f},
        {{ctString, 0, 0, "2.25", false}, {ctFloat, 1.0f, 0, "", false}, 3.25f},
        {{ctBoolean, 0, 0, "", true}, {ctInt, 0, 4, "", false}, 5.0f},
        {{ctFloat, 1.5f, 0, "", false}, {0, 0, 0, "", false}, 1.5f},
        {{0, 0, 0, "", false}, {0, 0, 0, "", false}, 0.0f},
    };
    for (const Case& c : cases) {
        // A new component for each case keeps the links of earlier cases from adding to the sum.
        auto* add = Add<CInstAllAdd>(Root(), 127);
        Feed(add, 0, c.a);
        Feed(add, 1, c.b);
        // No trigger is sent first: the sum is worked out when the output is pulled. A true
        // boolean counts as 1, so true + 4 gives 5.
        EXPECT_FLOAT_EQ(add->GetOutput(0)->R2L_GetFloat(Id()), c.sum) << c.a.type << " + " << c.b.type;
        EXPECT_EQ(add->GetOutput(0)->GetType(), ctTemplate) << "Add never retypes its output";
    }
}

TEST_F(GenericArithTest, AddPassesEachTriggerOnceAndAnswersTypeQueries) {
    auto* add = Add<CInstAllAdd>(Root(), 127);
    EXPECT_TRUE(add->IsInputAnyType(0));
    EXPECT_TRUE(add->IsInputAnyType(1));
    CProbe* sink = AddProbe(Root(), ctString);
    Link(Root(), add, 0, sink, 0);
    sink->m_log.clear(); // what the new link itself sent
    add->L2R_TriggerId(41, 0);
    // Id 41 is dropped although it arrives on the other input: the check is per component, not per
    // input. Id 42 is new and passes.
    add->L2R_TriggerId(41, 1);
    add->L2R_TriggerId(42, 1);
    EXPECT_EQ(sink->m_log, (std::vector<std::string>{"trigger 41@0", "trigger 42@0"}));

    // Template asks what the output feeds; any other type is simply accepted.
    EXPECT_EQ(add->SetOutputType(0, ctTemplate), ctString);
    EXPECT_EQ(add->SetOutputType(1, ctTemplate), 0);
    EXPECT_EQ(add->SetOutputType(0, ctFloat), 1);
    EXPECT_EQ(add->GetOutput(0)->GetType(), ctTemplate);

    // The type-setting push retypes both inputs and the output and stops there.
    sink->m_log.clear();
    // This overload carries a type as its third argument. Unlike the plain trigger above, it
    // changes the connectors and sends nothing on to the sink.
    add->L2R_TriggerId(43, 0, ctInt, 0);
    EXPECT_EQ(add->m_type, ctInt);
    EXPECT_EQ(add->GetInput(0)->GetType(), ctInt);
    EXPECT_EQ(add->GetInput(1)->GetType(), ctInt);
    EXPECT_EQ(add->GetOutput(0)->GetType(), ctInt);
    EXPECT_TRUE(sink->m_log.empty());
}

// Float and int products are worked out separately, not converted from one another: 1.5 x 2.0 is
// 3.0 as floats, but 1 x 2 is 2 as ints. In the wrapping case 4295032832 less 2^32 leaves 65536.
TEST_F(GenericArithTest, MultiplyTakesItsInputTypesAndMultipliesFloatsAndInts) {
    struct Case {
        Operand a, b;
        float product;
        int intProduct;
    } cases[] = {
        // Int pulls through Float outputs take the integer part of each value.
        {{ctFloat, 2.5f, 0, "", false}, {ctFloat, 4.0f, 0, "", false}, 10.0f, 8},
        {{ctInt, 7.0f, 7, "", false}, {ctInt, -3.0f, -3, "", false}, -21.0f, -21},
        {{ctFloat, 1.5f, 1, "", false}, {ctFloat, 2.0f, 2, "", false}, 3.0f, 2},
        // The integer product wraps in 32 bits.
        {{ctInt, 65536.0f, 65536, "", false}, {ctInt, 65537.0f, 65537, "", false}, 4295032832.0f, 65536},
        {{ctFloat, 3.0f, 3, "", false}, {0, 0, 0, "", false}, 0.0f, 0},
    };
    for (const Case& c : cases) {
        auto* mult = Add<CInstAllMult>(Root(), 164);
        Feed(mult, 0, c.a);
        Feed(mult, 1, c.b);
        // An input takes the type of the source linked to it, and one without a link stays
        // ctTemplate.
        EXPECT_EQ(mult->GetInput(0)->GetType(), c.a.type ? c.a.type : int(ctTemplate));
        EXPECT_EQ(mult->GetInput(1)->GetType(), c.b.type ? c.b.type : int(ctTemplate));
        EXPECT_FLOAT_EQ(mult->R2L_GetFloat(Id(), 0), c.product);
        EXPECT_EQ(mult->R2L_GetInt(Id(), 0), c.intProduct);
    }
}

TEST_F(GenericArithTest, MultiplyScalesAFloatListAfterATrigger) {
    struct Case {
        std::vector<float> list;
        float factor;
        std::vector<float> product;
    } cases[] = {
        {{1.0f, 2.0f, -3.0f, 0.5f}, 0.5f, {0.5f, 1.0f, -1.5f, 0.25f}},
        {{}, 0.5f, {0.0f}}, // an empty list holds one 0.0
        {{4.0f}, -2.0f, {-8.0f}},
    };
    for (const Case& c : cases) {
        auto* mult = Add<CInstAllMult>(Root(), 164);
        CListProbe* list = ListSource(c.list);
        CListProbe* factor = FloatSource(c.factor);
        Link(Root(), list, 0, mult, 0);
        Link(Root(), factor, 0, mult, 1);
        CProbe* sink = AddProbe(Root(), ctGraph);
        Link(Root(), mult, 0, sink, 0);
        EXPECT_EQ(mult->GetOutput(0)->GetType(), ctGraph);
        // The list product is made by a trigger and kept, so a pull before that has nothing to
        // hand out. Float and int products need no trigger.
        EXPECT_EQ(mult->GetOutput(0)->R2L_GetGraph(Id()), nullptr) << "nothing before the first trigger";
        // Linking may already have pulled the list or sent to the sink, so both records start
        // afresh here.
        list->m_listPulls = 0;
        sink->m_log.clear();

        mult->L2R_TriggerId(50, 0);
        mult->L2R_TriggerId(50, 1); // the same wave again computes nothing more
        EXPECT_EQ(list->m_listPulls, 1);
        EXPECT_EQ(sink->m_log, (std::vector<std::string>{"trigger 50@0"}));
        CFloatBuffer* out = mult->GetOutput(0)->R2L_GetGraph(Id());
        ASSERT_NE(out, nullptr);
        // The count must match before the loop indexes m_data, hence an assertion that ends the
        // test.
        ASSERT_EQ(out->GetCount(), int(c.product.size()));
        for (size_t i = 0; i < c.product.size(); ++i)
            EXPECT_FLOAT_EQ(out->m_data[i], c.product[i]);

        // A pull does not recompute: the list stays the one of the last trigger.
        factor->m_float = 10.0f;
        EXPECT_EQ(mult->GetOutput(0)->R2L_GetGraph(Id()), out);
        // Only a new trigger id brings in the changed factor: the list starting with 4 now gives
        // 40 in place of -8. The result is fetched again rather than read through the earlier
        // pointer.
        mult->L2R_TriggerId(51, 0);
        CFloatBuffer* again = mult->GetOutput(0)->R2L_GetGraph(Id());
        ASSERT_NE(again, nullptr);
        // The empty case has no c.list[0] to compare with.
        if (!c.list.empty()) {
            EXPECT_FLOAT_EQ(again->m_data[0], c.list[0] * 10.0f);
        }
    }
}

// When the product buffer cannot be had at the claimed size, the result falls back to one element,
// here 3 x 4 = 12, instead of failing.
TEST_F(GenericArithTest, MultiplyByAListCountThatCannotBeAllocatedGivesOneElement) {
    auto* mult = Add<CInstAllMult>(Root(), 164);
    CListProbe* list = ListSource({3.0f, 5.0f});
    list->m_list->m_count = CFloatBuffer::kMaxCount; // only the first element is ever read
    Link(Root(), list, 0, mult, 0);
    Link(Root(), FloatSource(4.0f), 0, mult, 1);
    // The trigger has to come while the false count is in place, since the size of the product is
    // settled then and not at the pull.
    mult->L2R_TriggerId(Id(), 0);
    // The list really holds two values, so the true count is put back before anything else can use
    // it.
    list->m_list->m_count = 2;
    CFloatBuffer* out = mult->GetOutput(0)->R2L_GetGraph(Id());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetCount(), 1);
    EXPECT_FLOAT_EQ(out->m_data[0], 12.0f);
}

// What decides is the type on input 0: without a list there, a trigger goes straight on, a list
// pull answers null and no product buffer is created.
TEST_F(GenericArithTest, MultiplyWithoutAListOnInput0PassesTriggersAndAnswersNoList) {
    for (int type : {ctFloat, ctInt, ctString}) {
        auto* mult = Add<CInstAllMult>(Root(), 164);
        Feed(mult, 0, {type, 2.0f, 2, "2", false});
        Link(Root(), FloatSource(3.0f), 0, mult, 1);
        CProbe* sink = AddProbe(Root(), ctFloat);
        Link(Root(), mult, 0, sink, 0);
        sink->m_log.clear();
        mult->L2R_TriggerId(60, 0);
        EXPECT_EQ(sink->m_log, (std::vector<std::string>{"trigger 60@0"})) << type;
        EXPECT_EQ(mult->R2L_GetGraph(Id(), 0), nullptr) << type;
        EXPECT_EQ(mult->m_product, nullptr);
    }
}

TEST_F(GenericArithTest, MultiplyConnectorsFollowTheirLinks) {
    auto* mult = Add<CInstAllMult>(Root(), 164);
    CLink* in = Link(Root(), FloatSource(1.0f), 0, mult, 0);
    EXPECT_EQ(mult->GetInput(0)->GetType(), ctFloat);
    Unlink(in);
    // With its last link gone, the input falls back to ctTemplate and can take another type, as it
    // does with the list further down.
    EXPECT_EQ(mult->GetInput(0)->GetType(), ctTemplate);

    // The output takes the first concrete type among the inputs it feeds.
    CProbe* sink = AddProbe(Root(), ctInt);
    CLink* out = Link(Root(), mult, 0, sink, 0);
    EXPECT_EQ(mult->GetOutput(0)->GetType(), ctInt);
    Unlink(out);
    EXPECT_EQ(mult->GetOutput(0)->GetType(), ctTemplate);

    // After a load the connectors are worked out again from the links.
    Link(Root(), ListSource({1.0f}), 0, mult, 0);
    Link(Root(), mult, 0, AddProbe(Root(), ctGraph), 0);
    // Overwriting the types while the links stay in place leaves AfterLoad only the links to go
    // by. Input 1 has none and so stays ctTemplate.
    mult->GetInput(0)->SetType(ctTemplate);
    mult->GetOutput(0)->SetType(ctTemplate);
    mult->AfterLoad();
    EXPECT_EQ(mult->GetInput(0)->GetType(), ctGraph);
    EXPECT_EQ(mult->GetInput(1)->GetType(), ctTemplate);
    EXPECT_EQ(mult->GetOutput(0)->GetType(), ctGraph);
}

// ---- Pointer and Child ------------------------------------------------------------------------------

TEST_F(GenericArithTest, ChildAnswersTheFirstSubModuleWithExactlyThatCaption) {
    // Child looks among the direct sub-modules of the module it gets on input 0, here the one that
    // Pointer answers, which is the module holding it.
    CInstCustom* a = AddModule(Root(), "A");
    Source(ctFloat, a)->m_caption = "Osc"; // a plain component with the caption comes first
    CInstCustom* osc = AddModule(a, "Osc");
    // Two modules share this caption and only the first is kept for comparison, so the case fails
    // if the later one is found.
    CInstCustom* env1 = AddModule(a, "Env");
    AddModule(a, "Env");
    auto* pointer = Add<CInstPointer>(a, 121);
    auto* child = Add<CInstChild>(a, 124);
    CListProbe* name = Source(ctString, a);
    Link(a, pointer, 0, child, 0);
    Link(a, name, 0, child, 1);
    EXPECT_EQ(pointer->GetOutput(0)->R2L_GetInstCustom(Id()), a);

    struct Case {
        const char* name;
        CInstCustom* expected;
    } cases[] = {{"Osc", osc}, {"osc", nullptr}, {"Env", env1}, {"Env ", nullptr}, {"", nullptr}, {"A", nullptr}};
    // The match is exact in case and spaces, so "osc" and "Env " find nothing. "A" finds nothing
    // either, because the searched module is not its own child.
    for (const Case& c : cases) {
        name->m_text = c.name;
        child->L2R_TriggerId(Id(), 1); // a new name is simply seen at the next pull
        EXPECT_EQ(child->GetOutput(0)->R2L_GetInstCustom(Id()), c.expected) << '"' << c.name << '"';
    }

    // Without a module on input 0 there is no child.
    auto* lone = Add<CInstChild>(a, 124);
    Link(a, name, 0, lone, 1);
    name->m_text = "Osc";
    EXPECT_EQ(lone->GetOutput(0)->R2L_GetInstCustom(Id()), nullptr);
    // A module pointer from elsewhere is followed like a Pointer's.
    CListProbe* elsewhere = Source(ctPointer, a);
    // The source sits in a but answers osc, so the search moves into osc.
    elsewhere->m_module = osc;
    Link(a, elsewhere, 0, lone, 0);
    // The result is still null although a has a sub-module "Osc" and osc itself bears that
    // caption: neither lies inside osc.
    EXPECT_EQ(lone->GetOutput(0)->R2L_GetInstCustom(Id()), nullptr);
    // The new sub-module is found with no new link or trigger, because the search runs at each
    // pull.
    AddModule(osc, "Osc");
    EXPECT_NE(lone->GetOutput(0)->R2L_GetInstCustom(Id()), nullptr);
}

} // namespace
} // namespace wirelesstest
