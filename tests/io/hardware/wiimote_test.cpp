// Wiimote, Wiimote IR and Wii Nunchuk over a stand-in Bluetooth side: connecting off the GUI
// thread, buttons, motion, dots, the Nunchuk, references, LEDs and connection loss.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "components/value/value_test_kit.h"
#include "fake_wiimote_backend.h"
#include "io/hardware/wiimote_components.h"

namespace {

using valuetest::CPushProbe;
using valuetest::CValueSource;
using wiimotetest::FakeWiimoteBackend;

// The ids by which Add creates the three components. Tests pass kWiimote with the class so they
// can reach GetRemote, and use the other two through plain CInst.
constexpr int kWiimote = 583, kWiimoteIR = 584, kNunchuk = 585;

class WiimoteTest : public valuetest::ValueTest {
protected:
    // Each test gets a backend of its own, so remote numbers and open counts start afresh. It is
    // set before a test can add a component, as connecting goes through it.
    void SetUp() override {
        ValueTest::SetUp();
        RegisterWiimoteComponents();
        m_backend = std::make_shared<FakeWiimoteBackend>();
        SetWiimoteBackend(m_backend);
    }
    // The base teardown comes first, while the backend is still set, and the list of connected
    // remotes must be empty after it. The list is a global, so it is cleared even when the check
    // fails; a leftover entry would otherwise shift the references of the next test.
    void TearDown() override {
        ValueTest::TearDown();
        SetWiimoteBackend(nullptr);
        EXPECT_TRUE(g_connectedWiimotes.empty());
        g_connectedWiimotes.clear();
    }

    // As the 10 ms ticker does.
    void Tick() {
        // With no master on the ticker the call does nothing.
        if (g_ticker100.master)
            g_ticker100.master->OnTick();
    }
    CInstWiimote* AddWiimote() { return Add<CInstWiimote>(kWiimote); }
    // Connect, then tick until the connect has completed either way.
    void Connect(CInstWiimote* w) {
        // Triggers input 0 and then ticks, because a finished connect is only taken over on a
        // tick. The sleep gives the connecting thread time to run, and the five seconds keep a
        // hanging connect from blocking the run. The ASSERT leaves only this helper: the calling
        // test goes on after a failure.
        w->L2R_TriggerId(NextId(), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (w->GetRemote().IsConnecting() && std::chrono::steady_clock::now() < until) {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(w->GetRemote().IsConnecting());
    }
    // A probe on every output of c, of the types given in output order.
    CPushProbe* ProbeAll(CInst* c, std::initializer_list<int> types) {
        // Output i goes to probe input i, so an input number in the probe's record is also the
        // output number of c. The types must therefore follow the outputs without a gap.
        CPushProbe* probe = AddProbe(types);
        int i = 0;
        for (int type : types) {
            (void)type;
            Link(c, i, probe, i);
            ++i;
        }
        // Drops whatever linking itself may have pushed, so a test sees only what happens from
        // here on.
        probe->m_pushes.clear();
        return probe;
    }
    // The input numbers in order of arrival. The first half of each push, left out here, is the id
    // it was sent with.
    static std::vector<int> Inputs(const CPushProbe* p) {
        std::vector<int> ins;
        for (const auto& push : p->m_pushes)
            ins.push_back(push.second);
        return ins;
    }

    std::shared_ptr<FakeWiimoteBackend> m_backend;
};

// The Wiimote's 18 outputs: 0 connected, 1 to 11 the buttons, 12 pitch, 13 roll, 14 to 16
// acceleration, 17 the reference. The list must be static: an initializer_list does not own its
// elements, and a copy of a local one would dangle after the return.
std::initializer_list<int> WiimoteOutputs() {
    static const std::initializer_list<int> types = {
        ctBoolean, ctBoolean, ctBoolean, ctBoolean, ctBoolean, ctBoolean, ctBoolean, ctBoolean, ctBoolean,
        ctBoolean, ctBoolean, ctBoolean, ctFloat,   ctFloat,   ctFloat,   ctFloat,   ctFloat,   ctInt};
    return types;
}

TEST_F(WiimoteTest, ConnectRunsOffTheGuiThreadAndCompletesOnALaterTick) {
    CInstWiimote* w = AddWiimote();
    CPushProbe* probe = ProbeAll(w, WiimoteOutputs());
    // Keeps the open pending, so the ticks below run while the connect is surely unfinished.
    m_backend->HoldOpen(true);
    w->L2R_TriggerId(NextId(), 0); // returns although the remote has not answered
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_FALSE(w->R2L_GetBoolean(NextId(), 0));
    w->L2R_TriggerId(NextId(), 0); // a second Connect while connecting starts nothing more
    m_backend->HoldOpen(false);
    // This triggers input 0 a third time, and the single open counted below covers all three
    // triggers.
    Connect(w);
    EXPECT_EQ(m_backend->Opens(), 1);

    EXPECT_TRUE(w->R2L_GetBoolean(NextId(), 0));
    // Only output 0 is pushed on connecting. The reference on output 17 has become 1 as well, but
    // it has to be read to be seen.
    EXPECT_EQ(Inputs(probe), std::vector<int>{0});
    EXPECT_EQ(w->R2L_GetInt(NextId(), 17), 1);
    FakeWiimoteBackend::Remote* remote = m_backend->RemoteNumber(1);
    ASSERT_NE(remote, nullptr);
    // One write with the four low bits set: all four LEDs on.
    EXPECT_EQ(remote->leds, std::vector<int>{0x0F});
    EXPECT_EQ(remote->motionPlus, std::vector<int>{0});
    // Told it has connected, the kit asks for buttons, acceleration and infrared (0x33).
    ASSERT_FALSE(remote->modes.empty());
    EXPECT_EQ(remote->modes.back(), CWIID_RPT_STATUS | CWIID_RPT_BTN | CWIID_RPT_ACC | CWIID_RPT_IR);
    EXPECT_EQ(w->GetRemote().GetReportType(), WIIMOTE_IN_BUTTONS_ACCEL_IR);

    w->L2R_TriggerId(NextId(), 0); // connected: nothing
    Tick();
    EXPECT_EQ(m_backend->Opens(), 1);
}

TEST_F(WiimoteTest, ConnectWithoutARemoteSendsNothing) {
    // The open now fails. Connect still returns normally, since it waits for the end of the
    // attempt and not for success.
    m_backend->SetAvailable(false);
    CInstWiimote* w = AddWiimote();
    CPushProbe* probe = ProbeAll(w, WiimoteOutputs());
    Connect(w);
    Tick();
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_FALSE(w->R2L_GetBoolean(NextId(), 0));
    EXPECT_EQ(w->R2L_GetInt(NextId(), 17), 0);
    EXPECT_TRUE(g_connectedWiimotes.empty());
}

TEST_F(WiimoteTest, EachButtonReachesItsOutputOnceOnPressAndOnRelease) {
    CInstWiimote* w = AddWiimote();
    Connect(w);
    CPushProbe* probe = ProbeAll(w, WiimoteOutputs());
    const struct {
        uint16_t cwiidBit;
        int out;
    } buttons[] = {
        {CWIID_BTN_A, 1},    {CWIID_BTN_B, 2},     {CWIID_BTN_UP, 3},    {CWIID_BTN_DOWN, 4},
        {CWIID_BTN_LEFT, 5}, {CWIID_BTN_RIGHT, 6}, {CWIID_BTN_MINUS, 7}, {CWIID_BTN_PLUS, 8},
        {CWIID_BTN_HOME, 9}, {CWIID_BTN_1, 10},    {CWIID_BTN_2, 11},
    };
    // Each button is pressed, held and released. With was starting as false, the three rounds
    // expect one push, none, and one push.
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.out);
        bool was = false;
        for (bool pressed : {true, true, false}) {
            probe->m_pushes.clear();
            m_backend->Push(1, wiimotetest::Buttons(pressed ? b.cwiidBit : 0));
            Tick();
            // A report can push other outputs too, such as the reference on 17, so only inputs 1
            // to 11 are compared.
            std::vector<int> buttonPushes;
            for (int in : Inputs(probe))
                if (in >= 1 && in <= 11)
                    buttonPushes.push_back(in);
            // Holding sends nothing more.
            EXPECT_EQ(buttonPushes, pressed != was ? std::vector<int>{b.out} : std::vector<int>{});
            EXPECT_EQ(w->R2L_GetBoolean(NextId(), b.out), pressed);
            was = pressed;
        }
        EXPECT_FALSE(w->R2L_GetBoolean(NextId(), b.out));
    }
    // Press and hold: one push on the tick that sees it, none on the next.
    probe->m_pushes.clear();
    m_backend->Push(1, wiimotetest::Buttons(CWIID_BTN_A));
    Tick();
    m_backend->Push(1, wiimotetest::Buttons(CWIID_BTN_A));
    Tick();
    const std::vector<int> ins = Inputs(probe);
    EXPECT_EQ(std::count(ins.begin(), ins.end(), 1), 1);
    EXPECT_TRUE(w->R2L_GetBoolean(NextId(), 1));
}

TEST_F(WiimoteTest, PitchAndRollComeFromCalibratedAcceleration) {
    m_backend->SetCalibration(100, 126); // 26 steps per g
    CInstWiimote* w = AddWiimote();
    Connect(w);
    CPushProbe* probe = ProbeAll(w, WiimoteOutputs());
    // With zero at 100 and one g at 126, a raw 126 gives (126 - 100) / 26 = 1 g and a raw 74 gives
    // -1 g. Equal x and z make a roll of 45 degrees. The last row depends on the one before it:
    // zero acceleration has no direction, so the roll of 45 is carried over. Rows cannot be
    // reordered freely.
    const struct {
        uint8_t x, y, z;
        float accX, accY, accZ, pitch, roll;
    } cases[] = {
        {100, 100, 126, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},   // flat
        {126, 100, 100, 1.0f, 0.0f, 0.0f, 0.0f, 90.0f},  // on its side
        {100, 74, 100, 0.0f, -1.0f, 0.0f, -90.0f, 0.0f}, // pointing down
        {126, 100, 126, 1.0f, 0.0f, 1.0f, 0.0f, 45.0f},
        {100, 100, 100, 0.0f, 0.0f, 0.0f, 0.0f, 45.0f}, // free fall: the angles stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.x));
        probe->m_pushes.clear();
        m_backend->Push(1, wiimotetest::Accel(c.x, c.y, c.z));
        Tick();
        // Acceleration first, then pitch and roll, to match the order of want and not that of the
        // outputs.
        const float got[5] = {w->R2L_GetFloat(0, 14), w->R2L_GetFloat(0, 15), w->R2L_GetFloat(0, 16),
                              w->R2L_GetFloat(0, 12), w->R2L_GetFloat(0, 13)};
        const float want[5] = {c.accX, c.accY, c.accZ, c.pitch, c.roll};
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(std::isfinite(got[i]));
            EXPECT_NEAR(got[i], want[i], 1e-4f) << i;
        }
        // A motion report sends all five motion outputs, even those whose value is unchanged,
        // followed by the reference.
        EXPECT_EQ(Inputs(probe), (std::vector<int>{12, 13, 14, 15, 16, 17}));
        EXPECT_EQ(probe->m_pushes[0].first, probe->m_pushes[4].first) << "one id for the motion";
    }
}

TEST_F(WiimoteTest, IrDotsFollowTheRemoteAndAVanishedDotIsSentOnce) {
    CInstWiimote* w = AddWiimote();
    Connect(w);
    CInst* ir = Add(kWiimoteIR);
    Link(w, 17, ir, 0);
    // Output 0 tells whether the reference found a remote. Each of four dots then has three
    // outputs, seen, x and y, so dot n starts at output 3n - 2: dot 3 at 7.
    std::initializer_list<int> types = {ctBoolean, ctBoolean, ctFloat, ctFloat,   ctBoolean, ctFloat, ctFloat,
                                        ctBoolean, ctFloat,   ctFloat, ctBoolean, ctFloat,   ctFloat};
    CPushProbe* probe = ProbeAll(ir, types);

    // Positions are scaled to the camera's 1024 by 768 range, so 512 and 384 both become 0.5. Dot
    // 2 has not been seen yet, so its outputs 4 to 6 are not sent.
    m_backend->Push(1, wiimotetest::Infrared({{true, 512, 384}, {false, 0, 0}, {true, 1023, 0}}));
    Tick();
    EXPECT_EQ(Inputs(probe), (std::vector<int>{0, 1, 2, 3, 7, 8, 9}));
    EXPECT_TRUE(ir->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(ir->R2L_GetBoolean(0, 1));
    EXPECT_FLOAT_EQ(ir->R2L_GetFloat(0, 2), 0.5f);
    EXPECT_FLOAT_EQ(ir->R2L_GetFloat(0, 3), 0.5f);
    EXPECT_FALSE(ir->R2L_GetBoolean(0, 4));
    EXPECT_TRUE(ir->R2L_GetBoolean(0, 7));
    EXPECT_NEAR(ir->R2L_GetFloat(0, 8), 1023.0f / 1024.0f, 1e-6f);

    probe->m_pushes.clear();
    m_backend->Push(1, wiimotetest::Infrared({{false, 0, 0}, {false, 0, 0}, {true, 1023, 0}}));
    Tick();
    // Dot 1 is gone, yet its three outputs are sent this one time so that receivers learn of it.
    // Dot 3 is sent because it is still seen.
    EXPECT_EQ(Inputs(probe), (std::vector<int>{0, 1, 2, 3, 7, 8, 9}));
    EXPECT_FALSE(ir->R2L_GetBoolean(0, 1));

    probe->m_pushes.clear();
    m_backend->Push(1, wiimotetest::Buttons(CWIID_BTN_B));
    Tick();
    EXPECT_EQ(Inputs(probe), (std::vector<int>{0, 7, 8, 9})) << "dot 1 is not sent again";
}

TEST_F(WiimoteTest, NunchukButtonsJoystickAndReportType) {
    CInstWiimote* w = AddWiimote();
    Connect(w);
    CInst* nunchuk = Add(kNunchuk);
    Link(w, 17, nunchuk, 0);
    // Output 0 tells whether a remote was found, 1 and 2 are the C and Z buttons, 3 and 4 the
    // stick, 6 the roll, and 7 to 9 the acceleration.
    CPushProbe* probe = ProbeAll(nunchuk, {ctBoolean, ctBoolean, ctBoolean, ctFloat, ctFloat, ctFloat,
                                           ctFloat, ctFloat, ctFloat, ctFloat});
    // The report that a Nunchuk is plugged in makes the kit ask the remote for a new mode, with
    // the extension data added.
    m_backend->Push(1, wiimotetest::Status(CWIID_EXT_NUNCHUK));
    Tick();
    FakeWiimoteBackend::Remote* remote = m_backend->RemoteNumber(1);
    EXPECT_EQ(remote->modes.back(),
              CWIID_RPT_STATUS | CWIID_RPT_BTN | CWIID_RPT_ACC | CWIID_RPT_IR | CWIID_RPT_EXT);
    EXPECT_EQ(w->GetRemote().GetReportType(), WIIMOTE_IN_BUTTONS_ACCEL_IR_EXT);

    probe->m_pushes.clear();
    m_backend->Push(1, wiimotetest::Nunchuk(CWIID_NUNCHUK_BTN_C, 255, 128, 126, 100, 100));
    Tick();
    // Output 2 is missing because Z was not pressed before and is not now: buttons are sent on a
    // change, the stick and motion with the report. A stick byte of 255 reads as 1 and 128 as the
    // centre, 0.
    EXPECT_EQ(Inputs(probe), (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(nunchuk->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(nunchuk->R2L_GetBoolean(0, 1));
    EXPECT_FALSE(nunchuk->R2L_GetBoolean(0, 2));
    EXPECT_FLOAT_EQ(nunchuk->R2L_GetFloat(0, 3), 1.0f);
    EXPECT_FLOAT_EQ(nunchuk->R2L_GetFloat(0, 4), 0.0f);
    EXPECT_NEAR(nunchuk->R2L_GetFloat(0, 6), 90.0f, 1e-4f); // roll
    EXPECT_FLOAT_EQ(nunchuk->R2L_GetFloat(0, 7), 1.0f);     // acceleration x in g

    // Unplugging takes the extension data out of the report type again.
    m_backend->Push(1, wiimotetest::Status(CWIID_EXT_NONE));
    Tick();
    EXPECT_EQ(w->GetRemote().GetReportType(), WIIMOTE_IN_BUTTONS_ACCEL_IR);
}

TEST_F(WiimoteTest, ReferencesOutsideTheListSelectNoRemote) {
    CInstWiimote* w = AddWiimote();
    Connect(w);
    // Gives the remote Nunchuk data that is not zero, so a reference wrongly taken as valid would
    // show up in the outputs below.
    m_backend->Push(1, wiimotetest::Nunchuk(CWIID_NUNCHUK_BTN_Z, 200, 30, 120, 110, 130));
    Tick();
    // References count from 1 and one remote is connected, so 0 and 2 are the nearest values on
    // either side of the valid one.
    for (int reference : {0, 2, -1, 1000}) {
        SCOPED_TRACE(reference);
        CValueSource* ref = AddSource({ctInt});
        ref->m_int = reference;
        CInst* nunchuk = Add(kNunchuk);
        CInst* ir = Add(kWiimoteIR);
        Link(ref, 0, nunchuk, 0);
        Link(ref, 0, ir, 0);
        CPushProbe* probe = ProbeAll(nunchuk, {ctBoolean, ctBoolean, ctBoolean, ctFloat, ctFloat, ctFloat,
                                               ctFloat, ctFloat, ctFloat, ctFloat});
        ref->Send(NextId());
        // Without a remote all ten outputs are sent, including buttons that did not change, so
        // receivers fall back to false and zero.
        EXPECT_EQ(Inputs(probe), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_FALSE(nunchuk->R2L_GetBoolean(0, 0));
        EXPECT_FALSE(ir->R2L_GetBoolean(0, 0));
        for (int out = 1; out <= 9; ++out) {
            EXPECT_FALSE(nunchuk->R2L_GetBoolean(0, out));
            EXPECT_EQ(nunchuk->R2L_GetFloat(0, out), 0.0f);
        }
    }
    // Reference 1 reads the remote.
    CValueSource* one = AddSource({ctInt});
    one->m_int = 1;
    CInst* nunchuk = Add(kNunchuk);
    Link(one, 0, nunchuk, 0);
    one->Send(NextId());
    EXPECT_TRUE(nunchuk->R2L_GetBoolean(0, 0));
    EXPECT_TRUE(nunchuk->R2L_GetBoolean(0, 2));
}

TEST_F(WiimoteTest, LedInputsApplyOnConnectOnlyThroughInput1) {
    // The fields leds and rumble hold every write the remote should have received, in order, not
    // just the last one.
    struct Case {
        bool linkInput1;
        bool led1, led2, led3, led4;
        bool linkRumble;
        std::vector<int> leds;
        std::vector<int> rumble;
    };
    // LED 1 is the lowest bit, so LEDs 2 and 4 give 0x02 + 0x08 = 0x0A. The first 0x0F in each row
    // is the write made on connecting.
    const Case cases[] = {
        {false, false, true, false, true, false, {0x0F}, {}},      // input 1 unlinked: all on
        {true, false, true, false, true, false, {0x0F, 0x0A}, {}}, // re-applied through input 1
        {true, true, true, true, true, true, {0x0F, 0x0F}, {1}},   // with rumble on input 5
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(number);
        CInstWiimote* w = AddWiimote();
        const bool values[4] = {c.led1, c.led2, c.led3, c.led4};
        for (int led = 1; led <= 4; ++led) {
            // Inputs 2 to 4 are linked in every case. In the first one they have no effect,
            // because input 1 is what makes the kit apply them.
            if (led == 1 && !c.linkInput1)
                continue;
            CValueSource* s = AddSource({ctBoolean});
            // The test never calls Send on these sources, so connecting has to fetch their values
            // by itself.
            s->m_bool = values[led - 1];
            Link(s, 0, w, led);
        }
        if (c.linkRumble) {
            CValueSource* s = AddSource({ctBoolean});
            s->m_bool = true;
            Link(s, 0, w, 5);
        }
        Connect(w);
        // Remotes of earlier cases stay connected, so each case looks at the next number of the
        // backend.
        FakeWiimoteBackend::Remote* remote = m_backend->RemoteNumber(++number);
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->leds, c.leds);
        EXPECT_EQ(remote->rumble, c.rumble);
    }
}

TEST_F(WiimoteTest, LostConnectionClearsConnectedOnceAndReconnectKeepsTheSlot) {
    CInstWiimote* first = AddWiimote();
    CInstWiimote* second = AddWiimote();
    Connect(first);
    Connect(second);
    ASSERT_EQ(second->R2L_GetInt(0, 17), 2);
    CPushProbe* probe = ProbeAll(second, WiimoteOutputs());

    m_backend->Push(2, wiimotetest::Lost());
    // The second tick would show a repeated push of the loss.
    Tick();
    Tick();
    EXPECT_EQ(Inputs(probe), std::vector<int>{0});
    EXPECT_FALSE(second->R2L_GetBoolean(0, 0));
    EXPECT_EQ(second->R2L_GetInt(0, 17), 2) << "still listed";

    Connect(second);
    EXPECT_TRUE(second->R2L_GetBoolean(0, 0));
    EXPECT_EQ(second->R2L_GetInt(0, 17), 2);
    EXPECT_EQ(g_connectedWiimotes.size(), 2u);
    EXPECT_FALSE(m_backend->RemoteNumber(2)->open) << "the lost connection was let go";
    // The backend numbers its remotes by opens, so the new connection is its number 3, while the
    // component keeps reference 2. The two numberings must not be mixed up.
    m_backend->Push(3, wiimotetest::Buttons(CWIID_BTN_HOME));
    Tick();
    EXPECT_TRUE(second->R2L_GetBoolean(0, 9));
}

TEST_F(WiimoteTest, RemovingOneRemoteKeepsTheOthersReferences) {
    // Connected in array order, so w[0], w[1] and w[2] get references 1, 2 and 3.
    CInstWiimote* w[3] = {AddWiimote(), AddWiimote(), AddWiimote()};
    for (CInstWiimote* c : w)
        Connect(c);
    CInst* ir = Add(kWiimoteIR);
    Link(w[2], 17, ir, 0);
    // Not ticked yet: the report waits while the second remote is taken out, and must then still
    // arrive through reference 3.
    m_backend->Push(3, wiimotetest::Infrared({{true, 256, 192}}));

    // Taken out of the schematic: disconnected and unlisted, still ticking.
    w[1]->Disconnect();
    // The removed remote reads as reference 0 and its slot finds nothing. The third keeps its
    // number, as moving it up would make linked components read the wrong remote.
    EXPECT_EQ(w[1]->R2L_GetInt(0, 17), 0);
    EXPECT_FALSE(w[1]->R2L_GetBoolean(0, 0));
    EXPECT_FALSE(m_backend->RemoteNumber(2)->open);
    EXPECT_EQ(FindConnectedWiimote(2), nullptr);
    EXPECT_EQ(FindConnectedWiimote(3), &w[2]->GetRemote());
    EXPECT_EQ(w[2]->R2L_GetInt(0, 17), 3);
    Tick();
    EXPECT_TRUE(ir->R2L_GetBoolean(0, 1));
    EXPECT_FLOAT_EQ(ir->R2L_GetFloat(0, 2), 0.25f);

    // Deleted: the slot stays empty.
    Root()->GetContents()->DeleteInst(w[0]);
    // From here on w[0] points to a deleted component and must not be used.
    EXPECT_EQ(FindConnectedWiimote(1), nullptr);
    EXPECT_EQ(FindConnectedWiimote(3), &w[2]->GetRemote());

    // Put back and connected again: a new slot at the end.
    w[1]->Reconnect();
    Connect(w[1]);
    // Slots 1 and 2 are empty but are not given out again, so an old reference cannot come to mean
    // another remote.
    EXPECT_EQ(w[1]->R2L_GetInt(0, 17), 4);
    EXPECT_EQ(FindConnectedWiimote(3), &w[2]->GetRemote());
    Root()->GetContents()->DeleteInst(w[1]);
    Root()->GetContents()->DeleteInst(w[2]);
    // Once no remote is left, the list must hold no empty slots either.
    EXPECT_TRUE(g_connectedWiimotes.empty());
}

} // namespace
