/*
 * Connects servo, stepper, DC motor and encoder boards to the component's outputs through the
 * Phidgets C library. The library calls a free handler on its own thread; the handler finds the
 * component from the user pointer, and the component posts the report as an event whose index is
 * the output number. OnSyncEvent later stores the value in a member and sends the output, and the
 * R2L getters return that member. In the other direction L2R_TriggerId turns inputs from 2 up into
 * library calls for the selected motor or encoder, while lower inputs go to the base class. Both
 * threads use m_selected, so it is atomic.
 */
#include "io/hardware/phidgets_motion.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

// The user pointer is the m_pSelf given at registration, and the result of WithSelf goes back to
// the library. The double is narrowed to float, the type the posted event carries.
int ServoPositionHandler(PhidgetHandle, void* user, int index, double value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsAdvServo>(
        user, [&](CInstPhidgetsAdvServo* c) { c->OnDeviceValue(index, float(value)); });
}

int ServoVelocityHandler(PhidgetHandle, void* user, int index, double value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsAdvServo>(
        user, [&](CInstPhidgetsAdvServo* c) { c->OnDeviceState(index, float(value)); });
}

// Passes the position on in its full 64 bits; OnDeviceValue cuts it to the int that the output
// carries.
int StepperPositionHandler(PhidgetHandle, void* user, int index, long long value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsStepper>(
        user, [&](CInstPhidgetsStepper* c) { c->OnDeviceValue(index, value); });
}

int StepperVelocityHandler(PhidgetHandle, void* user, int index, double value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsStepper>(
        user, [&](CInstPhidgetsStepper* c) { c->OnDeviceState(index, float(value)); });
}

// Here index is a digital input, not a motor, so OnDeviceInput does not compare it with the
// selection.
int StepperInputHandler(PhidgetHandle, void* user, int index, int state) {
    return CInstPhidgets::WithSelf<CInstPhidgetsStepper>(
        user, [&](CInstPhidgetsStepper* c) { c->OnDeviceInput(index, state); });
}

int MotorVelocityHandler(PhidgetHandle, void* user, int index, double value) {
    return CInstPhidgets::WithSelf<CInstPhidgetsMotorControl>(
        user, [&](CInstPhidgetsMotorControl* c) { c->OnDeviceValue(index, float(value)); });
}

int MotorInputHandler(PhidgetHandle, void* user, int index, int state) {
    return CInstPhidgets::WithSelf<CInstPhidgetsMotorControl>(
        user, [&](CInstPhidgetsMotorControl* c) { c->OnDeviceState(index, state); });
}

// Brings the elapsed time and the relative change but no absolute position; OnSyncEvent asks the
// library for that afterwards.
int EncoderPositionHandler(PhidgetHandle, void* user, int index, int time, int change) {
    return CInstPhidgets::WithSelf<CInstPhidgetsEncoder>(
        user, [&](CInstPhidgetsEncoder* c) { c->OnDeviceValue(index, time, change); });
}

int EncoderInputHandler(PhidgetHandle, void* user, int index, int state) {
    return CInstPhidgets::WithSelf<CInstPhidgetsEncoder>(
        user, [&](CInstPhidgetsEncoder* c) { c->OnDeviceState(index, state); });
}

// The low 32 bits of a 64-bit position, as the board's int outputs carry it.
int Low32(long long v) {
    // Goes through unsigned, so the cut is a plain modulo 2^32: 4294967297 becomes 1 and -1 stays
    // -1. A position past the int range wraps around instead of sticking at the end.
    return int(uint32_t(uint64_t(v)));
}

// Limits saturate where positions wrap: 3000000000 becomes 2147483647, whereas its low 32 bits
// would read as -1294967296 and turn a maximum into a negative number.
int ClampToInt(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// A double getter of a motor: the value as float when the call succeeds, else kept.
template <class Getter> void ReadFloat(Getter getter, PhidgetHandle h, int index, float* into) {
    // The getter writes to a local, so a failed call cannot disturb the stored value.
    double v = 0.0;
    if (getter(h, index, &v) == 0)
        *into = float(v);
}

// Moving check: the stopped query of the motor against the stored state; true when the state
// changed (a failed query changes nothing). Moving reads true.
template <class Getter> bool UpdateMoving(Getter getter, PhidgetHandle h, int index, bool* moving) {
    // Starts from the answer that matches the stored state, so a getter that succeeds without
    // writing also counts as no change. With *moving true, stopped starts at 0 and now comes out
    // true.
    int stopped = *moving ? 0 : 1;
    if (getter(h, index, &stopped) != 0)
        return false;
    const bool now = stopped != 1;
    if (now == *moving)
        return false;
    *moving = now;
    return true;
}

} // namespace

// ---- Shared -------------------------------------------------------------------------------

CInstPhidgetsMotion::CInstPhidgetsMotion(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                         int maxMotors)
    : CInstPhidgets(synth, parent, symbol, x, y), m_maxMotors(maxMotors) {}

// Takes the output number back to an input index: with first 13, event index 15 is input 2.
// Callers use it as a condition in an else-if chain, so true means the event is consumed and false
// leaves it for the next branch.
bool CInstPhidgetsMotion::StoreInput(SyncEvent* event, int first) {
    const int i = event->m_index - first;
    BYTE* value = event->GetBool();
    if (i < 0 || i >= 4 || !value)
        return false;
    m_inputs[i] = *value != 0;
    SendOutput(event->m_index);
    return true;
}

// The counterpart of StoreInput: both must get the same first, or the state lands on another
// output. The stepper passes 13, the motor controller 5 and the encoder 7. A state other than 1 is
// posted as false.
void CInstPhidgetsMotion::PostInput(int input, int state, int first) {
    if (input >= 0 && input < 4)
        PostEvent(new SyncEventBool(state == 1, input + first));
}

// ---- Advanced servo -----------------------------------------------------------------------

void CInstPhidgetsAdvServo::CreateDevice() {
    CPhidgetAdvancedServo_create(&m_hPhidget);
}

void CInstPhidgetsAdvServo::SetHandlers() {
    CPhidgetAdvancedServo_set_OnPositionChange_Handler(m_hPhidget, ServoPositionHandler, m_pSelf);
    CPhidgetAdvancedServo_set_OnVelocityChange_Handler(m_hPhidget, ServoVelocityHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

// The event carries the output number and not the servo index, so the selection has to be tested
// here; OnSyncEvent can no longer tell which servo a value came from.
void CInstPhidgetsAdvServo::OnDeviceValue(int index, float position) {
    if (IsSelected(index))
        PostEvent(new SyncEventFloat(position, 3));
}

void CInstPhidgetsAdvServo::OnDeviceState(int index, float velocity) {
    if (IsSelected(index))
        PostEvent(new SyncEventFloat(velocity, 4));
}

// Index and payload must both fit: an event 3 or 4 without a float falls through to the base
// class. For 0 and -1 the base class acts first, then the servo count is queried again.
void CInstPhidgetsAdvServo::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    if (i == 3 && event->GetFloat()) {
        m_position = *event->GetFloat();
        SendOutput(3);
    } else if (i == 4 && event->GetFloat()) {
        m_velocity = *event->GetFloat();
        SendOutput(4);
        // No handler reports moving directly, so a velocity event prompts the query. Output 2 is
        // sent here just when the state flips.
        if (UpdateMoving(CPhidgetAdvancedServo_getStopped, m_hPhidget, m_selected, &m_moving))
            SendOutput(2);
    } else if (i == 0 || i == -1) {
        CInstPhidgets::OnSyncEvent(event);
        int count = 0; // a failed query, as after a detach, reads 0
        CPhidgetAdvancedServo_getMotorCount(m_hPhidget, &count);
        // CheckedCount gives -1 for a count outside 0 to 8, which max turns into 0: a reported 9
        // shows as 0, a reported 8 stays 8.
        m_count = std::max(CheckedCount(count), 0);
        SendOutput(1);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

void CInstPhidgetsAdvServo::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    if (in < 2) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    CInstInput* input = GetInput(in);
    if (!input)
        return;
    // One read of the atomic, so a setting and the limit queries after it address the same servo.
    const int sel = m_selected;
    switch (in) {
    case 2:
        m_selected = input->R2L_GetInt(id);
        break;
    case 3: {
        // An input without links selects type 1 instead of being read.
        const int type = input->GetLinkCount() > 0 ? input->R2L_GetInt(id) : 1;
        CPhidgetAdvancedServo_setServoType(m_hPhidget, sel, type);
        // The limits are read after the type is set, so they are what the library reports from
        // then on. A getter that fails leaves its old entry in place, and outputs 5 to 10 are sent
        // either way.
        ReadFloat(CPhidgetAdvancedServo_getVelocityMin, m_hPhidget, sel, &m_limits[0]);
        ReadFloat(CPhidgetAdvancedServo_getVelocityMax, m_hPhidget, sel, &m_limits[1]);
        ReadFloat(CPhidgetAdvancedServo_getAccelerationMin, m_hPhidget, sel, &m_limits[2]);
        ReadFloat(CPhidgetAdvancedServo_getAccelerationMax, m_hPhidget, sel, &m_limits[3]);
        ReadFloat(CPhidgetAdvancedServo_getPositionMin, m_hPhidget, sel, &m_limits[4]);
        ReadFloat(CPhidgetAdvancedServo_getPositionMax, m_hPhidget, sel, &m_limits[5]);
        for (int out = 5; out <= 10; ++out)
            SendOutput(out);
        break;
    }
    case 4:
        CPhidgetAdvancedServo_setEngaged(m_hPhidget, sel, input->R2L_GetBoolean(id) ? 1 : 0);
        break;
    case 5:
        CPhidgetAdvancedServo_setSpeedRampingOn(m_hPhidget, sel, input->R2L_GetBoolean(id) ? 1 : 0);
        break;
    case 6:
        CPhidgetAdvancedServo_setPosition(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    case 7:
        CPhidgetAdvancedServo_setVelocityLimit(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    case 8:
        CPhidgetAdvancedServo_setAcceleration(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    case 9:
        CPhidgetAdvancedServo_setPositionMin(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    case 10:
        CPhidgetAdvancedServo_setPositionMax(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    default:
        break;
    }
}

int CInstPhidgetsAdvServo::R2L_GetInt(int /*id*/, int out) {
    return out == 1 ? m_count : 0;
}

float CInstPhidgetsAdvServo::R2L_GetFloat(int /*id*/, int out) {
    if (out == 3)
        return m_position;
    if (out == 4)
        return m_velocity;
    // m_limits is laid out in output order: output 8 reads m_limits[3], the maximum acceleration.
    // Input 3 must fill the array in the same order.
    if (out >= 5 && out <= 10)
        return m_limits[out - 5];
    return 0.0f;
}

bool CInstPhidgetsAdvServo::R2L_GetBoolean(int id, int out) {
    if (out == 2)
        return m_moving;
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

// ---- Stepper ------------------------------------------------------------------------------

void CInstPhidgetsStepper::CreateDevice() {
    CPhidgetStepper_create(&m_hPhidget);
}

void CInstPhidgetsStepper::SetHandlers() {
    CPhidgetStepper_set_OnPositionChange_Handler(m_hPhidget, StepperPositionHandler, m_pSelf);
    CPhidgetStepper_set_OnVelocityChange_Handler(m_hPhidget, StepperVelocityHandler, m_pSelf);
    CPhidgetStepper_set_OnInputChange_Handler(m_hPhidget, StepperInputHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

// Posts an int event, because OnSyncEvent expects an int at index 3 but a float at index 4;
// another payload would not reach m_position.
void CInstPhidgetsStepper::OnDeviceValue(int index, long long position) {
    if (IsSelected(index))
        PostEvent(new SyncEventInt(Low32(position), 3));
}

void CInstPhidgetsStepper::OnDeviceState(int index, float velocity) {
    if (IsSelected(index))
        PostEvent(new SyncEventFloat(velocity, 4));
}

void CInstPhidgetsStepper::OnDeviceInput(int input, int state) {
    PostInput(input, state, 13);
}

// StoreInput sits in the chain as a test with an effect: for a bool at index 13 to 16 it has
// already stored and sent, so its branch is empty. It refuses other indexes, so 0 and -1 still
// reach the branch that queries the motor count.
void CInstPhidgetsStepper::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    if (i == 3 && event->GetInt()) {
        m_position = *event->GetInt();
        SendOutput(3);
    } else if (i == 4 && event->GetFloat()) {
        m_values[0] = *event->GetFloat();
        SendOutput(4);
        if (UpdateMoving(CPhidgetStepper_getStopped, m_hPhidget, m_selected, &m_moving))
            SendOutput(2);
    } else if (StoreInput(event, 13)) {
        // a digital input, stored and sent
    } else if (i == 0 || i == -1) {
        CInstPhidgets::OnSyncEvent(event);
        int count = m_count; // a failed query keeps the last count
        // The count is replaced when the query succeeds and gives 0 to 4; a reported 5 keeps the
        // previous number. Output 1 is sent in either case.
        if (CPhidgetStepper_getMotorCount(m_hPhidget, &count) == 0 && CheckedCount(count) >= 0)
            m_count = count;
        SendOutput(1);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// The handlers report changes, so after a new selection a motor at rest would leave the outputs
// showing the previous one. This queries the values directly; one that cannot be read keeps its
// old value.
void CInstPhidgetsStepper::RefreshMotor() {
    const int sel = m_selected;
    // The result is ignored because output 2 is sent below whether or not the state changed.
    UpdateMoving(CPhidgetStepper_getStopped, m_hPhidget, sel, &m_moving);
    long long position = 0;
    if (CPhidgetStepper_getCurrentPosition(m_hPhidget, sel, &position) == 0)
        m_position = Low32(position);
    ReadFloat(CPhidgetStepper_getVelocity, m_hPhidget, sel, &m_values[0]);
    ReadFloat(CPhidgetStepper_getVelocityMin, m_hPhidget, sel, &m_values[1]);
    ReadFloat(CPhidgetStepper_getVelocityMax, m_hPhidget, sel, &m_values[2]);
    ReadFloat(CPhidgetStepper_getAccelerationMin, m_hPhidget, sel, &m_values[3]);
    ReadFloat(CPhidgetStepper_getAccelerationMax, m_hPhidget, sel, &m_values[4]);
    ReadFloat(CPhidgetStepper_getCurrentMin, m_hPhidget, sel, &m_values[5]);
    ReadFloat(CPhidgetStepper_getCurrentMax, m_hPhidget, sel, &m_values[6]);
    long long limit = 0;
    if (CPhidgetStepper_getPositionMin(m_hPhidget, sel, &limit) == 0)
        m_positionMin = ClampToInt(limit);
    // limit still holds the minimum here, but it is stored only after a successful call, so a
    // failed query cannot pass the minimum off as the maximum.
    if (CPhidgetStepper_getPositionMax(m_hPhidget, sel, &limit) == 0)
        m_positionMax = ClampToInt(limit);
    for (int out = 2; out <= 12; ++out)
        SendOutput(out);
}

void CInstPhidgetsStepper::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    if (in < 2) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    CInstInput* input = GetInput(in);
    // Without an attached board, inputs from 2 up are dropped, a new selection included.
    if (!m_bAttached || !input)
        return;
    const int sel = m_selected;
    switch (in) {
    case 2:
        m_selected = input->R2L_GetInt(id);
        // Must follow the assignment, as RefreshMotor reads m_selected itself; sel still holds the
        // previous motor.
        RefreshMotor();
        break;
    case 3:
        CPhidgetStepper_setEngaged(m_hPhidget, sel, input->R2L_GetBoolean(id) ? 1 : 0);
        break;
    case 4:
        // The library takes a 64-bit target, but the input delivers an int, so targets stay within
        // the int range.
        CPhidgetStepper_setTargetPosition(m_hPhidget, sel, (long long)input->R2L_GetInt(id));
        break;
    case 5:
        CPhidgetStepper_setVelocityLimit(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    case 6:
        CPhidgetStepper_setAcceleration(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    case 7:
        CPhidgetStepper_setCurrentLimit(m_hPhidget, sel, input->R2L_GetFloat(id));
        break;
    default:
        break;
    }
}

int CInstPhidgetsStepper::R2L_GetInt(int /*id*/, int out) {
    switch (out) {
    case 1:
        return m_count;
    case 3:
        return m_position;
    case 11:
        return m_positionMin;
    case 12:
        return m_positionMax;
    default:
        return 0;
    }
}

float CInstPhidgetsStepper::R2L_GetFloat(int /*id*/, int out) {
    // Output 4 is m_values[0], the velocity, and output 10 is m_values[6], the maximum current.
    // RefreshMotor fills the array in this order.
    return out >= 4 && out <= 10 ? m_values[out - 4] : 0.0f;
}

bool CInstPhidgetsStepper::R2L_GetBoolean(int id, int out) {
    if (out == 2)
        return m_moving;
    if (out >= 13 && out <= 16)
        return m_inputs[out - 13];
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

// ---- Motor controller ---------------------------------------------------------------------

void CInstPhidgetsMotorControl::CreateDevice() {
    CPhidgetMotorControl_create(&m_hPhidget);
}

void CInstPhidgetsMotorControl::SetHandlers() {
    CPhidgetMotorControl_set_OnVelocityChange_Handler(m_hPhidget, MotorVelocityHandler, m_pSelf);
    CPhidgetMotorControl_set_OnInputChange_Handler(m_hPhidget, MotorInputHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

// Velocity goes to index 2 on this board, not 4 as on the servo and stepper; outputs 3 and 4 are
// the acceleration limits, which RefreshMotor reads.
void CInstPhidgetsMotorControl::OnDeviceValue(int index, float velocity) {
    if (IsSelected(index))
        PostEvent(new SyncEventFloat(velocity, 2));
}

void CInstPhidgetsMotorControl::OnDeviceState(int input, int state) {
    PostInput(input, state, 5);
}

void CInstPhidgetsMotorControl::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    if (i == 2 && event->GetFloat()) {
        m_velocity = *event->GetFloat();
        SendOutput(2);
    } else if (StoreInput(event, 5)) {
        // a digital input, stored and sent
    } else if (i == 0 || i == -1) {
        CInstPhidgets::OnSyncEvent(event);
        int count = m_count;
        // Same rule as for the stepper: a failed query or a count above 4 keeps the last count.
        if (CPhidgetMotorControl_getMotorCount(m_hPhidget, &count) == 0 && CheckedCount(count) >= 0)
            m_count = count;
        SendOutput(1);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// Runs on selection, so the outputs switch to the new motor at once rather than at its next
// velocity change. A value whose query fails is sent as it was.
void CInstPhidgetsMotorControl::RefreshMotor() {
    const int sel = m_selected;
    ReadFloat(CPhidgetMotorControl_getVelocity, m_hPhidget, sel, &m_velocity);
    ReadFloat(CPhidgetMotorControl_getAccelerationMin, m_hPhidget, sel, &m_accelerationMin);
    ReadFloat(CPhidgetMotorControl_getAccelerationMax, m_hPhidget, sel, &m_accelerationMax);
    for (int out = 2; out <= 4; ++out)
        SendOutput(out);
}

void CInstPhidgetsMotorControl::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    if (in < 2) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    CInstInput* input = GetInput(in);
    if (!m_bAttached || !input)
        return;
    switch (in) {
    case 2:
        m_selected = input->R2L_GetInt(id);
        RefreshMotor();
        break;
    case 3:
        // Stored before the trigger below, so whoever reads output 2 during that wave gets the
        // requested velocity. A later velocity event for this motor replaces it with the reported
        // one.
        m_velocity = input->R2L_GetFloat(id);
        CPhidgetMotorControl_setVelocity(m_hPhidget, m_selected, m_velocity);
        if (CInstOutput* out = GetOutput(2))
            out->L2R_TriggerId(id); // in the same wave
        break;
    case 4:
        CPhidgetMotorControl_setAcceleration(m_hPhidget, m_selected, input->R2L_GetFloat(id));
        break;
    default:
        break;
    }
}

int CInstPhidgetsMotorControl::R2L_GetInt(int /*id*/, int out) {
    return out == 1 ? m_count : 0;
}

float CInstPhidgetsMotorControl::R2L_GetFloat(int /*id*/, int out) {
    if (out == 2)
        return m_velocity;
    if (out == 3)
        return m_accelerationMin;
    if (out == 4)
        return m_accelerationMax;
    return 0.0f;
}

bool CInstPhidgetsMotorControl::R2L_GetBoolean(int id, int out) {
    // Output 5 is digital input 0 and output 8 is input 3, matching the first of 5 given to
    // PostInput and StoreInput.
    if (out >= 5 && out <= 8)
        return m_inputs[out - 5];
    return CInstPhidgets::R2L_GetBoolean(id, out);
}

// ---- Encoder ------------------------------------------------------------------------------

void CInstPhidgetsEncoder::CreateDevice() {
    CPhidgetEncoder_create(&m_hPhidget);
}

void CInstPhidgetsEncoder::SetHandlers() {
    CPhidgetEncoder_set_OnPositionChange_Handler(m_hPhidget, EncoderPositionHandler, m_pSelf);
    CPhidgetEncoder_set_OnInputChange_Handler(m_hPhidget, EncoderInputHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsEncoder::OnDeviceValue(int index, int time, int change) {
    if (!IsSelected(index))
        return;
    // A time outside the range becomes 0 while the change is still posted, so the movement is not
    // lost: 600000 passes, 600001 goes out as 0.
    if (time > kMaxTime || time < 0)
        time = 0;
    PostEvent(new SyncEventEncoder(time, change, 3));
}

void CInstPhidgetsEncoder::OnDeviceState(int input, int state) {
    PostInput(input, state, 7);
}

void CInstPhidgetsEncoder::OnSyncEvent(SyncEvent* event) {
    const int i = event->m_index;
    // Time and change travel in one event so that they stay a pair. The cast tells it from another
    // kind of event with index 3, which goes on down the chain.
    auto* moved = dynamic_cast<SyncEventEncoder*>(event);
    if (i == 3 && moved) {
        m_time = moved->m_time;
        m_change = moved->m_change;
        // The event has no position, so it is queried now. It may already include movement later
        // than the change stored above.
        ReadPositions();
        for (int out = 3; out <= 6; ++out)
            SendOutput(out);
    } else if (StoreInput(event, 7)) {
        // a digital input, stored and sent
    } else if (i == 0 || i == -1) {
        CInstPhidgets::OnSyncEvent(event);
        int count = m_encoderCount;
        if (CPhidgetEncoder_getEncoderCount(m_hPhidget, &count) == 0 && CheckedCount(count) >= 0)
            m_encoderCount = count;
        SendOutput(1);
        // Seeded again, because the variable still holds the encoder count from the query above.
        count = m_inputCount;
        // Inputs have their own bound, since CheckedCount tests against the number of encoders.
        if (CPhidgetEncoder_getInputCount(m_hPhidget, &count) == 0 && count >= 0 && count <= kMaxInputs)
            m_inputCount = count;
        SendOutput(2);
    } else {
        CInstPhidgets::OnSyncEvent(event);
    }
}

// Result 9 clears the index position, so a number from a previously selected encoder does not
// linger. Other failures keep the stored value, as does a failed position query.
void CInstPhidgetsEncoder::ReadPositions() {
    const int sel = m_selected;
    int v = 0;
    if (CPhidgetEncoder_getPosition(m_hPhidget, sel, &v) == 0)
        m_position = v;
    v = 0;
    const int result = CPhidgetEncoder_getIndexPosition(m_hPhidget, sel, &v);
    if (result == 0)
        m_indexPosition = v;
    else if (result == 9) // the encoder has no index
        m_indexPosition = 0;
}

void CInstPhidgetsEncoder::RefreshEncoder() {
    ReadPositions();
    // Change and time come from the last event, perhaps of another encoder, and are not queried
    // here, so they stay 0 until the next event.
    m_change = 0;
    m_time = 0;
    for (int out = 3; out <= 6; ++out)
        SendOutput(out);
}

void CInstPhidgetsEncoder::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    if (in < 2) {
        CInstPhidgets::L2R_TriggerId(id, in);
        return;
    }
    CInstInput* input = GetInput(in);
    if (!m_bAttached || !input)
        return;
    switch (in) {
    case 2:
        m_selected = input->R2L_GetInt(id);
        RefreshEncoder();
        break;
    case 3:
        CPhidgetEncoder_setEnabled(m_hPhidget, m_selected, input->R2L_GetBoolean(id) ? 1 : 0);
        break;
    case 4:
        CPhidgetEncoder_setPosition(m_hPhidget, m_selected, input->R2L_GetInt(id));
        // Reads the position back, so the outputs show what the library reports and not the raw
        // input value; change and time go to 0 with it.
        RefreshEncoder();
        break;
    default:
        break;
    }
}

// Cases 3 to 6 must cover the range that OnSyncEvent and RefreshEncoder send. The change is output
// 4 and the time output 5, the reverse of their order in SyncEventEncoder.
int CInstPhidgetsEncoder::R2L_GetInt(int /*id*/, int out) {
    switch (out) {
    case 1:
        return m_encoderCount;
    case 2:
        return m_inputCount;
    case 3:
        return m_position;
    case 4:
        return m_change;
    case 5:
        return m_time;
    case 6:
        return m_indexPosition;
    default:
        return 0;
    }
}

bool CInstPhidgetsEncoder::R2L_GetBoolean(int id, int out) {
    // Undoes the first of 7 used when posting: output 9 reads digital input 2.
    if (out >= 7 && out <= 10)
        return m_inputs[out - 7];
    return CInstPhidgets::R2L_GetBoolean(id, out);
}
