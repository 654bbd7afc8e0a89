// Counts of the ASIO callback's blocks, for tests and diagnostics.
#pragma once

// Blocks written as silence because the engine's audio lock stayed taken past the short wait.
long AsioLockSilentBlocks();
