/*
 * Components that store int or float arrays, or read single entries from them, and announce
 * changes by triggers. The trigger handlers pull what they need under ids from NextTriggerId,
 * update their state and only then trigger their outputs, so a component that pulls in response
 * sees the finished state. Overloads chosen by element type let int and float share the store,
 * lookup and archive templates. An index or size pulled from an input is checked against
 * kMaxValueElements before it can grow a container.
 */
#include "components/value/number_arrays.h"

#include <algorithm>

#include "components/value/value_base.h"
#include "components/value/value_state.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {

// A missing input reads as 0, which spares the callers a null test; Float does the same.
int Int(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}

float Float(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

// The unnamed last parameter is only a tag: templates pass T() to pick the int or the float
// overload, which the return type alone could not do.
const std::vector<int>* ArrayOf(CInst* c, int in, int id, int) {
    return FirstLinkIntArray(c, in, id);
}
const std::vector<float>* ArrayOf(CInst* c, int in, int id, float) {
    return FirstLinkFloatArray(c, in, id);
}
int ValueOf(CInst* c, int in, int id, int) {
    return Int(c, in, id);
}
float ValueOf(CInst* c, int in, int id, float) {
    return Float(c, in, id);
}

// Set at input 2, Clear at input 3, Assign at input 4, as the String Array store.
template <class T> void StoreTrigger(CInst* c, std::vector<T>& entries, int id, int in) {
    switch (in) {
    case 2: {
        const T value = ValueOf(c, 0, c->NextTriggerId(), T());
        const int index = Int(c, 1, c->NextTriggerId());
        // Setting index 5 in an array of 3 grows it to 6, with entries 3 and 4 zero. A refused
        // index triggers no output.
        if (index < 0 || index >= kMaxValueElements)
            return;
        const size_t before = entries.size();
        if (size_t(index) >= entries.size())
            entries.resize(size_t(index) + 1, T());
        entries[size_t(index)] = value;
        SendOutputOf(c, 0, id);
        SendOutputOf(c, 1, id);
        // Output 2 is triggered here only when the array grew, whereas Clear and Assign trigger it
        // without comparing sizes.
        if (entries.size() != before)
            SendOutputOf(c, 2, id);
        break;
    }
    case 3:
        entries.clear();
        SendOutputOf(c, 0, id);
        SendOutputOf(c, 2, id);
        break;
    case 4: {
        const std::vector<T>* source = ArrayOf(c, 4, c->NextTriggerId(), T());
        // No array at the input empties the store. If the input leads back to this same store, the
        // entries stay and the outputs are still triggered.
        if (!source)
            entries.clear();
        else if (source != &entries)
            entries = *source;
        SendOutputOf(c, 0, id);
        SendOutputOf(c, 1, id);
        SendOutputOf(c, 2, id);
        break;
    }
    default:
        break;
    }
}

// The entry at input 1's index of input 0's array; T() when there is none.
template <class T> T GetAt(CInst* c) {
    const std::vector<T>* array = ArrayOf(c, 0, c->NextTriggerId(), T());
    const int index = Int(c, 1, c->NextTriggerId());
    // A missing array, a negative index and one past the end give the same answer as a stored
    // zero, so the caller cannot tell them apart.
    if (array && index >= 0 && size_t(index) < array->size())
        return (*array)[size_t(index)];
    return T();
}

template <class T> void ReadEntries(CArchive& ar, int count, std::vector<T>& entries) {
    // Filled separately, so an exception while reading leaves entries untouched. count must not be
    // negative, as the cast would make it huge.
    std::vector<T> read(static_cast<size_t>(count));
    for (T& v : read)
        ar >> v;
    entries = std::move(read);
}

template <class T> void WriteEntries(CArchive& ar, const std::vector<T>& entries) {
    // The count goes first as an int because the loaders need it before they can size their
    // vector.
    ar << int(entries.size());
    for (T v : entries)
        ar << v;
}

const char* const kFloatArrayName = "Float Array";

} // namespace

void CInstIntArray::LoadData(CArchive& ar, WORD version) {
    if (version < 89)
        return;
    int count = 0;
    ar >> count;
    if (count <= 0) // a record without entries leaves the array as it is
        return;
    if (count > kMaxValueElements)
        throw CArchiveException(CArchiveException::badIndex, "element count out of range");
    // Comes before ReadEntries allocates anything; the product is formed in 64 bits so that it
    // cannot wrap.
    ar.CheckAvailable(ULONGLONG(count) * sizeof(int));
    ReadEntries(ar, count, m_entries);
}

void CInstIntArray::SaveData(CArchive& ar) {
    WriteEntries(ar, m_entries);
}

void CInstIntArray::L2R_TriggerId(int id, int in) {
    // The id is not remembered, so a repeated one is handled again.
    StoreTrigger(this, m_entries, id, in);
}

void CInstFloatArray2::LoadData(CArchive& ar, WORD version) {
    if (version < 77)
        return;
    const int count = ReadElementCount(ar, sizeof(float));
    std::vector<float> read(static_cast<size_t>(count));
    for (float& v : read)
        ar >> v;
    // The entries are appended: 3 read into an array that already holds 2 make 5.
    m_entries.insert(m_entries.end(), read.begin(), read.end());
}

void CInstFloatArray2::SaveData(CArchive& ar) {
    WriteEntries(ar, m_entries);
}

void CInstFloatArray2::L2R_TriggerId(int id, int in) {
    StoreTrigger(this, m_entries, id, in);
}

CString CInstFloatArray2::GetTypeName() {
    return kFloatArrayName;
}

void CInstIntGetAt::LoadData(CArchive& ar, WORD version) {
    // Nothing is read for a version below 94; the flag makes AfterLoad compute the value from the
    // inputs instead.
    if (version < 94) {
        m_computeAfterLoad = true;
        RegisterWithSynth();
        return;
    }
    ar >> m_value;
}

void CInstIntGetAt::SaveData(CArchive& ar) {
    ar << m_value;
}

void CInstIntGetAt::AfterLoad() {
    if (m_computeAfterLoad)
        Compute();
}

void CInstIntGetAt::Compute() {
    m_value = GetAt<int>(this);
}

void CInstIntGetAt::L2R_TriggerId(int id, int in) {
    // New data at the array or index input has no effect until input 2 is triggered.
    if (in != 2)
        return;
    Compute();
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
}

void CInstFloatGetAt::LoadData(CArchive& ar, WORD version) {
    if (version < 94) {
        m_computeAfterLoad = true;
        RegisterWithSynth();
        return;
    }
    ar >> m_value;
}

void CInstFloatGetAt::SaveData(CArchive& ar) {
    ar << m_value;
}

void CInstFloatGetAt::AfterLoad() {
    if (m_computeAfterLoad)
        Compute();
}

// Takes the same path as the int version, with float choosing the overloads behind GetAt.
void CInstFloatGetAt::Compute() {
    m_value = GetAt<float>(this);
}

void CInstFloatGetAt::L2R_TriggerId(int id, int in) {
    if (in != 2)
        return;
    Compute();
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
}

void CInstFloatArray::LoadData(CArchive& ar, WORD) {
    int size = 0;
    ar >> size;
    if (size > kMaxValueElements)
        throw CArchiveException(CArchiveException::badIndex, "element count out of range");
    m_entries.clear();
    // A negative count is taken as an empty container.
    m_size = std::max(size, 0);
    if (m_size < 1)
        return;
    ar.CheckAvailable(ULONGLONG(m_size) * sizeof(float));
    ReadEntries(ar, m_size, m_entries);
}

void CInstFloatArray::SaveData(CArchive& ar) {
    WriteEntries(ar, m_entries);
}

CString CInstFloatArray::GetHelpText() {
    return "Container that stores floating point data. After the number of floats in the container is set, "
           "individual elements can be set or retrieved by supplying the relevant index";
}

void CInstFloatArray::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId)
        return;
    // Stored before any output is triggered, so a trigger that loops back with the same id ends at
    // the test above, whichever input it reaches.
    m_lastTriggerId = id;
    switch (in) {
    case 0: {
        // A negative size empties the container; one past the limit is refused.
        const int size = std::max(Int(this, 0, NextTriggerId()), 0);
        if (size == m_size || size > kMaxValueElements)
            return;
        // m_size must match the length of m_entries, because the index tests below rely on m_size
        // alone. Growing adds zeros and keeps the old entries; no output is triggered.
        m_entries.resize(size_t(size), 0.0f);
        m_size = size;
        break;
    }
    case 1:
        // A negative index selects entry 0. One that is too large is still stored and takes effect
        // if the container later grows past it.
        m_index = std::max(Int(this, 1, NextTriggerId()), 0);
        if (m_size > 0 && m_index < m_size) {
            m_value = m_entries[size_t(m_index)];
            SendOutputOf(this, 0, id);
        }
        break;
    case 2:
        // Writes to the index stored by the last trigger at input 1; the index input is not pulled
        // again here.
        if (m_size > 0 && m_index < m_size) {
            m_value = Float(this, 2, NextTriggerId());
            m_entries[size_t(m_index)] = m_value;
            SendOutputOf(this, 0, id);
        }
        break;
    default:
        break;
    }
}

void CInstCustomGraph::LoadData(CArchive& ar, WORD) {
    // The inner call runs first and takes the count from the archive, leaving it at the first
    // entry.
    ReadEntries(ar, ReadElementCount(ar, sizeof(float)), m_entries);
    RegisterWithSynth();
}

void CInstCustomGraph::SaveData(CArchive& ar) {
    WriteEntries(ar, m_entries);
}

void CInstCustomGraph::AfterLoad() {
    SendOutputOf(this, 0, NextTriggerId());
}

CString CInstCustomGraph::GetHelpText() {
    return "Creates a graph from a set of values. A value is added by sending a trigger to the Set input, "
           "the "
           "parameters supplied at the Index and Value inputs are then used to update the graph";
}

void CInstCustomGraph::L2R_TriggerId(int, int in) {
    if (in == 0) {
        const int n = Int(this, 0, NextTriggerId());
        // Unlike CInstFloatArray, a size of 0 or less is refused, so this input cannot empty the
        // graph.
        if (n <= 0 || size_t(n) == m_entries.size() || n > kMaxValueElements)
            return;
        m_entries.resize(size_t(n), 0.0f);
        SendOutputOf(this, 0, NextTriggerId());
        return;
    }
    if (in != 3)
        return;
    CSynth* synth = GetSynth();
    // Until loading is complete a set is ignored, which keeps it from overwriting entries restored
    // from the archive.
    if (synth && !synth->m_loadComplete)
        return;
    const int index = Int(this, 1, NextTriggerId());
    const float value = Float(this, 2, NextTriggerId());
    // Tested after both pulls, so that a resize set off by one of them is taken into account
    // before the reference below is formed.
    if (index < 0 || size_t(index) >= m_entries.size())
        return;
    float& entry = m_entries[size_t(index)];
    // An unchanged value triggers nothing; a NaN never equals itself, so storing one triggers the
    // output each time.
    if (entry == value)
        return;
    entry = value;
    SendOutputOf(this, 0, NextTriggerId());
}

// A trigger at any input looks the entry up again. m_value holds the last value announced; an
// empty array or an index out of range leaves it as it was, and so does an equal entry, all
// without a trigger.
void CInstGraphToFloat::L2R_TriggerId(int, int) {
    const std::vector<float>* array = FirstLinkFloatArray(this, 0, NextTriggerId());
    if (!array || array->empty())
        return;
    const int index = Int(this, 1, NextTriggerId());
    if (index < 0 || size_t(index) >= array->size())
        return;
    const float value = (*array)[size_t(index)];
    if (value == m_value)
        return;
    m_value = value;
    SendOutputOf(this, 0, NextTriggerId());
}
