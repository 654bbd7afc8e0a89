// Recorded changes of one component or module that leave components and links alone: names,
// texts, connector types, dialog choices, property state, module switches, sync sets.
#pragma once
#include <utility>
#include <vector>

#include "editor/undo/modifier_action.h"
#include "platform/base/cstring.h"

class CWirelessInBase;

// Wireless receivers and their places among their source's receivers.
using ReceiverOrders = std::vector<std::pair<CWirelessInBase*, short>>;
class CInstCustom;

// The receivers inside a module, with the panel receivers of modules inside it (and of the module
// itself when asked), and their places: relinking a source renumbers its receivers, and an edit
// undone gives them back.
void CollectReceiverOrders(CInstCustom* module, bool withOwnPanel, ReceiverOrders& out);
void GiveBackReceiverOrders(const ReceiverOrders& orders);

class ActRenameComponent : public ModifierAction {
public:
    ActRenameComponent(CSchematicModifier* modifier, CInstRef target, CString newName);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_target;
    CString m_newName;
    CString m_oldName;
    // A Module Input's connector help text before the change: undo gives it back too.
    CString m_oldHelp;
};

// Both set the text through the component's edit-items path.
class ActChangeCode : public ModifierAction {
public:
    ActChangeCode(CSchematicModifier* modifier, CInstRef target, CString oldText, CString newText);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override { return true; }

    CInstRef m_target;
    CString m_oldText, m_newText;
};

class ActChangeEdit : public ModifierAction {
public:
    ActChangeEdit(CSchematicModifier* modifier, CInstRef target, CString oldText, CString newText);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CInstRef m_target;
    CString m_oldText, m_newText;
};

class ActChangeConnectorType : public ModifierAction {
public:
    ActChangeConnectorType(CSchematicModifier* modifier, CInstRef target, int pin, int newType);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_target;
    int m_pin;
    int m_oldType;
    int m_newType;
    // A module connector or wireless end's adaptation flags before the change, restored by undo.
    int m_oldAdaptFlags = -1;
};

class ActFileDialog : public ModifierAction {
public:
    ActFileDialog(CSchematicModifier* modifier, CInstRef target, CString oldPath, CString newPath,
                  bool unused);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CInstRef m_target;
    CString m_oldPath, m_newPath;
};

class ActColourDialog : public ModifierAction {
public:
    ActColourDialog(CSchematicModifier* modifier, CInstRef target, int oldColour, int newColour, bool unused);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CInstRef m_target;
    int m_oldColour, m_newColour;
};

// The toggles: Undo makes the same call again.
class ActMakeProperty : public ModifierAction {
public:
    ActMakeProperty(CSchematicModifier* modifier, CInstRef target);
    void Do() override;
    void Undo() override { Do(); }
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CInstRef m_target;
};

class ActTogglePurgeable : public ModifierAction {
public:
    ActTogglePurgeable(CSchematicModifier* modifier, CInstRef module);
    void Do() override;
    void Undo() override { Do(); }
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CInstRef m_target;
};

class ActToggleAutoGUI : public ModifierAction {
public:
    ActToggleAutoGUI(CSchematicModifier* modifier, CInstRef module);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool TargetsSelectedModule() const override { return true; }
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_target;
    bool m_created = false;  // Do built the panel parts
    ReceiverOrders m_orders; // receivers inside the module and its own, their places before Do
};

class ActToggleAutoPGUI : public ModifierAction {
public:
    ActToggleAutoPGUI(CSchematicModifier* modifier, CInstRef module);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool TargetsSelectedModule() const override { return true; }
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_target;
    bool m_created = false;
};

// A change of synchronisation is never repeated on copies.
class ActChangeSync : public ModifierAction {
public:
    ActChangeSync(CSchematicModifier* modifier, std::vector<CInstRef> modules, WORD newNumber,
                  bool keepPainter);
    void Do() override;
    void Undo() override;
    bool ReplaysOnCopies() const override { return false; }
    bool KeepsSyncPainter() const override { return m_keepPainter != 0; }

    std::vector<CInstRef> m_modules;
    std::vector<int> m_oldNumbers;
    WORD m_newNumber;
    BYTE m_keepPainter;
};
