/*
 * Keeps the list of readers of each Mem and makes, hands over and frees the buffers behind them. A
 * producer swaps in a new pair through the holder, which sends its output and only then deletes
 * the old Mem, whose destructor tells the readers left on it. The old data goes last, under the
 * engine's lock.
 */
#include "components/samples/mem.h"

#include <algorithm>

#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_output.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"

Mem::~Mem() {
    // By index: a reader told may register others, unregister itself or delete other Mems.
    m_telling = true;
    for (size_t i = 0; i < m_readers.size(); ++i)
        if (CMemReader* reader = m_readers[i])
            reader->MemDeleted(this);
}

void Mem::AddReader(CMemReader* reader) {
    if (reader)
        m_readers.push_back(reader);
}

void Mem::RemoveReader(CMemReader* reader) {
    // Erasing here would shift later entries under the destructor's index and one reader would be
    // skipped; a null keeps the positions.
    if (m_telling)
        std::replace(m_readers.begin(), m_readers.end(), reader, static_cast<CMemReader*>(nullptr));
    else
        m_readers.erase(std::remove(m_readers.begin(), m_readers.end(), reader), m_readers.end());
}

bool Mem::HasReader(const CMemReader* reader) const {
    return reader && std::find(m_readers.begin(), m_readers.end(), reader) != m_readers.end();
}

BYTE* AllocMemBuffer(int bytes) {
    if (bytes < 0)
        return nullptr;
    // Widened before the addition, so a size near the int limit cannot overflow; 100 bytes asks
    // for 104.
    return static_cast<BYTE*>(ArenaAlloc(size_t(bytes) + kMemBufferSlack));
}

void FreeMemBuffer(BYTE* data) {
    ArenaFree(data);
}

void FreeMemBufferAfterBlock(CSynth* synth, BYTE* data) {
    if (!data)
        return;
    if (synth)
        synth->LockFromComponent();
    FreeMemBuffer(data);
    if (synth)
        synth->UnlockFromComponent();
}

void ReportMemBufferFailure(int bytes) {
    CString text;
    text.Format("Not enough memory for a buffer of %d bytes", bytes);
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

CMemHolder::~CMemHolder() {
    delete m_pMem;
    FreeMemBuffer(m_pBuffer);
}

void CMemHolder::HandOver(Mem* mem, BYTE* buffer, CInst* owner, int out, int id) {
    Mem* oldMem = m_pMem;
    BYTE* oldBuffer = m_pBuffer;
    m_pMem = mem;
    m_pBuffer = buffer;
    // The new pair is already stored, so whatever pulls during this send gets it.
    if (owner)
        if (CInstOutput* output = owner->GetOutput(out))
            output->L2R_TriggerId(id);
    delete oldMem;
    if (oldBuffer != buffer)
        FreeMemBufferAfterBlock(owner ? owner->GetSynth() : nullptr, oldBuffer);
}
