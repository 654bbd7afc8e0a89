// Helpers of the stream assembler tests: measure and assemble a text the way a stream
// component does, and describe the result as text.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "asm/code.h"
#include "asm/stream_asm.h"
#include "platform/arena/arena.h"

namespace asstest {

// Distinct, non-zero table addresses so table immediates are visible in the bytes.
inline void EnsureWaveTables() {
    if (!g_sineTable) {
        g_sineTable = static_cast<float*>(ArenaAlloc(64));
        g_sawTables = static_cast<float*>(ArenaAlloc(64));
        g_triangleTables = static_cast<float*>(ArenaAlloc(64));
    }
}

inline std::string Hex(const BYTE* p, int n) {
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        if (i)
            s += ' ';
        s += buf;
    }
    return s;
}

inline std::string Hex32(DWORD v) {
    BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return Hex(b, 4);
}

struct Assembled {
    std::unique_ptr<CCode> code;
    int sizes[4] = {};
    CStringArray names;
    CWordArray positions;
    AssStatus status = AssStatus::Ok;
    int stop = -1; // offset where the code pass stopped
    AssStatus measureStatus = AssStatus::Ok;
    int measureStop = -1;

    std::string Bytes(int stage) const { return Hex(code->GetStage(stage), code->GetStageLength(stage)); }
    // "name/type@stage.offset.lane ..." for every variable in list order.
    std::string Vars() const {
        std::string s;
        for (int i = 0; i < code->GetVarCount(); ++i) {
            CVar* v = code->GetVar(i);
            if (!s.empty())
                s += ' ';
            s += v->m_name.str() + "/" + std::to_string(v->m_nType);
            for (int u = 0; u < v->GetUseCount(); ++u)
                s += "@" + std::to_string(v->GetUseStage(u)) + "." + std::to_string(v->GetUseOffset(u)) +
                     "." + std::to_string(v->GetUseLane(u));
        }
        return s;
    }
    // "kind@position/stage ..." of the per-sample list, then "init:kind@position ...".
    std::string Tables() const {
        std::string s;
        for (int i = 0; i < code->m_tableKinds.GetSize(); ++i) {
            if (!s.empty())
                s += ' ';
            s += std::to_string(code->m_tableKinds[i]) + "@" + std::to_string(code->m_tablePositions[i]) +
                 "/" + std::to_string(code->m_tableStages.GetAt(i));
        }
        for (int i = 0; i < code->m_initTableKinds.GetSize(); ++i) {
            if (!s.empty())
                s += ' ';
            s += "init:" + std::to_string(code->m_initTableKinds[i]) + "@" +
                 std::to_string(code->m_initTablePositions[i]);
        }
        return s;
    }
};

// Measures text, makes a code object of the measured sizes plus margin and assembles into it.
inline Assembled AssembleText(const std::string& text, int margin = 0, BYTE variant = 1) {
    EnsureWaveTables();
    Assembled a;
    a.measureStatus = MeasureCode(text.c_str(), a.sizes[0], a.sizes[1], a.sizes[2], a.sizes[3], a.names,
                                  a.positions, &a.measureStop, variant);
    a.code = std::make_unique<CCode>(nullptr, a.sizes[0] + margin, a.sizes[1] + margin, a.sizes[2] + margin,
                                     a.sizes[3] + margin);
    a.status = AssembleCode(text.c_str(), a.code.get(), &a.names, &a.positions, variant, &a.stop);
    return a;
}

} // namespace asstest
