// An engine with the real catalogue and factory, and a sink component that records every MIDI
// message reaching its input (from any thread).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "../audio_midi/audio_component_fixture.h"
#include "engine/midi_message.h"

namespace miditest {

// Provides the two ends of a MIDI test chain and the fixture that places them in a real engine.
// CMidiSource keeps a message and sends a pointer to it from its output; CMidiSink copies whatever
// arrives into Received records, which tests compare by value. A mutex guards the sink's lists,
// since messages may come from another thread. The fixture's SetUp builds the symbols both
// components need, so Sink and MidiSource can only be called after it.
inline constexpr int kMidiInId = 144;
inline constexpr int kMidiOutId = 330;
inline constexpr int kMidiInSelectId = 512;
inline constexpr int kMidiOutSelectId = 513;
inline constexpr int kMidiInDevicesId = 514;
inline constexpr int kMidiOutDevicesId = 515;

// A copy of a received message: the sysex bytes are copied, the pointer is not kept.
struct Received {
    int status, channel, data1, data2, port;
    std::vector<unsigned char> sysex;
    // Kept apart from the bytes, so that a sysex message of length zero still differs from a short
    // one.
    bool isSysex;
    bool operator==(const Received&) const = default;
};

inline Received Short(int status, int channel, int data1, int data2) {
    return {status, channel, data1, data2, -1, {}, false};
}

// Input 0 Midi (recorded), input 1 Trigger, input 2 Int (counted as triggers).
class CMidiSink : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CMidiSink"; }
    // The lock is still held when onMessage runs, so that callback must not call Messages, Count,
    // Triggers or Clear on the same sink: the mutex is not recursive and would deadlock.
    void L2R_TriggerId(int, CMidiMessage* m, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Received r{m->status, m->channel, m->data1, m->data2, m->port, {}, m->sysex != nullptr};
        if (m->sysex)
            r.sysex.assign(m->sysex, m->sysex + m->sysexLength);
        m_received.push_back(r);
        if (onMessage)
            onMessage();
    }
    // Here the inner block releases the lock first, so onTrigger may read the sink.
    void L2R_TriggerId(int id, int in) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_triggers.push_back({id, in});
        }
        if (onTrigger)
            onTrigger();
    }
    // Returns a copy, which stays valid while further messages arrive.
    std::vector<Received> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.size();
    }
    std::vector<std::pair<int, int>> Triggers() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_triggers;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
        m_triggers.clear();
    }

    std::function<void()> onMessage; // runs inside the delivery
    std::function<void()> onTrigger;

private:
    std::mutex m_mutex;
    std::vector<Received> m_received;
    std::vector<std::pair<int, int>> m_triggers;
};

// Output 0 Midi: sends the messages a test hands it.
class CMidiSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CMidiSource"; }
    void Send(CMidiMessage message) {
        // Receivers get a pointer to this member, not to the parameter, so their changes can still
        // be read after the call.
        m_last = message;
        GetOutput(0)->L2R_TriggerId(NextTriggerId(), &m_last);
    }
    CMidiMessage m_last; // what the receivers may have changed
};

class MidiComponentTest : public audiotest::AudioComponentTest {
protected:
    void SetUp() override {
        AudioComponentTest::SetUp();
        m_sinkSymbol = std::make_unique<CSymbol>();
        m_sinkSymbol->m_typeId = 9001;
        m_sinkSymbol->m_name = "Sink";
        m_sinkSymbol->SetBounds(-1, 0, 8, 6);
        // The order of these calls fixes the input numbers: Midi is 0, Trigger is 1 and Int is 2.
        m_sinkSymbol->AddInput(4, 0, 1, "");
        m_sinkSymbol->AddInput(9, 0, 2, "");
        m_sinkSymbol->AddInput(3, 0, 3, "");
        m_midiSourceSymbol = std::make_unique<CSymbol>();
        m_midiSourceSymbol->m_typeId = 9002;
        m_midiSourceSymbol->m_name = "MidiSource";
        m_midiSourceSymbol->SetBounds(-1, 0, 8, 4);
        m_midiSourceSymbol->AddOutput(4, 6, 1, "");
    }
    void TearDown() override {
        // Components were built with plain pointers to the symbols, so the engine goes first and
        // the symbols after it.
        AudioComponentTest::TearDown();
        m_sinkSymbol.reset();
        m_midiSourceSymbol.reset();
    }
    // The new component is handed to the root's contents; tests keep a plain pointer and do not
    // delete it.
    CMidiSink* Sink() {
        auto* s = new CMidiSink(m_synth.get(), Root(), m_sinkSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    CMidiSource* MidiSource() {
        auto* s = new CMidiSource(m_synth.get(), Root(), m_midiSourceSymbol.get(), 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    std::unique_ptr<CSymbol> m_sinkSymbol;
    std::unique_ptr<CSymbol> m_midiSourceSymbol;
};

} // namespace miditest
