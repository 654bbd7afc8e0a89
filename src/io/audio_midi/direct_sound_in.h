// The Direct Sound In component (type 552): the two captured channels of the DirectSound stream
// as Mono outputs, left and right. Selecting a device starts the duplex stream with that device
// as output and the default input device as input.
#pragma once
#include "io/audio_midi/audio_in_base.h"

class CInstDirectSoundIn : public CInstAudioInBase {
public:
    CInstDirectSoundIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDirectSoundIn() override;
    const char* GetRuntimeClassName() const override { return "CInstDirectSoundIn"; }
    CString GetTypeName() override { return "Direct Sound In"; }
    CString GetHelpText() override {
        return "Allows you to receive mono data from a DirectSound device connected to your PC. Click to select "
               "the device you want to use";
    }

    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    void DeselectOption(int index) override;
    CString GetEmptyText() override { return "<no devices>"; }
    int GetRowCount() override;
    bool MouseClick(float x, float y) override;

    void DeviceStarted(int device) override;
    void DeviceStopped() override;
    // count captured 16-bit samples, interleaved left and right.
    void ReadInput(int count, const short* samples) override;

    void AfterLoad() override;
    void OutputLinksChanged(int) override {}
    void Disconnect() override;
    void Reconnect() override;

private:
    void CreateOutputs();
};
