/*
 * Links the marks into a per-thread list through m_outer; removal just resets the head, which
 * relies on marks ending in reverse order of their creation.
 */
#include "platform/base/wave_marks.h"

namespace {

// The marks of this thread, the innermost first; one per point.
constinit thread_local const CWaveMark* t_innermost = nullptr;

} // namespace

CWaveMark::CWaveMark(const void* point, long long id) : m_point(point), m_id(id) {
    for (const CWaveMark* m = t_innermost; m; m = m->m_outer)
        if (m->m_point == point) {
            m_passes = id != kAnyId && m->m_id == id;
            return;
        }
    m_outer = t_innermost;
    m_listed = true;
    t_innermost = this;
}

// A repeated mark was never listed, so its end leaves the first one standing.
CWaveMark::~CWaveMark() {
    if (m_listed)
        t_innermost = m_outer;
}

CWaveMarksHidden::CWaveMarksHidden() : m_saved(t_innermost) {
    t_innermost = nullptr;
}

CWaveMarksHidden::~CWaveMarksHidden() {
    t_innermost = m_saved;
}
