/*
 * Keeps a list of options in step with the inputs and passes the chosen index or text on, to
 * linked components and to a small property module. Values are pulled: a trigger only announces a
 * change and the receiver then asks for the value, so the state must be settled before a trigger
 * goes out. Between the selector and its property module changes travel both ways, and
 * m_propertySentId tells an echo from a real change. The settings list answers with system values
 * chosen by list position. The last part builds the property module in memory and registers it as
 * the resource that PropertyLoad loads.
 */
#include "components/gui/index_selector.h"

#include <algorithm>
#include <memory>

#include "catalogue/component_factory.h"
#include "common/app_options.h"
#include "components/gui/controls/property_base.h"
#include "components/routing/split_string.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_resource.h"
#include "model/property_binding.h"
#include "model/symbol_table.h"
#include "model/value_convert.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"

namespace {

constexpr gfx::ARGB kLightGreen = 0xFF80C080u;
constexpr gfx::ARGB kDarkGreen = 0xFF004000u;

// An output the component does not have is skipped, so callers need no count check of their own.
void Send(CInst* c, int out, int id) {
    if (out < c->GetOutputCount())
        c->GetOutput(out)->L2R_TriggerId(id);
}

// Null for an input the component does not have; callers must test the result. Negative numbers
// are not caught here.
CInstInput* In(CInst* c, int in) {
    return in < c->GetInputCount() ? c->GetInput(in) : nullptr;
}

// The parent is tested for null first, because a component without a parent would otherwise count
// as shown whenever no module is current.
bool IsShownModule(CInst* c) {
    CSynth* synth = c->GetSynth();
    return synth && c->GetParent() && c->GetParent() == synth->m_pCurrentModule;
}

void RequestOwnRedraw(CInst* c) {
    if (CSynth* synth = c->GetSynth()) {
        RedrawRequest request;
        request.component = c;
        synth->RequestRedraw(request);
    }
}

// The "Properties" View transmitters of a module and its sub-modules.
void CollectPropertyTransmitters(CInstCustom* module, std::vector<CWirelessOutBase*>& found) {
    CInstCustomContents* contents = module->GetContents();
    // A module without contents is skipped by the loop condition rather than by a separate test.
    for (int i = 0; contents && i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (!c)
            continue;
        if (auto* out = dynamic_cast<CWirelessOutBase*>(c)) {
            if (out->m_caption == "Properties" && out->GetInputCount() > 0 &&
                out->GetInput(0)->GetType() == ctView)
                found.push_back(out);
        } else if (c->IsModule()) {
            // Sub-modules are searched to any depth, so one transmitter list covers the whole tree
            // below the module.
            CollectPropertyTransmitters(static_cast<CInstCustom*>(c), found);
        }
    }
}

} // namespace

// ==== Index Selector ==============================================================================

CInstIndexSelector::CInstIndexSelector(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstOptionSelector(synth, parent, symbol, x, y) {
    m_linkColour = kLightGreen;
    m_selectedColour = kDarkGreen;
    m_showLink = 0;
    m_textIndent = 0.5f;
    // During construction the virtual call resolves to this class's own version, so the list is
    // filled before the component is registered with the synth.
    RefreshOptions();
    RegisterWithSynth();
}

CInstIndexSelector::~CInstIndexSelector() {
    if (m_pBinding) {
        // The registration is undone while m_pBinding is still valid, since GetPropertyTarget
        // hands that pointer out.
        UnregisterFromModule();
        delete m_pBinding;
        m_pBinding = nullptr;
    }
}

CString CInstIndexSelector::GetHelpText() {
    return "Allows you to create a list of options for selecting an index. The index can then be used to "
           "drive switching elements or other parts of your schematic\nThis component is property enabled "
           "and, when enabled, will appear on a property panel as a drop-list";
}

// Pulls the inputs in order: list text, sort switch, wanted text. The order matters, because the
// wanted text is looked up in the list as split and sorted just before. Nothing is sent on outputs
// 0 and 1 directly from here; L2R_TriggerId does that afterwards.
void CInstIndexSelector::RefreshOptions() {
    CInstInput* list = In(this, 0);
    const CString text = list ? list->R2L_GetString(NextTriggerId()) : CString();
    if (text != m_lastListText) {
        m_options.RemoveAll();
        SplitString(text, &m_options, ",", true);
        CInstInput* sort = In(this, 1);
        if (sort && sort->R2L_GetBoolean(NextTriggerId())) {
            std::vector<CString> sorted;
            for (int i = 0; i < m_options.GetSize(); ++i)
                sorted.push_back(m_options[i]);
            // Sorting goes through a copy in a vector. The order is that of CString::Compare, and
            // equal texts keep their relative order.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
            for (int i = 0; i < m_options.GetSize(); ++i)
                m_options[i] = sorted[size_t(i)];
            m_lastListText = text;
        }
    }
    const int count = m_options.GetSize();
    if (count == 0) {
        // The range kept from here on: -1 for an empty list, otherwise an index into it. If a list
        // of 5 with m_current 4 shrinks to 3 entries, 4 >= 3 sends the selection back to option 0,
        // and a selection of -1 becomes 0 as soon as there is an entry.
        m_current = -1;
    } else {
        if (m_current >= count)
            SetRunningOption(0);
        if (m_current == -1)
            m_current = 0;
    }
    CInstInput* set = In(this, 2);
    // An unlinked input 2 has no say, so the user's own selection stands.
    if (!set || set->GetLinkCount() == 0)
        return;
    const CString wanted = set->R2L_GetString(NextTriggerId());
    if (wanted.IsEmpty())
        return;
    // The present selection is checked before the search so that duplicates do not move it. With
    // entries A, B, A, m_current 2 and the wanted text A, the index stays 2, where the search
    // alone would jump to 0.
    if (m_current >= 0 && m_current < count && m_options[m_current] == wanted)
        return;
    // A text that matches no entry leaves the selection as it was.
    for (int i = 0; i < count; ++i)
        if (m_options[i] == wanted) {
            m_current = i;
            return;
        }
}

// Tells the property module first about the list (its input 3) and then about the index (its input
// 0), so that the list is announced before the index that points into it.
void CInstIndexSelector::SendToProperty(int listId, int indexId) {
    if (!m_pBinding)
        return;
    // Must be set before the triggers go out: an echo that arrives during SendTrigger would
    // otherwise pass the test in PropertyTrigger and be treated as a change made on the panel.
    m_propertySentId = indexId;
    m_pBinding->SendTrigger(listId, 3);
    m_pBinding->SendTrigger(indexId, 0);
}

// The inputs are pulled again on each arrival, but outputs 0 and 1 are triggered once per id. If
// id 7 arrives on input 0 and then on input 2, the second arrival still refreshes the options and
// does not repeat the output triggers.
void CInstIndexSelector::L2R_TriggerId(int id, int in) {
    RefreshOptions();
    if ((in == 1 || in == 2) && IsShownModule(this))
        RequestOwnRedraw(this);
    if (id != m_lastTriggerId) {
        m_lastTriggerId = id;
        Send(this, 0, id);
        Send(this, 1, id);
    }
    // Outside the id test, so the property module hears of the second arrival too. List and index
    // share the id here.
    if (m_isProperty && m_pBinding)
        SendToProperty(id, id);
}

// The base goes first so that receivers of the triggers read the state it leaves. Both outputs and
// the property module get the same id, which makes the change one wave for whatever lies behind
// them. The property module is told even when send is false.
void CInstIndexSelector::SelectOption(int index, bool send) {
    CInstOptionSelector::SelectOption(index, send);
    const int id = NextTriggerId();
    if (send) {
        Send(this, 0, id);
        Send(this, 1, id);
    }
    if (m_isProperty && m_pBinding) {
        m_propertySentId = id;
        m_pBinding->SendTrigger(id, 0);
    }
}

int CInstIndexSelector::GetRowCount() {
    // Tall enough for the connectors: with 3 inputs at least 2 * 3 + 3 = 9 rows, however short the
    // list is.
    return std::max(CInstOptionSelector::GetRowCount(), 2 * GetInputCount() + 3);
}

int CInstIndexSelector::R2L_GetInt(int, int out) {
    // With nothing selected m_current is -1, but the output reads 0, so linked components do not
    // see a negative index.
    return out == 0 ? std::max(m_current, 0) : 0;
}

CString CInstIndexSelector::R2L_GetString(int, int out, int) {
    if (out == 1)
        return m_current >= 0 && m_current < m_options.GetSize() ? m_options[m_current] : CString();
    // Number 3 is also the one SendToProperty uses for the list. The text is joined from
    // m_options, so it shows the sorted order rather than the input text: B,A sorted reads A,B.
    // While m_isProperty is 0 the answer is empty.
    if (out == 3 && m_isProperty) {
        CString all;
        for (int i = 0; i < m_options.GetSize(); ++i) {
            if (i > 0)
                all += ",";
            all += m_options[i];
        }
        return all;
    }
    return CString();
}

void CInstIndexSelector::AfterLoad() {
    RefreshOptions();
    if (GetSynth()) {
        // A component without a parent has no view zoom to ask for and falls back to 8.
        const float zoom = GetParent() ? GetParent()->GetZoom() : 8.0f;
        GetRect(m_rect[0], m_rect[1], m_rect[2], m_rect[3], zoom);
    }
}

void CInstIndexSelector::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInstOptionSelector::Draw(g, zoom, a, b);
    // The badge goes on last, over what the base has drawn. m_x and m_y are unscaled and need the
    // zoom here, while DrawFace passes on the position it was given.
    if (g && m_isProperty)
        CInstProperty::DrawBadge(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

void CInstIndexSelector::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInstOptionSelector::DrawFace(g, x, y, scale);
    if (g && m_isProperty)
        CInstProperty::DrawBadge(g, x, y, scale);
}

void CInstIndexSelector::CreateBinding() {
    // Deleting null does nothing, so this serves both the first binding and the replacement of an
    // older one.
    delete m_pBinding;
    m_pBinding = new CPropertyBinding(this, nullptr, 0);
}

// A toggle: each call turns the property on or off. Turning it off keeps the binding and its
// module, so turning it on again finds them and skips CreateBinding and PropertyLoad.
void CInstIndexSelector::UpdatePropertyBinding() {
    if (m_isProperty) {
        UnregisterFromModule();
        m_isProperty = 0;
    } else {
        if (!m_pBinding)
            CreateBinding();
        if (!m_pBinding->m_pModule)
            PropertyLoad();
        RegisterWithModule();
        // Set before the list is sent, because R2L_GetString answers output 3 with an empty text
        // while m_isProperty is 0.
        m_isProperty = 1;
        const int listId = NextTriggerId();
        SendToProperty(listId, NextTriggerId());
    }
    RelinkPropertyWireless();
}

// The way back from the panel: the index read from the module's output becomes the running option
// and goes out on outputs 0 and 1 under the id that came in.
void CInstIndexSelector::PropertyTrigger(int id, BYTE) {
    // The module's echo of an index this component sent it is no change.
    if (!m_pBinding || id == m_propertySentId)
        return;
    SetRunningOption(m_pBinding->GetModuleOutputValue(id));
    Send(this, 0, id);
    Send(this, 1, id);
    if (IsShownModule(this))
        InvalidateOptions();
}

void CInstIndexSelector::PropertyLoad() {
    if (!m_pBinding || m_pBinding->m_pModule)
        return;
    // The resource has to be registered before the load, which asks for it by kDropListResource.
    // Repeated calls are harmless, as registration returns early once the resource is there.
    RegisterDropListModuleResource();
    m_pBinding->BindModule(LoadModuleFromResource(kDropListResource, GetSynth()));
}

void CInstIndexSelector::PropertySend() {
    if (!m_isProperty || !GetSynth() || !m_pBinding)
        return;
    const int listId = NextTriggerId();
    SendToProperty(listId, NextTriggerId());
}

void CInstIndexSelector::PropertyUnbind() {
    if (!m_pBinding || !m_pBinding->m_pModule || m_pBinding->m_bKeepModule)
        return;
    CInstCustom* module = m_pBinding->m_pModule;
    // The binding lets go of the module before the delete, so it never points at a destroyed one.
    // A module marked m_bKeepModule is left alone above.
    m_pBinding->BindModule(nullptr);
    delete module;
}

void CInstIndexSelector::SetEditItems(CPtrArray* items) {
    // The items themselves are not read; a list that is not empty only prompts a resend of the
    // options and the index.
    if (items && items->GetSize() > 0 && m_isProperty && m_pBinding) {
        const int listId = NextTriggerId();
        SendToProperty(listId, NextTriggerId());
    }
}

// Makes the "Properties" transmitters around this component look for their receivers afresh. It
// has no effect until the property module exists, so the lifecycle methods below can call it
// without a check.
void CInstIndexSelector::RelinkPropertyWireless() {
    CInstCustom* parent = GetParent();
    if (!m_pBinding || !m_pBinding->m_pModule || !parent || !GetSynth())
        return;
    std::vector<CWirelessOutBase*> transmitters;
    CollectPropertyTransmitters(parent, transmitters);
    // The parent's own transmitter may already have turned up in the search; the test keeps it
    // from being relinked twice.
    if (CWirelessOutBase* hidden = parent->GetPropsWirelessOut())
        if (std::find(transmitters.begin(), transmitters.end(), hidden) == transmitters.end())
            transmitters.push_back(hidden);
    for (CWirelessOutBase* t : transmitters) {
        t->DetachReceivers();
        t->Relink();
    }
}

void CInstIndexSelector::Register() {
    CInstOptionSelector::Register();
    RelinkPropertyWireless();
}

void CInstIndexSelector::Unregister() {
    CInstOptionSelector::Unregister();
    RelinkPropertyWireless();
}

void CInstIndexSelector::Disconnect() {
    CInstOptionSelector::Disconnect();
    RelinkPropertyWireless();
    if (m_pBinding && m_pBinding->m_pModule)
        UnregisterFromModule();
}

void CInstIndexSelector::Reconnect() {
    CInstOptionSelector::Reconnect();
    RelinkPropertyWireless();
    if (m_pBinding && m_pBinding->m_pModule)
        RegisterWithModule();
}

void CInstIndexSelector::SaveData(CArchive& ar) {
    CInstOptionSelector::SaveData(ar);
    // The byte tells LoadData whether a binding record follows. It is written apart from
    // m_isProperty because a binding outlives switching the property off. Fields and order must
    // match LoadData.
    ar << m_isProperty << BYTE(m_pBinding ? 1 : 0);
    if (m_pBinding)
        m_pBinding->Save(ar);
}

void CInstIndexSelector::LoadData(CArchive& ar, WORD version) {
    CInstOptionSelector::LoadData(ar, version);
    BYTE hasBinding = 0;
    ar >> m_isProperty >> hasBinding;
    if (!hasBinding)
        return;
    // Load fills an existing binding, so an empty one is created first; registration follows once
    // it holds its data.
    CreateBinding();
    m_pBinding->Load(ar, version);
    RegisterWithModule();
}

// ==== Settings ====================================================================================

CInstXSettings::CInstXSettings(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstOptionSelector(synth, parent, symbol, x, y) {
    m_showLink = 0;
    m_linkColour = kLightGreen;
    m_selectedColour = kDarkGreen;
    RefreshOptions();
}

// The position of a name is its meaning: R2L_GetFloat switches on the index, so a name added,
// removed or moved here needs the same change there.
void CInstXSettings::RefreshOptions() {
    static const char* const kNames[] = {"Default Zoom Level",        "Sample Rate",
                                         "ASIO Frames Prefered Size", "ASIO Frames Min Size",
                                         "ASIO Frames Max Size",      "ASIO Frames Granularity"};
    m_options.RemoveAll();
    for (const char* name : kNames)
        m_options.Add(name);
}

void CInstXSettings::SelectOption(int index, bool fromUser) {
    CInstOptionSelector::SelectOption(index, fromUser);
    // A selection restored from a record is not a change.
    if (fromUser)
        Send(this, 0, NextTriggerId());
}

int CInstXSettings::GetRowCount() {
    return std::max(CInstOptionSelector::GetRowCount(), 2 * GetOutputCount() + 3);
}

// Index 1, for example, is "Sample Rate" and takes case 1. No selection (-1), an output other than
// 0 or a missing synth or options object gives 0.
float CInstXSettings::R2L_GetFloat(int, int out) {
    if (out != 0)
        return 0.0f;
    CSynth* synth = GetSynth();
    switch (m_current) {
    case 0: {
        const CAppOptions* options = GetAppOptions();
        return options ? options->m_defaultZoom : 0.0f;
    }
    case 1:
        return synth ? float(synth->GetSampleRate()) : 0.0f;
    case 2:
        return synth ? float(CSynth::GetAsioBufferSize()) : 0.0f;
    case 3:
        return synth ? float(CSynth::GetAsioMinBufferSize()) : 0.0f;
    case 4:
        return synth ? float(CSynth::GetAsioMaxBufferSize()) : 0.0f;
    case 5:
        return synth ? float(CSynth::GetAsioBufferGranularity()) : 0.0f;
    default:
        return 0.0f;
    }
}

int CInstXSettings::R2L_GetInt(int id, int out) {
    // Goes through the float answer, so both types agree. A float holds whole numbers exactly up
    // to 16777216.
    return valueconv::SaturateToInt(double(R2L_GetFloat(id, out)));
}

// ==== The drop-list property module ===============================================================

namespace {

constexpr WORD kModuleSymbolId = 1;
constexpr WORD kModuleInputString = 2;
constexpr WORD kModuleInputInt = 91;
constexpr WORD kModuleOutputInt = 92;
constexpr WORD kIntHolder = 29;

// Both are globals because the registered entry points into the vector's bytes; they must stay in
// place and unchanged after registration.
std::vector<BYTE> g_dropListResource;
ResourceEntry g_dropListEntry;

CInst* AddTo(CInstCustom* module, WORD typeId, BYTE x, BYTE y) {
    CInst* c = module->CreateInstance(nullptr, module, typeId, x, y);
    if (!c)
        throw CArchiveException(CArchiveException::badClass, "DropList: a component type is missing");
    module->GetContents()->AddInst(c);
    return c;
}

void LinkIn(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(module);
    link->SetOutput(from->GetOutput(out));
    link->SetInput(to->GetInput(in));
    module->GetContents()->AddLink(link);
    // Both ends are notified last, when the link is complete and part of the module.
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
}

} // namespace

// Builds the module without a synth or parent, just to turn it into resource bytes; the module
// itself is released on return, also when AddTo throws.
std::vector<BYTE> MakeDropListModuleResource() {
    auto module = std::make_unique<CInstCustom>(nullptr, nullptr, GetSymbolById(kModuleSymbolId), 0, 0);
    module->m_caption = "DropList";
    CInstCustom* m = module.get();
    // Module inputs are numbered from the top: index, caption, empty text, list.
    CInst* index = AddTo(m, kModuleInputInt, 2, 2);
    AddTo(m, kModuleInputString, 2, 6);
    AddTo(m, kModuleInputString, 2, 10);
    AddTo(m, kModuleInputString, 2, 14);
    CInst* holder = AddTo(m, kIntHolder, 8, 2);
    CInst* output = AddTo(m, kModuleOutputInt, 24, 2);
    LinkIn(m, index, 0, holder, 0);
    LinkIn(m, holder, 0, output, 0);
    // Runs when all connectors are in: those at y 2, 6, 10 and 14 become inputs 0 to 3, so the
    // list lands on the input 3 that SendToProperty triggers.
    m->ArrangeConnectors();
    return MakeModuleResource(m);
}

void RegisterDropListModuleResource() {
    if (!FindResourceData(CInstIndexSelector::kDropListResource, kModuleResourceType).empty())
        return;
    try {
        g_dropListResource = MakeDropListModuleResource();
    } catch (const std::exception& e) {
        // Without the resource the property module stays empty.
        AfxMessageBox(e.what(), MB_OK);
        // Nothing has been registered at this point, so the next call tries again.
        return;
    }
    g_dropListEntry = {CInstIndexSelector::kDropListResource, kModuleResourceType, g_dropListResource.data(),
                       g_dropListResource.size()};
    RegisterResources(std::span<const ResourceEntry>(&g_dropListEntry, 1));
}

void RegisterSelectorComponents() {
    // The key is the same text that GetRuntimeClassName returns for the class.
    RegisterComponentClass("CInstIndexSelector", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstIndexSelector(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstXSettings", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstXSettings(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
