// The process's end after main returns. exit runs the libraries' finalizers, and one may wait for
// ever on a lock of the C library's that a thread left taken when another library cancelled it
// asynchronously (libjack does so to its own threads when their server ends during an open).
// Once armed, the process ends with its code within the bound, however the finalizers go; the
// bound counts from the end of the last saves' syncs (the exit waits for those, bounded there).
#pragma once
#include <chrono>

namespace processend {

// Starts the watch: early in main, before the libraries' threads (a thread started later may
// itself wait for such a lock).
void Prepare();

// From here the process ends with code the bound at most later. Nothing without Prepare.
void Arm(int code, std::chrono::milliseconds bound);

} // namespace processend
