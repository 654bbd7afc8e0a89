// Statements per second of the DSP code compiler on a generated 10,000-statement program, alone
// and followed by the stream assembler's two passes (goal: 100,000 statements per second).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "asm/code.h"
#include "asm/stream_asm.h"
#include "codelang/code_lang.h"

namespace {

// Generates DSP programs of a fixed statement count and times the way from source to machine code,
// whole and in parts. CAssEasyCode::Parse turns the source into assembler text, MeasureCode sizes
// that text, and AssembleCode writes it into a CCode of those sizes. The rates count source
// statements even where only an assembler pass runs, so the times of the parts can be set against
// the combined one. The texts are cached in statics and fetched before the timed loops, which
// keeps their generation out of the figures.
constexpr int kStatements = 10000;

// With blocks and table reads, or without them: the assembler keeps label and table positions
// within 64 KiB, so the assembled program has neither.
std::string MakeProgram(bool blocks) {
    {
        // The stream and variable declarations come on top of kStatements and are not counted in
        // the rates.
        std::string t = "streamin in; streamout out;\n";
        for (int i = 0; i < 16; ++i)
            t += "float v" + std::to_string(i) + "=" + std::to_string(i) + ".5, buf" + std::to_string(i) + "[16];\n";
        static const char* const kMix[] = {
            "v%d = v%d * in + 0.25;",
            "out = (v%d > 0.5) & v%d;",
            "buf%d[v%d] = buf%d[in * 16] + 1;",
            "v%d = cos1(v%d) * max(in, 0.1);",
            "v%d = (v%d + in) % 2;",
            "hop(8){ v%d = sqrt(v%d); }",
            "v%d = min(log10(v%d), int(in)) / 3;",
            "loop(2){ v%d = rndint(v%d * 4); }",
        };
        char line[160];
        for (int i = 0; i < kStatements; ++i) {
            // Since 7 is odd, b runs through all sixteen variables, in another order than a: i = 5
            // gives a = 5 and b = 35 % 16 = 3, so the hop form reads v3 and writes v5. At
            // multiples of 8 the two are equal, so form 0 updates a variable from itself.
            int a = i % 16, b = (i * 7) % 16;
            const char* form = kMix[i % 8];
            // The forms with cos1, hop and loop give way to a plain sqrt line, 3,750 of the 10,000
            // statements. The buffer form 2 stays in both programs.
            if (!blocks && (i % 8 == 3 || i % 8 == 5 || i % 8 == 7))
                form = "v%d = sqrt(v%d) * max(in, 0.1);";
            // Form 2 takes three numbers (a, b, a) and the others two; surplus arguments are
            // ignored.
            std::snprintf(line, sizeof line, form, a, b, a, b);
            t += line;
            t += '\n';
        }
        return t;
    }
}

const std::string& Program() {
    static const std::string text = MakeProgram(true);
    return text;
}
const std::string& PlainProgram() {
    static const std::string text = MakeProgram(false);
    return text;
}

void BM_CompileCodeToAsm(benchmark::State& state) {
    // This is the program with blocks, unlike the one in the benchmarks below, so its rate is not
    // exactly the compiler's share of the combined rate.
    const std::string& text = Program();
    for (auto _ : state) {
        std::string out = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["statements/s"] = benchmark::Counter(double(kStatements) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileCodeToAsm)->Unit(benchmark::kMillisecond);

void BM_CompileAndAssemble(benchmark::State& state) {
    const std::string& text = PlainProgram();
    for (auto _ : state) {
        std::string out = CAssEasyCode::Parse(text.data(), text.data() + text.size(), false, true);
        int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        CStringArray names;
        CWordArray positions;
        MeasureCode(out.c_str(), s0, s1, s2, s3, names, positions);
        // The CCode can only be created after the size pass, which supplies its four stage sizes.
        auto code = std::make_unique<CCode>(nullptr, s0, s1, s2, s3);
        benchmark::DoNotOptimize(AssembleCode(out.c_str(), code.get(), &names, &positions, 1));
        // Overwritten on each iteration; the source is the same each time, so the last value
        // stands for all.
        state.counters["code bytes"] = double(code->GetStageLength(1));
    }
    state.counters["statements/s"] = benchmark::Counter(double(kStatements) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileAndAssemble)->Unit(benchmark::kMillisecond);

// The assembler's passes alone on the compiled text: where the combined rate goes.
const std::string& CompiledPlainProgram() {
    // Compiled once and shared by the two pass benchmarks, so both work on the same text.
    static const std::string text = [] {
        const std::string& t = PlainProgram();
        return CAssEasyCode::Parse(t.data(), t.data() + t.size(), false, true);
    }();
    return text;
}

void BM_SizePass(benchmark::State& state) {
    const std::string& out = CompiledPlainProgram();
    for (auto _ : state) {
        int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        CStringArray names;
        CWordArray positions;
        MeasureCode(out.c_str(), s0, s1, s2, s3, names, positions);
        benchmark::DoNotOptimize(s1);
    }
    state.counters["statements/s"] = benchmark::Counter(double(kStatements) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SizePass)->Unit(benchmark::kMillisecond);

void BM_CodePass(benchmark::State& state) {
    const std::string& out = CompiledPlainProgram();
    int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    CStringArray names;
    CWordArray positions;
    MeasureCode(out.c_str(), s0, s1, s2, s3, names, positions);
    for (auto _ : state) {
        // Creating and freeing the CCode is part of the timed work, as in the combined benchmark.
        auto code = std::make_unique<CCode>(nullptr, s0, s1, s2, s3);
        benchmark::DoNotOptimize(AssembleCode(out.c_str(), code.get(), &names, &positions, 1));
    }
    state.counters["statements/s"] = benchmark::Counter(double(kStatements) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    state.counters["text bytes"] = double(out.size());
}
BENCHMARK(BM_CodePass)->Unit(benchmark::kMillisecond);

} // namespace
