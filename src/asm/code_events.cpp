// Event handlers and event variables of a code object.
#include "asm/code.h"

namespace {

CCodeEventHooks& Hooks() {
    static CCodeEventHooks hooks;
    return hooks;
}

} // namespace

void SetCodeEventHooks(const CCodeEventHooks& hooks) {
    std::lock_guard<std::recursive_mutex> lock(CCode::EventMutex());
    Hooks() = hooks;
}

std::recursive_mutex& CCode::EventMutex() {
    static std::recursive_mutex m;
    return m;
}

CString CCodeEventHandler::GetDebugString() const {
    CString s;
    s.Format("\r\n***** %s.%s *****\r\n", m_sName.GetString(), m_sKind.GetString());
    return s + m_sCode;
}

void CCode::AddHandler(const CString& name, const CString& kind, const CString& code) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    m_handlers.Add(new CCodeEventHandler(name, kind, code));
}

void CCode::RemoveAllHandlers() {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    for (CObject* h : m_handlers)
        delete h;
    m_handlers.RemoveAll();
}

CString CCode::FindHandler(const CString& name, const CString& kind) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    for (int i = 0; i < m_handlers.GetSize(); ++i) {
        const CCodeEventHandler* h = GetHandler(i);
        if (h->m_sName == name && h->m_sKind == kind)
            return h->m_sCode;
    }
    return CString();
}

void CCode::OnTrigger(const CString& input) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    const CString code = FindHandler(input, "trigger");
    if (Hooks().run)
        Hooks().run(code, this);
}

void CCode::OnMidiEvent(const CString& input, BYTE status, BYTE channel, BYTE data1, BYTE data2) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    m_lastStatus = status;
    m_lastChannel = channel;
    m_lastData1 = data1;
    m_lastData2 = data2;
    const CString code = FindHandler(input, "midievent");
    if (Hooks().run)
        Hooks().run(code, this);
}

void CCode::SendTrigger(const CString& output) {
    if (m_pOwner && Hooks().sendTrigger)
        Hooks().sendTrigger(m_pOwner, output);
}

void CCode::SendMidi(const CString& output, BYTE status) {
    if (m_pOwner && Hooks().sendMidi)
        Hooks().sendMidi(m_pOwner, output, status);
}

CEventVarFloat* CCode::FindEventVar(const CString& name) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    for (CObject* o : m_eventVars) {
        auto* v = static_cast<CEventVarFloat*>(o);
        if (v->m_name == name)
            return v;
    }
    return nullptr;
}

void CCode::SetEventVar(const CString& name, float value) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    if (CEventVarFloat* v = FindEventVar(name))
        v->SetValue(value);
    else
        m_eventVars.Add(new CEventVarFloat(name.GetString(), value));
}

float CCode::GetEventVar(const CString& name) {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    CEventVarFloat* v = FindEventVar(name);
    return v ? v->GetValue() : 0.0f;
}

CString CCode::GetHandlersDebugString() {
    std::lock_guard<std::recursive_mutex> lock(EventMutex());
    CString s = m_sEventGlobals;
    for (int i = 0; i < m_handlers.GetSize(); ++i)
        s += GetHandler(i)->GetDebugString();
    return s;
}
