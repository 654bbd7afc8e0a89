// The state a component keeps in itself (SaveState / RestoreState) as bytes: its parts one after
// another, copied out and back in the same order.
#pragma once
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/base/win_types.h"

struct KeptPart {
    const void* at;
    std::size_t bytes;
};
struct KeptPlace {
    void* at;
    std::size_t bytes;
};

inline void PackState(std::initializer_list<KeptPart> parts, std::vector<BYTE>* state) {
    std::size_t total = 0;
    for (const KeptPart& p : parts)
        total += p.bytes;
    state->resize(total);
    BYTE* to = state->data();
    for (const KeptPart& p : parts) {
        if (p.bytes)
            std::memcpy(to, p.at, p.bytes);
        to += p.bytes;
    }
}

// Nothing is written when the bytes are not those of these parts.
inline bool UnpackState(std::initializer_list<KeptPlace> places, const std::vector<BYTE>& state) {
    std::size_t total = 0;
    for (const KeptPlace& p : places)
        total += p.bytes;
    if (state.size() != total)
        return false;
    const BYTE* from = state.data();
    for (const KeptPlace& p : places) {
        if (p.bytes)
            std::memcpy(p.at, from, p.bytes);
        from += p.bytes;
    }
    return true;
}
