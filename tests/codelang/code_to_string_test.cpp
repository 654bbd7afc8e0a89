/*
 * Checks the component of type 31 through its text output and its trigger input: a fallback string
 * while nothing is linked, the dump of the linked component's code object afterwards, and the id
 * it hands on.
 */
#include <gtest/gtest.h>

#include <string>

#include "asm/code.h"
#include "codelang/code_to_string.h"
#include "components/stream/stream_dsp_fixture.h"

namespace {

using streamtest::StreamDspTest;

constexpr int kCodeToString = 31;
constexpr int kStreamMult = 20;

class CodeToStringTest : public StreamDspTest {};

TEST_F(CodeToStringTest, DumpsTheLinkedCodeObject) {
    CInst* c2s = Add(kCodeToString);
    ASSERT_NE(c2s, nullptr);
    EXPECT_EQ(std::string(c2s->GetTypeName()), "Code to Str'g");
    EXPECT_EQ(std::string(c2s->R2L_GetString(c2s->NextTriggerId(), 0, 0)), "CInstEditML::R2L_GetString");

    CInst* mult = Add(kStreamMult);
    ASSERT_NE(mult, nullptr);
    CCode* code = mult->R2L_GetCode(0, 0);
    ASSERT_NE(code, nullptr);
    // A stream output answers the code pull with its component's code object.
    Link(mult, 0, c2s, 0);
    // The same pull gave the fallback string before Link, so a difference here comes from the link
    // alone.
    const std::string text(c2s->R2L_GetString(c2s->NextTriggerId(), 0, 0));
    EXPECT_EQ(text, std::string(code->Dump()));
    EXPECT_NE(text.find("----- stage2 -----"), std::string::npos);
}

TEST_F(CodeToStringTest, PassesTheTriggerIdOn) {
    CInst* c2s = Add(kCodeToString);
    ASSERT_NE(c2s, nullptr);
    streamtest::CValueSink* sink = Sink();
    // The sink's first input takes any pushed id.
    Link(c2s, 0, sink, 0);
    // Linking may itself push ids; emptying the record leaves just the pushes caused by the
    // trigger below.
    sink->m_pushes.clear();
    c2s->L2R_TriggerId(4242, 0);
    ASSERT_FALSE(sink->m_pushes.empty());
    EXPECT_EQ(sink->m_pushes.back().id, 4242);
}

} // namespace
