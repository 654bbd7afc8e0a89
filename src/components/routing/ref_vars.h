// The variables a Reference keeps for the module it shows: one per variable edit component of
// that module, in collection order, so that each Reference holds its own values.
#pragma once
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CRefVarBase : public CObject {
public:
    const char* GetRuntimeClassName() const override { return "CRefVarBase"; }
    virtual CString GetValue() { return "String"; }
    virtual void SetValue(const CString&) {}
    // The text the variable keeps, for edit boxes that show and change it in place; null when
    // the variable keeps none.
    virtual CString* GetText() { return nullptr; }
};

class CRefVarString : public CRefVarBase {
public:
    explicit CRefVarString(const CString& value) : m_value(value) {}
    const char* GetRuntimeClassName() const override { return "CRefVarString"; }
    CString GetValue() override { return m_value; }
    void SetValue(const CString& value) override { m_value = value; }
    CString* GetText() override { return &m_value; }

    CString m_value;
};
