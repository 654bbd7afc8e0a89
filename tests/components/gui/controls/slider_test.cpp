// The Slider in an offscreen schematic window driven by the window's own mouse handlers, its
// record, its geometry and the value that each lane receives when it is initialised.
#include <atomic>
#include <chrono>
#include <thread>

#include "face_fixture.h"
#include "platform/base/propagation.h"

namespace {

using namespace facetest;

class SliderTest : public FaceControlTest {
protected:
    void SetUp() override {
        FaceControlTest::SetUp();
        // Track from grid (5, 5), 18 by 2: the handle spans x 13.25 to 14.75 and y 5 to 7.
        m_slider = Make<CInstGuiSlider>(kSlider, 4, 4);
    }
    void Press(float gx, float gy) { m_wnd->OnLButtonDown(0, At(gx, gy)); }
    void Move(float gx, float gy) { m_wnd->OnMouseMove(0, At(gx, gy)); }
    void Release(float gx, float gy) { m_wnd->OnLButtonUp(0, At(gx, gy)); }

    CInstGuiSlider* m_slider = nullptr;
};

TEST_F(SliderTest, TheValueFollowsTheHandleAndClampsExactlyAtBothEnds) {
    for (const float origin : {0.0f, 24.0f}) {
        Root()->SetViewOrigin(origin, 0);
        // On the handle where it was last drawn.
        Press(5 + 18 * m_slider->m_value, 6);
        EXPECT_EQ(m_synth->m_pMouseCapture, m_slider);
        EXPECT_EQ(m_slider->m_pActiveShape, m_slider->m_shapes[0]);
        struct Row {
            float gx, value;
        };
        // Track x = grid x - 5; value = track x / 18; the vertical position plays no part.
        const Row rows[] = {{9.5f, 0.25f}, {23.0f, 1.0f}, {40.0f, 1.0f},
                            {5.0f, 0.0f},  {1.0f, 0.0f},  {17.0f, 2.0f / 3}};
        for (const Row& r : rows) {
            Move(r.gx, r.gx);
            EXPECT_FLOAT_EQ(m_slider->m_value, r.value) << "origin " << origin << " x " << r.gx;
        }
        Release(17, 6);
        EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
        EXPECT_EQ(m_slider->m_pActiveShape, nullptr);
        EXPECT_FALSE(m_wnd->m_bComponentCapture);
        Move(5, 6);
        EXPECT_FLOAT_EQ(m_slider->m_value, 2.0f / 3) << "moves after the release drag nothing";
    }
}

TEST_F(SliderTest, PressesThatStartNoDrag) {
    CProbe* other = AddProbe(Root(), kPass, 40, 20);
    struct Row {
        const char* what;
        float gx, gy;
        bool otherHolds, panelEdit;
    };
    const Row rows[] = {
        {"beside the handle", 12.0f, 6.0f, false, false},
        {"on the body outside the track", 14.0f, 4.5f, false, false},
        {"while another component holds the capture", 14.0f, 6.0f, true, false},
        {"while the panel-edit toggle is on", 14.0f, 6.0f, false, true},
    };
    for (const Row& r : rows) {
        m_synth->m_pMouseCapture = r.otherHolds ? other : nullptr;
        Root()->m_bEditPanel = r.panelEdit ? 1 : 0;
        Press(r.gx, r.gy);
        Move(20, 6);
        Release(20, 6);
        EXPECT_EQ(m_slider->m_value, 0.5f) << r.what;
        EXPECT_EQ(m_slider->m_pActiveShape, nullptr) << r.what;
    }
    // The handle's edges count as inside.
    EXPECT_TRUE(m_slider->MouseClick(1 + 9 - 0.75f, 1));
    EXPECT_TRUE(m_slider->MouseClick(1 + 9 + 0.75f, 3));
    EXPECT_FALSE(m_slider->MouseClick(1 + 9 + 0.8f, 2));
}

TEST_F(SliderTest, DeletedMidDragItLeavesNoCapture) {
    Press(14, 6);
    Move(10, 6);
    ASSERT_EQ(m_synth->m_pMouseCapture, m_slider);
    Root()->GetContents()->DeleteInst(m_slider);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    EXPECT_FALSE(m_wnd->m_bComponentCapture);
    Move(12, 6);
    Release(12, 6);
    ProcessGuiEvents(10);
}

// A thread that runs a wave holds the propagation lock for the whole wave; the window's handlers
// work under the view lock. A drag waits for the wave also where no event dispatch holds the
// propagation lock for the window (start-up, teardown, a handler called directly), or it moves
// the value under the wave's feet.
TEST_F(SliderTest, ADragWaitsForAWaveOfAnotherThread) {
    Press(14, 6);
    std::atomic<bool> waveStarted{false}, dragDone{false};
    float seenInWave = -1;
    std::thread wave([&] {
        CPropagationLock lock;
        waveStarted = true;
        // The wave lasts until the drag has come back, 1 s at most: a drag that waits for it
        // never comes back meanwhile.
        for (int i = 0; i < 100 && !dragDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seenInWave = m_slider->m_value;
    });
    while (!waveStarted)
        std::this_thread::yield();
    Move(9.5f, 6);
    dragDone = true;
    wave.join();
    EXPECT_FLOAT_EQ(seenInWave, 0.5f) << "the drag ran beside the wave";
    EXPECT_FLOAT_EQ(m_slider->m_value, 0.25f);
    Release(9.5f, 6);
}

TEST_F(SliderTest, RecordGeometryAndResize) {
    m_slider->m_value = 0.75f;
    m_slider->SetSize(30, 9);
    EXPECT_EQ(m_slider->m_width, 26.0f);
    EXPECT_EQ(m_slider->m_height, 2.0f) << "the height stays";
    EXPECT_EQ(m_slider->GetOutput(0)->m_x, 28);
    EXPECT_EQ(m_slider->GetOutput(0)->m_y, 0);
    const std::vector<BYTE> record = SaveRecord(m_slider);
    EXPECT_EQ(record, Floats(26, 2, 0.75f));

    auto* copy = Make<CInstGuiSlider>(kSlider, 1, 1);
    LoadRecord(copy, record);
    EXPECT_EQ(SaveRecord(copy), record);
    EXPECT_EQ(copy->GetOutput(0)->m_x, 28) << "outputs placed after loading";
    int x, y, w, h;
    copy->GetRect(x, y, w, h, 8);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 8, 30 * 8, 4 * 8}));

    // Narrow boxes keep one grid unit of track; damaged settings are clamped.
    struct Row {
        std::vector<BYTE> record;
        float width, height, value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {Floats(18, 2, 1.5f), 18, 2, 1.0f},   {Floats(18, 2, -3), 18, 2, 0.0f},
        {Floats(18, 2, nan), 18, 2, 0.5f},    {Floats(18, 2, inf), 18, 2, 0.5f},
        {Floats(0.2f, -4, 0.3f), 1, 1, 0.3f}, {Floats(nan, 1e30f, 0.3f), 1, 256, 0.3f},
    };
    for (const Row& r : rows) {
        LoadRecord(copy, r.record);
        EXPECT_EQ(copy->m_width, r.width);
        EXPECT_EQ(copy->m_height, r.height);
        EXPECT_EQ(copy->m_value, r.value);
    }
    copy->SetSize(2, 2);
    EXPECT_EQ(copy->m_width, 1.0f);
    gfx::Bitmap b(64, 64);
    gfx::Graphics g(&b);
    copy->Draw(&g, 8, 0, 0);
}

TEST_F(SliderTest, LanesInitialisedAfterAChangeCarryTheNewValue) {
    CInst* sink = Sink(m_slider);
    CVoiceRun run(m_synth.get(), sink);
    const int out = m_slider->R2L_GetOffset(0);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(*run.Var(m_slider, "value", lane), 0.5f) << "the declared 1.0 is overwritten";
    run.Step();
    EXPECT_EQ(*run.At(out, 3), 0.5f);

    m_slider->m_value = 0.125f;
    run.InitLane(2);
    run.Step();
    const float expected[4] = {0.5f, 0.5f, 0.125f, 0.5f};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(*run.At(out, lane), expected[lane]) << lane;
}

// In a poly section the lane start resets the section's variables to their declared values,
// then tells the components registered by the collection pass.
TEST_F(SliderTest, APolySectionLaneStartWritesTheCurrentValue) {
    CInst* sink = Sink(m_slider);
    CVoiceRun run(m_synth.get(), sink);
    CPolySection section;
    auto* input = static_cast<CInstInput*>(sink->GetInput(0));
    const int pass = m_synth->NextTriggerId();
    input->R2L_InitData(pass, &section);
    input->R2L_InitData(pass, &section);
    ASSERT_EQ(section.GetStartInstCount(), 1);
    EXPECT_EQ(section.GetStartInst(0), m_slider);

    m_slider->m_value = 0.75f;
    float* value = run.Var(m_slider, "value", 1);
    *value = 1.0f; // the declared value, as the reset leaves it
    section.GetStartInst(0)->PolyVoiceStart(run.m_process, 1, m_synth->NextTriggerId());
    EXPECT_EQ(*value, 0.75f);
    EXPECT_EQ(*run.Var(m_slider, "value", 0), 0.5f) << "other lanes keep theirs";
}

TEST_F(SliderTest, FaceImage) {
    m_slider->m_value = 0.3f;
    gfx::Bitmap b(26 * 8, 8 * 8);
    gfx::Graphics g(&b);
    g.Clear(gfx::Color(255, 40, 60, 90));
    m_slider->DrawFace(&g, 8, 8, 8);
    SaveImage(b, "slider_face_test_symbol");
    // Body black, the value line yellow at track x 0.3 x 18 (pixel 8 + 8 + 43).
    EXPECT_EQ(b.GetPixel(20, 12).GetValue(), 0xFF000000u);
    const gfx::Color line = b.GetPixel(8 + 8 + 43, 8 + 12);
    EXPECT_GT(line.GetR(), 150);
    EXPECT_LT(line.GetB(), line.GetR());
    EXPECT_EQ(b.GetPixel(2, 2).GetValue(), gfx::Color(255, 40, 60, 90).GetValue());
}

} // namespace
