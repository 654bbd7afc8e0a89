/*
 * Sizes the player's window to its front panel at the current zoom and routes commands to the
 * frame, the view or the document. Menu clicks, the Ctrl+F shortcut and WM_COMMAND messages all
 * meet in OnCommand, while OnUpdateCommand supplies check marks and enable states as a menu opens.
 * A zoom change passes through SetZoom, which tells the document, resizes the window and updates
 * the view. The zoom index, the two fit-screen flags and the full-screen flag decide which zoom
 * applies. Closing is put off while the view is loading.
 */
#include "player/main_frame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

#include "platform/base/message_sink.h"
#include "player/about_dlg.h"
#include "player/exe_app.h"
#include "player/exe_view.h"

namespace {

// Ids from here to kDeviceLast, both included, are not handled by the frame but passed on to the
// document.
constexpr UINT kDeviceFirst = 33000;
constexpr UINT kDeviceLast = 33399;

QWidget* WidgetOf(const CWnd& w) {
    return static_cast<QWidget*>(w.GetWidget());
}

QString TextOf(const CString& s) {
    return QString::fromLatin1(s.GetString());
}

// The position is the zoom index, so the order must match ZoomOfIndex. Slot 0 is a filler: index 0
// means "not a zoom command".
const UINT kZoomCommands[] = {0, ID_ZOOM_100, ID_ZOOM_75, ID_ZOOM_50, ID_ZOOM_25, ID_ZOOM_125, ID_ZOOM_150, ID_ZOOM_200};

// The seven zoom items in menu order.
const CPlayerMenuItem kZoomItems[] = {
    {ID_ZOOM_200, "200%"}, {ID_ZOOM_150, "150%"}, {ID_ZOOM_125, "125%"}, {ID_ZOOM_100, "100%"},
    {ID_ZOOM_75, "75%"},   {ID_ZOOM_50, "50%"},   {ID_ZOOM_25, "25%"},
};

} // namespace

// Keeps the Qt type out of the header. The bar is a child of the frame's widget and is deleted
// with it; the QPointer then turns null by itself.
struct CMainFrame::MenuBar {
    QPointer<QMenuBar> bar;
};

CMainFrame::CMainFrame() : m_menuBar(std::make_unique<MenuBar>()) {}

CMainFrame::~CMainFrame() {
    // The view first: a full-screen view is a window of its own.
    m_pView.reset();
}

// The order matters: the menu bar must be filled before its height is added to the window, and the
// window must have its final size before GetViewArea reads it for the view.
bool CMainFrame::CreateFrame(CEXEDoc* doc) {
    m_pDoc = doc;
    m_hasMenu = (g_windowFlags & kWindowNoMenuBar) == 0;
    m_menu = m_hasMenu ? CPlayerMenu::MakeDefault() : CPlayerMenu();
    int cx = 0, cy = 0;
    CalcFrameSize(&cx, &cy, 1.0f);
    if (!Create(nullptr, RECT{0, 0, cx, cy}))
        return false;
    QWidget* w = WidgetOf(*this);
    if (m_hasMenu) {
        m_menuBar->bar = new QMenuBar(w);
        DrawMenuBar();
    }
    if (g_startFullScreen)
        SetWindowAlpha(0);
    // Of the accelerator table only Ctrl+F (Fit Screen) has a handler in the player; F11 is
    // menu text only.
    auto* fit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), w);
    // The application-wide context lets Ctrl+F work while the full-screen view, a window of its
    // own, has the focus.
    fit->setContext(Qt::ApplicationShortcut);
    QObject::connect(fit, &QShortcut::activated, w, [this] { OnCommand(ID_FIT_SCREEN); });
    w->setFixedSize(cx, cy + MenuBarHeight());
    OnUpdateFrameTitle();
    m_pView = std::make_unique<CEXEView>(this, doc);
    if (!m_pView->CreateView(this, GetViewArea()))
        return false;
    doc->SetFrame(this);
    m_pView->OnInitialUpdate();
    return true;
}

void CMainFrame::Show() {
    ShowWindow(!g_startFullScreen);
}

// The title is only stored: the caption is worked out again from the program path and does not
// show it.
void CMainFrame::SetTitle(const CString& title) {
    m_title = title;
    OnUpdateFrameTitle();
}

void CMainFrame::OnUpdateFrameTitle() {
    if (QWidget* w = WidgetOf(*this))
        w->setWindowTitle(TextOf(CaptionFromProgramPath(g_programFilePath)));
}

float CMainFrame::ZoomOfIndex(int index) {
    switch (index) {
    case 2:
        return 0.75f;
    case 3:
        return 0.5f;
    case 4:
        return 0.25f;
    case 5:
        return 1.25f;
    case 6:
        return 1.5f;
    case 7:
        return 2.0f;
    // Covers index 1 as well as 0 and anything out of range.
    default:
        return 1.0f;
    }
}

int CMainFrame::ZoomIndexOfCommand(UINT id) {
    for (int i = 1; i <= 7; ++i)
        if (kZoomCommands[i] == id)
            return i;
    return 0;
}

SIZE CMainFrame::FullScreenSize() const {
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen the window size stands in, which makes the fit-screen zoom exactly 1.
    if (!s)
        return SIZE{g_windowWidth, g_windowHeight};
    return SIZE{s->geometry().width(), s->geometry().height()};
}

float CMainFrame::GetZoom() const {
    if (m_bFitScreen && g_windowWidth > 0 && g_windowHeight > 0) {
        const SIZE s = FullScreenSize();
        // The smaller ratio keeps both sides on the screen: a 320 x 200 panel on 1920 x 1080 gives
        // min(6.0, 5.4) = 5.4.
        return std::min(float(s.cx) / float(g_windowWidth), float(s.cy) / float(g_windowHeight));
    }
    return ZoomOfIndex(m_zoomIndex);
}

// Fractions are cut off, not rounded: a width of 333 at 0.75 is 249.75 and becomes 249.
void CMainFrame::CalcFrameSize(int* cx, int* cy, float zoom) const {
    int width = 0, height = 0;
    GetPayloadWindowSize(&width, &height);
    *cx = int(float(width) * zoom);
    *cy = int(zoom * float(height));
}

int CMainFrame::MenuBarHeight() const {
    QMenuBar* bar = m_menuBar->bar;
    // Tests isHidden, not isVisible: CreateFrame asks for the height before the frame is shown,
    // when a shown bar in it is still not visible.
    return bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
}

RECT CMainFrame::GetViewArea() const {
    QWidget* w = WidgetOf(*this);
    const int top = MenuBarHeight();
    if (!w)
        return RECT{0, top, 0, top};
    return RECT{0, top, w->width(), w->height()};
}

// Applies a zoom without recording it: m_zoomIndex and the fit-screen flags are left to the
// callers, which also send hint 1 afterwards.
void CMainFrame::SetZoom(float zoom) {
    int cx = 0, cy = 0;
    CalcFrameSize(&cx, &cy, zoom);
    if (m_pDoc)
        m_pDoc->SetZoom(zoom);
    if (QWidget* w = WidgetOf(*this)) {
        w->setFixedSize(cx, cy + MenuBarHeight());
        if (m_menuBar->bar)
            m_menuBar->bar->setGeometry(0, 0, cx, MenuBarHeight());
    }
    // In full screen the view does not fill the frame, so the frame's new size is no concern of
    // it.
    if (!m_bFullScreen)
        UpdateAllViews(2);
}

void CMainFrame::UpdateAllViews(int hint) {
    if (m_pView && m_pView->HasWindow())
        m_pView->OnUpdate(hint);
}

void CMainFrame::OnZoom(int index) {
    SetZoom(ZoomOfIndex(index));
    m_zoomIndex = short(index);
    m_bFitScreen = 0;
    // Dropping the wish too keeps the next switch to full screen from turning fit-screen back on
    // over the chosen zoom.
    m_bFitScreenWanted = 0;
    UpdateAllViews(1);
}

// Toggles fit-screen. m_bFitScreenWanted remembers the choice after OnLeaveFullScreen has cleared
// m_bFitScreen.
void CMainFrame::OnFitScreen() {
    m_bFitScreen = m_bFitScreen ? 0 : 1;
    m_bFitScreenWanted = m_bFitScreen;
    SetZoom(GetZoom());
    UpdateAllViews(1);
}

void CMainFrame::OnAfterLoad() {
    SetZoom(GetZoom());
    UpdateAllViews(1);
}

void CMainFrame::OnEnterFullScreen() {
    m_bFullScreen = 1;
    // The second test is needed because OnFitScreen toggles: with fit-screen already on, the call
    // would turn it off. After leaving full screen with fit-screen on, the flags are wanted 1 and
    // active 0, so entering again restores it.
    if (m_bFitScreenWanted && !m_bFitScreen)
        OnFitScreen();
}

void CMainFrame::OnLeaveFullScreen() {
    // Cleared before SetZoom, which otherwise would skip the resize hint to the view.
    m_bFullScreen = 0;
    if (m_bFitScreen) {
        m_bFitScreen = 0;
        SetZoom(GetZoom());
        UpdateAllViews(1);
    }
}

void CMainFrame::SetWindowAlpha(BYTE alpha) {
    if (QWidget* w = WidgetOf(*this))
        w->setWindowOpacity(alpha / 255.0);
}

// Entries with id 0 are separators. "Exit" carries a different id in each menu: the full-screen
// one goes through the view, the standard one straight to RequestClose.
CPlayerMenuPopup CMainFrame::ContextMenu(bool fullScreen) {
    CPlayerMenuPopup p;
    p.title = fullScreen ? "Full" : "Std";
    p.items.assign(std::begin(kZoomItems), std::end(kZoomItems));
    if (fullScreen) {
        p.items.insert(p.items.end(), {{ID_FIT_SCREEN, "Fit Screen"},
                                       {0, ""},
                                       {ID_FULL_SCREEN, "Close Full Screen\tF11"},
                                       {ID_CENTRE, "Centre"},
                                       {0, ""},
                                       {ID_APP_ABOUT, "&About..."},
                                       {0, ""},
                                       {ID_EXIT_FULL_SCREEN, "E&xit"}});
    } else {
        p.items.insert(p.items.end(), {{0, ""},
                                       {ID_FULL_SCREEN, "Full Screen\tF11"},
                                       {0, ""},
                                       {ID_APP_ABOUT, "&About..."},
                                       {0, ""},
                                       {ID_APP_EXIT, "E&xit"}});
    }
    return p;
}

bool CMainFrame::OnCommand(UINT id) {
    if (const int index = ZoomIndexOfCommand(id)) {
        OnZoom(index);
        return true;
    }
    switch (id) {
    case ID_FIT_SCREEN:
        OnFitScreen();
        return true;
    case ID_AFTER_LOAD:
        OnAfterLoad();
        return true;
    case ID_FULL_SCREEN:
        if (m_pView)
            m_pView->ToggleFullScreen(false);
        return true;
    case ID_CENTRE:
        if (m_pView)
            m_pView->OnCentre();
        return true;
    case ID_EXIT_FULL_SCREEN:
        if (m_pView)
            m_pView->OnExitFullScreen();
        return true;
    case ID_APP_ABOUT:
        if (CEXEApp* app = CEXEApp::Instance()) {
            app->OnAppAbout();
        } else {
            CAboutDlg about;
            about.DoModal();
        }
        return true;
    case ID_APP_EXIT:
        RequestClose();
        return true;
    default:
        break;
    }
    if (id >= kDeviceFirst && id <= kDeviceLast && m_pDoc)
        return m_pDoc->OnCmdMsg(id, CN_COMMAND, nullptr);
    return false;
}

bool CMainFrame::OnUpdateCommand(UINT id, CCmdUI* ui) {
    if (const int index = ZoomIndexOfCommand(id)) {
        ui->Enable(true);
        // While fit-screen is on no zoom item is checked, although m_zoomIndex keeps the zoom to
        // return to.
        ui->SetCheck(m_zoomIndex == index && !m_bFitScreen);
        return true;
    }
    if (id == ID_FIT_SCREEN) {
        ui->Enable(true);
        ui->SetCheck(m_bFitScreen != 0);
        return true;
    }
    if (id == ID_CENTRE && m_pView) {
        ui->Enable(true);
        ui->SetCheck(m_pView->m_bCentred != 0);
        return true;
    }
    if (id >= kDeviceFirst && id <= kDeviceLast && m_pDoc)
        return m_pDoc->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, ui);
    return false;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The id is the low 16 bits of wParam. An unhandled command answers 0 and does not go on to
    // the base class.
    if (message == WM_COMMAND)
        return OnCommand(UINT(wParam & 0xFFFF)) ? 1 : 0;
    return CWnd::WindowProc(message, wParam, lParam);
}

void CMainFrame::DrawMenuBar() {
    QMenuBar* bar = m_menuBar->bar;
    if (!bar)
        return;
    bar->clear();
    for (const CPlayerMenuPopup& popup : m_menu.popups) {
        QMenu* menu = bar->addMenu(TextOf(popup.title));
        for (const CPlayerMenuItem& item : popup.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(TextOf(item.text));
            a->setData(item.id);
            const UINT id = item.id;
            QObject::connect(a, &QAction::triggered, bar, [this, id] { OnCommand(id); });
        }
        // States are fetched each time a menu opens, so code that changes the zoom or full-screen
        // state need not touch the menu. Items for which OnUpdateCommand returns false stay as
        // they are.
        QObject::connect(menu, &QMenu::aboutToShow, bar, [this, menu] {
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                CCmdUI ui;
                ui.m_nID = a->data().toUInt();
                ui.m_enabled = true;
                if (OnUpdateCommand(ui.m_nID, &ui)) {
                    // Checkable only while checked, so that a click on an unchecked item does not
                    // make Qt set a check mark by itself.
                    a->setCheckable(ui.IsChecked());
                    a->setChecked(ui.IsChecked());
                    a->setEnabled(ui.m_enabled);
                }
            }
        });
    }
    if (QWidget* w = WidgetOf(*this))
        bar->setGeometry(0, 0, w->width(), bar->sizeHint().height());
    bar->show();
}

// The load pumps messages, so a close can arrive in the middle of it; it is then only noted in
// m_bCloseDeferred.
bool CMainFrame::OnClose() {
    if (m_pView && m_pView->IsInLoad()) {
        m_bCloseDeferred = true;
        return false;
    }
    RequestClose();
    return true;
}

// A deferred request does not complete by itself: this must be called again once the load has
// returned.
void CMainFrame::RequestClose() {
    if (m_pView && m_pView->IsInLoad()) {
        m_bCloseDeferred = true;
        return;
    }
    m_bCloseDeferred = false;
    m_bClosed = true;
    ShowWindow(false);
    // The full-screen view is a separate window, and hiding the frame would leave it on the
    // screen.
    if (m_pView && m_pView->m_bFullScreen)
        m_pView->ShowWindow(false);
    // The application ends its loop; the document and the engine go in ExitInstance.
    if (CEXEApp* app = CEXEApp::Instance(); app && app->GetMainFrame() == this)
        QCoreApplication::quit();
}

// Takes the text after the last slash or backslash up to the first dot: "/opt/Bass.v2.exe" gives
// "Bass.v2.exe", then "Bass".
CString CMainFrame::CaptionFromProgramPath(const CString& path) {
    int slash = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == '\\' || path[i] == '/')
            slash = i;
    // A bare file name such as "demo.exe" has no separator and also gives "Application".
    if (path.IsEmpty() || slash < 0)
        return "Application";
    CString name = path.Mid(slash + 1);
    const int dot = name.Find('.');
    return dot >= 0 ? name.Left(dot) : name;
}
