// COM Receive delivers each byte arriving on a serial port; COM Receive String collects bytes
// into a text up to a terminator byte. A reader thread per open port posts what it reads.
#pragma once
#include "io/hardware/com_port_base.h"

class CInstComPortRcv : public CInstComPortBase {
public:
    CInstComPortRcv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstComPortRcv() override;
    const char* GetRuntimeClassName() const override { return "CInstComPortRcv"; }
    CString GetHelpText() override { return "Allows you to open a COM port for receiving byte data"; }

    virtual int GetControlInputIndex() const { return 7; }
    int GetLogInput() const override { return GetControlInputIndex(); }
    int GetLogOutput() const override { return 3; }

    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void OnSyncEvent(SyncEvent* event) override;
    // Removal (and a module's) closes the port.
    void Unregister() override;
    // Any thread: while logging is on, the line reaches the log on the next drain.
    void PostLog(const CString& text) override;

    // Reader thread: one byte read (blocking until one comes or the reader is stopped).
    virtual void ReadOnce();
    // Reader thread: what a received byte posts.
    virtual void SortByte(BYTE byte);

    BYTE m_lastByte = 0;

protected:
    bool HasReader() const override { return true; }
    void ReaderPass() override { ReadOnce(); }
};

class CInstComPortRcvString : public CInstComPortRcv {
public:
    enum { kInTerminator = 7 };

    CInstComPortRcvString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstComPortRcvString() override;
    const char* GetRuntimeClassName() const override { return "CInstComPortRcvString"; }
    CString GetHelpText() override { return "Allows you to open a COM port for receiving string data"; }

    int GetControlInputIndex() const override { return 8; }
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    int R2L_GetInt(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void OnSyncEvent(SyncEvent* event) override;
    // Bytes and terminator compare on their low 8 bits.
    void SortByte(BYTE byte) override;

    CString m_partial;
    CString m_received;
    // The terminator as the reader sees it: copied on the GUI thread.
    std::atomic<int> m_terminator{0};

protected:
    void CopyReaderInputs() override;

private:
    void Deliver();
};
