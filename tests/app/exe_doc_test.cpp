// The player's start-up read of the payload header and the document's schematic load: step order
// through the engine's load protocol, header fields, auto-wiring, damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <zlib.h>

#include "app/packed_archive.h"
#include "app/self_extractor.h"
#include "common/app_options.h"
#include "common/build_mode.h"
#include "components/routing/preset_manager.h"
#include "components/routing/preset_param.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "io/audio_midi/midi_in_out.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/inst_ref.h"
#include "model/link.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "player/exe_app.h"
#include "player/exe_doc.h"
#include "player/exe_view.h"
#include "player/main_frame.h"
#include "player/splash.h"
#include "support/test_env.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace {

using Bytes = std::vector<BYTE>;

// Module input and output component types by connector: Mono 75/76, MIDI 73/74.
constexpr WORD kMonoIn = 75, kMonoOut = 76, kMidiIn = 73, kMidiOut = 74;
// Connector type that the retyping test puts on the module's ports by hand; once wired, they must
// have type 6 instead.
constexpr int kStreamType = 39;

// Field values for one test stream. The defaults load without any message, so a test changes just
// the fields it is about.
struct Header {
    int width = 320;
    int height = 200;
    BYTE fullScreen = 0;
    int flags = 0;
    float zoom = 2.0f;
    float defaultZoom = 6.0f;
    CString title = "Synth";
    CString about = "About text";
    int moduleCount = 1;
    int debugExport = 0;
    BYTE splash = 0;
    BYTE noWaveFiles = 0;
};

// The stream has no field names, so the order and width of each value are the format. The title
// goes in twice, and the literal numbers fill fields that no test here varies.
void WriteHeader(CArchive& ar, const Header& h) {
    ar << h.width << h.height << h.fullScreen << h.flags << h.zoom << h.defaultZoom << h.title << h.title << 1
       << h.about << h.moduleCount << h.debugExport << h.splash << h.noWaveFiles << 500000;
    // The casts set how many bytes are written: a bare 0 or 14 would go out as a four-byte int and
    // shift whatever follows.
    ar << BYTE(0) << WORD(14) << WORD(12) << WORD(2026) << BYTE(0) << WORD(108);
}

using Builder = std::function<void(CSynth&, CInstCustom*)>;

// A schematic stream: header, an empty bitmap store, the top module record, the preset path.
Bytes Schematic(const Header& h, const Builder& build, std::vector<int> presetPath = {}) {
    // A throwaway engine builds the module tree, and only the top module is saved, not the root
    // around it. A null builder leaves the top module empty.
    CSynth source;
    CInstCustom* root = source.m_pRootModule;
    auto* top = static_cast<CInstCustom*>(root->CreateInstance(&source, root, 1, 10, 10));
    root->GetContents()->AddInst(top);
    if (build)
        build(source, top);
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    WriteHeader(ar, h);
    ar << 0; // bitmap store
    top->Save(ar);
    // The path is a count followed by its indexes. With an empty path the stream therefore ends in
    // a four-byte zero, which the preset path test overwrites.
    ar << int(presetPath.size());
    for (int i : presetPath)
        ar << i;
    // Close before taking the data, so that bytes the archive may still hold reach the file.
    ar.Close();
    return file.Data();
}

// Creates a component and puts it into the given module, two separate steps. A type that cannot be
// created fails the test with its number, and null is returned without adding anything.
CInst* Add(CSynth& s, CInstCustom* into, WORD type, BYTE x, BYTE y) {
    CInst* c = into->CreateInstance(&s, into, type, x, y);
    EXPECT_NE(c, nullptr) << type;
    if (c)
        into->GetContents()->AddInst(c);
    return c;
}

// Returns a builder that stacks one component per type at x = 2, four units apart: three types
// land at y = 2, 6 and 10. The list is captured by copy, because the builder runs after this call
// has returned.
Builder Ports(std::vector<WORD> types) {
    return [types](CSynth& s, CInstCustom* top) {
        BYTE y = 2;
        for (WORD t : types) {
            Add(s, top, t, 2, y);
            y += 4;
        }
    };
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A program file with the stream as its "mod.kve" entry, made by the payload writer.
std::string ProgramWithPayload(const Bytes& stream) {
    // The result is a file for the payload reader alone. It is never run, so eight bytes that
    // start with the ELF mark do as the template.
    const std::string dir = testenv::MakeTempSubdir("player");
    WriteAll(dir + "/template", Bytes{0x7f, 'E', 'L', 'F', 1, 2, 3, 4});
    CMemFile entry(stream.data(), stream.size());
    CSelfExtractor writer;
    EXPECT_TRUE(writer.AddObjectEntry(&entry, "mod.kve"));
    const std::string out = dir + "/program";
    EXPECT_EQ(writer.CreateFromTemplate((dir + "/template").c_str(), out.c_str()), PAYLOAD_OK);
    return out;
}

// The player keeps its payload file, about texts and export flags in globals, so each test has to
// start and end with them reset. The recorder is a member and thus new for every test, which lets
// message counts start at zero.
class PlayerLoadTest : public testing::Test {
protected:
    void SetUp() override {
        ReleasePayloadFile();
        // With known texts here, a value seen after a load must have come from that load.
        g_aboutText.Empty();
        g_aboutCaption = "About This Application";
        g_isExported = g_isStandaloneExe = false;
    }
    // This runs even when an ASSERT has left the test body early, so a payload opened there does
    // not stay open for the next test.
    void TearDown() override {
        ReleasePayloadFile();
        g_isExported = g_isStandaloneExe = false;
    }
    CScopedMessageRecorder messages;
};

// ---- Start-up peek at the header -----------------------------------------------------------------

TEST_F(PlayerLoadTest, HeaderPeekGivesWindowSizeAndFlags) {
    struct Case {
        int width, height;
        BYTE fullScreen;
        int flags;
        int wantWidth, wantHeight;
        bool wantFullScreen;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 200, 100, false},    {0, 300, 0, 0, 200, 300, false},
        {320, 200, 1, 3, 320, 200, true}, {320, 200, 2, 1, 320, 200, false},
        {-5, -1, 0, 0, 200, 100, false},  {1 << 30, 70000, 0, 0, kMaxWindowSize, kMaxWindowSize, false},
    };
    for (const Case& c : cases) {
        Header h;
        h.width = c.width;
        h.height = c.height;
        h.fullScreen = c.fullScreen;
        h.flags = c.flags;
        ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(h, nullptr)).c_str());
        int w = 0, ht = 0;
        GetPayloadWindowSize(&w, &ht);
        EXPECT_EQ(w, c.wantWidth) << c.width;
        EXPECT_EQ(ht, c.wantHeight) << c.height;
        EXPECT_EQ(g_startFullScreen, c.wantFullScreen) << int(c.fullScreen);
        EXPECT_EQ(g_windowFlags, c.flags);
        // The peek leaves the payload open for the later load. No load follows in this test, so it
        // releases the file itself before the next program is read.
        EXPECT_NE(g_pPayloadFile, nullptr);
        ReleasePayloadFile();
    }
    // Sizes out of range are corrected without a message.
    EXPECT_EQ(messages.Count(), 0);
}

// An entry too short for the header's first fields is a cut payload: the window takes the default
// size and the load says that the schematic cannot be read, as for any other cut.
TEST_F(PlayerLoadTest, EntryShorterThanTheHeaderFieldsIsSaidLikeACutOne) {
    // Width, height, the full-screen byte and the flags take 4 + 4 + 1 + 4 = 13 bytes, so even the
    // longest of these entries, at 12, stops inside the flags.
    for (size_t length : {0u, 1u, 5u, 12u}) {
        Bytes stream = Schematic(Header{}, nullptr);
        stream.resize(length);
        ReadPayloadHeaderFrom(ProgramWithPayload(stream).c_str());
        int w = 0, h = 0;
        GetPayloadWindowSize(&w, &h);
        EXPECT_EQ(w, 200) << length;
        EXPECT_EQ(h, 100) << length;
        EXPECT_FALSE(g_startFullScreen);
        EXPECT_EQ(g_windowFlags, 0);
        // Even an empty entry is kept as a payload. Without it the load would have nothing to
        // complain about.
        ASSERT_NE(g_pPayloadFile, nullptr) << length;
        messages.Clear();
        CEXEDoc doc;
        doc.LoadFromPayload();
        ASSERT_EQ(messages.Count(), 1) << length;
        // The fixed sentence is 29 characters long; details may follow it on a new line.
        EXPECT_EQ(messages.Texts()[0].Left(29), "The schematic cannot be read.") << length;
        // A failed load gives up the payload file just as a successful one does.
        EXPECT_EQ(g_pPayloadFile, nullptr) << length;
    }
}

// ---- Load step order -------------------------------------------------------------------------------

std::vector<std::string> g_log;
// The engine whose state gets logged. It must point to the document's engine before any recorded
// step runs, as EngineState reads through it without a check.
CSynth* g_synth = nullptr;

// Turns the engine's holds into words after the step name, so that one string comparison checks
// both the order of steps and what was held at each. A word appears only while its hold is on;
// "not-ready" appears while GUI updates are off.
std::string EngineState(const char* step) {
    const CSynth& s = *g_synth;
    std::string e = step;
    // Both outputs silent gives "muted" and neither gives nothing. A single silent one gives
    // "half", which matches no expected entry and so exposes outputs that are switched separately.
    e += g_asioSilent && g_directSoundSilent ? " muted"
                                             : (!g_asioSilent && !g_directSoundSilent ? "" : " half");
    e += s.m_suspendRecompile ? " suspended" : "";
    e += s.m_changeDepth > 0 ? " redraw-held" : "";
    e += s.m_guiUpdatesEnabled ? "" : " not-ready";
    e += s.m_collectAfterLoad ? " loading" : "";
    return e;
}

// Logs the load's hooks instead of acting on them. StartSplash does not call the base, so no
// splash window opens even when the header asks for one.
class RecordingDoc : public CEXEDoc {
protected:
    void OnLoadStep(LoadStep step) override {
        // Indexed by the value of LoadStep, so the names must stay in the order of that enum.
        static const char* const names[] = {"header", "top-module", "wired", "presets",
                                            "built",  "placed",     "failed"};
        g_log.push_back(EngineState(names[int(step)]));
    }
    void StartSplash() override { g_log.push_back("splash"); }
};

// Puts logging wrappers around two engine calls for as long as it lives, then restores the saved
// table. Use one at a time: a nested one would save the wrappers as the real calls, and they would
// call themselves without end.
class RecordingCalls {
public:
    RecordingCalls() {
        m_saved = EngineComponentCalls();
        CEngineComponentCalls calls = m_saved;
        // A lambda without captures cannot reach this object, which is why the real calls are kept
        // in a static member.
        calls.bitmapStoreLoad = [](CSynth* s, CArchive& ar, unsigned short v) {
            g_log.push_back(EngineState("bitmaps"));
            s_real.bitmapStoreLoad(s, ar, v);
        };
        calls.bitmapStorePurge = [](CSynth* s, bool del) {
            g_log.push_back(EngineState("purge"));
            s_real.bitmapStorePurge(s, del);
        };
        // Set before the wrappers go in, so that a wrapper always has a real call to forward to.
        s_real = m_saved;
        ReplaceEngineComponentCalls(calls);
    }
    ~RecordingCalls() { ReplaceEngineComponentCalls(m_saved); }

private:
    CEngineComponentCalls m_saved;
    static inline CEngineComponentCalls s_real;
};

TEST_F(PlayerLoadTest, LoadFromPayloadRunsTheStepsInOrder) {
    Header h;
    // Asks for a splash, so that the log shows the splash request coming before the header step.
    h.splash = 2;
    ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(h, Ports({kMonoOut}))).c_str());
    ASSERT_NE(g_pPayloadFile, nullptr);
    RecordingCalls recording;
    RecordingDoc doc;
    g_synth = &doc.m_synth;
    g_log.clear();
    doc.LoadFromPayload();
    g_log.push_back(EngineState("returned"));
    g_synth = nullptr;

    // Holds are taken and dropped in layers. Sound is muted first and released last; recompiling
    // and redrawing are held from the bitmaps to the presets; "not-ready" and "loading" both end
    // before the purge. The bare "returned" shows that nothing stays held.
    const std::vector<std::string> expected = {
        "splash",
        "header muted",
        "bitmaps muted suspended redraw-held not-ready",
        "top-module muted suspended redraw-held not-ready loading",
        "wired muted suspended redraw-held not-ready loading",
        "purge muted suspended redraw-held",
        "presets muted suspended redraw-held",
        "built muted",
        "placed muted",
        "returned",
    };
    EXPECT_EQ(g_log, expected);
    EXPECT_TRUE(g_isExported);
    EXPECT_TRUE(g_isStandaloneExe);
    EXPECT_EQ(g_pPayloadFile, nullptr); // released after the load
    ASSERT_NE(doc.m_pTopModule, nullptr);
    // The loaded module has to belong to the engine's root, not just be pointed to by the
    // document.
    EXPECT_TRUE(doc.m_synth.m_pRootModule->GetContents()->Contains(doc.m_pTopModule));
    EXPECT_EQ(messages.Count(), 0) << (messages.Count() ? messages.Texts()[0].GetString() : "");
}

TEST_F(PlayerLoadTest, HeaderFieldsReachTheirPlaces) {
    Header h;
    h.title = "My Synth";
    h.about = "Made by me";
    h.zoom = 3.0f;
    // A count below zero is taken as zero.
    h.moduleCount = -4;
    h.fullScreen = 1;
    // This flag alone causes the message checked below.
    h.debugExport = 1;
    ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(h, nullptr)).c_str());
    CEXEDoc doc;
    doc.LoadFromPayload();
    EXPECT_EQ(doc.m_title, "My Synth");
    EXPECT_EQ(g_aboutText, "Made by me");
    EXPECT_EQ(g_aboutCaption, "About My Synth");
    EXPECT_FLOAT_EQ(doc.m_fZoom, 3.0f);
    // The zoom is stored in two places, the document and the root module, and both must agree.
    EXPECT_FLOAT_EQ(doc.m_synth.m_pRootModule->m_fZoom, 3.0f);
    EXPECT_EQ(doc.m_moduleCount, 0);
    EXPECT_TRUE(g_startFullScreen);
    EXPECT_EQ(
        messages.Texts(),
        std::vector<CString>{"Debug mode. If this is a mistake then you must have held SHIFT + CTRL while "
                             "exporting. Try re-exporting"});
    // The fixture does not reset this flag, so it is cleared here for the tests that follow.
    g_startFullScreen = false;
}

// A zoom the editor could not have written (not finite, not positive, huge) would reach the
// pixel arithmetic of the drawing: it takes the default zoom, or the editor's largest one.
TEST_F(PlayerLoadTest, HeaderZoomsOutsideTheEditorsRangeAreBounded) {
    struct Case {
        float zoom, defaultZoom;
        float wantZoom, wantDefault;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The load writes the header's default zoom into the shared options, so the old value is put
    // back at the end.
    const float savedDefault = GetAppOptions()->m_defaultZoom;
    // The two zooms are bounded separately but by the same rule. NaN, infinities, zero and
    // negatives become 8, positive values below 1 rise to 1, and values above 200 drop to 200. The
    // limits themselves, 1 and 200, pass unchanged.
    const Case cases[] = {
        {3.0f, 6.0f, 3.0f, 6.0f},    {nan, nan, 8.0f, 8.0f},       {inf, -inf, 8.0f, 8.0f},
        {0.0f, 0.0f, 8.0f, 8.0f},    {-2.0f, -1e30f, 8.0f, 8.0f},  {1e30f, 3e9f, 200.0f, 200.0f},
        {0.25f, 1e-30f, 1.0f, 1.0f}, {200.0f, 1.0f, 200.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Header h;
        h.zoom = c.zoom;
        h.defaultZoom = c.defaultZoom;
        ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(h, Ports({kMonoOut}))).c_str());
        CEXEDoc doc;
        doc.LoadFromPayload();
        // An exact comparison also catches a NaN that slipped through, as NaN equals nothing.
        EXPECT_EQ(doc.m_fZoom, c.wantZoom) << c.zoom;
        EXPECT_EQ(doc.m_synth.m_pRootModule->m_fZoom, c.wantZoom) << c.zoom;
        EXPECT_EQ(GetAppOptions()->m_defaultZoom, c.wantDefault) << c.defaultZoom;
        // The whole schematic draws at it.
        gfx::Bitmap picture(64, 64);
        gfx::Graphics g(&picture);
        // Nothing is compared here; the drawing only has to finish with the bounded zoom.
        doc.m_synth.m_pRootModule->DrawModule(&g, doc.m_fZoom, nullptr, nullptr);
        doc.m_synth.m_pRootModule->DrawAllContents(&g, doc.m_fZoom);
    }
    GetAppOptions()->m_defaultZoom = savedDefault;
    EXPECT_EQ(messages.Count(), 0);
}

// ---- Auto-wiring -------------------------------------------------------------------------------------

// (type, x, y) of each component in the root, and links as (from, out, to, in) by root position.
using Placed = std::tuple<int, int, int>;
using Wire = std::tuple<int, int, int, int>;

// A snapshot of the root's contents in plain numbers, so that two wirings can be compared with ==.
struct Wiring {
    std::vector<Placed> components;
    std::vector<Wire> links;
};

// Components keep their order in the root, because links name their ends by that position.
Wiring RootWiring(CSynth& s) {
    Wiring w;
    CInstCustomContents* contents = s.m_pRootModule->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        w.components.emplace_back(CInstRef(c).GetTypeId(), c->m_x, c->m_y);
    }
    for (int i = 0; i < contents->GetLinkCount(); ++i) {
        CLink* l = contents->GetLink(i);
        w.links.emplace_back(l->GetOutput()->GetOwner()->m_index, l->GetOutput()->m_index,
                             l->GetInput()->GetOwner()->m_index, l->GetInput()->m_index);
    }
    // The order in which links were made is not under test, so they are sorted before any
    // comparison.
    std::sort(w.links.begin(), w.links.end());
    return w;
}

// One builder and the root it should lead to. The links may be listed in any order, since the test
// sorts a copy.
struct WiringCase {
    const char* what;
    Builder build;
    std::vector<Placed> components; // the top module (type 1 at 10, 10) first
    std::vector<Wire> links;
};

// The wiring on a top module built in the document's own engine, as the loader hands it over.
Wiring WireInMemory(CEXEDoc& doc, const Builder& build) {
    CSynth& s = doc.m_synth;
    CInstCustom* root = s.m_pRootModule;
    auto* top = static_cast<CInstCustom*>(root->CreateInstance(&s, root, 1, 10, 10));
    root->GetContents()->AddInst(top);
    build(s, top);
    // The wiring starts from the document's top module, which the loader would have set by now.
    doc.m_pTopModule = top;
    doc.AutoWireRootModule();
    return RootWiring(s);
}

// A link {1, 0, 0, 1} runs from output 0 of root component 1 to input 1 of component 0, the top
// module. In the first case the device at position 1 thus feeds both Mono inputs from its one
// output. With outputs only, each one goes to two devices, 160 and 169.
TEST_F(PlayerLoadTest, AutoWiringGivesTheDevicesPositionsAndLinks) {
    const WiringCase cases[] = {
        {"two Mono inputs and two Mono outputs",
         Ports({kMonoIn, kMonoIn, kMonoOut, kMonoOut}),
         {{1, 10, 10}, {158, 2, 2}, {160, 100, 2}},
         {{0, 0, 2, 0}, {0, 1, 2, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}}},
        {"two Mono outputs",
         Ports({kMonoOut, kMonoOut}),
         {{1, 10, 10}, {160, 100, 2}, {169, 100, 12}},
         {{0, 0, 1, 0}, {0, 0, 2, 0}, {0, 1, 1, 1}, {0, 1, 2, 1}}},
        {"MIDI input and output",
         Ports({kMidiIn, kMidiOut}),
         {{1, 10, 10}, {144, 2, 12}, {330, 100, 22}},
         {{0, 0, 2, 0}, {1, 0, 0, 0}}},
        {"a MIDI In deep inside means no wiring at all",
         [](CSynth& s, CInstCustom* top) {
             // Ports returns a builder, which is called at once. Its three ports would normally
             // get devices, so the empty result can only come from the component of type 144 two
             // modules further down.
             Ports({kMonoIn, kMonoOut, kMidiIn})(s, top);
             auto* inner = static_cast<CInstCustom*>(Add(s, top, 1, 20, 20));
             auto* deeper = static_cast<CInstCustom*>(Add(s, inner, 1, 5, 5));
             Add(s, deeper, 144, 1, 1);
         },
         {{1, 10, 10}},
         {}},
    };
    for (const WiringCase& c : cases) {
        // A new document per case gives a root without devices from the case before.
        CEXEDoc doc;
        const Wiring w = WireInMemory(doc, c.build);
        EXPECT_EQ(w.components, c.components) << c.what;
        auto links = c.links;
        std::sort(links.begin(), links.end());
        EXPECT_EQ(w.links, links) << c.what;
    }
}

TEST_F(PlayerLoadTest, StreamConnectorsAreRetypedToMonoBeforeWiring) {
    CEXEDoc doc;
    // The builder runs before the wiring, so the wiring meets connectors that already have the
    // stream type.
    const Wiring w = WireInMemory(doc, [](CSynth& s, CInstCustom* top) {
        Ports({kMonoIn, kMonoOut})(s, top);
        top->GetInput(0)->SetType(kStreamType);
        top->GetOutput(0)->SetType(kStreamType);
    });
    EXPECT_EQ(doc.m_pTopModule->GetInput(0)->GetType(), 6);
    EXPECT_EQ(doc.m_pTopModule->GetOutput(0)->GetType(), 6);
    EXPECT_EQ(w.components, (std::vector<Placed>{{1, 10, 10}, {158, 2, 2}, {160, 100, 2}}));
    // The links are those that one ordinary Mono input and output would get, so the retyping has
    // to come before the links are made.
    EXPECT_EQ(w.links, (std::vector<Wire>{{0, 0, 2, 0}, {1, 0, 0, 0}}));
}

// Through the payload: Mono ports linked inside keep their type through the stream.
TEST_F(PlayerLoadTest, PayloadSchematicIsWiredAfterItsLoad) {
    // Each input port is linked straight to an output port inside the module. The result must
    // equal the first in-memory case, which shows that saving and loading change nothing for the
    // wiring.
    const Builder passThrough = [](CSynth& s, CInstCustom* top) {
        CInst* in0 = Add(s, top, kMonoIn, 2, 2);
        CInst* in1 = Add(s, top, kMonoIn, 2, 6);
        CInst* out0 = Add(s, top, kMonoOut, 20, 2);
        CInst* out1 = Add(s, top, kMonoOut, 20, 6);
        top->LinkChildOutputToInput(in0, out0, 0, 0);
        top->LinkChildOutputToInput(in1, out1, 0, 0);
    };
    ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(Header{}, passThrough)).c_str());
    CEXEDoc doc;
    doc.LoadFromPayload();
    ASSERT_NE(doc.m_pTopModule, nullptr);
    const Wiring w = RootWiring(doc.m_synth);
    EXPECT_EQ(w.components, (std::vector<Placed>{{1, 10, 10}, {158, 2, 2}, {160, 100, 2}}));
    std::vector<Wire> links = {{0, 0, 2, 0}, {0, 1, 2, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}};
    std::sort(links.begin(), links.end());
    EXPECT_EQ(w.links, links);
}

// Follows one selection through its three views: the component's option, the engine's keyboard
// pointer and the menu item. A change made through the menu has to reach the other two.
TEST_F(PlayerLoadTest, AutoWiredMidiInSelectsThePcKeyboard) {
    CEXEDoc doc;
    WireInMemory(doc, Ports({kMidiIn}));
    // The cast gives null if the document's MIDI In is of another class, and the ASSERT then stops
    // before it is used.
    auto* midiIn = dynamic_cast<CInstXMidiIn*>(doc.m_pMidiIn);
    ASSERT_NE(midiIn, nullptr);
    EXPECT_TRUE(midiIn->IsSelected(0));
    EXPECT_EQ(doc.m_synth.m_pKeyboardMidiIn, midiIn);
    EXPECT_EQ(midiIn->GetOptionText(0), "PC Keyboard");
    // The MIDI In menu lists the keyboard, checked; the empty MIDI Out and audio popups go.
    CPlayerMenu menu = CPlayerMenu::MakeDefault();
    doc.BuildAudioMenu(menu);
    doc.BuildMidiOutMenu(menu);
    doc.BuildMidiInMenu(menu);
    ASSERT_EQ(menu.popups.size(), 3u);
    EXPECT_EQ(menu.popups[0].title, "MIDI &In");
    ASSERT_EQ(menu.popups[0].items.size(), 1u);
    // Option 0 has command id 33200.
    EXPECT_EQ(menu.popups[0].items[0].id, 33200u);
    CCmdUI ui;
    // The update call fills in the state that the menu would show, here enabled and checked.
    EXPECT_TRUE(doc.OnCmdMsg(33200, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_TRUE(ui.m_enabled);
    EXPECT_TRUE(ui.IsChecked());
    // Choosing the checked item deselects it.
    EXPECT_TRUE(doc.OnCmdMsg(33200, CN_COMMAND, nullptr));
    EXPECT_FALSE(midiIn->IsSelected(0));
    // Deselecting must clear the engine's pointer too, or keys would still go to a component that
    // is switched off.
    EXPECT_EQ(doc.m_synth.m_pKeyboardMidiIn, nullptr);
    // Id 33399 is still answered, although the menu lists a single device, while 33400 is not.
    EXPECT_TRUE(doc.OnCmdMsg(33399, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_FALSE(doc.OnCmdMsg(33400, CN_COMMAND, nullptr));
}

// ---- Damaged streams ------------------------------------------------------------------------------------

TEST_F(PlayerLoadTest, TruncatedStreamIsReportedAndTheEngineRunsOn) {
    // The path {0} makes the stream end with a count of 1 and the index 0, eight bytes in all.
    // Leaving out the last two bytes therefore cuts the index itself in half.
    const Bytes whole = Schematic(Header{}, Ports({kMonoIn, kMonoOut, kMidiIn}), {0});
    // Cut inside the header, inside the module record, inside the preset-manager path.
    for (size_t cut : {size_t(30), whole.size() / 2, whole.size() - 2}) {
        Bytes stream(whole.begin(), whole.begin() + long(cut));
        ReadPayloadHeaderFrom(ProgramWithPayload(stream).c_str());
        ASSERT_NE(g_pPayloadFile, nullptr) << cut;
        messages.Clear();
        {
            CEXEDoc doc;
            doc.LoadFromPayload();
            ASSERT_EQ(messages.Count(), 1) << cut;
            EXPECT_EQ(messages.Texts()[0].Left(29), "The schematic cannot be read.") << cut;
            const CSynth& s = doc.m_synth;
            // A failed load must undo each hold it took. One left behind would keep the engine
            // silent, not recompiling or not redrawing after the message is closed.
            EXPECT_EQ(g_asioSilent, 0) << cut;
            EXPECT_EQ(g_directSoundSilent, 0) << cut;
            EXPECT_EQ(s.m_suspendRecompile, 0) << cut;
            EXPECT_EQ(s.m_changeDepth, 0) << cut;
            EXPECT_EQ(s.m_guiUpdatesEnabled, 1) << cut;
            EXPECT_EQ(s.m_collectAfterLoad, 0) << cut;
            EXPECT_EQ(g_pPayloadFile, nullptr) << cut;
        }
    }
}

// The stream packed as an export packs it.
Bytes Packed(const Bytes& stream) {
    CMemFile target;
    {
        // The inner scope ends the archive before the target is read. A zip's directory comes
        // last, so bytes taken earlier could lack it.
        CPackedArchive packed(&target, false, false);
        packed.GetArchive().Write(stream.data(), UINT(stream.size()));
    }
    return target.Data();
}

// size bytes of zeros deflated a piece at a time (never held whole), and their check sum.
struct Deflated {
    // Raw deflate data, without a zlib header or trailer.
    Bytes data;
    // Taken over the zeros before compression, as a zip header expects it.
    uLong crc;
};
// Feeds the same block of 1 << 20 zeros again and again. For 500 << 20 bytes that makes 500
// rounds, and only the last one finishes the stream.
Deflated ZerosDeflated(uLong size) {
    z_stream z{};
    // The negative window size asks zlib for raw deflate, which is the form a zip member holds.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<Bytef> out(1 << 16);
    Deflated d{{}, crc32(0, nullptr, 0)};
    for (uLong done = 0;;) {
        const uLong n = std::min<uLong>(zeros.size(), size - done);
        d.crc = crc32(d.crc, zeros.data(), uInt(n));
        done += n;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        // Finish only with the last piece, because the stream accepts no more input after that.
        const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again. On the
        // last piece it also repeats until zlib reports the end of the stream.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            result = deflate(&z, flush);
            // Only the used part of the buffer is copied; avail_out counts the bytes left free at
            // its end.
            d.data.insert(d.data.end(), out.begin(), out.end() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&z);
    return d;
}

// A zip of one member holding the deflated data, whose headers claim that uncompressed size.
Bytes Zipped(const Deflated& d, uLong claimed) {
    // The member must carry the name that the packed archive uses, so that its reader can find it.
    const std::string name = CPackedArchive::kMemberName;
    Bytes zip;
    // Writes the lowest byte first, as zip requires: 0x04034b50 becomes 50 4B 03 04, which starts
    // with the letters PK.
    auto put = [&zip](uLong v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            zip.push_back(BYTE(v >> (8 * i)));
    };
    // The local and the central header share most fields, so one lambda writes both and adds the
    // extra fields of the central one. Sharing also makes both state the same sizes and check sum.
    auto header = [&](bool central) {
        put(central ? 0x02014b50 : 0x04034b50, 4);
        if (central)
            put(20, 2);
        put(20, 2), put(0, 2), put(8, 2), put(0, 2), put(0x21, 2);
        // Only the uncompressed size is the caller's claim; the check sum and the packed size are
        // the real ones.
        put(d.crc, 4), put(uLong(d.data.size()), 4), put(claimed, 4), put(uLong(name.size()), 2), put(0, 2);
        if (central)
            put(0, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4);
        zip.insert(zip.end(), name.begin(), name.end());
    };
    header(false);
    zip.insert(zip.end(), d.data.begin(), d.data.end());
    // The end record needs the directory's offset and length, so the position is noted before the
    // central header is written.
    const uLong directory = uLong(zip.size());
    header(true);
    const uLong directorySize = uLong(zip.size()) - directory;
    put(0x06054b50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(directorySize, 4), put(directory, 4),
        put(0, 2);
    return zip;
}

// A payload of two megabytes that inflates to 500 MB is no schematic: the load says so
// before it inflates it. One whose directory claims little is inflated no further than the claim.
TEST_F(PlayerLoadTest, PayloadInflatingPastTheLargestSchematicIsRefusedAndSaid) {
    // The first case claims the true size, which is over the limit. The second claims 100000, so
    // inflating stops there, and the check sum of that many zeros differs from the stored one,
    // taken over all 500 MB.
    constexpr uLong kInflated = 500u << 20;
    const struct Case {
        uLong claimed;
        const char* said;
    } cases[] = {
        {kInflated, "The packed schematic is too large: it inflates to 500 MB, more than the 256 MB a "
                    "schematic can be."},
        {100000, "The packed schematic is damaged: its check sum does not match."},
    };
    // Compressed once for both cases, since only the claimed size in the headers differs.
    const Deflated zeros = ZerosDeflated(kInflated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        const Bytes packed = Zipped(zeros, c.claimed);
        // The packed file itself is small, so its own length cannot be the reason for the refusal.
        ASSERT_LT(packed.size(), 4u << 20);
        ReadPayloadHeaderFrom(ProgramWithPayload(packed).c_str());
        ASSERT_NE(g_pPayloadFile, nullptr);
        messages.Clear();
        CEXEDoc doc;
        doc.LoadFromPayload();
        ASSERT_EQ(messages.Count(), 1);
        EXPECT_EQ(messages.Texts()[0], CString("The schematic cannot be read.\n") + c.said);
        // Refused before any module is read, so the document has no top module.
        EXPECT_EQ(doc.m_pTopModule, nullptr);
        EXPECT_EQ(g_pPayloadFile, nullptr);
    }
}

// Every cut and every flipped byte of a packed payload either loads the whole schematic or says
// that it cannot be read; none loads as an empty window in silence.
TEST_F(PlayerLoadTest, DamagedPackedPayloadIsSaidOrLoadsWhole) {
    Header h;
    h.title = "Packed";
    // Text that packs well, so that the zip is kept (a longer one would be stored plain).
    h.about = CString(std::string(400, 'a').c_str());
    const Bytes packed = Packed(Schematic(h, Ports({kMonoIn, kMonoOut, kMidiIn})));
    // Makes sure that the payload really is a zip; with a plain stream the test would exercise the
    // wrong reader.
    ASSERT_TRUE(packed.size() > 100 && packed[0] == 'P' && packed[1] == 'K');

    // A flipped byte may ask for a splash, which no test closes without a main window: none is shown.
    CEXEApp app;
    // The arguments are static and writable because argv takes char pointers, and the application
    // may go on reading them after the call.
    static char name[] = "player";
    static char nologo[] = "/nologo";
    static char* argv[] = {name, nologo, nullptr};
    app.SetCommandLine(2, argv);
    // Earlier tests may have left splashes open, so the check at the end compares with this number
    // and not with zero.
    const int splashes = CSplash::LiveCount();
    int said = 0, loaded = 0;
    // An ASSERT in here leaves only the lambda, so the loops go on with the next damaged payload.
    auto check = [&](const Bytes& payload, const std::string& what) {
        SCOPED_TRACE(what);
        ReadPayloadHeaderFrom(ProgramWithPayload(payload).c_str());
        ASSERT_NE(g_pPayloadFile, nullptr);
        messages.Clear();
        CEXEDoc doc;
        doc.LoadFromPayload();
        // Silence is accepted only for a complete load: the right title and all three ports.
        if (messages.Count() == 0) {
            ++loaded;
            ASSERT_NE(doc.m_pTopModule, nullptr);
            EXPECT_EQ(doc.m_title, "Packed");
            EXPECT_EQ(doc.m_pTopModule->GetContents()->GetInstCount(), 3);
        } else {
            // A flipped mark reads the zip as a plain stream, whose header may show a box first.
            ++said;
            EXPECT_EQ(messages.Texts().back().Left(29), "The schematic cannot be read.")
                << messages.Texts().back().str();
        }
        EXPECT_EQ(g_pPayloadFile, nullptr);
    };
    // Shorter than the two bytes that mark a packed stream it reads as a plain one that is too
    // short for its header, which counts as no payload.
    for (size_t cut = 2; cut < packed.size(); ++cut)
        check(Bytes(packed.begin(), packed.begin() + long(cut)), "cut at " + std::to_string(cut));
    // Flips one bit per byte and moves through the bit positions: byte 10 has bit 2 flipped, a
    // mask of 0x04.
    for (size_t i = 0; i < packed.size(); ++i) {
        Bytes flipped = packed;
        flipped[i] ^= BYTE(1u << (i % 8));
        check(flipped, "bit " + std::to_string(i % 8) + " of byte " + std::to_string(i) + " flipped");
    }
    // The cuts number two fewer than the bytes, so passing this needs some of the flips to be
    // reported as well.
    EXPECT_GT(said, int(packed.size()));
    EXPECT_GT(loaded, 0) << "some bytes (the member's date) change nothing that is read";
    EXPECT_EQ(CSplash::LiveCount(), splashes);
}

// The manager is added first and so sits at position 0, which is what the path {0} names. The link
// from its output to the parameter is how the parameter is found once the stream has been read.
TEST_F(PlayerLoadTest, NamedPresetManagerCollectsItsParametersAfterTheLoad) {
    const Builder build = [](CSynth& s, CInstCustom* top) {
        CInst* manager = Add(s, top, 190, 2, 2);
        CInst* param = Add(s, top, 189, 12, 2);
        auto* link = new CLink(top);
        link->SetOutput(manager->GetOutput(0));
        link->SetInput(param->GetInput(0));
        top->GetContents()->AddLink(link);
    };
    ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(Header{}, build, {0})).c_str());
    messages.Clear();
    CEXEDoc doc;
    doc.LoadFromPayload();
    EXPECT_EQ(messages.Count(), 0);
    ASSERT_NE(doc.m_pTopModule, nullptr);
    CInstPresetManager* manager = doc.m_pTopModule->m_pPresetManager;
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->m_automationParams.size(), 1u);
    auto* param = static_cast<CInstPreset*>(manager->m_automationParams[0]);
    EXPECT_EQ(param->m_automationIndex, 0);
    // Setting parameter 0 on the module must reach the component that holds automation index 0.
    doc.m_pTopModule->SetParameter(0, 0.5f);
    EXPECT_EQ(param->m_value, 0.5f);
}

TEST_F(PlayerLoadTest, PresetManagerPathIsBoundedAndChecked) {
    struct Case {
        std::vector<int> path;
        std::vector<CString> messages;
    };
    // The top module holds four port components, then a module at position 4.
    const Case cases[] = {
        {{}, {}},
        {{0}, {"Could not find preset manager"}}, // a Mono input, not a preset manager
        {{77}, {}},                               // resolves to nothing
    };
    for (const Case& c : cases) {
        // Each stream has one Mono input, at position 0. Path {0} finds that port and is reported
        // as not being a preset manager; 77 finds nothing and is passed over without a message.
        ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(Header{}, Ports({kMonoIn}), c.path)).c_str());
        messages.Clear();
        CEXEDoc doc;
        doc.LoadFromPayload();
        EXPECT_EQ(messages.Texts(), c.messages) << c.path.size();
        EXPECT_EQ(doc.m_pTopModule->m_pPresetManager, nullptr);
    }
    // A count far beyond the stream is refused before anything is allocated for it.
    Bytes stream = Schematic(Header{}, nullptr, {});
    // With an empty path the last four bytes are the count. The new value is still positive as an
    // int, so a test for negative counts alone would let it through.
    const int huge = 0x7FFFFFF0;
    std::memcpy(stream.data() + stream.size() - 4, &huge, 4);
    ReadPayloadHeaderFrom(ProgramWithPayload(stream).c_str());
    messages.Clear();
    CEXEDoc doc;
    doc.LoadFromPayload();
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Texts()[0].Left(29), "The schematic cannot be read.");
    // The path comes after the module in the stream, so the module is already loaded when the
    // count is refused.
    EXPECT_NE(doc.m_pTopModule, nullptr);
}

} // namespace

// ---- Frame and view ------------------------------------------------------------------------------------

namespace {

// Alternates between handling events and sleeping until the condition holds. The limit adds up the
// nominal 10 ms steps, 300 rounds by default, so slow events can make it last longer. The
// condition is evaluated once more on return and should have no side effects.
bool RunGuiUntil(const std::function<bool()>& done, int ms = 3000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) {
        ProcessGuiEvents(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(PlayerLoadTest, StartTimerLoadsOnceAndLeavesOnlyZoomAndHelpWithoutDevices) {
    Header h;
    // An empty title lets the document fall back to "Application".
    h.title = "";
    ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(h, nullptr)).c_str());
    // Declared before the frame, so that the frame, which points to the document, is destroyed
    // first.
    CEXEDoc doc;
    CMainFrame frame;
    ASSERT_TRUE(frame.CreateFrame(&doc));
    CEXEView* view = frame.GetView();
    ASSERT_NE(view, nullptr);
    // Creating the frame does not load anything yet; the load waits for the event loop to run.
    EXPECT_EQ(view->m_bLoading, 1);
    ASSERT_TRUE(RunGuiUntil([&] { return view->m_bLoading == 0; }));
    EXPECT_NE(doc.m_pTopModule, nullptr);
    EXPECT_EQ(frame.m_pDoc, &doc);
    EXPECT_EQ(doc.GetTitle(), "Application");
    std::vector<CString> titles;
    for (const CPlayerMenuPopup& p : frame.m_menu.popups)
        titles.push_back(p.title);
    EXPECT_EQ(titles, (std::vector<CString>{"Zoom", "&Help"}));
    EXPECT_TRUE(doc.IsFrontPanelEmpty());
    // A second tick finds nothing to load.
    view->LoadOnce();
    EXPECT_EQ(messages.Count(), 0);
}

// Closing the window while the load pumps messages waits until the load has returned.
class CloseDuringLoadDoc : public CEXEDoc {
public:
    CMainFrame* frame = nullptr;
    // Both flags start with the opposite of what the test expects, so it cannot pass if the step
    // that sets them never runs.
    bool closedMidLoad = true;
    bool deferredMidLoad = false;
    // Splashes shown by this load alone: an earlier test's damaged headers may have left some.
    int splashesBefore = CSplash::LiveCount();
    int splashesMidLoad = 0;

protected:
    // Posts the close at the header step and looks at the frame at the wired step, with the
    // pumping of messages in between.
    void OnLoadStep(LoadStep step) override {
        QWidget* w = static_cast<QWidget*>(frame->GetWidget());
        if (step == LoadStep::Header) {
            splashesMidLoad = CSplash::LiveCount() - splashesBefore;
            // Queued, so that the close arrives through the message loop during the load, as a
            // user's click would, and not inside this hook.
            QMetaObject::invokeMethod(
                w, [w] { w->close(); }, Qt::QueuedConnection);
        } else if (step == LoadStep::Wired) {
            // The top module's progress step pumped the close by now.
            closedMidLoad = frame->IsClosed();
            deferredMidLoad = frame->m_bCloseDeferred;
        }
    }
};

TEST_F(PlayerLoadTest, CloseDuringTheLoadWaitsForItsEndAndHeaderSplashShows) {
    Header h;
    h.splash = 2;
    ReadPayloadHeaderFrom(ProgramWithPayload(Schematic(h, Ports({kMonoOut}))).c_str());
    CloseDuringLoadDoc doc;
    CMainFrame frame;
    // The load hooks use this pointer, so it has to be set before the event loop can start the
    // load.
    doc.frame = &frame;
    ASSERT_TRUE(frame.CreateFrame(&doc));
    frame.Show();
    ASSERT_TRUE(RunGuiUntil([&] { return frame.GetView()->m_bLoading == 0; }));
    // The close was noted in the middle of the load but not carried out. After the load the frame
    // is closed and the note is cleared.
    EXPECT_FALSE(doc.closedMidLoad);
    EXPECT_TRUE(doc.deferredMidLoad);
    EXPECT_EQ(doc.splashesMidLoad, 1);
    EXPECT_NE(doc.m_pTopModule, nullptr);
    EXPECT_TRUE(frame.IsClosed());
    EXPECT_FALSE(frame.m_bCloseDeferred);
    EXPECT_FALSE(frame.IsWindowVisible());
    // Without an application main window the splash waits; close it here.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::SplashScreen)
            w->close();
    // Waits until the splash is really gone, so that it does not add to the live count in later
    // tests.
    EXPECT_TRUE(RunGuiUntil([] { return CSplash::LiveCount() == 0; }));
}

TEST(PlayerFrameTest, CaptionAndZoomTable) {
    // The caption is the file name up to its first dot, so player.x.y gives "player". Both kinds
    // of slash separate folders, and a dot in a folder name does not count. A name without a dot
    // gives "Application".
    EXPECT_EQ(CMainFrame::CaptionFromProgramPath("/opt/synths/My Synth.exe"), "My Synth");
    EXPECT_EQ(CMainFrame::CaptionFromProgramPath("C:\\a.b\\player.x.y"), "player");
    EXPECT_EQ(CMainFrame::CaptionFromProgramPath("player"), "Application");
    EXPECT_EQ(CMainFrame::CaptionFromProgramPath(""), "Application");
    // Indexes 0 and 8, at the two ends, give a zoom of 1, the same as index 1.
    const float zooms[] = {1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 1.25f, 1.5f, 2.0f, 1.0f};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(CMainFrame::ZoomOfIndex(i), zooms[i]) << i;
}

} // namespace
