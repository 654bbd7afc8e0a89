/*
 * Turns key presses, key releases and the end of loading into triggers on component outputs.
 * RegisterEventComponents registers the classes and also hands the engine the calls through which
 * it reaches them. Key components join or leave the engine's listener lists as input 0 says, and
 * After Load components are listed from construction to destruction. A key event is first stored
 * in fields and then triggered, and receivers pull the values back through R2L_GetInt.
 */
#include "components/system/event_components.h"

#include "catalogue/component_factory.h"
#include "engine/component_calls.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// The caller supplies the id, so several outputs can be sent as one wave.
void Send(CInst* c, int out, int id) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(id);
}

} // namespace

void RegisterEventComponents() {
    RegisterComponentClass("CInstKeyDown", &Create<CInstKeyDown>);
    RegisterComponentClass("CInstKeyUp", &Create<CInstKeyUp>);
    RegisterComponentClass("CInstAfterLoad", &Create<CInstAfterLoad>);
    RegisterComponentClass("CInstCrash", &Create<CInstCrash>);

    CEngineComponentCalls calls;
    // The casts are unchecked: the engine must pass each call only a component of the matching
    // class, as a wrong one would be undefined behaviour.
    calls.keyDown = [](CInst* listener, int code, int repeat, int flags) {
        static_cast<CInstKeyDown*>(listener)->OnKeyDown(code, repeat, flags);
    };
    calls.keyUp = [](CInst* listener, int code, int repeat, int flags) {
        static_cast<CInstKeyUp*>(listener)->OnKeyUp(code, repeat, flags);
    };
    calls.fireAfterLoad = [](CInst* component) { static_cast<CInstAfterLoad*>(component)->Fire(); };
    SetEngineComponentCalls(calls);
}

// ---- Key Down and Key Up ------------------------------------------------------------------

CInstKeyDown::CInstKeyDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

// The engine was given a plain pointer to this object, so it has to be taken off the list before
// the object is gone. That is done whatever m_enabled says.
CInstKeyDown::~CInstKeyDown() {
    if (CSynth* engine = GetSynth())
        engine->RemoveKeyDownListener(this);
}

CInstKeyUp::~CInstKeyUp() {
    if (CSynth* engine = GetSynth())
        engine->RemoveKeyUpListener(this);
}

void CInstKeyDown::Listen(bool on) {
    if (CSynth* engine = GetSynth()) {
        if (on)
            engine->AddKeyDownListener(this);
        else
            engine->RemoveKeyDownListener(this);
    }
}

void CInstKeyUp::Listen(bool on) {
    if (CSynth* engine = GetSynth()) {
        if (on)
            engine->AddKeyUpListener(this);
        else
            engine->RemoveKeyUpListener(this);
    }
}

// A missing input 0 counts as false and ends the listening. A trigger on any input leads here, and
// the value is read afresh.
void CInstKeyDown::UpdateListening() {
    if (!GetSynth())
        return;
    CInstInput* enable = GetInput(0);
    m_enabled = enable && enable->R2L_GetBoolean(NextTriggerId()) ? 1 : 0;
    Listen(m_enabled != 0);
}

void CInstKeyDown::L2R_TriggerId(int, int) {
    UpdateListening();
}

// The three values are stored before anything is sent, because receivers ask for them during the
// trigger. Without an engine they are kept but not sent.
void CInstKeyDown::OnKey(int code, int repeat, int flags) {
    m_code = code;
    m_repeat = repeat;
    m_flags = flags;
    if (!GetSynth())
        return;
    // One id serves all three outputs, so a receiver wired to two of them can recognise the second
    // trigger as the same event.
    const int id = NextTriggerId();
    for (int out = 0; out < 3; ++out)
        Send(this, out, id);
}

// Outputs 0, 1 and 2 give code, repeat and flags; another number gives 0.
int CInstKeyDown::R2L_GetInt(int, int out) {
    return out == 0 ? m_code : out == 1 ? m_repeat : out == 2 ? m_flags : 0;
}

// ---- After Load ---------------------------------------------------------------------------

CInstAfterLoad::CInstAfterLoad(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
}

CInstAfterLoad::~CInstAfterLoad() {
    Unregister();
}

// The search keeps a second call from listing the component twice.
void CInstAfterLoad::Register() {
    CSynth* engine = GetSynth();
    if (engine && engine->m_afterLoadComponents.Find(this) < 0)
        engine->AddAfterLoadComponent(this);
}

void CInstAfterLoad::Unregister() {
    if (CSynth* engine = GetSynth())
        engine->RemoveAfterLoadComponent(this);
}

// Called by the engine through the fireAfterLoad entry set at registration; each call takes a new
// id.
void CInstAfterLoad::Fire() {
    Send(this, 0, NextTriggerId());
}

// ---- Crash --------------------------------------------------------------------------------

void CInstCrash::L2R_TriggerId(int, int in) {
    // Input 1 ("Crash") deliberately does nothing: no fault is ever caused.
    if (in != 0)
        return;
    // A missing input gives kind 0, which has no description.
    CInstInput* kind = GetInput(0);
    m_kind = kind ? kind->R2L_GetInt(NextTriggerId()) : 0;
    static const char* const kDescriptions[] = {"Illegal Write",
                                                "Illegal Read",
                                                "Illegal read in C run time",
                                                "Illegal code read - jump to address zero",
                                                "Divide by zero",
                                                "Access violation"};
    // Kinds count from 1 and the table from 0: kind 1 gives "Illegal Write" and kind 6 "Access
    // violation". For 0 or 7 the previous description stays, and the output is triggered all the
    // same.
    if (m_kind >= 1 && m_kind <= 6)
        m_description = kDescriptions[m_kind - 1];
    Send(this, 0, NextTriggerId());
}
