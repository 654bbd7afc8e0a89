// Objects a thread that never came back may still use (a plug-in it hangs in, what the host keeps
// for it): never freed, and kept reachable for as long as the process runs, so that a leak check
// does not take them for lost.
#pragma once
#include <mutex>
#include <vector>

template <class T> void KeepForGood(T* object) {
    struct Kept {
        std::mutex mutex;
        std::vector<T*> objects;
    };
    if (!object)
        return;
    static auto* kept = new Kept;
    std::lock_guard<std::mutex> lock(kept->mutex);
    kept->objects.push_back(object);
}
