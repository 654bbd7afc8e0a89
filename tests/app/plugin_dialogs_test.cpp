// The plug-in choice and the custom dialog, offscreen: a chosen name or none, and synthetic mouse
// events reaching the owner with the kinds and grid positions of each message.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/app_options.h"
#include "components/gui/controls/plugin_dialogs.h"
#include "components/value/value_test_kit.h"
#include "model/mouse_event.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "support/test_env.h"

namespace {

// Owner of the custom dialog: active for x below 5 grid units; writes down what it gets.
class CMouseOwner : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CMouseOwner"; }
    // At 8 pixels per unit the limit of 5 units lies at pixel 40, so a press at pixel 24 is taken
    // and one at pixel 100 is refused.
    bool MouseClick(float x, float) override { return x < 5.0f; }
    // Copies the values out of the record, so the checks after DoModal use no pointer it held. A
    // null pixel pointer becomes -1, which no expected position equals.
    void MouseEvent(MouseEventRecord* r) override {
        m_events.push_back(
            {r->kind, r->x, r->y, r->pixel ? r->pixel->x : -1, r->scale, r->graphics != nullptr});
    }
    struct Event {
        int kind;
        float x, y;
        int pixelX;
        float scale;
        bool graphics;
    };
    std::vector<Event> m_events;
};

// Counted outside the fixture because the painter lambda captures nothing; the test sets it back
// to 0 before the dialog opens.
int g_paints = 0;

class DialogTest : public valuetest::ValueTest {
protected:
    // Qt needs its application object before the first widget, and that object goes on referring
    // to argc and argv, so all of them are static.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "dialogs";
        static char* argv[] = {name, nullptr};
        static CQtApplication* app = new CQtApplication(argc, argv); // kept to the end of the process
        (void)app;
    }
    // The old folder is saved before it is overwritten, because the options object is shared by
    // the whole process.
    void SetUp() override {
        ValueTest::SetUp();
        m_savedFolder = GetAppOptions()->m_pluginsFolder;
        m_dir = testenv::MakeTempSubdir("plugins");
        GetAppOptions()->m_pluginsFolder = m_dir.c_str();
    }
    // The owner painter is static state of the dialog class and would otherwise stay set for later
    // tests.
    void TearDown() override {
        GetAppOptions()->m_pluginsFolder = m_savedFolder;
        CKvCustomDlg::SetOwnerPainter(nullptr);
        ValueTest::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // when this returns.
    void Touch(const char* name) { std::ofstream(m_dir + "/" + name) << "x"; }

    // Runs fn on the modal dialog once it is up.
    static void WhenModal(std::function<void(QWidget*)> fn) {
        // A zero timer fires only once an event loop runs, here the one inside DoModal. WhenModal
        // must therefore be called before DoModal, which blocks until fn closes the dialog.
        QTimer::singleShot(0, [fn] { fn(QApplication::activeModalWidget()); });
    }

    CString m_savedFolder;
    std::string m_dir;
};

TEST_F(DialogTest, PluginChoiceGivesTheChosenNameOrNone) {
    Touch("zeta.so");
    Touch("Alpha.so");
    Touch("beta.so");
    Touch("notes.txt");
    // A folder whose name ends like a plug-in must not be listed.
    std::filesystem::create_directories(m_dir + "/folder.so");

    CDlgVstSelect chosen;
    CStringArray shown;
    WhenModal([&](QWidget* w) {
        ASSERT_NE(w, nullptr);
        // Qt's findChild goes by object name: 1043 is the list and 1044 the refresh button.
        auto* list = w->findChild<QListWidget*>("1043");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            shown.Add(CString(list->item(i)->text().toStdString()));
        // Refresh rereads the folder.
        Touch("gamma.so");
        // click() runs its handler before it returns, so row 2 is counted in the reread list:
        // Alpha, beta, gamma, zeta. In the first list row 2 was zeta.
        w->findChild<QPushButton*>("1044")->click();
        list->setCurrentRow(2);
        w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(chosen.DoModal(), IDOK);
    EXPECT_EQ(shown.vec(), (std::vector<CString>{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(chosen.m_names.vec(), (std::vector<CString>{"Alpha", "beta", "gamma", "zeta"}));
    EXPECT_EQ(chosen.m_selIndex, 2);
    EXPECT_EQ(chosen.m_selName, "gamma");

    CDlgVstSelect none;
    WhenModal([](QWidget* w) { w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    EXPECT_EQ(none.DoModal(), IDOK);
    // OK with no row selected still closes with IDOK, so callers must look at the index, not just
    // the result.
    EXPECT_EQ(none.m_selIndex, -1);
    EXPECT_TRUE(none.m_selName.IsEmpty());

    CDlgVstSelect cancelled;
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, CustomDialogHandsMouseEventsToItsOwner) {
    auto* owner = AddDirect<CMouseOwner>({}, {});
    CKvCustomDlg::SetOwnerPainter([](CInst*, gfx::Graphics* g, int w, int h) {
        ++g_paints;
        EXPECT_NE(g, nullptr);
        EXPECT_EQ(w, 240);
        EXPECT_EQ(h, 160);
    });
    CKvCustomDlg dlg;
    dlg.m_pOwner = owner;
    g_paints = 0;
    WhenModal([](QWidget* w) {
        ASSERT_NE(w, nullptr);
        // grab() renders at once, so a paint happens without a visible window.
        w->grab(); // paints through the owner
        // sendEvent delivers synchronously, which keeps the messages in the order sent. The first
        // button is the one that changed, the second set is what is held afterwards, so a release
        // passes NoButton there.
        auto send = [w](QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, buttons,
                          Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        send(QEvent::MouseMove, 16, 8, Qt::NoButton, Qt::NoButton);             // 3, active
        send(QEvent::MouseButtonPress, 24, 16, Qt::LeftButton, Qt::LeftButton); // 0, pressed
        send(QEvent::MouseMove, 80, 40, Qt::NoButton, Qt::LeftButton);          // 4
        send(QEvent::MouseButtonRelease, 80, 40, Qt::LeftButton, Qt::NoButton); // 2
        send(QEvent::MouseButtonPress, 100, 8, Qt::LeftButton, Qt::LeftButton); // 0, not pressed
        // Qt reports the left button as held, yet the kind is 3 and not 4: the owner refused the
        // press at 12.5 units, and that answer decides the kinds that follow.
        send(QEvent::MouseMove, 104, 8, Qt::NoButton, Qt::LeftButton);          // 3
        send(QEvent::MouseButtonRelease, 104, 8, Qt::LeftButton, Qt::NoButton); // 1
        send(QEvent::MouseButtonPress, 8, 8, Qt::RightButton, Qt::RightButton); // not the left button
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(dlg.DoModal(240, 160), IDOK);
    EXPECT_GT(g_paints, 0);
    struct Want {
        int kind;
        float x, y;
    };
    // Eight events are sent but seven are expected, the right button giving none. Positions are
    // pixels over 8, as 100 / 8 = 12.5, which floats hold exactly, so plain equality works.
    const Want want[] = {{3, 2, 1}, {0, 3, 2}, {4, 10, 5}, {2, 10, 5}, {0, 12.5f, 1}, {3, 13, 1}, {1, 13, 1}};
    // Fatal, because the loop below indexes m_events by the expected count.
    ASSERT_EQ(owner->m_events.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(owner->m_events[i].kind, want[i].kind) << i;
        EXPECT_EQ(owner->m_events[i].x, want[i].x) << i;
        EXPECT_EQ(owner->m_events[i].y, want[i].y) << i;
        EXPECT_EQ(owner->m_events[i].pixelX, int(want[i].x * 8)) << i;
        EXPECT_EQ(owner->m_events[i].scale, 8.0f) << i;
        EXPECT_TRUE(owner->m_events[i].graphics) << i;
    }
    EXPECT_EQ(dlg.m_bPressed, 0);
}

} // namespace
