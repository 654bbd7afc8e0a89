#include <gtest/gtest.h>

#include <vector>

#include "engine/load_progress.h"
#include "engine/synth.h"

namespace {

struct RecordingBar : IProgressControl {
    void SetRange(int low, int high) override {
        rangeLow = low;
        rangeHigh = high;
    }
    void SetPos(int pos) override { positions.push_back(pos); }
    int rangeLow = -1, rangeHigh = -1;
    std::vector<int> positions;
};

TEST(LoadProgressTest, RegistersWithTheEngineWhileItLives) {
    CSynth synth;
    {
        CLoadProgress progress(&synth, 10);
        EXPECT_EQ(synth.m_pLoadProgress, &progress);
        EXPECT_EQ(progress.m_cancelled, 0);
    }
    EXPECT_EQ(synth.m_pLoadProgress, nullptr);
}

TEST(LoadProgressTest, BarMovesAtModulesByTheStepRule) {
    CSynth synth;
    {
        // Below 100 items every module step moves the bar.
        CLoadProgress progress(&synth, 50);
        RecordingBar bar;
        progress.AttachControl(&bar);
        EXPECT_EQ(bar.rangeLow, 0);
        EXPECT_EQ(bar.rangeHigh, 50);
        EXPECT_EQ(bar.positions, std::vector<int>{0});
        for (int n = 0; n < 3; ++n)
            progress.Step(true);
        EXPECT_EQ(bar.positions, (std::vector<int>{0, 1, 2, 3}));
    }
    {
        CLoadProgress progress(&synth, 1000);
        EXPECT_EQ(progress.m_step, 10);
        RecordingBar bar;
        progress.AttachControl(&bar);
        bar.positions.clear();
        for (int n = 0; n < 1005; ++n)
            progress.Step(true);
        std::vector<int> expected;
        for (int pos = 10; pos <= 990; pos += 10)
            expected.push_back(pos);
        for (int pos = 991; pos <= 1000; ++pos)
            expected.push_back(pos);
        for (int extra = 0; extra < 5; ++extra)
            expected.push_back(1000); // clamped, still in the last stretch
        EXPECT_EQ(bar.positions, expected);
        EXPECT_EQ(progress.m_pos, 1000);
    }
}

TEST(LoadProgressTest, PlainStepsOnlyCount) {
    CSynth synth;
    CLoadProgress progress(&synth, 5);
    RecordingBar bar;
    progress.AttachControl(&bar);
    for (int n = 0; n < 8; ++n)
        progress.Step(false);
    EXPECT_EQ(progress.m_pos, 5);
    EXPECT_EQ(bar.positions, std::vector<int>{0});
    progress.Complete();
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 5}));
}

TEST(LoadProgressTest, WithoutAControlItCounts) {
    CSynth synth;
    CLoadProgress progress(&synth, 3);
    progress.Step(true);
    progress.Complete();
    EXPECT_EQ(progress.m_pos, 3);
    progress.SetStatusText("ignored");
}

} // namespace
