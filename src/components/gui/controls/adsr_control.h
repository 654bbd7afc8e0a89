// ADSR control: an attack-decay-sustain-release envelope per voice lane, shaped by three
// handles on a picture of the envelope drawn on the component's face (and on a front panel
// through its View input).
#pragma once
#include "components/gui/controls/face_control.h"

class CInstGuiADSR2 : public CInstGuiFaceControl {
public:
    CInstGuiADSR2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGuiADSR2"; }

    using CInstGuiFaceControl::L2R_TriggerId;

    CString GetTypeName() override { return "ADSR Ctrl"; }
    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    // (x, y) are the view offsets of the window drawn into.
    void DrawOverlay(gfx::Graphics* g, float x, float y, float scale) override;
    void SetSize(float width, float height) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // The lane's envelope constants; the lane's stage goes to the group's release list.
    void InitLaneData(int id, CSoundProcess* process, int lane, WORD out) override;

    // A panel draw on the View input: outline, handles and lines at the origin of g.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE, CObject*, float, float, int) override { return false; }

    // The five picture positions from the settings.
    void UpdatePositions();
    // Samples a setting (A, D or R) stands for: 1 at 0 up to 400001 at 1.
    static int Samples(float v);

    float m_attack = 0.5f;
    float m_decay = 0.5f;
    float m_release = 0.5f;
    float m_sustain = 0.5f;
    float m_hold = 1.0f;
    float m_attackX = 0;
    float m_decayX = 0;
    float m_sustainY = 0;
    float m_sustainEndX = 0;
    float m_releaseX = 0;

protected:
    void ShapeDragged(CDragShape* shape) override;
    void DrawLines(gfx::Graphics* g, float s) override;
};

// The stream text of the envelope.
const char* AdsrCodeText();
