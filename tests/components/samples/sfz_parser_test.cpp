// SFZ Parser: instrument texts give their statuses and region lists, read through Bus Extract;
// loops come from the samples' "smpl" chunks, wherever they stand among odd-sized chunks.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "common/parse_path.h"
#include "components/routing/bus_extract.h"
#include "components/routing/routing_components.h"
#include "components/samples/sfz_parser.h"
#include "wave_test_kit.h"

namespace samplestest {
namespace {

constexpr int kSfz = 489, kBusExtract = 200;

// The channels the tests read, in the order of the extract's outputs.
const char* const kChannels =
    "sample,lokey,hikey,pitch_keycenter,loopstart,loopend,loopmode,loopcount,ampeg_attack,"
    "cutoff,ampeg_sustain,effect2,nonsense";
enum {
    chSample,
    chLokey,
    chHikey,
    chCenter,
    chLoopStart,
    chLoopEnd,
    chLoopMode,
    chLoopCount,
    chAttack,
    chCutoff,
    chSustain,
    chEffect2,
    chNonsense
};

Bytes SmplBody(int start, int end, int loops = 1) {
    Bytes b(28, 0);
    Put32(b, std::uint32_t(loops));
    Put32(b, 0);
    for (int i = 0; i < loops; ++i) {
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, std::uint32_t(start));
        Put32(b, std::uint32_t(end));
        Put32(b, 0);
        Put32(b, 0);
    }
    return b;
}

class SfzParserTest : public WaveTest {
protected:
    void SetUp() override {
        WaveTest::SetUp();
        RegisterRoutingComponents();
        m_sfz = Add<CInstSFZ>(kSfz);
        m_path = Text(m_sfz, 0, "");
        m_extract = Add<CInstBusEnd>(kBusExtract);
        Text(m_extract, 0, kChannels);
        Link(m_sfz, 1, m_extract, 1);
        m_status = Probe(m_sfz, {ctInt});
        m_bus = AddProbe({ctIntArray});
        Link(m_extract, chLokey, m_bus, 0);
    }
    void Load(const std::string& path) {
        m_path->m_text = path.c_str();
        m_status->m_pushes.clear();
        m_bus->m_pushes.clear();
        m_sfz->L2R_TriggerId(NextId(), 1);
    }
    // Writes the text as an instrument and loads it.
    void LoadText(const std::string& text, const char* name = "case.sfz") {
        const Bytes bytes(text.begin(), text.end());
        Load(Write(name, bytes));
    }
    std::vector<int> Ints(int channel) {
        std::vector<int>* v = m_extract->R2L_GetIntArray(NextId(), channel);
        return v ? *v : std::vector<int>{-999};
    }
    std::vector<float> Floats(int channel) {
        std::vector<float>* v = m_extract->R2L_GetFloatArray(NextId(), channel);
        return v ? *v : std::vector<float>{-999};
    }
    std::vector<CString> Samples() {
        std::vector<CString>* v = m_extract->R2L_GetStringArray(NextId(), chSample);
        return v ? *v : std::vector<CString>{"<null>"};
    }
    CString Folder() { return CParsePath(CString((m_dir + "/case.sfz").c_str())).GetDriveDirectory(); }

    CInstSFZ* m_sfz = nullptr;
    CInstBusEnd* m_extract = nullptr;
    CValueSource* m_path = nullptr;
    CPushProbe* m_status = nullptr;
    CPushProbe* m_bus = nullptr;
};

TEST_F(SfzParserTest, TextsGiveStatusesAndLists) {
    struct Case {
        const char* text;
        int status;
        std::vector<const char*> samples; // relative to the instrument's folder
        std::vector<int> lokey, hikey, center;
    };
    const std::vector<Case> cases = {
        // group defaults reach each region; later opcodes override them
        {"<group> lokey=10\n<region> sample=a.wav\n<region> sample=b.wav hikey=20\n",
         0,
         {"a.wav", "b.wav"},
         {10, 10},
         {127, 20},
         {60, 60}},
        // a region without opcodes after no group adds nothing
        {"<region>\n<region>\n", 0, {}, {}, {}, {}},
        // after a group with an opcode it adds one with the group's values
        {"<group> lokey=5\n<region>\n", 0, {""}, {5}, {127}, {60}},
        // a file name with spaces, joined by single spaces
        {"<region> sample=my big file.WAV lokey=1\n", 0, {"my big file.WAV"}, {1}, {127}, {60}},
        // no .wav in the value or the rest of its line: parse failure, nothing listed
        {"<region> sample=a.wav\n<region> sample=noise.aif lokey=3\n", 2, {}, {}, {}, {}},
        // note names, numbers and the key opcode
        {"<region> key=C#4\n<region> key=62 lokey=Bb3\n<region> lokey=c4 hikey=e-1 pitch_keycenter=G8\n",
         0,
         {"", "", ""},
         {61, 58, 60},
         {61, 62, 4 + 12 * 2},
         {61, 62, 7 + 12 * 9}},
        // a comment token ends its line
        {"<region> lokey=3 //no hikey=9\n hikey=8 // lokey=1\n", 0, {""}, {3}, {8}, {60}},
        // bodies run across lines; Windows line ends and headers in the middle of a line
        {"<region>\r\nsample=a.wav\r\nlokey=4 <region> lokey=6\r\n\r\n",
         0,
         {"a.wav", ""},
         {4, 6},
         {127, 127},
         {60, 60}},
        // tokens before the first header and unknown opcodes are ignored
        {"hello lokey=9\n<region> volume_x=3 hikey=100\n", 0, {""}, {0}, {100}, {60}},
        {"", 0, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadText(c.text);
        EXPECT_EQ(m_sfz->R2L_GetInt(0, 0), c.status);
        std::vector<CString> samples;
        for (const char* s : c.samples)
            samples.push_back(*s ? Folder() + s : CString());
        EXPECT_EQ(Samples(), samples);
        EXPECT_EQ(Ints(chLokey), c.lokey);
        EXPECT_EQ(Ints(chHikey), c.hikey);
        EXPECT_EQ(Ints(chCenter), c.center);
        // both outputs were sent, each with its own id; the bus reached the extract's outputs
        ASSERT_EQ(m_status->m_pushes.size(), 1u);
        ASSERT_EQ(m_bus->m_pushes.size(), 1u);
        EXPECT_NE(m_status->m_pushes[0].first, m_bus->m_pushes[0].first);
    }
}

TEST_F(SfzParserTest, NumbersDefaultsAndChannels) {
    // The decimal point is read the same whatever the C library's locale says.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    LoadText("<region> ampeg_attack=0.25\r\n<region> cutoff=1e3 ampeg_attack=-1.5x count=3\n"
             "<region> effect2=4 ampeg_sustain=+7.5\n");
    std::setlocale(LC_NUMERIC, saved.c_str());
    SCOPED_TRACE(comma ? "decimal comma locale" : "C locale only");
    EXPECT_EQ(Floats(chAttack), (std::vector<float>{0.25f, -1.5f, 0}));
    EXPECT_EQ(Floats(chCutoff), (std::vector<float>{0, 1000, 0}));
    EXPECT_EQ(Floats(chSustain), (std::vector<float>{100, 100, 7.5f}));
    EXPECT_EQ(Ints(chLoopCount), (std::vector<int>{0, 3, 0}));
    EXPECT_EQ(Ints(chLoopMode), (std::vector<int>{0, 1, 0}));
    // effect2 is parsed but has no channel; unknown names give null.
    EXPECT_EQ(Floats(chEffect2), std::vector<float>{-999});
    EXPECT_EQ(Ints(chNonsense), std::vector<int>{-999});
    EXPECT_EQ(m_sfz->R2L_BusGetFloatArray("effect1", 0, 1)->size(), 3u);
    EXPECT_EQ(m_sfz->R2L_BusGetIntArray("lochan", 0, 1)->front(), 1);
    EXPECT_EQ(m_sfz->R2L_BusGetIntArray("hichan", 0, 1)->front(), 16);
    EXPECT_EQ(m_sfz->R2L_BusGetIntArray("pitch_keytrack", 0, 1)->front(), 100);
    EXPECT_EQ(m_sfz->R2L_BusGetIntArray("loop_start", 0, 1), nullptr);
    EXPECT_EQ(m_sfz->R2L_BusGetIntArray("LOKEY", 0, 1), nullptr);

    // A file that cannot be opened: status 1, both outputs sent, every list empty.
    Load(m_dir + "/missing.sfz");
    EXPECT_EQ(m_sfz->R2L_GetInt(0, 0), 1);
    EXPECT_EQ(m_status->m_pushes.size(), 1u);
    EXPECT_EQ(m_bus->m_pushes.size(), 1u);
    EXPECT_TRUE(Ints(chLokey).empty());
    EXPECT_TRUE(Floats(chAttack).empty());
    Load(m_dir);
    EXPECT_EQ(m_sfz->R2L_GetInt(0, 0), 1);
}

TEST_F(SfzParserTest, LoopsFromSmplChunks) {
    const Bytes data = Samples16(std::vector<int>(8, 0));
    WaveSpec plain{1, 44100, 16, 1, data};
    WaveSpec looped = plain; // "smpl" after an odd-sized chunk and its pad byte
    looped.before = {{"LIST", Bytes(7, 'x')}, {"smpl", SmplBody(1000, 4999)}};
    Write("loop.wav", WaveBytes(looped));
    WaveSpec noLoops = plain;
    noLoops.before = {{"smpl", SmplBody(0, 0, 0)}};
    Write("none.wav", WaveBytes(noLoops));
    Write("plain.wav", WaveBytes(plain));
    // A "smpl" chunk cut short by the end of the file.
    Bytes cut = WaveBytes(looped);
    cut.resize(cut.size() - data.size() - 8 - 20);
    Write("cut.wav", cut);
    Write("Mixed Case.WAV", WaveBytes(looped));
    std::filesystem::create_directories(m_dir + "/sub");
    Write("sub/deep.wav", WaveBytes(looped));

    struct Case {
        const char* text;
        const char* sample; // relative to the folder; "/" first: absolute
        int start, end, mode;
    };
    const std::string abs = m_dir + "/loop.wav";
    const std::string absText = "<region> sample=" + abs;
    const std::vector<Case> cases = {
        {"<region> sample=loop.wav", "loop.wav", 1000, 5000, 2},
        {"<region> loop_start=7 sample=loop.wav", "loop.wav", 7, 5000, 2},
        {"<region> loop_end=9 sample=loop.wav loop_mode=one_shot", "loop.wav", 1000, 9, 1},
        {"<region> sample=loop.wav loop_mode=other", "loop.wav", 1000, 5000, 2},
        {"<region> sample=none.wav", "none.wav", 0, 0, 0},
        {"<region> sample=plain.wav loop_mode=loop_sustain", "plain.wav", 0, 0, 3},
        {"<region> sample=cut.wav", "cut.wav", 0, 0, 0},
        {"<region> sample=absent.wav", "absent.wav", 0, 0, 0},
        // another letter case in the same folder
        {"<region> sample=mixed case.wav", "Mixed Case.WAV", 1000, 5000, 2},
        // relative paths join the folder, absolute ones stay as they are
        {"<region> sample=sub/deep.wav", "sub\\deep.wav", 1000, 5000, 2},
        {absText.c_str(), nullptr, 1000, 5000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadText(c.text);
        EXPECT_EQ(m_sfz->R2L_GetInt(0, 0), 0);
        EXPECT_EQ(Samples(), std::vector<CString>{c.sample ? Folder() + c.sample : CString(abs.c_str())});
        EXPECT_EQ(Ints(chLoopStart), std::vector<int>{c.start});
        EXPECT_EQ(Ints(chLoopEnd), std::vector<int>{c.end});
        EXPECT_EQ(Ints(chLoopMode), std::vector<int>{c.mode});
    }
}

} // namespace
} // namespace samplestest
