// Module tree services: synchronised copies, searches and collections over a module and the
// modules below it, the relays of registration, and the tooltip text.
#include <map>
#include <string>
#include <vector>

#include "common/build_mode.h"
#include "model/model_services.h"
#include "model/wireless_fixture.h"

namespace wirelesstest {
namespace {

// A component that joins its module's registered list and counts what it is told.
class CCounter : public CInst {
public:
    // Joining the list here doesn't raise m_registers, which counts only Register() calls relayed
    // by a module, so a test starts from zero.
    CCounter(CSynth* synth, CInstCustom* parent) : CInst(synth, parent, nullptr, 0, 0) {
        RegisterWithModule();
    }
    ~CCounter() override {
        // Leaves the module's list so that no pointer to a deleted counter stays in it; while the
        // engine is closing this step is skipped.
        if (!IsEngineClosing())
            UnregisterFromModule();
    }
    const char* GetRuntimeClassName() const override { return "CCounter"; }
    void Register() override { ++m_registers; }
    void Unregister() override { ++m_unregisters; }
    bool IsTimerDriven() override { return m_timer; }
    // Adds the counter itself, so the collected array shows the order in which the walk met the
    // components.
    void CollectRefVars(CPtrArray* vars) override { vars->Add(this); }
    void ResetState() override { ++m_resets; }
    void SendInitialValues() override { ++m_initialValues; }

    int m_registers = 0;
    int m_unregisters = 0;
    int m_resets = 0;
    int m_initialValues = 0;
    bool m_timer = false;
};

// A module that answers the timer query itself.
class CTimerModule : public CInstCustom {
public:
    using CInstCustom::CInstCustom;
    bool IsTimerDriven() override { return true; }
};

class ModuleTreeTest : public WirelessTest {
protected:
    // The counter ends up in two places: the constructor puts it on the module's registered list,
    // and AddInst puts it in the module's contents.
    CCounter* AddCounter(CInstCustom* module) {
        auto* c = new CCounter(module->GetSynth(), module);
        module->GetContents()->AddInst(c);
        return c;
    }
    // A component of the given type id with one String input.
    CProbe* AddTyped(CInstCustom* module, short typeId) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddInput(ctString, 0, 1, "");
        symbol->m_typeId = typeId;
        auto* p = new CProbe(module->GetSynth(), module, symbol.get());
        // The probe was built with the raw symbol pointer, so the fixture keeps the symbol alive.
        // Moving the unique_ptr leaves the symbol at the same address.
        m_symbols.push_back(std::move(symbol));
        module->GetContents()->AddInst(p);
        return p;
    }
};

TEST_F(ModuleTreeTest, SyncIdsNestedInsideEachOther) {
    CInstCustom* outer = AddModule(Root());
    CInstCustom* inner = AddModule(outer);
    outer->m_nSyncId = 5;
    inner->m_nSyncId = 5;
    // The inner copy lies below the excluded module.
    EXPECT_FALSE(outer->IsSynced());
    // Seen from inner, the other holder of id 5 is outer, which lies above it and so isn't
    // excluded.
    EXPECT_TRUE(inner->IsSynced());
    EXPECT_FALSE(outer->IsSyncedElsewhere(Root()));
    EXPECT_TRUE(inner->IsSyncedElsewhere(Root()));
    EXPECT_TRUE(FindSyncedModule(5, Root(), nullptr));
    // Excluding the module where the search starts excludes the whole tree, so neither holder of
    // id 5 is found.
    EXPECT_FALSE(FindSyncedModule(5, Root(), Root()));
}

TEST_F(ModuleTreeTest, CountingCopies) {
    CInstCustom* a = AddModule(Root());
    CInstCustom* b = AddModule(Root());
    CInstCustom* inB = AddModule(b);
    CInstCustom* none = AddModule(Root());
    a->m_nSyncId = 3;
    b->m_nSyncId = 3;
    inB->m_nSyncId = 3;
    // The count includes the module asked: a, b and inB make 3.
    EXPECT_EQ(a->CountSyncCopies(), 3);
    // The walk goes on below a match.
    int counter = 0;
    CountSyncedModules(3, Root(), nullptr, &counter);
    EXPECT_EQ(counter, 3);
    // While dragged only itself counts.
    a->m_flags |= 4;
    EXPECT_EQ(a->CountSyncCopies(), 1);
    // Neither 0 nor a negative id such as -2 counts as a sync id, so the module doesn't even count
    // itself.
    for (short id : {short(0), short(-2)}) {
        none->m_nSyncId = id;
        EXPECT_EQ(none->CountSyncCopies(), 0) << id;
        EXPECT_FALSE(none->IsSynced()) << id;
    }
    // Clearing works downwards from b: inB loses its id as well, while the sibling a keeps 3.
    b->ClearSyncIds();
    EXPECT_EQ(b->m_nSyncId, 0);
    EXPECT_EQ(inB->m_nSyncId, 0);
    EXPECT_EQ(a->m_nSyncId, 3);
}

TEST_F(ModuleTreeTest, CanOpenTestsBothClosingBits) {
    CInstCustom* m = AddModule(Root());
    const struct {
        BYTE flags;
        bool open;
    } cases[] = {{0, true}, {4, true}, {8, false}, {16, false}, {24, false}};
    // Bits 8 and 16 each block opening on their own, and 24 is both together. Bit 4, the dragging
    // bit, doesn't block it.
    for (const auto& c : cases) {
        m->m_flags = c.flags;
        EXPECT_EQ(m->CanOpen(), c.open) << int(c.flags);
    }
    // The last case leaves 24 in the module, so the flags are cleared before teardown gets to it.
    m->m_flags = 0;
}

TEST_F(ModuleTreeTest, CollectInstsFindsTimersAtAnyDepthWithoutLookingIntoThem) {
    CInstCustom* m = AddModule(Root());
    CInstCustom* level1 = AddModule(m);
    CInstCustom* level2 = AddModule(level1);
    CCounter* timer = AddCounter(level2);
    timer->m_timer = true;
    // This counter keeps m_timer false, so the walk passes it and only the one in level2 is
    // collected.
    AddCounter(level1);
    CPtrArray found;
    EXPECT_TRUE(m->CollectInsts(&found));
    ASSERT_EQ(found.GetSize(), 1);
    EXPECT_EQ(found[0], timer);

    auto* timed = new CTimerModule(m_synth.get(), m, GetSymbolById(1), 0, 0);
    m->GetContents()->AddInst(timed);
    // Placed below a module that is itself timer driven. The walk collects that module and goes no
    // deeper, so this counter must not appear although its m_timer is set.
    CCounter* hidden = AddCounter(timed);
    hidden->m_timer = true;
    found.RemoveAll();
    m->CollectInsts(&found);
    ASSERT_EQ(found.GetSize(), 2);
    // The result follows the contents order: level1, with the timer below it, was added before
    // timed.
    EXPECT_EQ(found[1], timed);

    CPtrArray none;
    EXPECT_FALSE(AddModule(Root())->CollectInsts(&none));
}

TEST_F(ModuleTreeTest, RegistrationRelaysReachTheWholeSubtree) {
    CInstCustom* m = AddModule(Root());
    CCounter* direct = AddCounter(m);
    CInstCustom* sub = AddModule(m);
    CCounter* deep = AddCounter(sub);

    m->Disconnect();
    EXPECT_EQ(direct->m_unregisters, 1);
    EXPECT_EQ(deep->m_unregisters, 1);
    // The module left its parent's list.
    EXPECT_EQ(std::count(Root()->m_registered.begin(), Root()->m_registered.end(), m), 0);
    // Reconnecting is the mirror image: each counter is told once, and the module is back in its
    // parent's list exactly once, not twice.
    m->Reconnect();
    EXPECT_EQ(direct->m_registers, 1);
    EXPECT_EQ(deep->m_registers, 1);
    EXPECT_EQ(std::count(Root()->m_registered.begin(), Root()->m_registered.end(), m), 1);

    // With this global set, Unregister isn't passed on to the children, so direct stays at the 1
    // it got from Disconnect. The flag is set back at once because other code shares it.
    g_isExported = true;
    m->Unregister();
    g_isExported = false;
    EXPECT_EQ(direct->m_unregisters, 1);
}

TEST_F(ModuleTreeTest, ResetStateAndInitialValuesReachEveryChild) {
    CInstCustom* m = AddModule(Root());
    CCounter* a = AddCounter(m);
    CInstCustom* sub = AddModule(m);
    CCounter* b = AddCounter(sub);
    m->ResetState();
    m->SendInitialValues();
    EXPECT_EQ(a->m_resets, 1);
    EXPECT_EQ(b->m_resets, 1);
    EXPECT_EQ(a->m_initialValues, 1);
    EXPECT_EQ(b->m_initialValues, 1);
    // The depth must be back at zero once the nested sends through sub have returned.
    EXPECT_EQ(m_synth->m_sendDepth, 0);
}

TEST_F(ModuleTreeTest, ReferenceVariablesInWalkOrder) {
    CInstCustom* m = AddModule(Root());
    CCounter* first = AddCounter(m);
    CInstCustom* sub = AddModule(m);
    CCounter* second = AddCounter(sub);
    CCounter* third = AddCounter(m);
    CPtrArray vars;
    m->CollectRefVars(&vars);
    ASSERT_EQ(vars.GetSize(), 3);
    // The walk is depth first: what lies in sub comes at sub's own place, between first and third,
    // and not after all direct children.
    EXPECT_EQ(vars[0], first);
    EXPECT_EQ(vars[1], second);
    EXPECT_EQ(vars[2], third);
}

TEST_F(ModuleTreeTest, TooltipTextFromTheHelpComponentWithLineBreaks) {
    CInstCustom* m = AddModule(Root());
    EXPECT_TRUE(m->GetTooltipText().IsEmpty());
    CProbe* help = AddTyped(m, 170);
    EXPECT_EQ(m->FindInstOfType170(), help);
    EXPECT_TRUE(m->GetTooltipText().IsEmpty()); // nothing linked
    CProbe* text = AddProbe(m, ctString);
    // The C++ literal holds a backslash followed by the letter n, two characters; the tooltip must
    // turn them into one real line break.
    text->m_text = "Title\\nSecond line";
    Link(m, text, 0, help, 0);
    EXPECT_EQ(m->GetTooltipText(), CString("Title\nSecond line"));

    // Only direct children count.
    CInstCustom* holder = AddModule(Root());
    CInstCustom* sub = AddModule(holder);
    AddTyped(sub, 170);
    EXPECT_EQ(holder->FindInstOfType170(), nullptr);
    EXPECT_TRUE(holder->GetTooltipText().IsEmpty());
}

TEST_F(ModuleTreeTest, DeveloperMarkerMakesAModuleLowLevel) {
    CInstCustom* m = AddModule(Root());
    EXPECT_EQ(m->FindDeveloperMarker(), nullptr);
    // A direct child with type id 405 is what the search finds, and its presence alone makes
    // IsHighLevel answer false.
    CProbe* marker = AddTyped(m, 405);
    EXPECT_EQ(m->FindDeveloperMarker(), marker);
    EXPECT_FALSE(m->IsHighLevel());
}

// The preset and view-children parts go through the services the routing components install.
class ModuleTreeServicesTest : public ModuleTreeTest {
protected:
    void SetUp() override {
        // The base set-up runs first, then the services are saved and only three of them replaced;
        // the others keep working as installed.
        ModuleTreeTest::SetUp();
        m_saved = GetModelServices();
        Chained().clear();
        Collected().clear();
        // A manager missing from the map gets a null entry, so the service answers null for it.
        GetModelServices().presetModuleManager = [](CInstPresetManager* m) { return Chained()[m]; };
        GetModelServices().presetCollectParameters = [](CInstPresetManager* m) { Collected().push_back(m); };
        GetModelServices().viewChildrenCollect = [](CInstViewChildren* v) {
            // The cast lets one list record both kinds of call in order; only the address matters.
            Collected().push_back(reinterpret_cast<CInstPresetManager*>(v));
        };
    }
    void TearDown() override {
        GetModelServices() = m_saved;
        ModuleTreeTest::TearDown();
    }
    // Static, so that the lambdas above can reach the map without capturing the test. It outlives
    // each test, which is why SetUp clears it.
    static std::map<CInstPresetManager*, CInstPresetManager*>& Chained() {
        static std::map<CInstPresetManager*, CInstPresetManager*> chained;
        return chained;
    }
    static std::vector<CInstPresetManager*>& Collected() {
        static std::vector<CInstPresetManager*> collected;
        return collected;
    }
    // Distinct addresses standing for components; never dereferenced.
    template <class T> T* Fake(int n) { return reinterpret_cast<T*>(m_blob + n); }

    CModelServices m_saved;
    char m_blob[16] = {};
};

TEST_F(ModuleTreeServicesTest, ModuleManagerNeedsBothRegistrationsAndIsFoundGoingUp) {
    CInstCustom* outer = AddModule(Root());
    CInstCustom* inner = AddModule(outer);
    auto* manager = Fake<CInstPresetManager>(1);
    auto* chained = Fake<CInstPresetManager>(2);
    Chained()[manager] = chained;
    outer->m_pPresetManager = manager;
    EXPECT_EQ(outer->GetModuleManager(), nullptr); // no To Child Presets
    outer->SetPresetChildren(Fake<CInstPresetChildren>(3));
    EXPECT_EQ(outer->GetModuleManager(), chained);
    // GetModuleManager looks only at the module itself, whereas FindModuleManager climbs from
    // inner to outer and gets the chained manager there.
    EXPECT_EQ(inner->GetModuleManager(), nullptr);
    EXPECT_EQ(inner->FindModuleManager(), chained);
    EXPECT_EQ(Root()->FindModuleManager(), nullptr);
    outer->ClearPresetChildren(Fake<CInstPresetChildren>(4)); // not the stored one
    EXPECT_EQ(outer->m_pPresetChildren, Fake<CInstPresetChildren>(3));
    outer->ClearPresetChildren(Fake<CInstPresetChildren>(3));
    EXPECT_EQ(outer->m_pPresetChildren, nullptr);
    // The stored pointer is only an address inside m_blob, so it is taken out before teardown.
    outer->m_pPresetManager = nullptr;
}

TEST_F(ModuleTreeServicesTest, PresetParametersAreCollectedByTheModulesOwnManager) {
    CInstCustom* m = AddModule(Root());
    // Without a manager of its own the module makes no service call, so the list stays empty.
    m->CollectPresetParameters();
    EXPECT_TRUE(Collected().empty());
    m->m_pPresetManager = Fake<CInstPresetManager>(5);
    m->CollectPresetParameters();
    EXPECT_EQ(Collected(), std::vector<CInstPresetManager*>{Fake<CInstPresetManager>(5)});
    m->m_pPresetManager = nullptr;
}

TEST_F(ModuleTreeServicesTest, StopPlaybackRebuildsChildViewsAndReachesChildModulesOnly) {
    CInstCustom* m = AddModule(Root());
    CInstCustom* sub = AddModule(m);
    m->SetViewChildren(Fake<CInstViewChildren>(6));
    sub->SetViewChildren(Fake<CInstViewChildren>(7));
    m->StopPlayback();
    // The module's own view component is collected first, then the one in its child module: 6
    // before 7.
    EXPECT_EQ(Collected(),
              (std::vector<CInstPresetManager*>{Fake<CInstPresetManager>(6), Fake<CInstPresetManager>(7)}));
    // Clearing needs the same pointer that was set; it removes the fakes before the modules go.
    m->ClearViewChildren(Fake<CInstViewChildren>(6));
    sub->ClearViewChildren(Fake<CInstViewChildren>(7));
    EXPECT_EQ(m->m_pViewChildren, nullptr);
}

} // namespace
} // namespace wirelesstest
