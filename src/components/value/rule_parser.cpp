/*
 * Turns connected Rule components into a grammar and runs it over a string. Asking a component for
 * its rule rebuilds it once per trigger id, and each rebuild first asks the components on its
 * outputs, so the request travels down the graph and the definitions are made on the way back. The
 * parser fetches its top rule like this after loading and when playback stops, then parses with it
 * on each trigger of input 0. Integer, Real and Action components send their matches while the
 * parse is still running.
 */
#include "components/value/rule_parser.h"

#include "components/value/value_state.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

// ==== The Rule components =====================================================================

CInstRuleBase::CInstRuleBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                             const char* name, const char* help)
    : CInst(synth, parent, symbol, x, y), m_name(name), m_help(help) {}

CRule* CInstRuleBase::L2R_GetRule(int id, int) {
    // Set first, so that a loop back to this component within the build ends here.
    if (id != m_lastTriggerId) {
        m_lastTriggerId = id;
        Rebuild(id);
    }
    // On a loop back, this rule is returned before its new definition is in place. References to
    // it still work, because they look the definition up when parsing.
    return m_rule.Get();
}

// Gives null for a missing output, which the Rebuild methods treat the same as nothing connected.
CRule* CInstRuleBase::OutputRule(int out, int id) {
    CInstOutput* output = GetOutput(out);
    return output ? output->L2R_GetRule(id) : nullptr;
}

CString CInstRuleBase::InputText(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetString(id) : CString();
}

CInstRuleString::CInstRuleString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule String", "Used for parsing a string.") {}

void CInstRuleString::Rebuild(int id) {
    CRule* next = OutputRule(0, id);
    m_text = InputText(1, id);
    DefineLiteral(GetRule(), m_text, next);
}

CInstRuleRange::CInstRuleRange(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Range",
                    "Rule for matching a character between the first and second in the input string.") {}

void CInstRuleRange::Rebuild(int id) {
    CRule* next = OutputRule(0, id);
    m_text = InputText(1, id);
    // Only the first two characters count: "az" accepts a to z, while "za" is an empty range that
    // matches nothing. A shorter text leaves the current definition in place.
    if (m_text.GetLength() >= 2)
        DefineRange(GetRule(), m_text.GetAt(0), m_text.GetAt(1), next);
}

CInstRuleAlpha::CInstRuleAlpha(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Alpha", "Rule representing alphabetic characters.") {}

void CInstRuleAlpha::Rebuild(int id) {
    DefineAlpha(GetRule(), OutputRule(0, id));
}

CInstRuleAlnum::CInstRuleAlnum(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Alnum", "Rule representing alphanumeric characters.") {
}

void CInstRuleAlnum::Rebuild(int id) {
    DefineAlnum(GetRule(), OutputRule(0, id));
}

CInstRuleInt::CInstRuleInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Integer", "Used for parsing an Integer number.") {}

void CInstRuleInt::Rebuild(int id) {
    DefineInteger(GetRule(), OutputRule(0, id));
}

// Runs inside the parse, so the number goes out even if a later part of the grammar then fails.
// The value is stored before the send so that whoever is triggered can read it, and a new id for
// each match keeps repeated matches in one parse from looking like the same trigger.
void CInstRuleInt::RuleMatched(const char* first, const char* last) {
    m_value = MatchedInt(first, last);
    SendOutputOf(this, 1, NextTriggerId());
}

CInstRuleReal::CInstRuleReal(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Real", "Used for parsing a Real number.") {}

void CInstRuleReal::Rebuild(int id) {
    DefineReal(GetRule(), OutputRule(0, id));
}

void CInstRuleReal::RuleMatched(const char* first, const char* last) {
    // A number too large for a float becomes infinity of the same sign, so "1e50" gives positive
    // infinity.
    m_value = MatchedReal(first, last);
    SendOutputOf(this, 1, NextTriggerId());
}

CInstRuleAction::CInstRuleAction(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Action",
                    "Used for extracting a parsing matching string.") {}

void CInstRuleAction::Rebuild(int id) {
    CRule* next = OutputRule(0, id);
    CRule* operand = OutputRule(1, id);
    // With an operand, its matched text is captured and next must follow. With only next
    // connected, this component acts as a copy of it and captures nothing itself.
    if (operand)
        DefineCapture(GetRule(), operand, next);
    else if (next)
        CopyDefinition(GetRule(), next);
}

void CInstRuleAction::RuleMatched(const char* first, const char* last) {
    // White space at both ends is trimmed from the text before it is stored.
    m_text = MatchedText(first, last);
    SendOutputOf(this, 2, NextTriggerId());
}

CInstRuleSequence::CInstRuleSequence(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Sequence", "Used for creating a sequence of rules.") {}

void CInstRuleSequence::Rebuild(int id) {
    CRule* first = OutputRule(0, id);
    CRule* second = OutputRule(1, id);
    // Both outputs have been asked by now, so both branches are built under this id. A single
    // connected branch stands in for the whole sequence.
    if (first && second)
        DefineSequence(GetRule(), first, second);
    else if (first || second)
        CopyDefinition(GetRule(), first ? first : second);
}

CInstRuleOr::CInstRuleOr(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Or", "Used for creating a parsing Or rule.") {}

void CInstRuleOr::Rebuild(int id) {
    CRule* first = OutputRule(0, id);
    CRule* second = OutputRule(1, id);
    // The first branch that matches wins and the second is not tried afterwards. With "a" first
    // and "ab" second, the input "ab" matches only "a", and the leftover "b" fails the whole
    // parse.
    if (first && second)
        DefineOr(GetRule(), first, second);
    else if (first || second)
        CopyDefinition(GetRule(), first ? first : second);
}

CInstRuleOptional::CInstRuleOptional(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Optional Rule", "Optional Rule meaning zero or one.") {}

void CInstRuleOptional::Rebuild(int id) {
    if (CRule* operand = OutputRule(0, id))
        DefineOptional(GetRule(), operand);
}

CInstRulePlus::CInstRulePlus(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Plus", "Parsing Rule Plus meaning one or more.") {}

void CInstRulePlus::Rebuild(int id) {
    // The first match is required; each further one must move forward in the text, so an operand
    // that can match nothing does not repeat for ever.
    if (CRule* operand = OutputRule(0, id))
        DefinePlus(GetRule(), operand);
}

CInstRuleStar::CInstRuleStar(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRuleBase(synth, parent, symbol, x, y, "Rule Star", "Kleene Star rule meaning zero or more.") {}

void CInstRuleStar::Rebuild(int id) {
    // Zero repetitions count as a match, and here too each repetition has to consume something.
    if (CRule* operand = OutputRule(0, id))
        DefineStar(GetRule(), operand);
}

// ==== The Custom Parser =======================================================================

CInstCustomParser::CInstCustomParser(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstCustomParser::FetchTopRule() {
    if (!GetSynth())
        return;
    CInstOutput* output = GetOutput(0);
    // A fresh id is needed because a component skips the rebuild for the id it saw last.
    CRule* top = output ? output->L2R_GetRule(NextTriggerId()) : nullptr;
    if (top)
        ReferToRule(m_top.Get(), top);
    else
        ClearDefinition(m_top.Get());
}

void CInstCustomParser::AfterLoad() {
    FetchTopRule();
}

void CInstCustomParser::StopPlayback() {
    // Rule texts are read only during a rebuild, so an edited text has no effect on parsing until
    // a fetch such as this one.
    FetchTopRule();
}

void CInstCustomParser::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    CInstInput* input = GetInput(0);
    // The local copy must outlive the parse, since matches are reported as pointers into its
    // characters.
    const CString text = input ? input->R2L_GetString(id) : CString();
    // With no top rule only output 1 is triggered, reporting failure; outputs 2 and 3 stay silent.
    if (!HasTopRule()) {
        m_success = false;
        SendOutputOf(this, 1, id);
        return;
    }
    // Output 2 goes first to announce the parse, so the sends made by matching rules fall between
    // it and the result on output 1. Output 3 closes the run whether or not the parse succeeded.
    SendOutputOf(this, 2, id);
    // Succeeds only when the whole text is consumed, apart from trailing white space.
    m_success = ParseWithRule(m_top.Get(), text.GetString(), std::size_t(text.GetLength()));
    SendOutputOf(this, 1, id);
    SendOutputOf(this, 3, id);
}
