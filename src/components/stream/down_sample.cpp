#include "components/stream/down_sample.h"

#include "catalogue/component_factory.h"
#include "common/code_buffer.h"
#include "model/inst_input.h"

namespace {

void PutInt(CCodeWriter& w, int v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    w.Put(b, 4);
}

CInst* Create(const ComponentCreateArgs& a) {
    return new CInstOSdown(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void CInstOSdown::R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) {
    if (stage < 0 || stage > 3 || !pos || m_lastCompileIds[stage] == id)
        return;
    m_lastCompileIds[stage] = id;
    auto* input = GetInputCount() > 0 ? static_cast<CInstInput*>(m_inputs.GetAt(0)) : nullptr;
    // A relink can rebuild code before any layout: there is no slot to fill yet.
    if (stage != 1 || GetOutOffsetCount() == 0) {
        if (input)
            input->R2L_Compile(id, context, stage, code, pos);
        return;
    }
    const int limit = code ? GetMaxCodeSize() : 0;
    {
        // push eax; mov eax,2; push eax (the loop starts at this second push)
        CCodeWriter w(code, limit, *pos);
        const BYTE head[7] = {0x50, 0xB8, 0x02, 0x00, 0x00, 0x00, 0x50};
        w.Put(head, 7);
        *pos = w.Length();
    }
    const int start = *pos;
    if (input)
        input->R2L_Compile(id, context, 1, code, pos);
    const int s = *pos - start;
    CCodeWriter w(code, limit, *pos);
    // pop eax; dec eax (FF C8: 48 is a prefix in 64-bit mode); cmp eax,0; jnz loop start
    const BYTE tail[10] = {0x58, 0xFF, 0xC8, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x85};
    w.Put(tail, 10);
    PutInt(w, -15 - s);
    w.PutByte(0x58); // pop eax
    const BYTE load[3] = {0x0F, 0x28, 0x85};
    w.Put(load, 3);
    PutInt(w, input ? input->R2L_GetOffset() : 0);
    const BYTE store[3] = {0x0F, 0x29, 0x85};
    w.Put(store, 3);
    PutInt(w, GetOutOffsetCount() > 0 ? m_outOffsets[0] : 0);
    *pos = w.Length();
}

void RegisterDownSampleComponent() {
    RegisterComponentClass("CInstOSdown", &Create);
}
