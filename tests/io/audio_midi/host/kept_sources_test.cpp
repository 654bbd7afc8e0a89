// A Delay or a Mono to Graph fed by voice sources and read by the sections of several: it
// advances once a sample whatever the sources' places, the order of making, the ends and edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../audio_component_fixture.h"
#include "codelang/run_once.h"
#include "components/gui/displays/mono_to_graph.h"
#include "components/stream/stream_delays.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/window/schematic_wnd.h"
#include "engine/data_area_guard.h"
#include "engine/host_wrapper.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "platform/ui/application.h"
#include "support/plugin_mode.h"

namespace keptsources {
namespace {

using audiotest::AudioComponentTest;
using testenv::ScopedPluginMode;

constexpr int kMidiExtInId = 6, kAddId = 15, kSineId = 33, kMonoOutId = 332, kDelayId = 77, kDownSampleId = 368,
              kAnalyserId = 145, kMonoToGraphId = 159, kMidiToVoicesId = 365, kTpOutId = 487;
constexpr int kFreqOut = 0;
constexpr int kFrames = 256;
constexpr int kBlock = 64;

using audiotest::Same;
using audiotest::Series;

class KeptSourcesTest : public AudioComponentTest {
protected:
    void SetUp() override {
        AudioComponentTest::SetUp();
        SetDataAreaGuardBytes(64);
        m_breaches = DataAreaGuardBreaches();
    }
    void TearDown() override {
        CloseWindow();
        m_synth.reset();
        m_synth = std::make_unique<CSynth>();
        EXPECT_EQ(DataAreaGuardBreaches(), m_breaches) << "a data area was written past its end";
        SetDataAreaGuardBytes(0);
        AudioComponentTest::TearDown();
    }
    void Restart() {
        CloseWindow();
        m_synth.reset();
        m_synth = std::make_unique<CSynth>();
    }
    void CloseWindow() {
        if (!m_window)
            return;
        m_window.reset();
        CEditorClipboard::DestroyClipboard();
    }
    // A component taken out of the root and put back: directly (RemoveInst, InsertInst) or as a
    // user does it, the editor's delete of it and its Undo (each ends the voices sounding).
    enum Path { kDirect, kEditor };
    static const char* PathName(Path path) { return path == kEditor ? "the editor's delete and Undo" : "directly"; }
    // The editor's window on the engine, opened before the schematic is built.
    void OpenWindow(Path path) {
        if (path != kEditor || m_window)
            return;
        m_window = std::make_unique<CSchematicWnd>();
        m_window->Create(nullptr, RECT{0, 0, 320, 240});
        m_window->SetSynth(m_synth.get());
    }
    void TakeOut(CInst* c, Path path) {
        if (path == kDirect) {
            Root()->GetContents()->RemoveInst(c);
            return;
        }
        m_window->m_modifier.SetSelection({CInstRef(c)});
        m_window->DeleteSelection();
        ProcessGuiEvents(0);
    }
    void PutBack(CInst* c, Path path) {
        if (path == kDirect) {
            Root()->GetContents()->InsertInst(c);
            return;
        }
        m_window->Undo();
        ProcessGuiEvents(0);
        m_window->m_modifier.SetSelection({});
    }
    std::vector<Series> Block(CTestHostWrapper& host, const std::vector<CInst*>& outs, int frames) {
        const auto& all = m_synth->m_hostOutputs;
        std::vector<std::vector<float>> none, block(all.size(), std::vector<float>(size_t(frames), -7.0f));
        host.MonoBlock(none, block, frames, 0, true, true);
        std::vector<Series> result;
        for (CInst* out : outs) {
            const auto at = std::find(all.begin(), all.end(), out);
            result.push_back(at == all.end() ? Series() : block[size_t(at - all.begin())]);
        }
        return result;
    }
    // Samples since the position was `was` (a Mono to Graph's ring wraps).
    static int Moved(CInst* kept, int was) {
        const int now = RingPosition(kept);
        if (auto* g = dynamic_cast<CInstMonoToGraph*>(kept))
            return ((now - was) % g->m_wrapAt + g->m_wrapAt) % g->m_wrapAt;
        return now - was;
    }
    static int RingPosition(CInst* kept) {
        if (auto* d = dynamic_cast<CInstDynDelay*>(kept))
            return d->m_position;
        return static_cast<CInstMonoToGraph*>(kept)->m_writeIndex;
    }

    // One block played: the kept component advanced once a sample.
    void ExpectAdvancesABlock(CTestHostWrapper& host, CInst* kept, const char* what) {
        const int was = RingPosition(kept);
        Block(host, {}, kBlock);
        EXPECT_EQ(RingPosition(kept) - was, kBlock) << what;
    }

    // Voice sources on one MIDI In, source s in row rows[s], made in the order given; source 0's
    // frequency -> Sine; the kept component fed by the Sine (and by the frequency of each source
    // in `feeders`, through Adds); ends[s] ends of source s read it (source 0 directly, another
    // through an Add with its frequency), each into a Mono Out.
    struct Layout {
        std::vector<int> rows;        // per source
        std::vector<int> made;        // the order the sources are made in
        std::vector<int> feeders;     // sources besides 0 that feed the kept component
        std::vector<int> ends;        // per source
        bool delay = true;
        int voicesToPoly = -1;        // the source that is a MIDI to Voices -> Voices to Poly
        bool down = false;            // the ends read a Down-sample of the kept component
        bool reverseEnds = false;     // ends made last source first
    };
    struct Built {
        CInst* xmidi = nullptr;
        std::vector<CInst*> sources;
        CInst* kept = nullptr;
        CInst* read = nullptr; // what the ends read: the kept component or a Down-sample of it
        std::vector<std::vector<CInst*>> ends;     // per source
        std::vector<std::vector<CInst*>> outs;     // per source
        std::vector<std::vector<CLink*>> outLinks; // per source
        std::vector<CInst*> allOuts;
    };
    CInst* MakeEnd(Built& b, int s, int k) {
        const BYTE y = BYTE(2 + 12 * s + 4 * k);
        CInst* from = b.read;
        if (s != 0) {
            CInst* mix = Add(kAddId, 20, y);
            Link(b.read, 0, mix, 0);
            Link(b.sources[size_t(s)], kFreqOut, mix, 1);
            from = mix;
        }
        CInst* p2m = Add(kPolyToMonoTypeId, 26, y);
        CInst* out = Add(kMonoOutId, 32, y);
        Link(from, 0, p2m, 0);
        b.outLinks[size_t(s)].push_back(Link(p2m, 0, out, 0));
        b.ends[size_t(s)].push_back(p2m);
        b.outs[size_t(s)].push_back(out);
        return p2m;
    }
    Built Build(const Layout& l) {
        Built b;
        const size_t n = l.rows.size();
        b.sources.assign(n, nullptr);
        b.ends.assign(n, {});
        b.outs.assign(n, {});
        b.outLinks.assign(n, {});
        b.xmidi = Add(kMidiExtInId, 2, 1);
        for (int s : l.made) {
            const BYTE y = BYTE(2 + 12 * l.rows[size_t(s)]);
            if (s == l.voicesToPoly) {
                CInst* voices = Add(kMidiToVoicesId, 4, y);
                b.sources[size_t(s)] = Add(kVoicesToPolyTypeId, 8, y);
                Link(b.xmidi, 0, voices, 0);
                Link(voices, 0, b.sources[size_t(s)], 0);
            } else {
                b.sources[size_t(s)] = Add(kMidiToPolyTypeId, 8, y);
                Link(b.xmidi, 0, b.sources[size_t(s)], 0);
            }
        }
        CInst* sine = Add(kSineId, 12, 2);
        Link(b.sources[0], kFreqOut, sine, 0);
        CInst* from = sine;
        for (int f : l.feeders) {
            CInst* add = Add(kAddId, 13, BYTE(40 + f));
            Link(from, 0, add, 0);
            Link(b.sources[size_t(f)], kFreqOut, add, 1);
            from = add;
        }
        b.kept = Add(l.delay ? kDelayId : kMonoToGraphId, 16, 2);
        Link(from, 0, b.kept, 0);
        if (l.delay) {
            audiotest::CValueSource* length = Source(0.0f);
            Link(length, 1, b.kept, 1);
            length->SendInt(100000);
        }
        b.read = b.kept;
        if (l.down) {
            b.read = Add(kDownSampleId, 18, 2);
            Link(b.kept, 0, b.read, 0);
        }
        std::vector<int> order(n);
        for (size_t s = 0; s < n; ++s)
            order[s] = int(s);
        if (l.reverseEnds)
            std::reverse(order.begin(), order.end());
        for (int s : order)
            for (int k = 0; k < l.ends[size_t(s)]; ++k)
                MakeEnd(b, s, k);
        for (size_t s = 0; s < n; ++s)
            for (CInst* out : b.outs[s])
                b.allOuts.push_back(out);
        return b;
    }
    static std::string Describe(const Layout& l) {
        std::string t = "rows";
        for (int r : l.rows)
            t += " " + std::to_string(r);
        t += ", made";
        for (int m : l.made)
            t += " " + std::to_string(m);
        t += ", feeders 0";
        for (int f : l.feeders)
            t += " " + std::to_string(f);
        t += ", ends";
        for (int e : l.ends)
            t += " " + std::to_string(e);
        t += l.delay ? ", Delay" : ", Mono to Graph";
        if (l.voicesToPoly >= 0)
            t += ", source " + std::to_string(l.voicesToPoly) + " Voices to Poly";
        if (l.down)
            t += ", Down-sample";
        if (l.reverseEnds)
            t += ", ends made last first";
        return t;
    }
    // Edits while notes sound that need no new layout of the main programs, or take a part out and
    // put it back as an undo does (RemoveInst, InsertInst).
    enum Edit {
        kLinkedToB,        // the link kept -> B's Add made
        kUnlinkedFromB,    // that link taken off, then made again
        kKeptOutAndBack,   // the kept component taken out and put back
        kKeptMadeAgain,    // the kept component deleted, a new one made and linked in its place
        kAllNotesOff,      // All Notes Off, then new notes
        kEndBOutAndBack,   // end B taken out and put back
        kSourceAOutAndBack,
        kSourceBOutAndBack,
        kMidiAOff,         // A's MIDI link removed, new notes (B's alone), the link made again
    };
    static const char* EditName(Edit edit) {
        const char* names[] = {"kept linked to B's Add",      "kept unlinked from B's Add and linked again",
                               "kept component out and back", "kept component deleted and made again",
                               "All Notes Off",
                               "end B out and back",          "source A out and back",
                               "source B out and back",       "A's MIDI link removed and made again"};
        return names[edit];
    }
    // Two sources, the kept component fed by A; end A into a Mono Out, end B (through an Add of B's
    // frequency) into a TP Out, and into a Mono Out too or not: the engine's program runs end A (and
    // B), the TP Out's end B alone, so that the two programs' leads are groups of different sources.
    // The edit while notes sound; the engine's block, the TP Out's block alone, or the two in turn:
    // never twice a sample, and exactly once where the program that plays runs an end reading it.
    void PlayThroughEdit(Edit edit, Path path = kDirect) {
        enum Play { kEngine, kTpAlone, kInTurn };
        const char* playNames[] = {"engine's block", "TP Out alone", "in turn"};
        for (Play play : {kEngine, kTpAlone, kInTurn})
            for (bool bMonoOut : {true, false})
                for (bool delay : {true, false})
                    for (bool bAbove : {false, true})
                        for (int notes : {1, 5})
                            PlayThroughEdit(edit, path, play == kTpAlone, play == kInTurn, bMonoOut, delay, bAbove,
                                            notes,
                                            std::string(EditName(edit)) + " (" + PathName(path) + "), " +
                                                playNames[play] +
                                                (bMonoOut ? "" : ", end B to the TP Out only"));
    }
    void PlayThroughEdit(Edit edit, Path path, bool tpAlone, bool inTurn, bool bMonoOut, bool delay, bool bAbove, int notes,
                         const std::string& name) {
        Layout l;
        l.rows = bAbove ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
        l.made = {0, 1};
        l.ends = {1, 1};
        l.delay = delay;
        SCOPED_TRACE(name + ", " + Describe(l) + ", " + std::to_string(notes) + " notes");
        Restart();
        OpenWindow(path);
        Built b = Build(l);
        CInst* endB = b.ends[1][0];
        CInst* mixB = endB->GetInput(0)->GetLink(0)->GetOutput()->GetOwner();
        auto unlink = [](CLink* link) {
            link->Remove(true);
            delete link;
        };
        if (!bMonoOut)
            unlink(b.outLinks[1].back());
        Link(endB, 0, Add(kTpOutId, 40, 30), 0);
        if (edit == kLinkedToB)
            unlink(mixB->GetInput(0)->GetLink(0));
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        auto press = [&](int from) {
            for (int n = 0; n < notes; ++n)
                host.Midi(0x90, 1, WORD(from + n), 100);
        };
        press(60);
        int block = 0;
        // A want of -1: at most once a sample.
        auto step = [&](const char* what, int wantEngine, int wantTp) {
            const bool tpPlays = tpAlone || (inTurn && block % 2 == 1);
            ++block;
            const int was = b.kept ? RingPosition(b.kept) : 0;
            if (tpPlays) {
                std::vector<float> pairs(2 * kBlock, 0.0f);
                host.Output(pairs, kBlock, true);
            } else {
                Block(host, {}, kBlock);
            }
            if (!b.kept)
                return;
            const int want = tpPlays ? wantTp : wantEngine;
            const int moved = Moved(b.kept, was);
            const char* program = tpPlays ? " (TP Out)" : " (engine)";
            if (want < 0)
                EXPECT_LE(moved, kBlock) << what << program;
            else
                EXPECT_EQ(moved, want) << what << program;
        };
        // The TP Out's program reads it only through end B.
        const int tpBefore = edit == kLinkedToB ? -1 : kBlock;
        step("before the edit", kBlock, tpBefore);
        step("before the edit", kBlock, tpBefore);
        // Held notes after a new layout: at most once (the layout may drop the held groups).
        int held = kBlock;
        switch (edit) {
        case kLinkedToB:
            Link(b.read, 0, mixB, 0);
            held = -1;
            break;
        case kUnlinkedFromB:
            unlink(mixB->GetInput(0)->GetLink(0));
            step("after the unlink", kBlock, -1);
            step("a block later", kBlock, -1);
            Link(b.read, 0, mixB, 0);
            break;
        case kKeptOutAndBack:
            TakeOut(b.kept, path);
            step("kept out", -1, -1);
            PutBack(b.kept, path);
            break;
        case kKeptMadeAgain: {
            // Its entry may outlive it, and the new one may take its address.
            CInst* feed = b.kept->GetInput(0)->GetLink(0)->GetOutput()->GetOwner();
            Root()->GetContents()->DeleteInst(b.kept);
            b.kept = nullptr;
            step("kept deleted", -1, -1);
            b.kept = Add(delay ? kDelayId : kMonoToGraphId, 16, 2);
            Link(feed, 0, b.kept, 0);
            if (delay) {
                audiotest::CValueSource* length = Source(0.0f);
                Link(length, 1, b.kept, 1);
                length->SendInt(100000);
            }
            Link(b.kept, 0, b.ends[0][0], 0);
            Link(b.kept, 0, mixB, 0);
            held = -1;
            break;
        }
        case kAllNotesOff:
            host.AllNotesOff();
            step("All Notes Off", -1, -1);
            step("a block later", -1, -1);
            press(70);
            break;
        case kEndBOutAndBack:
            TakeOut(endB, path);
            step("end B out", path == kEditor ? -1 : kBlock, -1);
            step("a block later", path == kEditor ? -1 : kBlock, -1);
            PutBack(endB, path);
            break;
        case kSourceAOutAndBack:
        case kSourceBOutAndBack: {
            CInst* source = b.sources[edit == kSourceAOutAndBack ? 0 : 1];
            TakeOut(source, path);
            step("source out", -1, -1);
            step("a block later", -1, -1);
            PutBack(source, path);
            press(70);
            break;
        }
        case kMidiAOff:
            unlink(b.sources[0]->GetInput(0)->GetLink(0));
            step("A's MIDI link gone", -1, -1);
            press(70);
            step("new notes on B alone", kBlock, kBlock);
            step("a block later", kBlock, kBlock);
            Link(b.xmidi, 0, b.sources[0], 0);
            press(80);
            break;
        }
        if (path == kEditor)
            held = -1;
        step("the block after the edit", held, held);
        step("a block later", held, held);
        step("a block later", held, held);
        for (int n = 0; n < 4; ++n)
            host.Midi(0x90, 1, WORD(90 + n), 100);
        step("after four new notes", kBlock, kBlock);
        step("a block later", kBlock, kBlock);
    }

    int m_breaches = 0;
    std::unique_ptr<CSchematicWnd> m_window;
};

// Every placing and making order of two or three sources, the kept component fed by one or by
// several, with ends of each: it advances once a sample, and the outputs do not depend on the
// order of making.
TEST_F(KeptSourcesTest, AdvancesOnceASampleInEveryPlaceAndOrder) {
    ScopedPluginMode plugin;
    struct Shape {
        int sources;
        std::vector<int> feeders;
        std::vector<int> ends;
        int voicesToPoly;
        bool down;
    };
    const Shape shapes[] = {
        {3, {}, {1, 1, 1}, -1, false},     {3, {2}, {1, 1, 1}, -1, false},  {3, {1, 2}, {1, 1, 1}, -1, false},
        {3, {}, {0, 1, 1}, -1, false},     {3, {2}, {0, 1, 1}, -1, false},  {2, {}, {1, 2}, -1, false},
        {2, {1}, {1, 2}, -1, false},       {2, {}, {2, 1}, -1, false},      {2, {}, {1, 1}, 0, false},
        {2, {}, {1, 1}, 1, false},         {2, {1}, {1, 1}, 1, false},      {2, {}, {0, 1}, 1, false},
        {1, {}, {1}, -1, true},            {2, {}, {1, 1}, -1, true},       {2, {1}, {1, 1}, -1, true},
        {2, {}, {0, 1}, -1, true},
    };
    for (const Shape& shape : shapes)
        for (bool delay : {true, false}) {
            if (delay && shape.down)
                continue; // a Delay before a Down-sample advances once a sample with one source alone
            std::vector<int> rows(size_t(shape.sources));
            for (int s = 0; s < shape.sources; ++s)
                rows[size_t(s)] = s;
            do {
                std::vector<std::vector<Series>> first(2);
                std::vector<int> made = rows;
                std::sort(made.begin(), made.end());
                do {
                    for (bool reverseEnds : {false, true})
                        for (const std::vector<int>& notes : {std::vector<int>{60}, std::vector<int>{60, 62, 64, 65, 67}}) {
                            Layout l;
                            l.rows = rows;
                            l.made = made;
                            l.feeders = shape.feeders;
                            l.ends = shape.ends;
                            l.delay = delay;
                            l.voicesToPoly = shape.voicesToPoly;
                            l.down = shape.down;
                            l.reverseEnds = reverseEnds;
                            SCOPED_TRACE(Describe(l) + ", " + std::to_string(notes.size()) + " notes");
                            Restart();
                            Built b = Build(l);
                            m_synth->Recompile(true);
                            CTestHostWrapper host(*m_synth);
                            for (int note : notes)
                                host.Midi(0x90, 1, WORD(note), 100);
                            std::vector<Series> heard = Block(host, b.allOuts, kFrames);
                            const int want = l.down ? 2 * kFrames : kFrames;
                            EXPECT_EQ(RingPosition(b.kept), want) << "advanced once a sample";
                            std::vector<Series>& was = first[notes.size() > 1 ? 1 : 0];
                            if (was.empty()) {
                                was = heard;
                                continue;
                            }
                            for (size_t o = 0; o < heard.size(); ++o)
                                EXPECT_TRUE(Same(heard[o], was[o])) << "Mono Out " << o << " against the first order";
                        }
                } while (std::next_permutation(made.begin(), made.end()));
            } while (std::next_permutation(rows.begin(), rows.end()));
        }
}

// Two sources, the kept component fed by A and read by ends of both, notes held in groups of four
// lanes; then the notes of the oldest groups, of the newest or of all end (the groups go on the audio
// thread's block) and new notes come: the group it advances with moves, and it advances once a
// sample while any group sounds.
TEST_F(KeptSourcesTest, AdvancesOnceASampleAsTheGroupsItAdvancesWithEnd) {
    ScopedPluginMode plugin;
    enum Ending { kOldest, kNewest, kAll };
    const char* names[] = {"the oldest groups end", "the newest groups end", "all groups end"};
    for (Ending ending : {kOldest, kNewest, kAll})
        for (bool delay : {true, false})
            for (bool bAbove : {false, true})
                for (int notes : {1, 5, 9}) {
                    if (ending != kAll && notes == 1)
                        continue; // one group: it is the oldest and the newest
                    Layout l;
                    l.rows = bAbove ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
                    l.made = {0, 1};
                    l.ends = {1, 1};
                    l.delay = delay;
                    SCOPED_TRACE(std::string(names[ending]) + ", " + Describe(l) + ", " + std::to_string(notes) +
                                 " notes");
                    Restart();
                    Built b = Build(l);
                    m_synth->Recompile(true);
                    CTestHostWrapper host(*m_synth);
                    for (int n = 0; n < notes; ++n)
                        host.Midi(0x90, 1, WORD(60 + n), 100);
                    auto step = [&](const char* what, int want) {
                        const int was = RingPosition(b.kept);
                        Block(host, {}, kBlock);
                        EXPECT_EQ(RingPosition(b.kept) - was, want) << what;
                    };
                    step("before the notes end", kBlock);
                    // Four lanes a group: the newest holds the notes past the last multiple of four.
                    const int from = ending == kNewest ? (notes - 1) / 4 * 4 : 0;
                    const int to = ending == kOldest ? 4 : notes;
                    for (int n = from; n < to; ++n)
                        host.Midi(0x80, 1, WORD(60 + n), 0);
                    Block(host, {}, kBlock); // the groups end in it
                    step("the block after the groups went", ending == kAll ? 0 : kBlock);
                    step("a block later", ending == kAll ? 0 : kBlock);
                    for (int n = 0; n < 4; ++n)
                        host.Midi(0x90, 1, WORD(80 + n), 100);
                    step("after four new notes", kBlock);
                    step("a block later", kBlock);
                }
}

// Two or three sources, notes held, then an edit while they sound that moves the choice of the
// source whose groups advance the kept component (an end deleted, a Mono Out taken off and put
// back, new notes after it): every block it advances once a sample.
TEST_F(KeptSourcesTest, AdvancesOnceASampleThroughEditsThatMoveTheChoice) {
    ScopedPluginMode plugin;
    enum Edit { kEndALinked, kEndADeleted, kOutAOffAndBack, kEndBDeleted };
    struct Case {
        const char* name;
        Edit edit;
        std::vector<int> ends; // per source, before the edit
        int sources;
    };
    const Case cases[] = {
        {"second end of the one source linked", kEndALinked, {1}, 1},
        {"end A deleted", kEndADeleted, {1, 1}, 2},
        {"A's Mono Out link off and back", kOutAOffAndBack, {1, 1}, 2},
        {"end B deleted", kEndBDeleted, {1, 1}, 2},
        {"end B deleted (three sources)", kEndBDeleted, {1, 1, 1}, 3},
    };
    for (const Case& c : cases)
        for (bool delay : {true, false})
            for (bool bAbove : {false, true})
                for (int notes : {1, 5}) {
                    Layout l;
                    if (c.sources == 1 && bAbove)
                        continue;
                    l.rows = c.sources == 3   ? (bAbove ? std::vector<int>{2, 0, 1} : std::vector<int>{0, 1, 2})
                             : c.sources == 2 ? (bAbove ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
                                              : std::vector<int>{0};
                    l.made = l.rows;
                    std::sort(l.made.begin(), l.made.end());
                    l.ends = c.ends;
                    l.delay = delay;
                    SCOPED_TRACE(std::string(c.name) + ", " + Describe(l) + ", " + std::to_string(notes) + " notes");
                    Restart();
                    Built b = Build(l);
                    m_synth->Recompile(true);
                    CTestHostWrapper host(*m_synth);
                    for (int n = 0; n < notes; ++n)
                        host.Midi(0x90, 1, WORD(60 + n), 100);
                    auto step = [&](const char* what) { ExpectAdvancesABlock(host, b.kept, what); };
                    step("first block");
                    step("second block");
                    auto deleteEnd = [&](int s) {
                        CInst* end = b.ends[size_t(s)].back();
                        b.ends[size_t(s)].pop_back();
                        b.outLinks[size_t(s)].pop_back();
                        Root()->GetContents()->DeleteInst(end);
                    };
                    switch (c.edit) {
                    case kEndALinked:
                        MakeEnd(b, 0, 1);
                        m_synth->Recompile(false);
                        break;
                    case kEndADeleted:
                        deleteEnd(0);
                        break;
                    case kOutAOffAndBack: {
                        CLink* link = b.outLinks[0].back();
                        link->Remove(true);
                        delete link;
                        step("after A's Mono Out link went");
                        Link(b.ends[0].back(), 0, b.outs[0].back(), 0);
                        break;
                    }
                    case kEndBDeleted:
                        deleteEnd(1);
                        break;
                    }
                    step("the block after the edit");
                    step("a block later");
                    for (int n = 0; n < 4; ++n)
                        host.Midi(0x90, 1, WORD(80 + n), 100);
                    step("after four new notes");
                }
}

// Two sources, the kept component fed by A and read by ends of both: where one end goes to a TP Out
// and that alone plays, and with a Signal Analyser
// reading it between blocks, it advances once a sample and the outputs are those of a plain run.
TEST_F(KeptSourcesTest, AdvancesOnceASampleWhicheverProgramPlaysOrSourceSounds) {
    ScopedPluginMode plugin;
    enum Kind { kPlain, kBToTpOut, kAToTpOut, kAnalysed };
    const char* names[] = {"plain", "end B to a TP Out that plays alone", "end A to a TP Out that plays alone",
                           "a Signal Analyser between blocks"};
    for (Kind kind : {kPlain, kBToTpOut, kAToTpOut, kAnalysed})
        for (bool delay : {true, false})
            for (bool bAbove : {false, true})
                for (int notes : {1, 5}) {
                    Layout l;
                    l.rows = bAbove ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
                    l.made = {0, 1};
                    l.ends = {1, 1};
                    l.delay = delay;
                    SCOPED_TRACE(std::string(names[kind]) + ", " + Describe(l) + ", " + std::to_string(notes) + " notes");
                    Restart();
                    Built b = Build(l);
                    CInst* tp = nullptr;
                    if (kind == kBToTpOut || kind == kAToTpOut) {
                        const int s = kind == kBToTpOut ? 1 : 0;
                        CLink* link = b.outLinks[size_t(s)].back();
                        link->Remove(true);
                        delete link;
                        tp = Add(kTpOutId, 40, 30);
                        Link(b.ends[size_t(s)].back(), 0, tp, 0);
                    }
                    CInstRunOnce* analyser = nullptr;
                    if (kind == kAnalysed) {
                        analyser = Add<CInstRunOnce>(kAnalyserId, 40, 10);
                        audiotest::CValueSource* count = Source(0.0f);
                        Link(b.kept, 0, analyser, 0);
                        Link(count, 1, analyser, 1);
                        count->SendInt(40);
                    }
                    m_synth->Recompile(true);
                    CTestHostWrapper host(*m_synth);
                    for (int n = 0; n < notes; ++n)
                        host.Midi(0x90, 1, WORD(60 + n), 100);
                    for (int block = 0; block < 3; ++block) {
                        if (analyser)
                            for (int i = 0; i < 2; ++i)
                                analyser->Analyse(-1);
                        const int was = RingPosition(b.kept);
                        if (tp) {
                            std::vector<float> pairs(2 * kBlock, 0.0f);
                            host.Output(pairs, kBlock, true);
                        } else {
                            Block(host, {}, kBlock);
                        }
                        EXPECT_EQ(RingPosition(b.kept) - was, kBlock) << "block " << block;
                    }
                }
}

// B placed above A, the kept component fed by A; notes held while only ends of other sources run
// it; then an end of A linked (Recompile(false), the notes still sounding; or end A deleted and
// made again): the choice moves to A, whose new end has none of the held notes' groups.
TEST_F(KeptSourcesTest, AdvancesWhenAnEndLinkedWhileNotesSoundMovesTheChoiceToItsSource) {
    ScopedPluginMode plugin;
    struct Case {
        const char* name;
        std::vector<int> rows, ends;
        bool deleteFirst;
    };
    const Case cases[] = {
        {"two sources, end A linked", {1, 0}, {0, 1}, false},
        {"two sources, end A deleted and made again", {1, 0}, {1, 1}, true},
        {"three sources (B, C, A placed), end A linked", {2, 0, 1}, {0, 1, 1}, false},
    };
    for (const Case& c : cases)
        for (bool delay : {true, false}) {
            Layout l;
            l.rows = c.rows;
            l.made = c.rows;
            std::sort(l.made.begin(), l.made.end());
            l.ends = c.ends;
            l.delay = delay;
            SCOPED_TRACE(std::string(c.name) + ", " + Describe(l));
            Restart();
            Built b = Build(l);
            m_synth->Recompile(true);
            CTestHostWrapper host(*m_synth);
            host.Midi(0x90, 1, 60, 100);
            auto step = [&](const char* what) { ExpectAdvancesABlock(host, b.kept, what); };
            step("before the edit");
            if (c.deleteFirst) {
                Root()->GetContents()->DeleteInst(b.ends[0].back());
                step("after end A was deleted");
            }
            MakeEnd(b, 0, 1);
            m_synth->Recompile(false);
            step("the block after end A was linked");
            step("a block later");
        }
}

// B placed above A, the kept component fed by A and read by ends of both; A's MIDI link gone, so
// only B plays notes: B's section reads it, and it advances once a sample.
TEST_F(KeptSourcesTest, AdvancesWhereTheSourceThatFeedsItPlaysNoNotes) {
    ScopedPluginMode plugin;
    for (bool delay : {true, false}) {
        Layout l;
        l.rows = {1, 0};
        l.made = {0, 1};
        l.ends = {1, 1};
        l.delay = delay;
        SCOPED_TRACE(Describe(l));
        Restart();
        Built b = Build(l);
        CLink* midi = b.sources[0]->GetInput(0)->GetLink(0);
        midi->Remove(true);
        delete midi;
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        host.Midi(0x90, 1, 60, 100);
        const std::vector<Series> heard = Block(host, {b.outs[1][0]}, kFrames);
        EXPECT_NE(heard[0][100], 0.0f) << "end B plays";
        EXPECT_EQ(RingPosition(b.kept), kFrames) << "advanced once a sample";
    }
}

// B placed above A, a Delay fed by A and read by end A (into a Mono Out) and end B (into a TP Out):
// played through the TP Out alone, whose program runs end B, the Delay advances once a sample as it
// does through the engine's block.
TEST_F(KeptSourcesTest, DelayReadByAnEndOfTheSourceAboveThatATpOutPlaysAloneAdvances) {
    ScopedPluginMode plugin;
    for (bool tpOut : {false, true}) {
        SCOPED_TRACE(tpOut ? "TP Out plays alone" : "engine's block");
        Layout l;
        l.rows = {1, 0};
        l.made = {0, 1};
        l.ends = {1, 1};
        Restart();
        Built b = Build(l);
        CLink* link = b.outLinks[1].back();
        link->Remove(true);
        delete link;
        CInst* tp = Add(kTpOutId, 40, 30);
        Link(b.ends[1].back(), 0, tp, 0);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        host.Midi(0x90, 1, 60, 100);
        if (tpOut) {
            std::vector<float> pairs(2 * kFrames, 0.0f);
            host.Output(pairs, kFrames, true);
        } else {
            Block(host, {}, kFrames);
        }
        EXPECT_EQ(RingPosition(b.kept), kFrames) << "advanced once a sample";
    }
}

// Sources A, B, C placed in that order, the kept component fed by A and read by end B (through an
// Add of B's frequency; A's section, as A is placed first), notes held; then end C linked the same
// way (Recompile(false)): it still advances once a sample.
// Off: end C's section needs more voice data than the held group has, and the new layout drops
// that group (the note goes silent, nothing runs) instead of keeping it.
TEST_F(KeptSourcesTest, DISABLED_AdvancesWhenAnotherEndOfTheFirstPlacedSourcesSectionIsLinkedWhileNotesSound) {
    ScopedPluginMode plugin;
    for (bool delay : {true, false}) {
        Layout l;
        l.rows = {0, 1, 2};
        l.made = {0, 1, 2};
        l.ends = {0, 1, 0};
        l.delay = delay;
        SCOPED_TRACE(Describe(l));
        Restart();
        Built b = Build(l);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        host.Midi(0x90, 1, 60, 100);
        auto step = [&](const char* what) { ExpectAdvancesABlock(host, b.kept, what); };
        step("before the edit");
        MakeEnd(b, 2, 0);
        m_synth->Recompile(false);
        step("the block after end C was linked");
        step("a block later");
    }
}


// Edits while notes sound, with a TP Out beside the Mono Outs (PlayThroughEdit): the link that makes
// the kept component cross-source made or taken off without a new layout of the main programs, the
// kept component taken out and put back (directly or by the editor) or deleted and made again, All
// Notes Off.
TEST_F(KeptSourcesTest, AdvancesOnceASampleThroughEditsWhileATpOutPlaysAloneOrInTurn) {
    ScopedPluginMode plugin;
    for (Edit edit : {kLinkedToB, kUnlinkedFromB, kKeptOutAndBack, kKeptMadeAgain, kAllNotesOff})
        PlayThroughEdit(edit);
    PlayThroughEdit(kKeptOutAndBack, kEditor);
}

// The same for an end or a voice source taken out and put back by the editor's delete and Undo
// (which end the voices sounding).
TEST_F(KeptSourcesTest, AdvancesOnceASampleAfterTheEditorTakesAnEndOrASourceOutAndPutsItBack) {
    ScopedPluginMode plugin;
    for (Edit edit : {kEndBOutAndBack, kSourceAOutAndBack, kSourceBOutAndBack})
        PlayThroughEdit(edit, kEditor);
}

// A voice source taken out and put back directly while notes sound (as an undo does, the voices
// kept).
TEST_F(KeptSourcesTest, AdvancesOnceASampleAfterASourceIsTakenOutAndPutBackWhileNotesSound) {
    ScopedPluginMode plugin;
    for (Edit edit : {kSourceAOutAndBack, kSourceBOutAndBack})
        PlayThroughEdit(edit);
}

// End B taken out and put back directly while notes sound, and the MIDI link of the source that
// feeds the kept component removed while notes sound.
// Off: while end B is out a Mono to Graph stops in the engine's program (a new layout after the
// take-out mends it; the relinks the take-out makes do not); after A's MIDI link is removed the
// Mono to Graph stops in the engine's program, new notes or not.
TEST_F(KeptSourcesTest, DISABLED_AdvancesOnceASampleAfterAnEndIsTakenOutOrTheFeedingSourcesMidiLinkRemovedWhileNotesSound) {
    ScopedPluginMode plugin;
    for (Edit edit : {kEndBOutAndBack, kMidiAOff})
        PlayThroughEdit(edit);
}

// One voice source, a Mono to Graph read by two of its ends; the second end taken out and put back
// (directly or by the editor) while a note sounds.
TEST_F(KeptSourcesTest, MonoToGraphOfOneSourceAdvancesOnceASampleAfterAnEndIsTakenOutAndPutBack) {
    ScopedPluginMode plugin;
    for (Path path : {kDirect, kEditor}) {
        SCOPED_TRACE(PathName(path));
        Restart();
        OpenWindow(path);
        Layout l;
        l.rows = {0};
        l.made = {0};
        l.ends = {2};
        l.delay = false;
        Built b = Build(l);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        host.Midi(0x90, 1, 60, 100);
        // The editor's edits end the voices: until a new note, at most once a sample.
        auto step = [&](const char* what, bool held = true) {
            const int was = RingPosition(b.kept);
            Block(host, {}, kBlock);
            if (path == kEditor && held)
                EXPECT_LE(Moved(b.kept, was), kBlock) << what;
            else
                EXPECT_EQ(Moved(b.kept, was), kBlock) << what;
        };
        step("before the edit", false);
        TakeOut(b.ends[0][1], path);
        step("the second end out");
        PutBack(b.ends[0][1], path);
        step("the block after it is back");
        step("a block later");
        host.Midi(0x90, 1, 80, 100);
        step("after a new note", false);
        step("a block later", false);
    }
}

// Voice sources A, B (and C) on one MIDI In, a Sine of A's frequency into what keeps its state: a
// Delay, a Delay into a Mono to Graph, or a Delay inside a module (Poly In pin -> Delay -> Poly Out
// pin); an end of every source reads the last of them (A directly, the others through an Add of their
// frequency). Played through the engine's block, or through a TP Out that end B feeds alone, with
// more notes than one group holds, the oldest notes ending: each advances once a sample.
TEST_F(KeptSourcesTest, EachKeptComponentAdvancesOnceASampleInChainsModulesAndThreeSources) {
    ScopedPluginMode plugin;
    constexpr int kModuleId = 1, kPolyInPinId = 23, kPolyOutPinId = 24;
    enum Shape { kDelay, kChain, kInModule };
    const char* shapeNames[] = {"Delay", "Delay -> Mono to Graph", "Delay inside a module"};
    for (Shape shape : {kDelay, kChain, kInModule})
        for (int sources : {2, 3})
            for (bool tpAlone : {false, true})
                for (bool bAbove : {false, true})
                    for (int notes : {1, 5, 9}) {
                        SCOPED_TRACE(std::string(shapeNames[shape]) + ", " + std::to_string(sources) + " sources" +
                                     (tpAlone ? ", TP Out alone" : "") + (bAbove ? ", B placed above" : "") + ", " +
                                     std::to_string(notes) + " notes");
                        Restart();
                        CInst* xmidi = Add(kMidiExtInId, 2, 1);
                        std::vector<CInst*> voice(static_cast<size_t>(sources), nullptr);
                        for (int s = 0; s < sources; ++s) {
                            const int row = bAbove && s < 2 ? 1 - s : s;
                            voice[size_t(s)] = Add(kMidiToPolyTypeId, 8, BYTE(2 + 12 * row));
                            Link(xmidi, 0, voice[size_t(s)], 0);
                        }
                        CInst* sine = Add(kSineId, 12, 2);
                        Link(voice[0], kFreqOut, sine, 0);
                        std::vector<CInst*> kept;
                        CInst* last = nullptr;
                        auto lengthOf = [&](CInst* delay, CInstCustom* parent) {
                            auto* length = new audiotest::CValueSource(m_synth.get(), parent, m_sourceSymbol.get(), 0, 0);
                            parent->GetContents()->AddInst(length);
                            auto* link = new CLink(parent);
                            link->SetInput(delay->GetInput(1));
                            link->SetOutput(length->GetOutput(1));
                            parent->GetContents()->AddLink(link);
                            link->GetOutput()->LinksChanged();
                            link->GetInput()->LinksChanged();
                            length->SendInt(100000);
                        };
                        if (shape == kInModule) {
                            auto* module = Add<CInstCustom>(kModuleId, 16, 2);
                            auto inner = [&](int type, BYTE x) {
                                CInst* c = module->CreateInstance(m_synth.get(), module, WORD(type), x, 1);
                                module->GetContents()->AddInst(c);
                                return c;
                            };
                            auto innerLink = [&](CInst* from, int out, CInst* to, int in) {
                                auto* link = new CLink(module);
                                link->SetInput(to->GetInput(in));
                                link->SetOutput(from->GetOutput(out));
                                module->GetContents()->AddLink(link);
                                link->GetOutput()->LinksChanged();
                                link->GetInput()->LinksChanged();
                            };
                            CInst* in = inner(kPolyInPinId, 1);
                            CInst* delay = inner(kDelayId, 4);
                            CInst* out = inner(kPolyOutPinId, 8);
                            innerLink(in, 0, delay, 0);
                            lengthOf(delay, module);
                            innerLink(delay, 0, out, 0);
                            Link(sine, 0, module, 0);
                            kept.push_back(delay);
                            last = module;
                        } else {
                            CInst* delay = Add(kDelayId, 16, 2);
                            Link(sine, 0, delay, 0);
                            lengthOf(delay, Root());
                            kept.push_back(delay);
                            last = delay;
                            if (shape == kChain) {
                                CInst* graph = Add(kMonoToGraphId, 18, 2);
                                Link(delay, 0, graph, 0);
                                kept.push_back(graph);
                                last = graph;
                            }
                        }
                        CInst* tp = nullptr;
                        for (int s = 0; s < sources; ++s) {
                            const BYTE y = BYTE(2 + 12 * s);
                            CInst* from = last;
                            if (s != 0) {
                                from = Add(kAddId, 20, y);
                                Link(last, 0, from, 0);
                                Link(voice[size_t(s)], kFreqOut, from, 1);
                            }
                            CInst* end = Add(kPolyToMonoTypeId, 26, y);
                            Link(from, 0, end, 0);
                            if (s == 1 && tpAlone) {
                                tp = Add(kTpOutId, 40, 30);
                                Link(end, 0, tp, 0);
                            } else {
                                Link(end, 0, Add(kMonoOutId, 32, y), 0);
                            }
                        }
                        m_synth->Recompile(true);
                        CTestHostWrapper host(*m_synth);
                        for (int n = 0; n < notes; ++n)
                            host.Midi(0x90, 1, WORD(60 + n), 100);
                        auto step = [&](const char* what) {
                            std::vector<int> was;
                            for (CInst* k : kept)
                                was.push_back(RingPosition(k));
                            if (tp) {
                                std::vector<float> pairs(2 * kBlock, 0.0f);
                                host.Output(pairs, kBlock, true);
                            } else {
                                Block(host, {}, kBlock);
                            }
                            for (size_t k = 0; k < kept.size(); ++k)
                                EXPECT_EQ(Moved(kept[k], was[k]), kBlock) << what << ", component " << k;
                        };
                        step("first block");
                        step("second block");
                        for (int n = 0; n < std::min(notes - 1, 4); ++n)
                            host.Midi(0x80, 1, WORD(60 + n), 0);
                        step("the oldest notes ended");
                        step("a block later");
                    }
}

} // namespace
} // namespace keptsources
