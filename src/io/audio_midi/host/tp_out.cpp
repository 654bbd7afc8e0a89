/*
 * Renders the engine's compiled stereo stream for a plug-in host and moves the engine forward with
 * the host's blocks. ProcessHostBlock cuts a block into pieces; for each one it runs the block
 * hooks, lets Render fill the two channel buffers, interleaves them into the host's pairs and then
 * processes the voices. Render and the voice step each take the audio lock themselves, while the
 * hooks, the host callbacks and the interleaving run without it. The engine keeps one host output
 * pointer, held by whichever component registered last.
 */
#include "io/audio_midi/host/tp_out.h"

#include <algorithm>
#include <cstring>

#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "platform/arena/trampoline.h"

namespace {

void WriteSlot(BYTE* data, int position) {
    const float v = float(position);
    std::memcpy(data + kSamplePositionOffset, &v, sizeof v);
}

void Notify(CSynth* synth, int code) {
    if (synth->m_hostCallback && synth->m_hostUserData)
        synth->m_hostCallback(synth->m_hostUserData, code, nullptr);
}

} // namespace

CInstTPOut::CInstTPOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioOutBase(synth, parent, symbol, x, y, 2, kTpOutFrames) {
    Register();
}

CInstTPOut::~CInstTPOut() {
    CSynth* s = GetSynth();
    if (s && !s->m_closing)
        Unregister();
}

void CInstTPOut::Register() {
    if (CSynth* s = GetSynth()) {
        s->Lock();
        s->m_pHostOut = this;
        s->Unlock();
    }
}

void CInstTPOut::Unregister() {
    if (CSynth* s = GetSynth()) {
        s->Lock();
        // A component registered later may hold the slot by now, and its registration must survive
        // the removal of this one.
        if (s->m_pHostOut == this)
            s->m_pHostOut = nullptr;
        s->Unlock();
    }
}

void CInstTPOut::AfterLoad() {
    if (GetSynth())
        L2R_ReLink(NextTriggerId(), 0);
}

void CInstTPOut::CompileSection() {
    CInstAudioOutBase::CompileSection();
    if (CSynth* s = GetSynth())
        s->CallSamplePosListeners();
}

void CInstTPOut::Render(int frames, bool advance) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    frames = std::clamp(frames, 0, kTpOutFrames);
    synth->Lock();
    BYTE* data = m_section ? m_section->GetData() : nullptr;
    // Without code or section data the buffers are cleared, so the caller copies silence and not
    // the previous piece.
    if (!m_code || !data) {
        ClearChannels();
        synth->Unlock();
        return;
    }
    WriteSlot(data, synth->m_samplePosition);
    CallRegs regs;
    regs.edi = Addr32(data);
    const CCompiledFpuScope fpu;
    for (int f = 0; f < frames; ++f) {
        regs.ecx = std::uint32_t(m_sampleCounter);
        CallCompiled(m_code, regs);
        for (int i = 0; i < 2; ++i) {
            const float* source = size_t(i) < m_channelSources.size() ? m_channelSources[size_t(i)] : nullptr;
            if (source)
                ChannelBuffer(i)[f] = *source;
        }
        // The counter moves with every frame, even when advance is false and both the sample and
        // song positions stand still.
        ++m_sampleCounter;
        if (advance) {
            synth->m_samplePosition += 1;
            if (synth->m_pSamplePosition)
                synth->m_pSamplePosition->Advance(synth->m_positionStep);
            // Written again after each step, so that the next frame's compiled call reads its own
            // position and not that of the piece's start.
            WriteSlot(data, synth->m_samplePosition);
        }
    }
    if (m_sampleCounter > kPluginCounterWrap)
        m_sampleCounter -= kPluginCounterWrap;
    synth->Unlock();
}

void CInstTPOut::ProcessHostBlock(float* pairs, int* frames, bool advance) {
    CSynth* synth = GetSynth();
    if (!synth || !m_compiled || !frames)
        return;
    const int total = std::max(*frames, 0);
    // A block of 20000 frames runs as pieces of 8192, 8192 and 3616. A zero or negative count runs
    // none.
    for (int done = 0; done < total;) {
        const int piece = std::min(total - done, kTpOutFrames);
        // The plug-ins run first, outside the lock; one given up with this thread inside it
        // leaves nothing of the engine to touch.
        if (!synth->m_blockHooks.Run(unsigned(piece))) {
            // Pieces already delivered stay. If the second piece of 20000 frames fails, done is
            // 8192 and floats 16384 to 39999 are zeroed.
            if (pairs)
                std::fill(pairs + 2 * done, pairs + 2 * total, 0.0f);
            return;
        }
        Render(piece, advance);
        Notify(synth, kHostTpOutBefore);
        if (pairs) {
            const float* left = ChannelBuffer(0);
            const float* right = ChannelBuffer(1);
            for (int i = 0; i < piece; ++i) {
                pairs[2 * (done + i)] = left[i];
                pairs[2 * (done + i) + 1] = right[i];
            }
        }
        Notify(synth, kHostTpOutAfter);
        synth->Lock();
        synth->ProcessVoices(piece);
        synth->Unlock();
        done += piece;
    }
}
