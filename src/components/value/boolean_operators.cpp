/*
 * Computes logic and comparison results on demand. A pull on the output reaches Evaluate through
 * the base class, and Evaluate pulls the operands from inputs 0 and 1 with the same id. Nothing is
 * stored between pulls, so a result reflects the inputs at that moment. The constructors differ
 * only in their name and help texts and are produced by a macro.
 */
#include "components/value/boolean_operators.h"

#include <cstring>

// The macro passes the five factory arguments through and adds the two texts; it is undefined
// after its last use.
#define FG_BOOLEAN_CTOR(Class, name, help)                                                                   \
    Class::Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)                        \
        : CInstBooleanOp(synth, parent, symbol, x, y, name, help) {}

FG_BOOLEAN_CTOR(CInstBooleanAnd, "Boolean And", "Calculates the logical AND of two boolean values")
FG_BOOLEAN_CTOR(CInstBooleanOr, "Boolean Or", "Calculates the logical OR of two boolean values")
FG_BOOLEAN_CTOR(CInstBoolNot, "Not", "Boolean Not")
FG_BOOLEAN_CTOR(CInstIntLess, "Int Less", "True when first int is less than the second.")
FG_BOOLEAN_CTOR(CInstIntLessEqual, "Int Less or Equal To",
                "True when first int is less than or equal to the second.")
FG_BOOLEAN_CTOR(CInstIntGreater, "Int Greater", "True when first int is greater than the second.")
FG_BOOLEAN_CTOR(CInstIntGreaterEqual, "Int Greater or Equal",
                "True when first int is greater than or equal to the second.")
FG_BOOLEAN_CTOR(CInstCompInt, "Int Equals", "Determines whether two ints are same")
FG_BOOLEAN_CTOR(CInstLess, "Float Less", "True when first float is less than the second.")
FG_BOOLEAN_CTOR(CInstFloatLessEqual, "Float Less or Equal To",
                "True when first float is less than or equal to the second.")
FG_BOOLEAN_CTOR(CInstFloatGreater, "Float Greater", "True when first float is greater than the second.")
FG_BOOLEAN_CTOR(CInstFloatGreaterEqual, "Float Greater or Equal",
                "True when first float is greater than or equal to the second.")
FG_BOOLEAN_CTOR(CInstCompFloat, "Float Equals", "Determines whether two floats are same")
FG_BOOLEAN_CTOR(CInstCompString, "String Equals", "Determines whether two strings are same")
#undef FG_BOOLEAN_CTOR

bool CInstBooleanAnd::Evaluate(int id) {
    // When input 0 is false, input 1 is not pulled at all, so nothing upstream of it runs.
    return InBoolean(0, id) && InBoolean(1, id);
}
bool CInstBooleanOr::Evaluate(int id) {
    // Likewise, a true input 0 leaves input 1 unpulled.
    return InBoolean(0, id) || InBoolean(1, id);
}
bool CInstBoolNot::Evaluate(int id) {
    return !InBoolean(0, id);
}

bool CInstIntLess::Evaluate(int id) {
    // The local fixes the pull order: C++ does not say which operand of < is evaluated first, and
    // a pull can run upstream code. The other numeric comparisons do the same.
    const int a = InInt(0, id);
    return a < InInt(1, id);
}
bool CInstIntLessEqual::Evaluate(int id) {
    const int a = InInt(0, id);
    return a <= InInt(1, id);
}
bool CInstIntGreater::Evaluate(int id) {
    const int a = InInt(0, id);
    return a > InInt(1, id);
}
bool CInstIntGreaterEqual::Evaluate(int id) {
    const int a = InInt(0, id);
    return a >= InInt(1, id);
}
bool CInstCompInt::Evaluate(int id) {
    const int a = InInt(0, id);
    return a == InInt(1, id);
}
bool CInstLess::Evaluate(int id) {
    // With a NaN on either side this and the other float comparisons give false.
    const float a = InFloat(0, id);
    return a < InFloat(1, id);
}
bool CInstFloatLessEqual::Evaluate(int id) {
    const float a = InFloat(0, id);
    return a <= InFloat(1, id);
}
bool CInstFloatGreater::Evaluate(int id) {
    const float a = InFloat(0, id);
    return a > InFloat(1, id);
}
bool CInstFloatGreaterEqual::Evaluate(int id) {
    const float a = InFloat(0, id);
    return a >= InFloat(1, id);
}
bool CInstCompFloat::Evaluate(int id) {
    const float a = InFloat(0, id);
    // Exact comparison without tolerance: 0.1f and 0.1001f differ, while 0.0f and -0.0f are equal.
    return a == InFloat(1, id);
}
bool CInstCompString::Evaluate(int id) {
    // Both texts are held in locals so their buffers stay valid during memcmp. Lengths are
    // compared first, so "ab" and "abc" differ at once and memcmp never reads past the shorter
    // text.
    const CString a = InString(0, id);
    const CString b = InString(1, id);
    // Byte for byte: equal bytes are equal characters in any multibyte encoding.
    return a.GetLength() == b.GetLength() &&
           std::memcmp(a.GetString(), b.GetString(), size_t(a.GetLength())) == 0;
}
