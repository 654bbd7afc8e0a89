// Stateful value components saved in a module and read back through the schematic stream:
// their records, and the after-load reads of Trigger Div and Int Transition.
#include <string>

#include "components/value/counters.h"
#include "components/value/random_history.h"
#include "components/value/stacks.h"
#include "components/value/trigger_components.h"
#include "components/value/value_test_kit.h"
#include "model/schematic_stream.h"
#include "platform/base/archive.h"

namespace valuetest {
namespace {

// Takes a module with five stateful components through a save and a load, then checks which fields
// come from the record and which are worked out again. State is written straight into the fields,
// the module goes through a memory archive into a second synth, and the after-load calls run once
// the copy is in that synth's root module. The order matters: values read over links are checked
// after CallAfterLoad.
constexpr WORD kReadVersion = 108;

using StateSchematicTest = ValueTest;

// Returns the first component of type T in the module, or null if there is none. The test adds one
// of each type, so the lookup does not depend on their order.
template <class T> T* Find(CInstCustom* module) {
    for (int i = 0; i < module->GetInstCount(); ++i)
        if (T* c = dynamic_cast<T*>(module->GetContents()->GetInst(i)))
            return c;
    return nullptr;
}

TEST_F(StateSchematicTest, ModuleRoundTripKeepsStateAndReReadsInputs) {
    auto* module = Add<CInstCustom>(1);
    auto addIn = [&](int typeId) {
        CInst* c = module->CreateInstance(m_synth.get(), module, WORD(typeId), 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    };
    auto link = [&](CInst* from, int out, CInst* to, int in) {
        auto* l = new CLink(module);
        l->SetOutput(from->GetOutput(out));
        l->SetInput(to->GetInput(in));
        module->GetContents()->AddLink(l);
    };
    auto* counter = static_cast<CInstCounter*>(addIn(326));
    auto* div = static_cast<CInstTriggerDiv*>(addIn(231));
    auto* transition = static_cast<CInstIntTransition*>(addIn(266));
    auto* stack = static_cast<CInstFloatStack*>(addIn(238));
    auto* history = static_cast<CInstFloatArrayHistory*>(addIn(449));
    // The counter feeds both the divisor input and the transition's value input, so its 3 is what
    // each should read after loading.
    link(counter, 0, div, 1);
    link(counter, 0, transition, 0);
    counter->m_count = 3;
    for (float v : {1.0f, 2.0f, 4.0f})
        stack->m_items.push_back(v);
    // The array lists the stack from the top: pushing 1, 2, 4 gives 4, 2, 1.
    stack->m_array = {4.0f, 2.0f, 1.0f};
    history->m_history = {7.0f, 6.0f};
    // Deliberately different from the counter's 3. If the saved 9 survived the load, the missing
    // read over the link would show.
    div->m_divisor = 9;

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        module->Save(ar);
    }
    CSynth loaded;
    // Collecting is switched on before the record is read and off again after CallAfterLoad has
    // run.
    loaded.m_collectAfterLoad = 1;
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    CString error;
    CInstCustom* copy = ReadModuleRecord(ar, kReadVersion, &loaded, loaded.m_pRootModule, error);
    ASSERT_NE(copy, nullptr) << error.GetString();
    loaded.m_pRootModule->GetContents()->AddInst(copy);
    loaded.CallAfterLoad();
    loaded.m_collectAfterLoad = 0;

    auto* counterBack = Find<CInstCounter>(copy);
    auto* divBack = Find<CInstTriggerDiv>(copy);
    auto* transitionBack = Find<CInstIntTransition>(copy);
    auto* stackBack = Find<CInstFloatStack>(copy);
    auto* historyBack = Find<CInstFloatArrayHistory>(copy);
    ASSERT_TRUE(counterBack && divBack && transitionBack && stackBack && historyBack);
    EXPECT_EQ(counterBack->m_count, 3);
    EXPECT_EQ(divBack->m_divisor, 3); // read from the linked counter after loading
    EXPECT_EQ(divBack->m_count, 0);
    // Never set on the original, so the 3 can come only from reading the linked counter.
    EXPECT_EQ(transitionBack->m_previous, 3);
    EXPECT_EQ(stackBack->m_array, (std::vector<float>{4.0f, 2.0f, 1.0f}));
    EXPECT_EQ(stackBack->R2L_GetFloat(loaded.NextTriggerId(), 0), 4.0f);
    EXPECT_EQ(historyBack->m_history, (std::vector<float>{7.0f, 6.0f}));
    // The test fills m_history alone; the reversed copy has to be rebuilt from it during loading.
    EXPECT_EQ(historyBack->m_reversed, (std::vector<float>{6.0f, 7.0f}));
}

} // namespace
} // namespace valuetest
