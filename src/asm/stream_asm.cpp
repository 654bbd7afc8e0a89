/*
 * Thin entry points over the assembler's size pass and code pass. The size pass collects the label
 * table that the code pass of the same text then reads, so the two run in that order. One wrapper
 * assembles into a bare byte buffer by lending it to a temporary code object. The remaining
 * functions turn the offset where a pass stopped into a readable statement and an error box.
 */
#include "asm/stream_asm.h"

#include "asm/ass_code_size.h"
#include "platform/base/message_sink.h"

AssStatus MeasureCode(CString text, int& size0, int& size1, int& size2, int& size3, CStringArray& labelNames,
                      CWordArray& labelPositions, int* stopAt, BYTE variant) {
    return CAssCodeSize::Parse(std::move(text), &size0, &size1, &size2, &size3, &labelNames, &labelPositions,
                               variant, stopAt);
}

AssStatus AssembleCode(CString text, CCode* code, CStringArray* labelNames, CWordArray* labelPositions,
                       BYTE variant, int* stopAt) {
    return CAssCode::Parse(std::move(text), code, labelNames, labelPositions, variant, stopAt);
}

AssStatus AssembleCodeIntoBuffer(CString text, BYTE* buffer, int& position, int capacity, int* stopAt) {
    if (stopAt)
        *stopAt = -1;
    // A position equal to capacity passes and leaves zero room; anything beyond would make the
    // remaining capacity below negative.
    if (!buffer || position < 0 || position > capacity)
        return AssStatus::Overflow;
    CCode temp;
    // The parser sees only the free tail as its stage 1 buffer: position 100 of capacity 256 gives
    // it 156 bytes.
    temp.m_pStage[1] = buffer + position;
    temp.m_nStageCapacity[1] = capacity - position;
    CStringArray names;
    CWordArray positions;
    AssStatus status = CAssCode::Parse(std::move(text), &temp, &names, &positions, 0, stopAt);
    // Advances on a failed status too, so position also covers what was assembled before the stop.
    position += temp.m_nStageLength[1];
    // The buffer is the caller's: the temporary object must not free it.
    temp.m_pStage[1] = nullptr;
    temp.m_nStageCapacity[1] = 0;
    return status;
}

CString AssStatementAt(const CString& text, int offset) {
    constexpr int kMost = 80;
    if (offset < 0 || offset >= text.GetLength())
        return CString();
    int end = offset;
    while (end < text.GetLength() && end - offset < kMost && text[end] != ';' && text[end] != '\n' &&
           text[end] != '\r')
        ++end;
    // The loop halts on the semicolon without taking it, so a statement of 80 characters comes
    // back as 81.
    if (end < text.GetLength() && text[end] == ';')
        ++end;
    return text.Mid(offset, end - offset);
}

void ReportGeneratedCodeFault(const char* who, const CString& text, AssStatus status, int stopAt) {
    CString message;
    message.Format("Internal error: the generated code of \"%s\" did not assemble (%s at offset %d: \"%s\"), "
                   "please report it",
                   who && *who ? who : "a component", AssStatusName(status), stopAt,
                   AssStatementAt(text, stopAt).GetString());
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
}
