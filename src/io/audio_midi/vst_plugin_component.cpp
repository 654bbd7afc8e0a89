/*
 * Hosts one VST 2 plug-in and exchanges samples with the schematic through buffers that generated
 * code fills and reads. LoadPlugin() prepares a Block, makes the connectors and publishes the
 * Block through m_block, from where ProcessBlock() picks it up on the audio thread. MIDI for the
 * plug-in waits in m_midiIn until the next block, and MIDI from it waits in m_midiOut until the
 * sender thread passes it on under the propagation lock. SaveData() asks the plug-in for its state
 * and falls back on the bytes kept last.
 */
#include "io/audio_midi/vst_plugin_component.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "components/gui/controls/plugin_dialogs.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/draw_helpers.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "model/symbol.h"
#include "platform/arena/arena.h"
#include "platform/base/archive.h"
#include "platform/base/kept_for_good.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/wnd.h"

using namespace vst2;

namespace {

// A cancelled dialog gives an empty name, which MouseEvent() takes as nothing chosen.
CString RunSelectDialog() {
    CDlgVstSelect dialog;
    if (dialog.DoModal() != IDOK)
        return CString();
    return dialog.m_selName;
}

} // namespace

// Held as a pointer so that another chooser can take the dialog's place; null counts as nothing
// chosen.
CInstVst2::ChooserFn CInstVst2::s_choosePlugin = &RunSelectDialog;

// What the audio thread uses of a loaded plug-in. The plug-in runs on these alone: once it is
// called, nothing of the component is touched.
struct CInstVst2::Block {
    CVSTPlugin* plugin = nullptr;
    float** inBuffers = nullptr;
    float** outBuffers = nullptr;
    // These counts also tell the destructor how many buffers to free, so they are set before the
    // buffers are allocated.
    int nIn = 0;
    int nOut = 0;
    float** inPieces = nullptr; // per-call pointers into the buffers
    float** outPieces = nullptr;
    // TakeMidiEvents() points the entries of this list at midiEvents below, so a copied Block
    // would refer to the events of the first one.
    VstEventList<kMaxEvents> events{};
    VstMidiEvent midiEvents[kMaxEvents]{};

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Closes the plug-in (it ends its threads) before its buffers go.
    ~Block() {
        delete plugin;
        FreeBuffers(inBuffers, nIn);
        FreeBuffers(outBuffers, nOut);
        delete[] inPieces;
        delete[] outPieces;
    }

    // Audio thread: the events, then the plug-in over the buffers in pieces of at most one call.
    void Run(int eventCount, unsigned frames) {
        if (eventCount > 0) {
            events.numEvents = eventCount;
            events.reserved = 0;
            plugin->ProcessEvents(reinterpret_cast<VstEvents*>(&events));
        }
        // A plug-in without output buffers gets its events but no audio call.
        if (!outBuffers)
            return;
        // Frames beyond the buffer length are left out. The rest goes in pieces: if a piece were
        // 256 frames, 600 frames would make calls of 256, 256 and 88.
        const int total = int(std::min<unsigned>(frames, kBufferFrames));
        for (int done = 0; done < total; done += kPieceFrames) {
            const int n = std::min(kPieceFrames, total - done);
            // The plug-in expects each channel to start at frame 0 of its call, so the pointers
            // are moved on by the frames already done.
            for (int i = 0; i < nIn; ++i)
                inPieces[i] = inBuffers[i] + done;
            for (int i = 0; i < nOut; ++i)
                outPieces[i] = outBuffers[i] + done;
            plugin->Process(inPieces, outPieces, n);
        }
    }
};

CInstVst2::CInstVst2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    // Starts at zero, so the sender thread sleeps until a message, a display change or a stop
    // posts it.
    sem_init(&m_midiOutWake, 0, 0);
    // R2L_GetVstText() answers with this record as it stands until a plug-in is loaded.
    m_pParamInfo = new VstParamInfo{1.1f, "Test", "Hz", "2.20"};
    // Remembered so that the destructor leaves the lists of the same synth it joined here.
    m_hookSynth = synth;
    if (synth) {
        synth->AddBlockHook(this);
        synth->AddSampleRateListener(this);
    }
}

CInstVst2::~CInstVst2() {
    // Out of the per-block list first: no block reaches the plug-in after this, or the audio
    // thread stayed inside it past the bound and the plug-in is given up (BlockHookGivenUp).
    if (m_hookSynth) {
        m_hookSynth->RemoveBlockHook(this);
        m_hookSynth->RemoveSampleRateListener(this);
    }
    // The thread waits on m_midiOutWake and sends through the outputs, so it has to end before
    // either goes.
    StopMidiSender();
    // A plug-in given up gets no editor call: its host object refuses them.
    m_dlgGui.Destroy();
    Block* block = m_block.exchange(nullptr);
    // A plug-in given up stays with the thread inside it, with everything it uses.
    if (m_givenUp)
        KeepForGood(block);
    else
        delete block;
    // These only borrowed from the Block, which is now deleted or kept for good, so they are
    // cleared and not freed.
    m_pPlugin = nullptr;
    m_inBuffers = m_outBuffers = nullptr;
    delete m_pParamInfo;
    delete[] m_pChunk;
    sem_destroy(&m_midiOutWake);
}

// ---- Buffers and names ----------------------------------------------------------------------

float** CInstVst2::NewBuffers(int count, float fill) {
    // Null means either no channels or no memory; LoadPlugin() tells the two apart by the count.
    if (count <= 0)
        return nullptr;
    auto** buffers = static_cast<float**>(ArenaAlloc(sizeof(float*) * size_t(count)));
    if (!buffers)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        // The generated code names each buffer by a 32-bit address from Addr32(), so the samples
        // must lie where such an address can reach.
        buffers[i] = static_cast<float*>(ArenaAlloc(sizeof(float) * kBufferFrames));
        if (!buffers[i]) {
            // Only the first i buffers exist at this point, so only those are freed.
            FreeBuffers(buffers, i);
            return nullptr;
        }
        for (int k = 0; k < kBufferFrames; ++k)
            buffers[i][k] = fill;
    }
    return buffers;
}

// The pointer is taken by reference and cleared, so a second call on it does nothing.
void CInstVst2::FreeBuffers(float**& buffers, int count) {
    if (!buffers)
        return;
    for (int i = 0; i < count; ++i)
        ArenaFree(buffers[i]);
    ArenaFree(buffers);
    buffers = nullptr;
}

// Refuses an empty name, a leading slash or backslash, a colon as second character, and any path
// part that is exactly "..". So "fx/../a" is refused, while "a..b" passes because whole parts are
// compared.
bool CInstVst2::IsSafePluginName(const CString& name) {
    std::string n = name.str();
    if (n.empty() || n[0] == '/' || n[0] == '\\' || (n.size() > 1 && n[1] == ':'))
        return false;
    size_t start = 0;
    // The bound includes n.size(): after a trailing slash the last part is empty and starts there,
    // which compare() still accepts.
    while (start <= n.size()) {
        size_t end = n.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = n.size();
        if (n.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Turns a stored name into the path of a shared object. "Reverb\Hall.DLL" becomes "Reverb/Hall.so"
// below the folder, "Hall" becomes "Hall.so", and "Hall.so" stays as it is.
CString CInstVst2::PluginPath(const CString& folder, const CString& name) {
    CString file(name);
    file.Replace('\\', '/');
    const int length = file.GetLength();
    if (length >= 4 && file.Right(4).CompareNoCase(".dll") == 0)
        file = file.Left(length - 4);
    if (file.GetLength() < 3 || file.Right(3) != ".so")
        file += ".so";
    return folder + "/" + file;
}

// ---- Loading ----------------------------------------------------------------------------------

int CInstVst2::GetFirstAudioInput() {
    // LoadPlugin() adds the MIDI connector before the audio ones, so audio starts at connector 1
    // when there is one and at 0 otherwise.
    return GetInputCount() > 0 && GetInput(0)->GetType() == ctMidi ? 1 : 0;
}

int CInstVst2::GetFirstAudioOutput() {
    return GetOutputCount() > 0 && GetOutput(0)->GetType() == ctMidi ? 1 : 0;
}

// Channels past the connectors still get buffers, but nothing in the schematic reaches them.
int CInstVst2::AudioInputConnectors() {
    // With 16 input buffers and 10 connectors, the first of them MIDI, the result is 9. The clamp
    // also gives 0 when there are no connectors.
    return std::clamp(GetInputCount() - GetFirstAudioInput(), 0, m_nInBuffers);
}

int CInstVst2::AudioOutputConnectors() {
    return std::clamp(GetOutputCount() - GetFirstAudioOutput(), 0, m_nOutBuffers);
}

// Writes assembler text that moves one frame on each run: connected inputs go into the plug-in's
// input buffers at m_bufferPos, its output buffers at the same position go to the outputs, then
// the position advances. The addresses are written in as numbers, so the text is valid only for
// the buffers it was built from.
CString CInstVst2::BuildPluginText() {
    const unsigned pos = Addr32(&m_bufferPos);
    CString t;
    t += CString::Formatted("mov eax,%u;\r\n", pos);
    t += "mov eax,[eax];\r\n";
    // The mask wraps the position only if kBufferFrames is a power of two. With 1024 frames,
    // position 1030 becomes 6, and the shift by two turns that into byte offset 24.
    t += CString::Formatted("and eax,%d;\r\n", kBufferFrames - 1);
    t += "shl eax,2;\r\n";
    for (int i = 0; i < AudioInputConnectors(); ++i) {
        // eax holds the byte offset shared by all channels, so it is saved while a buffer address
        // is added to it.
        t += "push eax;\r\n";
        t += CString::Formatted("add eax,%u;\r\n", Addr32(m_inBuffers[i]));
        t += CString::Formatted("fld in%d[0];\r\n", GetFirstAudioInput() + i);
        t += "fstp [eax];\r\n";
        t += "pop eax;\r\n";
    }
    for (int i = 0; i < AudioOutputConnectors(); ++i) {
        t += "push eax;\r\n";
        t += CString::Formatted("add eax,%u;\r\n", Addr32(m_outBuffers[i]));
        t += "fld [eax];\r\n";
        t += CString::Formatted("fstp out%d[0];\r\n", GetFirstAudioOutput() + i);
        t += "pop eax;\r\n";
    }
    // The stored position grows without a mask; it is wrapped where it is read, and ProcessBlock()
    // sets it back to 0.
    t += CString::Formatted("mov eax,%u;\r\n", pos);
    t += "inc [eax];\r\n";
    return t;
}

void CInstVst2::ReportDroppedChannels(const CString& name, const char* side, int channels, int connectors) {
    if (connectors >= channels)
        return;
    CString text;
    text.Format(
        "VST Plugin \"%s\": %d audio %s, only the first %d get a connector (a component holds at most "
        "%d %s).",
        name.GetString(), channels, side, connectors, kMaxVstConnectors, side);
    AfxMessageBox(text);
}

// Returns true once the plug-in is published. A component that already has connectors is turned
// away, so each one loads at most once, and a new attempt after a failed load needs a new
// component.
bool CInstVst2::LoadPlugin(const CString& name) {
    // One plug-in per component; placeholders of a failed load keep their links.
    if (m_pPlugin || GetInputCount() > 0 || GetOutputCount() > 0)
        return false;
    if (!IsSafePluginName(name)) {
        CString text;
        text.Format("The VST plugin name \"%s\" is refused: it must name a file inside the plugins folder.",
                    name.GetString());
        AfxMessageBox(text);
        return false;
    }
    CSynth* synth = GetSynth();
    // Without a synth, or before it has a rate, the plug-in starts at 44100 Hz.
    const double rate = synth && synth->GetSampleRate() > 0 ? synth->GetSampleRate() : 44100.0;
    // Everything the audio thread reads is made first, then published at once.
    auto block = std::make_unique<Block>();
    auto* plugin = new CVSTPlugin(this);
    // The Block owns the plug-in from here, so each early return below also closes it.
    block->plugin = plugin;
    if (plugin->Init(PluginPath(GetPluginsFolderOption(), name), rate, kPieceFrames) != CVSTPlugin::kOk)
        return false;
    // The stored state goes in before the plug-in is asked about MIDI and before its channel
    // counts are used for the buffers and connectors.
    if (m_pChunk && m_chunkSize > 0)
        plugin->Dispatch(effSetChunk, 0, m_chunkSize, m_pChunk, 0.0f);
    // An instrument gets a MIDI input even when it does not say that it receives events.
    const bool midiIn = plugin->CanReceiveVstMidiEvent() || plugin->m_bIsSynth;
    const bool midiOut = plugin->CanSendVstMidiEvent();
    // A plug-in that threw while it was given its state or asked about MIDI is not kept: the
    // state the schematic gave stays for the next save.
    if (plugin->HasFailed())
        return false;
    // SaveData() falls back on this copy when the plug-in cannot answer. With no stored state both
    // ends of the range are null and the copy is empty.
    m_keptChunk.assign(m_pChunk, m_pChunk + (m_pChunk ? m_chunkSize : 0));
    delete[] m_pChunk;
    m_pChunk = nullptr;
    m_chunkSize = 0;

    // A negative channel count is taken as none.
    const int nIn = plugin->m_nInputs > 0 ? plugin->m_nInputs : 0;
    const int nOut = plugin->m_nOutputs > 0 ? plugin->m_nOutputs : 0;
    block->nIn = nIn;
    block->nOut = nOut;
    block->inBuffers = NewBuffers(nIn, 1.0f);
    block->outBuffers = NewBuffers(nOut, 0.0f);
    if ((nIn && !block->inBuffers) || (nOut && !block->outBuffers)) {
        AfxMessageBox("Out of memory for the VST plugin's buffers.");
        return false;
    }
    block->inPieces = nIn ? new float*[size_t(nIn)] : nullptr;
    block->outPieces = nOut ? new float*[size_t(nOut)] : nullptr;
    // Connectors, buffer pointers and the Block change together under the engine's lock, so that
    // the engine does not meet a half-built component.
    if (synth)
        synth->Lock();
    auto addInput = [this](int type) {
        const int k = GetInputCount();
        // Connectors sit two grid rows apart: number 0 at row 3, number 1 at row 5, number 2 at
        // row 7.
        auto* input = new CInstInput(this, 0, 2 * k + 3, type);
        input->SetType(type);
        input->m_index = BYTE(k);
        m_inputs.Add(input);
    };
    auto addOutput = [this](int type) {
        const int k = GetOutputCount();
        auto* output = new CInstOutput(this, 14, 2 * k + 3, type);
        output->SetType(type);
        output->m_index = BYTE(k);
        m_outputs.Add(output);
        return k;
    };
    m_nInBuffers = nIn;
    m_inBuffers = block->inBuffers;
    // MIDI has to come first, because GetFirstAudioInput() and GetFirstAudioOutput() look for it
    // only at connector 0. It also uses up one of the places that the audio channels share.
    if (midiIn)
        addInput(ctMidi);
    if (midiOut)
        m_midiOutIndex = addOutput(ctMidi);
    // The record stores each side's count in one byte and a link the connector's index in one.
    const int inConnectors = std::min(nIn, kMaxVstConnectors - GetInputCount());
    for (int i = 0; i < inConnectors; ++i)
        addInput(ctMono);
    m_nOutBuffers = nOut;
    m_outBuffers = block->outBuffers;
    const int outConnectors = std::min(nOut, kMaxVstConnectors - GetOutputCount());
    for (int i = 0; i < outConnectors; ++i)
        addOutput(ctMono);
    m_bufferPos = 0;
    m_bLoadFailed = 0;
    m_pPlugin = plugin;
    // Ownership passes to m_block. The release store pairs with the acquire load in
    // ProcessBlock(), so a thread that sees the pointer also sees the filled Block.
    m_block.store(block.release(), std::memory_order_release);
    if (synth)
        synth->Unlock();
    // Said after Unlock(), so an open message box does not hold the engine's lock.
    ReportDroppedChannels(name, "inputs", nIn, inConnectors);
    ReportDroppedChannels(name, "outputs", nOut, outConnectors);

    // Started only now, since the thread reads m_midiOutIndex and the outputs.
    StartMidiSender();
    ShowEditor();
    if (synth) {
        RedrawRequest request;
        request.component = this;
        request.updateNavigator = 1;
        synth->RequestRedraw(request);
    }
    // Needs the final connectors and buffer addresses, so it comes after both are in place.
    m_codeText = BuildPluginText();
    BuildCode();
    m_pluginName = name;
    return true;
}

void CInstVst2::ShowEditor() {
    // The flag records the attempt, not its success: where Create() makes no window it is not
    // tried again, and the test below returns.
    if (!m_bDialogCreated) {
        m_dlgGui.m_pOwner = m_pPlugin;
        // Only where the platform has X11 windows; elsewhere the face keeps its picture area.
        m_dlgGui.Create();
        m_bDialogCreated = 1;
    }
    if (!m_dlgGui.IsCreated())
        return;
    m_dlgGui.Show();
    // Captured once; later calls keep the first picture.
    if (!m_dlgGui.m_pSnapshot)
        m_dlgGui.CaptureEditor();
    // The keyboard goes back to the schematic window.
    if (CSynth* synth = GetSynth(); synth && synth->m_pView) {
        if (CWnd* wnd = synth->m_pView->GetWnd())
            wnd->SetFocus();
    }
    if (m_dlgGui.m_pSnapshot && m_dlgGui.m_pSnapshot->GetWidth() > 0) {
        // The picture is 10 grid units wide and its height follows the proportions. A snapshot of
        // 400 by 300 pixels gives 300 / (400 / 10) = 7.5 units.
        m_faceWidth = 10.0f;
        m_faceHeight =
            float(m_dlgGui.m_pSnapshot->GetHeight()) / (float(m_dlgGui.m_pSnapshot->GetWidth()) / 10.0f);
    }
}

void CInstVst2::SampleRateChanged() {
    CSynth* synth = GetSynth();
    if (!synth || !m_pPlugin)
        return;
    // Switched off and on while no block runs it; one the audio thread stays inside is given up.
    if (synth->m_blockHooks.Hold(this))
        m_pPlugin->SetSampleRate(synth->GetSampleRate());
    // Called whether or not Hold() succeeded, so each hold is paired with a resume.
    synth->m_blockHooks.Resume(this);
}

void CInstVst2::BlockHookGivenUp() {
    // Makes the destructor keep the Block instead of freeing memory that the audio thread may
    // still be using.
    m_givenUp = true;
    if (Block* block = m_block.load()) {
        block->plugin->Abandon();
        block->plugin->SayDoesNotAnswer();
    }
}

// ---- Audio thread -----------------------------------------------------------------------------

void CInstVst2::ProcessBlock(unsigned frames) {
    Block* block = m_block.load(std::memory_order_acquire);
    if (!block)
        return;
    // Taken before Run(), because this step still writes to the component.
    const int events = TakeMidiEvents(*block);
    // The generated code then starts at frame 0 again. The reset cannot wait until after Run(),
    // when the component may no longer exist.
    if (block->outBuffers)
        m_bufferPos = 0;
    // The component's last touch: the engine may give the plug-in up while the thread is in it.
    block->Run(events, frames);
}

// True even when the queue was full and dropped the event, so the result does not tell whether it
// will arrive.
bool CInstVst2::QueueMidiEvent(BYTE status, BYTE data1, BYTE data2) {
    m_midiIn.Push(VstShortMidi{status, data1, data2});
    return true;
}

// With 0 frames Run() hands over the events and processes no audio. The queue allows one consumer,
// so this must not overlap with ProcessBlock().
void CInstVst2::FlushMidiEvents() {
    if (Block* block = m_block.load(std::memory_order_acquire))
        block->Run(TakeMidiEvents(*block), 0);
}

// Moves at most kMaxEvents from the queue into the Block and returns how many; the rest wait for
// the next call.
int CInstVst2::TakeMidiEvents(Block& block) {
    VstShortMidi m;
    int n = 0;
    while (n < kMaxEvents && m_midiIn.Pop(m)) {
        VstMidiEvent& e = block.midiEvents[n];
        // Clearing the event also sets its frame offset to 0, so it applies at the start of the
        // block.
        e = VstMidiEvent{};
        e.type = kVstMidiType;
        e.byteSize = 24;
        e.midiData[0] = char(m.status);
        e.midiData[1] = char(m.data1);
        e.midiData[2] = char(m.data2);
        block.events.events[n] = reinterpret_cast<VstEvent*>(&e);
        ++n;
    }
    // Handed over with the block's call.
    m_nQueuedEvents = 0;
    return n;
}

// The channel counts from 0 and is merged into the status: 0x90 on channel 2 is queued as 0x92,
// which RunMidiSender() splits into status 0x90 and channel 3. A negative m_midiOutIndex means
// there is no MIDI output, and the message is dropped.
void CInstVst2::SendMidiOut(int status, int channel, int data1, int data2) {
    if (m_midiOutIndex < 0)
        return;
    if (m_midiOut.Push(VstShortMidi{BYTE(status | (channel & 0x0F)), BYTE(data1), BYTE(data2)}))
        sem_post(&m_midiOutWake);
}

// ---- MIDI sender thread -----------------------------------------------------------------------

void CInstVst2::StartMidiSender() {
    // Assigning to a std::thread that is still joinable would end the program, so a running sender
    // is left alone.
    if (m_midiSender.joinable())
        return;
    m_stopSender = false;
    m_midiSender = std::thread([this] { RunMidiSender(); });
}

void CInstVst2::StopMidiSender() {
    if (!m_midiSender.joinable())
        return;
    // Set before the post, so the woken thread finds the flag and returns instead of sleeping
    // again.
    m_stopSender = true;
    sem_post(&m_midiOutWake);
    m_midiSender.join();
}

void CInstVst2::RunMidiSender() {
    uint64_t droppedSaid = 0;
    for (;;) {
        // A signal can interrupt the wait without a post, in which case it is simply repeated.
        while (sem_wait(&m_midiOutWake) != 0 && errno == EINTR) {
        }
        if (m_stopSender.load())
            return;
        // One wave per message, each under a lock of its own that waiting threads get in between:
        // a plug-in that sends faster than the schematic takes it never shuts out the GUI thread.
        // The component is deleted (and this thread joined) under the propagation lock, so each
        // wait for it ends when the sender is told to stop.
        for (bool more = true; more;) {
            // One wake empties the queue, so the semaphore's count may exceed what is left; such
            // extra wakes find nothing and go back to sleep.
            CPropagationLockUnless wave;
            if (!LockPropagationUnless(wave, m_stopSender) || m_stopSender.load())
                return;
            VstShortMidi m;
            more = m_midiOut.Pop(m);
            if (more && m_midiOutIndex >= 0 && m_midiOutIndex < GetOutputCount()) {
                CMidiMessage message;
                message.status = WORD(m.status & 0xF0);
                // The schematic counts channels from 1 to 16, the status byte from 0 to 15.
                message.channel = short((m.status & 0x0F) + 1);
                message.data1 = m.data1;
                message.data2 = m.data2;
                message.port = -1;
                GetOutput(m_midiOutIndex)->L2R_TriggerId(NextTriggerId(), &message);
            } else if (!more && m_displayChanged.exchange(false) && GetOutputCount() > 0) {
                // Sent on the pass that finds the queue empty. The exchange clears the flag, so
                // several display updates in a short time can end in one trigger.
                GetOutput(0)->L2R_TriggerId(NextTriggerId());
            }
            // Released before the pause below, which is there to let waiting threads take the
            // lock.
            wave.Unlock();
            if (more)
                LetPropagationWaitersIn(std::chrono::milliseconds(10));
        }
        // What the full queue dropped meanwhile is said, not lost silently.
        const uint64_t dropped = m_midiOut.Dropped();
        if (dropped != droppedSaid) {
            std::fprintf(
                stderr,
                "VST: %llu MIDI messages of the plug-in were lost: the schematic does not take them as "
                "fast as they come (%llu lost in all)\n",
                static_cast<unsigned long long>(dropped - droppedSaid),
                static_cast<unsigned long long>(dropped));
            droppedSaid = dropped;
        }
    }
}

// ---- Messages ---------------------------------------------------------------------------------

void CInstVst2::L2R_TriggerId(int, CMidiMessage* message, int) {
    // System-exclusive messages have no path into the plug-in: dropped.
    if (!message || message->sysex || message->status == 0)
        return;
    // Joins status and channel again, counting the channel from 0: status 0x90 with channel 10
    // becomes 0x99.
    QueueMidiEvent(BYTE(message->status | ((message->channel - 1) & 0x0F)), BYTE(message->data1),
                   BYTE(message->data2));
}

int CInstVst2::R2L_GetInt(int, int) { return m_nDisplayUpdates; }

bool CInstVst2::R2L_GetVstCanDo(int, CString text, int) { return m_pPlugin ? m_pPlugin->CanDo(text) : false; }

// The record returned belongs to the component and is refilled by the next query, so a caller
// copies what it wants to keep, as CInstVstParameter does.
char* CInstVst2::R2L_GetVstText(int, char* index, int) {
    // The parameter index travels in the pointer slot.
    const int parameter = int(reinterpret_cast<std::intptr_t>(index));
    if (m_pPlugin) {
        char text[260];
        m_pPlugin->GetParameterName(parameter, text);
        m_pParamInfo->name = text;
        m_pPlugin->GetParameterDisplay(parameter, text);
        m_pParamInfo->display = text;
        m_pPlugin->GetParameterLabel(parameter, text);
        m_pParamInfo->label = text;
        m_pParamInfo->value = m_pPlugin->GetParameter(parameter);
    }
    return reinterpret_cast<char*>(m_pParamInfo);
}

void CInstVst2::R2L_CollectStreamInputs(int id, CPtrArray* list, int) {
    // One collection can reach this component along several links. The id of the last one ends a
    // repeated visit, so the component is listed once and a loop of links does not recurse
    // forever.
    if (id == m_lastCollectId)
        return;
    m_lastCollectId = id;
    // The sources are collected before this component is added, so they come ahead of it in the
    // list.
    for (int k = GetFirstAudioInput(); k < GetFirstAudioInput() + m_nInBuffers && k < GetInputCount(); ++k)
        GetInput(k)->R2L_CollectStreamInputs(id, list);
    if (list)
        list->Add(this);
}

void CInstVst2::OnUpdateDisplay() {
    // May come from the audio thread: the linked components hear of it from the sender thread.
    ++m_nDisplayUpdates;
    // Set before the post, so the woken sender sees it.
    m_displayChanged = true;
    sem_post(&m_midiOutWake);
}

// ---- Persistence ------------------------------------------------------------------------------

void CInstVst2::SaveData(CArchive& ar) {
    if (m_pPlugin) {
        // A plug-in that cannot give its state (failed, given up, or not answering) has the
        // state it last gave or was given saved again.
        const bool answers =
            !m_pPlugin->HasFailed() && !m_pPlugin->IsAbandoned() && !m_pPlugin->DoesNotAnswer();
        void* chunk = nullptr;
        const VstIntPtr size = answers ? m_pPlugin->Dispatch(effGetChunk, 0, 0, &chunk, 0.0f) : 0;
        // Asked again because the plug-in may have failed during the call itself, in which case
        // the kept state is left alone.
        if (answers && !m_pPlugin->HasFailed()) {
            // The length is stored as a 32-bit int, so a larger or negative size counts as no
            // state.
            const int n = chunk && size > 0 && size <= 0x7FFFFFFF ? int(size) : 0;
            const BYTE* bytes = static_cast<const BYTE*>(chunk);
            // Copied because the memory behind chunk belongs to the plug-in.
            m_keptChunk.assign(bytes, bytes + n);
        }
        const int n = int(m_keptChunk.size());
        ar << n;
        if (n)
            ar.Write(m_keptChunk.data(), UINT(n));
    } else {
        // Nothing loaded: what the schematic gave is written back unchanged.
        const int n = m_pChunk ? m_chunkSize : 0;
        ar << n;
        if (n)
            ar.Write(m_pChunk, UINT(n));
    }
    // LoadData() reads the fields back in this order: state size, state, name, input count, output
    // count.
    ar << m_pluginName;
    ar << BYTE(GetInputCount());
    ar << BYTE(GetOutputCount());
}

void CInstVst2::LoadData(CArchive& ar, WORD) {
    int size = 0;
    ar >> size;
    // Checked against what the archive still holds before allocating, so a damaged size cannot ask
    // for a huge block.
    if (size < 0 || ULONGLONG(size) > ar.Remaining())
        throw CArchiveException(CArchiveException::badSchema, "VST Plugin: the stored plugin state has a bad size");
    delete[] m_pChunk;
    m_pChunk = nullptr;
    m_chunkSize = size;
    if (size > 0) {
        m_pChunk = new BYTE[size_t(size)];
        if (ar.Read(m_pChunk, UINT(size)) != UINT(size))
            throw CArchiveException(CArchiveException::endOfFile, "VST Plugin: the stored plugin state is cut short");
    }
    CString name;
    BYTE inputs = 0, outputs = 0;
    ar >> name;
    ar >> inputs;
    ar >> outputs;
    m_pluginName = name;
    if (LoadPlugin(name)) {
        // LoadPlugin() opens the editor, which also takes the picture for the face; a plug-in that
        // comes with a schematic should not leave its window open.
        m_dlgGui.Hide();
        return;
    }
    m_pluginName = name;
    m_bLoadFailed = 1;
    // Links are stored by connector index, so connectors in the saved numbers give them something
    // to attach to.
    AddPlaceholders(inputs, outputs);
}

// Counts up from what is already there, so existing connectors stay and the indices run on without
// a gap.
void CInstVst2::AddPlaceholders(int inputs, int outputs) {
    while (GetInputCount() < inputs) {
        const int k = GetInputCount();
        auto* input = new CInstInput(this, 0, 2 * k + 1, ctTemplate);
        input->SetType(ctTemplate);
        input->m_index = BYTE(k);
        m_inputs.Add(input);
    }
    while (GetOutputCount() < outputs) {
        const int k = GetOutputCount();
        auto* output = new CInstOutput(this, 8, 2 * k + 1, ctTemplate);
        output->SetType(ctTemplate);
        output->m_index = BYTE(k);
        m_outputs.Add(output);
    }
}

// ---- Face -------------------------------------------------------------------------------------

void CInstVst2::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != 0)
        return;
    if (m_bLoadFailed) {
        if (m_pPlugin) {
            m_bLoadFailed = 0;
            return;
        }
        // The failed load is explained when the user clicks the component, with the path that was
        // tried.
        const CString path = PluginPath(GetPluginsFolderOption(), m_pluginName);
        CString text;
        text.Format("Failed to load the VST plugin:\n %s\n\nCopy %s to the VST folder and restart Kv.",
                    path.GetString(), m_pluginName.GetString());
        AfxMessageBox(text);
        return;
    }
    if (m_pPlugin) {
        ShowEditor();
        return;
    }
    const CString chosen = s_choosePlugin ? s_choosePlugin() : CString();
    if (!chosen.IsEmpty())
        LoadPlugin(chosen);
}

bool CInstVst2::MouseClick(float x, float y) {
    // Coordinates are grid units from the component's corner, matching where DrawFace() puts the
    // picture. A face 10 wide and 7.5 high takes clicks from 2 to 12 across and from 2 to 9.5
    // down.
    return x >= 2 && x <= m_faceWidth + 2 && y >= 2 && y <= m_faceHeight + 2;
}

// Starts one unit left of the component, and the taller of connector rows and picture decides the
// height. With 3 rows, a face of 10 by 7.5 and zoom 10, the width is 160 and the height is the
// larger of 81 and 105.
void CInstVst2::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    const int rows = std::max(GetInputCount(), GetOutputCount());
    x = int((float(m_x) - 1) * zoom);
    y = int(float(m_y) * zoom);
    w = int((m_faceWidth + 6) * zoom);
    h = std::max(int(float(2 * rows + 2) * zoom) + 1, int((m_faceHeight + 3) * zoom));
}

void CInstVst2::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    DrawFace(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    // Drawn after the face, which would otherwise cover the connectors.
    DrawConnectorGlyphs(g, zoom);
    const gfx::ARGB black = gfx::Color::MakeARGB(255, 0, 0, 0);
    DrawLabelBox(g, &black, GetSymbolTitle(), float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, 1.1f * zoom,
                 int(m_faceWidth * zoom));
}

void CInstVst2::DrawFace(gfx::Graphics* g, float x, float y, float zoom) {
    if (!g)
        return;
    const int rows = std::max(GetInputCount(), GetOutputCount());
    const float w = (m_faceWidth + 4) * zoom;
    const float h = std::max(float(2 * rows + 3), m_faceHeight + 2) * zoom;
    const gfx::ARGB shadow = gfx::Color::MakeARGB(128, 128, 128, 128);
    const gfx::ARGB body = gfx::Color::MakeARGB(255, 96, 96, 96);
    FillRoundRectColor(g, &shadow, x + 0.4f * zoom, y + 0.4f * zoom, w, h, zoom);
    FillRoundRectColor(g, &body, x, y, w, h, zoom);
    if (!m_pPlugin) {
        // DrawLoadButton() takes grid units and applies the zoom itself, so the pixel position is
        // divided back.
        DrawLoadButton(x / zoom + 2, y / zoom, g, zoom);
    } else if (const gfx::Bitmap* picture = m_dlgGui.m_pSnapshot.get(); picture && picture->GetWidth() > 0) {
        // The same proportions as m_faceHeight in ShowEditor(), so the picture fills the area that
        // MouseClick() tests.
        const float width = 10.0f * zoom;
        const float height = float(picture->GetHeight()) * 10.0f / float(picture->GetWidth()) * zoom;
        g->DrawImage(*picture, gfx::RectF(x + 2 * zoom, y + 2 * zoom, width, height));
    }
    const gfx::ARGB white = gfx::Color::MakeARGB(255, 255, 255, 255);
    // The title strip goes on after the body, whose upper edge it covers.
    FillRoundRectColor(g, &white, x, y, w, 1.5f * zoom, zoom);
    gfx::Font font("Arial", 1.1f * zoom, gfx::FontStyleRegular, gfx::Unit::Pixel);
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Center);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    gfx::SolidBrush brush(gfx::Color(255, 0, 0, 0));
    g->DrawString("VST Plugin", font, gfx::RectF(x, y + 0.125f * zoom, w, 1.5f * zoom), &format, brush);
}

// Shortens the caption from the end, one character at a time, until it fits the box with "..."
// added; in a very narrow box only the dots remain.
void CInstVst2::DrawLoadButton(float gridX, float gridY, gfx::Graphics* g, float zoom) {
    gfx::Font font("Arial", 1.1f * zoom, gfx::FontStyleRegular, gfx::Unit::Pixel);
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Near);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    const gfx::RectF box((gridX + 1.5f) * zoom, (gridY + 2.3f) * zoom, (m_faceWidth - 2.5f) * zoom, 1.6f * zoom);
    CString text = "Load plugin...";
    // Measured in an oversized rectangle, so that the width is that of one unwrapped line.
    const gfx::RectF big(0, 0, 10000, 10000);
    if (g->MeasureString(text, font, big, &format).Width >= box.Width - 0.25f * zoom) {
        CString prefix = text;
        while (prefix.GetLength() > 0 &&
               g->MeasureString(prefix + "...", font, big, &format).Width >= box.Width - 0.25f * zoom)
            prefix = prefix.Left(prefix.GetLength() - 1);
        text = prefix + "...";
    }
    gfx::SolidBrush brush(gfx::Color(255, 255, 255, 255));
    g->DrawString(text, font, box, &format, brush);
}
