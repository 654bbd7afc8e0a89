/*
 * Computes text operations at the moment a reader pulls them: a getter fetches its inputs with the
 * reader's wave id, works on local copies and returns a new value. Positions count from 0, and
 * those outside the text give a defined result such as an empty string, the unchanged text or -1.
 * Two components also handle triggers. The split passes a wave to both of its outputs, once per
 * id, while the formatter caches its text under a mutex and rebuilds it before sending the wave
 * on.
 */
#include "components/value/string_operators.h"

#include <string>

#include "components/value/format_check.h"
#include "components/value/value_state.h"
#include "model/connector_types.h"
#include "model/inst_input.h"

CInstStringAdd::CInstStringAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Add", "Appends one string to the end of another") {}

CString CInstStringAdd::R2L_GetString(int id, int, int) {
    return InString(0, id) + InString(1, id);
}

CInstStringLength::CInstStringLength(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Length",
                   "Calculates the number of characters in a string") {}

int CInstStringLength::R2L_GetInt(int id, int) {
    return InString(0, id).GetLength();
}

CInstStringFind::CInstStringFind(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Find",
                   "Finds the position of the first occurance of a given sub string.\nA value of -1 "
                   "indicates that the sub string was not found") {}

// Input 2 asks for a case-sensitive match and input 3 for the last occurrence instead of the
// first. For "hello" in "Hello hello", a case-sensitive search gives 6; ignoring case, it gives 0
// forwards and 6 backwards.
int CInstStringFind::R2L_GetInt(int id, int) {
    CString text = InString(0, id);
    CString sub = InString(1, id);
    // Both strings are lowered, or a capital in either would prevent a match. These are local
    // copies, so the inputs keep their case.
    if (!InBoolean(2, id)) {
        text.MakeLower();
        sub.MakeLower();
    }
    const bool reverse = InBoolean(3, id);
    // The standard library finds an empty string everywhere, at 0 forwards and at the text's
    // length backwards, so this case has to be answered before searching.
    if (sub.IsEmpty())
        return -1;
    // The backward search (last occurrence of the first character, then a match from there,
    // else the text cut before it) finds the last occurrence.
    const size_t at = reverse ? text.str().rfind(sub.str()) : text.str().find(sub.str());
    return at == std::string::npos ? -1 : int(at);
}

CInstStringSplit::CInstStringSplit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Split",
                   "Splits a string in two at a particular position") {}

// The id is stored before the sends, so a wave that loops back here from output 0 or 1 with the
// same id stops instead of going round again.
void CInstStringSplit::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    SendOutputOf(this, 0, id);
    SendOutputOf(this, 1, id);
}

// The two outputs joined always give the whole text. "abcde" at 2 gives "ab" and "cde"; at 0 or
// below, an empty string and "abcde"; at 9, "abcde" and an empty string.
CString CInstStringSplit::R2L_GetString(int id, int out, int) {
    const CString text = InString(0, id);
    const int pos = InInt(1, id);
    const int length = text.GetLength();
    if (out == 0)
        return pos > 0 ? text.Left(pos < length ? pos : length) : CString();
    const int from = pos > 0 ? pos : 0;
    return from < length ? text.Mid(from) : CString();
}

CInstStringReplace::CInstStringReplace(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Replace",
                   "Replaces part of a string with a new sub string") {}

// Overwrites in place and keeps the length of the text. "abcdef" with "XY" at 2 gives "abXYef", as
// 6 - 2 - 2 = 2 characters remain at the end; a position outside the text returns it unchanged.
CString CInstStringReplace::R2L_GetString(int id, int, int) {
    const CString text = InString(0, id);
    const int pos = InInt(1, id);
    const CString with = InString(2, id);
    const int length = text.GetLength();
    if (pos < 0 || pos >= length)
        return text;
    std::string result = text.str().substr(0, size_t(pos)) + with.str();
    const long rest = long(length) - pos - with.GetLength();
    if (rest > 0)
        result += text.str().substr(size_t(length - rest));
    // Cuts a replacement that runs past the end: "WXYZ" at 4 in "abcdef" builds "abcdWXYZ", which
    // is cut to "abcdWX". In the other cases the length already matches.
    result.resize(size_t(length));
    return CString(std::move(result));
}

CInstStringSubStr::CInstStringSubStr(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String Extract",
                   "Gets the sub string of a particular length at a particular position in a string") {}

CString CInstStringSubStr::R2L_GetString(int id, int, int) {
    const CString text = InString(0, id);
    const int pos = InInt(1, id);
    const int count = InInt(2, id);
    // std::string::substr throws when the start lies beyond the end, and a negative count would
    // turn into a huge one as size_t. A count that is merely too long is fine: "abcdef" from 4 for
    // 10 gives "ef".
    if (pos < 0 || pos >= text.GetLength() || count < 0)
        return CString();
    return CString(text.str().substr(size_t(pos), size_t(count)));
}

CInstStringToAscii::CInstStringToAscii(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "String to ASCII",
                   "Returns the Ascii character code for the first character of the input string") {}

int CInstStringToAscii::R2L_GetInt(int id, int) {
    const CString text = InString(0, id);
    // The cast to unsigned char keeps codes above 127 positive where char is signed; 233 would
    // otherwise come out as -23.
    return text.IsEmpty() ? 0 : int((unsigned char)text.GetAt(0));
}

CInstAsciiToString::CInstAsciiToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "ASCII to String",
                   "Returns the string character for the input Ascii character code") {}

CString CInstAsciiToString::R2L_GetString(int id, int, int) {
    const int code = InInt(0, id);
    // Only the low eight bits count, so 321 gives the same "A" as 65.
    return code == 0 ? CString() : CString(char(code & 0xff));
}

CInstNewLine::CInstNewLine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "New Line", "Outputs the newline string") {}

CInstFormatString::CInstFormatString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Format String",
                   "Formats integer and float data into a string based on a supplied format specification") {}

// Does nothing while a text is cached, so a caller that wants a fresh one must empty m_text first.
// With input 0 unlinked the text stays empty, and the next pull tries again. The link test also
// comes before the use of GetInput(0) below.
void CInstFormatString::Compute(int id) {
    if (!m_text.IsEmpty() || !InputLinked(this, 0))
        return;
    const CString format = InString(1, id);
    CInstInput* value = GetInput(0);
    // The type at the other end of the link decides, not the value: anything but a float link is
    // reduced to a whole number before formatting.
    const bool isFloat = value->R2L_GetLinkedType() == ctFloat;
    double v = value->R2L_GetFloat(id);
    if (!isFloat)
        v = TruncateToInt(v);
    m_text = FormatNumber(format, v);
}

CString CInstFormatString::R2L_GetString(int id, int, int) {
    // Compute may write m_text, so even a pull takes the lock; the returned copy is made before it
    // is released.
    CSingleLock lock(m_mutex);
    Compute(id);
    return m_text;
}

void CInstFormatString::L2R_TriggerId(int id, int) {
    {
        CSingleLock lock(m_mutex);
        // Without this, Compute would see the old text and return at once.
        m_text.Empty();
        Compute(id);
    }
    // Sent after the block has released the mutex, so downstream components can pull this text or
    // take locks of their own without this one being held.
    SendOutput(id);
}
