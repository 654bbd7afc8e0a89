// Every instruction form and declaration of the stream assembly language, with its bytes and
// recorded uses, and the size pass agreeing with the code pass.
#include <gtest/gtest.h>

#include <string>

#include "asm/ass_forms.h"
#include "ass_test_util.h"

using asstest::AssembleText;

namespace {

// "Z" stands for a zero placeholder, "SINE", "SAW" and "TRI" for the tables' addresses.
std::string Expand(const std::string& s) {
    // Splits the pattern at blanks, swaps each placeholder word for its bytes and joins the result
    // with single blanks, the layout Hex produces. Hex32 puts the low byte first, so "05 SINE"
    // becomes 05 followed by four bytes of the address, low byte leading. Any other word passes
    // through unchanged. Callers run AssembleText first, because that is what sets up the wave
    // tables.
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        // The last word has no blank after it, so it ends at the end of the string. The step to j
        // + 1 then moves past the end and stops the loop.
        if (j == std::string::npos)
            j = s.size();
        std::string w = s.substr(i, j - i);
        if (w == "Z")
            w = "00 00 00 00";
        else if (w == "SINE")
            w = asstest::Hex32(CCode::TableAddress(kTableSine));
        else if (w == "SAW")
            w = asstest::Hex32(CCode::TableAddress(kTableSaw));
        else if (w == "TRI")
            w = asstest::Hex32(CCode::TableAddress(kTableTriangle));
        // Two blanks in a row give an empty word, which must not add a separator, since the result
        // is compared character by character. An empty pattern gives an empty result.
        if (!w.empty()) {
            if (!out.empty())
                out += ' ';
            out += w;
        }
        i = j + 1;
    }
    return out;
}

struct FormCase {
    // Also the index into the seen array of the coverage test, so it must stay within 0 to 107
    // unless that array grows too. Several rows may share a number, for example one per register.
    int form; // 0 for the added fldcw, fnstcw and or-int forms
    // Without a stage statement the code lands in buffer 1. Labels and float declarations may
    // stand in front, because they add no bytes.
    const char* text;
    const char* bytes;
    // Empty when the text leaves no variable behind. The two rows of form 36 show the difference:
    // "fld v[eax];" writes its placeholder either way, but only a v declared beforehand gets a
    // use, whereas a plain "fld v[2];" creates the variable itself.
    const char* vars;   // variables with their uses: name/type@stage.offset.lane
    // For "add eax,sine;" this is "1@1/1": kind 1, at position 1 just behind the opcode byte 05,
    // in buffer 1.
    const char* tables; // table uses: kind@position/stage
};

// xmmD is xmm3 and xmmS xmm5 throughout, so a swapped register shows in the bytes.
const FormCase kForms[] = {
    {1, "addps xmm3,xmm5;", "0F 58 DD", "", ""},
    {2, "addps xmm3,v;", "0F 58 9D Z", "v/1@1.3.0", ""},
    {3, "addpd xmm3,v;", "66 0F 58 9D Z", "v/4@1.4.0", ""},
    {4, "add eax,ebx;", "03 C3", "", ""},
    {5, "add eax,7;", "05 07 00 00 00", "", ""},
    {5, "add ebx,-2;", "81 C3 FE FF FF FF", "", ""},
    {5, "add eax,sine;", "05 SINE", "", "1@1/1"},
    {5, "add ebx,triangle;", "81 C3 TRI", "", "3@2/1"},
    {6, "add eax,v[2];", "03 85 Z", "v/1@1.2.2", ""},
    {7, "andnps xmm3,xmm5;", "0F 55 DD", "", ""},
    {8, "andps xmm3,xmm5;", "0F 54 DD", "", ""},
    {9, "andps xmm3,v;", "0F 54 9D Z", "v/1@1.3.0", ""},
    {10, "and eax,0x1F;", "25 1F 00 00 00", "", ""},
    {10, "and ecx,255;", "81 E1 FF 00 00 00", "", ""},
    {10, "and ebx,0xFFFFFFFF;", "81 E3 FF FF FF FF", "", ""},
    {10, "and ecx,sawtooth;", "81 E1 SAW", "", "2@2/1"},
    {11, "call eax;", "FF D0", "", ""},
    {12, "cmp eax,100;", "3D 64 00 00 00", "", ""},
    {13, "cmp eax,ebx;", "3B C3", "", ""},
    {13, "cmp ebx,eax;", "3B D8", "", ""},
    {14, "cmpps xmm3,xmm5,6;", "0F C2 DD 06", "", ""},
    {15, "cmpps xmm3,v,1;", "0F C2 9D Z 01", "v/1@1.3.0", ""},
    {16, "cvtps2dq xmm3,xmm5;", "66 0F 5B DD", "", ""},
    {17, "cvtdq2ps xmm3,xmm5;", "0F 5B DD", "", ""},
    {18, "cvtps2dq xmm3,v;", "66 0F 5B 9D Z", "v/1@1.4.0", ""},
    {19, "cvtdq2ps xmm3,v;", "0F 5B 9D Z", "v/1@1.3.0", ""},
    {20, "cvtps2pd xmm3,xmm5;", "0F 5A DD", "", ""},
    {21, "cvtpd2ps xmm3,xmm5;", "66 0F 5A DD", "", ""},
    {22, "cvtpd2dq xmm3,xmm5;", "F2 0F E6 DD", "", ""},
    {23, "cvtdq2pd xmm3,xmm5;", "F3 0F E6 DD", "", ""},
    {24, "divps xmm3,xmm5;", "0F 5E DD", "", ""},
    {25, "divps xmm3,v;", "0F 5E 9D Z", "v/1@1.3.0", ""},
    {26, "fild v[2];", "DB 85 Z", "v/1@1.2.2", ""},
    {27, "fistp v[2];", "DB 9D Z", "v/1@1.2.2", ""},
    {28, "fist v[2];", "DB 95 Z", "v/1@1.2.2", ""},
    {29, "fild [eax];", "DF 00", "", ""},
    {30, "fld1;", "D9 E8", "", ""},
    {31, "fld st(3);", "D9 C3", "", ""},
    {32, "fldlg2;", "D9 EC", "", ""},
    {0, "fldcw v[1];", "D9 AD Z", "v/1@1.2.1", ""},
    {33, "fld v[2];", "D9 85 Z", "v/1@1.2.2", ""},
    {34, "dfld v[2];", "DD 85 Z", "v/4@1.2.2", ""},
    {35, "fld [eax];", "D9 00", "", ""},
    {36, "float v=1;fld v[eax];", "D9 84 05 Z", "v/1@1.3.0", ""},
    {36, "fld v[eax];", "D9 84 05 Z", "", ""},
    {37, "fstp st(1);", "DD D9", "", ""},
    {38, "fscale;", "D9 FD", "", ""},
    {39, "fstp [eax];", "D9 18", "", ""},
    {40, "fsin;", "D9 FE", "", ""},
    {41, "fsincos;", "D9 FB", "", ""},
    {42, "fsub;", "DE E9", "", ""},
    {43, "float v=1;fstp v[eax];", "D9 9C 05 Z", "v/1@1.3.0", ""},
    {44, "fstp v[2];", "D9 9D Z", "v/1@1.2.2", ""},
    {45, "dfstp v[2];", "DD 9D Z", "v/4@1.2.2", ""},
    {46, "fst v[2];", "D9 95 Z", "v/1@1.2.2", ""},
    {47, "f2xm1;", "D9 F0", "", ""},
    {48, "fyl2x;", "D9 F1", "", ""},
    {49, "frndint;", "D9 FC", "", ""},
    {50, "fprem;", "D9 F8", "", ""},
    {51, "fcos;", "D9 FF", "", ""},
    {52, "fptan;", "D9 F2", "", ""},
    {0, "fnstcw v[3];", "D9 BD Z", "v/1@1.2.3", ""},
    {53, "fxch;", "D9 C9", "", ""},
    {54, "fmul;", "DE C9", "", ""},
    {55, "fadd;", "DE C1", "", ""},
    {56, "inc [eax];", "FF 00", "", ""},
    {57, "top:jnz top;", "0F 85 FA FF FF FF", "", ""},
    {58, "top:jz top;", "0F 84 FA FF FF FF", "", ""},
    {59, "top:jg top;", "0F 8F FA FF FF FF", "", ""},
    {60, "top:jng top;", "0F 8E FA FF FF FF", "", ""},
    {61, "top:jl top;", "0F 8C FA FF FF FF", "", ""},
    {62, "top:jnl top;", "0F 8D FA FF FF FF", "", ""},
    {63, "jnz 12;", "0F 85 0C 00 00 00", "", ""},
    {64, "maxps xmm3,xmm5;", "0F 5F DD", "", ""},
    {65, "maxps xmm3,v;", "0F 5F 9D Z", "v/1@1.3.0", ""},
    {66, "minps xmm3,xmm5;", "0F 5D DD", "", ""},
    {67, "minps xmm3,v;", "0F 5D 9D Z", "v/1@1.3.0", ""},
    {68, "movd eax,xmm3;", "66 0F 7E D8", "", ""},
    {69, "mov [eax],ebp;", "89 28", "", ""},
    {69, "mov [eax],ebx;", "89 18", "", ""},
    {69, "mov [ebx],eax;", "89 03", "", ""},
    {69, "mov [ebx],edx;", "89 13", "", ""},
    {70, "mov eax,[ebp+8];", "8B 85 08 00 00 00", "", ""},
    {71, "mov eax,ecx;", "8B C1", "", ""},
    {71, "mov ebx,eax;", "8B D8", "", ""},
    {71, "mov ecx,eax;", "8B C8", "", ""},
    {71, "mov ebp,edi;", "8B EF", "", ""},
    {72, "mov eax,v[1];", "8B 85 Z", "v/1@1.2.1", ""},
    {72, "mov ebx,v[1];", "8B 9D Z", "v/1@1.2.1", ""},
    {72, "mov ecx,v[1];", "8B 8D Z", "v/1@1.2.1", ""},
    {73, "mov v[1],eax;", "89 85 Z", "v/1@1.2.1", ""},
    {73, "mov v[1],ebx;", "89 9D Z", "v/1@1.2.1", ""},
    {74, "mov eax,5;", "B8 05 00 00 00", "", ""},
    {74, "mov ebx,sawtooth;", "BB SAW", "", "2@1/1"},
    {75, "mov eax,[eax];", "8B 00", "", ""},
    {75, "mov ebx,[eax];", "8B 18", "", ""},
    {75, "mov ecx,[eax];", "8B 08", "", ""},
    {76, "mov [eax],3;", "C7 00 03 00 00 00", "", ""},
    {76, "mov [eax],sine;", "C7 00 SINE", "", "1@2/1"},
    {77, "minps xmm3,[eax];", "0F 5D 18", "", ""},
    {77, "minps xmm3,[ebx];", "0F 5D 1B", "", ""},
    {78, "movaps [eax],xmm5;", "0F 29 28", "", ""},
    {78, "movaps [ebx],xmm5;", "0F 29 2B", "", ""},
    {79, "movaps xmm3,[eax];", "0F 28 18", "", ""},
    {79, "movaps xmm3,[ebx];", "0F 28 1B", "", ""},
    {80, "float v=1;movaps v[eax],xmm5;", "0F 29 AC 05 Z", "v/1@1.4.0", ""},
    {81, "float v=1;movaps xmm3,v[eax];", "0F 28 9C 05 Z", "v/1@1.4.0", ""},
    {82, "movaps xmm3,xmm5;", "0F 28 DD", "", ""},
    {83, "movaps v,xmm5;", "0F 29 AD Z", "v/1@1.3.0", ""},
    {84, "movaps xmm3,v;", "0F 28 9D Z", "v/1@1.3.0", ""},
    {85, "paddd xmm3,v;", "66 0F FE 9D Z", "v/1@1.4.0", ""},
    {86, "pand xmm3,v;", "66 0F DB 9D Z", "v/1@1.4.0", ""},
    {87, "pcmpgtd xmm3,xmm5;", "66 0F 66 DD", "", ""},
    {88, "pslld xmm3,23;", "66 0F 72 F3 17", "", ""},
    {89, "mulps xmm3,xmm5;", "0F 59 DD", "", ""},
    {90, "mulps xmm3,v;", "0F 59 9D Z", "v/1@1.3.0", ""},
    {91, "or ebx,ecx;", "0B D9", "", ""},
    {0, "or eax,256;", "0D 00 01 00 00", "", ""},
    {92, "orps xmm3,xmm5;", "0F 56 DD", "", ""},
    {93, "orps xmm3,v;", "0F 56 9D Z", "v/1@1.3.0", ""},
    {94, "push eax;push ecx;push ebx;push ebp;", "50 51 53 55", "", ""},
    {95, "pop eax;pop ecx;pop ebx;pop ebp;", "58 59 5B 5D", "", ""},
    {96, "rcpps xmm3,xmm5;", "0F 53 DD", "", ""},
    {97, "rdtsc;", "0F 31", "", ""},
    {98, "ret;", "C3", "", ""},
    {99, "shl eax,4;", "C1 E0 04", "", ""},
    {100, "shr eax,9;", "C1 E8 09", "", ""},
    {101, "sub ecx,eax;", "2B C8", "", ""},
    {102, "subps xmm3,xmm5;", "0F 5C DD", "", ""},
    {103, "sub eax,1;", "2D 01 00 00 00", "", ""},
    {103, "sub eax,triangle;", "2D TRI", "", "3@1/1"},
    {104, "subps xmm3,v;", "0F 5C 9D Z", "v/1@1.3.0", ""},
    {105, "subpd xmm3,v;", "66 0F 5C 9D Z", "v/4@1.4.0", ""},
    {106, "sqrtps xmm3,xmm5;", "0F 51 DD", "", ""},
    {107, "shufps xmm3,xmm5,27;", "0F C6 DD 1B", "", ""},
};

TEST(AssForms, EveryFormWritesItsBytesAndUses) {
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(c.text);
        auto a = AssembleText(c.text);
        // The buffers are made exactly as large as the size pass measured, so a size counted too
        // small shows up here as an overflow status.
        EXPECT_EQ(a.status, AssStatus::Ok);
        // Expand must come after AssembleText, which has made sure by then that the tables exist.
        EXPECT_EQ(a.Bytes(1), Expand(c.bytes)) << "form " << c.form;
        EXPECT_EQ(a.Vars(), c.vars);
        EXPECT_EQ(a.Tables(), c.tables);
        // The left side comes from MeasureCode and the right side from what AssembleCode wrote, so
        // this compares the two passes independently of the expected bytes.
        EXPECT_EQ(a.sizes[1], a.code->GetStageLength(1));
        // None of the rows switches stage, so nothing may be counted for the other three buffers.
        EXPECT_EQ(a.sizes[0] + a.sizes[2] + a.sizes[3], 0);
    }
}

TEST(AssForms, TheCaseTableCoversEveryNumberedForm) {
    // Indexed directly by form number: 107 is the last valid index, and a form 108 would need a
    // larger array here and a higher bound in the loop below.
    bool seen[108] = {};
    for (const FormCase& c : kForms)
        seen[c.form] = true;
    // Starts at 1 because slot 0 only collects the rows for the added forms, which have no number
    // to cover.
    for (int n = 1; n <= 107; ++n)
        EXPECT_TRUE(seen[n]) << "form " << n;
}

TEST(AssForms, Declarations) {
    struct Case {
        const char* text;
        // Variables are written as name/type followed by their contents, separated by blanks. A
        // float array reads "a/2[4]k1v0.5": type 2, four elements, fill kind 1 with the value 0.5.
        // Kind 0 has no fill, and kind 2 is followed by the random range, as in "r0.25..2".
        const char* expect; // what the code object holds afterwards
    } cases[] = {
        {"float gain=0.5;", "gain/1=0.5"},
        {"float g=-1.5e1;", "g/1=-15"},
        {"int n=7;", "n/3=7"},
        {"int t=sine;", "t/3=SINE"},
        {"float a[4];", "a/2[4]k0"},
        {"float a[4]=0.5;", "a/2[4]k1v0.5"},
        {"float a[4]=rand(0.25,2);", "a/2[4]k2r0.25..2"},
        // A fill belongs to its own declaration only.
        {"float a[2]=0.5;float b[3];", "a/2[2]k1v0.5 b/2[3]k0"},
        {"float a[2]=rand(1,3);float b[3];", "a/2[2]k2r1..3 b/2[3]k0"},
        {"streamin in0;polyin in1;monoin in2;polyboolin in3;streamboolin in4;memin in5;",
         "in:in0=39,in1=5,in2=6,in3=25,in4=44,in5=35"},
        {"streamout out0;polyout out1;monoout out2;polyboolout out3;streamboolout out4;",
         "out:out0=39,out1=5,out2=6,out3=25,out4=44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = AssembleText(c.text);
        // Declarations only create entries in the code object, so both the written length and the
        // measured size stay zero.
        EXPECT_EQ(a.code->GetStageLength(1), 0);
        EXPECT_EQ(a.sizes[1], 0);
        std::string got;
        for (int i = 0; i < a.code->GetVarCount(); ++i) {
            CVar* v = a.code->GetVar(i);
            if (!got.empty())
                got += ' ';
            got += v->m_name.str() + "/" + std::to_string(v->m_nType);
            char buf[64];
            if (auto* f = dynamic_cast<CVarFloat*>(v)) {
                // %g drops trailing zeros and exponents that are not needed, so "-1.5e1" is
                // expected back as "-15".
                std::snprintf(buf, sizeof buf, "=%g", f->m_fValue);
                got += buf;
            } else if (auto* n = dynamic_cast<CVarInt*>(v)) {
                // An int initialised with a table word holds the table's address, which differs
                // between runs, so it is printed as a word instead of a number. The test against
                // zero keeps an ordinary 0 from being taken for a missing table address.
                got += n->m_nValue == int(CCode::TableAddress(kTableSine)) && n->m_nValue != 0
                           ? "=SINE"
                           : "=" + std::to_string(n->m_nValue);
            } else if (auto* arr = dynamic_cast<CVarFloatArray*>(v)) {
                got += "[" + std::to_string(arr->m_nCount) + "]k" + std::to_string(arr->m_nInitKind);
                if (arr->m_nInitKind == kFillConstant) {
                    std::snprintf(buf, sizeof buf, "v%g", arr->m_fInitValue);
                    got += buf;
                } else if (arr->m_nInitKind == kFillRandom) {
                    std::snprintf(buf, sizeof buf, "r%g..%g", arr->m_fRandMin, arr->m_fRandMax);
                    got += buf;
                }
            }
        }
        // Pairs names[i] with types[i], so the two arrays must run in parallel. For two inputs the
        // result looks like "in0=39,in1=5".
        auto list = [](const CStringArray& names, const CWordArray& types) {
            std::string s;
            for (int i = 0; i < names.GetSize(); ++i)
                s += (i ? "," : "") + names[i].str() + "=" + std::to_string(types[i]);
            return s;
        };
        // The prefix appears only when there are entries. No separator is put before it, which is
        // enough as long as a case declares either variables, inputs or outputs, but not a
        // mixture.
        if (a.code->m_inputNames.GetSize())
            got += "in:" + list(a.code->m_inputNames, a.code->m_inputTypes);
        if (a.code->m_outputNames.GetSize())
            got += "out:" + list(a.code->m_outputNames, a.code->m_outputTypes);
        EXPECT_EQ(got, c.expect);
    }
}

// One statement of each form with concrete operands, from the form table itself.
std::string Example(const AssForm& f, int i) {
    // The blank after the mnemonic stays even without operands, giving "ret ;", which is valid
    // because separators may stand between any tokens.
    std::string s = f.mnemonic;
    s += ' ';
    // The order matters: the register keys of the form table are used as indices into this list.
    const char* regs[] = {"eax", "ebx", "ecx", "edx", "ebp", "edi"};
    // Stays -1 for a form whose rows name no register; such a form must not have a register
    // operand, as the key would be used as an index below.
    int regKey = -1;
    for (const AssRow& r : f.rows)
        if (r.regKey >= 0) {
            // i modulo the number of rows picks the row, so a caller can reach a given row by
            // choosing i accordingly.
            regKey = f.rows[i % f.rows.size()].regKey;
            break;
        }
    for (AssOperand op : f.operands) {
        switch (op) {
        case kOpComma:
            s += ',';
            break;
        case kOpXmmD:
            s += "xmm" + std::to_string(i % 8);
            break;
        case kOpXmmS:
            // The offset of 3 keeps source and destination different for every i, for example xmm6
            // and xmm1 for i = 6, so both register fields are exercised.
            s += "xmm" + std::to_string((i + 3) % 8);
            break;
        case kOpReg:
            s += regs[regKey];
            break;
        case kOpRegDst:
            // A register pair is packed into one key as destination * 8 + source. Key 10 gives 10
            // / 8 = 1, ebx, as destination and 10 % 8 = 2, ecx, as source.
            s += regs[regKey / 8];
            break;
        case kOpRegSrc:
            s += regs[regKey % 8];
            break;
        case kOpMemReg:
            s += std::string("[") + regs[regKey] + "]";
            break;
        case kOpMemRegDst:
            s += std::string("[") + regs[regKey / 8] + "]";
            break;
        case kOpMemRegSrc:
            s += std::string("[") + regs[regKey % 8] + "]";
            break;
        case kOpVar:
            // Only v0 to v4 are produced, matching the five floats that the size pass test
            // declares at the top of its text.
            s += "v" + std::to_string(i % 5);
            break;
        case kOpVarLane:
            s += "v" + std::to_string(i % 5) + "[" + std::to_string(i % 4) + "]";
            break;
        case kOpVarEax:
            s += "v" + std::to_string(i % 5) + "[eax]";
            break;
        case kOpInt:
            s += std::to_string(i % 100);
            break;
        case kOpTableInt:
            // Odd values of i give a table word and even ones a plain number, so both kinds of
            // immediate turn up.
            s += i % 2 ? "sine" : std::to_string(i);
            break;
        case kOpHexTableInt:
            // Cycles through the three spellings this operand takes: hexadecimal, table word and
            // decimal.
            s += i % 3 == 0 ? "0x1F" : i % 3 == 1 ? "triangle" : "12";
            break;
        case kOpLabel:
            // Both names must be defined somewhere in the text, because a jump to a missing label
            // ends the code pass.
            s += i % 2 ? "top" : "bottom";
            break;
        case kOpDigit:
            s += std::to_string(i % 8);
            break;
        case kOpStI:
            s += "st(" + std::to_string(i % 8) + ")";
            break;
        case kOpEbpInt:
            s += "[ebp+" + std::to_string(i * 4) + "]";
            break;
        case kOpLitEax:
            s += "eax";
            break;
        }
    }
    return s + ";";
}

TEST(AssForms, SizePassEqualsCodePassOnEveryForm) {
    // Every row of every form, spread over all four stages, with labels in each stage.
    std::string text = "top: float v0=1; float v1=2; float v2=3; float v3=4; float v4=5;\n";
    int i = 0;
    // Stage numbers are not buffer numbers throughout: "stage 1" fills buffer 2 and "stage 2"
    // fills buffer 1, while 0 and 3 keep their number. Each stage is visited once, so all four
    // buffers are filled, and stage 3 has to stay last for the checks on the final label.
    int stages[] = {0, 1, 2, 3};
    for (int round = 0; round < 4; ++round) {
        text +=
            "stage " + std::to_string(stages[round]) + "; /* stage */ top" + std::to_string(round) + ":\n";
        for (const AssForm& f : AssForms()) {
            if (f.sizeOnly)
                continue;
            // Example is called with r + i * rows, which leaves r when divided by the row count,
            // so every row is reached while i still varies the other operands. With 3 rows, r = 1
            // and i = 7 the argument is 22, and 22 % 3 is 1. The spelling behind each statement is
            // a comment that both passes must skip.
            for (size_t r = 0; r < f.rows.size(); ++r, ++i)
                text += Example(f, int(r) + i * int(f.rows.size())) + " // " + f.spelling + "\n";
        }
        // Each round ends with its own "bottom", so the name is defined four times and recorded
        // four times.
        text += "bottom:";
    }
    auto a = AssembleText(text);
    EXPECT_EQ(a.status, AssStatus::Ok);
    int total = 0;
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(a.sizes[s], a.code->GetStageLength(s)) << "stage " << s;
        total += a.sizes[s];
    }
    // Equal sizes alone would also hold if both passes stopped early, so a minimum average of more
    // than 500 bytes per buffer is required.
    EXPECT_GT(total, 4 * 500);
    // One "top", the four labels top0 to top3 and four times "bottom" make nine.
    EXPECT_EQ(a.names.GetSize(), 9);
    // The text ends in stage 3: the whole text was taken.
    EXPECT_EQ(a.names[a.names.GetSize() - 1], "bottom");
    // The last label stands behind the final statement of stage 3, so its position must equal the
    // full size of that buffer.
    EXPECT_EQ(a.positions[a.positions.GetSize() - 1], a.sizes[3]);
}

} // namespace
