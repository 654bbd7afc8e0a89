/*
 * Lets the factory build the slider and the ADSR control from their class names, handing each
 * constructor the synth, parent, symbol and position it was given.
 */
#include "components/gui/controls/face_controls.h"

#include "catalogue/component_factory.h"
#include "components/gui/controls/adsr_control.h"
#include "components/gui/controls/slider.h"

void RegisterFaceControls() {
    RegisterComponentClass("CInstGuiSlider", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiSlider(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstGuiADSR2", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiADSR2(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
