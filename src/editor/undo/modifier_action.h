// The base of the editor's actions: the editing model they act through, the module shown when
// they were built, and the hooks the window calls around performing, undoing and redoing.
#pragma once
#include "editor/undo/undo_stack.h"
#include "model/inst_ref.h"

class CSchematicModifier;

class ModifierAction : public Action {
public:
    ModifierAction(CSchematicModifier* modifier, bool continued);

    bool IsContinued() const override { return m_continued != 0; }
    // A new action of the same class with its targets translated from module source into its
    // synchronised copy; null: the action is not repeated there.
    virtual ModifierAction* CloneForCopy(CInstRef /*source*/, CInstRef /*copy*/) { return nullptr; }
    virtual bool TargetsSelectedModule() const { return false; }
    virtual bool KeepsSyncPainter() const { return false; }
    virtual bool ReplaysOnCopies() const { return true; }
    virtual bool NeedsReinitialise() const { return false; }
    virtual void ResendValues(bool /*done*/, bool /*redone*/, bool /*undone*/) {}
    virtual bool UsesPanelModule() const { return false; }
    virtual bool RelinkWireless(bool /*done*/, bool /*redone*/, bool /*undone*/) { return false; }
    virtual bool Write(CArchive& ar);
    virtual bool Read(CArchive& ar);

    void SetContinued(bool on) { m_continued = on ? 1 : 0; }
    // Makes the window show the module the action was built in.
    void ShowModule();

    CSchematicModifier* m_modifier;
    BYTE m_continued;
    CInstRef m_module;
};

// Records the window's edits somewhere (a file); the window has none unless one is attached.
class CActionJournal {
public:
    virtual ~CActionJournal() = default;
    virtual void RecordAction(ModifierAction* action) = 0;
    virtual void RecordUndo() = 0;
    virtual void RecordRedo() = 0;
};
