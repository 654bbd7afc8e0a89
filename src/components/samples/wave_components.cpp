/*
 * Ties the class names of the wave file components to functions that create them, so that the
 * component factory can make each one from its name.
 */
#include "components/samples/wave_components.h"

#include "catalogue/component_factory.h"
#include "components/samples/save_wave.h"
#include "components/samples/sfz_parser.h"
#include "components/samples/wave_arrays.h"
#include "components/samples/wave_file.h"
#include "components/samples/wavetable_file.h"

namespace {

// The lambda captures nothing, so the creators differ only in T, which needs a constructor taking
// these five arguments.
template <class T> void Register(const char* className) {
    RegisterComponentClass(className, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

void RegisterWaveFileComponents() {
    Register<CInstWaveFileMem>("CInstWaveFileMem");
    Register<CInstMemArraySetAt>("CInstMemArraySetAt");
    Register<CInstWaveFileMemArray>("CInstWaveFileMemArray");
    Register<CInstWriteWave>("CInstWriteWave");
    Register<CInstWavetableFileMem>("CInstWavetableFileMem");
    Register<CInstSFZ>("CInstSFZ");
}
