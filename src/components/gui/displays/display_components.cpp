/*
 * Registers the creators of Mono to Graph, the plot displays and the poly display under their
 * class names, so the component factory can build them.
 */
#include "components/gui/displays/display_components.h"

#include "catalogue/component_factory.h"
#include "components/gui/displays/displays.h"
#include "components/gui/displays/mono_to_graph.h"
#include "components/gui/displays/poly_display.h"

void RegisterDisplayComponents() {
    RegisterMonoToGraph();
    RegisterDisplays();
    RegisterComponentClass("CInstPolyDisplay", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPolyDisplay(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}
