#include "editor/undo/property_actions.h"

#include <algorithm>

#include "components/gui/controls/dialog_components.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"

#include "editor/undo/link_actions.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/module_io.h"
#include "model/module_wiring.h"
#include "model/wireless_link.h"
#include "platform/base/containers.h"

namespace {

void SetText(CInstRef target, CString& text) {
    if (!target.IsValid())
        return;
    CPtrArray items;
    items.Add(&text);
    target.GetInst()->SetEditItems(&items);
}

// Module connector components and wireless ends keep how their connector adapts next to its
// type.
BYTE* AdaptFlagsOf(CInstRef target) {
    if (auto* in = dynamic_cast<CInstAllIn*>(target.GetInst()))
        return &in->m_adaptFlags;
    if (auto* out = dynamic_cast<CInstAllOut*>(target.GetInst()))
        return &out->m_adaptFlags;
    if (auto* out = dynamic_cast<CInstWirelessOut*>(target.GetInst()))
        return &out->m_typeFlags;
    if (auto* in = dynamic_cast<CInstWirelessIn*>(target.GetInst()))
        return &in->m_typeFlags;
    return nullptr;
}

// The target's counterpart in a synchronised copy for the actions that hand the component a
// value through its edit items: only a component of the target's kind. In a copy that drifted
// apart the place may hold another kind, which would read the value as something else (a text
// as a colour).
CInstRef SameKindIn(CInstRef target, CInstRef source, CInstRef copy) {
    const CInstRef t = target.Translate(source, copy);
    return t.IsValid() && t.GetTypeId() == target.GetTypeId() ? t : CInstRef();
}

// The component's own text, for a copy that drifted apart from the source: undo gives the copy
// its own text back.
CString CurrentText(CInstRef c, CInstRef source, const CString& fallback) {
    // Only a component of the source's kind is asked (the base answer is an error message).
    if (!c.IsValid() || c.GetTypeId() != source.GetTypeId())
        return fallback;
    CPtrArray* data = c.GetInst()->GetData();
    CString text =
        data && data->GetSize() > 0 && data->GetAt(0) ? *static_cast<CString*>(data->GetAt(0)) : fallback;
    delete data;
    return text;
}

// The copy's own colour, as for the texts: a Colour Dialog's colour; the fallback for any
// other component.
int CurrentColour(CInstRef c, CInstRef source, int fallback) {
    if (!c.IsValid() || c.GetTypeId() != source.GetTypeId())
        return fallback;
    if (const auto* dialog = dynamic_cast<const CInstColourDialog*>(c.GetInst()))
        return int(dialog->m_colour);
    return fallback;
}

} // namespace

// ==== ActRenameComponent ========================================================================

ActRenameComponent::ActRenameComponent(CSchematicModifier* modifier, CInstRef target, CString newName)
    : ModifierAction(modifier, false), m_target(target), m_newName(std::move(newName)) {
    if (target.IsValid())
        m_oldName = target.GetInst()->m_caption;
    if (auto* in = dynamic_cast<CInstAllIn*>(target.GetInst()))
        m_oldHelp = in->m_label;
}

void ActRenameComponent::Do() {
    m_target.SetDisplayCaption(m_newName);
}

void ActRenameComponent::Undo() {
    if (!m_target.IsValid())
        return;
    m_target.GetInst()->m_caption = m_oldName;
    if (auto* in = dynamic_cast<CInstAllIn*>(m_target.GetInst()))
        in->m_label = m_oldHelp;
}

ModifierAction* ActRenameComponent::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = m_target.Translate(source, copy);
    return t.IsValid() ? new ActRenameComponent(m_modifier, t, m_newName) : nullptr;
}

void ActRenameComponent::ResendValues(bool, bool, bool) {
    if (m_target.IsWireless())
        m_target.SendInitialValuesQuietly();
}

bool ActRenameComponent::RelinkWireless(bool, bool, bool undone) {
    if (!m_target.IsWireless())
        return false;
    const WORD type = WORD(m_target.GetPinCount() > 0 ? m_target.GetPinType(0) : 0);
    m_target.RelinkWirelessAs(type, undone ? m_newName : m_oldName);
    return true;
}

// ==== Texts =====================================================================================

ActChangeCode::ActChangeCode(CSchematicModifier* modifier, CInstRef target, CString oldText, CString newText)
    : ModifierAction(modifier, false), m_target(target), m_oldText(std::move(oldText)),
      m_newText(std::move(newText)) {}

void ActChangeCode::Do() {
    SetText(m_target, m_newText);
}

void ActChangeCode::Undo() {
    SetText(m_target, m_oldText);
}

ModifierAction* ActChangeCode::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = SameKindIn(m_target, source, copy);
    return t.IsValid() ? new ActChangeCode(m_modifier, t, CurrentText(t, m_target, m_oldText), m_newText)
                       : nullptr;
}

ActChangeEdit::ActChangeEdit(CSchematicModifier* modifier, CInstRef target, CString oldText, CString newText)
    : ModifierAction(modifier, false), m_target(target), m_oldText(std::move(oldText)),
      m_newText(std::move(newText)) {}

void ActChangeEdit::Do() {
    SetText(m_target, m_newText);
}

void ActChangeEdit::Undo() {
    SetText(m_target, m_oldText);
}

ModifierAction* ActChangeEdit::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = SameKindIn(m_target, source, copy);
    return t.IsValid() ? new ActChangeEdit(m_modifier, t, CurrentText(t, m_target, m_oldText), m_newText)
                       : nullptr;
}

ActFileDialog::ActFileDialog(CSchematicModifier* modifier, CInstRef target, CString oldPath, CString newPath,
                             bool)
    : ModifierAction(modifier, false), m_target(target), m_oldPath(std::move(oldPath)),
      m_newPath(std::move(newPath)) {}

void ActFileDialog::Do() {
    SetText(m_target, m_newPath);
}

void ActFileDialog::Undo() {
    SetText(m_target, m_oldPath);
}

ModifierAction* ActFileDialog::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = SameKindIn(m_target, source, copy);
    return t.IsValid()
               ? new ActFileDialog(m_modifier, t, CurrentText(t, m_target, m_oldPath), m_newPath, false)
               : nullptr;
}

ActColourDialog::ActColourDialog(CSchematicModifier* modifier, CInstRef target, int oldColour, int newColour,
                                 bool)
    : ModifierAction(modifier, false), m_target(target), m_oldColour(oldColour), m_newColour(newColour) {}

void ActColourDialog::Do() {
    if (!m_target.IsValid())
        return;
    CPtrArray items;
    items.Add(&m_newColour);
    m_target.GetInst()->SetEditItems(&items);
}

void ActColourDialog::Undo() {
    if (!m_target.IsValid())
        return;
    CPtrArray items;
    items.Add(&m_oldColour);
    m_target.GetInst()->SetEditItems(&items);
}

ModifierAction* ActColourDialog::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = SameKindIn(m_target, source, copy);
    return t.IsValid() ? new ActColourDialog(m_modifier, t, CurrentColour(t, m_target, m_oldColour),
                                             m_newColour, false)
                       : nullptr;
}

// ==== ActChangeConnectorType ====================================================================

ActChangeConnectorType::ActChangeConnectorType(CSchematicModifier* modifier, CInstRef target, int pin,
                                               int newType)
    : ModifierAction(modifier, false), m_target(target), m_pin(pin), m_oldType(target.GetPinType(pin)),
      m_newType(newType) {
    if (const BYTE* flags = AdaptFlagsOf(target))
        m_oldAdaptFlags = *flags;
}

void ActChangeConnectorType::Do() {
    if (m_target.IsValid())
        m_target.SetPinType(m_pin, m_newType);
}

void ActChangeConnectorType::Undo() {
    if (!m_target.IsValid())
        return;
    m_target.SetPinType(m_pin, m_oldType);
    // Re-typing may adapt (a "none" connector takes its partner's type): the stored type and
    // flags go back as they were.
    if (m_target.GetPinType(m_pin) != m_oldType) {
        if (m_target.IsInputPin(m_pin))
            m_target.GetInst()->GetInput(m_pin)->SetType(m_oldType);
        else if (m_target.IsOutputPin(m_pin))
            m_target.GetInst()->GetOutput(m_pin - m_target.GetInputCount())->SetType(m_oldType);
    }
    if (BYTE* flags = AdaptFlagsOf(m_target); flags && m_oldAdaptFlags >= 0)
        *flags = BYTE(m_oldAdaptFlags);
}

ModifierAction* ActChangeConnectorType::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = m_target.Translate(source, copy);
    return t.IsValid() ? new ActChangeConnectorType(m_modifier, t, m_pin, m_newType) : nullptr;
}

bool ActChangeConnectorType::NeedsReinitialise() const {
    return IsStreamOrBusType(m_oldType) || IsStreamOrBusType(m_newType);
}

void ActChangeConnectorType::ResendValues(bool, bool, bool) {
    if (m_target.IsWireless())
        m_target.SendInitialValuesQuietly();
}

bool ActChangeConnectorType::RelinkWireless(bool, bool, bool undone) {
    if (!m_target.IsWireless())
        return false;
    m_target.RelinkWirelessAs(WORD(undone ? m_newType : m_oldType), m_target.GetDisplayCaption());
    return true;
}

// ==== Receiver places ===========================================================================

void CollectReceiverOrders(CInstCustom* module, bool withOwnPanel, ReceiverOrders& out) {
    if (!module)
        return;
    auto add = [&](CInst* c) {
        if (c && c->IsWirelessIn())
            out.emplace_back(static_cast<CWirelessInBase*>(c), static_cast<CWirelessInBase*>(c)->m_order);
    };
    if (withOwnPanel && module->m_pPanelWiring)
        add(module->m_pPanelWiring->m_pReceiver);
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        add(c);
        if (c && c->IsModule())
            CollectReceiverOrders(static_cast<CInstCustom*>(c), true, out);
    }
}

void GiveBackReceiverOrders(const ReceiverOrders& orders) {
    for (const auto& [receiver, order] : orders)
        receiver->m_order = order;
    // Their sources' lists follow the places. A receiver out of the schematic may still name a
    // transmitter that is gone: only those the engine lists are asked, compared by address.
    for (const auto& entry : orders) {
        CSynth* synth = entry.first->GetSynth();
        if (!synth)
            continue;
        const auto& live = synth->m_wirelessOutputs;
        for (CWirelessOutBase* source : entry.first->SourceList())
            if (std::any_of(live.begin(), live.end(), [source](CInstWirelessOut* w) {
                    return static_cast<CWirelessOutBase*>(w) == source;
                }))
                source->SortReceiversByOrder();
    }
}

// ==== Toggles ===================================================================================

ActMakeProperty::ActMakeProperty(CSchematicModifier* modifier, CInstRef target)
    : ModifierAction(modifier, false), m_target(target) {}

void ActMakeProperty::Do() {
    m_target.UpdatePropertyBinding();
}

ModifierAction* ActMakeProperty::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = m_target.Translate(source, copy);
    return t.IsValid() ? new ActMakeProperty(m_modifier, t) : nullptr;
}

ActTogglePurgeable::ActTogglePurgeable(CSchematicModifier* modifier, CInstRef module)
    : ModifierAction(modifier, false), m_target(module) {}

void ActTogglePurgeable::Do() {
    if (m_target.IsModule())
        m_target.ToggleLeftOut();
}

ModifierAction* ActTogglePurgeable::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = m_target.Translate(source, copy);
    return t.IsValid() ? new ActTogglePurgeable(m_modifier, t) : nullptr;
}

namespace {

CInstCustom* TopModule(CInstCustom* m) {
    while (m && m->m_pParentInstCustom)
        m = m->m_pParentInstCustom;
    return m;
}

} // namespace

ActToggleAutoGUI::ActToggleAutoGUI(CSchematicModifier* modifier, CInstRef module)
    : ModifierAction(modifier, false), m_target(module) {}

void ActToggleAutoGUI::Do() {
    CInstCustom* m = m_target.GetModule();
    if (!m)
        return;
    const bool had = m->m_pPanelWiring != nullptr;
    m_orders.clear();
    // Every receiver's place: the module's own panel receiver, switched off and on again, goes
    // back into its source's list by its stored place, wherever the list's length lets it; the
    // transmitters around the module relink when its transmitter comes on and renumber theirs.
    CollectReceiverOrders(TopModule(m), true, m_orders);
    m_target.ToggleFrontPanel();
    m_created = !had && m->m_pPanelWiring != nullptr;
}

void ActToggleAutoGUI::Undo() {
    CInstCustom* m = m_target.GetModule();
    if (!m)
        return;
    m_target.ToggleFrontPanel();
    // Parts the toggle built are dropped again: the module is saved as it was.
    if (m_created && m->m_pPanelWiring && !m->m_pPanelWiring->m_bOn) {
        delete m->m_pPanelWiring;
        m->m_pPanelWiring = nullptr;
        m->UpdatePanel();
    }
    // The state after Do is back, so the receivers collected then are all still there.
    GiveBackReceiverOrders(m_orders);
}

ModifierAction* ActToggleAutoGUI::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = m_target.Translate(source, copy);
    return t.IsValid() ? new ActToggleAutoGUI(m_modifier, t) : nullptr;
}

bool ActToggleAutoGUI::RelinkWireless(bool, bool, bool undone) {
    if (!m_target.IsModule())
        return false;
    m_target.RelinkAllWirelessOutputs();
    m_target.RelinkWireless();
    // A panel transmitter that came on takes the receivers below it back from the transmitters
    // around it, which found them while it was off.
    if (CInstCustom* m = m_target.GetModule(); m && m->GetPanelWirelessOut())
        m->OnWirelessChanged(m->GetPanelWirelessOut(), -1, CString());
    // The relinks renumber View receivers: after an undo they get the places of before again,
    // gaps included. Only those still in the schematic: a repeat on a copy nested in this one may
    // have built panel parts that its undo, done meanwhile, deleted (compared by address, not
    // read).
    if (undone) {
        ReceiverOrders now, kept;
        CollectReceiverOrders(TopModule(m_target.GetModule()), true, now);
        for (const auto& entry : m_orders)
            if (std::any_of(now.begin(), now.end(), [&](const auto& n) { return n.first == entry.first; }))
                kept.push_back(entry);
        GiveBackReceiverOrders(kept);
    }
    return true;
}

ActToggleAutoPGUI::ActToggleAutoPGUI(CSchematicModifier* modifier, CInstRef module)
    : ModifierAction(modifier, false), m_target(module) {}

void ActToggleAutoPGUI::Do() {
    CInstCustom* m = m_target.GetModule();
    if (!m)
        return;
    const bool had = m->m_pPropsWiring != nullptr;
    m_target.ToggleProperties();
    m_created = !had && m->m_pPropsWiring != nullptr;
}

void ActToggleAutoPGUI::Undo() {
    CInstCustom* m = m_target.GetModule();
    if (!m)
        return;
    m_target.ToggleProperties();
    if (m_created && m->m_pPropsWiring && !m->m_pPropsWiring->m_bOn) {
        delete m->m_pPropsWiring;
        m->m_pPropsWiring = nullptr;
        m->UpdatePanel();
    }
}

ModifierAction* ActToggleAutoPGUI::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef t = m_target.Translate(source, copy);
    return t.IsValid() ? new ActToggleAutoPGUI(m_modifier, t) : nullptr;
}

bool ActToggleAutoPGUI::RelinkWireless(bool, bool, bool) {
    if (!m_target.IsModule())
        return false;
    m_target.RelinkAllWirelessOutputs();
    return true;
}

// ==== ActChangeSync =============================================================================

ActChangeSync::ActChangeSync(CSchematicModifier* modifier, std::vector<CInstRef> modules, WORD newNumber,
                             bool keepPainter)
    : ModifierAction(modifier, false), m_modules(std::move(modules)), m_newNumber(newNumber),
      m_keepPainter(keepPainter ? 1 : 0) {
    for (const CInstRef& m : m_modules)
        m_oldNumbers.push_back(m.GetSyncId());
}

void ActChangeSync::Do() {
    for (const CInstRef& m : m_modules)
        m.SetSyncId(m_newNumber);
}

void ActChangeSync::Undo() {
    for (size_t i = 0; i < m_modules.size(); ++i)
        m_modules[i].SetSyncId(WORD(m_oldNumbers[i]));
}
