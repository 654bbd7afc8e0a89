/*
 * Runs the player's view: it loads the document once, paints progress meanwhile, then hosts the
 * schematic window as its child. OnInitialUpdate starts a timer, and its tick leads to LoadOnce,
 * which registers LoadProgressHook with the synth and has the document read its payload. While
 * that call runs, the hook passes module reads to DrawLoadProgress, which repaints and pumps GUI
 * events, so other handlers can run in the middle of a load. Afterwards notifications from the
 * schematic window become frame commands, and ToggleFullScreen switches the view between a child
 * of the frame and a top-level window of its own.
 */
#include "player/exe_view.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "model/inst_custom.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "player/exe_app.h"
#include "player/main_frame.h"

// Recomputed on each ToggleFullScreen: the available area of the first screen that is not the
// primary one, with exclusive right and bottom edges. It stays empty when there is just one
// screen.
RECT g_secondMonitorRect{};

namespace {
// The view that LoadProgressHook reaches.
CEXEView* g_progressView = nullptr;
constexpr int kModuleReadCode = 10;

// Empty-front-panel picture 200 x 100.
constexpr int kEmptyPanelWidth = 200;
constexpr int kEmptyPanelHeight = 100;

// The result may be null, so callers test it before use.
QWidget* WidgetOf(const CWnd& w) {
    return static_cast<QWidget*>(w.GetWidget());
}

// Loading picture: 42 x 6.
void DrawLoadingPicture(gfx::Graphics& g, int x, int y) {
    gfx::SolidBrush dot(gfx::Color(BYTE(128), BYTE(128), BYTE(128)));
    for (int i = 0; i < 4; ++i)
        g.FillRectangle(dot, float(x + 12 * i), float(y), 6.0f, 6.0f);
}

void DrawEmptyPanelPicture(gfx::Graphics& g) {
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    g.FillRectangle(gfx::SolidBrush(gfx::Color(BYTE(40), BYTE(40), BYTE(40))), 0.0f, 0.0f, float(kEmptyPanelWidth),
                    float(kEmptyPanelHeight));
    g.FillRectangle(gfx::SolidBrush(gfx::Color(BYTE(70), BYTE(70), BYTE(70))), 8.0f, 8.0f,
                    float(kEmptyPanelWidth - 16), float(kEmptyPanelHeight - 16));
}

} // namespace

// The user data serves only as an on/off flag; the view itself is found through g_progressView.
// LoadOnce therefore has to set a nonzero value, or no progress is drawn.
intptr_t LoadProgressHook(intptr_t userData, int code, void* /*argument*/) {
    if (userData && code == kModuleReadCode && g_progressView)
        g_progressView->DrawLoadProgress();
    return 0;
}

CEXEView::CEXEView(CMainFrame* frame, CEXEDoc* doc) : m_pFrame(frame), m_pDoc(doc) {}

// The synth belongs to the document and can outlive this view, so the hook is taken back, but only
// if it is still ours. A non-null m_pDoc must still be alive at this point.
CEXEView::~CEXEView() {
    if (g_progressView == this)
        g_progressView = nullptr;
    if (m_pDoc && m_pDoc->m_synth.m_hostCallback == &LoadProgressHook)
        m_pDoc->m_synth.m_hostCallback = nullptr;
}

bool CEXEView::CreateView(CMainFrame* parent, const RECT& rect) {
    if (!Create(parent, rect))
        return false;
    // The child's rectangle is relative to this view, so only the size of rect is kept: {10, 20,
    // 810, 620} gives {0, 0, 800, 600}.
    RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    // Right clicks no front-panel control took come back from the schematic window.
    return m_schematicWnd.Create(this, client);
}

void CEXEView::OnInitialUpdate() {
    m_schematicWnd.SetSynth(&m_pDoc->m_synth);
    if (m_pDoc->IsFrontPanelEmpty())
        m_schematicWnd.ShowWindow(false);
    // Loading from a timer tick lets this function return to the event loop before the long,
    // blocking load begins.
    m_startTimer = SetTimer(kStartTimer, kStartDelayMs);
}

void CEXEView::OnTimer(UINT_PTR id) {
    if (id == kStartTimer)
        LoadOnce();
}

// m_bLoading makes the load happen once, and m_bInLoad stops a second entry while events are
// pumped inside the first. Both are tested after the timer is killed, so a late tick does no harm.
void CEXEView::LoadOnce() {
    KillTimer(m_startTimer);
    if (!m_bLoading || m_bInLoad)
        return;
    m_bInLoad = true;
    g_progressView = this;
    m_pDoc->m_synth.m_hostCallback = &LoadProgressHook;
    m_pDoc->m_synth.m_hostUserData = 1;
    // Full screen comes before the load so that the loading picture appears there; pumping events
    // lets the new window show and paint before the load blocks.
    if (g_startFullScreen) {
        ToggleFullScreen(false);
        ProcessGuiEvents();
    }
    m_schematicWnd.SetSynth(&m_pDoc->m_synth);
    // Returns when the load has ended; LoadProgressHook fires during this call. The menus, title
    // and panel test below depend on what it loaded.
    m_pDoc->LoadFromPayload();
    // From here on, painting shows the panel instead of the loading picture, so this must precede
    // the redraws below.
    m_bLoading = 0;
    if (m_pFrame->m_hasMenu) {
        m_pDoc->BuildAudioMenu(m_pFrame->m_menu);
        m_pDoc->BuildMidiOutMenu(m_pFrame->m_menu);
        m_pDoc->BuildMidiInMenu(m_pFrame->m_menu);
    }
    m_pDoc->SetTitleFromSchematic();
    m_schematicWnd.SetEditEnabled(false);
    m_schematicWnd.SetNavigateEnabled(false);
    m_schematicWnd.ShowWindow(!m_pDoc->IsFrontPanelEmpty());
    // The components of the shown module get the window, zoom and origin, then all is drawn.
    m_schematicWnd.OnDragTimer();
    m_schematicWnd.RedrawAll();
    if (!g_startFullScreen)
        m_pFrame->DrawMenuBar();
    m_pFrame->OnCommand(ID_AFTER_LOAD);
    Invalidate();
    m_bInLoad = false;
    // A close asked for while the load pumped messages happens now that nothing uses the document.
    if (m_pFrame->m_bCloseDeferred)
        m_pFrame->RequestClose();
}

// The schematic window fills the view after every resize, which also drops any offset that
// CentreView gave it.
void CEXEView::OnSize(UINT /*type*/, int cx, int cy) {
    if (m_schematicWnd.HasWindow())
        m_schematicWnd.MoveWindow(RECT{0, 0, cx, cy});
}

void CEXEView::OnSetFocus() {
    if (m_schematicWnd.HasWindow())
        m_schematicWnd.SetFocus();
}

RECT CEXEView::ProgressBarRect() const {
    RECT client;
    GetClientRect(&client);
    const int x = int((client.right - kBarWidth) * 0.5);
    const int y = int((client.bottom - kBarHeight) * 0.5 + 8.0);
    return RECT{x, y, x + kBarWidth, y + kBarHeight};
}

void CEXEView::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    OnEraseBkgnd(g);
    OnDraw(g);
}

// Paints one of three backgrounds: black with the loading dots during a load, the palette's window
// colour for an empty front panel, otherwise black around the schematic.
BOOL CEXEView::OnEraseBkgnd(gfx::Graphics& g) {
    RECT client;
    GetClientRect(&client);
    const float w = float(client.right), h = float(client.bottom);
    const gfx::SolidBrush black(gfx::Color(BYTE(0), BYTE(0), BYTE(0)));
    if (m_bLoading) {
        g.FillRectangle(black, 0.0f, 0.0f, w, h);
        ++m_blackErases;
        DrawLoadingPicture(g, int((client.right - kBarWidth) * 0.5), int(client.bottom * 0.5) - 4);
        return TRUE;
    }
    if (m_pDoc->IsFrontPanelEmpty()) {
        // The default erase: the window's own background colour.
        const QWidget* widget = WidgetOf(*this);
        const QColor c = widget ? widget->palette().color(QPalette::Window) : QColor(Qt::lightGray);
        g.FillRectangle(gfx::SolidBrush(gfx::Color(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()))), 0.0f, 0.0f,
                        w, h);
        return TRUE;
    }
    // During a gesture the schematic window paints over what lies around it itself.
    if (m_schematicWnd.IsIdleForBackground() || m_bForceErase) {
        g.FillRectangle(black, 0.0f, 0.0f, w, h);
        ++m_blackErases;
    }
    return TRUE;
}

void CEXEView::OnDraw(gfx::Graphics& g) {
    RECT client;
    GetClientRect(&client);
    if (m_bLoading) {
        DrawLoadingPicture(g, int((client.right - kBarWidth) * 0.5), int(client.bottom * 0.5) - 4);
        // The bar stays absent until DrawLoadProgress has passed its first whole percent. The
        // unfilled right part and the filled left part are drawn side by side and don't overlap.
        if (m_progressDraws > 0) {
            const RECT bar = ProgressBarRect();
            if (m_progressFilled < kBarWidth)
                g.FillRectangle(gfx::SolidBrush(gfx::Color(BYTE(64), BYTE(64), BYTE(64))),
                                float(bar.left + m_progressFilled), float(bar.top),
                                float(kBarWidth - m_progressFilled), float(kBarHeight));
            g.FillRectangle(gfx::SolidBrush(gfx::Color(BYTE(192), BYTE(192), BYTE(192))), float(bar.left),
                            float(bar.top), float(m_progressFilled), float(kBarHeight));
        }
        return;
    }
    if (m_pDoc->IsFrontPanelEmpty())
        DrawEmptyPanelPicture(g);
}

// Counts one module and repaints only when the whole percentage rises. With 250 modules, the
// second gives 0.8 and the third 1.2, so the first repaint comes at the third, with a fill of 1.
void CEXEView::DrawLoadProgress() {
    const int total = m_pDoc->m_moduleCount;
    if (total <= 0)
        return;
    const double before = double(m_loadedModules) / total;
    // The cap keeps surplus reads at 100 percent; before and after are then equal and nothing is
    // redrawn.
    m_loadedModules = std::min(m_loadedModules + 1, total);
    const double after = double(m_loadedModules) / total;
    if (int(after * 100.0) <= int(before * 100.0))
        return;
    m_progressFilled = std::clamp(int(100.0 * after), 0, kBarWidth);
    ++m_progressDraws;
    RepaintRect(ProgressBarRect());
    // The load holds the event loop, so without this call the window would not respond until the
    // load ended. Handlers run from here see a half-loaded document.
    ProcessGuiEvents();
}

// Hint 2 only fits the view into the frame's area, and is ignored in full screen, where the view
// isn't inside the frame. Hint 1 redraws everything, recentring first if needed, and then also
// falls through to the final call.
void CEXEView::OnUpdate(int hint) {
    if (hint == 2) {
        if (!m_bFullScreen)
            MoveWindow(m_pFrame->GetViewArea());
        return;
    }
    if (hint == 1) {
        if (m_bCentred && m_bFullScreen)
            CentreView();
        m_schematicWnd.RedrawAll();
        Invalidate();
    }
    m_schematicWnd.RedrawInvalidAreas();
}

BOOL CEXEView::OnNotify(WPARAM id, const int* data) {
    if (id != kSchematicId || !data)
        return TRUE;
    const int code = *data;
    switch (code) {
    case 5:
        ToggleFullScreen(false);
        // The flag makes OnEraseBkgnd paint black even if the schematic window isn't idle. It
        // works only because repaint() paints before returning; a queued update would run after
        // the flag is cleared.
        m_bForceErase = 1;
        m_schematicWnd.RedrawAll();
        if (QWidget* w = WidgetOf(*this))
            w->repaint();
        m_schematicWnd.RedrawInvalidAreas();
        m_bForceErase = 0;
        break;
    case 6:
        m_pFrame->OnCommand(ID_ZOOM_25);
        break;
    case 7:
        m_pFrame->OnCommand(ID_ZOOM_50);
        break;
    case 8:
        m_pFrame->OnCommand(ID_ZOOM_75);
        break;
    case 9:
        m_pFrame->OnCommand(ID_ZOOM_100);
        break;
    case 10:
        m_pFrame->OnCommand(ID_ZOOM_125);
        break;
    case 11:
        m_pFrame->OnCommand(ID_ZOOM_150);
        break;
    case 12:
        m_pFrame->OnCommand(ID_ZOOM_200);
        break;
    case 13:
        if (m_pFrame->m_bFullScreen)
            m_pFrame->OnFitScreen();
        break;
    case 999:
        if (QWidget* w = WidgetOf(*this)) {
            // Queued so that the exit runs from the event loop, after the schematic window's
            // notifying call has returned. With w as context, the call is dropped if the widget is
            // destroyed first.
            QMetaObject::invokeMethod(
                w, [this] { m_pFrame->OnCommand(ID_EXIT_FULL_SCREEN); }, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

void CEXEView::OnRButtonDown(UINT /*flags*/, POINT point) {
    if (g_windowFlags & kWindowNoContextMenu)
        return;
    m_pDoc->m_synth.RequestRedraw(RedrawRequest{});
    m_lastContextMenu = CMainFrame::ContextMenu(m_bFullScreen != 0);
    ++m_contextMenus;
    QWidget* w = WidgetOf(*this);
    if (!w)
        return;
    // popup() returns at once, so the menu must outlive this function; it deletes itself on
    // closing.
    auto* menu = new QMenu(w);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CPlayerMenuItem& item : m_lastContextMenu.items) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromLatin1(item.text.GetString()));
        CCmdUI ui;
        ui.m_nID = item.id;
        ui.m_enabled = true;
        if (m_pFrame->OnUpdateCommand(item.id, &ui)) {
            // Only an item that is currently checked is made checkable, so the others show no
            // check box.
            a->setCheckable(ui.IsChecked());
            a->setChecked(ui.IsChecked());
            a->setEnabled(ui.m_enabled);
        }
        // Copied because item refers into m_lastContextMenu, which the next right click replaces.
        const UINT id = item.id;
        QObject::connect(a, &QAction::triggered, w, [this, id] { m_pFrame->OnCommand(id); });
    }
    menu->popup(w->mapToGlobal(QPoint(point.x, point.y)));
}

void CEXEView::ToggleFullScreen(bool topmost) {
    QWidget* view = WidgetOf(*this);
    QWidget* frame = WidgetOf(*m_pFrame);
    if (!view || !frame)
        return;
    g_secondMonitorRect = RECT{};
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
        if (s == primary)
            continue;
        const QRect a = s->availableGeometry();
        // QRect's right() and bottom() name the last pixel inside, hence the added 1: a screen
        // 1920 wide starting at 1920 has right() 3839 and is stored as 3840.
        g_secondMonitorRect = RECT{a.left(), a.top(), a.right() + 1, a.bottom() + 1};
        break;
    }
    if (!m_bFullScreen) {
        ShowWindow(false);
        m_pFrame->SetWindowAlpha(0);
        m_bFullScreen = 1;
        m_bDetached = true;
        // setParent() hides the widget and makes it a top-level window, so show() is needed later.
        // Qt::Widget is zero and adds no flag when topmost is false.
        view->setParent(nullptr,
                        Qt::Window | Qt::FramelessWindowHint | (topmost ? Qt::WindowStaysOnTopHint : Qt::Widget));
        SetWindowAlpha(255);
        const QRect desktop = primary ? primary->geometry() : QRect(0, 0, 800, 600);
        QRect target = desktop;
        const QPoint corner = frame->pos();
        const bool empty =
            g_secondMonitorRect.right <= g_secondMonitorRect.left || g_secondMonitorRect.bottom <= g_secondMonitorRect.top;
        // The second screen is chosen when the frame's corner lies outside the primary one: with a
        // desktop 1920 wide, a corner at x = 2000 goes there, while x = 100 stays.
        if (!empty && (corner.x() < 0 || corner.x() > desktop.width() || corner.y() < 0 || corner.y() > desktop.height()))
            target = QRect(g_secondMonitorRect.left, g_secondMonitorRect.top,
                           g_secondMonitorRect.right - g_secondMonitorRect.left,
                           g_secondMonitorRect.bottom - g_secondMonitorRect.top);
        view->setGeometry(target);
        view->show();
        view->raise();
        view->activateWindow();
        // Needs the final client size, so it follows setGeometry() and show().
        CentreView();
        m_pFrame->OnEnterFullScreen();
        Invalidate();
        return;
    }
    m_bFullScreen = 0;
    // Must come before setParent(), as SetWindowAlpha does nothing once the view is a child.
    SetWindowAlpha(255);
    m_pFrame->SetWindowAlpha(255);
    view->hide();
    view->setParent(frame, Qt::Widget);
    m_bDetached = false;
    const RECT area = m_pFrame->GetViewArea();
    MoveWindow(area);
    view->show();
    // Clears the offset left by CentreView.
    m_schematicWnd.MoveWindow(RECT{0, 0, area.right - area.left, area.bottom - area.top});
    m_pFrame->ShowWindow(true);
    m_pFrame->OnLeaveFullScreen();
    m_pFrame->UpdateAllViews(2);
}

// Shifts the schematic window but keeps its full client size, so it runs past the right and bottom
// edges. For a 1920 x 1080 client and an 800 x 600 window, zoom 1 gives an offset of 560, 240;
// zoom 2 gives 160, 0, since 1200 exceeds the height and negative offsets become zero.
void CEXEView::CentreView() {
    RECT r;
    GetClientRect(&r);
    const float z = m_pFrame->GetZoom();
    const int w = int(float(g_windowWidth) * z);
    const int h = int(float(g_windowHeight) * z);
    const int dx = std::max(0, int((r.right - w) / 2.0 + 0.5));
    const int dy = std::max(0, int((r.bottom - h) / 2.0 + 0.5));
    m_schematicWnd.MoveWindow(RECT{dx, dy, dx + r.right, dy + r.bottom});
}

// Alternates between centred and filling the view. Outside full screen the window fills the view
// either way, yet the flag still flips.
void CEXEView::OnCentre() {
    if (m_bCentred || !m_bFullScreen) {
        RECT r;
        GetClientRect(&r);
        m_schematicWnd.MoveWindow(r);
    } else {
        CentreView();
    }
    m_bCentred = m_bCentred ? 0 : 1;
    m_schematicWnd.RedrawAll();
    Invalidate();
}

// Ends the program instead of returning to the window. A detached view is first hidden and given
// back to the frame, so that it is the frame's child again when the exit command runs.
void CEXEView::OnExitFullScreen() {
    if (m_bDetached) {
        if (QWidget* view = WidgetOf(*this)) {
            view->hide();
            view->setParent(WidgetOf(*m_pFrame), Qt::Widget);
        }
        m_bDetached = false;
    }
    m_pFrame->OnCommand(ID_APP_EXIT);
}

// Closing the full-screen window closes the player: the view goes back into the frame first, then
// the frame gets the request.
bool CEXEView::OnClose() {
    if (m_bFullScreen)
        ToggleFullScreen(false);
    m_pFrame->RequestClose();
    return false;
}

void CEXEView::SetWindowAlpha(BYTE alpha) {
    QWidget* w = WidgetOf(*this);
    if (w && w->isWindow())
        w->setWindowOpacity(alpha / 255.0);
}
