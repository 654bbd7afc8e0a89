// Scale, Rotate, Translate, Clip and Draw Loop: the world transform and clip around the draw call
// below them, and the inverse mapping of mouse records, hit tests and redraw regions.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "components/gui/draw/draw_components.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// An index past the end gives null, so a component with fewer inputs falls back to 0 in PullFloat
// and sends no redraw region upward.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

// The output counterpart of In, used by the draw loop so that a missing output is skipped instead
// of ending the loop.
CInstOutput* Out(CInst* c, int i) {
    return i < c->GetOutputCount() ? c->GetOutput(i) : nullptr;
}

float PullFloat(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

// Redraw regions travel against the draw direction, out through input 0, so each transform applies
// its forward mapping to them. The caller's path is const, hence the copy. The path sent on is a
// local and is valid just for the duration of the call. A null region or missing input sends
// nothing.
void SendRegionUp(CInst* c, int id, const gfx::GraphicsPath* region, const gfx::Matrix& m) {
    CInstInput* input = In(c, 0);
    if (!input || !region)
        return;
    gfx::GraphicsPath moved(*region);
    moved.Transform(m);
    input->R2L_RedrawRegion(id, &moved);
}

} // namespace

// ==== Scale =====================================================================================

bool CInstDrawScale::Factors(float* sx, float* sy) {
    *sx = PullFloat(this, 1, NextTriggerId());
    *sy = PullFloat(this, 2, NextTriggerId());
    // Zero is refused because mouse positions and hit tests divide by these factors, and an
    // infinite or NaN factor would spoil every coordinate. Both outputs are written even when the
    // answer is false, so callers must test the result before using them.
    return *sx != 0.0f && *sy != 0.0f && std::isfinite(*sx) && std::isfinite(*sy);
}

// Unusable factors end the call here, so nothing below is drawn, not even through the branch
// without a graphics object.
void CInstDrawScale::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                   CInst* drawRecord, const gfx::RectF* clip) {
    float sx, sy;
    if (!Factors(&sx, &sy))
        return;
    if (!g) {
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
        return;
    }
    const gfx::Matrix saved = g->GetTransform();
    // Append applies the scale after the transform already in force, so nested transforms combine.
    // A point that was going to pixel 30 lands on 60 with a factor of 2. Position, scale and clip
    // are passed on unchanged.
    g->ScaleTransform(sx, sy, gfx::MatrixOrder::Append);
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
    // Putting back the saved matrix is exact, where scaling by the inverse would leave rounding
    // errors for the components drawn next.
    g->SetTransform(saved);
}

// Gives the components below the position in their own unscaled coordinates: with a factor of 2, a
// mouse at 10 is seen as 5. The record is edited in place and its old position put back
// afterwards, because the caller goes on holding the same record.
void CInstDrawScale::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    float sx, sy;
    if (!record || !Factors(&sx, &sy))
        return;
    const float x = record->x, y = record->y;
    record->x = x / sx;
    record->y = y / sy;
    CInstDrawBase::L2R_TriggerId(id, record, in);
    record->x = x;
    record->y = y;
}

// Hit tests use the same division as mouse records, so what is clicked matches what receives the
// event. With unusable factors nothing is drawn, and accordingly nothing is hit.
bool CInstDrawScale::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    float sx, sy;
    if (!Factors(&sx, &sy))
        return false;
    return CInstDrawBase::L2R_TriggerId(kind, object, x / sx, y / sy, in);
}

void CInstDrawScale::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    float sx, sy;
    if (!Factors(&sx, &sy))
        return;
    // Here the factors multiply: a region from 1 to 3 below a factor of 2 is reported as 2 to 6.
    gfx::Matrix m;
    m.Scale(sx, sy);
    SendRegionUp(this, id, region, m);
}

CString CInstDrawScale::GetHelpText() {
    return "Performs a scale transformation on any GUI components connected to it.\nYou can use this to "
           "position graphical elements on a View";
}

// ==== Rotate ====================================================================================

void CInstDrawRotate::Params(float* ox, float* oy, float* angle) {
    *ox = PullFloat(this, 1, NextTriggerId());
    *oy = PullFloat(this, 2, NextTriggerId());
    *angle = PullFloat(this, 3, NextTriggerId());
}

// Undoes a rotation by turning the point into a distance and an angle about (ox, oy), subtracting
// the angle and converting back. For centre (0, 0) and angle 90, the point (0, 1) has distance 1
// and direction 90, which becomes 0, giving (1, 0).
gfx::PointF CInstDrawRotate::RotateBack(float x, float y, float ox, float oy, float angle) {
    const double dx = double(x) - ox, dy = double(y) - oy;
    const double r = std::sqrt(dx * dx + dy * dy);
    // The centre maps to itself, and returning early avoids dividing by a zero distance.
    if (r == 0.0)
        return gfx::PointF(ox, oy);
    // Rounding can push the ratio slightly past 1, where acos gives NaN; the clamp prevents that.
    // Since acos covers just half a turn, the sign of dy then selects the other half.
    double theta = std::acos(std::clamp(dx / r, -1.0, 1.0));
    if (dy < 0)
        theta = -theta;
    // The angle input is in degrees, so the direction is converted to degrees for the subtraction
    // and back to radians for cos and sin.
    const double phi = (theta * 360.0 / (2 * std::numbers::pi) - angle) * 2 * std::numbers::pi / 360.0;
    return gfx::PointF(float(ox + r * std::cos(phi)), float(oy + r * std::sin(phi)));
}

void CInstDrawRotate::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                    CInst* drawRecord, const gfx::RectF* clip) {
    if (!g) {
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
        return;
    }
    float ox, oy, angle;
    Params(&ox, &oy, &angle);
    const gfx::Matrix saved = g->GetTransform();
    gfx::PointF p(ox * scale, oy * scale);
    // Finds where the centre falls under the current transform, then takes off the view offset as
    // AreaToPixels does. With no transform, a centre at 2, scale 10 and offset 5, this gives pixel
    // 15.
    saved.TransformPoints(&p);
    const gfx::PointF d(p.X - x, p.Y - y);
    // The three steps move the centre to the origin, turn, and move it back. With Append they take
    // effect in the order written, so changing their order would turn the picture about the wrong
    // point.
    g->TranslateTransform(-d.X, -d.Y, gfx::MatrixOrder::Append);
    g->RotateTransform(angle, gfx::MatrixOrder::Append);
    g->TranslateTransform(d.X, d.Y, gfx::MatrixOrder::Append);
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
    g->SetTransform(saved);
}

void CInstDrawRotate::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    if (!record)
        return;
    float ox, oy, angle;
    Params(&ox, &oy, &angle);
    const float x = record->x, y = record->y;
    // The mouse must go through the inverse rotation, since the components below test positions
    // against their unrotated areas. The original position is put back after the call.
    const gfx::PointF p = RotateBack(x, y, ox, oy, angle);
    record->x = p.X;
    record->y = p.Y;
    CInstDrawBase::L2R_TriggerId(id, record, in);
    record->x = x;
    record->y = y;
}

bool CInstDrawRotate::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    float ox, oy, angle;
    Params(&ox, &oy, &angle);
    const gfx::PointF p = RotateBack(x, y, ox, oy, angle);
    return CInstDrawBase::L2R_TriggerId(kind, object, p.X, p.Y, in);
}

void CInstDrawRotate::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    float ox, oy, angle;
    Params(&ox, &oy, &angle);
    gfx::Matrix m;
    // Rotates forward by the same angle that RotateBack removes. The centre is not multiplied by a
    // scale, as regions are handled in grid units.
    m.RotateAt(angle, gfx::PointF(ox, oy), gfx::MatrixOrder::Append);
    SendRegionUp(this, id, region, m);
}

// ==== Translate =================================================================================

void CInstDrawTranslate::Offsets(float* tx, float* ty) {
    *tx = PullFloat(this, 1, NextTriggerId());
    *ty = PullFloat(this, 2, NextTriggerId());
}

void CInstDrawTranslate::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                       CInst* drawRecord, const gfx::RectF* clip) {
    float tx, ty;
    Offsets(&tx, &ty);
    gfx::RectF shifted;
    // The clip moves opposite to the drawing, because components below compare it with areas that
    // are not yet shifted. With an offset of 3 at scale 10 it moves 30 pixels left. A null clip
    // stays null, and the caller's rectangle is left untouched.
    if (clip) {
        shifted = *clip;
        shifted.Offset(-tx * scale, -ty * scale);
    }
    if (!g) {
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip ? &shifted : nullptr);
        return;
    }
    const gfx::Matrix saved = g->GetTransform();
    gfx::PointF p(tx * scale, ty * scale);
    // Transforms the shift as a direction, ignoring any translation in the saved matrix. The shift
    // is appended after that matrix, so it must already include its scale and rotation: 30 pixels
    // under a factor of 2 must become 60.
    saved.TransformVectors(&p);
    g->TranslateTransform(p.X, p.Y, gfx::MatrixOrder::Append);
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip ? &shifted : nullptr);
    g->SetTransform(saved);
}

void CInstDrawTranslate::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    if (!record)
        return;
    float tx, ty;
    Offsets(&tx, &ty);
    // The shift is subtracted on the way down and added back after the call, using the same pulled
    // values both times so the two steps match.
    record->x -= tx;
    record->y -= ty;
    CInstDrawBase::L2R_TriggerId(id, record, in);
    record->x += tx;
    record->y += ty;
}

bool CInstDrawTranslate::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    float tx, ty;
    Offsets(&tx, &ty);
    return CInstDrawBase::L2R_TriggerId(kind, object, x - tx, y - ty, in);
}

void CInstDrawTranslate::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    float tx, ty;
    Offsets(&tx, &ty);
    gfx::Matrix m;
    m.Translate(tx, ty, gfx::MatrixOrder::Append);
    SendRegionUp(this, id, region, m);
}

// Here x and y carry a position in as well as out. The shift is added before asking further up, so
// a local 1 with an offset of 3 is looked up as 4. The caller's values change just when the lookup
// succeeds, because the work is done on copies.
bool CInstDrawTranslate::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) {
    if (!x || !y)
        return CInstDrawBase::R2L_GetWndArea(id, x, y, w, h, out);
    float tx, ty;
    Offsets(&tx, &ty);
    float ax = *x + tx, ay = *y + ty;
    if (!CInstDrawBase::R2L_GetWndArea(id, &ax, &ay, w, h, out))
        return false;
    *x = ax;
    *y = ay;
    return true;
}

// ==== Clip ======================================================================================

gfx::CombineMode CInstDrawClip::ModeToCombine(int mode) {
    switch (mode) {
    case 1:
        return gfx::CombineMode::Union;
    case 2:
        return gfx::CombineMode::Complement;
    case 3:
        return gfx::CombineMode::Exclude;
    default:
        return mode <= 0 ? gfx::CombineMode::Intersect : gfx::CombineMode::Xor;
    }
}

void CInstDrawClip::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                  CInst* drawRecord, const gfx::RectF* clip) {
    CInstInput* areaIn = In(this, 1);
    const Area* area = areaIn ? areaIn->R2L_GetArea(id) : nullptr;
    CInstInput* modeIn = In(this, 2);
    const int mode = modeIn ? modeIn->R2L_GetInt(id) : 0;
    // Without an area the draw call goes on with the clip unchanged, so an unconnected Clip hides
    // nothing.
    if (!area || !g) {
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
        return;
    }
    // Saves the whole graphics state, since the clip is not part of the matrix that the other
    // transforms save. The matching Restore ends the clip's effect once the base call returns.
    const gfx::GraphicsState saved = g->Save();
    // The area is combined with the clip already in force rather than replacing it, so nested Clip
    // components add up according to their modes.
    g->SetClip(AreaToPixels(*area, scale, x, y), ModeToCombine(mode));
    CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, drawRecord, clip);
    g->Restore(saved);
}

// ==== Draw Loop =================================================================================

void CInstDrawLoop::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                  CInst* /*drawRecord*/, const gfx::RectF* clip) {
    // The range is read once, before the first pass, so values that change while looping do not
    // move the end. The end is exclusive: 0 to 1 in steps of 0.25 gives four passes, at 0, 0.25,
    // 0.5 and 0.75. A zero step gives none.
    const float start = PullFloat(this, 1, NextTriggerId());
    const float step = PullFloat(this, 2, NextTriggerId());
    const float end = PullFloat(this, 3, NextTriggerId());
    float v = start;
    int count = 0;
    // A paint that has done all the work it may stops the loop too.
    while (v < end && step != 0.0f && !(g && g->IsPaintSpent())) {
        // The order matters: the value is stored and announced on output 1 before output 0 draws,
        // so components painting in this pass can work with the current value. Each announcement
        // gets a new trigger id, while the draw call keeps the same id throughout.
        m_loopValue = v;
        if (CInstOutput* value = Out(this, 1))
            value->L2R_TriggerId(NextTriggerId());
        if (CInstOutput* view = Out(this, 0))
            view->L2R_TriggerId(id, g, x, y, scale, nullptr, clip);
        v += step;
        // Ends loops the range test can't, such as a negative step that moves away from the end or
        // a step too small to change the float.
        if (++count >= kMaxPasses)
            break;
    }
}

CString CInstDrawLoop::GetHelpText() {
    return "Runs a loop between two float values causing a draw at the View output at each stage.\nUse this "
           "to "
           "draw several similar items in one go. For example, you can draw a list of strings using the "
           "current loop value as an input to change position";
}
