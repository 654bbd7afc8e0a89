/*
 * Keeps one array of floats per program, plus m_current, the working copy that the outputs and the
 * host read. Edits change the working copy and, unless m_locked is set, the stored program as
 * well. They come in as input triggers, as preset messages or as host values, and receivers then
 * pull the new state while the output triggers run. m_lastValueId drops a trigger that returns
 * with an id already handled, and m_busy keeps a change in progress from setting off another.
 * After LoadData, AfterLoad must run to pull the index and send the loaded values out.
 */
#include "components/routing/preset_array.h"

#include <algorithm>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {
constexpr int kNIn = 1, kIndexIn = 2, kValueIn = 3, kNameIn = 4, kDispIn = 5, kLabelIn = 6, kDefIn = 9,
              kArrayIn = 10, kResetIn = 11, kRecIn = 12;
constexpr int kArrayOut = 0, kValueOut = 1, kIndexOut = 2, kBeforeOut = 3, kAfterOut = 4;

int ClampEntries(int entries) {
    return std::clamp(entries, 0, kMaxPresetEntries);
}
} // namespace

CInstPresetArray::CInstPresetArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPresetBase(synth, parent, symbol, x, y) {
    // Starts with one empty program, because ResizeEntries does nothing while there are no
    // programs.
    SetSize(1, 0);
    RegisterWithSynth();
}

void CInstPresetArray::SetSize(int programs, int entries) {
    entries = ClampEntries(entries);
    // Program counts beyond kMaxPrograms are kept but grow nothing.
    const int wanted = programs <= kMaxPrograms ? programs : 0;
    // Programs are only ever added. Going from 5 to 3 and back to 5 finds the last two still
    // holding their values.
    if (int(m_programs.size()) < wanted) {
        const float def = PullFloat(kDefIn);
        m_programs.resize(size_t(wanted), std::vector<float>(size_t(entries), def));
        m_current.resize(size_t(entries), def);
    }
    if (entries != GetEntryCount())
        ResizeEntries(entries);
    m_programCount = programs;
}

// Shrinking discards values for good: going from 4 entries to 2 and back to 4 leaves the last two
// at the default. Every program is resized along with the working copy, so that an entry number is
// valid in all of them.
void CInstPresetArray::ResizeEntries(int entries) {
    if (m_programs.empty())
        return;
    entries = ClampEntries(entries);
    const float def = PullFloat(kDefIn);
    for (std::vector<float>& program : m_programs)
        program.resize(size_t(entries), def);
    m_current.resize(size_t(entries), def);
}

void CInstPresetArray::SendOutputs(int id) {
    if (!SendsProgramValues())
        return;
    Send(kArrayOut, id);
    Send(kValueOut, id);
}

void CInstPresetArray::UpdateIndex() {
    const int entries = GetEntryCount();
    // The empty case is split off because std::clamp is undefined when its upper limit, here -1,
    // lies below the lower one.
    m_index = entries == 0 ? 0 : std::clamp(PullInt(kIndexIn), 0, entries - 1);
}

void CInstPresetArray::ApplyCurrentProgram() {
    if (m_busy || !HasCurrentProgram())
        return;
    m_busy = 1;
    const int id = NextTriggerId();
    // Recorded before anything is sent, so a trigger that loops back to an input with this id is
    // ignored.
    m_lastValueId = id;
    Send(kBeforeOut, id);
    // Replaces the working copy between the before and after triggers, so receivers of the first
    // can still pull the old values.
    m_current = m_programs[size_t(m_currentProgram)];
    SendOutputs(id);
    Send(kAfterOut, id);
    m_busy = 0;
}

// Kind 1 counts the index from m_automationIndex, kind 2 from m_presetIndex, and others take it as
// the entry itself. With m_automationIndex at 10, index 12 of kind 1 is entry 2. Only the stored
// program is written; m_current, and with it the outputs, stays as it was.
bool CInstPresetArray::SetStoredValue(int program, int index, float value, int kind) {
    const int entry = index - (kind == 1 ? m_automationIndex : kind == 2 ? m_presetIndex : 0);
    if (program < 0 || program >= int(m_programs.size()) || entry < 0 || entry >= GetEntryCount())
        return false;
    m_programs[size_t(program)][size_t(entry)] = value;
    return true;
}

// Uses the same index bases as SetStoredValue. An index out of range gives 0, which cannot be told
// from a stored 0.
float CInstPresetArray::GetStoredValue(int program, int index, int kind) {
    const int entry = index - (kind == 1 ? m_automationIndex : kind == 2 ? m_presetIndex : 0);
    if (program < 0 || program >= int(m_programs.size()) || entry < 0 || entry >= GetEntryCount())
        return 0.0f;
    return m_programs[size_t(program)][size_t(entry)];
}

// ---- Inputs ----------------------------------------------------------------------------------

void CInstPresetArray::L2R_TriggerId(int id, int in) {
    if (in == kIndexIn) {
        // The index has its own last id, so an index and a value arriving under one id are both
        // handled.
        if (id == m_lastIndexId)
            return;
        m_lastIndexId = id;
        UpdateIndex();
        Send(kIndexOut, id);
        return;
    }
    if (id == m_lastValueId)
        return;
    m_lastValueId = id;
    switch (in) {
    case kNIn:
        // An exported product keeps its entry count.
        if (EngineIsExported())
            return;
        Send(kBeforeOut, id);
        ResizeEntries(std::max(PullInt(kNIn), 0));
        SendOutputs(id);
        Send(kAfterOut, id);
        break;
    case kValueIn:
        OnValue(id);
        break;
    case kArrayIn:
        OnArray(id);
        break;
    case kResetIn:
        OnReset(id);
        break;
    case kRecIn: {
        CInstInput* rec = GetInput(kRecIn);
        // While m_record is set, SetValue ignores what the host sends.
        m_record = rec && rec->R2L_GetBoolean(id) ? 1 : 0;
        break;
    }
    default:
        break;
    }
}

void CInstPresetArray::OnValue(int id) {
    if (!HasCurrentProgram() || m_index < 0 || m_index >= int(m_current.size()))
        return;
    Send(kBeforeOut, id);
    const float x = PullFloat(kValueIn);
    m_current[size_t(m_index)] = x;
    // While locked, the edit lives in the working copy alone until L2R_SaveCurrentProg stores it.
    if (!m_locked)
        m_programs[size_t(m_currentProgram)][size_t(m_index)] = x;
    // A value arriving while another change is being sent is still kept, but does not start a
    // nested round of output triggers.
    if (!m_busy) {
        m_busy = 1;
        SendOutputs(id);
        m_busy = 0;
    }
    Send(kAfterOut, id);
    ReportChange(x);
}

void CInstPresetArray::OnArray(int id) {
    const int entries = GetEntryCount();
    if (!HasCurrentProgram() || entries == 0)
        return;
    Send(kBeforeOut, id);
    CInstInput* input = GetInput(kArrayIn);
    std::vector<float>* pulled = input ? input->R2L_GetFloatArray(NextTriggerId()) : nullptr;
    if (!pulled || pulled->empty())
        return;
    // The pulled vector belongs to its source, so it is copied and fitted to the entry count. With
    // 8 entries, 5 pulled values are padded with three defaults, and 10 are cut to the first 8.
    std::vector<float> fitted(pulled->begin(),
                              pulled->begin() + std::min<size_t>(pulled->size(), size_t(entries)));
    if (int(fitted.size()) < entries)
        fitted.resize(size_t(entries), PullFloat(kDefIn));
    m_current = std::move(fitted);
    if (!m_locked)
        m_programs[size_t(m_currentProgram)] = m_current;
    SendOutputs(id);
    Send(kAfterOut, id);
    ReportAllEntries();
}

void CInstPresetArray::OnReset(int id) {
    if (!HasCurrentProgram() || GetEntryCount() == 0)
        return;
    Send(kBeforeOut, id);
    // The default is pulled once and given to every entry.
    std::fill(m_current.begin(), m_current.end(), PullFloat(kDefIn));
    if (!m_locked)
        m_programs[size_t(m_currentProgram)] = m_current;
    SendOutputs(id);
    Send(kAfterOut, id);
    ReportAllEntries();
}

void CInstPresetArray::ReportAllEntries() {
    if (m_busy || !CanBeAutomated())
        return;
    m_busy = 1;
    if (CInstInput* preset = GetInput(0))
        for (const float value : std::vector<float>(m_current))
            preset->R2L_PresetChange(value, this);
    m_busy = 0;
}

// ---- Values answered ---------------------------------------------------------------------------

std::vector<float>* CInstPresetArray::R2L_GetFloatArray(int, int) {
    // The pointer is to the live working copy, which later edits alter. A caller that needs the
    // values to stay put must copy them, as OnArray does.
    return &m_current;
}

float CInstPresetArray::R2L_GetFloat(int, int out) {
    if (out != kValueOut || m_index < 0 || m_index >= int(m_current.size()))
        return 0.0f;
    return m_current[size_t(m_index)];
}

int CInstPresetArray::R2L_GetInt(int, int out) {
    return out == kIndexOut ? m_index : 0;
}

// ---- Preset messages ---------------------------------------------------------------------------

void CInstPresetArray::L2R_SetNProgs(int count, int) {
    if (IsStoredInPresets())
        SetSize(count, GetEntryCount());
}

void CInstPresetArray::L2R_SetCurrentProg(int program, int, BYTE force) {
    if (!IsStoredInPresets() || program < 0 || program >= int(m_programs.size()))
        return;
    // With force set, the current program is loaded again, which throws away edits made only to
    // the working copy.
    if (!force && program == m_currentProgram)
        return;
    m_currentProgram = program;
    m_current = m_programs[size_t(program)];
    SendOutputs(NextTriggerId());
}

void CInstPresetArray::L2R_SaveCurrentProg(int) {
    if (HasCurrentProgram())
        m_programs[size_t(m_currentProgram)] = m_current;
}

void CInstPresetArray::AfterLoad() {
    if (!GetSynth())
        return;
    m_record = PullBoolean(kRecIn) ? 1 : 0;
    // The index comes before the outputs are sent, so a receiver pulling the value output gets the
    // right entry.
    UpdateIndex();
    m_lastValueId = NextTriggerId();
    SendOutputs(m_lastValueId);
}

// ---- Host side ---------------------------------------------------------------------------------

int CInstPresetArray::HostEntry(int hostIndex) const {
    if (m_automationIndex < 0)
        return -1;
    // Subtracts in 64 bits so that extreme host numbers cannot overflow. With m_automationIndex at
    // 20 and 4 entries, host number 22 is entry 2 and 24 gives -1.
    const long long k = static_cast<long long>(hostIndex) - m_automationIndex;
    return k >= 0 && k < static_cast<long long>(m_current.size()) ? int(k) : -1;
}

void CInstPresetArray::SetValue(int hostIndex, float value) {
    if (m_busy || m_record)
        return;
    const int k = HostEntry(hostIndex);
    if (k < 0)
        return;
    m_busy = 1;
    // Redraws are held back until the value and all the triggers it causes are done.
    g_deferRedraws = 1;
    const int id = NextTriggerId();
    m_lastValueId = id;
    Send(kBeforeOut, id);
    m_current[size_t(k)] = value;
    if (!m_locked && HasCurrentProgram() && k < GetEntryCount())
        m_programs[size_t(m_currentProgram)][size_t(k)] = value;
    SendOutputs(id);
    Send(kAfterOut, id);
    g_deferRedraws = 0;
    m_busy = 0;
}

float CInstPresetArray::GetValue(int hostIndex) {
    const int k = HostEntry(hostIndex);
    return k < 0 ? 0.0f : m_current[size_t(k)];
}

// Sets the index to k for the duration and announces it, so that text built from the index output
// describes entry k and not the selected one.
CString CInstPresetArray::TextForEntry(int in, int k) {
    const int saved = m_index;
    m_index = k;
    Send(kIndexOut, NextTriggerId());
    CString text = PullString(in);
    m_index = saved;
    return text;
}

CString CInstPresetArray::GetName(int hostIndex) {
    // Host number -1 asks for the plain name. Entries get a suffix counted from 1, so entry 2 of
    // "Gain" is "Gain-3".
    if (hostIndex == -1)
        return PullString(kNameIn);
    const int k = HostEntry(hostIndex);
    if (k < 0)
        return CString();
    CString suffix;
    suffix.Format("-%d", k + 1);
    return TextForEntry(kNameIn, k) + suffix;
}

CString CInstPresetArray::GetDisplay(int hostIndex) {
    const int k = HostEntry(hostIndex);
    return k < 0 ? CString() : TextForEntry(kDispIn, k);
}

CString CInstPresetArray::GetLabel(int hostIndex) {
    const int k = HostEntry(hostIndex);
    return k < 0 ? CString() : TextForEntry(kLabelIn, k);
}

int CInstPresetArray::GetAutomationIndex() {
    // Not in the automation list: no host number, whatever the index.
    return m_automationIndex < 0 ? -1 : m_automationIndex + m_index;
}

// ---- Record ------------------------------------------------------------------------------------

void CInstPresetArray::SaveData(CArchive& ar) {
    // Counts the rows actually held, not m_programCount, so the number always matches the rows
    // written below.
    const int programs = int(m_programs.size());
    const int entries = GetEntryCount();
    ar << programs << entries;
    for (const std::vector<float>& program : m_programs)
        for (const float v : program)
            ar << v;
    ar << m_locked;
    // Writes exactly as many values as the stored entry count, padding with 0, because LoadData
    // reads that many.
    for (int k = 0; k < entries; ++k)
        ar << (k < int(m_current.size()) ? m_current[size_t(k)] : 0.0f);
    ar << m_order;
}

void CInstPresetArray::LoadData(CArchive& ar, WORD version) {
    // The whole record is read into locals first, so a read that throws leaves the component as it
    // was.
    int programs = 0, entries = 0;
    ar >> programs >> entries;
    if (programs < 0 || entries < 0 || programs > kMaxPrograms || entries > kMaxPresetEntries)
        ThrowDamagedPresetRecord("preset array size out of range");
    const ULONGLONG values = ULONGLONG(programs) * ULONGLONG(entries);
    // Checks the size before allocating. Two programs of three entries at version 83 need 24 + 1 +
    // 12 + 4 = 41 bytes. The working copy exists only above version 71, and the order from 83 on.
    ar.CheckAvailable(values * sizeof(float) + 1 + (version > 71 ? ULONGLONG(entries) * sizeof(float) : 0) +
                      (version >= 83 ? sizeof(int) : 0));
    std::vector<std::vector<float>> stored(static_cast<size_t>(programs),
                                           std::vector<float>(static_cast<size_t>(entries)));
    for (std::vector<float>& program : stored)
        for (float& v : program)
            ar >> v;
    BYTE locked = 0;
    ar >> locked;
    std::vector<float> current;
    if (version > 71) {
        current.resize(size_t(entries));
        for (float& v : current)
            ar >> v;
    }
    int order = m_order;
    if (version >= 83)
        ar >> order;

    SetSize(programs, entries);
    for (size_t p = 0; p < stored.size(); ++p)
        m_programs[p] = std::move(stored[p]);
    m_locked = locked;
    // Records without a working copy start from program 0; newer ones replace this with their own
    // just below.
    if (!m_programs.empty())
        m_current = m_programs[0];
    if (version > 71)
        m_current = std::move(current);
    m_order = order;
}
