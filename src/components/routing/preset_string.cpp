/*
 * Keeps one text per program and the live text m_text. A trigger on the value input pulls a new
 * text, stores it in the current program's slot unless locked and sends it on; selecting a program
 * loads its slot back into m_text. The before and after outputs frame the text for input triggers
 * and ApplyCurrentProgram, but not for a program change.
 */
#include "components/routing/preset_string.h"

#include <algorithm>

#include "model/inst_input.h"
#include "platform/base/archive.h"

namespace {
constexpr int kValueIn = 1, kDefIn = 3;
constexpr int kTextOut = 0, kBeforeOut = 1, kAfterOut = 2;
} // namespace

CInstPresetString::CInstPresetString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPresetBase(synth, parent, symbol, x, y) {}

CString* CInstPresetString::CurrentSlot() {
    if (!HasCurrentProgram() || m_currentProgram >= m_capacity)
        return nullptr;
    return &m_strings[size_t(m_currentProgram)];
}

void CInstPresetString::L2R_TriggerId(int id, int in) {
    if (in != kValueIn || id == m_lastValueId)
        return;
    // The id is noted before anything is sent, so a trigger that loops back to this input with the
    // same id ends here.
    m_lastValueId = id;
    if (!HasCurrentProgram())
        return;
    Send(kBeforeOut, id);
    m_text = GetInput(kValueIn)->R2L_GetString(id);
    if (!m_locked)
        if (CString* slot = CurrentSlot())
            *slot = m_text;
    Send(kTextOut, id);
    Send(kAfterOut, id);
}

CString CInstPresetString::R2L_GetString(int, int, int) {
    return HasCurrentProgram() ? m_text : CString();
}

void CInstPresetString::L2R_SetNProgs(int count, int) {
    const CString def = PullString(kDefIn);
    if (count <= kMaxPrograms && m_capacity < count) {
        m_strings.resize(size_t(count), def);
        m_capacity = count;
    }
    // The count can exceed m_capacity when it is above kMaxPrograms; CurrentSlot then gives null
    // for programs past the table.
    m_count = count;
}

void CInstPresetString::L2R_SetCurrentProg(int program, int, BYTE force) {
    if (program < 0 || program >= m_count || program >= m_capacity)
        return;
    if (!force && program == m_currentProgram)
        return;
    m_currentProgram = program;
    m_text = m_strings[size_t(program)];
    if (SendsProgramValues())
        Send(kTextOut, NextTriggerId());
}

// Writes the slot even when locked, which is how a locked edit gets into the program.
void CInstPresetString::L2R_SaveCurrentProg(int) {
    if (CString* slot = CurrentSlot())
        *slot = m_text;
}

void CInstPresetString::ApplyCurrentProgram() {
    const int id = NextTriggerId();
    m_lastValueId = id;
    Send(kBeforeOut, id);
    // Without a slot the old text is kept and sent again.
    if (CString* slot = CurrentSlot())
        m_text = *slot;
    Send(kTextOut, id);
    Send(kAfterOut, id);
}

void CInstPresetString::SaveData(CArchive& ar) {
    const int count = std::min(m_count, m_capacity);
    ar << count;
    for (int i = 0; i < count; ++i)
        ar << m_strings[size_t(i)];
    // The live text is written apart from the table because a locked edit may be in no slot.
    ar << m_locked << m_text << m_order;
}

void CInstPresetString::LoadData(CArchive& ar, WORD) {
    int count = 0;
    ar >> count;
    const int stored = std::max(count, 0);
    // Every text takes at least its length byte.
    ar.CheckAvailable(ULONGLONG(stored));
    std::vector<CString> strings(static_cast<size_t>(stored));
    for (CString& s : strings)
        ar >> s;
    BYTE locked = 0;
    CString text;
    int order = 0;
    ar >> locked >> text >> order;

    m_strings = std::move(strings);
    m_capacity = stored;
    m_count = count;
    m_locked = locked;
    m_text = text;
    m_order = order;
    m_currentProgram = 0;
}
