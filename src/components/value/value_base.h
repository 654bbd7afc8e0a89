// Shared behaviour of the value components: the stateless operator sends a push on once per
// wave and computes only when pulled.
#pragma once
#include "model/inst.h"

// A stateless value operator: fixed display name and help text, output 0 sent once per id.
class CInstValueOp : public CInst {
public:
    CInstValueOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                 const char* help)
        : CInst(synth, parent, symbol, x, y), m_name(name), m_help(help) {}
    const char* GetRuntimeClassName() const override { return "CInstValueOp"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return m_name; }
    CString GetHelpText() override { return m_help; }

    int m_lastTriggerId = -1; // id of the last wave sent on

protected:
    // Sends output 0, when there is one, with the id.
    void SendOutput(int id);
    // Pulls of input in with the given id; an input the symbol does not have yields nothing.
    float InFloat(int in, int id);
    int InInt(int in, int id);
    bool InBoolean(int in, int id);
    CString InString(int in, int id);

private:
    const char* m_name;
    const char* m_help;
};

// Most elements a value component holds in an array whose size comes from an input or a
// push; a request beyond it changes nothing, a stored count beyond it is a damaged record.
constexpr int kMaxValueElements = 1 << 20;

// Truncates toward zero to 32 bits; NaN gives 0 and values beyond the range saturate.
int TruncateToInt(double value);
