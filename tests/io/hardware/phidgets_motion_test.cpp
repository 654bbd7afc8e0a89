// The motion boards on the stand-in library: the selected motor, the refresh steps, the moving
// check, the counts after attach and detach, and the encoder's time and change.
#include <algorithm>
#include <climits>
#include <cmath>

#include "io/hardware/phidgets_motion.h"
#include "phidgets_fixture.h"
#include "platform/base/message_sink.h"

namespace phidgettest {
namespace {

const char* const kServoPos = "CPhidgetAdvancedServo_set_OnPositionChange_Handler";
const char* const kServoVel = "CPhidgetAdvancedServo_set_OnVelocityChange_Handler";
const char* const kStepPos = "CPhidgetStepper_set_OnPositionChange_Handler";
const char* const kStepVel = "CPhidgetStepper_set_OnVelocityChange_Handler";
const char* const kStepIn = "CPhidgetStepper_set_OnInputChange_Handler";
const char* const kMotorVel = "CPhidgetMotorControl_set_OnVelocityChange_Handler";
const char* const kMotorIn = "CPhidgetMotorControl_set_OnInputChange_Handler";
const char* const kEncPos = "CPhidgetEncoder_set_OnPositionChange_Handler";
const char* const kEncIn = "CPhidgetEncoder_set_OnInputChange_Handler";

// One device id per motion board that the component accepts on attach; the default serves the
// encoder. Some tests pass another id of the same family, such as 123 for a stepper.
int DeviceOf(int type) {
    switch (type) {
    case kServo:
        return 58;
    case kStepper:
        return 122;
    case kMotor:
        return 88;
    default:
        return 75;
    }
}

class MotionTest : public PhidgetsTest {
protected:
    // A probe on every output from 1 on, in index order.
    std::vector<CPushProbe*> ProbeAll(CInst* board) {
        // Output 0 is left out, so probes[i] listens to output i + 1. Sent() relies on this when
        // it turns an index back into an output number.
        std::vector<CPushProbe*> probes;
        for (int out = 1; out < board->GetOutputCount(); ++out)
            probes.push_back(Probe(board, out, board->GetOutput(out)->GetType()));
        return probes;
    }
    // The outputs sent since the probes were cleared, in the order they were sent.
    static std::vector<int> Sent(const std::vector<CPushProbe*>& probes, std::vector<int>* ids = nullptr) {
        // Trigger ids grow as they are handed out, so sorting by id gives the order of sending
        // across all probes. If output 3 was pushed with id 41 and output 2 with id 42, the result
        // is {3, 2}. Pushes that share an id come out by output number.
        std::vector<std::pair<int, int>> order; // (trigger id, output)
        for (size_t i = 0; i < probes.size(); ++i)
            for (const auto& push : probes[i]->m_pushes)
                order.emplace_back(push.first, int(i) + 1);
        std::sort(order.begin(), order.end());
        std::vector<int> outs;
        for (const auto& o : order) {
            outs.push_back(o.second);
            if (ids)
                ids->push_back(o.first);
        }
        return outs;
    }
    static void Clear(const std::vector<CPushProbe*>& probes) {
        for (CPushProbe* p : probes)
            p->m_pushes.clear();
    }
    // An output's value as a double, pulled by its type.
    double Value(CInst* board, int out) {
        // Integers and booleans convert to double exactly. Other types are pulled as float, so an
        // expected value compared with == has to be one that a float holds exactly, such as 90.5
        // or 0.0625.
        const int id = NextId();
        switch (board->GetOutput(out)->GetType()) {
        case ctInt:
            return board->R2L_GetInt(id, out);
        case ctBoolean:
            return board->R2L_GetBoolean(id, out) ? 1 : 0;
        default:
            return board->R2L_GetFloat(id, out);
        }
    }
};

// Each row selects a motor, fires one event for some index and lists the outputs that may be sent.
// The event's index has to equal the selected one, and that alone is not enough: stepper 5, motor
// 4 and encoder 4 match their selection and still send nothing, because they lie past the last
// index of the board.
TEST_F(MotionTest, OnlyEventsOfTheSelectedMotorReachTheOutputs) {
    struct Case {
        int type;
        int selected;
        const char* setter;
        int index;
        double x, y;
        std::vector<int> sent;
        double want; // the first sent output's value
    };
    // This is 12884901965, which a double holds exactly, so no rounding blurs the expected 77.
    const double big = 4294967296.0 * 3 + 77; // beyond 32 bits: the low 32 bits are kept
    for (const Case& k : {
             Case{kServo, 0, kServoPos, 0, 90.5, 0, {3}, 90.5},
             Case{kServo, 0, kServoPos, 1, 90.5, 0, {}, 0},
             Case{kServo, 3, kServoPos, 3, -12.25, 0, {3}, -12.25},
             Case{kServo, 3, kServoVel, 3, 40, 0, {4}, 40},
             Case{kServo, 3, kServoVel, 0, 40, 0, {}, 0},
             Case{kServo, 9, kServoPos, 9, 1, 0, {}, 0}, // beyond the largest board
             Case{kServo, -1, kServoPos, -1, 1, 0, {}, 0},
             Case{kStepper, 0, kStepPos, 0, big, 0, {3}, 77},
             Case{kStepper, 0, kStepPos, 0, -7, 0, {3}, -7},
             Case{kStepper, 0, kStepPos, 2, 5, 0, {}, 0},
             Case{kStepper, 2, kStepVel, 2, 1.5, 0, {4}, 1.5},
             Case{kStepper, 5, kStepVel, 5, 1.5, 0, {}, 0},
             Case{kMotor, 0, kMotorVel, 0, -0.5, 0, {2}, -0.5},
             Case{kMotor, 1, kMotorVel, 0, -0.5, 0, {}, 0},
             Case{kMotor, 4, kMotorVel, 4, -0.5, 0, {}, 0},
             Case{kEncoder, 0, kEncPos, 1, 10, 3, {}, 0},
             Case{kEncoder, 1, kEncPos, 1, 10, 3, {3, 4, 5, 6}, 0},
             Case{kEncoder, 4, kEncPos, 4, 10, 3, {}, 0},
         }) {
        CInst* board = Attached(k.type, DeviceOf(k.type));
        // With the motor reported as stopped, the moving check finds no change and output 2 stays
        // quiet. Without this answer a velocity event could send output 2 as well, and the lists
        // below would no longer show the event's own output alone.
        setAnswer("CPhidgetAdvancedServo_getStopped", 1);
        setAnswer("CPhidgetStepper_getStopped", 1);
        // A new board already has motor 0 selected, so those rows need no link. The probes are
        // added after the selection, because selecting a motor can itself send outputs.
        if (k.selected != 0) {
            Source(board, 2, ctInt)->m_int = k.selected;
            board->L2R_TriggerId(NextId(), 2);
        }
        std::vector<CPushProbe*> probes = ProbeAll(board);
        FireValues(k.setter, k.index, k.x, k.y);
        const std::vector<int> sent = Sent(probes);
        EXPECT_EQ(sent, k.sent) << k.type << " " << k.setter << " selected " << k.selected << " index "
                                << k.index;
        // An encoder's position output is read back from the library and not taken from the event,
        // so it is left to EncoderTimeAndChange, which sets that answer.
        if (!sent.empty() && k.type != kEncoder) {
            EXPECT_EQ(Value(board, sent[0]), k.want) << k.type << " " << k.setter;
        }
    }
}

// The output is a fixed first output plus the input's number: 13 for the stepper, 5 for the motor
// board and 7 for the encoder, so stepper input 3 gives output 16. Only state 1 reads as true.
// State 2 reads as false, and the output is sent all the same. Inputs outside 0 to 3 send nothing.
TEST_F(MotionTest, DigitalInputsOfTheMotionBoards) {
    struct Case {
        int type;
        const char* setter;
        int input, state;
        int out; // -1: none
        bool want;
    };
    for (const Case& k : {
             Case{kStepper, kStepIn, 0, 1, 13, true},
             Case{kStepper, kStepIn, 3, 1, 16, true},
             Case{kStepper, kStepIn, 3, 2, 16, false},
             Case{kStepper, kStepIn, 4, 1, -1, false},
             Case{kMotor, kMotorIn, 0, 1, 5, true},
             Case{kMotor, kMotorIn, 3, 1, 8, true},
             Case{kMotor, kMotorIn, -1, 1, -1, false},
             Case{kEncoder, kEncIn, 0, 1, 7, true},
             Case{kEncoder, kEncIn, 3, 1, 10, true},
             Case{kEncoder, kEncIn, 4, 1, -1, false},
         }) {
        CInst* board = Attached(k.type, DeviceOf(k.type));
        std::vector<CPushProbe*> probes = ProbeAll(board);
        Fire(k.setter, k.input, k.state);
        const std::vector<int> sent = Sent(probes);
        EXPECT_EQ(sent, k.out < 0 ? std::vector<int>{} : std::vector<int>{k.out}) << k.type << " " << k.input;
        if (k.out > 0) {
            EXPECT_EQ(Value(board, k.out), k.want ? 1 : 0) << k.type << " " << k.input;
        }
    }
}

// Output 2 reads true while the selected motor moves; it is sent only when that changes, and a
// receiver pulling it while it is sent reads what it reads later.
TEST_F(MotionTest, MovingCheckAfterEachVelocityEvent) {
    struct Step {
        int stoppedAnswer;
        int result; // of the stopped query
        bool sent;
        bool moving;
    };
    // The steps run in order on one board, each starting from the state the last one left. A new
    // board counts as not moving, so the first answer 0 (not stopped) is a change and is sent. The
    // failed query leaves true in place, answer 1 turns it to false, and answer 2 turns it back to
    // true, since any answer but 1 means moving.
    const std::vector<Step> steps = {
        {0, 0, true, true},  {0, 0, false, true},  {7, 5, false, true}, // a failed query changes nothing
        {1, 0, true, false}, {1, 0, false, false}, {2, 0, true, true},
    };
    for (int type : {kServo, kStepper}) {
        const char* stopped =
            type == kServo ? "CPhidgetAdvancedServo_getStopped" : "CPhidgetStepper_getStopped";
        CInst* board = Attached(type, DeviceOf(type));
        CPushProbe* move = Probe(board, 2, ctBoolean);
        std::vector<bool> pulledOnPush;
        // Pulls the output from inside the push. This catches a board that sends before it has
        // stored the new state: the receiver would then read the old value here and the new one
        // later.
        move->m_onPush = [&](int id, int) { pulledOnPush.push_back(move->Boolean(id)); };
        for (const Step& s : steps) {
            reset();
            setAnswer(stopped, s.stoppedAnswer);
            setResult(stopped, s.result);
            // Both records are emptied before the event, so that index 0 below belongs to this
            // step.
            move->m_pushes.clear();
            pulledOnPush.clear();
            FireValues(type == kServo ? kServoVel : kStepVel, 0, 3.0);
            // ASSERT is needed, as pulledOnPush[0] would be read from an empty vector if the push
            // did not come.
            ASSERT_EQ(move->m_pushes.size(), s.sent ? 1u : 0u) << type << " answer " << s.stoppedAnswer;
            if (s.sent) {
                EXPECT_EQ(pulledOnPush[0], s.moving);
            }
            EXPECT_EQ(move->Boolean(NextId()), s.moving) << type;
            // The stopped state is asked exactly once per velocity event, also when the query
            // fails or the answer brings no change.
            EXPECT_EQ(TakeCalls(), (Lines{std::string(stopped) + "(H,0,&)"}));
        }
    }
}

TEST_F(MotionTest, SelectingAStepperMotorReadsAndSendsItsState) {
    CInst* board = Attached(kStepper, 123);
    CValueSource* motor = Source(board, 2, ctInt);
    motor->m_int = 1;
    std::vector<CPushProbe*> probes = ProbeAll(board);
    reset(); // a new link pushes its value
    setAnswer("CPhidgetStepper_getStopped", 0);
    // The position keeps its low 32 bits: 4294967296 is 2 to the 32nd, so 1234 is left.
    setAnswer("CPhidgetStepper_getCurrentPosition", 4294967296.0 + 1234);
    setAnswer("CPhidgetStepper_getVelocity", 2.5);
    setAnswer("CPhidgetStepper_getVelocityMin", 0.25);
    setAnswer("CPhidgetStepper_getVelocityMax", 8000);
    setAnswer("CPhidgetStepper_getAccelerationMin", 1.5);
    setAnswer("CPhidgetStepper_getAccelerationMax", 9000);
    setAnswer("CPhidgetStepper_getCurrentMin", 0.0625);
    setAnswer("CPhidgetStepper_getCurrentMax", 2.5);
    // The position limits are clamped to the int range, unlike the position itself. Cutting 1e12
    // to its low 32 bits would give -727379968, a limit on the wrong side of zero; clamped, it
    // reads INT_MAX.
    setAnswer("CPhidgetStepper_getPositionMin", -1e12);
    setAnswer("CPhidgetStepper_getPositionMax", 1e12);
    board->L2R_TriggerId(NextId(), 2);
    // Calls are compared in order. They follow the outputs: the stopped state goes to output 2,
    // the position to 3, and so on up to the upper position limit on 12.
    EXPECT_EQ(TakeCalls(), (Lines{
                               "CPhidgetStepper_getStopped(H,1,&)",
                               "CPhidgetStepper_getCurrentPosition(H,1,&)",
                               "CPhidgetStepper_getVelocity(H,1,&)",
                               "CPhidgetStepper_getVelocityMin(H,1,&)",
                               "CPhidgetStepper_getVelocityMax(H,1,&)",
                               "CPhidgetStepper_getAccelerationMin(H,1,&)",
                               "CPhidgetStepper_getAccelerationMax(H,1,&)",
                               "CPhidgetStepper_getCurrentMin(H,1,&)",
                               "CPhidgetStepper_getCurrentMax(H,1,&)",
                               "CPhidgetStepper_getPositionMin(H,1,&)",
                               "CPhidgetStepper_getPositionMax(H,1,&)",
                           }));
    std::vector<int> ids;
    EXPECT_EQ(Sent(probes, &ids), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Sent() returns the ids sorted, so a repeated id would stand next to its twin.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end()) << "each with its own trigger id";
    // The first entry belongs to output 2, hence the offset of 2 below. It is 1 because a stopped
    // answer of 0 means the motor is moving.
    const std::vector<double> want = {1, 1234, 2.5, 0.25, 8000, 1.5, 9000, 0.0625, 2.5, INT_MIN, INT_MAX};
    for (int out = 2; out <= 12; ++out)
        EXPECT_EQ(Value(board, out), want[size_t(out - 2)]) << "output " << out;

    // The settings act on the selected motor.
    Source(board, 4, ctInt)->m_int = -5;
    Source(board, 7, ctFloat)->m_float = 0.75f;
    // Linking the two sources pushed their initial values into the board. Clearing the log leaves
    // just the calls made by the two triggers below.
    reset();
    board->L2R_TriggerId(NextId(), 4);
    board->L2R_TriggerId(NextId(), 7);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetStepper_setTargetPosition(H,1,-5)",
                                  "CPhidgetStepper_setCurrentLimit(H,1,0.75)"}));
}

// Unlike the stepper, a servo is not queried on selection; its outputs follow with the next event
// of the newly selected servo.
TEST_F(MotionTest, SelectingAServoSendsNothingUntilItsNextEvent) {
    CInst* board = Attached(kServo, 130);
    Source(board, 2, ctInt)->m_int = 1;
    std::vector<CPushProbe*> probes = ProbeAll(board);
    board->L2R_TriggerId(NextId(), 2);
    // There has been no reset() since the links were made, so this also shows that linking the
    // selection input does not call the library.
    EXPECT_TRUE(Calls().empty()) << log();
    EXPECT_TRUE(Sent(probes).empty());
    setAnswer("CPhidgetAdvancedServo_getStopped", 1);
    FireValues(kServoPos, 1, 45.0);
    EXPECT_EQ(Sent(probes), (std::vector<int>{3}));
    EXPECT_EQ(Value(board, 3), 45.0);
}

// The servo takes its settings once it is started, attached or not. Each row triggers one input
// for servo 2 and lists the resulting calls. Setting the type also reads the six limits again,
// since they can depend on the type; the other inputs make a single call and send nothing.
TEST_F(MotionTest, ServoTypeAndSettingsReachTheSelectedServoAttachedOrNot) {
    struct Case {
        int in;
        bool linked;
        double value;
        Lines calls;
    };
    const Lines limits = {"getVelocityMin(H,2,&)",     "getVelocityMax(H,2,&)", "getAccelerationMin(H,2,&)",
                          "getAccelerationMax(H,2,&)", "getPositionMin(H,2,&)", "getPositionMax(H,2,&)"};
    // Puts the type call in front of the limit queries, in the order the board makes them.
    auto with = [&](const char* first) {
        Lines l{first};
        l.insert(l.end(), limits.begin(), limits.end());
        return l;
    };
    for (const Case& k : {
             // Whether input 3 is linked decides, not its value: without a link type 1 is set,
             // while a linked 0 is passed on as 0.
             Case{3, false, 0, with("setServoType(H,2,1)")},
             Case{3, true, 0, with("setServoType(H,2,0)")},
             Case{3, true, 7, with("setServoType(H,2,7)")},
             Case{4, true, 1, {"setEngaged(H,2,1)"}},
             Case{5, true, 0, {"setSpeedRampingOn(H,2,0)"}},
             Case{6, true, 95.5, {"setPosition(H,2,95.5)"}},
             Case{7, true, 200, {"setVelocityLimit(H,2,200)"}},
             Case{8, true, 1000, {"setAcceleration(H,2,1000)"}},
             Case{9, true, 10, {"setPositionMin(H,2,10)"}},
             Case{10, true, 170, {"setPositionMax(H,2,170)"}},
         }) {
        CInst* board = Add(kServo);
        Source(board, 2, ctInt)->m_int = 2;
        if (k.linked) {
            CValueSource* s = Source(board, k.in, board->GetInput(k.in)->GetType());
            // All three fields are filled so that the source answers whichever type the input
            // pulls. For 95.5 they hold 95, 95.5 and true.
            s->m_int = int(k.value);
            s->m_float = float(k.value);
            s->m_bool = k.value != 0;
        }
        Start(board); // started, never attached
        // The source had its initial value when it was linked, so servo 2 is selected only by this
        // trigger. It has to come before the setting, or the calls would name servo 0.
        board->L2R_TriggerId(NextId(), 2);
        std::vector<CPushProbe*> probes = ProbeAll(board);
        reset();
        setAnswer("CPhidgetAdvancedServo_getPositionMax", 180);
        board->L2R_TriggerId(NextId(), k.in);
        Lines calls = TakeCalls();
        // Cuts the common prefix so that the table can hold short names.
        for (std::string& c : calls)
            c = c.substr(std::string("CPhidgetAdvancedServo_").size());
        EXPECT_EQ(calls, k.calls) << "input " << k.in;
        if (k.in == 3) {
            // The six limits go to outputs 5 to 10 in the order they are read, so the upper
            // position limit, answered with 180, ends up on output 10.
            EXPECT_EQ(Sent(probes), (std::vector<int>{5, 6, 7, 8, 9, 10}));
            EXPECT_EQ(Value(board, 10), 180.0);
        } else {
            EXPECT_TRUE(Sent(probes).empty());
        }
    }
}

// Detaching asks for the count again, and the families differ when that fails. The servo falls
// back to 0 on a failed query or a count out of range, such as 9 or -1. The stepper, motor and
// encoder boards keep the last good count: a stepper with 4 motors still shows 4 after a failed
// query or an answer of -2.
TEST_F(MotionTest, CountsAfterAttachAndDetach) {
    struct Case {
        int type;
        const char* getter;
        double attachCount;
        int detachResult;
        double detachCount;
        int wantAttached, wantDetached;
    };
    for (const Case& k : {
             Case{kServo, "CPhidgetAdvancedServo_getMotorCount", 8, 5, 8, 8, 0}, // failed query: 0
             Case{kServo, "CPhidgetAdvancedServo_getMotorCount", 1, 0, 1, 1, 1},
             Case{kServo, "CPhidgetAdvancedServo_getMotorCount", 9, 0, -1, 0, 0}, // out of range
             Case{kStepper, "CPhidgetStepper_getMotorCount", 4, 5, 0, 4, 4},      // kept
             Case{kStepper, "CPhidgetStepper_getMotorCount", 1, 0, 5, 1, 1},
             Case{kStepper, "CPhidgetStepper_getMotorCount", 4, 0, -2, 4, 4},
             Case{kMotor, "CPhidgetMotorControl_getMotorCount", 2, 5, 0, 2, 2},
             Case{kMotor, "CPhidgetMotorControl_getMotorCount", 2, 0, 4, 2, 4},
             Case{kEncoder, "CPhidgetEncoder_getEncoderCount", 4, 5, 0, 4, 4},
             Case{kEncoder, "CPhidgetEncoder_getEncoderCount", 1, 0, 1000, 1, 1},
         }) {
        // Clears the result set in the previous row. Otherwise its failure code 5 would still
        // apply, and the query on attach would fail in this row too.
        reset();
        CInst* board = Add(k.type);
        CPushProbe* count = Probe(board, 1, ctInt);
        Start(board);
        setAnswer(k.getter, k.attachCount);
        Attach(DeviceOf(k.type));
        EXPECT_EQ(count->m_pushes.size(), 1u);
        EXPECT_EQ(count->Int(NextId()), k.wantAttached) << k.getter << " " << k.attachCount;
        setAnswer(k.getter, k.detachCount);
        setResult(k.getter, k.detachResult);
        Detach();
        // The count is sent once on attach and once on detach, even when it stays the same, as in
        // the rows that go from 4 to 4.
        EXPECT_EQ(count->m_pushes.size(), 2u);
        EXPECT_EQ(count->Int(NextId()), k.wantDetached) << k.getter << " " << k.detachCount;
    }
}

// Attach reports 2 inputs, then detach gives the answer under test. 4 and 0 are taken over, so 0
// is a valid count. 5 and -1 are out of range and leave the 2 in place.
TEST_F(MotionTest, EncoderCountsOfInputs) {
    for (const auto& [answer, want] : std::vector<std::pair<double, int>>{{4, 4}, {0, 0}, {5, 2}, {-1, 2}}) {
        reset();
        CInst* board = Add(kEncoder);
        CPushProbe* inputs = Probe(board, 2, ctInt);
        Start(board);
        setAnswer("CPhidgetEncoder_getInputCount", 2);
        Attach(128);
        setAnswer("CPhidgetEncoder_getInputCount", answer);
        Detach();
        EXPECT_EQ(inputs->m_pushes.size(), 2u);
        EXPECT_EQ(inputs->Int(NextId()), want) << answer;
    }
}

TEST_F(MotionTest, MotorVelocityInputShowsTheCommandInTheSameWaveThenTheBoards) {
    CInst* board = Attached(kMotor, 89);
    Source(board, 3, ctFloat)->m_float = 0.25f;
    reset();
    CPushProbe* velocity = Probe(board, 2, ctFloat);
    // Makes the probe pull the value while it is being pushed, which shows what a receiver sees
    // within the same wave.
    velocity->m_pullFloatOnPush = true;
    const int id = NextId();
    board->L2R_TriggerId(id, 3);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetMotorControl_setVelocity(H,0,0.25)"}));
    // The output goes on with the id that triggered the input, not with a new one, so receivers
    // treat the command and its echo as one wave.
    EXPECT_EQ(velocity->PushIds(), (std::vector<int>{id}));
    EXPECT_EQ(velocity->m_pulledFloats, (std::vector<float>{0.25f}));
    // The board's own report then replaces the echoed command: 0.125 after 0.25.
    FireValues(kMotorVel, 0, 0.125);
    EXPECT_EQ(velocity->m_pulledFloats, (std::vector<float>{0.25f, 0.125f}));

    // Selecting another motor reads its velocity and acceleration limits.
    Source(board, 2, ctInt)->m_int = 1;
    reset();
    setAnswer("CPhidgetMotorControl_getVelocity", -0.5);
    setAnswer("CPhidgetMotorControl_getAccelerationMin", 0.5);
    setAnswer("CPhidgetMotorControl_getAccelerationMax", 100);
    // Probes are added before the trigger, because the selection itself sends the velocity and the
    // two acceleration limits on outputs 2, 3 and 4.
    std::vector<CPushProbe*> probes = ProbeAll(board);
    board->L2R_TriggerId(NextId(), 2);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetMotorControl_getVelocity(H,1,&)",
                                  "CPhidgetMotorControl_getAccelerationMin(H,1,&)",
                                  "CPhidgetMotorControl_getAccelerationMax(H,1,&)"}));
    EXPECT_EQ(Sent(probes), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Value(board, 2), -0.5);
    EXPECT_EQ(Value(board, 4), 100.0);
}

// Every input from 2 on is linked and triggered on a board that was started but has no device
// attached. The stepper, motor and encoder must stay silent; the servo must call the library,
// which is what lets its settings be made before attach.
TEST_F(MotionTest, SettingInputsWaitForAnAttachedBoardExceptTheServos) {
    for (int type : {kStepper, kMotor, kEncoder, kServo}) {
        CInst* board = Add(type);
        for (int in = 2; in < board->GetInputCount(); ++in)
            Source(board, in, board->GetInput(in)->GetType());
        Start(board);
        // Linking and starting may already have made calls; only those of the triggers below
        // count.
        reset();
        for (int in = 2; in < board->GetInputCount(); ++in)
            board->L2R_TriggerId(NextId(), in);
        if (type == kServo) {
            EXPECT_FALSE(Calls().empty());
        } else {
            EXPECT_TRUE(Calls().empty()) << type << ": " << log();
        }
    }
}

// The first value of the event is the time and goes to output 5, the second is the change and goes
// to output 4. A time from 0 to 600000 is kept and anything outside reads 0, while the change goes
// through whole, down to INT_MIN. So {600001, 4} gives time 0 and change 4.
TEST_F(MotionTest, EncoderTimeAndChange) {
    struct Case {
        double time, change;
        int wantTime, wantChange;
    };
    for (const Case& k : {
             Case{12, -5, 12, -5},
             Case{7, 0, 7, 0},
             Case{10, 1500, 10, 1500}, // large changes stay apart from the time
             Case{3, -250000, 3, -250000},
             Case{600000, 1, 600000, 1},
             Case{600001, 4, 0, 4}, // too long ago: 0
             Case{-3, 2, 0, 2},
             Case{0, INT_MIN, 0, INT_MIN},
         }) {
        CInst* board = Attached(kEncoder, 79);
        std::vector<CPushProbe*> probes = ProbeAll(board);
        // The position is read from the library and not added up from the changes: the output
        // shows 4321 whatever change the event carried.
        setAnswer("CPhidgetEncoder_getPosition", 4321);
        setAnswer("CPhidgetEncoder_getIndexPosition", 17);
        FireValues(kEncPos, 0, k.time, k.change);
        EXPECT_EQ(Sent(probes), (std::vector<int>{3, 4, 5, 6}));
        EXPECT_EQ(Value(board, 5), k.wantTime) << k.time << " " << k.change;
        EXPECT_EQ(Value(board, 4), k.wantChange) << k.time << " " << k.change;
        EXPECT_EQ(Value(board, 3), 4321);
        EXPECT_EQ(Value(board, 6), 17);
    }
}

// Selecting an encoder or setting its position reads both positions again and sets time and change
// to 0, since the old movement no longer applies. A result of 9 for the index position gives 0.
// Another failure, such as 5, keeps the value from before, here 11.
TEST_F(MotionTest, EncoderRefreshAfterSelectionAndPosition) {
    struct Case {
        int in;
        int indexResult;
        Lines calls;
        int wantIndex;
    };
    for (const Case& k : {
             Case{2, 0, {"getPosition(H,3,&)", "getIndexPosition(H,3,&)"}, 55},
             Case{2, 9, {"getPosition(H,3,&)", "getIndexPosition(H,3,&)"}, 0},  // no index on this encoder
             Case{2, 5, {"getPosition(H,3,&)", "getIndexPosition(H,3,&)"}, 11}, // other failures keep it
             Case{4, 0, {"setPosition(H,0,-20)", "getPosition(H,0,&)", "getIndexPosition(H,0,&)"}, 55},
         }) {
        CInst* board = Attached(kEncoder, 128);
        setAnswer("CPhidgetEncoder_getIndexPosition", 11);
        // Fills the outputs with values other than 0 first; otherwise the zeros expected below
        // would be there even if the refresh did not clear them.
        FireValues(kEncPos, 0, 9, 9); // change and time set, index position 11
        Source(board, 2, ctInt)->m_int = 3;
        Source(board, 4, ctInt)->m_int = -20;
        std::vector<CPushProbe*> probes = ProbeAll(board);
        reset();
        setAnswer("CPhidgetEncoder_getPosition", 800);
        setAnswer("CPhidgetEncoder_getIndexPosition", 55);
        setResult("CPhidgetEncoder_getIndexPosition", k.indexResult);
        board->L2R_TriggerId(NextId(), k.in);
        Lines calls = TakeCalls();
        for (std::string& c : calls)
            c = c.substr(std::string("CPhidgetEncoder_").size());
        EXPECT_EQ(calls, k.calls) << k.in << " " << k.indexResult;
        EXPECT_EQ(Sent(probes), (std::vector<int>{3, 4, 5, 6}));
        EXPECT_EQ(Value(board, 3), 800);
        EXPECT_EQ(Value(board, 4), 0);
        EXPECT_EQ(Value(board, 5), 0);
        EXPECT_EQ(Value(board, 6), k.wantIndex) << k.in << " " << k.indexResult;
    }
}

// Without the library no board of these families calls it, whatever its inputs do, and every
// output reads as before.
TEST_F(MotionTest, WithoutTheLibraryNothingIsCalled) {
    CScopedMessageRecorder messages;
    // The flag keeps the message about the missing library from being shown twice. It is cleared
    // here so that this test sees the message, and at the end so that the next user of the flag
    // starts afresh.
    g_toldPhidgetDll = 0;
    g_phidgetLibraryName = "/nonexistent/libphidget21.so.0";
    for (int type : {kServo, kStepper, kMotor, kEncoder, kAccel, kTemp, kSpatial}) {
        CInst* board = Add(type);
        for (int in = 1; in < board->GetInputCount(); ++in) {
            CValueSource* s = Source(board, in, board->GetInput(in)->GetType());
            // Every field gets a value that a board with a library would act on, so that silence
            // can't come from an input being ignored. "J" is a valid thermocouple type.
            s->m_int = 3, s->m_float = 2.5f, s->m_bool = true, s->m_text = "J";
        }
        Start(board);
        for (int in = 2; in < board->GetInputCount(); ++in)
            board->L2R_TriggerId(NextId(), in);
        for (int out = 0; out < board->GetOutputCount(); ++out)
            EXPECT_EQ(Value(board, out), 0.0) << type << " output " << out;
    }
    // Seven boards are started and triggered, yet the user is told once.
    EXPECT_EQ(messages.Count(), 1);
    EXPECT_TRUE(Calls().empty()) << log();
    g_toldPhidgetDll = 0;
}

} // namespace
} // namespace phidgettest
