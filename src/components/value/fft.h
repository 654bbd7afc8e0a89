// Transforms and float-array helpers shared by the FFT components and the FFT displays.
// Plain functions on caller-owned buffers, free of Qt; the transforms run in double
// precision on FFTW plans kept per size and direction.
#pragma once

// In-place transform of 2^m complex points. Direction 1: X[k] = (1/N) sum x[j] e^(-2 pi i jk/N);
// any other direction: x[j] = sum X[k] e^(+2 pi i jk/N), unscaled. Returns 1, or 0 (arrays
// untouched) for null arrays, m outside 0..30 or no memory.
int FFTComplex(int dir, int m, double* x, double* y);

// out[k] = (1/n) sum in[j] e^(+2 pi i jk/n) for a power of two n >= 1. Returns false, outputs
// untouched, for null arrays, a bad length or no memory.
bool fft_1d(int n, const double* inReal, const double* inImag, double* outReal, double* outImag);

// Each value becomes count * |transform|; count must be a power of two (false otherwise, values
// untouched).
bool FFTMagnitudes(float* values, int count);
// Magnitudes as FFTMagnitudes, phases in degrees.
bool FFTMagPhase(float* values, float* phases, int count);

// Each value becomes 20 log10(value); a null array is left alone.
void FloatArrayToDecibels(float* values, int count);
// Largest and smallest value, index of the first largest; a count below 1 answers 0.
float FloatArrayMax(const float* values, int count);
float FloatArrayMin(const float* values, int count);
int FloatArrayMaxIndex(const float* values, int count);
