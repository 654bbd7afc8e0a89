// Switches, selects and sample and holds (the Float Switch is in float_switch.h).
#pragma once
#include <vector>

#include "components/value/value_base.h"

// Int Switch: as the Float Switch, but sends on with a fresh id of its own and ignores a
// wave that comes back with it.
class CInstLSwitchInt : public CInstValueOp {
public:
    CInstLSwitchInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstLSwitchInt"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    BYTE m_lastInput = 0;
    int m_sentId = -1;
    int m_value = 0;
};

// String Switch: no cache; every pull reads the selected input.
class CInstLSwitchString : public CInstValueOp {
public:
    CInstLSwitchString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstLSwitchString"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    BYTE m_lastInput = 0;
};

// Float Array Switch: copies the selected input's array; a missing array keeps the copy.
class CInstLSwitchGraph : public CInstValueOp {
public:
    CInstLSwitchGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstLSwitchGraph"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void AfterLoad() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    BYTE m_lastInput = 0;
    std::vector<float> m_array;

private:
    void CopySelected(int id);
};

// The selects' common push: input 2 chooses between inputs 0 and 1; a change of the input
// that is not selected is not sent on.
class CInstBSelBase : public CInstValueOp {
public:
    using CInst::L2R_TriggerId;
    using CInstValueOp::CInstValueOp;
    void L2R_TriggerId(int id, int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    bool m_select = false;
    int m_cacheId = -1; // -1 also for the String Select, which keeps no cache
};

// Float Select: a pull re-reads the boolean.
class CInstBSelFloat : public CInstBSelBase {
public:
    CInstBSelFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBSelFloat"; }
    float R2L_GetFloat(int id, int out) override;
    float m_value = 0.0f;
};

// Int Select: a pull answers by the stored choice.
class CInstBSelInt : public CInstBSelBase {
public:
    CInstBSelInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBSelInt"; }
    int R2L_GetInt(int id, int out) override;
    int m_value = 0;
};

class CInstBSelString : public CInstBSelBase {
public:
    CInstBSelString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstBSelString"; }
    CString R2L_GetString(int id, int out, int flag) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
};

class CInstTSwitchFloat : public CInstValueOp {
public:
    CInstTSwitchFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTSwitchFloat"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int, int) override { return m_value; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    float m_value = 0.0f;
};

// Int Sample and Hold: samples once per wave.
class CInstTSwitchInt : public CInstValueOp {
public:
    CInstTSwitchInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTSwitchInt"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return m_value; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    int m_value = 0;
};

class CInstTSwitchString : public CInstValueOp {
public:
    CInstTSwitchString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTSwitchString"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int, int) override { return m_text; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString m_text;
};

// Array Sample and Hold of element T: a trigger copies input 0's array (empty when none).
template <class T> class CInstTSwitchArray : public CInstValueOp {
public:
    CInstTSwitchArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name);
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    std::vector<T> m_array;

protected:
    void Sample(int id);
};

class CInstTSwitchFloatArray : public CInstTSwitchArray<float> {
public:
    CInstTSwitchFloatArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTSwitchFloatArray"; }
    // The whole push runs under the engine's array lock.
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_array; }
};

class CInstTSwitchIntArray : public CInstTSwitchArray<int> {
public:
    CInstTSwitchIntArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTSwitchIntArray"; }
    std::vector<int>* R2L_GetIntArray(int, int) override { return &m_array; }
};

class CInstTSwitchStringArray : public CInstTSwitchArray<CString> {
public:
    CInstTSwitchStringArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstTSwitchStringArray"; }
    std::vector<CString>* R2L_GetStringArray(int, int) override { return &m_array; }
};
