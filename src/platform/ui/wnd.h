// A window with MFC-style handlers over a Qt widget. Subclasses override the On* handlers; the
// widget stays inside wnd.cpp, so this header carries no Qt types.
#pragma once
#include <memory>

#include "platform/base/win_types.h"
#include "platform/ui/cursor.h"

namespace gfx {
class Graphics;
}

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

inline constexpr UINT WM_COMMAND = 0x0111;
// lParam points to the NMHDR (or a record that begins with one); wParam is the control id.
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_SETCURSOR = 0x0020;
// The hit-test code of the client area.
inline constexpr UINT HTCLIENT = 1;

struct NMHDR {
    void* hwndFrom = nullptr; // the sending window's widget
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// Key and button state bits of mouse messages.
inline constexpr UINT MK_LBUTTON = 0x0001;
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
inline constexpr UINT MK_MBUTTON = 0x0010;

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates the widget, as a child of parent's widget when given, else top level (hidden).
    bool Create(CWnd* parent, const RECT& rect);
    bool HasWindow() const;
    void DestroyWindow();
    // The QWidget*, for the few places that must hand it to Qt.
    void* GetWidget() const;
    // Stands for a widget made elsewhere (a dialog of its own), only as the parent of windows
    // created on it: no handler runs and the widget is never deleted here. Null detaches.
    void AttachParentWidget(void* widget);

    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    void MoveWindow(const RECT& rect);
    void GetClientRect(RECT* rect) const;
    // Client pixels to screen pixels; unchanged without a widget.
    void ClientToScreen(POINT* point) const;
    void SetFocus();
    bool HasFocus() const;

    // Queued repaint of the whole client area or of a rectangle (client pixels).
    void Invalidate();
    void InvalidateRect(const RECT& rect);
    // Repaints the rectangle now (the paint handler runs before this returns); asked inside a
    // paint, it is queued as InvalidateRect is.
    void RepaintRect(const RECT& rect);

    // Window timers: OnTimer(id) every elapse ms until KillTimer; setting an id again restarts it.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    bool KillTimer(UINT_PTR id);

    // Mouse capture: every mouse message comes here until ReleaseCapture. The window that
    // loses the capture gets OnCaptureChanged.
    void SetCapture();
    void ReleaseCapture();
    bool HasCapture() const;
    static CWnd* GetCapture();

    // The pointer's shape over this window until it is set again (the arrow at first).
    void SetCursor(const ui::Cursor& cursor);
    ui::Cursor GetCursor() const;

    // WM_COMMAND: runs WindowProc as a posted command would.
    LRESULT SendCommand(WPARAM wParam, LPARAM lParam = 0) { return WindowProc(WM_COMMAND, wParam, lParam); }
    // WM_NOTIFY from a child or an owned control, delivered at once.
    LRESULT SendNotify(WPARAM id, NMHDR* header) { return WindowProc(WM_NOTIFY, id, LPARAM(header)); }
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- Handlers --------------------------------------------------------------------------
    // g draws on the window; paint is the rectangle to paint (client pixels).
    virtual void OnPaint(gfx::Graphics& /*g*/, const RECT& /*paint*/) {}
    virtual bool OnEraseBkgnd() { return false; }
    virtual void OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {}
    virtual void OnLButtonDown(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnLButtonUp(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnLButtonDblClk(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnRButtonDown(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnRButtonUp(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnRButtonDblClk(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnMButtonDown(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnMouseMove(UINT /*flags*/, POINT /*point*/) {}
    // Mouse moves and button presses (WM_MOUSEMOVE, WM_xBUTTONDOWN) before their handler runs.
    virtual void PreTranslateMessage(UINT /*message*/) {}
    // The pointer in screen coordinates, as WM_MOUSEWHEEL gives it; false: the parent may take it.
    virtual bool OnMouseWheel(UINT /*flags*/, short /*delta*/, POINT /*screenPoint*/) { return false; }
    virtual void OnMouseLeave() {}
    virtual void OnCaptureChanged(CWnd* /*newCapture*/) {}
    virtual void OnKeyDown(UINT /*vk*/, UINT /*repeat*/, UINT /*flags*/) {}
    virtual void OnKeyUp(UINT /*vk*/, UINT /*repeat*/, UINT /*flags*/) {}
    virtual void OnTimer(UINT_PTR /*id*/) {}
    virtual void OnSetFocus() {}
    virtual void OnKillFocus() {}
    virtual void OnDestroy() {}
    // A top-level window is asked to close (close box, window manager); false keeps it open.
    virtual bool OnClose() { return true; }
    // The pointer's shape is asked for, before the handler of every move and press over the
    // window while no window holds the capture; wnd is the window under the pointer. TRUE when
    // it was set.
    virtual BOOL OnSetCursor(CWnd* /*wnd*/, UINT /*hitTest*/, UINT /*message*/) { return FALSE; }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
