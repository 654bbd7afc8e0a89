// The held lanes of a voice source's groups, to compare an allocation with the one expected.
#pragma once
#include <ostream>
#include <vector>

#include "engine/sound_process.h"
#include "engine/synth.h"

namespace polytest {

struct HeldLane {
    int group, lane, voice, note;
    bool operator==(const HeldLane&) const = default;
};

inline void PrintTo(const HeldLane& l, std::ostream* os) {
    *os << "{group " << l.group << " lane " << l.lane << " voice " << l.voice << " note " << l.note << "}";
}

// In group and lane order; under the engine lock, since the audio thread may end lanes meanwhile.
template <class Source> std::vector<HeldLane> HeldLanes(CSynth* synth, Source* source) {
    std::vector<HeldLane> lanes;
    synth->Lock();
    for (int g = 0; g < source->GetGroupCount(); ++g) {
        CSoundProcess* p = source->GetGroup(g);
        for (int l = 0; l < kLaneCount; ++l)
            if (!p->m_free[l] && p->m_held[l])
                lanes.push_back({g, l, p->m_voiceId[l], p->m_note[l]});
    }
    synth->Unlock();
    return lanes;
}

} // namespace polytest
