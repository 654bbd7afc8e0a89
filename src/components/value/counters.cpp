/*
 * Keeps integer counts that triggers advance and sends a trigger on when they move. The simple
 * counter steps or resets one number, the advanced one moves within a range it caches from its
 * inputs, and the loop sends a series of triggers from a single start. Values are stored before a
 * trigger leaves, so pulls made during the wave see the new state. Older archives lack some
 * fields, which the load methods allow for by version.
 */
#include "components/value/counters.h"

#include <algorithm>
#include <climits>

#include "components/value/value_state.h"
#include "model/inst_input.h"
#include "model/link.h"
#include "platform/base/archive.h"

namespace {
constexpr WORD kCounterStateVersion = 75;   // the Counter's count is stored from here
constexpr WORD kCounterParamsVersion = 101; // Counter Advanced parameters are stored above this
constexpr int kUnlinkedMax = 2147483646;
} // namespace

// ---- Counter -------------------------------------------------------------------------------

CInstCounter::CInstCounter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(
          synth, parent, symbol, x, y, "Counter",
          "Simple counter that increments in unit steps from zero whenever the Step input is triggered") {}

void CInstCounter::L2R_TriggerId(int id, int in) {
    // Starts again at 0 after INT_MAX, which avoids signed overflow; a negative count, as an
    // archive might hold, also goes to 0.
    if (in == 0)
        m_count = m_count < 0 || m_count == INT_MAX ? 0 : m_count + 1;
    else if (in == 1)
        m_count = 0;
    else
        return;
    SendOutput(id);
}

void CInstCounter::SaveData(CArchive& ar) {
    ar << m_count;
}

void CInstCounter::LoadData(CArchive& ar, WORD version) {
    // For an older archive nothing is read and the count keeps its present value.
    if (version >= kCounterStateVersion)
        ar >> m_count;
}

// ---- Counter Advanced ----------------------------------------------------------------------

CInstCounterUpDown::CInstCounterUpDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(
          synth, parent, symbol, x, y, "Counter Advanced",
          "Advanced counter that allows you to set the range, start point and direction of counting") {
    RegisterWithSynth();
}

void CInstCounterUpDown::LimitTrigger(int out) {
    SendOutputOf(this, out, NextTriggerId());
}

void CInstCounterUpDown::StepUp(int old) {
    // The sum is made in long long, so a value at INT_MAX does not overflow before the limit is
    // applied.
    m_value = int(std::min<long long>((long long)m_value + 1, m_max));
    // Fires only on arrival: with a maximum of 10, the step from 9 to 10 triggers output 1 and a
    // further step at 10 does not.
    if (m_value == m_max && old != m_max)
        LimitTrigger(1);
}

void CInstCounterUpDown::StepDown(int old) {
    m_value = int(std::max<long long>((long long)m_value - 1, m_min));
    if (m_value == m_min && old != m_min)
        LimitTrigger(2);
}

void CInstCounterUpDown::UpdateStart() {
    m_start = InputLinked(this, 5) ? InInt(5, NextTriggerId()) : m_min;
    // The start is kept inside the range: 15 in a range of 0 to 10 becomes 10. Callers must set
    // the new limit before calling this.
    m_start = std::min(std::max(m_start, m_min), m_max);
}

void CInstCounterUpDown::ClampValue() {
    m_value = std::min(std::max(m_value, m_min), m_max);
}

void CInstCounterUpDown::L2R_TriggerId(int id, int in) {
    const int old = m_value;
    switch (in) {
    case 0:
        if (m_type == 0) {
            StepUp(old);
        } else if (m_type == 1) {
            StepDown(old);
        } else if (m_type == 2) {
            // Type 2 goes back and forth by turning round at each limit: a range of 0 to 2 gives
            // 0, 1, 2, 1, 0, 1.
            if (m_up) {
                StepUp(old);
                if (m_value == m_max)
                    m_up = false;
            } else {
                StepDown(old);
                if (m_value == m_min)
                    m_up = true;
            }
        }
        // StepUp limits only the top and StepDown only the bottom, so the opposite end is checked
        // here.
        if (m_value > m_max)
            m_value = m_max;
        if (m_value < m_min)
            m_value = m_min;
        break;
    case 1:
        m_value = m_start;
        // A reset that lands on a limit reports it, but not if the value was already there.
        if (m_value != old) {
            if (m_value == m_min)
                LimitTrigger(2);
            else if (m_value == m_max)
                LimitTrigger(1);
        }
        if (m_type == 2)
            m_up = true;
        break;
    case 2:
        m_max = InputLinked(this, 2) ? InInt(2, NextTriggerId()) : kUnlinkedMax;
        UpdateStart();
        ClampValue();
        break;
    case 3:
        m_min = InInt(3, NextTriggerId());
        UpdateStart();
        ClampValue();
        break;
    case 4:
        // Changing the type or the start leaves the value alone, so these cases return without
        // sending.
        m_type = InInt(4, NextTriggerId());
        return;
    case 5:
        UpdateStart();
        return;
    default:
        return;
    }
    // Any limit trigger has gone out before this one, and an unchanged value sends nothing.
    if (m_value != old)
        SendOutput(id);
}

// Linking or unlinking a parameter input is handled as a trigger on it, which refreshes the cached
// copy.
void CInstCounterUpDown::InputLinksChanged(int in) {
    if (in >= 2 && in <= 5)
        L2R_TriggerId(NextTriggerId(), in);
}

// Only archives without stored parameters need this; their values are pulled from the inputs once
// loading is done.
void CInstCounterUpDown::AfterLoad() {
    if (!m_needsParams)
        return;
    m_needsParams = false;
    m_max = InInt(2, NextTriggerId());
    m_min = InInt(3, NextTriggerId());
    m_type = InInt(4, NextTriggerId());
    m_start = InInt(5, NextTriggerId());
    m_start = std::min(std::max(m_start, m_min), m_max);
}

void CInstCounterUpDown::SaveData(CArchive& ar) {
    ar << m_value << m_up << m_max << m_min << m_type << m_start;
}

void CInstCounterUpDown::LoadData(CArchive& ar, WORD version) {
    ar >> m_value >> m_up;
    if (version > kCounterParamsVersion)
        ar >> m_max >> m_min >> m_type >> m_start;
    else
        m_needsParams = true;
}

// ---- Int Loop ------------------------------------------------------------------------------

CInstIntLoop::CInstIntLoop(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(synth, parent, symbol, x, y, "Int Loop",
                   "Loops over N integers in integer steps, starting with First, sending a trigger on each "
                   "iteration") {}

void CInstIntLoop::L2R_TriggerId(int id, int in) {
    if (in != 2)
        return;
    if (m_running) {
        // A Start from inside the running loop: show the links that carried it.
        CInstInput* start = GetInput(2);
        for (int i = 0; start && i < start->GetLinkCount(); ++i)
            if (CLink* link = start->GetLink(i); link->m_lastPushId == id)
                link->SetFrozen(true);
        return;
    }
    // Set before the pulls below, since these or the loop's own triggers may lead back to Start.
    m_running = true;
    m_noLimit = InBoolean(3, id);
    const int n = InInt(0, NextTriggerId());
    const int first = InInt(1, NextTriggerId());
    // First 5 and N 3 give 5, 6, 7. If N is 0 or negative, or the sum wraps below First, there are
    // no steps but output 2 still fires.
    const int end = int(unsigned(first) + unsigned(n)); // 32-bit wrap as stored
    for (int i = first; i < end; ++i) {
        m_current = i;
        SendOutputOf(this, 0, NextTriggerId());
        SendOutputOf(this, 1, NextTriggerId());
        // Tested after sending, so at most kStepLimit steps run unless input 3 was true at the
        // start.
        if (int(unsigned(i) - unsigned(first)) >= kStepLimit - 1 && !m_noLimit)
            break;
    }
    // The loop still counts as running here, so a Start caused by this trigger does not begin a
    // new one.
    SendOutputOf(this, 2, NextTriggerId());
    m_running = false;
}
