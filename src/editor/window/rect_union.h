// The smallest rectangle holding two redraw areas.
#pragma once
#include <algorithm>

#include "platform/base/win_types.h"

namespace editor {

// An empty rectangle adds nothing.
inline RECT UnionOf(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    if (b.right <= b.left || b.bottom <= b.top)
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace editor
