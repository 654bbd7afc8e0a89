// Every entry point of the Phidgets library that the board components call, as one table:
// PHIDGET21_ENTRY(name, (parameters), (arguments)). The first parameter, always named h, is the
// device handle (the handle's address for the create functions); a null one is refused.
// The loader and the tests' stand-in library are both made from this list.
#pragma once

// Applies the macro given as X to each library call in turn, so that the declarations, the pointer
// table, the symbol lookup and the wrappers all come from one list. The name is also the text
// handed to dlsym: a misspelt one still builds, but its pointer stays null and its wrapper answers
// kPhidgetUnavailable. The parameters are pasted into a function returning int, and the arguments
// must repeat their names in the same order, as in (h, serial) for CPhidget_open. The wrapper
// tests h by name, so an entry without it does not compile. Notes between entries must be block
// comments, because the lines are joined.
#define PHIDGET21_ENTRIES(X)                                                                                 \
    /* common to every board */                                                                             \
    X(CPhidget_open, (PhidgetHandle h, int serial), (h, serial))                                            \
    X(CPhidget_close, (PhidgetHandle h), (h))                                                                \
    X(CPhidget_delete, (PhidgetHandle h), (h))                                                              \
    X(CPhidget_getDeviceID, (PhidgetHandle h, int* id), (h, id))                                            \
    X(CPhidget_set_OnAttach_Handler, (PhidgetHandle h, PhidgetAttachHandler fn, void* user), (h, fn, user)) \
    X(CPhidget_set_OnDetach_Handler, (PhidgetHandle h, PhidgetAttachHandler fn, void* user), (h, fn, user)) \
    /* interface kits and the touch board */                                                                \
    X(CPhidgetInterfaceKit_create, (PhidgetHandle * h), (h))                                                \
    X(CPhidgetInterfaceKit_set_OnSensorChange_Handler, (PhidgetHandle h, PhidgetIntHandler fn, void* user), \
      (h, fn, user))                                                                                        \
    X(CPhidgetInterfaceKit_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntHandler fn, void* user),  \
      (h, fn, user))                                                                                        \
    X(CPhidgetInterfaceKit_setOutputState, (PhidgetHandle h, int index, int state), (h, index, state))      \
    X(CPhidgetInterfaceKit_setSensorChangeTrigger, (PhidgetHandle h, int index, int trigger),               \
      (h, index, trigger))                                                                                  \
    /* text display */                                                                                      \
    X(CPhidgetTextLCD_create, (PhidgetHandle * h), (h))                                                     \
    X(CPhidgetTextLCD_setDisplayString, (PhidgetHandle h, int row, char* text), (h, row, text))             \
    X(CPhidgetTextLCD_setDisplayCharacter, (PhidgetHandle h, int row, int column, unsigned char character), \
      (h, row, column, character))                                                                          \
    X(CPhidgetTextLCD_setCursorOn, (PhidgetHandle h, int on), (h, on))                                      \
    X(CPhidgetTextLCD_setCursorBlink, (PhidgetHandle h, int on), (h, on))                                   \
    X(CPhidgetTextLCD_setBacklight, (PhidgetHandle h, int on), (h, on))                                     \
    X(CPhidgetTextLCD_setContrast, (PhidgetHandle h, int value), (h, value))                                \
    X(CPhidgetTextLCD_setBrightness, (PhidgetHandle h, int value), (h, value))                              \
    /* servo controller */                                                                                  \
    X(CPhidgetAdvancedServo_create, (PhidgetHandle * h), (h))                                               \
    X(CPhidgetAdvancedServo_set_OnPositionChange_Handler,                                                  \
      (PhidgetHandle h, PhidgetDoubleHandler fn, void* user), (h, fn, user))                                \
    X(CPhidgetAdvancedServo_set_OnVelocityChange_Handler,                                                  \
      (PhidgetHandle h, PhidgetDoubleHandler fn, void* user), (h, fn, user))                                \
    X(CPhidgetAdvancedServo_getMotorCount, (PhidgetHandle h, int* count), (h, count))                       \
    X(CPhidgetAdvancedServo_getStopped, (PhidgetHandle h, int index, int* stopped), (h, index, stopped))    \
    X(CPhidgetAdvancedServo_getVelocityMin, (PhidgetHandle h, int index, double* value), (h, index, value)) \
    X(CPhidgetAdvancedServo_getVelocityMax, (PhidgetHandle h, int index, double* value), (h, index, value)) \
    X(CPhidgetAdvancedServo_getAccelerationMin, (PhidgetHandle h, int index, double* value),                \
      (h, index, value))                                                                                    \
    X(CPhidgetAdvancedServo_getAccelerationMax, (PhidgetHandle h, int index, double* value),                \
      (h, index, value))                                                                                    \
    X(CPhidgetAdvancedServo_getPositionMin, (PhidgetHandle h, int index, double* value), (h, index, value)) \
    X(CPhidgetAdvancedServo_getPositionMax, (PhidgetHandle h, int index, double* value), (h, index, value)) \
    X(CPhidgetAdvancedServo_setServoType, (PhidgetHandle h, int index, int type), (h, index, type))         \
    X(CPhidgetAdvancedServo_setEngaged, (PhidgetHandle h, int index, int on), (h, index, on))               \
    X(CPhidgetAdvancedServo_setSpeedRampingOn, (PhidgetHandle h, int index, int on), (h, index, on))        \
    X(CPhidgetAdvancedServo_setPosition, (PhidgetHandle h, int index, double value), (h, index, value))     \
    X(CPhidgetAdvancedServo_setVelocityLimit, (PhidgetHandle h, int index, double value), (h, index, value)) \
    X(CPhidgetAdvancedServo_setAcceleration, (PhidgetHandle h, int index, double value), (h, index, value)) \
    X(CPhidgetAdvancedServo_setPositionMin, (PhidgetHandle h, int index, double value), (h, index, value))  \
    X(CPhidgetAdvancedServo_setPositionMax, (PhidgetHandle h, int index, double value), (h, index, value))  \
    /* stepper controller */                                                                                \
    X(CPhidgetStepper_create, (PhidgetHandle * h), (h))                                                     \
    X(CPhidgetStepper_set_OnPositionChange_Handler, (PhidgetHandle h, PhidgetInt64Handler fn, void* user),  \
      (h, fn, user))                                                                                        \
    X(CPhidgetStepper_set_OnVelocityChange_Handler, (PhidgetHandle h, PhidgetDoubleHandler fn, void* user), \
      (h, fn, user))                                                                                        \
    X(CPhidgetStepper_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntHandler fn, void* user),       \
      (h, fn, user))                                                                                        \
    X(CPhidgetStepper_getMotorCount, (PhidgetHandle h, int* count), (h, count))                             \
    X(CPhidgetStepper_getStopped, (PhidgetHandle h, int index, int* stopped), (h, index, stopped))          \
    X(CPhidgetStepper_getCurrentPosition, (PhidgetHandle h, int index, long long* value), (h, index, value)) \
    X(CPhidgetStepper_getVelocity, (PhidgetHandle h, int index, double* value), (h, index, value))          \
    X(CPhidgetStepper_getVelocityMin, (PhidgetHandle h, int index, double* value), (h, index, value))       \
    X(CPhidgetStepper_getVelocityMax, (PhidgetHandle h, int index, double* value), (h, index, value))       \
    X(CPhidgetStepper_getAccelerationMin, (PhidgetHandle h, int index, double* value), (h, index, value))   \
    X(CPhidgetStepper_getAccelerationMax, (PhidgetHandle h, int index, double* value), (h, index, value))   \
    X(CPhidgetStepper_getCurrentMin, (PhidgetHandle h, int index, double* value), (h, index, value))        \
    X(CPhidgetStepper_getCurrentMax, (PhidgetHandle h, int index, double* value), (h, index, value))        \
    X(CPhidgetStepper_getPositionMin, (PhidgetHandle h, int index, long long* value), (h, index, value))    \
    X(CPhidgetStepper_getPositionMax, (PhidgetHandle h, int index, long long* value), (h, index, value))    \
    X(CPhidgetStepper_setEngaged, (PhidgetHandle h, int index, int on), (h, index, on))                     \
    X(CPhidgetStepper_setTargetPosition, (PhidgetHandle h, int index, long long value), (h, index, value))  \
    X(CPhidgetStepper_setVelocityLimit, (PhidgetHandle h, int index, double value), (h, index, value))      \
    X(CPhidgetStepper_setAcceleration, (PhidgetHandle h, int index, double value), (h, index, value))       \
    X(CPhidgetStepper_setCurrentLimit, (PhidgetHandle h, int index, double value), (h, index, value))       \
    /* motor controller */                                                                                  \
    X(CPhidgetMotorControl_create, (PhidgetHandle * h), (h))                                                \
    X(CPhidgetMotorControl_set_OnVelocityChange_Handler,                                                   \
      (PhidgetHandle h, PhidgetDoubleHandler fn, void* user), (h, fn, user))                                \
    X(CPhidgetMotorControl_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntHandler fn, void* user),  \
      (h, fn, user))                                                                                        \
    X(CPhidgetMotorControl_getMotorCount, (PhidgetHandle h, int* count), (h, count))                        \
    X(CPhidgetMotorControl_getVelocity, (PhidgetHandle h, int index, double* value), (h, index, value))     \
    X(CPhidgetMotorControl_getAccelerationMin, (PhidgetHandle h, int index, double* value),                 \
      (h, index, value))                                                                                    \
    X(CPhidgetMotorControl_getAccelerationMax, (PhidgetHandle h, int index, double* value),                 \
      (h, index, value))                                                                                    \
    X(CPhidgetMotorControl_setVelocity, (PhidgetHandle h, int index, double value), (h, index, value))      \
    X(CPhidgetMotorControl_setAcceleration, (PhidgetHandle h, int index, double value), (h, index, value))  \
    /* encoder */                                                                                           \
    X(CPhidgetEncoder_create, (PhidgetHandle * h), (h))                                                     \
    X(CPhidgetEncoder_set_OnPositionChange_Handler, (PhidgetHandle h, PhidgetEncoderHandler fn, void* user), \
      (h, fn, user))                                                                                        \
    X(CPhidgetEncoder_set_OnInputChange_Handler, (PhidgetHandle h, PhidgetIntHandler fn, void* user),       \
      (h, fn, user))                                                                                        \
    X(CPhidgetEncoder_getEncoderCount, (PhidgetHandle h, int* count), (h, count))                           \
    X(CPhidgetEncoder_getInputCount, (PhidgetHandle h, int* count), (h, count))                             \
    X(CPhidgetEncoder_getPosition, (PhidgetHandle h, int index, int* value), (h, index, value))             \
    X(CPhidgetEncoder_getIndexPosition, (PhidgetHandle h, int index, int* value), (h, index, value))        \
    X(CPhidgetEncoder_setEnabled, (PhidgetHandle h, int index, int on), (h, index, on))                     \
    X(CPhidgetEncoder_setPosition, (PhidgetHandle h, int index, int value), (h, index, value))              \
    /* accelerometer */                                                                                     \
    X(CPhidgetAccelerometer_create, (PhidgetHandle * h), (h))                                               \
    X(CPhidgetAccelerometer_set_OnAccelerationChange_Handler,                                              \
      (PhidgetHandle h, PhidgetDoubleHandler fn, void* user), (h, fn, user))                                \
    X(CPhidgetAccelerometer_setAccelerationChangeTrigger, (PhidgetHandle h, int index, double value),       \
      (h, index, value))                                                                                    \
    /* temperature sensor */                                                                                \
    X(CPhidgetTemperatureSensor_create, (PhidgetHandle * h), (h))                                           \
    X(CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler,                                           \
      (PhidgetHandle h, PhidgetDoubleHandler fn, void* user), (h, fn, user))                                \
    X(CPhidgetTemperatureSensor_getAmbientTemperature, (PhidgetHandle h, double* value), (h, value))        \
    X(CPhidgetTemperatureSensor_setThermocoupleType, (PhidgetHandle h, int index, int type),                 \
      (h, index, type))                                                                                      \
    X(CPhidgetTemperatureSensor_setTemperatureChangeTrigger, (PhidgetHandle h, int index, double value),    \
      (h, index, value))                                                                                    \
    /* spatial */                                                                                           \
    X(CPhidgetSpatial_create, (PhidgetHandle * h), (h))                                                     \
    X(CPhidgetSpatial_set_OnSpatialData_Handler, (PhidgetHandle h, PhidgetSpatialHandler fn, void* user),   \
      (h, fn, user))                                                                                        \
    X(CPhidgetSpatial_getAccelerationAxisCount, (PhidgetHandle h, int* count), (h, count))                  \
    X(CPhidgetSpatial_getGyroAxisCount, (PhidgetHandle h, int* count), (h, count))                          \
    X(CPhidgetSpatial_getCompassAxisCount, (PhidgetHandle h, int* count), (h, count))                       \
    X(CPhidgetSpatial_setDataRate, (PhidgetHandle h, int ms), (h, ms))                                      \
    X(CPhidgetSpatial_zeroGyro, (PhidgetHandle h), (h))                                                     \
    /* RFID reader */                                                                                       \
    X(CPhidgetRFID_create, (PhidgetHandle * h), (h))                                                        \
    X(CPhidgetRFID_set_OnTag_Handler, (PhidgetHandle h, PhidgetTagHandler fn, void* user), (h, fn, user))   \
    X(CPhidgetRFID_set_OnTagLost_Handler, (PhidgetHandle h, PhidgetTagHandler fn, void* user),               \
      (h, fn, user))                                                                                         \
    X(CPhidgetRFID_getAntennaOn, (PhidgetHandle h, int* on), (h, on))                                       \
    X(CPhidgetRFID_setAntennaOn, (PhidgetHandle h, int on), (h, on))                                        \
    X(CPhidgetRFID_setLEDOn, (PhidgetHandle h, int on), (h, on))                                            \
    X(CPhidgetRFID_setOutputState, (PhidgetHandle h, int index, int state), (h, index, state))              \
    /* LED 64 */                                                                                            \
    X(CPhidgetLED_create, (PhidgetHandle * h), (h))                                                         \
    X(CPhidgetLED_getLEDCount, (PhidgetHandle h, int* count), (h, count))                                   \
    X(CPhidgetLED_getDiscreteLED, (PhidgetHandle h, int index, int* value), (h, index, value))              \
    X(CPhidgetLED_setDiscreteLED, (PhidgetHandle h, int index, int value), (h, index, value))               \
    X(CPhidgetLED_setVoltage, (PhidgetHandle h, int code), (h, code))                                       \
    X(CPhidgetLED_setCurrentLimit, (PhidgetHandle h, int code), (h, code))                                  \
    /* infrared */                                                                                          \
    X(CPhidgetIR_create, (PhidgetHandle * h), (h))                                                          \
    X(CPhidgetIR_set_OnCode_Handler, (PhidgetHandle h, PhidgetIRCodeHandler fn, void* user), (h, fn, user)) \
    X(CPhidgetIR_set_OnLearn_Handler, (PhidgetHandle h, PhidgetIRLearnHandler fn, void* user),               \
      (h, fn, user))                                                                                         \
    X(CPhidgetIR_Transmit, (PhidgetHandle h, unsigned char* data, PhidgetIRCodeInfo* info), (h, data, info))
