/*
 * Keeps a bounded list of elements that triggers push onto, pop or clear, and hands the results to
 * linked components. One template serves both orders: its Queue flag decides which end of m_items
 * an element leaves by and how m_array is arranged. Each change goes to both containers together,
 * since values and counts are read from m_items while array outputs expose m_array. Saving writes
 * m_items alone, and loading rebuilds m_array from it. The six concrete classes add a name, a help
 * text and the typed output getters.
 */
#include "components/value/stacks.h"

#include <type_traits>

#include "components/value/value_state.h"
#include "platform/base/archive.h"

namespace {

// Overloads let SaveData and LoadData stay generic: the element type picks the archive form, and
// ReadElement mirrors it so that both sides agree.
void WriteElement(CArchive& ar, float v) {
    ar << v;
}
void WriteElement(CArchive& ar, int v) {
    ar << v;
}
void WriteElement(CArchive& ar, const CString& v) {
    ar << v;
}
void ReadElement(CArchive& ar, float& v) {
    ar >> v;
}
void ReadElement(CArchive& ar, int& v) {
    ar >> v;
}
void ReadElement(CArchive& ar, CString& v) {
    ar >> v;
}

} // namespace

template <class T, bool Queue>
CInstValueStack<T, Queue>::CInstValueStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y, const char* name, const char* help)
    : CInstValueOp(synth, parent, symbol, x, y, name, help) {}

template <class T, bool Queue> T CInstValueStack<T, Queue>::Top() const {
    if (m_items.empty())
        return T{};
    return Queue ? m_items.front() : m_items.back();
}

// A push at kMaxValueElements is dropped, leaving both containers as they were. After pushing 1,
// 2, 3 a stack has m_items {1, 2, 3} and m_array {3, 2, 1}; a queue has {1, 2, 3} in both. The
// insert at the front makes a stack's push cost grow with its size.
template <class T, bool Queue> void CInstValueStack<T, Queue>::Push(const T& value) {
    if (int(m_items.size()) >= kMaxValueElements)
        return;
    m_items.push_back(value);
    if (Queue)
        m_array.push_back(value);
    else
        m_array.insert(m_array.begin(), value);
}

template <class T, bool Queue> void CInstValueStack<T, Queue>::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 1: {
        // The value is pulled under a fresh id, while the outputs below are triggered with the id
        // that came in.
        const int pullId = NextTriggerId();
        if constexpr (std::is_same_v<T, CString>)
            Push(InString(0, pullId));
        else if constexpr (std::is_same_v<T, int>)
            Push(InInt(0, pullId));
        else
            Push(InFloat(0, pullId));
        break;
    }
    case 2:
        if (!m_items.empty()) {
            if (Queue)
                m_items.pop_front();
            else
                m_items.pop_back();
            // The leaving element is first in m_array for both orders, so one erase matches either
            // pop.
            m_array.erase(m_array.begin());
        }
        break;
    case 3:
        m_items.clear();
        m_array.clear();
        break;
    default:
        // Other inputs return before the sends. Inputs 1 to 3 reach them even when a pop found
        // nothing or a push was dropped.
        return;
    }
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
    SendOutputOf(this, 2, id);
}

template <class T, bool Queue> int CInstValueStack<T, Queue>::R2L_GetInt(int /*id*/, int out) {
    if (out == 1)
        return int(m_items.size());
    // Resolved at compile time, because Top() of a text stack could not be returned as an int.
    // Output 0 of a text or float stack therefore gives 0 here.
    if constexpr (std::is_same_v<T, int>)
        if (out == 0)
            return Top();
    return 0;
}

template <class T, bool Queue> void CInstValueStack<T, Queue>::SaveData(CArchive& ar) {
    // A stack from bottom to top, a queue from front to back: the order of m_items.
    ar << int(m_items.size());
    for (const T& v : m_items)
        WriteElement(ar, v);
}

template <class T, bool Queue> void CInstValueStack<T, Queue>::LoadData(CArchive& ar, WORD /*version*/) {
    // The second argument is the least space one stored element takes: a text may be as short as
    // one byte, a number takes its full size.
    const int count = ReadElementCount(ar, std::is_same_v<T, CString> ? 1 : sizeof(T));
    // As Push for each element, with the output order built once at the end.
    for (int i = 0; i < count; ++i) {
        // Elements beyond the limit are still read, so that the archive stands at the data that
        // follows.
        T v{};
        ReadElement(ar, v);
        if (int(m_items.size()) < kMaxValueElements)
            m_items.push_back(v);
    }
    if (Queue)
        m_array.assign(m_items.begin(), m_items.end());
    else
        m_array.assign(m_items.rbegin(), m_items.rend());
}

// The member definitions live in this file, so other files can link only against the combinations
// instantiated here. A new element type needs its line here and its own pair of element overloads.
template class CInstValueStack<CString, false>;
template class CInstValueStack<int, false>;
template class CInstValueStack<float, false>;
template class CInstValueStack<CString, true>;
template class CInstValueStack<int, true>;
template class CInstValueStack<float, true>;

CInstStringStack::CInstStringStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueStack(
          synth, parent, symbol, x, y, "String Stack",
          "Stores strings in a stack. Values are pushed in and popped out on a last in, first out basis") {}

CInstIntStack::CInstIntStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueStack(
          synth, parent, symbol, x, y, "int Stack",
          "Stores int values in a stack. Values are pushed in and popped out on a last in, first out "
          "basis") {}

CInstFloatStack::CInstFloatStack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueStack(
          synth, parent, symbol, x, y, "Float Stack",
          "Stores float values in a stack. Values are pushed in and popped out on a last in, first out "
          "basis") {}

CInstStringQueue::CInstStringQueue(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueStack(
          synth, parent, symbol, x, y, "String Queue",
          "Stores strings in a queue. Values are pushed in and popped out on a first in, first out basis") {}

CInstIntQueue::CInstIntQueue(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueStack(
          synth, parent, symbol, x, y, "Int Queue",
          "Stores int values in a queue. Values are pushed in and popped out on a first in, first out "
          "basis") {}

CInstFloatQueue::CInstFloatQueue(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueStack(
          synth, parent, symbol, x, y, "Float Queue",
          "Stores float values in a queue. Values are pushed in and popped out on a first in, first out "
          "basis") {}
