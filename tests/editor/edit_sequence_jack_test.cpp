// Random sequences of the editor window's own commands (delete, cut, paste, undo, redo, links
// made and removed, the lists cleared, modules shown) over a schematic that plays on a JACK
// server: ASIO Out beside a TP Out, a poly section in a module, a module of delays and taps into
// an Add, a Signal Analyser behind a boolean stream, a Selector and a Matrix. The loop sequences
// add a Sine through a LowPass into a Selector, a Multiplexer and a Bus Create, the host's MIDI
// through a module that passes it on, and make links as the editor takes them with no key held:
// from a router or a module back into what feeds it, and from the outputs' Code outputs into any
// input; notes from the host go round what the links made. Every step leaves a program that plays and components
// that the sanitizers find whole. Each seed runs in a process of its own under a bound, so that a
// crash or a deadlock fails that seed only.
#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codelang/run_once.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/midi_message.h"
#include "engine/synth_host.h"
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
constexpr int kSineId = 33;
constexpr int kLowPassId = 79;
constexpr int kMultiplexerId = 149;
constexpr int kBusCreateId = 134;
constexpr int kModuleInputId = 138;
constexpr int kHostMidiInId = 6;

// Routers, and modules, which pass what reaches their inputs on to their outputs.
bool IsRouter(const CInst* c) {
    const short t = c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
    return t == kSelectorId || t == kMatrixId || t == kMultiplexerId || t == kModuleId;
}

bool HasCodeOutput(const CInst* c) {
    const short t = c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
    return (t == audiotest::kAsioOutId || t == kTpOutId) && c->GetOutputCount() > 0;
}

// The components whose outputs reach c through links within its module, nearest first.
std::vector<CInst*> Upstream(CInst* c) {
    std::vector<CInst*> found;
    std::vector<CInst*> todo = {c};
    while (!todo.empty()) {
        CInst* x = todo.front();
        todo.erase(todo.begin());
        for (int i = 0; i < x->GetInputCount(); ++i) {
            CInstInput* input = x->GetInput(i);
            for (int k = 0; k < input->GetLinkCount(); ++k) {
                CInstOutput* far = input->GetLink(k)->PullEnd();
                CInst* owner = far ? far->GetOwner() : nullptr;
                if (owner && owner != c && owner->GetParent() == c->GetParent() &&
                    std::find(found.begin(), found.end(), owner) == found.end()) {
                    found.push_back(owner);
                    todo.push_back(owner);
                }
            }
        }
    }
    return found;
}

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

struct SequenceCase {
    unsigned seed;
    // Loops through routers and Code outputs into any input, made by the editor's rules.
    bool loops;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << "seed " << c.seed << (c.loops ? " with loops" : "");
}

class EditSequenceJackTest : public WindowJackTest, public testing::WithParamInterface<SequenceCase> {
protected:
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // A link as the editor makes it with no key held; nothing when its rules refuse it.
    void TryPlainLink(CInst* from, int out, CInst* to, int in) {
        if (!from || !to || out >= from->GetOutputCount() || in >= to->GetInputCount())
            return;
        if (M()->CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in))
            m_wnd->PerformAction(
                new ActCreateNewLink(M(), CInstRef(from), out, CInstRef(to), in, false, true));
    }
    // A link as the editor makes it with Shift and Ctrl held; nothing when refused.
    void TryLink(CInst* from, int out, CInst* to, int in) {
        if (!from || !to || out >= from->GetOutputCount() || in >= to->GetInputCount())
            return;
        ui::SetKeyDown(VK_SHIFT, true);
        ui::SetKeyDown(VK_CONTROL, true);
        if (M()->CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in))
            m_wnd->PerformAction(
                new ActCreateNewLink(M(), CInstRef(from), out, CInstRef(to), in, false, true));
        ui::SetKeyDown(VK_SHIFT, false);
        ui::SetKeyDown(VK_CONTROL, false);
    }

    void Build(bool loops) {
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
        if (!loops)
            return;
        CInst* sine = AddIn(Root(), kSineId);
        CInst* lowPass = AddIn(Root(), kLowPassId);
        CInst* selector2 = AddIn(Root(), kSelectorId);
        CInst* mux = AddIn(Root(), kMultiplexerId);
        AddIn(Root(), kBusCreateId);
        TryPlainLink(sine, 0, lowPass, 0);
        TryPlainLink(lowPass, 0, selector2, 1);
        TryPlainLink(selector2, 0, add, 1);
        TryPlainLink(sine, 0, mux, 1);
        TryPlainLink(mux, 0, add, 1);
        // The host's MIDI through a module whose input feeds its output, and a Multiplexer.
        CInst* midiIn = AddIn(Root(), kHostMidiInId);
        CInstCustom* through = AddModule();
        LinkIn(through, AddIn(through, kModuleInputId), 0, AddIn(through, kModuleOutputId), 0);
        CInst* midiMux = AddIn(Root(), kMultiplexerId);
        TryPlainLink(midiIn, 0, through, 0);
        TryPlainLink(through, 0, midiMux, 1);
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
    void RunSequence(SequenceCase sequence);

    CInstAsioOut* m_out = nullptr;
    CInstCustom* m_m1 = nullptr;
    CInstCustom* m_m2 = nullptr;
    RecordingSection m_section;
    CInst* m_analyser = nullptr;
};

TEST_P(EditSequenceJackTest, RandomEditsKeepTheProgramsWhole) {
    testenv::ExpectReturnsInTime("the sequence of edits", [&] { RunSequence(GetParam()); });
}

void EditSequenceJackTest::RunSequence(SequenceCase sequence) {
    const unsigned seed = sequence.seed;
    CScopedMessageRecorder messages;
    Build(sequence.loops);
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
        const int op = rand(0, sequence.loops ? 15 : 12);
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
        case 13: {
            // A loop through a router: its output back into something that feeds it, or what
            // feeds it into another of its inputs.
            std::vector<CInst*> routers;
            std::copy_if(shown.begin(), shown.end(), std::back_inserter(routers), IsRouter);
            if (routers.empty())
                break;
            CInst* router = routers[size_t(rand(0, int(routers.size()) - 1))];
            std::vector<CInst*> feeders = Upstream(router);
            if (feeders.empty())
                feeders.push_back(router);
            CInst* feeder = feeders[size_t(rand(0, int(feeders.size()) - 1))];
            if (rand(0, 1) == 0) {
                if (router->GetOutputCount() > 0 && feeder->GetInputCount() > 0)
                    TryPlainLink(router, rand(0, router->GetOutputCount() - 1), feeder,
                                 rand(0, feeder->GetInputCount() - 1));
            } else if (feeder->GetOutputCount() > 0 && router->GetInputCount() > 0) {
                TryPlainLink(feeder, rand(0, feeder->GetOutputCount() - 1), router,
                             rand(0, router->GetInputCount() - 1));
            }
            break;
        }
        case 14: {
            // An output's Code output into any input.
            std::vector<CInst*> outputs;
            std::copy_if(shown.begin(), shown.end(), std::back_inserter(outputs), HasCodeOutput);
            CInst* to = pickOne();
            if (!outputs.empty() && to && to->GetInputCount() > 0)
                TryPlainLink(outputs[size_t(rand(0, int(outputs.size()) - 1))], 0, to,
                             rand(0, to->GetInputCount() - 1));
            break;
        }
        case 15: {
            // A note from the host and its end.
            CMidiMessage message;
            message.status = 0x90;
            message.channel = 1;
            message.data1 = BYTE(rand(36, 84));
            message.data2 = BYTE(rand(1, 127));
            m_synth->Lock();
            HostMidiEvent(*m_synth, message);
            HostAllNotesOff(*m_synth);
            m_synth->Unlock();
            break;
        }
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
INSTANTIATE_TEST_SUITE_P(
    Seeds, EditSequenceJackTest,
    testing::Values(SequenceCase{1, false}, SequenceCase{2, false}, SequenceCase{3, false},
                    SequenceCase{4, false}, SequenceCase{5, false}, SequenceCase{20, false},
                    SequenceCase{35, false}, SequenceCase{1, true}, SequenceCase{2, true},
                    SequenceCase{3, true}, SequenceCase{4, true}, SequenceCase{5, true}),
    [](const testing::TestParamInfo<SequenceCase>& info) {
        return std::string(info.param.loops ? "LoopSeed" : "Seed") + std::to_string(info.param.seed);
    });

} // namespace
} // namespace editseq
