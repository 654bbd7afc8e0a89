#include "model/perf_timer.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Counter() { return Clock::now().time_since_epoch().count(); }
constexpr std::int64_t Frequency() { return Clock::period::den / Clock::period::num; }

} // namespace

// The frequency is read here too, so reading a stopwatch that was never started is defined.
CPerfTimer::CPerfTimer(bool start) : m_frequency(Frequency()), m_start(Counter()), m_stop(m_start) {
    if (start)
        Start();
}

void CPerfTimer::Start() {
    m_frequency = Frequency();
    m_start = Counter();
}

float CPerfTimer::GetElapsedSeconds() {
    m_stop = Counter();
    return static_cast<float>(double(m_stop - m_start) / double(m_frequency));
}
