// The State Machine: states and transitions read from a map text; Ctrl values move it along.
#pragma once
#include "components/value/value_base.h"
#include "platform/base/containers.h"

class CSMachTransition : public CObject {
public:
    CSMachTransition(int input, int target) : m_input(input), m_target(target) {}
    const char* GetRuntimeClassName() const override { return "CSMachTransition"; }
    int m_input;  // the Ctrl value that takes it
    int m_target; // the state number it leads to
};

class CSMachState : public CObject {
public:
    explicit CSMachState(int number) : m_number(number) {}
    ~CSMachState() override;
    CSMachState(const CSMachState&) = delete;
    CSMachState& operator=(const CSMachState&) = delete;
    const char* GetRuntimeClassName() const override { return "CSMachState"; }
    void AddTransition(int input, int target);
    CSMachTransition* GetTransition(int i) const { return static_cast<CSMachTransition*>(m_transitions[i]); }

    int m_number;
    CObArray m_transitions; // owned, in the order of definition
};

// Parses the map into states (appended to states, owned by the caller) in the order the
// grammar meets them; true when the whole text was consumed.
bool ParseStateMachineMap(const char* text, CObArray& states);
// Deletes the states and empties the array.
void DeleteStates(CObArray& states);

class CInstStateMachine : public CInst {
public:
    CInstStateMachine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstStateMachine() override;
    const char* GetRuntimeClassName() const override { return "CInstStateMachine"; }
    void AfterLoad() override;
    int R2L_GetInt(int, int) override { return m_currentNumber; }
    bool R2L_GetBoolean(int, int) override { return m_syntaxCorrect; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "State Machine"; }
    CString GetHelpText() override { return "Behaves as a state machine defined by a string"; }

    // Rebuilds the machine from the map text (the current number is kept).
    void Rebuild(const CString& map);
    int GetStateCount() const { return m_states.GetSize(); }
    CSMachState* GetState(int i) const { return static_cast<CSMachState*>(m_states[i]); }

    CObArray m_states; // owned, in the order the map defines them
    CSMachState* m_current = nullptr;
    int m_currentNumber = 0;
    bool m_syntaxCorrect = false;
};
