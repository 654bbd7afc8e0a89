// MFC-style object base and arrays over std::vector.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/base/cstring.h"

// Base of objects kept in CObArray; the class name stands in for MFC's run-time class.
class CObject {
public:
    virtual ~CObject() = default;
    virtual const char* GetRuntimeClassName() const { return "CObject"; }
    bool IsKindOfName(const char* name) const { return CString(GetRuntimeClassName()) == name; }
};

// Indexes out of range are the caller's bug in MFC (an assertion); here reads give a default
// value and writes are ignored, so a damaged file cannot turn into a wild write.
template <class T> class CArray {
public:
    using value_type = T;

    int GetSize() const { return static_cast<int>(m_v.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_v.empty(); }
    bool IsValidIndex(int i) const { return i >= 0 && i < GetSize(); }

    T GetAt(int i) const { return IsValidIndex(i) ? m_v[i] : T{}; }
    void SetAt(int i, const T& v) {
        if (IsValidIndex(i))
            m_v[i] = v;
    }
    T& ElementAt(int i) { return m_v.at(i); }
    const T& ElementAt(int i) const { return m_v.at(i); }
    T& operator[](int i) { return m_v.at(i); }
    const T& operator[](int i) const { return m_v.at(i); }
    T* GetData() { return m_v.data(); }
    const T* GetData() const { return m_v.data(); }

    int Add(const T& v) {
        m_v.push_back(v);
        return GetSize() - 1;
    }
    int Append(const CArray& other) {
        int first = GetSize();
        m_v.insert(m_v.end(), other.m_v.begin(), other.m_v.end());
        return first;
    }
    void Copy(const CArray& other) { m_v = other.m_v; }
    void SetSize(int n) { m_v.resize(n > 0 ? n : 0); }
    void SetAtGrow(int i, const T& v) {
        if (i < 0)
            return;
        if (i >= GetSize())
            m_v.resize(size_t(i) + 1);
        m_v[i] = v;
    }
    void InsertAt(int i, const T& v, int count = 1) {
        if (i < 0 || count <= 0)
            return;
        if (i > GetSize())
            m_v.resize(i);
        m_v.insert(m_v.begin() + i, size_t(count), v);
    }
    void RemoveAt(int i, int count = 1) {
        if (!IsValidIndex(i) || count <= 0)
            return;
        int end = std::min(GetSize(), i + count);
        m_v.erase(m_v.begin() + i, m_v.begin() + end);
    }
    void RemoveAll() { m_v.clear(); }
    void FreeExtra() { m_v.shrink_to_fit(); }

    // Position of the first element equal to v, or -1.
    int Find(const T& v) const {
        auto it = std::find(m_v.begin(), m_v.end(), v);
        return it == m_v.end() ? -1 : int(it - m_v.begin());
    }

    auto begin() { return m_v.begin(); }
    auto end() { return m_v.end(); }
    auto begin() const { return m_v.begin(); }
    auto end() const { return m_v.end(); }
    std::vector<T>& vec() { return m_v; }
    const std::vector<T>& vec() const { return m_v; }

    friend bool operator==(const CArray& a, const CArray& b) { return a.m_v == b.m_v; }

private:
    std::vector<T> m_v;
};

using CObArray = CArray<CObject*>;
using CPtrArray = CArray<void*>;
using CStringArray = CArray<CString>;
using CByteArray = CArray<BYTE>;
using CWordArray = CArray<WORD>;
using CDWordArray = CArray<DWORD>;
using CUIntArray = CArray<UINT>;
