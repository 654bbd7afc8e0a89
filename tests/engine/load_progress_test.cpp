/*
 * Checks how CLoadProgress counts items, when it moves a progress bar and what happens to events
 * that arrive while a step pumps the Qt queue. Step(false) only counts, Step(true) can also move
 * the bar and pump, and Complete brings both count and bar to the total. Most tests attach a bar
 * that records each position sent to it; one uses real Qt widgets through the adapters. The queued
 * calls need the application instance that the test environment sets up.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "engine/load_progress.h"
#include "platform/ui/progress_adapters.h"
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
        // Drops the 0 that attaching sends, so the comparison below covers the steps alone.
        bar.positions.clear();
        for (int n = 0; n < 1005; ++n)
            progress.Step(true);
        // With 1000 items and a step of 10 the bar moves at 10, 20, up to 990, then at every
        // module step from 991 on, where fewer than 10 items remain. Steps 1001 to 1005 leave the
        // count at 1000 but still send it.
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
    // Eight steps against a total of 5 stop counting at 5. Even reaching the total does not move
    // the bar on plain steps; the 5 below comes from Complete.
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
    // The single step counted 1; Complete raised it to the total of 3 with no bar attached.
    EXPECT_EQ(progress.m_pos, 3);
    progress.SetStatusText("ignored");
}



// A Qt progress bar and status line through the adapters; a Cancel queued as a Qt event is seen
// by the pumping step, and the caller stops before its next item.
TEST(LoadProgressQtTest, QtBarFollowsAndAQueuedCancelStopsTheSave) {
    CSynth synth;
    QProgressBar bar;
    QLabel label;
    std::vector<int> values;
    // Qt emits valueChanged only when the value differs from the last one, so a position sent
    // twice in a row would show up once.
    QObject::connect(&bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    CLoadProgress progress(&synth, 1000);
    CQtProgressBar control(&bar);
    CQtStatusText status(&label);
    progress.AttachControl(&control);
    progress.SetStatusWindow(&status);
    progress.SetStatusText("Saving");
    EXPECT_EQ(label.text(), QString("Saving"));
    EXPECT_EQ(bar.maximum(), 1000);

    // 100 modules of nine components each, a module stepping after its components.
    int written = 0;
    for (int module = 0; module < 100 && !progress.IsCancelled(); ++module) {
        for (int c = 0; c < 9; ++c) {
            progress.Step(false);
            ++written;
        }
        progress.Step(true);
        ++written;
    }
    // Each module's Step(true) lands on a multiple of 10, so each one moves the bar. Items 991 to
    // 999 are plain steps, which is why the last stretch adds only 1000 here.
    std::vector<int> expected = {0}; // attaching
    for (int pos = 10; pos <= 1000; pos += 10)
        expected.push_back(pos);
    EXPECT_EQ(values, expected);
    EXPECT_EQ(written, 1000);

    CLoadProgress second(&synth, 1000);
    second.AttachControl(&control);
    // Being queued, the call runs only when a step pumps events. Items 0 to 8 are plain steps and
    // leave it waiting; item 9 is the module step that delivers it. That item is still counted,
    // and the check before item 10 ends the loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&second] { second.m_cancelled = 1; }, Qt::QueuedConnection);
    written = 0;
    for (int item = 0; item < 1000; ++item) {
        if (second.IsCancelled())
            break;
        second.Step(item % 10 == 9);
        ++written;
    }
    EXPECT_EQ(written, 10); // the first module's pump saw the click
}

// A step reached from inside its own pump only counts: no second pump, and the bar never
// moves back.
TEST(LoadProgressQtTest, StepInsideItsOwnPumpOnlyCounts) {
    CSynth synth;
    CLoadProgress progress(&synth, 50);
    RecordingBar bar;
    progress.AttachControl(&bar);
    int nested = 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ++nested;
            progress.Step(true);
            progress.Step(true);
        },
        Qt::QueuedConnection);
    // The outer step counts 1 and pumps; the two nested steps raise the count to 3 without
    // touching the bar. The outer step then sends the count as it stands after the pump, 3 rather
    // than 1, so the bar skips the values between.
    progress.Step(true);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(progress.m_pos, 3);
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 3}));
    // Shows that pumping once does not block later steps: the next one moves the bar again, to 4.
    progress.Step(true);
    EXPECT_EQ(bar.positions, (std::vector<int>{0, 3, 4}));
}

} // namespace
