// Compiled programs assembled by the stream assembler and run through the trampoline on an arena
// data area, against a lane-by-lane interpreter of the same maths (random programs included).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "asm/code.h"
#include "asm/stream_asm.h"
#include "codelang/code_lang.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"

namespace {

// ---- Program model: what the generator writes and the interpreter runs. ----

struct Expr {
    enum Kind { kNum, kScalar, kElem, kBin, kFn } kind = kNum;
    float num = 0;
    int var = 0; // scalar or array index
    std::string op;
    std::vector<Expr> kids;
};

struct Stmt {
    bool array = false;
    int target = 0;
    Expr index, value;
};

struct Block {
    int kind = 0; // 0 one statement, 1 hop, 2 loop
    int count = 0;
    std::vector<Stmt> stmts;
};

struct Program {
    std::vector<float> scalarInit; // s0, s1, ...
    std::vector<int> arraySizes;   // a0, a1, ...
    std::vector<Block> blocks;
};

std::string Num(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

std::string Text(const Expr& e) {
    switch (e.kind) {
    case Expr::kNum:
        return Num(e.num);
    case Expr::kScalar:
        return "s" + std::to_string(e.var);
    case Expr::kElem:
        return "a" + std::to_string(e.var) + "[" + Text(e.kids[0]) + "]";
    case Expr::kBin:
        return "(" + Text(e.kids[0]) + " " + e.op + " " + Text(e.kids[1]) + ")";
    case Expr::kFn:
        if (e.kids.size() == 2)
            return e.op + "(" + Text(e.kids[0]) + ", " + Text(e.kids[1]) + ")";
        return e.op + "(" + Text(e.kids[0]) + ")";
    }
    return "";
}

std::string Text(const Stmt& s) {
    if (s.array)
        return "a" + std::to_string(s.target) + "[" + Text(s.index) + "] = " + Text(s.value) + ";\n";
    return "s" + std::to_string(s.target) + " = " + Text(s.value) + ";\n";
}

std::string Text(const Program& p) {
    std::string t;
    for (std::size_t i = 0; i < p.scalarInit.size(); ++i)
        t += "float s" + std::to_string(i) + "=" + Num(p.scalarInit[i]) + ";\n";
    for (std::size_t i = 0; i < p.arraySizes.size(); ++i)
        t += "float a" + std::to_string(i) + "[" + std::to_string(p.arraySizes[i]) + "];\n";
    for (const Block& b : p.blocks) {
        if (b.kind == 1)
            t += "hop(" + std::to_string(b.count) + "){\n";
        if (b.kind == 2)
            t += "loop(" + std::to_string(b.count) + "){\n";
        for (const Stmt& s : b.stmts)
            t += Text(s);
        if (b.kind)
            t += "}\n";
    }
    return t;
}

// ---- Interpreter: four lanes, the same float and x87 steps as the compiled code. ----

using Lanes = std::array<float, 4>;
struct Val {
    Lanes l;
    bool reg; // held in a register by the compiled code (max and min order their operands by it)
};

std::uint32_t B(float f) {
    return std::bit_cast<std::uint32_t>(f);
}
float F(std::uint32_t u) {
    return std::bit_cast<float>(u);
}
float Mask(bool b) {
    return F(b ? 0xFFFFFFFFu : 0u);
}

// fistp: nearest, the integer indefinite outside the 32-bit range.
std::int32_t Fistp(double v) {
    if (std::isnan(v))
        return INT32_MIN;
    double r = std::nearbyint(v);
    if (r < -2147483648.0 || r > 2147483647.0)
        return INT32_MIN;
    return std::int32_t(r);
}

// NaN rules of the hardware: an x87 load quietens a NaN; an SSE operation returns its first
// NaN operand quietened, else its result (the default NaN when invalid).
float Quiet(float x) {
    return std::isnan(x) ? F(B(x) | 0x00400000u) : x;
}
template <typename Op> float Sse(float x, float y, Op op) {
    if (std::isnan(x))
        return Quiet(x);
    if (std::isnan(y))
        return Quiet(y);
    return op(x, y);
}

// fldlg2, fyl2x as the compiled lanes do it.
float Log10X87(float x) {
    long double a = x, r;
    asm("fldlg2\n\tfxch %%st(1)\n\tfyl2x" : "=t"(r) : "0"(a));
    return float(r);
}

float Fprem(float l, float r) {
    long double a = l, b = r;
    asm("fprem" : "+t"(a) : "u"(b));
    return float(a);
}

struct Machine {
    const Program* p = nullptr;
    std::vector<Lanes> scalars;
    std::vector<std::vector<Lanes>> arrays;
    const float* sine = nullptr;

    int Index(int array, float i) const {
        float t = i > 0.0f ? i : 0.0f; // maxps with 0 (NaN gives 0)
        float max = float(double(p->arraySizes[array]) - 1.0);
        t = t < max ? t : max;
        return Fistp(t);
    }
    float Sine(float x, bool cosine) const {
        float v = x * 65536.0f;
        if (cosine)
            v = v + 16384.0f;
        return sine[std::uint32_t(Fistp(v)) & 65535u];
    }

    Val Eval(const Expr& e) {
        Val r{};
        switch (e.kind) {
        case Expr::kNum:
            r.l.fill(e.num);
            r.reg = false;
            return r;
        case Expr::kScalar:
            return {scalars[e.var], false};
        case Expr::kElem: {
            Val i = Eval(e.kids[0]);
            for (int k = 0; k < 4; ++k)
                r.l[k] = Quiet(arrays[e.var][Index(e.var, i.l[k])][k]);
            r.reg = true;
            return r;
        }
        case Expr::kBin: {
            Val a = Eval(e.kids[0]);
            Val b = Eval(e.kids[1]);
            for (int k = 0; k < 4; ++k) {
                float x = a.l[k], y = b.l[k];
                const std::string& o = e.op;
                float z = 0;
                if (o == "+")
                    z = Sse(x, y, [](float u, float v) { return u + v; });
                else if (o == "-")
                    z = Sse(x, y, [](float u, float v) { return u - v; });
                else if (o == "*")
                    z = Sse(x, y, [](float u, float v) { return u * v; });
                else if (o == "/")
                    z = Sse(x, y, [](float u, float v) { return u / v; });
                else if (o == "&")
                    z = F(B(x) & B(y));
                else if (o == "|")
                    z = F(B(x) | B(y));
                else if (o == "==")
                    z = Mask(x == y);
                else if (o == "<")
                    z = Mask(x < y);
                else if (o == "<=")
                    z = Mask(x <= y);
                else if (o == "!=")
                    z = Mask(!(x == y));
                else if (o == ">=")
                    z = Mask(!(x < y));
                else if (o == ">")
                    z = Mask(!(x <= y));
                else if (o == "%")
                    z = Fprem(x, y);
                r.l[k] = z;
            }
            r.reg = true;
            return r;
        }
        case Expr::kFn: {
            Val a = Eval(e.kids[0]);
            const std::string& f = e.op;
            if (f == "max" || f == "min") {
                Val b = Eval(e.kids[1]);
                bool both = a.reg && b.reg;
                for (int k = 0; k < 4; ++k) {
                    float first = both ? a.l[k] : b.l[k], second = both ? b.l[k] : a.l[k];
                    if (f == "max")
                        r.l[k] = first > second ? first : second;
                    else
                        r.l[k] = first < second ? first : second;
                }
                r.reg = true;
                return r;
            }
            for (int k = 0; k < 4; ++k) {
                float x = a.l[k];
                if (f == "sqrt")
                    r.l[k] = std::isnan(x) ? Quiet(x) : std::sqrt(x);
                else if (f == "log10")
                    r.l[k] = Log10X87(x);
                else if (f == "rndint")
                    r.l[k] = std::isnan(x) ? Quiet(x) : std::nearbyint(x);
                else if (f == "int")
                    r.l[k] = float(Fistp(x));
                else if (f == "sin1")
                    r.l[k] = Sine(x, false);
                else if (f == "cos1")
                    r.l[k] = Sine(x, true);
                else if (f == "tan1")
                    r.l[k] = Sse(Sine(x, false), Sine(x, true), [](float u, float v) { return u / v; });
            }
            r.reg = true;
            return r;
        }
        }
        return r;
    }

    void Run(const Stmt& s) {
        if (!s.array) {
            scalars[s.target] = Eval(s.value).l;
            return;
        }
        Val i = Eval(s.index);
        int idx[4];
        for (int k = 0; k < 4; ++k)
            idx[k] = Index(s.target, i.l[k]);
        Val v = Eval(s.value);
        for (int k = 0; k < 4; ++k)
            arrays[s.target][idx[k]][k] = Quiet(v.l[k]);
    }

    void Sample(std::uint32_t counter) {
        for (const Block& b : p->blocks) {
            int times = 1;
            if (b.kind == 1 && b.count >= 2) {
                std::uint32_t c = counter;
                if (b.count <= 4096 && (b.count & (b.count - 1)) == 0)
                    c &= std::uint32_t(b.count - 1);
                if (c != 0)
                    continue;
            }
            if (b.kind == 2 && b.count >= 2)
                times = b.count;
            for (int t = 0; t < times; ++t)
                for (const Stmt& s : b.stmts)
                    Run(s);
        }
    }
};

// ---- The compiled side. ----

class CompiledProgram {
public:
    static constexpr int kDataBytes = 64 * 1024;

    ~CompiledProgram() {
        if (m_program)
            ArenaFree(m_program);
        if (m_data)
            ArenaFree(m_data);
    }

    // Assembles the text; each variable gets its own slot, initial values written.
    bool Build(const std::string& text, std::string* why) {
        int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        CStringArray names;
        CWordArray positions;
        MeasureCode(text.c_str(), s0, s1, s2, s3, names, positions);
        m_code = std::make_unique<CCode>(nullptr, s0, s1, s2, s3);
        if (AssembleCode(text.c_str(), m_code.get(), &names, &positions, 1) != AssStatus::Ok) {
            *why = "assembly failed";
            return false;
        }
        m_data = static_cast<BYTE*>(ArenaAlloc(kDataBytes));
        int length = m_code->GetStageLength(1);
        m_program = static_cast<BYTE*>(ArenaAlloc(std::size_t(length) + 8));
        if (!m_data || !m_program) {
            *why = "arena full";
            return false;
        }
        std::memset(m_data, 0, kDataBytes);
        int offset = 0;
        for (int i = 0; i < m_code->GetVarCount(); ++i) {
            CVar* v = m_code->GetVar(i);
            if (offset + v->GetStorageSize() > kDataBytes) {
                *why = "data area too small";
                return false;
            }
            m_code->SetVarAddress(v->m_name.GetString(), offset);
            v->m_nAddress = offset;
            for (int lane = 0; lane < 4; ++lane)
                v->InitStorage(reinterpret_cast<float*>(m_data + offset + 4 * lane));
            m_offsets[v->m_name.str()] = offset;
            offset += v->GetStorageSize();
        }
        const BYTE prologue[] = {0x55, 0x8B, 0xEF}; // push ebp; mov ebp,edi
        const BYTE epilogue[] = {0x5D, 0xC3};       // pop ebp; ret
        std::memcpy(m_program, prologue, 3);
        std::memcpy(m_program + 3, m_code->GetStage(1), std::size_t(length));
        std::memcpy(m_program + 3 + length, epilogue, 2);
        return true;
    }
    void Step(std::uint32_t counter) {
        CallRegs regs;
        regs.edi = Addr32(m_data);
        regs.ecx = counter;
        CallCompiled(m_program, regs);
    }
    float* At(const std::string& name) {
        auto it = m_offsets.find(name);
        return it == m_offsets.end() ? nullptr : reinterpret_cast<float*>(m_data + it->second);
    }
    CCode* Code() { return m_code.get(); }

private:
    std::unique_ptr<CCode> m_code;
    BYTE* m_data = nullptr;
    BYTE* m_program = nullptr;
    std::map<std::string, int> m_offsets;
};

bool Same(float a, float b, bool ulp) {
    if (B(a) == B(b))
        return true;
    if (ulp && std::isfinite(a) && std::isfinite(b))
        return std::nextafter(a, b) == b;
    return false;
}

// Sine table of the engine's form (one period over 65536 entries), shared by both sides.
const float* SineTable() {
    if (!g_sineTable) {
        g_sineTable = static_cast<float*>(ArenaAlloc(65536 * sizeof(float)));
        g_sawTables = static_cast<float*>(ArenaAlloc(64));
        g_triangleTables = static_cast<float*>(ArenaAlloc(64));
        for (int i = 0; i < 65536; ++i)
            g_sineTable[i] = float(std::sin(2.0 * M_PI * i / 65536.0));
    }
    return g_sineTable;
}

// Compiles, runs `samples` samples from counter `first` on both sides with the same starting
// values, and compares every variable. Returns a failure description, or "".
std::string Compare(const Program& p, bool sse2, std::mt19937& rng, int samples, std::uint32_t first,
                    bool* usedLog = nullptr) {
    const float* sine = SineTable(); // before assembling: the code embeds the table's address
    const std::string text = Text(p);
    const std::string assembly = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, sse2);
    CompiledProgram cp;
    std::string why;
    if (!cp.Build(assembly, &why))
        return why + "\n" + text;
    Machine m;
    m.p = &p;
    m.sine = sine;
    std::uniform_real_distribution<float> value(-8.0f, 8.0f);
    m.scalars.resize(p.scalarInit.size());
    for (std::size_t i = 0; i < p.scalarInit.size(); ++i) {
        float* slot = cp.At("s" + std::to_string(i));
        if (!slot)
            return "no variable s" + std::to_string(i) + "\n" + assembly;
        for (int k = 0; k < 4; ++k)
            slot[k] = m.scalars[i][k] = (k == 0 ? p.scalarInit[i] : value(rng));
    }
    m.arrays.resize(p.arraySizes.size());
    for (std::size_t a = 0; a < p.arraySizes.size(); ++a) {
        float* slot = cp.At("a" + std::to_string(a));
        if (!slot)
            return "no array a" + std::to_string(a) + "\n" + assembly;
        m.arrays[a].resize(std::size_t(p.arraySizes[a]));
        for (int e = 0; e < p.arraySizes[a]; ++e)
            for (int k = 0; k < 4; ++k)
                slot[e * 4 + k] = m.arrays[a][std::size_t(e)][k] = value(rng);
    }
    const bool ulp = text.find("log10") != std::string::npos;
    if (usedLog)
        *usedLog = ulp;
    for (int n = 0; n < samples; ++n) {
        cp.Step(first + std::uint32_t(n));
        m.Sample(first + std::uint32_t(n));
        for (std::size_t i = 0; i < m.scalars.size(); ++i) {
            float* slot = cp.At("s" + std::to_string(i));
            for (int k = 0; k < 4; ++k)
                if (!Same(slot[k], m.scalars[i][k], ulp))
                    return "sample " + std::to_string(n) + " s" + std::to_string(i) + " lane " + std::to_string(k) +
                           ": compiled " + Num(slot[k]) + " reference " + Num(m.scalars[i][k]) + "\n" + text;
        }
        for (std::size_t a = 0; a < m.arrays.size(); ++a) {
            float* slot = cp.At("a" + std::to_string(a));
            for (int e = 0; e < p.arraySizes[a]; ++e)
                for (int k = 0; k < 4; ++k)
                    if (!Same(slot[e * 4 + k], m.arrays[a][std::size_t(e)][k], ulp))
                        return "sample " + std::to_string(n) + " a" + std::to_string(a) + "[" + std::to_string(e) +
                               "] lane " + std::to_string(k) + ": compiled " + Num(slot[e * 4 + k]) + " reference " +
                               Num(m.arrays[a][std::size_t(e)][k]) + "\n" + text;
        }
    }
    return "";
}

// ---- Random well-formed programs. ----

class Generator {
public:
    explicit Generator(std::mt19937& rng) : m_rng(rng) {}

    Program Make() {
        Program p;
        int scalars = Pick(1, 4), arrays = Pick(0, 2);
        for (int i = 0; i < scalars; ++i)
            p.scalarInit.push_back(Value());
        for (int i = 0; i < arrays; ++i)
            p.arraySizes.push_back(Pick(1, 5));
        m_p = &p;
        int blocks = Pick(1, 4);
        for (int b = 0; b < blocks; ++b) {
            Block block;
            int kind = Pick(0, 5);
            block.kind = kind <= 3 ? 0 : kind - 3;
            if (block.kind == 1) {
                static const int kHops[] = {1, 2, 3, 4, 8, 5};
                block.count = kHops[Pick(0, 5)];
            } else if (block.kind == 2) {
                block.count = Pick(1, 4);
            }
            int stmts = block.kind ? Pick(0, 3) : 1;
            for (int s = 0; s < stmts; ++s)
                block.stmts.push_back(Statement());
            p.blocks.push_back(std::move(block));
        }
        m_p = nullptr;
        return p;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    float Value() {
        static const float kSpecial[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.5f, 3.0f, -0.25f, 1e-5f, 1000.0f, 0.125f};
        if (Pick(0, 2) == 0)
            return kSpecial[Pick(0, 9)];
        return float(Pick(-4000, 4000)) / 8.0f; // exact in "%g"
    }
    Stmt Statement() {
        Stmt s;
        s.array = !m_p->arraySizes.empty() && Pick(0, 2) == 0;
        if (s.array) {
            s.target = Pick(0, int(m_p->arraySizes.size()) - 1);
            s.index = Expression(2);
            s.value = Expression(2); // the index's registers stay in use: 4 + 4
        } else {
            s.target = Pick(0, int(m_p->scalarInit.size()) - 1);
            s.value = Expression(3);
        }
        return s;
    }
    // Depth-bounded; at most eight live registers by construction (depth 3).
    Expr Expression(int depth) {
        Expr e;
        int choice = depth <= 0 ? Pick(0, 1) : Pick(0, 9);
        if (choice == 0) {
            e.kind = Expr::kNum;
            e.num = Value();
        } else if (choice == 1) {
            e.kind = Expr::kScalar;
            e.var = Pick(0, int(m_p->scalarInit.size()) - 1);
        } else if (choice == 2 && !m_p->arraySizes.empty()) {
            e.kind = Expr::kElem;
            e.var = Pick(0, int(m_p->arraySizes.size()) - 1);
            e.kids.push_back(Expression(depth - 1));
        } else if (choice <= 6) {
            static const char* const kOps[] = {"+", "-", "*", "/", "&", "|", "<", "<=", ">", ">=", "==", "!=", "%"};
            e.kind = Expr::kBin;
            e.op = kOps[Pick(0, 12)];
            e.kids.push_back(Expression(depth - 1));
            e.kids.push_back(Expression(depth - 1));
        } else {
            static const char* const kFns[] = {"sqrt", "log10", "rndint", "int", "sin1", "cos1", "tan1", "max", "min"};
            e.kind = Expr::kFn;
            e.op = kFns[Pick(0, 8)];
            e.kids.push_back(Expression(depth - 1));
            if (e.op == "max" || e.op == "min")
                e.kids.push_back(Expression(depth - 1));
        }
        return e;
    }

    std::mt19937& m_rng;
    Program* m_p = nullptr;
};

class CodeRunTest : public testing::TestWithParam<bool> {};

Expr N(float v) {
    Expr e;
    e.num = v;
    return e;
}
Expr S(int i) {
    Expr e;
    e.kind = Expr::kScalar;
    e.var = i;
    return e;
}
Expr Op(const char* op, Expr a, Expr b) {
    Expr e;
    e.kind = Expr::kBin;
    e.op = op;
    e.kids = {std::move(a), std::move(b)};
    return e;
}
Expr Fn(const char* f, Expr a) {
    Expr e;
    e.kind = Expr::kFn;
    e.op = f;
    e.kids = {std::move(a)};
    return e;
}
Expr Elem(int array, Expr i) {
    Expr e;
    e.kind = Expr::kElem;
    e.var = array;
    e.kids = {std::move(i)};
    return e;
}
Stmt Set(int target, Expr v) {
    Stmt s;
    s.target = target;
    s.value = std::move(v);
    return s;
}
Stmt SetElem(int target, Expr i, Expr v) {
    Stmt s;
    s.array = true;
    s.target = target;
    s.index = std::move(i);
    s.value = std::move(v);
    return s;
}
Program One(std::vector<Stmt> stmts, std::vector<int> arrays = {}) {
    Program p;
    p.scalarInit = {1.5f, -2.25f, 0.3f, 7.0f};
    p.arraySizes = std::move(arrays);
    Block b;
    b.stmts = std::move(stmts);
    p.blocks.push_back(std::move(b));
    return p;
}

// Every operator, mask combination, function and index edge, each in its own statement.
TEST_P(CodeRunTest, EveryConstructAgrees) {
    std::mt19937 rng(7);
    std::vector<Program> programs;
    for (const char* op : {"+", "-", "*", "/", "&", "|", "<", "<=", ">", ">=", "==", "!=", "%"}) {
        programs.push_back(One({Set(2, Op(op, S(0), S(1)))}));
        programs.push_back(One({Set(2, Op(op, Op("+", S(0), S(3)), Op("*", S(1), N(2))))}));
    }
    programs.push_back(One({Set(2, Op("&", Op(">", S(0), S(1)), S(3)))}));
    programs.push_back(One({Set(2, Op("|", Op("&", Op("<", S(0), S(1)), S(0)), Op("&", Op(">=", S(0), S(1)), S(3))))}));
    for (const char* f : {"sqrt", "log10", "rndint", "int", "sin1", "cos1", "tan1"}) {
        programs.push_back(One({Set(2, Fn(f, S(0)))}));
        programs.push_back(One({Set(2, Fn(f, Op("*", S(1), N(0.37f))))}));
    }
    for (const char* f : {"max", "min"}) {
        Expr both;
        both.kind = Expr::kFn;
        both.op = f;
        both.kids = {Op("+", S(0), N(0)), Op("+", S(1), N(0))};
        programs.push_back(One({Set(2, both)}));
        Expr mem = both;
        mem.kids = {S(0), S(1)};
        programs.push_back(One({Set(2, mem)}));
    }
    // buf[2.6] reads element 3; -5 reads 0; 9 reads 3; per-lane indexes from s1.
    for (float i : {2.6f, -5.0f, 9.0f, 2.5f, 1.5f})
        programs.push_back(One({Set(2, Elem(0, N(i)))}, {4}));
    programs.push_back(One({Set(2, Elem(0, S(1))), SetElem(0, Op("+", S(0), N(1)), S(3))}, {4}));
    // A read in the value of a write into a smaller array.
    programs.push_back(One({SetElem(0, S(3), Elem(1, S(3))), SetElem(1, N(6), Elem(1, Elem(0, N(1))))}, {2, 8}));
    for (const Program& p : programs) {
        std::string failure = Compare(p, GetParam(), rng, 2, 0);
        EXPECT_EQ(failure, "");
    }
}

// hop with the sample counter in ecx from 0 to 7, and counted loops.
TEST_P(CodeRunTest, HopAndLoopFollowTheCounter) {
    std::mt19937 rng(11);
    for (int count : {1, 2, 3, 4, 8, 16, 6}) {
        Program p = One({});
        p.blocks.clear();
        Block hop;
        hop.kind = 1;
        hop.count = count;
        hop.stmts = {Set(0, Op("+", S(0), N(1)))};
        p.blocks.push_back(hop);
        EXPECT_EQ(Compare(p, GetParam(), rng, 8, 0), "") << "hop " << count;
    }
    for (int count : {0, 1, 2, 5}) {
        Program p = One({});
        p.blocks.clear();
        Block loop;
        loop.kind = 2;
        loop.count = count;
        loop.stmts = {Set(0, Op("*", S(0), N(1.5f))), Set(1, Op("+", S(1), S(0)))};
        p.blocks.push_back(loop);
        EXPECT_EQ(Compare(p, GetParam(), rng, 3, 0), "") << "loop " << count;
    }
}

TEST_P(CodeRunTest, RandomProgramsAgree) {
    std::mt19937 rng(GetParam() ? 1234 : 4321);
    Generator gen(rng);
    int failures = 0;
    for (int i = 0; i < 1500 && failures < 3; ++i) {
        Program p = gen.Make();
        std::string failure = Compare(p, GetParam(), rng, 4, std::uint32_t(i % 8));
        if (!failure.empty()) {
            ++failures;
            ADD_FAILURE() << failure;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(IndexForms, CodeRunTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Sse2" : "X87"; });

// Stage blocks land in the buffers of the language's stage numbers (2 is buffer 1, 1 buffer 2).
TEST(CodeStages, StageBlocksPickTheirBuffers) {
    SineTable();
    const std::string text = "float a; a = 1; stage(0){ a = 2; } stage(1){ a = 3; } stage(3){ a = 4; } "
                             "stage(2){ a = 5; } a = 6;";
    const std::string assembly = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, true);
    CompiledProgram cp;
    std::string why;
    ASSERT_TRUE(cp.Build(assembly, &why)) << why;
    // One scalar assignment from a constant: movaps xmm0,F; movaps a,xmm0 (7 bytes each).
    EXPECT_EQ(cp.Code()->GetStageLength(0), 14);
    EXPECT_EQ(cp.Code()->GetStageLength(2), 14);
    EXPECT_EQ(cp.Code()->GetStageLength(3), 14);
    EXPECT_EQ(cp.Code()->GetStageLength(1), 3 * 14);
    CVar* two = cp.Code()->FindVar("F2");
    CVar* three = cp.Code()->FindVar("F3");
    CVar* four = cp.Code()->FindVar("F4");
    ASSERT_TRUE(two && three && four);
    EXPECT_EQ(two->GetUseStage(0), 0);
    EXPECT_EQ(three->GetUseStage(0), 2);
    EXPECT_EQ(four->GetUseStage(0), 3);
    EXPECT_EQ(cp.Code()->FindVar("F6")->GetUseStage(0), 1);
}

} // namespace
