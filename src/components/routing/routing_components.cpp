#include "components/routing/routing_components.h"

#include "catalogue/component_factory.h"
#include "components/routing/bus_create.h"
#include "components/routing/bus_extract.h"
#include "components/routing/multiplexer.h"
#include "components/routing/selector.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "engine/component_calls.h"

void RegisterRoutingComponents() {
    RegisterComponentClass("CInstWirelessOut", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstWirelessOut(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstWirelessIn", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstWirelessIn(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstMultiplexer", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstMultiplexer(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstNSelIn", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstNSelIn(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstBusGroup", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstBusGroup(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstBusEnd", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstBusEnd(a.synth, a.parent, a.symbol, a.x, a.y);
    });

    CEngineComponentCalls calls;
    calls.wirelessDetachReceivers = [](CInstWirelessOut* out) { out->DetachReceivers(); };
    calls.wirelessRelink = [](CInstWirelessOut* out) { out->Relink(); };
    calls.wirelessResolveSavedReceivers = [](CInstWirelessOut* out) { out->ResolveSavedReceivers(); };
    SetEngineComponentCalls(calls);
}
