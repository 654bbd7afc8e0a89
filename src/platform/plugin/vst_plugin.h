// One VST 2 plug-in library and its effect: loading, the host callback, the time record and thin
// wrappers over the effect's calls. The owner (the VST Plugin component) hears what the plug-in
// tells the host through IVstHostOwner.
//
// Every call into the plug-in goes through a guard: an exception thrown by the plug-in is caught
// there, the user is told which plug-in failed, and the plug-in gets no further call but the
// closing ones. A plug-in the audio thread has been inside for longer than kAnswerBound gets no
// call from another thread (the user is told it does not answer), and one the host gave up on
// (Abandon) none at all, and is never unloaded. Boxes and notices go to the GUI thread's queue,
// never opened inside a call of the plug-in.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/plugin/vst2.h"

// One parameter's value and texts, from the VST Plugin component to the VST Parameter component.
struct VstParamInfo {
    float value;
    CString name;
    CString label;
    CString display;
};

class IVstHostOwner {
public:
    virtual ~IVstHostOwner() = default;
    virtual void OnAutomate(int index, float value) = 0;
    // status without channel, channel 0 to 15; may come from the audio thread.
    virtual void SendMidiOut(int status, int channel, int data1, int data2) = 0;
    virtual void OnUpdateDisplay() = 0;
};

class CVSTPlugin : public CObject {
public:
    // Init results.
    static constexpr int kOk = 0;
    static constexpr int kNoLibrary = -1;
    static constexpr int kNoEntry = -2;
    static constexpr int kBadEffect = -3;
    static constexpr int kOpenFailed = -4; // the plug-in threw while it was made or opened
    static constexpr int kTextBytes = 256;
    // How long the audio thread may stay inside the plug-in before other threads stop calling it.
    static constexpr std::chrono::milliseconds kAnswerBound{2000};

    explicit CVSTPlugin(IVstHostOwner* owner);
    ~CVSTPlugin() override;
    CVSTPlugin(const CVSTPlugin&) = delete;
    CVSTPlugin& operator=(const CVSTPlugin&) = delete;
    const char* GetRuntimeClassName() const override { return "CVSTPlugin"; }

    // Loads the library and opens its effect at the given rate, telling it the largest block it
    // will get; 0 or one of the negative codes above (then nothing stays loaded).
    int Init(const char* path, double sampleRate = 44100.0, int maxBlock = 4096);
    // Switches the effect off and closes it (effClose: the plug-in ends its own threads there),
    // lets the host callbacks in progress end, and unloads the library. A plug-in thread's call
    // after that finds no host object.
    void Close();
    // A new engine rate: the effect is switched off, told the rate, and switched on again; the
    // time record and audioMasterGetSampleRate follow. The caller keeps processing out.
    void SetSampleRate(double sampleRate);

    vst2::VstIntPtr Dispatch(int opcode, int index, vst2::VstIntPtr value, void* ptr, float opt);
    float GetParameter(int index);
    // buffer of at least kTextBytes characters.
    void GetParameterName(int index, char* buffer);
    void GetParameterDisplay(int index, char* buffer);
    void GetParameterLabel(int index, char* buffer);
    bool CanDo(const char* text);
    bool CanReceiveVstMidiEvent() { return CanDo("receiveVstMidiEvent"); }
    bool CanSendVstMidiEvent() { return CanDo("sendVstMidiEvent"); }
    int UpdateDisplay();
    // Runs the effect over one block of at most the Init block size (audio thread). Outputs the
    // effect does not fill (failed, given up, closed) are silence.
    void Process(float** inputs, float** outputs, int frames);
    // Hands the effect MIDI events (audio thread).
    void ProcessEvents(vst2::VstEvents* events);

    // The host gives the plug-in up (a thread did not come back from it): from here on nothing
    // calls it, its callbacks find no host object, and its library stays loaded for good. The
    // object itself must then outlive the thread still inside it: it is never deleted.
    void Abandon();
    bool IsAbandoned() const { return m_abandoned.load(); }
    // True once the plug-in threw.
    bool HasFailed() const { return m_failed.load(); }
    // True while the audio thread has been inside the plug-in for longer than kAnswerBound, or
    // a thread inside it was ended there.
    bool DoesNotAnswer() const;
    // "The plug-in X does not answer.", once.
    void SayDoesNotAnswer();

    static vst2::VstIntPtr AudioMasterCallback(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                               vst2::VstIntPtr value, void* ptr, float opt);
    // The name a file gives when the plug-in has none: after the last folder separator, up to
    // the first '.'.
    static CString NameFromPath(const char* path);

    void* m_hInstance = nullptr;
    vst2::VstTimeInfo m_timeInfo{};
    BYTE m_bLoaded = 0;
    BYTE m_bIsSynth = 0;
    int m_nInputs = 0;
    int m_nOutputs = 0;
    CString m_name;
    vst2::AEffect* m_pEffect = nullptr;
    IVstHostOwner* m_pOwner = nullptr;

private:
    static vst2::VstIntPtr Answer(CVSTPlugin* host, vst2::VstInt32 opcode, vst2::VstInt32 index, void* ptr,
                                  float opt);
    // A guarded dispatcher call, made whatever the plug-in's state but given up; 0 when it threw.
    vst2::VstIntPtr Call(int opcode, int index, vst2::VstIntPtr value, void* ptr, float opt);
    // The plug-in threw in what: no further call but the closing ones, and the user is told once.
    void Fail(const char* what, const char* reason);
    // Whether the audio thread may enter now; marks it inside.
    bool EnterAudioCall();
    void LeaveAudioCall();
    void SilenceOutputs(float** outputs, int frames) const;
    void AskOnce(std::atomic<bool>& asked, int box);
    // The name messages give: the effect's, else the file's.
    CString ShownName() const;
    void GetParameterText(int opcode, int index, char* buffer);
    void FreeLibrary();

    CString m_fileName;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_saidFailed{false};
    std::atomic<bool> m_saidHang{false};
    std::atomic<bool> m_askedBlockSize{false};
    std::atomic<bool> m_askedReplace{false};
    // Steady-clock ticks since which the audio thread is inside the plug-in; 0 when it is not.
    std::atomic<std::int64_t> m_audioCallSince{0};
};
