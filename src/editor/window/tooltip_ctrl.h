// The editor's own tooltip: an owner-drawn popup that shows a multi-line text below the pointer
// when it rests in the owner's tool rectangle, hides on any press or when the pointer moves, and
// shows faster after a few tips in a row. GUI thread only.
#pragma once
#include <functional>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/ui/wnd.h"

// What drives the tooltip's three timers: the window's own timers, or a test clock.
class CTipTimers {
public:
    virtual ~CTipTimers() = default;
    virtual void Start(UINT_PTR id, UINT elapse) = 0;
    virtual void Kill(UINT_PTR id) = 0;
};

class CKvToolTipCtrl : public CWnd {
public:
    static constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2, kResetTimer = 3;
    static constexpr UINT kNotifyId = 999;

    CKvToolTipCtrl();
    ~CKvToolTipCtrl() override;

    // A popup that never takes the focus; false for a null owner.
    bool Create(CWnd* owner);
    void SplitLines();
    // Mouse messages of the owner: moves arm or hide the tip, any button press hides it.
    void RelayEvent(UINT message);
    void Activate(bool active);
    void Hide();
    // The size the tip needs; empty without a window.
    RECT MeasureText();
    void SetDelays(int initialDelay, int showTime) {
        m_nInitialDelay = initialDelay;
        m_nShowTime = showTime;
    }
    void SetToolRect(int left, int top, int right, int bottom) { m_rcTool = RECT{left, top, right, bottom}; }
    // Null: the window's own timers.
    void SetTimers(CTipTimers* timers) { m_pTimers = timers; }
    // Whether the pointer (screen) lies over the owner; by default the window under it.
    std::function<bool(POINT)> m_isOverOwner;

    void OnTimer(UINT_PTR id) override;
    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    void OnDestroy() override;
    void OnRelayedMouseMove();

    BYTE m_bActive = 0;
    UINT m_nShowTimer = 0;
    UINT m_nResetTimer = 0;
    int m_nInitialDelay = 1000;
    int m_nShowTime = 3000;
    RECT m_rcTool{};
    CString m_strText;
    POINT m_ptCursor{};
    CWnd* m_pOwner = nullptr;
    std::vector<CString> m_lines;
    int m_nLineWidth = 200;
    BYTE m_bQuick = 0;
    WORD m_nShowCount = 0;
    // Where the tip was last placed (screen pixels) and its size.
    RECT m_rcShown{};

private:
    CTipTimers* m_pTimers = nullptr;
    void StartTimer(UINT_PTR id, UINT elapse);
    void StopTimer(UINT_PTR id);
    void KillShowOrHideTimer();
    bool PointerOverOwner(POINT screen) const;
};
