/*
 * Routes one of several inputs to the output, and for stream types does so by redirecting a call
 * instead of rebuilding the program. Compiling stage 1 lays the code of each linked input in one
 * block, as segments that copy their result to a shared output offset and return. The main program
 * calls only a small fixed stub, whose target is the segment of the selected input. An index
 * change on types 28, 5 and 6 rewrites that target under the engine lock, and a rebuild swaps the
 * block under the same lock. Layout must come before compiling, since the segments contain the
 * offsets it hands out.
 */
#include "components/stream/stream_selector.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "asm/disasm.h"
#include "common/code_buffer.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/quiet_inputs.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"

namespace {

void PutInt(CCodeWriter& w, int v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    w.Put(b, 4);
}

// A one-byte block holding 'ret'.
BYTE* NewReturnBlock() {
    auto* block = static_cast<BYTE*>(ArenaAlloc(1));
    if (block)
        block[0] = 0xC3;
    return block;
}

} // namespace

CInstNSelInSmooth::CInstNSelInSmooth(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstNSelIn(synth, parent, symbol, x, y) {
    for (int s = 0; s < 3; ++s) {
        // The stub starts 3 bytes into its block, so that its 32-bit target (at stub + 1) is
        // aligned and one atomic store rewrites it.
        m_stubMemory[s] = static_cast<BYTE*>(ArenaAlloc(kStubBytes + 3));
        // A lone return as the first block gives the stub a valid target before the first build;
        // calling it leaves the output slot untouched.
        m_blocks[s] = NewReturnBlock();
        if (!m_stubMemory[s])
            continue;
        BYTE* stub = m_stubMemory[s] + 3;
        const BYTE bytes[8] = {0xB8, 0, 0, 0, 0, 0xFF, 0xD0, 0xC3}; // mov eax,target; call eax; ret
        std::memcpy(stub, bytes, sizeof bytes);
        m_stubs[s] = stub;
        SetStubTarget(s + 1, m_blocks[s]);
    }
}

CInstNSelInSmooth::~CInstNSelInSmooth() {
    for (int s = 0; s < 3; ++s) {
        // m_stubs points 3 bytes into each allocation, so the start kept in m_stubMemory is what
        // must be freed.
        ArenaFree(m_stubMemory[s]);
        ArenaFree(m_blocks[s]);
    }
}

void CInstNSelInSmooth::SetStubTarget(int stage, const BYTE* target) {
    BYTE* stub = GetStub(stage);
    if (!stub)
        return;
    // Without a block the stub returns at once: its own 'ret' is at stub + 7.
    const std::uint32_t address = Addr32(target ? target : stub + 7);
    // The stub loads an absolute address into eax and calls through it, so the target needs no
    // adjustment for the stub's own position. The release store pairs with the acquire load in
    // GetStubTarget.
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(stub + 1))
        .store(address, std::memory_order_release);
}

std::uint32_t CInstNSelInSmooth::GetStubTarget(int stage) const {
    BYTE* stub = GetStub(stage);
    if (!stub)
        return 0;
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(stub + 1))
        .load(std::memory_order_acquire);
}

void CInstNSelInSmooth::PointStub(int index) {
    // Entries are byte offsets into the block, in input order: with entries 0 and 55, index 1
    // points the stub 55 bytes in.
    const std::vector<int>& entries = m_entries[0];
    BYTE* block = m_blocks[0];
    if (!block)
        return SetStubTarget(1, nullptr);
    // Inputs added since the last build have no entry yet: the block start stands in.
    if (index >= 0 && index < int(entries.size()))
        SetStubTarget(1, block + entries[size_t(index)]);
    else
        SetStubTarget(1, block);
}

// ---- Inputs and values -----------------------------------------------------------------------

void CInstNSelInSmooth::InputLinksChanged(int in) {
    if (in == 0 && GetInput(0)->GetLinkCount() == 0)
        m_shownIndex = -2;
    const int c = in >= 1 && in < GetInputCount() ? GetInput(in)->R2L_GetLinkedType() : ctTemplate;
    // The first typed link on a data input fixes the type for the whole selector; later links do
    // not change it while it is set.
    if (m_type == ctTemplate && c != ctTemplate && c != 0)
        m_type = m_inType = c;
    ApplyType();
    EnsureSpare(false);
    TrimSpares();
    ResetTypeIfIdle();
}

void CInstNSelInSmooth::L2R_TriggerId(int id, int in) {
    // The selection counts data inputs from 0 while input 0 is the index, so selection 2 means
    // input 3. Pushes from unselected data inputs end here.
    const int sel = GetSelection(id);
    if (in == sel + 1)
        GetOutput(0)->L2R_TriggerId(id);
    CSynth* synth = GetSynth();
    if (in != 0 || !synth)
        return;
    if (m_streamAllocated && (m_type == 28 || m_type == 5 || m_type == 6)) {
        synth->Lock();
        PointStub(sel);
        synth->Unlock();
    }
    RedrawIfShown();
    GetOutput(0)->L2R_TriggerId(NextTriggerId());
}

void CInstNSelInSmooth::L2R_ReLink(int id, int in) {
    // Relinks from unselected inputs are ignored, and an id already handled goes no further, so a
    // relink that comes round again ends here.
    if (in != GetSelection(id) + 1 || m_lastReLinkId == id)
        return;
    m_lastReLinkId = id;
    GetOutput(0)->L2R_RebindStreamInput(this);
    GetOutput(0)->L2R_ReLink(id);
}

// ---- Stream build ----------------------------------------------------------------------------

void CInstNSelInSmooth::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!IsBlockType() || !offset)
        return;
    if (PassProgramThrough(id, m_lastAllocId, &m_programPassId, offset, 1))
        return;
    if (m_lastAllocId == id)
        return;
    m_lastAllocId = id;
    // One 16-byte slot, four floats, serves as the output whichever input is selected, so readers
    // downstream never need a new offset. With *offset at 64, the output gets 64 and the inputs
    // allocate from 80.
    m_outOffset = *offset;
    *offset += 16;
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->R2L_AllocateOffsets(id, offset);
    m_streamAllocated = 1;
}

void CInstNSelInSmooth::R2L_InitData(int id, CPolySection* section, int) {
    if (!IsBlockType() || m_lastInitId == id)
        return;
    m_lastInitId = id;
    // Envelopes behind the other inputs join the section but not its release list.
    const int sel = GetSelection(id) + 1;
    WalkInputsQuietly(
        *this, id, section ? &section->m_collectReleases : nullptr, 1, GetInputCount(),
        [sel](int i) { return i == sel; },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(walkId, section); });
}

void CInstNSelInSmooth::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // The lane is part of the test because one id can cover several lanes, and each needs its own
    // initialisation.
    if (!IsBlockType() || (id == m_lastInitId && lane == m_lastInitLane))
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    // Envelopes behind the other inputs register no stages for the lane.
    const int sel = GetSelection(id) + 1;
    WalkInputsQuietly(
        *this, id, process ? &process->m_bAllowRelease : nullptr, 1, GetInputCount(),
        [sel](int i) { return i == sel; },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(walkId, process, lane); });
}

void CInstNSelInSmooth::R2L_Compile(int id, CString*, int stage, BYTE* code, int* pos, int) {
    if (!IsBlockType() || stage < 0 || stage > 3 || !pos || m_lastCompileIds[stage] == id)
        return;
    m_lastCompileIds[stage] = id;
    // A relink can rebuild code before any layout: there are no offsets to ask yet.
    if (stage != 1 || !m_streamAllocated)
        return;
    CSynth* synth = GetSynth();
    CSoundProcess* active = synth ? synth->GetActiveSoundProcess() : nullptr;
    CString* context = reinterpret_cast<CString*>(active ? active->GetData() : nullptr);

    // Upstream producers write up to the maximum code size: the scratch holds that much, and a
    // block longer than its 200000 bytes (or than what the producers wrote) is refused.
    const int capacity = std::max(kScratchBytes, GetMaxCodeSize());
    const int limit = std::min(kScratchBytes, GetMaxCodeSize());
    std::vector<BYTE> scratch(size_t(capacity), 0);
    std::vector<int> entries;
    int length = 0;
    const int inputs = GetInputCount() - 2; // the spare is left out
    for (int i = 1; i <= inputs; ++i) {
        // Noted before the input's code is emitted, so it marks the segment's start. A segment is
        // the producers' code plus 15 bytes (load 7, store 7, return 1): if input 1 emits 40
        // bytes, input 2 starts at 55.
        entries.push_back(length);
        CInstInput* input = GetInput(i);
        // A fresh id for each input makes a producer shared by two inputs emit its code into both
        // segments. With one id it would be present in the first only, and selecting the second
        // would read a stale result.
        input->R2L_Compile(NextTriggerId(), context, 1, scratch.data(), &length);
        CCodeWriter w(scratch.data(), limit, length);
        // movaps xmm0,[ebp+offset], followed below by movaps [ebp+offset],xmm0. Both fault on
        // addresses that are not 16-byte aligned, so the offsets must keep that alignment.
        const BYTE load[3] = {0x0F, 0x28, 0x85};
        w.Put(load, 3);
        PutInt(w, input->R2L_GetOffset());
        const BYTE store[3] = {0x0F, 0x29, 0x85};
        w.Put(store, 3);
        PutInt(w, m_outOffset);
        // Each segment returns by itself; without this, execution would run on into the next
        // input's code and overwrite the output slot.
        w.PutByte(0xC3);
        length = w.Length();
    }
    const bool fits = length <= limit;
    // An empty or oversized build becomes a one-byte block with just a return, so the stub still
    // has something to call.
    const int size = fits && length > 0 ? length : 1;

    // Until PointStub runs, the stub still holds the address of the freed block, so freeing,
    // copying and retargeting must stay under one lock.
    if (synth)
        synth->Lock();
    ArenaFree(m_blocks[0]);
    m_blocks[0] = static_cast<BYTE*>(ArenaAlloc(size_t(size)));
    if (m_blocks[0]) {
        if (fits && length > 0)
            std::memcpy(m_blocks[0], scratch.data(), size_t(length));
        else
            m_blocks[0][0] = 0xC3;
    }
    m_blockSizes[0] = m_blocks[0] ? size : -1;
    // After a refused build the offsets would lie beyond the one-byte block; with no entries,
    // PointStub falls back to its start.
    m_entries[0] = fits ? entries : std::vector<int>();
    PointStub(GetSelection(NextTriggerId()));
    if (synth)
        synth->Unlock();
    // Shown after unlocking, so the engine is not held up while the dialog waits.
    if (!fits)
        AfxMessageBox("Memory error", MB_OK);

    // mov eax,stub; call eax
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    // These 7 bytes are all the main program contains of the selector. The stub's address stays
    // the same for the object's lifetime, so a new block or index leaves this call valid.
    w.PutByte(0xB8);
    PutInt(w, int(m_stubs[0] ? Addr32(m_stubs[0]) : 0));
    const BYTE call[2] = {0xFF, 0xD0};
    w.Put(call, 2);
    *pos = w.Length();
}

// ---- Stage dump ------------------------------------------------------------------------------

CString CInstNSelInSmooth::StageDump() {
    CString text;
    // Stages 2 and 3 have no entries: always zeros.
    for (int stage : {2, 3}) {
        text += CString::Formatted("s%d=", stage);
        // One digit for each data input without the spare: 5 inputs give 3 digits.
        for (int j = 0; j <= GetInputCount() - 3; ++j)
            text += GetBlockSize(stage) > 1 && j < int(GetEntries(stage).size()) ? "1" : "0";
    }
    text += "\r\n";
    for (int stage : {1, 2, 3}) {
        text += CString::Formatted("o%d=", stage);
        for (int e : GetEntries(stage))
            text += CString::Formatted("%d,", e);
    }
    text += "\r\n";
    for (int stage : {1, 2, 3}) {
        text += CString::Formatted("----- stage %d -----\r\n", stage);
        text += CString::Formatted("-- size=%d\r\n", GetBlockSize(stage));
        if (GetBlock(stage) && GetBlockSize(stage) > 0)
            text += DisassembleCode(GetBlock(stage), GetBlockSize(stage));
    }
    return text;
}

CString CInstNSelInSmooth::R2L_GetString(int id, int out, int flag) {
    if (out == 1)
        return StageDump();
    return CInstNSelIn::R2L_GetString(id, out, flag);
}
