// A component that holds a left-button drag and is listed in CSynth::m_mouseDragComponents while
// it does.
#pragma once

class IDragHolder {
public:
    virtual ~IDragHolder() = default;
    // The window ends the drag without the component seeing the release: it gives up its capture
    // path and goes back to waiting for a press.
    virtual void EndHeldDrag() = 0;
};
