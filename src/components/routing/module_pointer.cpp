/*
 * Resolves module references afresh on each pull, either to the enclosing module or to a captioned
 * child found by a linear search of a module's direct contents.
 */
#include "components/routing/module_pointer.h"

#include "model/inst_custom.h"
#include "model/inst_input.h"

CInstCustom* CInstPointer::R2L_GetInstCustom(int, int) {
    return m_pParentInstCustom;
}

CInstCustom* CInstChild::R2L_GetInstCustom(int, int) {
    if (GetInputCount() < 2)
        return nullptr;
    CInstCustom* module = GetInput(0)->R2L_GetInstCustom(NextTriggerId());
    if (!module)
        return nullptr;
    const CString name = GetInput(1)->R2L_GetString(NextTriggerId());
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        // The null and IsModule tests must precede the static_cast, which checks nothing itself.
        if (c && c->IsModule() && c->m_caption == name)
            return static_cast<CInstCustom*>(c);
    }
    return nullptr;
}
