// Executable code buffers in the low-memory arena, and the one size limit of a code buffer.
#pragma once
#include <cstring>

#include "platform/base/win_types.h"

int GetMaxCodeSize();
void SetMaxCodeSize(int size);
// Replaces *buffer by an executable arena block of exactly newSize bytes, keeping the first
// min(old, new) bytes (a new buffer is all zeros). A null buffer address changes nothing.
// When the arena is full the old buffer stays and its size is returned.
int GrowCodeBuffer(BYTE** buffer, int* size, int newSize);
void FreeCodeBuffer(BYTE** buffer, int* size);

// A producer's bounded output: bytes past the capacity are counted but never written, so code
// that does not fit is detected after the build instead of overrunning the buffer.
class CCodeWriter {
public:
    // Without a buffer (a walk that only counts) nothing is written.
    CCodeWriter(BYTE* buffer, int capacity, int length = 0)
        : m_buffer(buffer), m_capacity(!buffer || capacity < 0 ? 0 : capacity), m_length(length < 0 ? 0 : length) {}

    void Put(const void* bytes, int n) {
        if (n <= 0)
            return;
        if (m_length <= m_capacity - n)
            std::memcpy(m_buffer + m_length, bytes, size_t(n));
        else
            m_overflow = true;
        m_length += n;
    }
    void PutByte(BYTE b) { Put(&b, 1); }

    // Bytes produced, also those that did not fit.
    int Length() const { return m_length; }
    bool Overflowed() const { return m_overflow; }

private:
    BYTE* m_buffer;
    int m_capacity;
    int m_length;
    bool m_overflow = false;
};

// Ends a build of length bytes into *buffer: shrinks the buffer to exactly that code, or, when it
// did not fit, shows the producer's message, keeps the buffer's size and makes it a lone 'ret'
// so that no partial program runs. True when the code fitted.
bool FinishCodeBuffer(BYTE** buffer, int* size, int length, const char* message);
