/*
 * Turns the output of the colouring passes into colour runs per line, and holds the line
 * splitting, joining and wheel arithmetic of the text views. GetCodeSpans runs the parser of a
 * mode and yields inclusive spans over the whole text; BuildLineRuns cuts them at the line breaks
 * into positions counted from the line's start. The functions share no state, so the spans must
 * come from the same text that is then cut.
 */
#include "editor/code/line_runs.h"

#include <algorithm>

#include "asm/ass_formats.h"
#include "asm/code_var.h"
#include "asm/stream_asm.h"
#include "codelang/code_lang.h"
#include "codelang/event_code.h"
#include "platform/base/containers.h"

LineRuns BuildLineRuns(const CString& text, const std::vector<CColourSpan>& spans) {
    LineRuns runs;
    if (spans.empty())
        return runs;
    const int n = text.GetLength();
    std::vector<COLORREF> colours;
    // A span is clipped to the line and shifted to its start: over "ab\ncd" a span 1..4 colours
    // position 1 of the first line and positions 0..1 of the second.
    auto addLine = [&](int s, int e) { // e exclusive
        colours.assign(size_t(std::max(0, e - s)), 0);
        for (const CColourSpan& span : spans) {
            const int a = std::max(span.first, s);
            const int b = std::min(span.last, e - 1);
            for (int i = a; i <= b; ++i)
                colours[size_t(i - s)] = span.colour;
        }
        std::vector<CColourRun> line;
        for (int i = 0; i < int(colours.size()); ++i) {
            if (!line.empty() && line.back().colour == colours[size_t(i)] && line.back().last == i - 1)
                line.back().last = i;
            else
                line.push_back(CColourRun{i, i, colours[size_t(i)]});
        }
        // An empty line still adds an empty list, which keeps the index equal to the line number.
        runs.push_back(std::move(line));
    };
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text.GetAt(i);
        if (c == '\r' || c == '\n') {
            addLine(start, i);
            if (c == '\r' && i + 1 < n && text.GetAt(i + 1) == '\n')
                ++i;
            start = i + 1;
        } else if (i == n - 1) {
            addLine(start, n);
        }
    }
    return runs;
}

std::vector<CColourSpan> GetCodeSpans(const CString& text, int mode) {
    CObArray formats;
    switch (mode) {
    case 0: {
        int sizes[4] = {0, 0, 0, 0};
        CStringArray labels;
        CWordArray offsets;
        // Goes first: labels and offsets start empty and are then handed to the declaration pass.
        // The sizes are not used.
        MeasureCode(text, sizes[0], sizes[1], sizes[2], sizes[3], labels, offsets);
        ParseAsmDeclarations(text, &formats, &labels, &offsets);
        break;
    }
    case 2:
        ParseCodeDeclarations(text, formats);
        break;
    case 3:
        ParseEventDeclarations(text, formats);
        break;
    default:
        break;
    }
    std::vector<CColourSpan> spans;
    for (CObject* o : formats) {
        auto* f = static_cast<CFormat*>(o);
        // The passes give the end one past the last character.
        if (f->m_nEnd > f->m_nStart)
            spans.push_back(CColourSpan{int(f->m_nStart), int(f->m_nEnd) - 1, COLORREF(f->m_cf.crTextColor)});
        delete o;
    }
    // The loop has deleted the objects, so the array is emptied of its dangling pointers.
    formats.RemoveAll();
    return spans;
}

std::vector<CString> SplitLines(const CString& text) {
    std::vector<CString> lines;
    const int n = text.GetLength();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text.GetAt(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(text.Mid(start, i - start));
        if (c == '\r' && i + 1 < n && text.GetAt(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // Added even when empty: "a\n" gives two lines here but a single run list in BuildLineRuns.
    lines.push_back(text.Mid(start, n - start));
    return lines;
}

CString JoinLinesCrLf(const std::vector<CString>& lines) {
    CString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += lines[i];
    }
    return text;
}

int WheelTopLine(int top, int delta, int lineCount) {
    const int next = delta > 0 ? top - 3 : top + 3;
    return std::clamp(next, 0, std::max(0, lineCount - 1));
}
