/*
 * Keeps the value components' pin access tolerant: a send to an output that does not exist is
 * dropped, and an array pull goes through link 0 of an input, giving null when that input is
 * missing or has no link.
 */
#include "components/value/value_state.h"

#include "components/value/value_base.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/base/archive.h"

void SendOutputOf(CInst* c, int out, int id) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(id);
}

namespace {
CLink* FirstLink(CInst* c, int in) {
    CInstInput* input = c->GetInput(in);
    return input && input->GetLinkCount() > 0 ? input->GetLink(0) : nullptr;
}
} // namespace

std::vector<float>* FirstLinkFloatArray(CInst* c, int in, int id) {
    CLink* link = FirstLink(c, in);
    return link ? link->R2L_GetFloatArray(id) : nullptr;
}

std::vector<int>* FirstLinkIntArray(CInst* c, int in, int id) {
    CLink* link = FirstLink(c, in);
    return link ? link->R2L_GetIntArray(id) : nullptr;
}

std::vector<CString>* FirstLinkStringArray(CInst* c, int in, int id) {
    CLink* link = FirstLink(c, in);
    return link ? link->R2L_GetStringArray(id) : nullptr;
}

bool InputLinked(CInst* c, int in) {
    return FirstLink(c, in) != nullptr;
}

int ReadElementCount(CArchive& ar, unsigned minBytes) {
    int count = 0;
    ar >> count;
    if (count < 0 || count > kMaxValueElements)
        throw CArchiveException(CArchiveException::badIndex, "element count out of range");
    // The product is formed in 64 bits so it cannot wrap, and the negative test above must come
    // first because the cast would turn -1 into a huge count.
    ar.CheckAvailable(ULONGLONG(count) * minBytes);
    return count;
}
