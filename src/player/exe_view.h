// The view in the frame's client area: it shows the front panel through the schematic window,
// loads the schematic on the first tick of its 200 ms start-up timer with a progress bar, goes
// into and out of full screen, offers the context menu and turns component notifications into
// zoom, full-screen and quit commands.
#pragma once
#include "editor/window/schematic_wnd.h"
#include "platform/ui/wnd.h"
#include "player/exe_doc.h"

class CMainFrame;

class CEXEView : public CWnd {
public:
    static constexpr UINT_PTR kStartTimer = 99;
    static constexpr UINT kStartDelayMs = 200;
    // Control id of the schematic window, the only sender of notifications handled here.
    static constexpr WPARAM kSchematicId = 1;
    // Progress bar size.
    static constexpr int kBarWidth = 100;
    static constexpr int kBarHeight = 4;

    CEXEView(CMainFrame* frame, CEXEDoc* doc);
    ~CEXEView() override;

    bool CreateView(CMainFrame* parent, const RECT& rect);
    void OnInitialUpdate();
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT type, int cx, int cy) override;
    // A paint erases the background first (Qt has no separate erase message), then draws.
    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    // The background: black with the loading picture while loading; the window colour around the
    // empty-panel picture; else black only while the schematic window allows it (or a
    // component-driven full-screen switch forces it). TRUE: the background is dealt with.
    using CWnd::OnEraseBkgnd;
    BOOL OnEraseBkgnd(gfx::Graphics& g);
    // The loading picture or the empty-panel picture; a loaded panel is the schematic window's.
    void OnDraw(gfx::Graphics& g);
    // The focus goes on to the schematic window.
    void OnSetFocus() override;
    void OnRButtonDown(UINT flags, POINT point) override;
    // The load itself, as the first tick runs it.
    void LoadOnce();
    // True while LoadOnce runs (messages are pumped inside it).
    bool IsInLoad() const { return m_bInLoad; }
    // One module read (host callback code 10).
    void DrawLoadProgress();
    // Where the progress bar goes in the client area.
    RECT ProgressBarRect() const;

    void OnUpdate(int hint);
    // A notification from a child: id 1 carries a 32-bit code. Always TRUE for the base handling.
    BOOL OnNotify(WPARAM id, const int* data);
    void ToggleFullScreen(bool topmost);
    void CentreView();
    void OnCentre();
    void OnExitFullScreen();
    // The window manager's close of the full-screen window: full screen is left and the player
    // closes as the frame's close does; the view itself stays.
    bool OnClose() override;
    void SetWindowAlpha(BYTE alpha);

    CSchematicWnd m_schematicWnd;
    BYTE m_bFullScreen = 0;
    BYTE m_bCentred = 1;
    BYTE m_bForceErase = 0;
    BYTE m_bLoading = 1;
    UINT_PTR m_startTimer = 0;
    int m_loadedModules = 0;
    // What the bar shows: the filled width and how often it was drawn.
    int m_progressFilled = 0;
    int m_progressDraws = 0;
    // Erases that painted the background black.
    int m_blackErases = 0;
    // The last context menu opened, and how many were opened.
    CPlayerMenuPopup m_lastContextMenu;
    int m_contextMenus = 0;

private:
    CMainFrame* m_pFrame;
    CEXEDoc* m_pDoc;
    bool m_bInLoad = false;
    bool m_bDetached = false;
};

// Work area of the first monitor that is not the primary one, or empty.
extern RECT g_secondMonitorRect;

// The engine's host callback during the load: code 10 advances the view's progress.
intptr_t LoadProgressHook(intptr_t userData, int code, void* argument);
