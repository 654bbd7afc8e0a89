// Graph drawing: lines, dots and point-array lines plotted into an Area of a View, and Float
// Array Draw, which writes lines of values into a float array while the user drags.
#pragma once
#include <vector>

#include "components/gui/gui_object.h"
#include "platform/gfx/graphics.h"

void RegisterGraphDrawComponents();

namespace graphdraw {

// The y of value v in r: centred, 1 at the top and -1 at the bottom; else 0 at the bottom and
// 1 at the top.
float ValueY(const gfx::RectF& r, float v, bool centred);
// x fraction of point i of n for Graph Lines CL; log maps u to 1 + 0.1 log2(u).
float LinesClFraction(int i, int n, bool log);

} // namespace graphdraw

// Graph Lines CL: straight or cardinal-curve lines, optional log x, solid or gradient fill.
class CInstDrawGraphLinesCL : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawGraphLinesCL"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    CString GetTypeName() override { return "Graph Lines"; }
    CString GetHelpText() override;
};

// Graph Lines: centred straight lines, point i at i/n of the width.
class CInstDrawGraphLines : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawGraphLines"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    CString GetTypeName() override { return "Graph Lines"; }
    CString GetHelpText() override;
};

// Graph Dots: one filled circle per value; fewer than two values end the chain here.
class CInstDrawGraphDots : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawGraphDots"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    CString GetTypeName() override { return "Graph Dots"; }
    CString GetHelpText() override;
};

// Point Array Lines: a line through x/y pairs in 0..1 (or -1..1 centred) of the Area.
class CInstDrawPALines : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawPALines"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    CString GetTypeName() override { return "Point Array Lines"; }
    CString GetHelpText() override;
};

// Float Array Draw: inputs N, index, value, drag, set, replace; output 0 the array.
class CInstFloatArrayDraw : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayDraw"; }
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int /*id*/, int /*out*/) override { return &m_values; }
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    CString GetTypeName() override { return "Float Array Draw"; }
    CString GetHelpText() override { return "For drawing a line into a float array while dragging"; }

    std::vector<float> m_values;
    int m_lastIndex = 0;
    float m_lastValue = 0.0f;
    bool m_dragging = false;
    bool m_haveLast = false;

private:
    void Resize(int id);
    void Set(int id);
    void Replace(int id);
};
