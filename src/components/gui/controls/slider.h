// Slider: a horizontal slider on the component's face whose value, 0 to 1, each voice lane
// receives as a constant when the engine initialises the lane.
#pragma once
#include "components/gui/controls/face_control.h"

class CInstGuiSlider : public CInstGuiFaceControl {
public:
    CInstGuiSlider(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGuiSlider"; }

    CString GetTypeName() override { return "Slider"; }
    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    // The track takes the box less four units; the height stays.
    void SetSize(float width, float height) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // The lane's copy of "value" receives m_value.
    void InitLaneData(int id, CSoundProcess* process, int lane, WORD out) override;

    float m_value = 0.5f;

protected:
    void DrawLines(gfx::Graphics* g, float s) override;
};
