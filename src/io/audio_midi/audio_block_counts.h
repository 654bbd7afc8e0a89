// Counts of the ASIO callback's blocks, for tests and diagnostics.
#pragma once

// Blocks the engine did not compute because its audio lock was taken when they began (each
// played the previous block again or silence).
long AsioLockSilentBlocks();
