/*
 * Shows a small frameless picture window in the middle of the primary screen and takes it down
 * again by timer, input or close request. CSplash::Start makes the owner, which checks the command
 * line and creates the window; both live on the heap and end by deleting themselves. The closing
 * paths all go through PostClose, which queues PostNcDestroy on the event loop. That raises the
 * main window, deletes the splash window and then lets the owner delete itself, which nulls the
 * caller's pointer.
 */
#include "player/splash.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include "platform/gfx/graphics.h"
#include "player/command_line.h"
#include "player/exe_app.h"
#include "player/main_frame.h"

namespace {

constexpr UINT_PTR kSplashTimer = 1;
constexpr UINT kRetryMs = 100;
constexpr int kSplashWidth = 258;
constexpr int kSplashHeight = 62;

int g_liveSplashes = 0;

QWidget* WidgetOf(const CWnd& w) {
    return static_cast<QWidget*>(w.GetWidget());
}

// Null until the main frame exists and has a window of its own, which is how the timer tells that
// the splash may go.
CWnd* MainWindow() {
    CEXEApp* app = CEXEApp::Instance();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame && frame->HasWindow() ? frame : nullptr;
}

} // namespace

// ---- Picture ----------------------------------------------------------------------------------

bool CDib::LoadFromResource(UINT id) {
    // The old picture is dropped first, so after a failed load the object is empty and Draw
    // returns false.
    DeleteObject();
    if (id != IDB_SPLASH)
        return false;
    m_id = id;
    m_size = SIZE{kSplashWidth, kSplashHeight};
    return true;
}

bool CDib::Draw(gfx::Graphics& g) const {
    if (!m_id)
        return false;
    const float w = float(m_size.cx), h = float(m_size.cy);
    gfx::LinearGradientBrush shade(gfx::RectF(0, 0, w, h), gfx::Color(BYTE(24), BYTE(28), BYTE(36)),
                                   gfx::Color(BYTE(60), BYTE(70), BYTE(90)), 90.0f);
    g.FillRectangle(shade, 0.0f, 0.0f, w, h);
    gfx::SolidBrush line(gfx::Color(BYTE(120), BYTE(150), BYTE(200)));
    for (int i = 0; i < 24; ++i) {
        // The 24 bars are 2 wide and 4 apart, from x = 150 to 150 + 4 * 23 + 2 = 244, inside the
        // width of 258. Heights run from 6 to 24: i = 3 gives 6 + 21 % 19 = 8.
        const float x = 150.0f + 4.0f * float(i);
        const float bar = 6.0f + float((i * 7) % 19);
        g.FillRectangle(line, x, h - 10.0f - bar, 2.0f, bar);
    }
    return true;
}

void CDib::DeleteObject() {
    m_id = 0;
    m_size = SIZE{};
}

// ---- Window -----------------------------------------------------------------------------------

bool CSplashWnd::Create(UINT bitmapId, UINT duration, WORD flags, const CString& text) {
    if (!m_dib.LoadFromResource(bitmapId))
        return false;
    const SIZE size = m_dib.GetSize();
    m_duration = duration;
    m_flags = flags;
    m_text = text;
    if (!CWnd::Create(nullptr, RECT{0, 0, size.cx, size.cy}))
        return false;
    QWidget* w = WidgetOf(*this);
    // Qt hides a widget when its window flags change, so they are set before show().
    w->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect desktop = s->geometry();
        w->move(desktop.center() - QPoint(size.cx / 2, size.cy / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
    // With kNoTimer no tick ever comes, and the window stays until input or a close request ends
    // it.
    if (m_duration != CSplash::kNoTimer)
        SetTimer(kSplashTimer, m_duration);
    return true;
}

void CSplashWnd::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    m_dib.Draw(g);
    if (m_text.IsEmpty())
        return;
    gfx::Font font("Tahoma", 12.0f, gfx::FontStyleBold, gfx::Unit::Pixel);
    gfx::SolidBrush grey(gfx::Color(BYTE(128), BYTE(128), BYTE(128)));
    const float right = float(m_dib.GetSize().cx);
    g.DrawString(m_text, font, gfx::RectF(7.0f, 4.0f, right - 7.0f, 16.0f), nullptr, grey);
}

void CSplashWnd::OnTimer(UINT_PTR id) {
    if (id != kSplashTimer)
        return;
    // Without kSplashCloseAnyway the splash waits for a main window: the first look comes after
    // m_duration, the later ones 100 ms apart.
    if ((m_flags & kSplashCloseAnyway) || MainWindow())
        PostClose();
    else
        SetTimer(kSplashTimer, kRetryMs);
}

void CSplashWnd::InputClose() {
    if (m_flags & kSplashCloseOnInput)
        PostClose();
}

void CSplashWnd::OnKeyDown(UINT, UINT, UINT) { InputClose(); }
void CSplashWnd::OnLButtonDown(UINT, POINT) { InputClose(); }
void CSplashWnd::OnRButtonDown(UINT, POINT) { InputClose(); }
void CSplashWnd::OnMButtonDown(UINT, POINT) { InputClose(); }

void CSplashWnd::PostClose() {
    // Queued: the timer or input handler that asks for it must not delete its own widget.
    if (QWidget* w = WidgetOf(*this))
        QMetaObject::invokeMethod(w, [this] { PostNcDestroy(); }, Qt::QueuedConnection);
}

bool CSplashWnd::OnClose() {
    PostClose();
    return false;
}

void CSplashWnd::PostNcDestroy() {
    if (CWnd* main = MainWindow()) {
        if (QWidget* w = WidgetOf(*main)) {
            w->raise();
            w->activateWindow();
        }
    }
    // The owner is copied out because no member can be read after delete this. It is told last,
    // when the window is already gone.
    CSplash* owner = m_pOwner;
    DestroyWindow();
    delete this;
    if (owner)
        owner->OnWindowGone();
}

// ---- Owner ------------------------------------------------------------------------------------

CSplash::CSplash(UINT bitmapId, UINT duration, WORD flags, const CString& text, CSplash** ppSelf)
    : m_ppSelf(ppSelf), m_bitmapId(bitmapId), m_duration(duration), m_flags(flags), m_text(text) {
    ++g_liveSplashes;
}

CSplash::~CSplash() {
    --g_liveSplashes;
    if (m_ppSelf)
        *m_ppSelf = nullptr;
}

int CSplash::LiveCount() {
    return g_liveSplashes;
}

CSplash* CSplash::Start(UINT bitmapId, UINT duration, WORD flags, const CString& text, CSplash** ppSelf) {
    auto* splash = new CSplash(bitmapId, duration, flags, text, ppSelf);
    // InitInstance runs after construction, so an override of the virtual CreateSplashWnd is
    // reached. When it fails, the destructor also nulls *ppSelf.
    if (!splash->InitInstance()) {
        // Nothing is left running when no window could be shown.
        delete splash;
        return nullptr;
    }
    if (ppSelf)
        *ppSelf = splash;
    return splash;
}

bool CSplash::InitInstance() {
    if (!(m_flags & kSplashAlways)) {
        CCommandLineInfoEx info;
        if (CEXEApp* app = CEXEApp::Instance())
            ParseCommandLine(app->GetArgc(), app->GetArgv(), info);
        CString value;
        if (!info.m_bShowSplash || info.GetOption("nologo", value))
            return false;
    }
    m_pMainWnd = CreateSplashWnd(m_bitmapId, m_duration, m_flags, m_text);
    return m_pMainWnd != nullptr;
}

CSplashWnd* CSplash::CreateSplashWnd(UINT bitmapId, UINT duration, WORD flags, const CString& text) {
    auto* wnd = new CSplashWnd;
    if (!wnd->Create(bitmapId, duration, flags, text)) {
        delete wnd;
        return nullptr;
    }
    // Set only once Create has succeeded; a window that failed is deleted directly and never calls
    // back to the owner.
    wnd->m_pOwner = this;
    return wnd;
}

void CSplash::OnWindowGone() {
    m_pMainWnd = nullptr;
    delete this;
}
