/*
 * Maps five class-name strings to one creation template, so the factory can build each plug-in
 * component from its name and a set of creation arguments.
 */
#include "io/audio_midi/plugin_components.h"

#include "catalogue/component_factory.h"
#include "io/audio_midi/kv_plugin_component.h"
#include "io/audio_midi/vst_parameters.h"
#include "io/audio_midi/vst_plugin_component.h"

namespace {

// Each instantiation has the same signature, so its address fits the factory's single
// function-pointer type.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterPluginComponents() {
    RegisterComponentClass("CInstVst2", &Create<CInstVst2>);
    RegisterComponentClass("CInstVstCanDo", &Create<CInstVstCanDo>);
    RegisterComponentClass("CInstVstParameter", &Create<CInstVstParameter>);
    RegisterComponentClass("CInstVstParameterChange", &Create<CInstVstParameterChange>);
    RegisterComponentClass("CInstKvPlugin", &Create<CInstKvPlugin>);
}
