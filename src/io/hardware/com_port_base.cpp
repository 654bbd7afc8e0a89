#include "io/hardware/com_port_base.h"

#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

// The component whose reader runs on this thread (set by the thread itself, so that it is
// never read while the starting thread still stores the thread object).
thread_local const CInstComPortBase* t_readerOwner = nullptr;

} // namespace

CString ComByteHex(BYTE byte) {
    return CString::Formatted("%02X", unsigned(byte));
}

CString ComByteChar(BYTE byte) {
    return CString(char(byte), 1);
}

CInstComPortBase::CInstComPortBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CSyncInst(synth, parent, symbol, x, y) {
    // Modules pass Unregister on to the components listed with them.
    RegisterWithModule();
}

CInstComPortBase::~CInstComPortBase() {
    ReleaseQuietly();
    UnregisterFromModule();
}

// ---- Inputs and outputs ----------------------------------------------------------------------

int CInstComPortBase::InInt(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}

bool CInstComPortBase::IsInputLinked(int in) {
    CInstInput* input = GetInput(in);
    return input && input->GetLinkCount() > 0;
}

void CInstComPortBase::Fire(int out) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(NextTriggerId());
}

bool CInstComPortBase::R2L_GetBoolean(int /*id*/, int out) {
    return out == 0 && m_bOpen;
}

bool CInstComPortBase::HandleCommonTrigger(int id, int in) {
    if (in == kInOpen) {
        if (!m_bOpen)
            OpenPort(InInt(kInPort, id));
    } else if (in == kInClose) {
        ClosePort();
    } else if (in == GetLogInput()) {
        CInstInput* input = GetInput(in);
        m_bLog = input && input->R2L_GetBoolean(id);
    } else if (in == GetLogInput() + 1) {
        ClearLog();
    } else {
        return false;
    }
    return true;
}

void CInstComPortBase::AfterLoad() {
    CInstInput* input = GetInput(GetLogInput());
    m_bLog = input && input->R2L_GetBoolean(NextTriggerId());
    ClearLog();
}

// ---- Removal -----------------------------------------------------------------------------------

void CInstComPortBase::Disconnect() {
    CInst::Disconnect();
    UnregisterFromModule();
}

void CInstComPortBase::Reconnect() {
    CInst::Reconnect();
    UnregisterFromModule(); // listed once
    RegisterWithModule();
}

// ---- Log ----------------------------------------------------------------------------------------

void CInstComPortBase::PostLog(const CString& text) {
    if (m_bLog)
        AppendLog(text);
}

void CInstComPortBase::AppendLog(const CString& text) {
    m_log += text;
    if (m_log.GetLength() > kMaxLog) {
        // Whole lines go, down to 7/8 of the bound, so that a chatty port does not move the
        // whole log for every new line.
        const int excess = m_log.GetLength() - kMaxLog + kMaxLog / 8;
        const size_t end = m_log.str().find('\n', size_t(excess - 1));
        if (end == std::string::npos)
            m_log.Empty();
        else
            m_log.str().erase(0, end + 1);
    }
    Fire(GetLogOutput());
}

void CInstComPortBase::ClearLog() {
    m_log.Empty();
    Fire(GetLogOutput());
}

// ---- Opening and closing ------------------------------------------------------------------------

void CInstComPortBase::SetOpen(bool open) {
    if (BYTE(open) == m_bOpen)
        return;
    m_bOpen = BYTE(open);
    Fire(0);
}

void CInstComPortBase::OpenPort(int n) {
    // A handle kept from a failed configuration is released before the port is opened again.
    if (m_hPort.IsOpen()) {
        StopReaderThread();
        m_hPort.Close();
    }
    if (!m_hPort.Open(serial::ComPortDevicePath(n)) || !m_hPort.ReadSettings()) {
        m_hPort.Close();
        PostLog(CString::Formatted("COM%d:Failed\r\n", n));
        return;
    }
    const int id = NextTriggerId();
    const int baud = IsInputLinked(kInBaud) ? InInt(kInBaud, id) : 9600;
    const int stopBits = BYTE(InInt(kInStopBits, id));
    const int parity = BYTE(InInt(kInParity, id));
    const int byteSize = IsInputLinked(kInByteSize) ? BYTE(InInt(kInByteSize, id)) : 8;
    serial::LineConfig config;
    if (!serial::BuildLineConfig(baud, stopBits, parity, byteSize, &config) || !m_hPort.Configure(config)) {
        // The handle stays held: Close, or the next Open, releases it.
        PostLog("Failed to set configuration for port\r\n");
        return;
    }
    if (config.stopBitsRaised)
        PostLog(CString::Formatted("COM%d:1.5 stop bits not available, using 2\r\n", n));
    SetOpen(true);
    m_nPort = n;
    PostLog(CString::Formatted("COM%d:Open\r\n", n));
    if (HasReader()) {
        CopyReaderInputs();
        StartReaderThread();
    }
}

void CInstComPortBase::ClosePort() {
    if (!m_hPort.IsOpen()) {
        PostLog("No COM port open\r\n");
        return;
    }
    StopReaderThread();
    m_hPort.Close();
    SetOpen(false);
    PostLog(CString::Formatted("COM%d:Closed\r\n", m_nPort));
}

void CInstComPortBase::ReleaseQuietly() {
    StopReaderThread();
    m_hPort.Close();
    m_bOpen = 0;
}

// ---- Reader thread ------------------------------------------------------------------------------

void CInstComPortBase::StartReaderThread() {
    StopReaderThread();
    m_hPort.ResetCancel();
    m_stopReader = false;
    m_readerThread = std::thread([this] {
        t_readerOwner = this;
        while (!m_stopReader.load())
            ReaderPass();
    });
}

void CInstComPortBase::StopReaderThread() {
    if (!m_readerThread.joinable())
        return;
    // The flag ends the loop and a wait for room in the event queue; the cancel wakes a blocked
    // read, write or pause.
    m_stopReader = true;
    g_syncEventQueue.WakeWaiters();
    m_hPort.Cancel();
    m_readerThread.join();
    m_hPort.ResetCancel();
}

bool CInstComPortBase::OnReaderThread() const {
    return t_readerOwner == this;
}

void CInstComPortBase::PostFromReader(SyncEvent* event) {
    PostData(event, m_stopReader);
}

void CInstComPortBase::PostLogFromReader(SyncEvent* event) {
    PostEvent(event, m_stopReader);
}
