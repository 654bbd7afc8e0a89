/*
 * The reader thread waits for a byte, SortByte wraps it in a sync event, and OnSyncEvent later
 * stores the value and only then fires the outputs. The event index tells what arrived: 1 a byte
 * or character, 2 a terminator, 3 a log line. The string version gathers characters in m_partial
 * until a terminator or the length limit, then hands them over to m_received. The reader itself
 * never touches those two texts.
 */
#include "io/hardware/com_receive.h"

#include "model/inst_input.h"

// ---- COM Receive -------------------------------------------------------------------------------

CInstComPortRcv::CInstComPortRcv(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstComPortBase(synth, parent, symbol, x, y) {}

CInstComPortRcv::~CInstComPortRcv() {
    // The reader calls this object's read step: it ends before the object does.
    ReleaseQuietly();
}

void CInstComPortRcv::L2R_TriggerId(int id, int in) {
    HandleCommonTrigger(id, in);
}

int CInstComPortRcv::R2L_GetInt(int /*id*/, int out) {
    return out == 1 ? int(m_lastByte) : -1;
}

CString CInstComPortRcv::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    return out == GetLogOutput() ? m_log : CString();
}

void CInstComPortRcv::Unregister() {
    if (IsPortHeld())
        ClosePort();
}

void CInstComPortRcv::PostLog(const CString& text) {
    if (!m_bLog)
        return;
    auto* event = new SyncEventString(text, 3);
    // The reader thread and the other threads post by different routes; either way the line ends
    // in AppendLog through index 3.
    if (OnReaderThread())
        PostLogFromReader(event);
    else
        PostEvent(event);
}

void CInstComPortRcv::ReadOnce() {
    BYTE byte = 0;
    // With -1 the read has no time limit of its own. A result of 0 posts nothing, and ReadOnce
    // just returns.
    const int got = m_hPort.ReadByte(&byte, -1);
    if (got < 0) {
        PostLog("File to read from COM port\r\n");
        // An unplugged device fails every read at once: pause rather than flood the log.
        m_hPort.WaitCancelled(kReadRetryMs);
        return;
    }
    if (got == 1)
        SortByte(byte);
}

void CInstComPortRcv::SortByte(BYTE byte) {
    PostFromReader(new SyncEventInt(byte, 1));
}

void CInstComPortRcv::OnSyncEvent(SyncEvent* event) {
    if (event->m_index == 1 && event->GetInt()) {
        // Stored before firing, since receivers read the byte back through R2L_GetInt.
        m_lastByte = BYTE(*event->GetInt());
        Fire(1);
        Fire(2);
    } else if (event->m_index == 3 && event->GetString()) {
        AppendLog(*event->GetString());
    }
}

// ---- COM Receive String ------------------------------------------------------------------------

CInstComPortRcvString::CInstComPortRcvString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInstComPortRcv(synth, parent, symbol, x, y) {}

CInstComPortRcvString::~CInstComPortRcvString() {
    ReleaseQuietly();
}

void CInstComPortRcvString::CopyReaderInputs() {
    m_terminator = InInt(kInTerminator, NextTriggerId());
}

void CInstComPortRcvString::L2R_TriggerId(int id, int in) {
    if (in == kInTerminator)
        CopyReaderInputs(); // a new terminator value
    else
        HandleCommonTrigger(id, in);
}

void CInstComPortRcvString::InputLinksChanged(int in) {
    if (in == kInTerminator)
        CopyReaderInputs();
}

int CInstComPortRcvString::R2L_GetInt(int /*id*/, int /*out*/) {
    return 0;
}

CString CInstComPortRcvString::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    if (out == 1)
        return m_received;
    return out == GetLogOutput() ? m_log : CString();
}

void CInstComPortRcvString::SortByte(BYTE byte) {
    // Only the low 8 bits count: a terminator of 269 matches byte 13. With 13, the bytes O, K, 13
    // post two events of index 1 and one of index 2, and the item becomes "OK" without its
    // terminator.
    if (byte == BYTE(m_terminator.load()))
        PostFromReader(new SyncEventString(CString(), 2));
    else
        PostFromReader(new SyncEventString(ComByteChar(byte), 1));
}

void CInstComPortRcvString::Deliver() {
    // Moved over before firing, so receivers read the finished item and m_partial is free for the
    // next one. Two terminators in a row deliver an empty text.
    m_received = m_partial;
    m_partial.Empty();
    Fire(1);
    Fire(2);
}

void CInstComPortRcvString::OnSyncEvent(SyncEvent* event) {
    CString* text = event->GetString();
    if (!text)
        return;
    if (event->m_index == 1) {
        m_partial += *text;
        // A device that never sends the terminator cannot grow the text without end.
        if (m_partial.GetLength() >= kMaxPartial)
            Deliver();
    } else if (event->m_index == 2) {
        Deliver();
    } else if (event->m_index == 3) {
        AppendLog(*text);
    }
}
