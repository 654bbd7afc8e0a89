// The keyboard focus hands the devices to the focused window's engine; a window without an
// engine and a window of no size keep working.
#include <memory>

#include "editor/editor_fixture.h"
#include "engine/synth.h"

namespace {

using namespace editortest;

// What the fake device layers were asked: "ds", "asio" or "midi" with the engine.
std::vector<std::pair<std::string, CSynth*>>& Calls() {
    static std::vector<std::pair<std::string, CSynth*>> calls;
    return calls;
}

class WindowFocusTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        Calls().clear();
        CSchematicWnd::DeviceLayers fake;
        fake.directSound = [](CSynth* s) { Calls().emplace_back("ds", s); };
        fake.asio = [](CSynth* s) { Calls().emplace_back("asio", s); };
        fake.midi = [](CSynth* s) { Calls().emplace_back("midi", s); };
        m_previous = CSchematicWnd::SetDeviceLayers(fake);
        m_synth2 = std::make_unique<CSynth>();
        m_wnd2 = std::make_unique<CSchematicWnd>();
        m_wnd2->Create(nullptr, RECT{0, 0, 200, 150});
        m_wnd2->SetSynth(m_synth2.get());
    }
    void TearDown() override {
        m_wnd2.reset();
        m_synth2.reset();
        CSchematicWnd::SetDeviceLayers(m_previous);
        Calls().clear();
        SchematicWndTest::TearDown();
    }
    static std::vector<std::pair<std::string, CSynth*>> HandOver(CSynth* s) {
        return {{"ds", s}, {"asio", s}, {"midi", s}};
    }

    CSchematicWnd::DeviceLayers m_previous;
    std::unique_ptr<CSynth> m_synth2;
    std::unique_ptr<CSchematicWnd> m_wnd2;
};

TEST_F(WindowFocusTest, DevicesFollowTheFocusBetweenTwoEngines) {
    CSchematicWnd* a = m_wnd.get();
    CSchematicWnd* b = m_wnd2.get();
    // Whatever focus events the windows had so far, b takes it first.
    b->OnSetFocus();
    Calls().clear();
    a->OnSetFocus();
    EXPECT_EQ(Calls(), HandOver(m_synth.get()));
    EXPECT_EQ(g_pActiveSchematicWnd, a);
    EXPECT_NE(a->m_cpuTimer, 0u);

    Calls().clear();
    b->OnSetFocus();
    EXPECT_EQ(Calls(), HandOver(m_synth2.get()));
    EXPECT_EQ(g_pActiveSchematicWnd, b);
    EXPECT_EQ(a->m_cpuTimer, 0u) << "the CPU readout moved";
    EXPECT_NE(b->m_cpuTimer, 0u);

    Calls().clear();
    a->OnSetFocus();
    EXPECT_EQ(Calls(), HandOver(m_synth.get()));
    Calls().clear();
    a->OnSetFocus();
    EXPECT_TRUE(Calls().empty()) << "focusing it again reopens nothing";
    EXPECT_EQ(g_pActiveSchematicWnd, a);

    // A shown front panel keeps the MIDI ports where they are.
    m_synth2->m_bPanelView = 1;
    b->OnSetFocus();
    EXPECT_EQ(Calls(), (std::vector<std::pair<std::string, CSynth*>>{{"ds", m_synth2.get()}, {"asio", m_synth2.get()}}));
    m_synth2->m_bPanelView = 0;

    // An engine being closed does not take DirectSound or ASIO.
    Calls().clear();
    m_synth->m_closing = 1;
    a->OnSetFocus();
    EXPECT_EQ(Calls(), (std::vector<std::pair<std::string, CSynth*>>{{"midi", m_synth.get()}}));
    m_synth->m_closing = 0;
}

TEST_F(WindowFocusTest, AWindowWithoutAnEngineTakesTheFocusSafely) {
    CSchematicWnd empty;
    empty.Create(nullptr, RECT{0, 0, 100, 100});
    empty.OnSetFocus();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(g_pActiveSchematicWnd, &empty);
    empty.OnTimer(5);
    empty.OnTimer(2);
    empty.OnDragTimer();
    EXPECT_FALSE(empty.ReturnFocusIfAsked());
    m_wnd->OnSetFocus();
    EXPECT_EQ(g_pActiveSchematicWnd, m_wnd.get());
    EXPECT_EQ(empty.m_cpuTimer, 0u);
}

TEST_F(WindowFocusTest, AWindowOfNoSizeKeepsWorking) {
    AddSwatch(2, 2);
    m_wnd->OnSize(0, 0, 0);
    m_wnd->RedrawNow();
    EXPECT_EQ(m_wnd->GetBackBuffer().GetWidth(), 0);
    m_wnd->m_modifier.m_selection = {CInstRef(Root()->GetContents()->GetInst(0))};
    m_wnd->RedrawNow();
    m_wnd->OnSize(0, 320, 240);
    m_wnd->RedrawNow();
    EXPECT_EQ(m_wnd->GetBackBuffer().GetWidth(), 320);
}

TEST_F(WindowFocusTest, TimersDispatchAndTheDestroyedWindowIsForgotten) {
    m_wnd->OnSetFocus();
    // Timer 3 (the commit) with nothing proposed starts no further timer.
    m_wnd->m_nLinkTimer = m_wnd->SetTimer(3, 1000);
    m_wnd->OnTimer(3);
    EXPECT_EQ(m_wnd->m_nLinkTimer, 0u);
    m_wnd->OnTimer(5);
    EXPECT_NE(m_wnd->m_cpuTimer, 0u) << "the CPU timer starts again";
    EXPECT_EQ(m_wnd->OnCreate(), 0);
    m_wnd2->OnSetFocus();
    m_wnd2.reset();
    EXPECT_EQ(g_pActiveSchematicWnd, nullptr);
    m_wnd->OnSetFocus(); // must not reach the destroyed window
    EXPECT_EQ(g_pActiveSchematicWnd, m_wnd.get());
}

} // namespace
