// The colour chooser and the HTML dialog, offscreen: the real colour dialog answered through its
// window, an answerer in its place, a close from inside the loop; the HTML page rewritten and
// its two elements, and a dialog without a window.
#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "platform/ui/colour_chooser.h"
#include "platform/ui/html_dialog.h"

namespace {

class DialogWindowsTest : public testing::Test {
protected:
    void TearDown() override { SetColourAnswerer(nullptr); }
    // Runs fn on the modal dialog once it is up.
    static void WhenModal(std::function<void(QWidget*)> fn) {
        QTimer::singleShot(0, [fn] { fn(QApplication::activeModalWidget()); });
    }
    CScopedMessageRecorder m_messages;
};

TEST_F(DialogWindowsTest, ColourDialogOpensWithTheInitialColourAndGivesTheChoice) {
    struct Case {
        const char* name;
        std::function<void(QColorDialog*, CColourChooser&)> act;
        bool ok;
        COLORREF chosen;
    };
    const Case cases[] = {
        {"OK",
         [](QColorDialog* d, CColourChooser&) {
             d->setCurrentColor(QColor(10, 20, 30));
             d->accept();
         },
         true, RGB(10, 20, 30)},
        {"Cancel",
         [](QColorDialog* d, CColourChooser&) {
             d->setCurrentColor(QColor(10, 20, 30));
             d->reject();
         },
         false, RGB(1, 2, 3)},
        // The owner goes away while the dialog waits: closed, and the choice counts for nothing.
        {"Close",
         [](QColorDialog* d, CColourChooser& c) {
             d->setCurrentColor(QColor(10, 20, 30));
             c.Close();
         },
         false, RGB(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CColourChooser chooser;
        QColor opened;
        bool wasOpen = false;
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QColorDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            opened = dialog->currentColor();
            wasOpen = chooser.IsOpen();
            c.act(dialog, chooser);
        });
        COLORREF chosen = RGB(1, 2, 3);
        EXPECT_EQ(chooser.DoModal(RGB(200, 100, 50), &chosen), c.ok);
        EXPECT_EQ(opened, QColor(200, 100, 50));
        EXPECT_TRUE(wasOpen);
        EXPECT_FALSE(chooser.IsOpen());
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(DialogWindowsTest, AnAnswererStandsInForTheDialog) {
    COLORREF seen = 0;
    SetColourAnswerer([&](CColourChooser& chooser, COLORREF initial, COLORREF* chosen) {
        EXPECT_TRUE(chooser.IsOpen());
        seen = initial;
        *chosen = RGB(7, 8, 9);
        return true;
    });
    CColourChooser chooser;
    COLORREF chosen = 0;
    EXPECT_TRUE(chooser.DoModal(RGB(4, 5, 6), &chosen));
    EXPECT_EQ(seen, RGB(4, 5, 6));
    EXPECT_EQ(chosen, RGB(7, 8, 9));

    // Closed inside the answerer: cancelled, whatever the answer, and so is any later run.
    SetColourAnswerer([](CColourChooser& chooser, COLORREF, COLORREF* chosen) {
        chooser.Close();
        *chosen = RGB(7, 8, 9);
        return true;
    });
    CColourChooser closed;
    chosen = 0;
    EXPECT_FALSE(closed.DoModal(RGB(4, 5, 6), &chosen));
    EXPECT_EQ(chosen, 0u);
    SetColourAnswerer([](CColourChooser&, COLORREF, COLORREF*) { return true; });
    EXPECT_FALSE(closed.DoModal(RGB(4, 5, 6), &chosen));
}

TEST_F(DialogWindowsTest, HtmlDialogRewritesItsPageAndHidesOnItsElements) {
    CKvDHtmlDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_FALSE(dialog.IsWindowVisible());
    dialog.ShowWindow(true);
    dialog.SetText("<p>first <b>page</b></p>");
    dialog.SetText("<p>second</p>");
    EXPECT_EQ(dialog.GetDocumentText(), "second");

    QTextBrowser* browser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "CKvDHtmlDialog")
            browser = w->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // A left click on a link of the page: press and release in the middle of its text.
    auto click = [browser](const QString& linkText) {
        QTextCursor found = browser->document()->find(linkText);
        ASSERT_FALSE(found.isNull()) << linkText.toStdString();
        QTextCursor start = found;
        start.setPosition(found.selectionStart());
        const QRect a = browser->cursorRect(start);
        const QRect b = browser->cursorRect(found);
        const QPointF at((a.center().x() + b.center().x()) / 2.0, a.center().y());
        QWidget* viewport = browser->viewport();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &e);
        }
    };
    dialog.SetText("<p>Sure?</p><p><a href=\"#ButtonOK\">Yes</a> <a href=\"ButtonCancel\">No</a> "
                   "<a href=\"http://example.com/\">Elsewhere</a></p>");
    for (const char* link : {"Yes", "No"}) {
        SCOPED_TRACE(link);
        dialog.ShowWindow(true);
        ASSERT_TRUE(dialog.IsWindowVisible());
        click(link);
        EXPECT_FALSE(dialog.IsWindowVisible());
    }
    // Other links neither close the dialog nor leave the page.
    dialog.ShowWindow(true);
    click("Elsewhere");
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(dialog.GetDocumentText(), "Sure?\nYes No Elsewhere");
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(DialogWindowsTest, HtmlDialogWithoutWindowSaysSoOnEveryText) {
    CKvDHtmlDialog dialog; // never created
    dialog.SetText("a");
    dialog.SetText("b");
    EXPECT_EQ(m_messages.Texts(), (std::vector<CString>{"CKvDHtmlDialog::SetText> pDoc==NULL",
                                                        "CKvDHtmlDialog::SetText> pDoc==NULL"}));
    EXPECT_EQ(dialog.GetDocumentText(), "");
}

} // namespace
