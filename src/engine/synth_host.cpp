// Plug-in mode: the blocks and events a plug-in wrapper hands the engine on the host's audio
// thread.
#include <cstring>

#include "engine/component_calls.h"
#include "engine/host_io.h"
#include "engine/midi_message.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "model/inst.h"
#include "platform/arena/trampoline.h"

namespace {

// Clears only the block's own part of each buffer: startIndex 64 with 32 frames zeroes samples 64
// to 95.
void ZeroOutputs(float** outputs, size_t count, int frames, int startIndex) {
    if (!outputs || frames <= 0)
        return;
    for (size_t k = 0; k < count; ++k) {
        if (outputs[k])
            std::memset(outputs[k] + startIndex, 0, size_t(frames) * sizeof(float));
    }
}

void WritePosition(BYTE* data, int position) {
    if (!data)
        return;
    const float value = float(position);
    std::memcpy(data + kSamplePositionOffset, &value, sizeof value);
}

// Null until the component's library installs it; HostAllNotesOff then skips the call.
void (*g_midiExtInAllNotesOff)(CInstMidiExtIn*) = nullptr;

} // namespace

void SetMidiExtInAllNotesOff(void (*call)(CInstMidiExtIn* in)) { g_midiExtInAllNotesOff = call; }

void OnHostBlock(CSynth& synth, float** inputs, float** outputs, int frames, int startIndex, bool advancePosition,
                         bool replace) {
    if (frames < 0)
        frames = 0;
    synth.Lock();
    if (inputs) {
        for (size_t i = 0; i < synth.m_hostInputs.size(); ++i) {
            auto* in = dynamic_cast<CHostMonoInput*>(synth.m_hostInputs[i]);
            if (in && inputs[i])
                in->SetInput(inputs[i] + startIndex, frames);
        }
    }
    // Released before rendering, because RenderHostOutputs runs the plug-ins without the lock and
    // then takes it itself.
    synth.Unlock();
    RenderHostOutputs(synth, frames, outputs, startIndex, advancePosition, replace);
}

void RenderHostOutputs(CSynth& synth, int frames, float** outputs, int startIndex, bool advancePosition, bool replace) {
    if (frames < 0)
        frames = 0;
    const size_t n = synth.m_hostOutputs.size();
    // An early way out that neither runs the plug-ins nor waits for the lock. The counter and the
    // position do not move.
    if (synth.m_mute) {
        ZeroOutputs(outputs, n, frames, startIndex);
        return;
    }
    // The plug-ins run before the lock is taken: none the GUI thread needs is held inside one.
    if (!synth.m_blockHooks.Run(unsigned(frames))) {
        ZeroOutputs(outputs, n, frames, startIndex);
        return;
    }
    synth.Lock();
    BYTE* data = synth.m_pSoundProcess ? synth.m_pSoundProcess->GetData() : nullptr;
    WritePosition(data, synth.m_samplePosition);
    int counter = synth.m_pluginSampleCounter;
    int position = synth.m_samplePosition;
    // The buffers are read once per block: a rebuild needs the audio lock, which is held.
    const bool run = synth.m_pCode && data;
    CallRegs regs;
    regs.edi = data ? Addr32(data) : 0;
    const CCompiledFpuScope fpu;
    for (int i = 0; i < frames; ++i) {
        if (run) {
            // The compiled code is called once per sample, with the data area's address in edi and
            // the running counter in ecx.
            regs.ecx = std::uint32_t(counter);
            CallCompiled(synth.m_pCode, regs);
        }
        for (size_t k = 0; k < n; ++k) {
            float* out = outputs ? outputs[k] : nullptr;
            if (!out)
                continue;
            // A Mono Out without a slot in the data area plays silence.
            const float* source = k < synth.m_hostOutputBuffers.size() ? synth.m_hostOutputBuffers[k] : nullptr;
            // The buffer pointer is fixed for the block, but its value is read again after each
            // call of the compiled code.
            const float v = source ? *source : 0.0f;
            if (replace)
                out[startIndex + i] = v;
            else
                out[startIndex + i] += v;
        }
        // Moves even when the position does not: 64 frames without advancePosition take a counter
        // of 1000 to 1064 and leave m_samplePosition alone.
        counter += 1;
        if (advancePosition) {
            position += 1;
            if (synth.m_pSamplePosition)
                synth.m_pSamplePosition->Advance(synth.m_positionStep);
            // Written after each sample, so the next call sees its own position: a block starting
            // at 500 runs its first sample with 500 and its second with 501.
            WritePosition(data, position);
        }
    }
    // Checked again because BeginChange sets m_mute before it takes the audio lock, so it can
    // change during the loop. The block becomes silence and its counter and position are not
    // stored.
    if (synth.m_mute) {
        ZeroOutputs(outputs, n, frames, startIndex);
        synth.Unlock();
        return;
    }
    synth.ProcessVoices(frames);
    synth.Unlock();
    // Done after the unlock, so the displays do not lengthen the time the lock is held.
    for (int d = 0; d < synth.m_polyDisplays.GetSize(); ++d)
        synth.m_polyDisplays[d]->RefreshDisplay();
    synth.m_pluginSampleCounter = counter;
    // Subtracting keeps the overshoot: 999999990 plus 64 frames is 1000000054, which becomes 54.
    if (synth.m_pluginSampleCounter > kPluginCounterWrap)
        synth.m_pluginSampleCounter -= kPluginCounterWrap;
    if (advancePosition)
        synth.m_samplePosition = position;
}

// channelOffset is passed as startIndex: it shifts the first sample used in every buffer and does
// not pick a channel.
void HostMonoBlock(CSynth& synth, float** inputs, float** outputs, int frames, int channelOffset) {
    OnHostBlock(synth, inputs, outputs, frames, channelOffset, true, true);
}

namespace {
// Sets the position outright from m_samplePosition, so a jump since the last block is followed.
void SetSongPosition(CSynth& synth) {
    if (synth.m_pSamplePosition)
        synth.m_pSamplePosition->Set(double(synth.m_samplePosition) * synth.m_positionStep);
}
} // namespace

void HostStereoBlock(CSynth& synth, const float* input, float* output, int frames, bool advance) {
    if (frames < 0)
        frames = 0;
    SetSongPosition(synth);
    if (auto* in = dynamic_cast<CHostStereoInput*>(synth.m_pHostIn))
        in->SetInput(input, frames);
    auto* out = dynamic_cast<CHostStereoOutput*>(synth.m_pHostOut);
    // Between BeginChange and EndChange, or without a stereo output, the input is passed through.
    // 256 frames copy 512 floats; memmove allows overlapping buffers, and a host working in place
    // needs no copy.
    if (!out || synth.m_suspendRecompile) {
        if (output && input && output != input)
            std::memmove(output, input, size_t(frames) * 2 * sizeof(float));
        return;
    }
    out->ProcessHostBlock(output, &frames, advance);
}

// Feeds no input, and without a stereo output leaves the buffer as it was.
void HostOutputBlock(CSynth& synth, float* output, int frames, bool advance) {
    if (frames < 0)
        frames = 0;
    SetSongPosition(synth);
    if (auto* out = dynamic_cast<CHostStereoOutput*>(synth.m_pHostOut))
        out->ProcessHostBlock(output, &frames, advance);
}

// The external MIDI input gets the message first, under a new trigger id, then the host voices;
// either may be absent.
void HostMidiEvent(CSynth& synth, CMidiMessage message) {
    if (synth.m_pMidiExtIn) {
        if (auto send = EngineComponentCalls().midiExtInSend)
            send(synth.m_pMidiExtIn, synth.NextTriggerId(), &message);
    }
    if (auto* voices = dynamic_cast<CHostVoiceSink*>(synth.m_pHostVoices))
        voices->HostMidi(message);
}

void HostAllNotesOff(CSynth& synth) {
    if (synth.m_pMidiExtIn) {
        if (g_midiExtInAllNotesOff)
            g_midiExtInAllNotesOff(synth.m_pMidiExtIn);
    }
    if (auto* voices = dynamic_cast<CHostVoiceSink*>(synth.m_pHostVoices))
        voices->HostAllNotesOff();
}
