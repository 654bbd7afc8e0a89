// The MIDI filter and extractor components: what passes, what is announced, what is kept.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_env.h"
#include "io/audio_midi/midi_filters.h"
#include "midi_fixture.h"

namespace {

using miditest::CMidiSink;
using miditest::CMidiSource;
using miditest::Received;

// Sends hand-made messages through one filter or extractor at a time and checks the result. A
// source component passes the message to the component under test, whose outputs lead to recording
// sinks; a number source can feed input 1 with the channel, note, port or controller to match.
// Filters are judged by what reaches the sink, extractors by which outputs fire and which values
// can be read back. The last two tests watch global state, the redraw flag and the app hooks, and
// reset it themselves.
CMidiMessage Msg(int status, int channel, int data1, int data2, int port = -1) {
    return {WORD(status), short(channel), WORD(data1), WORD(data2), nullptr, 0, short(port)};
}

// Messages hold only a pointer to these bytes, so the array has to outlive them. The length 3 in
// SysexMsg must follow its size.
const BYTE kSysex[] = {0xF0, 0x01, 0xF7};
// All number fields are zero; the non-null byte pointer is what marks it as sysex.
CMidiMessage SysexMsg() {
    return {0, 0, 0, 0, kSysex, 3, -1};
}

// Converts a sent message to the form the sink records, copying the sysex bytes, so both sides
// compare with ==.
Received Got(const CMidiMessage& m) {
    Received r{m.status, m.channel, m.data1, m.data2, m.port, {}, m.sysex != nullptr};
    if (m.sysex)
        r.sysex.assign(m.sysex, m.sysex + m.sysexLength);
    return r;
}

class MidiFiltersTest : public miditest::MidiComponentTest {
protected:
    // source -> component(type) -> sink, with an Int source at input 1 when value is given.
    struct Chain {
        CMidiSource* source;
        CInst* component;
        CMidiSink* sink;
        // Null when the chain is built without a number.
        audiotest::CValueSource* number;
    };
    // The number is ignored unless withNumber is set. The "Set Port: unlinked" case passes 5 and
    // still expects port 3 to survive.
    Chain Build(int typeId, bool withNumber, int number = 0) {
        Chain c{MidiSource(), Add(typeId), Sink(), nullptr};
        Link(c.source, 0, c.component, 0);
        // A component without outputs has nothing to link, so its sink stays empty.
        if (c.component->GetOutputCount() > 0)
            Link(c.component, 0, c.sink, 0);
        if (withNumber) {
            c.number = Source();
            c.number->m_int = number;
            Link(c.number, 1, c.component, 1);
        }
        return c;
    }
};

// Sysex carries channel 0, so the channel filter lets it through only when set to 0. Note Equal
// compares the first data byte whatever the status, so controller 7 passes as "note" 7.
TEST_F(MidiFiltersTest, FiltersPassOnlyMatchingMessages) {
    struct Case {
        const char* what;
        int typeId;
        bool linked;
        int number;
        CMidiMessage message;
        bool passes;
        int portAfter;
    } cases[] = {
        {"Filter: channel 10", 367, true, 10, Msg(0x90, 10, 60, 1), true, -1},
        {"Filter: another channel", 367, true, 10, Msg(0x90, 9, 60, 1), false, -1},
        {"Filter: sysex for channel 0", 367, true, 0, SysexMsg(), true, -1},
        {"Filter: sysex for channel 1", 367, true, 1, SysexMsg(), false, -1},
        {"Note Equal: note on", 212, true, 60, Msg(0x90, 1, 60, 1), true, -1},
        {"Note Equal: any status", 212, true, 7, Msg(0xB0, 1, 7, 1), true, -1},
        {"Note Equal: other note", 212, true, 60, Msg(0x90, 1, 61, 1), false, -1},
        {"Filter Port: same port", 517, true, 2, Msg(0x90, 1, 60, 1, 2), true, 2},
        {"Filter Port: no port", 517, true, 2, Msg(0x90, 1, 60, 1, -1), false, -1},
        {"Set Port: linked", 518, true, 5, Msg(0x90, 1, 60, 1), true, 5},
        {"Set Port: unlinked", 518, false, 5, Msg(0x90, 1, 60, 1, 3), true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain = Build(c.typeId, c.linked, c.number);
        chain.source->Send(c.message);
        // The expected message is the sent one with only the port replaced: with Set Port linked
        // to 5, port -1 goes out as 5 and nothing else changes.
        CMidiMessage after = c.message;
        after.port = short(c.portAfter);
        if (c.passes) {
            EXPECT_EQ(chain.sink->Messages(), std::vector{Got(after)});
        } else {
            EXPECT_EQ(chain.sink->Count(), 0u);
        }
        EXPECT_EQ(chain.source->m_last.port, c.portAfter); // Set Port writes into the record
    }
}

// The extractors: the value read back and the outputs announced after each message.
TEST_F(MidiFiltersTest, ExtractorsAnnounceByTheirRules) {
    struct Step {
        CMidiMessage message;
        int value;                  // R2L_GetInt on output 0
        std::vector<int> announced; // outputs announced, in order
    };
    struct Case {
        const char* what;
        int typeId;
        // -1 leaves input 1 unlinked.
        int number; // controller at input 1 (CC)
        std::vector<Step> steps;
    };
    // Get Port fires on every message, even with an unchanged port. Aftertouch and Pitch Bend fire
    // only when the value changes. The bend is data2 * 128 + data1, so 0 and 64 give 8192, which
    // is already the resting value and stays silent, while 127 and 127 give 16383. Control Change
    // fires output 0 on a new value and output 1 on every match, on any channel tried here. The
    // Splitter fires all five outputs for a short message and none for sysex.
    const std::vector<Case> cases = {
        {"Get Port", 516, -1, {{Msg(0x90, 1, 60, 1, -1), -1, {0}}, {Msg(0x90, 1, 60, 1, 3), 3, {0}},
                               {Msg(0x90, 1, 60, 1, 3), 3, {0}}}},
        {"Aftertouch", 234, -1, {{Msg(0xD0, 4, 50, 0), 50, {0}}, {Msg(0xD3, 4, 50, 0), 50, {}},
                                 {Msg(0xD0, 4, 50, 0), 50, {}}, {Msg(0xA0, 4, 70, 0), 50, {}},
                                 {Msg(0xD0, 1, 0, 0), 0, {0}}}},
        {"Pitch Bend", 228, -1, {{Msg(0xE0, 1, 0, 64), 8192, {}}, {Msg(0xE0, 1, 127, 127), 16383, {0}},
                                 {Msg(0x90, 1, 0, 0), 16383, {}}, {Msg(0xE0, 2, 0, 0), 0, {0}}}},
        {"Control Change", 166, 7, {{Msg(0xB0, 1, 7, 64), 64, {0, 1}}, {Msg(0xB0, 1, 7, 64), 64, {1}},
                                    {Msg(0xB0, 1, 8, 10), 64, {}}, {Msg(0x90, 1, 7, 10), 64, {}},
                                    {Msg(0xB0, 5, 7, 0), 0, {0, 1}}}},
        {"Splitter", 235, -1, {{Msg(0x90, 3, 60, 99), 0x90, {0, 1, 2, 3, 4}},
                               {SysexMsg(), 0x90, {}},
                               {Msg(0xB0, 16, 1, 2), 0xB0, {0, 1, 2, 3, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMidiSource* source = MidiSource();
        CInst* extractor = Add(c.typeId);
        Link(source, 0, extractor, 0);
        if (c.number >= 0) {
            audiotest::CValueSource* number = Source();
            number->m_int = c.number;
            Link(number, 1, extractor, 1);
        }
        // One sink per output, at its Int input: the input index of each trigger tells the output.
        std::vector<CMidiSink*> sinks;
        // The position in this list is the output number.
        for (int out = 0; out < extractor->GetOutputCount(); ++out) {
            sinks.push_back(Sink());
            Link(extractor, out, sinks.back(), 2);
        }
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // Each step is judged on its own announcements only.
            for (CMidiSink* s : sinks)
                s->Clear();
            std::vector<std::pair<int, int>> order; // (global id, output)
            source->Send(c.steps[i].message);
            for (size_t out = 0; out < sinks.size(); ++out)
                for (auto [id, in] : sinks[out]->Triggers())
                    order.push_back({id, int(out)});
            // Each sink knows just its own triggers. Sorting by id restores the order across
            // sinks, which relies on later announcements getting higher ids.
            std::sort(order.begin(), order.end());
            std::vector<int> announced;
            std::vector<int> ids;
            for (auto [id, out] : order) {
                announced.push_back(out);
                ids.push_back(id);
            }
            EXPECT_EQ(announced, c.steps[i].announced);
            EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << "a fresh id each";
            // Checked after silent steps too: an ignored message must leave the old value
            // readable.
            EXPECT_EQ(extractor->R2L_GetInt(0, 0), c.steps[i].value);
            EXPECT_EQ(extractor->R2L_GetFloat(0, 0), float(c.steps[i].value));
        }
    }
}

TEST_F(MidiFiltersTest, SplitterValuesAndPitchBendRest) {
    CMidiSource* source = MidiSource();
    auto* split = Add<CInstMidiToInt>(235);
    Link(source, 0, split, 0);
    source->Send(Msg(0xA0, 12, 34, 56));
    // Must not disturb the values kept from the message before it.
    source->Send(SysexMsg());
    // Outputs 0 to 3 are status, channel and the two data bytes. Output 4 reads 0 although the
    // message has port -1.
    EXPECT_EQ((std::vector<int>{split->R2L_GetInt(0, 0), split->R2L_GetInt(0, 1), split->R2L_GetInt(0, 2),
                                split->R2L_GetInt(0, 3), split->R2L_GetInt(0, 4)}),
              (std::vector<int>{0xA0, 12, 34, 56, 0}));

    // The bend rests at 8192 while its input is linked, at 0 with no link.
    auto* bend = Add<CInstMidiPitchBend>(228);
    Link(source, 0, bend, 0);
    source->Send(Msg(0xE0, 1, 1, 1));
    // 1 * 128 + 1.
    EXPECT_EQ(bend->m_bend, 129);
    // Called directly, it drops the current bend and goes back to rest.
    bend->InputLinksChanged(0);
    EXPECT_EQ(bend->m_bend, 8192);
    auto* loose = Add<CInstMidiPitchBend>(228);
    loose->InputLinksChanged(0);
    EXPECT_EQ(loose->m_bend, 0);
}

// The flag is 1 while the output fires and then returns to its earlier value, 0 or 1. This differs
// from the engine's own dispatch, which always ends at 0 in its test.
TEST_F(MidiFiltersTest, ControlChangeDefersRedrawsWhileItAnnounces) {
    CMidiSource* source = MidiSource();
    CInst* cc = Add(166);
    audiotest::CValueSource* number = Source();
    number->m_int = 1;
    Link(number, 1, cc, 1);
    Link(source, 0, cc, 0);
    CMidiSink* sink = Sink();
    // Output 1 fires on every matching message, so one trigger per send is certain.
    Link(cc, 1, sink, 1);
    int during = -1;
    sink->onTrigger = [&] { during = g_deferRedraws.load(); };
    for (BYTE before : {BYTE(0), BYTE(1)}) {
        SCOPED_TRACE(int(before));
        g_deferRedraws = before;
        sink->Clear();
        during = -1;
        source->Send(Msg(0xB0, 1, 1, before + 5));
        EXPECT_EQ(sink->Triggers().size(), 1u);
        EXPECT_EQ(during, 1);
        EXPECT_EQ(g_deferRedraws.load(), before);
    }
    g_deferRedraws = 0;
}

TEST_F(MidiFiltersTest, XMidiOutReachesTheHostOnlyAsAPlugin) {
    // Static, because the callback below has no captures.
    static std::vector<int> s_events;
    CMidiSource* source = MidiSource();
    CInst* out = Add(331);
    Link(source, 0, out, 0);
    // Flattens an event into the code followed by its ints.
    m_synth->m_pluginCallback = [](intptr_t, int code, void* argument) -> intptr_t {
        auto* args = static_cast<CPtrArray*>(argument);
        s_events.push_back(code);
        for (int i = 0; i < args->GetSize(); ++i)
            s_events.push_back(*static_cast<int*>(args->GetData()[i]));
        return 0;
    };
    // Must not be zero, since the engine drops plug-in events without user data.
    m_synth->m_pluginUserData = 1;
    // Plug-in mode: exported and not stand-alone.
    static bool s_exported = false;
    CEngineAppHooks hooks;
    hooks.isExported = [] { return s_exported; };
    SetEngineAppHooks(hooks);
    for (bool exported : {false, true}) {
        SCOPED_TRACE(exported);
        s_exported = exported;
        s_events.clear();
        source->Send(Msg(0x90, 3, 60, 100));
        // Code 1, the status, channel 3 lowered to 2, then both data bytes. Outside plug-in mode
        // nothing is sent.
        const std::vector<int> expected = exported ? std::vector<int>{1, 0x90, 2, 60, 100} : std::vector<int>();
        EXPECT_EQ(s_events, expected);
    }
    // The hooks are global, and this fixture's TearDown does not reset them.
    SetEngineAppHooks(CEngineAppHooks());
}

} // namespace
