// Message Box (answered through the message recorder), Message Log, Log Data, Debug, Debug
// String, Key Down and Key Up through the engine's key calls, After Load and Crash.
#include "components/system/event_components.h"
#include "components/system/message_components.h"
#include "components/system/system_components.h"
#include "components/system/thread_components.h"
#include "components/value/value_test_kit.h"
#include "engine/runtime_view.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "support/worker_waves.h"

namespace valuetest {
namespace {

// Type ids as Add takes them. A call such as Add<CInstMsgBox>(kMsgBox) states class and id
// separately, so a changed number must still belong to the class written beside it.
constexpr int kMsgBox = 18, kMsgLog = 68, kLog = 52, kDebug = 260, kDebugString = 279, kKeyDown = 210,
              kKeyUp = 211, kAfterLoad = 258, kCrash = 204;

// Message Box asks nothing while the engine's m_pView is null, so the tests need some view to
// point it at. This one ignores every redraw request and has no window behind it.
class CSilentView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
};

// Components are registered before a test adds any, and m_pView is left alone at that point: a
// test that wants boxes sets it to m_view itself, usually after linking, so that triggers fired by
// the linking show nothing.
class MessageEventTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterSystemComponents();
    }
    void TearDown() override {
        // The engine holds only the address of m_view, a member of this fixture. It is taken away
        // before the base class tears down, so nothing that runs there can call into the view.
        m_synth->m_pView = nullptr;
        ValueTest::TearDown();
    }
    // Callers set the value on the returned source after the link exists. The tests therefore
    // depend on the component pulling its inputs when it is triggered, not on what it saw while
    // being linked.
    CValueSource* Source(CInst* c, int in, int type) {
        CValueSource* s = AddSource({type});
        Link(s, 0, c, in);
        return s;
    }
    CPushProbe* Probe(CInst* c, int out, int type = ctTrigger) {
        CPushProbe* p = AddProbe({type});
        Link(c, out, p, 0);
        // Linking can itself send a push through the new link. Emptying the record here makes the
        // ids and counts in the tests cover only what happens afterwards; an m_onPush hook set on
        // the returned probe misses the link push for the same reason.
        p->m_pushes.clear();
        return p;
    }
    CSilentView m_view;
};

// ---- Message Box --------------------------------------------------------------------------

TEST_F(MessageEventTest, MessageBoxStyles) {
    struct Case {
        int type, icon;
        UINT style;
    };
    // Types 0, 1 and 2 choose OK, OK/Cancel and Yes/No; icons 1 to 4 choose information, question,
    // exclamation and stop, and 0 adds none. The last two rows go above and below both ranges:
    // each half falls back on its own default, which leaves a plain MB_OK.
    for (const Case& k : {Case{0, 0, MB_OK}, Case{1, 1, MB_OKCANCEL | MB_ICONINFORMATION},
                          Case{2, 2, MB_YESNO | MB_ICONQUESTION}, Case{0, 3, MB_OK | MB_ICONEXCLAMATION},
                          Case{1, 4, MB_OKCANCEL | MB_ICONSTOP}, Case{7, 9, MB_OK}, Case{-1, -1, MB_OK}})
        EXPECT_EQ(CInstMsgBox::Style(k.type, k.icon), k.style) << k.type << "," << k.icon;
}

TEST_F(MessageEventTest, MessageBoxAnswersAndItsResult) {
    CScopedMessageRecorder boxes;
    auto* box = Add<CInstMsgBox>(kMsgBox);
    // Input 0 is the trigger, 1 the text, 2 the caption, 3 the icon and 4 the type. With icon 2
    // and type 2 the style is MB_YESNO | MB_ICONQUESTION, as the first recorded entry confirms
    // below.
    Source(box, 1, ctString)->m_text = "Proceed?";
    Source(box, 2, ctString)->m_text = "Question";
    Source(box, 3, ctInt)->m_int = 2;
    Source(box, 4, ctInt)->m_int = 2;
    CPushProbe* out = Probe(box, 0, ctBoolean);

    // Without a view window no box is shown: the result stays OK (true).
    box->L2R_TriggerId(501, 0);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(box->R2L_GetBoolean(NextId(), 0));
    // The wave goes on through the output with its own id even though no box was shown, so
    // components behind the box are not cut off when there is no view.
    EXPECT_EQ(out->PushIds(), (std::vector<int>{501}));

    m_synth->m_pView = &m_view;
    struct Answer {
        int answer;
        bool result;
    };
    // The order matters: the result starts as true and each answer flips it (false, true, false,
    // true), so a result left over from the step before fails the check. Only IDYES and IDOK count
    // as true.
    for (const Answer& a :
         {Answer{IDNO, false}, Answer{IDYES, true}, Answer{IDCANCEL, false}, Answer{IDOK, true}}) {
        boxes.PushAnswer(a.answer);
        out->m_pushes.clear();
        box->L2R_TriggerId(777, 0);
        // The component keeps the raw button code and derives the boolean from it when the output
        // is pulled.
        EXPECT_EQ(box->m_lastResult, a.answer);
        EXPECT_EQ(box->R2L_GetBoolean(NextId(), 0), a.result) << a.answer;
        EXPECT_EQ(out->PushIds(), (std::vector<int>{777}));
    }
    const auto entries = boxes.Entries();
    // Four entries for four answers: the trigger sent before the view was set left no record.
    // ASSERT stops the test here because entries[0] is read next.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, CString("Proceed?"));
    EXPECT_EQ(entries[0].caption, CString("Question"));
    EXPECT_EQ(entries[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    box->L2R_TriggerId(NextId(), 1); // other inputs show nothing
    EXPECT_EQ(boxes.Count(), 4);
}

// Records where each box was asked and whether the waves of other threads went on meanwhile.
class CWatchingRecorder : public CScopedMessageRecorder {
public:
    int Show(const CString& text, const CString& caption, UINT type) override {
        // Both facts are taken before the base class answers, while the caller is still waiting in
        // Show. That is the moment when a propagation lock kept by the caller would stop another
        // thread's wave.
        onGuiThread.push_back(IsGuiThread());
        othersRan.push_back(testenv::AnotherThreadsWaveRuns());
        return CScopedMessageRecorder::Show(text, caption, type);
    }
    // Both lists grow by one element per box, so the same index in each describes the same box.
    std::vector<bool> onGuiThread, othersRan;
};

// A Trigger Thread's worker triggers a Yes/No box: it is asked on the GUI thread while the waves
// of other threads go on, and the output follows with the answer given there, not a default one.
// A box component deleted before the GUI thread gets to it asks nothing.
TEST_F(MessageEventTest, AWorkerThreadsBoxIsAskedOnTheGuiThread) {
    testenv::EnsureGuiApplication();
    CWatchingRecorder boxes;
    auto* box = Add<CInstMsgBox>(kMsgBox);
    Source(box, 1, ctString)->m_text = "Proceed?";
    Source(box, 4, ctInt)->m_int = 2;
    CPushProbe* out = Probe(box, 0, ctBoolean);
    std::vector<bool> resultAtSend;
    // The hook pulls the value during the push, as a linked component would. Reading it after the
    // test had settled would not notice a push sent early with the default true and corrected
    // later.
    out->m_onPush = [&](int id, int) { resultAtSend.push_back(out->Boolean(id)); };
    CInst* worker = Add(testenv::kTriggerThreadType);
    Link(worker, 0, box, 0); // a trigger input fires on linking: no view yet, so no box
    // The push caused by linking ran the hook as well. Left in the list, its entry would satisfy
    // the wait below before the worker's box had been asked.
    resultAtSend.clear();
    m_synth->m_pView = &m_view;
    boxes.PushAnswer(IDNO);
    worker->L2R_TriggerId(NextId(), 0);
    // The box runs from this thread's event queue, so the test must keep pumping. It waits for the
    // output's push rather than for the box, because the push comes after the answer.
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return !resultAtSend.empty(); }));
    CInstTriggerThread::WaitForWorkers();
    EXPECT_EQ(boxes.onGuiThread, std::vector<bool>{true});
    EXPECT_EQ(boxes.othersRan, std::vector<bool>{true}) << "the propagation lock was held across the box";
    // The result without an answer is true, so false can only have come from the IDNO queued
    // above.
    EXPECT_EQ(resultAtSend, std::vector<bool>{false}) << "No";

    // The test pumps no events between this trigger and the deletion, so the request handed over
    // by the worker meets a component that is already gone when ProcessGuiEvents runs.
    worker->L2R_TriggerId(NextId(), 0);
    CInstTriggerThread::WaitForWorkers();
    Root()->GetContents()->DeleteInst(box);
    const int asked = boxes.Count(); // taking the links away may fire the input as linking does
    ProcessGuiEvents(20);
    EXPECT_EQ(boxes.Count(), asked);
}

// A worker's trigger reaches the GUI thread after the editor has taken the box out of the
// schematic (kept for undo): no box is asked for it there. Put back, it asks again.
TEST_F(MessageEventTest, ABoxTakenOutBeforeTheGuiThreadGetsToItAsksNothing) {
    testenv::EnsureGuiApplication();
    CWatchingRecorder boxes;
    auto* box = Add<CInstMsgBox>(kMsgBox);
    Source(box, 1, ctString)->m_text = "Proceed?";
    m_synth->m_pView = &m_view;
    // Each call plays a complete wave on a thread of its own: it takes the propagation lock, draws
    // an id and triggers. The join blocks the GUI thread, so L2R_TriggerId has to return without
    // waiting for the box; otherwise neither thread could go on. The request stays queued until
    // events are pumped.
    auto triggerFromWorker = [&] {
        std::thread([&] {
            CPropagationLock wave;
            box->L2R_TriggerId(box->NextTriggerId(), 0);
        }).join();
    };
    triggerFromWorker();
    // RemoveInst, unlike DeleteInst in the test before, leaves the object alive. The component
    // therefore has to notice that it is no longer in the schematic; checking that it still exists
    // is not enough.
    Root()->GetContents()->RemoveInst(box);
    const int asked = boxes.Count();
    ProcessGuiEvents(20);
    EXPECT_EQ(boxes.Count(), asked) << "a box was asked for a component taken out of the schematic";

    Root()->GetContents()->AddInst(box);
    // Counted afresh once the box is back, so that a box set off by AddInst itself is not mistaken
    // for the reply to the new trigger.
    const int before = boxes.Count();
    triggerFromWorker();
    EXPECT_TRUE(
        testenv::PumpGuiUntil([&] { return boxes.Count() > before; }, std::chrono::milliseconds(2000)));
}

// Worker threads trigger the box again while it is up: no second box opens over it, and the output
// follows the one answer given. Once it is closed a trigger opens it again.
TEST_F(MessageEventTest, TriggersWhileTheBoxIsUpOpenNoOther) {
    testenv::EnsureGuiApplication();
    class CNestingRecorder : public CScopedMessageRecorder {
    public:
        explicit CNestingRecorder(CInst* box) : m_box(box) {}
        int Show(const CString& text, const CString& caption, UINT type) override {
            // up counts the Show calls now running and mostUp keeps the peak. A second box opened
            // from the event loop of the first would enter with up at 1 and raise mostUp to 2.
            mostUp = std::max(mostUp, ++up);
            if (!m_triggered) {
                // Set before the workers start, so that a nested Show, or the later second box,
                // does not launch five more threads.
                m_triggered = true;
                std::vector<std::thread> workers;
                for (int i = 0; i < 5; ++i)
                    workers.emplace_back([box = m_box] {
                        CPropagationLock wave;
                        box->L2R_TriggerId(box->NextTriggerId(), 0);
                    });
                // Each worker needs the propagation lock before it can trigger. The joins return
                // only because the thread showing the box has released it.
                for (std::thread& t : workers)
                    t.join();
                ProcessGuiEvents(50); // the box's loop runs what the workers handed over
            }
            --up;
            return CScopedMessageRecorder::Show(text, caption, type);
        }
        int up = 0, mostUp = 0;

    private:
        CInst* m_box;
        bool m_triggered = false;
    };
    auto* box = Add<CInstMsgBox>(kMsgBox);
    Source(box, 1, ctString)->m_text = "Proceed?";
    Source(box, 4, ctInt)->m_int = 2;
    CPushProbe* out = Probe(box, 0, ctBoolean);
    CNestingRecorder boxes(box);
    boxes.PushAnswer(IDNO);
    m_synth->m_pView = &m_view;
    box->L2R_TriggerId(NextId(), 0);
    // The first trigger came from the GUI thread, so its box has already run inside that call.
    // This pump gives any request still queued by the five workers a last chance to open a box,
    // which the counts below rule out.
    ProcessGuiEvents(20);
    EXPECT_EQ(boxes.mostUp, 1);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(out->m_pushes.size(), 1u);
    EXPECT_EQ(box->m_lastResult, IDNO);

    // No events are pumped before the count is read: on the GUI thread the box opens within the
    // call, and closing the first one has lifted the block on further triggers.
    box->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(boxes.Count(), 2);
}

// ---- Message Log --------------------------------------------------------------------------

TEST_F(MessageEventTest, MessageLogWritesTriggersAndRedrawRequests) {
    auto* log = Add<CInstMsgLog>(kMsgLog);
    CPushProbe* view = Probe(log, 0, ctView);
    CPushProbe* text = Probe(log, 1, ctString);
    // Fixed ids are used instead of NextId because they appear in the text: a trigger with id 11
    // on input 0 becomes the line "L2R_Trigger(11,0)", ended by CR LF.
    for (int id : {11, 12, 13})
        log->L2R_TriggerId(id, 0);
    EXPECT_EQ(log->R2L_GetString(NextId(), 1, 0),
              CString("L2R_Trigger(11,0)\r\nL2R_Trigger(12,0)\r\nL2R_Trigger(13,0)\r\n"));
    EXPECT_EQ(view->PushIds(), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(text->PushIds(), (std::vector<int>{11, 12, 13}));

    // Input 1 empties the log and writes no line of its own, but its id 20 still goes out through
    // the text output, so that a display behind it is refreshed.
    log->L2R_TriggerId(20, 1);
    EXPECT_EQ(log->m_log, CString());
    log->R2L_Redraw(31, 0);
    log->R2L_Redraw(32, 1); // other outputs are ignored
    EXPECT_EQ(log->R2L_GetString(NextId(), 1, 0), CString("R2L_Invalidate(31,0)\r\n"));
    EXPECT_EQ(log->R2L_GetString(NextId(), 0, 0), CString());
    // 11 to 13 come from the logged triggers, 20 from the clearing and 31 from the redraw request
    // on output 0. The request on output 1 neither writes nor sends, so 32 is absent.
    EXPECT_EQ(text->PushIds(), (std::vector<int>{11, 12, 13, 20, 31}));
    EXPECT_EQ(log->R2L_GetFloat(NextId(), 0), 0.0f);
}

// ---- Log Data -----------------------------------------------------------------------------

TEST_F(MessageEventTest, LogDataFiltersByTagBeginning) {
    auto* log = Add<CInstLog>(kLog);
    // Creating the component is enough to make it the engine's log; no link or trigger is needed.
    EXPECT_EQ(m_synth->m_pLog, log);
    CValueSource* filter = Source(log, 0, ctString);
    filter->m_text = "comp";
    CPushProbe* out = Probe(log, 0, ctString);
    struct Case {
        const char* tag;
        bool kept;
    };
    CString expected;
    for (const Case& k : {Case{"Compile", true}, Case{"COMPONENT", true}, Case{"", true},
                          Case{" Compile", false}, Case{"Com", false}, Case{"Load", false}}) {
        // With the filter "comp" a tag must begin with those letters in either case. "COMPONENT"
        // passes, " Compile" fails on its leading space, and "Com" fails because it is shorter
        // than the filter.
        log->AddLine(k.tag, CString("entry ") + k.tag);
        if (k.kept)
            expected += CString("entry ") + k.tag + "\r\n";
    }
    EXPECT_EQ(log->R2L_GetString(NextId(), 0, 0), expected);
    // One push for each line kept; the three rejected lines send nothing.
    EXPECT_EQ(out->m_pushes.size(), 3u);

    filter->m_text = "";
    log->L2R_TriggerId(NextId(), 0); // a change of the filter clears the log
    EXPECT_EQ(log->m_log, CString());
    log->AddLine("anything", "x");
    EXPECT_EQ(log->m_log, CString("x\r\n"));
}

TEST_F(MessageEventTest, OnlyTheEnginesOwnLogIsCleared) {
    auto* first = Add<CInstLog>(kLog);
    auto* second = Add<CInstLog>(kLog);
    EXPECT_EQ(m_synth->m_pLog, second) << "a later Log Data takes the place";
    // The engine has one slot for its log, now held by the second component. When the first goes
    // it must leave the slot alone, and only the component the slot points to may empty it. After
    // RemoveInst the test owns the object and deletes it.
    Root()->GetContents()->RemoveInst(first);
    delete first;
    EXPECT_EQ(m_synth->m_pLog, second);
    Root()->GetContents()->RemoveInst(second);
    delete second;
    EXPECT_EQ(m_synth->m_pLog, nullptr);
}

// ---- Debug and Debug String ---------------------------------------------------------------

TEST_F(MessageEventTest, DebugCollectsTextsOfItsMode) {
    auto* debug = Add<CInstDebug>(kDebug);
    EXPECT_GE(m_synth->m_debugComponents.Find(debug), 0);
    CValueSource* type = Source(debug, 1, ctInt);
    CPushProbe* text = Probe(debug, 0, ctString);
    CPushProbe* name = Probe(debug, 1, ctString);
    struct Case {
        int mode;
        const char* name;
    };
    // Modes 1 and 5 share the name "Compile", while 0 and 9 both give "None". Changing m_int alone
    // tells the component nothing: the trigger on input 1 makes it read the mode and sends the
    // name once, hence four pushes.
    for (const Case& k : {Case{1, "Compile"}, Case{5, "Compile"}, Case{0, "None"}, Case{9, "None"}}) {
        type->m_int = k.mode;
        debug->L2R_TriggerId(NextId(), 1);
        EXPECT_EQ(debug->R2L_GetString(NextId(), 1, 0), CString(k.name)) << k.mode;
    }
    EXPECT_EQ(name->m_pushes.size(), 4u);
    // The last case left the mode at 9, so it is set back to 1 before texts are added.
    type->m_int = 1;
    debug->L2R_TriggerId(NextId(), 1);
    debug->AddText(1, "a;");
    debug->AddText(2, "other");
    debug->AddText(1, "b");
    EXPECT_EQ(debug->R2L_GetString(NextId(), 0, 0), CString("a;b"));
    // Only the two mode 1 texts are kept, joined with nothing between them, yet the mode 2 text
    // causes a push too. The five mode triggers before sent nothing on this output.
    EXPECT_EQ(text->m_pushes.size(), 3u) << "sent for every text";
    debug->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(debug->m_text, CString());
    Root()->GetContents()->RemoveInst(debug);
    delete debug;
    EXPECT_EQ(m_synth->m_debugComponents.Find(debug), -1);
}

TEST_F(MessageEventTest, DebugStringFetchesTheEmptyDebugText) {
    auto* dbg = Add<CInstDebugString>(kDebugString);
    CPushProbe* out = Probe(dbg, 0, ctString);
    // A leftover text shows whether a fetch really happened: the trigger on input 0 sends nothing,
    // and the one on input 1 has to replace this value.
    dbg->m_text = "stale";
    dbg->L2R_TriggerId(NextId(), 0);
    EXPECT_TRUE(out->m_pushes.empty());
    dbg->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(dbg->R2L_GetString(NextId(), 0, 0), CString());
    // An ordinary string source on the input is not taken as debug text, so its content must not
    // turn up in the component.
    Source(dbg, 0, ctString)->m_text = "not a debug text";
    dbg->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(dbg->m_text, CString());
    EXPECT_EQ(out->m_pushes.size(), 2u);
}

// ---- Keys, After Load, Crash --------------------------------------------------------------

TEST_F(MessageEventTest, KeyComponentsPassKeyMessagesWhileEnabled) {
    auto* down = Add<CInstKeyDown>(kKeyDown);
    auto* up = Add<CInstKeyUp>(kKeyUp);
    CValueSource* enable = AddSource({ctBoolean});
    enable->m_bool = true;
    Link(enable, 0, down, 0);
    Link(enable, 0, up, 0);
    std::vector<std::vector<int>> downWaves, upWaves; // (id, out, value)
    // Hooks all three outputs of one component and pulls each value under the id of the push. The
    // hooks keep the address of the vector, so both vectors must outlive the key calls.
    auto watch = [this](CInst* c, std::vector<std::vector<int>>* waves) {
        for (int out = 0; out < 3; ++out) {
            CPushProbe* p = Probe(c, out, ctInt);
            p->m_onPush = [p, out, waves](int id, int) { waves->push_back({id, out, p->Int(id)}); };
        }
    };
    watch(down, &downWaves);
    watch(up, &upWaves);
    enable->Send(NextId());
    // A held key repeats: one wave per message, the same id on the three outputs.
    m_synth->OnKeyDown(65, 1, 0x1E);
    // The second argument comes out of output 1 and the third out of output 2, as the checks on
    // entries 4 and 5 show for the values 2 and 0x401E.
    m_synth->OnKeyDown(65, 2, 0x401E);
    m_synth->OnKeyUp(65, 1, 0xC01E);
    ASSERT_EQ(downWaves.size(), 6u);
    // Two messages on three outputs give six entries, with output o of message w at w * 3 + o.
    // Entries 0 to 2 must share one id and 3 to 5 another, in output order.
    for (size_t w = 0; w < 2; ++w) {
        for (size_t o = 0; o < 3; ++o) {
            EXPECT_EQ(downWaves[w * 3 + o][0], downWaves[w * 3][0]);
            EXPECT_EQ(downWaves[w * 3 + o][1], int(o));
        }
    }
    EXPECT_NE(downWaves[0][0], downWaves[3][0]);
    EXPECT_EQ(downWaves[4], (std::vector<int>{downWaves[3][0], 1, 2}));
    EXPECT_EQ(downWaves[5][2], 0x401E);
    ASSERT_EQ(upWaves.size(), 3u);
    EXPECT_EQ(upWaves[2][2], 0xC01E);

    enable->m_bool = false;
    // The new value counts once it is sent; both components then stop listening without being
    // relinked.
    enable->Send(NextId());
    m_synth->OnKeyDown(66, 1, 0);
    m_synth->OnKeyUp(66, 1, 0);
    EXPECT_EQ(downWaves.size(), 6u) << "disabled at once";
    EXPECT_EQ(upWaves.size(), 3u);

    // Enabling twice lists it once; deletion unlists it.
    enable->m_bool = true;
    enable->Send(NextId());
    enable->Send(NextId());
    EXPECT_EQ(m_synth->m_keyDownListeners.GetSize(), 1);
    Root()->GetContents()->RemoveInst(down);
    delete down;
    EXPECT_EQ(m_synth->m_keyDownListeners.Find(down), -1);
}

TEST_F(MessageEventTest, UnlinkedKeyComponentStaysSilent) {
    auto* down = Add<CInstKeyDown>(kKeyDown);
    CPushProbe* p = Probe(down, 0, ctInt);
    // AfterLoad is called by hand because the engine would call it for a loaded schematic. Even
    // then a component with nothing linked to its enable input must not start listening.
    down->AfterLoad();
    m_synth->OnKeyDown(65, 1, 0);
    EXPECT_TRUE(p->m_pushes.empty());
}

TEST_F(MessageEventTest, AfterLoadFiresInCreationOrderAndFollowsDeleteAndUndo) {
    std::vector<int> order;
    std::vector<CInst*> components;
    for (int i = 0; i < 3; ++i) {
        CInst* c = Add(kAfterLoad);
        components.push_back(c);
        CPushProbe* p = Probe(c, 0);
        // The index is captured by value, so each hook reports its own component; the probe's link
        // push came before the hook and is not in the list.
        p->m_onPush = [&order, i](int, int) { order.push_back(i); };
    }
    m_synth->FireAfterLoadComponents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    // Disconnect removes the component from the engine's list while the object lives on, so the
    // remaining two fire in their old order.
    components[1]->Disconnect(); // taken out, kept for undo
    order.clear();
    m_synth->FireAfterLoadComponents();
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    components[1]->Reconnect(); // put back: joins again, after the others, once
    // Reconnect has already listed the component again. A second entry from this call would show
    // up as 0, 2, 1, 1.
    components[1]->Register();
    order.clear();
    m_synth->FireAfterLoadComponents();
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));

    Root()->GetContents()->RemoveInst(components[0]);
    components[0]->Disconnect();
    delete components[0];
    EXPECT_EQ(m_synth->m_afterLoadComponents.Find(components[0]), -1);
}

TEST_F(MessageEventTest, CrashNamesTheKindAndNeverCrashes) {
    auto* crash = Add<CInstCrash>(kCrash);
    CValueSource* type = Source(crash, 0, ctInt);
    CPushProbe* out = Probe(crash, 0, ctString);
    struct Case {
        int kind;
        const char* description;
    };
    // The component only reports a description. Kinds 0 and 5 share "Divide by zero", and 9, which
    // is above the named kinds, gives the same text as 1.
    for (const Case& k : {Case{1, "Illegal Write"}, Case{9, "Illegal Write"}, Case{6, "Access violation"},
                          Case{5, "Divide by zero"}, Case{0, "Divide by zero"},
                          Case{4, "Illegal code read - jump to address zero"},
                          Case{3, "Illegal read in C run time"}, Case{2, "Illegal Read"}}) {
        type->m_int = k.kind;
        crash->L2R_TriggerId(NextId(), 0);
        EXPECT_EQ(crash->R2L_GetString(NextId(), 0, 0), CString(k.description)) << k.kind;
    }
    EXPECT_EQ(out->m_pushes.size(), 8u);
    // Only input 0 sends: the eight cases made eight pushes, and a trigger on input 1 adds none.
    crash->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(out->m_pushes.size(), 8u);
}

} // namespace
} // namespace valuetest
