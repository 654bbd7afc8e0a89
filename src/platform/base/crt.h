// C runtime behaviour the program depends on: the "C" decimal point and the MSVC rand sequence.
#pragma once

// Sets LC_NUMERIC to "C"; call again after anything (Qt) sets the locale from the environment.
void SetNumericLocaleC();

// atoi that saturates at the int range instead of being undefined: leading white space, an
// optional sign, then decimal digits up to the first other character; 0 without digits.
int SaturatingAtoi(const char* text);

// The MSVC generator: per-thread state starting at seed 1, 15-bit results.
constexpr int kRandMax = 0x7FFF;
int MsvcRand();
void MsvcSrand(unsigned seed);
