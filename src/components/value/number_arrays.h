// Arrays of ints and floats: the two stores, their Get At readers, the older fixed Float Array,
// Graph Create and Graph to Float.
#pragma once
#include <vector>

#include "model/inst.h"

// Holds its entries, saved with the schematic; Set, Clear and Assign change them.
class CInstIntArray : public CInst {
public:
    CInstIntArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstIntArray"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // Only output 2 reports the length; any other output index gets 0 instead of an error. With
    // three entries stored, out 2 gives 3 and out 0 gives 0.
    int R2L_GetInt(int, int out) override { return out == 2 ? int(m_entries.size()) : 0; }
    using CInst::L2R_TriggerId;
    // An override hides base overloads of the same name, so the using-declaration above is needed
    // to keep them callable through this type.
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Int Array"; }
    CString GetHelpText() override { return "Stores an array of integers"; }
    // Hands out the address of the member itself, not a copy, whatever the arguments. A holder
    // sees later edits and can make its own, and the pointer is good only while this component
    // lives.
    std::vector<int>* R2L_GetIntArray(int, int) override { return &m_entries; }

    // The length is taken from the vector on each read, so there is no separate count to keep in
    // step.
    std::vector<int> m_entries;
};

// The float counterpart of CInstIntArray, with the same outputs and the same live-pointer access.
// It is unrelated by inheritance to CInstFloatArray, which tracks a size and an index of its own.
class CInstFloatArray2 : public CInst {
public:
    CInstFloatArray2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstFloatArray2"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // The length leaves through the int getter although the entries are floats; outputs other than
    // 2 read as 0.
    int R2L_GetInt(int, int out) override { return out == 2 ? int(m_entries.size()) : 0; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override;
    CString GetHelpText() override { return "Stores an array of floats"; }
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_entries; }

    std::vector<float> m_entries;
};

// Keeps one extracted integer. A read returns this kept value and does not look at the array, so
// an edit to the array shows only once m_value has been updated.
class CInstIntGetAt : public CInst {
public:
    CInstIntGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstIntGetAt"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    int R2L_GetInt(int, int) override { return m_value; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Int Array Get At"; }
    CString GetHelpText() override { return "Extracts an integer from an array of integers"; }

    // Starts at 0, which is what a read gives until another value has been stored.
    int m_value = 0;
    bool m_computeAfterLoad = false;

private:
    void Compute();
};

// The float counterpart of CInstIntGetAt: reads come from m_value, not from the array.
class CInstFloatGetAt : public CInst {
public:
    CInstFloatGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstFloatGetAt"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    float R2L_GetFloat(int, int) override { return m_value; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Float Array Get At"; }
    CString GetHelpText() override { return "Extracts a float from an array of floats"; }

    float m_value = 0.0f;
    bool m_computeAfterLoad = false;

private:
    void Compute();
};

// The older container: a size set once, then entries set and read through the current index.
class CInstFloatArray : public CInst {
public:
    CInstFloatArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstFloatArray"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // Returns the kept value, not m_entries[m_index]. Changing the index or an entry has no effect
    // on readers until m_value is updated too.
    float R2L_GetFloat(int, int) override { return m_value; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Float Array"; }
    CString GetHelpText() override;

    float m_value = 0.0f;
    std::vector<float> m_entries; // m_size entries, none while the size is 0
    // Must change together with m_entries. A size of 4 means four floats and valid indices 0 to 3.
    int m_size = 0;
    // The starting 0 is a valid index only once m_size is at least 1; an empty array has none.
    int m_index = 0;
    // -1 differs from every non-negative trigger id.
    int m_lastTriggerId = -1;
};

// A float array edited entry by entry.
class CInstCustomGraph : public CInst {
public:
    CInstCustomGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstCustomGraph"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Graph Create"; }
    CString GetHelpText() override;
    // The live vector again, so a reader takes the length from it; this class declares no length
    // getter of its own.
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_entries; }

    std::vector<float> m_entries;
};

// Reads one entry and sends only when it changed.
class CInstGraphToFloat : public CInst {
public:
    CInstGraphToFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstGraphToFloat"; }
    float R2L_GetFloat(int, int) override { return m_value; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Graph to Float"; }
    CString GetHelpText() override { return "Extracts a float value at a particular index from a graph"; }

    // Unlike the classes above, this one declares no LoadData or SaveData, so the value begins at
    // 0 in each new instance.
    float m_value = 0.0f;
};
