// Stacks and queues of texts, ints and floats, with saved contents.
#pragma once
#include <deque>
#include <vector>

#include "components/value/value_base.h"

// m_items holds the elements (its back is a stack's top, its front a queue's front); m_array
// holds them in output order (a stack's top first, a queue's front first).
template <class T, bool Queue> class CInstValueStack : public CInstValueOp {
public:
    CInstValueStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                    const char* help);
    using CInst::L2R_TriggerId;
    // Input 1 pushes the value pulled from input 0, input 2 pops, input 3 clears; each then
    // triggers outputs 0, 1 and 2.
    void L2R_TriggerId(int id, int in) override;
    // Output 1 is the element count for every element type; output 0 is the current element for
    // ints alone.
    int R2L_GetInt(int id, int out) override;
    bool TriggerOnNewLink(int) override { return false; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    // Change this together with m_array: both must hold the same elements, though a stack's are in
    // opposite orders.
    std::deque<T> m_items;
    // Kept as a member because the array getters return its address. A later push, pop or clear
    // shows through that pointer and can invalidate iterators into it.
    std::vector<T> m_array;

protected:
    // The top (stack) or front (queue) element; the empty value when there is none.
    T Top() const;
    // Takes the value into both containers, or ignores it when the element limit is reached.
    void Push(const T& value);
};

class CInstStringStack : public CInstValueStack<CString, false> {
public:
    CInstStringStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringStack"; }
    // Top() returns a copy, so the text stays valid after a pop. Outputs other than 0 give an
    // empty text.
    CString R2L_GetString(int, int out, int) override { return out == 0 ? Top() : CString(); }
    // Lends the component's own vector, top first, without copying; outputs other than 2 give
    // null, which the receiver must check for.
    std::vector<CString>* R2L_GetStringArray(int, int out) override { return out == 2 ? &m_array : nullptr; }
};

// Needs no getter for its value: the template's R2L_GetInt already serves both the top element and
// the count.
class CInstIntStack : public CInstValueStack<int, false> {
public:
    CInstIntStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIntStack"; }
    std::vector<int>* R2L_GetIntArray(int, int out) override { return out == 2 ? &m_array : nullptr; }
};

class CInstFloatStack : public CInstValueStack<float, false> {
public:
    CInstFloatStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatStack"; }
    // An empty stack also gives 0, so a reader that must tell it from a stored 0 has to look at
    // the count on output 1.
    float R2L_GetFloat(int, int out) override { return out == 0 ? Top() : 0.0f; }
    std::vector<float>* R2L_GetFloatArray(int, int out) override { return out == 2 ? &m_array : nullptr; }
};

// Differs from the string stack in the Queue flag alone: output 0 is the oldest text, and output 2
// lists the texts from oldest to newest.
class CInstStringQueue : public CInstValueStack<CString, true> {
public:
    CInstStringQueue(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringQueue"; }
    CString R2L_GetString(int, int out, int) override { return out == 0 ? Top() : CString(); }
    std::vector<CString>* R2L_GetStringArray(int, int out) override { return out == 2 ? &m_array : nullptr; }
};

// As with the int stack, the front element and the count both come from the template's R2L_GetInt.
class CInstIntQueue : public CInstValueStack<int, true> {
public:
    CInstIntQueue(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstIntQueue"; }
    std::vector<int>* R2L_GetIntArray(int, int out) override { return out == 2 ? &m_array : nullptr; }
};

class CInstFloatQueue : public CInstValueStack<float, true> {
public:
    CInstFloatQueue(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatQueue"; }
    float R2L_GetFloat(int, int out) override { return out == 0 ? Top() : 0.0f; }
    std::vector<float>* R2L_GetFloatArray(int, int out) override { return out == 2 ? &m_array : nullptr; }
};
