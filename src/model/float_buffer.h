// The graph value: an owned array of floats and its element count.
#pragma once
#include <cstring>

class CFloatBuffer {
public:
    // Allocates max(count, 1) floats set to zero.
    explicit CFloatBuffer(int count)
        : m_data(new float[count > 1 ? count : 1]()), m_count(count > 0 ? count : 0) {}
    ~CFloatBuffer() { delete[] m_data; }
    CFloatBuffer(const CFloatBuffer&) = delete;
    CFloatBuffer& operator=(const CFloatBuffer&) = delete;

    int GetCount() const { return m_count; }
    float* GetData() const { return m_data; }

    float* m_data;
    int m_count;
};
