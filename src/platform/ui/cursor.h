// The mouse cursor: the show/hide counter and the screen position, over Qt. A test installs its
// own backend to see what reaches the screen. GUI thread only.
#pragma once
#include "platform/base/win_types.h"

namespace ui {

// What the counter and the position calls reach.
class CursorBackend {
public:
    virtual ~CursorBackend() = default;
    virtual void SetVisible(bool visible) = 0;
    virtual POINT GetPos() = 0;
    virtual void SetPos(POINT p) = 0;
};

// Null puts the Qt backend back. The counter starts at 0 again.
void SetCursorBackend(CursorBackend* backend);

// Adds 1 (show) or takes 1; the cursor is shown while the counter is 0 or above. Returns it.
int ShowCursor(bool show);
int CursorCounter();
// Screen pixels; best effort where the platform does not allow warping.
POINT GetCursorPos();
void SetCursorPos(int x, int y);

// ---- Window cursors --------------------------------------------------------------------------
// The system's pointer shapes, and Drawn for a picture of the program's own.
enum class CursorShape {
    Arrow,
    SizeNWSE,
    SizeWE,
    SizeNS,
    SizeAll,
    Cross,
    PointingHand,
    OpenHand,
    ClosedHand,
    Forbidden,
    IBeam,
    DragCopy,
    DragMove,
    DragLink,
    Drawn,
};

// A picture of rows of equal length: '#' black, '.' white, any other character clear. The hot
// spot is the pixel the pointer stands for.
struct CursorImage {
    const char* const* rows = nullptr;
    int rowCount = 0;
    int hotX = 0;
    int hotY = 0;
};

struct Cursor {
    CursorShape shape = CursorShape::Arrow;
    // Only for Drawn; a cursor whose picture is missing or empty shows the arrow.
    const CursorImage* image = nullptr;
    bool operator==(const Cursor& other) const { return shape == other.shape && image == other.image; }
};

} // namespace ui
