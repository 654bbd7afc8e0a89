#include "engine/program_emit.h"

#include <cstring>
#include <vector>

#include "asm/snippet_asm.h"
#include "common/code_buffer.h"
#include "platform/arena/arena.h"

namespace {

// Assembles a frame snippet at *length; when it does not fit, only counts its bytes.
void EmitSnippet(const char* text, BYTE* buffer, int* length, int capacity) {
    CStringArray names;
    std::vector<int> offsets;
    const int before = *length;
    if (!AssembleSnippet(text, &names, &offsets, buffer, length, capacity))
        *length = before + MeasureSnippet(text);
}

int Emit(BYTE* buffer, int capacity, const int* stages, int stageCount, const StageRoots& roots) {
    int length = 0;
    // One text each: push ebp / mov ebp,edi and pop ebp / ret.
    EmitSnippet("push ebp;mov ebp,edi;", buffer, &length, length <= capacity ? capacity : 0);
    for (int i = 0; i < stageCount; ++i) {
        if (roots)
            roots(stages[i], buffer, &length);
    }
    EmitSnippet("pop ebp;ret;", buffer, &length, length <= capacity ? capacity : 0);
    return length;
}

} // namespace

int EmitCodeFunction(BYTE* buffer, int capacity, const int* stages, int stageCount, const StageRoots& roots,
                     bool* fitted) {
    if (fitted)
        *fitted = false;
    if (!buffer || capacity <= 0)
        return capacity + 1;
    buffer[0] = kLoneRet;
    const int limit = GetMaxCodeSize();
    int length;
    bool fits;
    if (capacity >= limit) {
        // Producers stop writing at the limit: beyond it nothing was written.
        length = Emit(buffer, limit, stages, stageCount, roots);
        fits = length <= limit;
    } else {
        // Producers may write up to the limit: emit into a scratch buffer of that size.
        BYTE* scratch = static_cast<BYTE*>(ArenaAlloc(size_t(limit > 0 ? limit : 1)));
        if (!scratch)
            return capacity + 1;
        scratch[0] = kLoneRet;
        length = Emit(scratch, limit, stages, stageCount, roots);
        fits = length <= capacity;
        if (fits)
            std::memcpy(buffer, scratch, size_t(length));
        ArenaFree(scratch);
    }
    if (!fits)
        buffer[0] = kLoneRet;
    if (fitted)
        *fitted = fits;
    return length;
}
