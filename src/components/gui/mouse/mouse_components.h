// Mouse message components of the front panel: Mouse Area, the click family, Mouse Move, Mouse
// Over, Mouse Move Blocker, Mouse Capture and Show Cursor. Mouse waves come from the GUI thread;
// a trigger of Show Cursor from another thread is handed there.
#pragma once
#include <memory>

#include "components/gui/gui_object.h"
#include "model/mouse_event.h"

void RegisterMouseComponents();

// True while no Show Cursor has hidden the cursor; shared by every Show Cursor of the process.
extern bool g_cursorShown;

class CInstDrawMArea : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawMArea"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    CString GetTypeName() override { return "Mouse Area"; }
    CString GetHelpText() override;
};

// One member per event kind: the point of the last event taken, then X, Y and a trigger.
class CInstMouseClick : public CInst {
public:
    CInstMouseClick(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int kind);
    using CInst::L2R_TriggerId;
    using CInst::R2L_GetFloat;
    const char* GetRuntimeClassName() const override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    float R2L_GetFloat(int id, int out) override;
    CString GetTypeName() override;
    CString GetHelpText() override;
    const int m_kind;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
};

class CInstMouseMove : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    using CInst::R2L_GetFloat;
    using CInst::R2L_GetInt;
    const char* GetRuntimeClassName() const override { return "CInstMouseMove"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CString GetTypeName() override { return "Mouse Move"; }
    CString GetHelpText() override;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
};

class CInstMouseOver : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMouseOver"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    bool R2L_GetBoolean(int id, int out) override {
        (void)id, (void)out;
        return m_isOver;
    }
    CString GetTypeName() override { return "Mouse Over"; }
    CString GetHelpText() override;
    bool m_isOver = false;
};

class CInstMouseMoveBlocker : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMouseMoveBlocker"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    CString GetTypeName() override { return "Mouse Move Blocker"; }
    CString GetHelpText() override;
};

class CInstMouseCapture : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMouseCapture"; }
    void L2R_TriggerId(int id, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    // Taken out while capturing: the capture ends, up the View path and in the window.
    void Disconnect() override;
    CString GetTypeName() override { return "Mouse Capture"; }
    CString GetHelpText() override;
    int m_lastStartStopId = -1;
    bool m_capturing = false;
};

class CInstShowCursor : public CInst {
public:
    CInstShowCursor(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstShowCursor() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstShowCursor"; }
    void L2R_TriggerId(int id, int in) override;
    // Taken out while it keeps the cursor hidden, alone or inside a module: the cursor comes back.
    void Disconnect() override;
    void EnclosingModuleTakenOut() override { GiveBackCursor(); }
    CString GetTypeName() override { return "Show Cursor"; }
    CString GetHelpText() override;
    POINT m_holdPoint;
    bool m_holding = false;

private:
    void GiveBackCursor();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // expires with the component
};
