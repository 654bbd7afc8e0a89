/*
 * Builds small converters between kinds of stream. Each constructor composes assembler text in
 * m_codeText and has it built, privately or through a static slot shared by the class, which
 * ResetState releases. The built code does the work per sample. The C++ methods around it copy
 * values from the left into arena memory that the code reads, and send type requests to the
 * inputs. m_lastQueryId holds the last request id, so that a repeat of it is dropped.
 */
#include "components/stream/stream_convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "asm/code.h"
#include "catalogue/component_factory.h"
#include "components/stream/shared_code.h"
#include "engine/engine_env.h"
#include "model/inst_input.h"
#include "platform/arena/arena.h"

namespace {

// Stream type ids passed to R2L_SetInOutType.
constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kMono4 = 28;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Lane statements "<load> <in>[k];\r\n<store> <out>[k];\r\n" for k = 0 to 3.
CString LaneCopies(const char* load, const char* in, const char* store, const char* out) {
    // The store must be a popping form such as fstp or fistp, or each lane would leave a value on
    // the FPU stack. For k = 2 with fild and fstp the text loads in[2] and stores out[2].
    CString t, s;
    for (int k = 0; k < 4; ++k) {
        s.Format("%s %s[%d];\r\n%s %s[%d];\r\n", load, in, k, store, out, k);
        t += s;
    }
    return t;
}

} // namespace

// These two classes choose their text by g_hasSse2, so they keep one slot per variant. The three
// below have a single text and need only one pointer.
CSharedCodeSlots CInstPolyIntToPoly::s_sharedCode;
CSharedCodeSlots CInstPolyToPolyInt::s_sharedCode;
CCode* CInstGraphToPoly::s_pSharedCode = nullptr;
CCode* CInstPack::s_pSharedCode = nullptr;
CCode* CInstUnpack::s_pSharedCode = nullptr;

void CInstPolyIntToPoly::ResetState() {
    s_sharedCode.Release();
}
void CInstPolyToPolyInt::ResetState() {
    s_sharedCode.Release();
}
void CInstGraphToPoly::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstPack::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}
void CInstUnpack::ResetState() {
    ReleaseSharedCode(s_pSharedCode);
}

// ---- Int to PolyInt ------------------------------------------------------------------------

CInstIntToPolyInt::CInstIntToPolyInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_block = static_cast<int*>(ArenaAlloc(32));
    if (GetSynth() && m_block) {
        // The text contains this instance's block address, so it is built privately with BuildCode
        // and cannot be shared. movaps also requires the block to be 16-byte aligned.
        m_codeText.Format("mov eax,%d;\r\n", int(Addr32(m_block)));
        m_codeText += "movaps xmm0,[eax];\r\n";
        m_codeText += "movaps out0,xmm0;\r\n";
        BuildCode();
    }
    RegisterWithSynth();
}

CInstIntToPolyInt::~CInstIntToPolyInt() {
    ArenaFree(m_block);
}

void CInstIntToPolyInt::Store(int value) {
    if (!m_block)
        return;
    // Each int is stored whole, but the four stores are separate: going from 3 to 7, a load in
    // between can see a mix such as 7, 7, 3, 3.
    for (int k = 0; k < 4; ++k)
        std::atomic_ref<int>(m_block[k]).store(value, std::memory_order_relaxed);
}

void CInstIntToPolyInt::L2R_TriggerId(int id, int) {
    if (GetInputCount() > 0)
        Store(GetInput(0)->R2L_GetInt(id));
}

void CInstIntToPolyInt::AfterLoad() {
    // Fetches the input's value once after loading, without waiting for a trigger.
    L2R_TriggerId(NextTriggerId(), 0);
}

void CInstIntToPolyInt::L2R_ReLink(int id, int) {
    if (id == m_lastQueryId)
        return;
    m_lastQueryId = id;
    // The request to the left carries a fresh id, so a component whose last seen id is the
    // relink's does not drop it as a repeat.
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kPoly);
}

// ---- PolyInt to Poly, Poly to PolyInt ------------------------------------------------------

CInstPolyIntToPoly::CInstPolyIntToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    if (!GetSynth())
        return;
    if (g_hasSse2)
        m_codeText = "cvtdq2ps xmm0,in0;movaps out0,xmm0;";
    else
        m_codeText = LaneCopies("fild", "in0", "fstp", "out0");
    // The slot index must follow the same flag that chose the text, or one variant would be handed
    // the other's code.
    BuildSharedCode(s_sharedCode.Slot(g_hasSse2 != 0));
}

CInstPolyToPolyInt::CInstPolyToPolyInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    RegisterWithSynth();
    if (!GetSynth())
        return;
    // Both forms round by the current mode, by default to nearest with ties to even: 2.5 gives 2
    // and 3.5 gives 4. With exceptions masked, NaN or a value beyond the int range gives
    // -2147483648.
    if (g_hasSse2)
        m_codeText = "cvtps2dq xmm0,in0;movaps out0,xmm0;";
    else
        m_codeText = LaneCopies("fld", "in0", "fistp", "out0");
    BuildSharedCode(s_sharedCode.Slot(g_hasSse2 != 0));
}

void CInstPolyToPolyInt::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

void CInstPolyToPolyInt::R2L_SetInOutType(int id, int type, int) {
    if (id == m_lastQueryId)
        return;
    m_lastQueryId = id;
    // The input is asked for the same type as the output, and the id is passed on unchanged
    // because this is still the same request.
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(id, type);
}

void CInstPolyToPolyInt::L2R_ReLink(int id, int in) {
    // Names CInst directly, which bypasses any handling of this call in CInstDynBase2.
    CInst::L2R_ReLink(id, in);
}

// ---- Float Array to Poly -------------------------------------------------------------------

CInstGraphToPoly::CInstGraphToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_table = static_cast<float*>(ArenaAlloc(sizeof(float) * kTableSize));
    m_tableAddress = m_table ? Addr32(m_table) : 0;
    CString lane;
    m_codeText = "push ebx;\r\n";
    for (int k = 0; k < 4; ++k) {
        // The mask keeps any index inside the table: 2050 reads entry 2, at byte offset 8, and -1
        // reads entry 2047. The placeholder stands for the cell's address, so the code loads the
        // table address through it before adding the offset. ebx is scratch here, hence the push
        // and pop around the lanes.
        lane.Format("mov eax,in1[%d];\r\nand eax,2047;\r\nshl eax,2;\r\nmov ebx,eax;\r\nmov eax,%d;\r\n"
                    "mov eax,[eax];\r\nadd eax,ebx;\r\nfld [eax];\r\nfstp out0[%d];\r\n",
                    k, kPlaceholder, k);
        m_codeText += lane;
    }
    m_codeText += "pop ebx;\r\n";
    BuildSharedCode(&s_pSharedCode);
    // Point this instance's copy at its own table-address cell; a copy whose bytes are not the
    // expected ones (or a missing table) is left without code rather than reading elsewhere.
    if (m_pCode) {
        BYTE* stage = m_pCode->GetStage(1);
        const int length = m_pCode->GetStageLength(1);
        bool ok = m_table && stage;
        // The patch offsets lie 33 bytes apart, one per lane, and depend on the exact text above;
        // an edit that moves them fails this check. All four places are checked before any is
        // written.
        for (int offset : kPatchOffsets) {
            int value = 0;
            if (ok && offset + 4 <= length)
                std::memcpy(&value, stage + offset, 4);
            ok = ok && offset + 4 <= length && value == kPlaceholder;
        }
        if (ok) {
            // The cell is a member of this object, so the object must stay at its address while
            // the code can run.
            const DWORD cell = Addr32(&m_tableAddress);
            for (int offset : kPatchOffsets)
                std::memcpy(stage + offset, &cell, 4);
        } else {
            delete m_pCode;
            m_pCode = nullptr;
        }
    }
    RegisterWithSynth();
}

CInstGraphToPoly::~CInstGraphToPoly() {
    ArenaFree(m_table);
}

void CInstGraphToPoly::Refresh() {
    if (!m_table || GetInputCount() < 1)
        return;
    std::vector<float>* array = GetInput(0)->R2L_GetFloatArray(NextTriggerId());
    if (!array || array->empty())
        return;
    // A longer array is cut at 2048 values. A shorter one replaces only the front: 100 values
    // leave entries 100 to 2047 as they were. A missing or empty array changes nothing.
    const size_t count = std::min(array->size(), size_t(kTableSize));
    for (size_t i = 0; i < count; ++i)
        std::atomic_ref<float>(m_table[i]).store((*array)[i], std::memory_order_relaxed);
}

void CInstGraphToPoly::L2R_TriggerId(int, int) {
    Refresh();
}
void CInstGraphToPoly::AfterLoad() {
    Refresh();
}

void CInstGraphToPoly::R2L_SetInOutType(int id, int type, int) {
    if (id == m_lastQueryId)
        return;
    m_lastQueryId = id;
    // Only input 1, the index stream, takes a stream type; input 0 is read as a float array.
    if (GetInputCount() > 1)
        GetInput(1)->R2L_SetInOutType(id, type);
}

// ---- Pack, Unpack --------------------------------------------------------------------------

CInstPack::CInstPack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    CString s;
    for (int k = 0; k < 4; ++k) {
        // Takes the first lane of input k as lane k of the output, so in2[0] lands in out0[2].
        s.Format("fld in%d[0];\r\nfstp out0[%d];\r\n", k, k);
        m_codeText += s;
    }
    BuildSharedCode(&s_pSharedCode);
    RegisterWithSynth();
}

CString CInstPack::GetHelpText() {
    return "Packs 4 mono streams into one Mono4 which can then be connected to other stream components to "
           "process 4 channels at the same time.\nThis component is used to enhance performance in the mono "
           "section by taking advantage of SSE";
}

void CInstPack::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

void CInstPack::L2R_ReLink(int id, int) {
    if (id == m_lastQueryId)
        return;
    m_lastQueryId = id;
    // All four inputs get the same fresh id, so a component reached through several of them can
    // recognise the repeat and handle the request once.
    const int fresh = NextTriggerId();
    for (int k = 0; k < 4 && k < GetInputCount(); ++k)
        GetInput(k)->R2L_SetInOutType(fresh, kMono);
}

CInstUnpack::CInstUnpack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    CString s;
    for (int k = 0; k < 4; ++k) {
        // Mirrors Pack: lane k goes to the first lane of output k, and this code leaves that
        // output's other three lanes unwritten.
        s.Format("fld in0[%d];\r\nfstp out%d[0];\r\n", k, k);
        m_codeText += s;
    }
    BuildSharedCode(&s_pSharedCode);
    RegisterWithSynth();
}

void CInstUnpack::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

void CInstUnpack::L2R_ReLink(int id, int) {
    if (id == m_lastQueryId)
        return;
    m_lastQueryId = id;
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kMono4);
}

void RegisterStreamConvertComponents() {
    // Each key repeats the string its class returns from GetRuntimeClassName; keep the two the
    // same when renaming.
    RegisterComponentClass("CInstIntToPolyInt", &Create<CInstIntToPolyInt>);
    RegisterComponentClass("CInstPolyIntToPoly", &Create<CInstPolyIntToPoly>);
    RegisterComponentClass("CInstPolyToPolyInt", &Create<CInstPolyToPolyInt>);
    RegisterComponentClass("CInstGraphToPoly", &Create<CInstGraphToPoly>);
    RegisterComponentClass("CInstPack", &Create<CInstPack>);
    RegisterComponentClass("CInstUnpack", &Create<CInstUnpack>);
}
