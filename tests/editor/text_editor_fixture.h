// An offscreen schematic window with the real editor windows installed, a Code component and a
// Text component, and a log of the edit notifications the window receives.
#pragma once
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codelang/code_edit.h"
#include "components/gui/controls/text_component.h"
#include "editor/code/code_edit_host.h"
#include "editor_fixture.h"
#include "platform/ui/cursor.h"
#include "platform/ui/in_place_edit.h"
#include "platform/ui/keyboard.h"

namespace editortest {

// One shape for two kinds of notification: for id 101 the last field is the record's own flag, for
// id 100 it is the click value. The texts are copied into CString members, so an entry stays
// readable after the message and its record are gone.
struct NotifyEntry {
    WPARAM id;
    CString before, after;
    int tab, flag;
};

// The schematic window, writing down every edit notification before handling it and every area
// it redraws through the back buffer.
class CLoggingWnd : public CSchematicWnd {
public:
    // The entry is written before the base class handles the message, so the log shows what was
    // reported and not what handling made of it. The id decides which record the cast of l
    // assumes; a sender must pair 101 with NMTEXTCHANGE and 100 with NMEDITEND.
    LRESULT WindowProc(UINT message, WPARAM id, LPARAM l) override {
        if (message == WM_NOTIFY) {
            if (id == 101) {
                const auto* r = reinterpret_cast<const NMTEXTCHANGE*>(l);
                log.push_back({id, r->before, r->after, r->tab, r->flag});
            } else if (id == 100) {
                const auto* r = reinterpret_cast<const NMEDITEND*>(l);
                log.push_back({id, r->oldText, r->newText, r->tab, r->click});
            } else {
                // For other ids the record behind l is left unread. They still add an entry, so a
                // test that expects a log of size 1 also proves that no other notification came.
                log.push_back({id, "", "", 0, 0});
            }
        }
        return CSchematicWnd::WindowProc(message, id, l);
    }
    void DrawCachedImage(const RECT& rect) override {
        cached.push_back(rect);
        CSchematicWnd::DrawCachedImage(rect);
    }
    std::vector<NotifyEntry> log;
    // Every area redrawn through the back buffer.
    std::vector<RECT> cached;
};

// A cursor that stays where the test puts it (screen pixels).
class CTestCursor : public ui::CursorBackend {
public:
    void SetVisible(bool) override {}
    POINT GetPos() override { return m_pos; }
    void SetPos(POINT p) override { m_pos = p; }
    POINT m_pos{0, 0};
};

class TextEditorTest : public SchematicWndTest {
protected:
    // The base set-up has already made a plain window. It is destroyed before the logging window
    // takes over the same engine, and the editor windows are installed before a test adds its
    // first component.
    void SetUp() override {
        SchematicWndTest::SetUp();
        InstallEditorTextWindows();
        m_wnd.reset();
        auto wnd = std::make_unique<CLoggingWnd>();
        wnd->Create(nullptr, RECT{0, 0, 480, 360});
        wnd->SetSynth(m_synth.get());
        wnd->ShowWindow(true);
        // The plain pointer is taken before the move, because wnd is empty afterwards. It gives
        // tests the log without casting m_wnd.
        m_log = wnd.get();
        m_wnd = std::move(wnd);
        ui::SetCursorBackend(&m_cursor);
        ProcessGuiEvents(10);
    }
    // The cursor backend is taken out while m_cursor still exists, and the window goes before the
    // base class tears down what it was attached to. The factories and the notifier are cleared
    // last, so they stay in place through the base tear-down.
    void TearDown() override {
        ui::SetCursorBackend(nullptr);
        ui::ClearKeyState();
        m_wnd.reset();
        ProcessGuiEvents(0);
        SchematicWndTest::TearDown();
        SetCodeEditWndFactory(nullptr);
        SetMultiLineEditWndFactory(nullptr);
        SetCodeEditNotifier(nullptr);
    }
    // The component joins the root module before it gets its mode and source, so connectors
    // declared by the source appear on a component that already has its place. Coordinates are
    // narrowed to BYTE: 300 would become 44.
    CInstCodeEdit* AddCode(int x, int y, int mode, const char* text) {
        auto* c = new CInstCodeEdit(m_synth.get(), Root(), Symbols()[kEdit], BYTE(x), BYTE(y));
        Root()->GetContents()->AddInst(c);
        c->SetMode(mode);
        c->SetSource(text);
        return c;
    }
    CInstMultiLineEdit* AddText(int x, int y, const char* text) {
        auto* t = new CInstMultiLineEdit(m_synth.get(), Root(), Symbols()[kEdit], BYTE(x), BYTE(y));
        Root()->GetContents()->AddInst(t);
        t->SetText(text);
        return t;
    }
    // Gives null when the component's window is not one of the real host windows, so a test can
    // check that they are installed.
    static CEditHostWnd* Host(CCodeEditWnd* w) { return dynamic_cast<CCodeEditHostWnd*>(w); }
    static CEditHostWnd* Host(CMultiLineEditWnd* w) { return dynamic_cast<CMultiLineEditHostWnd*>(w); }

    // sendEvent delivers directly and returns after handling, so callers can check results on the
    // next line without running the event loop.
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(w, &release);
    }
    // Only a to z get their own key code, 'c' being Key_A + 2; any other character goes out as
    // Key_A. The event's text carries the real character in both cases.
    static void Type(QWidget* w, const char* text) {
        for (const char* p = text; *p; ++p)
            Key(w, Qt::Key_A + (*p >= 'a' && *p <= 'z' ? *p - 'a' : 0), Qt::NoModifier, QString(QChar(*p)));
    }
    // Only the event is sent; the application's real focus does not move.
    static void FocusOut(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &out);
    }
    // A left press and release at a client point of the schematic window; the cursor goes there.
    void ClickWindow(POINT p) {
        auto* w = static_cast<QWidget*>(m_wnd->GetWidget());
        POINT screen = p;
        m_wnd->ClientToScreen(&screen);
        m_cursor.m_pos = screen;
        const QPointF local(p.x, p.y), global(screen.x, screen.y);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        // The buttons still held are none on release, while the press counts the left button as
        // held, which is how Qt reports a real click.
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // Keeps a picture for review under the build's artefacts.
    static void Keep(gfx::Bitmap& bitmap, const char* name) {
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "editor_text";
        std::filesystem::create_directories(dir);
        bitmap.Save((dir / (std::string(name) + ".png")).string());
    }
    size_t Undoable() const { return m_wnd->m_undoStack.GetUndoList().size(); }

    // Points at the same object as m_wnd and does not own it; valid from the end of SetUp until
    // TearDown resets the window.
    CLoggingWnd* m_log = nullptr;
    CTestCursor m_cursor;
};

} // namespace editortest
