// The picture that follows the pointer while components are dragged onto the toolbox: a
// frameless top-level window that the mouse passes through.
#pragma once
#include <memory>

#include "platform/ui/wnd.h"

namespace gfx {
class Bitmap;
}

class CToolboxDragImage : public CWnd {
public:
    // Takes the picture.
    explicit CToolboxDragImage(std::unique_ptr<gfx::Bitmap> picture);
    ~CToolboxDragImage() override;

    // Starts following the pointer in frame's coordinates; hot is the picture's point that
    // sits under the pointer. False when no window could be made.
    bool BeginDrag(const CWnd* frame, POINT hot);
    // pt in the frame's client coordinates.
    void DragMove(POINT pt);
    void Show(bool show);
    void EndDrag();
    bool IsDragging() const { return m_bDragging; }
    // The picture's top-left corner on the screen.
    POINT GetScreenPos() const { return m_screenPos; }
    const gfx::Bitmap* GetPicture() const { return m_picture.get(); }

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;

private:
    std::unique_ptr<gfx::Bitmap> m_picture;
    const CWnd* m_frame = nullptr;
    POINT m_hot{0, 0};
    POINT m_screenPos{0, 0};
    bool m_bDragging = false;
};
