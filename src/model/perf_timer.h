// Stopwatch on the high-resolution counter, for timing a phase of work in seconds.
#pragma once
#include <cstdint>

class CPerfTimer {
public:
    explicit CPerfTimer(bool start = false);
    ~CPerfTimer() = default;

    // Reads the counter frequency, then the start count.
    void Start();
    // Seconds since the last Start; a stopwatch never started counts from its construction.
    float GetElapsedSeconds();

private:
    std::int64_t m_frequency;
    std::int64_t m_start;
    std::int64_t m_stop;
};
