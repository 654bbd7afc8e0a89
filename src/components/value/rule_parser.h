// Rule components and the Custom Parser: a network of linked parser elements that the Custom
// Parser runs on texts. The elements themselves live in rule_grammar.cpp.
#pragma once
#include <cstddef>
#include <memory>

#include "model/inst.h"

class CRule; // one component's parser element (rule_grammar.cpp)

// What a rule's action calls on the component that owns the rule, with the matched text.
class CRuleOwner {
public:
    virtual void RuleMatched(const char* first, const char* last) = 0;

protected:
    ~CRuleOwner() = default;
};

// Owns one rule. When the handle goes, the rule stops calling its owner, and every rule that
// refers to it, directly or through a copied definition, loses its definition: no parser keeps
// a rule of a deleted component.
class CRuleHandle {
public:
    explicit CRuleHandle(CRuleOwner* owner = nullptr);
    ~CRuleHandle();
    CRuleHandle(const CRuleHandle&) = delete;
    CRuleHandle& operator=(const CRuleHandle&) = delete;
    CRule* Get() const { return m_rule.get(); }

private:
    std::shared_ptr<CRule> m_rule;
};

// Definitions. A rule given as next follows the element; compositions refer to the rules they
// contain, so a later definition of those changes this one too. Null operands are the caller's
// business: each function needs the ones it names.
void DefineLiteral(CRule* r, const CString& text, CRule* next);
void DefineRange(CRule* r, char first, char last, CRule* next); // signed comparison
void DefineAlpha(CRule* r, CRule* next);
void DefineAlnum(CRule* r, CRule* next);
void DefineInteger(CRule* r, CRule* next); // calls the owner with the matched number
void DefineReal(CRule* r, CRule* next);
void DefineCapture(CRule* r, CRule* operand, CRule* next); // calls the owner with the match
void DefineSequence(CRule* r, CRule* first, CRule* second);
void DefineOr(CRule* r, CRule* first, CRule* second);
void DefineOptional(CRule* r, CRule* operand);
void DefinePlus(CRule* r, CRule* operand);
void DefineStar(CRule* r, CRule* operand);
// r takes from's current definition; later definitions of from leave r as it is.
void CopyDefinition(CRule* r, CRule* from);
// r stands for target, and loses it when target's handle goes.
void ReferToRule(CRule* r, CRule* target);
void ClearDefinition(CRule* r);
bool IsRuleDefined(const CRule* r);

// Stack a parse may take, nested parses included; a text that needs more fails.
constexpr std::size_t kRuleStackBudget = std::size_t(2) << 20;

// Parses text with the rule, white space skipped before every element; true when the rule
// matched and only white space is left. A rule entered again at the same place within itself
// (left recursion) or a parse beyond kRuleStackBudget fails the whole parse.
bool ParseWithRule(CRule* top, const char* text, std::size_t length);

// The value of a matched number or capture: trimmed of white space at both ends.
int MatchedInt(const char* first, const char* last);
float MatchedReal(const char* first, const char* last);
CString MatchedText(const char* first, const char* last);

// The common part of the Rule components: the rule, rebuilt once per build id.
class CInstRuleBase : public CInst, public CRuleOwner {
public:
    CInstRuleBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                  const char* help);
    const char* GetRuntimeClassName() const override { return "CInstRuleBase"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, int) override {}
    CRule* L2R_GetRule(int id, int in) override;
    CString GetTypeName() override { return m_name; }
    CString GetHelpText() override { return m_help; }
    bool TriggerOnNewLink(int) override { return false; }
    void RuleMatched(const char*, const char*) override {}

    CRule* GetRule() const { return m_rule.Get(); }
    int m_lastTriggerId = -1; // id of the last build

protected:
    virtual void Rebuild(int id) = 0;
    // The rule of the component at the other end of output out's first link.
    CRule* OutputRule(int out, int id);
    CString InputText(int in, int id);

    CRuleHandle m_rule{this};

private:
    const char* m_name;
    const char* m_help;
};

class CInstRuleString : public CInstRuleBase {
public:
    CInstRuleString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleString"; }
    CString m_text;

protected:
    void Rebuild(int id) override;
};

class CInstRuleRange : public CInstRuleBase {
public:
    CInstRuleRange(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleRange"; }
    bool TriggerOnNewLink(int in) override { return CInst::TriggerOnNewLink(in); }
    CString m_text;

protected:
    void Rebuild(int id) override;
};

class CInstRuleAlpha : public CInstRuleBase {
public:
    CInstRuleAlpha(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleAlpha"; }

protected:
    void Rebuild(int id) override;
};

class CInstRuleAlnum : public CInstRuleBase {
public:
    CInstRuleAlnum(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleAlnum"; }

protected:
    void Rebuild(int id) override;
};

// Keeps its value as an integer, so that every 32-bit value comes out as it was parsed.
class CInstRuleInt : public CInstRuleBase {
public:
    CInstRuleInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleInt"; }
    int R2L_GetInt(int, int) override { return m_value; }
    void RuleMatched(const char* first, const char* last) override;
    int m_value = 0;

protected:
    void Rebuild(int id) override;
};

class CInstRuleReal : public CInstRuleBase {
public:
    CInstRuleReal(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleReal"; }
    float R2L_GetFloat(int, int) override { return m_value; }
    void RuleMatched(const char* first, const char* last) override;
    float m_value = 0.0f;

protected:
    void Rebuild(int id) override;
};

class CInstRuleAction : public CInstRuleBase {
public:
    CInstRuleAction(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleAction"; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    void RuleMatched(const char* first, const char* last) override;
    CString m_text;

protected:
    void Rebuild(int id) override;
};

// Rule Sequence and Rule Or.
class CInstRuleSequence : public CInstRuleBase {
public:
    CInstRuleSequence(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleSequence"; }

protected:
    void Rebuild(int id) override;
};

class CInstRuleOr : public CInstRuleBase {
public:
    CInstRuleOr(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleOr"; }

protected:
    void Rebuild(int id) override;
};

class CInstRuleOptional : public CInstRuleBase {
public:
    CInstRuleOptional(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleOptional"; }
    bool TriggerOnNewLink(int in) override { return CInst::TriggerOnNewLink(in); }

protected:
    void Rebuild(int id) override;
};

class CInstRulePlus : public CInstRuleBase {
public:
    CInstRulePlus(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRulePlus"; }

protected:
    void Rebuild(int id) override;
};

class CInstRuleStar : public CInstRuleBase {
public:
    CInstRuleStar(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstRuleStar"; }

protected:
    void Rebuild(int id) override;
};

// Parses each text arriving at input 0 with the top rule: output 1 success, 2 before, 3 after.
class CInstCustomParser : public CInst {
public:
    CInstCustomParser(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstCustomParser"; }
    void AfterLoad() override;
    bool R2L_GetBoolean(int, int out) override { return out == 1 && m_success; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Custom Parser"; }
    CString GetHelpText() override { return "For creating a custom parser."; }
    void StopPlayback() override;
    bool TriggerOnNewLink(int) override { return false; }

    bool HasTopRule() const { return IsRuleDefined(m_top.Get()); }
    bool m_success = false;

private:
    // Builds the network below output 0 with a new id and takes its rule as the top rule.
    void FetchTopRule();

    CRuleHandle m_top; // stands for the top rule; drops it when that rule's component goes
};
