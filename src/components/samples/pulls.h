// Pulls through a component's inputs that answer the neutral value for an input it lacks.
#pragma once
#include <vector>

#include "components/samples/mem.h"
#include "model/inst.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace samples {

// Lets components pull values and send triggers by connector number without first checking that
// the connector exists. A missing input gives 0, false or null, which callers cannot tell from a
// real value of that kind. A missing output makes the send do nothing.
inline int InInt(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}
inline bool InBoolean(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input && input->R2L_GetBoolean(id);
}
inline Mem* InMem(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetMem(id) : nullptr;
}
inline MemArray* InMemArray(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetMemArray(id) : nullptr;
}
inline void SendOut(CInst* c, int out, int id) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(id);
}

} // namespace samples
