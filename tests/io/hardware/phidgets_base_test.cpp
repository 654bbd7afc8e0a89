// The board base on the stand-in library: the missing library, Start and the serial number,
// attach and detach, the re-applied settings, taking boards out, and handlers that meet
// components being deleted.
#include <QCoreApplication>
#include <climits>
#include <functional>
#include <future>
#include <thread>

#include "io/hardware/phidgets_interface_kits.h"
#include "io/hardware/phidgets_ir.h"
#include "phidgets_fixture.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "support/stalled_gui_thread.h"
#include "support/sync_drain.h"

namespace phidgettest {
namespace {

TEST_F(PhidgetsTest, WithoutTheLibraryStartTellsOnceAndCallsNothing) {
    CScopedMessageRecorder messages;
    // Cleared so that a notice given earlier in the process cannot swallow the one counted here,
    // and cleared again at the end so that the next test starts the same way.
    g_toldPhidgetDll = 0;
    g_phidgetLibraryName = "/nonexistent/libphidget21.so.0"; // the stand-in stays loaded, unnamed
    std::vector<CInst*> boards;
    for (int type : {k888, k004, k008, k01616, kTouch, kLcd, kRfid, kLed, kIr})
        boards.push_back(Add(type));
    CPushProbe* on = Probe(boards[0], 0, ctBoolean);
    // The second round shows that neither another board nor a repeated Start tells again: nine
    // boards started twice make 18 Starts and one message.
    for (int round = 0; round < 2; ++round)
        for (CInst* board : boards) {
            Start(board);
            // Input 1 holds the serial number, so the boards' own settings and commands, such as
            // the infrared Send at input 3, begin at 2.
            for (int in = 2; in < board->GetInputCount(); ++in)
                board->L2R_TriggerId(NextId(), in);
        }
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages.Texts()[0],
              "To interface to the Phidgets boards you need phidgets21.dll installed on your system");
    EXPECT_TRUE(Calls().empty()) << log();
    // Not even an off is sent. With the library present, Start sends output 0 before it opens, so
    // a failing Start has to end ahead of that push.
    EXPECT_TRUE(on->m_pushes.empty());
    EXPECT_FALSE(boards[0]->R2L_GetBoolean(NextId(), 0));
    g_toldPhidgetDll = 0;
}

TEST_F(PhidgetsTest, WrappersRefuseNullHandlesAndAMissingLibrary) {
    using phidget::kPhidgetUnavailable;
    // Any value but 0 would do: it shows that a refused call leaves the caller's variable
    // untouched, so callers must not read it without checking the result.
    int id = 7;
    EXPECT_EQ(phidget::CPhidget_open(nullptr, -1), kPhidgetUnavailable);
    EXPECT_EQ(phidget::CPhidget_getDeviceID(nullptr, &id), kPhidgetUnavailable);
    EXPECT_EQ(phidget::CPhidgetLED_create(nullptr), kPhidgetUnavailable);
    EXPECT_EQ(id, 7);
    EXPECT_TRUE(Calls().empty());

    // This handle is made while the library is there. The refusal further down can then only come
    // from the missing library and not from a null handle.
    PhidgetHandle h = nullptr;
    ASSERT_EQ(phidget::CPhidgetLED_create(&h), 0);
    ASSERT_NE(h, nullptr);
    reset();
    g_phidgetLibraryName = "/nonexistent/libphidget21.so";
    // The new name alone makes the check fail and the library pointer null, so an earlier
    // successful load is not remembered across a change of name.
    EXPECT_FALSE(CheckPhidgetDll(false, false));
    EXPECT_EQ(GetPhidgetLibrary(), nullptr);
    EXPECT_EQ(phidget::CPhidget_delete(h), kPhidgetUnavailable);
    EXPECT_TRUE(Calls().empty());
    g_phidgetLibraryName = FAKE_LIBPHIDGET21;
    ASSERT_TRUE(CheckPhidgetDll(false, false));
    // The handle outlasts the time without the library. Deleting it here succeeds with exactly one
    // call, which also shows that the refused delete above never got through.
    EXPECT_EQ(phidget::CPhidget_delete(h), 0);
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidget_delete(H)"}));
}

TEST_F(PhidgetsTest, FirstStartMakesTheHandleRegistersHandlersAndOpensBySerial) {
    struct Case {
        bool linked;
        int value;
        int serial;
    };
    // An unlinked serial input opens with -1, which the library takes as any board. A linked value
    // is passed on as it stands, so a linked 0 opens serial 0 and is not mistaken for an unlinked
    // input.
    for (const Case& k :
         {Case{false, 0, -1}, Case{true, 0, 0}, Case{true, 12345, 12345}, Case{true, -1, -1}}) {
        CInst* board = Add(k888);
        if (k.linked)
            Source(board, 1, ctInt)->m_int = k.value;
        CPushProbe* on = Probe(board, 0, ctBoolean);
        reset();
        Start(board);
        // The handlers are registered before the open because the library may report a board as
        // soon as the handle is open. The close comes even on a fresh handle; a later Start on the
        // same handle makes just the close and the open.
        EXPECT_EQ(TakeCalls(), (Lines{"CPhidgetInterfaceKit_create(&H)",
                                      "CPhidgetInterfaceKit_set_OnSensorChange_Handler(H,fn,user)",
                                      "CPhidgetInterfaceKit_set_OnInputChange_Handler(H,fn,user)",
                                      "CPhidget_set_OnDetach_Handler(H,fn,user)",
                                      "CPhidget_set_OnAttach_Handler(H,fn,user)", "CPhidget_close(H)",
                                      "CPhidget_open(H," + std::to_string(k.serial) + ")"}))
            << k.linked << " " << k.value;
        ASSERT_EQ(on->m_pushes.size(), 1u) << "output 0 is sent before the open";
        EXPECT_FALSE(on->Boolean(on->m_pushes[0].first));
    }
}

TEST_F(PhidgetsTest, AttachSetsOnAndReappliesLinkedSettingInputsInOrder) {
    CInst* board = Add(k888);
    // The two inputs are linked in reverse order and hold opposite values, so the expected calls
    // can come only from walking the inputs by index. Digital output n is input n + 2, hence 6 for
    // output 4.
    CValueSource* out4 = Source(board, 6, ctBoolean); // digital output 4
    CValueSource* out0 = Source(board, 2, ctBoolean); // digital output 0
    out4->m_bool = false;
    out0->m_bool = true;
    CPushProbe* on = Probe(board, 0, ctBoolean);
    Start(board);
    // Start has already pulled and pushed. Everything it left is cleared, so that the counts and
    // ids below belong to the attach alone.
    reset();
    on->m_pushes.clear();
    out0->m_pulls.clear();
    out4->m_pulls.clear();
    Attach(69);

    Lines want;
    // All eight sensors are set to report a change of 1 before the board is asked for its kind, so
    // these calls come first even if the kind then turns out wrong.
    for (int s = 0; s < 8; ++s)
        want.push_back("CPhidgetInterfaceKit_setSensorChangeTrigger(H," + std::to_string(s) + ",1)");
    want.push_back("CPhidget_getDeviceID(H,&)");
    // Just inputs 2 and 6 are linked. The six other digital outputs get no call, so attaching does
    // not force them to off.
    want.push_back("CPhidgetInterfaceKit_setOutputState(H,0,1)");
    want.push_back("CPhidgetInterfaceKit_setOutputState(H,4,0)");
    EXPECT_EQ(TakeCalls(), want) << "only linked inputs, in index order";
    ASSERT_EQ(on->m_pushes.size(), 1u);
    EXPECT_TRUE(on->Boolean(on->m_pushes[0].first));
    // The pulls are keyed by trigger id. Output 0 goes out first, then each setting is pulled once
    // under a fresh id, so the ids rise from the push to output 0's source to output 4's.
    ASSERT_EQ(out0->m_pulls.size(), 1u);
    ASSERT_EQ(out4->m_pulls.size(), 1u);
    EXPECT_LT(out0->m_pulls.begin()->first, out4->m_pulls.begin()->first) << "each with its own id";
    EXPECT_GT(out0->m_pulls.begin()->first, on->m_pushes[0].first);
}

TEST_F(PhidgetsTest, AnotherKindOfBoardIsClosedAndStaysOff) {
    CInst* board = Add(k004);
    CPushProbe* on = Probe(board, 0, ctBoolean);
    Start(board);
    reset();
    on->m_pushes.clear();
    Attach(69); // an 8/8/8 answered
    // The kind is asked before any setting is sent, and a mismatch closes the handle at once, so
    // the wrong board receives nothing.
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidget_getDeviceID(H,&)", "CPhidget_close(H)"}));
    // The refusal shows as a single false, not as an on followed by an off that linked components
    // would react to.
    ASSERT_EQ(on->m_pushes.size(), 1u);
    EXPECT_FALSE(on->Boolean(on->m_pushes[0].first));
    Attach(64); // closed: the library reports nothing until the next Start
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(board->R2L_GetBoolean(NextId(), 0));
}

TEST_F(PhidgetsTest, DetachTurnsOnOffAndKeepsTheOtherOutputs) {
    CInst* board = Attached(k888, 125);
    CPushProbe* on = Probe(board, 0, ctBoolean);
    CPushProbe* sensor = Probe(board, 4, ctInt);
    // Sensor n goes to output n + 1, because output 0 tells whether a board is attached; sensor 3
    // is therefore seen at output 4.
    Fire("CPhidgetInterfaceKit_set_OnSensorChange_Handler", 3, 777);
    ASSERT_EQ(sensor->m_pushes.size(), 1u);
    Detach();
    ASSERT_EQ(on->m_pushes.size(), 1u);
    EXPECT_FALSE(on->Boolean(on->m_pushes[0].first));
    // Still the one push from before the detach: the sensor output is neither sent again nor set
    // to zero, and its last value stays readable.
    EXPECT_EQ(sensor->m_pushes.size(), 1u);
    EXPECT_EQ(sensor->Int(NextId()), 777);
    EXPECT_TRUE(Calls().empty()) << "the handle stays open";
    Attach(125); // the next board is reported by itself
    EXPECT_TRUE(board->R2L_GetBoolean(NextId(), 0));
}

TEST_F(PhidgetsTest, StartWhileAttachedClosesAndReopens) {
    CInst* board = Attached(k01616, 68);
    CPushProbe* on = Probe(board, 0, ctBoolean);
    Start(board);
    // No create and no registration: the handle and its handlers are kept for the whole life of
    // the board, and a restart only closes and opens them.
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidget_close(H)", "CPhidget_open(H,-1)"}));
    // The off is sent by Start itself, without waiting for a detach from the library. The on comes
    // from the attach that follows.
    ASSERT_EQ(on->m_pushes.size(), 1u);
    EXPECT_FALSE(on->Boolean(on->m_pushes[0].first));
    Attach(68);
    ASSERT_EQ(on->m_pushes.size(), 2u);
    EXPECT_TRUE(on->Boolean(on->m_pushes[1].first));
}

TEST_F(PhidgetsTest, WithoutAnEngineEveryInputIsIgnored) {
    // Made directly instead of with Add, so the test has to delete it itself. Each of its inputs
    // is triggered, Start included, and still no handle is created.
    CInst* board = Root()->CreateInstance(m_synth.get(), nullptr, WORD(k008), 0, 0);
    ASSERT_NE(board, nullptr);
    for (int in = 0; in < board->GetInputCount(); ++in)
        board->L2R_TriggerId(NextId(), in);
    EXPECT_TRUE(Calls().empty());
    delete board;
}

TEST_F(PhidgetsTest, AfterLoadSendsEveryOutputInOrder) {
    CInst* board = Add(kTouch);
    std::vector<int> order;
    for (int out = 0; out < 4; ++out) {
        CPushProbe* p = Probe(board, out, out == 3 ? ctInt : ctBoolean);
        // Recorded at the moment of each push. The probes' separate push lists could show that
        // every output was sent, but not which came first.
        p->m_onPush = [&order, out](int, int) { order.push_back(out); };
    }
    board->AfterLoad();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PhidgetsTest, TakenOutTheBoardIsClosedAndPutBackItStaysClosed) {
    CInst* board = Attached(k008, 129);
    CPushProbe* on = Probe(board, 0, ctBoolean);
    const int before = int(Root()->m_registered.size());
    // Disconnect closes the handle and turns the state off. Output 0 is false when read but is not
    // pushed, unlike after a detach.
    board->Disconnect();
    EXPECT_EQ(TakeCalls(), (Lines{"CPhidget_close(H)"}));
    EXPECT_FALSE(board->R2L_GetBoolean(NextId(), 0));
    EXPECT_TRUE(on->m_pushes.empty()) << "output 0 is not sent";
    EXPECT_EQ(int(Root()->m_registered.size()), before - 1);
    // Reconnect only registers the board again. It does not reopen the handle, so a new Start is
    // needed before any board is reported.
    board->Reconnect();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(int(Root()->m_registered.size()), before);
    board->Disconnect(); // not attached: nothing to close
    EXPECT_TRUE(Calls().empty());
    board->Reconnect();
}

TEST_F(PhidgetsTest, DeletingClosesTheHandleEvenWithoutABoardThenDeletesIt) {
    struct Case {
        bool start, attach;
        Lines calls;
    };
    // Without a Start there is no handle and so no call at all. Once started, the handle is open
    // even if no board ever came, so it must be closed before it is deleted.
    for (const Case& k :
         {Case{false, false, {}}, Case{true, false, {"CPhidget_close(H)", "CPhidget_delete(H)"}},
          Case{true, true, {"CPhidget_close(H)", "CPhidget_delete(H)"}}}) {
        CInst* board = Add(kRfid);
        if (k.start)
            Start(board);
        if (k.attach)
            Attach(48);
        reset();
        Root()->GetContents()->RemoveInst(board);
        delete board;
        Lines calls = k.start ? TakeCalls() : Calls();
        // Taken out first: an attached board is closed there already, which is harmless.
        if (calls.size() > 2 && calls[0] == "CPhidget_close(H)" && k.attach)
            calls.erase(calls.begin());
        EXPECT_EQ(calls, k.calls) << k.start << k.attach;
        reset();
    }
    EXPECT_EQ(liveDevices(), 0);
}

// A handler waiting for room in a full event queue while this thread closes its board: the
// library's close waits for the handler and only this thread drains the queue, so the handler
// gives up its values (without that, the close never returns).
TEST_F(PhidgetsTest, ClosingABoardReleasesAHandlerWaitingForAFullQueue) {
    struct Case {
        const char* name;
        std::function<void(CInst*)> close;
        Lines calls;
        std::function<void(CInst*)> reopen; // none: the board is gone
    };
    const Case cases[] = {
        {"deleted",
         [&](CInst* board) {
             Root()->GetContents()->RemoveInst(board); // taken out first, then closed again
             delete board;
         },
         {"CPhidget_close(H)", "CPhidget_close(H)", "CPhidget_delete(H)"},
         nullptr},
        {"taken out",
         [](CInst* board) { board->Disconnect(); },
         {"CPhidget_close(H)"},
         [](CInst* board) { board->Reconnect(); }},
        {"started again",
         [&](CInst* board) { Start(board); },
         {"CPhidget_close(H)", "CPhidget_open(H,-1)"},
         [](CInst*) {}},
    };
    // With an application, only its thread posts past the queue's limit; others wait.
    int argc = 1;
    // The application object keeps referring to argc and argv, so these are declared before it and
    // destroyed after it.
    char name[] = "io_phidgets_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Asked from another thread, this must be false. If the handler's thread passed for the GUI
    // thread, it would post past the limit and never wait, and the cases below would prove
    // nothing.
    ASSERT_FALSE(std::async(std::launch::async, IsGuiThread).get());
    for (const Case& k : cases) {
        CInst* board = Attached(k888, 125);
        const int device = lastDevice();
        // Filled exactly to the limit, so the very next value from a worker thread has to wait.
        while (g_syncEventQueue.GetCount() < CSyncEventQueue::kMaxPendingEvents)
            g_syncEventQueue.Push(new SyncEventInt(0, 0)); // taken from this thread even when full
        // This call returns while the handler is still at work on its own thread. Waiting for it
        // here would never end, since nothing drains the queue yet.
        fire(device, "CPhidgetInterfaceKit_set_OnSensorChange_Handler", 0, 777, nullptr, 0, nullptr);
        while (running() == 0) // started, it can only wait for room
            std::this_thread::yield();
        k.close(board);
        flush();
        EXPECT_EQ(running(), 0) << k.name;
        // Still exactly full: the handler left without posting its 777, and closing the board did
        // not take the filler events out.
        EXPECT_EQ(g_syncEventQueue.GetCount(), CSyncEventQueue::kMaxPendingEvents) << k.name;
        testenv::DrainSyncEvents();
        EXPECT_EQ(TakeCalls(), k.calls) << k.name;
        if (!k.reopen)
            continue;
        // Output 1 is sensor 0. It would read 777 if the handler's value had been posted after
        // all.
        EXPECT_EQ(board->R2L_GetInt(NextId(), 1), 0) << k.name << ": the closing board's value is dropped";
        // The handle works on: the next value arrives.
        k.reopen(board);
        Start(board);
        Attach(125);
        // Sent to the device number noted before the close, so the value arrives only if the board
        // still uses the same handle.
        Fire(device, "CPhidgetInterfaceKit_set_OnSensorChange_Handler", 0, 778);
        EXPECT_EQ(board->R2L_GetInt(NextId(), 1), 778) << k.name;
        Root()->GetContents()->RemoveInst(board);
        delete board;
        reset();
    }
    EXPECT_EQ(liveDevices(), 0);
}

// The GUI thread stalls with the event queue full while a board reports changes, longer than a
// worker waits for room for an update: the library's thread waits until there is room, and no
// change is lost.
TEST_F(PhidgetsTest, ChangesReportedWhileTheGuiThreadStallsAreAllDelivered) {
    testenv::StalledGuiThread gui;
    CInst* board = Attached(k888, 125);
    const int device = lastDevice();
    testenv::DrainSyncEvents();
    gui.FillQueue();
    // The queue is already full, so all four handlers have to wait, and each carries a change that
    // nothing will report again.
    for (int input = 0; input < 4; ++input)
        fire(device, "CPhidgetInterfaceKit_set_OnInputChange_Handler", input, 1, nullptr, 0, nullptr);
    gui.Stall();
    // Outputs 9 to 16 of this kit are its digital inputs 0 to 7, after output 0 and the eight
    // sensors.
    auto allOn = [&] {
        for (int input = 0; input < 4; ++input)
            if (!board->R2L_GetBoolean(NextId(), 9 + input))
                return false;
        return true;
    };
    // The time limit turns a lost change into a failed expectation below instead of an endless
    // loop.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Both conditions are needed: a drain makes room for a waiting handler, whose change is then
    // delivered only by a later drain.
    while (!(allOn() && running() == 0) && std::chrono::steady_clock::now() < limit) {
        testenv::DrainSyncEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    flush();
    testenv::DrainSyncEvents();
    for (int input = 0; input < 4; ++input)
        EXPECT_TRUE(board->R2L_GetBoolean(NextId(), 9 + input)) << "input " << input;
    Root()->GetContents()->RemoveInst(board);
    delete board;
}

// Handlers keep coming from the library's threads while the boards are deleted on this one:
// none reaches a freed component, and every handle is gone at the end.
TEST_F(PhidgetsTest, HandlersMeetingDeletedBoardsRunClean) {
    // Which handler meets which deletion depends on timing, so the race is run many times with
    // fresh boards.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<CInst*, int>> boards;
        for (int type : {k888, k01616, kTouch, kIr, kRfid}) {
            CInst* board = Add(type);
            Start(board);
            boards.emplace_back(board, lastDevice());
        }
        // Both live until after the flush that ends the round, so they outlast the handlers
        // started with them. The 40 bits match the five bytes.
        const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5};
        PhidgetIRCodeInfo info{};
        info.bitCount = 40;
        // Each device gets all five handlers 50 times, whatever its kind, which makes 1250 starts
        // a round.
        for (int i = 0; i < 50; ++i)
            for (const auto& [board, device] : boards) {
                fire(device, "CPhidgetInterfaceKit_set_OnSensorChange_Handler", 0, i, nullptr, 0, nullptr);
                fire(device, "CPhidgetInterfaceKit_set_OnInputChange_Handler", 1, 1, nullptr, 0, nullptr);
                fire(device, "CPhidgetIR_set_OnLearn_Handler", 0, 0, bytes.data(), 5, &info);
                fire(device, "CPhidgetRFID_set_OnTag_Handler", 0, 0, bytes.data(), 5, nullptr);
                fire(device, "CPhidget_set_OnDetach_Handler", 0, 0, nullptr, 0, nullptr);
            }
        for (const auto& entry : boards) {
            // Draining between the deletions delivers events to the boards that are left while
            // handlers are still arriving for them and for those already deleted.
            testenv::DrainSyncEvents();
            Root()->GetContents()->RemoveInst(entry.first);
            delete entry.first;
            std::this_thread::yield();
        }
        // The flush comes first so that the last handlers have posted; draining before it could
        // leave their events behind and break the count of zero at the end.
        flush();
        testenv::DrainSyncEvents();
    }
    EXPECT_EQ(liveDevices(), 0);
    EXPECT_EQ(g_syncEventQueue.GetCount(), 0u);
}

} // namespace
} // namespace phidgettest
