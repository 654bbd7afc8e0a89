/*
 * Cuts a Mem into equal blocks and picks single Mems out of such arrays. The splitter makes one
 * Mem per block, pointing into the source's own data, so its blocks must go when the source does.
 * Replaced blocks wait in a pending list until the output has been sent, then are deleted, which
 * tells their readers. Of the two pickers, one looks up its entry at each pull, the other holds
 * the entry found at its last trigger and registers as its reader.
 */
#include "components/samples/mem_arrays.h"

#include "components/samples/pulls.h"

using namespace samples;

// ---- Mem to MemArray -------------------------------------------------------------------------

CInstMemToMemArray::CInstMemToMemArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CInstMemToMemArray::~CInstMemToMemArray() {
    if (m_pSource)
        m_pSource->RemoveReader(this);
    m_pSource = nullptr;
    m_pending.insert(m_pending.end(), m_current.begin(), m_current.end());
    m_current.clear();
    ReleasePending();
}

void CInstMemToMemArray::Rebuild(int id) {
    m_pending.insert(m_pending.end(), m_current.begin(), m_current.end());
    m_current.clear();
    if (m_pSource)
        m_pSource->RemoveReader(this);
    m_pSource = InMem(this, 0, id);
    if (!m_pSource)
        return;
    // Input 1 counts 4-byte units. With 8 there, a block is 32 bytes, and a 100-byte source gives
    // three, at offsets 0, 32 and 64; the last 4 bytes are left out. Zero or less gives an empty
    // array.
    const long long block = static_cast<long long>(InInt(this, 1, id)) * 4;
    if (block > 0) {
        const long long count = m_pSource->m_nBytes / block;
        for (long long i = 0; i < count; ++i)
            m_current.push_back(new Mem(m_pSource->m_pData + i * block, int(block), 0));
    }
    m_pSource->AddReader(this);
}

void CInstMemToMemArray::ReleasePending() {
    // Readers told may trigger a rebuild that adds to the list: take it first.
    while (!m_pending.empty()) {
        MemArray doomed;
        doomed.swap(m_pending);
        for (Mem* mem : doomed)
            delete mem;
    }
}

void CInstMemToMemArray::L2R_TriggerId(int id, int) {
    // The old blocks outlive the send, so readers downstream can move to the new ones first.
    Rebuild(id);
    SendOut(this, 0, id);
    ReleasePending();
}

void CInstMemToMemArray::AfterLoad() {
    const int id = NextTriggerId();
    Rebuild(id);
    SendOut(this, 0, id);
    ReleasePending();
}

// Does not unregister: a source being deleted needs no such call, and Disconnect does it
// beforehand.
void CInstMemToMemArray::DropSource() {
    m_pSource = nullptr;
    m_pending.insert(m_pending.end(), m_current.begin(), m_current.end());
    m_current.clear();
    ReleasePending();
}

void CInstMemToMemArray::MemDeleted(Mem* mem) {
    if (mem && mem == m_pSource)
        DropSource();
}

void CInstMemToMemArray::Disconnect() {
    CInst::Disconnect();
    if (m_pSource) {
        m_pSource->RemoveReader(this);
        DropSource();
    }
}

void CInstMemToMemArray::Reconnect() {
    CInst::Reconnect();
    AfterLoad();
}

CString CInstMemToMemArray::R2L_GetString(int, int out, int) {
    CString text;
    if (out != 0)
        return text;
    text.Format("n waves=%d\r\n", int(m_current.size()));
    text += "index\tsize in bytes\r\n";
    for (size_t i = 0; i < m_current.size(); ++i) {
        text.AppendFormat("%d\t\t", int(i));
        if (m_current[i])
            text.AppendFormat("%d\t", m_current[i]->m_nBytes);
        text += "\r\n";
    }
    return text;
}

// ---- GetAt -----------------------------------------------------------------------------------

void CInstMemArrayGetAt::L2R_TriggerId(int id, int) {
    SendOut(this, 0, id);
}

Mem* CInstMemArrayGetAt::R2L_GetMem(int id, int) {
    MemArray* array = InMemArray(this, 0, id);
    if (!array)
        return nullptr;
    const int index = InInt(this, 1, id);
    // With three entries, 0 to 2 are valid; -1 or 3 gives null.
    return index >= 0 && size_t(index) < array->size() ? (*array)[size_t(index)] : nullptr;
}

// ---- Mem Get At ------------------------------------------------------------------------------

CInstMemGetAt::~CInstMemGetAt() {
    Hold(nullptr);
}

void CInstMemGetAt::Hold(Mem* mem) {
    // Returning early keeps this reader registered just once when the same Mem is picked again.
    if (mem == m_pMem)
        return;
    if (m_pMem)
        m_pMem->RemoveReader(this);
    m_pMem = mem;
    if (m_pMem)
        m_pMem->AddReader(this);
}

void CInstMemGetAt::L2R_TriggerId(int, int in) {
    // A trigger at input 1 changes nothing by itself; the index is read at the next trigger on 0
    // or 2.
    if (in != 0 && in != 2)
        return;
    MemArray* array = InMemArray(this, 0, NextTriggerId());
    const int index = InInt(this, 1, NextTriggerId());
    // A missing array or an index out of range lets go of the held Mem, and both outputs are still
    // sent.
    Hold(array && index >= 0 && size_t(index) < array->size() ? (*array)[size_t(index)] : nullptr);
    SendOut(this, 0, NextTriggerId());
    SendOut(this, 1, NextTriggerId());
}

void CInstMemGetAt::MemDeleted(Mem* mem) {
    if (mem && mem == m_pMem) {
        // The Mem is telling its readers at this point, so this only blanks the entry.
        m_pMem->RemoveReader(this);
        m_pMem = nullptr;
    }
}
