#include "asm/snippet_asm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "platform/base/message_sink.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int b : v)
        out.push_back(BYTE(b));
    return out;
}

struct NameTable {
    CStringArray names;
    std::vector<int> offsets;
    void Add(const char* n, int o) {
        names.Add(n);
        offsets.push_back(o);
    }
};

NameTable StdTable() {
    NameTable t;
    t.Add("in0", 16);
    t.Add("x", 32);
    t.Add("v", 64);
    return t;
}

struct Result {
    bool ok;
    Bytes bytes;
    CString error;
};

Result Assemble(const char* text, NameTable* table, int capacity = 256) {
    Bytes buf(size_t(capacity) + 16, 0xEE);
    int length = 0;
    Result r;
    r.ok = AssembleSnippet(text, table ? &table->names : nullptr, table ? &table->offsets : nullptr,
                           buf.data(), &length, capacity, &r.error);
    // Nothing past what was reported.
    for (size_t i = size_t(length); i < buf.size(); i++)
        EXPECT_EQ(buf[i], 0xEE) << "byte " << i << " of \"" << text << "\"";
    r.bytes.assign(buf.begin(), buf.begin() + length);
    return r;
}

struct FormRow {
    int form;
    const char* text;
    Bytes bytes;
};

// One row per instruction form, names: in0 = 16, x = 32, v = 64.
const std::vector<FormRow>& FormRows() {
    static const std::vector<FormRow> rows = {
        {1, "add eax,ebx;", B({0x03, 0xC3})},
        {2, "add esi,eax;", B({0x03, 0xF0})},
        {3, "addps xmm1,xmm2;", B({0x0F, 0x58, 0xCA})},
        {4, "addps xmm3,x;", B({0x0F, 0x58, 0x9D, 0x20, 0, 0, 0})},
        {6, "add eax,v[2];", B({0x03, 0x85, 0x48, 0, 0, 0})},
        {7, "andps xmm0,xmm7;", B({0x0F, 0x54, 0xC7})},
        {8, "andps xmm1,in0;", B({0x0F, 0x54, 0x8D, 0x10, 0, 0, 0})},
        {9, "and dword ptr[eax+8],255;", B({0x81, 0xA0, 0x08, 0, 0, 0, 0xFF, 0, 0, 0})},
        {10, "and eax,-2;", B({0x25, 0xFE, 0xFF, 0xFF, 0xFF})},
        {11, "call edi;", B({0xFF, 0xD7})},
        {12, "call esi;", B({0xFF, 0xD6})},
        {13, "cmp eax,7;", B({0x3D, 0x07, 0, 0, 0})},
        {14, "cmp ebx,0;", B({0x81, 0xFB, 0, 0, 0, 0})},
        {15, "cmpps xmm2,x,6;", B({0x0F, 0xC2, 0x95, 0x20, 0, 0, 0, 0x06})},
        {16, "dec eax;", B({0xFF, 0xC8})},
        {17, "dec ebx;", B({0xFF, 0xCB})},
        {18, "divps xmm4,xmm5;", B({0x0F, 0x5E, 0xE5})},
        {19, "fadd x[1];", B({0xD8, 0x85, 0x24, 0, 0, 0})},
        {20, "fild v[0];", B({0xDB, 0x85, 0x40, 0, 0, 0})},
        {21, "fld [eax];", B({0xD9, 0x00})},
        {22, "fld in0[3];", B({0xD9, 0x85, 0x1C, 0, 0, 0})},
        {23, "fst x[2];", B({0xD9, 0x95, 0x28, 0, 0, 0})},
        {24, "fstp in0[0];", B({0xD9, 0x9D, 0x10, 0, 0, 0})},
        {25, "fistp v[1];", B({0xDB, 0x9D, 0x44, 0, 0, 0})},
        {26, "inc [eax];", B({0xFF, 0x00})},
        {27, "jnz -20;", B({0x0F, 0x85, 0xEC, 0xFF, 0xFF, 0xFF})},
        {28, "jz 100;", B({0x0F, 0x84, 0x64, 0, 0, 0})},
        {29, "jg 0;", B({0x0F, 0x8F, 0, 0, 0, 0})},
        {30, "jl 10;", B({0x0F, 0x8C, 0x0A, 0, 0, 0})},
        {31, "maxps xmm6,x;", B({0x0F, 0x5F, 0xB5, 0x20, 0, 0, 0})},
        {32, "minps xmm7,in0;", B({0x0F, 0x5D, 0xBD, 0x10, 0, 0, 0})},
        {33, "mov eax,x[3];", B({0x8B, 0x85, 0x2C, 0, 0, 0})},
        {34, "mov v[2],eax;", B({0x89, 0x85, 0x48, 0, 0, 0})},
        {35, "mov ebx,eax;", B({0x8B, 0xD8})},
        {36, "mov edi,dword ptr[ebp+eax*4+16];", B({0x8B, 0xBC, 0x85, 0x10, 0, 0, 0})},
        {37, "movaps dword ptr [ebp + eax*4 +0],xmm0;", B({0x0F, 0x29, 0x84, 0x85, 0, 0, 0, 0})},
        {38, "movaps xmm1,xmm0;", B({0x0F, 0x28, 0xC8})},
        {39, "movaps dword ptr[esi+32],xmm2;", B({0x0F, 0x29, 0x96, 0x20, 0, 0, 0})},
        {40, "movaps xmm0,in0;", B({0x0F, 0x28, 0x85, 0x10, 0, 0, 0})},
        {41, "movaps x,xmm5;", B({0x0F, 0x29, 0xAD, 0x20, 0, 0, 0})},
        {42, "mov eax,[eax];", B({0x8B, 0x00})},
        {43, "mov eax,-1;", B({0xB8, 0xFF, 0xFF, 0xFF, 0xFF})},
        {44, "mov ebp,4176;", B({0xBD, 0x50, 0x10, 0, 0})},
        {45, "mov edi,eax;", B({0x8B, 0xF8})},
        {46, "mov edi,12;", B({0xBF, 0x0C, 0, 0, 0})},
        {47, "mov esi,256;", B({0xBE, 0x00, 0x01, 0, 0})},
        {48, "mov ebp,eax;", B({0x8B, 0xE8})},
        {49, "mov ebp,edi;", B({0x8B, 0xEF})},
        {50, "mov ebp,esi;", B({0x8B, 0xEE})},
        {51, "mulps xmm3,xmm3;", B({0x0F, 0x59, 0xDB})},
        {52, "mulps xmm0,v;", B({0x0F, 0x59, 0x85, 0x40, 0, 0, 0})},
        {53, "push ebp;", B({0x55})},
        {54, "push esi;", B({0x56})},
        {55, "push eax;", B({0x50})},
        {56, "push ebx;", B({0x53})},
        {57, "pop ebp;", B({0x5D})},
        {58, "pop esi;", B({0x5E})},
        {59, "pop eax;", B({0x58})},
        {60, "pop ebx;", B({0x5B})},
        {61, "rcpps xmm1,xmm6;", B({0x0F, 0x53, 0xCE})},
        {62, "ret;", B({0xC3})},
        {63, "shl eax,2;", B({0xC1, 0xE0, 0x02})},
        {64, "shl v[1],300;", B({0xC1, 0xA5, 0x44, 0, 0, 0, 0x2C})},
        {65, "subps xmm2,xmm3;", B({0x0F, 0x5C, 0xD3})},
        {66, "subps xmm5,x;", B({0x0F, 0x5C, 0xAD, 0x20, 0, 0, 0})},
        {67, "xorps xmm0,xmm0;", B({0x0F, 0x57, 0xC0})},
    };
    return rows;
}

TEST(SnippetAsmTest, EveryFormGivesItsBytesAndMeasureAgrees) {
    NameTable t = StdTable();
    for (const auto& row : FormRows()) {
        SCOPED_TRACE(testing::Message() << "form " << row.form << ": " << row.text);
        Result r = Assemble(row.text, &t);
        EXPECT_TRUE(r.ok) << r.error.GetString();
        EXPECT_EQ(r.bytes, row.bytes);
        EXPECT_EQ(MeasureSnippet(row.text), int(row.bytes.size()));
    }
}

TEST(SnippetAsmTest, FormsFollowEachOtherAtTheWritePosition) {
    NameTable t = StdTable();
    CString all;
    Bytes expected;
    for (const auto& row : FormRows()) {
        all += row.text;
        all += "\r\n";
        expected.insert(expected.end(), row.bytes.begin(), row.bytes.end());
    }
    Bytes buf(expected.size() + 10, 0);
    buf[0] = 0x90;
    buf[1] = 0x90;
    int length = 2;
    ASSERT_TRUE(AssembleSnippet(all, &t.names, &t.offsets, buf.data(), &length, int(buf.size())));
    EXPECT_EQ(length, int(expected.size()) + 2);
    EXPECT_EQ(Bytes(buf.begin() + 2, buf.begin() + length), expected);
    EXPECT_EQ(MeasureSnippet(all), int(expected.size()));
}

TEST(SnippetAsmTest, TableOperand) {
    alignas(16) static float sine[8];
    float* saved = g_sineTable;
    g_sineTable = sine;
    auto a = DWORD(reinterpret_cast<std::uintptr_t>(sine));
    Result r = Assemble("add eax,table_sine;", nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, B({0x05, int(a & 0xFF), int((a >> 8) & 0xFF), int((a >> 16) & 0xFF), int(a >> 24)}));
    EXPECT_EQ(MeasureSnippet("add eax,table_sine;"), 5);
    g_sineTable = saved;

    // A table that does not exist yet: same size, but the code must not run.
    float* savedSaw = g_sawTables;
    g_sawTables = nullptr;
    r = Assemble("add eax,table_saw;", nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bytes, B({0x05, 0, 0, 0, 0}));
    g_sawTables = savedSaw;
}

struct TextRow {
    const char* text;
    Bytes bytes;
};

TEST(SnippetAsmTest, LiteralAndBlankRules) {
    // Rows that end the snippet early are internal faults: their boxes are recorded, not shown.
    CScopedMessageRecorder messages;
    NameTable t = StdTable();
    const TextRow rows[] = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"push ebp;\r\n  mov ebp,edi;\n\tpop ebp;   ret;", B({0x55, 0x8B, 0xEF, 0x5D, 0xC3})},
        // Blanks around a separate comma and before a separate ";" are skipped.
        {"movaps xmm0 , in0 ;", B({0x0F, 0x28, 0x85, 0x10, 0, 0, 0})},
        {"fld  in0 [ 3 ] ;", B({0xD9, 0x85, 0x1C, 0, 0, 0})},
        // A blank inside a longer literal ends the snippet there.
        {"ret; add eax, ebx; ret;", B({0xC3})},
        {"ret; mov ebp, edi; ret;", B({0xC3})},
        // Blank before a ";" that belongs to the literal.
        {"ret; call edi ;", B({0xC3})},
        {"ret; call esi ;", B({0xC3})},
        {"ret; dec eax ;", B({0xC3})},
        {"ret; dec ebx ;", B({0xC3})},
        {"ret; inc [eax] ;", B({0xC3})},
        {"ret; mov eax,[eax] ;", B({0xC3})},
        // "fst " takes exactly one blank; a second one is skipped before the name; a tab is not it.
        {"fst  x[0];", B({0xD9, 0x95, 0x20, 0, 0, 0})},
        {"ret; fst\tx[0];", B({0xC3})},
        {"fstp x[0];", B({0xD9, 0x9D, 0x20, 0, 0, 0})},
        // Comments are not part of the language.
        {"ret; // done\nret;", B({0xC3})},
        // An underscore ends a name, so the statement is not recognised.
        {"ret; movaps xmm0,in_0; ret;", B({0xC3})},
        // Letter case counts.
        {"RET;", {}},
        // xmm digits 0 to 7 only, written right after "xmm".
        {"ret; addps xmm8,xmm0;", B({0xC3})},
        {"ret; addps xmm 1,xmm0;", B({0xC3})},
        // ... though "xmm 1" can still be read as a variable name by a later form.
        {"movaps xmm 1,xmm2;", B({0x0F, 0x29, 0x95, 0xFF, 0xFF, 0xFF, 0xFF})},
        // Lanes 0 to 3 only.
        {"ret; fld x[4];", B({0xC3})},
        // The register load form writes nothing for other registers and parsing goes on.
        {"mov esi,dword ptr[ebp+eax*4+16]; ret;", B({0xC3})},
        {"mov edi,dword ptr[ebp+ebx*4+16]; ret;", B({0xC3})},
        {"mov edi,dword ptr[ebp+eax*3+16];", B({0x8B, 0xBC, 0x05, 0x10, 0, 0, 0})},
        {"mov edi,dword ptr[ebp+eax*8+0];", B({0x8B, 0xBC, 0xC5, 0, 0, 0, 0})},
        // Immediates that first pass the lane forms.
        {"mov eax,12345;", B({0xB8, 0x39, 0x30, 0, 0})},
        {"mov eax,+7;", B({0xB8, 0x07, 0, 0, 0})},
        // Out of the 32-bit range: not an int.
        {"ret; mov eax,2147483648;", B({0xC3})},
        {"mov eax,-2147483648;", B({0xB8, 0, 0, 0, 0x80})},
        // A float declaration writes nothing.
        {"float gain=0.5; ret;", B({0xC3})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Result r = Assemble(row.text, &t);
        EXPECT_EQ(r.bytes, row.bytes);
        EXPECT_EQ(MeasureSnippet(row.text), int(row.bytes.size()));
    }
}

// A snippet that stops at a statement no form accepts keeps the bytes before it, and both entry
// points report it as an internal fault; separators after the last statement are no stop.
TEST(SnippetAsmTest, AStatementNoFormAcceptsIsAnInternalFault) {
    NameTable t = StdTable();
    const struct {
        const char* text;
        int stop; // -1: taken whole
        Bytes bytes;
    } rows[] = {
        {"push ebp; ret;", -1, B({0x55, 0xC3})},
        {"push ebp; ret; \r\n\t", -1, B({0x55, 0xC3})},
        {"push ebp; mov [eax],ecx; ret;", 10, B({0x55})},
        {"push ebp; ret;\r\nmov [eax],ecx;", 16, B({0x55, 0xC3})},
        {"push ebp; ret", 10, B({0x55})},
        {"push ebp; // c\n", 10, B({0x55})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        CScopedMessageRecorder messages;
        Result r = Assemble(row.text, &t);
        EXPECT_EQ(r.ok, row.stop < 0) << r.error.GetString();
        EXPECT_EQ(r.bytes, row.bytes);
        EXPECT_EQ(MeasureSnippet(row.text), int(row.bytes.size()));
        if (row.stop < 0) {
            EXPECT_EQ(messages.Count(), 0);
            continue;
        }
        EXPECT_EQ(r.error, CString::Formatted("no form accepts the statement at %d of the snippet", row.stop));
        ASSERT_EQ(messages.Count(), 2);
        for (const CString& text : messages.Texts()) {
            EXPECT_NE(text.Find("Internal error"), -1) << text.GetString();
            EXPECT_NE(text.Find(CString::Formatted("offset %d", row.stop)), -1) << text.GetString();
        }
    }
}

TEST(SnippetAsmTest, MeasureIgnoresTheNameTable) {
    EXPECT_EQ(MeasureSnippet("mov eax,1234567;inc [eax];inc [eax];"), 9);
    EXPECT_EQ(MeasureSnippet("mov eax,0;\r\ninc [eax];\r\ninc [eax];\r\n"), 9);
    NameTable t = StdTable();
    const char* text = "fld in0[1]; fadd x[2]; fstp v[3]; movaps xmm1,unknown; shl v[0],3;";
    Result r = Assemble(text, &t);
    EXPECT_EQ(MeasureSnippet(text), int(r.bytes.size()));
}

TEST(SnippetAsmTest, MissingNameIsReportedInAssembleOnly) {
    NameTable t;
    t.Add("x", 32);
    Result r = Assemble("movaps xmm1,x; movaps xmm0,in0; fld in0[2];", &t);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.Find("in0"), -1) << r.error.GetString();
    // The size stays what was measured; -1 (plus the lane) stands in for the displacement.
    EXPECT_EQ(r.bytes, B({0x0F, 0x28, 0x8D, 0x20, 0,    0,    0,    0x0F, 0x28, 0x85,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xD9, 0x85, 0x07, 0,    0,    0}));

    // No table at all.
    r = Assemble("movaps xmm0,in0;", nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bytes, B({0x0F, 0x28, 0x85, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A name whose displacement really is -1 is no error.
    NameTable neg;
    neg.Add("m", -1);
    r = Assemble("movaps xmm0,m;", &neg);
    EXPECT_TRUE(r.ok);

    // Statements without names need no table.
    EXPECT_TRUE(Assemble("push ebp; mov ebp,edi; pop ebp; ret;", nullptr).ok);
}

TEST(SnippetAsmTest, SnippetThatDoesNotFitWritesNothing) {
    const char* text = "push ebp; mov ebp,edi; pop ebp; ret;";
    Bytes buf(16, 0xEE);
    int length = 12;
    CString error;
    // 5 bytes do not fit after position 12 of a 16-byte buffer.
    EXPECT_FALSE(AssembleSnippet(text, nullptr, nullptr, buf.data(), &length, 16, &error));
    EXPECT_EQ(length, 12);
    EXPECT_EQ(buf, Bytes(16, 0xEE));
    EXPECT_FALSE(error.IsEmpty());
    // Exactly fitting is fine.
    length = 11;
    EXPECT_TRUE(AssembleSnippet(text, nullptr, nullptr, buf.data(), &length, 16));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(Bytes(buf.begin() + 11, buf.end()), B({0x55, 0x8B, 0xEF, 0x5D, 0xC3}));
    // A position outside the buffer.
    length = -1;
    EXPECT_FALSE(AssembleSnippet(text, nullptr, nullptr, buf.data(), &length, 16));
    length = 17;
    EXPECT_FALSE(AssembleSnippet(text, nullptr, nullptr, buf.data(), &length, 16));
    EXPECT_EQ(length, 17);
}

TEST(SnippetAsmTest, FloatDeclarations) {
    CPtrArray list;
    ParseSnippetFloats("float gain=0.5; push ebp; float  k = -1.5e2 ; float z=.25;ret;", &list);
    ASSERT_EQ(list.GetSize(), 3);
    struct Want {
        const char* name;
        float value;
    } want[] = {{"gain", 0.5f}, {"k", -150.0f}, {"z", 0.25f}};
    for (int i = 0; i < 3; i++) {
        auto* d = static_cast<CALDecFloat*>(list.GetAt(i));
        EXPECT_EQ(d->m_name, want[i].name);
        EXPECT_EQ(d->m_fValue, want[i].value);
        delete d;
    }
    // Measuring adds no records anywhere.
    EXPECT_EQ(MeasureSnippet("float q=1;"), 0);
}

struct SpanWant {
    int start, end;
    DWORD colour;
};

void ExpectSpans(const CPtrArray* spans, const std::vector<SpanWant>& want) {
    ASSERT_EQ(spans->GetSize(), int(want.size()));
    for (int i = 0; i < spans->GetSize(); i++) {
        auto* f = static_cast<CFormat*>(spans->GetAt(i));
        EXPECT_EQ(f->m_nStart, want[size_t(i)].start) << "span " << i;
        EXPECT_EQ(f->m_nEnd, want[size_t(i)].end) << "span " << i;
        EXPECT_EQ(f->m_cf.crTextColor, want[size_t(i)].colour) << "span " << i;
    }
}

constexpr DWORD kMagenta = 0xFF00FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kYellow = 0x00FFFF,
                kWhite = 0xFFFFFF;

TEST(SnippetAsmTest, SpansIncludeThoseOfFailedForms) {
    NameTable t = StdTable();
    // Forms 33, 34, 36 and 38 get some way before form 40 takes the statement.
    const CPtrArray* spans = AssembleSnippetToList("movaps xmm0,in0;", &t.names, &t.offsets);
    ExpectSpans(spans, {{0, 3, kMagenta},
                        {0, 3, kMagenta},
                        {0, 3, kMagenta},
                        {0, 6, kMagenta},
                        {7, 11, kBlue},
                        {0, 6, kMagenta},
                        {7, 11, kBlue},
                        {12, 15, kGreen},
                        {15, 16, kWhite}});

    // A missing name gets no span; the declared name always does.
    spans = AssembleSnippetToList("  float g=2;", nullptr, nullptr);
    ExpectSpans(spans, {{2, 7, kMagenta}, {8, 9, kGreen}, {10, 11, kYellow}, {11, 12, kWhite}});

    // The next call replaces the list; clearing empties it.
    spans = AssembleSnippetToList("ret;", nullptr, nullptr);
    ExpectSpans(spans, {{3, 4, kWhite}});
    ClearAssemblerFormats();
    EXPECT_EQ(spans->GetSize(), 0);
}

} // namespace
