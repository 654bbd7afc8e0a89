/*
 * Builds the hidden components a module owns for its panel and its properties panel, and joins
 * them with links that stay out of the module's link list. The constructors create and link the
 * parts, SwitchOn attaches or detaches the whole set, and Suspend switches it off with a mark that
 * the next SwitchOn clears. A part can be null when it could not be created, so the helpers accept
 * null. Save and Load handle the parts in one fixed order, with version checks on loading. The
 * module's getters at the end give null when there is no wiring.
 */
#include "model/module_wiring.h"

#include "model/connector_types.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_gui_calls.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"

namespace {

constexpr WORD kModuleGuiTypeId = 16;
constexpr WORD kModulePropsGuiTypeId = 400;

void TakeOff(CLink* link) {
    if (link)
        link->Remove(false);
}

CInst* Build(CInstCustom* module, WORD typeId) {
    return module->CreateInstance(module->GetSynth(), module, typeId, 0, 0);
}

// Goes through the registered call table; null when the component is missing or the conversion is
// not registered.
CInstModStart* GuiOf(CInst* c) {
    const ModuleGuiCalls& calls = GetModuleGuiCalls();
    return c && calls.fromInst ? calls.fromInst(c) : nullptr;
}

void SetMouseMoves(CInst* c) {
    const ModuleGuiCalls& calls = GetModuleGuiCalls();
    if (CInstModStart* gui = GuiOf(c); gui && calls.setMouseMoveDefault)
        calls.setMouseMoveDefault(gui, true);
}

// A hidden link from output 0 of one part to input 0 of another; null when a part is missing
// (its class is not registered) or has no such connector.
CLink* HiddenLink(CInstCustom* module, CInst* from, CInst* to) {
    if (!from || !to || from->GetOutputCount() < 1 || to->GetInputCount() < 1)
        return nullptr;
    // The wiring object keeps this link and deletes it in its destructor.
    auto* link = new CLink(module);
    link->SetOutput(from->GetOutput(0));
    link->SetInput(to->GetInput(0));
    return link;
}

void Disconnect(CInst* c) {
    if (c)
        c->Disconnect();
}

void Reconnect(CInst* c) {
    if (c)
        c->Reconnect();
}

// Put back on their connectors but kept out of the module's link list.
void PutBack(CInstCustom* module, CLink* link) {
    if (!link)
        return;
    link->Restore();
    // Has to follow Restore. The wiring owns the link, and owners of the list delete what they
    // find there, as ClearModule does, so a link left in it could be deleted twice.
    module->GetContents()->RemoveLink(link);
}

// Passes true where TakeOff passes false. The link object survives, so PutBack can restore it
// later.
void TakeOut(CLink* link) {
    if (link)
        link->Remove(true);
}

void SaveOwnData(CArchive& ar, CInst* c) {
    if (c)
        c->SaveData(ar);
}

void LoadOwnData(CArchive& ar, CInst* c, WORD version) {
    if (c)
        c->LoadData(ar, version);
}

// The type check comes before the unchecked cast; m_order is reached through CWirelessInBase.
CWirelessInBase* AsReceiver(CInst* c) {
    return c && c->IsWirelessIn() ? static_cast<CWirelessInBase*>(c) : nullptr;
}

} // namespace

// ==== Front-panel parts =========================================================================

CModulePanelWiring::CModulePanelWiring(CInstCustom* module, bool on) : m_bOn(on) {
    m_pGui = Build(module, kModuleGuiTypeId);
    SetMouseMoves(m_pGui);
    m_pReceiver = Build(module, kWirelessInTypeId);
    m_pTransmitter = Build(module, kWirelessOutTypeId);
    m_pInLink = HiddenLink(module, m_pReceiver, m_pGui);
    m_pOutLink = HiddenLink(module, m_pGui, m_pTransmitter);
    // Both wireless ends are set to the view type; the count checks cover a part that has no
    // connector.
    if (m_pTransmitter && m_pTransmitter->GetInputCount() > 0)
        m_pTransmitter->SetInputType(0, ctView);
    if (m_pReceiver && m_pReceiver->GetOutputCount() > 0)
        m_pReceiver->SetOutputType(0, ctView);
}

void CModulePanelWiring::SwitchOn(bool on) {
    if (on != m_bOn) {
        // The module is found through the GUI. Without a GUI both links are null, since each has
        // one end on it, so skipping them loses nothing.
        CInstCustom* module = m_pGui ? m_pGui->GetParent() : nullptr;
        if (on) {
            // Components come back before the links, which need connectors in place to attach to.
            Reconnect(m_pGui);
            Reconnect(m_pReceiver);
            Reconnect(m_pTransmitter);
            if (module) {
                PutBack(module, m_pInLink);
                PutBack(module, m_pOutLink);
            }
        } else {
            Disconnect(m_pGui);
            Disconnect(m_pReceiver);
            Disconnect(m_pTransmitter);
            TakeOut(m_pInLink);
            TakeOut(m_pOutLink);
        }
        m_bOn = on;
    }
    // Cleared even when the state did not change, so SwitchOn(false) on a suspended panel leaves
    // it plainly off.
    m_bSuspended = false;
}

void CModulePanelWiring::Suspend() {
    if (!m_bOn)
        return;
    SwitchOn(false);
    // Set after SwitchOn, which would otherwise clear it again.
    m_bSuspended = true;
}

void CModulePanelWiring::Save(CArchive& ar) {
    SaveOwnData(ar, m_pGui);
    CWirelessInBase* receiver = AsReceiver(m_pReceiver);
    // Written as 0 when there is no receiver, because Load reads this word regardless of whether
    // it has one.
    ar << WORD(receiver ? receiver->m_order : 0);
    SaveOwnData(ar, m_pTransmitter);
}

void CModulePanelWiring::Load(CArchive& ar, WORD version) {
    LoadOwnData(ar, m_pGui, version);
    // Version 60 holds the GUI data alone, version 61 adds the order word and version 101 the
    // transmitter data. The word is read before the receiver is looked at, which keeps the archive
    // position right.
    if (version >= 61) {
        WORD order = 0;
        ar >> order;
        if (CWirelessInBase* receiver = AsReceiver(m_pReceiver))
            receiver->m_order = short(order);
    }
    if (version >= 101)
        LoadOwnData(ar, m_pTransmitter, version);
}

CInstModStart* CModulePanelWiring::GetGui() const {
    return GuiOf(m_pGui);
}

// ==== Properties-panel parts ====================================================================

CModulePropsWiring::CModulePropsWiring(CInstCustom* module, bool on) : m_bOn(on) {
    m_pGui = Build(module, kModulePropsGuiTypeId);
    SetMouseMoves(m_pGui);
    m_pTransmitter = Build(module, kWirelessOutTypeId);
    m_pOutLink = HiddenLink(module, m_pGui, m_pTransmitter);
    if (m_pTransmitter) {
        if (m_pTransmitter->GetInputCount() > 0)
            m_pTransmitter->SetInputType(0, ctView);
        m_pTransmitter->m_caption = "Properties";
    }
}

// Follows the panel version step for step, with one link: components first, then the link, and the
// suspended mark cleared in either case.
void CModulePropsWiring::SwitchOn(bool on) {
    if (on != m_bOn) {
        CInstCustom* module = m_pGui ? m_pGui->GetParent() : nullptr;
        if (on) {
            Reconnect(m_pGui);
            Reconnect(m_pTransmitter);
            if (module)
                PutBack(module, m_pOutLink);
        } else {
            Disconnect(m_pGui);
            Disconnect(m_pTransmitter);
            TakeOut(m_pOutLink);
        }
        m_bOn = on;
    }
    m_bSuspended = false;
}

void CModulePropsWiring::Suspend() {
    if (!m_bOn)
        return;
    SwitchOn(false);
    m_bSuspended = true;
}

void CModulePropsWiring::Save(CArchive& ar) {
    SaveOwnData(ar, m_pGui);
    SaveOwnData(ar, m_pTransmitter);
}

void CModulePropsWiring::Load(CArchive& ar, WORD version) {
    LoadOwnData(ar, m_pGui, version);
    // Older records end after the GUI data; reading on would take bytes belonging to whatever
    // follows.
    if (version >= 101)
        LoadOwnData(ar, m_pTransmitter, version);
}

CInstModStart* CModulePropsWiring::GetGui() const {
    return GuiOf(m_pGui);
}

CModulePanelWiring::~CModulePanelWiring() {
    // The links come off while the components and their connectors still exist; the link objects
    // are deleted last. Parts that were not built are null, which delete accepts.
    TakeOff(m_pInLink);
    TakeOff(m_pOutLink);
    delete m_pGui;
    delete m_pReceiver;
    delete m_pTransmitter;
    delete m_pInLink;
    delete m_pOutLink;
}

CModulePropsWiring::~CModulePropsWiring() {
    TakeOff(m_pOutLink);
    delete m_pGui;
    delete m_pTransmitter;
    delete m_pOutLink;
}

// ==== The module's view of its parts ============================================================

bool CInstCustom::HasPanelWiring() const {
    return m_pPanelWiring && m_pPanelWiring->m_bOn;
}

bool CInstCustom::HasPropsWiring() const {
    return m_pPropsWiring && m_pPropsWiring->m_bOn;
}

// Does not look at m_bOn, so callers can reach the hidden part even while the panel is switched
// off.
CInst* CInstCustom::GetPanelWiringGui() const {
    return m_pPanelWiring ? m_pPanelWiring->m_pGui : nullptr;
}

CInst* CInstCustom::GetPanelWiringReceiver() const {
    return m_pPanelWiring ? m_pPanelWiring->m_pReceiver : nullptr;
}

CInst* CInstCustom::GetPanelWiringTransmitter() const {
    return m_pPanelWiring ? m_pPanelWiring->m_pTransmitter : nullptr;
}

CInst* CInstCustom::GetPropsWiringGui() const {
    return m_pPropsWiring ? m_pPropsWiring->m_pGui : nullptr;
}

CInst* CInstCustom::GetPropsWiringTransmitter() const {
    return m_pPropsWiring ? m_pPropsWiring->m_pTransmitter : nullptr;
}
