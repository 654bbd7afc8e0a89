// The splash picture shown while the schematic loads. It lives on the GUI thread (Qt widgets
// live there only) and closes at its first timer tick, which comes while the load pumps
// messages; "nologo" on the command line suppresses it.
#pragma once
#include "platform/base/cstring.h"
#include "platform/ui/wnd.h"

// Splash flags.
inline constexpr WORD kSplashCloseOnInput = 1;  // a key or button press closes it
inline constexpr WORD kSplashAlways = 2;        // shown whatever the command line says
inline constexpr WORD kSplashCloseAnyway = 4;   // the first tick closes it without a main window

// Bitmap resource of the player's splash picture.
inline constexpr UINT IDB_SPLASH = 195;

// A built-in picture by resource id.
class CDib {
public:
    bool LoadFromResource(UINT id);
    SIZE GetSize() const { return m_size; }
    bool Draw(gfx::Graphics& g) const;
    void DeleteObject();

private:
    UINT m_id = 0;
    SIZE m_size{};
};

class CSplashWnd : public CWnd {
public:
    bool Create(UINT bitmapId, UINT duration, WORD flags, const CString& text);
    // Closes the window at the next turn of the event loop (a posted WM_CLOSE).
    void PostClose();

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    void OnTimer(UINT_PTR id) override;
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnRButtonDown(UINT flags, POINT point) override;
    void OnMButtonDown(UINT flags, POINT point) override;
    bool OnClose() override;

    CDib m_dib;
    UINT m_duration = 0;
    WORD m_flags = 0;
    CString m_text;

private:
    friend class CSplash;
    void InputClose();
    // Destroys the window and the object, then lets the owner end.
    void PostNcDestroy();
    class CSplash* m_pOwner = nullptr;
};

class CSplash {
public:
    static constexpr UINT kNoTimer = 0xFFFFFFFFu;

    // Shows a splash; null when none is shown (nologo, a missing picture). The object deletes
    // itself when its window closes; *ppSelf, when given, follows it and ends null.
    static CSplash* Start(UINT bitmapId, UINT duration, WORD flags, const CString& text, CSplash** ppSelf);
    // How many splashes are alive.
    static int LiveCount();

    CSplashWnd* GetWindow() const { return m_pMainWnd; }

protected:
    CSplash(UINT bitmapId, UINT duration, WORD flags, const CString& text, CSplash** ppSelf);
    virtual ~CSplash();
    bool InitInstance();
    virtual CSplashWnd* CreateSplashWnd(UINT bitmapId, UINT duration, WORD flags, const CString& text);

private:
    friend class CSplashWnd;
    void OnWindowGone();

    CSplash** m_ppSelf;
    UINT m_bitmapId;
    UINT m_duration;
    WORD m_flags;
    CString m_text;
    CSplashWnd* m_pMainWnd = nullptr;
};
