// Front-panel geometry for schematics: grid/pixel converters on the default zoom, View Size,
// View Area, and Is Key Pressed. GUI thread only.
#pragma once
#include "model/area.h"
#include "model/inst.h"

void RegisterViewComponents();

// The virtual key an Is Key Pressed text names: a decimal code, or a modifier word, or the key
// of the first character; 0 or below names no key.
int KeyCodeOfText(const CString& text);

// Float converters: Grid to Pixel multiplies by the default zoom, Pixel to Grid divides.
class CInstGridPixel : public CInst {
public:
    CInstGridPixel(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool toPixel);
    using CInst::L2R_TriggerId;
    using CInst::R2L_GetFloat;
    const char* GetRuntimeClassName() const override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    CString GetTypeName() override;
    CString GetHelpText() override;
    const bool m_toPixel;
    int m_lastPassedId = -2;
};

class CInstGridPixelArea : public CInst {
public:
    CInstGridPixelArea(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool toPixel);
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override;
    void L2R_TriggerId(int id, int in) override;
    Area* R2L_GetArea(int id, int out) override;
    CString GetTypeName() override;
    CString GetHelpText() override;
    const bool m_toPixel;
    int m_lastPassedId = -2;
    Area m_result;
};

class CInstViewSize : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_GetFloat;
    const char* GetRuntimeClassName() const override { return "CInstViewSize"; }
    float R2L_GetFloat(int id, int out) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    CString GetTypeName() override { return "View Size"; }
    CString GetHelpText() override { return "Returns the width and height of the input View"; }
};

class CInstViewArea : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstViewArea"; }
    Area* R2L_GetArea(int id, int out) override;
    void L2R_ViewAreaChanged(int id, int in) override;
    CString GetTypeName() override { return "View Area"; }
    CString GetHelpText() override { return "Returns the area of the input View"; }
};

class CInstIsKeyPressed : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstIsKeyPressed"; }
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString GetTypeName() override { return "Is Key Pressed"; }
    CString GetHelpText() override { return "Returns true if a particular key is currently pressed"; }
};
