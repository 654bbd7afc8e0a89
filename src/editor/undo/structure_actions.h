// Recorded changes of which components a module holds: drops, pastes, deletion and grouping.
// Components taken out are kept as the same objects; an action deletes them for good only when
// it dies in the state in which they are out of the schematic.
#pragma once
#include <vector>

#include "editor/undo/link_actions.h"
#include "editor/undo/modifier_action.h"
#include "editor/undo/property_actions.h"

class ActDropItems : public ModifierAction {
public:
    // The components were already created in the shown module; dx, dy in content pixels.
    ActDropItems(CSchematicModifier* modifier, int dx, int dy, std::vector<CInstRef> items);
    ~ActDropItems() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;
    bool Write(CArchive& ar) override;
    bool Read(CArchive& ar) override;

    int m_dx, m_dy;
    std::vector<CInstRef> m_items;
    bool m_performed = false;
    ReceiverOrders m_fresh; // receivers in the items that had no transmitter at Do
};

class ActPaste : public ModifierAction {
public:
    ActPaste(CSchematicModifier* modifier, CInstRef target, int pasteIndex, bool keepSync, float dx,
             float dy);
    ~ActPaste() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override { return true; }
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;
    // The pasted components become the selection.
    void SelectPasted();

    CInstRef m_target;
    int m_pasteIndex;
    BYTE m_keepSync;
    std::vector<std::vector<CInstRef>> m_syncPartners;
    float m_dx, m_dy;
    std::vector<CInstRef> m_items;
    ReceiverOrders m_fresh; // receivers in the pasted components without a transmitter at Do
};

class ActDeleteSelected : public ModifierAction {
public:
    explicit ActDeleteSelected(CSchematicModifier* modifier);
    ~ActDeleteSelected() override;
    void Do() override;
    void Undo() override;
    // Synchronised copies lose the same components.
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override { return true; }
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;
    bool Write(CArchive& ar) override;
    bool Read(CArchive& ar) override;

    std::vector<CInstRef> m_items;
    KeptEditTexts m_texts;   // edit texts at the deleted components' links before Do
    ReceiverOrders m_orders; // receivers in the deleted components and their places before Do
    KeptTypes m_endTypes;    // connector types at the deleted components' links before Do
};

class ActmakeModule : public ModifierAction {
public:
    explicit ActmakeModule(CSchematicModifier* modifier);
    ~ActmakeModule() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    // Synchronised copies group the same components.
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override { return true; }
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    std::vector<CInstRef> m_items;
    std::vector<CInstRef> m_newModules;
    ReceiverOrders m_orders; // receivers in the module grouped in, and their places before Do
    KeptEditTexts m_texts;   // edit texts at the grouped components' links before Do
    KeptTypes m_endTypes;    // connector types at the grouped components' links before Do
    ReceiverOrders m_fresh;  // receivers in the new module without a transmitter at Do
};
