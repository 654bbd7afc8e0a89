// Colour runs of the code views: the colouring passes deliver spans over the whole text, the
// views draw each line as runs of one colour. Also the small rules the views share.
#pragma once
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

using COLORREF = DWORD;

// A coloured span over the whole text, first and last offset inclusive.
struct CColourSpan {
    int first = 0;
    int last = 0;
    COLORREF colour = 0;
};

// A run of one colour within a line, first and last position inclusive.
struct CColourRun {
    int first = 0;
    int last = 0;
    COLORREF colour = 0;
    bool operator==(const CColourRun&) const = default;
};

using LineRuns = std::vector<std::vector<CColourRun>>;

// The run lists of every line of text; empty when there are no spans. A line ends at a CR (an LF
// right after it is skipped), at a lone LF, or with the last character of the text. Later spans
// win; characters outside every span are black.
LineRuns BuildLineRuns(const CString& text, const std::vector<CColourSpan>& spans);

// The spans of the colouring pass of a Code component mode: 0 stream assembly, 2 DSP code,
// 3 event code; none for mode 1 and any other.
std::vector<CColourSpan> GetCodeSpans(const CString& text, int mode);

// The lines of text, split at CR LF, CR or LF.
std::vector<CString> SplitLines(const CString& text);
// The lines joined by CR LF.
CString JoinLinesCrLf(const std::vector<CString>& lines);

// The top line after a wheel notch: three lines up for a positive delta, else down, kept in
// 0 .. lineCount - 1.
int WheelTopLine(int top, int delta, int lineCount);

// The editors' font height in pixels: two grid units at the module's zoom.
inline int EditorFontHeight(float zoom) {
    return int(2.0f * zoom + 0.5f);
}
