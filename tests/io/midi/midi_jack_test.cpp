// The MIDI port layer and the MIDI components on a JACK server of the test's own: a test
// client's output feeds a MIDI In, a MIDI Out feeds a test client's input. The clients run
// without real-time priority beside other work, and JACK MIDI on a loaded machine loses a cycle's
// messages when the reading client misses it, and hands them again when the writing client misses
// the next (the reader finds the old buffer): the tests send a message again until it has
// arrived, and drop the repeats of what arrived.
#include <gmock/gmock.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/direct_sound_jack.h"
#include "io/audio_midi/midi_devices.h"
#include "io/audio_midi/midi_in_out.h"
#include "midi_fixture.h"
#include "platform/base/kept_for_good.h"
#include "platform/base/message_sink.h"
#include "platform/base/options_store.h"
#include "platform/base/propagation.h"
#include "platform/jack/jack_calls.h"
#include "platform/jack/jack_client.h"
#include "platform/midi/midi_ports.h"
#include "platform/ui/application.h"
#include "support/bounded_run.h"
#include "support/jack_server.h"
#include "support/test_env.h"

namespace {

using audiotest::WaitFor;
using miditest::CMidiSink;
using miditest::Received;
using miditest::Short;
using testenv::JackServer;

using Bytes = std::vector<unsigned char>;

// How long a test waits for what must come (the machine may be loaded, the build sanitized).
constexpr int kPatienceMs = 20000;
// A message that has not arrived this long after it was sent goes again: it was most likely lost.
constexpr int kResendAfterMs = 1000;
constexpr int kSendAttempts = 20;

// What arrived, each message once: JACK's repeats come right after the message.
template <class T> std::vector<T> WithoutRepeats(const std::vector<T>& messages) {
    std::vector<T> once;
    for (const T& m : messages)
        if (once.empty() || !(once.back() == m))
            once.push_back(m);
    return once;
}

// A sink's messages as the records the port was handed: the pieces of a sysex joined again.
std::vector<Received> Records(const std::vector<Received>& messages) {
    std::vector<Received> records;
    for (const Received& m : messages) {
        if (m.isSysex && !m.sysex.empty() && m.sysex.front() != 0xF0 && !records.empty() &&
            records.back().isSysex)
            records.back().sysex.insert(records.back().sysex.end(), m.sysex.begin(), m.sysex.end());
        else
            records.push_back(m);
    }
    return records;
}

template <class T> bool EndsWith(const std::vector<T>& messages, const T& last) {
    return !messages.empty() && messages.back() == last;
}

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
    // Made before the client whose JACK threads use them (their start orders the two).
    std::mutex m_mutex;
    std::vector<Bytes> m_messages;
    RtMidiIn m_in;
};

// A test client's MIDI port on a server that ends under it: a client of the program's own kind,
// which the JACK thread closes once the server has ended. libjack keeps one table of clients per
// process: an RtMidi client left open on an ended server gives its entry to the process's next
// client, of another server too, and the clean-up of the ended server's clients at a later open
// deletes that live client instead.
class EndingPeer {
public:
    EndingPeer(const std::string& server, const std::string& client, bool output) {
        CJackClient::Callbacks callbacks;
        callbacks.process = &Process;
        callbacks.arg = this;
        std::vector<jack_port_t*> ports;
        m_opened = m_client.Open(server, client, callbacks) &&
                   m_client.RegisterPorts({{output ? "out" : "in", true, !output}}, ports) && ports[0];
        if (m_opened) {
            if (output)
                m_out.store(ports[0]);
            m_opened = m_client.Activate({});
        }
    }
    bool Opened() const { return m_opened; }

private:
    // An output sends nothing.
    static int Process(jack_nframes_t frames, void* self) {
        jack_port_t* port = static_cast<EndingPeer*>(self)->m_out.load();
        if (void* buffer = port ? jack_port_get_buffer(port, frames) : nullptr)
            jack_midi_clear_buffer(buffer);
        return 0;
    }
    std::atomic<jack_port_t*> m_out{nullptr};
    CJackClient m_client;
    bool m_opened = false;
};

// The index of the device list entry of a test client's port, -1 when absent.
// The port layer's log lines while the object lives.
class LogLines {
public:
    LogLines() { MidiSetLogSink(&Keep); }
    ~LogLines() { MidiSetLogSink(nullptr); }
    static std::string Text() {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_text;
    }

private:
    static void Keep(const char* line) {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text += line;
        s_text += "\n";
    }
    static inline std::mutex s_mutex;
    static inline std::string s_text;
};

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
    static void Send(const Bytes& bytes) {
        std::vector<unsigned char> m = bytes;
        s_source->sendMessage(&m);
    }
    // Input records the source port has been handed, taken or dropped.
    static uint64_t Handed() { return CMidiLMain::MidiGetInReceivedCount(s_sourceDevice); }
    // Sends the messages through the test source, again while they have not arrived (the first
    // cycles of a new connection carry nothing either).
    static bool SendUntil(const std::vector<Bytes>& messages, const std::function<bool()>& arrived) {
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            for (const Bytes& m : messages)
                Send(m);
            if (WaitFor(arrived, kResendAfterMs))
                return true;
        }
        return false;
    }
    // Runs send until the target client's last message is wire.
    static bool SendUntilTargetHears(const std::function<void()>& send, const Bytes& wire) {
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            send();
            if (WaitFor([&] { return EndsWith(s_target->Messages(), wire); }, kResendAfterMs))
                return true;
        }
        return false;
    }
    // Hands a message to the port's receiver as the MIDI dispatch thread does.
    static void Receive(DWORD message) {
        CPropagationLock lock;
        CMidiLMain::MidiGetReceiver(s_sourceDevice)->OnShortMessage(message, 0);
    }
    // A MIDI In of another engine in the slot of the source port, feeding a sink of that engine:
    // it shows what the dispatch handed that engine, and that it has handed it.
    CMidiSink* Witness(CSynth& other) {
        CPropagationLock event;
        CInstCustom* root = other.m_pRootModule;
        CInst* in = root->CreateInstance(&other, root, WORD(miditest::kMidiInId), 0, 0);
        EXPECT_NE(in, nullptr);
        if (!in)
            return nullptr;
        root->GetContents()->AddInst(in);
        auto* sink = new CMidiSink(&other, root, m_sinkSymbol.get(), 0, 0);
        root->GetContents()->AddInst(sink);
        auto* link = new CLink(root);
        link->SetInput(sink->GetInput(0));
        link->SetOutput(in->GetOutput(0));
        root->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        other.m_midiPorts[MidiInSlot(s_sourceDevice)] = in;
        return sink;
    }
    // A MIDI In on the test source's port, feeding a sink.
    // Returns once what an earlier test sent has been handed on, so that counts a test takes as
    // its start add up with what its own sending brings.
    std::pair<CInstXMidiIn*, CMidiSink*> ListeningMidiIn() {
        CInstXMidiIn* in = nullptr;
        CMidiSink* sink = nullptr;
        {
            CPropagationLock event; // the dispatch may still deliver what an earlier test sent
            in = Add<CInstXMidiIn>(miditest::kMidiInId);
            sink = Sink();
            Link(in, 0, sink, 0);
            in->ToggleOption(s_sourceDevice + 1);
            EXPECT_TRUE(in->IsSelected(s_sourceDevice + 1));
        }
        WaitForQuiet(sink);
        return {in, sink};
    }
    // Waits until the port's count of records handed to it and the sink's count have stood
    // still for a while (the sender's ring and the port's ring are empty by then).
    static void WaitForQuiet(CMidiSink* sink) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        uint64_t handed = Handed();
        size_t taken = sink->Count();
        auto stillSince = Clock::now();
        while (Clock::now() - stillSince < std::chrono::milliseconds(300) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Handed() != handed || sink->Count() != taken) {
                handed = Handed();
                taken = sink->Count();
                stillSince = Clock::now();
            }
        }
    }

    // The test source sends note messages at a steady rate on a thread of its own until stopped:
    // 10 every 5 ms is 2,000 a second, more than a schematic that takes 2 ms a message can take.
    class Flood {
    public:
        explicit Flood(int perTick = 10) : m_perTick(perTick), m_thread([this] { Run(); }) {}
        ~Flood() {
            Stop();
            Join();
        }
        void Stop() { m_stop = true; } // from any thread
        void Join() {
            if (m_thread.joinable())
                m_thread.join();
        }

    private:
        void Run() {
            auto next = std::chrono::steady_clock::now();
            for (unsigned sent = 0; !m_stop;) {
                for (int i = 0; i < m_perTick; ++i, ++sent)
                    Send({0x90, static_cast<unsigned char>(sent % 128), 1});
                next += std::chrono::milliseconds(5);
                std::this_thread::sleep_until(next);
            }
        }
        const int m_perTick;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    // A sink that takes slowMs for each message (0: none), as a schematic whose waves are slow.
    // The sink holds its share of the time: nothing is left to undo once an action deletes it.
    static void MakeSlow(CMidiSink* sink, const std::shared_ptr<std::atomic<int>>& slowMs) {
        CPropagationLock lock; // not while a dispatch runs into it
        sink->onMessage = [slowMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs->load()));
        };
    }

    // How long an action of the GUI thread takes while the flood goes on into a sink that takes
    // 2 ms a message (the flood starts once the sink has taken some). Should the action not have
    // returned within kPromptMs, the flood stops and the sink takes no more time, so that a
    // starved action returns late and fails the test rather than hanging it.
    static constexpr int kPromptMs = 2000;
    static int MsDuringFlood(CMidiSink* sink, const std::function<void()>& action) {
        auto slowMs = std::make_shared<std::atomic<int>>(2);
        MakeSlow(sink, slowMs);
        Flood flood;
        const size_t before = sink->Count();
        const auto busyBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (sink->Count() < before + 100 && std::chrono::steady_clock::now() < busyBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(sink->Count(), before + 100) << "the flood never reached the sink";
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPromptMs);
            while (!done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done) {
                flood.Stop();
                *slowMs = 0;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        action();
        const auto took = std::chrono::steady_clock::now() - start;
        done = true;
        watchdog.join();
        *slowMs = 0;
        flood.Stop();
        flood.Join();
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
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
    const uint64_t handedBefore = Handed();
    for (int status : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0}) {
        for (int channel = 0; channel < 16; ++channel) {
            const bool twoBytes = status == 0xC0 || status == 0xD0;
            const int data1 = (status >> 4) + channel;
            const int data2 = twoBytes ? 0 : 127 - channel;
            Bytes message{static_cast<unsigned char>(status | channel), static_cast<unsigned char>(data1)};
            if (!twoBytes)
                message.push_back(static_cast<unsigned char>(data2));
            expected.push_back(Short(status, channel + 1, data1, data2));
            ASSERT_TRUE(SendUntil({message, {0xF8} /* clock */, {0xFE} /* active sensing */},
                                  [&] { return EndsWith(sink->Messages(), expected.back()); }))
                << status << " " << channel;
        }
    }
    const Bytes sysex = Sysex(2500);
    Received whole{0, 0, 0, 0, -1, sysex, true};
    ASSERT_TRUE(SendUntil({sysex}, [&] { return EndsWith(Records(sink->Messages()), whole); }));
    // Every record the port was handed reached the sink: clock and active sensing never came.
    ASSERT_TRUE(
        WaitFor([&] { return Records(sink->Messages()).size() == Handed() - handedBefore; }, kPatienceMs))
        << Records(sink->Messages()).size() << " records of " << Handed() - handedBefore << ", dropped "
        << CMidiLMain::MidiGetInDroppedCount(s_sourceDevice);
    const std::vector<Received> got = sink->Messages();
    expected.push_back(whole);
    EXPECT_EQ(WithoutRepeats(Records(got)), expected);
    // Sysex goes on in pieces of at most 1000 bytes.
    int pieces = 0;
    for (const Received& piece : got) {
        if (!piece.isSysex)
            continue;
        ++pieces;
        EXPECT_LE(piece.sysex.size(), 1000u);
        EXPECT_EQ(piece.status + piece.channel + piece.data1 + piece.data2, 0);
        EXPECT_EQ(piece.port, -1);
    }
    EXPECT_GE(pieces, 3);
    in->ToggleOption(s_sourceDevice + 1);
}

TEST_F(MidiJackTest, AnUnterminatedSysexHoldsNothingBackThatFollowsIt) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    auto sysex = [](const Bytes& bytes) { return Received{0, 0, 0, 0, -1, bytes, true}; };
    Bytes longOpen = Sysex(2500);
    longOpen.pop_back();
    // Each case's events go out together, again until its last (a channel message) has come; a
    // JACK event is a whole message, except where a sysex goes on in the next event.
    struct Case {
        const char* what;
        std::vector<Bytes> events;
        std::vector<Received> records;
    } cases[] = {
        {"three bytes without F7",
         {{0xF0, 1, 2}, {0x90, 60, 100}},
         {sysex({0xF0, 1, 2}), Short(0x90, 1, 60, 100)}},
        {"the start byte alone", {{0xF0}, {0x81, 60, 0}}, {sysex({0xF0}), Short(0x80, 2, 60, 0)}},
        {"2499 bytes without F7", {longOpen, {0xB0, 7, 99}}, {sysex(longOpen), Short(0xB0, 1, 7, 99)}},
        {"before a program change", {{0xF0, 1}, {0xC3, 5}}, {sysex({0xF0, 1}), Short(0xC0, 4, 5, 0)}},
        {"before a whole sysex",
         {{0xF0, 1, 2}, {0xF0, 5, 0xF7}, {0x90, 61, 1}},
         {sysex({0xF0, 1, 2}), sysex({0xF0, 5, 0xF7}), Short(0x90, 1, 61, 1)}},
        {"ended in the next event",
         {{0xF0, 1, 2}, {3, 4, 0xF7}, {0x90, 62, 1}},
         {sysex({0xF0, 1, 2, 3, 4, 0xF7}), Short(0x90, 1, 62, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink->Clear();
        const Received last = c.records.back();
        ASSERT_TRUE(SendUntil(c.events, [&] { return EndsWith(sink->Messages(), last); }));
        // What came, in rounds that each end with a channel message; JACK may repeat or lose a
        // round's messages on a loaded machine, but one round came whole.
        std::vector<std::vector<Received>> rounds(1);
        for (const Received& r : Records(sink->Messages())) {
            rounds.back().push_back(r);
            if (!r.isSysex)
                rounds.emplace_back();
        }
        for (auto& round : rounds)
            round = WithoutRepeats(round);
        EXPECT_THAT(rounds, testing::Contains(c.records));
    }
    in->ToggleOption(s_sourceDevice + 1);
}

TEST_F(MidiJackTest, MidiOutSendsByTheRules) {
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    out->ToggleOption(s_targetDevice);
    ASSERT_TRUE(out->IsSelected(s_targetDevice));
    EXPECT_EQ(m_synth->m_midiPorts[CSynth::kMidiOutSlots + s_targetDevice], out);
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
        ASSERT_TRUE(SendUntilTargetHears([&] { out->L2R_TriggerId(m_synth->NextTriggerId(), &c.message, 0); },
                                         c.wire))
            << expected.size();
        expected.push_back(c.wire);
    }
    EXPECT_EQ(WithoutRepeats(s_target->Messages()), expected);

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
    CMidiSink* otherSink = Witness(other);
    ASSERT_NE(otherSink, nullptr);
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(&other, s_sourceDevice));
    EXPECT_EQ(CMidiLMain::MidiGetReceiver(s_sourceDevice), receiver);
    EXPECT_EQ(receiver->m_pSynth.load(), &other);
    const Received one = Short(0x90, 1, 1, 1), two = Short(0x90, 1, 2, 2), three = Short(0x90, 1, 3, 3);
    ASSERT_TRUE(SendUntil({{0x90, 1, 1}}, [&] { return EndsWith(otherSink->Messages(), one); }));
    EXPECT_EQ(sink->Count(), 0u);

    // Back to this engine; detaching drops input and leaves the port open.
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(m_synth.get(), s_sourceDevice));
    ASSERT_TRUE(SendUntil({{0x90, 2, 2}}, [&] { return EndsWith(sink->Messages(), two); }));
    CMidiLMain::MidiDetachSynth(m_synth.get());
    EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(s_sourceDevice));
    EXPECT_EQ(receiver->m_pSynth.load(), nullptr);
    Receive(0x90 | 3 << 8 | 3 << 16);
    EXPECT_THAT(sink->Messages(), testing::Not(testing::Contains(three)));
    EXPECT_THAT(otherSink->Messages(), testing::Not(testing::Contains(three)));

    // MidiDetachSynth returns only once a dispatch into the engine has finished.
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(m_synth.get(), s_sourceDevice));
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    sink->onMessage = [&] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = true;
    };
    ASSERT_TRUE(SendUntil({{0x90, 4, 4}}, [&] { return entered.load(); }));
    CMidiLMain::MidiDetachSynth(m_synth.get());
    EXPECT_TRUE(left.load());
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
    ASSERT_TRUE(SendUntilTargetHears(
        [] { EXPECT_TRUE(CMidiLMain::MidiSendShortMessage(s_targetDevice, 0x90, 0, 1, 1)); }, {0x90, 1, 1}));
    EXPECT_EQ(WithoutRepeats(s_target->Messages()), std::vector<Bytes>{(Bytes{0x90, 1, 1})});
}

TEST_F(MidiJackTest, AStalledDispatchDropsAndCountsWithoutBlockingJack) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    // RtMidi's sender drops silently when its own ring overflows under load, and a JACK client
    // starved by the machine misses whole cycles or finds a cycle's messages again: the port's own
    // count of what it was handed is what the received and the dropped records must add up to.
    const uint64_t droppedBefore = CMidiLMain::MidiGetInDroppedCount(s_sourceDevice);
    const uint64_t receivedBefore = CMidiLMain::MidiGetInReceivedCount(s_sourceDevice);
    const uint64_t sinkBefore = sink->Count();
    auto received = [&] { return CMidiLMain::MidiGetInReceivedCount(s_sourceDevice) - receivedBefore; };
    auto dropped = [&] { return CMidiLMain::MidiGetInDroppedCount(s_sourceDevice) - droppedBefore; };
    uint64_t sent = 0;
    uint64_t droppedWhileStalled = 0;
    {
        // The dispatch thread waits for this lock; JACK's thread goes on filling the ring, in
        // bursts the sender's ring takes, until the port's ring overflows (what JACK loses on the
        // way only makes that take longer).
        CPropagationLock stall;
        for (int burst = 0; burst < 2000 && dropped() == 0; ++burst) {
            for (int i = 0; i < 300; ++i, ++sent)
                Send({0x90, static_cast<unsigned char>(sent % 128), 1});
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        droppedWhileStalled = dropped();
    }
    EXPECT_GT(droppedWhileStalled, 0u);
    // Every record the port was handed reaches the sink or is dropped: the counts add up once
    // the dispatch has caught up (the sender's ring may still be draining meanwhile).
    ASSERT_TRUE(WaitFor(
        [&] { return received() > 0 && sink->Count() - sinkBefore + dropped() == received(); }, kPatienceMs))
        << "received " << sink->Count() - sinkBefore << " dropped " << dropped() << " handed " << received()
        << " of " << sent << " sent";
    in->ToggleOption(s_sourceDevice + 1);
}

TEST_F(MidiJackTest, InputFasterThanTheSchematicLetsTheGuiThreadIn) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    // Each action takes the propagation lock as the GUI thread does for every event.
    const int eventMs = MsDuringFlood(sink, [] {
        std::atomic<bool> ran{false};
        std::thread([&] { PostToGuiThread([&] { ran = true; }); }).join();
        while (!ran)
            ProcessGuiEvents(5);
    });
    EXPECT_LT(eventMs, kPromptMs) << "a GUI event";

    const int deleteMs = MsDuringFlood(sink, [&] {
        CPropagationLock event;
        Root()->GetContents()->DeleteInst(in);
    });
    EXPECT_LT(deleteMs, kPromptMs) << "deleting the MIDI In";
    EXPECT_EQ(m_synth->m_midiPorts[MidiInSlot(s_sourceDevice)], nullptr);

    // Another document holds the port, and is closed.
    auto other = std::make_unique<CSynth>();
    CMidiSink* otherSink = Witness(*other);
    ASSERT_NE(otherSink, nullptr);
    ASSERT_TRUE(CMidiLMain::MidiOpenInPort(other.get(), s_sourceDevice));
    const int closeMs = MsDuringFlood(otherSink, [&] { other.reset(); });
    EXPECT_LT(closeMs, kPromptMs) << "closing a document";
    EXPECT_EQ(CMidiLMain::MidiGetReceiver(s_sourceDevice)->m_pSynth.load(), nullptr);
}

TEST_F(MidiJackTest, InputTheSchematicCannotKeepUpWithIsCountedAndSaid) {
    const auto listening = ListeningMidiIn();
    CInstXMidiIn* in = listening.first;
    CMidiSink* sink = listening.second;
    const uint64_t droppedBefore = CMidiLMain::MidiGetInDroppedCount(s_sourceDevice);
    const uint64_t receivedBefore = CMidiLMain::MidiGetInReceivedCount(s_sourceDevice);
    const size_t sinkBefore = sink->Count();
    auto received = [&] { return CMidiLMain::MidiGetInReceivedCount(s_sourceDevice) - receivedBefore; };
    auto dropped = [&] { return CMidiLMain::MidiGetInDroppedCount(s_sourceDevice) - droppedBefore; };
    LogLines log;
    auto slowMs = std::make_shared<std::atomic<int>>(2);
    MakeSlow(sink, slowMs);
    {
        // 20,000 messages a second into a sink that takes 500: the port's ring overflows.
        Flood flood(100);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (dropped() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *slowMs = 0;
    ASSERT_GT(dropped(), 0u);
    // Every record the port was handed reached the sink or was dropped.
    ASSERT_TRUE(WaitFor(
        [&] { return received() > 0 && sink->Count() - sinkBefore + dropped() == received(); }, kPatienceMs))
        << "received " << sink->Count() - sinkBefore << " dropped " << dropped() << " handed " << received();
    // And what was dropped was said, up to the last: the log's latest line for the port counts
    // every record the port has dropped.
    CString name;
    ASSERT_TRUE(CMidiLMain::MidiGetInDeviceName(s_sourceDevice, name));
    const std::regex line("MIDI In: [0-9]+ messages from \"" + std::string(name.GetString()) +
                          "\".* \\(([0-9]+) lost since the port opened\\)");
    auto lastTotal = [&] {
        const std::string text = log.Text();
        uint64_t total = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
             ++it)
            total = std::stoull((*it)[1].str());
        return total;
    };
    auto all = [&] { return CMidiLMain::MidiGetInDroppedCount(s_sourceDevice); };
    EXPECT_TRUE(WaitFor([&] { return lastTotal() == all(); }, kPatienceMs))
        << "the log says " << lastTotal() << " of " << all() << " dropped:\n"
        << log.Text();
    CPropagationLock event;
    in->ToggleOption(s_sourceDevice + 1);
}

TEST_F(MidiJackTest, ThePlayerExitsWhileInputOutrunsTheSchematic) {
    // In a process of its own, which exits once the port's ring holds more than the sink could
    // take before the bound ends the process (a full ring at 10 ms a message is 90 s of work).
    testenv::ExpectReturnsInTime("exiting", [&] {
        const auto listening = ListeningMidiIn();
        CMidiSink* sink = listening.second;
        auto slowMs = std::make_shared<std::atomic<int>>(10);
        MakeSlow(sink, slowMs);
        const uint64_t droppedBefore = CMidiLMain::MidiGetInDroppedCount(s_sourceDevice);
        {
            Flood flood(100);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (CMidiLMain::MidiGetInDroppedCount(s_sourceDevice) == droppedBefore &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(CMidiLMain::MidiGetInDroppedCount(s_sourceDevice), droppedBefore);
        std::exit(0);
    });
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
    CMidiMessage note{0x90, 3, 64, 1, nullptr, 0, -1};
    ASSERT_TRUE(SendUntilTargetHears([&] { outSelect->L2R_TriggerId(1, &note, 0); }, {0x92, 64, 1}));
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
    ASSERT_TRUE(SendUntil({{0x90, 9, 9}}, [&] { return EndsWith(sink->Messages(), Short(0x90, 1, 9, 9)); }));
    EXPECT_EQ(WithoutRepeats(sink->Messages()), std::vector{Short(0x90, 1, 9, 9)});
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
    ASSERT_TRUE(WaitFor(
        [&] {
            ProcessGuiEvents(5);
            return m_messages.Count() == 2;
        },
        kPatienceMs));
    const std::vector<CString> texts = m_messages.Texts();
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_FALSE(texts[0].IsEmpty());
}

// A sysex JACK carries goes out whole, as one event; one longer than the port's buffer takes is
// refused with a box, never reported as sent.
TEST_F(MidiJackTest, MidiOutSendsALongSysexWholeOrSaysWhyNot) {
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    out->ToggleOption(s_targetDevice);
    ASSERT_TRUE(out->IsSelected(s_targetDevice));
    struct Case {
        size_t length;
        bool sent;
    } cases[] = {{20 * 1024, true}, {64 * 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        s_target->Clear();
        m_messages.Clear();
        const Bytes sysex = Sysex(c.length);
        CMidiMessage message{0, 0, 0, 0, sysex.data(), int(sysex.size()), -1};
        auto send = [&] {
            CPropagationLock event;
            out->L2R_TriggerId(m_synth->NextTriggerId(), &message, 0);
        };
        if (c.sent) {
            EXPECT_TRUE(SendUntilTargetHears(send, sysex)) << "the sysex did not arrive whole";
            EXPECT_EQ(m_messages.Count(), 0);
        } else {
            send();
            ASSERT_EQ(m_messages.Count(), 1);
            EXPECT_THAT(std::string(m_messages.Texts()[0].GetString()), testing::HasSubstr("65536 bytes"));
            EXPECT_FALSE(
                CMidiLMain::MidiSendLongMessage(short(s_targetDevice), sysex.data(), int(sysex.size())));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(s_target->Messages(), std::vector<Bytes>{});
        }
    }
}

// At the port's limit exactly a sysex goes out whole; one byte more is refused. The limit is the
// one the refusal of a longer message names.
TEST_F(MidiJackTest, MidiOutTakesASysexOfThePortsLimitAndRefusesOneByteMore) {
    ASSERT_TRUE(CMidiLMain::MidiOpenOutPort(m_synth.get(), s_targetDevice));
    const Bytes tooLong = Sysex(64 * 1024);
    EXPECT_FALSE(CMidiLMain::MidiSendLongMessage(short(s_targetDevice), tooLong.data(), int(tooLong.size())));
    ASSERT_EQ(m_messages.Count(), 1);
    std::smatch limit;
    const std::string text = m_messages.Texts()[0].GetString();
    ASSERT_TRUE(std::regex_search(text, limit, std::regex("\\(([0-9]+) bytes at most\\)"))) << text;
    const size_t most = std::stoul(limit[1].str());
    ASSERT_GT(most, 1000u);
    struct Case {
        size_t length;
        bool sent;
    } cases[] = {{most, true}, {most + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        s_target->Clear();
        m_messages.Clear();
        const Bytes sysex = Sysex(c.length);
        auto send = [&] {
            EXPECT_EQ(CMidiLMain::MidiSendLongMessage(short(s_targetDevice), sysex.data(), int(sysex.size())),
                      c.sent);
        };
        if (c.sent) {
            EXPECT_TRUE(SendUntilTargetHears(send, sysex)) << "the sysex did not arrive whole";
            EXPECT_EQ(m_messages.Count(), 0);
        } else {
            send();
            EXPECT_EQ(m_messages.Count(), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(s_target->Messages(), std::vector<Bytes>{});
        }
    }
}

// A test client's JACK MIDI input read through JACK itself: the 3-byte messages of every cycle.
class NoteReader {
public:
    explicit NoteReader(const std::string& name) {
        m_client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!m_port || jack_set_process_callback(m_client, &Process, this) != 0 ||
            jack_activate(m_client) != 0)
            m_port = nullptr;
    }
    ~NoteReader() {
        if (m_client)
            jack_client_close(m_client);
    }
    bool Ok() const { return m_client && m_port; }
    size_t Count() const { return m_count.load(std::memory_order_acquire); }
    // Events the writer's port buffer counted as lost, over every cycle.
    uint64_t Lost() const { return m_lost.load(std::memory_order_acquire); }
    // The notes from index from on.
    std::vector<Bytes> Notes(size_t from) const {
        std::vector<Bytes> notes;
        for (size_t i = from; i < Count(); ++i)
            notes.push_back({m_notes[i][0], m_notes[i][1], m_notes[i][2]});
        return notes;
    }

private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* r = static_cast<NoteReader*>(self);
        void* buffer = jack_port_get_buffer(r->m_port, frames);
        const uint32_t events = jack_midi_get_event_count(buffer);
        r->m_lost.fetch_add(jack_midi_get_lost_event_count(buffer), std::memory_order_release);
        size_t count = r->m_count.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < events && count < r->m_notes.size(); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && event.size == 3)
                std::copy(event.buffer, event.buffer + 3, r->m_notes[count++].begin());
        }
        r->m_count.store(count, std::memory_order_release);
        return 0;
    }
    std::vector<std::array<unsigned char, 3>> m_notes = std::vector<std::array<unsigned char, 3>>(1 << 16);
    std::atomic<size_t> m_count{0};
    std::atomic<uint64_t> m_lost{0};
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
};

// A server that waits for every client each cycle (no cycle's messages are lost or repeated),
// with a note reader's input as a MIDI Out device.
class MidiJackSyncTest : public miditest::MidiComponentTest {
protected:
    void SetUp() override {
        MidiComponentTest::SetUp();
        JackServer::Options options;
        options.sync = true;
        ASSERT_TRUE(m_server.Start(options)) << m_server.Error();
        setenv("JACK_DEFAULT_SERVER", m_server.Name().c_str(), 1);
        const std::string name = JackServer::ClientName("notereader");
        m_reader = std::make_unique<NoteReader>(name);
        ASSERT_TRUE(m_reader->Ok());
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        m_device = FindDevice(false, name, "in");
        ASSERT_GE(m_device, 0);
    }
    void TearDown() override {
        CMidiLMain::MidiOpenPortsForSynth(nullptr); // closes every port
        m_reader.reset();
        m_server.Stop();
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        MidiComponentTest::TearDown();
    }

    JackServer m_server;
    std::unique_ptr<NoteReader> m_reader;
    int m_device = -1;
};

// A burst larger than a JACK cycle's port buffer takes goes out over several cycles, each note
// once, and no cycle counts one lost. (Before, the output handed one cycle what the sender put in
// meanwhile, and the port buffer dropped what it had no room for.)
TEST_F(MidiJackSyncTest, MidiOutSendsABurstOfNotesWhole) {
    LogLines log;
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    out->ToggleOption(m_device);
    ASSERT_TRUE(out->IsSelected(m_device));
    // The connection carries before the bursts.
    ASSERT_TRUE(WaitFor(
        [&] {
            CMidiLMain::MidiSendShortMessage(m_device, 0x80, 15, 0, 0);
            return m_reader->Count() > 0;
        },
        kPatienceMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    constexpr int kNotes = 5000;
    for (int channel = 0; channel < 5; ++channel) {
        const size_t from = m_reader->Count();
        {
            CPropagationLock event;
            for (int i = 0; i < kNotes; ++i) {
                CMidiMessage note{0x90, short(channel + 1), WORD(i % 128), WORD(1 + i / 128), nullptr, 0, -1};
                out->L2R_TriggerId(m_synth->NextTriggerId(), &note, 0);
            }
        }
        const Bytes last{static_cast<unsigned char>(0x90 | channel), (kNotes - 1) % 128,
                         1 + (kNotes - 1) / 128};
        WaitFor([&] { return EndsWith(m_reader->Notes(from), last); }, 2000);
        std::vector<Bytes> expected;
        for (int i = 0; i < kNotes; ++i)
            expected.push_back({static_cast<unsigned char>(0x90 | channel),
                                static_cast<unsigned char>(i % 128),
                                static_cast<unsigned char>(1 + i / 128)});
        const std::vector<Bytes> arrived = m_reader->Notes(from);
        EXPECT_EQ(arrived.size(), expected.size()) << "burst " << channel;
        EXPECT_TRUE(arrived == expected) << "burst " << channel;
    }
    // A full port buffer is where a cycle stops, not an event the reader is told was lost.
    EXPECT_EQ(m_reader->Lost(), 0u);
    EXPECT_THAT(LogLines::Text(), testing::Not(testing::HasSubstr("MIDI Out")));
}

// A JACK server of the test's own that it restarts, and a source client that comes back with it.
class MidiJackRestartTest : public miditest::MidiComponentTest {
protected:
    void SetUp() override {
        MidiComponentTest::SetUp();
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        setenv("JACK_DEFAULT_SERVER", m_server.Name().c_str(), 1);
        m_sourceName = JackServer::ClientName("restartsource");
        m_source = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, m_sourceName);
        m_source->openVirtualPort("out");
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        m_device = FindDevice(true, m_sourceName, "out");
        ASSERT_GE(m_device, 0);
    }
    void TearDown() override {
        CMidiLMain::MidiOpenPortsForSynth(nullptr); // closes every port
        m_source.reset();
        m_server.Stop();
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        MidiComponentTest::TearDown();
    }
    // The server ends and starts again under its name; the source client goes and comes with it.
    // False when the port did not notice the end: its dead client keeps this process from
    // reaching the new server.
    bool RestartServer() {
        m_source.reset();
        m_server.Stop();
        if (!WaitFor([&] { return !CMidiLMain::MidiIsInPortOpen(m_device); }, kPatienceMs))
            return false;
        if (!m_server.Restart())
            return false;
        m_source = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, m_sourceName);
        m_source->openVirtualPort("out");
        return true;
    }
    bool SendUntil(const Bytes& message, const std::function<bool()>& arrived) {
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            std::vector<unsigned char> m = message;
            m_source->sendMessage(&m);
            if (WaitFor(arrived, kResendAfterMs))
                return true;
        }
        return false;
    }
    // A MIDI In (m_in) on the source and a MIDI Out on the target client's input, both open; the
    // output's device, -1 when the target is not listed.
    int SelectInAndOut(const std::string& targetName);
    CInstXMidiIn* m_in = nullptr;

    JackServer m_server;
    std::string m_sourceName;
    std::unique_ptr<RtMidiOut> m_source;
    int m_device = -1;
};

// One way a port is brought back after its server restarted.
struct ComeBack {
    const char* what;
    std::function<void()> bringBack;
};

// A click on a device of a selector, under the lock the GUI thread holds for its events.
void Toggle(CInstOptionSelector* selector, int option) {
    CPropagationLock event;
    selector->ToggleOption(option);
}

int MidiJackRestartTest::SelectInAndOut(const std::string& targetName) {
    CMidiLMain::MidiRescanDevices();
    ResetMidiDeviceLists();
    const int outDevice = FindDevice(false, targetName, "in");
    if (outDevice < 0)
        return -1;
    m_in = Add<CInstXMidiIn>(miditest::kMidiInId);
    Toggle(m_in, m_device + 1);
    Toggle(Add<CInstXMidiOut>(miditest::kMidiOutId), outDevice);
    EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(m_device));
    EXPECT_TRUE(CMidiLMain::MidiIsOutPortOpen(outDevice));
    return outDevice;
}

TEST_F(MidiJackRestartTest, MidiInComesBackWithItsServer) {
    auto* in = Add<CInstXMidiIn>(miditest::kMidiInId);
    CMidiSink* sink = Sink();
    Link(in, 0, sink, 0);
    Toggle(in, m_device + 1);
    ASSERT_TRUE(in->IsSelected(m_device + 1));
    ASSERT_TRUE(SendUntil({0x90, 1, 1}, [&] { return EndsWith(sink->Messages(), Short(0x90, 1, 1, 1)); }));
    const ComeBack cases[] = {
        {"the device selected again",
         [&] {
             Toggle(in, m_device + 1);
             Toggle(in, m_device + 1);
             EXPECT_TRUE(in->IsSelected(m_device + 1));
         }},
        {"the device list read again", [] { CMidiLMain::MidiRescanDevices(); }},
        {"the ports given to the engine again",
         [&] {
             CPropagationLock event;
             CMidiLMain::MidiOpenPortsForSynth(m_synth.get());
         }},
    };
    int note = 2;
    for (const ComeBack& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(RestartServer()) << "the port still holds its device after the server ended";
        c.bringBack();
        EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(m_device));
        const Received expected = Short(0x90, 1, note, note);
        const unsigned char byte = static_cast<unsigned char>(note++);
        EXPECT_TRUE(SendUntil({0x90, byte, byte}, [&] { return EndsWith(sink->Messages(), expected); }));
    }
}

// MIDI Out comes back with its server as MIDI In does: its server ends and starts again under its
// name, the target client with it, and the port reaches the target again when it is selected
// again, when the device list is read again (before, the list left the output away), or when the
// ports are given to the engine again.
TEST_F(MidiJackRestartTest, MidiOutComesBackWithItsServer) {
    const std::string targetName = JackServer::ClientName("comebacktarget");
    auto target = std::make_unique<TargetClient>(targetName);
    CMidiLMain::MidiRescanDevices();
    ResetMidiDeviceLists();
    const int outDevice = FindDevice(false, targetName, "in");
    ASSERT_GE(outDevice, 0);
    auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
    Toggle(out, outDevice);
    ASSERT_TRUE(out->IsSelected(outDevice));
    auto reaches = [&](unsigned char note) {
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, note, note);
            if (WaitFor([&] { return EndsWith(target->Messages(), Bytes{0x90, note, note}); }, kResendAfterMs))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(reaches(1));
    const ComeBack cases[] = {
        {"the device selected again",
         [&] {
             Toggle(out, outDevice);
             if (!out->IsSelected(outDevice))
                 Toggle(out, outDevice);
         }},
        {"the device list read again", [] { CMidiLMain::MidiRescanDevices(); }},
        {"the ports given to the engine again",
         [&] {
             CPropagationLock event;
             CMidiLMain::MidiOpenPortsForSynth(m_synth.get());
         }},
    };
    unsigned char note = 2;
    for (const ComeBack& c : cases) {
        SCOPED_TRACE(c.what);
        target.reset(); // the test's own clients go before their server
        m_source.reset();
        m_server.Stop();
        ASSERT_TRUE(WaitFor([&] { return !CMidiLMain::MidiIsOutPortOpen(outDevice); }, kPatienceMs));
        ASSERT_TRUE(m_server.Restart());
        m_source = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, m_sourceName);
        m_source->openVirtualPort("out");
        target = std::make_unique<TargetClient>(targetName);
        c.bringBack();
        EXPECT_TRUE(CMidiLMain::MidiIsOutPortOpen(outDevice));
        EXPECT_TRUE(reaches(note++));
    }
    target.reset();
}

// The server of open MIDI ports stops answering (stopped, as Ctrl+Z in its terminal does): the
// device lists read again, and the ports closed as a window's focus change closes them, each
// return within the bound of the JACK calls, said once (before, each waited for ever).
TEST_F(MidiJackRestartTest, PortsOfAServerThatDoesNotAnswerCloseWithinABound) {
    const std::string targetName = JackServer::ClientName("stoppedtarget");
    // Closed by this process only: in the piece's process its server is stopped under it.
    auto target = std::make_unique<TargetClient>(targetName);
    const int outDevice = SelectInAndOut(targetName);
    ASSERT_GE(outDevice, 0);
    testenv::ExpectReturnsInTime("closing the ports of a stopped server", [&] {
        kill(m_server.Pid(), SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        CMidiLMain::MidiRescanDevices();
        {
            CPropagationLock event;
            CMidiLMain::MidiOpenPortsForSynth(nullptr); // closes every port
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(20));
        EXPECT_FALSE(CMidiLMain::MidiIsOutPortOpen(outDevice));
        EXPECT_FALSE(CMidiLMain::MidiIsInPortOpen(m_device));
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The JACK server does not answer."});
        kill(m_server.Pid(), SIGCONT);
    });
}

// MIDI Out selected beside MIDI In when their server restarts. The input brought back opens a
// client on the new server, which makes libjack delete every client of the ended one, the
// output's too: the output is let go without being touched and opens afresh on the new server.
TEST_F(MidiJackRestartTest, MidiOutBesideMidiInOpensAgainOnTheRestartedServer) {
    const std::string targetName = JackServer::ClientName("restarttarget");
    auto target = std::make_unique<TargetClient>(targetName);
    const int outDevice = SelectInAndOut(targetName);
    ASSERT_GE(outDevice, 0);
    target.reset(); // the test's own clients go before their server, or libjack deletes them too
    ASSERT_TRUE(RestartServer());
    target = std::make_unique<TargetClient>(targetName);
    EXPECT_TRUE(WaitFor([&] { return !CMidiLMain::MidiIsOutPortOpen(outDevice); }, kPatienceMs))
        << "the output still counts as open after its server ended";
    {
        CPropagationLock event;
        CMidiLMain::MidiOpenPortsForSynth(m_synth.get()); // inputs first, then outputs
    }
    EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(m_device));
    ASSERT_TRUE(CMidiLMain::MidiIsOutPortOpen(outDevice));
    CMidiSink* sink = Sink();
    Link(m_in, 0, sink, 0);
    EXPECT_TRUE(SendUntil({0x90, 3, 3}, [&] { return EndsWith(sink->Messages(), Short(0x90, 1, 3, 3)); }));
    bool heard = false;
    for (int attempt = 0; attempt < kSendAttempts && !heard; ++attempt) {
        CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, 4, 4);
        heard = WaitFor([&] { return EndsWith(target->Messages(), Bytes{0x90, 4, 4}); }, kResendAfterMs);
    }
    EXPECT_TRUE(heard) << "the output reaches the target on the new server";
    CMidiLMain::MidiOpenPortsForSynth(nullptr);
}

// The server of a MIDI Out ends while the GUI thread sends to it under the propagation lock:
// every send returns (before, one never did), each after the end fails at once, the log says so
// once, and a sysex send shows why.
TEST_F(MidiJackRestartTest, MidiOutWhoseServerEndsMidStreamFailsAtOnceAndSaysSo) {
    testenv::ExpectReturnsInTime("sending while the server ends", [&] {
        LogLines log;
        const std::string targetName = JackServer::ClientName("endtarget");
        // Never closed: its server ends under it (the process ends with the piece).
        auto* target = new TargetClient(targetName);
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        const int outDevice = FindDevice(false, targetName, "in");
        ASSERT_GE(outDevice, 0);
        auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
        Toggle(out, outDevice);
        ASSERT_TRUE(CMidiLMain::MidiIsOutPortOpen(outDevice));
        ASSERT_TRUE(WaitFor(
            [&] {
                CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, 1, 1);
                return !target->Messages().empty();
            },
            kPatienceMs));

        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            m_source.reset();
            m_server.Stop();
            stopped = true;
        });
        using Clock = std::chrono::steady_clock;
        auto longest = Clock::duration::zero();
        int afterEnd = 0;
        const auto until = Clock::now() + std::chrono::seconds(30);
        for (int i = 0; afterEnd < 4000 && Clock::now() < until; ++i) {
            if (stopped)
                ++afterEnd;
            CMidiMessage note{0x90, 1, WORD(i % 128), 100, nullptr, 0, -1};
            const auto start = Clock::now();
            {
                CPropagationLock event;
                out->L2R_TriggerId(m_synth->NextTriggerId(), &note, 0);
            }
            longest = std::max(longest, Clock::now() - start);
        }
        stopper.join();
        EXPECT_EQ(afterEnd, 4000);
        // A send waits for room half a second at most.
        EXPECT_LT(longest, std::chrono::seconds(2));
        EXPECT_FALSE(CMidiLMain::MidiIsOutPortOpen(outDevice));
        EXPECT_FALSE(CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, 1, 1));
        const std::string text = LogLines::Text();
        EXPECT_THAT(text, testing::HasSubstr("has ended"));
        EXPECT_EQ(text.find("MIDI Out"), text.rfind("MIDI Out")) << "said once:\n" << text;
        const Bytes sysex = Sysex(100);
        EXPECT_FALSE(CMidiLMain::MidiSendLongMessage(short(outDevice), sysex.data(), int(sysex.size())));
        ASSERT_EQ(m_messages.Count(), 1);
        EXPECT_THAT(std::string(m_messages.Texts()[0].GetString()), testing::HasSubstr("has ended"));
    });
}

// Three threads send to a MIDI Out whose server stops answering (its ring fills) and is then
// killed: every send returns within the bound, none after the kill waits, and the port, selected
// again on the restarted server, reaches the target there.
TEST_F(MidiJackRestartTest, MidiOutFromSeveralThreadsWhoseServerHangsThenIsKilledOpensAgain) {
    testenv::ExpectReturnsInTime("sending from three threads while the server hangs and is killed", [&] {
        LogLines log;
        const std::string targetName = JackServer::ClientName("killtarget");
        auto* target = new TargetClient(targetName); // never closed: its server dies under it
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        const int outDevice = FindDevice(false, targetName, "in");
        ASSERT_GE(outDevice, 0);
        auto* out = Add<CInstXMidiOut>(miditest::kMidiOutId);
        Toggle(out, outDevice);
        ASSERT_TRUE(WaitFor(
            [&] {
                CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, 1, 1);
                return !target->Messages().empty();
            },
            kPatienceMs));

        using Clock = std::chrono::steady_clock;
        std::atomic<bool> killed{false}, done{false};
        std::atomic<int64_t> longestNs{0}, longestAfterKillNs{0};
        std::atomic<int> sentAfterKill{0};
        auto timed = [&](const std::function<bool()>& send) {
            const bool afterKill = killed.load();
            const auto start = Clock::now();
            const bool sent = send();
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            int64_t seen = longestNs.load();
            while (ns > seen && !longestNs.compare_exchange_weak(seen, ns)) {
            }
            if (afterKill) {
                seen = longestAfterKillNs.load();
                while (ns > seen && !longestAfterKillNs.compare_exchange_weak(seen, ns)) {
                }
                if (sent)
                    ++sentAfterKill;
            }
        };
        const Bytes sysex = Sysex(3000);
        std::vector<std::thread> senders;
        // The engine's path (a trigger thread and the dispatch under the propagation lock) and a
        // caller of the port layer without it.
        for (int t = 0; t < 2; ++t)
            senders.emplace_back([&, t] {
                for (int i = 0; !done; ++i)
                    timed([&] {
                        CPropagationLock event;
                        CMidiMessage note{0x90, short(t + 1), WORD(i % 128), 100, nullptr, 0, -1};
                        out->L2R_TriggerId(m_synth->NextTriggerId(), &note, 0);
                        return false;
                    });
            });
        senders.emplace_back([&] {
            while (!done)
                timed([&] {
                    return CMidiLMain::MidiSendLongMessage(short(outDevice), sysex.data(), int(sysex.size()));
                });
        });
        m_source.reset(); // the test's own client goes while its server still answers
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(m_server.Pid(), SIGSTOP); // no more cycles: the ring fills, the senders wait
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(m_server.Pid(), SIGKILL);
        killed = true;
        EXPECT_TRUE(WaitFor([&] { return !CMidiLMain::MidiIsOutPortOpen(outDevice); }, kPatienceMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        done = true;
        for (std::thread& t : senders)
            t.join();
        // A send waits for room half a second at most; the kill is heard within a second or two.
        EXPECT_LT(longestNs.load(), int64_t(3e9));
        EXPECT_EQ(sentAfterKill.load(), 0);
        EXPECT_FALSE(CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, 1, 1));

        ASSERT_TRUE(m_server.Restart());
        target = new TargetClient(targetName);
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        ASSERT_EQ(FindDevice(false, targetName, "in"), outDevice);
        Toggle(out, outDevice);
        if (!out->IsSelected(outDevice))
            Toggle(out, outDevice);
        ASSERT_TRUE(CMidiLMain::MidiIsOutPortOpen(outDevice));
        EXPECT_TRUE(WaitFor(
            [&] {
                CMidiLMain::MidiSendShortMessage(outDevice, 0x90, 0, 5, 5);
                return EndsWith(target->Messages(), Bytes{0x90, 5, 5});
            },
            kPatienceMs))
            << "the output reaches the target on the restarted server";
        delete target;
        CMidiLMain::MidiOpenPortsForSynth(nullptr);
    });
}

// A MIDI In or Out opened and closed while its server is killed, or stops answering, right before
// or after each JACK call of the open (its client's open, its port, its activation) and of the
// close: each open and close returns within the bound of the JACK calls, says that the server
// does not answer only when it does not, and a port of the same kind opens afterwards on the
// restarted server of the suite.
TEST_F(MidiJackRestartTest, PortsOpenedAndClosedWhileTheirServerEnds) {
    enum class Fault { Kill, Stop, KillAfter };
    struct Case {
        bool input;
        Fault fault;
        int call; // from 0: the client's open, its port, its activation, its close
    };
    std::vector<Case> cases;
    for (bool input : {true, false}) {
        for (int call = 0; call <= 3; ++call)
            cases.push_back({input, Fault::Kill, call});
        for (int call = 0; call < 3; ++call)
            cases.push_back({input, Fault::KillAfter, call});
        cases.push_back({input, Fault::Stop, 0});
        cases.push_back({input, Fault::Stop, 3});
    }
    const std::string targetName = JackServer::ClientName("faultnexttarget");
    auto piece = [&] {
        static std::atomic<int> calls{0};
        for (const Case& c : cases) {
            const char* faults[] = {"killed before", "stopped before", "killed after"};
            SCOPED_TRACE(std::string(c.input ? "MIDI In, " : "MIDI Out, ") + faults[int(c.fault)] + " call " +
                         std::to_string(c.call));
            // A process reaches one server at a time: the suite's source goes first.
            m_source.reset();
            JackServer victim;
            ASSERT_TRUE(victim.Start()) << victim.Error();
            setenv("JACK_DEFAULT_SERVER", victim.Name().c_str(), 1);
            const int aliveBefore = JackClientsAlive();
            // The test's own client there is left to the server's end (kept for its callbacks).
            const std::string peer = JackServer::ClientName(c.input ? "faultsource" : "faulttarget");
            ASSERT_TRUE((new EndingPeer(victim.Name(), peer, c.input))->Opened());
            CMidiLMain::MidiRescanDevices();
            ResetMidiDeviceLists();
            const int device = FindDevice(c.input, peer, c.input ? "out" : "in");
            ASSERT_GE(device, 0);
            m_messages.Clear();

            const pid_t pid = victim.Pid();
            calls = 0;
            auto hook = [c, pid, aliveBefore] {
                if (calls++ != c.call)
                    return;
                if (c.fault == Fault::Stop) {
                    kill(pid, SIGSTOP);
                    return;
                }
                kill(pid, SIGKILL);
                for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i)
                    usleep(10000);
                if (c.fault != Fault::KillAfter)
                    return;
                // Their end heard, the clients of the server (the port's, the test's) are closed
                // here, as the JACK thread does after a grace.
                for (int i = 0; i < 1000 && JackClientsAlive() > aliveBefore; ++i) {
                    CloseEndedJackClients();
                    usleep(10000);
                }
            };
            if (c.fault == Fault::KillAfter)
                jackcalls::SetAfterCallHook(hook);
            else
                jackcalls::SetBeforeCallHook(hook);
            const auto start = std::chrono::steady_clock::now();
            if (c.input)
                CMidiLMain::MidiOpenInPort(m_synth.get(), device);
            else
                CMidiLMain::MidiOpenOutPort(m_synth.get(), device);
            {
                CPropagationLock event;
                CMidiLMain::MidiOpenPortsForSynth(nullptr); // closes every port
            }
            const auto took = std::chrono::steady_clock::now() - start;
            jackcalls::SetBeforeCallHook(nullptr);
            jackcalls::SetAfterCallHook(nullptr);
            EXPECT_LT(took, std::chrono::seconds(20));
            EXPECT_GT(calls.load(), c.call) << "the JACK thread took up fewer calls";
            EXPECT_FALSE(c.input ? CMidiLMain::MidiIsInPortOpen(device)
                                 : CMidiLMain::MidiIsOutPortOpen(device));
            const std::vector<CString> said = m_messages.Texts();
            const CString noAnswer("The JACK server does not answer.");
            EXPECT_EQ(std::count(said.begin(), said.end(), noAnswer), c.fault == Fault::Stop ? 1 : 0);
            if (c.fault == Fault::Stop) {
                kill(pid, SIGCONT);
                EXPECT_TRUE(WaitFor([] { return jackcalls::Answering(); }, kPatienceMs));
            }
            victim.Stop();
            // No client of the ended server is left when the process reaches another.
            ASSERT_TRUE(WaitFor([&] { return JackClientsAlive() <= aliveBefore; }, kPatienceMs));

            // The same kind of port on the suite's server.
            setenv("JACK_DEFAULT_SERVER", m_server.Name().c_str(), 1);
            m_source = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, m_sourceName);
            m_source->openVirtualPort("out");
            auto* target = c.input ? nullptr : new TargetClient(targetName);
            CMidiLMain::MidiRescanDevices();
            ResetMidiDeviceLists();
            if (c.input) {
                const int again = FindDevice(true, m_sourceName, "out");
                ASSERT_GE(again, 0);
                EXPECT_TRUE(CMidiLMain::MidiOpenInPort(m_synth.get(), again));
                EXPECT_TRUE(CMidiLMain::MidiIsInPortOpen(again));
            } else {
                const int again = FindDevice(false, targetName, "in");
                ASSERT_GE(again, 0);
                EXPECT_TRUE(CMidiLMain::MidiOpenOutPort(m_synth.get(), again));
                EXPECT_TRUE(WaitFor(
                    [&] {
                        CMidiLMain::MidiSendShortMessage(again, 0x90, 0, 7, 7);
                        return EndsWith(target->Messages(), Bytes{0x90, 7, 7});
                    },
                    kPatienceMs))
                    << "the output reaches a target on the suite's server";
            }
            {
                CPropagationLock event;
                CMidiLMain::MidiOpenPortsForSynth(nullptr);
            }
            delete target;
        }
    };
    testenv::ExpectReturnsInTime("MIDI ports whose server ends at each call", piece,
                                 testenv::kDeadlockSeconds + 20 * testenv::kServerStartSeconds);
}

TEST(MidiAlsa, VirtualSequencerPortsWhereTheyExist) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP()
            << "no ALSA sequencer here (/dev/snd/seq is missing): the JACK MIDI tests cover the layer";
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

namespace {

// A client of the program's own kind that counts its process calls.
class CountingClient {
public:
    bool Open(const std::string& server, const std::string& name) {
        CJackClient::Callbacks callbacks;
        callbacks.process = [](jack_nframes_t, void* self) {
            ++static_cast<CountingClient*>(self)->m_cycles;
            return 0;
        };
        callbacks.arg = this;
        return m_client.Open(server, name, callbacks) && m_client.Activate({});
    }
    int Cycles() const { return m_cycles.load(); }
    bool Runs() const {
        const int before = Cycles();
        return WaitFor([&] { return Cycles() > before + 5; }, kPatienceMs);
    }
    CJackClient& Client() { return m_client; }

private:
    std::atomic<int> m_cycles{0};
    CJackClient m_client;
};

// Clients of two servers in one process (an ASIO driver or DirectSound on one server, MIDI on the
// default one): libjack keeps the state of one server per process, and the end of either server
// crashed libjack's threads of the other's clients. A client opens only on the server of the
// clients the process holds; once they are closed, or have ended with their server, another
// server is free.
TEST(JackClientsTest, AClientOpensOnlyOnTheServerOfTheClientsTheProcessHolds) {
    JackServer first, second;
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(second.Start()) << second.Error();
    const int aliveBefore = JackClientsAlive();
    const char* defaultBefore = std::getenv("JACK_DEFAULT_SERVER");
    const std::string restore = defaultBefore ? defaultBefore : "";
    {
        CountingClient a, b;
        ASSERT_TRUE(a.Open(first.Name(), JackServer::ClientName("holds")));
        EXPECT_FALSE(b.Open(second.Name(), JackServer::ClientName("refused")));
        EXPECT_FALSE(b.Client().IsOpen());
        EXPECT_EQ(JackClientsAlive(), aliveBefore + 1);
        // Nor does the MIDI layer's scan, on a default server that is the other one.
        setenv("JACK_DEFAULT_SERVER", second.Name().c_str(), 1);
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        EXPECT_EQ(JackClientsAlive(), aliveBefore + 1);
        EXPECT_TRUE(a.Runs()) << "after the scan";
        kill(second.Pid(), SIGKILL);
        second.Stop();
        EXPECT_TRUE(a.Runs()) << "after the other server ended";
        CountingClient c;
        ASSERT_TRUE(c.Open(first.Name(), JackServer::ClientName("next")));
        EXPECT_TRUE(c.Runs());
        EXPECT_TRUE(a.Client().Close());
        EXPECT_TRUE(c.Client().Close());
    }
    ASSERT_TRUE(second.Restart());
    CountingClient b, c;
    ASSERT_TRUE(b.Open(second.Name(), JackServer::ClientName("now")));
    EXPECT_TRUE(b.Runs()) << "the second server is free once the first's clients closed";
    EXPECT_FALSE(c.Open(first.Name(), JackServer::ClientName("refused")));
    // A client whose server ended is closed before the next opens.
    kill(second.Pid(), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return b.Client().ServerGone(); }, kPatienceMs));
    ASSERT_TRUE(c.Open(first.Name(), JackServer::ClientName("after")));
    EXPECT_TRUE(c.Runs());
    EXPECT_EQ(JackClientsAlive(), aliveBefore + 1);
    EXPECT_FALSE(b.Client().Close()) << "let go with its server";
    EXPECT_TRUE(c.Client().Close());
    EXPECT_EQ(JackClientsAlive(), aliveBefore);
    if (restore.empty())
        unsetenv("JACK_DEFAULT_SERVER");
    else
        setenv("JACK_DEFAULT_SERVER", restore.c_str(), 1);
}


// A client let go while its server does not answer (stopped before its open or its close), the
// server then resumed or killed: once the JACK thread has finished with it, another server is free.
TEST(JackClientsTest, AClientLetGoWhileItsServerIsStoppedFreesTheProcessOnceItIsDone) {
    struct Case {
        const char* name;
        bool atClose; // stopped before the close, else before the open
        bool resume;  // resumed, else killed
    };
    const Case cases[] = {
        {"stopped before the open, resumed", false, true},
        {"stopped before the open, killed", false, false},
        {"stopped before the close, resumed", true, true},
        {"stopped before the close, killed", true, false},
    };
    CScopedMessageRecorder messages; // the servers that do not answer are said
    JackServer other;
    ASSERT_TRUE(other.Start()) << other.Error();
    const auto bound = jackcalls::SetAnswerBound(std::chrono::milliseconds(1000));
    const int aliveBefore = JackClientsAlive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackServer stopped;
        ASSERT_TRUE(stopped.Start()) << stopped.Error();
        const pid_t pid = stopped.Pid();
        CountingClient letGo;
        if (c.atClose) {
            ASSERT_TRUE(letGo.Open(stopped.Name(), JackServer::ClientName("letgo")));
            kill(pid, SIGSTOP);
            EXPECT_FALSE(letGo.Client().Close());
        } else {
            kill(pid, SIGSTOP);
            EXPECT_FALSE(letGo.Open(stopped.Name(), JackServer::ClientName("letgo")));
        }
        if (c.resume) {
            kill(pid, SIGCONT);
        } else {
            kill(pid, SIGKILL);
            stopped.Stop();
        }
        ASSERT_TRUE(WaitFor([] { return jackcalls::Answering(); }, kPatienceMs));
        CountingClient next;
        EXPECT_TRUE(WaitFor([&] { return next.Open(other.Name(), JackServer::ClientName("next")); }, kPatienceMs))
            << "the process stays on the server of the client let go";
        EXPECT_TRUE(next.Runs());
        EXPECT_TRUE(next.Client().Close());
        EXPECT_EQ(JackClientsAlive(), aliveBefore);
    }
    jackcalls::SetAnswerBound(bound);
}

// A DirectSound stream whose engine call does not come back is given up with its client: the
// call stays inside until let out.
struct HangingStream {
    static std::atomic<bool> hang;
    static std::atomic<int> inside;
    static std::atomic<int> calls;
    static int Callback(const short*, short* output, unsigned long frames) {
        ++calls;
        if (hang.load()) {
            ++inside;
            while (hang.load())
                usleep(1000);
            --inside;
        }
        std::fill(output, output + frames * 2, short(0));
        return 0;
    }
};
std::atomic<bool> HangingStream::hang{false};
std::atomic<int> HangingStream::inside{0};
std::atomic<int> HangingStream::calls{0};

// A client given up while its call hangs in the engine keeps the process on its server while that
// server runs. libjack ends the thread of such a call at the next open of any client once its
// server has ended (inside the engine, where a plug-in may hold locks): so nothing opens, on the
// same server restarted or on another, until the call has come back. Then the next client opens
// and runs.
TEST(JackClientsTest, ACallGivenUpIsLeftAloneByTheNextOpenAfterItsServerEnded) {
    struct Case {
        const char* name;
        bool sameServer; // restarted under its name, else another server
    };
    const Case cases[] = {{"its server restarted", true}, {"another server", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackServer first, second;
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(second.Start()) << second.Error();
        HangingStream::hang = false;
        HangingStream::inside = 0;
        auto* stream = new CDirectSoundJackStream; // given up: kept for its threads
        KeepForGood(stream);
        ASSERT_EQ(stream->Start(first.Name(), JackServer::ClientName("givenup"), 44100, 256,
                                &HangingStream::Callback),
                  0);
        const int calls = HangingStream::calls.load();
        ASSERT_TRUE(WaitFor([&] { return HangingStream::calls.load() > calls + 5; }, kPatienceMs));
        HangingStream::hang = true;
        ASSERT_TRUE(WaitFor([&] { return HangingStream::inside.load() == 1; }, kPatienceMs));
        stream->Stop();
        CountingClient refused;
        EXPECT_FALSE(refused.Open(second.Name(), JackServer::ClientName("refused"))) << "its server runs on";

        kill(first.Pid(), SIGKILL);
        first.Stop();
        if (c.sameServer) {
            ASSERT_TRUE(first.Restart());
        }
        const std::string next = c.sameServer ? first.Name() : second.Name();
        CountingClient other;
        EXPECT_FALSE(other.Open(next, JackServer::ClientName("early"))) << "the call given up is inside";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(HangingStream::inside.load(), 1);
        HangingStream::hang = false;
        EXPECT_TRUE(WaitFor([&] { return HangingStream::inside.load() == 0; }, kPatienceMs))
            << "the call given up did not come back";
        ASSERT_TRUE(WaitFor([&] { return other.Open(next, JackServer::ClientName("next")); }, kPatienceMs));
        EXPECT_TRUE(other.Runs()) << "after the call given up came back";
        EXPECT_TRUE(other.Client().Close());
    }
}


// A stream's engine call of its own, hung until let out, sleeping or spinning (no point where a
// thread may be cancelled).
template <int N> struct HungCall {
    static inline std::atomic<bool> hang{false};
    static inline std::atomic<bool> spin{false};
    static inline std::atomic<int> inside{0};
    static inline std::atomic<int> calls{0};
    static int Callback(const short*, short* output, unsigned long frames) {
        ++calls;
        if (hang.load()) {
            ++inside;
            while (hang.load()) {
                if (!spin.load())
                    usleep(1000);
            }
            --inside;
        }
        std::fill(output, output + frames * 2, short(0));
        return 0;
    }
    static void Reset() {
        hang = false;
        spin = false;
        inside = 0;
    }
    // Starts a stream on the server that runs; null when it did not.
    static CDirectSoundJackStream* Start(const std::string& server, const char* name) {
        auto* stream = new CDirectSoundJackStream; // given up: kept for its threads
        KeepForGood(stream);
        if (stream->Start(server, JackServer::ClientName(name), 44100, 256, &Callback) != 0)
            return nullptr;
        const int before = calls.load();
        return WaitFor([&] { return calls.load() > before + 5; }, kPatienceMs) ? stream : nullptr;
    }
    static bool Hang() {
        hang = true;
        return WaitFor([] { return inside.load() == 1; }, kPatienceMs);
    }
    static CDirectSoundJackStream* StartHung(const std::string& server, const char* name) {
        CDirectSoundJackStream* stream = Start(server, name);
        return stream && Hang() ? stream : nullptr;
    }
};

// A call that hangs when its server ends, the stream stopped then (given up after the engine's
// bound, well after the server's end): the call is left alone, the JACK thread stays free, and
// the call comes back when let out. The client of the ended server is not closed while the call is
// inside (libjack's close would end the call's thread inside the engine), and nothing opens
// meanwhile.
TEST(JackClientsTest, ACallHangingWhenItsServerEndsIsLeftAloneByTheStopThatGivesItUp) {
    struct Case {
        const char* name;
        bool spin;
    };
    const Case cases[] = {{"sleeping", false}, {"spinning", true}};
    CScopedMessageRecorder messages; // a server that does not answer is said
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        using Hung = HungCall<1>;
        Hung::Reset();
        Hung::spin = c.spin;
        JackServer first, second;
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(second.Start()) << second.Error();
        CDirectSoundJackStream* stream = Hung::StartHung(first.Name(), "endedhung");
        ASSERT_NE(stream, nullptr);
        kill(first.Pid(), SIGKILL);
        first.Stop();
        stream->Stop();
        EXPECT_TRUE(jackcalls::Answering()) << "the JACK thread waits for the call";
        CountingClient early;
        EXPECT_FALSE(early.Open(second.Name(), JackServer::ClientName("early"))) << "the call is inside";
        EXPECT_TRUE(jackcalls::Answering());
        EXPECT_EQ(Hung::inside.load(), 1);
        Hung::hang = false;
        EXPECT_TRUE(WaitFor([] { return Hung::inside.load() == 0; }, 5000))
            << "the call did not come back: its thread was ended inside it";
        EXPECT_TRUE(WaitFor([] { return jackcalls::Answering(); }, kPatienceMs));
        CountingClient next;
        ASSERT_TRUE(WaitFor([&] { return next.Open(second.Name(), JackServer::ClientName("next")); }, kPatienceMs));
        EXPECT_TRUE(next.Runs());
        EXPECT_TRUE(next.Client().Close());
    }
}

// Two calls given up on one server, the server killed with one or both inside: nothing opens on
// another server while either is inside, whichever comes back first; once both are back the next
// client opens and runs.
TEST(JackClientsTest, SeveralCallsGivenUpOnOneServerHoldEveryOpenUntilEachIsBack) {
    struct Case {
        const char* name;
        bool firstBackBeforeTheEnd; // the first call comes back while its server runs
        bool firstBackFirst;        // after the end, the first call comes back before the second
    };
    const Case cases[] = {
        {"one back before the end", true, true},
        {"both inside at the end, the first back first", false, true},
        {"both inside at the end, the second back first", false, false},
    };
    using A = HungCall<2>;
    using B = HungCall<3>;
    CScopedMessageRecorder messages; // a server that does not answer is said
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        A::Reset();
        B::Reset();
        JackServer first, second;
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(second.Start()) << second.Error();
        CDirectSoundJackStream* a = A::Start(first.Name(), "givenupa");
        ASSERT_NE(a, nullptr);
        CDirectSoundJackStream* b = B::Start(first.Name(), "givenupb");
        ASSERT_NE(b, nullptr);
        B::hang = true; // side by side in the server's graph: both go in
        ASSERT_TRUE(A::Hang());
        ASSERT_TRUE(WaitFor([] { return B::inside.load() == 1; }, kPatienceMs));
        a->Stop();
        b->Stop();
        if (c.firstBackBeforeTheEnd) {
            A::hang = false;
            ASSERT_TRUE(WaitFor([] { return A::inside.load() == 0; }, kPatienceMs));
        }
        kill(first.Pid(), SIGKILL);
        first.Stop();
        CountingClient other;
        EXPECT_FALSE(other.Open(second.Name(), JackServer::ClientName("early"))) << "both calls given up inside";
        const std::function<void()> letOutA = [] {
            A::hang = false;
            EXPECT_TRUE(WaitFor([] { return A::inside.load() == 0; }, kPatienceMs)) << "a call did not come back";
        };
        const std::function<void()> letOutB = [] {
            B::hang = false;
            EXPECT_TRUE(WaitFor([] { return B::inside.load() == 0; }, kPatienceMs)) << "a call did not come back";
        };
        if (!c.firstBackBeforeTheEnd)
            (c.firstBackFirst ? letOutA : letOutB)();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(other.Open(second.Name(), JackServer::ClientName("middle"))) << "one call is still inside";
        (c.firstBackBeforeTheEnd || c.firstBackFirst ? letOutB : letOutA)();
        ASSERT_TRUE(WaitFor([&] { return other.Open(second.Name(), JackServer::ClientName("next")); }, kPatienceMs));
        EXPECT_TRUE(other.Runs());
        EXPECT_TRUE(other.Client().Close());
    }
}

// A call given up that has come back while its server runs on: no callback of the client can
// hang any more, so it no longer keeps the process on that server; another server opens.
TEST(JackClientsTest, ACallGivenUpThatCameBackLeavesTheProcessFreeForAnotherServer) {
    using Hung = HungCall<4>;
    Hung::Reset();
    CScopedMessageRecorder messages; // a server that does not answer is said
    JackServer first, second;
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(second.Start()) << second.Error();
    CDirectSoundJackStream* stream = Hung::StartHung(first.Name(), "cameback");
    ASSERT_NE(stream, nullptr);
    stream->Stop();
    Hung::hang = false;
    ASSERT_TRUE(WaitFor([] { return Hung::inside.load() == 0; }, kPatienceMs));
    CountingClient other;
    EXPECT_TRUE(WaitFor([&] { return other.Open(second.Name(), JackServer::ClientName("other")); }, 5000))
        << "the process stays on the server of a client given up whose call came back";
    if (other.Client().IsOpen()) {
        EXPECT_TRUE(other.Runs());
        EXPECT_TRUE(other.Client().Close());
    }
}

// A client of the program's own kind whose process call hangs inside the owner's code until let
// out; kept for good (a client given up or let go uses it for the rest of the process).
class HangingClient {
public:
    static HangingClient* Open(const std::string& server, const char* name) {
        auto* c = new HangingClient;
        KeepForGood(c);
        CJackClient::Callbacks callbacks;
        callbacks.process = [](jack_nframes_t, void* self) {
            auto* me = static_cast<HangingClient*>(self);
            ++me->cycles;
            if (me->hang.load()) {
                ++me->inside;
                while (me->hang.load())
                    usleep(1000);
                --me->inside;
            }
            return 0;
        };
        callbacks.arg = c;
        if (!c->client.Open(server, JackServer::ClientName(name), callbacks) || !c->client.Activate({}))
            return nullptr;
        const int before = c->cycles.load();
        return WaitFor([&] { return c->cycles.load() > before + 5; }, kPatienceMs) ? c : nullptr;
    }
    bool Hang() {
        hang = true;
        return WaitFor([&] { return inside.load() == 1; }, kPatienceMs);
    }
    bool LetOut() {
        hang = false;
        return WaitFor([&] { return inside.load() == 0; }, kPatienceMs);
    }
    CJackClient client;
    std::atomic<bool> hang{false};
    std::atomic<int> inside{0};
    std::atomic<int> cycles{0};
};

// A held client whose call is inside when its server ends, then closed or given up by its owner,
// the call coming back before or after that: nothing opens while the call is inside, the call
// comes back (its thread was not ended inside it), and then another server opens. A client closed
// by its owner is closed for good once the call is back; one given up is kept, and so is one given
// up whose call came back only after its server ended.
TEST(JackClientsTest, ACallInsideWhenItsServerEndsHoldsEveryOpenInEachOrderOfCloseAndComingBack) {
    enum class Owner { Close, GiveUp };
    struct Case {
        const char* name;
        Owner owner;
        bool backFirst;   // the call comes back before the owner's step, else after it
        int aliveAfter;   // clients left open for good
    };
    const Case cases[] = {
        {"closed, then back", Owner::Close, false, 0},
        {"back, then closed", Owner::Close, true, 0},
        {"given up, then back", Owner::GiveUp, false, 1},
        {"back, then given up", Owner::GiveUp, true, 1},
    };
    CScopedMessageRecorder messages; // a server that does not answer is said
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackServer first, second;
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(second.Start()) << second.Error();
        const int aliveBefore = JackClientsAlive();
        HangingClient* held = HangingClient::Open(first.Name(), "insideatend");
        ASSERT_NE(held, nullptr);
        ASSERT_TRUE(held->Hang());
        kill(first.Pid(), SIGKILL);
        first.Stop();
        ASSERT_TRUE(WaitFor([&] { return held->client.ServerGone(); }, kPatienceMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // past the grace
        CountingClient early;
        EXPECT_FALSE(early.Open(second.Name(), JackServer::ClientName("early"))) << "the call is inside";
        auto ownerStep = [&] {
            if (c.owner == Owner::Close)
                EXPECT_FALSE(held->client.Close()) << "let go with its server";
            else
                held->client.GiveUp();
        };
        if (c.backFirst) {
            ASSERT_TRUE(held->LetOut()) << "the call did not come back";
            ownerStep();
        } else {
            ownerStep();
            EXPECT_FALSE(early.Open(second.Name(), JackServer::ClientName("middle"))) << "the call is inside";
            EXPECT_EQ(held->inside.load(), 1);
            ASSERT_TRUE(held->LetOut()) << "the call did not come back: its thread was ended inside it";
        }
        CountingClient next;
        ASSERT_TRUE(WaitFor([&] { return next.Open(second.Name(), JackServer::ClientName("next")); }, kPatienceMs));
        EXPECT_TRUE(next.Runs());
        EXPECT_TRUE(next.Client().Close());
        EXPECT_EQ(JackClientsAlive(), aliveBefore + c.aliveAfter);
    }
}

// A client given up whose call came back while its server runs is closed at the next open. Its
// server stopped then (the close waits for it on the JACK thread past the bound), and resumed or
// killed: another client is given up meanwhile without waiting for that close, and once the JACK
// thread answers again the given-up client is closed and another server opens.
TEST(JackClientsTest, AGivenUpClientClosedWhileItsServerIsStoppedHoldsNoOtherGiveUp) {
    struct Case {
        const char* name;
        bool resume; // resumed, else killed during the close
    };
    const Case cases[] = {{"resumed", true}, {"killed", false}};
    CScopedMessageRecorder messages; // the server that does not answer is said
    const auto bound = jackcalls::SetAnswerBound(std::chrono::milliseconds(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackServer stopped, other;
        ASSERT_TRUE(stopped.Start()) << stopped.Error();
        ASSERT_TRUE(other.Start()) << other.Error();
        const int aliveBefore = JackClientsAlive();
        HangingClient* givenUp = HangingClient::Open(stopped.Name(), "cameback");
        ASSERT_NE(givenUp, nullptr);
        HangingClient* second = HangingClient::Open(stopped.Name(), "second");
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(givenUp->Hang());
        givenUp->client.GiveUp();
        ASSERT_TRUE(givenUp->LetOut());
        kill(stopped.Pid(), SIGSTOP);
        CountingClient waits;
        EXPECT_FALSE(waits.Open(stopped.Name(), JackServer::ClientName("waits"))) << "the close waits for the server";
        // The owner of the second client gives it up (its call would hang): that returns while the
        // server is still stopped, where a wait for the close would last until it runs again.
        std::atomic<bool> given{false};
        std::thread giveUp([&] {
            second->client.GiveUp();
            given = true;
        });
        EXPECT_TRUE(WaitFor([&] { return given.load(); }, kPatienceMs))
            << "GiveUp waited for the close on the stopped server";
        if (c.resume) {
            kill(stopped.Pid(), SIGCONT);
        } else {
            kill(stopped.Pid(), SIGKILL);
            stopped.Stop();
        }
        giveUp.join();
        ASSERT_TRUE(WaitFor([] { return jackcalls::Answering(); }, kPatienceMs));
        if (c.resume) {
            // The second's call never hung: it too is closed at the next open.
            CountingClient again;
            EXPECT_TRUE(WaitFor([&] { return again.Open(stopped.Name(), JackServer::ClientName("again")); },
                                kPatienceMs));
            EXPECT_TRUE(again.Client().Close());
            kill(stopped.Pid(), SIGKILL);
            stopped.Stop();
        }
        CountingClient next;
        ASSERT_TRUE(WaitFor([&] { return next.Open(other.Name(), JackServer::ClientName("next")); }, kPatienceMs))
            << "the given-up clients keep the process on their server";
        EXPECT_TRUE(next.Runs());
        EXPECT_TRUE(next.Client().Close());
        // Killed: the second may have heard of the end before its close (then kept for good).
        if (c.resume)
            EXPECT_EQ(JackClientsAlive(), aliveBefore);
        else
            EXPECT_LE(JackClientsAlive(), aliveBefore + 1);
    }
    jackcalls::SetAnswerBound(bound);
}

// A JACK program of its own process on the default server (the test's process reaches one server
// only, through the program's clients).
class PeerProcess {
public:
    PeerProcess(const std::string& server, std::vector<std::string> args) {
        std::vector<std::string> settings{"JACK_DEFAULT_SERVER=" + server};
        std::vector<char*> env{settings[0].data()};
        for (char** e = environ; e && *e; ++e) {
            if (std::strncmp(*e, "JACK_DEFAULT_SERVER=", 20) != 0)
                env.push_back(*e);
        }
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &quiet, nullptr, argv.data(), env.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }
    ~PeerProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// The layers on two servers, in each order: MIDI In or Out on the default server, an ASIO driver or
// DirectSound on another. While the first holds its server the second is refused (MIDI's JACK
// ports are not even listed), and the first runs on; once the first has closed, the second opens.
// An ASIO driver or DirectSound on the default server opens beside the MIDI ports.
TEST(JackClientsTest, TheLayersOpenOnOneServerAtATimeInEachOrder) {
    enum class Layer { Asio, DirectSound, MidiIn, MidiOut };
    struct Case {
        Layer first, second;
        bool sameServer; // the audio layer on the default server too
    };
    const Case cases[] = {
        {Layer::Asio, Layer::MidiIn, false},        {Layer::MidiOut, Layer::Asio, false},
        {Layer::DirectSound, Layer::MidiOut, false}, {Layer::MidiIn, Layer::DirectSound, false},
        {Layer::MidiIn, Layer::Asio, true},          {Layer::DirectSound, Layer::MidiOut, true},
    };
    const char* names[] = {"ASIO", "DirectSound", "MIDI In", "MIDI Out"};
    CScopedMessageRecorder messages;
    JackServer midiServer, other;
    ASSERT_TRUE(midiServer.Start()) << midiServer.Error();
    ASSERT_TRUE(other.Start()) << other.Error();
    const char* defaultBefore = std::getenv("JACK_DEFAULT_SERVER");
    const std::string restore = defaultBefore ? defaultBefore : "";
    setenv("JACK_DEFAULT_SERVER", midiServer.Name().c_str(), 1);
    const std::string source = JackServer::ClientName("peersource");
    const std::string target = JackServer::ClientName("peertarget");
    PeerProcess sequencer(midiServer.Name(), {"jack_midiseq", source, "24000", "0", "60", "8000"});
    PeerProcess dump(midiServer.Name(), {"jack_midi_dump", target});
    ASSERT_TRUE(sequencer.Started() && dump.Started());
    testenv::ListJackServers(other.Name());
    AsioRescanDrivers();
    const int aliveBefore = JackClientsAlive();

    auto deviceOf = [&](Layer layer, bool sameServer) {
        const std::string name = "JACK (" + (sameServer ? midiServer.Name() : other.Name()) + ")";
        CStringArray list;
        if (layer == Layer::Asio)
            AsioGetDriverNames(list);
        else if (layer == Layer::DirectSound)
            CDXLMain::GetOutputDeviceNames(list);
        for (int i = 0; i < list.GetSize(); ++i) {
            if (list[i] == CString(name.c_str()))
                return i;
        }
        return -1;
    };
    auto midiDevice = [&](Layer layer) {
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        return layer == Layer::MidiIn ? FindDevice(true, source, "out") : FindDevice(false, target, "input");
    };
    int midiPort = -1;
    auto open = [&](Layer layer, bool sameServer) {
        switch (layer) {
        case Layer::Asio: {
            const int d = deviceOf(layer, sameServer);
            return d >= 0 && AsioStart(d, nullptr);
        }
        case Layer::DirectSound: {
            const int d = deviceOf(layer, sameServer);
            return d >= 0 && CDXLMain::StartDirectSound(d, 44100) == 0;
        }
        case Layer::MidiIn:
            midiPort = midiDevice(layer);
            return midiPort >= 0 && CMidiLMain::MidiOpenInPort(nullptr, midiPort);
        case Layer::MidiOut:
            midiPort = midiDevice(layer);
            return midiPort >= 0 && CMidiLMain::MidiOpenOutPort(nullptr, midiPort);
        }
        return false;
    };
    auto isOpen = [&](Layer layer) {
        switch (layer) {
        case Layer::Asio:
            return !AsioGetClientName().IsEmpty();
        case Layer::DirectSound:
            return CDXLMain::m_running != 0;
        case Layer::MidiIn:
            return CMidiLMain::MidiIsInPortOpen(midiPort);
        case Layer::MidiOut:
            return CMidiLMain::MidiIsOutPortOpen(midiPort);
        }
        return false;
    };
    auto close = [&](Layer layer) {
        switch (layer) {
        case Layer::Asio:
            AsioStopAll();
            break;
        case Layer::DirectSound:
            CDXLMain::StopDirectSound();
            break;
        case Layer::MidiIn:
            CMidiLMain::MidiCloseInPort(midiPort);
            break;
        case Layer::MidiOut:
            CMidiLMain::MidiCloseOutPort(midiPort);
            break;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[int(c.first)]) + " first, then " + names[int(c.second)] +
                     (c.sameServer ? ", one server" : ", two servers"));
        ASSERT_TRUE(WaitFor([&] { return open(c.first, c.sameServer); }, kPatienceMs));
        EXPECT_EQ(open(c.second, c.sameServer), c.sameServer);
        EXPECT_TRUE(isOpen(c.first)) << "the first runs on";
        EXPECT_EQ(isOpen(c.second), c.sameServer);
        close(c.second);
        close(c.first);
        EXPECT_TRUE(open(c.second, c.sameServer)) << "once the first has closed";
        close(c.second);
        EXPECT_EQ(JackClientsAlive(), aliveBefore);
    }
    EXPECT_EQ(messages.Count(), 0);
    SetOptionsStoreFile(OptionsRoot::CurrentUser, "");
    AsioRescanDrivers();
    if (restore.empty())
        unsetenv("JACK_DEFAULT_SERVER");
    else
        setenv("JACK_DEFAULT_SERVER", restore.c_str(), 1);
}


// JACK_DEFAULT_SERVER changed while a client of the default server is open: that client keeps the
// process on the server it opened on, not on the new default.
TEST(JackClientsTest, AClientHoldsTheServerItOpenedOnWhenTheDefaultChanges) {
    JackServer first, second;
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(second.Start()) << second.Error();
    const char* defaultBefore = std::getenv("JACK_DEFAULT_SERVER");
    const std::string restore = defaultBefore ? defaultBefore : "";
    const int aliveBefore = JackClientsAlive();
    setenv("JACK_DEFAULT_SERVER", first.Name().c_str(), 1);
    CountingClient held, refused, named, now;
    ASSERT_TRUE(held.Open("", JackServer::ClientName("olddefault")));
    setenv("JACK_DEFAULT_SERVER", second.Name().c_str(), 1);
    EXPECT_FALSE(refused.Open("", JackServer::ClientName("newdefault")));
    EXPECT_FALSE(refused.Open(second.Name(), JackServer::ClientName("newnamed")));
    EXPECT_TRUE(named.Open(first.Name(), JackServer::ClientName("oldnamed")));
    EXPECT_TRUE(held.Runs());
    EXPECT_TRUE(held.Client().Close());
    EXPECT_TRUE(named.Client().Close());
    EXPECT_TRUE(now.Open("", JackServer::ClientName("newdefault")));
    EXPECT_TRUE(now.Runs());
    EXPECT_TRUE(now.Client().Close());
    EXPECT_EQ(JackClientsAlive(), aliveBefore);
    if (restore.empty())
        unsetenv("JACK_DEFAULT_SERVER");
    else
        setenv("JACK_DEFAULT_SERVER", restore.c_str(), 1);
}

} // namespace
