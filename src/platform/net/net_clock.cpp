/*
 * Reads the steady clock, which changes to the system time leave alone.
 */
#include "platform/net/net_clock.h"

#include <chrono>

std::uint64_t NowMs() {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
