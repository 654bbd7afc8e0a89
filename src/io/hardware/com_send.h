// COM Send writes one byte to a serial port on each Send; COM Send String writes a text up to
// and including a terminator character. Both write on the GUI thread, each write bounded by a
// time-out of 60 ms a byte plus 10 ms.
#pragma once
#include "io/hardware/com_port_base.h"

class CInstComPort : public CInstComPortBase {
public:
    enum { kInData = 7 };

    CInstComPort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstComPort"; }
    CString GetHelpText() override { return "Allows you to open a COM port and send byte data through it"; }

    // Send, then Log, then Clear.
    virtual int GetControlInputIndex() const { return 8; }
    int GetLogInput() const override { return GetControlInputIndex() + 1; }
    int GetLogOutput() const override { return 2; }

    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    virtual void Send(int id);

protected:
    // Writes the bytes within the time-out rule; fires output 1 or logs the failure.
    void WriteAndReport(const void* data, size_t n);
};

class CInstComPortSndString : public CInstComPort {
public:
    enum { kInTerminator = 8 };

    CInstComPortSndString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstComPortSndString"; }
    CString GetHelpText() override { return "Allows you to open a COM port and send string data through it"; }

    int GetControlInputIndex() const override { return 9; }
    void Send(int id) override;
};

// The bytes a text sends with a terminator code (low 8 bits): the text up to and including
// the first terminator, else the whole text and a zero byte.
std::string ComTextToSend(const CString& text, int terminator);
// Write time-out of n bytes: 60 ms a byte plus 10 ms.
int ComWriteTimeoutMs(size_t n);
