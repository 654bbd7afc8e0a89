/*
 * Sending runs inside the trigger call: L2R_TriggerId passes the Send input to the virtual Send
 * and the rest to HandleCommonTrigger. Send fetches the data from the inputs, and WriteAndReport
 * writes it and turns the result into an output trigger or a log line.
 */
#include "io/hardware/com_send.h"

#include <algorithm>
#include <climits>

#include "model/inst_input.h"

std::string ComTextToSend(const CString& text, int terminator) {
    std::string bytes = text.str();
    // With terminator 13, the text A, B, 13, C is cut to A, B, 13, while A, B alone becomes A, B,
    // 0. An empty text still sends one zero byte.
    const size_t p = bytes.find(char(BYTE(terminator)));
    if (p != std::string::npos)
        bytes.resize(p + 1);
    else
        bytes.push_back('\0');
    return bytes;
}

int ComWriteTimeoutMs(size_t n) {
    // The byte count is capped before the multiplication, so that the result fits an int: 1 byte
    // gives 70 ms, 100 bytes give 6010 ms.
    const size_t limit = size_t(INT_MAX - 10) / 60;
    return int(std::min(n, limit) * 60 + 10);
}

// ---- COM Send ----------------------------------------------------------------------------------

CInstComPort::CInstComPort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstComPortBase(synth, parent, symbol, x, y) {}

void CInstComPort::L2R_TriggerId(int id, int in) {
    // The index is virtual: the string version moves it to 9 to make room for its terminator
    // input.
    if (in == GetControlInputIndex())
        Send(id);
    else
        HandleCommonTrigger(id, in);
}

CString CInstComPort::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    return out == GetLogOutput() ? m_log : CString();
}

void CInstComPort::WriteAndReport(const void* data, size_t n) {
    // A closed port fails like a refused write; a slow device cannot hold the GUI thread.
    if (IsPortHeld() && m_hPort.Write(data, n, ComWriteTimeoutMs(n)))
        Fire(1);
    else
        PostLog("Sending data failed\r\n");
}

void CInstComPort::Send(int id) {
    const BYTE byte = BYTE(InInt(kInData, id));
    WriteAndReport(&byte, 1);
}

// ---- COM Send String ---------------------------------------------------------------------------

CInstComPortSndString::CInstComPortSndString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInstComPort(synth, parent, symbol, x, y) {}

void CInstComPortSndString::Send(int id) {
    CInstInput* data = GetInput(kInData);
    const CString text = data ? data->R2L_GetString(id) : CString();
    const std::string bytes = ComTextToSend(text, InInt(kInTerminator, NextTriggerId()));
    WriteAndReport(bytes.data(), bytes.size());
}
