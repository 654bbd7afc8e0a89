/*
 * Registers the serial-port components by class name, each with a function that builds it.
 */
#include "io/hardware/serial_components.h"

#include "catalogue/component_factory.h"
#include "io/hardware/com_port_string.h"
#include "io/hardware/com_receive.h"
#include "io/hardware/com_send.h"

namespace {

// Gives each class a creator of the same signature. T needs a constructor taking these five
// arguments, and the caller receives the new object as a plain pointer.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterSerialComponents() {
    RegisterComponentClass("CInstComPortRcv", &Create<CInstComPortRcv>);
    RegisterComponentClass("CInstComPortRcvString", &Create<CInstComPortRcvString>);
    RegisterComponentClass("CInstComPort", &Create<CInstComPort>);
    RegisterComponentClass("CInstComPortSndString", &Create<CInstComPortSndString>);
    RegisterComponentClass("CInstComPortString", &Create<CInstComPortString>);
}
