/*
 * Filters and converts trigger waves: a push on an input either goes on through output 0 or ends
 * here, depending on a boolean, a count or the previous value. Each handler pulls the inputs it
 * needs, updates its remembered state and calls SendOutput with the incoming id. Where AfterLoad
 * exists, it takes that state from the inputs, so that the first push after loading is judged
 * against loaded values.
 */
#include "components/value/trigger_components.h"

#include "platform/base/archive.h"

namespace {
constexpr WORD kEdgeStateVersion = 40; // the last boolean state is stored from here
const char* const kBlockerHelp = "Prevents a change from propagating through a schematic";
} // namespace

// Shares its display name with CInstTriggerBlocker, so only the runtime class name tells the two
// apart.
CInstFloatTrigStop::CInstFloatTrigStop(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Trigger Blocker",
                   "Prevents a change to a float value from propagating through a schematic") {}

CInstTriggerBlocker::CInstTriggerBlocker(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Trigger Blocker", kBlockerHelp) {}

CInstFloatToTrigger::CInstFloatToTrigger(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Float to Trigger", "") {}

CInstBoolToTriggerBase::CInstBoolToTriggerBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y, const char* name, const char* help, bool rising)
    : CInstValueOp(synth, parent, symbol, x, y, name, help), m_rising(rising) {}

void CInstBoolToTriggerBase::L2R_TriggerId(int id, int /*in*/) {
    const bool b = InBoolean(0, id);
    // A rising detector that receives false, true, true, false, true sends on the second and fifth
    // push.
    const bool edge = m_rising ? (!m_lastState && b) : (m_lastState && !b);
    // Stored on every push and before the send, so a push that comes back during the wave is
    // compared with the new state.
    m_lastState = b;
    if (edge)
        SendOutput(id);
}

void CInstBoolToTriggerBase::SaveData(CArchive& ar) {
    // The direction is not stored, as the derived class fixes it at construction.
    ar << m_lastState;
}

void CInstBoolToTriggerBase::LoadData(CArchive& ar, WORD version) {
    // Older records hold no state, so nothing is read and the member keeps its value.
    if (version >= kEdgeStateVersion)
        ar >> m_lastState;
}

CInstBoolToTriggerUp::CInstBoolToTriggerUp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstBoolToTriggerBase(synth, parent, symbol, x, y, "Bool to True Trigger",
                             "Sends a trigger when a boolean value changes from False to True", true) {}

CInstBoolToTriggerDown::CInstBoolToTriggerDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstBoolToTriggerBase(synth, parent, symbol, x, y, "Bool to False Trigger",
                             "Sends a trigger when a boolean value changes from True to False", false) {}

CInstBSwitchTrig::CInstBSwitchTrig(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Trigger Switch",
                   "Allows triggers to pass through only when the boolean input is True") {}

void CInstBSwitchTrig::L2R_TriggerId(int id, int in) {
    if (in != 0 || id == m_lastTriggerId)
        return;
    // The id counts as used even when the gate is closed: opening the gate later in the same wave
    // does not let it through.
    m_lastTriggerId = id;
    if (InBoolean(1, NextTriggerId()))
        SendOutput(id);
}

CInstTriggerDiv::CInstTriggerDiv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Trigger Div",
                   "Divide the number of trigger events generated") {
    RegisterWithSynth();
}

void CInstTriggerDiv::L2R_TriggerId(int id, int in) {
    if (in == 1) {
        m_divisor = InInt(1, NextTriggerId());
        // A new divisor starts a new group and drops the triggers counted so far.
        m_count = 0;
    } else if (in == 0) {
        // With a divisor of 3 the counts 1 and 2 are held back and the third trigger passes. A
        // divisor of 1, 0 or less passes every trigger.
        if (++m_count < m_divisor)
            return;
        m_count = 0;
        SendOutput(id);
    }
}

void CInstTriggerDiv::AfterLoad() {
    m_divisor = InInt(1, NextTriggerId());
    m_count = 0;
}

CInstIntTransition::CInstIntTransition(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Int Transition",
                   "Sends a trigger for a specified transition.") {
    RegisterWithSynth();
}

void CInstIntTransition::L2R_TriggerId(int id, int in) {
    // Pushes on the From and To inputs send nothing; their values are pulled at the next push on
    // input 0.
    if (in != 0)
        return;
    const int from = InInt(1, NextTriggerId());
    const int to = InInt(2, NextTriggerId());
    const int v = InInt(0, NextTriggerId());
    // With From 2 and To 5, the values 2 then 5 fire, but 2, 3, 5 do not. Equal From and To fire
    // when that value is pushed twice running.
    if (from == m_previous && to == v)
        SendOutput(id);
    m_previous = v;
}

void CInstIntTransition::AfterLoad() {
    m_previous = InInt(0, NextTriggerId());
}
