/*
 * Connects the interface kits, the touch board and the text display to the component's numbered
 * inputs and outputs. Board values come in on the library's thread, where OnDeviceValue and
 * OnDeviceState check the channel and post an event whose index is the output number. OnSyncEvent
 * stores the value and triggers that output, and the R2L methods answer from the stored copy. In
 * the other direction L2R_TriggerId pulls an input's value and writes it to the board, which must
 * be attached.
 */
#include "io/hardware/phidgets_interface_kits.h"

#include <algorithm>
#include <string>

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

// Capturing by reference is sound here: WithSelf runs the lambda before it returns, and only the
// posted event outlives the call.
int SensorHandler(PhidgetHandle, void* user, int index, int value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsIfKit>(
        user, [&](CInstPhidgetsIfKit* c) { c->OnDeviceValue(index, value); });
}

int InputHandler(PhidgetHandle, void* user, int index, int state) {
    return CInstPhidgets::WithSelf<CInstPhidgetsIfKit>(
        user, [&](CInstPhidgetsIfKit* c) { c->OnDeviceState(index, state); });
}

// Stores a bool event's value in flags[index - first] and answers whether it was one.
bool StoreBool(SyncEvent* event, int first, bool* flags, int count) {
    // With first 9, event 12 sets flags[3]. Attach and detach events (0 and -1) give a negative i
    // and are refused, so the caller can pass them to the base.
    const int i = event->m_index - first;
    BYTE* value = event->GetBool();
    if (i < 0 || i >= count || !value)
        return false;
    flags[i] = *value != 0;
    return true;
}

// Takes a long long so that a caller can subtract from an int input without overflow before the
// value is limited.
int Clamp(long long v, int low, int high) {
    return int(std::clamp<long long>(v, low, high));
}

} // namespace

// ---- Kit base -----------------------------------------------------------------------------

CInstPhidgetsIfKit::CInstPhidgetsIfKit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                       int digitalOutputs)
    : CInstPhidgets(synth, parent, symbol, x, y), m_digitalOutputs(digitalOutputs) {}

void CInstPhidgetsIfKit::CreateDevice() {
    CPhidgetInterfaceKit_create(&m_hPhidget);
}

void CInstPhidgetsIfKit::SetHandlers() {
    CPhidgetInterfaceKit_set_OnSensorChange_Handler(m_hPhidget, SensorHandler, m_pSelf);
    CPhidgetInterfaceKit_set_OnInputChange_Handler(m_hPhidget, InputHandler, m_pSelf);
    // The base adds attach and detach; without them m_bAttached would never become true and no
    // setting would reach the board.
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsIfKit::L2R_TriggerId(int id, int in) {
    // Input 2 + n drives digital output n: with 8 outputs, inputs 2 to 9 belong here and the rest,
    // Start among them, go to the base.
    if (in < 2 || in >= 2 + m_digitalOutputs) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    // A change made while no board is attached is not lost for a linked input: the base replays it
    // after the attach.
    if (!GetSynth() || !m_bAttached || !CheckPhidgetDll(true, true))
        return;
    CPhidgetInterfaceKit_setOutputState(m_hPhidget, in - 2, GetInput(in)->R2L_GetBoolean(id) ? 1 : 0);
}

// ---- 8/8/8 --------------------------------------------------------------------------------

CInstPhidgets8_8_8::CInstPhidgets8_8_8(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstPhidgetsIfKit(synth, parent, symbol, x, y, 8) {}

void CInstPhidgets8_8_8::OnAttach() {
    // Set before the attach event is posted, while still on the library's thread.
    for (int sensor = 0; sensor < 8; ++sensor)
        CPhidgetInterfaceKit_setSensorChangeTrigger(m_hPhidget, sensor, 1); // every change reported
    CInstPhidgets::OnAttach();
}

void CInstPhidgets8_8_8::OnDeviceValue(int sensor, int value) {
    // Sensors 0 to 7 become events 1 to 8, which leaves 0 free for the attach event.
    if (sensor >= 0 && sensor < 8)
        PostEvent(new SyncEventInt(value, sensor + 1));
}

void CInstPhidgets8_8_8::OnDeviceState(int input, int state) {
    // Digital inputs follow the sensors: input 0 is event 9, input 7 is event 16.
    if (input >= 0 && input < 8)
        PostEvent(new SyncEventBool(state == 1, input + 9));
}

void CInstPhidgets8_8_8::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    if (i >= 1 && i <= 8 && event->GetInt()) {
        // Stored before the output is triggered, so that whoever pulls the value in response gets
        // the new one.
        m_sensorValues[i - 1] = *event->GetInt();
        SendOutput(i);
    } else if (StoreBool(event, 9, m_digitalInputs, 8)) {
        SendOutput(i);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

int CInstPhidgets8_8_8::R2L_GetInt(int /*id*/, int out) {
    // Outputs without an integer value read 0.
    return out >= 1 && out <= 8 ? m_sensorValues[out - 1] : 0;
}

bool CInstPhidgets8_8_8::R2L_GetBoolean(int id, int out) {
    if (out >= 9 && out <= 16)
        return m_digitalInputs[out - 9];
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

// ---- 0/16/16 ------------------------------------------------------------------------------

void CInstPhidgets0_16_16::OnDeviceState(int input, int state) {
    // This kit reports no sensors, so its digital inputs start at event 1: input 15 is event 16.
    if (input >= 0 && input < 16)
        PostEvent(new SyncEventBool(state == 1, input + 1));
}

void CInstPhidgets0_16_16::OnSyncEvent(SyncEvent* event) {
    if (StoreBool(event, 1, m_digitalInputs, 16))
        SendOutput(event->m_index);
    else
        CInstPhidgets::OnSyncEvent(event);
}

bool CInstPhidgets0_16_16::R2L_GetBoolean(int id, int out) {
    if (out >= 1 && out <= 16)
        return m_digitalInputs[out - 1];
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

// ---- Touch board --------------------------------------------------------------------------

void CInstPhidgetsTouch::OnAttach() {
    CPhidgetInterfaceKit_setSensorChangeTrigger(m_hPhidget, 0, 1);
    CInstPhidgets::OnAttach();
}

void CInstPhidgetsTouch::OnDeviceValue(int sensor, int value) {
    if (sensor == 0)
        PostEvent(new SyncEventInt(value, 3));
}

void CInstPhidgetsTouch::OnDeviceState(int input, int state) {
    if (input == 0 || input == 1) // proximity, touch
        PostEvent(new SyncEventBool(state == 1, input + 1));
}

void CInstPhidgetsTouch::OnSyncEvent(SyncEvent* event) {
    // Events 1 and 2 carry the proximity and touch flags, 3 the sensor value; the type check sends
    // an event with another payload to the base.
    const int i = event->m_index;
    if (i == 3 && event->GetInt()) {
        m_value = *event->GetInt();
        SendOutput(3);
    } else if ((i == 1 || i == 2) && event->GetBool()) {
        (i == 1 ? m_near : m_touched) = *event->GetBool() != 0;
        SendOutput(i);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

int CInstPhidgetsTouch::R2L_GetInt(int /*id*/, int out) {
    return out == 3 ? m_value : 0;
}

bool CInstPhidgetsTouch::R2L_GetBoolean(int id, int out) {
    if (out == 1)
        return m_near;
    if (out == 2)
        return m_touched;
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

// ---- Text display -------------------------------------------------------------------------

void CInstPhidgets8_8_8LCD::CreateDevice() {
    CPhidgetTextLCD_create(&m_hPhidget);
}

void CInstPhidgets8_8_8LCD::L2R_TriggerId(int id, int in) {
    if (!CheckPhidgetDll(true, true) || !GetSynth())
        return;
    // Inputs 0 and 1, Start and serial number, go to the base and so work before a board is
    // attached.
    if (in < 2 || in > 7) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    if (!m_bAttached)
        return;
    CInstInput* input = GetInput(in);
    switch (in) {
    case 2: {
        CInstInput* pos = GetInput(3);
        int position = pos->R2L_GetInt(id);
        // An unlinked position means the whole display, while a linked 0 writes only the first
        // character cell.
        if (position == 0 && pos->GetLinkCount() == 0)
            position = -1;
        SetText(input->R2L_GetString(id), position);
        break;
    }
    case 4: {
        // 0 hides the cursor, 1 shows it steady, 2 or more shows it blinking.
        const int v = input->R2L_GetInt(id);
        CPhidgetTextLCD_setCursorOn(m_hPhidget, v != 0);
        CPhidgetTextLCD_setCursorBlink(m_hPhidget, v > 1);
        break;
    }
    case 5:
        CPhidgetTextLCD_setBacklight(m_hPhidget, input->R2L_GetBoolean(id) ? 1 : 0);
        break;
    case 6: // the board takes the complement
        // An input of 55 sets 200, and 300 gives -45, held to 0. The LL keeps the subtraction from
        // overflowing for a very low input.
        CPhidgetTextLCD_setContrast(m_hPhidget, Clamp(255LL - input->R2L_GetInt(id), 0, 255));
        break;
    case 7:
        CPhidgetTextLCD_setBrightness(m_hPhidget, Clamp(input->R2L_GetInt(id), 0, 255));
        break;
    default: // 3: the position is read when the text changes
        break;
    }
}

void CInstPhidgets8_8_8LCD::SetText(CString text, int position) {
    auto writeRow = [this](int row, const std::string& s) {
        // The library takes a writable, null-terminated buffer, so the constant text is copied
        // first.
        std::string buffer = s;
        CPhidgetTextLCD_setDisplayString(m_hPhidget, row, buffer.data());
    };
    // Empty text clears both rows whatever the position; past this point text[0] exists.
    if (text.IsEmpty()) {
        writeRow(0, "");
        writeRow(1, "");
        return;
    }
    text.Replace("\r\n", "\n");
    if (position != -1) {
        if (position < 0 || position > 39)
            return;
        // Position 25 is row 1, column 5. Only the first character of the text is written, and the
        // cast keeps codes above 127 from turning negative.
        CPhidgetTextLCD_setDisplayCharacter(m_hPhidget, position / 20, position % 20,
                                            static_cast<unsigned char>(text[0]));
        return;
    }
    const std::string all = text.GetString();
    std::string row0, row1;
    // A line break decides where row 1 starts; without one the text is split after 20 characters,
    // so 30 characters give 20 and 10.
    const size_t lineBreak = all.find('\n');
    if (lineBreak == std::string::npos) {
        row0 = all.substr(0, 20);
        row1 = all.size() > 20 ? all.substr(20) : std::string();
    } else {
        row0 = all.substr(0, lineBreak);
        row1 = all.substr(lineBreak + 1);
    }
    writeRow(0, row0);
    writeRow(1, row1);
}
