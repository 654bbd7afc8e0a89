// Arrays of texts: the store, Get At, sort, search, split, and the converters between a text
// and an array.
#pragma once
#include <vector>

#include "components/value/value_base.h"

// Holds its entries, saved with the schematic; Set, Clear and Assign change them.
class CInstStringArray : public CInst {
public:
    // A new component starts with an empty array; entries come from LoadData or from the trigger
    // handler.
    CInstStringArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstStringArray"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    int R2L_GetInt(int id, int out) override;
    using CInst::L2R_TriggerId;
    // Declaring one overload hides the others of that name in CInst, so the using line above keeps
    // them callable on this class.
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "String Array"; }
    CString GetHelpText() override { return "Stores an array of strings"; }
    // Hands out the live vector, not a copy: a reader that keeps the pointer sees later changes to
    // the entries, and references into the vector can go stale when it grows.
    std::vector<CString>* R2L_GetStringArray(int, int) override { return &m_entries; }

    std::vector<CString> m_entries;
};

// Pulls are answered from the held m_text without looking at the inputs, so the text has to be
// worked out before a reader asks for it.
class CInstStringGetAt : public CInst {
public:
    CInstStringGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstStringGetAt"; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    // The wave id is ignored, so pulls in different waves get the same text until m_text is
    // rewritten.
    CString R2L_GetString(int, int, int) override { return m_text; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "String Array Get At"; }
    CString GetHelpText() override { return "Extracts a string from an array of strings"; }

    CString m_text;
    bool m_computeAfterLoad = false;

private:
    void Compute();
};

// Sorted on a trigger; a new id goes out.
class CInstStringArraySort : public CInst {
public:
    CInstStringArraySort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstStringArraySort"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Sort String Array"; }
    CString GetHelpText() override { return "Sorts an array of strings in ascending alphabetical order"; }
    // Points at the component's own vector, which is empty until something fills it. The class
    // declares no SaveData or LoadData for it.
    std::vector<CString>* R2L_GetStringArray(int, int) override { return &m_sorted; }

    std::vector<CString> m_sorted;
};

// Works on pulls alone: it declares no trigger handler and no field for the position it reports.
class CInstStringArrayFind : public CInstValueOp {
public:
    CInstStringArrayFind(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringArrayFind"; }
    int R2L_GetInt(int id, int out) override;
};

// Each half has its own vector because a pull returns a pointer. With one shared vector, reading
// the second output would overwrite what a reader of the first still points at.
class CInstStringArraySplit : public CInstValueOp {
public:
    CInstStringArraySplit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringArraySplit"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    // The out argument tells the two halves apart, as both outputs share this one getter.
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;

    std::vector<CString> m_left, m_right;
};

// One entry per character.
class CInstStringToStringArray : public CInstValueOp {
public:
    CInstStringToStringArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringToStringArray"; }
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;

    // A member rather than a local, because the pointer returned by the getter must still be valid
    // after the call ends.
    std::vector<CString> m_result;
};

// Needs no result field, unlike the opposite conversion, because a CString is returned by value.
class CInstStringArrayToString : public CInstValueOp {
public:
    CInstStringArrayToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringArrayToString"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

// Pieces between delimiters.
class CInstStringToStringArray2 : public CInstValueOp {
public:
    CInstStringToStringArray2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringToStringArray2"; }
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;

    // Backs the pointer that R2L_GetStringArray returns, so it has to live as long as the
    // component. A reader that needs the pieces later should take a copy.
    std::vector<CString> m_result;
};

// Entries joined by a separator.
class CInstStringArrayToString2 : public CInstValueOp {
public:
    CInstStringArrayToString2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringArrayToString2"; }
    CString R2L_GetString(int id, int out, int flag) override;
};
