// The DSP code compiler: grammar actions append stream assembly lines while the text is parsed.
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "codelang/code_lang.h"
#include "codelang/code_lang_grammar.h"
#include "common/app_options.h"
#include "engine/engine_env.h"

namespace {

using namespace codelang;

// A statement that needs a ninth live register ends the compilation there.
struct RegisterOverflow {};
// So does an element access whose bound a program could change (see CheckBound).
struct UnsafeBound {};
// And an array size below one element or outside the int range, which the caller refuses rather
// than cut down.
struct ArraySizeOutOfRange {};

enum InitMode { kInitNone, kInitValue, kInitRandom };

struct ArrayDecl {
    std::string name, size, init;
};

// Module state of one compilation; reset by the driver.
struct State {
    bool exact = false;
    bool sse2 = true;
    std::string code;        // instruction text
    std::string streamDecls; // input and output declarations as typed
    std::vector<std::pair<std::string, std::string>> scalars;
    std::vector<ArrayDecl> arrays;
    // An operand is a text: a register such as "xmm2", a declared scalar, or the name of a
    // literal's constant. IsReg tells the first kind from the others.
    std::vector<std::string> stack; // operands, top last
    // regs[n] is true while xmm n is taken. Alloc reads the flags, Mark and Free change them, and
    // EndStatement clears them all.
    bool regs[8] = {};
    bool usedTemp = false, usedTemp2 = false, usedIndex = false, usedZero = false;
    // Element reads in the value of an array assignment keep their indexes apart from the
    // index of the element being written.
    bool inArrayValue = false, usedReadIndex = false;
    float lastNumber = 0.0f;
    std::string declName, target;
    std::vector<std::string> scalarNames; // names the program declares as scalars
    // A stack, because an index may itself read an element: in a[b[i]] the inner b is pushed and
    // popped while a waits for its own index.
    std::vector<std::string> reading; // arrays being read, innermost last
    int size = 0;
    int initMode = kInitNone;
    float initValue = 0.0f, randMin = 0.0f, randMax = 1.0f;
    int hopCount = 0, loopCount = 0, stageDigit = 1, hopLabel = 0, loopLabel = 0;
    std::string savedCode, loopHeader;
    bool hopOpen = false; // a hop block's jump waits for its label
    int depth = 0;
    int intSlot = 0;
    bool overflow = false;
    bool badSize = false;
};

State g;
// Held apart from g, which Parse clears before it returns; both flags describe the latest Parse.
bool g_lastOverflow = false;
bool g_lastBadSize = false;

// An array size: an optional sign and decimal digits, any number of them. A size outside the int
// range ends the compilation (ArraySizeOutOfRange) instead of leaving the declarator to read a
// scalar and drop the rest of the text; so does one below 1, whose element accesses, clamped to
// size - 1, would reach outside the array.
struct array_size_parser : primitive<array_size_parser> {
    template <typename ScannerT>
    typename sp::parser_result<array_size_parser, ScannerT>::type parse(ScannerT const& scan) const {
        if (scan.at_end()) // skips separators
            return scan.no_match();
        const char* p = scan.first;
        int v = 0;
        bool outside = false;
        const char* q = ScanWhole(p, scan.last, &v, &outside);
        if (q == p)
            return scan.no_match();
        if (outside || v < 1)
            throw ArraySizeOutOfRange{};
        g.size = v;
        scan.first = q;
        return Hit(scan, p);
    }
};

void Emit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Emit(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the full length without the terminator, so a text that did not fit is
    // printed again into a buffer one byte larger. The first pass used up the argument list, which
    // has to be started anew.
    if (n >= int(sizeof buf)) {
        std::vector<char> big(std::size_t(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        g.code.append(big.data(), std::size_t(n));
    } else if (n > 0) {
        g.code.append(buf, std::size_t(n));
    }
}

std::string NumText(float v) {
    // The assembler reads no "inf": a literal past the float range reads as the same infinity.
    if (std::isinf(v))
        return v > 0 ? "1e39" : "-1e39";
    char buf[64];
    // The short form keeps six significant digits: 1234567 prints as 1.23457e+06, but with exact
    // set as 1234567. Literals that print alike also share one constant.
    std::snprintf(buf, sizeof buf, g.exact ? "%.8g" : "%g", double(v));
    return buf;
}

void DeclareScalar(const std::string& name, const std::string& value) {
    // The first declaration of a name wins and later ones are ignored, so Constant may ask for the
    // same literal as often as it likes.
    for (const auto& s : g.scalars)
        if (s.first == name)
            return;
    g.scalars.emplace_back(name, value);
}

// "F" and the printed value with "." "-" "+" spelled P, M, A; declared on first use.
std::string Constant(float v) {
    // The text has to become a variable name: 0.5 gives F0P5 and 1.23457e+06 gives F1P23457eA06.
    // The prefix keeps the name from starting with a digit.
    std::string text = NumText(v);
    std::string name = "F";
    for (char c : text)
        name += c == '.' ? 'P' : c == '-' ? 'M' : c == '+' ? 'A' : c;
    DeclareScalar(name, text);
    return name;
}

float ToFloat(const char* first, const char* last) {
    return float(std::strtod(std::string(first, last).c_str(), nullptr));
}

bool IsReg(const std::string& s) {
    return s.compare(0, 3, "xmm") == 0;
}
int RegOf(const std::string& s) {
    return s.back() - '0';
}
std::string RegName(int n) {
    return "xmm" + std::to_string(n);
}
int Alloc() {
    // Finds a free register without taking it. A caller that keeps a value there must call Mark
    // before the next Alloc, or both get the same one; ReadIndex and AssignScalar leave theirs
    // unmarked, since it is used up within the lines they emit.
    for (int i = 0; i < 8; ++i)
        if (!g.regs[i])
            return i;
    throw RegisterOverflow{};
}
void Mark(int n) {
    g.regs[n] = true;
}
void Free(const std::string& reg) {
    int n = RegOf(reg);
    if (n >= 0 && n < 8)
        g.regs[n] = false;
}
void EndStatement() {
    // No value stays in a register from one statement to the next, so all eight are free again and
    // results live on in variables. Clearing inArrayValue returns element reads to the ordinary
    // index variable.
    for (bool& r : g.regs)
        r = false;
    g.stack.clear();
    g.reading.clear();
    g.inArrayValue = false;
}

// The index variable of element reads at this point of the statement.
const char* ReadIndexName() {
    if (g.inArrayValue) {
        g.usedReadIndex = true;
        return "kvIntVarReadIndex";
    }
    g.usedIndex = true;
    return "kvIntVarArrayIndex";
}
std::string Top() {
    return g.stack.empty() ? std::string() : g.stack.back();
}

// Emits the lines for lane 0, then for lanes 1 to 3 with the lane digit in every "[0]".
void LaneLines(std::initializer_list<const char*> lines) {
    // The lane loop is the outer one, so a lane's whole sequence ends before the next begins. The
    // sequences passed in leave the x87 stack as they found it, and a new one must do the same or
    // entries pile up from lane to lane.
    for (int lane = 0; lane < 4; ++lane)
        for (const char* line : lines) {
            std::string s = line;
            for (std::size_t at = s.find("[0]"); at != std::string::npos; at = s.find("[0]", at + 3))
                s[at + 1] = char('0' + lane);
            g.code += s;
        }
}

// Binary operators: L second from the top, R the top.
void Binary(const char* mnemonic, const char* suffix) {
    if (g.stack.size() < 2)
        return;
    std::string r = g.stack.back();
    std::string l = g.stack[g.stack.size() - 2];
    // When both operands sit in registers, the left one takes the result and the right one is
    // freed. Otherwise the left is copied to a new register, so no variable is overwritten:
    // x=a*b+c forms a*b in xmm0, then copies xmm0 to xmm1 and adds c there, while xmm0 stays
    // marked until EndStatement.
    if (IsReg(l) && IsReg(r)) {
        Emit("%s %s,%s%s;\r\n", mnemonic, l.c_str(), r.c_str(), suffix);
        Free(r);
        g.stack.pop_back();
        return;
    }
    int n = Alloc();
    Emit("movaps xmm%d,%s;\r\n%s xmm%d,%s%s;\r\n", n, l.c_str(), mnemonic, n, r.c_str(), suffix);
    Mark(n);
    g.stack.pop_back();
    g.stack.back() = RegName(n);
}

void RemainderLanes() {
    // fprem divides st(0) by st(1), so the divisor is loaded first and the left operand on top of
    // it; the last line drops the divisor. The remainder takes the sign of the left operand: -7 %
    // 3 gives -1.
    LaneLines({"fld kvIntVarTemp2[0];\r\n", "fld kvIntVarTemp[0];\r\n", "fprem;\r\n", "fstp kvIntVarTemp[0];\r\n",
               "fstp st(0);\r\n"});
}

void Remainder() {
    if (g.stack.size() < 2)
        return;
    g.usedTemp = g.usedTemp2 = true;
    std::string r = g.stack.back();
    std::string l = g.stack[g.stack.size() - 2];
    if (IsReg(l) && IsReg(r)) {
        Emit("movaps kvIntVarTemp,%s;\r\n", l.c_str());
        Emit("movaps kvIntVarTemp2,%s;\r\n", r.c_str());
        RemainderLanes();
        Emit("movaps %s,kvIntVarTemp;\r\n", l.c_str());
        Free(r);
        g.stack.pop_back();
        return;
    }
    int n = Alloc();
    Emit("movaps xmm%d,%s;\r\nmovaps kvIntVarTemp,xmm%d;\r\n", n, l.c_str(), n);
    Emit("movaps xmm%d,%s;\r\nmovaps kvIntVarTemp2,xmm%d;\r\n", n, r.c_str(), n);
    RemainderLanes();
    Emit("movaps xmm%d,kvIntVarTemp;\r\n", n);
    Mark(n);
    g.stack.pop_back();
    g.stack.back() = RegName(n);
}

// One-argument functions that go through kvIntVarTemp lane by lane; X register keeps its place.
void TempFunction(std::initializer_list<const char*> lanes) {
    if (g.stack.empty())
        return;
    g.usedTemp = true;
    std::string x = g.stack.back();
    if (IsReg(x)) {
        Emit("movaps kvIntVarTemp,%s;\r\n", x.c_str());
        LaneLines(lanes);
        Emit("movaps %s,kvIntVarTemp;\r\n", x.c_str());
        return;
    }
    int n = Alloc();
    Mark(n);
    Emit("movaps xmm%d,%s;\r\nmovaps kvIntVarTemp,xmm%d;\r\n", n, x.c_str(), n);
    LaneLines(lanes);
    Emit("movaps xmm%d,kvIntVarTemp;\r\n", n);
    g.stack.back() = RegName(n);
}

void Sqrt() {
    if (g.stack.empty())
        return;
    std::string x = g.stack.back();
    if (IsReg(x)) {
        Emit("sqrtps %s,%s;\r\n", x.c_str(), x.c_str());
        return;
    }
    int n = Alloc();
    Mark(n);
    Emit("movaps xmm%d,%s;\r\nsqrtps xmm%d,xmm%d;\r\n", n, x.c_str(), n, n);
    g.stack.back() = RegName(n);
}

void Int() {
    if (g.stack.empty())
        return;
    g.usedTemp = true;
    std::string x = g.stack.back();
    // A new register is taken even when x is in one. fistp rounds by the x87 control word, so
    // under its default, nearest with ties to even, int(2.7) gives 3 and int(2.5) gives 2.
    int n = Alloc();
    Mark(n);
    Emit("movaps xmm%d,%s;\r\nmovaps kvIntVarTemp,xmm%d;\r\n", n, x.c_str(), n);
    LaneLines({"fld kvIntVarTemp[0];\r\n", "fistp kvIntVarTemp[0];\r\n", "fild kvIntVarTemp[0];\r\n",
               "fstp kvIntVarTemp[0];\r\n"});
    Emit("movaps xmm%d,kvIntVarTemp;\r\n", n);
    g.stack.back() = RegName(n);
}

// x times 65536 (plus a quarter period for the cosine) to a table entry, per lane, into kvIntVarTemp.
void TableLookup(int n, const std::string& x, bool cosine) {
    std::string full = Constant(65536.0f);
    std::string quarter = cosine ? Constant(16384.0f) : std::string();
    // One period is x from 0 to 1. For x = 1.25 the product is 81920, the mask 65535 leaves 16384,
    // the same entry as for 0.25, and the shift by 2 makes it a byte offset of 65536 into
    // four-byte entries. A negative x wraps as well: -0.25 gives -16384 and then 49152. The
    // emitted lines overwrite eax without saving it.
    Emit("movaps xmm%d,%s;\r\nmulps xmm%d,%s;\r\n", n, x.c_str(), n, full.c_str());
    if (cosine)
        Emit("addps xmm%d,%s;\r\n", n, quarter.c_str());
    Emit("movaps kvIntVarTemp,xmm%d;\r\n", n);
    LaneLines({"fld kvIntVarTemp[0];\r\n", "fistp kvIntVarTemp[0];\r\n", "mov eax,kvIntVarTemp[0];\r\n",
               "and eax,65535;\r\n", "shl eax,2;\r\n", "add eax,sine;\r\n", "fld [eax];\r\n",
               "fstp kvIntVarTemp[0];\r\n"});
}

void SinCos(bool cosine) {
    if (g.stack.empty())
        return;
    Constant(65536.0f);
    if (cosine)
        Constant(16384.0f);
    g.usedTemp = true;
    std::string x = g.stack.back();
    int n = Alloc();
    Mark(n);
    TableLookup(n, x, cosine);
    if (IsReg(x)) {
        Emit("movaps %s,kvIntVarTemp;\r\n", x.c_str());
        return;
    }
    Emit("movaps xmm%d,kvIntVarTemp;\r\n", n);
    g.stack.back() = RegName(n);
}

void Tan() {
    if (g.stack.empty())
        return;
    Constant(65536.0f);
    Constant(16384.0f);
    g.usedTemp = true;
    std::string x = g.stack.back();
    // Cosine and sine are looked up one after the other from the same x. The first result has to
    // move to its register before the second lookup reuses kvIntVarTemp; the quotient stays in s,
    // so c is freed.
    int c = Alloc();
    Mark(c);
    TableLookup(c, x, true);
    Emit("movaps xmm%d,kvIntVarTemp;\r\n", c);
    int s = Alloc();
    Mark(s);
    TableLookup(s, x, false);
    Emit("movaps xmm%d,kvIntVarTemp;\r\n", s);
    Emit("divps xmm%d,xmm%d;\r\n", s, c);
    g.regs[c] = false;
    g.stack.back() = RegName(s);
}

void MaxMin(const char* mnemonic) {
    if (g.stack.size() < 2)
        return;
    std::string b = g.stack.back();
    std::string a = g.stack[g.stack.size() - 2];
    if (IsReg(a) && IsReg(b)) {
        Emit("%s %s,%s;\r\n", mnemonic, a.c_str(), b.c_str());
        g.stack.pop_back();
        Free(b);
        return;
    }
    int n = Alloc();
    Emit("movaps xmm%d,%s;\r\n%s xmm%d,%s;\r\n", n, b.c_str(), mnemonic, n, a.c_str());
    Mark(n);
    g.stack.pop_back();
    g.stack.back() = RegName(n);
}

// The bound of an access to name is the variable name + "max", declared with the array. When the
// program declares that name as a scalar of its own, it can give it any value (or its own value
// wins), and the access could leave the array: the compilation ends at that statement.
void CheckBound(const std::string& name) {
    // For an array buf the bound is bufmax. With "float bufmax=9, buf[4];" DeclareScalar would
    // keep the 9 and drop the 3 that ArrayDeclared adds, and the clamp in IndexTail would let
    // index 9 through.
    const std::string bound = name + "max";
    for (const std::string& s : g.scalarNames)
        if (s == bound)
            throw UnsafeBound{};
}

// Clamps the index in register n to the array and converts it into kvIntVarArrayIndex.
void IndexTail(int n, const std::string& array, const char* index) {
    g.usedZero = true;
    // The clamp comes before the conversion. For buf[4] an index of -2 becomes 0 and 9 becomes 3.
    // maxps yields its second operand when the first is NaN, so such an index becomes 0, which
    // depends on the zero being the second operand and on this step coming first. The conversion
    // rounds, so under the default mode 1.7 reads element 2.
    Emit("maxps xmm%d,kvIntVarZero;\r\nminps xmm%d,%smax;\r\n", n, n, array.c_str());
    if (g.sse2) {
        Emit("cvtps2dq xmm%d,xmm%d;\r\nmovaps %s,xmm%d;\r\n", n, n, index, n);
        return;
    }
    g.usedTemp = true;
    Emit("movaps kvIntVarTemp,xmm%d;\r\n", n);
    for (int lane = 0; lane < 4; ++lane)
        Emit("fld kvIntVarTemp[%d];\r\nfistp %s[%d];\r\n", lane, index, lane);
}

void ReadIndex() {
    if (g.stack.empty() || g.reading.empty())
        return;
    std::string i = g.stack.back();
    CheckBound(g.reading.back());
    Emit("//ArrayIndexFrom> sLeft=%s\r\n", i.c_str());
    int n = Alloc();
    Emit("movaps xmm%d,%s;\r\n", n, i.c_str());
    IndexTail(n, g.reading.back(), ReadIndexName());
    g.stack.pop_back();
}

// Per lane: element address of the lane in eax, then the load or store line.
void ElementLanes(const char* const* perLane, int count, const std::string& subst, const char* index) {
    for (int lane = 0; lane < 4; ++lane) {
        // An element holds four lanes of four bytes, so the index times 16 plus 4 times the lane
        // is the byte offset: index 2, lane 3 gives 44. ReadElement and AssignArray save eax
        // around these lines.
        Emit("mov eax,%s[%d];\r\nshl eax,4;\r\n", index, lane);
        if (lane)
            Emit("add eax,%d;\r\n", lane * 4);
        for (int k = 0; k < count; ++k) {
            std::string line = perLane[k];
            std::size_t at = line.find("%s");
            if (at != std::string::npos)
                line.replace(at, 2, subst);
            if (line.find("kvIntVarTemp[0]") != std::string::npos) {
                std::size_t z = line.find("[0]");
                if (z != std::string::npos)
                    line[z + 1] = char('0' + lane);
            }
            g.code += line;
        }
    }
}

void ReadElement() {
    if (g.reading.empty())
        return;
    // The name is popped at the closing bracket, which lets an enclosing read find its own array
    // on top again. ReadIndexName gives the same variable as it did in ReadIndex, because
    // inArrayValue does not change between the two.
    std::string array = g.reading.back();
    g.reading.pop_back();
    g.usedTemp = true;
    const char* index = ReadIndexName();
    g.code += "push eax;\r\n";
    const char* lines[] = {"fld %s[eax];\r\n", "fstp kvIntVarTemp[0];\r\n"};
    ElementLanes(lines, 2, array, index);
    int n = Alloc();
    Mark(n);
    Emit("movaps xmm%d,kvIntVarTemp;\r\npop eax;\r\n", n);
    g.stack.push_back(RegName(n));
}

void WriteIndex() {
    if (g.stack.empty())
        return;
    std::string i = g.stack.back();
    CheckBound(g.target);
    Emit("//ArrayIndex> sLeft=%s\r\n//ArrayIndex> m_sAssignVar=%s\r\n", i.c_str(), g.target.c_str());
    // xmm0 can be used without Alloc: the index is the one operand of the statement so far, and
    // after IndexTail it lives in memory. From here to EndStatement element reads use the other
    // index variable, or they would overwrite this one before AssignArray needs it.
    Emit("movaps xmm0,%s;\r\n", i.c_str());
    g.usedIndex = true;
    IndexTail(0, g.target, "kvIntVarArrayIndex");
    g.stack.pop_back();
    g.inArrayValue = true;
}

void AssignArray() {
    g.usedTemp = g.usedIndex = true;
    std::string v = Top();
    Emit("//AssignmentArray> sLeft=%s\r\n", v.c_str());
    if (IsReg(v)) {
        Emit("movaps kvIntVarTemp,%s;\r\npush eax;\r\n", v.c_str());
        const char* lines[] = {"fld kvIntVarTemp[0];\r\n", "fstp %s[eax];\r\n"};
        ElementLanes(lines, 2, g.target, "kvIntVarArrayIndex");
    } else {
        g.code += "push eax;\r\n";
        for (int lane = 0; lane < 4; ++lane) {
            Emit("mov eax,kvIntVarArrayIndex[%d];\r\nshl eax,4;\r\n", lane);
            if (lane)
                Emit("add eax,%d;\r\n", lane * 4);
            Emit("fld %s[%d];\r\nfstp %s[eax];\r\n", v.c_str(), lane, g.target.c_str());
        }
    }
    g.code += "pop eax;\r\n";
    EndStatement();
}

void AssignScalar() {
    std::string v = Top();
    Emit("//Assignment> sLeft=%s\r\n", v.c_str());
    if (IsReg(v)) {
        Emit("movaps %s,%s;\r\n", g.target.c_str(), v.c_str());
    } else {
        int n = Alloc();
        Emit("movaps xmm%d,%s;\r\nmovaps %s,xmm%d;\r\n", n, v.c_str(), g.target.c_str(), n);
    }
    EndStatement();
}

void ScalarDeclared() {
    DeclareScalar(g.declName, NumText(g.lastNumber));
}

void ArrayDeclared() {
    // Declares the bound that IndexTail clamps to: buf[4] gives "float bufmax=3;". An array
    // declared twice keeps its first size, and its bound does too.
    DeclareScalar(g.declName + "max", NumText(float(double(g.size) - 1.0)));
    for (const ArrayDecl& a : g.arrays)
        if (a.name == g.declName)
            return;
    ArrayDecl a;
    a.name = g.declName;
    a.size = std::to_string(g.size);
    if (g.initMode == kInitValue)
        a.init = "=" + NumText(g.initValue);
    else if (g.initMode == kInitRandom)
        a.init = "=rand(" + NumText(g.randMin) + "," + NumText(g.randMax) + ")";
    g.arrays.push_back(std::move(a));
}

void HopOpen() {
    // For a power of two up to 4096 the mask turns ecx into its remainder: hop(8) emits "and
    // eax,7", so the block runs when ecx is a multiple of 8. Counts below 2 emit no test and the
    // block runs each time.
    int n = g.hopCount;
    if (n < 2)
        return;
    Emit("mov eax,ecx;\r\n");
    if (n <= 4096 && (n & (n - 1)) == 0)
        Emit("and eax,%d;\r\n", n - 1);
    Emit("cmp eax,0;\r\njnz end%d;\r\n", g.hopLabel);
    ++g.hopLabel;
    g.hopOpen = true;
}
void HopClose() {
    // hopLabel was raised in HopOpen, so the waiting jump has the number before it. This holds
    // because the grammar allows no hop inside a hop.
    if (g.hopCount >= 2)
        Emit("end%d:\r\n", g.hopLabel - 1);
    g.hopOpen = false;
}
void LoopOpen() {
    if (g.loopCount < 2)
        return;
    // The body is collected by itself, and LoopClose joins the earlier code, the header and the
    // body. The count is pushed at each start because the body may use eax: loop(3) runs the body
    // with 3, 2 and 1 on the stack. Counts below 2, 0 included, emit no loop and the body runs
    // once.
    g.savedCode = std::move(g.code);
    g.code.clear();
    char buf[96];
    std::snprintf(buf, sizeof buf, "push eax;\r\nmov eax,%d;\r\nstart%d:\r\npush eax;\r\n", g.loopCount, g.loopLabel);
    g.loopHeader = buf;
    ++g.loopLabel;
}
void LoopClose() {
    if (g.loopCount < 2)
        return;
    std::string body = std::move(g.code);
    g.code = std::move(g.savedCode);
    g.code += g.loopHeader;
    g.code += body;
    Emit("pop eax;\r\nadd eax,-1;\r\ncmp eax,0;\r\njnz start%d;\r\npop eax;\r\n", g.loopLabel - 1);
}

template <typename F> struct Action {
    F f;
    void operator()(const char* first, const char* last) const { f(first, last); }
};
template <typename F> Action<F> A(F f) {
    return Action<F>{f};
}
// The macro takes one argument, so commas in a body must stand inside parentheses. The lambda
// captures nothing and works through g; newScalar and newArray, which need a name table, write
// theirs out.
#define ON(body) A([](const char* first, const char* last) { (void)first; (void)last; body; })

struct easy_code_grammar : public sp::grammar<easy_code_grammar> {
    template <typename ScannerT> struct definition {
        typedef sp::rule<ScannerT> rule_t;
        rule_t program, floatDecl, declarator, arrayDecl, arrayInit, scalarDecl, ioDecl, newScalar, newArray;
        rule_t number, declNumber, stageBlock, hopBlock, loopBlock, statement, scalarAssign, arrayAssign;
        rule_t expression, term, factor, factorBody, elementRead, functionCall, scalarRef, arrayRef;
        // Separate tables let a name decide between scalarAssign and arrayAssign before an action
        // has emitted code. Actions run at once and are not undone when an alternative fails, so a
        // new alternative should fail before its first emitting action.
        NameTable scalars, arrays;

        definition(easy_code_grammar const&) {
            using namespace sp;
            identifier_parser ident;
            decimal_parser real;
            whole_parser integer(&g.intSlot);
            NameTable* st = &scalars;
            NameTable* at = &arrays;

            newScalar = ident[A([st](const char* f, const char* l) {
                g.declName.assign(f, l);
                g.scalarNames.push_back(g.declName);
                st->Add(f, l);
            })];
            newArray = ident[A([at](const char* f, const char* l) {
                g.declName.assign(f, l);
                at->Add(f, l);
            })];
            declNumber = real[ON(g.lastNumber = ToFloat(first, last))];
            arrayInit = (tok("=") >> tok("rand") >> tok("(") >> declNumber[ON(g.randMin = g.lastNumber)] >> tok(",") >>
                         declNumber[ON(g.randMax = g.lastNumber)] >> tok(")"))[ON(g.initMode = kInitRandom)] |
                        (tok("=") >> declNumber)[ON(g.initValue = g.lastNumber; g.initMode = kInitValue)];
            arrayDecl = (newArray >> tok("[") >> array_size_parser() >> tok("]") >>
                         !arrayInit)[ON(ArrayDeclared())];
            scalarDecl = (newScalar >> tok("=") >> declNumber)[ON(ScalarDeclared())] |
                         newScalar[ON(g.lastNumber = 0.0f; ScalarDeclared())];
            // arrayDecl goes first, as the bare name in scalarDecl would accept the start of an
            // array. A failed try still leaves the name in arrays, so scalars end up in both
            // tables.
            declarator = arrayDecl | scalarDecl;
            floatDecl = tok("float") >> declarator >> *(tok(",") >> declarator) >> tok(";");
            // Declarations of inputs and outputs are passed on as typed; the name becomes usable
            // as a scalar but gets no float line of its own.
            ioDecl = ((tok("streamin") | tok("polyin") | tok("monoin") | tok("polyboolin") | tok("streamboolin") |
                       tok("streamout") | tok("polyout") | tok("monoout") | tok("polyboolout") |
                       tok("streamboolout")) >>
                      newScalar >> tok(";"))[ON(g.streamDecls.append(first, last))];

            scalarRef = name_ref_parser(st);
            arrayRef = name_ref_parser(at);
            number = real[ON(g.lastNumber = ToFloat(first, last); g.stack.push_back(Constant(g.lastNumber)))];

            // fyl2x multiplies the log10 of 2, loaded first, by the base-2 logarithm of x: for 100
            // that is 0.30103 times 6.64386, which is 2. Each action runs once the closing bracket
            // has matched, when the arguments are on top of the operand stack.
            functionCall =
                (tok("sqrt") >> tok("(") >> expression >> tok(")"))[ON(Sqrt())] |
                (tok("log10") >> tok("(") >> expression >> tok(")"))[ON(TempFunction(
                    {"fldlg2;\r\n", "fld kvIntVarTemp[0];\r\n", "fyl2x;\r\n", "fstp kvIntVarTemp[0];\r\n"}))] |
                (tok("rndint") >> tok("(") >> expression >> tok(")"))[ON(
                    TempFunction({"fld kvIntVarTemp[0];\r\n", "frndint;\r\n", "fstp kvIntVarTemp[0];\r\n"}))] |
                (tok("int") >> tok("(") >> expression >> tok(")"))[ON(Int())] |
                (tok("sin1") >> tok("(") >> expression >> tok(")"))[ON(SinCos(false))] |
                (tok("cos1") >> tok("(") >> expression >> tok(")"))[ON(SinCos(true))] |
                (tok("tan1") >> tok("(") >> expression >> tok(")"))[ON(Tan())] |
                (tok("max") >> tok("(") >> expression >> tok(",") >> expression >> tok(")"))[ON(MaxMin("maxps"))] |
                (tok("min") >> tok("(") >> expression >> tok(",") >> expression >> tok(")"))[ON(MaxMin("minps"))];
            // The difference keeps out scalars, which the abandoned arrayDecl has also entered
            // into arrays. ReadIndex runs when the index is complete and ReadElement at the
            // bracket; between them the index sits in its variable.
            elementRead = (arrayRef - scalarRef)[ON(g.reading.emplace_back(first, last))] >> tok("[") >>
                          expression[ON(ReadIndex())] >> tok("]")[ON(ReadElement())];
            factorBody = functionCall | number | elementRead |
                         scalarRef[ON(g.stack.emplace_back(first, last))] | (tok("(") >> expression >> tok(")"));
            factor = nest_parser<rule_t>(&factorBody, &g.depth);
            // Actions run after the right factor has pushed its operand. Comparisons and bit
            // operators bind like multiplication, so a+b<c groups as a+(b<c). The suffix is the
            // cmpps predicate; the result is all ones or all zeros per lane, so (a<b)&c gives c or
            // 0. The operators > and >= use the negated forms 6 and 5, which are also true when an
            // operand is NaN.
            term = factor >> *((tok("%") >> factor)[ON(Remainder())] | (tok("*") >> factor)[ON(Binary("mulps", ""))] |
                               (tok("/") >> factor)[ON(Binary("divps", ""))] |
                               (tok("&") >> factor)[ON(Binary("andps", ""))] |
                               (tok("|") >> factor)[ON(Binary("orps", ""))] |
                               (tok("<") >> factor)[ON(Binary("cmpps", ",1"))] |
                               (tok("<=") >> factor)[ON(Binary("cmpps", ",2"))] |
                               (tok(">") >> factor)[ON(Binary("cmpps", ",6"))] |
                               (tok(">=") >> factor)[ON(Binary("cmpps", ",5"))] |
                               (tok("==") >> factor)[ON(Binary("cmpps", ",0"))] |
                               (tok("!=") >> factor)[ON(Binary("cmpps", ",4"))]);
            expression = term >> *((tok("+") >> term)[ON(Binary("addps", ""))] |
                                   (tok("-") >> term)[ON(Binary("subps", ""))]);

            scalarAssign = scalarRef[ON(g.target.assign(first, last))] >> tok("=") >> expression >>
                           tok(";")[ON(AssignScalar())];
            arrayAssign = arrayRef[ON(g.target.assign(first, last))] >> tok("[") >> expression[ON(WriteIndex())] >>
                          tok("]") >> tok("=") >> expression >> tok(";")[ON(AssignArray())];
            statement = scalarAssign | arrayAssign;
            hopBlock = tok("hop") >> tok("(") >> integer[ON(g.hopCount = g.intSlot)] >> tok(")")[ON(HopOpen())] >>
                       tok("{") >> *statement >> tok("}")[ON(HopClose())];
            loopBlock = tok("loop") >> tok("(") >> integer[ON(g.loopCount = g.intSlot)] >>
                        tok(")")[ON(LoopOpen())] >> tok("{") >> *statement >> tok("}")[ON(LoopClose())];
            // The closing line switches back to stage2, so statements after the block belong there
            // whichever digit was given.
            stageBlock = tok("stage") >> tok("(") >>
                         (tok("0") | tok("1") | tok("2") | tok("3"))[ON(g.stageDigit = *first - '0')] >>
                         tok(")")[ON(Emit("stage%d;\r\n", g.stageDigit))] >> tok("{") >>
                         *(statement | hopBlock | loopBlock) >> tok("}")[ON(Emit("stage2;\r\n"))];
            program = *(floatDecl | ioDecl) >> *(stageBlock | statement | hopBlock | loopBlock);
        }
        rule_t const& start() const { return program; }
    };
};

#undef ON

} // namespace

std::string CAssEasyCode::Parse(const char* first, const char* last, bool exactFloats, bool sse2) {
    g = State();
    g.exact = exactFloats;
    g.sse2 = sse2;
    // A stop by exception keeps the code emitted so far and a text still comes back, so a caller
    // learns of a register or array size stop from the two LastStopped functions. An UnsafeBound
    // stop sets neither flag.
    try {
        easy_code_grammar grammar;
        boost::spirit::classic::parse(first, last, grammar, skip_grammar());
    } catch (const RegisterOverflow&) {
        g.overflow = true;
    } catch (const UnsafeBound&) {
    } catch (const ArraySizeOutOfRange&) {
        g.badSize = true;
    }
    g_lastOverflow = g.overflow;
    g_lastBadSize = g.badSize;
    // A text that stops inside a hop block still gives its jump a target.
    if (g.hopOpen)
        Emit("end%d:\r\n", g.hopLabel - 1);

    // Declarations go out before the code that uses them. Which helper variables are needed is
    // known after the parse, so each appears here just when its flag was set.
    std::string out = g.streamDecls;
    if (g.usedTemp)
        out += "float kvIntVarTemp=0.0;\r\n";
    if (g.usedTemp2)
        out += "float kvIntVarTemp2=0.0;\r\n";
    if (g.usedIndex)
        out += "int kvIntVarArrayIndex=0;\r\n";
    if (g.usedReadIndex)
        out += "int kvIntVarReadIndex=0;\r\n";
    if (g.usedZero)
        out += "float kvIntVarZero=0;\r\n";
    for (const auto& s : g.scalars)
        out += "float " + s.first + "=" + s.second + ";\r\n";
    for (const ArrayDecl& a : g.arrays)
        out += "float " + a.name + "[" + a.size + "]" + a.init + ";\r\n";
    out += g.code;
    g = State();
    return out;
}

bool CAssEasyCode::LastStoppedOnRegisters() {
    return g_lastOverflow;
}

bool CAssEasyCode::LastStoppedOnArraySize() {
    return g_lastBadSize;
}

CString CompileCodeToAsm(CString text) {
    const char* p = text.GetString();
    std::string out = CAssEasyCode::Parse(p, p + text.GetLength(), GetAppOptions()->m_displayExactFloats,
                                          g_hasSse2 != 0);
    return CString(out.c_str());
}
