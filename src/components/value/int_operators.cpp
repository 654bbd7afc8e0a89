/*
 * Integer and hexadecimal operators that keep no result: a pull on the output pulls the inputs and
 * computes the answer on the spot. The two base classes fetch the operands and leave the operation
 * to Apply, while the hex converters answer the pull themselves. The arithmetic sits in intops,
 * whose Quotient and Remainder the general Divide and Modulus also use. Callers must deal with a
 * zero divisor before they get there.
 */
#include "components/value/int_operators.h"

#include <cstdint>

#include "model/inst_input.h"
#include "platform/base/hex_text.h"

namespace intops {

// Unsigned arithmetic wraps modulo 2^32 where signed overflow would be undefined: 2147483647 + 1
// gives -2147483648. Sub, Mult and Negate rely on the same rule.
int Add(int a, int b) {
    return int(std::uint32_t(a) + std::uint32_t(b));
}
int Sub(int a, int b) {
    return int(std::uint32_t(a) - std::uint32_t(b));
}
int Mult(int a, int b) {
    return int(std::uint32_t(a) * std::uint32_t(b));
}
int Negate(int a) {
    return int(0u - std::uint32_t(a));
}

int Quotient(int a, int b) {
    // -2147483648 / -1 would be 2147483648, which does not fit in an int. Negation gives the right
    // quotient for the other values of a and wraps for this one.
    if (b == -1)
        return Negate(a);
    return a / b;
}

int Remainder(int a, int b) {
    // Every int divides evenly by -1, so 0 is exact and the overflowing pair never reaches the %
    // operator.
    if (b == -1)
        return 0;
    return a % b;
}

CString ToHex(int value) {
    CString text;
    // Negative values print as two's complement, so -1 gives FFFFFFFF. 10 gives "A", padded to
    // "0A", and 256 gives "0100".
    text.Format("%X", unsigned(value));
    if (text.GetLength() % 2 != 0)
        text = "0" + text;
    return text;
}

int FromHex(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    auto digit = HexDigit;
    // The prefix is skipped only when a digit follows it: "0x1F" gives 31, while "0x" alone is
    // read as the digit 0 and stops at the x.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digit(text[2]) >= 0)
        text += 2;
    std::uint64_t value = 0;
    for (; digit(*text) >= 0; ++text) {
        value = value * 16 + std::uint64_t(digit(*text));
        // Clamping at each digit keeps the 64-bit product from overflowing, however long the text.
        // "1FFFFFFFF" ends as FFFFFFFF, which is -1 as an int, or 1 after a minus sign.
        if (value > 0xFFFFFFFFull)
            value = 0xFFFFFFFFull;
    }
    const std::uint32_t low = std::uint32_t(value);
    return int(negative ? 0u - low : low);
}

} // namespace intops

int CInstIntBinary::R2L_GetInt(int id, int /*out*/) {
    // Pulled into locals because C++ does not fix the order in which call arguments are evaluated.
    const int a = InInt(0, id);
    const int b = InInt(1, id);
    return Apply(a, b);
}

int CInstIntUnary::R2L_GetInt(int id, int /*out*/) {
    return Apply(InInt(0, id));
}

// Each line only forwards a name and a help text to the base; the operation itself is in the Apply
// or R2L method further down.
#define FG_INT_CTOR(Class, Base, name, help)                                                                 \
    Class::Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)                        \
        : Base(synth, parent, symbol, x, y, name, help) {}

FG_INT_CTOR(CInstIntAdd, CInstIntBinary, "Int Add", "Adds two integers together")
FG_INT_CTOR(CInstIntSub, CInstIntBinary, "Int Subtract", "Subtracts one integer from another")
FG_INT_CTOR(CInstIntMult, CInstIntBinary, "Int Mult", "Multiplies one integer by another")
FG_INT_CTOR(CInstIntDiv, CInstIntBinary, "Int Divide", "Divides one integer by another")
FG_INT_CTOR(CInstIntModulo, CInstIntBinary, "Int Modulus",
            "Calculates the remainder of one integer divided by another")
FG_INT_CTOR(CInstIntMin, CInstIntBinary, "Int Min", "Calculates the smallest of two ints")
FG_INT_CTOR(CInstIntMax, CInstIntBinary, "Int Max", "Calculates the largest of two ints")
FG_INT_CTOR(CInstIntAnd, CInstIntBinary, "Int And", "Calculates the logical AND of two integer values")
FG_INT_CTOR(CInstIntShiftLeft, CInstIntBinary, "Int Shift Left",
            "Shifts the bits in the first input to the left by the number in the second input")
FG_INT_CTOR(CInstIntShiftRight, CInstIntBinary, "Int Shift Right",
            "Shifts the bits in the first input to the right by the number in the second input")
FG_INT_CTOR(CInstIntAbs, CInstIntUnary, "Int Abs", "Calculates the absolute value")
FG_INT_CTOR(CInstIntInv, CInstIntUnary, "Int Inverse", "Calculates the inverse sign of an int")
FG_INT_CTOR(CInstIntToHex, CInstValueOp, "Int to Hex",
            "Calculates the hexadecimal equivalent of a decimal integer")
FG_INT_CTOR(CInstHexToInt, CInstValueOp, "Hex to Int",
            "Calculates the decimal integer equivalent of a hexadecimal number")
#undef FG_INT_CTOR

int CInstIntAdd::Apply(int a, int b) const {
    return intops::Add(a, b);
}
int CInstIntSub::Apply(int a, int b) const {
    return intops::Sub(a, b);
}
int CInstIntMult::Apply(int a, int b) const {
    return intops::Mult(a, b);
}
int CInstIntDiv::Apply(int a, int b) const {
    // A zero divisor gives 0 here and in Int Modulus, unlike the -1 of the general components.
    return b == 0 ? 0 : intops::Quotient(a, b);
}
int CInstIntModulo::Apply(int a, int b) const {
    return b == 0 ? 0 : intops::Remainder(a, b);
}
int CInstIntMin::Apply(int a, int b) const {
    return b < a ? b : a;
}
int CInstIntMax::Apply(int a, int b) const {
    return b > a ? b : a;
}
int CInstIntAnd::Apply(int a, int b) const {
    return a & b;
}
int CInstIntShiftLeft::Apply(int a, int b) const {
    // Shifting by 32 or more is undefined, so only the low five bits of b count: 33 shifts by 1,
    // and -1 by 31.
    return int(std::uint32_t(a) << (b & 31));
}
int CInstIntShiftRight::Apply(int a, int b) const {
    // The sign bit is copied in, which rounds downward: -7 shifted by 1 gives -4, where
    // Quotient(-7, 2) gives -3.
    return a >> (b & 31);
}
int CInstIntAbs::Apply(int a) const {
    // -2147483648 has no positive counterpart and comes back unchanged, so the result can be
    // negative.
    return a < 0 ? intops::Negate(a) : a;
}
int CInstIntInv::Apply(int a) const {
    return intops::Negate(a);
}

CString CInstIntToHex::R2L_GetString(int id, int /*out*/, int /*flag*/) {
    return intops::ToHex(InInt(0, id));
}

int CInstHexToInt::R2L_GetInt(int id, int /*out*/) {
    return intops::FromHex(InString(0, id).GetString());
}
