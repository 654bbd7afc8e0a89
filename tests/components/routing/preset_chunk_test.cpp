// The host's state blocks: bank and single-program chunks against checked-in files, the older
// layouts, cut and over-long inputs, and boxes that never come up under the audio lock.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "model/preset_host.h"
#include "platform/ui/application.h"
#include "preset_programs_fixture.h"

namespace presettest {
namespace {

std::vector<unsigned char> ReadFixture(const char* name) {
    std::ifstream in(std::string(PRESET_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the file when FG_WRITE_PRESET_FIXTURES is set, so that a layout change is deliberate.
void MaybeWriteFixture(const char* name, const std::vector<unsigned char>& bytes) {
    if (!std::getenv("FG_WRITE_PRESET_FIXTURES"))
        return;
    std::ofstream out(std::string(PRESET_FIXTURE_DIR) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

float FloatAt(const std::vector<unsigned char>& bytes, size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

std::string TextAt(const std::vector<unsigned char>& bytes, size_t at) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at));
}

// Vol (param), Osc (array of 2), Mix (automatable, not stored), strings Title and Note; three
// named programs, program 1 current. B = 4, S = 2, P = 4 x 4 + 32 + 2 x 256 = 560.
struct Schematic {
    CInstPresetManager* manager;
    CInstPreset* vol;
    CInstPresetArray* osc;
    CInstPreset* mix;
    CInstPresetString* title;
    CInstPresetString* note;
};
constexpr size_t kBlock = 560;
constexpr size_t kNameAt = 16, kTitleAt = 48, kNoteAt = 304;

class ChunkTest : public PresetProgramsTest {
protected:
    Schematic Build(CInstCustom* module) {
        Schematic s{};
        s.manager = Manager(module, 1);
        s.vol = Param<CInstPreset>(module, s.manager, kPresetParamTypeId, "Vol", 0);
        s.osc = Array(module, s.manager, "Osc", 1, 2);
        s.mix = Param<CInstPreset>(module, s.manager, kPresetParamTypeId, "Mix", 2);
        Feed(module, s.mix, 6, ctBoolean)->m_bool = false;
        s.title = Param<CInstPresetString>(module, s.manager, kPresetStringTypeId, "Title", 0);
        s.note = Param<CInstPresetString>(module, s.manager, kPresetStringTypeId, "Note", 1);
        SetCount(s.manager, 3);
        s.manager->CollectParameters();
        return s;
    }
    void Fill(const Schematic& s) {
        s.manager->m_programNames = {"Warm", "Bright", "Dark"};
        for (int p = 0; p < 3; ++p) {
            s.vol->m_values[size_t(p)] = 0.125f * float(p + 1);
            s.osc->m_programs[size_t(p)] = {float(p) + 0.5f, float(p) + 0.25f};
            if (size_t(p) < s.mix->m_values.size()) // not stored in presets: its table stays small
                s.mix->m_values[size_t(p)] = 9.0f;
            s.title->m_strings[size_t(p)].Format("Title %d", p);
            s.note->m_strings[size_t(p)].Format("Note %d", p);
        }
        s.manager->m_currentProgram = 1;
        // Live values that differ from the stored ones of program 1.
        s.vol->m_value = 0.75f;
        s.osc->m_current = {7.0f, 8.0f};
        s.mix->m_value = 3.0f;
        s.title->m_text = "Live title";
        s.note->m_text = "Live note";
    }
    static std::vector<unsigned char> Chunk(CInstPresetManager* m, bool single) {
        float* data = nullptr;
        const int size = m->GetChunk(&data, single);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        return size > 0 ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>();
    }
    static int Set(CInstPresetManager* m, const std::vector<unsigned char>& bytes, bool single) {
        return m->SetChunk(bytes.data(), int(bytes.size()), single);
    }
};

TEST_F(ChunkTest, BankAndSingleChunksMatchTheFilesAndLoadBackIntoAFreshCopy) {
    const Schematic a = Build(AddModule(Root(), "a"));
    Fill(a);
    const std::vector<unsigned char> bank = Chunk(a.manager, false);
    const std::vector<unsigned char> single = Chunk(a.manager, true);
    MaybeWriteFixture("preset_bank.chunk", bank);
    MaybeWriteFixture("preset_single.chunk", single);
    ASSERT_EQ(bank.size(), 3 * kBlock);
    ASSERT_EQ(single.size(), kBlock);
    EXPECT_EQ(bank, ReadFixture("preset_bank.chunk"));
    EXPECT_EQ(single, ReadFixture("preset_single.chunk"));

    // The layout, read back by hand: stored values for other programs, live ones for the
    // current program in both forms; strings are stored texts in the bank, live in the single.
    EXPECT_EQ(FloatAt(bank, 0), 0.125f);
    EXPECT_EQ(FloatAt(bank, kBlock), 0.75f);
    EXPECT_EQ(FloatAt(bank, 2 * kBlock + 4), 2.5f);
    EXPECT_EQ(FloatAt(bank, 2 * kBlock + 8), 2.25f);
    EXPECT_EQ(FloatAt(bank, 12), 0.0f) << "not stored in presets";
    EXPECT_EQ(TextAt(bank, kBlock + kNameAt), "Bright");
    EXPECT_EQ(TextAt(bank, kBlock + kTitleAt), "Title 1");
    EXPECT_EQ(TextAt(bank, 2 * kBlock + kNoteAt), "Note 2");
    EXPECT_EQ(FloatAt(single, 4), 7.0f);
    EXPECT_EQ(TextAt(single, kNameAt), "Bright");
    EXPECT_EQ(TextAt(single, kTitleAt), "Live title");

    for (bool singleForm : {false, true}) {
        SCOPED_TRACE(singleForm ? "single" : "bank");
        const Schematic b = Build(AddModule(Root(), "b"));
        b.manager->m_currentProgram = 1;
        const std::vector<unsigned char>& chunk = singleForm ? single : bank;
        EXPECT_EQ(Set(b.manager, chunk, singleForm), 1);
        EXPECT_EQ(Chunk(b.manager, singleForm), chunk);
        // What the parameters send now comes from the re-applied program.
        EXPECT_EQ(b.vol->m_value, 0.75f);
        EXPECT_EQ(b.title->m_text, singleForm ? "Live title" : "Title 1");
        for (float v : b.mix->m_values) // the slots of a parameter not stored are ignored
            EXPECT_EQ(v, 0.0f);
    }
}

TEST_F(ChunkTest, OlderLayoutsShortStringAreasAndOverLongTexts) {
    const Schematic s = Build(Root());
    struct Case {
        const char* what;
        bool single;
        size_t size;
        bool result;
        float vol0, vol1;
        std::string name0, name1, title0, title1, note1;
    };
    // Chunk bytes: every program block holds Vol = 10 + p, names "N<p>", texts "t<p>"/"n<p>".
    const Case cases[] = {
        {"old single: values only", true, 16, true, 0.125f, 11.0f, "Warm", "Bright", "Title 0", "Title 1",
         "Note 1"},
        {"old bank: value rows", false, 48, true, 16.0f, 17.0f, "Warm", "Bright", "Title 0", "Title 1", "Note 1"},
        {"single, first string only", true, kNameAt + 32 + 256, true, 0.125f, 11.0f, "Warm", "N1", "Title 0",
         "t1", "Note 1"},
        {"bank, values and names", false, 2 * kBlock + 48, true, 10.0f, 11.0f, "N0", "N1", "t0", "t1", "n1"},
        {"bank, no string area", false, 3 * 48, true, 10.0f, 0.25f, "N0", "Bright", "Title 0", "Title 1",
         "Note 1"},
        {"any other size", false, 100, false, 0.125f, 0.25f, "Warm", "Bright", "Title 0", "Title 1", "Note 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(s);
        std::vector<unsigned char> bytes(3 * kBlock, 0);
        if (c.size == 48) { // the old bank: rows of 4 floats
            for (size_t p = 0; p < 3; ++p) {
                const float v = 15.0f + float(p + 1);
                std::memcpy(bytes.data() + 16 * p, &v, 4);
            }
        } else {
            for (size_t p = 0; p < 3; ++p) {
                unsigned char* at = bytes.data() + p * kBlock;
                const float v = 10.0f + float(p) + (c.single ? 1.0f : 0.0f);
                std::memcpy(at, &v, 4);
                std::snprintf(reinterpret_cast<char*>(at + kNameAt), 32, "N%zu", p + (c.single ? 1 : 0));
                std::snprintf(reinterpret_cast<char*>(at + kTitleAt), 256, "t%zu", p + (c.single ? 1 : 0));
                std::snprintf(reinterpret_cast<char*>(at + kNoteAt), 256, "n%zu", p + (c.single ? 1 : 0));
            }
        }
        const int result = s.manager->SetChunk(bytes.data(), int(c.size), c.single);
        EXPECT_EQ(result, c.result ? 1 : 0);
        EXPECT_EQ(s.vol->m_values[0], c.vol0);
        EXPECT_EQ(s.vol->m_values[1], c.vol1);
        EXPECT_EQ(s.vol->m_value, c.vol1) << "the current program is re-applied in every case";
        EXPECT_EQ(s.manager->m_programNames[0], c.name0.c_str());
        EXPECT_EQ(s.manager->m_programNames[1], c.name1.c_str());
        EXPECT_EQ(s.title->m_strings[0], c.title0.c_str());
        EXPECT_EQ(s.title->m_strings[1], c.title1.c_str());
        EXPECT_EQ(s.note->m_strings[1], c.note1.c_str());
        EXPECT_EQ(m_synth->m_changeDepth, 0);
        EXPECT_EQ(m_synth->m_panelOpen, 1);
    }

    // Over-long names and texts are cut to 31 and 255 characters.
    Fill(s);
    s.manager->m_programNames[1] = CString(std::string(40, 'a').c_str());
    s.title->m_text = CString(std::string(300, 'x').c_str());
    const std::vector<unsigned char> single = Chunk(s.manager, true);
    EXPECT_EQ(TextAt(single, kNameAt), std::string(31, 'a'));
    EXPECT_EQ(TextAt(single, kTitleAt), std::string(255, 'x'));
    // Reading never goes past the slot even without a zero byte.
    std::vector<unsigned char> full(kBlock, 'z');
    std::memset(full.data(), 0, 16);
    Set(s.manager, full, true);
    EXPECT_EQ(s.manager->m_programNames[1], CString(std::string(32, 'z').c_str()));
    EXPECT_EQ(s.title->m_strings[1], CString(std::string(255, 'z').c_str()));
}

TEST_F(ChunkTest, NoProgramsDeletedParametersAndNullDataChangeNothing) {
    const Schematic s = Build(Root());
    Fill(s);
    // A parameter that went away leaves its slot: 0.0 out, ignored in.
    Root()->GetContents()->DeleteInst(s.vol);
    ASSERT_EQ(s.manager->m_presetParams[0], nullptr);
    std::vector<unsigned char> bank = Chunk(s.manager, false);
    ASSERT_EQ(bank.size(), 3 * kBlock);
    EXPECT_EQ(FloatAt(bank, 0), 0.0f);
    EXPECT_EQ(Set(s.manager, bank, false), 1);

    EXPECT_EQ(s.manager->SetChunk(nullptr, int(kBlock), true), 0);
    EXPECT_EQ(s.manager->SetChunk(bank.data(), -5, false), 0);
    s.manager->m_programCount = 0;
    float sentinel = 0.0f;
    float* data = &sentinel;
    EXPECT_EQ(s.manager->GetChunk(&data, false), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(s.manager->SetChunk(bank.data(), int(bank.size()), false), 0);
}

TEST_F(ChunkTest, BoxesComeUpAfterTheAudioLockIsReleased) {
    const Schematic s = Build(Root());
    Fill(s);
    CLockCheckingSink sink(m_synth.get());
    // The array shrank after the collection: the bank reports each missing entry of the
    // current program; the single-program chunk writes 0.0 silently.
    s.osc->ResizeEntries(1);
    const std::vector<unsigned char> bank = Chunk(s.manager, false);
    EXPECT_EQ(FloatAt(bank, kBlock + 8), 0.0f);
    EXPECT_EQ(sink.Texts(), std::vector<CString>{"Schematic Error: number of presets has changed - this must stay "
                                                 "constant for an exported plugin"});
    sink.Clear();
    EXPECT_EQ(FloatAt(Chunk(s.manager, true), 8), 0.0f);
    EXPECT_EQ(sink.Count(), 0);

    // A parameter without the current program shows its name when a named chunk comes in.
    s.vol->m_count = 1;
    std::vector<unsigned char> single(kBlock, 0);
    Set(s.manager, single, true);
    EXPECT_EQ(sink.Texts(), std::vector<CString>{"Vol"});
    EXPECT_FALSE(sink.m_underLock);
}

TEST_F(ChunkTest, HostCallsThroughTheTopModuleRunOnTheGuiThread) {
    const Schematic s = Build(Root());
    Fill(s);
    CTriggerCount* after = Count(Root(), s.manager, 5);
    after->m_count = 0;
    s.vol->m_count = 1; // after the link, which resends the count; the named chunk shows "Vol"

    int argc = 1;
    char arg0[] = "preset_chunk_test";
    char* argv[] = {arg0, nullptr};
    CQtApplication app(argc, argv);
    CLockCheckingSink sink(m_synth.get()); // after the application, which installs its own
    // The bounded wait is tested elsewhere; a slow, loaded or instrumented run must not drop
    // these calls before the loop below first takes them up.
    SetPresetHostWaitMilliseconds(60000);
    ProcessGuiEvents(10);
    std::atomic<bool> done{false};
    std::vector<unsigned char> bank;
    int applied = -1;
    std::thread host([&] {
        float* data = nullptr;
        const int size = Root()->GetChunk(&data, false);
        if (size > 0 && data)
            bank.assign(reinterpret_cast<unsigned char*>(data), reinterpret_cast<unsigned char*>(data) + size);
        applied = Root()->SetChunk(bank.data(), int(bank.size()), true);
        Root()->QueueProgramChange(2, 0);
        done = true;
    });
    while (!done)
        ProcessGuiEvents(10);
    host.join();
    SetPresetHostWaitMilliseconds(1000);
    EXPECT_EQ(bank.size(), 3 * kBlock);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(sink.Texts(), std::vector<CString>{"Vol"});
    EXPECT_FALSE(sink.m_underLock);
    EXPECT_EQ(after->m_thread, std::this_thread::get_id());
    EXPECT_EQ(s.manager->m_currentProgram, 1) << "a queued change waits for the tick";
    s.manager->m_pProgramChanger->SendTick();
    EXPECT_EQ(s.manager->m_currentProgram, 2);

    // Without a manager the module answers neutrally.
    Root()->m_pPresetManager = nullptr;
    float* data = reinterpret_cast<float*>(bank.data());
    EXPECT_EQ(Root()->GetChunk(&data, false), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(Root()->SetChunk(bank.data(), int(bank.size()), false), 0);
    Root()->m_pPresetManager = s.manager;
}

} // namespace
} // namespace presettest
