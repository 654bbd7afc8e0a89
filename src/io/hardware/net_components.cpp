/*
 * Registers a creating function for the network client and server, so that each can be made from
 * its class name.
 */
#include "io/hardware/net_components.h"

#include "catalogue/component_factory.h"
#include "io/hardware/network_client.h"
#include "io/hardware/network_server.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterNetComponents() {
    RegisterComponentClass("CInstClient", &Create<CInstClient>);
    RegisterComponentClass("CInstServer", &Create<CInstServer>);
}
