// A module's automatic panel parts: hidden components and links the module owns outside its
// contents. They are built by the module's panel logic; this header holds their state so that
// references and searches can name them.
#pragma once
#include "platform/base/win_types.h"

class CArchive;
class CInst;
class CInstCustom;
class CInstModStart;
class CLink;

// Hidden Module GUI between a hidden Wireless Input and a hidden Wireless Output.
class CModulePanelWiring {
public:
    CModulePanelWiring() = default;
    // Builds the hidden parts in module (the Module GUI attaches itself) and links them.
    CModulePanelWiring(CInstCustom* module, bool on);
    // Takes both links off without notifying, then deletes the components and the links.
    ~CModulePanelWiring();
    CModulePanelWiring(const CModulePanelWiring&) = delete;
    CModulePanelWiring& operator=(const CModulePanelWiring&) = delete;

    // Brings the parts in (reconnected, links attached) or out; clears the suspended mark.
    void SwitchOn(bool on);
    // Off because a visible Module GUI took over; nothing while off.
    void Suspend();
    // Own data of the hidden GUI, the receiver's position, the transmitter's own data.
    void Save(CArchive& ar);
    void Load(CArchive& ar, WORD version);
    CInstModStart* GetGui() const;

    bool m_bOn = false;
    bool m_bSuspended = false;
    CInst* m_pGui = nullptr;         // CInstModStart, type 16; owned
    CInst* m_pReceiver = nullptr;    // CInstWirelessIn, type 402; owned
    CInst* m_pTransmitter = nullptr; // CInstWirelessOut, type 401; owned
    CLink* m_pInLink = nullptr;      // receiver output 0 -> GUI input 0; owned
    CLink* m_pOutLink = nullptr;     // GUI output 0 -> transmitter input 0; owned
};

// Hidden Module Properties GUI feeding a hidden Wireless Output captioned "Properties".
class CModulePropsWiring {
public:
    CModulePropsWiring() = default;
    CModulePropsWiring(CInstCustom* module, bool on);
    ~CModulePropsWiring();
    CModulePropsWiring(const CModulePropsWiring&) = delete;
    CModulePropsWiring& operator=(const CModulePropsWiring&) = delete;

    bool IsSuspended() const { return m_bSuspended; }
    void SwitchOn(bool on);
    void Suspend();
    void Save(CArchive& ar);
    void Load(CArchive& ar, WORD version);
    CInstModStart* GetGui() const;

    bool m_bOn = false;
    bool m_bSuspended = false;
    CInst* m_pGui = nullptr;         // CInstModStartProps, type 400; owned
    CInst* m_pTransmitter = nullptr; // CInstWirelessOut, type 401; owned
    CLink* m_pOutLink = nullptr;     // GUI output 0 -> transmitter input 0; owned
};
