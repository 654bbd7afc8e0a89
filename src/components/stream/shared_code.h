// Shared code objects of the stream classes. A class assembles its text once and every further
// instance clones the result. The objects are released when the last engine of the process goes
// (the root module's ResetState reaches every component), so the next instance assembles again.
#pragma once
#include "asm/code.h"

// Sine table entry (R(out0 x 1) and 65535) of each lane into out0, which holds the position.
inline constexpr const char* kSineTableRead =
    "fld out0[0];fistp out0[0];mov eax,out0[0];and eax,65535;shl eax,2;add eax,sine;fld [eax];fstp out0[0];"
    "fld out0[1];fistp out0[1];mov eax,out0[1];and eax,65535;shl eax,2;add eax,sine;fld [eax];fstp out0[1];"
    "fld out0[2];fistp out0[2];mov eax,out0[2];and eax,65535;shl eax,2;add eax,sine;fld [eax];fstp out0[2];"
    "fld out0[3];fistp out0[3];mov eax,out0[3];and eax,65535;shl eax,2;add eax,sine;fld [eax];fstp out0[3];";

inline void ReleaseSharedCode(CCode*& slot) {
    delete slot;
    slot = nullptr;
}

// For classes whose text depends on the processor flag or on a wave-table address: one object
// per form, each noted with the table it embeds, so that a copy never carries the other form or
// a table that has since been freed and built again elsewhere.
class CSharedCodeSlots {
public:
    // The slot for the form; emptied first when its object embeds another table address.
    CCode** Slot(bool sse2, const void* table = nullptr) {
        const int form = sse2 ? 1 : 0;
        if (m_code[form] && m_table[form] != table)
            ReleaseSharedCode(m_code[form]);
        m_table[form] = table;
        return &m_code[form];
    }
    CCode* Get(bool sse2) const { return m_code[sse2 ? 1 : 0]; }
    void Release() {
        ReleaseSharedCode(m_code[0]);
        ReleaseSharedCode(m_code[1]);
    }

private:
    CCode* m_code[2] = {};
    const void* m_table[2] = {};
};
