// What windows embed for hover feedback: the tooltip wrapper and the highlight box.
#pragma once
#include "editor/window/tooltip_ctrl.h"
#include "platform/gfx/types.h"

// The tooltip of a window: shows a text over a tool rectangle after the delays.
class CToolTipWrapper {
public:
    explicit CToolTipWrapper(CWnd* owner) : m_pOwner(owner) {}
    void Create();
    // Hands the owner's mouse message (WM_MOUSEMOVE, button downs) to the tip.
    void Relay(UINT message);
    void Show(const CString& text, const RECT& rect);
    void Hide();
    void Activate(bool active);
    void SetShowTime(int ms) { m_nShowTime = ms; }

    CKvToolTipCtrl m_tip;
    CWnd* m_pOwner;
    int m_nInitialDelay = 1000;
    int m_nShowTime = 3000;
};

// A light frame around something under the pointer, in client pixels.
class CHighlightBox {
public:
    explicit CHighlightBox(CWnd* owner) : m_pOwner(owner) {}
    void Set(bool show, gfx::RectF rect, bool invalidate);
    void Hide(bool invalidate);

    CWnd* m_pOwner;
    BYTE m_bShown = 0;
    gfx::RectF m_rect;

private:
    void InvalidateArea();
};
