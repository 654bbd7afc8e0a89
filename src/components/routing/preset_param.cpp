/*
 * Keeps one float per program plus the live m_value, and moves values between that table, the
 * value input and the host. A value triggered on the input or set through SetValue becomes the
 * live value and, unless locked, goes into the current program's slot; a program change copies the
 * other way. L2R_SetNProgs must have made room before a higher program can be selected. Trigger
 * ids and m_busy stop a value that is fed back from circulating.
 */
#include "components/routing/preset_param.h"

#include <algorithm>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {
constexpr int kValueIn = 1, kDefIn = 7, kRecIn = 8;
constexpr int kValueOut = 0, kBeforeOut = 1, kAfterOut = 2;
} // namespace

CInstPreset::CInstPreset(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPresetBase(synth, parent, symbol, x, y) {}

// The pointer goes stale when L2R_SetNProgs resizes the table, so it is fetched afresh for each
// write.
float* CInstPreset::CurrentSlot() {
    if (m_count <= 0 || !HasCurrentProgram() || m_currentProgram >= int(m_values.size()))
        return nullptr;
    return &m_values[size_t(m_currentProgram)];
}

void CInstPreset::L2R_TriggerId(int id, int in) {
    if (in == kRecIn) {
        CInstInput* rec = GetInput(kRecIn);
        m_record = rec && rec->R2L_GetBoolean(id) ? 1 : 0;
        if (CSynth* synth = GetSynth())
            synth->NotifyHost(CSynth::kNotifyHostPresets);
        return;
    }
    if (in != kValueIn || id == m_lastValueId)
        return;
    m_lastValueId = id;
    if (!HasCurrentProgram())
        return;
    Send(kBeforeOut, id);
    m_value = GetInput(kValueIn)->R2L_GetFloat(id);
    if (!m_locked)
        if (float* slot = CurrentSlot())
            *slot = m_value;
    // If SetValue or an outer trigger is already sending, the new value is stored and reported but
    // not sent again on output 0.
    if (!m_busy) {
        m_busy = 1;
        Send(kValueOut, id);
        m_busy = 0;
    }
    Send(kAfterOut, id);
    ReportChange(m_value);
}

float CInstPreset::R2L_GetFloat(int, int) {
    return HasCurrentProgram() ? m_value : 0.0f;
}

void CInstPreset::L2R_SetNProgs(int count, int) {
    if (!IsStoredInPresets())
        return;
    const float def = PullFloat(kDefIn);
    // Counts outside 1..kMaxPrograms are kept but never size the table.
    if (count <= kMaxPrograms && m_capacity < count) {
        // The table is never shrunk here: going from 4 programs to 2 and back to 4 finds the old
        // values of the last two again, and just the new slots get the default.
        m_values.resize(size_t(count), def);
        m_capacity = count;
    }
    m_count = count;
}

void CInstPreset::L2R_SetCurrentProg(int program, int, BYTE force) {
    if (!IsStoredInPresets() || program < 0 || program >= m_count || program >= m_capacity)
        return;
    if (!force && program == m_currentProgram)
        return;
    m_currentProgram = program;
    // With the lock on, edits live only in m_value, so they are lost here unless
    // L2R_SaveCurrentProg ran first.
    m_value = m_values[size_t(program)];
    if (SendsProgramValues())
        Send(kValueOut, NextTriggerId());
}

void CInstPreset::L2R_SaveCurrentProg(int) {
    if (!IsStoredInPresets())
        return;
    if (HasCurrentProgram() && m_currentProgram < m_capacity)
        m_values[size_t(m_currentProgram)] = m_value;
}

void CInstPreset::AfterLoad() {
    if (m_readRecAfterLoad)
        m_record = PullBoolean(kRecIn) ? 1 : 0;
}

void CInstPreset::SetValue(int, float value) {
    if (m_busy || m_record || value == m_value)
        return;
    m_busy = 1;
    g_deferRedraws = 1;
    const int id = NextTriggerId();
    // Remembering the id makes L2R_TriggerId drop this same trigger if the links lead it back to
    // the value input.
    m_lastValueId = id;
    Send(kBeforeOut, id);
    m_value = value;
    if (!m_locked)
        if (float* slot = CurrentSlot())
            *slot = value;
    Send(kValueOut, id);
    Send(kAfterOut, id);
    g_deferRedraws = 0;
    m_busy = 0;
}

void CInstPreset::SaveData(CArchive& ar) {
    // A count the table does not hold (10000 or more) is written as the values it has.
    const int count = std::min(m_count, m_capacity);
    ar << count;
    for (int i = 0; i < count; ++i)
        ar << m_values[size_t(i)];
    ar << m_locked << m_value << m_order << m_record;
}

void CInstPreset::LoadData(CArchive& ar, WORD version) {
    int count = 0;
    ar >> count;
    // A negative count holds no values.
    const int stored = std::max(count, 0);
    ar.CheckAvailable(ULONGLONG(stored) * sizeof(float));
    // Everything is read into locals first, so a read that throws leaves the members untouched.
    std::vector<float> values(static_cast<size_t>(stored));
    for (float& v : values)
        ar >> v;
    BYTE locked = 0;
    if (version > 22)
        ar >> locked;
    // Archives before version 72 hold no live value, so the first program's value is used.
    float current = values.empty() ? 0.0f : values[0];
    if (version >= 72)
        ar >> current;
    int order = m_order;
    if (version > 82)
        ar >> order;
    BYTE record = 0;
    if (version > 100)
        ar >> record;

    m_values = std::move(values);
    m_capacity = stored;
    m_count = count;
    m_locked = locked;
    m_value = current;
    m_order = order;
    m_currentProgram = 0;
    if (version > 100) {
        m_record = record;
    } else {
        m_readRecAfterLoad = 1;
        RegisterWithSynth();
    }
}
