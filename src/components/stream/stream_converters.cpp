/*
 * Carries signals across the border between the compiled audio program and memory inside a sound
 * process. Components take part in two walks over the graph: allocation hands out byte offsets in
 * the process's data area, then initialisation writes addresses and start values at those offsets,
 * so allocation has to come first. A frame travels as one address in lane 0: Poly to Frame
 * reserves the rings and fills them, and Frame to Poly follows the address to read them back. The
 * id of the last walk is remembered so that a component reached by several paths is not laid out
 * twice.
 */
#include "components/stream/stream_converters.h"

#include <cstring>

#include "asm/code.h"
#include "asm/code_var.h"
#include "engine/sound_process.h"
#include "model/inst_input.h"

namespace {

// The lane's 4-byte element of a vector at offset, when it lies inside the group's data area.
void* LaneElement(CSoundProcess* process, int offset, int lane, int bytes = 16) {
    // A null result tells the caller to skip its write. The bytes argument is the whole
    // reservation to check, not the size of the element: offset 32 with 16 bytes and lane 2 gives
    // data + 40, provided the area holds at least 48 bytes.
    BYTE* data = process ? process->GetData() : nullptr;
    if (!data || lane < 0 || lane > 3 || offset < 0 || offset + bytes > process->GetDataSize())
        return nullptr;
    return data + offset + 4 * lane;
}

CInstInput* InputOf(CInst* c, int i) {
    return static_cast<CInstInput*>(c->m_inputs.GetAt(i));
}

} // namespace

// ---- Poly to Frame ----------------------------------------------------------------------------

CInstPolyToFrame::CInstPolyToFrame(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // The low 8 bits of ecx times 4 give the byte position in a ring, so count 258 lands in slot
    // 2, at byte 8. out0[0] is read as an address, not as a sample, and each add of 1024 steps to
    // the same slot of the next lane's ring. The numbers are written out in the text, so a change
    // of kFrameRingLength also means changing 255 and 1024 here and in Frame to Poly.
    m_codeText += "mov eax,ecx;";
    m_codeText += "and eax,255;";
    m_codeText += "shl eax,2;";
    m_codeText += "add eax,out0[0];";
    m_codeText += "fld in0[0];";
    m_codeText += "fstp [eax];";
    m_codeText += "add eax,1024;";
    m_codeText += "fld in0[1];";
    m_codeText += "fstp [eax];";
    m_codeText += "add eax,1024;";
    m_codeText += "fld in0[2];";
    m_codeText += "fstp [eax];";
    m_codeText += "add eax,1024;";
    m_codeText += "fld in0[3];";
    m_codeText += "fstp [eax];";
    BuildCode();
}

void CInstPolyToFrame::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!offset)
        return;
    if (PassProgramThrough(id, m_lastAllocId, &m_mainLayoutId, offset))
        return;
    if (id == m_lastAllocId)
        return;
    // Recorded before the inputs are visited, so a path that leads back here with the same id
    // stops at the test above instead of reserving again.
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    for (int k = 0; k < GetOutputCount(); ++k) {
        if (m_pCode)
            m_pCode->SetVarAddress(CString::Formatted("out%d", k), *offset);
        // Each output takes 16 + 4096 = 4112 bytes. Starting at 32, the vector is at 32, the rings
        // begin at 48 and the next free byte is 4144.
        m_outOffsets.Add(*offset);
        *offset += 16 + kFrameBytes;
    }
    for (int k = 0; k < GetInputCount(); ++k)
        InputOf(this, k)->R2L_AllocateOffsets(id, offset);
    // Placed after the loop, when the inputs have been through their own allocation.
    BindInputs();
}

void CInstPolyToFrame::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // Every lane reaches the components upstream, which keep their own guards; the ring
    // addresses are written once per id, whatever the lane: only the lane-0 element is read.
    for (int k = 0; k < GetInputCount(); ++k)
        InputOf(this, k)->R2L_InitData(id, process, lane);
    if (id == m_lastInitId)
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    for (int k = 0; k < m_outOffsets.GetSize(); ++k) {
        const int offset = m_outOffsets[k];
        // The size passed covers the vector and its rings together, so no address is written for
        // rings that would run past the data area. With offset 32 and lane 0, the element at 32
        // receives the address of data + 48.
        auto* element = static_cast<DWORD*>(LaneElement(process, offset, lane, 16 + kFrameBytes));
        if (element)
            *element = Addr32(process->GetData() + offset + 16 + lane * kFrameBufferBytes);
    }
}

// ---- Frame to Poly ----------------------------------------------------------------------------

CInstFrameToPoly::CInstFrameToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // A zero address means there is no frame: the jump leaves out0 untouched and avoids reading
    // through null. Otherwise the slot is worked out as in Poly to Frame, so reader and writer
    // agree for the same count.
    m_codeText += "mov eax,in0[0];";
    m_codeText += "cmp eax,0;";
    m_codeText += "jz skip2;";
    m_codeText += "mov eax,ecx;";
    m_codeText += "and eax,255;";
    m_codeText += "shl eax,2;";
    m_codeText += "add eax,in0[0];";
    m_codeText += "fld [eax];";
    m_codeText += "fstp out0[0];";
    m_codeText += "add eax,1024;";
    m_codeText += "fld [eax];";
    m_codeText += "fstp out0[1];";
    m_codeText += "add eax,1024;";
    m_codeText += "fld [eax];";
    m_codeText += "fstp out0[2];";
    m_codeText += "add eax,1024;";
    m_codeText += "fld [eax];";
    m_codeText += "fstp out0[3];";
    m_codeText += "skip2:";
    BuildCode();
}

// ---- Float to Poly ----------------------------------------------------------------------------

void CInstFloatToPoly::R2L_AllocateOffsets(int id, int* offset, int) {
    if (id == m_lastAllocId || !offset)
        return;
    m_lastAllocId = id;
    m_offset = *offset;
    *offset += 16;
}

int CInstFloatToPoly::R2L_GetOffset(int) {
    return m_offset;
}

void CInstFloatToPoly::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (id == m_lastInitId)
        return;
    m_lastInitId = id;
    CInstInput* input = InputOf(this, 0);
    // Pulled again under a trigger id of its own, so the vector gets the input's present value and
    // not what an earlier trigger left in m_value.
    m_value = input ? input->R2L_GetFloat(NextTriggerId()) : 0.0f;
    if (auto* element = static_cast<float*>(LaneElement(process, m_offset, lane)))
        *element = m_value;
}

// Refreshes m_value alone. The vector in the process is not touched here.
void CInstFloatToPoly::L2R_TriggerId(int, int) {
    CInstInput* input = InputOf(this, 0);
    m_value = input ? input->R2L_GetFloat(NextTriggerId()) : 0.0f;
}

// ---- Mono Test --------------------------------------------------------------------------------

CInstMonoTest::CInstMonoTest(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    // Predicate 5 of cmpps means "not less than": a lane at 1 or above gives a full mask, which
    // andps turns into 1.0, and a lane below 1 gives 0. With var 0.9 and freq 0.2 the sum 1.1
    // wraps to 0.1.
    m_text = "movaps xmm0,freq;\n"
             "addps xmm0,var;\n"
             "movaps xmm1,xmm0;\n"
             "cmpps xmm1,one,5;\n"
             "andps xmm1,one;\n"
             "subps xmm0,xmm1;\n"
             "movaps var,xmm0;\n"
             "movaps out,xmm0;\n";
    m_declarations.Add(new CALDecFloat("one", 1.0f));
    m_declarations.Add(new CALDecFloat("var", 0.0f));
    m_declarations.Add(new CALDecFloat("freq", 0.0f));
    // One entry per declaration, so that R2L_AllocateOffsets can assign by index.
    for (int i = 0; i < m_declarations.GetSize(); ++i)
        m_declarationOffsets.Add(0);
}

CInstMonoTest::~CInstMonoTest() {
    // The array holds plain pointers and removing them frees nothing, so the objects are deleted
    // first.
    for (int i = 0; i < m_declarations.GetSize(); ++i)
        delete m_declarations[i];
    m_declarations.RemoveAll();
}

void CInstMonoTest::R2L_AllocateOffsets(int id, int* offset, int) {
    if (id == m_lastAllocId || !offset)
        return;
    m_lastAllocId = id;
    // The output vector comes first, then one vector per declaration: from 64, the output is at
    // 64, the three declarations at 80, 96 and 112, and the next free byte is 128.
    m_outOffset = *offset;
    *offset += 16;
    for (int i = 0; i < m_declarations.GetSize(); ++i) {
        m_declarationOffsets[i] = *offset;
        *offset += 16;
    }
}

void CInstMonoTest::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (id != m_lastInitId) {
        m_lastInitId = id;
        for (int i = 0; i < m_declarations.GetSize(); ++i) {
            auto* declaration = static_cast<CALDecFloat*>(m_declarations[i]);
            if (auto* element = static_cast<float*>(LaneElement(process, m_declarationOffsets[i], lane)))
                *element = declaration->m_fValue;
        }
    }
    // Stands outside the id test, so each lane passed in gets its own 0.
    if (auto* element = static_cast<float*>(LaneElement(process, m_outOffset, lane)))
        *element = 0.0f;
}
