// The ASIO In component (type 158): one Mono output per input channel of the selected driver.
// Every driver block is copied into its channel buffers, which its program reads frame by frame.
#pragma once
#include "io/audio_midi/audio_in_base.h"

class CInstAsioIn : public CInstAudioInBase {
public:
    static constexpr int kMaxChannels = 16;

    CInstAsioIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAsioIn() override;
    const char* GetRuntimeClassName() const override { return "CInstAsioIn"; }
    CString GetTypeName() override { return "ASIO In"; }
    CString GetHelpText() override { return "Allows you to use input data from any ASIO device connected to your PC"; }

    // ---- Selector ----------------------------------------------------------------------
    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    void DeselectOption(int index) override;
    CString GetEmptyText() override { return "<no devices>"; }
    int GetRowCount() override;

    // ---- CAudioDevice ------------------------------------------------------------------
    void DeviceStarted(int device) override;
    void DeviceStopped() override;
    void ReadInputs(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                    int samplePosition) override;

    // ---- CInst -------------------------------------------------------------------------
    void AfterLoad() override;
    void OutputLinksChanged(int out) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void MouseEvent(MouseEventRecord* record) override;
    bool MouseClick(float x, float y) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    void Disconnect() override;
    void Reconnect() override;

    // Rebuilds the outputs from the driver's input channels and compiles the program for them.
    void UpdateChannels();

    CObArray m_outputStash; // CInstOutput*, owned while stashed

private:
    gfx::RectF PanelButton();
};
