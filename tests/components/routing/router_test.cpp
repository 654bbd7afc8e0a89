// Multiplexer and Selector: the growing routed side with its spare and pool, type adoption,
// selection, routed and stopped messages, stream code and records.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/code_buffer.h"
#include "components/routing/multiplexer.h"
#include "components/routing/selector.h"
#include "model/wireless_fixture.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "support/component_record.h"
#include "support/test_env.h"

namespace wirelesstest {
namespace {

// Also writes down stream offset changes.
class CStreamProbe : public CProbe {
public:
    using CProbe::CProbe;
    // Logs a null upstream apart from a real one, and does not pass the call on to CProbe.
    void L2R_RebindStreamInput(CInst* upstream, int) override {
        m_log.push_back(upstream ? "rebind" : "rebind null");
    }
};

// Builds small graphs of probes around a router. Probes serve as sources, sinks and index inputs,
// and their logs show what reached them. Unlink and Relink imitate removing a link and undoing
// that, with m_removed owning the links in between.
class RouterTest : public WirelessTest {
protected:
    CInstMultiplexer* Mux() { return Add<CInstMultiplexer>(Root(), 149); }
    CInstNSelIn* Sel(int typeId = 137) { return Add<CInstNSelIn>(Root(), typeId); }
    // A probe with one stream output and one stream input of the given type. The symbol moves into
    // m_symbols so that it lives on after this call, since the probe was built with a pointer to
    // it.
    CStreamProbe* StreamProbe(int type) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddOutput(type, 4, 1, "");
        symbol->AddInput(type, 0, 1, "");
        auto* p = new CStreamProbe(m_synth.get(), Root(), symbol.get());
        m_symbols.push_back(std::move(symbol));
        Root()->GetContents()->AddInst(p);
        return p;
    }
    // As the editor removes a link; the link object is kept for undo.
    void Unlink(CLink* link) {
        // Both ends are read first, as they are needed again after the link has left their lists.
        CInstOutput* out = link->GetOutput();
        CInstInput* in = link->GetInput();
        out->RemoveLink(link);
        in->RemoveLink(link);
        Root()->GetContents()->RemoveLink(link);
        // The ends are told only after the link is gone from both of them and from the container,
        // so a router that trims its connectors here sees the final link counts.
        out->LinksChanged();
        in->LinksChanged();
        // From here the test owns the link, until Relink hands it back or TearDown frees it.
        m_removed.emplace_back(link);
    }
    // Undo of a removal: the link goes back to the connector objects it had.
    void Relink(CLink* link) {
        for (auto it = m_removed.begin(); it != m_removed.end(); ++it)
            if (it->get() == link) {
                // Ownership has to be given up before the entry is erased, or erasing it would
                // destroy the link that is about to be put back.
                it->release();
                m_removed.erase(it);
                break;
            }
        // Same order as in Unlink: both ends, then the container, then the notices. The router
        // thus sees the link in place when it brings its pooled connectors back.
        link->GetOutput()->AddLink(link, false, false);
        link->GetInput()->AddLink(link, false, false);
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }
    // Index source on input 0.
    CProbe* Index(CInst* router, int value) {
        // The probe is returned so that a test can change m_int later. Changing it sends nothing
        // by itself; the test triggers input 0 when the router should notice.
        CProbe* p = AddProbe(Root(), ctInt);
        p->m_int = value;
        Link(Root(), p, 0, router, 0);
        return p;
    }
    void TearDown() override {
        // As a member, m_removed would otherwise be destroyed only after the base TearDown has
        // run.
        for (auto& link : m_removed) {
            // A removed link still names its ends; it is no longer listed at either.
            link.reset();
        }
        WirelessTest::TearDown();
    }
    std::vector<std::unique_ptr<CLink>> m_removed;
};

// ---- Growing side --------------------------------------------------------------------------

struct SpareStep {
    bool link; // link a new sink to output `out`, or remove the link made at step `out`
    // For a removal this counts link steps alone, as it indexes the list of links made so far.
    int out;
    int expectedOutputs;
};

// The rule is that the output count is the last linked index plus two, or one when nothing is
// linked. In the second sequence, unlinking output 1 keeps four outputs because output 2 is still
// in use; unlinking 2 then drops the count to two at once. In the last sequence two links share
// output 0, so it stays in use until both are gone.
TEST_F(RouterTest, LinkAndUnlinkLeaveOneFreeSpareAfterTheLastLinked) {
    const std::vector<std::vector<SpareStep>> sequences = {
        {{true, 0, 2}, {true, 1, 3}, {true, 2, 4}, {false, 2, 3}, {false, 1, 2}, {false, 0, 1}},
        {{true, 0, 2}, {true, 1, 3}, {true, 2, 4}, {false, 1, 4}, {false, 2, 2}, {false, 0, 1}},
        {{true, 0, 2}, {true, 1, 3}, {false, 0, 3}, {false, 1, 1}, {true, 0, 2}},
        {{true, 0, 2}, {true, 0, 2}, {false, 0, 2}, {false, 1, 1}},
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "sequence " << s);
        CInstMultiplexer* mux = Mux();
        CProbe* source = AddProbe(Root(), ctFloat);
        // Gives the Multiplexer the Float type for the whole sequence, so the check below proves
        // that the spare stays Template even on a typed router.
        Link(Root(), source, 0, mux, 1);
        std::vector<CLink*> links;
        for (const SpareStep& step : sequences[s]) {
            if (step.link) {
                links.push_back(Link(Root(), mux, step.out, AddProbe(Root(), ctFloat), 0));
            } else {
                Unlink(links[size_t(step.out)]);
            }
            ASSERT_EQ(mux->GetOutputCount(), step.expectedOutputs);
            CInstOutput* spare = mux->GetOutput(mux->GetOutputCount() - 1);
            EXPECT_EQ(spare->GetLinkCount(), 0);
            EXPECT_EQ(spare->GetType(), ctTemplate);
            for (int o = 0; o < mux->GetOutputCount(); ++o)
                EXPECT_EQ(mux->GetOutput(o)->m_index, o);
            // The output before the spare must be linked; otherwise two free ones would stand at
            // the end.
            if (mux->GetOutputCount() > 1) {
                EXPECT_GT(mux->GetOutput(mux->GetOutputCount() - 2)->GetLinkCount(), 0);
            }
        }
    }
}

// The first link to a typed connector sets the type for the router, and it goes back to Template
// only when the last link on either side is gone. The spare keeps Template throughout, so that it
// can take a link of any type.
TEST_F(RouterTest, FirstLinkedTypeIsAdoptedAndKeptUntilIdle) {
    CInstMultiplexer* mux = Mux();
    EXPECT_EQ(mux->GetInput(1)->GetType(), ctTemplate);
    EXPECT_EQ(mux->GetOutput(0)->GetType(), ctTemplate);
    CProbe* source = AddProbe(Root(), ctFloat);
    CLink* in = Link(Root(), source, 0, mux, 1);
    EXPECT_EQ(mux->m_type, ctFloat);
    EXPECT_EQ(mux->GetInput(1)->GetType(), ctFloat);
    // The sink wants a String, but the router already has Float from its input, and output 0 takes
    // the router's type.
    CLink* out = Link(Root(), mux, 0, AddProbe(Root(), ctString), 0);
    EXPECT_EQ(mux->m_type, ctFloat) << "a later, different type does not change it";
    EXPECT_EQ(mux->GetOutput(0)->GetType(), ctFloat);
    EXPECT_EQ(mux->GetOutput(1)->GetType(), ctTemplate);
    Unlink(out);
    EXPECT_EQ(mux->m_type, ctFloat) << "input 1 is still linked";
    Unlink(in);
    EXPECT_EQ(mux->m_type, ctTemplate);
    EXPECT_EQ(mux->GetInput(1)->GetType(), ctTemplate);
    EXPECT_EQ(mux->GetOutput(0)->GetType(), ctTemplate);

    CInstNSelIn* sel = Sel();
    Link(Root(), AddProbe(Root(), ctString), 0, sel, 1);
    EXPECT_EQ(sel->m_type, ctString);
    EXPECT_EQ(sel->m_inType, ctString);
    EXPECT_EQ(sel->GetOutput(0)->GetType(), ctString);
    // The index input, the linked input 1 and the spare.
    EXPECT_EQ(sel->GetInputCount(), 3);
    EXPECT_EQ(sel->GetInput(2)->GetType(), ctTemplate);
    Link(Root(), AddProbe(Root(), ctInt), 0, sel, 2);
    EXPECT_EQ(sel->m_type, ctString);
    EXPECT_EQ(sel->GetInput(2)->GetType(), ctString);
}

TEST_F(RouterTest, UndoReattachesPooledConnectorsAtTheirOldIndex) {
    CInstMultiplexer* mux = Mux();
    Link(Root(), AddProbe(Root(), ctFloat), 0, mux, 1);
    std::vector<CLink*> links;
    for (int o = 0; o < 3; ++o)
        links.push_back(Link(Root(), mux, o, AddProbe(Root(), ctFloat), 0));
    // Kept so that the test can prove that undo returns the same objects and not new ones at the
    // same index. The kept links still point to these objects.
    CInstOutput* out1 = mux->GetOutput(1);
    CInstOutput* out2 = mux->GetOutput(2);
    // Unlinking output 2 makes it the spare and pools output 3. Unlinking output 1 then pools
    // output 2 as well, which leaves two outputs listed and two in the pool.
    Unlink(links[2]);
    Unlink(links[1]);
    ASSERT_EQ(mux->GetOutputCount(), 2);
    EXPECT_EQ(mux->SpareOutputs().size(), 2u);
    // Undo in reverse order: the link to output 1 first, then output 2.
    Relink(links[1]);
    EXPECT_EQ(mux->GetOutput(1), out1);
    EXPECT_EQ(mux->GetOutputCount(), 3);
    // Output 2 was already back as the free spare; linking it again calls for output 3 behind it.
    Relink(links[2]);
    ASSERT_EQ(mux->GetOutputCount(), 4);
    EXPECT_EQ(mux->GetOutput(2), out2);
    EXPECT_EQ(out2->m_index, 2);
    EXPECT_EQ(out2->GetType(), ctFloat);
    EXPECT_EQ(mux->GetOutput(3)->GetLinkCount(), 0);

    // Undo of a removal two steps back brings the pooled ones before it too.
    CInstNSelIn* sel = Sel();
    std::vector<CLink*> ins;
    for (int i = 1; i <= 3; ++i)
        ins.push_back(Link(Root(), AddProbe(Root(), ctFloat), 0, sel, i));
    // Five inputs at this point: the index, three linked ones and the spare.
    CInstInput* in3 = sel->GetInput(3);
    Unlink(ins[2]);
    Unlink(ins[1]);
    ASSERT_EQ(sel->GetInputCount(), 3);
    // Input 3 is restored while input 2 is still unlinked. Input 2 must come back anyway so that
    // input 3 gets its old index, and a new spare follows at 4, which makes five.
    Relink(ins[2]);
    ASSERT_EQ(sel->GetInputCount(), 5);
    EXPECT_EQ(sel->GetInput(3), in3);
    EXPECT_EQ(sel->GetInput(4)->GetLinkCount(), 0);

    // Pooled connectors go with their router, once.
    Unlink(links[2]);
    Unlink(links[1]);
    ASSERT_EQ(mux->SpareOutputs().size(), 2u);
    Root()->GetContents()->DeleteInst(mux);
    Unlink(ins[2]);
    ASSERT_FALSE(sel->SpareInputs().empty());
    Root()->GetContents()->DeleteInst(sel);
}

// Asking for a connector past the end creates those up to it plus one spare: output 5 gives seven
// outputs, and input 4 gives six inputs. An index that is negative or beyond the limit returns
// null, and the list stays bounded.
TEST_F(RouterTest, GrowOnDemandStopsAtTheMaximum) {
    CInstMultiplexer* mux = Mux();
    CInstOutput* out5 = mux->GetOutputAt(5);
    ASSERT_NE(out5, nullptr);
    EXPECT_EQ(out5->m_index, 5);
    EXPECT_EQ(mux->GetOutputCount(), 7);
    EXPECT_EQ(mux->GetOutputAt(30000), nullptr);
    EXPECT_EQ(mux->GetOutputAt(-1), nullptr);
    EXPECT_LE(mux->GetOutputCount(), kMaxRoutedConnectors + 1);
    CInstNSelIn* sel = Sel();
    CInstInput* in4 = sel->GetInputAt(4);
    ASSERT_EQ(sel->GetInputCount(), 6);
    EXPECT_EQ(in4, sel->GetInput(4));
    EXPECT_EQ(sel->GetInputAt(0), sel->GetInput(0));
    EXPECT_EQ(sel->GetInputAt(5000), nullptr);
}

// ---- Selection -----------------------------------------------------------------------------

TEST_F(RouterTest, MultiplexerSelectionAndRoutedValues) {
    CInstMultiplexer* mux = Mux();
    CProbe* source = AddProbe(Root(), ctFloat);
    source->m_float = 4.5f;
    Link(Root(), source, 0, mux, 1);
    CProbe* sink0 = AddProbe(Root(), ctFloat);
    CProbe* sink1 = AddProbe(Root(), ctFloat);
    Link(Root(), mux, 0, sink0, 0);
    Link(Root(), mux, 1, sink1, 0);
    ASSERT_EQ(mux->GetOutputCount(), 3);
    CProbe* index = Index(mux, 5);
    // The index is clamped to the linked outputs, here 0 and 1. 5 and 2 both give 1, so the spare
    // at position 2 is not selectable, and -3 gives 0.
    const struct {
        int index, sel;
    } cases[] = {{5, 1}, {1, 1}, {0, 0}, {-3, 0}, {2, 1}};
    for (const auto& c : cases) {
        index->m_int = c.index;
        EXPECT_EQ(mux->GetSelection(mux->NextTriggerId()), c.sel) << c.index;
    }
    // Pulls: the selected output answers from input 1, the other the neutral value.
    index->m_int = 1;
    EXPECT_FLOAT_EQ(sink1->GetInput(0)->R2L_GetFloat(100), 4.5f);
    EXPECT_FLOAT_EQ(sink0->GetInput(0)->R2L_GetFloat(101), 0.0f);
    // Output 0 is not selected and answers with the neutral value, an empty string. Output 1
    // passes the source's value on as text.
    EXPECT_EQ(mux->R2L_GetString(102, 0, 0), CString());
    EXPECT_FALSE(mux->R2L_GetString(103, 1, 0).IsEmpty());
    source->m_floats = {1, 2};
    // The neutral answer for an array is null, so whoever pulls one from a router has to check for
    // it.
    EXPECT_EQ(mux->R2L_GetFloatArray(104, 0), nullptr);
    EXPECT_NE(mux->R2L_GetFloatArray(105, 1), nullptr);

    // Index changes: unchanged sends nothing; a change sends with the incoming id.
    index->m_int = 0;
    // Lets the Multiplexer take note of index 0. The logs are cleared afterwards, so that only
    // what follows is counted.
    mux->L2R_TriggerId(200, 0);
    sink0->m_log.clear();
    sink1->m_log.clear();
    mux->L2R_TriggerId(201, 0);
    EXPECT_TRUE(sink0->m_log.empty());
    index->m_int = 1;
    mux->L2R_TriggerId(202, 0);
    // Only the newly selected output sends; the one that was left gets no notice.
    EXPECT_EQ(sink1->m_log, (std::vector<std::string>{"trigger 202@0"}));
    EXPECT_TRUE(sink0->m_log.empty());
    // A value change on input 1 leaves by the selected output.
    source->GetOutput(0)->L2R_TriggerId(203);
    EXPECT_EQ(sink1->m_log.back(), "trigger 203@0");
    EXPECT_TRUE(sink0->m_log.empty());
}

TEST_F(RouterTest, SelectorSelectionAndRoutedValues) {
    CInstNSelIn* sel = Sel();
    std::vector<CProbe*> sources;
    for (int i = 1; i <= 3; ++i) {
        sources.push_back(AddProbe(Root(), ctFloat));
        sources.back()->m_float = float(i * 10);
        Link(Root(), sources.back(), 0, sel, i);
    }
    ASSERT_EQ(sel->GetInputCount(), 5);
    CProbe* sink = AddProbe(Root(), ctFloat);
    Link(Root(), sel, 0, sink, 0);
    CProbe* index = Index(sel, 7);
    // Selection n stands for input n + 1, because input 0 carries the index. The range is 0 to 2
    // with three linked inputs, so 7 gives 2, which is input 3 with the value 30.
    const struct {
        int index, sel;
    } cases[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}, {3, 2}};
    for (const auto& c : cases) {
        index->m_int = c.index;
        EXPECT_EQ(sel->GetSelection(sel->NextTriggerId()), c.sel) << c.index;
        EXPECT_FLOAT_EQ(sink->GetInput(0)->R2L_GetFloat(sel->NextTriggerId()), float((c.sel + 1) * 10));
    }
    EXPECT_FLOAT_EQ(sel->R2L_GetFloat(1, 1), 0.0f) << "no output 1";

    index->m_int = 0;
    // Settles the Selector on index 0, so the triggers below are judged against a known selection.
    sel->L2R_TriggerId(300, 0);
    sink->m_log.clear();
    // A value change on an unselected input is dropped; on the selected one it passes.
    sources[1]->GetOutput(0)->L2R_TriggerId(301);
    EXPECT_TRUE(sink->m_log.empty());
    sources[0]->GetOutput(0)->L2R_TriggerId(302);
    EXPECT_EQ(sink->m_log, (std::vector<std::string>{"trigger 302@0"}));
    // An index change sends one trigger with a fresh id; the same index sends nothing.
    sink->m_log.clear();
    index->m_int = 2;
    sel->L2R_TriggerId(303, 0);
    ASSERT_EQ(sink->m_log.size(), 1u);
    // Here the Selector differs from the Multiplexer, which forwards an index change under the id
    // it came with.
    EXPECT_NE(sink->m_log[0], "trigger 303@0");
    sink->m_log.clear();
    sel->L2R_TriggerId(304, 0);
    EXPECT_TRUE(sink->m_log.empty());
}

TEST_F(RouterTest, MessagesThatStopAtARouter) {
    CInstMultiplexer* mux = Mux();
    CProbe* source = AddProbe(Root(), ctFloat);
    source->m_guiItem = true;
    Link(Root(), source, 0, mux, 1);
    CProbe* sink = AddProbe(Root(), ctFloat);
    sink->m_guiItem = true;
    Link(Root(), mux, 0, sink, 0);
    // The source is linked to input 1, yet the request is not passed upstream.
    EXPECT_EQ(mux->R2L_GetInstCustom(1, 0), nullptr);
    CPtrArray list;
    mux->L2R_GetGuiInsts(2, &list, 1);
    EXPECT_EQ(list.GetSize(), 1) << "passes a Multiplexer";

    CInstNSelIn* sel = Sel();
    Link(Root(), AddProbe(Root(), ctFloat), 0, sel, 1);
    CProbe* selSink = AddProbe(Root(), ctFloat);
    selSink->m_guiItem = true;
    Link(Root(), sel, 0, selSink, 0);
    CPtrArray selList;
    sel->L2R_GetGuiInsts(3, &selList, 1);
    EXPECT_EQ(selList.GetSize(), 0) << "stops at a Selector";
    selSink->m_running = true;
    // The first call finds the running probe behind the output. The second has the same id and
    // returns false although the probe still runs, so a caller needs a new id for each question.
    EXPECT_TRUE(sel->L2R_AmIRunning(4, 1));
    EXPECT_FALSE(sel->L2R_AmIRunning(4, 1)) << "once per id";
}

// ---- Retyping ------------------------------------------------------------------------------

TEST_F(RouterTest, SelectorRetypesOnlyWithinAStreamFamily) {
    // Each case starts from Poly. Mono and Stream are taken over, while String and PolyBoolean
    // leave the Selector at Poly.
    const struct {
        int type;
        int expected;
    } cases[] = {{ctMono, ctMono}, {ctString, ctPoly}, {ctPolyBoolean, ctPoly}, {ctStream, ctStream}};
    for (const auto& c : cases) {
        // A new Selector for each case, since an accepted type would change the starting point of
        // the next one.
        CInstNSelIn* sel = Sel();
        Link(Root(), AddProbe(Root(), ctPoly), 0, sel, 1);
        Link(Root(), AddProbe(Root(), ctPoly), 0, sel, 2);
        ASSERT_EQ(sel->m_type, ctPoly);
        sel->R2L_SetInOutType(sel->NextTriggerId(), c.type, 0);
        EXPECT_EQ(sel->m_type, c.expected) << c.type;
        EXPECT_EQ(sel->GetOutput(0)->GetType(), c.expected);
        EXPECT_EQ(sel->GetInput(1)->GetType(), c.expected);
        EXPECT_EQ(sel->GetInput(2)->GetType(), c.expected);
        EXPECT_EQ(sel->GetInput(3)->GetType(), ctTemplate) << "the spare stays Template";
    }
}

TEST_F(RouterTest, SelectorLoadedTypeFallbackIsKept) {
    // A never-loaded typed Selector turns back to Template when an untyped output is linked.
    CInstNSelIn* sel = Sel();
    // Types the Selector first, so that the step back to Template below is a real change.
    Link(Root(), AddProbe(Root(), ctFloat), 0, sel, 1);
    ASSERT_EQ(sel->m_type, ctFloat);
    CInstMultiplexer* untyped = Mux();
    Link(Root(), untyped, 0, sel, 2);
    EXPECT_EQ(sel->m_type, ctTemplate);
    EXPECT_EQ(sel->m_inType, ctTemplate);

    // A Selector loaded with Float becomes Float again.
    CInstNSelIn* loaded = Sel();
    CMemFile file;
    {
        // A record is two integers: the number of routed connectors, without index and spare, and
        // the type. The inner scope closes the archive, which writes out its buffer before the
        // file is rewound.
        CArchive ar(&file, CArchive::store);
        ar << int(1) << int(ctFloat);
    }
    file.SeekToBegin();
    {
        CArchive ar(&file, CArchive::load);
        loaded->LoadData(ar, 200);
    }
    // One input from the record, plus the index and the spare.
    ASSERT_EQ(loaded->GetInputCount(), 3);
    Link(Root(), AddProbe(Root(), ctString), 0, loaded, 1);
    Link(Root(), Mux(), 0, loaded, 2);
    // The type from the record wins over String, the type of the probe that was linked first.
    EXPECT_EQ(loaded->m_type, ctFloat);
}

// ---- Records -------------------------------------------------------------------------------

TEST_F(RouterTest, RecordsRoundTripAndDamagedCountsFail) {
    CInstMultiplexer* mux = Mux();
    Link(Root(), AddProbe(Root(), ctFloat), 0, mux, 1);
    for (int o = 0; o < 3; ++o)
        Link(Root(), mux, o, AddProbe(Root(), ctFloat), 0);
    ASSERT_EQ(mux->GetOutputCount(), 4);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        mux->SaveData(ar);
    }
    // Eight bytes are the count and the type. Links are not part of the record.
    EXPECT_EQ(file.GetLength(), 8u);
    file.SeekToBegin();
    CInstMultiplexer* copy = Mux();
    {
        CArchive ar(&file, CArchive::load);
        copy->LoadData(ar, 200);
    }
    // Nothing is linked to the copy, so its three typed outputs come from the record alone. They
    // must not be trimmed as idle, because the links are still to be attached to them.
    ASSERT_EQ(copy->GetOutputCount(), 4);
    for (int o = 0; o < 3; ++o)
        EXPECT_EQ(copy->GetOutput(o)->GetType(), ctFloat) << o;
    EXPECT_EQ(copy->GetOutput(3)->GetType(), ctTemplate);
    EXPECT_EQ(copy->GetInput(1)->GetType(), ctFloat);

    {
        // A record cut short fails with the reader's message.
        CMemFile cut;
        {
            CArchive ar(&cut, CArchive::store);
            // Holds the count but no type, so the reader reaches the end of the file on the second
            // integer.
            ar << int(2);
        }
        cut.SeekToBegin();
        CArchive ar(&cut, CArchive::load);
        EXPECT_THROW(Mux()->LoadData(ar, 200), CArchiveException);
    }
    // Negative and oversized counts must be refused before connectors are made from them. As 255
    // is refused too, the limit for a record lies below it.
    const int damaged[] = {-1, 255, 100000, 2000000000};
    for (int count : damaged) {
        CMemFile bad;
        {
            CArchive ar(&bad, CArchive::store);
            ar << count << int(ctFloat);
        }
        bad.SeekToBegin();
        CArchive ar(&bad, CArchive::load);
        EXPECT_THROW(Mux()->LoadData(ar, 200), CArchiveException) << count;
        // The Selector reads the same bytes through a new archive, because the first one may have
        // buffered past the point where it failed.
        bad.SeekToBegin();
        CArchive ar2(&bad, CArchive::load);
        EXPECT_THROW(Sel()->LoadData(ar2, 200), CArchiveException) << count;
    }
}

// A router whose free connector is linked again and again stops growing where its record still
// holds every connector: saved full, it reads back full.
TEST_F(RouterTest, ARouterLinkedToTheFullReadsBackWhatItSaved) {
    struct Case {
        const char* name;
        bool outputs; // the routed side: the Multiplexer's outputs, the Selector's inputs
    };
    for (const Case& c : {Case{"Multiplexer", true}, Case{"Selector", false}}) {
        SCOPED_TRACE(c.name);
        // The declared return type and the cast are needed because the two branches give pointers
        // to different classes.
        auto make = [&]() -> CInst* { return c.outputs ? static_cast<CInst*>(Mux()) : Sel(); };
        CInst* router = make();
        // Counts every connector on the routed side, including the spare and, on a Selector, the
        // index input.
        auto count = [&](CInst* r) { return c.outputs ? r->GetOutputCount() : r->GetInputCount(); };
        for (int k = 0; k < 300; ++k) {
            // The last connector is the spare while the router can still grow. Once it is full,
            // the last one is already linked and further links pile up on it, so 300 rounds go
            // past the limit without failing.
            const int free = count(router) - 1;
            if (c.outputs)
                Link(Root(), router, free, AddProbe(Root(), ctFloat), 0);
            else
                Link(Root(), AddProbe(Root(), ctFloat), 0, router, free);
        }
        EXPECT_LE(count(router), kMaxRoutedConnectors);
        CInst* copy = make();
        // A router that grew beyond what LoadData accepts would save a record that can no longer
        // be read.
        ASSERT_NO_THROW(testenv::CopyOwnRecord(*router, *copy, 200));
        EXPECT_EQ(count(copy), count(router));
    }
}

TEST_F(RouterTest, OldSelectorTypeIsMadeAsSelector) {
    CInst* old = Root()->CreateInstance(m_synth.get(), Root(), 444, 0, 0);
    ASSERT_NE(old, nullptr);
    Root()->GetContents()->AddInst(old);
    EXPECT_STREQ(old->GetRuntimeClassName(), "CInstNSelIn");
    ASSERT_NE(old->m_pSymbol, nullptr);
    // The symbol carries the new id as well, so anything that goes by the symbol sees a plain
    // Selector.
    EXPECT_EQ(old->m_pSymbol->m_typeId, 137);
}

// ---- Stream passes -------------------------------------------------------------------------

TEST_F(RouterTest, MultiplexerStreamCodeCopiesTheSelectedPathAndZeroesTheOthers) {
    CInstMultiplexer* mux = Mux();
    CStreamProbe* source = StreamProbe(ctMono);
    Link(Root(), source, 0, mux, 1);
    std::vector<CStreamProbe*> sinks;
    for (int o = 0; o < 3; ++o) {
        sinks.push_back(StreamProbe(ctMono));
        Link(Root(), mux, o, sinks.back(), 0);
    }
    ASSERT_EQ(mux->m_type, ctMono);
    ASSERT_EQ(mux->GetOutputCount(), 4);
    CProbe* index = Index(mux, 1);
    // Starting at 64 and not at 0 shows that allocation goes on from the value passed in. Each
    // slot takes 16: four outputs, spare included, get 64 to 112, then the source gets 128, and
    // 144 is left as the next free offset.
    int next = 64;
    mux->R2L_AllocateOffsets(10, &next, 0);
    EXPECT_EQ(mux->m_outOffsets, (std::vector<int>{64, 80, 96, 112}));
    EXPECT_EQ(source->m_offset, 128);
    EXPECT_EQ(next, 144);

    // The filler is not zero, so a byte the router failed to write would show in the comparison.
    // Starting at position 5 shows that code is appended where the caller stands.
    std::vector<BYTE> code(size_t(GetMaxCodeSize()), 0xCC);
    int pos = 5;
    // Output 0 is not the selected one, so asking for it adds no code.
    mux->R2L_Compile(11, nullptr, 1, code.data(), &pos, 0);
    EXPECT_EQ(pos, 5) << "only the selected output compiles";
    mux->R2L_Compile(11, nullptr, 1, code.data(), &pos, 1);
    // The numbers follow from the allocation above: 128 is the source, 80 is the selected output
    // 1, and 64 and 96 are the two linked outputs that must be silent. The spare at 112 gets no
    // code.
    const std::vector<BYTE> expected = {
        0x0F, 0x28, 0x85, 128, 0, 0, 0, 0x0F, 0x29, 0x85, 80, 0, 0, 0,  // copy source -> slot 1
        0x0F, 0x28, 0x85, 0, 0x10, 0, 0,                                // the zero vector
        0x0F, 0x29, 0x85, 64, 0, 0, 0, 0x0F, 0x29, 0x85, 96, 0, 0, 0,  // outputs 0 and 2
    };
    ASSERT_EQ(pos, 5 + int(expected.size()));
    EXPECT_EQ(std::vector<BYTE>(code.begin() + 5, code.begin() + pos), expected);
    // The source was compiled once, even though two outputs have asked by now.
    EXPECT_EQ(source->m_compiledStages, (std::vector<int>{1}));
    mux->R2L_Compile(11, nullptr, 1, code.data(), &pos, 1);
    EXPECT_EQ(pos, 5 + int(expected.size())) << "once per stage and id";
    int pos2 = 0;
    mux->R2L_Compile(11, nullptr, 2, code.data(), &pos2, 1);
    // 14 of the 35 bytes above: only the copy from the source to the selected output remains.
    EXPECT_EQ(pos2, 14) << "other stages copy without zeroing";

    // An index change after allocation: offset change and relink out of every output.
    for (CStreamProbe* s : sinks)
        s->m_log.clear();
    index->m_int = 2;
    // The code already made has the old selection built into it, so a new index has to reach every
    // sink, including those whose output was not selected before or after.
    mux->L2R_TriggerId(mux->NextTriggerId(), 0);
    for (size_t o = 0; o < sinks.size(); ++o) {
        const auto& log = sinks[o]->m_log;
        EXPECT_NE(std::find(log.begin(), log.end(), "rebind"), log.end()) << o;
        // rfind with position 0 tests whether the entry begins with "relink"; what follows in the
        // entry does not matter.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& s) { return s.rfind("relink", 0) == 0; }))
            << o;
    }
}

TEST_F(RouterTest, SelectorStreamCodeCopiesTheSelectedInput) {
    CInstNSelIn* sel = Sel();
    std::vector<CStreamProbe*> sources;
    for (int i = 1; i <= 2; ++i) {
        sources.push_back(StreamProbe(ctMono));
        Link(Root(), sources.back(), 0, sel, i);
    }
    CStreamProbe* sink = StreamProbe(ctMono);
    Link(Root(), sel, 0, sink, 0);
    // Index 1 selects input 2, the second source.
    Index(sel, 1);
    int next = 0;
    // The Selector takes its own output slot first and then lets both sources allocate, not just
    // the selected one. That gives 0, 16 and 32.
    sel->R2L_AllocateOffsets(20, &next, 0);
    EXPECT_EQ(sel->m_outOffset, 0);
    EXPECT_EQ(sources[0]->m_offset, 16);
    EXPECT_EQ(sources[1]->m_offset, 32);
    std::vector<BYTE> code(64, 0);
    int pos = 0;
    sel->R2L_Compile(21, nullptr, 1, code.data(), &pos, 0);
    // Copies from 32, the second source's slot, to 0, the Selector's output. Unlike the
    // Multiplexer there is nothing to zero, since there is a single output.
    const std::vector<BYTE> expected = {0x0F, 0x28, 0x85, 32, 0, 0, 0, 0x0F, 0x29, 0x85, 0, 0, 0, 0};
    ASSERT_EQ(pos, 14);
    EXPECT_EQ(std::vector<BYTE>(code.begin(), code.begin() + 14), expected);
    // The source that is not selected adds no code, so it costs nothing while it is switched away.
    EXPECT_TRUE(sources[0]->m_compiledStages.empty());
    EXPECT_EQ(sources[1]->m_compiledStages, (std::vector<int>{1}));
}

TEST_F(RouterTest, StreamMessagesDoNothingOnValueRouters) {
    CInstMultiplexer* mux = Mux();
    Link(Root(), AddProbe(Root(), ctFloat), 0, mux, 1);
    int next = 0;
    mux->R2L_AllocateOffsets(1, &next, 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(mux->m_streamAllocated, 0);
    int pos = 0;
    // The code pointer is null on purpose: a Float router must return before it writes anything.
    mux->R2L_Compile(2, nullptr, 1, nullptr, &pos, 0);
    EXPECT_EQ(pos, 0);
}

// ---- Drawing -------------------------------------------------------------------------------

// Faces at two zooms, kept for review; probes on the body, the selection line and the caption.
TEST_F(RouterTest, FacesShowTheSelectionLineAndTheCaption) {
    // Must run before the first bitmap is made.
    gfx::Startup();
    const gfx::Color back(255, 255, 255, 255);
    const gfx::Color body(255, 96, 96, 96);
    const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "routers";
    std::filesystem::create_directories(dir);

    auto* mux = Add<CInstMultiplexer>(Root(), 149, "Mux", 2, 3);
    for (int o = 0; o < 2; ++o)
        Link(Root(), mux, o, AddProbe(Root(), ctFloat), 0);
    // Index 1 picks the second output here, and the second of three inputs on the Selector below.
    // The end points of the expected lines depend on it.
    Index(mux, 1);
    auto* sel = Add<CInstNSelIn>(Root(), 137, "Sel", 2, 3);
    for (int i = 1; i <= 3; ++i)
        Link(Root(), AddProbe(Root(), ctFloat), 0, sel, i);
    Index(sel, 1);
    ASSERT_EQ(mux->GetOutputCount(), 3);
    ASSERT_EQ(sel->GetInputCount(), 5);

    // Positions are in grid units and get multiplied by the zoom, so the same probes serve both
    // sizes.
    struct Probe {
        const char* what;
        float x, y; // grid units
        bool isBody;
    };
    struct Face {
        CInstRouter* router;
        const char* name;
        std::vector<Probe> probes;
    };
    const std::vector<Face> faces = {
        // Multiplexer: line from (2, 8) to (8, 3 + 2 + 3); body below it.
        {mux, "multiplexer", {{"body", 2.5f, 11.0f, true}, {"selection line", 5.0f, 8.0f, false}}},
        // Selector: line from (2, 3 + 5 + 2) to (8, 6); the middle at (5, 8).
        {sel, "selector", {{"body", 4.5f, 13.0f, true}, {"selection line", 5.0f, 8.0f, false}}},
    };
    for (const Face& f : faces) {
        for (float zoom : {8.0f, 16.0f}) {
            SCOPED_TRACE(testing::Message() << f.name << " zoom " << zoom);
            // 12 by 20 grid units, which gives 96 by 160 pixels at zoom 8 and 192 by 320 at zoom
            // 16.
            gfx::Bitmap bitmap(int(12 * zoom), int(20 * zoom));
            {
                gfx::Graphics g(&bitmap);
                g.Clear(back);
                f.router->Draw(&g, zoom, 0, 0);
            }
            // Saved before the checks, so the picture is there to look at when one of them fails.
            bitmap.Save((dir / (std::string(f.name) + "_" + std::to_string(int(zoom)) + ".png")).string());
            for (const Probe& p : f.probes) {
                // The body is a flat colour and is compared exactly. For the line it is enough
                // that the pixel is neither body nor background, so its exact shade may change
                // without breaking the test.
                const gfx::Color c = bitmap.GetPixel(int(p.x * zoom), int(p.y * zoom));
                if (p.isBody)
                    EXPECT_EQ(c.GetValue(), body.GetValue()) << p.what;
                else
                    EXPECT_TRUE(!(c == body) && !(c == back)) << p.what << " " << std::hex << c.GetValue();
            }
            // The caption's label box sits above the body, in rows 0..3.
            bool caption = false;
            // Looks for any pixel that is not background and stops at the first one, so the test
            // depends on neither font nor text.
            for (int y = 0; y < int(3 * zoom) && !caption; ++y)
                for (int x = int(2 * zoom); x < int(8 * zoom) && !caption; ++x)
                    caption = !(bitmap.GetPixel(x, y) == back);
            EXPECT_TRUE(caption);
        }
    }
}

} // namespace
} // namespace wirelesstest
