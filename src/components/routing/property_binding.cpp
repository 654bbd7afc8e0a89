/*
 * Ties a component to a module it owns. The module's connector components are swapped for property
 * ones that are given this binding, triggers go in and values come out through the module, and the
 * arrangement of its properties panel is kept across module changes and in the archive. BindModule
 * converts the connectors, then applies the kept layout or captures one. That layout is two lists,
 * panel items and receiver orders, matched to the module purely by position. Save and Load also
 * work with no module bound, since the lists live in the binding.
 */
#include "model/property_binding.h"

#include <memory>

#include "components/routing/wireless_out.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/link.h"
#include "model/module_gui_calls.h"
#include "model/module_io.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"

CPropertyBinding::CPropertyBinding(CInst* owner, CInstCustom* module, BYTE triggerIndex)
    : m_pOwner(owner), m_triggerIndex(triggerIndex) {
    if (module)
        BindModule(module);
}

CPropertyBinding::~CPropertyBinding() {
    Clear();
}

void CPropertyBinding::Clear() {
    // The binding owns its module and deletes it here; deleting null does nothing. The layout
    // lists stay as they are.
    delete m_pModule;
    m_pModule = nullptr;
}

void CPropertyBinding::BindModule(CInstCustom* module) {
    // A null module unbinds without deleting the old one, unlike Clear. The layout is captured
    // while the pointer is still set, because CaptureLayout finds no panels without it.
    if (!module) {
        if (m_pModule)
            CaptureLayout();
        m_pModule = nullptr;
        return;
    }
    m_pModule = module;
    ConvertModuleConnectors();
    // One non-empty list is enough to show that a layout was kept, from an earlier module or from
    // Load, and it wins over the module's own. With both empty, the module's present arrangement
    // becomes the kept one.
    if (!m_layout.empty() || !m_order.empty())
        ApplyLayout();
    else
        CaptureLayout();
}

// ---- Panel layout ---------------------------------------------------------------------------------

namespace {

const char kPropertiesCaption[] = "Properties";

// Finds the module's "Properties" View inputs the way the properties panel's transmitter does:
// a transmitter in no module takes the module's own direct receivers.
// The transmitter's symbol: the catalogue's, else one with the View input it needs.
CSymbol* TransmitterSymbol() {
    if (CSymbol* symbol = GetSymbolById(kWirelessOutTypeId))
        return symbol;
    // Made on first use, shared by later searches and never deleted, so a transmitter can go on
    // pointing at it.
    static CSymbol* fallback = [] {
        auto* symbol = new CSymbol();
        symbol->m_typeId = kWirelessOutTypeId;
        symbol->AddInput(ctView, 0, 1, "");
        return symbol;
    }();
    return fallback;
}

class CPanelSearch {
public:
    explicit CPanelSearch(CInstCustom* module)
        : m_out(std::make_unique<CInstWirelessOut>(nullptr, nullptr, TransmitterSymbol(), 0, 0)) {
        // Type and caption say which receivers are wanted, so both are set before
        // FindWirelessInputs runs. A null module skips the search.
        m_out->SetInputType(0, ctView);
        m_out->m_caption = kPropertiesCaption;
        if (module)
            module->FindWirelessInputs(m_out.get());
    }
    // The list belongs to the transmitter held here, so the reference is good only while the
    // search object lives. Callers therefore keep the search as a named local.
    const CWirelessOutBase::Receivers& Receivers() const { return m_out->ReceiverList(); }

private:
    std::unique_ptr<CInstWirelessOut> m_out;
};

CInstModStart* ModuleGuiOf(CInst* c) {
    // Null comes back for a null component and when no fromInst call is installed; the layout
    // functions then leave that entry's GUI alone.
    auto fromInst = GetModuleGuiCalls().fromInst;
    return c && fromInst ? fromInst(c) : nullptr;
}

} // namespace

void CPropertyBinding::CollectPanelGuis(std::vector<CInst*>& guis) {
    guis.clear();
    if (!m_pModule)
        return;
    CPanelSearch search(m_pModule);
    CPtrArray found;
    // One trigger id serves the whole round of queries below. It comes from the owner when there
    // is one, else from the module.
    const int id = m_pOwner ? m_pOwner->NextTriggerId() : m_pModule->NextTriggerId();
    for (CWirelessInBase* in : search.Receivers())
        if (in->GetOutputCount() > 0)
            in->GetOutput(0)->L2R_GetGuiInsts(id, &found);
    for (int i = 0; i < found.GetSize(); ++i)
        guis.push_back(static_cast<CInst*>(found.GetAt(i)));
}

void CPropertyBinding::CollectPanelInputs(std::vector<CInst*>& inputs) {
    inputs.clear();
    if (!m_pModule)
        return;
    CPanelSearch search(m_pModule);
    for (CWirelessInBase* in : search.Receivers())
        inputs.push_back(in);
}

void CPropertyBinding::CaptureLayout() {
    m_layout.clear();
    m_order.clear();
    const ModuleGuiCalls& calls = GetModuleGuiCalls();
    std::vector<CInst*> guis;
    CollectPanelGuis(guis);
    for (CInst* c : guis) {
        CPropertyLayoutItem item;
        if (CInstModStart* gui = ModuleGuiOf(c)) {
            if (calls.getOrigin)
                calls.getOrigin(gui, &item.originX, &item.originY);
            if (calls.getPanelWidth && calls.getPanelHeight) {
                item.panelWidth = calls.getPanelWidth(gui);
                item.panelHeight = calls.getPanelHeight(gui);
            }
            if (calls.getArea) {
                float area[4] = {};
                calls.getArea(gui, area);
                // Only the size, elements 2 and 3, is kept. ApplyLayout reads the position afresh
                // from the GUI it is changing.
                item.areaWidth = area[2];
                item.areaHeight = area[3];
            }
        }
        // An item is added even when the component yields no module GUI, so item i stands for GUI
        // i. Leaving it out would shift the later items onto the wrong panels.
        m_layout.push_back(item);
    }
    std::vector<CInst*> inputs;
    CollectPanelInputs(inputs);
    for (CInst* in : inputs)
        m_order.push_back(WORD(static_cast<CWirelessInBase*>(in)->m_order));
}

void CPropertyBinding::ApplyLayout() {
    if (!m_pModule)
        return;
    const ModuleGuiCalls& calls = GetModuleGuiCalls();
    std::vector<CInst*> guis;
    CollectPanelGuis(guis);
    // Items pair with GUIs by index and the shorter list ends the loop: with three items and two
    // GUIs, two panels are set and the third item is not used.
    for (size_t i = 0; i < m_layout.size() && i < guis.size(); ++i) {
        CInstModStart* gui = ModuleGuiOf(guis[i]);
        if (!gui)
            continue;
        const CPropertyLayoutItem& item = m_layout[i];
        if (calls.setOrigin)
            calls.setOrigin(gui, item.originX, item.originY);
        if (calls.setPanelWidth && calls.setPanelHeight) {
            calls.setPanelWidth(gui, item.panelWidth);
            calls.setPanelHeight(gui, item.panelHeight);
        }
        // A negative size means that none was stored. Load puts -1 in items of version 54, which
        // fails this test, so the GUI keeps the area it has.
        if (calls.getArea && calls.setArea && item.areaWidth >= 0.0f && item.areaHeight >= 0.0f) {
            float area[4] = {};
            calls.getArea(gui, area);
            calls.setArea(gui, area[0], area[1], item.areaWidth, item.areaHeight, true);
        }
        if (CInstCustom* holder = guis[i]->GetParent())
            holder->UpdatePanel();
    }
    std::vector<CInst*> inputs;
    CollectPanelInputs(inputs);
    // The cast undoes the one in CaptureLayout: an order of -1 is kept as 65535 and comes back as
    // -1.
    for (size_t j = 0; j < m_order.size() && j < inputs.size(); ++j)
        static_cast<CWirelessInBase*>(inputs[j])->m_order = short(m_order[j]);
}

namespace {

// Takes a component out of the contents without disconnecting it: its links and its outer
// connector have moved to the replacement already.
void TakeOut(CInstCustomContents* contents, CInst* inst) {
    for (int i = 0; i < contents->m_insts.GetSize(); ++i)
        if (contents->m_insts.GetAt(i) == inst) {
            // Removal shifts the later entries down, so the loop stops at the first match instead
            // of going on with a stale index.
            contents->m_insts.RemoveAt(i);
            break;
        }
    contents->Renumber();
}

} // namespace

void CPropertyBinding::ConvertModuleConnectors() {
    CInstCustom* module = m_pModule;
    // Both lists are copied out before they are emptied, because the loops below add the
    // replacements to the same lists. Null entries are dropped and the others keep their order.
    std::vector<CInstAllIn*> inputs;
    std::vector<CInstAllOut*> outputs;
    for (CObject* o : module->m_moduleInputs)
        inputs.push_back(static_cast<CInstAllIn*>(o));
    for (CObject* o : module->m_moduleOutputs)
        outputs.push_back(static_cast<CInstAllOut*>(o));
    module->m_moduleInputs.RemoveAll();
    module->m_moduleOutputs.RemoveAll();
    CInstCustomContents* contents = module->GetContents();

    for (CInstAllIn* former : inputs) {
        if (!former)
            continue;
        auto* prop =
            new CInstAllInProp(module->GetSynth(), module, former->m_pSymbol, former->m_x, former->m_y, this);
        module->m_moduleInputs.Add(prop);
        contents->AddInst(prop);
        if (prop->GetOutputCount() > 0 && former->GetOutputCount() > 0) {
            CInstOutput* from = former->GetOutput(0);
            CInstOutput* to = prop->GetOutput(0);
            to->SetType(from->GetType());
            // Link 0 is asked for on each pass: the loop relies on SetOutput taking the link off
            // the old output, so the next one moves up to 0. Without that it would not end.
            while (from->GetLinkCount() > 0)
                from->GetLink(0)->SetOutput(to);
        }
        // The outer connector is released to the replacement before the former component is
        // deleted. TakeOut also has to come before the delete, or the contents would be left
        // holding a dangling pointer.
        prop->m_pOuterConnector = former->ReleaseOuterConnector();
        prop->m_inIndex = former->m_inIndex;
        TakeOut(contents, former);
        delete former;
    }
    for (CInstAllOut* former : outputs) {
        if (!former)
            continue;
        auto* prop = new CInstAllOutProp(module->GetSynth(), module, former->m_pSymbol, former->m_x,
                                         former->m_y, this);
        module->m_moduleOutputs.Add(prop);
        contents->AddInst(prop);
        if (prop->GetInputCount() > 0 && former->GetInputCount() > 0) {
            // The mirror of the input case: links inside the module arrive at this component's
            // input 0, so SetInput moves them.
            CInstInput* from = former->GetInput(0);
            CInstInput* to = prop->GetInput(0);
            to->SetType(from->GetType());
            while (from->GetLinkCount() > 0)
                from->GetLink(0)->SetInput(to);
        }
        prop->m_pOuterConnector = former->ReleaseOuterConnector();
        prop->m_outIndex = former->m_outIndex;
        TakeOut(contents, former);
        delete former;
    }
    module->ArrangeConnectors();
}

void CPropertyBinding::SendTrigger(int id, int in) {
    if (m_pModule)
        m_pModule->L2R_TriggerId(id, in);
}

// The getters read output 0 of the module. With none bound they give a neutral value: 0 for
// numbers, an empty string, false, or a null colour pointer.
float CPropertyBinding::GetModuleFloat(int id) {
    return m_pModule ? m_pModule->R2L_GetFloat(id, 0) : 0.0f;
}

int CPropertyBinding::GetModuleOutputValue(int id) {
    return m_pModule ? m_pModule->R2L_GetInt(id, 0) : 0;
}

CString CPropertyBinding::GetModuleString(int id) {
    return m_pModule ? m_pModule->R2L_GetString(id, 0, 0) : CString();
}

bool CPropertyBinding::GetModuleBoolean(int id) {
    return m_pModule && m_pModule->R2L_GetBoolean(id, 0);
}

gfx::ARGB* CPropertyBinding::GetModuleColour(int id) {
    return m_pModule ? m_pModule->R2L_GetColor(id, 0) : nullptr;
}

// ---- Layout record ------------------------------------------------------------------------------

namespace {

constexpr short kTriggerButtonTypeId = 17;

// Versions before the counts were written imply them from the owner's kind.
int ImpliedCount(const CInst* owner) {
    // Load uses this for versions 54 to 60. A null owner or symbol counts as the ordinary case and
    // gives 2.
    return owner && owner->m_pSymbol && owner->m_pSymbol->m_typeId == kTriggerButtonTypeId ? 1 : 2;
}

// A count the rest of the stream cannot hold is damage, not a reason to allocate.
int CheckedCount(CArchive& ar, int count, int bytesEach) {
    // The negative test comes first, since the cast would turn such a count into a huge one. The
    // product is taken in 64 bits so that it cannot wrap: 10 items of 24 bytes need 240 bytes
    // left.
    if (count < 0 || ULONGLONG(count) * ULONGLONG(bytesEach) > ar.Remaining())
        throw CArchiveException(CArchiveException::badSchema, "Property layout: bad count");
    return count;
}

} // namespace

void CPropertyBinding::Save(CArchive& ar) {
    // CaptureLayout clears the lists before it looks for a module, so calling it with none bound
    // would lose the kept layout instead of saving it.
    if (m_pModule)
        CaptureLayout();
    ar << int(m_layout.size());
    for (const CPropertyLayoutItem& item : m_layout)
        ar << item.originX << item.originY << item.panelWidth << item.panelHeight << item.areaWidth
           << item.areaHeight;
    ar << int(m_order.size());
    for (WORD w : m_order)
        ar << w;
}

void CPropertyBinding::Load(CArchive& ar, WORD version) {
    // Cleared before the version test, so a record older than 54 leaves both lists empty and a
    // later BindModule captures the module's own layout.
    m_layout.clear();
    m_order.clear();
    if (version < 54)
        return;
    int layoutCount = ImpliedCount(m_pOwner);
    if (version >= 61)
        ar >> layoutCount;
    // Version 54 has four values per item, 55 adds the area size, 58 the orders and 61 the written
    // counts. Version 56 with an implied count of 2 thus reads 48 bytes of items and no orders.
    const int itemBytes = version >= 55 ? 24 : 16;
    layoutCount = CheckedCount(ar, layoutCount, itemBytes);
    m_layout.resize(size_t(layoutCount));
    for (CPropertyLayoutItem& item : m_layout) {
        ar >> item.originX >> item.originY >> item.panelWidth >> item.panelHeight;
        // Version 54 keeps no area size: the item asks for none.
        if (version >= 55)
            ar >> item.areaWidth >> item.areaHeight;
        else
            item.areaWidth = item.areaHeight = -1.0f;
    }
    if (version >= 58)
        LoadOrder(ar, version);
    // With no module bound this returns at once, and the lists wait for BindModule to apply them.
    ApplyLayout();
}

void CPropertyBinding::LoadOrder(CArchive& ar, WORD version) {
    int orderCount = ImpliedCount(m_pOwner);
    if (version >= 61)
        ar >> orderCount;
    // A bad count throws before m_order is resized, so the orders stay empty. The items already
    // read remain in m_layout but have not been applied.
    orderCount = CheckedCount(ar, orderCount, 2);
    m_order.resize(size_t(orderCount));
    for (WORD& w : m_order)
        ar >> w;
}
