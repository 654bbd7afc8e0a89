// One VST 2 plug-in library and its effect: loading, the host callback, the time record and thin
// wrappers over the effect's calls. The owner (the VST Plugin component) hears what the plug-in
// tells the host through IVstHostOwner.
#pragma once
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
    static constexpr int kTextBytes = 256;

    explicit CVSTPlugin(IVstHostOwner* owner);
    ~CVSTPlugin() override;
    CVSTPlugin(const CVSTPlugin&) = delete;
    CVSTPlugin& operator=(const CVSTPlugin&) = delete;
    const char* GetRuntimeClassName() const override { return "CVSTPlugin"; }

    // Loads the library and opens its effect at the given rate, telling it the largest block it
    // will get; 0 or one of the negative codes above (then nothing stays loaded).
    int Init(const char* path, double sampleRate = 44100.0, int maxBlock = 4096);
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
    // Runs the effect over one block of at most the Init block size (audio thread).
    void Process(float** inputs, float** outputs, int frames);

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
    void GetParameterText(int opcode, int index, char* buffer);
    void FreeLibrary();
};
