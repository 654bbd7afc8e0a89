// The ADSR control: its envelope code run sample by sample on a voice group through the compile
// frame and the trampoline, the lane constants, the handles, the record and the pictures.
#include <cmath>

#include "components/gui/controls/adsr_control.h"
#include "components/gui/panel_fixture.h"
#include "components/stream/stream_dsp_fixture.h"
#include "face_fixture.h"

namespace {

using namespace facetest;

// Samples a setting stands for, computed here in long double.
int ExpectedSamples(double v) {
    return int((std::pow(100000.0L, (long double)v) - 1) / 99999 * 400000 + 1);
}

class AdsrTest : public FaceControlTest {
protected:
    void SetUp() override {
        FaceControlTest::SetUp();
        m_adsr = Make<CInstGuiADSR2>(kAdsr, 4, 4);
    }
    void Settings(float a, float d, float s, float r) {
        m_adsr->m_attack = a;
        m_adsr->m_decay = d;
        m_adsr->m_sustain = s;
        m_adsr->m_release = r;
        m_adsr->UpdatePositions();
    }
    // A voice group whose four lanes hold voices; lane 0 is the one watched.
    std::unique_ptr<CVoiceRun> Start() {
        auto run = std::make_unique<CVoiceRun>(m_synth.get(), Sink(m_adsr));
        for (short lane = 0; lane < 4; ++lane)
            run->m_process->StartLane(lane, false);
        return run;
    }
    float Stage(CVoiceRun& run) { return *run.Var(m_adsr, "stage", 0); }
    float Out(CVoiceRun& run) { return *run.At(m_adsr->R2L_GetOffset(0), 0); }
    // Runs until lane 0's stage reaches the given one; the sample count it took (-1 if never).
    int RunUntilStage(CVoiceRun& run, float stage, int limit = 500000) {
        for (int n = 0; n < limit; ++n) {
            run.Step();
            if (Stage(run) >= stage)
                return n + 1;
        }
        return -1;
    }

    CInstGuiADSR2* m_adsr = nullptr;
};

TEST_F(AdsrTest, SamplesMappingAndLaneConstants) {
    struct Point {
        float v;
        int samples;
    };
    for (const Point& p : {Point{0, 1}, {0.25f, 68}, {0.5f, 1261}, {0.75f, 22490}, {1, 400001}})
        EXPECT_EQ(CInstGuiADSR2::Samples(p.v), p.samples) << p.v;

    struct Row {
        float a, d, s, r;
    };
    for (const Row& r :
         {Row{0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 0.25f, 0.3f}, {0.8f, 0.1f, 1, 0}, {0.2f, 0.6f, 0, 0.9f}}) {
        Settings(r.a, r.d, r.s, r.r);
        auto run = Start();
        const int relSamples = ExpectedSamples(r.r);
        struct Var {
            const char* name;
            double value;
        };
        const Var vars[] = {
            {"sustain", r.s},
            {"attack", 4.0 / ExpectedSamples(r.a)},
            {"decay", -4.0 * (1 - r.s) / ExpectedSamples(r.d)},
            {"release", -4.0 * r.s / relSamples},
            {"relSamples", -double(relSamples / 4)},
            {"value", 0},
            {"stage", 1},
            {"bcalculated", 0},
            {"stageFree", 4.5},
        };
        for (int lane = 0; lane < 4; ++lane) {
            for (const Var& v : vars)
                EXPECT_NEAR(*run->Var(m_adsr, v.name, lane), v.value, std::abs(v.value) * 1e-6)
                    << v.name << " lane " << lane << " A " << r.a;
            ASSERT_EQ(run->m_process->m_releaseAddresses[lane].GetSize(), 1);
            const CReleaseAddress& address = run->m_process->m_releaseAddresses[lane][0];
            EXPECT_EQ(address.m_pStage, run->Var(m_adsr, "stage", lane));
            EXPECT_EQ(address.m_bHoldWhileHeld, 1);
            EXPECT_EQ(address.m_pFastRelease, nullptr);
        }
        // A second initialisation of a lane registers nothing more.
        run->InitLane(1);
        EXPECT_EQ(run->m_process->m_releaseAddresses[1].GetSize(), 1);
    }
    // Releases shorter than four samples give -0: its reciprocal still ends the release.
    EXPECT_TRUE(std::signbit(-float(CInstGuiADSR2::Samples(0) / 4)));
}

TEST_F(AdsrTest, SegmentsMatchTheSamplesMappingAndTheLaneIsFreed) {
    struct Row {
        float a, d, s, r;
    };
    for (const Row& r : {Row{0.5f, 0.5f, 0.5f, 0.5f}, {0.3f, 0.45f, 0.2f, 0.4f}, {0.6f, 0.2f, 0.8f, 0.55f}}) {
        SCOPED_TRACE(testing::Message() << "A " << r.a << " D " << r.d << " S " << r.s << " R " << r.r);
        Settings(r.a, r.d, r.s, r.r);
        auto run = Start();
        const int attack = RunUntilStage(*run, 2);
        EXPECT_NEAR(attack, ExpectedSamples(r.a), 4);
        EXPECT_GE(Out(*run), 1.0f) << "no clamping at the transition";
        // The decay starts from the value the attack overshot to: up to one more update.
        const int decay = RunUntilStage(*run, 3);
        EXPECT_NEAR(decay, ExpectedSamples(r.d), 8);
        for (int n = 0; n < 4; ++n)
            run->Step();
        for (int n = 0; n < 2000; ++n) {
            run->Step();
            ASSERT_EQ(Out(*run), r.s) << "sustain sample " << n;
        }
        run->m_process->ReleaseLane(0);
        EXPECT_EQ(Stage(*run), kStageRelease);
        float previous = Out(*run);
        int release = 0;
        while (Stage(*run) < 5 && release < 500000) {
            run->Step();
            ++release;
            ASSERT_LE(Out(*run), previous) << "the release only falls";
            previous = Out(*run);
        }
        EXPECT_NEAR(release, ExpectedSamples(r.r), 8);
        EXPECT_EQ(Out(*run), 0.0f);
        run->m_process->ProcessBlock(256);
        EXPECT_EQ(run->m_process->m_free[0], 1);
        EXPECT_EQ(run->m_process->m_free[1], 0);
        // A free lane stays at 0.
        for (int n = 0; n < 16; ++n)
            run->Step();
        EXPECT_EQ(Out(*run), 0.0f);
    }
}

TEST_F(AdsrTest, AReleaseDuringTheAttackFallsFromTheValueReached) {
    Settings(0.75f, 0.5f, 0.9f, 0.5f);
    auto run = Start();
    for (int n = 0; n < 13500; ++n)
        run->Step();
    ASSERT_EQ(Stage(*run), 1.0f);
    const float reached = Out(*run);
    ASSERT_GT(reached, 0.5f);
    ASSERT_LT(reached, 0.9f);
    run->m_process->ReleaseLane(0);
    int release = 0;
    while (Stage(*run) < 5 && release < 100000) {
        run->Step();
        ++release;
    }
    // From where it was, over the release time; from the sustain level it would fall faster
    // at first and end earlier.
    EXPECT_NEAR(release, ExpectedSamples(0.5), 8);
}

TEST_F(AdsrTest, AZeroAttackMovesToDecayAtTheFirstUpdate) {
    Settings(0, 0.5f, 0.5f, 0.5f);
    auto run = Start();
    run->Step();
    EXPECT_EQ(Stage(*run), 2.0f);
    EXPECT_EQ(Out(*run), 4.0f);
    for (int n = 1; n < 4; ++n) {
        run->Step();
        EXPECT_EQ(Out(*run), 4.0f) << "no update between the fourth samples";
    }
    run->Step();
    EXPECT_NEAR(Out(*run), 4.0f - 4 * 0.5f / 1261, 1e-6);
}

TEST_F(AdsrTest, HandlesFollowTheirKindRules) {
    Settings(0.5f, 0.5f, 0.5f, 0.5f);
    // Picture 12 by 7: x fractions times 12, y fractions times 7.
    // The attack handle moves the later points along.
    DragHandle(m_adsr, 1, 0.25f * 12 / 4, 3);
    EXPECT_FLOAT_EQ(m_adsr->m_attack, 0.25f);
    EXPECT_FLOAT_EQ(m_adsr->m_decayX, (0.25f + 0.5f) / 4);
    EXPECT_FLOAT_EQ(m_adsr->m_sustainEndX, (0.25f + 0.5f + 1) / 4);
    EXPECT_FLOAT_EQ(m_adsr->m_releaseX, (0.25f + 0.5f + 1 + 0.5f) / 4);
    DragHandle(m_adsr, 1, 100, 3);
    EXPECT_EQ(m_adsr->m_attack, 1.0f);

    struct Row {
        float gx, gy, d, s;
    };
    // Decay handle: above the picture S = 1, below S = 0, left of the attack peak D = 0,
    // far right D = 1.
    const Row rows[] = {
        {3, -3, 0.5f, 1.0f}, {3, 20, 0.5f, 0.0f}, {-5, 3.5f, 0.0f, 0.5f}, {50, 0, 1.0f, 1.0f}};
    for (const Row& r : rows) {
        Settings(0.5f, 0.5f, 0.5f, 0.5f);
        DragHandle(m_adsr, 2, r.gx, r.gy);
        EXPECT_FLOAT_EQ(m_adsr->m_decay, r.d) << r.gx << ", " << r.gy;
        EXPECT_EQ(m_adsr->m_sustain, r.s) << r.gx << ", " << r.gy;
        EXPECT_FLOAT_EQ(m_adsr->m_releaseX, m_adsr->m_sustainEndX + 0.5f / 4);
    }

    Settings(0.5f, 0.5f, 0.5f, 0.5f);
    const float before[] = {m_adsr->m_attack,  m_adsr->m_decay,  m_adsr->m_sustain,
                            m_adsr->m_attackX, m_adsr->m_decayX, m_adsr->m_sustainEndX};
    DragHandle(m_adsr, 4, 12 * (0.5f + 0.5f + 1 + 0.25f) / 4, 2);
    EXPECT_FLOAT_EQ(m_adsr->m_release, 0.25f);
    const float after[] = {m_adsr->m_attack,  m_adsr->m_decay,  m_adsr->m_sustain,
                           m_adsr->m_attackX, m_adsr->m_decayX, m_adsr->m_sustainEndX};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after[i], before[i]) << i;

    // With D = 0 the decay handle covers the attack peak: the earlier handle in the list wins.
    // Hit tests use the positions of the last draw.
    Settings(0.5f, 0, 0.5f, 0.5f);
    gfx::Bitmap b(200, 120);
    gfx::Graphics g(&b);
    m_adsr->Draw(&g, 8, 0, 0);
    EXPECT_EQ(m_adsr->HandleAt(12 * 0.125f, 7 * 0.5f)->m_kind, 2);
    EXPECT_EQ(m_adsr->HandleAt(12 * 0.125f, 0.2f)->m_kind, 1);
}

TEST_F(AdsrTest, RecordRoundTripsAndSizeKeepsAPicture) {
    Settings(0.1f, 0.2f, 0.3f, 0.4f);
    m_adsr->SetSize(20, 11);
    EXPECT_EQ(m_adsr->m_width, 16.0f);
    EXPECT_EQ(m_adsr->m_height, 9.0f);
    EXPECT_EQ(m_adsr->GetOutput(0)->m_x, 18);
    const std::vector<BYTE> record = SaveRecord(m_adsr);
    EXPECT_EQ(record, Floats(16, 9, 0.1f, 0.2f, 0.3f, 0.4f)) << "S before R";
    auto* copy = Make<CInstGuiADSR2>(kAdsr, 30, 4);
    LoadRecord(copy, record);
    EXPECT_EQ(SaveRecord(copy), record);
    EXPECT_FLOAT_EQ(copy->m_decayX, 0.3f / 4);
    EXPECT_FLOAT_EQ(copy->m_sustainY, 0.7f);
    EXPECT_FLOAT_EQ(copy->m_releaseX, (0.1f + 0.2f + 1 + 0.4f) / 4);
    EXPECT_EQ(copy->m_hold, 1.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    LoadRecord(copy, Floats(12, 7, 2, -1, nan, 1e9f));
    EXPECT_EQ((std::vector<float>{copy->m_attack, copy->m_decay, copy->m_sustain, copy->m_release}),
              (std::vector<float>{1, 0, 0.5f, 1}));
    EXPECT_EQ(CInstGuiADSR2::Samples(copy->m_release), 400001);
    copy->SetSize(3, 2);
    EXPECT_EQ(copy->m_width, 1.0f);
    EXPECT_EQ(copy->m_height, 1.0f);
}

TEST_F(AdsrTest, CodeDeclarations) {
    const char* names[] = {"attack",    "decay", "sustain",     "release",    "relSamples",   "value",
                           "valueOff",  "stage", "stageAttack", "stageDecay", "stageSustain", "stageRelease",
                           "stageFree", "one",   "zero",        "half",       "bcalculated"};
    CCode* code = m_adsr->GetCode();
    ASSERT_NE(code, nullptr);
    std::vector<std::string> declared;
    for (int i = 0; i < code->GetVarCount(); ++i)
        if (code->GetVar(i)->m_name != "out0")
            declared.push_back(code->GetVar(i)->m_name.GetString());
    EXPECT_EQ(declared, std::vector<std::string>(std::begin(names), std::end(names)));
}

// Both faces with the catalogue's symbols, as the schematic window draws them.
class FaceImageTest : public streamtest::StreamDspTest {};

TEST_F(FaceImageTest, FacesOfTheCatalogueComponents) {
    auto* adsr = Add<CInstGuiADSR2>(50);
    auto* slider = Add<CInstGuiSlider>(71);
    ASSERT_NE(adsr, nullptr);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(adsr->GetTypeName(), "ADSR Ctrl");
    EXPECT_EQ(slider->GetTypeName(), "Slider");
    adsr->m_attack = 0.4f;
    adsr->m_decay = 0.6f;
    adsr->m_sustain = 0.6f;
    adsr->m_release = 0.7f;
    adsr->UpdatePositions();
    gfx::Bitmap b(18 * 8, 11 * 8);
    gfx::Graphics g(&b);
    g.Clear(gfx::Color(255, 40, 60, 90));
    adsr->DrawFace(&g, 8, 8, 8);
    SaveImage(b, "adsr_face");
    // The attack line starts at the picture's bottom-left corner, the body is black around it.
    EXPECT_GT(b.GetPixel(16 + 1, 16 + 7 * 8 - 2).GetR(), 120);
    EXPECT_EQ(b.GetPixel(16 + 12 * 8 + 2, 40).GetValue(), 0xFF000000u);
    EXPECT_EQ(b.GetPixel(2, 2).GetValue(), gfx::Color(255, 40, 60, 90).GetValue());

    slider->m_value = 0.3f;
    gfx::Bitmap s(26 * 8, 8 * 8);
    gfx::Graphics sg(&s);
    sg.Clear(gfx::Color(255, 40, 60, 90));
    slider->DrawFace(&sg, 8, 8, 8);
    SaveImage(s, "slider_face");
}

// On a front panel: the View input draws outline, handles and lines at the draw's origin.
class AdsrPanelTest : public paneltest::PanelTest {};

TEST_F(AdsrPanelTest, DrawnOnAPanelAtTheOriginOfTheDraw) {
    Connectors(50, {ctView}, {ctPoly});
    m_gui->m_panelWidth = 16;
    m_gui->m_panelHeight = 10;
    m_gui->SetArea(1, 1, 14, 8, false);
    auto* adsr = new CInstGuiADSR2(m_synth.get(), m_module, moduletest::Symbols()[50], 3, 3);
    m_module->GetContents()->AddInst(adsr);
    Link(m_module, m_gui, 0, adsr, 0);
    gfx::Bitmap b(16 * 8, 10 * 8);
    gfx::Graphics g(&b);
    g.Clear(gfx::Color(255, 40, 60, 90));
    m_gui->DrawPanel(0, 0, &g, 8, nullptr, nullptr, false);
    SaveImage(b, "adsr_panel");
    EXPECT_FALSE(adsr->L2R_TriggerId(BYTE(1), nullptr, 2.0f, 2.0f, 0));
    int lit = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            lit += b.GetPixel(x, y).GetR() > 150;
    EXPECT_GT(lit, 0) << "lines drawn";
    EXPECT_NE(b.GetPixel(60, 30).GetValue(), 0xFF000000u) << "no black background";
}

} // namespace
