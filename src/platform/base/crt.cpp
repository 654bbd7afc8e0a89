/*
 * Parses integers with clamping, sets the numeric locale and produces a repeatable random sequence
 * for each thread.
 */
#include "platform/base/crt.h"

#include <clocale>
#include <cstdint>

namespace {
thread_local std::uint32_t t_randState = 1;
}

int SaturatingAtoi(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Magnitude up to 2^31, the most either sign can use.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Clamping after each digit keeps value far below the 64-bit limit; 2147483648 without a
        // sign gives 2147483647.
        if (value > limit) {
            value = limit;
            while (text[1] >= '0' && text[1] <= '9')
                ++text;
        }
    }
    return int(negative ? -value : value);
}

void SetNumericLocaleC() { std::setlocale(LC_NUMERIC, "C"); }

int MsvcRand() {
    // Unsigned arithmetic wraps modulo 2^32; seed 1 gives state 2745024, so the first result is
    // 41.
    t_randState = t_randState * 214013u + 2531011u;
    return int((t_randState >> 16) & 0x7FFF);
}

void MsvcSrand(unsigned seed) { t_randState = seed; }
