// Audio Devices, Audio Select, Set Sample Rate and Clear Audio over stand-in driver entries.
#include "audio_component_fixture.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_device_list.h"
#include "io/audio_midi/direct_sound_out.h"

namespace {

using audiotest::CValueSource;

// Driver entries that always start and refuse one rate.
struct FakeDrivers {
    // The one rate asioSetSampleRate answers false to; the sample rate test compares its cases
    // with it to know when a restart is due.
    static inline int refusedRate = 48000;
    // Static and not set back between tests, so a test takes the count beforehand and checks the
    // difference.
    static inline int asioStarts = 0;
    static inline int directSoundStarts = 0;
    static CAudioDriverCalls Calls() {
        CAudioDriverCalls c;
        c.asioStart = [](int) {
            ++asioStarts;
            return true;
        };
        c.asioStopAll = [] {};
        c.asioSetSampleRate = [](int rate) { return rate != refusedRate; };
        c.asioGetSampleRate = [] { return 44100.0f; };
        // Returns 0 where the ASIO entry returns true: the selection test expects a DirectSound
        // device started this way to stay selected.
        c.directSoundStart = [](int, int) {
            ++directSoundStarts;
            return 0;
        };
        c.directSoundStop = [] {};
        c.directSoundGetSampleRate = [] { return 44100.0; };
        return c;
    }
};

// Real components run on the fixture's engine while the process-wide driver entries and device
// list are swapped, so both are put back after each test.
class AudioDeviceListTest : public audiotest::AudioComponentTest {
protected:
    void SetUp() override {
        AudioComponentTest::SetUp();
        // Kept before the replacement, since TearDown has to reinstall exactly these entries.
        m_previousCalls = AudioDriverCalls();
        ReplaceAudioDriverCalls(FakeDrivers::Calls());
        ResetAudioDeviceList();
    }
    void TearDown() override {
        m_synth->StopAsio(false);
        m_synth->StopDirectSound(false);
        ReplaceAudioDriverCalls(m_previousCalls);
        ResetAudioDeviceList();
        AudioComponentTest::TearDown();
    }
    // Options of a device component, named as given.
    static void SetOptions(CInstOptionSelector* s, std::initializer_list<const char*> names) {
        // Emptied first, so that an option's index is its position in names.
        s->m_options.RemoveAll();
        for (const char* n : names)
            s->m_options.Add(n);
    }
    // The list as if built with these names.
    static void SetList(int ds, int asio) {
        // DirectSound names go in before ASIO names, because a device number counts through them
        // in that order. SetList(3, 2) gives numbers 0 to 2 to DirectSound, 3 and 4 to ASIO, and a
        // count of 5.
        ResetAudioDeviceList();
        for (int i = 0; i < ds; ++i)
            g_audioDeviceNames.Add(CString::Formatted("DS%d", i));
        for (int i = 0; i < asio; ++i)
            g_audioDeviceNames.Add(CString::Formatted("ASIO%d", i));
        g_audioDsDeviceCount = ds;
        g_audioListHasDs = ds > 0;
        g_audioListHasAsio = asio > 0;
        g_audioDeviceCount = ds + asio;
    }

    CAudioDriverCalls m_previousCalls;
};

TEST_F(AudioDeviceListTest, SelectNumbersDirectSoundDevicesThenAsioDrivers) {
    auto* ds = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
    auto* asio = Add<CInstAsioOut>(audiotest::kAsioOutId);
    auto* select = Add(audiotest::kAudioSelectId);
    ASSERT_TRUE(ds && asio && select);
    SetOptions(ds, {"DS0", "DS1", "DS2"});
    SetOptions(asio, {"ASIO0", "ASIO1"});
    SetList(3, 2);
    CValueSource* number = Source();
    Link(number, 1, select, 0);

    struct Case {
        int sent;
        int dsSelected, asioSelected, reads;
    };
    // The cases share one engine and build on each other, so their order matters. Sending 4 picks
    // ASIO index 4 - 3 = 1; sending it again finds it selected and turns it off. The repeated -1
    // shows that switching off twice does not toggle anything back on.
    const Case cases[] = {
        {3, -1, 0, 3},  // first driver
        {4, -1, 1, 4},  // second driver
        {4, -1, -1, -1}, // the selected one again: deselected
        {1, 1, -1, 1},
        {2, 2, -1, 2},
        {4, -1, 1, 4},  // starting ASIO stops DirectSound
        {-1, -1, -1, -1}, // negative: everything off
        {-1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        number->SendInt(c.sent);
        EXPECT_EQ(ds->GetSelectedIndex(), c.dsSelected);
        EXPECT_EQ(asio->GetSelectedIndex(), c.asioSelected);
        // Reading back reverses the numbering: ASIO index 1 reads as 3 + 1 = 4, and no selection
        // as -1.
        EXPECT_EQ(select->R2L_GetInt(0, 0), c.reads);
    }
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(AudioDeviceListTest, AsioNumbersGoToTheAsioInFirstAndTheListFollowsTheKinds) {
    auto* select = Add(audiotest::kAudioSelectId);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->R2L_GetInt(0, 0), -1);
    EXPECT_EQ(BuildAudioDeviceList(m_synth.get()), 0); // no device component
    auto* devices = Add(audiotest::kAudioDevicesId);
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->R2L_GetInt(0, 0), 0);
    // With no devices the names are still an array, only empty; null is the answer for 0, which
    // carries the count.
    ASSERT_NE(devices->R2L_GetStringArray(0, 1), nullptr);
    EXPECT_TRUE(devices->R2L_GetStringArray(0, 1)->empty());
    EXPECT_EQ(devices->R2L_GetStringArray(0, 0), nullptr);

    // A kind that joins rebuilds the list (from the real ASIO layer: no server here, no driver).
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(m_synth->m_pAsioOut, out);
    BuildAudioDeviceList(m_synth.get());
    // Set by the presence of an ASIO component; the number of drivers found is left unchecked.
    EXPECT_EQ(g_audioListHasAsio, 1);
    EXPECT_EQ(g_audioListHasDs, 0);
    EXPECT_EQ(g_audioDsDeviceCount, 0);
}

TEST_F(AudioDeviceListTest, SetSampleRateClampsAndReportsWhatItCouldNotSet) {
    auto* asio = Add<CInstAsioOut>(audiotest::kAsioOutId);
    auto* setRate = Add(audiotest::kSetSampleRateId);
    ASSERT_TRUE(asio && setRate);
    SetOptions(asio, {"ASIO0"});
    asio->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    CValueSource* rate = Source();
    Link(rate, 1, setRate, 0);
    // The link back makes the source record each trigger the component sends, which is how the
    // test counts reports.
    Link(setRate, 0, rate, 0);

    struct Case {
        int requested;
        int engineRate; // afterwards
        bool fires;
    };
    // A trigger is expected just where the resulting rate differs from the requested one: 500 ends
    // as 1000 and fires, 96000 is taken as it is and does not.
    const Case cases[] = {
        {500, 1000, true},      // clamped up
        {250000, 192000, true}, // clamped down
        {44100, 44100, false},  // equal: nothing
        {48000, 44100, true},   // the driver refuses: the old rate, restarted
        {96000, 96000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Every case starts from 44100, which is also the old rate the refused case must fall back
        // to.
        m_synth->SetSampleRate(44100, true);
        rate->m_triggers.clear();
        // Written directly, as SendInt would also send a trigger through the link.
        rate->m_int = c.requested;
        setRate->L2R_TriggerId(m_synth->NextTriggerId(), 0); // the rate input alone does nothing
        EXPECT_TRUE(rate->m_triggers.empty());
        // Read after the return to 44100, so a start made there is not counted.
        const int starts = FakeDrivers::asioStarts;
        setRate->L2R_TriggerId(m_synth->NextTriggerId(), 1);
        EXPECT_EQ(m_synth->GetSampleRate(), c.engineRate);
        EXPECT_EQ(rate->m_triggers.size(), c.fires ? 1u : 0u);
        if (c.requested == FakeDrivers::refusedRate) {
            // Exactly one more start: the driver comes back once, at the old rate.
            EXPECT_EQ(FakeDrivers::asioStarts, starts + 1);
        }
        EXPECT_EQ(g_driverState, 2);
    }
}

TEST_F(AudioDeviceListTest, ClearAudioRebuildsTheRunningSection) {
    auto* asio = Add<CInstAsioOut>(audiotest::kAsioOutId);
    auto* clear = Add(audiotest::kClearAudioId);
    ASSERT_TRUE(asio && clear);
    SetOptions(asio, {"ASIO0"});
    asio->ToggleOption(0);
    ASSERT_NE(asio->m_section, nullptr);
    const CSoundProcess* before = asio->m_section;
    const int version = m_synth->m_codeVersion;
    clear->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    // The version must rise by at least two: from 7, a single step to 8 would fail.
    EXPECT_GT(m_synth->m_codeVersion, version + 1);
    // The output has to end up compiled again, not just cleared.
    EXPECT_TRUE(asio->m_compiled);
    (void)before;
}

} // namespace
