/*
 * Checks values before the face controls use them: a loaded number is forced into range, and a
 * lane's address is tested against the data area before a pointer is returned.
 */
#include "components/gui/controls/face_settings.h"

#include <algorithm>
#include <cmath>

#include "asm/code.h"
#include "asm/code_var.h"
#include "engine/sound_process.h"

float LoadedSetting(float v) {
    if (!std::isfinite(v))
        return 0.5f;
    return std::clamp(v, 0.0f, 1.0f);
}

float* LaneVariable(CCode* code, CSoundProcess* process, const char* name, int lane) {
    if (!code || !process || !process->GetData() || lane < 0 || lane >= kLaneCount)
        return nullptr;
    CVar* v = code->FindVar(name);
    if (!v || v->m_nAddress < 0)
        return nullptr;
    // Four bytes a lane: address 32 and lane 2 give 40, so the area must hold 44 bytes.
    const long long at = (long long)v->m_nAddress + 4LL * lane;
    if (at + 4 > process->GetDataSize())
        return nullptr;
    return reinterpret_cast<float*>(process->GetData() + at);
}
