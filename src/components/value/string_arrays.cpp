/*
 * Holds, edits and converts arrays of texts passed between components. Arrays travel as pointers
 * to a vector owned by the component that supplies them, with null meaning no array, so receivers
 * check the pointer and copy what they want to keep or change. Some components store their result
 * when triggered and then notify their outputs; others work it out anew at each pull, from the
 * inputs as they are at that moment. Pulls made during a trigger use fresh ids in most places,
 * while notifications mostly pass on the id received.
 */
#include "components/value/string_arrays.h"

#include <algorithm>

#include "components/routing/split_string.h"
#include "components/value/value_state.h"
#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {

// An input that does not exist reads as an empty text, and as 0 in Int below, so callers need no
// check of their own.
CString Text(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetString(id) : CString();
}

int Int(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}

// The stored form of a text is at least its one length byte.
constexpr unsigned kMinTextBytes = 1;

} // namespace

void CInstStringArray::LoadData(CArchive& ar, WORD version) {
    m_entries.clear();
    // Data before version 70 is taken to hold no entries: nothing is read from the archive and the
    // array stays empty.
    if (version < 70)
        return;
    const int count = ReadElementCount(ar, kMinTextBytes);
    std::vector<CString> entries(static_cast<size_t>(count));
    for (CString& entry : entries)
        ar >> entry;
    m_entries = std::move(entries);
}

void CInstStringArray::SaveData(CArchive& ar) {
    ar << int(m_entries.size());
    for (const CString& entry : m_entries)
        ar << entry;
}

int CInstStringArray::R2L_GetInt(int, int out) {
    return out == 2 ? int(m_entries.size()) : 0;
}

void CInstStringArray::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 2: {
        const CString text = Text(this, 0, NextTriggerId());
        const int index = Int(this, 1, NextTriggerId());
        // An index past the element limit is refused as a negative one is.
        if (index < 0 || index >= kMaxValueElements)
            return;
        const size_t before = m_entries.size();
        // Writing past the end grows the array, with empty texts in the gap: index 5 in an array
        // of 3 gives 6 entries, of which 3 and 4 are empty.
        if (size_t(index) >= m_entries.size())
            m_entries.resize(size_t(index) + 1);
        m_entries[size_t(index)] = text;
        SendOutputOf(this, 0, id);
        SendOutputOf(this, 1, id);
        // The length output is triggered only if the write made the array longer.
        if (m_entries.size() != before)
            SendOutputOf(this, 2, id);
        break;
    }
    case 3:
        m_entries.clear();
        SendOutputOf(this, 0, id);
        SendOutputOf(this, 2, id);
        break;
    case 4: {
        const std::vector<CString>* source = FirstLinkStringArray(this, 4, NextTriggerId());
        // With no array at input 4 the contents are cleared. A link that leads back to this very
        // array leaves it as it is.
        if (!source)
            m_entries.clear();
        else if (source != &m_entries)
            m_entries = *source;
        SendOutputOf(this, 0, id);
        SendOutputOf(this, 1, id);
        SendOutputOf(this, 2, id);
        break;
    }
    default:
        break;
    }
}

void CInstStringGetAt::LoadData(CArchive& ar, WORD version) {
    // Before version 94 no text is read. The flag makes AfterLoad work it out from the inputs
    // instead, as they cannot be relied on until loading is done.
    if (version < 94) {
        m_computeAfterLoad = true;
        RegisterWithSynth();
        return;
    }
    ar >> m_text;
}

void CInstStringGetAt::SaveData(CArchive& ar) {
    ar << m_text;
}

void CInstStringGetAt::AfterLoad() {
    if (m_computeAfterLoad)
        Compute();
}

void CInstStringGetAt::Compute() {
    // Emptied up front, so that a missing array, a negative index or one past the end gives an
    // empty text and not the previous one.
    m_text.Empty();
    const std::vector<CString>* array = FirstLinkStringArray(this, 0, NextTriggerId());
    const int index = Int(this, 1, NextTriggerId());
    if (array && index >= 0 && size_t(index) < array->size())
        m_text = (*array)[size_t(index)];
}

void CInstStringGetAt::L2R_TriggerId(int id, int in) {
    if (in != 2)
        return;
    Compute();
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
}

// Sorts a copy, because the pointer leads to the supplier's own entries. Without an array the
// earlier result is kept and nothing is sent.
void CInstStringArraySort::L2R_TriggerId(int, int) {
    const std::vector<CString>* array = FirstLinkStringArray(this, 0, NextTriggerId());
    if (!array)
        return;
    std::vector<CString> sorted = *array;
    std::sort(sorted.begin(), sorted.end()); // byte order: 'B' before 'a'
    m_sorted = std::move(sorted);
    SendOutputOf(this, 0, NextTriggerId());
}

CInstStringArrayFind::CInstStringArrayFind(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Array Find",
                   "Finds the array position of the first occurance of a given sub string.\nA value of -1 "
                   "indicates that the sub string was not found") {}

// Compares whole entries and returns a zero-based position. For {"a", "B", "b"} and "b", ignoring
// case gives 1, or 2 in reverse; matching case gives 2 either way. The other inputs are pulled
// even if there is no array.
int CInstStringArrayFind::R2L_GetInt(int id, int) {
    const std::vector<CString>* array = FirstLinkStringArray(this, 0, id);
    CString sought = InString(1, id);
    const bool matchCase = InBoolean(2, id);
    const bool reverse = InBoolean(3, id);
    if (!array)
        return -1;
    // Both sides are lowered, each on a copy, so the source array keeps its case.
    if (!matchCase)
        sought.MakeLower();
    int found = -1;
    for (size_t i = 0; i < array->size(); ++i) {
        CString entry = (*array)[i];
        if (!matchCase)
            entry.MakeLower();
        if (entry == sought) {
            found = int(i);
            // A reverse search runs on to the end, where the last match is the one left in found.
            if (!reverse)
                break;
        }
    }
    return found;
}

CInstStringArraySplit::CInstStringArraySplit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Array Split",
                   "Splits a string array in two at a particular array position") {}

void CInstStringArraySplit::L2R_TriggerId(int id, int) {
    // A repeated id is passed on once only, so a trigger that arrives at several inputs under one
    // id does not notify the outputs twice.
    if (id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
}

// Each call clears both halves and fills just the one asked for. A receiver must therefore copy
// its half before either output is pulled again.
std::vector<CString>* CInstStringArraySplit::R2L_GetStringArray(int id, int out) {
    m_left.clear();
    m_right.clear();
    const std::vector<CString>* array = FirstLinkStringArray(this, 0, id);
    const int pos = InInt(1, id);
    if (!array)
        return nullptr;
    const size_t n = array->size();
    if (out == 0) {
        // With 5 entries, position 2 gives entries 0 and 1 on the left and 2 to 4 on the right. A
        // position of 0 or less puts everything on the right, one of 5 or more everything on the
        // left.
        if (pos > 0)
            m_left.assign(array->begin(), array->begin() + std::min(size_t(pos), n));
        return &m_left;
    }
    const size_t from = size_t(std::max(pos, 0));
    if (from < n)
        m_right.assign(array->begin() + from, array->end());
    return &m_right;
}

CInstStringToStringArray::CInstStringToStringArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                   BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String to String Array",
                   "Converts a string to an array of individual character strings") {}

// Makes one entry per char, so a character stored in several bytes is spread over several entries.
// The result is reused by the next pull.
std::vector<CString>* CInstStringToStringArray::R2L_GetStringArray(int id, int) {
    const CString text = InString(0, id);
    m_result.clear();
    for (char c : text.str())
        m_result.emplace_back(c);
    return &m_result;
}

CInstStringArrayToString::CInstStringArrayToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                   BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Array to String",
                   "Converts a string array to a single string by appending the array entries together") {}

// A missing array and an empty one both give an empty text.
CString CInstStringArrayToString::R2L_GetString(int id, int, int) {
    CString result;
    if (const std::vector<CString>* array = FirstLinkStringArray(this, 0, id))
        for (const CString& entry : *array)
            result += entry;
    return result;
}

CInstStringToStringArray2::CInstStringToStringArray2(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                     BYTE x, BYTE y)
    : CInstValueOp(
          synth, parent, symbol, x, y, "String to String Array",
          "Converts a string to an array by splitting it up into parts using a supplied delimiter to "
          "determine the split points") {}

std::vector<CString>* CInstStringToStringArray2::R2L_GetStringArray(int id, int) {
    const CString text = InString(0, id);
    const CString delimiter = InString(1, id);
    m_result.clear();
    // An empty delimiter offers no place to split, so the whole text becomes the single entry,
    // even when it is empty itself.
    if (delimiter.IsEmpty()) {
        m_result.push_back(text);
        return &m_result;
    }
    CStringArray pieces;
    SplitString(text, &pieces, delimiter, true);
    for (int i = 0; i < pieces.GetSize(); ++i)
        m_result.push_back(pieces[i]);
    return &m_result;
}

CInstStringArrayToString2::CInstStringArrayToString2(CSynth* synth, CInstCustom* parent, CSymbol* symbol,
                                                     BYTE x, BYTE y)
    : CInstValueOp(
          synth, parent, symbol, x, y, "String Array to String",
          "Converts a string array to a single string by appending the array entries together using the "
          "supplied separator in between items") {}

CString CInstStringArrayToString2::R2L_GetString(int id, int, int) {
    const std::vector<CString>* array = FirstLinkStringArray(this, 0, id);
    const CString separator = InString(1, id);
    CString result;
    if (!array)
        return result;
    for (size_t i = 0; i < array->size(); ++i) {
        // The separator goes between entries, not before the first or after the last, and empty
        // entries count: {"a", "", "b"} with "," gives "a,,b".
        if (i > 0)
            result += separator;
        result += (*array)[i];
    }
    return result;
}
