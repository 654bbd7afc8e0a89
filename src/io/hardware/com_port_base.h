// The serial-port components' shared base: the seven leading inputs, opening a port from its
// number and settings, closing it, the "is open" output, the activity log and the reader thread.
#pragma once
#include <atomic>
#include <thread>

#include "engine/sync_inst.h"
#include "platform/serial/serial_port.h"

class CInstComPortBase : public CSyncInst {
public:
    // Inputs every COM component has.
    enum {
        kInPort = 0,
        kInBaud = 1,
        kInStopBits = 2,
        kInParity = 3,
        kInByteSize = 4,
        kInOpen = 5,
        kInClose = 6
    };
    // A text still without terminator is delivered when it reaches this size.
    static constexpr int kMaxPartial = 64 * 1024;
    // The activity log keeps its newest whole lines within this size (past it, the oldest go
    // down to 7/8 of it).
    static constexpr int kMaxLog = 1024 * 1024;
    // A failing read is tried again after this pause.
    static constexpr int kReadRetryMs = 100;

    CInstComPortBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstComPortBase() override;
    const char* GetRuntimeClassName() const override { return "CInstComPortBase"; }
    bool IsComPort() override { return true; }

    bool R2L_GetBoolean(int id, int out) override;
    bool TriggerOnNewLink(int in) override { return in == GetLogInput(); }
    void AfterLoad() override;
    // Taken out of its module: the base withdrawal (which sends Unregister), then it leaves the
    // module's registered list; put back: it joins it again (the port is not reopened).
    void Disconnect() override;
    void Reconnect() override;

    void OpenPort(int n);
    void ClosePort();
    void SetOpen(bool open);
    // Receivers post the line to their GUI-thread side; the others append it at once.
    virtual void PostLog(const CString& text);

    // The Log input (Clear follows it) and the log output.
    virtual int GetLogInput() const = 0;
    virtual int GetLogOutput() const = 0;

    bool IsPortHeld() const { return m_hPort.IsOpen(); }
    bool IsReaderRunning() const { return m_readerThread.joinable(); }

    int m_nPort = 0; // the last port opened, for the log lines
    BYTE m_bOpen = 0;
    std::atomic<bool> m_bLog{false}; // receivers read it on their reader thread
    CString m_log;                   // the activity log, within kMaxLog

protected:
    // Open, Close, Log and Clear; false for other inputs.
    bool HandleCommonTrigger(int id, int in);
    // GUI thread: appends to the log (dropping its oldest lines past kMaxLog) and fires the log
    // output.
    void AppendLog(const CString& text);
    void ClearLog();
    void Fire(int out);
    int InInt(int in, int id);
    bool IsInputLinked(int in);

    // Reader side, for receivers and COM Port.
    virtual bool HasReader() const { return false; }
    // One pass of the reader loop (reader thread).
    virtual void ReaderPass() {}
    // GUI thread: refresh the copies of the inputs the reader uses; run at open and whenever
    // those inputs change.
    virtual void CopyReaderInputs() {}
    void StartReaderThread();
    void StopReaderThread();
    bool OnReaderThread() const;
    bool ReaderStopping() const { return m_stopReader.load(); }
    // Reader thread: what was read waits for room in the event queue, the port unread
    // meanwhile, until the reader is stopped (the event is then dropped).
    void PostFromReader(SyncEvent* event);
    // Reader thread: a log line waits for room a bounded time, then it is dropped.
    void PostLogFromReader(SyncEvent* event);
    // Destructors: the reader stopped, the port released, nothing logged or fired.
    void ReleaseQuietly();

    serial::CSerialPort m_hPort;
    std::thread m_readerThread;
    std::atomic<bool> m_stopReader{false};
};

// Hex text of a byte: two uppercase digits.
CString ComByteHex(BYTE byte);
// The text of a byte as one character.
CString ComByteChar(BYTE byte);
