/*
 * Keeps a reference to the module on view when the action is built, archives it, and shows that
 * module again when undo or redo asks.
 */
#include "editor/undo/modifier_action.h"

#include "editor/model/schematic_modifier.h"
#include "model/inst_custom.h"

ModifierAction::ModifierAction(CSchematicModifier* modifier, bool continued)
    : m_modifier(modifier), m_continued(continued ? 1 : 0),
      m_module(modifier ? modifier->GetShownModuleRef() : CInstRef()) {}

bool ModifierAction::Write(CArchive& ar) {
    m_module.SaveRef(ar);
    return true;
}

bool ModifierAction::Read(CArchive& ar) {
    // Without a model the reference is loaded against an empty root.
    CInstRef root = m_modifier ? m_modifier->GetRootModuleRef() : CInstRef();
    m_module.LoadRef(ar, root);
    return true;
}

void ModifierAction::ShowModule() {
    if (m_modifier)
        m_modifier->ShowModule(m_module);
}
