// The Code component in a real plug-in-mode engine: connectors from declarations, builds run
// through the trampoline, the saved record (round trips, hand-made old records, variants, omitted
// source), the x87 rewrite and the data-area bound. Offscreen faces go to build/artefacts/.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <random>
#include <vector>

#include "asm/code.h"
#include "code_reference.h"
#include "codelang/code_edit.h"
#include "codelang/code_lang.h"
#include "common/app_options.h"
#include "components/stream/stream_dsp_fixture.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

namespace {

using streamtest::StreamDspTest;

constexpr int kMonoToFloat = 227;

class CodeEditTest : public StreamDspTest {
protected:
    CInstCodeEdit* Code(int type, const char* text = nullptr) {
        auto* c = Add<CInstCodeEdit>(type);
        if (c && text)
            c->SetSource(text);
        return c;
    }
    // The component's output k read after the built program ran n samples, lane 0.
    std::vector<float> Run(CInst* c, int out, int n) {
        Link(c, out, Add(kMonoToFloat), 0);
        Build();
        std::vector<float> v;
        for (int k = 0; k < n; ++k) {
            Step();
            v.push_back(Lane(c, out, 0));
        }
        return v;
    }
    std::vector<BYTE> Save(CInstCodeEdit* c) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            c->SaveData(ar);
            ar << int(0x5A5A5A5A); // whatever follows the record
        }
        return file.Detach();
    }
    // Loads a record into a new component of the type; the trailing marker must follow it.
    CInstCodeEdit* Load(int type, const std::vector<BYTE>& bytes, WORD version) {
        CInstCodeEdit* c = Code(type);
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        c->LoadData(ar, version);
        int marker = 0;
        ar >> marker;
        EXPECT_EQ(marker, 0x5A5A5A5A) << "record misaligned at version " << version;
        c->AfterLoad();
        return c;
    }
};

const char* const kDouble = "streamin a; streamout b; b = a*2;";

TEST_F(CodeEditTest, CodeComponentDoublesItsInput) {
    CInstCodeEdit* c = Code(154, kDouble);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetMode(), 2);
    EXPECT_EQ(c->GetTypeName(), "Code");
    ASSERT_EQ(c->GetInputCount(), 1);
    ASSERT_EQ(c->GetOutputCount(), 2);
    EXPECT_EQ(c->GetInput(0)->GetLabel(), "a");
    EXPECT_EQ(c->GetOutput(1)->GetLabel(), "b");
    EXPECT_EQ(c->R2L_GetString(1, 0, 0), CompileCodeToAsm(kDouble));
    Link(Source(1.5f), 0, c, 0);
    for (float v : Run(c, 1, 3))
        EXPECT_FLOAT_EQ(v, 3.0f);
}

TEST_F(CodeEditTest, ProgramWithStateArraysAndFunctionsRunsInTheEngine) {
    // An accumulator, an array written and read back, max/min, sqrt and a hop block.
    CInstCodeEdit* c = Code(154, "streamin a; streamout o1; streamout o2; float acc=0, buf[4], k=0;"
                                 "acc = acc + a; buf[2] = acc*3; o1 = buf[2] - sqrt(4);"
                                 "o2 = max(a, 0.5) + min(acc, 1) + (a > 1 & 10);"
                                 "hop(2) { k = k + 1; }");
    ASSERT_EQ(c->GetOutputCount(), 3);
    Link(Source(2.0f), 0, c, 0);
    Link(c, 2, Add(kMonoToFloat), 0);
    const std::vector<float> o1 = Run(c, 1, 4);
    for (int n = 0; n < 4; ++n)
        EXPECT_FLOAT_EQ(o1[size_t(n)], 2.0f * float(n + 1) * 3.0f - 2.0f) << n;
    EXPECT_FLOAT_EQ(Lane(c, 2, 0), 2.0f + 1.0f + 10.0f);
}

// Blanks and comments inside array brackets and block heads: the whole program is built and runs.
TEST_F(CodeEditTest, SeparatorsInsideBracketsKeepTheWholeProgram) {
    const char* const texts[] = {
        "streamin a; streamout b; float t[ 4 ], k; k = 0; loop(2){ k = k + a; } t[3] = k; b = t[3];",
        "streamin a; streamout b; float t[/*n*/4], k; k = 0; loop(2){ k = k + a; } t[3] = k; b = t[3];",
        "streamin a; streamout b; float t[4 // n\r\n], k; k = 0; loop(2){ k = k + a; } t[3] = k; b = t[3];",
        "streamin a; streamout b; float t[4], k; k = 0; loop( 2 ){ k = k + a; } t[3] = k; b = t[3];",
        ("streamin a; streamout b; float t[4], k; k = 0; loop(/*n*/2/*m*/){ k = k + a; } "
         "hop(\t1\r\n){ t[3] = k; } b = t[3];"),
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CInstCodeEdit* c = Code(154, text);
        ASSERT_NE(c->GetCode(), nullptr);
        EXPECT_NE(c->GetCode()->FindVar("k"), nullptr) << "the declaration after the array";
        Link(Source(2.5f), 0, c, 0);
        for (float v : Run(c, 1, 3))
            EXPECT_FLOAT_EQ(v, 5.0f);
        ClearRoot();
    }
}

// Every construct of the language, compiled by the component and run in the engine's program,
// agrees with the four-lane reference interpreter, variable by variable, over four samples.
TEST_F(CodeEditTest, EveryConstructMatchesTheReferenceInARealBuild) {
    int compared = 0;
    for (const coderef::Program& p : coderef::EveryConstructPrograms()) {
        const std::string text = coderef::Text(p);
        SCOPED_TRACE(text);
        CInstCodeEdit* c = Code(154, ("streamout o; " + text + "o = s2;").c_str());
        ASSERT_NE(c->GetCode(), nullptr);
        Link(c, 1, Add(kMonoToFloat), 0);
        Build();
        ASSERT_NE(g_sineTable, nullptr);
        coderef::Machine m;
        m.p = &p;
        m.sine = g_sineTable;
        for (float v : p.scalarInit)
            m.scalars.push_back({v, v, v, v});
        for (int size : p.arraySizes)
            m.arrays.emplace_back(std::size_t(size), coderef::Lanes{0, 0, 0, 0});
        const bool ulp = text.find("log10") != std::string::npos;
        auto slot = [&](const std::string& name) {
            CVar* v = c->GetCode()->FindVar(name.c_str());
            return v ? reinterpret_cast<float*>(Data() + v->m_nAddress) : nullptr;
        };
        for (int n = 0; n < 4; ++n) {
            Step();
            m.Sample(std::uint32_t(n));
            for (std::size_t i = 0; i < m.scalars.size(); ++i) {
                float* f = slot("s" + std::to_string(i));
                ASSERT_NE(f, nullptr);
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(coderef::Same(f[k], m.scalars[i][std::size_t(k)], ulp))
                        << "sample " << n << " s" << i << " lane " << k << ": " << f[k] << " vs "
                        << m.scalars[i][std::size_t(k)];
            }
            for (std::size_t a = 0; a < m.arrays.size(); ++a) {
                float* f = slot("a" + std::to_string(a));
                ASSERT_NE(f, nullptr);
                for (std::size_t e = 0; e < m.arrays[a].size(); ++e)
                    for (int k = 0; k < 4; ++k)
                        EXPECT_TRUE(coderef::Same(f[e * 4 + std::size_t(k)], m.arrays[a][e][std::size_t(k)], ulp))
                            << "sample " << n << " a" << a << "[" << e << "] lane " << k;
            }
            EXPECT_TRUE(coderef::Same(Lane(c, 1, 0), m.scalars[2][0], ulp)) << "output o";
        }
        ++compared;
        ClearRoot();
    }
    EXPECT_GT(compared, 40);
}

TEST_F(CodeEditTest, AssemblerModeRunsHandWrittenText) {
    CInstCodeEdit* c = Code(22, "streamin a; streamout b; movaps xmm0,a; addps xmm0,xmm0; movaps b,xmm0;");
    EXPECT_EQ(c->GetMode(), 0);
    EXPECT_EQ(c->GetTypeName(), "Assembler");
    EXPECT_EQ(c->R2L_GetString(1, 0, 0), c->m_source);
    Link(Source(0.75f), 0, c, 0);
    for (float v : Run(c, 1, 2))
        EXPECT_FLOAT_EQ(v, 1.5f);
}

TEST_F(CodeEditTest, ModeNamesAndEmptyText) {
    EXPECT_EQ(Code(69)->GetTypeName(), "");
    EXPECT_EQ(Code(69)->GetMode(), 1);
    EXPECT_EQ(Code(155)->GetTypeName(), "Events");
    CInstCodeEdit* empty = Code(154, "");
    EXPECT_EQ(empty->GetOutputCount(), 1);
    EXPECT_EQ(empty->GetInputCount(), 0);
    EXPECT_EQ(empty->R2L_GetString(1, 0, 0), CompileCodeToAsm(""));
}

// Fewer declarations than linked inputs: the linked surplus stays as "any" until unlinked, and a
// later declaration takes it back from the spare list.
TEST_F(CodeEditTest, LinkedSurplusInputsStayUntilUnlinked) {
    CInstCodeEdit* c = Code(154, "streamin a; streamin b; streamout o; o = a + b;");
    ASSERT_EQ(c->GetInputCount(), 2);
    CLink* link = Link(Source(1.0f), 0, c, 1);
    c->SetSource("streamin a; streamout o; o = a;");
    ASSERT_EQ(c->GetInputCount(), 2);
    EXPECT_EQ(c->GetInput(1)->GetType(), 20);
    link->Remove(true);
    delete link;
    c->SetSource("streamin a; streamout o; o = a;");
    EXPECT_EQ(c->GetInputCount(), 1);
    EXPECT_EQ(c->GetSpareInputCount(), 1);
    CInstInput* spare = c->m_spareInputs[0];
    c->SetSource("streamin a; streamin c; streamout o; o = a + c;");
    ASSERT_EQ(c->GetInputCount(), 2);
    EXPECT_EQ(c->GetInput(1), spare);
    EXPECT_EQ(c->GetInput(1)->GetLabel(), "c");
}

TEST_F(CodeEditTest, StreamTypesFollowTheComponentsStreamType) {
    const struct {
        int streamType;
        int streamConnector;
        int boolConnector;
    } cases[] = {{5, 5, 25}, {6, 6, 31}, {39, 39, 44}, {25, 5, 25}, {31, 6, 31}};
    CInstCodeEdit* c = Code(154, "streamin a; streamboolin g; polyin p; streamout o; streamboolout q; o = a;");
    ASSERT_EQ(c->GetInputCount(), 3);
    ASSERT_EQ(c->GetOutputCount(), 3);
    for (const auto& k : cases) {
        c->SetStreamType(k.streamType, -1);
        EXPECT_EQ(c->GetInput(0)->GetType(), k.streamConnector) << k.streamType;
        EXPECT_EQ(c->GetInput(1)->GetType(), k.boolConnector) << k.streamType;
        EXPECT_EQ(c->GetOutput(1)->GetType(), k.streamConnector) << k.streamType;
        EXPECT_EQ(c->GetOutput(2)->GetType(), k.boolConnector) << k.streamType;
        EXPECT_EQ(c->GetInput(2)->GetType(), 5);
    }
    EXPECT_TRUE(c->IsOutputStream(1));
    EXPECT_TRUE(c->IsOutputStream(2));
    EXPECT_FALSE(c->IsOutputStream(0));
    EXPECT_FALSE(c->IsOutputStream(3));
}

// A stream output linked to a mono reader makes the component mono, and its stream inputs with it.
TEST_F(CodeEditTest, LinkedStreamOutputSetsTheStreamType) {
    CInstCodeEdit* c = Code(154, "streamin a; streamboolin g; streamout b; b = a;");
    EXPECT_EQ(c->m_streamType, 39);
    Link(c, 1, Add(kMonoToFloat), 0);
    EXPECT_EQ(c->m_streamType, 6);
    EXPECT_EQ(c->GetOutput(1)->GetType(), 6);
    EXPECT_EQ(c->GetInput(0)->GetType(), 6);
    EXPECT_EQ(c->GetInput(1)->GetType(), 31);
}

TEST_F(CodeEditTest, ConvertSse2ToX87Table) {
    const CString regTo =
        "movaps kvIntVarTemp,xmm1; movaps kvIntVarTemp2,xmm0; fld kvIntVarTemp[0]; fistp kvIntVarTemp2[0]; "
        "fld kvIntVarTemp[1]; fistp kvIntVarTemp2[1]; fld kvIntVarTemp[2]; fistp kvIntVarTemp2[2]; "
        "fld kvIntVarTemp[3]; fistp kvIntVarTemp2[3]; movaps xmm0,kvIntVarTemp2";
    const CString memFrom = "movaps kvIntVarTemp,xmm2; fild m[0]; fstp kvIntVarTemp[0]; fild m[1]; fstp "
                            "kvIntVarTemp[1]; fild m[2]; fstp kvIntVarTemp[2]; fild m[3]; fstp kvIntVarTemp[3]; "
                            "movaps xmm2,kvIntVarTemp";
    const struct {
        const char* source;
        CString want;
    } cases[] = {
        {"movaps xmm0,a;", ""},
        {"cvtps2dq xmm0, xmm1;", regTo + ";"},
        {"cvtdq2ps xmm2,m; movaps b,xmm2;", memFrom + "; movaps b,xmm2;"},
        {"cvtps2dq m,xmm1; nop;", "; nop;"},                        // memory destination: dropped
        {"cvtps2dq xmm0,xmm1", "cvtps2dq xmm0,xmm1"},                // no ";": left as it is
        {"movaps a,b; cvtps2dq", "movaps a,b; cvtps2dq"},            // mnemonic at the end
        {"cvtdq2ps", "cvtdq2ps"},
        {"cvtps2dq xmm0,xmm1; cvtps2dq xmm0,xmm1", regTo + "; cvtps2dq xmm0,xmm1"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CInstCodeEdit::ConvertSse2ToX87(k.source), k.want) << k.source;
}

TEST_F(CodeEditTest, LayoutPastTheDataAreaIsRefused) {
    CInstCodeEdit* c = Code(154, kDouble);
    CCode* before = c->GetCode();
    ASSERT_NE(before, nullptr);
    c->SetSource("streamout o; float a[100000]; o = a[3];");
    EXPECT_EQ(c->GetCode(), before) << "the old code object stays";
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].Find("not built"), -1);
    m_messages.Clear();
    CInstCodeEdit* asmCode = Code(22, "streamout o; float a[-3]; movaps o,a;");
    EXPECT_EQ(asmCode->GetCode(), nullptr);
    EXPECT_EQ(m_messages.Texts().size(), 1u);
    m_messages.Clear();
    Link(Source(1.0f), 0, c, 0);
    for (float v : Run(c, 1, 2))
        EXPECT_FLOAT_EQ(v, 2.0f);
}

// An array size beyond the size field, below one element, or one whose bytes overflow the
// layout's count, is refused like any other layout that does not fit: a message, the old code
// object and its output stay.
TEST_F(CodeEditTest, ArraySizesThatDoNotFitAreRefused) {
    const struct {
        int type;
        const char* text;
        const char* why;
    } cases[] = {
        {154, "streamout o; float a[99999999999999999999]; o = 3;", "an array size is out of range"},
        {154, "streamout o; float a[-99999999999999999999]; o = 3;", "an array size is out of range"},
        {154, "streamout o; float a[2147483648]; o = 3;", "an array size is out of range"},
        {154, "streamout o; float a[268435457]; o = a[1];", "the variables do not fit the data area"},
        {154, "streamout o; float a[268435456]; o = a[1];", "the variables do not fit the data area"},
        {22, "streamout o; float a[268435457]; movaps xmm0,a; movaps o,xmm0;",
         "the variables do not fit the data area"},
        // No element: every index is clamped to -1, a write lands before the array.
        {154, "streamout o; float a[0]; a[0] = 5; o = a[0];", "an array size is out of range"},
        {154, "streamout o; float a[-3]; o = 3;", "an array size is out of range"},
        // Their bytes (x 16) wrap to 0 in 32 bits.
        {154, "streamout o; float a[-2147483648]; a[0] = 5; o = 3;", "an array size is out of range"},
        {154, "streamout o; float a[-268435456]; a[0] = 5; o = 3;", "an array size is out of range"},
        {22, "streamout o; float a[0]; movaps xmm0,a; movaps o,xmm0;", "a variable has a negative size"},
        {22, "streamout o; float a[-2147483648]; movaps xmm0,a; movaps o,xmm0;",
         "a variable has a negative size"},
        {22, "streamout o; float a[-268435456]; movaps xmm0,a; movaps o,xmm0;",
         "a variable has a negative size"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        m_messages.Clear();
        CInstCodeEdit* c =
            Code(k.type, k.type == 154 ? kDouble : "streamin a; streamout b; movaps xmm0,a; movaps b,xmm0;");
        CCode* before = c->GetCode();
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(m_messages.Texts().empty());
        c->SetSource(k.text);
        EXPECT_EQ(c->GetCode(), before) << "the old code object stays";
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        EXPECT_EQ(m_messages.Texts()[0].str(), std::string("The code of \"") + c->m_caption.GetString() +
                                                   "\" is not built: " + k.why + ".");
    }
    m_messages.Clear();
    // A size that fits still builds.
    CInstCodeEdit* c = Code(154, "streamout o; float a[4]=2; o = a[3];");
    ASSERT_NE(c->GetCode(), nullptr);
    EXPECT_TRUE(m_messages.Texts().empty());
    for (float v : Run(c, 1, 2))
        EXPECT_FLOAT_EQ(v, 2.0f);
}

// A code object saved with an array of no element (which older builds took) is not used when the
// schematic loads: its text is built again and refused with the message of a typed one.
TEST_F(CodeEditTest, StoredArrayWithoutElementsIsNotUsed) {
    const char* text = "streamout o; float a[0]; movaps xmm0,a; movaps o,xmm0;";
    CInstCodeEdit* c = Code(22);
    CCode* stored = c->CompileText(text);
    ASSERT_NE(stored, nullptr);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << BYTE(1);
        stored->Save(ar);
        ar << CString(text) << 20.0f << 18.0f << BYTE(0) << BYTE(0); // source, size, connectors
        ar << CString(text) << BYTE(g_hasSse2) << BYTE(0);           // code text, no variant
        ar << int(0x5A5A5A5A);
    }
    delete stored;
    CInstCodeEdit* d = Load(22, file.Detach(), 108);
    EXPECT_EQ(d->GetCode(), nullptr);
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const std::string why = "a variable has a negative size";
    EXPECT_EQ(m_messages.Texts()[0].str(),
              std::string("The code of \"") + d->m_caption.GetString() + "\" is not built: " + why + ".");
    m_messages.Clear();
}

// ---- Saved record -----------------------------------------------------------------------------

TEST_F(CodeEditTest, RecordRoundTripsAtVersion108) {
    CInstCodeEdit* c = Code(154, kDouble);
    c->SetSize(30.0f, 24.0f);
    const std::vector<BYTE> bytes = Save(c);
    CInstCodeEdit* d = Load(154, bytes, 108);
    EXPECT_EQ(d->m_source, kDouble);
    EXPECT_EQ(d->m_codeText, c->m_codeText);
    EXPECT_FLOAT_EQ(d->m_width, 26.0f);
    EXPECT_FLOAT_EQ(d->m_height, 22.0f);
    EXPECT_EQ(d->GetInputCount(), 1);
    EXPECT_EQ(d->GetOutputCount(), 2);
    EXPECT_TRUE(d->m_bCodeFromFile);
    EXPECT_EQ(d->GetInput(0)->GetLabel(), "a");
    Link(Source(4.0f), 0, d, 0);
    for (float v : Run(d, 1, 2))
        EXPECT_FLOAT_EQ(v, 8.0f);
}

// Hand-made records of older versions: what each version has is read, nothing more.
TEST_F(CodeEditTest, OldRecordsRead) {
    for (WORD version : {WORD(25), WORD(71), WORD(73), WORD(86)}) {
        SCOPED_TRACE(version);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << BYTE(0);                    // no code object
            ar << CString(kDouble);           // source
            ar << 22.0f << 16.0f;             // size
            ar << BYTE(1) << BYTE(1);         // one input, one extra output
            if (version >= 71)
                ar << CString("stale text");  // replaced below for mode 2 only when rebuilt
            if (version >= 73)
                ar << BYTE(1);
            if (version >= 86)
                ar << BYTE(0);
            ar << int(0x5A5A5A5A);
        }
        CInstCodeEdit* d = Load(154, file.Detach(), version);
        EXPECT_EQ(d->m_source, kDouble);
        EXPECT_FLOAT_EQ(d->m_width, 22.0f);
        ASSERT_NE(d->GetCode(), nullptr);
        EXPECT_EQ(d->GetInputCount(), 1);
        EXPECT_EQ(d->GetOutput(1)->GetLabel(), "b");
        if (version < 71)
            EXPECT_EQ(d->m_codeText, CompileCodeToAsm(kDouble));
        else
            EXPECT_EQ(d->m_codeText, "stale text");
        ClearRoot();
    }
}

// Version 25 recompiles and rebuilds although the record holds a code object (here an empty one).
TEST_F(CodeEditTest, Version25RecompilesAStoredCodeObject) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << BYTE(1);                                     // has code
        ar << BYTE(0) << BYTE(0) << std::int16_t(0);       // no declarations, no variables
        ar << int(0) << int(0) << int(0);                  // stages 1 to 3 (stage 0 from 37)
        ar << CString(kDouble) << 20.0f << 18.0f << BYTE(0) << BYTE(0);
        ar << int(0x5A5A5A5A);
    }
    CInstCodeEdit* d = Load(154, file.Detach(), 25);
    ASSERT_NE(d->GetCode(), nullptr);
    EXPECT_EQ(d->GetCode()->m_inputNames.GetSize(), 1);
    EXPECT_EQ(d->m_codeText, CompileCodeToAsm(kDouble));
    EXPECT_EQ(d->GetInputCount(), 1);
    Link(Source(3.0f), 0, d, 0);
    for (float v : Run(d, 1, 2))
        EXPECT_FLOAT_EQ(v, 6.0f);
}

// Edits: the text handed back by the editor sets the source; an ended edit notifies the editor
// only when one listens; the text area and the box follow the size.
TEST_F(CodeEditTest, EditsAndGeometry) {
    CInstCodeEdit* c = Code(154);
    CString text(kDouble);
    CPtrArray items;
    items.Add(&text);
    c->SetEditItems(&items);
    EXPECT_EQ(c->m_source, kDouble);
    EXPECT_EQ(c->GetViewWnd()->GetText(), kDouble);
    EXPECT_EQ(c->GetInputCount(), 1);
    c->NotifyEditor("old", "new", 1, 0); // no editor: nothing happens
    std::vector<CCodeEditNotify> seen;
    SetCodeEditNotifier([&](const CCodeEditNotify& n) { seen.push_back(n); });
    c->GetEditWnd()->SetFirstVisibleLine(3);
    c->NotifyEditor("old", "new", 1, 2);
    SetCodeEditNotifier(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 101);
    EXPECT_EQ(seen[0].code, 1);
    EXPECT_EQ(seen[0].oldText, "old");
    EXPECT_EQ(seen[0].newText, "new");
    EXPECT_EQ(seen[0].component, c);
    EXPECT_EQ(seen[0].flag2, 2);
    EXPECT_EQ(c->GetViewWnd()->GetFirstVisibleLine(), 3);

    c->SetSize(3.0f, 1.0f);
    EXPECT_FLOAT_EQ(c->m_width, 1.0f);
    EXPECT_FLOAT_EQ(c->m_height, 4.0f); // 2 x max(2 outputs, 1 input + 1)
    EXPECT_EQ(c->GetOutput(1)->m_x, 3);
    c->SetSize(14.0f, 12.0f);
    int x, y, w, h;
    c->GetRect(x, y, w, h, 10.0f);
    EXPECT_EQ(w, 140);
    EXPECT_EQ(h, 120);
    EXPECT_TRUE(c->MouseClick(1.0f, 0.0f));
    EXPECT_TRUE(c->MouseClick(10.9f, 9.9f));
    EXPECT_FALSE(c->MouseClick(0.5f, 1.0f));
    EXPECT_FALSE(c->MouseClick(11.0f, 1.0f));
}

// Typing: the text and its compiled form follow at once, the code object only with "Compile as
// you type", the connectors only when the edit ends.
TEST_F(CodeEditTest, TypingCompilesAsTheOptionSays) {
    CInstCodeEdit* c = Code(154, kDouble);
    const bool saved = GetAppOptions()->m_compileAsYouType;
    const char* typed = "streamin a; streamin b; streamout o; o = a + b;";
    for (bool asYouType : {false, true}) {
        SCOPED_TRACE(asYouType);
        c->SetSource(kDouble);
        GetAppOptions()->m_compileAsYouType = asYouType;
        CCode* before = c->GetCode();
        c->GetEditWnd()->SetText(typed, false);
        c->UpdateSource();
        EXPECT_EQ(c->m_source, typed);
        EXPECT_EQ(c->m_codeText, CompileCodeToAsm(typed));
        EXPECT_EQ(c->GetCode() != before, asYouType);
        EXPECT_EQ(c->GetInputCount(), 1);
    }
    GetAppOptions()->m_compileAsYouType = saved;
    auto* wnd = dynamic_cast<CHeadlessCodeEditWnd*>(c->GetEditWnd());
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetColourAt(0), 0x00FF00FFu) << "the DSP colouring pass coloured the typed text";
}

TEST_F(CodeEditTest, OmittedSourceKeepsTheRecordAligned) {
    CInstCodeEdit* c = Code(154, kDouble);
    m_synth->m_omitCodeText = 1;
    const std::vector<BYTE> bytes = Save(c);
    m_synth->m_omitCodeText = 0;
    // A reader without the flag (a locked module in a schematic) stays aligned.
    CInstCodeEdit* d = Load(154, bytes, 108);
    EXPECT_EQ(d->m_source, "");
    EXPECT_EQ(d->GetInputCount(), 1);
    Link(Source(2.5f), 0, d, 0);
    for (float v : Run(d, 1, 2))
        EXPECT_FLOAT_EQ(v, 5.0f);
    // Under the flag the empty texts are read and dropped.
    m_synth->m_omitCodeText = 1;
    CInstCodeEdit* e = Load(154, bytes, 108);
    m_synth->m_omitCodeText = 0;
    EXPECT_EQ(e->GetInputCount(), 1);
}

TEST_F(CodeEditTest, StoredVariantRunsOnTheOtherProcessor) {
    if (!g_hasSse2)
        GTEST_SKIP() << "needs SSE2 to save";
    CInstCodeEdit* c = Code(154, "streamin a; streamout b; float t[4]; t[1] = a; b = t[a]*2;");
    m_synth->m_codeSaveMode = 1;
    const std::vector<BYTE> withVariant = Save(c);
    m_synth->m_codeSaveMode = 0;
    const std::vector<BYTE> without = Save(c);
    EXPECT_GT(withVariant.size(), without.size());

    const CString sse2Text = c->m_codeText;
    Link(Source(1.0f), 0, c, 0);
    const std::vector<float> want = Run(c, 1, 2);
    ClearRoot();

    g_hasSse2 = 0;
    CInstCodeEdit* d = Load(154, withVariant, 108);
    EXPECT_TRUE(d->m_bCodeFromFile);
    EXPECT_EQ(d->m_codeText, sse2Text) << "the text stays; the variant object runs";
    Link(Source(1.0f), 0, d, 0);
    EXPECT_EQ(Run(d, 1, 2), want);
    ClearRoot();

    // Without a variant a mode-2 component recompiles for x87 on load.
    CInstCodeEdit* e = Load(154, without, 108);
    EXPECT_EQ(e->m_codeText, CompileCodeToAsm(e->m_source));
    EXPECT_NE(e->m_codeText, sse2Text);
    Link(Source(1.0f), 0, e, 0);
    EXPECT_EQ(Run(e, 1, 2), want);
}

TEST_F(CodeEditTest, AssemblerVariantIsTheX87Rewrite) {
    if (!g_hasSse2)
        GTEST_SKIP() << "needs SSE2 to save";
    const char* text = "streamin a; streamout b; float kvIntVarTemp=0; float kvIntVarTemp2=0;"
                       "movaps xmm0,a; cvtps2dq xmm1,xmm0; cvtdq2ps xmm0,xmm1; movaps b,xmm0;";
    CInstCodeEdit* c = Code(22, text);
    m_synth->m_codeSaveMode = 1;
    const std::vector<BYTE> bytes = Save(c);
    m_synth->m_codeSaveMode = 0;
    Link(Source(2.75f), 0, c, 0);
    const std::vector<float> want = Run(c, 1, 1);
    EXPECT_FLOAT_EQ(want[0], 3.0f);
    ClearRoot();
    g_hasSse2 = 0;
    CInstCodeEdit* d = Load(22, bytes, 108);
    Link(Source(2.75f), 0, d, 0);
    EXPECT_EQ(Run(d, 1, 1), want);
}

// Damaged records are read or refused with an exception; neither crashes.
TEST_F(CodeEditTest, MutatedRecordsAreReadOrRefused) {
    CInstCodeEdit* c = Code(154, kDouble);
    m_synth->m_codeSaveMode = 1;
    const std::vector<BYTE> good = Save(c);
    m_synth->m_codeSaveMode = 0;
    std::mt19937 rng(38);
    for (int n = 0; n < 300; ++n) {
        std::vector<BYTE> bytes = good;
        for (int e = 0; e < 1 + int(rng() % 3); ++e)
            bytes[rng() % bytes.size()] = BYTE(rng());
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());
        CInstCodeEdit* d = Code(n % 2 ? 154 : 155);
        try {
            CMemFile file(bytes);
            CArchive ar(&file, CArchive::load);
            d->LoadData(ar, WORD(1 + rng() % 108));
            d->AfterLoad();
        } catch (const std::exception&) {
        }
        m_messages.Clear();
        if (n % 20 == 19)
            ClearRoot();
    }
}

// ---- Faces ------------------------------------------------------------------------------------

TEST_F(CodeEditTest, FacesOfTheModesAreDrawn) {
    const struct {
        int type;
        const char* text;
        gfx::Color face;
    } cases[] = {{22, "streamin a; streamout b;\nmovaps xmm0,a;\nmovaps b,xmm0;", gfx::Color(0, 96, 0)},
                 {154, "streamin a; streamout b;\nb = a*2; // twice", gfx::Color(0, 0, 96)},
                 {155, "floatin a; floatout x;\na.trigger() { x = 2; x.trigger(); }", gfx::Color(96, 0, 0)}};
    const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "code_edit";
    std::filesystem::create_directories(dir);
    for (const auto& k : cases) {
        CInstCodeEdit* c = Code(k.type, k.text);
        c->SetSize(24.0f, 10.0f);
        gfx::Bitmap bitmap(240, 120);
        gfx::Graphics g(&bitmap);
        g.Clear(gfx::Color(255, 255, 255, 255));
        c->DrawFace(&g, 0.0f, 0.0f, 8.0f);
        bitmap.Save((dir / ("mode" + std::to_string(c->GetMode()) + ".png")).string());
        EXPECT_EQ(bitmap.GetPixel(4, 50), k.face) << k.type;   // the face left of the text area
        EXPECT_EQ(bitmap.GetPixel(100, 100), gfx::Color(255, 255, 255)); // the text area
        bool ink = false;
        for (int y = 8; y < 20 && !ink; ++y)
            for (int x = 8; x < 200 && !ink; ++x)
                ink = bitmap.GetPixel(x, y) != gfx::Color(255, 255, 255);
        EXPECT_TRUE(ink) << "text drawn for type " << k.type;
    }
}

// A text longer than the text area gets the grey "continues" mark at the bottom right; scrolled
// down, one at the top right as well.
TEST_F(CodeEditTest, LongTextIsMarkedAsContinuing) {
    CString text;
    for (int i = 0; i < 30; ++i)
        text.AppendFormat("// line %d\r\n", i);
    CInstCodeEdit* c = Code(154, text);
    c->SetSize(24.0f, 10.0f); // text area 20 x 8 grid units: at zoom 8, (8, 8) to (168, 72)
    const gfx::Color grey(128, 128, 128);
    for (int first : {0, 3}) {
        c->GetViewWnd()->SetFirstVisibleLine(first);
        gfx::Bitmap bitmap(240, 120);
        gfx::Graphics g(&bitmap);
        g.Clear(gfx::Color(255, 255, 255, 255));
        c->DrawFace(&g, 0.0f, 0.0f, 8.0f);
        EXPECT_TRUE(c->GetViewWnd()->HasTextBelow());
        EXPECT_EQ(bitmap.GetPixel(162, 66), grey);
        EXPECT_EQ(bitmap.GetPixel(162, 13) == grey, first > 0);
    }
}

} // namespace
