#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codelang/run_once.h"
#include "components/stream/stream_delays.h"
#include "components/stream/stream_dsp_fixture.h"
#include "engine/sound_process.h"
#include "engine/sync_event.h"
#include "support/freed_marker.h"
#include "support/sync_drain.h"

namespace {

using streamtest::CValueSink;
using streamtest::CValueSource;
using streamtest::StreamDspTest;

constexpr int kAnalyser = 145;
constexpr int kRamp = 32;
constexpr int kDelayOneSample = 30;
constexpr int kStreamMult = 20;
constexpr float kStep = 0.125f; // ramp input; the ramp advances by half of it per sample
constexpr float kGain = 0.5f;

// Counts what the Code output sends; a link made or put back is no send.
class CCodeSink : public CValueSink {
public:
    using CValueSink::CValueSink;
    bool TriggerOnNewLink(int) override { return false; }
};

class RunOnceTest : public StreamDspTest {
protected:
    // Ramp into Stream Multiply (times a constant) into the Analyser's Signal input; delayed puts
    // a Delay by One Sample between ramp and multiply.
    void MakeSection(int samples, bool delayed = false) {
        m_ramp = Add(kRamp);
        Link(Source(kStep), 0, m_ramp, 0);
        m_mult = Add(kStreamMult);
        if (delayed) {
            CInst* delay = Add(kDelayOneSample);
            ASSERT_NE(delay, nullptr);
            Link(m_ramp, 0, delay, 0);
            Link(delay, 0, m_mult, 0);
        } else {
            Link(m_ramp, 0, m_mult, 0);
        }
        Link(Source(kGain), 0, m_mult, 1);
        m_analyser = Add<CInstRunOnce>(kAnalyser);
        ASSERT_NE(m_analyser, nullptr);
        m_ns = Source(0.0f, samples);
        Link(m_ns, 1, m_analyser, 1);
        Link(m_mult, 0, m_analyser, 0);
    }
    // The same maths in scalar floats: the ramp's output is its phase before the advance; the
    // delay gives 0 first, then the ramp's previous sample.
    static std::vector<float> Reference(int n, bool delayed = false) {
        std::vector<float> out;
        float var = 0.0f;
        float prev = 0.0f;
        for (int k = 0; k < n; ++k) {
            out.push_back((delayed ? prev : var) * kGain);
            prev = var;
            float v = var + kStep * 0.5f;
            if (!(v < 1.0f))
                v -= 1.0f;
            var = v;
        }
        return out;
    }

    // Runs the engine's own program of the section for n samples: the multiply's lane 0.
    std::vector<float> EngineSamples(int n) {
        // A Mono to Float tap makes the section part of the engine's program.
        Link(m_mult, 0, Add(227), 0);
        Build();
        std::vector<float> engine;
        for (int k = 0; k < n; ++k) {
            Step();
            engine.push_back(Lane(m_mult, 0, 0));
        }
        return engine;
    }

    // Both compile paths of the analyser, the relink (Rebuild) and the preparation after loading
    // (Prepare), against the expected samples.
    void ExpectBothPathsGive(const std::vector<float>& want) {
        for (bool relink : {true, false}) {
            SCOPED_TRACE(relink ? "Rebuild" : "Prepare");
            if (relink)
                RelinkAndDrain();
            else
                m_analyser->AfterLoad();
            const std::vector<float>* samples = m_analyser->R2L_GetFloatArray(0, 0);
            const std::vector<float>* cycles = m_analyser->R2L_GetFloatArray(0, 2);
            ASSERT_NE(samples, nullptr);
            ASSERT_NE(cycles, nullptr);
            ASSERT_EQ(samples->size(), want.size());
            ASSERT_EQ(cycles->size(), want.size());
            EXPECT_EQ(*samples, want);
            for (float c : *cycles)
                EXPECT_GT(c, 0.0f);
        }
    }

    // A change of the Signal input's links, and the GUI thread's queue drained, as its event loop
    // does between two events.
    void RelinkAndDrain() {
        m_analyser->InputLinksChanged(0);
        testenv::DrainSyncEvents();
    }
    // A sink on the Code output: every build of the analyser sends it once.
    CValueSink* CodeSink() {
        if (!m_codeSinkSymbol) {
            m_codeSinkSymbol = NewSymbol();
            m_codeSinkSymbol->AddInput(streamtest::kString, 0, 1, "");
        }
        auto* sink = new CCodeSink(m_synth.get(), Root(), m_codeSinkSymbol, 0, 0);
        Root()->GetContents()->AddInst(sink);
        Link(m_analyser, 1, sink, 0);
        sink->m_pushes.clear();
        return sink;
    }

    CSymbol* m_codeSinkSymbol = nullptr;
    CInst* m_ramp = nullptr;
    CInst* m_mult = nullptr;
    CInstRunOnce* m_analyser = nullptr;
    CValueSource* m_ns = nullptr;
};

TEST_F(RunOnceTest, SamplesMatchTheScalarMathsAndTheEngineProgram) {
    constexpr int kSamples = 24;
    MakeSection(kSamples);
    // The engine's own program of the same section first (the analyser re-allocates offsets, so
    // the engine's build moved the section's bindings).
    const std::vector<float> engine = EngineSamples(kSamples);
    EXPECT_EQ(engine, Reference(kSamples));
    ExpectBothPathsGive(engine);
}

// An analysis of a section that shares a Ramp and a gain value with the engine's running program
// (each multiplies the Ramp by the gain; the analyser reads a multiply of its own): the program's
// slots stay where its code and the host read them, and a gain sent after the analysis reaches
// the program, on both build paths of the analyser.
TEST_F(RunOnceTest, AnalysisLeavesTheRunningProgramAlone) {
    constexpr int kSamples = 16;
    for (bool relink : {true, false}) {
        SCOPED_TRACE(relink ? "Rebuild" : "Prepare");
        ClearRoot();
        m_ramp = Add(kRamp);
        Link(Source(kStep), 0, m_ramp, 0);
        CValueSource* gain = Source(kGain);
        m_mult = Add(kStreamMult);
        Link(m_ramp, 0, m_mult, 0);
        Link(gain, 0, m_mult, 1);
        Link(m_mult, 0, Add(227), 0);
        CInst* own = Add(kStreamMult);
        Link(gain, 0, own, 0);
        Link(m_ramp, 0, own, 1);
        m_analyser = Add<CInstRunOnce>(kAnalyser);
        ASSERT_NE(m_analyser, nullptr);
        Link(Source(0.0f, kSamples), 1, m_analyser, 1);
        Link(own, 0, m_analyser, 0);
        Build();
        const int rampOffset = m_ramp->R2L_GetOffset(0);
        const int multOffset = m_mult->R2L_GetOffset(0);
        const std::vector<float> want = Reference(2 * kSamples);
        for (int k = 0; k < kSamples; ++k)
            Step();
        if (relink)
            RelinkAndDrain();
        else
            m_analyser->AfterLoad();
        ASSERT_EQ(m_analyser->R2L_GetFloatArray(0, 0)->size(), size_t(kSamples));
        EXPECT_EQ(m_ramp->R2L_GetOffset(0), rampOffset);
        EXPECT_EQ(m_mult->R2L_GetOffset(0), multOffset);
        gain->Send(2.0f * kGain);
        for (int k = kSamples; k < 2 * kSamples; ++k) {
            Step();
            ASSERT_EQ(Lane(m_mult, 0, 0), 2.0f * want[size_t(k)]) << "sample " << k;
        }
    }
}

// Frames Sine fed the same frequency in every lane, analysed twice over the same data area: each
// analysis starts every lane's phase again, so the four lanes agree in the second as in the first.
TEST_F(RunOnceTest, FrameStateOfEveryLaneStartsAgainWithEachAnalysis) {
    constexpr int kPolyToFrame = 153, kFramesSine = 152, kFrameToPoly = 151, kSamples = 600;
    m_ramp = Add(kRamp);
    Link(Source(kStep), 0, m_ramp, 0);
    CInst* toFrame = Add(kPolyToFrame);
    CInst* sine = Add(kFramesSine);
    CInst* fromFrame = Add(kFrameToPoly);
    Link(m_ramp, 0, toFrame, 0);
    Link(toFrame, 0, sine, 0);
    Link(sine, 0, fromFrame, 0);
    m_analyser = Add<CInstRunOnce>(kAnalyser);
    ASSERT_NE(m_analyser, nullptr);
    Link(Source(0.0f, kSamples), 1, m_analyser, 1);
    Link(fromFrame, 0, m_analyser, 0);
    for (int analysis = 1; analysis <= 2; ++analysis) {
        SCOPED_TRACE("analysis " + std::to_string(analysis));
        m_analyser->Analyse(-1);
        ASSERT_NE(m_analyser->m_pProcess, nullptr);
        const auto* lanes =
            reinterpret_cast<const float*>(m_analyser->m_pProcess->GetData() + fromFrame->R2L_GetOffset(0));
        EXPECT_NE(lanes[0], 0.0f);
        for (int lane = 1; lane < 4; ++lane)
            EXPECT_EQ(lanes[lane], lanes[0]) << "lane " << lane;
    }
}

TEST_F(RunOnceTest, StageCodeRunsInTheEngineOrderOnBothPaths) {
    // The delay reads its previous sample in stage 1 and stores its input in stage 3; the
    // multiply after it, in the default stage, sees this sample's delayed value only when stage
    // 1 runs first, as in the engine.
    constexpr int kSamples = 24;
    MakeSection(kSamples, true);
    const std::vector<float> engine = EngineSamples(kSamples);
    EXPECT_EQ(engine, Reference(kSamples, true));
    ExpectBothPathsGive(engine);
}

// Both builds into buffers too small for the section's code: bytes past them stay as they are,
// the failure is reported once and nothing runs. Preparing reports it as the analyser; relinking
// through the compile frame as the frame does (the short init program still fits).
TEST_F(RunOnceTest, OverlongSectionIsReportedOnceAndNotRun) {
    MakeSection(8);
    constexpr int kSmall = 24;
    const struct {
        const char* path;
        bool relink;
        std::vector<std::string> messages;
    } rows[] = {
        {"Prepare", false, {"CInstRunOnce::vCompile> error: using more than 90000 bytes"}},
        {"Rebuild", true, {"Memory error"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        m_messages.Clear();
        m_analyser->m_codeBufferSize = kSmall;
        for (BYTE* b : {m_analyser->m_pRunCode, m_analyser->m_pInitCode})
            std::fill(b + kSmall, b + kSmall + 256, BYTE(0xCC));
        m_analyser->m_samplesGraph.clear();
        if (row.relink)
            RelinkAndDrain();
        else
            m_analyser->AfterLoad();
        std::vector<std::string> texts;
        for (const CString& t : m_messages.Texts())
            texts.emplace_back(t.GetString());
        EXPECT_EQ(texts, row.messages);
        m_messages.Clear();
        EXPECT_FALSE(m_analyser->m_bCompiled);
        EXPECT_EQ(m_analyser->m_pRunCode[0], 0xC3);
        for (BYTE* b : {m_analyser->m_pRunCode, m_analyser->m_pInitCode})
            for (int i = kSmall; i < kSmall + 256; ++i)
                ASSERT_EQ(b[i], 0xCC) << i;
        EXPECT_TRUE(m_analyser->m_samplesGraph.empty());
        m_analyser->m_codeBufferSize = CInstRunOnce::kCodeBufferSize;
    }
}

// A section collection: the analyser joins a list begun by anything but a voice source, whose
// sections are the Poly to Mono components.
TEST_F(RunOnceTest, JoinsSectionListsExceptThoseOfVoiceSources) {
    MakeSection(4);
    const struct {
        int firstType;
        bool joins;
    } rows[] = {{13, false}, {366, false}, {kStreamMult, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.firstType);
        CInst* first = Add(row.firstType);
        ASSERT_NE(first, nullptr);
        CPtrArray list;
        list.Add(first);
        m_mult->GetOutput(0)->L2R_GetCompileInsts(m_analyser->NextTriggerId(), &list);
        EXPECT_EQ(list.GetSize(), row.joins ? 2 : 1);
        if (row.joins) {
            EXPECT_EQ(list.GetAt(1), m_analyser);
        }
    }
}

// Taken out (deleted, kept for undo) the analyser is stale: its links leaving build nothing, a
// relink wave reaching it is taken once and goes nowhere, Recalc runs nothing. Put back, it builds
// again, once, and gives the samples it gave before.
TEST_F(RunOnceTest, TakenOutAndPutBackItBuildsAgain) {
    MakeSection(4);
    m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2);
    ASSERT_TRUE(m_analyser->m_bCompiled);
    const std::vector<float> before = *m_analyser->R2L_GetFloatArray(0, 0);
    ASSERT_EQ(before, Reference(4));
    CValueSink* builds = CodeSink();
    CInstCustomContents* contents = Root()->GetContents();
    contents->RemoveInst(m_analyser);
    testenv::DrainSyncEvents();
    EXPECT_FALSE(m_analyser->m_bCompiled) << "stale while out";
    const int wave = m_analyser->NextTriggerId();
    m_analyser->L2R_ReLink(wave, 0);
    EXPECT_EQ(m_analyser->m_lastRelinkId, wave);
    m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2);
    testenv::DrainSyncEvents();
    EXPECT_FALSE(m_analyser->m_bCompiled) << "still stale while out";
    EXPECT_TRUE(builds->m_pushes.empty()) << "nothing built while out";

    contents->InsertInst(m_analyser);
    EXPECT_EQ(contents->GetInst(m_analyser->m_index), m_analyser);
    testenv::DrainSyncEvents();
    EXPECT_TRUE(m_analyser->m_bCompiled);
    EXPECT_EQ(builds->m_pushes.size(), 1u) << "built once when put back";
    EXPECT_EQ(*m_analyser->R2L_GetFloatArray(0, 0), before);
    m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2);
    EXPECT_EQ(*m_analyser->R2L_GetFloatArray(0, 0), before);
}

// One edit of the section's links, however many notices it sends the analyser, builds and runs
// the section once: a section too long for the buffers shows one "Memory error", not one per
// notice. The analyser fresh from the catalogue or already prepared; the link at its Signal input
// made, removed and restored, or one further up the section changed.
TEST_F(RunOnceTest, OneLinkChangeBuildsOnce) {
    constexpr int kSmall = 24;
    enum Edit { kLinkSignal, kRemoveSignal, kRestoreSignal, kRelinkUpstream, kEditorLink };
    const struct {
        const char* name;
        Edit edit;
        bool prepared;
    } rows[] = {
        {"signal linked, fresh analyser", kLinkSignal, false},
        {"signal linked, prepared analyser", kLinkSignal, true},
        {"signal link removed", kRemoveSignal, true},
        {"signal link restored", kRestoreSignal, true},
        {"upstream link moved", kRelinkUpstream, true},
        {"signal linked as the editor notifies: input, output, input", kEditorLink, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearRoot();
        m_ramp = Add(kRamp);
        Link(Source(kStep), 0, m_ramp, 0);
        m_mult = Add(kStreamMult);
        CLink* upstream = Link(m_ramp, 0, m_mult, 0);
        Link(Source(kGain), 0, m_mult, 1);
        CInst* otherRamp = Add(kRamp);
        Link(Source(kStep), 0, otherRamp, 0);
        m_analyser = Add<CInstRunOnce>(kAnalyser);
        ASSERT_NE(m_analyser, nullptr);
        CLink* signal =
            row.edit == kLinkSignal || row.edit == kEditorLink ? nullptr : Link(m_mult, 0, m_analyser, 0);
        // A linked sample count analyses, and so prepares, at once.
        if (row.prepared) {
            Link(Source(0.0f, 4), 1, m_analyser, 1);
            m_analyser->AfterLoad();
        }
        testenv::DrainSyncEvents();
        CValueSink* builds = CodeSink();
        m_analyser->m_codeBufferSize = kSmall;
        m_messages.Clear();

        switch (row.edit) {
        case kLinkSignal:
            Link(m_mult, 0, m_analyser, 0);
            break;
        case kRemoveSignal:
            signal->Remove(true);
            break;
        case kRestoreSignal:
            signal->Remove(false);
            signal->Restore();
            break;
        case kRelinkUpstream:
            // The multiply's input moved from one ramp to the other, as the editor moves a link.
            upstream->SetOutput(otherRamp->GetOutput(0));
            m_ramp->GetOutput(0)->LinksChanged();
            upstream->GetOutput()->LinksChanged();
            upstream->GetInput()->LinksChanged();
            break;
        case kEditorLink: {
            auto* link = new CLink(Root());
            link->SetInput(m_analyser->GetInput(0));
            link->SetOutput(m_mult->GetOutput(0));
            Root()->GetContents()->AddLink(link);
            link->GetInput()->LinksChanged();
            link->GetOutput()->LinksChanged();
            link->GetInput()->LinksChanged();
            break;
        }
        }
        EXPECT_FALSE(m_analyser->m_bCompiled) << "stale until built";
        testenv::DrainSyncEvents();
        std::vector<std::string> texts;
        for (const CString& t : m_messages.Texts())
            texts.emplace_back(t.GetString());
        // Without a link at the Signal input only the bare frame is built, and it fits.
        const bool fits = row.edit == kRemoveSignal;
        EXPECT_EQ(texts, fits ? std::vector<std::string>{} : std::vector<std::string>{"Memory error"});
        EXPECT_EQ(builds->m_pushes.size(), 1u);
        m_messages.Clear();
        // Recalc runs what was built; it builds nothing more.
        builds->m_pushes.clear();
        m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2);
        EXPECT_TRUE(builds->m_pushes.empty());
        EXPECT_TRUE(m_messages.Texts().empty());
        m_analyser->m_codeBufferSize = CInstRunOnce::kCodeBufferSize;
        // A removed link is the undo step's to keep; here nobody keeps it.
        if (row.edit == kRemoveSignal)
            delete signal;
    }
}

TEST_F(RunOnceTest, SampleCountIsAtLeastOneAndBounded) {
    MakeSection(0);
    for (int ns : {0, -5, 3, 1 << 30}) {
        SCOPED_TRACE(ns);
        m_ns->m_int = ns;
        m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 1);
        const size_t expected = ns < 1                           ? 1
                                : ns > CInstRunOnce::kMaxSamples ? CInstRunOnce::kMaxSamples
                                                                 : size_t(ns);
        EXPECT_EQ(m_analyser->R2L_GetFloatArray(0, 0)->size(), expected);
        EXPECT_EQ(m_analyser->R2L_GetFloatArray(0, 2)->size(), expected);
    }
}

TEST_F(RunOnceTest, ListingCarriesBothHeadersAndTheFrame) {
    MakeSection(4);
    m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2);
    const std::string text(m_analyser->R2L_GetString(0, 1, 0));
    const size_t init = text.find("***** Init ***** \r\npush ebp;\r\nmov ebp,edi;\r\n");
    const size_t run = text.find("***** Sample Rate ***** \r\npush ebp;\r\nmov ebp,edi;\r\n");
    ASSERT_NE(init, std::string::npos);
    ASSERT_NE(run, std::string::npos);
    EXPECT_LT(init, run);
    EXPECT_NE(text.find("mulps xmm"), std::string::npos);
    EXPECT_NE(text.rfind("pop ebp\r\nret;\r\n"), std::string::npos);
}

// A Delay feeds the analyser through a bus or through a boolean stream (a stream comparison into
// a Sawtooth's Sync input): a change of the Delay's links reaches the analyser whatever lies
// between, and deleting the Delay makes its program stale before the Delay is freed.
constexpr int kDelay = 77;
constexpr int kBusCreate = 134;
constexpr int kBusExtract = 200;
constexpr int kStreamGreater = 320;
constexpr int kSawtooth = 27;
constexpr int kSawtoothSync = 2;

enum class Between { kBus, kBooleanStream };
struct BetweenCase {
    const char* name;
    Between between;
};

class AnalyserUpstreamTest : public RunOnceTest, public testing::WithParamInterface<BetweenCase> {
protected:
    // Delay -> what the case puts between -> the analyser's Signal input; analysed once.
    void MakeDelaySection() {
        m_delay = Add(kDelay);
        m_analyser = Add<CInstRunOnce>(kAnalyser);
        ASSERT_TRUE(m_delay && m_analyser);
        m_ns = Source(0.0f, 64);
        Link(m_ns, 1, m_analyser, 1);
        if (GetParam().between == Between::kBus) {
            CValueSource* names = Source();
            names->m_string = "a";
            CInst* create = Add(kBusCreate);
            CInst* extract = Add(kBusExtract);
            Link(names, 3, create, 0);
            Link(names, 3, extract, 0);
            Link(m_delay, 0, create, 1);
            Link(create, 0, extract, 1);
            Link(extract, 0, m_analyser, 0);
        } else {
            CInst* greater = Add(kStreamGreater);
            CInst* saw = Add(kSawtooth);
            Link(m_delay, 0, greater, 0);
            Link(greater, 0, saw, kSawtoothSync);
            Link(saw, 0, m_analyser, 0);
        }
        testenv::DrainSyncEvents();
        Recalc();
        ASSERT_TRUE(m_analyser->m_bCompiled);
    }
    void Recalc() { m_analyser->L2R_TriggerId(m_analyser->NextTriggerId(), 2); }

    CInst* m_delay = nullptr;
};

// A source linked into the Delay: the analyser's code is stale and a build is asked for.
TEST_P(AnalyserUpstreamTest, HearsOfALinkChangeUpstream) {
    MakeDelaySection();
    ASSERT_FALSE(HasFatalFailure());
    Link(Source(0.5f), 0, m_delay, 0);
    EXPECT_FALSE(m_analyser->m_bCompiled);
    EXPECT_TRUE(m_analyser->m_bRebuildPending);
}

// The Delay deleted: a Recalc builds without it, and nothing writes the freed Delay.
TEST_P(AnalyserUpstreamTest, RecalcAfterTheDelayIsDeletedLeavesItsBlockAlone) {
    MakeDelaySection();
    ASSERT_FALSE(HasFatalFailure());
    CInst* delay = m_delay;
    testenv::CFreedBlockKeeper keeper(delay);
    Root()->GetContents()->DeleteInst(delay);
    EXPECT_FALSE(m_analyser->m_bCompiled);
    ASSERT_TRUE(keeper.Kept()) << "the Delay was not freed";
    testenv::MarkFreed(delay, sizeof(CInstDynDelay));
    Recalc();
    EXPECT_EQ(testenv::SpoiledBytes(delay, sizeof(CInstDynDelay)), 0u);
    EXPECT_TRUE(m_analyser->m_bCompiled) << "the analyser did not build without the Delay";
}

INSTANTIATE_TEST_SUITE_P(Between, AnalyserUpstreamTest,
                         testing::Values(BetweenCase{"Bus", Between::kBus},
                                         BetweenCase{"BooleanStream", Between::kBooleanStream}),
                         [](const testing::TestParamInfo<BetweenCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
