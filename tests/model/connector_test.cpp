// Connectors: combination of several links' answers at one input, links-changed notifications,
// the stage-1 lane sum of stream links (bytes and a run on a data area) and value mirrors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/code_buffer.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

namespace {

// A component that can stand at either end of a link. As a producer it answers from its public
// fields, whichever output is asked; as a receiver it notes each notice as text, so a test can
// compare both their kind and their order.
class CSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CSource"; }
    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override {
        // Counted so that a test can see whether a producer was asked at all.
        ++m_boolPulls;
        return m_bool;
    }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // Hands out the address of its own member, which lets a test tell a shared array from a
    // combined one. With m_hasArrays off it plays a producer that has no array to give.
    std::vector<float>* R2L_GetFloatArray(int, int) override { return m_hasArrays ? &m_floats : nullptr; }
    std::vector<int>* R2L_GetIntArray(int, int) override { return m_hasArrays ? &m_ints : nullptr; }
    std::vector<CString>* R2L_GetStringArray(int, int) override { return m_hasArrays ? &m_strings : nullptr; }
    int R2L_BusGetInt(CString, int, int) override { return m_int; }
    float R2L_BusGetFloat(CString, int, int) override { return m_float; }
    // Shares m_int with the integer, bus and query answers, so one assignment sets them all.
    int R2L_GetCodeSize(int, int, int) override { return m_int; }
    int R2L_GetOffset(int) override { return m_offset; }
    // Notes the stage and emits nothing, so bytes that turn up in a code buffer come from the
    // input under test.
    void R2L_Compile(int, CString*, int stage, BYTE*, int*, int) override { m_compiled.push_back(stage); }
    int L2R_QueryResult(int, int) override { return m_int; }

    // Receiving side.
    void L2R_TriggerId(int id, int in) override {
        // The trigger text carries the id as well as the input; the other notices name only the
        // input.
        m_events.push_back("trigger " + std::to_string(in) + " " + std::to_string(id));
    }
    void InputLinksChanged(int in) override { m_events.push_back("changed " + std::to_string(in)); }
    void L2R_ReLink(int, int in) override { m_events.push_back("relink " + std::to_string(in)); }
    void L2R_RelinkInLinksChanged(int, int in) override {
        m_events.push_back("relink-in " + std::to_string(in));
    }

    float m_float = 0;
    int m_int = 0;
    bool m_bool = false;
    int m_boolPulls = 0;
    CString m_text;
    bool m_hasArrays = true;
    std::vector<float> m_floats;
    std::vector<int> m_ints;
    std::vector<CString> m_strings;
    int m_offset = 0;
    std::vector<int> m_compiled;
    std::vector<std::string> m_events;
};

// Gives each test fresh symbol tables, a synth and an empty module, with helpers that build
// components and links inside that module.
class ConnectorTest : public testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test may have left in these global tables before they are set up
        // again.
        FreeSymbolTables();
        InitSymbolTables();
        m_synth = std::make_unique<CSynth>();
        m_module = new CInstCustom(m_synth.get(), nullptr, nullptr, 10, 10);
    }
    void TearDown() override {
        // The order matters: the module goes while the synth it was built with still exists, the
        // symbols go after the components that point to them, and the global tables go last.
        delete m_module;
        m_synth.reset();
        m_symbols.clear();
        FreeSymbolTables();
    }
    // Makes a component with one pin for each type number in the two lists. Every call builds its
    // own symbol, so tests can use any pin layout without a symbol file.
    CSource* Comp(std::vector<int> inputs, std::vector<int> outputs) {
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = 300;
        s->SetBounds(-1, 0, 8, 4);
        // Pins on one side are stacked one unit apart: inputs {2, 39} get y = 1 and y = 2. The
        // outputs start again from 1.
        float y = 1;
        for (int t : inputs)
            s->AddInput(t, 0, y++, "");
        y = 1;
        for (int t : outputs)
            s->AddOutput(t, 6, y++, "");
        auto* c = new CSource(m_synth.get(), m_module, s.get(), 0, 0);
        // The component keeps a raw pointer to its symbol, so the fixture holds on to the symbol
        // until TearDown.
        m_symbols.push_back(std::move(s));
        m_module->GetContents()->AddInst(c);
        return c;
    }
    // Connects output 0 of one component to the chosen input of another. Both ends are set before
    // the module gets the link.
    CLink* Link(CInst* from, CInst* to, int in = 0) {
        auto* link = new CLink(m_module);
        link->SetOutput(from->GetOutput(0));
        link->SetInput(to->GetInput(in));
        m_module->GetContents()->AddLink(link);
        return link;
    }
    // A sink whose input 0 has the given type, fed by one source of outType per entry.
    CInstInput* FanIn(int inType, int outType, int sources) {
        CSource* sink = Comp({inType}, {});
        // Starts a new list for this sink; the sources of earlier calls stay in the module. The
        // links are made in list order, which the text and early-stop checks depend on.
        m_sources.clear();
        for (int i = 0; i < sources; ++i) {
            m_sources.push_back(Comp({}, {outType}));
            Link(m_sources.back(), sink);
        }
        return sink->GetInput(0);
    }

    std::unique_ptr<CSynth> m_synth;
    CInstCustom* m_module = nullptr;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    std::vector<CSource*> m_sources;
};

// ---- Fan-in -----------------------------------------------------------------------------------

TEST_F(ConnectorTest, ScalarPullsCombineTheirLinksAnswers) {
    {
        CInstInput* in = FanIn(3, 3, 3);
        // 2 + 3 - 1 = 4. The code size and the bus value are summed from the same field, so they
        // give 4 as well.
        m_sources[0]->m_int = 2, m_sources[1]->m_int = 3, m_sources[2]->m_int = -1;
        EXPECT_EQ(in->R2L_GetInt(1), 4);
        EXPECT_EQ(in->R2L_GetCodeSize(1, 1), 4);
        EXPECT_EQ(in->R2L_BusGetInt("b", 1), 4);
    }
    {
        CInstInput* in = FanIn(2, 2, 2);
        m_sources[0]->m_float = 0.1f, m_sources[1]->m_float = 0.2f;
        // The expected value is formed by the same float addition, so both sides carry the same
        // rounding.
        EXPECT_EQ(in->R2L_GetFloat(1), 0.1f + 0.2f);
        EXPECT_EQ(in->R2L_BusGetFloat("b", 1), 0.1f + 0.2f);
    }
    {
        CInstInput* in = FanIn(15, 15, 3);
        // The second of three links answers true, which settles the result before the third is
        // reached.
        m_sources[1]->m_bool = true;
        EXPECT_TRUE(in->R2L_GetBoolean(1));
        EXPECT_EQ(m_sources[2]->m_boolPulls, 0); // asked no further
        m_sources[1]->m_bool = false;
        EXPECT_FALSE(in->R2L_GetBoolean(2));
    }
    {
        CInstInput* in = FanIn(1, 1, 2);
        m_sources[0]->m_text = "ab", m_sources[1]->m_text = "cd";
        // Texts are joined in the order in which the links were made.
        EXPECT_EQ(in->R2L_GetString(1), "abcd");
    }
    {
        // With no link there is nothing to combine: a text pull gives an empty string and an array
        // pull gives null.
        CInstInput* in = FanIn(1, 1, 0);
        EXPECT_EQ(in->R2L_GetString(1), "");
        EXPECT_EQ(in->R2L_GetFloatArray(1), nullptr);
    }
    {
        // Bus int: every answer joins a float sum that is truncated at the end.
        CInstInput* in = FanIn(21, 21, 3);
        for (CSource* s : m_sources)
            s->m_int = 1;
        EXPECT_EQ(in->R2L_BusGetInt("bus", 1), 3);
    }
}

TEST_F(ConnectorTest, ArrayPullsCombineElementWise) {
    {
        CInstInput* in = FanIn(23, 23, 2);
        // The longer array sets the length. The first three elements are summed, and 40 and 50
        // pass through because the other link has nothing there.
        m_sources[0]->m_floats = {1, 2, 3};
        m_sources[1]->m_floats = {10, 20, 30, 40, 50};
        std::vector<float>* r = in->R2L_GetFloatArray(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r, (std::vector<float>{11, 22, 33, 40, 50}));
        // Now the first array is the longer one: 1 + 1 = 2, then 2 and 3 unchanged. The five
        // elements of the previous result must not show through.
        m_sources[1]->m_floats = {1};
        EXPECT_EQ(*in->R2L_GetFloatArray(2), (std::vector<float>{2, 2, 3})); // the result is rebuilt
    }
    {
        CInstInput* in = FanIn(24, 24, 3);
        m_sources[0]->m_ints = {1, 2};
        m_sources[1]->m_hasArrays = false; // a null answer is skipped
        m_sources[2]->m_ints = {5};
        // 1 + 5 = 6, and the 2 has no partner. The null in the middle neither ends the walk nor
        // clears the sum.
        EXPECT_EQ(*in->R2L_GetIntArray(1), (std::vector<int>{6, 2}));
    }
    {
        CInstInput* in = FanIn(33, 33, 2);
        m_sources[0]->m_strings = {"a", "b"};
        m_sources[1]->m_strings = {"c"};
        // Strings are joined element by element: "a" + "c", then "b" alone.
        EXPECT_EQ(*in->R2L_GetStringArray(1), (std::vector<CString>{"ac", "b"}));
    }
    {
        // One link hands out the producer's own array.
        CInstInput* in = FanIn(23, 23, 1);
        // Compares addresses and not contents: with a single link no combined copy is made.
        EXPECT_EQ(in->R2L_GetFloatArray(1), &m_sources[0]->m_floats);
    }
}

TEST_F(ConnectorTest, QueryResultTakesTheFirstConcreteType) {
    CSource* src = Comp({}, {20});
    std::vector<CSource*> sinks;
    // The answers come in link order. 20 and 0 are passed over as not concrete, 15 is the first
    // that counts, and the 2 after it has no effect.
    for (int type : {20, 0, 15, 2}) {
        sinks.push_back(Comp({20}, {}));
        sinks.back()->m_int = type; // the owner answers for a Template input
        Link(src, sinks.back());
    }
    EXPECT_EQ(src->GetOutput(0)->L2R_QueryResult(1), 15);
}

// ---- Links changed ----------------------------------------------------------------------------

TEST_F(ConnectorTest, NewLinksMakeValueInputsReReadButNotStreamInputs) {
    struct Case {
        int type;
        bool add;
        std::vector<std::string> first; // the events before the relinks
    };
    // Type 2 is a value input and type 39 a stream input. Only the value input has to read again
    // when a link arrives.
    const Case cases[] = {
        {2, true, {"trigger", "changed 0"}},
        {39, true, {"changed 0"}},
        {2, false, {"changed 0"}}, // the last link gone: no trigger
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CSource* src = Comp({}, {2});
        CSource* sink = Comp({c.type}, {});
        CLink* link = Link(src, sink);
        // Building the link has already sent notices; only those of the step below are to be
        // compared.
        sink->m_events.clear();
        if (c.add) {
            // Remove(false) is silent, as the expected list has no entry for it; the notices come
            // from Restore. Remove(true) in the other branch does notify.
            link->Remove(false);
            link->Restore();
        } else {
            link->Remove(true);
        }
        std::vector<std::string> kinds;
        // A trigger's text ends with its id, which the test cannot know beforehand, so it is cut
        // down to the bare word.
        for (const std::string& e : sink->m_events)
            kinds.push_back(e.rfind("trigger", 0) == 0 ? "trigger" : e);
        // The output end is told first: its relink and its notice reach the sink through the
        // remaining links, whatever the output's type.
        std::vector<std::string> expected;
        // After a removal the output has no link left to the sink, so its round cannot arrive
        // there and these two entries are absent.
        if (c.add) {
            expected.push_back("relink 0");
            expected.push_back("relink-in 0");
        }
        // For a link added to a type 2 input this gives: relink 0, relink-in 0, trigger, changed
        // 0, relink 0, relink-in 0. For the removed link it is just changed 0, relink 0, relink-in
        // 0.
        expected.insert(expected.end(), c.first.begin(), c.first.end());
        expected.push_back("relink 0");
        expected.push_back("relink-in 0");
        EXPECT_EQ(kinds, expected);
        // A removed link is no longer in the module's contents, so the test has to free it. A
        // restored link stays with the module.
        if (!c.add)
            delete link;
    }
}

// ---- Stream links -----------------------------------------------------------------------------

class StreamSumTest : public ConnectorTest {
protected:
    void SetUp() override {
        ConnectorTest::SetUp();
        m_sink = Comp({39}, {});
        m_a = Comp({}, {39});
        m_b = Comp({}, {39});
        // Two slots of 16 bytes, four float lanes each, one after the other. The offsets are
        // multiples of 16 because movaps and addps need aligned memory.
        m_a->m_offset = 4192;
        m_b->m_offset = 4208;
        // The link order shows in the generated code: the first source is loaded and the second is
        // added to it.
        Link(m_a, m_sink);
        Link(m_b, m_sink);
    }
    CSource* m_sink = nullptr;
    CSource* m_a = nullptr;
    CSource* m_b = nullptr;
};

TEST_F(StreamSumTest, TwoStreamLinksSumIntoTheInputsOwnSlot) {
    CInstInput* in = m_sink->GetInput(0);
    // The first free byte after the second source's slot: 4208 + 16 = 4224.
    int counter = 4224;
    in->R2L_AllocateOffsets(5, &counter);
    EXPECT_EQ(counter, 4240);
    in->R2L_AllocateOffsets(5, &counter); // once per id
    EXPECT_EQ(counter, 4240);
    // With two links the input reports the slot it allocated for the sum and neither of the
    // sources' offsets.
    EXPECT_EQ(in->R2L_GetOffset(), 4224);

    auto* code = static_cast<BYTE*>(ArenaAlloc(64));
    ASSERT_NE(code, nullptr);
    // 0xCC is the x86 breakpoint instruction, so running past the generated code would trap at
    // once. It also makes untouched bytes easy to spot.
    std::memset(code, 0xCC, 64);
    int pos = 0;
    in->R2L_Compile(5, nullptr, 1, code, &pos);
    // Each instruction takes 7 bytes and ends in a 32-bit offset, lowest byte first: 4192 = 0x1060
    // is stored as 60 10 00 00.
    const std::vector<BYTE> expected = {
        0x0F, 0x28, 0x85, 0x60, 0x10, 0x00, 0x00, // movaps xmm0,[ebp+4192]
        0x0F, 0x58, 0x85, 0x70, 0x10, 0x00, 0x00, // addps xmm0,[ebp+4208]
        0x0F, 0x29, 0x85, 0x80, 0x10, 0x00, 0x00, // movaps [ebp+4224],xmm0
    };
    ASSERT_EQ(pos, 21);
    EXPECT_EQ(std::vector<BYTE>(code, code + 21), expected);
    // The same stage and id again adds nothing; the links' own code was asked for.
    in->R2L_Compile(5, nullptr, 1, code, &pos);
    EXPECT_EQ(pos, 21);
    EXPECT_FALSE(m_a->m_compiled.empty());

    // A ret instruction, since the generated sum has none of its own and the call has to come
    // back.
    code[pos] = 0xC3;
    // Reaches exactly to the end of the sum's slot, 4224 + 16 = 4240. The block must start on a
    // 16-byte boundary, or the movaps instructions would fault.
    auto* data = static_cast<BYTE*>(ArenaAlloc(4240));
    ASSERT_NE(data, nullptr);
    std::memset(data, 0, 4240);
    const float a[4] = {1, 2, 3, 4}, b[4] = {0.5f, -2, 10, 100};
    std::memcpy(data + 4192, a, 16);
    std::memcpy(data + 4208, b, 16);
    CallRegs regs;
    // The code addresses its data through the 32-bit ebp, so the block's address must fit in 32
    // bits. That is why the data comes from the arena and not from an ordinary buffer.
    regs.ebp = std::uint32_t(reinterpret_cast<std::uintptr_t>(data));
    CallCompiled(code, regs);
    float sum[4];
    std::memcpy(sum, data + 4224, 16);
    // Lane by lane: 1 + 0.5, 2 - 2, 3 + 10 and 4 + 100. All of these are exact in float, so a
    // plain comparison will do.
    EXPECT_EQ(std::vector<float>(sum, sum + 4), (std::vector<float>{1.5f, 0, 13, 104}));
    ArenaFree(data);
    ArenaFree(code);
}

TEST_F(StreamSumTest, SumCodeNeverWritesPastTheCodeLimit) {
    CInstInput* in = m_sink->GetInput(0);
    int counter = 4224;
    in->R2L_AllocateOffsets(6, &counter);
    const int previous = GetMaxCodeSize();
    // Twelve bytes hold the first 7-byte instruction but not the second, which would end at 14.
    SetMaxCodeSize(12);
    // An ordinary buffer is enough here, because this code is inspected and never run.
    BYTE code[32];
    std::memset(code, 0xCC, sizeof code);
    int pos = 0;
    in->R2L_Compile(6, nullptr, 1, code, &pos);
    // The limit is global, so it is put back before the checks; a failing ASSERT leaves the
    // function early and would otherwise pass the small limit on to later tests.
    SetMaxCodeSize(previous);
    EXPECT_EQ(pos, 21); // counted, so the caller sees that it did not fit
    EXPECT_EQ(code[0], 0x0F);
    // Instructions are written whole or not at all: bytes 7 to 11 lie below the limit and still
    // stay untouched.
    for (int i = 7; i < 32; ++i)
        ASSERT_EQ(code[i], 0xCC) << i;
}

TEST_F(StreamSumTest, OneStreamLinkPassesTheOutputsOffset) {
    CSource* sink = Comp({39}, {});
    Link(m_a, sink);
    EXPECT_EQ(sink->GetInput(0)->R2L_GetOffset(), 4192);
    int pos = 0;
    // A single stream link needs no sum. No byte is written, so a null buffer is fine and the
    // position stays at 0.
    sink->GetInput(0)->R2L_Compile(7, nullptr, 1, nullptr, &pos);
    EXPECT_EQ(pos, 0);
    CSource* valueSink = Comp({2}, {});
    Link(m_a, valueSink);
    EXPECT_EQ(valueSink->GetInput(0)->R2L_GetOffset(), 0); // not a stream input
}

// ---- Value outputs ----------------------------------------------------------------------------

TEST_F(ConnectorTest, FloatOutputMirrorsItsValueIntoTheDataArea) {
    // A float output feeding a stream input: the value has to appear as four equal lanes in the
    // data area, where stream code can read it.
    CSource* src = Comp({}, {2});
    CSource* sink = Comp({39}, {});
    Link(src, sink);
    src->m_float = 2.5f;
    // The slot takes 16 bytes, so the counter goes from 96 to 112. A second request with the same
    // id must not take another one.
    int counter = 96;
    sink->GetInput(0)->R2L_AllocateOffsets(11, &counter);
    EXPECT_EQ(counter, 112);
    EXPECT_EQ(sink->GetInput(0)->R2L_GetOffset(), 96);
    sink->GetInput(0)->R2L_AllocateOffsets(11, &counter);
    EXPECT_EQ(counter, 112);

    CSoundProcess process(m_synth.get(), 256);
    ASSERT_NE(process.GetData(), nullptr);
    // Fills the slot with the current value and ties the output to this process, so that later
    // triggers can update the same place.
    sink->GetInput(0)->R2L_InitData(12, &process, 0);
    // Reads the slot afresh on each call, so every check sees what the data area holds at that
    // moment.
    auto lanes = [&] {
        float v[4];
        std::memcpy(v, process.GetData() + 96, 16);
        return std::vector<float>(v, v + 4);
    };
    EXPECT_EQ(lanes(), (std::vector<float>(4, 2.5f)));
    src->m_float = -7.0f;
    // Changing the field alone reaches nobody; the trigger makes the output read its value again
    // and rewrite all four lanes.
    src->GetOutput(0)->L2R_TriggerId(13);
    EXPECT_EQ(lanes(), (std::vector<float>(4, -7.0f)));
    // From here on the output must leave this data area alone: the trigger with the value 1
    // changes nothing and the lanes keep -7. The process ends with this test, while the source
    // lives on until TearDown.
    src->GetOutput(0)->DetachProcess(&process);
    src->m_float = 1.0f;
    src->GetOutput(0)->L2R_TriggerId(14);
    EXPECT_EQ(lanes(), (std::vector<float>(4, -7.0f)));
}

} // namespace
