#include "editor/undo/structure_actions.h"

#include <algorithm>

#include "editor/model/schematic_modifier.h"
#include "editor/refs/ref_sets.h"
#include "model/inst_custom.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"

namespace {

bool IsInItsModule(CInstRef c) {
    CInstCustom* parent = c.GetParent().GetModule();
    if (!parent)
        return false;
    for (int i = 0; i < parent->GetInstCount(); ++i)
        if (parent->GetContents()->GetInst(i) == c.GetInst())
            return true;
    return false;
}

// Every listed component is in the schematic: in its module, and that module in its own, up to
// the root. A repeat on a synchronised copy (a continued action) that the same step took out (a
// copy nested in what the first action deleted or grouped) finds its components out of it.
bool AllInSchematic(const std::vector<CInstRef>& list, CInstRef root) {
    for (const CInstRef& c : list) {
        CInstRef m = c;
        while (m.IsValid() && m != root && IsInItsModule(m))
            m = m.GetParent();
        if (m != root)
            return false;
    }
    return true;
}

// The links at the listed components, each once.
std::vector<CLink*> LinksOf(const std::vector<CInstRef>& list) {
    std::vector<CLink*> links;
    for (const CInstRef& c : list)
        for (CLink* link : c.GetLinks(true, true))
            if (std::find(links.begin(), links.end(), link) == links.end())
                links.push_back(link);
    return links;
}

// Destroys components the action took out of the schematic (some may have gone already with a
// component above them).
void DestroyAll(const std::vector<CInstRef>& list) {
    for (const CInstRef& c : list)
        CSchematicModifier::DestroyTakenOut(c);
}

void SendQuietly(const std::vector<CInstRef>& list) {
    for (const CInstRef& c : list)
        c.SendInitialValuesQuietly();
}

void RelinkAll(const std::vector<CInstRef>& list) {
    for (const CInstRef& c : list) {
        c.RelinkAllWirelessOutputs();
        c.RelinkWireless();
    }
}

// The wireless receivers in the listed components, with their places: receivers themselves,
// and those inside modules, their panel receivers included.
ReceiverOrders ReceiversIn(const std::vector<CInstRef>& list) {
    ReceiverOrders found;
    for (const CInstRef& c : list) {
        if (CInstCustom* m = c.GetModule())
            CollectReceiverOrders(m, true, found);
        else if (c.IsValid() && c.GetInst()->IsWirelessIn()) {
            auto* r = static_cast<CWirelessInBase*>(c.GetInst());
            found.emplace_back(r, r->m_order);
        }
    }
    return found;
}

ReceiverOrders UnsourcedReceiversIn(const std::vector<CInstRef>& list) {
    ReceiverOrders out;
    for (const auto& entry : ReceiversIn(list))
        if (!entry.first->HasSources())
            out.push_back(entry);
    return out;
}

// Made components come back on redo as Do left them: the receivers no transmitter had found
// then lose the transmitters the relink after Do gave them and get their places of then back.
// The relink after redo finds them unsourced again and numbers them as it did after Do; with
// their old transmitters they went back into those lists at their stored places, unset places
// included, and stayed there. Called while the components are out of the schematic; the kept
// pointers are only compared.
void ForgetSourcesOfFresh(const std::vector<CInstRef>& list, const ReceiverOrders& fresh) {
    if (fresh.empty())
        return;
    for (const auto& [r, order] : ReceiversIn(list)) {
        const auto at =
            std::find_if(fresh.begin(), fresh.end(), [r = r](const auto& f) { return f.first == r; });
        if (at != fresh.end()) {
            r->ClearSources();
            r->m_order = at->second;
        }
    }
}

// A count bounded by the bytes left (each element takes at least one int32).
int ReadCount(CArchive& ar) {
    int count = 0;
    ar >> count;
    if (count < 0 || ULONGLONG(count) > ar.Remaining() / 4)
        throw CArchiveException(CArchiveException::endOfFile, "count beyond the end of the record");
    return count;
}

} // namespace

// ==== ActDropItems ==============================================================================

ActDropItems::ActDropItems(CSchematicModifier* modifier, int dx, int dy, std::vector<CInstRef> items)
    : ModifierAction(modifier, false), m_dx(dx), m_dy(dy), m_items(std::move(items)) {}

ActDropItems::~ActDropItems() {
    if (m_done)
        return;
    if (m_performed) {
        DestroyAll(m_items);
        return;
    }
    // Never performed (a read-only window refused it): the components are still in their module.
    for (const CInstRef& c : m_items) {
        if (IsInItsModule(c))
            c.RemoveFromParent();
        c.DeleteComponent();
    }
}

void ActDropItems::Do() {
    m_performed = true;
    m_fresh = UnsourcedReceiversIn(m_items);
    if (m_modifier)
        m_modifier->OffsetInstances(m_items, float(m_dx), float(m_dy));
}

void ActDropItems::Undo() {
    if (m_modifier)
        m_modifier->DeleteInstances(m_items);
}

void ActDropItems::Redo() {
    if (!m_modifier)
        return;
    ForgetSourcesOfFresh(m_items, m_fresh);
    m_modifier->RestoreInstances(m_items);
}

ModifierAction* ActDropItems::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef home = m_items.empty() ? m_module : m_items.front().GetParent();
    const CInstRef target = home.Translate(source, copy);
    if (!target.IsModule())
        return nullptr;
    std::vector<CInstRef> copies;
    for (const CInstRef& c : m_items)
        if (const CInstRef d = c.DuplicateInto(target); d.IsValid())
            copies.push_back(d);
    return new ActDropItems(m_modifier, m_dx, m_dy, std::move(copies));
}

bool ActDropItems::NeedsReinitialise() const {
    for (const CInstRef& c : m_items)
        if (c.IsModule())
            return true;
    return false;
}

void ActDropItems::ResendValues(bool done, bool redone, bool) {
    if (done || redone)
        SendQuietly(m_items);
}

bool ActDropItems::RelinkWireless(bool done, bool redone, bool) {
    if (done || redone)
        RelinkAll(m_items);
    return true;
}

bool ActDropItems::Write(CArchive& ar) {
    ar << 0;
    ModifierAction::Write(ar);
    ar << m_dx << m_dy << int(m_items.size());
    for (const CInstRef& c : m_items)
        c.SaveComponent(ar);
    return true;
}

bool ActDropItems::Read(CArchive& ar) {
    ModifierAction::Read(ar);
    ar >> m_dx >> m_dy;
    const int count = ReadCount(ar);
    m_items.clear();
    CInstRef module = m_module;
    CInstCustom* m = module.GetModule();
    if (!m)
        return false;
    // All components are read before any joins the module: a damaged record adds nothing.
    std::vector<CInstRef> loaded;
    bool ok = true;
    try {
        for (int i = 0; i < count && ok; ++i) {
            CInstRef c;
            ok = c.LoadComponent(ar, module);
            if (ok)
                loaded.push_back(c);
        }
    } catch (...) {
        for (const CInstRef& c : loaded)
            c.DeleteComponent();
        throw;
    }
    if (!ok) {
        for (const CInstRef& c : loaded)
            c.DeleteComponent();
        return false;
    }
    for (const CInstRef& c : loaded)
        m->GetContents()->AddInst(c.GetInst());
    m->ArrangeConnectors();
    m_items = loaded;
    return true;
}

// ==== ActPaste ==================================================================================

ActPaste::ActPaste(CSchematicModifier* modifier, CInstRef target, int pasteIndex, bool keepSync, float dx,
                   float dy)
    : ModifierAction(modifier, false), m_target(target), m_pasteIndex(dx != 0 || dy != 0 ? 0 : pasteIndex),
      m_keepSync(keepSync ? 1 : 0), m_dx(dx), m_dy(dy) {}

ActPaste::~ActPaste() {
    if (!m_done)
        DestroyAll(m_items);
}

void ActPaste::Do() {
    if (!m_modifier)
        return;
    m_items = m_modifier->Paste(m_target, m_pasteIndex, m_keepSync != 0, &m_syncPartners);
    m_fresh = UnsourcedReceiversIn(m_items);
    m_modifier->OffsetInstances(m_items, m_dx, m_dy);
    for (size_t i = 0; i < m_items.size() && i < m_syncPartners.size(); ++i)
        for (const CInstRef& p : m_syncPartners[i])
            m_items[i].ShareSyncId(p);
}

void ActPaste::Undo() {
    if (!m_modifier || m_items.empty())
        return;
    m_modifier->DeleteInstances(m_items);
    for (const auto& list : m_syncPartners)
        for (const CInstRef& p : list)
            p.ClearSyncId();
}

void ActPaste::Redo() {
    if (!m_modifier || m_items.empty())
        return;
    ForgetSourcesOfFresh(m_items, m_fresh);
    m_modifier->RestoreInstances(m_items);
    for (size_t i = 0; i < m_items.size() && i < m_syncPartners.size(); ++i)
        for (const CInstRef& p : m_syncPartners[i])
            m_items[i].ShareSyncId(p);
}

ModifierAction* ActPaste::CloneForCopy(CInstRef source, CInstRef copy) {
    const CInstRef target = m_target.Translate(source, copy);
    if (!target.IsModule())
        return nullptr;
    auto* a = new ActPaste(m_modifier, target, m_pasteIndex, m_keepSync != 0, m_dx, m_dy);
    a->m_pasteIndex = m_pasteIndex;
    return a;
}

void ActPaste::ResendValues(bool done, bool redone, bool) {
    if (done || redone)
        SendQuietly(m_items);
}

bool ActPaste::RelinkWireless(bool done, bool redone, bool) {
    if (done || redone)
        RelinkAll(m_items);
    return true;
}

void ActPaste::SelectPasted() {
    if (m_modifier && !m_items.empty())
        m_modifier->SetSelection(m_items);
}

// ==== ActDeleteSelected =========================================================================

ActDeleteSelected::ActDeleteSelected(CSchematicModifier* modifier) : ModifierAction(modifier, false) {
    if (modifier)
        m_items = modifier->GetSelection();
}

ActDeleteSelected::~ActDeleteSelected() {
    if (m_done)
        DestroyAll(m_items);
}

namespace {

// Every listed component translated, or nothing when one has no counterpart in the copy. In a
// copy that drifted apart a place may hold another kind of component or, past its contents, a
// panel part: neither is a counterpart.
bool TranslateAll(const std::vector<CInstRef>& list, CInstRef source, CInstRef copy,
                  std::vector<CInstRef>& out) {
    out.clear();
    for (const CInstRef& c : list) {
        const CInstRef t = c.Translate(source, copy);
        if (!t.IsValid() || !IsInItsModule(t) || t.GetTypeId() != c.GetTypeId())
            return false;
        out.push_back(t);
    }
    return !out.empty();
}

} // namespace

ModifierAction* ActDeleteSelected::CloneForCopy(CInstRef source, CInstRef copy) {
    std::vector<CInstRef> items;
    if (!TranslateAll(m_items, source, copy, items))
        return nullptr;
    auto* a = new ActDeleteSelected(m_modifier);
    a->m_items = std::move(items);
    return a;
}

ModifierAction* ActmakeModule::CloneForCopy(CInstRef source, CInstRef copy) {
    std::vector<CInstRef> items;
    if (!TranslateAll(m_items, source, copy, items))
        return nullptr;
    auto* a = new ActmakeModule(m_modifier);
    a->m_items = std::move(items);
    return a;
}

void ActDeleteSelected::Do() {
    // Components out of the schematic are left alone: put back, they would register with
    // the transmitters of the schematic from out of it.
    if (m_continued && m_modifier && !AllInSchematic(m_items, m_modifier->GetRootModuleRef()))
        m_items.clear();
    KeepLinkedEditTexts(m_items, m_texts);
    KeepEndTypes(LinksOf(m_items), m_endTypes);
    m_orders = ReceiversIn(m_items);
    if (m_modifier)
        m_modifier->DeleteInstances(m_items);
}

void ActDeleteSelected::Undo() {
    if (m_modifier)
        m_modifier->RestoreInstances(m_items);
    // The links coming back pushed their values into edit components and their types into
    // adapting connectors.
    GiveBackEditTexts(m_texts);
    GiveBackEndTypes(m_endTypes);
    // Each receiver went back into its View source's list at its stored place as far as the
    // list was long then: several coming back at once ended out of order.
    GiveBackReceiverOrders(m_orders);
}

void ActDeleteSelected::ResendValues(bool, bool, bool undone) {
    if (undone)
        SendQuietly(m_items);
}

bool ActDeleteSelected::RelinkWireless(bool, bool, bool undone) {
    if (undone)
        for (const CInstRef& c : m_items) {
            c.RelinkAllWirelessOutputs();
            if ((c.IsModule() && c.HasModuleWirelessOut()) || c.IsWirelessOutput())
                c.RelinkWireless();
        }
    for (const CLinkRef& l : CollectBoundaryLinks(m_items)) {
        const CLinkEndRefs e = GetLinkEnds(l);
        if (e.start.IsWireless())
            e.start.RelinkWireless();
        if (e.end.IsWireless())
            e.end.RelinkWireless();
    }
    // The relinks renumber View receivers: after an undo they get the places of before again.
    if (undone)
        GiveBackReceiverOrders(m_orders);
    return true;
}

bool ActDeleteSelected::Write(CArchive& ar) {
    ar << 4;
    ModifierAction::Write(ar);
    ar << int(m_items.size());
    for (const CInstRef& c : m_items)
        c.SaveRef(ar);
    return true;
}

bool ActDeleteSelected::Read(CArchive& ar) {
    ModifierAction::Read(ar);
    const int count = ReadCount(ar);
    m_items.clear();
    const CInstRef root = m_modifier ? m_modifier->GetRootModuleRef() : CInstRef();
    for (int i = 0; i < count; ++i) {
        CInstRef c;
        c.LoadRef(ar, root);
        // Not a hidden panel part: its module owns it.
        if (c.IsValid() && c != root && IsInItsModule(c))
            m_items.push_back(c);
    }
    if (m_modifier)
        m_modifier->SetSelection(m_items);
    return true;
}

// ==== ActmakeModule =============================================================================

ActmakeModule::ActmakeModule(CSchematicModifier* modifier) : ModifierAction(modifier, false) {
    if (modifier)
        m_items = modifier->GetSelection();
}

ActmakeModule::~ActmakeModule() {
    DestroyAll(m_done ? m_items : m_newModules);
}

void ActmakeModule::Do() {
    if (!m_modifier)
        return;
    // As for deletion: nothing to group out of the schematic.
    if (m_continued && !AllInSchematic(m_items, m_modifier->GetRootModuleRef()))
        m_items.clear();
    if (m_items.empty())
        return;
    m_orders.clear();
    // Relinking the grouped components reaches sources in the modules above too.
    CollectReceiverOrders(m_modifier->GetRootModuleRef().GetModule(), true, m_orders);
    KeepLinkedEditTexts(m_items, m_texts);
    KeepEndTypes(LinksOf(m_items), m_endTypes);
    const CInstRef made = m_modifier->MakeModule(m_items);
    if (made.IsValid())
        m_newModules.push_back(made);
    m_fresh = UnsourcedReceiversIn(m_newModules);
    m_modifier->DeleteInstances(m_items);
}

void ActmakeModule::Undo() {
    if (!m_modifier)
        return;
    m_modifier->RestoreInstances(m_items);
    m_modifier->DeleteInstances(m_newModules);
    // The links coming back pushed their values into edit components and their types into
    // adapting connectors.
    GiveBackEditTexts(m_texts);
    GiveBackEndTypes(m_endTypes);
    // The new module's receiver joined its source's and the grouped ones left: the places
    // before are given back.
    GiveBackReceiverOrders(m_orders);
}

void ActmakeModule::Redo() {
    if (!m_modifier)
        return;
    ForgetSourcesOfFresh(m_newModules, m_fresh);
    m_modifier->RestoreInstances(m_newModules);
    m_modifier->DeleteInstances(m_items);
}

void ActmakeModule::ResendValues(bool done, bool redone, bool undone) {
    if (done || redone)
        SendQuietly(m_newModules);
    else if (undone)
        SendQuietly(m_items);
}

bool ActmakeModule::RelinkWireless(bool done, bool redone, bool undone) {
    if ((done || redone) && !m_newModules.empty())
        RelinkAll({m_newModules.front()});
    else if (undone) {
        RelinkAll(m_items);
        GiveBackReceiverOrders(m_orders);
    }
    return true;
}
