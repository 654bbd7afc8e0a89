// Syncs to disk that need not hold up their caller: a thread of their own takes the descriptors
// handed over, oldest first, syncs and closes each.
#pragma once

// Takes fd (a file or a folder) and syncs it soon. One already waiting for the same file is not
// synced twice; past a bound of waiting ones fd is closed unsynced (the system writes it back in
// its own time).
void SyncInBackground(int fd);
// Returns once everything handed over before the call has been synced, or false after the bound.
bool WaitForBackgroundSyncs(int milliseconds);
