// Network Server: listens on a TCP port, accepts up to 62 clients and delivers the
// zero-terminated text messages they send on its Data output.
#pragma once
#include "io/hardware/net_socket_inst.h"

class CInstServer : public CNetSocketInst {
public:
    static constexpr DWORD kIdleSeconds = 300;

    CInstServer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstServer"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void AfterLoad() override;
    bool TriggerOnNewLink(int in) override { return in == 3; }
    void OnSyncEvent(SyncEvent* event) override;
    CString GetTypeName() override { return "Network Server"; }
    CString GetHelpText() override {
        return "Allows you to set up a server to listen for messages sent across a network";
    }

    void Start(int id);

    SocketAddressList m_localAddresses{10};
    CString m_received;
    CString m_addressText;
    // Clients silent this long are cut.
    DWORD m_idleSeconds = kIdleSeconds;
};
