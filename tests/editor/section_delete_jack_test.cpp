// The editor's delete of a module whose poly section plays through ASIO Out on a JACK server:
// taken out, the module's inside runs on until it is destroyed, and then nothing it freed is
// written by the running program, nor by the program of a TP Out beside it. The undo lists free
// what they hold newest first: a module destroyed after what it fed, or what fed it, reaches
// nothing of that.
#include <memory>
#include <vector>

#include "codelang/run_once.h"
#include "components/gui/displays/mono_to_graph.h"
#include "components/gui/displays/poly_display.h"
#include "components/stream/stream_delays.h"
#include "components/stream/stream_taps.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "window_jack_fixture.h"

namespace {

using namespace polyjack;

constexpr int kPolyDisplayId = 21;
constexpr int kDelayId = 77;
constexpr int kModuleInputId = 138;
constexpr int kModuleOutputId = 139;
constexpr int kMonoToGraphId = 159;
constexpr int kTpOutId = 487;
constexpr int kSawtoothId = 27;
constexpr int kSignalAnalyserId = 145;
constexpr int kStreamGreaterId = 320;

// How the taken-out module leaves the undo lists, which destroy it.
enum class Drop { kListsCleared, kRedoDroppedByANewEdit };
struct DropCase {
    const char* name;
    Drop how;
};

class EditorJackTest : public WindowJackTest {};

class EditorDeleteJackTest : public EditorJackTest, public testing::WithParamInterface<DropCase> {};

// Delays added until the memory their buffers live in is full: the one that finds no room is
// refused and said, nothing throws, and once the module goes the room is there again.
TEST_F(EditorJackTest, AComponentWithNoRoomLeftIsRefusedAndSaid) {
    CScopedMessageRecorder messages;
    CInstCustom* m = AddModule();
    ASSERT_NE(m, nullptr);
    constexpr int kMany = 20000;
    int made = 0;
    CInst* c = nullptr;
    do {
        ASSERT_NO_THROW(c = m->CreateInstance(m_synth.get(), m, WORD(kDelayId), 0, 0));
        if (c) {
            m->GetContents()->AddInst(c);
            ++made;
        }
    } while (c && made < kMany);
    ASSERT_LT(made, kMany) << "the area never filled";
    EXPECT_EQ(messages.Texts(), std::vector<CString>{CString(kNoRoomForComponentMessage)});
    Root()->GetContents()->DeleteInst(m);
    EXPECT_NE(AddIn(Root(), kDelayId), nullptr);
}

// A module copied (a paste, a duplicate) when the memory its Delays' buffers live in has room
// for only part of them: no module holding part of its contents is left in the schematic, and
// the no-room message is said once.
TEST_F(EditorJackTest, AModuleThatDoesNotFitIsNotCopiedInPart) {
    constexpr int kInSource = 8;
    CInstCustom* source = AddModule();
    ASSERT_NE(source, nullptr);
    for (int i = 0; i < kInSource; ++i)
        ASSERT_NE(AddIn(source, kDelayId), nullptr);
    CInstCustom* filler = AddModule();
    ASSERT_NE(filler, nullptr);
    std::vector<CInst*> fill;
    {
        CScopedMessageRecorder full;
        constexpr int kMany = 20000;
        while (int(fill.size()) < kMany) {
            CInst* c = filler->CreateInstance(m_synth.get(), filler, WORD(kDelayId), 0, 0);
            if (!c)
                break;
            filler->GetContents()->AddInst(c);
            fill.push_back(c);
        }
        ASSERT_LT(int(fill.size()), kMany) << "the area never filled";
    }
    // Builds made while the area is full may say that their program found no room ("Memory
    // error"): whether they do depends on what the fill left over. The copy's own message is once.
    CScopedMessageRecorder messages;
    for (int i = 0; i < kInSource / 2; ++i) {
        filler->GetContents()->DeleteInst(fill.back());
        fill.pop_back();
    }
    const int before = Root()->GetInstCount();
    const CInstRef copy = CInstRef(source).DuplicateInto(CInstRef(Root()));
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(Root()->GetInstCount(), before);
    // The room is given back before the builds that follow.
    Root()->GetContents()->DeleteInst(filler);
    std::vector<CString> said;
    for (const CString& t : messages.Texts())
        if (t != CString("Memory error"))
            said.push_back(t);
    EXPECT_EQ(said, std::vector<CString>{CString(kNoRoomForComponentMessage)});
}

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

// With a TP Out beside the ASIO Out that plays (allowed in the editor: its program compiles
// there too), a deleted module holding a Delay into a Mono to Float and a Mono to Graph, then
// the lists cleared: the program that plays writes nothing its components freed.
TEST_F(EditorJackTest, DeletedModuleLeavesThePlayingProgramBesideATpOut) {
    ASSERT_NE(Add(kTpOutId), nullptr);
    StartOutput();
    CInstCustom* m = AddModule();
    CInst* delay = AddIn(m, kDelayId);
    CInst* toFloat = AddIn(m, kMonoToFloatId);
    CInst* toGraph = AddIn(m, kMonoToGraphId);
    ASSERT_TRUE(delay && toFloat && toGraph);
    LinkIn(m, delay, 0, toFloat, 0);
    LinkIn(m, delay, 0, toGraph, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    m_wnd->m_modifier.m_selection = {CInstRef(m)};
    m_wnd->DeleteSelection();
    ASSERT_TRUE(Play(kSomeBlocks)) << "the module taken out does not run on";
    // Nothing built after the free (the TP Out's program, built again) takes their blocks.
    testenv::CFreedBlockKeeper keeper({delay, toFloat, toGraph});
    m_wnd->ResetState();
    ASSERT_TRUE(keeper.Kept()) << "the module's components were not freed";
    const CodeArea areas[] = {{delay, sizeof(CInstDynDelay)},
                              {toFloat, sizeof(CInstMonoToFloat)},
                              {toGraph, sizeof(CInstMonoToGraph)}};
    for (const CodeArea& a : areas)
        MarkFreed(a.block, a.bytes);
    ASSERT_TRUE(Play(kSomeBlocks)) << "the program did not play";
    for (const CodeArea& a : areas)
        EXPECT_EQ(SpoiledBytes(a.block, a.bytes), 0u) << "the running program wrote into a freed area";
}

// Delay -> stream comparison -> a Sawtooth's Sync -> Signal Analyser. The Delay deleted through
// the editor, the delete undone and redone, the lists cleared: the analyser's next Recalc writes
// nothing of the freed Delay.
TEST_F(EditorJackTest, AnalyserRecalcAfterTheEditorDeletedItsDelay) {
    CInst* delay = AddIn(Root(), kDelayId);
    CInst* greater = AddIn(Root(), kStreamGreaterId);
    CInst* saw = AddIn(Root(), kSawtoothId);
    auto* analyser = static_cast<CInstRunOnce*>(AddIn(Root(), kSignalAnalyserId));
    ASSERT_TRUE(delay && greater && saw && analyser);
    audiotest::CValueSource* samples = Source();
    samples->m_int = 64;
    LinkIn(Root(), samples, 1, analyser, 1);
    LinkIn(Root(), delay, 0, greater, 0);
    LinkIn(Root(), greater, 0, saw, 2);
    LinkIn(Root(), saw, 0, analyser, 0);
    auto recalc = [&] {
        ProcessGuiEvents(10);
        analyser->L2R_TriggerId(analyser->NextTriggerId(), 2);
    };
    recalc();
    ASSERT_TRUE(analyser->m_bCompiled);

    m_wnd->m_modifier.m_selection = {CInstRef(delay)};
    m_wnd->DeleteSelection();
    recalc();
    m_wnd->Undo();
    recalc();
    m_wnd->Redo();
    recalc();
    testenv::CFreedBlockKeeper keeper(delay);
    m_wnd->ResetState();
    ASSERT_TRUE(keeper.Kept()) << "the Delay was not freed";
    MarkFreed(delay, sizeof(CInstDynDelay));
    recalc();
    EXPECT_EQ(SpoiledBytes(delay, sizeof(CInstDynDelay)), 0u) << "the analyser wrote into the freed Delay";
}

// A tap (Mono to Float, Mono to Graph) inside a module, deleted through the editor and freed when
// the lists are cleared; then the module leaves the schematic, and comes back by an undo. Its list
// of components told when it leaves or returns no longer names the freed tap.
struct TapCase {
    const char* name;
    int tapType;
    bool cut;
};

class TapInModuleJackTest : public EditorJackTest, public testing::WithParamInterface<TapCase> {};

TEST_P(TapInModuleJackTest, ModuleLeavesAndReturnsAfterItsTapWasFreed) {
    CInstAsioOut* out = StartOutput();
    CInstCustom* m = AddModule();
    CInst* delay = AddIn(m, kDelayId);
    CInst* tap = AddIn(m, GetParam().tapType);
    CInst* moduleOut = AddIn(m, kModuleOutputId);
    ASSERT_TRUE(delay && tap && moduleOut);
    LinkIn(m, delay, 0, tap, 0);
    LinkIn(m, delay, 0, moduleOut, 0);
    LinkIn(Root(), m, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    CSchematicModifier* modifier = &m_wnd->m_modifier;
    modifier->ShowModule(CInstRef(m));
    modifier->m_selection = {CInstRef(tap)};
    m_wnd->DeleteSelection();
    m_wnd->ResetState(); // the tap is freed
    modifier->ShowModule(CInstRef(Root()));
    modifier->m_selection = {CInstRef(m)};
    if (GetParam().cut)
        m_wnd->Cut();
    else
        m_wnd->DeleteSelection();
    m_wnd->Undo();
    EXPECT_TRUE(Root()->GetContents()->Contains(m));
    EXPECT_TRUE(Play(kSomeBlocks)) << "the program stopped";
}

INSTANTIATE_TEST_SUITE_P(Taps, TapInModuleJackTest,
                         testing::Values(TapCase{"MonoToFloatModuleDeleted", kMonoToFloatId, false},
                                         TapCase{"MonoToGraphModuleCut", kMonoToGraphId, true}),
                         [](const testing::TestParamInfo<TapCase>& info) {
                             return std::string(info.param.name);
                         });

// How the module leaves the schematic, and how the lists that hold it and the later deletion go.
enum class TakeOut { kCut, kDelete };
enum class Drops { kListsCleared, kWindowClosed };
struct OrderCase {
    const char* name;
    TakeOut takeOut;
    Drops drops;
};

class UndoOrderJackTest : public EditorJackTest, public testing::WithParamInterface<OrderCase> {
protected:
    void TakeOutModule(CInstCustom* m) {
        m_wnd->m_modifier.m_selection = {CInstRef(m)};
        if (GetParam().takeOut == TakeOut::kCut)
            m_wnd->Cut();
        else
            m_wnd->DeleteSelection();
    }
    void Delete(CInst* c) {
        m_wnd->m_modifier.m_selection = {CInstRef(c)};
        m_wnd->DeleteSelection();
    }
    void DropLists() {
        if (GetParam().drops == Drops::kListsCleared)
            m_wnd->ResetState();
        else
            m_wnd.reset();
    }
};

// The module's output feeds an Add into the output; the module is taken out, then the Add
// deleted. The Add goes first; destroying the module then takes its inside off the programs
// without a relink running out through its output into the freed Add.
TEST_P(UndoOrderJackTest, ModuleTakenOutBeforeWhatItFedWasDeleted) {
    CInstAsioOut* out = StartOutput();
    CInstCustom* m = AddModule();
    CInst* delay = AddIn(m, kDelayId);
    CInst* moduleOut = AddIn(m, kModuleOutputId);
    ASSERT_TRUE(delay && moduleOut);
    LinkIn(m, delay, 0, moduleOut, 0);
    ASSERT_GT(m->GetOutputCount(), 0);
    CInst* add = AddIn(Root(), kStreamAddId);
    LinkIn(Root(), m, 0, add, 0);
    LinkIn(Root(), add, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    TakeOutModule(m);
    ASSERT_TRUE(Play(kSomeBlocks));
    Delete(add);
    ASSERT_TRUE(Play(kSomeBlocks));
    DropLists();
    EXPECT_TRUE(Play(kSomeBlocks)) << "the output stopped";
}

// A Delay outside feeds a Mono to Float inside the module; the module is taken out, then the
// Delay deleted. The module's inside no longer reaches out to the Delay: the Delay, freed first,
// is in no program, and destroying the module after it reaches nothing of it.
TEST_P(UndoOrderJackTest, ModuleTakenOutBeforeWhatFedItWasDeleted) {
    StartOutput();
    CInst* delay = AddIn(Root(), kDelayId);
    CInstCustom* m = AddModule();
    CInst* moduleIn = AddIn(m, kModuleInputId);
    CInst* tap = AddIn(m, kMonoToFloatId);
    ASSERT_TRUE(delay && moduleIn && tap);
    LinkIn(m, moduleIn, 0, tap, 0);
    ASSERT_GT(m->GetInputCount(), 0);
    LinkIn(Root(), delay, 0, m, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));

    TakeOutModule(m);
    ASSERT_TRUE(Play(kSomeBlocks));
    Delete(delay);
    ASSERT_TRUE(Play(kSomeBlocks));
    DropLists();
    ExpectUntouchedAfterFree(delay, sizeof(CInstDynDelay));
}

INSTANTIATE_TEST_SUITE_P(Orders, UndoOrderJackTest,
                         testing::Values(OrderCase{"CutThenListsCleared", TakeOut::kCut, Drops::kListsCleared},
                                         OrderCase{"DeletedThenWindowClosed", TakeOut::kDelete,
                                                   Drops::kWindowClosed}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
