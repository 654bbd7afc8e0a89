// MIDI voice allocation played from a real MIDI source: a test client's JACK MIDI port feeds a
// MIDI In, whose notes reach MIDI to Voices (or MIDI to Poly), a poly section closed by Poly to
// Mono, and ASIO Out on a JACK server of the test's own; a JACK client of the test reads the sum.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/midi_message.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/midi_to_voices.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/sound_process.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_block_counts.h"
#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/jack_probe.h"
#include "io/audio_midi/midi_devices.h"
#include "io/audio_midi/midi_in_out.h"
#include "platform/midi/midi_ports.h"
#include "platform/ui/application.h"
#include "support/jack_server.h"

namespace {

using audiotest::WaitFor;
using testenv::JackProbe;
using testenv::JackServer;

constexpr int kMidiInId = 144;
constexpr int kPitchOut = 1;

// Output 0 Int (Max), output 1 Boolean (Hold); input 0 Midi counts the note messages it hears.
class CRig : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CRig"; }
    int R2L_GetInt(int, int) override { return m_max; }
    bool R2L_GetBoolean(int, int) override { return m_hold; }
    void L2R_TriggerId(int, CMidiMessage* m, int) override {
        if (m && (m->status == 0x80 || m->status == 0x90))
            ++m_notes;
    }
    int m_max = 2;
    bool m_hold = true;
    std::atomic<int> m_notes{0};
};

// The test's MIDI source: a JACK client whose output port "out" carries the messages handed to
// it, all of a period's at its start.
class NoteSource {
public:
    NoteSource(const std::string& server, const std::string& name) {
        jack_status_t status;
        m_client = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status,
                                    server.c_str());
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, Process, this);
        jack_activate(m_client);
    }
    ~NoteSource() {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    NoteSource(const NoteSource&) = delete;
    NoteSource& operator=(const NoteSource&) = delete;

    bool Ok() const { return m_client && m_port; }
    void Send(std::vector<unsigned char> bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(bytes));
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<NoteSource*>(arg);
        void* buffer = jack_port_get_buffer(self->m_port, frames);
        jack_midi_clear_buffer(buffer);
        // The test's sender never holds the lock long; a busy period sends next time.
        std::unique_lock<std::mutex> lock(self->m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        while (!self->m_queue.empty()) {
            const std::vector<unsigned char>& m = self->m_queue.front();
            if (jack_midi_event_write(buffer, 0, m.data(), m.size()) != 0)
                break; // full: the rest go next period
            self->m_queue.pop_front();
        }
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::mutex m_mutex;
    std::deque<std::vector<unsigned char>> m_queue;
};

int FindDevice(const std::string& client) {
    for (int i = 0; i < CMidiLMain::MidiGetInDeviceCount(); ++i) {
        CString name;
        if (CMidiLMain::MidiGetInDeviceName(i, name) &&
            std::string(name.GetString()).rfind(client + ":out", 0) == 0)
            return i;
    }
    return -1;
}

struct Lane {
    int group, lane, voice, note;
    bool operator==(const Lane&) const = default;
};

void PrintTo(const Lane& l, std::ostream* os) {
    *os << "{group " << l.group << " lane " << l.lane << " voice " << l.voice << " note " << l.note << "}";
}

class MidiVoicesJackTest : public audiotest::AudioComponentTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "engine_poly_tests";
        static char* argv[] = {name, nullptr};
        if (!CQtApplication::Instance())
            s_app = new CQtApplication(argc, argv);
        s_server = new JackServer;
        ASSERT_TRUE(s_server->Start()) << s_server->Error();
        setenv("JACK_DEFAULT_SERVER", s_server->Name().c_str(), 1);
        s_sourceName = JackServer::ClientName("notes");
        s_source = new NoteSource(s_server->Name(), s_sourceName);
        ASSERT_TRUE(s_source->Ok());
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        s_device = FindDevice(s_sourceName);
        AsioRescanDrivers();
        InstallAudioLayers();
    }
    static void TearDownTestSuite() {
        CMidiLMain::MidiOpenPortsForSynth(nullptr);
        delete s_source;
        s_source = nullptr;
        delete s_server;
        s_server = nullptr;
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
    }
    void SetUp() override {
        AudioComponentTest::SetUp();
        ASSERT_GE(s_device, 0);
        m_device = s_device;
        m_rigSymbol = std::make_unique<CSymbol>();
        m_rigSymbol->m_typeId = 9003;
        m_rigSymbol->m_name = "Rig";
        m_rigSymbol->SetBounds(-1, 0, 8, 4);
        m_rigSymbol->AddOutput(3, 6, 1, "");
        m_rigSymbol->AddOutput(15, 6, 2, "");
        m_rigSymbol->AddInput(4, 0, 1, "");
    }
    void TearDown() override {
        if (m_in)
            m_in->ToggleOption(m_device + 1);
        m_synth->StopAsio(false);
        CDXLMain::SetActiveSynth(nullptr);
        AsioStopAll();
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
        audiotest::AudioComponentTest::TearDown();
        m_rigSymbol.reset();
    }

    // MIDI In on the test client's port -> source (the voice source, or an allocator feeding
    // Voices to Poly) -> Poly to Mono on the pitch output -> ASIO Out, heard by a probe.
    void Play(CInst* allocator, CInst* voiceSource) {
        m_out = Add<CInstAsioOut>(audiotest::kAsioOutId);
        ASSERT_NE(m_out, nullptr);
        m_out->ToggleOption(0);
        ASSERT_EQ(g_driverState, 2);
        m_rig = new CRig(m_synth.get(), Root(), m_rigSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(m_rig);
        m_in = Add<CInstXMidiIn>(kMidiInId);
        Link(m_in, 0, allocator, 0);
        Link(m_in, 0, m_rig, 0);
        if (allocator != voiceSource) {
            Link(m_rig, 0, allocator, 1);
            Link(m_rig, 1, allocator, 2);
            Link(allocator, 0, voiceSource, 0);
        }
        auto* p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        Link(voiceSource, kPitchOut, p2m, 0);
        Link(p2m, 0, m_out, 0);
        m_synth->Recompile(true);
        m_in->ToggleOption(m_device + 1);
        ASSERT_TRUE(m_in->IsSelected(m_device + 1));
        m_probe = std::make_unique<JackProbe>(s_server->Name());
        ASSERT_TRUE(m_probe->Ok());
        ASSERT_TRUE(m_probe->Listen(std::string(AsioGetClientName()) + ":out_1"));
        ASSERT_TRUE(WaitFor([&] { return m_probe->Periods() > 2 && m_probe->Last() == 0.0f; }))
            << m_probe->Last();
        std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the new connection settles
    }
    // Sends one message and waits until the engine has handled it.
    void Send(int status, int data1, int data2) {
        const int before = m_rig->m_notes;
        if (m_alsa) {
            m_alsa->sendMessage(std::vector<unsigned char>{static_cast<unsigned char>(status),
                                                           static_cast<unsigned char>(data1),
                                                           static_cast<unsigned char>(data2)}
                                    .data(),
                                3);
            ASSERT_TRUE(WaitFor([&] { return m_rig->m_notes > before; }));
            return;
        }
        s_source->Send({static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                        static_cast<unsigned char>(data2)});
        ASSERT_TRUE(WaitFor([&] { return m_rig->m_notes > before; }));
    }
    void NoteOn(int note) { Send(0x90, note, 100); }
    void NoteOff(int note) { Send(0x80, note, 0); }
    // The lanes in use of every group of a voice source, in group and lane order.
    template <class Source> std::vector<Lane> Lanes(Source* source) {
        std::vector<Lane> lanes;
        m_synth->Lock();
        for (int g = 0; g < source->GetGroupCount(); ++g) {
            CSoundProcess* p = source->GetGroup(g);
            for (int l = 0; l < kLaneCount; ++l)
                if (!p->m_free[l] && p->m_held[l])
                    lanes.push_back({g, l, p->m_voiceId[l], p->m_note[l]});
        }
        m_synth->Unlock();
        return lanes;
    }
    bool Hears(float sum) {
        return WaitFor([&] { return m_probe->Last() == sum; });
    }

    CInstAsioOut* m_out = nullptr;
    CInstXMidiIn* m_in = nullptr;
    int m_device = -1;                 // the MIDI In's device
    std::unique_ptr<RtMidiOut> m_alsa; // a virtual ALSA sequencer port, when it plays the notes
    CRig* m_rig = nullptr;
    std::unique_ptr<CSymbol> m_rigSymbol;
    std::unique_ptr<JackProbe> m_probe;
    static inline JackServer* s_server = nullptr;
    static inline CQtApplication* s_app = nullptr;
    static inline NoteSource* s_source = nullptr;
    static inline std::string s_sourceName;
    static inline int s_device = -1;
};

TEST_F(MidiVoicesJackTest, MaxTwoWithHoldStealsTheOldestAndGivesItBack) {
    auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
    auto* v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2v, v2p));
    ASSERT_EQ(v2p->GetSectionCount(), 1);

    NoteOn(60);
    m_synth->Lock();
    ASSERT_EQ(m2v->Voices().size(), 1u);
    const int first = m2v->Voices()[0]->id;
    m_synth->Unlock();
    EXPECT_THAT(Lanes(v2p), testing::ElementsAre(Lane{0, 0, first, 60}));
    EXPECT_TRUE(Hears(60.0f)) << m_probe->Last();

    NoteOn(62);
    const int second = first + 1;
    EXPECT_THAT(Lanes(v2p), testing::ElementsAre(Lane{0, 0, first, 60}, Lane{0, 1, second, 62}));
    EXPECT_TRUE(Hears(122.0f)) << m_probe->Last();

    // The third held note takes the oldest voice; 60 waits for a voice.
    NoteOn(64);
    EXPECT_THAT(Lanes(v2p), testing::ElementsAre(Lane{0, 0, first, 64}, Lane{0, 1, second, 62}));
    EXPECT_TRUE(Hears(126.0f)) << m_probe->Last();

    // Releasing 62 gives its voice back to the stolen 60.
    NoteOff(62);
    EXPECT_THAT(Lanes(v2p), testing::ElementsAre(Lane{0, 0, first, 64}, Lane{0, 1, second, 60}));
    EXPECT_TRUE(Hears(124.0f)) << m_probe->Last();

    // Releasing the rest: the voices end and leave the allocator.
    NoteOff(64);
    NoteOff(60);
    EXPECT_TRUE(Hears(0.0f)) << m_probe->Last();
    ASSERT_TRUE(WaitFor([&] {
        m_synth->Lock();
        const bool ended =
            std::all_of(m2v->Voices().begin(), m2v->Voices().end(), [](auto* r) { return r->ended; });
        m_synth->Unlock();
        return ended;
    }));
    NoteOn(67); // the next handler drops the ended voices
    m_synth->Lock();
    ASSERT_EQ(m2v->Voices().size(), 1u);
    EXPECT_EQ(m2v->Voices()[0]->note, 67);
    m_synth->Unlock();
}

TEST_F(MidiVoicesJackTest, MidiToPolyOpensASecondGroupAndStealsNothing) {
    auto* m2p = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2p, m2p));
    ASSERT_EQ(m2p->GetSectionCount(), 1);
    for (int note = 60; note < 65; ++note)
        NoteOn(note);
    EXPECT_THAT(Lanes(m2p), testing::ElementsAre(Lane{0, 0, 0, 60}, Lane{0, 1, 0, 61}, Lane{0, 2, 0, 62},
                                                 Lane{0, 3, 0, 63}, Lane{1, 0, 0, 64}));
    EXPECT_TRUE(Hears(310.0f)) << m_probe->Last();
    NoteOff(61);
    EXPECT_TRUE(Hears(249.0f)) << m_probe->Last();
}

// The MIDI thread changes voices under the audio lock while blocks run: the audio callback
// waits for it instead of writing silence.
TEST_F(MidiVoicesJackTest, AThousandNotesKeepTheBlocksSounding) {
    auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
    auto* v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2v, v2p));
    m_rig->m_max = 8;
    NoteOn(20); // the port carries notes
    NoteOff(20);
    const int heardBefore = m_rig->m_notes;
    const long silentBefore = AsioLockSilentBlocks();
    const int periodsBefore = m_probe->Periods();
    for (int i = 0; i < 1000; ++i) {
        s_source->Send({0x90, static_cast<unsigned char>(36 + i % 48), 100});
        s_source->Send({0x80, static_cast<unsigned char>(36 + (i + 40) % 48), 0});
        // Spread over a couple of hundred periods.
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    // Wait until the stream is over: every message is handled, or (on a loaded machine, when a
    // JACK client misses a cycle) the count stops moving.
    int heard = -1;
    for (int quiet = 0; quiet < 20 && heard < 2000;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int now = m_rig->m_notes - heardBefore;
        quiet = now == heard ? quiet + 1 : 0;
        heard = now;
    }
    EXPECT_GE(heard, 1900) << "dropped " << CMidiLMain::MidiGetInDroppedCount(s_device);
    const int periods = m_probe->Periods() - periodsBefore;
    EXPECT_GT(periods, 0);
    // A starved machine can keep the lock holder off the processor past the short wait, so a
    // rare silent block is no fault; a callback that gave up at once went silent on most
    // contended blocks.
    const long silent = AsioLockSilentBlocks() - silentBefore;
    RecordProperty("silent_blocks", std::to_string(silent) + " of " + std::to_string(periods));
    EXPECT_LE(silent * 20, long(periods)) << silent << " silent blocks of " << periods;
}

TEST_F(MidiVoicesJackTest, AVirtualSequencerPortPlaysWhereOneExists) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing): the JACK source plays the notes";
    const std::string client = JackServer::ClientName("alsanotes");
    m_alsa = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client);
    m_alsa->openVirtualPort("out");
    CMidiLMain::MidiRescanDevices();
    ResetMidiDeviceLists();
    m_device = FindDevice(client);
    ASSERT_GE(m_device, 0);
    auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
    auto* v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2v, v2p));
    NoteOn(60);
    NoteOn(62);
    NoteOn(64);
    EXPECT_THAT(Lanes(v2p),
                testing::ElementsAre(testing::Field(&Lane::note, 64), testing::Field(&Lane::note, 62)));
    EXPECT_TRUE(Hears(126.0f)) << m_probe->Last();
}

} // namespace
