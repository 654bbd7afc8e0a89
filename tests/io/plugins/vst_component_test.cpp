// The VST Plugin component with the test plug-ins: connectors and code, MIDI both ways, the
// state record, refused names; and on a JACK dummy server in ASIO Out's section.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/midi_message.h"
#include "engine/synth_host.h"
#include "model/mouse_event.h"
#include <jack/jack.h>

#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/asio_in.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/direct_sound_out.h"
#include "io/audio_midi/jack_client_names.h"
#include "io/audio_midi/jack_probe.h"
#include "io/audio_midi/vst_plugin_component.h"
#include "misbehaviour_watch.h"
#include "platform/base/archive.h"
#include "platform/jack/jack_calls.h"
#include "platform/ui/application.h"
#include "support/bounded_run.h"
#include "support/jack_server.h"

namespace {

using audiotest::WaitFor;

constexpr int kVstPluginId = 140;

bool IsLoaded(const char* file) {
    const std::string path = std::string(FG_TEST_VST_DIR) + "/" + file;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

// A watch the misbehaving plug-ins loaded meanwhile report to; they must be gone before it.
struct PublishedWatch : MisbehaviourWatch {
    PublishedWatch() { Publish(); }
    ~PublishedWatch() { unsetenv(kVariable); }
    PublishedWatch(const PublishedWatch&) = delete;
    PublishedWatch& operator=(const PublishedWatch&) = delete;
};

template <class F> F Lookup(const char* file, const char* symbol) {
    const std::string path = std::string(FG_TEST_VST_DIR) + "/" + file;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return nullptr;
    void* f = dlsym(lib, symbol);
    dlclose(lib);
    return reinterpret_cast<F>(f);
}

// Keeps every MIDI message that reaches its input 0, from whatever thread.
class CMidiSink : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CMidiSink"; }
    void L2R_TriggerId(int, CMidiMessage* m, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(*m);
        if (const int ms = slowMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::vector<CMidiMessage> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    std::atomic<int> slowMs{0}; // what each message takes, as a slow schematic

private:
    std::mutex m_mutex;
    std::vector<CMidiMessage> m_messages;
};

class VstComponentTest : public audiotest::AudioComponentTest {
protected:
    void SetUp() override {
        audiotest::AudioComponentTest::SetUp();
        m_previousHooks = GetEngineAppHooks();
        CEngineAppHooks hooks = m_previousHooks;
        hooks.pluginsFolder = [] { return CString(FG_TEST_VST_DIR); };
        hooks.internalOption = [] { return kInternalModeCode; };
        SetEngineAppHooks(hooks);
        m_sinkSymbol = std::make_unique<CSymbol>();
        m_sinkSymbol->m_typeId = 9001;
        m_sinkSymbol->m_name = "Sink";
        m_sinkSymbol->SetBounds(-1, 0, 8, 4);
        m_sinkSymbol->AddInput(4, 0, 1, "");
    }
    void TearDown() override {
        audiotest::AudioComponentTest::TearDown();
        SetEngineAppHooks(m_previousHooks);
        m_sinkSymbol.reset();
        CInstVst2::s_choosePlugin = m_previousChooser;
    }
    CInstVst2* Vst() { return Add<CInstVst2>(kVstPluginId); }
    CMidiSink* Sink() {
        auto* s = new CMidiSink(m_synth.get(), Root(), m_sinkSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    static std::vector<BYTE> Record(const std::string& chunk, const char* name, BYTE inputs, BYTE outputs) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        ar << int(chunk.size());
        ar.Write(chunk.data(), UINT(chunk.size()));
        ar << CString(name) << inputs << outputs;
        return file.Data();
    }
    static std::vector<BYTE> Save(CInstVst2* vst) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        vst->SaveData(ar);
        return file.Data();
    }
    static void Load(CInstVst2* vst, const std::vector<BYTE>& bytes) {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        vst->LoadData(ar, 0);
    }

    CEngineAppHooks m_previousHooks;
    std::unique_ptr<CSymbol> m_sinkSymbol;
    CInstVst2::ChooserFn m_previousChooser = CInstVst2::s_choosePlugin;
};

TEST_F(VstComponentTest, ConnectorsAndCodeFollowThePlugIn) {
    struct Case {
        const char* name;
        std::vector<int> inputs;
        std::vector<int> outputs;
        int midiOut;
        bool readsInput;
    };
    for (const Case& c : {Case{"Gain", {6}, {6}, -1, true}, Case{"My.Synth", {4}, {4, 6, 6}, 0, false}}) {
        SCOPED_TRACE(c.name);
        CInstVst2* vst = Vst();
        ASSERT_TRUE(vst->LoadPlugin(c.name));
        std::vector<int> inputs, outputs;
        for (int i = 0; i < vst->GetInputCount(); ++i) {
            inputs.push_back(vst->GetInput(i)->GetType());
            EXPECT_EQ(vst->GetInput(i)->m_y, 2 * i + 3);
        }
        for (int i = 0; i < vst->GetOutputCount(); ++i) {
            outputs.push_back(vst->GetOutput(i)->GetType());
            EXPECT_EQ(vst->GetOutput(i)->m_x, 14);
        }
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(outputs, c.outputs);
        EXPECT_EQ(vst->m_midiOutIndex, c.midiOut);
        EXPECT_EQ(vst->m_codeText.Find("fld in") >= 0, c.readsInput);
        EXPECT_NE(vst->GetCode(), nullptr);
        EXPECT_EQ(vst->m_pluginName, c.name);
        // A loaded component takes no second plug-in.
        EXPECT_FALSE(vst->LoadPlugin("Gain"));
    }
}

TEST_F(VstComponentTest, FirstBlockSeesOnesAndOutputIsOneBlockLate) {
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("Gain"));
    auto reset = Lookup<void (*)()>("Gain.so", "GainReset");
    auto first = Lookup<float (*)()>("Gain.so", "GainFirstInput");
    auto maxFrames = Lookup<int (*)()>("Gain.so", "GainMaxFrames");
    ASSERT_TRUE(reset && first && maxFrames);
    reset();
    vst->ProcessBlock(256);
    EXPECT_EQ(first(), 1.0f);
    EXPECT_EQ(vst->m_outBuffers[0][255], 2.0f);
    EXPECT_EQ(vst->m_bufferPos, 0);
    // Blocks longer than one call go in pieces of 4096.
    vst->ProcessBlock(10000);
    EXPECT_EQ(maxFrames(), CInstVst2::kPieceFrames);
    EXPECT_EQ(vst->m_pPlugin->m_timeInfo.samplePos, 10256.0);
}

TEST_F(VstComponentTest, MidiBothWays) {
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("My.Synth"));
    CMidiSink* sink = Sink();
    Link(vst, 0, sink, 0);
    auto reset = Lookup<void (*)()>("My.Synth.so", "EchoReset");
    auto count = Lookup<int (*)()>("My.Synth.so", "EchoLogCount");
    auto logAt = Lookup<int (*)(int)>("My.Synth.so", "EchoLogAt");
    ASSERT_TRUE(reset && count && logAt);
    reset();
    CMidiMessage note;
    note.status = 0x90;
    note.channel = 3;
    note.data1 = 60;
    note.data2 = 100;
    vst->L2R_TriggerId(m_synth->NextTriggerId(), &note, 0);
    CMidiMessage sysex;
    const BYTE bytes[] = {0xF0, 1, 0xF7};
    sysex.sysex = bytes;
    sysex.sysexLength = 3;
    vst->L2R_TriggerId(m_synth->NextTriggerId(), &sysex, 0);
    vst->ProcessBlock(256);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(logAt(0), 0x92);
    // The echo leaves the MIDI output from the sender thread: channel 3 again, port -1.
    ASSERT_TRUE(WaitFor([&] { return sink->Messages().size() == 1; }));
    const CMidiMessage out = sink->Messages()[0];
    EXPECT_EQ(out.status, 0x90);
    EXPECT_EQ(out.channel, 3);
    EXPECT_EQ(out.data1, 60);
    EXPECT_EQ(out.data2, 100);
    EXPECT_EQ(out.port, -1);

    // 64 events between two blocks; the rest are dropped.
    reset();
    for (int i = 0; i < 70; ++i)
        vst->QueueMidiEvent(0x90, BYTE(i), 1);
    vst->ProcessBlock(256);
    EXPECT_EQ(count(), CInstVst2::kMaxEvents);
}

TEST_F(VstComponentTest, ThreadsQueueWhileBlocksRun) {
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("My.Synth"));
    CMidiSink* sink = Sink();
    Link(vst, 0, sink, 0);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop)
            vst->ProcessBlock(64);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                vst->QueueMidiEvent(BYTE(0x90 | t), BYTE(i & 0x7F), 1);
        });
    for (auto& s : senders)
        s.join();
    stop = true;
    audio.join();
    vst->ProcessBlock(64);
    ASSERT_TRUE(WaitFor([&] { return !sink->Messages().empty(); }));
    for (const CMidiMessage& m : sink->Messages()) {
        EXPECT_EQ(m.status, 0x90);
        EXPECT_TRUE(m.channel >= 1 && m.channel <= 3) << m.channel;
    }
}

// The plug-in sends MIDI faster than the schematic takes it (the echo sends back every note of a
// block, far more than 500 a second, into a sink that takes 2 ms a message): the sender lets the
// GUI thread in between two messages. Should it not get in within the bound, the blocks stop and
// the sink gets fast, so that a starved GUI thread fails the test instead of hanging it.
TEST_F(VstComponentTest, APluginSendingFasterThanTheSchematicLetsTheGuiThreadIn) {
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("My.Synth"));
    CMidiSink* sink = Sink();
    Link(vst, 0, sink, 0);
    sink->slowMs = 2;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop) {
            for (int i = 0; i < 32; ++i)
                vst->QueueMidiEvent(0x90, BYTE(i), 1);
            vst->ProcessBlock(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto busyBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink->Count() < 100 && std::chrono::steady_clock::now() < busyBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(sink->Count(), 100u);
    constexpr auto kBound = std::chrono::milliseconds(2000);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done) {
            stop = true;
            sink->slowMs = 0;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    {
        CPropagationLock event; // as the GUI thread takes it for every event
    }
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    watchdog.join();
    stop = true;
    audio.join();
    sink->slowMs = 0;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kBound.count());
}

TEST_F(VstComponentTest, DisplayNoticesAndRateChanges) {
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("Gain"));
    audiotest::CValueSource* listener = Source();
    Link(vst, 0, listener, 0);
    listener->m_triggers.clear();
    // The notice may come on the audio thread: the count at once, the trigger from the sender.
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(vst->m_pPlugin->m_pEffect, vst2::audioMasterUpdateDisplay, 0, 0,
                                              nullptr, 0.0f),
              1);
    EXPECT_EQ(vst->R2L_GetInt(0, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return listener->m_triggers.size() == 1; }));

    auto rate = Lookup<float (*)()>("Gain.so", "GainLastRate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate(), float(m_synth->GetSampleRate()));
    m_synth->SetSampleRate(48000, true);
    ASSERT_EQ(m_synth->GetSampleRate(), 48000.0);
    EXPECT_EQ(rate(), 48000.0f);
    EXPECT_EQ(vst->m_pPlugin->m_timeInfo.sampleRate, 48000.0);
}

// The component goes while the GUI thread holds the propagation lock (it dispatches the delete,
// or closes the document) and its MIDI sender has just been woken, by a display notice or by MIDI
// the plug-in echoes from an audio block: the sender waits for the lock, the deleting thread
// joins the sender. The sender must give up its wait, or neither ever goes on.
TEST_F(VstComponentTest, DeletedWhileItsSenderWaitsForTheLock) {
    enum class Wake { DisplayNotice, EchoedMidi };
    enum class End { EditorDelete, EngineEnd };
    const struct Case {
        const char* name;
        Wake wake;
        End end;
    } cases[] = {
        {"display notice, editor's delete", Wake::DisplayNotice, End::EditorDelete},
        {"echoed MIDI, editor's delete", Wake::EchoedMidi, End::EditorDelete},
        {"display notice, engine's end", Wake::DisplayNotice, End::EngineEnd},
        {"echoed MIDI, engine's end", Wake::EchoedMidi, End::EngineEnd},
    };
    testenv::ExpectReturnsInTime("every component was deleted", [&] {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            CInstVst2* vst = Vst();
            ASSERT_TRUE(vst->LoadPlugin("My.Synth"));
            CMidiSink* sink = Sink();
            Link(vst, 0, sink, 0);
            CPropagationLock gui;
            if (k.wake == Wake::DisplayNotice) {
                CVSTPlugin::AudioMasterCallback(vst->m_pPlugin->m_pEffect, vst2::audioMasterUpdateDisplay, 0,
                                                0, nullptr, 0.0f);
            } else {
                vst->QueueMidiEvent(0x90, 60, 100);
                std::thread audio([&] { vst->ProcessBlock(64); });
                audio.join();
            }
            // Time for the sender to reach its wait for the lock; the outcome does not depend on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (k.end == End::EditorDelete) {
                Root()->GetContents()->DeleteInst(vst);
            } else {
                m_synth.reset();
                m_synth = std::make_unique<CSynth>();
            }
        }
    });
}

// A plug-in whose own thread calls the host: the host closes it (effClose, where the plug-in ends
// its thread) before it unloads it, and calls nothing of it after; at the component's delete and
// at the engine's end (the program's close).
TEST_F(VstComponentTest, APlugInWithAThreadOfItsOwnIsClosedBeforeItsLibraryGoes) {
    enum class End { Delete, EngineEnd };
    testenv::ExpectReturnsInTime("every plug-in was closed and unloaded", [&] {
        for (End end : {End::Delete, End::EngineEnd}) {
            SCOPED_TRACE(end == End::Delete ? "the component's delete" : "the engine's end");
            PublishedWatch watch;
            CInstVst2* vst = Vst();
            ASSERT_TRUE(vst->LoadPlugin("Worker"));
            ASSERT_TRUE(WaitFor([&] { return watch.hostCalls.load() > 50; }));
            if (end == End::Delete) {
                Root()->GetContents()->DeleteInst(vst);
            } else {
                m_synth.reset();
                m_synth = std::make_unique<CSynth>();
            }
            EXPECT_EQ(watch.closes.load(), 1);
            EXPECT_EQ(watch.workerRunning.load(), 0);
            EXPECT_EQ(watch.callsAfterClose.load(), 0);
            EXPECT_FALSE(IsLoaded("Worker.so"));
            // Time for a thread left running in the unloaded library to end the program.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

// Boxes as the GUI shows them: each runs the event loop while it is up (here until the audio
// thread has run its blocks, at most 2 s), so that a box posted meanwhile would open inside it.
class CModalBoxes : public IMessageSink {
public:
    explicit CModalBoxes(const MisbehaviourWatch& watch) : m_watch(watch), m_previous(GetMessageSink()) {
        SetMessageSink(this);
    }
    ~CModalBoxes() override { SetMessageSink(m_previous); }
    CModalBoxes(const CModalBoxes&) = delete;
    CModalBoxes& operator=(const CModalBoxes&) = delete;
    int Show(const CString& text, const CString&, UINT) override {
        texts.push_back(text);
        ++depth;
        deepest = std::max(deepest, depth);
        if (m_watch.inDispatcher.load() > 0)
            insidePlugIn = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!blocksDone.load() && std::chrono::steady_clock::now() < end)
            ProcessGuiEvents(5);
        --depth;
        return IDOK;
    }
    std::vector<CString> texts;
    int depth = 0;
    int deepest = 0;
    bool insidePlugIn = false;
    std::atomic<bool> blocksDone{false};

private:
    const MisbehaviourWatch& m_watch;
    IMessageSink* m_previous;
};

// A plug-in that asks the block size when it opens and in every block: one box, shown from the
// GUI thread's queue (not inside the plug-in's call), and none inside another.
TEST_F(VstComponentTest, APlugInAskingTheBlockSizeInEveryBlockGetsOneBox) {
    PublishedWatch watch;
    CModalBoxes boxes(watch);
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("Asker"));
    std::thread audio([&] {
        for (int i = 0; i < 200; ++i) {
            vst->ProcessBlock(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        boxes.blocksDone = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!boxes.blocksDone.load() && std::chrono::steady_clock::now() < end)
        ProcessGuiEvents(5);
    audio.join();
    ProcessGuiEvents(50);
    EXPECT_EQ(watch.asks.load(), 201);
    EXPECT_EQ(boxes.texts, std::vector<CString>{"audioMasterGetBlockSize"});
    EXPECT_EQ(boxes.deepest, 1);
    EXPECT_FALSE(boxes.insidePlugIn);
    Root()->GetContents()->DeleteInst(vst); // before the watch it reports to goes
}

// A plug-in that throws, wherever the host calls it: caught at the call, the user told which
// plug-in failed and where, the plug-in called no more, its library not left loaded, and nothing
// of the schematic or its state lost.
TEST_F(VstComponentTest, AnExceptionFromThePlugInIsCaughtAndSaidWithItsName) {
    struct Case {
        const char* plugin;
        const char* message;
        std::function<void(CInstVst2*, const std::vector<BYTE>&)> run;
    };
    const Case cases[] = {
        {"ThrowOpen", "The plug-in ThrowOpen failed in effOpen: cannot open",
         [](CInstVst2* vst, const std::vector<BYTE>& record) {
             // A schematic that holds it loads, with the plug-in's connectors and state kept.
             EXPECT_NO_THROW(Load(vst, record));
             EXPECT_EQ(vst->m_pPlugin, nullptr);
             EXPECT_EQ(vst->m_bLoadFailed, 1);
             EXPECT_EQ(vst->GetInputCount(), 1);
             EXPECT_EQ(Save(vst), record);
             EXPECT_FALSE(IsLoaded("ThrowOpen.so"));
         }},
        {"ThrowChunk", "The plug-in ThrowChunk failed in effGetChunk: no state to give",
         [](CInstVst2* vst, const std::vector<BYTE>& record) {
             Load(vst, record);
             ASSERT_NE(vst->m_pPlugin, nullptr);
             // The save goes on with the state the plug-in was given.
             std::vector<BYTE> saved;
             EXPECT_NO_THROW(saved = Save(vst));
             EXPECT_EQ(saved, record);
         }},
        {"ThrowProcess", "The plug-in ThrowProcess failed in process: bad block",
         [](CInstVst2* vst, const std::vector<BYTE>& record) {
             Load(vst, record);
             ASSERT_NE(vst->m_pPlugin, nullptr);
             vst->m_outBuffers[0][10] = 5.0f;
             EXPECT_NO_THROW(vst->ProcessBlock(64));
             EXPECT_EQ(vst->m_outBuffers[0][10], 0.0f);
             vst->ProcessBlock(64);
             EXPECT_EQ(MisbehaviourWatch::Published()->processCalls.load(), 1);
             EXPECT_EQ(Save(vst), record);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        PublishedWatch watch;
        m_messages.Clear();
        CInstVst2* vst = Vst();
        c.run(vst, Record("kept state", c.plugin, 1, 1));
        ProcessGuiEvents(50);
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{c.message});
        Root()->GetContents()->DeleteInst(vst);
        EXPECT_FALSE(IsLoaded((std::string(c.plugin) + ".so").c_str()));
    }
}

// In a plug-in (the engine driven by its host's blocks) a plug-in component plays in the section
// of either output the host reads, one block late as under a driver.
TEST_F(VstComponentTest, APlugInPlaysInTheHostsBlocks) {
    const CEngineAppHooks previous = GetEngineAppHooks();
    CEngineAppHooks hooks = previous;
    hooks.isExported = [] { return true; };
    hooks.isStandaloneExe = [] { return false; };
    SetEngineAppHooks(hooks);
    constexpr int kFrames = 64;
    const struct Case {
        const char* name;
        int outputId;
        std::function<float(CSynth&)> block; // the output's first sample of the next block
    } cases[] = {
        {"TP Out", 487,
         [](CSynth& synth) {
             std::vector<float> input(2 * kFrames, 0.0f), output(2 * kFrames, -1.0f);
             HostStereoBlock(synth, input.data(), output.data(), kFrames, true);
             return output[0];
         }},
        {"Mono Out", 332,
         [](CSynth& synth) {
             std::vector<float> output(kFrames, -1.0f);
             float* outputs[] = {output.data()};
             OnHostBlock(synth, nullptr, outputs, kFrames, 0, true, true);
             return output[0];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_synth = std::make_unique<CSynth>();
        CInst* out = Add(c.outputId);
        ASSERT_NE(out, nullptr);
        CInstVst2* vst = Vst();
        ASSERT_TRUE(vst->LoadPlugin("Gain"));
        Link(Constant(0.25f), 0, vst, 0);
        Link(vst, 0, out, 0);
        m_synth->Recompile(true);
        c.block(*m_synth); // the plug-in's first block runs over what its buffers start with
        EXPECT_EQ(c.block(*m_synth), 0.5f);
        EXPECT_EQ(c.block(*m_synth), 0.5f);
    }
    SetEngineAppHooks(previous);
}

// A plug-in whose answer to effGetChunk is no state (a size below 0 or past what the record
// holds, or bytes without a place) has the state it was given saved again; a real answer, empty
// included, is what the save writes.
TEST_F(VstComponentTest, AStateThePlugInCannotGiveKeepsTheLastOne) {
    const struct Case {
        const char* name;
        std::intptr_t size;
        bool null;
        std::string saved;
    } cases[] = {
        {"a size below 0", -1, false, "kept state"},
        {"a size with no bytes", 6, true, "kept state"},
        {"a size past the record's", std::intptr_t(1) << 31, false, "kept state"},
        {"three bytes", 3, false, "own"},
        {"nothing", 0, true, ""},
    };
    PublishedWatch watch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstVst2* vst = Vst();
        Load(vst, Record("kept state", "OddChunk", 1, 1));
        ASSERT_NE(vst->m_pPlugin, nullptr);
        watch.chunkSize = c.size;
        watch.chunkNull = c.null;
        std::vector<BYTE> saved;
        EXPECT_NO_THROW(saved = Save(vst));
        EXPECT_EQ(saved, Record(c.saved, "OddChunk", 1, 1));
        Root()->GetContents()->DeleteInst(vst);
    }
}

// A save while the audio thread has been inside the plug-in past the bound: the state the plug-in
// was given is saved, and the user is told that the plug-in does not answer.
TEST_F(VstComponentTest, ASaveWhileThePlugInDoesNotAnswerKeepsItsStateAndSaysSo) {
    PublishedWatch watch;
    CInstVst2* vst = Vst();
    const std::vector<BYTE> record = Record("kept state", "Hang", 1, 1);
    Load(vst, record);
    ASSERT_NE(vst->m_pPlugin, nullptr);
    watch.hangNext = true;
    std::thread audio([&] { vst->ProcessBlock(64); });
    ASSERT_TRUE(WaitFor([&] { return watch.inside.load() == 1; }));
    std::this_thread::sleep_for(CVSTPlugin::kAnswerBound + std::chrono::milliseconds(100));
    EXPECT_EQ(Save(vst), record);
    ProcessGuiEvents(50);
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The plug-in Hang does not answer."});
    watch.release = true;
    audio.join();
    Root()->GetContents()->DeleteInst(vst); // before the watch it reports to goes
}

TEST_F(VstComponentTest, StateRecordRoundTrips) {
    CInstVst2* vst = Vst();
    const std::vector<BYTE> record = Record("saved state", "Gain", 1, 1);
    Load(vst, record);
    ASSERT_NE(vst->m_pPlugin, nullptr);
    EXPECT_EQ(vst->m_pChunk, nullptr);
    EXPECT_EQ(Save(vst), record);
}

TEST_F(VstComponentTest, MissingPlugInKeepsPlaceholdersAndResavesTheSameBytes) {
    CScopedMessageRecorder messages;
    CInstVst2* vst = Vst();
    const std::vector<BYTE> record = Record("kept", "Gone", 3, 2);
    Load(vst, record);
    EXPECT_EQ(vst->m_pPlugin, nullptr);
    EXPECT_EQ(vst->m_bLoadFailed, 1);
    ASSERT_EQ(vst->GetInputCount(), 3);
    ASSERT_EQ(vst->GetOutputCount(), 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vst->GetInput(i)->GetType(), 20);
        EXPECT_EQ(vst->GetInput(i)->m_y, 2 * i + 1);
    }
    EXPECT_EQ(vst->GetOutput(1)->m_x, 8);
    EXPECT_EQ(Save(vst), record);
    // The placeholders stay: no plug-in is loaded over them.
    EXPECT_FALSE(vst->LoadPlugin("Gain"));
    EXPECT_EQ(vst->GetInputCount(), 3);

    MouseEventRecord click;
    click.kind = 0;
    vst->MouseEvent(&click);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], CString("Failed to load the VST plugin:\n ") + FG_TEST_VST_DIR +
                                       "/Gone.so\n\nCopy Gone to the VST folder and restart Kv.");
}

// A plug-in with more channels than a connector index or the record's counts can hold: each
// side stops at 255 connectors (the MIDI input among them) and a message says what was left out;
// the plug-in still gets all its buffers, and a reload without it makes the same connectors.
TEST_F(VstComponentTest, WidePlugInIsCappedAtWhatTheRecordHolds) {
    CScopedMessageRecorder messages;
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("Wide"));
    ASSERT_EQ(vst->GetInputCount(), 255);
    ASSERT_EQ(vst->GetOutputCount(), 255);
    EXPECT_EQ(vst->GetInput(0)->GetType(), 4);
    for (int k = 0; k < 255; ++k) {
        EXPECT_EQ(vst->GetInput(k)->m_index, k);
        EXPECT_EQ(vst->GetOutput(k)->m_index, k);
    }
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Texts()[0], CString("VST Plugin \"Wide\": 300 audio inputs, only the first 254 get a "
                                           "connector (a component holds at most 255 inputs)."));
    EXPECT_EQ(messages.Texts()[1], CString("VST Plugin \"Wide\": 300 audio outputs, only the first 255 get a "
                                           "connector (a component holds at most 255 outputs)."));
    EXPECT_GE(vst->m_codeText.Find("fld in254[0]"), 0);
    EXPECT_LT(vst->m_codeText.Find("in255"), 0);
    EXPECT_GE(vst->m_codeText.Find("fstp out254[0]"), 0);
    EXPECT_LT(vst->m_codeText.Find("out255"), 0);

    vst->ProcessBlock(64);
    EXPECT_EQ(vst->m_outBuffers[299][63], 1.0f + 299.0f) << "channels without connectors still run";

    const std::vector<BYTE> record = Save(vst);
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(record[record.size() - 2], 255);
    EXPECT_EQ(record[record.size() - 1], 255);

    CEngineAppHooks hooks = GetEngineAppHooks();
    hooks.pluginsFolder = [] { return CString(FG_TEST_VST_DIR "/missing"); };
    SetEngineAppHooks(hooks);
    CInstVst2* reloaded = Vst();
    Load(reloaded, record);
    EXPECT_EQ(reloaded->m_pPlugin, nullptr);
    EXPECT_EQ(reloaded->GetInputCount(), 255);
    EXPECT_EQ(reloaded->GetOutputCount(), 255);
    EXPECT_EQ(Save(reloaded), record);
}

TEST_F(VstComponentTest, RefusedNamesAndBadSizesLoadNothing) {
    struct Case {
        const char* name;
        bool safe;
    };
    for (const Case& c : {Case{"Gain", true}, Case{"sub/Gain.so", true}, Case{"/usr/lib/x.so", false},
                          Case{"../Gain", false}, Case{"a/../../b", false}, Case{"a\\..\\b", false},
                          Case{"C:\\x.dll", false}, Case{"", false}, Case{"..x", true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CInstVst2::IsSafePluginName(c.name), c.safe);
    }
    EXPECT_EQ(CInstVst2::PluginPath("/p", "Gain.dll"), "/p/Gain.so");
    EXPECT_EQ(CInstVst2::PluginPath("/p", "sub\\Gain"), "/p/sub/Gain.so");

    CScopedMessageRecorder messages;
    CInstVst2* vst = Vst();
    // The test folder's own Gain one level up: refused with a message, not loaded.
    Load(vst, Record("", "../vst/Gain", 1, 1));
    EXPECT_EQ(vst->m_pPlugin, nullptr);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].Find("refused"), -1);

    for (int size : {-1, 1000, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        CInstVst2* other = Vst();
        std::vector<BYTE> bytes = Record("abc", "Gain", 1, 1);
        std::memcpy(bytes.data(), &size, 4);
        EXPECT_THROW(Load(other, bytes), CArchiveException);
        EXPECT_EQ(other->m_pPlugin, nullptr);
        EXPECT_EQ(other->GetInputCount(), 0);
    }
}

TEST_F(VstComponentTest, QueriesWithAndWithoutPlugIn) {
    struct Case {
        const char* plugin; // null: none loaded
        int index;
        float value;
        const char* name;
        const char* display;
        const char* label;
        bool canBypass;
    };
    for (const Case& c : {Case{nullptr, 0, 1.1f, "Test", "2.20", "Hz", false},
                          Case{"Gain", 0, 0.5f, "Gain", "2.00", "x", true},
                          Case{"Gain", 7, 0.0f, "Out of range", "Out of range", "Out of range", true}}) {
        SCOPED_TRACE(c.index);
        CInstVst2* vst = Vst();
        if (c.plugin) {
            ASSERT_TRUE(vst->LoadPlugin(c.plugin));
        }
        auto* info = reinterpret_cast<VstParamInfo*>(
            vst->R2L_GetVstText(0, reinterpret_cast<char*>(std::intptr_t(c.index)), 0));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->value, c.value);
        EXPECT_EQ(info->name, c.name);
        EXPECT_EQ(info->display, c.display);
        EXPECT_EQ(info->label, c.label);
        EXPECT_EQ(vst->R2L_GetVstCanDo(0, "bypass", 0), c.canBypass);
    }
}

TEST_F(VstComponentTest, FaceClickChoosesAPlugIn) {
    CInstVst2::s_choosePlugin = [] { return CString("Gain"); };
    CInstVst2* vst = Vst();
    EXPECT_TRUE(vst->MouseClick(2, 2));
    EXPECT_TRUE(vst->MouseClick(12, 8));
    EXPECT_FALSE(vst->MouseClick(1.9f, 5));
    MouseEventRecord click;
    click.kind = 1;
    vst->MouseEvent(&click);
    EXPECT_EQ(vst->m_pPlugin, nullptr);
    click.kind = 0;
    vst->MouseEvent(&click);
    EXPECT_NE(vst->m_pPlugin, nullptr);
    int x, y, w, h;
    vst->GetRect(x, y, w, h, 8.0f);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, std::max(int(4 * 8) + 1, int(9 * 8)));
}

// ---- On a JACK dummy server -------------------------------------------------------------------

// A client whose output carries the period number n in every sample: (n % 256) x 16384 + frame.
class CounterSource {
public:
    explicit CounterSource(const std::string& server) {
        jack_status_t status;
        m_client = jack_client_open(testenv::JackServer::ClientName("counter").c_str(),
                                    jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, Process, this);
        jack_activate(m_client);
    }
    ~CounterSource() {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    CounterSource(const CounterSource&) = delete;
    CounterSource& operator=(const CounterSource&) = delete;
    bool Ok() const { return m_client && m_port; }
    bool ConnectTo(const std::string& port) { return jack_connect(m_client, jack_port_name(m_port), port.c_str()) == 0; }
    static float Value(int period, int frame) { return float((period % 256) * 16384 + frame); }
    std::atomic<int> m_period{0};

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CounterSource*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->m_port, frames));
        const int n = self->m_period.load() + 1;
        for (jack_nframes_t f = 0; f < frames; ++f)
            out[f] = Value(n, int(f));
        self->m_period.store(n);
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
};

// A client that reads a port and notes, per period, the counter's period and the last sample.
class LagRecorder {
public:
    LagRecorder(const std::string& server, const CounterSource& counter) : m_counter(counter) {
        jack_status_t status;
        m_client = jack_client_open(testenv::JackServer::ClientName("lag").c_str(),
                                    jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, Process, this);
        jack_activate(m_client);
    }
    ~LagRecorder() {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    LagRecorder(const LagRecorder&) = delete;
    LagRecorder& operator=(const LagRecorder&) = delete;
    bool Listen(const std::string& source) { return jack_connect(m_client, source.c_str(), jack_port_name(m_port)) == 0; }
    // Whole periods between the counter and what arrives (divided by gain), seen in the latest
    // period; -1 while no period matched.
    int Lag() const { return m_lag.load(); }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<LagRecorder*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_port, frames));
        const int n = self->m_counter.m_period.load();
        int lag = -1;
        for (int k = 0; k < 4; ++k) {
            if (in[frames - 1] == self->m_gain * CounterSource::Value(n - k, int(frames) - 1))
                lag = k;
        }
        self->m_lag.store(lag);
        return 0;
    }
    const CounterSource& m_counter;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<int> m_lag{-1};

public:
    float m_gain = 1.0f;
};

class VstJackTest : public VstComponentTest {
protected:
    void StartServer(int period) {
        m_server = std::make_unique<testenv::JackServer>();
        testenv::JackServer::Options options;
        options.period = period;
        ASSERT_TRUE(m_server->Start(options)) << m_server->Error();
        setenv("JACK_DEFAULT_SERVER", m_server->Name().c_str(), 1);
        AsioRescanDrivers();
        InstallAudioLayers();
    }
    void TearDown() override {
        if (m_synth) {
            m_synth->StopAsio(false);
            CDXLMain::SetActiveSynth(nullptr);
        }
        AsioStopAll();
        VstComponentTest::TearDown();
        m_server.reset();
    }
    // The lag through ASIO In, then the gain plug-in when asked, to ASIO Out.
    int MeasureLag(bool withPlugIn) {
        auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
        auto* in = Add<CInstAsioIn>(audiotest::kAsioInId);
        if (!out || !in)
            return -2;
        in->ToggleOption(0);
        if (g_driverState != 2)
            return -3;
        CInst* last = in;
        if (withPlugIn) {
            CInstVst2* vst = Vst();
            if (!vst->LoadPlugin("Gain"))
                return -4;
            Link(in, 0, vst, 0);
            last = vst;
        }
        Link(last, 0, out, 0);
        m_synth->Recompile(true);
        CounterSource counter(m_server->Name());
        LagRecorder recorder(m_server->Name(), counter);
        recorder.m_gain = withPlugIn ? 2.0f : 1.0f;
        const std::string client(AsioGetClientName());
        if (!counter.Ok() || !counter.ConnectTo(client + ":in_1") || !recorder.Listen(client + ":out_1"))
            return -5;
        int lag = -1;
        // Several periods in a row agree.
        WaitFor([&] {
            const int now = recorder.Lag();
            if (now < 0)
                return false;
            for (int i = 0; i < 4; ++i) {
                const int p = counter.m_period.load();
                if (!WaitFor([&] { return counter.m_period.load() > p; }) || recorder.Lag() != now)
                    return false;
            }
            lag = now;
            return true;
        });
        m_synth->StopAsio(false);
        return lag;
    }
    // The Hang plug-in between a constant and the output plays, then stays inside its next
    // process call.
    void HangBefore(CInst* out, MisbehaviourWatch& watch, CInstVst2** loaded = nullptr) {
        CInstVst2* vst = Vst();
        if (loaded)
            *loaded = vst;
        ASSERT_TRUE(vst->LoadPlugin("Hang"));
        Link(Constant(0.25f), 0, vst, 0);
        Link(vst, 0, out, 0);
        m_synth->Recompile(true);
        ASSERT_TRUE(WaitFor([&] { return watch.processCalls.load() > 4; }));
        watch.hangNext = true;
        ASSERT_TRUE(WaitFor([&] { return watch.inside.load() == 1; }));
    }
    std::unique_ptr<testenv::JackServer> m_server;
};

TEST_F(VstJackTest, GainInAsioOutsSectionDoublesOneBlockLate) {
    StartServer(256);
    const int direct = MeasureLag(false);
    ASSERT_GE(direct, 0);
    TearDown();
    SetUp();
    StartServer(256);
    EXPECT_EQ(MeasureLag(true), direct + 1);
}

// ASIO In's own buffers stop at 4096 frames: a constant feeds the plug-in here.
TEST_F(VstJackTest, PeriodsOver4096FramesGoInPieces) {
    StartServer(8192);
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    out->ToggleOption(0);
    ASSERT_EQ(g_driverState, 2);
    CInstVst2* vst = Vst();
    ASSERT_TRUE(vst->LoadPlugin("Gain"));
    auto reset = Lookup<void (*)()>("Gain.so", "GainReset");
    auto maxFrames = Lookup<int (*)()>("Gain.so", "GainMaxFrames");
    ASSERT_TRUE(reset && maxFrames);
    Link(Constant(0.25f), 0, vst, 0);
    Link(vst, 0, out, 0);
    reset();
    m_synth->Recompile(true);
    testenv::JackProbe probe(m_server->Name());
    ASSERT_TRUE(probe.Ok());
    ASSERT_TRUE(probe.Listen(std::string(AsioGetClientName()) + ":out_1"));
    ASSERT_TRUE(WaitFor([&] { return probe.Last() == 0.5f; })) << probe.Last();
    EXPECT_EQ(maxFrames(), CInstVst2::kPieceFrames);
    EXPECT_EQ(vst->m_pPlugin->m_timeInfo.sampleRate, 44100.0);
}

// A driver stopped while its thread is inside the plug-in leaves that thread to JACK: ASIO's
// client close cancels it where it stands, which the thread sanitizer's runtime cannot always
// unwind; DirectSound's stream is given up with its client, whose threads are never joined, which
// the thread sanitizer reports at the program's end.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FG_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FG_THREAD_SANITIZER 1
#endif
#ifdef FG_THREAD_SANITIZER
constexpr bool kDriverMayLeaveAThreadInsideAPlugIn = false;
#else
constexpr bool kDriverMayLeaveAThreadInsideAPlugIn = true;
#endif

// A plug-in that stays inside its process call on the driver's thread holds no wait of the GUI
// thread: an edit, a plug-in loaded beside it, a rate change, the component's delete, the
// driver's stop and the engine's end each return while the plug-in is still inside. Those that
// need the plug-in itself give it up after the bound and say so; the others go on, and the
// plug-in plays on once it comes back. ASIO Out takes every step; DirectSound Out (PortAudio's
// JACK host), whose stream's stop waits for its callback, those that stop the driver.
TEST_F(VstJackTest, APlugInHangingInItsProcessCallHoldsNoWaitOfTheWindow) {
    StartServer(256);
    static MisbehaviourWatch watch; // a plug-in given up may come back after the test
    watch.Publish();
    enum class Driver { Asio, DirectSound };
    struct Case {
        const char* name;
        std::function<void(CInstVst2*)> step;
        bool givesUp;
        bool stopsTheDriver; // and leaves its thread inside the plug-in to JACK
    };
    const Case cases[] = {
        {"an edit", [this](CInstVst2*) { m_synth->Recompile(true); }, false, false},
        {"a plug-in loaded beside it", [this](CInstVst2*) { ASSERT_TRUE(Vst()->LoadPlugin("Gain")); }, false,
         false},
        {"a rate change", [this](CInstVst2*) { m_synth->SetSampleRate(44100, true); }, true, false},
        {"the component's delete", [this](CInstVst2* vst) { Root()->GetContents()->DeleteInst(vst); }, true,
         false},
        {"the driver's stop",
         [this](CInstVst2*) {
             m_synth->StopAsio(false);
             m_synth->StopDirectSound(false);
         },
         true, true},
        {"the engine's end", [this](CInstVst2*) { m_synth.reset(); }, true, true},
    };
    for (Driver driver : {Driver::Asio, Driver::DirectSound}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(driver == Driver::Asio ? "ASIO Out" : "DirectSound Out");
            SCOPED_TRACE(c.name);
            if (c.stopsTheDriver && !kDriverMayLeaveAThreadInsideAPlugIn)
                continue;
            if (driver == Driver::DirectSound && !c.stopsTheDriver)
                continue;
            if (!m_synth)
                m_synth = std::make_unique<CSynth>();
            m_messages.Clear();
            watch.release = false;
            watch.inside = 0;
            CInst* out = nullptr;
            if (driver == Driver::Asio) {
                out = Add<CInstAsioOut>(audiotest::kAsioOutId);
                ASSERT_NE(out, nullptr);
                static_cast<CInstAsioOut*>(out)->ToggleOption(0);
                ASSERT_EQ(g_driverState, 2);
            } else {
                // The server may still be busy with a client left inside the plug-in before.
                ASSERT_TRUE(WaitFor(
                    [] {
                        CStringArray names;
                        CDXLMain::GetOutputDeviceNames(names);
                        return names.GetSize() > 0;
                    },
                    30000));
                CDXLMain::SetActiveSynth(m_synth.get());
                auto* ds = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
                ASSERT_NE(ds, nullptr);
                int device = -1;
                for (int i = 0; i < ds->GetOptionCount(); ++i) {
                    if (ds->GetOptionText(i) == testenv::DirectSoundJackDevice(*m_server))
                        device = i;
                }
                ASSERT_GE(device, 0);
                ds->ToggleOption(device);
                ASSERT_EQ(g_driverState, 1);
                out = ds;
            }
            CInstVst2* vst = nullptr;
            ASSERT_NO_FATAL_FAILURE(HangBefore(out, watch, &vst));

            c.step(vst);
            EXPECT_EQ(watch.inside.load(), 1) << "the step waited for the plug-in to come back";
            ProcessGuiEvents(50);
            const bool said =
                m_messages.Count() == 1 && m_messages.Texts()[0] == "The plug-in Hang does not answer.";
            EXPECT_EQ(said, c.givesUp) << (m_messages.Count() ? m_messages.Texts()[0].GetString() : "no message");

            watch.release = true;
            // One given up is called no more, whether it comes back or not.
            if (!c.givesUp) {
                ASSERT_TRUE(WaitFor([&] { return watch.inside.load() == 0; }));
                const int calls = watch.processCalls.load();
                EXPECT_TRUE(WaitFor([&] { return watch.processCalls.load() > calls + 4; })) << "it plays on";
            }
            if (m_synth) {
                m_synth->StopAsio(false);
                CDXLMain::SetActiveSynth(nullptr);
                m_synth.reset();
            }
        }
    }
    unsetenv(MisbehaviourWatch::kVariable);
}

// The Audio output on JACK stopped while its callback is inside the plug-in. JACK's deactivation
// cancels the client's thread wherever it stands: a plug-in only slow in that block was killed
// inside it and then taken for one that hangs. Now the stop waits for the callback, the engine's
// bound at most: a slow plug-in comes back, says nothing and plays again; one that hangs,
// sleeping or spinning, gets its stream given up untouched and is said not to answer. The JACK
// thread stays free either way, and the output starts again on the server.
TEST_F(VstJackTest, TheAudioOutputOnJackStoppedInsideThePlugInWaitsForItABoundAtMost) {
    if (!kDriverMayLeaveAThreadInsideAPlugIn)
        GTEST_SKIP() << "a thread left inside a plug-in";
    StartServer(256);
    testenv::UseOwnJackClientNames();
    static MisbehaviourWatch watch; // a plug-in given up may come back after the test
    watch.Publish();
    struct Case {
        const char* name;
        bool spin;
        int milliseconds; // inside the plug-in
        bool hangs;
    };
    const Case cases[] = {
        {"slow", false, 300, false},
        {"sleeping", false, 20000, true},
        {"spinning", true, 20000, true},
    };
    int device = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_synth = std::make_unique<CSynth>();
        m_messages.Clear();
        watch.release = false;
        watch.inside = 0;
        watch.spin = c.spin;
        watch.hangMilliseconds = c.milliseconds;
        CDXLMain::SetActiveSynth(m_synth.get());
        auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
        ASSERT_NE(out, nullptr);
        // The server may still be busy with a client given up before.
        ASSERT_TRUE(WaitFor(
            [&] {
                out->RefreshOptions();
                device = -1;
                for (int i = 0; i < out->GetOptionCount(); ++i) {
                    if (out->GetOptionText(i) == testenv::DirectSoundJackDevice(*m_server))
                        device = i;
                }
                return device >= 0;
            },
            30000));
        out->ToggleOption(device);
        ASSERT_EQ(g_driverState, 1);
        ASSERT_NO_FATAL_FAILURE(HangBefore(out, watch));

        const auto start = std::chrono::steady_clock::now();
        m_synth->StopDirectSound(false);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(CDXLMain::m_running, 0);
        EXPECT_EQ(watch.inside.load(), c.hangs ? 1 : 0)
            << "the stop did not wait for the plug-in, or waited past the bound";
        EXPECT_TRUE(jackcalls::Answering());
        ProcessGuiEvents(50);
        const std::vector<CString> said =
            c.hangs ? std::vector<CString>{"The plug-in Hang does not answer."} : std::vector<CString>{};
        EXPECT_EQ(m_messages.Texts(), said);
        if (!c.hangs) {
            m_synth->StartDirectSound(false);
            ASSERT_EQ(g_driverState, 1);
            const int calls = watch.processCalls.load();
            EXPECT_TRUE(WaitFor([&] { return watch.processCalls.load() > calls + 4; })) << "it plays on";
            m_synth->StopDirectSound(false);
        }
        watch.release = true;
        CDXLMain::SetActiveSynth(nullptr);
        m_synth.reset();
    }
    watch.spin = false;
    watch.hangMilliseconds = 20000;
    m_messages.Clear();
    EXPECT_EQ(CDXLMain::StartDirectSound(device, 44100), 0);
    CDXLMain::StopDirectSound();
    EXPECT_EQ(m_messages.Count(), 0) << m_messages.Texts()[0].GetString();
    unsetenv(MisbehaviourWatch::kVariable);
}

} // namespace
