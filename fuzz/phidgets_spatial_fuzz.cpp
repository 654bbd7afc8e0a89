// libFuzzer target: the spatial board's readings. The input is cut into 80-byte records, each
// handled as the board's event is; pitch, roll and bearing must stay finite and the history
// within its limit, whatever the records hold.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/hardware/phidgets_spatial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPhidgetsBoard<CInstPhidgetsSpatial> board(nullptr, nullptr, nullptr, 0, 0);
    for (size_t at = 0; at + sizeof(SyncSpatialData) <= size; at += sizeof(SyncSpatialData)) {
        SyncSpatialData record;
        memcpy(&record, data + at, sizeof record);
        SyncEventSpatial event(record, 4);
        board.OnSyncEvent(&event);
        if (!std::isfinite(board.m_pitch) || !std::isfinite(board.m_roll) ||
            !std::isfinite(board.m_bearing) || !std::isfinite(board.m_lastBearing))
            abort();
        if (board.m_history.size() > size_t(CInstPhidgetsSpatial::kHistoryLimit))
            abort();
    }
    return 0;
}
