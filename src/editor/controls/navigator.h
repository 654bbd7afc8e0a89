// The module history strip: one pane per module on the path from the top module to the shown
// one (and the modules the user came back from), each a live thumbnail. The shown module's
// pane carries the view rectangle, whose drag scrolls the schematic window; a click on another
// pane shows that module.
#pragma once
#include <memory>
#include <vector>

#include "editor/model/view_links.h"
#include "platform/gfx/types.h"
#include "platform/ui/wnd.h"

namespace gfx {
class Bitmap;
}

class CNavigator : public CWnd, public INavigatorLink {
public:
    static constexpr int kCursorViewDrag = 155, kCursorOverView = 156;

    CNavigator();
    ~CNavigator() override;

    // ---- Called by the editing model -------------------------------------------------------
    void SetModel(CSchematicModifier* model) override;
    void SetHistory(const std::vector<CInstRef>& history, int current) override;
    void Push(CInstRef module, bool redraw) override;
    bool GoTo(int index, bool animate) override;
    void Back(bool animate) override;
    bool Forward() override;
    void TruncateAfter(int index);
    void Redraw(bool currentOnly);
    void RedrawCurrent(bool currentOnly) override;
    // Off: redraws are skipped (one is owed and made when updates come back on).
    void EnableUpdates(bool on) override;
    CInstRef GetCurrent() const;
    const std::vector<CInstRef>& GetHistory() const override { return m_modules; }
    int GetCurrentIndex() const override { return m_nCurrent; }

    // Called with (0, 0) after every history or size change and with the offset during slides.
    virtual void OnStripScrolled(int /*dx*/, int /*dy*/) {}

    // ---- Geometry --------------------------------------------------------------------------
    // Grid units: the contents' right and bottom edges plus 5, at least 55 x 39.
    static gfx::SizeF ModuleBounds(CInstRef module);
    float ThumbnailScale(CInstRef module) const;
    int VisibleCount() const;
    RECT PaneRect(int index) const;
    // The model's view rectangle on the current pane (client pixels, float).
    gfx::RectF ViewRect() const;
    // The text a history of one empty module shows; empty otherwise.
    CString EmptyText() const;

    // ---- Drawing ---------------------------------------------------------------------------
    void DrawPanes(gfx::Graphics& g, bool currentOnly);
    void DrawPane(gfx::Graphics& g, int index, int x);
    void DrawViewRect(gfx::Graphics& g);
    const gfx::Bitmap* GetBackBuffer() const { return m_pBuffer.get(); }

    // ---- Handlers --------------------------------------------------------------------------
    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    bool OnEraseBkgnd() override { return true; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override { OnLButtonDown(flags, point); }
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnCaptureChanged(CWnd* newCapture) override;

    std::unique_ptr<gfx::Bitmap> m_pBuffer;
    std::unique_ptr<gfx::Bitmap> m_pStrip;
    BYTE m_bRepaintAll = 1;
    int m_nPaneWidth = 0;
    int m_nPaneHeight = 0;
    int m_nVisiblePanes = 0;
    int m_nCurrent = 0;
    int m_nFirst = 0;
    std::vector<CInstRef> m_modules;
    CSchematicModifier* m_pModel = nullptr;
    int m_nCursor = 0;
    BYTE m_bViewDrag = 0;
    BYTE m_bUpdates = 1;
    // A redraw was skipped while updates were off.
    BYTE m_bRedrawOwed = 0;
    POINT m_ptDrag{};
    POINT m_ptDragStart{};
    gfx::PointF m_viewOriginStart;

private:
    void Slide(bool forward);
    void EndViewDrag();
    void UpdateCursor(POINT point);
    void ShowBuffer();
    RECT LeftArrowRect() const;
    RECT RightArrowRect() const;
    bool LeftArrowShown() const { return m_nFirst > 0; }
    bool RightArrowShown() const { return int(m_modules.size()) - m_nFirst >= m_nVisiblePanes; }
    RECT ClientRect() const;
};
