/*
 * Turns input values, note names and hexadecimal text into MIDI messages or numbers, and
 * system-exclusive bytes back into text. Short messages leave through SendShort, which lends a
 * record on its own stack to output 0 for the length of the call. Note Event alone has a thread:
 * triggers queue jobs under a mutex, and the thread sends each note-on and later its note-off with
 * that mutex released. Its teardown has to join the thread first and only then end the notes still
 * sounding. The other components do their work on the thread that triggers them.
 */
#include "io/audio_midi/midi_generators.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "catalogue/component_factory.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/propagation.h"

namespace {

// Each pull takes a trigger id of its own, apart from the id of the message being built. An input
// that does not exist counts as 0.
int PullInt(CInst& c, int in) {
    CInstInput* input = c.GetInput(in);
    return input ? input->R2L_GetInt(c.NextTriggerId()) : 0;
}

// Lets a caller tell an unlinked input from one that delivers 0, so that a default such as channel
// 1 can apply.
bool Linked(CInst& c, int in) {
    CInstInput* input = c.GetInput(in);
    return input && input->GetLinkCount() > 0;
}

// The record dies when this returns, so a receiver that needs it later has to copy the fields, as
// Midi Buffer does. The null sysex pointer is what makes MIDI Out send it as a short message.
void SendShort(CInst& c, int id, int status, int channel, int data1, int data2) {
    CMidiMessage message;
    message.status = WORD(status);
    message.channel = short(channel);
    message.data1 = WORD(data1);
    message.data2 = WORD(data2);
    message.sysex = nullptr;
    message.sysexLength = 0;
    message.port = -1;
    if (CInstOutput* out = c.GetOutput(0))
        out->L2R_TriggerId(id, &message);
}

} // namespace

// ---- Midi Event -------------------------------------------------------------------------------

void CInstMidiEvent::L2R_TriggerId(int id, int in) {
    // Inputs 0 to 3 only hold values; nothing is pulled or sent until input 4 fires.
    if (in != 4)
        return;
    const int status = PullInt(*this, 0);
    // An unlinked channel input means channel 1. A linked one is forced into 1 to 16, so 0 becomes
    // 1 and 20 becomes 16.
    const int channel = Linked(*this, 1) ? std::clamp(PullInt(*this, 1), 1, 16) : 1;
    const int data1 = PullInt(*this, 2);
    const int data2 = PullInt(*this, 3);
    SendShort(*this, id, status, channel, data1, data2);
}

// ---- Note Event -------------------------------------------------------------------------------

CInstNoteEvent::CInstNoteEvent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here.
// After a Disconnect this finds no thread and no jobs and does nothing more, unless a later
// trigger started the thread again.
CInstNoteEvent::~CInstNoteEvent() {
    EndNotes();
}

void CInstNoteEvent::Disconnect() {
    EndNotes();
    CInst::Disconnect();
}

void CInstNoteEvent::EndNotes() {
    {
        // The flag is set under the mutex so that it cannot change between the timer thread's test
        // of it and its wait; otherwise the wake-up could be missed and the join would hang.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    // The mutex must be free during the join, because Run locks it again after a send before it
    // can leave. Without any trigger so far there is no thread to join.
    if (m_timer.joinable())
        m_timer.join();
    // Every sounding note ends now; a note that never started is dropped. Nothing is sent while
    // the engine itself is torn down.
    std::list<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobs.swap(m_jobs);
        // Opened again so that a component that was only disconnected can play later: the next
        // trigger finds no joinable thread and starts a new one.
        m_closing = false;
    }
    CSynth* synth = GetSynth();
    if (synth && synth->m_closing)
        return;
    for (const Job& job : jobs) {
        // Run sets this flag after a successful note-on even when closing has begun meanwhile, and
        // erases a job once its note-off is out, so no sounding note is missed or ended twice.
        if (job.onSent)
            Send(0x80, job, job.offId);
    }
}

void CInstNoteEvent::PullField(int in) {
    switch (in) {
    case 0:
        m_channel = Linked(*this, 0) ? PullInt(*this, 0) : 1;
        break;
    case 1:
        m_note = PullInt(*this, 1);
        break;
    case 2:
        m_velocity = PullInt(*this, 2);
        break;
    case 3:
        m_durationMs = PullInt(*this, 3);
        break;
    default:
        break;
    }
}

// Takes the values at the four inputs once, so the first note after loading uses them and not the
// member defaults.
void CInstNoteEvent::AfterLoad() {
    for (int in = 0; in < 4; ++in)
        PullField(in);
}

void CInstNoteEvent::L2R_TriggerId(int, int in) {
    if (in < 4) {
        PullField(in);
        return;
    }
    if (in != 4)
        return;
    // The job copies the fields, so a change of note or duration leaves queued notes alone, and
    // the note-off matches its note-on. Run fills in offAt once the note-on is out.
    Job job{m_channel, m_note, m_velocity, m_durationMs, 0, 0, false, {}};
    // Of the two ids, the note-on uses the second and the note-off the first.
    job.offId = NextTriggerId();
    job.onId = NextTriggerId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // EndNotes is waiting for the thread, so a job added now would have no thread left to play
        // it; the trigger is dropped.
        if (m_closing)
            return;
        m_jobs.push_back(job);
        if (!m_timer.joinable())
            m_timer = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

void CInstNoteEvent::Send(int status, const Job& job, int id) {
    CPropagationLock lock;
    SendShort(*this, id, status, job.channel, job.note, status == 0x90 ? job.velocity : 0);
}

bool CInstNoteEvent::SendFromTimer(int status, const Job& job, int id) {
    // The thread that deletes the component may hold the propagation lock while it waits for
    // this thread: give up once the component closes.
    CPropagationLockUnless wave;
    // Closing may begin while the lock is being won, hence the second look at the flag. The job
    // then stays in the list for EndNotes to deal with.
    if (!LockPropagationUnless(wave, m_closing) || m_closing.load())
        return false;
    SendShort(*this, id, status, job.channel, job.note, status == 0x90 ? job.velocity : 0);
    return true;
}

// Each pass handles one job and then scans the list afresh. The mutex is held except while waiting
// or sending.
void CInstNoteEvent::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_closing) {
        const auto now = std::chrono::steady_clock::now();
        auto due = m_jobs.end();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            // A job without its note-on is due at once; offAt has a meaning only after that, so
            // the order of the two tests matters.
            if (!it->onSent || it->offAt <= now) {
                due = it;
                break;
            }
            next = std::min(next, it->offAt);
        }
        // Nothing is due: sleep without limit when the list is empty, else until the earliest
        // note-off. A new job or closing ends either wait early, and a wake-up without cause just
        // leads to another scan.
        if (due == m_jobs.end()) {
            if (m_jobs.empty())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
            continue;
        }
        const Job job = *due;
        // Receivers may trigger this component again during the send, which needs the mutex. The
        // iterator due stays valid meanwhile: adding to a std::list moves no element, and EndNotes
        // takes the list only after the join.
        lock.unlock();
        const bool on = !job.onSent;
        const bool sent = SendFromTimer(on ? 0x90 : 0x80, job, on ? job.onId : job.offId);
        lock.lock();
        if (!sent)
            break;
        if (on) {
            due->onSent = true;
            // The duration runs from the end of the note-on's delivery, not from the trigger. A
            // negative duration counts as 0, which makes the note-off due on the next pass.
            due->offAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, job.durationMs));
        } else {
            m_jobs.erase(due);
        }
    }
}

// ---- Note to Int ------------------------------------------------------------------------------

int CInstNoteNameToInt::NoteNumber(const CString& name) {
    // Adds the letter's semitones above C, the accidental and 12 for each octave, with octave 0
    // starting at 12. "A4" gives 9 + 12 * 5 = 69 and "C#4" gives 0 + 1 + 60 = 61. C adds nothing
    // and so falls under the default case.
    CString text = name;
    text.TrimLeft();
    text.TrimRight();
    if (text.GetLength() < 2)
        return 0;
    const char c0 = text.GetAt(0);
    const char c1 = text.GetAt(1);
    const char c2 = text.GetLength() >= 3 ? text.GetAt(2) : ' ';
    int value = 0;
    switch (c0) {
    case 'D':
    case 'd':
        value += 2;
        break;
    case 'E':
    case 'e':
        value += 4;
        break;
    case 'F':
    case 'f':
        value += 5;
        break;
    case 'G':
    case 'g':
        value += 7;
        break;
    case 'A':
    case 'a':
        value += 9;
        break;
    case 'B':
    case 'b':
        value += 11;
        break;
    default:
        break;
    }
    // In second place a small b means flat, while in first place it is the note B: "bb3" gives 11
    // - 1 + 48 = 58.
    if (c1 == '#')
        value += 1;
    else if (c1 == 'b')
        value -= 1;
    // The octave digit comes second in "A4" and third in "C#4", so both places are tested.
    if (c1 >= '0' && c1 <= '8')
        value += 12 * (c1 - '0' + 1);
    if (c2 >= '0' && c2 <= '8')
        value += 12 * (c2 - '0' + 1);
    return value;
}

void CInstNoteNameToInt::Compute() {
    CInstInput* input = GetInput(0);
    m_value = input ? NoteNumber(input->R2L_GetString(NextTriggerId())) : 0;
}

void CInstNoteNameToInt::L2R_TriggerId(int id, int in) {
    // One wave can reach the input by several paths; the remembered id lets only the first arrival
    // compute and send. It is stored before the output fires, so a loop back within the wave stops
    // here.
    if (in != 0 || id == m_lastId)
        return;
    Compute();
    m_lastId = id;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(id);
}

int CInstNoteNameToInt::R2L_GetInt(int id, int) {
    // -2 marks a value that was never computed, so the first read works it out. Later reads return
    // the stored number, which triggers keep current.
    if (m_lastId == -2) {
        m_lastId = id;
        Compute();
    }
    return m_value;
}

void CInstNoteNameToInt::InputLinksChanged(int in) {
    if (in == 0 && !Linked(*this, 0))
        m_value = 0;
}

// ---- Midi Chord -------------------------------------------------------------------------------

void CInstMidiChord::L2R_TriggerId(int id, CMidiMessage* message, int) {
    if (!message || (message->status != 0x80 && message->status != 0x90))
        return;
    const CMidiMessage incoming = *message;
    // Whatever note came in, notes 10 to 109 go out, a hundred messages with the incoming status,
    // channel and data2. Note-offs are spread the same way, so they end what the note-ons began.
    for (int note = 10; note < 110; ++note)
        SendShort(*this, id, incoming.status, incoming.channel, note, incoming.data2);
}

// ---- Midi Buffer ------------------------------------------------------------------------------

void CInstMidiBuffer::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (message)
        m_events.push_back({message->status, message->channel, message->data1, message->data2});
}

void CInstMidiBuffer::L2R_TriggerId(int, int in) {
    // Input 2 discards the held events unsent; input 1 sends them.
    if (in == 2) {
        m_events.clear();
        return;
    }
    if (in != 1)
        return;
    // Taken first: a receiver may feed the buffer again while it is flushed.
    std::vector<Event> events;
    events.swap(m_events);
    // Events leave in the order they arrived, each with a fresh id, and output 1 fires after the
    // last one.
    for (const Event& e : events)
        SendShort(*this, NextTriggerId(), e.status, e.channel, e.data1, e.data2);
    if (CInstOutput* done = GetOutput(1))
        done->L2R_TriggerId(NextTriggerId());
}

// ---- String to Sysex, Sysex to String ---------------------------------------------------------

std::vector<BYTE> CInstStringToSysex::HexToSysex(const CString& text) {
    const int length = text.GetLength();
    if (length < 4)
        return {};
    // Two characters make one byte, and an odd last character is ignored. "F0437EF7" gives F0 43
    // 7E F7.
    const int n = length / 2;
    std::vector<BYTE> bytes(size_t(n), 0);
    BYTE previous = 0;
    for (int i = 0; i < n; ++i) {
        const char pair[3] = {text.GetAt(2 * i), text.GetAt(2 * i + 1), 0};
        unsigned value = 0;
        // Data bytes inside a system-exclusive message must stay below 0x80, so the top bit is
        // cleared: "C3" becomes 43. A pair that cannot be read repeats the byte before it.
        if (std::sscanf(pair, "%x", &value) == 1)
            previous = BYTE(value & 0x7F);
        bytes[size_t(i)] = previous;
    }
    // The first and last bytes always become the start and end marks of the message, whatever the
    // text had there.
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

void CInstStringToSysex::L2R_TriggerId(int, int in) {
    if (in != 1)
        return;
    CInstInput* input = GetInput(0);
    if (!input)
        return;
    const std::vector<BYTE> bytes = HexToSysex(input->R2L_GetString(NextTriggerId()));
    if (bytes.empty())
        return;
    CMidiMessage message;
    // The record points into the local vector, so the bytes last only until this method returns.
    message.sysex = bytes.data();
    message.sysexLength = int(bytes.size());
    message.port = -1;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NextTriggerId(), &message);
}

CString CInstSysexToString::SysexToHex(const BYTE* bytes, int length) {
    static const char kDigits[] = "0123456789ABCDEF";
    CString text;
    for (int i = 0; i < length; ++i) {
        // High digit first and no separators, so 0xF0 becomes "F0" and the text has the form
        // HexToSysex reads.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

void CInstSysexToString::L2R_TriggerId(int, CMidiMessage* message, int) {
    if (!message || !message->sysex || message->sysexLength == 0)
        return;
    // Stored before output 1 fires, because a receiver of that trigger may read the text back at
    // once.
    m_text = SysexToHex(message->sysex, message->sysexLength);
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(NextTriggerId());
}

// ---- Registration -----------------------------------------------------------------------------

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// Each string equals what the class returns from GetRuntimeClassName; keep the two in step when
// renaming.
void RegisterMidiGeneratorComponents() {
    RegisterComponentClass("CInstMidiEvent", &Create<CInstMidiEvent>);
    RegisterComponentClass("CInstNoteEvent", &Create<CInstNoteEvent>);
    RegisterComponentClass("CInstNoteNameToInt", &Create<CInstNoteNameToInt>);
    RegisterComponentClass("CInstMidiChord", &Create<CInstMidiChord>);
    RegisterComponentClass("CInstMidiBuffer", &Create<CInstMidiBuffer>);
    RegisterComponentClass("CInstStringToSysex", &Create<CInstStringToSysex>);
    RegisterComponentClass("CInstSysexToString", &Create<CInstSysexToString>);
}
