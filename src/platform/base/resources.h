// Compiled-in resources looked up by (id, type), standing in for the program file's resources.
#pragma once
#include <cstddef>
#include <span>

#include "platform/base/win_types.h"

struct ResourceEntry {
    int id;
    const char* type; // "MODULE", "BITMAP", "CURSOR", "PNG", ...
    const BYTE* data;
    size_t size;
};

// Adds a table of entries (kept by pointer; usually a static array). Later tables win.
void RegisterResources(std::span<const ResourceEntry> entries);
// The bytes of a resource, or an empty span when there is none.
std::span<const BYTE> FindResourceData(int id, const char* type);
void ClearRegisteredResources();
