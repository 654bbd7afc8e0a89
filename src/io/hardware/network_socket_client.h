// Network Client over TCP or UDP through the socket kit: sends the Data input (as text or
// decoded from hex), delivers what the server sends, and keeps a log.
#pragma once
#include <netinet/in.h>

#include "engine/sync_inst.h"
#include "io/hardware/sync_inst_socket.h"
#include "platform/net/activity_log.h"

class CInstNetworkClient : public CSyncInst {
public:
    enum {
        kInIp = 0,
        kInPort = 1,
        kInType = 2,
        kInOpen = 3,
        kInClose = 4,
        kInData = 5,
        kInHex = 6,
        kInSend = 7,
        kInLog = 8,
        kInClear = 9
    };
    enum { kOutOpen = 0, kOutIn = 1, kOutSent = 2, kOutLog = 3 };
    // A server that reads no more holds a send on the GUI thread at most this long; the send is
    // then given up and logged as failed, and a TCP connection closed.
    static constexpr int kSendTimeoutMs = 5000;

    CInstNetworkClient(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstNetworkClient() override;
    const char* GetRuntimeClassName() const override { return "CInstNetworkClient"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    bool R2L_GetBoolean(int id, int out) override;
    void AfterLoad() override;
    bool TriggerOnNewLink(int in) override { return in == kInIp || in == kInHex || in == kInLog; }
    void OnSyncEvent(SyncEvent* event) override;
    CString GetTypeName() override { return "Network Client"; }
    CString GetHelpText() override { return "Allows you to send messages to a server across a network"; }

    // Stopping the services closes; removal also leaves the module's list, putting back joins it.
    void Unregister() override { Close(); }
    void Disconnect() override;
    void Reconnect() override;

    void Open();
    void Close();
    void Send();
    void Log(const CString& text);

    CString m_received;
    ActivityLog m_log;
    CString m_portText;
    CString m_serverText;
    int m_bytesSent = 0;
    BYTE m_bConnected = 0;
    BYTE m_bLog = 0, m_bTcp = 1, m_bHex = 0;
    CSyncInstSocket m_socket;
    sockaddr_in m_serverAddress{};

private:
    void AfterConnect();
    void SendOutput(int out, int id);
    void SendOutput(int out) { SendOutput(out, NextTriggerId()); }
    CString InString(int in);
    int InInt(int in);
    bool InBoolean(int in);
};
