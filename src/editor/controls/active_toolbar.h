// The strip above the schematic window: the zoom slider coupled to an editing model, and the
// two-state button that shows and switches the option "Advanced Mode".
#pragma once
#include <memory>

#include "editor/controls/kv_slider.h"
#include "editor/controls/status_pane.h"
#include "editor/model/view_links.h"
#include "editor/window/hover_feedback.h"
#include "platform/base/cstring.h"

class CSchematicModifier;

struct NMBUTTONCOMMAND {
    NMHDR hdr;
    int command = 0;
};

class CKvToolbarButton : public CWnd {
public:
    CKvToolbarButton();
    CKvToolbarButton(const CString& caption, int command);
    ~CKvToolbarButton() override;

    // A child of parent, which gets the notification, with the control id.
    bool Create(CWnd* parent, const RECT& rect, UINT id);
    void UpdateFromOptions();
    // The text the tooltip shows: the action the next click performs.
    CString GetTipText() const;
    void Render(gfx::Graphics& g, const RECT& client) const;

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    bool OnEraseBkgnd() override { return false; }
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;

    std::unique_ptr<gfx::Bitmap> m_pImageOff;
    std::unique_ptr<gfx::Bitmap> m_pImageOn;
    CString m_strCaption;
    BYTE m_bChecked = 0;
    BYTE m_bPressed = 0;
    BYTE m_bHover = 0;
    int m_nCommand = -1;
    CToolTipWrapper m_tooltip{this};
    IStatusPane* m_pStatusWnd = nullptr;
    CWnd* m_pParent = nullptr;
    UINT m_nId = 0;

private:
    void SetStatusText(const CString& hint);
    void RedrawNow();
    bool InClient(POINT p) const;
};

class CActiveToolbar : public CWnd, public IZoomToolbarLink {
public:
    static constexpr UINT kSliderId = 1;

    CActiveToolbar();
    ~CActiveToolbar() override;

    // Creates the window and the slider in it.
    bool Create(CWnd* parent, const RECT& rect);
    void SetModel(CSchematicModifier* model) override;
    void SetZoomRange(float value, float minimum, float maximum, float step) override;
    void SetZoom(float value) override;
    void Render(gfx::Graphics& g, const RECT& client) const;

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    void OnSize(UINT type, int cx, int cy) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CKvSlider m_slider{1, 15, 1};
    CKvToolbarButton m_devModeButton{CString("Developer Mode"), 1};
    CSchematicModifier* m_pModel = nullptr;
};

// The background of the toolbar and its button: a vertical grey gradient with a darker bottom row.
void DrawToolbarBackground(gfx::Graphics& g, const RECT& client);
