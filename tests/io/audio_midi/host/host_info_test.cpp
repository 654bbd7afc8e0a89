// Host information: defaults, the setters, sample-rate changes, the Internal Controller and the
// Delay Compensation.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "../audio_component_fixture.h"
#include "engine/host_wrapper.h"
#include "engine/sound_process.h"
#include "io/audio_midi/host/host_info.h"
#include "platform/base/archive.h"
#include "support/plugin_mode.h"

namespace {

using audiotest::AudioComponentTest;

using testenv::ScopedPluginMode;

// Counts the sends that reach its input 0; answers a String and a Float for the inputs it feeds.
class CProbe : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int) override { m_ids.push_back(id); }
    CString R2L_GetString(int, int, int) override { return m_text; }
    float R2L_GetFloat(int, int) override { return m_value; }
    int R2L_GetInt(int, int) override { return m_int; }
    std::vector<int> m_ids;
    CString m_text;
    float m_value = 0.0f;
    int m_int = 0;
};

class HostInfoTest : public AudioComponentTest {
protected:
    void SetUp() override {
        AudioComponentTest::SetUp();
        m_saved = GetHostValues();
        m_probeSymbol = std::make_unique<CSymbol>();
        m_probeSymbol->m_typeId = 9200;
        m_probeSymbol->m_name = "Probe";
        m_probeSymbol->SetBounds(-1, 0, 8, 8);
        m_probeSymbol->AddInput(2, 0, 1, "");
        m_probeSymbol->AddOutput(1, 6, 1, "");
        m_probeSymbol->AddOutput(2, 6, 3, "");
        m_probeSymbol->AddOutput(3, 6, 5, "");
    }
    void TearDown() override {
        AudioComponentTest::TearDown();
        GetHostValues() = m_saved;
    }
    CProbe* Probe() {
        auto* p = new CProbe(m_synth.get(), Root(), m_probeSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(p);
        return p;
    }
    // A probe counting the sends of output out of c (from after the link's own send).
    CProbe* Listen(CInst* c, int out = 0) {
        CProbe* p = Probe();
        Link(c, out, p, 0);
        p->m_ids.clear();
        return p;
    }
    HostValues m_saved;
    std::unique_ptr<CSymbol> m_probeSymbol;
};

// The stream values in all four lanes, read through Mono Outs in plug-in mode.
TEST_F(HostInfoTest, StreamDefaultsInAllFourLanes) {
    ScopedPluginMode plugin;
    struct Case {
        int type, out;
        float value;
    };
    const Case cases[] = {{470, 0, 120.0f}, {469, 0, 4.0f}, {469, 1, 4.0f}, {471, 0, 0.0f}, {468, 0, 0.0f}};
    std::vector<CInst*> outs;
    for (const Case& c : cases) {
        CInst* stream = Add(c.type);
        CInst* out = Add(332);
        ASSERT_TRUE(stream && out);
        Link(stream, c.out, out, 0);
        outs.push_back(out);
    }
    GetHostValues().barStart = 0.0f;
    GetHostValues().playing = 0.0f;
    m_synth->Recompile(true);
    CTestHostWrapper host(*m_synth);
    std::vector<std::vector<float>> none, outputs(outs.size(), std::vector<float>(1, -1.0f));
    host.MonoBlock(none, outputs, 1, 0, true, true);
    for (size_t k = 0; k < outs.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(m_synth->m_hostOutputBuffers[k], nullptr);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(m_synth->m_hostOutputBuffers[k][lane], cases[k].value);
        EXPECT_EQ(outputs[k][0], cases[k].value);
    }
}

// Sample Position: the position slot of the playing voice group minus the position at its last
// trigger.
TEST_F(HostInfoTest, SamplePositionFollowsTheBlockAndRestartsAtATrigger) {
    ScopedPluginMode plugin;
    CInst* position = Add(180);
    CInst* out = Add(332);
    ASSERT_TRUE(position && out);
    Link(position, 0, out, 0);
    m_synth->Recompile(true);
    m_synth->m_samplePosition = 100;
    CTestHostWrapper host(*m_synth);
    std::vector<std::vector<float>> none, outputs(1, std::vector<float>(3, -1.0f));
    host.MonoBlock(none, outputs, 3, 0, true, true);
    EXPECT_EQ(outputs[0], (std::vector<float>{100, 101, 102}));
    position->L2R_TriggerId(position->NextTriggerId(), 0);
    host.MonoBlock(none, outputs, 3, 0, true, true);
    EXPECT_EQ(outputs[0], (std::vector<float>{0, 1, 2}));
}

// A setter, called by the wrapper, sends once per change, to every listener with one trigger id;
// without listeners the value is stored silently.
TEST_F(HostInfoTest, SettersSendOncePerChange) {
    CTestHostWrapper host(*m_synth);
    host.SetTempo(130.0f); // no listener yet
    EXPECT_EQ(GetHostValues().tempo, 130.0f);
    CInst* a = Add(474);
    CInst* b = Add(474);
    CProbe* pa = Listen(a);
    CProbe* pb = Listen(b);
    host.SetTempo(130.0f);
    EXPECT_TRUE(pa->m_ids.empty());
    host.SetTempo(140.0f);
    ASSERT_EQ(pa->m_ids.size(), 1u);
    EXPECT_EQ(pb->m_ids, pa->m_ids);
    EXPECT_EQ(a->R2L_GetFloat(0, 0), 140.0f);

    CInst* sig = Add(495);
    CProbe* num = Listen(sig, 0);
    CProbe* den = Listen(sig, 1);
    host.SetTimeSignature(3.0f, 4.0f);
    host.SetTimeSignature(3.0f, 4.0f);
    EXPECT_EQ(num->m_ids.size(), 1u);
    EXPECT_EQ(den->m_ids, num->m_ids);
    EXPECT_EQ(sig->R2L_GetFloat(0, 1), 4.0f);

    CInst* offline = Add(473);
    CProbe* po = Listen(offline);
    host.SetOffline(1.0f);
    host.SetOffline(1.0f);
    EXPECT_EQ(po->m_ids.size(), 1u);
    EXPECT_TRUE(offline->R2L_GetBoolean(0, 0));

    CInst* editor = Add(476);
    CProbe* pe = Listen(editor);
    EXPECT_FALSE(editor->R2L_GetBoolean(0, 0));
    host.SetEditorOpen(1);
    host.SetEditorOpen(1);
    SetHostEditorOpen(nullptr, 0);
    EXPECT_EQ(pe->m_ids.size(), 1u);
    EXPECT_TRUE(editor->R2L_GetBoolean(0, 0));
    host.SetEditorOpen(0);
    EXPECT_EQ(pe->m_ids.size(), 2u);

    CInst* info = Add(179);
    CProbe* rate = Listen(info, 0);
    CProbe* tempo = Listen(info, 1);
    CProbe* playing = Listen(info, 2);
    host.SetTimingInfo(-1.0f, 90.0f, 1);
    host.SetTimingInfo(-1.0f, 90.0f, 1);
    EXPECT_TRUE(rate->m_ids.empty());
    EXPECT_EQ(tempo->m_ids.size(), 1u);
    EXPECT_EQ(playing->m_ids.size(), 1u);
    EXPECT_NE(tempo->m_ids, playing->m_ids); // each output with its own trigger id
}

// The stream components tell the wrapper which host values are wanted while they live; the PPQ
// Position counts on its engine's song-position record, whose float its code reads.
TEST_F(HostInfoTest, StreamComponentsTellTheWrapperWhatIsWanted) {
    ScopedPluginMode plugin;
    CTestHostWrapper host(*m_synth);
    using Wanted = CTestHostWrapper::Wanted;
    ASSERT_EQ(host.WantedValues(), (Wanted{false, false, false, false, false}));
    EXPECT_FALSE(host.SetSongPosition(2.0));
    struct Case {
        int type;
        Wanted wanted;
    };
    const Case cases[] = {
        {470, {true, false, false, false, false}}, {471, {false, true, false, false, false}},
        {469, {false, false, true, false, false}}, {468, {false, false, false, true, false}},
        {467, {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CInst* first = Add(c.type);
        CInst* second = Add(c.type);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(host.WantedValues(), c.wanted);
        Root()->GetContents()->DeleteInst(first);
        EXPECT_EQ(host.WantedValues(), c.wanted); // one reader left
        Root()->GetContents()->DeleteInst(second);
        EXPECT_EQ(host.WantedValues(), (Wanted{false, false, false, false, false}));
    }
    // Without an engine a PPQ Position counts nowhere; the others count in the process.
    std::unique_ptr<CInst> loose(Root()->CreateInstance(nullptr, nullptr, 467, 0, 0));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(host.WantedValues(), (Wanted{false, false, false, false, false}));
    loose.reset(Root()->CreateInstance(nullptr, nullptr, 470, 0, 0));
    EXPECT_EQ(host.WantedValues(), (Wanted{true, false, false, false, false}));
    loose.reset();

    CInst* ppq = Add(467);
    CInst* out = Add(332);
    Link(ppq, 0, out, 0);
    m_synth->Recompile(true);
    ASSERT_TRUE(host.SetSongPosition(3.5));
    host.SetPositionStep(0.25);
    std::vector<std::vector<float>> none, outputs(1, std::vector<float>(3, -1.0f));
    host.MonoBlock(none, outputs, 3, 0, false, true);
    EXPECT_EQ(outputs[0], (std::vector<float>{3.5f, 3.5f, 3.5f}));
    host.MonoBlock(none, outputs, 3, 0, true, true); // each sample reads, then the position moves
    EXPECT_EQ(outputs[0], (std::vector<float>{3.5f, 3.75f, 4.0f}));
    EXPECT_EQ(m_synth->m_pSamplePosition->m_samples, 4.25);
}

// Is Playing (Boolean) sends at the next tick of the 10 ms timer, once per change.
TEST_F(HostInfoTest, IsPlayingSendsAtTheNextTick) {
    GetHostValues().playing = 0.0f;
    CInst* playing = Add(475);
    ASSERT_NE(playing, nullptr);
    CProbe* p = Listen(playing);
    SetHostPlaying(1.0f);
    EXPECT_TRUE(p->m_ids.empty()); // not at once
    EXPECT_TRUE(playing->R2L_GetBoolean(0, 0));
    auto pump = [](int ms) {
        for (int waited = 0; waited < ms; waited += 5) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    for (int waited = 0; waited < 2000 && p->m_ids.empty(); waited += 10)
        pump(10);
    EXPECT_EQ(p->m_ids.size(), 1u);
    SetHostPlaying(1.0f);
    pump(100);
    EXPECT_EQ(p->m_ids.size(), 1u);
}

// A rate change: each Sample Rate sends once, each Timing Info sends output 0 once; the BPM
// input changes output 1 without sending it.
TEST_F(HostInfoTest, SampleRateChangeAndTimingInfo) {
    CInst* r1 = Add(472);
    CInst* r2 = Add(472);
    EXPECT_EQ(r1->R2L_GetFloat(0, 0), 44100.0f);
    CInst* info = Add(179);
    CProbe* s1 = Listen(r1);
    CProbe* s2 = Listen(r2);
    CProbe* i0 = Listen(info, 0);
    CProbe* i1 = Listen(info, 1);
    ASSERT_TRUE(m_synth->SetSampleRate(48000, false));
    EXPECT_EQ(s1->m_ids.size(), 1u);
    EXPECT_EQ(s2->m_ids.size(), 1u);
    EXPECT_EQ(i0->m_ids.size(), 1u);
    EXPECT_EQ(r2->R2L_GetFloat(0, 0), 48000.0f);
    EXPECT_EQ(info->R2L_GetFloat(0, 0), 48000.0f);

    CProbe* bpm = Probe();
    bpm->m_value = 99.0f;
    Link(bpm, 1, info, 0);
    i1->m_ids.clear();
    bpm->GetOutput(1)->L2R_TriggerId(bpm->NextTriggerId());
    EXPECT_EQ(info->R2L_GetFloat(0, 1), 99.0f);
    EXPECT_TRUE(i1->m_ids.empty());

    SetHostTimingInfo(-1.0f, 100.0f, 1, 0);
    EXPECT_EQ(i1->m_ids.size(), 1u);
    EXPECT_TRUE(info->R2L_GetBoolean(0, 2));
    EXPECT_EQ(i0->m_ids.size(), 1u);
}

// The Internal Controller publishes its four texts through the host callback and keeps the index
// the host answers; -1 makes it forget the name; the index is saved.
TEST_F(HostInfoTest, InternalControllerPublishesAndSavesItsIndex) {
    auto* controller = Add<CInstTPController>(538);
    ASSERT_NE(controller, nullptr);
    CProbe* name = Probe();
    CProbe* value = Probe();
    Link(name, 0, controller, 0);
    Link(value, 1, controller, 1);
    controller->L2R_TriggerId(controller->NextTriggerId(), 0); // no host: nothing happens
    EXPECT_EQ(controller->m_controllerIndex, -1);

    CTestHostWrapper host(*m_synth);
    std::vector<std::vector<std::string>> seen;
    std::string answer = "7";
    host.m_onCall = [&](int code, void* argument) -> intptr_t {
        if (code == CInstTPController::kHostControllerCode) {
            auto* texts = static_cast<CString*>(argument);
            seen.push_back({texts[0].GetString(), texts[1].GetString(), texts[2].GetString(), texts[3].GetString()});
            texts[3] = answer.c_str();
        }
        return 0;
    };
    name->m_text = "Cutoff";
    controller->L2R_TriggerId(controller->NextTriggerId(), 0);
    value->m_value = 0.25f;
    controller->L2R_TriggerId(controller->NextTriggerId(), 1);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"Cutoff", "", "0.000000", "-1"},
                                                           {"Cutoff", "Cutoff", "0.250000", "7"}}));
    EXPECT_EQ(controller->m_controllerIndex, 7);

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        controller->SaveData(ar);
    }
    file.SeekToBegin();
    controller->m_controllerIndex = 0;
    {
        CArchive ar(&file, CArchive::load);
        controller->LoadData(ar, 0);
    }
    EXPECT_EQ(controller->m_controllerIndex, 7);

    answer = "-1";
    controller->L2R_TriggerId(controller->NextTriggerId(), 1);
    EXPECT_EQ(controller->m_controllerIndex, -1);
    EXPECT_TRUE(controller->m_controllerName.IsEmpty());
}

// The delay reaches a host only in an exported build; it is stored either way.
TEST_F(HostInfoTest, DelayCompensationReachesAHostOnlyWhenExported) {
    auto* delay = Add<CInstVSTDelayCompensation>(453);
    ASSERT_NE(delay, nullptr);
    CProbe* source = Probe();
    source->m_int = 64;
    Link(source, 2, delay, 0);
    CTestHostWrapper host(*m_synth);
    delay->L2R_TriggerId(delay->NextTriggerId(), 0);
    EXPECT_EQ(delay->GetDelay(), 64);
    EXPECT_TRUE(host.m_delays.empty());
    {
        ScopedPluginMode plugin;
        source->m_int = 32;
        delay->L2R_TriggerId(delay->NextTriggerId(), 0);
    }
    EXPECT_EQ(host.m_delays, std::vector<int>{32});
    EXPECT_EQ(delay->GetDelay(), 32);
}

} // namespace
