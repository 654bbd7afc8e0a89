/*
 * Connects class names with creation functions, so that the component factory can build the text
 * and list controls from a name. Registration has to run before the first such name is looked up.
 */
#include "components/gui/controls/text_list_components.h"

#include "catalogue/component_factory.h"
#include "components/gui/controls/drop_list.h"
#include "components/gui/controls/gui_test_component.h"
#include "components/gui/controls/popup_list.h"
#include "components/gui/controls/text_component.h"

void RegisterTextListComponents() {
    // The string equals the class's GetRuntimeClassName. Each function returns a new object that
    // it does not keep.
    RegisterComponentClass("CInstMultiLineEdit", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstMultiLineEdit(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstGuiPopupList", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiPopupList(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstGuiDropList", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiDropList(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstGTest", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGTest(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
