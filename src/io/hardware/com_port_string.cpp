/*
 * Turns serial bytes into delivered text items and queued text into port writes, split between two
 * threads. The reader thread alternates one timed read with at most one queued send and reports
 * both as sync events; OnSyncEvent collects the bytes in m_partial and delivers finished items.
 * Texts to send travel the other way through m_sendQueue, under m_sendLock. The reader does not
 * query the inputs itself but uses atomic copies of them, so these must be refreshed whenever the
 * hex or terminator input changes.
 */
#include "io/hardware/com_port_string.h"

#include "io/hardware/com_send.h"
#include "model/inst_input.h"
#include "platform/base/hex_text.h"

namespace {


// Up to the first zero byte, as a "%s" would show it.
CString AsShown(const CString& text) {
    return CString(text.str().c_str());
}

} // namespace

std::string ComHexToBytes(const CString& text) {
    return HexTextToBytes(text.str());
}

CInstComPortString::CInstComPortString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstComPortBase(synth, parent, symbol, x, y) {}

CInstComPortString::~CInstComPortString() {
    // The reader calls this class's ReaderPass and uses its queue, so it has to be joined here; in
    // the base destructor these members would already be gone.
    ReleaseQuietly();
}

// ---- GUI thread ---------------------------------------------------------------------------------

void CInstComPortString::CopyReaderInputs() {
    m_terminatorLinked = IsInputLinked(kInTerminator);
    m_terminator = InInt(kInTerminator, NextTriggerId());
    m_hexCopy = m_bHex != 0;
}

void CInstComPortString::ReadHex(int id) {
    CInstInput* input = GetInput(kInHex);
    m_bHex = BYTE(input && input->R2L_GetBoolean(id));
    m_hexCopy = m_bHex != 0;
}

void CInstComPortString::L2R_TriggerId(int id, int in) {
    switch (in) {
    case kInSend:
        if (m_bOpen) {
            CInstInput* data = GetInput(kInData);
            // The text is fetched now, so later changes of the input do not alter what is queued;
            // the write itself happens in a later reader pass.
            QueueSend(data ? data->R2L_GetString(id) : CString());
        } else {
            PostLog("Cannot send data as port is not open\r\n");
        }
        break;
    case kInHex:
        ReadHex(NextTriggerId());
        break;
    case kInTerminator:
        CopyReaderInputs(); // a new terminator value
        break;
    default:
        HandleCommonTrigger(id, in);
        break;
    }
}

void CInstComPortString::InputLinksChanged(int in) {
    // Linking or unlinking switches between items that end at the terminator and one item per
    // byte.
    if (in == kInTerminator)
        CopyReaderInputs();
}

CString CInstComPortString::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    if (out == kOutIn)
        return m_received;
    return out == kOutLog ? m_log : CString();
}

void CInstComPortString::AfterLoad() {
    CInstComPortBase::AfterLoad();
    ReadHex(NextTriggerId());
}

void CInstComPortString::Unregister() {
    // Tests the held handle, not m_bOpen: after a failed configuration the handle is still held
    // although the port does not count as open.
    if (IsPortHeld())
        ClosePort();
}

void CInstComPortString::QueueSend(const CString& text) {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_sendQueue.push_back(text);
}

void CInstComPortString::Deliver(const CString& item) {
    // Stored before firing, because the outputs answer R2L_GetString from m_received.
    m_received = item;
    Fire(kOutIn);
    Fire(kOutOut);
    const int length = m_received.GetLength();
    const CString shown = AsShown(m_received);
    if (m_bHex) {
        if (length == 2)
            PostLog("Received 1 byte of hex : \"" + shown + "\"\r\n");
        else
            PostLog(CString::Formatted("Received %d bytes of hex : \"", length / 2) + shown + "\"\r\n");
    } else {
        if (length == 1)
            PostLog("Received 1 byte : \"" + shown + "\"\r\n");
        else
            PostLog(CString::Formatted("Received %d bytes : \"", length) + shown + "\"\r\n");
    }
}

void CInstComPortString::OnSyncEvent(SyncEvent* event) {
    CString* text = event->GetString();
    if (!text)
        return;
    switch (event->m_index) {
    case 1:
        // The limit counts characters, so in hex mode 65536 of them are 32768 bytes.
        m_partial += *text;
        // A device that never sends the terminator cannot grow the item without end.
        if (m_partial.GetLength() >= kMaxPartial) {
            const CString item = m_partial;
            m_partial.Empty();
            Deliver(item);
        }
        break;
    case 2:
        // With a terminator linked, the event only marks the end and the item is what was
        // gathered, possibly empty.
        if (IsInputLinked(kInTerminator)) {
            const CString item = m_partial;
            m_partial.Empty();
            Deliver(item);
        } else {
            Deliver(*text);
        }
        break;
    case kEventSent:
        Fire(kOutOut);
        PostLog(*text);
        break;
    case kEventSendFailed:
        PostLog("Sending data failed\r\n");
        break;
    default:
        break;
    }
}

// ---- Reader thread ------------------------------------------------------------------------------

void CInstComPortString::ReaderPass() {
    // One send per pass keeps a long queue from holding up reading.
    ReadOnce();
    SendPending();
}

void CInstComPortString::ReadOnce() {
    BYTE byte = 0;
    const int got = m_hPort.ReadByte(&byte, kReadTimeoutMs);
    if (got < 0) {
        // Silent, but an unplugged device fails every read at once: pause.
        m_hPort.WaitCancelled(kReadRetryMs);
        return;
    }
    if (got == 1)
        SortByte(byte);
}

// With terminator 13 and hex off, the bytes O, K, 13 post "O" and "K" as index 1, then an empty
// index 2, which delivers "OK" without the terminator. A value outside 0 to 255 matches no byte.
void CInstComPortString::SortByte(BYTE byte) {
    const CString text = m_hexCopy.load() ? ComByteHex(byte) : ComByteChar(byte);
    if (!m_terminatorLinked.load())
        PostFromReader(new SyncEventString(text, 2));
    else if (int(byte) == m_terminator.load())
        PostFromReader(new SyncEventString(CString(), 2));
    else
        PostFromReader(new SyncEventString(text, 1));
}

void CInstComPortString::SendPending() {
    CString text;
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        if (m_sendQueue.empty())
            return;
        // Oldest first: commands keep their order.
        text = m_sendQueue.front();
        // The lock ends before Send, which may block in the write and takes the same non-recursive
        // mutex to requeue.
        m_sendQueue.pop_front();
    }
    Send(text);
}

void CInstComPortString::Send(const CString& text) {
    std::string bytes;
    CString line;
    if (m_hexCopy.load()) {
        bytes = ComHexToBytes(text);
        line = CString::Formatted("Sent %d bytes of hex : \"", int(bytes.size())) + AsShown(text) + "\"\r\n";
    } else {
        bytes = ComTextToSend(text, m_terminator.load());
        line = CString::Formatted("Sent %d bytes : \"", int(bytes.size()) - 1) +
               AsShown(CString(bytes.data(), int(bytes.size()))) + "\"\r\n";
    }
    if (m_hPort.Write(bytes.data(), bytes.size(), ComWriteTimeoutMs(bytes.size()))) {
        PostFromReader(new SyncEventString(line, kEventSent));
    } else if (m_hPort.IsCancelled()) {
        // Closing: the text goes out again after the next Open.
        std::lock_guard<std::mutex> lock(m_sendLock);
        // At the front, so it still precedes texts queued after it.
        m_sendQueue.push_front(text);
    } else {
        // The failed text is not queued again.
        PostLogFromReader(new SyncEventString(CString(), kEventSendFailed));
    }
}
