// Graph Lines CL, Graph Lines, Graph Dots, Point Array Lines and Float Array Draw.
#include "components/gui/draw/graph_drawing.h"

#include <algorithm>
#include <cmath>

#include "catalogue/component_factory.h"
#include "components/gui/draw/draw_components.h"
#include "components/value/value_base.h"
#include "components/value/value_state.h"
#include "model/float_buffer.h"
#include "model/inst_input.h"
#include "model/point_array.h"
#include "platform/base/archive.h"
#include "platform/gfx/path.h"

namespace {

// Yields null past the last input. The helpers below turn that into null, false or 0, which the
// draw methods read as "nothing connected".
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

const Area* PullArea(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetArea(id) : nullptr;
}

gfx::Pen* PullPen(CInst* c, int in, int id, float scale) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetPen(id, scale) : nullptr;
}

// A missing input counts as false. Where the default must be true, the caller has to check for a
// link first, as Graph Dots does.
bool PullBool(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input && input->R2L_GetBoolean(id);
}

int PullInt(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetInt(id) : 0;
}

float PullFloat(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

const std::vector<float>* PullArray(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetFloatArray(id) : nullptr;
}

// The pen's single colour; a pen drawn with a brush counts as opaque black.
gfx::Color PenColour(const gfx::Pen& pen) {
    return pen.GetBrush() ? gfx::Color(255, 0, 0, 0) : pen.GetColor();
}

} // namespace

namespace graphdraw {

// Turns a value into a pixel row, with larger values higher up since y grows downward. For a
// rectangle at y 10 with height 100, centred values 1, 0 and -1 give 10, 60 and 110; otherwise 1
// and 0 give 10 and 110. Values outside the range are not clamped and land outside the rectangle.
float ValueY(const gfx::RectF& r, float v, bool centred) {
    if (centred)
        return r.Y + r.Height / 2 - v * r.Height / 2;
    return r.Y + r.Height - v * r.Height;
}

// Gives the horizontal place of point i as a fraction of the width. The early return avoids
// dividing by zero for a single point and taking the logarithm of 0 for the first one. In log mode
// each halving of the position moves left by a tenth of the width: with five points, index 2 is at
// 0.5 normally but at 0.9 in log mode, and index 1 at 0.8.
float LinesClFraction(int i, int n, bool log) {
    if (i <= 0 || n < 2)
        return 0.0f;
    float u = float(i) / float(n - 1);
    if (log)
        u = 1.0f + 0.1f * std::log2(u);
    return u;
}

} // namespace graphdraw

// ==== Graph Lines CL ============================================================================

CString CInstDrawGraphLinesCL::GetHelpText() {
    return "Draws a graph through a set of points using straight lines.";
}

void CInstDrawGraphLinesCL::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                          CInst* drawRecord, const gfx::RectF* clip) {
    // Each pull depends on the one before it, so the first missing item stops the rest and leaves
    // the pen null. The later code tests just the pen, knowing that values, area and graphics
    // object then exist too. The base call at the end runs either way.
    const std::vector<float>* values = g ? PullArray(this, 1, id) : nullptr;
    const Area* area = values && !values->empty() ? PullArea(this, 2, id) : nullptr;
    gfx::Pen* pen = area ? PullPen(this, 3, id, scale) : nullptr;
    if (pen) {
        // Sharp turns between steep segments would give long spikes with mitred joins. The join is
        // set on the pen object that the input returned, not on a copy.
        pen->SetLineJoin(gfx::LineJoin::Round);
        const gfx::RectF r = AreaToPixels(*area, scale, x, y);
        const bool centred = PullBool(this, 4, id);
        const bool log = PullBool(this, 5, id);
        const bool curve = PullBool(this, 6, id);
        const int n = int(values->size());

        std::vector<gfx::PointF> points(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            points[size_t(i)] = gfx::PointF(r.X + graphdraw::LinesClFraction(i, n, log) * r.Width,
                                            graphdraw::ValueY(r, (*values)[size_t(i)], centred));
        gfx::GraphicsPath line;
        // A curve needs two points. With a single value neither branch adds anything, so the path
        // stays empty and nothing is drawn.
        if (curve && n > 1)
            line.AddCurve(points.data(), n);
        else
            for (int i = 1; i < n; ++i)
                line.AddLine(points[size_t(i - 1)], points[size_t(i)]);

        const int mode = PullInt(this, 7, id);
        gfx::PointF last;
        // Mode 1 fills with a plain colour and mode 2 with a gradient; other values draw the line
        // alone. The end point is also needed to close the filled shape.
        if ((mode == 1 || mode == 2) && line.GetLastPoint(&last)) {
            // The fill reaches to the zero line, which is the middle when centred and the bottom
            // edge otherwise.
            const float base = centred ? r.Y + r.Height / 2 : r.Y + r.Height;
            gfx::GraphicsPath fill;
            // The outline rises from the base line to the first point, follows the graph and drops
            // back at the last point; filling closes it along the base. Starting at r.X fits
            // because LinesClFraction puts the first point at fraction 0.
            fill.AddLine(r.X, base, r.X, points[0].Y);
            fill.AddPath(line, true);
            fill.AddLine(last.X, last.Y, last.X, base);
            const gfx::Color colour = PenColour(*pen);
            if (mode == 1) {
                g->FillPath(gfx::SolidBrush(colour), fill);
            } else {
                gfx::PathGradientBrush brush(fill);
                brush.SetSurroundColor(colour);
                // The outline keeps the line's colour in full, while the centre uses the same
                // colour with an alpha of 30, so the fill fades towards the left end of the base
                // line.
                brush.SetCenterColor(gfx::Color(30, colour.GetR(), colour.GetG(), colour.GetB()));
                brush.SetCenterPoint(gfx::PointF(r.X, base));
                brush.SetFocusScales(1.0f, 0.2f);
                g->FillPath(brush, fill);
            }
        }
        // Drawn after the fill so that the line stays visible on top of it.
        if (line.GetPointCount() > 0)
            g->DrawPath(*pen, line);
    }
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

// ==== Graph Lines ===============================================================================

CString CInstDrawGraphLines::GetHelpText() {
    return "Draws a graph through a set of points using straight lines.";
}

void CInstDrawGraphLines::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                        CInst* drawRecord, const gfx::RectF* clip) {
    const std::vector<float>* values = g ? PullArray(this, 1, id) : nullptr;
    const Area* area = values && !values->empty() ? PullArea(this, 2, id) : nullptr;
    gfx::Pen* pen = area ? PullPen(this, 3, id, scale) : nullptr;
    // A pen here implies at least one value, because an empty array stops the area from being
    // pulled. Reading the first element below relies on this.
    if (pen) {
        pen->SetLineJoin(gfx::LineJoin::Round);
        const gfx::RectF r = AreaToPixels(*area, scale, x, y);
        const int n = int(values->size());
        gfx::GraphicsPath line;
        // Values are taken as centred, from -1 to 1, since this component has no input to choose
        // otherwise.
        gfx::PointF prev(r.X, graphdraw::ValueY(r, (*values)[0], true));
        for (int i = 1; i < n; ++i) {
            // Points are spaced by 1/n of the width, so with four values they lie at 0, 0.25, 0.5
            // and 0.75. Graph Lines CL and Graph Dots divide by n - 1 instead and reach the right
            // edge.
            const gfx::PointF p(r.X + float(i) / float(n) * r.Width,
                                graphdraw::ValueY(r, (*values)[size_t(i)], true));
            line.AddLine(prev, p);
            prev = p;
        }
        if (line.GetPointCount() > 0)
            g->DrawPath(*pen, line);
    }
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

// ==== Graph Dots ================================================================================

CString CInstDrawGraphDots::GetHelpText() {
    return "Draws a graph using a dot for each point. Dot size and colour can both be specified";
}

void CInstDrawGraphDots::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                       CInst* drawRecord, const gfx::RectF* clip) {
    // Handled apart from the rest so that a call without a graphics object still goes on, whatever
    // the data holds.
    if (!g) {
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
        return;
    }
    const float* data = nullptr;
    int n = 0;
    // Input 1 may supply either a float array or a graph buffer. The array is tried first, and one
    // that exists but is empty still counts, so the buffer is not consulted then.
    if (const std::vector<float>* values = PullArray(this, 1, id)) {
        data = values->data();
        n = int(values->size());
    } else if (CInstInput* input = In(this, 1)) {
        if (const CFloatBuffer* graph = input->R2L_GetGraph(id)) {
            data = graph->GetData();
            n = graph->GetCount();
        }
    }
    // Requiring two points also keeps the divisor n - 1 below from being zero.
    if (n < 2)
        return; // the chain after this component is not drawn either
    const Area* area = PullArea(this, 2, id);
    CInstInput* colourIn = In(this, 3);
    const gfx::ARGB* colour = area && colourIn ? colourIn->R2L_GetColor(id) : nullptr;
    if (colour) {
        const gfx::RectF r = AreaToPixels(*area, scale, x, y);
        // The size input is a radius in grid units: 0.1 at scale 20 gives 2 pixels, and so dots 4
        // pixels across.
        const float radius = scale * PullFloat(this, 4, id);
        // An unlinked input means centred here, so the link is tested before the value is read.
        // Simply pulling the value could not express that default.
        const bool centred = InputLinked(this, 5) ? PullBool(this, 5, id) : true;
        const gfx::SolidBrush brush{gfx::Color(*colour)};
        std::vector<gfx::PointF> centres(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            centres[size_t(j)] =
                gfx::PointF(r.X + float(j) / float(n - 1) * r.Width, graphdraw::ValueY(r, data[j], centred));
        // One call for them all: thousands of small dots are stamped, not filled one by one.
        g->FillEllipses(brush, centres.data(), n, 2 * radius, 2 * radius);
    }
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

// ==== Point Array Lines =========================================================================

CString CInstDrawPALines::GetHelpText() {
    return "Draws a line through an array of points.\nPoints are assumed to be in the range 0-1 (or -1 to 1 if "
           "centred) with 0 (or -1) and 1 representing the edges of the supplied draw area";
}

void CInstDrawPALines::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                     CInst* drawRecord, const gfx::RectF* clip) {
    // Pulls stop at the first missing item, as in the other graphs, though the data on input 2 is
    // asked for last, once there is a pen to draw with.
    const Area* area = g ? PullArea(this, 1, id) : nullptr;
    gfx::Pen* pen = area ? PullPen(this, 3, id, scale) : nullptr;
    CInstInput* dataIn = In(this, 2);
    const CPointArray* pa = pen && dataIn ? dataIn->R2L_GetPointArray(id) : nullptr;
    if (pa && pa->m_count > 0) {
        const gfx::RectF r = AreaToPixels(*area, scale, x, y);
        const bool centred = PullBool(this, 4, id);
        const bool curve = PullBool(this, 5, id);
        // An axis array that is absent counts as empty, so the loop below makes no points instead
        // of following a null pointer.
        const size_t nx = pa->m_pX ? pa->m_pX->size() : 0;
        const size_t ny = pa->m_pY ? pa->m_pY->size() : 0;
        std::vector<gfx::PointF> points;
        // Stops at the shorter of the two arrays, since a point needs both coordinates.
        for (size_t i = 0; i < nx && i < ny; ++i) {
            const float px = (*pa->m_pX)[i], py = (*pa->m_pY)[i];
            // Centred input runs from -1 to 1 and is moved to 0 to 1 first: an x of -1 lands on
            // the left edge, 0 in the middle and 1 on the right edge. Subtracting y from 1 puts
            // larger values higher up in both modes.
            if (centred)
                points.emplace_back(r.X + (px + 1) * r.Width / 2, r.Y + (1 - py) * r.Height / 2);
            else
                points.emplace_back(r.X + px * r.Width, r.Y + (1 - py) * r.Height);
        }
        gfx::GraphicsPath path;
        if (curve) {
            std::vector<gfx::PointF> all(size_t(pa->m_count), gfx::PointF(0, 0));
            // The axis arrays and m_count can differ in length, so the copy is limited to the
            // smaller size and stays inside both vectors.
            std::copy_n(points.begin(), std::min(points.size(), all.size()), all.begin());
            if (all.size() > 1)
                path.AddCurve(all.data(), int(all.size()));
        } else {
            // Starts at the second point, so none or one gives an empty path, which the count test
            // below skips.
            for (size_t i = 1; i < points.size(); ++i)
                path.AddLine(points[i - 1], points[i]);
        }
        if (path.GetPointCount() > 0) {
            const gfx::GraphicsState state = g->Save();
            g->DrawPath(*pen, path);
            g->Restore(state);
        }
    }
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
}

// ==== Float Array Draw ==========================================================================

void CInstFloatArrayDraw::L2R_TriggerId(int id, int in) {
    // Input 0 changes the length, 4 applies a drawing step and 5 replaces the contents. The index,
    // value and drag inputs, 1 to 3, do nothing when they fire; Set reads them when input 4 does.
    switch (in) {
    case 0:
        Resize(id);
        break;
    case 4:
        Set(id);
        break;
    case 5:
        Replace(id);
        break;
    default:
        break;
    }
}

void CInstFloatArrayDraw::Resize(int id) {
    // The clamp turns negative requests into an empty array and stops a huge one from claiming too
    // much memory.
    const int n = std::clamp(PullInt(this, 0, id), 0, kMaxValueElements);
    // An unchanged length returns early, so the output is not triggered for nothing. Otherwise
    // existing values are kept and new places hold 0.
    if (size_t(n) == m_values.size())
        return;
    m_values.resize(size_t(n), 0.0f);
    SendOutputOf(this, 0, id);
}

// Draws into the array while the drag input is true. Each trigger joins the previous position to
// the current one with a straight line, so fast movement leaves no gaps between indices.
void CInstFloatArrayDraw::Set(int id) {
    if (m_values.empty())
        return; // no index to clamp into
    const int last = int(m_values.size()) - 1;
    const bool drag = PullBool(this, 3, id);
    // The first trigger of a drag uses the current position as its own starting point, so it sets
    // a single element instead of joining up with the previous drag.
    if (!m_dragging && drag) {
        m_lastIndex = std::clamp(PullInt(this, 1, id), 0, last);
        m_lastValue = PullFloat(this, 2, id);
        m_haveLast = true;
        m_dragging = true;
    } else if (m_dragging && !drag) {
        // Ending the drag forgets the last position, and the test below then returns without
        // touching the array.
        m_haveLast = false;
        m_dragging = false;
    }
    if (!m_haveLast)
        return;
    const float v = PullFloat(this, 2, id);
    const int k = std::clamp(PullInt(this, 1, id), 0, last);
    // Changes go into a copy so that it can be compared with the old contents afterwards.
    std::vector<float> copy = m_values;
    auto put = [&](int j, float value) {
        if (j >= 0 && j <= last) // the array may have shrunk since the last point
            copy[size_t(j)] = value;
    };
    if (k == m_lastIndex) {
        put(k, v);
    } else {
        // The indices differ here, so the division is safe from zero. Going from index 2 at value
        // 0 to index 6 at value 1 gives a step of 0.25 and writes 0, 0.25, 0.5 and 0.75 to indices
        // 2 to 5. Index 6 is not written; the next trigger of the same drag starts from it. Moving
        // down, the step and the index difference both change sign, so the same formula works.
        const float step = (v - m_lastValue) / float(k - m_lastIndex);
        if (m_lastIndex < k)
            for (int j = m_lastIndex; j < k; ++j)
                put(j, m_lastValue + float(j - m_lastIndex) * step);
        else
            for (int j = m_lastIndex; j > k; --j)
                put(j, m_lastValue + float(j - m_lastIndex) * step);
    }
    const bool changed = copy != m_values;
    // The position is remembered even if no element changed, because the next segment must start
    // from here. The output is triggered just for a real change.
    m_lastIndex = k;
    m_lastValue = v;
    if (changed) {
        m_values = std::move(copy);
        SendOutputOf(this, 0, id);
    }
}

// Takes over the contents of input 5, preferring a graph buffer to a float array. A null or empty
// source leaves the current values alone.
void CInstFloatArrayDraw::Replace(int id) {
    CInstInput* input = In(this, 5);
    if (!input)
        return;
    std::vector<float> incoming;
    // A negative count is treated as 0, so the end pointer can't come before the start.
    if (const CFloatBuffer* graph = input->R2L_GetGraph(id))
        incoming.assign(graph->GetData(), graph->GetData() + std::max(graph->GetCount(), 0));
    else if (const std::vector<float>* array = input->R2L_GetFloatArray(id))
        incoming = *array;
    if (incoming.empty())
        return;
    // The length stays under the control of input 0: longer data is cut off and shorter data is
    // padded with 0. An array of 64 given 100 values keeps the first 64.
    incoming.resize(m_values.size(), 0.0f);
    m_values = std::move(incoming);
}

// Writes the element count and then the values. LoadData must read them in the same order and with
// the same types, so a change here needs one there.
void CInstFloatArrayDraw::SaveData(CArchive& ar) {
    ar << int(m_values.size());
    for (float v : m_values)
        ar << v;
}

void CInstFloatArrayDraw::LoadData(CArchive& ar, WORD) {
    const int count = ReadElementCount(ar, sizeof(float));
    // Values are appended to what the array already holds, so the reserve counts both the old and
    // the new elements.
    m_values.reserve(m_values.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        float v = 0;
        ar >> v;
        m_values.push_back(v);
    }
}

// ==== Registration ==============================================================================

namespace {

// Ties a class name to a function that creates the component from the shared arguments. The lambda
// captures nothing, and each call hands a newly allocated object to its caller. T must have a
// constructor taking exactly these five arguments.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

// The strings are the lookup keys for creating components, so each must stay the same as the name
// by which the class is requested.
void RegisterGraphDrawComponents() {
    Register<CInstDrawGraphLinesCL>("CInstDrawGraphLinesCL");
    Register<CInstDrawGraphLines>("CInstDrawGraphLines");
    Register<CInstDrawGraphDots>("CInstDrawGraphDots");
    Register<CInstDrawPALines>("CInstDrawPALines");
    Register<CInstFloatArrayDraw>("CInstFloatArrayDraw");
}
