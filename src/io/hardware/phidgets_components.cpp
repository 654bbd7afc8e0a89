/*
 * Makes the Phidgets boards known to the component factory by class name. Register ties a name to
 * an instance of Create, which builds the board inside CPhidgetsBoard, so the factory hands out
 * that wrapper and not the plain board class.
 */
#include "io/hardware/phidgets_components.h"

#include "catalogue/component_factory.h"
#include "io/hardware/phidgets_interface_kits.h"
#include "io/hardware/phidgets_ir.h"
#include "io/hardware/phidgets_motion.h"
#include "io/hardware/phidgets_rfid_led.h"
#include "io/hardware/phidgets_sensors.h"
#include "io/hardware/phidgets_spatial.h"

namespace {

// T needs a constructor with these five arguments, which CPhidgetsBoard inherits. Creating T
// directly would skip the early ReleaseDevice, and a handler could then run while T's members are
// being destroyed.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new CPhidgetsBoard<T>(a.synth, a.parent, a.symbol, a.x, a.y);
}

template <class T> void Register(const char* className) {
    RegisterComponentClass(className, &Create<T>);
}

} // namespace

void RegisterPhidgetsComponents() {
    Register<CInstPhidgets8_8_8>("CInstPhidgets8_8_8");
    Register<CInstPhidgets0_0_4>("CInstPhidgets0_0_4");
    Register<CInstPhidgets0_0_8>("CInstPhidgets0_0_8");
    Register<CInstPhidgets0_16_16>("CInstPhidgets0_16_16");
    Register<CInstPhidgetsTouch>("CInstPhidgetsTouch");
    Register<CInstPhidgets8_8_8LCD>("CInstPhidgets8_8_8LCD");
    Register<CInstPhidgetsRFID>("CInstPhidgetsRFID");
    Register<CInstPhidgetsLED>("CInstPhidgetsLED");
    Register<CInstPhidgetsIR>("CInstPhidgetsIR");
    // motion boards
    Register<CInstPhidgetsAdvServo>("CInstPhidgetsAdvServo");
    Register<CInstPhidgetsStepper>("CInstPhidgetsStepper");
    Register<CInstPhidgetsMotorControl>("CInstPhidgetsMotorControl");
    Register<CInstPhidgetsEncoder>("CInstPhidgetsEncoder");
    // accelerometer and temperature
    Register<CInstPhidgetsAccel>("CInstPhidgetsAccel");
    Register<CInstPhidgetsTemp>("CInstPhidgetsTemp");
    // spatial
    Register<CInstPhidgetsSpatial>("CInstPhidgetsSpatial");
}
