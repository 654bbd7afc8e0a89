// Exact result texts of the DSP code compiler: syntax, declarations, expressions, functions,
// element access and blocks, in both number formats and both index forms.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code_reference.h"
#include "codelang/code_lang.h"
#include "common/app_options.h"
#include "engine/engine_env.h"

namespace {

// Lines joined with "\r\n" after each.
std::string L(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\r\n";
    return s;
}

// Hands the text over as a begin and end pointer. The defaults pick the short number format and
// the cvtps2dq index form, the same as in TextCase.
std::string Compile(const std::string& text, bool exact = false, bool sse2 = true) {
    return CAssEasyCode::Parse(text.data(), text.data() + text.size(), exact, sse2);
}

// One program with the full text it must compile to. exact selects the number format and sse2 the
// index conversion, and both are passed on to Compile unchanged.
struct TextCase {
    const char* name;
    std::string program;
    std::string expected;
    bool exact = false;
    bool sse2 = true;
};

// Builds per-lane code: the whole group of lines is written for lane 0, then again for lanes 1 to
// 3. The first "[0]" of a line gets the lane's digit, so "fld kvIntVarTemp[0];" becomes "fld
// kvIntVarTemp[2];" in the third round, and lines without it repeat as they are.
std::string Lanes(std::initializer_list<const char*> lines) {
    std::string s;
    for (int lane = 0; lane < 4; ++lane)
        for (const char* l : lines) {
            std::string line = l;
            std::size_t at = line.find("[0]");
            // A single character is overwritten, which works because lane numbers stay below 10.
            if (at != std::string::npos)
                line[at + 1] = char('0' + lane);
            s += line + "\r\n";
        }
    return s;
}

// Expected code for reading one array element into kvIntVarTemp, lane by lane. An element is four
// floats, so the byte offset is index * 16 + lane * 4: index 1 in lane 2 gives 16 + 8 = 24. The
// text opens with "push eax;" but has no matching pop, because the result is loaded into a
// register before the pop; the caller appends both lines.
std::string ReadLanes(const char* array) {
    std::string s = "push eax;\r\n";
    for (int lane = 0; lane < 4; ++lane) {
        s += "mov eax,kvIntVarArrayIndex[" + std::to_string(lane) + "];\r\nshl eax,4;\r\n";
        // Lane 0 has offset 0 and the compiler writes no add for it, so the expected text must
        // leave the line out too.
        if (lane)
            s += "add eax," + std::to_string(4 * lane) + ";\r\n";
        s += std::string("fld ") + array + "[eax];\r\nfstp kvIntVarTemp[" + std::to_string(lane) + "];\r\n";
    }
    return s;
}

// Expected table lookup for a phase already scaled to 65536 steps a period. fistp rounds the phase
// to an integer, the mask wraps it, and the shift by 2 turns the entry number into a byte offset.
// An input of 1.25 scales to 81920, which the mask brings to 16384, the same entry as for 0.25.
std::string SineLanes() {
    return Lanes({"fld kvIntVarTemp[0];", "fistp kvIntVarTemp[0];", "mov eax,kvIntVarTemp[0];", "and eax,65535;",
                  "shl eax,2;", "add eax,sine;", "fld [eax];", "fstp kvIntVarTemp[0];"});
}

// What kAbcdDecl compiles to; the two must change together. A scalar without an initialiser comes
// out with "=0".
const std::string kAbcd = L({"float a=0;", "float b=0;", "float c=0;", "float d=0;"});
const char* const kAbcdDecl = "float a, b, c, d; ";

// Builds the case table anew for each caller. The names are more than labels:
// OtherModesWhereTheyCannotMatter picks cases by them.
std::vector<TextCase> Cases() {
    std::vector<TextCase> v;
    // Leaves exact and sse2 at their defaults; cases that need another mode are pushed to v
    // directly.
    auto add = [&](const char* name, std::string program, std::string expected) {
        TextCase c;
        c.name = name;
        c.program = std::move(program);
        c.expected = std::move(expected);
        v.push_back(c);
    };
    add("Empty", "", "");
    // The stream declaration leads the text and has no line end, although it was written after the
    // scalar. The literal 2 becomes a declared constant F2, since the instructions take their
    // operands from registers or named memory.
    add("Example", "float a=0.5; polyout o; o=a*2;",
        "polyout o;" + L({"float a=0.5;", "float F2=2;", "movaps xmm0,a;", "mulps xmm0,F2;",
                           "//Assignment> sLeft=xmm0", "movaps o,xmm0;"}));
    // movaps cannot copy from memory to memory, so the value passes through xmm0.
    add("MemoryToMemory", "float a, b; a=b;",
        L({"float a=0;", "float b=0;", "//Assignment> sLeft=b", "movaps xmm0,b;", "movaps a,xmm0;"}));
    // Constants are named by value, so 2 and 2.0 share F2 and it is declared once.
    add("SameConstantOnce", "float a; a=2+2.0;",
        L({"float a=0;", "float F2=2;", "movaps xmm0,F2;", "addps xmm0,F2;", "//Assignment> sLeft=xmm0",
           "movaps a,xmm0;"}));
    // The repeated name is dropped along with its initialiser, and a keeps the 0 of its first
    // declaration.
    add("FirstDeclarationWins", "float a, a=3;", L({"float a=0;"}));
    // An initialiser carries over to later arrays of the same declaration that have none. Each
    // array also gets a float holding its last index, 3 for size 4 and 7 for size 8, and these
    // bounds stand before the arrays.
    add("ArrayInitialiserRepeats", "float b1[4]=rand(0,1), b2[8];",
        L({"float b1max=3;", "float b2max=7;", "float b1[4]=rand(0,1);", "float b2[8]=rand(0,1);"}));
    add("ArrayValueInitialiser", "float q[2]=-1.5, r[3];",
        L({"float qmax=1;", "float rmax=2;", "float q[2]=-1.5;", "float r[3]=-1.5;"}));
    // The bracketed sum is computed first, into xmm0. The left operand is still in memory, so it
    // is loaded into a new register and the result ends in xmm1.
    add("SumThenProduct", std::string(kAbcdDecl) + "a=a*(b+c);",
        kAbcd + L({"movaps xmm0,b;", "addps xmm0,c;", "movaps xmm1,a;", "mulps xmm1,xmm0;",
                   "//Assignment> sLeft=xmm1", "movaps a,xmm1;"}));
    // With both operands in registers the result stays in the left one and no copy is made.
    add("TwoSums", std::string(kAbcdDecl) + "a=(a+b)*(c+d);",
        kAbcd + L({"movaps xmm0,a;", "addps xmm0,b;", "movaps xmm1,c;", "addps xmm1,d;", "mulps xmm0,xmm1;",
                   "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // Parsed as b + (c > d). Predicate 6 of cmpps is "not less or equal", which stands for ">" and
    // also holds when an operand is NaN.
    add("ComparisonBindsTighterThanSum", std::string(kAbcdDecl) + "a = b + c > d;",
        kAbcd + L({"movaps xmm0,c;", "cmpps xmm0,d,6;", "movaps xmm1,b;", "addps xmm1,xmm0;",
                   "//Assignment> sLeft=xmm1", "movaps a,xmm1;"}));
    // A left operand in a register with a right one in memory is copied to a new register first,
    // so xmm1 carries the result and xmm0 keeps the sum. The register counts in the tests below
    // depend on this.
    add("ParenthesisedSumCompared", std::string(kAbcdDecl) + "a = (b + c) > d;",
        kAbcd + L({"movaps xmm0,b;", "addps xmm0,c;", "movaps xmm1,xmm0;", "cmpps xmm1,d,6;",
                   "//Assignment> sLeft=xmm1", "movaps a,xmm1;"}));
    // The comparison sets each lane to all ones or all zeros, so the mask leaves either d or 0 in
    // that lane.
    add("ComparisonThenMask", std::string(kAbcdDecl) + "a = b < c & d;",
        kAbcd + L({"movaps xmm0,b;", "cmpps xmm0,c,1;", "movaps xmm1,xmm0;", "andps xmm1,d;",
                   "//Assignment> sLeft=xmm1", "movaps a,xmm1;"}));
    // One statement for each operator, and every statement starts again at xmm0. ">=" is predicate
    // 5, "not less than", the counterpart of 6 for ">".
    add("OperatorCodes", std::string(kAbcdDecl) + "a=b-c;a=b/c;a=b|c;a=b==c;a=b<=c;a=b!=c;a=b>=c;",
        kAbcd + L({"movaps xmm0,b;", "subps xmm0,c;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
                   "movaps xmm0,b;", "divps xmm0,c;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
                   "movaps xmm0,b;", "orps xmm0,c;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
                   "movaps xmm0,b;", "cmpps xmm0,c,0;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
                   "movaps xmm0,b;", "cmpps xmm0,c,2;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
                   "movaps xmm0,b;", "cmpps xmm0,c,4;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
                   "movaps xmm0,b;", "cmpps xmm0,c,5;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // A sign directly before digits belongs to the number, so b*-1 uses the constant FM1. A minus
    // before a name is no operand: the compilation ends at "a = -b" and the a=c after it leaves no
    // code.
    add("UnaryMinusStops", std::string(kAbcdDecl) + "a=0-b; a=b*-1; a = -b; a=c;",
        kAbcd + L({"float F0=0;", "float FM1=-1;", "movaps xmm0,F0;", "subps xmm0,b;", "//Assignment> sLeft=xmm0",
                   "movaps a,xmm0;", "movaps xmm0,b;", "mulps xmm0,FM1;", "//Assignment> sLeft=xmm0",
                   "movaps a,xmm0;"}));
    // The divisor is loaded first so that the dividend is on top of the x87 stack, where fprem
    // expects it. The first fstp stores the remainder and "fstp st(0);" pops the divisor, leaving
    // the stack balanced for the next lane. fprem truncates the quotient, so the result takes the
    // dividend's sign.
    add("RemainderMemory", "float a, b; a=a%b;",
        L({"float kvIntVarTemp=0.0;", "float kvIntVarTemp2=0.0;", "float a=0;", "float b=0;", "movaps xmm0,a;",
           "movaps kvIntVarTemp,xmm0;", "movaps xmm0,b;", "movaps kvIntVarTemp2,xmm0;"}) +
            Lanes({"fld kvIntVarTemp2[0];", "fld kvIntVarTemp[0];", "fprem;", "fstp kvIntVarTemp[0];",
                   "fstp st(0);"}) +
            L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // Both sums are finished before either is spilled, so the operands can lie in registers until
    // the lane code needs them in memory.
    add("RemainderRegisters", "float a, b; a=(a+b)%(b+a);",
        L({"float kvIntVarTemp=0.0;", "float kvIntVarTemp2=0.0;", "float a=0;", "float b=0;", "movaps xmm0,a;",
           "addps xmm0,b;", "movaps xmm1,b;", "addps xmm1,a;", "movaps kvIntVarTemp,xmm0;",
           "movaps kvIntVarTemp2,xmm1;"}) +
            Lanes({"fld kvIntVarTemp2[0];", "fld kvIntVarTemp[0];", "fprem;", "fstp kvIntVarTemp[0];",
                   "fstp st(0);"}) +
            L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // x is a prefix of xs, so the lookup must not settle for the scalar. The index is clamped to 0
    // and xsmax as a float before it is converted, so an index of 9 would read element 3.
    add("LongestArrayName", "float x, xs[4], y; y = xs[1];",
        L({"float kvIntVarTemp=0.0;", "int kvIntVarArrayIndex=0;", "float kvIntVarZero=0;", "float x=0;",
           "float xsmax=3;", "float y=0;", "float F1=1;", "float xs[4];", "//ArrayIndexFrom> sLeft=F1",
           "movaps xmm0,F1;", "maxps xmm0,kvIntVarZero;", "minps xmm0,xsmax;", "cvtps2dq xmm0,xmm0;",
           "movaps kvIntVarArrayIndex,xmm0;"}) +
            ReadLanes("xs") + L({"movaps xmm0,kvIntVarTemp;", "pop eax;", "//Assignment> sLeft=xmm0", "movaps y,xmm0;"}));
    // Reading x[1] from a scalar ends the compilation, and so the valid y=x after it is missing as
    // well. Writing to x[1] is accepted, see ScalarNameTakenAsArrayTarget.
    add("ScalarIsNoElementRead", "float x, y; y = x[1]; y=x;", L({"float x=0;", "float y=0;"}));
    // A declared name at the start of gain2 is not enough to make it an operand; neither this
    // statement nor the next leaves code.
    add("NoWholeWordCheck", "float gain, y; y = gain2; y = gain;", L({"float gain=0;", "float y=0;"}));
    // The name counts as the function where an argument list follows and as the variable
    // elsewhere, even inside its own call.
    add("MaxAsNameAndFunction", "float max, b; b = max; b = max(max, b);",
        L({"float max=0;", "float b=0;", "//Assignment> sLeft=max", "movaps xmm0,max;", "movaps b,xmm0;",
           "movaps xmm0,b;", "maxps xmm0,max;", "//Assignment> sLeft=xmm0", "movaps b,xmm0;"}));
    // Declarations must come before the first statement. The second float ends the compilation, so
    // b is neither declared nor assigned.
    add("DeclarationAfterStatementStops", "float a; a=a; float b; b=a;",
        L({"float a=0;", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps a,xmm0;"}));
    // Keywords are matched by case.
    add("CapitalFloatIsNoDeclaration", "Float a;", "");
    add("StageFourRefused", "float a; stage(4){ a=a; }", L({"float a=0;"}));
    // Comments and line ends between tokens leave no trace in the result, even inside a
    // declaration.
    add("CommentsAnywhere", "float /*x*/ a // c\r\n , /* */ b ;\r\n// end\r\nb = /**/ a ;",
        L({"float a=0;", "float b=0;", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps b,xmm0;"}));
    // Blanks inside a stream declaration are copied through, while those between declarations are
    // dropped.
    add("StreamDeclarationsAsTyped", "streamin  in1 ; monoout out;polyboolin g;",
        "streamin  in1 ;monoout out;polyboolin g;");
    // The product was already written when the operand after "+" turned out to be missing. It
    // stays, but without a store it changes no variable.
    add("UnfinishedStatementKeepsItsCode", "float a, b; a=b+a; b=a*a+",
        L({"float a=0;", "float b=0;", "movaps xmm0,b;", "addps xmm0,a;", "//Assignment> sLeft=xmm0",
           "movaps a,xmm0;", "movaps xmm0,a;", "mulps xmm0,a;"}));
    // Here the bad operand comes first in its expression, so the stopped statement has written
    // nothing.
    add("UndeclaredNameStops", "float a; a=a+a; a=zz;",
        L({"float a=0;", "movaps xmm0,a;", "addps xmm0,a;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // Each declarator is recorded as it is read, so a and b survive the missing comma.
    add("DeclaratorStaysWhenDeclarationUnfinished", "float a, b c;", L({"float a=0;", "float b=0;"}));
    // 6.103
    add("Sqrt", "float a; a=sqrt(a); a=sqrt(a+a);",
        L({"float a=0;", "movaps xmm0,a;", "sqrtps xmm0,xmm0;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;",
           "movaps xmm0,a;", "addps xmm0,a;", "sqrtps xmm0,xmm0;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // fldlg2 loads log10(2) and fyl2x multiplies it by the base 2 logarithm of the value, which
    // gives the base 10 logarithm: for 100 that is 0.30103 * 6.64386 = 2.
    add("Log10Memory", "float a; a=log10(a);",
        L({"float kvIntVarTemp=0.0;", "float a=0;", "movaps xmm0,a;", "movaps kvIntVarTemp,xmm0;"}) +
            Lanes({"fldlg2;", "fld kvIntVarTemp[0];", "fyl2x;", "fstp kvIntVarTemp[0];"}) +
            L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // frndint follows the rounding mode of the x87 control word, and the value stays in the
    // register it came in.
    add("RndintRegister", "float a; a=rndint(a*a);",
        L({"float kvIntVarTemp=0.0;", "float a=0;", "movaps xmm0,a;", "mulps xmm0,a;", "movaps kvIntVarTemp,xmm0;"}) +
            Lanes({"fld kvIntVarTemp[0];", "frndint;", "fstp kvIntVarTemp[0];"}) +
            L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}));
    // Unlike rndint, int copies a register argument to a new register first. fistp also rounds by
    // the control word instead of cutting off: in the default mode 2.7 becomes 3.
    add("IntRegisterTakesNewRegister", "float a; a=int(a*a);",
        L({"float kvIntVarTemp=0.0;", "float a=0;", "movaps xmm0,a;", "mulps xmm0,a;", "movaps xmm1,xmm0;",
           "movaps kvIntVarTemp,xmm1;"}) +
            Lanes({"fld kvIntVarTemp[0];", "fistp kvIntVarTemp[0];", "fild kvIntVarTemp[0];", "fstp kvIntVarTemp[0];"}) +
            L({"movaps xmm1,kvIntVarTemp;", "//Assignment> sLeft=xmm1", "movaps a,xmm1;"}));
    // Two calls share one declaration of F65536, while the lookup code is written out for each.
    add("Sin1", "float x, y; y = sin1(x); y = sin1(x);",
        L({"float kvIntVarTemp=0.0;", "float x=0;", "float y=0;", "float F65536=65536;", "movaps xmm0,x;",
           "mulps xmm0,F65536;", "movaps kvIntVarTemp,xmm0;"}) +
            SineLanes() + L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps y,xmm0;"}) +
            L({"movaps xmm0,x;", "mulps xmm0,F65536;", "movaps kvIntVarTemp,xmm0;"}) + SineLanes() +
            L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps y,xmm0;"}));
    // The cosine is the sine a quarter period on, and 65536 / 4 = 16384 entries: cos1(0) reads
    // entry 16384, the peak of the table.
    add("Cos1OfRegister", "float x, y; y = cos1(x+x);",
        L({"float kvIntVarTemp=0.0;", "float x=0;", "float y=0;", "float F65536=65536;", "float F16384=16384;",
           "movaps xmm0,x;", "addps xmm0,x;", "movaps xmm1,xmm0;", "mulps xmm1,F65536;", "addps xmm1,F16384;",
           "movaps kvIntVarTemp,xmm1;"}) +
            SineLanes() + L({"movaps xmm0,kvIntVarTemp;", "//Assignment> sLeft=xmm0", "movaps y,xmm0;"}));
    // Sine over cosine. The cosine is looked up first and must be loaded into xmm0 before the
    // second lookup, because both pass through kvIntVarTemp.
    add("Tan1", "float x, y; y = tan1(x);",
        L({"float kvIntVarTemp=0.0;", "float x=0;", "float y=0;", "float F65536=65536;", "float F16384=16384;",
           "movaps xmm0,x;", "mulps xmm0,F65536;", "addps xmm0,F16384;", "movaps kvIntVarTemp,xmm0;"}) +
            SineLanes() +
            L({"movaps xmm0,kvIntVarTemp;", "movaps xmm1,x;", "mulps xmm1,F65536;", "movaps kvIntVarTemp,xmm1;"}) +
            SineLanes() +
            L({"movaps xmm1,kvIntVarTemp;", "divps xmm1,xmm0;", "//Assignment> sLeft=xmm1", "movaps y,xmm1;"}));
    // With memory arguments the second is loaded and the first is the instruction's operand; with
    // registers the first stays the target. The order shows with NaN, where maxps and minps return
    // their source operand.
    add("MaxMin", "float a, b, y; y = max(a, b); y = min(a+b, b+a);",
        L({"float a=0;", "float b=0;", "float y=0;", "movaps xmm0,b;", "maxps xmm0,a;", "//Assignment> sLeft=xmm0",
           "movaps y,xmm0;", "movaps xmm0,a;", "addps xmm0,b;", "movaps xmm1,b;", "addps xmm1,a;",
           "minps xmm0,xmm1;", "//Assignment> sLeft=xmm0", "movaps y,xmm0;"}));
    // The index is worked out and stored before the value is copied. A value in memory goes
    // straight across by fld and fstp. With x = 5 the bound makes the index 1, and lane 3 is
    // written at 16 + 12 = 28, the last float of the 32 bytes of buf.
    add("ArrayWriteMemoryValue", "float x, buf[2]; buf[x] = x;",
        L({"float kvIntVarTemp=0.0;", "int kvIntVarArrayIndex=0;", "float kvIntVarZero=0;", "float x=0;",
           "float bufmax=1;", "float buf[2];", "//ArrayIndex> sLeft=x", "//ArrayIndex> m_sAssignVar=buf",
           "movaps xmm0,x;", "maxps xmm0,kvIntVarZero;", "minps xmm0,bufmax;", "cvtps2dq xmm0,xmm0;",
           "movaps kvIntVarArrayIndex,xmm0;", "//AssignmentArray> sLeft=x", "push eax;",
           "mov eax,kvIntVarArrayIndex[0];", "shl eax,4;", "fld x[0];", "fstp buf[eax];",
           "mov eax,kvIntVarArrayIndex[1];", "shl eax,4;", "add eax,4;", "fld x[1];", "fstp buf[eax];",
           "mov eax,kvIntVarArrayIndex[2];", "shl eax,4;", "add eax,8;", "fld x[2];", "fstp buf[eax];",
           "mov eax,kvIntVarArrayIndex[3];", "shl eax,4;", "add eax,12;", "fld x[3];", "fstp buf[eax];",
           "pop eax;"}));
    // The write side takes any declared name before "[". The bound xmax is used, yet the text has
    // no declaration for it.
    add("ScalarNameTakenAsArrayTarget", "float x; x[1] = 2;",
        L({"float kvIntVarTemp=0.0;", "int kvIntVarArrayIndex=0;", "float kvIntVarZero=0;", "float x=0;",
           "float F1=1;", "float F2=2;", "//ArrayIndex> sLeft=F1", "//ArrayIndex> m_sAssignVar=x",
           "movaps xmm0,F1;", "maxps xmm0,kvIntVarZero;", "minps xmm0,xmax;", "cvtps2dq xmm0,xmm0;",
           "movaps kvIntVarArrayIndex,xmm0;", "//AssignmentArray> sLeft=F2", "push eax;",
           "mov eax,kvIntVarArrayIndex[0];", "shl eax,4;", "fld F2[0];", "fstp x[eax];",
           "mov eax,kvIntVarArrayIndex[1];", "shl eax,4;", "add eax,4;", "fld F2[1];", "fstp x[eax];",
           "mov eax,kvIntVarArrayIndex[2];", "shl eax,4;", "add eax,8;", "fld F2[2];", "fstp x[eax];",
           "mov eax,kvIntVarArrayIndex[3];", "shl eax,4;", "add eax,12;", "fld F2[3];", "fstp x[eax];",
           "pop eax;"}));
    // The sample counter comes in ecx. For a power of two the count minus one is the mask, so the
    // body runs when the low four bits are 0, at samples 0, 16, 32 and so on.
    add("Hop16", "float a; hop(16){ a=a; }",
        L({"float a=0;", "mov eax,ecx;", "and eax,15;", "cmp eax,0;", "jnz end0;", "//Assignment> sLeft=a",
           "movaps xmm0,a;", "movaps a,xmm0;", "end0:"}));
    // 3 is no power of two, so there is no mask and the body runs at counter 0 alone. hop(1) needs
    // no test and uses up no label number, which is why hop(2) gets end1.
    add("Hop3And1", "float a; hop(3){ a=a; } hop(1){ a=a; } hop(2){}",
        L({"float a=0;", "mov eax,ecx;", "cmp eax,0;", "jnz end0;", "//Assignment> sLeft=a", "movaps xmm0,a;",
           "movaps a,xmm0;", "end0:", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps a,xmm0;",
           "mov eax,ecx;", "and eax,1;", "cmp eax,0;", "jnz end1;", "end1:"}));
    // A power of two too, but without a mask, so the body runs just while the counter itself is 0.
    add("Hop8192HasNoMask", "float a; hop(8192){}", L({"float a=0;", "mov eax,ecx;", "cmp eax,0;", "jnz end0;", "end0:"}));
    // Stopping inside a hop block still defines the label its jump needs.
    add("StopInsideHopKeepsTheLabel", "float a; hop(4){ a = a; a = zz; }",
        L({"float a=0;", "mov eax,ecx;", "and eax,3;", "cmp eax,0;", "jnz end0;", "//Assignment> sLeft=a",
           "movaps xmm0,a;", "movaps a,xmm0;", "end0:"}));
    // The outer push keeps the caller's eax. The inner pair saves the loop counter around the
    // body, which may use eax itself, as element access and hop do. The count runs from 4 down to
    // 0, tested after the body.
    add("Loop4", "float a; a=a; loop(4){ a = a+1; }",
        L({"float a=0;", "float F1=1;", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps a,xmm0;", "push eax;",
           "mov eax,4;", "start0:", "push eax;", "movaps xmm0,a;", "addps xmm0,F1;", "//Assignment> sLeft=xmm0",
           "movaps a,xmm0;", "pop eax;", "add eax,-1;", "cmp eax,0;", "jnz start0;", "pop eax;"}));
    // A single pass needs no counter, label or saved register, so the body stands alone.
    add("Loop1", "float a; loop(1){ a = a; }", L({"float a=0;", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps a,xmm0;"}));
    // One of the two identical assignments is left, and no loop frame: no push, start label or
    // jump. A stopped hop keeps its frame, as the case above shows.
    add("StopInsideLoopDropsEarlierCode", "float a; a=a; loop(2){ a = a; a = zz; }",
        L({"float a=0;", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps a,xmm0;"}));
    // After the block the text switches back with "stage2;", so later statements do not land in
    // the block's stage.
    add("Stage0", "float a; stage(0){ a = 0; }",
        L({"float a=0;", "float F0=0;", "stage0;", "//Assignment> sLeft=F0", "movaps xmm0,F0;", "movaps a,xmm0;",
           "stage2;"}));
    // start and end labels are numbered separately, and neither count restarts after a stage
    // block; a repeated number would define the same label twice.
    add("LabelsCountOnAcrossBlocks", "float a; stage(3){ loop(2){} hop(4){} } loop(3){} hop(2){}",
        L({"float a=0;", "stage3;", "push eax;", "mov eax,2;", "start0:", "push eax;", "pop eax;", "add eax,-1;",
           "cmp eax,0;", "jnz start0;", "pop eax;", "mov eax,ecx;", "and eax,3;", "cmp eax,0;", "jnz end0;",
           "end0:", "stage2;", "push eax;", "mov eax,3;", "start1:", "push eax;", "pop eax;", "add eax,-1;",
           "cmp eax,0;", "jnz start1;", "pop eax;", "mov eax,ecx;", "and eax,1;", "cmp eax,0;", "jnz end1;",
           "end1:"}));
    // Number formats.
    add("ConstantNames", "float a; a=0.5+-2+1e-5+1e6+.5+2.;",
        L({"float a=0;", "float F0P5=0.5;", "float FM2=-2;", "float F1eM05=1e-05;", "float F1eA06=1e+06;",
           "float F2=2;"}) +
            L({"movaps xmm0,F0P5;", "addps xmm0,FM2;", "movaps xmm1,xmm0;", "addps xmm1,F1eM05;",
               "movaps xmm2,xmm1;", "addps xmm2,F1eA06;", "movaps xmm3,xmm2;", "addps xmm3,F0P5;",
               "movaps xmm4,xmm3;", "addps xmm4,F2;", "//Assignment> sLeft=xmm4", "movaps a,xmm4;"}));
    // The short format prints six significant digits, so 0.33333334 loses two.
    add("ThirdInGFormat", "float a=0.33333334, b=0.1;", L({"float a=0.333333;", "float b=0.1;"}));
    // Without digits after it the e is not part of the number: 1 is taken, and the declarator
    // already read stays.
    add("ExponentNeedsDigits", "float a=1e;", L({"float a=1;"}));
    // Constant names follow the number format as well, so the option changes the names in the
    // instructions along with the declared values.
    v.push_back({"ExactThird", "float a=0.33333334, b=0.1; a=0.33333334*0.1;",
                 L({"float a=0.33333334;", "float b=0.1;", "float F0P33333334=0.33333334;", "float F0P1=0.1;",
                    "movaps xmm0,F0P33333334;", "mulps xmm0,F0P1;", "//Assignment> sLeft=xmm0", "movaps a,xmm0;"}),
                 true});
    // The float nearest to 0.7 is about 0.699999988, which comes out as 0.69999999; 0.1 and 0.2
    // keep their short form at that precision. The numbers inside rand are formatted the same way.
    v.push_back({"ExactArrayInitialisers", "float q[2]=rand(0.1,0.2), r[3]=0.7;",
                 L({"float qmax=1;", "float rmax=2;", "float q[2]=rand(0.1,0.2);", "float r[3]=0.69999999;"}), true});
    // x87 index forms.
    v.push_back({"X87Read", "float x, buf[4], y; y = buf[x];",
                 L({"float kvIntVarTemp=0.0;", "int kvIntVarArrayIndex=0;", "float kvIntVarZero=0;", "float x=0;",
                    "float bufmax=3;", "float y=0;", "float buf[4];", "//ArrayIndexFrom> sLeft=x", "movaps xmm0,x;",
                    "maxps xmm0,kvIntVarZero;", "minps xmm0,bufmax;", "movaps kvIntVarTemp,xmm0;"}) +
                     Lanes({"fld kvIntVarTemp[0];", "fistp kvIntVarArrayIndex[0];"}) + ReadLanes("buf") +
                     L({"movaps xmm0,kvIntVarTemp;", "pop eax;", "//Assignment> sLeft=xmm0", "movaps y,xmm0;"}),
                 false, false});
    // The inner read and the outer write share kvIntVarTemp and kvIntVarArrayIndex. That works
    // because the read has ended in xmm0 before the index of the write is stored.
    v.push_back({"X87Write", "float buf[4]; buf[buf[0]+1] = 1;",
                 L({"float kvIntVarTemp=0.0;", "int kvIntVarArrayIndex=0;", "float kvIntVarZero=0;",
                    "float bufmax=3;", "float F0=0;", "float F1=1;", "float buf[4];", "//ArrayIndexFrom> sLeft=F0",
                    "movaps xmm0,F0;", "maxps xmm0,kvIntVarZero;", "minps xmm0,bufmax;",
                    "movaps kvIntVarTemp,xmm0;"}) +
                     Lanes({"fld kvIntVarTemp[0];", "fistp kvIntVarArrayIndex[0];"}) + ReadLanes("buf") +
                     L({"movaps xmm0,kvIntVarTemp;", "pop eax;", "movaps xmm1,xmm0;", "addps xmm1,F1;",
                        "//ArrayIndex> sLeft=xmm1", "//ArrayIndex> m_sAssignVar=buf", "movaps xmm0,xmm1;",
                        "maxps xmm0,kvIntVarZero;", "minps xmm0,bufmax;", "movaps kvIntVarTemp,xmm0;"}) +
                     Lanes({"fld kvIntVarTemp[0];", "fistp kvIntVarArrayIndex[0];"}) +
                     L({"//AssignmentArray> sLeft=F1", "push eax;"}) + [] {
                         // Written as a loop because Lanes cannot leave out the add for lane 0.
                         std::string s;
                         for (int lane = 0; lane < 4; ++lane) {
                             s += "mov eax,kvIntVarArrayIndex[" + std::to_string(lane) + "];\r\nshl eax,4;\r\n";
                             if (lane)
                                 s += "add eax," + std::to_string(4 * lane) + ";\r\n";
                             s += "fld F1[" + std::to_string(lane) + "];\r\nfstp buf[eax];\r\n";
                         }
                         return s + "pop eax;\r\n";
                     }(),
                 false, false});
    return v;
}

TEST(CodeCompilerText, ExactResults) {
    for (const TextCase& c : Cases())
        EXPECT_EQ(Compile(c.program, c.exact, c.sse2), c.expected) << c.name << ": " << c.program;
}

// A case without element access compiles alike in both index forms; a case whose numbers print
// alike in both formats compiles alike with the option on and off.
TEST(CodeCompilerText, OtherModesWhereTheyCannotMatter) {
    // Flips one mode at a time, so a difference can be traced to that mode.
    for (const TextCase& c : Cases()) {
        // Element access always stores its index in kvIntVarArrayIndex, so a text without that
        // name has no conversion that could depend on sse2.
        if (c.expected.find("kvIntVarArrayIndex") == std::string::npos) {
            EXPECT_EQ(Compile(c.program, c.exact, !c.sse2), c.expected) << c.name;
        }
        const std::string other = Compile(c.program, !c.exact, c.sse2);
        // "Third" matches ThirdInGFormat and ExactThird. A new case whose numbers print
        // differently in the two formats has to be named here, or the equality below fails.
        const bool formatted = std::string(c.name).find("Third") != std::string::npos ||
                               std::string(c.name) == "ExactArrayInitialisers" ||
                               std::string(c.name) == "ConstantNames";
        // The listed cases must differ, which also shows that the option has an effect.
        if (formatted)
            EXPECT_NE(other, c.expected) << c.name;
        else
            EXPECT_EQ(other, c.expected) << c.name;
    }
}

TEST(CodeCompilerText, IndexFormsDifferOnlyInConversion) {
    const std::string program = "float x, buf[4], y; y = buf[x]; y = 2;";
    const std::string sse2 = Compile(program, false, true);
    const std::string x87 = Compile(program, false, false);
    EXPECT_NE(sse2.find("cvtps2dq"), std::string::npos);
    EXPECT_EQ(x87.find("cvtps2dq"), std::string::npos);
    EXPECT_NE(x87.find("fistp kvIntVarArrayIndex[3];"), std::string::npos);
    // The program calls no function, so the one use of this spill would be the x87 conversion; its
    // absence shows that the index is converted inside the register.
    EXPECT_EQ(sse2.find("movaps kvIntVarTemp,xmm0;"), std::string::npos);
    EXPECT_NE(x87.find("movaps kvIntVarTemp,xmm0;"), std::string::npos);
}

// The entry reads the option and the processor flag.
TEST(CodeCompilerText, EntryReadsOptionAndFlag) {
    // Both settings are shared by the whole process, so their old values are kept and put back.
    CAppOptions* options = GetAppOptions();
    const bool exact = options->m_displayExactFloats;
    const BYTE sse2 = g_hasSse2;
    options->m_displayExactFloats = true;
    g_hasSse2 = 0;
    CString out = CompileCodeToAsm("float b[2], y=0.33333334; y = b[y];");
    // Restored before the checks, so nothing after the call runs with the changed settings.
    options->m_displayExactFloats = exact;
    g_hasSse2 = sse2;
    EXPECT_NE(std::strstr(out.GetString(), "float y=0.33333334;"), nullptr);
    EXPECT_EQ(std::strstr(out.GetString(), "cvtps2dq"), nullptr);
    EXPECT_NE(std::strstr(out.GetString(), "fistp kvIntVarArrayIndex[0];"), nullptr);
}

// Nine live registers: nothing past the eighth is named, the code ends at that statement.
TEST(CodeCompilerText, NinthRegisterEndsTheCompilation) {
    // Each round costs two registers: the sum is copied to a new one and the product takes
    // another. Round one uses xmm0 and xmm1, round four xmm6 and xmm7, and round five would need
    // xmm8.
    std::string expr = "a";
    for (int i = 0; i < 5; ++i)
        expr = "a*(" + expr + "+a)";
    const std::string nine = "float a; a = " + expr + "; a = a;";
    const std::string out = Compile(nine);
    // The flag describes the latest compilation, so it has to be read before Compile is called
    // again.
    EXPECT_TRUE(CAssEasyCode::LastStoppedOnRegisters());
    EXPECT_EQ(out.find("xmm8"), std::string::npos);
    EXPECT_EQ(out.find("//Assignment>"), std::string::npos) << "neither statement is completed";
    EXPECT_NE(out.find("xmm7"), std::string::npos);
    // One level less (two registers a level) fits in eight registers.
    std::string fits = "a";
    // Four rounds use exactly xmm0 to xmm7, the largest nesting of this shape that compiles.
    for (int i = 0; i < 4; ++i)
        fits = "a*(" + fits + "+a)";
    const std::string ok = Compile("float a; a = " + fits + "; a = a;");
    EXPECT_FALSE(CAssEasyCode::LastStoppedOnRegisters());
    EXPECT_NE(ok.find("//Assignment> sLeft=a"), std::string::npos);
}

// An array size outside the int range ends the compilation and is told; a size that fits is not.
TEST(CodeCompilerText, ArraySizeOutOfRangeIsTold) {
    // The sizes are one far too long, one just above the largest int and one just below the
    // smallest.
    for (const char* text : {"float a[99999999999999999999], b; b = 1;", "float a[2147483648]; a[0] = 1;",
                             "float a[-2147483649]; a[0] = 1;"}) {
        Compile(text);
        EXPECT_TRUE(CAssEasyCode::LastStoppedOnArraySize()) << text;
    }
    // The largest int is still accepted, and this compilation must clear the flag left set by the
    // loop.
    const std::string out = Compile("float a[2147483647], b; b = 1;");
    EXPECT_FALSE(CAssEasyCode::LastStoppedOnArraySize());
    EXPECT_NE(out.find("float a[2147483647];"), std::string::npos);
    EXPECT_NE(out.find("movaps b,"), std::string::npos) << "the statement after it is compiled";
}

// Nested element reads each index and read their own array.
TEST(CodeCompilerText, NestedElementReadsKeepTheirArrays) {
    const std::string out = Compile("float a[4], b[2], y; y = a[b[1]];");
    const std::size_t inner = out.find("minps xmm0,bmax;");
    // The pattern leaves out the register, so it finds the outer clamp whichever register holds
    // the inner result.
    const std::size_t outer = out.find("amax;\r\ncvtps2dq");
    ASSERT_NE(inner, std::string::npos);
    ASSERT_NE(outer, std::string::npos);
    // The inner index must be clamped first, since its element is the value the outer index is
    // made from.
    EXPECT_LT(inner, outer);
    EXPECT_LT(out.find("fld b[eax];"), out.find("fld a[eax];"));
}

TEST(CodeCompilerText, DeepNestingEndsTheTextNotTheStack) {
    // The nesting must end the compilation like any other bad statement: the assignment before it
    // stays and the deep one leaves nothing.
    std::string deep = "float a; a = a; a = " + std::string(100000, '(') + "a" + std::string(100000, ')') + ";";
    const std::string out = Compile(deep);
    EXPECT_EQ(out, L({"float a=0;", "//Assignment> sLeft=a", "movaps xmm0,a;", "movaps a,xmm0;"}));
}

TEST(CodeCompilerText, OutOfRangeIntegersAreRefused) {
    // A size past the int range ends the compilation there and is told, declaring nothing; so
    // does one below a single element.
    for (const char* text :
         {"float a[2147483648];", "float a[-2147483648];", "float a[0];", "float a[-1];"}) {
        // -2147483648 does fit an int and is refused for being below 1, like 0 and -1. The bound
        // is not declared either.
        EXPECT_EQ(Compile(text), "") << text;
        EXPECT_TRUE(CAssEasyCode::LastStoppedOnArraySize()) << text;
    }
    // The smallest size allowed: its bound is 0, so every index is clamped to the single element.
    EXPECT_EQ(Compile("float a[1];"), L({"float amax=0;", "float a[1];"}));
    EXPECT_FALSE(CAssEasyCode::LastStoppedOnArraySize());
}

} // namespace

namespace {

// Reads in the value of an array assignment keep the written element's index.
TEST(CodeCompilerText, ReadsInAnArrayValueUseTheirOwnIndex) {
    // The index of a[i] is stored before the value is read. If b[i] used the same variable, it
    // would replace that index, and its larger bound would let i = 7 write past the two elements
    // of a.
    for (bool sse2 : {true, false}) {
        const std::string out = Compile("float a[2], b[8], i; a[i] = b[i];", false, sse2);
        // The second index variable is declared next to the first when a value needs it.
        EXPECT_NE(out.find("int kvIntVarArrayIndex=0;\r\nint kvIntVarReadIndex=0;\r\n"), std::string::npos);
        EXPECT_NE(out.find("mov eax,kvIntVarReadIndex[3];\r\nshl eax,4;\r\nadd eax,12;\r\nfld b[eax];"),
                  std::string::npos);
        // The store goes back to the index saved first and takes its value from kvIntVarTemp,
        // where the read left it.
        EXPECT_NE(out.find("mov eax,kvIntVarArrayIndex[3];\r\nshl eax,4;\r\nadd eax,12;\r\nfld kvIntVarTemp[3];\r\n"
                           "fstp a[eax];"),
                  std::string::npos);
        // Reads before the "=" of an assignment keep the usual index.
        EXPECT_EQ(Compile("float a[2], y; y = a[a[0]];", false, sse2).find("kvIntVarReadIndex"), std::string::npos);
    }
}

} // namespace

namespace {

// A scalar named like an access's bound could move the bound: the compilation ends at the access.
TEST(CodeCompilerText, AccessWithAProgramOwnBoundEndsTheCompilation) {
    // The program's amax came first, so the array adds no bound of its own. Everything before a[9]
    // is compiled; the assignment to a[9] and the amax = 1 after it are not.
    const std::string stop = L({"float amax=100;", "float F9=9;", "float a[4];", "//Assignment> sLeft=F9",
                                "movaps xmm0,F9;", "movaps amax,xmm0;"});
    EXPECT_EQ(Compile("float amax=100, a[4]; amax = 9; a[9] = 1; amax = 1;"), stop);
    // With the array first its own bound 3 stays and the program's 100 is dropped, yet the access
    // is still refused. F1 appears because the index was read before that.
    EXPECT_EQ(Compile("float a[4], amax=100; a[1] = 2;"), L({"float amax=3;", "float F1=1;", "float a[4];"}));
    // A stream input counts as such a name too, also for a scalar written like an array.
    EXPECT_EQ(Compile("polyin xmax; float x; x[3] = 1;", false, false), "polyin xmax;" + L({"float x=0;", "float F3=3;"}));
    // Without such a name the access compiles; a scalar's missing bound is made 0 by the assembler.
    EXPECT_NE(Compile("float x; x[3] = 1;").find("minps xmm0,xmax;"), std::string::npos);
}

} // namespace

namespace {

// The tokens of a program: names, numbers (a sign is part of a number after an operator or an
// opening), the two-character comparisons and single characters.
std::vector<std::string> Tokens(const std::string& text) {
    // Gives '\0' past the end, so looking one or two characters ahead needs no length check.
    const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Tells a sign from an operator: after a name, a number or a closing bracket "-" is an
        // operator, so "b-1" gives b, - and 1, while "(-1" gives ( and -1. The test for '.' covers
        // numbers such as "2.".
        const bool afterOperand = !tokens.empty() && (alnum(tokens.back().back()) || tokens.back() == ")" ||
                                                      tokens.back() == "]" || tokens.back().back() == '.');
        // A signed number must stay one token, since a separator between the sign and its digits
        // would change what is compiled.
        const bool sign = (c == '-' || c == '+') && (digit(at(i + 1)) || at(i + 1) == '.') && !afterOperand;
        std::size_t j = i + 1;
        if (std::isalpha(static_cast<unsigned char>(c))) {
            while (alnum(at(j)))
                ++j;
        } else if (digit(c) || c == '.' || sign) {
            while (digit(at(j)) || at(j) == '.')
                ++j;
            if (at(j) == 'e' || at(j) == 'E') {
                // e is the place of the first exponent digit: in "1e-5" j is 1 and e is 3. If no
                // digit stands there, j stays and the letter starts a token of its own.
                const std::size_t e = j + ((at(j + 1) == '-' || at(j + 1) == '+') ? 2 : 1);
                if (digit(at(e))) {
                    j = e;
                    while (digit(at(j)))
                        ++j;
                }
            }
        } else if (at(j) == '=' && std::strchr("<>=!", c)) {
            // Keeps "<=", ">=", "==" and "!=" whole; a separator inside them would make two
            // tokens.
            ++j;
        }
        // j is at least i + 1, so each round moves on and the loop ends.
        tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    return tokens;
}

// The tokens with the separator before, between and after them. A separator that begins with
// "/" after a "/" would make a line comment of both: a blank stands between them.
std::string Joined(const std::vector<std::string>& tokens, const std::string& sep) {
    std::string s = sep;
    for (const std::string& t : tokens)
        s += t + (t.back() == '/' && sep[0] == '/' ? " " : "") + sep;
    return s;
}

// White space and comments may stand between any two tokens: the compiled text is the same.
TEST(CodeCompilerText, SeparatorsMayStandBetweenAnyTwoTokens) {
    // Written by hand to bring array initialisers, signed and exponent numbers, nested blocks and
    // every function into one text.
    std::vector<std::string> programs = {
        "float a[4]=rand(-1,1), b[2]=-3, c=-1.5e-1, d; stage(0){ c = 1; } "
        "stage(2){ hop(4){ c = c + 1; } loop(3){ b[1] = b[0] + c; } d = a[c] * max(c, 2) + min(d, -0.5); } "
        "d = int(c) - rndint(d) / sqrt(c) % log10(c) + sin1(c) * cos1(d) - tan1(c); "
        "d = c <= d | c >= d & c != d;",
    };
    for (const coderef::Program& p : coderef::EveryConstructPrograms())
        programs.push_back(coderef::Text(p));
    // The fixed seed gives the same programs on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    coderef::Generator gen(rng);
    for (int i = 0; i < 40; ++i)
        programs.push_back(coderef::Text(gen.Make()));

    // The line comments carry their own line end, without which they would swallow the next token.
    // One ends in "\r\n" and the other in a bare "\n".
    const char* const separators[] = {" ", "\r\n\t", "/*n*/", "// c\r\n", " /* a */ // b\n "};
    for (const std::string& program : programs) {
        const std::vector<std::string> tokens = Tokens(program);
        // The reference is the program as first written, so the test compares spacings and does
        // not judge the code itself.
        const std::string expected = Compile(program);
        for (const char* sep : separators) {
            const std::string text = Joined(tokens, sep);
            EXPECT_EQ(Compile(text), expected) << text;
            EXPECT_FALSE(CAssEasyCode::LastStoppedOnArraySize()) << text;
        }
        // Asked after the separator loop, so a failing program is still tried with all five.
        if (HasFailure())
            return; // one program's texts tell the fault
    }
}

} // namespace
