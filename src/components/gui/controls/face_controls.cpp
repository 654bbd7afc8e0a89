#include "components/gui/controls/face_controls.h"

#include "catalogue/component_factory.h"
#include "components/gui/controls/slider.h"

void RegisterFaceControls() {
    RegisterComponentClass("CInstGuiSlider", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiSlider(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
