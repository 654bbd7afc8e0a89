/*
 * Keeps a process-wide list of resource tables behind one mutex and searches it newest table
 * first, so a later entry hides an earlier one with the same id and type.
 */
#include "platform/base/resources.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::span<const ResourceEntry>> g_tables;

} // namespace

void RegisterResources(std::span<const ResourceEntry> entries) {
    std::lock_guard lock(g_mutex);
    // Only the span is stored, so the array must outlive its registration.
    g_tables.push_back(entries);
}

std::span<const BYTE> FindResourceData(int id, const char* type) {
    std::lock_guard lock(g_mutex);
    for (auto t = g_tables.rbegin(); t != g_tables.rend(); ++t)
        for (const ResourceEntry& e : *t)
            if (e.id == id && type && std::strcmp(e.type, type) == 0)
                return {e.data, e.size};
    return {};
}

void ClearRegisteredResources() {
    std::lock_guard lock(g_mutex);
    g_tables.clear();
}
