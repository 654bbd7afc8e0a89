// Value conversion at outputs: what an input of each kind reads from an output of each type.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "common/app_options.h"
#include "model/float_buffer.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/model_services.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "model/value_convert.h"

namespace {

// Serves as the far end of the reads under test. The R2L overrides ignore their ids and connector
// indexes and hand back whatever the test put in the fields, so a reading that differs from a
// field was made by the conversion and not by the owner.
class CAnswer : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CAnswer"; }
    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // With m_null set, the array getters return a null pointer while the vectors keep their
    // contents, so a test can tell the null case from an empty array.
    std::vector<float>* R2L_GetFloatArray(int, int) override { return m_null ? nullptr : &m_floats; }
    std::vector<int>* R2L_GetIntArray(int, int) override { return m_null ? nullptr : &m_ints; }
    std::vector<CString>* R2L_GetStringArray(int, int) override { return m_null ? nullptr : &m_strings; }
    // Null also comes back when no graph was set, because m_graph starts empty.
    CFloatBuffer* R2L_GetGraph(int, int) override { return m_null ? nullptr : m_graph.get(); }
    CCode* R2L_GetCode(int, int) override { return m_code; }

    float m_float = 0;
    int m_int = 0;
    bool m_bool = false;
    CString m_text;
    bool m_null = false;
    std::vector<float> m_floats;
    std::vector<int> m_ints;
    std::vector<CString> m_strings;
    std::unique_ptr<CFloatBuffer> m_graph;
    // Not owned: nothing in this class deletes it.
    CCode* m_code = nullptr;
};

// One output read in all four ways. The pointer s refers to the static text inside Read, so it
// holds its value only until the next Read.
struct Reading {
    float f;
    int i;
    bool b;
    const char* s;
};

class ConvertTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        InitSymbolTables();
        m_module = new CInstCustom(nullptr, nullptr, nullptr, 10, 10);
    }
    // The module goes first because the components added to it were built with raw pointers to the
    // symbols in m_symbols. The float display option is global to the application, so it is put
    // back for the tests that follow.
    void TearDown() override {
        delete m_module;
        m_symbols.clear();
        GetAppOptions()->m_displayExactFloats = false;
        FreeSymbolTables();
    }
    // A component answering through an output of the type, linked to a sink's input.
    CAnswer* Source(int type) {
        // Each call builds its own symbol, with the type on both its output and its input. The
        // shared id 300 does no harm, as the component receives the symbol by pointer and not
        // through a lookup.
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = 300;
        s->AddOutput(type, 6, 1, "");
        s->AddInput(type, 0, 1, "");
        auto* c = new CAnswer(nullptr, m_module, s.get(), 0, 0);
        m_symbols.push_back(std::move(s));
        m_module->GetContents()->AddInst(c);
        // The link runs from the component's output 0 back to its own input 0, so one object is
        // both source and sink.
        auto* link = new CLink(m_module);
        link->SetOutput(c->GetOutput(0));
        link->SetInput(c->GetInput(0));
        m_module->GetContents()->AddLink(link);
        return c;
    }
    // Asks the input for each kind of value with id 1. The text is static so that its characters
    // outlive the return; a second call overwrites them, so compare one reading before taking the
    // next.
    static Reading Read(CAnswer* c) {
        CInstInput* in = c->GetInput(0);
        static CString text;
        text = in->R2L_GetString(1);
        return {in->R2L_GetFloat(1), in->R2L_GetInt(1), in->R2L_GetBoolean(1), text.GetString()};
    }

    CInstCustom* m_module = nullptr;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
};

// A macro rather than a function, so that a failure is reported at the line of the row that used
// it. Floats are compared exactly, without a tolerance.
#define EXPECT_READING(c, ef, ei, eb, es)                                                                    \
    do {                                                                                                     \
        const Reading r_ = Read(c);                                                                          \
        EXPECT_EQ(r_.f, ef);                                                                                 \
        EXPECT_EQ(r_.i, ei);                                                                                 \
        EXPECT_EQ(r_.b, eb);                                                                                 \
        EXPECT_STREQ(r_.s, es);                                                                              \
    } while (0)

TEST_F(ConvertTest, FloatOutputs) {
    struct Case {
        float value;
        int asInt;
        bool asBool;
        const char* text;
    };
    // The rows pin down the integer rule from both sides: 2.9999995 must give 3, which plain
    // truncation would miss, while 2.5 must give 2, which rounding halves away from zero would
    // miss. One third reads as true although its integer is 0, so the boolean can't be taken from
    // the integer.
    const Case cases[] = {
        {2.9999995f, 3, true, "3"},         {-2.9999995f, -3, true, "-3"}, {2.5f, 2, true, "2.5"},
        {-2.5f, -2, true, "-2.5"},          {0.0f, 0, false, "0"},         {1.0f / 3, 0, true, "0.333333"},
        {1e10f, 2147483647, true, "1e+10"},
    };
    CAnswer* c = Source(2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c->m_float = k.value;
        EXPECT_READING(c, k.value, k.asInt, k.asBool, k.text);
    }
    // The exact setting changes the text: one third goes from 0.333333 to 0.33333334, and
    // 2.9999995 is no longer shown as 3.
    GetAppOptions()->m_displayExactFloats = true;
    c->m_float = 1.0f / 3;
    EXPECT_STREQ(Read(c).s, "0.33333334");
    c->m_float = 2.9999995f;
    EXPECT_STREQ(Read(c).s, "2.9999995");
}

TEST_F(ConvertTest, IntBooleanAndTriggerOutputs) {
    CAnswer* i = Source(3);
    i->m_int = -42;
    i->m_float = 9.0f; // not asked
    EXPECT_READING(i, -42.0f, -42, true, "-42");
    i->m_int = 0;
    EXPECT_READING(i, 0.0f, 0, false, "0");

    CAnswer* b = Source(15);
    b->m_bool = true;
    EXPECT_READING(b, 1.0f, 1, true, "True");
    b->m_bool = false;
    EXPECT_READING(b, 0.0f, 0, false, "False");

    // The owner has an answer for every kind here, yet an output of type 9 must read as zero,
    // false and empty text.
    CAnswer* t = Source(9);
    t->m_float = 3, t->m_int = 3, t->m_bool = true, t->m_text = "x";
    EXPECT_READING(t, 0.0f, 0, false, "");
}

TEST_F(ConvertTest, StringOutputs) {
    struct Case {
        const char* text;
        float f;
        int i;
        bool b;
    };
    // Numbers are read from the start of the text, so "1.5abc" gives 1.5 and 1. True comes from a
    // few words, whatever their case, and not from a nonzero number: "-7" is false. The leading
    // space in " true" is enough to prevent a match.
    const Case cases[] = {
        {"yes", 1, 1, true},   {"YeS", 1, 1, true},  {"true", 1, 1, true},   {"T", 1, 1, true},
        {"y", 1, 1, true},     {"On", 1, 1, true},   {" true", 0, 0, false}, {"1.5abc", 1.5f, 1, false},
        {"-7", -7, -7, false}, {"abc", 0, 0, false}, {"", 0, 0, false},      {"no", 0, 0, false},
    };
    CAnswer* c = Source(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c->m_text = k.text;
        EXPECT_READING(c, k.f, k.i, k.b, k.text);
    }
}

TEST_F(ConvertTest, ArrayAndGraphOutputs) {
    CAnswer* fa = Source(23);
    fa->m_floats = {1.5f, -2, 0};
    fa->m_int = 77;
    fa->m_bool = true;
    // A float array reads as its length, 3, for both numbers, and the owner's 77 must not appear.
    // The text has one line per element, each ended by CR LF.
    EXPECT_READING(fa, 3.0f, 3, true, "1.500000\r\n-2.000000\r\n0.000000\r\n");

    CAnswer* ia = Source(24);
    ia->m_ints = {4, -5};
    ia->m_int = 0; // an Int input reads the owner's int, not the length
    EXPECT_READING(ia, 2.0f, 0, false, "4\r\n-5\r\n");

    CAnswer* sa = Source(33);
    sa->m_strings = {"a", "", "bc"};
    // An empty element still gets its line end, so the text holds three lines for three strings.
    // The boolean stays false despite the three elements, so it does not follow the length.
    EXPECT_READING(sa, 3.0f, 3, false, "a\r\n\r\nbc\r\n");

    CAnswer* g = Source(10);
    g->m_graph = std::make_unique<CFloatBuffer>(2);
    g->m_graph->m_data[0] = 0.25f;
    g->m_graph->m_data[1] = 4;
    EXPECT_READING(g, 2.0f, 2, false, "0.250000\r\n4.000000\r\n");

    // The arrays and the graph are still filled, so the zeros must come from handling the null
    // pointer. The owner's int and boolean are cleared too, because the int of an int array is
    // taken from the owner.
    for (CAnswer* c : {fa, ia, sa, g}) {
        c->m_null = true;
        c->m_int = 0;
        c->m_bool = false;
        EXPECT_READING(c, 0.0f, 0, false, "");
    }
}

CString DumpProbe(CCode*) {
    return "dump";
}

TEST_F(ConvertTest, CodeOutputsDumpTheirCodeObject) {
    CAnswer* c = Source(11);
    c->m_float = 1.25f, c->m_int = 6, c->m_bool = true;
    EXPECT_READING(c, 1.25f, 6, true, "");
    // The hook is shared by the whole process and has to be cleared again below. EXPECT_STREQ does
    // not leave the test on failure, so the clearing is still reached.
    GetModelServices().dumpCode = &DumpProbe;
    c->m_code = reinterpret_cast<CCode*>(c); // any object: only handed to the dump
    EXPECT_STREQ(Read(c).s, "dump");
    GetModelServices().dumpCode = nullptr;
}

// Type 7 has no conversion of its own: all four answers arrive unchanged, including a text
// unrelated to the numbers.
TEST_F(ConvertTest, OtherOutputsPassTheOwnersAnswers) {
    CAnswer* c = Source(7);
    c->m_float = 1.25f, c->m_int = 6, c->m_bool = true, c->m_text = "own";
    EXPECT_READING(c, 1.25f, 6, true, "own");
}

TEST(ValueConvertTest, FloatToIntSaturatesOutsideTheIntRange) {
    // The lower limit is written as a subtraction because 2147483648 does not fit an int literal.
    // Not-a-number has no nearest integer and must give 0.
    EXPECT_EQ(valueconv::FloatToInt(-1e20f), -2147483647 - 1);
    EXPECT_EQ(valueconv::FloatToInt(1e20f), 2147483647);
    EXPECT_EQ(valueconv::FloatToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(ValueConvertTest, TextToIntSaturatesOutsideTheIntRange) {
    EXPECT_EQ(valueconv::TextToInt("99999999999"), 2147483647);
    EXPECT_EQ(valueconv::TextToInt("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(valueconv::TextToInt("4294967297"), 2147483647); // not the low bits (1)
}

} // namespace
