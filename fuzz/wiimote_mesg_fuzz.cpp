// libFuzzer target: arbitrary cwiid messages through the Wii Remote kit's state step. The kit's
// values must stay finite and in their ranges whatever the remote sends.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wiimote/wiimote_backend.h"
#include "platform/wiimote/wiimote_kit.h"

namespace {

// One message from the bytes: the first picks the kind, the rest fill its fields.
cwiid_mesg Message(const uint8_t* data, size_t size) {
    cwiid_mesg m{};
    const uint8_t kind = size > 0 ? data[0] : 0;
    // Zero-filled and as large as a whole message, so the cases below can read fixed offsets even
    // when the chunk is a single byte; bytes the input does not supply read as zero.
    uint8_t body[sizeof(cwiid_mesg)] = {};
    if (size > 1)
        std::memcpy(body, data + 1, std::min(size - 1, sizeof body));
    // Remainders 0 to 8 each pick one message type and 9 falls to the default; a first byte of 27
    // gives 7, a motion plus message.
    switch (kind % 10) {
    case 0:
        m.status_mesg.type = CWIID_MESG_STATUS;
        m.status_mesg.battery = body[0];
        m.status_mesg.ext_type = cwiid_ext_type(body[1] % 6);
        break;
    case 1:
        m.btn_mesg.type = CWIID_MESG_BTN;
        std::memcpy(&m.btn_mesg.buttons, body, 2);
        break;
    case 2:
        m.acc_mesg.type = CWIID_MESG_ACC;
        std::memcpy(m.acc_mesg.acc, body, 3);
        break;
    case 3:
        m.ir_mesg.type = CWIID_MESG_IR;
        // Each source takes six body bytes: one for valid, four for pos and one for size, so
        // source 2 starts at byte 12.
        for (int i = 0; i < CWIID_IR_SRC_COUNT; ++i) {
            const uint8_t* b = body + i * 6;
            m.ir_mesg.src[i].valid = b[0];
            std::memcpy(m.ir_mesg.src[i].pos, b + 1, 4);
            m.ir_mesg.src[i].size = int8_t(b[5]);
        }
        break;
    case 4:
        m.nunchuk_mesg.type = CWIID_MESG_NUNCHUK;
        std::memcpy(m.nunchuk_mesg.stick, body, 2);
        std::memcpy(m.nunchuk_mesg.acc, body + 2, 3);
        m.nunchuk_mesg.buttons = body[5];
        break;
    case 5:
        m.classic_mesg.type = CWIID_MESG_CLASSIC;
        break;
    case 6:
        m.balance_mesg.type = CWIID_MESG_BALANCE;
        break;
    case 7:
        m.motionplus_mesg.type = CWIID_MESG_MOTIONPLUS;
        std::memcpy(m.motionplus_mesg.angle_rate, body, 6);
        break;
    case 8:
        m.error_mesg.type = CWIID_MESG_ERROR;
        m.error_mesg.error = cwiid_error(body[0] % 3);
        break;
    default:
        m.type = CWIID_MESG_UNKNOWN;
        break;
    }
    return m;
}

// The isfinite test has to be there: a NaN compares false with any limit and would pass the
// magnitude test alone.
bool Bad(float v, float most) {
    return !std::isfinite(v) || std::fabs(v) > most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One kind byte and 25 body bytes. An input of 60 bytes makes chunks of 26, 26 and 8.
    constexpr size_t kChunk = 26;
    std::vector<cwiid_mesg> messages;
    for (size_t at = 0; at < size; at += kChunk)
        messages.push_back(Message(data + at, std::min(kChunk, size - at)));
    CWiimoteKit kit;
    // The callback changes the report type on the kit it is handed, so a call made from inside
    // ApplyMessages re-enters the kit.
    kit.ChangedCallback([](CWiimoteKit& remote, unsigned) { remote.SetReportType(0x37, false); }, ~0u);
    kit.ApplyMessages(messages.data(), int(messages.size()));
    const WiimoteState& s = kit.State();
    bool bad = Bad(s.pitch, 90.0f) || Bad(s.roll, 90.0f) || Bad(s.accX, 1e3f) || Bad(s.accY, 1e3f) ||
               Bad(s.accZ, 1e3f) || Bad(s.nunchuk.joyX, 1.0f) || Bad(s.nunchuk.joyY, 1.0f) ||
               Bad(s.nunchuk.pitch, 90.0f) || Bad(s.nunchuk.roll, 90.0f);
    // Bad compares magnitudes only, so -0.5 would pass it; the dots need the separate test against
    // zero.
    for (const WiimoteDot& dot : s.dots)
        bad = bad || Bad(dot.x, 1.0f) || Bad(dot.y, 1.0f) || dot.x < 0.0f || dot.y < 0.0f;
    if (bad)
        __builtin_trap();
    return 0;
}
