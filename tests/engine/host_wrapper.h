// A plug-in wrapper for tests: drives an engine through its host entry points and writes down
// every host callback the engine makes (code, and what the callback chose to look at).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/synth.h"
#include "engine/synth_host.h"

class CTestHostWrapper {
public:
    explicit CTestHostWrapper(CSynth& synth) : m_synth(synth) {
        synth.m_hostCallback = &Callback;
        synth.m_hostUserData = reinterpret_cast<intptr_t>(this);
    }
    ~CTestHostWrapper() {
        m_synth.m_hostCallback = nullptr;
        m_synth.m_hostUserData = 0;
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

private:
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
};
