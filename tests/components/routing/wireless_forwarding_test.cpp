// Pushes into a Wireless Output reach every matching Wireless Input; typing, initial values and
// the life cycle of both ends.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/midi_message.h"
#include "model/wireless_fixture.h"
#include "platform/gfx/graphics.h"

namespace wirelesstest {
namespace {

// Root: a source probe linked into a Wireless Output A; module S: two Wireless Inputs A, each
// linked to a sink probe.
class WirelessForwardingTest : public WirelessTest {
protected:
    // Both ends carry the name "A", so one relink from the root pairs m_out with m_in1 and m_in2,
    // in the order in which they were added. A failed ASSERT_EQ returns from this helper only: the
    // logs then stay uncleared and the calling test still runs on.
    void BuildLink(int type = ctFloat) {
        m_source = AddProbe(Root(), type);
        m_out = AddOut(Root(), "A", type);
        Link(Root(), m_source, 0, m_out, 0);
        m_s = AddModule(Root(), "S");
        m_in1 = AddIn(m_s, "A", type);
        m_in2 = AddIn(m_s, "A", type);
        m_sink1 = AddProbe(m_s, type);
        m_sink2 = AddProbe(m_s, type);
        Link(m_s, m_in1, 0, m_sink1, 0);
        Link(m_s, m_in2, 0, m_sink2, 0);
        // This has to follow both AddIn calls, because the count of 2 below covers m_in1 and m_in2
        // alike.
        Root()->RelinkWireless();
        ASSERT_EQ(m_out->GetReceiverCount(), 2);
        // Linking sent its own waves.
        m_sink1->m_log.clear();
        m_sink2->m_log.clear();
    }

    // Plain pointers into the model. BuildLink overwrites them on each call, and a test that
    // deletes an instance must not use its pointer afterwards.
    CProbe* m_source = nullptr;
    CInstWirelessOut* m_out = nullptr;
    CInstCustom* m_s = nullptr;
    CInstWirelessIn* m_in1 = nullptr;
    CInstWirelessIn* m_in2 = nullptr;
    CProbe* m_sink1 = nullptr;
    CProbe* m_sink2 = nullptr;
};

// Each wave has its own id, 77 and 78, so the log shows which call arrived. Both sinks must hold
// the same two entries in the order sent.
TEST_F(WirelessForwardingTest, ValuesAndMidiArriveAtEveryReceiver) {
    BuildLink();
    m_source->GetOutput(0)->L2R_TriggerId(77);
    CMidiMessage message;
    message.status = 0x90;
    m_source->GetOutput(0)->L2R_TriggerId(78, &message);
    const std::vector<std::string> expected{"trigger 77@0", "midi 78"};
    EXPECT_EQ(m_sink1->m_log, expected);
    EXPECT_EQ(m_sink2->m_log, expected);
}

// CProbe::Order() is one list shared by the probes, so it is cleared before each further query.
// The direction depends on the query: mouse events and the cursor go from m_sink2 to m_sink1, the
// running query from m_sink1 to m_sink2.
TEST_F(WirelessForwardingTest, MouseAndCursorVisitLastToFirstAndStop) {
    BuildLink();
    // The cast picks the overload: a bare nullptr would fit the CMidiMessage pointer as well.
    m_out->L2R_TriggerId(5, static_cast<MouseEventRecord*>(nullptr), 0);
    EXPECT_EQ(CProbe::Order(), (std::vector<CProbe*>{m_sink2, m_sink1}));

    CProbe::Order().clear();
    // Only m_sink1, which is asked last, has a cursor set. The result 4 therefore shows that the
    // walk goes on past m_sink2.
    m_sink1->m_cursor = 4;
    EXPECT_EQ(m_out->L2R_GetMouseCursor(6, 0, 1.0f, 1.0f), 4);
    EXPECT_EQ(CProbe::Order(), (std::vector<CProbe*>{m_sink2, m_sink1}));

    CProbe::Order().clear();
    // With a hit at m_sink1 the visit list holds that probe alone; m_sink2 records nothing.
    m_sink1->m_hit = true;
    EXPECT_TRUE(m_out->L2R_TriggerId(BYTE(1), nullptr, 1.0f, 1.0f, 0));
    EXPECT_EQ(CProbe::Order(), std::vector<CProbe*>{m_sink1});

    CProbe::Order().clear();
    // The probe hands back its own address as the rule, which tells who answered. The pointer is
    // only compared and must not be dereferenced as a CRule.
    EXPECT_EQ(m_out->L2R_GetRule(7, 0), reinterpret_cast<CRule*>(m_sink1));
    EXPECT_EQ(CProbe::Order(), std::vector<CProbe*>{m_sink1});

    CProbe::Order().clear();
    // The running probe is the second receiver, so the walk has to pass m_sink1, which answers no,
    // before it can return true.
    m_sink2->m_running = true;
    EXPECT_TRUE(m_out->L2R_AmIRunning(8, 0));
    EXPECT_EQ(CProbe::Order(), (std::vector<CProbe*>{m_sink1, m_sink2}));
}

// "Z" has no matching input here. The cursor query then gives -1, not 0, while the others give
// null or false.
TEST_F(WirelessForwardingTest, WithoutReceiversTheQueriesAnswerTheirNeutralValues) {
    CInstWirelessOut* lone = AddOut(Root(), "Z");
    EXPECT_EQ(lone->L2R_GetRule(1, 0), nullptr);
    EXPECT_EQ(lone->L2R_GetMouseCursor(1, 0, 0.0f, 0.0f), -1);
    EXPECT_FALSE(lone->L2R_TriggerId(BYTE(1), nullptr, 0.0f, 0.0f, 0));
    EXPECT_FALSE(lone->L2R_AmIRunning(1, 0));
}

// Three calls leave two entries: the repeat of wave 40 adds nothing, and wave 41 adds m_out again.
// The list itself may thus hold the same output twice.
TEST_F(WirelessForwardingTest, WirelessOutputsAreCollectedOncePerWave) {
    BuildLink();
    CPtrArray list;
    m_out->L2R_GetWirelessOuts(40, &list, 0);
    m_out->L2R_GetWirelessOuts(40, &list, 0);
    m_out->L2R_GetWirelessOuts(41, &list, 0);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list[0], m_out);
}

TEST_F(WirelessForwardingTest, InitialValuesForValueLinksOnly) {
    const struct {
        int type;
        bool sent;
    } cases[] = {{ctFloat, true},   {ctString, true}, {ctTrigger, false}, {ctView, false},
                 {ctPreset, false}, {ctPoly, false},  {ctStream, false}};
    for (const auto& c : cases) {
        // A new CSynth for each round keeps the instances of the round before out of the link, so
        // that BuildLink still finds exactly two receivers.
        m_synth = std::make_unique<CSynth>();
        BuildLink(c.type);
        m_out->SendInitialValues();
        EXPECT_EQ(m_sink1->m_log.size(), c.sent ? 1u : 0u) << c.type;
        // Sending must leave the change depth balanced, also for the types that send nothing.
        EXPECT_EQ(m_synth->m_changeDepth, 0);
        // Cleared so that the next check counts only what m_in1 sends by itself.
        m_sink1->m_log.clear();
        m_in1->SendInitialValues();
        EXPECT_EQ(m_sink1->m_log.size(), c.sent ? 1u : 0u) << "input, type " << c.type;
    }
}

// m_in1 was first in the list and must return to index 0, not be appended behind m_in2.
TEST_F(WirelessForwardingTest, WithdrawnReceiverLeavesAndComesBackAtItsOrderIndex) {
    BuildLink(ctView);
    ASSERT_EQ(m_out->GetReceiver(0), m_in1);
    m_in1->Disconnect();
    EXPECT_EQ(m_out->GetReceiverCount(), 1);
    EXPECT_EQ(m_in1->GetSourceCount(), 1); // keeps its own list
    m_in1->Reconnect();
    ASSERT_EQ(m_out->GetReceiverCount(), 2);
    EXPECT_EQ(m_out->GetReceiver(0), m_in1);
}

// Unlike a withdrawn input, a withdrawn output empties the lists at both ends. Reconnect only
// enters it in m_wirelessOutputs again, exactly once; the receivers come back with Relink.
TEST_F(WirelessForwardingTest, WithdrawnOutputHasNoReceiversUntilTheNextRelink) {
    BuildLink();
    m_out->Disconnect();
    EXPECT_FALSE(m_out->HasReceivers());
    EXPECT_FALSE(m_in1->HasSources());
    EXPECT_EQ(std::count(m_synth->m_wirelessOutputs.begin(), m_synth->m_wirelessOutputs.end(), m_out), 0);
    m_out->Reconnect();
    EXPECT_FALSE(m_out->HasReceivers());
    EXPECT_EQ(std::count(m_synth->m_wirelessOutputs.begin(), m_synth->m_wirelessOutputs.end(), m_out), 1);
    m_out->Relink();
    EXPECT_EQ(m_out->GetReceiverCount(), 2);
}

// A withdrawn input still lists its source, so the order matters: the output is deleted while
// m_in1 is detached, and Reconnect has to drop the stale entry.
TEST_F(WirelessForwardingTest, ReceiverReinstatedAfterItsSourceWasDeletedForgetsTheSource) {
    BuildLink();
    m_in1->Disconnect();
    Root()->GetContents()->DeleteInst(m_out);
    m_in1->Reconnect();
    EXPECT_FALSE(m_in1->HasSources());
    // Pulls through it answer the defaults.
    EXPECT_EQ(m_sink1->GetInput(0)->R2L_GetFloat(3), 0.0f);
}

// After m_in1 goes, m_in2 moves up to index 0. Deleting the output then has to clear the list of
// the input that remains.
TEST_F(WirelessForwardingTest, DeletingEitherEndLeavesNoPointerBehind) {
    BuildLink();
    m_s->GetContents()->DeleteInst(m_in1);
    ASSERT_EQ(m_out->GetReceiverCount(), 1);
    EXPECT_EQ(m_out->GetReceiver(0), m_in2);
    Root()->GetContents()->DeleteInst(m_out);
    EXPECT_FALSE(m_in2->HasSources());
}

TEST_F(WirelessForwardingTest, InputTypeFollowsTheLinkUntilFixed) {
    CProbe* source = AddProbe(Root(), ctString);
    CInstWirelessOut* out = AddOut(Root(), "A", ctTemplate);
    CLink* link = Link(Root(), source, 0, out, 0);
    EXPECT_EQ(out->GetWirelessType(), ctString);
    EXPECT_FALSE(out->IsTyped());
    // Remove takes the link out of the model but does not free it, hence the separate delete.
    // Without the link the type falls back to ctTemplate.
    link->Remove(true);
    delete link;
    EXPECT_EQ(out->GetWirelessType(), ctTemplate);

    out->SetInputType(0, ctInt);
    EXPECT_TRUE(out->IsTyped());
    // The flags add up: 1 for a fixed type, 2 more for ctStream (3), 4 more for ctStreamBoolean
    // (5). Setting ctTemplate returns them to 0.
    EXPECT_EQ(out->m_typeFlags, 1);
    out->SetInputType(0, ctStream);
    EXPECT_EQ(out->m_typeFlags, 3);
    EXPECT_TRUE(out->IsAdaptiveStream());
    out->SetInputType(0, ctStreamBoolean);
    EXPECT_EQ(out->m_typeFlags, 5);
    EXPECT_TRUE(out->IsAdaptiveBoolStream());
    out->SetInputType(0, ctTemplate);
    EXPECT_EQ(out->m_typeFlags, 0);

    CInstWirelessIn* in = AddIn(Root(), "A", ctStream);
    EXPECT_EQ(in->m_typeFlags, 3);
    EXPECT_TRUE(in->IsOutputStream(0));
    // Changing from ctStream to ctFloat drops the stream bit, 3 to 1, but the type stays fixed.
    in->SetOutputType(0, ctFloat);
    EXPECT_EQ(in->m_typeFlags, 1);
    EXPECT_FALSE(in->IsOutputAnyType(0));
}

TEST_F(WirelessForwardingTest, LinkedToAPropertiesPanelAnEmptyCaptionBecomesProperties) {
    auto symbol = std::make_unique<CSymbol>();
    symbol->AddOutput(ctView, 4, 1, "");
    symbol->AddInput(ctView, 0, 1, "");
    symbol->m_typeId = 400;
    // The probe takes the raw symbol pointer before the unique_ptr moves into m_symbols. The move
    // keeps the address, and the fixture then keeps the symbol alive for the probe.
    auto* gui = new CProbe(m_synth.get(), Root(), symbol.get());
    m_symbols.push_back(std::move(symbol));
    Root()->GetContents()->AddInst(gui);

    CInstWirelessOut* out = AddOut(Root(), "", ctView);
    Link(Root(), gui, 0, out, 0);
    EXPECT_EQ(out->m_caption, CString("Properties"));
    CInstWirelessIn* in = AddIn(Root(), "", ctView);
    Link(Root(), in, 0, gui, 0);
    EXPECT_EQ(in->m_caption, CString("Properties"));
    // A caption that is already set survives the same kind of link.
    CInstWirelessOut* named = AddOut(Root(), "Kept", ctView);
    Link(Root(), gui, 0, named, 0);
    EXPECT_EQ(named->m_caption, CString("Kept"));
}

TEST_F(WirelessForwardingTest, NamesAndHelpTexts) {
    CInstWirelessOut* out = AddOut(Root(), "A");
    CInstWirelessOut* moduleOut = AddModuleOut(Root(), "A");
    CInstWirelessIn* in = AddIn(Root(), "A");
    EXPECT_EQ(out->GetTypeName(), CString("Wireless Output"));
    EXPECT_EQ(moduleOut->GetTypeName(), CString("Module Wireless Output"));
    EXPECT_EQ(in->GetTypeName(), CString("Wireless Input"));
    // The help text is compared letter by letter, so an edit to it has to be made here too.
    EXPECT_EQ(
        in->GetHelpText(),
        CString("Wireless link input connector. This automatically creates a wireless link between itself "
                "and matching wirelss outputs above it in the module hierarchy"));
    EXPECT_TRUE(out->IsModuleOutput(0));
    EXPECT_TRUE(in->IsModuleInput(0));
    // Both kinds of output share one class and are told apart by this query, not by
    // IsModuleOutput.
    EXPECT_FALSE(out->IsModuleWirelessOut());
    EXPECT_TRUE(moduleOut->IsModuleWirelessOut());
}

// A copy takes over caption, type and flags, but neither the receivers of an output nor the
// sources of an input.
TEST_F(WirelessForwardingTest, DuplicatesKeepFixedTypesAndSearchAfresh) {
    BuildLink();
    const struct {
        int type;
        BYTE flags;
    } cases[] = {{ctTemplate, 0}, {ctStream, 3}, {ctStreamBoolean, 5}, {ctFloat, 1}};
    for (const auto& c : cases) {
        m_out->SetInputType(0, c.type);
        auto* copy = static_cast<CInstWirelessOut*>(m_out->Duplicate(Root()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetWirelessType(), c.type);
        EXPECT_EQ(copy->m_typeFlags, c.flags);
        EXPECT_EQ(copy->m_caption, CString("A"));
        EXPECT_FALSE(copy->HasPendingPaths());
        EXPECT_FALSE(copy->HasReceivers());
    }
    auto* in = static_cast<CInstWirelessIn*>(m_in1->Duplicate(m_s));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->GetWirelessType(), ctFloat);
    EXPECT_FALSE(in->HasSources());
}

// The glyphs and the module badge are green with a partner, grey without.
TEST_F(WirelessForwardingTest, GlyphColoursFollowTheLinkState) {
    // Comes before the first bitmap is created.
    gfx::Startup();
    BuildLink();
    CInstWirelessOut* lone = AddOut(Root(), "Z");
    // Each call draws on its own 120 by 60 bitmap and reads one pixel, so x and y must lie inside
    // it. The colour comes back as a vector so that a mismatch prints its three channels.
    auto pixel = [](const std::function<void(gfx::Graphics&)>& draw, int x, int y) {
        gfx::Bitmap bitmap(120, 60);
        gfx::Graphics g(&bitmap);
        draw(g);
        const gfx::Color c = bitmap.GetPixel(x, y);
        return std::vector<int>{c.GetR(), c.GetG(), c.GetB()};
    };
    const std::vector<int> green{150, 255, 150};
    EXPECT_EQ(pixel([&](gfx::Graphics& g) { m_out->DrawFace(&g, 0, 0, 10); }, 57, 10), green);
    EXPECT_EQ(pixel([&](gfx::Graphics& g) { lone->DrawFace(&g, 0, 0, 10); }, 57, 10),
              (std::vector<int>{140, 140, 140}));
    EXPECT_EQ(pixel([&](gfx::Graphics& g) { m_in1->DrawFace(&g, 0, 0, 10); }, 12, 10), green);
    // The badge takes its state from the last argument, not from the links of m_s, and its grey is
    // 210 where the glyph has 140.
    EXPECT_EQ(pixel([&](gfx::Graphics& g) { m_s->DrawTransmitterBadge(&g, 20, 20, 10, true); }, 20, 27),
              green);
    EXPECT_EQ(pixel([&](gfx::Graphics& g) { m_s->DrawTransmitterBadge(&g, 20, 20, 10, false); }, 20, 27),
              (std::vector<int>{210, 210, 210}));
}

// The last check asks about a probe that is a GUI item but hangs on m_in1, so being one is not
// enough: the input must lead to it.
TEST_F(WirelessForwardingTest, GuiItemsBelowAReceiver) {
    BuildLink(ctView);
    m_sink1->m_guiItem = true;
    EXPECT_TRUE(m_in1->FeedsGuiItem(m_sink1));
    EXPECT_FALSE(m_in1->FeedsGuiItem(m_sink2));
    EXPECT_FALSE(m_in2->FeedsGuiItem(m_sink1));
}

// MIDI crosses the link on its own thread while the GUI thread rebuilds the receiver list.
TEST_F(WirelessForwardingTest, MidiCrossesWhileTheReceiversAreRelinked) {
    BuildLink(ctMidi);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // The thread uses stop and sent by reference, so it must be joined before they go out of
    // scope. A fatal assertion between here and the join would return early and destroy a joinable
    // std::thread, which ends the process.
    std::thread midi([&] {
        CMidiMessage message;
        message.status = 0x90;
        while (!stop.load()) {
            m_out->L2R_TriggerId(1, &message, 0);
            ++sent;
        }
    });
    // Waits for the first message, so that the rebuilds really overlap with sending.
    while (sent.load() == 0)
        std::this_thread::yield();
    // At least 2000 rebuilds, and until a hundred messages crossed meanwhile.
    const int before = sent.load();
    // Even steps detach, odd steps relink, so messages meet both an empty and a full list.
    for (int i = 0; i < 2000 || sent.load() - before < 100; ++i) {
        if (i % 2)
            m_out->Relink();
        else
            m_out->DetachReceivers();
    }
    // Must come before the join, or the sending loop would never end.
    stop = true;
    midi.join();
    // The loop can run beyond 2000 steps and end on an even one, for example i = 2000, which
    // leaves the list detached. This relink makes the final count certain.
    m_out->Relink();
    EXPECT_EQ(m_out->GetReceiverCount(), 2);
}

} // namespace
} // namespace wirelesstest
