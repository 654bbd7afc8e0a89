// The graph value: an owned array of floats and its element count.
#pragma once
#include <cstdlib>
#include <new>

class CFloatBuffer {
public:
    // Counts of this size or more are never allocated (4 GiB of floats).
    static constexpr int kMaxCount = 1 << 30;

    // Allocates count floats set to zero; a count below 2, or one that cannot be
    // allocated, gives one element. Callers fill by GetCount(), never by what they asked for.
    explicit CFloatBuffer(int count) {
        if (count >= 2 && count < kMaxCount)
            m_data = static_cast<float*>(std::calloc(size_t(count), sizeof(float)));
        if (m_data) {
            m_count = count;
        } else {
            m_data = static_cast<float*>(std::calloc(1, sizeof(float)));
            if (!m_data) // not even one float: as any other allocation would
                throw std::bad_alloc();
            m_count = 1;
        }
    }
    ~CFloatBuffer() { std::free(m_data); }
    CFloatBuffer(const CFloatBuffer&) = delete;
    CFloatBuffer& operator=(const CFloatBuffer&) = delete;

    int GetCount() const { return m_count; }
    float* GetData() const { return m_data; }

    float* m_data = nullptr;
    int m_count = 1;
};
