// libFuzzer target: arbitrary text through the stream assembly colouring pass, with the label
// list the size pass makes of the same text. Every span must lie inside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asm/ass_formats.h"
#include "asm/code_var.h"
#include "asm/stream_asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The editor's text ends at its first NUL.
    size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    const CString text(reinterpret_cast<const char*>(data), int(length));

    int sizes[4] = {};
    CStringArray labels;
    CWordArray positions;
    MeasureCode(text, sizes[0], sizes[1], sizes[2], sizes[3], labels, positions);

    CObArray spans;
    ParseAsmDeclarations(text, &spans, &labels, &positions);
    bool outside = false;
    for (CObject* o : spans) {
        auto* f = static_cast<CFormat*>(o);
        if (f->m_nStart < 0 || f->m_nStart >= f->m_nEnd || f->m_nEnd > int(length)) {
            std::fprintf(stderr, "span %d-%d outside a text of %zu characters\n", f->m_nStart, f->m_nEnd, length);
            outside = true;
        }
        delete f;
    }
    if (outside)
        std::abort();
    return 0;
}
