// MIDI voices played on a JACK server of the test's own: a MIDI In on a test client's JACK MIDI
// port feeds MIDI to Voices (or MIDI to Poly), a poly section closed by Poly to Mono, and ASIO
// Out; a JACK client of the test reads the sum. JACK MIDI on a loaded machine loses a cycle's
// messages when the reading client misses it, and hands them again when the writing client
// misses the next: the notes of the JACK path are sent again until they arrive and may arrive
// twice, and the tests that count notes feed them to the port's receiver, where the MIDI thread
// hands them on.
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
#include <functional>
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
#include "held_lanes.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_block_counts.h"
#include "io/audio_midi/jack_audio_fixture.h"
#include "io/audio_midi/jack_probe.h"
#include "io/audio_midi/midi_devices.h"
#include "io/audio_midi/midi_in_out.h"
#include "platform/base/propagation.h"
#include "platform/midi/midi_ports.h"

namespace {

using audiotest::WaitFor;
using polytest::HeldLane;
using polytest::HeldLanes;
using testenv::JackProbe;
using testenv::JackServer;

constexpr int kMidiInId = 144;
constexpr int kPitchOut = 1;
constexpr int kVelocityOut = 2;
// How long a test waits for what must come (the machine may be loaded, the build sanitized).
constexpr int kPatienceMs = 20000;
// A note not heard this long after it was sent goes again: it was most likely lost.
constexpr int kResendAfterMs = 1000;
constexpr int kSendAttempts = 20;

// Output 0 Int (Max), output 1 Boolean (Hold); input 0 Midi counts the note messages it hears
// and keeps the status and note of the last.
class CRig : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CRig"; }
    int R2L_GetInt(int, int) override { return m_max; }
    bool R2L_GetBoolean(int, int) override { return m_hold; }
    void L2R_TriggerId(int, CMidiMessage* m, int) override {
        if (m && (m->status == 0x80 || m->status == 0x90)) {
            m_last = m->status << 8 | m->data1;
            ++m_notes;
        }
    }
    int m_max = 2;
    bool m_hold = true;
    std::atomic<int> m_notes{0};
    std::atomic<int> m_last{0};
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

class MidiVoicesJackTest : public audiotest::JackAudioTest {
protected:
    static void SetUpTestSuite() {
        StartQt();
        JackAudioTest::SetUpTestSuite();
        if (HasFatalFailure())
            return;
        s_sourceName = JackServer::ClientName("notes");
        s_source = new NoteSource(s_server->Name(), s_sourceName);
        ASSERT_TRUE(s_source->Ok());
        CMidiLMain::MidiRescanDevices();
        ResetMidiDeviceLists();
        s_device = FindDevice(s_sourceName);
    }
    static void TearDownTestSuite() {
        CMidiLMain::MidiOpenPortsForSynth(nullptr);
        delete s_source;
        s_source = nullptr;
        JackAudioTest::TearDownTestSuite();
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
        JackAudioTest::TearDown();
        m_rigSymbol.reset();
    }

    // MIDI In on the test client's port -> source (the voice source, or an allocator feeding
    // Voices to Poly) -> Poly to Mono on the pitch output -> ASIO Out, heard by a probe. A
    // section, when given, is built once the rig is there and feeds Poly to Mono in its place.
    void Play(CInst* allocator, CInst* voiceSource, const std::function<CInst*()>& section = nullptr) {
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
        if (section)
            Link(section(), 0, p2m, 0);
        else
            Link(voiceSource, kPitchOut, p2m, 0);
        Link(p2m, 0, m_out, 0);
        m_synth->Recompile(true);
        m_in->ToggleOption(m_device + 1);
        ASSERT_TRUE(m_in->IsSelected(m_device + 1));
        m_probe = std::make_unique<JackProbe>(s_server->Name());
        ASSERT_TRUE(m_probe->Ok());
        ASSERT_TRUE(m_probe->Listen(std::string(AsioGetClientName()) + ":out_1"));
        ASSERT_TRUE(WaitFor([&] { return m_probe->Periods() > 2 && m_probe->Last() == 0.0f; }, kPatienceMs))
            << m_probe->Last();
    }
    // Plays a note message from the MIDI source and waits until MIDI In has passed it on. Through
    // JACK it goes again while it is not heard (the first cycles of the new connection carry
    // nothing either) and may come twice: the tests send only messages whose repeat changes
    // nothing.
    void Send(int status, int data1, int data2) {
        const std::vector<unsigned char> bytes{static_cast<unsigned char>(status),
                                               static_cast<unsigned char>(data1),
                                               static_cast<unsigned char>(data2)};
        const int before = m_rig->m_notes;
        auto heard = [&] { return m_rig->m_notes > before && m_rig->m_last == (status << 8 | data1); };
        if (m_alsa) {
            // The sequencer queues what it is sent: nothing is lost on the way.
            m_alsa->sendMessage(bytes.data(), bytes.size());
            ASSERT_TRUE(WaitFor(heard, kPatienceMs));
            return;
        }
        for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
            s_source->Send(bytes);
            if (WaitFor(heard, kResendAfterMs))
                return;
        }
        FAIL() << "not heard after " << kSendAttempts << " sends: " << status << " " << data1 << " " << data2;
    }
    void NoteOn(int note) { Send(0x90, note, 100); }
    void NoteOff(int note) { Send(0x80, note, 0); }
    // Hands a message to the port's receiver as the MIDI thread does, past JACK: it arrives.
    void Receive(int status, int data1, int data2) {
        CPropagationLock lock;
        CMidiLMain::MidiGetReceiver(m_device)->OnShortMessage(DWORD(status | data1 << 8 | data2 << 16), 0);
    }
    bool Hears(float sum) {
        return WaitFor([&] { return m_probe->Last() == sum; }, kPatienceMs);
    }

    CInstAsioOut* m_out = nullptr;
    CInstXMidiIn* m_in = nullptr;
    int m_device = -1;                 // the MIDI In's device
    std::unique_ptr<RtMidiOut> m_alsa; // a virtual ALSA sequencer port, when it plays the notes
    CRig* m_rig = nullptr;
    std::unique_ptr<CSymbol> m_rigSymbol;
    std::unique_ptr<JackProbe> m_probe;
    static inline NoteSource* s_source = nullptr;
    static inline std::string s_sourceName;
    static inline int s_device = -1;
};

// The JACK path end to end: notes from the test client's JACK MIDI port through MIDI In and MIDI
// to Poly, heard at a JACK client. MIDI to Poly ignores a note-on of a held note and a note-off of
// a released one, so a note sent again cannot add or take away a voice.
TEST_F(MidiVoicesJackTest, NotesThroughAJackPortSoundAtAJackClient) {
    auto* m2p = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2p, m2p));
    ASSERT_NO_FATAL_FAILURE(NoteOn(60));
    EXPECT_TRUE(Hears(60.0f)) << m_probe->Last();
    ASSERT_NO_FATAL_FAILURE(NoteOn(64));
    EXPECT_THAT(HeldLanes(m_synth.get(), m2p),
                testing::ElementsAre(HeldLane{0, 0, 0, 60}, HeldLane{0, 1, 0, 64}));
    EXPECT_TRUE(Hears(124.0f)) << m_probe->Last();
    ASSERT_NO_FATAL_FAILURE(NoteOff(60));
    EXPECT_TRUE(Hears(64.0f)) << m_probe->Last();
    EXPECT_EQ(CMidiLMain::MidiGetInDroppedCount(m_device), 0u);
}

// The MIDI thread changes voices under the audio lock while blocks run: the audio callback never
// waits for it, and the lock is held so briefly that few blocks meet it (those play the previous
// block again). The notes go to the port's receiver from this thread, in the MIDI thread's
// place, so all of them contend with the blocks.
TEST_F(MidiVoicesJackTest, AThousandNotesKeepTheBlocksSounding) {
    auto* m2v = Add<CInstMidiToVoices>(kMidiToVoicesTypeId);
    auto* v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2v, v2p));
    m_rig->m_max = 8;
    const int heardBefore = m_rig->m_notes;
    const long silentBefore = AsioLockSilentBlocks();
    const int periodsBefore = m_probe->Periods();
    for (int i = 0; i < 1000; ++i) {
        Receive(0x90, 36 + i % 48, 100);
        Receive(0x80, 36 + (i + 40) % 48, 0);
        // Spread over a couple of hundred periods.
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    EXPECT_EQ(m_rig->m_notes - heardBefore, 2000);
    const int periods = m_probe->Periods() - periodsBefore;
    EXPECT_GT(periods, 0);
    // A starved machine (or a sanitizer's slower code) can keep the lock holder off the processor
    // or hold it longer, so some missed blocks are no fault (up to a few in a hundred in the
    // normal build, about one in eight in the sanitizer build); a lock held for long stretches
    // would miss most contended blocks.
    const long silent = AsioLockSilentBlocks() - silentBefore;
    RecordProperty("silent_blocks", std::to_string(silent) + " of " + std::to_string(periods));
    EXPECT_LE(silent * 4, long(periods)) << silent << " silent blocks of " << periods;
}

// Voices of MIDI to Poly through a Selector between two envelopes (Hold on), beside the
// velocity: only the selected envelope's code runs, so the other must not hold the voices. Every
// note struck and released ends, and its group with it, while the server plays.
TEST_F(MidiVoicesJackTest, VoicesThroughASelectorBetweenTwoEnvelopesEnd) {
    constexpr int kSelectorId = 137, kAdsrId = 217, kAddId = 15, kHoldIn = 4, kNotes = 32;
    auto* m2p = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
    ASSERT_NO_FATAL_FAILURE(Play(m2p, m2p, [&] {
        CInst* sel = Add(kSelectorId);
        for (int k = 0; k < 2; ++k) {
            CInst* env = Add(kAdsrId);
            Link(m_rig, 1, env, kHoldIn);
            Link(env, 0, sel, k + 1);
        }
        CInst* sum = Add(kAddId);
        Link(sel, 0, sum, 0);
        Link(m2p, kVelocityOut, sum, 1);
        return sum;
    }));
    for (int note = 40; note < 40 + kNotes; ++note)
        Receive(0x90, note, 100);
    const auto busy = [&] {
        int lanes = 0;
        m_synth->Lock();
        for (int g = 0; g < m2p->GetGroupCount(); ++g)
            for (int l = 0; l < kLaneCount; ++l)
                lanes += m2p->GetGroup(g)->m_free[l] ? 0 : 1;
        m_synth->Unlock();
        return lanes;
    };
    EXPECT_EQ(busy(), kNotes);
    for (int note = 40; note < 40 + kNotes; ++note)
        Receive(0x80, note, 0);
    ASSERT_TRUE(WaitFor([&] { return busy() == 0; }, kPatienceMs)) << busy() << " lanes still busy";
    m_synth->Lock();
    EXPECT_EQ(m2p->GetGroupCount(), 0);
    m_synth->Unlock();
    EXPECT_TRUE(Hears(0.0f)) << m_probe->Last();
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
    EXPECT_THAT(HeldLanes(m_synth.get(), v2p), testing::ElementsAre(testing::Field(&HeldLane::note, 64),
                                                                    testing::Field(&HeldLane::note, 62)));
    EXPECT_TRUE(Hears(126.0f)) << m_probe->Last();
}

} // namespace
