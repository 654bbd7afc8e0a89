// Redraw, Redraw Area, Redraw Limiter and Suspend Redraws. Triggers during automation are
// collected and served on the shared 10 ms ticker. The flags may be set on the MIDI dispatch
// thread and read by the GUI tick; a redraw asked for there is posted to the GUI thread.
#pragma once
#include <atomic>
#include <memory>

#include "components/value/timers.h"
#include "model/area.h"
#include "platform/gfx/graphics.h"

namespace gfx {
class GraphicsPath;
}

void RegisterRedrawComponents();

// Front-panel messages pass as through a View chain; requests wait for the tick when automating.
class CInstDrawRedraw : public CInstTicker100 {
public:
    using CInstTicker100::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawRedraw"; }

    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    Area* R2L_GetViewArea(int id, int out) override;
    void L2R_ViewAreaChanged(int id, int in) override;

    void SendTick() override;
    virtual void DoRedraw() {}
    void QueueRedraw();

    std::atomic<bool> m_pending{false};
    CLink* m_captureLink = nullptr;

protected:
    CInstDrawRedraw(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                    const char* help);
    // DoRedraw on the GUI thread: at once there, else posted (dropped if this goes first).
    void RedrawOnGuiThread();
    void ReadHiRes(int in, int id);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~CInstDrawRedraw() override;
};

class CInstDrawInvalidate : public CInstDrawRedraw {
public:
    CInstDrawInvalidate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInstDrawRedraw::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawInvalidate"; }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Redraw"; }
    CString GetHelpText() override { return "Causes a complete redraw of a View"; }
    void DoRedraw() override;
    std::atomic<bool> m_hiRes{false};
};

class CInstDrawInvalidateArea : public CInstDrawRedraw {
public:
    CInstDrawInvalidateArea(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDrawInvalidateArea() override;
    using CInstDrawRedraw::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawInvalidateArea"; }
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Redraw Area"; }
    CString GetHelpText() override { return "Causes a redraw of only a specific Area of a View"; }
    void DoRedraw() override;

    std::unique_ptr<gfx::GraphicsPath> m_region;
    gfx::RectF m_redrawArea;
    std::atomic<bool> m_hiRes{false};
    std::atomic<bool> m_areaCollected{false};
};

class CInstRedrawLimiter : public CInstTicker100 {
public:
    CInstRedrawLimiter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstRedrawLimiter() override;
    using CInstTicker100::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstRedrawLimiter"; }
    void L2R_TriggerId(int id, int in) override;
    void SendTick() override;
    void Trigger();
    CString GetTypeName() override { return "Redraw Limiter"; }
    CString GetHelpText() override;
    std::atomic<bool> m_window{false};
    std::atomic<bool> m_sendPending{false};

private:
    void SendNow();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CInstSuspendRedraws : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSuspendRedraws"; }
    bool R2L_GetBoolean(int id, int out) override;
    CString GetTypeName() override { return "Suspend Redraws"; }
    CString GetHelpText() override { return "Returns True if redraws have been suspended"; }
};

// Redraws are allowed: outside plug-in mode, or while the window is shown.
bool DrawingAllowed(CSynth* synth);
bool RedrawsSuspended(CSynth* synth);
