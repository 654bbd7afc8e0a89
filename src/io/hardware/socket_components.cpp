/*
 * Registers the network client and server components by class name, so that the factory can build
 * them.
 */
#include "io/hardware/socket_components.h"

#include "catalogue/component_factory.h"
#include "io/hardware/network_socket_client.h"
#include "io/hardware/network_socket_server.h"

namespace {

// T must accept these five constructor arguments; the caller receives the new object.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterSocketComponents() {
    RegisterComponentClass("CInstNetworkClient", &Create<CInstNetworkClient>);
    RegisterComponentClass("CInstNetworkServer", &Create<CInstNetworkServer>);
}
