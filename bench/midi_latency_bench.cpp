// Port-to-MIDI-In latency: a test client's note on a JACK dummy server (period 64 frames at
// 48 kHz) until a real MIDI In component sends it out of its output, through the port layer's
// ring and dispatch thread. On a loaded machine a note may not arrive: it is counted as lost
// and another is sent, so the figure is the latency of the notes that arrived.
#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "io/audio_midi/midi_in_out.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "note_timer.h"
#include "platform/midi/midi_ports.h"
#include "registry/component_registry.h"
#include "support/jack_server.h"

namespace {

std::atomic<int> g_arrived{0};
std::atomic<CNoteTimer*> g_timer{nullptr};

// Counts the MIDI messages reaching its input and hands note ons to the timer.
class CArrivalCounter : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CArrivalCounter"; }
    void L2R_TriggerId(int, CMidiMessage* m, int) override {
        g_arrived.fetch_add(1);
        if (CNoteTimer* timer = g_timer.load(); timer && m && m->status == 0x90 && m->data2 > 0)
            timer->NoteOn(int(m->data1));
    }
};

void PortToMidiIn(benchmark::State& state) {
    testenv::JackServer server;
    testenv::JackServer::Options options;
    options.rate = 48000;
    options.period = 64;
    if (!server.Start(options)) {
        state.SkipWithError("jackd could not be started");
        return;
    }
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    const std::string sourceName = testenv::JackServer::ClientName("benchsource");
    RtMidiOut source(RtMidi::UNIX_JACK, sourceName);
    source.openVirtualPort("out");
    CMidiLMain::MidiSetClientName(testenv::JackServer::ClientName("flowgrid-midi"));
    CMidiLMain::MidiRescanDevices();
    int device = -1;
    for (int i = 0; i < CMidiLMain::MidiGetInDeviceCount(); ++i) {
        CString name;
        if (CMidiLMain::MidiGetInDeviceName(i, name) && std::string(name.GetString()) == sourceName + ":out")
            device = i;
    }
    if (device < 0) {
        state.SkipWithError("the source port is not listed");
        return;
    }

    InitCatalogue();
    InitSymbolTables();
    RegisterAllComponentClasses();
    {
        CSynth synth;
        CInstCustom* root = synth.m_pRootModule;
        auto* in = static_cast<CInstXMidiIn*>(root->CreateInstance(&synth, root, 144, 0, 0));
        root->GetContents()->AddInst(in);
        CSymbol symbol;
        symbol.m_typeId = 9000;
        symbol.SetBounds(-1, 0, 8, 4);
        symbol.AddInput(4, 0, 1, "");
        auto* counter = new CArrivalCounter(&synth, root, &symbol, 0, 0);
        root->GetContents()->AddInst(counter);
        auto* link = new CLink(root);
        link->SetInput(counter->GetInput(0));
        link->SetOutput(in->GetOutput(0));
        root->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        in->ToggleOption(device + 1);
        // The new connection carries messages from a later JACK cycle on: warm up until one arrives.
        std::vector<unsigned char> warmUp = {0x80, 60, 0};
        for (int tries = 0; tries < 200 && g_arrived.load() == 0; ++tries) {
            source.sendMessage(&warmUp);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        CNoteTimer timer(
            [&](int key) {
                std::vector<unsigned char> note = {0x90, BYTE(key), 100};
                source.sendMessage(&note);
            },
            std::chrono::seconds(2), 20);
        g_timer.store(&timer);
        for (auto _ : state) {
            const std::optional<double> latency = timer.TimeOne();
            if (!latency) {
                const std::string text = "20 notes in a row did not arrive (" +
                                         std::to_string(timer.ArrivedCount()) + " arrived, " +
                                         std::to_string(timer.LostCount()) + " lost)";
                state.SkipWithError(text.c_str());
                break;
            }
            state.SetIterationTime(*latency);
        }
        g_timer.store(nullptr);
        state.counters["arrived"] = timer.ArrivedCount();
        state.counters["lost"] = timer.LostCount();
        CMidiLMain::MidiOpenPortsForSynth(nullptr);
    }
    FreeSymbolTables();
}
BENCHMARK(PortToMidiIn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace
