// Poly sections built while the editor changes the schematic and the program plays on a JACK
// server: what a build announces reaches a dialog only outside the audio lock, the engine lists a
// section and its voice source exactly while they are in the schematic, and an output that
// carries no stream, linked into a section, plays as an unlinked input.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "components/stream/stream_taps.h"
#include "components/system/file_components.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly_section.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/symbol.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "support/bounded_run.h"
#include "window_jack_fixture.h"

namespace {

using namespace polyjack;

constexpr int kLowPassId = 79;
constexpr int kFileDialogId = 103;
constexpr int kDisplayId = 21; // Poly Display
constexpr int kMidiToVoicesId = 365;
constexpr int kFreqOut = 0;
constexpr int kReportOut = 1; // Poly to Mono's String output
constexpr int kCutoffIn = 1;
constexpr int kFloatToPolyId = 19;
constexpr int kStreamMultId = 20;
// A wave of another thread waits at most this long for each lock.
constexpr int kWaveBoundMs = 5000;

// A wave another thread starts while a dialog is up (as the Note Event timer or the MIDI
// dispatcher do): the propagation lock, then the audio lock. True when it had both within the
// bound; it never waits longer, so a lock kept by the dialog fails the test instead of hanging it.
bool OtherThreadWaveRuns(CSynth* synth) {
    bool both = false;
    std::thread wave([&] {
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + std::chrono::milliseconds(kWaveBoundMs);
        std::unique_lock<std::recursive_mutex> propagation(PropagationMutex(), std::defer_lock);
        while (!propagation.try_lock()) {
            if (clock::now() > end)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!synth->TryLock()) {
            if (clock::now() > end)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        synth->Unlock();
        both = true;
    });
    wave.join();
    return both;
}

class PolyBuildJackTest : public WindowJackTest {
public:
    void TearDown() override {
        CInstFileDialog::SetChooser(nullptr);
        WindowJackTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // One undoable step of the window, as a link drawn in the editor.
    void Link(CInst* from, int out, CInst* to, int in) {
        m_wnd->PerformAction(new ActCreateNewLink(M(), CInstRef(from), out, CInstRef(to), in, false, true));
    }
    void Select(std::initializer_list<CInst*> items) {
        M()->m_selection.clear();
        for (CInst* c : items)
            M()->m_selection.push_back(CInstRef(c));
    }
    void Delete(std::initializer_list<CInst*> items) {
        Select(items);
        m_wnd->DeleteSelection();
    }
    // A link the editor makes only with Shift and Ctrl held; false when it refused it.
    bool LinkAnyway(CInst* from, int out, CInst* to, int in) {
        ui::SetKeyDown(VK_SHIFT, true);
        ui::SetKeyDown(VK_CONTROL, true);
        const bool accepted = M()->CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in);
        if (accepted)
            Link(from, out, to, in);
        ui::SetKeyDown(VK_SHIFT, false);
        ui::SetKeyDown(VK_CONTROL, false);
        return accepted;
    }
    bool WaitForGui(const std::function<bool()>& done) {
        return audiotest::WaitFor(
            [&] {
                ProcessGuiEvents(5);
                return done();
            },
            kPatienceMs);
    }

    // Voice source -> LowPass -> Poly to Mono -> Mono to Float in module m, linked by the editor.
    struct Section {
        CInst* source = nullptr;
        CInst* lowPass = nullptr;
        CInstPolyToMono* p2m = nullptr;
        CInst* tap = nullptr;
    };
    Section AddSection(CInstCustom* m, int sourceType, int closingType = kPolyToMonoTypeId) {
        Section s;
        s.source = AddIn(m, sourceType);
        s.lowPass = AddIn(m, kLowPassId);
        s.p2m = static_cast<CInstPolyToMono*>(AddIn(m, closingType));
        s.tap = AddIn(m, kMonoToFloatId);
        if (!s.source || !s.lowPass || !s.p2m || !s.tap)
            return Section{};
        Link(s.source, kVelocityOut, s.lowPass, 0);
        Link(s.lowPass, 0, s.p2m, 0);
        Link(s.p2m, 0, s.tap, 0);
        m_synth->Recompile(true);
        return s;
    }
};

// ---- What a build announces ------------------------------------------------------------------

// Poly to Mono's report opens a File Dialog after each build of the section. The dialog's loop
// runs with the audio lock let go: the program plays on, and a wave of another thread gets both
// locks, while it is up.
TEST_F(PolyBuildJackTest, DialogOpenedByABuildsReportLeavesTheAudioLockFree) {
    StartOutput();
    const Section s = AddSection(Root(), kVoicesToPolyTypeId);
    ASSERT_NE(s.p2m, nullptr);
    VoiceOn(static_cast<CInstVoicesToPoly*>(s.source), 1);
    ASSERT_TRUE(Play(kSomeBlocks));
    CInst* dialog = AddIn(Root(), kFileDialogId);
    ASSERT_NE(dialog, nullptr);

    int opened = 0, silent = 0, waveStuck = 0;
    CInstFileDialog::SetChooser([&](const FileChooserRequest&) -> std::optional<CString> {
        ++opened;
        silent += Play(kSomeBlocks) ? 0 : 1;
        waveStuck += OtherThreadWaveRuns(m_synth.get()) ? 0 : 1;
        return std::nullopt;
    });
    Link(s.p2m, kReportOut, dialog, 0);
    // A stream link into the section: it is built again, and its report goes out.
    opened = silent = waveStuck = 0;
    Link(s.source, kFreqOut, s.lowPass, kCutoffIn);
    ASSERT_TRUE(WaitForGui([&] { return opened > 0; })) << "the report opened no dialog";
    EXPECT_EQ(silent, 0) << "the program was silent while a dialog was up";
    EXPECT_EQ(waveStuck, 0) << "a wave of another thread could not take the audio lock";

    // A full build of the engine (the editor's reset of the voices) announces the same way.
    opened = silent = waveStuck = 0;
    m_synth->Recompile(true);
    ASSERT_TRUE(WaitForGui([&] { return opened > 0; })) << "the report opened no dialog";
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(waveStuck, 0);
}

// Whatever wave reaches a File Dialog inside the audio lock, its loop waits until the lock is
// let go and then runs on the GUI thread.
TEST_F(PolyBuildJackTest, DialogTriggeredInsideTheAudioLockOpensOnceItIsLetGo) {
    StartOutput();
    ASSERT_TRUE(Play(kSomeBlocks));
    CInst* dialog = AddIn(Root(), kFileDialogId);
    ASSERT_NE(dialog, nullptr);
    int opened = 0;
    bool allowed = false;
    CInstFileDialog::SetChooser([&](const FileChooserRequest&) -> std::optional<CString> {
        ++opened;
        allowed = ModalLoopAllowed() && m_synth->m_audioMutex.HeldByThisThread() == 0;
        return std::nullopt;
    });
    m_synth->Lock();
    dialog->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    const int openedInside = opened;
    m_synth->Unlock();
    EXPECT_EQ(openedInside, 0) << "the dialog's loop ran inside the audio lock";
    ASSERT_TRUE(WaitForGui([&] { return opened > 0; })) << "the dialog never opened";
    EXPECT_TRUE(allowed);
    EXPECT_EQ(opened, 1);
}

// Hears the triggers of what it is linked to, and on which thread each came.
class CTriggerProbe : public CInst {
public:
    CTriggerProbe(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInst(synth, parent, symbol, 0, 0) {
        m_inputs.Add(new CInstInput(this, 0, 1, ctString));
    }
    const char* GetRuntimeClassName() const override { return "CTriggerProbe"; }
    void L2R_TriggerId(int, int) override {
        const bool here = std::this_thread::get_id() == m_thread;
        (here ? m_here : m_elsewhere).fetch_add(1);
    }
    const std::thread::id m_thread = std::this_thread::get_id();
    std::atomic<int> m_here{0};
    std::atomic<int> m_elsewhere{0};
};

// An edit through the window builds the engine again inside the lock its reset of the voices
// holds: what those builds announce (Poly to Mono's report, ASIO Out's code) reaches its readers
// on the editing thread before the edit returns, never on the audio thread afterwards.
TEST_F(PolyBuildJackTest, EditsAnnounceTheirBuildsOnTheEditingThread) {
    CInstAsioOut* out = StartOutput();
    ASSERT_NE(out, nullptr);
    ASSERT_GT(out->GetOutputCount(), 0);
    const Section s = AddSection(Root(), kVoicesToPolyTypeId);
    ASSERT_NE(s.p2m, nullptr);
    auto* probe = new CTriggerProbe(m_synth.get(), Root(), m_sourceSymbol.get());
    Root()->GetContents()->AddInst(probe);
    LinkIn(Root(), s.p2m, kReportOut, probe, 0);
    LinkIn(Root(), out, 0, probe, 0);
    CInst* spare = AddIn(Root(), kLowPassId);
    ASSERT_NE(spare, nullptr);
    VoiceOn(static_cast<CInstVoicesToPoly*>(s.source), 1);
    ASSERT_TRUE(Play(kSomeBlocks));

    struct Edit {
        const char* name;
        std::function<void()> run;
    };
    const Edit steps[] = {
        {"a delete", [&] { Delete({spare}); }},
        {"its undo", [&] { m_wnd->Undo(); }},
        {"its redo", [&] { m_wnd->Redo(); }},
        {"a link", [&] { Link(s.source, kFreqOut, s.lowPass, kCutoffIn); }},
    };
    for (const Edit& e : steps) {
        probe->m_here = 0;
        probe->m_elsewhere = 0;
        e.run();
        EXPECT_GT(probe->m_here.load(), 0) << "nothing announced before " << e.name << " returned";
        ASSERT_TRUE(Play(kSomeBlocks));
        EXPECT_EQ(probe->m_elsewhere.load(), 0) << "a build of " << e.name << " announced on another thread";
    }
}

// ---- The engine's lists through the editor's edits ------------------------------------------

// Each Poly to Mono and voice source of the schematic is listed with the engine, and none that
// is out of it (taken out by a delete, and kept by the undo lists).
void CollectIn(CInstCustom* m, std::set<CInst*>& sections, std::set<CInst*>& sources,
               std::set<CInst*>& allocators) {
    for (int i = 0; i < m->GetInstCount(); ++i) {
        CInst* c = m->GetContents()->GetInst(i);
        const short type = c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
        if (AsPolyToMono(c))
            sections.insert(c);
        if (type == kMidiToPolyTypeId || type == kVoicesToPolyTypeId)
            sources.insert(c);
        if (type == kMidiToVoicesId)
            allocators.insert(c);
        if (auto* inner = dynamic_cast<CInstCustom*>(c))
            CollectIn(inner, sections, sources, allocators);
    }
}

class PolyBuildListsTest : public PolyBuildJackTest {
public:
    void ExpectListedExactlyInTheSchematic(const std::string& step) {
        std::set<CInst*> sections, sources, allocators;
        CollectIn(Root(), sections, sources, allocators);
        std::set<CInst*> listedSections(m_synth->m_polyToMonos.begin(), m_synth->m_polyToMonos.end());
        std::set<CInst*> listedSources(m_synth->m_voiceSources.begin(), m_synth->m_voiceSources.end());
        std::set<CInst*> listedAllocators(m_synth->m_midiVoiceComponents.begin(),
                                          m_synth->m_midiVoiceComponents.end());
        EXPECT_EQ(sections, listedSections) << "Poly to Mono, after " << step;
        EXPECT_EQ(sources, listedSources) << "voice sources, after " << step;
        EXPECT_EQ(allocators, listedAllocators) << "MIDI voice allocators, after " << step;
    }
    CInstCustom* m_module = nullptr;
    Section m_section;
    CInst* m_allocator = nullptr;
};

struct ListStep {
    const char* name;
    std::function<void(PolyBuildListsTest&)> edit;
};

// A section with MIDI to Poly, and a MIDI to Voices, in a module of the root; then each edit of
// the table in turn (deletes of components and of their module, undo, redo), the lists checked and the program playing after each.
TEST_F(PolyBuildListsTest, SectionsAndVoiceSourcesAreListedExactlyWhileInTheSchematic) {
    StartOutput();
    m_module = AddModule();
    m_section = AddSection(m_module, kMidiToPolyTypeId);
    m_allocator = AddIn(m_module, kMidiToVoicesId);
    ASSERT_TRUE(m_section.p2m && m_allocator);
    const std::vector<ListStep> steps = {
        {"a delete of Poly to Mono", [](PolyBuildListsTest& t) { t.Delete({t.m_section.p2m}); }},
        {"its undo", [](PolyBuildListsTest& t) { t.m_wnd->Undo(); }},
        {"its redo", [](PolyBuildListsTest& t) { t.m_wnd->Redo(); }},
        {"the second undo", [](PolyBuildListsTest& t) { t.m_wnd->Undo(); }},
        {"a delete of the voice sources",
         [](PolyBuildListsTest& t) {
             t.Delete({t.m_section.source, t.m_allocator});
         }},
        {"its undo", [](PolyBuildListsTest& t) { t.m_wnd->Undo(); }},
        {"a delete of the module", [](PolyBuildListsTest& t) { t.Delete({t.m_module}); }},
        {"its undo", [](PolyBuildListsTest& t) { t.m_wnd->Undo(); }},
        {"the lists cleared", [](PolyBuildListsTest& t) { t.m_wnd->ResetState(); }},
    };
    ExpectListedExactlyInTheSchematic("the start");
    for (const ListStep& step : steps) {
        step.edit(*this);
        ExpectListedExactlyInTheSchematic(step.name);
        ASSERT_TRUE(Play(kSomeBlocks)) << "the program does not play after " << step.name;
    }
}

// The sequence that left a restored section pointing at a freed MIDI to Poly: the relink after
// the last delete must find none.
TEST_F(PolyBuildJackTest, RestoredSectionForgetsAFreedVoiceSource) {
    StartOutput();
    auto* m2p = static_cast<CInstMidiToPoly*>(AddIn(Root(), kMidiToPolyTypeId));
    CInst* display = AddIn(Root(), kDisplayId);
    auto* p2m = static_cast<CInstPolyToMono*>(AddIn(Root(), kPolyToMonoTypeId));
    CInst* tap = AddIn(Root(), kMonoToFloatId);
    ASSERT_TRUE(m2p && display && p2m && tap);
    Link(m2p, kVelocityOut, display, 0);
    Link(display, 0, p2m, 0);
    Link(p2m, 0, tap, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(Play(kSomeBlocks));
    ASSERT_EQ(p2m->m_pVoiceSource, m2p);

    Select({m2p});
    m_wnd->RemoveLinks();
    Delete({p2m});
    m_wnd->Undo();
    m_wnd->ResetState();
    EXPECT_GE(m_synth->m_polyToMonos.Find(p2m), 0) << "the restored Poly to Mono is not listed";
    Delete({m2p});
    m_wnd->ResetState(); // MIDI to Poly is freed
    EXPECT_NE(p2m->m_pVoiceSource, static_cast<CInst*>(m2p)) << "the section still points at the freed voice source";
    EXPECT_TRUE(p2m->GetSection() && p2m->GetSection()->m_pVoiceSource != m2p);
    Delete({display});
    ASSERT_TRUE(Play(kSomeBlocks));
}

// ---- Outputs that carry no stream, linked into a section --------------------------------------

// Poly to Mono's String output into the LowPass of its own section, a link the editor makes with
// Shift and Ctrl held (and a stored schematic may hold): the section plays it as an unlinked input,
// through the link, a full build, its undo and its redo.
TEST_F(PolyBuildJackTest, ReportLinkedIntoItsOwnSectionPlaysAsAnUnlinkedInput) {
    StartOutput();
    const Section s = AddSection(Root(), kVoicesToPolyTypeId);
    ASSERT_NE(s.p2m, nullptr);
    VoiceOn(static_cast<CInstVoicesToPoly*>(s.source), 1);
    ASSERT_TRUE(Play(kSomeBlocks));
    const int reportPin = s.p2m->GetInputCount() + kReportOut;
    // Shift and Ctrl held: the editor links any pair.
    ui::SetKeyDown(VK_SHIFT, true);
    ui::SetKeyDown(VK_CONTROL, true);
    const bool accepted = M()->CanLink(CInstRef(s.p2m), reportPin, CInstRef(s.lowPass), kCutoffIn);
    if (accepted)
        Link(s.p2m, kReportOut, s.lowPass, kCutoffIn);
    ui::SetKeyDown(VK_SHIFT, false);
    ui::SetKeyDown(VK_CONTROL, false);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(s.lowPass->GetInput(kCutoffIn)->GetLinkCount(), 1);
    ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after the link";
    m_synth->Recompile(true);
    VoiceOn(static_cast<CInstVoicesToPoly*>(s.source), 2);
    ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after a full build";
    m_wnd->Undo();
    ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after the undo";
    m_wnd->Redo();
    ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after the redo";
}

// ---- Mono outputs fed back into a section -----------------------------------------------------

// The Mono output of a section linked back into a section that feeds it (Shift and Ctrl held; a
// stored schematic may hold the same): into its own LowPass, or crosswise between two sections.
// Running a section then asks for that output again; the program plays on. Each case runs in a
// process of its own, so that a crash of the audio thread fails that case only.
struct FeedbackCase {
    const char* name;
    int closingType;
    bool crosswise;
};

class PolyFeedbackJackTest : public PolyBuildJackTest, public testing::WithParamInterface<FeedbackCase> {};

TEST_P(PolyFeedbackJackTest, MonoOutputLinkedBackIntoASectionThatFeedsIt) {
    testenv::ExpectReturnsInTime("a section fed back", [&] {
        StartOutput();
        const Section a = AddSection(Root(), kVoicesToPolyTypeId, GetParam().closingType);
        const Section b = GetParam().crosswise ? AddSection(Root(), kVoicesToPolyTypeId, GetParam().closingType) : a;
        ASSERT_TRUE(a.p2m && b.p2m);
        VoiceOn(static_cast<CInstVoicesToPoly*>(a.source), 1);
        VoiceOn(static_cast<CInstVoicesToPoly*>(b.source), 2);
        ASSERT_TRUE(Play(kSomeBlocks));
        ASSERT_TRUE(LinkAnyway(a.p2m, 0, b.lowPass, kCutoffIn));
        if (GetParam().crosswise) {
            ASSERT_TRUE(LinkAnyway(b.p2m, 0, a.lowPass, kCutoffIn));
        }
        ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after the link";
        m_synth->Recompile(true);
        VoiceOn(static_cast<CInstVoicesToPoly*>(a.source), 3);
        ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after a full build";
        m_wnd->Undo();
        m_wnd->Redo();
        ASSERT_TRUE(Play(kSomeBlocks)) << "the program stopped after the undo and redo";
    });
}

constexpr int kFirstChannelId = kFirstChannelPolyToMonoTypeId;

INSTANTIATE_TEST_SUITE_P(Closings, PolyFeedbackJackTest,
                         testing::Values(FeedbackCase{"IntoItsOwnSection", kPolyToMonoTypeId, false},
                                         FeedbackCase{"CrosswiseBetweenTwoSections", kPolyToMonoTypeId, true},
                                         FeedbackCase{"FirstChannelIntoItsOwnSection", kFirstChannelId, false}),
                         [](const testing::TestParamInfo<FeedbackCase>& info) {
                             return std::string(info.param.name);
                         });

// Other routes from a section's Mono output back into it: through a stream Add outside the section,
// and through Mono to Float and Float to Poly. Whatever the route, the program plays on, the glue is
// never left marked as running between blocks, and once the route is undone the section sounds as
// before it was made.
enum class Route { kThroughAnAdd, kThroughFloatToPoly };
struct FeedbackRoute {
    const char* name;
    Route route;
};

class PolyFeedbackRouteJackTest : public PolyBuildJackTest, public testing::WithParamInterface<FeedbackRoute> {
public:
    // Links the section's Poly to Mono (or its tap) back into `into`'s second input along the
    // route; false when the editor refused a link.
    bool LinkBack(Route route, CInst* p2m, CInst* tap, CInst* into) {
        CInst* via = AddIn(Root(), route == Route::kThroughAnAdd ? kStreamAddId : kFloatToPolyId);
        if (!via)
            return false;
        Link(route == Route::kThroughAnAdd ? p2m : tap, 0, via, 0);
        return LinkAnyway(via, 0, into, 1);
    }
    // The glue's running mark as the audio thread left it after its last block.
    int GlueRunning(CInstPolyToMono* p2m) {
        m_synth->Lock();
        const int running = p2m->GetGlueCells() ? p2m->GetGlueCells()->running : 0;
        m_synth->Unlock();
        return running;
    }
};

TEST_P(PolyFeedbackRouteJackTest, SectionPlaysOnAndSoundsAgainOnceTheRouteIsUndone) {
    testenv::ExpectReturnsInTime("a section fed back", [&] {
        StartOutput();
        // Voices to Poly (velocity) -> Add -> Poly to Mono -> Mono to Float.
        auto* source = static_cast<CInstVoicesToPoly*>(AddIn(Root(), kVoicesToPolyTypeId));
        CInst* add = AddIn(Root(), kStreamAddId);
        auto* p2m = static_cast<CInstPolyToMono*>(AddIn(Root(), kPolyToMonoTypeId));
        auto* tap = static_cast<CInstMonoToFloat*>(AddIn(Root(), kMonoToFloatId));
        ASSERT_TRUE(source && add && p2m && tap);
        Link(source, kVelocityOut, add, 0);
        Link(add, 0, p2m, 0);
        Link(p2m, 0, tap, 0);
        // An edit resets the voices: each step starts one again.
        auto playOneVoice = [&] {
            VoiceOn(source, 1);
            return Play(kSomeBlocks);
        };
        ASSERT_TRUE(playOneVoice());
        const float alone = tap->GetSample();
        ASSERT_GT(alone, 0.0f);

        ASSERT_TRUE(LinkBack(GetParam().route, p2m, tap, add));
        ASSERT_TRUE(playOneVoice()) << "the program stopped after the link";
        EXPECT_EQ(GlueRunning(p2m), 0);
        EXPECT_TRUE(std::isfinite(tap->GetSample()));
        // Built again while it plays: a stream link into the section, then a full build.
        Link(source, kFreqOut, add, 2);
        ASSERT_TRUE(playOneVoice()) << "the program stopped after the section was built again";
        m_wnd->Undo();
        m_synth->Recompile(true);
        ASSERT_TRUE(playOneVoice()) << "the program stopped after a full build";
        EXPECT_EQ(GlueRunning(p2m), 0);

        m_wnd->Undo();
        ASSERT_TRUE(playOneVoice()) << "the program stopped after the route was undone";
        EXPECT_EQ(GlueRunning(p2m), 0);
        EXPECT_FLOAT_EQ(tap->GetSample(), alone) << "the section sounds otherwise once the route is gone";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PolyFeedbackRouteJackTest,
    testing::Values(FeedbackRoute{"ThroughAnAddOutsideTheSection", Route::kThroughAnAdd},
                    FeedbackRoute{"ThroughMonoToFloatAndFloatToPoly", Route::kThroughFloatToPoly}),
    [](const testing::TestParamInfo<FeedbackRoute>& info) { return std::string(info.param.name); });

// The Mono output linked straight back into its own section (Shift and Ctrl held). The section's
// code runs on its voice groups' data, where the Mono sum has no slot: the linked-back output reads
// as an unlinked input, never a slot of another component. One voice of velocity k: Voices to Poly
// (velocity) -> Add in 0, Mult in 0 and Mult in 1; Mono output -> Mult in 1 too; Mult -> Add in 1;
// Add -> Poly to Mono -> Mono to Float. The tap hears k + k*k before the link and after it.
class PolyMonoLinkedBackJackTest : public PolyBuildJackTest, public testing::WithParamInterface<FeedbackCase> {};

TEST_P(PolyMonoLinkedBackJackTest, LinkedBackInputAddsNothingInsideTheSection) {
    testenv::ExpectReturnsInTime("a Mono output linked back into its section", [&] {
        constexpr int kVelocity = 64;
        const float k = float(kVelocity) / 127.0f;
        const float heard = k + k * k;
        StartOutput();
        auto* source = static_cast<CInstVoicesToPoly*>(AddIn(Root(), kVoicesToPolyTypeId));
        CInst* add = AddIn(Root(), kStreamAddId);
        CInst* mult = AddIn(Root(), kStreamMultId);
        auto* p2m = static_cast<CInstPolyToMono*>(AddIn(Root(), GetParam().closingType));
        auto* tap = static_cast<CInstMonoToFloat*>(AddIn(Root(), kMonoToFloatId));
        ASSERT_TRUE(source && add && mult && p2m && tap);
        Link(source, kVelocityOut, add, 0);
        Link(source, kVelocityOut, mult, 0);
        Link(source, kVelocityOut, mult, 1);
        Link(mult, 0, add, 1);
        Link(add, 0, p2m, 0);
        Link(p2m, 0, tap, 0);
        auto playOneVoice = [&] {
            if (!m_owner) {
                m_owner = new CVoiceOwner(m_synth.get(), Root(), m_sourceSymbol.get(), 0, 0);
                Root()->GetContents()->AddInst(m_owner);
            }
            m_synth->Lock();
            source->L2R_VoiceNew(m_synth->NextTriggerId(), 1, 60, kVelocity, nullptr, m_owner, 0);
            m_synth->Unlock();
            return Play(kSomeBlocks);
        };
        ASSERT_TRUE(playOneVoice());
        ASSERT_NEAR(tap->GetSample(), heard, 1e-6f) << "the section before the link";

        ASSERT_TRUE(LinkAnyway(p2m, 0, mult, 1));
        ASSERT_TRUE(playOneVoice()) << "the program stopped after the link";
        EXPECT_NEAR(tap->GetSample(), heard, 1e-6f) << "after the link";
        m_synth->Recompile(true);
        ASSERT_TRUE(playOneVoice()) << "the program stopped after a full build";
        EXPECT_NEAR(tap->GetSample(), heard, 1e-6f) << "after a full build";
    });
}

INSTANTIATE_TEST_SUITE_P(Closings, PolyMonoLinkedBackJackTest,
                         testing::Values(FeedbackCase{"PolyToMono", kPolyToMonoTypeId, false},
                                         FeedbackCase{"FirstChannel", kFirstChannelId, false}),
                         [](const testing::TestParamInfo<FeedbackCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
