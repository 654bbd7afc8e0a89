// Event code: the splitter, declaration and colouring passes, the handlers of a code object and
// their runs in an events-mode Code component with real receivers, MIDI delivered from a second
// thread while the GUI thread edits and rebuilds the component, and handlers that pause.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "codelang/code_edit.h"
#include "codelang/event_code.h"
#include "components/stream/stream_dsp_fixture.h"
#include "engine/midi_message.h"
#include "platform/base/archive.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "support/captured_stderr.h"

namespace {

using streamtest::StreamDspTest;

// ---- Passes -----------------------------------------------------------------------------------

struct Handler {
    const char* name;
    const char* kind;
    const char* code;
};

TEST(EventCodeSplit, Cases) {
    const struct {
        const char* text;
        const char* globals;
        std::vector<Handler> handlers;
    } cases[] = {
        {"polyin a; floatout b;\r\na.trigger() { b = 1; b.trigger(); }", "polyin a;floatout b;",
         {{"a", "trigger", "b = 1; b.trigger();"}}},
        // A comment ends the split where it stands.
        {"floatin a; floatin c; a.trigger() { } // note\r\nc.trigger() { }", "floatin a;floatin c;",
         {{"a", "trigger", ""}}},
        // "_" is no part of a plain name: that declaration and everything after it are missing.
        {"floatin a; floatin b_c; floatin d; a.trigger() { }", "floatin a;", {}},
        // A missing "}" keeps the statements before it and hides later handlers.
        {"floatin a; a.trigger() { x = 1; c.trigger() { } a.trigger() { }", "floatin a;",
         {{"a", "trigger", "x = 1;"}}},
        {"monoin m; m.midievent(status, channel, data1, data2) { sleep(); q.midievent(noteoff); }",
         "monoin m;", {{"m", "midievent", "sleep(); q.midievent(noteoff);"}}},
        // White space inside a name belongs to it.
        {"floatin a b; a b.trigger() { }", "floatin a b;", {{"a b", "trigger", ""}}},
        {"", "", {}},
        {"garbage", "", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        CCode code;
        code.AddHandler("old", "trigger", "x = 1;");
        code.m_sEventSource = k.text;
        SplitEventCode(&code);
        EXPECT_EQ(code.m_sEventGlobals, k.globals);
        ASSERT_EQ(code.GetHandlerCount(), int(k.handlers.size()));
        for (size_t i = 0; i < k.handlers.size(); ++i) {
            EXPECT_EQ(code.GetHandler(int(i))->m_sName, k.handlers[i].name);
            EXPECT_EQ(code.GetHandler(int(i))->m_sKind, k.handlers[i].kind);
            EXPECT_EQ(code.GetHandler(int(i))->m_sCode, k.handlers[i].code);
        }
    }
}

TEST(EventCodeDeclarations, Cases) {
    using Decl = std::pair<const char*, int>;
    const struct {
        const char* text;
        std::vector<Decl> inputs, outputs;
    } cases[] = {
        {"polyin a; floatout b;", {{"a", 5}}, {{"b", 2}}},
        {"polyin a; polyin a; monoin c;", {{"a", 5}}, {}},      // a repeated name ends the pass
        {"monoin m; /* c */ monoout o; // x\r\nfloatin f_1;", {{"m", 6}, {"f_1", 2}}, {{"o", 6}}},
        {"floatin 1a; floatin b;", {}, {}},                     // an identifier begins with a letter
        {"FLOATIN a;", {}, {}},
        {"floatin a; a.trigger() { } floatin b;", {{"a", 2}}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        CCode code;
        code.AddInput("stale", 5);
        ParseEventGlobals(k.text, &code);
        ASSERT_EQ(code.m_inputNames.GetSize(), int(k.inputs.size()));
        ASSERT_EQ(code.m_outputNames.GetSize(), int(k.outputs.size()));
        for (size_t i = 0; i < k.inputs.size(); ++i) {
            EXPECT_EQ(code.m_inputNames[int(i)], k.inputs[i].first);
            EXPECT_EQ(code.m_inputTypes[int(i)], k.inputs[i].second);
        }
        for (size_t i = 0; i < k.outputs.size(); ++i) {
            EXPECT_EQ(code.m_outputNames[int(i)], k.outputs[i].first);
            EXPECT_EQ(code.m_outputTypes[int(i)], k.outputs[i].second);
        }
    }
}

TEST(EventCodeColours, Cases) {
    constexpr unsigned M = 0xFF00FF, B = 0xFF0000, G = 0x008000, O = 0x004040;
    using Span = std::tuple<int, int, unsigned>;
    const struct {
        const char* text;
        std::vector<Span> spans;
    } cases[] = {
        // The midievent head is tried first: its name span comes twice.
        {"floatin a; a.trigger() { a = 1; }",
         {{0, 7, M}, {8, 9, B}, {11, 12, B}, {11, 12, B}, {13, 20, G}, {25, 26, B}, {29, 30, O}, {30, 31, M}}},
        // An undeclared handler name ends the colouring.
        {"floatin a; b.trigger() { }", {{0, 7, M}, {8, 9, B}}},
        // A comment ends it too.
        {"floatin a; // x\r\nfloatin b;", {{0, 7, M}, {8, 9, B}}},
        {"sleep();", {}},
        {"floatin a; a.trigger() { sleep(); }",
         {{0, 7, M}, {8, 9, B}, {11, 12, B}, {11, 12, B}, {13, 20, G}, {25, 30, B}, {25, 30, B}, {25, 30, B}, {25, 30, G}, {30, 31, M}, {31, 32, M},
          {32, 33, M}}}, // "sleep" is first tried as the name of the other statements
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        CObArray formats;
        ParseEventDeclarations(k.text, formats);
        std::vector<Span> got;
        for (CObject* o : formats) {
            auto* f = static_cast<CFormat*>(o);
            got.emplace_back(f->m_nStart, f->m_nEnd, f->m_cf.crTextColor);
            delete f;
        }
        EXPECT_EQ(got, k.spans);
    }
}

// A name entered by a statement may name a later handler in the colouring pass.
TEST(EventCodeColours, StatementNamesEnterTheTable) {
    CObArray formats;
    ParseEventDeclarations("floatin a; a.trigger() { x.trigger(); } x.trigger() { }", formats);
    int blueX = 0;
    for (CObject* o : formats) {
        auto* f = static_cast<CFormat*>(o);
        if (f->m_nStart == 40 && f->m_cf.crTextColor == 0xFF0000)
            ++blueX;
        delete f;
    }
    EXPECT_GE(blueX, 1);
}

// ---- Code object handlers ----------------------------------------------------------------------

TEST(CodeEventHandlers, LookupVariablesAndListing) {
    CCode code;
    code.m_sEventGlobals = "G";
    EXPECT_EQ(code.GetHandlersDebugString(), "G");
    code.AddHandler("in0", "trigger", "B");
    code.AddHandler("in0", "trigger", "second");
    code.AddHandler("in0", "midievent", "M");
    EXPECT_EQ(code.FindHandler("in0", "trigger"), "B");
    EXPECT_EQ(code.FindHandler("in0", "midievent"), "M");
    EXPECT_EQ(code.FindHandler("in1", "trigger"), "");
    EXPECT_EQ(code.GetHandler(0)->GetDebugString(), "\r\n***** in0.trigger *****\r\nB");
    code.SetEventVar("v", 1.0f);
    code.SetEventVar("v", 2.5f);
    EXPECT_EQ(code.m_eventVars.GetSize(), 1);
    EXPECT_FLOAT_EQ(code.GetEventVar("v"), 2.5f);
    EXPECT_FLOAT_EQ(code.GetEventVar("never"), 0.0f);
    EXPECT_EQ(code.FindEventVar("never"), nullptr);
    code.SendTrigger("x"); // no owner: nothing
    code.RemoveAllHandlers();
    EXPECT_EQ(code.GetHandlerCount(), 0);
}

TEST(CodeEventRun, Statements) {
    SetEventSleepMilliseconds(0);
    const struct {
        const char* code;
        const char* var;
        float value;
    } cases[] = {
        {"x = 2;", "x", 2.0f},
        {"x = 2; x = 1 + 2;", "x", 2.0f},           // an expression changes nothing
        {"x = 2; x = (3);", "x", 2.0f},
        {"= 5;", "", 5.0f},                          // the empty name
        {"x = -1.5e1;", "x", -15.0f},
        {"sleep(); x = 3;", "x", 3.0f},
        {"x = 1; garbage; x = 4;", "x", 1.0f},       // the run stops at text that is no statement
        {"x /* c */ = 7; // end", "x", 7.0f},        // comments are skipped
        {"x y = 6;", "x y", 6.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        CCode code;
        RunEventCode(k.code, &code);
        EXPECT_FLOAT_EQ(code.GetEventVar(k.var), k.value);
    }
    SetEventSleepMilliseconds(1000);
}

// ---- In the component ---------------------------------------------------------------------------

// Records triggers and MIDI messages on one input.
class CEventSink : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CEventSink"; }
    void L2R_TriggerId(int id, int in) override {
        m_ids.push_back(id);
        m_values.push_back(GetInput(in)->R2L_GetFloat(id));
        m_threads.push_back(std::this_thread::get_id());
        m_held.push_back(HoldsPropagationLock());
        if (m_onTrigger)
            m_onTrigger();
    }
    void L2R_TriggerId(int id, CMidiMessage* m, int) override {
        m_ids.push_back(id);
        m_midi.push_back(*m);
    }
    std::vector<int> m_ids;
    std::vector<float> m_values;
    std::vector<CMidiMessage> m_midi;
    std::vector<std::thread::id> m_threads;
    std::vector<bool> m_held; // whether the wave's thread counted itself as holding the lock
    std::function<void()> m_onTrigger;
};

// Polls a condition under the propagation lock (which the event thread needs between checks).
// The limit only keeps a broken build from hanging; the tests assert order, never time.
bool Eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            CPropagationLock wave;
            if (done())
                return true;
        }
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class EventComponentTest : public StreamDspTest {
protected:
    void SetUp() override {
        StreamDspTest::SetUp();
        SetEventSleepMilliseconds(0);
        m_eventSinkSymbol = NewSymbol();
        m_eventSinkSymbol->AddInput(streamtest::kFloat, 0, 1, "");
    }
    void TearDown() override {
        SetEventSleepMilliseconds(1000);
        StreamDspTest::TearDown();
    }
    CEventSink* EventSink() {
        auto* s = new CEventSink(m_synth.get(), Root(), m_eventSinkSymbol, 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    CInstCodeEdit* Events(const char* text) {
        auto* c = Add<CInstCodeEdit>(155);
        c->SetSource(text);
        return c;
    }
    static void Midi(CInstCodeEdit* c, int status, int in = 0) {
        CMidiMessage m;
        m.status = WORD(status);
        m.channel = 1;
        m.data1 = 60;
        m.data2 = 90;
        c->L2R_TriggerId(1, &m, in);
    }
    CSymbol* m_eventSinkSymbol = nullptr;
};

TEST_F(EventComponentTest, TriggerHandlerSetsAndSendsAValue) {
    CInstCodeEdit* c = Events("floatin a; floatout x;\r\na.trigger() { x = 2; x.trigger(); }");
    ASSERT_EQ(c->GetInputCount(), 1);
    ASSERT_EQ(c->GetOutputCount(), 2);
    EXPECT_EQ(c->GetInput(0)->GetType(), 2);
    EXPECT_EQ(c->GetOutput(1)->GetLabel(), "x");
    EXPECT_EQ(c->R2L_GetString(1, 0, 0), "floatin a;floatout x;\r\n***** a.trigger *****\r\nx = 2; x.trigger();");
    streamtest::CValueSource* source = Source();
    Link(source, 0, c, 0);
    CEventSink* sink = EventSink();
    Link(c, 1, sink, 0);
    sink->m_ids.clear(); // a new link may send
    sink->m_values.clear();
    source->Send(5.0f);
    ASSERT_EQ(sink->m_values.size(), 1u);
    EXPECT_FLOAT_EQ(sink->m_values[0], 2.0f);
    // A MIDI message at a only runs a midievent handler, and there is none.
    Midi(c, 144);
    EXPECT_EQ(sink->m_ids.size(), 1u);
}

TEST_F(EventComponentTest, NoteSendsFollowTheLastStatus) {
    CInstCodeEdit* c = Events("floatin a; floatout x;\r\n"
                              "a.midievent(status, channel, data1, data2) { x.midievent(noteon); }\r\n"
                              "a.trigger() { x.midievent(noteoff); }");
    CEventSink* sink = EventSink();
    Link(c, 1, sink, 0);
    const struct {
        bool midi;
        int status;
        int sentStatus; // 0: nothing sent
    } cases[] = {{true, 144, 144}, {true, 128, 0}, {false, 0, 0}, {true, 144, 144}, {false, 0, 128}, {true, 176, 0}};
    for (const auto& k : cases) {
        sink->m_midi.clear();
        if (k.midi)
            Midi(c, k.status);
        else
            c->L2R_TriggerId(1, 0);
        if (k.sentStatus == 0) {
            EXPECT_TRUE(sink->m_midi.empty()) << k.status;
            continue;
        }
        ASSERT_EQ(sink->m_midi.size(), 1u) << k.status;
        const CMidiMessage& m = sink->m_midi[0];
        EXPECT_EQ(m.status, k.sentStatus);
        EXPECT_EQ(m.channel, 0);
        EXPECT_EQ(m.data1, 64);
        EXPECT_EQ(m.data2, 100);
        EXPECT_EQ(m.sysex, nullptr);
        EXPECT_EQ(m.sysexLength, 0);
        EXPECT_EQ(m.port, -1);
    }
    EXPECT_EQ(c->GetCode()->m_lastStatus, 176);
    EXPECT_EQ(c->GetCode()->m_lastChannel, 1);
    EXPECT_EQ(c->GetCode()->m_lastData1, 60);
    EXPECT_EQ(c->GetCode()->m_lastData2, 90);
}

TEST_F(EventComponentTest, OutputsSharingALabelEachSendWithTheirOwnId) {
    CInstCodeEdit* c = Events("floatin a; floatout x; floatout y;\r\na.trigger() { x.trigger(); }");
    ASSERT_EQ(c->GetOutputCount(), 3);
    c->GetOutput(2)->m_label = "x";
    CEventSink* s1 = EventSink();
    CEventSink* s2 = EventSink();
    Link(c, 1, s1, 0);
    Link(c, 2, s2, 0);
    s1->m_ids.clear(); // a new link may send
    s2->m_ids.clear();
    c->L2R_TriggerId(1, 0);
    ASSERT_EQ(s1->m_ids.size(), 1u);
    ASSERT_EQ(s2->m_ids.size(), 1u);
    EXPECT_NE(s1->m_ids[0], s2->m_ids[0]);
}

// The code object's record keeps no handlers: a loaded events component splits its text again,
// also from an exported record read by the exported program (both under the omit switch).
TEST_F(EventComponentTest, HandlersRunAfterARoundTrip) {
    const char* text = "floatin a; floatout x;\r\na.trigger() { x = 2; x.trigger(); }";
    CInstCodeEdit* c = Events(text);
    for (BYTE exported : {0, 1}) {
        SCOPED_TRACE(int(exported));
        CMemFile file;
        m_synth->m_omitCodeText = exported;
        {
            CArchive ar(&file, CArchive::store);
            c->SaveData(ar);
        }
        CInstCodeEdit* d = Add<CInstCodeEdit>(155);
        {
            CMemFile in(file.Detach());
            CArchive ar(&in, CArchive::load);
            d->LoadData(ar, 108);
        }
        m_synth->m_omitCodeText = 0;
        d->AfterLoad();
        ASSERT_EQ(d->GetOutputCount(), 2);
        EXPECT_EQ(d->GetOutput(1)->GetLabel(), "x");
        EXPECT_EQ(d->m_source, CString(text));
        CEventSink* sink = EventSink();
        Link(d, 1, sink, 0);
        sink->m_values.clear(); // a new link may send
        d->L2R_TriggerId(1, 0);
        EXPECT_FLOAT_EQ(d->R2L_GetFloat(1, 1), 2.0f);
        ASSERT_EQ(sink->m_values.size(), 1u);
        EXPECT_FLOAT_EQ(sink->m_values[0], 2.0f);
    }
}

TEST_F(EventComponentTest, ListingWithoutHandlersIsTheGlobalText) {
    CInstCodeEdit* c = Events("floatin a; floatout x;");
    EXPECT_EQ(c->R2L_GetString(1, 0, 0), "floatin a;floatout x;");
    EXPECT_FLOAT_EQ(c->R2L_GetFloat(1, 1), 0.0f);
}

// MIDI from a second thread while the GUI thread edits and rebuilds the component: the runs, the
// splits and the replacement of the code object exclude each other (checked by the sanitizers).
TEST_F(EventComponentTest, MidiFromAnotherThreadDuringRebuilds) {
    const char* texts[] = {"floatin a; floatout x;\r\na.midievent(status, channel, data1, data2) { x = 1; x.trigger(); }",
                           "floatin a; floatout x; floatout y;\r\n"
                           "a.midievent(status, channel, data1, data2) { y = 2; y.trigger(); x.midievent(noteon); }"};
    CInstCodeEdit* c = Events(texts[0]);
    CEventSink* sink = EventSink();
    Link(c, 1, sink, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::thread midi([&] {
        while (!stop.load()) {
            Midi(c, 144);
            runs.fetch_add(1);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        c->SetSource(texts[i % 2]);
        (void)c->R2L_GetString(1, 0, 0);
    }
    while (runs.load() < 100)
        std::this_thread::yield();
    stop = true;
    midi.join();
    EXPECT_EQ(c->GetOutputCount(), 3); // the last text declares two outputs
    EXPECT_FALSE(sink->m_ids.empty());
}

// ---- Pauses --------------------------------------------------------------------------------------

// A MIDI handler that sleeps in one Code component holds nothing: the thread that delivered the
// message goes on at once, and a GUI edit of another component (under the propagation lock, as
// the GUI thread dispatches) ends while the handler is still inside its sleep.
TEST_F(EventComponentTest, AHandlerInItsSleepHoldsNoLock) {
    SetEventSleepMilliseconds(600000);
    CInstCodeEdit* sleeper =
        Events("floatin a; floatout x;\r\n"
               "a.midievent(status, channel, data1, data2) { x = 1; sleep(); x = 2; x.trigger(); }");
    CInstCodeEdit* other = Events("floatin b; floatout y;");
    CEventSink* sink = EventSink();
    Link(sleeper, 1, sink, 0);
    sink->m_ids.clear();
    std::thread midi([&] {
        CPropagationLock wave; // as the MIDI dispatch thread runs
        Midi(sleeper, 144);
    });
    midi.join();
    CCode* code = sleeper->GetCode();
    ASSERT_TRUE(Eventually([&] { return code->IsEventPausing(); }));
    EXPECT_FLOAT_EQ(sleeper->R2L_GetFloat(1, 1), 1.0f);
    {
        CPropagationLock wave;
        other->SetSource("floatin b; floatout y; floatout z;\r\nb.trigger() { z = 4; }");
        other->L2R_TriggerId(1, 0);
        EXPECT_TRUE(code->IsEventPausing()) << "the edit ended while the handler sleeps";
    }
    EXPECT_EQ(other->GetOutputCount(), 3);
    EXPECT_FLOAT_EQ(other->R2L_GetFloat(1, 2), 4.0f);
    EXPECT_EQ(code->GetWaitingEventRuns(), 1);
    EXPECT_TRUE(sink->m_ids.empty()) << "the statements after the sleep wait for its end";
    // Editing the sleeping component drops the rest of its handler with the old code object.
    {
        CPropagationLock wave;
        sleeper->SetSource("floatin a; floatout x;");
    }
    EXPECT_EQ(sleeper->GetCode()->GetWaitingEventRuns(), 0);
    EXPECT_TRUE(sink->m_ids.empty());
}

// After the pause the rest runs on the object's event thread, before the events that came in
// meanwhile, which queue behind it in their order; other threads never run it.
TEST_F(EventComponentTest, TheRestRunsAfterThePauseBeforeLaterEvents) {
    SetEventSleepMilliseconds(1);
    CInstCodeEdit* c = Events(
        "floatin a; floatin m; floatout x;\r\n"
        "m.midievent(status, channel, data1, data2) { x = 1; x.trigger(); sleep(); x = 2; x.trigger(); "
        "sleep(); x = 3; x.trigger(); }\r\n"
        "a.trigger() { x = 4; x.trigger(); }");
    CEventSink* sink = EventSink();
    Link(c, 1, sink, 0);
    sink->m_ids.clear(); // a new link may send
    sink->m_values.clear();
    sink->m_threads.clear();
    sink->m_held.clear();
    {
        CPropagationLock wave;
        Midi(c, 144, 1);
        c->L2R_TriggerId(1, 0);
        EXPECT_EQ(sink->m_values, std::vector<float>{1.0f}) << "the trigger waits behind the paused handler";
        EXPECT_EQ(c->GetCode()->GetWaitingEventRuns(), 2);
    }
    ASSERT_TRUE(Eventually([&] { return sink->m_values.size() == 4; }));
    CPropagationLock wave;
    EXPECT_EQ(sink->m_values, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(sink->m_threads[0], std::this_thread::get_id());
    for (size_t i = 1; i < sink->m_threads.size(); ++i)
        EXPECT_NE(sink->m_threads[i], std::this_thread::get_id()) << i;
    // The event thread's waves hold the propagation lock as every wave does, and say so: what they
    // reach (a post to the full sync queue) must not wait for the GUI thread, which needs the lock.
    EXPECT_EQ(sink->m_held, std::vector<bool>(4, true));
    EXPECT_EQ(c->GetCode()->GetWaitingEventRuns(), 0);
    // With nothing waiting, an event runs at once on the thread that delivers it.
    c->L2R_TriggerId(1, 0);
    EXPECT_EQ(sink->m_values.size(), 5u);
    EXPECT_EQ(sink->m_threads.back(), std::this_thread::get_id());
}

// The code object goes while the rest of a handler waits, or while it runs: in the wave of one of
// its own sends. Nothing touches the old object afterwards (the sanitizer builds check).
TEST_F(EventComponentTest, TheCodeObjectGoesDuringAPauseOrASend) {
    SetEventSleepMilliseconds(600000);
    CInstCodeEdit* c = Events("floatin a; floatout x;\r\na.trigger() { sleep(); x.trigger(); }");
    CEventSink* sink = EventSink();
    Link(c, 1, sink, 0);
    sink->m_ids.clear();
    {
        CPropagationLock wave;
        c->L2R_TriggerId(1, 0);
    }
    ASSERT_TRUE(Eventually([&] { return c->GetCode()->IsEventPausing(); }));
    {
        CPropagationLock wave;
        Root()->GetContents()->DeleteInst(c); // joins nothing: the event thread ends by itself
    }
    EXPECT_TRUE(sink->m_ids.empty());

    SetEventSleepMilliseconds(0);
    CInstCodeEdit* d =
        Events("floatin a; floatout x;\r\na.trigger() { x.trigger(); v = 5; sleep(); w = 6; }");
    CEventSink* rebuilder = EventSink();
    Link(d, 1, rebuilder, 0);
    rebuilder->m_ids.clear();
    rebuilder->m_onTrigger = [&] {
        rebuilder->m_onTrigger = nullptr;
        d->SetSource("floatin a; floatout x;");
    };
    d->L2R_TriggerId(1, 0);
    EXPECT_EQ(rebuilder->m_ids.size(), 1u);
    EXPECT_EQ(d->GetCode()->FindEventVar("v"), nullptr) << "the run ended with its code object";
    EXPECT_EQ(d->GetCode()->FindEventVar("w"), nullptr);
}

// A Timer at 1 ms into a handler that pauses: triggers come far faster than the handler runs. At
// most kMaxWaitingEvents of them wait behind the pause; the others are dropped, counted and said on
// stderr, so what waits (and its memory) stays bounded however long the Timer runs. Every tick
// either runs, in its turn, or is counted as dropped.
TEST_F(EventComponentTest, ATimerOutrunningAPausingHandlerKeepsABoundedQueueAndSaysTheDrops) {
    int argc = 1;
    char name[] = "codelang_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // its event loop runs the Timer
    CInstCodeEdit* c = Events("floatin a; floatout x;\r\na.trigger() { sleep(); x.trigger(); }");
    CEventSink* runs = EventSink();
    Link(c, 1, runs, 0);
    CInst* timer = Add(327);
    CEventSink* ticks = EventSink();
    Link(timer, 0, ticks, 0);
    Link(timer, 0, c, 0);
    Link(Source(0.0f, 1), 1, timer, 0); // 1 ms
    runs->m_ids.clear();                // a new link may send
    ticks->m_ids.clear();
    SetEventSleepMilliseconds(50);
    testenv::CapturedStderr said;
    timer->L2R_TriggerId(1, 1);
    constexpr std::size_t kWaiting = CCode::kMaxWaitingEvents;
    int mostWaiting = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks->m_ids.size() < 4 * kWaiting && std::chrono::steady_clock::now() < limit) {
        ProcessGuiEvents(5);
        mostWaiting = std::max(mostWaiting, c->GetCode()->GetWaitingEventRuns());
    }
    timer->L2R_TriggerId(2, 2);
    SetEventSleepMilliseconds(0); // what waits runs without pausing again
    ASSERT_TRUE(Eventually([&] { return c->GetCode()->GetWaitingEventRuns() == 0; }));
    said.Restore();

    CPropagationLock wave;
    ASSERT_GE(ticks->m_ids.size(), 4 * kWaiting);
    EXPECT_LE(mostWaiting, int(kWaiting) + 1) << "the run in its pause and those behind it";
    const unsigned long long dropped = c->GetCode()->GetDroppedEvents();
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(runs->m_ids.size() + dropped, ticks->m_ids.size()) << "a tick neither ran nor was counted";
    const std::string log = said.Text();
    EXPECT_NE(log.find("Event code: "), std::string::npos) << log;
    EXPECT_NE(log.find(" events were lost"), std::string::npos) << log;
}

// Drops that come within a second of the last report are said later: once that second has
// passed, though the handler still pauses and what waits has not run, and at the latest when the
// component goes. Both cases keep the backlog waiting far longer than the test runs.
TEST_F(EventComponentTest, DropsAreSaidThoughTheBacklogNeverEmpties) {
    for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(deleteIt ? "the component goes" : "the second passes");
        SetEventSleepMilliseconds(600000);
        CInstCodeEdit* c = Events("floatin a; floatout x;\r\na.trigger() { sleep(); x.trigger(); }");
        constexpr int kMore = 10;
        testenv::CapturedStderr said;
        {
            CPropagationLock wave;
            // One run in its pause, every waiting place taken, the first drop (said at once) and
            // kMore drops within its second.
            for (int n = 0; n < 1 + CCode::kMaxWaitingEvents + 1 + kMore; ++n)
                c->L2R_TriggerId(1, 0);
            EXPECT_EQ(c->GetCode()->GetDroppedEvents(), 1u + kMore);
        }
        if (deleteIt) {
            CPropagationLock wave;
            Root()->GetContents()->DeleteInst(c);
        }
        const std::string whole = "(" + std::to_string(1 + kMore) + " lost since";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (said.Text().find(whole) == std::string::npos && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        said.Restore();
        const std::string log = said.Text();
        EXPECT_NE(log.find("Event code: 1 events were lost"), std::string::npos) << log;
        EXPECT_NE(log.find("Event code: " + std::to_string(kMore) + " events were lost"), std::string::npos)
            << log;
        if (!deleteIt) {
            CPropagationLock wave;
            EXPECT_EQ(c->GetCode()->GetWaitingEventRuns(), 1 + CCode::kMaxWaitingEvents) << "nothing ran";
            Root()->GetContents()->DeleteInst(c);
        }
    }
}

// ---- The engine's end ------------------------------------------------------------------------------

// Waves that reach a sink while its engine is being torn down.
std::atomic<int> g_wavesDuringTeardown{0};

class CTeardownSink : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CTeardownSink"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int, int) override {
        if (GetSynth() && GetSynth()->m_closing)
            ++g_wavesDuringTeardown;
    }
};

// Deleted first when the engine ends, it holds the teardown a while, so that a wave sent beside
// the teardown then reaches the sink (a wave that cannot start leaves it waiting to the end).
class CSlowToGo : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CSlowToGo"; }
    ~CSlowToGo() override {
        for (int i = 0; i < 500 && g_wavesDuringTeardown.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The rest of a handler comes due while the engine ends (the player's exit, a closed document):
// its wave never runs beside the teardown, and the event thread ends without sending it (the
// sanitizer builds see any touch of the freed components).
TEST_F(EventComponentTest, ARestThatComesDueWhileTheEngineEndsSendsNothing) {
    g_wavesDuringTeardown = 0;
    auto* slow = new CSlowToGo(m_synth.get(), Root(), m_eventSinkSymbol, 0, 0);
    Root()->GetContents()->AddInst(slow);
    SetEventSleepMilliseconds(20);
    CInstCodeEdit* c = Events("floatin a; floatout x;\r\na.trigger() { sleep(); x = 3; x.trigger(); }");
    auto* sink = new CTeardownSink(m_synth.get(), Root(), m_eventSinkSymbol, 0, 0);
    Root()->GetContents()->AddInst(sink);
    Link(c, 1, sink, 0);
    {
        CPropagationLock wave;
        c->L2R_TriggerId(1, 0);
    }
    m_synth.reset();
    EXPECT_EQ(g_wavesDuringTeardown.load(), 0);
}

} // namespace
