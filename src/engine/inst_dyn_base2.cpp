/*
 * Gives a component its own assembled machine code and places that code in a section. The text in
 * m_codeText becomes a CCode with four stages. Walks over the connected components then give
 * outputs and state variables their slots, append each stage's bytes after those of the sources,
 * and write initial values per lane. Slots must be allocated first, since emitting and
 * initialising both use them. Each walk carries an id that a component remembers, so one reached
 * by several paths does its work once and feedback loops end.
 */
#include "engine/inst_dyn_base2.h"

#include <cstring>
#include <vector>

#include "asm/code.h"
#include "asm/snippet_asm.h"
#include "asm/stream_asm.h"
#include "common/code_buffer.h"
#include "engine/poly_section.h"
#include "engine/program_copy.h"
#include "engine/sound_process.h"
#include "model/stream_gate.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"

namespace {

// Spare bytes per stage of a private code object.
constexpr int kStageSpare = 20;

bool StartsWith(const CString& s, const char* prefix) {
    return std::strncmp(s.GetString(), prefix, std::strlen(prefix)) == 0;
}

CString Numbered(const char* prefix, int k) {
    return CString::Formatted("%s%d", prefix, k);
}

} // namespace

bool IsStreamStateVarName(const CString& name) {
    // Only the prefix counts: a variable named "index" is taken for an input, so it gets no slot
    // of its own and no initial value.
    return !StartsWith(name, "in") && !StartsWith(name, "out");
}
bool IsStreamInputVarName(const CString& name) {
    return StartsWith(name, "in");
}

CInstDynBase2::CInstDynBase2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CInstDynBase2::~CInstDynBase2() {
    delete m_pCode;
    m_pCode = nullptr;
    m_outOffsets.RemoveAll();
    m_codeText.Empty();
}

// Nothing is read or written here, so a derived class with data of its own has to keep its load
// and save in step.
void CInstDynBase2::LoadData(CArchive&, WORD) {}
void CInstDynBase2::SaveData(CArchive&) {}

// ---- Building the code object -----------------------------------------------------------------

CCode* CInstDynBase2::Assemble(const CString& text, int spare, bool generated) {
    // Two passes: the first finds the stage sizes and label positions, the second assembles into
    // an object of those sizes plus the spare bytes.
    int size0 = 0, size1 = 0, size2 = 0, size3 = 0;
    CStringArray labelNames;
    CWordArray labelPositions;
    int measureStop = -1, stop = -1;
    const AssStatus measured =
        MeasureCode(text, size0, size1, size2, size3, labelNames, labelPositions, &measureStop);
    auto* code = new CCode(this, size0 + spare, size1 + spare, size2 + spare, size3 + spare);
    // A user's text errors end the pass; whatever was assembled is installed.
    const AssStatus status = AssembleCode(text, code, &labelNames, &labelPositions, 1, &stop);
    // At most one fault is reported, and the assembling pass takes precedence over the measuring
    // one.
    if (generated && status != AssStatus::Ok)
        ReportGeneratedCodeFault(m_caption.GetString(), text, status, stop);
    else if (generated && measured != AssStatus::Ok)
        ReportGeneratedCodeFault(m_caption.GetString(), text, measured, measureStop);
    return code;
}

CCode* CInstDynBase2::CompileText(CString text) {
    // Errors in the text are not reported, and m_pCode is left alone: the caller receives a new
    // object.
    return Assemble(text, kStageSpare, false);
}

void CInstDynBase2::BuildCode() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // Held across delete and rebuild, so another thread that takes this lock finds either the old
    // code or the finished new code.
    synth->Lock();
    delete m_pCode;
    m_pCode = nullptr;
    m_pCode = Assemble(m_codeText, kStageSpare, true);
    synth->Unlock();
}

void CInstDynBase2::BuildSharedCode(CCode** classCode) {
    CSynth* synth = GetSynth();
    if (!synth || !classCode)
        return;
    synth->Lock();
    // The first component to get here assembles the shared object, without spare bytes; later ones
    // only clone it.
    if (!*classCode)
        *classCode = Assemble(m_codeText, 0, true);
    delete m_pCode;
    // Each component needs its own clone, because its variables are bound to its own slots. The
    // shared object stays with the caller's pointer.
    m_pCode = (*classCode)->Clone(this);
    synth->Unlock();
}

// Called at the end of R2L_InitData, after the variables have their initial values, even when
// there is no code or data area.
void CInstDynBase2::InitLaneData(int, CSoundProcess*, int, WORD) {}

// ---- Section walks ----------------------------------------------------------------------------

void CInstDynBase2::BindInputs() {
    for (int k = 0; k < GetInputCount(); ++k) {
        auto* input = static_cast<CInstInput*>(m_inputs.GetAt(k));
        // A missing input object binds its variable to offset 0.
        const int source = input ? input->R2L_GetOffset() : 0;
        if (m_pCode)
            m_pCode->SetVarAddress(Numbered("in", k), source);
    }
}

void CInstDynBase2::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!offset)
        return;
    // Reached by a program's own pass, whether a section placed it first or not; placed already,
    // it still sends the pass on to its sources.
    if (PassProgramThrough(id, m_lastAllocId, &m_mainLayoutId, offset))
        return;
    if (id == m_lastAllocId)
        return;
    // Noted before the walk goes on to the sources, so a loop that leads back here stops at the
    // test above.
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    // Outputs are placed before the sources are visited, so a source that loops back finds them
    // set. With *offset at 64 and 16 output bytes, two outputs get 64 and 80, and *offset moves on
    // to 96.
    for (int k = 0; k < GetOutputCount(); ++k) {
        if (m_pCode)
            m_pCode->SetVarAddress(Numbered("out", k), *offset);
        m_outOffsets.Add(*offset);
        *offset += GetOutputBytes();
    }
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_AllocateOffsets(id, offset);
    if (m_pCode) {
        for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
            CVar* v = m_pCode->GetVar(i);
            // Outputs already have their slots and inputs use the slot of their source, so only
            // the remaining variables take new space.
            if (!IsStreamStateVarName(v->m_name))
                continue;
            m_pCode->SetVarAddress(v->m_name, *offset);
            *offset += v->GetStorageSize();
        }
    }
    // Comes last because the sources have their offsets only after the walk above.
    BindInputs();
}

void CInstDynBase2::R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) {
    // The id is kept per stage, as one id may be used for all four. A stage outside 0 to 3 is
    // passed on to the sources but emits nothing here.
    const bool known = stage >= 0 && stage < 4;
    if (known) {
        if (m_lastCompileIds[stage] == id)
            return;
        m_lastCompileIds[stage] = id;
    }
    // The sources' bytes go first, so their outputs are computed before this component's code
    // reads them.
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_Compile(id, context, stage, code, pos);
    if (!known || !m_pCode || !pos)
        return;
    EmitOwnStage(stage, code, pos);
}

// Apart from R2L_Compile, whose frame every component of a long chain stacks.
void CInstDynBase2::EmitOwnStage(int stage, BYTE* code, int* pos) {
    // Bounded like every producer: bytes past the maximum code size are counted, not written.
    OwnCode own{m_pCode->GetStage(stage), m_pCode->GetStageLength(stage)};
    // Where only one voice group runs the code, a tap's output still carries each group's input.
    BYTE through[14];
    // The pass-through is two 7-byte instructions, each three opcode bytes and a 4-byte offset, 14
    // in all. A source at offset 32 gives the load 0F 28 85 20 00 00 00. movaps faults on an
    // address that is not a multiple of 16, so both slots must be aligned.
    if (stage == 1 && PassesThrough() && GetInputCount() > 0 && GetOutOffsetCount() > 0) {
        const int from = static_cast<CInstInput*>(m_inputs.GetAt(0))->R2L_GetOffset();
        const int to = m_outOffsets[0];
        const BYTE load[3] = {0x0F, 0x28, 0x85}, store[3] = {0x0F, 0x29, 0x85}; // movaps xmm0,[rbp+d]; movaps [rbp+d],xmm0
        std::memcpy(through, load, 3);
        std::memcpy(through + 3, &from, 4);
        std::memcpy(through + 7, store, 3);
        std::memcpy(through + 10, &to, 4);
        // Points into this function's stack, so it is valid only for the EmitOwnCode call below.
        own.other = through;
        own.otherLength = sizeof through;
    }
    // A null code buffer means a capacity of 0.
    EmitOwnCode(this, stage, own, code, pos, code ? GetMaxCodeSize() : 0);
}

void EmitProgramCopy(BYTE* mainData, const CArray<int>& offsets, BYTE* code, int* pos) {
    const int capacity = code ? GetMaxCodeSize() : 0;
    // Each output is copied as one 16-byte block, all four lanes together, from the main program's
    // data to the same offset in the data area this code runs on.
    for (int k = 0; k < offsets.GetSize(); ++k) {
        // The read by address (stream forms), the store into the named slot (glue forms).
        const CString load = CString::Formatted("mov eax,%u;movaps xmm0,[eax];", unsigned(Addr32(mainData + offsets[k])));
        const CString store = "movaps lanes,xmm0;";
        const int before = *pos;
        // A working position: *pos moves only when both the load and the store were written, so a
        // load whose store did not fit is not counted twice.
        int at = before;
        CStringArray names;
        std::vector<int> slots;
        names.Add("lanes");
        slots.push_back(offsets[k]);
        int stop = -1;
        const AssStatus status = code ? AssembleCodeIntoBuffer(load, code, at, capacity, &stop) : AssStatus::Ok;
        if (status == AssStatus::Unaccepted)
            ReportGeneratedCodeFault("a program copy", load, status, stop);
        if (code && status == AssStatus::Ok && AssembleSnippet(store, &names, &slots, code, &at, capacity)) {
            *pos = at;
            continue;
        }
        // Past the capacity the bytes are counted, not written.
        int size0 = 0, size1 = 0, size2 = 0, size3 = 0;
        CStringArray labels;
        CWordArray positions;
        // With a buffer, text that was not accepted has been reported above, so only the counting
        // run reports it here.
        if (MeasureCode(load, size0, size1, size2, size3, labels, positions, &stop, 0) != AssStatus::Ok && !code)
            ReportGeneratedCodeFault("a program copy", load, AssStatus::Unaccepted, stop);
        *pos = before + size1 + MeasureSnippet(store);
    }
}

void CInstDynBase2::EmitProgramCopy(BYTE* mainData, BYTE* code, int* pos) {
    ::EmitProgramCopy(mainData, m_outOffsets, code, pos);
}

int CInstDynBase2::R2L_GetCodeSize(int id, int stage, int) {
    const bool known = stage >= 0 && stage < 4;
    // Shares m_lastCompileIds with R2L_Compile, so the size walk and the compile walk need
    // different ids; with the same one the compile walk would return without emitting.
    if (known) {
        if (m_lastCompileIds[stage] == id)
            return 0;
        m_lastCompileIds[stage] = id;
    }
    int sum = 0;
    for (int k = 0; k < GetInputCount(); ++k)
        sum += static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_GetCodeSize(id, stage);
    if (known && m_pCode)
        sum += m_pCode->GetStageLength(stage);
    return sum;
}

void CInstDynBase2::R2L_InitData(int id, CSoundProcess* process, int lane, int out) {
    // The lane is part of the test, because one id may be used for several lanes of a group.
    if (id == m_lastInitId && lane == m_lastInitLane)
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_InitData(id, process, lane);
    BYTE* data = process ? process->GetData() : nullptr;
    // Without a data area, or with a lane outside 0 to 3, no variable is written, but the sources
    // and InitLaneData are still called.
    if (m_pCode && data && lane >= 0 && lane < 4) {
        const int size = process->GetDataSize();
        for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
            CVar* v = m_pCode->GetVar(i);
            if (IsStreamInputVarName(v->m_name))
                continue;
            // A slot outside the group's data area (a group made before a larger build) is skipped.
            if (v->m_nAddress < 0 || v->m_nAddress + v->GetStorageSize() > size)
                continue;
            // The lanes lie side by side as 4-byte floats: a variable at 64 has its lane 2 value
            // at 72.
            v->InitStorage(reinterpret_cast<float*>(data + v->m_nAddress + 4 * lane));
        }
    }
    InitLaneData(id, process, lane, WORD(out));
}

void CInstDynBase2::R2L_InitData(int id, CPolySection* collector, int) {
    // Has an id of its own, apart from the per-lane walk above, so the two do not block each
    // other.
    if (id == m_lastCollectInitId)
        return;
    m_lastCollectInitId = id;
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_InitData(id, collector);
    if (!m_pCode || !collector)
        return;
    for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
        CVar* v = m_pCode->GetVar(i);
        if (IsStreamInputVarName(v->m_name))
            continue;
        // Sorted by type for the collector: everything that is not a double counts as float.
        if (v->m_nType == kVarDouble)
            collector->m_doubleVars.Add(v);
        else
            collector->m_floatVars.Add(v);
    }
}

int CInstDynBase2::R2L_GetOffset(int out) {
    const short index = short(out);
    // The offsets exist only after R2L_AllocateOffsets; before that every index ends up here. The
    // 0 returned is also a possible real offset, so the message is the only sign of the error.
    if (index < 0 || index >= m_outOffsets.GetSize()) {
        CString text;
        text.Format("CInstDynBase2::R2L_GetOffset> error: outIndex>=m_outOffsets.GetSize()\r\ncaption=%s",
                    m_caption.GetString());
        AfxMessageBox(text);
        return 0;
    }
    return m_outOffsets.GetAt(index);
}

CCode* CInstDynBase2::R2L_GetCode(int, int) {
    return m_pCode;
}

void CInstDynBase2::R2L_CollectStreamInputs(int id, CPtrArray* list, int) {
    // Adds nothing to the list itself and only passes the request upstream. L2R_AmIRunning uses
    // the same id field, so the two walks must not share an id.
    if (id == m_lastCollectId)
        return;
    m_lastCollectId = id;
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->R2L_CollectStreamInputs(id, list);
}

bool CInstDynBase2::L2R_AmIRunning(int id, int) {
    // A second visit answers false, which ends loops; the first visit carries the real answer up
    // its own path. One running output is enough for true.
    if (id == m_lastCollectId)
        return false;
    m_lastCollectId = id;
    for (int k = 0; k < GetOutputCount(); ++k) {
        if (GetOutput(k)->L2R_AmIRunning(id))
            return true;
    }
    return false;
}

void CInstDynBase2::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    // Goes downstream and then upstream, so the walk spreads through all connected components.
    // R2L_GetCompileInsts does the same in the opposite order and shares the id field, so
    // whichever comes first with an id does the work.
    if (id == m_lastCompileInstsId)
        return;
    m_lastCompileInstsId = id;
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_GetCompileInsts(id, list);
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->CollectUpstream(id, list);
}

void CInstDynBase2::R2L_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_lastCompileInstsId)
        return;
    m_lastCompileInstsId = id;
    for (int k = 0; k < GetInputCount(); ++k)
        static_cast<CInstInput*>(m_inputs.GetAt(k))->CollectUpstream(id, list);
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_GetCompileInsts(id, list);
}

void CInstDynBase2::L2R_ReLink(int id, int) {
    // Only passes the walk downstream; nothing of this component is rebound here.
    if (id == m_lastReLinkId)
        return;
    m_lastReLinkId = id;
    for (int k = 0; k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_ReLink(id);
}

void CInstDynBase2::L2R_RebindStreamInput(CInst*, int in) {
    auto* input = static_cast<CInstInput*>(m_inputs.GetAt(in));
    if (!input || !m_pCode)
        return;
    const int source = input->R2L_GetOffset();
    const CString label = input->GetLabel();
    // A variable named after the input's label takes precedence over the numbered one: input 1
    // labelled "freq" binds "freq" if the code has it, otherwise "in1". Only the address changes;
    // the code is not assembled again.
    if (!label.IsEmpty() && m_pCode->FindVar(label)) {
        m_pCode->SetVarAddress(label, source);
        return;
    }
    m_pCode->SetVarAddress(Numbered("in", in), source);
}
