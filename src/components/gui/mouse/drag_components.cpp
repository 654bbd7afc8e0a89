/*
 * Turns press, move and release records from the front panel into values for the components linked
 * to the outputs. A press takes the engine's mouse hold, asks for capture through input 0 and
 * notes the press point; captured moves update the values and trigger outputs; the release gives
 * the hold back. Triggers carry only an id and the values are read through the R2L getters, so the
 * order of state changes and triggers matters. CInstMouseDragAbs follows a lighter path of its
 * own, without the shared base.
 */
#include "components/gui/mouse/drag_components.h"

#include <algorithm>

#include "catalogue/component_factory.h"
#include "components/gui/gui_object.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"
#include "platform/ui/cursor.h"
#include "platform/ui/screens.h"

namespace {

// To max, then to min: with min above max the result is min.
float Clamp(float v, float min, float max) {
    // Clamp(5, 8, 2) first gives 2, then 8.
    return std::max(std::min(v, max), min);
}

template <class T> void Register(const char* name) {
    // The lambda calls a five-argument constructor, so CMouseDragAxis, which needs a sixth
    // argument, is registered through subclasses that fix it.
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

// ---- Shared --------------------------------------------------------------------------------

CMouseDragBase::~CMouseDragBase() {
    // The hold is undone through m_heldBy, the engine that took it on, and nothing is sent over
    // the links. The capture is released only if this component is still its holder, so a drag
    // that another has since taken over goes on.
    if (m_heldBy) {
        m_heldBy->RemoveMouseDragComponent(this);
        if (m_heldBy->m_pMouseCapture == this) {
            m_heldBy->m_pMouseCapture = nullptr;
            m_heldBy->ReleaseMouseCapture();
        }
        m_heldBy = nullptr;
    }
    EndCursor();
}

void CMouseDragBase::Disconnect() {
    const bool holding = m_dragging || m_pModuleGui;
    if (holding) {
        // The release travels through input 0, so it goes out before the base class disconnects.
        SendCaptureRelease();
        LetGoMouse();
    }
    CInst::Disconnect();
    m_pModuleGui = nullptr;
    m_dragging = false;
    EndCursor();
}

void CMouseDragBase::EndHeldDrag() {
    // The engine has emptied its list already.
    m_heldBy = nullptr;
    if (!m_dragging && !m_pModuleGui)
        return;
    SendCaptureRelease();
    m_pModuleGui = nullptr;
    const bool was = m_dragging;
    // The flag falls before the trigger, so a receiver that pulls the dragging output in response
    // reads false.
    m_dragging = false;
    if (was)
        Send(DraggingOutput(), NextTriggerId());
    EndCursor();
}

void CMouseDragBase::HoldMouse(MouseEventRecord* r) {
    // Without an engine the drag still starts: m_pModuleGui is set either way, and that is what
    // the move handlers test.
    if (CSynth* synth = GetSynth()) {
        synth->CaptureMouse();
        synth->m_pMouseCapture = this;
        synth->AddMouseDragComponent(this);
        m_heldBy = synth;
    }
    m_pModuleGui = r->moduleGui;
}

void CMouseDragBase::LetGoMouse() {
    if (CSynth* synth = GetSynth()) {
        synth->m_pMouseCapture = nullptr;
        synth->RemoveMouseDragComponent(this);
        synth->ReleaseMouseCapture();
    }
    // If the component's engine has changed since the press, the old one must drop it too, or it
    // would still list a component that no longer drags.
    if (m_heldBy && m_heldBy != GetSynth())
        m_heldBy->RemoveMouseDragComponent(this);
    m_heldBy = nullptr;
    m_pModuleGui = nullptr;
}

void CMouseDragBase::SendCaptureRequest() {
    if (GetInputCount() > 0)
        GetInput(0)->R2L_CaptureMouse(NextTriggerId());
}

void CMouseDragBase::SendCaptureRelease() {
    if (GetInputCount() > 0)
        GetInput(0)->R2L_ReleaseMouse(NextTriggerId());
}

// The press point in client pixels of the window, then on the screen.
void CMouseDragBase::TakeHoldPoint(const MouseEventRecord& r) {
    // The point builds up in grid units, is scaled to pixels, and the view origin comes off last.
    // With panelX 3, module at 10, area left 2, scale 8 and origin 40: (3 + 10 + 2) * 8 - 40 = 80.
    // It needs m_pModuleGui, so HoldMouse has to run first.
    float x = r.panelX;
    float y = r.panelY;
    if (auto* gui = dynamic_cast<CInstGuiObject*>(m_pModuleGui)) {
        if (CInstCustom* module = gui->GetParent()) {
            x += float(module->GetX());
            y += float(module->GetY());
        }
        x += gui->AreaLeft();
        y += gui->AreaTop();
    }
    x *= r.scale;
    y *= r.scale;
    CSynth* synth = GetSynth();
    if (synth && synth->m_pCurrentModule) {
        float ox = 0, oy = 0;
        synth->m_pCurrentModule->GetViewOrigin(ox, oy);
        x -= ox;
        y -= oy;
    }
    // Adding 0.5 before the cast rounds non-negative positions to the nearest pixel: 80.6 becomes
    // 81, not 80.
    POINT p{LONG(x + 0.5f), LONG(y + 0.5f)};
    if (synth && synth->m_pView)
        p = synth->m_pView->ClientPointToScreen(p);
    m_holdPoint = p;
}

void CMouseDragBase::StartCursor(int cursorInput) {
    // The mode is read once per drag, so a change at the input waits for the next press. 0 leaves
    // the cursor alone, any other value hides it, and 1 also puts it back at the hold point in the
    // end. A missing input counts as 0.
    m_cursorMode = cursorInput < GetInputCount() ? GetInput(cursorInput)->R2L_GetInt(NextTriggerId()) : 0;
    if (m_cursorMode != 0)
        ui::ShowCursor(false);
}

void CMouseDragBase::EndCursor() {
    if (m_cursorMode != 0) {
        ui::ShowCursor(true);
        if (m_cursorMode == 1)
            ui::SetCursorPos(m_holdPoint.x, m_holdPoint.y);
    }
    // Clearing the mode makes a second call do nothing, so the cursor is shown once for each time
    // it was hidden, even when Disconnect and the destructor both get here.
    m_cursorMode = 0;
}

float CMouseDragBase::PullFloat(int in) {
    return in < GetInputCount() ? GetInput(in)->R2L_GetFloat(NextTriggerId()) : 0.0f;
}

void CMouseDragBase::Send(int out, int id) {
    if (out < GetOutputCount())
        GetOutput(out)->L2R_TriggerId(id);
}

// ---- Mouse Drag ----------------------------------------------------------------------------

void CInstMouseDrag::L2R_TriggerId(int, MouseEventRecord* r, int) {
    if (!r)
        return;
    if (r->kind == kMouseLeftDown && !m_dragging) {
        r->handled = 1;
        m_mouseX = r->x;
        m_mouseY = r->y;
        HoldMouse(r);
        SendCaptureRequest();
        // Set before the triggers because output 2 reads this flag: receivers pulling it now get
        // true.
        m_dragging = true;
        for (int out = 0; out < 4; ++out)
            Send(out, NextTriggerId());
        TakeHoldPoint(*r);
        StartCursor(1);
    } else if (r->kind == kMouseMoveCaptured && m_pModuleGui) {
        r->handled = 1;
        m_mouseX = r->x;
        m_mouseY = r->y;
        // Output 2 is left out, as the dragging state does not change during a move.
        Send(0, NextTriggerId());
        Send(1, NextTriggerId());
        Send(3, NextTriggerId());
    } else if (r->kind == kMouseLeftUpCaptured) {
        LetGoMouse();
        SendCaptureRelease();
        m_dragging = false;
        Send(2, NextTriggerId());
        Send(3, NextTriggerId());
        EndCursor();
    }
}

float CInstMouseDrag::R2L_GetFloat(int, int out) {
    return out == 0 ? m_mouseX : out == 1 ? m_mouseY : 0.0f;
}

int CInstMouseDrag::R2L_GetInt(int id, int out) {
    // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    return int(R2L_GetFloat(id, out));
}

bool CInstMouseDrag::R2L_GetBoolean(int, int out) {
    return out == 2 && m_dragging;
}

CString CInstMouseDrag::GetHelpText() {
    return "Outputs the mouse position when dragging (moving the mouse with the left-button down)";
}

// ---- Mouse DragA ---------------------------------------------------------------------------

void CInstMouseDragAbs::L2R_TriggerId(int, MouseEventRecord* r, int) {
    if (!r)
        return;
    CSynth* synth = GetSynth();
    // The press is taken up only while no component is entered as the capture holder. The record
    // stays unhandled and m_pMouseCapture is left as it was; m_pModuleGui alone marks the press as
    // accepted.
    if (r->kind == kMouseLeftDown && !(synth && synth->m_pMouseCapture)) {
        if (synth)
            synth->CaptureMouse();
        m_pModuleGui = r->moduleGui;
    } else if (r->kind == kMouseMoveCaptured && m_pModuleGui) {
        m_panelX = r->panelX;
        m_panelY = r->panelY;
        for (int out = 0; out < 2 && out < GetOutputCount(); ++out)
            GetOutput(out)->L2R_TriggerId(NextTriggerId());
        // Asked for after the new position is stored, so a repaint that pulls it finds the current
        // values.
        if (GetInputCount() > 0)
            GetInput(0)->R2L_Redraw(NextTriggerId());
    } else if (r->kind == kMouseLeftUpCaptured) {
        // The last position is kept, so the outputs can still be read after the drag.
        m_pModuleGui = nullptr;
    }
}

float CInstMouseDragAbs::R2L_GetFloat(int, int out) {
    return out == 0 ? m_panelX : out == 1 ? m_panelY : 0.0f;
}

int CInstMouseDragAbs::R2L_GetInt(int id, int out) {
    return int(R2L_GetFloat(id, out));
}

// ---- X and Y Drag Accumulate ---------------------------------------------------------------

CMouseDragAxis::CMouseDragAxis(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               bool vertical)
    : CMouseDragBase(synth, parent, symbol, x, y), m_vertical(vertical) {}

void CMouseDragAxis::L2R_TriggerId(int id, MouseEventRecord* r, int) {
    if (!r)
        return;
    const float c = m_vertical ? r->y : r->x;
    if (r->kind == kMouseLeftDown && !m_dragging) {
        HoldMouse(r);
        // The drag starts from the present value, so the press by itself changes nothing.
        m_base = m_value;
        m_press = c;
        m_scale = PullFloat(3);
        r->handled = 1;
        SendCaptureRequest();
        m_dragging = true;
        Send(4, id);
        TakeHoldPoint(*r);
        // The monitor the press is on, wherever it lies on the desktop.
        if (m_vertical)
            m_monitorRect = ui::GetMonitorRectFromPoint(m_holdPoint);
        StartCursor(5);
    } else if (r->kind == kMouseMoveCaptured && m_pModuleGui) {
        // Limits and scale are pulled afresh on each move, so they may change during a drag.
        const float min = PullFloat(1);
        const float max = PullFloat(2);
        const float s = PullFloat(3);
        if (s != m_scale) {
            m_base = m_value;
            m_scale = s;
        }
        const float d = c - m_press;
        // Output 1 is triggered while m_value still holds the old result, outputs 0 and 2 once it
        // holds the new one.
        Send(1, NextTriggerId());
        // With the press at 10, base 0.5 and scale 0.01, a pointer at 30 gives 20 * 0.01 + 0.5 =
        // 0.7, which is then limited.
        m_value = Clamp(d * m_scale + m_base, min, max);
        if (m_cursorMode == 1) {
            const POINT p = ui::GetCursorPos();
            bool edge;
            if (m_vertical) {
                // An empty monitor rectangle switches the jump off. With top 0 and bottom 1080,
                // the edge is y <= 0 or y >= 1076.
                edge = m_monitorRect.bottom > m_monitorRect.top &&
                       (p.y <= m_monitorRect.top || p.y > m_monitorRect.bottom - 5);
            } else {
                const SIZE screen = ui::GetPrimaryScreenSize();
                edge = screen.cx > 0 && (p.x == 0 || p.x > screen.cx - 5);
            }
            if (edge) {
                // Back at the press point the distance is about 0 again, so the value reached must
                // become the base. After a climb from 0.5 to 0.9 the next move goes on from 0.9;
                // with the old base it would fall back to 0.5.
                m_base = m_value;
                ui::SetCursorPos(m_holdPoint.x, m_holdPoint.y);
            }
        }
        Send(0, NextTriggerId());
        Send(2, NextTriggerId());
        r->handled = 1;
    } else if (r->kind == kMouseLeftUpCaptured && m_pModuleGui) {
        LetGoMouse();
        SendCaptureRelease();
        // The release position is not used: the value stays as the last move left it. These
        // triggers go out with m_dragging still true; it falls just before output 4, whose
        // receivers then read false.
        for (int out : {1, 0, 2, 3})
            Send(out, NextTriggerId());
        r->handled = 1;
        m_dragging = false;
        Send(4, id);
        EndCursor();
    }
}

void CMouseDragAxis::L2R_TriggerId(int id, int in) {
    // A trigger that comes straight back with the same id, for example round a loop of links, is
    // acted on once.
    if (id == m_lastSetId)
        return;
    m_lastSetId = id;
    // Triggers at the limits or the scale send nothing; those inputs are pulled when next needed.
    if (in != 4)
        return;
    const float min = PullFloat(1);
    const float max = PullFloat(2);
    m_value = Clamp(PullFloat(4), min, max);
    Send(0, id);
}

float CMouseDragAxis::R2L_GetFloat(int, int out) {
    return out == 0 ? m_value : 0.0f;
}

int CMouseDragAxis::R2L_GetInt(int id, int out) {
    return int(R2L_GetFloat(id, out));
}

bool CMouseDragAxis::R2L_GetBoolean(int, int out) {
    return out == 4 && m_dragging;
}

void CMouseDragAxis::SaveData(CArchive& ar) {
    // Only the value is stored, since base, press point and scale are taken anew at each press.
    ar << m_value;
}

void CMouseDragAxis::LoadData(CArchive& ar, WORD) {
    ar >> m_value;
}

CString CInstMouseDragAcuX::GetHelpText() {
    return "Manages the mapping between horizontal mouse dragging and a change of value between two limits.\n"
           "Use this to provide interaction that is only dependent on the X-coord motion of the mouse";
}

CString CInstMouseDragAcuY::GetHelpText() {
    return "Manages the mapping between vertical mouse dragging and a change of value between two limits.\n"
           "Use this to provide interaction that is only dependent on the Y-coord motion of the mouse";
}

// ---- XY Drag Accumulate --------------------------------------------------------------------

void CInstMouseDragAcuXY::L2R_TriggerId(int id, MouseEventRecord* r, int) {
    if (!r)
        return;
    if (r->kind == kMouseLeftDown && !m_dragging) {
        HoldMouse(r);
        // Each axis has its own base and scale. Inputs 1 to 3 give minimum, maximum and scale for
        // X, 5 to 7 the same for Y; 4 and 8 set the values.
        m_baseX = m_valueX;
        m_baseY = m_valueY;
        m_scaleX = PullFloat(3);
        m_scaleY = PullFloat(7);
        m_pressX = r->x;
        m_pressY = r->y;
        r->handled = 1;
        SendCaptureRequest();
        m_dragging = true;
        Send(5, id);
        TakeHoldPoint(*r);
        StartCursor(9);
    } else if (r->kind == kMouseMoveCaptured && m_pModuleGui) {
        const float minX = PullFloat(1);
        const float maxX = PullFloat(2);
        const float sX = PullFloat(3);
        const float minY = PullFloat(5);
        const float maxY = PullFloat(6);
        const float sY = PullFloat(7);
        if (sX != m_scaleX) {
            m_baseX = m_valueX;
            m_scaleX = sX;
        }
        if (sY != m_scaleY) {
            m_baseY = m_valueY;
            m_scaleY = sY;
        }
        // Output 2 goes out before the values change; 0, 1 and 3 follow once both are in place, so
        // their receivers pull a matching pair.
        Send(2, NextTriggerId());
        m_valueX = Clamp((r->x - m_pressX) * m_scaleX + m_baseX, minX, maxX);
        m_valueY = Clamp((r->y - m_pressY) * m_scaleY + m_baseY, minY, maxY);
        // Any nonzero mode allows the jump here, while the single axis jumps only in mode 1.
        if (m_cursorMode != 0) {
            const POINT p = ui::GetCursorPos();
            const SIZE screen = ui::GetPrimaryScreenSize();
            const bool edge = screen.cx > 0 && screen.cy > 0 &&
                              (p.x == 0 || p.x > screen.cx - 5 || p.y == 0 || p.y > screen.cy - 5);
            // One edge rebases both axes, because the cursor jumps back in both directions. At the
            // right edge, an unchanged m_baseY would lose the Y travel made since the press.
            if (edge) {
                m_baseX = m_valueX;
                m_baseY = m_valueY;
                ui::SetCursorPos(m_holdPoint.x, m_holdPoint.y);
            }
        }
        for (int out : {0, 1, 3})
            Send(out, NextTriggerId());
        r->handled = 1;
    } else if (r->kind == kMouseLeftUpCaptured && m_pModuleGui) {
        LetGoMouse();
        SendCaptureRelease();
        // Output 4 is triggered only here, so it marks a drag ended by a release.
        for (int out : {2, 0, 1, 3, 4})
            Send(out, NextTriggerId());
        r->handled = 1;
        m_dragging = false;
        Send(5, id);
        EndCursor();
    }
}

void CInstMouseDragAcuXY::L2R_TriggerId(int id, int in) {
    if (in == 4) {
        // Each axis remembers its own last id, so one trigger that reaches both inputs 4 and 8
        // sets both values.
        if (id == m_lastSetIdX)
            return;
        m_lastSetIdX = id;
        const float min = PullFloat(1);
        const float max = PullFloat(2);
        m_valueX = Clamp(PullFloat(4), min, max);
        Send(0, id);
        Send(2, id);
    } else if (in == 8) {
        if (id == m_lastSetIdY)
            return;
        m_lastSetIdY = id;
        const float min = PullFloat(5);
        const float max = PullFloat(6);
        m_valueY = Clamp(PullFloat(8), min, max);
        Send(1, id);
        Send(2, id);
    }
}

float CInstMouseDragAcuXY::R2L_GetFloat(int, int out) {
    return out == 0 ? m_valueX : out == 1 ? m_valueY : 0.0f;
}

int CInstMouseDragAcuXY::R2L_GetInt(int id, int out) {
    return int(R2L_GetFloat(id, out));
}

bool CInstMouseDragAcuXY::R2L_GetBoolean(int, int out) {
    return out == 5 && m_dragging;
}

void CInstMouseDragAcuXY::SaveData(CArchive& ar) {
    // X before Y, the order in which LoadData reads them back.
    ar << m_valueX << m_valueY;
}

void CInstMouseDragAcuXY::LoadData(CArchive& ar, WORD) {
    ar >> m_valueX >> m_valueY;
}

CString CInstMouseDragAcuXY::GetHelpText() {
    return "Manages the mapping between mouse dragging and change of values between two pairs of limits.\n"
           "Use this to provide interaction that is dependent on the X and Y-coord motion of the mouse";
}

void RegisterDragComponents() {
    // Each name equals what the class returns from GetRuntimeClassName.
    Register<CInstMouseDrag>("CInstMouseDrag");
    Register<CInstMouseDragAbs>("CInstMouseDragAbs");
    Register<CInstMouseDragAcuX>("CInstMouseDragAcuX");
    Register<CInstMouseDragAcuY>("CInstMouseDragAcuY");
    Register<CInstMouseDragAcuXY>("CInstMouseDragAcuXY");
}
