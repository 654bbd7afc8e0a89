// The Multi-line Edit: its window over the body while the view shows the module, typing, texts
// that arrive while hidden or from a worker thread's wave, and moves and zoom.
#include <QPlainTextEdit>

#include <thread>

#include "components/gui/controls/multiline_edit.h"
#include "holders_fixture.h"
#include "model/inst_output.h"
#include "platform/base/propagation.h"

namespace holderstest {
namespace {

constexpr short kEditML = 25;

class MultiLineEditTest : public HoldersTest {
protected:
    void SetUp() override {
        HoldersTest::SetUp();
        m_source = AddValueSource(ctString);
        m_edit = Add<CInstEditML>(kEditML, nullptr, 3, 4);
        m_probe = AddProbe({ctString});
        Link(m_source, 0, m_edit, 0);
        Link(m_edit, 0, m_probe, 0);
        Reset(m_probe);
    }
    QPlainTextEdit* Window() const {
        return m_edit->m_pWnd ? static_cast<QPlainTextEdit*>(m_edit->m_pWnd->GetWidget()) : nullptr;
    }

    CValueSource* m_source = nullptr;
    CInstEditML* m_edit = nullptr;
    CProbeInst* m_probe = nullptr;
};

TEST_F(MultiLineEditTest, ATextArrivingWhileHiddenIsStoredAndSentWhenShown) {
    EXPECT_EQ(m_edit->GetTypeName(), "Multi-line Edit");
    EXPECT_EQ(m_edit->GetHelpText(), "");
    const int id = NextId();
    m_source->text = "first\r\nsecond";
    m_edit->L2R_TriggerId(id, 0);
    EXPECT_EQ(m_edit->m_text, "first\r\nsecond");
    EXPECT_EQ(m_probe->sends, 0);
    EXPECT_EQ(m_edit->GetOutput(0)->R2L_GetString(NextId()), "first\r\nsecond");

    const int next = m_synth->m_codeVersion;
    m_edit->AttachView(&m_view, 8.0f, 0, 0);
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->parentWidget(), m_view.Widget());
    ASSERT_EQ(m_probe->ids.size(), 1u);
    EXPECT_GE(m_probe->ids[0], next);
    EXPECT_NE(m_probe->ids[0], id);

    // Shown again with the same text: nothing new is sent.
    m_edit->AttachView(&m_view, 8.0f, 0, 0);
    EXPECT_EQ(m_probe->sends, 1);
    // While shown, an arriving text goes into the window and out with a fresh id.
    m_source->text = "third";
    m_edit->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(Window()->toPlainText(), "third");
    EXPECT_EQ(m_probe->sends, 2);
    EXPECT_EQ(m_probe->texts.back(), "third");

    m_edit->DetachView();
    EXPECT_EQ(m_edit->m_pWnd, nullptr);
    EXPECT_EQ(m_edit->m_text, "third");
}

// A wave on a worker thread (as a Trigger Thread runs it) leaves the window alone: the text goes
// to the GUI thread, which shows it and sends it on; a component gone by then is skipped.
TEST_F(MultiLineEditTest, ATextFromAWorkerThreadReachesTheWindowOnTheGuiThread) {
    m_edit->AttachView(&m_view, 8.0f, 0, 0);
    ASSERT_NE(Window(), nullptr);
    Reset(m_probe);
    const auto deliver = [&](const char* text) {
        m_source->text = text;
        const int id = NextId();
        std::thread worker([&] {
            CPropagationLock wave;
            m_edit->L2R_TriggerId(id, 0);
        });
        worker.join();
    };
    deliver("from a worker");
    EXPECT_EQ(m_edit->m_text, "from a worker");
    EXPECT_EQ(Window()->toPlainText(), "") << "the worker touched no widget";
    EXPECT_EQ(m_probe->sends, 0);
    ProcessGuiEvents(5);
    EXPECT_EQ(Window()->toPlainText(), "from a worker");
    EXPECT_EQ(m_probe->sends, 1);
    EXPECT_EQ(m_probe->texts.back(), "from a worker");

    deliver("too late");
    Root()->GetContents()->DeleteInst(m_edit);
    m_edit = nullptr;
    const int sends = m_probe->sends; // the unlink may send
    ProcessGuiEvents(5);
    EXPECT_EQ(m_probe->sends, sends) << "the update of the deleted component was skipped";
}

TEST_F(MultiLineEditTest, TypingSendsOncePerChangeWithAFreshId) {
    m_edit->AttachView(&m_view, 8.0f, 0, 0);
    ASSERT_NE(Window(), nullptr);
    Window()->setFocus();
    Type(Window(), "ab");
    EXPECT_EQ(m_probe->texts, (std::vector<CString>{"a", "ab"}));
    ASSERT_EQ(m_probe->ids.size(), 2u);
    EXPECT_LT(m_probe->ids[0], m_probe->ids[1]);
    EXPECT_EQ(m_edit->m_text, "ab");
}

TEST_F(MultiLineEditTest, TheWindowFollowsMovesScrollAndZoom) {
    m_edit->AttachView(&m_view, 8.0f, 0, 0);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->geometry(), QRect(40, 48, 256, 304));
    m_edit->OffsetPosition(2, 1, 8.0f);
    EXPECT_EQ(Window()->geometry(), QRect(56, 56, 256, 304));
    m_edit->SetPosition(1, 1, 8.0f);
    EXPECT_EQ(Window()->geometry(), QRect(24, 24, 256, 304));
    // The view shows the module at another zoom and scroll.
    m_edit->AttachView(&m_view, 4.0f, 10, 20);
    EXPECT_EQ(Window()->geometry(), QRect(2, -8, 128, 152));
    m_edit->SetPosition(3, 3, 4.0f);
    EXPECT_EQ(Window()->geometry(), QRect(10, 0, 128, 152));
}

TEST_F(MultiLineEditTest, TheRecordIsTheText) {
    m_edit->m_text = "line one\r\nline two";
    const std::vector<BYTE> saved = Save(m_edit);
    auto* copy = Add<CInstEditML>(kEditML);
    EXPECT_EQ(Load(copy, saved, 3), saved.size());
    EXPECT_EQ(copy->m_text, "line one\r\nline two");
}

} // namespace
} // namespace holderstest
