/*
 * Shows an envelope as a four-line curve with draggable handles and runs the same envelope as
 * assembly text on the sound lanes. The settings for attack, decay, sustain, hold and release are
 * the master values. UpdatePositions turns them into handle positions, ShapeDragged turns moved
 * positions back into settings, and DrawLines draws from the settings directly. When a lane
 * starts, InitLaneData converts the settings into steps for the code text and registers the lane's
 * stage variable, through which the release is started from outside that text.
 */
#include "components/gui/controls/adsr_control.h"

#include <cmath>

#include "components/gui/controls/drag_shape.h"
#include "components/gui/controls/face_settings.h"
#include "engine/sound_process.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {

// Stages: 1 attack, 2 decay, 3 sustain, 4 release, 5 free; the masks take the half-way points.
// The state is updated on every fourth sample, so the per-update steps are four samples' worth.
// Registers: xmm0 value, xmm1 stage, xmm2 attack, xmm3 decay, xmm4 sustain, xmm7 release mask,
// xmm5 stage >= 3.5, xmm6 scratch.
const char* const kCodeText =
    "float attack=0.0005;"
    "float decay=-0.0005;"
    "float sustain=0.5;"
    "float release=-0.0001;"
    "float relSamples=-500;"
    "float value=0.0;"
    "float valueOff=0.0;"
    "float stage=1.0;"
    "float stageAttack=0.5;"
    "float stageDecay=1.5;"
    "float stageSustain=2.5;"
    "float stageRelease=3.5;"
    "float stageFree=4.5;"
    "float one=1.0;"
    "float zero=0.0;"
    "float half=0.5;"
    "float bcalculated=0.0;"
    "movaps xmm0,value;"
    "mov eax,ecx;and eax,3;cmp eax,0;jnz end;"
    // Stage masks.
    "movaps xmm1,stage;"
    "movaps xmm2,xmm1;cmpps xmm2,stageAttack,5;movaps xmm3,xmm1;cmpps xmm3,stageDecay,2;andps xmm2,xmm3;"
    "movaps xmm3,xmm1;cmpps xmm3,stageDecay,5;movaps xmm4,xmm1;cmpps xmm4,stageSustain,2;andps xmm3,xmm4;"
    "movaps xmm4,xmm1;cmpps xmm4,stageSustain,5;movaps xmm5,xmm1;cmpps xmm5,stageRelease,2;andps xmm4,xmm5;"
    "movaps xmm5,xmm1;cmpps xmm5,stageRelease,5;movaps xmm7,xmm1;cmpps xmm7,stageFree,2;andps xmm7,xmm5;"
    // Value: attack and decay steps, the sustain level, the release step from 3.5 on.
    "movaps xmm6,attack;andps xmm6,xmm2;addps xmm0,xmm6;"
    "movaps xmm6,decay;andps xmm6,xmm3;addps xmm0,xmm6;"
    "movaps xmm6,sustain;andps xmm6,xmm4;andnps xmm4,xmm0;orps xmm4,xmm6;movaps xmm0,xmm4;"
    "movaps xmm6,release;andps xmm6,xmm5;addps xmm0,xmm6;"
    // Transitions, the value left as it is.
    "movaps xmm6,xmm0;cmpps xmm6,one,5;andps xmm6,xmm2;andps xmm6,one;addps xmm1,xmm6;"
    "movaps xmm6,xmm0;cmpps xmm6,sustain,2;andps xmm6,xmm3;andps xmm6,one;addps xmm1,xmm6;"
    "movaps xmm6,xmm0;cmpps xmm6,zero,2;andps xmm6,xmm7;andps xmm6,one;addps xmm1,xmm6;"
    // The release slope, once, from the value where the release began.
    "movaps xmm2,bcalculated;cmpps xmm2,half,2;andps xmm2,xmm7;"
    "movaps xmm3,relSamples;rcpps xmm3,xmm3;mulps xmm3,value;andps xmm3,xmm2;"
    "movaps xmm4,xmm2;movaps xmm5,release;andnps xmm4,xmm5;orps xmm4,xmm3;movaps release,xmm4;"
    "movaps xmm3,one;andps xmm3,xmm2;movaps xmm4,bcalculated;andnps xmm2,xmm4;orps xmm2,xmm3;"
    "movaps bcalculated,xmm2;"
    // A free lane outputs 0.
    "movaps xmm2,xmm1;cmpps xmm2,stageFree,6;andnps xmm2,xmm0;movaps xmm0,xmm2;"
    "movaps stage,xmm1;movaps value,xmm0;"
    "end:"
    "movaps out0,xmm0;";

constexpr gfx::ARGB kHandleColour = gfx::Color::MakeARGB(128, 255, 255, 255);

// The shape is given pointers to the component's position fields, so those fields must outlive it.
// A null pY means that the handle has no vertical value to change.
CDragShapeFRRect* Handle(int kind, float w, float h, bool relH, float* pX, float* pY) {
    auto* shape = new CDragShapeFRRect(kind, 0.5f, 0.5f, w, h, pX, pY);
    shape->m_relW = 0;
    shape->m_relH = relH ? 1 : 0;
    shape->SetColour(kHandleColour);
    return shape;
}

} // namespace

const char* AdsrCodeText() {
    return kCodeText;
}

// Maps a setting to a length in samples on an exponential curve, giving fine control over short
// times: 0 gives 1, 0.5 gives 1261 and 1 gives 400001. For settings of 0 or more the result is at
// least 1, so InitLaneData can divide by it.
int CInstGuiADSR2::Samples(float v) {
    return int((std::pow(100000.0, double(v)) - 1.0) / 99999.0 * 400000.0 + 1.0);
}

CInstGuiADSR2::CInstGuiADSR2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstGuiFaceControl(synth, parent, symbol, x, y, 12.0f, 7.0f) {
    // Runs before the handles are made, so the fields they point to already hold positions that
    // match the settings.
    UpdatePositions();
    CDragShapeFRRect* decay = Handle(2, 1.5f, 1.5f, false, &m_decayX, &m_sustainY);
    // Positions are fractions of the width and a stage of length 1 takes a quarter of it, hence
    // 0.25. The decay and release handles are measured from where the stage before them ends.
    decay->LinkMinX(&m_attackX, 0.25f);
    decay->SetRangeY(0.0f, 1.0f);
    CDragShapeFRRect* attack = Handle(1, 1.0f, 1.0f, true, &m_attackX, nullptr);
    attack->SetRangeX(0.0f, 0.25f);
    CDragShapeFRRect* release = Handle(4, 1.0f, 1.0f, true, &m_releaseX, nullptr);
    release->LinkMinX(&m_sustainEndX, 0.25f);
    m_shapes = {decay, attack, release};
    m_codeText = kCodeText;
    BuildCode();
    PlaceOutputs();
}

// Lays the stages end to end, each scaled to a quarter of the width. With attack 0.4, decay 0.2,
// hold 1 and release 0.8, the positions are 0.1, 0.15, 0.4 and 0.6. Sustain is flipped because y
// grows downward on screen.
void CInstGuiADSR2::UpdatePositions() {
    m_attackX = m_attack / 4;
    m_decayX = (m_attack + m_decay) / 4;
    m_sustainY = 1 - m_sustain;
    m_sustainEndX = (m_attack + m_decay + m_hold) / 4;
    m_releaseX = (m_attack + m_decay + m_hold + m_release) / 4;
}

// The reverse of UpdatePositions for the handle that moved. Positions to its right are then
// rebuilt from left to right, each from the one before, so later stages shift but keep their
// lengths. Dragging attack from 0.1 to 0.2 with decay 0.2 makes attack 0.8 and moves the decay
// handle from 0.15 to 0.25.
void CInstGuiADSR2::ShapeDragged(CDragShape* shape) {
    switch (shape->m_kind) {
    case 1:
        m_attack = m_attackX * 4;
        m_decayX = m_attackX + m_decay / 4;
        m_sustainEndX = m_decayX + m_hold / 4;
        m_releaseX = m_sustainEndX + m_release / 4;
        break;
    // This handle moves both ways, so it sets the decay length and the sustain level together.
    case 2:
        m_decay = (m_decayX - m_attackX) * 4;
        m_sustainEndX = m_decayX + m_hold / 4;
        m_releaseX = m_sustainEndX + m_release / 4;
        m_sustain = 1 - m_sustainY;
        break;
    case 4:
        m_release = (m_releaseX - m_sustainEndX) * 4;
        break;
    default:
        break;
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

void CInstGuiADSR2::DrawLines(gfx::Graphics* g, float s) {
    gfx::Pen pen(gfx::Color(200, 255, 255, 64), 0.3f * s);
    pen.SetLineCap(gfx::LineCap::Round, gfx::LineCap::Round, gfx::DashCap::Round);
    const float w = m_width * s;
    const float h = m_height * s;
    auto line = [&](float x1, float y1, float x2, float y2) {
        // Takes points with y = 0 at the bottom and 1 at the top, and flips them to the downward y
        // of the screen.
        g->DrawLine(pen, x1 * w, (1 - y1) * h, x2 * w, (1 - y2) * h);
    };
    const float a = m_attack, d = m_decay, r = m_release, sus = m_sustain, hold = m_hold;
    line(0, 0, a / 4, 1);
    line(a / 4, 1, (a + d) / 4, sus);
    line((a + d) / 4, sus, (a + d + hold) / 4, sus);
    line((a + d + hold) / 4, sus, (a + d + hold + r) / 4, 0);
}

void CInstGuiADSR2::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    if (!g)
        return;
    // The body is painted first, because the calls after it draw on top.
    DrawBody(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    CInstGuiFaceControl::Draw(g, zoom, a, b);
    GuiDraw(g, 0, 0, zoom);
}

void CInstGuiADSR2::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    if (!g || scale <= 0)
        return;
    DrawBody(g, x, y, scale);
    CInstGuiFaceControl::DrawFace(g, x, y, scale);
    // The picture inside the body drawn here, wherever the component sits.
    DrawPictureAt(g, x + float(int(scale)), y + float(int(scale)), scale);
}

void CInstGuiADSR2::DrawOverlay(gfx::Graphics* g, float x, float y, float scale) {
    if (!g || scale <= 0)
        return;
    // Turns the component's own position into pixels and subtracts the origin of the visible area:
    // m_x = 10 at scale 2 with x = 5 gives 15.
    DrawBody(g, float(m_x) * scale - x, float(m_y) * scale - y, scale);
    CInstGuiFaceControl::DrawFace(g, float(m_x) * scale - x, float(m_y) * scale - y, scale);
    GuiDraw(g, x, y, scale);
}

void CInstGuiADSR2::L2R_TriggerId(int, gfx::Graphics* g, float, float, float scale, int, CInst*,
                                  const gfx::RectF*) {
    if (g && scale > 0)
        DrawPictureContents(g, scale);
}

// ---- Size, record and lanes ---------------------------------------------------------------------

void CInstGuiADSR2::SetSize(float width, float height) {
    // The size given here includes the body around the picture, 4 units in width and 2 in height,
    // so 16 by 9 gives a 12 by 7 picture. LoadData passes its stored size on unreduced, because
    // SaveData wrote the picture size.
    SetPictureSize(width - 4.0f, height - 2.0f);
}

void CInstGuiADSR2::SaveData(CArchive& ar) {
    // LoadData reads these six floats in the same order. Handle positions are not stored, since
    // they follow from the settings.
    ar << m_width << m_height << m_attack << m_decay << m_sustain << m_release;
}

void CInstGuiADSR2::LoadData(CArchive& ar, WORD) {
    float width = 0, height = 0, a = 0, d = 0, s = 0, r = 0;
    ar >> width >> height >> a >> d >> s >> r;
    m_attack = LoadedSetting(a);
    m_decay = LoadedSetting(d);
    m_sustain = LoadedSetting(s);
    m_release = LoadedSetting(r);
    // Must follow the four assignments above; otherwise the handles would still stand where the
    // old settings put them.
    UpdatePositions();
    SetPictureSize(width, height);
}

// Sets up one lane's variables in the code. The steps are multiplied by 4 because the code applies
// them on every fourth sample. With attack 0.5, which is 1261 samples, the step is 4 / 1261, about
// 0.0032, so the value climbs from 0 to 1 in about 316 updates. Nothing is done before the code
// has been built.
void CInstGuiADSR2::InitLaneData(int, CSoundProcess* process, int lane, WORD) {
    if (!m_pCode)
        return;
    const float s = m_sustain;
    const int release = Samples(m_release);
    auto put = [&](const char* name, float v) {
        if (float* p = LaneVariable(m_pCode, process, name, lane))
            *p = v;
    };
    put("sustain", s);
    put("attack", 4.0f / float(Samples(m_attack)));
    put("decay", -4.0f * (1.0f - s) / float(Samples(m_decay)));
    // A starting slope, as if the release began at the sustain level. When the release does begin,
    // the code replaces it once with the current value divided by relSamples, so a note released
    // during its attack also fades over the full release length.
    put("release", -4.0f * s / float(release));
    // Negated after the truncation: a release shorter than four samples gives -0, whose
    // reciprocal (-inf) still ends the release at the next update.
    put("relSamples", -float(release / 4));
    // The code text moves the stage on by itself from attack, decay and release, but not from
    // sustain. The process therefore gets the address of the stage variable, once per lane.
    if (float* stage = LaneVariable(m_pCode, process, "stage", lane)) {
        // A lane registered by an earlier build keeps its one entry.
        for (const CReleaseAddress& r : process->m_releaseAddresses[lane])
            if (r.m_pStage == stage)
                return;
        process->AddReleaseAddress(stage, lane, true, nullptr);
    }
}
