// Holds a byte at a value for a scope and restores it at the end; a null field is left alone.
#pragma once
#include "platform/base/win_types.h"

class CByteHold {
public:
    CByteHold(BYTE* field, BYTE value) : m_field(field), m_saved(field ? *field : 0) {
        if (m_field)
            *m_field = value;
    }
    CByteHold(BYTE& field, BYTE value) : CByteHold(&field, value) {}
    ~CByteHold() {
        if (m_field)
            *m_field = m_saved;
    }
    CByteHold(const CByteHold&) = delete;
    CByteHold& operator=(const CByteHold&) = delete;

private:
    BYTE* m_field;
    BYTE m_saved;
};
