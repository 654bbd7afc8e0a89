// Memory buffers: the Mem that describes a block for its readers, the one routine that makes
// the blocks, and the producers' hand-over (store, send, delete, free).
#pragma once
#include <vector>

#include "platform/base/win_types.h"

class CInst;
class CSynth;
struct Mem;

// Everything that registers with a Mem provides this, so every registered reader is told.
class CMemReader {
public:
    // mem is being deleted: forget it, and what was derived from it, when it is the one held.
    virtual void MemDeleted(Mem* mem) = 0;

protected:
    ~CMemReader() = default;
};

// Describes a block of memory; owns neither the block nor its readers.
struct Mem {
    // channels: 1 mono, 2 interleaved stereo, 0 not stated.
    Mem(BYTE* data, int bytes, int channels) : m_pData(data), m_nBytes(bytes), m_nChannels(channels) {}
    // Tells every registered reader, once per entry; the data is not touched.
    ~Mem();
    Mem(const Mem&) = delete;
    Mem& operator=(const Mem&) = delete;

    // Appends; a reader may stand in the list more than once.
    void AddReader(CMemReader* reader);
    // Removes every entry of the reader; none is no error. Safe while the readers are told.
    void RemoveReader(CMemReader* reader);
    bool HasReader(const CMemReader* reader) const;

    BYTE* m_pData;
    int m_nBytes;
    std::vector<CMemReader*> m_readers; // registration order; null while being told = removed
    int m_nChannels;

private:
    bool m_telling = false;
};

// A producer's vector of Mems; entries may be null.
using MemArray = std::vector<Mem*>;

// Byte readers and the byte writer load or store 32 bits at an element, so every buffer has
// this many bytes after its stated size.
inline constexpr int kMemBufferSlack = 4;

// The allocation of every Mem data buffer: in the arena (compiled code holds the address in
// 32 bits), zero-filled, with the slack. Null for a negative size or when the arena is full.
BYTE* AllocMemBuffer(int bytes);
void FreeMemBuffer(BYTE* data);
// Frees a buffer the running program may be reading: waits for the engine's block in flight
// (its audio lock) first. Readers must have let go of it before.
void FreeMemBufferAfterBlock(CSynth* synth, BYTE* data);
// Tells the user that a buffer of that size could not be made.
void ReportMemBufferFailure(int bytes);

// A producer's current buffer and Mem, both owned.
class CMemHolder {
public:
    CMemHolder() = default;
    // Deletes the Mem (readers told), then frees the buffer.
    ~CMemHolder();
    CMemHolder(const CMemHolder&) = delete;
    CMemHolder& operator=(const CMemHolder&) = delete;

    Mem* GetMem() const { return m_pMem; }
    BYTE* GetBuffer() const { return m_pBuffer; }

    // Stores the new pair (either may be null), sends owner's output out with id when owner is
    // given, deletes the old Mem, then frees the old buffer unless it is kept as the new one.
    void HandOver(Mem* mem, BYTE* buffer, CInst* owner, int out, int id);
    // The same for a producer with several outputs: send() runs between storing and deleting.
    template <class Send> void HandOver(CSynth* synth, Mem* mem, BYTE* buffer, Send&& send) {
        Mem* oldMem = m_pMem;
        BYTE* oldBuffer = m_pBuffer;
        m_pMem = mem;
        m_pBuffer = buffer;
        send();
        delete oldMem;
        if (oldBuffer != buffer)
            FreeMemBufferAfterBlock(synth, oldBuffer);
    }

private:
    Mem* m_pMem = nullptr;
    BYTE* m_pBuffer = nullptr;
};
