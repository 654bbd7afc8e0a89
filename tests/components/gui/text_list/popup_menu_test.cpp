// The Qt popup menus offscreen: a plain menu as a QMenu with its submenu and check mark, a menu
// with column breaks in a popup of its own; both answer the chosen command to the owner window.
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "components/gui/controls_fixture.h"
#include "platform/ui/popup_menu.h"

namespace controlstest {
namespace {

// The owner window: records the commands it gets.
class CCommandView : public CTestView {
public:
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_COMMAND)
            commands.push_back(UINT(w));
        return CTestView::WindowProc(message, w, l);
    }
    std::vector<UINT> commands;
};

// Runs fn on the popup once it is up; closes any popup left after two seconds. The timers stop
// when the driver goes.
class CPopupDriver {
public:
    explicit CPopupDriver(std::function<void(QWidget*)> fn) {
        m_act.setSingleShot(true);
        QObject::connect(&m_act, &QTimer::timeout, [fn] {
            if (QWidget* popup = QApplication::activePopupWidget())
                fn(popup);
        });
        m_act.start(50);
        m_guard.setSingleShot(true);
        QObject::connect(&m_guard, &QTimer::timeout, [] {
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        m_guard.start(2000);
    }

private:
    QTimer m_act;
    QTimer m_guard;
};

std::unique_ptr<CPopupMenu> MakeMenu(UINT breakFlag) {
    auto menu = std::make_unique<CPopupMenu>();
    menu->AppendItem(0, 64000, "alpha");
    CPopupMenu* sub = menu->AppendPopup(0, std::make_unique<CPopupMenu>(), "more");
    sub->AppendItem(0, 64001, "beta");
    menu->AppendItem(breakFlag, 64002, "gamma");
    menu->AppendItem(0, 64003, "delta");
    EXPECT_TRUE(menu->CheckMenuItem(64001, true));
    EXPECT_FALSE(menu->CheckMenuItem(64009, true));
    return menu;
}

TEST_F(ControlsTest, QtMenuAnswersTheChoiceToTheOwner) {
    CCommandView owner;
    const auto menu = MakeMenu(0);
    EXPECT_FALSE(menu->HasColumnBreaks());
    bool checked = false;
    CPopupDriver driver([&checked](QWidget* popup) {
        auto* qmenu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(qmenu, nullptr);
        const QList<QAction*> actions = qmenu->actions();
        ASSERT_EQ(actions.size(), 4);
        ASSERT_NE(actions[1]->menu(), nullptr);
        checked = actions[1]->menu()->actions().value(0) && actions[1]->menu()->actions()[0]->isChecked();
        qmenu->setActiveAction(actions[2]);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(qmenu, &enter);
    });
    EXPECT_EQ(menu->TrackPopupMenu(TPM_RIGHTBUTTON, POINT{20, 20}, &owner), 64002u);
    EXPECT_TRUE(checked);
    EXPECT_EQ(owner.commands, std::vector<UINT>{64002});
}

TEST_F(ControlsTest, QtMenuWithColumnBreaksLaysOutColumns) {
    CCommandView owner;
    const auto menu = MakeMenu(MF_MENUBARBREAK);
    EXPECT_TRUE(menu->HasColumnBreaks());
    std::vector<QString> texts;
    bool besides = false;
    CPopupDriver driver([&](QWidget* popup) {
        const QList<QToolButton*> buttons = popup->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), 4);
        for (QToolButton* b : buttons)
            texts.push_back(b->text());
        // "gamma" starts the second column: beside "alpha", at the top.
        besides = buttons[2]->x() > buttons[0]->x() && buttons[2]->y() == buttons[0]->y() &&
                  buttons[3]->x() == buttons[2]->x() && buttons[3]->y() > buttons[2]->y();
        buttons[3]->click();
    });
    EXPECT_EQ(menu->TrackPopupMenu(0, POINT{20, 20}, &owner), 64003u);
    EXPECT_TRUE(besides);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "alpha");
    EXPECT_TRUE(texts[1].startsWith("more")) << texts[1].toStdString();
    EXPECT_EQ(owner.commands, std::vector<UINT>{64003});

    // Closed without a choice: no command.
    CPopupDriver closer([](QWidget* popup) { popup->close(); });
    EXPECT_EQ(menu->TrackPopupMenu(0, POINT{20, 20}, &owner), 0u);
    EXPECT_EQ(owner.commands.size(), 1u);
    EXPECT_GT(ui::GetMenuItemHeight(), 0);
}

} // namespace
} // namespace controlstest
