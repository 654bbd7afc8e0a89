// The controls a long load or save reports to: a progress bar and a status line.
#pragma once
#include "platform/base/cstring.h"

// The progress bar of the progress dialog (PBM_SETRANGE32 / PBM_SETPOS).
class IProgressControl {
public:
    virtual ~IProgressControl() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int pos) = 0;
};

// The window whose text is the status line.
class IStatusWindow {
public:
    virtual ~IStatusWindow() = default;
    virtual void SetWindowText(const CString& text) = 0;
};
