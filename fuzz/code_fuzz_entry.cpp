/*
 * Runs one text through the colouring pass, then compiles, measures and assembles it, and returns
 * the first disagreement as a message. The measuring pass must come before assembly: its four
 * sizes shape the CCode and its names and positions are handed to the assembler. Each stage must
 * then come out exactly as long as measured.
 */
#include "code_fuzz_entry.h"

#include <memory>

#include "asm/code.h"
#include "asm/code_var.h"
#include "asm/stream_asm.h"
#include "codelang/code_lang.h"

std::string FeedCodeText(const std::uint8_t* data, std::size_t size) {
    // The editor's text ends at its first NUL.
    std::size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    const char* text = reinterpret_cast<const char*>(data);
    std::string problem;

    CObArray spans;
    CAssEasyFormats::Parse(text, text + length, spans);
    for (CObject* o : spans) {
        auto* f = static_cast<CFormat*>(o);
        // The end is exclusive, so it may equal the length, while an empty span counts as a
        // problem. Spans are freed here even after one was found.
        if (problem.empty() && (f->m_nStart < 0 || f->m_nEnd > int(length) || f->m_nStart >= f->m_nEnd))
            problem = "span " + std::to_string(f->m_nStart) + "-" + std::to_string(f->m_nEnd) + " outside the text";
        delete f;
    }

    for (bool sse2 : {true, false}) {
        const std::string assembly = CAssEasyCode::Parse(text, text + length, sse2, sse2);
        int sizes[4] = {};
        CStringArray names;
        CWordArray positions;
        MeasureCode(assembly.c_str(), sizes[0], sizes[1], sizes[2], sizes[3], names, positions);
        auto code = std::make_unique<CCode>(nullptr, sizes[0], sizes[1], sizes[2], sizes[3]);
        int stop = -1;
        AssStatus status = AssembleCode(assembly.c_str(), code.get(), &names, &positions, 1, &stop);
        // Only the first problem is kept, but the second setting is still compiled and assembled,
        // so a crash there shows too.
        if (!problem.empty())
            continue;
        if (status != AssStatus::Ok)
            problem = std::string("assembly of the compiled text failed: ") + AssStatusName(status) + " at " +
                      std::to_string(stop) + " \"" + AssStatementAt(assembly.c_str(), stop).str() + "\" of " +
                      assembly;
        for (int s = 0; s < 4 && problem.empty(); ++s)
            if (code->GetStageLength(s) != sizes[s])
                problem = "stage " + std::to_string(s) + ": size pass " + std::to_string(sizes[s]) + ", code pass " +
                          std::to_string(code->GetStageLength(s));
    }
    return problem;
}
