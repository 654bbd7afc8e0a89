/*
 * Makes the stream DSP classes known to the component factory in one call, by running the
 * registration function that each group supplies.
 */
#include "components/stream/stream_dsp_register.h"

#include "components/stream/osc_impulse.h"
#include "components/stream/osc_sine.h"
#include "components/stream/osc_table.h"
#include "components/stream/stream_arith.h"
#include "components/stream/stream_biquad.h"
#include "components/stream/stream_convert.h"
#include "components/stream/stream_delays.h"
#include "components/stream/stream_double.h"
#include "components/stream/stream_maths.h"
#include "components/stream/stream_polar.h"
#include "components/stream/stream_taps.h"
#include "components/stream/stream_wave_file.h"

// A new group needs its header above and its call here; left out, it still compiles but is not
// registered by this function.
void RegisterStreamDspComponents() {
    RegisterStreamArithComponents();
    RegisterStreamConvertComponents();
    RegisterStreamTapComponents();
    RegisterTableOscillatorComponents();
    RegisterSineOscillatorComponents();
    RegisterImpulseComponent();
    RegisterStreamDelayComponents();
    RegisterStreamDoubleComponents();
    RegisterStreamMathsComponents();
    RegisterStreamBiquadComponents();
    RegisterStreamWaveFileComponent();
    RegisterStreamPolarComponents();
}
