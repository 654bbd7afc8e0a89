// The DLL plug-in component with a test library of five inputs and two outputs, run inside a
// compiled section.
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "components/stream/stream_dsp_fixture.h"
#include "engine/sound_process.h"
#include "io/audio_midi/kv_plugin_component.h"
#include "model/mouse_event.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "support/bounded_run.h"

namespace {

// Tests a plug-in component by pointing its chooser at a test library and clicking its browse box,
// so loading takes the route a user's click takes. The fixture's SetUp swaps in the folder hook
// and the chooser, Loaded makes and clicks a component, and SectionOver gives it a root to be
// compiled under. Build then lays out the data, after which Mask switches lanes on and Step runs
// samples. Lookup reads back what the library noted about the calls it got. The last test runs the
// fixture itself to check that the process-wide hooks are restored.
constexpr int kKvPluginId = 150;
constexpr int kFrame = 22;

// Finds a test function in a library the component has already loaded. RTLD_NOLOAD makes dlopen
// answer null instead of loading it, so call this after Loaded and check the result. The dlclose
// drops only the reference taken here; the returned pointer is good only while the component keeps
// the library.
template <class F> F Lookup(const char* symbol) {
    const std::string path = std::string(FG_TEST_KV_DIR) + "/FiveTwo.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return nullptr;
    void* f = dlsym(lib, symbol);
    dlclose(lib);
    return reinterpret_cast<F>(f);
}

// The root of a build: compiles what feeds its input.
class CSectionRoot : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    // Takes 16 bytes for itself before passing the offset on, so whatever feeds input 0 is placed
    // behind them. Swapping the two steps would put m_offset after the feeder's data.
    void R2L_AllocateOffsets(int id, int* offset, int) override {
        m_offset = *offset;
        *offset += 16;
        GetInput(0)->R2L_AllocateOffsets(id, offset);
    }
    int R2L_GetOffset(int) override { return m_offset; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int) override {
        GetInput(0)->R2L_InitData(id, process, lane);
    }
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) override {
        GetInput(0)->R2L_Compile(id, context, stage, code, pos);
    }
    int m_offset = 0;
};

class KvPluginTest : public streamtest::StreamDspTest {
protected:
    void SetUp() override {
        streamtest::StreamDspTest::SetUp();
        // Read after the base SetUp, so the copy holds the hooks the base fixture left, and
        // TearDown can undo the two layers one at a time.
        m_previousHooks = GetEngineAppHooks();
        CEngineAppHooks hooks = m_previousHooks;
        // The libraries are in KvPlugins beside the test program's plug-in folder.
        hooks.programFolder = [] { return CString(FG_TEST_KV_DIR "/.."); };
        SetEngineAppHooks(hooks);
        // The lambda captures nothing and reads the static s_choice at the moment of the click, so
        // one chooser serves each library name.
        CInstKvPlugin::s_choosePlugin = [](const CString&) { return s_choice; };
    }
    void TearDown() override {
        // Empties the synth's list of the roots that SectionOver added, before the base fixture
        // tears down.
        m_synth->m_monoToFloats.RemoveAll();
        // In the reverse order of SetUp: the base fixture gives back the hooks it found last.
        SetEngineAppHooks(m_previousHooks);
        CInstKvPlugin::s_choosePlugin = m_previousChooser;
        streamtest::StreamDspTest::TearDown();
    }
    // Sets s_choice before the click because the chooser reads it during MouseEvent. The component
    // is returned even when the load failed, so callers check m_loaded.
    CInstKvPlugin* Loaded(const char* name) {
        auto* c = Add<CInstKvPlugin>(kKvPluginId);
        s_choice = name;
        MouseEventRecord click;
        click.kind = 0;
        c->MouseEvent(&click);
        return c;
    }
    // Links output 0 of the component to a new one-input root and registers that root in
    // m_monoToFloats. Call it before Build, so that the root is there to be compiled.
    CSectionRoot* SectionOver(CInst* c) {
        CSymbol* s = NewSymbol();
        s->AddInput(kFrame, 0, 1, "");
        auto* root = new CSectionRoot(m_synth.get(), Root(), s, 0, 0);
        Root()->GetContents()->AddInst(root);
        Link(c, 0, root, 0);
        m_synth->m_monoToFloats.Add(root);
        return root;
    }
    // One 32-bit word per lane, 1 for active and 0 for idle. It points into the built data, so it
    // can be used only after Build.
    std::uint32_t& Mask(int lane) { return reinterpret_cast<std::uint32_t*>(Data() + kActiveOffset)[lane]; }

    static inline CString s_choice;
    CEngineAppHooks m_previousHooks;
    // Initialised when the fixture object is constructed, which is before SetUp replaces the
    // chooser.
    CInstKvPlugin::ChooserFn m_previousChooser = CInstKvPlugin::s_choosePlugin;
};

TEST_F(KvPluginTest, NewComponentShowsTheBrowseBox) {
    auto* c = Add<CInstKvPlugin>(kKvPluginId);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTypeName(), "plugin");
    EXPECT_EQ(c->GetInputCount(), 0);
    EXPECT_EQ(c->GetOutputCount(), 0);
    int x, y, w, h;
    c->GetRect(x, y, w, h, 8.0f);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 64);
    struct Click {
        float x, y;
        bool inside;
    };
    // The box runs from 1 to 7 grid units with both edges inside: 1 and 7 hit, 0.5 and 7.1 miss.
    for (const Click& k : {Click{0.5f, 3, false}, Click{7, 7, true}, Click{1, 1, true}, Click{7.1f, 3, false}}) {
        SCOPED_TRACE(k.x);
        EXPECT_EQ(c->MouseClick(k.x, k.y), k.inside);
    }
    EXPECT_EQ(CInstKvPlugin::HostGetOutputOffset(c, 0), 0);
    EXPECT_EQ(CInstKvPlugin::HostGetInputOffset(c, 0), 0);

    // At zoom 8 the box covers pixels 8 to 55 both ways (the component is at grid 0, 0).
    gfx::Bitmap picture(80, 80);
    {
        gfx::Graphics g(&picture);
        c->Draw(&g, 8.0f, 0, 0);
    }
    struct Pixel {
        int x, y;
        bool covered;
    };
    // The last point lies inside the 80 by 64 component but right of the box, so the face around
    // the box must stay transparent.
    for (const Pixel& p : {Pixel{12, 30, true}, Pixel{50, 12, true}, Pixel{4, 30, false}, Pixel{30, 60, false},
                           Pixel{60, 30, false}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(picture.GetPixel(p.x, p.y).GetA() > 0, p.covered);
    }
}

TEST_F(KvPluginTest, LoadedLibraryDeclaresItsConnectors) {
    CInstKvPlugin* c = Loaded("FiveTwo");
    ASSERT_EQ(c->m_loaded, 1);
    ASSERT_EQ(c->GetInputCount(), 5);
    ASSERT_EQ(c->GetOutputCount(), 2);
    const char* inLabels[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c->GetInput(i)->m_x, 0);
        // Five inputs land at y 3, 5, 7, 9 and 11. The height checked below, 96 pixels at zoom 8,
        // is 12 units, one past the last connector.
        EXPECT_EQ(c->GetInput(i)->m_y, 2 * i + 3);
        EXPECT_EQ(c->GetInput(i)->GetType(), kFrame);
        EXPECT_EQ(c->GetInput(i)->GetLabel(), inLabels[i]);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c->GetOutput(i)->m_x, 8);
        EXPECT_EQ(c->GetOutput(i)->m_y, 2 * i + 3);
    }
    EXPECT_EQ(c->GetOutput(1)->GetLabel(), "right");
    int x, y, w, h;
    c->GetRect(x, y, w, h, 8.0f);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 96);
    // The same point hits the browse box while nothing is loaded; a loaded component no longer
    // takes the click.
    EXPECT_FALSE(c->MouseClick(3, 3));
    // Out-of-range indices answer 0.
    EXPECT_EQ(CInstKvPlugin::HostGetOutputOffset(c, 2), 0);
    EXPECT_EQ(CInstKvPlugin::HostGetOutputOffset(c, -1), 0);
    EXPECT_EQ(CInstKvPlugin::HostGetInputOffset(c, 5), 0);

    auto lastTrigger = Lookup<int (*)()>("KvLastTrigger");
    auto lastInput = Lookup<int (*)()>("KvLastInput");
    ASSERT_TRUE(lastTrigger && lastInput);
    c->L2R_TriggerId(4321, 3);
    EXPECT_EQ(lastTrigger(), 4321);
    EXPECT_EQ(lastInput(), 3);
}

TEST_F(KvPluginTest, FailedLoadsLeaveTheBrowseBox) {
    struct Case {
        const char* name;
        const char* message; // prefix
    };
    // Each case fails at a different stage: a library without an entry point, a file that does not
    // exist, and a name that is refused. Only the start of the message is compared.
    for (const Case& k : {Case{"NoMain", "error trying to find plugin's main"}, Case{"Absent", "error loading "},
                          Case{"../vst/Gain", "The plugin name"}}) {
        SCOPED_TRACE(k.name);
        CScopedMessageRecorder messages;
        CInstKvPlugin* c = Loaded(k.name);
        EXPECT_EQ(c->m_loaded, 0);
        EXPECT_EQ(c->m_pPlugin, nullptr);
        // Matters most for NoMain, whose library file exists: a failed load must not keep a
        // handle.
        EXPECT_EQ(c->m_hLibrary, nullptr);
        EXPECT_TRUE(c->MouseClick(3, 3));
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_EQ(messages.Texts()[0].Find(k.message), 0) << messages.Texts()[0].GetString();
    }
}

// A library that throws, when it starts or in a frame on the audio thread: caught at the call,
// said with the library's name, and the library called no more.
TEST_F(KvPluginTest, ALibraryThatThrowsIsSaidAndCalledNoMore) {
    {
        CScopedMessageRecorder messages;
        CInstKvPlugin* c = Loaded("ThrowingMain");
        EXPECT_EQ(c->m_loaded, 0);
        EXPECT_EQ(c->m_pPlugin, nullptr);
        EXPECT_EQ(c->GetInputCount(), 0);
        EXPECT_TRUE(c->MouseClick(3, 3)) << "the browse box stays";
        ProcessGuiEvents(20);
        EXPECT_EQ(messages.Texts(),
                  std::vector<CString>{"The plug-in ThrowingMain failed in main: cannot start"});
    }
    testenv::ExpectReturnsInTime("the frames ran", [&] {
        CScopedMessageRecorder messages;
        CInstKvPlugin* c = Loaded("ThrowingFrame");
        ASSERT_EQ(c->m_loaded, 1);
        SectionOver(c);
        Build();
        // Set after Build, since the mask lives in the data that Build provides.
        Mask(0) = 1;
        m_sample = 0;
        while (m_sample < 600)
            Step();
        EXPECT_EQ(c->m_loaded, 0);
        ProcessGuiEvents(20);
        // 600 samples span three frames, yet one message is expected: after the first throw the
        // library gets no further call.
        EXPECT_EQ(messages.Texts(),
                  std::vector<CString>{"The plug-in ThrowingFrame failed in ProcessFrame: bad frame"});
    });
}

TEST_F(KvPluginTest, ProcessFramePerActiveLaneEvery256Samples) {
    CInstKvPlugin* c = Loaded("FiveTwo");
    ASSERT_EQ(c->m_loaded, 1);
    SectionOver(c);
    auto reset = Lookup<void (*)()>("KvReset");
    auto count = Lookup<int (*)()>("KvLaneCount");
    auto laneAt = Lookup<int (*)(int)>("KvLaneAt");
    auto initLanes = Lookup<int (*)()>("KvInitLanes");
    auto ownOffset = Lookup<int (*)()>("KvOwnOffset");
    ASSERT_TRUE(reset && count && laneAt && initLanes && ownOffset);
    // Clears the library's notes before Build, so that initLanes and ownOffset report this build.
    reset();
    Build();
    ASSERT_NE(Data(), nullptr);
    const int out0 = CInstKvPlugin::HostGetOutputOffset(c, 0);
    EXPECT_GT(out0, 0);
    EXPECT_EQ(CInstKvPlugin::HostGetOutputOffset(c, 1), out0 + kFrameOutputBytes);
    // The library's own data follows its two output blocks directly.
    EXPECT_EQ(ownOffset(), out0 + 2 * kFrameOutputBytes);
    EXPECT_NE(initLanes(), 0);
    struct Case {
        std::vector<int> active;
        std::vector<int> lanes; // lanes called over 600 samples from 0 (three frames)
    };
    // Frames fall at samples 0, 256 and 512, so one active lane gives three calls. Lanes 0 and 2
    // give six, in lane order within each frame.
    for (const Case& k : {Case{{0}, {0, 0, 0}}, Case{{0, 2}, {0, 2, 0, 2, 0, 2}}}) {
        for (int lane = 0; lane < 4; ++lane)
            Mask(lane) = 0;
        for (int lane : k.active)
            Mask(lane) = 1;
        reset();
        m_sample = 0;
        while (m_sample < 600)
            Step();
        std::vector<int> lanes;
        for (int i = 0; i < count(); ++i)
            lanes.push_back(laneAt(i));
        EXPECT_EQ(lanes, k.lanes);
        // Skips 16 bytes at the head of output 0, then two lanes of 256 floats (1024 bytes each),
        // to reach lane 2. The single-lane case has to come first: it expects 0 there, and the
        // test never clears the buffer between cases.
        const float* lane2 = reinterpret_cast<const float*>(Data() + out0 + 16 + 1024 * 2);
        EXPECT_EQ(lane2[255], k.active.size() > 1 ? 3.0f : 0.0f);
    }
}

// The fixture's set-up and tear-down give the process back the engine hooks and the chooser
// they found: later tests of the same process (the ASIO ones among them) run with them, and run
// as a plug-in when the hooks of a stream test are left behind.
TEST(KvPluginFixture, GivesTheProcessBackWhatItFound) {
    // Deriving gives access to the protected SetUp and TearDown, and the empty TestBody makes the
    // class one that can be instantiated.
    class Cycle : public KvPluginTest {
    public:
        void TestBody() override {}
        void Run() {
            SetUp();
            TearDown();
        }
    };
    // This test changes the process-wide hooks as well, so it keeps the real ones to put back at
    // the end.
    const CEngineAppHooks saved = GetEngineAppHooks();
    const CInstKvPlugin::ChooserFn savedChooser = CInstKvPlugin::s_choosePlugin;
    CEngineAppHooks found;
    found.isExported = [] { return false; };
    found.isStandaloneExe = [] { return true; };
    found.pcKeyboardMidiChannel = [] { return 7; };
    SetEngineAppHooks(found);
    CInstKvPlugin::s_choosePlugin = [](const CString&) { return CString("Found"); };
    // Read back from the static so that the later comparison is between two values of the same
    // function type.
    const CInstKvPlugin::ChooserFn foundChooser = CInstKvPlugin::s_choosePlugin;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // A new object for each run, because m_previousChooser is read at construction. The second
        // run shows that the first left nothing behind.
        Cycle().Run();
        const CEngineAppHooks& now = GetEngineAppHooks();
        EXPECT_EQ(now.isExported, found.isExported);
        EXPECT_EQ(now.isStandaloneExe, found.isStandaloneExe);
        EXPECT_EQ(now.pcKeyboardMidiChannel, found.pcKeyboardMidiChannel);
        EXPECT_EQ(now.programFolder, found.programFolder);
        EXPECT_EQ(CInstKvPlugin::s_choosePlugin, foundChooser);
    }
    SetEngineAppHooks(saved);
    CInstKvPlugin::s_choosePlugin = savedChooser;
}

} // namespace
