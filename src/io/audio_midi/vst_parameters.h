// Three small components that read a VST Plugin component through a link to their input 0:
// VST Parameter (142), VST CanDo (141) and VST Parameter Change (143).
//
// L2R_SetVstParameter carries (trigger id, parameter index, value) in the model's slot
// (index, value, fvalue).
#pragma once
#include "model/inst.h"
#include "platform/plugin/vst_plugin.h"

// Holds the last answer about the parameter whose index is pulled from input 1. Output 0 reads as
// the value, outputs 1 to 3 as name, display text and label.
class CInstVstParameter : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstVstParameter"; }
    CString GetTypeName() override { return "VST Parameter"; }
    CString GetHelpText() override { return "Allows you to get information about a particular parameter used by a VST"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void L2R_SetVstParameter(int id, int parameter, float value, int in) override;
    float R2L_GetFloat(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;

    // A copy, because the plug-in component refills a single record for each query.
    VstParamInfo m_info{0.0f, CString(), CString(), CString()};
};

// Asks the plug-in on input 0 about the text pulled from input 1, and keeps the reply as a flag.
class CInstVstCanDo : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstVstCanDo"; }
    CString GetTypeName() override { return "VST CanDo"; }
    CString GetHelpText() override { return "Allows you to investigate the capabilities of a VST plugin"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    // Reads the kept reply without asking the plug-in again.
    bool R2L_GetBoolean(int, int) override { return m_bCanDo != 0; }

    BYTE m_bCanDo = 0;

private:
    // False when input 0 is missing; a missing input 1 asks with an empty text.
    bool Ask();
};

// Triggers output 0 when the reported index differs from the one before.
class CInstVstParameterChange : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstVstParameterChange"; }
    CString GetTypeName() override { return "VST Parameter Change"; }
    CString GetHelpText() override {
        return "Shows the index of the parameter that was just changed when interacting with a VST plugin";
    }
    using CInst::L2R_TriggerId;
    // A plain trigger carries no parameter index, so it changes nothing.
    void L2R_TriggerId(int, int) override {}
    void L2R_SetVstParameter(int id, int parameter, float value, int in) override;
    int R2L_GetInt(int, int) override { return m_lastIndex; }

    // Reads as 0 until another index is reported.
    int m_lastIndex = 0;
};
