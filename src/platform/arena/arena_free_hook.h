// Tests only: a hook that sees every block ArenaFree is given, with its usable size, before it is
// freed; when it answers true it keeps the block, which then stays out of the free list (a
// quarantine). Called on any thread that frees. Returns the hook it replaces.
#pragma once
#include <cstddef>

using ArenaFreeHook = bool (*)(void* block, std::size_t bytes);
ArenaFreeHook ArenaSetFreeHook(ArenaFreeHook hook);
