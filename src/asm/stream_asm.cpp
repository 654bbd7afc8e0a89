#include "asm/stream_asm.h"

#include "asm/ass_code_size.h"

void MeasureCode(CString text, int& size0, int& size1, int& size2, int& size3, CStringArray& labelNames,
                 CWordArray& labelPositions) {
    CAssCodeSize::Parse(std::move(text), &size0, &size1, &size2, &size3, &labelNames, &labelPositions);
}

AssStatus AssembleCode(CString text, CCode* code, CStringArray* labelNames, CWordArray* labelPositions,
                       BYTE variant) {
    return CAssCode::Parse(std::move(text), code, labelNames, labelPositions, variant);
}

AssStatus AssembleCodeIntoBuffer(CString text, BYTE* buffer, int& position, int capacity) {
    if (!buffer || position < 0 || position > capacity)
        return AssStatus::Overflow;
    CCode temp;
    temp.m_pStage[1] = buffer + position;
    temp.m_nStageCapacity[1] = capacity - position;
    CStringArray names;
    CWordArray positions;
    AssStatus status = CAssCode::Parse(std::move(text), &temp, &names, &positions, 0);
    position += temp.m_nStageLength[1];
    // The buffer is the caller's: the temporary object must not free it.
    temp.m_pStage[1] = nullptr;
    temp.m_nStageCapacity[1] = 0;
    return status;
}
