/*
 * Carries out, reverses and replays the link edits of the schematic: making, moving, reordering
 * and removing links. Before it touches a link, an edit records what the change can disturb: edit
 * texts, connector types, component names and, for a new link, order numbers. Undo first puts the
 * links back as they were and only then the recorded state, because a returning link pushes its
 * value and type into its ends. A link taken out stays with its action as a raw pointer, and
 * m_done tells the destructor whether that link is out of the schematic or back in it. The
 * wireless and reinitialise queries work from the same records, so they rely on Do having run.
 */
#include "editor/undo/link_actions.h"

#include <algorithm>
#include <utility>

#include "editor/refs/ref_sets.h"
#include "model/connector_types.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"

void (*g_removedLinkDeleted)(CLink* link) = nullptr;

namespace {

// Connector type numbers that IsStreamOrBusType looks up; CarriesVoices tests ctMidi and ctVoices
// on top of them.
constexpr int kStreamOrBus[] = {5, 6, 21, 25, 26, 28, 31, 34, 39, 44};
// Component types whose first data item is a CString. KeepEditText casts that item without a
// check, so a type whose first item is something else must not be added here.
constexpr short kEditTypeIds[] = {11, 29, 88, 406, 236};

// A link the action owns (out of the schematic) dies with it.
void DeleteRemovedLink(CLink* link) {
    // Null is normal here: callers pass the pointer they hold even when no link was taken out.
    if (!link)
        return;
    // The hook runs before the delete, so it still gets a live link.
    if (g_removedLinkDeleted)
        g_removedLinkDeleted(link);
    delete link;
}

// Keeps the order and length of the list, so an action cloned for a copy handles its components in
// the same sequence as the first one.
std::vector<CInstRef> TranslateAll(const std::vector<CInstRef>& list, CInstRef source, CInstRef copy) {
    std::vector<CInstRef> out;
    for (const CInstRef& r : list)
        out.push_back(r.Translate(source, copy));
    return out;
}

// A missing link or a link without an output gives an empty reference, so callers need no test of
// their own before asking.
CInstRef OutputOwner(CLink* link) {
    return link && link->GetOutput() ? CInstRef(link->GetOutput()->GetOwner()) : CInstRef();
}

CInstRef InputOwner(CLink* link) {
    return link && link->GetInput() ? CInstRef(link->GetInput()->GetOwner()) : CInstRef();
}

// -1 stands for no link or no connector at that end.
int InputType(CLink* link) {
    return link && link->GetInput() ? link->GetInput()->GetType() : -1;
}

int OutputType(CLink* link) {
    return link && link->GetOutput() ? link->GetOutput()->GetType() : -1;
}

// Index of the link in its parent module's link array, found by a linear search; -1 when the link
// is null, has no parent or is not in the array. PlaceInModule takes the same index back.
int ModulePosition(CLink* link) {
    CInstCustom* module = link ? link->GetParent() : nullptr;
    for (int i = 0; module && i < module->GetContents()->GetLinkCount(); ++i)
        if (module->GetContents()->GetLink(i) == link)
            return i;
    return -1;
}

// Moves a link within its module's link array without touching its connectors. A negative
// position, as ModulePosition gives for a link it did not find, changes nothing.
void PlaceInModule(CLink* link, int pos) {
    CInstCustom* module = link ? link->GetParent() : nullptr;
    if (!module || pos < 0)
        return;
    CInstCustomContents* contents = module->GetContents();
    // The link comes out first, so pos counts the array without it. If B stood at 1 in A B C D and
    // now the array is A C D B, removal leaves A C D and inserting at 1 gives A B C D again.
    // Position 3 would equal the remaining count and so go through AddLink at the end.
    contents->RemoveLink(link);
    if (pos < contents->GetLinkCount())
        contents->m_links.InsertAt(pos, link);
    else
        contents->AddLink(link);
}

// An edit component shows the value a new link pushes into it: keep the text it had before.
void KeepEditText(CInstRef target, CString& text, CPtrArray& items) {
    // Emptied first, so an empty list afterwards means there is no text to give back; callers test
    // its size for that.
    items.RemoveAll();
    const short type = target.GetTypeId();
    for (short edit : kEditTypeIds)
        if (type == edit) {
            CPtrArray* data = target.GetInst()->GetData();
            if (data && data->GetSize() > 0 && data->GetAt(0)) {
                text = *static_cast<CString*>(data->GetAt(0));
                // The list holds the address of the caller's string, not a copy, so text must live
                // as long as items is used.
                items.Add(&text);
            }
            // The array from GetData is deleted here, which is why the text was copied out of it
            // before.
            delete data;
        }
}

// The type comes from the caller, who recorded it around the edit, while the name is the one the
// component has at this moment. Components that are not wireless are left alone.
void RelinkIfWireless(CInstRef c, int type) {
    if (c.IsWireless())
        c.RelinkWirelessAs(WORD(type), c.GetInst()->m_caption);
}

} // namespace

// The texts of the edit components among owners, before a link leaves them: a link that comes back
// pushes its value into them, and undo gives the text back after it.
void KeepEditTexts(const std::vector<CInstRef>& owners, KeptEditTexts& kept) {
    // Starts afresh, so that doing an action again does not add to the texts of the earlier run.
    kept.clear();
    for (const CInstRef& owner : owners) {
        if (!owner.IsValid())
            continue;
        // Several links can end at one component, which then appears more than once in owners; it
        // gets a single entry.
        bool seen = false;
        for (const auto& k : kept)
            seen = seen || k.first == owner;
        CString text;
        CPtrArray items;
        KeepEditText(owner, text, items);
        if (!seen && items.GetSize() > 0)
            kept.emplace_back(owner, text);
    }
}

// Wraps each text in a one-item list, the same form KeepEditText builds. The entries stay in kept
// afterwards, and owners that are no longer valid are passed over.
void GiveBackEditTexts(KeptEditTexts& kept) {
    for (auto& [owner, text] : kept)
        if (owner.IsValid()) {
            CPtrArray items;
            items.Add(&text);
            owner.GetInst()->SetEditItems(&items);
        }
}

// Only the input ends matter, since a link pushes its value into the component at its input. A
// link between two of the items is met twice, and KeepEditTexts drops the repeat.
void KeepLinkedEditTexts(const std::vector<CInstRef>& items, KeptEditTexts& kept) {
    std::vector<CInstRef> owners;
    for (const CInstRef& c : items)
        for (CLink* link : c.GetLinks(true, true))
            owners.push_back(InputOwner(link));
    KeepEditTexts(owners, kept);
}

// Records the name together with the type; an owner without a component gets an empty name. The
// values follow the field order of KeptType, and left keeps its default of -1 until an undo fills
// it.
KeptType KeepEnd(const CInstRef& owner, bool input, int index, int type) {
    CInst* c = owner.GetInst();
    return {owner, input, index, type, c ? c->m_caption : CString()};
}

// Replaces what kept held, so a caller that wants further components must call AddConnectorTypes
// after this, not before. Null links are skipped because callers pass the result of a search that
// may find nothing.
void KeepEndTypes(const std::vector<CLink*>& links, KeptTypes& kept) {
    kept.clear();
    std::vector<CInstRef> owners;
    for (CLink* link : links) {
        if (!link)
            continue;
        if (CInstInput* in = link->GetInput())
            owners.push_back(CInstRef(in->GetOwner()));
        if (CInstOutput* out = link->GetOutput())
            owners.push_back(CInstRef(out->GetOwner()));
    }
    AddConnectorTypes(owners, kept);
}

void KeepConnectorTypes(const CInstRef& owner, KeptTypes& kept) {
    kept.clear();
    AddConnectorTypes({owner}, kept);
}

// Appends to kept. A component with two inputs and one output gives four entries: its own type,
// input 0, input 1, output 0. GiveBackEndTypes walks them backwards, so the own type comes last.
void AddConnectorTypes(const std::vector<CInstRef>& owners, KeptTypes& kept) {
    // Repeats are caught within one call only. A component added by two calls is kept twice, with
    // equal values as long as nothing changed in between.
    std::vector<CInstRef> seen;
    for (const CInstRef& owner : owners) {
        CInst* c = owner.GetInst();
        if (!c || std::find(seen.begin(), seen.end(), owner) != seen.end())
            continue;
        seen.push_back(owner);
        // Given back last, after its connectors.
        kept.push_back(KeepEnd(owner, false, kOwnType, c->GetAdaptedType()));
        for (int i = 0; i < c->GetInputCount(); ++i)
            kept.push_back(KeepEnd(owner, true, i, c->GetInput(i)->GetType()));
        for (int i = 0; i < c->GetOutputCount(); ++i)
            kept.push_back(KeepEnd(owner, false, i, c->GetOutput(i)->GetType()));
    }
}

namespace {

// The kept connector's type as it stands; the kept one where the connector is gone.
int CurrentType(const KeptType& k) {
    // Where the component or connector is gone the kept type is returned, so StreamTypesMoved sees
    // no change for it.
    CInst* c = k.owner.IsValid() ? k.owner.GetInst() : nullptr;
    if (!c)
        return k.type;
    // Tested before the connector indexes, because kOwnType is -1 and is no position in either
    // connector list.
    if (k.index == kOwnType)
        return c->GetAdaptedType();
    if (k.input)
        return k.index < c->GetInputCount() ? c->GetInput(k.index)->GetType() : k.type;
    return k.index >= 0 && k.index < c->GetOutputCount() ? c->GetOutput(k.index)->GetType() : k.type;
}

} // namespace

// Undoes the type changes of an action from the last entry to the first. It must run after the
// links are back or gone, as a link change made later could adapt the connectors again.
void GiveBackEndTypes(KeptTypes& kept) {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        // Read before this entry's type is overwritten: after an undo it is the only trace of what
        // the action had made of the connector, and StreamTypesMoved needs it.
        it->left = CurrentType(*it);
        CInst* c = it->owner.IsValid() ? it->owner.GetInst() : nullptr;
        if (!c)
            continue;
        if (it->index == kOwnType) {
            // A negative own type is not given back, and a type that already matches is not set
            // again.
            if (it->type >= 0 && c->GetAdaptedType() != it->type)
                c->SetAdaptedType(it->type);
        } else if (it->input && it->index < c->GetInputCount()) {
            if (c->GetInput(it->index)->GetType() != it->type)
                c->GetInput(it->index)->SetType(it->type);
        } else if (!it->input && it->index >= 0 && it->index < c->GetOutputCount()) {
            if (c->GetOutput(it->index)->GetType() != it->type)
                c->GetOutput(it->index)->SetType(it->type);
        }
        // Written after the type, so a name altered by the type change is replaced too. Entries of
        // one owner carry the name it had when they were recorded.
        c->m_caption = it->name;
    }
}

bool IsStreamOrBusType(int type) {
    for (int t : kStreamOrBus)
        if (t == type)
            return true;
    return false;
}

bool CarriesVoices(int type) {
    return IsStreamOrBusType(type) || type == ctMidi || type == ctVoices;
}

// Compares each kept type with its counterpart on the other side of the edit: the present type
// after a do, the one in left after an undo. A kept 5 that became 1 counts, since 5 is in
// kStreamOrBus; a change from 1 to 2 does not, and neither does 5 staying 5.
bool StreamTypesMoved(const KeptTypes& kept, bool done) {
    return std::any_of(kept.begin(), kept.end(), [done](const KeptType& k) {
        const int other = done ? CurrentType(k) : k.left;
        return other != k.type && (IsStreamOrBusType(k.type) || IsStreamOrBusType(other));
    });
}

// ==== ActCreateNewLink ==========================================================================

ActCreateNewLink::ActCreateNewLink(CSchematicModifier* modifier, CInstRef from, int fromPin, CInstRef to,
                                   int toInput, bool continued, bool fromIsOutputIndex)
    : ModifierAction(modifier, continued), m_from(from), m_to(to), m_fromPin(fromPin), m_toInput(toInput),
      m_fromIsOutputIndex(fromIsOutputIndex ? 1 : 0) {
    // The text and types have to be read while the link does not exist yet, so this happens at
    // construction and not in Do.
    Prepare();
}

ActCreateNewLink::~ActCreateNewLink() {
    // The link is out after an undo, so the test is the reverse of the one in the delete actions,
    // where it is out after a do.
    if (!m_done)
        DeleteRemovedLink(std::exchange(m_removedLink, nullptr));
}

// Pins number the inputs first and the outputs after them: with three inputs, output index 1 is
// pin 4. The input count is read on each call, so the pin follows a component whose inputs change.
// Without the flag m_fromPin is already a pin number.
int ActCreateNewLink::SourcePin() const {
    return m_fromIsOutputIndex ? m_from.GetInputCount() + m_fromPin : m_fromPin;
}

void ActCreateNewLink::Prepare() {
    m_editItems.RemoveAll();
    // With an invalid end the recorded types stay as they were, -1 on a new action.
    if (!m_from.IsValid() || !m_to.IsValid())
        return;
    // m_editItems ends up pointing at m_editText inside this same object, so the action must not
    // be copied member by member.
    KeepEditText(m_to, m_editText, m_editItems);
    m_toTypeBefore = m_to.GetInputType(m_toInput);
    m_fromTypeBefore = m_from.GetPinType(SourcePin());
    m_toTypeAfter = m_fromTypeAfter = -1;
}

void ActCreateNewLink::Do() {
    // Done again after an undo (a link made during a drag is recorded after the move): the link
    // the undo took away is this action's and a new one is made.
    DeleteRemovedLink(std::exchange(m_removedLink, nullptr));
    // Recorded for all links at both components, before MakeLink can change any numbering.
    m_ordersBefore.clear();
    for (const CInstRef& end : {m_from, m_to})
        for (CLink* l : end.GetLinks(true, true))
            m_ordersBefore.push_back({l, l->m_outOrder, l->m_inOrder});
    m_endTypes.clear();
    // The source is listed second, so on undo its types are given back before those of the target.
    AddConnectorTypes({m_to, m_from}, m_endTypes);
    // Stays null when no link could be made, and Undo relies on that.
    m_madeLink = m_from.MakeLink(SourcePin(), m_to, m_toInput, true);
    // Read again because adapting connectors may have taken a new type from the link;
    // RelinkWireless uses these values after an undo.
    m_toTypeAfter = m_to.GetInputType(m_toInput);
    m_fromTypeAfter = m_from.GetPinType(SourcePin());
}

void ActCreateNewLink::Undo() {
    // Only the link Do made goes: on a synchronised copy that lacks a connector Do made none, and
    // the last link at the input is another one.
    if (!m_madeLink)
        return;
    m_madeLink->Remove(true);
    // From here the link belongs to this action. m_madeLink keeps its value, because Redo puts the
    // same object back and the next Undo has to find it.
    m_removedLink = m_madeLink;
    // Has to follow the removal, which renumbers the remaining links. It goes through the links
    // present now and looks each one up, so a recorded link that no longer exists is not touched.
    for (const CInstRef& end : {m_from, m_to})
        for (CLink* l : end.GetLinks(true, true))
            for (const KeptOrder& k : m_ordersBefore)
                if (k.link == l) {
                    l->m_outOrder = k.outOrder;
                    l->m_inOrder = k.inOrder;
                }
    GiveBackEndTypes(m_endTypes);
    if (m_editItems.GetSize() > 0 && m_to.IsValid())
        m_to.GetInst()->SetEditItems(&m_editItems);
}

// Puts the same link object back instead of making another, so pointers held to it stay good. The
// records of the last Do are kept for the next Undo.
void ActCreateNewLink::Redo() {
    if (m_removedLink)
        m_to.RestoreLink(std::exchange(m_removedLink, nullptr));
}

ModifierAction* ActCreateNewLink::CloneForCopy(CInstRef source, CInstRef copy) {
    // The constructor runs Prepare on the translated ends, so the clone records the text and types
    // of the copy, not those of the source.
    return new ActCreateNewLink(m_modifier, m_from.Translate(source, copy), m_fromPin,
                                m_to.Translate(source, copy), m_toInput, m_continued != 0,
                                m_fromIsOutputIndex != 0);
}

bool ActCreateNewLink::NeedsReinitialise() const {
    // Checks that both connectors exist before their types are asked for; when one is missing the
    // answer is yes.
    if (m_toInput < 0 || m_toInput >= m_to.GetInputCount() || !m_from.IsOutputPin(SourcePin()))
        return true;
    return CarriesVoices(m_to.GetInputType(m_toInput)) || CarriesVoices(m_from.GetPinType(SourcePin())) ||
           StreamTypesMoved(m_endTypes, m_done != 0);
}

void ActCreateNewLink::ResendValues(bool, bool, bool) {
    m_from.ResendWirelessInput();
    m_to.ResendWirelessOutput();
}

// The type handed over is the one from the other side of the step: after a do the type from before
// it, after an undo the type the link had brought.
bool ActCreateNewLink::RelinkWireless(bool, bool, bool undone) {
    RelinkIfWireless(m_to, undone ? m_toTypeAfter : m_toTypeBefore);
    RelinkIfWireless(m_from, undone ? m_fromTypeAfter : m_fromTypeBefore);
    return true;
}

// ==== ActMoveLink ===============================================================================

ActMoveLink::ActMoveLink(CSchematicModifier* modifier, CInstRef a, int inputA, CInstRef b, int inputB)
    : ModifierAction(modifier, false), m_fromInputOwner(a), m_fromInput(inputA), m_toInputOwner(b),
      m_toInput(inputB) {}

void ActMoveLink::Do() {
    CLink* link = m_fromInputOwner.GetLastInputLink(m_fromInput);
    // The place in the module has to be read before the move changes it.
    const int pos = ModulePosition(link);
    KeepEditText(m_toInputOwner, m_editText, m_editItems);
    KeepEditTexts({m_fromInputOwner}, m_fromTexts);
    // KeepEndTypes clears the list, so it comes first and the component at input B is appended to
    // it.
    KeepEndTypes({link}, m_endTypes);
    AddConnectorTypes({m_toInputOwner}, m_endTypes);
    m_moved = m_fromInputOwner.MoveInputLink(m_fromInput, m_toInputOwner, m_toInput);
    // Only a move that took place replaces the recorded position.
    if (m_moved)
        m_movedFromPos = pos;
}

void ActMoveLink::Undo() {
    // A move that found no link (a synchronised copy that lacks it) has nothing to give back:
    // the last link at input B is another one.
    if (!m_moved)
        return;
    // Fetched while the link is still the last one at input B; after the move back it could no
    // longer be found there.
    CLink* link = m_toInputOwner.GetLastInputLink(m_toInput);
    // Back to its former place in the module's link array, not to the end.
    if (m_toInputOwner.MoveInputLink(m_toInput, m_fromInputOwner, m_fromInput)) {
        PlaceInModule(link, m_movedFromPos);
        // Input B has lost the link by now and input A has it back, so neither text is overwritten
        // again by the move.
        if (m_editItems.GetSize() > 0)
            m_toInputOwner.GetInst()->SetEditItems(&m_editItems);
        GiveBackEditTexts(m_fromTexts);
        GiveBackEndTypes(m_endTypes);
    }
}

ModifierAction* ActMoveLink::CloneForCopy(CInstRef source, CInstRef copy) {
    return new ActMoveLink(m_modifier, m_fromInputOwner.Translate(source, copy), m_fromInput,
                           m_toInputOwner.Translate(source, copy), m_toInput);
}

bool ActMoveLink::NeedsReinitialise() const {
    return CarriesVoices(m_fromInputOwner.GetInputType(m_fromInput)) ||
           CarriesVoices(m_toInputOwner.GetInputType(m_toInput)) || StreamTypesMoved(m_endTypes, m_done != 0);
}

void ActMoveLink::ResendValues(bool, bool, bool) {
    m_fromInputOwner.ResendWirelessOutput();
    m_toInputOwner.ResendWirelessOutput();
}

// Works the same in both directions and needs no recorded types, unlike the create and delete
// actions.
bool ActMoveLink::RelinkWireless(bool, bool, bool) {
    if (m_fromInputOwner.IsWireless())
        m_fromInputOwner.RelinkWireless();
    if (m_toInputOwner.IsWireless())
        m_toInputOwner.RelinkWireless();
    return true;
}

// ==== ActMoveLinkPos ============================================================================

ActMoveLinkPos::ActMoveLinkPos(CSchematicModifier* modifier, CInstRef owner, int input, int oldPos,
                               int newPos)
    : ModifierAction(modifier, true), m_owner(owner), m_input(input), m_oldPos(oldPos), m_newPos(newPos) {}

void ActMoveLinkPos::Do() {
    // The places the link really left and reached: -1 or a place past the end means the last
    // one, and a replay on a copy with fewer links there reads the same numbers against its own
    // count. Undo moves it back from where it went.
    m_movedFrom = m_movedTo = -1;
    const int n = m_input >= 0 && m_input < m_owner.GetInputCount()
                      ? m_owner.GetInst()->GetInput(m_input)->GetLinkCount()
                      : 0;
    // With three links, an old position of -1 becomes 2, and a new position of -1 or 3 becomes 2
    // as well. With no links the result is -1 or a place not below the count, and the test below
    // stops the move.
    const int from = m_oldPos < 0 ? n - 1 : m_oldPos;
    const int to = m_newPos < 0 || m_newPos >= n ? n - 1 : m_newPos;
    KeepEditTexts({m_owner}, m_texts);
    KeepConnectorTypes(m_owner, m_types);
    // The positions as given are tested too, since -2 would otherwise pass for the last link and a
    // new position of 4 with three links would be taken as 2. On every early return m_movedFrom
    // stays -1.
    if (m_oldPos < -1 || m_newPos < -1 || m_newPos > n || from < 0 || from >= n ||
        !m_owner.MoveInputLinkPosition(m_input, from, to))
        return;
    m_movedFrom = from;
    m_movedTo = to;
}

void ActMoveLinkPos::Undo() {
    if (m_movedFrom < 0)
        return;
    // The same move with the ends swapped: a link taken from 2 to 0 goes from 0 to 2. Types and
    // texts follow, because the new order can change both.
    m_owner.MoveInputLinkPosition(m_input, m_movedTo, m_movedFrom);
    GiveBackEndTypes(m_types);
    GiveBackEditTexts(m_texts);
}

ModifierAction* ActMoveLinkPos::CloneForCopy(CInstRef source, CInstRef copy) {
    return new ActMoveLinkPos(m_modifier, m_owner.Translate(source, copy), m_input, m_oldPos, m_newPos);
}

bool ActMoveLinkPos::NeedsReinitialise() const {
    // Tests for stream and bus types only, not CarriesVoices: a changed order of MIDI or Voices
    // links does not ask for a reinitialise by itself.
    return IsStreamOrBusType(m_owner.GetInputType(m_input)) || StreamTypesMoved(m_types, m_done != 0);
}

// ==== ActDeleteTopLink ==========================================================================

ActDeleteTopLink::ActDeleteTopLink(CSchematicModifier* modifier, CInstRef owner, int input)
    : ModifierAction(modifier, false), m_owner(owner), m_input(input) {
    // Looked up before anything is removed; with no link at the input both types are -1.
    CLink* top = owner.GetLastInputLink(input);
    m_inTypeBefore = InputType(top);
    m_outTypeBefore = OutputType(top);
}

ActDeleteTopLink::~ActDeleteTopLink() {
    // After an undo the link is back in the schematic while m_removedLink still points to it, so
    // m_done has to decide and not the pointer.
    if (m_done)
        DeleteRemovedLink(std::exchange(m_removedLink, nullptr));
}

void ActDeleteTopLink::Do() {
    // Text and types are recorded while the link is still connected, since KeepEndTypes finds the
    // components through its ends.
    KeepEditTexts({m_owner}, m_keptTexts);
    KeepEndTypes({m_owner.GetLastInputLink(m_input)}, m_endTypes);
    m_removedLink = m_owner.RemoveLastInputLink(m_input);
    if (m_removedLink) {
        // Relies on a removed link still knowing its two connectors, as ResendValues and
        // RelinkWireless do.
        m_inTypeAfter = InputType(m_removedLink);
        m_outTypeAfter = OutputType(m_removedLink);
    }
}

void ActDeleteTopLink::Undo() {
    if (m_removedLink) {
        // The pointer is not cleared, because the wireless steps after an undo read both ends from
        // it.
        m_owner.RestoreLink(m_removedLink);
        GiveBackEditTexts(m_keptTexts);
        GiveBackEndTypes(m_endTypes);
    }
}

ModifierAction* ActDeleteTopLink::CloneForCopy(CInstRef source, CInstRef copy) {
    return new ActDeleteTopLink(m_modifier, m_owner.Translate(source, copy), m_input);
}

bool ActDeleteTopLink::NeedsReinitialise() const {
    if (m_input < 0 || m_input >= m_owner.GetInputCount())
        return true;
    return CarriesVoices(m_owner.GetInputType(m_input)) || StreamTypesMoved(m_endTypes, m_done != 0);
}

void ActDeleteTopLink::ResendValues(bool, bool, bool) {
    OutputOwner(m_removedLink).ResendWirelessInput();
    InputOwner(m_removedLink).ResendWirelessOutput();
}

bool ActDeleteTopLink::RelinkWireless(bool, bool, bool undone) {
    // Both ends come from the removed link: nothing to do when none was removed.
    if (!m_removedLink)
        return false;
    RelinkIfWireless(InputOwner(m_removedLink), undone ? m_inTypeAfter : m_inTypeBefore);
    RelinkIfWireless(OutputOwner(m_removedLink), undone ? m_outTypeAfter : m_outTypeBefore);
    return true;
}

// ==== ActDeleteLink =============================================================================

ActDeleteLink::ActDeleteLink(CSchematicModifier* modifier, CInstRef from, int fromPin, CInstRef to,
                             int toInput)
    : ModifierAction(modifier, false), m_from(from), m_to(to), m_fromPin(fromPin), m_toInput(toInput) {
    // Read from the connectors and not from a link, so both are recorded even if no link joins
    // them. fromPin is a pin number here, with no output index form.
    m_toTypeBefore = to.GetInputType(toInput);
    m_fromTypeBefore = from.GetPinType(fromPin);
}

ActDeleteLink::~ActDeleteLink() {
    if (m_done)
        DeleteRemovedLink(std::exchange(m_removedLink, nullptr));
}

void ActDeleteLink::Do() {
    KeepEditTexts({m_to}, m_keptTexts);
    // Searches with the same arguments as the removal below, so the types recorded are those at
    // the ends of the link that goes. When none matches, nothing is recorded and m_removedLink
    // becomes null.
    KeepEndTypes({m_to.FindInputLinkFrom(m_toInput, m_from, m_fromPin)}, m_endTypes);
    m_removedLink = m_to.RemoveInputLinkFrom(m_toInput, m_from, m_fromPin);
    m_toTypeAfter = m_to.GetInputType(m_toInput);
    m_fromTypeAfter = m_from.GetPinType(m_fromPin);
}

void ActDeleteLink::Undo() {
    if (m_removedLink) {
        m_to.RestoreLink(m_removedLink);
        GiveBackEditTexts(m_keptTexts);
        GiveBackEndTypes(m_endTypes);
    }
}

ModifierAction* ActDeleteLink::CloneForCopy(CInstRef source, CInstRef copy) {
    return new ActDeleteLink(m_modifier, m_from.Translate(source, copy), m_fromPin,
                             m_to.Translate(source, copy), m_toInput);
}

bool ActDeleteLink::NeedsReinitialise() const {
    if (m_toInput < 0 || m_toInput >= m_to.GetInputCount())
        return true;
    return CarriesVoices(m_to.GetInputType(m_toInput)) || StreamTypesMoved(m_endTypes, m_done != 0);
}

void ActDeleteLink::ResendValues(bool, bool, bool) {
    m_from.ResendWirelessInput();
    m_to.ResendWirelessOutput();
}

bool ActDeleteLink::RelinkWireless(bool, bool, bool undone) {
    RelinkIfWireless(m_to, undone ? m_toTypeAfter : m_toTypeBefore);
    RelinkIfWireless(m_from, undone ? m_fromTypeAfter : m_fromTypeBefore);
    return true;
}

// ==== ActRemoveLinks ============================================================================

ActRemoveLinks::ActRemoveLinks(CSchematicModifier* modifier, std::vector<CInstRef> items)
    : ModifierAction(modifier, false), m_items(std::move(items)) {}

ActRemoveLinks::~ActRemoveLinks() {
    // Once undone, the links belong to the schematic again and only the list is dropped.
    if (m_done)
        for (CLink* link : m_removedLinks)
            DeleteRemovedLink(link);
    m_removedLinks.clear();
}

void ActRemoveLinks::Do() {
    // Forgets the pointers without deleting: when the action is done again, the undo before it has
    // put these links back.
    m_removedLinks.clear();
    std::vector<CInstRef> owners;
    std::vector<CLink*> links;
    // Everything is recorded before the first removal, as taking out one component's links can
    // already change connectors at another. A link between two items is collected twice, and the
    // Keep functions drop the repeated components.
    for (const CInstRef& c : m_items)
        for (CLink* link : c.GetLinks(true, true)) {
            owners.push_back(InputOwner(link));
            links.push_back(link);
        }
    KeepEditTexts(owners, m_keptTexts);
    KeepEndTypes(links, m_endTypes);
    for (const CInstRef& c : m_items)
        for (CLink* link : c.RemoveAllLinks())
            m_removedLinks.push_back(link);
}

void ActRemoveLinks::Undo() {
    // Links taken out as A, B, C come back as C, B, A, so each returns to the surroundings it was
    // taken from. Texts and types wait until the last link is back, because any of them may push a
    // value.
    for (auto it = m_removedLinks.rbegin(); it != m_removedLinks.rend(); ++it)
        (*it)->Restore();
    GiveBackEditTexts(m_keptTexts);
    GiveBackEndTypes(m_endTypes);
}

ModifierAction* ActRemoveLinks::CloneForCopy(CInstRef source, CInstRef copy) {
    return new ActRemoveLinks(m_modifier, TranslateAll(m_items, source, copy));
}

void ActRemoveLinks::ResendValues(bool, bool, bool) {
    for (CLink* link : m_removedLinks) {
        OutputOwner(link).ResendWirelessInput();
        InputOwner(link).ResendWirelessOutput();
    }
}

bool ActRemoveLinks::RelinkWireless(bool, bool, bool) {
    // Types are read from the connectors of each removed link at the time of the call, so no pair
    // of types from before and after is kept here.
    for (CLink* link : m_removedLinks) {
        RelinkIfWireless(OutputOwner(link), OutputType(link));
        RelinkIfWireless(InputOwner(link), InputType(link));
    }
    return true;
}
