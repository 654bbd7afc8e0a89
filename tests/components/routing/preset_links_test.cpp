// Preset messages across modules without links, and the Preset Section.
#include "preset_programs_fixture.h"

namespace presettest {
namespace {

int g_reportIndex = -1;
float g_reportValue = 0.0f;
intptr_t RecordReport(intptr_t, int code, void* argument) {
    if (code == 7 && argument) {
        void** record = static_cast<void**>(argument);
        g_reportIndex = *static_cast<int*>(record[0]);
        g_reportValue = *static_cast<float*>(record[1]);
    }
    return 0;
}

class LinksTest : public PresetProgramsTest {
protected:
    void SetUp() override {
        PresetProgramsTest::SetUp();
        g_hostMode = 1;
        m_synth->m_hostCallback = &RecordReport;
        m_synth->m_hostUserData = 1;
        g_reportIndex = -1;
    }
    // A sub-module with a To Parent Manager feeding one parameter.
    CInstPreset* Child(CInstCustom* parent, const char* name, int order) {
        CInstCustom* module = AddModule(parent, name);
        auto* relay = Add<CInstPresetInParent>(module, kPresetInParentTypeId);
        return Param<CInstPreset>(module, relay, kPresetParamTypeId, name, order);
    }
    // Sends value v into the parameter as if the schematic set it.
    void Change(CInstPreset* p, float v) {
        CInstCustom* module = p->m_pParentInstCustom;
        CInstInput* in = p->GetInput(1);
        CProbe* source = in->GetLinkCount() ? static_cast<CProbe*>(in->GetLink(0)->GetOutput()->GetOwner())
                                            : Feed(module, p, 1, ctFloat);
        source->m_float = v;
        p->L2R_TriggerId(Id(), 1);
    }
};

TEST_F(LinksTest, ParametersInSubModulesFollowTheManagerAndReportToTheHost) {
    CInstPresetManager* manager = Manager(Root(), 1);
    auto* children = Add<CInstPresetChildren>(Root(), kPresetChildrenTypeId);
    Link(Root(), manager, 0, children, 0);
    CInstPreset* a = Child(Root(), "A", 0);
    CInstPreset* b = Child(Root(), "B", 1);
    // A module with its own manager is left out, and so is everything below it.
    CInstCustom* own = AddModule(Root(), "own");
    CInstPresetManager* ownManager = Manager(own, 1);
    auto* ownParam = Param<CInstPreset>(own, ownManager, kPresetParamTypeId, "C", 2);
    CInstPreset* below = Child(own, "D", 3);

    EXPECT_EQ(Root()->GetLinkedPresetChildren(), children);
    EXPECT_EQ(a->m_pParentInstCustom->FindLinkedPresetChildrenUp(), children);
    SetCount(manager, 4);
    manager->SetCurrentProgram(2, true, true);
    for (CInstPreset* p : {a, b}) {
        EXPECT_EQ(p->m_count, 4);
        EXPECT_EQ(p->m_currentProgram, 2);
    }
    for (CInstPreset* p : {ownParam, below}) {
        EXPECT_EQ(p->m_count, 1);
        EXPECT_EQ(p->m_currentProgram, 0);
    }
    manager->CollectParameters();
    EXPECT_EQ(manager->m_automationParams, (std::vector<CInstPresetBase*>{a, b}));
    for (CInstPreset* p : {a, b}) {
        g_reportIndex = -1;
        Change(p, 0.5f);
        EXPECT_EQ(g_reportIndex, p->m_automationIndex);
        EXPECT_EQ(g_reportValue, 0.5f);
    }
    ownManager->CollectParameters();
    EXPECT_EQ(ownManager->m_automationParams, (std::vector<CInstPresetBase*>{ownParam}));
}

TEST_F(LinksTest, WithoutTheManagerLinkNothingArrivesAndReportsAreDropped) {
    CInstPresetManager* manager = Manager(Root(), 1);
    auto* children = Add<CInstPresetChildren>(Root(), kPresetChildrenTypeId);
    CInstPreset* a = Child(Root(), "A", 0);
    EXPECT_EQ(Root()->GetLinkedPresetChildren(), nullptr);
    SetCount(manager, 3);
    EXPECT_EQ(a->m_count, 1);
    // Something else sends to the To Child Presets: the parameters below hear it.
    children->L2R_SetNProgs(5, 0);
    EXPECT_EQ(a->m_count, 5);
    Change(a, 0.25f);
    EXPECT_EQ(g_reportIndex, -1);

    // A link through a component of the same module counts; one through another module not.
    auto* section = Add<CInstPresetSection>(Root(), kPresetSectionTypeId);
    Link(Root(), manager, 0, section, 0);
    Link(Root(), section, 0, children, 0);
    EXPECT_EQ(manager->GetModuleManager(), children);
}

TEST_F(LinksTest, TheToChildPresetsMadeLastIsRegisteredUntilItIsRemoved) {
    auto* first = Add<CInstPresetChildren>(Root(), kPresetChildrenTypeId);
    auto* second = Add<CInstPresetChildren>(Root(), kPresetChildrenTypeId);
    EXPECT_EQ(Root()->m_pPresetChildren, second);
    first->Disconnect();
    EXPECT_EQ(Root()->m_pPresetChildren, second) << "only its own registration is cleared";
    second->Disconnect();
    EXPECT_EQ(Root()->m_pPresetChildren, nullptr);
    first->Reconnect();
    EXPECT_EQ(Root()->m_pPresetChildren, first);
    Root()->GetContents()->DeleteInst(first);
    EXPECT_EQ(Root()->m_pPresetChildren, nullptr);
}

TEST_F(LinksTest, ASectionPassesCountAndProgramButNotLockSaveOrReports) {
    CInstPresetManager* manager = Manager(Root(), 1);
    auto* section = Add<CInstPresetSection>(Root(), kPresetSectionTypeId);
    Link(Root(), manager, 0, section, 0);
    auto* p = Param<CInstPreset>(Root(), section, kPresetParamTypeId, "P", 0);
    SetCount(manager, 3);
    manager->SetCurrentProgram(1, true, true);
    EXPECT_EQ(p->m_count, 3);
    EXPECT_EQ(p->m_currentProgram, 1);
    manager->CollectParameters();
    EXPECT_EQ(manager->m_automationParams, std::vector<CInstPresetBase*>{p});

    // Locked manager: the parameter is not locked and keeps storing into the current program.
    CProbe* lock = Feed(Root(), manager, 3, ctBoolean);
    lock->m_bool = true;
    manager->L2R_TriggerId(Id(), 3);
    EXPECT_EQ(manager->m_locked, 1);
    EXPECT_EQ(p->m_locked, 0);
    Change(p, 0.75f);
    EXPECT_EQ(p->m_values[1], 0.75f);
    EXPECT_EQ(g_reportIndex, -1) << "changes behind a section are not reported";
    // Save passes nothing either: a stored value stays when the live one differs.
    p->m_value = 0.1f;
    manager->L2R_TriggerId(Id(), 4);
    EXPECT_EQ(p->m_values[1], 0.75f);
}

} // namespace
} // namespace presettest
