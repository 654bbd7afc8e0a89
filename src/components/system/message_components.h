// Message box and diagnostic components: Message Box asks through the message sink, Message
// Log writes down what passes on a View link, Log Data collects the engine's log entries,
// Debug its debug texts of one kind, and Debug String the debug text of an output.
#pragma once
#include <memory>

#include "model/inst.h"

void RegisterMessageComponents();

class CInstMsgBox : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMsgBox"; }
    CString GetTypeName() override { return "Message Box"; }
    CString GetHelpText() override { return "Displays a message box showing the supplied text"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int, int out) override;

    // The box style of a type (0 OK, 1 OK/Cancel, 2 Yes/No) and an icon (1 information,
    // 2 question, 3 exclamation, 4 stop); other values: OK, no icon.
    static UINT Style(int type, int icon);

    int m_lastResult = 1; // IDOK

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // expires with the component
    BYTE m_boxUp = 0;
};

class CInstMsgLog : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMsgLog"; }
    CString GetTypeName() override { return "Message Log"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void R2L_Redraw(int id, int out) override;
    CString R2L_GetString(int, int out, int) override { return out == 1 ? m_log : CString(); }

    CString m_log;
};

class CInstLog : public CInst {
public:
    CInstLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstLog() override;
    const char* GetRuntimeClassName() const override { return "CInstLog"; }
    CString GetTypeName() override { return "Log Data"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int out, int) override { return out == 0 ? m_log : CString(); }
    // An engine log entry: kept when its tag is empty or begins with the filter (any case).
    void AddLine(const CString& tag, const CString& text);

    CString m_log;
};

class CInstDebug : public CInst {
public:
    CInstDebug(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDebug() override;
    const char* GetRuntimeClassName() const override { return "CInstDebug"; }
    CString GetTypeName() override { return "Debug"; }
    CString GetHelpText() override { return "For internal debugging use."; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int out, int) override;
    // An engine debug text: kept when its kind is the mode; output 0 is sent either way.
    void AddText(int kind, const CString& text);

    int m_mode = 0;
    CString m_modeName = "None";
    CString m_text;
};

class CInstDebugString : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstDebugString"; }
    CString GetTypeName() override { return "Debug String"; }
    CString GetHelpText() override { return "Used to look at a component's debug information."; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int out, int) override { return out == 0 ? m_text : CString(); }

    CString m_text;
};
