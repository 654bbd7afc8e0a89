// What the Wii Remote kit asks of the Bluetooth side: libcwiid, or a stand-in in tests.
#pragma once
#include <cwiid.h>

#include <vector>

class IWiimoteBackend {
public:
    virtual ~IWiimoteBackend() = default;
    // Blocks up to the time-out; null when no remote answered.
    virtual cwiid_wiimote_t* Open(int timeoutSeconds) = 0;
    virtual void Close(cwiid_wiimote_t* remote) = 0;
    // The messages waiting, without blocking.
    virtual std::vector<cwiid_mesg> TakeMessages(cwiid_wiimote_t* remote) = 0;
    virtual void SetLed(cwiid_wiimote_t* remote, uint8_t leds) = 0;
    virtual void SetRumble(cwiid_wiimote_t* remote, uint8_t on) = 0;
    virtual void SetReportMode(cwiid_wiimote_t* remote, uint8_t mode) = 0;
    virtual void SetMotionPlus(cwiid_wiimote_t* remote, bool on) = 0;
    // False when the remote gave no calibration.
    virtual bool GetAccCal(cwiid_wiimote_t* remote, cwiid_ext_type ext, acc_cal* cal) = 0;
};
