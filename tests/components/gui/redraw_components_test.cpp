// Redraw components on the shared 10 ms ticker, ticked by the test: collapsing during
// automation, HiRes, Redraw Area's union and resend, the limiter's window and Suspend Redraws.
// Also a request from another thread during automation, served on the GUI thread.
#include <gtest/gtest.h>

#include <thread>

#include "components/gui/panel/redraw_components.h"
#include "draw_fixture.h"
#include "engine/automation.h"
#include "engine/synth.h"
#include "platform/gfx/path.h"
#include "platform/ui/application.h"

namespace drawtest {
namespace {

// The View above: logs the requests that come up.
class CViewSink : public CInst {
public:
    using CInst::CInst;
    void R2L_Redraw(int, int) override { ++m_full; }
    void R2L_RedrawRegion(int, const gfx::GraphicsPath* region, int) override {
        m_regions.push_back(region ? region->GetBounds() : gfx::RectF());
    }
    int m_full = 0;
    std::vector<gfx::RectF> m_regions;
};

class CCount : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, int) override { ++m_count; }
    int m_count = 0;
};

class RedrawComponentsTest : public DrawTest {
protected:
    static constexpr int kSink = 331, kCount = 332;
    void SetUp() override {
        DrawTest::SetUp();
        const int v = ctView;
        Connectors(kSink, {}, {v});
        Connectors(kCount, {ctTrigger}, {});
        Connectors(132, {v, ctTrigger, ctBoolean}, {v});
        Connectors(131, {v, ctArea, ctTrigger, ctBoolean}, {v});
        Connectors(478, {ctTrigger}, {ctTrigger});
        Connectors(477, {}, {ctBoolean});
        g_automating = false;
        m_sink = Make<CViewSink>(kSink);
    }
    void TearDown() override {
        g_automating = false;
        DrawTest::TearDown();
    }
    void Tick() {
        ASSERT_NE(g_ticker100.master, nullptr);
        g_ticker100.master->OnTick();
    }
    CViewSink* m_sink = nullptr;
};

TEST_F(RedrawComponentsTest, RedrawCollapsesDuringAutomationUnlessHiRes) {
    auto* redraw = Make<CInstDrawInvalidate>(132);
    Link(m_module, m_sink, 0, redraw, 0);
    CConst* hiRes = Bool(redraw, 2, false);

    for (int i = 0; i < 3; ++i)
        redraw->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    EXPECT_EQ(m_sink->m_full, 3) << "outside automation every DoIt redraws at once";

    g_automating = true;
    for (int i = 0; i < 10; ++i)
        redraw->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    EXPECT_EQ(m_sink->m_full, 3);
    Tick();
    EXPECT_EQ(m_sink->m_full, 4) << "ten during automation: one, at the tick";
    Tick();
    EXPECT_EQ(m_sink->m_full, 4);

    hiRes->m_bool = true;
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    for (int i = 0; i < 10; ++i)
        redraw->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    EXPECT_EQ(m_sink->m_full, 14) << "HiRes draws on demand";
}

TEST_F(RedrawComponentsTest, SuspendedRedrawsAreDroppedAndReported) {
    auto* redraw = Make<CInstDrawInvalidate>(132);
    Link(m_module, m_sink, 0, redraw, 0);
    auto* suspend = Make<CInstSuspendRedraws>(477);
    EXPECT_FALSE(suspend->R2L_GetBoolean(1, 0));
    // A change bracket (a preset change) is a suspension.
    m_synth->BeginChange(false, false, false);
    EXPECT_TRUE(suspend->R2L_GetBoolean(2, 0));
    m_synth->EndChange(false, false, false);
    EXPECT_FALSE(suspend->R2L_GetBoolean(3, 0));
    ++m_synth->m_changeDepth;
    EXPECT_TRUE(suspend->R2L_GetBoolean(1, 0));
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    g_automating = true;
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    Tick();
    EXPECT_EQ(m_sink->m_full, 0);

    // A wait taken before the suspension is dropped at the tick inside it.
    --m_synth->m_changeDepth;
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 1);
    ++m_synth->m_changeDepth;
    Tick();
    EXPECT_FALSE(redraw->m_pending);
    --m_synth->m_changeDepth;
    Tick();
    EXPECT_EQ(m_sink->m_full, 0);
}

TEST_F(RedrawComponentsTest, RedrawAreaUnionAtTheTickAndResend) {
    auto* redraw = Make<CInstDrawInvalidateArea>(131);
    Link(m_module, m_sink, 0, redraw, 0);
    CConst* area = Const(kConstArea);
    area->m_area = Area{1, 1, 2, 2};
    Link(m_module, area, 0, redraw, 1);

    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    ASSERT_EQ(m_sink->m_regions.size(), 1u);
    EXPECT_EQ(m_sink->m_regions[0], gfx::RectF(1, 1, 2, 2));

    g_automating = true;
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    area->m_area = Area{10, 10, 1, 1};
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 2); // merged into the waiting one
    area->m_area = Area{5, 6, 1, 1};
    EXPECT_EQ(m_sink->m_regions.size(), 1u);
    Tick();
    ASSERT_EQ(m_sink->m_regions.size(), 2u);
    EXPECT_EQ(m_sink->m_regions[1], gfx::RectF(1, 1, 5, 6))
        << "the first area joined with the one at the tick";

    // Unlinked Area: the previous region again.
    g_automating = false;
    Unlink(area->GetOutput(0)->GetLink(0));
    redraw->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    ASSERT_EQ(m_sink->m_regions.size(), 3u);
    EXPECT_EQ(m_sink->m_regions[2], gfx::RectF(1, 1, 5, 6));

    auto* fresh = Make<CInstDrawInvalidateArea>(131);
    Link(m_module, m_sink, 0, fresh, 0);
    fresh->L2R_TriggerId(m_synth->NextTriggerId(), 2);
    EXPECT_EQ(m_sink->m_regions.size(), 3u) << "nothing before it ever had a region";
}

TEST_F(RedrawComponentsTest, LimiterPassesTheFirstAndCollapsesTheRestToTheTick) {
    auto* limiter = Make<CInstRedrawLimiter>(478);
    auto* count = Make<CCount>(kCount);
    Link(m_module, limiter, 0, count, 0);
    count->m_count = 0;

    // Triggers at 0, 2 and 5 ms after a tick: once at once, once at the next tick.
    for (int i = 0; i < 3; ++i)
        limiter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    EXPECT_EQ(count->m_count, 1);
    Tick();
    EXPECT_EQ(count->m_count, 2);
    Tick();
    EXPECT_EQ(count->m_count, 2) << "an empty period sends nothing";

    // One trigger in a period: nothing more at the tick.
    limiter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    Tick();
    EXPECT_EQ(count->m_count, 3);

    // During automation every trigger waits for the tick.
    g_automating = true;
    limiter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    limiter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    EXPECT_EQ(count->m_count, 3);
    Tick();
    EXPECT_EQ(count->m_count, 4);

    // Inside a suspension nothing is sent at the tick.
    limiter->L2R_TriggerId(m_synth->NextTriggerId(), 0);
    ++m_synth->m_changeDepth;
    Tick();
    --m_synth->m_changeDepth;
    EXPECT_EQ(count->m_count, 4);
}

// A DoIt from another thread outside automation is posted, and runs on the GUI thread.
TEST_F(RedrawComponentsTest, RequestFromAnotherThreadRunsOnTheGuiThread) {
    if (!CQtApplication::Instance()) {
        static int argc = 1;
        static char name[] = "components_gui_tests";
        static char* argv[] = {name, nullptr};
        static CQtApplication* app = new CQtApplication(argc, argv); // kept to the end of the process
        (void)app;
    }
    auto* redraw = Make<CInstDrawInvalidate>(132);
    Link(m_module, m_sink, 0, redraw, 0);
    const int id = m_synth->NextTriggerId();
    std::thread midi([&] {
        g_automating = true;
        redraw->L2R_TriggerId(id, 1);
        g_automating = false;
        redraw->L2R_TriggerId(id + 1, 1);
    });
    midi.join();
    EXPECT_EQ(m_sink->m_full, 0) << "nothing ran on the other thread";
    EXPECT_FALSE(redraw->m_pending) << "the request outside automation took the waiting one";
    ProcessGuiEvents(20);
    EXPECT_EQ(m_sink->m_full, 1) << "the posted one";
    Tick();
    EXPECT_EQ(m_sink->m_full, 1) << "the one outside automation cleared the wait";

    // Deleted before the GUI thread runs the posted request: it is dropped.
    std::thread late([&] { redraw->L2R_TriggerId(id + 2, 1); });
    late.join();
    m_module->GetContents()->DeleteInst(redraw);
    ProcessGuiEvents(20);
    EXPECT_EQ(m_sink->m_full, 1);
}

} // namespace
} // namespace drawtest
