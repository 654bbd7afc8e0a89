// Components of a poly section deleted while a voice plays it through ASIO Out on a JACK
// server: what their compiled code addresses stays untouched once freed.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "components/gui/displays/poly_display.h"
#include "components/stream/stream_taps.h"
#include "engine/poly/section_jack_fixture.h"
#include "engine/sound_process.h"

namespace {

using namespace polyjack;

constexpr int kPolyDisplayId = 21;
constexpr int kPolyToGraphId = 177;

// The arena block a recording component's code writes into.
CodeArea AreaOf(CInst* c) {
    if (auto* d = dynamic_cast<CInstPolyDisplay*>(c))
        return {d->m_pRecordAlloc, std::size_t(CInstPolyDisplay::kAllocBytes)};
    if (auto* g = dynamic_cast<CInstPolyToGraph*>(c))
        return {g->m_table, std::size_t(16 * (CInstPolyToGraph::kEntries + 1))};
    return {};
}

struct DeleteCase {
    const char* name;
    int type;        // the recording component between the voice source and Poly to Mono
    bool withModule; // deleted with its module, links in place, or alone from it
};

class SectionDeleteJackTest : public SectionJackTest, public testing::WithParamInterface<DeleteCase> {};

// The recording section in a module or in the root; the probe after the recorder checks its area
// while the rest of the module still plays.
TEST_P(SectionDeleteJackTest, FreedRecordAreaIsNotWrittenWhileTheSectionPlays) {
    const DeleteCase& c = GetParam();
    StartOutput();
    CInstCustom* m = c.withModule ? AddModule() : Root();
    const RecordingSection s = AddRecordingSection(m, c.type);
    CInst* recorder = s.recorder;
    ASSERT_NE(recorder, nullptr);
    CDeletionProbe* probe = s.probe;
    VoiceOn(s.v2p, 1);

    const CodeArea area = AreaOf(recorder);
    ASSERT_NE(area.block, nullptr);
    // The code records: Poly Display counts its slots, Poly to Graph's first slot takes the
    // voice's velocity (1.0).
    ASSERT_TRUE(audiotest::WaitFor(
        [&] {
            m_synth->Lock();
            float first = 0.0f;
            std::memcpy(&first, area.block, 4);
            auto* display = dynamic_cast<CInstPolyDisplay*>(recorder);
            const bool records = display ? display->m_recordIndex > 0 : first == 1.0f;
            m_synth->Unlock();
            return records;
        },
        kPatienceMs));

    if (c.withModule) {
        bool checked = false;
        probe->onDelete = [&] {
            checked = true;
            ExpectUntouchedAfterFree(area.block, area.bytes);
        };
        Root()->GetContents()->DeleteInst(m);
        EXPECT_TRUE(checked);
    } else {
        Root()->GetContents()->DeleteInst(recorder);
        ExpectUntouchedAfterFree(area.block, area.bytes);
        // The section plays on, now without its input.
        EXPECT_TRUE(Play(kSomeBlocks));
    }
}

INSTANTIATE_TEST_SUITE_P(Recorders, SectionDeleteJackTest,
                         testing::Values(DeleteCase{"PolyDisplayAlone", kPolyDisplayId, false},
                                         DeleteCase{"PolyToGraphAlone", kPolyToGraphId, false},
                                         DeleteCase{"PolyToGraphWithItsModule", kPolyToGraphId, true}),
                         [](const testing::TestParamInfo<DeleteCase>& info) {
                             return std::string(info.param.name);
                         });

class SectionProgramJackTest : public SectionJackTest {};

// The process that ran a display's initialisation (the output's, with the display in its main
// program) calls it when reset, as the next full build (a voice reset, a driver change) does:
// once deleted, the display is no longer listed there.
TEST_F(SectionProgramJackTest, DeletedDisplayIsNotCalledWhenItsProcessIsReset) {
    CInstAsioOut* out = StartOutput();
    CInst* display = AddIn(Root(), kPolyDisplayId);
    LinkIn(Root(), Constant(0.5f), 0, display, 0);
    LinkIn(Root(), display, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));
    auto listed = [&](CInst* c) {
        m_synth->Lock();
        CSoundProcess* process = m_synth->GetActiveSoundProcess();
        const bool found = process && process->m_components.Find(c) >= 0;
        m_synth->Unlock();
        return found;
    };
    ASSERT_TRUE(listed(display)) << "the display is not in the output's process";

    Root()->GetContents()->DeleteInst(display);
    EXPECT_FALSE(listed(display)) << "the output's process still lists the deleted display";
    m_synth->Recompile(true);
    EXPECT_TRUE(Play(kSomeBlocks));
}

// Poly to Mono deleted with its module: the glue of the running program reads its cells and
// calls its code, and no program holds their addresses once they are freed.
TEST_F(SectionProgramJackTest, DeletedSectionLeavesTheRunningProgramBeforeItsCellsGo) {
    CInstAsioOut* out = StartOutput();
    CInstCustom* m = AddModule();
    auto* p2m = static_cast<CInstPolyToMono*>(AddIn(m, kPolyToMonoTypeId));
    CDeletionProbe* probe = AddProbe(m);
    CInst* tap = AddIn(m, kMonoToFloatId);
    auto* v2p = static_cast<CInstVoicesToPoly*>(AddIn(m, kVoicesToPolyTypeId));
    LinkIn(m, v2p, kVelocityOut, p2m, 0);
    LinkIn(m, p2m, 0, tap, 0);
    m_synth->Recompile(true);
    VoiceOn(v2p, 1);
    ASSERT_TRUE(Play(kSomeBlocks));

    // The cells' addresses as the glue's immediates.
    const CPolyGlueCells* cells = p2m->GetGlueCells();
    ASSERT_NE(cells, nullptr);
    const std::uint32_t addresses[] = {Addr32(&cells->code), Addr32(&cells->count), Addr32(cells->table)};
    auto holds = [&](std::uint32_t a) {
        m_synth->Lock();
        const BYTE* begin = out->m_code;
        const BYTE* end = begin ? begin + out->m_codeSize : begin;
        BYTE bytes[4];
        std::memcpy(bytes, &a, 4);
        const bool found = begin && std::search(begin, end, bytes, bytes + 4) != end;
        m_synth->Unlock();
        return found;
    };
    for (std::uint32_t a : addresses)
        ASSERT_TRUE(holds(a)) << "the glue is not in the program";

    bool checked = false;
    probe->onDelete = [&] {
        checked = true;
        for (std::uint32_t a : addresses)
            EXPECT_FALSE(holds(a)) << "the running program still reads a freed cell";
        EXPECT_TRUE(Play(kSomeBlocks));
    };
    Root()->GetContents()->DeleteInst(m);
    EXPECT_TRUE(checked);
}

} // namespace
