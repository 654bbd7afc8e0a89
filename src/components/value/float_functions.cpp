/*
 * Computes single floats from float inputs and moves them through the component graph in two
 * directions: a push by L2R_TriggerId sends an id on from output 0, and a pull by R2L_GetFloat
 * returns a value. The maths, logarithm and power components share one push path, which drops a
 * repeated id, then stores the id, computes and sends. They differ in when a pull computes again.
 * The tangent and pitch components store no result and work it out on each pull. Pitch also
 * depends on the engine's sample rate, so it registers as a listener and sends again when the rate
 * changes.
 */
#include "components/value/float_functions.h"

#include <cmath>

#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"

namespace {

// As a float this lies slightly above the true pi / 2, which is why Apply compares against it
// strictly.
constexpr float kHalfPi = 1.5707964f; // the float nearest pi / 2

struct MathsEntry {
    const char* name;
    const char* help;
};

constexpr int kFirstMathsId = 410;
// Indexed by type id minus kFirstMathsId, so the rows must stay in the order of the cases in
// CInstFloatMaths::Apply: 412 gives index 2, "Tan". A new row needs a matching case.
constexpr MathsEntry kMaths[] = {
    {"Sin", "Sine trigonometric function"},
    {"Cos", "Cosine trigonometric function"},
    {"Tan", "Tangent trigonometric function"},
    {"Sin Inverse", "Inverse sine trigonometric function"},
    {"Cos Inverse", "Inverse cosine trigonometric function"},
    {"Tan Inverse", "Inverse tangent trigonometric function"},
    {"Sinh", "Hyperbolic sine function"},
    {"Cosh", "Hyperbolic cosine function"},
    {"Tanh", "Hyperbolic tangent function"},
};

const MathsEntry* MathsEntryOf(int typeId) {
    const int i = typeId - kFirstMathsId;
    // A component without a symbol has type id 0, which gives index -410 and so null; callers must
    // check for that.
    return i >= 0 && i < int(std::size(kMaths)) ? &kMaths[i] : nullptr;
}

float PullFloat(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

bool InputUnlinked(CInst* c, int in) {
    CInstInput* input = c->GetInput(in);
    // A missing input counts as unlinked, in line with PullFloat, which reads it as 0.
    return !input || input->GetLinkCount() == 0;
}

void SendOutput0(CInst* c, int id) {
    if (CInstOutput* out = c->GetOutput(0))
        out->L2R_TriggerId(id);
}

} // namespace

// ---- Functions ---------------------------------------------------------------------------------

CInstFloatMaths::CInstFloatMaths(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

int CInstFloatMaths::TypeId() const {
    return m_pSymbol ? m_pSymbol->m_typeId : 0;
}

float CInstFloatMaths::Apply(int typeId, float x) {
    const double v = x;
    switch (typeId) {
    case 410:
        return float(std::sin(v));
    case 411:
        return float(std::cos(v));
    case 412:
        // Covers only the branch around zero: 2 gives 0 here. The bounds are exclusive because
        // just past pi / 2 the tangent jumps to a huge negative number. NaN fails both comparisons
        // and also gives 0.
        return x > -kHalfPi && x < kHalfPi ? float(std::tan(v)) : 0.0f;
    case 413:
        // Outside -1 to 1 the arcsine is undefined and std::asin would return NaN, which would
        // spread to whatever uses the value.
        return x >= -1.0f && x <= 1.0f ? float(std::asin(v)) : 0.0f;
    case 414:
        return x >= -1.0f && x <= 1.0f ? float(std::acos(v)) : 0.0f;
    case 415:
        return float(std::atan(v));
    case 416:
        return float(std::sinh(v));
    case 417:
        return float(std::cosh(v));
    case 418:
        return float(std::tanh(v));
    default:
        return 0.0f;
    }
}

void CInstFloatMaths::Compute(int id) {
    m_value = Apply(TypeId(), PullFloat(this, 0, id));
}

void CInstFloatMaths::L2R_TriggerId(int id, int /*in*/) {
    if (id == m_lastTriggerId)
        return;
    // Stored before computing and sending, so if the send comes back here through a loop with the
    // same id, the check above ends it.
    m_lastTriggerId = id;
    Compute(id);
    SendOutput0(this, id);
}

float CInstFloatMaths::R2L_GetFloat(int id, int /*out*/) {
    if (m_lastTriggerId == -2) {
        m_lastTriggerId = id;
        Compute(id);
    } else if (id != m_lastTriggerId) {
        // The id is not recorded, so a later push with it still computes and sends. The price is
        // that each further pull with this id computes again.
        Compute(id);
    }
    return m_value;
}

void CInstFloatMaths::InputLinksChanged(int /*in*/) {
    // After the last link is gone, the stored value is brought up to date with the unlinked input.
    // The result is only stored, not sent.
    if (InputUnlinked(this, 0))
        Compute(NextTriggerId());
}

CString CInstFloatMaths::GetTypeName() {
    const MathsEntry* e = MathsEntryOf(TypeId());
    return e ? e->name : "";
}

CString CInstFloatMaths::GetHelpText() {
    const MathsEntry* e = MathsEntryOf(TypeId());
    return e ? e->help : "";
}

// ---- Tangent -----------------------------------------------------------------------------------

CInstFloatTan::CInstFloatTan(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Float Tangent", "") {}

float CInstFloatTan::R2L_GetFloat(int id, int /*out*/) {
    // No range check, unlike type 412 in CInstFloatMaths: 2 gives about -2.185 here and 0 there.
    return float(std::tan(double(InFloat(0, id))));
}

// ---- Logarithm ---------------------------------------------------------------------------------

CInstFloatLog::CInstFloatLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

void CInstFloatLog::Compute(int id) {
    const float x = PullFloat(this, 0, id);
    // 1000 gives 3. Zero and negative input give 0 instead of the minus infinity or NaN of
    // std::log10, so a result of 0 can mean an input of 1 or one out of range.
    m_value = x > 0.0f ? float(std::log10(double(x))) : 0.0f;
}

void CInstFloatLog::L2R_TriggerId(int id, int /*in*/) {
    if (id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    Compute(id);
    SendOutput0(this, id);
}

float CInstFloatLog::R2L_GetFloat(int id, int /*out*/) {
    // Only the very first pull computes. Later ones return the stored value whatever their id, so
    // a new input shows only after a push or an unlinking.
    if (m_lastTriggerId == -2) {
        m_lastTriggerId = id;
        Compute(id);
    }
    return m_value;
}

void CInstFloatLog::InputLinksChanged(int /*in*/) {
    if (InputUnlinked(this, 0))
        Compute(NextTriggerId());
}

// ---- Power -------------------------------------------------------------------------------------

CInstFloatPow::CInstFloatPow(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

void CInstFloatPow::Compute(int id) {
    // The exponent comes first: 3 on input 0 and 2 on input 1 give 2 to the power 3, which is 8;
    // swapped, they would give 9.
    const float exponent = PullFloat(this, 0, id);
    const float base = PullFloat(this, 1, id);
    m_value = float(std::pow(double(base), double(exponent)));
}

void CInstFloatPow::L2R_TriggerId(int id, int /*in*/) {
    if (id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    Compute(id);
    SendOutput0(this, id);
}

float CInstFloatPow::R2L_GetFloat(int id, int /*out*/) {
    if (m_lastTriggerId == -2) {
        m_lastTriggerId = id;
        m_cacheId = id;
        Compute(id);
        return m_value;
    }
    if (id == m_cacheId)
        return m_value;
    // Marked before the check below, so later pulls with this id return the same value even if no
    // computation took place. m_lastTriggerId stays as it is, so a push with this id is still
    // handled.
    m_cacheId = id;
    if (id != m_lastTriggerId && IsNestedSend())
        Compute(id);
    return m_value;
}

// ---- Pitch to Frequency ------------------------------------------------------------------------

CInstFloatPitchToFreq::CInstFloatPitchToFreq(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
    RegisterWithModule();
}

CInstFloatPitchToFreq::~CInstFloatPitchToFreq() {
    // Outside engine shutdown, both lists must drop this object, or they would go on calling it
    // after it is destroyed.
    if (!IsEngineClosing()) {
        Unregister();
        UnregisterFromModule();
    }
}

void CInstFloatPitchToFreq::Send(int id) {
    SendOutput0(this, id);
}

void CInstFloatPitchToFreq::L2R_TriggerId(int id, int /*in*/) {
    // No check for a repeated id, since nothing is stored here: each trigger is passed on.
    Send(id);
}

float CInstFloatPitchToFreq::R2L_GetFloat(int id, int /*out*/) {
    const float pitch = PullFloat(this, 0, id);
    CSynth* synth = GetSynth();
    const float rate = synth ? float(synth->GetSampleRate()) : 44100.0f;
    // Twelve steps make an octave, and pitch 57 stands for 440 Hz. Pitch 69 gives t = 1, scale 2
    // and 880 Hz; divided by a rate of 44100 that is about 0.01995 cycles per sample.
    const float t = (pitch - 57.0f) / 12.0f;
    const float scale = float(std::pow(2.0, double(t)));
    return scale * 440.0f / rate;
}

void CInstFloatPitchToFreq::Register() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // One entry per component, however often modules pass Register on.
    synth->RemoveSampleRateListener(this);
    synth->AddSampleRateListener(this);
    // The result depends on the rate, so receivers have to pull again. A new id keeps those that
    // drop repeated ids from ignoring the send.
    Send(NextTriggerId());
}

void CInstFloatPitchToFreq::Unregister() {
    if (CSynth* synth = GetSynth())
        synth->RemoveSampleRateListener(this);
}

void CInstFloatPitchToFreq::Disconnect() {
    CInst::Disconnect();
    UnregisterFromModule();
}

void CInstFloatPitchToFreq::Reconnect() {
    CInst::Reconnect();
    // Listed once, however often it was put back.
    UnregisterFromModule();
    RegisterWithModule();
}

void CInstFloatPitchToFreq::SampleRateChanged() {
    Send(NextTriggerId());
}
