// The ASIO Out component (type 160): one Mono input per output channel of the selected driver;
// runs the section feeding them once per frame of every driver block.
#pragma once
#include <atomic>
#include <vector>

#include "io/audio_midi/audio_out_base.h"

class CInstAsioOut : public CInstAudioOutBase {
public:
    static constexpr int kMaxChannels = 32;
    static constexpr int kBufferFrames = 32768;
    static constexpr int kRecordCapacity = 100000;
    static constexpr int kRecordLimit = 95000;

    CInstAsioOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAsioOut() override;
    const char* GetRuntimeClassName() const override { return "CInstAsioOut"; }
    CString GetTypeName() override { return "ASIO Out"; }
    CString GetHelpText() override {
        return "Allows you to send mono data to an output on an ASIO device connected to your PC";
    }

    using CInst::ProcessBlock;
    using CInstAudioOutBase::L2R_ReLink;

    // ---- Selector ----------------------------------------------------------------------
    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    void DeselectOption(int index) override;
    CString GetEmptyText() override { return "<no devices>"; }
    int GetRowCount() override;

    // ---- CAudioDevice ------------------------------------------------------------------
    void DeviceStarted(int device) override;
    void DeviceStopped() override;
    void ProcessBlock(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                      int samplePosition) override;

    // ---- CInst -------------------------------------------------------------------------
    void InputLinksChanged(int in) override;
    void AfterLoad() override;
    CString R2L_GetString(int id, int out, int flag) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void MouseEvent(MouseEventRecord* record) override;
    bool MouseClick(float x, float y) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    // Taken out of its module and put back: the engine's registration follows.
    void Disconnect() override;
    void Reconnect() override;

    // Rebuilds the channel inputs from the driver's output channels (stash and restore).
    void UpdateChannels();

    std::atomic<int> m_blockFrames{0}; // set on the audio thread, shown on the GUI thread
    BYTE m_signalSeen = 0;
    int m_recordCount = 0;
    std::vector<float> m_record;
    std::vector<float> m_recordArray;
    CObArray m_inputStash; // CInstInput*, owned while stashed

protected:
    void OnCompileStart() override;
    void AfterRun(int frames) override;
    // The control-panel button's square in grid units relative to the origin.
    gfx::RectF PanelButton();
};

// The control-panel button of the ASIO components (a wrench on a circle).
void DrawPanelButton(gfx::Graphics* g, const gfx::RectF& square, bool enabled);
