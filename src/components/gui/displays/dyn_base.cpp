/*
 * Takes a component made of assembly snippets through the engine's compile passes.
 * R2L_AllocateOffsets gives outputs and constants their slots in the data area, R2L_Compile
 * assembles the texts against those offsets, and R2L_InitData fills the slots lane by lane; the
 * layout must come first, as the other two use its offsets. Passes travel through the connectors
 * with an id, and each method remembers the last id it handled, so a component reached along
 * several paths does its work once.
 */
#include "components/gui/displays/dyn_base.h"

#include "asm/snippet_asm.h"
#include "common/code_buffer.h"
#include "engine/sound_process.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"

namespace {

CInstInput* InputOf(CInst* c, int k) {
    return c->GetInput(k);
}

} // namespace

void CInstDynBase::R2L_AllocateOffsets(int id, int* nextOffset, int) {
    if (!nextOffset)
        return;
    // Placed by a section already: a program's pass still goes on to the sources it runs too.
    if (PassProgramThrough(id, m_allocId, &m_programPassId, nextOffset))
        return;
    if (id == m_allocId)
        return;
    // Stored before the inputs are visited, so a feedback loop that comes back here stops instead
    // of recursing. The outputs are placed first for the same reason: a component in the loop can
    // already read their offsets.
    m_allocId = id;
    m_outOffsets.clear();
    for (int k = 0; k < GetOutputCount(); ++k) {
        // Starting from 64, two outputs get 64 and 80, the sources upstream take what follows, and
        // the constants come after those. Output offsets are held as 16-bit values, so they must
        // stay below 65536.
        m_outOffsets.push_back(WORD(*nextOffset));
        *nextOffset += kSlotBytes;
    }
    for (int k = 0; k < GetInputCount(); ++k)
        InputOf(this, k)->R2L_AllocateOffsets(id, nextOffset);
    for (Constant& c : m_constants) {
        c.offset = *nextOffset;
        *nextOffset += kSlotBytes;
    }
}

// Fills two parallel lists, where entry n of one belongs to entry n of the other. An "in" name
// resolves to the slot of the connected source's output, so a snippet reads its input straight
// from there without a copy.
void CInstDynBase::NameTable(CStringArray* names, std::vector<int>* offsets) {
    for (const Constant& c : m_constants) {
        names->Add(c.decl->m_name);
        offsets->push_back(c.offset);
    }
    for (size_t k = 0; k < m_outOffsets.size(); ++k) {
        names->Add(CString::Formatted("out%d", int(k)));
        offsets->push_back(m_outOffsets[k]);
    }
    for (int k = 0; k < GetInputCount(); ++k) {
        names->Add(CString::Formatted("in%d", k));
        offsets->push_back(InputOf(this, k)->R2L_GetOffset());
    }
}

void CInstDynBase::R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) {
    if (stage < 0 || stage > 3) {
        AfxMessageBox("CInstMonoTest::R2L_Compile> stage error", MB_OK);
        return; // m_compileIds has no entry for it
    }
    // Ids are remembered per stage, because one compile may visit each stage under the same id.
    if (m_compileIds[stage] == id)
        return;
    m_compileIds[stage] = id;
    // Sources emit first, so their code runs before the snippet that reads their outputs.
    for (int k = 0; k < GetInputCount(); ++k)
        InputOf(this, k)->R2L_Compile(id, context, stage, code, pos);
    // Stage 0 (the init program) has no text here: the call only reaches the sections upstream.
    if (stage == 0 || !pos)
        return;
    const CString& text = m_codeText[stage - 1];
    // Texts are numbered from 0 and per-sample stages from 1. An empty text ends stages 2 and 3
    // here, while stage 1 goes on to the assembler even when empty.
    if (stage != 1 && text.IsEmpty())
        return;
    CStringArray names;
    std::vector<int> offsets;
    NameTable(&names, &offsets);
    const int before = *pos;
    // Code that does not fit is counted, not written: the frame then keeps its stub and reports.
    if (!AssembleSnippet(text, &names, &offsets, code, pos, code ? GetMaxCodeSize() : 0) && *pos == before)
        *pos = before + MeasureSnippet(text);
}

void CInstDynBase::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // One initialisation pass visits each lane with the same id.
    if (id == m_initId && lane == m_initLane)
        return;
    m_initId = id;
    m_initLane = lane;
    // The sources are visited before the data pointer is checked, so they get their pass even if
    // this component has nothing to write.
    for (int k = 0; k < GetInputCount(); ++k)
        InputOf(this, k)->R2L_InitData(id, process, lane);
    BYTE* data = process ? process->GetData() : nullptr;
    if (!data || lane < 0 || lane > 3)
        return;
    const int size = process->GetDataSize();
    auto put = [&](int offset, float value) {
        // The whole 16-byte slot must fit, whichever lane is written. Lane 2 of the slot at 96 is
        // the float at byte 104.
        if (offset >= 0 && offset + kSlotBytes <= size)
            *reinterpret_cast<float*>(data + offset + 4 * lane) = value;
    };
    for (const Constant& c : m_constants)
        put(c.offset, c.decl->m_fValue);
    for (WORD offset : m_outOffsets)
        put(offset, 0.0f);
}

// An unknown output or a missing layout gives 0, which can also be a real slot, so callers cannot
// tell the cases apart.
int CInstDynBase::R2L_GetOffset(int out) {
    return out >= 0 && size_t(out) < m_outOffsets.size() ? m_outOffsets[size_t(out)] : 0;
}

void CInstDynBase::L2R_SendData(int id, const CString& data, int) {
    if (id == m_sendDataId)
        return;
    m_sendDataId = id;
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_SendData(id, data);
}

// Has its own id, so a message sent through the other overload under the same id does not block
// this one.
void CInstDynBase::L2R_SendData(int id, const CString& data, int value, int) {
    if (id == m_sendData2Id)
        return;
    m_sendData2Id = id;
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_SendData(id, data, value);
}

void CInstDynBase::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_compileInstsId)
        return;
    m_compileInstsId = id;
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_GetCompileInsts(id, list);
}

// Shares m_compileInstsId with the left-to-right pass: under one id, whichever direction arrives
// first shuts out the other. IsCompiledId tests the same field.
void CInstDynBase::R2L_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_compileInstsId)
        return;
    m_compileInstsId = id;
    for (int k = 0; k < GetInputCount(); ++k)
        InputOf(this, k)->CollectUpstream(id, list);
}

// The offset stays 0 until the next layout, so constants have to be added before
// R2L_AllocateOffsets runs for the program that uses them.
void CInstDynBase::AddConstant(const CString& name, float value) {
    m_constants.push_back({std::make_unique<CALDecFloat>(name.GetString(), value), 0});
}
