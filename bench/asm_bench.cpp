// Statements per second of the stream assembler's size pass and code pass on one large text
// of mixed forms.
#include <benchmark/benchmark.h>

#include <string>

#include "asm/code.h"
#include "asm/stream_asm.h"

namespace {

// Builds one text of x86 stream statements and times the assembler's two passes over it.
// MeasureCode gives four stage sizes plus the names and positions, and AssembleCode takes these
// results for the same text, so BM_CodePass measures once before its loop and times only the
// second pass. A third benchmark runs both passes on a tiny section, where the cost per call
// weighs more than the cost per statement.
constexpr int kStatements = 100000;

const std::string& Text() {
    static const std::string text = [] {
        static const char* const kMix[] = {
            "movaps xmm0,in%d;",
            "addps xmm0,xmm1;",
            "mulps xmm1,gain%d;",
            "subps xmm6,xmm7; //in-out",
            "movaps out%d,xmm0;",
            "fld in%d[2];",
            "fsin;",
            "fstp out%d[2];",
            "maxps xmm2,zero;",
            "cmpps xmm3,xmm4,1;",
            "andps xmm3,mask%d;",
            "cvtps2dq xmm5,xmm5;",
            "mov eax,x%d[0];",
            "and eax,0xFFFF;",
            "add eax,sine;",
            "movaps xmm4,[eax];",
            "mov ebx,eax;",
            "shufps xmm2,xmm2,27;",
            "fld st(1);",
            "/* block */ rcpps xmm1,xmm2;",
        };
        std::string t = "float zero=0; int iOne=1; float gain0=0.5;\n";
        char line[64];
        // The opening line already holds three statements, so the loop fills the other 99,997
        // slots.
        for (int i = 0; i < kStatements - 3; ++i) {
            // Labels and jumps only where positions fit 16 bits.
            if (i < 5000 && i % 50 == 0) {
                // A label and its jump take two slots, hence the extra step of i: at 50 it writes
                // "l50: jnz l50;" for slots 50 and 51, and the loop goes on at 52.
                std::snprintf(line, sizeof line, "l%d: jnz l%d;\n", i, i);
                t += line;
                ++i;
                continue;
            }
            const char* form = kMix[i % 20];
            // Table addresses too must sit where positions fit 16 bits.
            if (i >= 5000 && i % 20 == 14)
                form = "add eax,1000;";
            // Forms without %d simply leave the argument unused, which printf formatting allows.
            std::snprintf(line, sizeof line, form, i % 8);
            t += line;
            // The // comment in form 3 needs a line end, or it would swallow the next statement.
            // It gets one because i % 20 == 3 implies i % 4 == 3, 20 being a multiple of 4.
            t += (i % 4 == 3) ? "\n" : " ";
        }
        // The last statement shows that the passes took the whole text.
        t += "stage 3; ret;";
        return t;
    }();
    return text;
}

struct Measured {
    int sizes[4] = {};
    CStringArray names;
    CWordArray positions;
};

Measured Measure() {
    Measured m;
    MeasureCode(Text().c_str(), m.sizes[0], m.sizes[1], m.sizes[2], m.sizes[3], m.names, m.positions);
    return m;
}

void BM_SizePass(benchmark::State& state) {
    for (auto _ : state) {
        Measured m = Measure();
        if (m.sizes[3] != 1)
            state.SkipWithError("the size pass stopped before the end of the text");
        benchmark::DoNotOptimize(m.sizes[1]);
    }
    state.counters["statements/s"] =
        benchmark::Counter(double(kStatements) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SizePass)->Unit(benchmark::kMillisecond);

void BM_CodePass(benchmark::State& state) {
    Measured m = Measure();
    for (auto _ : state) {
        // Built with exactly the measured sizes, without slack, and anew for each iteration, so
        // the length check below sees the output of a single pass.
        CCode code(nullptr, m.sizes[0], m.sizes[1], m.sizes[2], m.sizes[3]);
        AssStatus st = AssembleCode(Text().c_str(), &code, &m.names, &m.positions, 1);
        if (st != AssStatus::Ok || code.GetStageLength(1) != m.sizes[1] || code.GetStageLength(3) != 1)
            state.SkipWithError("code pass disagrees with the size pass");
        benchmark::DoNotOptimize(code.GetStage(1));
    }
    state.counters["statements/s"] =
        benchmark::Counter(double(kStatements) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodePass)->Unit(benchmark::kMillisecond);

// Many small sections, as a schematic of thousands of stream components recompiles them.
void BM_SmallSections(benchmark::State& state) {
    // gain is declared after its use, so the section also exercises a forward reference.
    const char* section =
        "movaps xmm0,in0; mulps xmm0,gain; addps xmm0,in1; movaps out0,xmm0; float gain=0.5;";
    for (auto _ : state) {
        int s[4] = {};
        CStringArray names;
        CWordArray positions;
        MeasureCode(section, s[0], s[1], s[2], s[3], names, positions);
        CCode code(nullptr, s[0] + 20, s[1] + 20, s[2] + 20, s[3] + 20);
        AssembleCode(section, &code, &names, &positions, 1);
        benchmark::DoNotOptimize(code.GetStage(1));
    }
    state.counters["sections/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallSections);

} // namespace
