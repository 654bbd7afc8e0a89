// MIDI voice components fed scripted MIDI: a log of the voice messages an allocator sends, and
// value sources for Max, the booleans and the layer arrays.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/midi_message.h"
#include "engine/poly/midi_mono.h"
#include "engine/poly/midi_to_multi_voice.h"
#include "engine/poly/midi_to_poly.h"
#include "engine/poly/midi_to_voices.h"
#include "poly_fixture.h"

namespace miditest {

inline constexpr int kVoices = 42;
inline constexpr int kBoolean = 15;
inline constexpr int kIntArray = 24;

// Input 0 Voices: every voice message as a line "new 1 60 100 0".
class CVoiceLog : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CVoiceLog"; }
    // The tag arrives as a pointer but carries a small number, which the cast recovers so that it
    // prints like the int tag of a release. A real address could lose its upper half here.
    void L2R_VoiceNew(int, int voice, BYTE note, BYTE velocity, void* tag, CInst*, int) override {
        Log("new", voice, note, velocity, int(reinterpret_cast<std::intptr_t>(tag)));
    }
    void L2R_VoiceAttack(int, int voice, BYTE note, BYTE velocity, void* tag, int) override {
        Log("attack", voice, note, velocity, int(reinterpret_cast<std::intptr_t>(tag)));
    }
    void L2R_VoiceUpdate(int, int voice, BYTE note, BYTE velocity, void* tag, int) override {
        Log("update", voice, note, velocity, int(reinterpret_cast<std::intptr_t>(tag)));
    }
    void L2R_VoiceRelease(int, int voice, BYTE note, BYTE velocity, int tag, int) override {
        Log("release", voice, note, velocity, tag);
    }
    // Triggers are counted apart from the lines, so an expected log lists voice messages only.
    void L2R_TriggerId(int, int) override { ++m_reportTriggers; }
    void Log(const char* what, int voice, int note, int velocity, int tag) {
        m_lines.push_back(std::string(what) + " " + std::to_string(voice) + " " + std::to_string(note) + " " +
                          std::to_string(velocity) + " " + std::to_string(tag));
    }
    std::vector<std::string> m_lines;
    int m_reportTriggers = 0;
};

// Output 0 Int, outputs 1 to 4 Boolean, outputs 5 to 8 IntArray (absent when not set).
class CControls : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CControls"; }
    int R2L_GetInt(int, int) override { return m_max; }
    // Indexed by output number, not by position among the booleans: the first one is m_flags[1].
    bool R2L_GetBoolean(int, int out) override { return m_flags[out]; }
    // The pointer leads into the map itself. It stays valid when arrays for other outputs are
    // added, but not once its own entry is erased.
    std::vector<int>* R2L_GetIntArray(int, int out) override {
        auto it = m_arrays.find(out);
        return it == m_arrays.end() ? nullptr : &it->second;
    }
    int m_max = 0;
    bool m_flags[9] = {};
    std::map<int, std::vector<int>> m_arrays;
};

// The channel has its own field, so the status holds the message kind alone. On(60, 0) keeps
// status 0x90, which MIDI receivers treat as a note off.
inline CMidiMessage On(int note, int velocity = 100) {
    CMidiMessage m;
    m.status = 0x90;
    m.channel = 1;
    m.data1 = WORD(note);
    m.data2 = WORD(velocity);
    return m;
}
// Built from On so that channel and data match the note it ends; only the status differs.
inline CMidiMessage Off(int note, int velocity = 0) {
    CMidiMessage m = On(note, velocity);
    m.status = 0x80;
    return m;
}
// Controller 64 is the sustain pedal, which MIDI regards as down from value 64 upwards.
inline CMidiMessage Pedal(int value) {
    CMidiMessage m;
    m.status = 0xB0;
    m.channel = 1;
    m.data1 = 64;
    m.data2 = WORD(value);
    return m;
}

class MidiVoicesTest : public polytest::PolyTest {
protected:
    void SetUp() override {
        PolyTest::SetUp();
        m_logSymbol = NewSymbol();
        m_logSymbol->AddInput(kVoices, 0, 1, "");
        m_controlSymbol = NewSymbol();
        // The order of these calls fixes the output numbers that CControls answers for: the int is
        // 0, the booleans 1 to 4, the arrays 5 to 8.
        m_controlSymbol->AddOutput(streamtest::kInt, 6, 1, "");
        for (int k = 0; k < 4; ++k)
            m_controlSymbol->AddOutput(kBoolean, 6, float(2 + k), "");
        for (int k = 0; k < 4; ++k)
            m_controlSymbol->AddOutput(kIntArray, 6, float(6 + k), "");
    }
    CVoiceLog* VoiceLog() {
        auto* l = new CVoiceLog(m_synth.get(), Root(), m_logSymbol, 0, 0);
        Root()->GetContents()->AddInst(l);
        return l;
    }
    CControls* Controls() {
        auto* c = new CControls(m_synth.get(), Root(), m_controlSymbol, 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // MIDI to Poly's velocity summed by Poly to Mono into a tap, built.
    CInstMidiToPoly* BuildMidiToPolyVelocity() {
        // The chain is linked completely before it is built. The MIDI component is returned so
        // that a test can play a script into it, while m_p2m and m_tap keep the other two within
        // reach.
        auto* m2p = Add<CInstMidiToPoly>(kMidiToPolyTypeId);
        m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
        m_tap = Add(polytest::kMonoToFloatType);
        Link(m2p, polytest::kVelocityOut, m_p2m, 0);
        Link(m_p2m, 0, m_tap, 0);
        Build();
        return m2p;
    }
    // The script is taken by value because the component receives a pointer to a message it may
    // change. That message exists only until Play returns.
    static void Play(CInst* c, std::vector<CMidiMessage> script) {
        for (CMidiMessage& m : script)
            c->L2R_TriggerId(0, &m, 0);
    }

    CSymbol* m_logSymbol = nullptr;
    CSymbol* m_controlSymbol = nullptr;
};

} // namespace miditest
