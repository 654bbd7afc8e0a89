/*
 * Creates, saves, describes, reads and writes raw byte buffers as triggers arrive. The handlers
 * pull their operands when they run, and an absent input counts as 0, false or null. The creating
 * component keeps its Mem and the bytes under it in one holder and replaces them together through
 * HandOver. The other components hold no Mem between calls, so each use pulls it again and tests
 * it for null.
 */
#include "components/samples/mem_components.h"

#include <cstdint>

#include "components/samples/pulls.h"
#include "platform/base/archive.h"

using namespace samples;

// ---- Mem Create ------------------------------------------------------------------------------

CString CInstMemCreate::GetHelpText() {
    return "Creates a memory buffer of a specified size.\nThe size is specified in bytes so for storing "
           "floats "
           "the buffer must be size*4 bytes";
}

void CInstMemCreate::L2R_TriggerId(int id, int in) {
    switch (in) {
    case 1: { // Create; a size of 0 or below acts as Delete
        const int size = InInt(this, 0, NextTriggerId());
        if (size <= 0) {
            m_buffer.HandOver(nullptr, nullptr, this, 0, id);
            break;
        }
        const bool stereo = InBoolean(this, 3, id);
        BYTE* data = AllocMemBuffer(size);
        if (!data) { // the current buffer stays
            ReportMemBufferFailure(size);
            break;
        }
        m_buffer.HandOver(new Mem(data, size, stereo ? 2 : 1), data, this, 0, id);
        break;
    }
    case 2:
        m_buffer.HandOver(nullptr, nullptr, this, 0, id);
        break;
    case 3: // a new Mem over the same bytes
        if (Mem* mem = m_buffer.GetMem()) {
            const bool stereo = InBoolean(this, 3, id);
            // The holder's own buffer pointer goes back in with the new Mem, so size and contents
            // carry over and only the channel count can change.
            m_buffer.HandOver(new Mem(mem->m_pData, mem->m_nBytes, stereo ? 2 : 1), m_buffer.GetBuffer(),
                              this, 0, id);
        }
        break;
    default:
        break;
    }
}

void CInstMemCreate::SaveData(CArchive& ar) {
    Mem* mem = m_buffer.GetMem();
    if (!mem) {
        // A lone 0 stands for no buffer; LoadData takes it as the size and reads no further.
        ar << 0;
        return;
    }
    ar << mem->m_nBytes;
    ar << mem->m_nChannels;
    ar.Write(mem->m_pData, UINT(mem->m_nBytes));
}

void CInstMemCreate::LoadData(CArchive& ar, WORD version) {
    int size = 0;
    ar >> size;
    if (size <= 0) {
        m_buffer.HandOver(nullptr, nullptr, nullptr, 0, 0);
        return;
    }
    const bool hasChannels = version > 105;
    // The sum is made in 64 bits, so a size near INT_MAX cannot wrap. A size of 1000 asks for 1004
    // bytes when the channel count is stored, else 1000.
    ar.CheckAvailable(ULONGLONG(size) + (hasChannels ? 4 : 0));
    int channels = 1;
    if (hasChannels)
        ar >> channels;
    BYTE* data = AllocMemBuffer(size);
    if (!data) { // the record is sound: pass over its bytes and go on without a buffer
        BYTE scratch[4096];
        // Skipping 10000 bytes takes reads of 4096, 4096 and 1808, which leaves the archive at the
        // end of this record.
        for (int left = size; left > 0;) {
            const int n = left < int(sizeof scratch) ? left : int(sizeof scratch);
            ar.ReadExact(scratch, size_t(n));
            left -= n;
        }
        m_buffer.HandOver(nullptr, nullptr, nullptr, 0, 0);
        ReportMemBufferFailure(size);
        return;
    }
    // The holder does not have the bytes yet, so a read that throws must free them here.
    try {
        ar.ReadExact(data, size_t(size));
    } catch (...) {
        FreeMemBuffer(data);
        throw;
    }
    m_buffer.HandOver(new Mem(data, size, channels), data, nullptr, 0, 0);
}

// ---- Mem to Integer --------------------------------------------------------------------------

void CInstMemToInt::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    Mem* mem = InMem(this, 0, NextTriggerId());
    if (!mem)
        return;
    // An address with bit 31 set comes out as a negative int.
    m_address = int(std::uint32_t(reinterpret_cast<std::uintptr_t>(mem->m_pData)));
    m_size = mem->m_nBytes;
    // Both fields are set before either output fires, so a receiver that pulls both gets a
    // matching pair.
    SendOut(this, 0, id);
    SendOut(this, 1, id);
}

int CInstMemToInt::R2L_GetInt(int, int out) {
    return out == 0 ? m_address : out == 1 ? m_size : 0;
}

// ---- ReadB and WriteB ------------------------------------------------------------------------

void CInstMemReadByte::L2R_TriggerId(int id, int) {
    SendOut(this, 0, id);
}

int CInstMemReadByte::R2L_GetInt(int, int out) {
    if (out != 0)
        return kNoMem;
    const int index = InInt(this, 1, NextTriggerId());
    Mem* mem = InMem(this, 0, NextTriggerId());
    if (!mem)
        return kNoMem;
    // Both error values lie outside 0 to 255, so they cannot be mistaken for a byte.
    if (index < 0 || index >= mem->m_nBytes)
        return kOutside;
    return mem->m_pData[index];
}

void CInstMemWriteByte::L2R_TriggerId(int, int in) {
    if (in != 3)
        return;
    Mem* mem = InMem(this, 0, NextTriggerId());
    const int index = InInt(this, 1, NextTriggerId());
    const int value = InInt(this, 2, NextTriggerId());
    // The cast keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
    if (mem && index >= 0 && index < mem->m_nBytes)
        mem->m_pData[index] = BYTE(value);
}
