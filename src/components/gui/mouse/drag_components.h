// Drag components of the front panel: Mouse Drag, Mouse DragA and the X, Y and XY Drag
// Accumulates. A drag holds the mouse from the left press to the release, can hide the cursor and
// hold it at the press point so that it runs on past the screen's edge. GUI thread only.
#pragma once
#include "engine/drag_holder.h"
#include "model/inst.h"
#include "model/mouse_event.h"

class CSynth;

void RegisterDragComponents();

// What Mouse Drag and the accumulators share: the mouse hold, the hold point and the cursor.
class CMouseDragBase : public CInst, public IDragHolder {
public:
    using CInst::CInst;
    ~CMouseDragBase() override;
    using CInst::L2R_TriggerId;
    // Taken out mid-drag: the capture path, the engine's hold and a hidden cursor are given back.
    void Disconnect() override;
    void EndHeldDrag() override;

    POINT m_holdPoint{0, 0};
    CInst* m_pModuleGui = nullptr;
    bool m_dragging = false;
    int m_cursorMode = 0;

protected:
    // The engine's hold: capture, holder, drag list and the Module GUI of the press.
    void HoldMouse(MouseEventRecord* r);
    // Ends the engine's hold and releases the window's capture.
    void LetGoMouse();
    void SendCaptureRequest();
    void SendCaptureRelease();
    void TakeHoldPoint(const MouseEventRecord& r);
    void StartCursor(int cursorInput);
    void EndCursor();
    // The "Dragging" output, sent when the window ends a drag.
    virtual int DraggingOutput() const = 0;
    float PullFloat(int in);
    void Send(int out, int id);

private:
    // The engine this component is listed with while it holds the mouse.
    CSynth* m_heldBy = nullptr;
};

class CInstMouseDrag : public CMouseDragBase {
public:
    using CMouseDragBase::CMouseDragBase;
    using CMouseDragBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMouseDrag"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString GetTypeName() override { return "Mouse Drag"; }
    CString GetHelpText() override;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;

protected:
    int DraggingOutput() const override { return 2; }
};

// Reports the pointer relative to the whole front panel while another component holds the drag.
class CInstMouseDragAbs : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAbs"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CString GetTypeName() override { return "Mouse DragA"; }
    CString GetHelpText() override { return CString(); }
    CInst* m_pModuleGui = nullptr;
    float m_panelX = 0.0f;
    float m_panelY = 0.0f;
};

// X and Y Drag Accumulate: one axis each.
class CMouseDragAxis : public CMouseDragBase {
public:
    CMouseDragAxis(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool vertical);
    using CMouseDragBase::L2R_TriggerId;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    const bool m_vertical;
    float m_value = 0.0f;
    float m_base = 0.0f;
    float m_press = 0.0f;
    float m_scale = 0.0f;
    int m_lastSetId = -1;
    RECT m_monitorRect{0, 0, 0, 0}; // Y only: the monitor of the press

protected:
    int DraggingOutput() const override { return 4; }
};

class CInstMouseDragAcuX : public CMouseDragAxis {
public:
    CInstMouseDragAcuX(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CMouseDragAxis(synth, parent, symbol, x, y, false) {}
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcuX"; }
    CString GetTypeName() override { return "X Drag Accumulate"; }
    CString GetHelpText() override;
};

class CInstMouseDragAcuY : public CMouseDragAxis {
public:
    CInstMouseDragAcuY(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CMouseDragAxis(synth, parent, symbol, x, y, true) {}
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcuY"; }
    CString GetTypeName() override { return "Y Drag Accumulate"; }
    CString GetHelpText() override;
};

class CInstMouseDragAcuXY : public CMouseDragBase {
public:
    using CMouseDragBase::CMouseDragBase;
    using CMouseDragBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMouseDragAcuXY"; }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override { return "XY Drag Accumulate"; }
    CString GetHelpText() override;

    float m_valueX = 0.0f, m_valueY = 0.0f;
    float m_baseX = 0.0f, m_baseY = 0.0f;
    float m_pressX = 0.0f, m_pressY = 0.0f;
    float m_scaleX = 0.0f, m_scaleY = 0.0f;
    int m_lastSetIdX = -1, m_lastSetIdY = -1;

protected:
    int DraggingOutput() const override { return 5; }
};
