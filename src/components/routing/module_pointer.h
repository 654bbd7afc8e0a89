// Module pointers: Pointer (121) gives its own module, Child (124) the sub-module of a module
// named by a caption; Sync (126) takes a text and reacts to nothing.
#pragma once
#include "model/inst.h"

class CInstPointer : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstPointer"; }
    // The module the component sits in.
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
};

class CInstChild : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstChild"; }
    CString GetTypeName() override { return "Child"; }
    // The first module in the pointed module's contents whose caption equals the name exactly.
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    // A new name or module is seen at the next pull.
    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;
};

class CInstSync : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSync"; }
    CString GetTypeName() override { return "Sync"; }
    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;
};
