// Network Server over TCP or UDP through a pool of ten socket-kit adapters: over TCP each holds
// one client while the next free one listens; over UDP one adapter receives every datagram and
// relays it to all senders heard from.
#pragma once
#include "engine/sync_inst.h"
#include "io/hardware/sync_inst_socket.h"
#include "platform/net/activity_log.h"

class CInstNetworkServer : public CSyncInst {
public:
    enum { kInPort = 0, kInType = 1, kInStart = 2, kInStop = 3, kInHex = 4, kInLog = 5, kInClear = 6 };
    enum { kOutOpen = 0, kOutIp = 1, kOutOut = 2, kOutLog = 3 };
    static constexpr int kPoolSize = 10;

    CInstNetworkServer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstNetworkServer() override;
    const char* GetRuntimeClassName() const override { return "CInstNetworkServer"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    bool R2L_GetBoolean(int id, int out) override;
    void AfterLoad() override;
    bool TriggerOnNewLink(int in) override { return in == kInHex || in == kInLog; }
    void OnSyncEvent(SyncEvent* event) override;
    CString GetTypeName() override { return "Network Server"; }
    CString GetHelpText() override {
        return "Allows you to set up a server to listen for messages sent across a network";
    }

    void Unregister() override { Stop(); }
    void Disconnect() override;
    void Reconnect() override;

    void Start();
    void Stop();
    void SelectFree();
    void ClientEvent(int code, std::uint64_t session);
    void Log(const CString& text, bool lineEnd);

    CString m_received;
    ActivityLog m_log;
    CString m_portText;
    CString m_ipText;
    BYTE m_bTcp = 1, m_bRunning = 0, m_bLog = 0, m_bHex = 0;
    CSyncInstSocket m_pool[kPoolSize];
    CSyncInstSocket* m_pCurrent = nullptr;

private:
    void SetHex(bool hex);
    void StopAll();
    void SendOutput(int out, int id);
    void SendOutput(int out) { SendOutput(out, NextTriggerId()); }
};
