// The host voices component: limit, stealing, holding, retriggering, and records it does not hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../audio_component_fixture.h"
#include "engine/host_wrapper.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly/voices_to_poly.h"
#include "engine/sound_process.h"
#include "io/audio_midi/host/tp_voices.h"
#include "platform/arena/arena.h"
#include "support/plugin_mode.h"

namespace {

using audiotest::AudioComponentTest;

constexpr int kTpVoicesId = 486;

// Inputs of the Voices component: Max (Int) and four Booleans.
class CSettings : public CInst {
public:
    using CInst::CInst;
    int R2L_GetInt(int, int) override { return m_max; }
    bool R2L_GetBoolean(int, int out) override { return m_flags[out - 1]; }
    int m_max = 0;
    bool m_flags[4] = {}; // Hold, R-new, R-old, new voice for the same key
};

// Stands in for Voices to Poly: gives each new layer a lane of its own group and tells the
// sender, and writes down every voice message as "kind key".
class CVoiceProbe : public CInst {
public:
    CVoiceProbe(CSynth* synth, CInstCustom* parent, CSymbol* symbol)
        : CInst(synth, parent, symbol, 0, 0), m_group(new CSoundProcess(synth, kFirstFreeOffset)) {}
    ~CVoiceProbe() override { delete m_group; }
    void L2R_VoiceNewLayer(int, void* layer, float, float, int, BYTE, void* owner, int) override {
        Log("new", layer);
        if (m_refuse)
            return;
        const short lane = m_group->FindFreeLane();
        if (lane < 0)
            return;
        m_group->m_free[lane] = 0;
        m_group->m_voiceId[lane] = int(Addr32(layer));
        dynamic_cast<CHostVoiceBinder*>(static_cast<CInst*>(owner))->BindVoice(m_group, lane, layer);
    }
    void L2R_VoiceNote(int, void* layer, float, float, int, BYTE, int) override { Log("note", layer); }
    void L2R_VoiceNoteOff(int, void* layer, float, float, int, BYTE, int) override { Log("off", layer); }
    void L2R_VoiceKill(int, int* voice, int) override { Log("kill", voice); }
    void Log(const char* kind, const void* record) {
        const auto* v = static_cast<const TPVoice*>(record);
        m_log.push_back(std::string(kind) + " " + std::to_string(v ? v->m_hostHandle : -1));
    }
    CSoundProcess* m_group;
    std::vector<std::string> m_log;
    bool m_refuse = false;
};

class CFinishLog : public CHostVoiceHandler {
public:
    void FinishVoice(int handle, int flag) override {
        m_log.push_back(std::to_string(handle) + (flag ? "!" : ""));
    }
    std::vector<std::string> m_log;
};

// A host parameter record: key at 8, level at 20, velocity at 24, cents at 28.
struct Params {
    float values[8] = {};
    explicit Params(float key, float cents = 0.0f) {
        values[2] = key;
        values[5] = 0.5f;
        values[6] = 1.0f;
        values[7] = cents;
    }
};

class TPVoicesTest : public AudioComponentTest {
protected:
    void SetUp() override {
        AudioComponentTest::SetUp();
        m_voices = Add<CInstTPVoices>(kTpVoicesId);
        ASSERT_NE(m_voices, nullptr);
        m_settingsSymbol = Symbol(-1, 5, {3, 15, 15, 15, 15});
        m_probeSymbol = Symbol(42, 0, {});
        m_settings = new CSettings(m_synth.get(), Root(), m_settingsSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(m_settings);
        m_probe = new CVoiceProbe(m_synth.get(), Root(), m_probeSymbol.get());
        Root()->GetContents()->AddInst(m_probe);
        for (int i = 0; i < 5; ++i)
            Link(m_settings, i, m_voices, i + 1);
        Link(m_voices, 0, m_probe, 0);
        m_voices->m_pHostHandler = &m_finished;
    }
    // inType >= 0: one input of that type; outputs of the given types.
    std::unique_ptr<CSymbol> Symbol(int inType, int outputs, std::vector<int> types) {
        auto s = std::make_unique<CSymbol>();
        s->m_typeId = short(9100 + m_count++);
        s->m_name = "Probe";
        s->SetBounds(-1, 0, 8, 14);
        if (inType >= 0)
            s->AddInput(inType, 0, 1, "");
        for (int i = 0; i < outputs; ++i)
            s->AddOutput(types[size_t(i)], 6, float(1 + 2 * i), "");
        return s;
    }
    std::vector<int> Handles() const {
        std::vector<int> h;
        for (const TPVoice* v : m_voices->m_voices)
            h.push_back(v->m_hostHandle);
        return h;
    }

    CInstTPVoices* m_voices = nullptr;
    CSettings* m_settings = nullptr;
    CVoiceProbe* m_probe = nullptr;
    CFinishLog m_finished;
    std::unique_ptr<CSymbol> m_settingsSymbol, m_probeSymbol;
    int m_count = 0;
};

TEST_F(TPVoicesTest, RegistersAndRecordsLiveInTheLowArena) {
    EXPECT_EQ(m_synth->m_pHostVoices, m_voices);
    Params p(60);
    TPVoice* v = m_voices->NewVoice(&p, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(ArenaContains(v));
    EXPECT_EQ(v->m_pProcess, m_probe->m_group);
    EXPECT_EQ(m_probe->m_group->m_voiceId[v->m_lane], int(Addr32(v)));
    // A layer nobody binds is dropped.
    m_probe->m_refuse = true;
    Params q(61);
    EXPECT_EQ(m_voices->NewVoice(&q, 2), nullptr);
    EXPECT_EQ(Handles(), std::vector<int>{1});
}

// Max 0 never steals; with Max 2 the third note steals the oldest voice's lane.
TEST_F(TPVoicesTest, LimitAndStealing) {
    struct Case {
        const char* name;
        int max;
        bool hold, retriggerNew;
        std::vector<int> handles;
        std::vector<std::string> log, finished;
        size_t held;
    };
    const Case cases[] = {
        {"no limit", 0, false, false, {1, 2, 3}, {"new 1", "new 2", "new 3"}, {}, 0},
        {"steal, note off", 2, false, false, {2, 3}, {"new 1", "new 2", "off 1"}, {"1"}, 0},
        {"steal, retrigger", 2, false, true, {2, 3}, {"new 1", "new 2", "note 1"}, {"1"}, 0},
        {"steal and hold", 2, true, false, {2, 3}, {"new 1", "new 2", "off 1"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->m_max = c.max;
        m_settings->m_flags[0] = c.hold;
        m_settings->m_flags[1] = c.retriggerNew;
        Params p1(60), p2(62), p3(64);
        TPVoice* first = m_voices->NewVoice(&p1, 1);
        m_voices->NewVoice(&p2, 2);
        TPVoice* third = m_voices->NewVoice(&p3, 3);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(Handles(), c.handles);
        EXPECT_EQ(m_probe->m_log, c.log);
        EXPECT_EQ(m_finished.m_log, c.finished);
        EXPECT_EQ(m_voices->m_heldVoices.size(), c.held);
        if (c.max > 0) {
            EXPECT_EQ(third->m_pProcess, m_probe->m_group);
            EXPECT_EQ(m_probe->m_group->m_voiceId[third->m_lane], int(Addr32(third)));
        }
        if (c.held) {
            EXPECT_EQ(m_voices->m_heldVoices[0], first);
        }
        // Clean slate for the next row.
        for (TPVoice* v : m_voices->m_heldVoices)
            delete v;
        m_voices->m_heldVoices.clear();
        while (!m_voices->m_voices.empty())
            m_voices->FreeVoice(m_voices->m_voices.front());
        m_probe->m_log.clear();
        m_finished.m_log.clear();
        for (int lane = 0; lane < kLaneCount; ++lane)
            m_probe->m_group->m_free[lane] = 1;
    }
}

// A held voice comes back on the next release, retriggered when R-old is set.
TEST_F(TPVoicesTest, HeldVoiceReturnsOnRelease) {
    m_settings->m_max = 1;
    m_settings->m_flags[0] = true; // Hold
    m_settings->m_flags[2] = true; // R-old
    Params p1(60), p2(62);
    TPVoice* first = m_voices->NewVoice(&p1, 1);
    TPVoice* second = m_voices->NewVoice(&p2, 2);
    ASSERT_EQ(m_voices->m_heldVoices, std::vector<TPVoice*>{first});
    m_probe->m_log.clear();
    CSoundProcess* lane = second->m_pProcess;
    m_voices->ReleaseVoice(second);
    EXPECT_EQ(m_probe->m_log, std::vector<std::string>{"note 2"});
    EXPECT_EQ(m_finished.m_log, std::vector<std::string>{"2"});
    EXPECT_EQ(Handles(), std::vector<int>{1});
    EXPECT_TRUE(m_voices->m_heldVoices.empty());
    EXPECT_EQ(first->m_pProcess, lane);
    // Nothing held: the release kills the lane's voice.
    m_probe->m_log.clear();
    m_voices->ReleaseVoice(first);
    EXPECT_EQ(m_probe->m_log, std::vector<std::string>{"kill 1"});
    EXPECT_EQ(first->m_state, -1);
}

// A second note with the same key retriggers the playing voice unless input 5 asks for a new one.
TEST_F(TPVoicesTest, SameKeyRetriggersOrTakesANewVoice) {
    Params a(60, 100), b(60, 200);
    TPVoice* first = m_voices->NewVoice(&a, 1);
    TPVoice* again = m_voices->NewVoice(&b, 2);
    EXPECT_EQ(m_probe->m_log, (std::vector<std::string>{"new 1", "note 1"}));
    EXPECT_EQ(again->m_pProcess, first->m_pProcess);
    EXPECT_EQ(again->m_lane, first->m_lane);
    EXPECT_EQ(first->m_state, -2);
    m_voices->KillReleasedVoices();
    EXPECT_EQ(m_finished.m_log, std::vector<std::string>{"1!"});

    m_settings->m_flags[3] = true;
    m_probe->m_log.clear();
    Params c(60);
    TPVoice* fresh = m_voices->NewVoice(&c, 3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(m_probe->m_log, (std::vector<std::string>{"off 1", "new 3"}));
    EXPECT_NE(fresh->m_lane, first->m_lane);
}

// Through a real Voices to Poly: the new layer's lane is bound to the record, whose address is
// the lane's voice id, and the level reaches the section.
TEST_F(TPVoicesTest, VoicesToPolyBindsTheLane) {
    // Poly sections compile in plug-in mode.
    struct PluginMode {
        CEngineAppHooks saved = GetEngineAppHooks();
        PluginMode() {
            CEngineAppHooks hooks = saved;
            hooks.isExported = [] { return true; };
            hooks.isStandaloneExe = [] { return false; };
            SetEngineAppHooks(hooks);
        }
        ~PluginMode() { SetEngineAppHooks(saved); }
    } plugin;
    auto* toPoly = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    CInst* section = Add(kPolyToMonoTypeId);
    ASSERT_TRUE(toPoly && section);
    Link(m_voices, 0, toPoly, 0);
    Link(toPoly, 2, section, 0);
    Link(section, 0, Add(227), 0);
    m_synth->Recompile(true);
    m_probe->m_refuse = true; // only Voices to Poly gives lanes
    Params p(60);
    TPVoice* v = m_voices->NewVoice(&p, 5);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->m_pProcess, nullptr);
    EXPECT_NE(v->m_pProcess, m_probe->m_group);
    EXPECT_EQ(v->m_pProcess->m_voiceId[v->m_lane], int(Addr32(v)));
    EXPECT_FALSE(v->m_pProcess->m_free[v->m_lane]);
    EXPECT_EQ(v->m_pProcess->m_velocity[v->m_lane], 127);
}

// A group that goes away unbinds every record on its lanes.
TEST_F(TPVoicesTest, GroupGoingAwayUnbindsAllItsRecords) {
    Params a(60), b(62);
    TPVoice* first = m_voices->NewVoice(&a, 1);
    TPVoice* second = m_voices->NewVoice(&b, 2);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->m_pProcess, m_probe->m_group);
    m_voices->RemoveRegistered(m_probe->m_group);
    EXPECT_EQ(first->m_pProcess, nullptr);
    EXPECT_EQ(second->m_pProcess, nullptr);
}

// A record the component does not hold is reported and finished, never freed.
TEST_F(TPVoicesTest, UnknownRecordIsNotFreed) {
    auto* stranger = new TPVoice;
    stranger->m_hostHandle = 77;
    m_voices->ReleaseVoice(stranger);
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0], CString("Releasing a free voice"));
    EXPECT_EQ(m_finished.m_log, std::vector<std::string>{"77"});
    EXPECT_EQ(stranger->m_hostHandle, 77); // still ours to read and to free
    delete stranger;
}

// The engine's release marks the host voices; in the player (no host) there is nothing to do.
TEST_F(TPVoicesTest, EngineReleaseMarksVoices) {
    m_synth->ReleaseAllVoices();
    EXPECT_TRUE(m_voices->m_voices.empty());
    Params p(60);
    TPVoice* v = m_voices->NewVoice(&p, 1);
    m_synth->ReleaseAllVoices();
    EXPECT_EQ(v->m_state, -2);
    EXPECT_FALSE(m_voices->BindVoice(m_probe->m_group, 0, reinterpret_cast<void*>(0x10)));
}

using testenv::ScopedPluginMode;

// Voices -> Voices to Poly -> (pitch) Poly to Mono -> Mono Out, driven by the wrapper as host, in
// host mode (where lanes take the host's pitch).
class HostVoicesRenderTest : public TPVoicesTest {
protected:
    void SetUp() override {
        m_savedHostMode = g_hostMode;
        g_hostMode = 1;
        TPVoicesTest::SetUp();
        m_toPoly = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
        CInst* section = Add(kPolyToMonoTypeId);
        CInst* out = Add(332);
        ASSERT_TRUE(m_toPoly && section && out);
        Link(m_voices, 0, m_toPoly, 0);
        Link(m_toPoly, 1, section, 0);
        Link(section, 0, out, 0);
        m_synth->Recompile(true);
        m_probe->m_refuse = true; // only Voices to Poly gives lanes
        m_voices->m_pHostHandler = nullptr;
        m_wrapper = std::make_unique<CTestHostWrapper>(*m_synth);
    }
    void TearDown() override {
        m_wrapper.reset();
        TPVoicesTest::TearDown();
        g_hostMode = m_savedHostMode;
    }
    // The last sample of a block: the sum of the sounding lanes' pitches.
    float Render() {
        std::vector<std::vector<float>> none, outputs(1, std::vector<float>(16, 0.0f));
        m_wrapper->MonoBlock(none, outputs, 16, 0, true, true);
        return outputs[0].back();
    }
    CSoundProcess* Group() { return m_toPoly->GetGroupCount() > 0 ? m_toPoly->GetGroup(0) : nullptr; }

    ScopedPluginMode m_plugin;
    int m_savedHostMode = 0;
    CInstVoicesToPoly* m_toPoly = nullptr;
    std::unique_ptr<CTestHostWrapper> m_wrapper;
};

// The host changes a voice's pitch; it reaches the section only through UpdateVoices, and only
// for playing voices.
TEST_F(HostVoicesRenderTest, UpdatesReachTheSectionThroughTheWrapper) {
    CTestHostWrapper& host = *m_wrapper;
    const int a = host.NewVoice(60, 0);
    ASSERT_NE(a, 0);
    EXPECT_EQ(Render(), 72.0f);
    host.SetVoice(a, 1200, 0.5f, 1.0f);
    EXPECT_EQ(Render(), 72.0f); // not before the update
    host.UpdateVoices();
    EXPECT_EQ(Render(), 84.0f);
    CSoundProcess* g = Group();
    ASSERT_NE(g, nullptr);
    const short lane = host.Record(a)->m_lane;
    host.SetVoice(a, 1200, 0.25f, 0.5f);
    host.UpdateVoices();
    EXPECT_EQ(g->m_pan[lane], 0.25f);
    EXPECT_EQ(g->m_velocity[lane], 64);

    // A voice the engine released is left alone.
    m_synth->ReleaseAllVoices();
    host.SetVoice(a, 0, 0.25f, 0.5f);
    host.UpdateVoices();
    // Releasing every voice may end the group; where it stays, the lane keeps its pitch.
    if (CSoundProcess* after = Group()) {
        EXPECT_EQ(after->m_finePitch[lane], 84.0f);
    }
    host.KillReleasedVoices();
    EXPECT_EQ(host.m_finished, (std::vector<std::pair<int, int>>{{a, 1}}));
    host.FreeVoice(a);
    EXPECT_TRUE(m_voices->m_voices.empty());
    EXPECT_EQ(host.Record(a), nullptr);
}

// Stealing with Hold gives the lane to the new voice; its release gives the lane, its id
// included, back to the held voice, so the held voice's own release reaches the lane.
TEST_F(HostVoicesRenderTest, HeldVoiceGetsItsLaneBack) {
    CTestHostWrapper& host = *m_wrapper;
    m_settings->m_max = 1;
    m_settings->m_flags[0] = true; // Hold
    m_settings->m_flags[2] = true; // R-old
    const int a = host.NewVoice(60, 0);
    ASSERT_NE(a, 0);
    TPVoice* first = host.Record(a);
    CSoundProcess* g = Group();
    ASSERT_NE(g, nullptr);
    const short lane = first->m_lane;
    EXPECT_EQ(Render(), 72.0f);

    const int b = host.NewVoice(62, 500);
    ASSERT_NE(b, 0);
    EXPECT_EQ(m_voices->m_heldVoices, std::vector<TPVoice*>{first});
    EXPECT_EQ(first->m_pProcess, nullptr);
    EXPECT_EQ(g->m_voiceId[lane], int(Addr32(host.Record(b))));
    EXPECT_EQ(m_toPoly->GetGroupCount(), 1); // no second lane was taken
    host.SetVoice(b, 700, 0.5f, 1.0f);
    host.UpdateVoices();
    EXPECT_EQ(Render(), 79.0f);

    host.ReleaseVoice(b);
    EXPECT_EQ(host.m_finished, (std::vector<std::pair<int, int>>{{b, 0}}));
    EXPECT_EQ(host.Record(b), nullptr);
    EXPECT_TRUE(m_voices->m_heldVoices.empty());
    ASSERT_EQ(first->m_pProcess, g);
    EXPECT_EQ(first->m_lane, lane);
    EXPECT_EQ(g->m_voiceId[lane], int(Addr32(first)));
    EXPECT_EQ(Render(), 72.0f); // retriggered with its own note
    host.SetVoice(a, 100, 0.5f, 1.0f);
    host.UpdateVoices();
    EXPECT_EQ(Render(), 73.0f);

    ASSERT_TRUE(g->m_held[lane]);
    host.ReleaseVoice(a);
    EXPECT_EQ(first->m_state, -1);
    EXPECT_FALSE(g->m_held[lane]); // the kill found the lane by the returned record's id
}

// The voice report of Voices to Poly whose groups belong to the host voices component carries
// that component's playing and held stolen voices after the group count.
TEST_F(HostVoicesRenderTest, VoiceReportCountsTheHostsVoices) {
    CTestHostWrapper& host = *m_wrapper;
    m_settings->m_max = 1;
    m_settings->m_flags[0] = true; // Hold
    auto header = [&] {
        const std::string report(m_toPoly->R2L_GetString(0, 0, 0).GetString());
        return report.substr(0, report.find("\n\n"));
    };
    const int a = host.NewVoice(60, 0);
    ASSERT_NE(a, 0);
    EXPECT_EQ(header(), "Sound Processes = 1\nVoices = 1  Stolen = 0");
    const int b = host.NewVoice(62, 0); // steals a's lane and holds a
    ASSERT_NE(b, 0);
    EXPECT_EQ(header(), "Sound Processes = 1\nVoices = 1  Stolen = 1");
}

// A released voice's lane ends at the next block and may go to another voice: the record no
// longer plays there, so stealing it later takes nothing from the voice on that lane.
TEST_F(HostVoicesRenderTest, EndedLaneUnbindsItsRecord) {
    CTestHostWrapper& host = *m_wrapper;
    m_settings->m_max = 3;
    const int a = host.NewVoice(60, 0);
    const int b = host.NewVoice(61, 100); // keeps the group alive
    ASSERT_TRUE(a && b);
    TPVoice* first = host.Record(a);
    CSoundProcess* g = Group();
    ASSERT_NE(g, nullptr);
    host.ReleaseVoice(a);
    Render();
    EXPECT_EQ(first->m_pProcess, nullptr);
    EXPECT_EQ(first->m_state, -1); // the host has not freed it yet

    const int c = host.NewVoice(62, 200);
    ASSERT_NE(c, 0);
    TPVoice* third = host.Record(c);
    ASSERT_EQ(third->m_pProcess, g);
    const short lane = third->m_lane;
    const int d = host.NewVoice(63, 300); // steals the unbound record, which just goes
    ASSERT_NE(d, 0);
    EXPECT_EQ(host.m_finished, (std::vector<std::pair<int, int>>{{a, 0}}));
    EXPECT_EQ(g->m_voiceId[lane], int(Addr32(third)));
    EXPECT_NE(host.Record(d)->m_lane, lane);
    EXPECT_EQ(Render(), 73.0f + 74.0f + 75.0f);
}

// A deleted Voices component leaves no group that would report an ended lane to it.
TEST_F(HostVoicesRenderTest, DeletedComponentLeavesItsGroupsOwnerless) {
    CTestHostWrapper& host = *m_wrapper;
    ASSERT_NE(host.NewVoice(60, 0), 0);
    CSoundProcess* g = Group();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_pOwner, m_voices);
    Root()->GetContents()->DeleteInst(m_voices);
    m_voices = nullptr;
    ASSERT_EQ(Group(), g);
    EXPECT_EQ(g->m_pOwner, nullptr);
    EXPECT_EQ(host.Voices(), nullptr);
    Render();
}

} // namespace
