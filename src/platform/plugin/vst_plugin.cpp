/*
 * Hosts one VST 2 effect from a shared library: Init loads it and sends the opening opcodes, Close
 * sends the ending ones and unloads it. Calls into the effect run under CallPlugIn, and an
 * exception sets m_failed, which turns later calls away. Process and ProcessEvents claim
 * m_audioCallSince, whose time stamp lets Dispatch and GetParameter notice a plug-in that hangs.
 * Calls from the plug-in arrive in AudioMasterCallback, which finds the host object through the
 * effect's user field. Close and Abandon clear that field, then wait a bounded time for callbacks
 * already under way.
 */
#include "platform/plugin/vst_plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/message_sink.h"
#include "platform/plugin/plugin_call.h"
#include "platform/ui/application.h"

using namespace vst2;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Now() {
    return Clock::now().time_since_epoch().count();
}

// ---- Boxes the callback shows ------------------------------------------------------------------
// Owed per text and shown from the GUI thread's queue one after the other: never one inside
// another's loop, nor inside a call of the plug-in.

enum : int { kBlockSizeBox, kReplaceBox, kBoxKinds };
const char* const kBoxTexts[kBoxKinds] = {"audioMasterGetBlockSize", "audioMasterWillReplaceOrAccumulate"};
std::atomic<int> g_boxesOwed[kBoxKinds];
// True while a ShowOwedBoxes is queued or running. Whoever turns it from false to true has to
// provide the run.
std::atomic<bool> g_boxesShowing{false};

bool BoxesOwed() {
    for (const std::atomic<int>& owed : g_boxesOwed) {
        if (owed.load() > 0)
            return true;
    }
    return false;
}

void ShowOwedBoxes() {
    for (;;) {
        for (int kind = 0; kind < kBoxKinds; ++kind) {
            while (g_boxesOwed[kind].load() > 0) {
                // Taken off before the box opens, so that one owed while it is up raises the count
                // again and the loop finds it.
                g_boxesOwed[kind].fetch_sub(1);
                AfxMessageBox(kBoxTexts[kind]);
            }
        }
        // Lowered before the last look. A box owed while the flag was still up queued no run, so
        // BoxesOwed must find it here; one owed after this line queues its own run, and the
        // exchange below then sends this one home.
        g_boxesShowing = false;
        // One owed after the last look is shown by whoever takes the turn now.
        if (!BoxesOwed() || g_boxesShowing.exchange(true))
            return;
    }
}

void OweBox(int kind) {
    // The count rises before the flag is tried. The other way round, a running ShowOwedBoxes could
    // take its last look and leave between the two steps, and this box would wait unseen.
    g_boxesOwed[kind].fetch_add(1);
    if (!g_boxesShowing.exchange(true))
        QueueOnGuiThread(ShowOwedBoxes);
}

// ---- Host callbacks in progress ----------------------------------------------------------------
// Counted in the slot of the epoch they began in. A host object taken out of its effect turns the
// epoch and waits for the calls of the slot before: none can still hold it after that.

struct CallbackEpochs {
    // The lowest bit picks the slot: epoch 6 counts in inFlight[0], epoch 7 in inFlight[1].
    std::atomic<unsigned> epoch{0};
    std::atomic<int> inFlight[2] = {};
    std::mutex turning;
};

CallbackEpochs& Epochs() {
    static auto* epochs = new CallbackEpochs; // plug-in threads may call until the process ends
    return *epochs;
}

class CCallbackCount {
public:
    CCallbackCount() {
        CallbackEpochs& e = Epochs();
        for (;;) {
            const unsigned epoch = e.epoch.load();
            m_slot = epoch & 1;
            e.inFlight[m_slot].fetch_add(1);
            // If the epoch turned between the read and the count, the waiter may already have seen
            // this slot at 0 and gone on. The count is then taken back and made again in the new
            // slot.
            if (e.epoch.load() == epoch)
                return;
            e.inFlight[m_slot].fetch_sub(1);
        }
    }
    ~CCallbackCount() { Epochs().inFlight[m_slot].fetch_sub(1); }
    CCallbackCount(const CCallbackCount&) = delete;
    CCallbackCount& operator=(const CCallbackCount&) = delete;

private:
    unsigned m_slot = 0;
};

// The host's callbacks never wait: a second is far beyond any of them.
void WaitForCallbacks() {
    CallbackEpochs& e = Epochs();
    // One turn at a time: a second one would send new calls into the slot still being drained.
    // Callers clear the effect's user field first, so calls counted after the turn find no host
    // object.
    std::lock_guard<std::mutex> lock(e.turning);
    // fetch_add returns the epoch before the turn: going from 6 to 7, new calls count in slot 1
    // and only slot 0 is waited for, so a steady stream of callbacks cannot prolong the wait.
    const unsigned slot = e.epoch.fetch_add(1) & 1;
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (e.inFlight[slot].load() != 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// The effect's user field, read and written by the host and the plug-in's threads.
CVSTPlugin* HostOf(AEffect* effect) {
    return effect ? static_cast<CVSTPlugin*>(std::atomic_ref<void*>(effect->user).load()) : nullptr;
}

void SetHost(AEffect* effect, CVSTPlugin* host) {
    if (effect)
        std::atomic_ref<void*>(effect->user).store(host);
}

void CopyText(void* ptr, const char* text) {
    if (ptr)
        std::strcpy(static_cast<char*>(ptr), text);
}

// The text completes the "failed in" message; an opcode missing from the table gets the general
// wording at the end.
const char* OpcodeName(int opcode) {
    static const struct {
        int opcode;
        const char* name;
    } kNames[] = {
        {effOpen, "effOpen"},
        {effClose, "effClose"},
        {effGetParamLabel, "effGetParamLabel"},
        {effGetParamDisplay, "effGetParamDisplay"},
        {effGetParamName, "effGetParamName"},
        {effSetSampleRate, "effSetSampleRate"},
        {effSetBlockSize, "effSetBlockSize"},
        {effMainsChanged, "effMainsChanged"},
        {effEditGetRect, "effEditGetRect"},
        {effEditOpen, "effEditOpen"},
        {effEditClose, "effEditClose"},
        {effEditIdle, "effEditIdle"},
        {effEditTop, "effEditTop"},
        {effGetChunk, "effGetChunk"},
        {effSetChunk, "effSetChunk"},
        {effProcessEvents, "effProcessEvents"},
        {effGetEffectName, "effGetEffectName"},
        {effCanDo, "effCanDo"},
    };
    for (const auto& n : kNames) {
        if (n.opcode == opcode)
            return n.name;
    }
    return "its dispatcher";
}

} // namespace

CVSTPlugin::CVSTPlugin(IVstHostOwner* owner) : m_pOwner(owner) {
    // Starting values for a plug-in that asks for the time early. Init and SetSampleRate replace
    // the rate, and Process moves the position.
    m_timeInfo.samplePos = 0.0;
    m_timeInfo.sampleRate = 44100.0;
    m_timeInfo.tempo = 120.0;
    m_timeInfo.timeSigNumerator = 4;
    m_timeInfo.timeSigDenominator = 4;
    m_timeInfo.smpteFrameRate = 1;
}

CVSTPlugin::~CVSTPlugin() { Close(); }

void CVSTPlugin::FreeLibrary() {
    // A plug-in given up may still run: its code stays.
    if (m_hInstance && !m_abandoned)
        dlclose(m_hInstance);
    // Handle and effect go together: the effect's entry points lie in the library's code, which
    // may just have been unmapped.
    m_hInstance = nullptr;
    m_pEffect = nullptr;
    m_bLoaded = 0;
}

CString CVSTPlugin::ShownName() const {
    return m_name.IsEmpty() ? m_fileName : m_name;
}

int CVSTPlugin::Init(const char* path, double sampleRate, int maxBlock) {
    Close();
    // Reset only after Close, because FreeLibrary still needs the old m_abandoned to decide
    // whether the previous library may be unloaded.
    m_failed = false;
    m_abandoned = false;
    m_saidFailed = false;
    m_saidHang = false;
    m_askedBlockSize = false;
    m_askedReplace = false;
    m_audioCallSince = 0;
    m_name.Empty();
    m_fileName = NameFromPath(path);
    // RTLD_NOW makes an unresolved function fail the load here, not at its first call during
    // audio. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    m_hInstance = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_hInstance)
        return kNoLibrary;
    void* entry = dlsym(m_hInstance, "VSTPluginMain");
    if (!entry)
        entry = dlsym(m_hInstance, "main");
    if (!entry) {
        FreeLibrary();
        return kNoEntry;
    }
    m_timeInfo.sampleRate = sampleRate;
    AEffect* effect = nullptr;
    CString reason;
    // The entry may call back before it has an effect to pass. HostOf then gives null, and Answer
    // falls back to values such as 44100 for the sample rate.
    if (!CallPlugIn([&] { effect = reinterpret_cast<EntryProc>(entry)(&CVSTPlugin::AudioMasterCallback); },
                    reason)) {
        Fail("its entry", reason);
        FreeLibrary();
        return kOpenFailed;
    }
    if (!effect || effect->magic != kEffectMagic) {
        FreeLibrary();
        return kBadEffect;
    }
    m_pEffect = effect;
    // Before effOpen, since a plug-in may ask for the time or the rate while it opens.
    SetHost(effect, this);
    Dispatch(effOpen, 0, 0, nullptr, 0.0f);
    // Rate and block size are sent while the plug-in is still switched off; effMainsChanged with
    // value 1 then turns it on.
    Dispatch(effSetSampleRate, 0, 0, nullptr, float(sampleRate));
    Dispatch(effSetBlockSize, 0, maxBlock, nullptr, 0.0f);
    Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    char name[kTextBytes] = {};
    const bool named = Dispatch(effGetEffectName, 0, 0, name, 0.0f) != 0;
    // One test covers all five calls above: after the first that throws, Dispatch returns 0
    // without entering the plug-in.
    if (m_failed) {
        // Opened as far as it went: closed again, so that its threads end before it is unloaded.
        m_bLoaded = 1;
        Close();
        return kOpenFailed;
    }
    if (named) {
        name[kTextBytes - 1] = '\0';
        m_name = name;
    } else {
        m_name = m_fileName;
    }
    m_bIsSynth = (effect->flags & effFlagsIsSynth) ? 1 : 0;
    m_nInputs = effect->numInputs;
    m_nOutputs = effect->numOutputs;
    m_bLoaded = 1;
    return kOk;
}

void CVSTPlugin::Close() {
    if (m_bLoaded && m_pEffect) {
        m_bLoaded = 0;
        // From here on a call of the plug-in's threads finds no host object.
        SetHost(m_pEffect, nullptr);
        // Call and not Dispatch, which sends nothing after a failure, while the plug-in must still
        // get the chance to end its threads. An abandoned plug-in is not entered here either.
        Call(effMainsChanged, 0, 0, nullptr, 0.0f);
        Call(effClose, 0, 0, nullptr, 0.0f);
        // A callback in progress returns into the plug-in's code, so it gets time to end before
        // the library is unloaded.
        WaitForCallbacks();
    }
    FreeLibrary();
}

// Gives the plug-in up without entering it. From then on Call, GetParameter, Process and
// ProcessEvents turn away, and FreeLibrary leaves the code mapped for a thread still inside.
void CVSTPlugin::Abandon() {
    if (m_abandoned.exchange(true))
        return;
    SetHost(m_pEffect, nullptr);
    WaitForCallbacks();
}

bool CVSTPlugin::DoesNotAnswer() const {
    // Read once, as the audio thread may set it back to 0 between the two tests. 0 means that no
    // audio call is running.
    const std::int64_t since = m_audioCallSince.load();
    return since != 0 && Now() - since > std::chrono::duration_cast<Clock::duration>(kAnswerBound).count();
}

void CVSTPlugin::SayDoesNotAnswer() {
    if (m_saidHang.exchange(true))
        return;
    CString text;
    text.Format("The plug-in %s does not answer.", ShownName().GetString());
    SayAboutPlugIn(text);
}

// m_failed stays set until the next Init, so one exception ends normal use of the plug-in. The
// user hears of the first failure only, even when several threads fail together.
void CVSTPlugin::Fail(const char* what, const char* reason) {
    m_failed = true;
    if (!m_saidFailed.exchange(true))
        SayPlugInFailed(ShownName(), what, reason);
}

void CVSTPlugin::SetSampleRate(double sampleRate) {
    m_timeInfo.sampleRate = sampleRate;
    if (!m_bLoaded)
        return;
    // The plug-in is switched off around the change and on again after it, as in Init the rate
    // arrives while it is off.
    Dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    Dispatch(effSetSampleRate, 0, 0, nullptr, float(sampleRate));
    Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
}

VstIntPtr CVSTPlugin::Call(int opcode, int index, VstIntPtr value, void* ptr, float opt) {
    AEffect* effect = m_pEffect;
    if (!effect || !effect->dispatcher || m_abandoned)
        return 0;
    VstIntPtr result = 0;
    CString reason;
    if (!CallPlugIn([&] { result = effect->dispatcher(effect, opcode, index, value, ptr, opt); }, reason)) {
        Fail(OpcodeName(opcode), reason);
        return 0;
    }
    return result;
}

// The way in for calls outside the audio path. A result of 0 may be the plug-in's own answer, or
// stand for no plug-in, an earlier failure or a hang. A hang can pass: calls go through again once
// the audio call returns, whereas a failure lasts until Init.
VstIntPtr CVSTPlugin::Dispatch(int opcode, int index, VstIntPtr value, void* ptr, float opt) {
    if (!m_pEffect || m_failed)
        return 0;
    if (DoesNotAnswer()) {
        SayDoesNotAnswer();
        return 0;
    }
    return Call(opcode, index, value, ptr, opt);
}

float CVSTPlugin::GetParameter(int index) {
    AEffect* effect = m_pEffect;
    // The index is checked here because it goes to the plug-in as it is. The 0.0 of a refusal
    // looks like a real value of 0.0.
    if (!effect || index < 0 || index >= effect->numParams || !effect->getParameter || m_failed ||
        m_abandoned)
        return 0.0f;
    if (DoesNotAnswer()) {
        SayDoesNotAnswer();
        return 0.0f;
    }
    float value = 0.0f;
    CString reason;
    if (!CallPlugIn([&] { value = effect->getParameter(effect, index); }, reason)) {
        Fail("getParameter", reason);
        return 0.0f;
    }
    return value;
}

// The buffer must have room for kTextBytes characters, as the last of them is written in any case
// after the call.
void CVSTPlugin::GetParameterText(int opcode, int index, char* buffer) {
    if (!m_pEffect || index < 0 || index >= m_pEffect->numParams) {
        std::strcpy(buffer, "Out of range");
        return;
    }
    // Leaves an empty text when Dispatch refuses or the plug-in writes nothing.
    buffer[0] = '\0';
    Dispatch(opcode, index, 0, buffer, 0.0f);
    buffer[kTextBytes - 1] = '\0';
}

void CVSTPlugin::GetParameterName(int index, char* buffer) { GetParameterText(effGetParamName, index, buffer); }
void CVSTPlugin::GetParameterDisplay(int index, char* buffer) {
    GetParameterText(effGetParamDisplay, index, buffer);
}
void CVSTPlugin::GetParameterLabel(int index, char* buffer) { GetParameterText(effGetParamLabel, index, buffer); }

bool CVSTPlugin::CanDo(const char* text) {
    // The dispatcher takes a writable pointer, so the plug-in gets a copy. Longer texts are cut,
    // and the zeroed array keeps the last byte 0.
    char copy[kTextBytes] = {};
    std::strncpy(copy, text ? text : "", kTextBytes - 1);
    return Dispatch(effCanDo, 0, 0, copy, 0.0f) > 0;
}

int CVSTPlugin::UpdateDisplay() {
    if (m_pOwner)
        m_pOwner->OnUpdateDisplay();
    return 1;
}

bool CVSTPlugin::EnterAudioCall() {
    std::int64_t idle = 0;
    // One value is both lock and start time: it goes from 0 to the present tick only if no audio
    // call is running. Process and ProcessEvents therefore never overlap inside the plug-in; the
    // loser does not wait.
    return m_audioCallSince.compare_exchange_strong(idle, Now());
}

void CVSTPlugin::LeaveAudioCall() {
    m_audioCallSince.store(0);
}

void CVSTPlugin::SilenceOutputs(float** outputs, int frames) const {
    if (!outputs || frames <= 0)
        return;
    for (int i = 0; i < m_nOutputs; ++i) {
        // Zero bytes are 0.0f, so 256 frames clear 1024 bytes per output. Null outputs are passed
        // over.
        if (outputs[i])
            std::memset(outputs[i], 0, sizeof(float) * size_t(frames));
    }
}

void CVSTPlugin::Process(float** inputs, float** outputs, int frames) {
    AEffect* effect = m_pEffect;
    // A call that never came back (its thread ended inside the plug-in) keeps the plug-in marked.
    if (!effect || m_failed || m_abandoned || !EnterAudioCall()) {
        SilenceOutputs(outputs, frames);
        return;
    }
    // processReplacing overwrites the outputs, while the older process adds to them, so for a
    // plug-in with only the latter the caller's buffers must start out cleared.
    const bool replacing = (effect->flags & effFlagsCanReplacing) && effect->processReplacing;
    CString reason;
    const bool ok = CallPlugIn(
        [&] {
            if (replacing)
                effect->processReplacing(effect, inputs, outputs, frames);
            else if (effect->process)
                effect->process(effect, inputs, outputs, frames);
        },
        reason);
    // Reached after an exception too, since CallPlugIn catches it. Only a thread being cancelled
    // passes this by.
    LeaveAudioCall();
    if (!ok) {
        Fail("process", reason);
        SilenceOutputs(outputs, frames);
    }
    // Two blocks of 256 move the position by 512. A block refused at the top does not move it.
    m_timeInfo.samplePos += frames;
}

void CVSTPlugin::ProcessEvents(VstEvents* events) {
    // Events are dropped, not kept for later, when the plug-in is busy with another audio call.
    if (!m_pEffect || m_failed || m_abandoned || !EnterAudioCall())
        return;
    Call(effProcessEvents, 0, 0, events, 0.0f);
    LeaveAudioCall();
}

// The folder goes first, so its dots do not count; then the name ends at its first dot.
// "/lib/Synth.v2.so" gives "Synth".
CString CVSTPlugin::NameFromPath(const char* path) {
    CString name(path);
    const int slash = name.ReverseFind('/');
    if (slash >= 0)
        name = name.Mid(slash + 1);
    const int dot = name.Find('.');
    return dot >= 0 ? name.Left(dot) : name;
}

void CVSTPlugin::AskOnce(std::atomic<bool>& asked, int box) {
    // exchange hands the old false to a single caller, even when several threads ask at once.
    if (!asked.exchange(true))
        OweBox(box);
}

VstIntPtr CVSTPlugin::AudioMasterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/,
                                          void* ptr, float opt) {
    // Counted before the host object is looked up: a close waits for this call to end.
    const CCallbackCount counted;
    VstIntPtr answer = 0;
    CString reason;
    // Nothing thrown on the host's side reaches the plug-in's code.
    if (!CallPlugIn([&] { answer = Answer(HostOf(effect), opcode, index, ptr, opt); }, reason))
        return 0;
    return answer;
}

// host is null before SetHost and after Close or Abandon, so each case that uses it tests it
// first. The owner's methods run on whichever thread the plug-in called from.
VstIntPtr CVSTPlugin::Answer(CVSTPlugin* host, VstInt32 opcode, VstInt32 index, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        if (host && host->m_pOwner)
            host->m_pOwner->OnAutomate(index, opt);
        return 0;
    case audioMasterVersion:
        return 7;
    case audioMasterCurrentId:
        return 0x616F6678;
    case audioMasterGetTime:
        // A pointer to the live record, not a copy: Process goes on changing samplePos in it.
        return host ? reinterpret_cast<VstIntPtr>(&host->m_timeInfo) : 0;
    case audioMasterProcessEvents: {
        auto* list = static_cast<VstEvents*>(ptr);
        if (!list)
            return 1;
        for (VstInt32 i = 0; i < list->numEvents; ++i) {
            const VstEvent* e = EventAt(list, i);
            if (!e || e->type != kVstMidiType)
                continue;
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            // The status byte is split into command and channel: 0x93 0x3C 0x64 is passed on as
            // 0x90, channel 3, 60 and 100.
            const int b0 = static_cast<unsigned char>(m->midiData[0]);
            const int b1 = static_cast<unsigned char>(m->midiData[1]);
            const int b2 = static_cast<unsigned char>(m->midiData[2]);
            if (host && host->m_pOwner)
                host->m_pOwner->SendMidiOut(b0 & 0xF0, b0 & 0x0F, b1 & 0x7F, b2 & 0x7F);
        }
        return 1;
    }
    case audioMasterTempoAt:
        return 960000;
    case audioMasterGetParameterQuantization:
        return 1001;
    case audioMasterNeedIdle:
        return 1;
    case audioMasterGetSampleRate:
        return host ? VstIntPtr(host->m_timeInfo.sampleRate) : 44100;
    // Each box once per plug-in: one that asks on every block gets one box, not a box a block.
    case audioMasterGetBlockSize:
        // The box is only owed here, so the plug-in gets its answer without waiting for the user.
        if (host)
            host->AskOnce(host->m_askedBlockSize, kBlockSizeBox);
        return 0;
    case audioMasterWillReplaceOrAccumulate:
        if (host)
            host->AskOnce(host->m_askedReplace, kReplaceBox);
        return 0;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        CopyText(ptr, "Default");
        return 0;
    case audioMasterGetVendorVersion:
        return 90;
    case audioMasterCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (text && (std::strcmp(text, "sendVstEvents") == 0 || std::strcmp(text, "sendVstMidiEvent") == 0))
            return 1;
        // In VST 2 -1 is a definite no, while 0 would mean "don't know".
        return -1;
    }
    case audioMasterGetLanguage:
        return 1;
    case audioMasterUpdateDisplay:
        return host ? host->UpdateDisplay() : 0;
    default:
        return 0;
    }
}
