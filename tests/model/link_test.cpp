// Links: forwarding, the loop guard, order numbers with take-out and put-back, cutting and
// re-joining ends, deletion with a connector, bend points, the capture path and the link record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/build_mode.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/mouse_event.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "support/bounded_run.h"

namespace {

class CProbe : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CProbe"; }

    void L2R_TriggerId(int id, int in) override {
        ++m_triggers;
        m_triggerIds.push_back(id);
        if (onTrigger)
            onTrigger(id, in);
    }
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override {
        (void)id, (void)in;
        m_mouseKinds.push_back(record ? record->kind : -1);
    }
    float R2L_GetFloat(int id, int out) override { return onFloat ? onFloat(id, out) : m_float; }
    int R2L_GetInt(int id, int out) override { return onInt ? onInt(id, out) : m_int; }
    bool R2L_GetBoolean(int id, int out) override { return onBoolean ? onBoolean(id, out) : m_bool; }
    CString R2L_GetString(int id, int out, int /*flag*/) override {
        return onString ? onString(id, out) : m_text;
    }
    void R2L_CaptureMouse(int /*id*/, CLink* link, int /*out*/) override { m_captureLink = link; }
    void R2L_ReleaseMouse(int /*id*/, int /*out*/) override { m_captureLink = nullptr; }
    void R2L_GetCompileInsts(int /*id*/, CPtrArray* list, int /*out*/) override { list->Add(this); }
    void L2R_GetCompileInsts(int /*id*/, CPtrArray* list, int /*in*/) override { list->Add(this); }

    int m_triggers = 0;
    std::vector<int> m_triggerIds;
    std::vector<int> m_mouseKinds;
    std::function<void(int, int)> onTrigger;
    std::function<float(int, int)> onFloat;
    std::function<int(int, int)> onInt;
    std::function<bool(int, int)> onBoolean;
    std::function<CString(int, int)> onString;
    float m_float = 0.0f;
    int m_int = 0;
    bool m_bool = false;
    CString m_text;
    CLink* m_captureLink = nullptr;
};

class LinkTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        InitSymbolTables();
        m_synth = std::make_unique<CSynth>();
        m_module = new CInstCustom(m_synth.get(), nullptr, nullptr, 10, 10);
    }
    void TearDown() override {
        delete m_module;
        m_synth.reset();
        m_symbols.clear();
        g_isExported = false;
        FreeSymbolTables();
    }

    CSymbol* Symbol(std::vector<int> inputs, std::vector<int> outputs) {
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = 300;
        s->SetBounds(-1, 0, 8, 4);
        float y = 1;
        for (int t : inputs)
            s->AddInput(t, 0, y++, "");
        y = 1;
        for (int t : outputs)
            s->AddOutput(t, 6, y++, "");
        m_symbols.push_back(std::move(s));
        return m_symbols.back().get();
    }
    CProbe* Probe(std::vector<int> inputs = {2}, std::vector<int> outputs = {2}, BYTE x = 0, BYTE y = 0) {
        auto* p = new CProbe(m_synth.get(), m_module, Symbol(inputs, outputs), x, y);
        m_module->GetContents()->AddInst(p);
        return p;
    }
    CLink* Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(m_module);
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        m_module->GetContents()->AddLink(link);
        return link;
    }
    static std::vector<CLink*> Links(const CObArray& list) {
        std::vector<CLink*> out;
        for (int i = 0; i < list.GetSize(); ++i)
            out.push_back(reinterpret_cast<CLink*>(list.GetAt(i)));
        return out;
    }
    static std::vector<int> OutOrders(CInstOutput* o) {
        std::vector<int> v;
        for (CLink* l : Links(o->m_links))
            v.push_back(l->m_outOrder);
        return v;
    }
    static std::vector<int> InOrders(CInstInput* i) {
        std::vector<int> v;
        for (CLink* l : Links(i->m_links))
            v.push_back(l->m_inOrder);
        return v;
    }

    std::unique_ptr<CSynth> m_synth;
    CInstCustom* m_module = nullptr;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
};

// ---- Sends ------------------------------------------------------------------------------------

TEST_F(LinkTest, ThreeLinkSendVisitsLinksInOrderInsideOneNestingLevel) {
    CProbe* src = Probe();
    CProbe* a = Probe();
    CProbe* b = Probe({2}, {2, 2});
    CProbe* c = Probe();
    CProbe* d = Probe();
    CProbe* e = Probe();
    Link(src, 0, a, 0);
    Link(src, 0, b, 0);
    Link(src, 0, c, 0);
    Link(b, 0, d, 0);
    Link(b, 0, e, 0);
    std::vector<std::string> seen;
    auto record = [&](const char* name) {
        return [&, name](int, int) { seen.push_back(name + std::to_string(m_synth->m_sendDepth)); };
    };
    a->onTrigger = record("a");
    c->onTrigger = record("c");
    d->onTrigger = record("d");
    e->onTrigger = record("e");
    // b fans out again: its receivers run two levels deep.
    b->onTrigger = [&](int id, int) {
        seen.push_back("b" + std::to_string(m_synth->m_sendDepth));
        b->GetOutput(0)->L2R_TriggerId(id);
    };
    src->GetOutput(0)->L2R_TriggerId(7);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "d2", "e2", "c1"}));
    EXPECT_EQ(m_synth->m_sendDepth, 0);

    // A single link does not touch the counter.
    seen.clear();
    a->GetOutput(0);
    CProbe* f = Probe();
    Link(a, 0, f, 0);
    f->onTrigger = record("f");
    a->GetOutput(0)->L2R_TriggerId(8);
    EXPECT_EQ(seen, (std::vector<std::string>{"f0"}));
}

// ---- Loop guard -------------------------------------------------------------------------------

// A value sent round a loop back into an input whose component still handles the one that arrived
// there stops at it, whether the component sends on with the wave's own id or draws a fresh one
// (which no link count would ever see): the component keeps what the first gave it, the link
// that closed the loop is shown frozen, and the next wave runs again. Each case in a child: a loop
// that goes round for ever overflows the stack.
TEST_F(LinkTest, AValueBackIntoAnInputStillHandlingOneStopsThereAndShowsTheLoop) {
    struct Case {
        const char* name;
        bool freshId;     // the component sends on with an id of its own
        bool throughPeer; // the loop goes through a second component
        int loopLinks;    // links from the output back into the loop
    };
    const Case cases[] = {
        {"own id", false, false, 1},
        {"fresh id", true, false, 1},
        {"fresh id, two links back", true, false, 2},
        {"fresh id, through a second component", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ExpectReturnsInTime("a wave round the loop", [&] {
            CProbe* p = Probe();
            CProbe* peer = c.throughPeer ? Probe() : nullptr;
            // The links that close the loop: p's send starts it, so the wave comes back into the
            // peer's input (or p's own).
            std::vector<CLink*> closing;
            if (peer) {
                closing.push_back(Link(p, 0, peer, 0));
                Link(peer, 0, p, 0);
            } else {
                for (int k = 0; k < c.loopLinks; ++k)
                    closing.push_back(Link(p, 0, p, 0));
            }
            bool resend = true;
            auto sendOn = [&](CProbe* from) {
                return [&, from](int id, int) {
                    if (resend)
                        from->GetOutput(0)->L2R_TriggerId(c.freshId ? from->NextTriggerId() : id);
                };
            };
            p->onTrigger = sendOn(p);
            if (peer)
                peer->onTrigger = sendOn(peer);
            p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId());
            EXPECT_EQ(p->m_triggers, c.loopLinks);
            if (peer) {
                EXPECT_EQ(peer->m_triggers, 1);
            }
            for (CLink* l : closing)
                EXPECT_TRUE(l->IsFrozen());
            EXPECT_EQ(m_synth->m_sendDepth, 0);

            // The next wave unfreezes the links it passes and runs.
            p->m_triggers = 0;
            resend = false;
            p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId());
            EXPECT_EQ(p->m_triggers, peer ? 0 : c.loopLinks);
            for (CLink* l : closing)
                EXPECT_FALSE(l->IsFrozen());
        });
    }
}

// Paths that rejoin without a loop are not loops: two links from one output into an input, a
// diamond whose sides send on with the wave's id or fresh ones, and a value sent on while
// handling one that comes back into another input of the same component all arrive every time.
TEST_F(LinkTest, PathsThatRejoinWithoutALoopAllArrive) {
    struct Case {
        const char* name;
        bool freshIds;
        bool diamond;    // through two components, else two links straight from the source
        bool otherInput; // p sends on and its value comes back into p's second input
        int triggers;    // values handed to p
    };
    const Case cases[] = {
        {"two links into one input", false, false, false, 2},
        {"diamond, the wave's id", false, true, false, 2},
        {"diamond, fresh ids", true, true, false, 2},
        {"back into another input, fresh ids", true, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProbe* src = Probe();
        CProbe* p = Probe({2, 2}, {2});
        std::vector<CLink*> links;
        auto sendOn = [&](CProbe* from) {
            return [&c, from](int id, int) {
                from->GetOutput(0)->L2R_TriggerId(c.freshIds ? from->NextTriggerId() : id);
            };
        };
        if (c.otherInput) {
            CProbe* peer = Probe();
            links = {Link(src, 0, p, 0), Link(p, 0, peer, 0), Link(peer, 0, p, 1)};
            peer->onTrigger = sendOn(peer);
            p->onTrigger = [&, p](int id, int in) {
                if (in == 0)
                    p->GetOutput(0)->L2R_TriggerId(c.freshIds ? p->NextTriggerId() : id);
            };
        } else if (c.diamond) {
            CProbe* a = Probe();
            CProbe* b = Probe();
            links = {Link(src, 0, a, 0), Link(src, 0, b, 0), Link(a, 0, p, 0), Link(b, 0, p, 0)};
            a->onTrigger = sendOn(a);
            b->onTrigger = sendOn(b);
        } else {
            links = {Link(src, 0, p, 0), Link(src, 0, p, 0)};
        }
        src->GetOutput(0)->L2R_TriggerId(src->NextTriggerId());
        EXPECT_EQ(p->m_triggers, c.triggers);
        for (CLink* l : links)
            EXPECT_FALSE(l->IsFrozen());
    }
}

// The link's own count still holds one id to 1102 passes, repeats beyond it dropped.
TEST_F(LinkTest, OneIdPushedAgainAndAgainFreezesAtTheLinksCountAndLaterWavesStillRun) {
    CProbe* src = Probe();
    CProbe* p = Probe();
    CLink* link = Link(src, 0, p, 0);
    for (int i = 0; i < 1200; ++i)
        link->L2R_TriggerId(100);
    EXPECT_EQ(p->m_triggers, 1102); // the first pass and 1101 repeats
    EXPECT_TRUE(link->IsFrozen());
    EXPECT_EQ(m_synth->m_pendingFullRedraw, 0); // the module is not the one shown
    // The first pass of another wave unfreezes the link and runs.
    link->L2R_TriggerId(101);
    EXPECT_EQ(p->m_triggers, 1103);
    EXPECT_FALSE(link->IsFrozen());
}

// "This thread" is the rule: a value that another thread (a MIDI thread, a worker) sends into an
// input while this one handles a value there is a wave of its own and passes; so is one sent by
// the events of a modal loop opened inside the handling.
TEST_F(LinkTest, AValueSentMeanwhileByAnotherThreadOrAModalLoopPasses) {
    CProbe* p = Probe();
    CProbe* seen = Probe();
    Link(p, 0, seen, 0);
    int inner = 0;
    seen->onTrigger = [&](int, int) {
        if (inner++ > 0)
            return;
        // Still handling p's value: another thread sends p's output, then a modal loop's event does.
        std::thread([&] { p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId()); }).join();
        const CPropagationRelease modal;
        p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId());
    };
    p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId());
    EXPECT_EQ(seen->m_triggers, 3);
    // In this thread's own wave the mark stands: p's value sent again from here stops at the input.
    inner = 1;
    seen->onTrigger = [&](int, int) {
        if (inner++ == 1)
            p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId());
    };
    seen->m_triggers = 0;
    p->GetOutput(0)->L2R_TriggerId(p->NextTriggerId());
    EXPECT_EQ(seen->m_triggers, 1);
}

TEST_F(LinkTest, FreezingTheShownModuleAsksForAFullRedraw) {
    CProbe* p = Probe();
    CLink* link = Link(p, 0, p, 0);
    m_synth->m_pCurrentModule = m_module;
    link->SetFrozen(true);
    EXPECT_EQ(m_synth->m_pendingFullRedraw, 1);
    m_synth->m_pendingFullRedraw = 0;
    link->SetFrozen(true); // no change, no redraw
    EXPECT_EQ(m_synth->m_pendingFullRedraw, 0);
    m_synth->m_pCurrentModule = nullptr;
}

TEST_F(LinkTest, CountedPullsDropFromTheirOwnCountAndFloatPullsPassFreely) {
    CProbe* src = Probe();
    CProbe* dst = Probe();
    CLink* link = Link(src, 0, dst, 0);
    src->m_float = 5.0f; // a Float output: the other pulls read it converted

    struct Case {
        const char* name;
        std::function<bool()> pull; // true when the pull was answered
    };
    const std::vector<Case> cases = {
        {"int", [&] { return link->R2L_GetInt(500) == 5; }},
        {"boolean", [&] { return link->R2L_GetBoolean(501); }},
        {"string", [&] { return link->R2L_GetString(502) == "5"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int answered = 0;
        for (int i = 0; i < 1200; ++i)
            answered += c.pull() ? 1 : 0;
        EXPECT_EQ(answered, 1102);
        EXPECT_TRUE(link->IsFrozen());
    }
    // Pushes count separately: the push with a pulled id still passes.
    link->L2R_TriggerId(502);
    EXPECT_EQ(dst->m_triggers, 1);
    EXPECT_FALSE(link->IsFrozen());

    int answered = 0;
    for (int i = 0; i < 5000; ++i)
        answered += link->R2L_GetFloat(503) == 5.0f ? 1 : 0;
    EXPECT_EQ(answered, 5000);
    EXPECT_FALSE(link->IsFrozen());
}

TEST_F(LinkTest, FloatPullCycleAnswersZeroAtReentryInsteadOfRecursing) {
    CProbe* p = Probe();
    CLink* loop = Link(p, 0, p, 0);
    int depth = 0;
    // Answers one more than what its own input reads: a cycle through the loop link.
    p->onFloat = [&](int id, int) {
        ++depth;
        return p->GetInput(0)->R2L_GetFloat(id) + 1.0f;
    };
    EXPECT_EQ(p->GetInput(0)->R2L_GetFloat(1), 1.0f);
    EXPECT_EQ(depth, 1);
    EXPECT_FALSE(loop->IsFrozen());
    // The guard is released: the next pull runs the same way.
    EXPECT_EQ(p->GetInput(0)->R2L_GetFloat(1), 1.0f);
    EXPECT_EQ(depth, 2);
}

// A component that answers a pull by pulling its own input with a fresh id (a list that reads
// its items, say), its output linked into that input: the pull that comes back into the link it
// crosses gets the neutral answer, and the next pull runs the same way. Each case in a child: a
// pull that goes round for ever overflows the stack.
TEST_F(LinkTest, APullBackIntoTheLinkItCrossesGetsTheNeutralAnswer) {
    struct Case {
        const char* name;
        int type; // of the input and the output
        // Makes p answer from its own input, pulled with a fresh id; true when a pull of p's input
        // gives the answer of one round.
        std::function<void(CProbe* p, int& depth)> answer;
        std::function<bool(CProbe* p)> oneRound;
    };
    const Case cases[] = {
        {"string", ctString,
         [](CProbe* p, int& depth) {
             p->onString = [p, &depth](int, int) {
                 ++depth;
                 return p->GetInput(0)->R2L_GetString(p->NextTriggerId()) + "x";
             };
         },
         [](CProbe* p) { return p->GetInput(0)->R2L_GetString(p->NextTriggerId()) == "x"; }},
        {"int", ctInt,
         [](CProbe* p, int& depth) {
             p->onInt = [p, &depth](int, int) {
                 ++depth;
                 return p->GetInput(0)->R2L_GetInt(p->NextTriggerId()) + 1;
             };
         },
         [](CProbe* p) { return p->GetInput(0)->R2L_GetInt(p->NextTriggerId()) == 1; }},
        {"boolean", ctBoolean,
         [](CProbe* p, int& depth) {
             p->onBoolean = [p, &depth](int, int) {
                 ++depth;
                 return !p->GetInput(0)->R2L_GetBoolean(p->NextTriggerId());
             };
         },
         [](CProbe* p) { return p->GetInput(0)->R2L_GetBoolean(p->NextTriggerId()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ExpectReturnsInTime("pulls round the loop", [&] {
            CProbe* p = Probe({c.type}, {c.type});
            CLink* loop = Link(p, 0, p, 0);
            int depth = 0;
            c.answer(p, depth);
            for (int again = 0; again < 2; ++again) {
                depth = 0;
                EXPECT_TRUE(c.oneRound(p));
                EXPECT_EQ(depth, 1);
            }
            EXPECT_FALSE(loop->IsFrozen());
        });
    }
}

TEST_F(LinkTest, MissingFarEndsGiveNeutralAnswers) {
    CLink link(m_module);
    EXPECT_EQ(link.R2L_GetFloat(1), 0.0f);
    EXPECT_EQ(link.R2L_GetInt(1), 0);
    EXPECT_FALSE(link.R2L_GetBoolean(1));
    EXPECT_EQ(link.R2L_GetString(1), "");
    EXPECT_EQ(link.R2L_GetArea(1), nullptr);
    EXPECT_EQ(link.R2L_GetLinkedType(), 0);
    EXPECT_EQ(link.L2R_GetMouseCursor(1, 0, 0), -1);
    link.L2R_TriggerId(1);
    EXPECT_FALSE(link.IsFrozen());
}

TEST_F(LinkTest, LinkedTypeAndDefaultTextAreTheLinksOwnAnswers) {
    CProbe* src = Probe({}, {15});
    CProbe* dst = Probe({1}, {});
    src->m_text = "owner";
    CLink* link = Link(src, 0, dst, 0);
    EXPECT_EQ(link->R2L_GetLinkedType(), 15);
    EXPECT_EQ(dst->GetInput(0)->R2L_GetLinkedType(), 15);
    EXPECT_EQ(link->R2L_GetDefaultString(1), "");
    EXPECT_EQ(dst->GetInput(0)->R2L_GetDebugString(1), "");
}

// ---- Order numbers, take-out and put-back -----------------------------------------------------

TEST_F(LinkTest, TakeOutAndPutBackRestoresBothOrderListsExactly) {
    CProbe* a = Probe({2}, {2});
    CProbe* b = Probe({2, 2}, {2});
    CProbe* c = Probe({2}, {2});
    CLink* l0 = Link(a, 0, b, 0);
    CLink* l1 = Link(a, 0, b, 0);
    CLink* l2 = Link(a, 0, b, 1);
    CLink* l3 = Link(c, 0, b, 0);
    EXPECT_EQ(OutOrders(a->GetOutput(0)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(InOrders(b->GetInput(0)), (std::vector<int>{0, 1, 2}));

    const auto outBefore = Links(a->GetOutput(0)->m_links);
    const auto inBefore = Links(b->GetInput(0)->m_links);
    const auto moduleBefore = Links(m_module->GetContents()->m_links);

    l1->Remove(true);
    EXPECT_EQ(Links(a->GetOutput(0)->m_links), (std::vector<CLink*>{l0, l2}));
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{l0, l3}));
    EXPECT_EQ(OutOrders(a->GetOutput(0)), (std::vector<int>{0, 1}));
    EXPECT_EQ(InOrders(b->GetInput(0)), (std::vector<int>{0, 1}));
    EXPECT_EQ(m_module->GetContents()->GetLinkCount(), 3);
    EXPECT_EQ(l1->m_linkFlags & 3, 3);
    EXPECT_EQ(l1->m_outOrder, 1); // kept for the put-back
    EXPECT_EQ(l1->m_inOrder, 1);

    l1->SetFrozen(true);
    l1->SetCaptured(true);
    l1->Restore();
    EXPECT_EQ(Links(a->GetOutput(0)->m_links), outBefore);
    EXPECT_EQ(Links(b->GetInput(0)->m_links), inBefore);
    EXPECT_EQ(OutOrders(a->GetOutput(0)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(InOrders(b->GetInput(0)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_module->GetContents()->GetLinkCount(), 4);
    EXPECT_EQ(l1->m_linkFlags, 0);
    (void)moduleBefore;
}

TEST_F(LinkTest, RemovingTheFirstOfTwoRenumbersAndRestorePutsItBackFirst) {
    CProbe* a = Probe();
    CProbe* b = Probe();
    CProbe* c = Probe();
    CLink* first = Link(a, 0, b, 0);
    CLink* second = Link(a, 0, c, 0);
    EXPECT_EQ(first->m_outOrder, 0);
    EXPECT_EQ(second->m_outOrder, 1);
    first->Remove(false);
    EXPECT_EQ(second->m_outOrder, 0);
    first->Restore();
    EXPECT_EQ(first->m_outOrder, 0);
    EXPECT_EQ(second->m_outOrder, 1);
    EXPECT_EQ(a->GetOutput(0)->GetLink(0), first);
}

TEST_F(LinkTest, OrderNumbersSaturatePastTheByteRange) {
    CProbe* a = Probe();
    CProbe* b = Probe();
    std::vector<CLink*> links;
    for (int i = 0; i < 300; ++i)
        links.push_back(Link(a, 0, b, 0));
    EXPECT_EQ(links[255]->m_outOrder, 255);
    EXPECT_EQ(links[256]->m_outOrder, 255);
    EXPECT_EQ(links[299]->m_inOrder, 255);
    // A put-back of a low link still lands at its place; the high ones keep their list order.
    links[3]->Remove(false);
    links[3]->Restore();
    EXPECT_EQ(Links(a->GetOutput(0)->m_links), links);
}

// Order numbers with gaps, as a paste or a load brings them: the record carries each link's
// places, and a take-out and put-back of any link gives the list and every record back.
TEST_F(LinkTest, RecordsCarryPlacesAndAPutBackGivesThemBackWhateverTheNumbers) {
    const auto record = [](CLink* l) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        l->SaveBin(ar);
        ar.Close();
        return file.Data();
    };
    for (int taken = 0; taken < 3; ++taken) {
        SCOPED_TRACE("link taken out: " + std::to_string(taken));
        CProbe* a = Probe();
        CProbe* b = Probe();
        std::vector<CLink*> links;
        for (const BYTE number : {0, 3, 5}) {
            auto* l = new CLink(m_module);
            l->m_pOutput = a->GetOutput(0);
            l->m_outOrder = number;
            a->GetOutput(0)->AddLink(l, false, true);
            l->SetInput(b->GetInput(0));
            m_module->GetContents()->AddLink(l);
            links.push_back(l);
        }
        std::vector<std::vector<BYTE>> before;
        for (CLink* l : links)
            before.push_back(record(l));
        EXPECT_EQ(before[2][before[2].size() - 2], 2) << "the place, not the number 5";
        links[size_t(taken)]->Remove(false);
        links[size_t(taken)]->Restore();
        EXPECT_EQ(Links(a->GetOutput(0)->m_links), links);
        for (size_t i = 0; i < links.size(); ++i)
            EXPECT_EQ(record(links[i]), before[i]) << "link " << i;
    }
}

TEST_F(LinkTest, MoveLinkMovesTheLastToTheFrontAndRenumbers) {
    CProbe* a = Probe();
    CProbe* b = Probe();
    CLink* l0 = Link(a, 0, b, 0);
    CLink* l1 = Link(a, 0, b, 0);
    CLink* l2 = Link(a, 0, b, 0);
    b->GetInput(0)->MoveLink(-1, 0);
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{l2, l0, l1}));
    EXPECT_EQ(InOrders(b->GetInput(0)), (std::vector<int>{0, 1, 2}));
    b->GetInput(0)->MoveLink(0, -1);
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{l0, l1, l2}));
    b->GetInput(0)->MoveLink(5, 0); // out of range: nothing
    b->GetInput(0)->MoveLink(1, 1);
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{l0, l1, l2}));
}

// ---- Cutting ends -----------------------------------------------------------------------------

TEST_F(LinkTest, BothEndsTakenOutAndPutBackJoinTheModuleListOnce) {
    CProbe* a = Probe();
    CProbe* b = Probe();
    CProbe* other = Probe();
    CLink* link = Link(a, 0, b, 0);
    CLink* keep = Link(other, 0, b, 0);

    a->Disconnect(); // cuts the input end from b
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{keep}));
    EXPECT_EQ(Links(a->GetOutput(0)->m_links), (std::vector<CLink*>{link}));
    EXPECT_EQ(m_module->GetContents()->GetLinkCount(), 1);
    b->Disconnect(); // the link is no longer listed at b
    b->Reconnect();
    a->Reconnect();
    EXPECT_EQ(m_module->GetContents()->GetLinkCount(), 2);
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{link, keep}));
    EXPECT_EQ(Links(a->GetOutput(0)->m_links), (std::vector<CLink*>{link}));
    EXPECT_EQ(link->m_linkFlags, 0);
    b->m_triggers = 0;
    a->GetOutput(0)->L2R_TriggerId(900);
    EXPECT_EQ(b->m_triggers, 1);
}

TEST_F(LinkTest, DeletingAComponentTakesItsLinksEverywhere) {
    CProbe* a = Probe();
    CProbe* b = Probe();
    CProbe* c = Probe();
    Link(a, 0, b, 0);
    CLink* stays = Link(c, 0, b, 0);
    Link(b, 0, c, 0);
    m_module->GetContents()->m_insts.RemoveAt(0);
    delete a;
    EXPECT_EQ(Links(b->GetInput(0)->m_links), (std::vector<CLink*>{stays}));
    EXPECT_EQ(m_module->GetContents()->GetLinkCount(), 2);
    EXPECT_EQ(stays->m_inOrder, 0);
}

TEST_F(LinkTest, LinkWithoutModuleSaysSoWhenMadeAndWhenItsInputGoes) {
    CScopedMessageRecorder messages;
    CSymbol* s = Symbol({2}, {2});
    auto* a = new CProbe(nullptr, nullptr, s, 0, 0);
    auto* b = new CProbe(nullptr, nullptr, s, 0, 0);
    auto* link = new CLink(nullptr);
    link->SetOutput(a->GetOutput(0));
    link->SetInput(b->GetInput(0));
    delete b;
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 0);
    EXPECT_EQ(messages.Texts(), (std::vector<CString>{"CLink::CLink>pParentInstCustom==NULL",
                                                      "CLink::RemoveEverywhere>m_pParentInstCustom==NULL"}));
    delete a;
}

// ---- Capture path and stream collection ---------------------------------------------------------

TEST_F(LinkTest, CapturedDragTravelsOnlyAlongTheMarkedLink) {
    CProbe* src = Probe();
    CProbe* dst = Probe();
    CLink* link = Link(src, 0, dst, 0);
    MouseEventRecord r;
    struct Step {
        int kind;
        bool captured;
        bool passes;
        bool capturedAfter;
    };
    const Step steps[] = {
        {kMouseMoveCaptured, false, false, false}, {kMouseLeftUpCaptured, false, false, false},
        {kMouseMoveCaptured, true, true, true},    {kMouseLeftUpCaptured, true, true, true},
        {kMouseMove, false, true, false},          {kMouseLeftDown, true, true, false},
        {kMouseRightDown, true, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.kind);
        link->SetCaptured(s.captured);
        dst->m_mouseKinds.clear();
        r.kind = s.kind;
        link->L2R_TriggerId(1, &r);
        EXPECT_EQ(dst->m_mouseKinds.size(), s.passes ? 1u : 0u);
        EXPECT_EQ(link->IsCaptured(), s.capturedAfter);
    }
    link->SetCaptured(false);
    dst->GetInput(0)->R2L_CaptureMouse(3);
    EXPECT_TRUE(link->IsCaptured());
    EXPECT_EQ(src->m_captureLink, link);
    dst->GetInput(0)->R2L_ReleaseMouse(4);
    EXPECT_FALSE(link->IsCaptured());
    EXPECT_EQ(src->m_captureLink, nullptr);
}

TEST_F(LinkTest, StreamCollectionCrossesALinkOncePerWave) {
    CProbe* a = Probe({39}, {39});
    CProbe* b = Probe({39}, {39});
    CLink* link = Link(a, 0, b, 0);
    CPtrArray list;
    // Downstream from a's output: b joins, and b's upstream step meets the link again.
    a->GetOutput(0)->L2R_GetCompileInsts(40, &list);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0), b);
    // From the other side with the same id nothing passes.
    link->R2L_GetCompileInsts(40, &list);
    EXPECT_EQ(list.GetSize(), 1);
    // A new wave from b's input goes upstream to a.
    list.RemoveAll();
    b->GetInput(0)->CollectUpstream(41, &list);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0), a);
}

// ---- Bend points ------------------------------------------------------------------------------

TEST(LinkPointsTest, LimitsAndMissingPoints) {
    CLinkPoints p;
    EXPECT_EQ(p.GetX(0), 0);
    p.Append(1, 2);
    p.Append(3, 4);
    p.InsertAt(1, 9, 8);
    EXPECT_EQ(p.GetCount(), 3);
    EXPECT_EQ(p.GetX(1), 9);
    EXPECT_EQ(p.GetY(2), 4);
    p.InsertAt(3, 7, 7); // cannot append
    p.SetAt(5, 7, 7);
    EXPECT_EQ(p.GetCount(), 3);
    p.Offset(255, 1);
    EXPECT_EQ(p.GetX(0), 0);
    EXPECT_EQ(p.GetY(0), 3);
    p.RemoveAt(0);
    EXPECT_EQ(p.GetX(0), 8);
    EXPECT_EQ(p.GetX(5), 0);
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);

    for (int i = 0; i < 16382; ++i)
        p.Append(BYTE(i), BYTE(i >> 8));
    EXPECT_EQ(p.GetLength(), 32764);
    p.Append(1, 1);
    EXPECT_EQ(p.GetLength(), 32766);
    p.Append(2, 2);
    p.InsertAt(0, 3, 3);
    EXPECT_EQ(p.GetLength(), 32766);
    EXPECT_EQ(p.GetX(16382), 1);
}

// ---- The link record --------------------------------------------------------------------------

class LinkRecordTest : public LinkTest {
protected:
    static std::vector<BYTE> Save(CLink* link) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            link->SaveBin(ar);
        }
        return file.Data();
    }
    CLink* Load(const std::vector<BYTE>& bytes, WORD version, int* left = nullptr) {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        auto owned = std::make_unique<CLink>(m_module);
        owned->LoadBin(ar, version);
        CLink* link = owned.release();
        if (left)
            *left = int(ar.Remaining());
        // As the contents reader does: a resolved link joins the module, another is discarded.
        if (link->GetInput() && link->GetOutput())
            m_module->GetContents()->AddLink(link);
        else
            m_loaded.emplace_back(link);
        return link;
    }
    void TearDown() override {
        m_loaded.clear();
        LinkTest::TearDown();
    }
    std::vector<std::unique_ptr<CLink>> m_loaded;
};

TEST_F(LinkRecordTest, RecordBytesCarryPointsPositionsIndicesAndOrders) {
    CProbe* a = Probe({2}, {2, 2});
    CProbe* b = Probe({2, 2, 2}, {2});
    Link(a, 1, b, 2);
    CLink* link = Link(a, 1, b, 2);
    link->EnsurePoints()->Append(12, 7);
    link->EnsurePoints()->Append(14, 9);
    EXPECT_EQ(Save(link),
              (std::vector<BYTE>{0x02, 12, 7, 14, 9, 0x00, 0x00, 0x01, 0x01, 0x00, 0x02, 0x01, 0x01}));
}

TEST_F(LinkRecordTest, RecordWithMoreThan255PointsKeepsTheFirst255AndStaysReadable) {
    CProbe* a = Probe();
    CProbe* b = Probe();
    CLink* link = Link(a, 0, b, 0);
    for (int i = 0; i < 300; ++i)
        link->EnsurePoints()->Append(BYTE(i), 1);
    const auto bytes = Save(link);
    ASSERT_EQ(bytes.size(), 1u + 2 * 255 + 8);
    EXPECT_EQ(bytes[0], 255);
    int left = -1;
    CLink* loaded = Load(bytes, 108, &left);
    EXPECT_EQ(left, 0);
    ASSERT_NE(loaded->GetPoints(), nullptr);
    EXPECT_EQ(loaded->GetPoints()->GetCount(), 255);
    EXPECT_EQ(loaded->GetOutput(), a->GetOutput(0));
}

TEST_F(LinkRecordTest, StoredOrderIsRestoredFromVersion62AndLoadOrderBefore) {
    struct Case {
        WORD version;
        bool sorted;
    };
    for (const Case& c : {Case{62, true}, Case{108, true}, Case{61, false}}) {
        SCOPED_TRACE(c.version);
        CProbe* a = Probe();
        CProbe* b = Probe();
        CProbe* d = Probe();
        const BYTE ai = BYTE(a->m_index), bi = BYTE(b->m_index), di = BYTE(d->m_index);
        // Two links of a's output arriving with order numbers 1 and 0.
        std::vector<BYTE> r1 = {0, ai, 0, 0, bi, 0, 0};
        std::vector<BYTE> r2 = {0, ai, 0, 0, di, 0, 0};
        if (c.version >= 62) {
            r1.insert(r1.end(), {1, 0});
            r2.insert(r2.end(), {0, 0});
        }
        CLink* first = Load(r1, c.version);
        CLink* second = Load(r2, c.version);
        const auto expected =
            c.sorted ? std::vector<CLink*>{second, first} : std::vector<CLink*>{first, second};
        EXPECT_EQ(Links(a->GetOutput(0)->m_links), expected);
        if (!c.sorted) {
            EXPECT_EQ(OutOrders(a->GetOutput(0)), (std::vector<int>{0, 1}));
        }
    }
}

TEST_F(LinkRecordTest, ManyLinksOfOneOutputKeepTheirOrderThroughSaveAndLoad) {
    CProbe* a = Probe();
    std::vector<CProbe*> targets;
    std::vector<std::vector<BYTE>> records;
    for (int i = 0; i < 300; ++i) {
        targets.push_back(Probe());
        records.push_back(Save(Link(a, 0, targets.back(), 0)));
    }
    CProbe* fresh = Probe();
    for (auto& r : records) { // repoint the records at a fresh start component
        r[1] = BYTE(fresh->m_index);
        r[2] = BYTE(fresh->m_index >> 8);
    }
    for (const auto& r : records)
        Load(r, 108);
    ASSERT_EQ(fresh->GetOutput(0)->GetLinkCount(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(fresh->GetOutput(0)->GetLink(i)->GetInput()->GetOwner(), targets[size_t(i)]) << i;
}

TEST_F(LinkRecordTest, RecordsThatDoNotResolveLeaveTheLinkUnattached) {
    CScopedMessageRecorder messages;
    m_module->m_caption = "Mixer";
    CProbe* a = Probe();
    struct Case {
        std::vector<BYTE> record;
        const char* message; // null: no message
    };
    const Case cases[] = {
        {{0, 1, 0, 0, 0, 0, 0, 0, 0},
         "Could not create link inside module Mixer. Please report to the software "
         "support team."},
        {{0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0},
         "Could not create link inside module Mixer. Please report to the "
         "software support team."},
        {{0, 0, 0, 5, 0, 0, 0, 0, 0}, nullptr}, // output index beyond the outputs
        {{0, 0, 0, 0, 0, 0, 7, 0, 0}, nullptr}, // input index beyond the inputs
    };
    for (const Case& c : cases) {
        messages.Clear();
        int left = -1;
        CLink* link = Load(c.record, 108, &left);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(link->GetInput(), nullptr);
        EXPECT_EQ(link->GetOutput(), nullptr);
        if (c.message)
            EXPECT_EQ(messages.Texts(), (std::vector<CString>{c.message}));
        else
            EXPECT_EQ(messages.Count(), 0);
    }
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 0);
    EXPECT_EQ(a->GetInput(0)->GetLinkCount(), 0);
}

TEST_F(LinkRecordTest, ExportedPlayerReadsBendPointsAndDropsThem) {
    CProbe* a = Probe();
    g_isExported = true;
    int left = -1;
    CLink* link = Load({3, 1, 1, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}, 108, &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(link->GetPoints(), nullptr);
    EXPECT_EQ(link->GetInput(), a->GetInput(0));
}

TEST_F(LinkRecordTest, VersionOneRecordsOfOldModulesCarryALegacyWord) {
    CProbe* a = Probe();
    m_module->m_nStoredVersion = 2;
    int left = -1;
    CLink* link = Load({0xAA, 0xBB, 0, 0, 0, 0, 0, 0}, 1, &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(link->GetOutput(), a->GetOutput(0));
    m_module->m_nStoredVersion = 3;
    link = Load({1, 4, 5, 0, 0, 0, 0, 0, 0}, 1, &left);
    EXPECT_EQ(left, 0);
    ASSERT_NE(link->GetPoints(), nullptr);
    EXPECT_EQ(link->GetPoints()->GetX(0), 4);
}

TEST_F(LinkRecordTest, DamagedRecordThrowsAndAttachesNothing) {
    CProbe* a = Probe();
    EXPECT_THROW(Load({200, 1, 2, 3}, 108), CArchiveException);
    EXPECT_THROW(Load({0, 0, 0, 0}, 108), CArchiveException);
    EXPECT_EQ(a->GetOutput(0)->GetLinkCount(), 0);
}

} // namespace
