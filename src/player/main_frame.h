// The player's top-level window: a fixed-size frame whose client area (below the menu bar) is
// the front panel at the current zoom, holding the view, the menu bar and the zoom state.
#pragma once
#include <memory>

#include "platform/ui/wnd.h"
#include "player/exe_doc.h"

class CEXEView;

// Frame commands.
inline constexpr UINT ID_ZOOM_100 = 32780;
inline constexpr UINT ID_ZOOM_75 = 32781;
inline constexpr UINT ID_ZOOM_50 = 32782;
inline constexpr UINT ID_ZOOM_25 = 32783;
inline constexpr UINT ID_FULL_SCREEN = 32784;
inline constexpr UINT ID_AFTER_LOAD = 32785;
inline constexpr UINT ID_CENTRE = 32787;
inline constexpr UINT ID_FIT_SCREEN = 32788;
inline constexpr UINT ID_ZOOM_125 = 32791;
inline constexpr UINT ID_ZOOM_150 = 32792;
inline constexpr UINT ID_ZOOM_200 = 32793;
inline constexpr UINT ID_EXIT_FULL_SCREEN = 32802;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;

class CMainFrame : public CWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window and the view for the document (not owned); hidden until Show.
    bool CreateFrame(CEXEDoc* doc);
    void Show();
    // The frame's title string (the schematic's title); the caption stays the program's name.
    void SetTitle(const CString& title);
    const CString& GetTitle() const { return m_title; }
    void OnUpdateFrameTitle();
    // The caption: the program file's name without folder and extension, else "Application".
    static CString CaptionFromProgramPath(const CString& path);

    // The zoom of m_zoomIndex (1.0 for any other index), or the fit-screen zoom.
    float GetZoom() const;
    static float ZoomOfIndex(int index);
    // The zoom index of a zoom command, 0 for other ids.
    static int ZoomIndexOfCommand(UINT id);
    // Client size (cx, cy) for the panel at that zoom; the window adds its menu bar.
    void CalcFrameSize(int* cx, int* cy, float zoom) const;
    void SetZoom(float zoom);
    void OnZoom(int index);
    void OnFitScreen();
    void OnAfterLoad();
    void OnEnterFullScreen();
    void OnLeaveFullScreen();
    void SetWindowAlpha(BYTE alpha);
    // Size of the full-screen area (the primary screen); fit-screen zooms to it.
    virtual SIZE FullScreenSize() const;
    // The view's place: the client area below the menu bar.
    RECT GetViewArea() const;
    // Hint 1: the zoom changed; hint 2: the frame was resized.
    void UpdateAllViews(int hint);

    // Commands of the frame, the view and the document; false when nothing handles the id.
    bool OnCommand(UINT id);
    // Check and enable state of a menu item; false when no update handler knows the id.
    bool OnUpdateCommand(UINT id, CCmdUI* ui);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Rebuilds the menu bar from m_menu (after the device menus were filled).
    void DrawMenuBar();
    bool OnClose() override;
    // Closing and quitting wait until a running load has returned.
    void RequestClose();
    bool IsClosed() const { return m_bClosed; }

    // The context menus: "Full" (full screen) and "Std".
    static CPlayerMenuPopup ContextMenu(bool fullScreen);

    CEXEView* GetView() const { return m_pView.get(); }

    CEXEDoc* m_pDoc = nullptr;
    BYTE m_bFullScreen = 0;
    short m_zoomIndex = 1;
    BYTE m_bFitScreen = 0;
    BYTE m_bFitScreenWanted = 0;
    CPlayerMenu m_menu;
    bool m_hasMenu = true;
    bool m_bCloseDeferred = false;

private:
    struct MenuBar;
    int MenuBarHeight() const;

    std::unique_ptr<MenuBar> m_menuBar;
    std::unique_ptr<CEXEView> m_pView;
    CString m_title;
    bool m_bClosed = false;
};
