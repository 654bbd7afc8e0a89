// Loops the editor takes with no key held, on a schematic that plays on a JACK server: an
// output's Code output into Bus Create's names, whose change rebuilds the program that the Code
// output announces, a stream loop through both data inputs of a Selector, and loops through
// components that pass the walks on. Each runs in a process of its own under a bound: a walk or an
// announcement that never ends overflows the stack or never returns.
#include <string>
#include <vector>

#include "components/routing/bus_create.h"
#include "components/routing/split_string.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/midi_message.h"
#include "engine/synth_host.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "support/bounded_run.h"
#include "window_jack_fixture.h"

namespace buildloops {
namespace {

using namespace polyjack;

constexpr int kTpOutId = 487;
constexpr int kBusCreateId = 134;
constexpr int kSineId = 33;
constexpr int kLowPassId = 79;
constexpr int kSelectorId = 137;
constexpr int kMultiplexerId = 149;
// The Template module input and output.
constexpr int kModuleInputId = 138;
constexpr int kModuleOutputId = 139;

class BuildLoopsJackTest : public WindowJackTest {
public:
    using WindowJackTest::AddIn;
    using WindowJackTest::AddModule;
    using WindowJackTest::LinkIn;
    using WindowJackTest::Root;

protected:
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // As the editor links with no key held: false when its rules refuse the link.
    bool LinkAsEditor(CInst* from, int out, CInst* to, int in) {
        if (!M()->CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in))
            return false;
        m_wnd->PerformAction(new ActCreateNewLink(M(), CInstRef(from), out, CInstRef(to), in, false, true));
        return to->GetInput(in)->GetLinkCount() > 0;
    }
};

// The names Bus Create reads from the last announcement are those of the program that runs: the
// build the names asked for was announced once more, and what that announcement asked ended there.
TEST_F(BuildLoopsJackTest, CodeOutputIntoBusCreateNamesBuildsAndEnds) {
    struct Case {
        const char* name;
        bool asio; // else a TP Out, which builds without a device
    };
    for (const Case& c : {Case{"ASIO Out", true}, Case{"TP Out", false}}) {
        SCOPED_TRACE(c.name);
        testenv::ExpectReturnsInTime("the link and the builds it starts", [&] {
            CScopedMessageRecorder messages;
            CInst* out = c.asio ? static_cast<CInst*>(StartOutput()) : AddIn(Root(), kTpOutId);
            auto* bus = static_cast<CInstBusGroup*>(AddIn(Root(), kBusCreateId));
            ASSERT_TRUE(out && bus);
            if (c.asio)
                ASSERT_TRUE(Play(kSomeBlocks));
            ASSERT_TRUE(LinkAsEditor(out, 0, bus, 0));
            ProcessGuiEvents(10);
            CStringArray names;
            SplitString(out->R2L_GetString(out->NextTriggerId(), 0, 0), &names, ",", false);
            ASSERT_GT(names.GetSize(), 0);
            EXPECT_EQ(bus->NameCount(), names.GetSize());
            if (c.asio)
                EXPECT_TRUE(Play(kSomeBlocks)) << "the program stopped";
            // Undone and done again, the same.
            m_wnd->Undo();
            m_wnd->Redo();
            EXPECT_GT(bus->NameCount(), 0);
            if (c.asio)
                EXPECT_TRUE(Play(kSomeBlocks)) << "the program stopped";
        });
    }
}

// Sine -> LowPass -> both data inputs of a Selector that selects the second, the Selector into
// the output and back into the Sine: the walk that initialises the program meets the Selector
// again through the first input, quietly, and through the second with the build's id.
TEST_F(BuildLoopsJackTest, StreamLoopThroughASelectorPlays) {
    testenv::ExpectReturnsInTime("the loop's builds", [&] {
        CScopedMessageRecorder messages;
        CInstAsioOut* out = StartOutput();
        CInst* sine = AddIn(Root(), kSineId);
        CInst* lowPass = AddIn(Root(), kLowPassId);
        CInst* selector = AddIn(Root(), kSelectorId);
        audiotest::CValueSource* selection = Source();
        ASSERT_TRUE(out && sine && lowPass && selector);
        ASSERT_TRUE(LinkAsEditor(selection, 1, selector, 0));
        selection->SendInt(1);
        ASSERT_TRUE(LinkAsEditor(sine, 0, lowPass, 0));
        ASSERT_TRUE(LinkAsEditor(lowPass, 0, selector, 1));
        ASSERT_TRUE(LinkAsEditor(lowPass, 0, selector, 2));
        ASSERT_TRUE(LinkAsEditor(selector, 0, out, 0));
        ASSERT_TRUE(Play(kSomeBlocks));
        EXPECT_TRUE(LinkAsEditor(selector, 0, sine, 0)) << "the loop is refused";
        ProcessGuiEvents(10);
        m_synth->Recompile(true);
        EXPECT_TRUE(Play(kSomeBlocks)) << "the program stopped";
    });
}

// Loops made only of components that pass the build walks on: a module whose input feeds its
// output, a Multiplexer, a Selector, each linked from its output into its own input while it
// plays. The walks end at the link they came round to.
TEST_F(BuildLoopsJackTest, LoopsThroughPassingComponentsPlay) {
    struct Case {
        const char* name;
        // The component the loop goes through, and the input its output is linked back into.
        CInst* (*make)(BuildLoopsJackTest& t);
        int loopInput;
    };
    const Case cases[] = {
        {"module passing its input to its output",
         [](BuildLoopsJackTest& t) -> CInst* {
             CInstCustom* m = t.AddModule();
             CInst* in = t.AddIn(m, kModuleInputId);
             CInst* out = t.AddIn(m, kModuleOutputId);
             t.LinkIn(m, in, 0, out, 0);
             return m;
         },
         0},
        {"Multiplexer", [](BuildLoopsJackTest& t) { return t.AddIn(t.Root(), kMultiplexerId); }, 1},
        {"Selector", [](BuildLoopsJackTest& t) { return t.AddIn(t.Root(), kSelectorId); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ExpectReturnsInTime("the loop's builds", [&] {
            CScopedMessageRecorder messages;
            CInstAsioOut* out = StartOutput();
            CInst* through = c.make(*this);
            ASSERT_TRUE(out && through);
            ASSERT_TRUE(LinkAsEditor(through, 0, out, 0));
            ASSERT_TRUE(Play(kSomeBlocks));
            EXPECT_TRUE(LinkAsEditor(through, 0, through, c.loopInput)) << "the loop is refused";
            ProcessGuiEvents(10);
            m_synth->Recompile(true);
            EXPECT_TRUE(Play(kSomeBlocks)) << "the program stopped";
        });
    }
}

} // namespace
} // namespace buildloops

namespace buildloops {
namespace {

// The schematic's MIDI input from the host.
constexpr int kHostMidiInId = 6;

// The host's MIDI into a component that passes MIDI on, its output linked back into its own input as
// the editor allows: a note and an all-notes-off from the host go round the loop once and end.
TEST_F(BuildLoopsJackTest, MidiLoopsThroughPassingComponentsEnd) {
    struct Case {
        const char* name;
        CInst* (*make)(BuildLoopsJackTest& t);
        int midiInput; // the input the MIDI In feeds and the loop comes back into
    };
    const Case cases[] = {
        {"module passing its input to its output",
         [](BuildLoopsJackTest& t) -> CInst* {
             CInstCustom* m = t.AddModule();
             CInst* in = t.AddIn(m, kModuleInputId);
             CInst* out = t.AddIn(m, kModuleOutputId);
             t.LinkIn(m, in, 0, out, 0);
             return m;
         },
         0},
        {"Multiplexer", [](BuildLoopsJackTest& t) { return t.AddIn(t.Root(), kMultiplexerId); }, 1},
        {"Selector", [](BuildLoopsJackTest& t) { return t.AddIn(t.Root(), kSelectorId); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ExpectReturnsInTime("a note sent round the loop", [&] {
            CScopedMessageRecorder messages;
            CInst* midiIn = AddIn(Root(), kHostMidiInId);
            CInst* through = c.make(*this);
            ASSERT_TRUE(midiIn && through);
            ASSERT_TRUE(LinkAsEditor(midiIn, 0, through, c.midiInput));
            EXPECT_TRUE(LinkAsEditor(through, 0, through, c.midiInput)) << "the loop is refused";
            ProcessGuiEvents(10);
            CMidiMessage message;
            message.status = 0x90;
            message.channel = 1;
            message.data1 = 60;
            message.data2 = 100;
            m_synth->Lock();
            HostMidiEvent(*m_synth, message);
            HostAllNotesOff(*m_synth);
            m_synth->Unlock();
            ProcessGuiEvents(10);
        });
    }
}

} // namespace
} // namespace buildloops
