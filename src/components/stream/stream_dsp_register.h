// Registration of the stream DSP component classes of this folder with the factory.
#pragma once

// Arithmetic, conversions, taps and oscillators.
void RegisterStreamDspComponents();
