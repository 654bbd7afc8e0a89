// Milliseconds on a steady clock: idle times and activity stamps of connections.
#pragma once
#include <cstdint>

std::uint64_t NowMs();
