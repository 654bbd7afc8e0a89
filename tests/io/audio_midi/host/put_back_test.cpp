// Ends and voice sources taken out and put back (the editor's delete, Undo and Redo, a module
// holding them, several at once, or directly while notes sound): what plays afterwards is what a
// fresh build of the same schematic plays, and a Delay the sections of two sources run advances
// once a sample.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../audio_component_fixture.h"
#include "components/stream/stream_delays.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/window/schematic_wnd.h"
#include "engine/audio_lock.h"
#include "engine/data_area_guard.h"
#include "engine/host_wrapper.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "platform/ui/application.h"
#include "support/plugin_mode.h"

namespace putback {
namespace {

using audiotest::AudioComponentTest;

// Component type ids, handed to Add for the root schematic and to CreateInstance for the parts
// inside the module.
constexpr int kMidiExtInId = 6, kAddId = 15, kSineId = 33, kMonoOutId = 332, kDelayId = 77, kModuleId = 1,
              kMidiPinId = 73, kMidiToVoicesId = 365;
// Index of the source output that drives the Sine's input and, for source B, the second input of
// end B's Add.
constexpr int kFreqOut = 0;
// Samples per rendered block. Listen joins four of them, so a compared series holds 4 * 64 = 256
// samples per output.
constexpr int kBlock = 64;

using audiotest::Series;

// Every output bit for bit; else the first sample that differs.
testing::AssertionResult Same(const std::vector<Series>& got, const std::vector<Series>& want) {
    // The counts are compared first, because the loop below indexes want by got's positions.
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " outputs instead of " << want.size();
    // Stops at the first output that differs and puts its index before the sample message. Two
    // empty lists count as the same.
    for (size_t o = 0; o < got.size(); ++o)
        if (testing::AssertionResult same = audiotest::Same(got[o], want[o]); !same)
            return testing::AssertionFailure() << "output " << o << ": " << same.message();
    return testing::AssertionSuccess();
}

// Shared setup of these tests. A test calls Restart, then Build, then Recompile, and only then
// makes a CTestHostWrapper on m_synth; the host has to be gone before the next Restart destroys
// the synth it was made on.
class PutBackTest : public AudioComponentTest {
protected:
    // Turns on guard bytes for the data areas before the test builds its schematic. The breach
    // count is remembered rather than assumed to be zero, so breaches counted before this test are
    // not blamed on it.
    void SetUp() override {
        AudioComponentTest::SetUp();
        SetDataAreaGuardBytes(64);
        m_breaches = DataAreaGuardBreaches();
    }
    // Restart comes first, so the test's window and schematic are destroyed before the breach
    // count is read. The guard is switched off again before the base class cleans up.
    void TearDown() override {
        Restart(false);
        EXPECT_EQ(DataAreaGuardBreaches(), m_breaches) << "a data area was written past its end";
        SetDataAreaGuardBytes(0);
        AudioComponentTest::TearDown();
    }
    // Replaces the synth with an empty one, with an editor window on it if asked. It destroys the
    // whole earlier schematic, so the pointers in an older Built must not be used afterwards.
    void Restart(bool window) {
        // The window holds a raw pointer to the synth, so it has to go first; the clipboard is
        // dropped with it, so nothing copied in one case reaches the next.
        if (m_window) {
            m_window.reset();
            CEditorClipboard::DestroyClipboard();
        }
        // The reset destroys the old synth before the new one is constructed. A plain assignment
        // would construct the new one first, and both would exist for a moment.
        m_synth.reset();
        m_synth = std::make_unique<CSynth>();
        if (window) {
            m_window = std::make_unique<CSchematicWnd>();
            m_window->Create(nullptr, RECT{0, 0, 320, 240});
            m_window->SetSynth(m_synth.get());
        }
    }

    // Source A -> Sine -> Delay (longer than the test); end A reads an Add of it and the Sine, end B an Add
    // of it and B's frequency; each into a Mono Out. Beside them, a module that holds a source of its own
    // (fed through a MIDI pin) with its end and Mono Out.
    struct Built {
        // Plain pointers into the schematic, with no ownership. The tests keep using them after a
        // delete and its Undo, so they count on the same objects coming back, not copies.
        CInst* sourceA = nullptr;
        CInst* sourceB = nullptr;
        CInst* endA = nullptr;
        CInst* endB = nullptr;
        CInst* delay = nullptr;
        // In signal order: source A, Sine, Delay, Add, end A, Mono Out. Deleting it also takes the
        // Delay that end B's Add reads.
        std::vector<CInst*> chainA; // source A to its Mono Out
        CInstCustom* module = nullptr;
        CInst* innerSource = nullptr;
        CInst* innerEnd = nullptr;
        // The order is fixed: index 0 is A, 1 is B, 2 is the Mono Out inside the module. Tests
        // pick outputs by these indexes.
        std::vector<CInst*> outs; // A, B, the module's
        // Filled only when Build is asked for extra ends; their Mono Outs are not in outs and are
        // reached through the ends' links.
        std::vector<CInst*> extraEnds;
    };
    // Builds the schematic in the current synth but does not compile it; the callers call
    // Recompile before playing. extraEnds adds that many ends fed from the Sine, each behind a row
    // of chain Adds.
    Built Build(int extraEnds = 0, int chain = 0) {
        Built b;
        CInst* xmidi = Add(kMidiExtInId, 2, 1);
        b.sourceA = Add(kMidiToPolyTypeId, 8, 2);
        Link(xmidi, 0, b.sourceA, 0);
        // Both forms leave in sourceB the component that gives out B's frequency, so the picks in
        // the tests work for either. The MIDI to Voices in front of it is not recorded in Built.
        if (m_voicesB) {
            CInst* voices = Add(kMidiToVoicesId, 4, 14);
            b.sourceB = Add(kVoicesToPolyTypeId, 8, 14);
            Link(xmidi, 0, voices, 0);
            Link(voices, 0, b.sourceB, 0);
        } else {
            b.sourceB = Add(kMidiToPolyTypeId, 8, 14);
            Link(xmidi, 0, b.sourceB, 0);
        }
        CInst* sine = Add(kSineId, 12, 2);
        Link(b.sourceA, kFreqOut, sine, 0);
        b.delay = Add(kDelayId, 16, 2);
        Link(sine, 0, b.delay, 0);
        // The Delay's second input takes its length. No test here plays anywhere near 100000
        // samples, so the number of blocks played before a comparison does not bring delayed sound
        // into it.
        audiotest::CValueSource* length = Source(0.0f);
        Link(length, 1, b.delay, 1);
        length->SendInt(100000);
        CInst* mixA = Add(kAddId, 20, 2);
        Link(b.delay, 0, mixA, 0);
        // The Sine also goes straight into the Add, so output A sounds although the Delay's own
        // signal has not come through yet.
        Link(sine, 0, mixA, 1);
        b.endA = Add(kPolyToMonoTypeId, 26, 2);
        Link(mixA, 0, b.endA, 0);
        b.outs.push_back(Add(kMonoOutId, 32, 2));
        Link(b.endA, 0, b.outs.back(), 0);
        b.chainA = {b.sourceA, sine, b.delay, mixA, b.endA, b.outs.back()};
        CInst* mix = Add(kAddId, 20, 14);
        Link(b.delay, 0, mix, 0);
        Link(b.sourceB, kFreqOut, mix, 1);
        b.endB = Add(kPolyToMonoTypeId, 26, 14);
        Link(mix, 0, b.endB, 0);
        b.outs.push_back(Add(kMonoOutId, 32, 14));
        Link(b.endB, 0, b.outs.back(), 0);
        // Each extra end gets a row of its own, 30 + 2 * k, so the thirtieth sits at 88 and still
        // fits a BYTE.
        for (int k = 0; k < extraEnds; ++k) {
            CInst* end = Add(kPolyToMonoTypeId, 26, BYTE(30 + 2 * k));
            CInst* from = sine;
            // Each Add sums the one before it and the Sine. With chain 8 the first gives twice the
            // Sine and the eighth nine times; with chain 0 the loop is skipped and the end reads
            // the Sine directly.
            for (int a = 0; a < chain; ++a) {
                CInst* add = Add(kAddId, BYTE(40 + a), BYTE(30 + 2 * k));
                Link(from, 0, add, 0);
                Link(sine, 0, add, 1);
                from = add;
            }
            Link(from, 0, end, 0);
            CInst* out = Add(kMonoOutId, 32, BYTE(30 + 2 * k));
            Link(end, 0, out, 0);
            b.extraEnds.push_back(end);
        }
        b.module = Add<CInstCustom>(kModuleId, 40, 2);
        // Makes a component with the module as its parent and puts it into the module's own
        // contents rather than the root's. RemoveInst and InsertInst later find the right contents
        // through that parent.
        auto inner = [&](int type, BYTE x) {
            CInst* c = b.module->CreateInstance(m_synth.get(), b.module, WORD(type), x, 1);
            b.module->GetContents()->AddInst(c);
            return c;
        };
        // Links two parts inside the module. Both pins are set and the link is in the contents
        // before either pin is told that its links changed.
        auto innerLink = [&](CInst* from, int out, CInst* to, int in) {
            auto* link = new CLink(b.module);
            link->SetInput(to->GetInput(in));
            link->SetOutput(from->GetOutput(out));
            b.module->GetContents()->AddLink(link);
            link->GetOutput()->LinksChanged();
            link->GetInput()->LinksChanged();
        };
        CInst* innerMidi = inner(kMidiPinId, 1);
        CInst* innerSource = inner(kMidiToPolyTypeId, 4);
        CInst* innerSine = inner(kSineId, 8);
        CInst* innerEnd = inner(kPolyToMonoTypeId, 12);
        CInst* innerOut = inner(kMonoOutId, 16);
        innerLink(innerMidi, 0, innerSource, 0);
        innerLink(innerSource, kFreqOut, innerSine, 0);
        innerLink(innerSine, 0, innerEnd, 0);
        innerLink(innerEnd, 0, innerOut, 0);
        b.outs.push_back(innerOut);
        b.innerSource = innerSource;
        b.innerEnd = innerEnd;
        // The module is linked to the MIDI input last, once its contents, the MIDI pin among them,
        // are in place.
        Link(xmidi, 0, b.module, 0);
        return b;
    }
    // Renders one block for the host outputs the synth has now and returns those asked for, in the
    // order of outs. Positions are looked up anew in each call, because deletes, Undo and Redo
    // change the synth's list.
    std::vector<Series> Play(CTestHostWrapper& host, const std::vector<CInst*>& outs, int frames) {
        const auto& all = m_synth->m_hostOutputs;
        // There is one buffer per current host output, filled with -7 so that samples the engine
        // leaves unwritten show up as a wrong value and not as silence.
        std::vector<std::vector<float>> none, block(all.size(), std::vector<float>(size_t(frames), -7.0f));
        host.MonoBlock(none, block, frames, 0, true, true);
        std::vector<Series> result;
        for (CInst* out : outs) {
            // Only the pointer is compared, so an output that has been taken out may still be
            // asked for. It gives an empty series, which the callers' loops treat as no samples.
            const auto at = std::find(all.begin(), all.end(), out);
            result.push_back(at == all.end() ? Series() : block[size_t(at - all.begin())]);
        }
        return result;
    }
    // Notes, then blocks on every output; the Delay's moves are checked block by block.
    std::vector<Series> Listen(CTestHostWrapper& host, const Built& b, const std::string& what) {
        // Notes 60, 64 and 68 are started and not released here, so they are still held when
        // Listen returns.
        for (int n = 0; n < 3; ++n)
            host.Midi(0x90, 1, WORD(60 + 4 * n), 100);
        std::vector<Series> all(b.outs.size());
        for (int k = 0; k < 4; ++k) {
            // The position is read on both sides of the block and subtracted, which presumes that
            // it does not wrap within a block.
            const int was = static_cast<CInstDynDelay*>(b.delay)->m_position;
            std::vector<Series> block = Play(host, b.outs, kBlock);
            const int moved = static_cast<CInstDynDelay*>(b.delay)->m_position - was;
            // If the sections of both sources advanced the Delay, it would move 128 instead of 64.
            // The check is left out while the Delay is deleted from the root.
            if (InRoot(b.delay))
                EXPECT_EQ(moved, kBlock) << what << ": the Delay moved " << moved << " in block " << k;
            // An output missing from the schematic adds nothing, so its series stays empty over
            // all four blocks.
            for (size_t o = 0; o < block.size(); ++o)
                all[o].insert(all[o].end(), block[o].begin(), block[o].end());
        }
        return all;
    }
    // Looks at the root's direct contents only, not inside modules, and compares pointers without
    // touching the component.
    bool InRoot(CInst* c) {
        for (int i = 0; i < Root()->GetContents()->GetInstCount(); ++i)
            if (Root()->GetContents()->GetInst(i) == c)
                return true;
        return false;
    }
    // Gives the reference: built without a window, compiled, run for one block, then listened to.
    // It replaces m_synth, so it has to run before the schematic under test is built. The returned
    // samples are copies and outlive that synth.
    std::vector<Series> Fresh(const std::string& what) {
        Restart(false);
        Built b = Build();
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        Play(host, b.outs, kBlock);
        return Listen(host, b, what + " (fresh)");
    }

    // Null unless Restart was called with true; tests that only edit the contents directly run
    // without it.
    std::unique_ptr<CSchematicWnd> m_window;
    // Read by Build, so it has to be set before Fresh or Build. It starts false for each test,
    // since every test gets a new fixture object.
    bool m_voicesB = false; // source B a MIDI to Voices -> Voices to Poly
    int m_breaches = 0;
};

// The editor's delete of a selection, its Undo and Redo, in the orders a user may use; no note
// sounds while it edits (the editor ends them). The notes after it play what a fresh build plays.
TEST_F(PutBackTest, EditorDeleteUndoAndRedoOfEndsSourcesAndModulesPlayAsAFreshBuild) {
    testenv::ScopedPluginMode plugin;
    for (bool voicesB : {false, true}) {
        SCOPED_TRACE(voicesB ? "source B a Voices to Poly" : "two MIDI to Poly");
        m_voicesB = voicesB;
        // Taken anew for each kind of source B, since the two schematics differ.
        const std::vector<Series> want = Fresh("fresh");
        ASSERT_EQ(want.size(), 3u);
        // Guards the comparisons below: if an output of the reference were silent, an edited
        // schematic that had lost its sound would still match it.
        for (const Series& s : want) {
            float peak = 0.0f;
            for (float v : s)
                peak = std::max(peak, std::abs(v));
            ASSERT_GT(peak, 0.0f) << "an output of the fresh build is silent";
        }
        struct Case {
            const char* name;
            // An empty list stands for Select All, as the last case uses it.
            std::function<std::vector<CInst*>(const Built&)> pick;
            std::vector<char> steps; // 'd' delete, 'u' Undo, 'r' Redo
        };
        const std::vector<Case> cases = {
            {"end A", [](const Built& b) { return std::vector<CInst*>{b.endA}; }, {'d', 'u'}},
            {"source A", [](const Built& b) { return std::vector<CInst*>{b.sourceA}; }, {'d', 'u'}},
            {"source B", [](const Built& b) { return std::vector<CInst*>{b.sourceB}; }, {'d', 'u'}},
            {"ends A and B and source B",
             [](const Built& b) {
                 return std::vector<CInst*>{b.endA, b.endB, b.sourceB};
             },
             {'d', 'u'}},
            {"both sources and both ends",
             [](const Built& b) {
                 // Neither build order nor signal order, so the result must not depend on the
                 // order of the selection.
                 return std::vector<CInst*>{b.sourceB, b.endA, b.sourceA, b.endB};
             },
             {'d', 'u'}},
            {"the module", [](const Built& b) { return std::vector<CInst*>{b.module}; }, {'d', 'u'}},
            {"the module, source A and end B",
             [](const Built& b) {
                 return std::vector<CInst*>{b.module, b.sourceA, b.endB};
             },
             {'d', 'u'}},
            {"source A, with Redo",
             [](const Built& b) { return std::vector<CInst*>{b.sourceA}; },
             {'d', 'u', 'r', 'u'}},
            {"end B and source A, with Redo",
             [](const Built& b) {
                 return std::vector<CInst*>{b.endB, b.sourceA};
             },
             {'d', 'u', 'r', 'u', 'r', 'u'}},
            {"the module, with Redo",
             [](const Built& b) { return std::vector<CInst*>{b.module}; },
             {'d', 'u', 'r', 'u'}},
            {"source A to its Mono Out", [](const Built& b) { return b.chainA; }, {'d', 'u'}},
            {"source A to its Mono Out, with Redo",
             [](const Built& b) { return b.chainA; },
             {'d', 'u', 'r', 'u'}},
            {"everything (Select All)",
             [](const Built&) { return std::vector<CInst*>{}; },
             {'d', 'u', 'r', 'u'}},
        };
        for (const Case& c : cases)
            for (bool playedBefore : {false, true}) {
                const std::string what =
                    std::string(c.name) + (playedBefore ? ", after notes played and ended" : "");
                SCOPED_TRACE(what);
                Restart(true);
                Built b = Build();
                m_synth->Recompile(true);
                CTestHostWrapper host(*m_synth);
                // Note 50 sounds for one block and is released. It is not one of the notes Listen
                // plays, so the reference holds for both runs.
                if (playedBefore) {
                    host.Midi(0x90, 1, 50, 100);
                    Play(host, b.outs, kBlock);
                    host.Midi(0x80, 1, 50, 0);
                }
                Play(host, b.outs, kBlock);
                // The references are taken once, before the first step, from the freshly built
                // components.
                std::vector<CInstRef> refs;
                for (CInst* i : c.pick(b))
                    refs.emplace_back(i);
                for (char step : c.steps) {
                    if (step == 'd') {
                        if (refs.empty())
                            m_window->SelectAll();
                        else
                            m_window->m_modifier.SetSelection(refs);
                        m_window->DeleteSelection();
                    } else if (step == 'u') {
                        m_window->Undo();
                    } else {
                        m_window->Redo();
                    }
                    // Pending window events are handled before the selection is cleared, so each
                    // step ends with nothing selected and the next one starts from there.
                    ProcessGuiEvents(0);
                    m_window->m_modifier.SetSelection({});
                    // A block after every step makes the engine run each state in between,
                    // including those with parts missing, and not just the final one.
                    Play(host, b.outs, kBlock);
                }
                // The cases have played more blocks than the reference by now: with the steps d,
                // u, r, u it is five or six blocks against one. The match therefore also shows
                // that new notes start the same whatever ran before.
                EXPECT_TRUE(Same(Listen(host, b, what), want));
            }
    }
}

// Undo of creating an end or a source and its Redo do not end the voices: taken out and put back
// while notes sound (several at once, in either order), the Delay advances once a sample and
// new notes play.
TEST_F(PutBackTest, EndsAndSourcesTakenOutAndPutBackWhileNotesSoundKeepTheDelayOnceASample) {
    testenv::ScopedPluginMode plugin;
    for (bool voicesB : {false, true}) {
        m_voicesB = voicesB;
        struct Case {
            const char* name;
            std::function<std::vector<CInst*>(const Built&)> pick;
        };
        const std::vector<Case> cases = {
            {"end B", [](const Built& b) { return std::vector<CInst*>{b.endB}; }},
            {"source B", [](const Built& b) { return std::vector<CInst*>{b.sourceB}; }},
            {"end B and source B",
             [](const Built& b) {
                 return std::vector<CInst*>{b.endB, b.sourceB};
             }},
            {"source B and end A",
             [](const Built& b) {
                 return std::vector<CInst*>{b.sourceB, b.endA};
             }},
            {"the module", [](const Built& b) { return std::vector<CInst*>{b.module}; }},
        };
        // Each case runs in both orders of putting back, with and without the lock. For a case
        // with a single part the order makes no difference.
        for (const Case& c : cases)
            for (bool reverse : {false, true})
                for (bool locked : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + (reverse ? ", put back in the other order" : "") +
                                 (locked ? ", under the audio lock" : "") +
                                 (voicesB ? ", source B a Voices to Poly" : ""));
                    Restart(false);
                    Built b = Build();
                    m_synth->Recompile(true);
                    CTestHostWrapper host(*m_synth);
                    // Notes 60 to 62 stay held from here to the end of the run, so the parts are
                    // taken out and put back under sounding voices.
                    for (int n = 0; n < 3; ++n)
                        host.Midi(0x90, 1, WORD(60 + n), 100);
                    auto* delay = static_cast<CInstDynDelay*>(b.delay);
                    // Plays one block. With exact set, every output must have a sample other than
                    // zero; an output with no samples has a peak of 0 and fails. Steps where a
                    // part is missing or has just come back do not ask for that.
                    auto step = [&](const char* what, bool exact) {
                        const int was = delay->m_position;
                        const std::vector<Series> block = Play(host, b.outs, kBlock);
                        const int moved = delay->m_position - was;
                        // Once every part is back and new notes play, every output sounds.
                        for (size_t o = 0; exact && o < block.size(); ++o) {
                            float peak = 0.0f;
                            for (float v : block[o])
                                peak = std::max(peak, std::abs(v));
                            EXPECT_GT(peak, 0.0f) << what << ": output " << o << " is silent";
                        }
                        if (exact)
                            if (InRoot(b.delay))
                                EXPECT_EQ(moved, kBlock) << what;
                            else
                                EXPECT_LE(moved, kBlock) << what;
                    };
                    step("before", true);
                    std::vector<CInst*> picked = c.pick(b);
                    // Edits the contents directly, without the editor and its Undo. The component
                    // and its parent pointer are used again below, so RemoveInst has to leave the
                    // object alive.
                    for (CInst* i : picked)
                        i->GetParent()->GetContents()->RemoveInst(i);
                    step("taken out", false);
                    if (reverse)
                        std::reverse(picked.begin(), picked.end());
                    {
                        // When used, one lock covers all the insertions and is released at the end
                        // of this block, before the next Play. Otherwise the pointer stays null
                        // and the parts go in one by one without it.
                        std::unique_ptr<CAudioLock> lock;
                        if (locked)
                            lock = std::make_unique<CAudioLock>(m_synth.get());
                        // Walks backwards, so by default the last part taken out goes back first:
                        // end B and source B return as source B, then end B. With reverse set they
                        // return in the order they were taken out.
                        for (auto it = picked.rbegin(); it != picked.rend(); ++it)
                            (*it)->GetParent()->GetContents()->InsertInst(*it);
                    }
                    step("put back", false);
                    step("a block later", false);
                    // Notes 90 to 93 differ from the held ones, so they start new voices with
                    // every part in place; from here on all outputs are required to sound.
                    for (int n = 0; n < 4; ++n)
                        host.Midi(0x90, 1, WORD(90 + n), 100);
                    step("after four new notes", true);
                    step("a block later", true);
                }
    }
}

// Two deletes of parts linked to each other, then their Undos one by one: after the first Undo
// the schematic plays as with the first delete alone, after the second as a fresh build; the
// root's links are as they were.
TEST_F(PutBackTest, TwoDeletesOfLinkedPartsUndoneOneByOne) {
    testenv::ScopedPluginMode plugin;
    // m_voicesB keeps its default here, so source B is a MIDI to Poly in the reference and in the
    // runs below.
    const std::vector<Series> want = Fresh("fresh");
    struct Case {
        const char* name;
        std::function<CInst*(const Built&)> first, second;
    };
    const std::vector<Case> cases = {
        {"Mono Out A, then end A", [](const Built& b) { return b.outs[0]; },
         [](const Built& b) { return b.endA; }},
        {"end A, then Mono Out A", [](const Built& b) { return b.endA; },
         [](const Built& b) { return b.outs[0]; }},
        {"source A, then end A", [](const Built& b) { return b.sourceA; },
         [](const Built& b) { return b.endA; }},
        {"the Delay, then end B", [](const Built& b) { return b.delay; },
         [](const Built& b) { return b.endB; }},
        {"end B, then source B", [](const Built& b) { return b.endB; },
         [](const Built& b) { return b.sourceB; }},
        {"source B, then end B", [](const Built& b) { return b.sourceB; },
         [](const Built& b) { return b.endB; }},
        {"the module, then source A", [](const Built& b) { return b.module; },
         [](const Built& b) { return b.sourceA; }},
    };
    // Deletes one component as an editor step of its own, so that a single Undo brings back just
    // that one.
    auto del = [&](CInst* c) {
        m_window->m_modifier.SetSelection({CInstRef(c)});
        m_window->DeleteSelection();
        ProcessGuiEvents(0);
        m_window->m_modifier.SetSelection({});
    };
    auto undo = [&] {
        m_window->Undo();
        ProcessGuiEvents(0);
        m_window->m_modifier.SetSelection({});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first delete alone.
        Restart(true);
        Built one = Build();
        m_synth->Recompile(true);
        std::vector<Series> firstAlone;
        {
            // The host lives in its own scope, so it is gone before the Restart below destroys the
            // synth it was made on.
            CTestHostWrapper host(*m_synth);
            Play(host, one.outs, kBlock);
            del(c.first(one));
            Play(host, one.outs, kBlock);
            firstAlone = Listen(host, one, "the first delete alone");
        }
        Restart(true);
        Built b = Build();
        m_synth->Recompile(true);
        // Counted before the first delete, to show at the end that the Undos neither lose a link
        // nor add one twice.
        const int links = Root()->GetContents()->GetLinkCount();
        CTestHostWrapper host(*m_synth);
        Play(host, b.outs, kBlock);
        del(c.first(b));
        Play(host, b.outs, kBlock);
        del(c.second(b));
        Play(host, b.outs, kBlock);
        // Undo works backwards: this one brings back the second part while the first is still out,
        // which is the state recorded in firstAlone. A link between the two parts has only one of
        // its ends present at this point.
        undo();
        Play(host, b.outs, kBlock);
        EXPECT_TRUE(Same(Listen(host, b, "one Undo"), firstAlone)) << "after one Undo";
        // Listen sent no note-offs, so the second Undo follows directly on blocks in which its
        // notes were held.
        undo();
        Play(host, b.outs, kBlock);
        EXPECT_TRUE(Same(Listen(host, b, "two Undos"), want)) << "after two Undos";
        EXPECT_EQ(Root()->GetContents()->GetLinkCount(), links);
    }
}

// A pasted copy of source B's chain, its Undo and Redo (the Redo puts the same components back):
// the same notes play the same on every output, the copy's among them.
TEST_F(PutBackTest, RedoOfAPastePlaysAsThePaste) {
    testenv::ScopedPluginMode plugin;
    for (bool withModule : {false, true}) {
        SCOPED_TRACE(withModule ? "source B's chain and the module" : "source B's chain");
        Restart(true);
        Built b = Build();
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        // The Add before end B is not kept in Built, so it is found by going back over the link at
        // the end's input.
        CInst* mix = b.endB->GetInput(0)->GetLink(0)->GetOutput()->GetOwner();
        // Source B, its Add, end B and its Mono Out. The Delay, which also feeds the Add, is left
        // out of the selection.
        std::vector<CInstRef> refs = {CInstRef(b.sourceB), CInstRef(mix), CInstRef(b.endB),
                                      CInstRef(b.outs[1])};
        if (withModule)
            refs.emplace_back(b.module);
        m_window->m_modifier.SetSelection(refs);
        m_window->Copy();
        m_window->Paste();
        ProcessGuiEvents(0);
        m_window->m_modifier.SetSelection({});
        // A copy, not a reference, since Undo changes the synth's list. The pasted Mono Outs are
        // looked up by these same pointers after the Redo, so a Redo that made new components
        // would give empty series and fail.
        const std::vector<CInst*> outs = m_synth->m_hostOutputs;
        // The three outputs of Build plus the copied Mono Out B make 4; a copied module brings its
        // inner Mono Out as the fifth.
        ASSERT_EQ(outs.size(), withModule ? 5u : 4u) << "the pasted Mono Outs";
        // Plays the same notes and blocks as Listen, but over the outputs of the copies too, and
        // without looking at the Delay.
        auto listen = [&] {
            for (int n = 0; n < 3; ++n)
                host.Midi(0x90, 1, WORD(60 + 4 * n), 100);
            std::vector<Series> all(outs.size());
            for (int k = 0; k < 4; ++k) {
                std::vector<Series> block = Play(host, outs, kBlock);
                for (size_t o = 0; o < block.size(); ++o)
                    all[o].insert(all[o].end(), block[o].begin(), block[o].end());
            }
            return all;
        };
        Play(host, outs, kBlock);
        const std::vector<Series> pasted = listen();
        m_window->Undo();
        ProcessGuiEvents(0);
        // Plays one block with the paste undone; the copies' outputs are not in the list then and
        // come back empty.
        Play(host, outs, kBlock);
        m_window->Redo();
        ProcessGuiEvents(0);
        Play(host, outs, kBlock);
        EXPECT_TRUE(Same(listen(), pasted));
    }
}

// What the editor deleted does not sound: neither a module's Mono Out nor a deleted source's
// chain plays new notes, while the rest plays.
TEST_F(PutBackTest, WhatTheEditorDeletedStaysSilent) {
    testenv::ScopedPluginMode plugin;
    // The values also index names, so the two have to keep the same order.
    enum Gone { kModule, kSourceA, kEndA };
    const char* names[] = {"the module", "source A", "end A"};
    for (Gone gone : {kModule, kSourceA, kEndA})
        for (bool sounding : {false, true}) {
            SCOPED_TRACE(std::string(names[gone]) + (sounding ? ", deleted while notes sound" : ""));
            Restart(true);
            Built b = Build();
            m_synth->Recompile(true);
            CTestHostWrapper host(*m_synth);
            // Note 50 is not released by the test, so the delete comes while it is held.
            if (sounding) {
                host.Midi(0x90, 1, 50, 100);
                Play(host, b.outs, kBlock);
            }
            CInst* c = gone == kModule    ? static_cast<CInst*>(b.module)
                       : gone == kSourceA ? b.sourceA
                                          : b.endA;
            // Index 2 is the module's Mono Out. Source A and end A both feed output 0, so either
            // delete has to silence that one.
            const size_t silentOut = gone == kModule ? 2 : 0;
            m_window->m_modifier.SetSelection({CInstRef(c)});
            m_window->DeleteSelection();
            ProcessGuiEvents(0);
            m_window->m_modifier.SetSelection({});
            // This block is played but not checked; silence is required from the next block on,
            // after new notes have started.
            Play(host, b.outs, kBlock);
            for (int n = 0; n < 3; ++n)
                host.Midi(0x90, 1, WORD(60 + 4 * n), 100);
            for (int k = 0; k < 3; ++k) {
                const std::vector<Series> block = Play(host, b.outs, kBlock);
                for (size_t o = 0; o < block.size(); ++o) {
                    float peak = 0.0f;
                    for (float v : block[o])
                        peak = std::max(peak, std::abs(v));
                    // Passes for an output that has left the schematic and for one that is still
                    // there and plays zeros. A buffer left unwritten would have a peak of 7 and
                    // fail.
                    if (o == silentOut)
                        EXPECT_EQ(peak, 0.0f) << "output " << o << " sounds, block " << k;
                    else if (o != 0 || gone == kModule)
                        EXPECT_GT(peak, 0.0f) << "output " << o << " is silent, block " << k;
                }
            }
        }
}

// Undo of deleting many ends at once (each one put back builds the programs again) plays as before.
TEST_F(PutBackTest, UndoOfDeletingThirtyEndsPlaysAsBefore) {
    testenv::ScopedPluginMode plugin;
    // With chain 0 the thirty ends read the Sine directly; with 8 there are 30 * 8 = 240 more Adds
    // for the programs to take in.
    for (int chain : {0, 8}) {
        SCOPED_TRACE("chains of " + std::to_string(chain) + " Adds");
        Restart(true);
        Built b = Build(30, chain);
        m_synth->Recompile(true);
        CTestHostWrapper host(*m_synth);
        // The Mono Outs are found through the ends' links, so they are collected before the ends
        // are deleted. They are not deleted themselves, and the pointers serve for both
        // recordings.
        std::vector<CInst*> outs;
        for (CInst* end : b.extraEnds)
            outs.push_back(end->GetOutput(0)->GetLink(0)->GetInput()->GetOwner());
        host.Midi(0x90, 1, 60, 100);
        // The reference is this schematic's own first block after compiling, not a separate fresh
        // build.
        const std::vector<Series> before = Play(host, outs, kBlock);
        std::vector<CInstRef> refs;
        for (CInst* end : b.extraEnds)
            refs.emplace_back(end);
        m_window->m_modifier.SetSelection(refs);
        m_window->DeleteSelection();
        // Undo follows the delete at once, with no window events handled and no block played in
        // between, unlike in the other tests.
        m_window->Undo();
        ProcessGuiEvents(0);
        m_window->m_modifier.SetSelection({});
        // Runs one block after the Undo without checking it, then the same note is started again
        // for the block that is compared.
        Play(host, outs, kBlock);
        host.Midi(0x90, 1, 60, 100);
        const std::vector<Series> after = Play(host, outs, kBlock);
        EXPECT_TRUE(Same(after, before));
    }
}

} // namespace
} // namespace putback
