// Network Client: one TCP connection to a server; the Data input goes out as one message with
// its terminating zero byte.
#pragma once
#include "io/hardware/net_socket_inst.h"

class CInstClient : public CNetSocketInst {
public:
    CInstClient(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstClient"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void AfterLoad() override;
    bool TriggerOnNewLink(int in) override { return in == 0 || in == 6; }
    void OnSyncEvent(SyncEvent* event) override;
    CString GetTypeName() override { return "Network Client"; }
    CString GetHelpText() override { return "Allows you to send messages to a server across a network"; }

    void Open();
    void SendData();
    void Send(int socket, const CString& text);

    SocketAddressList m_localAddresses{10};
    SocketAddressList m_connected{64};
    CString m_addressText;
    int m_bytesSent = 0;
};
