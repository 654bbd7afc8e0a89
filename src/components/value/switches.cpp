/*
 * Chooses between inputs or holds a sampled value, in two directions: a trigger arriving at an
 * input updates the component's state and is sent on, and readers then pull the result. Switches
 * follow whichever input fired last, selects follow the boolean on input 2, and sample and holds
 * copy input 0 when input 1 fires. State is therefore always updated before SendOutput, since
 * downstream components may pull during that call. SaveData and LoadData must agree on order and
 * type, and most loaders skip the field for versions that did not store it.
 */
#include "components/value/switches.h"

#include "components/value/value_state.h"
#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {

constexpr WORD kSwitchStateVersion = 40; // last input and held values are stored from here
constexpr WORD kSelectStateVersion = 75; // the choice of a select is stored from here

const char* const kSwitchHelp = "Outputs data from the input which most recently changed";
const char* const kSelectHelp =
    "Selects data from one of the first two inputs based on the value of the boolean input.\n"
    "Use this to flick between two values based on whether a particular condition is true or false";
const char* const kSampleHelp =
    "When a trigger is received, this component takes a sample from the first input "
    "and holds it until the next trigger is received";

// Only 1 selects the second input. Any other number, including one read from a schematic, falls
// back to input 0, so the result is always a usable index.
int SelectedInput(BYTE lastInput) {
    return lastInput == 1 ? 1 : 0;
}

// One overload per element type, so the array template can write its elements without knowing how
// each is stored. The ReadElement set must mirror it.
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

// The last argument is never read; its pointer type alone picks the overload, because C++ cannot
// choose one by return type.
std::vector<float>* PullArray(CInst* c, int id, float*) {
    return FirstLinkFloatArray(c, 0, id);
}
std::vector<int>* PullArray(CInst* c, int id, int*) {
    return FirstLinkIntArray(c, 0, id);
}
std::vector<CString>* PullArray(CInst* c, int id, CString*) {
    return FirstLinkStringArray(c, 0, id);
}

} // namespace

// ---- Int Switch ----------------------------------------------------------------------------

CInstLSwitchInt::CInstLSwitchInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Int Switch", kSwitchHelp) {
    RegisterWithSynth();
}

void CInstLSwitchInt::L2R_TriggerId(int id, int in) {
    // The first test drops this component's own wave when a feedback loop brings it back. The
    // second drops a repeat on the same input but lets the other input through: id 10 on input 0
    // and then on input 1 switches twice and ends on input 1.
    if (id == m_sentId || (id == m_lastTriggerId && in == m_lastInput))
        return;
    m_lastTriggerId = id;
    m_lastInput = BYTE(in);
    // Read with the incoming id, before the new one is made, so that the value belongs to the wave
    // that caused the change.
    m_value = InInt(SelectedInput(m_lastInput), id);
    // Must be stored before the send, since a loop can return the wave while SendOutput is still
    // running.
    m_sentId = NextTriggerId();
    SendOutput(m_sentId);
}

int CInstLSwitchInt::R2L_GetInt(int id, int /*out*/) {
    // Before any trigger the value is fetched on the first pull. Storing the id ends this state,
    // so later pulls return the held value whatever their id.
    if (m_lastTriggerId == -1) {
        m_lastTriggerId = id;
        m_value = InInt(SelectedInput(m_lastInput), id);
    }
    return m_value;
}

// The archive holds the chosen input but not its value, so the value is read again here under a
// fresh id.
void CInstLSwitchInt::AfterLoad() {
    m_value = InInt(SelectedInput(m_lastInput), NextTriggerId());
}

void CInstLSwitchInt::SaveData(CArchive& ar) {
    ar << m_lastInput;
}

void CInstLSwitchInt::LoadData(CArchive& ar, WORD version) {
    // Reading from an older schematic would consume bytes that belong to the data after this
    // component; the default input 0 stays instead.
    if (version >= kSwitchStateVersion)
        ar >> m_lastInput;
}

// ---- String Switch -------------------------------------------------------------------------

CInstLSwitchString::CInstLSwitchString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Switch", kSwitchHelp) {}

void CInstLSwitchString::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId && in == m_lastInput)
        return;
    m_lastTriggerId = id;
    // Set before the send because a pull reads the input named here; in the other order,
    // downstream components would still get the previous input's text.
    m_lastInput = BYTE(in);
    SendOutput(id);
}

CString CInstLSwitchString::R2L_GetString(int id, int /*out*/, int /*flag*/) {
    return InString(SelectedInput(m_lastInput), id);
}

void CInstLSwitchString::SaveData(CArchive& ar) {
    ar << m_lastInput;
}

void CInstLSwitchString::LoadData(CArchive& ar, WORD version) {
    if (version >= kSwitchStateVersion)
        ar >> m_lastInput;
}

// ---- Float Array Switch --------------------------------------------------------------------

CInstLSwitchGraph::CInstLSwitchGraph(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Float Array Switch", kSwitchHelp) {
    RegisterWithSynth();
}

void CInstLSwitchGraph::CopySelected(int id) {
    // The source can be this component's own array when its output is wired back to its input;
    // there is then nothing to copy.
    if (std::vector<float>* source = FirstLinkFloatArray(this, SelectedInput(m_lastInput), id))
        if (source != &m_array)
            m_array = *source;
}

void CInstLSwitchGraph::L2R_TriggerId(int id, int in) {
    if (id == m_lastTriggerId && in == m_lastInput)
        return;
    m_lastTriggerId = id;
    m_lastInput = BYTE(in);
    // A trigger on any other input leaves the array alone but is still sent on.
    if (in == 0 || in == 1)
        CopySelected(id);
    SendOutput(id);
}

std::vector<float>* CInstLSwitchGraph::R2L_GetFloatArray(int id, int /*out*/) {
    // Same first-pull rule as the Int Switch: copy once, then answer from the copy until a trigger
    // changes it.
    if (m_lastTriggerId == -1) {
        m_lastTriggerId = id;
        CopySelected(id);
    }
    return &m_array;
}

void CInstLSwitchGraph::AfterLoad() {
    // Only the input number was loaded, so the array itself is fetched from the link now.
    CopySelected(NextTriggerId());
}

void CInstLSwitchGraph::SaveData(CArchive& ar) {
    ar << m_lastInput;
}

void CInstLSwitchGraph::LoadData(CArchive& ar, WORD version) {
    if (version >= kSwitchStateVersion)
        ar >> m_lastInput;
}

// ---- Selects -------------------------------------------------------------------------------

void CInstBSelBase::L2R_TriggerId(int id, int in) {
    // Reads the boolean for this wave rather than the stored one. With it false, a trigger on
    // input 0 passes and one on input 1 is dropped; with it true, the reverse. A trigger on input
    // 2 passes only if the boolean differs from m_select.
    const bool b = InBoolean(2, id);
    if ((in == 0 && !b) || (in == 1 && b)) {
        SendOutput(id);
    } else if (in == 2 && b != m_select) {
        if (m_cacheId == id)
            m_cacheId = -1; // a pull later in this wave recomputes
        // Has to precede the send, because the Int Select's pull chooses by m_select.
        m_select = b;
        SendOutput(id);
    }
}

void CInstBSelBase::SaveData(CArchive& ar) {
    ar << m_select;
}

void CInstBSelBase::LoadData(CArchive& ar, WORD version) {
    // Older schematics leave the choice at false, which selects input 0.
    if (version >= kSelectStateVersion)
        ar >> m_select;
}

CInstBSelFloat::CInstBSelFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBSelBase(synth, parent, symbol, x, y, "Float Select", kSelectHelp) {}

float CInstBSelFloat::R2L_GetFloat(int id, int /*out*/) {
    if (id != m_cacheId) {
        // Marked before the input is read: if a feedback loop pulls here again with the same id,
        // it gets the previous value instead of recursing without end. Repeated pulls in one wave
        // also read the input only once.
        m_cacheId = id;
        m_value = InFloat(InBoolean(2, id) ? 1 : 0, id);
    }
    return m_value;
}

CInstBSelInt::CInstBSelInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBSelBase(synth, parent, symbol, x, y, "Int Select", kSelectHelp) {}

int CInstBSelInt::R2L_GetInt(int id, int /*out*/) {
    if (id != m_cacheId) {
        m_cacheId = id;
        // Uses the choice last set by a trigger on input 2 or by loading, so a changed boolean has
        // no effect here until its trigger arrives.
        m_value = InInt(m_select ? 1 : 0, id);
    }
    return m_value;
}

CInstBSelString::CInstBSelString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBSelBase(synth, parent, symbol, x, y, "String Select", kSelectHelp) {}

CString CInstBSelString::R2L_GetString(int id, int /*out*/, int /*flag*/) {
    // Both the boolean and the text are read on each pull, so nothing can be out of date.
    return InString(InBoolean(2, id) ? 1 : 0, id);
}

// Passes on the colour pointer of the chosen input without copying it, so what it points at
// belongs to the source. A missing input gives null.
gfx::ARGB* CInstBSelString::R2L_GetColor(int id, int /*out*/) {
    CInstInput* input = GetInput(InBoolean(2, id) ? 1 : 0);
    return input ? input->R2L_GetColor(id) : nullptr;
}

// ---- Sample and Hold -----------------------------------------------------------------------

CInstTSwitchFloat::CInstTSwitchFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Float Sample and Hold", kSampleHelp) {}

void CInstTSwitchFloat::L2R_TriggerId(int id, int in) {
    // Changes on input 0 are ignored; its value is looked at only when input 1 fires. There is no
    // check for a repeated id, so a second trigger in the same wave samples again.
    if (in != 1)
        return;
    m_value = InFloat(0, id);
    SendOutput(id);
}

void CInstTSwitchFloat::SaveData(CArchive& ar) {
    ar << m_value;
}

void CInstTSwitchFloat::LoadData(CArchive& ar, WORD version) {
    if (version >= kSwitchStateVersion)
        ar >> m_value;
}

CInstTSwitchInt::CInstTSwitchInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Int Sample and Hold", kSampleHelp) {}

void CInstTSwitchInt::L2R_TriggerId(int id, int in) {
    // Unlike the float version, a second trigger with the same id is dropped. As the id is stored
    // before the send, this also ends a loop that leads back to input 1.
    if (in != 1 || id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    m_value = InInt(0, id);
    SendOutput(id);
}

void CInstTSwitchInt::SaveData(CArchive& ar) {
    ar << m_value;
}

void CInstTSwitchInt::LoadData(CArchive& ar, WORD version) {
    if (version >= kSwitchStateVersion)
        ar >> m_value;
}

CInstTSwitchString::CInstTSwitchString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Sample and Hold", kSampleHelp) {}

void CInstTSwitchString::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    m_text = InString(0, id);
    SendOutput(id);
}

void CInstTSwitchString::SaveData(CArchive& ar) {
    // The held text is saved because it cannot be recovered from input 0, which may have changed
    // since the sample was taken.
    ar << m_text;
}

void CInstTSwitchString::LoadData(CArchive& ar, WORD version) {
    if (version >= kSwitchStateVersion)
        ar >> m_text;
}

template <class T>
CInstTSwitchArray<T>::CInstTSwitchArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                        const char* name)
    : CInstValueOp(synth, parent, symbol, x, y, name, kSampleHelp) {}

// With no source array the held one is emptied, whereas the Float Array Switch keeps its old copy.
// The pointer test covers an output wired back to input 0.
template <class T> void CInstTSwitchArray<T>::Sample(int id) {
    std::vector<T>* source = PullArray(this, id, static_cast<T*>(nullptr));
    if (!source)
        m_array.clear();
    else if (source != &m_array)
        m_array = *source;
}

template <class T> void CInstTSwitchArray<T>::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    Sample(id);
    SendOutput(id);
}

template <class T> void CInstTSwitchArray<T>::SaveData(CArchive& ar) {
    // The count goes first, as LoadData needs it to know how many elements follow.
    ar << int(m_array.size());
    for (const T& v : m_array)
        WriteElement(ar, v);
}

template <class T> void CInstTSwitchArray<T>::LoadData(CArchive& ar, WORD /*version*/) {
    // Strings vary in stored length, so 1 is passed as the element size for them and sizeof(T) for
    // numbers. The test compares sizes, not types: a new element type as large as a CString would
    // also get 1.
    const int count = ReadElementCount(ar, sizeof(T) == sizeof(CString) ? 1 : sizeof(T));
    for (int i = 0; i < count; ++i) {
        T v{};
        ReadElement(ar, v);
        // Elements are appended, so m_array is expected to be empty when loading starts.
        m_array.push_back(v);
    }
}

// The template bodies are in this file, so other files can link only against the types listed
// here. A further element type needs its own line as well as PullArray, WriteElement and
// ReadElement overloads.
template class CInstTSwitchArray<float>;
template class CInstTSwitchArray<int>;
template class CInstTSwitchArray<CString>;

CInstTSwitchFloatArray::CInstTSwitchFloatArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstTSwitchArray<float>(synth, parent, symbol, x, y, "Float Array Sample and Hold") {}

void CInstTSwitchFloatArray::L2R_TriggerId(int id, int in) {
    LockSynth();
    // The test for input 1 is inside this call, so an ignored trigger also comes back to the
    // unlock below. The send happens in there too, which means downstream components run with the
    // lock held.
    CInstTSwitchArray<float>::L2R_TriggerId(id, in);
    UnlockSynth();
}

CInstTSwitchIntArray::CInstTSwitchIntArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstTSwitchArray<int>(synth, parent, symbol, x, y, "Int Array Sample and Hold") {}

// Adds just the name and the typed getter; sampling, sending and storage come from the template,
// without the lock that the float version takes.
CInstTSwitchStringArray::CInstTSwitchStringArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstTSwitchArray<CString>(synth, parent, symbol, x, y, "String Array Sample and Hold") {}
