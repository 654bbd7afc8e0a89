// Random sequences of the editor window's own commands (delete, cut, paste, undo, redo, links
// made and removed, the lists cleared, modules shown) over a schematic that plays on a JACK
// server: ASIO Out beside a TP Out, a poly section in a module, a module of delays and taps into
// an Add, a Signal Analyser behind a boolean stream, a Selector and a Matrix. Every step leaves a
// program that plays and components that the sanitizers find whole. Each seed runs in a process
// of its own under a bound, so that a crash or a deadlock fails that seed only.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codelang/run_once.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "platform/ui/keyboard.h"
#include "support/bounded_run.h"
#include "window_jack_fixture.h"

namespace editseq {
namespace {

using namespace polyjack;

constexpr int kDelayId = 77;
constexpr int kModuleOutputId = 139;
constexpr int kMonoToGraphId = 159;
constexpr int kTpOutId = 487;
constexpr int kSawtoothId = 27;
constexpr int kSignalAnalyserId = 145;
constexpr int kStreamGreaterId = 320;
constexpr int kDisplayId = 21;
constexpr int kSelectorId = 137;
constexpr int kMatrixId = 541;

// Whether c is in the schematic now, found by a walk from the root (a component the lists freed
// is never looked at), as a component of the type it had.
bool InTree(const CInst* c, short typeId, CInstCustom* module) {
    for (int i = 0; module && i < module->GetInstCount(); ++i) {
        CInst* x = module->GetContents()->GetInst(i);
        if (x == c)
            return x->m_pSymbol && x->m_pSymbol->m_typeId == typeId;
        if (auto* inner = dynamic_cast<CInstCustom*>(x); inner && InTree(c, typeId, inner))
            return true;
    }
    return false;
}

class EditSequenceJackTest : public WindowJackTest, public testing::WithParamInterface<unsigned> {
protected:
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // A link as the editor makes it with Shift and Ctrl held; nothing when refused.
    void TryLink(CInst* from, int out, CInst* to, int in) {
        if (!from || !to || out >= from->GetOutputCount() || in >= to->GetInputCount())
            return;
        ui::SetKeyDown(VK_SHIFT, true);
        ui::SetKeyDown(VK_CONTROL, true);
        if (M()->CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in))
            m_wnd->PerformAction(new ActCreateNewLink(M(), CInstRef(from), out, CInstRef(to), in, false, true));
        ui::SetKeyDown(VK_SHIFT, false);
        ui::SetKeyDown(VK_CONTROL, false);
    }

    void Build() {
        m_out = StartOutput();
        Add(kTpOutId);
        m_m1 = AddModule();
        m_section = AddRecordingSection(m_m1, kDisplayId);
        m_m2 = AddModule();
        CInst* delay = AddIn(m_m2, kDelayId);
        CInst* moduleOut = AddIn(m_m2, kModuleOutputId);
        CInst* toFloat = AddIn(m_m2, kMonoToFloatId);
        CInst* toGraph = AddIn(m_m2, kMonoToGraphId);
        LinkIn(m_m2, delay, 0, moduleOut, 0);
        LinkIn(m_m2, delay, 0, toFloat, 0);
        LinkIn(m_m2, delay, 0, toGraph, 0);
        CInst* add = AddIn(Root(), kStreamAddId);
        LinkIn(Root(), m_m2, 0, add, 0);
        LinkIn(Root(), add, 0, m_out, 0);
        CInst* delay2 = AddIn(Root(), kDelayId);
        CInst* greater = AddIn(Root(), kStreamGreaterId);
        CInst* saw = AddIn(Root(), kSawtoothId);
        m_analyser = AddIn(Root(), kSignalAnalyserId);
        audiotest::CValueSource* samples = Source();
        samples->m_int = 32;
        LinkIn(Root(), samples, 1, m_analyser, 1);
        LinkIn(Root(), delay2, 0, greater, 0);
        LinkIn(Root(), greater, 0, saw, 2);
        LinkIn(Root(), saw, 0, m_analyser, 0);
        CInst* selector = AddIn(Root(), kSelectorId);
        CInst* matrix = AddIn(Root(), kMatrixId);
        m_synth->Recompile(true);
        TryLink(delay2, 0, selector, 1);
        TryLink(selector, 0, add, 1);
        TryLink(delay2, 0, matrix, 1);
        TryLink(matrix, 0, add, 1);
    }

    // The components of the shown module.
    std::vector<CInst*> Shown() {
        std::vector<CInst*> v;
        CInstCustom* m = M()->GetShownModuleRef().GetModule();
        // The test's own voice owner stays: a real one lets go of its voices when freed.
        for (int i = 0; m && i < m->GetInstCount(); ++i)
            if (m->GetContents()->GetInst(i) != m_owner)
                v.push_back(m->GetContents()->GetInst(i));
        return v;
    }
    bool Plays() { return m_synth->m_pAsioOut && g_driverState == 2; }
    void RunSequence(unsigned seed);

    CInstAsioOut* m_out = nullptr;
    CInstCustom* m_m1 = nullptr;
    CInstCustom* m_m2 = nullptr;
    RecordingSection m_section;
    CInst* m_analyser = nullptr;
};

TEST_P(EditSequenceJackTest, RandomEditsKeepTheProgramsWhole) {
    testenv::ExpectReturnsInTime("the sequence of edits", [&] { RunSequence(GetParam()); });
}

void EditSequenceJackTest::RunSequence(unsigned seed) {
    CScopedMessageRecorder messages;
    Build();
    ASSERT_TRUE(Play(kSomeBlocks));
    std::mt19937 rng(seed);
    // The same draws with every standard library.
    auto rand = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    std::string log;
    for (int step = 0; step < 60; ++step) {
        std::vector<CInst*> shown = Shown();
        auto pickSome = [&] {
            std::vector<CInstRef> s;
            for (CInst* c : shown)
                if (rand(0, 3) == 0)
                    s.emplace_back(c);
            if (s.empty() && !shown.empty())
                s.emplace_back(shown[size_t(rand(0, int(shown.size()) - 1))]);
            return s;
        };
        auto pickOne = [&]() -> CInst* {
            return shown.empty() ? nullptr : shown[size_t(rand(0, int(shown.size()) - 1))];
        };
        const int op = rand(0, 12);
        log += std::to_string(op) + " ";
        switch (op) {
        case 0:
            M()->m_selection = pickSome();
            m_wnd->DeleteSelection();
            break;
        case 1:
            M()->m_selection = pickSome();
            m_wnd->Cut();
            break;
        case 2:
            m_wnd->Paste();
            break;
        case 3:
        case 4:
            m_wnd->Undo();
            break;
        case 5:
            m_wnd->Redo();
            break;
        case 6:
            m_wnd->ResetState();
            break;
        case 7: {
            std::vector<CInstCustom*> modules = {Root()};
            for (CInstCustom* m : {m_m1, m_m2})
                if (InTree(m, kModuleId, Root()))
                    modules.push_back(m);
            M()->ShowModule(CInstRef(modules[size_t(rand(0, int(modules.size()) - 1))]));
            break;
        }
        case 8:
            if (InTree(m_section.v2p, kVoicesToPolyTypeId, Root()))
                VoiceOn(m_section.v2p, rand(1, 8));
            break;
        case 9:
            if (InTree(m_analyser, kSignalAnalyserId, Root())) {
                ProcessGuiEvents(5);
                m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2);
            }
            break;
        case 10: {
            CInst* from = pickOne();
            CInst* to = pickOne();
            if (from && to && from->GetOutputCount() > 0 && to->GetInputCount() > 0)
                TryLink(from, rand(0, from->GetOutputCount() - 1), to, rand(0, to->GetInputCount() - 1));
            break;
        }
        case 11:
            M()->m_selection = pickSome();
            m_wnd->RemoveLinks();
            break;
        case 12:
            m_synth->Recompile(true);
            break;
        }
        ProcessGuiEvents(2);
        if (Plays()) {
            ASSERT_TRUE(Play(256)) << "the program stopped after " << log;
        }
    }
    m_wnd->ResetState();
    if (Plays()) {
        EXPECT_TRUE(Play(kSomeBlocks)) << log;
    }
}

// Among them, sequences that take a module out after a component of its own was freed.
INSTANTIATE_TEST_SUITE_P(Seeds, EditSequenceJackTest, testing::Values(1u, 2u, 3u, 4u, 5u, 20u, 35u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace editseq
