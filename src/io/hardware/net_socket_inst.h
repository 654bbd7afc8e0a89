// What the Network Client and the Network Server share: the event socket, the worker thread
// that runs its event loop, the activity log and the way both report through sync events.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/sync_inst.h"
#include "platform/net/activity_log.h"
#include "platform/net/event_socket.h"

class CNetSocketInst : public CSyncInst {
public:
    // Output that carries the log.
    static constexpr int kLogOutput = 3;
    // Sync event values: the open (listening) state, the data value, a log entry.
    static constexpr int kEventOpen = 0, kEventData = 2, kEventLog = 3;
    static constexpr int kMaxLogEntry = 50000;

    // Closes the socket, which ends the worker, and waits for it.
    ~CNetSocketInst() override;
    const char* GetRuntimeClassName() const override { return "CNetSocketInst"; }

    // Stopping the services closes; removal also leaves the module's list, putting back joins it.
    void Unregister() override { Close(); }
    void Disconnect() override;
    void Reconnect() override;

    CEventSocket m_socket;
    ActivityLog m_log;
    // Set on the GUI thread, read by the worker.
    std::atomic<bool> m_logging{false};
    std::atomic<bool> m_open{false};
    // The open state the worker posted last.
    std::atomic<bool> m_postedOpen{false};

protected:
    // isServer: the received data is delivered; otherwise counted and dropped.
    CNetSocketInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool isServer);

    // Any thread; only while logging. User data goes in as arguments, never as the format.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Closes every connection and, when logging, says so.
    void Close();
    // Starts the worker on the event loop; a worker that ended before is joined first.
    void StartWorker();
    // Before a new connection: waits for a worker whose connections are gone.
    void EndPreviousWorker();
    void JoinWorker();
    // GUI thread: the open state and log entries; false for other events.
    bool OnCommonSyncEvent(SyncEvent* event);
    void SendOutput(int out) { SendOutput(out, NextTriggerId()); }
    void SendOutput(int out, int id);

    CString InString(int in, int id);
    int InInt(int in, int id);
    bool InBoolean(int in, int id);

private:
    void EventLoop();
    void SetOpen(bool open);
    // The bytes of a read: delivered as messages by the server, dropped by the client.
    void TakeReceived(int socket);

    const bool m_isServer;
    // Set as the component goes: a worker waiting for room in the sync-event queue gives up.
    std::atomic<bool> m_ending{false};
    std::thread m_worker;
    std::atomic<bool> m_workerDone{true}; // its last event is posted
    std::vector<BYTE> m_received;         // worker only
};
