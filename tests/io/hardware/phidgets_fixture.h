// Board components on a real engine, with the stand-in Phidgets library loaded through the
// loader's seam: the calls it writes down, the answers it gives and the handlers it fires from
// its own threads.
#pragma once
#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "components/value/value_test_kit.h"
#include "engine/sync_event.h"
#include "fake_phidget21_control.h"
#include "io/hardware/phidgets_components.h"
#include "platform/phidget/phidget21.h"
#include "support/sync_drain.h"

namespace phidgettest {

using valuetest::CPushProbe;
using valuetest::CValueSource;

// Component type ids, handed to Add() to make a board; the motion tests also pick a device to
// attach by them.
constexpr int k888 = 645, k004 = 566, k008 = 565, k01616 = 564, kTouch = 568, kLcd = 567, kRfid = 580,
              kLed = 576, kIr = 571;
constexpr int kServo = 574, kStepper = 575, kMotor = 577, kEncoder = 578, kAccel = 570, kTemp = 569,
              kSpatial = 579;

class PhidgetsTest : public valuetest::ValueTest {
protected:
    // The order matters: the library name has to be set before CheckPhidgetDll() looks for it, and
    // the handle is taken once that check has passed. The drain runs before reset(), so calls made
    // by events left from an earlier test are wiped from the log too.
    void SetUp() override {
        ValueTest::SetUp();
        RegisterPhidgetsComponents();
        g_phidgetLibraryName = FAKE_LIBPHIDGET21;
        ASSERT_TRUE(CheckPhidgetDll(false, false));
        void* lib = GetPhidgetLibrary();
        reset = Sym<FakePhidgetResetFn>(lib, "FakePhidget_Reset");
        log = Sym<FakePhidgetLogFn>(lib, "FakePhidget_Log");
        setAnswer = Sym<FakePhidgetSetAnswerFn>(lib, "FakePhidget_SetAnswer");
        setResult = Sym<FakePhidgetSetResultFn>(lib, "FakePhidget_SetResult");
        fire = Sym<FakePhidgetFireFn>(lib, "FakePhidget_Fire");
        fireValues = Sym<FakePhidgetFireValuesFn>(lib, "FakePhidget_FireValues");
        flush = Sym<FakePhidgetFlushFn>(lib, "FakePhidget_Flush");
        running = Sym<FakePhidgetRunningFn>(lib, "FakePhidget_Running");
        lastDevice = Sym<FakePhidgetDeviceFn>(lib, "FakePhidget_LastDevice");
        liveDevices = Sym<FakePhidgetDeviceFn>(lib, "FakePhidget_LiveDevices");
        lastTransmit = Sym<FakePhidgetLastTransmitFn>(lib, "FakePhidget_LastTransmit");
        testenv::DrainSyncEvents();
        reset();
    }
    // flush() comes first so that the drain finds what the library's threads still had under way.
    // The second drain handles events posted during the base class's teardown.
    void TearDown() override {
        flush();
        testenv::DrainSyncEvents();
        ValueTest::TearDown();
        testenv::DrainSyncEvents();
        g_phidgetLibraryName = CString();
    }

    // A function that returns a value can't use ASSERT, so a missing symbol is reported by name
    // with EXPECT and the other lookups still run.
    template <class F> static F Sym(void* lib, const char* name) {
        F f = reinterpret_cast<F>(dlsym(lib, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // Leaves the log as it is, unlike TakeCalls(). An empty log gives an empty vector, and a final
    // newline adds no empty line.
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The calls since the last look, with this test's handle number written as h.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> lines = Calls();
        reset();
        // The handle is matched together with the comma or bracket after it, so h1 is not found
        // inside h12: "f(h1,0,&)" becomes "f(H,0,&)". The capital H can't match again, which ends
        // the loop. lastDevice() is asked after reset(), so reset() has to leave the device number
        // alone.
        const std::string h = "h" + std::to_string(lastDevice());
        for (std::string& line : lines)
            for (size_t at; (at = line.find(h + ",")) != std::string::npos ||
                            (at = line.find(h + ")")) != std::string::npos;)
                line.replace(at, h.size(), "H");
        return lines;
    }

    void Start(CInst* board) { board->L2R_TriggerId(NextId(), 0); }
    // A handler of the last made device, called from the library's thread; then the events are
    // handled as the GUI thread's drain does.
    void Fire(const char* setter, int a = 0, int b = 0, const std::vector<unsigned char>& bytes = {},
              const PhidgetIRCodeInfo* info = nullptr) {
        Fire(lastDevice(), setter, a, b, bytes, info);
    }
    void Fire(int device, const char* setter, int a, int b, const std::vector<unsigned char>& bytes = {},
              const PhidgetIRCodeInfo* info = nullptr) {
        // The handler runs on the library's thread, so flush() has to stand between firing and
        // draining: the drain can handle only what has been posted by then. With no bytes the
        // pointer may be null and the length is 0.
        fire(device, setter, a, b, bytes.data(), int(bytes.size()), info);
        flush();
        testenv::DrainSyncEvents();
    }
    // A handler of doubles, 64-bit positions or encoder changes, as Fire.
    void FireValues(const char* setter, int index, double x, double y = 0.0) {
        fireValues(lastDevice(), setter, index, x, y);
        flush();
        testenv::DrainSyncEvents();
    }
    void Attach(int deviceId) {
        // The answer is set first because the board asks for the device id while it handles the
        // attach event.
        setAnswer("CPhidget_getDeviceID", deviceId);
        Fire("CPhidget_set_OnAttach_Handler");
    }
    void Detach() { Fire("CPhidget_set_OnDetach_Handler"); }
    // A started board with a supported device attached; the calls so far are forgotten.
    CInst* Attached(int typeId, int deviceId) {
        CInst* board = Add(typeId);
        Start(board);
        Attach(deviceId);
        reset();
        return board;
    }
    CPushProbe* Probe(CInst* board, int out, int type) {
        CPushProbe* probe = AddProbe({type});
        Link(board, out, probe, 0);
        // A new link pushes its value; dropping that push lets a test count from zero.
        probe->m_pushes.clear();
        return probe;
    }
    CValueSource* Source(CInst* board, int in, int type) {
        // The link is made while the source still has its initial value. Callers set m_int,
        // m_float and so on afterwards and then trigger the input, which pulls the new value.
        CValueSource* source = AddSource({type});
        Link(source, 0, board, in);
        return source;
    }

    FakePhidgetResetFn reset = nullptr;
    FakePhidgetLogFn log = nullptr;
    FakePhidgetSetAnswerFn setAnswer = nullptr;
    FakePhidgetSetResultFn setResult = nullptr;
    FakePhidgetFireFn fire = nullptr;
    FakePhidgetFireValuesFn fireValues = nullptr;
    FakePhidgetFlushFn flush = nullptr;
    FakePhidgetRunningFn running = nullptr;
    FakePhidgetDeviceFn lastDevice = nullptr;
    FakePhidgetDeviceFn liveDevices = nullptr;
    FakePhidgetLastTransmitFn lastTransmit = nullptr;
};

using Lines = std::vector<std::string>;

} // namespace phidgettest
