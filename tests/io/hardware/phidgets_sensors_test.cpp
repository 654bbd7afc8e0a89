// The accelerometer and the thermocouple board on the stand-in library: values the board
// reports, sensitivity and thermocouple-type settings, and the ambient temperature.
#include "io/hardware/phidgets_sensors.h"
#include "phidgets_fixture.h"

namespace phidgettest {
namespace {

const char* const kAccelChange = "CPhidgetAccelerometer_set_OnAccelerationChange_Handler";
const char* const kTempChange = "CPhidgetTemperatureSensor_set_OnTemperatureChange_Handler";

// Accelerometer axis 0 goes to output 1 and axis 2 to output 3. On the thermocouple board input 0
// goes to output 2 and input 3 to output 5, as output 1 holds the ambient temperature. An index of
// -1, or one past the last, sends nothing.
TEST_F(PhidgetsTest, SensorBoardsSendWhatTheBoardReports) {
    struct Case {
        int type, deviceId;
        const char* setter;
        int index;
        double value;
        int out; // -1: none
    };
    for (const Case& k : {
             Case{kAccel, 113, kAccelChange, 0, -0.5, 1},
             Case{kAccel, 126, kAccelChange, 2, 0.75, 3},
             Case{kAccel, 113, kAccelChange, 3, 0.75, -1},
             Case{kAccel, 113, kAccelChange, -1, 0.75, -1},
             Case{kTemp, 50, kTempChange, 0, 21.5, 2},
             Case{kTemp, 112, kTempChange, 3, -40.25, 5},
             Case{kTemp, 50, kTempChange, 4, 30, -1},
         }) {
        CInst* board = Attached(k.type, k.deviceId);
        std::vector<CPushProbe*> probes;
        for (int out = 1; out < board->GetOutputCount(); ++out)
            probes.push_back(Probe(board, out, ctFloat));
        FireValues(k.setter, k.index, k.value);
        for (int out = 1; out < board->GetOutputCount(); ++out) {
            // Checks every output, so a value that also leaks to a neighbour fails as well.
            EXPECT_EQ(probes[size_t(out - 1)]->m_pushes.size(), out == k.out ? 1u : 0u)
                << k.type << " index " << k.index << " output " << out;
        }
        if (k.out > 0) {
            EXPECT_EQ(board->R2L_GetFloat(NextId(), k.out), float(k.value));
        }
    }
}

// The first sensitivity input is 2 on the accelerometer and 6 on the thermocouple board, so input
// 4 sets axis 2 and input 9 sets thermocouple 3. A linked 0 is a valid setting and is passed on. A
// missing link, a negative value or a board that is not attached leads to no call.
TEST_F(PhidgetsTest, SensitivityInputs) {
    struct Case {
        int type, in;
        bool linked, attached;
        float value;
        Lines calls;
    };
    for (const Case& k : {
             Case{kAccel, 2, false, true, 0, {}},
             Case{kAccel, 2, true, true, 0, {"CPhidgetAccelerometer_setAccelerationChangeTrigger(H,0,0)"}},
             Case{kAccel,
                  4,
                  true,
                  true,
                  0.25f,
                  {"CPhidgetAccelerometer_setAccelerationChangeTrigger(H,2,0.25)"}},
             Case{kAccel, 3, true, true, -0.5f, {}},
             Case{kAccel, 3, true, false, 0.5f, {}},
             Case{kTemp, 6, false, true, 0, {}},
             Case{kTemp, 6, true, true, 0, {"CPhidgetTemperatureSensor_setTemperatureChangeTrigger(H,0,0)"}},
             Case{kTemp,
                  9,
                  true,
                  true,
                  1.5f,
                  {"CPhidgetTemperatureSensor_setTemperatureChangeTrigger(H,3,1.5)"}},
             Case{kTemp, 7, true, true, -1, {}},
             Case{kTemp, 7, true, false, 2, {}},
         }) {
        CInst* board = Add(k.type);
        Start(board);
        // Attaching comes before linking, because attach itself applies linked settings.
        if (k.attached)
            Attach(k.type == kAccel ? 126 : 50);
        if (k.linked)
            Source(board, k.in, ctFloat)->m_float = k.value;
        // Drops the calls made by attaching and by the push of the new link, which still carried
        // the initial value.
        reset();
        board->L2R_TriggerId(NextId(), k.in);
        EXPECT_EQ(TakeCalls(), k.calls) << k.type << " input " << k.in << " value " << k.value;
    }
}

// The text has to be exactly one of the capital letters: J gives 2, E 3 and T 4. K gives 1, which
// is also the fallback, so "j", "JE" and "X" end up as type 1 instead of being refused. Input 2
// sets thermocouple 0, input 5 thermocouple 3.
TEST_F(PhidgetsTest, ThermocoupleTypes) {
    struct Case {
        int in;
        const char* text;
        int type;
    };
    for (const Case& k : {
             Case{2, "J", 2},
             Case{3, "E", 3},
             Case{4, "T", 4},
             Case{5, "K", 1},
             Case{2, "j", 1},
             Case{2, "", 1},
             Case{2, "JE", 1},
             Case{2, "X", 1},
         }) {
        CInst* board = Attached(kTemp, 112);
        Source(board, k.in, ctString)->m_text = k.text;
        reset();
        board->L2R_TriggerId(NextId(), k.in);
        EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetTemperatureSensor_setThermocoupleType(H," +
                                      std::to_string(k.in - 2) + "," + std::to_string(k.type) + ")"}))
            << "'" << k.text << "'";
    }
    // Nothing reaches a board that is not attached.
    CInst* board = Add(kTemp);
    Start(board);
    Source(board, 2, ctString)->m_text = "J";
    reset();
    board->L2R_TriggerId(NextId(), 2);
    EXPECT_TRUE(Calls().empty()) << log();
}

// Settings linked before the device is there are made up for on attach, after the device id has
// been checked. The types come first, then the sensitivities, and inputs without a link are
// skipped: input 3 sets thermocouple 1 to type 3 (E), input 8 sets thermocouple 2 to 0.5.
TEST_F(PhidgetsTest, AttachAppliesTheLinkedTypesAndSensitivities) {
    CInst* board = Add(kTemp);
    Source(board, 3, ctString)->m_text = "E";
    Source(board, 8, ctFloat)->m_float = 0.5f;
    Start(board);
    reset();
    Attach(50);
    EXPECT_EQ(TakeCalls(),
              (Lines{"CPhidget_getDeviceID(H,&)", "CPhidgetTemperatureSensor_setThermocoupleType(H,1,3)",
                     "CPhidgetTemperatureSensor_setTemperatureChangeTrigger(H,2,0.5)"}));
}

TEST_F(PhidgetsTest, AmbientTemperatureIsReadOnEveryPull) {
    CInst* board = Add(kTemp);
    CPushProbe* ambient = Probe(board, 1, ctFloat);
    Start(board);
    reset();
    setAnswer("CPhidgetTemperatureSensor_getAmbientTemperature", 23.5);
    // The library would answer 23.5 here, so the 0 shows that the board did not ask it.
    EXPECT_EQ(ambient->Float(NextId()), 0.0f) << "not attached";
    EXPECT_TRUE(Calls().empty());
    Attach(50);
    reset();
    // Two different answers in a row show that no reading is kept: each pull makes one call and
    // returns what that call gave.
    for (double value : {23.5, 24.25}) {
        setAnswer("CPhidgetTemperatureSensor_getAmbientTemperature", value);
        EXPECT_EQ(ambient->Float(NextId()), float(value));
        EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetTemperatureSensor_getAmbientTemperature(H,&)"}));
    }
    setAnswer("CPhidgetTemperatureSensor_getAmbientTemperature", 30);
    setResult("CPhidgetTemperatureSensor_getAmbientTemperature", 5);
    // A failed reading gives 0, neither the 30 waiting in the library nor the last good 24.25.
    EXPECT_EQ(ambient->Float(NextId()), 0.0f) << "a failed reading";
    // A thermocouple reading does not send the ambient output.
    ambient->m_pushes.clear();
    // The new thermocouple value goes to output 2. Receivers of the ambient output have to pull it
    // themselves, as no event sends it.
    FireValues(kTempChange, 0, 80);
    EXPECT_TRUE(ambient->m_pushes.empty());
    Detach();
    reset();
    EXPECT_EQ(ambient->Float(NextId()), 0.0f);
    // After the detach a pull must not reach the library. The empty log proves that, as a 0 alone
    // could also come from a failed call.
    EXPECT_TRUE(Calls().empty());
}

} // namespace
} // namespace phidgettest
