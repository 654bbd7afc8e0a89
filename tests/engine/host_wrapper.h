// A plug-in wrapper for tests: drives an engine through its host entry points, the host voice
// operations of its Voices component and the host information setters, and writes down every
// host callback the engine makes (code, and what the callback chose to look at) and every voice
// the component finishes.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "io/audio_midi/host/host_info.h"
#include "io/audio_midi/host/tp_voices.h"

class CTestHostWrapper : private CHostVoiceHandler {
public:
    explicit CTestHostWrapper(CSynth& synth) : m_synth(synth) {
        synth.m_hostCallback = &Callback;
        synth.m_hostUserData = reinterpret_cast<intptr_t>(this);
        synth.m_pluginCallback = &PluginCallback;
        synth.m_pluginUserData = reinterpret_cast<intptr_t>(this);
    }
    ~CTestHostWrapper() override {
        m_synth.m_hostCallback = nullptr;
        m_synth.m_hostUserData = 0;
        m_synth.m_pluginCallback = nullptr;
        m_synth.m_pluginUserData = 0;
        if (m_detach)
            m_detach();
    }
    CTestHostWrapper(const CTestHostWrapper&) = delete;
    CTestHostWrapper& operator=(const CTestHostWrapper&) = delete;

    // Mono buffers: one per VST In and one per Mono Out.
    void MonoBlock(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs, int frames,
                   int startIndex, bool advance, bool replace) {
        std::vector<float*> in = Pointers(inputs);
        std::vector<float*> out = Pointers(outputs);
        OnHostBlock(m_synth, in.empty() ? nullptr : in.data(), out.empty() ? nullptr : out.data(), frames,
                    startIndex, advance, replace);
    }
    void HostMono(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs, int frames,
                  int channelOffset) {
        std::vector<float*> in = Pointers(inputs);
        std::vector<float*> out = Pointers(outputs);
        HostMonoBlock(m_synth, in.data(), out.data(), frames, channelOffset);
    }
    // Interleaved stereo.
    void Stereo(const std::vector<float>& input, std::vector<float>& output, int frames, bool advance) {
        HostStereoBlock(m_synth, input.data(), output.data(), frames, advance);
    }
    void Output(std::vector<float>& output, int frames, bool advance) {
        HostOutputBlock(m_synth, output.data(), frames, advance);
    }
    void Midi(WORD status, short channel, WORD data1, WORD data2) {
        CMidiMessage m;
        m.status = status;
        m.channel = channel;
        m.data1 = data1;
        m.data2 = data2;
        HostMidiEvent(m_synth, m);
    }
    void AllNotesOff() { HostAllNotesOff(m_synth); }

    // ---- Host voices: the engine's Voices component, this wrapper its voice handler ----

    // The host's parameter record of a voice: key at byte 8, level at 20, velocity at 24 (0 to
    // 1), pitch in cents at 28 (note = cents / 100 + 72).
    struct VoiceParams {
        float values[8] = {};
        void Set(float key, float cents, float level, float velocity) {
            values[2] = key;
            values[5] = level;
            values[6] = velocity;
            values[7] = cents;
        }
    };
    CInstTPVoices* Voices() const { return dynamic_cast<CInstTPVoices*>(m_synth.m_pHostVoices); }
    // The Voices component, with this wrapper as its voice handler until the wrapper goes.
    CInstTPVoices* Handle() {
        CInstTPVoices* voices = Voices();
        if (voices && !m_detach)
            m_detach = [this] {
                if (CInstTPVoices* v = Voices(); v && v->m_pHostHandler == this)
                    v->m_pHostHandler = nullptr;
            };
        if (voices)
            voices->m_pHostHandler = this;
        return voices;
    }
    // A new voice; its handle (1, 2, ...), or 0 when there is no Voices component or it gave the
    // voice no lane.
    int NewVoice(float key, float cents, float level = 0.5f, float velocity = 1.0f) {
        CInstTPVoices* voices = Handle();
        if (!voices)
            return 0;
        const int handle = ++m_lastHandle;
        auto params = std::make_unique<VoiceParams>();
        params->Set(key, cents, level, velocity);
        TPVoice* record = voices->NewVoice(params.get(), handle);
        if (!record)
            return 0;
        m_params[handle] = std::move(params);
        m_records[handle] = record;
        return handle;
    }
    // The host changes a voice's values; UpdateVoices hands them on.
    void SetVoice(int handle, float cents, float level, float velocity) {
        if (auto it = m_params.find(handle); it != m_params.end())
            it->second->Set(it->second->values[2], cents, level, velocity);
    }
    // The record of a voice the component has not finished with (null otherwise).
    TPVoice* Record(int handle) const {
        auto it = m_records.find(handle);
        return it == m_records.end() ? nullptr : it->second;
    }
    void ReleaseVoice(int handle) { ReleaseRecord(Record(handle)); }
    // Hands the component any record, one it does not hold included.
    void ReleaseRecord(TPVoice* record) {
        if (CInstTPVoices* voices = Handle())
            voices->ReleaseVoice(record);
    }
    // The host frees a voice the component finished with flag 1.
    void FreeVoice(int handle) {
        CInstTPVoices* voices = Voices();
        TPVoice* record = Record(handle);
        if (!voices || !record)
            return;
        voices->FreeVoice(record);
        Forget(handle);
    }
    void RemoveHeld(int handle) {
        if (CInstTPVoices* voices = Voices())
            voices->RemoveHeld(Record(handle));
    }
    void KillReleasedVoices() {
        if (CInstTPVoices* voices = Handle())
            voices->KillReleasedVoices();
    }
    void UpdateVoices() {
        if (CInstTPVoices* voices = Voices())
            voices->UpdateVoices();
    }
    // Finish calls in order: (handle, flag).
    std::vector<std::pair<int, int>> m_finished;

    // ---- Host information ----
    void SetTempo(float tempo) { SetHostTempo(tempo); }
    void SetOffline(float offline) { SetHostOffline(offline); }
    void SetTimeSignature(float numerator, float denominator) { SetHostTimeSignature(numerator, denominator); }
    void SetPlaying(float playing) { SetHostPlaying(playing); }
    void SetEditorOpen(BYTE open) { SetHostEditorOpen(&m_synth, open); }
    void SetTimingInfo(float sampleRate, float tempo, int playing) { SetHostTimingInfo(sampleRate, tempo, playing, 0); }
    void SetBarStart(float position) { GetHostValues().barStart = position; }
    // The engine's song position, set only while a PPQ Position reads it.
    bool SetSongPosition(double quarters) {
        CSamplePosition* song = m_synth.m_pSamplePosition;
        if (!song || song->m_users <= 0)
            return false;
        song->Set(quarters);
        return true;
    }
    // How far the song position moves per sample of a block that advances the position.
    void SetPositionStep(double quartersPerSample) { m_synth.m_positionStep = quartersPerSample; }
    // The host values some stream component of the process (or of this engine, for the song
    // position) reads.
    struct Wanted {
        bool tempo, playing, timeSignature, barStart, songPosition;
        bool operator==(const Wanted&) const = default;
    };
    Wanted WantedValues() const {
        const HostStreamCounts& counts = GetHostStreamCounts();
        return {counts.tempo > 0, counts.playing > 0, counts.timeSignature > 0, counts.barStart > 0,
                m_synth.m_pSamplePosition && m_synth.m_pSamplePosition->m_users > 0};
    }

    struct Call {
        int code;
        void* argument;
    };
    std::vector<Call> m_calls;
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Call& c : m_calls)
            codes.push_back(c.code);
        return codes;
    }
    // Runs inside the callback, after the call is written down; its result is the callback's.
    std::function<intptr_t(int code, void* argument)> m_onCall;
    // The plug-in notifications (parameter changes, MIDI, delay): codes in order, and the delays.
    std::vector<int> m_pluginCodes;
    std::vector<int> m_delays;

private:
    // Flag 0: the component has deleted the record (or never held it); flag 1: the host frees it.
    void FinishVoice(int hostHandle, int flag) override {
        m_finished.emplace_back(hostHandle, flag);
        if (flag == 0)
            Forget(hostHandle);
    }
    static intptr_t PluginCallback(intptr_t user, int code, void* argument) {
        auto* self = reinterpret_cast<CTestHostWrapper*>(user);
        self->m_pluginCodes.push_back(code);
        if (code == CSynth::kNotifyDelay && argument) {
            auto* args = static_cast<CPtrArray*>(argument);
            if (args->GetSize() > 0)
                self->m_delays.push_back(*static_cast<int*>(args->GetAt(0)));
        }
        return 0;
    }
    void Forget(int handle) {
        m_records.erase(handle);
        m_params.erase(handle);
    }
    static intptr_t Callback(intptr_t user, int code, void* argument) {
        auto* self = reinterpret_cast<CTestHostWrapper*>(user);
        self->m_calls.push_back({code, argument});
        return self->m_onCall ? self->m_onCall(code, argument) : 0;
    }
    static std::vector<float*> Pointers(std::vector<std::vector<float>>& buffers) {
        std::vector<float*> p;
        for (auto& b : buffers)
            p.push_back(b.empty() ? nullptr : b.data());
        return p;
    }
    CSynth& m_synth;
    std::function<void()> m_detach;
    int m_lastHandle = 0;
    std::map<int, TPVoice*> m_records;
    std::map<int, std::unique_ptr<VoiceParams>> m_params;
};
