/*
 * Connects a tag reader and an LED board to the schematic. For the reader, library callbacks reach
 * the component through the user pointer and post numbered sync events. OnSyncEvent later stores
 * each value and fires the output of the same number, and pulls read the stored members. Schematic
 * inputs run the other way: L2R_TriggerId pulls the input and writes the result straight to the
 * device handle. The LED board registers no callback here, so it queries the board on event 0 and
 * when an LED is selected.
 */
#include "io/hardware/phidgets_rfid_led.h"

#include <algorithm>

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

// Formats the five tag bytes before looking up the component, so the event carries its own text
// and not the library's buffer. Each byte gives two lowercase digits with its leading zero kept:
// 0x01 followed by 0xAB reads "01ab".
int TagHandler(PhidgetHandle, void* user, unsigned char* tag) {
    if (!tag)
        return 0;
    CString text;
    text.Format("%02x%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3], tag[4]);
    return CInstPhidgets::WithSelf<CInstPhidgetsRFID>(user,
                                                      [&](CInstPhidgetsRFID* c) { c->OnDeviceValue(text); });
}

// The lost tag's bytes are ignored, because OnDeviceState clears the flag and the text whichever
// tag it was.
int TagLostHandler(PhidgetHandle, void* user, unsigned char*) {
    return CInstPhidgets::WithSelf<CInstPhidgetsRFID>(user, [](CInstPhidgetsRFID* c) { c->OnDeviceState(); });
}

// Code n + 1 of the board's four voltage or current steps, from the input's 0..3.
int StepCode(int v) {
    // The sum is made in long long so that INT_MAX + 1 cannot overflow before the clamp. An input
    // of 2 gives 3, -5 gives 1 and 9 gives 4.
    return int(std::clamp<long long>(v + 1LL, 1, 4));
}

} // namespace

// ---- RFID ---------------------------------------------------------------------------------

void CInstPhidgetsRFID::CreateDevice() {
    CPhidgetRFID_create(&m_hPhidget);
}

void CInstPhidgetsRFID::SetHandlers() {
    // m_pSelf comes back as the handlers' user argument, which WithSelf turns into the component
    // again.
    CPhidgetRFID_set_OnTag_Handler(m_hPhidget, TagHandler, m_pSelf);
    CPhidgetRFID_set_OnTagLost_Handler(m_hPhidget, TagLostHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsRFID::OnDeviceValue(const CString& tag) {
    // The flag goes first. Handled in this order, output 2 fires while m_tag still holds the
    // earlier text, and output 3 announces the new one.
    PostEvent(new SyncEventBool(true, 2));
    PostEvent(new SyncEventString(tag, 3));
}

void CInstPhidgetsRFID::OnDeviceState() {
    PostEvent(new SyncEventBool(false, 2));
    PostEvent(new SyncEventString(CString(), 3));
}

void CInstPhidgetsRFID::OnSyncEvent(SyncEvent* event) {
    switch (event->m_index) {
    case 2:
        // GetBool yields a pointer, null when the event carries no bool; such an event changes
        // nothing.
        if (event->GetBool()) {
            m_found = *event->GetBool() != 0;
            SendOutput(2);
        }
        break;
    case 3:
        if (event->GetString()) {
            m_tag = *event->GetString();
            SendOutput(3);
        }
        break;
    case 0:
    case -1: {
        // The base handles the event first, then the antenna state is read back from the board, so
        // output 1 follows the device and not the last request.
        CInstPhidgets::OnSyncEvent(event);
        int on = 0; // a failed query, as after a detach, reads off
        CPhidgetRFID_getAntennaOn(m_hPhidget, &on);
        m_antenna = on == 1;
        SendOutput(1);
        break;
    }
    default:
        CInstPhidgets::OnSyncEvent(event);
        break;
    }
}

void CInstPhidgetsRFID::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    switch (in) {
    case 2:
        // The requested state is stored and shown at once; the next event 0 or -1 replaces it with
        // what the board reports.
        m_antenna = GetInput(2)->R2L_GetBoolean(id);
        CPhidgetRFID_setAntennaOn(m_hPhidget, m_antenna ? 1 : 0);
        SendOutput(1);
        break;
    case 3:
        CPhidgetRFID_setLEDOn(m_hPhidget, GetInput(3)->R2L_GetBoolean(id) ? 1 : 0);
        break;
    case 4:
    case 5:
        // Inputs 4 and 5 drive the board's digital outputs 0 and 1.
        CPhidgetRFID_setOutputState(m_hPhidget, in - 4, GetInput(in)->R2L_GetBoolean(id) ? 1 : 0);
        break;
    default:
        CInstPhidgets::L2R_TriggerId(id, in);
        break;
    }
}

bool CInstPhidgetsRFID::R2L_GetBoolean(int id, int out) {
    if (out == 1)
        return m_antenna;
    if (out == 2)
        return m_found;
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

CString CInstPhidgetsRFID::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    return out == 3 ? m_tag : CString();
}

// ---- LED 64 -------------------------------------------------------------------------------

void CInstPhidgetsLED::CreateDevice() {
    CPhidgetLED_create(&m_hPhidget);
}

void CInstPhidgetsLED::OnSyncEvent(SyncEvent* event) {
    CInstPhidgets::OnSyncEvent(event);
    // The LED count is asked for after the base has dealt with event 0.
    if (event->m_index == 0) {
        CPhidgetLED_getLEDCount(m_hPhidget, &m_count);
        SendOutput(1);
    }
}

void CInstPhidgetsLED::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    // Inputs 0 and 1 belong to the base and work without a board; the later ones need it attached.
    if (in < 2) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    if (!m_bAttached)
        return;
    CInstInput* input = GetInput(in);
    switch (in) {
    case 2:
        m_selected = input->R2L_GetInt(id);
        // Selecting an LED fetches its present brightness, so output 2 shows the new LED's value
        // and not the one last written.
        CPhidgetLED_getDiscreteLED(m_hPhidget, m_selected, &m_luminance);
        if (CInstOutput* out = GetOutput(2))
            out->L2R_TriggerId(id); // in the same wave
        break;
    case 3:
        // Brightness is a percentage: 150 is stored and sent as 100, -3 as 0. It goes to the LED
        // last chosen through input 2, or to LED 0 before a choice.
        m_luminance = std::clamp(input->R2L_GetInt(id), 0, 100);
        CPhidgetLED_setDiscreteLED(m_hPhidget, m_selected, m_luminance);
        if (CInstOutput* out = GetOutput(2))
            out->L2R_TriggerId(id);
        break;
    case 4:
        CPhidgetLED_setVoltage(m_hPhidget, StepCode(input->R2L_GetInt(id)));
        break;
    case 5:
        CPhidgetLED_setCurrentLimit(m_hPhidget, StepCode(input->R2L_GetInt(id)));
        break;
    default:
        CInstPhidgets::L2R_TriggerId(id, in);
        break;
    }
}

int CInstPhidgetsLED::R2L_GetInt(int /*id*/, int out) {
    if (out == 1)
        return m_count;
    if (out == 2)
        return m_luminance;
    return 0;
}
