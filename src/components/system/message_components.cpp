#include "components/system/message_components.h"

#include "catalogue/component_factory.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/schematic_standing.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_loop.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

void Send(CInst* c, int out, int id) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(id);
}

void Fire(CInst* c, int out) {
    Send(c, out, c->NextTriggerId());
}

CString PullString(CInst* c, int in) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetString(c->NextTriggerId()) : CString();
}

int PullInt(CInst* c, int in) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetInt(c->NextTriggerId()) : 0;
}

} // namespace

void RegisterMessageComponents() {
    RegisterComponentClass("CInstMsgBox", &Create<CInstMsgBox>);
    RegisterComponentClass("CInstMsgLog", &Create<CInstMsgLog>);
    RegisterComponentClass("CInstLog", &Create<CInstLog>);
    RegisterComponentClass("CInstDebug", &Create<CInstDebug>);
    RegisterComponentClass("CInstDebugString", &Create<CInstDebugString>);
}

// ---- Message Box --------------------------------------------------------------------------

UINT CInstMsgBox::Style(int type, int icon) {
    UINT style = type == 1 ? MB_OKCANCEL : type == 2 ? MB_YESNO : MB_OK;
    switch (icon) {
    case 1:
        style |= MB_ICONINFORMATION;
        break;
    case 2:
        style |= MB_ICONQUESTION;
        break;
    case 3:
        style |= MB_ICONEXCLAMATION;
        break;
    case 4:
        style |= MB_ICONSTOP;
        break;
    default:
        break;
    }
    return style;
}

void CInstMsgBox::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    if (!IsGuiThread() || !ModalLoopAllowed()) {
        // The box lives on the GUI thread, outside the audio lock: a wave from another thread or
        // from inside the lock hands the trigger there, so that the output follows the answer
        // rather than a default one. One taken out of the schematic meanwhile asks nothing.
        RunModalOnGuiThread(m_alive, [this] {
            if (StandsInSchematic(this))
                L2R_TriggerId(NextTriggerId(), 0);
        });
        return;
    }
    // A second trigger while the box is up would stack another box over it.
    if (m_boxUp)
        return;
    const CString message = PullString(this, 1);
    const CString title = PullString(this, 2);
    const int icon = PullInt(this, 3);
    const int type = PullInt(this, 4);
    CSynth* synth = GetSynth();
    if (synth && synth->m_pView) {
        const std::weak_ptr<bool> alive = m_alive;
        int answer = IDCANCEL;
        m_boxUp = 1;
        // An engine that is ending closes the boxes of its waves as cancelled, and opens no more.
        if (!ModalOwnerEnding(synth)) {
            // Waves of other threads go on while the box is up.
            CPropagationRelease waves(synth);
            answer = MessageBox(synth->m_pView, message.GetString(), title.GetString(), Style(type, icon));
        }
        if (alive.expired())
            return; // deleted while the box was up
        m_boxUp = 0;
        m_lastResult = answer;
    }
    Send(this, 0, id);
}

bool CInstMsgBox::R2L_GetBoolean(int, int out) {
    return out == 0 && (m_lastResult == IDOK || m_lastResult == IDYES);
}

// ---- Message Log --------------------------------------------------------------------------

void CInstMsgLog::L2R_TriggerId(int id, int in) {
    if (in == 0) {
        m_log += CString::Formatted("L2R_Trigger(%d,%d)\r\n", id, 0);
        Send(this, 0, id);
        Send(this, 1, id);
    } else if (in == 1) {
        m_log.Empty();
        Send(this, 1, id);
    }
}

void CInstMsgLog::R2L_Redraw(int id, int out) {
    // A probe: the request is written down and stops here.
    if (out != 0)
        return;
    m_log += CString::Formatted("R2L_Invalidate(%d,%d)\r\n", id, 0);
    Send(this, 1, id);
}

// ---- Log Data -----------------------------------------------------------------------------

CInstLog::CInstLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* engine = GetSynth())
        engine->m_pLog = this;
}

CInstLog::~CInstLog() {
    // Another Log Data may have taken the place since.
    CSynth* engine = GetSynth();
    if (engine && engine->m_pLog == this)
        engine->m_pLog = nullptr;
}

void CInstLog::L2R_TriggerId(int, int) {
    m_log.Empty();
    Fire(this, 0);
}

void CInstLog::AddLine(const CString& tag, const CString& text) {
    CString filter = PullString(this, 0);
    filter.MakeUpper();
    CString upperTag = tag;
    upperTag.MakeUpper();
    if (!upperTag.IsEmpty() && upperTag.Left(filter.GetLength()) != filter)
        return;
    m_log += text + "\r\n";
    Fire(this, 0);
}

// ---- Debug --------------------------------------------------------------------------------

CInstDebug::CInstDebug(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* engine = GetSynth())
        engine->AddDebugComponent(this);
}

CInstDebug::~CInstDebug() {
    if (CSynth* engine = GetSynth())
        engine->RemoveDebugComponent(this);
}

void CInstDebug::L2R_TriggerId(int, int in) {
    if (in == 0) {
        m_text.Empty();
        Fire(this, 0);
        Fire(this, 1);
    } else if (in == 1) {
        m_mode = PullInt(this, 1);
        if (m_mode == 0)
            m_modeName = "None";
        else if (m_mode == 1)
            m_modeName = "Compile";
        Fire(this, 1);
    }
}

CString CInstDebug::R2L_GetString(int, int out, int) {
    return out == 0 ? m_text : out == 1 ? m_modeName : CString();
}

void CInstDebug::AddText(int kind, const CString& text) {
    if (kind == m_mode)
        m_text += text;
    Fire(this, 0);
}

// ---- Debug String -------------------------------------------------------------------------

void CInstDebugString::L2R_TriggerId(int, int in) {
    if (in != 1)
        return;
    CInstInput* input = GetInput(0);
    m_text = input && input->GetLinkCount() > 0 ? input->R2L_GetDebugString(NextTriggerId()) : CString();
    Fire(this, 0);
}
