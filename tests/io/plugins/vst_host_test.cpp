// The VST 2 host object against the test plug-ins built beside this program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/message_sink.h"
#include "platform/plugin/vst_plugin.h"
#include "platform/ui/application.h"

using namespace vst2;

namespace {

std::string PluginPath(const char* file) { return std::string(FG_TEST_VST_DIR) + "/" + file; }

struct Midi {
    int status, channel, data1, data2;
    // Lets a whole list of messages be compared in one expectation, order included.
    bool operator==(const Midi&) const = default;
};

// Writes down what the host object reports to its owner, so a test can compare it afterwards. The
// tests declare it before the plug-in object, so it is destroyed after it.
class RecordingOwner : public IVstHostOwner {
public:
    void OnAutomate(int index, float value) override { automated.push_back({index, value}); }
    void SendMidiOut(int status, int channel, int data1, int data2) override {
        midi.push_back({status, channel, data1, data2});
    }
    void OnUpdateDisplay() override { ++displayUpdates; }
    std::vector<std::pair<int, float>> automated;
    std::vector<Midi> midi;
    int displayUpdates = 0;
};

// Finds a function exported by a test plug-in that the host has already loaded, and returns null
// when the library is not loaded or lacks the symbol. Call it after Init; the pointer is good only
// while the host keeps the library, because the handle taken here is closed at once.
template <class F> F Lookup(const char* file, const char* symbol) {
    void* lib = dlopen(PluginPath(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return nullptr;
    void* f = dlsym(lib, symbol);
    dlclose(lib);
    return reinterpret_cast<F>(f);
}

TEST(VstHost, InitResultsAndNames) {
    struct Case {
        const char* file;
        int result;
        const char* name;
    };
    // The failures follow the steps of loading: no file, a library without an entry point, an
    // effect that is refused. The last two cases load and differ in how the name is cut from the
    // file name.
    for (const Case& c : {Case{"missing.so", CVSTPlugin::kNoLibrary, ""}, Case{"NoEntry.so", CVSTPlugin::kNoEntry, ""},
                          Case{"BadMagic.so", CVSTPlugin::kBadEffect, ""}, Case{"Gain.so", CVSTPlugin::kOk, "Gain"},
                          Case{"My.Synth.so", CVSTPlugin::kOk, "My"}}) {
        SCOPED_TRACE(c.file);
        RecordingOwner owner;
        CVSTPlugin plugin(&owner);
        EXPECT_EQ(plugin.Init(PluginPath(c.file).c_str()), c.result);
        EXPECT_EQ(plugin.m_bLoaded, c.result == 0 ? 1 : 0);
        // A failed Init leaves neither a library handle nor an effect behind, so both pointers
        // must be null exactly when the result is not 0.
        EXPECT_EQ(plugin.m_hInstance != nullptr, c.result == 0);
        EXPECT_EQ(plugin.m_pEffect != nullptr, c.result == 0);
        EXPECT_STREQ(plugin.m_name.GetString(), c.name);
        if (c.result != 0) {
            // After a failed Init there is no effect to call, and Dispatch has to answer 0 instead
            // of going through the null pointer.
            EXPECT_EQ(plugin.Dispatch(effCanDo, 0, 0, nullptr, 0.0f), 0);
        }
    }
    // The name runs from the last slash to the first dot after it. The dot in "folder.d" therefore
    // does not count, "My.Synth.so" gives "My", and a path with neither slash nor dot is returned
    // whole.
    EXPECT_STREQ(CVSTPlugin::NameFromPath("/some/folder.d/My.Synth.so").GetString(), "My");
    EXPECT_STREQ(CVSTPlugin::NameFromPath("Plain").GetString(), "Plain");
}

TEST(VstHost, OpensAtTheGivenRateAndBlockAndFollowsRateChanges) {
    RecordingOwner owner;
    CVSTPlugin plugin(&owner);
    ASSERT_EQ(plugin.Init(PluginPath("Gain.so").c_str(), 48000.0, 4096), 0);
    // Looked up only after Init, since Lookup does not load the library itself. These functions
    // tell what the plug-in was told, not what the host remembers.
    auto rate = Lookup<float (*)()>("Gain.so", "GainLastRate");
    auto block = Lookup<long (*)()>("Gain.so", "GainLastBlock");
    ASSERT_TRUE(rate && block);
    EXPECT_EQ(rate(), 48000.0f);
    EXPECT_EQ(block(), 4096);
    EXPECT_EQ(plugin.m_nInputs, 1);
    EXPECT_EQ(plugin.m_nOutputs, 1);
    EXPECT_EQ(plugin.m_bIsSynth, 0);
    // The callback is static and gets just the effect, so it has to find the host object through
    // it to answer with that object's rate.
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(plugin.m_pEffect, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);

    // A change after opening has to reach three places: the plug-in, the time info, and the answer
    // to the plug-in's own rate query.
    plugin.SetSampleRate(96000.0);
    EXPECT_EQ(rate(), 96000.0f);
    EXPECT_EQ(plugin.m_timeInfo.sampleRate, 96000.0);
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(plugin.m_pEffect, audioMasterGetSampleRate, 0, 0, nullptr, 0), 96000);
}

TEST(VstHost, ParameterTextsAndCanDo) {
    RecordingOwner owner;
    CVSTPlugin plugin(&owner);
    ASSERT_EQ(plugin.Init(PluginPath("Gain.so").c_str()), 0);
    struct Case {
        int index;
        const char* name;
        const char* display;
        const char* label;
        float value;
    };
    // Gain has parameters 0 and 1, so 2 is one past the end and -1 lies below the start. Both give
    // the fixed text and a value of 0.
    for (const Case& c : {Case{0, "Gain", "2.00", "x", 0.5f}, Case{1, "Pan", "C", "%", 0.25f},
                          Case{2, "Out of range", "Out of range", "Out of range", 0.0f},
                          Case{-1, "Out of range", "Out of range", "Out of range", 0.0f}}) {
        SCOPED_TRACE(c.index);
        // The buffer is shared by the three calls, so each must overwrite the text left by the one
        // before.
        char text[CVSTPlugin::kTextBytes];
        plugin.GetParameterName(c.index, text);
        EXPECT_STREQ(text, c.name);
        plugin.GetParameterDisplay(c.index, text);
        EXPECT_STREQ(text, c.display);
        plugin.GetParameterLabel(c.index, text);
        EXPECT_STREQ(text, c.label);
        // Exact comparison works here because 0.5, 0.25 and 0 have exact float forms.
        EXPECT_EQ(plugin.GetParameter(c.index), c.value);
    }
    EXPECT_TRUE(plugin.CanDo("bypass"));
    EXPECT_FALSE(plugin.CanDo("receiveVstMidiEvent"));
    EXPECT_FALSE(plugin.CanReceiveVstMidiEvent());
    EXPECT_FALSE(plugin.CanSendVstMidiEvent());
}

TEST(VstHost, CallbackTable) {
    CScopedMessageRecorder messages;
    RecordingOwner owner;
    CVSTPlugin plugin(&owner);
    ASSERT_EQ(plugin.Init(PluginPath("Gain.so").c_str()), 0);
    AEffect* e = plugin.m_pEffect;
    // A writable buffer, because the callback takes its pointer argument as non-const; the cases
    // with a text copy it in here.
    char text[64] = "sendVstMidiEvent";
    struct Case {
        int opcode;
        const char* canDo; // pointer argument as text, when set
        VstIntPtr answer;
    };
    // Init was given no rate, so the rate query shows the default of 44100. For audioMasterCanDo,
    // 1 means supported and -1 means not supported; the bare numbers stand for opcodes that are
    // answered with 0.
    for (const Case& c : {Case{audioMasterAutomate, nullptr, 0}, Case{audioMasterVersion, nullptr, 7},
                          Case{audioMasterCurrentId, nullptr, 0x616F6678}, Case{audioMasterIdle, nullptr, 0},
                          Case{audioMasterPinConnected, nullptr, 0}, Case{5, nullptr, 0},
                          Case{audioMasterWantMidi, nullptr, 0}, Case{audioMasterTempoAt, nullptr, 960000},
                          Case{audioMasterGetParameterQuantization, nullptr, 1001},
                          Case{audioMasterNeedIdle, nullptr, 1}, Case{audioMasterGetSampleRate, nullptr, 44100},
                          Case{audioMasterGetBlockSize, nullptr, 0},
                          Case{audioMasterWillReplaceOrAccumulate, nullptr, 0},
                          Case{audioMasterGetVendorVersion, nullptr, 90},
                          Case{audioMasterVendorSpecific, nullptr, 0}, Case{audioMasterCanDo, "sendVstMidiEvent", 1},
                          Case{audioMasterCanDo, "sendVstEvents", 1}, Case{audioMasterCanDo, "receiveVstMidiEvent", -1},
                          Case{audioMasterGetLanguage, nullptr, 1}, Case{audioMasterUpdateDisplay, nullptr, 1},
                          Case{36, nullptr, 0}, Case{43, nullptr, 0}, Case{99, nullptr, 0}}) {
        SCOPED_TRACE(c.opcode);
        if (c.canDo)
            std::strcpy(text, c.canDo);
        // Index 3 and value 0.75 go along with every opcode, yet only audioMasterAutomate may pass
        // them on. That is why the owner must hold a single entry after the whole table.
        EXPECT_EQ(CVSTPlugin::AudioMasterCallback(e, c.opcode, 3, 0, c.canDo ? text : nullptr, 0.75f), c.answer);
    }
    EXPECT_EQ(owner.automated, (std::vector<std::pair<int, float>>{{3, 0.75f}}));
    EXPECT_EQ(owner.displayUpdates, 1);
    // The boxes come from the GUI thread's queue, never from inside the plug-in's call.
    EXPECT_EQ(messages.Count(), 0);
    // Runs the queued notices. Two opcodes of the table raise one each, and they appear in the
    // order of the calls.
    ProcessGuiEvents();
    EXPECT_EQ(messages.Texts(), (std::vector<CString>{"audioMasterGetBlockSize", "audioMasterWillReplaceOrAccumulate"}));

    // The answer is the address of the host object's own time info, so the plug-in reads that
    // object and not a copy.
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(e, audioMasterGetTime, 0, 0, nullptr, 0),
              reinterpret_cast<VstIntPtr>(&plugin.m_timeInfo));
    const VstTimeInfo& t = plugin.m_timeInfo;
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.timeSigNumerator, 4);
    EXPECT_EQ(t.timeSigDenominator, 4);
    EXPECT_EQ(t.smpteFrameRate, 1);

    for (int opcode : {audioMasterGetVendorString, audioMasterGetProductString}) {
        // Filled beforehand, so the comparison shows that the callback wrote the text although its
        // answer is 0.
        char buffer[64] = "x";
        EXPECT_EQ(CVSTPlugin::AudioMasterCallback(e, opcode, 0, 0, buffer, 0), 0);
        EXPECT_STREQ(buffer, "Default");
    }

    // Without a host object (user field not set yet, or closed): no time, no display notice.
    AEffect bare{};
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(&bare, audioMasterGetTime, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(&bare, audioMasterUpdateDisplay, 0, 0, nullptr, 0), 0);
    // A plug-in may ask for the version from inside its entry function, before any effect exists,
    // so a null effect has to be accepted.
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 7);
    // An explicit Close clears the flag and the effect pointer; the destructor then runs on an
    // object that is already closed.
    plugin.Close();
    EXPECT_EQ(plugin.m_bLoaded, 0);
    EXPECT_EQ(plugin.m_pEffect, nullptr);
}

TEST(VstHost, EventsFromThePlugInReachTheOwner) {
    RecordingOwner owner;
    CVSTPlugin plugin(&owner);
    ASSERT_EQ(plugin.Init(PluginPath("Gain.so").c_str()), 0);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    // One byte carries both parts: 0x93 is status 0x90 on channel 3. The casts are needed because
    // midiData holds plain char.
    note.midiData[0] = char(0x93);
    note.midiData[1] = char(0xBC); // data bytes lose their top bit
    note.midiData[2] = 100;
    VstEvent other{};
    other.type = 6;
    VstMidiEvent cc{};
    cc.type = kVstMidiType;
    cc.midiData[0] = char(0xB0);
    cc.midiData[1] = 7;
    cc.midiData[2] = 127;
    // The list holds pointers to events of different kinds, told apart by their type field, so the
    // MIDI events are cast to the common VstEvent.
    VstEventList<3> list{};
    list.numEvents = 3;
    list.events[0] = reinterpret_cast<VstEvent*>(&note);
    list.events[1] = &other;
    list.events[2] = reinterpret_cast<VstEvent*>(&cc);
    EXPECT_EQ(CVSTPlugin::AudioMasterCallback(plugin.m_pEffect, audioMasterProcessEvents, 0, 0, &list, 0), 1);
    // The owner gets status and channel separately, and 0xBC & 0x7F = 0x3C. The event of type 6
    // between the two notes is passed over without ending the walk through the list.
    EXPECT_EQ(owner.midi, (std::vector<Midi>{{0x90, 3, 0x3C, 100}, {0xB0, 0, 7, 127}}));
}

} // namespace
