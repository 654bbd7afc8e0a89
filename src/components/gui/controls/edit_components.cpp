/*
 * Registers two editing components with the factory, pairing each class name with a function that
 * builds a new instance from the synth, parent, symbol and position given.
 */
#include "components/gui/controls/edit_components.h"

#include "catalogue/component_factory.h"
#include "components/gui/controls/edit_control.h"
#include "components/gui/controls/trigger_button.h"

void RegisterEditControlComponents() {
    RegisterComponentClass("CInstButtonTrigger", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstButtonTrigger(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstGuiEdit", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiEdit(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
