/*
 * Connects class-name strings to the code that creates the matching components, so the factory can
 * make them by name. RegisterSamplesComponents registers the Mem components itself through the
 * Register template and leaves the stream, wave file, wave table and mipmap ones to registration
 * functions of their own. No component is created here; that happens when the factory runs a
 * stored lambda.
 */
#include "components/samples/samples_components.h"

#include "catalogue/component_factory.h"
#include "components/samples/mem_arrays.h"
#include "components/samples/mem_components.h"
#include "components/samples/mem_conversions.h"
#include "components/samples/wave_array_read.h"
#include "components/samples/wave_read.h"
#include "components/samples/wave_write.h"
#include "components/samples/wave_components.h"
#include "components/samples/mipmap.h"
#include "components/samples/wave_table_custom.h"
#include "components/samples/wave_table_read.h"

namespace {

template <class T> void Register(const char* className) {
    // The lambda captures nothing, and T needs a constructor taking these five arguments. The
    // result is a plain new, so whoever calls the factory receives the ownership.
    RegisterComponentClass(className, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

void RegisterSamplesComponents() {
    Register<CInstMemCreate>("CInstMemCreate");
    Register<CInstMemToInt>("CInstMemToInt");
    Register<CInstMemReadByte>("CInstMemReadByte");
    Register<CInstMemWriteByte>("CInstMemWriteByte");
    Register<CInstMemToFloatArray>("CInstMemToFloatArray");
    Register<CInstMemStereoToFloatArray>("CInstMemStereoToFloatArray");
    Register<CInstFloatArrayToMem>("CInstFloatArrayToMem");
    Register<CInstIntArrayToMem>("CInstIntArrayToMem");
    Register<CInstMemToMemArray>("CInstMemToMemArray");
    Register<CInstMemArrayGetAt>("CInstMemArrayGetAt");
    Register<CInstMemGetAt>("CInstMemGetAt");

    // Stream readers and writers of Mems.
    RegisterWaveReadComponents();
    RegisterWaveWriteComponents();
    RegisterWaveArrayReadComponents();
    // Wave files.
    RegisterWaveFileComponents();

    // ---- Band-limited wave tables, Mipmap and Wave Table Read ----
    RegisterWaveTableComponents();
    RegisterMipmapComponents();
    RegisterWaveTableReadComponents();
}
