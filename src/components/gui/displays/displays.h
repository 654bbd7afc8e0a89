// Displays drawn inside their own box on the schematic: the plot base, Wave Display, FFT
// Display, FFT Display (logged) and Envelope. GUI thread only.
#pragma once
#include <memory>
#include <vector>

#include "model/float_buffer.h"
#include "model/inst.h"
#include "platform/gfx/graphics.h"

// A rounded black face with a plot of m_count points of m_data, side axes, an optional centre
// line and the grid lines subclasses add in DrawScale.
class CInstDispBase : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstDispBase"; }

    void Draw(gfx::Graphics* g, float zoom, int flags, int extra) override;
    void DrawFace(gfx::Graphics* g, float x0, float y0, float zoom) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    virtual void DrawScale(gfx::Graphics* /*g*/, float /*zoom*/) {}

    // The plot rectangle of a face whose top left is (x0, y0) in pixels.
    gfx::RectF PlotRect(float x0, float y0, float zoom) const;
    // Horizontal fraction of point i of the plot.
    float PointFraction(int i) const;
    void DrawVerticalGridLine(gfx::Graphics* g, float zoom, float fraction, const CString& label, bool major);
    void DrawHorizontalGridLine(gfx::Graphics* g, float zoom, float fraction, const CString& label, bool major);
    // Repaints the face when its module is the one the window shows.
    void RequestFaceRedraw();

    std::vector<float> m_data; // the points; m_count of them are drawn
    float m_width = 40;
    float m_height = 20;
    int m_count = 256;
    bool m_logX = false;
    bool m_bipolar = true;
    float m_marginTop = 0;
    float m_marginBottom = 0;
};

class CInstDispWave : public CInstDispBase {
public:
    CInstDispWave(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDispWave"; }
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    CString GetTypeName() override { return "Wave Display"; }
    CString GetHelpText() override { return "Displays a graph of an array of points"; }
};

// Levels below this floor (zero magnitudes among them) are drawn at it.
inline constexpr float kDisplayFloorDb = -240.0f;

class CInstDispFFT : public CInstDispBase {
public:
    CInstDispFFT(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool logged);
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return m_logged ? "CInstDispFFTLog2" : "CInstDispFFT"; }
    void L2R_TriggerId(int id, int in) override;
    void DrawScale(gfx::Graphics* g, float zoom) override;
    CString GetTypeName() override { return m_logged ? "FFT Display (logged)" : "FFT Display"; }
    CString GetHelpText() override;

    struct GridLine {
        bool vertical;
        float fraction;
        CString label;
        bool major;
    };
    // The logged display's grid: frequency lines, then level lines, then the two range labels.
    std::vector<GridLine> GridLines();
    float Nyquist();

    bool m_logged;
    float m_maxDb = 0;
    float m_minDb = 0;
    float m_peakFreq = 0;

private:
    // Decibels of the first m_count values, their range, then the normalised plot.
    void Normalise(bool findPeak);
};

class CInstDispEnvelope : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDispEnvelope"; }
    void L2R_TriggerId(int id, int in) override;
    void Draw(gfx::Graphics* g, float zoom, int flags, int extra) override;
    CString GetTypeName() override { return "Envelope"; }

    // The first quarter of the graph as whole-pixel points.
    std::vector<gfx::PointF> Points(float zoom);

    std::unique_ptr<CFloatBuffer> m_pGraph;
};

void RegisterDisplays();
