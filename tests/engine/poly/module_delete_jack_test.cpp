// Stream components deleted while the running program plays them through ASIO Out on a JACK
// server: with their module (its links in place, a root of the program further on in it), or
// alone; with a TP Out in the schematic too, whose program is compiled beside the one that
// plays. What their compiled code addresses, fields of the component or blocks of its own,
// stays untouched once freed; code that reads an address from a freed cell would crash the run.
#include <cstddef>
#include <functional>

#include <tuple>

#include "components/gui/displays/mono_to_graph.h"
#include "components/samples/wave_array_read.h"
#include "components/samples/wave_read.h"
#include "components/stream/stream_convert.h"
#include "components/stream/stream_delays.h"
#include "components/stream/stream_probes.h"
#include "engine/poly/section_jack_fixture.h"
#include "io/audio_midi/asio_in.h"

namespace {

using namespace polyjack;

constexpr int kPitchToFreqId = 35;
constexpr int kDelayId = 77;
constexpr int kGraphToPolyId = 184;
constexpr int kClockCyclesId = 284;
constexpr int kPolyWaveReadId = 342;
constexpr int kWaveArrayReadId = 363;
constexpr int kMonoToGraphId = 159;
constexpr int kTpOutId = 487;

// The component's own fields.
template <class T> CodeArea ObjectOf(CInst* c) {
    return {c, sizeof(T)};
}
// None for a component whose code only reads a shared block through a cell (the run crashes when
// the cell is cleared while the code still runs).
CodeArea NoCodeArea(CInst*) {
    return {};
}

// Where the component plays: in the main program, before a Mono to Float or as a root fed by a
// Delay, or in a poly section (beside the voice into an Add before Poly to Mono).
enum class Program { kMain, kRoot, kSection };

struct ComponentCase {
    const char* name;
    int type;
    Program program;
    std::function<CodeArea(CInst*)> area;
};

// The outputs in the schematic: ASIO Out alone, or beside a TP Out (a plug-in's output, which
// compiles a program of its own in the editor too).
enum class Outputs { kAsioOut, kAsioOutAndTpOut };

class ModuleDeleteJackTest : public SectionJackTest,
                             public testing::WithParamInterface<std::tuple<ComponentCase, Outputs>> {
protected:
    void StartOutputs(Outputs outputs) {
        if (outputs == Outputs::kAsioOutAndTpOut) {
            ASSERT_NE(Add(kTpOutId), nullptr);
        }
        StartOutput();
    }
    // The component and a probe after it in a module, then the rest of the program: the probe
    // checks the component's area while the rest of the module still plays.
    struct Built {
        CInstCustomContents* contents = nullptr;
        CInst* component = nullptr;
        CDeletionProbe* probe = nullptr;
    };
    Built Build(CInstCustom* m, const ComponentCase& c) {
        Built b;
        b.component = AddIn(m, c.type);
        b.probe = AddProbe(m);
        if (!b.component)
            return b;
        if (c.program == Program::kMain) {
            CInst* tap = AddIn(m, kMonoToFloatId);
            LinkIn(m, b.component, 0, tap, 0);
            m_synth->Recompile(true);
        } else if (c.program == Program::kRoot) {
            CInst* delay = AddIn(m, kDelayId);
            LinkIn(m, delay, 0, b.component, 0);
            m_synth->Recompile(true);
        } else {
            CInst* add = AddIn(m, kStreamAddId);
            CInst* p2m = AddIn(m, kPolyToMonoTypeId);
            CInst* tap = AddIn(m, kMonoToFloatId);
            auto* v2p = static_cast<CInstVoicesToPoly*>(AddIn(m, kVoicesToPolyTypeId));
            LinkIn(m, v2p, kVelocityOut, add, 0);
            LinkIn(m, b.component, 0, add, 1);
            LinkIn(m, add, 0, p2m, 0);
            LinkIn(m, p2m, 0, tap, 0);
            m_synth->Recompile(true);
            VoiceOn(v2p, 1);
        }
        return b;
    }
};

TEST_P(ModuleDeleteJackTest, DeletedWithItsModuleWhileARootOfItPlays) {
    const ComponentCase& c = std::get<0>(GetParam());
    StartOutputs(std::get<1>(GetParam()));
    ASSERT_FALSE(HasFatalFailure());
    CInstCustom* m = AddModule();
    const Built b = Build(m, c);
    ASSERT_NE(b.component, nullptr);
    ASSERT_TRUE(Play(kSomeBlocks));
    const CodeArea area = c.area(b.component);

    bool checked = false;
    b.probe->onDelete = [&] {
        checked = true;
        if (area.block)
            ExpectUntouchedAfterFree(area.block, area.bytes);
        else
            EXPECT_TRUE(Play(kSomeBlocks));
    };
    Root()->GetContents()->DeleteInst(m);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(Play(kSomeBlocks));
}

INSTANTIATE_TEST_SUITE_P(
    Components, ModuleDeleteJackTest,
    testing::Combine(
        testing::Values(
            ComponentCase{"DelayInTheMainProgram", kDelayId, Program::kMain, ObjectOf<CInstDynDelay>},
            ComponentCase{"DelayInASection", kDelayId, Program::kSection, ObjectOf<CInstDynDelay>},
            ComponentCase{"ClockCycles", kClockCyclesId, Program::kMain, ObjectOf<CInstClockCycles>},
            ComponentCase{"FloatArrayToPoly", kGraphToPolyId, Program::kSection, ObjectOf<CInstGraphToPoly>},
            ComponentCase{"PitchToFreq", kPitchToFreqId, Program::kSection, NoCodeArea},
            ComponentCase{"WaveRead", kPolyWaveReadId, Program::kSection, ObjectOf<CInstPolyWaveRead>},
            ComponentCase{"WaveArrayRead", kWaveArrayReadId, Program::kMain, ObjectOf<CInstMemArrayToStream>},
            ComponentCase{"MonoToFloat", kMonoToFloatId, Program::kRoot, ObjectOf<CInstMonoToFloat>},
            ComponentCase{"MonoToGraph", kMonoToGraphId, Program::kRoot, ObjectOf<CInstMonoToGraph>}),
        testing::Values(Outputs::kAsioOut, Outputs::kAsioOutAndTpOut)),
    [](const testing::TestParamInfo<std::tuple<ComponentCase, Outputs>>& info) {
        const bool tpOut = std::get<1>(info.param) == Outputs::kAsioOutAndTpOut;
        return std::string(std::get<0>(info.param).name) + (tpOut ? "BesideATpOut" : "");
    });

class ComponentDeleteJackTest : public SectionJackTest {};

// A component linked straight into the running output, deleted alone: the output's program is
// emitted again without it before it is freed, with a TP Out's program beside it or not.
class AloneDeleteJackTest : public SectionJackTest, public testing::WithParamInterface<Outputs> {
protected:
    void SetUp() override {
        SectionJackTest::SetUp();
        if (GetParam() == Outputs::kAsioOutAndTpOut) {
            ASSERT_NE(Add(kTpOutId), nullptr);
        }
    }
};

TEST_P(AloneDeleteJackTest, DelayIntoTheOutput) {
    CInstAsioOut* out = StartOutput();
    CInst* delay = AddIn(Root(), kDelayId);
    ASSERT_NE(delay, nullptr);
    LinkIn(Root(), delay, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    Root()->GetContents()->DeleteInst(delay);
    ExpectUntouchedAfterFree(delay, sizeof(CInstDynDelay));
}

// A voice into an Add, Poly to Mono into a Mono to Float: the output's program holds the tap, a
// root, which reads the section's mono sum that goes with the Poly to Mono.
TEST_P(AloneDeleteJackTest, PolyToMonoIntoAMonoToFloat) {
    StartOutput();
    CInst* add = AddIn(Root(), kStreamAddId);
    CInst* p2m = AddIn(Root(), kPolyToMonoTypeId);
    CInst* tap = AddIn(Root(), kMonoToFloatId);
    auto* v2p = static_cast<CInstVoicesToPoly*>(AddIn(Root(), kVoicesToPolyTypeId));
    ASSERT_TRUE(add && p2m && tap && v2p);
    LinkIn(Root(), v2p, kVelocityOut, add, 0);
    LinkIn(Root(), add, 0, p2m, 0);
    LinkIn(Root(), p2m, 0, tap, 0);
    m_synth->Recompile(true);
    VoiceOn(v2p, 1);
    ASSERT_TRUE(Play(kSomeBlocks));

    Root()->GetContents()->DeleteInst(p2m);
    ExpectUntouchedAfterFree(p2m, sizeof(CInstPolyToMono));
    EXPECT_TRUE(Play(kSomeBlocks)) << "the output stopped with the section";
}

INSTANTIATE_TEST_SUITE_P(Outputs, AloneDeleteJackTest,
                         testing::Values(Outputs::kAsioOut, Outputs::kAsioOutAndTpOut),
                         [](const testing::TestParamInfo<Outputs>& info) {
                             return std::string(info.param == Outputs::kAsioOut ? "AsioOut" : "AsioOutAndTpOut");
                         });

// ASIO In's program reads its channel buffers and counts its read index in the component: the
// output plays on without it once it is deleted, and nothing writes the freed component.
TEST_F(ComponentDeleteJackTest, OutputPlaysOnWhenItsAudioInIsDeleted) {
    CInstAsioOut* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    auto* in = Add<CInstAsioIn>(audiotest::kAsioInId);
    ASSERT_TRUE(out && in);
    in->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    ASSERT_GT(in->GetOutputCount(), 0);
    LinkIn(Root(), in, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    Root()->GetContents()->DeleteInst(in);
    ExpectUntouchedAfterFree(in, sizeof(CInstAsioIn));
    EXPECT_TRUE(Play(kSomeBlocks)) << "the output stopped with its input";
}

} // namespace
