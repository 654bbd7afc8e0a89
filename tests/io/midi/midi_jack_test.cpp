// The MIDI port layer and the MIDI components on a JACK server of the test's own: a test
// client's output feeds a MIDI In, a MIDI Out feeds a test client's input.
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/audio_midi/midi_devices.h"
#include "io/audio_midi/midi_in_out.h"
#include "midi_fixture.h"
#include "platform/base/propagation.h"
#include "platform/midi/midi_ports.h"
#include "platform/ui/application.h"
#include "support/jack_server.h"

namespace {

using audiotest::WaitFor;
using miditest::CMidiSink;
using miditest::Received;
using miditest::Short;
using testenv::JackServer;

using Bytes = std::vector<unsigned char>;

Bytes Sysex(size_t length) {
    Bytes s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<unsigned char>((i * 7) % 0x80);
    s.front() = 0xF0;
    s.back() = 0xF7;
    return s;
}

// A test client's input port: records every message as bytes (on JACK's thread).
class TargetClient {
public:
    explicit TargetClient(const std::string& client) : m_in(RtMidi::UNIX_JACK, client) {
        m_in.ignoreTypes(false, false, false);
        m_in.setCallback(&Record, this);
        m_in.openVirtualPort("in");
    }
    std::vector<Bytes> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

private:
    static void Record(double, std::vector<unsigned char>* m, void* self) {
        auto* t = static_cast<TargetClient*>(self);
        std::lock_guard<std::mutex> lock(t->m_mutex);
        t->m_messages.push_back(*m);
    }
    RtMidiIn m_in;
    std::mutex m_mutex;
    std::vector<Bytes> m_messages;
};

// The index of the device list entry of a test client's port, -1 when absent.
int FindDevice(bool input, const std::string& client, const std::string& port) {
    const int count = input ? CMidiLMain::MidiGetInDeviceCount() : CMidiLMain::MidiGetOutDeviceCount();
    for (int i = 0; i < count; ++i) {
        CString name;
        if (input ? CMidiLMain::MidiGetInDeviceName(i, name) : CMidiLMain::MidiGetOutDeviceName(i, name)) {
            const std::string n = name.GetString();
            // JACK names the port "client:port"; the ALSA sequencer adds its numbers after it.
            if (n.rfind(client + ":" + port, 0) == 0)
                return i;
        }
    }
    return -1;
}

class MidiJackTest : public miditest::MidiComponentTest {
protected:
    static void SetUpTestSuite() {
        s_server = new JackServer;
        ASSERT_TRUE(s_server->Start()) << s_server->Error();
        setenv("JACK_DEFAULT_SERVER", s_server->Name().c_str(), 1);
        s_sourceName = JackServer::ClientName("midisource");
        s_source = new RtMidiOut(RtMidi::UNIX_JACK, s_sourceName);
        s_source->openVirtualPort("out");
        s_targetName = JackServer::ClientName("miditarget");
        s_target = new TargetClient(s_targetName);
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        s_sourceDevice = FindDevice(true, s_sourceName, "out");
        s_targetDevice = FindDevice(false, s_targetName, "in");
    }
    static void TearDownTestSuite() {
        CMidiLMain::MidiOpenPortsForSynth(nullptr); // closes every port
        delete s_source;
        delete s_target;
        s_source = nullptr;
        s_target = nullptr;
        delete s_server;
        s_server = nullptr;
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
    }
    void SetUp() override {
        MidiComponentTest::SetUp();
        ASSERT_GE(s_sourceDevice, 0);
        ASSERT_GE(s_targetDevice, 0);
        s_target->Clear();
    }
    // A new JACK connection carries messages from the next cycles on: wait a few periods.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }
    static void Send(const Bytes& bytes) {
        std::vector<unsigned char> m = bytes;
        s_source->sendMessage(&m);
    }
    // A MIDI In on the test source's port, feeding a sink.
    std::pair<CInstXMidiIn*, CMidiSink*> ListeningMidiIn() {
        auto* in = Add<CInstXMidiIn>(miditest::kMidiInId);
        CMidiSink* sink = Sink();
        Link(in, 0, sink, 0);
        in->ToggleOption(s_sourceDevice + 1);
        EXPECT_TRUE(in->IsSelected(s_sourceDevice + 1));
        Settle();
        return {in, sink};
    }

    static inline JackServer* s_server = nullptr;
    static inline RtMidiOut* s_source = nullptr;
    static inline TargetClient* s_target = nullptr;
    static inline std::string s_sourceName;
    static inline std::string s_targetName;
    static inline int s_sourceDevice = -1;
    static inline int s_targetDevice = -1;
};

TEST_F(MidiJackTest, DeviceListsShowOtherClientsOnly) {
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(m_synth.get(), s_sourceDevice));
    CMidiLMain::MidiRescanDevices();
    const std::string own = CMidiLMain::MidiGetClientName();
    for (int i = 0; i < CMidiLMain::MidiGetInDeviceCount(); ++i) {
        CString name;
        ASSERT_TRUE(CMidiLMain::MidiGetInDeviceName(i, name));
        EXPECT_NE(std::string(name.GetString()).rfind(own, 0), 0u) << name.GetString();
    }
    EXPECT_EQ(FindDevice(true, s_sourceName, "out"), s_sourceDevice);
    EXPECT_EQ(FindDevice(false, s_targetName, "in"), s_targetDevice);
}

TEST_F(MidiJackTest, InputOfEveryKindAndChannelReachesMidiIn) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    std::vector<Received> expected;
    for (int status : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0}) {
        for (int channel = 0; channel < 16; ++channel) {
            const bool twoBytes = status == 0xC0 || status == 0xD0;
            const int data1 = (status >> 4) + channel;
            const int data2 = twoBytes ? 0 : 127 - channel;
            if (twoBytes)
                Send({static_cast<unsigned char>(status | channel), static_cast<unsigned char>(data1)});
            else
                Send({static_cast<unsigned char>(status | channel), static_cast<unsigned char>(data1),
                      static_cast<unsigned char>(data2)});
            Send({0xF8}); // clock
            Send({0xFE}); // active sensing
            expected.push_back(Short(status, channel + 1, data1, data2));
        }
    }
    const Bytes sysex = Sysex(2500);
    Send(sysex);
    ASSERT_TRUE(WaitFor([&] { return sink->Count() >= expected.size() + 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // nothing more may follow
    std::vector<Received> got = sink->Messages();
    ASSERT_EQ(got.size(), expected.size() + 3) << "dropped " << CMidiLMain::MidiGetInDroppedCount(s_sourceDevice);
    std::vector<Received> shorts(got.begin(), got.begin() + long(expected.size()));
    EXPECT_EQ(shorts, expected);
    Bytes joined;
    for (size_t i = expected.size(); i < got.size(); ++i) {
        const Received& piece = got[i];
        EXPECT_TRUE(piece.isSysex);
        EXPECT_LE(piece.sysex.size(), 1000u);
        EXPECT_EQ(piece.status + piece.channel + piece.data1 + piece.data2, 0);
        EXPECT_EQ(piece.port, -1);
        joined.insert(joined.end(), piece.sysex.begin(), piece.sysex.end());
    }
    EXPECT_EQ(joined, sysex);
    in->ToggleOption(s_sourceDevice + 1);
}

TEST_F(MidiJackTest, MidiOutSendsByTheRules) {
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    out->ToggleOption(s_targetDevice);
    ASSERT_TRUE(out->IsSelected(s_targetDevice));
    EXPECT_EQ(m_synth->m_midiPorts[CSynth::kMidiOutSlots + s_targetDevice], out);
    Settle();
    const Bytes sysex = Sysex(300);
    struct Case {
        CMidiMessage message;
        Bytes wire;
    } cases[] = {
        {{0x90, 10, 60, 100, nullptr, 0, -1}, {0x99, 60, 100}},
        {{0xC0, 1, 5, 77, nullptr, 0, 3}, {0xC0, 5}}, // two bytes; the port field is not read
        {{0xD0, 16, 40, 0, nullptr, 0, -1}, {0xDF, 40}},
        {{0xB0, 2, 0x107, 0x140, nullptr, 0, -1}, {0xB1, 0x07, 0x40}}, // data cut to one byte
        {{0, 0, 0, 0, sysex.data(), int(sysex.size()), -1}, sysex},
    };
    std::vector<Bytes> expected;
    for (Case& c : cases) {
        out->L2R_TriggerId(m_synth->NextTriggerId(), &c.message, 0);
        expected.push_back(c.wire);
    }
    ASSERT_TRUE(WaitFor([&] { return s_target->Messages().size() >= expected.size(); }));
    EXPECT_EQ(s_target->Messages(), expected);

    // Nothing goes out on a port without a device or outside the table.
    const BYTE bytes[] = {0xF0, 0x01, 0xF7};
    for (int port : {-1, 100, s_targetDevice + 1}) {
        EXPECT_FALSE(CMidiLMain::MidiSendShortMessage(port, 0x90, 0, 1, 1)) << port;
        EXPECT_FALSE(CMidiLMain::MidiSendLongMessage(short(port), bytes, 3)) << port;
    }
    EXPECT_EQ(m_messages.Count(), 0);
    out->ToggleOption(s_targetDevice);
    EXPECT_EQ(m_synth->m_midiPorts[CSynth::kMidiOutSlots + s_targetDevice], nullptr);
    EXPECT_TRUE(CMidiLMain::MidiIsOutPortOpen(s_targetDevice)); // deselecting leaves it open
}

TEST_F(MidiJackTest, PortsRebindDetachAndRefuse) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    // One port cannot serve two MIDI In of one engine.
    auto* second = Add<CInstXMidiIn>(miditest::kMidiInId);
    EXPECT_TRUE(second->IsOptionUnavailable(s_sourceDevice + 1));
    second->ToggleOption(s_sourceDevice + 1);
    EXPECT_FALSE(second->IsSelected(s_sourceDevice + 1));
    EXPECT_EQ(m_synth->m_midiPorts[s_sourceDevice], in);

    // Another engine's open only rebinds: same receiver, the port is not reopened.
    CKvMidiReceiver* receiver = CMidiLMain::MidiGetReceiver(s_sourceDevice);
    ASSERT_NE(receiver, nullptr);
    CSynth other;
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(&other, s_sourceDevice));
    EXPECT_EQ(CMidiLMain::MidiGetReceiver(s_sourceDevice), receiver);
    EXPECT_EQ(receiver->m_pSynth.load(), &other);
    Send({0x90, 1, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink->Count(), 0u); // the other engine has no MIDI In there

    // Back to this engine; detaching drops input and leaves the port open.
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(m_synth.get(), s_sourceDevice));
    Send({0x90, 2, 2});
    ASSERT_TRUE(WaitFor([&] { return sink->Count() == 1; }));
    CMidiLMain::MidiDetachSynth(m_synth.get());
    EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(s_sourceDevice));
    Send({0x90, 3, 3});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink->Count(), 1u);

    // MidiDetachSynth returns only once a dispatch into the engine has finished.
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(m_synth.get(), s_sourceDevice));
    std::atomic<bool> inside{false};
    sink->onMessage = [&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        inside = false;
    };
    Send({0x90, 4, 4});
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    CMidiLMain::MidiDetachSynth(m_synth.get());
    EXPECT_FALSE(inside.load());
    sink->onMessage = nullptr;

    // Ports outside the table or the device list are refused without touching the tables.
    const int count = CMidiLMain::MidiGetInDeviceCount();
    for (int port : {-1, count, 100}) {
        EXPECT_FALSE(CMidiLMain::MidiOpenInPort(m_synth.get(), port)) << port;
        EXPECT_EQ(CMidiLMain::MidiGetReceiver(port), nullptr) << port;
        EXPECT_FALSE(CMidiLMain::MidiIsInPortOpen(port)) << port;
        EXPECT_FALSE(CMidiLMain::MidiOpenOutPort(m_synth.get(), port)) << port;
    }
    // An open output port opens again.
    ASSERT_TRUE(CMidiLMain::MidiOpenOutPort(m_synth.get(), s_targetDevice));
    ASSERT_TRUE(CMidiLMain::MidiOpenOutPort(m_synth.get(), s_targetDevice));
    Settle();
    EXPECT_TRUE(CMidiLMain::MidiSendShortMessage(s_targetDevice, 0x90, 0, 1, 1));
    ASSERT_TRUE(WaitFor([&] { return s_target->Messages().size() == 1; }));
}

TEST_F(MidiJackTest, AStalledDispatchDropsAndCountsWithoutBlockingJack) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    // RtMidi's sender drops silently when its own ring overflows under load, and a JACK client
    // starved by the machine misses whole cycles: the port's own count of what it was handed is
    // what the received and the dropped records must add up to.
    Settle();
    const uint64_t droppedBefore = CMidiLMain::MidiGetInDroppedCount(s_sourceDevice);
    const uint64_t receivedBefore = CMidiLMain::MidiGetInReceivedCount(s_sourceDevice);
    const uint64_t sinkBefore = sink->Count();
    auto received = [&] { return CMidiLMain::MidiGetInReceivedCount(s_sourceDevice) - receivedBefore; };
    auto dropped = [&] { return CMidiLMain::MidiGetInDroppedCount(s_sourceDevice) - droppedBefore; };
    constexpr int kSent = 15000;
    uint64_t droppedWhileStalled = 0;
    {
        // The dispatch thread waits for this lock; JACK's thread goes on filling the ring.
        CPropagationLock stall;
        for (int i = 0; i < kSent; ++i) {
            Send({0x90, static_cast<unsigned char>(i % 128), 1});
            if (i % 300 == 299)
                std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        WaitFor([&] { return dropped() > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        droppedWhileStalled = dropped();
    }
    EXPECT_GT(droppedWhileStalled, 0u);
    // The sender's ring drains: wait until the port is handed nothing more.
    for (uint64_t seen = ~0ull; seen != received();) {
        seen = received();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(WaitFor([&] { return received() > 0 && sink->Count() - sinkBefore + dropped() >= received(); }))
        << "received " << sink->Count() - sinkBefore << " dropped " << dropped() << " handed " << received();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink->Count() - sinkBefore + dropped(), received());
    EXPECT_LE(received(), uint64_t(kSent));
    in->ToggleOption(s_sourceDevice + 1);
}

TEST_F(MidiJackTest, SelectComponentsChooseByNumber) {
    // Another MIDI In holds the source port, so choosing it fails.
    auto* holder = Add<CInstXMidiIn>(miditest::kMidiInId);
    auto* select = Add<CInstMidiInSelect>(miditest::kMidiInSelectId);
    audiotest::CValueSource* number = Source();
    number->m_int = -1; // linking passes the value on: start with none
    CMidiSink* sink = Sink();
    Link(number, 1, select, 0);
    Link(select, 1, sink, 2); // Currently selected device
    Link(select, 2, sink, 1); // already in use
    const int port = s_sourceDevice + 1;
    struct Case {
        const char* what;
        int value;
        bool holderHasPort;
        int current;
        std::vector<int> inputsReached; // 2 = current device sent, 1 = in-use trigger
    } cases[] = {
        {"PC keyboard", 0, false, 0, {2}},
        {"no device", -1, false, -1, {2}},
        {"the source port", port, false, port, {2}},
        {"the same number again", port, false, port, {}},
        {"outside the list", 60, false, 60, {2}},
        {"a port held by another MIDI In", port, true, -1, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.holderHasPort && !holder->IsSelected(port))
            holder->ToggleOption(port);
        sink->Clear();
        number->SendInt(c.value);
        EXPECT_EQ(select->m_current, c.current);
        EXPECT_EQ(select->R2L_GetInt(0, 1), c.current);
        std::vector<int> reached;
        for (auto [id, input] : sink->Triggers())
            reached.push_back(input);
        EXPECT_EQ(reached, c.inputsReached);
    }
    EXPECT_EQ(m_synth->m_pKeyboardMidiIn, nullptr);
    EXPECT_EQ(m_synth->m_midiPorts[s_sourceDevice], holder);

    auto* outSelect = Add<CInstMidiOutSelect>(miditest::kMidiOutSelectId);
    audiotest::CValueSource* outNumber = Source();
    outNumber->m_int = -1;
    Link(outNumber, 1, outSelect, 1);
    outNumber->SendInt(s_targetDevice);
    EXPECT_EQ(outSelect->m_current, s_targetDevice);
    Settle();
    CMidiMessage note{0x90, 3, 64, 1, nullptr, 0, -1};
    outSelect->L2R_TriggerId(1, &note, 0);
    ASSERT_TRUE(WaitFor([&] { return !s_target->Messages().empty(); }));
    EXPECT_EQ(s_target->Messages().front(), (Bytes{0x92, 64, 1}));
    outNumber->SendInt(-1);
    EXPECT_EQ(outSelect->m_current, -1);
    EXPECT_EQ(m_synth->m_midiPorts[CSynth::kMidiOutSlots + s_targetDevice], nullptr);
}

TEST_F(MidiJackTest, DevicesComponentsListTheChoices) {
    auto* ins = Add<CInstMidiInDevices>(miditest::kMidiInDevicesId);
    auto* outs = Add<CInstMidiOutDevices>(miditest::kMidiOutDevicesId);
    const int inCount = CMidiLMain::MidiGetInDeviceCount();
    EXPECT_EQ(ins->R2L_GetInt(0, 0), inCount + 1);
    std::vector<CString>* names = ins->R2L_GetStringArray(0, 1);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(int(names->size()), inCount + 1);
    EXPECT_EQ((*names)[0], "PC Keyboard");
    EXPECT_EQ(std::string((*names)[size_t(s_sourceDevice + 1)].GetString()), s_sourceName + ":out");
    EXPECT_EQ(ins->R2L_GetStringArray(0, 2), nullptr);
    EXPECT_EQ(ins->R2L_GetIntArray(0, 1), nullptr);
    EXPECT_EQ(outs->R2L_GetInt(0, 0), CMidiLMain::MidiGetOutDeviceCount());
    ASSERT_NE(outs->R2L_GetStringArray(0, 1), nullptr);

    // Availability follows every selection attempt, of any MIDI In or MIDI Out.
    auto* in = Add<CInstXMidiIn>(miditest::kMidiInId);
    in->SelectOption(s_sourceDevice + 1, true);
    EXPECT_EQ((*ins->R2L_GetIntArray(0, 2))[size_t(s_sourceDevice + 1)], 1);
    in->DeselectOption(s_sourceDevice + 1);
    auto* outA = Add<CInstXMidiOut>(miditest::kMidiOutId);
    auto* outB = Add<CInstXMidiOut>(miditest::kMidiOutId);
    struct Step {
        const char* what;
        CInstXMidiOut* who;
        int available;
    } steps[] = {{"selected", outA, 1}, {"held by another MIDI Out", outB, 0}, {"selected again", outA, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.who->SelectOption(s_targetDevice, true);
        EXPECT_EQ((*outs->R2L_GetIntArray(0, 2))[size_t(s_targetDevice)], step.available);
    }
    EXPECT_FALSE(outB->IsSelected(s_targetDevice));
    MidiNoteOutSelection(10000, false); // outside the list: ignored
    outA->DeselectOption(s_targetDevice);
}

TEST_F(MidiJackTest, WithoutDevicesOnlyThePcKeyboardIsListed) {
    const std::string server = s_server->Name();
    setenv("JACK_DEFAULT_SERVER", "no-such-server-here", 1);
    CMidiLMain::MidiRescanDevices();
    auto* in = Add<CInstXMidiIn>(miditest::kMidiInId);
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    CMidiLMain::MidiRescanDevices();
    EXPECT_EQ(in->GetOptionCount(), 1);
    EXPECT_EQ(in->GetOptionText(0), "PC Keyboard");
    EXPECT_EQ(out->GetOptionCount(), 0);
    EXPECT_EQ(out->GetEmptyText(), "<no devices>");
}

TEST_F(MidiJackTest, PortsGoToTheEngineThatSelectedThemAndCloseWithTheDocument) {
    const auto listening = ListeningMidiIn();
    CMidiSink* sink = listening.second;
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    out->ToggleOption(s_targetDevice);
    CSynth other; // selected nothing
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(&other, s_sourceDevice));
    // Only the ports this engine selected come back to it.
    CMidiLMain::MidiOpenPortsForSynth(m_synth.get());
    EXPECT_EQ(CMidiLMain::MidiGetReceiver(s_sourceDevice)->m_pSynth.load(), m_synth.get());
    Send({0x90, 9, 9});
    ASSERT_TRUE(WaitFor([&] { return sink->Count() == 1; }));
    // A null engine closes every port.
    CMidiLMain::MidiOpenPortsForSynth(nullptr);
    EXPECT_FALSE(CMidiLMain::MidiIsInPortOpen(s_sourceDevice));
    EXPECT_FALSE(CMidiLMain::MidiIsOutPortOpen(s_targetDevice));
    EXPECT_EQ(CMidiLMain::MidiGetReceiver(s_sourceDevice), nullptr);
    EXPECT_FALSE(CMidiLMain::MidiSendShortMessage(s_targetDevice, 0x90, 0, 1, 1));
    // The components keep their selection; giving the ports to the engine opens them again.
    CMidiLMain::MidiOpenPortsForSynth(m_synth.get());
    EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(s_sourceDevice));
    EXPECT_TRUE(CMidiLMain::MidiIsOutPortOpen(s_targetDevice));
}

TEST_F(MidiJackTest, AFailedSysexSendIsShownWithoutBlockingTheSender) {
    ASSERT_TRUE(CMidiLMain::MidiOpenOutPort(m_synth.get(), s_targetDevice));
    // On the GUI thread the box comes at once; from the MIDI thread it is posted there.
    EXPECT_FALSE(CMidiLMain::MidiSendLongMessage(short(s_targetDevice), nullptr, 0));
    EXPECT_EQ(m_messages.Count(), 1);
    bool result = true;
    std::thread sender([&] { result = CMidiLMain::MidiSendLongMessage(short(s_targetDevice), nullptr, 0); });
    sender.join(); // returns without waiting for anyone to answer the box
    EXPECT_FALSE(result);
    EXPECT_EQ(m_messages.Count(), 1);
    ASSERT_TRUE(WaitFor([&] {
        ProcessGuiEvents(5);
        return m_messages.Count() == 2;
    }));
    const std::vector<CString> texts = m_messages.Texts();
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_FALSE(texts[0].IsEmpty());
}

TEST(MidiAlsa, VirtualSequencerPortsWhereTheyExist) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing): the JACK MIDI tests cover the layer";
    // With a sequencer the same layer lists its ports first; a virtual port of a test client is
    // one of them.
    const std::string client = JackServer::ClientName("alsasource");
    RtMidiOut source(RtMidi::LINUX_ALSA, client);
    source.openVirtualPort("out");
    CMidiLMain::MidiRescanDevices();
    const int device = FindDevice(true, client, "out");
    ASSERT_GE(device, 0);
    EXPECT_TRUE(CMidiLMain::MidiOpenInPort(nullptr, device));
    EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(device));
    CMidiLMain::MidiCloseInPort(device);
    EXPECT_FALSE(CMidiLMain::MidiIsInPortOpen(device));
}

} // namespace
