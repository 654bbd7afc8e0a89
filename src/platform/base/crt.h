// C runtime behaviour the program depends on: the "C" decimal point and the MSVC rand sequence.
#pragma once

// Sets LC_NUMERIC to "C"; call again after anything (Qt) sets the locale from the environment.
void SetNumericLocaleC();

// The MSVC generator: per-thread state starting at seed 1, 15-bit results.
constexpr int kRandMax = 0x7FFF;
int MsvcRand();
void MsvcSrand(unsigned seed);
