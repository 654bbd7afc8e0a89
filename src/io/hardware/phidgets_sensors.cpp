/*
 * Brings acceleration and temperature readings into the schematic and sends settings back. A
 * library callback narrows the reading to float and posts it as an event whose index is also the
 * output number. OnSyncEvent stores it and fires that output, so pulls of measured channels never
 * touch the board; ambient temperature is the exception. Settings are pulled from an input and
 * written to the board while it is attached. Both classes offset channel numbers differently for
 * inputs and outputs, so the index arithmetic must change together.
 */
#include "io/hardware/phidgets_sensors.h"

#include "model/inst_input.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

int AccelerationHandler(PhidgetHandle, void* user, int index, double value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsAccel>(
        user, [&](CInstPhidgetsAccel* c) { c->OnDeviceValue(index, float(value)); });
}

int TemperatureHandler(PhidgetHandle, void* user, int index, double value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsTemp>(
        user, [&](CInstPhidgetsTemp* c) { c->OnDeviceValue(index, float(value)); });
}

// The change trigger an input asks for: its value, -1 (none) for 0 on an input without links.
float Sensitivity(CInstInput* input, int id) {
    const float v = input->R2L_GetFloat(id);
    // Zero is a valid trigger when something is linked, so the link count tells it from an input
    // left alone. Linked 0 gives 0 and is sent; unlinked 0 gives -1 and the callers skip it;
    // unlinked 0.5 is still sent as 0.5.
    return v == 0.0f && input->GetLinkCount() == 0 ? -1.0f : v;
}

} // namespace

// ---- Accelerometer ------------------------------------------------------------------------

void CInstPhidgetsAccel::CreateDevice() {
    CPhidgetAccelerometer_create(&m_hPhidget);
}

void CInstPhidgetsAccel::SetHandlers() {
    CPhidgetAccelerometer_set_OnAccelerationChange_Handler(m_hPhidget, AccelerationHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsAccel::OnDeviceValue(int axis, float value) {
    // Axes 0 to 2 become events 1 to 3. Without the check an axis of -1 would post event 0, which
    // has another meaning for the base.
    if (axis >= 0 && axis < 3)
        PostEvent(new SyncEventFloat(value, axis + 1));
}

void CInstPhidgetsAccel::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    // Both index and payload must fit before m_axes is written, which also keeps i - 1 within its
    // three elements.
    if (i >= 1 && i <= 3 && event->GetFloat()) {
        m_axes[i - 1] = *event->GetFloat();
        SendOutput(i);
    }
    // The base sees axis events too, after they have been stored.
    CInstPhidgets::OnSyncEvent(event);
}

void CInstPhidgetsAccel::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    // Inputs 2 to 4 hold the change triggers of axes 0 to 2.
    if (in >= 2 && in <= 4)
        SetSensitivity(in - 2);
    else
        CInstPhidgets::L2R_TriggerId(id, in);
}

void CInstPhidgetsAccel::SetSensitivity(int axis) {
    CInstInput* input = GetInput(axis + 2);
    if (!input || !m_bAttached || !CheckPhidgetDll(true, true))
        return;
    // No trigger id is passed in, so the pull takes a fresh one. A negative result leaves the
    // board's present trigger alone.
    const float v = Sensitivity(input, NextTriggerId());
    if (v >= 0.0f)
        CPhidgetAccelerometer_setAccelerationChangeTrigger(m_hPhidget, axis, v);
}

float CInstPhidgetsAccel::R2L_GetFloat(int /*id*/, int out) {
    return out >= 1 && out <= 3 ? m_axes[out - 1] : 0.0f;
}

// ---- Temperature --------------------------------------------------------------------------

void CInstPhidgetsTemp::CreateDevice() {
    CPhidgetTemperatureSensor_create(&m_hPhidget);
}

void CInstPhidgetsTemp::SetHandlers() {
    CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler(m_hPhidget, TemperatureHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsTemp::OnDeviceValue(int input, float value) {
    // Channels 0 to 3 post as 2 to 5, because output 1 is the ambient temperature, which is pulled
    // and not posted.
    if (input >= 0 && input < 4)
        PostEvent(new SyncEventFloat(value, input + 2));
}

void CInstPhidgetsTemp::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    if (i >= 2 && i <= 5 && event->GetFloat()) {
        m_temperatures[i - 2] = *event->GetFloat();
        SendOutput(i);
    }
    CInstPhidgets::OnSyncEvent(event);
}

void CInstPhidgetsTemp::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    // Inputs 2 to 5 choose the thermocouple type and 6 to 9 the change trigger, both for channels
    // 0 to 3: input 7 sets the trigger of channel 1.
    if (in >= 2 && in <= 5)
        SetThermocoupleType(in - 2);
    else if (in >= 6 && in <= 9)
        SetSensitivity(in - 6);
    else
        CInstPhidgets::L2R_TriggerId(id, in);
}

int CInstPhidgetsTemp::ThermocoupleType(const CString& text) {
    if (text == "J")
        return 2;
    if (text == "E")
        return 3;
    if (text == "T")
        return 4;
    return 1;
}

void CInstPhidgetsTemp::SetThermocoupleType(int input) {
    CInstInput* in = GetInput(input + 2);
    // The type is sent just while the board is attached; a text that arrives earlier is not
    // remembered here.
    if (!in || !m_bAttached || !CheckPhidgetDll(true, true))
        return;
    CPhidgetTemperatureSensor_setThermocoupleType(m_hPhidget, input,
                                                  ThermocoupleType(in->R2L_GetString(NextTriggerId())));
}

void CInstPhidgetsTemp::SetSensitivity(int input) {
    CInstInput* in = GetInput(input + 6);
    if (!in || !m_bAttached || !CheckPhidgetDll(true, true))
        return;
    const float v = Sensitivity(in, NextTriggerId());
    if (v >= 0.0f)
        CPhidgetTemperatureSensor_setTemperatureChangeTrigger(m_hPhidget, input, v);
}

float CInstPhidgetsTemp::R2L_GetFloat(int /*id*/, int out) {
    if (out == 1) {
        // Starts at 0, which is what a pull returns when the board is detached or the library
        // check fails.
        double ambient = 0.0;
        if (m_bAttached && CheckPhidgetDll(true, true))
            CPhidgetTemperatureSensor_getAmbientTemperature(m_hPhidget, &ambient);
        return float(ambient);
    }
    return out >= 2 && out <= 5 ? m_temperatures[out - 2] : 0.0f;
}
