// The editor's delete of a module whose poly section plays through ASIO Out on a JACK server:
// taken out, the module's inside runs on until it is destroyed, and then nothing it freed is
// written by the running program.
#include <memory>

#include "components/gui/displays/poly_display.h"
#include "components/stream/stream_delays.h"
#include "components/stream/stream_taps.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/poly/section_jack_fixture.h"

namespace {

using namespace polyjack;

constexpr int kPolyDisplayId = 21;
constexpr int kDelayId = 77;

// How the taken-out module leaves the undo lists, which destroy it.
enum class Drop { kListsCleared, kRedoDroppedByANewEdit };
struct DropCase {
    const char* name;
    Drop how;
};

class EditorJackTest : public SectionJackTest {
protected:
    void SetUp() override {
        SectionJackTest::SetUp();
        m_wnd = std::make_unique<CSchematicWnd>();
        m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
        m_wnd->SetSynth(m_synth.get());
        m_wnd->ShowWindow(true);
        ProcessGuiEvents(10);
    }
    void TearDown() override {
        m_wnd.reset();
        SectionJackTest::TearDown();
    }
    std::unique_ptr<CSchematicWnd> m_wnd;
};

class EditorDeleteJackTest : public EditorJackTest, public testing::WithParamInterface<DropCase> {};

// A module holding a recording section with a Poly Display; the probe after the display checks
// its record area while the rest of the module still plays.
TEST_P(EditorDeleteJackTest, TakenOutModuleLeavesTheProgramsBeforeItsAreasAreFreed) {
    StartOutput();
    CInstCustom* m = AddModule();
    const RecordingSection s = AddRecordingSection(m, kPolyDisplayId);
    auto* display = static_cast<CInstPolyDisplay*>(s.recorder);
    ASSERT_NE(display, nullptr);
    CDeletionProbe* probe = s.probe;
    CInst* tap = s.tap;
    CInstVoicesToPoly* v2p = s.v2p;
    // A voice plays the section (again after the editor's reset of the voices).
    auto play = [&](int voice) {
        VoiceOn(v2p, voice);
        return audiotest::WaitFor(
            [&] {
                m_synth->Lock();
                const bool records = display->m_recordIndex > 0;
                m_synth->Unlock();
                return records;
            },
            kPatienceMs);
    };
    ASSERT_TRUE(play(1));
    void* record = display->m_pRecordAlloc;
    // Mono to Float's code stores every sample into the component itself.
    void* tapObject = tap;

    CSchematicModifier* modifier = &m_wnd->m_modifier;
    bool checked = false;
    probe->onDelete = [&] {
        checked = true;
        ExpectUntouchedAfterFree(record, CInstPolyDisplay::kAllocBytes);
    };
    switch (GetParam().how) {
    case Drop::kListsCleared:
        modifier->m_selection = {CInstRef(m)};
        m_wnd->DeleteSelection();
        ASSERT_TRUE(play(2)) << "the module taken out does not run on";
        // The lists go under the audio lock: no block plays until the module is gone.
        probe->onDelete = [&] { checked = true; };
        m_wnd->ResetState();
        ExpectUntouchedAfterFree(record, CInstPolyDisplay::kAllocBytes);
        break;
    case Drop::kRedoDroppedByANewEdit:
        m_wnd->PerformAction(new ActDropItems(modifier, 8, 8, {CInstRef(m)}));
        m_wnd->Undo();
        ASSERT_TRUE(play(2)) << "the module taken out does not run on";
        modifier->m_selection = {};
        m_wnd->PerformAction(new ActDeleteSelected(modifier));
        break;
    }
    EXPECT_TRUE(checked) << "the module was not destroyed";
    ExpectUntouchedAfterFree(tapObject, sizeof(CInstMonoToFloat));
}

// The same for the main program: Delay -> Mono to Float in a module taken out, the Mono to Float
// last; a new edit drops the taken-out module while blocks play, and the running program no
// longer writes the Delay's buffer and read position once it is freed.
TEST_F(EditorJackTest, TakenOutModuleOfTheMainProgramLeavesItBeforeItsComponentsAreFreed) {
    StartOutput();
    CInstCustom* m = AddModule();
    CInst* delay = AddIn(m, kDelayId);
    CDeletionProbe* probe = AddProbe(m);
    CInst* tap = AddIn(m, kMonoToFloatId);
    ASSERT_TRUE(delay && tap);
    LinkIn(m, delay, 0, tap, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    CSchematicModifier* modifier = &m_wnd->m_modifier;
    m_wnd->PerformAction(new ActDropItems(modifier, 8, 8, {CInstRef(m)}));
    m_wnd->Undo();
    ASSERT_TRUE(Play(kSomeBlocks)) << "the module taken out does not run on";
    bool checked = false;
    probe->onDelete = [&] {
        checked = true;
        ExpectUntouchedAfterFree(delay, sizeof(CInstDynDelay));
    };
    modifier->m_selection = {};
    m_wnd->PerformAction(new ActDeleteSelected(modifier));
    EXPECT_TRUE(checked) << "the module was not destroyed";
}

INSTANTIATE_TEST_SUITE_P(Drops, EditorDeleteJackTest,
                         testing::Values(DropCase{"DeletedThenListsCleared", Drop::kListsCleared},
                                         DropCase{"DroppedUndoneThenANewEdit", Drop::kRedoDroppedByANewEdit}),
                         [](const testing::TestParamInfo<DropCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
