/*
 * Runs a machine whose states come from a map text. Rebuild replaces the states through
 * ParseStateMachineMap, and a trigger at input 0 then looks for a transition of the current state
 * that fits the Ctrl value. m_current points into m_states, which owns the states, so the two must
 * change together; m_currentNumber is the number shown outside.
 */
#include "components/value/state_machine.h"

#include "components/value/value_state.h"
#include "model/inst_input.h"

CSMachState::~CSMachState() {
    for (int i = 0; i < m_transitions.GetSize(); ++i)
        delete m_transitions[i];
}

void CSMachState::AddTransition(int input, int target) {
    m_transitions.Add(new CSMachTransition(input, target));
}

void DeleteStates(CObArray& states) {
    for (int i = 0; i < states.GetSize(); ++i)
        delete states[i];
    states.RemoveAll();
}

CInstStateMachine::CInstStateMachine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    // The starting machine equals the map "s0; 1->2; s2; 1->0;": a Ctrl value of 1 swaps between
    // states 0 and 2.
    auto* first = new CSMachState(0);
    first->AddTransition(1, 2);
    auto* second = new CSMachState(2);
    second->AddTransition(1, 0);
    m_states.Add(first);
    m_states.Add(second);
    m_current = first;
    RegisterWithSynth();
}

CInstStateMachine::~CInstStateMachine() {
    DeleteStates(m_states);
}

void CInstStateMachine::Rebuild(const CString& map) {
    // Cleared first, since the state it points to is about to be deleted. It stays null if the new
    // map yields no states.
    m_current = nullptr;
    DeleteStates(m_states);
    m_syntaxCorrect = ParseStateMachineMap(map, m_states);
    if (m_states.GetSize() > 0)
        m_current = GetState(0);
    SendOutputOf(this, 1, NextTriggerId());
}

void CInstStateMachine::AfterLoad() {
    CInstInput* map = GetInput(1);
    Rebuild(map ? map->R2L_GetString(NextTriggerId()) : CString());
}

void CInstStateMachine::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 0: {
        if (!m_current)
            return;
        CInstInput* ctrl = GetInput(0);
        const int value = ctrl ? ctrl->R2L_GetInt(id) : 0;
        // The first fitting transition in definition order wins; when none fits, nothing changes
        // and no output is triggered.
        for (int i = 0; i < m_current->m_transitions.GetSize(); ++i) {
            const CSMachTransition* t = m_current->GetTransition(i);
            if (t->m_input != value)
                continue;
            m_currentNumber = t->m_target;
            // Searched from the end, so of several states with the same number the one defined
            // last is entered.
            for (int s = m_states.GetSize() - 1; s >= 0; --s) {
                if (GetState(s)->m_number == t->m_target) {
                    m_current = GetState(s);
                    break;
                }
            }
            SendOutputOf(this, 0, id);
            return;
        }
        break;
    }
    case 1: {
        CInstInput* map = GetInput(1);
        Rebuild(map ? map->R2L_GetString(id) : CString());
        break;
    }
    case 2:
        m_current = m_states.GetSize() > 0 ? GetState(0) : nullptr;
        if (m_current)
            m_currentNumber = m_current->m_number;
        SendOutputOf(this, 0, id);
        break;
    default:
        break;
    }
}
