// The toolbar's zoom slider: a value range mapped logarithmically onto a horizontal track, a
// tick at the default zoom that the knob snaps to, and a double-click back to it. Every change
// goes to the owner as a WM_NOTIFY carrying NMSLIDERVALUE.
#pragma once
#include <memory>

#include "platform/ui/wnd.h"

namespace gfx {
class Bitmap;
}

struct NMSLIDERVALUE {
    NMHDR hdr;
    float value = 0;
};

class CKvSlider : public CWnd {
public:
    CKvSlider();
    CKvSlider(float minimum, float maximum, float step);
    ~CKvSlider() override;

    // A child of owner (notifications go there) with the control id.
    bool Create(CWnd* owner, const RECT& rect, UINT id);

    void SetRange(float minimum, float maximum, float step);
    void SetValue(float value);
    void SetLinear(float value);
    float GetValue() const;
    float ValueToPos(float value) const;
    void SetEnabled(bool enabled);
    float GetRange() const { return m_fMax - m_fMin; }

    // Geometry in client pixels of a client rectangle.
    static RECT TrackRect(const RECT& client);
    RECT KnobRect(const RECT& client) const;
    int DefaultTickX(const RECT& client) const;
    // The whole face, as WM_PAINT draws it.
    void Render(gfx::Graphics& g, const RECT& client) const;

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    bool OnEraseBkgnd() override { return false; }
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    void OnCaptureChanged(CWnd* newCapture) override;

    float m_fPos = 0;
    float m_fStep = 0;
    float m_fMax = 0;
    float m_fMin = 0;
    BYTE m_bEnabled = 0;
    POINT m_ptLast{};
    BYTE m_bDragging = 0;
    CWnd* m_pOwner = nullptr;
    UINT m_nId = 0;

private:
    void Normalise();
    float DefaultZoom() const;
    void Notify();
    void RedrawNow();
    std::unique_ptr<gfx::Bitmap> m_trackEnd, m_trackEndRight, m_knob, m_knobDisabled;
};
