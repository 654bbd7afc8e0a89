/*
 * Registers the holder classes with the factory through one template, which supplies the creating
 * function for whatever class it is given.
 */
#include "components/gui/controls/holder_components.h"

#include "catalogue/component_factory.h"
#include "components/gui/controls/colour_component.h"
#include "components/gui/controls/multiline_edit.h"
#include "components/gui/controls/value_holders.h"

namespace {

// T needs a constructor taking synth, parent, symbol, x and y. The name and T are paired by hand
// at the call.
template <class T> void Register(const char* className) {
    RegisterComponentClass(className, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

void RegisterHolderComponents() {
    Register<CInstEditString>("CInstEditString");
    Register<CInstEditInt>("CInstEditInt");
    Register<CInstEditFloat>("CInstEditFloat");
    Register<CInstEditBool>("CInstEditBool");
    Register<CInstLowLevel>("CInstLowLevel");
    Register<CInstColour>("CInstColour");
    Register<CInstEditML>("CInstEditML");
}
