// The DSP code language's reference: a program model, its text, a four-lane interpreter of the
// same float and x87 steps as the compiled code, random well-formed programs and a list that
// uses every construct. Shared by the compiler's run tests and the Code component's engine tests.
#pragma once
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace coderef {

// ---- Program model: what the generator writes and the interpreter runs. ----

struct Expr {
    // The kind decides which fields count: kNum uses num, kScalar uses var, kElem uses var and
    // kids[0] as the index, kBin uses op with two kids, kFn uses op with one or two.
    enum Kind { kNum, kScalar, kElem, kBin, kFn } kind = kNum;
    float num = 0;
    int var = 0; // scalar or array index
    std::string op;
    std::vector<Expr> kids;
};

struct Stmt {
    // Chooses whether target numbers an array or a scalar; index is read only when this is true.
    bool array = false;
    int target = 0;
    Expr index, value;
};

struct Block {
    int kind = 0; // 0 one statement, 1 hop, 2 loop
    // Used by hop and loop only; a count below 2 runs the block once per sample in either case.
    int count = 0;
    std::vector<Stmt> stmts;
};

struct Program {
    std::vector<float> scalarInit; // s0, s1, ...
    // Each size must be at least 1, since Machine::Index clamps to size - 1 and would give -1 for
    // an empty array.
    std::vector<int> arraySizes;   // a0, a1, ...
    std::vector<Block> blocks;
};

inline std::string Num(float v) {
    // Nine significant digits are enough to bring any finite float back bit for bit, so 0.3f is
    // written as 0.300000012 and not as a shorter decimal.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// Works recursively and puts parentheses round each binary operation, so the tree's shape never
// depends on operator precedence: adding 2 to scalar 0 and doubling gives ((s0 + 2) * 2).
inline std::string Text(const Expr& e) {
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

inline std::string Text(const Stmt& s) {
    if (s.array)
        return "a" + std::to_string(s.target) + "[" + Text(s.index) + "] = " + Text(s.value) + ";\n";
    return "s" + std::to_string(s.target) + " = " + Text(s.value) + ";\n";
}

inline std::string Text(const Program& p) {
    // Declarations come first because the statements refer to them by number. Arrays are written
    // without initial values, and a plain statement block gets no braces.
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

inline std::uint32_t B(float f) {
    return std::bit_cast<std::uint32_t>(f);
}
inline float F(std::uint32_t u) {
    return std::bit_cast<float>(u);
}
// A true mask is all ones, which is a NaN when seen as a float. Combined with & it keeps the other
// operand's bits, and a false mask clears them to 0.
inline float Mask(bool b) {
    return F(b ? 0xFFFFFFFFu : 0u);
}

// fistp: nearest, the integer indefinite outside the 32-bit range.
inline std::int32_t Fistp(double v) {
    // A NaN would fail both range comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(v))
        return INT32_MIN;
    double r = std::nearbyint(v);
    // The range is tested after rounding: 2147483647.5 becomes 2147483648 and is refused.
    // Infinities end here too.
    if (r < -2147483648.0 || r > 2147483647.0)
        return INT32_MIN;
    return std::int32_t(r);
}

// NaN rules of the hardware: an x87 load quietens a NaN; an SSE operation returns its first
// NaN operand quietened, else its result (the default NaN when invalid).
inline float Quiet(float x) {
    return std::isnan(x) ? F(B(x) | 0x00400000u) : x;
}
template <typename Op> inline float Sse(float x, float y, Op op) {
    // The order of these tests makes x win when both are NaN. Leaving it to op would not do, as a
    // compiler may swap the operands of + or *.
    if (std::isnan(x))
        return Quiet(x);
    if (std::isnan(y))
        return Quiet(y);
    return op(x, y);
}

// fldlg2, fyl2x as the compiled lanes do it.
inline float Log10X87(float x) {
    long double a = x, r;
    // x starts on top of the stack; fldlg2 pushes log10(2), fxch brings x back to the top, and
    // fyl2x pops one entry and leaves log10(2) * log2(x). For 1000 that is about 0.30103 * 9.96578
    // = 3. The only rounding to float is in the return.
    asm("fldlg2\n\tfxch %%st(1)\n\tfyl2x" : "=t"(r) : "0"(a));
    return float(r);
}

inline float Fprem(float l, float r) {
    long double a = l, b = r;
    // The quotient is cut toward zero, so the result takes the sign of l: 7 % -2.25 is 0.25. A
    // single fprem lowers the exponent gap by at most 63, so operands further apart give a partial
    // remainder, which fmod would not reproduce.
    asm("fprem" : "+t"(a) : "u"(b));
    return float(a);
}

struct Machine {
    // Not owned. p, sine, scalars and arrays must all be filled in by the caller before Sample or
    // Run; no method here sizes the state or applies scalarInit.
    const Program* p = nullptr;
    std::vector<Lanes> scalars;
    // Indexed by array, then element, then lane; each inner vector needs as many elements as
    // arraySizes gives.
    std::vector<std::vector<Lanes>> arrays;
    // Must hold at least 65536 entries, the range that the mask in Sine can reach.
    const float* sine = nullptr;

    int Index(int array, float i) const {
        float t = i > 0.0f ? i : 0.0f; // maxps with 0 (NaN gives 0)
        float max = float(double(p->arraySizes[array]) - 1.0);
        // Clamping comes before rounding, so Fistp never sees a value outside the array. In the
        // default rounding mode ties go to the even element: 1.5 and 2.5 both select element 2.
        t = t < max ? t : max;
        return Fistp(t);
    }
    float Sine(float x, bool cosine) const {
        // One unit of x spans the whole table, and cosine reads a quarter of it further on. The
        // mask wraps negative positions: -0.25 gives -16384, which becomes entry 49152. NaN and
        // out-of-range values turn into INT32_MIN and so read entry 0.
        float v = x * 65536.0f;
        if (cosine)
            v = v + 16384.0f;
        return sine[std::uint32_t(Fistp(v)) & 65535u];
    }

    // Evaluates children before their parent and changes no state. Numbers and scalars come back
    // with reg false, everything computed or read from an array with reg true; only max and min
    // look at it.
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
            // Each lane uses its own index and reads only its own slot of the chosen element. An
            // all-ones mask already has the quiet bit set, so it passes through unchanged.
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
                // Arithmetic goes through Sse, while & and | work on raw bits and leave NaN
                // payloads alone. The last three comparisons are written as negations because they
                // must be true for NaN: NaN > 1 gives a full mask here, and writing it as x > y
                // would give 0.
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
                // The comparison below yields second when either operand is NaN or when both are
                // equal, so order matters. With a = NaN and b = 1, two computed operands give 1;
                // if either is a number or scalar the order swaps and the NaN is returned.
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
                // rndint stays in floating point and has no range limit, while int passes through
                // a 32-bit integer: both turn 2.5 into 2, but int turns 1e10 into -2147483648.
                // tan1 divides two table reads, not a computed tangent.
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
            // Scalars are stored bit for bit, whereas the array path below quietens NaNs on the
            // way in.
            scalars[s.target] = Eval(s.value).l;
            return;
        }
        Val i = Eval(s.index);
        int idx[4];
        for (int k = 0; k < 4; ++k)
            idx[k] = Index(s.target, i.l[k]);
        // The value is evaluated in full before any lane is written, so a statement that reads the
        // array it writes sees the old contents. Lanes that share an element do not collide, as
        // each writes its own slot.
        Val v = Eval(s.value);
        for (int k = 0; k < 4; ++k)
            arrays[s.target][idx[k]][k] = Quiet(v.l[k]);
    }

    void Sample(std::uint32_t counter) {
        for (const Block& b : p->blocks) {
            int times = 1;
            if (b.kind == 1 && b.count >= 2) {
                std::uint32_t c = counter;
                // For powers of two up to 4096 the mask makes the block run at every multiple:
                // hop(4) runs at counters 0, 4 and 8. Any other count skips the mask, so hop(3)
                // runs only when the counter itself is 0.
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


inline bool Same(float a, float b, bool ulp) {
    // Comparing bits lets identical NaNs match and keeps 0 and -0 apart.
    if (B(a) == B(b))
        return true;
    // With ulp set, neighbouring floats also pass, and so do zeros of opposite sign. NaNs and
    // infinities still have to match exactly.
    if (ulp && std::isfinite(a) && std::isfinite(b))
        return std::nextafter(a, b) == b;
    return false;
}


// ---- Random well-formed programs. ----

class Generator {
public:
    // Keeps a reference, so the random engine must outlive the generator, and each program made
    // advances the caller's engine.
    explicit Generator(std::mt19937& rng) : m_rng(rng) {}

    Program Make() {
        Program p;
        // At least one scalar is always made, because expressions and scalar statements pick one
        // without checking.
        int scalars = Pick(1, 4), arrays = Pick(0, 2);
        for (int i = 0; i < scalars; ++i)
            p.scalarInit.push_back(Value());
        for (int i = 0; i < arrays; ++i)
            p.arraySizes.push_back(Pick(1, 5));
        // Statement and Expression read the declared counts through this pointer, so it is set
        // only once the declarations are complete, and cleared before the local program goes away.
        m_p = &p;
        int blocks = Pick(1, 4);
        for (int b = 0; b < blocks; ++b) {
            Block block;
            int kind = Pick(0, 5);
            // Draws 0 to 3 give a plain statement, 4 a hop and 5 a loop.
            block.kind = kind <= 3 ? 0 : kind - 3;
            if (block.kind == 1) {
                static const int kHops[] = {1, 2, 3, 4, 8, 5};
                block.count = kHops[Pick(0, 5)];
            } else if (block.kind == 2) {
                block.count = Pick(1, 4);
            }
            // Hop and loop bodies may be empty, but a plain block has exactly one statement.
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
        // One draw in three takes a special value; the rest are multiples of 1/8 from -500 to 500.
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
        // At depth 0 only numbers and scalars remain, which ends the recursion. Choice 2 in a
        // program without arrays falls through to the binary case.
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
            // Eval reads kids[1] for these two functions, and Text prints a second argument only
            // if it is there.
            if (e.op == "max" || e.op == "min")
                e.kids.push_back(Expression(depth - 1));
        }
        return e;
    }

    std::mt19937& m_rng;
    Program* m_p = nullptr;
};

inline Expr N(float v) {
    Expr e;
    e.num = v;
    return e;
}
inline Expr S(int i) {
    Expr e;
    e.kind = Expr::kScalar;
    e.var = i;
    return e;
}
// The first argument becomes the left operand. The symbol is not checked here, and Eval gives 0
// for one it does not know.
inline Expr Op(const char* op, Expr a, Expr b) {
    Expr e;
    e.kind = Expr::kBin;
    e.op = op;
    e.kids = {std::move(a), std::move(b)};
    return e;
}
// Takes a single argument, so max and min have to be assembled by hand.
inline Expr Fn(const char* f, Expr a) {
    Expr e;
    e.kind = Expr::kFn;
    e.op = f;
    e.kids = {std::move(a)};
    return e;
}
inline Expr Elem(int array, Expr i) {
    Expr e;
    e.kind = Expr::kElem;
    e.var = array;
    e.kids = {std::move(i)};
    return e;
}
inline Stmt Set(int target, Expr v) {
    Stmt s;
    s.target = target;
    s.value = std::move(v);
    return s;
}
inline Stmt SetElem(int target, Expr i, Expr v) {
    Stmt s;
    s.array = true;
    s.target = target;
    s.index = std::move(i);
    s.value = std::move(v);
    return s;
}
inline Program One(std::vector<Stmt> stmts, std::vector<int> arrays = {}) {
    Program p;
    // Fixed starting values for s0 to s3; the worked results in the list below follow from them.
    p.scalarInit = {1.5f, -2.25f, 0.3f, 7.0f};
    p.arraySizes = std::move(arrays);
    // The block keeps kind 0, so all its statements run once per sample, in order.
    Block b;
    b.stmts = std::move(stmts);
    p.blocks.push_back(std::move(b));
    return p;
}


// Every operator, mask combination, function and index edge, each in its own program.
inline std::vector<Program> EveryConstructPrograms() {
    std::vector<Program> programs;
    for (const char* op : {"+", "-", "*", "/", "&", "|", "<", "<=", ">", ">=", "==", "!=", "%"}) {
        programs.push_back(One({Set(2, Op(op, S(0), S(1)))}));
        // Here both operands are computed, where the program before uses plain scalars. For - this
        // is (1.5 + 7) - (-2.25 * 2) = 13.
        programs.push_back(One({Set(2, Op(op, Op("+", S(0), S(3)), Op("*", S(1), N(2))))}));
    }
    programs.push_back(One({Set(2, Op("&", Op(">", S(0), S(1)), S(3)))}));
    // The usual mask selection: 1.5 < -2.25 is false and clears s0, the opposite test keeps s3,
    // and the | gives 7.
    programs.push_back(One({Set(2, Op("|", Op("&", Op("<", S(0), S(1)), S(0)), Op("&", Op(">=", S(0), S(1)), S(3))))}));
    for (const char* f : {"sqrt", "log10", "rndint", "int", "sin1", "cos1", "tan1"}) {
        programs.push_back(One({Set(2, Fn(f, S(0)))}));
        // The argument is -2.25 * 0.37, about -0.83, so sqrt and log10 also meet a negative input.
        programs.push_back(One({Set(2, Fn(f, Op("*", S(1), N(0.37f))))}));
    }
    for (const char* f : {"max", "min"}) {
        Expr both;
        both.kind = Expr::kFn;
        both.op = f;
        // Adding 0 leaves the values alone but makes both operands computed, so reg is true for
        // each; the variant after it uses bare scalars and takes the other operand order.
        both.kids = {Op("+", S(0), N(0)), Op("+", S(1), N(0))};
        programs.push_back(One({Set(2, both)}));
        Expr mem = both;
        mem.kids = {S(0), S(1)};
        programs.push_back(One({Set(2, mem)}));
    }
    // buf[2.6] reads element 3; -5 reads 0; 9 reads 3; per-lane indexes from s1.
    for (float i : {2.6f, -5.0f, 9.0f, 2.5f, 1.5f})
        programs.push_back(One({Set(2, Elem(0, N(i)))}, {4}));
    // s1 is -2.25 in every lane, so the read clamps to element 0; the write then goes to 1.5 + 1 =
    // 2.5, which rounds to element 2.
    programs.push_back(One({Set(2, Elem(0, S(1))), SetElem(0, Op("+", S(0), N(1)), S(3))}, {4}));
    // A read in the value of a write into a smaller array.
    programs.push_back(One({SetElem(0, S(3), Elem(1, S(3))), SetElem(1, N(6), Elem(1, Elem(0, N(1))))}, {2, 8}));
    return programs;
}

} // namespace coderef
