// Where a control shows its one-line hint (a status-bar pane of the host).
#pragma once
#include "platform/base/cstring.h"

class IStatusPane {
public:
    virtual ~IStatusPane() = default;
    virtual void SetText(const CString& text) = 0;
};
