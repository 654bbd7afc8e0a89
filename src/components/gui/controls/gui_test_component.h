// The GUI Test component: a placeholder on a View chain that answers nothing but its name, so
// the chain ends at it.
#pragma once
#include "components/gui/gui_object.h"

class CInstGTest : public CInstGBase {
public:
    using CInstGBase::CInstGBase;
    const char* GetRuntimeClassName() const override { return "CInstGTest"; }
    CString GetTypeName() override { return "GUI Test"; }
};
