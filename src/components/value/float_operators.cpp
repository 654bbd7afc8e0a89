/*
 * Computes float arithmetic on demand: no result is stored, so each pull reads the inputs again
 * under the caller's id. Two base classes do the pulling and pass plain values to Apply, which
 * leaves each operator a small function plus its name and help text. The integer product and the
 * conversion to text read their inputs themselves and bypass Apply.
 */
#include "components/value/float_operators.h"

#include <cmath>

#include "common/app_options.h"
#include "model/value_convert.h"

float CInstFloatBinary::R2L_GetFloat(int id, int /*out*/) {
    // Read in separate statements so that input 0 is pulled before input 1; as arguments of one
    // call their order would be unspecified.
    const float a = InFloat(0, id);
    const float b = InFloat(1, id);
    return Apply(a, b);
}

float CInstFloatUnary::R2L_GetFloat(int id, int /*out*/) {
    return Apply(InFloat(0, id));
}

#define FG_FLOAT_CTOR(Class, Base, name, help)                                                               \
    Class::Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)                        \
        : Base(synth, parent, symbol, x, y, name, help) {}

FG_FLOAT_CTOR(CInstFloatAdd, CInstFloatBinary, "Float Add", "Adds two floats together")
FG_FLOAT_CTOR(CInstFloatSub, CInstFloatBinary, "Float Subtract", "Subtracts one float from another")
FG_FLOAT_CTOR(CInstFloatMult, CInstFloatBinary, "Float Mult", "Multiplies one float by another")
FG_FLOAT_CTOR(CInstFloatDiv, CInstFloatBinary, "Float Divide", "Divides one float by another")
FG_FLOAT_CTOR(CInstFloatMax, CInstFloatBinary, "Float Max", "Calculates the largest of two floats")
FG_FLOAT_CTOR(CInstFloatMin, CInstFloatBinary, "Float Min", "Calculates the smallest of two floats")
FG_FLOAT_CTOR(CInstFloatAbs, CInstFloatUnary, "Float Abs", "Calculates the absolute value")
FG_FLOAT_CTOR(CInstFloatInv, CInstFloatUnary, "Float Inverse", "Calculates the inverse sign of a float")
FG_FLOAT_CTOR(CInstFloatInvert, CInstFloatUnary, "Float Invert",
              "Inverts a float by calculating 1 divided by that float")
FG_FLOAT_CTOR(CInstConvFloatToString, CInstValueOp, "Float to String", "")
#undef FG_FLOAT_CTOR

float CInstFloatAdd::Apply(float a, float b) const {
    return float(double(a) + double(b));
}
float CInstFloatSub::Apply(float a, float b) const {
    return float(double(a) - double(b));
}
float CInstFloatMult::Apply(float a, float b) const {
    return float(double(a) * double(b));
}
float CInstFloatDiv::Apply(float a, float b) const {
    // A zero divisor gives plus infinity whatever the sign of a, so -1 / 0 and 0 / 0 do too.
    return b != 0.0f ? a / b : INFINITY;
}
float CInstFloatMax::Apply(float a, float b) const {
    return b > a ? b : a;
}
float CInstFloatMin::Apply(float a, float b) const {
    return a > b ? b : a;
}
float CInstFloatAbs::Apply(float a) const {
    return std::fabs(a);
}
float CInstFloatInv::Apply(float a) const {
    // Negating 0 would give -0, which can show up as "-0" in text.
    return a != 0.0f ? -a : 0.0f;
}
float CInstFloatInvert::Apply(float a) const {
    // Zero gives the largest finite float, not infinity as in CInstFloatDiv.
    return a != 0.0f ? 1.0f / a : 3.4028235e38f;
}

int CInstFloatMult::R2L_GetInt(int id, int /*out*/) {
    const float a = InFloat(0, id);
    const float b = InFloat(1, id);
    // Multiplies before truncating: 2.5 times 2 gives 5, where truncating first would give 4.
    return TruncateToInt(double(a) * double(b));
}

CString CInstConvFloatToString::R2L_GetString(int id, int /*out*/, int /*flag*/) {
    return valueconv::FloatToText(InFloat(0, id), GetAppOptions()->m_displayExactFloats);
}
