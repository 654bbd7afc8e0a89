// What the engine asks of the windows that show a schematic. The schematic window, the
// editor view and the Custom Dialog's window implement these; the engine keeps no Qt types.
#pragma once
#include "platform/base/win_types.h"

class CInst;

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// A window that can be invalidated as a whole (the editor view, a modal Custom Dialog).
class IInvalidatable {
public:
    virtual ~IInvalidatable() = default;
    // Invalidates the whole window, background included; called on the GUI thread.
    virtual void InvalidateAll() = 0;
};

// The run-time view of an engine. The engine calls these on the GUI thread, with the view
// lock held for the repaints.
class IRuntimeView {
public:
    virtual ~IRuntimeView() = default;
    virtual bool IsWindowVisible() const = 0;
    // Repaints that component now.
    virtual void RedrawComponent(CInst* component) = 0;
    // Repaints the rectangle (view pixels); the component may be null.
    virtual void RedrawComponentRect(CInst* component, const RECT& rect) = 0;
    // Repaints the queued invalid areas.
    virtual void RedrawInvalidAreas() = 0;
    virtual void UpdateNavigator(bool full) = 0;
    // Captures the mouse for the view window.
    virtual void SetCapture() = 0;
};
