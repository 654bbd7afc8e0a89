// Recorded link edits. A link taken out is kept and put back as the same object; the action
// deletes it only when it dies while the link is out of the schematic.
#pragma once
#include <utility>
#include <vector>

#include "editor/undo/modifier_action.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CLink;

// Told of every link an action deletes because it died while the link was out (tests watch it).
extern void (*g_removedLinkDeleted)(CLink* link);
// Edit components and their texts, given back when undo brings their links back.
using KeptEditTexts = std::vector<std::pair<CInstRef, CString>>;
void KeepEditTexts(const std::vector<CInstRef>& owners, KeptEditTexts& kept);
// The edit components at the inputs of the links of items (items included).
void KeepLinkedEditTexts(const std::vector<CInstRef>& items, KeptEditTexts& kept);
void GiveBackEditTexts(KeptEditTexts& kept);

// A connector's stored type: input or output index of a component, with the component's name
// (a wireless end names itself after its first link).
struct KeptType {
    CInstRef owner;
    bool input;
    int index; // kOwnType: the component's own adapted type, not a connector's
    int type;
    CString name;
    int left = -1; // the type the action had left, recorded as an undo gives `type` back
};
inline constexpr int kOwnType = -1;
KeptType KeepEnd(const CInstRef& owner, bool input, int index, int type);
using KeptTypes = std::vector<KeptType>;
// The stored types of every connector of the components at both ends of links before they come
// or leave: a connector that adapts takes its partner's type when a link comes back, a router's
// others take it with it, and undo gives the stored ones back.
void KeepEndTypes(const std::vector<CLink*>& links, KeptTypes& kept);
// The stored types of every connector of the component.
void KeepConnectorTypes(const CInstRef& owner, KeptTypes& kept);
// Adds the stored types of every connector of each component (once each).
void AddConnectorTypes(const std::vector<CInstRef>& owners, KeptTypes& kept);
// Gives back the types and names, last kept first (recording the ones they replace).
void GiveBackEndTypes(KeptTypes& kept);

// Connector types whose link changes make the engine rebuild its audio program.
bool IsStreamOrBusType(int type);
// Those and the MIDI and Voices links: an edit of such a link resets the MIDI voices (one cut off
// from its notes would play on).
bool CarriesVoices(int type);
// The action changed a kept type to or from one of them (a stream connector or an adapted type
// somewhere on its ends): done, as the types stand now; undone, as the action had left them.
bool StreamTypesMoved(const KeptTypes& kept, bool done);

class ActCreateNewLink : public ModifierAction {
public:
    ActCreateNewLink(CSchematicModifier* modifier, CInstRef from, int fromPin, CInstRef to, int toInput,
                     bool continued, bool fromIsOutputIndex);
    ~ActCreateNewLink() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;
    // Reads the edit text and the connector types before the link exists.
    void Prepare();
    int SourcePin() const;

    CInstRef m_from;
    CInstRef m_to;
    int m_fromPin;
    int m_toInput;
    BYTE m_fromIsOutputIndex;
    CPtrArray m_editItems; // empty, or &m_editText
    CString m_editText;
    CLink* m_removedLink = nullptr;
    CLink* m_madeLink = nullptr; // the link Do made; null when it made none
    int m_toTypeBefore = -1, m_toTypeAfter = -1;
    int m_fromTypeBefore = -1, m_fromTypeAfter = -1;
    // The order numbers of the links at both components before the link: removing it renumbers
    // the links at its connectors, which undo gives back (pointers compared, never followed).
    struct KeptOrder {
        const CLink* link;
        BYTE outOrder, inOrder;
    };
    std::vector<KeptOrder> m_ordersBefore;
    KeptTypes m_endTypes; // the types at both ends before the link: adapting ones take the link's
};

class ActMoveLink : public ModifierAction {
public:
    ActMoveLink(CSchematicModifier* modifier, CInstRef a, int inputA, CInstRef b, int inputB);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_fromInputOwner;
    int m_fromInput;
    CInstRef m_toInputOwner;
    int m_toInput;
    int m_movedFromPos = -1; // the link's place in its first module's link array
    bool m_moved = false;    // Do found a link to move
    // The text of an edit component at input B before the link arrived, given back by Undo.
    CPtrArray m_editItems;
    CString m_editText;
    KeptEditTexts m_fromTexts; // the edit text at input A before the link left
    KeptTypes m_endTypes;      // the link's ends and input B before the move
};

class ActMoveLinkPos : public ModifierAction {
public:
    ActMoveLinkPos(CSchematicModifier* modifier, CInstRef owner, int input, int oldPos, int newPos);
    void Do() override;
    void Undo() override;
    // An order change always belongs to the step before it.
    bool IsContinued() const override { return true; }
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;

    CInstRef m_owner;
    int m_input;
    int m_oldPos, m_newPos;
    int m_movedFrom = -1, m_movedTo = -1; // where Do took the link from and put it; -1: not moved
    // What the owner derives from its links' order (an edit text, adapting connector types)
    // before Do: undo gives it back.
    KeptEditTexts m_texts;
    KeptTypes m_types;
};

class ActDeleteTopLink : public ModifierAction {
public:
    ActDeleteTopLink(CSchematicModifier* modifier, CInstRef owner, int input);
    ~ActDeleteTopLink() override;
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_owner;
    int m_input;
    CLink* m_removedLink = nullptr;
    KeptEditTexts m_keptTexts;
    KeptTypes m_endTypes;
    int m_inTypeBefore = -1, m_inTypeAfter = -1;
    int m_outTypeBefore = -1, m_outTypeAfter = -1;
};

class ActDeleteLink : public ModifierAction {
public:
    ActDeleteLink(CSchematicModifier* modifier, CInstRef from, int fromPin, CInstRef to, int toInput);
    ~ActDeleteLink() override;
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override;
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    CInstRef m_from;
    CInstRef m_to;
    int m_fromPin;
    int m_toInput;
    CLink* m_removedLink = nullptr;
    KeptEditTexts m_keptTexts;
    KeptTypes m_endTypes;
    int m_toTypeBefore = -1, m_toTypeAfter = -1;
    int m_fromTypeBefore = -1, m_fromTypeAfter = -1;
};

class ActRemoveLinks : public ModifierAction {
public:
    ActRemoveLinks(CSchematicModifier* modifier, std::vector<CInstRef> items);
    ~ActRemoveLinks() override;
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool NeedsReinitialise() const override { return true; }
    void ResendValues(bool done, bool redone, bool undone) override;
    bool RelinkWireless(bool done, bool redone, bool undone) override;

    std::vector<CInstRef> m_items;
    std::vector<CLink*> m_removedLinks;
    KeptEditTexts m_keptTexts;
    KeptTypes m_endTypes;
};
