#include "platform/base/crt.h"

#include <clocale>
#include <cstdint>

namespace {
thread_local std::uint32_t t_randState = 1;
}

void SetNumericLocaleC() { std::setlocale(LC_NUMERIC, "C"); }

int MsvcRand() {
    t_randState = t_randState * 214013u + 2531011u;
    return int((t_randState >> 16) & 0x7FFF);
}

void MsvcSrand(unsigned seed) { t_randState = seed; }
