// The module side of the preset hierarchy links.
#include "model/inst_custom.h"
#include "model/model_services.h"

void CInstCustom::CollectToParentManagers(CPtrArray* list) {
    CollectChildPresets(list);
}

// Needs the preset manager, the module's own preset children and a registered service; without one
// of them the module answers null.
CInstPresetChildren* CInstCustom::GetLinkedPresetChildren() {
    auto reached = GetModelServices().presetLinkedChildren;
    if (!m_pPresetManager || !m_pPresetChildren || !reached)
        return nullptr;
    return reached(m_pPresetManager);
}

// The search begins with this module itself, so the nearest non-null answer going up wins.
CInstPresetChildren* CInstCustom::FindLinkedPresetChildrenUp() {
    for (CInstCustom* module = this; module; module = module->m_pParentInstCustom)
        if (CInstPresetChildren* found = module->GetLinkedPresetChildren())
            return found;
    return nullptr;
}
