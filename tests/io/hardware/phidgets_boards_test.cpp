// The boards' own inputs and outputs on the stand-in library: kits and the touch board, the
// text display, the RFID reader, the LED board and the infrared board with its code line.
#include <climits>
#include <cstring>

#include "io/hardware/phidgets_ir.h"
#include "phidgets_fixture.h"
#include "support/sync_drain.h"

namespace phidgettest {
namespace {

// ---- Kits and touch board --------------------------------------------------------------------

TEST_F(PhidgetsTest, KitsAndTouchBoardSendWhatTheBoardReports) {
    // One report from the library and the single output it must reach. An out of -1 means that the
    // report is dropped and the last two fields do not matter.
    struct Case {
        int type, deviceId;
        const char* setter;
        int index, value;
        int out; // the output sent, -1: none
        int outType;
        int want; // int value, or 0/1 for a bool
    };
    const char* sensor = "CPhidgetInterfaceKit_set_OnSensorChange_Handler";
    const char* input = "CPhidgetInterfaceKit_set_OnInputChange_Handler";
    for (const Case& k : {
             // The 8/8/8 sends sensor n to output 1 + n and digital input n to output 9 + n, so
             // sensor 3 is output 4 and input 7 is output 16. The bounds matter: sensor 8 would
             // otherwise land on output 9, which belongs to digital input 0, and input -1 on
             // output 8, the last sensor.
             Case{k888, 69, sensor, 3, 512, 4, ctInt, 512},
             Case{k888, 69, sensor, 7, -4, 8, ctInt, -4},
             Case{k888, 69, sensor, 8, 1, -1, ctInt, 0},
             Case{k888, 69, input, 0, 1, 9, ctBoolean, 1},
             Case{k888, 69, input, 7, 2, 16, ctBoolean, 0}, // a state other than 1 reads false
             Case{k888, 69, input, -1, 1, -1, ctBoolean, 0},
             Case{k01616, 68, input, 15, 1, 16, ctBoolean, 1},
             Case{k01616, 68, input, 16, 1, -1, ctBoolean, 0},
             Case{k01616, 68, sensor, 0, 5, -1, ctInt, 0},
             Case{kTouch, 118, sensor, 0, 300, 3, ctInt, 300},
             Case{kTouch, 119, sensor, 1, 300, -1, ctInt, 0},
             Case{kTouch, 118, input, 0, 1, 1, ctBoolean, 1}, // proximity
             Case{kTouch, 118, input, 1, 1, 2, ctBoolean, 1}, // touch
             Case{kTouch, 118, input, 2, 1, -1, ctBoolean, 0},
             Case{k004, 64, input, 0, 1, -1, ctBoolean, 0},
         }) {
        CInst* board = Attached(k.type, k.deviceId);
        std::vector<CPushProbe*> probes;
        // All outputs except 0 are watched, not just the expected one, so that a value sent to a
        // wrong output is noticed too.
        for (int out = 1; out < board->GetOutputCount(); ++out)
            probes.push_back(Probe(board, out, board->GetOutput(out)->GetType()));
        Fire(k.setter, k.index, k.value);
        int sent = -1;
        for (size_t i = 0; i < probes.size(); ++i)
            if (!probes[i]->m_pushes.empty()) {
                // The variable still holds -1 at the first output found, so a second one makes
                // this fail.
                EXPECT_EQ(sent, -1) << "one output only";
                // Output 0 has no probe, so the probe at index i watches output i + 1.
                sent = int(i) + 1;
            }
        EXPECT_EQ(sent, k.out) << k.type << " " << k.setter << " " << k.index;
        if (k.out > 0) {
            CPushProbe* p = probes[size_t(k.out - 1)];
            const int got = k.outType == ctInt ? p->Int(NextId()) : int(p->Boolean(NextId()));
            EXPECT_EQ(got, k.want) << k.type << " " << k.index;
        }
    }
}

TEST_F(PhidgetsTest, TouchBoardAsksForEveryChangeOfItsSensor) {
    CInst* board = Add(kTouch);
    Start(board);
    reset();
    Attach(118);
    // The touch board has a single sensor, so one trigger call is made, against eight on the
    // 8/8/8, and again before the kind is asked.
    EXPECT_EQ(TakeCalls(),
              (Lines{"CPhidgetInterfaceKit_setSensorChangeTrigger(H,0,1)", "CPhidget_getDeviceID(H,&)"}));
}

TEST_F(PhidgetsTest, DigitalOutputsReachOnlyAnAttachedBoard) {
    CInst* board = Add(k004);
    // The digital outputs start at input 2, so input 5 drives output 3.
    CValueSource* out3 = Source(board, 5, ctBoolean);
    out3->m_bool = true;
    Start(board);
    reset();
    // Without a board the trigger makes no call, but the setting is not lost: the attach below
    // reads the linked input again and sends its value.
    board->L2R_TriggerId(NextId(), 5);
    EXPECT_TRUE(Calls().empty()) << "not attached";
    Attach(64);
    EXPECT_EQ(TakeCalls(),
              (Lines{"CPhidget_getDeviceID(H,&)", "CPhidgetInterfaceKit_setOutputState(H,3,1)"}));
    // With the board attached, a trigger goes straight to the library, with no new attach or id
    // query.
    out3->m_bool = false;
    board->L2R_TriggerId(NextId(), 5);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetInterfaceKit_setOutputState(H,3,0)"}));
}

// ---- Text display ----------------------------------------------------------------------------

TEST_F(PhidgetsTest, TextDisplayRows) {
    // The position input is linked only where posLinked is set, since an unlinked position and a
    // linked 0 act differently: the first writes both rows, the second a single character at the
    // top left.
    struct Case {
        const char* text;
        bool posLinked;
        int pos;
        Lines calls;
    };
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    // The display has two rows of 20. Position 25 is row 25 / 20 = 1, column 25 % 20 = 5, and only
    // the first character is written there, 88 being 'X'. Positions 0 to 39 are valid; 40 and
    // values below -1 write nothing. A position of -1 writes whole rows as if unlinked, and an
    // empty text clears both rows whatever the position.
    for (const Case& k : {
             // Both rows are always written in row mode, so a short text also wipes what the
             // second row showed before. Only the first line break splits the text, with \r\n
             // counting as one break; a later one stays inside row 1. Without a break the text is
             // cut after 20 characters and goes on in row 1.
             Case{"abc", false, 0, {"setDisplayString(H,0,\"abc\")", "setDisplayString(H,1,\"\")"}},
             Case{"one\r\ntwo", false, 0, {"setDisplayString(H,0,\"one\")", "setDisplayString(H,1,\"two\")"}},
             Case{"a\nb\nc", false, 0, {"setDisplayString(H,0,\"a\")", "setDisplayString(H,1,\"b\\nc\")"}},
             Case{thirty.c_str(),
                  false,
                  0,
                  {"setDisplayString(H,0,\"abcdefghijklmnopqrst\")", "setDisplayString(H,1,\"uvwxyz0123\")"}},
             Case{"\nxyz", false, 0, {"setDisplayString(H,0,\"\")", "setDisplayString(H,1,\"xyz\")"}},
             Case{"", false, 0, {"setDisplayString(H,0,\"\")", "setDisplayString(H,1,\"\")"}},
             Case{"", true, 5, {"setDisplayString(H,0,\"\")", "setDisplayString(H,1,\"\")"}},
             Case{"Xy", true, 25, {"setDisplayCharacter(H,1,5,88)"}},
             Case{"Xy", true, 0, {"setDisplayCharacter(H,0,0,88)"}},
             Case{"Xy", true, 39, {"setDisplayCharacter(H,1,19,88)"}},
             Case{"Xy", true, 40, {}},
             Case{"Xy", true, -2, {}},
             Case{"Xy", true, INT_MIN, {}},
             Case{"Xy", true, -1, {"setDisplayString(H,0,\"Xy\")", "setDisplayString(H,1,\"\")"}},
         }) {
        CInst* board = Attached(kLcd, 381);
        CValueSource* text = Source(board, 2, ctString);
        text->m_text = k.text;
        if (k.posLinked)
            Source(board, 3, ctInt)->m_int = k.pos;
        // Drops the calls made by the attach, so that only those of the text trigger are compared.
        reset();
        board->L2R_TriggerId(NextId(), 2);
        Lines calls = TakeCalls();
        // The table leaves out the prefix that these calls share. A recorded line shorter than the
        // prefix would make substr throw instead of comparing unequal.
        for (std::string& c : calls)
            c = c.substr(std::string("CPhidgetTextLCD_").size());
        EXPECT_EQ(calls, k.calls) << "'" << k.text << "' at " << k.pos;
    }
}

TEST_F(PhidgetsTest, TextDisplaySettings) {
    struct Case {
        int in, value;
        Lines calls;
    };
    for (const Case& k : {
             // Cursor mode 0 shows nothing, 1 the cursor, and from 2 up it blinks as well.
             // Contrast is limited to 0..255 and then inverted: 110 gives 255 - 110 = 145, 300
             // gives 0 and -10 gives 255. The limit has to come before the subtraction, since 255
             // - INT_MIN would overflow. Brightness is limited to the same range but not inverted.
             Case{4, 0, {"setCursorOn(H,0)", "setCursorBlink(H,0)"}},
             Case{4, 1, {"setCursorOn(H,1)", "setCursorBlink(H,0)"}},
             Case{4, 2, {"setCursorOn(H,1)", "setCursorBlink(H,1)"}},
             Case{4, 7, {"setCursorOn(H,1)", "setCursorBlink(H,1)"}}, Case{5, 1, {"setBacklight(H,1)"}},
             Case{6, 110, {"setContrast(H,145)"}}, Case{6, 0, {"setContrast(H,255)"}},
             Case{6, 300, {"setContrast(H,0)"}}, Case{6, -10, {"setContrast(H,255)"}},
             Case{6, INT_MIN, {"setContrast(H,255)"}}, Case{7, 99, {"setBrightness(H,99)"}},
             Case{7, 256, {"setBrightness(H,255)"}}, Case{7, -1, {"setBrightness(H,0)"}},
             Case{3, 12, {}}, // the position is read with the text
         }) {
        CInst* board = Attached(kLcd, 381);
        CValueSource* source = Source(board, k.in, board->GetInput(k.in)->GetType());
        // The source takes its type from the input, which differs from row to row, so both the
        // number and its truth value are filled in.
        source->m_int = k.value;
        source->m_bool = k.value != 0;
        reset();
        board->L2R_TriggerId(NextId(), k.in);
        Lines calls = TakeCalls();
        for (std::string& c : calls)
            c = c.substr(std::string("CPhidgetTextLCD_").size());
        EXPECT_EQ(calls, k.calls) << k.in << " " << k.value;
    }
    // Started but never attached: the handle exists, yet a setting is still held back.
    CInst* detached = Add(kLcd);
    Start(detached);
    reset();
    detached->L2R_TriggerId(NextId(), 6);
    EXPECT_TRUE(Calls().empty()) << "not attached";
}

// ---- RFID ------------------------------------------------------------------------------------

TEST_F(PhidgetsTest, RfidTagTextAndTheOrderOfItsTwoOutputs) {
    CInst* board = Add(kRfid);
    CPushProbe* ant = Probe(board, 1, ctBoolean);
    Start(board);
    // Set before the attach because the board asks for the antenna state when it is attached and
    // passes the answer on to output 1.
    setAnswer("CPhidgetRFID_getAntennaOn", 1);
    Attach(48);
    ASSERT_FALSE(ant->m_pushes.empty());
    EXPECT_TRUE(ant->Boolean(NextId()));

    std::vector<std::string> order;
    CPushProbe* found = Probe(board, 2, ctBoolean);
    CPushProbe* tag = Probe(board, 3, ctString);
    // The value is read inside the push, under the id of that push, so the list shows what a
    // linked component would see at that moment and not the final state.
    found->m_onPush = [&](int id, int) { order.push_back(found->Boolean(id) ? "found" : "gone"); };
    tag->m_onPush = [&](int id, int) { order.push_back("tag:" + std::string(tag->String(id).GetString())); };
    // Five bytes become ten lowercase hex digits. The zero byte in the middle is written as 00 and
    // does not end the text.
    Fire("CPhidgetRFID_set_OnTag_Handler", 0, 0, {0x01, 0xAB, 0x00, 0xFF, 0x10});
    Fire("CPhidgetRFID_set_OnTagLost_Handler", 0, 0, {0x01, 0xAB, 0x00, 0xFF, 0x10});
    // The found output goes first both times. When the tag is lost its text is emptied, although
    // the library hands over the same five bytes again.
    EXPECT_EQ(order, (std::vector<std::string>{"found", "tag:01ab00ff10", "gone", "tag:"}));

    setResult("CPhidgetRFID_getAntennaOn", 5); // the board has gone: the query fails
    Detach();
    // A failed query counts as antenna off, so the output does not keep the true from the attach.
    EXPECT_FALSE(ant->Boolean(NextId()));
    EXPECT_FALSE(board->R2L_GetBoolean(NextId(), 0));
}

TEST_F(PhidgetsTest, RfidInputsReachTheBoardAttachedOrNot) {
    CInst* board = Add(kRfid);
    CValueSource* ant = Source(board, 2, ctBoolean);
    CValueSource* led = Source(board, 3, ctBoolean);
    CValueSource* out1 = Source(board, 5, ctBoolean);
    CPushProbe* antOut = Probe(board, 1, ctBoolean);
    // There is deliberately no attach here. Unlike the digital outputs of the kits, these three
    // inputs call the library as soon as the handle exists.
    Start(board);
    reset();
    ant->m_bool = led->m_bool = out1->m_bool = true;
    for (int in : {2, 3, 5})
        board->L2R_TriggerId(NextId(), in);
    // Input 5 is the reader's output 1. No getAntennaOn is among the calls, so the antenna output
    // checked below is sent without first asking the library.
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetRFID_setAntennaOn(H,1)", "CPhidgetRFID_setLEDOn(H,1)",
                                  "CPhidgetRFID_setOutputState(H,1,1)"}));
    ASSERT_EQ(antOut->m_pushes.size(), 1u);
    EXPECT_TRUE(antOut->Boolean(NextId()));
}

// ---- LED 64 ----------------------------------------------------------------------------------

TEST_F(PhidgetsTest, LedClampsAndCodes) {
    struct Case {
        int in, value;
        std::string call;
    };
    // Input 3 is limited to 0..100. Inputs 4 and 5 are choices counted from 0, while the library's
    // codes start at 1: the value is limited to 0..3 and then raised by one, so 3 and 7 both give
    // 4 and -2 gives 1. Limiting must come first, because INT_MAX + 1 would overflow.
    for (const Case& k : {
             Case{3, 150, "setDiscreteLED(H,9,100)"},
             Case{3, -5, "setDiscreteLED(H,9,0)"},
             Case{3, 42, "setDiscreteLED(H,9,42)"},
             Case{4, 0, "setVoltage(H,1)"},
             Case{4, 3, "setVoltage(H,4)"},
             Case{4, 7, "setVoltage(H,4)"},
             Case{4, -2, "setVoltage(H,1)"},
             Case{4, INT_MAX, "setVoltage(H,4)"},
             Case{5, 1, "setCurrentLimit(H,2)"},
             Case{5, INT_MIN, "setCurrentLimit(H,1)"},
         }) {
        CInst* board = Attached(kLed, 74);
        // The LED is chosen before the value is sent, which is where the 9 in the setDiscreteLED
        // calls comes from.
        Source(board, 2, ctInt)->m_int = 9;
        board->L2R_TriggerId(NextId(), 2);
        Source(board, k.in, ctInt)->m_int = k.value;
        // Choosing an LED queries its luminance, so the log is cleared before the call under test.
        reset();
        board->L2R_TriggerId(NextId(), k.in);
        EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetLED_" + k.call})) << k.in << " " << k.value;
    }
}

TEST_F(PhidgetsTest, LedCountOnAttachAndSelectedLuminanceInTheSameWave) {
    CInst* board = Add(kLed);
    CPushProbe* count = Probe(board, 1, ctInt);
    CPushProbe* lum = Probe(board, 2, ctInt);
    CValueSource* select = Source(board, 2, ctInt);
    Start(board);
    // A choice made without a board has nothing to query and sends no luminance; the board must be
    // attached before input 2 has an effect.
    select->m_int = 5;
    board->L2R_TriggerId(NextId(), 2);
    EXPECT_TRUE(lum->m_pushes.empty()) << "ignored while no board is attached";
    setAnswer("CPhidgetLED_getLEDCount", 64);
    setAnswer("CPhidgetLED_getDiscreteLED", 33);
    Attach(76);
    EXPECT_EQ(count->Int(NextId()), 64);
    ASSERT_FALSE(count->m_pushes.empty());
    lum->m_pushes.clear();
    reset();
    // Given again because of the reset just above, so that the query for LED 12 is sure to find
    // it.
    setAnswer("CPhidgetLED_getDiscreteLED", 33);
    select->m_int = 12;
    const int id = NextId();
    board->L2R_TriggerId(id, 2);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetLED_getDiscreteLED(H,12,&)"}));
    ASSERT_EQ(lum->m_pushes.size(), 1u);
    // The luminance leaves under the id that came in with the choice, so components linked to both
    // see the two values as one change. A new id here would split them into two waves.
    EXPECT_EQ(lum->m_pushes[0].first, id);
    EXPECT_EQ(lum->Int(id), 33);
}

// ---- Infrared --------------------------------------------------------------------------------

PhidgetIRCodeInfo SampleInfo() {
    // Starts zeroed, so whatever is not set below stays zero. This matters for the repeat table
    // and the toggle mask, whose first zero marks their end when the description is written as
    // text.
    PhidgetIRCodeInfo info{};
    info.bitCount = 32;
    info.encoding = 2;
    info.length = 1;
    info.gap = 108000;
    info.trail = 560;
    info.header[0] = 9000;
    info.header[1] = 4500;
    info.one[0] = 560;
    info.one[1] = 1690;
    info.zero[0] = 560;
    info.zero[1] = 560;
    info.repeat[0] = 9000;
    info.repeat[1] = 2250;
    info.repeat[2] = 560;
    info.minRepeat = 1;
    // The second byte lies outside ASCII, so the round trip also covers mask bytes that are not
    // printable characters.
    memcpy(info.toggleMask, "\x01\x80", 2);
    info.carrierFrequency = 38000;
    info.dutyCycle = 33;
    return info;
}

TEST_F(PhidgetsTest, IrReceivedCodesAndRepeatCount) {
    CInst* board = Attached(kIr, 77);
    CPushProbe* hex = Probe(board, 1, ctString);
    CPushProbe* rept = Probe(board, 3, ctInt);
    std::vector<int> counts;
    // Collected inside the push, because the output itself would show only the last count.
    rept->m_onPush = [&](int id, int) { counts.push_back(rept->Int(id)); };
    const char* code = "CPhidgetIR_set_OnCode_Handler";
    // The number after the bit count is the library's repeat flag. A 0 is a fresh code and sets
    // the count to 0, and each 1 adds one, giving 0, 1, 2, 3. The next fresh code starts again at
    // 0, and -3 is treated the same way.
    Fire(code, 32, 0, {0x12, 0xAB, 0x00, 0xFF});
    for (int i = 0; i < 3; ++i)
        Fire(code, 32, 1, {0x12, 0xAB, 0x00, 0xFF});
    Fire(code, 32, 0, {0x01});
    Fire(code, 32, -3, {0x01});
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 0, 0}));
    // The code is sent with every report, repeats included, so holding a button down gives one
    // push for each repeat.
    EXPECT_EQ(hex->m_pushes.size(), 6u);
    // The length follows the number of bytes handed over, not the bit count: one byte gives two
    // digits although 32 bits were reported.
    EXPECT_EQ(hex->String(NextId()), "01");

    // Counts the library cannot mean are bounded before the bytes are read.
    std::vector<unsigned char> many(300, 0xEE);
    Fire(code, 0, 0, many);
    // Each byte gives two digits, so 300 bytes are cut to the first kMaxCodeBytes.
    EXPECT_EQ(hex->String(NextId()).GetLength(), 2 * CInstPhidgetsIR::kMaxCodeBytes);
    // The byte count is passed by hand here, since a vector cannot have a negative length. A
    // negative count is treated as no bytes and gives an empty text.
    fire(lastDevice(), code, 0, 0, many.data(), -7, nullptr);
    flush();
    testenv::DrainSyncEvents();
    EXPECT_EQ(hex->String(NextId()), "");
}

TEST_F(PhidgetsTest, IrLearnedLineAndItsWayBack) {
    CInst* board = Attached(kIr, 77);
    CPushProbe* line = Probe(board, 2, ctString);
    const PhidgetIRCodeInfo info = SampleInfo();
    Fire("CPhidgetIR_set_OnLearn_Handler", 0, 0, {0x00, 0xFF, 0x10, 0xEF}, &info);
    ASSERT_EQ(line->m_pushes.size(), 1u);
    const CString learned = line->String(NextId());
    // The hex code comes first, then eleven numbers from the bit count to the zero pair, then the
    // repeat table up to its first 0 with a bar to end it, and last the minimum repeat, the mask
    // as raw characters, the carrier frequency and the duty cycle.
    EXPECT_EQ(learned,
              "00ff10ef,32,2,1,108000,560,9000,4500,560,1690,560,560,9000,2250,560,|,1,\x01\x80,38000,33");

    // Linked back to Code, Send transmits the same code and description.
    CValueSource* codeIn = Source(board, 2, ctString);
    codeIn->m_text = learned;
    reset();
    board->L2R_TriggerId(NextId(), 2);
    EXPECT_TRUE(Calls().empty()) << "a new code alone sends nothing";
    // Input 2 only takes the line over; transmitting needs this separate trigger of input 3.
    board->L2R_TriggerId(NextId(), 3);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetIR_Transmit(H,00ff10ef,info)"}));
    PhidgetIRCodeInfo sent{};
    unsigned char data[16] = {};
    EXPECT_EQ(lastTransmit(data, sizeof data, &sent), 4);
    // Compared as raw memory, so a field dropped or changed in the text, the mask byte 0x80
    // included, would show up here.
    EXPECT_EQ(memcmp(&sent, &info, sizeof info), 0);
}

TEST_F(PhidgetsTest, IrTransmitOfTypedLines) {
    // The shortest complete description: eleven numbers, the bar for an empty repeat table and
    // four more pieces, the mask being empty. That makes 16 pieces, and with fewer nothing is
    // sent.
    const std::string desc16 = "16,0,0,0,0,0,0,0,0,0,0,|,0,,0,0";
    struct Case {
        std::string line;
        std::string sent; // empty: nothing sent
    };
    // The bit count decides how many bytes are sent. 16 bits take two bytes, so the odd digit in
    // 0aFF3 is dropped, while 0a with 32 bits is filled up with zeros to four bytes. Digits that
    // are not hex count as 0. Blanks before the line are skipped, and a line break may stand after
    // the comma or in its place.
    for (const Case& k : {
             Case{"0aFF3," + desc16, "0aff"}, Case{"  0aff,\r\n16,0,0,0,0,0,0,0,0,0,0,|,0,,0,0\r\n", "0aff"},
             Case{"0aff\r\n16,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", "0aff"}, Case{"0aff", ""},
             Case{"0aff,16,0,0,0,0,0,0,0,0,0,0,|,0,", ""},           // fewer than 16 pieces
             Case{"0aff,16,0,0,0,0,0,0,0,0,0,0,1,2,3,4,5", ""},      // the table runs out
             Case{"0aff,16,0,0,0,0,0,0,0,0,0,0,5,6,|,0,,0", ""},     // three pieces after it
             Case{"0a,32,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", "0a000000"}, // padded to the bit count
             Case{"zz,8,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", "00"},
             Case{"0a,99999,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", ""}, // more bits than any code
         }) {
        CInst* board = Attached(kIr, 77);
        Source(board, 2, ctString)->m_text = k.line.c_str();
        reset();
        // Only Send is triggered, so the line has to be read from the linked Code input at this
        // moment and not from an earlier trigger.
        board->L2R_TriggerId(NextId(), 3);
        const Lines want = k.sent.empty() ? Lines{} : Lines{"CPhidgetIR_Transmit(H," + k.sent + ",info)"};
        EXPECT_EQ(TakeCalls(), want) << k.line;
    }
}

// Both functions are static and work on text alone, so neither the fixture nor a board is needed.
TEST(IrCodeLineTest, DescriptionTextsRoundTrip) {
    struct Case {
        const char* text;
        bool ok;
        const char* back; // the text written from what was read
    };
    // All 26 entries of the repeat table are in use. There is then no bar, and the reader has to
    // stop after the 26th entry to take the next piece as the minimum repeat.
    const char* full26 =
        "1,2,3,4,5,6,7,8,9,10,11,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
        "3,abc,38000,50";
    // Reading is lenient inside a piece but strict about their number. " 7x " reads as 7, an empty
    // piece as 0, a mask is cut to 16 characters, and 99999999999 stops at 2147483647. A
    // description with three pieces after the bar, or one that ends inside the repeat table, is
    // refused.
    for (const Case& k : {
             Case{"32,2,1,0,0,0,0,0,0,0,0,|,1,m,38000,33", true, "32,2,1,0,0,0,0,0,0,0,0,|,1,m,38000,33"},
             Case{full26, true, full26},
             Case{"32,2,1,0,0,0,0,0,0,0,0,|,1,,38000", false, ""},
             Case{"32,2,1,0,0,0,0,0,0,0,0,5,6", false, ""},
             Case{" 7x , -3,,0,0,0,0,0,0,0,0,|,1,ABCDEFGHIJKLMNOPQRS,1,2", true,
                  "7,-3,0,0,0,0,0,0,0,0,0,|,1,ABCDEFGHIJKLMNOP,1,2"},
             Case{"99999999999,0,0,0,0,0,0,0,0,0,0,|,0,,0,0", true,
                  "2147483647,0,0,0,0,0,0,0,0,0,0,|,0,,0,0"},
         }) {
        PhidgetIRCodeInfo info{};
        EXPECT_EQ(CInstPhidgetsIR::ParseCodeInfo(k.text, &info), k.ok) << k.text;
        // After a refusal the struct is not looked at, so the last column is left empty for those
        // rows.
        if (k.ok) {
            EXPECT_EQ(CInstPhidgetsIR::FormatCodeInfo(info), k.back) << k.text;
        }
    }
    // A mask of sixteen non-zero bytes is written as sixteen characters, never more.
    PhidgetIRCodeInfo info{};
    // With all 16 bytes in use no zero ends the mask, so the writer has to stop by length; reading
    // it as a C string would run on into the fields behind it.
    memset(info.toggleMask, 'z', 16);
    info.carrierFrequency = 5;
    EXPECT_EQ(CInstPhidgetsIR::FormatCodeInfo(info), "0,0,0,0,0,0,0,0,0,0,0,|,0,zzzzzzzzzzzzzzzz,5,0");
}

} // namespace
} // namespace phidgettest
