// COM Port sends and receives text or hexadecimal data on one serial port: received bytes come
// out as items, single bytes or ended by a terminator; queued texts are written by the reader
// thread between two reads, oldest first.
#pragma once
#include <deque>
#include <mutex>

#include "io/hardware/com_port_base.h"

class CInstComPortString : public CInstComPortBase {
public:
    enum { kInData = 7, kInTerminator = 8, kInSend = 9, kInHex = 10, kInLog = 11, kInClear = 12 };
    enum { kOutOpen = 0, kOutIn = 1, kOutOut = 2, kOutLog = 3 };
    // Events of send results, posted by the reader: the log line of a send, a failed send.
    enum { kEventSent = 100, kEventSendFailed = 101 };
    // Time-out of one read: the reader wakes this often to send.
    static constexpr int kReadTimeoutMs = 10;

    CInstComPortString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstComPortString() override;
    const char* GetRuntimeClassName() const override { return "CInstComPortString"; }
    CString GetHelpText() override { return "Allows you to open a COM port to send or receive data"; }

    int GetLogInput() const override { return kInLog; }
    int GetLogOutput() const override { return kOutLog; }

    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    bool TriggerOnNewLink(int in) override { return in == kInHex || in == kInLog; }
    void AfterLoad() override;
    void OnSyncEvent(SyncEvent* event) override;
    void Unregister() override;

    void QueueSend(const CString& text);
    // Reader thread: one read with the short time-out; then one queued text.
    virtual void ReadOnce();
    void SendPending();
    // Reader thread: writes a text; false when the write failed or was cancelled.
    virtual void Send(const CString& text);
    // Reader thread: what a received byte posts.
    void SortByte(BYTE byte);

    std::deque<CString> m_sendQueue;
    std::mutex m_sendLock;
    BYTE m_bHex = 0;
    CString m_partial;
    CString m_received;
    // Copies the reader uses, taken on the GUI thread.
    std::atomic<bool> m_hexCopy{false};
    std::atomic<bool> m_terminatorLinked{false};
    std::atomic<int> m_terminator{0};

protected:
    bool HasReader() const override { return true; }
    void ReaderPass() override;
    void CopyReaderInputs() override;

private:
    void ReadHex(int id);
    void Deliver(const CString& item);
};

// The bytes of a hex text: one per pair of characters (a last odd one is ignored); a pair that
// does not start with a hex digit gives 0, a second character that is none is ignored.
std::string ComHexToBytes(const CString& text);
