// A library whose constructor, run inside the loader's lock, stays there until told: it writes a
// byte to the descriptor FG_LOADER_HOLD_SIGNAL names, then waits for one on the descriptor
// FG_LOADER_HOLD_RELEASE names.
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void Hold() {
    const char* signal = std::getenv("FG_LOADER_HOLD_SIGNAL");
    const char* release = std::getenv("FG_LOADER_HOLD_RELEASE");
    if (!signal || !release)
        return;
    char byte = 1;
    if (write(std::atoi(signal), &byte, 1) != 1)
        return;
    [[maybe_unused]] const ssize_t got = read(std::atoi(release), &byte, 1);
}

} // namespace
