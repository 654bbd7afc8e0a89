/*
 * Produces random numbers on demand and keeps a fixed-length history of floats, both driven by
 * triggers. Seeding and drawing are separate inputs of the random component, and only a draw
 * sends. The history changes its newest-first list, rebuilds the reversed copy and only then
 * sends, because a reader may ask for either order.
 */
#include "components/value/random_history.h"

#include <ctime>

#include "components/value/value_state.h"
#include "platform/base/archive.h"
#include "platform/base/crt.h"

// Draws once here so that the output holds a number before the first trigger; this also advances
// the shared generator.
CInstFloatRand::CInstFloatRand(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstValueOp(
          synth, parent, symbol, x, y, "Random Number",
          "Generates a pseudo-random integer in the range 0-32767. If seed is zero or ignored then the "
          "current system time is used as a seed"),
      m_value(MsvcRand()) {}

void CInstFloatRand::L2R_TriggerId(int id, int in) {
    if (in == 1) {
        const int seed = InInt(1, id);
        MsvcSrand(seed != 0 ? unsigned(seed) : unsigned(std::time(nullptr)));
    } else if (in == 0 && id != m_lastTriggerId) {
        // Recorded before sending, so the same id coming back round a loop does not draw again.
        m_lastTriggerId = id;
        m_value = MsvcRand();
        SendOutput(id);
    }
}

void CInstFloatRand::SaveData(CArchive& ar) {
    ar << m_value;
}

void CInstFloatRand::LoadData(CArchive& ar, WORD /*version*/) {
    ar >> m_value;
}

CInstFloatArrayHistory::CInstFloatArrayHistory(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                               BYTE y)
    : CInstValueOp(
          synth, parent, symbol, x, y, "Float History",
          "Records a historical set of float values of a fixed size. When the maximum size is reached a "
          "newly added value will cause the oldest value in the history to be displaced") {}

void CInstFloatArrayHistory::L2R_TriggerId(int id, int in) {
    if (in == 0) {
        int n = InInt(0, id);
        if (n > kMaxValueElements)
            return;
        // A negative size empties the history, whereas one above the limit is ignored and leaves
        // it as it was.
        if (n < 0)
            n = 0;
        if (size_t(n) == m_history.size())
            return;
        // Growing from 2 to 4 adds two zeros as the oldest values; shrinking from 4 to 2 drops the
        // two oldest.
        m_history.resize(size_t(n), 0.0f); // the oldest end is the back
    } else if (in == 2) {
        const float v = InFloat(1, id);
        if (!m_history.empty()) {
            // Dropping the back before inserting keeps the size fixed: 3, 2, 1 with a new 4
            // becomes 4, 3, 2. A history of size 0 discards the value, yet the trigger is still
            // sent.
            m_history.pop_back();
            m_history.insert(m_history.begin(), v);
        }
    } else {
        return;
    }
    Reverse();
    SendOutput(id);
}

std::vector<float>* CInstFloatArrayHistory::R2L_GetFloatArray(int id, int /*out*/) {
    // The switch is read on each call, so the order can change without a new trigger.
    return InBoolean(3, id) ? &m_reversed : &m_history;
}

void CInstFloatArrayHistory::SaveData(CArchive& ar) {
    ar << int(m_history.size());
    for (float v : m_history)
        ar << v;
}

void CInstFloatArrayHistory::LoadData(CArchive& ar, WORD /*version*/) {
    const int count = ReadElementCount(ar, sizeof(float));
    m_history.resize(size_t(count));
    for (float& v : m_history)
        ar >> v;
    // The reversed copy is not saved and has to be rebuilt from the loaded values.
    Reverse();
}
