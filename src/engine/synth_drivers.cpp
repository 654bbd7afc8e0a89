// Choosing, starting and stopping the audio driver, and the engine's sample rate. GUI thread.
#include "engine/audio_drivers.h"
#include "engine/audio_lock.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/symbol.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"

namespace {

constexpr short kAudioDevicesType = 545;
constexpr short kAudioSelectType = 546;

const char* const kDirectSoundFailed =
    "Direct Sound could not be started.\nThe most likely reason for this is that you have an application "
    "running that is using ASIO.\n\nTo solve the problem, close the application that is using ASIO or "
    "change it so that it uses Direct Sound instead.";
const char* const kRateNotSupported =
    "The specified sample rate is not supported\nSample rates must be in the range 1K to 192K";

// Starting is left to a plug-in shell or the host application outside the stand-alone player.
bool StartsBlocked() {
    return !EngineIsStandaloneExe() && (EngineIsExported() || g_hostMode != 0);
}

// Gives -1 for a component without a device and for any negative selection, so callers need only
// test index >= 0.
int SelectedIndex(CInst* c) {
    CAudioDevice* d = AudioDeviceOf(c);
    if (!d)
        return -1;
    int index = d->GetSelectedIndex();
    return index >= 0 ? index : -1;
}

// The output's selection first, then the input's.
int EitherIndex(CInst* out, CInst* in) {
    // Index 0 is a real selection: with 0 on the output and 3 on the input the result is 0. Only
    // when neither has one is it -1.
    int index = SelectedIndex(out);
    return index >= 0 ? index : SelectedIndex(in);
}

void TellStarted(CInst* c, int device) {
    if (CAudioDevice* d = AudioDeviceOf(c))
        d->DeviceStarted(device);
}

void TellStopped(CInst* c) {
    if (CAudioDevice* d = AudioDeviceOf(c))
        d->DeviceStopped();
}

// A component without a symbol gives 0, which matches neither type constant above.
short TypeOf(CInst* c) {
    return c && c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
}

} // namespace

int CSynth::GetAsioDeviceIndex() {
    return EitherIndex(m_pAsioOut, m_pAsioIn);
}
int CSynth::GetDirectSoundDeviceIndex() {
    return EitherIndex(m_pDirectSoundOut, m_pDirectSoundIn);
}

void CSynth::RefreshAudioDeviceLists() {
    auto refresh = EngineComponentCalls().audioDevicesRefresh;
    if (!refresh)
        return;
    // Walks a copy, so a refresh that changes m_deviceComponents cannot invalidate the loop's
    // iterator.
    for (CInst* c : std::list<CInst*>(m_deviceComponents)) {
        if (TypeOf(c) == kAudioDevicesType)
            refresh(c);
    }
}

void CSynth::RefreshAudioSelectors() {
    auto send = EngineComponentCalls().audioSelectSend;
    if (!send)
        return;
    for (CInst* c : std::list<CInst*>(m_deviceComponents)) {
        if (TypeOf(c) == kAudioSelectType)
            send(c);
    }
}

// Stops whatever runs, then starts ASIO on the selection of the component that asked. With
// fromInput set but no input component, the output's selection is used.
void CSynth::StartAsio(bool fromInput) {
    if (StartsBlocked() || (!m_pAsioIn && !m_pAsioOut))
        return;
    // The other driver's components are told of their stop; ASIO's own are not, since ASIO is
    // about to start again.
    if (g_driverState == 0)
        Recompile(true);
    else if (g_driverState == 1)
        StopDirectSound(true);
    else if (g_driverState == 2)
        StopAsio(false);

    // Taken only after the stops: StopAsio takes m_blockMutex before the audio lock, and holding
    // the audio lock across that call would reverse the order.
    CAudioLock lock(this);
    // Both stop methods return without stopping in plug-in mode, so the state has to be checked
    // again.
    if (g_driverState != 0)
        return;
    int index = -1;
    if (fromInput && m_pAsioIn)
        index = SelectedIndex(m_pAsioIn);
    else if (m_pAsioOut)
        index = SelectedIndex(m_pAsioOut);
    // With nothing selected the method ends here, and a driver stopped above stays stopped.
    if (index < 0)
        return;

    // Set before the driver starts, because OnAsioBlock finds its synth through
    // g_asioOutComponent. A block that arrives before g_driverState is 2 is answered with silence.
    g_asioInComponent = m_pAsioIn;
    g_asioOutComponent = m_pAsioOut;
    g_asioSynth = this;
    auto start = AudioDriverCalls().asioStart;
    if (start && start(index)) {
        g_driverState = 2;
        // The asking component chose the index itself, so only its counterpart is told: a start
        // from the input passes the device to the output.
        TellStarted(fromInput ? m_pAsioOut : m_pAsioIn, index);
    } else {
        // The driver could not be opened: nothing runs, and both components show that.
        g_asioInComponent = nullptr;
        g_asioOutComponent = nullptr;
        g_asioSynth = nullptr;
        TellStarted(m_pAsioOut, -1);
        TellStarted(m_pAsioIn, -1);
    }
    RefreshAudioSelectors();
}

void CSynth::StopAsio(bool tellComponents) {
    if (IsPluginMode() || g_driverState != 2)
        return;
    {
        // The ASIO block holds m_blockMutex for its whole length, so this waits for a block in
        // progress to end before the globals change. Keep this order of the two locks.
        CSingleLock block(m_blockMutex);
        CAudioLock audio(this);
        // Cleared before the driver is stopped: OnAsioBlock writes zeros when g_asioOutComponent
        // is null.
        g_asioInComponent = nullptr;
        g_asioOutComponent = nullptr;
        if (auto stop = AudioDriverCalls().asioStopAll)
            stop();
        g_asioSynth = nullptr;
        g_driverState = 0;
        if (tellComponents) {
            TellStopped(m_pAsioIn);
            TellStopped(m_pAsioOut);
        }
        RefreshAudioSelectors();
    }
    // A plug-in the stopped driver's thread did not come back from is given up.
    m_blockHooks.GiveUpHung();
}

void CSynth::StartDirectSound(bool fromInput) {
    if (StartsBlocked() || (!m_pDirectSoundOut && !m_pDirectSoundIn))
        return;
    if (g_driverState == 0)
        Recompile(true);
    else if (g_driverState == 2)
        StopAsio(true);
    else if (g_driverState == 1)
        StopDirectSound(false);
    if (g_driverState != 0)
        return;

    // 0 and -1 count as started, 1 and 2 each bring up a message below, and any other value fails
    // without one.
    int result = 0;
    {
        CAudioLock lock(this);
        int index = -1;
        if (fromInput && m_pDirectSoundIn)
            index = SelectedIndex(m_pDirectSoundIn);
        else if (m_pDirectSoundOut)
            index = SelectedIndex(m_pDirectSoundOut);
        if (index >= 0) {
            auto start = AudioDriverCalls().directSoundStart;
            // A missing start call is treated like a driver that could not be opened.
            result = start ? start(index, m_sampleRate) : 1;
            if (result == 0 || result == -1) {
                g_driverState = 1;
            } else {
                TellStarted(m_pDirectSoundOut, -1);
                TellStarted(m_pDirectSoundIn, -1);
                // Makes the call below report the failure too, instead of the index that was
                // tried.
                index = -1;
            }
        }
        // Also reached with nothing selected: the counterpart is then told -1, and no box appears
        // because result is still 0.
        TellStarted(fromInput ? m_pDirectSoundOut : m_pDirectSoundIn, index);
        RefreshAudioSelectors();
    }
    // Shown once the lock is released: the box waits for the user.
    if (result == 1)
        AfxMessageBox(kDirectSoundFailed, MB_OK);
    else if (result == 2)
        AfxMessageBox(kRateNotSupported, MB_OK);
}

void CSynth::StopDirectSound(bool tellComponents) {
    if (IsPluginMode() || g_driverState != 1)
        return;
    {
        // OnDirectSoundBlock and OnDirectSoundCapture only try this lock, so holding it while the
        // driver stops never makes them wait; they give silence or drop the samples.
        CAudioLock lock(this);
        if (auto stop = AudioDriverCalls().directSoundStop)
            stop();
        g_driverState = 0;
        if (tellComponents) {
            TellStopped(m_pDirectSoundOut);
            TellStopped(m_pDirectSoundIn);
        }
        RefreshAudioSelectors();
    }
    m_blockHooks.GiveUpHung();
}

// False means either that the rate was already set and force was off, or that the ASIO driver
// refused it.
bool CSynth::SetSampleRate(int rate, bool force) {
    if (!force && rate == m_sampleRate)
        return false;
    const int oldRate = m_sampleRate;
    // Stored before any restart, because StartDirectSound hands m_sampleRate to the driver.
    m_sampleRate = rate;
    bool result = true;
    if (g_driverState == 2) {
        auto set = AudioDriverCalls().asioSetSampleRate;
        if (set && !set(rate)) {
            // Going from 44100 to a refused 96000, the driver is stopped, 44100 is put back and
            // ASIO is started again. The old rate must be back before StartAsio, since blocks may
            // run from then on.
            StopAsio(false);
            m_sampleRate = oldRate;
            StartAsio(true);
            result = false;
        }
    } else if (g_driverState == 1) {
        // DirectSound receives its rate only when it starts, so a new rate needs a stop and a
        // start.
        StopDirectSound(false);
        StartDirectSound(false);
    }
    // Listeners are called after a refusal as well, when m_sampleRate holds the old rate again.
    NotifySampleRateChanged();
    return result;
}

// With no driver running the rate stays m_sampleRate, so SetSampleRate does nothing unless force
// is set.
bool CSynth::UpdateSampleRateFromDriver(bool force) {
    int rate = m_sampleRate;
    const CAudioDriverCalls& calls = AudioDriverCalls();
    if (g_driverState == 2)
        rate = calls.asioGetSampleRate ? int(calls.asioGetSampleRate()) : 0;
    else if (g_driverState == 1)
        rate = calls.directSoundGetSampleRate ? int(calls.directSoundGetSampleRate()) : 0;
    // A driver that reports 0, or has no call to ask, is taken to run at 44100.
    if (rate == 0)
        rate = 44100;
    return SetSampleRate(rate, force);
}

void CSynth::AllSampleRateChanged(double rate) {
    // Reported on the driver's thread; the box belongs to the GUI thread.
    CString text;
    text.Format("CSynth::AllSampleRateChanged> sampleRate=%f", rate);
    // The text is captured by value, because the box can open after this method has returned.
    PostToGuiThread([text] { AfxMessageBox(text, MB_OK); });
}

namespace {
// Gives 0 unless ASIO is the running driver. The selectors are 0 for the current size, 1 minimum,
// 2 maximum and 3 granularity, as the getters below pass them.
int AsioSize(int selector) {
    auto size = AudioDriverCalls().asioGetBufferSize;
    return g_driverState == 2 && size ? size(selector) : 0;
}
} // namespace

int CSynth::GetAsioBufferSize() {
    return AsioSize(0);
}
int CSynth::GetAsioMinBufferSize() {
    return AsioSize(1);
}
int CSynth::GetAsioMaxBufferSize() {
    return AsioSize(2);
}
int CSynth::GetAsioBufferGranularity() {
    return AsioSize(3);
}
