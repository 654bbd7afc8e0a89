/*
 * Turns CR LF into the separator, then cuts the text at each separator in one walk from left to
 * right.
 */
#include "components/routing/split_string.h"

void SplitString(CString text, CStringArray* pieces, CString separator, bool trimEnd) {
    if (!pieces)
        return;
    if (trimEnd)
        text.TrimRight();
    if (separator.IsEmpty()) {
        text.Trim();
        if (!text.IsEmpty())
            pieces->Add(text);
        return;
    }
    if (separator != "\r\n") {
        CString separatorLine = separator + "\r\n";
        // The pair goes first; otherwise one break after a separator would become two separators.
        text.Replace(separatorLine.GetString(), separator.GetString());
        text.Replace("\r\n", separator.GetString());
    }
    text.Trim();
    const int length = text.GetLength();
    int start = 0;
    int pos = 0;
    // For "a;b;" the last separator is found at 3, below the length 4, so one more round adds the
    // empty piece.
    while (pos < length) {
        int found = text.Find(separator.GetString(), start);
        pos = found < 0 ? length : found;
        CString piece = text.Mid(start, pos - start);
        piece.Trim();
        pieces->Add(piece);
        start = pos + separator.GetLength();
    }
}
