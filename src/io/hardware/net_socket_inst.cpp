/*
 * Common part of the network client and server: a worker thread runs EventLoop on m_socket and
 * posts what happens as sync events. OnCommonSyncEvent takes in the open state and the log lines
 * and fires their outputs; data events are left to the caller. Closing the sockets is what makes
 * the worker leave its loop, so Close comes before JoinWorker. Close can be called from the worker
 * as well as from outside, and m_ending goes along with each post so that shutdown can be told
 * apart.
 */
#include "io/hardware/net_socket_inst.h"

#include <chrono>
#include <cstdarg>

#include "engine/sync_event.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/net/ip_text.h"
#include "platform/net/message_split.h"
#include "platform/net/wsa_codes.h"

CNetSocketInst::CNetSocketInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               bool isServer)
    : CSyncInst(synth, parent, symbol, x, y), m_isServer(isServer) {
    RegisterWithSynth();
    RegisterWithModule();
}

CNetSocketInst::~CNetSocketInst() {
    // Set before the waiters are woken, so that a worker waiting to post finds the flag up.
    // Joining before Close could wait without end, because the loop runs on while its socket is
    // open.
    m_ending = true;
    g_syncEventQueue.WakeWaiters();
    Close();
    JoinWorker();
    UnregisterFromModule();
}

void CNetSocketInst::Disconnect() {
    CSyncInst::Disconnect(); // closes through Unregister
    UnregisterFromModule();
}

void CNetSocketInst::Reconnect() {
    CSyncInst::Reconnect();
    UnregisterFromModule(); // listed once
    RegisterWithModule();
}

void CNetSocketInst::Log(const char* format, ...) {
    if (!m_logging)
        return;
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    if (text.GetLength() >= kMaxLogEntry)
        text = text.Left(kMaxLogEntry) + "...<cut>";
    // Carriage returns go first; otherwise an existing CR LF would become CR CR LF in the next
    // step.
    text.Remove('\r');
    text.Replace("\n", "\r\n");
    text += "\r\n";
    PostEvent(new SyncEventString(text, kEventLog), m_ending);
}

void CNetSocketInst::Close() {
    // An empty table means there is nothing to close, so a second Close, such as the worker's own
    // after one from outside, logs nothing.
    if (m_socket.GetCount() == 0)
        return;
    // Said before closing, so that it comes before what the worker logs as it ends.
    if (m_logging)
        PostEvent(new SyncEventString("Socket(s) closed.\r\n", kEventLog), m_ending);
    m_socket.CloseAll();
}

void CNetSocketInst::StartWorker() {
    // Assigning to a std::thread that is still joinable ends the program, so the old worker is
    // joined first. m_workerDone is cleared before the new thread starts; clearing it later could
    // wipe out the mark of a worker that ended quickly, and JoinWorker would then wait forever.
    JoinWorker();
    m_workerDone = false;
    m_worker = std::thread([this] {
        EventLoop();
        m_workerDone = true;
    });
}

void CNetSocketInst::EndPreviousWorker() {
    // Its table is empty, so it is leaving; were it still running when the next connection
    // opens, its closing would close that one.
    JoinWorker();
}

void CNetSocketInst::JoinWorker() {
    // A worker that gets here itself returns at once, since a thread cannot join itself.
    if (!m_worker.joinable() || m_worker.get_id() == std::this_thread::get_id())
        return;
    // A worker posting to a full sync-event queue waits for this (GUI) thread to drain it.
    while (!m_workerDone) {
        // Drained only when full, which is when the worker may be stuck; fewer events stay queued
        // for their usual turn.
        if (g_syncEventQueue.GetCount() >= CSyncEventQueue::kMaxPendingEvents)
            g_syncEventQueue.Drain();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_worker.join();
}

void CNetSocketInst::SetOpen(bool open) {
    // Compared with the state last posted, not with the flag the GUI thread has taken in: a
    // worker that ends before its opening was seen must still post its end.
    if (m_postedOpen.exchange(open) != open)
        PostData(new SyncEventBool(open, kEventOpen), m_ending);
}

void CNetSocketInst::TakeReceived(int socket) {
    m_received.clear();
    // The bytes are taken from the socket in either role, but only a server splits them into
    // messages and posts them here.
    if (!m_socket.TakeReceived(socket, m_received) || !m_isServer)
        return;
    // Waits for room: the socket is not read meanwhile, so the peer waits.
    for (const CString& text : SplitReceivedMessages(m_received.data(), m_received.size()))
        PostData(new SyncEventString(text, kEventData), m_ending);
}

void CNetSocketInst::EventLoop() {
    // Kept from the start, because the closing log line is chosen after Close.
    const bool server = (m_socket.GetState() & 2) != 0;
    SetOpen(true);
    for (;;) {
        DWORD mask = 0;
        std::uint32_t peer = 0;
        int socket = 0, received = 0, sent = 0;
        ByteBuffer* buffer = nullptr;
        const DWORD result = m_socket.ProcessEvents(mask, peer, socket, buffer, received, sent);
        if (result == wsa::kTimeout)
            continue;
        // Events are handled before the result is judged, so data that arrives together with an
        // error is still delivered.
        if (mask != 0) {
            if (m_logging) {
                CString line;
                if (server)
                    line.Format("Client %X (%s) --> ", unsigned(socket), GetLocalIpText(peer).GetString());
                else
                    line.Format("Server (%s) --> ", GetLocalIpText(peer).GetString());
                line += CEventSocket::GetEventNames(mask);
                // With both bits set the line shows only the sent count; the posts below test each
                // bit on its own.
                if (mask & FD_WRITE)
                    line.AppendFormat(" %d Bytes sent", sent);
                else if (mask & FD_READ)
                    line.AppendFormat(" %d Bytes received.", received);
                // Passed as an argument, so that a percent sign in the line is not read as a
                // format.
                Log("%s", line.GetString());
            }
            // A client reports the number of bytes sent under the same index that a server uses
            // for received texts.
            if ((mask & FD_WRITE) && !m_isServer)
                PostData(new SyncEventInt(sent, kEventData), m_ending);
            if ((mask & FD_READ) && buffer)
                TakeReceived(socket);
        }
        if (result != 0) {
            // No connection left is the normal end and is not logged as an error.
            if (result == wsa::kNotConn)
                break;
            Log("ProcessEvent Error %s", GetWsaErrorName(result).GetString());
            // An aborted, reset, refused or shut down connection is logged and the loop goes on,
            // so losing one client does not stop a server from listening. Other errors end the
            // worker.
            if (result != wsa::kConnAborted && result != wsa::kConnReset && result != wsa::kConnRefused &&
                result != wsa::kShutdown)
                break;
        }
    }
    // The end is posted first, then the sockets are closed if they still are open, and the final
    // log line comes last.
    SetOpen(false);
    Close();
    Log(server ? "Stop Listening.\r\n" : "Connection abandoned.\r\n");
}

// Returns true for open and log events even when they carry no value; false leaves the event, such
// as kEventData, to the caller.
bool CNetSocketInst::OnCommonSyncEvent(SyncEvent* event) {
    if (event->m_index == kEventOpen) {
        if (BYTE* value = event->GetBool()) {
            // Set before the output fires, so that receivers see the new state.
            m_open = *value != 0;
            SendOutput(0);
        }
        return true;
    }
    if (event->m_index == kEventLog) {
        if (CString* text = event->GetString()) {
            m_log.Append(*text);
            SendOutput(kLogOutput);
        }
        return true;
    }
    return false;
}

void CNetSocketInst::SendOutput(int out, int id) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(id);
}

// A missing input reads as an empty text, and in the next two methods as 0 and false, so callers
// need no check of their own.
CString CNetSocketInst::InString(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetString(id) : CString();
}

int CNetSocketInst::InInt(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetInt(id) : 0;
}

bool CNetSocketInst::InBoolean(int in, int id) {
    CInstInput* input = GetInput(in);
    return input ? input->R2L_GetBoolean(id) : false;
}
