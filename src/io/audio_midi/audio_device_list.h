// Audio Devices (545) and Audio Select (546): one numbering across the DirectSound output
// devices (when the engine has a Direct Sound Out) followed by the ASIO drivers (when it has an
// ASIO In or Out); Set Sample Rate (556) and Clear Audio (501).
#pragma once
#include <vector>

#include "model/inst.h"
#include "platform/base/containers.h"

// The process-wide list.
extern CStringArray g_audioDeviceNames;
extern int g_audioDeviceCount;
extern int g_audioDsDeviceCount;
extern BYTE g_audioListHasDs;
extern BYTE g_audioListHasAsio;

// Brings the list up to date for the engine (rebuilt only when the driver kinds present
// change); returns g_audioDeviceCount.
int BuildAudioDeviceList(CSynth* synth);
// Forgets the list (tests).
void ResetAudioDeviceList();

class CInstAudioDevices : public CInst {
public:
    CInstAudioDevices(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAudioDevices() override;
    const char* GetRuntimeClassName() const override { return "CInstAudioDevices"; }
    CString GetTypeName() override { return "Audio Devices"; }
    CString GetHelpText() override { return "Returns the number of Audio devices and their names"; }

    using CInst::R2L_GetInt;
    int R2L_GetInt(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    void AfterLoad() override;
    void Disconnect() override;
    void Reconnect() override;
    // The engine's call when a device component came or went.
    void Refresh();

    std::vector<CString> m_names;
};

class CInstAudioSelect : public CInst {
public:
    CInstAudioSelect(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAudioSelect() override;
    const char* GetRuntimeClassName() const override { return "CInstAudioSelect"; }
    CString GetTypeName() override { return "Audio Select"; }
    CString GetHelpText() override { return "Allows you to select a particular Audio device"; }

    using CInst::L2R_TriggerId;
    using CInst::R2L_GetInt;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void Disconnect() override;
    void Reconnect() override;
    // The engine's call when a driver started or stopped.
    void SendSelection();
};

class CInstSetSampleRate : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSetSampleRate"; }
    CString GetTypeName() override { return "Set Sample Rate"; }
    CString GetHelpText() override { return "Allows you to request a particular sample rate"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

class CInstClearAudio : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstClearAudio"; }
    CString GetTypeName() override { return "Clear Audio"; }
    CString GetHelpText() override {
        return "Clears all playing notes and resets all audio streams. This is useful for clearing delay buffers "
               "in a mono section for example";
    }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};
