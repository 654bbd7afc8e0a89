// The record of one mouse event, built by the window that shows a schematic or a panel and passed
// by pointer along the mouse form of L2R_TriggerId.
#pragma once
#include "platform/base/win_types.h"

namespace gfx {
class Graphics;
}
class CInst;

// Event kinds.
enum : int {
    kMouseLeftDown = 0,
    kMouseLeftUp = 1,
    kMouseLeftUpCaptured = 2,
    kMouseMove = 3,
    kMouseMoveCaptured = 4,
    kMouseRightDown = 5,
    kMouseRightUp = 6,
    kMouseLeftDouble = 7,
    kMouseRightDouble = 8,
};

struct MouseEventRecord {
    struct PixelPoint {
        int x;
        int y;
    };

    gfx::Graphics* graphics = nullptr;
    float x = 0.0f; // grid units relative to the receiver's origin
    float y = 0.0f;
    float panelX = 0.0f; // the same point relative to the front panel
    float panelY = 0.0f;
    float scale = 0.0f; // pixels per grid unit
    PixelPoint* pixel = nullptr;
    BYTE handled = 0;
    BYTE stop = 0; // the passing output offers the record to no further link
    int kind = 0;
    CInst* moduleGui = nullptr; // the Module GUI through which the record entered the panel
};
