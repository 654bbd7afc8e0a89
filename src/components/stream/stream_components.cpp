/*
 * Enters eight stream component classes in the factory, each under its class name with an
 * instantiation of one template as creator, then calls the DSP registration, so one call covers
 * both groups.
 */
#include "components/stream/stream_components.h"

#include "catalogue/component_factory.h"
#include "components/stream/stream_converters.h"
#include "components/stream/stream_dsp_register.h"
#include "components/stream/stream_probes.h"

namespace {

// T needs this five-argument constructor; the common signature lets every class register through
// the same kind of function pointer.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterStreamComponents() {
    RegisterComponentClass("CInstLeftOut", &Create<CInstLeftOut>);
    RegisterComponentClass("CInstRightOut", &Create<CInstRightOut>);
    RegisterComponentClass("CInstMonoTest", &Create<CInstMonoTest>);
    RegisterComponentClass("CInstFloatToPoly", &Create<CInstFloatToPoly>);
    RegisterComponentClass("CInstFrameToPoly", &Create<CInstFrameToPoly>);
    RegisterComponentClass("CInstPolyToFrame", &Create<CInstPolyToFrame>);
    RegisterComponentClass("CInstPolyToPoly", &Create<CInstPolyToPoly>);
    RegisterComponentClass("CInstClockCycles", &Create<CInstClockCycles>);
    RegisterStreamDspComponents();
}
