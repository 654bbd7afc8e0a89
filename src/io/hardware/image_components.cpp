/*
 * Ties the class names of four picture components to functions that build them.
 */
#include "io/hardware/image_components.h"

#include "catalogue/component_factory.h"
#include "io/hardware/http_get.h"
#include "io/hardware/opencv_components.h"

namespace {

template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        // Handed back as a raw pointer; nothing here keeps or frees the object.
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

void RegisterImageComponents() {
    Register<CInstHttpGet>("CInstHttpGet");
    Register<CInstCapture>("CInstCapture");
    Register<CInstImShow>("CInstImShow");
    Register<CInstGaussianBlur>("CInstGaussianBlur");
}
